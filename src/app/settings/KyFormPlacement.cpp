/*
 * Saves a window's bounds and state as six integers, restores them, keeps windows within reach on
 * the desktop, converts sizes between pixel densities and resamples images. The integers are left,
 * top, width, height, state bits and pixels per inch, with positions in device pixels and sizes
 * brought to 96 per inch. Qt works in logical pixels, so values are converted where they are read
 * from or given to a widget. Restoring runs from loadFormStuff through loadFormStuffAux to
 * setFormBounds, which corrects the position with KyCheckFormBounds before the window moves. The
 * string overloads parse the text into a list and call the list overloads.
 */
#include "app/settings/KyFormPlacement.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/strings/IntStoreW.h"
#include "base/strings/KyException.h"
#include "base/text/StrStoreEx.h"

namespace {

double ratioOf(const QWidget *w) { return w ? w->devicePixelRatioF() : 1.0; }

// Logical (Qt) pixels to device pixels and back.
int toDevice(int logical, double ratio) { return int(std::lround(logical * ratio)); }
// At ratio 1.5 a logical 101 becomes 151.5, rounded to 152, and 152 / 1.5 = 101.33 comes back as
// 101. With a ratio of 1 or more this round trip returns the value it started from.
int toLogical(int device, double ratio) { return int(std::lround(device / ratio)); }


void convertTo96(int &v, int ppi)
{
    // The fraction is cut off, not rounded: at 144 pixels per inch 1001 becomes 667.33 and then
    // 667.
    if (ppi != KyStuff::kDesignDPI) v = int(double(v) * (double(KyStuff::kDesignDPI) / double(ppi)));
}

std::u16string placementError(const char16_t *reason)
{
    StrStore text;
    text << uint64_t(KyStuff::ErrorPlacement) << u": " << reason;
    return std::u16string(text.c_str(), text.length());
}

} // namespace

namespace KyStuff {

QRect desktopRect()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    // Without a screen a fixed desktop stands in, so the bounds check still has limits to work
    // with.
    if (!primary) return QRect(0, 0, 1024, 768);
    // Spans all monitors of the virtual desktop, so x and y can be negative when one lies left of
    // or above the primary. The primary's ratio converts the whole rectangle.
    const QRect r = primary->virtualGeometry();
    const double ratio = primary->devicePixelRatio();
    return QRect(toDevice(r.x(), ratio), toDevice(r.y(), ratio), toDevice(r.width(), ratio),
                 toDevice(r.height(), ratio));
}

bool saveFormStuff(IntStoreW &stored, QWidget *form, unsigned flags)
{
    if (!form) return false;
    // Values this call does not set keep what was stored.
    while (stored.size() < 6)
        stored.push_back(-1);
    // Placements record 96 x the device pixel ratio as the window's pixels per inch.
    const int ppi = KyDPI::getDPI(form);
    const double ratio = ratioOf(form);
    const Qt::WindowStates st = form->windowState();
    const bool maximized = st & Qt::WindowMaximized;
    if (maximized) {
        // The bounds the window returns to; x() and width() would give the maximized ones. When Qt
        // has no valid rectangle the stored bounds stay.
        const QRect r = form->normalGeometry();
        if (r.isValid()) {
            stored[0] = toDevice(r.x(), ratio);
            stored[1] = toDevice(r.y(), ratio);
            int w = toDevice(r.width(), ratio), h = toDevice(r.height(), ratio);
            convertTo96(w, ppi);
            convertTo96(h, ppi);
            stored[2] = w;
            stored[3] = h;
        }
    } else if (!(st & Qt::WindowMinimized)) {
        // A minimized window gets to neither branch: its stored bounds stay, while the state and
        // pixels per inch below are still renewed.
        if (!(flags & SAVE_KEEP_POSITION_VALUES)) {
            // x() and y() include the window frame, as move() expects on restoring; width() and
            // height() leave it out, as resize() does.
            stored[0] = toDevice(form->x(), ratio);
            stored[1] = toDevice(form->y(), ratio);
        }
        int w = toDevice(form->width(), ratio), h = toDevice(form->height(), ratio);
        convertTo96(w, ppi);
        convertTo96(h, ppi);
        stored[2] = w;
        stored[3] = h;
    }
    // The size bit is set in both cases, as it tells setFormBounds to scale the size back up for
    // the window's current pixels per inch.
    stored[4] = (maximized ? PLACEMENT_MAXIMIZED | PLACEMENT_SIZE_AT_96 : PLACEMENT_SIZE_AT_96) |
                ((flags & SAVE_DONT_RESTORE_POSITION) ? PLACEMENT_KEEP_POSITION : 0);
    stored[5] = ppi;
    return true;
}

