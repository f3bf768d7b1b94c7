#pragma once
// The HTTP/1.1 transfer of the program's HTTP client, for http and https: one
// request on one connection (direct, or through an explicit HTTP proxy), its
// response read by a parser of our own so that the body's framing is checked
// to the byte.  A chunked body whose chunk size is not a hexadecimal number, or
// that ends before its last chunk, and a body shorter than its Content-Length
// end in an error, never in a short success.  The reply is a QNetworkReply, so
// the client treats it as any other.
//
// What it keeps from Qt's transfer: the manager's proxy and nothing else (no
// proxy of the environment; https tunnels through it with CONNECT), its
// authenticationRequired signal answering one challenge (Basic) per request,
// gzip and deflate bodies inflated with the same bomb guard (past 10 MiB, at
// most 40 bytes out for each byte in), Qt's error numbers for statuses and
// broken connections, and a read-ahead bounded by setReadBufferSize.  Over TLS
// the request's TLS configuration applies as it is: the peer and its host name
// are verified, and an error of the handshake ends the request (it reports
// sslErrors, and nothing here can ignore them).  No cookie, cache or redirect
// is handled here.  HTTP/2 is not offered: a request that asks for it
// explicitly stays with Qt's own transfer.
#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>

#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;

// A manager whose http and https GET and POST requests go through KyHttpPlainReply.
// It keeps the connections a server left open after a whole answer, by
// origin, for the next GET to the same scheme, host and port: a crawl then
// pays for no connect and close per page (on loopback those are most of the
// work).  A kept connection is dropped when its server closes it, when it
// idles kIdleMs, or to stay within the caps.  Thread of the manager only.
class KyHttpNetworkManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    static constexpr int kIdleMs = 5000;
    static constexpr int kIdlePerOrigin = 16, kIdleTotal = 64;

    explicit KyHttpNetworkManager(QObject *parent = nullptr);
    ~KyHttpNetworkManager() override;

    // A connection kept for the origin, still open with nothing unread, or null.
    QTcpSocket *takeIdle(const QString &origin);
    // Keeps the connection (now the manager's) for the next request to the origin.
    void keepIdle(const QString &origin, QTcpSocket *socket);
    int idleCount() const { return int(m_idle.size()); }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    struct Idle {
        QString origin;
        QTcpSocket *socket;
        qint64 since; // the manager clock's msecs when kept
    };
    void drop(QTcpSocket *socket);
    void dropExpired();

    std::vector<Idle> m_idle; // oldest first
    QElapsedTimer m_clock;
    QTimer *m_expiry;
};

class KyHttpPlainReply : public QNetworkReply {
    Q_OBJECT
public:
    // A request attribute: true lets a GET use and leave kept connections.
    static constexpr QNetworkRequest::Attribute kKeepConnectionAttribute = QNetworkRequest::Attribute(
        QNetworkRequest::User + 1);
    // Largest response head and chunk-size line accepted.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxChunkLineBytes = 1024;
    // The inflated-body guard.
    static constexpr qint64 kBombCheckBytes = qint64(10) << 20;
    static constexpr qint64 kBombRatio = 40;

    KyHttpPlainReply(QNetworkAccessManager *manager, QNetworkAccessManager::Operation op,
                     const QNetworkRequest &request, QByteArray body);
    ~KyHttpPlainReply() override;

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration &configuration) const override;

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class Framing { None, Length, Chunked, UntilClose };

    void connectSocket();
    // The connection may be kept for another request, and taken from the kept ones.
    bool mayKeepConnection() const;
    QString origin() const;
    // A kept connection the server had closed before this request reached it:
    // the request goes again on a new one (true), once.
    bool retryOnNewConnection();
    // Sends the request once the connection (over TLS: the handshake) stands.
    void onConnected();
    void pull();
    void onPeerClosed();
    void onSocketError(QAbstractSocket::SocketError error);
    bool parse();
    // -1 failed or done, 0 more to come, 1 a head was read.
    int parseHead();
    bool takeResponse(int status, const QByteArray &reason, const QList<QPair<QByteArray, QByteArray>> &headers);
    bool retryWithCredentials(int status, const QList<QPair<QByteArray, QByteArray>> &headers);
    bool parseChunkSize(qsizetype lineEnd);
    bool deliver(const char *p, qsizetype n);
    bool endOfBody();
    void complete();
    void fail(NetworkError error, const QString &text);
    bool overReadAhead() const;

    struct Inflater;

    QPointer<QNetworkAccessManager> m_manager;
    QNetworkProxy m_proxy;
    bool m_tls = false;
    // Over TLS, what the last handshake settled (peer chain, cipher).
    QSslConfiguration m_tlsSettled;
    QByteArray m_body;
    QByteArray m_authorization, m_proxyAuthorization;
    bool m_answeredChallenge = false, m_answeredProxyChallenge = false;
    bool m_decode = false;
    QTcpSocket *m_socket = nullptr;
    Stage m_stage = Stage::Head;
    Framing m_framing = Framing::None;
    bool m_peerClosed = false;
    bool m_reusedConnection = false, m_noReuse = false;
    bool m_keepAlive = false; // the server lets the connection stay open after this answer
    bool m_http11 = false;
    bool m_received = false; // a byte came on this connection
    bool m_done = false;
    QByteArray m_in;        // received and not yet parsed
    QByteArray m_out;       // body bytes ready for the reader
    qint64 m_remaining = 0; // of the Content-Length or of the current chunk
    qint64 m_readAhead = 0;
    qint64 m_delivered = 0;
    std::unique_ptr<Inflater> m_inflater;
};
