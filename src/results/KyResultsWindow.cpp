// The Results window's views: attaching to the main window's controls, the
// page fillers, captions, the placeholder and the tab colour.  Marks and
// navigation are in KyResultsNavigation.cpp.
#include "results/KyResultsWindow.h"
#include "app/edit/KyWordWrap.h"
#include "documents/KyDocuments.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/settings/KyFormPlacement.h"
#include "base/text/FileStore.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/fileinfoextraclass.h"
#include "documents/msginfoclass.h"
#include "results/KyMessageExport.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsSmallModels.h"
#include "results/KyResultsSort.h"
#include "results/KyResultsTreeModel.h"

namespace {

// The position in this array is also the KyMessageListModel kind: setUpList casts the index to
// Kind, the fillers pick their list by index, and index 3 is the list that updateLineResults
// fills. Reordering the names would give a view the wrong model.
constexpr const char *kListNames[] = {"ResultsListView", "ResultsErrorsListView", "ResultsWarningsListView",
                                      "ResultsLineListView"};
// Same order as KyResultsTreeModel::Kind: index 0 Grouped, 1 Accessibility, 2 Css. attach and
// updateTreeViewNewResults both rely on it.
constexpr const char *kTreeNames[] = {"ResultsTreeViewNew", "AccessibilityTreeView", "StyleMessagesTreeView"};
// Column widths of the message lists (the message column stretches).
constexpr int kTypeWidth = 100, kLineWidth = 40;
// Indexed by column up to the model's ColumnCount, as is the next array. A column added to either
// model needs a width here, or attach reads past the end.
constexpr int kTagWidths[] = {65, 45, 45, 40, 60};
constexpr int kOpenedWidths[] = {130, 60, 60, 500};
using enum msginfoclass::Counter;
// kImageNone is a real image index handed to KyResultsIcons::severity, unlike -1, which the
// caption code turns into no icon at all.
constexpr int kImageError = 0, kImageWarning = 1, kImageNone = 4;
// Tab colours (0x00BBGGRR).
constexpr uint32_t kTabErrors = 0xA6A6FF, kTabWarnings = 0xA6FFFF, kTabClean = 0xA6FFA6;

// One message count of the document, or -1 when it has no message array or option store or when
// the entry lies outside the store. Callers looking for "some" therefore test for > 0 and not for
// != 0.
int counter(const fileinfoclass *doc, int entry)
{
    if (!doc || !doc->messages || !doc->messages->options) return -1;
    const IntStoreW &c = *doc->messages->options;
    // The cast turns a negative entry into a huge number, so the single comparison covers both
    // ends of the range.
    return uint64_t(entry) < c.size() ? c[uint64_t(entry)] : -1;
}

// Converts a width meant for 96 dpi to the widget's logical dpi. Integer division rounds down: 100
// at 144 dpi gives 150, 45 at 120 dpi gives 56.
int scaled(const QWidget *w, int pixels)
{
    const int dpi = w ? w->logicalDpiX() : 96;
    return dpi == 96 ? pixels : pixels * dpi / 96;
}

} // namespace

// The panel becomes the QObject parent, so it deletes this object along with itself.
KyResultsWindow::KyResultsWindow(QWidget *panel, Hooks hooks)
    : QObject(panel), m_panel(panel), m_hooks(std::move(hooks))
{}

