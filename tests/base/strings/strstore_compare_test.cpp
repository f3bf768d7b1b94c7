// Comparison, search, wildcard matching, word lists, case and classes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/strings/KyStuffString.h"
#include "base/strings/StrStore.h"
#include "platform/KyCrtRegEx.h"

namespace {

// Copies by the stored length rather than up to the terminator, so a length that disagrees with
// the text shows up in the comparisons below.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

// The == and != operators fold case here, unlike those of std::u16string. Code that must tell
// "Index.HTML" from "index.html" has to call matchCase.
TEST(StrStoreCompare, EqualityIgnoresCaseExceptMatchCase)
{
    StrStore s(u"Index.HTML");
    EXPECT_TRUE(s == u"index.html");
    EXPECT_FALSE(s != u"index.html");
    EXPECT_FALSE(s.matchCase(u"index.html"));
    EXPECT_TRUE(s.matchCase(u"Index.HTML"));
    EXPECT_TRUE(s.matchCase(u"Index.HTML", 10));
    // The count is the length of the argument, not a limit on how much is compared: 9 gives
    // "Index.HTM", which is not the whole ten-character text, so it fails.
    EXPECT_FALSE(s.matchCase(u"Index.HTML", 9));
    EXPECT_FALSE(s.matchCase(static_cast<const char16_t *>(nullptr)));
    EXPECT_TRUE(s.matchNoCase(u"INDEX.html"));
    EXPECT_FALSE(s.matchNoCase(static_cast<const char16_t *>(nullptr)));

    // Two ways to hold no text. Both must behave as empty, although null arguments are treated
    // differently by == and by the match methods.
    StrStore empty, none(0, size_t(0));
    EXPECT_TRUE(empty == static_cast<const char16_t *>(nullptr)); // null reads as empty
    EXPECT_TRUE(none == u"");
    EXPECT_TRUE(empty.matchNoCase(&none));
    // A null object is no match even for an empty store, whereas == above takes a null text as
    // equal to empty.
    EXPECT_FALSE(empty.matchNoCase(static_cast<const KyStuff::StringBase *>(nullptr)));
    StrStore other(u"index.html");
    EXPECT_TRUE(s.matchNoCase(&other));
    // White space is dropped at both ends of the store before comparing, the tab included: "  Ab
    // \t" becomes "Ab".
    EXPECT_TRUE(StrStore(u"  Ab \t").matchNoCase_WithTrim(u"aB"));

    // Beyond ASCII, as the case tables of the platform give it.
    EXPECT_TRUE(StrStore(u"GRÜSSE ÄÖ") == u"grüsse äö");
    EXPECT_TRUE(StrStore(u"ΣΟΦΊΑ") == u"σοφία");

    EXPECT_TRUE(s.beginsWithNoCase(u"INDEX", 5));
    EXPECT_TRUE(s.endsWithNoCase(u".html"));
    EXPECT_FALSE(s.endsWithCase(u".html"));
    EXPECT_TRUE(s.endsWithCase(u".HTML"));
    // A suffix longer than the text has to fail on length; counting back from the end would
    // otherwise land before the start of the buffer.
    EXPECT_FALSE(s.endsWithCase(u"longer than Index.HTML"));
    EXPECT_TRUE(s.containsChar(u'.'));
    EXPECT_FALSE(empty.containsChar(u'.'));
    EXPECT_TRUE(s.containsUpper());
    // Accented capitals do not count as upper case here, although the comparisons above do fold
    // them.
    EXPECT_FALSE(StrStore(u"ÄÖÜ lower").containsUpper());
}

TEST(StrStoreCompare, WordListsEndWithEmptyText)
{
    // The empty entry at index 2 ends the list, so "php" is out of reach from the start. Entered
    // at list + 3, the same array is a list of one word that ends at the null pointer.
    const char16_t *list[] = {u"htm", u"html", u"", u"php", nullptr};
    EXPECT_TRUE(KyStuff::isStringInArrayNoCase(u"HTML", list));
    EXPECT_FALSE(KyStuff::isStringInArrayNoCase(u"php", list)); // past the empty entry
    const char16_t *match = nullptr;
    EXPECT_TRUE(KyStuff::isStringInArrayNoCase(u"Html", list, &match));
    // The pointer handed back is the list's own entry, not a copy, so it stays usable just as long
    // as the list's text does.
    EXPECT_EQ(match, list[1]);
    // Starts at -1 so that the check below proves the call wrote to it. One entry, "htm", is
    // passed before "html" matches, which makes the result that entry's index too.
    int passed = -1;
    EXPECT_TRUE(KyStuff::isStringInArrayNoCase(u"html", list, &passed));
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(StrStore::getArrayIndexOfStringNoCase(u"HTM", list), 0);
    EXPECT_EQ(StrStore::getArrayIndexOfStringNoCase(u"php", list), -1);
    EXPECT_EQ(StrStore::getStringInArrayNoCase(u"xyz", list), nullptr);
    EXPECT_TRUE(KyStuff::isStringInArrayNoCaseEx(u"PHP", list + 3));
    EXPECT_TRUE(KyStuff::matchCase(u"html", list));
    EXPECT_FALSE(KyStuff::matchCase(u"HTML", list));
    EXPECT_TRUE(StrStore(u"HTM").matchNoCase(list));

    // Starts at a value that no lookup here returns, to prove that both a hit and a miss write the
    // index.
    int index = 5;
    EXPECT_TRUE(KyStuff::beginsWithNoCase(u"HTMLfile", list, &index));
    // Both "htm" and "html" begin "HTMLfile". List order decides, not the longest match, so index
    // 0 is returned.
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(KyStuff::beginsWithCase(u"HTMLfile", list, &index));
    // A miss overwrites the index with -1, so a value from an earlier call does not survive.
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(KyStuff::endsWithNoCase(u"page.HTML", list, &index));
    EXPECT_EQ(index, 1);
    // The text has to start with an entry, not the other way round: "Html5" begins with "htm",
    // while no entry begins with "Html5".
    EXPECT_TRUE(StrStore::isArrayStringStartWithStringNoCase(u"Html5", list));
    EXPECT_TRUE(StrStore(u"a.HTM file").containsNoCase(list));

    const char16_t *words[] = {u"xyz", u"Ana", u""};
    // "xyz" does not occur and "Ana" is found in "banana" when case is ignored, hence entry 1.
    // Adding CONTAINED_CASE turns that into -1.
    EXPECT_EQ(StrStore::isArrayStringContainedInString(u"banana", words, StrStore::CONTAINED_INDEX), 1);
    EXPECT_EQ(StrStore::isArrayStringContainedInString(u"banana", words,
                                                       StrStore::CONTAINED_INDEX | StrStore::CONTAINED_CASE),
              -1);
    // A null list gives -2, which callers can tell from the -1 of a list without a hit. A test for
    // exactly -1 would miss it.
    EXPECT_EQ(StrStore::isArrayStringContainedInString(u"banana", nullptr, StrStore::CONTAINED_INDEX), -2);
    EXPECT_EQ(StrStore::isArrayStringContainedInString(u"banana", words, 0), 1);
}

TEST(StrStoreSearch, IndexesAndMinusOne)
{
    StrStore s(u"abc.html");
    // Case counts unless SEARCH_NO_CASE is set. With it, the five characters of ".HTML" fit at the
    // end of the eight-character text, at 8 - 5 = 3.
    EXPECT_EQ(s.getStringStartIndex(u".HTML", KyStuff::SEARCH_AT_END), -1);
    EXPECT_EQ(s.getStringStartIndex(u".HTML", KyStuff::SEARCH_AT_END | KyStuff::SEARCH_NO_CASE), 3);
    EXPECT_EQ(s.getStringStartIndex(u".HTML", KyStuff::SEARCH_NO_CASE), 3);
    EXPECT_EQ(s.getStringStartIndex(u".HTML", 0), -1);
    EXPECT_EQ(s.getStringStartIndex(u"c.h", 0), 2);
    EXPECT_EQ(s.getStringStartIndex(static_cast<const char16_t *>(nullptr), 0), -1);
    EXPECT_EQ(KyStuff::getStringStartIndex(u"abc.html", u".HTML", KyStuff::SEARCH_AT_END | KyStuff::SEARCH_NO_CASE), 3);

    // The Ex search returns the last occurrence: "a" stands at 1, 3 and 5, so 5. Its default is
    // also the reverse of getStringStartIndex: flags of 0 ignore case, and SEARCH_LAST_CASE makes
    // case count.
    EXPECT_EQ(KyStuff::getStringStartIndexEx(u"banana", u"a", KyStuff::SEARCH_LAST_CASE), 5);
    EXPECT_EQ(KyStuff::getStringStartIndexEx(u"banana", u"AN", 0), 3);
    EXPECT_EQ(KyStuff::getStringStartIndexEx(u"banana", u"AN", KyStuff::SEARCH_LAST_CASE), -1);
    EXPECT_EQ(KyStuff::getStringStartIndexEx(u"", u"a", 0), -1);
    // An empty search text is reported as not found, not as a hit at the start or the end.
    EXPECT_EQ(KyStuff::getStringStartIndexEx(u"banana", u"", 0), -1);

    EXPECT_EQ(KyStuff::getStringStartIndexNoCase(u"Hello World", u"WORLD"), 6);
    // The third argument is where the search begins and the fourth how much of the search text to
    // use, 0 meaning all of it. The "o" at 4 lies before the start, so 7 is found.
    EXPECT_EQ(KyStuff::getStringStartIndexNoCase(u"Hello World", u"o", 5, 0), 7);
    // With a length of 3, just "WOR" is compared and the trailing "xx" is ignored.
    EXPECT_EQ(KyStuff::getStringStartIndexNoCase(u"Hello World", u"WORxx", 0, 3), 6);
    EXPECT_EQ(KyStuff::getStringStartIndexNoCase(u"Hello World", StrStore(u"L"), 4), 9);
    // The result counts from the start of the text, not from the starting position: the "X" at 3
    // is returned as 3, not as 1.
    EXPECT_EQ(KyStuff::getStringStartIndexCase(u"aXbXc", u"X", 2, 0), 3);
    EXPECT_EQ(KyStuff::getStringStartIndexCase("aXbXc", "x", 0, 0), -1);
    EXPECT_EQ(KyStuff::getStringStartIndexNoCase("aXbXc", "xB"), 1);
    EXPECT_EQ(KyStuff::getStringStartIndexNoCaseS1UPPER(u"HELLO WORLD", u"world"), 6);
    EXPECT_EQ(KyStuff::getStringStartIndexNoCase(u"abc", static_cast<const char16_t *>(nullptr)), -1);

    EXPECT_EQ(KyStuff::getCharIndex(u"a,b,c", u',', 2), 3);
    EXPECT_EQ(KyStuff::getCharIndex(u"a,b,c", u';', 0), -1);
    const char16_t *t = u"a/b/c";
    EXPECT_EQ(KyStuff::getCharPointer(t, u'/'), t + 1);
    EXPECT_EQ(KyStuff::getCharPointer_FromEnd(t, u'/'), t + 3);
    // Searching for character 0 finds the terminator, which makes it a way to reach the end of the
    // text: t + 5 for five characters.
    EXPECT_EQ(KyStuff::getCharPointer(t, 0), t + 5);
    EXPECT_EQ(KyStuff::getCharPointer(t, u'x'), nullptr);
    EXPECT_EQ(StrStore(t).getCharIndex_FromEnd(u'/'), 3);
    EXPECT_EQ(KyStuff::getCharCount(t, u'/'), 2u);
    EXPECT_EQ(KyStuff::getCharCount(nullptr, u'/'), 0u);

    const char16_t *list[] = {u"zzz", u"DEF", u"abc", u""};
    // The order of the list outranks the position in the text. "zzz" is absent, so "DEF" at 4 wins
    // over "abc" at 0. From 5 onwards "DEF" is gone and "abc" at 8 is returned.
    EXPECT_EQ(StrStore(u"abc def abc").getStringStartIndexNoCase(list, 0), 4); // first entry that occurs
    EXPECT_EQ(StrStore(u"abc def abc").getStringStartIndexNoCase(list, 5), 8);

    // The result is a character offset into the list text, not an item number: "html," takes five
    // characters, so "htm" begins at 5. Items must match whole, which is why "ht" is not found.
    EXPECT_EQ(KyStuff::getStringListIndex(u"htm", u"html,htm", KyStuff::LIST_SEARCH), 5);
    EXPECT_EQ(KyStuff::getStringListIndex(u"ht", u"html,htm", KyStuff::LIST_SEARCH), -1);
    EXPECT_EQ(KyStuff::getStringListIndex(u"HTM", u"html,htm", KyStuff::LIST_SEARCH), 5);
    EXPECT_EQ(KyStuff::getStringListIndex(u"htm", u"html,htm", 0), -1);
    EXPECT_EQ(KyStuff::getStringListIndex(u"", u"html,htm", KyStuff::LIST_SEARCH), -1);

    // The "ab" at 1 follows an "x" and so is not a whole item; the one at 4 stands between
    // delimiters. An item may also begin at the start of the text, as the next case shows.
    EXPECT_EQ(StrStore::getStringIndexWithDelimNoCase(u"xab;ab;c", u"AB", u';', 0), 4);
    EXPECT_EQ(StrStore::getStringIndexWithDelimNoCase(u"AB;C", u"ab", u';', StrStore::DELIM_TEXT_UPPER), 0);
    EXPECT_EQ(StrStore::getStringIndexWithDelimNoCase(u"xab", u"ab", u';', 0), -1);

    // An argument counts when it stands by itself, ignoring case. "-Quieter" merely starts with it
    // and fails, while enclosing quotes are accepted as its bounds.
    EXPECT_TRUE(StrStore::containsArgumentNoCase(u"prog -Quiet file", u"-quiet"));
    EXPECT_FALSE(StrStore::containsArgumentNoCase(u"prog -Quieter", u"-quiet"));
    EXPECT_TRUE(StrStore::containsArgumentNoCase(u"\"-quiet\"", u"-quiet"));
    EXPECT_TRUE(StrStore::containsArgumentNoCase(u"-quiet", u"-QUIET"));
}

TEST(StrStoreSearch, CaseRulesStayApart)
{
    // The three case-insensitive rules disagree on dotless i: CharUpperW maps
    // it to 'I', _ltolower and _wcsicmp leave it alone.
    EXPECT_EQ(kycrt::CharUpperW(u'ı'), u'I');
    EXPECT_EQ(kycrt::_ltolower(u'ı'), u'ı');
    EXPECT_NE(kycrt::_wcsicmp(u"ı", u"i"), 0);
    // Both filters still end in a counted comparison, so neither finds it.
    EXPECT_EQ(KyStuff::getStringStartIndexNoCase(u"aıb", u"IB"), -1);
    EXPECT_EQ(StrStore(u"aıb").getStringStartIndex(u"IB", KyStuff::SEARCH_NO_CASE), -1);
    // Ä and ä agree under both filters and under the counted comparison, so the two searches give
    // the same index.
    EXPECT_EQ(StrStore(u"aÄb").getStringStartIndex(u"äB", KyStuff::SEARCH_NO_CASE), 1);
    EXPECT_EQ(KyStuff::getStringStartIndexNoCase(u"aÄb", u"äB"), 1);

    // The Kelvin sign lowers to 'k' but has no upper form of its own: the
    // flag-driven searches and containsNoCase (the _ltolower filter) find "kB"
    // in it, the plain NoCase search (the CharUpperW filter) does not.
    const char16_t kelvin[] = u"a\u212Ab";
    const char16_t *const kb[] = {u"kB", u""};
    EXPECT_EQ(StrStore(kelvin).getStringStartIndex(u"kB", KyStuff::SEARCH_NO_CASE), 1);
    EXPECT_TRUE(StrStore(kelvin).containsNoCase(kb));
    EXPECT_EQ(KyStuff::getStringStartIndexNoCase(kelvin, u"kB"), -1);
    // The list form of getStringStartIndexNoCase sides with the CharUpperW filter, so for the same
    // list it can miss what containsNoCase reports as present.
    EXPECT_EQ(StrStore(kelvin).getStringStartIndexNoCase(kb, 0), -1);
}

// The searches scan blocks of characters at a time; they must agree with the
// plain definition (filter on the first character, then a counted
// comparison) at every position, block edges and non-ASCII text included.
TEST(StrStoreSearch, AgreesWithPlainDefinition)
{
    // Eleven characters, matching the % 11 below, which keeps the terminator out of the texts. The
    // dotless i is among them because the case rules disagree on it.
    const char16_t alphabet[] = u"aAbäÄıIisſS";
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    unsigned seed = 12345;
    // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat after short
    // cycles, so they are shifted out before % is applied.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 400; ++round) {
        std::u16string hay, needle;
        // Texts of 0 to 39 characters and search texts of 1 to 3, so empty texts and texts shorter
        // than what is sought are covered as well.
        size_t hn = next() % 40, nn = 1 + next() % 3;
        for (size_t i = 0; i < hn; ++i)
            hay += alphabet[next() % 11];
        for (size_t i = 0; i < nn; ++i)
            needle += alphabet[next() % 11];
        int64_t upper = -1, lower = -1;
        // Written as a sum because hn - nn would wrap for a short text. With hn = 1 and nn = 3 the
        // loop does not run and both expected results stay -1.
        for (size_t i = 0; i + nn <= hn; ++i) {
            bool same = kycrt::_wcsnicmp(hay.c_str() + i, needle.c_str(), nn) == 0;
            // Testing for a value below 0 keeps the first hit. Each filter gets its own expected
            // index, as the two may accept different positions.
            if (upper < 0 && same && kycrt::CharUpperW(hay[i]) == kycrt::CharUpperW(needle[0])) upper = int64_t(i);
            if (lower < 0 && same && kycrt::_ltolower(hay[i]) == kycrt::_ltolower(needle[0])) lower = int64_t(i);
        }
        // Stops at the first disagreement and prints its round.
        ASSERT_EQ(KyStuff::getStringStartIndexNoCase(hay.c_str(), needle.c_str()), upper) << round;
        ASSERT_EQ(KyStuff::getStringStartIndex(hay.c_str(), needle.c_str(), KyStuff::SEARCH_NO_CASE), lower) << round;
        size_t plain = hay.find(needle);
        ASSERT_EQ(KyStuff::getStringStartIndex(hay.c_str(), needle.c_str(), 0),
                  plain == std::u16string::npos ? -1 : int64_t(plain));
    }
}

