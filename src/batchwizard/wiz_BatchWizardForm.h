#pragma once
// TBatchWizardForm: the batch checker's window.  One instance for the run
// (BatchWizardForm), made by the main window on first use and hidden, never
// destroyed, when closed.  It owns the open target list, edits the options
// stored with it, starts, pauses and stops jobs and shows their progress.
//
// Source files by concern: wiz_BatchWizardForm.cpp (frame, controls, menu
// table, idle refresh, view toggles), wiz_BatchWizardForm_run.cpp (jobs,
// progress, bar, caption and status), wiz_BatchWizardForm_lists.cpp (lists,
// recent lists, adding and changing targets, columns, list-options pages).
//
// Threads: every member runs on the main thread.  A job reaches the window
// only through KyBatchWizardWindow, whose calls from job threads post a
// notice and return; the window then takes lines and requests from the job,
// only try-locking, and never waits for a job thread.
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/editor_neighbours.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "batchwizard/wiz_BatchWizardWindow.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class KyEditDocument;
class KyEditView;
class TBatchTargetModel;
class BatchJobThread;
class BatchWizardJob;
class TKyListEditorForm;
class TWizOptForm;
class TQVLMWForm;
class fileinfoclass;
class fileinfoextraclass;

class TBatchWizardForm : public QMainWindow, public KyBatchWizardWindow, public KyBatchWizardServices {
    Q_OBJECT
public:
    // --- runFlags (KyBatchWizardServices::flags) ----------------------------------------
    static constexpr uint32_t RUN_LAST_LIST_OPENED = 0x4;
    static constexpr uint32_t RUN_AUTO_SCROLL = 0x10;
    static constexpr uint32_t RUN_NO_FIRST_QUESTION = 0x20;
    static constexpr uint32_t RUN_FORCE_TOOLBAR = 0x40;
    // --- addProgressLine2 flags (as the job's line flags) --------------------------------
    static constexpr unsigned LINE_ERROR = 0x2;
    static constexpr unsigned LINE_REPLACE_PERCENT = 0x8;
    static constexpr unsigned LINE_HIDDEN = 0x20;
    static constexpr unsigned LINE_FLUSH = 0x80;
    static constexpr unsigned LINE_STATUS_BAR = 0x100;
    static constexpr unsigned LINE_NO_SCROLL = 0x200;
    static constexpr unsigned LINE_IMPORTANT = 0x400;
    static constexpr unsigned LINE_USER = 0x800;
    static constexpr unsigned LINE_HIGHLIGHT = 0x1000;
    // --- progress view line styles -----------------------------------------------------
    static constexpr int STYLE_ERROR = 1, STYLE_YELLOW = 2, STYLE_HIGHLIGHT = 3;
    // Scintilla text styles of the three line styles are this plus the style.
    static constexpr int kProgressTextStyleBase = 40;
    static constexpr int64_t kMaxProgressLines = 11000;
    static constexpr int64_t kDroppedProgressLines = 1000;
    static constexpr int kProgressTimerMs = 750;
    // Lines written per event-loop turn: a burst is shown over several turns
    // so that the window never stalls behind it.
    static constexpr size_t kProgressLinesPerTurn = 500;
    // With word wrap each line is laid out as it is written (a tenth of a
    // millisecond or so): fewer a turn keep the turn short.
    static constexpr size_t kWrappedProgressLinesPerTurn = 200;
    static constexpr int kSelectionRefreshMs = 750;
    static constexpr int64_t kLinkPollMs = 5000;
    // --- GoProcess flags ---------------------------------------------------------------
    static constexpr unsigned GO_DOCUMENTS = 0x1;
    // --- updateProgressBar / updateProgressBar2 flags ----------------------------------
    static constexpr unsigned BAR_ZERO = 0x1, BAR_ADD = 0x2, BAR_SET = 0x4, BAR_FULL = 0x8, BAR_NO_CAPTION = 0x10,
                              BAR_COUNTS = 0x20, BAR_NO_OVERALL = 0x40, BAR_REPORT = 0x80;
    // --- updateStatusBar flags -------------------------------------------------------------
    static constexpr unsigned STATUS_COUNT = 0x1, STATUS_PROCESSING = 0x2, STATUS_COMPLETE = 0x4, STATUS_SAVED = 0x8,
                              STATUS_ABORTING = 0x10;
    // --- updateStatusBar2 flags ------------------------------------------------------------
    static constexpr unsigned LABEL_REBUILD = 0x1, LABEL_STATUS_TEXT = 0x2;
    // --- updateCaption flags ---------------------------------------------------------------
    static constexpr unsigned CAPTION_NO_LIST = 0x2;
    // --- openFileAux flags and results ----------------------------------------------------
    static constexpr unsigned OPEN_DIALOG = 0x1, OPEN_LAST = 0x2, OPEN_PATH = 0x4;
    static constexpr int OPEN_OK = 0, OPEN_NOTHING = 1, OPEN_FAILED = -1, OPEN_LAST_DONE = -2, OPEN_BUSY = -3;
    // --- updateOptions flags -----------------------------------------------------------------
    static constexpr unsigned OPTIONS_NEW = 0x1, OPTIONS_FROM_PAGES = 0x2;
    // --- WizardPopupAutoSizeClickAux modes ------------------------------------------------------
    static constexpr int SIZE_FIT = 0x1, SIZE_AFTER_LOAD = 0x2, SIZE_REMEMBER = 0x4, SIZE_REMEMBERED = 0x8,
                         SIZE_MINIMUM = 0x10;
    // --- WizardPopupShow flags and results ----------------------------------------------------
    static constexpr int POPUP_NEW = 0x1, POPUP_ASK_SPIDER = 0x2;
    static constexpr int POPUP_OK = 0, POPUP_CANCEL = 1, POPUP_NO_DIALOG = -2;
    // --- TargetAllProcessAux flags -------------------------------------------------------------
    static constexpr unsigned ALL_SET = 0x1, ALL_CLEAR = 0x2;
    static constexpr int kRecentLists = 15;
    static constexpr int kColumnCount = 5;
    // Confirmation buttons.
    static constexpr int CONFIRM_START = 100, CONFIRM_JOB_OPTIONS = 101, CONFIRM_OPTIONS = 102,
                         CONFIRM_ENGINE_OPTIONS = 103;
    // Interface tip bit of the HTTPS tip.
    static constexpr uint32_t TIP_HTTPS = 0x8000;
    // Run-time state bit: the window was made in this run.
    static constexpr uint32_t VOL_BATCH_WINDOW_MADE = 0x400;

