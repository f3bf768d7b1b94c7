#pragma once
// The validation commands: the current document (F6), a document given on
// opening or reloading it, a validation mode chosen from the Validate
// button, and every open document one after another with a summary.  The
// engine runs on the worker thread, one run at a time: the user's second
// request meanwhile is refused with "Still validating ...", while a document
// given meanwhile waits in a queue, in order, and one closed before its turn
// is passed over.  The controller owns that queue, the Validate All run and
// what follows a run's end; the window keeps the widgets and shows the
// results.  UI thread only.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/strings/StrStore.h"
#include "mainwindow/controllers/KyWindowHost.h"

class QMenu;
class fileinfoclass;

// What validation needs of the main window: its documents and tabs, the
// engine run on the worker, and the results window.
class KyValidationHost : public KyWindowHost {
public:
    // The results page showing when a run ends, as far as the switch back to
    // the messages matters.
    enum class Page { Messages, Styles, Accessibility, Grouped, Other };

    // Selects the first tab of the current tab control when none is
    // selected; false when there is no tab control.
    virtual bool selectCurrentTab() = 0;
    virtual fileinfoclass *activeDocument() = 0;
    // The open documents, in list order.
    virtual std::vector<fileinfoclass *> openDocuments() = 0;
    // Selects the document's tab; checkFileChange: a change on disk is dealt with too.
    virtual void selectDocument(fileinfoclass *doc, bool checkFileChange) = 0;
    // Pending repaints are done.
    virtual void repaint() = 0;
    // The File Open dialog, offered for an empty document.
    virtual void openDocumentDialog(QObject *sender) = 0;
    // The engine run on the worker: started (KyJobRunner::OK, else its
    // failure and nothing runs), done called once the result is the
    // document's, and not when the context went.  A short run may end
    // before this returns.
    virtual int startValidation(fileinfoclass *doc, int mode, unsigned jobFlags, QObject *context,
                                std::function<void(int)> done) = 0;
    virtual bool validationRunning() = 0;
    // Reload All is reloading more than 20 open documents.
    virtual bool reloadingMany() = 0;
    // The document of the run going; null when none goes or it went.
    virtual const fileinfoclass *validationDocument() = 0;
    // A count of the document's results (a fileinfoclass::getInteger code).
    virtual int64_t resultCount(fileinfoclass *doc, int code) = 0;
    // The results window: shown (View > Results Window), refreshed, its page.
    virtual void showResultsWindow() = 0;
    virtual void updateResults(fileinfoclass *doc, unsigned flags, unsigned jumpFlags) = 0;
    virtual Page resultsPage() = 0;
    virtual void showMessagesPage() = 0;
    virtual void updateStatusLine() = 0;
    // The document's tab caption and colour.
    virtual void updateDocumentTab(fileinfoclass *doc) = 0;
    // The engine is told that Validate All has finished.
    virtual void tellEngineValidateAllDone() = 0;
    // The Validate All summary; false when the user unticked "Show these results".
    virtual bool showSummary(const QString &text) = 0;
    // The current document's link check, after a "link check only" run.
    virtual void startLinkCheck() = 0;
    // The engine's validation modes: loaded, their count (Full included), a
    // mode's name, whether its JavaScript Lint mode is listed and whether it
    // offers "link check only".
    virtual bool engineReady() = 0;
    virtual int engineModeCount() = 0;
    virtual QString engineModeName(int mode) = 0;
    virtual bool jsLintModeListed() = 0;
    virtual bool linkCheckOnlyOffered() = 0;
};

class KyValidationController {
public:
    // ValidateIt flags.
    static constexpr unsigned VAL_CURRENT = 0x1;
    static constexpr unsigned VAL_GIVEN = 0x2;
    static constexpr unsigned VAL_CLEAR_JOB_40000 = 0x4;
    static constexpr unsigned VAL_OTHER_DOCUMENT = 0x8;
    static constexpr unsigned VAL_JUMP = 0x40;
    static constexpr unsigned VAL_STORE_MODE = 0x100;
    // validate results.
    static constexpr int VAL_DONE = 0, VAL_EMPTY = 1, VAL_REFUSED = -2;
    // ToolsValidateAllClickWork flags.
    static constexpr unsigned VALIDATE_ALL_NO_SUMMARY = 0x1;
    static constexpr unsigned VALIDATE_ALL_MARK_OTHERS = 0x2;
    // The menu item of the summary option.
    static constexpr const char *kSummaryItem = "ValidateDisplayResultsMessage";
    // How often a waiting run looks whether the one going has ended.
    static constexpr int kWaitingPollMs = 20;

