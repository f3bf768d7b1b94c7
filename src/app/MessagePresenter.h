#pragma once
// The program's presenter of base's messages: base only formats a message
// and hands it to the hook in KyHelpers; the program installs this at start
// so the message appears as a message box.  Off the GUI thread, or without a
// widget application, the text goes to standard error instead, since a
// modal box can only run on the GUI thread.
void installMessagePresenter();

// The program's opener of addresses and documents (QDesktopServices), which
// base's OpenURL hands every address it accepts to; installed at start.
void installUrlOpener();
