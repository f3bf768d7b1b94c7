// The HTTP/1.1 reply: connect (over TLS, and verify the peer), send the
// request, parse the response head, then the body by its framing (length,
// chunks or the connection's end), inflating it when it came compressed.
// Every failure sets Qt's error number and a text that names what was wrong,
// then finishes the reply.
#include "platform/KyHttpPlainReply.h"

#include <QAuthenticator>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace {

constexpr qint64 kSocketReadBytes = 64 * 1024;
constexpr qsizetype kInflatePiece = 64 * 1024;

// Qt's error for a status of 400 or above, as its own transfer reports it.
QNetworkReply::NetworkError statusError(int status)
{
    switch (status) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: break;
    }
    return status >= 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
}

// The values of one header (every line of it), in order.
QList<QByteArray> headerValues(const QList<QPair<QByteArray, QByteArray>> &headers, const char *name)
{
    QList<QByteArray> values;
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) values << h.second;
    return values;
}

// Does any challenge of the header lines offer the scheme?
bool offers(const QList<QByteArray> &challenges, const char *scheme)
{
    for (const QByteArray &c : challenges)
        for (const QByteArray &part : c.split(','))
            if (part.trimmed().split(' ').value(0).compare(scheme, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QByteArray basicCredentials(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// Qt's Accept-Language when the request names none.
QByteArray defaultAcceptLanguage()
{
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C")) return "en,*";
    if (locale.startsWith(QLatin1String("en-"))) return (locale + QStringLiteral(",*")).toLatin1();
    return (locale + QStringLiteral(",en,*")).toLatin1();
}

bool isToken(const QByteArray &name)
{
    if (name.isEmpty()) return false;
    for (char c : name)
        if (c <= ' ' || c >= 127 || c == ':') return false;
    return true;
}

} // namespace

// ---- the manager ---------------------------------------------------------------------------------

KyHttpNetworkManager::KyHttpNetworkManager(QObject *parent) : QNetworkAccessManager(parent), m_expiry(new QTimer(this))
{
    m_clock.start();
    m_expiry->setInterval(kIdleMs);
    connect(m_expiry, &QTimer::timeout, this, &KyHttpNetworkManager::dropExpired);
}

KyHttpNetworkManager::~KyHttpNetworkManager()
{
    for (const Idle &i : m_idle)
        i.socket->abort(); // deleted with the manager, its parent
}

QTcpSocket *KyHttpNetworkManager::takeIdle(const QString &origin)
{
    dropExpired();
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
        if (it->origin != origin) continue;
        QTcpSocket *socket = it->socket;
        m_idle.erase(std::next(it).base());
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) return socket;
        socket->abort();
        socket->deleteLater();
        return takeIdle(origin);
    }
    return nullptr;
}

void KyHttpNetworkManager::keepIdle(const QString &origin, QTcpSocket *socket)
{
    socket->setParent(this);
    // A server that closes it, or sends what nobody asked for, ends it.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drop(socket); });
    const auto sameOrigin = [&origin](const Idle &i) { return i.origin == origin; };
    if (std::count_if(m_idle.begin(), m_idle.end(), sameOrigin) >= kIdlePerOrigin)
        drop(std::find_if(m_idle.begin(), m_idle.end(), sameOrigin)->socket);
    if (int(m_idle.size()) >= kIdleTotal) drop(m_idle.front().socket);
    m_idle.push_back({origin, socket, m_clock.elapsed()});
    if (!m_expiry->isActive()) m_expiry->start();
}

void KyHttpNetworkManager::drop(QTcpSocket *socket)
{
    const auto it = std::find_if(m_idle.begin(), m_idle.end(), [socket](const Idle &i) { return i.socket == socket; });
    if (it == m_idle.end()) return;
    m_idle.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (m_idle.empty()) m_expiry->stop();
}

void KyHttpNetworkManager::dropExpired()
{
    const qint64 now = m_clock.elapsed();
    while (!m_idle.empty() && now - m_idle.front().since >= kIdleMs)
        drop(m_idle.front().socket);
}

// Qt's transfer keeps what this one does not do: other methods, a body that
// streams, HTTP/2 asked for explicitly, and https in a build without TLS
// (where Qt reports the missing support itself).
QNetworkReply *KyHttpNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
                                                   QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme();
    const bool ours = scheme == QLatin1String("http") ||
                      (scheme == QLatin1String("https") && QSslSocket::supportsSsl());
    const bool http2 = request.attribute(QNetworkRequest::Http2AllowedAttribute).toBool() ||
                       request.attribute(QNetworkRequest::Http2DirectAttribute).toBool();
    if (!ours || http2 || (op != GetOperation && op != PostOperation) || (outgoingData && outgoingData->isSequential()))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QByteArray body;
    if (outgoingData) body = outgoingData->readAll();
    return new KyHttpPlainReply(this, op, request, std::move(body));
}

