// Bad bytes, NULs and byte-order marks in what a job reads, and files that the
// tools must never shorten or leave debris beside.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine_support.h"

using namespace std::string_literals;

namespace {

// Writes chosen bytes to files in a temporary directory, runs engine jobs and tools on them, and
// compares the findings, the lines read and the bytes left on disk. A case goes through writeAll,
// then EngineSession::runFile, then the messages or readAll, and ends by freeing its result. Lines
// and columns count from 1, and columns count UTF-16 units, so a character beyond U+FFFF takes
// two. Tools rewrite the file in place, so the input has to be written again before each run.
constexpr int64_t kInvalidUtf8 = 19020;
constexpr int64_t kNulCharacter = 19021;

// A file that cannot be opened gives an empty array, which a caller cannot tell from an empty
// file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because a failed ASSERT leaves the function by a plain return; the caller then runs
// on with the failure recorded. Opening for writing cuts the old content, and the data is flushed
// when f is destroyed, so the engine may read the file once this returns.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// Encodes unit by unit without checking surrogates, so a lone one reaches the file as it is, which
// a converting function might replace. With bigEndian false, u"[" becomes the bytes 5B 00,
// preceded by FF FE when mark is set.
QByteArray utf16(const u16 &text, bool bigEndian, bool mark)
{
    QByteArray out;
    if (mark) out += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (char16_t c : text) {
        const char hi = char(c >> 8), lo = char(c & 0xFF);
        // The explicit length of 1 keeps zero bytes; built from a bare pointer, the array would
        // take a zero as the end of a string and lose it.
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

// The place of one finding. Equality lets whole vectors be compared, so a missing, extra or
// reordered finding fails a test as surely as a wrong column.
struct Place {
    int64_t id, line, column;
    bool operator==(const Place &o) const { return id == o.id && line == o.line && column == o.column; }
};

// Keeps the order of the messages, not that of ids, so expected places must be listed in the order
// the engine reports them.
std::vector<Place> placesOf(const std::vector<EngineMessage> &msgs, std::initializer_list<int64_t> ids)
{
    std::vector<Place> out;
    for (const auto &m : msgs)
        for (int64_t id : ids)
            if (m.id == id) out.push_back({m.id, m.line, m.column});
    return out;
}

TEST(EngineBytes, BadBytesAndNulsAreFindingsAndTheRestIsChecked)
{
    const QByteArray head = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head>\n<body>\n";
    const QByteArray bare = "<!DOCTYPE html>\n<html><head><title>t</title></head>\n<body>\n";
    const QByteArray tail = "<foo>x</foo>\n</body></html>\n";
    // Literals holding a NUL need an explicit length, or the array would end there:
    // "<p>a\0b</p>\n" is 11 bytes with the NUL in column 5. After an astral character in columns 4
    // and 5, the overlong pair C0 AF is reported in columns 6 and 7, one finding for each byte.
    struct Case {
        const char *name;
        QByteArray bytes;
        std::vector<Place> findings;
    } cases[] = {
        {"declared utf-8 with a NUL", head + QByteArray("<p>a\0b</p>\n", 11) + tail, {{kNulCharacter, 4, 5}}},
        {"undeclared UTF-8 with a NUL", bare + QByteArray("<p>\xC3\xA9\0b</p>\n", 12) + tail, {{kNulCharacter, 4, 5}}},
        {"undeclared windows-1252 with a NUL",
         bare + QByteArray("<p>caf\xE9\0b</p>\n", 14) + tail,
         {{kNulCharacter, 4, 8}}},
        {"declared utf-8 with one bad byte", head + "<p>caf\xFF</p>\n" + tail, {{kInvalidUtf8, 4, 7}}},
        {"overlong form and surrogate bytes, after an astral character",
         head + "<p>\xF0\x9F\x98\x80\xC0\xAF \xED\xA0\x80</p>\n" + tail,
         {{kInvalidUtf8, 4, 6},
          {kInvalidUtf8, 4, 7},
          {kInvalidUtf8, 4, 9},
          {kInvalidUtf8, 4, 10},
          {kInvalidUtf8, 4, 11}}},
        {"a U+FFFD of the text itself is no finding",
         head + "<p>\xEF\xBF\xBD\xFF</p>\n" + tail,
         {{kInvalidUtf8, 4, 5}}},
    };
    EngineSession s;
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("page.html"));
        writeAll(path, c.bytes);
        const int64_t res = s.runFile(QVE_JOB_HTML, path);
        ASSERT_GT(res, 0);
        const auto msgs = s.messages(res);
        // Exact equality also proves the negative: a U+FFFD that the text itself holds in column 4
        // gives no finding, while the bad byte in column 5 does.
        EXPECT_EQ(placesOf(msgs, {kInvalidUtf8, kNulCharacter}), c.findings);
        for (const auto &m : msgs)
            if (m.id == kInvalidUtf8 || m.id == kNulCharacter) {
                EXPECT_EQ(m.type, QVE_MSG_ERROR);
            }
        // The text after the bad place is checked: tidy reports the unknown element on line 5.
        const EngineMessage *foo = findMessage(msgs, u"<foo>");
        // Stops the test before the null pointer would be read.
        ASSERT_NE(foo, nullptr);
        EXPECT_EQ(foo->line, 5);
        s.a.PMQFreeHandle(res, 0);
    }
    // The message names the bytes.
    writeAll(dir.filePath(QStringLiteral("one.html")), head + "<p>\xC0\xAF</p>\n" + tail);
    const int64_t res = s.runFile(QVE_JOB_HTML, dir.filePath(QStringLiteral("one.html")));
    const auto msgs = s.messages(res);
    const EngineMessage *bad = findMessage(msgs, u"(C0)");
    // C0 AF gives two findings, and each names its own byte alone, hence "(C0)" and not both bytes
    // in one message.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->text, u"Invalid UTF-8 bytes (C0) replaced by U+FFFD.");
    s.a.PMQFreeHandle(res, 0);
}

// JSON may come without any mark, so the encoding is found from where the zero bytes lie. The
// table holds inputs that must be told apart: real UTF-16 and UTF-32, and plain UTF-8 that merely
// ends in a NUL.
TEST(EngineBytes, JsonReportsInvalidUtf8AndFindsItsEncodingByTheRule)
{
    constexpr int64_t kUnexpected = 19002, kTrailingText = 19007;
    // An empty list demands that the job reports no error at all. In "{\"a\": 1}" followed by a
    // NUL, the object fills columns 1 to 8 and the NUL is trailing text in column 9. The four
    // characters "[1,]" fill 16 bytes in UTF-32, yet the error is in column 4, since columns count
    // decoded text and not bytes.
    struct Case {
        const char *name;
        QByteArray bytes;
        std::vector<Place> errors; // every error, in order
    } cases[] = {
        {"stray byte in a string", "{\"a\": \"x\x80y\"}", {{kInvalidUtf8, 1, 9}}},
        {"overlong form", "[\"\xC0\xAF\"]", {{kInvalidUtf8, 1, 3}, {kInvalidUtf8, 1, 4}}},
        {"surrogate bytes", "[\"\xED\xA0\x80\"]", {{kInvalidUtf8, 1, 3}, {kInvalidUtf8, 1, 4}, {kInvalidUtf8, 1, 5}}},
        {"bad byte outside a string, then the syntax error", "[1,\n\xFF]", {{kInvalidUtf8, 2, 1}, {kUnexpected, 2, 1}}},
        {"a trailing NUL does not make it UTF-16", QByteArray("{\"a\": 1}\0", 9), {{kTrailingText, 1, 9}}},
        {"UTF-16LE by the zero bytes", utf16(u"[1, 2]", false, false), {}},
        {"UTF-16BE by the zero bytes", utf16(u"[1,]", true, false), {{19003, 1, 4}}},
        {"UTF-16LE with a mark", utf16(u"{\"\u00e9\": 1}", false, true), {}},
        {"UTF-32LE by the zero bytes",
         QByteArray("[\0\0\0"
                    "1\0\0\0"
                    ",\0\0\0"
                    "]\0\0\0",
                    16),
         {{19003, 1, 4}}},
    };
    EngineSession s;
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("data.json"));
        writeAll(path, c.bytes);
        const int64_t res = s.runFile(QVE_JOB_JSON, path);
        ASSERT_GT(res, 0);
        // Collects errors of every id, unlike placesOf, so that an unexpected syntax error also
        // fails the case.
        std::vector<Place> errors;
        for (const auto &m : s.messages(res))
            if (m.type == QVE_MSG_ERROR) errors.push_back({m.id, m.line, m.column});
        EXPECT_EQ(errors, c.errors);
        s.a.PMQFreeHandle(res, 0);
    }
}

