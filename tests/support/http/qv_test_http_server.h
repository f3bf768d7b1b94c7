#pragma once
// A scripted HTTP/1.1 and HTTPS server on 127.0.0.1 inside the test process.
//
// Tests give it routes (status, headers, body, delays, silence, a slow drip,
// a HEAD refusal, redirects, cookies, robots.txt) or a handler for generated
// sites, point a client at it and read back every request it received. Each
// listener is its own port, so two listeners are two origins. The server runs
// on its own thread with its own event loop: a test may block in a client
// call while the server answers. HTTPS listeners present a certificate for
// localhost and 127.0.0.1 signed by the test authority in
// tests/fixtures/tls/, which only test code trusts (testCaFile(),
// trustTestCa()).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace qvtest {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One scripted answer. The defaults answer 200 with an empty body.
struct HttpRoute {
    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    HttpHeaders headers;
    QByteArray body;
    int delayMs = 0;             // wait before the status line
    bool neverAnswer = false;    // read the request, then stay silent with the connection open
    bool dropConnection = false; // close the connection without a byte
    int dripBytes = 0;           // above 0: the body goes out in pieces of this size ...
    int dripIntervalMs = 0;      // ... one piece per interval
    int headStatus = 0;          // above 0: the status a HEAD request gets instead (e.g. 405), empty body
    bool closeAfter = false;     // close the connection after this answer

    HttpRoute &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    static HttpRoute ok(const QByteArray &body, const QByteArray &contentType = "text/html; charset=utf-8");
    static HttpRoute withStatus(int status, const QByteArray &body = {});
    static HttpRoute redirect(int status, const QByteArray &location);
};

// One request as the server received it.
struct HttpRequest {
    quint16 port = 0; // the listener that took it
    bool tls = false;
    int connection = 0; // numbers the connections in arrival order (shows keep-alive)
    QByteArray method;
    QByteArray target;   // as sent: path and query
    QByteArray path;     // target without the query
    QByteArray version;  // "HTTP/1.1"
    HttpHeaders headers; // in arrival order, names as sent
    QByteArray body;

    // The first value of a header, names compared without case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // Every request line and header line as received, for searching a whole request.
    QByteArray raw;
};

class LoopbackHttpServer {
public:
    enum Scheme { Http, Https };
    // A generated site: answers what no route answers; runs on the server thread.
    using Handler = std::function<std::optional<HttpRoute>(const HttpRequest &)>;

    // Starts the server thread with one listener per scheme given, each on its
    // own port of 127.0.0.1. ok() says whether every listener stands.
    explicit LoopbackHttpServer(const QList<Scheme> &listeners = {Http});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    bool ok() const;
    quint16 port(int listener = 0) const;
    // "http://127.0.0.1:PORT" + path (or https, or with host "localhost").
    QString url(const QString &path = QStringLiteral("/"), int listener = 0) const;
    QString urlWithHost(const QString &host, const QString &path, int listener = 0) const;

    // Routes match the request target exactly, else its path without the
    // query; a route for one port wins over one for every port (port 0). A
    // sequence answers its entries in turn and then repeats the last one.
    void route(const QByteArray &path, const HttpRoute &answer, quint16 port = 0);
    void routeSequence(const QByteArray &path, const QList<HttpRoute> &answers, quint16 port = 0);
    void setHandler(Handler handler);
    // What neither a route nor the handler answers gets 404.

    QList<HttpRequest> requests() const;
    QList<HttpRequest> requestsFor(const QByteArray &path) const;
    int requestCount() const; // counted also while recording is off
    void clearRequests();
    // Off: requests are counted, not kept (long benchmark runs).
    void setRecording(bool on);
    // Waits until at least n requests arrived; false after timeoutMs.
    bool waitForRequests(int n, int timeoutMs = 5000) const;
    int connectionCount() const;

    // The test authority's certificate file, and a client configuration that
    // trusts it on top of the system's authorities.
    static QString testCaFile();
    static QSslConfiguration trustTestCa(QSslConfiguration base = QSslConfiguration::defaultConfiguration());
    // What an HTTPS listener presents: the certificate for localhost and 127.0.0.1 and its key.
    static QSslConfiguration serverTlsConfiguration();

    struct Shared; // state the server thread and the test share, under one lock

private:
    class Thread;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Thread> thread_;
    QList<Scheme> schemes_;
    QList<quint16> ports_;
};

} // namespace qvtest
