// Regular expressions over UTF-16 text: options, Unicode, capture groups in
// replacements, empty matches, bad patterns and subjects, the match limits,
// and the matcher's cache of compiled patterns.
#include <gtest/gtest.h>

#include <string>

#include "platform/KyCrtRegEx.h"

namespace {

using namespace kycrt;

bool isMatch(const std::u16string &subject, const std::u16string &pattern, TRegExOptions options = roNone,
             bool *bad = nullptr)
{
    return regExIsMatch(subject.data(), subject.size(), pattern.data(), pattern.size(), options, bad);
}

TEST(RegEx, MatchingFollowsTheOptionsAndUnicode)
{
    struct Case {
        std::u16string subject, pattern;
        TRegExOptions options;
        bool expected;
    };
    const Case cases[] = {
        {u"Version 2.1", u"\\d+\\.\\d", roNone, true},
        {u"Version 2.1", u"^version", roNone, false},
        {u"Version 2.1", u"^version", roIgnoreCase, true},
        {u"ÄRGER", u"^ärger$", roIgnoreCase, true},
        {u"ÄRGER", u"^ärger$", roNone, false},
        {u"Σίσυφος", u"σΊΣΥΦΟΣ", roIgnoreCase, true},
        {u"Ωmega", u"^\\w", roNone, false}, // \w and \d stay ASCII
        {u"a😀b", u"^a.b$", roNone, true},   // a surrogate pair is one character
        {u"😀", u"^..$", roNone, false},
        {u"a\nb", u"^b", roNone, false},
        {u"a\nb", u"^b", roMultiLine, true},
        {u"a\nb", u"a.b", roNone, false},
        {u"a\nb", u"a.b", roSingleLine, true},
        {u"ab", u"a b # comment", roIgnorePatternSpace, true},
        {u"ab", u"a b", roNone, false},
        {u"aa", u"(?<n>a)\\k<n>", roNone, true},
        {u"", u"", roNone, true},
        {u"", u"", roNotEmpty, false},
        {u"abc", u"x*", roNotEmpty, false},
        {u"abx", u"x*", roNotEmpty, true},                              // the first match is empty, a later one is not
        {std::u16string(u"a") + char16_t(0xD800), u"a", roNone, false}, // not UTF-16: no match
        {std::u16string(30, u'a') + u"b", u"(a+)+$", roNone, false},    // the match limit ends it
    };
    for (const Case &c : cases) {
        bool bad = true;
        EXPECT_EQ(isMatch(c.subject, c.pattern, c.options, &bad), c.expected)
            << std::string(c.pattern.begin(), c.pattern.end()) << " options " << c.options;
        EXPECT_FALSE(bad);
    }
}

TEST(RegEx, BadPatternsAreReported)
{
    const std::u16string patterns[] = {u"(unclosed",     u"a\\",    u"[z-a]",
                                       u"(?<n>a)\\k<m>", u"x{2,1}", std::u16string(1, char16_t(0xDC00))};
    for (const std::u16string &pattern : patterns) {
        bool bad = false;
        EXPECT_FALSE(isMatch(u"anything", pattern, roNone, &bad));
        EXPECT_TRUE(bad) << std::string(pattern.begin(), pattern.end());
        std::u16string out = u"kept";
        bad = false;
        EXPECT_FALSE(regExReplace(out, u"abc", 3, pattern.data(), pattern.size(), u"x", 1, roNone, &bad));
        EXPECT_TRUE(bad);
        EXPECT_EQ(out, u"kept");
    }
    // Without automatic captures (a) is no group, so \1 refers to nothing.
    bool bad = false;
    EXPECT_FALSE(isMatch(u"aa", u"(a)\\1", roExplicitCapture, &bad));
    EXPECT_TRUE(bad);
}

TEST(RegEx, ReplacementsReadTheGroups)
{
    struct Case {
        std::u16string subject, pattern, replacement;
        TRegExOptions options;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"abab", u"(a)|(b)", u"[$1$2]", roNone, u"[a][b][a][b]"}, // an unset group is empty
        {u"ab", u"(?<x>a)", u"${x}${y}${1}${}", roNone, u"aa${}b"},
        {u"ab", u"b", u"$", roNone, u"a$"},
        {u"ab", u"(a)(b)", u"$2$1$3", roNone, u"ba"},
        {u"ab", u"(?:a)(b)", u"<$1>", roExplicitCapture, u"<>"}, // (b) is no group either
        {u"aXbx", u"x", u"_", roIgnoreCase, u"a_b_"},
        {u"ÄÖ äö", u"äö", u"x", roIgnoreCase, u"x x"},
        {u"😀x😀", u"", u"-", roNone, u"-😀-x-😀-"},    // empty matches step over whole characters
        {u"aaa", u"a*?", u".", roNone, u"......."}, // empty, then not empty at the same place
        {u"abc", u"(?=b)|c", u"-", roNone, u"a-b-"},
        {u"a\nb\n", u"$", u"!", roMultiLine, u"a!\nb!\n!"},
        {u"x😀y", u"\\W", u"[$&]", roNone, u"x[😀]y"},
        {u"one two", u"(\\w+) (\\w+)", u"$2 $1 $`|$'|$_", roNone, u"two one ||one two"},
    };
    for (const Case &c : cases) {
        std::u16string out;
        bool bad = true;
        EXPECT_TRUE(regExReplace(out, c.subject.data(), c.subject.size(), c.pattern.data(), c.pattern.size(),
                                 c.replacement.data(), c.replacement.size(), c.options, &bad));
        EXPECT_FALSE(bad);
        EXPECT_EQ(out, c.expected) << std::string(c.pattern.begin(), c.pattern.end());
    }
    // A match the engine gives up on (its match limit) fails the whole replacement.
    const std::u16string subject = std::u16string(30, u'a') + u"b";
    std::u16string out = u"kept";
    bool bad = true;
    EXPECT_FALSE(regExReplace(out, subject.data(), subject.size(), u"(a+)+$", 6, u"x", 1, roNone, &bad));
    EXPECT_FALSE(bad);
    EXPECT_EQ(out, u"kept");
}

