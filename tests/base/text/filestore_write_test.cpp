#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "base/strings/KyException.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "filestore_test_support.h"
#include "qv_test_env.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("(missing)");
    return f.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

FileStore storeOf(const std::vector<std::u16string> &lines)
{
    FileStore fs;
    for (const auto &l : lines)
        fs.addLine_Raw(StrStore(l.c_str()));
    return fs;
}

// The folder holds only the given file: no temporary file was left behind.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(FileStoreWriteTest, EveryCodePageWithAndWithoutMarkReloadsToTheSameLines)
{
    QTemporaryDir dir(qvTestHome() + QStringLiteral("/write-XXXXXX"));
    const std::vector<std::u16string> western = {u"h\u00e9llo", u"", u"w\u00f6rld \u20ac na\u00efve", u"end"};
    const std::vector<std::u16string> unicode = {u"h\u00e9llo \u65e5\u672c", u"", u"\U0001F600 \u20ac", u"end"};
    const std::vector<std::u16string> central = {u"\u0141\u00f3d\u017a", u"", u"end"};
    struct Case {
        codepage_t cp;
        const std::vector<std::u16string> *lines;
        const char *mark; // bytes a mark starts with, when the code page has one
    } cases[] = {
        {65001, &unicode, "\xEF\xBB\xBF"}, {1200, &unicode, "\xFF\xFE"},
        {1201, &unicode, "\xFE\xFF"},      {0, &western, nullptr},
        {1252, &western, nullptr},         {28592, &central, nullptr},
    };
    for (const Case &c : cases) {
        for (int mark = 0; mark < 2; ++mark) {
            SCOPED_TRACE("code page " + std::to_string(c.cp) + " mark " + std::to_string(mark));
            FileStore fs = storeOf(*c.lines);
            const QString path = dir.path() + QStringLiteral("/cp%1-%2.txt").arg(c.cp).arg(mark);
            ASSERT_EQ(fs.writeFileEx(fromQString(path).c_str(), c.cp, mark), 0)
                << std::string(QString::fromStdU16String(errorText(fs)).toUtf8());
            const QByteArray bytes = readAll(path);
            if (c.mark) {
                EXPECT_EQ(bytes.startsWith(c.mark), mark == 1);
            }
            EXPECT_TRUE(bytes.endsWith(c.cp == 1200   ? QByteArray("\r\0\n\0", 4)
                                       : c.cp == 1201 ? QByteArray("\0\r\0\n", 4)
                                                      : QByteArray("\r\n")));
            FileStore back;
            // a marked file needs no code page; an unmarked one is read in the one it was written in
            ASSERT_EQ(back.loadFileEx(fromQString(path).c_str(), "rb", (c.mark && mark) ? -1 : c.cp, 0), 1)
                << std::string(QString::fromStdU16String(errorText(back)).toUtf8());
            EXPECT_EQ(linesOf(back), *c.lines);
            EXPECT_EQ(back.codePage, c.cp);
            EXPECT_EQ(back.eolType, 3);
        }
    }
}

