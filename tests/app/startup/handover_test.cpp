// The hand-over socket: frames in, one reply byte out, nothing taken while
// shutting down or from another user, stale sockets replaced and live ones
// left alone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/startup/KyHandOver.h"
#include "app/startup/KyStartup.h"

namespace {

// Runs a TPMQEditorMessageWindow and its senders against each other and checks what reaches the
// program's command queue. The window works on the test's thread and needs the event loop, while
// KyHandOver::send runs on a thread of its own; serve() joins the two by processing events until
// the sender's result is there. Other tests write raw frames, leave a dead socket file behind, or
// change folder modes and the user, to reach refusals that an ordinary send does not meet. The
// socket's path depends on the window's name and on XDG_RUNTIME_DIR, so the tests use different
// names to keep out of each other's way.
QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "handover_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a = new QCoreApplication(argc, argv);
    return a;
}

// Runs the event loop until the future is ready (the sender works on its own thread).
template <typename T>
T serve(std::future<T> &f)
{
    QElapsedTimer t;
    t.start();
    // The window answers only while events are processed on this thread. The 30 s limit ends just
    // the pumping; f.get() then waits for the sender to return by itself.
    while (f.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return f.get();
}

// A frame starts with the length of its text as four little-endian bytes, counted in UTF-16 units
// and not in bytes: 5 for "-Quit" gives 05 00 00 00 and announces ten bytes of text.
QByteArray frameHeader(quint32 units)
{
    QByteArray h(4, '\0');
    qToLittleEndian<quint32>(units, h.data());
    return h;
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        program = std::make_unique<prgclass>(prg);
        program->vol.commandQueue.clear();
    }
    void TearDown() override { program.reset(); }
    std::vector<std::u16string> queue() const
    {
        std::vector<std::u16string> out;
        for (uint64_t i = 0; i < program->vol.commandQueue.size(); ++i)
            out.emplace_back(program->vol.commandQueue.at(i)->c_str());
        return out;
    }
    std::unique_ptr<prgclass> program;
};

} // namespace

TEST_F(HandOver, CommandsAreQueuedUntilShutDownAndThenDropped)
{
    TPMQEditorMessageWindow window(nullptr, QStringLiteral("handover test 1"));
    ASSERT_TRUE(window.listening());
    EXPECT_TRUE(window.path().startsWith(KyHandOver::folder() + QStringLiteral("/handover-")));

    // The accented letter is one UTF-16 unit and the emoji two, so a length counted in characters
    // would come out one short.
    const QString command = QString::fromUtf16(u"/tmp/caf\u00e9 \U0001F600.html -BringToFront");
    auto sent = std::async(std::launch::async,
                           [&] { return KyHandOver::send(QStringLiteral("handover test 1"), true, command); });
    EXPECT_EQ(serve(sent), KyHandOver::SendResult::Queued);
    EXPECT_EQ(queue(), (std::vector<std::u16string>{command.toStdU16String()}));

    program->vol.shutdown = true;
    auto late = std::async(std::launch::async, [&] {
        return KyHandOver::send(QStringLiteral("handover test 1"), true, QStringLiteral("-x"));
    });
    EXPECT_EQ(serve(late), KyHandOver::SendResult::Dropped);
    EXPECT_EQ(queue().size(), 1u);

    // Nobody listens under another name; without a name any live instance takes it.
    auto none = std::async(std::launch::async,
                           [&] { return KyHandOver::send(QStringLiteral("nobody"), true, QStringLiteral("a")); });
    EXPECT_EQ(serve(none), KyHandOver::SendResult::NoInstance);
    program->vol.shutdown = false;
    // With false the name is not binding: the default name differs from this window's, yet the
    // command reaches it.
    auto any = std::async(std::launch::async, [&] {
        return KyHandOver::send(QString::fromUtf16(volatileclass::kDefaultMessageWindowName), false,
                                QStringLiteral("b"));
    });
    EXPECT_EQ(serve(any), KyHandOver::SendResult::Queued);
    EXPECT_EQ(queue().back(), u"b");
}

// A start with nothing to open hands "-BringToFront" to the instance that
// runs and ends with 7, when the option to ask first is off.
TEST_F(HandOver, AnEmptyStartHandsOverBringToFront)
{
    TPMQEditorMessageWindow window(nullptr, QString::fromUtf16(volatileclass::kDefaultMessageWindowName));
    ASSERT_TRUE(window.listening());
    // With this bit set the start would ask before handing anything over.
    program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::ASK_BEFORE_SECOND_INSTANCE;
    bool handled = false;
    auto sent = std::async(std::launch::async, [&] { return KyHandOverToRunningInstance(StrStore(), handled); });
    // handled is written on the sender's thread; fetching the future's result first makes the read
    // below come safely after it.
    EXPECT_EQ(serve(sent), KyExit::HANDED_OVER);
    EXPECT_TRUE(handled);
    EXPECT_EQ(queue(), (std::vector<std::u16string>{u"-BringToFront"}));
}

