// The loopback test server answers as scripted and records what it got; its
// HTTPS listener is trusted exactly when the client trusts the test authority.
#include <gtest/gtest.h>

#include <QSslSocket>
#include <QTcpSocket>

#include "http/qv_test_http_server.h"

// Readable failures for byte texts.
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }

using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

namespace {

// A status of 0 means that no complete answer arrived, because exchange sets it last.
struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Sends one request and reads one whole answer (the server always sends Content-Length).
Answer exchange(QTcpSocket &socket, const QByteArray &request, bool head = false)
{
    socket.write(request);
    socket.waitForBytesWritten(2000);
    // Bytes gather here until the head and the announced body are both complete, since one read
    // may deliver only part of an answer.
    QByteArray data;
    Answer a;
    for (;;) {
        const int end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            a.head = data.left(end);
            const int at = a.head.toLower().indexOf("content-length:");
            // A HEAD answer announces a length but carries no body, so waiting for it would run
            // into the timeout. The 15 skips the length of "content-length:", and the lower-cased
            // copy is used only for the search.
            const int length = head || at < 0 ? 0 : a.head.mid(at + 15).split('\r').value(0).trimmed().toInt();
            // The 4 covers the blank line that ends the head.
            if (data.size() >= end + 4 + length) {
                a.body = data.mid(end + 4, length);
                // In "HTTP/1.1 200 OK" the status digits start at offset 9.
                a.status = a.head.mid(9, 3).toInt();
                return a;
            }
        }
        // On a timeout or a closed connection the status stays 0, though the head may already be
        // filled.
        if (!socket.waitForReadyRead(3000)) {
            return a;
        }
        data += socket.readAll();
    }
}

// Each line in extra must bring its own line ending, because the final one added here closes the
// header block.
QByteArray get(const QByteArray &target, const QByteArray &method = "GET", const QByteArray &extra = {})
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

TEST(LoopbackHttpServer, AnswersRoutesAndRecordsRequests)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("/page", HttpRoute::ok("<p>hi</p>").header("Set-Cookie", "s=1; Path=/"));
    server.route("/old", HttpRoute::redirect(301, "/page"));
    // headStatus changes the answer to HEAD only: the cases below get 405 for HEAD and 200 for GET
    // on the same path.
    server.route("/nohead", [] {
        HttpRoute r = HttpRoute::ok("body");
        r.headStatus = 405;
        return r;
    }());
    // The last answer of a sequence repeats once the list is used up: three requests give 503,
    // 200, 200.
    server.routeSequence("/flaky", {HttpRoute::withStatus(503), HttpRoute::ok("ok")});

    // The order of the rows matters: /flaky steps through its sequence, and the checks after the
    // loop pick recorded requests by row index. An empty headHas matches every head. The 9 in the
    // HEAD row is the byte length of the /page body.
    struct Case {
        QByteArray method, target;
        int status;
        QByteArray body, headHas;
    } cases[] = {
        {"GET", "/page", 200, "<p>hi</p>", "Set-Cookie: s=1; Path=/"},
        {"GET", "/page?q=1", 200, "<p>hi</p>", "Content-Type: text/html"},
        {"HEAD", "/page", 200, "", "Content-Length: 9"},
        {"GET", "/old", 301, "", "Location: /page"},
        {"HEAD", "/nohead", 405, "", "Method Not Allowed"},
        {"GET", "/nohead", 200, "body", ""},
        {"GET", "/flaky", 503, "", ""},
        {"GET", "/flaky", 200, "ok", ""},
        {"GET", "/flaky", 200, "ok", ""},
        {"GET", "/missing", 404, "not found", ""},
    };
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(socket.waitForConnected(3000));
    for (const Case &c : cases) {
        SCOPED_TRACE((c.method + ' ' + c.target).toStdString());
        const Answer a = exchange(socket, get(c.target, c.method, "X-Probe: 7\r\n"), c.method == "HEAD");
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.body);
        EXPECT_TRUE(a.head.contains(c.headHas)) << a.head.constData();
    }
    const QList<qvtest::HttpRequest> got = server.requests();
    // Stops the test here if the count is off, so the indexed reads below stay in range.
    ASSERT_EQ(got.size(), int(std::size(cases)));
    EXPECT_EQ(got[1].target, "/page?q=1");
    EXPECT_EQ(got[1].path, "/page");
    EXPECT_EQ(got[2].method, "HEAD");
    // The header was sent as X-Probe and is found by its lower-case name.
    EXPECT_EQ(got[0].header("x-probe"), "7");
    EXPECT_EQ(got.last().connection, got.first().connection); // one kept-alive connection
    EXPECT_EQ(server.requestsFor("/flaky").size(), 3);
}

