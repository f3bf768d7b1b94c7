// The loopback test server: listeners and connections live on one thread of
// their own; routes and the request record are shared with the test under
// one std::mutex (not a Qt lock, so the race checker sees it).
#include "http/qv_test_http_server.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "qv_test_env.h"

namespace qvtest {

namespace {

// Runs loopback listeners on a worker thread and answers requests from routes that the test sets
// from its own. The constructor starts the thread and blocks until the ports are known. A
// connection buffers bytes, takes one whole request, asks Shared for the answer, and writes it at
// once, late or in pieces before it turns to the next request. Shared keeps routes, handler,
// records and counts under one mutex, and waitForRequests() sleeps on it until a request is
// counted. The destructor stops the loop, which destroys connections and listeners on their own
// thread, and then joins.
constexpr int kMaxHeadBytes = 64 * 1024;
constexpr int kMaxBodyBytes = 16 * 1024 * 1024;

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Keeps the status line complete for codes not listed here.
    default: return "Status";
    }
}

bool hasHeaderIn(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

HttpRoute HttpRoute::ok(const QByteArray &body, const QByteArray &contentType)
{
    HttpRoute r;
    r.body = body;
    r.header("Content-Type", contentType);
    return r;
}

HttpRoute HttpRoute::withStatus(int status, const QByteArray &body)
{
    HttpRoute r;
    r.status = status;
    r.body = body;
    return r;
}

HttpRoute HttpRoute::redirect(int status, const QByteArray &location)
{
    HttpRoute r;
    r.status = status;
    r.header("Location", location);
    return r;
}

// The first match wins when a name is repeated. An absent header and an empty one both give an
// empty result; hasHeader() tells them apart.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return h.second;
        }
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const { return hasHeaderIn(headers, name); }

// What the test's thread and the server thread both touch. The server object, the thread and its
// connections hold it together, and the fields after the mutex are used under it.
struct LoopbackHttpServer::Shared {
    struct Sequence {
        QList<HttpRoute> answers;
        // Number of answers given so far; it may pass the end of the list, since answerFor()
        // limits the index.
        int next = 0;
    };
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    // Keyed by port and by path or full target; port 0 stands for every listener.
    std::map<std::pair<quint16, QByteArray>, Sequence> routes;
    Handler handler;
    QList<HttpRequest> records;
    bool recording = true;
    // Goes on counting while recording is off, so waiting for requests works then too.
    int count = 0;
    int connections = 0;

    // Counts and records the request and picks its answer.
    HttpRoute answerFor(const HttpRequest &request)
    {
        // The handler is copied under the lock but called outside it: it may then call the
        // server's own methods, which take this non-recursive mutex, without a deadlock.
        Handler h;
        {
            std::lock_guard<std::mutex> guard(lock);
            ++count;
            if (recording) {
                records.append(request);
            }
            // The request is recorded but its answer is not yet sent, so a waiting test may wake
            // before the client has its reply.
            arrived.notify_all();
            // The full target goes before the path, and within each the exact port before 0. For
            // "/a?x=1" on port 5000 the order is (5000, "/a?x=1"), (0, "/a?x=1"), (5000, "/a"),
            // (0, "/a").
            for (const QByteArray &key : {request.target, request.path}) {
                for (quint16 port : {request.port, quint16(0)}) {
                    auto it = routes.find({port, key});
                    // An entry with an empty list counts as no route, and the search goes on to
                    // the less specific keys and the handler.
                    if (it != routes.end() && !it->second.answers.isEmpty()) {
                        Sequence &s = it->second;
                        // The last answer repeats: with two answers, requests one to four get
                        // indexes 0, 1, 1, 1.
                        const HttpRoute r = s.answers.at(std::min<int>(s.next, s.answers.size() - 1));
                        ++s.next;
                        return r;
                    }
                }
            }
            h = handler;
        }
        if (h) {
            // A handler that returns nothing leaves the request to the 404 below.
            if (std::optional<HttpRoute> r = h(request)) {
                return *r;
            }
        }
        return HttpRoute::withStatus(404, "not found");
    }
};

