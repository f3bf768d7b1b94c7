// The main window as a whole: construction and destruction in their order,
// the engine load, the window events (placement after a move or resize, the
// mouse side buttons, hints, dropped files, the close query) and the idle
// pass that drains the command queue.
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/KyWindowControllers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include "app/commands/CommandArgumentStuff.h"
#include "app/controls/KyControlSetup.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "app/schemes/KySchemeTable.h"
#include "app/settings/KyFormPlacement.h"
#include "app/tips/KyTips.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/settings/KyRegistryExW.h"
#include "base/strings/KyException.h"
#include "documents/KyDocuments.h"

TQVLMWForm *QVLMWForm = nullptr;
bool TQVLMWForm::displayshiftencodingtip = true;

namespace {

// A move or resize has ended when no other came for this long.
constexpr int kPlacementSettleMs = 400;
// Minimum sizes at 96 pixels per inch.
constexpr int kResultsMinHeight = 150;
constexpr int kSideMinWidth = 50;
constexpr int kResultsColumn1MinWidth = 42;
// Share of the screen's free area a window with no stored placement takes.
constexpr double kFirstWindowShare = 0.8;

// A first start: a good share of the screen, centred.
void placeFirstWindow(QWidget *form)
{
    const QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size(int(area.width() * kFirstWindowShare), int(area.height() * kFirstWindowShare));
    form->resize(size.expandedTo(form->minimumSizeHint()).boundedTo(area.size()));
    form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
}

} // namespace

AddNewFileTabArgsClass::~AddNewFileTabArgsClass()
{
    delete initialText;
    delete baseHref;
    delete tempFile;
    delete fileName;
}

void AddNewFileTabArgsClass::set_filename(const StrStore &name)
{
    if (!fileName) fileName = new StrStore();
    *fileName = name;
}