TEST(LoopbackHttpServer, TwoListenersAreTwoOriginsWithTheirOwnRoutes)
{
    LoopbackHttpServer server({LoopbackHttpServer::Http, LoopbackHttpServer::Http});
    ASSERT_TRUE(server.ok());
    ASSERT_NE(server.port(0), server.port(1));
    // Without a port the route serves both listeners; the one below replaces it on the second
    // listener only, so the first still answers "any".
    server.route("/x", HttpRoute::ok("any"));
    server.route("/x", HttpRoute::ok("second"), server.port(1));
    for (int listener : {0, 1}) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port(listener));
        ASSERT_TRUE(socket.waitForConnected(3000));
        EXPECT_EQ(exchange(socket, get("/x")).body, listener == 0 ? "any" : "second");
    }
    // The exchanges run one after the other, so the second recorded request belongs to the second
    // listener.
    EXPECT_EQ(server.requests().at(1).port, server.port(1));
    EXPECT_EQ(server.url(QStringLiteral("/a"), 1), QStringLiteral("http://127.0.0.1:%1/a").arg(server.port(1)));
}

TEST(LoopbackHttpServer, SilenceDripAndDroppedConnections)
{
    LoopbackHttpServer server;
    HttpRoute silent;
    silent.neverAnswer = true;
    // Sixteen bytes sent three at a time take six pieces, the last holding one byte. The client
    // must put them together by Content-Length.
    HttpRoute drip = HttpRoute::ok("0123456789abcdef");
    drip.dripBytes = 3;
    drip.dripIntervalMs = 5;
    HttpRoute drop;
    drop.dropConnection = true;
    HttpRoute handled = HttpRoute::ok("generated");
    server.route("/silent", silent);
    server.route("/drip", drip);
    server.route("/drop", drop);
    // Paths under /gen/ get a generated body; mid(5) cuts the prefix, so "/gen/7" yields
    // "generated 7". Returning nullopt leaves the request unclaimed, and /nothing then ends as
    // 404.
    server.setHandler([](const qvtest::HttpRequest &r) -> std::optional<HttpRoute> {
        if (r.path.startsWith("/gen/")) {
            return HttpRoute::ok("generated " + r.path.mid(5));
        }
        return std::nullopt;
    });

    QTcpSocket a;
    a.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(a.waitForConnected(3000));
    a.write(get("/silent"));
    a.waitForBytesWritten(2000);
    // Confirms that the request reached the server first, so the silence measured next cannot come
    // from a request still under way.
    EXPECT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(a.waitForReadyRead(200));
    // Silence has to differ from a drop: the connection stays open.
    EXPECT_EQ(a.state(), QAbstractSocket::ConnectedState);

    // A separate socket is needed, as the request on the first one is never answered.
    QTcpSocket b;
    b.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(b.waitForConnected(3000));
    EXPECT_EQ(exchange(b, get("/drip")).body, "0123456789abcdef");
    EXPECT_EQ(exchange(b, get("/gen/7")).body, "generated 7");
    EXPECT_EQ(exchange(b, get("/nothing")).status, 404);

    QTcpSocket c;
    c.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(c.waitForConnected(3000));
    const Answer dropped = exchange(c, get("/drop"));
    // Nothing came back before the connection closed, so the answer keeps its defaults.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_TRUE(dropped.head.isEmpty());
    // The silent and the dropped request count as well: /silent, /drip, /gen/7, /nothing and
    // /drop, over three sockets.
    EXPECT_EQ(server.requestCount(), 5);
    EXPECT_EQ(server.connectionCount(), 3);
}

TEST(LoopbackHttpServer, HttpsIsTrustedOnlyThroughTheTestAuthority)
{
    LoopbackHttpServer server({LoopbackHttpServer::Https});
    ASSERT_TRUE(server.ok());
    server.route("/s", HttpRoute::ok("secure"));
    EXPECT_TRUE(server.url().startsWith(QStringLiteral("https://127.0.0.1:")));
    // Qt checks the certificate against the host name used to connect, so the server's certificate
    // has to cover both the name and the address.
    for (const QString &host : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}) {
        SCOPED_TRACE(host.toStdString());
        QSslSocket trusting;
        // The configuration must be in place before the connection starts, since the handshake
        // uses it.
        trusting.setSslConfiguration(LoopbackHttpServer::trustTestCa());
        trusting.connectToHostEncrypted(host, server.port());
        ASSERT_TRUE(trusting.waitForEncrypted(5000)) << trusting.errorString().toStdString();
        EXPECT_EQ(exchange(trusting, get("/s")).body, "secure");

        // With the default configuration the test authority is unknown, so verification fails and
        // the handshake does not complete.
        QSslSocket plain;
        plain.connectToHostEncrypted(host, server.port());
        EXPECT_FALSE(plain.waitForEncrypted(5000));
    }
    // One request per host, both from the trusting sockets; the failed handshakes leave no record.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(server.requests().at(0).tls);
}

} // namespace