void setFormBounds(QWidget *form, const int *left, const int *top, const int *width, const int *height, unsigned flags)
{
    if (!form) return;
    const double ratio = ratioOf(form);
    const int ppi = KyDPI::getDPI(form);
    // A null pointer keeps the window's present value. A position of -1 is taken as it is, since
    // coordinates may be negative.
    int l = left ? *left : toDevice(form->x(), ratio);
    int t = top ? *top : toDevice(form->y(), ratio);
    int w, h;
    // A negative size, such as the -1 saveFormStuff fills in, keeps the present one, which is in
    // device pixels already and so is not scaled.
    if (width && *width >= 0) {
        w = *width;
        // A stored 800 becomes 1200 device pixels at 144 pixels per inch, which toLogical turns
        // into 800 again at ratio 1.5.
        if ((flags & BOUNDS_SIZE_AT_96) && ppi != kDesignDPI) w = int(double(w) * (double(ppi) / kDesignDPI));
    } else {
        w = toDevice(form->width(), ratio);
    }
    if (height && *height >= 0) {
        h = *height;
        if ((flags & BOUNDS_SIZE_AT_96) && ppi != kDesignDPI) h = int(double(h) * (double(ppi) / kDesignDPI));
    } else {
        h = toDevice(form->height(), ratio);
    }
    // Returns before the desktop check, so the position is neither corrected nor touched.
    if (flags & BOUNDS_SIZE_ONLY) {
        form->resize(toLogical(w, ratio), toLogical(h, ratio));
        return;
    }
    // Changes l and t in place, so it must come before the move; the size is not changed.
    KyCheckFormBounds(l, t, w, h);
    form->move(toLogical(l, ratio), toLogical(t, ratio));
    form->resize(toLogical(w, ratio), toLogical(h, ratio));
}

bool loadFormStuffAux(const IntStoreW &stored, QWidget *form)
{
    // Four values are the least that make a placement; false lets loadFormStuff centre the window
    // instead.
    if (!form || stored.size() < 4) return false;
    try {
        int left = stored[0], top = stored[1], width = stored[2], height = stored[3];
        // Without a state value the size counts as device pixels and the window is not maximized.
        const int state = stored.size() > 4 ? stored[4] : 0;
        const double ratio = ratioOf(form);
        // setFormBounds reads the ratio and pixels per inch anew after this move, so it uses those
        // the window has at its new place.
        if (!(state & PLACEMENT_KEEP_POSITION)) form->move(toLogical(left, ratio), toLogical(top, ratio));
        // State bits serve directly as bounds flags, so PLACEMENT_SIZE_AT_96 and BOUNDS_SIZE_AT_96
        // must keep the same bit for the scaling to happen.
        setFormBounds(form, &left, &top, &width, &height, unsigned(state) & (BOUNDS_SIZE_AT_96 | BOUNDS_SIZE_ONLY));
        if (state & PLACEMENT_MAXIMIZED) {
            // The restore rectangle keeps the stored size as it is: Qt's
            // logical pixels already are the 96 pixels-per-inch units.
            const QRect normal(toLogical(left, ratio), toLogical(top, ratio), std::max(width, 0), std::max(height, 0));
            // Set before the window is maximized, so that this is the rectangle it returns to
            // afterwards.
            form->setGeometry(normal);
            // The minimized bit is cleared because a window with both bits would come up
            // minimized.
            form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        }
        return true;
    } catch (const Exception &e) {
        throw Exception(placementError(e.message()));
    } catch (const std::exception &e) {
        // Kept in a variable because utf16() points into its buffer, which must last through the
        // placementError call.
        const QString msg = QString::fromUtf8(e.what());
        throw Exception(placementError(reinterpret_cast<const char16_t *>(msg.utf16())));
    }
}

