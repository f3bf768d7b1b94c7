// The recording proxy: one request per connection, answered, then closed.
#include "http/qv_recording_proxy.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace qvtest {

// Accepts connections on the event loop of the thread that made it, keeps each parsed request head
// and sends a fixed answer. serve() gathers bytes up to the blank line, appends the request to
// requests, then chooses the answer and closes; header() does the lookup for that choice. The list
// has no lock, so it is to be read on that same thread.
QByteArray ProxiedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

RecordingProxy::RecordingProxy(QByteArray expected) : m_server(new QTcpServer(this)), m_expected(std::move(expected))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection())
            serve(s);
    });
}

RecordingProxy::~RecordingProxy() = default;

quint16 RecordingProxy::port() const { return m_server->serverPort(); }

void RecordingProxy::serve(QTcpSocket *socket)
{
    // Outlives this call: the handler's copy joins a head that arrives over several signals.
    auto buf = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buf] {
        buf->append(socket->readAll());
        const qsizetype end = buf->indexOf("\r\n\r\n");
        if (end < 0) return;
        // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes.
        const QList<QByteArray> lines = buf->left(end).split('\n');
        buf->clear();
        ProxiedRequest r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The first colon divides: "Host: a:80" gives "Host" and "a:80".
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.append(
                    QPair<QByteArray, QByteArray>(lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()));
        }
        requests.append(r);
        QByteArray answer;
        // Checked before the method, so a CONNECT without the right value gets 407, not 502. An
        // empty m_expected turns the check off.
        if (!m_expected.isEmpty() && r.header("Proxy-Authorization") != m_expected)
            answer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
                     "Content-Length: 0\r\nConnection: close\r\n\r\n";
        else if (r.method == "CONNECT")
            answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
            answer = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied";
        socket->write(answer);
        socket->disconnectFromHost();
    });
}

quint16 deadPort()
{
    // A port that was free a moment ago: nothing of the test listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace qvtest
