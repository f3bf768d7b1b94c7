// The engine's side of the dialogs seam: the dialog routines of EngineDialogs.h
// open the dialogs module beside the engine on first use, so the GUI and
// widget libraries are mapped only in a process that shows a dialog.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <mutex>

#include "engine/EngineDialogs.h"
#include "engine/EngineDialogsModule.h"
#include "engine/EngineLinkCheck.h"
#include "engine/EngineLog.h"
#include "engine/EngineState.h"
#include "platform/KyLibrary.h"

namespace qve {

namespace {

// The folder this library was loaded from.
QString engineFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&engineFolder), &info) || !info.dli_fname) return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace

const DialogRoutines *dialogRoutines()
{
    static const DialogServices services = {
        optionsFolder,
        defaultLogPath,
        messageIdsPath,
        tidyProfilesPath,
        currentTidyProfiles,
        storeProxyPassword,
        engine,
        toQ,
        fromQ,
        outsideCheckerAvailable,
    };
    static std::once_flag once;
    static const DialogRoutines *routines = nullptr;
    std::call_once(once, [] {
        // Opened by absolute path and kept for the life of the process: dialogs
        // and queued desktop calls may still run code from it.
        void *m = KyLibrary::load(fromQ(engineFolder()), QStringLiteral(QVE_DIALOGS_MODULE_FILE).toStdU16String());
        const auto entry = reinterpret_cast<DialogsEntry>(m ? KyLibrary::symbol(m, kDialogsEntryName) : nullptr);
        if (entry) routines = entry(&services);
    });
    return routines;
}

namespace {

// A widget application on this thread, asked by class name so that the
// engine itself needs no GUI library.
bool onWidgetApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->inherits("QApplication") && QThread::currentThread() == app->thread();
}

} // namespace

bool dialogsAvailable() { return onWidgetApplicationThread() && dialogRoutines(); }

QWidget *dialogParent(void *wnd) { return dialogRoutines()->dialogParent(wnd); }
int optionsDialog(QWidget *parent, OptionSet &opt, uint32_t section)
{
    return dialogRoutines()->optionsDialog(parent, opt, section);
}
int configurationEditor(QWidget *parent, OptionSet &opt) { return dialogRoutines()->configurationEditor(parent, opt); }
QString chooseConfigurationToLoad(QWidget *parent, const QString &current)
{
    return dialogRoutines()->chooseConfigurationToLoad(parent, current);
}
QString chooseConfigurationToSave(QWidget *parent, const QString &current)
{
    return dialogRoutines()->chooseConfigurationToSave(parent, current);
}
bool askYesNo(QWidget *parent, const QString &caption, const QString &text)
{
    return dialogRoutines()->askYesNo(parent, caption, text);
}
int aboutBox(QWidget *parent) { return dialogRoutines()->aboutBox(parent); }
void quickHelpBox(QWidget *parent) { dialogRoutines()->quickHelpBox(parent); }
void flagHelpBox(QWidget *parent, int64_t flag, const u16 &description)
{
    dialogRoutines()->flagHelpBox(parent, flag, description);
}
bool offerTidyProfile(QWidget *parent, const OptionSet &opt, u16 &profile)
{
    return dialogRoutines()->offerTidyProfile(parent, opt, profile);
}

bool openOnDesktop(const QUrl &url)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication")) return false;
    const DialogRoutines *r = dialogRoutines();
    return r && r->openUrl(url);
}

} // namespace qve
