/*
 * Exercises FileStore as a list of text lines: filling it, joining it back into one text, walking
 * it with a cursor, editing it as a whole, guessing the kind of content and saving it in binary
 * form. Input usually comes from storeOf, and results are compared as plain strings. The cursor
 * and its location live in the store, so many checks depend on where the previous one stopped, and
 * setCurrentLocation starts a fresh sequence. Locations count lines and columns from 1, while the
 * line methods take an index from 0.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/text/FileStore.h"
#include "filestore_test_support.h"
#include "qv_test_env.h"

namespace {

using Lines = std::vector<std::u16string>;

// Adds the entries raw, one line each, so blanks, tabs and references reach the test unchanged.
FileStore storeOf(const Lines &lines)
{
    FileStore fs;
    for (const auto &l : lines)
        fs.addLine_Raw(StrStore(l.c_str()));
    return fs;
}

std::u16string text(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

// The brackets make empty lines and trailing blanks visible in a failure message.
std::string show(const Lines &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += "[" + QString::fromStdU16String(l).toStdString() + "]";
    return s;
}

} // namespace

TEST(FileStoreLinesTest, AddingTextsSplitsAndContinuesLines)
{
    struct Step {
        const char16_t *text;
        flags_t flags;
    };
    // The steps go into one store in order, since an unfinished line is continued by the next
    // text: "a\nb" left open and then "c\nd" give a, bc, d. A carriage return and line feed, in
    // either order, are one break, but two carriage returns are two. A break at the end closes the
    // line without adding an empty one, whereas an empty text does add a line.
    struct Case {
        std::vector<Step> steps;
        Lines expected;
    } cases[] = {
        {{{u"a\r\nb", 0}}, {u"a", u"b"}},
        {{{u"a\n\rb", 0}}, {u"a", u"b"}},
        {{{u"a\r\rb", 0}}, {u"a", u"", u"b"}},
        {{{u"ab\n", 0}}, {u"ab"}},
        {{{u"", 0}}, {u""}},
        {{{u"abc", FileStore::AddUnfinishedUnlessLf}, {u"def\n", FileStore::AddUnfinishedUnlessLf}}, {u"abcdef"}},
        {{{u"abc", FileStore::AddUnfinishedUnlessLf},
          {u"def\n", FileStore::AddUnfinishedUnlessLf | FileStore::AddJoinWithSpace}},
         {u"abc def"}},
        {{{u"abc", FileStore::AddUnfinished}, {u"def", FileStore::AddCloseOpenLine}},
         {u"abc", u"def"}}, // the open line is ended first
        {{{u"x&amp;lt;y &gt;", FileStore::AddDecodeSimple}}, {u"x<y >"}},
        {{{u"x&amp;lt;&eacute;", FileStore::AddDecodeReferences | FileStore::AddDecodeSimple}},
         {u"x&lt;\u00e9"}}, // references decoded once, simple decoding dropped
        {{{u"a\nb", FileStore::AddUnfinished}, {u"c\nd", 0}}, {u"a", u"bc", u"d"}},
    };
    for (const Case &c : cases) {
        FileStore fs;
        for (const Step &s : c.steps)
            fs.addLine(s.text, s.flags);
        EXPECT_EQ(linesOf(fs), c.expected) << show(c.expected) << " got " << show(linesOf(fs));
    }

    FileStore fs;
    StrStore *taken = new StrStore(u"one\ntwo");
    // The store takes over the object and clears the caller's pointer, so the caller must not
    // delete it.
    fs.addLine_DeletesPointer(taken, 0);
    EXPECT_EQ(taken, nullptr);
    StrStore *none = nullptr;
    // A null pointer still adds an empty line. It is left open, so the next text would continue at
    // index 2 rather than start a fourth line.
    fs.addLine_DeletesPointer(none, FileStore::AddUnfinished);
    EXPECT_EQ(linesOf(fs), (Lines{u"one", u"two", u""}));
    EXPECT_EQ(fs.getNextAddLineIndex(), 2u);

    // Leaves the store positioned after two empty lines and three columns, so the next text is
    // padded with three blanks.
    fs.reset_EmptyTo(2, 3);
    fs.addLine(u"x");
    EXPECT_EQ(linesOf(fs), (Lines{u"", u"", u"   x"}));

    int breakLength = 0;
    // Returns the offset of the break and stores its length, so the next line starts at their sum:
    // 2 + 2 for a pair, 2 + 1 for a single sign.
    EXPECT_EQ(FileStore::addLine_DeletesPointer_GetEOLIndex(u"ab\r\nc", breakLength), 2);
    EXPECT_EQ(breakLength, 2);
    EXPECT_EQ(FileStore::addLine_DeletesPointer_GetEOLIndex(u"ab\rc", breakLength), 2);
    EXPECT_EQ(breakLength, 1);
    EXPECT_EQ(FileStore::addLine_DeletesPointer_GetEOLIndex(u"abc", breakLength), -1);
}

TEST(FileStoreLinesTest, JoiningTheLines)
{
    FileStore fs = storeOf({u"a", u"b", u"c"});
    // The old content shows that the target is replaced unless WholeAppend is given. Breaks go
    // between lines and not after the last, so the appended copy starts right behind c.
    StrStore out(u"old");
    EXPECT_EQ(fs.getWholeFile(out, FileStore::WholeCrLf), nullptr);
    EXPECT_EQ(text(out), u"a\r\nb\r\nc");
    EXPECT_EQ(std::u16string(fs.getWholeFile(out, FileStore::WholeReturnText | FileStore::WholeAppend)),
              u"a\r\nb\r\nca\nb\nc");

    FileStore two = storeOf({u"ab", u"", u"cd"});
    StrStoreEx located;
    // Without WithLocOn the call succeeds but yields no text.
    EXPECT_EQ(two.getWholeFileWithLoc(&located, 0), 0);
    EXPECT_TRUE(located.isEmpty());
    EXPECT_EQ(two.getWholeFileWithLoc(nullptr, FileStore::WithLocOn), -1);
    EXPECT_EQ(two.getWholeFileWithLoc(&located, FileStore::WithLocOn | FileStore::WithLocJoinSpace), 0);
    EXPECT_EQ(text(located), u"ab  cd");
    SpecificLocation l;
    located.getLocation(l, uint64_t(5), 0);
    EXPECT_EQ(l.line, 3);
    EXPECT_EQ(l.column, 2);
    located.getLocation(l, uint64_t(1), 0);
    EXPECT_EQ(l.line, 1);
    EXPECT_EQ(l.column, 2);
}

TEST(FileStoreLinesTest, ReadingLinesWithTheCursor)
{
    FileStore fs;
    fs.reset(); // the cursor starts at line 1
    fs.loadString(StrStore(u"first\n  second x\nlast"));
    std::vector<std::u16string> seen;
    SpecificLocation l;
    bool atEnd = false;
    while (const char16_t *line = fs.getNextLine(&l, &atEnd))
        seen.emplace_back(line);
    EXPECT_EQ(seen, (Lines{u"first", u"  second x", u"last"}));
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(fs.state[1], 3);

    EXPECT_EQ(fs.getLine(9), nullptr);
    ASSERT_NE(fs.getLine(1, &l), nullptr);
    EXPECT_EQ(l.line, 2);
    EXPECT_EQ(l.column, -1);
    EXPECT_EQ(fs.getCurrentChar(), u' ');
    EXPECT_EQ(fs.getNextChar(FileStore::CursorSkipSpace), u's');
    EXPECT_EQ(fs.parseToNonWhitespace(), 0);
    // Two blanks come first, so the s stands in column 3. Moving past the six letters of second
    // then gives column 9.
    EXPECT_EQ(fs.currentLocation.column, 3);
    EXPECT_TRUE(fs.isNextCurrentString(u"second", FileStore::CursorMovePast));
    EXPECT_EQ(fs.currentLocation.column, 9);
    EXPECT_TRUE(fs.isNextCurrentString(u"x", FileStore::CursorSkipSpace | FileStore::CursorMovePast));
    EXPECT_EQ(fs.getCurrentChar(), 0);
    EXPECT_FALSE(fs.isNextCurrentString(u"", 0)); // at the line's end
    EXPECT_EQ(fs.parseToNonWhitespace(), 0);      // on to the next line
    EXPECT_EQ(fs.currentLocation.line, 3);
    EXPECT_FALSE(fs.isAtEndOfFile());
    // The last line has four characters, so column 5 is the place behind its end. Being on the
    // last line is not enough to count as the end of the file.
    fs.setCurrentLocation(3, 5);
    EXPECT_TRUE(fs.isAtEndOfFile());
    EXPECT_EQ(fs.parseToNonWhitespace(), 1);

    fs.setCurrentLocation(2, 1);
    EXPECT_TRUE(fs.isCharOnLine(u'x', FileStore::ScanOn));
    // Without ScanOn the x further along the line is not found.
    EXPECT_FALSE(fs.isCharOnLine(u'x', 0));
    EXPECT_TRUE(fs.isStringOnLine(u"cond", FileStore::ScanOn));
    const char16_t *p = fs.getCurrentCharPointer();
    // Setting the pointer also updates the column: from column 1, four characters on is column 5.
    fs.setCurrentCharPointer(p + 4);
    EXPECT_EQ(fs.currentLocation.column, 5);

    // The copy is a new array that belongs to the caller, hence the array form of the smart
    // pointer. getLineA likewise leaves its buffer in cache for the caller to delete.
    std::unique_ptr<char16_t[]> copy(fs.getLineCopy(0));
    EXPECT_EQ(std::u16string(copy.get()), u"first");
    char *cache = nullptr;
    EXPECT_STREQ(fs.getLineA(cache, 0), "first");
    delete[] cache;
    EXPECT_EQ(std::u16string(fs.getLine_FirstNonEmpty()), u"first");
    FileStore tabs = storeOf({u"\ta\tb"});
    EXPECT_EQ(std::u16string(tabs.getLineConvertTabs(0)), u" a b");
}

TEST(FileStoreLinesTest, Tokens)
{
    // Mode 1 splits off signs such as < and = as tokens of their own. A quoted token loses its
    // quotes and may run over a line end, which becomes a blank: "one and two" give one token. An
    // unclosed quote takes the rest of the text, so 'open ends with that blank.
    struct Case {
        Lines lines;
        int mode;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {{u"h1>"}, 1, {u"h1", u">"}},
        {{u"a-b_c"}, 0, {u"a-b", u"_c"}},
        {{u"<a href = \"one", u"two\" />"}, 1, {u"<", u"a", u"href", u"=", u"one two", u"/", u">"}},
        {{u"  x  ", u"", u"  y"}, 0, {u"x", u"y"}},
        {{u"'open"}, 0, {u"open "}},
    };
    for (const Case &c : cases) {
        FileStore fs = storeOf(c.lines);
        // Places the cursor on the first character, since getToken reads on from the current
        // location.
        fs.setCurrentLocation(1, 1);
        std::vector<std::u16string> got;
        StrStore token;
        for (;;) {
            fs.getToken(token, c.mode);
            // An empty token is the sign that the text is used up; blank lines in between are
            // skipped and do not end the loop.
            if (token.isEmpty()) break;
            got.push_back(text(token));
        }
        EXPECT_EQ(got, c.tokens) << show(c.lines);
    }
    // the cursor stays on the sign after a name
    FileStore fs = storeOf({u"h1>"});
    fs.setCurrentLocation(1, 1);
    StrStore token;
    fs.getToken(token, 1);
    EXPECT_EQ(fs.getCurrentChar(), u'>');
}

TEST(FileStoreLinesTest, SpansToACharacterOrText)
{
    FileStore fs = storeOf({u"<a>text", u"more</a> tail", u"end"});
    fs.setCurrentLocation(1, 1);
    StrStoreEx out;
    EXPECT_EQ(fs.getStringToChar(&out, u'>', 0), 0);
    // The text stops before the wanted character and the cursor rests on it, not behind it.
    EXPECT_EQ(fs.getStringToChar(&out, u'>', FileStore::ScanOn), 1);
    EXPECT_EQ(text(out), u"<a");
    EXPECT_EQ(fs.getCurrentChar(), u'>');
    EXPECT_EQ(fs.getStringToChar(&out, u'#', FileStore::ScanOn), 0);
    // A failed search leaves no valid column, so the location must be set again before the next
    // scan.
    EXPECT_EQ(fs.currentLocation.column, -1);

    fs.setCurrentLocation(1, 4);
    EXPECT_EQ(fs.getStringToString(out, u"</a>", FileStore::ScanOn), 0); // not on this line
    EXPECT_TRUE(out.isEmpty());
    fs.setCurrentLocation(1, 4);
    // Here the cursor ends behind the found text: more</a> has 8 characters, so it stands in
    // column 9. The line end inside the span becomes a blank.
    EXPECT_EQ(fs.getStringToString(out, u"</a>", FileStore::ScanOn | FileStore::ScanAcrossLines), 1);
    EXPECT_EQ(text(out), u"text more");
    EXPECT_EQ(fs.currentLocation.line, 2);
    EXPECT_EQ(fs.currentLocation.column, 9);
    EXPECT_EQ(fs.getStringToString(out, nullptr, FileStore::ScanOn), -2);
    EXPECT_EQ(fs.getStringToString(out, u"zzz", FileStore::ScanOn | FileStore::ScanAcrossLines), 0);

    FileStore part;
    fs.setCurrentLocation(1, 4);
    // Takes the same span but keeps it as separate lines, and crosses line ends without
    // ScanAcrossLines. Success is 0 here, where getStringToString returns 1.
    EXPECT_EQ(fs.getFileStoreToString(&part, u"</a>", FileStore::ScanOn), 0);
    EXPECT_EQ(linesOf(part), (Lines{u"text", u"more"}));
    EXPECT_EQ(fs.currentLocation.column, 9);
    EXPECT_EQ(fs.getFileStoreToString(&part, u"zzz", FileStore::ScanOn), -3);
    EXPECT_EQ(fs.getFileStoreToString(nullptr, u"x", FileStore::ScanOn), -1);

    fs.setCurrentLocation(1, 4);
    // The character form stops on the slash, so the < before it still belongs to the part.
    EXPECT_EQ(fs.getFileStoreToChar(&part, u'/', FileStore::ScanOn), 0);
    EXPECT_EQ(linesOf(part), (Lines{u"text", u"more<"}));
    EXPECT_EQ(fs.getCurrentChar(), u'/');
}

TEST(FileStoreLinesTest, LineWideOperations)
{
    FileStore dup = storeOf({u"a", u"b", u"a", u"", u""});
    // Empty lines are exempt: the second a goes, but both empty lines at the end stay.
    EXPECT_EQ(dup.removeDuplicateLines(), 1u);
    EXPECT_EQ(linesOf(dup), (Lines{u"a", u"b", u"", u""}));

    FileStore blank = storeOf({u"a", u"", u" ", u"b", u"\t", u"", u""});
    // A run of blank lines shrinks to one empty line, and a run at the end disappears. One line
    // goes from the middle and three from the end, which makes 4.
    EXPECT_EQ(blank.combineBlankLines(), 4u);
    EXPECT_EQ(linesOf(blank), (Lines{u"a", u"", u"b"}));
    FileStore single = storeOf({u"a", u"", u"b"});
    EXPECT_EQ(single.combineBlankLines(), 0u);

    FileStore sorted = storeOf({u"b", u"C", u"a"});
    // Case-sensitive order follows character codes, so C comes before a.
    sorted.sortCase();
    EXPECT_EQ(linesOf(sorted), (Lines{u"C", u"a", u"b"}));
    sorted.sortNoCase();
    EXPECT_EQ(linesOf(sorted), (Lines{u"a", u"b", u"C"}));
    sorted.sortNoCaseDescend();
    EXPECT_EQ(linesOf(sorted), (Lines{u"C", u"b", u"a"}));
    sorted.sortCaseDescend();
    EXPECT_EQ(linesOf(sorted), (Lines{u"b", u"a", u"C"}));

    FileStore edit = storeOf({u"  x y  ", u"y"});
    edit.trim();
    // Counts replacements over the whole store, one on each line. The trim before it matters for
    // the expected text, not for the count.
    EXPECT_EQ(edit.replaceStringCase(u"y", u"z"), 2);
    EXPECT_EQ(linesOf(edit), (Lines{u"x z", u"z"}));
    FileStore refs = storeOf({u"&lt;b&gt;", u"&#65;"});
    refs.convertCharacterReferences();
    EXPECT_EQ(linesOf(refs), (Lines{u"<b>", u"A"}));
    EXPECT_TRUE(edit.replaceLine(u"new", 1));
    EXPECT_FALSE(edit.replaceLine(u"new", 5));
    EXPECT_TRUE(edit.hasLineCase(StrStore(u"new")));
    EXPECT_FALSE(edit.hasLineCase(StrStore(u"NEW")));

    FileStore find = storeOf({u"one", u"  Two three", u"four"});
    // Leading blanks and letter case are ignored by default, so "  Two three" starts with two.
    EXPECT_EQ(find.getFirstLineStartsWithIndex(u"two", 0), 1);
    EXPECT_EQ(find.getFirstLineStartsWithIndex(u"two", FileStore::StartsCase), -1);
    // StartsSetLocation moves the cursor to the match: hre begins at the eighth character, with
    // the two leading blanks counted.
    EXPECT_EQ(find.getFirstLineStartsWithIndex(u"hre", FileStore::StartsAnywhere | FileStore::StartsSetLocation), 1);
    EXPECT_EQ(find.currentLocation.line, 2);
    EXPECT_EQ(find.currentLocation.column, 8);
    EXPECT_EQ(find.getFirstLineStartsWithIndex(nullptr, 0), -2);

    EXPECT_TRUE(find.isBiggerThanChars(10));
    EXPECT_FALSE(find.isBiggerThanChars(100));
    EXPECT_TRUE(find.containsNonWhitespace());
    // The second line is a no-break space, which HTML5 does not count as whitespace, so that test
    // finds content here.
    FileStore spaces = storeOf({u" ", u"\u00a0"});
    EXPECT_FALSE(spaces.containsOnlyWhitespace() && !spaces.containsNonWhitespace_HTML5());
    EXPECT_TRUE(spaces.containsNonWhitespace_HTML5());
    EXPECT_TRUE(FileStore().containsOnlyWhitespace());

    FileStore joined = storeOf({u"a"});
    joined.addLine(u"b", FileStore::AddUnfinished);
    // The first line of the right-hand store continues the open line b, and its other lines follow
    // as they are.
    joined << storeOf({u"c", u"d"});
    EXPECT_EQ(linesOf(joined), (Lines{u"a", u"bc", u"d"}));
}

TEST(FileStoreLinesTest, ContentTests)
{
    // Each row gives the answers of five independent guesses, so a text can pass several or none.
    // Empty lines and indentation at the start do not matter. looksLikeHTML2 is stricter than
    // looksLikeHTML and rejects the lone html tag.
    struct Case {
        Lines lines;
        bool html, html2, xml, js, css;
    } cases[] = {
        {{u"", u"  <!DOCTYPE html>", u"<html>"}, true, true, false, false, false},
        {{u"<html lang=en>"}, true, false, false, false, false},
        {{u"  <?xml version=\"1.0\"?>"}, false, false, true, false, false},
        {{u"  function f() {"}, false, false, false, true, false},
        {{u"var x = 1;", u"function g() {}"}, false, false, false, true, false},
        {{u"var x = {a: 1};", u"function g() {}"}, false, false, false, false, false},
        {{u"body {", u"  color: red; }"}, false, false, false, false, true},
        {{u"@media print {"}, false, false, false, false, true},
        {{u"/* comment */"}, false, false, false, false, true},
        {{u"{", u"  \"key\": 1 }"}, false, false, false, false, false},
        {{u"(window.onload = f)"}, false, false, false, false, false},
        {{u"// note"}, false, false, false, false, false},
        {{u"", u"h1 {"}, false, false, false, false, true},
        {{u"plain text"}, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        const FileStore fs = storeOf(c.lines);
        EXPECT_EQ(fs.looksLikeHTML(), c.html) << show(c.lines);
        EXPECT_EQ(fs.looksLikeHTML2(), c.html2) << show(c.lines);
        EXPECT_EQ(fs.looksLikeXML(), c.xml) << show(c.lines);
        EXPECT_EQ(fs.looksLikeJavaScript(), c.js) << show(c.lines);
        EXPECT_EQ(fs.looksLikeCSS(), c.css) << show(c.lines);
    }
    // the scanner's kind bits
    FileStore::LooksLikeClass json;
    // The key-and-value text fails all five guesses above, so its kind shows only in the result
    // bits. One bit is masked out, as others may be set as well.
    json.go_Aux(storeOf({u"{", u"\"key\": 1}"}));
    EXPECT_EQ(json.result & 1, 1u);
    FileStore::LooksLikeClass doc;
    doc.go_Aux(storeOf({u"<!DOCTYPE html>"}));
    EXPECT_EQ(doc.result & 0x10, 0x10u);

    // Starts at a value neither call returns, so the check for 0 proves that the flag was written.
    unsigned flags = 99;
    EXPECT_TRUE(FileStore::looksLikeHTML(
        qvFixture(QStringLiteral("textfiles/meta_doctype.html")).toStdU16String().c_str(), &flags));
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(
        FileStore::looksLikeHTML(qvFixture(QStringLiteral("textfiles/binary.bin")).toStdU16String().c_str(), &flags));
    EXPECT_EQ(flags, 1u);
}

