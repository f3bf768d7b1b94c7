// The idle handler's stages and the window's timers.  The pass itself, its
// staging over the first passes (1st, 2nd, 3rd, 5th, 10th, 50th), the command
// drain and the five-minute schedule are the idle controller's
// (mainwindow/controllers/KyIdleController); the window does each stage's
// and each pass's work as its host.  Nothing polls: the idle
// driver runs a pass only after real events, the five-minute timer writes
// what a crash would otherwise lose (the recent lists, the open documents,
// the scratch pads, now and then the search histories and the toolbar
// layout) in one transaction, the welcome timer stops once it has shown its
// dialog or given up, and a close asked for by a command is posted by the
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
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"
#include "platform/KyHttpCli.h"
#include "platform/KyIdleDriver.h"

namespace {

using Browser = KyBrowserController;

constexpr unsigned kSaveSearchHistories = 3;
// The batch checker's recent target lists, written as it writes them itself.
constexpr const char16_t *kBatchReopenKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard\\Reopen";
constexpr unsigned kRecentListRegFlags = StringArrayStore::REG_PATH_VALUES | StringArrayStore::REG_KEEP_OPEN;

// volatileclass flags: a new installation; start-up tips queued with this flag replace an equal one.
constexpr unsigned kReplaceEqualCommand = 2;
// The welcome timer: first look, later looks, how many, and the quiet it waits for.
constexpr int kWelcomeFirstMs = 100, kWelcomeRetryMs = 5000;
constexpr uint64_t kWelcomeTries = 24;
// How long the last start-up text stays (its hold, and a little more).
constexpr int kStartupStatusMs = 2500;
constexpr int64_t kWelcomeCaretQuietMs = 1500, kWelcomeStatusQuietMs = 5000;
// The welcome dialog's buttons.
constexpr int kWelcomeContinue = 100, kWelcomeGettingStarted = 101, kWelcomeUrl = 102, kWelcomeLocal = 103,
              kWelcomeBatch = 104;
// The Message Window's widest share of its dock before the third pass narrows it.
constexpr double kMessagePanelMaxShare = 0.9, kMessagePanelShare = 0.75;

size_t queuedCommands()
{
    std::lock_guard<std::recursive_mutex> lock(prg->vol.commandLock());
    return size_t(prg->vol.commandQueue.size() + prg->vol.openFileRequests.size());
}

} // namespace

