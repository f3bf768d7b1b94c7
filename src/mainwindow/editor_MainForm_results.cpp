// The Results window in the main window: the results logic attached to the
// controls the form built, its popup, the services the document records call
// (refresh, marks, line colours, a record's views emptied before its results
// go), the tab colour, and the host of the window's commands
// (mainwindow/controllers/KyResultsController).
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "app/commands/KySmallCommands.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "documents/KyDocuments.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"
#include "results/KyResultsPopup.h"
#include "results/KyResultsSmallModels.h"
#include "results/KyResultsWindow.h"

namespace {

// updateResults: the flags a command may pass on to the page fillers.
constexpr unsigned UPDATE_COMMAND_MASK = 0x27;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

bool ready() { return prg && prg->vol.firstIdle.load(); }

// A left-button release in a structure view, once the click has moved its caret.
class StructureClickFilter : public QObject {
public:
    StructureClickFilter(TQVLMWForm *form, KyEditView *view) : QObject(view), m_form(form), m_view(view) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const Qt::KeyboardModifiers modifiers = static_cast<QMouseEvent *>(event)->modifiers();
            QMetaObject::invokeMethod(
                m_form,
                [form = m_form, view = m_view, modifiers] {
                    form->controllers().results().StructureEdit2MouseUp(view, modifiers);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    TQVLMWForm *m_form;
    KyEditView *m_view;
};

// The caret line gives way on a styled line (KyEditView); the option decides
// whether there is one.
void shadeCaretLine(KyEditView *view)
{
    if (!view || !prg || !prg->iface) return;
    view->setCaretLineWanted(prg->iface->Flags4 & interfaceclass::Flags4Bits::HIGHLIGHT_CARET_LINE);
}

} // namespace

void TQVLMWForm::initResultsWindow()
{
    KyResultsWindow::Hooks hooks;
    hooks.currentDocument = [this] { return getActiveFileInfoClassPtr(); };
    hooks.currentEditView = [this] { return m_activeEditView; };
    hooks.validate = [this](unsigned flags) {
        if (ready()) controllers().validation().ValidateIt(nullptr, nullptr, -1, flags);
    };
    hooks.hideResultsWindow = [this] {
        // The page control's close button hides the whole window.
        interfaceclass *i = ifc();
        if (!i || !(i->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW)) return;
        i->Flags40 &= ~interfaceclass::Flags40Bits::RESULTS_WINDOW;
        updateView(0);
        updateResults(nullptr, 0, 0);
    };
    hooks.invalidateEditors = [this](fileinfoclass *doc) {
        for (KyEditView *v : {LMDEdit1, LMDEdit2})
            if (doc && v->editDocument() == doc->editDocument) v->viewport()->update();
    };
    hooks.tick = [this] { return uint64_t(now()); };
    // The Links page fills itself from the document's link records.
    hooks.updateLinks = [](fileinfoclass *doc, unsigned flags) {
        return doc ? KyDocuments::updateLinksResults(*doc, flags) : 0;
    };
    hooks.showEditorPage = [this] { bringEditorPageForward(); };
    hooks.updateStatusBar = [this] { updateStatusBarText(); };
    m_resultsWindow = KyResultsWindow::attach(ResultsPanel, OpenDockablePanelSPX, hooks);
    // One close button for the page control, at the end of its tabs: a close
    // button on each tab took the captions' room and looked as if it closed
    // that page only, while a page is never closed.
    auto *close = new QToolButton(ResultsPageControl);
    close->setObjectName(QStringLiteral("ResultsPageControlCloseButton"));
    close->setAutoRaise(true);
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(close, &QToolButton::clicked, this,
            [this] { emit ResultsPageControl->tabCloseRequested(ResultsPageControl->currentIndex()); });
    ResultsPageControl->setCornerWidget(close, Qt::TopRightCorner);

    KyResultsPopup::Hooks popupHooks;
    popupHooks.newTab = [this](int fileType, const char16_t *name) -> fileinfoclass * {
        AddNewFileTabArgsClass args;
        args.fileType = fileType;
        args.flags = AddNewFileTabArgsClass::FLAG_NO_VALIDATE | AddNewFileTabArgsClass::FLAG_NO_RECENT;
        if (addNewFileTab(args) < 0 || !args.addedfic()) return nullptr;
        fileinfoclass *doc = args.addedfic();
        KyDocuments::setFileName(*doc, StrStore(name));
        doc->lastFileCheckTick = 0;
        // The tab and the title show the name from now on (also while the
        // Save As dialog is open on it).
        updateTab(getCurrentTabControl(), doc);
        updateCaption(nullptr, nullptr);
        return doc;
    };
    popupHooks.saveAs = [this](fileinfoclass *doc) {
        if (ready()) saveFileTab(getCurrentTabControl(), doc, nullptr, KyDocumentsController::SAVE_AS);
    };
    popupHooks.showValidatorOptions = [this](unsigned page) {
        if (ready()) ShowValidatorOptions(this, page);
    };
    popupHooks.updateView = [this](unsigned flags) {
        if (flags)
            updateView2Int(flags);
        else
            updateView(0);
    };
    popupHooks.focusEditor = [this] {
        if (m_activeEditView) KySetFocus(m_activeEditView);
    };
    popupHooks.statusText = [this](const char16_t *text) { setStatusBarText(text, KyStatusBarKinds::ST_NOTICE); };
    popupHooks.viewMessageWindow = [this] { controllers().view().ViewMessageWindowClick(); };
    popupHooks.clearResults = [this] { controllers().results().ResultsListClearClick(); };
    popupHooks.mayShowMessageWindow = [this] {
        return prg && prg->vol.firstIdle.load() && m_resultsWindow->canCloseMessageWindow();
    };
    popupHooks.updateCheckedMenuItems = [this] { updateCheckedMenuItems(); };
    m_resultsPopup = new KyResultsPopup(m_resultsWindow, this, popupHooks);
    // The popup's menu takes the form's place, with the form's own items.
    QMenu *menu = m_resultsPopup->menu();
    for (const char *name : {"ResultsListRefresh", "HideResultsWindow", "SpTBXItem9"})
        if (QAction *a = action(name)) menu->addAction(a);
    delete ResultsPopupMenu;
    ResultsPopupMenu = menu;
    if (QAction *validate = m_resultsPopup->item("ResultsPopupValidateHTML"))
        connect(validate, &QAction::triggered, this, &TQVLMWForm::ToolsValidateClick);

    connect(ResultsPageControl, &QTabWidget::currentChanged, this,
            [this] { controllers().results().ResultsPageControlChange(); });
    // A click on a page's tab hands the keyboard to the page's list, so that
    // the arrow keys walk its messages at once; with Single Click Focus the
    // page change has handed it to the editor instead.
    connect(ResultsPageControl->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        QTimer::singleShot(0, this, [this, index] {
            QWidget *page = ResultsPageControl->widget(index);
            if (isShuttingDown() || !page || page != ResultsPageControl->currentWidget()) return;
            if (ifc() && (ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS)) return;
            for (QTreeView *list : page->findChildren<QTreeView *>())
                if (list->isVisible()) {
                    list->setFocus(Qt::TabFocusReason);
                    return;
                }
        });
    });
    for (KyEditView *v : {LMDStructureEdit, LMDStructureEdit2})
        v->viewport()->installEventFilter(new StructureClickFilter(this, v));
    // The Line page follows the caret.
    for (KyEditView *v : {LMDEdit1, LMDEdit2}) {
        connect(v, &QsciScintilla::cursorPositionChanged, this, [this, v] {
            if (!isShuttingDown()) shadeCaretLine(v);
            if (isShuttingDown() || v != m_activeEditView || ResultsPageControl->currentWidget() != LineSheet) return;
            if (fileinfoclass *doc = getActiveFileInfoClassPtr())
                m_resultsWindow->updateResults(doc, KyResultsWindow::UPDATE_LINE_ONLY);
        });
    }
    if (auto *pages = findChild<QMenu *>(QStringLiteral("ViewWindowsResultsWindowTabs")))
        connect(pages, &QMenu::aboutToShow, this, [this] { controllers().view().updateResultsPagesChecks(); });
    buildResultsTabsPopup();
    // The Document Structure window shows the active document's outline
    // when it opens, whatever page the results window is on.
    connect(StructureDockablePanelSPX, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && !isShuttingDown())
            if (fileinfoclass *doc = getActiveFileInfoClassPtr())
                m_resultsWindow->updateStructureResults(doc, KyResultsWindow::UPDATE_FORCE);
    });
    connect(OpenDockablePanelSPX, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && prg && m_resultsWindow->openedModel())
            m_resultsWindow->openedModel()->rebuild(&prg->vol.openDocuments);
    });
}