// The same text is given three ways: as a line, as a line starting with U+FEFF, and as a file
// starting with EF BB BF. The column must be equal in all three; a mark that was counted would
// move "<foo>" from column 1 to 2.
TEST(EngineBytes, AByteOrderMarkIsDroppedBeforePositionsAreCounted)
{
    EngineSession s;
    QTemporaryDir dir;
    struct Case {
        int type;
        u16 line;
        u16 part; // the message whose column is checked
        int64_t column;
    } cases[] = {
        {QVE_JOB_JSON, u"[1,]", u"trailing comma", 4},
        {QVE_JOB_HTML, u"<foo>x</foo>", u"<foo>", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.line));
        const int64_t plain = s.run(c.type, {c.line});
        const int64_t marked = s.run(c.type, {u"\uFEFF" + c.line});
        const QString path = dir.filePath(QStringLiteral("marked.txt"));
        // The mark is added as raw bytes in front of the encoded text, so the file holds exactly
        // one.
        writeAll(path, QByteArray("\xEF\xBB\xBF") + QString::fromStdU16String(c.line).toUtf8());
        const int64_t file = s.runFile(c.type, path);
        for (int64_t res : {plain, marked, file}) {
            const auto msgs = s.messages(res);
            const EngineMessage *m = findMessage(msgs, c.part);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->line, 1);
            EXPECT_EQ(m->column, c.column);
            s.a.PMQFreeHandle(res, 0);
        }
    }
}

