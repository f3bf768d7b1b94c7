#pragma once
// The main window's idle pass, its start-up stages, the welcome timer and the
// five-minute timer.  Start-up work is staged over the first passes (1st, 2nd,
// 3rd, 5th, 10th, 50th); every pass drains the command queue and then
// refreshes the enabled state of the file, edit, search, validation and
// spelling commands from one table of rules; every 100th releases the retired
// edit documents for good.  The third stage may start the welcome timer, which
// shows the welcome dialog once the user has been quiet, or gives up.  The
// five-minute timer writes what a crash would otherwise lose, the search
// histories every second tick and the layout every 48th, and asks for the
// update check after an hour.  The controller owns the pass and tick counts,
// what each stage decides, the welcome timer, the table's items and what it
// knows of the clipboard; the window does the work on its widgets.  UI thread
// only.
#include <QObject>
#include <QPointer>
#include <QTimer>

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
    using Facts = KyIdleFacts;

    // The application is closing down (no pass runs then).
    virtual bool closingDown() const = 0;
    virtual void closeWindow() = 0;
    // --- the start-up stages' work on the window ---
    // The first pass: the splash gone, the stored find options, the drop
    // window, the extra menu items, the shells, the last documents reopened,
    // the tabs, the start-up text, the hints, the focus, the status bar and
    // caption, the five-minute timer, and the page of a docked preview.  It
    // marks the first pass as run (prg->vol.firstIdle).
    virtual void startUp() = 0;
    // The configuration read once the engine is there (with the spelling
    // options, which are the configuration's).
    virtual void reloadSpellingOptions() = 0;
    virtual void showValidationModes() = 0;
    // The browser goes to its start page, by its mode.
    virtual void navigateBrowser() = 0;
    virtual void minimize() = 0;
    // A Message Window docked across nearly all of its dock is narrowed.
    virtual void narrowMessagePanel() = 0;
    // The toolbar lock comes into force (unlock: the toolbars stay movable).
    virtual void lockToolbars(bool unlock) = 0;
    virtual void updateCaption() = 0;
    virtual void quickUpdateCheck() = 0;
    virtual bool shiftKeyDown() = 0;
    // --- the welcome timer ---
    // The focus is in one of the window's two document views.
    virtual bool editorFocused() = 0;
    // The tick now, when the caret last moved, when a status text last came.
    struct Ticks {
        int64_t now = 0, caretShown = 0, statusShown = 0;
    };
    virtual Ticks ticks() = 0;
    // --- the welcome dialog's answers ---
    virtual void showHelpTopic(const char16_t *topic) = 0;
    // The Browser tab comes forward (when the window has one).
    virtual void showBrowserPage() = 0;
    virtual void openFromTheWeb() = 0;
    virtual void openFile() = 0;
    virtual void showBatchChecker() = 0;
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
    // The Open From the Web dialog is on screen (no question may pop up over it).
    virtual bool openFromWebShown() = 0;
};

class KyIdleController {
public:
    // The pass counts before which a stage runs (the first runs on the first pass).
    static constexpr uint64_t kSecondPass = 1, kThirdPass = 2, kFifthPass = 4, kTenthPass = 9, kFiftiethPass = 49;
    static constexpr uint64_t kCleanUpPasses = 100;
    // Five-minute ticks: the update check after an hour, the layout every four.
    static constexpr uint64_t kUpdateCheckTick = 12;
    static constexpr uint64_t kLayoutTicks = 48;
    // The welcome timer: its first look, the later looks, how many, and the
    // quiet it waits for (no caret move, no new status text).
    static constexpr int kWelcomeFirstMs = 100, kWelcomeRetryMs = 5000;
    static constexpr uint64_t kWelcomeTries = 24;
    static constexpr int64_t kWelcomeCaretQuietMs = 1500, kWelcomeStatusQuietMs = 5000;
    // The welcome dialog's buttons (its answers).
    static constexpr int WELCOME_CONTINUE = 100, WELCOME_GETTING_STARTED = 101, WELCOME_URL = 102, WELCOME_LOCAL = 103,
                         WELCOME_BATCH = 104;

    explicit KyIdleController(KyIdleHost &host);
    KyIdleController(const KyIdleController &) = delete;
    KyIdleController &operator=(const KyIdleController &) = delete;

    // One idle pass.
    void pass();
    uint64_t passes() const { return m_passes; }
    // The start-up stages, each run once by pass().
    void goFirstTimeIdleStuff();
    void goSecondTimeIdleStuff();
    void goThirdTimeIdleStuff();
    void go5TimeIdleStuff();
    void go10TimeIdleStuff();
    void go50TimeIdleStuff();
    // The welcome timer: looks after 100 ms, then every 5 s, 24 times at most,
    // and shows the welcome dialog once the user has been quiet.  Started
    // once (again only after its timer is gone).
    void startWelcomeTimer();
    // Queues the start-up tips held back for the welcome box.
    void tipsAfterWelcome();
    void GettingStartedTimer();
    // Null until started.
    QTimer *gettingStartedTimer() const { return m_gettingStartedTimer; }
    uint64_t gettingStartedTicks() const { return m_gettingStartedTicks; }
    // The welcome dialog and what its answer starts; the answer.
    int showGettingStartedDialog();
    // The enabling table applied to the view and document.
    void updateCommandStates(KyEditView *view, fileinfoclass *doc);
    // The clipboard holds text (asked once per change of the clipboard).
    bool clipboardHoldsText();
    void FiveMinuteTimerTimer();
    uint64_t fiveMinuteTicks() const { return m_fiveMinuteTicks; }

private:
    // The welcome dialog's "Validate a URL": the browser or Open from the Web.
    void welcomeUrl();
    void remindOfF6();
    QAction *item(size_t row);

    KyIdleHost &m_host;
    uint64_t m_passes = 0;
    uint64_t m_fiveMinuteTicks = 0;
    // A child of m_context, so it goes with the controller.
    QPointer<QTimer> m_gettingStartedTimer;
    uint64_t m_gettingStartedTicks = 0;
    // The start-up tips wait for the welcome box: one window at a time.
    bool m_tipsAfterWelcome = false;
    std::vector<QAction *> m_items; // the table's items, found once
    int m_clipboardTextKnown = -1;  // -1 unknown since the last change
    bool m_clipboardWatched = false;
    // The context of the clipboard's connection and the welcome timer's
    // parent: they end with the controller.
    QObject m_context;
};
