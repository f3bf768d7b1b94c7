// Opening for reading takes regular files only: a FIFO without a writer, a
// socket or a device is refused at once (a blocking open would hang the
// caller for good), with its kind named for the message.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/KyRegularFile.h"

using K = KyRegularFile::Kind;

TEST(RegularFile, OnlyRegularFilesOpenAndTheOthersAreNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char *name) {
        return QFile::encodeName(dir.filePath(QLatin1String(name))).toStdString();
    };
    {
        QFile f(dir.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>x</p>\n");
    }
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = path("sock");
    // Strictly less, so the zeroed address keeps at least one zero byte after the path. A
    // temporary folder with a very long name fails here instead of making the copy below run past
    // sun_path.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::symlink(path("fifo").c_str(), path("link-to-fifo").c_str()), 0);

    struct Case {
        std::string path;
        K kind;
        int error; // 0: opens
        const char16_t *words;
    };
    const Case cases[] = {
        {path("page.html"), K::Regular, 0, nullptr},
        {path("missing"), K::Missing, ENOENT, nullptr},
        {path("fifo"), K::Fifo, EINVAL, u"is a FIFO (named pipe), not a regular file"},
        {path("link-to-fifo"), K::Fifo, EINVAL, u"is a FIFO (named pipe)"},
        {sockPath, K::Socket, EINVAL, u"is a socket"},
        {"/dev/null", K::CharacterDevice, EINVAL, u"is a character device"},
        {dir.path().toStdString(), K::Folder, EISDIR, u"is a folder"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KyRegularFile::kindOf(c.path.c_str()), c.kind) << c.path;
        // The kind starts as Other and errno as 0, values that no row expects together, so the
        // results checked below must come from the call.
        K kind = K::Other;
        errno = 0;
        const int fd = KyRegularFile::openForReading(c.path.c_str(), &kind);
        EXPECT_EQ(kind, c.kind) << c.path;
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << c.path;
            // A non-blocking open is what returns at once from a FIFO without a writer, but the
            // flag must not stay on the descriptor handed to the caller.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
            char buf[16];
            // The page written above is 9 bytes long, so a full read also shows that the
            // descriptor stands at the start of the file.
            EXPECT_EQ(::read(fd, buf, sizeof buf), 9);
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1) << c.path;
            EXPECT_EQ(errno, c.error) << c.path;
        }
        std::FILE *f = KyRegularFile::fopenForReading(c.path.c_str());
        EXPECT_EQ(f != nullptr, c.error == 0) << c.path;
        if (f) std::fclose(f);
        // Regular and missing files give an empty text, since neither is refused for its kind. For
        // the others the row holds only a part of the sentence.
        const std::u16string text = KyRegularFile::refusalText(u"name", c.kind);
        if (c.words)
            EXPECT_NE(text.find(c.words), std::u16string::npos) << c.path;
        else
            EXPECT_TRUE(text.empty()) << c.path;
    }
    ::close(sock);
}

// Whole files up to a limit: one byte more is refused by its size before it
// is read, and a file that claims no size (as /proc files do) is read no
// further than the limit allows.
TEST(RegularFile, ReadWholeUpToTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("page.html"))).toStdString();
    {
        QFile f(dir.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100'000, 'x'));
    }
    using R = KyRegularFile::ReadResult;
    std::string out;
    EXPECT_EQ(KyRegularFile::readWhole(path.c_str(), 100'000, out), R::Ok);
    EXPECT_EQ(out, std::string(100'000, 'x'));
    // The file is one byte over this limit. The buffer still holds the 100,000 bytes of the call
    // before, so the refusal has to clear it.
    EXPECT_EQ(KyRegularFile::readWhole(path.c_str(), 99'999, out), R::TooLarge);
    EXPECT_TRUE(out.empty());
    // The maps file reports a size of 0 although it has content, so a check of the size alone
    // would let it through; the limit has to hold while reading. The next call allows 16777216
    // bytes, enough for the same file to be read whole.
    EXPECT_EQ(KyRegularFile::readWhole("/proc/self/maps", 10, out), R::TooLarge);
    EXPECT_EQ(KyRegularFile::readWhole("/proc/self/maps", size_t(1) << 24, out), R::Ok);
    EXPECT_NE(out.find('\n'), std::string::npos);
    K kind = K::Other;
    // This device never reaches an end, so it is turned away by its kind and not by the limit.
    EXPECT_EQ(KyRegularFile::readWhole("/dev/zero", size_t(1) << 20, out, &kind), R::NotRegular);
    EXPECT_EQ(kind, K::CharacterDevice);
    errno = 0;
    EXPECT_EQ(KyRegularFile::readWhole((path + ".missing").c_str(), 10, out, &kind), R::Failed);
    EXPECT_EQ(kind, K::Missing);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(KyRegularFile::tooLargeText(u"p", 67108864),
              u"\"p\" is larger than 67108864 bytes: only files up to that size can be read.");
}
