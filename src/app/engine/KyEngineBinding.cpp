// Binding and loading the engine library, the configuration handle, and
// releasing both when the run-time state ends.
#include "app/engine/KyEngineBinding.h"

#include <QString>
#include <QWidget>

#include <cstdio>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "app/help/KyHelpViewer.h"
#include "app/network/KySpellCheck.h"
#include "app/startup/KyStartup.h"
#include "base/text/TextBridge.h"
#include "platform/KyLibrary.h"

namespace KyEngine {

// The export table is expanded once per task with a different macro. Here each entry becomes a
// pointer that starts null, so a null test tells whether it has been bound.
#define QV_ENGINE_POINTER(name, ret, params) PFN_##name name = nullptr;
QV_ENGINE_EXPORTS(QV_ENGINE_POINTER)
#undef QV_ENGINE_POINTER

int PMQInitializeDLLPointers(void *module, std::vector<const char *> *missing)
{
    // A failed lookup does not stop the run: that pointer stays null, rc turns to -1 and the
    // remaining names are still tried, so one call reports all the gaps. The names pushed to
    // missing are string literals and need no freeing.
    int rc = 0;
#define QV_ENGINE_BIND(name, ret, params)                                  \
    name = reinterpret_cast<PFN_##name>(KyLibrary::symbol(module, #name)); \
    if (!name) {                                                           \
        rc = -1;                                                           \
        if (missing) missing->push_back(#name);                            \
    }
    QV_ENGINE_EXPORTS(QV_ENGINE_BIND)
#undef QV_ENGINE_BIND
    return rc;
}

int boundCount()
{
    int n = 0;
#define QV_ENGINE_COUNT(name, ret, params) n += name ? 1 : 0;
    QV_ENGINE_EXPORTS(QV_ENGINE_COUNT)
#undef QV_ENGINE_COUNT
    return n;
}

void resetPointers()
{
#define QV_ENGINE_RESET(name, ret, params) name = nullptr;
    QV_ENGINE_EXPORTS(QV_ENGINE_RESET)
#undef QV_ENGINE_RESET
}

int32_t commandCallback(const char16_t *command)
{
    // Null until the program object exists and sets prg, so an early call is turned away with -1.
    // The command is only queued here, not run, which lets the engine call from its own threads.
    prgclass *p = prg;
    if (!p || p->vol.shutdown.load() || !command) return -1;
    p->vol.addCommand(command, 0);
    return 0;
}

} // namespace KyEngine

namespace {

// The load failures: a plain box owned by the window, and the same on stderr.
void showLoadFailure(QWidget *owner, const QString &caption, const QString &instruction, const QString &text)
{
    // An unattended box writes itself to stderr.
    if (!KyMessageService::unattended()) {
        // Written only when a person gets the box, otherwise the same failure would appear on
        // stderr twice.
        const QByteArray line = (caption + QStringLiteral(": ") + instruction + u' ' + text).toUtf8();
        std::fprintf(stderr, "%s\n", line.constData());
    }
    KyTaskDialogMBWDisable(
        owner, reinterpret_cast<const char16_t *>(text.utf16()), reinterpret_cast<const char16_t *>(caption.utf16()),
        MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND, reinterpret_cast<const char16_t *>(instruction.utf16()), nullptr);
}

} // namespace

int volatileclass::loadDLL(QWidget *owner, unsigned loadFlags)
{
    return loadDLLFrom(KyLibrary::programLibraryFolder(), owner, loadFlags);
}

int volatileclass::loadDLLFrom(const std::u16string &folder, QWidget *owner, unsigned loadFlags)
{
    int rc;
    try {
        // Loading, binding and the version test all happen in loadAndBind, which returns one of
        // the LOAD_ codes; the end of the run is arranged here, in one place for those failures.
        rc = loadAndBind(folder, owner, loadFlags);
    } catch (...) {
        return LOAD_EXCEPTION;
    }
    if (rc != LOAD_OK) {
        quitProgram();
        exitCode = EXIT_ENGINE_NOT_LOADED;
    }
    return rc;
}

int volatileclass::loadAndBind(const std::u16string &folder, QWidget *owner, unsigned loadFlags)
{
    using namespace KyEngine;
    const std::u16string name1(libraryFileName1.c_str()), name2(libraryFileName2.c_str());
    const QString path1 = toQString(KyLibrary::pathFor(folder, name1)),
                  path2 = toQString(KyLibrary::pathFor(folder, name2));
    // Without LOAD_KEEP_LOADED a present library is unloaded and loaded afresh. With it, a present
    // library skips this block, but the version check and the callback registration below still
    // run again.
    if (!(loadFlags & LOAD_KEEP_LOADED) || !engineModule) {
        setSplashStatus(u"Loading DLL...", SPLASH_STATUS_HOLD);
        unloadDLL();
        void *module = KyLibrary::load(folder, name1);
        // The reason is read before the second attempt, which may replace it, so that stderr can
        // show why each of the two names failed.
        const QString why1 = toQString(KyLibrary::error());
        if (!module) module = KyLibrary::load(folder, name2);
        if (!module) {
            std::fprintf(stderr, "%s\n%s\n", why1.toUtf8().constData(),
                         toQString(KyLibrary::error()).toUtf8().constData());
            showLoadFailure(
                owner, QStringLiteral("Quorvale: Can't Load Required DLL"),
                QStringLiteral("Can't load a required DLL."),
                QStringLiteral("Is \"%1\" or \"%2\" on your system?\n\nReinstalling this software using the "
                               "setup program may correct the problem.")
                    .arg(path1, path2));
            return LOAD_CANNOT_LOAD;
        }
        std::vector<const char *> missing;
        // One missing export is enough to refuse the library. engineModule is still null at this
        // point because unloadDLL cleared it, so the module is released directly through the local
        // pointer.
        if (PMQInitializeDLLPointers(module, &missing) < 0) {
            // A half-bound library is never called: unload it at once.
            resetPointers();
            KyLibrary::unload(module);
            for (const char *name : missing)
                std::fprintf(stderr, "missing engine export: %s\n", name);
            showLoadFailure(owner, QStringLiteral("Quorvale: DLL Pointer Initialization Error"),
                            QStringLiteral("Can't initialize DLL pointers."),
                            QStringLiteral("Cannot initialize DLL pointers. This is usually caused by an older version "
                                           "of \"%1\" or \"%2\" on your system.\n\nPlease try reinstalling and/or "
                                           "upgrading to the latest version so that the DLL is updated.")
                                .arg(path1, path2));
            return LOAD_MISSING_EXPORT;
        }
        // Stored only after every export was found, so a non-null engineModule means the whole
        // pointer table is filled. unloadDLL clears both together.
        engineModule = module;
    }
    PMQSetInteger3(QVE_ENGINE_CALLER_CODE, kCallerCode);
    engineVersion = int32_t(PMQGetInteger3EZ(QVE_ENGINE_VERSION));
    PMQSetString3W(QVE_ENGINE_PROGRAM_VERSION, kProgramVersionText);
    // Versions are whole numbers scaled by 10000: 210349 is shown as 21.0349 and refused, while
    // 210350 passes.
    if (engineVersion <= kNewestRefusedVersion) {
        const QString version = QString::asprintf("%.4f", double(engineVersion) / 10000.0);
        showLoadFailure(owner, QStringLiteral("Quorvale: DLL Version Is Too Old"),
                        QStringLiteral("Validator DLL is too old."),
                        QStringLiteral("The validator DLL version (%1) is too old for this version of the integrated "
                                       "editor (%2).\n\nReinstalling this software using the setup program may "
                                       "correct the problem.")
                            .arg(version, QString::fromUtf16(kProgramVersionText)));
        return LOAD_TOO_OLD;
    }
    PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_LOADED, 1);
    // The callbacks are handed over only after the version was accepted, so a refused engine is
    // given none of them.
    PMQSetPointer(QVE_CALLBACK_COMMAND, reinterpret_cast<void *>(&KyEngine::commandCallback));
    PMQSetPointer(QVE_CALLBACK_HELP, reinterpret_cast<void *>(&KyHelpViewer::engineCallback));
    KyRegisterSpellCallbacks();
    // These are copies of two engine pointers, which resetPointers does not reach; unloadDLL has
    // to clear them separately.
    KyEdit::gJobCalls = {PMQSetInteger, PMQSetStringW};
    return LOAD_OK;
}

