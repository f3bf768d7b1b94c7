/*
 * Checks KyUnicode's UTF-8 validator and its generated tables against fixed expectations. The
 * first two tests pass byte strings to is_utf8 and read three results back: the returned offset, a
 * message pointer and a count of bytes examined. The other two pin the counts, sort order and
 * sampled entries of the code point ranges, the flat maps and the named references, so a table
 * that lost or reordered entries fails here. The tests share no state and can run in any order.
 */
#include "KyUnicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The offset is where the faulty sequence starts, not where the offending byte sits: E0 A0 41
// reports 0 although the bad byte is at index 2.
struct Utf8Fault {
    std::string bytes;
    uint64_t offset;
    // Counts from the lead byte to the byte that broke the sequence: 2 for C3 28, 4 for F0 9F 98
    // 41. A sequence cut short by the end of input gives 1 however many bytes it had, as does a
    // byte that cannot start a sequence.
    int examined;
    const char16_t *message;
};

} // namespace

TEST(Utf8Check, ReportsFirstFaultWithOffsetAndBytesExamined)
{
    // The literal "\xE9" "abc" is split because a hex escape takes in all hex digits that follow
    // it. Messages are compared in full, so rewording one in KyUnicode means changing its row
    // here.
    const Utf8Fault cases[] = {
        {"\xC3\x28", 0, 2, u"After a first byte between C2 and DF, expecting a 2nd byte between 80 and BF"},
        {"abc\xC2", 3, 1, u"After a first byte between C2 and DF, expecting a 2nd byte."},
        {"a\xE0\x80\x80", 1, 2, u"After a first byte of E0, expecting a 2nd byte between A0 and BF."},  // overlong
        {"\xE0\xA0", 0, 1, u"After a first byte of E0, expecting two following bytes."},
        {"\xE0\xA0\x41", 0, 3, u"After a first byte of E0, expecting a 3nd byte between 80 and BF."},
        {"\xE9" "abc", 0, 2, u"After a first byte between E1 and EC, expecting the 2nd byte between 80 and BF."},
        {"\xE1\x80\xC0", 0, 3, u"After a first byte between E1 and EC, expecting the 3rd byte between 80 and BF."},
        {"\xED\xA0\x80", 0, 2, u"After a first byte of ED, expecting 2nd byte between 80 and 9F."},  // surrogate
        {"\xED\x80\x20", 0, 3, u"After a first byte of ED, expecting 3rd byte between 80 and BF."},
        {"\xEF\xBF", 0, 1, u"After a first byte between EE and EF, two following bytes."},
        {"\xEE\x7F\x80", 0, 2, u"After a first byte between EE and EF, expecting 2nd byte between 80 and BF."},
        {"\xF0\x80\x80\x80", 0, 2, u"After a first byte of F0, expecting 2nd byte between 90 and BF."},
        {"\xF0\x9F\x98", 0, 1, u"After a first byte of F0, expecting three following bytes."},  // truncated
        {"\xF0\x9F\x98\x41", 0, 4, u"After a first byte of F0, expecting 4th byte between 80 and BF."},
        {"\xF2\x80\x41\x80", 0, 3, u"After a first byte of F1, F2, or F3, expecting a 3rd byte between 80 and BF."},
        {"\xF4\x90\x80\x80", 0, 2, u"After a first byte of F4, expecting 2nd byte between 80 and 8F."},  // > U+10FFFF
        {"\xF5\x80\x80\x80", 0, 1, u"Expecting bytes in the following ranges: 00..7F C2..F4."},
        {"ok \xC3\xA9 then \x80", 11, 1, u"Expecting bytes in the following ranges: 00..7F C2..F4."},  // stray
        {"\xC0\xAF", 0, 1, u"Expecting bytes in the following ranges: 00..7F C2..F4."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const char16_t *msg = nullptr;
        int examined = 0;
        uint64_t at = KyUnicode::is_utf8(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                         c.bytes.size(), &msg, &examined);
        // Must stop the test, since building a u16string_view from a null pointer is undefined.
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(std::u16string_view(msg), c.message);
        EXPECT_EQ(at, c.offset);
        EXPECT_EQ(examined, c.examined);
    }
}

TEST(Utf8Check, WellFormedInputIncludingLongAsciiRuns)
{
    // 200 + 9 + 70 + 4 = 283 bytes: characters of two, three and four bytes between two ASCII
    // runs, ending in U+10FFFF, the highest code point.
    std::string text = std::string(200, 'a') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" +
                       std::string(70, 'b') + "\xF4\x8F\xBF\xBF";
    // Starts non-null so that the null check below proves the call resets it.
    const char16_t *msg = u"x";
    int examined = 7;
    EXPECT_EQ(KyUnicode::is_utf8(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &msg,
                                 &examined), 0u);
    // A fault in the first byte also returns offset 0, as the C3 28 row shows, so only the null
    // message tells success.
    EXPECT_EQ(msg, nullptr);
    // a fault deep inside a long ASCII run is found at its exact offset
    text[150] = char(0xFF);
    EXPECT_EQ(KyUnicode::is_utf8(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &msg,
                                 &examined), 150u);
    EXPECT_NE(msg, nullptr);
}

TEST(UnicodeTables, GeneratedTablesHaveTheirCountsAndEntries)
{
    EXPECT_EQ(UniCodeRangeClass::rangeCount, 678u);
    EXPECT_EQ(UniCodeRangeClass::ranges[0].first, 0x9u);
    EXPECT_EQ(UniCodeRangeClass::ranges[UniCodeRangeClass::rangeCount - 1].last, 0xE01EFu);
    // At least one code point must lie between neighbouring ranges: 20..2F followed by 30..39
    // would fail, because the two should be a single range.
    for (size_t i = 1; i < UniCodeRangeClass::rangeCount; ++i)
        ASSERT_GT(UniCodeRangeClass::ranges[i].first, UniCodeRangeClass::ranges[i - 1].last + 1);

    struct Cp { uint32_t cp; bool valid; };
    // Valid here is not the same as encodable: the surrogate D800 counts as valid, while is_utf8
    // rejects its encoded form ED A0 80. Private use is valid in E000..F8FF but not at F0000, and
    // 110000 checks input beyond Unicode.
    const Cp cps[] = {
        {0x0377, true}, {0x0378, false}, {0xD800, true}, {0xE000, true}, {0xF8FF, true},
        {0xFFFE, false}, {0xFDD0, false}, {0x0009, true}, {0x000B, false}, {0x007F, false},
        {0x0085, false}, {0x00A0, true}, {0x1F600, true},
        {0x1FAD6, true},   // assigned in 13.0
        {0x1FAE0, false},  // assigned in 14.0
        {0xF0000, false}, {0x10FFFF, false}, {0x110000, false},
    };
    for (const auto &c : cps) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(UniCodeRangeClass::isValidCodePointAux(c.cp), c.valid);
        // The flat map is read only below 0x800, where it must agree with the function's answer.
        if (c.cp < 0x800)
            EXPECT_EQ(UniCodeRangeClass::map[c.cp], c.valid ? 1 : 0);
    }
    EXPECT_EQ(UniCodeRangeClass::map_disallowed[0x09], 0);
    EXPECT_EQ(UniCodeRangeClass::map_disallowed[0x0C], 0);
    // 0x0C and 0x0D are neighbours with different values, so a table shifted by one entry is
    // caught.
    EXPECT_EQ(UniCodeRangeClass::map_disallowed[0x0D], 1);
    EXPECT_EQ(UniCodeRangeClass::map_disallowed[0x9F], 1);

    EXPECT_TRUE(KyUnicode::isNoncharacter(0xFDEF));
    EXPECT_TRUE(KyUnicode::isNoncharacter(0x10FFFE));
    // FFFD sits just below the noncharacter pair FFFE and FFFF.
    EXPECT_FALSE(KyUnicode::isNoncharacter(0xFFFD));
}