// ---- inflating ----------------------------------------------------------------------------------

struct KyHttpPlainReply::Inflater {
    z_stream z{};
    bool ready = false;
    bool deflate = false;
    bool triedRaw = false;
    qint64 in = 0, out = 0;

    explicit Inflater(bool isDeflate) : deflate(isDeflate)
    {
        ready = inflateInit2(&z, isDeflate ? 15 : 15 + 16) == Z_OK;
    }
    ~Inflater()
    {
        if (ready) inflateEnd(&z);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
};

// ---- the reply ---------------------------------------------------------------------------------

KyHttpPlainReply::KyHttpPlainReply(QNetworkAccessManager *manager, QNetworkAccessManager::Operation op,
                                   const QNetworkRequest &request, QByteArray body)
    : QNetworkReply(manager), m_manager(manager), m_proxy(manager->proxy()),
      m_tls(request.url().scheme() == QLatin1String("https")), m_body(std::move(body))
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // The caller connects its signals after this returns.
    QMetaObject::invokeMethod(this, &KyHttpPlainReply::connectSocket, Qt::QueuedConnection);
}

KyHttpPlainReply::~KyHttpPlainReply() = default;

// Only a GET that asks for it, straight to its server (no HTTP proxy), reuses
// a connection: it can go again unchanged if the server closed the kept one
// meanwhile.
bool KyHttpPlainReply::mayKeepConnection() const
{
    return operation() == QNetworkAccessManager::GetOperation &&
           request().attribute(kKeepConnectionAttribute).toBool() && m_proxy.type() != QNetworkProxy::HttpProxy &&
           request().rawHeader("Connection").trimmed().compare("close", Qt::CaseInsensitive) != 0 &&
           qobject_cast<KyHttpNetworkManager *>(m_manager.data());
}

QString KyHttpPlainReply::origin() const
{
    const QUrl &u = url();
    return u.scheme() + QStringLiteral("://") + u.host(QUrl::FullyEncoded) + QLatin1Char(':') +
           QString::number(u.port(m_tls ? 443 : 80));
}

bool KyHttpPlainReply::retryOnNewConnection()
{
    if (!m_reusedConnection || m_received || m_done) return false;
    m_noReuse = true;
    m_socket->disconnect(this);
    m_socket->abort();
    QMetaObject::invokeMethod(this, &KyHttpPlainReply::connectSocket, Qt::QueuedConnection);
    return true;
}