// The engine holds a page once, as UTF-8: positions are counted against it,
// and the lines a job read from a large file are made again from it.
TEST(EngineBytes, AFilesLinesReadBackWholeAndPositionsStayAfterAnHtmlJob)
{
    // Hides the outer Place inside this test: messages are found by a part of their text here, and
    // their length is checked as well.
    struct Place {
        u16 part;
        int64_t line, column, length;
    };
    // In the first case the two emoji of the PHP string take columns 16 to 19, so the image tag
    // starts in column 61 and is 11 units long. A count in code points would give 59, and one in
    // UTF-8 bytes 65.
    struct Case {
        const char *name;
        QByteArray bytes;
        std::vector<u16> lines; // as the job gives them back
        std::vector<Place> messages;
    } cases[] = {
        {"astral characters, and server blocks holding them and a '>'",
         "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n"
         "<p><?php echo \"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\" ?> <a href=\"<?php echo $x->y ?>\">a</a> "
         "<img src=x> \xF0\x9F\x98\x80 <b>z</p>\n<?= \"\xC3\xA9\xF0\x9F\x98\x80\" ?><font>q</font>\n</body></html>\n",
         {u"<!DOCTYPE html>", u"<html><head><title>t</title></head><body>",
          u"<p><?php echo \"\U0001F600\U0001F600\" ?> <a href=\"<?php echo $x->y ?>\">a</a> <img src=x> \U0001F600 "
          u"<b>z</p>",
          u"<?= \"\u00E9\U0001F600\" ?><font>q</font>", u"</body></html>"},
         {{u"lacks \"alt\"", 3, 61, 11}, {u"missing </b>", 3, 76, 3}, {u"<font> element", 4, 13, 6}}},
        {"a lone surrogate in UTF-16, and CR LF line ends",
         utf16(u"<p>\xD800x <b>y</p>\r\n<p>\U0001F600 <i>z</p>\r\n", false, true),
         {u"<p>\xD800x <b>y</p>", u"<p>\U0001F600 <i>z</p>"},
         {{u"missing </b>", 1, 7, 3}, {u"missing </i>", 2, 7, 3}}},
        {"a NUL",
         QByteArray("<p>a\0b <b>c</p>\n", 16),
         {u"<p>a"s + u'\0' + u"b <b>c</p>"},
         {{u"missing </b>", 1, 8, 3}}},
    };
    EngineSession s;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    // as written, and with a last line that makes the file large
    const QByteArray padding = "<!-- " + QByteArray(1 << 20, 'x') + " -->";
    for (bool large : {false, true})
        for (Case c : cases) {
            SCOPED_TRACE(c.name + std::string(large ? ", large" : ""));
            if (large) {
                const bool utf16File = c.bytes.startsWith("\xFF\xFE");
                // The filler must match the file's encoding. It is written without a mark, since
                // one in the middle of the file would be read as a character.
                c.bytes += utf16File ? utf16(toU16(QString::fromLatin1(padding)), false, false) : padding;
                c.lines.push_back(toU16(QString::fromLatin1(padding)));
            }
            writeAll(path, c.bytes);
            int64_t job = -1;
            const int64_t file = s.runFile(QVE_JOB_HTML, path, &job);
            ASSERT_GT(file, 0);
            std::vector<u16> read, expected; // as C strings: a NUL ends what a caller reads
            // Input lines count from 0, and the first null ends the list; an empty line is a text
            // of length 0 and does not stop the loop.
            for (int64_t i = 0; const char16_t *l = s.a.PMQGetString2W(job, QVE_JOB_INPUT_LINE, i); ++i)
                read.push_back(engineText(l));
            // The expected lines pass through the same C-string reading, so "<p>a", NUL, "b
            // <b>c</p>" is compared as "<p>a" on both sides. The column of the message below shows
            // that the engine itself kept the rest.
            for (const u16 &l : c.lines)
                expected.push_back(engineText(l.c_str()));
            EXPECT_EQ(read, expected);
            // The job goes before the messages are read: a result must stay readable without the
            // job it came from.
            s.a.PMQFreeHandle(job, 0);
            // the same text given as lines is checked alike (lines are given as C strings)
            std::vector<int64_t> results = {file};
            // A line holding a NUL would be cut when passed as a C string and give other columns,
            // so that case is checked from the file alone.
            if (std::none_of(c.lines.begin(), c.lines.end(), [](const u16 &l) { return l.find(u'\0') != u16::npos; }))
                results.push_back(s.run(QVE_JOB_HTML, c.lines));
            for (int64_t res : results) {
                const auto msgs = s.messages(res);
                for (const Place &p : c.messages) {
                    SCOPED_TRACE(narrow(p.part));
                    const EngineMessage *m = findMessage(msgs, p.part);
                    ASSERT_NE(m, nullptr);
                    EXPECT_EQ(m->line, p.line);
                    EXPECT_EQ(m->column, p.column);
                    EXPECT_EQ(m->length, p.length);
                }
                s.a.PMQFreeHandle(res, 0);
            }
        }
}

