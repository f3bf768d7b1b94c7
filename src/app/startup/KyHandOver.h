#pragma once
// The single-instance hand-over: a running instance listens on a local socket
// in the user's private 0700 folder, named after the MD5 of its window name
// (so a "msgwindow" name can neither leave the folder nor overflow the socket
// path); a later start sends its command line there and ends.  The socket is
// made for this user only and every peer's uid is checked: commands such as
// "-b", "-veofile" or "-Quit" come only from the same user.
//
// Frame: [u32 little-endian length in UTF-16 units][the command in UTF-16LE],
// at most kMaxUnits units (128 KiB, more than a real command line reaches); a
// longer frame is refused by its length word, before its text is read.  The
// reply is one byte, queued or dropped (the instance is shutting down).  A
// client silent for kClientTimeoutMs is dropped, and so is the oldest silent
// one when more than kMaxWaitingClients wait; a sender finding the queue full
// tries again for kBusyWaitMs.
// A runtime folder too long for a socket path moves the sockets to a short
// private folder under /tmp (KyHandOver::folder).
// A stale socket (connection refused) is replaced under an flock on a lock
// file beside it, so two starting processes never remove a live one.
// The instance itself is an flock too, on "<socket>.instance.lock", taken
// before anything else a start does and held until the process ends: of two
// starts at the same moment exactly one takes it, and the other hands its
// command line over once the first listens (or waits for it to end).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QLocalServer;
class QLocalSocket;

namespace KyHandOver {
constexpr uint32_t kMaxUnits = 64u * 1024u;
constexpr int kClientTimeoutMs = 5000;
constexpr int kReplyTimeoutMs = 5000;
// How long a sender tries again while the instance's queue is full.
constexpr int kBusyWaitMs = 10000;
// How many clients may wait for their frame at a time.
constexpr qsizetype kMaxWaitingClients = 16;
// How long a refused sender waits for the closing instance to end.
constexpr int kClosingWaitMs = 30000;
constexpr char REPLY_QUEUED = 1;
constexpr char REPLY_DROPPED = 0;

// The longest path a local socket may have (sun_path less its NUL).
constexpr qsizetype kMaxSocketPathBytes = 107;
// The folder of the sockets: the private temporary folder, or, when socket
// paths there would be too long, a short private folder of this user under
// /tmp (note then says so); empty when there is none (note says why).
QString folder(QString *note = nullptr);
// The socket path of a window name.
QString socketPath(const QString &windowName, QString *note = nullptr);

enum class SendResult {
    NoInstance, // nobody listens: start as the first instance
    Queued,     // queued, or no reply in time (a busy instance reads it later)
    Dropped,    // the instance refused it while closing
    TooLong,    // an instance listens, but the command exceeds kMaxUnits
    Busy,       // an instance listens, but took no connection within kBusyWaitMs
};
// Sends the command to the instance of the window name; with an empty name
// the default instance first, then any live one in the folder.
SendResult send(const QString &windowName, bool nameGiven, const QString &command, QString *usedPath = nullptr);
// True while something listens on the path.
bool isLive(const QString &path);

enum class InstanceLock {
    Taken,       // this process is the instance of the window name (kept until it ends)
    Held,        // another process is
    Unavailable, // no lock file can be had (no socket folder): nobody can be the instance
};
// Takes the instance lock of the window name without waiting; once taken,
// later calls answer Taken.
InstanceLock takeInstanceLock(const QString &windowName);
// Gives the lock up (a start that handed its command over).
void releaseInstanceLock();
} // namespace KyHandOver

// The receiving side, owned by the main window.
class TPMQEditorMessageWindow : public QObject {
    Q_OBJECT
public:
    // Listens for the window name; listening() is false when the name is
    // taken by a live instance (a second instance then runs without one).
    TPMQEditorMessageWindow(QObject *owner, const QString &windowName);
    ~TPMQEditorMessageWindow() override;
    bool listening() const;
    QString path() const { return m_path; }

private:
    void onNewConnection();
    void take(QLocalSocket *client);
    void onReadyRead(QLocalSocket *client);

    QLocalServer *m_server = nullptr;
    QString m_path;
    bool m_accepting = false;
    QList<QPointer<QLocalSocket>> m_waiting; // clients whose frame has not come yet
};
