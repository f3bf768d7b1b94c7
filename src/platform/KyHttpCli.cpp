// The HTTP client over QNetworkAccessManager.  Qt follows no redirect and
// keeps no cookie or cache here: the client walks redirects itself so that it
// can change the method by the status, count the hops and keep credentials at
// their origin.
#include "platform/KyHttpCli.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <vector>

#include "platform/KyHttpPlainReply.h"
#include "platform/KyMemoryStream.h"

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString s = url.scheme();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

constexpr qint64 kReadAheadBytes = qint64(1) << 20;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors where the connection itself failed (refused, closed, timed out, TLS).
bool isConnectionError(QNetworkReply::NetworkError e)
{
    const int code = int(e);
    return code >= 1 && code <= 99;
}

QString seconds(int ms) { return QString::number(ms / 1000.0) + (ms == 1000 ? " second" : " seconds"); }

// Qt's text for an error, with its number so that two failures that read
// alike can still be told apart.
QString networkErrorText(const QNetworkReply *reply)
{
    return reply->errorString() + QStringLiteral(" (network error ") + QString::number(int(reply->error())) +
           QLatin1Char(')');
}

QString withoutUserInfo(const QUrl &url) { return url.toString(QUrl::RemoveUserInfo); }

QNetworkAccessManager *newManager(const QNetworkProxy &proxy, QObject *parent)
{
    auto *m = new KyHttpNetworkManager(parent);
    m->setCookieJar(nullptr);
    m->setCache(nullptr);
    m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m->setProxy(proxy);
    return m;
}

// Requests without credentials (nor proxy credentials) share one manager per
// thread, proxy and TLS settings.  GET and POST take a connection of their own
// each; where Qt's transfer still runs, a host's connections stay open from
// one request to the next, reused only under the TLS settings they were
// verified with.  A manager that never answers a challenge holds no
// credentials to leak into another request.  It lives until the application
// or its thread ends.
QNetworkAccessManager *sharedManager(const QNetworkProxy &proxy, const QSslConfiguration &tls)
{
    struct Entry {
        QString proxyKey;
        QSslConfiguration tls;
        QPointer<QNetworkAccessManager> manager;
    };
    thread_local std::vector<Entry> managers;
    const QString key = proxy.type() == QNetworkProxy::NoProxy
                            ? QString()
                            : proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
    std::erase_if(managers, [](const Entry &e) { return e.manager.isNull(); });
    for (const Entry &e : managers)
        if (e.proxyKey == key && e.tls == tls) return e.manager.data();
    QNetworkAccessManager *m = newManager(proxy, nullptr);
    QThread *thread = QThread::currentThread();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread == app->thread())
        m->setParent(app);
    else
        QObject::connect(thread, &QThread::finished, m, &QObject::deleteLater);
    managers.push_back({key, tls, m});
    return m;
}

} // namespace

KyHttpCli::KyHttpCli(QObject *parent) : QObject(parent)
{
    m_totalTimer = new QTimer(this);
    m_totalTimer->setSingleShot(true);
    connect(m_totalTimer, &QTimer::timeout, this, [this] {
        stopAtLimit(ERROR_TIME_LIMIT,
                    QStringLiteral("time limit: the request took longer than ") + seconds(totalTimeoutMs));
    });
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        stopAtLimit(ERROR_IDLE_LIMIT, QStringLiteral("idle limit: nothing arrived for ") + seconds(idleTimeoutMs));
    });
}

