/*
 * Pins down how StrStore cuts words, quoted strings, command-line options, tags and attributes out
 * of a text. The scanners move a cursor held by the caller and report through small status
 * numbers, while the option methods shorten or extend the store itself. Tables put input and
 * expected result side by side, so a new case is usually one more row. Outside the tables, many
 * checks go on from the cursor or line that the check before them left, so their order is part of
 * the test.
 */
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Copies by stored length, not up to the terminator, so a wrong length() fails a comparison too.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }
} // namespace

TEST(Tokens, NextWordAndStringTokens)
{
    struct Case {
        const char16_t *source;
        flags_t flags;
        const char16_t *word;
        const char16_t *rest;
    };
    // Leading blanks are dropped from the source even when the word is not consumed. WORD_CONSUME
    // also takes the word but leaves the blank after it, so the first text becomes " c". Without
    // WORD_QUOTES_GROUP a quote is an ordinary character and the word ends at the first blank,
    // giving "\"a".
    const Case cases[] = {
        {u"  \"a b\" c", StrStore::WORD_QUOTES_GROUP, u"\"a b\"", u"\"a b\" c"},
        {u"  \"a b\" c", StrStore::WORD_QUOTES_GROUP | StrStore::WORD_INSIDE_QUOTES, u"a b", u"\"a b\" c"},
        {u"  \"a b\" c", StrStore::WORD_QUOTES_GROUP | StrStore::WORD_CONSUME, u"\"a b\"", u" c"},
        {u"\"a b\" c", 0, u"\"a", u"\"a b\" c"},
        {u"one\ttwo", StrStore::WORD_CONSUME, u"one", u"\ttwo"},
        {u"   ", StrStore::WORD_CONSUME, u"", u""},
    };
    for (const auto &c : cases) {
        StrStore source(c.source), word;
        StrStore::getNextWord(word, source, c.flags);
        EXPECT_EQ(str(word), c.word);
        EXPECT_EQ(str(source), c.rest);
    }

    struct Tok {
        const char16_t *text;
        int result;
        const char16_t *token;
    };
    // The result tells how the token was delimited: 0 for a bare word, 1 for a closed quote, 2 for
    // a quote that is still open at the end of the text, -1 when there are only blanks.
    const Tok toks[] = {
        {u"  x", 0, u"x"}, {u"'ab", 2, u"ab"}, {u"   ", -1, u""},       {u" \"a b\" c", 1, u"a b"},
        {u"''", 1, u""},   {u"'", 2, u""},     {u"abc def", 0, u"abc"},
    };
    for (const auto &t : toks) {
        const char16_t *cursor = t.text, *end = nullptr, *next = nullptr;
        int r = StrStore::getStringToken(&cursor, &end, &next);
        EXPECT_EQ(r, t.result);
        if (r >= 0) {
            // After a closed quote next lies behind the quote sign, so one is taken off: for "a b"
            // in quotes, next - cursor is 4 and the token has 3 characters.
            size_t n = size_t(next - cursor) - (r == 1 ? 1 : 0);
            EXPECT_EQ(std::u16string(cursor, n), t.token);
            // end points at the last character of the token, not past it. An empty token has no
            // last character, so it is left out here; the check below covers it for "\"\"".
            if (n) {
                EXPECT_EQ(end, cursor + n - 1);
            }
        }
    }
    const char16_t *empty = u"\"\"";
    const char16_t *cursor = empty, *end = nullptr, *next = nullptr;
    EXPECT_EQ(StrStore::getStringToken(&cursor, &end, &next), 1);
    // With nothing between the quotes end equals cursor instead of lying one before it, so end -
    // cursor + 1 would give 1 here, not 0.
    EXPECT_EQ(end, cursor);
    EXPECT_EQ(StrStore::getStringToken(nullptr, &end, &next), -1);

    const char16_t *text = u"  don't see http://x.y/z, &amp; ok";
    cursor = text;
    const char16_t *wordEnd = nullptr;
    // getWord puts cursor on the first character of the word and wordEnd just behind the last. It
    // does not step over the word, so the caller sets cursor to wordEnd before asking for the next
    // one.
    EXPECT_EQ(StrStore::getWord(&cursor, &wordEnd, StrStore::GETWORD_READ), 1);
    EXPECT_EQ(std::u16string(cursor, wordEnd), u"don't");
    cursor = wordEnd;
    EXPECT_EQ(StrStore::getWord(&cursor, &wordEnd, StrStore::GETWORD_READ), 1);
    cursor = wordEnd;
    // Result 2 marks a web address, which runs to the next blank and so keeps the comma. An
    // ordinary word has result 1 and may hold an apostrophe.
    EXPECT_EQ(StrStore::getWord(&cursor, &wordEnd, StrStore::GETWORD_READ), 2);
    EXPECT_EQ(std::u16string(cursor, wordEnd), u"http://x.y/z,");
    cursor = wordEnd;
    EXPECT_EQ(StrStore::getWord(&cursor, &wordEnd, StrStore::GETWORD_READ), 1);
    // The reference is returned as written, not decoded, and its semicolon is not part of the
    // word.
    EXPECT_EQ(std::u16string(cursor, wordEnd), u"&amp");
    // A colon alone does not make an address, so the word ends in front of it.
    cursor = u"a:b";
    EXPECT_EQ(StrStore::getWord(&cursor, &wordEnd, StrStore::GETWORD_READ), 1);
    EXPECT_EQ(std::u16string(cursor, wordEnd), u"a");
    EXPECT_EQ(StrStore::getWord(&cursor, &wordEnd, 0), 0);
    cursor = u"  ";
    EXPECT_EQ(StrStore::getWord(&cursor, &wordEnd, StrStore::GETWORD_READ), -1);

    EXPECT_EQ(StrStore::getNumWords(u"  a bb\tc  "), 3);
    EXPECT_EQ(StrStore(u"ab; \t").getLastNonWhitespaceChar(), u';');
    EXPECT_EQ(StrStore(u" ").getLastNonWhitespaceChar(), 0);
    EXPECT_EQ(str(KyStuff::getFunctionName(u"alert(1)")), u"alert");
    EXPECT_TRUE(KyStuff::getFunctionName(u"alert").isEmpty());
    // Blanks and line breaks may stand before the name and between the name and the bracket. The
    // name must match as a whole: foo is not accepted for foobar().
    EXPECT_TRUE(StrStore(u" \tfoo \n(x)").isFunction_AppearsToBe(u"foo"));
    EXPECT_FALSE(StrStore(u"foobar()").isFunction_AppearsToBe(u"foo"));
    EXPECT_TRUE(StrStore(u"foobar()").isFunction_AppearsToBe(u"foobar", 6));
    // A variable is one name between two # signs with nothing after the second. A number, a third
    // # or a trailing blank rules it out.
    EXPECT_TRUE(StrStore::isCFVar(u"#var#"));
    EXPECT_FALSE(StrStore::isCFVar(u"#1#"));
    EXPECT_FALSE(StrStore::isCFVar(u"#a#b#"));
    EXPECT_FALSE(StrStore::isCFVar(u"#a# "));
}