TQVLMWForm::TQVLMWForm(QWidget *owner) : QMainWindow(owner), m_controllers(std::make_unique<KyWindowControllers>(*this))
{
    // The construction reads hundreds of settings: one read transaction
    // instead of one each (a write in between ends it and runs on its own).
    KyRegistryExW::ReadBatch settingsBatch;
    KyDocuments::install(); // the document record's own code, before any record is made
    // The window is the program's one main form from here on.
    QVLMWForm = this;
    gMainForm = this;
    gExitServices = this;
    setObjectName(QStringLiteral("QVLMWForm"));
    setWindowTitle(QString::fromUtf16(KyStatusController::kProductCaption));
    // The splash tells the construction's stages in the order they run.
    setSplashStatus(u"Entering main form constructor...");
    // The form's font, given before the controls exist: they take it as they
    // are made, where a font set afterwards reaches every one of them again.
    if (prg) prg->KyInitializeForm(this);
    buildControls();
    buildMenus();
    initRecentFiles();
    controllers().templates().initTemplates();
    initOpenDocuments();
    initBrowserPanel();
    buildInserterToolbars();
    // The saved placement, without centring.
    if (prg && prg->iface && !KyStuff::loadFormStuff(prg->iface->MainFormPosition, this, 0)) placeFirstWindow(this);
    // Views stay still until the construction ends.
    if (prg) prg->vol.flags |= volatileclass::FLAG_MAIN_FORM_BUILDING;
    // Splitter percentages.
    if (prg && prg->iface) {
        const int p = std::clamp(prg->iface->EditorSplitPositionV16, 1, 99);
        LMDEditsSplitter->setSizes({p * 10, (100 - p) * 10});
        const int s = std::clamp(prg->iface->StructureSplitPositionV16, 1, 99);
        StructureSplitter->setSizes({s * 10, (100 - s) * 10});
        const int sp = std::clamp(prg->iface->ScratchPadSplitPositionV16, 1, 99);
        ScratchSplitter->setSizes({sp * 10, (100 - sp) * 10});
    }
    connectSplitterSettings();
    // Editors, lists, tab records.
    setSplashStatus(u"Initializing editors and other controls...");
    for (QTreeView *list : {ResultsListView, ResultsLineListView, LinksListView, TagCountListView, OpenedListView})
        KyInitializeListView(list);
    KyInitializeEdit(LMDEdit1, 0);
    KyInitializeEdit(LMDEdit2, 0);
    KyInitializeEdit(LMDStructureEdit, EDIT_ROLE_STRUCTURE);
    KyInitializeEdit(LMDStructureEdit2, EDIT_ROLE_STRUCTURE);
    KyInitializeEdit(ResultsMessageEdit, EDIT_ROLE_READ_ONLY_TEXT);
    m_activeEditView = LMDEdit1;
    KyInitializePageControl(ResultsPageControl, PAGES_RESULTS);
    KyInitializePageControl(MainPageControl, PAGES_MAIN);
    qApp->installEventFilter(this); // side buttons reach the window from any child
    int n = 0;
    for (auto [tabs, panelWidget, view] : {std::tuple{LMDTabControl1, TabControl1Panel, LMDEdit1},
                                           std::tuple{LMDTabControl2, TabControl2Panel, LMDEdit2}}) {
        ++n;
        connectEditView(view);
        attachHandler(tabs, u"TabControlChange");
        view->setProperty("Tag", QVariant::fromValue<QObject *>(tabs));
        if (!prg) continue;
        auto *rec = new tabinfoclass(tabs, panelWidget);
        rec->editView = view;
        rec->documents = &prg->vol.openDocuments;
        prg->vol.tabInfos.add(rec);
    }
    initResultsWindow();
    initVisibilityWriteBack();
    initDockShares();
    setUpLinksPage();
    initValidateCommands();
    controllers().spell().init();
    initToolsOptionsHelpMenus();
    // The scheme table and its scheme files; views take their
    // documents' schemes as they show them.
    setSplashStatus(u"Initializing syntax parsers...");
    if (prg) KySchemes::loadAll();
    // Toolbar positions.
    setSplashStatus(u"Initializing other properties...");
    KyInitializeToolbar(FileToolbarSPX, 0x4);
    KyInitializeToolbar(MainToolbarSPX, 0x8);
    KyInitializeToolbar(EditorToolbarSPX, 0x10);
    loadToolbarPositions(0);
    // The recent lists and their menus.
    setSplashStatus(u"Updating menus...");
    controllers().documents().readRecentLists();
    // Sizes.
    applyStartSizes();
    // A window left maximised comes back maximised.
    if (prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::MAIN_FORM_MAXIMIZED))
        KyWindowState(this, Qt::WindowMaximized);
    setAcceptDrops(true);
    m_placementTimer = new QTimer(this);
    m_placementTimer->setSingleShot(true);
    m_placementTimer->setInterval(kPlacementSettleMs);
    connect(m_placementTimer, &QTimer::timeout, this, &TQVLMWForm::updateTRect);
    // The view follows the settings from here on.
    viewsEnabled = true;
    updateView(UV_NO_PLACEMENT | UV_ALSO_VIEW2);
    // A start in full screen gets its tip once the window is up.
    if (prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::FULL_SCREEN))
        prg->vol.addCommand(u"-IFACETIPFLAGFULLSCREEN", volatileclass::COMMAND_REPLACE_EQUAL);
    // The construction is over: views may refresh.
    if (prg) prg->vol.flags &= ~volatileclass::FLAG_MAIN_FORM_BUILDING;
    gCommandHooks.fileExit = [this] { FileExitClick(); };
    gCommandHooks.addNewFileTab = [this](const StrStore &path) {
        AddNewFileTabArgsClass args;
        args.set_filename(path);
        args.flags = AddNewFileTabArgsClass::FLAG_FROM_COMMAND;
        addNewFileTab(args);
    };
    gCommandHooks.showStartupTips = [] { ShowStartupTips(0); };
    // The one-time tips the program queues as commands (bits of TipFlags).
    gCommandHooks.showTip = [](const char16_t *text, unsigned bit) {
        if (prg && prg->iface) ::showTip(text, &prg->iface->TipFlags, bit, 0);
    };
    gCommandHooks.updateCheck = [this](unsigned flags) { controllers().help().updateCheck(nullptr, flags); };
    initEditorCommands();
    initPopups();
    controllers().options().initEditorOptions();
    gCommandHooks.checkForFileTimeChange = [this] {
        checkForFileTimeChange(KyDocumentsController::kActivationCheck, nullptr);
    };
    // The engine binding last, once every control it reports to exists.
    // Without it the window cannot be built: what the construction hooked
    // into the program is taken back before the failure goes up to the start.
    try {
        loadDLL();
    } catch (...) {
        tearDown();
        throw;
    }
    // A tab bar is never empty while the program runs.
    updateTabControls();
}