void centerOnOwner(QWidget *form)
{
    if (!form) return;
    // The parent's top-level window comes first, then the first other main window found, and last
    // the free area of the primary screen.
    QWidget *owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    if (!owner) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w != form && qobject_cast<QMainWindow *>(w)) {
                owner = w;
                break;
            }
        }
    }
    QRect area;
    if (owner)
        area = owner->frameGeometry();
    else if (QScreen *s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    else
        return;
    const QRect frame = form->frameGeometry();
    // All values are logical pixels, so nothing is converted. In an area of 1000 x 800 at 0,0 the
    // centre is 499,399, and a frame of 400 x 300 goes to 299,249.
    form->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

bool loadFormStuff(const IntStoreW &stored, QWidget *form, unsigned flags)
{
    // An Exception from the restore passes through, so centring follows only a plain false.
    if (loadFormStuffAux(stored, form)) return true;
    if (flags & LOAD_CENTER_ON_FAILURE) centerOnOwner(form);
    return false;
}

void loadFormStuff_Prepare(bool storedIsEmpty, QWidget *form)
{
    if (storedIsEmpty) centerOnOwner(form);
}

bool saveFormStuff(StrStoreEx &stored, QWidget *form, unsigned flags)
{
    IntStoreW list;
    // The old text is parsed first, so that values the save leaves alone, such as the bounds of a
    // minimized window, survive.
    stored.setIntStoreFromString(list);
    if (!saveFormStuff(list, form, flags)) return false;
    return stored.setString(list);
}

bool loadFormStuffAux(const StrStoreEx &stored, QWidget *form)
{
    IntStoreW list;
    if (stored.setIntStoreFromString(list) < 0) return false;
    return loadFormStuffAux(list, form);
}

bool loadFormStuff(const StrStoreEx &stored, QWidget *form, unsigned flags)
{
    if (loadFormStuffAux(stored, form)) return true;
    if (flags & LOAD_CENTER_ON_FAILURE) centerOnOwner(form);
    return false;
}

void loadFormStuff_Prepare(const StrStoreEx &stored, QWidget *form) { loadFormStuff_Prepare(stored.isEmpty(), form); }

} // namespace KyStuff

bool KyCheckFormBounds(int &left, int &top, int width, int height)
{
    const QRect d = KyStuff::desktopRect();
    const int dTop = d.y(), dBottom = d.y() + d.height(), dLeft = d.x(), dRight = d.x() + d.width();
    const int oldLeft = left, oldTop = top;
    // Tests the top edge only and wants more than 50 device pixels of room below it. On a desktop
    // from 0 to 1080 a window 400 high at 1040 moves to 680, while one at 1000 stays, though its
    // lower part is cut off. The left edge follows the same rule.
    if (top < dTop)
        top = dTop;
    else if (top >= dBottom - 50)
        top = dBottom - height;
    if (left < dLeft)
        left = dLeft;
    else if (left >= dRight - 50)
        left = dRight - width;
    return left != oldLeft || top != oldTop;
}

void KyCheckFormPlacement(QWidget *form)
{
    if (!form) return;
    const double ratio = form->devicePixelRatioF();
    int l = toDevice(form->x(), ratio), t = toDevice(form->y(), ratio);
    // The move is made only when the check changed something, so a window already in place is left
    // alone.
    if (KyCheckFormBounds(l, t, toDevice(form->width(), ratio), toDevice(form->height(), ratio)))
        form->move(toLogical(l, ratio), toLogical(t, ratio));
}

namespace KyDPI {

int getDPI(const QWidget *control)
{
    if (!control) return KyStuff::kDesignDPI;
    // A ratio of 1.25 gives 120 and 1.5 gives 144; rounding keeps the result whole for uneven
    // ratios.
    return int(std::lround(KyStuff::kDesignDPI * control->devicePixelRatioF()));
}

int scale(const QWidget *control, int v)
{
    const int ppi = getDPI(control);
    // Cuts the fraction off: 5 at 120 pixels per inch is 6.25 and gives 6.
    return ppi == KyStuff::kDesignDPI ? v : int(double(v) * (double(ppi) / KyStuff::kDesignDPI));
}

int scale_normalize(const QWidget *form, int v)
{
    const int ppi = getDPI(form);
    // Cuts as well, so it does not always undo scale: at 120 pixels per inch 5 becomes 6, and 6
    // becomes 4.8 and then 4.
    return ppi == KyStuff::kDesignDPI ? v : int(double(v) * (double(KyStuff::kDesignDPI) / ppi));
}

int getDPI_Screen()
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? int(std::lround(KyStuff::kDesignDPI * s->devicePixelRatio())) : KyStuff::kDesignDPI;
}

int scale_Screen(int v)
{
    const int ppi = getDPI_Screen();
    return ppi == KyStuff::kDesignDPI ? v : int(double(v) * (double(ppi) / KyStuff::kDesignDPI));
}

int getDPI_PrimaryMonitor()
{
    QScreen *s = QGuiApplication::primaryScreen();
    // Returns -1 without a screen, where getDPI_Screen falls back to kDesignDPI, so a caller can
    // tell the two cases apart.
    return s ? int(std::lround(KyStuff::kDesignDPI * s->devicePixelRatio())) : -1;
}

