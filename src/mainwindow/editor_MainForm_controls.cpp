// The main window's widget tree.  Qt has no free-standing docks: the menu-bar
// dock is the window's own top area, the four editor docks are the dock areas
// of the nested window EditorsAndWBPanel (its top toolbar area is the editor
// toolbar dock), and the two results docks are the left and right areas of
// the nested window ResultsPanel.  A dockable panel docks only in the window
// that made it; the areas a panel may take stand for the dock requests.
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/controls/KyControlSetup.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "mainwindow/KyDocumentTabBar.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

// Lets a widget be made, named and assigned in one expression, with its own type kept. The name is
// read as Latin-1, and ownership stays with the Qt parent.
template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// Appends, so the order of the calls is the order of the tabs. The layout it installs is what
// listIn, buildEditorsPanel and moveEditorsTo later add to, with no margin so that the content
// fills the page.
QWidget *page(QTabWidget *pages, const char *name, const QString &caption)
{
    auto *w = named(new QWidget(pages), name);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages->addTab(w, caption);
    return w;
}

// The parent must already have a layout, as the sheets from page have; a splitter has none and
// cannot be passed. Uniform row heights let the view measure one row for all, so every row must
// have the same height.
QTreeView *listIn(QWidget *parent, const char *name)
{
    auto *view = named(new QTreeView(parent), name);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    parent->layout()->addWidget(view);
    return view;
}

// Only makes the dock widget. It gets a place when the caller passes it to addDockWidget on the
// same owner, and it may take any side until the caller narrows the allowed areas.
QDockWidget *panel(QMainWindow *owner, const char *name, const QString &caption)
{
    auto *dock = named(new QDockWidget(caption, owner), name);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
    return dock;
}

// The columns of the Links page, in order; the results models keep them.
const char *const kLinkColumns[] = {"Order", "Link",  "Absolute URL", "Status",
                                    "Type",  "Bytes", "Content-Type", "Comment"};

} // namespace