void KyHttpPlainReply::connectSocket()
{
    if (m_done) return;
    delete m_socket;
    m_socket = nullptr;
    m_stage = Stage::Head;
    m_framing = Framing::None;
    m_peerClosed = false;
    m_received = false;
    m_in.clear();
    m_reusedConnection = false;
    if (!m_noReuse && mayKeepConnection())
        m_socket = static_cast<KyHttpNetworkManager *>(m_manager.data())->takeIdle(origin());
    if (m_socket) {
        m_reusedConnection = true;
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &KyHttpPlainReply::pull);
        connect(m_socket, &QTcpSocket::disconnected, this, &KyHttpPlainReply::onPeerClosed);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &KyHttpPlainReply::onSocketError);
        if (m_tls) {
            // Verified when it was made, under this manager's TLS settings.
            m_tlsSettled = static_cast<QSslSocket *>(m_socket)->sslConfiguration();
            emit encrypted();
            if (m_done) return;
        }
        onConnected();
        return;
    }
    m_socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    // The proxy is the manager's, always explicit: never one of the environment.
    // Plain http asks the proxy for the absolute URL; https tunnels through it.
    const bool tunnel = m_tls && m_proxy.type() == QNetworkProxy::HttpProxy;
    m_socket->setProxy(tunnel ? m_proxy : QNetworkProxy(QNetworkProxy::NoProxy));
    m_socket->setReadBufferSize(kSocketReadBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &KyHttpPlainReply::pull);
    connect(m_socket, &QTcpSocket::disconnected, this, &KyHttpPlainReply::onPeerClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &KyHttpPlainReply::onSocketError);
    const QUrl &u = url();
    if (m_tls) {
        auto *tls = static_cast<QSslSocket *>(m_socket);
        // The caller's configuration as it is (its authorities, its peer
        // verification); only HTTP/1.1 is offered, as this parser speaks it.
        QSslConfiguration settings = request().sslConfiguration();
        settings.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        tls->setSslConfiguration(settings);
        connect(tls, &QSslSocket::encrypted, this, [this, tls] {
            m_tlsSettled = tls->sslConfiguration();
            emit encrypted();
            if (!m_done) onConnected();
        });
        // Reported as Qt's transfer reports them; none is ignored, so the
        // handshake then fails with its own error.
        connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            if (!m_done) emit sslErrors(errors);
        });
        // The tunnel's proxy gets the proxy credentials once, as Qt's transfer gives them.
        connect(tls, &QAbstractSocket::proxyAuthenticationRequired, this,
                [this](const QNetworkProxy &, QAuthenticator *auth) {
                    if (m_answeredProxyChallenge || m_proxy.user().isEmpty()) return;
                    m_answeredProxyChallenge = true;
                    auth->setUser(m_proxy.user());
                    auth->setPassword(m_proxy.password());
                });
        tls->connectToHostEncrypted(u.host(), quint16(u.port(443)));
        return;
    }
    connect(m_socket, &QTcpSocket::connected, this, &KyHttpPlainReply::onConnected);
    if (m_proxy.type() == QNetworkProxy::HttpProxy)
        m_socket->connectToHost(m_proxy.hostName(), m_proxy.port());
    else
        m_socket->connectToHost(u.host(), quint16(u.port(80)));
}