TQVLMWForm::~TQVLMWForm() { tearDown(); }

void TQVLMWForm::tearDown()
{
    // A validation still running ends unseen: its result goes nowhere.
    KyBackgroundValidation::finishNow();
    qApp->removeEventFilter(this);
    // QWidget's destructor hides the children after this class is gone, and their
    // signals would reach handlers of a half-destroyed window.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    m_activeEditView = nullptr;
    if (prg) {
        constexpr unsigned kCloseNow = 11;
        closeALLFiles(kCloseNow);
        prg->vol.shutdown = true;
        // Nothing of ours may remain in the run-time state's lists.
        for (KyEditView *v : {LMDEdit1, LMDEdit2})
            v->setEditDocument(MasterEditDocument);
        prg->vol.openDocuments.clear();
        prg->vol.tabInfos.clear();
        prg->beforeDeleteMainForm();
    }
    tearDownLinksPage();
    gCommandHooks.fileExit = nullptr;
    gCommandHooks.addNewFileTab = nullptr;
    gCommandHooks.showStartupTips = nullptr;
    gCommandHooks.showTip = nullptr;
    gCommandHooks.updateCheck = nullptr;
    doneEditorCommands();
    controllers().options().doneEditorOptions();
    gCommandHooks.checkForFileTimeChange = nullptr;
    if (gExitServices == this) gExitServices = nullptr;
    deleteRetiredEditDocuments(true);
    if (gMainForm == this) gMainForm = nullptr;
    if (QVLMWForm == this) QVLMWForm = nullptr;
}

int TQVLMWForm::scaled(int pixels) const
{
    const int ppi = logicalDpiX();
    return ppi == 96 ? pixels : int(double(pixels) * ppi / 96.0);
}

int TQVLMWForm::unscaled(int pixels) const
{
    const int ppi = logicalDpiX();
    return ppi == 96 ? pixels : int(double(pixels) * 96.0 / ppi);
}

void TQVLMWForm::applyStartSizes()
{
    ResultsPanel->setMinimumHeight(scaled(kResultsMinHeight));
    if (prg && prg->iface) {
        const int h = scaled(std::max(prg->iface->HorzSplit1Position, kResultsMinHeight));
        const int total = std::max(EditorAndResultsPanel->height(), h * 3);
        EditorAndResultsPanel->setSizes({total - h, h});
    }
    TagCountListView->setMinimumWidth(scaled(kSideMinWidth));
    LMDScratchPad1Edit->setMinimumWidth(scaled(kSideMinWidth));
    LinksListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (QTreeView *list : {ResultsListView, ResultsLineListView}) {
        if (list->header()->count() > 1 && list->columnWidth(1) < scaled(kResultsColumn1MinWidth))
            list->setColumnWidth(1, scaled(kResultsColumn1MinWidth));
    }
}

void TQVLMWForm::connectEditView(KyEditView *view)
{
    setupEditorKeys(view);
    view->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    attachHandler(view, u"LMDDocChanged");
}

void TQVLMWForm::loadDLL()
{
    if (!prg) return;
    // A failure was shown by the loader, which also set the exit status.
    if (!prg->vol.engineModule) prg->vol.loadDLL(this, 0);
    if (!prg->vol.engineModule) throw Exception(kCannotLoadEngine);
    // The engine keeps the window as an opaque value to hand back.
    KyEngine::PMQSetInteger3(QVE_ENGINE_APP_WINDOW, int64_t(reinterpret_cast<intptr_t>(this)));
}

bool TQVLMWForm::isShuttingDown() const { return !prg || prg->vol.shutdown.load() || QCoreApplication::closingDown(); }

// ---------------------------------------------------------------------------
// services

void *TQVLMWForm::shownDocument(QWidget *editView) const
{
    auto *view = qobject_cast<KyEditView *>(editView);
    return view ? view->editDocument() : nullptr;
}

