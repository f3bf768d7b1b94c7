#include "app/startup/KyHandOver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/GlobalConfigClass.h"
#include "app/editor_classdefs.h"
#include "base/helpers/KyHelpersHash.h"

namespace {

constexpr int kConnectWaitMs = 1000;
constexpr int kBusyRetryMs = 50;
// The listen queue; a burst beyond it waits in the senders' retries.
constexpr int kListenBacklog = 256;
const char *const kBufferProperty = "handoverBuffer";
const QString kPrefix = QStringLiteral("handover-");

// Holds an exclusive flock on the lock file beside a socket while it lives.
class SocketLock {
public:
    explicit SocketLock(const QString &socketPath)
    {
        const QByteArray p = QFile::encodeName(socketPath + QStringLiteral(".lock"));
        m_fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SocketLock()
    {
        if (m_fd >= 0) ::close(m_fd); // closing releases the lock
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The socket is stale (nobody listens) or missing.
bool gone(QLocalSocket::LocalSocketError e)
{
    return e == QLocalSocket::ConnectionRefusedError || e == QLocalSocket::ServerNotFoundError;
}

bool peerIsUs(qintptr fd)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

QByteArray frame(const QString &command)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(quint32(command.size()), out.data());
    for (QChar c : command) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        out.append(unit, 2);
    }
    return out;
}

} // namespace

namespace {

QString md5Hex(const QString &text)
{
    const std::u16string u = text.toStdU16String();
    char16_t hex[33];
    KyStuff::Kymd5_Hex(u.data(), u.size() * sizeof(char16_t), hex);
    return QString::fromUtf16(hex);
}

// The socket names of a folder are this long after it ("/handover-" and 32
// hex digits).
constexpr qsizetype kSocketNameBytes = 1 + 9 + 32;

} // namespace

QString KyHandOver::folder(QString *note)
{
    StrStore path;
    if (!GlobalConfigClass::getTempPath(path)) return {};
    const QString runtime = QString::fromUtf16(path.c_str(), qsizetype(path.length()));
    if (QFile::encodeName(runtime).size() + kSocketNameBytes <= kMaxSocketPathBytes) return runtime;
    // A short private folder of this user, one for each runtime folder, so
    // that instances of different sessions never meet.
    const QString fallback = QStringLiteral("/tmp/quorvale-%1/h%2").arg(::getuid()).arg(md5Hex(runtime).left(16));
    QString why;
    const bool usable = GlobalConfigClass::makePrivateFolder(QFileInfo(fallback).path(), &why) &&
                        GlobalConfigClass::makePrivateFolder(fallback, &why);
    if (note)
        *note = usable ? QStringLiteral("the hand-over socket would be longer than %1 bytes under \"%2\"; it is in "
                                        "\"%3\" instead")
                             .arg(kMaxSocketPathBytes)
                             .arg(runtime, fallback)
                       : QStringLiteral("the hand-over socket would be longer than %1 bytes under \"%2\", and %3; "
                                        "this instance takes no hand-over")
                             .arg(kMaxSocketPathBytes)
                             .arg(runtime, why);
    return usable ? fallback : QString();
}

QString KyHandOver::socketPath(const QString &windowName, QString *note)
{
    const QString dir = folder(note);
    if (dir.isEmpty()) return {};
    return dir + QLatin1Char('/') + kPrefix + md5Hex(windowName);
}

bool KyHandOver::isLive(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path)) return false;
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(kConnectWaitMs)) {
        probe.disconnectFromServer();
        return true;
    }
    // Refused or gone: stale.  Anything else (a time-out, a full queue) is
    // a live but busy listener, whose socket must not be replaced.
    return !gone(probe.error());
}

namespace {
int gInstanceLockFd = -1;
} // namespace

