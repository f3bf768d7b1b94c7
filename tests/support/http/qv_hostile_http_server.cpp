// The hostile test server: one listener and its connections on a thread of
// their own.  Every answer closes its connection, so each request is one
// connection and nothing of one answer leaks into the next.
#include "http/qv_hostile_http_server.h"

#include "http/qv_test_http_server.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>
#include <zlib.h>

namespace qvtest {

namespace {

// Accepts loopback connections on a worker thread and answers each with raw bytes chosen by the
// request path. The constructor starts the thread and blocks until the port is known; the thread's
// loop then alternates between handling events and dropping closed connections. A connection
// gathers the request head, picks one answer, and either writes it whole or keeps feeding it from
// a timer or from the socket's write signals. The test's thread reads progress through atomic
// counters, while the port and the shutdown go through one mutex. The destructor ends the loop
// before it joins the thread.
constexpr qint64 kDefaultHugeBytes = qint64(2) << 30;
// Well past Qt's own check of inflated bodies (10 MiB at a high ratio).
constexpr int kDefaultBombMiB = 64;
constexpr int kStreamBlock = 64 * 1024;
// Blocks queued ahead of the client: streaming follows the client's pace.
constexpr qint64 kMaxQueued = 4 * kStreamBlock;

// N MiB of zeros as one gzip member, made once per size.
QByteArray gzipZeros(int mib)
{
    // The lock is held while a body is made, so a second caller waits and finds the finished one
    // in the map instead of compressing again.
    static std::mutex lock;
    static std::map<int, QByteArray> made;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = made.find(mib); it != made.end()) return it->second;
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own.
    deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    // One pass more than mib: with 64, passes 0 to 63 feed 1 MiB each and pass 64 feeds nothing
    // but finishes the stream, which writes the gzip trailer.
    for (int i = 0; i <= mib; ++i) {
        const bool last = i == mib;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = last ? 0 : uInt(zeros.size());
        // A full output buffer may mean that more is waiting inside zlib, so deflate runs again
        // until it leaves some room.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    made[mib] = out;
    return out;
}

// Raised on the server thread and read from the test's. Of the answers, only the gzip body and the
// streamed one add to bodyBytes, and chunk framing is left out.
struct Counters {
    std::atomic<int> requests{0};
    std::atomic<qint64> bodyBytes{0};
};

class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, Counters &counters) : socket_(socket), counters_(counters)
    {
        // The socket arrives as a child of the listener; taking it over makes it go when this
        // connection is erased.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        // Over TLS the bytes that wait are the encrypted ones: bytesWritten
        // says only that they were encrypted.
        tls_ = qobject_cast<QSslSocket *>(socket_);
        if (tls_) connect(tls_, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
        // Only marks the end: deleting here would destroy the socket in the middle of its own
        // signal. The thread's loop erases the connection afterwards.
        connect(socket_, &QTcpSocket::disconnected, this, [this] { closed_ = true; });
        // Bytes that came before readyRead was connected raise no new signal, so they are fetched
        // here.
        read();
    }
    bool closed() const { return closed_; }

private:
    void read()
    {
        if (answered_) {
            socket_->readAll(); // a client may send more; nothing is answered twice
            return;
        }
        // A head may arrive in pieces; they are joined until the blank line shows up.
        head_ += socket_->readAll();
        const qsizetype end = head_.indexOf("\r\n\r\n");
        if (end < 0) return;
        answered_ = true;
        ++counters_.requests;
        // "GET /huge?bytes=5 HTTP/1.1" gives "/huge?bytes=5" as its second part. Without a second
        // part value() yields an empty target, which ends in the 404.
        const QList<QByteArray> first = head_.left(head_.indexOf("\r\n")).split(' ');
        const QUrl target(QString::fromLatin1(first.value(1)));
        answer(target.path().toLatin1(), QUrlQuery(target));
    }

    // The fallback covers both an absent key and text that is no number: "bytes=abc" gives the
    // fallback, "bytes=-5" gives -5.
    static qint64 number(const QUrlQuery &q, const char *name, qint64 fallback)
    {
        bool ok = false;
        const qint64 n = q.queryItemValue(QString::fromLatin1(name)).toLongLong(&ok);
        return ok ? n : fallback;
    }

