// The main window's Links page: its toolbar, labels and list wiring, the
// link-check commands (check, stop, cache reset, options), the progress the
// engine reports through the command drain, and the list's handlers
// (select, sort, copy).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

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
#include "base/text/TextBridge.h"
#include "base/url/KyURL.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/EditorLinkStore.h"
#include "documents/links/KyLinksPage.h"
#include "mainwindow/editor_MainForm.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsWindow.h"

namespace {

constexpr uint32_t kLinkCheckMessageNumber = 32769;
constexpr unsigned ENGINE_OPTIONS_LINK_PAGE = 32;
constexpr unsigned STATUS_KIND_0 = 0, STATUS_KIND_4 = 4;

bool engineBound() { return KyEngine::isBound(); }
int64_t linkChecksRunning() { return engineBound() ? KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) : 0; }

} // namespace

void TQVLMWForm::setUpLinksPage()
{
    auto *layout = new QHBoxLayout(LinksPanel);
    layout->setContentsMargins(2, 2, 2, 2);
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

    auto tool = [this](const char *name, const QString &caption, const QString &hint, void (TQVLMWForm::*handler)()) {
        QAction *a = ResultsLinksToolbar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty()) a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    LinksPlayBtn = tool("LinksPlayBtn", QStringLiteral("&Check Links"), QString(), &TQVLMWForm::LinksPlayBtnClick);
    LinksStopBtn = tool("LinksStopBtn", QStringLiteral("&Stop Checking Links"), QString(),
                        &TQVLMWForm::LinksStopBtnClick);
    tool("LinksNetworkOptionsBtn", QStringLiteral("&Link Checking Options"), QString(),
         &TQVLMWForm::LinksNetworkOptionsBtnClick);
    tool("LinksHelpBtn", QStringLiteral("&Help"), QStringLiteral("Link checker help"), &TQVLMWForm::LinksHelpBtnClick);

    KyLinksPage::Hooks hooks;
    hooks.updateLinkCheckButtons = [this] { updateLinkCheckButtons(); };
    hooks.setSheetImage = [this](int image) {
        linksSheetImage = image;
        LinksSheet->setProperty("ImageIndex", image);
        if (const int tab = ResultsPageControl ? ResultsPageControl->indexOf(LinksSheet) : -1; tab >= 0)
            ResultsPageControl->setTabIcon(tab, KyResultsIcons::severity(image));
    };
    hooks.setMessageWindowText = [this](const QString &text) {
        if (!ResultsMessageEdit) return;
        KyEdit::reset(ResultsMessageEdit);
        KyEdit::addLine(static_cast<QObject *>(ResultsMessageEdit), text.toStdU16String().c_str());
    };
    m_linksPage = KyLinksPage::attach(LinksListView, LinkLabel, AbsoluteLabel, std::move(hooks));
    // Rows and the tab share the results' status images: bad, warning, not checked, good, none.
    if (m_linksPage && m_linksPage->model()) {
        QList<QIcon> icons;
        for (int i = 0; i < KyResultsIcons::kCount; ++i)
            icons << KyResultsIcons::severity(i);
        m_linksPage->model()->setStatusIcons(icons);
    }
    LinksListView->setSortingEnabled(false);
    LinksListView->header()->setSectionsClickable(true);
    // A column dragged to nothing is how the user hides it (its option follows).
    LinksListView->header()->setMinimumSectionSize(0);
    connect(LinksListView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { LinksListViewColumnClick(column); });
    connect(LinksListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { LinksListViewSelectItem(); });
    gCommandHooks.linkCheckProgress = [this](bool completed) { linkCheckProgress(completed); };
    if (m_resultsWindow) {
        m_resultsWindow->hooks().updateLinks = [](fileinfoclass *doc, unsigned flags) {
            const int r = doc->updateLinksResults(flags & KyResultsWindow::UPDATE_FORCE);
            doc->updateResults_LinksSheetImageIndex((flags & KyResultsWindow::UPDATE_LINK_MODE3)
                                                        ? KyLinksPage::IMAGE_SET | KyLinksPage::IMAGE_RECOUNT
                                                        : KyLinksPage::IMAGE_SET);
            return r;
        };
    }
    updateLinkCheckButtons();
    setUpLinksMenus();
}