void TQVLMWForm::buildControls()
{
    // Top area: the menu bar in its own dock, the main and file toolbars beside.
    EditorMenuBarDock = named(new QWidget(this), "EditorMenuBarDock");
    // The menu bar is wrapped in a plain widget, so setMenuWidget is used below.
    // QMainWindow::menuBar() would find no QMenuBar there and install a new empty one, so code has
    // to reach the menus through EditorMainMenuSPX.
    auto *menuLayout = new QVBoxLayout(EditorMenuBarDock);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    EditorMainMenuSPX = named(new QMenuBar(EditorMenuBarDock), "EditorMainMenuSPX");
    EditorMainMenuSPX->setWindowTitle(QStringLiteral("Editor Main Menu"));
    menuLayout->addWidget(EditorMainMenuSPX);
    setMenuWidget(EditorMenuBarDock);
    MainToolbarSPX = named(new QToolBar(QStringLiteral("Main Toolbar"), this), "MainToolbarSPX");
    FileToolbarSPX = named(new QToolBar(QStringLiteral("File Toolbar"), this), "FileToolbarSPX");
    addToolBar(Qt::TopToolBarArea, MainToolbarSPX);
    addToolBar(Qt::TopToolBarArea, FileToolbarSPX);
    for (QToolBar *bar : {MainToolbarSPX, FileToolbarSPX})
        bar->setAllowedAreas(Qt::TopToolBarArea);

    // Client area: editors over results.
    EditorAndResultsPanel = named(new QSplitter(Qt::Vertical, this), "EditorAndResultsPanel");
    // Dragging the handle stops at a child's minimum size instead of folding the editors or the
    // results away.
    EditorAndResultsPanel->setChildrenCollapsible(false);
    MainPanel = named(new QWidget(EditorAndResultsPanel), "MainPanel");
    auto *mainLayout = new QVBoxLayout(MainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    // Has to run before the next line, which places the EditorsAndWBPanel it makes, and after
    // MainPanel exists as its parent.
    buildEditorsPanel();
    mainLayout->addWidget(EditorsAndWBPanel, 1);
    // Starts hidden and so takes no room in the layout; the stretch of 1 on the panel above gives
    // the editors all the height that is left.
    SearchPanelMain = named(new QWidget(MainPanel), "SearchPanelMain");
    SearchPanelMain->hide();
    mainLayout->addWidget(SearchPanelMain);
    EditorAndResultsPanel->addWidget(MainPanel);
    buildResultsPanel();
    // Added after MainPanel, which makes the editors index 0 and the results index 1. The stretch
    // factors and the handle taken below depend on that order.
    EditorAndResultsPanel->addWidget(ResultsPanel);
    // With factors 1 and 0 a change in window height goes to the editors: a window made 100 pixels
    // taller gives them the 100 while the results keep their height.
    EditorAndResultsPanel->setStretchFactor(0, 1);
    EditorAndResultsPanel->setStretchFactor(1, 0);
    // Handle 1 is the one between the two children; Qt keeps handle 0, before the first child,
    // hidden. It exists only once both children have been added.
    EditorResultsSplitter = named(EditorAndResultsPanel->handle(1), "EditorResultsSplitter");
    setCentralWidget(EditorAndResultsPanel);
    connect(EditorAndResultsPanel, &QSplitter::splitterMoved, this, [this] { EditorResultsSplitterMoved(); });

    // Needs both nested windows: the panels are docked in EditorsAndWBPanel, and the last step
    // sets up MessagePanelSPX, made by buildResultsPanel.
    buildDockablePanels();
    buildStatusBar();

    // Edit documents the form owns.
    MasterEditDocument = named(new KyEditDocument(this), "MasterEditDocument");
    LMDScratchPad1EditDoc = named(new KyEditDocument(this), "LMDScratchPad1EditDoc");
    LMDScratchPad2EditDoc = named(new KyEditDocument(this), "LMDScratchPad2EditDoc");
    ProgressDoc = named(new KyEditDocument(this), "ProgressDoc");
    LMDResultsMessageEditDoc = named(new KyEditDocument(this), "LMDResultsMessageEditDoc");
    structurePlaceholderDocument = named(new KyEditDocument(this), "structurePlaceholderDocument");
    // Gives the structure views a line to show before there is a structure. Both share this one
    // document, so the hint is written once.
    KyEdit::addLine(structurePlaceholderDocument, u"Validate the document (F6) to see the structure.");
    // Both editor halves start on the same document. These assignments come last because the views
    // are made in three different steps: the editors, the results and the dockable panels.
    LMDEdit1->setEditDocument(MasterEditDocument);
    LMDEdit2->setEditDocument(MasterEditDocument);
    LMDScratchPad1Edit->setEditDocument(LMDScratchPad1EditDoc);
    LMDScratchPad2Edit->setEditDocument(LMDScratchPad2EditDoc);
    ResultsProgressEdit->setEditDocument(ProgressDoc);
    LMDStructureEdit->setEditDocument(structurePlaceholderDocument);
    LMDStructureEdit2->setEditDocument(structurePlaceholderDocument);

    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(2000);
    FiveMinuteTimer = named(new QTimer(this), "FiveMinuteTimer");
    // Milliseconds: 5 * 60 * 1000 = 300000. Setting an interval starts nothing, so neither timer
    // runs until it is started.
    FiveMinuteTimer->setInterval(300000);
    connect(FiveMinuteTimer, &QTimer::timeout, this, [this] { controllers().idle().FiveMinuteTimerTimer(); });

    // The list holds the addresses of the members, so each new menu is stored in its member and
    // not in a copy. All of them belong to the window.
    for (QMenu **popup : {&DockPopup, &ResultsTabsPopup, &EditorPopupMenu, &GenericEditPopup, &OpenDocsPopup,
                          &ShellListPopupMenu, &LinkInfoPanelPopupMenu, &ResultsPopupMenu, &StatusBarPopupMenu})
        *popup = new QMenu(this);
    DockPopup->setObjectName(QStringLiteral("DockPopup"));
    ResultsTabsPopup->setObjectName(QStringLiteral("ResultsTabsPopup"));
    EditorPopupMenu->setObjectName(QStringLiteral("EditorPopupMenu"));
    GenericEditPopup->setObjectName(QStringLiteral("GenericEditPopup"));
    OpenDocsPopup->setObjectName(QStringLiteral("OpenDocsPopup"));
    ShellListPopupMenu->setObjectName(QStringLiteral("ShellListPopupMenu"));
    LinkInfoPanelPopupMenu->setObjectName(QStringLiteral("LinkInfoPanelPopupMenu"));
    ResultsPopupMenu->setObjectName(QStringLiteral("ResultsPopupMenu"));
    StatusBarPopupMenu->setObjectName(QStringLiteral("StatusBarPopupMenu"));
    TrevikSubmenu = named(new QMenu(QStringLiteral("Trevik"), this), "TrevikSubmenu");
}

void TQVLMWForm::buildEditorsPanel()
{
    EditorsAndWBPanel = named(new QMainWindow(MainPanel), "EditorsAndWBPanel");
    // A QMainWindow is made as a window of its own even when it has a parent; clearing that flag
    // embeds it in MainPanel.
    EditorsAndWBPanel->setWindowFlags(Qt::Widget);
    // Lets docks in one area be split both side by side and one above the other.
    EditorsAndWBPanel->setDockNestingEnabled(true);
    // Plain QObjects with no geometry. They stand for the dock areas where code passes a dock as a
    // pointer, and must outlive such use, which their parent EditorsAndWBPanel sees to.
    EditorLeftDock = named(new QObject(EditorsAndWBPanel), "EditorLeftDock");
    EditorRightDock = named(new QObject(EditorsAndWBPanel), "EditorRightDock");
    EditorTopDock = named(new QObject(EditorsAndWBPanel), "EditorTopDock");
    EditorBottomDock = named(new QObject(EditorsAndWBPanel), "EditorBottomDock");
    EditorToolbarDock = named(new QObject(EditorsAndWBPanel), "EditorToolbarDock");
    EditorToolbarSPX = named(new QToolBar(QStringLiteral("Editor Toolbar"), EditorsAndWBPanel), "EditorToolbarSPX");
    EditorToolbarSPX->setAllowedAreas(Qt::TopToolBarArea);
    EditorsAndWBPanel->addToolBar(Qt::TopToolBarArea, EditorToolbarSPX);

    MainPageControl = named(new QTabWidget(EditorsAndWBPanel), "MainPageControl");
    MainPageControl->setDocumentMode(true);
    LMDEditorsSheet = page(MainPageControl, "LMDEditorsSheet", QStringLiteral("Editor"));
    PreviewSheet = page(MainPageControl, "PreviewSheet", QStringLiteral("Preview"));
    BrowserSheet = page(MainPageControl, "BrowserSheet", QStringLiteral("Browser"));
    VertPreviewSheet = page(MainPageControl, "VertPreviewSheet", QStringLiteral("Vertical Split"));
    HorzPreviewSheet = page(MainPageControl, "HorzPreviewSheet", QStringLiteral("Horizontal Split"));
    // Left without a layout on purpose of use: WBDockInto adds one when the browser's content
    // first moves in. Its pointer is also how WBInTabDock recognises that the content is here.
    PreviewDock = named(new QWidget(PreviewSheet), "PreviewDock");
    PreviewSheet->layout()->addWidget(PreviewDock);
    BrowserDock = named(new QWidget(BrowserSheet), "BrowserDock");
    BrowserSheet->layout()->addWidget(BrowserDock);
    // Index 0 is the editors' page, so of the five pages 1 to 4 start with their tabs hidden.
    // Adding a page before the editors' would hide the wrong one.
    for (int i = 1; i < MainPageControl->count(); ++i)
        MainPageControl->setTabVisible(i, false);
    EditorsAndWBPanel->setCentralWidget(MainPageControl);

    LMDEditsSplitter = named(new QSplitter(Qt::Horizontal, LMDEditorsSheet), "LMDEditsSplitter");
    LMDEditsSplitter->setChildrenCollapsible(false);
    LMDEditorsSheet->layout()->addWidget(LMDEditsSplitter);
    // Builds one editor half, a tab strip over an edit view, and stores the three widgets through
    // the references. The number goes into the object names: 2 gives TabControl2Panel,
    // LMDTabControl2 and LMDEdit2.
    auto half = [this](QWidget *&panelOut, QTabBar *&tabsOut, KyEditView *&viewOut, int n) {
        panelOut = new QWidget(LMDEditsSplitter);
        panelOut->setObjectName(QStringLiteral("TabControl%1Panel").arg(n));
        auto *layout = new QVBoxLayout(panelOut);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *tabs = new KyDocumentTabBar(panelOut);
        tabs->setObjectName(QStringLiteral("LMDTabControl%1").arg(n));
        tabsOut = tabs;
        viewOut = new KyEditView(panelOut);
        viewOut->setObjectName(QStringLiteral("LMDEdit%1").arg(n));
        layout->addWidget(tabs);
        layout->addWidget(viewOut, 1);
        LMDEditsSplitter->addWidget(panelOut);
        // Both strips get the same handler, so it has to tell from its arguments or the window
        // which half was pressed.
        attachHandler(tabs, u"RzTabControl1MouseDown");
    };
    half(TabControl1Panel, LMDTabControl1, LMDEdit1, 1);
    half(TabControl2Panel, LMDTabControl2, LMDEdit2, 2);
    // With the second half hidden the splitter gives the whole width to the first.
    TabControl2Panel->hide();
    connect(LMDEditsSplitter, &QSplitter::splitterMoved, this, [this] { LMDEditsSplitterChange(); });
}

void TQVLMWForm::buildResultsPanel()
{
    ResultsPanel = named(new QMainWindow(EditorAndResultsPanel), "ResultsPanel");
    // As with EditorsAndWBPanel, this turns the nested main window into an embedded child.
    ResultsPanel->setWindowFlags(Qt::Widget);
    ResultWindowLeftDock = named(new QObject(ResultsPanel), "ResultWindowLeftDock");
    ResultWindowRightDock = named(new QObject(ResultsPanel), "ResultWindowRightDock");
    ResultsPageControl = named(new QTabWidget(ResultsPanel), "ResultsPageControl");
    ResultsPageControl->setDocumentMode(true);
    // All pages stay in sight: a scrolled strip kept its offset when pages
    // were shown or hidden, leaving blank space at its left and the pages
    // after Main out of sight.  A narrow window shortens the captions instead.
    ResultsPageControl->setUsesScrollButtons(false);
    ResultsPageControl->setElideMode(Qt::ElideRight);
    ResultsPanel->setCentralWidget(ResultsPageControl);

    MessagesSheet = page(ResultsPageControl, "MessagesSheet", QStringLiteral("Main"));
    ResultsListView = listIn(MessagesSheet, "ResultsListView");
    auto *prompt = named(new QLabel(QStringLiteral("You must first validate the document (F6 or click here) to see "
                                                   "the messages."),
                                    MessagesSheet),
                         "MessagesPanel");
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setWordWrap(true);
    MessagesPanel = prompt;
    MessagesSheet->layout()->addWidget(MessagesPanel);
    ErrorsSheet = page(ResultsPageControl, "ErrorsSheet", QStringLiteral("Errors"));
    ResultsErrorsListView = listIn(ErrorsSheet, "ResultsErrorsListView");
    WarningsSheet = page(ResultsPageControl, "WarningsSheet", QStringLiteral("Warnings"));
    ResultsWarningsListView = listIn(WarningsSheet, "ResultsWarningsListView");
    LineSheet = page(ResultsPageControl, "LineSheet", QStringLiteral("Line"));
    ResultsLineListView = listIn(LineSheet, "ResultsLineListView");
    GroupedSheet = page(ResultsPageControl, "GroupedSheet", QStringLiteral("Grouped"));
    ResultsTreeViewNew = listIn(GroupedSheet, "ResultsTreeViewNew");
    AccessibilitySheet = page(ResultsPageControl, "AccessibilitySheet", QStringLiteral("Access"));
    AccessibilityTreeView = listIn(AccessibilitySheet, "AccessibilityTreeView");
    StylesSheet = page(ResultsPageControl, "StylesSheet", QStringLiteral("CSS"));
    StyleMessagesTreeView = listIn(StylesSheet, "StyleMessagesTreeView");
    // listIn turns the expand marks off for flat lists; these three are shown as trees and get
    // them back.
    for (QTreeView *tree : {ResultsTreeViewNew, AccessibilityTreeView, StyleMessagesTreeView})
        tree->setRootIsDecorated(true);

    LinksSheet = page(ResultsPageControl, "LinksSheet", QStringLiteral("Links"));
    // The page's layout is vertical and filled in call order: toolbar, list, then LinksPanel at
    // the bottom.
    ResultsLinksToolbar = named(new QToolBar(LinksSheet), "ResultsLinksToolbar");
    LinksSheet->layout()->addWidget(ResultsLinksToolbar);
    LinksListView = listIn(LinksSheet, "LinksListView");
    // The columns exist before the results models do.
    auto *columns = new QStandardItemModel(0, int(std::size(kLinkColumns)), LinksListView);
    // The model has no rows and one column for each caption, eight in all, numbered 0 for Order to
    // 7 for Comment.
    for (int c = 0; c < int(std::size(kLinkColumns)); ++c)
        columns->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(kLinkColumns[c]));
    // A view does not take ownership of its model. This one has the view as its parent, so it is
    // freed with the view even if another model is set later.
    LinksListView->setModel(columns);
    LinksListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LinksListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    LinksPanel = named(new QWidget(LinksSheet), "LinksPanel");
    LinksSheet->layout()->addWidget(LinksPanel);

    StructureSheet = page(ResultsPageControl, "StructureSheet", QStringLiteral("Structure"));
    StructureSplitter = named(new QSplitter(Qt::Horizontal, StructureSheet), "StructureSplitter");
    StructureSheet->layout()->addWidget(StructureSplitter);
    // Made directly and not through listIn, which needs a layout on the parent. A splitter takes
    // in a child as it is constructed, so the order of creation puts the tag counts left of the
    // structure view.
    TagCountListView = named(new QTreeView(StructureSplitter), "TagCountListView");
    TagCountListView->setRootIsDecorated(false);
    LMDStructureEdit = named(new KyEditView(StructureSplitter), "LMDStructureEdit");

    ScratchSheet = page(ResultsPageControl, "ScratchSheet", QStringLiteral("Scratch"));
    ScratchSplitter = named(new QSplitter(Qt::Horizontal, ScratchSheet), "ScratchSplitter");
    ScratchSheet->layout()->addWidget(ScratchSplitter);
    LMDScratchPad1Edit = named(new KyEditView(ScratchSplitter), "LMDScratchPad1Edit");
    LMDScratchPad2Edit = named(new KyEditView(ScratchSplitter), "LMDScratchPad2Edit");
    // The second pad can be narrowed, never dragged out of sight.
    LMDScratchPad2Edit->setMinimumWidth(scaled(50));
    // Index 1 is the second pad. The first keeps the splitter's default and can still be dragged
    // shut.
    ScratchSplitter->setCollapsible(1, false);

    ResponseSheet = page(ResultsPageControl, "ResponseSheet", QStringLiteral("Response"));
    ResultsProgressEdit = named(new KyEditView(ResponseSheet), "ResultsProgressEdit");
    ResponseSheet->layout()->addWidget(ResultsProgressEdit);
    // The page stays in the control with its index and its edit view; only the tab is out of sight
    // until it is made visible.
    ResultsPageControl->setTabVisible(ResultsPageControl->indexOf(ResponseSheet), false);

    MessagePanelSPX = panel(ResultsPanel, "MessagePanelSPX", QStringLiteral("Message Window"));
    // Left and right only, the two areas that the results dock markers stand for.
    MessagePanelSPX->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    ResultsMessageEdit = named(new KyMemo(MessagePanelSPX), "ResultsMessageEdit");
    MessagePanelSPX->setWidget(ResultsMessageEdit);
    ResultsPanel->addDockWidget(Qt::RightDockWidgetArea, MessagePanelSPX);
    // Hidden after it is docked, so it already has its place at the right when it is first shown.
    MessagePanelSPX->hide();
}

