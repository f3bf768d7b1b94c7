#pragma once
// The exit sequence behind the main window's close query.  Until its point
// of no return every step may refuse, and a refusal leaves the program
// working; after it the shut-down flag is set and the settings are written.
// UI thread only.
#include <cstdint>
#include <functional>

class QWidget;

// What the exit sequence needs of the main window.  Apart from the two
// document calls every step has a default that does nothing, for a window
// that has no such part.
class KyExitServices {
public:
    virtual ~KyExitServices() = default;
    // 1 when the user kept a document open.
    virtual int closeALLFiles(unsigned flags) = 0;
    virtual void SaveLastOpenFiles(unsigned flags) = 0;
    // Stops the dynamic-help timer: -1 when there is none, else whether it ran.
    virtual int holdDynamicHelpTimer() { return -1; }
    virtual void resumeDynamicHelpTimer(bool enabled) {}
    // Deletes the window's update-check web clients.
    virtual void deleteUpdateCheckClients() {}
    // Takes the active editor's font as the editor font.
    virtual void storeEditorFont() {}
    virtual void saveToolbarPositions(unsigned flags) {}
    virtual void hideForExit() {}
    // Deletes the update-check and dynamic-help timers.
    virtual void deleteTimers() {}
    // The search dialog's options and the search and replace histories.
    virtual void saveSearchState() {}
    virtual void cleanUp() {}
    // Disables the window and its menu, detaches the editors' handlers and
    // deletes the options dialog: nothing can start from here on.
    virtual void disableForExit() {}
    // Column, splitter, folder and panel state into the settings records,
    // the scratch pads saved, the browser deleted.
    virtual void storeWindowState() {}
    // Records the current placement as the last normal one when it is.
    virtual void recordNormalPlacement() {}
};
extern KyExitServices *gExitServices;

// The exit sequence: true when the window may close.
bool ShutdownFunction();
bool ShutdownFunctionAux();

// Removes the saved open-from-web user names (kind 1) and passwords (kinds
// 1 and 2), the passwords also from the keyring; with kind 1 and flag 0x1
// the outcome is shown.  True when every removal succeeded.
constexpr unsigned DELETE_REGISTRY_REPORT = 0x1;
bool DeleteRegistryInfo(QWidget *owner, int kind, unsigned flags);

// The clock of the link-check wait at exit: the tick in ms and a wait of up
// to the given ms that keeps the user interface alive.  Tests set both.
struct KyExitClock {
    std::function<int64_t()> tick;
    std::function<void(int)> wait;
};
void setExitClock(KyExitClock clock);
// Waits while the engine's link checks run: questions after 5 s and 60 s, an
// end after 10 minutes.
void waitForLinkChecks();
