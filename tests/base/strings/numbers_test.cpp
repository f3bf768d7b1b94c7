/*
 * Checks how texts are read as numbers and how sizes, system errors and code pages are turned into
 * text. Many of the recognisers give two answers, a result and a detail value written through a
 * pointer, and the tests check the two together because a false result can still come with a
 * useful detail. Tables of cases are used where flags change the verdict on the same text. The
 * code page test passes one string through several conversions, so each step there starts from
 * what the step before it left behind.
 */
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

#include "platform/KyWinError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// Takes the stored length, so that a wrong length shows up in a comparison even when the
// characters agree.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }
} // namespace

TEST(Numbers, IsNumberExStatusTable)
{
    using namespace KyStuff;
    // With this flag the result is a status: 0 or 1 for an accepted text, a negative number for
    // the reason of a refusal. Without it the first row gets 1 for a plain yes, so callers must
    // not mix the two readings.
    constexpr flags_t S = NUM_STATUS;
    struct Case {
        const char16_t *text;
        flags_t flags;
        int result;
    };
    // In the status rows, -9 is a null text and -8 one without digits, be it empty or a lone
    // minus. A character that is not allowed gives -7, a minus after a digit -2 and a second dot
    // -3. A required minus, dot or percent sign that is absent gives -4, -5 or -6. With
    // NUM_OVER_100 an accepted 150% gives 1, while 50% still gives 0.
    const Case cases[] = {
        {u"-1.5", NUM_DOT_ALLOWED | NUM_MINUS_ALLOWED, 1},
        {u"-1.5", S | NUM_DOT_ALLOWED, -7},
        {u"1-2", S | NUM_DOT_ALLOWED | NUM_MINUS_ALLOWED, -2},
        {u"1.2.3", S | NUM_DOT_ALLOWED, -3},
        {u"12%", S | NUM_PERCENT_ALLOWED, 0},
        {u"150%", S | NUM_OVER_100 | NUM_PERCENT_ALLOWED, 1},
        {u"50%", S | NUM_OVER_100 | NUM_PERCENT_ALLOWED, 0},
        {u"abc", S, -7},
        {u"", S, -8},
        {nullptr, S, -9},
        {u"12", S | NUM_PERCENT_REQUIRED, -6},
        {u"12", S | NUM_DOT_REQUIRED, -5},
        {u"12", S | NUM_MINUS_REQUIRED, -4},
        {u" 7 ", S | NUM_SKIP_LEADING_SPACE | NUM_SKIP_TRAILING_SPACE, 0},
        {u" 7 ", S, -7},
        {u"7px", S | NUM_MAY_CONTINUE, 0},
        {u"-", S | NUM_MINUS_ALLOWED, -8},
        {u".5", S | NUM_DOT_ALLOWED, 0},
    };
    for (const auto &c : cases) {
        // The null row needs its own label, because the length of a null text cannot be taken.
        SCOPED_TRACE(c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "null");
        EXPECT_EQ(KyStuff::isNumberEx(c.text, c.flags), c.result);
    }
    const char16_t *end = nullptr;
    const char16_t *t = u"12% x";
    // The end pointer lands behind the percent sign and the skipped space, at index 4, where the x
    // stands. The refused text afterwards sets it to null, so an old position does not linger.
    EXPECT_EQ(KyStuff::isNumberEx(t, S | NUM_MAY_CONTINUE | NUM_PERCENT_ALLOWED | NUM_SKIP_TRAILING_SPACE, &end), 0);
    EXPECT_EQ(end, t + 4);
    EXPECT_EQ(KyStuff::isNumberEx(u"x", S, &end), -7);
    EXPECT_EQ(end, nullptr);
}