// UTF-32 in both byte orders: the exact bytes written, with the mark when
// asked, and a reload (by the mark, or by the code page alone) gives the lines,
// the code page and the line-end style back.
TEST(FileStoreWriteTest, Utf32RoundTripsItsLinesInBothByteOrders)
{
    QTemporaryDir dir(qvTestHome() + QStringLiteral("/write-XXXXXX"));
    const std::vector<std::u16string> lines = {u"a\U0001F600", u"", u"z"};
    // "a", U+1F600, line end, line end, "z", line end: one 4-byte unit each
    auto utf32 = [](bool be, const std::u32string &text) {
        QByteArray out;
        for (char32_t c : text)
            for (int k = 0; k < 4; ++k)
                out.append(char((c >> (8 * (be ? 3 - k : k))) & 0xFF));
        return out;
    };
    struct Case {
        codepage_t cp;
        const char16_t *lineEnd;
        int eolType;
    } cases[] = {{12000, u"\n", 2}, {12000, u"\r\n", 3}, {12001, u"\n", 2}, {12001, u"\r\n", 3}};
    for (const Case &c : cases) {
        const bool be = c.cp == 12001;
        const std::u32string eol = c.eolType == 3 ? U"\r\n" : U"\n";
        for (int mark = 0; mark < 2; ++mark) {
            SCOPED_TRACE("code page " + std::to_string(c.cp) + " eol " + std::to_string(c.eolType) + " mark " +
                         std::to_string(mark));
            FileStore fs = storeOf(lines);
            const QString path = dir.path() + QStringLiteral("/u32-%1-%2-%3.txt").arg(c.cp).arg(c.eolType).arg(mark);
            ASSERT_EQ(fs.writeFileEx(fromQString(path).c_str(), c.cp, mark, c.lineEnd), 0);
            const QByteArray body = utf32(be, U"a\U0001F600" + eol + eol + U"z" + eol);
            EXPECT_EQ(readAll(path), (mark ? utf32(be, U"\uFEFF") : QByteArray()) + body);
            for (codepage_t asked : {codepage_t(-1), c.cp}) {
                if (asked < 0 && !mark) continue; // without a mark the code page must be given
                FileStore back;
                ASSERT_EQ(back.loadFileEx(fromQString(path).c_str(), "rb", asked, 0), 1) << asked;
                EXPECT_EQ(linesOf(back), lines) << asked;
                EXPECT_EQ(back.codePage, c.cp) << asked;
                EXPECT_EQ(back.eolType, c.eolType) << asked;
            }
        }
    }
}

TEST(FileStoreWriteTest, LineEndsAndTheCodePageChoiceOfWriteFile)
{
    QTemporaryDir dir(qvTestHome() + QStringLiteral("/write-XXXXXX"));
    const QString path = dir.path() + QStringLiteral("/out.txt");
    const std::u16string p = fromQString(path);

    // a UTF-8 file with a mark gets its mark back
    FileStore fs;
    ASSERT_EQ(fs.loadFileEx(fromQString(qvFixture(QStringLiteral("textfiles/utf8_bom.txt"))).c_str()), 1);
    ASSERT_EQ(fs.writeFile(p.c_str()), 0);
    EXPECT_EQ(readAll(path), readAll(qvFixture(QStringLiteral("textfiles/utf8_bom.txt"))));

    struct Case {
        flags_t flags;
        const char16_t *lineEnd;
        QByteArray expected;
    } cases[] = {
        {0x100, u"\n", QByteArray("h\xC3\xA9llo\nw\xC3\xB6rld \xE2\x82\xAC\n")},
        {0x2, nullptr, QByteArray("h\xE9llo\r\nw\xF6rld \x80\r\n")},
        {0x1 | 0x100, u"\n", QByteArray("h\0\xE9\0l\0l\0o\0\n\0w\0\xF6\0r\0l\0d\0 \0\xAC\x20\n\0", 28)},
        {0x10, u"\r", QByteArray("\xFE\xFF\0h\0\xE9\0l\0l\0o\0\r\0w\0\xF6\0r\0l\0d\0 \x20\xAC\0\r", 30)},
        // no line end after the last line, in each of the three writers
        {FileStore::WriteNoFinalLineEnd | 0x100, u"\n", QByteArray("h\xC3\xA9llo\nw\xC3\xB6rld \xE2\x82\xAC")},
        {FileStore::WriteNoFinalLineEnd | 0x2, nullptr, QByteArray("h\xE9llo\r\nw\xF6rld \x80")},
        {FileStore::WriteNoFinalLineEnd | 0x10, u"\r",
         QByteArray("\xFE\xFF\0h\0\xE9\0l\0l\0o\0\r\0w\0\xF6\0r\0l\0d\0 \x20\xAC", 28)},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(fs.writeFile(p.c_str(), c.lineEnd, c.flags), 0) << c.flags;
        EXPECT_EQ(readAll(path), c.expected) << c.flags;
    }

    // code page 0 with 0x200: UTF-8 without a mark; with 0x40: UTF-16LE
    FileStore ansi;
    ansi.addLine(u"\u00e9");
    ASSERT_EQ(ansi.writeFile(p.c_str(), u"\n", FileStore::WriteUtf8NoMarkIfAnsi), 0);
    EXPECT_EQ(readAll(path), QByteArray("\xC3\xA9\n"));
    ASSERT_EQ(ansi.writeFile(p.c_str(), u"\n", 0x40 | 0x100), 0);
    EXPECT_EQ(readAll(path), QByteArray("\xE9\0\n\0", 4));

    // a UTF-16LE file without a mark is written back without one
    FileStore le;
    ASSERT_EQ(le.loadFileEx(fromQString(qvFixture(QStringLiteral("textfiles/utf16le_nobom.txt"))).c_str()), 1);
    ASSERT_EQ(le.writeFile(p.c_str()), 0);
    EXPECT_EQ(readAll(path), readAll(qvFixture(QStringLiteral("textfiles/utf16le_nobom.txt"))));

    // appending keeps the old text and never writes a mark; 0x80 clears the lines
    ASSERT_EQ(fs.writeFileEx(p.c_str(), 65001, 1, u"\n", 0x4 | 0x80), 0);
    EXPECT_EQ(readAll(path), readAll(qvFixture(QStringLiteral("textfiles/utf16le_nobom.txt"))) +
                                 QByteArray("h\xC3\xA9llo\nw\xC3\xB6rld \xE2\x82\xAC\n"));
    EXPECT_EQ(fs.size(), 0u);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("out.txt")});
}

