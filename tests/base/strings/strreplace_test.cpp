// Replacing in a string's own buffer: the same result as replaceString, the
// buffer kept whenever the result fits.
#include <gtest/gtest.h>

#include <string>

#include "base/strings/StrReplace.h"
#include "base/strings/StrStore.h"

namespace {

std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

TEST(StrReplace, InPlaceGivesWhatReplaceStringGives)
{
    struct Case {
        std::u16string text, find, replacement;
        bool caseSensitive;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"a,b,,c", u",", u";", true, u"a;b;;c"},     // same length
        {u"a, b, c", u", ", u"", true, u"abc"},       // shorter
        {u"a,b,c", u",", u" , ", true, u"a , b , c"}, // longer
        {u",x,", u",", u"<>", true, u"<>x<>"},        // at both ends
        {u"aaaa", u"aa", u"b", true, u"bb"},          // left to right, not overlapping
        {u"aaa", u"aa", u"xyz", true, u"xyza"},
        {u"Abc aBC abc", u"ABC", u"-", false, u"- - -"},
        {u"Äpfel äpfel", u"äPFEL", u"Obst", false, u"Obst Obst"},
        {u"Abc", u"abc", u"x", true, u"Abc"}, // case kept apart: no change
        {u"ab", u"abc", u"x", true, u"ab"},   // text shorter than find
        {u"same", u"same", u"", true, u""},   // the whole text, to nothing
        {u"x", u"x", u"a longer replacement", true, u"a longer replacement"},
        {u"", u"x", u"y", true, u""},
    };
    for (const Case &c : cases) {
        StrStore inPlace(c.text.c_str());
        StrStore reference(c.text.c_str());
        const int64_t count = replaceStringInPlace(inPlace, c.find.data(), c.find.size(), c.replacement.data(),
                                                   c.replacement.size(), c.caseSensitive);
        EXPECT_EQ(count, reference.replaceString(c.find.c_str(), c.replacement.c_str(), c.caseSensitive, 0));
        EXPECT_EQ(str(inPlace), c.expected) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(str(inPlace), str(reference));
    }
    StrStore empty(u"abc");
    EXPECT_EQ(replaceStringInPlace(empty, u"", 0, u"x", 1, true), 0);
    EXPECT_EQ(str(empty), u"abc");
}

TEST(StrReplace, KeepsTheBufferWhileTheResultFits)
{
    StrStore s(u"one,two,three");
    s.reserve(64);
    const char16_t *buffer = s.c_str();
    EXPECT_EQ(replaceStringInPlace(s, u",", 1, u";", 1, true), 2);
    EXPECT_EQ(replaceStringInPlace(s, u";", 1, u" and ", 5, true), 2); // grows within the capacity
    EXPECT_EQ(replaceStringInPlace(s, u" and ", 5, u"", 0, true), 2);
    EXPECT_EQ(s.c_str(), buffer);
    EXPECT_EQ(str(s), u"onetwothree");

    StrStore full(u"a.b"); // grows past its capacity: a larger buffer, same result
    EXPECT_EQ(replaceStringInPlace(full, u".", 1, std::u16string(200, u'-').c_str(), 200, true), 1);
    EXPECT_EQ(str(full), u"a" + std::u16string(200, u'-') + u"b");
}

} // namespace
