#pragma once
// TQVLMWForm: the program's one main window.  It loads the engine while it is
// built (a failure closes the run at the first idle pass), holds the two
// document tab bars over the split editor, the results window, the dockable
// panels, the menus and toolbars and the HTML status bar, keeps the view in
// step with the interface flag words, opens, saves and closes documents, and
// asks the exit sequence before it closes.  UI thread only.
//
// The members are spread by concern over editor_MainForm_<part>.cpp.  The
// commands are handlers of controllers (controllers/), each keeping its own
// state; the window holds them (controllers(), KyWindowControllers.h), serves
// each as its host (editor_MainForm_hosts.h), and its menu table wires the
// items straight to their handlers (editor_MainForm_menus.h).  The flag words
// its calls take are named in KyStatusBarKinds.h, KyViewUpdateBits.h,
// KyTabSelection.h and KyBrowserFlags.h.
#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/editor_classdefs.h"
#include "app/startup/KyStartup.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"
#include "mainwindow/KyBrowserFlags.h"
#include "mainwindow/KyStatusBarKinds.h"
#include "mainwindow/KyTabSelection.h"
#include "mainwindow/KyViewUpdateBits.h"
#include "mainwindow/controllers/KyDocumentRequests.h"

class KyWindowControllers;
class TFileEncodingDlg;
class KyResultsPopup;
class StrStoreEx;
class KyResultsWindow;
class KyEditDocument;
class KyEditView;
class KyEditCommandHooks;
class KyMemo;
class QAction;
class QColor;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QSplitter;
class QStatusBar;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeView;
class KyBrowserView;
struct KyBrowserHooks;
class fileinfoextraclass;
class KySpellComponent;
struct KySpellCustomDictionary;
struct KyMenuItemDef;
struct KyIdleFacts;