TEST(StrStoreMatch, Wildcards)
{
    struct Case {
        const char16_t *pattern;
        const char16_t *text;
        // Bit 1 makes case count. Bit 2 compares the pattern as plain text with the whole text, so
        // "a*b" matches "a*b" but not "axb". Without bit 2, a pattern that has no star also
        // matches "mypage.htm".
        flags_t flags;
        bool match;
    } cases[] = {
        {u"*.htm", u"page.htm", 0, true},
        {u"*.htm", u"page.html", 0, false},
        {u"img*", u"imgimg", 0, true},
        {u"img*", u"img1", 0, true},
        {u"img*", u"aimg", 0, false},
        {u"*mid*", u"amidst", 0, true},
        {u"", u"", 0, true},
        {u"", u"a", 0, false},
        {u"*", u"anything", 0, true},
        {u"**", u"x", 0, true},
        {u"page.htm", u"mypage.htm", 2, false},
        {u"page.htm", u"mypage.htm", 0, true},
        {u"page.htm", u"PAGE.HTM", 2, true},
        {u"page.htm", u"PAGE.HTM", 3, false},
        {u"*.HTM", u"page.htm", 1, false},
        {u"*.HTM", u"page.htm", 0, true},
        {u"a*b", u"a*b", 2, true},
        {u"a*b", u"axb", 2, false},
    };
    int row = 0;
    for (const auto &c : cases)
        EXPECT_EQ(StrStore(c.text).matchWW_WithLength(c.pattern, 0, c.flags), c.match) << "row " << row++;
    EXPECT_FALSE(StrStore(u"a").matchWW_WithLength(nullptr));
    // The length limits the pattern, not the text: five characters leave "*.htm" and drop the
    // "XXX".
    EXPECT_TRUE(StrStore(u"page.htm").matchWW_WithLength(u"*.htmXXX", 5, 0));
    EXPECT_TRUE(KyStuff::String(u"index.html").matchWW_WithLength(u"*.HTML"));
}

