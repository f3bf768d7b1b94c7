// Numbers the program writes for reports, JSON, CSS and listings read the same
// under a locale whose decimal separator is a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/values/KyCSSColor.h"
#include "base/values/TimeDateClassW.h"
#include "base/values/VariableStore.h"
#include "qv_locale.h"

namespace {

std::u16string text(const StrStore &s) { return s.c_str(); }

TEST(LocaleNumbers, DecimalPointUnderACommaLocale)
{
    QvLocaleScope german("de_DE.UTF-8", LC_ALL);
    if (!german.ok()) GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/install-deps generates it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    StrStore out;
    EXPECT_EQ(text(TimeDateClassW::getTimeString(out, 4500)), u"4.50 seconds");

    VariableStore v;
    v = 1.5;
    EXPECT_EQ(text(v.getValueAsJSON(out, false)), u"1.5");
    out.reset();
    v.getValue_Append(out);
    EXPECT_EQ(text(out), u"1.50");
    out.reset();
    out << v;
    EXPECT_EQ(text(out), u"1.50");

    // The other way: a decimal point in JSON and in number texts is read as one.
    VariableStore read;
    VariableStore::SetValueFromJSONArgsClass args;
    args.cursor = u"[1.5,-2.25e1]";
    ASSERT_TRUE(read.setValueFromJSON(args, 0));
    EXPECT_EQ(text(read.getValueAsJSON(out, false)), u"[1.5,-22.5]");

    EXPECT_EQ(text(StrStore(2.5)), u"2.500000");
    StrStore::getSizeString(out, 1536);
    EXPECT_EQ(text(out), u"1.50 KB");

    KyColor::GetStringColorArgsClass color;
    color.flags = KyColor::COLORSTR_RGB;
    color.color = 0x102030;
    color.alpha = 0.5;
    EXPECT_EQ(text(KyColor::getStringColorFromInt(color)), u"rgba(16,32,48,0.50)");
}

} // namespace