// The flag and result names of the window's calls are its bases', so that
// both TQVLMWForm::ST_ERROR and the window's own code name them as before.
class TQVLMWForm : public QMainWindow,
                   public KyMainWindowServices,
                   public KyExitServices,
                   public KyStatusBarKinds,
                   public KyViewUpdateBits,
                   public KyTabSelection,
                   public KyBrowserFlags {
    Q_OBJECT
public:
    // The message the window cannot be built without.
    static constexpr const char16_t *kCannotLoadEngine =
        u"Cannot continue - cannot load required DLL - please try reinstalling";
    // The idle pass that queues the start-up tips.
    static constexpr uint64_t kTipsIdlePass = 2;
    // The idle pass that runs the scheduled quick update check.
    static constexpr uint64_t kQuickUpdateCheckIdlePass = 10;

    // --- mwFlags -------------------------------------------------------------------
    static constexpr uint32_t MW_VALIDATE_ITEMS = 0x8;
    static constexpr uint32_t MW_LIVE_SPELL_RECHECK = 0x40;
    static constexpr uint32_t MW_TOOLBAR_LOCK = 0x200;
    static constexpr uint32_t MW_TOOLBARS_LOADED = 0x400;
    static constexpr uint32_t MW_LAYOUT_MOVED = 0x800;

    explicit TQVLMWForm(QWidget *owner = nullptr);
    ~TQVLMWForm() override;

    // --- services of the lower layers --------------------------------------------
    void setStatusBarText(const char16_t *text, unsigned flags) override;
    void batchJobRunning(bool running) override;
    void displayMessage(const char16_t *text, unsigned flags) override;
    void displayMessageAux(unsigned flags) override;
    void selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *out) override;
    void selectTabWithIndex(QTabBar *tabs, int64_t index, unsigned flags, unsigned *out) override;
    void *shownDocument(QWidget *editView) const override;
    QObject *formComponent(const char16_t *name) const override;
    KyEditView *activeEditView() const override { return m_activeEditView; }
    fileinfoclass *activeDocument() const override { return getActiveFileInfoClassPtr(); }
    void updateDocumentTabs(fileinfoclass *doc, unsigned flags) override;
    void updateView2(unsigned flags) override { updateView2Int(flags); }
    int closeALLFiles(unsigned flags) override;
    void SaveLastOpenFiles(unsigned flags) override;

    // The controllers that carry out the commands, each made on first use
    // (KyWindowControllers.h): window.controllers().links().LinksPlayBtnClick().
    KyWindowControllers &controllers() { return *m_controllers; }

    // --- construction, messages, shut-down -----------------------------------------
    bool isShuttingDown() const;
    void FileExitClick();
    void ApplicationEvents1Idle();
    // Idle passes run so far.
    uint64_t idleCount() const;
    // The window's pixels per inch over 96 applied to a size (truncated).
    int scaled(int pixels) const;
    int unscaled(int pixels) const;

    // --- view state (editor_MainForm_view.cpp) ----------------------------------
    void updateView(unsigned flags);
    int updateView2Int(unsigned bits);
    // updateResultsView flag: hide or show again even when already so.
    static constexpr unsigned RESULTS_VIEW_FORCE = 0x1;
    void updateResultsView(int show, unsigned flags);
    void updateView_SplitView();
    void updateResultsWindowVisibleTabs();
    void update_LineHighlighting();
    void updateCheckedMenuItems() override;
    void updateView_Window_DocumentStructure();
    void updateView_Window_OpenDocuments();
    // The user's own close of a panel or toolbar writes its bit back (editor_MainForm_docks.cpp).
    void initVisibilityWriteBack();
    void writeVisibilityBack(QWidget *widget, uint32_t interfaceclass::*word, uint32_t bit);
    // A panel the user docks around the editors takes its share of their area.
    void initDockShares();
    void giveDockedShare(QDockWidget *panel);
    void updateView_OpenCaption();
    // updateView_ToolbarLock flag: toolbars movable whatever the lock says.
    static constexpr unsigned TOOLBARS_UNLOCK = 0x1;
    void updateView_ToolbarLock(unsigned flags);
    void updateTRect();
    // loadToolbarPositions flag: load again after the first time.
    static constexpr unsigned TOOLBARS_RELOAD = 0x2;
    void loadToolbarPositions(unsigned flags);
    void saveToolbarPositions(unsigned flags) override;
    bool lineHighlightingOn() const { return m_lineHighlightingOn; }
    void EditorResultsSplitterMoved();
    void LMDEditsSplitterChange();

    // --- status bar, captions, message boxes (editor_MainForm_status.cpp: the services
    //     and the host; the hold rule, the panels and the caption are KyStatusController's) ---
    int setStatusBarTextEx(const char16_t *text, unsigned flags);
    int displayMessage(const char16_t *text, const char16_t *caption, unsigned flags, const char16_t *instruction,
                       class KyTDInfo *info = nullptr);
    void updateStatusBar(unsigned flags, int a = 0, int b = 0);
    void updateStatusBarText() override;
    void updateCaption(QTabBar *tabs, fileinfoclass *doc);
    // The window's clock in milliseconds (tests inject one).
    std::function<int64_t()> tickSource;
    int64_t now() const;

    // --- tabs (editor_MainForm_tabs.cpp: the selection, and the host of navigation) ---
    int selectTabEx(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *status);
    int selectTabWithIndexEx(QTabBar *tabs, int index, unsigned flags, unsigned *status);
    QTabBar *getCurrentTabControl() const;
    fileinfoclass *getActiveFileInfoClassPtr() const;
    fileinfoclass *getFileInfoClassForEdit(KyEditView *view) const;
    void updateTabControls();
    int updateTab(QTabBar *tabs, fileinfoclass *doc);
    void TabControlChange(QTabBar *tabs);
    static int selectTabDepth;

    // --- opening (editor_MainForm_open.cpp; the commands are KyDocumentsController's) ---
    int addNewFileTab(AddNewFileTabArgsClass &args);
    int addNewFileTab(const StrStore &name);
    // Dropped local files, one request each (folders skipped).
    void OnDragDrop(const QStringList &paths);
    static void setFileDialogAnswerer(KyFileDialogAnswerer answerer);
    KyFileDialogAnswer runFileDialog(const KyFileDialogRequest &request);
    // The same over any parent (dialogs of other windows), through the same seam.
    static KyFileDialogAnswer runFileDialogFor(QWidget *parent, const KyFileDialogRequest &request);

    // --- saving and closing (editor_MainForm_save.cpp; the commands are KyDocumentsController's) ---
    int saveFileTab(QTabBar *tabs, fileinfoclass *doc, const char16_t *folder, unsigned flags);
    int closeFileTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags);
    void LMDDocChanged(KyEditDocument *document);
    // The Shift key, read through one seam tests set.
    static std::function<bool()> shiftKeySource;
    static bool shiftKeyDown();
    static void setEncodingAnswerer(KyEncodingAnswerer answerer);
    static bool hasEncodingAnswerer();
    KyEncodingAnswer runEncodingDialog(const KyEncodingRequest &request);

    // --- results (editor_MainForm_results.cpp) -------------------------------------------
    // The results window's logic over the controls above, and its popup.
    KyResultsWindow *resultsWindow() const { return m_resultsWindow; }
    KyResultsPopup *resultsPopup() const { return m_resultsPopup; }
    void updateResults(fileinfoclass *doc, unsigned flags) override;
    // Rebuilds the Open Documents list when its window is shown.
    void refreshOpenDocumentsList();
    // A null document means the current tab's; jumpFlags go to the jump to the first error or warning.
    int updateResults(fileinfoclass *doc, unsigned flags, unsigned jumpFlags);
    void clearResultsViews(fileinfoclass *doc) override;
    void updateLineHighlighting(fileinfoclass *doc) override;
    void updateMessageBookmarks(fileinfoclass *doc) override;
    void updateOpenDocuments(fileinfoclass *oldDoc, fileinfoclass *newDoc, unsigned flags) override;
    // The colour a document's tab is painted with (invalid: the style's own).
    static QColor tabColor(fileinfoclass *doc);

    // --- validation (editor_MainForm_validate.cpp) ----------------------------------------
    // (the runs, their queue and Validate All are KyValidationController's)
    void ToolsValidateClick();
    void ToolsValidateAllClick();
    void RevalidateLastDocument1Click();
    void ValidateBigBtnPopup();
    void updateView_ValidationModePopup();
    // The fixed items of the Validate button's menu, below its mode items (once).
    void updateView2_32_Aux();
    // The menu of the Validate button (its mode items above the separator).
    QMenu *validateButtonMenu() const { return m_validateMenu; }
    // The outside style-sheet checker: its path (empty when not installed) and the hand-off.
    void ValidateStyleSheetwithTopStyle1Click();
    // The quick tools over the current document, and converting a chosen file.
    void ToolsLowercaseClick();
    void ToolsUppercaseClick();
    void ToolsStripClick();
    void ToolsTemplateClick();
    void ToolsConvertClick();
    // --- browser (editor_MainForm_browser.cpp: the panel and the view; what it shows,
    //     its navigation and the page source are KyPreviewController's) ---
    // Makes the view on first use; false when it cannot be made.
    bool UpdateView3();
    void updateView_WB(unsigned flags);
    // Where the browser module lies; empty: the program's library folder.
    static inline std::u16string wbModuleFolder;
    // --- browser options, tabs and docking (editor_MainForm_browser_docking.cpp; F8, the
    // pages, quick docking, the reload and the Options toggles are KyBrowserController's,
    // the Options menu's modes and history KyPreviewController's) ---
    // Moves the panel's content into PreviewDock or BrowserDock, or the panel
    // to an editor dock (EditorLeftDock, EditorRightDock, EditorBottomDock);
    // null floats it.
    void WBDockInto(QObject *where);
    // The panel's share of the editor area at its dock (null: where it is).
    void WBMaximize(QObject *side);
    QWidget *WBContent() const;
    bool WBInTabDock() const;
    void buildWBOptions();
    QAction *wbItem(const char *name) const;
    void WBOptionsPathMappingOptionsClick();
    void WBOptionsFindClick();
    void WBOptionsPrintClick();
    // The panel's width as "<width> pixels wide" on the status bars, after start-up.
    void WebBrowserPanelSPXResize();
    void WBHelpBtnClick();
    void WBOptionsQuickHelpClick();
    void WBOptionsQuickDockSubmenuPopup();
    // --- the generic context menu and the Edit menu (editor_MainForm_popups.cpp: the
    //     menu's wiring; the commands are KyEditController's) ---
    void initPopups();
    // The control GenericEditPopup last opened on (null when gone).
    QWidget *genericPopupComponent() const;
    QLineEdit *WBFindBar = nullptr;

