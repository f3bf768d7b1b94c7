// The HTTP client against servers the test starts on 127.0.0.1: redirects by
// status, credentials kept at their origin, TLS verification, the explicit
// proxy, masked header reports, and a hostile server whose broken, endless or
// stalled bodies must each end in their own error, over TLS as in the clear.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTimer>

#include <atomic>
#include <memory>

#include "http/qv_hostile_http_server.h"
#include "http/qv_recording_proxy.h"
#include "http/qv_test_http_server.h"
#include "platform/KyHttpCli.h"
#include "platform/KyMemoryStream.h"

using qvtest::HttpRequest;
using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "http_client_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

struct Result {
    int error = -1;
    int status = 0;
    QByteArray body;
    QStringList locations;
    QStringList headers;
};

Result run(KyHttpCli &client, bool post = false)
{
    ensureApp();
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    client.rcvdStream = &body;
    Result r;
    QObject::connect(&client, &KyHttpCli::locationChange,
                     [&](const QString &, const QString &to) { r.locations << to; });
    QObject::connect(&client, &KyHttpCli::headerData, [&](const QString &line) { r.headers << line; });
    QEventLoop loop;
    QObject::connect(&client, &KyHttpCli::requestDone, [&](int error) {
        r.error = error;
        loop.quit();
    });
    // A safety net against a hang, not a measurement.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    EXPECT_TRUE(post ? client.postAsync() : client.getAsync());
    loop.exec();
    r.status = client.statusCode();
    r.body = body.data();
    client.rcvdStream = nullptr;
    client.disconnect();
    return r;
}

// Answers with the method and body it was sent.
std::optional<HttpRoute> echo(const HttpRequest &r)
{
    if (r.path == "/done" || r.path == "/echo") return HttpRoute::ok(r.method + " " + r.body, "text/plain");
    return std::nullopt;
}

} // namespace

TEST(HttpClient, RedirectsByStatusThenTheFinalStatusDecides)
{
    ensureApp();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("/a301", HttpRoute::redirect(301, "/b308"));
    server.route("/b308", HttpRoute::redirect(308, "/done"));
    server.route("/see", HttpRoute::redirect(303, "/done"));
    server.route("/keep", HttpRoute::redirect(307, "/echo"));
    server.route("/found", HttpRoute::redirect(302, "/echo"));
    server.route("/loop", HttpRoute::redirect(302, "/loop"));
    server.route("/ftp", HttpRoute::redirect(302, "ftp://127.0.0.1/x"));
    server.route("/nothing", HttpRoute::withStatus(404, "missing"));
    server.setHandler(echo);
    struct Case {
        const char *path;
        bool post;
        int error, status;
        QByteArray body;
        int hops;
        int announced; // location changes reported
    } cases[] = {
        {"/a301", false, KyHttpCli::ERROR_NONE, 200, "GET ", 2, 2},
        {"/see", true, KyHttpCli::ERROR_NONE, 200, "GET ", 1, 1},      // 303 continues as GET
        {"/found", true, KyHttpCli::ERROR_NONE, 200, "GET ", 1, 1},    // 302 after POST: GET, no body
        {"/keep", true, KyHttpCli::ERROR_NONE, 200, "POST a=1", 1, 1}, // 307 keeps method and body
        {"/nothing", false, KyHttpCli::ERROR_NONE, 404, "missing", 0, 0},
        {"/loop", false, KyHttpCli::ERROR_TOO_MANY_REDIRECTS, 302, "", KyHttpCli::kMaxRedirects + 1,
         KyHttpCli::kMaxRedirects},
        {"/ftp", false, KyHttpCli::ERROR_BAD_REDIRECT, 302, "", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        KyHttpCli client;
        client.URL = server.url(QString::fromLatin1(c.path));
        auto body = std::make_unique<KyMemoryStream>();
        body->write("a=1", 3);
        client.setSendStream(std::move(body));
        const Result r = run(client, c.post);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(client.redirectCount(), c.hops);
        EXPECT_EQ(r.locations.size(), c.announced);
    }
}

TEST(HttpClient, CredentialsAnswerOneChallengeAtTheirOriginOnly)
{
    ensureApp();
    const QByteArray good = "Basic " + QByteArray("user:secret").toBase64();
    // Two listeners, two origins; both guard /private.
    LoopbackHttpServer server({LoopbackHttpServer::Http, LoopbackHttpServer::Http});
    ASSERT_TRUE(server.ok());
    server.route("/same", HttpRoute::redirect(302, "/private"), server.port(0));
    server.route("/away", HttpRoute::redirect(302, server.url("/private", 1).toLatin1()), server.port(0));
    server.setHandler([good](const HttpRequest &r) -> std::optional<HttpRoute> {
        if (r.header("Authorization") == good) return HttpRoute::ok("welcome", "text/plain");
        return HttpRoute::withStatus(401, "denied").header("WWW-Authenticate", "Basic realm=\"r\"");
    });

    KyHttpCli client;
    client.username = QStringLiteral("user");
    client.password = QStringLiteral("secret");
    client.URL = server.url(QStringLiteral("/same"));
    Result r = run(client);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "welcome");

    // Another port is another origin: it sees no credentials and its 401 stands.
    server.clearRequests();
    client.URL = server.url(QStringLiteral("/away"));
    r = run(client);
    EXPECT_EQ(r.status, 401);
    int otherOrigin = 0;
    for (const HttpRequest &req : server.requests()) {
        if (req.port != server.port(1)) continue;
        ++otherOrigin;
        EXPECT_FALSE(req.hasHeader("Authorization"));
    }
    EXPECT_GT(otherOrigin, 0);

    // Wrong credentials answer one challenge, not an endless round.
    server.clearRequests();
    client.password = QStringLiteral("wrong");
    client.URL = server.url(QStringLiteral("/private"));
    r = run(client);
    EXPECT_EQ(r.status, 401);
    EXPECT_LE(server.requestCount(), 2);
}