KyHandOver::InstanceLock KyHandOver::takeInstanceLock(const QString &windowName)
{
    if (gInstanceLockFd >= 0) return InstanceLock::Taken;
    const QString socket = socketPath(windowName);
    if (socket.isEmpty()) return InstanceLock::Unavailable;
    const QByteArray p = QFile::encodeName(socket + QStringLiteral(".instance.lock"));
    // Close-on-exec: a program this one starts must not keep the instance alive.
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return InstanceLock::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        gInstanceLockFd = fd;
        return InstanceLock::Taken;
    }
    const int why = errno;
    ::close(fd);
    return why == EWOULDBLOCK ? InstanceLock::Held : InstanceLock::Unavailable;
}

void KyHandOver::releaseInstanceLock()
{
    if (gInstanceLockFd < 0) return;
    ::close(gInstanceLockFd); // closing releases the lock
    gInstanceLockFd = -1;
}

namespace {

KyHandOver::SendResult sendTo(const QString &path, const QString &command)
{
    using KyHandOver::SendResult;
    QLocalSocket s;
    // A full queue refuses a connection for now, not for good: try again
    // until the instance has taken the ones before it.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        s.connectToServer(path);
        if (s.waitForConnected(kConnectWaitMs)) break;
        if (gone(s.error())) return SendResult::NoInstance;
        if (waited.elapsed() >= KyHandOver::kBusyWaitMs) return SendResult::Busy;
        s.abort();
        QThread::msleep(kBusyRetryMs);
    }
    s.write(frame(command));
    // No reply in time from an instance still connected: it is busy and reads
    // the command later.  A connection closed unanswered (the instance ended
    // while the command waited in its queue) took nothing.
    const auto unanswered = [&s] {
        return s.state() == QLocalSocket::ConnectedState ? SendResult::Queued : SendResult::NoInstance;
    };
    if (!s.waitForBytesWritten(KyHandOver::kReplyTimeoutMs)) return unanswered();
    if (!s.waitForReadyRead(KyHandOver::kReplyTimeoutMs)) return unanswered();
    char reply = KyHandOver::REPLY_QUEUED;
    s.read(&reply, 1);
    return reply == KyHandOver::REPLY_DROPPED ? SendResult::Dropped : SendResult::Queued;
}

} // namespace

KyHandOver::SendResult KyHandOver::send(const QString &windowName, bool nameGiven, const QString &command,
                                        QString *usedPath)
{
    QStringList candidates{socketPath(windowName)};
    if (!nameGiven) {
        const QDir dir(folder());
        for (const QString &f : dir.entryList({kPrefix + QLatin1Char('*')}, QDir::System | QDir::Files, QDir::Name)) {
            const QString p = dir.filePath(f);
            if (!p.endsWith(QLatin1String(".lock")) && !candidates.contains(p)) candidates << p;
        }
    }
    for (const QString &p : candidates) {
        if (p.isEmpty() || !QFile::exists(p)) continue;
        if (command.size() > qsizetype(kMaxUnits)) {
            if (!isLive(p)) continue;
            if (usedPath) *usedPath = p;
            return SendResult::TooLong;
        }
        const SendResult r = sendTo(p, command);
        if (r == SendResult::NoInstance) continue;
        if (usedPath) *usedPath = p;
        return r;
    }
    return SendResult::NoInstance;
}

// ---------------------------------------------------------------------------
// receiver

TPMQEditorMessageWindow::TPMQEditorMessageWindow(QObject *owner, const QString &windowName) : QObject(owner)
{
    setObjectName(QStringLiteral("TPMQEditorMessageWindow"));
    QString note;
    m_path = KyHandOver::socketPath(windowName, &note);
    // A long runtime folder moves the socket, or leaves this instance without one.
    if (!note.isEmpty()) std::fprintf(stderr, "quorvale: %s.\n", note.toLocal8Bit().constData());
    if (m_path.isEmpty()) return;
    SocketLock lock(m_path);
    if (!lock.held() || KyHandOver::isLive(m_path)) return;
    QFile::remove(m_path); // stale: its owner is gone
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setListenBacklogSize(kListenBacklog);
    if (!m_server->listen(m_path)) {
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TPMQEditorMessageWindow::onNewConnection);
}