void KyHttpPlainReply::onConnected()
{
    const QUrl &u = url();
    const bool viaProxy = !m_tls && m_proxy.type() == QNetworkProxy::HttpProxy;
    QByteArray target;
    if (viaProxy) {
        target = u.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    } else {
        target = u.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (u.hasQuery()) target += '?' + u.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = u.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (u.port() > 0 && u.port() != (m_tls ? 443 : 80)) host += ':' + QByteArray::number(u.port());
    const bool post = operation() == QNetworkAccessManager::PostOperation;
    QByteArray head = (post ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    const QNetworkRequest r = request();
    // Framing and the connection are this transfer's own; a line break in a
    // value would start a header of its own.
    static const char *const kOwn[] = {"host",       "content-length",      "transfer-encoding",
                                       "connection", "proxy-authorization", "proxy-connection"};
    for (const QByteArray &name : r.rawHeaderList()) {
        const QByteArray value = r.rawHeader(name);
        bool own = !isToken(name) || value.contains('\r') || value.contains('\n');
        for (const char *o : kOwn)
            own = own || name.compare(o, Qt::CaseInsensitive) == 0;
        if (m_authorization.size() && name.compare("authorization", Qt::CaseInsensitive) == 0) own = true;
        if (!own) head += name + ": " + value + "\r\n";
    }
    if (!r.hasRawHeader("User-Agent")) head += "User-Agent: Mozilla/5.0\r\n";
    if (!r.hasRawHeader("Accept-Language")) head += "Accept-Language: " + defaultAcceptLanguage() + "\r\n";
    // A body is inflated here only when this transfer asked for compression.
    m_decode = !r.hasRawHeader("Accept-Encoding");
    if (m_decode) head += "Accept-Encoding: gzip, deflate\r\n";
    if (m_authorization.size()) head += "Authorization: " + m_authorization + "\r\n";
    if (viaProxy && m_proxyAuthorization.size()) head += "Proxy-Authorization: " + m_proxyAuthorization + "\r\n";
    if (post) head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    head += mayKeepConnection() ? "\r\n" : "Connection: close\r\n\r\n";
    m_socket->write(head);
    if (post) m_socket->write(m_body);
    emit uploadProgress(m_body.size(), m_body.size());
}

bool KyHttpPlainReply::overReadAhead() const { return m_readAhead > 0 && m_out.size() >= m_readAhead; }

void KyHttpPlainReply::pull()
{
    if (m_done || !m_socket) return;
    while (!m_done && !overReadAhead() && m_socket->bytesAvailable() > 0) {
        m_in += m_socket->read(kSocketReadBytes);
        m_received = true;
        if (!parse()) return;
    }
    if (!m_done && m_peerClosed && m_socket->bytesAvailable() == 0 && !overReadAhead()) endOfBody();
}

void KyHttpPlainReply::onPeerClosed()
{
    if (m_done || m_peerClosed) return;
    m_peerClosed = true;
    pull();
}

void KyHttpPlainReply::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_done) return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onPeerClosed();
        return;
    }
    if (retryOnNewConnection()) return;
    const bool viaProxy = m_proxy.type() == QNetworkProxy::HttpProxy;
    NetworkError e = QNetworkReply::UnknownNetworkError;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        e = viaProxy ? QNetworkReply::ProxyConnectionRefusedError : QNetworkReply::ConnectionRefusedError;
        break;
    case QAbstractSocket::HostNotFoundError:
        e = viaProxy ? QNetworkReply::ProxyNotFoundError : QNetworkReply::HostNotFoundError;
        break;
    case QAbstractSocket::SocketTimeoutError:
        e = viaProxy ? QNetworkReply::ProxyTimeoutError : QNetworkReply::TimeoutError;
        break;
    case QAbstractSocket::NetworkError: e = QNetworkReply::TemporaryNetworkFailureError; break;
    case QAbstractSocket::SslHandshakeFailedError:
        // Qt's text for it, which the program shows as the TLS failure's detail.
        fail(QNetworkReply::SslHandshakeFailedError,
             QStringLiteral("SSL handshake failed: ") + m_socket->errorString());
        return;
    case QAbstractSocket::ProxyConnectionRefusedError: e = QNetworkReply::ProxyConnectionRefusedError; break;
    case QAbstractSocket::ProxyConnectionClosedError: e = QNetworkReply::ProxyConnectionClosedError; break;
    case QAbstractSocket::ProxyNotFoundError: e = QNetworkReply::ProxyNotFoundError; break;
    case QAbstractSocket::ProxyConnectionTimeoutError: e = QNetworkReply::ProxyTimeoutError; break;
    case QAbstractSocket::ProxyAuthenticationRequiredError: e = QNetworkReply::ProxyAuthenticationRequiredError; break;
    case QAbstractSocket::ProxyProtocolError: e = QNetworkReply::UnknownProxyError; break;
    default: break;
    }
    fail(e, m_socket->errorString());
}