public:
    // --- shell windows (editor_MainForm_shell.cpp: the host; the commands are KyShellController's) ---
    void initShellWindows();
    // The folder selected in shell window 1's tree; empty without one (or before the shells are made).
    QString shellTreeFolder() const;

    // The browser's view, from its module (browser/KyBrowserView.h), made on first use.
    KyBrowserView *webBrowser = nullptr;
    QTimer *webBrowserAux = nullptr;
    QAction *WBStopBtn = nullptr, *WBRefreshBtn = nullptr, *WBGoButton = nullptr, *TBItem9 = nullptr;
    QMenu *WBOptions = nullptr;

    int checkForFileTimeChange(unsigned flags, unsigned *status) override;

    // --- web documents (editor_MainForm_web.cpp) ---------------------------------------
    // A received page opened into a tab: a temporary copy taken as HTML that
    // takes the request over, unscreened, marked saved, quiet, in the background.
    static constexpr unsigned WEB_OPEN_FLAGS = AddNewFileTabArgsClass::FLAG_TEMPORARY_COPY |
                                               AddNewFileTabArgsClass::FLAG_AS_HTML |
                                               AddNewFileTabArgsClass::FLAG_TAKE_REQUEST |
                                               AddNewFileTabArgsClass::FLAG_NO_SCREENING |
                                               AddNewFileTabArgsClass::FLAG_MARK_SAVED |
                                               AddNewFileTabArgsClass::FLAG_QUIET |
                                               AddNewFileTabArgsClass::FLAG_NO_FOREGROUND;
    static_assert(WEB_OPEN_FLAGS == 0x580F);
    // The tab arguments of an address opened through addNewFileTab: the same
    // without quiet and background, which the completion adds.
    static constexpr unsigned WEB_TAB_ARGS_FLAGS = AddNewFileTabArgsClass::FLAG_TEMPORARY_COPY |
                                                   AddNewFileTabArgsClass::FLAG_AS_HTML |
                                                   AddNewFileTabArgsClass::FLAG_TAKE_REQUEST |
                                                   AddNewFileTabArgsClass::FLAG_NO_SCREENING |
                                                   AddNewFileTabArgsClass::FLAG_MARK_SAVED;
    static_assert(WEB_TAB_ARGS_FLAGS == 0x80F);
    void FileOpenFromTheWebClick();
    // Fetches the request (its copy with KyWebOpen::OPEN_COPY) and opens the
    // page in a new tab when it arrives; negative when nothing started.
    int32_t openUsingFIEC(fileinfoextraclass *request, const QString &stem, unsigned flags);
    // The fetch's completion: opens the received page by the open mode.
    void openUsingFIEComplete(fileinfoextraclass *request);
    // The web step of addNewFileTab: starts the fetch; the tab comes with its completion.
    int addNewFileTabWebStep(AddNewFileTabArgsClass &args);

    // --- drag-and-drop window (editor_MainForm_dragdrop.cpp: the host; the window and
    //     its commands are KyDragDropController's) ---
    void HideDragDropWindowClick() override;
    void DragDropUseToolClick() override;
    void DragDropUseValidatorClick() override;

    // --- recent files and folders (editor_MainForm_recent.cpp; the commands are KyDocumentsController's) ---
    // Reads both lists and builds the recent items and the Open button's drop-down.
    void initRecentFiles();
    void UpdateOpenFromFolderMenu();
    void UpdateSaveAsToFolderMenu();
    // --- the idle handler (editor_MainForm_idle.cpp: the host; the pass, its
    //     stages and the welcome timer are KyIdleController's) ---
    // Frees an idle quick update check and the retired edit documents.
    void cleanUp() override;
    // The Tags menu hints and the hints buttons take from their items.
    void setIdleHints();
    QMenu *FileRecentFiles = nullptr;
    QMenu *FileOpenFromRecentFolder = nullptr;
    QMenu *FileSaveAsToRecentFolder = nullptr;
    QMenu *FileOpenBtnMenu = nullptr; // the Open button's drop-down
    QMenu *TBXSubmenuItem2 = nullptr; // its "Open from Recent Folder"