void TQVLMWForm::tearDownLinksPage() { gCommandHooks.linkCheckProgress = nullptr; }

void TQVLMWForm::bringLinksTabForward()
{
    if (!ResultsPageControl || !LinksSheet || ResultsPageControl->currentWidget() == LinksSheet) return;
    if (prg && prg->iface && !(prg->iface->Flags3 & interfaceclass::Flags3Bits::TAB_LINKS)) {
        prg->iface->Flags3 |= interfaceclass::Flags3Bits::TAB_LINKS;
        updateView2Int(V2_RESULTS_TABS);
    }
    ResultsPageControl->setCurrentWidget(LinksSheet);
}

void TQVLMWForm::LinksPlayBtnClick()
{
    if (engineBound() && KyEngine::PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED) != 0) {
        if (prg) fileinfoclass::reset_ForLinkCacheReset(&prg->vol.openDocuments);
        KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED, 0);
    }
    LinksPlayBtnClickAux(LINKCHECK_USER);
}

int TQVLMWForm::LinksPlayBtnClickAux(unsigned flags)
{
    if (isShuttingDown() || (prg && prg->vol.shutdown.load())) return -1;
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs) return 0;
    if (tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (!doc || !engineBound()) return 0;
    const bool automatic = flags & LINKCHECK_AUTOMATIC;
    if (automatic && !(flags & LINKCHECK_FORCE) && doc->linkCheckMark) return 2;
    if (flags & LINKCHECK_TAB_FIRST) bringLinksTabForward();
    if (automatic) doc->linkCheckMark = true;
    if (!(flags & LINKCHECK_NO_TAB)) bringLinksTabForward();
    doc->update2(6);
    if (automatic && doc->getInteger(KyLinksPage::COUNT_NOT_CHECKED) < 1) {
        const bool badToo = prg &&
                            KyEngine::PMQGetFlag(prg->cfghandle(), QVE_CFG_FLAGS_1033, QVE_CFG1033_AUTO_LINKCHECK_BAD);
        if (!(badToo && doc->getInteger(KyLinksPage::COUNT_BAD) >= 1)) return 3;
    }
    if (linkChecksRunning() >= 1) {
        updateLinkCheckButtons();
        return 0;
    }
    const int64_t job = KyEngine::PMQGetNewHandle(QVE_KIND_JOB);
    if (job < 0) return 0;
    if (KyEngineCalls::setInteger(job, QVE_JOB_TYPE, QVE_JOB_LINKCHECK_RUN) < 0) return 0;
    const auto *handOver = findChild<TPMQEditorMessageWindow *>();
    const StrStore window(uint64_t(
        reinterpret_cast<quintptr>(handOver ? static_cast<const void *>(handOver) : static_cast<const void *>(this))));
    if (KyEngineCalls::setString(job, QVE_JOB_LINE, window.c_str()) != 0) return 0;
    if (KyEngineCalls::setString(job, QVE_JOB_LINE, StrStore(int32_t(kLinkCheckMessageNumber)).c_str()) != 0) return 0;
    if (KyEngineCalls::runJob(this, prg ? prg->cfghandle() : -1, job, 0) >= 0) {
        setStatusBarText(u"Checking links...", STATUS_KIND_0);
        updateLinkCheckButtons();
    }
    return 0;
}

void TQVLMWForm::LinksStopBtnClick()
{
    bringLinksTabForward();
    if (engineBound()) KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1);
    setStatusBarText(u"Stopping link check... please wait...", STATUS_KIND_4);
    if (m_linksPage && m_linksPage->shownDocument()) m_linksPage->shownDocument()->linkCheckMark = true;
}