    void answer(const QByteArray &path, const QUrlQuery &q)
    {
        if (path == "/gzip-bomb") {
            const QByteArray body = gzipZeros(int(number(q, "mib", kDefaultBombMiB)));
            send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
            counters_.bodyBytes += body.size();
            send(body);
            // Qt closes only after the queued bytes have been written, so it may follow write()
            // directly.
            socket_->disconnectFromHost();
        } else if (path == "/bad-chunk") {
            // A size that is not hex, or (cut=1) a stream that stops before its last chunk.
            QByteArray body = "5\r\n<p>ok\r\n";
            // The first chunk is sound ("<p>ok" is 5 bytes), so the client already holds part of a
            // body when the framing breaks.
            if (q.queryItemValue(QStringLiteral("cut")) != QLatin1String("1")) body += "zz\r\nnot a chunk\r\n0\r\n\r\n";
            send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\nConnection: "
                 "close\r\n\r\n" +
                 body);
            socket_->disconnectFromHost();
        } else if (path == "/odd-chunks") {
            // The sizes are hex: 3 + A (10) + 6 gives a body of 19 bytes.
            send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: "
                 "chunked\r\nConnection: close\r\n\r\n3;name=value\r\n<p>\r\nA\r\n0123456789\r\n6\r\nABCDEF\r\n0\r\n"
                 "X-Trailer: t\r\n\r\n");
            socket_->disconnectFromHost();
        } else if (path == "/short") {
            // With the defaults the client is promised 1000 bytes and sees the connection end 990
            // short of that.
            const qint64 sent = number(q, "send", 10);
            send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                 QByteArray::number(number(q, "claim", 1000)) + "\r\nConnection: close\r\n\r\n");
            send(QByteArray(qsizetype(sent), 'x'));
            socket_->disconnectFromHost();
        } else if (path == "/loop") {
            send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket_->disconnectFromHost();
        } else if (path == "/drip") {
            remaining_ = number(q, "bytes", 1000);
            send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(remaining_) +
                 "\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this, timer] {
                // The first byte waits one interval, and the close takes a tick of its own:
                // bytes=3&every=10 sends at about 10, 20 and 30 ms and closes at 40.
                if (closed_ || remaining_ <= 0) {
                    timer->stop();
                    if (!closed_) socket_->disconnectFromHost();
                    return;
                }
                --remaining_;
                send("x");
            });
            // A zero interval would fire on every pass of the event loop, so the least is 1 ms.
            timer->start(int(std::max<qint64>(1, number(q, "every", 1000))));
        } else if (path == "/huge") {
            remaining_ = number(q, "bytes", kDefaultHugeBytes);
            chunked_ = q.queryItemValue(QStringLiteral("chunked")) == QLatin1String("1");
            send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" +
                 (chunked_ ? QByteArray("Transfer-Encoding: chunked\r\n")
                           : "Content-Length: " + QByteArray::number(remaining_) + "\r\n") +
                 "Connection: close\r\n\r\n");
            // Set once the head is written, so that no block can go ahead of it. This call queues
            // the first blocks; the write signals bring the rest.
            streaming_ = true;
            pump();
        } else {
            send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket_->disconnectFromHost();
        }
    }

    void send(const QByteArray &bytes)
    {
        if (closed_) return;
        socket_->write(bytes);
    }

    // Streams the next blocks while the client keeps taking them.
    void pump()
    {
        // The write signals of the other answers come here too and must add nothing.
        if (!streaming_ || closed_) return;
        static const QByteArray block(kStreamBlock, 'x');
        // 65536 in hex, so each chunk starts with "10000".
        static const QByteArray chunkHead = QByteArray::number(kStreamBlock, 16) + "\r\n";
        // With a length, bytes=100000 goes out as 65536 and then 34464. Chunked streaming does not
        // look at remaining_ and goes on until the client leaves.
        while (queued() < kMaxQueued && (chunked_ || remaining_ > 0)) {
            const qint64 n = chunked_ ? kStreamBlock : std::min<qint64>(remaining_, kStreamBlock);
            if (chunked_) socket_->write(chunkHead);
            socket_->write(block.constData(), n);
            if (chunked_) socket_->write("\r\n");
            if (!chunked_) remaining_ -= n;
            counters_.bodyBytes += n;
        }
        // Clearing streaming_ first keeps later write signals from closing again. With bytes=0
        // this is reached at once, after an empty body.
        if (!chunked_ && remaining_ <= 0) {
            streaming_ = false;
            socket_->disconnectFromHost();
        }
    }

    // Over TLS this adds the plain bytes not yet encrypted to the encrypted ones not yet sent.
    // Without the second part the queue would look empty after encryption and pump() would outrun
    // the client.
    qint64 queued() const { return socket_->bytesToWrite() + (tls_ ? tls_->encryptedBytesToWrite() : 0); }

    QTcpSocket *socket_;
    QSslSocket *tls_ = nullptr;
    Counters &counters_;
    QByteArray head_;
    bool answered_ = false;
    bool closed_ = false;
    bool streaming_ = false;
    bool chunked_ = false;
    // Body bytes still to send, counted down by the drip timer and by pump().
    qint64 remaining_ = -1;
};

} // namespace