// A file's lines as a job reads them, and what a tool writes back: the line
// ends the file used (its first one's kind for all), and no line end after the
// last line when it had none.
TEST(EngineBytes, LinesAndLineEndsOfAFile)
{
    // Line ends are not part of the lines. In "CR CR LF" the first CR ends the first line and CR
    // LF ends an empty second one; as the first end was a CR, the tool writes two CRs and the file
    // becomes one byte shorter.
    struct Case {
        const char *name;
        QByteArray bytes;
        std::vector<u16> lines;
        QByteArray written; // by the lower-case tool
    } cases[] = {
        {"LF", "<P>a</P>\n<BR>\n", {u"<P>a</P>", u"<BR>"}, "<p>a</p>\n<br>\n"},
        {"CR LF, none at the end", "<P>a</P>\r\n<BR>", {u"<P>a</P>", u"<BR>"}, "<p>a</p>\r\n<br>"},
        {"CR", "<P>a</P>\r<BR>\r", {u"<P>a</P>", u"<BR>"}, "<p>a</p>\r<br>\r"},
        {"mixed: the first decides",
         "<P>a</P>\n<BR>\r\n<HR>\r",
         {u"<P>a</P>", u"<BR>", u"<HR>"},
         "<p>a</p>\n<br>\n<hr>\n"},
        {"CR CR LF", "<P>a</P>\r\r\n<BR>", {u"<P>a</P>", u"", u"<BR>"}, "<p>a</p>\r\r<br>"},
        {"empty lines first", "\n\n<P>x</P>", {u"", u"", u"<P>x</P>"}, "\n\n<p>x</p>"},
    };
    EngineSession s;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, c.bytes);
        int64_t job = -1;
        const int64_t res = s.runFile(QVE_JOB_HTML, path, &job);
        ASSERT_GT(res, 0);
        std::vector<u16> read;
        for (int64_t i = 0; const char16_t *l = s.a.PMQGetString2W(job, QVE_JOB_INPUT_LINE, i); ++i)
            read.push_back(engineText(l));
        EXPECT_EQ(read, c.lines);
        // The lines are read and the validation handles released before the tool runs, because the
        // tool replaces the very file they came from.
        s.a.PMQFreeHandle(job, 0);
        s.a.PMQFreeHandle(res, 0);
        // Lower-casing serves as the simplest rewrite: it changes only letters here, so any other
        // difference in the bytes comes from the line ends.
        const int64_t tool = s.runFile(QVE_TOOL_LOWERCASE, path);
        ASSERT_GT(tool, 0);
        EXPECT_EQ(readAll(path), c.written);
        s.a.PMQFreeHandle(tool, 0);
    }
}