TEST(Numbers, Html5IntegersAndRecognisers)
{
    int64_t v = 0;
    unsigned d = 0;
    EXPECT_TRUE(StrStore::getInt_HTML5(v, u"  +42x", &d));
    EXPECT_EQ(v, 42);
    EXPECT_EQ(d, 3u);
    EXPECT_TRUE(StrStore::getInt_HTML5(v, u"-7", &d));
    EXPECT_EQ(v, -7);
    EXPECT_EQ(d, 4u);
    EXPECT_FALSE(StrStore::getInt_HTML5(v, u" x", &d));

    // A leading plus is refused while the caller passes no detail pointer. With one, the same text
    // is accepted and the detail becomes 1, so the caller can still object.
    EXPECT_FALSE(KyStuff::getInt_NonNegative_HTML5(&v, u"+5"));
    EXPECT_TRUE(KyStuff::getInt_NonNegative_HTML5(&v, u"+5", &d));
    EXPECT_EQ(d, 1u);
    EXPECT_EQ(v, 5);
    EXPECT_FALSE(KyStuff::getInt_NonNegative_HTML5(&v, u" 5"));
    EXPECT_TRUE(KyStuff::getInt_NonNegative_HTML5(&v, u"12"));
    const char16_t *end = nullptr;
    // INT_TRAILING_SPACE_OK does not decide whether the text is accepted; it silences the detail,
    // which is 0 with the flag and 2 without it.
    EXPECT_TRUE(KyStuff::getInt_NonNegative_HTML5(&v, u"9 ", &d, &end, KyStuff::INT_TRAILING_SPACE_OK));
    EXPECT_EQ(d, 0u);
    EXPECT_TRUE(KyStuff::getInt_NonNegative_HTML5(&v, u"9 ", &d, &end, 0));
    EXPECT_EQ(d, 2u);

    EXPECT_EQ(StrStore::getInt(u"  -12ab", &end), -12);
    EXPECT_EQ(*end, u'a');
    EXPECT_EQ(StrStore::getInt(nullptr), 0);

    EXPECT_TRUE(StrStore::isPercent(u"050%", &d));
    EXPECT_FALSE(StrStore::isPercent(u"12.5%", &d));
    EXPECT_TRUE(StrStore::isPercent(u"12.5%", &d, StrStore::PCT_DOT_ALLOWED));
    EXPECT_EQ(d, 1u);
    EXPECT_TRUE(StrStore::isPercent(u"1234%", &d));
    EXPECT_EQ(d, 2u);
    EXPECT_FALSE(StrStore::isPercent(u"%", &d));

    struct Hex {
        const char16_t *text;
        flags_t flags;
        bool ok;
    };
    constexpr flags_t W = StrStore::CODEPOINT_WILDCARDS;
    const Hex hexes[] = {{u"10FFFF", 0, true}, {u"110000", 0, false},  {u"4??", W, true},
                         {u"1?????", W, true}, {u"2?????", W, false},  {u"4??", 0, false},
                         {u"", 0, false},      {u"1234567", 0, false}, {u"??????", W, false}};
    for (const auto &h : hexes)
        EXPECT_EQ(StrStore(h.text).isUnicodeCodepoint_Hex(h.flags), h.ok) << (h.text[0] ? char(h.text[0]) : '-');

    EXPECT_TRUE(KyStuff::isZero(u"0"));
    EXPECT_FALSE(KyStuff::isZero(u"00"));
    EXPECT_TRUE(KyStuff::isZero(u"00", KyStuff::ZERO_REPEATED));
    EXPECT_TRUE(KyStuff::isZero(u"-0", KyStuff::ZERO_SIGNED));
    EXPECT_TRUE(KyStuff::isZeroEx(u" -0.00 "));
    EXPECT_TRUE(KyStuff::isZeroEx(u""));
    EXPECT_FALSE(KyStuff::isZeroEx(u"0.0", KyStuff::ZEROEX_DIGITS_ONLY));
    EXPECT_TRUE(KyStuff::isOnlyDigits(u""));
    EXPECT_FALSE(KyStuff::isOnlyDigits(nullptr));

    StrStore unit;
    EXPECT_TRUE(StrStore::isPosInteger(u"007", &d));
    EXPECT_EQ(d, 1u);
    EXPECT_FALSE(StrStore::isPosInteger(u"007", &d, StrStore::POSINT_NO_LEADING_ZERO));
    // Zero is not positive, however many digits it has, whereas 007 passes with detail 1 for as
    // long as leading zeros are not forbidden.
    EXPECT_FALSE(StrStore::isPosInteger(u"000", &d));
    EXPECT_TRUE(StrStore::isPosInteger(u"7", &d, StrStore::POSINT_1_TO_7));
    EXPECT_EQ(d, 2u);
    EXPECT_FALSE(StrStore::isPosInteger(u"8", &d, StrStore::POSINT_1_TO_7));
    // The result is false, yet the detail is 4 and the unit is handed out in its original case. A
    // caller that wants the unit must look beyond the result.
    EXPECT_FALSE(StrStore::isPosInteger(u"12PX", &d, StrStore::POSINT_CSS_UNIT, &unit));
    EXPECT_EQ(d, 4u);
    EXPECT_EQ(str(unit), u"PX");
    EXPECT_TRUE(StrStore::isIntOffset(u"+3", StrStore::OFFSET_BELOW_7));
    EXPECT_FALSE(StrStore::isIntOffset(u"-7", StrStore::OFFSET_BELOW_7));
    EXPECT_FALSE(StrStore::isIntOffset(u"+0"));
    EXPECT_TRUE(StrStore::isRelativeWidth(u"*"));
    EXPECT_TRUE(StrStore::isRelativeWidth(u"02*"));
    EXPECT_FALSE(StrStore::isRelativeWidth(u"0*"));

    int64_t count = 0;
    // The letter O is counted as a digit here: the six characters behind the hash sign give count
    // 6, and detail 3 marks the text. HEX_O_REJECTS turns the same text into a failure.
    EXPECT_TRUE(KyStuff::isHexString(u"#ff0O00", &count, &d, KyStuff::HEX_HASH_ALLOWED));
    EXPECT_EQ(count, 6);
    EXPECT_EQ(d, 3u);
    EXPECT_FALSE(KyStuff::isHexString(u"#ff0O00", &count, &d, KyStuff::HEX_HASH_ALLOWED | KyStuff::HEX_O_REJECTS));
    EXPECT_FALSE(KyStuff::isHexString(u"ff00", &count, &d, KyStuff::HEX_HASH_REQUIRED));
    EXPECT_TRUE(KyStuff::isHexString(u"##abc", &count, &d, KyStuff::HEX_THREE_OR_SIX | KyStuff::HEX_DOUBLE_HASH));
    EXPECT_FALSE(KyStuff::isHexString(u"abcd", &count, &d, KyStuff::HEX_THREE_OR_SIX));
    EXPECT_FALSE(KyStuff::isHexString(u"abc;", &count, &d, KyStuff::HEX_TO_END));
}