TEST(HttpClient, TlsPeersAreVerifiedAndCredentialsStayAtTheirOrigin)
{
    ensureApp();
    LoopbackHttpServer server({LoopbackHttpServer::Https, LoopbackHttpServer::Https});
    ASSERT_TRUE(server.ok());
    const QByteArray good = "Basic " + QByteArray("user:secret").toBase64();
    server.route("/cross", HttpRoute::redirect(302, server.url("/private", 1).toLatin1()), server.port(0));
    server.route("/same", HttpRoute::redirect(301, "/private"), server.port(0));
    server.setHandler([good](const HttpRequest &r) -> std::optional<HttpRoute> {
        if (r.path != "/private") return HttpRoute::ok("open", "text/plain");
        if (r.header("Authorization") == good) return HttpRoute::ok("welcome", "text/plain");
        return HttpRoute::withStatus(401, "denied").header("WWW-Authenticate", "Basic realm=\"r\"");
    });

    // Without the test authority the peer is unknown: a TLS error, never success.
    KyHttpCli client;
    client.setSslContext(QSslConfiguration::defaultConfiguration());
    client.URL = server.url(QStringLiteral("/open"));
    EXPECT_EQ(run(client).error, KyHttpCli::ERROR_TLS);
    EXPECT_EQ(client.networkError(), int(QNetworkReply::SslHandshakeFailedError));
    EXPECT_TRUE(client.lastErrorText().startsWith(QLatin1String("SSL handshake failed: ")))
        << client.lastErrorText().toStdString();
    EXPECT_EQ(server.requestCount(), 0);

    client.setSslContext(LoopbackHttpServer::trustTestCa());
    Result r = run(client);
    EXPECT_EQ(r.error, KyHttpCli::ERROR_NONE);
    EXPECT_EQ(r.body, "open");

    // The certificate names localhost and 127.0.0.1, nothing else.
    client.URL = server.urlWithHost(QStringLiteral("[::ffff:127.0.0.1]"), QStringLiteral("/open"));
    EXPECT_EQ(run(client).error, KyHttpCli::ERROR_TLS);

    client.username = QStringLiteral("user");
    client.password = QStringLiteral("secret");
    client.URL = server.urlWithHost(QStringLiteral("localhost"), QStringLiteral("/same"));
    r = run(client);
    EXPECT_EQ(r.body, "welcome");

    server.clearRequests();
    client.URL = server.urlWithHost(QStringLiteral("localhost"), QStringLiteral("/cross"));
    r = run(client);
    EXPECT_EQ(r.status, 401);
    for (const HttpRequest &req : server.requests())
        EXPECT_FALSE(req.hasHeader("Authorization")) << req.target.constData();
}

