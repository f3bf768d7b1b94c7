// The dialogs module's side of the seam: the engine routines the dialogs call
// reach the engine through the services it handed over, and the module's
// entry hands back the dialog routines.
#include "engine/EngineDialogsModule.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QUrl>

#include "engine/EngineDialogs.h"
#include "engine/EngineLinkCheck.h"
#include "engine/EngineLog.h"
#include "engine/EngineState.h"
#include "platform/KyMainThreadCalls.h"

namespace qve {

namespace {

const DialogServices *services = nullptr;

bool openUrl(const QUrl &url)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return false;
    if (QThread::currentThread() == app->thread()) return QDesktopServices::openUrl(url);
    // Handed over from a job's thread here, in the module the process keeps
    // (the engine itself may be unloaded before the call runs).
    return KyMainThreadCalls::post(nullptr, [url] { QDesktopServices::openUrl(url); });
}

const DialogRoutines routines = {
    dialogParent,
    optionsDialog,
    configurationEditor,
    chooseConfigurationToLoad,
    chooseConfigurationToSave,
    askYesNo,
    aboutBox,
    quickHelpBox,
    flagHelpBox,
    offerTidyProfile,
    openUrl,
};

} // namespace

QString optionsFolder() { return services->optionsFolder(); }
QString defaultLogPath() { return services->defaultLogPath(); }
QString messageIdsPath(const OptionSet &opt) { return services->messageIdsPath(opt); }
QString tidyProfilesPath(const OptionSet &opt) { return services->tidyProfilesPath(opt); }
std::vector<TidyProfileEntry> currentTidyProfiles(const OptionSet &opt) { return services->currentTidyProfiles(opt); }
bool storeProxyPassword(const OptionSet &opt, const char16_t *password)
{
    return services->storeProxyPassword(opt, password);
}
Engine &engine() { return services->engine(); }
QString toQ(const u16 &s) { return services->toQ(s); }
u16 fromQ(const QString &s) { return services->fromQ(s); }
bool outsideCheckerAvailable(int group) { return services->outsideCheckerAvailable(group); }

} // namespace qve

extern "C" __attribute__((visibility("default"))) const qve::DialogRoutines *
qveDialogsEntry(const qve::DialogServices *s)
{
    qve::services = s;
    return &qve::routines;
}
