/*
 * Pins the colour helpers to exact values: hex digits to channels, contrast and brightness
 * measures, HSL, HWB and percentage input to a packed integer, and that integer back to text.
 * Colours travel as 0xRRGGBB, with alpha held apart as a double. Most formatting cases go through
 * a helper that fills a fresh argument record, while the HSL ones keep one record over several
 * calls because their text depends on fields set in between.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/values/KyCSSColor.h"

using namespace KyColor;

namespace {

std::u16string fmt(uint32_t color, uint32_t flags, double alpha = 1.0)
{
    GetStringColorArgsClass a;
    a.color = color;
    a.flags = flags;
    a.alpha = alpha;
    getStringColorFromInt(a);
    return std::u16string(a.output.c_str());
}

} // namespace

TEST(CssColor, HexDigits)
{
    struct Case {
        const char16_t *digits;
        int count;
        bool ok;
        int r, g, b;
        double alpha;
    };
    // A single digit stands for a doubled one: f gives 0xff = 255, c gives 0xcc = 204, and a
    // fourth digit 8 gives alpha 0x88 = 136 out of 255. Rows with ok false carry filler numbers
    // that are not compared.
    const Case cases[] = {
        {u"fc0", 3, true, 255, 204, 0, 1.0},
        {u"FC0", 3, true, 255, 204, 0, 1.0},
        {u"fc08", 4, true, 255, 204, 0, 136 / 255.0},
        {u"ffcc00", 6, true, 255, 204, 0, 1.0},
        {u"12345680", 8, true, 0x12, 0x34, 0x56, 0x80 / 255.0},
        {u"fc0a1", 5, false, 0, 0, 0, 0},
        {u"fg0", 3, false, 0, 0, 0, 0},
        {nullptr, 3, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        int r = -1, g = -1, b = -1;
        double alpha = -1;
        EXPECT_EQ(getColorComponentsFromHexString(c.digits, c.count, r, g, b, alpha), c.ok)
            << (c.digits ? std::string(c.digits, c.digits + c.count) : "null");
        if (!c.ok) continue;
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        EXPECT_DOUBLE_EQ(alpha, c.alpha);
    }
    EXPECT_EQ(getHexCharIntValue(u'g'), -1);
    EXPECT_EQ(getHexCharIntValue(u'B'), 11);
}

TEST(CssColor, MeasuresFollowWcag20)
{
    EXPECT_NEAR(getColorContrastRatioWCAG20(0xFFFFFF, 0x000000), 21.0, 1e-4);
    EXPECT_NEAR(getColorContrastRatioWCAG20(0x000000, 0xFFFFFF), 21.0, 1e-4);
    EXPECT_FLOAT_EQ(getColorContrastRatioWCAG20(0x336699, 0x336699), 1.0f);
    // #777 on white: the often quoted 4.48.
    EXPECT_NEAR(getColorContrastRatioWCAG20(0x777777, 0xFFFFFF), 4.478, 0.001);
    EXPECT_NEAR(getColorLuminance(0xFF0000), 0.2126, 1e-6);
    EXPECT_FLOAT_EQ(getColorBrightness(0xFFFFFF), 255.0f);
    EXPECT_NEAR(getColorBrightness(0x102030), (16 * 299 + 32 * 587 + 48 * 114) / 1000.0, 1e-4);
    EXPECT_EQ(getColorDifference(0xFF0000, 0x00FF10), 255 + 255 + 16);
}

TEST(CssColor, HslAndHwbToRgb)
{
    EXPECT_EQ(getColorRGBfromHSL(120, 1.0, 0.5), 0x00FF00u);
    // Hue wraps by whole turns: -240 + 360 and 480 - 360 both land on 120.
    EXPECT_EQ(getColorRGBfromHSL(-240, 1.0, 0.5), 0x00FF00u);
    EXPECT_EQ(getColorRGBfromHSL(480, 1.0, 0.5), 0x00FF00u);
    EXPECT_EQ(getColorRGBfromHSL(0, 1.0, 0.5), 0xFF0000u);
    EXPECT_EQ(getColorRGBfromHSL(0, 0.0, 1.0), 0xFFFFFFu);
    EXPECT_EQ(getColorRGBfromHSL(240, 1.0, 0.25), 0x000080u);
    // White and black add up to 1.2, so they are scaled to a grey of 0.6 / 1.2 = 0.5, which rounds
    // to 0x80.
    EXPECT_EQ(getColorRGBfromHWB(0, 0.6, 0.6), 0x808080u);
    EXPECT_EQ(getColorRGBfromHWB(120, 0.0, 0.0), 0x00FF00u);
    EXPECT_EQ(getColorRGBfromHWB(0, 0.2, 0.0), 0xFF3333u);
    EXPECT_EQ(getColorRGBfromRGBPercents(1.0, 0.5, 0.0), 0xFF8000u);
    EXPECT_EQ(getColorRGBfromRGBPercents(2.0, 0.0, 0.0), 0xFF0000u);
}

TEST(CssColor, Formats)
{
    const uint32_t c = 0xFFCC00;
    EXPECT_EQ(fmt(c, 0), u"#FFCC00");
    EXPECT_EQ(fmt(c, 0x3), u"#fc0");
    EXPECT_EQ(fmt(c, 0x7), u"#fc0 or #ffcc00");
    EXPECT_EQ(fmt(c, 0x10), u"rgb(255,204,0)");
    EXPECT_EQ(fmt(c, 0, 0.5), u"#FFCC0080");
    // Alpha 0.5 becomes 0x80, whose two digits differ, so the short form selected by 0x2 cannot
    // hold it.
    EXPECT_EQ(fmt(c, 0x2, 0.5), u"#FFCC0080");
    EXPECT_EQ(fmt(c, 0x10, 0.5), u"rgba(255,204,0,0.50)");
    EXPECT_EQ(fmt(0x123456, 0x20), u"");
    EXPECT_EQ(fmt(0x123456, 0x2), u"#123456");
    EXPECT_EQ(fmt(c, 0x8), u"rgb(255,204,0), #FFCC00, or #FC0");
    EXPECT_EQ(fmt(0x123456, 0x8), u"rgb(18,52,86) or #123456");

    GetStringColorArgsClass a;
    a.color = getColorRGBfromHSL(120, 1.0, 0.5);
    a.flags = 0x80;
    // The hsl text is built from the record's own hue, saturation and lightness, not from color,
    // so it stays empty until they and hslPresent are set.
    EXPECT_EQ(std::u16string(getStringColorFromInt(a).c_str()), u"");
    a.hue = 120.4;
    a.saturation = 100;
    a.lightness = 49.6;
    a.hslPresent = true;
    EXPECT_EQ(std::u16string(getStringColorFromInt(a).c_str()), u"hsl(120,100%,50%)");
    // The record still holds the previous output here; hsl appears only once in the expected text
    // because the call replaces it.
    a.flags = 0x48;
    EXPECT_EQ(std::u16string(getStringColorFromInt(a).c_str()), u"hsl(120,100%,50%), rgb(0,255,0), #00FF00, or #0F0");

    StrStore out;
    EXPECT_EQ(std::u16string(getStringColorFromInt2(out, 0x0a0b0c).c_str()), u"#0A0B0C");
}