void TQVLMWForm::updateLinkCheckButtons()
{
    if (!engineBound()) return;
    const int64_t running = linkChecksRunning();
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    const bool canStart = running < 1 && doc && doc->getInteger(KyLinksPage::COUNT_LINKS) > 0;
    if (LinksPlayBtn) LinksPlayBtn->setEnabled(canStart);
    if (LinksStopBtn) LinksStopBtn->setEnabled(running > 0);
    if (QAction *a = action("ResultsPopupCheckLinks")) a->setEnabled(canStart);
    if (QAction *a = action("ResultsPopupStopCheckingLinks")) a->setEnabled(running > 0);
}

void TQVLMWForm::ResultsPopupResetLinkCacheClick()
{
    if (engineBound()) KyEngine::PMQSetInteger3(QVE_ENGINE_LINKS, 0);
}

void TQVLMWForm::LinksNetworkOptionsBtnClick()
{
    if (engineBound()) ShowValidatorOptions(this, ENGINE_OPTIONS_LINK_PAGE);
}

void TQVLMWForm::linkCheckProgress(bool completed)
{
    if (completed && prg) {
        // Every open document recounts with the final results, not only the
        // one shown: a document left behind must not stay "not checked".
        for (uint64_t i = 0, n = prg->vol.openDocuments.size(); i < n; ++i) {
            fileinfoclass *d = prg->vol.openDocuments.at(i);
            if (d && d->linkOccurrences && d->linkOccurrences->options && d->linkOccurrences->options->size() > 4)
                (*d->linkOccurrences->options)[LINKCOUNTER_COUNTED] = 0;
        }
    }
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (!doc) return;
    // The pull skips results an earlier pull of the check found settled: the
    // engine keeps them until its cache is cleared, and after a clear every
    // record is read.
    const bool cacheCleared = engineBound() &&
                              KyEngine::PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED) != 0;
    doc->updateResults_LinksSheetImageIndex(KyLinksPage::IMAGE_SET | KyLinksPage::IMAGE_RECOUNT |
                                            (cacheCleared ? 0 : KyLinksPage::IMAGE_WHILE_CHECKING));
    if (!completed) return;
    doc->updateLinksResults(KyLinksPage::FILL_FORCE);
    updateLinkCheckButtons();
}

void TQVLMWForm::LinksListViewColumnClick(int column)
{
    if (fileinfoclass *doc = getActiveFileInfoClassPtr()) doc->SortLinks(column, KyLinksPage::SORT_CLICK);
}

void TQVLMWForm::LinksListViewSelectItem()
{
    if (!m_linksPage) return;
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs) return;
    if (tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
    m_linksPage->selectItem(getActiveFileInfoClassPtr());
}

void TQVLMWForm::ResultsPopupCopyLinkToClipboardClick()
{
    const QString lines = m_linksPage ? m_linksPage->selectedAbsoluteUrls() : QString();
    if (lines.isEmpty()) {
        setStatusBarText(u"Couldn't copy any links.", STATUS_INFO);
        return;
    }
    if (QClipboard *c = QGuiApplication::clipboard()) c->setText(lines);
}

// ---------------------------------------------------------------------------
// the list's menu, columns, double click and opening

namespace {

constexpr unsigned kUpdateResultsLinksRefresh = 39;
constexpr unsigned kLinkExportLinks = 0x1, kLinkExportBadOnly = 0x2, kLinkExportCsv = 0x20;
const char *const kLinkItemNames[] = {"ResultsPopupMenuOpenLink", "ResultsPopupMenuOpenLinkInBrowser",
                                      "ResultsPopupCopyLink", "ResultsPopupLinkSeparator"};

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

// The address of an http, https or file link; anything else is not opened.
QString schemeOf(const QString &link)
{
    const QUrl url(link);
    return url.isValid() ? url.scheme().toLower() : QString();
}

} // namespace