TEST(FileStoreLinesTest, LinkListsAndFileTypes)
{
    // The lines must start with a known scheme in either letter case, and an empty line among them
    // does no harm. A store with no text at all is not a list. The marker word is accepted without
    // links and sets out to 1.
    struct Case {
        Lines lines;
        bool list;
        int out;
    } cases[] = {
        {{u"http://a.example/", u"HTTPS://b.example/", u""}, true, 0},
        {{u"http://a.example/", u"ftp.example"}, false, 0},
        {{u"PMQJOBTYPELINKCHECKTEXTLIST"}, true, 1},
        {{u""}, false, 0},
        {{}, false, 0},
        {{u"mailto:x@example.org", u"rtsp://x", u"telnet:x", u"gopher:x", u"mms:x", u"ftp:x", u"http:x", u"https:x",
          u"http:y", u"http:z", u"not a link"},
         true,
         0}, // only the first ten lines count
    };
    for (const Case &c : cases) {
        // The odd start value shows that out is written for rejected texts too.
        int out = 99;
        EXPECT_EQ(storeOf(c.lines).looksLikeTextLinks_List(&out), c.list) << show(c.lines);
        EXPECT_EQ(out, c.out) << show(c.lines);
    }
    unsigned flags = 9;
    EXPECT_TRUE(storeOf({u"QVLJOBTYPELINKCHECKTEXTRANDOM", u"x"}).looksLikeTextLinks_Random(&flags));
    EXPECT_EQ(flags, 1u);
    // The marker counts only in capitals, and a rejected text resets the flag left by the call
    // before.
    EXPECT_FALSE(storeOf({u"qvljobtypelinkchecktextrandom"}).looksLikeTextLinks_Random(&flags));
    EXPECT_EQ(flags, 0u);

    // The extension is given without its dot and matched in either letter case; an empty one has a
    // type of its own, 10.
    EXPECT_EQ(FileStore::getFileTypeForExtension(StrStore(u"HTM")), 1);
    EXPECT_EQ(FileStore::getFileTypeForExtension(StrStore(u"xhtml")), 1);
    EXPECT_EQ(FileStore::getFileTypeForExtension(StrStore(u"css")), 7);
    EXPECT_EQ(FileStore::getFileTypeForExtension(StrStore(u"")), 10);
    // The parameter behind the semicolon does not affect the type.
    EXPECT_EQ(FileStore::getFileTypeFromMimeType(StrStore(u"text/html; charset=utf-8")), 1);
    EXPECT_EQ(FileStore::getFileTypeFromMimeType(StrStore(u"text/plain")), 7);
}