namespace {

// One client connection: reads requests one after another (keep-alive) and
// answers each from the shared routes.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, quint16 port, bool tls, int number,
               std::shared_ptr<LoopbackHttpServer::Shared> shared)
        : socket_(socket), port_(port), tls_(tls), number_(number), shared_(std::move(shared))
    {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { serve(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { close(); });
        // Picks up bytes that arrived before readyRead was connected, which raise no further
        // signal.
        serve();
    }

    bool closed() const { return closed_; }

private:
    // Deleted by the server loop, outside the socket's own signals.
    void close() { closed_ = true; }

    // Takes at most one request per call. busy_ holds from here until finish(), through any delay
    // or drip, so requests sent back to back are answered in order.
    void serve()
    {
        if (busy_ || closed_) {
            return;
        }
        buffer_ += socket_->readAll();
        std::optional<HttpRequest> request = takeRequest();
        if (!request) {
            return;
        }
        busy_ = true;
        HttpRoute answer = shared_->answerFor(*request);
        // Only HTTP/1.1 keeps the connection open, and only if neither the client nor the route
        // asks for a close.
        const bool keepAlive = request->version == "HTTP/1.1" && request->header("Connection").toLower() != "close" &&
                               !answer.closeAfter;
        const bool head = request->method == "HEAD";
        // By now the request is counted and recorded, so the test can see it even though the
        // client gets no bytes back.
        if (answer.dropConnection) {
            socket_->abort();
            close();
            return;
        }
        if (answer.neverAnswer) {
            return; // stays busy: later requests on this connection are never read
        }
        // Holds its own copy of the answer, because a delayed call runs after serve() has
        // returned.
        auto send = [this, answer, keepAlive, head] { respond(answer, keepAlive, head); };
        if (answer.delayMs > 0) {
            // Bound to this object, so the call is dropped if the connection is destroyed first.
            QTimer::singleShot(answer.delayMs, this, send);
        } else {
            send();
        }
    }

    // Leaves the buffer untouched until head and body are both complete; an incomplete request is
    // parsed again from its start when more bytes come.
    std::optional<HttpRequest> takeRequest()
    {
        const int end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            // The limit applies while the end of the head is missing; a client that sends more
            // than 64 KiB without a blank line is cut off.
            if (buffer_.size() > kMaxHeadBytes) {
                socket_->abort();
            }
            return std::nullopt;
        }
        HttpRequest r;
        r.port = port_;
        r.tls = tls_;
        r.connection = number_;
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        r.version = first.value(2);
        // "/a?x=1" gives "/a"; without a question mark path and target are equal.
        r.path = r.target.left(r.target.indexOf('?') < 0 ? r.target.size() : r.target.indexOf('?'));
        r.raw = buffer_.left(end + 4);
        qsizetype length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            // Skips lines with no colon or with nothing before it.
            if (colon <= 0) {
                continue;
            }
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (r.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                // Text that is no number gives 0, a negative length becomes 0, and a larger one is
                // held to 16 MiB.
                length = std::clamp<qsizetype>(r.headers.last().second.toLongLong(), 0, kMaxBodyBytes);
            }
        }
        // The 4 is the blank line's "\r\n\r\n": with the head ending at 100 and a length of 20,
        // 124 bytes must be there.
        if (buffer_.size() < end + 4 + length) {
            return std::nullopt;
        }
        r.body = buffer_.mid(end + 4, length);
        // What follows stays in the buffer as the start of the next request.
        buffer_.remove(0, end + 4 + length);
        return r;
    }

    void respond(const HttpRoute &answer, bool keepAlive, bool head)
    {
        // A route can treat HEAD differently from GET: with headStatus set, a HEAD gets that
        // status with its standard reason, and neither the body nor its Content-Type applies.
        const bool refusedHead = head && answer.headStatus > 0;
        const int status = refusedHead ? answer.headStatus : answer.status;
        const QByteArray body = refusedHead ? QByteArray() : answer.body;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' +
                         (answer.reason.isEmpty() || refusedHead ? reasonFor(status) : answer.reason) + "\r\n";
        for (const auto &h : answer.headers) {
            if (refusedHead && h.first.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                continue;
            }
            out += h.first + ": " + h.second + "\r\n";
        }
        // A route may set its own Content-Length, even one that differs from the body. Otherwise
        // the body's size is written, for a plain HEAD too, although no body follows.
        if (!hasHeaderIn(answer.headers, "Content-Length") || refusedHead) {
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        socket_->write(out);
        if (head) {
            finish(keepAlive);
        } else if (answer.dripBytes > 0) {
            // At least 1 ms, so that a drip does not fire on every pass of the event loop.
            drip(body, answer.dripBytes, std::max(answer.dripIntervalMs, 1), keepAlive);
        } else {
            socket_->write(body);
            finish(keepAlive);
        }
    }

    // Writes one piece and schedules itself for the rest. A body of 10 bytes with pieces of 4 goes
    // out as 4 at once, then 4, then 2, and that third call finishes. An empty body finishes on
    // the first call.
    void drip(QByteArray rest, int bytes, int intervalMs, bool keepAlive)
    {
        // The timer can fire after the client has gone but before the loop has erased this
        // connection.
        if (closed_) {
            return;
        }
        socket_->write(rest.left(bytes));
        rest.remove(0, std::min<qsizetype>(bytes, rest.size()));
        if (rest.isEmpty()) {
            finish(keepAlive);
            return;
        }
        QTimer::singleShot(intervalMs, this,
                           [this, rest, bytes, intervalMs, keepAlive] { drip(rest, bytes, intervalMs, keepAlive); });
    }

    void finish(bool keepAlive)
    {
        // Must be cleared before the next serve(), which returns at once while it is set.
        busy_ = false;
        if (!keepAlive) {
            // Qt sends what is still queued before it closes.
            socket_->disconnectFromHost();
            return;
        }
        // Bytes that came while busy have already raised their signal, so nothing else would start
        // the next request. The zero timer returns to the event loop first, which keeps a run of
        // queued requests from nesting serve() inside finish().
        if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0) {
            QTimer::singleShot(0, this, [this] { serve(); });
        }
    }

    QTcpSocket *socket_;
    quint16 port_;
    bool tls_;
    int number_;
    std::shared_ptr<LoopbackHttpServer::Shared> shared_;
    // Received but not yet taken; it may hold part of a request or several of them.
    QByteArray buffer_;
    bool busy_ = false;
    bool closed_ = false;
};

} // namespace