    // The dialogs the window opens, reached through these so that tests can
    // answer them without showing a dialog (unset: the command does nothing).
    struct Dialogs {
        // The options dialog (mode 0x1: open on the tool page); its modal result.
        std::function<int(TBatchWizardForm *, unsigned mode)> options;
        // The target properties dialog: POPUP_OK, POPUP_CANCEL or POPUP_NO_DIALOG; changed out (OK
        // changed something of the target).
        std::function<int(TBatchWizardForm *, BatchWizTargetClass *, int mode, bool &changed)> properties;
        // "Open From the Web" in its target mode: the request made on OK (owned by the caller), null on Cancel.
        std::function<fileinfoextraclass *(TBatchWizardForm *)> urlTarget;
    };
    static Dialogs &dialogs();
    // The options and target properties dialogs themselves.
    static Dialogs defaultDialogs();

    explicit TBatchWizardForm(QWidget *owner);
    ~TBatchWizardForm() override;

    // Registers the window factory with the main window's start-up hooks.
    static void registerHooks();

    // --- KyBatchWizardWindow (what the job calls) --------------------------------------------
    void progressWaiting(BatchJobProgress *progress, bool scroll) override;
    bool takesResultsBack() const override { return true; }
    void requestsWaiting(BatchJobProgress *progress) override;
    void TransferValResults_SyncMe(fileinfoclass *document, int64_t resultHandle) override;
    int WizardPopupShow(BatchWizTargetClass *target, int mode) override;
    void WizardPopupAutoSizeClickAux(int mode) override;
    void refreshRow(BatchWizTargetClass *target, unsigned flags) override;
    void showJobException(const StrStore &caption, const StrStore &text) override;
    void tellTargetExists(const StrStore &target) override;

    // --- KyBatchWizardServices (what the program's lower layers call) ---------------------------
    bool hasJobThread() const override { return m_thread != nullptr; }
    void showForExit() override;
    int checkSaved() override;
    void FileExitClick() override;
    void exiting() override;
    const StrStore *currentTargetListFile() const override;