void volatileclass::unloadDLL()
{
    // Makes a repeated call harmless, and lets loadAndBind call this before the first load.
    if (!engineModule) return;
    // The order matters: background validation ends while the engine can still be called, the
    // engine frees its handles through a pointer that is still bound, and only then are the
    // pointers dropped and the library unloaded. Unloading earlier would leave calls going into
    // code that is gone.
    KyBackgroundValidation::finishNow();
    if (KyEngine::PMQFreeHandle) KyEngine::PMQFreeHandle(0, QVE_FREE_ALL);
    KyEngine::resetPointers();
    KyEdit::gJobCalls = {};
    KyLibrary::unload(engineModule);
    engineModule = nullptr;
    // The handle belonged to the unloaded engine. With -1 here, loadDLLConfig will not pass it to
    // the next engine to be freed.
    configHandle = -1;
}

int64_t volatileclass::loadDLLConfig()
{
    using namespace KyEngine;
    // Loads the engine on demand, with no owner window. If that fails, loadDLL has already dealt
    // with the failure and the caller just gets -1.
    if (!engineModule && loadDLL(nullptr, 0) != LOAD_OK) return -1;
    if (!isBound()) return -1;
    if (configHandle >= 0) {
        PMQFreeHandle(configHandle, 0);
        // Cleared before a new handle is requested, so that if the request fails the member holds
        // -1 and not a freed handle.
        configHandle = -1;
    }
    const int64_t h = PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    if (h < 0) return -1;
    configHandle = h;
    PMQSetStringW(h, QVE_CFG_NAME, u"PMQEditor");
    PMQReadFromRegistry(h, 0);
    // A negative result is reported to the user but is not fatal: the handle stays in configHandle
    // and is returned as usual.
    if (PMQHTMLConfiguration(nullptr, h, QVE_CONFIG_APPLY) < 0)
        displayStandardMessage(KyEngineCalls::MSG_CONFIG_FILE, -1);
    return h;
}