// Owns the listeners and their connections. portsLock_ guards only the start and stop state;
// request data has its own lock in Shared.
class LoopbackHttpServer::Thread : public QThread {
public:
    Thread(QList<Scheme> schemes, std::shared_ptr<Shared> shared)
        : schemes_(std::move(schemes)), shared_(std::move(shared))
    {}

    // Blocks until the listeners stand (or failed); their ports, 0 for a failure.
    QList<quint16> waitForPorts()
    {
        std::unique_lock<std::mutex> guard(portsLock_);
        portsReady_.wait(guard, [this] { return portsSet_; });
        return ports_;
    }

protected:
    void run() override
    {
        std::vector<std::unique_ptr<QTcpServer>> servers;
        QList<quint16> ports;
        for (Scheme scheme : schemes_) {
            servers.push_back(listen(scheme));
            // A failed listener still gets an entry, so the ports keep the same indexes as the
            // schemes.
            ports.append(servers.back()->isListening() ? servers.back()->serverPort() : 0);
        }
        {
            std::lock_guard<std::mutex> guard(portsLock_);
            ports_ = ports;
            portsSet_ = true;
        }
        portsReady_.notify_all();
        QAbstractEventDispatcher *dispatcher = eventDispatcher();
        {
            std::lock_guard<std::mutex> guard(portsLock_);
            dispatcher_ = dispatcher;
        }
        while (!stop_.load()) {
            // Sleeps until a socket, a timer or stop() wakes it. Closed connections are erased
            // after that, when none of their signals is still running.
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::EventLoopExec);
            std::erase_if(connections_, [](const std::unique_ptr<Connection> &c) { return c->closed(); });
        }
        // Connections and listeners are destroyed here, on the thread they live on and before
        // finished_ is set, so they are gone when stop() returns.
        connections_.clear();
        servers.clear();
        // From here the dispatcher may go at any time: stop() no longer wakes it.
        std::lock_guard<std::mutex> guard(portsLock_);
        dispatcher_ = nullptr;
        finished_ = true;
        finishedCv_.notify_all();
    }

