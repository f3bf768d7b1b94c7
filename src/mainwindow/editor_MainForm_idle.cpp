// The window's side of the idle pass: each start-up stage's work on the
// widgets, the answers of the welcome dialog, and the five-minute save.  The
// pass itself, its staging over the first passes (1st, 2nd, 3rd, 5th, 10th,
// 50th), what each stage decides, the welcome timer, the command drain and
// the five-minute schedule are the idle controller's
// (mainwindow/controllers/KyIdleController).  Nothing polls: the idle driver
// runs a pass only after real events, the five-minute timer writes what a
// crash would otherwise lose (the recent lists, the open documents, the
// scratch pads, now and then the search histories and the toolbar layout) in
// one transaction, and a close asked for by a command is posted by the
// command itself (Timer1 stays off).
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

#include <mutex>

#include "app/BatchWizClass.h"
#include "app/commands/CommandArgumentStuff.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditView.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/startup/KyStartup.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/settings/KyRegistryExW.h"
#include "documents/web/TOpenFromWebForm.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_idlehost.h"
#include "platform/KyHttpCli.h"
#include "platform/KyIdleDriver.h"

namespace {

using Browser = KyBrowserController;

constexpr unsigned kSaveSearchHistories = 3;
// The batch checker's recent target lists, written as it writes them itself.
constexpr const char16_t *kBatchReopenKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard\\Reopen";
constexpr unsigned kRecentListRegFlags = StringArrayStore::REG_PATH_VALUES | StringArrayStore::REG_KEEP_OPEN;

// How long the last start-up text stays (its hold, and a little more).
constexpr int kStartupStatusMs = 2500;
// The Message Window's widest share of its dock before the third pass narrows it.
constexpr double kMessagePanelMaxShare = 0.9, kMessagePanelShare = 0.75;

size_t queuedCommands()
{
    std::lock_guard<std::recursive_mutex> lock(prg->vol.commandLock());
    return size_t(prg->vol.commandQueue.size() + prg->vol.openFileRequests.size());
}

} // namespace

KyIdleController &KyWindowControllers::idle() { return m_idle.make<KyWindowHosts::WindowIdleHost>(m_window); }

uint64_t TQVLMWForm::idleCount() const
{
    const KyIdleController *idle = m_controllers->idleIfMade();
    return idle ? idle->passes() : 0;
}

void TQVLMWForm::ApplicationEvents1Idle() { controllers().idle().pass(); }

void TQVLMWForm::cleanUp()
{
    controllers().help().releaseIdleQuickCheck();
    deleteRetiredEditDocuments(true);
}

// ---------------------------------------------------------------------------
// the start-up stages' work

bool KyWindowHosts::WindowIdleHost::closingDown() const { return QCoreApplication::closingDown(); }

void KyWindowHosts::WindowIdleHost::startUp()
{
    CloseSplashForm();
    // The find dialog's stored options (and both histories).
    w.controllers().search().dialogOptions();
    w.firstIdleTick = w.now();
    prg->vol.firstIdle = true;
    w.controllers().dragDrop().UpdateDragView();
    w.controllers().dynamicHelp().CreateDynamicHelpItem();
    createAskQuestionItem();
    w.controllers().shell().createShells();
    // A run whose windows nobody sees leaves the last session for the next start that shows it.
    if (!prg->vol.windowsUnseen) w.controllers().documents().reopenLastDocuments();
    w.updateTabControls();
    setSplashStatus(u"Finishing up...");
    // Once its hold is over the start-up text gives way to the product name,
    // unless something else has been reported meanwhile.
    QTimer::singleShot(kStartupStatusMs, &w, [this] {
        if (!w.isShuttingDown() && w.StatusBar_MainText->text().contains(QLatin1String("Finishing up...")))
            w.controllers().status().setStatusBarTextAux3(QStringLiteral("Quorvale"), 0);
    });
    w.setIdleHints();
    if (w.LMDEdit1->isVisible()) w.LMDEdit1->setFocus();
    w.updateStatusBar(SB_CURRENT_DOCUMENT | SB_CARET | SB_INSERT_MODE);
    w.updateCaption(nullptr, nullptr);
    startFiveMinuteTimer();
    w.updateTRect();
    // A browser docked beside the editors in preview mode shows its page.
    if (Browser::WBIsBrowserOn() && Browser::WBIsBrowserInPreviewMode() && !w.WBInTabDock() &&
        !w.WebBrowserPanelSPX->isFloating() && !w.WebBrowserPanelSPX->isHidden()) {
        const Qt::DockWidgetArea area = w.EditorsAndWBPanel->dockWidgetArea(w.WebBrowserPanelSPX);
        if (area == Qt::RightDockWidgetArea && w.VertPreviewSheet)
            w.MainPageControl->setCurrentWidget(w.VertPreviewSheet);
        if (area == Qt::BottomDockWidgetArea && w.HorzPreviewSheet)
            w.MainPageControl->setCurrentWidget(w.HorzPreviewSheet);
    }
}

void KyWindowHosts::WindowIdleHost::reloadSpellingOptions() { w.controllers().spell().reloadOptions(); }

void KyWindowHosts::WindowIdleHost::showValidationModes() { w.updateView2Int(V2_VALIDATION_MODES); }

void KyWindowHosts::WindowIdleHost::navigateBrowser() { w.controllers().preview().WBNavigate(nullptr, WBN_BY_MODE); }