    explicit KyValidationController(KyValidationHost &host);
    ~KyValidationController();
    KyValidationController(const KyValidationController &) = delete;
    KyValidationController &operator=(const KyValidationController &) = delete;

    // Validates the current document (VAL_CURRENT) or the given one
    // (VAL_GIVEN: throws without one); VAL_DONE also when the run goes on
    // in the background or failed, VAL_EMPTY for an empty current document,
    // VAL_REFUSED while shutting down or while another run goes.
    int ValidateIt(QObject *sender, fileinfoclass *doc, int mode, unsigned flags);
    // The current document in a mode of the Validate button, stored in it;
    // "link check only" starts the link check when the run has ended.
    void validateInMode(QObject *sender, int mode);
    // Every open document, each on the worker in turn, then the summary.
    void ToolsValidateAllClickWork(QObject *sender, unsigned flags);
    // After a run of the current document: the results window shows its results.
    void showResults(fileinfoclass *doc, unsigned flags);
    void ToolsValidateShowValidateAllMessageClick();
    // The Validate button's mode items, above the menu's first separator,
    // made again (only with the engine), the current document's mode ticked.
    void fillModeItems(QMenu *menu, int current);
    // A "Set Default Validation Mode" submenu filled, the stored default ticked.
    void OnValidationModePopup(QMenu *submenu);
    // The engine's modes 1..n-1 that are listed: (mode, name).
    std::vector<std::pair<int, QString>> engineModes();
    // The outside style-sheet checker's path; empty when it is not installed.
    const StrStore &getTopStylePath() const { return m_topStylePath; }
    // The summary's text for these counts.
    struct Tally {
        int64_t validated = 0, refused = 0, withErrors = 0, withWarnings = 0, errors = 0, warnings = 0;
    };
    static QString summaryText(const Tally &tally);

    // A run or Validate All goes.
    bool busy();
    bool validatingAll();
    size_t waiting() const { return m_waiting.size(); }
    // What the last engine job of a validation gave (KyJobRunner results).
    int lastJobResult() const { return m_lastJobResult; }

private:
    using Then = std::function<void(int)>;
    struct WaitingRun {
        fileinfoclass *doc = nullptr;
        int mode = -1;
        unsigned flags = 0;
        Then then;
    };
    struct AllRun {
        QPointer<QObject> sender;
        unsigned flags = 0;
        bool summary = false;
        fileinfoclass *remembered = nullptr;
        // The open documents as listed at the start; one closed meanwhile is passed over.
        std::vector<fileinfoclass *> documents;
        size_t next = 0;
        Tally tally;
    };

    // validate with what follows the run's end (called with its result, or
    // with why it did not start); who asks for that has been let through.
    int ValidateIt(QObject *sender, fileinfoclass *doc, int mode, unsigned flags, Then then);
    int validateCurrent(QObject *sender, int mode, unsigned flags, Then then);
    bool refuseWhileValidating();
    bool isOpen(const fileinfoclass *doc);
    void lookAgainLater();
    void takeWaitingTurn();
    // Starts the next document of Validate All (whose end comes back here), or ends it.
    void stepAll(const std::shared_ptr<AllRun> &run);
    void endAll(const std::shared_ptr<AllRun> &run);

    KyValidationHost &m_host;
    std::deque<WaitingRun> m_waiting;
    bool m_takingTurn = false; // a waiting run is being started: it goes ahead of the others
    bool m_looking = false;    // a look at the waiting runs is due
    std::shared_ptr<AllRun> m_all;
    int m_lastJobResult = 0;
    // Its maker registers it only in the machine-wide tree, which the
    // settings here do not hold, so it is never found.
    StrStore m_topStylePath;
    // The context of the runs' ends and the timers: they end with the controller.
    QObject m_context;
};
