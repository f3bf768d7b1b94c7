// The seam between the engine and its dialogs module.  The dialogs need Qt's
// GUI and widget libraries; a process that only validates never maps them, so
// they live in a module of their own beside the engine, opened on the first
// dialog.  The engine hands the module the few engine routines the dialogs
// call; the module hands back its dialog routines.  Both sides are built from
// the same sources, so these tables need no versioning.
#pragma once

#include <QString>

#include <vector>

#include "engine/EngineConfigFiles.h"
#include "engine/EngineInternal.h"

class QUrl;
class QWidget;

namespace qve {

struct Engine;

// What the dialogs call in the engine.
struct DialogServices {
    QString (*optionsFolder)();
    QString (*defaultLogPath)();
    QString (*messageIdsPath)(const OptionSet &);
    QString (*tidyProfilesPath)(const OptionSet &);
    std::vector<TidyProfileEntry> (*currentTidyProfiles)(const OptionSet &);
    bool (*storeProxyPassword)(const OptionSet &, const char16_t *);
    Engine &(*engine)();
    QString (*toQ)(const u16 &);
    u16 (*fromQ)(const QString &);
    bool (*outsideCheckerAvailable)(int group);
};

// What the engine calls in the dialogs module (EngineDialogs.h has their meaning).
struct DialogRoutines {
    QWidget *(*dialogParent)(void *wnd);
    int (*optionsDialog)(QWidget *, OptionSet &, uint32_t);
    int (*configurationEditor)(QWidget *, OptionSet &);
    QString (*chooseConfigurationToLoad)(QWidget *, const QString &);
    QString (*chooseConfigurationToSave)(QWidget *, const QString &);
    bool (*askYesNo)(QWidget *, const QString &, const QString &);
    int (*aboutBox)(QWidget *);
    void (*quickHelpBox)(QWidget *);
    void (*flagHelpBox)(QWidget *, int64_t, const u16 &);
    bool (*offerTidyProfile)(QWidget *, const OptionSet &, u16 &);
    // Hands the address to the desktop's handler on the GUI thread.
    bool (*openUrl)(const QUrl &);
};

// The module's one exported symbol: takes the services, returns its routines.
using DialogsEntry = const DialogRoutines *(*)(const DialogServices *);
inline constexpr const char *kDialogsEntryName = "qveDialogsEntry";

// The module's routines, opening it on first use; null when it cannot be
// opened (no dialog is then available).
const DialogRoutines *dialogRoutines();
// Hands the address to the desktop's handler; false without a GUI application.
bool openOnDesktop(const QUrl &url);

} // namespace qve