TEST(Numbers, SizesAndErrorTexts)
{
    StrStore s;
    // The unit changes at 1000 but the divisor is 1024, so 1000 bytes become 1000 / 1024 = 0.98
    // KB. The cast on the last size is needed because 3 << 30 does not fit in a 32-bit int.
    const std::pair<uint64_t, const char16_t *> sizes[] = {{999, u"999 B"},
                                                           {1536, u"1.50 KB"},
                                                           {1048576, u"1.00 MB"},
                                                           {1000, u"0.98 KB"},
                                                           {uint64_t(3) << 30, u"3.00 GB"}};
    for (const auto &[bytes, text] : sizes) {
        StrStore::getSizeString(s, bytes);
        EXPECT_EQ(str(s), text);
    }
    s.setStringToFloat(2.5, u"%.1f");
    EXPECT_EQ(str(s), u"2.5");

    s.getErrorString(2);
    EXPECT_EQ(str(s), u"The system cannot find the file specified.");
    // An unknown error number still produces a text, which names the call that found no message.
    s.getErrorString(99999);
    EXPECT_EQ(str(s), u"StrStore::getErrorString(): FormatMessage() failed");
    // The error number is read inside appendGetLastError, so it has to be set before that call.
    SetLastError(5);
    s = u"open failed";
    s.appendGetLastError();
    EXPECT_EQ(str(s), u"open failed; GetLastError() returned 5: \"Access is denied.\"");
}