// Builds the window's logic onto controls that exist already, found by object name. Without a
// results panel it returns null; any other missing control is skipped, which is why the methods
// below test their views and models before use. The panel owns the returned object.
KyResultsWindow *KyResultsWindow::attach(QWidget *resultsPanel, QWidget *openDocumentsPanel, Hooks hooks)
{
    if (!resultsPanel) return nullptr;
    auto *w = new KyResultsWindow(resultsPanel, std::move(hooks));
    w->setObjectName(QStringLiteral("KyResultsWindow"));
    w->m_pages = resultsPanel->findChild<QTabWidget *>(QStringLiteral("ResultsPageControl"));
    w->m_placeholder = resultsPanel->findChild<QWidget *>(QStringLiteral("MessagesPanel"));
    // The filter turns a mouse release on the placeholder into the validate hook.
    if (w->m_placeholder) w->m_placeholder->installEventFilter(w);
    for (int k = 0; k < 4; ++k)
        if (QTreeView *v = w->view(kListNames[k])) w->setUpList(v, k);
    for (int k = 0; k < 3; ++k)
        if (QTreeView *v = w->view(kTreeNames[k])) w->setUpTree(v, k);
    if (QTreeView *v = w->view("TagCountListView")) {
        w->m_tagCounts = new KyTagCountModel(v);
        v->setModel(w->m_tagCounts);
        v->setRootIsDecorated(false);
        v->setUniformRowHeights(true);
        for (int c = 0; c < KyTagCountModel::ColumnCount; ++c)
            v->setColumnWidth(c, scaled(v, kTagWidths[c]));
        connect(v->header(), &QHeaderView::sectionClicked, w, [w, v](int c) { w->columnClicked(v, c); });
    }
    // The list of opened documents may sit in a panel of its own; without one it is looked for
    // among the results.
    QWidget *openedRoot = openDocumentsPanel ? openDocumentsPanel : resultsPanel;
    if (auto *v = openedRoot->findChild<QTreeView *>(QStringLiteral("OpenedListView"))) {
        w->m_opened = new KyOpenedDocsModel(v);
        v->setModel(w->m_opened);
        v->setRootIsDecorated(false);
        v->setUniformRowHeights(true);
        for (int c = 0; c < KyOpenedDocsModel::ColumnCount; ++c)
            v->setColumnWidth(c, scaled(v, kOpenedWidths[c]));
        // Takes up the sort order that columnClicked stored in the settings. A stored 0 leaves the
        // model's own sort word in place.
        if (KyDocDetail::iface().OpenedFilesSortBy) w->m_opened->setSortWord(KyDocDetail::iface().OpenedFilesSortBy);
        connect(v->header(), &QHeaderView::sectionClicked, w, [w, v](int c) { w->columnClicked(v, c); });
    }
    if (w->m_pages) {
        // Lets Escape on the tab strip reach eventFilter and go back to the editor.
        w->m_pages->tabBar()->installEventFilter(w);
        // Pages are filled when they come to the front. UPDATE_FORCE is not passed, so a page
        // already showing this document is normally left as it is.
        connect(w->m_pages, &QTabWidget::currentChanged, w,
                [w](int) { w->updateResults(w->currentDocument(), UPDATE_LINES_TO_MARKS | UPDATE_SHOW_SELECTED); });
        connect(w->m_pages, &QTabWidget::tabCloseRequested, w, [w](int) {
            // A page is never closed: its close button hides the whole window.
            if (w->m_hooks.hideResultsWindow) w->m_hooks.hideResultsWindow();
        });
    }
    // Searched from the top-level window, as the message text may lie outside the results panel.
    w->m_messageEdit = resultsPanel->window()->findChild<QPlainTextEdit *>(QStringLiteral("ResultsMessageEdit"));
    return w;
}

// Chooses the widget of the current page that should get the keyboard: the first usable item view,
// else the first other widget reachable by Tab, else the tab bar. The result is null only when
// there is no page control.
QWidget *KyResultsWindow::focusTarget() const
{
    if (!m_pages) return nullptr;
    QWidget *page = m_pages->currentWidget();
    if (!page) return m_pages->tabBar();
    auto takesKeys = [page](const QWidget *c) {
        // isVisibleTo asks whether the widget would show if the page did, so the choice also holds
        // while the results window itself is hidden. The mask accepts StrongFocus, which contains
        // TabFocus, but not ClickFocus.
        return c->isVisibleTo(page) && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus);
    };
    QWidget *other = nullptr;
    for (QWidget *c : page->findChildren<QWidget *>()) {
        if (!takesKeys(c)) continue;
        if (qobject_cast<QAbstractItemView *>(c)) return c;
        if (!other) other = c;
    }
    return other ? other : m_pages->tabBar();
}

QTreeView *KyResultsWindow::view(const char *name) const
{
    return m_panel->findChild<QTreeView *>(QString::fromLatin1(name));
}

QWidget *KyResultsWindow::page(const char *name) const
{
    return m_panel->findChild<QWidget *>(QString::fromLatin1(name));
}

// Null for a missing view and also for a view with another kind of model. columnClicked and
// eventFilter use that to tell the message lists from the other views.
KyMessageListModel *KyResultsWindow::listModel(const QTreeView *v) const
{
    return v ? qobject_cast<KyMessageListModel *>(v->model()) : nullptr;
}

KyResultsTreeModel *KyResultsWindow::treeModel(const QTreeView *v) const
{
    return v ? qobject_cast<KyResultsTreeModel *>(v->model()) : nullptr;
}