TEST(FileStoreWriteTest, CharactersTheCodePageCannotHoldAreReported)
{
    QTemporaryDir dir(qvTestHome() + QStringLiteral("/write-XXXXXX"));
    const QString path = dir.path() + QStringLiteral("/old.txt");
    writeBytes(path, "old text\r\n");
    struct Case {
        codepage_t cp;
        std::u16string bad;
        const char16_t *where;
        QByteArray substituted;
    } cases[] = {
        {0, u"ab\u03A9d", u"line 2, column 3: the character U+03A9 cannot be written in code page 0", "ok\r\nab?d\r\n"},
        {1252, u"ab\U0001F600d", u"line 2, column 3: the character U+1F600 cannot be written in code page 1252",
         "ok\r\nab??d\r\n"}, // one default character per UTF-16 unit
        // written, this character would load back as U+2116
        {932, u"ab\uF86Fd", u"line 2, column 3: the character U+F86F cannot be written in code page 932",
         "ok\r\nab?d\r\n"},
        {65001, std::u16string(u"ab") + char16_t(0xD800) + u"d",
         u"line 2, column 3: the character U+D800 cannot be written in code page 65001",
         "ok\r\nab\xEF\xBF\xBD"
         "d\r\n"},
    };
    for (const Case &c : cases) {
        FileStore fs = storeOf({u"ok", c.bad});
        EXPECT_EQ(fs.writeFileEx(fromQString(path).c_str(), c.cp, 0), -1) << c.cp;
        ASSERT_NE(fs.error, nullptr);
        EXPECT_EQ(fs.error->number, FileStore::ErrorCannotConvert);
        EXPECT_NE(errorText(fs).find(c.where), std::u16string::npos)
            << std::string(QString::fromStdU16String(errorText(fs)).toUtf8());
        EXPECT_EQ(readAll(path), QByteArray("old text\r\n")); // the old file is untouched
        EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("old.txt")});

        // asked for, the substitution is made
        const QString other = dir.path() + QStringLiteral("/sub.txt");
        EXPECT_EQ(fs.writeFileEx(fromQString(other).c_str(), c.cp, 0, nullptr, FileStore::WriteSubstitute), 0);
        EXPECT_EQ(readAll(other), c.substituted) << c.cp;
        QFile::remove(other);
    }
}