// Parses what came; false once the reply is done or failed.
bool KyHttpPlainReply::parse()
{
    for (;;) {
        switch (m_stage) {
        case Stage::Head: {
            const int r = parseHead();
            if (r < 0) return false;
            if (r == 0) return true; // more to come
            break;                   // a head was read: its body, or (after an interim answer) the next head
        }
        case Stage::Body: {
            const qsizetype n = m_framing == Framing::Length ? qsizetype(std::min<qint64>(m_remaining, m_in.size()))
                                                             : m_in.size();
            if (n > 0 && !deliver(m_in.constData(), n)) return false;
            m_in.remove(0, n);
            if (m_framing == Framing::Length) {
                m_remaining -= n;
                if (m_remaining == 0) {
                    complete();
                    return false;
                }
            }
            return true;
        }
        case Stage::ChunkSize: {
            const qsizetype end = m_in.indexOf('\n');
            if (end < 0) {
                if (m_in.size() > kMaxChunkLineBytes) {
                    fail(QNetworkReply::ProtocolFailure,
                         QStringLiteral("the server's chunked body was malformed: a chunk-size line is too long"));
                    return false;
                }
                return true;
            }
            if (!parseChunkSize(end)) return false;
            break;
        }
        case Stage::ChunkData: {
            const qsizetype n = qsizetype(std::min<qint64>(m_remaining, m_in.size()));
            if (n > 0 && !deliver(m_in.constData(), n)) return false;
            m_in.remove(0, n);
            m_remaining -= n;
            if (m_remaining > 0) return true;
            m_stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd:
            if (m_in.isEmpty() || (m_in.size() == 1 && m_in[0] == '\r')) return true;
            if (m_in.startsWith("\r\n") || m_in.startsWith('\n')) {
                m_in.remove(0, m_in[0] == '\r' ? 2 : 1);
                m_stage = Stage::ChunkSize;
                break;
            }
            fail(QNetworkReply::ProtocolFailure,
                 QStringLiteral("the server's chunked body was malformed: a chunk is longer than its size"));
            return false;
        case Stage::Trailers: {
            const qsizetype end = m_in.indexOf('\n');
            if (end < 0) {
                if (m_in.size() > kMaxHeadBytes) {
                    fail(QNetworkReply::ProtocolFailure,
                         QStringLiteral("the server's chunked body was malformed: its trailer is too long"));
                    return false;
                }
                return true;
            }
            const bool last = m_in.left(end).trimmed().isEmpty();
            m_in.remove(0, end + 1);
            if (last) {
                complete();
                return false;
            }
            break;
        }
        case Stage::Done: return false;
        }
    }
}

bool KyHttpPlainReply::parseChunkSize(qsizetype lineEnd)
{
    QByteArray line = m_in.left(lineEnd);
    m_in.remove(0, lineEnd + 1);
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray size = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
    bool hex = !size.isEmpty() && size.size() <= 15;
    for (char c : size)
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (!hex) {
        fail(QNetworkReply::ProtocolFailure,
             QStringLiteral("the server's chunked body was malformed: a chunk size that is not a hexadecimal number"));
        return false;
    }
    m_remaining = size.toLongLong(nullptr, 16);
    m_stage = m_remaining == 0 ? Stage::Trailers : Stage::ChunkData;
    return true;
}

int KyHttpPlainReply::parseHead()
{
    qsizetype end = m_in.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (const qsizetype bare = m_in.indexOf("\n\n"); bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        skip = 2;
    }
    if (end < 0) {
        if (m_in.size() > kMaxHeadBytes) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("the server's response headers are too long"));
            return -1;
        }
        return 0;
    }
    const QByteArray head = m_in.left(end);
    m_in.remove(0, end + skip);
    QList<QByteArray> lines = head.split('\n');
    QByteArray statusLine = lines.takeFirst().trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int status = parts.value(1).toInt(&ok);
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("the server's answer is not an HTTP response"));
        return -1;
    }
    m_http11 = !statusLine.startsWith("HTTP/1.0");
    const QByteArray reason = statusLine.mid(parts.value(0).size() + parts.value(1).size() + 2).trimmed();
    QList<QPair<QByteArray, QByteArray>> headers;
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        if ((line[0] == ' ' || line[0] == '\t') && !headers.isEmpty()) { // a folded line continues the last
            headers.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (status < 200) return 1; // an interim answer (100 Continue): the real one follows
    return takeResponse(status, reason, headers) ? 1 : -1;
}

// Answers one challenge per request with the credentials the owner gives, by
// starting the request again on a new connection.
bool KyHttpPlainReply::retryWithCredentials(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (status == 401 && !m_answeredChallenge && m_manager &&
        offers(headerValues(headers, "WWW-Authenticate"), "Basic")) {
        m_answeredChallenge = true;
        QAuthenticator auth;
        emit m_manager->authenticationRequired(this, &auth);
        if (m_done || auth.user().isEmpty()) return false;
        m_authorization = basicCredentials(auth.user(), auth.password());
        QMetaObject::invokeMethod(this, &KyHttpPlainReply::connectSocket, Qt::QueuedConnection);
        return true;
    }
    if (status == 407 && !m_tls && !m_answeredProxyChallenge && m_proxy.type() == QNetworkProxy::HttpProxy &&
        !m_proxy.user().isEmpty() && offers(headerValues(headers, "Proxy-Authenticate"), "Basic")) {
        m_answeredProxyChallenge = true;
        m_proxyAuthorization = basicCredentials(m_proxy.user(), m_proxy.password());
        QMetaObject::invokeMethod(this, &KyHttpPlainReply::connectSocket, Qt::QueuedConnection);
        return true;
    }
    return false;
}

