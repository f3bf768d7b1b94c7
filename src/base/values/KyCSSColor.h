#pragma once
// CSS colour arithmetic: hexadecimal colours, HSL/HWB/percentage forms to RGB,
// brightness, luminance, contrast and difference, and colours written back as
// CSS text.  Colours are ints 0xRRGGBB; alpha is a double, 1.0 opaque.
#include <cstdint>

#include "base/strings/StrStore.h"

namespace KyColor {

enum : uint32_t {
    COLORSTR_LOWERCASE = 0x1,
    COLORSTR_PREFER3 = 0x2,
    COLORSTR_PREFER3_OR6 = 0x4,
    COLORSTR_ALLFORMS = 0x8,
    COLORSTR_RGB = 0x10,
    COLORSTR_ONLY3 = 0x20,
    COLORSTR_ALLFORMS_HSL = 0x40,
    COLORSTR_HSL = 0x80,
};

class GetStringColorArgsClass {
public:
    uint32_t flags = 0;
    uint32_t color = 0;
    StrStore output;
    double hue = 0.0;
    double saturation = 0.0;
    double lightness = 0.0;
    bool hslPresent = false;
    double alpha = 1.0;
};

bool getColorComponentsFromHexString(const char16_t *digits, int count, int &red, int &green, int &blue, double &alpha);
int getHexCharIntValue(char16_t c);

float getColorBrightness(uint32_t color);
float getColorLuminance(uint32_t color);
float getColorContrastRatioWCAG20(uint32_t color1, uint32_t color2);
int getColorDifference(uint32_t color1, uint32_t color2);

void getColorRGBfromHSL(double &red, double &green, double &blue, double hue, double saturation, double lightness);
double getColorHueToRGB(double m1, double m2, double h);
uint32_t getColorRGBfromHSL(double hue, double saturation, double lightness);
uint32_t getColorRGBfromRGBPercents(double red, double green, double blue);
uint32_t getColorRGBfromHWB(double hue, double whiteness, double blackness);

StrStore &getStringColorFromInt(GetStringColorArgsClass &args);
StrStore &getStringColorFromInt2(StrStore &output, uint32_t color);

} // namespace KyColor
