// The main window's Links page: its toolbar, labels, menus and list wiring.
// The handlers hand their commands to the links controller
// (mainwindow/controllers/KyLinksController), which the window serves as its
// host.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>

#include "app/commands/CommandArgumentStuff.h"
#include "app/commands/KySmallCommands.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/startup/KyHandOver.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/EditorLinkStore.h"
#include "documents/links/KyLinksPage.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"
#include "mainwindow/editor_MainForm_menus.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsWindow.h"

namespace {

// Sent to the engine as text, in the second line of a link check job; see startLinkCheckJob().
constexpr uint32_t kLinkCheckMessageNumber = 32769;
constexpr unsigned kUpdateResultsLinksRefresh = 39;
constexpr unsigned ENGINE_OPTIONS_LINK_PAGE = 32;

bool engineBound() { return KyEngine::isBound(); }

} // namespace

// The links controller reaches the window and the engine through this class. It keeps no state of
// its own: answers are read afresh from the widgets, the engine or prg, and widgets that may not
// exist yet are tested first.
class KyWindowHosts::WindowLinksHost : public HostBase<KyLinksHost> {
public:
    using HostBase::HostBase;
    bool selectCurrentTab() override { return selectCurrentTabOfWindow(); }
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    // Gives the active view only if it is one of the window's two main editors and its "Tag"
    // property holds a tab bar; otherwise the answer is null and the caller has no document view
    // to work on.
    KyEditView *documentEditView() override
    {
        KyEditView *view = w.m_activeEditView;
        if (view != w.LMDEdit1 && view != w.LMDEdit2) return nullptr;
        auto *tabs = qobject_cast<QTabBar *>(view->property("Tag").value<QObject *>());
        if (!tabs) return nullptr;
        // A tab bar can hold tabs with none of them current. The first is then selected so that
        // the view has a document behind it. An empty tab bar is left as it is, and the view is
        // still returned.
        if (tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
        return view;
    }
    void focusEditor() override
    {
        if (w.m_activeEditView) w.m_activeEditView->setFocus();
    }
    void bringLinksTabForward() override { w.bringLinksTabForward(); }
    // The window's own actions are searched first, then those below the results menu by object
    // name. The result is null when neither has the item.
    QAction *item(const char *name) override
    {
        if (QAction *a = w.action(name)) return a;
        return w.ResultsPopupMenu ? w.ResultsPopupMenu->findChild<QAction *>(QString::fromLatin1(name)) : nullptr;
    }
    // The toolbar buttons and the menu items offer the same two commands, so they are switched
    // together. Each is tested because setUpLinksPage() updates the buttons before
    // setUpLinksMenus() has added the menu items.
    void setCheckButtons(bool canStart, bool canStop) override
    {
        if (w.LinksPlayBtn) w.LinksPlayBtn->setEnabled(canStart);
        if (w.LinksStopBtn) w.LinksStopBtn->setEnabled(canStop);
        if (QAction *a = w.action("ResultsPopupCheckLinks")) a->setEnabled(canStart);
        if (QAction *a = w.action("ResultsPopupStopCheckingLinks")) a->setEnabled(canStop);
    }
    void updateView(unsigned bits) override { w.updateView(bits); }
    void updateView2(unsigned bits) override { w.updateView2Int(bits); }
    void refreshLinkResults() override { w.updateResults(nullptr, kUpdateResultsLinksRefresh, 0); }
    bool engineReady() override { return engineBound(); }
    int64_t linkChecksRunning() override
    {
        // An engine that isn't bound counts as having no checks running.
        return engineBound() ? KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) : 0;
    }
    bool startLinkCheckJob() override
    {
        // A job is built in steps: a handle, its type, two text lines, then the run. The first
        // step that fails ends the attempt with false. The calls report failure differently: a
        // negative number for the handle, the type and the run, anything but zero for the strings.
        const int64_t job = KyEngine::PMQGetNewHandle(QVE_KIND_JOB);
        if (job < 0) return false;
        if (KyEngineCalls::setInteger(job, QVE_JOB_TYPE, QVE_JOB_LINKCHECK_RUN) < 0) return false;
        // The job names the window to report to by its address, written as a number: the message
        // window if the form has one, otherwise the form itself. The casts give both pointers one
        // common type, which the conditional expression needs. A number keeps nothing alive, so
        // that window must outlast the job's use of it.
        const auto *handOver = w.findChild<TPMQEditorMessageWindow *>();
        const StrStore window(uint64_t(reinterpret_cast<quintptr>(handOver ? static_cast<const void *>(handOver)
                                                                           : static_cast<const void *>(&w))));
        if (KyEngineCalls::setString(job, QVE_JOB_LINE, window.c_str()) != 0) return false;
        // Both lines are set under the same QVE_JOB_LINE, so only their order tells them apart:
        // the window first, the message number second.
        if (KyEngineCalls::setString(job, QVE_JOB_LINE, StrStore(int32_t(kLinkCheckMessageNumber)).c_str()) != 0)
            return false;
        // The configuration handle is -1 when there is no prg. A result of zero or more counts as
        // started.
        return KyEngineCalls::runJob(&w, prg ? prg->cfghandle() : -1, job, 0) >= 0;
    }
    bool linkCacheCleared() override
    {
        return KyEngine::PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED) != 0;
    }
    void setLinkCacheCleared(bool on) override
    {
        KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED, on ? 1 : 0);
    }
    // This only raises the engine's stop flag and returns at once, so checks may still be running
    // afterwards; linkChecksRunning() tells.
    void requestStop() override { KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1); }
    void resetLinkCache() override { KyEngine::PMQSetInteger3(QVE_ENGINE_LINKS, 0); }
    bool autoCheckIncludesBad() override
    {
        return prg && KyEngine::PMQGetFlag(prg->cfghandle(), QVE_CFG_FLAGS_1033, QVE_CFG1033_AUTO_LINKCHECK_BAD);
    }
    void showLinkCheckOptions() override { ShowValidatorOptions(&w, ENGINE_OPTIONS_LINK_PAGE); }
    void showHelp(const char16_t *topic) override { w.controllers().help().showHelpTopic(topic); }
    // A null request is allowed and is simply not set in the arguments.
    void openDocument(const StrStore &name, unsigned tabFlags, fileinfoextraclass *request) override
    {
        AddNewFileTabArgsClass args;
        args.set_filename(name);
        if (request) args.set_fiecptr(request);
        args.flags = tabFlags;
        w.addNewFileTab(args);
    }
    // The arguments carry no file name here. A negative result means no tab was added, and only
    // after that test is the added document read back from them.
    fileinfoclass *newDocument() override
    {
        AddNewFileTabArgsClass args;
        if (w.addNewFileTab(args) < 0) return nullptr;
        return args.addedfic();
    }
    // The order matters. Preview mode is turned off and the controls are brought in line with
    // that, then the browser is switched on if it isn't already, and only then is the address
    // entered and Go pressed. Without an address box the method ends before anything is loaded.
    void browseInPanel(const QString &address) override
    {
        if (prg && prg->iface) prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::BROWSER_PREVIEW_MODE;
        w.controllers().preview().WBUpdateForPreviewMode();
        if (!KyBrowserController::WBIsBrowserOn()) w.controllers().browser().ViewWebBrowserClick();
        if (!w.WBOpenCombo) return;
        w.WBOpenCombo->setEditText(address);
        w.controllers().preview().WBGoButtonClick();
    }
    void openExternally(const QString &address) override
    {
        // The engine opens the address; when this function isn't bound the request is dropped
        // without a message.
        if (KyEngine::PMQDisplayHelpW)
            KyEngine::PMQDisplayHelpW(&w, QVE_REQUEST_OPEN_ADDRESS, address.toStdU16String().c_str(), 0);
    }
    void caretToStart() override
    {
        if (w.m_activeEditView) KyEdit::setCursor(w.m_activeEditView, 0, 0, 0);
    }

