// Editing: trimming, cutting, extracting, replacing, removing, shortening, wrapping.
#include <gtest/gtest.h>

#include <string>

#include <QString>

#include "base/strings/StrStore.h"
#include "platform/KyCrtRegEx.h"

namespace {

// Compares by stored length, so units left behind after a cut or a terminator set too early make a
// test fail.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

TEST(StrStoreEdit, Trimming)
{
    // The argument 1 trims the start only, 0 both ends. Text made up of spaces alone ends up
    // empty.
    StrStore a(u"  a  "), b(u"  a  "), c(u"   ");
    a.chopSpaces(1);
    b.chopSpaces(0);
    c.chopSpaces(0);
    EXPECT_EQ(str(a), u"a  ");
    EXPECT_EQ(str(b), u"a");
    EXPECT_TRUE(c.isEmpty());

    StrStore nb1(u"\u00A0x "), nb2(u"\u00A0x ");
    EXPECT_TRUE(nb1.chopSpaces_HTML5(0));
    EXPECT_EQ(str(nb1), u"\u00A0x"); // no-break space is not HTML white space
    nb2.chopSpaces(0);
    EXPECT_EQ(str(nb2), u"x");
    // The result tells whether anything was removed, so a text without outer spaces gives false.
    StrStore same(u"x");
    EXPECT_FALSE(same.chopSpaces_HTML5(0));

    StrStore big(0, size_t(500));
    big << u"  text";
    big.trim();
    EXPECT_EQ(str(big), u"text");
    EXPECT_EQ(big.capacity(), 500u); // rebuilt in a buffer of the same capacity

    StrStore r(u" x \t\n");
    r.rtrim();
    EXPECT_EQ(str(r), u" x");
    // Trimming stops at the no-break space, and a second call finds nothing more to remove.
    StrStore rh(u"x \u00A0 ");
    EXPECT_TRUE(rh.rtrim_HTML5());
    EXPECT_EQ(str(rh), u"x \u00A0");
    EXPECT_FALSE(rh.rtrim_HTML5());
    // Only spaces and tabs count here, so the line feed stops the trim and protects what stands
    // before it.
    StrStore st(u" \tx\n \t");
    st.trim_SpacesAndTabs(0);
    EXPECT_EQ(str(st), u"x\n");
    StrStore rst(u"x\n \t");
    rst.rtrim_SpacesAndTabs();
    EXPECT_EQ(str(rst), u"x\n");

    StrStore aux(u"  ab ");
    // The Aux forms only report the bounds. The second pointer addresses the last kept unit, hence
    // the + 1 when building the range.
    const char16_t *b1 = nullptr, *e1 = nullptr;
    EXPECT_TRUE(aux.chopSpacesAux(0, &b1, &e1));
    EXPECT_EQ(std::u16string(b1, e1 + 1), u"ab");
    EXPECT_EQ(str(aux), u"  ab "); // unchanged
    // With 1 only the start is examined, so the trailing space doesn't count and the answer is
    // false.
    EXPECT_FALSE(StrStore(u"ab ").chopSpaces_HTML5Aux(1, &b1, &e1));
    EXPECT_FALSE(StrStore().chopSpacesAux(0, &b1, &e1));
}

TEST(StrStoreEdit, Cutting)
{
    StrStore s(u"index.html");
    // Compares the ending without regard to case and returns the number of units cut. An empty
    // ending or one longer than the text cuts nothing.
    EXPECT_EQ(s.chopIfExists(u".HTML"), 5);
    EXPECT_EQ(str(s), u"index");
    EXPECT_EQ(s.chopIfExists(u""), 0);
    EXPECT_EQ(s.chopIfExists(u"longer than the text"), 0);
    // Only the first 3 units of the argument are compared: "dex" ends "index", which leaves "in".
    EXPECT_EQ(s.chopIfExists_WithLength(u"dexxx", 3), 3);
    EXPECT_EQ(str(s), u"in");
    EXPECT_EQ(s.chopIfExistsCase(u'N'), 0);
    EXPECT_EQ(s.chopIfExistsCase(u'n'), 1);

    StrStore f(u"HTTP://host");
    EXPECT_EQ(f.chopFromBeginning(u"http://"), 7);
    EXPECT_EQ(str(f), u"host");
    EXPECT_EQ(f.chopFromBeginning(u"x"), 0);
    EXPECT_EQ(f.chopFromBeginning(nullptr), 0);

    struct Case {
        const char16_t *text;
        // A count above the length is limited to it: 5 from "abc" removes 3.
        int64_t n;
        // Selects the end to cut from; without a flag nothing is removed.
        flags_t flags;
        const char16_t *after;
        // Counts the units actually removed, which can exceed n: with CHOP_LEAD_BARS " | |x" loses
        // four for n = 3.
        int64_t result;
    } cases[] = {
        {u"abcdef", 3, StrStore::CHOP_FROM_START, u"def", 3}, {u"abcdef", 3, StrStore::CHOP_FROM_END, u"abc", 3},
        {u" | |x", 3, StrStore::CHOP_LEAD_BARS, u"x", 4},     {u"abcdef", 3, 0, u"abcdef", 0},
        {u"abc", 5, StrStore::CHOP_FROM_START, u"", 3},       {u"abc", 0, StrStore::CHOP_FROM_START, u"abc", 0},
        {u"abc", 3, StrStore::CHOP_FROM_END, u"", 3},
    };
    for (const auto &c : cases) {
        StrStore t(c.text);
        EXPECT_EQ(t.chopCharacters(c.n, c.flags), c.result);
        EXPECT_EQ(str(t), c.after);
    }

    StrStore a(u"key=value=x");
    // Cuts at the first match, the character included, and returns its index, which is also the
    // new length. -1 means not found, and a string without a buffer must give the same.
    EXPECT_EQ(a.chopAfterChar(u'='), 3);
    EXPECT_EQ(str(a), u"key");
    EXPECT_EQ(a.chopAfterChar(u'='), -1);
    EXPECT_EQ(StrStore(0, size_t(0)).chopAfterChar(u'='), -1);

    StrStore sec(u"abcdef");
    // The end index is not included: 1 to 3 removes "bc". An end of -1 means up to the end of the
    // text, while a negative start or an end before the start is refused.
    EXPECT_TRUE(sec.chopSection(1, 3));
    EXPECT_EQ(str(sec), u"adef");
    StrStore sec2(u"abcdef");
    EXPECT_TRUE(sec2.chopSection(2, -1));
    EXPECT_EQ(str(sec2), u"ab");
    EXPECT_FALSE(sec2.chopSection(4, 2));
    EXPECT_FALSE(sec2.chopSection(-1, 2));
    EXPECT_FALSE(StrStore(u"abcdef").chopSection(1, 0));

    // chopQuotes accepts different marks at the two ends, chopQuotes_IfMatch wants the same one.
    // stripQuotes keeps what stands between the opening mark and the next one, so the b in q5 is
    // lost.
    StrStore q1(u"'abc\""), q2(u"abc"), q3(u"\"abc\""), q4(u"'abc\""), q5(u"\"a\"b");
    EXPECT_TRUE(q1.chopQuotes());
    EXPECT_EQ(str(q1), u"abc");
    EXPECT_FALSE(q2.chopQuotes());
    EXPECT_TRUE(q3.chopQuotes_IfMatch());
    EXPECT_EQ(str(q3), u"abc");
    EXPECT_FALSE(q4.chopQuotes_IfMatch());
    EXPECT_TRUE(q5.stripQuotes());
    EXPECT_EQ(str(q5), u"a");
    EXPECT_FALSE(StrStore(u"\"abc").stripQuotes());

    StrStore p(u"/home/user/file.txt");
    EXPECT_TRUE(p.chopFileNameEx(0));
    EXPECT_EQ(str(p), u"/home/user/");
    // The path now ends in a slash, so there is no file name left and only the slash goes. A text
    // without a slash is left alone.
    EXPECT_TRUE(p.chopFileNameEx(StrStore::CHOP_FILE_AND_SLASH));
    EXPECT_EQ(str(p), u"/home/user");
    EXPECT_FALSE(StrStore(u"file.txt").chopFileNameEx(0));
    // The static form shortens the caller's buffer in place, so it needs a writable array, not a
    // literal.
    char16_t buf[] = u"/a/b.txt";
    EXPECT_TRUE(StrStore::chopFileNameEx(buf, StrStore::CHOP_FILE_AND_SLASH));
    EXPECT_EQ(std::u16string(buf), u"/a");
}

TEST(StrStoreEdit, Extracting)
{
    StrStore s(u"abcdef"), out;
    // Unlike in chopSection the end index is included: 1 to 3 is "bcd". An end before the start
    // gives an empty result.
    s.getMidString(out, 1, 3);
    EXPECT_EQ(str(out), u"bcd");
    s.getMidString(out, 2, -1);
    EXPECT_EQ(str(out), u"cdef");
    s.getMidString(out, 4, 2);
    EXPECT_TRUE(out.isEmpty());
    KyStuff::getMidString(out, u"xyz", 1, 1);
    EXPECT_EQ(str(out), u"y");

    // A negative start uses up part of the length: -2 with 5 covers -2 to 2, of which 0 to 2
    // exist. With -9 the whole span lies before the text.
    s.getMidString_WithLength(out, -2, 5, 0);
    EXPECT_EQ(str(out), u"abc");
    s.getMidString_WithLength(out, -9, 5, 0);
    EXPECT_TRUE(out.isEmpty());
    // A length of -1 or one past the end takes the rest; a start at the length gives nothing.
    s.getMidString_WithLength(out, 4, -1, 0);
    EXPECT_EQ(str(out), u"ef");
    s.getMidString_WithLength(out, 4, 99, 0);
    EXPECT_EQ(str(out), u"ef");
    s.getMidString_WithLength(out, 6, 2, 0);
    EXPECT_TRUE(out.isEmpty());
    StrStore lines(u"a\r\nb\rc");
    // With 2 each line break becomes one space, CR LF counting as one break; with 1 breaks are
    // removed.
    lines.getMidString_WithLength(out, 0, -1, 2);
    EXPECT_EQ(str(out), u"a b c");
    lines.getMidString_WithLength(out, 0, -1, 1);
    EXPECT_EQ(str(out), u"abc");
    lines.getMidString_WithLength(lines, 0, -1, 2); // the output may be the string itself
    EXPECT_EQ(str(lines), u"a b c");
    s.getMidString(s, 1, 2);
    EXPECT_EQ(str(s), u"bc");

    StrStore html(u"<Title>Hello</TITLE>");
    EXPECT_TRUE(html.getStringBetween(out, u"<title>", u"</title>", StrStore::BETWEEN_NO_CASE));
    EXPECT_EQ(str(out), u"Hello");
    // A failed search must also clear the output, which still holds "Hello" at this point.
    EXPECT_FALSE(html.getStringBetween(out, u"<title>", u"</title>", 0));
    EXPECT_TRUE(out.isEmpty());

    std::u16string longText = std::u16string(50, u'a') + u"\nERR" + std::u16string(50, u'b');
    StrStore src(longText.c_str());
    // Shows 40 units of context on each side. Those before index 51 are 39 letters and the line
    // feed, which turns into a space and stands beside the marker's own, hence two spaces before
    // the brackets.
    src.compileSourceString(out, 51, 3);
    EXPECT_EQ(str(out), std::u16string(39, u'a') + u"  [[[ ERR ]]] " + std::u16string(40, u'b'));
    StrStore ctl(u"a\u0001b\u0002c");
    ctl.compileSourceString2(out, 0, -1);
    EXPECT_EQ(str(out), u"abc");

    StrStore eol;
    // Stops at the CR, so neither half of the CR LF pair gets into the result.
    eol.getStringToEOL(u"first\r\nsecond");
    EXPECT_EQ(str(eol), u"first");
}

TEST(StrStoreEdit, Replacing)
{
    StrStore a(u"aaa");
    // The search goes on behind each inserted text, and the flag ends it after two hits, so the
    // third a stays.
    EXPECT_EQ(a.replaceString(u"a", u"bb", true, StrStore::REPLACE_TWICE), 2);
    EXPECT_EQ(str(a), u"bbbba");
    StrStore b(u"aAa");
    EXPECT_EQ(b.replaceString(u"A", u"x", false), 3);
    EXPECT_EQ(str(b), u"xxx");
    StrStore c(u"aAa");
    EXPECT_EQ(c.replaceString(u"A", u"x", true, StrStore::REPLACE_ONCE), 1);
    EXPECT_EQ(str(c), u"axa");
    StrStore d(u"no hit");
    // No hit, an empty search text and a null replacement all report 0 and leave the text alone.
    EXPECT_EQ(d.replaceString(u"zz", u"y", true), 0);
    EXPECT_EQ(d.replaceString(u"", u"y", true), 0);
    EXPECT_EQ(d.replaceString(u"no", nullptr, true), 0);
    StrStore e(u"abab");
    EXPECT_EQ(e.replaceStringCase(u"ab", u""), 2);
    EXPECT_TRUE(e.isEmpty());
    StrStore keep(0, size_t(300));
    keep << u"x-x";
    keep.replaceString(u"-", u"+", true, StrStore::REPLACE_KEEP_CAPACITY);
    EXPECT_EQ(keep.capacity(), 300u);
    StrStore grow(u"abc");
    grow.replaceString(u"b", u"0123456789", true);
    // One replacement makes 3 - 1 + 10 = 12 units, plus the terminator.
    EXPECT_EQ(grow.capacity(), 13u); // sized for one replacement

    StrStore ex(u"a.b.c.d");
    // With 2 the first dot stays and the second and third are replaced. The next call finds one
    // dot left, so 99 lies beyond it and nothing happens.
    EXPECT_EQ(ex.replaceStringEx(StrStore(u"."), StrStore(u"::"), true, 2), 2);
    EXPECT_EQ(str(ex), u"a.b::c::d");
    EXPECT_EQ(ex.replaceStringEx(StrStore(u"."), StrStore(u"x"), true, 99), 0);

    StrStore fe(u"x1x2");
    // Searches without regard to case and takes the last hit, so x1 keeps its x.
    EXPECT_EQ(fe.replaceStringFromEndOnce(u"X", u"y"), 1);
    EXPECT_EQ(str(fe), u"x1y2");
    EXPECT_EQ(fe.replaceStringFromEndOnce(u"z", u"y"), 0);
    // An empty search text gives -1, apart from the 0 for no hit. A null replacement deletes the
    // hit here, while replaceString ignores it.
    EXPECT_EQ(fe.replaceStringFromEndOnce(u"", u"y"), -1);
    EXPECT_EQ(fe.replaceStringFromEndOnce(u"1", nullptr), 1);
    EXPECT_EQ(str(fe), u"xy2");

    StrStore ch(u"a/b/c");
    EXPECT_EQ(ch.replaceChar(u'/', u'\\'), 2);
    EXPECT_EQ(str(ch), u"a\\b\\c");

    // Each run of spaces shrinks to one, at the ends too, but the run between the quotes stays.
    StrStore sp(u"  a   'b   c'  d ");
    sp.replaceSpaces(StrStore::SPACES_KEEP_QUOTED);
    EXPECT_EQ(str(sp), u" a 'b   c' d ");
    StrStore sp2(u"a b");
    sp2.replaceSpaces(StrStore::SPACES_REMOVE);
    EXPECT_EQ(str(sp2), u"ab");
    StrStore sp3(u"a \"b  c");
    sp3.replaceSpaces(StrStore::SPACES_KEEP_QUOTED);
    EXPECT_EQ(str(sp3), u"a \"b  c"); // an unclosed quote runs to the end

    // Both markers go along with what they enclose. A section that is never closed remains as it
    // is.
    StrStore strip(u"a<!--x-->b<!--y-->c<!--z");
    strip.stripString(u"<!--", u"-->", u" ");
    EXPECT_EQ(str(strip), u"a b c<!--z");
    // The replacement contains both markers, so a search that looked at it again would never
    // finish.
    StrStore strip2(u"[[x]]");
    strip2.stripString(u"[[", u"]]", u"[[]]");
    EXPECT_EQ(str(strip2), u"[[]]"); // continues after the replacement
}

TEST(StrStoreEdit, RemovingClasses)
{
    StrStore a(u"Ä1-b");
    EXPECT_TRUE(a.removeNonAlpha());
    EXPECT_EQ(str(a), u"Äb");
    StrStore b(u"x\u00D7y"); // the multiplication sign is no letter but lies in the Latin range
    b.removeNonAlphaEx(0);
    EXPECT_EQ(str(b), u"xy");
    StrStore b2(u"x\u00D7y");
    // The flag keeps characters by range rather than by being letters, so the sign survives.
    b2.removeNonAlphaEx(StrStore::NONALPHA_KEEP_LATIN);
    EXPECT_EQ(str(b2), u"x\u00D7y");
    StrStore c(u"a1-_2");
    c.removeNonAlphaDigit();
    EXPECT_EQ(str(c), u"a12");
    StrStore d(u"+49 (0) 123");
    d.removeNonDigit();
    EXPECT_EQ(str(d), u"490123");
    // The tab is removed like the bell character; it is not treated as white space worth keeping.
    StrStore e(u"a\tb\u0007c");
    e.removeNonprintable();
    EXPECT_EQ(str(e), u"abc");
}

TEST(StrStoreEdit, LimitAndWrap)
{
    struct Case {
        // The sign picks the side that is kept and the size is the whole result, dots included: 5
        // gives "ab" and three dots, -5 the dots and "gh". At 2 the dots don't fit, and even -2
        // then keeps the start. A limit equal to the length cuts nothing.
        int64_t n;
        const char16_t *result;
    } cases[] = {{5, u"ab..."}, {-5, u"...gh"}, {2, u"ab"}, {-2, u"ab"}, {20, u"abcdefgh"}, {8, u"abcdefgh"}, {0, u""}};
    for (const auto &c : cases) {
        StrStore s(u"abcdefgh");
        s.limitText(c.n);
        EXPECT_EQ(str(s), c.result) << c.n;
    }

    StrStore src(u"the quick brown fox"), line;
    // The width includes the indent, leaving 10 columns: "the quick" takes 9 and "brown" would not
    // fit. WRAP_CONSUME removes the line and the space after it from the source, so the calls can
    // be repeated until it is empty.
    line.wrapLine(src, 12, 2, StrStore::WRAP_CONSUME);
    EXPECT_EQ(str(line), u"  the quick");
    EXPECT_EQ(str(src), u"brown fox");
    line.wrapLine(src, 12, 2, StrStore::WRAP_CONSUME);
    EXPECT_EQ(str(line), u"  brown fox");
    EXPECT_TRUE(src.isEmpty());
    // An exhausted source gives an empty line, without the indent, which lets a caller's loop end.
    line.wrapLine(src, 12, 2, StrStore::WRAP_CONSUME);
    EXPECT_TRUE(line.isEmpty());

    StrStore solid(u"abcdefghijklmnop");
    line.wrapLine(solid, 5, 0, 0);
    EXPECT_EQ(str(line), u"abcde"); // no white space: the whole width
    // Without WRAP_CONSUME the source must stay whole.
    EXPECT_EQ(solid.length(), 16u);
    line.wrapLine(solid, 0, 0, 0);
    EXPECT_TRUE(line.isEmpty());

    // Stands in for a font: each unit is 2 wide. The user pointer carries the counter, as the
    // function can't capture anything when passed as a plain callback.
    auto measure = [](void *user, const char16_t *text) -> int64_t {
        ++*static_cast<int *>(user);
        return int64_t(std::char_traits<char16_t>::length(text)) * 2;
    };
    int calls = 0;
    StrStore src2(u"aa bb cc");
    // The width is in the units of the measuring function, the indent in characters. " aa bb"
    // measures exactly 12 and still fits.
    line.wrapLine2(src2, 12, 1, measure, &calls, StrStore::WRAP_CONSUME);
    EXPECT_EQ(str(line), u" aa bb"); // 2 for the indent, 10 for "aa bb"
    EXPECT_EQ(str(src2), u"cc");
    EXPECT_GT(calls, 0);
}

} // namespace