TEST(Numbers, CodePagesAndCharsetNames)
{
    StrStore s;
    // The literal is split because the hex escape would otherwise take the A as another hex digit.
    // The result is the length of the string: the byte order mark is dropped and one character
    // remains.
    EXPECT_EQ(s.setStringFromCodePage("\xEF\xBB\xBF"
                                      "A",
                                      4, 65001),
              1);
    EXPECT_EQ(str(s), u"A");
    EXPECT_EQ(s.setStringFromCodePage("\xEF\xBB\xBF"
                                      "A",
                                      4, 65001, StrStore::CP_KEEP_BOM),
              2);
    EXPECT_EQ(str(s), u"\uFEFFA");
    // With CP_APPEND the result counts the whole string, two old characters and the new euro sign,
    // not just what was added.
    EXPECT_EQ(s.setStringFromCodePage("\x80", 1, 1252, StrStore::CP_APPEND), 3);
    EXPECT_EQ(str(s), u"\uFEFFA\u20AC");
    EXPECT_EQ(s.setStringFromCodePage(nullptr, 0, 1252), 0);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.setStringFromCodePage("abc", 3, 4242), -1);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.setStringFromUtf8("\xC3\xA9t\xC3\xA9", 5), 3);

    // The first call puts a new array into the caller's pointer, and later calls return that array
    // for as long as the text stays the same. The caller owns it in the end and frees it with
    // delete[].
    char *cache = nullptr;
    const char *a = s.getStringA(&cache, 1252);
    EXPECT_STREQ(a, "\xE9t\xE9");
    EXPECT_EQ(a, cache);
    EXPECT_EQ(s.getStringA(&cache, 1252), a); // same text: the cached copy comes back
    s = u"x";
    EXPECT_STREQ(s.getStringA(&cache, 1252), "x");
    delete[] cache;
    EXPECT_STREQ(StrStore().getStringA(nullptr, 0), "");

    // The bare name UTF-16 means the big-endian code page 1201; the little-endian 1200 carries the
    // suffix in its name. Names do not survive a round trip letter by letter: Shift_JIS is
    // understood, but 932 is written as shift-jis.
    EXPECT_EQ(StrStore::getCodePageFromString(u"UTF-16"), 1201);
    EXPECT_EQ(StrStore::getCodePageFromString(u"latin1"), -1);
    EXPECT_EQ(StrStore::getCodePageFromString(u""), -1);
    EXPECT_EQ(StrStore::getCodePageFromString(u"Shift_JIS"), 932);
    EXPECT_EQ(std::u16string(StrStore::getCodePageName(1200)), u"utf-16le");
    EXPECT_EQ(std::u16string(StrStore::getCodePageName(1201)), u"utf-16");
    EXPECT_EQ(std::u16string(StrStore::getCodePageName(932)), u"shift-jis");
    EXPECT_EQ(StrStore::getCodePageName(4242), nullptr);

    // The string still held "x" from above, so a header without a usable charset empties it
    // instead of leaving the old value.
    s.getCharset(u"text/html; Charset=\"utf-8\"");
    EXPECT_TRUE(s.isEmpty());
    s.getCharset(u"text/html; charset=utf-8");
    EXPECT_EQ(str(s), u"utf-8");
    s.getCharset(u"text/html; charset=Shift_JIS;x");
    EXPECT_EQ(str(s), u"Shift_JIS");

    char16_t units[] = {0x0041, 0x20AC};
    // The count is in 16-bit units, not in bytes.
    StrStore::swapBytes(units, 2);
    EXPECT_EQ(units[0], 0x4100);
    EXPECT_EQ(units[1], 0xAC20);
    EXPECT_EQ(StrStore::getNumEOLBytes(3), 2);
    EXPECT_EQ(StrStore::getNumEOLBytes(1), 1);
    EXPECT_EQ(StrStore::getNumEOLBytes(0), 0);
}