// Walks all tree views of the panel; the two casts pick out the message lists and message trees,
// and views with other models are passed over.
void KyResultsWindow::setShowToolTips(bool on)
{
    for (QTreeView *v : m_panel->findChildren<QTreeView *>()) {
        if (KyMessageListModel *m = listModel(v)) m->showToolTips = on;
        if (KyResultsTreeModel *m = treeModel(v)) m->showToolTips = on;
    }
}

fileinfoclass *KyResultsWindow::currentDocument() const
{
    return m_hooks.currentDocument ? m_hooks.currentDocument() : nullptr;
}

KyEditView *KyResultsWindow::currentEditView() const
{
    return m_hooks.currentEditView ? m_hooks.currentEditView() : nullptr;
}

// Milliseconds from the tick hook or, without one, from the steady clock. The steady clock has no
// defined starting point, so only differences between two calls mean anything.
uint64_t KyResultsWindow::now() const
{
    if (m_hooks.tick) return m_hooks.tick();
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Gives a message list its model and wires selection, clicks and header. kind is the index in
// kListNames.
void KyResultsWindow::setUpList(QTreeView *v, int kind)
{
    auto *model = new KyMessageListModel(KyMessageListModel::Kind(kind), v);
    // Must come before the connection to selectionModel() below: setModel gives the view a new
    // selection model, and a connection made earlier would not follow it.
    v->setModel(model);
    v->setRootIsDecorated(false);
    v->setItemsExpandable(false);
    v->setUniformRowHeights(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setColumnWidth(KyMessageListModel::ColType, scaled(v, kTypeWidth));
    v->setColumnWidth(KyMessageListModel::ColLine, scaled(v, kLineWidth));
    v->header()->setStretchLastSection(true);
    v->installEventFilter(this);
    connect(v->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this, v](const QModelIndex &current) {
        // The current row becomes invalid when the list is emptied, and there is no message to go
        // to then.
        if (!current.isValid()) return;
        if (::prg && ::prg->vol.shutdown) return;
        if (msginfoclass *m = listModel(v)->record(current.row())) goToMessageGuarded(currentDocument(), m, 0);
    });
    connect(v, &QAbstractItemView::clicked, this, [this, v] { messageClick(v, CLICK_SINGLE); });
    // Qt sends clicked for the first press of a double click, so messageClick has already run with
    // CLICK_SINGLE when this arrives.
    connect(v, &QAbstractItemView::doubleClicked, this, [this, v] { messageClick(v, CLICK_DOUBLE_OR_ENTER); });
    // The Line list does not react to header clicks; it takes the sort order chosen on the other
    // lists when updateLineResults fills it.
    if (kind != int(KyMessageListModel::Kind::Line))
        connect(v->header(), &QHeaderView::sectionClicked, this, [this, v](int c) { columnClicked(v, c); });
}

// The counterpart of setUpList for the trees. kind is the index in kTreeNames. The delegate is
// needed because the nodes answer their text as HTML, which the standard delegate would not draw
// from HtmlRole.
void KyResultsWindow::setUpTree(QTreeView *v, int kind)
{
    auto *model = new KyResultsTreeModel(KyResultsTreeModel::Kind(kind), v);
    v->setModel(model);
    v->setItemDelegate(new KyHtmlItemDelegate(v));
    v->setHeaderHidden(true);
    v->setUniformRowHeights(true);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->installEventFilter(this);
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, v](const QModelIndex &current) {
        goToMessageGuarded(currentDocument(), treeModel(v)->record(current), 0);
    });
    connect(v, &QAbstractItemView::clicked, this, [this, v] { messageClick(v, CLICK_SINGLE); });
    connect(v, &QAbstractItemView::doubleClicked, this, [this, v] { messageClick(v, CLICK_DOUBLE_OR_ENTER); });
}

// ---------------------------------------------------------------------------
// placeholder