TEST(Tokens, CommandLineArguments)
{
    // The call is given no count for this list, so new names belong before the closing entry.
    static const char16_t *const names[] = {u"msgwindow", u"quit", u""};
    StrStore line(u" -MSGWINDOW \"two words\" rest"), name, value;
    // The option matches in either case, and name receives the spelling of the list, not that of
    // the line. The value loses its quotes, and the blank behind it stays unless ARG_DROP_SPACE is
    // given.
    EXPECT_EQ(line.extractDashStringOption(name, value, names, 0), 1);
    EXPECT_EQ(str(name), u"msgwindow");
    EXPECT_EQ(str(value), u"two words");
    EXPECT_EQ(str(line), u" rest");
    line = u"-msgwindow \"two words\" rest";
    EXPECT_EQ(line.extractDashStringOption(name, value, names, StrStore::ARG_DROP_SPACE), 1);
    EXPECT_EQ(str(line), u"rest");
    line = u"-quit"; // a dash option at the end, without a value
    EXPECT_EQ(line.extractDashStringOption(name, value, names, StrStore::ARG_DROP_SPACE), 1);
    EXPECT_EQ(str(name), u"quit");
    EXPECT_TRUE(value.isEmpty());
    EXPECT_TRUE(line.isEmpty());
    // When no name matches, name is emptied but the line keeps its text, so the caller can try
    // another list on it.
    line = u"-other x";
    EXPECT_EQ(line.extractDashStringOption(name, value, names, 0), 0);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(str(line), u"-other x");
    line = u"-msgwindow '' x"; // an empty quoted value
    EXPECT_EQ(line.extractDashStringOption(name, value, names, StrStore::ARG_DROP_SPACE), 1);
    EXPECT_TRUE(value.isEmpty());
    EXPECT_EQ(str(line), u"x");

    StrStore out;
    // The second argument is a set of single letters. The whole word is returned with its dash,
    // and ARG_DIGIT_NEXT demands a digit right after the letter: v2_x passes and vx does not.
    line = u"  -v2_x rest";
    EXPECT_EQ(line.extractDashLetter(out, u"vq", StrStore::ARG_DIGIT_NEXT), 1);
    EXPECT_EQ(str(out), u"-v2_x");
    EXPECT_EQ(str(line), u" rest");
    line = u"-vx";
    EXPECT_EQ(line.extractDashLetter(out, u"v", StrStore::ARG_DIGIT_NEXT), 0);
    // The failed call above left the line as it was, which is why the same text can be taken here
    // without setting it again.
    EXPECT_EQ(line.extractDashLetter(out, u"v", StrStore::ARG_DROP_SPACE), 1);
    EXPECT_EQ(str(out), u"-vx");
    EXPECT_TRUE(line.isEmpty());

    // Looking up a value leaves the line in place, so several options can be read in turn, and
    // letter case is ignored in both directions.
    line = u"run -File \"my doc.htm\" -q 1";
    EXPECT_TRUE(line.getArgValue(out, u"-file"));
    EXPECT_EQ(str(out), u"my doc.htm");
    EXPECT_TRUE(line.getArgValue(out, u"-Q"));
    EXPECT_EQ(str(out), u"1");
    EXPECT_FALSE(line.getArgValue(out, u"-z"));

    struct Remove {
        const char16_t *in;
        const char16_t *arg;
        flags_t flags;
        int result;
        const char16_t *out;
    };
    // Result 2 means the option was found and removed, 1 that it was absent. Its value goes too
    // unless ARG_KEEP_VALUE is set. The blank before the option stays, so removing the last one
    // leaves "a ".
    const Remove removes[] = {
        {u"a -x 5 b", u"-x", 0, 2, u"a b"},      {u"a -x 5 b", u"-x", StrStore::ARG_KEEP_VALUE, 2, u"a 5 b"},
        {u"a -x 5 b", u"-y", 0, 1, u"a -x 5 b"}, {u"-X \"v w\" tail", u"-x", 0, 2, u"tail"},
        {u"a \"-x\" 5", u"-x", 0, 2, u"a "},     {u"a -x", u"-x", 0, 2, u"a "},
    };
    for (const auto &r : removes) {
        StrStore s(r.in);
        EXPECT_EQ(s.removeArg(r.arg, r.flags), r.result);
        EXPECT_EQ(str(s), r.out);
    }

    StrStore run(u"run");
    // The option is written, with result 3, when the two flags differ: "-q 1" for true against
    // false, "-q 0" for false against true. Equal flags write nothing, and on this line they take
    // the existing option off.
    EXPECT_EQ(run.addBoolArg(u"-q", true, false), 3);
    EXPECT_EQ(str(run), u"run -q 1");
    EXPECT_EQ(run.addBoolArg(u"-q", false, false), 2);
    EXPECT_EQ(str(run), u"run ");
    StrStore none;
    EXPECT_EQ(none.addBoolArg(u"-q", false, true), 3);
    EXPECT_EQ(str(none), u"-q 0");
    EXPECT_EQ(none.addBoolArg(u"-q", true, true), 1);
}