public:
    // --- open documents (editor_MainForm_opendocs.cpp: the list's wiring and the host;
    //     the commands are KyOpenDocumentsController's) ---
    void initOpenDocuments();

public:
    // --- batch checker (editor_MainForm_batch.cpp: the host; the hand-off is KyBatchController's) ---
    void ToolsBatchWizardClick() override;

    // --- control set-up and retired edit documents (editor_MainForm_bridge.cpp) ---
    void attachHandler(QObject *control, const char16_t *handler) override;
    // The handler names attached to a control, in the order they came.
    static QStringList attachedHandlers(const QObject *control);
    // What changed in an edit view: the caret, or its settings (insert or overwrite).
    static constexpr unsigned EDIT_STATUS_CURSOR = 0x1, EDIT_STATUS_SETTINGS = 0x8;
    void LMDEditStatusChanged(KyEditView *view, unsigned changes);
    // A toolbar or dockable panel moved: the layout counts as changed once
    // the saved one has been restored.
    void SPXToolbarMove(QObject *sender);
    void retireEditDocument(KyEditDocument *document) override;
    // Deletes the retired documents no view shows (all of them with all set).
    void deleteRetiredEditDocuments(bool all);
    std::vector<KyEditDocument *> m_retiredEditDocuments;

    // --- links (editor_MainForm_links.cpp: the host and the page's wiring; the commands are KyLinksController's) ---
    void setUpLinksPage();
    void tearDownLinksPage();
    void bringLinksTabForward();
    // The results popup's Links submenu, the list's popup and double click, the
    // Links page toggles.
    void setUpLinksMenus();
    // Before the popup opens: the selected link's open and copy items on top.
    void addLinkItemsToResultsPopup();
    // The exit sequence's steps (editor_MainForm_exit.cpp).
    int holdDynamicHelpTimer() override;
    void resumeDynamicHelpTimer(bool enabled) override;
    void deleteUpdateCheckClients() override;
    void hideForExit() override;
    void deleteTimers() override;
    void disableForExit() override;
    void storeWindowState() override;
    void recordNormalPlacement() override;
    void connectSplitterSettings();
    void StructureSplitterChange();
    void ScratchSplitterChange();
    QLabel *LinkLabel = nullptr, *AbsoluteLabel = nullptr;
    QAction *LinksPlayBtn = nullptr, *LinksStopBtn = nullptr;
    // The image the Links tab shows.
    int linksSheetImage = 4;
    // --- editor commands (editor_MainForm_edit.cpp: the host; the commands are KyEditController's) ---
    // The document view that last had the focus (the editor commands' target).
    KyEditView *lastEditView() const { return m_activeEditView; }
    void initEditorCommands();
    void doneEditorCommands();

    // --- inserters (editor_MainForm_inserters.cpp) ---
    // The five inserter toolbars, empty and hidden, and the editor layer's host.
    void buildInserterToolbars();
    // Builds, shows or hides the inserter toolbars (on activation, and on every
    // 50th idle pass when idlePass is not 0).
    void updateInserters(uint64_t idlePass);
    // Answers the colour dialog in tests (null: the dialog runs).
    static void setColorAnswerer(std::function<bool(QColor &)> answerer);
    // The popup of the toolbars and docks: their toggles, then the View
    // menu's Inserters submenu.
    QMenu *createPopupMenu() override;
    QObject *m_inserterHost = nullptr; // owned as a child

    // --- typing (editor_MainForm_typing.cpp) ---
    // The hooks every editor command of the document views passes through.
    KyEditCommandHooks &typingHooks();
    void LMDEdit1BeforeCommand(KyEditView *view, int &command, const QString &argument, bool &allow);
    void LMDEdit1AfterCommand(KyEditView *view, int command, const QString &argument);
    void TagsInsertAutoEndTagClick();
    // flags: KyAutoEndTag::AFTER_END_TAG_OPEN when "</" has just been typed.
    void TagsInsertAutoEndTagClickWork(QObject *sender, unsigned flags);
    // A document view took the focus: it becomes the last edit view, and the
    // current tab is selected again so that the preview and the changed-on-disk
    // check follow its document.
    void EditEnter(KyEditView *view);
    KyEditCommandHooks *m_typingHooks = nullptr; // owned as a child

    // --- spelling (editor_MainForm_spelling.cpp: the host; the commands are KySpellController's) ---
    KySpellComponent *spellChecker() const override;
    // Live spelling off until the idle pass finds the caret off the last line.
    void holdLiveSpelling();

    // --- the Options, Tools and Help menus (editor_MainForm_options.cpp, editor_MainForm_helpmenu.cpp;
    //     the Options and Help commands are KyOptionsController's and KyHelpController's) ---
    // mwFlags: the Tools menu looked its external editor up.
    static constexpr uint32_t MW_TOOLS_MENU_READY = 0x4;
    void initToolsOptionsHelpMenus();
    void OptionsEngineToggleClick(); // the twelve toggles, by the sender's name
    void Tools1Popup();
    void ToolsTidyClick();
    void ToolsQuoteClick();

    // --- controls ----------------------------------------------------------------------
    QWidget *EditorMenuBarDock = nullptr;
    QMenuBar *EditorMainMenuSPX = nullptr;
    QToolBar *MainToolbarSPX = nullptr;
    QToolBar *FileToolbarSPX = nullptr;
    QToolBar *EditorToolbarSPX = nullptr;
    QObject *EditorToolbarDock = nullptr;
    QSplitter *EditorAndResultsPanel = nullptr;
    QWidget *EditorResultsSplitter = nullptr; // the handle between editors and results
    QWidget *MainPanel = nullptr;
    QMainWindow *EditorsAndWBPanel = nullptr;
    QObject *EditorLeftDock = nullptr, *EditorRightDock = nullptr, *EditorTopDock = nullptr,
            *EditorBottomDock = nullptr;
    QTabWidget *MainPageControl = nullptr;
    QWidget *LMDEditorsSheet = nullptr, *PreviewSheet = nullptr, *BrowserSheet = nullptr, *VertPreviewSheet = nullptr,
            *HorzPreviewSheet = nullptr, *PreviewDock = nullptr, *BrowserDock = nullptr;
    QSplitter *LMDEditsSplitter = nullptr;
    QWidget *TabControl1Panel = nullptr, *TabControl2Panel = nullptr;
    QTabBar *LMDTabControl1 = nullptr, *LMDTabControl2 = nullptr;
    KyEditView *LMDEdit1 = nullptr, *LMDEdit2 = nullptr;
    QWidget *SearchPanelMain = nullptr;
    QMainWindow *ResultsPanel = nullptr;
    QObject *ResultWindowLeftDock = nullptr, *ResultWindowRightDock = nullptr;
    QTabWidget *ResultsPageControl = nullptr;
    QWidget *MessagesSheet = nullptr, *ErrorsSheet = nullptr, *WarningsSheet = nullptr, *LineSheet = nullptr,
            *GroupedSheet = nullptr, *AccessibilitySheet = nullptr, *StylesSheet = nullptr, *LinksSheet = nullptr,
            *StructureSheet = nullptr, *ScratchSheet = nullptr, *ResponseSheet = nullptr;
    QTreeView *ResultsListView = nullptr, *ResultsErrorsListView = nullptr, *ResultsWarningsListView = nullptr,
              *ResultsLineListView = nullptr, *ResultsTreeViewNew = nullptr, *AccessibilityTreeView = nullptr,
              *StyleMessagesTreeView = nullptr, *LinksListView = nullptr, *TagCountListView = nullptr,
              *OpenedListView = nullptr;
    QWidget *MessagesPanel = nullptr, *LinksPanel = nullptr;
    QToolBar *ResultsLinksToolbar = nullptr;
    QSplitter *StructureSplitter = nullptr, *ScratchSplitter = nullptr, *Shell1Splitter = nullptr,
              *Shell2Splitter = nullptr;
    KyEditView *LMDStructureEdit = nullptr, *LMDStructureEdit2 = nullptr, *LMDScratchPad1Edit = nullptr,
               *LMDScratchPad2Edit = nullptr, *ResultsProgressEdit = nullptr;
    QDockWidget *MessagePanelSPX = nullptr, *Shell1DockablePanelSPX = nullptr, *Shell2DockablePanelSPX = nullptr,
                *OpenDockablePanelSPX = nullptr, *StructureDockablePanelSPX = nullptr, *WebBrowserPanelSPX = nullptr;
    KyMemo *ResultsMessageEdit = nullptr;
    QToolBar *WBToolbar = nullptr;
    QAction *WBBackBtn = nullptr, *WBForwardBtn = nullptr;
    QComboBox *WBOpenCombo = nullptr;
    QStatusBar *WBStatusBar = nullptr;
    QWidget *WBMainPanel = nullptr;
    QStatusBar *HTMLStatusBar = nullptr;
    QLabel *StatusBar_Location = nullptr, *StatusBar_INS = nullptr, *StatusBar_CHANGED = nullptr,
           *StatusBar_MainText = nullptr;
    KyEditDocument *MasterEditDocument = nullptr, *LMDScratchPad1EditDoc = nullptr, *LMDScratchPad2EditDoc = nullptr,
                   *ProgressDoc = nullptr, *LMDResultsMessageEditDoc = nullptr, *structurePlaceholderDocument = nullptr;
    QTimer *Timer1 = nullptr, *FiveMinuteTimer = nullptr;
    QMenu *DockPopup = nullptr, *ResultsTabsPopup = nullptr, *EditorPopupMenu = nullptr, *GenericEditPopup = nullptr,
          *OpenDocsPopup = nullptr, *ShellListPopupMenu = nullptr, *LinkInfoPanelPopupMenu = nullptr,
          *ResultsPopupMenu = nullptr, *StatusBarPopupMenu = nullptr, *TrevikSubmenu = nullptr;
    // A menu item or button by its form name (null when none).
    QAction *action(const char *name) const;
    // The menu table (static, in menu order).
    static const KyMenuItemDef *menuTable(size_t *count);

    // --- private state shared by the window's source files ----------------------------------
    uint32_t tabChangeFlags = 0;
    // The tab bookkeeping of the lower layer holds these while it adds or
    // removes tabs: no focus move, and no selection.
    bool &tabChangeEnabled = tabUpdateFlag1;
    bool &tabSelectEnabled = tabUpdateFlag2;
    uint32_t mwFlags = 0;
    int64_t firstIdleTick = 0;
    int32_t fullScreenState = 0;
    Qt::WindowStates stateBeforeFullScreen;
    bool viewsEnabled = false;
    static bool displayshiftencodingtip;