QObject *TQVLMWForm::formComponent(const char16_t *name) const
{
    const QString n = QString::fromUtf16(name ? name : u"");
    if (n.isEmpty()) return nullptr;
    if (objectName() == n) return const_cast<TQVLMWForm *>(this);
    return findChild<QObject *>(n);
}

void TQVLMWForm::updateDocumentTabs(fileinfoclass *, unsigned)
{
    LMDTabControl1->update();
    LMDTabControl2->update();
}

void TQVLMWForm::FileExitClick()
{
    // A window that was never shown has no platform window, and close() would
    // end without asking it: it gets its close event (the exit sequence) directly.
    if (prg && prg->vol.windowsUnseen) {
        QCloseEvent e;
        QCoreApplication::sendEvent(this, &e);
        return;
    }
    close();
}

// ---------------------------------------------------------------------------
// events

void TQVLMWForm::closeEvent(QCloseEvent *event)
{
    const bool wasShuttingDown = prg && prg->vol.shutdown.load();
    // The layout is taken while the window still shows it.
    if (!wasShuttingDown && prg && prg->iface && ResultsPanel->isVisible())
        prg->iface->HorzSplit1Position = unscaled(ResultsPanel->height());
    const bool canClose = ShutdownFunction();
    event->setAccepted(canClose);
    if (!canClose) return;
    if (!wasShuttingDown) saveToolbarPositions(0);
    QCoreApplication::quit();
}

void TQVLMWForm::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_placementTimer) m_placementTimer->start();
}

void TQVLMWForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_placementTimer) m_placementTimer->start();
    // The results keep their height: the editors take what the window gains or loses.
    if (viewsEnabled && prg && prg->vol.firstIdle.load()) updateResultsView(-1, RESULTS_VIEW_FORCE);
    // A docked Message Window takes at most 90 % of its window.
    if (MessagePanelSPX && MessagePanelSPX->isVisible() && !MessagePanelSPX->isFloating()) {
        const int w = ResultsPanel->width();
        if (MessagePanelSPX->width() > w * 9 / 10)
            ResultsPanel->resizeDocks({MessagePanelSPX}, {w * 3 / 4}, Qt::Horizontal);
    }
}

void TQVLMWForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (isShuttingDown()) return;
    if (!m_shownOnce && prg && prg->iface) {
        m_shownOnce = true;
        for (unsigned which : {1u, 2u})
            controllers().shell().placeSplitter(which);
    }
    // A window restored from the task bar is shown again by the window
    // manager: its pages and results stay as the user left them.
    if (event->spontaneous()) return;
    // Shown by the program: maximised when the settings say so.
    if (prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::MAIN_FORM_MAXIMIZED) &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        setWindowState(windowState() | Qt::WindowMaximized);
    ResultsPageControl->setCurrentWidget(MessagesSheet);
    // Until a validation fills it, the messages page shows its prompt.
    ResultsListView->hide();
    MessagesPanel->show();
}

bool TQVLMWForm::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip && !isShuttingDown()) {
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        const std::u16string text = tip.toStdU16String();
        controllers().status().setHintText(text.c_str());
        if (WBStatusBar && WBStatusBar->isVisible()) WBStatusBar->showMessage(tip);
        setStatusBarText(text.c_str(), 0);
        return true;
    }
    if (e->type() == QEvent::WindowActivate && !isShuttingDown() && prg) {
        prg->vol.addCommand(u"-CheckForFileTimeChange", volatileclass::COMMAND_REPLACE_EQUAL);
        updateInserters(0);
    }
    return QMainWindow::event(e);
}

namespace {

QStringList localFiles(const QMimeData *data)
{
    QStringList out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl &u : data->urls()) {
        if (u.isLocalFile()) out << u.toLocalFile();
    }
    return out;
}

} // namespace

void TQVLMWForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TQVLMWForm::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    OnDragDrop(files);
}