TEST(Tokens, TagsAndAttributes)
{
    struct Att {
        const char16_t *text;
        bool result;
        const char16_t *name;
        const char16_t *value;
        int endOfTag;
    };
    // A bare name counts as success, and so does a quoted value, even an empty one or one holding
    // a > sign. An unquoted value or an open quote fails, but the name is still filled in. The end
    // flag is set when > comes before a name.
    const Att atts[] = {
        {u" checked>", true, u"checked", u"", 0},
        {u" a=b>", false, u"a", u"", 0},
        {u" >", false, u"", u"", 1},
        {u" title = 'x > y' >", true, u"title", u"x > y", 0},
        {u" href=\"\">", true, u"href", u"", 0},
        {u" a=\"open", false, u"a", u"", 0},
        {u"", false, u"", u"", 0},
    };
    for (const auto &a : atts) {
        const char16_t *cursor = a.text;
        StrStore name, value;
        int end = 0;
        EXPECT_EQ(StrStore::getAttributeNameAndValue(&cursor, name, value, &end), a.result);
        EXPECT_EQ(str(name), a.name);
        EXPECT_EQ(str(value), a.value);
        EXPECT_EQ(end, a.endOfTag);
    }

    struct AttV {
        const char16_t *text;
        int status;
        const char16_t *value;
    };
    // This reader is stricter than getAttributeNameAndValue: a bare name is an error here. Status
    // 0 is a quoted value with its references decoded, 1 means no attribute is left, and -2 to -5
    // tell how far the attribute got before it broke off, from the missing = sign to the missing
    // closing quote.
    const AttV attvs[] = {
        {u" alt=\"a &amp; b\" x", 0, u"a & b"},
        {u" />", 1, u""},
        {u"", 1, u""},
        {u" noval", -2, u""},
        {u" a b", -3, u""},
        {u" a=b", -4, u""},
        {u" a=", -4, u""},
        {u" a='x", -5, u""},
    };
    for (const auto &a : attvs) {
        StrStore tag(a.text), name, value;
        // The cursor has to point into the store's own text; the foreign pointer further down is
        // refused with -10.
        const char16_t *cursor = tag.c_str();
        EXPECT_EQ(tag.getAttValue(&cursor, name, value), a.status);
        EXPECT_EQ(str(value), a.value);
    }
    StrStore tag(u"x"), name, value;
    const char16_t *outside = u"elsewhere";
    EXPECT_EQ(tag.getAttValue(&outside, name, value), -10);

    StrStore doc(u"  <p class=x>text<!-- c --> <br>");
    const char16_t *cursor = doc.c_str();
    // The cursor stops right behind the tag name, so attributes can be read from there. The next
    // getTag passes over whatever is left of the tag.
    EXPECT_EQ(doc.getTag(&cursor, name), 0);
    EXPECT_EQ(str(name), u"p");
    EXPECT_EQ(*cursor, u' ');
    EXPECT_EQ(doc.getTag(&cursor, name), 1); // the comment
    EXPECT_EQ(doc.getTag(&cursor, name), 0);
    EXPECT_EQ(str(name), u"br");
    EXPECT_EQ(*cursor, u'>');
    ++cursor;
    // Status 2 means the cursor already stands at the end of the text. If text remains but holds
    // no <, the status is -1, as for "no tags".
    EXPECT_EQ(doc.getTag(&cursor, name), 2);
    EXPECT_EQ(doc.getTag(&cursor, name, StrStore::TAG_FROM_START), 0); // from the start again
    EXPECT_EQ(str(name), u"p");
    StrStore plain(u"no tags"), lone(u"a <");
    cursor = plain.c_str();
    EXPECT_EQ(plain.getTag(&cursor, name), -1);
    cursor = lone.c_str();
    EXPECT_EQ(lone.getTag(&cursor, name), -2);
    cursor = nullptr;
    EXPECT_EQ(lone.getTag(&cursor, name), -3);
    const char16_t *far = u"<x>";
    EXPECT_EQ(lone.getTag(&far, name), -10);
}