    // --- run control and progress (wiz_BatchWizardForm_run.cpp) ---------------------------------
    void GoProcess(QObject *sender, const std::vector<fileinfoclass *> *documents, unsigned flags) override;
    void FileStartProcessingClick(QObject *sender);
    void FilePauseProcessingClick();
    void FileStopProcessingClick();
    // Stops a running job for the program's end: 0 when none runs, else 1.
    int ShutDown() override;
    void addProgressLine2(const char16_t *text, unsigned flags);
    void progress_DumpCache_SyncMe();
    // The job's writers have ended: the lines it left are shown over the
    // next turns, then the job is let go (deleted with its thread) and the
    // window is ready again.
    void jobEnded();
    bool isFinishingJob() const { return m_finishing; }
    void Progress_DumpTimer();
    void updateProgress(int value);
    void updateProgressBar(int value, unsigned flags);
    void updateProgressBar2(int a, int64_t b, int64_t c, unsigned flags);
    void updateCaption(unsigned flags);
    void updateCaption(const StrStore &text);
    void updateStatusBarMain(const QString &text);
    void updateStatusBar(unsigned flags);
    void updateStatusBar2(const char16_t *text, unsigned flags);
    void enableForProcessing(bool running);
    bool isRunning() const;

    // --- lists (wiz_BatchWizardForm_lists.cpp) --------------------------------------------------
    int openFileAux(QObject *sender, const char16_t *path, unsigned flags);
    void FileReopenClickKy(int index);
    void updateReopenMenu();
    void FileRecentListsClear();
    void FileSaveClick();
    void FileSaveAsClick();
    void FileNewClick();
    void FileCloseClick();
    void FileReopenLastReportClick();
    void TargetAddBtnClick(QObject *sender);
    void TargetAddFileClick();
    void TargetAddFolderClick();
    void TargetAddURLClick();
    void addDroppedFiles(const QStringList &files);
    void setSelectionFlag(uint32_t bit, bool on);
    void TargetAllProcessAux(unsigned flags);
    void OpenInEditorClick();
    void WizardPopupPropertiesClick();
    void TargetDeleteClick();
    void TargetSelectAllClick(QObject *sender);
    void OptionsWizardClick(QObject *sender);
    void updateOptions(unsigned flags);
    void editList(QLineEdit *edit, int mode, const char16_t *title);
    void CIAllButtonClick();
    void sortListView(int column, unsigned flags);
    BatchWizTargetClass *getSelectedTarget() const;
    std::vector<BatchWizTargetClass *> selectedTargets() const;
    bool isShowToolbar() const;
    void KyUpdateWindowState(unsigned flags);
    void OnIdle() override;
    void markListChanged();

    // --- state ------------------------------------------------------------------------------------------
    BatchWizTargetArray &targetList() { return m_targets; }
    TBatchTargetModel *model() const { return m_model; }
    // The running job (null while none); set and cleared on the main thread.
    BatchWizardJob *job = nullptr;
    uint64_t lastSelectionRefresh = 0;
    StrStore captionText;
    StrStore lineText;
    std::vector<int> columnWidths; // -1: none remembered
    bool lastRunning = false;
    // The running job was started by a "-b" command: its failure is also
    // told on stderr, and without a display it sets the exit status.
    bool startedByCommand = false;
    bool stoppedForShutDown = false; // ShutDown stopped the job with no one to ask
    // Tells a failed command-line run where it can be seen.
    static void reportCommandRunFailure(const StrStore &why);
    // The start's own "-b" run ends the program when it is done (set by the
    // start-up when nobody can see the window): the first batch command of
    // the run takes it, one handed over later does not.
    static void endProgramAfterStartRun();
    // The program is ending (a signal, or the exit sequence has begun): no job starts.
    static bool programEnding();
    // The running job ends the program when it is done.
    bool endProgramWhenDone = false;
    bool firstIdleDone = false;
    QTimer *progressTimer = nullptr;
    int64_t linksTotal = 0, linksChecked = 0;
    uint64_t lastLinkPoll = 0;
    TKyListEditorForm *listEditor = nullptr;
    TWizOptForm *optionsDialog = nullptr;
    // Tests set the Shift state the confirmation reads.
    static std::function<bool()> shiftHeld;
    // Asks for a folder (tests replace it); empty when cancelled.
    static std::function<QString(QWidget *owner, const QString &start)> folderPicker;
    // Milliseconds since some fixed point (tests may replace it).
    static std::function<uint64_t()> tick;