bool TQVLMWForm::handleXButton(QMouseEvent *me)
{
    const bool first = me->button() == Qt::BackButton;
    const bool ctrl = me->modifiers() & Qt::ControlModifier;
    const bool ready = prg && prg->vol.firstIdle.load();
    QWidget *focus = QApplication::focusWidget();
    const bool inEditorsOrResults = focus &&
                                    (LMDEditorsSheet->isAncestorOf(focus) || ResultsPageControl->isAncestorOf(focus) ||
                                     focus == LMDEditorsSheet || focus == ResultsPageControl);
    if (inEditorsOrResults) {
        if (ctrl && ready) {
            QTabBar *tabs = getCurrentTabControl();
            if (!tabs) return true;
            const int n = tabs->count();
            int i = tabs->currentIndex();
            if (first) {
                if (i <= 0) i = n;
                i -= 1;
            } else {
                i += 1;
                if (i >= n) i = 0;
            }
            selectTabWithIndexEx(tabs, i, SEL_IF_SELECTED_RETURN, nullptr);
        } else if (!ctrl && ready)
            first ? controllers().results().ViewNextMessageClick() : controllers().results().ViewPreviousMessageClick();
        return true;
    }
    // In a Shell window the first button goes up a folder.
    if (first)
        for (unsigned which : {1u, 2u}) {
            const QDockWidget *panel = which == 2 ? Shell2DockablePanelSPX : Shell1DockablePanelSPX;
            if (focus && panel->isAncestorOf(focus) && controllers().shell().goUpOneFolder(which)) return true;
        }
    // With the browser on, the buttons step back and forth through it.
    if (webBrowser && prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::WEB_BROWSER)) {
        first ? controllers().preview().WBBackBtnClick() : controllers().preview().WBForwardBtnClick();
        return true;
    }
    return false;
}

bool TQVLMWForm::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        if ((me->button() == Qt::BackButton || me->button() == Qt::ForwardButton) && !isShuttingDown() &&
            watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this)
            return handleXButton(me);
        // A right-click in the Message Window puts its caret there first, so
        // Copy Link and Open Link act on the link clicked; a click inside the
        // selection keeps it for Copy.
        if (me->button() == Qt::RightButton && ResultsMessageEdit && watched == ResultsMessageEdit->viewport()) {
            QTextCursor at = ResultsMessageEdit->cursorForPosition(me->position().toPoint());
            const QTextCursor now = ResultsMessageEdit->textCursor();
            if (!now.hasSelection() || at.position() < now.selectionStart() || at.position() >= now.selectionEnd())
                ResultsMessageEdit->setTextCursor(at);
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() == Qt::LeftButton && !isShuttingDown()) {
            if (watched == StatusBar_Location) controllers().status().HTMLStatusBarClicked(0);
            if (watched == StatusBar_INS) controllers().status().HTMLStatusBarClicked(1);
        }
        break;
    }
    case QEvent::ShortcutOverride:
        // The editor claims keys such as Ctrl+Tab for itself: the program's
        // shortcuts win.
        if (watched == LMDEdit1 || watched == LMDEdit2) {
            auto *ke = static_cast<QKeyEvent *>(e);
            const QKeySequence pressed(ke->keyCombination());
            for (const QAction *a : actions()) {
                if (a->isEnabled() && a->shortcut() == pressed) {
                    ke->ignore();
                    return true;
                }
            }
        }
        break;
    case QEvent::FocusIn: {
        // The focus coming back to the same view with the window, or from a
        // popup, is no entry.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        const bool back = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        if ((watched == LMDEdit1 || watched == LMDEdit2) && !(back && watched == m_activeEditView))
            EditEnter(static_cast<KyEditView *>(watched));
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Files dropped on an editor open; their paths are never typed in.
        if ((watched == LMDEdit1->viewport() || watched == LMDEdit2->viewport()) &&
            !localFiles(static_cast<QDropEvent *>(e)->mimeData()).isEmpty()) {
            static_cast<QDropEvent *>(e)->acceptProposedAction();
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == LMDEdit1->viewport() || watched == LMDEdit2->viewport()) {
            auto *de = static_cast<QDropEvent *>(e);
            const QStringList files = localFiles(de->mimeData());
            if (!files.isEmpty()) {
                de->acceptProposedAction();
                OnDragDrop(files);
                return true;
            }
        }
        break;
    default: break;
    }
    return QMainWindow::eventFilter(watched, e);
}