void TQVLMWForm::setUpLinksMenus()
{
    LinksListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LinksListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (ResultsPopupMenu) ResultsPopupMenu->popup(LinksListView->viewport()->mapToGlobal(at));
    });
    connect(LinksListView, &QAbstractItemView::doubleClicked, this, [this] { LinksListViewDblClick(); });
    if (QAction *hide = action("HideLinkInformationPanelMenuItem")) {
        hide->setEnabled(true);
        connect(hide, &QAction::triggered, this, &TQVLMWForm::ViewLinkInfoPanelClick);
    }
    LinksPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LinksPanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { LinkInfoPanelPopupMenu->popup(LinksPanel->mapToGlobal(at)); });
    for (auto [name, handler] : {std::pair{"ViewResultsPagesLinks", &TQVLMWForm::ViewResultsPagesLinksClick},
                                 std::pair{"ViewLinkInfoPanel", &TQVLMWForm::ViewLinkInfoPanelClick}}) {
        QAction *a = action(name);
        if (!a) continue;
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, handler);
    }
    if (!ResultsPopupMenu) return;
    connect(ResultsPopupMenu, &QMenu::aboutToShow, this, &TQVLMWForm::addLinkItemsToResultsPopup);
    auto *linksItem = ResultsPopupMenu->findChild<QAction *>(QStringLiteral("ResultsPopupLinks"));
    QMenu *links = linksItem ? linksItem->menu() : nullptr;
    if (!links) return;
    linksItem->setEnabled(true);
    auto item = [this](QMenu *menu, const char *name, const QString &caption, auto handler) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    item(links, "ResultsPopupCheckLinks", QStringLiteral("&Check Links"), [this] { LinksPlayBtnClick(); });
    item(links, "ResultsPopupStopCheckingLinks", QStringLiteral("&Stop Checking Links"),
         [this] { LinksStopBtnClick(); });
    item(links, "ResultsPopupResetLinkCache", QStringLiteral("Clear (&Reset) Link Cache"),
         [this] { ResultsPopupResetLinkCacheClick(); });
    item(links, "ResultsPopupLinkCheckingOptions", QStringLiteral("&Link Checking Options"),
         [this] { LinksNetworkOptionsBtnClick(); });
    links->addSeparator();
    item(links, "ResultsPopupShowOnlyBadLinks", QStringLiteral("Show Only Bad Links When >500"), [this] {
        ResultsPopupShowOnlyBadLinksClick();
    })->setCheckable(true);
    QMenu *columns = links->addMenu(QStringLiteral("Show C&olumns"));
    columns->menuAction()->setObjectName(QStringLiteral("LinksColumns"));
    connect(columns, &QMenu::aboutToShow, this, &TQVLMWForm::LinksColumnsClick);
    struct Column {
        const char *name, *caption;
        uint32_t interfaceclass::*word;
        uint32_t bit;
    };
    using B3 = interfaceclass::Flags3Bits;
    using B4 = interfaceclass::Flags4Bits;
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
            if (!ifc()) return;
            ifc()->*c.word ^= c.bit;
            updateView2Int(V2_LINK_COLUMNS);
        })->setCheckable(true);
    }
    columns->addSeparator();
    constexpr uint32_t allColumns = B4::LINKS_ORDER_COLUMN | B4::LINKS_LINK_COLUMN | B4::LINKS_ABSOLUTE_COLUMN |
                                    B4::LINKS_TYPE_COLUMN | B4::LINKS_BYTES_COLUMN | B4::LINKS_COMMENT_COLUMN;
    for (bool all : {true, false}) {
        item(columns, all ? "LinksColumnsAll" : "LinksColumnsDefault",
             all ? QStringLiteral("All") : QStringLiteral("&Default"), [this, all] {
                 if (!ifc()) return;
                 ifc()->Flags4 |= allColumns;
                 if (all)
                     ifc()->Flags3 |= B3::LINKS_CONTENT_TYPE_COLUMN;
                 else
                     ifc()->Flags3 &= ~B3::LINKS_CONTENT_TYPE_COLUMN;
                 updateView2Int(V2_LINK_COLUMNS);
             });
    }
    connect(links, &QMenu::aboutToShow, this, [this] {
        if (QAction *a = action("ResultsPopupShowOnlyBadLinks"))
            a->setChecked(ifc() && (ifc()->Flags4 & interfaceclass::Flags4Bits::SHOW_ONLY_BAD_LINKS));
    });
    links->addSeparator();
    struct Export {
        const char *name, *caption, *hint;
        unsigned flags;
    };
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
            exportLinksToNewDocument(e.flags);
        })->setStatusTip(QString::fromUtf8(e.hint));
}

