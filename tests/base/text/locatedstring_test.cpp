/*
 * Exercises text that remembers the line and column its pieces came from, and the scanning, list
 * and sorting helpers around it. The tests build a string from located pieces, run one operation
 * on it such as appending, cutting, replacing or decoding, and then ask for the location of chosen
 * indices in the result. An index without an entry of its own gets its column by counting on from
 * an earlier entry, so the expected columns can be worked out from the start given to a piece. The
 * scanning test depends on order: its calls move the parse position kept in the string, and the
 * next call goes on from there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include <QString>
#include <string>

#include "base/strings/KyException.h"
#include "base/text/StrStoreEx.h"

namespace {

// Appends text as one piece that starts at (line, column).
void piece(StrStoreEx &s, const char16_t *text, int64_t line, int64_t column)
{
    // The end pointer names the last character itself, not the place after it, hence the minus
    // one. A text therefore needs at least one character; with n = 0 the end would lie before the
    // start.
    const size_t n = std::char_traits<char16_t>::length(text);
    s.appendStringWithStartLoc(text, text + n - 1, SpecificLocation(line, column));
}

// Hands an exception from getLocation on to the caller, which the tests of bad indices rely on.
// The mode decides how the length is measured; with mode 0 it stays -1.
SpecificLocation loc(const StrStoreEx &s, uint64_t index, int mode = 0)
{
    SpecificLocation out;
    s.getLocation(out, index, mode);
    return out;
}

std::u16string text(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

// Turns an expected failure into text that can be compared. If f returns normally, the marker text
// comes back, so a test that waits for a number fails instead of passing silently. Exceptions of
// other types are not caught here and end the test.
std::u16string messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return std::u16string(e.message());
    }
    return u"(no exception)";
}

// With position 0 as its limit, rfind can match only at the very start, so it does not search the
// rest of the string.
bool startsWith(const std::u16string &s, const char16_t *prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

TEST(LocatedStringTest, PiecesKeepLineAndColumn)
{
    StrStoreEx s;
    piece(s, u"ab", 3, 5);
    piece(s, u"cd", 4, 1);
    EXPECT_EQ(text(s), u"abcd");
    EXPECT_EQ(loc(s, 1).line, 3);
    EXPECT_EQ(loc(s, 1).column, 6);
    EXPECT_EQ(loc(s, 3).line, 4);
    EXPECT_EQ(loc(s, 3).column, 2);
    EXPECT_EQ(loc(s, 0, 2).length, 2);

    // appending another located string carries its locations along
    StrStoreEx t;
    piece(t, u"xy", 9, 2);
    piece(t, u"z", 10, 1);
    s << t;
    EXPECT_EQ(text(s), u"abcdxyz");
    EXPECT_EQ(loc(s, 5).line, 9);
    EXPECT_EQ(loc(s, 5).column, 3);
    EXPECT_EQ(loc(s, 6).line, 10);
    EXPECT_EQ(loc(s, 6).column, 1);
}

TEST(LocatedStringTest, LengthModesTable)
{
    // "  ab  " on line 1 from column 1, then "cd" on line 2
    StrStoreEx s;
    piece(s, u"  ab  ", 1, 1);
    piece(s, u"cd", 2, 1);
    // a single-line text in two pieces
    StrStoreEx one;
    piece(one, u"abc", 5, 1);
    piece(one, u"def", 5, 4);

    struct Case {
        const StrStoreEx *s;
        uint64_t index;
        int mode;
        int64_t line, column, length;
    } cases[] = {
        {&s, 2, 0, 1, 3, -1},   // no length given
        {&s, 2, 1, 1, 3, 2},    // to the line's end, trailing white space not counted
        {&s, 2, 2, 1, 3, 4},    // to the line's end
        {&s, 0, 4, 1, 3, 4},    // white space skipped first
        {&s, 0, 3, 1, 1, 6},    // text spans two lines: as mode 2
        {&s, 7, 2, 2, 2, 1},    // last character: only itself
        {&s, 8, 0, 2, 3, -1},   // the terminator is accepted
        {&one, 1, 3, 5, 2, 5},  // one line: to the end of the text
        {&one, 4, 0, 5, 5, -1}, // derived from the second piece
    };
    for (const Case &c : cases) {
        const SpecificLocation l = loc(*c.s, c.index, c.mode);
        // The rows share these lines, so the index and mode in the message are what identifies a
        // failing row.
        EXPECT_EQ(l.line, c.line) << "index " << c.index << " mode " << c.mode;
        EXPECT_EQ(l.column, c.column) << "index " << c.index << " mode " << c.mode;
        EXPECT_EQ(l.length, c.length) << "index " << c.index << " mode " << c.mode;
    }
}

TEST(LocatedStringTest, IndexBeyondTheTerminatorThrows)
{
    StrStoreEx s;
    piece(s, u"abc", 1, 1);
    // With three characters, index 3 is the terminator and the last index accepted; 4 is the first
    // one refused.
    EXPECT_NO_THROW(loc(s, 3));
    EXPECT_TRUE(startsWith(messageOf([&] { loc(s, 4); }), u"9806043: StrStoreEx::getLocation()"));
    EXPECT_TRUE(startsWith(messageOf([&] {
                               SpecificLocation out;
                               // The cast picks the form of getLocation that takes a character
                               // pointer instead of an index.
                               s.getLocation(out, static_cast<const char16_t *>(nullptr));
                           }),
                           u"9806044: "));
}

TEST(LocatedStringTest, NumberOrCharacterAppendDropsLocations)
{
    for (int kind = 0; kind < 2; ++kind) {
        StrStoreEx s;
        piece(s, u"abc", 2, 2);
        if (kind == 0)
            s << 42;
        else
            s << u'x';
        const SpecificLocation l = loc(s, 1);
        EXPECT_EQ(l.line, -1);
        EXPECT_EQ(l.column, -1);
        EXPECT_EQ(l.length, -1);
        StrStoreEx other;
        // Cutting with locations needs a source that has them; without them it throws instead of
        // giving a plain copy.
        EXPECT_TRUE(startsWith(messageOf([&] { s.getStringWithLoc(other); }), u"9806048: "));
    }
    // the character 0 changes nothing, not even the locations
    StrStoreEx s;
    piece(s, u"abc", 2, 2);
    s << char16_t(0);
    EXPECT_EQ(loc(s, 1).column, 3);
}

TEST(LocatedStringTest, LongDerivationIsRemembered)
{
    StrStoreEx s;
    const std::u16string long400(400, u'x');
    piece(s, long400.c_str(), 7, 1);
    // Before the first query there may be no map at all, so the pointer is tested before the entry
    // is read.
    ASSERT_FALSE(s.locationMap && s.locationMap->at(uint64_t(300)));
    // This query has a lasting effect: it stores the derived entry for index 300 in the map,
    // although loc takes the string as const. The column is 1 + 300 = 301.
    const SpecificLocation l = loc(s, 300);
    EXPECT_EQ(l.line, 7);
    EXPECT_EQ(l.column, 301);
    ASSERT_NE(s.locationMap, nullptr);
    ASSERT_NE(s.locationMap->at(uint64_t(300)), nullptr);
    EXPECT_EQ(s.locationMap->at(uint64_t(300))->column, 301);
    // A query after the remembered entry must agree with counting from the start: 301 + 10 and 1 +
    // 310 both give 311.
    EXPECT_EQ(loc(s, 310).column, 311);
}

TEST(LocatedStringTest, CuttingKeepsLocations)
{
    StrStoreEx s;
    piece(s, u"hello ", 2, 3);
    piece(s, u"world", 3, 1);
    const char16_t *t = s.c_str();

    StrStoreEx cut;
    s.getStringWithLoc(cut, t + 4, t + 8);
    EXPECT_EQ(text(cut), u"o wor");
    EXPECT_EQ(loc(cut, 0).line, 2);
    EXPECT_EQ(loc(cut, 0).column, 7);
    EXPECT_EQ(loc(cut, 3).line, 3);
    EXPECT_EQ(loc(cut, 4).column, 3);

    // the end may point at the terminator; one further fails
    s.getStringWithLoc(cut, t + 6, t + s.length());
    EXPECT_EQ(text(cut), u"world");
    EXPECT_TRUE(startsWith(messageOf([&] { s.getStringWithLoc(cut, t + 6, t + s.length() + 1); }), u"2006112701: "));
    EXPECT_TRUE(cut.isEmpty()); // the destination is emptied before the checks
    // An end before the start has its own error number, different from the one for an end beyond
    // the terminator.
    EXPECT_TRUE(startsWith(messageOf([&] { s.getStringWithLoc(cut, t + 6, t + 3); }), u"9806047: "));

    // trimming flags
    StrStoreEx padded;
    piece(padded, u"  ab \t", 4, 1);
    // Two null pointers stand for the whole string. Trimming moves the start by two characters,
    // and the location moves along, so 'a' reports column 3.
    padded.getStringWithLoc(cut, nullptr, nullptr, StrStoreEx::LOC_TRIM_END | StrStoreEx::LOC_TRIM_START);
    EXPECT_EQ(text(cut), u"ab");
    EXPECT_EQ(loc(cut, 0).column, 3);

    // cutting a string into itself
    s.getStringWithLoc(s, t + 6, nullptr);
    // A null end means up to the end of the string. Here source and destination are the same
    // object, and the characters and locations still have to come out as for a separate
    // destination.
    EXPECT_EQ(text(s), u"world");
    EXPECT_EQ(loc(s, 1).line, 3);
    EXPECT_EQ(loc(s, 1).column, 2);
    // The pointers are taken from s again, because t belongs to the text from before the previous
    // cut.
    s.getStringWithLoc(s, s.c_str(), s.c_str() + 2);
    EXPECT_EQ(text(s), u"wor");
    EXPECT_EQ(loc(s, 2).column, 3);
}

TEST(LocatedStringTest, CopiesAndOptions)
{
    StrStoreEx s;
    piece(s, u"ab", 1, 1);
    piece(s, u"cd", 2, 1);
    s.setStringOption(3, u"three");
    // An option set to null differs from one never set: it reads back as an empty string, while
    // option 0 stays null.
    s.setStringOption(1, static_cast<const char16_t *>(nullptr));
    s.tokenWord = 5;
    s.parsePosition = 1;

    StrStoreEx copy(s);
    EXPECT_EQ(text(copy), u"abcd");
    EXPECT_EQ(loc(copy, 3).line, 2);
    EXPECT_EQ(std::u16string(copy.getStringOption(3)), u"three");
    EXPECT_EQ(std::u16string(copy.getStringOption(1)), u"");
    EXPECT_EQ(copy.getStringOption(0), nullptr);
    // Asking for an index higher than those set is allowed and gives null; getStringOption_NoNull
    // gives an empty string instead.
    EXPECT_EQ(copy.getStringOption(9), nullptr);
    EXPECT_EQ(std::u16string(copy.getStringOption_NoNull(9)), u"");
    EXPECT_EQ(copy.tokenWord, 5);
    EXPECT_EQ(copy.parsePosition, 1u);

    s.setStringOption(3, u"changed"); // the copy is deep
    EXPECT_EQ(std::u16string(copy.getStringOption(3)), u"three");

    StrStoreEx assigned;
    assigned = s;
    EXPECT_EQ(std::u16string(assigned.getStringOption(3)), u"changed");
    EXPECT_EQ(loc(assigned, 2).line, 2);

    StrStoreEx moved;
    moved.move(assigned);
    EXPECT_EQ(text(moved), u"abcd");
    EXPECT_EQ(loc(moved, 2).line, 2);
    // The source of a move is left empty, options included, unlike the source of an assignment.
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_EQ(assigned.getStringOption(3), nullptr);

    moved.reset(true);
    // Resetting with true clears the options and token word along with the locations.
    EXPECT_EQ(moved.getStringOption(3), nullptr);
    EXPECT_FALSE(moved.hasLocationData());
    EXPECT_EQ(moved.tokenWord, 0);
}

TEST(LocatedStringTest, SpanReplacementKeepsTheLocationsAfterIt)
{
    StrStoreEx s;
    piece(s, u"a<?x y?>b<?z?>c", 1, 1);
    // The numbers after the markers and the replacement are their lengths. The result is the count
    // of spans replaced, here "<?x y?>" and "<?z?>". 'b' was the 9th character and 'c' the 15th,
    // which are the columns expected below.
    EXPECT_EQ(s.stripStringWithLoc(u"<?", 2, u"?>", 2, u"R", 1), 2);
    EXPECT_EQ(text(s), u"aRbRc");
    EXPECT_EQ(loc(s, 1).column, 2);  // derived from the entry before
    EXPECT_EQ(loc(s, 2).column, 9);  // 'b' kept its place
    EXPECT_EQ(loc(s, 4).column, 15); // 'c' too

    // a start marker directly followed by the end marker can be skipped
    StrStoreEx t;
    // The literal is split so that two question marks and '>' never stand together in the source,
    // where older C++ standards read them as a trigraph for '}'.
    piece(t,
          u"x<?"
          "?>y<?a?>",
          1, 1);
    // The empty span stays in the text and is not counted, so only "<?a?>" is replaced.
    EXPECT_EQ(t.stripStringWithLoc(u"<?", 2, u"?>", 2, u"-", 1, StrStoreEx::STRIP_SKIP_EMPTY), 1);
    EXPECT_EQ(text(t), u"x<?"
                       "?>y-");
    // A null start marker is no error: nothing is replaced and the count is 0.
    EXPECT_EQ(s.stripStringWithLoc(nullptr, 2, u"?>", 2, u"R", 1), 0);
}

TEST(LocatedStringTest, ScanningOnTheParsePosition)
{
    StrStoreEx s(u"a\r\nb");
    StrStore line;
    int kind = 0;
    ASSERT_TRUE(s.getNextLine(line, &kind));
    EXPECT_EQ(text(line), u"a");
    // Carriage return and line feed are taken as one line break, reported as 3, so no empty line
    // appears between 'a' and 'b'.
    EXPECT_EQ(kind, 3);
    // The last line has no line break, and then the variable is not written. The 99 makes that
    // visible; a caller that needs to notice it must set a value first.
    kind = 99;
    ASSERT_TRUE(s.getNextLine(line, &kind));
    EXPECT_EQ(text(line), u"b");
    EXPECT_EQ(kind, 99);
    EXPECT_FALSE(s.getNextLine(line, &kind));
    EXPECT_EQ(text(s), u"a\r\nb");

    StrStoreEx q(u"a='x;y';b");
    uint32_t quotes = 0;
    // The semicolon at index 4 is inside quotes and is passed over; the one at index 7 counts.
    EXPECT_EQ(q.parseToChar(u';', quotes), 7);
    StrStoreEx r(u"x';y");
    // The quote state goes in as well as out. Starting with 1 means the text begins inside single
    // quotes, so the quote at index 1 closes them and the semicolon at 2 is found.
    quotes = 1;
    EXPECT_EQ(r.parseToChar(u';', quotes), 2);
    StrStoreEx open(u"a 'b;");
    quotes = 0;
    EXPECT_EQ(open.parseToChar(u';', quotes), -1);
    EXPECT_EQ(quotes, 1u); // the search ended inside single quotes

    StrStoreEx c(u"  (  x");
    EXPECT_TRUE(c.isNextChar(u'('));
    EXPECT_EQ(c.parsePosition, 0u);
    EXPECT_FALSE(c.isNextCharAdvance(u'x'));
    EXPECT_EQ(c.parsePosition, 2u); // white space was passed even though the test failed
    uint64_t at = 0;
    // On a match, the position of the character is returned and the white space after it is passed
    // as well: '(' is at 2, and the position ends on 'x' at 5.
    EXPECT_TRUE(c.isNextCharAdvance(u'(', at));
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(c.parsePosition, 5u);
    EXPECT_EQ(c.advanceToNonWhitespaceWithChar(), u'x');
    EXPECT_EQ(c.advanceToNonWhitespaceWithChar(), 0);
    EXPECT_TRUE(c.isOnlyWhitespaceLeft());

    StrStoreEx located;
    piece(located, u" ab", 3, 1);
    piece(located, u"cd", 4, 1);
    SpecificLocation l;
    EXPECT_TRUE(located.isNextCharAdvanceWithNoPostWhitespaceAdvance(u'a', l));
    EXPECT_EQ(l.column, 2);
    EXPECT_EQ(l.length, 1);
    // Unlike isNextCharAdvance, this call stops directly after the matched character.
    EXPECT_EQ(located.parsePosition, 2u);
    EXPECT_TRUE(located.advanceToNextLine());
    EXPECT_EQ(located.parsePosition, 3u);
    // There is no further line after "cd", yet the call still returns true and leaves the position
    // at the end, 5. A loop cannot use the result alone to stop.
    EXPECT_TRUE(located.advanceToNextLine());
    EXPECT_EQ(located.parsePosition, 5u);
}

TEST(LocatedStringTest, IntegerListText)
{
    IntStoreW values;
    StrStoreEx s;
    s.setString(values);
    // The text is a 1, the number of values, then the values, with a comma after every number, the
    // last one included.
    EXPECT_EQ(text(s), u"1,0,");
    values.push_back(5);
    values.push_back(-7);
    s.setString(values);
    EXPECT_EQ(text(s), u"1,2,5,-7,");

    IntStoreW back;
    EXPECT_EQ(s.setIntStoreFromString(back), 2);
    EXPECT_TRUE(back == values);

    // The reader accepts only a complete text: -1 comes back when the count does not match the
    // values, the first number is not 1, the last comma is missing, or something follows it. An
    // empty list is valid and gives 0.
    struct Case {
        const char16_t *text;
        int64_t result;
    } cases[] = {
        {u"1,0,", 0}, {u"1,2,5,", -1}, {u"2,0,", -1}, {u"", -1}, {u"1,1,3,x", -1}, {u"1,1,3", -1}, {u"1,1,3,", 1},
    };
    for (const Case &c : cases) {
        StrStoreEx t(c.text);
        EXPECT_EQ(t.setIntStoreFromString(back), c.result) << std::string(QString::fromUtf16(c.text).toUtf8());
    }
}

TEST(LocatedStringTest, ListPhrases)
{
    // Without LIST_AND the joining word is "or". The comma before it appears only from three items
    // on, and one item or none gets no joining word.
    struct Case {
        std::vector<const char16_t *> items;
        flags_t flags;
        const char16_t *expected;
    } cases[] = {
        {{u"x", u"y"}, StrStoreEx::LIST_AND, u"x and y"},
        {{u"x", u"y"}, 0, u"x or y"},
        {{u"x"}, 0, u"x"},
        {{u"a", u"b", u"c"}, 0, u"a, b, or c"},
        {{u"a", u"b", u"c"}, StrStoreEx::LIST_AND, u"a, b, and c"},
        {{}, 0, u""},
    };
    for (const Case &c : cases) {
        PointerArrayManagerT<StrStore> array(true);
        for (const char16_t *item : c.items)
            StrStoreEx::addStringToArray(array, item);
        StrStore out;
        StrStoreEx::generateList(array, out, c.flags);
        EXPECT_EQ(text(out), std::u16string(c.expected));
    }
    // This form reads words up to the null pointer, so the array must end with one. In this call
    // the words are also put in quotation marks.
    const char16_t *words[] = {u"a", u"b", u"c", nullptr};
    StrStore out;
    EXPECT_EQ(StrStoreEx::generateList(words, out, StrStoreEx::LIST_COUNT), 3);
    EXPECT_EQ(text(out), u"\"a\", \"b\", or \"c\"");
}

TEST(LocatedStringTest, SortOrdersByOptionThenText)
{
    StrStoreEx_WithIntOptions a(u"beta"), b(u"Alpha"), c(u"gamma");
    a.options[0] = 1;
    b.options[0] = 1;
    c.options[0] = 0;
    StrStoreEx_WithIntOptions *list[] = {&a, &b, &c};
    // The array holds pointers, so qsort hands the comparison pointers to pointers. c has the
    // lowest option and comes first; a and b tie on 1, and the text puts "Alpha" before "beta".
    std::qsort(list, 3, sizeof list[0], StrStoreEx_WithIntOptions::sortFunctionExOption0Qsort);
    EXPECT_EQ(list[0], &c);
    EXPECT_EQ(list[1], &b);
    EXPECT_EQ(list[2], &a);
    std::qsort(list, 3, sizeof list[0], StrStoreEx_WithIntOptions::sortFunctionExOption0DescendingQsort);
    // Only the option order is reversed. The tie is still settled by ascending text, so "Alpha"
    // stays ahead of "beta".
    EXPECT_EQ(list[0], &b);
    EXPECT_EQ(list[2], &c);

    StrStoreEx_WithIntOptions_Unlimited u(u"x"), v(u"y");
    v.options.push_back(1);
    const void *pu = &u, *pv = &v;
    // u has no option 0 while v has one. The comparison throws in that case instead of treating
    // the missing option as 0.
    EXPECT_THROW(StrStoreEx_WithIntOptions_Unlimited::sortFunctionExOption0Qsort(&pu, &pv), Exception);
}

TEST(LocatedStringTest, ReferenceDecodingKeepsLocations)
{
    StrStoreEx s;
    piece(s, u"a &amp; b", 2, 1);
    piece(s, u" &nosuchthing; &#x1F600;c", 3, 1);
    StrStoreEx out;
    StrStoreEx::UnresolvedList *unresolved = nullptr;
    // With these flags the return value counts the references that could not be decoded. The list
    // is created by the call and belongs to the caller, who deletes it below.
    EXPECT_EQ(StrStoreEx::replaceCharacterReferencesEx(
                  s, out, &unresolved, StrStore::REFS_COUNT_FAILURES | StrStoreEx::REFS_LIST_UNRESOLVED),
              1);
    EXPECT_EQ(text(out), u"a & b &nosuchthing; \U0001F600c");
    // the decoded character stands where its reference began and covers it
    EXPECT_EQ(loc(out, 2).line, 2);
    EXPECT_EQ(loc(out, 2).column, 3);
    EXPECT_EQ(loc(out, 2).length, 5);
    EXPECT_EQ(loc(out, 4).column, 9); // 'b' after the reference keeps its own column
    EXPECT_EQ(loc(out, 6).line, 3);
    EXPECT_EQ(loc(out, 6).column, 2);
    // "&#x1F600;" covers columns 16 to 24, which puts 'c' at 25. In the output the emoji takes two
    // UTF-16 units, 20 and 21, so 'c' is at index 22.
    EXPECT_EQ(loc(out, 20).column, 16); // the emoji
    EXPECT_EQ(loc(out, 22).column, 25); // 'c'
    ASSERT_NE(unresolved, nullptr);
    ASSERT_EQ(unresolved->size(), 1u);
    EXPECT_EQ(text(unresolved->at(0u)->text), u"&nosuchthing;");
    EXPECT_EQ(unresolved->at(0u)->line, 3);
    EXPECT_EQ(unresolved->at(0u)->column, 2);
    delete unresolved;

    // result words and the plain destination
    StrStore plain;
    // The meaning of the result depends on the flags: here the decoded references are counted,
    // "&amp;" and the emoji. With flags 0 it is just 1 or 0, and the one unresolved name makes it
    // 0.
    EXPECT_EQ(StrStoreEx::replaceCharacterReferencesEx(s, plain, nullptr, StrStore::REFS_COUNT_DECODED), 2);
    EXPECT_EQ(text(plain), u"a & b &nosuchthing; \U0001F600c");
    EXPECT_EQ(StrStoreEx::replaceCharacterReferencesEx(s, plain, nullptr, 0), 0);

    // a text without references is copied with its locations
    StrStoreEx none;
    piece(none, u"a & b", 4, 4);
    EXPECT_EQ(StrStoreEx::replaceCharacterReferencesEx(none, out, nullptr, 0), 1);
    EXPECT_EQ(text(out), u"a & b");
    EXPECT_EQ(loc(out, 4).column, 8);
    // An '&' followed by a space is not taken as a reference, so it does not count as a failure
    // either.
    EXPECT_EQ(StrStoreEx::replaceCharacterReferencesEx(none, out, nullptr, StrStore::REFS_COUNT_FAILURES), 0);

    // a source without locations gives a destination without them
    StrStoreEx bare(u"x&lt;y");
    EXPECT_EQ(StrStoreEx::replaceCharacterReferencesEx(bare, out, nullptr, StrStore::REFS_COUNT_DECODED), 1);
    EXPECT_EQ(text(out), u"x<y");
    // out still held locations from the earlier call; they must be gone, or they would describe a
    // different text.
    EXPECT_FALSE(out.hasLocationData());
}
