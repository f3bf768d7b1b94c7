// The engine's own dialogs: the options dialog, the configuration editor, the
// configuration file choosers and the small boxes (about, quick help, flag
// help, the tidy question and profile offer).  They are Qt dialogs and run only
// on a QApplication's GUI thread; everywhere else `dialogsAvailable()` is false
// and the callers answer as if nothing changed.  While the options dialog or
// the configuration editor is open the engine holds an advisory lock on
// "dialogs.lock" in its options folder, which a starting program reads.
#pragma once

#include <QString>

#include <memory>

#include "engine/EngineInternal.h"

class QWidget;

namespace qve {

// Sections of the options dialog, as the caller names the page to open.
enum OptionsSection : uint32_t {
    kSectionProxy = 2,
    kSectionGeneral = 4,
    kSectionTools = 8,
    kSectionLinks = 32,
    kSectionMessageIds = 64,
    kSectionPathMapping = 128,
    kSectionHtmlFlags = 256,
    kSectionCssFlags = 512,
    kSectionSpelling = 1024,
    kSectionConfigFile = 0x1000,
    kSectionLogging = 0x2000,
    kSectionPhp = 0x4000,
};

bool dialogsAvailable();
// The window a dialog belongs to: wnd when it is one of the application's
// top-level widgets (compared, never dereferenced), else the window the
// program registered as 16008, else the active window.
QWidget *dialogParent(void *wnd);

// Held while a dialog that edits options is open.
class DialogLock {
public:
    DialogLock();
    ~DialogLock();
    DialogLock(const DialogLock &) = delete;
    DialogLock &operator=(const DialogLock &) = delete;

private:
    int fd_ = -1;
};
QString dialogLockPath();

// Options dialog over `opt`; 1 accepted (opt holds the new options), 0 cancelled.
int optionsDialog(QWidget *parent, OptionSet &opt, uint32_t section);
// Configuration editor: message settings and numbered flags of `opt`.
int configurationEditor(QWidget *parent, OptionSet &opt);
// File choosers of the configuration commands; empty when cancelled.
QString chooseConfigurationToLoad(QWidget *parent, const QString &current);
QString chooseConfigurationToSave(QWidget *parent, const QString &current);
// A yes/no question; true on Yes.
bool askYesNo(QWidget *parent, const QString &caption, const QString &text);
// 1 when the user asked for an update check.
int aboutBox(QWidget *parent);
void quickHelpBox(QWidget *parent);
void flagHelpBox(QWidget *parent, int64_t flag, const u16 &description);
// Offers the tidy profiles before the tool runs; false when cancelled.
bool offerTidyProfile(QWidget *parent, const OptionSet &opt, u16 &profile);

} // namespace qve