bool KyHttpPlainReply::takeResponse(int status, const QByteArray &reason,
                                    const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (retryWithCredentials(status, headers)) {
        m_socket->disconnect(this);
        m_socket->abort();
        return false;
    }
    if (m_done) return false;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason));
    // Repeated headers join as Qt joins them: cookies by line, others by comma.
    QList<QPair<QByteArray, QByteArray>> joined;
    for (const auto &h : headers) {
        auto it = std::find_if(joined.begin(), joined.end(),
                               [&](const auto &j) { return j.first.compare(h.first, Qt::CaseInsensitive) == 0; });
        if (it == joined.end())
            joined.append(h);
        else
            it->second += (h.first.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + h.second;
    }
    for (const auto &h : joined)
        setRawHeader(h.first, h.second);

    // HTTP/1.1 keeps the connection unless told otherwise; 1.0 only when told.
    bool closes = false, keeps = false;
    for (const QByteArray &token : rawHeader("Connection").toLower().split(',')) {
        closes = closes || token.trimmed() == "close";
        keeps = keeps || token.trimmed() == "keep-alive";
    }
    m_keepAlive = !closes && (m_http11 || keeps);
    const QByteArray te = rawHeader("Transfer-Encoding").toLower();
    const QByteArray length = rawHeader("Content-Length").trimmed();
    if (status == 204 || status == 304) {
        m_framing = Framing::None;
    } else if (!te.isEmpty()) {
        m_framing = te.split(',').last().trimmed() == "chunked" ? Framing::Chunked : Framing::UntilClose;
    } else if (!length.isEmpty()) {
        bool ok = true;
        for (char c : length)
            ok = ok && c >= '0' && c <= '9';
        m_remaining = ok && length.size() <= 18 ? length.toLongLong() : -1;
        if (m_remaining < 0) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("the server's Content-Length is not a number"));
            return false;
        }
        m_framing = m_remaining == 0 ? Framing::None : Framing::Length;
    } else {
        m_framing = Framing::UntilClose;
    }
    const QByteArray coding = rawHeader("Content-Encoding").trimmed().toLower();
    if (m_decode && (coding == "gzip" || coding == "x-gzip" || coding == "deflate")) {
        m_inflater = std::make_unique<Inflater>(coding == "deflate");
        if (!m_inflater->ready) {
            fail(QNetworkReply::UnknownContentError, QStringLiteral("cannot inflate the server's body"));
            return false;
        }
    }
    if (status >= 400) setError(statusError(status), QString::fromLatin1(reason));
    emit metaDataChanged();
    if (m_done) return false;
    switch (m_framing) {
    case Framing::None: complete(); return false;
    case Framing::Chunked: m_stage = Stage::ChunkSize; break;
    default: m_stage = Stage::Body; break;
    }
    return true;
}

bool KyHttpPlainReply::deliver(const char *p, qsizetype n)
{
    if (!m_inflater) {
        m_out.append(p, n);
        m_delivered += n;
    } else {
        Inflater &f = *m_inflater;
        f.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p));
        f.z.avail_in = uInt(n);
        f.in += n;
        while (f.z.avail_in > 0) {
            const qsizetype before = m_out.size();
            m_out.resize(before + kInflatePiece);
            f.z.next_out = reinterpret_cast<Bytef *>(m_out.data() + before);
            f.z.avail_out = uInt(kInflatePiece);
            int r = inflate(&f.z, Z_NO_FLUSH);
            const qsizetype made = kInflatePiece - qsizetype(f.z.avail_out);
            m_out.resize(before + made);
            f.out += made;
            m_delivered += made;
            // Some servers send deflate without its zlib wrapper.
            if (r == Z_DATA_ERROR && f.deflate && !f.triedRaw && f.out == 0) {
                f.triedRaw = true;
                inflateEnd(&f.z);
                f.ready = inflateInit2(&f.z, -15) == Z_OK;
                f.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p));
                f.z.avail_in = uInt(n);
                if (f.ready) continue;
            }
            if (r == Z_STREAM_END && f.z.avail_in > 0) r = inflateReset(&f.z); // another gzip member
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
                fail(QNetworkReply::UnknownContentError,
                     QStringLiteral("the server's compressed body is damaged and cannot be inflated"));
                return false;
            }
            if (f.out > kBombCheckBytes && f.out > kBombRatio * f.in) {
                fail(QNetworkReply::UnknownContentError,
                     QStringLiteral("the server's compressed body inflates more than ") + QString::number(kBombRatio) +
                         QStringLiteral(" times: refused as a decompression bomb"));
                return false;
            }
            if (r == Z_BUF_ERROR && made == 0) break;
        }
    }
    emit downloadProgress(m_delivered, m_framing == Framing::Length ? rawHeader("Content-Length").toLongLong() : -1);
    if (!m_out.isEmpty()) emit readyRead();
    return !m_done;
}