TEST(Tokens, CsvAndMessageWords)
{
    StrStore target;
    EXPECT_EQ(std::u16string(StrStore::getCSVPointer(target, u"say \"hi\"")), u"say \"\"hi\"\"");
    const char16_t *plain = u"plain";
    // A text without quotes comes back as the very pointer passed in, so the caller's text must
    // outlive the result.
    EXPECT_EQ(StrStore::getCSVPointer(target, plain), plain);
    EXPECT_EQ(StrStore::getCSVPointer(target, nullptr), nullptr);

    EXPECT_EQ(str(StrStore::pluralize(u"file", 1)), u"file");
    EXPECT_EQ(str(StrStore::pluralize(u"file", 0)), u"files");
    // pluralize2 takes the stem and adds y or ies, unlike pluralize, which adds s to the full
    // word.
    EXPECT_EQ(str(StrStore::pluralize2(u"entr", 1)), u"entry");
    EXPECT_EQ(str(StrStore::pluralize2(u"entr", 2)), u"entries");
    EXPECT_EQ(std::u16string(StrStore::getAOrAn(u"Error")), u"an");
    EXPECT_EQ(std::u16string(StrStore::getAOrAn(u"1 file")), u"a");
    EXPECT_EQ(std::u16string(StrStore::getAOrAn(u"\"item\"")), u"an");
    EXPECT_EQ(std::u16string(StrStore::getAOrAn(nullptr)), u"a");

    // One counter for each character code below 256, filled from the reference text before other
    // texts are scored against it.
    uint32_t ref[256];
    StrStore::getKyMatchValueGetArray(ref, u"aab");
    EXPECT_EQ(ref[u'a'], 2u);
    EXPECT_EQ(ref[u'b'], 1u);
    EXPECT_EQ(StrStore::getKyMatchValue(ref, u"aab"), 3);
    EXPECT_EQ(StrStore::getKyMatchValue(ref, u"ab"), 1);   // a: 1 - 1, b: 1 - 0
    // Scored as shared characters minus those found on one side: x, y and z cost 3, and the unused
    // a, a and b another 3.
    EXPECT_EQ(StrStore::getKyMatchValue(ref, u"xyz"), -6); // nothing shared
}