TEST(StrStoreMatch, RegularExpressions)
{
    StrStore s(u"Version 12.5");
    // The expression may match anywhere in the text, here at "12.5". Patterns meant for the whole
    // text need their own anchors.
    EXPECT_TRUE(s.matchRegEx(StrStore(u"\\d+\\.\\d")));
    EXPECT_FALSE(s.matchRegEx(StrStore(u"^version")));
    EXPECT_TRUE(s.matchRegEx(StrStore(u"^version"), kycrt::roIgnoreCase));
    // An expression that does not compile is reported as no match, so the result alone does not
    // tell it from a valid one that fails.
    EXPECT_FALSE(s.matchRegEx(StrStore(u"(unclosed")));
}

TEST(StrStoreCase, ConversionsAndCounts)
{
    StrStore s(u"abC1");
    // The return value is the number of characters changed, not the length: "a" and "b" change,
    // while "C" and "1" do not.
    EXPECT_EQ(s.convertToUpperEx(), 2);
    EXPECT_EQ(str(s), u"ABC1");
    EXPECT_EQ(s.convertToLowerEx(), 3);
    EXPECT_EQ(str(s), u"abc1");
    StrStore inv(u"aBç-Ä");
    EXPECT_EQ(inv.convertToInvertedEx(), 4);
    EXPECT_EQ(str(inv), u"AbÇ-ä");

    StrStore w(u"hELLO wORLD 1st éCOLE");
    w.capitalizeEachWord();
    // The rest of each word is lowered too. In "1st" the digit holds the first place, so the "s"
    // stays small.
    EXPECT_EQ(str(w), u"Hello World 1st École");
    StrStore c1(u"1abc"), c2(u"1abc"), c3(u"abc");
    // With this flag just the first character is considered, and a digit there leaves "1abc" as it
    // is. Flags of 0 go on to the first letter and give "1Abc".
    c1.capitalize(StrStore::CAPITALIZE_FIRST_CHAR);
    c2.capitalize(0);
    c3.capitalize(StrStore::CAPITALIZE_FIRST_CHAR);
    EXPECT_EQ(str(c1), u"1abc");
    EXPECT_EQ(str(c2), u"1Abc");
    EXPECT_EQ(str(c3), u"Abc");
    EXPECT_EQ(StrStore::getFirstAlphaChar(u"12ab", 0), u'a');
    EXPECT_EQ(StrStore::getFirstAlphaChar(u"12ab", StrStore::FIRST_ALPHA_UPPER), u'A');
    EXPECT_EQ(StrStore::getFirstAlphaChar(u"12", StrStore::FIRST_ALPHA_UPPER), 0);
    EXPECT_TRUE(KyStuff::containsAlpha(u"12ß"));
    EXPECT_FALSE(KyStuff::containsAlpha(u"12-"));
}

