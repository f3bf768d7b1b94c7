/*
 * Converts colours between packed 0xRRGGBB integers, hex digits, HSL, HWB and fractional channels,
 * measures how two colours compare, and writes them as CSS text. The HSL and HWB routes both
 * produce fractional channels first and meet in getColorRGBfromRGBPercents, where rounding and
 * clamping happen. Text output goes through one internal formatter that picks a notation from the
 * flags and calls itself when several notations are wanted. An empty string from it means the
 * requested notation cannot express the colour. The functions keep no shared state; formatted text
 * is left in the caller's argument object.
 */
#include "base/values/KyCSSColor.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/KyCrt.h"

namespace KyColor {

namespace {

// Rounds to the nearest step, so 0.5 becomes 128. Only the upper end is limited here; a negative
// fraction has to be clamped by the caller.
inline int channel(double f) { return std::min(255, int(f * 255.0 + 0.5)); }
inline uint32_t rgb(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }
inline int red(uint32_t c) { return (c >> 16) & 0xff; }
inline int green(uint32_t c) { return (c >> 8) & 0xff; }
inline int blue(uint32_t c) { return c & 0xff; }


void appendHexByte(std::u16string &out, int v, bool lower)
{
    const char *digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    out += char16_t(digits[(v >> 4) & 15]);
    out += char16_t(digits[v & 15]);
}

bool isOpaque(double alpha) { return alpha >= 1.0; }

// The three-digit form is possible when each channel repeats its digit.
bool hasShortForm(uint32_t c)
{
    // Shifting compares the high digit with the low one: 0xAA passes, 0xAB does not.
    for (int v : {red(c), green(c), blue(c)})
        if ((v >> 4) != (v & 15)) return false;
    return true;
}

// Takes the low digit of each channel, which loses nothing only if hasShortForm has already
// accepted the colour.
std::u16string shortForm(uint32_t c, bool lower)
{
    const char *digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::u16string out = u"#";
    for (int v : {red(c), green(c), blue(c)})
        out += char16_t(digits[v & 15]);
    return out;
}

std::u16string format(const GetStringColorArgsClass &a);

std::u16string longForm(const GetStringColorArgsClass &a)
{
    const bool lower = a.flags & COLORSTR_LOWERCASE;
    std::u16string out = u"#";
    appendHexByte(out, red(a.color), lower);
    appendHexByte(out, green(a.color), lower);
    appendHexByte(out, blue(a.color), lower);
    // Alpha is appended as a fourth byte only below 1.0, so red at 0.5 gives #FF000080. An alpha
    // of 0.999 still rounds to FF and is written with eight digits.
    if (!isOpaque(a.alpha)) appendHexByte(out, std::clamp(int(a.alpha * 255.0 + 0.5), 0, 255), lower);
    return out;
}

// The flags are tested in a fixed order and the first match wins: all forms, rgb, hsl, short only,
// short preferred, then the long hex form as the fallback.
std::u16string format(const GetStringColorArgsClass &a)
{
    const uint32_t f = a.flags;
    const bool lower = f & COLORSTR_LOWERCASE;
    if (f & COLORSTR_ALLFORMS) {
        std::vector<std::u16string> items;
        GetStringColorArgsClass copy;
        copy.color = a.color;
        copy.hue = a.hue;
        copy.saturation = a.saturation;
        copy.lightness = a.lightness;
        copy.hslPresent = a.hslPresent;
        copy.alpha = a.alpha;
        // The order here is the order in the list. None of these values contains
        // COLORSTR_ALLFORMS, so the recursion goes just one level deep. Opaque red without HSL
        // gives "rgb(255,0,0), #FF0000, or #F00".
        const uint32_t forms[] = {(f & COLORSTR_ALLFORMS_HSL) ? COLORSTR_HSL : 0u, COLORSTR_RGB, 0u, COLORSTR_ONLY3};
        for (int i = 0; i < 4; ++i) {
            if (i == 0 && !(f & COLORSTR_ALLFORMS_HSL)) continue;
            copy.flags = forms[i];
            std::u16string s = format(copy);
            // A form that cannot show this colour returns empty and drops out, so the separators
            // below depend on what is left.
            if (!s.empty()) items.push_back(std::move(s));
        }
        // The list form: "a, b, or c"; two items read "a or b".
        std::u16string out;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += items.size() == 2 ? u" " : u", ";
            if (i + 1 == items.size() && items.size() > 1) out += u"or ";
            out += items[i];
        }
        return out;
    }
    if (f & COLORSTR_RGB) {
        // CSS wants a decimal point, whatever the user's locale.
        if (isOpaque(a.alpha)) return kycrt::format(u"rgb(%d,%d,%d)", {red(a.color), green(a.color), blue(a.color)});
        return kycrt::format(u"rgba(%d,%d,%d,%.2f)", {red(a.color), green(a.color), blue(a.color), double(a.alpha)});
    }
    if (f & COLORSTR_HSL) {
        if (!a.hslPresent) return {};
        // Saturation and lightness are printed as percent numbers, such as 50, whereas
        // getColorRGBfromHSL takes fractions, such as 0.5.
        return kycrt::format(u"hsl(%d,%d%%,%d%%)",
                             {int(std::lround(a.hue)), int(std::lround(a.saturation)), int(std::lround(a.lightness))});
    }
    if (f & COLORSTR_ONLY3) {
        if (hasShortForm(a.color) && isOpaque(a.alpha)) return shortForm(a.color, lower);
        // Empty rather than a longer form, which is how the list above leaves out a short form
        // that doesn't exist.
        return {};
    }
    if ((f & COLORSTR_PREFER3) && hasShortForm(a.color) && isOpaque(a.alpha)) {
        std::u16string out = shortForm(a.color, lower);
        if (f & COLORSTR_PREFER3_OR6) {
            GetStringColorArgsClass six;
            // With both preference bits removed the nested call ends in longForm, giving "#F00 or
            // #FF0000". The lowercase bit is kept, so both halves match.
            six.flags = f & ~(COLORSTR_PREFER3 | COLORSTR_PREFER3_OR6);
            six.color = a.color;
            six.alpha = a.alpha;
            out += u" or ";
            out += format(six);
        }
        return out;
    }
    return longForm(a);
}

} // namespace

int getHexCharIntValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Takes 3, 4, 6 or 8 digits without the leading '#'. On failure the outputs are left untouched,
// because every digit is checked before the first one is assigned.
bool getColorComponentsFromHexString(const char16_t *digits, int count, int &r, int &g, int &b, double &alpha)
{
    if (!digits || (count != 3 && count != 4 && count != 6 && count != 8)) return false;
    int v[8];
    for (int i = 0; i < count; ++i) {
        v[i] = getHexCharIntValue(digits[i]);
        if (v[i] < 0) return false;
    }
    if (count <= 4) {
        // Multiplying by 17 repeats the digit: 0xA becomes 170, which is 0xAA.
        r = v[0] * 17;
        g = v[1] * 17;
        b = v[2] * 17;
        alpha = count == 4 ? v[3] * 17 / 255.0 : 1.0;
    } else {
        r = v[0] * 16 + v[1];
        g = v[2] * 16 + v[3];
        b = v[4] * 16 + v[5];
        alpha = count == 8 ? (v[6] * 16 + v[7]) / 255.0 : 1.0;
    }
    return true;
}

// The weights add up to 1000, so the result stays on the 0 to 255 scale; pure green gives about
// 149.7.
float getColorBrightness(uint32_t c) { return float((red(c) * 299 + green(c) * 587 + blue(c) * 114) / 1000.0); }