TEST(UnicodeTables, NamedReferencesAreFoundByExactName)
{
    EXPECT_EQ(KyUnicode::htmlentitycount, 2125u);
    // One entry past the count has a null name, so a loop may stop at either the count or the
    // null.
    EXPECT_EQ(KyUnicode::htmlentityarray[KyUnicode::htmlentitycount].name, nullptr);
    // Strictly ascending by UTF-16 unit, which rules out duplicates and puts capitals before small
    // letters.
    for (size_t i = 1; i < KyUnicode::htmlentitycount; ++i)
        ASSERT_LT(std::u16string_view(KyUnicode::htmlentityarray[i - 1].name),
                  std::u16string_view(KyUnicode::htmlentityarray[i].name));

    ASSERT_NE(HTMLEntityClass::getHTMLEntityChars(u"amp"), nullptr);
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"amp")), u"&");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"AMP")), u"&");
    // Names are given without '&' and ';', and case matters: amp and AMP exist, Amp does not.
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityChars(u"amp;"), nullptr);
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityChars(u"Amp"), nullptr);
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityChars(nullptr), nullptr);
    // One reference may give two code points, as here, or a surrogate pair, as fopf does.
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"acE")), u"\u223E\u0333");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"fopf")), u"\U0001D557");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"zwnj")), u"\u200C");
    // Both AMP and amp stand for '&'; the reverse lookup gives the one that sorts first.
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityName(u"&")), u"AMP");
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityName(u"xyz"), nullptr);

    // Unlike htmlentityarray, no sort order is checked for this array, so do not rely on one.
    EXPECT_EQ(HTMLEntityClass::newhtml5count, 1873u);
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::newhtml5array[0].name), u"Abreve");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::newhtml5array[1].name), u"abreve");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::newhtml5array[HTMLEntityClass::newhtml5count - 1].name), u"zscr");
}