// Compares with 1 because the flag reader answers -1 when it has no such result, and -1 taken as a
// truth value would look like a failed tool.
bool toolFailed(EngineSession &s, int64_t res) { return s.a.PMQGetFlag(res, QVE_RES_TOOL_ERROR, QVE_TOOL_FAILED) == 1; }

TEST(EngineBytes, NoToolShortensAFile)
{
    EngineSession s;
    QTemporaryDir dir;
    // UTF-16 holding U+0000 loads whole, and the tool writes all of it back,
    // with or without a line end after the last line (written before the
    // file is put in place, in units of the code page).
    for (bool finalEol : {true, false})
        for (bool bigEndian : {false, true})
            for (bool mark : {false, true}) {
                SCOPED_TRACE(std::string(bigEndian ? "BE" : "LE") + (mark ? " with mark" : "") +
                             (finalEol ? "" : ", no final line end"));
                if (bigEndian && !mark) continue; // big-endian text is recognised by its mark
                // The s suffix builds the string with its full length; without it the text would
                // end at U+0000 and the test would lose its point.
                const u16 text = finalEol ? u"<P CLASS=x>a\u0000b</P>\n<BR>\n"s : u"<P CLASS=x>a\u0000b</P>\n<BR>"s;
                const u16 lowered = finalEol ? u"<p class=x>a\u0000b</p>\n<br>\n"s : u"<p class=x>a\u0000b</p>\n<br>"s;
                const QString path = dir.filePath(QStringLiteral("page.html"));
                writeAll(path, utf16(text, bigEndian, mark));
                const int64_t res = s.runFile(QVE_TOOL_LOWERCASE, path);
                ASSERT_GT(res, 0);
                EXPECT_FALSE(toolFailed(s, res));
                // Compares the whole file: the mark must be there or absent as before, the byte
                // order unchanged, and the text after the NUL still present.
                EXPECT_EQ(readAll(path), utf16(lowered, bigEndian, mark));
                s.a.PMQFreeHandle(res, 0);
            }

    // Text a tool cannot take whole is refused with its position; the file stays byte for byte.
    struct Case {
        const char *name;
        int tool;
        QByteArray bytes;
        u16 position;
    } cases[] = {
        {"tidy and a NUL", QVE_TOOL_TIDY, utf16(u"<!DOCTYPE html>\n<P>a\u0000b</P>\n"s, false, true),
         u"line 2, column 5"},
        {"a bad byte would be replaced", QVE_TOOL_LOWERCASE,
         "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head>\n<P>\xFF</P>\n",
         u"line 3, column 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("refused.html"));
        writeAll(path, c.bytes);
        const int64_t res = s.runFile(c.tool, path);
        ASSERT_GT(res, 0);
        EXPECT_TRUE(toolFailed(s, res));
        EXPECT_NE(engineText(s.a.PMQGetStringW(res, QVE_RES_NOTE)).find(c.position), u16::npos);
        EXPECT_EQ(readAll(path), c.bytes);
        s.a.PMQFreeHandle(res, 0);
    }
}

// Every tool, on a page whose 8-bit bytes declare UTF-16 (read as UTF-8) and on
// files the reader cannot take whole: it keeps every character of the text, or
// refuses with a message and leaves the file as it was.
TEST(EngineBytes, EveryToolKeepsTheTextOrRefusesAndLeavesTheFile)
{
    const int tools[] = {QVE_TOOL_LOWERCASE, QVE_TOOL_UPPERCASE, QVE_TOOL_STRIP, QVE_TOOL_TEMPLATE,
                         QVE_TOOL_CONVERT,   QVE_TOOL_QUOTE,     QVE_TOOL_TIDY,  QVE_TOOL_TIDY2};
    const QByteArray declaredUtf16 = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-16\"><title>t</title></head>\n"
                                     "<body><P CLASS=x>caf\xC3\xA9 \xE2\x82\xAC</P></body></html>\n";
    // The last case has 19 bytes: a mark of 2, eight characters of 2 each and one lone line-feed
    // byte. That half unit cannot be decoded, so every tool must refuse the file.
    struct Case {
        const char *name;
        QByteArray bytes;
        bool refused; // by every tool
    } cases[] = {
        {"8-bit bytes declaring utf-16", declaredUtf16, false},
        {"http-equiv utf-16le on ASCII",
         "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16le\">"
         "<title>t</title></head>\n<body><P CLASS=x>plain</P></body></html>\n",
         false},
        {"an invalid byte",
         "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head>\n<P>\xFF</P>\n", true},
        {"UTF-16 with an odd last byte", QByteArray("\xFF\xFE<\0P\0>\0a\0<\0/\0P\0>\0\n", 19), true},
    };
    EngineSession s;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    for (const Case &c : cases)
        for (int tool : tools) {
            SCOPED_TRACE(std::string(c.name) + ", tool " + std::to_string(tool));
            writeAll(path, c.bytes);
            const int64_t res = s.runFile(tool, path);
            ASSERT_GT(res, 0);
            const QByteArray after = readAll(path);
            const u16 note = engineText(s.a.PMQGetStringW(res, QVE_RES_NOTE));
            // Three outcomes are told apart: a refusal the case demands, a tool that failed for
            // reasons of its own, and a rewrite. The first two must leave the file byte for byte
            // and say something in the note.
            if (c.refused) {
                EXPECT_TRUE(toolFailed(s, res));
                EXPECT_NE(note.find(u"The file was not changed"), u16::npos);
                EXPECT_EQ(after, c.bytes);
            } else if (toolFailed(s, res)) {
                EXPECT_FALSE(note.empty());
                EXPECT_EQ(after, c.bytes);
            } else {
                // Read as UTF-8: what was written is UTF-8 still, its characters whole.
                const QString text = QString::fromUtf8(after);
                // Decoding turns broken sequences into U+FFFD, so encoding again gives the same
                // bytes only if each sequence was whole. A U+FFFD that a tool had written itself
                // would survive this round trip, which is why the next check is needed too.
                EXPECT_EQ(text.toUtf8(), after);
                EXPECT_FALSE(text.contains(QChar(0xFFFD)));
                if (c.bytes.contains("caf")) {
                    // A tool may write the letter itself or its entity; both keep the text.
                    EXPECT_TRUE(text.contains(QStringLiteral("caf\u00e9")) ||
                                text.contains(QStringLiteral("caf&eacute;")))
                        << text.toStdString();
                }
            }
            s.a.PMQFreeHandle(res, 0);
        }
    // Validation reads the page as UTF-8 too.
    writeAll(path, declaredUtf16);
    int64_t job = -1;
    const int64_t res = s.runFile(QVE_JOB_HTML, path, &job);
    ASSERT_GT(res, 0);
    // Index 2 is the third line, as input lines count from 0. Had the declared UTF-16 been
    // believed, pairs of bytes would have been joined into unrelated characters.
    EXPECT_EQ(engineText(s.a.PMQGetString2W(job, QVE_JOB_INPUT_LINE, 2)),
              u"<body><P CLASS=x>caf\u00e9 \u20ac</P></body></html>");
    s.a.PMQFreeHandle(job, 0);
    s.a.PMQFreeHandle(res, 0);
}

// A U+0000 in a style sheet or a text file is a finding at its place, and
// nothing a job gives back is cut at it.
TEST(EngineBytes, CssAndTextJobsReportANulAndCutNothing)
{
    EngineSession s;
    QTemporaryDir dir;
    const QString css = dir.filePath(QStringLiteral("style.css"));
    writeAll(css, QByteArray("p { color: red; }\na { colr: bl\0ue; }\n", 37));
    int64_t res = s.runFile(QVE_JOB_CSS, css);
    ASSERT_GT(res, 0);
    auto msgs = s.messages(res);
    EXPECT_EQ(placesOf(msgs, {kNulCharacter}), (std::vector<Place>{{kNulCharacter, 2, 13}}));
    bool sawValue = false;
    for (const auto &m : msgs)
        if (m.id != kNulCharacter && m.text.find(u"colr") != u16::npos) sawValue = true;
    EXPECT_TRUE(sawValue);
    // A message that quotes the value must show both of its halves with U+FFFD between them; a
    // text cut at the NUL would end after "bl". The NUL's own finding is left out, as it need not
    // quote the value.
    for (const auto &m : msgs)
        if (m.text.find(u"bl") != u16::npos && m.id != kNulCharacter) {
            EXPECT_NE(m.text.find(u"bl\uFFFDue"), u16::npos) << narrow(m.text);
        }
    s.a.PMQFreeHandle(res, 0);

    const QString txt = dir.filePath(QStringLiteral("links.txt"));
    writeAll(txt, QByteArray("see:\nhttps://example.com/a\0b/c\n", 31));
    res = s.runFile(QVE_JOB_TEXT, txt);
    ASSERT_GT(res, 0);
    EXPECT_EQ(placesOf(s.messages(res), {kNulCharacter}), (std::vector<Place>{{kNulCharacter, 2, 22}}));
    // The array is looked up by name first and then read by its index; the 0 in the later call
    // picks its first entry.
    const int64_t links = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
    ASSERT_GE(links, 0);
    // The address goes on behind the NUL: its 21 units before it are followed by U+FFFD in column
    // 22 and then "b/c".
    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, 0)), u"https://example.com/a\uFFFDb/c");
    s.a.PMQFreeHandle(res, 0);
}