public:
    // Ends the loop and waits until the thread is past its last use of Qt
    // objects (the race checker sees this lock; it does not see QThread::wait).
    void stop()
    {
        std::unique_lock<std::mutex> guard(portsLock_);
        // Set before the wake-up, or the loop could wake, see no request to stop and sleep again.
        stop_.store(true);
        // Null if run() has published the ports but not yet the dispatcher; the loop then finds
        // stop_ set before its first wait.
        if (dispatcher_) {
            dispatcher_->wakeUp();
        }
        finishedCv_.wait(guard, [this] { return finished_ || !portsSet_; });
    }

private:
    std::unique_ptr<QTcpServer> listen(Scheme scheme)
    {
        const bool tls = scheme == Https;
        std::unique_ptr<QTcpServer> server;
        if (tls) {
            auto ssl = std::make_unique<QSslServer>();
            ssl->setSslConfiguration(LoopbackHttpServer::serverTlsConfiguration());
            // In milliseconds: a client may take up to a minute over its handshake.
            ssl->setHandshakeTimeout(60000);
            server = std::move(ssl);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        // The pointer stays valid in the handler after the unique_ptr moves to run(), because the
        // object itself does not move.
        QTcpServer *raw = server.get();
        auto accept = [this, raw, tls] {
            while (raw->hasPendingConnections()) {
                QTcpSocket *socket = raw->nextPendingConnection();
                // Answers go out at once, not after the peer's delayed acknowledgement.
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                int number = 0;
                {
                    // One numbering for all listeners, from 1 in the order of acceptance;
                    // connectionCount() reads the same counter.
                    std::lock_guard<std::mutex> guard(shared_->lock);
                    number = ++shared_->connections;
                }
                connections_.push_back(std::make_unique<Connection>(socket, raw->serverPort(), tls, number, shared_));
            }
        };
        // With the listener as context the handler runs on its thread and goes with it.
        QObject::connect(raw, &QTcpServer::pendingConnectionAvailable, raw, accept);
        raw->setMaxPendingConnections(1024);
        // Port 0 takes any free port. A failure is not reported here; run() sees it through
        // isListening().
        raw->listen(QHostAddress::LocalHost, 0);
        return server;
    }

    QList<Scheme> schemes_;
    std::shared_ptr<Shared> shared_;
    std::mutex portsLock_;
    std::condition_variable portsReady_;
    QList<quint16> ports_;
    bool portsSet_ = false;
    std::atomic<bool> stop_{false};
    QAbstractEventDispatcher *dispatcher_ = nullptr;
    bool finished_ = false;
    std::condition_variable finishedCv_;
    std::vector<std::unique_ptr<Connection>> connections_; // the server thread's own
};

// Qt delivers socket, timer and queued events only while an application
// object exists, on any thread: a test program without one gets one here, on
// its main thread, for the rest of the process.
void ensureApplication()
{
    // QCoreApplication keeps references to these, so they must outlive it.
    static int argc = 1;
    static char name[] = "qvtest";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        static QCoreApplication *app = new QCoreApplication(argc, argv);
        Q_UNUSED(app);
    }
}