TEST_F(HandOver, AnOversizedFrameIsRefusedUnread)
{
    TPMQEditorMessageWindow window(nullptr, QStringLiteral("handover test 2"));
    ASSERT_TRUE(window.listening());
    QLocalSocket s;
    s.connectToServer(window.path());
    ASSERT_TRUE(s.waitForConnected(5000));
    // The header claims one unit more than allowed while a single unit follows, so the claim alone
    // has to cause the refusal. The explicit length 2 keeps the zero byte at which a C string
    // would end.
    s.write(frameHeader(KyHandOver::kMaxUnits + 1) + QByteArray("a\0", 2));
    s.flush();
    QElapsedTimer t;
    t.start();
    // Both ends live on this thread: processEvents() lets the window act, waitForDisconnected()
    // lets this socket notice the close.
    while (s.state() == QLocalSocket::ConnectedState && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        s.waitForDisconnected(10);
    }
    EXPECT_NE(s.state(), QLocalSocket::ConnectedState);
    EXPECT_TRUE(queue().empty());
}

// The cap is what a real command line reaches: a command at the cap goes
// through whole, a longer one is not even sent, and a frame claiming more
// is dropped with its body unread however much follows.
TEST_F(HandOver, FramesAreCappedAt128KiB)
{
    EXPECT_EQ(KyHandOver::kMaxUnits * 2, 128u * 1024u);
    TPMQEditorMessageWindow window(nullptr, QStringLiteral("handover test 5"));
    ASSERT_TRUE(window.listening());
    // The prefix "/tmp/" takes 5 units, so 65536 - 5 letters bring the text to exactly 65536; the
    // "b" added below makes 65537, which is TooLong.
    const QString atCap = QStringLiteral("/tmp/") + QString(qsizetype(KyHandOver::kMaxUnits) - 5, u'a');
    auto sent = std::async(std::launch::async,
                           [&] { return KyHandOver::send(QStringLiteral("handover test 5"), true, atCap); });
    EXPECT_EQ(serve(sent), KyHandOver::SendResult::Queued);
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue().front().size(), size_t(KyHandOver::kMaxUnits));
    auto tooLong = std::async(std::launch::async, [&] {
        return KyHandOver::send(QStringLiteral("handover test 5"), true, atCap + QStringLiteral("b"));
    });
    EXPECT_EQ(serve(tooLong), KyHandOver::SendResult::TooLong);
    EXPECT_EQ(queue().size(), 1u);

    // 16 MiB behind a header that claims too much: the connection ends early.
    QLocalSocket s;
    s.connectToServer(window.path());
    ASSERT_TRUE(s.waitForConnected(5000));
    s.write(frameHeader(1u << 20));
    const QByteArray chunk(1 << 20, 'x');
    int written = 0;
    QElapsedTimer t;
    t.start();
    while (s.state() == QLocalSocket::ConnectedState && written < 16 && t.elapsed() < 20000) {
        s.write(chunk);
        ++written;
        // Waits until the chunk has left Qt's buffer, so that written counts what the connection
        // took. A listener that read on would let all 16 chunks through.
        while (s.bytesToWrite() > 0 && s.state() == QLocalSocket::ConnectedState && t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            s.waitForBytesWritten(10);
        }
    }
    while (s.state() == QLocalSocket::ConnectedState && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        s.waitForDisconnected(10);
    }
    EXPECT_NE(s.state(), QLocalSocket::ConnectedState);
    EXPECT_LT(written, 16);
    EXPECT_EQ(queue().size(), 1u);
}