KyHttpCli::~KyHttpCli()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void KyHttpCli::chooseManager(const QNetworkProxy &proxy)
{
    if (username.isEmpty() && proxy.user().isEmpty() && proxy.password().isEmpty()) {
        m_manager = sharedManager(proxy, m_sslContext ? *m_sslContext : QSslConfiguration::defaultConfiguration());
        return;
    }
    // Credentials get a manager of this client's own, made afresh whenever
    // they (or the origin they belong to) change, so nothing Qt cached for
    // other credentials answers this request.
    const QString key = username + QChar(0) + password + QChar(0) + m_credentialOrigin.toString() + QChar(0) +
                        proxy.hostName() + QChar(0) + QString::number(proxy.port()) + QChar(0) + proxy.user() +
                        QChar(0) + proxy.password();
    const QSslConfiguration tls = m_sslContext ? *m_sslContext : QSslConfiguration::defaultConfiguration();
    if (!m_ownManager || key != m_ownManagerKey || tls != m_ownManagerTls) {
        delete m_ownManager;
        m_ownManager = newManager(proxy, this);
        m_ownManagerKey = key;
        m_ownManagerTls = tls;
        connect(m_ownManager, &QNetworkAccessManager::authenticationRequired, this,
                [this](QNetworkReply *reply, QAuthenticator *auth) {
                    if (reply != m_reply || m_challengeAnswered || username.isEmpty()) return;
                    if (!sameOrigin(reply->url(), m_credentialOrigin)) return;
                    // One answer per request: a second challenge means the
                    // credentials were refused, and the 401 stands.
                    m_challengeAnswered = true;
                    auth->setUser(username);
                    auth->setPassword(password);
                });
    }
    m_manager = m_ownManager;
}

void KyHttpCli::setSendStream(std::unique_ptr<KyMemoryStream> stream) { m_sendStream = std::move(stream); }

QNetworkProxy KyHttpCli::networkProxy() const
{
    bool ok = false;
    const int port = proxyPort.trimmed().toInt(&ok);
    if (proxy.trimmed().isEmpty() || !ok || port < 1 || port > 65535) return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, proxy.trimmed(), quint16(port), proxyUsername, proxyPassword);
}

bool KyHttpCli::sameOrigin(const QUrl &a, const QUrl &b)
{
    if (!a.isValid() || !b.isValid()) return false;
    const int defA = a.scheme() == QLatin1String("https") ? 443 : 80;
    const int defB = b.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defA) == b.port(defB);
}

QString KyHttpCli::maskedHeaderLine(const QByteArray &name, const QByteArray &value)
{
    static const char *const kSecret[] = {"authorization", "proxy-authorization", "cookie", "set-cookie"};
    const QByteArray lower = name.trimmed().toLower();
    QString shown = QString::fromLatin1(value);
    for (const char *s : kSecret)
        if (lower == s) shown = QStringLiteral("********");
    if (lower == "location" || lower == "content-location") shown = withoutUserInfo(QUrl(shown));
    return QString::fromLatin1(name) + QStringLiteral(": ") + shown;
}

QByteArray KyHttpCli::responseHeader(const QByteArray &name) const
{
    for (const auto &h : m_responseHeaders)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

bool KyHttpCli::getAsync() { return start(false); }
bool KyHttpCli::postAsync() { return start(true); }

bool KyHttpCli::start(bool post)
{
    if (m_reply) {
        m_error = ERROR_BUSY;
        return false;
    }
    m_statusCode = 0;
    m_reasonPhrase.clear();
    m_contentLength = -1;
    m_rcvdCount = 0;
    m_redirects = 0;
    m_error = ERROR_NONE;
    m_networkError = 0;
    m_responseHeaders.clear();
    m_errorText.clear();
    m_aborting = false;
    m_limitError = ERROR_NONE;
    QUrl url(URL.trimmed());
    if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty()) {
        m_error = ERROR_BAD_URL;
        m_errorText = QStringLiteral("bad URL");
        return false;
    }
    // Credentials written into the address belong to it like the properties;
    // they never travel in the request line.
    if (username.isEmpty() && !url.userName().isEmpty()) {
        username = url.userName();
        password = url.password();
    }
    url.setUserInfo(QString());
    m_current = url;
    m_location = url.toString();
    m_credentialOrigin = url;
    m_post = post;
    chooseManager(networkProxy());
    if (totalTimeoutMs > 0) m_totalTimer->start(totalTimeoutMs);
    sendCurrent();
    return true;
}