void TQVLMWForm::buildDockablePanels()
{
    // Shared by the two shell panels; the other panels made here keep the default and may dock at
    // any side.
    const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;
    Shell1DockablePanelSPX = panel(EditorsAndWBPanel, "Shell1DockablePanelSPX", QStringLiteral("Shell 1"));
    Shell1Splitter = named(new QSplitter(Qt::Vertical, Shell1DockablePanelSPX), "Shell1Splitter");
    Shell1DockablePanelSPX->setWidget(Shell1Splitter);
    Shell2DockablePanelSPX = panel(EditorsAndWBPanel, "Shell2DockablePanelSPX", QStringLiteral("Shell 2"));
    Shell2Splitter = named(new QSplitter(Qt::Vertical, Shell2DockablePanelSPX), "Shell2Splitter");
    Shell2DockablePanelSPX->setWidget(Shell2Splitter);
    // The shell windows never take the top or bottom editor dock.
    Shell1DockablePanelSPX->setAllowedAreas(sides);
    Shell2DockablePanelSPX->setAllowedAreas(sides);

    OpenDockablePanelSPX = panel(EditorsAndWBPanel, "OpenDockablePanelSPX", QStringLiteral("Open Documents"));
    OpenedListView = named(new QTreeView(OpenDockablePanelSPX), "OpenedListView");
    OpenedListView->setRootIsDecorated(false);
    OpenDockablePanelSPX->setWidget(OpenedListView);
    StructureDockablePanelSPX = panel(EditorsAndWBPanel, "StructureDockablePanelSPX",
                                      QStringLiteral("Document Structure"));
    LMDStructureEdit2 = named(new KyEditView(StructureDockablePanelSPX), "LMDStructureEdit2");
    StructureDockablePanelSPX->setWidget(LMDStructureEdit2);

    WebBrowserPanelSPX = panel(EditorsAndWBPanel, "WebBrowserPanelSPX", QStringLiteral("Web Browser Window"));
    // This widget is what WBContent returns, found as the toolbar's parent, and what WBDockInto
    // moves. The toolbar must therefore stay its direct child: with a container in between, only
    // that container would move and the view's area would be left behind.
    auto *wb = new QWidget(WebBrowserPanelSPX);
    auto *wbLayout = new QVBoxLayout(wb);
    wbLayout->setContentsMargins(0, 0, 0, 0);
    WBToolbar = named(new QToolBar(wb), "WBToolbar");
    WBBackBtn = named(WBToolbar->addAction(QStringLiteral("Back")), "WBBackBtn");
    WBForwardBtn = named(WBToolbar->addAction(QStringLiteral("Forward")), "WBForwardBtn");
    // There is no page yet to go back or forward to.
    WBBackBtn->setEnabled(false);
    WBForwardBtn->setEnabled(false);
    WBOpenCombo = named(new QComboBox(wb), "WBOpenCombo");
    WBOpenCombo->setEditable(true);
    WBOpenCombo->setCompleter(nullptr); // no auto-complete
    WBToolbar->addWidget(WBOpenCombo);
    WBMainPanel = named(new QWidget(wb), "WBMainPanel");
    WBStatusBar = named(new QStatusBar(wb), "WBStatusBar");
    wbLayout->addWidget(WBToolbar);
    // The stretch gives the main panel all spare height, while the toolbar and status bar keep
    // their own.
    wbLayout->addWidget(WBMainPanel, 1);
    wbLayout->addWidget(WBStatusBar);
    WebBrowserPanelSPX->setWidget(wb);

    // These are the starting sides. The shells' must be within the areas allowed above, and the
    // browser's is the bottom, which is also the fallback in WBDockInto.
    EditorsAndWBPanel->addDockWidget(Qt::LeftDockWidgetArea, Shell1DockablePanelSPX);
    EditorsAndWBPanel->addDockWidget(Qt::LeftDockWidgetArea, Shell2DockablePanelSPX);
    EditorsAndWBPanel->addDockWidget(Qt::RightDockWidgetArea, OpenDockablePanelSPX);
    EditorsAndWBPanel->addDockWidget(Qt::RightDockWidgetArea, StructureDockablePanelSPX);
    EditorsAndWBPanel->addDockWidget(Qt::BottomDockWidgetArea, WebBrowserPanelSPX);
    for (QDockWidget *d : {Shell1DockablePanelSPX, Shell2DockablePanelSPX, OpenDockablePanelSPX,
                           StructureDockablePanelSPX, WebBrowserPanelSPX}) {
        // Hiding comes after docking, so each panel keeps its place in the layout and opens there
        // when shown.
        d->hide();
        KyInitializeDockablePanel(d);
    }
    // Already docked and hidden by buildResultsPanel, so only this step remains for it.
    KyInitializeDockablePanel(MessagePanelSPX);
}