TEST(HttpClient, ProxyIsExplicitAndItsCredentialsReachOnlyIt)
{
    ensureApp();
    qputenv("http_proxy", "http://127.0.0.1:1"); // never used behind the settings' back
    const QByteArray auth = "Basic " + QByteArray("pu:pp").toBase64();
    qvtest::RecordingProxy proxy(auth);
    const quint16 dead = qvtest::deadPort();

    KyHttpCli client;
    client.URL = QStringLiteral("http://127.0.0.1:%1/doc").arg(dead);
    client.proxy = QStringLiteral("127.0.0.1");
    client.proxyPort = QString::number(proxy.port());
    client.proxyUsername = QStringLiteral("pu");
    client.proxyPassword = QStringLiteral("pp");
    Result r = run(client);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "proxied");
    ASSERT_FALSE(proxy.requests.isEmpty());
    EXPECT_EQ(proxy.requests.last().header("Proxy-Authorization"), auth);
    for (const QString &line : r.headers)
        EXPECT_FALSE(line.contains(QLatin1String("pp")));

    // A TLS request tunnels through the same proxy, with its credentials.
    client.URL = QStringLiteral("https://127.0.0.1:%1/doc").arg(dead);
    r = run(client);
    EXPECT_NE(r.error, KyHttpCli::ERROR_NONE);
    EXPECT_EQ(proxy.requests.last().method, "CONNECT");
    EXPECT_EQ(proxy.requests.last().header("Proxy-Authorization"), auth);

    // Without a usable port there is no proxy at all: the request goes out
    // directly and fails at the dead port.
    for (const char *port : {"0", "65536", "x", ""}) {
        client.proxyPort = QString::fromLatin1(port);
        EXPECT_EQ(client.networkProxy().type(), QNetworkProxy::NoProxy) << port;
    }
    const qsizetype seen = proxy.requests.size();
    client.URL = QStringLiteral("http://127.0.0.1:%1/doc").arg(dead);
    EXPECT_EQ(run(client).error, KyHttpCli::ERROR_TRANSFER);
    EXPECT_EQ(proxy.requests.size(), seen);
    qunsetenv("http_proxy");
}

TEST(HttpClient, CutOffBodyIsNoSuccess)
{
    ensureApp();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    HttpRoute half = HttpRoute::ok("half", "application/octet-stream").header("Content-Length", "1000");
    half.closeAfter = true;
    server.route("/file", half);
    KyHttpCli client;
    client.URL = server.url(QStringLiteral("/file"));
    const Result r = run(client);
    EXPECT_NE(r.error, KyHttpCli::ERROR_NONE);
}

TEST(HttpClient, HeaderReportsMaskCredentials)
{
    struct Case {
        QByteArray name, value;
        QString shown;
    } cases[] = {
        {"Set-Cookie", "sid=abc", QStringLiteral("Set-Cookie: ********")},
        {"authorization", "Basic eDp5", QStringLiteral("authorization: ********")},
        {"Proxy-Authorization", "Basic eDp5", QStringLiteral("Proxy-Authorization: ********")},
        {"Cookie", "a=b", QStringLiteral("Cookie: ********")},
        {"Location", "http://u:p@h.example/x", QStringLiteral("Location: http://h.example/x")},
        {"Content-Type", "text/html", QStringLiteral("Content-Type: text/html")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KyHttpCli::maskedHeaderLine(c.name, c.value), c.shown);
}

// The hostile server in the clear and over TLS: the same bytes must end the same way.
class HttpClientHostile : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ensureApp(); }
    bool tls() const { return GetParam(); }
    void prepare(KyHttpCli &client) const
    {
        if (tls()) client.setSslContext(LoopbackHttpServer::trustTestCa());
    }
};