void KyHttpCli::noteActivity()
{
    if (idleTimeoutMs > 0 && m_reply) m_idleTimer->start(idleTimeoutMs);
}

void KyHttpCli::stopAtLimit(int error, const QString &text)
{
    if (!m_reply || m_aborting) return;
    m_limitError = error;
    m_errorText = text;
    m_aborting = true;
    m_reply->abort();
}

void KyHttpCli::sendCurrent()
{
    if (!m_manager) { // the application is being torn down
        finish(ERROR_TRANSFER, QStringLiteral("no network access"));
        return;
    }
    QNetworkRequest request(m_current);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(KyHttpPlainReply::kKeepConnectionAttribute, keepConnection);
    // A request without credentials never carries any Qt holds for its host.
    if (m_manager != m_ownManager)
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    if (!agent.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, agent);
    if (!acceptLanguage.isEmpty()) request.setRawHeader("Accept-Language", acceptLanguage.toLatin1());
    for (const auto &h : extraHeaders)
        request.setRawHeader(h.first, h.second);
    if (m_current.scheme() == QLatin1String("https"))
        request.setSslConfiguration(m_sslContext ? *m_sslContext : QSslConfiguration::defaultConfiguration());
    m_challengeAnswered = false;

    if (m_post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentTypePost.toLatin1());
        QByteArray body;
        if (m_sendStream && m_sendStream->size())
            body = QByteArray(reinterpret_cast<const char *>(m_sendStream->memory()), qsizetype(m_sendStream->size()));
        m_reply = m_manager->post(request, body);
    } else {
        m_reply = m_manager->get(request);
    }
    // Qt's network thread reads no further ahead than this: a body coming
    // faster than it is taken waits in the peer, not in memory here.
    m_reply->setReadBufferSize(kReadAheadBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this, r = m_reply] {
        noteActivity();
        reportHeaders(r);
        // A body announced larger than the bound is not waited for.
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (r == m_reply && maxBodyBytes > 0 && !isRedirect(status) && length.isValid() &&
            length.toLongLong() > maxBodyBytes)
            stopAtLimit(ERROR_TOO_LARGE, sizeLimitText());
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &KyHttpCli::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &KyHttpCli::onFinished);
    noteActivity();
}

QString KyHttpCli::sizeLimitText() const
{
    return QStringLiteral("size limit: the document is larger than ") + QString::number(maxBodyBytes) +
           QStringLiteral(" bytes");
}

void KyHttpCli::reportHeaders(QNetworkReply *reply)
{
    for (const auto &pair : reply->rawHeaderPairs()) {
        // Qt joins repeated Set-Cookie headers with newlines.
        if (pair.first.compare("set-cookie", Qt::CaseInsensitive) == 0)
            for (const QByteArray &one : pair.second.split('\n'))
                if (!one.trimmed().isEmpty()) emit cookie(one.trimmed());
        emit headerData(maskedHeaderLine(pair.first, pair.second));
    }
}