// The tabs' own menu: hide the window, or choose its pages (the View menu's
// Results Window Tabs items, shared).
void TQVLMWForm::buildResultsTabsPopup()
{
    QAction *hide = ResultsTabsPopup->addAction(QStringLiteral("&Hide Results Window"));
    hide->setObjectName(QStringLiteral("ResultsTabPopupHideResultsWindow"));
    connect(hide, &QAction::triggered, this, [this] { ResultsTabPopupHideResultsWindowClick(); });
    QMenu *tabs = ResultsTabsPopup->addMenu(QStringLiteral("&Tabs"));
    tabs->setObjectName(QStringLiteral("ResultsTabPopupTabs"));
    if (auto *pages = findChild<QMenu *>(QStringLiteral("ViewWindowsResultsWindowTabs")))
        tabs->addActions(pages->actions());
    connect(tabs, &QMenu::aboutToShow, this, [this] { controllers().view().updateResultsPagesChecks(); });
    QTabBar *bar = ResultsPageControl->tabBar();
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint &at) {
        if (!isShuttingDown()) ResultsTabsPopup->popup(bar->mapToGlobal(at));
    });
}

void TQVLMWForm::ResultsTabPopupHideResultsWindowClick()
{
    interfaceclass *i = ifc();
    if (!i || isShuttingDown()) return;
    i->Flags40 &= ~interfaceclass::Flags40Bits::RESULTS_WINDOW;
    updateView(0);
    updateResults(nullptr, 0, 0);
}