private:
};

KyLinksController &KyWindowControllers::links() { return m_links.make<KyWindowHosts::WindowLinksHost>(m_window); }

// Builds the page once, in an order that later steps rely on: widgets and toolbar first, then the
// controller attached to them, then the connections to the list's selection, and the menus last.
void TQVLMWForm::setUpLinksPage()
{
    auto *layout = new QHBoxLayout(LinksPanel);
    layout->setContentsMargins(2, 2, 2, 2);
    // A null name marks a fixed caption; the labels that show a link's values get an object name.
    // Plain text is forced because link text comes from documents, and a label left to itself
    // would render anything in it that looks like markup.
    auto label = [&](const char *name, const QString &text) {
        auto *l = new QLabel(text, LinksPanel);
        if (name) l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(l);
        return l;
    };
    label(nullptr, QStringLiteral("Link:"));
    LinkLabel = label("LinkLabel", QStringLiteral("NA"));
    label(nullptr, QStringLiteral("Abs:"));
    AbsoluteLabel = label("AbsoluteLabel", QStringLiteral("NA"));
    layout->addStretch(1);

    using L = KyLinksController;
    // The handler is a pointer to a controller method, and the controller is fetched anew at each
    // click, not held by the connection.
    auto tool = [this](const char *name, const QString &caption, const QString &hint, void (L::*handler)()) {
        QAction *a = ResultsLinksToolbar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty()) a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, handler] { (controllers().links().*handler)(); });
        return a;
    };
    // These two actions are kept in members because setCheckButtons() switches them as checks
    // start and stop. The other two are not switched there.
    LinksPlayBtn = tool("LinksPlayBtn", QStringLiteral("&Check Links"), QString(), &L::LinksPlayBtnClick);
    LinksStopBtn = tool("LinksStopBtn", QStringLiteral("&Stop Checking Links"), QString(), &L::LinksStopBtnClick);
    tool("LinksNetworkOptionsBtn", QStringLiteral("&Link Checking Options"), QString(),
         &L::LinksNetworkOptionsBtnClick);
    tool("LinksHelpBtn", QStringLiteral("&Help"), QStringLiteral("Link checker help"), &L::LinksHelpBtnClick);

    KyLinksPage::Hooks hooks;
    // The image number is stored in the member and on the sheet even when the page has no tab at
    // the moment; indexOf() then gives -1 and only the icon is skipped.
    hooks.setSheetImage = [this](int image) {
        linksSheetImage = image;
        LinksSheet->setProperty("ImageIndex", image);
        if (const int tab = ResultsPageControl ? ResultsPageControl->indexOf(LinksSheet) : -1; tab >= 0)
            ResultsPageControl->setTabIcon(tab, KyResultsIcons::severity(image));
    };
    // The edit is emptied first, so the text replaces what was shown and doesn't add to it.
    hooks.setMessageWindowText = [this](const QString &text) {
        if (!ResultsMessageEdit) return;
        KyEdit::reset(ResultsMessageEdit);
        KyEdit::addLine(static_cast<QObject *>(ResultsMessageEdit), text.toStdU16String().c_str());
    };
    // Returns true when there is nothing to list: no document, or one whose result handle is
    // negative because it has no results.
    hooks.updateMessagePanel = [this](QTreeView *list, fileinfoclass *doc) {
        if (m_resultsWindow) m_resultsWindow->showPlaceholder(list, doc, volatileclass::STRING2_LINKS);
        return !doc || doc->resultHandle < 0;
    };
    // The hooks are moved into the controller, so the local object must not be used after this
    // call.
    KyLinksPage *page = controllers().links().attach(LinksListView, LinkLabel, AbsoluteLabel, std::move(hooks));
    // Rows and the tab share the results' status images: bad, warning, not checked, good, none.
    if (page && page->model()) {
        // The list is filled in number order because a status is the index of its icon: entry 2 is
        // severity(2), the same picture setSheetImage puts on the tab for image 2.
        QList<QIcon> icons;
        for (int i = 0; i < KyResultsIcons::kCount; ++i)
            icons << KyResultsIcons::severity(i);
        page->model()->setStatusIcons(icons);
    }
    // Qt's own sorting stays off; a click on a column goes to the controller instead. The header
    // must be made clickable for that, since it sends sectionClicked only when its sections are.
    LinksListView->setSortingEnabled(false);
    LinksListView->header()->setSectionsClickable(true);
    // A column dragged to nothing is how the user hides it (its option follows).
    LinksListView->header()->setMinimumSectionSize(0);
    // The list's selection model is used just below, so these connections must follow attach(). A
    // view gets a new selection model whenever a model is set, and a connection made earlier would
    // stay with the old one.
    connect(LinksListView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { controllers().links().LinksListViewColumnClick(column); });
    // A row the user selects, not the current row focus gives the list.
    connect(LinksListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { controllers().links().LinksListViewSelectItem(); });
    // This hook is global but holds the window's pointer, so tearDownLinksPage() has to clear it
    // before the window goes; a later progress call would otherwise reach a destroyed window.
    gCommandHooks.linkCheckProgress = [this](bool completed) { controllers().links().linkCheckProgress(completed); };
    if (m_resultsWindow) {
        // The results are updated before the image, which is drawn from them, and the caller gets
        // the result of the first step. The document is dereferenced at once and so must not be
        // null. The links are recounted for the image only when the flags hold UPDATE_LINK_MODE3.
        m_resultsWindow->hooks().updateLinks = [](fileinfoclass *doc, unsigned flags) {
            const int r = KyDocuments::updateLinksResults(*doc, flags & KyResultsWindow::UPDATE_FORCE);
            KyDocuments::updateResults_LinksSheetImageIndex(
                *doc, (flags & KyResultsWindow::UPDATE_LINK_MODE3) ? KyLinksPage::IMAGE_SET | KyLinksPage::IMAGE_RECOUNT
                                                                   : KyLinksPage::IMAGE_SET);
            return r;
        };
        // Sets the image alone, without updating the list or asking for a recount.
        m_resultsWindow->hooks().updateLinksImage = [](fileinfoclass *doc) {
            KyDocuments::updateResults_LinksSheetImageIndex(*doc, KyLinksPage::IMAGE_SET);
        };
    }
    controllers().links().updateLinkCheckButtons();
    setUpLinksMenus();
}