// The connection ended: the end of a body read to the close, or a body cut short.
bool KyHttpPlainReply::endOfBody()
{
    switch (m_stage) {
    case Stage::Head:
        if (retryOnNewConnection()) return false;
        fail(QNetworkReply::RemoteHostClosedError,
             m_in.isEmpty() ? QStringLiteral("the server closed the connection without an answer")
                            : QStringLiteral("the server closed the connection in the middle of its headers"));
        return false;
    case Stage::Body:
        if (m_framing == Framing::UntilClose) {
            complete();
            return false;
        }
        fail(QNetworkReply::RemoteHostClosedError,
             QStringLiteral("the server closed the connection before the whole body came"));
        return false;
    case Stage::Done: return false;
    default:
        fail(QNetworkReply::RemoteHostClosedError,
             QStringLiteral("the server's chunked body ended before its last chunk"));
        return false;
    }
}

void KyHttpPlainReply::complete()
{
    if (m_done) return;
    m_done = true;
    m_stage = Stage::Done;
    if (m_socket) {
        m_socket->disconnect(this);
        // A whole answer framed by its length or chunks, nothing after it,
        // and a server that keeps the connection: the next GET may use it.
        const bool whole = m_framing != Framing::UntilClose && m_in.isEmpty() && !m_peerClosed &&
                           m_socket->bytesAvailable() == 0 && m_socket->state() == QAbstractSocket::ConnectedState;
        if (whole && m_keepAlive && mayKeepConnection()) {
            static_cast<KyHttpNetworkManager *>(m_manager.data())->keepIdle(origin(), m_socket);
            m_socket = nullptr;
        } else {
            m_socket->abort();
        }
    }
    setFinished(true);
    if (error() != NoError) emit errorOccurred(error());
    emit finished();
}

void KyHttpPlainReply::fail(NetworkError e, const QString &text)
{
    if (m_done) return;
    m_done = true;
    m_stage = Stage::Done;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    setError(e, text);
    setFinished(true);
    emit errorOccurred(e);
    emit finished();
}

void KyHttpPlainReply::abort()
{
    if (m_done) return;
    fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

void KyHttpPlainReply::close()
{
    abort();
    QNetworkReply::close();
}

void KyHttpPlainReply::sslConfigurationImplementation(QSslConfiguration &configuration) const
{
    configuration = m_tls && !m_tlsSettled.isNull() ? m_tlsSettled : request().sslConfiguration();
}

qint64 KyHttpPlainReply::bytesAvailable() const { return m_out.size() + QNetworkReply::bytesAvailable(); }

void KyHttpPlainReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    m_readAhead = size;
}

qint64 KyHttpPlainReply::readData(char *data, qint64 maxSize)
{
    if (m_out.isEmpty()) return m_done ? -1 : 0;
    const qint64 n = std::min<qint64>(maxSize, m_out.size());
    memcpy(data, m_out.constData(), size_t(n));
    m_out.remove(0, qsizetype(n));
    // Room again: take what waits in the socket.
    if (!m_done && m_out.isEmpty()) QMetaObject::invokeMethod(this, &KyHttpPlainReply::pull, Qt::QueuedConnection);
    return n;
}