// ---------------------------------------------------------------------------
// services of the document records

int TQVLMWForm::updateResults(fileinfoclass *doc, unsigned flags, unsigned jumpFlags)
{
    if (isShuttingDown() || !m_resultsWindow) return 0;
    if (!doc) doc = getActiveFileInfoClassPtr();
    if (doc && ResultsPanel->isHidden() && StructureDockablePanelSPX->isVisible() && doc == getActiveFileInfoClassPtr())
        m_resultsWindow->updateStructureResults(doc, KyResultsWindow::UPDATE_FORCE);
    if (!doc || ResultsPanel->isHidden()) return 0;
    flags &= UPDATE_COMMAND_MASK;
    interfaceclass *i = ifc();
    if (i && (i->Flags2V45 & interfaceclass::Flags2V45Bits::JUMP_TO_FIRST_ERROR) &&
        (doc->docFlags & fileinfoclass::DOC_NEW_RESULTS)) {
        m_resultsWindow->jumpToFirstErrorOrWarningPrepare(doc);
        const int r = m_resultsWindow->updateResults(doc, flags);
        m_resultsWindow->jumpToFirstErrorOrWarning(doc, jumpFlags);
        return r;
    }
    return m_resultsWindow->updateResults(doc, flags);
}

void TQVLMWForm::updateResults(fileinfoclass *doc, unsigned flags)
{
    updateResults(doc, flags, 0);
    refreshOpenDocumentsList();
}

