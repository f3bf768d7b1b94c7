#include "app/startup/KyHandOver.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/GlobalConfigClass.h"
#include "app/editor_classdefs.h"
#include "base/helpers/KyHelpersHash.h"

namespace {

constexpr int kConnectWaitMs = 1000;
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

QString KyHandOver::folder()
{
    StrStore path;
    if (!GlobalConfigClass::getTempPath(path)) return {};
    return QString::fromUtf16(path.c_str(), qsizetype(path.length()));
}

QString KyHandOver::socketPath(const QString &windowName)
{
    const QString dir = folder();
    if (dir.isEmpty()) return {};
    const std::u16string name = windowName.toStdU16String();
    char16_t hex[33];
    KyStuff::Kymd5_Hex(name.data(), name.size() * sizeof(char16_t), hex);
    return dir + QLatin1Char('/') + kPrefix + QString::fromUtf16(hex);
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
    // Refused or gone: stale.  A timeout means a live but busy listener.
    return probe.error() == QLocalSocket::SocketTimeoutError;
}

namespace {

KyHandOver::SendResult sendTo(const QString &path, const QString &command)
{
    using KyHandOver::SendResult;
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(kConnectWaitMs)) return SendResult::NoInstance;
    s.write(frame(command));
    if (!s.waitForBytesWritten(KyHandOver::kReplyTimeoutMs)) return SendResult::Queued;
    if (!s.waitForReadyRead(KyHandOver::kReplyTimeoutMs)) return SendResult::Queued;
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
    m_path = KyHandOver::socketPath(windowName);
    if (m_path.isEmpty()) return;
    SocketLock lock(m_path);
    if (!lock.held() || KyHandOver::isLive(m_path)) return;
    QFile::remove(m_path); // stale: its owner is gone
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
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
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        if (!peerIsUs(client->socketDescriptor())) {
            client->abort(); // another user: closed unread
            client->deleteLater();
            continue;
        }
        // Nothing beyond one whole frame is ever buffered for a client.
        client->setReadBufferSize(4 + qint64(KyHandOver::kMaxUnits) * 2);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { onReadyRead(client); });
        QPointer<QLocalSocket> guarded(client);
        QTimer::singleShot(KyHandOver::kClientTimeoutMs, client, [guarded] {
            if (guarded) guarded->abort();
        });
        if (client->bytesAvailable() > 0) onReadyRead(client);
    }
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
    const bool accepted = prg && !prg->vol.shutdown.load();
    if (accepted) prg->vol.addCommand(command.c_str(), 0);
    const char reply = accepted ? KyHandOver::REPLY_QUEUED : KyHandOver::REPLY_DROPPED;
    client->write(&reply, 1);
    client->flush();
    client->disconnectFromServer();
}