void TQVLMWForm::buildStatusBar()
{
    HTMLStatusBar = named(new QStatusBar(this), "HTMLStatusBar");
    HTMLStatusBar->setSizeGripEnabled(true);
    setStatusBar(HTMLStatusBar);
    struct Panel {
        QLabel **label;
        const char *name;
        int width;
        const char *text;
    };
    // Each row holds the address of a member label, so the table is filled anew for each window
    // and cannot be static. Widths are unscaled; scaled is applied where they are used.
    const Panel panels[] = {{&StatusBar_Location, "StatusBar_Location", 70, "1: 1"},
                            {&StatusBar_INS, "StatusBar_INS", 40, "INS"},
                            {&StatusBar_CHANGED, "StatusBar_CHANGED", 90, "CHANGED"},
                            {&StatusBar_MainText, "StatusBar_MainText", 50, "Quorvale"}};
    for (const Panel &p : panels) {
        auto *label = named(new QLabel(QString::fromLatin1(p.text), HTMLStatusBar), p.name);
        label->setMinimumWidth(scaled(p.width));
        *p.label = label;
        // Works because the member was assigned just above; tested before that, the main text
        // label would not be recognised and would get a fixed width.
        if (label == StatusBar_MainText) {
            label->setTextFormat(Qt::RichText);
            label->setTextInteractionFlags(Qt::NoTextInteraction);
            HTMLStatusBar->addWidget(label, 1);
        } else {
            label->setAlignment(Qt::AlignCenter);
            // Plain text keeps characters such as < from being read as markup, which only the main
            // text panel allows.
            label->setTextFormat(Qt::PlainText);
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
            // Sets minimum and maximum together, so a longer or shorter text does not shift the
            // panels beside it.
            label->setFixedWidth(scaled(p.width));
            HTMLStatusBar->addWidget(label);
        }
        // The window's filter sees every event of the program already: a filter
        // of the panel's own would take each click twice.
    }
    HTMLStatusBar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the status bar's own coordinates, while popup wants screen ones.
    // StatusBarPopupMenu is made later in buildControls, which is fine because the lambda reads
    // the member only when the menu is asked for.
    connect(HTMLStatusBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { StatusBarPopupMenu->popup(HTMLStatusBar->mapToGlobal(at)); });
}