void KyWindowHosts::WindowIdleHost::narrowMessagePanel()
{
    QDockWidget *panel = w.MessagePanelSPX;
    if (panel && !panel->isFloating() && panel->isVisible() && panel->parentWidget()) {
        const int room = panel->parentWidget()->contentsRect().width();
        if (panel->width() > kMessagePanelMaxShare * room)
            w.ResultsPanel->resizeDocks({panel}, {int(kMessagePanelShare * room)}, Qt::Horizontal);
    }
}

void KyWindowHosts::WindowIdleHost::lockToolbars(bool unlock)
{
    w.mwFlags |= TQVLMWForm::MW_TOOLBAR_LOCK;
    w.updateView_ToolbarLock(unlock ? TQVLMWForm::TOOLBARS_UNLOCK : 0);
}

void KyWindowHosts::WindowIdleHost::quickUpdateCheck() { w.controllers().help().goQuickUpdateCheck(0); }

void KyWindowHosts::WindowIdleHost::startFiveMinuteTimer()
{
    if (!w.FiveMinuteTimer || w.FiveMinuteTimer->isActive()) return;
    w.FiveMinuteTimer->start();
}

// ---------------------------------------------------------------------------
// the welcome timer and dialog

bool KyWindowHosts::WindowIdleHost::editorFocused()
{
    QWidget *focus = QApplication::focusWidget();
    return focus && w.isAncestorOf(focus) && (focus == w.LMDEdit1 || focus == w.LMDEdit2);
}

void KyWindowHosts::WindowIdleHost::showHelpTopic(const char16_t *topic)
{
    if (KyEngine::PMQDisplayHelpW)
        KyEngine::PMQDisplayHelpW(reinterpret_cast<void *>(w.winId()), QVE_REQUEST_HELP_TOPIC, topic, 0);
}

void KyWindowHosts::WindowIdleHost::showBrowserPage()
{
    if (w.BrowserSheet) w.MainPageControl->setCurrentWidget(w.BrowserSheet);
}

void KyWindowHosts::WindowIdleHost::openFile() { w.controllers().documents().FileOpenClick(); }

void KyWindowHosts::WindowIdleHost::showBatchChecker() { showBatchWizard(&w, 0); }

// ---------------------------------------------------------------------------
// each pass

size_t KyWindowHosts::WindowIdleHost::queuedCommands() { return ::queuedCommands(); }

void KyWindowHosts::WindowIdleHost::processCommands() { CommandArgumentStuff::process(); }

void KyWindowHosts::WindowIdleHost::requestPass() { KyIdleDriver::requestPass(); }

KyEditView *KyWindowHosts::WindowIdleHost::passView()
{
    KyEditView *view = qobject_cast<KyEditView *>(w.focusWidget());
    return view ? view : w.m_activeEditView;
}

void KyWindowHosts::WindowIdleHost::afterEnabling(bool docHasText)
{
    w.controllers().links().updateLinkCheckButtons();
    if (w.validateCurrentItem && w.validateCurrentItem->isEnabled() != docHasText)
        w.validateCurrentItem->setEnabled(docHasText);
}

void KyWindowHosts::WindowIdleHost::passWork(KyEditView *view, fileinfoclass *doc, uint64_t pass)
{
    Q_UNUSED(view);
    // The automatic background link check: once per result (linkCheckMark).
    if (prg->iface && (prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK))
        w.controllers().links().LinksPlayBtnClickAux(KyLinksController::CHECK_NO_TAB |
                                                     KyLinksController::CHECK_AUTOMATIC);
    refreshResultsLineCount(doc);
    showLongLineTip(doc);
    // The caret's deferred refresh catches up on the next pass (passes only
    // follow events, so waiting for every fifth could leave it stale).
    if (w.controllers().status().caretUpdatePending()) w.controllers().status().updateCaretLocation();
    w.updateInserters(pass);
    recheckLiveSpelling(pass);
}

void KyWindowHosts::WindowIdleHost::batchCheckerIdle()
{
    if (gBatchWizardForm) gBatchWizardForm->OnIdle();
}

// ---------------------------------------------------------------------------
// the five-minute timer

void KyWindowHosts::WindowIdleHost::saveRecoveryState(bool searchHistories, bool layoutDue)
{
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    KyRegistryExW::WriteBatch batch;
    w.controllers().documents().writeRecentLists(StringArrayStore::REG_KEEP_OPEN);
    w.SaveLastOpenFiles(KyDocumentsController::SLOF_KEEP_OPEN);
    KySaveScratchPads();
    if (gBatchWizardForm && prg->batchWiz)
        prg->batchWiz->RecentListFiles.writeToRegistry(store, KyReg::Root::CurrentUser, kBatchReopenKey,
                                                       KyDocumentsController::kRecentMax, kRecentListRegFlags);
    if (searchHistories) w.controllers().search().saveHistories(kSaveSearchHistories);
    if ((w.mwFlags & TQVLMWForm::MW_LAYOUT_MOVED) || layoutDue) {
        w.saveToolbarPositions(0);
        w.mwFlags &= ~TQVLMWForm::MW_LAYOUT_MOVED;
    }
    store->done();
    batch.finish();
}

void KyWindowHosts::WindowIdleHost::checkNumDocumentsOpen() { w.controllers().documents().checkNumDocumentsOpen(); }

bool KyWindowHosts::WindowIdleHost::openFromWebShown()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<TOpenFromWebForm *>(top) && top->isVisible()) return true;
    return false;
}