void KyResultsWindow::showPlaceholder(QWidget *v, fileinfoclass *doc, int which)
{
    if (!v) return;
    // A handle of 0 or more means the document has a result: the view shows and the placeholder
    // goes. It is hidden only if it lies on this view's page, since one placeholder serves all
    // pages and may be covering another.
    if (doc && doc->resultHandle >= 0) {
        if (m_placeholder && m_placeholder->parentWidget() == v->parentWidget()) m_placeholder->hide();
        v->show();
        return;
    }
    v->hide();
    if (!m_placeholder) return;
    QWidget *parent = v->parentWidget();
    // Moves the shared placeholder onto this view's page. The event filter moves with it, so that
    // eventFilter follows the size of the new parent and no longer that of the old one.
    if (m_placeholder->parentWidget() != parent) {
        if (m_placeholder->parentWidget()) m_placeholder->parentWidget()->removeEventFilter(this);
        m_placeholder->setParent(parent);
        if (parent) parent->installEventFilter(this);
    }
    const QString text = QString::fromUtf16(volatileclass::getString2(which));
    if (auto *label = qobject_cast<QLabel *>(m_placeholder))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(m_placeholder))
        button->setText(text);
    // Resize events report later changes only, so the present size has to be taken over here.
    if (parent) m_placeholder->setGeometry(parent->rect());
    m_placeholder->raise();
    // Needed even if the placeholder was visible before, because setParent hides a widget.
    m_placeholder->show();
    // With no list on show, a message text left standing would belong to nothing visible.
    setMessageWindowText(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// fillers

bool KyResultsWindow::pageVisible(const char *name) const
{
    // Tells whether the page's tab is offered at all, not whether it is the current one. An
    // unknown name or a page outside the page control gives false.
    QWidget *p = page(name);
    const int i = p && m_pages ? m_pages->indexOf(p) : -1;
    return i >= 0 && m_pages->isTabVisible(i);
}

// Brings the page in front up to date, and the structure views too when their panel is visible.
// Only the filler of the active page runs, so the others keep their old content until they are
// opened. The result is that of the last filler run, or 0 if none ran.
int KyResultsWindow::updateResults(fileinfoclass *doc, unsigned flags)
{
    if (::prg && ::prg->vol.shutdown) return 0;
    if (!doc || !m_pages) return 0;
    const QWidget *active = m_pages->currentWidget();
    const QString name = active ? active->objectName() : QString();
    // The short path for a changed line: nothing is done unless the Line page is in front, and
    // captions and status bar are left alone.
    if (flags & UPDATE_LINE_ONLY) return name == u"LineSheet" ? updateLineResults(doc, flags) : 0;
    KyDocuments::update_msginfoarray(*doc);
    const auto *structurePanel = m_panel->window()->findChild<QWidget *>(QStringLiteral("StructureDockablePanelSPX"));
    // Carries the outcome from step to step: a negative result from one filler skips the ones
    // after it and the status bar, but not the tab captions.
    int r = 0;
    if (name == u"StructureSheet" || (structurePanel && structurePanel->isVisible()))
        r = updateStructureResults(doc, flags);
    if (r >= 0 && (name == u"LinksSheet" || (flags & UPDATE_LINKS)) && m_hooks.updateLinks)
        r = m_hooks.updateLinks(doc, flags);
    if (r >= 0 && name == u"MessagesSheet") r = updateMessageResults(view(kListNames[0]), doc, flags);
    if (r >= 0 && name == u"ErrorsSheet")
        r = updateMessageResults(view(kListNames[1]), doc, flags | UPDATE_ERRORS_LIST);
    if (r >= 0 && name == u"WarningsSheet")
        r = updateMessageResults(view(kListNames[2]), doc, flags | UPDATE_WARNINGS_LIST);
    if (r >= 0 && name == u"LineSheet") r = updateLineResults(doc, flags);
    if (r >= 0 && name == u"GroupedSheet") r = updateTreeViewNewResults(0, doc, flags);
    if (r >= 0 && name == u"AccessibilitySheet") r = updateTreeViewNewResults(1, doc, flags);
    if (r >= 0 && name == u"StylesSheet") r = updateTreeViewNewResults(2, doc, flags);
    if (r >= 0 && name == u"ResponseSheet") r = updateProgressResults(doc, flags);
    // A page that came to the front tells its own status line: the link line
    // is not left standing over the messages, nor the counts over the links.
    static constexpr const char *kStatusPages[] = {"LinksSheet",    "MessagesSheet",      "ErrorsSheet",
                                                   "WarningsSheet", "LineSheet",          "GroupedSheet",
                                                   "StylesSheet",   "AccessibilitySheet", "ResponseSheet"};
    const bool tellsStatus = std::any_of(std::begin(kStatusPages), std::end(kStatusPages),
                                         [&name](const char *p) { return name == QLatin1String(p); });
    // The status bar speaks for the current document, so filling the page for another one must not
    // touch it.
    if (r >= 0 && (flags & UPDATE_SHOW_SELECTED) && doc == currentDocument() && m_hooks.updateStatusBar && tellsStatus)
        m_hooks.updateStatusBar();
    updateTabCaptions(doc);
    // The selected message's text, without moving the caret.
    if ((flags & UPDATE_SHOW_SELECTED) && doc == currentDocument())
        if (msginfoclass *m = activeMessage()) goToMessageGuarded(doc, m, GOTO_TEXT_ONLY);
    return r;
}

// Fills one of the lists over the whole document. The steps are ordered: bookmarks are carried
// into the messages first, then the old rows go, then the placeholder or the view is shown, and
// only with a result are rows added and sorted.
int KyResultsWindow::updateMessageResults(QTreeView *v, fileinfoclass *doc, unsigned flags)
{
    KyMessageListModel *model = listModel(v);
    if (!model || !doc || !doc->editDocument) return NO_VIEW;
    const int64_t lines = doc->editDocument->lineCount();
    // Line numbers may have moved since the last fill.
    if (lines != doc->messageListState) flags |= UPDATE_FORCE;
    if (!(flags & UPDATE_FORCE) && model->document() == doc) return ALREADY_SHOWN;
    doc->messageListState = lines;
    if (flags & UPDATE_LINES_TO_MARKS) updateMessagesFromBookmarks(doc);
    model->clear();
    showPlaceholder(v, doc);
    // Tested after clear and showPlaceholder, so a document without a result does not leave the
    // previous document's rows behind.
    if (doc->resultHandle < 0) return NO_RESULT;
    KyDocuments::update_msginfoarray(*doc);
    model->fill(doc);
    // The sort word belongs to the document, so each document comes back in the order last chosen
    // for it.
    model->sortBy(doc->messageSortOrder);
    return FILLED;
}

// Fills the Line list with the messages of the caret's line. What is shown depends on document and
// line together, so a caret move within one line costs nothing while a move to another line fills
// again.
int KyResultsWindow::updateLineResults(fileinfoclass *doc, unsigned flags)
{
    QTreeView *v = view(kListNames[3]);
    KyMessageListModel *model = listModel(v);
    if (!model || !doc || !doc->editDocument) return NO_VIEW;
    KyEditView *ev = currentEditView();
    const int64_t line = ev && ev->editDocument() ? ev->lineFromOffset(ev->caretOffset()) + 1 : 1;
    if (!(flags & UPDATE_FORCE) && model->document() == doc && model->line() == line) return ALREADY_SHOWN;
    updateMessagesFromBookmarks(doc);
    model->clear();
    showPlaceholder(v, doc);
    if (doc->resultHandle < 0) return NO_RESULT;
    KyDocuments::update_msginfoarray(*doc);
    model->fill(doc, line);
    doc->lineResultsState = int32_t(line);
    // Read before sortBy, so the text shown is that of the first message in fill order, which need
    // not be the top row after sorting.
    if (const msginfoclass *first = model->record(0))
        setMessageWindowText(doc, first);
    else if (m_messageEdit)
        m_messageEdit->setPlainText(QStringLiteral("No messages for this line.\n---"));
    model->sortBy(doc->messageSortOrder);
    return FILLED;
}

// Fills one tree, in the same order of steps as updateMessageResults but without the line count
// test: a tree already showing the document is refilled only with UPDATE_FORCE.
int KyResultsWindow::updateTreeViewNewResults(int kind, fileinfoclass *doc, unsigned flags)
{
    // kind indexes kTreeNames below, so it has to be checked first.
    if (kind < 0 || kind > 2) return BAD_KIND;
    QTreeView *v = view(kTreeNames[kind]);
    KyResultsTreeModel *model = treeModel(v);
    if (!model || !doc) return NO_VIEW;
    if (!(flags & UPDATE_FORCE) && model->document() == doc) return ALREADY_SHOWN;
    if (flags & UPDATE_LINES_TO_MARKS) updateMessagesFromBookmarks(doc);
    model->clear();
    showPlaceholder(v, doc);
    if (doc->resultHandle < 0) return NO_RESULT;
    KyDocuments::update_msginfoarray(*doc);
    // On an unusual screen density the severity squares are written as coloured text instead of
    // images.
    model->fill(doc, KyDPI::isAbnormalDPI(m_panel));
    v->clearSelection();
    // The categories are opened so that their messages show at once; the scroll comes afterwards,
    // when the tree has its full height.
    v->expandAll();
    v->scrollToTop();
    return FILLED;
}

// Puts the document's outline into both structure views, or the hint when there is no document, no
// result or no output document. A null doc is allowed, and clearViews uses it to bring the hint
// back.
void KyResultsWindow::showStructure(fileinfoclass *doc)
{
    QWidget *top = m_panel->window();
    auto *placeholder = top->findChild<KyEditDocument *>(QStringLiteral("structurePlaceholderDocument"));
    // Has to run before the choice below, which takes the outline from outputDocument.
    if (doc && doc->resultHandle >= 0) KyDocuments::loadEditFromResult(*doc, doc->resultHandle, 6);
    KyEditDocument *shown = doc && doc->resultHandle >= 0 && doc->outputDocument ? doc->outputDocument : placeholder;
    for (const char *name : {"LMDStructureEdit", "LMDStructureEdit2"}) {
        auto *v = top->findChild<KyEditView *>(QString::fromLatin1(name));
        if (!v || !shown) continue;
        // Setting the same document again is avoided; the word wrap is set either way.
        if (v->editDocument() != shown) KySetEditDocument(v, shown);
        // The outline keeps its lines whole; the hint wraps.
        KySetWordWrap(v, shown == placeholder);
    }
}

// Tag counts and outline are refreshed together, and the document of the tag count model stands
// for both when deciding whether anything is to be done.
int KyResultsWindow::updateStructureResults(fileinfoclass *doc, unsigned flags)
{
    if (!m_tagCounts || !doc) return NO_VIEW;
    if (!(flags & UPDATE_FORCE) && m_tagCounts->document() == doc) return ALREADY_SHOWN;
    m_tagCounts->clear();
    // Called before the result test, so that a document without a result gets the hint and not the
    // previous outline.
    showStructure(doc);
    if (doc->resultHandle < 0) return NO_RESULT;
    m_tagCounts->fill(doc);
    return FILLED;
}

// Writes the document's fetch log into the progress document. m_progressShown remembers whose log
// is there, and UPDATE_FORCE forgets it first so that the same document is written again.
int KyResultsWindow::updateProgressResults(fileinfoclass *doc, unsigned flags)
{
    if (flags & UPDATE_FORCE) m_progressShown = nullptr;
    if (doc && m_progressShown == doc) return ALREADY_SHOWN;
    auto *log = m_panel->window()->findChild<KyEditDocument *>(QStringLiteral("ProgressDoc"));
    if (!log) return NO_VIEW;
    log->clear();
    const FileStore *lines = doc && doc->requestDescriptor ? doc->requestDescriptor->progressLog.get() : nullptr;
    log->beginUpdate();
    if (lines && lines->size() > 0) {
        // A null entry becomes an empty line, so the lines keep their places in the log.
        for (uint64_t i = 0; i < lines->size(); ++i)
            KyEdit::addLine(log, lines->at(i) ? lines->at(i)->c_str() : u"");
    } else {
        KyEdit::addLine(log, u"No progress to show.");
    }
    log->endUpdate();
    m_progressShown = doc;
    return FILLED;
}

void KyResultsWindow::clearViews(fileinfoclass *doc)
{
    // Takes the document's content out of every view that shows it; views showing another document
    // are untouched. It must run while the document's messages still exist, since
    // m_lastMessage->owner is read below.
    bool cleared = false;
    for (const char *name : kListNames)
        if (KyMessageListModel *m = listModel(view(name)); m && m->document() == doc) {
            m->clear();
            cleared = true;
        }
    for (const char *name : kTreeNames)
        if (KyResultsTreeModel *m = treeModel(view(name)); m && m->document() == doc) {
            m->clear();
            cleared = true;
        }
    // The message shown went with its list.
    if (cleared && doc) setMessageWindowText(doc, nullptr);
    if (m_tagCounts && m_tagCounts->document() == doc) {
        m_tagCounts->clear();
        // The outline goes with the result: the views show the hint again.
        showStructure(nullptr);
    }
    // Drops the remembered message so that no pointer to a message of this document is kept.
    if (doc && m_lastMessage && m_lastMessage->owner == doc) m_lastMessage = nullptr;
    if (doc && m_progressShown == doc) m_progressShown = nullptr;
}

// Sets caption and icon of each page from the message counts. A null document or one without a
// result gives plain page names. Besides the captions it shows or hides the Response tab and has
// the links image renewed.
void KyResultsWindow::updateTabCaptions(fileinfoclass *doc)
{
    if (!m_pages) return;
    const bool result = doc && doc->resultHandle >= 0;
    auto set = [this](const char *pageName, const QString &caption, int image) {
        QWidget *p = page(pageName);
        const int i = p ? m_pages->indexOf(p) : -1;
        if (i < 0) return;
        // Each new text or icon lays the tab bar out again: only changes are set.
        if (m_pages->tabText(i) != caption) m_pages->setTabText(i, caption);
        // Icons are compared by cacheKey; an empty QIcon has key 0, so a page without an icon is
        // not set again.
        const QIcon icon = image >= 0 ? KyResultsIcons::severity(image) : QIcon();
        if (m_pages->tabIcon(i).cacheKey() != icon.cacheKey()) m_pages->setTabIcon(i, icon);
    };
    // The most severe non-empty count of a group.
    auto worst = [&](int group) {
        // A group's four counts lie one after another, most severe first. Counts of 0, 3, 5, 1
        // give image 1; four empty counts give kImageNone.
        for (int k = 0; k < 4; ++k)
            if (counter(doc, group + k) > 0) return k;
        return kImageNone;
    };
    // Without a result there is nothing to count: the page's name alone.
    auto caption = [&](const char *word, int entry) {
        return result ? QStringLiteral("%1 (%2)").arg(QLatin1String(word)).arg(counter(doc, entry))
                      : QString::fromLatin1(word);
    };
    set("LineSheet", QStringLiteral("Line"), -1);
    set("MessagesSheet", caption("Main", C_MAIN_SUM), result ? worst(C_MAIN) : kImageNone);
    set("ErrorsSheet", caption("Errors", C_ERRORS), result && counter(doc, C_ERRORS) >= 1 ? kImageError : kImageNone);
    // What the validation mode left out shows beside the warnings, with where to see it.
    const int64_t hidden = result && KyEngine::isBound()
                               ? KyEngine::PMQGetIntegerEZ(doc->resultHandle, QVE_RES_HIDDEN_BY_MODE)
                               : 0;
    QString warnings = caption("Warnings", C_WARNINGS);
    // Goes in before the closing bracket: "Warnings (5)" with 2 hidden becomes "Warnings (5, 2
    // hidden)". hidden is above 0 only with a result, so the bracket is there.
    if (hidden > 0) warnings.insert(warnings.size() - 1, QStringLiteral(", %1 hidden").arg(hidden));
    set("WarningsSheet", warnings, result && counter(doc, C_WARNINGS) >= 1 ? kImageWarning : kImageNone);
    if (QWidget *p = page("WarningsSheet")) {
        const QString tip = hidden > 0
                                ? QStringLiteral("%1 more %2 hidden by the validation mode; choose Full in the "
                                                 "Validate button's menu to see them.")
                                      .arg(hidden)
                                      .arg(hidden == 1 ? QStringLiteral("message is") : QStringLiteral("messages are"))
                                : QString();
        // Set even when empty, which removes the tip of a document shown earlier.
        m_pages->setTabToolTip(m_pages->indexOf(p), tip);
    }
    set("GroupedSheet", caption("Grouped", C_GROUPED_SUM), result ? worst(C_GROUPED) : kImageNone);
    set("StylesSheet", caption("CSS", C_CSS_SUM), result ? worst(C_CSS) : kImageNone);
    set("AccessibilitySheet", caption("Access", C_ACCESS_SUM), result ? worst(C_ACCESS) : kImageNone);
    // The Response page is there only for a document with a fetch log.
    if (QWidget *response = page("ResponseSheet")) {
        const FileStore *log = doc && doc->requestDescriptor ? doc->requestDescriptor->progressLog.get() : nullptr;
        m_pages->setTabVisible(m_pages->indexOf(response), log && log->size() > 0);
    }
    if (doc && m_hooks.updateLinksImage) m_hooks.updateLinksImage(doc);
}

// Result colours need the option switched on and a text unchanged since its results, as an old
// result says nothing about the edited text.
bool KyResultsWindow::isTabColorEnabled(const fileinfoclass *doc)
{
    return doc && (KyDocDetail::flags5() & interfaceclass::Flags5Bits::TAB_COLORS) &&
           !(doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS);
}

// The tab's colour as 0x00BBGGRR. A colour from the results goes before the document's own, which
// is used when result colours are off or there is no result; 0 means no colour is set.
uint32_t KyResultsWindow::getTabColor(fileinfoclass *doc)
{
    if (!doc) return 0;
    const QColor stored = doc->tabColor;
    // Red goes in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
    const uint32_t own = stored.isValid() ? uint32_t(stored.red() | stored.green() << 8 | stored.blue() << 16) : 0;
    if (!isTabColorEnabled(doc) || doc->resultHandle < 0 || !KyEngine::isBound()) return own;
    // Errors are asked for first, so a document with both errors and warnings gets the error
    // colour.
    if (KyEngine::PMQGetIntegerEZ(doc->resultHandle, QVE_RES_ERRORS) > 0) return kTabErrors;
    if (KyEngine::PMQGetIntegerEZ(doc->resultHandle, QVE_RES_WARNINGS) > 0) return kTabWarnings;
    return kTabClean;
}

// ---------------------------------------------------------------------------
// interaction

void KyResultsWindow::columnClicked(QTreeView *v, int column)
{
    fileinfoclass *doc = currentDocument();
    if (KyMessageListModel *model = listModel(v)) {
        if (!doc) return;
        // The new order is worked out from the old one and the clicked column and kept in the
        // document. Only the clicked list is sorted now; the others take the order when they are
        // next filled.
        doc->messageSortOrder = KyResultsSort::messageClick(doc->messageSortOrder, column);
        // The list may still show another document, whose rows must not be sorted by this one's
        // order.
        if (model->document() == doc) model->sortBy(doc->messageSortOrder);
    } else if (m_tagCounts && v->model() == m_tagCounts) {
        if (!doc) return;
        doc->tagCountSortOrder = KyResultsSort::tagCountClick(doc->tagCountSortOrder, column);
        m_tagCounts->sortBy(doc->tagCountSortOrder);
    } else if (m_opened && v->model() == m_opened) {
        // The opened documents list has no single document to keep its order, so the model holds
        // it, and a copy goes to the settings for attach to read.
        m_opened->setSortWord(KyResultsSort::openedClick(m_opened->sortWord(), column));
        if (::prg && ::prg->iface) ::prg->iface->OpenedFilesSortBy = m_opened->sortWord();
        m_opened->sortBy(m_opened->sortWord());
    }
}

// One filter for the placeholder, its parent, the message lists and trees and the tab bar, so each
// branch checks which object it was called for. Returning true ends the event here; false lets the
// widget handle it as usual.
bool KyResultsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_placeholder && watched == m_placeholder->parentWidget()) {
        m_placeholder->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }
    if (watched == m_placeholder && event->type() == QEvent::MouseButtonRelease) {
        if (m_hooks.validate) m_hooks.validate(1);
        return true;
    }
    // Another list taking the focus leaves no selection on the Main list, so
    // the message acted on is the one of the list in use.
    if (auto *focused = qobject_cast<QTreeView *>(watched);
        focused && event->type() == QEvent::FocusIn && listModel(focused)) {
        QTreeView *main = view("ResultsListView");
        // clearSelection leaves the current index alone, so currentRowChanged is not sent and the
        // editor does not jump.
        if (main && focused != main && main->selectionModel()) main->selectionModel()->clearSelection();
        return false;
    }
    // The window's Edit > Copy would take Ctrl+C before a list or tree sees
    // it: there the key copies the current message.
    if (event->type() == QEvent::ShortcutOverride && qobject_cast<QTreeView *>(watched) &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
        // firing the shortcut; the copy itself happens in the KeyPress branch below.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Escape leaves the results for the editor, from a list, a tree or the tab strip.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        KyEditView *edit = currentEditView();
        // Without a visible editor Escape is passed on, so that the focus is not sent to a hidden
        // widget.
        if (!edit || !edit->isVisible()) return false;
        edit->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    // From here on only lists and trees count; for the tab bar Escape is the one key handled.
    auto *v = qobject_cast<QTreeView *>(watched);
    if (!v) return false;
    if (key->matches(QKeySequence::Copy)) {
        KyMessageExport::exportMessages(currentDocument(), nullptr, KyMessageExport::SELECTED);
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter does the same as a double click, and the view does not get the key as well.
        messageClick(v, CLICK_DOUBLE_OR_ENTER);
        return true;
    }
    return false;
}