class HostileHttpServer::Thread : public QThread {
public:
    explicit Thread(bool tls) : tls_(tls) {}
    // portSet_ turns true even when listening failed, so the caller gets 0 then instead of waiting
    // for ever.
    quint16 waitForPort()
    {
        std::unique_lock<std::mutex> guard(lock_);
        ready_.wait(guard, [this] { return portSet_; });
        return port_;
    }
    void stop()
    {
        std::unique_lock<std::mutex> guard(lock_);
        // The flag goes first: a loop woken before it was set would find nothing to do and sleep
        // again. Holding the lock keeps run() from clearing dispatcher_ during the wake-up.
        stop_.store(true);
        if (dispatcher_) dispatcher_->wakeUp();
        done_.wait(guard, [this] { return finished_ || !portSet_; });
    }
    Counters counters;

protected:
    void run() override
    {
        // A TLS listener hands over each connection once its handshake is done.
        std::unique_ptr<QTcpServer> listener;
        if (tls_) {
            auto ssl = std::make_unique<QSslServer>();
            ssl->setSslConfiguration(LoopbackHttpServer::serverTlsConfiguration());
            listener = std::move(ssl);
        } else {
            listener = std::make_unique<QTcpServer>();
        }
        QTcpServer &server = *listener;
        std::vector<std::unique_ptr<Connection>> connections;
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
            // One signal may stand for several connections, so the queue is emptied.
            while (server.hasPendingConnections())
                connections.push_back(std::make_unique<Connection>(server.nextPendingConnection(), counters));
        });
        // The bomb is made before the first request, so that its answer is not late.
        gzipZeros(kDefaultBombMiB);
        // Port 0 lets the system pick a free one, so servers can run side by side.
        server.listen(QHostAddress::LocalHost, 0);
        QAbstractEventDispatcher *dispatcher = eventDispatcher();
        {
            std::lock_guard<std::mutex> guard(lock_);
            port_ = server.isListening() ? server.serverPort() : 0;
            portSet_ = true;
            dispatcher_ = dispatcher;
        }
        ready_.notify_all();
        while (!stop_.load()) {
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::EventLoopExec);
            // Done between rounds of events, when no signal of the erased sockets is still
            // running.
            std::erase_if(connections, [](const std::unique_ptr<Connection> &c) { return c->closed(); });
        }
        connections.clear();
        server.close();
        std::lock_guard<std::mutex> guard(lock_);
        dispatcher_ = nullptr;
        finished_ = true;
        done_.notify_all();
    }

private:
    const bool tls_;
    std::mutex lock_;
    std::condition_variable ready_, done_;
    quint16 port_ = 0;
    bool portSet_ = false;
    bool finished_ = false;
    std::atomic<bool> stop_{false};
    // Set only while the loop can be woken; guarded by lock_.
    QAbstractEventDispatcher *dispatcher_ = nullptr;
};

HostileHttpServer::HostileHttpServer(bool tls) : thread_(std::make_unique<Thread>(tls)), tls_(tls)
{
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does; hence the statics.
        static int argc = 1;
        static char name[] = "qvtest";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    thread_->start();
    port_ = thread_->waitForPort();
}

HostileHttpServer::~HostileHttpServer()
{
    thread_->stop();
    // stop() returns once finished_ is set, but run() still has locals to destroy, so the join
    // must come before the Thread object goes.
    thread_->wait();
}

// The path is appended unchanged and brings its own leading slash and query.
QString HostileHttpServer::url(const QString &path) const
{
    return (tls_ ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
           QString::number(port_) + path;
}

// A request counts once its head is complete.
int HostileHttpServer::requestCount() const { return thread_->counters.requests.load(); }

// Bytes count when queued on the socket, so this runs ahead of what the client has read by the
// queue and the system's buffers.
qint64 HostileHttpServer::bodyBytesSent() const { return thread_->counters.bodyBytes.load(); }

} // namespace qvtest