// Runs the tool in a child process and kills it after different delays, to hit the rewrite before,
// during and after its work. SIGKILL cannot be caught, so no clean-up code of the child can help.
TEST(EngineBytes, AKilledRewriteLeavesNothingBesideTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.html"));
    QByteArray before;
    // Each line has 40 bytes, so the file has 8,000,000, enough work for a kill to fall into the
    // middle. The changed text is equally long, so only comparing the content tells old from new.
    for (int i = 0; i < 200000; ++i)
        before += "<P CLASS=x>some text in a paragraph</P>\n";
    QByteArray after = before;
    after.replace("<P CLASS=x>", "<p class=x>").replace("</P>", "</p>");
    writeAll(path, before);
    engineApi(); // loaded before the fork, as the program has it
    for (int delayMs : {0, 30, 120, 500}) {
        SCOPED_TRACE(delayMs);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            EngineSession s;
            s.runFile(QVE_TOOL_LOWERCASE, path);
            // Ends the child on the spot. Running on, it would repeat the parent's checks and
            // finally remove the shared directory through its own copy of dir.
            _exit(0);
        }
        // The new text is written unnamed and given a name only to be renamed
        // over the file at once: a kill at any moment leaves the file alone,
        // old or new, with nothing beside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so that nothing can still change the directory while it
        // is listed. A child that had already finished is collected here as well.
        waitpid(child, &status, 0);
        // Hidden and system entries are included, so a temporary file with a leading dot would be
        // seen.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("big.html")});
        const QByteArray now = readAll(path);
        // Either complete text is right, since the kill may come before or after the rename; a
        // mixture or a shortened file matches neither.
        EXPECT_TRUE(now == before || now == after);
        // Puts the old text back, or the next and longer delay might find a file with nothing left
        // to change.
        writeAll(path, before);
    }
}

} // namespace