LoopbackHttpServer::LoopbackHttpServer(const QList<Scheme> &listeners)
    : shared_(std::make_shared<Shared>()), schemes_(listeners)
{
    // Has to come before the thread starts, since its loop relies on an application object.
    ensureApplication();
    thread_ = std::make_unique<Thread>(listeners, shared_);
    thread_->start();
    ports_ = thread_->waitForPorts();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    thread_->stop();
    // stop() only waits for finished_; the join lets run() return before the Thread object is
    // destroyed.
    thread_->wait();
}

// False when a listener failed, whose port is 0, and also when none was asked for.
bool LoopbackHttpServer::ok() const { return !ports_.isEmpty() && !ports_.contains(quint16(0)); }

// Gives 0 for an index that does not exist.
quint16 LoopbackHttpServer::port(int listener) const { return ports_.value(listener); }

QString LoopbackHttpServer::url(const QString &path, int listener) const
{
    return urlWithHost(QStringLiteral("127.0.0.1"), path, listener);
}

// The host goes only into the text: the listener stays on the loopback address, so a name given
// here has to lead there.
QString LoopbackHttpServer::urlWithHost(const QString &host, const QString &path, int listener) const
{
    const QString scheme = schemes_.value(listener) == Https ? QStringLiteral("https") : QStringLiteral("http");
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port(listener)) + path;
}

void LoopbackHttpServer::route(const QByteArray &path, const HttpRoute &answer, quint16 port)
{
    // A sequence of one, whose answer repeats for every request.
    routeSequence(path, {answer}, port);
}

void LoopbackHttpServer::routeSequence(const QByteArray &path, const QList<HttpRoute> &answers, quint16 port)
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    // Replaces an earlier entry for the same port and path and starts again at the first answer.
    shared_->routes[{port, path}] = Shared::Sequence{answers, 0};
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    // An empty handler takes the old one away, and unrouted requests get the 404 again.
    shared_->handler = std::move(handler);
}

QList<HttpRequest> LoopbackHttpServer::requests() const
{
    // An element-wise copy: a list sharing the server's buffer would be
    // detached by the test's thread while the server thread appends to it.
    std::lock_guard<std::mutex> guard(shared_->lock);
    QList<HttpRequest> out;
    out.reserve(shared_->records.size());
    for (const HttpRequest &r : std::as_const(shared_->records))
        out.append(r);
    return out;
}

QList<HttpRequest> LoopbackHttpServer::requestsFor(const QByteArray &path) const
{
    QList<HttpRequest> out;
    for (const HttpRequest &r : requests()) {
        // "/a" finds requests with any query, "/a?x=1" only those with exactly that target.
        if (r.path == path || r.target == path) {
            out.append(r);
        }
    }
    return out;
}

int LoopbackHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->count;
}

void LoopbackHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->records.clear();
    // Later waits count from here. Connection numbers and the positions in route sequences are
    // kept.
    shared_->count = 0;
}

void LoopbackHttpServer::setRecording(bool on)
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->recording = on;
}

bool LoopbackHttpServer::waitForRequests(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(shared_->lock);
    // Returns at once if enough requests have come since the last clear, and false if the time
    // runs out first. The predicate also covers wake-ups without a new request.
    return shared_->arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [this, n] { return shared_->count >= n; });
}

int LoopbackHttpServer::connectionCount() const
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->connections;
}

QSslConfiguration LoopbackHttpServer::serverTlsConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QFile certFile(qvFixture(QStringLiteral("tls/localhost.pem")));
    QFile keyFile(qvFixture(QStringLiteral("tls/localhost.key")));
    // Certificate and key are set together; if either file does not open, neither is set.
    if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    }
    // The server asks its clients for no certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

QString LoopbackHttpServer::testCaFile() { return qvFixture(QStringLiteral("tls/test-ca.pem")); }

// Adds to the authorities already in base, which stay trusted, and returns the changed copy; the
// caller's own object is left as it was.
QSslConfiguration LoopbackHttpServer::trustTestCa(QSslConfiguration base)
{
    QList<QSslCertificate> cas = base.caCertificates();
    cas += QSslCertificate::fromPath(testCaFile(), QSsl::Pem);
    base.setCaCertificates(cas);
    return base;
}

} // namespace qvtest
