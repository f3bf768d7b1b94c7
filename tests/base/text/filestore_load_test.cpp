/*
 * Exercises how FileStore turns bytes into lines: the tests feed it fixture files and generated
 * files, then check the chosen code page, the line split, the line-end style and the error record.
 * Most tests are tables of cases run through one loop, so a new case is usually a new row. A lower
 * layer is checked by itself first, with IsTextUnicode called on raw bytes, and the code page
 * sniffing is also called without a load. Files too large or too odd to keep as fixtures are built
 * at run time, and several expectations depend on the process locale or on the flags passed.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/text/FileStore.h"
#include "base/text/IsTextUnicode.h"
#include "base/text/TextBridge.h"
#include "filestore_test_support.h"
#include "platform/KyMemoryStream.h"
#include "qv_locale.h"
#include "qv_test_env.h"

namespace {

QString fixturePath(const char *name) { return qvFixture(QStringLiteral("textfiles/") + QLatin1String(name)); }

// A value-returning function cannot use the ASSERT macros, so a file that will not open is
// recorded as a failure and the caller goes on with an empty array.
QByteArray fixtureBytes(const char *name)
{
    QFile f(fixturePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The tests requested in one call. IsTextUnicode takes this mask in and hands back the subset that
// held, so an expected value can only be made of these three bits.
constexpr int kLoaderMask = IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_NULL_BYTES;

} // namespace

TEST(IsTextUnicodeTest, FixturesGiveTheExpectedResults)
{
    struct Case {
        const char *file;
        int expected;
    } cases[] = {
        {"utf16le_nobom.txt", IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_NULL_BYTES},
        {"utf16le_bom.txt", IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_NULL_BYTES},
        // big-endian text: zero bytes, but neither the mark nor zero-extended units
        {"utf16be_bom.txt", IS_TEXT_UNICODE_NULL_BYTES},
        {"binary.bin", IS_TEXT_UNICODE_NULL_BYTES},
        {"lf.txt", 0},
        {"utf8_bom.txt", 0},
        {"utf8_nobom.txt", 0},
        {"meta_doctype.html", 0},
        {"empty.txt", 0},
    };
    // The mask is both input and output, so it has to be filled again for every row; otherwise a
    // row would ask only for what the previous one had found. The return value is true exactly
    // when a requested bit is left.
    for (const Case &c : cases) {
        const QByteArray bytes = fixtureBytes(c.file);
        int result = kLoaderMask;
        const bool any = IsTextUnicode(bytes.constData(), bytes.size(), &result);
        EXPECT_EQ(result, c.expected) << c.file;
        EXPECT_EQ(any, c.expected != 0) << c.file;
    }
}

TEST(IsTextUnicodeTest, RunsOnlyTheRequestedTests)
{
    const QByteArray bytes = fixtureBytes("utf16le_bom.txt");
    // The file does carry the signature, as the second call shows, but a call that asks only for
    // the ASCII16 test must not report it.
    int result = IS_TEXT_UNICODE_ASCII16;
    EXPECT_FALSE(IsTextUnicode(bytes.constData(), bytes.size(), &result));
    EXPECT_EQ(result, 0);
    result = IS_TEXT_UNICODE_SIGNATURE;
    EXPECT_TRUE(IsTextUnicode(bytes.constData(), bytes.size(), &result));
    EXPECT_EQ(result, IS_TEXT_UNICODE_SIGNATURE);
    // Only the first 256 units count: zero bytes deep in 8-bit text are binary, not UTF-16.
    QByteArray deep = QByteArray("<p>text</p>\n").repeated(100) + QByteArray(64, '\0');
    // One repeat is 12 bytes, so the zero bytes start at offset 1200, well past the 512 bytes that
    // 256 two-byte units cover.
    result = kLoaderMask;
    EXPECT_FALSE(IsTextUnicode(deep.constData(), deep.size(), &result));
    EXPECT_EQ(result, 0);
    // The explicit length 2 keeps the zero byte, which a plain C string would lose. It now sits at
    // offset 1, inside the examined range, and is reported; the 8-bit text around it still fails
    // the other two tests.
    deep = QByteArray("a\0", 2) + deep;
    result = kLoaderMask;
    EXPECT_TRUE(IsTextUnicode(deep.constData(), deep.size(), &result));
    EXPECT_EQ(result, IS_TEXT_UNICODE_NULL_BYTES);
    // one byte is never UTF-16
    result = kLoaderMask;
    EXPECT_FALSE(IsTextUnicode("\0", 1, &result));
    EXPECT_EQ(result, 0);
}

TEST(FileStoreLoadTest, FixturesLoadWithTheirCodePageLinesAndFlags)
{
    // Both lines hold characters outside ASCII, so a wrongly chosen code page shows up in the text
    // and not only in the reported number.
    const std::vector<std::u16string> hello = {u"h\u00e9llo", u"w\u00f6rld \u20ac"};
    // cp is what the caller asks for, with -1 meaning detect; expectedCp 0 means nothing more
    // specific was found. eol is 1 for CR, 2 for LF, 3 for CR LF and 0 when no line end was seen.
    // mark is false only for UTF-16 recognised without a mark, so true does not prove that the
    // file has one. The row that reads utf8_nobom.txt as code page 0 relies on a process locale
    // that is not UTF-8: there the bytes C3 A9 become two characters instead of one.
    struct Case {
        const char *file;
        codepage_t cp;
        flags_t flags;
        int hint;
        codepage_t expectedCp;
        std::vector<std::u16string> lines;
        bool mark;
        int eol;
    } cases[] = {
        {"utf8_bom.txt", -1, 0, 0, 65001, hello, true, 3},
        {"utf8_nobom.txt", -1, FileStore::LoadAnsiAsUtf8, 0, 65001, hello, true, 2},
        {"utf8_nobom.txt", -1, 0, 0, 0, {u"h\u00c3\u00a9llo", u"w\u00c3\u00b6rld \u00e2\u201a\u00ac"}, true, 2},
        {"utf16le_bom.txt", -1, 0, 0, 1200, hello, true, 3},
        {"utf16be_bom.txt", -1, 0, 0, 1201, hello, true, 3},
        {"utf16le_nobom.txt", -1, 0, 0, 1200, {u"hello", u"world"}, false, 3},
        {"utf16le_nobom.txt",
         -1,
         FileStore::LoadNoEncodingCheck | FileStore::LoadNoUtf16Test,
         0,
         0,
         {u"h"},
         true,
         0}, // no UTF-16 test: cut at the first zero byte
        {"xml_decl_double.xml",
         -1,
         FileStore::LoadDetectDeclarations,
         0,
         1252,
         {u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", u"<a>caf\u00e9</a>"},
         true,
         2},
        {"xml_decl_single.xml",
         -1,
         FileStore::LoadDetectDeclarations,
         0,
         0,
         {u"<?xml version='1.0' encoding='windows-1252'?>", u"<a>caf\u00e9</a>"},
         true,
         2},
        {"xml_decl_single_then_double.xml",
         -1,
         FileStore::LoadDetectDeclarations,
         0,
         28592,
         {u"<?xml version='1.0' encoding='windows-1252' standalone=\"iso-8859-2\"?>", u"<a/>"},
         true,
         2},
        {"meta_doctype.html",
         -1,
         FileStore::LoadDetectDeclarations,
         0,
         1252,
         {u"<!DOCTYPE html>", u"<html><head><meta charset=\"windows-1252\"><title>caf\u00e9</title></head></html>"},
         true,
         2},
        {"meta_doctype.html",
         -1,
         0,
         0,
         0,
         {u"<!DOCTYPE html>", u"<html><head><meta charset=\"windows-1252\"><title>caf\u00e9</title></head></html>"},
         true,
         2},
        {"meta_php.php",
         -1,
         FileStore::LoadDetectDeclarations,
         0,
         28592,
         {u"<?php echo 1; ?>", u"<meta charset='iso-8859-2'>", u"<p>\u0141\u00f3d\u017a</p>"},
         true,
         2},
        {"charset.css",
         -1,
         FileStore::LoadDetectDeclarations,
         0,
         1252,
         {u"@charset \"windows-1252\";", u"body { content: \"caf\u00e9\"; }"},
         true,
         2},
        {"ansi1252.txt", -1, 0, 0, 0, {u"caf\u00e9 \u20ac", u"na\u00efve"}, true, 2},
        {"ansi1252.txt", 1252, 0, 0, 1252, {u"caf\u00e9 \u20ac", u"na\u00efve"}, true, 2},
        {"empty.txt", -1, 0, 0, 0, {}, true, 0},
        {"lf.txt", -1, 0, 0, 0, {u"abc"}, true, 2},
        {"crlf_blank.txt", -1, 0, 0, 0, {u"abc", u""}, true, 3},
        {"cr.txt", -1, 0, 0, 0, {u"a", u"b"}, true, 1},
        {"cr_cr_lf.txt", -1, 0, 0, 0, {u"a", u"", u"b"}, true, 1},
        {"cr_cr_lf.txt", -1, FileStore::LoadCrCrLfIsCr, 0, 0, {u"a", u"b"}, true, 1},
    };
    for (const Case &c : cases) {
        // One file appears in several rows, so the flags are needed to tell which row failed.
        SCOPED_TRACE(std::string(c.file) + " flags " + std::to_string(c.flags));
        FileStore fs;
        fs.fileTypeHint = c.hint;
        const std::u16string path = fromQString(fixturePath(c.file));
        // A failed load ends the whole test, because the checks after it would only describe an
        // empty store; the error text is printed to show why.
        ASSERT_EQ(fs.loadFileEx(path.c_str(), "rb", c.cp, c.flags), 1)
            << std::string(QString::fromStdU16String(errorText(fs)).toUtf8());
        EXPECT_EQ(fs.codePage, c.expectedCp);
        EXPECT_EQ(linesOf(fs), c.lines);
        EXPECT_EQ(fs.markFlag, c.mark);
        EXPECT_EQ(fs.eolType, c.eol);
        EXPECT_EQ(std::u16string(fs.fileName.c_str()), path);
        EXPECT_EQ(fs.error, nullptr);
    }
}

TEST(FileStoreLoadTest, MetaCharsetOnlyWhereItsConditionsHold)
{
    // An expected 0 means that the charset in the file was passed over, not that it was read as
    // some other value.
    struct Case {
        const char *file;
        int hint;
        codepage_t expected;
    } cases[] = {
        {"meta_nodoctype.html", 0, 0},    // no doctype, <html or <?php first: not looked for
        {"meta_nodoctype.html", 1, 1252}, // the hint makes any text HTML
        {"meta_first.html", 1, 0},        // "<meta" at the very first position is not counted
        {"meta_doctype.html", 0, 1252},
    };
    for (const Case &c : cases) {
        FileStore fs;
        // The hint has to be set before the load, since it takes part in deciding whether the text
        // counts as HTML.
        fs.fileTypeHint = c.hint;
        const std::u16string path = fromQString(fixturePath(c.file));
        ASSERT_EQ(fs.loadFileEx(path.c_str(), "rb", -1, FileStore::LoadDetectDeclarations), 1);
        EXPECT_EQ(fs.codePage, c.expected) << c.file << " hint " << c.hint;
        EXPECT_EQ(fs.fileTypeHint, c.hint); // kept across the load
    }
}

TEST(FileStoreLoadTest, FailuresFillTheErrorRecord)
{
    // Positions in the messages count from 0: in ansi1252.txt the three bytes of "caf" come first,
    // so the bad byte E9 is at position 3.
    struct Case {
        const char *file;
        flags_t flags;
        int number;
        const char16_t *text; // expected start of the error text
    } cases[] = {
        {"binary.bin", FileStore::LoadRefuseBinary, FileStore::ErrorBinary, u"2016103100: stream is binary"},
        // odd length, so no UTF-16 test: the 8-bit check refuses the zero bytes
        {"binary.bin", 0, FileStore::ErrorBadAnsi, u"2017030305: "},
        {"bad_utf8.txt", 0, FileStore::ErrorBadUtf8,
         u"2017022700: UTF-8 encoding problem found. Found bad byte(s) at position 7. "},
        // LoadAnsiAsUtf8: an undeclared windows-1252 text is read as UTF-8 and refused
        {"ansi1252.txt", FileStore::LoadAnsiAsUtf8, FileStore::ErrorBadUtf8,
         u"2017022700: UTF-8 encoding problem found. Found bad byte(s) at position 3. "},
    };
    for (const Case &c : cases) {
        FileStore fs;
        const std::u16string path = fromQString(fixturePath(c.file));
        EXPECT_EQ(fs.loadFileEx(path.c_str(), "rb", -1, c.flags), FileStore::LoadFailed) << c.file;
        // Stops here if there is no record, because the next lines dereference it.
        ASSERT_NE(fs.error, nullptr) << c.file;
        EXPECT_EQ(fs.error->number, c.number) << c.file;
        const std::u16string text = errorText(fs);
        // rfind with start 0 can only match at the very beginning, so this is a "starts with"
        // check; the rest of the message is left open.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.file << ": " << std::string(QString::fromStdU16String(text).toUtf8());
        EXPECT_EQ(fs.size(), 0u);
        EXPECT_TRUE(fs.fileName.isEmpty());
    }
    // the encoding check can be skipped
    FileStore fs;
    const std::u16string bad = fromQString(fixturePath("bad_utf8.txt"));
    // The same file that was refused above now loads as two lines, so this flag trades the error
    // for whatever the decoder makes of the bad bytes.
    EXPECT_EQ(fs.loadFileEx(bad.c_str(), "rb", -1, FileStore::LoadNoEncodingCheck), 1);
    EXPECT_EQ(fs.size(), 2u);
}

TEST(FileStoreLoadTest, OpeningAndQuotedPaths)
{
    const std::u16string path = fromQString(fixturePath("lf.txt"));
    FileStore fs;
    // A matching pair of quotes is taken off before opening, and fileName then holds the bare
    // path.
    const std::u16string quoted = u"\"" + path + u"\"";
    EXPECT_EQ(fs.loadFileEx(quoted.c_str(), "rb", -1, 0), 1);
    EXPECT_EQ(fs.size(), 1u);
    EXPECT_EQ(std::u16string(fs.fileName.c_str()), path);

    // A single leading quote is kept as part of the name, so no such file exists: error 2 is
    // ENOENT, and the message repeats the name with its quote. Without LoadRetryOpen there is just
    // one try.
    const std::u16string leadingOnly = u"\"" + path;
    EXPECT_EQ(fs.loadFileEx(leadingOnly.c_str(), "rb", -1, 0), FileStore::LoadFailed);
    EXPECT_EQ(errorText(fs).rfind(u"2006040600: can't open \"" + leadingOnly + u"\" in 1 try(ies); error 2: ", 0), 0u);

    // The cast picks the path overload; a bare nullptr would fit the stream overload as well. The
    // stream form takes its FILE pointer by reference, hence the named null variable below.
    EXPECT_EQ(fs.loadFileEx(static_cast<const char16_t *>(nullptr)), FileStore::LoadFailed);
    FILE *none = nullptr;
    EXPECT_EQ(fs.loadFileEx(none, true, -1, 0), FileStore::LoadFailed);
    EXPECT_EQ(fs.error->number, 9805261);

    // with LoadRetryOpen the opening is tried five times
    const std::u16string missing = fromQString(qvTestHome() + QStringLiteral("/no-such-file.txt"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(fs.loadFileEx(missing.c_str(), "rb", -1, FileStore::LoadRetryOpen), FileStore::LoadFailed);
    // Only a lower bound is checked: it shows that the five tries are spaced out in time, while a
    // slow machine cannot make the test fail.
    EXPECT_GE(timer.elapsed(), 700);
    EXPECT_NE(errorText(fs).find(u" in 5 try(ies); error 2: "), std::u16string::npos);
}

TEST(FileStoreLoadTest, EmptyPrefixAndStreamLoads)
{
    FileStore fs;
    const std::u16string empty = fromQString(fixturePath("empty.txt"));
    ASSERT_EQ(fs.loadFileEx(empty.c_str()), 1);
    EXPECT_EQ(fs.size(), 0u);
    // state[0] matches the number of bytes read: 0 here, 2048 after the prefix load below, and -1
    // after a reset.
    EXPECT_EQ(fs.state[0], 0);

    // LoadPrefixOnly reads at most the first 2048 bytes
    const QString big = qvTestHome() + QStringLiteral("/big.txt");
    {
        // The inner block closes the file, which flushes its buffer, before the load opens it by
        // name.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'x'));
    }
    // The same store is loaded again and again here, and each load replaces the earlier lines: the
    // next one ends with 2 lines, not 3.
    ASSERT_EQ(fs.loadFileEx(fromQString(big).c_str(), "rb", -1, FileStore::LoadPrefixOnly), 1);
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs.at(0u)->length(), 2048u);
    EXPECT_EQ(fs.state[0], 2048);

    // from an open stream; the stream is closed when asked
    FILE *file = std::fopen(QFile::encodeName(fixturePath("utf16be_bom.txt")).constData(), "rb");
    ASSERT_NE(file, nullptr);
    // With true as second argument the load closes the stream and sets the caller's variable to
    // null, so the test must not close it again.
    ASSERT_EQ(fs.loadFileEx(file, true, -1, 0), 1);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(fs.codePage, 1201);
    EXPECT_EQ(fs.size(), 2u);
}

TEST(FileStoreLoadTest, DetectionTable)
{
    // mark is 1 for a UTF-8 mark, 2 for UTF-16BE, 4 for UTF-16LE and 8 when the bytes have no
    // mark. Two of the three UTF-8 mark bytes count as none. Every row passes flags 0, so this
    // function looks for declarations without LoadDetectDeclarations, which loadFileEx needs for
    // the same result.
    struct Case {
        const char *bytes;
        int fileType;
        flags_t flags;
        bool found;
        codepage_t cp;
        unsigned mark;
    } cases[] = {
        {"\xEF\xBB\xBFx", 0, 0, true, 65001, 1},
        {"\xFE\xFFx", 0, 0, true, 1201, 2},
        {"\xFF\xFEx", 0, 0, true, 1200, 4},
        {"\xEF\xBBx", 0, 0, false, -1, 8},
        {"  <?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 0, 0, true, 65001, 8},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"\n?>", 0, 0, false, -1, 8}, // declaration over two lines
        {"<?xml version=\"1.0\" encoding=\"utf-8\" ?x>", 0, 0, false, -1, 8}, // '?' must close it
        {"<?XML version=\"1.0\" encoding=\"utf-8\"?>", 0, 0, false, -1, 8},   // case-sensitive
        {"<?xml version=\"1.0\" encoding=\"no-such-charset\"?>", 0, 0, false, -1, 8},
        {"<!DOCTYPE html><meta charset=utf-8>", 0, 0, true, 65001, 8},
        {"<!doctype html><META CHARSET = \"utf-8\">", 0, 0, false, -1, 8}, // "charset=" must be whole
        {"<!DOCTYPEhtml><meta charset=utf-8>", 0, 0, false, -1, 8},        // DOCTYPE needs its space
        {"<html><meta http-equiv=x content=\"text/html; charset= 'windows-1252'\">", 0, 0, true, 1252, 8},
        {"<p><meta charset=utf-8>", 0, 0, false, -1, 8},
        {"<p><meta charset=utf-8>", 1, 0, true, 65001, 8},
        {"<html><meta charset=;utf-8>", 0, 0, false, -1, 8},
        {"@charset \"windows-1252\";", 0, 0, true, 1252, 8},
        {"@charset \"windows-1252\n\";", 0, 0, false, -1, 8},
        {"@CHARSET \"windows-1252\";", 0, 0, false, -1, 8},
    };
    for (const Case &c : cases) {
        // A failed detection must leave -1 here. The 99 is no valid answer, so a call that forgets
        // to set the mark is noticed.
        codepage_t cp = -1;
        unsigned mark = 99;
        // strlen is enough because no row contains a zero byte; a UTF-16 text with one would be
        // cut short.
        const bool found = FileStore::loadWholeFile_SetCodePage(c.bytes, std::strlen(c.bytes), cp, c.fileType, &mark,
                                                                c.flags);
        EXPECT_EQ(found, c.found) << c.bytes;
        EXPECT_EQ(cp, c.cp) << c.bytes;
        EXPECT_EQ(mark, c.mark) << c.bytes;
    }
    // the file and byte forms
    EXPECT_EQ(FileStore::guessCodePageFromFile(fromQString(fixturePath("charset.css")).c_str(), 0, nullptr, 0), 1252);
    // -1 says that nothing was found, which differs from code page 0, the value a load settles on
    // for the same file.
    EXPECT_EQ(FileStore::guessCodePageFromFile(fromQString(fixturePath("lf.txt")).c_str(), 0, nullptr, 0), -1);
    EXPECT_EQ(FileStore::guessCodePageFromFile(u"", 0, nullptr, 0), -1);
    const char meta[] = "<p><meta charset=\"utf-8\">";
    // The length leaves out the literal's terminating zero. File type 1 treats the text as HTML,
    // while with type 0 the leading "<p>" does not qualify and the charset is ignored.
    EXPECT_EQ(FileStore::guessCodePageFromStream(meta, sizeof meta - 1, 1), 65001);
    EXPECT_EQ(FileStore::guessCodePageFromStream(meta, sizeof meta - 1, 0), -1);
    KyMemoryStream stream;
    unsigned mark = 99;
    // An empty stream reports mark 0, unlike text without a mark, which gives 8.
    EXPECT_EQ(FileStore::guessCodePageFromStream(&stream, 0, &mark, 0), -1);
    EXPECT_EQ(mark, 0u);
    // The length is given because the text contains a zero byte. The guess that follows works
    // without rewinding the stream after the write.
    stream.write("\xFE\xFF\0x", 4);
    EXPECT_EQ(FileStore::guessCodePageFromStream(&stream, 0, &mark, 0), 1201);
    EXPECT_EQ(mark, 2u);
    EXPECT_EQ(FileStore::guessCodePageFromStream(static_cast<const KyMemoryStream *>(nullptr), 0, &mark, 0), -1);
}

TEST(FileStoreLoadTest, CodePageTablesAndSizes)
{
    // 0 and -1 stand for "default" and "detect" in these calls, so they must not pass as Unicode.
    for (codepage_t cp : {1200, 1201, 12000, 12001, 65000, 65001})
        EXPECT_TRUE(FileStore::isUnicodeCodePage(cp)) << cp;
    for (codepage_t cp : {0, -1, 1252, 28592})
        EXPECT_FALSE(FileStore::isUnicodeCodePage(cp)) << cp;
    // The variable is reused on purpose: each call has to overwrite the old value. Were the bits
    // merged, the second check would see 3 instead of 2.
    unsigned mark = 99;
    FileStore::setBOMOutFlagsForCodePage(65001, mark);
    EXPECT_EQ(mark, 1u);
    FileStore::setBOMOutFlagsForCodePage(1201, mark);
    EXPECT_EQ(mark, 2u);
    FileStore::setBOMOutFlagsForCodePage(1200, mark);
    EXPECT_EQ(mark, 4u);
    FileStore::setBOMOutFlagsForCodePage(1252, mark);
    EXPECT_EQ(mark, 0u);

    // sizes are not limited to 32 bits: a sparse file of 4 GiB and a bit
    const QString huge = qvTestHome() + QStringLiteral("/huge.bin");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Cut to 32 bits this size would read as 5. The 1 is widened before the shift because
        // shifting a 32-bit int by 32 is undefined.
        ASSERT_TRUE(f.resize((qint64(1) << 32) + 5));
    }
    uint64_t size = 0;
    EXPECT_TRUE(FileStore::getFileSize(fromQString(huge).c_str(), &size));
    EXPECT_EQ(size, (uint64_t(1) << 32) + 5);
    EXPECT_FALSE(FileStore::isFileEmpty(fromQString(huge).c_str()));
    // Once the file is gone, the size call fails and also clears the 4 GiB value left in size.
    // isFileEmpty answers true for a missing file as well, so a caller cannot use it to tell
    // missing from empty.
    QFile::remove(huge);
    EXPECT_FALSE(FileStore::getFileSize(fromQString(huge).c_str(), &size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(FileStore::isFileEmpty(fromQString(huge).c_str()));
    EXPECT_TRUE(FileStore::isFileEmpty(fromQString(fixturePath("empty.txt")).c_str()));
}

TEST(FileStoreLoadTest, CopiesAndReset)
{
    FileStore fs;
    ASSERT_EQ(fs.loadFileEx(fromQString(fixturePath("utf16le_bom.txt")).c_str()), 1);
    FileStore copy(fs);
    EXPECT_TRUE(copy == fs);
    EXPECT_EQ(copy.codePage, 1200);
    EXPECT_EQ(copy.eolType, 3);
    EXPECT_EQ(linesOf(copy), linesOf(fs));
    // Adding a line to the copy alone must break the equality, which shows that the two stores do
    // not share one list of lines.
    copy.addLine(u"more");
    EXPECT_FALSE(copy == fs);

    fs.reset();
    EXPECT_EQ(fs.size(), 0u);
    EXPECT_EQ(fs.codePage, 0);
    EXPECT_EQ(fs.state[0], -1);
    EXPECT_EQ(fs.currentLocation.line, 1);
    EXPECT_TRUE(fs.markFlag);

    fs.loadString(StrStore(u"x\r\ny"));
    EXPECT_EQ(linesOf(fs), (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_EQ(fs.eolType, 3);
    // Two characters plus a two-byte line end for each of the two lines gives 6, although the
    // string itself has only 4: the last line is counted as if it had a line end.
    EXPECT_EQ(fs.getNumBytes(), 2u + 2 * 2);
}

TEST(FileStoreLoadTest, LargeTextsDecodeAcrossConverterPieces)
{
    // three-byte characters over more than 16 MiB: some straddle the points
    // where the decoder cuts the bytes into pieces
    const QString path = qvTestHome() + QStringLiteral("/euros.txt");
    // 5592405 + 1000 = 5593405 characters, or 16780215 bytes. 2^24 is not a multiple of 3, so a
    // cut at byte 16777216 leaves one byte of a character before it and two after it.
    const int count = (1 << 24) / 3 + 1000;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes;
        bytes.reserve(count * 3 + 1);
        for (int i = 0; i < count; ++i)
            bytes.append("\xE2\x82\xAC", 3);
        bytes.append('\n');
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    FileStore fs;
    // The code page is given outright, so the result does not depend on detection or on the
    // locale.
    ASSERT_EQ(fs.loadFileEx(fromQString(path).c_str(), "rb", 65001, 0), 1);
    ASSERT_EQ(fs.size(), 1u);
    const StrStore *line = fs.at(0u);
    // The length is checked first: a character lost or doubled at a cut shows here as a plain
    // number, before the full comparison.
    ASSERT_EQ(line->length(), uint64_t(count));
    EXPECT_EQ(std::u16string(line->c_str(), line->length()), std::u16string(size_t(count), u'\u20ac'));
    QFile::remove(path);
}

// Undeclared, unmarked bytes take the locale's code page where they are valid
// in it, else windows-1252; a declaration still decides, except that one
// naming UTF-16 or UTF-32, read from 8-bit bytes, means UTF-8.  Whatever was
// chosen, the lines written back in it are the bytes read.
TEST(FileStoreLoadTest, UndeclaredTextTakesTheLocaleCodePageAndRoundTrips)
{
    // The two columns differ only for enc_utf8.html, which is undeclared and valid UTF-8.
    // enc_cp1252.html falls back to 0 even in the UTF-8 locale, and enc_ascii.html stays 0 in
    // both. A windows-1252 declaration wins over the locale even on the UTF-8 page.
    struct Case {
        const char *file;
        codepage_t utf8Locale, cLocale;
    } cases[] = {
        {"enc_ascii.html", 0, 0},
        {"enc_utf8.html", 65001, 0},
        {"enc_cp1252.html", 0, 0},
        {"enc_utf8_declared_1252.html", 1252, 1252},
        {"enc_utf8_declared_utf16.html", 65001, 65001},
        {"enc_ascii_declared_utf16le.html", 65001, 65001},
        {"enc_xml_declared_utf16be.xml", 65001, 65001},
        {"utf8_bom.txt", 65001, 65001},
    };
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's output.
    const QString out = QDir::temp().filePath(QStringLiteral("qv_filestore_locale_%1.txt").arg(getpid()));
    for (const char *locale : {"C.UTF-8", "C"}) {
        // Must be in place before the loads of this pass, since their result depends on the
        // locale. A system without C.UTF-8 fails the test here rather than skipping it.
        const QvLocaleScope scope(locale);
        ASSERT_TRUE(scope.ok()) << locale;
        const bool utf8 = std::string(locale) == "C.UTF-8";
        EXPECT_EQ(KyCodePage::localeCodePage(), utf8 ? 65001 : 0);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.file) + " in " + locale);
            FileStore fs;
            ASSERT_EQ(
                fs.loadFileEx(fromQString(fixturePath(c.file)).c_str(), "rb", -1, FileStore::LoadDetectDeclarations),
                FileStore::LoadOk)
                << std::string(QString::fromStdU16String(errorText(fs)).toUtf8());
            EXPECT_EQ(fs.codePage, utf8 ? c.utf8Locale : c.cLocale);
            const QByteArray bytes = fixtureBytes(c.file);
            // Taken from the bytes and not from fs.markFlag, which is also true for files without
            // a mark.
            const int mark = bytes.startsWith("\xEF\xBB\xBF") ? 1 : 0;
            // The writer ends the last line too, and any style but 3 is written as LF. A fixture
            // therefore has to use LF or CR LF throughout and finish with a line end to come back
            // byte for byte. Success is 0 here, whereas a load returns 1.
            ASSERT_EQ(fs.writeFileEx(fromQString(out).c_str(), fs.codePage, mark, fs.eolType == 3 ? u"\r\n" : u"\n"),
                      0);
            QFile written(out);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), bytes);
        }
        // The declaration sniff alone answers the same for the UTF-16 names.
        const QByteArray page = fixtureBytes("enc_ascii_declared_utf16le.html");
        codepage_t cp = -1;
        // The mark pointer may be null when the caller does not want that answer.
        EXPECT_TRUE(FileStore::loadWholeFile_SetCodePage(page.constData(), uint64_t(page.size()), cp, 0, nullptr, 0));
        EXPECT_EQ(cp, 65001);
    }
    QFile::remove(out);
}

// Reading takes regular files only: a FIFO without a writer fails at once,
// even with the retrying open, and says what it is.
TEST(FileStoreLoadTest, AFifoIsRefusedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("list.lst"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::u16string p = fifo.toStdU16String();
    FileStore fs;
    // Opening a FIFO for reading normally blocks until a writer appears, so if the file type were
    // not checked first, this test would hang instead of failing.
    EXPECT_EQ(fs.loadFileEx(p.c_str(), "rb", -1, FileStore::LoadRetryOpen), FileStore::LoadFailed);
    ASSERT_TRUE(fs.error);
    EXPECT_EQ(fs.error->number, FileStore::ErrorNotRegular);
    EXPECT_NE(std::u16string(fs.error->text->c_str()).find(u"FIFO"), std::u16string::npos);
    unsigned flags = 0;
    // The two static helpers take a path as well and must return without waiting for a writer: one
    // says it is not HTML, the other that no code page was found, even with the HTML hint.
    EXPECT_FALSE(FileStore::looksLikeHTML(p.c_str(), &flags));
    EXPECT_EQ(FileStore::guessCodePageFromFile(p.c_str(), 1, nullptr, 0), -1);
}
