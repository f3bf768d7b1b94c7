#pragma once
// The first font a window needs makes the font library read its
// configuration and font cache, one of the larger single steps of a start.
// Once a start knows it will show something, that read runs on a thread of
// its own while the application connects to the display; the font database
// then finds the configuration loaded.  The library guards its
// configuration itself: a font looked up before finish() only repeats the
// read.
namespace KyFontWarmUp {

// Begins the read on a thread; a second call does nothing.
void start();
// Waits for the read begun by start(); does nothing when none is pending.
void finish();

} // namespace KyFontWarmUp
