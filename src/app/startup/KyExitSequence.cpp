/*
 * Runs the exit in two halves: steps that may still refuse, then steps that store state and can no
 * longer refuse. ShutdownFunction holds the help timer and calls ShutdownFunctionAux, which goes
 * through mayExit and, when nothing refused, finishExit; a refusal gives the timer back and
 * returns false. Both halves work on prg->vol, whose shutdown flag marks the exit as committed,
 * and reach the window through gExitServices, which may be null. Settings are gathered in
 * prg->iface before writeSettingsAtExit stores them, so a step that changes them has to come
 * earlier.
 */
#include "app/startup/KyExitSequence.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "app/AccessControlW.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/network/KySpellCheck.h"
#include "app/settings/KyFormPlacement.h"
#include "app/settings/KySettingsIO.h"
#include "app/startup/KyStartup.h"
#include "app/tips/KyTipForm.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/settings/KyRegistryExW.h"
#include "platform/KyPhaseLog.h"

KyExitServices *gExitServices = nullptr;

namespace {

constexpr const char16_t *kWebUserNamesKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenFromWebUsernames";
constexpr const char16_t *kWebPasswordsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenFromWebPasswords";
// The open-from-web history lists hold at most this many entries.
constexpr int64_t kWebListSlots = 20;

// Status-bar flags of the exit texts.
constexpr unsigned STATUS_BLINK = 0x20;

// closeALLFiles flags: ask about unsaved documents (after a quit request
// without asking), then close them all.
constexpr unsigned kCloseAsking = 0x18, kCloseQuitting = 0x1A, kCloseNow = 11;
constexpr unsigned kSaveToolbarsAtExit = 1;
constexpr uint32_t kHtmlConfigurationAtExit = 256;
constexpr int64_t kHtmlConfigurationCancelled = 1;

constexpr int kWaitSliceMs = 500;
constexpr int64_t kFirstQuestionMs = 5000, kSecondQuestionMs = 60000, kLongestWaitMs = 600000;

KyExitClock &exitClock()
{
    // Made at the first call, so setExitClock works however early it is called.
    static KyExitClock clock;
    return clock;
}

int64_t tickNow()
{
    if (exitClock().tick) return exitClock().tick();
    return prg ? prg->getTickCount() : 0;
}

void waitSlice()
{
    if (exitClock().wait) {
        exitClock().wait(kWaitSliceMs);
        return;
    }
    // A local event loop keeps painting and timers alive for the slice. Other handlers can
    // therefore run during the wait, and finishExit disables the window before it starts.
    QEventLoop loop;
    QTimer::singleShot(kWaitSliceMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void status(const char16_t *text, unsigned flags)
{
    if (gMainForm) gMainForm->setStatusBarText(text, flags);
}

QWidget *mainWindow() { return dynamic_cast<QWidget *>(gMainForm); }

bool batchWizardProcessing() { return gBatchWizardForm && gBatchWizardForm->isProcessing(); }

bool engineLoaded() { return prg && prg->vol.engineModule && KyEngine::isBound(); }

// The main window's placement for the next start: its last normal one when
// it closes maximised (or that is asked for), else the current one.
void storeMainFormPlacement()
{
    QWidget *window = mainWindow();
    if (!window || !prg->iface || prg->vol.windowsUnseen) return; // never shown: the last placement stays
    interfaceclass &i = *prg->iface;
    const bool maximised = window->isMaximized();
    if ((i.Flags40 & interfaceclass::Flags40Bits::STORE_LAST_NORMAL_PLACEMENT) || maximised) {
        // Without a recorded normal placement the stored position stays as it was, so a maximised
        // window's size is not saved as the normal one.
        if (prg->vol.lastNormalPlacementSet) i.MainFormPosition = prg->vol.lastNormalPlacement;
    } else {
        KyStuff::saveFormStuff(i.MainFormPosition, window, 0);
    }
    if (maximised)
        i.Flags40 |= interfaceclass::Flags40Bits::MAIN_FORM_MAXIMIZED;
    else
        i.Flags40 &= ~interfaceclass::Flags40Bits::MAIN_FORM_MAXIMIZED;
}

// The recent lists and every setting in one write transaction.
void writeSettingsAtExit()
{
    KyRegistryExW *store = prg->registry();
    if (!store || !prg->iface) return;
    constexpr int64_t kRecentCount = 15;
    constexpr unsigned kRecentFlags = 3;
    KyRegistryExW::WriteBatch batch;
    bool ok = prg->iface->recentFiles.writeToRegistry(store, KyReg::Root::CurrentUser, interfaceclass::kRecentFilesKey,
                                                      kRecentCount, kRecentFlags);
    // The write stands left of && so that the folders are still tried after the files failed.
    ok = prg->iface->recentFolders.writeToRegistry(store, KyReg::Root::CurrentUser, interfaceclass::kRecentFoldersKey,
                                                   kRecentCount, kRecentFlags) &&
         ok;
    store->done();
    // Called before ok is looked at, for the same reason. One failure among the three writes makes
    // finish receive false, and the message is printed.
    ok = writeToRegistry() && ok;
    if (!batch.finish(ok)) std::fprintf(stderr, "quorvale: the settings could not be written; they are as before\n");
}

// Steps that may refuse; false refuses with nothing undone.
bool mayExit(bool &ask)
{
    // Handled before the general batch test, so a quit request during a batch job gets a status
    // text and not a message box. Otherwise ask becomes false, which skips the questions about the
    // configuration, the batch list and unsaved documents.
    if (prg->vol.flags.load() & volatileclass::FLAG_QUIT_REQUESTED) {
        if (batchWizardProcessing()) {
            status(u"Quit signal received--waiting for Vidar Ozidov to finish before exiting...",
                   KyMainWindowServices::STATUS_INFO);
            return false;
        }
        status(u"Quit signal received--exiting--unsaved changes will be lost.", KyMainWindowServices::STATUS_ERROR);
        ask = false;
    }
    if (batchWizardProcessing()) {
        gBatchWizardForm->showForExit();
        KyTaskDialogMBW(nullptr,
                        u"The Vidar Ozidov is processing. Before exiting, the Vidar Ozidov must finish.\n\nPlease "
                        u"stop the Vidar Ozidov processing if you still want to exit.",
                        u"Quorvale: Vidar Ozidov is Processing.", MB_ICONINFORMATION | MB_SETFOREGROUND,
                        u"Quorvale: The Vidar Ozidov is still processing.", nullptr);
        return false;
    }
    AccessControlW *access = prg->accessControl;
    // True after a signal or when message boxes have no user to answer them; the download is then
    // aborted without the question.
    const bool noOneToAsk = prg->vol.endRequested.load() || KyMessageService::unattended();
    if (access && access->automaticUpdate && access->automaticUpdate->downloadClient && noOneToAsk) {
        // A signal, or a quit with no one to answer: the question could only hold the exit.
        access->automaticUpdate->downloadAbort();
    } else if (access && access->automaticUpdate && access->automaticUpdate->downloadClient) {
        const int answer = KyTaskDialogMBW(
            nullptr, u"", u"Quorvale: Exit?", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND,
            u"An update is currently being downloaded. Do you still want to exit?", nullptr);
        // Only a Yes goes on; closing the box in another way keeps the program and the download
        // running.
        if (answer != IDYES) return false;
        access->automaticUpdate->downloadAbort();
    }
    KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1);
    if (ask) {
        if (KyEngine::PMQHTMLConfiguration(mainWindow(), prg->vol.configHandle, kHtmlConfigurationAtExit) ==
            kHtmlConfigurationCancelled)
            return false;
        if (gBatchWizardForm) {
            if (gBatchWizardForm->checkSaved() == 1) return false;
            gBatchWizardForm->FileExitClick();
        }
    }
    if (gExitServices) {
        gExitServices->storeEditorFont();
        // The order matters: this call settles unsaved documents, the list of open files is saved
        // while they are still open, and kCloseNow then closes them. With ask true all three run.
        // After a quit request alone only this call runs, and after a quit request with
        // endRequested set the list is saved as well.
        if (gExitServices->closeALLFiles(ask ? kCloseAsking : kCloseQuitting) == 1) return false;
        // A signal (a logout) ends an orderly run too: its documents come back
        // at the next start as after File > Exit.
        if (ask || prg->vol.endRequested.load()) gExitServices->SaveLastOpenFiles(0);
        if (ask && gExitServices->closeALLFiles(kCloseNow) == 1) return false;
        gExitServices->saveToolbarPositions(kSaveToolbarsAtExit);
        // While link checks run the window stays visible, because waitForLinkChecks shows its
        // status text there. ShutdownFunction hides it at the end in either case.
        if (KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) == 0) gExitServices->hideForExit();
        gExitServices->deleteTimers();
        gExitServices->saveSearchState();
    }
    return true;
}

// The committed steps: nothing refuses from here on.
void finishExit()
{
    KyPhaseLog::mark("exit-committed");
    // Set before the wait below, whose event loop can bring in another close: ShutdownFunction
    // then returns true at once and these steps do not run twice.
    prg->vol.shutdown = true;
    if (gExitServices) gExitServices->cleanUp();
    prg->vol.cleanUp();
    prg->vol.onBeforeShutdown();
    if (gExitServices) gExitServices->disableForExit();
    // Done before the write batch is opened, so a wait of up to ten minutes does not hold a
    // transaction open.
    waitForLinkChecks();
    // Everything the exit stores goes to the database in one transaction.
    KyRegistryExW::WriteBatch batch;
    if (gExitServices) gExitServices->storeWindowState();
    fileinfoclass::clearAllMajorUndoRedo(&prg->vol.openDocuments);
    KySaveScratchPads();
    // Kind 2 removes the passwords and keeps the user names; flags 0 shows no message.
    if (prg->iface && (prg->iface->Flags3 & interfaceclass::Flags3Bits::DELETE_WEB_PASSWORDS_AT_EXIT))
        DeleteRegistryInfo(nullptr, 2, 0);
    // Must precede storeMainFormPlacement, which reads the last normal placement when the window
    // is maximised.
    if (gExitServices) gExitServices->recordNormalPlacement();
    storeMainFormPlacement();
    if (gBatchWizardForm) gBatchWizardForm->exiting();
    // Comes after the steps that change prg->iface; a change made later would not be stored.
    writeSettingsAtExit();
    batch.finish();
    // The engine stores its own configuration after the batch has ended, so this write is not part
    // of that transaction. A negative handle means there is no configuration to write.
    if (prg->vol.configHandle >= 0) KyEngine::PMQWriteToRegistry(mainWindow(), prg->vol.configHandle, 0);
    KySpellCheckArgsClass::forThisThread().deleteEngine();
    prg->vol.reset();
    KySpellCheckArgsClass::forThisThread().deleteEngine();
    KyPhaseLog::mark("settings-written");
}

} // namespace