TEST(FileStoreLinesTest, BinaryLineFiles)
{
    const QString path = qvTestHome() + QStringLiteral("/lines.bin");
    FileStore fs = storeOf({u"one", u"", u"\u00e9t\u00e9"});
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    ASSERT_NE(f, nullptr);
    uint64_t counter = 0;
    ErrorStore2 err;
    EXPECT_TRUE(fs.saveToBinaryLines(f, &err, &counter));
    // Closing writes out buffered data, so the file is complete before it is opened for reading.
    std::fclose(f);
    // Counts characters with a terminator for each line: 3 + 1, 0 + 1 and 3 + 1. The line count
    // stored in the file is not included.
    EXPECT_EQ(counter, 4u + 1u + 4u);

    FileStore back;
    f = std::fopen(QFile::encodeName(path).constData(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(back.loadFromBinaryLines(f, &err));
    EXPECT_TRUE(back == fs);
    // a second read finds no count
    EXPECT_FALSE(back.loadFromBinaryLines(f, &err));
    EXPECT_EQ(err.number, FileStore::ErrorBinaryLoadCount);
    std::fclose(f);
    EXPECT_FALSE(back.loadFromBinaryLines(nullptr, &err));
    EXPECT_EQ(err.number, FileStore::ErrorBinaryLoadNoFile);
    // The error store and the counter are optional, so a missing file must be reported by the
    // return value alone.
    EXPECT_FALSE(fs.saveToBinaryLines(nullptr, nullptr));
}