void TQVLMWForm::exportLinksToNewDocument(unsigned exportFlags)
{
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (!doc) return;
    AddNewFileTabArgsClass args;
    if (addNewFileTab(args) < 0 || !args.addedfic()) return;
    doc->exportLinks(args.addedfic(), exportFlags);
    if (m_activeEditView) KyEdit::setCursor(m_activeEditView, 0, 0, 0);
}

void TQVLMWForm::addLinkItemsToResultsPopup()
{
    for (const char *name : kLinkItemNames)
        delete ResultsPopupMenu->findChild<QAction *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    updateLinkCheckButtons();
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    const bool anyLinks = doc && doc->getInteger(KyLinksPage::COUNT_LINKS) > 0;
    for (const char *name : {"ResultsPopupExportLinksAll", "ResultsPopupExportLinksBad"})
        if (QAction *a = ResultsPopupMenu->findChild<QAction *>(QString::fromLatin1(name))) a->setEnabled(anyLinks);
    if (ResultsPageControl->currentWidget() != LinksSheet || !m_linksPage) return;
    const EditorLinkStore_Loc *loc = m_linksPage->currentOccurrence();
    if (!loc || !loc->main) return;
    const QString absolute = toQString(loc->main->link);
    if (absolute.isEmpty() || (absolute.startsWith(QLatin1Char('[')) && absolute.endsWith(QLatin1Char(']')))) return;
    const bool inPanel = ifc() && (ifc()->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS);
    struct LinkItem {
        const char *name;
        QString caption, hint;
        void (TQVLMWForm::*handler)();
    } items[] = {
        {kLinkItemNames[0], QStringLiteral("Open Link in &Editor"),
         QStringLiteral("Open the selected link in the editor."), &TQVLMWForm::ResultsPopupMenuOpenLinkClick},
        {kLinkItemNames[1], QStringLiteral("Open Link in &Browser"),
         inPanel ? QStringLiteral("Open the selected link in the integrated web browser.")
                 : QStringLiteral("Open the selected link in an external viewer or web browser."),
         &TQVLMWForm::ResultsPopupMenuOpenLinkInBrowserClick},
        {kLinkItemNames[2], QStringLiteral("Copy Li&nk to Clipboard"),
         QStringLiteral("Copy the absolute URL of the selected link to the clipboard."),
         &TQVLMWForm::ResultsPopupCopyLinkToClipboardClick},
    };
    QAction *top = ResultsPopupMenu->actions().value(0);
    for (const LinkItem &it : items) {
        auto *a = new QAction(it.caption, ResultsPopupMenu);
        a->setObjectName(QString::fromLatin1(it.name));
        a->setStatusTip(it.hint);
        connect(a, &QAction::triggered, this, it.handler);
        ResultsPopupMenu->insertAction(top, a);
    }
    auto *separator = new QAction(ResultsPopupMenu);
    separator->setSeparator(true);
    separator->setObjectName(QString::fromLatin1(kLinkItemNames[3]));
    ResultsPopupMenu->insertAction(top, separator);
}

void TQVLMWForm::ResultsPopupShowOnlyBadLinksClick()
{
    if (!ifc()) return;
    ifc()->Flags4 ^= interfaceclass::Flags4Bits::SHOW_ONLY_BAD_LINKS;
    bringLinksTabForward();
    if (engineBound()) {
        updateResults(nullptr, kUpdateResultsLinksRefresh, 0);
        if (m_activeEditView) m_activeEditView->setFocus();
    }
}

void TQVLMWForm::ViewResultsPagesLinksClick()
{
    if (!ifc()) return;
    ViewResultsPageToggle(&ifc()->Flags3, interfaceclass::Flags3Bits::TAB_LINKS);
    updateResultsPagesChecks();
}

void TQVLMWForm::ViewLinkInfoPanelClick()
{
    if (!ifc()) return;
    ifc()->Flags2V45 ^= interfaceclass::Flags2V45Bits::LINK_INFO_PANEL;
    updateView(0);
    setMenuChecked("ViewLinkInfoPanel", ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::LINK_INFO_PANEL);
}

