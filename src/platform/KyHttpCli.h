#pragma once
// The program's asynchronous HTTP client, plain and TLS in one class, over
// QNetworkAccessManager (http and https through KyHttpPlainReply, whose parser
// checks the body's framing).  The owner fills the request properties (URL, agent,
// proxy, credentials, POST body, receive stream), starts a GET or POST and
// hears back through signals on its own thread.
//
// Invariants the callers rely on:
// - The proxy is always explicit: the proxy properties, or none.  Proxy
//   variables of the environment never apply behind the settings' back.
// - Redirects (301, 302, 303, 307, 308) are followed here, at most
//   kMaxRedirects, each announced by locationChange; 303, and 301/302 after a
//   POST, continue as GET; 307/308 keep the method and body.  The final status
//   decides.
// - The user name and password go only to the origin (scheme, host, port) of
//   the URL they were set for and answer one challenge per request; a redirect
//   to another origin never carries them.
// - No cookie jar, no cache.  TLS peers are always verified.
// - Header reports mask credential values and URLs' user information.
// - A body is a success only when it came whole: every network error the
//   transfer reports (decompression, chunk framing, a broken connection) and
//   a body shorter than its Content-Length end the request with an error and
//   a text that says what went wrong.  A status of 400 or above is itself the
//   failure: the error Qt reports for it only mirrors the status.
// - The owner may bound a request (size, total time, idle time); passing a
//   bound ends it with that bound's error and a text naming the bound.
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class KyMemoryStream;
class QIODevice;
class QNetworkProxy;
class QTimer;

class KyHttpCli : public QObject {
    Q_OBJECT
public:
    // requestDone error codes.
    static constexpr int ERROR_NONE = 0;
    static constexpr int ERROR_TRANSFER = 1;           // the connection failed or broke off
    static constexpr int ERROR_TLS = 2;                // the peer could not be verified
    static constexpr int ERROR_TOO_MANY_REDIRECTS = 3; // more than kMaxRedirects
    static constexpr int ERROR_BAD_REDIRECT = 4;       // a redirect to something other than http or https
    static constexpr int ERROR_ABORTED = 5;
    static constexpr int ERROR_INCOMPLETE = 6; // fewer bytes than Content-Length announced
    static constexpr int ERROR_BAD_URL = 7;
    static constexpr int ERROR_BUSY = 8;
    static constexpr int ERROR_TOO_LARGE = 9;   // the body passed maxBodyBytes
    static constexpr int ERROR_TIME_LIMIT = 10; // the request outlasted totalTimeoutMs
    static constexpr int ERROR_IDLE_LIMIT = 11; // no byte came for idleTimeoutMs

    static constexpr int kMaxRedirects = 20;
    static constexpr const char *kDefaultPostContentType = "application/x-www-form-urlencoded";

    explicit KyHttpCli(QObject *parent = nullptr);
    ~KyHttpCli() override;

    // Request properties.
    QString URL;
    QString agent;
    QString acceptLanguage;
    QString proxy, proxyPort, proxyUsername, proxyPassword; // no proxy unless host and a port 1-65535
    QString username, password;                             // for the origin of URL only
    QString contentTypePost = QString::fromLatin1(kDefaultPostContentType);
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    // A GET may take a connection an earlier answer left open, and leave its
    // own open for the next (a crawl's many requests to one host).
    bool keepConnection = false;
    // The POST body; the client owns it until it is replaced.
    void setSendStream(std::unique_ptr<KyMemoryStream> stream);
    KyMemoryStream *sendStream() const { return m_sendStream.get(); }
    // Where the body goes; not owned.  Null: the body is counted and dropped.
    QIODevice *rcvdStream = nullptr;
    // The TLS settings of https requests; without them Qt's defaults (which
    // also verify the peer).
    void setSslContext(const QSslConfiguration &context) { m_sslContext = context; }
    // Bounds of one request, its redirects included; 0: none.  The size counts
    // the body as delivered (inflated) and also refuses a larger announced
    // Content-Length at once.
    int64_t maxBodyBytes = 0;
    int totalTimeoutMs = 0;
    int idleTimeoutMs = 0;

    // Starts a request; false when one is running or the URL is not http(s).
    bool getAsync();
    bool postAsync();
    void abort();
    bool isBusy() const { return m_reply != nullptr; }

    // Results of the last request.
    int statusCode() const { return m_statusCode; }
    const QString &reasonPhrase() const { return m_reasonPhrase; }
    const QString &location() const { return m_location; }    // the final URL after redirects
    int64_t contentLength() const { return m_contentLength; } // -1 when not announced
    int64_t rcvdCount() const { return m_rcvdCount; }
    int lastError() const { return m_error; }
    const QString &lastErrorText() const { return m_errorText; }
    int redirectCount() const { return m_redirects; }
    // The transfer's QNetworkReply::NetworkError (0 none), for retry tables.
    int networkError() const { return m_networkError; }
    // A raw header of the final response (empty when absent).
    QByteArray responseHeader(const QByteArray &name) const;
    // The current request's URL: the requested one, or the last redirect target.
    const QUrl &currentUrl() const { return m_current; }

    // The explicit proxy the properties describe (NoProxy unless usable).
    QNetworkProxy networkProxy() const;
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    // A header line as reports show it: credential values masked.
    static QString maskedHeaderLine(const QByteArray &name, const QByteArray &value);

signals:
    void locationChange(const QString &from, const QString &to);
    // One response header of the final or an intermediate response, masked.
    void headerData(const QString &line);
    // One Set-Cookie value as received (unmasked: for the owner's cookie
    // store, never for a report), before the headerData of its response ends.
    void cookie(const QByteArray &setCookie);
    void documentData(int64_t received, int64_t total);
    void requestDone(int error);

private:
    bool start(bool post);
    void sendCurrent();
    void onReadyRead();
    void onFinished();
    void finish(int error, const QString &text);
    void reportHeaders(QNetworkReply *reply);
    void chooseManager(const QNetworkProxy &proxy);
    // Ends the running request for a bound it passed.
    void stopAtLimit(int error, const QString &text);
    void noteActivity();
    QString sizeLimitText() const;
    // The error of a finished final response, or ERROR_NONE; fills m_errorText.
    int bodyError(QNetworkReply *reply);

    // The manager of the current request: the thread's shared one, or m_ownManager.
    QPointer<QNetworkAccessManager> m_manager;
    QNetworkAccessManager *m_ownManager = nullptr;
    QString m_ownManagerKey;
    QSslConfiguration m_ownManagerTls;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_totalTimer = nullptr;
    QTimer *m_idleTimer = nullptr;
    int m_limitError = ERROR_NONE;
    std::unique_ptr<KyMemoryStream> m_sendStream;
    std::optional<QSslConfiguration> m_sslContext;
    QUrl m_current;
    QUrl m_credentialOrigin;
    bool m_post = false;
    bool m_challengeAnswered = false;
    bool m_aborting = false;
    int m_redirects = 0;
    int m_statusCode = 0;
    QString m_reasonPhrase;
    QString m_location;
    int64_t m_contentLength = -1;
    int64_t m_rcvdCount = 0;
    int m_error = ERROR_NONE;
    int m_networkError = 0;
    QList<QPair<QByteArray, QByteArray>> m_responseHeaders;
    QString m_errorText;
};
