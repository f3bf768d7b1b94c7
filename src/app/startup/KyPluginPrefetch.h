#pragma once
// The first window makes Qt load plugins on the main thread: the platform
// plugin as the application starts, the input context as it connects, and
// every image format plugin for the first icon read from a file (the toolbar
// and menu bar extension buttons').  Mapping and relocating them is a visible
// part of a start.  Once a start knows it will show something, the same files
// are loaded on a thread of their own, with the flags Qt's plugin loader uses
// (kept loaded), so Qt's later load finds them in place and only binds them.
// Only the files Qt would pick are loaded: none when the plugin path is
// changed by the environment, no platform plugin when the choice is not
// plain, no input context other than the default.  Nothing is reported: a
// file that fails to load fails again, and is reported, in Qt's own load.
namespace KyPluginPrefetch {

// Begins the loads on a thread; argc and argv are the application's (a
// "-platform" argument leaves the platform plugin to Qt).  A second call
// does nothing.
void start(int argc, char **argv);
// Waits for the loads begun by start(); does nothing when none is pending.
void finish();

} // namespace KyPluginPrefetch