void TQVLMWForm::UpdateLinkColumnFlags()
{
    interfaceclass *i = ifc();
    if (!i || !LinksListView->model()) return;
    using B3 = interfaceclass::Flags3Bits;
    using B4 = interfaceclass::Flags4Bits;
    const std::pair<int, uint32_t> flags4[] = {{0, B4::LINKS_ORDER_COLUMN},    {1, B4::LINKS_LINK_COLUMN},
                                               {2, B4::LINKS_ABSOLUTE_COLUMN}, {4, B4::LINKS_TYPE_COLUMN},
                                               {5, B4::LINKS_BYTES_COLUMN},    {7, B4::LINKS_COMMENT_COLUMN}};
    auto shown = [this](int column) {
        return !LinksListView->isColumnHidden(column) && LinksListView->columnWidth(column) > 0;
    };
    for (auto [column, bit] : flags4) {
        if (shown(column))
            i->Flags4 |= bit;
        else
            i->Flags4 &= ~bit;
    }
    if (shown(6))
        i->Flags3 |= B3::LINKS_CONTENT_TYPE_COLUMN;
    else
        i->Flags3 &= ~B3::LINKS_CONTENT_TYPE_COLUMN;
}

void TQVLMWForm::LinksColumnsClick()
{
    UpdateLinkColumnFlags();
    interfaceclass *i = ifc();
    if (!i) return;
    using B3 = interfaceclass::Flags3Bits;
    using B4 = interfaceclass::Flags4Bits;
    const std::pair<const char *, bool> marks[] = {
        {"LinksColumnsOrder", i->Flags4 & B4::LINKS_ORDER_COLUMN},
        {"LinksColumnsLink", i->Flags4 & B4::LINKS_LINK_COLUMN},
        {"LinksColumnsAbsoluteURL", i->Flags4 & B4::LINKS_ABSOLUTE_COLUMN},
        {"LinksColumnsType", i->Flags4 & B4::LINKS_TYPE_COLUMN},
        {"LinksColumnsBytes", i->Flags4 & B4::LINKS_BYTES_COLUMN},
        {"LinksColumnsContentType", i->Flags3 & B3::LINKS_CONTENT_TYPE_COLUMN},
        {"LinksColumnsComment", i->Flags4 & B4::LINKS_COMMENT_COLUMN},
    };
    for (auto [name, on] : marks)
        if (QAction *a = ResultsPopupMenu->findChild<QAction *>(QString::fromLatin1(name))) a->setChecked(on);
}

void TQVLMWForm::storeWindowState() { UpdateLinkColumnFlags(); }