void TQVLMWForm::tearDownLinksPage() { gCommandHooks.linkCheckProgress = nullptr; }

void TQVLMWForm::bringLinksTabForward()
{
    // Nothing is done when the page is already in front, so the user's tab options are not touched
    // in that case.
    if (!ResultsPageControl || !LinksSheet || ResultsPageControl->currentWidget() == LinksSheet) return;
    // The user may have switched the Links tab off. Its option is turned on and the tabs are
    // updated first, because setCurrentWidget() has no effect on a page the control doesn't hold.
    if (prg && prg->iface && !(prg->iface->Flags3 & interfaceclass::Flags3Bits::TAB_LINKS)) {
        prg->iface->Flags3 |= interfaceclass::Flags3Bits::TAB_LINKS;
        updateView2Int(V2_RESULTS_TABS);
    }
    ResultsPageControl->setCurrentWidget(LinksSheet);
}

// ---------------------------------------------------------------------------
// the list's menu, columns, double click and opening

namespace {

// Bits that add up to one export: 0x1 alone is all links as text, 0x1 with 0x2 gives 0x3 for the
// bad ones only, and 0x1 with 0x20 gives 0x21 for CSV.
constexpr unsigned kLinkExportLinks = 0x1, kLinkExportBadOnly = 0x2, kLinkExportCsv = 0x20;
// addLinkItemsToResultsPopup() deletes by these names what it inserted the time before. Entries 0
// to 2 are the commands in menu order and 3 is the separator. An item inserted there under a name
// not listed here would pile up, one more at each opening.
const char *const kLinkItemNames[] = {"ResultsPopupMenuOpenLink", "ResultsPopupMenuOpenLinkInBrowser",
                                      "ResultsPopupCopyLink", "ResultsPopupLinkSeparator"};

// Null when there is no prg or it has no interface options, so callers test the result before
// reading a flag.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

} // namespace