class TQVLMWForm::WindowIdleHost : public HostBase<KyIdleHost> {
public:
    using HostBase::HostBase;
    bool closingDown() const override { return QCoreApplication::closingDown(); }
    void closeWindow() override { w.close(); }
    void runStage(Stage stage) override
    {
        switch (stage) {
        case Stage::First: w.goFirstTimeIdleStuff(); break;
        case Stage::Second: w.goSecondTimeIdleStuff(); break;
        case Stage::Third: w.goThirdTimeIdleStuff(); break;
        case Stage::Fifth: w.go5TimeIdleStuff(); break;
        case Stage::Tenth: w.go10TimeIdleStuff(); break;
        case Stage::Fiftieth: w.go50TimeIdleStuff(); break;
        }
    }
    size_t queuedCommands() override { return ::queuedCommands(); }
    void processCommands() override { CommandArgumentStuff::process(); }
    void requestPass() override { KyIdleDriver::requestPass(); }
    void releaseRetiredDocuments(bool all) override { w.deleteRetiredEditDocuments(all); }
    KyEditView *passView() override
    {
        KyEditView *view = qobject_cast<KyEditView *>(w.focusWidget());
        return view ? view : w.m_activeEditView;
    }
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    Facts facts(KyEditView *view, fileinfoclass *doc) override { return w.idleFacts(view, doc); }
    QAction *enablingItem(const char *name) override { return w.idleItem(name); }
    void afterEnabling(bool docHasText) override
    {
        w.linksController().updateLinkCheckButtons();
        if (w.validateCurrentItem && w.validateCurrentItem->isEnabled() != docHasText)
            w.validateCurrentItem->setEnabled(docHasText);
    }
    void passWork(KyEditView *view, fileinfoclass *doc, uint64_t pass) override
    {
        Q_UNUSED(view);
        // The automatic background link check: once per result (linkCheckMark).
        if (prg->iface && (prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK))
            w.linksController().LinksPlayBtnClickAux(KyLinksController::CHECK_NO_TAB |
                                                     KyLinksController::CHECK_AUTOMATIC);
        w.refreshResultsLineCount(doc);
        w.showLongLineTip(doc);
        // The caret's deferred refresh catches up on the next pass (passes only
        // follow events, so waiting for every fifth could leave it stale).
        if (w.statusController().caretUpdatePending()) w.statusController().updateCaretLocation();
        w.updateInserters(pass);
        w.recheckLiveSpelling(pass);
    }
    void cleanUp() override { w.cleanUp(); }
    void batchCheckerIdle() override
    {
        if (gBatchWizardForm) gBatchWizardForm->OnIdle();
    }
    void saveRecoveryState(bool searchHistories, bool layoutDue) override
    {
        KyRegistryExW *store = prg->registry();
        if (!store) return;
        KyRegistryExW::WriteBatch batch;
        w.documentsController().writeRecentLists(StringArrayStore::REG_KEEP_OPEN);
        w.SaveLastOpenFiles(KyDocumentsController::SLOF_KEEP_OPEN);
        KySaveScratchPads();
        if (gBatchWizardForm && prg->batchWiz)
            prg->batchWiz->RecentListFiles.writeToRegistry(store, KyReg::Root::CurrentUser, kBatchReopenKey,
                                                           KyDocumentsController::kRecentMax, kRecentListRegFlags);
        if (searchHistories) w.searchController().saveHistories(kSaveSearchHistories);
        if ((w.mwFlags & MW_LAYOUT_MOVED) || layoutDue) {
            w.saveToolbarPositions(0);
            w.mwFlags &= ~MW_LAYOUT_MOVED;
        }
        store->done();
        batch.finish();
    }
    void checkNumDocumentsOpen() override { w.documentsController().checkNumDocumentsOpen(); }
};

KyIdleController &TQVLMWForm::idleController() { return m_controllers->idle.make<WindowIdleHost>(*this); }

uint64_t TQVLMWForm::idleCount() const
{
    const KyIdleController *idle = m_controllers->idle.get();
    return idle ? idle->passes() : 0;
}

// ---------------------------------------------------------------------------
// the idle handler

void TQVLMWForm::ApplicationEvents1Idle() { idleController().pass(); }

void TQVLMWForm::goFirstTimeIdleStuff()
{
    CloseSplashForm();
    // The find dialog's stored options (and both histories).
    searchController().dialogOptions();
    firstIdleTick = now();
    prg->vol.firstIdle = true;
    UpdateDragView();
    dynamicHelpController().CreateDynamicHelpItem();
    createAskQuestionItem();
    shellController().createShells();
    documentsController().reopenLastDocuments();
    updateTabControls();
    setSplashStatus(u"Finishing up...");
    // Once its hold is over the start-up text gives way to the product name,
    // unless something else has been reported meanwhile.
    QTimer::singleShot(kStartupStatusMs, this, [this] {
        if (!isShuttingDown() && StatusBar_MainText->text().contains(QLatin1String("Finishing up...")))
            statusController().setStatusBarTextAux3(QStringLiteral("Quorvale"), 0);
    });
    setIdleHints();
    if (LMDEdit1->isVisible()) LMDEdit1->setFocus();
    updateStatusBar(SB_CURRENT_DOCUMENT | SB_CARET | SB_INSERT_MODE);
    updateCaption(nullptr, nullptr);
    startFiveMinuteTimer();
    updateTRect();
    // A browser docked beside the editors in preview mode shows its page.
    if (Browser::WBIsBrowserOn() && Browser::WBIsBrowserInPreviewMode() && !WBInTabDock() &&
        !WebBrowserPanelSPX->isFloating() && !WebBrowserPanelSPX->isHidden()) {
        const Qt::DockWidgetArea area = EditorsAndWBPanel->dockWidgetArea(WebBrowserPanelSPX);
        if (area == Qt::RightDockWidgetArea && VertPreviewSheet) MainPageControl->setCurrentWidget(VertPreviewSheet);
        if (area == Qt::BottomDockWidgetArea && HorzPreviewSheet) MainPageControl->setCurrentWidget(HorzPreviewSheet);
    }
}