void TQVLMWForm::LinksListViewDblClick()
{
    KyEditView *view = m_activeEditView;
    if (!m_linksPage || (view != LMDEdit1 && view != LMDEdit2)) return;
    auto *tabs = qobject_cast<QTabBar *>(view->property("Tag").value<QObject *>());
    if (!tabs) return;
    if (tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
    const EditorLinkStore_Loc *loc = getActiveFileInfoClassPtr() ? m_linksPage->currentOccurrence() : nullptr;
    if (!loc || !loc->main || !loc->main->getActualLink()) return;
    QString text = QString::fromUtf16(loc->main->getActualLink());
    if (text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype blank = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (blank > 0) text.truncate(blank);
    }
    if (text.isEmpty()) return;
    // The previous double click's match still selected: go on from it.
    const bool next = text == linkDoubleClickText && view->hasSelection() && view->selectionText() == text;
    if (next)
        view->findFirst(text, false, true, false, false, true, -1, -1);
    else
        view->findFirst(text, false, true, false, false, true, 0, 0);
    linkDoubleClickText = text;
    view->setFocus();
    setStatusBarText(u"Press F3 to find the next matching link (if any).", STATUS_KIND_0);
}

void TQVLMWForm::ResultsPopupMenuOpenLinkClick()
{
    const EditorLinkStore_Loc *loc = m_linksPage ? m_linksPage->currentOccurrence() : nullptr;
    if (!loc || !loc->main) return;
    const EditorLinkStore_Main &m = *loc->main;
    QString link = toQString(m.link);
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    if (hash >= 0) link.truncate(hash);
    const QString scheme = schemeOf(link);
    AddNewFileTabArgsClass args;
    if (m.localPath && !m.localPath->isEmpty()) {
        args.set_filename(*m.localPath);
        args.flags = AddNewFileTabArgsClass::FLAG_FROM_COMMAND;
        addNewFileTab(args);
        return;
    }
    if (link.startsWith(QLatin1Char('/')) || scheme == QLatin1String("file")) {
        // A local file opens by its path, never down the web road.
        StrStore path(link.toStdU16String().c_str());
        if (scheme == QLatin1String("file") && !KyURL::createPathFromUrl(path)) return;
        if (scheme != QLatin1String("file")) {
            StrStore spaced = path;
            spaced.percentDecode_utf8();
            path.percentDecode_utf8(StrStore::PERCENT_PLUS_STAYS);
            if (QFileInfo::exists(toQString(spaced))) path = spaced;
        }
        args.set_filename(path);
        args.flags = AddNewFileTabArgsClass::FLAG_FROM_COMMAND;
        addNewFileTab(args);
        return;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        setStatusBarText(
            QStringLiteral("Links of the kind \"%1:\" are not opened.").arg(scheme).toStdU16String().c_str(),
            STATUS_INFO);
        return;
    }
    auto *request = new fileinfoextraclass();
    request->url = m.link;
    if (m.flags & EditorLinkStore_Main::FLAG_CREDENTIALS) {
        request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
        if (!request->credentials) request->credentials = std::make_unique<KyAuthStore>();
        if (m.userName && !request->credentials->username.matchCase(*m.userName))
            request->credentials->username = *m.userName;
        if (m.password && !request->credentials->password.matchCase(*m.password))
            KyAuthStore::setWiped(request->credentials->password, *m.password);
    }
    if (m.agent && !m.agent->isEmpty()) request->agent = KyRequestTables::magentarray.getOrAdd(*m.agent);
    args.set_filename(StrStore(link.toStdU16String().c_str()));
    // The tab opener fetches what it was handed as the request record.
    args.set_fiecptr(request);
    args.flags = AddNewFileTabArgsClass::FLAG_FETCH_REQUEST;
    addNewFileTab(args);
}

void TQVLMWForm::ResultsPopupMenuOpenLinkInBrowserClick()
{
    const EditorLinkStore_Loc *loc = m_linksPage ? m_linksPage->currentOccurrence() : nullptr;
    if (!loc || !loc->main) return;
    const QString link = toQString(loc->main->link);
    const QString scheme = schemeOf(link);
    const bool local = link.startsWith(QLatin1Char('/')) || scheme == QLatin1String("file");
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (ifc() && (ifc()->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS)) {
        if (!web && !local) {
            setStatusBarText(u"Only http, https and file links open in the integrated browser.", STATUS_INFO);
            return;
        }
        ifc()->Flags2V45 &= ~interfaceclass::Flags2V45Bits::BROWSER_PREVIEW_MODE;
        WBUpdateForPreviewMode();
        if (!WBIsBrowserOn()) ViewWebBrowserClick();
        if (!WBOpenCombo) return;
        WBOpenCombo->setEditText(link);
        WBGoButtonClick();
        return;
    }
    // The user's own programs get web addresses, mail addresses and local files only.
    if (!web && !local && scheme != QLatin1String("mailto")) {
        setStatusBarText(
            QStringLiteral("Links of the kind \"%1:\" are not opened.").arg(scheme).toStdU16String().c_str(),
            STATUS_INFO);
        return;
    }
    if (engineBound() && KyEngine::PMQDisplayHelpW)
        KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_OPEN_ADDRESS, link.toStdU16String().c_str(), 0);
}

void TQVLMWForm::LinksHelpBtnClick() { showHelpTopic(u"editor_results_window_links_tab.htm"); }