protected:
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls();
    void buildResultsPanel();
    void buildEditorsPanel();
    void buildDockablePanels();
    void buildStatusBar();
    void buildMenus();
    void applyStartSizes();
    // Binds the engine; throws kCannotLoadEngine when it cannot be loaded.
    void loadDLL();
    // What the destructor undoes: also run when the construction fails.
    void tearDown();
    void showDocumentInView(tabinfoclass *rec, fileinfoclass *doc);
    tabinfoclass *tabRecord(const QTabBar *tabs) const;
    void bringEditorPageForward();
    void setLinkColumns();
    void applyEditorSettings(KyEditView *view);
    void applyShortcutsForBoldItalic();
    void setupEditorKeys(KyEditView *view);
    void setMenuChecked(const char *name, bool on);
    void connectEditView(KyEditView *view);
    bool handleXButton(QMouseEvent *event);

    // The browser's profile, page and waits (editor_MainForm_browser.cpp); a child object.
    class KyBrowserState *m_wb = nullptr;
    void initBrowserPanel();
    // What the view tells the window (its hooks), set before the view is made.
    void WBAttachEvents(KyBrowserHooks &hooks);
    KyEditView *m_activeEditView = nullptr;
    bool m_lineHighlightingOn = false;
    bool m_shownOnce = false;
    // The menu table's actions by name: action() is asked hundreds of times
    // while the window is built, and a search of the widget tree each time
    // costs more than building the menus.
    QHash<QString, QPointer<QAction>> m_actionsByName;
    QTimer *m_placementTimer = nullptr;
    TFileEncodingDlg *m_encodingDialog = nullptr;
    // --- results and validation ---
    void initResultsWindow();
    void buildResultsTabsPopup();
    void ResultsTabPopupHideResultsWindowClick();
    void initValidateCommands();
    KyResultsWindow *m_resultsWindow = nullptr;
    KyResultsPopup *m_resultsPopup = nullptr;
    QMenu *m_validateMenu = nullptr;
    // The menu's Validate Current Document, enabled by the idle pass (the
    // other fixed items are found by name).
    QAction *validateCurrentItem = nullptr;
    // The quick tools over the current document (1-4) and converting a chosen file.
    void runQuickTool(int tool);
    // The controllers carry out the commands (KyWindowControllers.h); the
    // window serves each through a host of its own (KyWindowHosts.h; their
    // common part in editor_MainForm_hosts.h, each in its part's source file).
    friend struct KyWindowHosts;
    std::unique_ptr<KyWindowControllers> m_controllers;
    // The holder makes each controller with its host.
    friend class KyWindowControllers;
};

// The main window while it exists.
extern TQVLMWForm *QVLMWForm;
