#pragma once
// A message shown the main window's way: the text (or, when empty, the
// instruction) in its status bar, the box over it.  Without a main window
// only the box is shown.
class KyTDInfo;

namespace KyMainWindowMessage {
constexpr unsigned SHOW_ERROR = 0x1, SHOW_INFO = 0x2;
} // namespace KyMainWindowMessage

void KyShowMessage(const char16_t *text, const char16_t *caption, unsigned kind, const char16_t *instruction,
                   KyTDInfo *info = nullptr);