bool isAbnormalDPI(const QWidget *control) { return control && getDPI(control) != KyStuff::kDesignDPI; }
bool isAbnormalDPI_Screen() { return getDPI_Screen() != KyStuff::kDesignDPI; }
bool isHigherThanNormalDPI(const QWidget *control) { return control && getDPI(control) > KyStuff::kDesignDPI; }
bool isHigherThanNormalDPI_Screen() { return getDPI_Screen() > KyStuff::kDesignDPI; }
// 144 itself is excluded: a ratio of exactly 1.5 still gets the normal icons.
bool shouldUseHighDPIIcons(const QWidget *control) { return control && getDPI(control) > 144; }

int scale_normalize_font_size(const QFont *font)
{
    if (!font) return 0;
    // The font's height in pixels at 96 pixels per inch, negative as a
    // character height, then in points.
    int height;
    // pixelSize() is -1 for a font set in points, which then takes the other branch: 12 points
    // give -16.
    if (font->pixelSize() > 0)
        height = -font->pixelSize();
    else
        height = -int(std::lround(font->pointSizeF() * KyStuff::kDesignDPI / 72.0));
    // Both factors are negative, so the result is positive: -16 gives 12. Integer division cuts
    // the fraction, so 13 pixels give 9.
    return height * -72 / KyStuff::kDesignDPI;
}

void scale_TSpTBXToolbar(QWidget *) {}

} // namespace KyDPI

// Fills dest at the size it already has, each pixel being a weighted sum of 4 x 4 source pixels.
// The two must be different images, because source rows are still read while dest rows are
// written.
bool ResizeBitmap(QImage &dest, const QImage &src)
{
    // The loops step through 3 bytes per pixel, which holds for this format only.
    if (dest.format() != QImage::Format_RGB888 || src.format() != QImage::Format_RGB888) return false;
    const int sw = src.width(), sh = src.height(), dw = dest.width(), dh = dest.height();
    // Four source pixels each way are needed: below that the upper clamp limit, size - 3, would
    // fall under the lower limit of 1.
    if (sw < 4 || sh < 4 || dw < 4 || dh < 4) return false;
    auto P = [](float u) { return u > 0.0f ? u : 0.0f; };
    // The cubic B-spline weight at distance t: 4/6 at 0, 1/6 at 1 or -1, and 0 from 2 on. The four
    // weights add up to 1, which keeps the brightness, but even a copy at the same size comes out
    // slightly smoothed.
    auto R = [&](float t) {
        const float a = P(t + 2), b = P(t + 1), c = P(t), d = P(t - 1);
        return (a * a * a - 4 * b * b * b + 6 * c * c * c - 4 * d * d * d) / 6.0f;
    };
    const float yRatio = float(sh) / float(dh), xRatio = float(sw) / float(dw);
    for (int y = 0; y < dh; ++y) {
        const float sy = float(y) * yRatio;
        int iy = int(sy);
        const float fy = sy - float(iy);
        // Keeps rows iy - 1 to iy + 2 inside the image: with 10 rows iy stays within 1 to 7, so
        // rows 0 to 9 are read. fy is taken before this; after it, row 0 would give -1.
        iy = std::clamp(iy, 1, sh - 3);
        float wy[4];
        for (int m = -1; m <= 2; ++m)
            wy[m + 1] = R(fy - float(m));
        uchar *out = dest.scanLine(y);
        for (int x = 0; x < dw; ++x) {
            const float sx = float(x) * xRatio;
            int ix = int(sx);
            const float fx = sx - float(ix);
            ix = std::clamp(ix, 1, sw - 3);
            float wx[4];
            // The sign is the reverse of the one in wy, which makes no difference because R is
            // symmetric.
            for (int n = -1; n <= 2; ++n)
                wx[n + 1] = R(float(n) - fx);
            float sum[3] = {0, 0, 0};
            for (int m = -1; m <= 2; ++m) {
                const uchar *row = src.constScanLine(iy + m);
                for (int n = -1; n <= 2; ++n) {
                    const uchar *px = row + 3 * (ix + n);
                    const float w = wy[m + 1] * wx[n + 1];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += float(px[c]) * w;
                }
            }
            // Adding 0.5 rounds to the nearest value, and the clamp catches float error at the
            // ends before the cast to a byte would wrap.
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = uchar(std::clamp(int(sum[c] + 0.5f), 0, 255));
        }
    }
    return true;
}
