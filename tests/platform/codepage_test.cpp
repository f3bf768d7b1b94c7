/*
 * Checks conversion between code pages and UTF-16 in both directions, through MultiByteToWideChar
 * and WideCharToMultiByte and through the UTF-8 functions of KyCodePage. The helpers decode and
 * encode call the conversion twice, first for the size and then for the content, and return
 * "<fail>" when the first call yields nothing. Most tests run tables of literal bytes and text
 * through them, while the tests of buffer sizes and error codes call the functions directly. An
 * error code has to be read straight after the call that failed, before another conversion can
 * replace it.
 */
#include "platform/KyCodePage.h"
#include "platform/KyWinError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts with an explicit length, so no terminator is counted. Both calls get the same counter,
// and the tests expect the count of a single conversion, so each call has to set it rather than
// add to it. Empty input gives "<fail>" too, because a length of 0 is refused.
std::u16string decode(codepage_t cp, const std::string &bytes, uint32_t flags = 0, int *invalid = nullptr)
{
    int n = MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), nullptr, 0, invalid);
    if (n <= 0) return u"<fail>";
    std::u16string out(size_t(n), u'\0');
    int m = MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), out.data(), n, invalid);
    // The sizing and the writing call must agree, or the result would end in leftover zero units.
    EXPECT_EQ(n, m);
    return out;
}

// The counterpart of decode. The flags and usedDefault go to both calls, so a strict flag already
// fails while sizing and the text "<fail>" comes back.
std::string encode(codepage_t cp, const std::u16string &text, bool *usedDefault = nullptr, uint32_t flags = 0)
{
    int n = WideCharToMultiByte(cp, flags, text.data(), int(text.size()), nullptr, 0, nullptr, usedDefault);
    if (n <= 0) return "<fail>";
    std::string out(size_t(n), '\0');
    int m = WideCharToMultiByte(cp, flags, text.data(), int(text.size()), out.data(), n, nullptr, usedDefault);
    EXPECT_EQ(n, m);
    return out;
}

// One row serves both directions, so its bytes must be the very form the encoder chooses for the
// text.
struct RoundTrip {
    codepage_t cp;
    std::string bytes;
    std::u16string text;
};

} // namespace

