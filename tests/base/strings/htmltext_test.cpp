/*
 * Checks the conversion between plain text and HTML or XML: decoding character references,
 * escaping, normalising white space and Unicode, and removing tags. Most tests run small tables of
 * input, flags and expected text, often with a count that the call reports. Output stores are
 * reused between calls on purpose. The escaping calls replace what the store held, while the
 * single-reference decoder appends to it, so the order of those calls matters to the final
 * comparison. Piecewise tag removal carries its position from one call to the next in a separate
 * state object.
 */
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

// Decodes in place on a temporary store. The call's numeric result is handed out only when the
// caller passes a pointer for it.
std::u16string decoded(const char16_t *text, flags_t flags = 0, int64_t *result = nullptr)
{
    StrStore s(text);
    int64_t r = s.replaceCharacterReferences(flags);
    if (result) *result = r;
    return str(s);
}
} // namespace

TEST(HtmlText, CharacterReferencesDecodeByTheHtmlRules)
{
    struct Case {
        const char16_t *in;
        flags_t flags;
        std::u16string out;
    };
    // A reference that can't be resolved stays in the text unchanged: unknown names, wrong case,
    // code point 0, and values above 0x10FFFF. One name may also yield two code points, as acE
    // does.
    const Case cases[] = {
        {u"a &amp; b", 0, u"a & b"},
        {u"AT&T", 0, u"AT&T"},
        {u"&copy 2021", 0, u"&copy 2021"}, // legacy name without ';' is left
        {u"&copy;", 0, u"\u00A9"},
        {u"&#x1F600;", 0, u"\U0001F600"},
        {u"&#0;", 0, u"&#0;"},
        {u"&#X41;&#65;", 0, u"AA"},
        {u"&nbsp;", StrStore::REFS_NBSP_AS_SPACE, u" "},
        {u"&nbsp;", 0, u"\u00A0"},
        {u"&eacute;&lt;", StrStore::REFS_XML_ONLY, u"&eacute;<"},
        {u"&apos;&quot;", StrStore::REFS_XML_ONLY, u"'\""},
        {u"&unknown; &amp;", 0, u"&unknown; &"}, // unknown name stays as it stands
        {u"&Amp;", 0, u"&Amp;"},
        {u"&acE;x", 0, u"\u223E\u0333x"},
        {u"&#x110000;", 0, u"&#x110000;"},
        {u"&#xZZ;", 0, u"&#xZZ;"},
        {u"x &amp;&lt;&gt; y", 0, u"x &<> y"},
    };
    for (const auto &c : cases) {
        // Narrowing each UTF-16 unit to char is enough here because the inputs are all ASCII.
        SCOPED_TRACE(std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in)));
        EXPECT_EQ(decoded(c.in, c.flags), c.out);
    }
    // Above 0xFFFF a surrogate pair is needed: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits
    // 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
    std::u16string emoji = decoded(u"&#x1F600;");
    ASSERT_EQ(emoji.size(), 2u);
    EXPECT_EQ(emoji[0], 0xD83D);
    EXPECT_EQ(emoji[1], 0xDE00);

    int64_t r = 0;
    // The flags decide what the result means. With 0 it is 1 if an ampersand was left undecoded
    // and 0 if none was; the count flags report 2 decoded and 1 failed for the mixed input.
    decoded(u"plain & text", 0, &r);
    EXPECT_EQ(r, 1);
    decoded(u"&amp;&bogus;&lt;", StrStore::REFS_COUNT_DECODED, &r);
    EXPECT_EQ(r, 2);
    decoded(u"&amp;&bogus;&lt;", StrStore::REFS_COUNT_FAILURES, &r);
    EXPECT_EQ(r, 1);
    decoded(u"&amp;", 0, &r);
    EXPECT_EQ(r, 0);

    // the single-reference decoder: 'X' refused, code point checks
    StrStore out;
    int64_t len = 0;
    unsigned error = 0;
    EXPECT_FALSE(StrStore::replaceEntitiesAux(out, u"#X41;", &len, StrStore::ENTITY_REJECT_UPPER_X));
    // The text starts after the ampersand, and the length includes the semicolon: "#x41;" is 5,
    // and "rest" is not consumed.
    EXPECT_TRUE(StrStore::replaceEntitiesAux(out, u"#x41;rest", &len, StrStore::ENTITY_REJECT_UPPER_X));
    EXPECT_EQ(len, 5);
    EXPECT_FALSE(StrStore::replaceEntitiesAux(out, u"#x1;", &len, StrStore::ENTITY_CHECK_CODE_POINT, &error));
    EXPECT_EQ(error, 1u);
    error = 0;
    // U+FFFE is a noncharacter and U+0378 is unassigned, so the code point check refuses both,
    // while tab passes.
    EXPECT_FALSE(StrStore::replaceEntitiesAux(out, u"#xFFFE;", &len, StrStore::ENTITY_CHECK_CODE_POINT, &error));
    EXPECT_FALSE(StrStore::replaceEntitiesAux(out, u"#x378;", &len, StrStore::ENTITY_CHECK_CODE_POINT, &error));
    EXPECT_TRUE(StrStore::replaceEntitiesAux(out, u"#9;", &len, StrStore::ENTITY_CHECK_CODE_POINT, &error));
    EXPECT_FALSE(StrStore::replaceEntitiesAux(out, u"eacute;", &len, StrStore::ENTITY_XML_ONLY));
    EXPECT_FALSE(StrStore::replaceEntitiesAux(out, u"amp", &len, 0));
    // Only the two successful calls appended something; refused references left the store alone.
    EXPECT_EQ(str(out), u"A\t");

    const char16_t *end = nullptr;
    EXPECT_TRUE(StrStore::replaceCharacterReferences_IsNonAmbiguous(u"& x"));
    EXPECT_FALSE(StrStore::replaceCharacterReferences_IsNonAmbiguous(u"&#"));
    EXPECT_FALSE(StrStore::replaceCharacterReferences_IsNonAmbiguous(u"&notit"));
    const char16_t *t = u"&zz9 x";
    // The end pointer stops at the first character after the name, here the space at offset 4.
    EXPECT_TRUE(StrStore::replaceCharacterReferences_IsNonAmbiguous(t, &end));
    EXPECT_EQ(end, t + 4);
}