TEST(RegEx, MatcherKeepsPatternsApart)
{
    RegExMatcher matcher;
    auto match = [&](const std::u16string &subject, const std::u16string &pattern, TRegExOptions options,
                     bool *bad = nullptr) {
        return matcher.isMatch(subject.data(), subject.size(), pattern.data(), pattern.size(), options, bad);
    };
    bool bad = true;
    EXPECT_TRUE(match(u"12x34", u"[0-9]+x[0-9]+", roNone, &bad));
    EXPECT_FALSE(bad);
    EXPECT_FALSE(match(u"12x34", u"^x", roNone));
    EXPECT_TRUE(match(u"5x6", u"[0-9]+x[0-9]+", roNone)); // the first pattern again, after another
    EXPECT_FALSE(match(u"5X6", u"[0-9]+x[0-9]+", roNone));
    EXPECT_TRUE(match(u"5X6", u"[0-9]+x[0-9]+", roIgnoreCase)); // same text, other options
    EXPECT_FALSE(match(u"5X6", u"[0-9]+x[0-9]+", roNone));
    EXPECT_FALSE(match(u"(", u"(", roNone, &bad));
    EXPECT_TRUE(bad);
    EXPECT_TRUE(match(u"(", u"\\(", roNone, &bad)); // a good pattern after a bad one
    EXPECT_FALSE(bad);
    EXPECT_FALSE(match(u"(", u"(", roNone, &bad)); // the bad one again
    EXPECT_TRUE(bad);
    // More patterns than any cache holds, then each again.
    for (int round = 0; round < 2; ++round)
        for (char16_t c = u'a'; c <= u'z'; ++c) {
            const std::u16string pattern = std::u16string(u"^") + c + u"+$";
            EXPECT_TRUE(match(std::u16string(3, c), pattern, roNone, &bad));
            EXPECT_FALSE(bad);
            EXPECT_FALSE(match(std::u16string(3, char16_t(c == u'z' ? u'a' : c + 1)), pattern, roNone));
        }
    const std::u16string subject = std::u16string(30, u'a') + u"b";
    EXPECT_FALSE(match(subject, u"(a+)+$", roNone, &bad));
    EXPECT_FALSE(bad);
    EXPECT_TRUE(match(subject, u"a+b$", roNone)); // a match that hit the limit leaves the matcher usable
}

} // namespace