TEST_F(HandOver, AStaleSocketIsReplacedAndALiveOneKept)
{
    const QString path = KyHandOver::socketPath(QStringLiteral("handover test 3"));
    {
        // A socket file whose owner is gone.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        ASSERT_LT(size_t(p.size()), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        // bind() fails on a path that already exists, even if nobody listens there.
        QFile::remove(path);
        // bind() creates the file and closing the descriptor does not remove it, so the path stays
        // with nobody behind it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    EXPECT_FALSE(KyHandOver::isLive(path));
    TPMQEditorMessageWindow first(nullptr, QStringLiteral("handover test 3"));
    EXPECT_TRUE(first.listening());
    TPMQEditorMessageWindow second(nullptr, QStringLiteral("handover test 3"));
    EXPECT_FALSE(second.listening()); // the name is taken: a second instance runs without one
    // The first window still answers after the second has failed, so the attempt did not remove
    // its socket.
    EXPECT_TRUE(KyHandOver::isLive(path));
}

TEST_F(HandOver, AnotherUsersConnectionIsClosedUnread)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    // A runtime folder the other user can walk through, so that only the
    // uid check stands between it and the socket.
    char runtime[] = "/tmp/qv-handover-XXXXXX";
    ASSERT_TRUE(::mkdtemp(runtime));
    struct RemoveAfter {
        QString path;
        // Runs also when an ASSERT leaves the test early. The window is declared later and so
        // destroyed first, while its folder still exists.
        ~RemoveAfter() { QDir(path).removeRecursively(); }
    } removeAfter{QString::fromLocal8Bit(runtime)};
    ::chmod(runtime, 0755);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime);
    TPMQEditorMessageWindow window(nullptr, QStringLiteral("handover test 4"));
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    ASSERT_TRUE(window.listening());
    // On Linux, connecting to a Unix socket needs write permission on its file and search
    // permission on the folders above it. Without these modes the child would end with 3 and never
    // reach the uid check.
    const QByteArray folder = QFile::encodeName(QFileInfo(window.path()).absolutePath());
    ::chmod(folder.constData(), 0755);
    ::chmod(QFile::encodeName(window.path()).constData(), 0777);
    const QByteArray path = QFile::encodeName(window.path());
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the uid is no longer root, setgid() would fail. The child
        // leaves only through _exit(), so it runs none of the clean-up inherited from the parent.
        // Status 2 or 3 means that it never got connected.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) ::_exit(3);
        const QByteArray frame = frameHeader(5) + QByteArray("-\0Q\0u\0i\0t\0", 10);
        if (::write(fd, frame.constData(), size_t(frame.size())) < 0) ::_exit(0);
        char reply = 0;
        ::_exit(::read(fd, &reply, 1) == 1 ? 1 : 0); // 0: closed without a reply
    }
    // Stays -1 if the child has not ended within 20 s; on Linux WIFEXITED(-1) is false, so the
    // ASSERT below fails.
    int status = -1;
    QElapsedTimer t;
    t.start();
    // WNOHANG keeps this thread free to run the window the child is talking to.
    while (::waitpid(child, &status, WNOHANG) == 0 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ::chmod(folder.constData(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(queue().empty());
}

// A runtime folder too long for a socket path: the sockets move to a short
// private folder of this user, one a runtime folder, which must be this
// user's alone like the runtime folder itself.
TEST_F(HandOver, ALongRuntimeFolderMovesTheSocketToAShortPrivateFolder)
{
    QTemporaryDir base;
    // A name of 100 letters leaves too little of the 107 bytes for the base folder and the
    // socket's own name.
    const QString runtime = base.filePath(QString(100, u'r'));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_RUNTIME_DIR", value); }
    } restore{oldRuntime};

    QString note;
    const QString folder = KyHandOver::folder(&note);
    ASSERT_FALSE(folder.isEmpty()) << note.toStdString();
    struct RemoveAfter {
        QString path;
        ~RemoveAfter() { QDir(path).removeRecursively(); }
    } removeAfter{folder};
    EXPECT_TRUE(folder.startsWith(QStringLiteral("/tmp/quorvale-%1/h").arg(::getuid()))) << folder.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("longer than 107 bytes")) && note.contains(folder)) << note.toStdString();
    EXPECT_LE(QFile::encodeName(KyHandOver::socketPath(QStringLiteral("x"))).size(), KyHandOver::kMaxSocketPathBytes);
    {
        // Scoped so that this window is gone before the same name is tried again below; otherwise
        // that attempt could fail because the name is taken and not because of the folder's mode.
        TPMQEditorMessageWindow window(nullptr, QStringLiteral("handover test 6"));
        ASSERT_TRUE(window.listening());
        EXPECT_TRUE(window.path().startsWith(folder + QStringLiteral("/handover-")));
        auto sent = std::async(std::launch::async, [&] {
            return KyHandOver::send(QStringLiteral("handover test 6"), true, QStringLiteral("a"));
        });
        EXPECT_EQ(serve(sent), KyHandOver::SendResult::Queued);
        EXPECT_EQ(queue(), (std::vector<std::u16string>{u"a"}));
    }
    // Open to others: not used, and the note says why.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_TRUE(KyHandOver::folder(&note).isEmpty());
    EXPECT_TRUE(note.contains(QStringLiteral("it must have mode 0700"))) << note.toStdString();
    // An unusable folder leaves the window without a socket; it does not listen elsewhere instead.
    TPMQEditorMessageWindow refused(nullptr, QStringLiteral("handover test 6"));
    EXPECT_FALSE(refused.listening());
}
