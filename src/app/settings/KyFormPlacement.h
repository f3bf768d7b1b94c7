#pragma once
// Window placement, resolution scaling and bitmap resampling.
//
// A stored placement is a list of six integers:
//   0 left, 1 top (device pixels; for a maximised window its restore rectangle),
//   2 width, 3 height (converted to 96 pixels per inch),
//   4 state word: 0x1 maximised, 0x2 size stored at 96 pixels per inch,
//     0x4 the position is not to be restored,
//   5 pixels per inch of the window when it was saved.
//
// "Pixels per inch" of a window here is 96 x the device pixel ratio of the
// screen it is on: Qt lays out in device-independent pixels of 1/96 inch at
// ratio 1, and the ratio is the only resolution Qt applies to a window.  A
// window's "pixels" are its device pixels (Qt's logical pixels x the ratio).
#include <QRect>

#include <cstdint>

class IntStoreW;
class StrStoreEx;
class QFont;
class QImage;
class QWidget;

namespace KyStuff {

constexpr int kDesignDPI = 96;
constexpr int ErrorPlacement = 2018031902; // a failure while placing a form, before its text

// State word bits of a stored placement.
constexpr int PLACEMENT_MAXIMIZED = 0x1;
constexpr int PLACEMENT_SIZE_AT_96 = 0x2;
constexpr int PLACEMENT_KEEP_POSITION = 0x4;

// Flags of saveFormStuff.
constexpr unsigned SAVE_KEEP_POSITION_VALUES = 0x1;  // leave stored left and top as they are
constexpr unsigned SAVE_DONT_RESTORE_POSITION = 0x4; // adds PLACEMENT_KEEP_POSITION to the state
// Flags of loadFormStuff.
constexpr unsigned LOAD_CENTER_ON_FAILURE = 0x1;
// Flags of setFormBounds.
constexpr unsigned BOUNDS_SIZE_AT_96 = 0x2;
constexpr unsigned BOUNDS_SIZE_ONLY = 0x4;

// Placement as the list of six integers.
bool saveFormStuff(IntStoreW &stored, QWidget *form, unsigned flags);
bool loadFormStuffAux(const IntStoreW &stored, QWidget *form);
bool loadFormStuff(const IntStoreW &stored, QWidget *form, unsigned flags);
void loadFormStuff_Prepare(bool storedIsEmpty, QWidget *form);
void setFormBounds(QWidget *form, const int *left, const int *top, const int *width, const int *height, unsigned flags);
// The same over the stored text (the integer-list text of a located string).
bool saveFormStuff(StrStoreEx &stored, QWidget *form, unsigned flags);
bool loadFormStuffAux(const StrStoreEx &stored, QWidget *form);
bool loadFormStuff(const StrStoreEx &stored, QWidget *form, unsigned flags);
void loadFormStuff_Prepare(const StrStoreEx &stored, QWidget *form);
// Centres a window on its owner window, or on the main window when it has none.
void centerOnOwner(QWidget *form);

// The rectangle that covers all screens, in device pixels.
QRect desktopRect();

} // namespace KyStuff

// Moves left and top so that a window of the size stays on the desktop; true
// when anything changed.
bool KyCheckFormBounds(int &left, int &top, int width, int height);
void KyCheckFormPlacement(QWidget *form);

namespace KyDPI {
int getDPI(const QWidget *control);
int scale(const QWidget *control, int v);
int scale_normalize(const QWidget *form, int v);
int scale_Screen(int v);
int getDPI_Screen();
int getDPI_PrimaryMonitor();
bool isAbnormalDPI(const QWidget *control);
bool isAbnormalDPI_Screen();
bool isHigherThanNormalDPI(const QWidget *control);
bool isHigherThanNormalDPI_Screen();
bool shouldUseHighDPIIcons(const QWidget *control);
int scale_normalize_font_size(const QFont *font);
void scale_TSpTBXToolbar(QWidget *toolbar);
} // namespace KyDPI

// Fills dest, at its own size, with src resampled by a cubic B-spline.  Both
// images are 24-bit (QImage::Format_RGB888) and at least 4 x 4 pixels; other
// images are left unchanged (false).
bool ResizeBitmap(QImage &dest, const QImage &src);
