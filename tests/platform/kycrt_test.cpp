// The C run-time stand-ins: comparison, classes, number parsing and printing.
#include <gtest/gtest.h>

#include <string>

#include "platform/KyCrt.h"

namespace {

using namespace kycrt;

TEST(KyCrt, ComparisonsAndCase)
{
    EXPECT_EQ(wcslen(u"abc"), 3u);
    EXPECT_LT(wcscmp(u"abc", u"abd"), 0);
    EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(_wcsicmp(u"ÄBC", u"äbc"), 0);
    EXPECT_GT(_wcsicmp(u"b", u"A"), 0);
    // Only three units are compared, so "HEL" matches "hel" and the differing fourth letters, L
    // and p, don't count.
    EXPECT_EQ(_wcsnicmp(u"HELLO", u"help", 3), 0);
    EXPECT_EQ(_stricmp("ABC", "abc"), 0);
    // Mapping is one unit to one unit: ß would need two letters ("SS"), so it stays, while ÿ
    // leaves Latin-1 for U+0178.
    EXPECT_EQ(CharUpperW(u'ß'), u'ß');
    EXPECT_EQ(CharUpperW(u'ÿ'), u'Ÿ');
    EXPECT_EQ(CharLowerW(u'Σ'), u'σ');
    // Half of a surrogate pair is no character by itself and has to pass through unchanged.
    EXPECT_EQ(towupper(u'\xD800'), u'\xD800');
    char16_t buf[] = u"mixed Case";
    // The count limits the change to the first five units, "mixed"; the rest keeps its case.
    CharUpperBuffW(buf, 5);
    EXPECT_EQ(std::u16string(buf), u"MIXED Case");
    const char16_t *hay = u"haystack";
    EXPECT_EQ(wcsstr(hay, u"st"), hay + 3);
    EXPECT_EQ(wcsstr(hay, u"zz"), nullptr);
}

TEST(KyCrt, LengthAtEveryAlignment)
{
    // Starts 0 to 15 move in two-byte steps, so every even offset from a 16-byte boundary occurs.
    // The highest index written is 15 + 39 = 54, inside the 80.
    alignas(16) char16_t buffer[80];
    for (size_t start = 0; start < 16; ++start)
        for (size_t n = 0; n < 40; ++n) {
            // Refilling removes the previous round's terminator, which would otherwise end the
            // text one unit early.
            for (auto &c : buffer)
                c = u'x';
            buffer[start + n] = 0;
            ASSERT_EQ(wcslen(buffer + start), n) << start << " " << n;
        }
}

TEST(KyCrt, CharacterClasses)
{
    EXPECT_TRUE(iswspace(u' '));
    EXPECT_TRUE(iswspace(u'\u00A0'));
    EXPECT_TRUE(iswspace(u'\u3000'));
    EXPECT_FALSE(iswspace(u'x'));
    EXPECT_TRUE(iswprint(u' '));
    EXPECT_FALSE(iswprint(u'\t'));
    EXPECT_FALSE(iswprint(u'\u0085'));
    EXPECT_TRUE(iswdigit(u'7'));
    EXPECT_TRUE(IsCharAlphaW(u'ж'));
    EXPECT_FALSE(IsCharAlphaW(u'1'));
    EXPECT_TRUE(IsCharUpperW(u'Ä'));
    EXPECT_TRUE(IsCharLowerW(u'ä'));
    EXPECT_TRUE(IsCharAlphaNumericW(u'٣'));
}

TEST(KyCrt, NumbersFromText)
{
    const char16_t *end = nullptr;
    const char16_t *t = u"  -42xyz";
    EXPECT_EQ(wcstol(t, &end, 10), -42);
    // Two spaces, the sign and two digits are consumed: 5 units.
    EXPECT_EQ(end, t + 5);
    // Base 0 takes the base from the prefix: 0x means hexadecimal, a leading 0 octal, so 017 is 8
    // + 7 = 15.
    EXPECT_EQ(wcstol(u"0x1F", nullptr, 0), 31);
    EXPECT_EQ(wcstol(u"017", nullptr, 0), 15);
    EXPECT_EQ(wcstol(u"ff", nullptr, 16), 255);
    const char16_t *none = u"abc";
    EXPECT_EQ(wcstol(none, &end, 10), 0);
    // With no digits read, the end pointer returns to the very start of the text.
    EXPECT_EQ(end, none);
    EXPECT_EQ(wcstol(u"99999999999", nullptr, 10), 2147483647); // long is 32 bits in the program's data
    EXPECT_EQ(wcstol(u"-99999999999", nullptr, 10), -2147483647 - 1);
    // The lowest value itself is in range; the next line's is too large and clamps.
    EXPECT_EQ(_wcstoi64(u"-9223372036854775808", nullptr, 10), INT64_MIN);
    EXPECT_EQ(_wcstoi64(u"99999999999999999999", nullptr, 10), INT64_MAX);
    EXPECT_EQ(_wcstoui64(u"18446744073709551615", nullptr, 10), UINT64_MAX);
    EXPECT_EQ(_wtoi(u"12abc"), 12);
    EXPECT_EQ(_wtoi64(u"  +7"), 7);
    EXPECT_DOUBLE_EQ(wcstod(u" 1.5e3x", &end), 1500.0);
    EXPECT_EQ(*end, u'x');
    EXPECT_DOUBLE_EQ(_wtof(u"-0.25"), -0.25);
    EXPECT_DOUBLE_EQ(_wtof(u"nope"), 0.0);
}

TEST(KyCrt, Printing)
{
    EXPECT_EQ(formatInt64(-5), u"-5");
    EXPECT_EQ(formatDouble(3.14159265), u"3.141593");
    EXPECT_EQ(formatDouble(-2.5), u"-2.500000");
    EXPECT_EQ(formatDouble(1e20), u"100000000000000000000.000000");
    // Four is a minimum width: longer values keep all their digits, shorter ones get leading
    // zeros.
    EXPECT_EQ(formatHex04X(0xbeef1), u"BEEF1");
    EXPECT_EQ(formatHex04X(10), u"000A");
    // The sign counts towards the width of five, and zeros go between it and the digits.
    EXPECT_EQ(format(u"%d|%5d|%-5d|%05d", {1, 2, 3, -4}), u"1|    2|3    |-0004");
    EXPECT_EQ(format(u"%I64d %I64u", {(long long)-1, (unsigned long long)18446744073709551615ull}),
              u"-1 18446744073709551615");
    EXPECT_EQ(format(u"%s and %s", {u"one", static_cast<const char16_t *>(nullptr)}), u"one and (null)");
    EXPECT_EQ(format(u"%lf %.2f %x %X %c %%", {0.5, 2.345, 255, 255, (int)u'Z'}), u"0.500000 2.35 ff FF Z %");
    EXPECT_EQ(format(u"%d %d", {1}), u"1 0"); // a missing argument reads as nothing
    EXPECT_EQ(format(u"%s", {5}), u"");       // a wrong kind is not read as text
}

TEST(KyCrt, Windows1252)
{
    // Byte 0x81 has no character in Windows-1252 and keeps its value, while 0x80 and 0x9F map
    // outside Latin-1.
    EXPECT_EQ(ansiToWide("\x80\x81\x9f\xff"), std::u16string(u"\u20AC\u0081\u0178\u00FF"));
    // A character the code page lacks becomes a question mark.
    EXPECT_EQ(wideToAnsi(u"\u20AC\u00E9\u4E00"), std::string("\x80\xe9?"));
    EXPECT_EQ(ansiToWide("abc", 2), u"ab");
}

} // namespace