void TQVLMWForm::goSecondTimeIdleStuff()
{
    const uint32_t flags = prg->vol.flags.load();
    if (!(flags & volatileclass::FLAG_FIRST_RUN)) prg->vol.addCommand(u"-ShowStartupTips", kReplaceEqualCommand);
    if (prg->vol.configHandle < 0 && KyEngine::isBound()) {
        setStatusBarTextEx(u"Loading configuration...", 0);
        prg->vol.loadDLLConfig();
        spellController().reloadOptions(); // the spelling options are the configuration's
    }
    updateView2Int(V2_VALIDATION_MODES);
    if (prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::WEB_BROWSER) &&
        !(flags & volatileclass::FLAG_QUIET_START)) {
        setStatusBarTextEx(u"Navigating to location with web browser...", 0);
        WBNavigate(nullptr, WBN_BY_MODE);
    }
    if (flags & volatileclass::FLAG_START_MINIMIZED) showMinimized();
}

void TQVLMWForm::goThirdTimeIdleStuff()
{
    const uint32_t flags = prg->vol.flags.load();
    if (!prg->iface) return;
    if (flags & volatileclass::FLAG_FIRST_RUN) prg->iface->Flags5 |= interfaceclass::Flags5Bits::SHOW_WELCOME;
    if (!(flags & volatileclass::FLAG_QUIET_START) &&
        ((prg->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME) || shiftKeyDown()))
        startWelcomeTimer();
    // A Message Window docked across nearly all of its dock is narrowed.
    if (MessagePanelSPX && !MessagePanelSPX->isFloating() && MessagePanelSPX->isVisible() &&
        MessagePanelSPX->parentWidget()) {
        const int room = MessagePanelSPX->parentWidget()->contentsRect().width();
        if (MessagePanelSPX->width() > kMessagePanelMaxShare * room)
            ResultsPanel->resizeDocks({MessagePanelSPX}, {int(kMessagePanelShare * room)}, Qt::Horizontal);
    }
}

void TQVLMWForm::go5TimeIdleStuff()
{
    mwFlags |= MW_TOOLBAR_LOCK;
    updateView_ToolbarLock(
        prg->iface && !(prg->iface->Flags4 & interfaceclass::Flags4Bits::LOCK_TOOLBARS) ? TOOLBARS_UNLOCK : 0);
}

void TQVLMWForm::go10TimeIdleStuff()
{
    if (KyEngine::PMQGetFlag2 && KyEngine::PMQGetFlag2(QVE_ENGINE_STATE_26002, QVE_STATE2_JUST_UPDATED)) {
        KyEngine::PMQSetFlag2(QVE_ENGINE_STATE_26002, QVE_STATE2_JUST_UPDATED, 0);
        if (prg->iface) prg->iface->Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
        setStatusBarTextEx(u"Thanks for updating!", ST_NOTICE_NAVY);
        updateCaption(nullptr, nullptr);
    }
    helpController().goQuickUpdateCheck(0);
}

void TQVLMWForm::go50TimeIdleStuff() {}

void TQVLMWForm::cleanUp()
{
    helpController().releaseIdleQuickCheck();
    deleteRetiredEditDocuments(true);
}

// ---------------------------------------------------------------------------
// the welcome dialog

void TQVLMWForm::startWelcomeTimer()
{
    if (gettingStartedTimer) return;
    gettingStartedTicks = 0;
    gettingStartedTimer = new QTimer(this);
    gettingStartedTimer->setObjectName(QStringLiteral("GettingStartedTimer"));
    gettingStartedTimer->setInterval(kWelcomeFirstMs);
    connect(gettingStartedTimer, &QTimer::timeout, this, &TQVLMWForm::GettingStartedTimer);
    gettingStartedTimer->start();
}