void TQVLMWForm::refreshOpenDocumentsList()
{
    if (prg && m_resultsWindow && OpenDockablePanelSPX->isVisible() && m_resultsWindow->openedModel())
        m_resultsWindow->openedModel()->rebuild(&prg->vol.openDocuments);
}

void TQVLMWForm::clearResultsViews(fileinfoclass *doc)
{
    if (!m_resultsWindow) return;
    m_resultsWindow->clearViews(doc);
    // A record that left the document list is going: its row goes with it.
    KyOpenedDocsModel *opened = m_resultsWindow->openedModel();
    if (!opened || !prg || !doc) return;
    const fileinfoclass::List &list = prg->vol.openDocuments;
    for (uint64_t k = 0; k < list.size(); ++k)
        if (list.at(k) == doc) return;
    opened->update(doc, KyOpenedDocsModel::REMOVE);
}

void TQVLMWForm::updateLineHighlighting(fileinfoclass *doc)
{
    if (!m_resultsWindow) return;
    for (KyEditView *v : {LMDEdit1, LMDEdit2})
        KyResultsWindow::applyLineColours(v, lineHighlightingOn());
    m_resultsWindow->updateLineHighlighting(doc);
    for (KyEditView *v : {LMDEdit1, LMDEdit2})
        shadeCaretLine(v);
}

void TQVLMWForm::updateMessageBookmarks(fileinfoclass *doc)
{
    if (m_resultsWindow) m_resultsWindow->updateMessageBookmarks(doc);
}

void TQVLMWForm::updateOpenDocuments(fileinfoclass *oldDoc, fileinfoclass *newDoc, unsigned flags)
{
    KyOpenedDocsModel *opened = m_resultsWindow ? m_resultsWindow->openedModel() : nullptr;
    if (!opened || !oldDoc) return;
    if (newDoc)
        opened->repoint(oldDoc, newDoc, flags);
    else
        opened->update(oldDoc, flags);
}

QColor TQVLMWForm::tabColor(fileinfoclass *doc)
{
    if (!doc) return QColor();
    if (!KyResultsWindow::isTabColorEnabled(doc) || doc->resultHandle < 0) return doc->tabColor;
    const uint32_t bgr = KyResultsWindow::getTabColor(doc);
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// ---------------------------------------------------------------------------
// the commands' host

class KyWindowHosts::WindowResultsHost : public HostBase<KyResultsHost> {
public:
    using HostBase::HostBase;
    KyResultsWindow *resultsWindow() override { return w.m_resultsWindow; }
    QTabWidget *resultsPages() override { return w.ResultsPageControl; }
    QWidget *scratchPage() override { return w.ScratchSheet; }
    QWidget *linksPage() override { return w.LinksSheet; }
    KyEditView *scratchPadView(int k) override { return k ? w.LMDScratchPad2Edit : w.LMDScratchPad1Edit; }
    KyEditDocument *scratchPadDocument(int k) override { return k ? w.LMDScratchPad2EditDoc : w.LMDScratchPad1EditDoc; }
    bool resultsHidden() override { return w.ResultsPanel->isHidden(); }
    void showResultsWindow() override { w.controllers().view().ViewWindowsResultsClick(); }
    fileinfoclass *currentDocument() override { return w.getActiveFileInfoClassPtr(); }
    void updateResults(fileinfoclass *doc, unsigned flags, unsigned jumpFlags) override
    {
        w.updateResults(doc, flags, jumpFlags);
    }
    void focusEditor() override
    {
        if (w.m_activeEditView) KySetFocus(w.m_activeEditView);
    }
};

KyResultsController &KyWindowControllers::results()
{
    return m_results.make<KyWindowHosts::WindowResultsHost>(m_window);
}