    // --- controls (their names are their objectNames) ------------------------------------------
    QTabWidget *BatchWizardPageControl;
    QWidget *TargetSheet, *TargetOptionsSheet, *ExclusionsSheet, *AdvancedSheet, *BatchProgressSheet;
    QTreeView *TargetListView;
    KyEditView *LMDBatchProgressEdit;
    KyEditDocument *BatchProgressEditDocument;
    QProgressBar *BatchProgressBar;
    QLabel *ToolHTMLabel;
    QPushButton *ChangeToolButton;
    QStatusBar *BatchWizardStatusBar;
    QToolBar *WiardToolBar;
    QMenuBar *WizardMainMenu;
    QMenu *WizardPopup, *BatchProgressPopupMenu, *RecentListsPopupMenu, *FileRecentLists, *SelectionMenu,
        *PopupSelectionMenu;
    QLineEdit *HTMLReportFilenameEdit, *HTMLReportScriptsEdit, *HTMLReportCSSFilenameEdit, *FunctionsFilenameEdit,
        *VEOFilenameEdit, *HTMLReportFooterFilenameEdit, *CITargetStringsEdit, *ProcessOnlyTargetsEdit,
        *CheckOnlyLinkStringsEdit, *ExcludeStringsEdit, *ExcludeLinkStringsEdit;
    QCheckBox *DisableLinkMediaTypeChecking, *IgnoreQueryStringsWhenFollowingLinks, *DontCrawlNoFollow;
    QToolButton *StartButton, *StopButton, *SaveButton, *OpenButton;
    // One action per command, by its item name.
    QAction *action(const char *name) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildPages();
    void buildMenus();
    void buildProgressView();
    void applyToolbar();
    void applyWordWrap();
    void applyColumnMinimums();
    int columnMinimum(int column) const;
    void connectOptionFields();
    void refreshSelectionCommands();
    // A menu, its submenus and every item in them.
    void setMenuEnabled(QMenu *menu, bool on);
    void onJobFinished();
    void finishJobSlice();
    // The stop once it is decided: the job and the engine's link checker end their work.
    void stopProcessing();
    size_t linesPerTurn() const;
    void drainNotice();
    void applyRequests();
    void styleLine(int64_t line, int style);
    bool prepareLine(const char16_t *text, unsigned flags, StrStore &out);
    bool replacePercentLine(const StrStore &text);
    void writeLines(const std::vector<KyHeadlessBatchHost::Line> &lines, unsigned extraFlags, uint64_t leftOut = 0);
    bool confirmJob(QObject *sender);
    bool isStartCommand(QObject *sender) const;
    void pushRecent(const StrStore &file);
    // A read list's version messages: boxes, or notes on stderr when no one can answer.
    void showVersionMessages(const std::vector<BatchWizTargetClass::VersionMessage> &messages, const StrStore &file);
    void afterListLoaded(bool loaded);
    void browse(QLineEdit *edit, int kind);
    void fitColumnsForFirstTargets(bool wasEmpty);
    void showAddedTargets(uint64_t before);
    TQVLMWForm *mainForm() const;
    QWidget *dialogOwner();

    QPointer<QWidget> m_owner; // the main window: kept above it, deleted with it
    BatchWizTargetArray m_targets;
    TBatchTargetModel *m_model;
    BatchJobThread *m_thread = nullptr;
    std::atomic<bool> m_noticePosted{false};
    bool m_finishing = false;        // the job has ended; its last lines are being shown
    bool m_placedBeforeShow = false; // the stored place was applied before the first show
    enum class StartLook { Unset, Start, Pause, Resume };
    StartLook m_startLook = StartLook::Unset; // what the Start button shows
    bool m_fillingPages = false;
    // A target list is being read (events are handled meanwhile): no second read starts.
    bool m_readingList = false;
    bool m_scrollPending = false;
    std::vector<QAction *> m_actions;
    std::vector<QMetaObject::Connection> m_hookConnections;
};

// The window, while it exists.
extern TBatchWizardForm *BatchWizardForm;