TEST(CodePage, EveryNamedCodePageConvertsBothWays)
{
    // The UTF-16 and UTF-32 rows give their length explicitly, because a plain literal would end
    // at the first zero byte. They also show the byte order: U+1F600 is the pair D83D DE00, stored
    // as 3D D8 00 DE in 1200 and as D8 3D DE 00 in 1201.
    const RoundTrip cases[] = {
        {0, "a\x80\xE9", u"a\u20AC\u00E9"},
        {1252, "\x80\x81\x9F", u"\u20AC\u0081\u0178"},
        {1250, "\x8A\xB9", u"\u0160\u0105"},
        {1251, "\xC0\xFF", u"\u0410\u044F"},
        {1253, "\xC1", u"\u0391"},
        {1254, "\xD0", u"\u011E"},
        {1255, "\xE0", u"\u05D0"},
        {1256, "\xC7", u"\u0627"},
        {1257, "\xC0", u"\u0104"},
        {1258, "\xC3", u"\u0102"},
        {874, "\xA1", u"\u0E01"},
        {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        {20127, "abc", u"abc"},
        {28591, "\xE9", u"\u00E9"},
        {28592, "\xB1", u"\u0105"},
        {28593, "\xA1", u"\u0126"},
        {28594, "\xA1", u"\u0104"},
        {28595, "\xB0", u"\u0410"},
        {28596, "\xC7", u"\u0627"},
        {28597, "\xC1", u"\u0391"},
        {28598, "\xE0", u"\u05D0"},
        {28599, "\xD0", u"\u011E"},
        {28603, "\xC0", u"\u0104"},
        {28605, "\xA4", u"\u20AC"},
        {65001, "a\xC3\xA9\xF0\x9F\x98\x80", u"a\u00E9\U0001F600"},
        {65000, "A+ImIDkQ.", u"A\u2262\u0391."},
        {1200, std::string("A\0\x3D\xD8\x00\xDE", 6), u"A\U0001F600"},
        {1201, std::string("\0A\xD8\x3D\xDE\x00", 6), u"A\U0001F600"},
        {12000, std::string("A\0\0\0\x00\xF6\x01\0", 8), u"A\U0001F600"},
        {12001, std::string("\0\0\0A\0\x01\xF6\x00", 8), u"A\U0001F600"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_TRUE(IsValidCodePage(c.cp));
        EXPECT_EQ(decode(c.cp, c.bytes), c.text);
        // Starts as true, so the check below proves that the conversion cleared it.
        bool used = true;
        EXPECT_EQ(encode(c.cp, c.text, &used), c.bytes);
        EXPECT_FALSE(used);
    }
    // Code page 0 stands for windows-1252 here, which is why the table's first row reads 0x80 as
    // the euro sign.
    EXPECT_STREQ(KyCodePage::converterName(0), "windows-1252");
    EXPECT_TRUE(KyCodePage::isSingleByte(1252));
    EXPECT_FALSE(KyCodePage::isSingleByte(932));
    // A number between accepted ones is not accepted by itself: 28599 and 28603 are in the table
    // above, 28602 is refused.
    EXPECT_FALSE(IsValidCodePage(28602));
    EXPECT_FALSE(IsValidCodePage(12345));
}

TEST(CodePage, UnmappableCharactersAreReportedOnlyWhenAsked)
{
    bool used = false;
    // U+0416 has no place in code page 1252 and becomes one question mark, while its neighbours
    // come through.
    EXPECT_EQ(encode(1252, u"a\u0416b", &used), "a?b");
    EXPECT_TRUE(used);
    // a character outside the first plane stands as two units
    EXPECT_EQ(encode(1252, u"\U0001F600", &used), "??");
    EXPECT_TRUE(used);
    // The accented letter becomes the default character, not a plain "e".
    EXPECT_EQ(encode(932, u"\u00E9", &used), "?");
    EXPECT_TRUE(used);

    char16_t bad[] = u"a\u0416";
    // With no buffer given this is a sizing call, so the strict flag must find the bad character
    // before anything is written. The length of 2 leaves out the array's terminator.
    EXPECT_EQ(WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, bad, 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    char buf[8] = {};
    // The caller's own default character replaces the question mark. The result is not terminated,
    // so the next line takes exactly 2 bytes.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, bad, 2, buf, 8, "*", &used), 2);
    EXPECT_EQ(std::string(buf, 2), "a*");

    // a lone surrogate cannot be written as UTF-8
    EXPECT_EQ(encode(65001, std::u16string(1, char16_t(0xD800)), &used), "\xEF\xBF\xBD");
    EXPECT_TRUE(used);
}

TEST(CodePage, CharactersThatWouldReadBackAsOthersCountAsUnmappableWhenAsked)
{
    // Without the flag U+F86F is written in code page 932 but loads as U+2116.
    bool used = true;
    // The conversion reports no replacement although the text does not survive the way back, and
    // that is the gap WC_NO_BEST_FIT_CHARS closes.
    const std::string oneWay = encode(932, u"\uF86F", &used);
    EXPECT_FALSE(used);
    EXPECT_EQ(decode(932, oneWay), u"\u2116");

    // The flag must catch characters that change on the way back without harming the others:
    // U+2116 itself is still written as 87 82.
    struct Case {
        codepage_t cp;
        std::u16string text;
        std::string bytes;
        bool used;
    } cases[] = {
        {932, u"\uF86F", "?", true},
        {932, u"\u65E5\uF86F\u672C", "\x93\xFA?\x96\x7B", true},
        {932, u"\u65E5\u00E9\u672C", "\x93\xFA?\x96\x7B", true}, // unmappable as before
        {932, u"\u65E5\u672C\u2116", "\x93\xFA\x96\x7B\x87\x82", false},
        {936, u"a\u4E2D", "a\xD6\xD0", false},
        {54936, u"\uF86F", "\x83\x39\xF0\x36", false}, // GB18030 holds every character
        {1252, u"\u00E9\u0416", "\xE9?", true},
        {65001, u"\uF86F", "\xEF\xA1\xAF", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(encode(c.cp, c.text, &used, WC_NO_BEST_FIT_CHARS), c.bytes);
        EXPECT_EQ(used, c.used);
        // A row with a replacement cannot be read back, as its question mark would stay a question
        // mark.
        if (!c.used) {
            EXPECT_EQ(decode(c.cp, c.bytes), c.text);
        }
    }

    // with WC_ERR_INVALID_CHARS such a character is a failure
    const std::u16string text = u"\u65E5\uF86F";
    // Together the two flags turn the replacement into an error, again already in the sizing call.
    EXPECT_EQ(WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS, text.data(), int(text.size()),
                                  nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    // a long text with one such character: every other character still arrives
    std::u16string longText(1000, u'\u65E5');
    // One bad character deep inside a long text must cost just itself. The expected result is 999
    // characters of two bytes and one question mark, 1999 bytes.
    longText[700] = 0xF86F;
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += i == 700 ? "?" : "\x93\xFA";
    EXPECT_EQ(encode(932, longText, &used, WC_NO_BEST_FIT_CHARS), expected);
    EXPECT_TRUE(used);
}

TEST(CodePage, TheUtf8EncoderMatchesTheConversionFunction)
{
    const struct {
        std::u16string text;
        // Halves of a pair that stand alone. The last row has three: a high and a low one kept
        // apart by " and ", and a high one at the very end.
        size_t loneSurrogates;
    } cases[] = {
        {u"", 0},
        {u"plain ASCII text that is longer than sixteen units", 0},
        {u"h\u00E9llo \u20AC \U0001F600 \u65E5\u672C", 0},
        {std::u16string(u"lone ") + char16_t(0xD800) + u" and " + char16_t(0xDC00) + u" end" + char16_t(0xD83D), 3},
    };
    for (const auto &c : cases) {
        // A value no row expects, so an encoder that leaves the count unset is noticed, even for
        // the empty text.
        size_t invalid = 99;
        const std::string utf8 = KyCodePage::toUtf8(c.text.data(), c.text.size(), &invalid);
        // The empty text needs its own expectation, because encode returns "<fail>" for a length
        // of 0 while toUtf8 returns an empty string.
        EXPECT_EQ(utf8, c.text.empty() ? std::string() : encode(65001, c.text));
        // The bound is computed from the number of units alone, so it must hold whatever the text
        // contains.
        EXPECT_LE(utf8.size(), KyCodePage::utf8Bound(c.text.size()));
        EXPECT_EQ(invalid, c.loneSurrogates);
    }
    EXPECT_EQ(KyCodePage::toUtf8(std::u16string(u"\U0001F600")), "\xF0\x9F\x98\x80");
}

TEST(CodePage, OneCodePointEncodesToItsBytesAndNonCharactersToTheReplacement)
{
    // The rows stand on both sides of each change of length: 7F takes one byte and 80 two, 7FF two
    // and 800 three, FFFF three and 10000 four. Zero is a character like the others and gives one
    // zero byte.
    const struct {
        char32_t c;
        std::string bytes;
    } cases[] = {
        {0x0, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, "\xEF\xBF\xBD"}, // a surrogate is no character
        {0xDFFF, "\xEF\xBF\xBD"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"}, // above the last code point
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(uint32_t(c.c));
        // Four bytes hold the longest UTF-8 form.
        char bytes[4] = {};
        // The function returns the number of bytes written, and that sets the string's length, so
        // the zero byte of U+0000 is compared too.
        EXPECT_EQ(std::string(bytes, KyCodePage::encodeUtf8(c.c, bytes)), c.bytes);
    }
}

TEST(CodePage, TheTextEncoderPairsSurrogatesAndReplacesLoneOnes)
{
    const std::u16string pair = u"\U0001F600";
    // U+1F600 consists of the units D83D and DE00. The rows below rearrange them into broken
    // sequences.
    const char16_t high = pair[0], low = pair[1];
    const std::string smiley = "\xF0\x9F\x98\x80", replacement = "\xEF\xBF\xBD";
    // An unpaired half costs one replacement and must not swallow its neighbour: in high, high,
    // low the first half is replaced and the other two still form the pair.
    const struct {
        std::u16string text;
        std::string bytes;
        size_t invalid;
    } cases[] = {
        {pair, smiley, 0},
        {std::u16string(1, high), replacement, 1},                               // a high half at the end
        {std::u16string(1, low) + u"x", replacement + "x", 1},                   // a low half alone
        {std::u16string{low, high}, replacement + replacement, 2},               // halves in the wrong order
        {std::u16string{high, high, low}, replacement + smiley, 1},              // a high half before a pair
        {u"abcdefgh" + pair + u"ijklmnop", "abcdefgh" + smiley + "ijklmnop", 0}, // a pair between ASCII blocks
        {u"abcdefg" + pair + u"hijklmno", "abcdefg" + smiley + "hijklmno", 0},   // a pair across a block edge
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC", 0},
        {u"ab\u00E9cdef\u20ACghijklmn\u00E9opqrstuvwxyz", // two- and three-byte units inside whole blocks
         "ab\xC3\xA9"
         "cdef\xE2\x82\xACghijklmn\xC3\xA9opqrstuvwxyz",
         0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto &c = cases[i];
        size_t invalid = 99;
        EXPECT_EQ(KyCodePage::toUtf8(c.text.data(), c.text.size(), &invalid), c.bytes);
        EXPECT_EQ(invalid, c.invalid);
        // the counting pass sizes buffers for the encoder: it must agree byte for byte
        EXPECT_EQ(KyCodePage::utf8Length(c.text.data(), c.text.size()), c.bytes.size());
    }
}

TEST(CodePage, IllFormedUtf8BecomesOneReplacementPerSequence)
{
    // The count is of replacements made, so it equals the number of U+FFFD in the text.
    struct Case {
        const char *bytes;
        std::u16string text;
        int invalid;
    };
    // A sequence that begins correctly and is cut short gives one replacement, as F0 9F 98 does.
    // Where the second byte can never follow the first, each byte is replaced by itself: E0 80 80
    // gives three. An ordinary character after the break is kept, like the "(" after C3.
    const Case cases[] = {
        {"\xC3\x28", u"\uFFFD(", 1},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD", 3},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", 3},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", 4}, // above U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD", 1},                       // truncated
        {"a\x80z", u"a\uFFFDz", 1},                           // stray continuation
        {"\xE2\x82x", u"\uFFFDx", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        int invalid = -1;
        EXPECT_EQ(decode(65001, c.bytes, 0, &invalid), c.text);
        EXPECT_EQ(invalid, c.invalid);
        // The strict flag refuses the same input. decode returns right after its sizing call, so
        // the error read next belongs to that call.
        EXPECT_EQ(decode(65001, c.bytes, MB_ERR_INVALID_CHARS), u"<fail>");
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
    // long ASCII runs around a multi-byte character take the fast path
    std::string mixed = std::string(40, 'x') + "\xC3\xA9" + std::string(33, 'y');
    std::u16string want = std::u16string(40, u'x') + u"\u00E9" + std::u16string(33, u'y');
    EXPECT_EQ(decode(65001, mixed), want);
    EXPECT_EQ(encode(65001, want), mixed);
    // sizing over long mixed text: two- and three-byte characters, a pair and a lone surrogate
    std::u16string wide;
    std::string utf8;
    // Each round adds 15 units and 20 bytes, so the whole text has 4500 units and 6000 bytes.
    for (int i = 0; i < 300; ++i) {
        wide += u"ab\u00E9\u20ACcdefgh\U0001F600xyz";
        utf8 += "ab\xC3\xA9\xE2\x82\xAC"
                "cdefgh\xF0\x9F\x98\x80xyz";
    }
    EXPECT_EQ(encode(65001, wide), utf8);
    // Unit 5 is the "d" of the first round, after a, b, the two accented or symbol characters and
    // c. It becomes a low half with no partner.
    wide[5] = char16_t(0xDC00);
    bool used = false;
    std::string repaired = encode(65001, wide, &used);
    EXPECT_TRUE(used);
    // Eight bytes come before the replacement, so the first ten end inside it, after two of its
    // three bytes.
    EXPECT_EQ(repaired.substr(0, 10), "ab\xC3\xA9\xE2\x82\xAC"
                                      "c\xEF\xBF");
    // A one-byte letter gave way to a three-byte replacement, hence 2 bytes more.
    EXPECT_EQ(repaired.size(), utf8.size() + 2);
}

TEST(CodePage, WindowsCallingConventions)
{
    // -1 counts the terminator in and writes it
    char16_t out[8];
    // The terminator that -1 brings along lets the next line read the buffer as a terminated
    // string.
    EXPECT_EQ(MultiByteToWideChar(0, MB_PRECOMPOSED, "ab", -1, out, 8), 3);
    EXPECT_EQ(std::u16string(out), u"ab");
    // A buffer that is one unit short gives 0, not the number of units that would have fitted.
    EXPECT_EQ(MultiByteToWideChar(0, 0, "abcd", 4, out, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // An empty input is a wrong parameter, not an empty success, so callers have to deal with it
    // beforehand.
    EXPECT_EQ(MultiByteToWideChar(0, 0, "abcd", 0, out, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An unknown code page gives the same error code as an empty input.
    EXPECT_EQ(MultiByteToWideChar(4242, 0, "a", 1, out, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    char bytes[8];
    // Two bytes for the letter and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(65001, 0, u"\u00E9", -1, bytes, 8), 3);
    EXPECT_STREQ(bytes, "\xC3\xA9");
    // exactly-sized buffer below the worst case still works
    EXPECT_EQ(WideCharToMultiByte(65001, 0, u"\u00E9\u00E9", 2, bytes, 4), 4);
    // The same text needs 4 bytes, so one byte less must fail.
    EXPECT_EQ(WideCharToMultiByte(65001, 0, u"\u00E9\u00E9", 2, bytes, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // an odd trailing byte of UTF-16 and an unassigned single byte
    int invalid = 0;
    // The first two bytes form the "A". The single byte left over cannot form a unit and becomes
    // one replacement.
    EXPECT_EQ(decode(1200, std::string("A\0B", 3), 0, &invalid), u"A\uFFFD");
    EXPECT_EQ(invalid, 1);
    // Code page 1253 assigns no character to 0xD2, so the strict flag makes the conversion fail.
    EXPECT_EQ(decode(1253, "\xD2", MB_ERR_INVALID_CHARS), u"<fail>");
}