void TQVLMWForm::GettingStartedTimer()
{
    if (!prg || isShuttingDown() || !gettingStartedTimer || QCoreApplication::closingDown()) return;
    QWidget *focus = QApplication::focusWidget();
    const int64_t t = now();
    const bool quiet = prg->vol.firstIdle.load() && focus && isAncestorOf(focus) &&
                       (focus == LMDEdit1 || focus == LMDEdit2) &&
                       statusController().caretShownTick() + kWelcomeCaretQuietMs <= t &&
                       statusController().statusTextTick() + kWelcomeStatusQuietMs <= t;
    if (quiet) {
        gettingStartedTimer->stop();
        if (!prg->isUnderWine()) showGettingStartedDialog();
        return;
    }
    if (++gettingStartedTicks >= kWelcomeTries) {
        gettingStartedTimer->stop();
        return;
    }
    gettingStartedTimer->setInterval(kWelcomeRetryMs);
}

int TQVLMWForm::showGettingStartedDialog()
{
    if (!prg || !prg->iface) return kWelcomeContinue;
    KyTDInfo info;
    for (const char16_t *caption :
         {u"&Continue using Quorvale", u"View &Getting Started Documentation", u"Validate a &URL",
          u"Validate a &local document", u"Validate a &website with the Vidar Ozidov"})
        info.addButton_Custom(caption);
    info.flags |= KyTDInfo::REMOVE_OK;
    StrStore verify(u"&Show this at startup");
    info.verifyText = &verify;
    // The box shows its verification tick from the flag word.
    if (prg->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME) info.flags |= KyTDInfo::VERIFY_CHECKED;
    const int answer = KyTaskDialogMBW(this, u"", u"Quorvale: Welcome!", MB_ICONQUESTION | MB_SETFOREGROUND,
                                       u"What would you like to do?", &info);
    info.verifyText = nullptr;
    if (info.verifyState)
        prg->iface->Flags5 |= interfaceclass::Flags5Bits::SHOW_WELCOME;
    else
        prg->iface->Flags5 &= ~interfaceclass::Flags5Bits::SHOW_WELCOME;
    const auto pressF6 = [this] {
        KyTaskDialogMBW(this, u"", u"Quorvale: Press F6 to Validate", MB_ICONINFORMATION | MB_SETFOREGROUND,
                        u"Don't forget, after the document is opened, just press F6 to validate it.", nullptr);
    };
    switch (answer) {
    case kWelcomeGettingStarted:
        if (KyEngine::PMQDisplayHelpW)
            KyEngine::PMQDisplayHelpW(reinterpret_cast<void *>(winId()), QVE_REQUEST_HELP_TOPIC, u"getting_started.htm",
                                      0);
        break;
    case kWelcomeUrl: {
        int how = kWelcomeGettingStarted; // the Open from the Web choice
        if (prg->iface->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS) {
            KyTDInfo ask;
            ask.addButton_Custom(u"Use the integrated &web browser");
            ask.addButton_Custom(u"Use 'File->Open from the We&b'");
            ask.flags |= KyTDInfo::REMOVE_OK;
            ask.setFooterInfo(u"The integrated web browser allows you to browse a website manually while checking "
                              u"the source of each visited page.",
                              0);
            how = KyTaskDialogMBW(this, u"", u"Quorvale: Validate a URL", MB_ICONQUESTION | MB_SETFOREGROUND,
                                  u"How would you like to validate the URL?", &ask);
        }
        if (how == kWelcomeContinue) {
            KyTaskDialogMBW(this,
                            u"The integrated web browser, when in browse mode instead of preview mode, lets you "
                            u"browse a website manually (page by page) while the source is checked.",
                            u"Quorvale: Switching to Browser Tab", MB_ICONINFORMATION | MB_SETFOREGROUND,
                            u"The program will now switch to the 'Browser' tab to use the integrated web browser.",
                            nullptr);
            if (BrowserSheet) MainPageControl->setCurrentWidget(BrowserSheet);
        } else if (how == kWelcomeGettingStarted) {
            pressF6();
            if (prg->vol.firstIdle.load()) FileOpenFromTheWebClick();
        }
        break;
    }
    case kWelcomeLocal:
        pressF6();
        documentsController().FileOpenClick();
        break;
    case kWelcomeBatch:
        if (prg->vol.firstIdle.load()) showBatchWizard(this, 0);
        break;
    default: break;
    }
    return answer;
}

// ---------------------------------------------------------------------------
// the five-minute timer

void TQVLMWForm::startFiveMinuteTimer()
{
    if (!FiveMinuteTimer || FiveMinuteTimer->isActive()) return;
    FiveMinuteTimer->start();
}
