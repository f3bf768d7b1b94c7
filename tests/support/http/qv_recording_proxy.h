#pragma once
// A recording HTTP proxy on 127.0.0.1 for the client tests: it keeps every
// request it receives and answers itself, never connecting anywhere.  A
// request without the expected Proxy-Authorization gets 407; a CONNECT gets
// 502 (there is nothing to tunnel to); any other request 200 "proxied".  It
// runs on the test's own event loop.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

class QTcpServer;
class QTcpSocket;

namespace qvtest {

struct ProxiedRequest {
    QByteArray method, target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const; // empty when absent
};

class RecordingProxy : public QObject {
public:
    explicit RecordingProxy(QByteArray expectedAuthorization = {});
    ~RecordingProxy() override;
    quint16 port() const;
    QList<ProxiedRequest> requests;

private:
    void serve(QTcpSocket *socket);
    QTcpServer *m_server;
    QByteArray m_expected;
};

// A port on 127.0.0.1 where nothing listens.
quint16 deadPort();

} // namespace qvtest