TEST(FileStoreWriteTest, TheFirstUnconvertibleCharacterOfALongLineIsFound)
{
    // the line is longer than one converter piece
    QTemporaryDir dir(qvTestHome() + QStringLiteral("/write-XXXXXX"));
    std::u16string longLine(300000, u'a');
    longLine += u"\u03A9\u03A9";
    FileStore fs = storeOf({u"first", longLine});
    EXPECT_EQ(fs.writeFileEx(fromQString(dir.path() + QStringLiteral("/x.txt")).c_str(), 1252, 0), -1);
    EXPECT_NE(errorText(fs).find(u"line 2, column 300001: the character U+03A9"), std::u16string::npos)
        << std::string(QString::fromStdU16String(errorText(fs)).toUtf8());
}

TEST(FileStoreWriteTest, AFailedWriteLeavesTheOldFileAsItWas)
{
    QTemporaryDir dir(qvTestHome() + QStringLiteral("/write-XXXXXX"));
    const QString path = dir.path() + QStringLiteral("/keep.txt");
    const QByteArray old("the old contents\r\n");
    writeBytes(path, old);

    // a full disk, simulated by a file size limit: the write fails part-way
    {
        FileStore fs;
        for (int i = 0; i < 20000; ++i)
            fs.addLine(u"a line that is long enough to pass the limit quickly");
        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int r = fs.writeFileEx(fromQString(path).c_str(), 65001, 0);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(r, -1);
        ASSERT_NE(fs.error, nullptr);
        EXPECT_EQ(fs.error->number, FileStore::ErrorWriteFailed);
        EXPECT_EQ(readAll(path), old);
        EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("keep.txt")});
    }

    // a failing stream reports its failure
    {
        FILE *full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        FileStore fs = storeOf({u"x"});
        EXPECT_EQ(fs.writeFileEx(full, 65001, 0), -1);
        ASSERT_NE(fs.error, nullptr);
        EXPECT_EQ(fs.error->number, FileStore::ErrorWriteFailed);
        std::fclose(full);
    }

    // a target that cannot be opened: five tries, then the open failure message
    {
        FileStore fs = storeOf({u"x"});
        const std::u16string bad = fromQString(dir.path() + QStringLiteral("/no-such-folder/x.txt"));
        EXPECT_EQ(fs.writeFileEx(bad.c_str(), 65001, 0), -1);
        EXPECT_EQ(errorText(fs), u"2011072604: cannot open \"" + bad +
                                     u"\" for writing with mode \"wb\"; is there a write permission problem?");
        EXPECT_EQ(fs.writeFile(bad.c_str()), -1);
        EXPECT_EQ(errorText(fs).rfind(u"2016062100: can't open \"" + bad + u"\" for writing; error ", 0), 0u);
    }

    // a read-only folder (root may write anyway, so only checked for other users)
    if (geteuid() != 0) {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        FileStore fs = storeOf({u"new"});
        EXPECT_EQ(fs.writeFile(fromQString(path).c_str()), -1);
        EXPECT_EQ(readAll(path), old);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // an empty slot is an internal fault; the old file stays
    {
        FileStore fs = storeOf({u"a"});
        fs.setPointerNew(nullptr, 3, true, 0);
        EXPECT_THROW(fs.writeFileEx(fromQString(path).c_str(), 65001, 0), Exception);
        EXPECT_EQ(readAll(path), old);
        EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("keep.txt")});
    }
}

TEST(FileStoreWriteTest, SizesOfTheLines)
{
    FileStore fs = storeOf({u"ab", u"", u"cde"});
    EXPECT_EQ(fs.getNumBytes(), 5u);
    EXPECT_EQ(fs.getNumBytes(FileStore::BytesGuessEol), 5u + 4); // 1.5 per line without a line-end style
    fs.eolType = 3;
    EXPECT_EQ(fs.getNumBytes(FileStore::BytesGuessEol), 5u + 6);
    fs.eolType = 2;
    EXPECT_EQ(fs.getNumBytes(), 5u + 3);
    EXPECT_EQ(fs.getLineSerializedBytes(0), 3u);
    EXPECT_EQ(fs.getLineSerializedBytes(9), 0u);
    EXPECT_GT(fs.getSizeOf(), sizeof(FileStore));
    fs.at(0u)->data()[1] = 0; // a caller cut a line in its buffer
    fs.refresh();
    EXPECT_EQ(fs.at(0u)->length(), 1u);
}
