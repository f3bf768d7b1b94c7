#pragma once
// The main window's idle pass and five-minute timer.  Start-up work is staged
// over the first passes (1st, 2nd, 3rd, 5th, 10th, 50th); every pass drains
// the command queue and then refreshes the enabled state of the file, edit,
// search, validation and spelling commands from one table of rules; every
// 100th releases the retired edit documents for good.  The five-minute timer
// writes what a crash would otherwise lose, the search histories every second
// tick and the layout every 48th, and asks for the update check after an
// hour.  The controller owns the pass and tick counts, the table's items and
// what it knows of the clipboard; the window does each stage's and each
// pass's work.  UI thread only.
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mainwindow/controllers/KyWindowHost.h"

class KyEditView;
class QAction;
class fileinfoclass;

// The facts of one pass that the enabling rules read.
struct KyIdleFacts {
    bool focusElsewhere = true; // the focus is in no document view
    bool selection = false, hasText = false, writable = false, inEditor = false;
    bool viewIsActive = false;
    bool saveAll = false, docHasText = false, spell = false;
    bool redo = false, undo = false;
    bool haveDoc = false, canReload = false, canSave = false;
    // Pastes so far: until three, Paste stays on without asking the clipboard.
    int pasteChecks = 0;
    // Focus elsewhere: the focused control holds something to copy, or to cut.
    bool otherCanCopy = false, otherCanCut = false;
};

// What the idle pass needs of the main window.
class KyIdleHost : public KyWindowHost {
public:
    // The staged start-up work.
    enum class Stage { First, Second, Third, Fifth, Tenth, Fiftieth };
    using Facts = KyIdleFacts;

    // The application is closing down (no pass runs then).
    virtual bool closingDown() const = 0;
    virtual void closeWindow() = 0;
    virtual void runStage(Stage stage) = 0;
    // The command queue: its length, a drain, another pass asked for.
    virtual size_t queuedCommands() = 0;
    virtual void processCommands() = 0;
    virtual void requestPass() = 0;
    // The retired edit documents are released (all: also those still shown).
    virtual void releaseRetiredDocuments(bool all) = 0;
    // The view a pass looks at: the focused document view, else the active one.
    virtual KyEditView *passView() = 0;
    virtual fileinfoclass *activeDocument() = 0;
    virtual Facts facts(KyEditView *view, fileinfoclass *doc) = 0;
    // The window's item of the enabling table; null when it has none or its
    // menu row has no handler (such an item stays disabled).
    virtual QAction *enablingItem(const char *name) = 0;
    // After the table: the link-check buttons and the Validate item.
    virtual void afterEnabling(bool docHasText) = 0;
    // The rest of a pass: the automatic link check, the results line count,
    // the long-line tip, the caret, the inserters and the live spelling.
    virtual void passWork(KyEditView *view, fileinfoclass *doc, uint64_t pass) = 0;
    // Every 100th pass: finished clients and retired documents go.
    virtual void cleanUp() = 0;
    virtual void batchCheckerIdle() = 0;
    // The five-minute save of the recent lists, the open documents and the
    // scratch pads, with the search histories and the layout when due.
    virtual void saveRecoveryState(bool searchHistories, bool layoutDue) = 0;
    virtual void checkNumDocumentsOpen() = 0;
};

class KyIdleController {
public:
    using Stage = KyIdleHost::Stage;
    // The pass counts before which a stage runs (the first runs on the first pass).
    static constexpr uint64_t kSecondPass = 1, kThirdPass = 2, kFifthPass = 4, kTenthPass = 9, kFiftiethPass = 49;
    static constexpr uint64_t kCleanUpPasses = 100;
    // Five-minute ticks: the update check after an hour, the layout every four.
    static constexpr uint64_t kUpdateCheckTick = 12;
    static constexpr uint64_t kLayoutTicks = 48;

    explicit KyIdleController(KyIdleHost &host);
    KyIdleController(const KyIdleController &) = delete;
    KyIdleController &operator=(const KyIdleController &) = delete;

    // One idle pass.
    void pass();
    uint64_t passes() const { return m_passes; }
    // The enabling table applied to the view and document.
    void updateCommandStates(KyEditView *view, fileinfoclass *doc);
    // The clipboard holds text (asked once per change of the clipboard).
    bool clipboardHoldsText();
    void FiveMinuteTimerTimer();
    uint64_t fiveMinuteTicks() const { return m_fiveMinuteTicks; }

private:
    QAction *item(size_t row);

    KyIdleHost &m_host;
    uint64_t m_passes = 0;
    uint64_t m_fiveMinuteTicks = 0;
    std::vector<QAction *> m_items; // the table's items, found once
    int m_clipboardTextKnown = -1;  // -1 unknown since the last change
    bool m_clipboardWatched = false;
    // The context of the clipboard's connection: it ends with the controller.
    QObject m_context;
};