TEST(HtmlText, ReferenceHelpers)
{
    StrStore s;
    // Ampersands are decoded before the other names, so "&amp;lt;" first becomes "&lt;" and then
    // "<" in the same call.
    s.replaceEntitiesSimple(u"&amp;lt;", StrStore::SIMPLE_AMP | StrStore::SIMPLE_LT);
    EXPECT_EQ(str(s), u"<");
    s.replaceEntitiesSimple(u"&lt;&quot;", StrStore::SIMPLE_QUOT);
    EXPECT_EQ(str(s), u"&lt;\"");
    StrStore *made = nullptr;
    // SIMPLE_NEW_STRING makes the call allocate the result store, which the caller must delete.
    StrStore::replaceEntitiesSimpleEx(&made, u"&gt;", StrStore::SIMPLE_NEW_STRING | StrStore::SIMPLE_GT);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(str(*made), u">");
    delete made;

    StrStore cp;
    EXPECT_TRUE(StrStore::isEntityNamed_NewHTML5(u"acE", &cp));
    EXPECT_FALSE(StrStore::isEntityNamed_NewHTML5(u"copy", &cp));
    // The reset proves that the next call fills the store itself: a name matching only without
    // regard to case returns false but still reports the code points.
    cp.reset();
    EXPECT_FALSE(StrStore::isEntityNamed_NewHTML5(u"ACE", &cp));
    EXPECT_EQ(str(cp), u"U+0223E U+00333");
    s.getString_NewHTML5RefConsider(u"acE");
    // The same two code points in both notations: 0x223E is 8766 and 0x333 is 819.
    EXPECT_EQ(str(s), u"For better compatibility, consider using \"&#8766;&#819;\" or \"&#x223E;&#x333;\" instead.");
    s.getString_NewHTML5RefConsider(u"copy");
    EXPECT_TRUE(s.isEmpty());

    int64_t start = 0, endIndex = 0, length = 0;
    EXPECT_TRUE(
        StrStore::getReferenceStartEndIndex(u"&amp; x", &start, &endIndex, &length, StrStore::REF_AT_AMPERSAND));
    EXPECT_EQ(endIndex, 4);
    EXPECT_EQ(length, 5);
    // Without an ampersand or semicolon, the end index is that of the last digit, the F at 3.
    start = 0;
    EXPECT_TRUE(StrStore::getReferenceStartEndIndex(u"#x1F x", &start, &endIndex, &length, 0));
    EXPECT_EQ(endIndex, 3);

    const char16_t *chars = nullptr;
    EXPECT_TRUE(StrStore::getHTMLEntityCodePoint(u"nbsp", &chars, StrStore::ENTITY_NBSP_AS_SPACE));
    EXPECT_EQ(std::u16string(chars), u" ");
    char16_t c = 0;
    EXPECT_TRUE(StrStore::replaceEntitiesAux2(u"lt", u'<', u"lt;b", &length, &c));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(c, u'<');
    EXPECT_FALSE(StrStore::replaceEntitiesAux2(u"lt", u'<', u"ltb", &length, &c));
}