void TQVLMWForm::setUpLinksMenus()
{
    LinksListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scrolling view reports the position relative to its viewport, not to the whole widget with
    // its header, so the viewport does the mapping. The panel below is a plain widget and maps its
    // own positions.
    connect(LinksListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (ResultsPopupMenu) ResultsPopupMenu->popup(LinksListView->viewport()->mapToGlobal(at));
    });
    connect(LinksListView, &QAbstractItemView::doubleClicked, this,
            [this] { controllers().links().LinksListViewDblClick(); });
    if (QAction *hide = action("HideLinkInformationPanelMenuItem")) {
        hide->setEnabled(true);
        connect(hide, &QAction::triggered, this, [this] { controllers().links().ViewLinkInfoPanelClick(); });
    }
    LinksPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LinksPanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { LinkInfoPanelPopupMenu->popup(LinksPanel->mapToGlobal(at)); });
    // The second entry leads to the same handler as the panel's own hide item above.
    const std::pair<const char *, KyCommandFn> toggles[] = {
        {"ViewResultsPagesLinks", on<&KyViewController::ViewResultsPagesLinksClick>},
        {"ViewLinkInfoPanel", on<&KyLinksController::ViewLinkInfoPanelClick>}};
    for (const auto &[name, handler] : toggles) {
        QAction *a = action(name);
        if (!a) continue;
        a->setEnabled(true);
        // The loop's names are references into a local array that is gone when the action fires.
        // The capture therefore copies the function pointer into the lambda.
        connect(a, &QAction::triggered, this, [this, handler = handler] { handler(*this); });
    }
    if (!ResultsPopupMenu) return;
    // Connected even if the Links submenu turns out to be missing below, since the link items go
    // into the results menu itself.
    connect(ResultsPopupMenu, &QMenu::aboutToShow, this, &TQVLMWForm::addLinkItemsToResultsPopup);
    auto *linksItem = ResultsPopupMenu->findChild<QAction *>(QStringLiteral("ResultsPopupLinks"));
    QMenu *links = linksItem ? linksItem->menu() : nullptr;
    if (!links) return;
    linksItem->setEnabled(true);
    // The object name matters as much as the caption: setCheckButtons() and the menus' opening
    // handlers find these items by it, so renaming one here means renaming it there.
    auto item = [this](QMenu *menu, const char *name, const QString &caption, auto handler) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    item(links, "ResultsPopupCheckLinks", QStringLiteral("&Check Links"),
         [this] { controllers().links().LinksPlayBtnClick(); });
    item(links, "ResultsPopupStopCheckingLinks", QStringLiteral("&Stop Checking Links"),
         [this] { controllers().links().LinksStopBtnClick(); });
    item(links, "ResultsPopupResetLinkCache", QStringLiteral("Clear (&Reset) Link Cache"),
         [this] { controllers().links().ResultsPopupResetLinkCacheClick(); });
    item(links, "ResultsPopupLinkCheckingOptions", QStringLiteral("&Link Checking Options"),
         [this] { controllers().links().LinksNetworkOptionsBtnClick(); });
    links->addSeparator();
    item(links, "ResultsPopupShowOnlyBadLinks", QStringLiteral("Show Only Bad Links When >500"), [this] {
        controllers().links().ResultsPopupShowOnlyBadLinksClick();
    })->setCheckable(true);
    QMenu *columns = links->addMenu(QStringLiteral("Show C&olumns"));
    columns->menuAction()->setObjectName(QStringLiteral("LinksColumns"));
    connect(columns, &QMenu::aboutToShow, this, [this] { controllers().links().LinksColumnsClick(); });
    // The column options are spread over two words: Content-Type is a bit of Flags3, the other six
    // are bits of Flags4. A row therefore names its word by member pointer as well as its bit, and
    // toggleColumn() gets both.
    struct Column {
        const char *name, *caption;
        uint32_t interfaceclass::*word;
        uint32_t bit;
    };
    using B3 = interfaceclass::Flags3Bits;
    using B4 = interfaceclass::Flags4Bits;
    // The table is static because each item's handler keeps a reference to its row and uses it
    // long after this method has returned.
    static const Column kColumns[] = {
        {"LinksColumnsOrder", "&Order", &interfaceclass::Flags4, B4::LINKS_ORDER_COLUMN},
        {"LinksColumnsLink", "&Link", &interfaceclass::Flags4, B4::LINKS_LINK_COLUMN},
        {"LinksColumnsAbsoluteURL", "&Absolute URL", &interfaceclass::Flags4, B4::LINKS_ABSOLUTE_COLUMN},
        {"LinksColumnsType", "&Type", &interfaceclass::Flags4, B4::LINKS_TYPE_COLUMN},
        {"LinksColumnsBytes", "&Bytes", &interfaceclass::Flags4, B4::LINKS_BYTES_COLUMN},
        {"LinksColumnsContentType", "Co&ntent-Type", &interfaceclass::Flags3, B3::LINKS_CONTENT_TYPE_COLUMN},
        {"LinksColumnsComment", "&Comment", &interfaceclass::Flags4, B4::LINKS_COMMENT_COLUMN},
    };
    for (const Column &c : kColumns) {
        item(columns, c.name, QString::fromUtf8(c.caption), [this, &c] {
            controllers().links().toggleColumn(c.word, c.bit);
        })->setCheckable(true);
    }
    columns->addSeparator();
    for (bool all : {true, false}) {
        item(columns, all ? "LinksColumnsAll" : "LinksColumnsDefault",
             all ? QStringLiteral("All") : QStringLiteral("&Default"),
             [this, all] { controllers().links().setAllColumns(all); });
    }
    // The check mark is read from the option each time the submenu opens, so it also follows a
    // change made elsewhere; without options it is cleared.
    connect(links, &QMenu::aboutToShow, this, [this] {
        if (QAction *a = action("ResultsPopupShowOnlyBadLinks"))
            a->setChecked(ifc() && (ifc()->Flags4 & interfaceclass::Flags4Bits::SHOW_ONLY_BAD_LINKS));
    });
    links->addSeparator();
    struct Export {
        const char *name, *caption, *hint;
        unsigned flags;
    };
    // Static for the same reason as the columns: the handlers refer to the rows when they are
    // clicked.
    static const Export kExports[] = {
        {"ResultsPopupExportLinksAll", "E&xport Links to Text (all)",
         "Create a text document with all the links, one per line. Allows easy cutting, pasting, and printing of "
         "links.",
         kLinkExportLinks},
        {"ResultsPopupExportLinksBad", "Export Links to Text (bad)",
         "Create a text document with only the bad links, one per line. Allows easy cutting, pasting, and printing "
         "of links.",
         kLinkExportLinks | kLinkExportBadOnly},
        {"ResultsPopupExportLinksCSVAll", "Export Links to CSV (all)",
         "Create a text document in CSV format with all fields and links, one link per line.",
         kLinkExportLinks | kLinkExportCsv},
    };
    for (const Export &e : kExports)
        item(links, e.name, QString::fromUtf8(e.caption), [this, &e] {
            controllers().links().exportLinksToNewDocument(e.flags);
        })->setStatusTip(QString::fromUtf8(e.hint));
}