// A member left empty falls back to the program's tick count or to the local event loop.
void setExitClock(KyExitClock clock) { exitClock() = std::move(clock); }

void waitForLinkChecks()
{
    // The engine entry is a function pointer and is null until the engine is bound, so it is
    // tested before the call.
    if (!KyEngine::PMQGetInteger3EZ || KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) <= 0) return;
    constexpr unsigned kWaitStatusFlags = 0x28;
    status(u"<blink><b>Stopping link check</b> before exiting...</blink>", kWaitStatusFlags);
    if (prg && prg->vol.endRequested.load()) {
        // Ended by a signal: the link checks stop now rather than hold it.
        KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP_AT_EXIT, 1);
        return;
    }
    const int64_t start = tickNow();
    int questions = 0;
    while (KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) > 0) {
        waitSlice();
        // Time spent in an open question counts too. If slices take exactly 500 ms, the first
        // question comes at 5500 ms, as 5000 is not above the limit. After a No the second comes
        // once 60000 ms are passed, and after another No the loop runs until the checks end or
        // 600000 ms are passed.
        const int64_t elapsed = tickNow() - start;
        if ((questions == 0 && elapsed > kFirstQuestionMs) || (questions == 1 && elapsed > kSecondQuestionMs)) {
            ++questions;
            KyTDInfo info;
            info.setFooterInfo(
                u"In most cases, it should be OK to force a shutdown while link checker threads are still active.", 0);
            const int answer = KyTaskDialogMBW(
                nullptr,
                u"Some link checker threads are still active.\n\nDo you want to force a shutdown anyway? If 'No', "
                u"then Quorvale will continue waiting for up to 10 minutes.",
                u"Quorvale: Force Shutdown?", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND,
                u"Do you want to force a shutdown?", &info);
            if (answer == IDYES) {
                KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP_AT_EXIT, 1);
                return;
            }
        } else if (elapsed > kLongestWaitMs) {
            return;
        }
    }
}