float getColorLuminance(uint32_t c)
{
    auto lin = [](int v) {
        const double x = v / 255.0;
        // Undoes the sRGB transfer curve, since the weights below apply to linear light.
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return float(0.2126 * lin(red(c)) + 0.7152 * lin(green(c)) + 0.0722 * lin(blue(c)));
}

float getColorContrastRatioWCAG20(uint32_t c1, uint32_t c2)
{
    const double l1 = getColorLuminance(c1), l2 = getColorLuminance(c2);
    const double hi = std::max(l1, l2), lo = std::min(l1, l2);
    // Putting the lighter colour on top makes argument order irrelevant. Equal colours give 1,
    // black and white give 1.05 / 0.05 = 21. The added 0.05 also prevents division by zero for
    // black.
    return float((hi + 0.05) / (lo + 0.05));
}

int getColorDifference(uint32_t c1, uint32_t c2)
{
    return std::abs(red(c1) - red(c2)) + std::abs(green(c1) - green(c2)) + std::abs(blue(c1) - blue(c2));
}

// Computes one channel from its position h on the colour circle, measured in turns: rising from m1
// to m2, flat, falling back, then flat at m1. One wrap in each direction is enough because callers
// shift a hue within one turn by at most a third.
double getColorHueToRGB(double m1, double m2, double h)
{
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
    if (h * 2 < 1) return m2;
    if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
    return m1;
}

void getColorRGBfromHSL(double &r, double &g, double &b, double hue, double s, double l)
{
    if (std::isfinite(hue)) {
        // fmod keeps the sign of its input, so -30 stays negative until a full turn is added,
        // giving 330.
        hue = std::fmod(hue, 360.0);
        if (hue < 0) hue += 360.0;
    } else {
        hue = 0;
    }
    const double h = hue / 360.0;
    // m2 is the highest channel value and m1 the lowest. Full saturation at lightness 0.5 gives 1
    // and 0, so hue 60 comes out as red 1, green 1, blue 0.
    const double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
    const double m1 = 2 * l - m2;
    r = getColorHueToRGB(m1, m2, h + 1.0 / 3.0);
    g = getColorHueToRGB(m1, m2, h);
    b = getColorHueToRGB(m1, m2, h - 1.0 / 3.0);
}

uint32_t getColorRGBfromHSL(double hue, double s, double l)
{
    double r, g, b;
    getColorRGBfromHSL(r, g, b, hue, s, l);
    return getColorRGBfromRGBPercents(r, g, b);
}

uint32_t getColorRGBfromRGBPercents(double r, double g, double b)
{
    // The clamp deals with negative fractions, which channel lets through and which would
    // otherwise spill into neighbouring bytes when packed.
    auto ch = [](double f) { return std::clamp(channel(f), 0, 255); };
    return rgb(ch(r), ch(g), ch(b));
}

uint32_t getColorRGBfromHWB(double hue, double w, double bl)
{
    double r, g, b;
    getColorRGBfromHSL(r, g, b, hue, 1.0, 0.5);
    w = std::clamp(w, 0.0, 1.0);
    bl = std::clamp(bl, 0.0, 1.0);
    // Whiteness and blackness that exceed the whole are scaled to add up to 1, which removes the
    // hue. 0.75 and 0.75 become 0.5 each, a grey of 128.
    if (w + bl > 1) {
        const double sum = w + bl;
        w /= sum;
        bl /= sum;
    }
    // Squeezes the pure hue into the range left between white and black. Hue 0 with 0.2 and 0.2
    // gives red 0.8 and the others 0.2, which is 0xCC3333.
    auto mixc = [&](double c) { return c * (1 - w - bl) + w; };
    return getColorRGBfromRGBPercents(mixc(r), mixc(g), mixc(b));
}

// The returned reference is args.output itself, so it is valid only as long as args is.
StrStore &getStringColorFromInt(GetStringColorArgsClass &args)
{
    args.output.reset_WithReserve(32);
    const std::u16string text = format(args);
    args.output = text.c_str();
    return args.output;
}

StrStore &getStringColorFromInt2(StrStore &output, uint32_t color)
{
    GetStringColorArgsClass args;
    args.color = color;
    getStringColorFromInt(args);
    // Assigned to the caller's string before the local argument object goes away. Default flags
    // and alpha give uppercase six-digit text, such as #FF8000.
    output = args.output;
    return output;
}

} // namespace KyColor
