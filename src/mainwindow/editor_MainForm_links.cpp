// The main window's Links page: its toolbar, labels and list wiring, the
// link-check commands (check, stop, cache reset, options), the progress the
// engine reports through the command drain, and the list's handlers
// (select, sort, copy).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolBar>
#include <QTreeView>

#include "app/commands/CommandArgumentStuff.h"
#include "app/commands/KySmallCommands.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/interfaceclass.h"
#include "app/startup/KyHandOver.h"
#include "documents/links/KyLinksPage.h"
#include "mainwindow/editor_MainForm.h"
#include "results/KyResultsWindow.h"

namespace {

constexpr uint32_t kLinkCheckMessageNumber = 32769;
constexpr uint32_t STATE_STOP_REQUEST = 0x1;
constexpr uint32_t STATE_LINK_CACHE_CLEARED = 0x200;
constexpr uint32_t CFG1033_ONLY_BAD_CANDIDATES = 32;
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

    KyLinksPage::Hooks hooks;
    hooks.updateLinkCheckButtons = [this] { updateLinkCheckButtons(); };
    hooks.setSheetImage = [this](int image) {
        linksSheetImage = image;
        LinksSheet->setProperty("ImageIndex", image);
    };
    hooks.setMessageWindowText = [this](const QString &text) {
        if (!ResultsMessageEdit) return;
        KyEdit::reset(ResultsMessageEdit);
        KyEdit::addLine(static_cast<QObject *>(ResultsMessageEdit), text.toStdU16String().c_str());
    };
    m_linksPage = KyLinksPage::attach(LinksListView, LinkLabel, AbsoluteLabel, std::move(hooks));
    LinksListView->setSortingEnabled(false);
    LinksListView->header()->setSectionsClickable(true);
    connect(LinksListView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { LinksListViewColumnClick(column); });
    connect(LinksListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { LinksListViewSelectItem(); });
    gCommandHooks.linkCheckProgress = [this](bool completed) { linkCheckProgress(completed); };
    if (m_resultsWindow) {
        m_resultsWindow->hooks().updateLinks = [](fileinfoclass *doc, unsigned flags) {
            const int r = doc->updateLinksResults(flags & KyResultsWindow::UPDATE_FORCE);
            doc->updateResults_LinksSheetImageIndex((flags & KyResultsWindow::UPDATE_LINK_MODE3) ? 0x3 : 0x1);
            return r;
        };
    }
    updateLinkCheckButtons();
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
    if (engineBound() && KyEngine::PMQGetFlag2(QVE_ENGINE_STATE, STATE_LINK_CACHE_CLEARED) != 0) {
        if (prg) fileinfoclass::reset_ForLinkCacheReset(&prg->vol.openDocuments);
        KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, STATE_LINK_CACHE_CLEARED, 0);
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
    if (automatic && doc->getInteger(128) < 1) {
        const bool badToo = prg &&
                            KyEngine::PMQGetFlag(prg->cfghandle(), QVE_CFG_FLAGS_1033, CFG1033_ONLY_BAD_CANDIDATES);
        if (!(badToo && doc->getInteger(64) >= 1)) return 3;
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
    if (engineBound()) KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, STATE_STOP_REQUEST, 1);
    setStatusBarText(u"Stopping link check... please wait...", STATUS_KIND_4);
    if (m_linksPage && m_linksPage->shownDocument()) m_linksPage->shownDocument()->linkCheckMark = true;
}

void TQVLMWForm::updateLinkCheckButtons()
{
    if (!engineBound()) return;
    const int64_t running = linkChecksRunning();
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    const bool canStart = running < 1 && doc && doc->getInteger(4) > 0;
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
    doc->updateResults_LinksSheetImageIndex(0x3);
    if (!completed) return;
    doc->updateLinksResults(0x2a);
    updateLinkCheckButtons();
}

void TQVLMWForm::LinksListViewColumnClick(int column)
{
    if (fileinfoclass *doc = getActiveFileInfoClassPtr()) doc->SortLinks(column, 0x1);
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