bool ShutdownFunctionAux()
{
    delete gTipForm; // its destructor forgets it
    // Without a bound engine the window may close at once: no question is asked and no setting is
    // written, since the later steps call engine functions.
    if (!engineLoaded()) return true;
    if (gExitServices) gExitServices->deleteUpdateCheckClients();
    bool ask = true;
    if (!mayExit(ask)) return false;
    finishExit();
    return true;
}

bool ShutdownFunction()
{
    if (!prg) return true;
    if (prg->vol.shutdown.load()) return true;
    // The timer is stopped while questions may be open. The result is -1 for no timer, 0 for one
    // that was off and 1 for one that was running.
    const int helpTimer = gExitServices ? gExitServices->holdDynamicHelpTimer() : -1;
    if (ShutdownFunctionAux()) {
        if (gExitServices) gExitServices->hideForExit();
        return true;
    }
    // A value of 0 or more can only have come from gExitServices, so the pointer needs no test
    // here. A timer that was off before stays off.
    if (helpTimer >= 0) gExitServices->resumeDynamicHelpTimer(helpTimer == 1);
    return false;
}

bool DeleteRegistryInfo(QWidget *owner, int kind, unsigned flags)
{
    KyRegistryExW *store = prg ? prg->registry() : nullptr;
    // Without a settings store nothing can be removed, and the result is false.
    bool ok = store != nullptr;
    if (store) {
        store->reset(false);
        store->setRootKey(KyReg::Root::CurrentUser);
        // The user names and passwords live in the keyring under their slots:
        // an empty list written over every slot removes them there too, or
        // they would come back with the next reading of the emptied key.
        auto remove = [&](const char16_t *key) {
            StringArrayStore none;
            // Each call stands left of &&, so a failure in one step does not keep the following
            // ones from running.
            ok = none.writeToRegistry(store, KyReg::Root::CurrentUser, key, kWebListSlots,
                                      StringArrayStore::REG_SECRET) &&
                 ok;
            // The list's write has used the store, so its state and root key are set afresh before
            // the key is deleted.
            store->reset(false);
            store->setRootKey(KyReg::Root::CurrentUser);
            ok = store->DeleteKey(key) && ok;
        };
        // Kind 1 runs both removals and kind 2 only the second; another kind removes nothing.
        if (kind == 1) remove(kWebUserNamesKey);
        if (kind == 1 || kind == 2) remove(kWebPasswordsKey);
        ok = store->done() && ok;
    }
    // Only kind 1 can report, so the removal at exit stays silent whatever its outcome.
    if (kind == 1 && (flags & DELETE_REGISTRY_REPORT)) {
        KyTDInfo info;
        info.parentWindow = owner;
        info.useParentWindow = true;
        if (ok)
            KyTaskDialogMBW(owner, u"The username and password registry keys have been deleted successfully.",
                            u"Quorvale: Success", MB_ICONINFORMATION | MB_SETFOREGROUND, u"Success!", &info);
        else
            KyTaskDialogMBW(owner, u"An error occurred deleting the username and password registry keys.",
                            u"Quorvale: Error Occurred", MB_ICONERROR | MB_SETFOREGROUND, u"Delete failed.", &info);
    }
    return ok;
}
