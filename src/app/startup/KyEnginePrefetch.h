#pragma once
// Loading the engine maps and relocates it and the libraries it needs, a
// large part of a start.  Once a start knows it will show a window, it begins
// that load on a thread of its own, so it overlaps the settings read and the
// window's construction; the window's own load (volatileclass::loadDLL) then
// finds the library in place and only binds it.  The prefetch holds its own
// reference, dropped by finish(): what the window's load decided (kept, or
// unloaded after a failed check) is what stays.  Nothing here reports a
// failure: the window's load meets it again and shows it.
#include <string>

namespace KyEnginePrefetch {

// Starts loading folder/name on a thread; a second call while one is pending
// does nothing.
void start(const std::u16string &folder, const std::u16string &name);
// Waits for the load begun by start() and drops its reference; does nothing
// when none was started.
void finish();

} // namespace KyEnginePrefetch
