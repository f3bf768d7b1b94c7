/*
 * Checks the base helpers: the lookup3 and MD5 hashes against known values, then string copies,
 * file reading and copying, opening URLs and starting programs. Tests that could show a message
 * box or reach the desktop use a fixture whose hooks record the calls instead, so a test can
 * compare both the result and what the user would have seen. File tests work in temporary folders
 * of their own. The last test inspects the running test program itself, so what this program links
 * against is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/helpers/KyHelpersHash.h"

namespace {

// The buffer holds 32 hex digits and the terminating zero, which the conversion to a string relies
// on.
std::u16string md5(const std::string &s)
{
    char16_t out[33];
    KyStuff::Kymd5_Hex(s.data(), s.size(), out);
    return out;
}

} // namespace

TEST(Lookup3, PublishedValues)
{
    // An empty key is not mixed at all: the result is the start value 0xdeadbeef plus the seed.
    // With the seed 0xdeadbeef the 32-bit sum wraps to 0xbd5b7dde.
    EXPECT_EQ(KyStuff::Kyhashlittle("", 0, 0), 0xdeadbeefu);
    EXPECT_EQ(KyStuff::Kyhashlittle("", 0, 0xdeadbeef), 0xbd5b7ddeu);
    const char *text = "Four score and seven years ago";
    EXPECT_EQ(KyStuff::Kyhashlittle(text, 30, 0), 0x17770551u);
    EXPECT_EQ(KyStuff::Kyhashlittle(text, 30, 1), 0xcd628161u);
    // hashlittle2's published pairs (c, b) for the seeds (c, b).
    struct Case {
        const char *key;
        size_t n;
        uint32_t c, b, outC, outB;
    };
    // Both values are seeds on entry and results on return. For the empty key c ends as 0xdeadbeef
    // plus both seeds: with both set to 0xdeadbeef that is 0xbd5b7dde + 0xdeadbeef, which wraps to
    // 0x9c093ccd.
    for (const Case &k :
         {Case{"", 0, 0, 0, 0xdeadbeefu, 0xdeadbeefu}, Case{"", 0, 0, 0xdeadbeef, 0xbd5b7ddeu, 0xdeadbeefu},
          Case{"", 0, 0xdeadbeef, 0xdeadbeef, 0x9c093ccdu, 0xbd5b7ddeu},
          Case{text, 30, 0, 0, 0x17770551u, 0xce7226e6u}}) {
        uint32_t c = k.c, b = k.b;
        KyStuff::Kyhashlittle2(k.key, k.n, c, b);
        EXPECT_EQ(c, k.outC);
        EXPECT_EQ(b, k.outB);
    }
}

// Lookup3 takes its input in blocks of 12 bytes and may read aligned keys in larger units than
// unaligned ones. Lengths 0 to 30 cover each possible tail after zero, one and two blocks, and the
// offsets 1 to 3 cover the other positions within a 32-bit word.
TEST(Lookup3, SameValueForEveryAlignmentAndLength)
{
    const char *text = "Four score and seven years ago";
    // Aligned so that offset 0 really is the aligned reference case; 64 bytes leave room for 30 at
    // offset 3.
    alignas(8) unsigned char buf[64];
    for (size_t len = 0; len <= 30; ++len) {
        std::memcpy(buf, text, len);
        const uint32_t ref = KyStuff::Kyhashlittle(buf, len, 7);
        for (size_t off = 1; off < 4; ++off) {
            std::memcpy(buf + off, text, len);
            EXPECT_EQ(KyStuff::Kyhashlittle(buf + off, len, 7), ref) << len << " at +" << off;
        }
    }
}

TEST(Md5, Rfc1321Suite)
{
    EXPECT_EQ(md5(""), u"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5("a"), u"0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(md5("abc"), u"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5("message digest"), u"f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5("abcdefghijklmnopqrstuvwxyz"), u"c3fcd3d76192e4007dfb496cca67e13b");
    EXPECT_EQ(md5("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              u"d174ab98d277d9f5a5611c2c9f419d9f");
    EXPECT_EQ(md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              u"57edf4a22be3c955ac49da2e2107b67a");
    // Padding edges: 55, 56 and 64 bytes.
    EXPECT_EQ(md5(std::string(55, 'a')), u"ef1772b6dff9a122358552954ad0df65");
    // With 55 bytes, the 0x80 byte and the 8-byte length fill one 64-byte block exactly. One byte
    // more pushes the length into a second block, and 64 bytes need a whole block of padding.
    EXPECT_EQ(md5(std::string(56, 'a')), u"3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5(std::string(64, 'a')), u"014842d480b571495a4a0363793f7367");
}

TEST(Md5, LengthBeyond32BitBitCount)
{
    // 600 MiB of zero bytes: its bit count needs more than 32 bits.
    std::vector<unsigned char> big(600u << 20, 0);
    // 600 MiB are 629,145,600 bytes or 5,033,164,800 bits, above the 4,294,967,296 that 32 bits
    // can count. A length kept in a single 32-bit word would give another digest.
    char16_t out[33];
    KyStuff::Kymd5_Hex(big.data(), big.size(), out);
    EXPECT_EQ(std::u16string(out), u"e4d6540f99f187bab7d5e0f47e5969a9");
}

TEST(Helpers, ContainsNull)
{
    // A null pointer gives false whatever the length says, so it must not be read.
    EXPECT_FALSE(KyStuff::containsNull(nullptr, 4));
    // The length leaves out the literal's terminator, which would otherwise be found as a null.
    EXPECT_FALSE(KyStuff::containsNull("abc", 3));
    EXPECT_TRUE(KyStuff::containsNull("a\0c", 3));
}

// ---- helpers on strings, files and programs ----------------------------------

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include "base/helpers/KyHelpers.h"

namespace {

// The three vectors run in parallel: the same index in each belongs to the same message box.
struct Captured {
    std::vector<std::u16string> texts, captions;
    std::vector<unsigned> styles;
};

// Installs a message box and URL opener that record instead of showing.
class HelperHooks : public ::testing::Test {
protected:
    // Each setter returns the handler it replaces, which is kept for TearDown. The new handlers
    // capture this fixture, so they must not stay installed after it is gone.
    void SetUp() override
    {
        oldBox = KyStuff::setSystemMessageBoxHandler(
            [this](QWidget *, const char16_t *text, const char16_t *caption, unsigned style) {
                boxes.texts.push_back(text);
                boxes.captions.push_back(caption);
                boxes.styles.push_back(style);
            });
        oldOpener = KyStuff::setUrlOpener([this](const QUrl &url) {
            opened.push_back(url);
            return openResult;
        });
    }
    void TearDown() override
    {
        KyStuff::setSystemMessageBoxHandler(oldBox);
        KyStuff::setUrlOpener(oldOpener);
    }
    Captured boxes;
    std::vector<QUrl> opened;
    // What the fake opener answers; a test sets it to false to play a desktop that fails to open
    // the URL.
    bool openResult = true;
    KyStuff::SystemMessageBoxHandler oldBox;
    KyStuff::UrlOpener oldOpener;
};

// Returns a temporary, so a pointer from u(x).c_str() is valid only until the end of the full
// expression it is used in.
std::u16string u(const QString &s) { return s.toStdU16String(); }

// A failed ASSERT leaves only this function; the calling test is marked failed but runs on. The
// data is on disk once f is closed at the end of the scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The marker text keeps a missing file apart from an empty one, which some tests below depend on.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(Helpers, Md5IntoString)
{
    StrStore out(u"keep:");
    KyStuff::Kymd5(out, "abc", 3, KyStuff::MD5_APPEND);
    EXPECT_EQ(std::u16string(out.c_str()), u"keep:900150983cd24fb0d6963f7d28e17f72");
    // Without MD5_APPEND the old content is replaced, so the "keep:" prefix is gone.
    KyStuff::Kymd5(out, "abc", 3, 0);
    EXPECT_EQ(std::u16string(out.c_str()), u"900150983cd24fb0d6963f7d28e17f72");
    // Null data leaves an empty string, neither the previous digest nor the digest of an empty
    // input.
    KyStuff::Kymd5(out, nullptr, 3, 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST(Helpers, BoundedCopies)
{
    char16_t dest[8];
    // The limit counts the terminator. "abc" needs exactly 4 and fits, while a longer source
    // returns false and is cut to "ab", one character shorter than the space would allow.
    EXPECT_FALSE(kystrcpy(dest, u"abcdef", 4));
    EXPECT_EQ(std::u16string(dest), u"ab");
    EXPECT_TRUE(kystrcpy(dest, u"abc", 4));
    EXPECT_EQ(std::u16string(dest), u"abc");
    dest[0] = u'x';
    // With a limit of 0 there is no room even for a terminator, so the destination must stay
    // untouched; the x set before shows it.
    EXPECT_FALSE(kystrcpy(dest, u"abc", 0));
    EXPECT_EQ(dest[0], u'x');
    char narrow[4];
    EXPECT_FALSE(kystrcpy(narrow, "abcdef", 4));
    EXPECT_STREQ(narrow, "ab");
    EXPECT_EQ(std::u16string(TRUEFALSEToYesNoW(true)), u"YES");
    EXPECT_EQ(std::u16string(KyStuff::getString(1)), u"Options \u25BC");
    EXPECT_EQ(KyStuff::getString(2), nullptr);
}

TEST(Helpers, ReadWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.bin");
    writeFile(path, QByteArray("ab\0cd", 5));
    FILE *f = fopen(QFile::encodeName(path).constData(), "rb");
    ASSERT_TRUE(f);
    int32_t size = 0;
    // Starts nonzero to show that success really sets it to 0.
    int err = 7;
    char *buf = readFile(f, size, &err);
    ASSERT_TRUE(buf);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(err, 0);
    // Six bytes are compared although size is 5: the buffer carries an extra zero behind the data,
    // which size does not count. The zero inside the data must not end the read. The caller frees
    // the buffer with delete[].
    EXPECT_EQ(std::string(buf, 6), std::string("ab\0cd\0", 6));
    delete[] buf;
    fclose(f);

    writeFile(path, QByteArray());
    f = fopen(QFile::encodeName(path).constData(), "rb");
    buf = readFile(f, size, &err);
    // An empty file still gives a buffer, holding just the closing zero, so null stays distinct
    // from an empty result.
    ASSERT_TRUE(buf);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buf[0], 0);
    delete[] buf;
    EXPECT_TRUE(CloseFile(nullptr, f));
    // No file to close counts as success.
    EXPECT_TRUE(CloseFile(nullptr, nullptr));
}

// Walks through the result codes: 0 copied, 1 an existing backup was kept and nothing copied, 2
// the target exists and may not be overwritten, -1 the source is missing. The steps build on each
// other, since each starts from the target and backup the one before left behind.
TEST(Helpers, CopyWithBackups)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src.txt");
    const QString dst = dir.path() + QStringLiteral("/dst.txt");
    const QString bak = dst + QStringLiteral(".bak");
    writeFile(src, "new");

    EXPECT_EQ(KyCopyFileW(u(src).c_str(), u(dst).c_str(), KyStuff::COPY_BACKUP), 0); // nothing to back up yet
    EXPECT_EQ(readAll(dst), "new");
    EXPECT_FALSE(QFile::exists(bak));

    writeFile(dst, "old");
    EXPECT_EQ(KyCopyFileW(u(src).c_str(), u(dst).c_str(), KyStuff::COPY_NO_OVERWRITE), 2);
    EXPECT_EQ(readAll(dst), "old");

    EXPECT_EQ(KyCopyFileW(u(src).c_str(), u(dst).c_str(), KyStuff::COPY_BACKUP), 0);
    EXPECT_EQ(readAll(dst), "new");
    EXPECT_EQ(readAll(bak), "old");

    writeFile(dst, "third");
    // The backup from the previous step still exists, and COPY_KEEP_BACKUP protects it. Copying
    // anyway would lose "third", which has no backup.
    EXPECT_EQ(KyCopyFileW(u(src).c_str(), u(dst).c_str(), KyStuff::COPY_BACKUP | KyStuff::COPY_KEEP_BACKUP),
              1); // backup kept, nothing copied
    EXPECT_EQ(readAll(dst), "third");
    EXPECT_EQ(readAll(bak), "old");

    const QString missing = dir.path() + QStringLiteral("/none.txt");
    EXPECT_EQ(KyCopyFileW(u(missing).c_str(), u(dst).c_str(), 0), -1);
    // A missing source must be noticed before the target is touched.
    EXPECT_EQ(readAll(dst), "third");

    // The second source folder's file replaces the first one's.
    QDir(dir.path()).mkdir(QStringLiteral("a"));
    QDir(dir.path()).mkdir(QStringLiteral("b"));
    QDir(dir.path()).mkdir(QStringLiteral("t"));
    writeFile(dir.path() + QStringLiteral("/a/x.cfg"), "from a");
    writeFile(dir.path() + QStringLiteral("/b/x.cfg"), "from b");
    // The target folder comes first, then the two source folders in the order they are copied.
    KyCopyFile200909W(u"x.cfg", u(dir.path() + QStringLiteral("/t")).c_str(),
                      u(dir.path() + QStringLiteral("/a")).c_str(), u(dir.path() + QStringLiteral("/b")).c_str(), 0);
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/t/x.cfg")), "from b");
    // Without overwriting, an existing target stops at the first folder.
    KyCopyFile200909W(u"x.cfg", u(dir.path() + QStringLiteral("/t")).c_str(),
                      u(dir.path() + QStringLiteral("/a")).c_str(), u(dir.path() + QStringLiteral("/b")).c_str(),
                      KyStuff::COPY_NO_OVERWRITE);
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/t/x.cfg")), "from b");

    KyStuff::DeleteFileW(u(dst).c_str());
    EXPECT_FALSE(QFile::exists(dst));
    // A null name is accepted and does nothing.
    KyStuff::DeleteFileW(nullptr);
}

TEST_F(HelperHooks, OpenUrlByScheme)
{
    EXPECT_TRUE(OpenURL(nullptr, u"  https://example.org/a?b=1  ", 0));
    ASSERT_EQ(opened.size(), 1u);
    // The blanks around the address are removed before it is opened.
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://example.org/a?b=1"));

    EXPECT_TRUE(OpenURL(nullptr, u"mailto:someone@example.org", 0));
    EXPECT_TRUE(OpenURL(nullptr, u"/tmp/some file.html", KyStuff::OPENURL_ADD_FILE_SCHEME));
    EXPECT_EQ(opened.back(), QUrl::fromLocalFile(QStringLiteral("/tmp/some file.html")));
    // The scheme is recognised in capitals too, so no second file scheme is put in front of it.
    EXPECT_TRUE(OpenURL(nullptr, u"FILE:///tmp/x.html", KyStuff::OPENURL_ADD_FILE_SCHEME));
    EXPECT_EQ(opened.back(), QUrl::fromLocalFile(QStringLiteral("/tmp/x.html")));
    EXPECT_TRUE(OpenURL(nullptr, u"/tmp/plain.txt", 0));
    EXPECT_TRUE(boxes.texts.empty());

    // Other schemes are not handed to the desktop.
    const size_t before = opened.size();
    EXPECT_FALSE(OpenURL(nullptr, u" javascript:alert(1) ", 0));
    EXPECT_FALSE(OpenURL(nullptr, u"smb://host/share", 0));
    EXPECT_EQ(opened.size(), before);
    // One box for each refused address. The text quotes the address as it was passed in, with its
    // outer blanks, although the scheme check ignores them.
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.captions[0], u"Error: Could Not Open Document");
    EXPECT_EQ(boxes.texts[0].substr(0, 76),
              u"The operating system was unable to open the document \" javascript:alert(1) \"");

    // Empty and null addresses fail silently: the count of 3 below is the two boxes from before
    // plus the one for the failing opener.
    EXPECT_FALSE(OpenURL(nullptr, u"", 0));
    EXPECT_FALSE(OpenURL(nullptr, nullptr, 0));
    openResult = false;
    EXPECT_FALSE(OpenURL(StrStore(u"http://example.org/"), 0));
    EXPECT_EQ(boxes.texts.size(), 3u);
    // Without an opener (the program installs the desktop's) nothing opens, and that is reported.
    KyStuff::setUrlOpener(nullptr);
    EXPECT_FALSE(OpenURL(StrStore(u"https://example.org/"), 0));
    EXPECT_EQ(boxes.texts.size(), 4u);
}

TEST_F(HelperHooks, ProgramsGetAnArgumentList)
{
    QTemporaryDir dir;
    const QString script = dir.path() + QStringLiteral("/args.sh");
    const QString out = dir.path() + QStringLiteral("/out.txt");
    // The script writes each argument in brackets to the file named by QV_ARGS_OUT, which makes
    // the borders between arguments visible. The redirection creates the file even when there are
    // no arguments.
    writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$QV_ARGS_OUT\"\n");
    // The program is started directly, so the script needs its execute permission.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Passed through the environment, which the started program inherits, so the argument list
    // holds nothing but what is being tested.
    qputenv("QV_ARGS_OUT", QFile::encodeName(out));
    const StrStore prog(u(script).c_str());

    struct Case {
        const char16_t *args;
        unsigned flags;
        const char *expected;
    };
    using namespace KyStuff;
    // By default the whole text is one argument, even when empty. PROGRAM_SPLIT_ARGUMENTS splits
    // at blanks and honours quotes, but $HOME stays as written because no shell expands it. With
    // PROGRAM_BY_NAME an empty text passes no argument at all.
    const Case cases[] = {
        {u"a b; touch pwned", PROGRAM_WAIT, "[a b; touch pwned]"}, // one argument, no shell
        {u"one \"two three\" $HOME", PROGRAM_WAIT | PROGRAM_SPLIT_ARGUMENTS, "[one][two three][$HOME]"},
        {u"", PROGRAM_WAIT, "[]"}, // an empty argument is still passed
        {u"", PROGRAM_WAIT | PROGRAM_BY_NAME, ""},
        {u"x y", PROGRAM_WAIT | PROGRAM_BY_NAME, "[x y]"},
    };
    for (const Case &c : cases) {
        // Removed before each run, so a program that did not start reads as "<missing>" and not as
        // the previous case's output or as the empty result one case expects.
        QFile::remove(out);
        // PROGRAM_WAIT is set in every case; without it the output could be read before the script
        // has written it.
        EXPECT_EQ(KyStuff::openProgram(nullptr, 1, StrStore(c.args), prog, c.flags), 1);
        EXPECT_EQ(readAll(out), QByteArray(c.expected)) << c.flags;
    }
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/pwned")));

    // A quoted program text carries its own first arguments.
    const std::u16string quoted = u"\"" + u(script) + u"\" first";
    QFile::remove(out);
    EXPECT_EQ(KyStuff::openProgram(nullptr, 1, StrStore(u"second"), StrStore(quoted.c_str()), KyStuff::PROGRAM_WAIT),
              1);
    // The arguments in the program text come before those passed separately.
    EXPECT_EQ(readAll(out), "[first][second]");

    // A program that cannot start says so in one box, whether the caller
    // waits for it or not, and names the program text as the caller gave it.
    struct Missing {
        const char16_t *program;
        unsigned flags;
        const char16_t *text;
    };
    const Missing missing[] = {
        {u"/nonexistent/qv-program", PROGRAM_WAIT,
         u"There was an error starting the application \"/nonexistent/qv-program\"."},
        {u"/nonexistent/qv-program", 0, u"There was an error starting the application \"/nonexistent/qv-program\"."},
        {u"qv-no-such-program-anywhere", PROGRAM_SPLIT_ARGUMENTS,
         u"There was an error starting the application \"qv-no-such-program-anywhere\"."},
        {u"\"/nonexistent/qv program\" -x", PROGRAM_COMMAND_LINE,
         u"There was an error starting the application \"\"/nonexistent/qv program\" -x\"."},
        {u"", 0, u"There was an error starting the application \"\"."},
    };
    for (const Missing &m : missing) {
        // Cleared for each case so that exactly one box can be asserted.
        boxes = {};
        EXPECT_EQ(KyStuff::openProgram(nullptr, 1, StrStore(u"arg"), StrStore(m.program), m.flags), -1);
        ASSERT_EQ(boxes.texts.size(), 1u) << m.flags;
        EXPECT_EQ(boxes.captions[0], u"Error Starting Application");
        EXPECT_EQ(boxes.texts[0], m.text);
        EXPECT_EQ(boxes.styles[0], KyMB_SETFOREGROUND | KyMB_ICONERROR);
    }
}

// Base has no user interface: a program built on base alone needs Qt's core
// but neither its GUI nor its widget library.
TEST(BaseLibraries, CoreWithoutGuiOrWidgets)
{
    QProcess readelf;
    // The link has to be resolved here: passed on as it is, /proc/self/exe would mean readelf's
    // own binary once readelf opens it.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), self});
    ASSERT_TRUE(readelf.waitForFinished(60000));
    ASSERT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    // The bracket ties the match to a library name as readelf prints it. Finding the core library
    // also proves that the listing was read, without which the two absence checks would pass on
    // empty output. The option -d lists direct dependencies only.
    EXPECT_TRUE(out.contains(QStringLiteral("[libQt6Core.so"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("[libQt6Gui.so"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("[libQt6Widgets.so"))) << out.toStdString();
}