// Runs before each opening of the results menu. The link items are taken out and made anew, so
// they fit the page and the link selected at that moment.
void TQVLMWForm::addLinkItemsToResultsPopup()
{
    // Deleting an action also takes it out of the menu, and deleting the null that findChild()
    // gives for a missing one does nothing, as on the first opening. Direct children are enough
    // because the items are made below with this menu as their parent.
    for (const char *name : kLinkItemNames)
        delete ResultsPopupMenu->findChild<QAction *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    controllers().links().updateLinkCheckButtons();
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    // No document counts as no links, which disables the two text exports.
    const bool anyLinks = doc && KyDocuments::getInteger(*doc, KyLinksPage::COUNT_LINKS) > 0;
    for (const char *name : {"ResultsPopupExportLinksAll", "ResultsPopupExportLinksBad"})
        if (QAction *a = ResultsPopupMenu->findChild<QAction *>(QString::fromLatin1(name))) a->setEnabled(anyLinks);
    // The link commands need the Links page in front and a link to act on. When either is missing
    // the menu opens without them, the old ones being gone already.
    if (ResultsPageControl->currentWidget() != LinksSheet || !controllers().links().popupLink()) return;
    // Only the wording of the browser item's hint depends on this; the handler is the same either
    // way.
    const bool inPanel = ifc() && (ifc()->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS);
    struct LinkItem {
        const char *name;
        QString caption, hint;
        void (KyLinksController::*handler)();
    } items[] = {
        {kLinkItemNames[0], QStringLiteral("Open Link in &Editor"),
         QStringLiteral("Open the selected link in the editor."), &KyLinksController::ResultsPopupMenuOpenLinkClick},
        {kLinkItemNames[1], QStringLiteral("Open Link in &Browser"),
         inPanel ? QStringLiteral("Open the selected link in the integrated web browser.")
                 : QStringLiteral("Open the selected link in an external viewer or web browser."),
         &KyLinksController::ResultsPopupMenuOpenLinkInBrowserClick},
        {kLinkItemNames[2], QStringLiteral("Copy Li&nk to Clipboard"),
         QStringLiteral("Copy the absolute URL of the selected link to the clipboard."),
         &KyLinksController::ResultsPopupCopyLinkToClipboardClick},
    };
    // Everything is inserted before the item that was first until now, which keeps the order of
    // the table: Editor, Browser, Copy, separator, then the old first item. In an empty menu this
    // is null, and insertAction() then appends.
    QAction *top = ResultsPopupMenu->actions().value(0);
    for (const LinkItem &it : items) {
        auto *a = new QAction(it.caption, ResultsPopupMenu);
        a->setObjectName(QString::fromLatin1(it.name));
        a->setStatusTip(it.hint);
        // The handler is copied into the lambda because the table is local to this call, while the
        // item stays until the next opening.
        connect(a, &QAction::triggered, this, [this, handler = it.handler] { (controllers().links().*handler)(); });
        ResultsPopupMenu->insertAction(top, a);
    }
    auto *separator = new QAction(ResultsPopupMenu);
    separator->setSeparator(true);
    // The separator needs a name as well, or the next opening could not find and remove it.
    separator->setObjectName(QString::fromLatin1(kLinkItemNames[3]));
    ResultsPopupMenu->insertAction(top, separator);
}
