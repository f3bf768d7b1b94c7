#pragma once
// Showing tips: one-time tips about a feature (each with a bit in a tip-flag
// word of the interface settings; shown only while the bit is set) and the
// start-up tips read from the shipped file "startup-tips.txt".  UI thread only.
#include <QString>

#include <cstdint>
#include <vector>

class QWidget;

// showTipOnForm flags.
constexpr unsigned KY_TIP_FORCE = 0x1; // show even when the bit is clear or before the first idle pass
constexpr unsigned KY_TIP_MODAL = 0x2;
// ShowStartupTips flags.
constexpr unsigned KY_STARTUP_TIPS_FORCE = 0x1; // the user asked: show even when turned off or after a quiet start
constexpr unsigned KY_STARTUP_TIPS_FOCUS = 0x2; // take the focus

// Shows one tip, over form (then modally) when given; returns the modal result
// of a modal tip, else 0 (also when the tip is not shown).
int showTipOnForm(QWidget *form, const char16_t *text, uint32_t *flagWord, uint32_t bit, unsigned flags);
void showTip(const char16_t *text, uint32_t *flagWord, uint32_t bit, unsigned flags);
// The start-up tips window; "-ShowStartupTips" and the Help menu call it.
void ShowStartupTips(unsigned flags);

// The start-up tips as read from path: tips are parted by a line holding only
// "%", paragraphs by an empty line; the lines of a paragraph are joined with a
// space.  Empty when the file cannot be read.
std::vector<QString> KyLoadStartupTips(const QString &path);
// The shipped start-up tips, read once; empty (and a debug-log line) when the
// file is missing or unreadable.
const std::vector<QString> &KyStartupTips();