TEST(HtmlText, EscapingForOutput)
{
    StrStore out;
    int64_t n = 0;
    struct Case {
        flags_t flags;
        std::u16string out;
        int64_t count;
    };
    // The count is the number of characters replaced. In the last row ESCAPE_KEEP_QUOT also keeps
    // the apostrophes despite ESCAPE_APOS, leaving only "<" and "&", hence 2.
    const Case cases[] = {
        {0, u"a&lt;b &amp; &quot;c&quot; 'd'", 4},
        {KyStuff::ESCAPE_KEEP_ANGLES, u"a<b &amp; &quot;c&quot; 'd'", 3},
        {KyStuff::ESCAPE_KEEP_ANGLES | KyStuff::ESCAPE_LT_ANYWAY, u"a&lt;b &amp; &quot;c&quot; 'd'", 4},
        {KyStuff::ESCAPE_APOS, u"a&lt;b &amp; &quot;c&quot; &#39;d&#39;", 6},
        {KyStuff::ESCAPE_APOS | KyStuff::ESCAPE_APOS_ENTITY, u"a&lt;b &amp; &quot;c&quot; &apos;d&apos;", 6},
        {KyStuff::ESCAPE_APOS | KyStuff::ESCAPE_KEEP_QUOT, u"a&lt;b &amp; \"c\" 'd'", 2},
    };
    for (const auto &c : cases) {
        KyStuff::replaceHTMLSpecialCharsEx(out, u"a<b & \"c\" 'd'", &n, c.flags);
        EXPECT_EQ(str(out), c.out) << c.flags;
        EXPECT_EQ(n, c.count) << c.flags;
    }

    StrStore s;
    // The surrogate pair becomes one reference, 128512, and counts once. Without the flag even
    // ASCII letters are encoded.
    EXPECT_EQ(s.replaceWithReferences(u"a\u00E9\U0001F600", &n, StrStore::WITH_REFS_NON_ASCII_ONLY), 2);
    EXPECT_EQ(str(s), u"a&#233;&#128512;");
    s.replaceWithReferences(u"ab", &n, 0);
    EXPECT_EQ(str(s), u"&#97;&#98;");

    EXPECT_FALSE(StrStore(u"a&b").isXMLReady());
    EXPECT_TRUE(StrStore(u"ab").isXMLReady());
    EXPECT_TRUE(StrStore::isNoQuoteNeededString_HTML5(u"abc"));
    EXPECT_FALSE(StrStore::isNoQuoteNeededString_HTML5(u"a b"));
    EXPECT_FALSE(StrStore::isNoQuoteNeededString_HTML5(u"a`"));
    EXPECT_FALSE(StrStore::isNoQuoteNeededString_HTML5(u""));
    EXPECT_FALSE(StrStore::isNoQuoteNeededString_HTML5(u"ab", StrStore::NOQUOTE_SINGLE_CHAR));
}

TEST(HtmlText, WhiteSpaceNormalisationAndMarkup)
{
    struct Case {
        const char16_t *in;
        std::u16string out;
    };
    for (Case c : {Case{u" a\tb  c\n", u"a b c"}, Case{u"a\tb", u"a b"}, Case{u"a b", u"a b"}, Case{u"\r\n", u""},
                   Case{u"a\f\f b", u"a b"}}) {
        StrStore s(c.in);
        s.normalizeText_HTML5();
        EXPECT_EQ(str(s), c.out);
    }

    StrStore s;
    // Form 1 composes, 2 decomposes and 5 also splits the ligature into "fi". Form 3 is refused,
    // and the store keeps its old text.
    EXPECT_TRUE(s.normalizeUnicode(u"e\u0301", 1));
    EXPECT_EQ(str(s), u"\u00E9");
    EXPECT_TRUE(s.normalizeUnicode(u"\u00E9", 2));
    EXPECT_EQ(str(s), u"e\u0301");
    EXPECT_TRUE(s.normalizeUnicode(u"\uFB01", 5));
    EXPECT_EQ(str(s), u"fi");
    s = u"kept";
    EXPECT_FALSE(s.normalizeUnicode(u"x", 3));
    EXPECT_EQ(str(s), u"kept");

    // A ">" inside a quoted attribute value does not end the tag. An unclosed "<", as below,
    // removes the rest of the text and counts as one tag.
    s = u"<a title=\">\">x</a>y";
    EXPECT_EQ(s.removeTags(), 2);
    EXPECT_EQ(str(s), u"xy");
    s = u"a<b";
    EXPECT_EQ(s.removeTags(), 1);
    EXPECT_EQ(str(s), u"a");

    // piece by piece, with a comment and a quoted '>' across the pieces
    StrStoreWRemoveTags2Class state;
    // The first piece ends inside the comment terminator and the second inside a quoted value, so
    // the pieces must go through in order with the same state. The comment, the opening tag and
    // the closing tag make 3; the <b> inside the comment is not counted.
    StrStore p1(u"a<!-- <b> -"), p2(u"->c<i title='>"), p3(u"'>d</i>");
    p1.removeTags2(state);
    p2.removeTags2(state);
    p3.removeTags2(state);
    EXPECT_EQ(str(p1) + str(p2) + str(p3), u"acd");
    EXPECT_EQ(state.tagsRemoved, 3);

    EXPECT_TRUE(StrStore::looksLikeXML_PI(u"xml-stylesheet href"));
    EXPECT_FALSE(StrStore::looksLikeXML_PI(u"1xml x"));
    // A bare name is not enough, and a digit can't start one.
    EXPECT_FALSE(StrStore::looksLikeXML_PI(u"xml"));
    EXPECT_TRUE(StrStore::isXML_NameChar(u'\u00B7'));
    EXPECT_FALSE(StrStore::isXML_NameStartCharAux(u'\u00B7'));
    EXPECT_TRUE(StrStore::isXML_NameStartCharAux(u'\u00C0'));
}