TPMQEditorMessageWindow::~TPMQEditorMessageWindow()
{
    if (m_server) {
        SocketLock lock(m_path);
        m_server->close(); // removes the socket file
    }
}

bool TPMQEditorMessageWindow::listening() const { return m_server && m_server->isListening(); }

void TPMQEditorMessageWindow::onNewConnection()
{
    // Every connection the queue holds is taken now, not one an event-loop
    // turn: a burst never leaves the queue full for a sender behind it.
    // Accepting here signals a new connection again: that call returns.
    if (m_accepting) return;
    m_accepting = true;
    bool more = true;
    while (more) {
        while (QLocalSocket *client = m_server->nextPendingConnection())
            take(client);
        bool timedOut = true;
        if (m_server->isListening()) m_server->waitForNewConnection(0, &timedOut);
        more = !timedOut && m_server->isListening();
    }
    m_accepting = false;
}

void TPMQEditorMessageWindow::take(QLocalSocket *client)
{
    if (!peerIsUs(client->socketDescriptor())) {
        client->abort(); // another user: closed unread
        client->deleteLater();
        return;
    }
    // Nothing beyond one whole frame is ever buffered for a client.
    client->setReadBufferSize(4 + qint64(KyHandOver::kMaxUnits) * 2);
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] { onReadyRead(client); });
    QPointer<QLocalSocket> guarded(client);
    QTimer::singleShot(KyHandOver::kClientTimeoutMs, client, [guarded] {
        if (guarded) guarded->abort();
    });
    // Few clients wait for their frame at a time: beyond that the oldest
    // silent one (a sender writes its frame as soon as it connects) goes.
    m_waiting.removeAll(nullptr);
    m_waiting.append(guarded);
    while (m_waiting.size() > KyHandOver::kMaxWaitingClients) {
        qsizetype drop = 0;
        for (qsizetype i = 0; i < m_waiting.size(); ++i) {
            if (m_waiting[i] && m_waiting[i]->bytesAvailable() == 0 &&
                m_waiting[i]->property(kBufferProperty).toByteArray().isEmpty()) {
                drop = i;
                break;
            }
        }
        const QPointer<QLocalSocket> oldest = m_waiting.takeAt(drop);
        if (oldest) oldest->abort();
    }
    if (client->bytesAvailable() > 0) onReadyRead(client);
}

void TPMQEditorMessageWindow::onReadyRead(QLocalSocket *client)
{
    QByteArray buffer = client->property(kBufferProperty).toByteArray() + client->readAll();
    if (buffer.size() < 4) {
        client->setProperty(kBufferProperty, buffer);
        return;
    }
    const quint32 units = qFromLittleEndian<quint32>(buffer.constData());
    if (units > KyHandOver::kMaxUnits) {
        client->abort();
        return;
    }
    const qsizetype need = 4 + qsizetype(units) * 2;
    if (buffer.size() < need) {
        client->setProperty(kBufferProperty, buffer);
        return;
    }
    std::u16string command(units, u'\0');
    for (quint32 i = 0; i < units; ++i)
        command[i] = char16_t(qFromLittleEndian<quint16>(buffer.constData() + 4 + 2 * i));
    client->setProperty(kBufferProperty, QByteArray());
    m_waiting.removeAll(QPointer<QLocalSocket>(client));
    // A run that shows no window ends with its own job: it takes no other
    // command (the sender waits for its end and then runs as the instance).
    const bool accepted = prg && !prg->vol.shutdown.load() && !prg->vol.windowsUnseen;
    if (accepted) prg->vol.addCommand(command.c_str(), 0);
    const char reply = accepted ? KyHandOver::REPLY_QUEUED : KyHandOver::REPLY_DROPPED;
    client->write(&reply, 1);
    client->flush();
    client->disconnectFromServer();
}