void KyHttpCli::onReadyRead()
{
    if (!m_reply) return;
    noteActivity();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = m_reply->readAll();
    // A redirect's own body is nobody's document.
    if (isRedirect(status) && m_reply->hasRawHeader("Location")) return;
    if (maxBodyBytes > 0 && m_rcvdCount + bytes.size() > maxBodyBytes) {
        stopAtLimit(ERROR_TOO_LARGE, sizeLimitText());
        return;
    }
    if (rcvdStream && rcvdStream->write(bytes) != bytes.size()) {
        m_errorText = QStringLiteral("cannot write the received data");
        m_aborting = true;
        m_reply->abort();
        return;
    }
    m_rcvdCount += bytes.size();
    emit documentData(m_rcvdCount, m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
}

void KyHttpCli::abort()
{
    if (!m_reply) return;
    m_aborting = true;
    m_reply->abort();
}

void KyHttpCli::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply) return;
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->bytesAvailable()) {
        m_reply = reply; // drain what came with the end
        onReadyRead();
        m_reply = nullptr;
    }
    if (m_aborting) {
        if (m_limitError != ERROR_NONE) {
            // The status line that came before the bound was passed, for the message.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status > 0 && !isRedirect(status)) {
                m_statusCode = status;
                m_reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            }
            finish(m_limitError, m_errorText);
            return;
        }
        finish(m_errorText.isEmpty() ? ERROR_ABORTED : ERROR_TRANSFER,
               m_errorText.isEmpty() ? QStringLiteral("aborted") : m_errorText);
        return;
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    m_networkError = int(error);
    m_responseHeaders = reply->rawHeaderPairs();
    if (!statusAttr.isValid()) {
        const bool tls = error == QNetworkReply::SslHandshakeFailedError;
        finish(tls ? ERROR_TLS : ERROR_TRANSFER, reply->errorString());
        return;
    }
    noteActivity();
    const int status = statusAttr.toInt();
    if (isRedirect(status) && reply->hasRawHeader("Location") && error != QNetworkReply::OperationCanceledError) {
        if (++m_redirects > kMaxRedirects) {
            m_statusCode = status;
            m_reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            finish(ERROR_TOO_MANY_REDIRECTS, QStringLiteral("redirect limit: more than ") +
                                                 QString::number(kMaxRedirects) + QStringLiteral(" redirects"));
            return;
        }
        QUrl target = m_current.resolved(QUrl(QString::fromLatin1(reply->rawHeader("Location"))));
        if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty()) {
            m_statusCode = status;
            m_reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            finish(ERROR_BAD_REDIRECT, QStringLiteral("bad redirect"));
            return;
        }
        target.setUserInfo(QString());
        if (status == 303 || (m_post && (status == 301 || status == 302))) m_post = false;
        const QString from = m_current.toString();
        m_current = target;
        m_location = target.toString();
        emit locationChange(from, m_location);
        sendCurrent();
        return;
    }
    m_statusCode = status;
    m_reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    m_contentLength = length.isValid() ? length.toLongLong() : -1;
    const int bodyFailure = bodyError(reply);
    finish(bodyFailure, bodyFailure == ERROR_NONE ? QString() : m_errorText);
}

int KyHttpCli::bodyError(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    // Qt inflates compressed bodies, so only an uncompressed body is measured.
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (m_contentLength >= 0 && m_rcvdCount < m_contentLength && (coding.isEmpty() || coding == "identity")) {
        m_errorText = QStringLiteral("incomplete body: ") + QString::number(m_rcvdCount) + QStringLiteral(" of the ") +
                      QString::number(m_contentLength) + QStringLiteral(" bytes its Content-Length announced came");
        return ERROR_INCOMPLETE;
    }
    if (error == QNetworkReply::NoError) return ERROR_NONE;
    // A status of 400 or above already fails the request; Qt's error for it
    // says the same.  Below 400 (a 200 whose body broke) the error is the
    // failure.  A broken connection fails at any status.
    if (m_statusCode >= 400 && !isConnectionError(error)) return ERROR_NONE;
    m_errorText = networkErrorText(reply);
    // Qt's own transfer (where it still runs) says only that the connection closed.
    if (error == QNetworkReply::RemoteHostClosedError &&
        reply->rawHeader("Transfer-Encoding").toLower().contains("chunked") &&
        !reply->errorString().contains(QLatin1String("chunk")))
        m_errorText = QStringLiteral("the server's chunked body ended before its last chunk (network error 2)");
    return ERROR_TRANSFER;
}

void KyHttpCli::finish(int error, const QString &text)
{
    m_totalTimer->stop();
    m_idleTimer->stop();
    m_error = error;
    m_errorText = text;
    emit requestDone(error);
}