TEST(StrStoreClasses, SpacesChecksAndAlphaNum)
{
    StrStore s(u" a\tb");
    EXPECT_TRUE(s.containsSpaces(StrStore::SPACES_AT_START));
    EXPECT_FALSE(s.containsSpaces(StrStore::SPACES_AT_END));
    EXPECT_TRUE(s.containsSpaces(StrStore::SPACES_U0020));
    EXPECT_TRUE(StrStore(u"a\tb").containsSpaces(StrStore::SPACES_ANY));
    EXPECT_FALSE(StrStore(u"a\tb").containsSpaces(StrStore::SPACES_U0020));

    StrStore h(u"a\u00A0b");
    EXPECT_FALSE(h.containsSpace_HTML5()); // no-break space is not HTML white space
    EXPECT_TRUE(StrStore(u"a\fb").containsSpace_HTML5());
    EXPECT_TRUE(StrStore(u" x").containsSpaces_HTML5(1));
    EXPECT_TRUE(StrStore(u"x\r").containsSpaces_HTML5(2));
    // Kind 3 does not count white space inside the text, and this tab is neither first nor last.
    EXPECT_FALSE(StrStore(u"a\tb").containsSpaces_HTML5(3));
    // Kind 5 looks between the outer blanks: the space inside "a b" counts, while "  ab  " has
    // blanks at its ends alone and fails.
    EXPECT_TRUE(StrStore(u"  a b  ").containsSpaces_HTML5(5));
    EXPECT_FALSE(StrStore(u"  ab  ").containsSpaces_HTML5(5));
    EXPECT_FALSE(StrStore(u"ab").containsSpaces_HTML5(9));

    struct Case {
        const char16_t *text;
        // Selects the rule. Kind 2 wants digits and passes the empty text. Kind 1 accepts the
        // space in "a b" but not a hyphen; kind 3 refuses that space. Kind 4 fails "ab cd", yet
        // passes once a digit or a trailing space is present.
        int kind;
        bool result;
    } cases[] = {
        {u"123", 2, true},   {u"", 2, true},       {u"12a", 2, false}, {u"a-1b", 1, false},
        {u"1ab", 1, true},   {u"a b", 1, true},    {u"a b", 3, false}, {u"ab cd", 4, false},
        {u"ab 1d", 4, true}, {u"ab cd ", 4, true}, {u"ab_", 1, true},  {u"x", 7, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrStore::containsCheck(c.text, c.kind), c.result) << c.kind;

    EXPECT_TRUE(StrStore::isAlphaNum(u"a-b.c:d_1", 0));
    EXPECT_FALSE(StrStore::isAlphaNum(u"a b", 0));
    // Empty text fails here, unlike kind 2 of containsCheck, which passes it.
    EXPECT_FALSE(StrStore::isAlphaNum(u"", 0));
    EXPECT_TRUE(StrStore::isAlphaNum(u"a", StrStore::ALNUM_SINGLE_CHAR));
    EXPECT_FALSE(StrStore::isAlphaNum(u"ab", StrStore::ALNUM_SINGLE_CHAR));
    // Space and tilde are the two ends of the range, and both belong to it.
    EXPECT_TRUE(StrStore::isASCII_0x20to0x7E(u" ~"));
    EXPECT_FALSE(StrStore::isASCII_0x20to0x7E(u"\t"));
    EXPECT_FALSE(StrStore(u"é").isASCII_0x20to0x7E());
}

TEST(StrStoreSort, Comparators)
{
    StrStore_WithCounter a(u"b"), b(u"A"), c(u"c");
    a.count = 3;
    b.count = 3;
    c.count = 5;
    // The array holds pointers, so qsort moves those and leaves the objects in place. The
    // comparators therefore receive pointers to pointers.
    StrStore_WithCounter *items[] = {&a, &b, &c};
    std::qsort(items, 3, sizeof(items[0]), StrStore_WithCounter::sortFunctionCountDescendingQsort);
    EXPECT_EQ(items[0], &c);
    // Equal counts are ordered by text, ascending in both sort directions: "A" precedes "b" here
    // and again below. qsort keeps no order among equals, so without this rule the result would be
    // undefined.
    EXPECT_EQ(items[1], &b);
    EXPECT_EQ(items[2], &a);
    std::qsort(items, 3, sizeof(items[0]), StrStore_WithCounter::sortFunctionCountQsort);
    EXPECT_EQ(items[0], &b);
    EXPECT_EQ(items[1], &a);
    EXPECT_EQ(items[2], &c);

    StrStore x(u"beta"), y(u"ALPHA"), z(0, size_t(0));
    StrStore *names[] = {&x, &y, &z};
    std::qsort(names, 3, sizeof(names[0]), StrStore::sortFunction1NoCase);
    // The store without text sorts before every other name.
    EXPECT_EQ(names[0], &z);
    EXPECT_EQ(names[1], &y);
    EXPECT_EQ(names[2], &x);
}

TEST(StrStoreCopies, Expand)
{
    // The result is a new array that the caller owns and must release with delete[]. A size above
    // the text's length leaves the text unchanged.
    char16_t *e1 = KyStuff::expand1(u"abc", 5);
    EXPECT_EQ(std::u16string(e1), u"abc");
    delete[] e1;
    // A size below the text's length cuts it: three of the six characters remain, followed by a
    // terminator.
    char16_t *e2 = KyStuff::expand2(u"abcdef", 3);
    EXPECT_EQ(std::u16string(e2), u"abc");
    delete[] e2;
}

} // namespace