namespace {

TEST(StrStoreEdit, ReplacingByRegularExpression)
{
    struct Case {
        // In a replacement $1, \1 and ${name} insert groups, $& and $0 the match, $` and $' the
        // text before and after it, and $_ the whole subject. For b in "ab" these are b, b, a,
        // nothing and ab. $$ and a doubled backslash give one character, and an unknown $x stays
        // as written.
        const char16_t *text, *pattern, *replacement;
        // Empty matches count by default: x* matches at all four positions of "abc" and gives
        // -a-b-c-, while roNotEmpty skips them and leaves the text unchanged.
        unsigned options;
        const char16_t *expected;
    };
    const Case cases[] = {
        {u"a1b22c333", u"\\d+", u"#", 0, u"a#b#c#"},
        {u"John Smith", u"(\\w+) (\\w+)", u"$2, $1", 0, u"Smith, John"},
        {u"John Smith", u"(\\w+) (\\w+)", u"\\2 \\1", 0, u"Smith John"},
        {u"key=value", u"(?<k>\\w+)=(?<v>\\w+)", u"${v}:${k}", 0, u"value:key"},
        {u"ab", u"b", u"[$&|$0|$`|$'|$_]", 0, u"a[b|b|a||ab]"},
        {u"price", u"price", u"$$5 \\\\ $x", 0, u"$5 \\ $x"},
        {u"ABC abc", u"abc", u"x", kycrt::roIgnoreCase, u"x x"},
        {u"a\nb", u"^", u">", kycrt::roMultiLine, u">a\n>b"},
        {u"abc", u"x*", u"-", 0, u"-a-b-c-"},
        {u"abc", u"x*", u"-", kycrt::roNotEmpty, u"abc"},
        {u"", u"^$", u"empty", 0, u"empty"},
        {u"a1", u"(\\d)", u"$12", 0, u"a12"}, // group 12 does not exist: group 1, then "2"
    };
    for (const Case &c : cases) {
        StrStore s(c.text);
        // True means that the pattern was usable, not that it matched: the roNotEmpty row replaces
        // nothing and still expects it.
        EXPECT_TRUE(s.replaceRegEx(StrStore(c.pattern), StrStore(c.replacement), c.options));
        EXPECT_EQ(str(s), c.expected) << QString::fromStdU16String(c.pattern).toStdString();
    }
    StrStore kept(u"abc");
    // A pattern that doesn't compile is reported by the result, and the text must survive it.
    EXPECT_FALSE(kept.replaceRegEx(StrStore(u"(unclosed"), StrStore(u"x")));
    EXPECT_EQ(str(kept), u"abc");
}

TEST(StrStoreEdit, StringTestsOfTheScriptLanguage)
{
    const StrStore s(u"Hello World"), none, hello(u"hello"), world(u"WORLD"), exact(u"Hello World");
    EXPECT_EQ(s.size(), 11u);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_TRUE(s.beginsWithCase(StrStore(u"Hell")));
    EXPECT_FALSE(s.beginsWithCase(hello));
    EXPECT_TRUE(s.beginsWithCase(none)); // an empty text begins every text
    EXPECT_TRUE(s.beginsWithNoCase(hello));
    // The reverse doesn't hold: an empty text begins with nothing but an empty one.
    EXPECT_FALSE(none.beginsWithNoCase(hello));
    EXPECT_TRUE(s.endsWithCase(StrStore(u"World")));
    EXPECT_FALSE(s.endsWithCase(world));
    EXPECT_TRUE(s.endsWithNoCase(world));
    EXPECT_FALSE(hello.endsWithNoCase(s)); // shorter than the other
    EXPECT_TRUE(s.matchCase(exact));
    EXPECT_FALSE(s.matchCase(StrStore(u"hello world")));
    EXPECT_TRUE(none.matchCase(StrStore(u"")));
    // The search starts at the given index, but the result counts from the start of the text: the
    // o at 4 is skipped and the one at 7 found.
    EXPECT_EQ(s.getStringStartIndexNoCase(StrStore(u"o"), 5), 7);
    EXPECT_EQ(s.getStringStartIndexCase(StrStore(u"o"), 5), 7);
    EXPECT_EQ(s.getStringStartIndexCase(world, 0), -1);
    EXPECT_EQ(s.getStringStartIndexNoCase(world, 0), 6);

    const flags_t noFlags = 0;
    EXPECT_TRUE(StrStore(u"50%").isPercent(noFlags));
    // A decimal point is accepted only with the flag, and an empty text is no percentage.
    EXPECT_FALSE(StrStore(u"5.5%").isPercent(noFlags));
    EXPECT_TRUE(StrStore(u"5.5%").isPercent(StrStore::PCT_DOT_ALLOWED));
    EXPECT_FALSE(none.isPercent(noFlags));

    StrStore t(u"aXa");
    EXPECT_EQ(t.replaceString(StrStore(u"x"), StrStore(u"yy"), false), 1);
    EXPECT_EQ(str(t), u"ayya");
    // The text is now "ayya" and the search respects case, so A finds nothing.
    EXPECT_EQ(t.replaceString(StrStore(u"A"), StrStore(u"b"), true), 0);
    StrStore self(u"ab");
    // The search text is the very string being changed, so it must not be read again once the
    // result is written. The $ goes in literally, as only replaceRegEx gives it a meaning.
    EXPECT_EQ(self.replaceString(self, StrStore(u"[$]"), true), 1); // the text replaced by itself
    EXPECT_EQ(str(self), u"[$]");
}

} // namespace