INSTANTIATE_TEST_SUITE_P(Schemes, HttpClientHostile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Https" : "Http"; });

// Framing that is sound but rare (an interim answer, chunk extensions, an
// uppercase size, a trailer) and a compressed body below the bomb guard are
// read whole.
TEST_P(HttpClientHostile, SoundButUnusualBodiesComeWhole)
{
    qvtest::HostileHttpServer server(tls());
    ASSERT_TRUE(server.ok());
    struct Case {
        const char *path;
        QByteArray body;
    } cases[] = {
        {"/odd-chunks", "<p>0123456789ABCDEF"},
        {"/gzip-bomb?mib=2", QByteArray(2 << 20, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        KyHttpCli client;
        prepare(client);
        client.URL = server.url(QString::fromLatin1(c.path));
        const Result r = run(client);
        EXPECT_EQ(r.error, KyHttpCli::ERROR_NONE) << client.lastErrorText().toStdString();
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body == c.body) << r.body.size() << " bytes";
    }
}

TEST_P(HttpClientHostile, HostileAnswersEndInTheirOwnErrors)
{
    qvtest::HostileHttpServer server(tls());
    ASSERT_TRUE(server.ok());
    struct Case {
        const char *path;
        int64_t maxBytes;
        int totalMs, idleMs;
        int error;
        const char *text; // part of the error text
    } cases[] = {
        {"/gzip-bomb", 0, 0, 0, KyHttpCli::ERROR_TRANSFER, "refused as a decompression bomb"},
        {"/bad-chunk", 0, 0, 0, KyHttpCli::ERROR_TRANSFER,
         "chunked body was malformed: a chunk size that is not a hexadecimal number"},
        {"/bad-chunk?cut=1", 0, 0, 0, KyHttpCli::ERROR_TRANSFER, "chunked body ended before its last chunk"},
        {"/short?claim=1000&send=10", 0, 0, 0, KyHttpCli::ERROR_INCOMPLETE, "10 of the 1000 bytes"},
        {"/loop", 0, 0, 0, KyHttpCli::ERROR_TOO_MANY_REDIRECTS, "more than 20 redirects"},
        {"/drip?every=2000", 0, 0, 200, KyHttpCli::ERROR_IDLE_LIMIT, "nothing arrived for 0.2 seconds"},
        {"/drip?every=10&bytes=100000", 0, 300, 1000, KyHttpCli::ERROR_TIME_LIMIT, "longer than 0.3 seconds"},
        // A body announced larger than the bound is refused at its headers,
        // one that keeps coming when it passes the bound.
        {"/huge", 1 << 20, 0, 0, KyHttpCli::ERROR_TOO_LARGE, "larger than 1048576 bytes"},
        {"/huge?chunked=1", 1 << 20, 0, 0, KyHttpCli::ERROR_TOO_LARGE, "larger than 1048576 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        KyHttpCli client;
        prepare(client);
        client.URL = server.url(QString::fromLatin1(c.path));
        client.maxBodyBytes = c.maxBytes;
        client.totalTimeoutMs = c.totalMs;
        client.idleTimeoutMs = c.idleMs;
        const qint64 sentBefore = server.bodyBytesSent();
        const Result r = run(client);
        EXPECT_EQ(r.error, c.error) << client.lastErrorText().toStdString();
        EXPECT_EQ(client.lastError(), c.error);
        EXPECT_TRUE(client.lastErrorText().contains(QLatin1String(c.text))) << client.lastErrorText().toStdString();
        if (c.maxBytes > 0) {
            EXPECT_LE(r.body.size(), c.maxBytes);
            // The client stopped reading: the server got rid of little more than the bound.
            EXPECT_LT(server.bodyBytesSent() - sentBefore, 64 << 20);
        }
    }
}

// A GET that asks for it takes the connection the last whole answer left
// open; an answer that says "close" leaves none; a kept connection the server has dropped by the
// time the next request arrives is replaced, and that request still succeeds.
TEST_P(HttpClientHostile, ConnectionsAreKeptForTheNextGetAndAStaleOneIsReplaced)
{
    LoopbackHttpServer server({tls() ? LoopbackHttpServer::Https : LoopbackHttpServer::Http});
    ASSERT_TRUE(server.ok());
    auto dropOn = std::make_shared<std::atomic<int>>(-1); // /b is dropped once on this connection
    server.setHandler([dropOn](const HttpRequest &r) -> std::optional<HttpRoute> {
        if (r.path == "/a") return HttpRoute::ok("a", "text/plain");
        if (r.path == "/close") {
            HttpRoute last = HttpRoute::ok("last", "text/plain");
            last.closeAfter = true;
            return last;
        }
        if (r.path == "/b") {
            int on = r.connection;
            if (dropOn->compare_exchange_strong(on, -2)) {
                HttpRoute drop;
                drop.dropConnection = true;
                return drop;
            }
            return HttpRoute::ok("b", "text/plain");
        }
        return std::nullopt;
    });
    auto get = [&](const char *path, bool keep = true) {
        KyHttpCli client;
        prepare(client);
        client.keepConnection = keep;
        client.URL = server.url(QString::fromLatin1(path));
        const Result r = run(client);
        EXPECT_EQ(r.error, KyHttpCli::ERROR_NONE) << path << ": " << client.lastErrorText().toStdString();
        return r.body;
    };
    auto lastConnection = [&] { return server.requests().last().connection; };
    EXPECT_EQ(get("/a"), "a");
    const int first = lastConnection();
    EXPECT_EQ(get("/a"), "a");
    EXPECT_EQ(lastConnection(), first);
    EXPECT_EQ(get("/close"), "last");
    EXPECT_EQ(lastConnection(), first);
    EXPECT_EQ(get("/a"), "a");
    const int second = lastConnection();
    EXPECT_NE(second, first);
    dropOn->store(second);
    EXPECT_EQ(get("/b"), "b");
    const QList<HttpRequest> b = server.requestsFor("/b");
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0].connection, second);
    EXPECT_NE(b[1].connection, second);
    EXPECT_EQ(server.connectionCount(), 3);
    // A client that does not ask for it takes no kept connection and leaves none.
    EXPECT_EQ(get("/a", false), "a");
    EXPECT_EQ(get("/a", false), "a");
    EXPECT_EQ(server.connectionCount(), 5);
}
