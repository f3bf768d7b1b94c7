// Fetching a web document: the request record drives one KyHttpCli, writes
// the body into its receive file, logs its progress lines and reports the
// outcome.  Everything runs on the main thread, driven by the client's signals.
//
// What the user sees never holds a secret: credential header values and the
// cookie values are masked (names kept) and URLs lose their user information.
// A failure of any kind (status 400 or above, a transport or TLS error, a cut
// off body, a cancel, a refused media type) deletes the received body, so
// nothing can open it as the page.  The progress window is made only when the
// fetch outlasts kProgressDelayMs or ends in a state that keeps it open; its
// lines come from the progress log, so none are lost.
#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include "app/GlobalConfigClass.h"
#include "app/controls/WindowControl.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/network/KySslContext.h"
#include "app/network/NetworkConfigClass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/helpers/PathProcessorW.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebFetch.h"
#include "documents/web/TUpdateCheckForm.h"
#include "platform/KyHttpCli.h"
#include "platform/KyMemoryStream.h"

namespace {

constexpr const char16_t *kFailedCaption = u"Quorvale: Open From The Web Failed";
constexpr const char16_t *kNoReason = u"[no reason given]";
constexpr const char16_t *kNetworkHint = u"; You may want to check your network connection and proxy settings.";
constexpr const char *kMasked = "********";
// Qt's HTTP layer puts its own agent and language into a request that has
// none (also when they are set empty); these are the nearest neutral values:
// an empty agent and "any language".
constexpr const char *kNeutralAgent = " ";
constexpr const char *kNeutralLanguage = "*";

QWidget *mainWindow() { return dynamic_cast<QWidget *>(gMainForm); }

void statusBar(const QString &text, unsigned kind)
{
    if (gMainForm) gMainForm->setStatusBarText(StrStore(text).c_str(), kind);
}

int64_t tickCount() { return prg ? prg->getTickCount() : QDateTime::currentMSecsSinceEpoch(); }

// A Set-Cookie or Cookie value with its values masked: "a=********; b=********".
QString maskedCookie(const QByteArray &value, bool setCookie)
{
    QStringList parts;
    const QList<QByteArray> pieces = value.split(';');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = pieces.at(i).trimmed();
        const qsizetype eq = piece.indexOf('=');
        // The attributes after a Set-Cookie's first pair (Path, Domain, ...) are no secret.
        if (setCookie && i > 0) {
            parts << QString::fromLatin1(piece);
            continue;
        }
        parts << (eq < 0 ? QString::fromLatin1(kMasked) : QString::fromLatin1(piece.left(eq + 1) + kMasked));
    }
    return parts.join(QStringLiteral("; "));
}

// The engine's cookies for a URL as a Cookie value; empty when it has none.
QByteArray engineCookies(const QString &url)
{
    if (!KyEngine::isBound()) return {};
    void *object = KyEngine::PMQGetCookies(StrStore(url).c_str());
    if (!object) return {};
    const QByteArray value = QString::fromUtf16(static_cast<const char16_t *>(object)).toUtf8();
    KyEngine::PMQFreeObject(object);
    return value;
}

void setCookieHeader(KyHttpCli &client, const QByteArray &value)
{
    for (qsizetype i = client.extraHeaders.size() - 1; i >= 0; --i)
        if (client.extraHeaders.at(i).first == "Cookie") client.extraHeaders.removeAt(i);
    if (!value.isEmpty()) client.extraHeaders.append(qMakePair(QByteArray("Cookie"), value));
}

bool hasCookieHeader(const KyHttpCli &client)
{
    for (const auto &h : client.extraHeaders)
        if (h.first == "Cookie") return true;
    return false;
}

// The status line came and then the body failed (a bound passed, a short or
// broken body): the client's text says what happened, not a network hint.
bool bodyBroke(const KyHttpCli &c, int error, int status)
{
    return error != KyHttpCli::ERROR_NONE && error != KyHttpCli::ERROR_ABORTED && status > 0 &&
           !c.lastErrorText().isEmpty();
}

// The opening text's URL: the request URL without user information.
QString shownUrl(const StrStore &url) { return KyWebFetch::withoutUserInfo(toQString(url)); }


} // namespace

// ---------------------------------------------------------------------------
// helpers shared with the dialog and the main window

KyWebFetch::Limits &KyWebFetch::limits()
{
    static Limits bounds;
    return bounds;
}

QString KyWebFetch::withoutUserInfo(const QString &url)
{
    // Cut from the text as written, not from a parse of it: an address a
    // parser refuses (a bad port, a blank in the host) loses its password
    // all the same, and the rest stays as it was written.
    const qsizetype slashes = url.indexOf(QLatin1String("://"));
    if (slashes <= 0 || !url.at(0).isLetter()) return url;
    for (qsizetype i = 1; i < slashes; ++i) {
        const QChar c = url.at(i);
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.')) return url;
    }
    const qsizetype start = slashes + 3;
    qsizetype end = start;
    while (end < url.size() && url.at(end) != u'/' && url.at(end) != u'?' && url.at(end) != u'#' &&
           url.at(end) != u'\\')
        ++end;
    // The host follows the last '@' of the authority.
    qsizetype at = -1;
    for (qsizetype i = start; i < end; ++i)
        if (url.at(i) == u'@') at = i;
    if (at < 0) return url;
    return url.left(start) + url.mid(at + 1);
}

QString KyWebFetch::receiveFilePath(const QString &stem)
{
    StrStore folder;
    if (!GlobalConfigClass::getTempPath(folder)) return {};
    QTemporaryFile file(toQString(folder) + u'/' + stem + QStringLiteral("-XXXXXX.txt"));
    file.setAutoRemove(false);
    // Created exclusively, mode 0600, in the user's private folder.
    if (!file.open()) return {};
    return file.fileName();
}

StrStore KyWebFetch::mediaTypeOf(const StrStore &contentType)
{
    const int64_t semicolon = contentType.getStringStartIndex(u";");
    StrStore media(contentType);
    if (semicolon >= 0) media.setStringAndStringLength(contentType.c_str(), semicolon);
    media.chopSpaces(StrStore::ChopBoth);
    return media;
}

// ---------------------------------------------------------------------------
// progress lines and the window

void fileinfoextraclass::addProgressLine()
{
    addProgressLine(progressLine.c_str());
    progressLine.reset();
}

void fileinfoextraclass::addProgressLine(const char16_t *text)
{
    if (!text || (flags & FLAG_QUIET)) return;
    if (!progressLog) progressLog = std::make_unique<FileStore>();
    progressLog->addLine(text);
    if (progressForm) progressForm->addLine(QString::fromUtf16(text));
}

void fileinfoextraclass::addProgressLine(const QString &text) { addProgressLine(StrStore(text).c_str()); }

TUpdateCheckForm *KyWebFetch::ensureProgressForm(fileinfoextraclass &r)
{
    if (r.progressForm || r.fetch.formMade) return r.progressForm.data();
    r.fetch.formMade = true;
    // A waiting caller disables the main windows; the window must stay usable.
    const bool sync = r.state & fileinfoextraclass::STATE_SYNCHRONOUS;
    auto *form = new TUpdateCheckForm(sync ? nullptr : mainWindow());
    r.progressForm = form;
    form->setRequest(&r);
    form->MainLabel->setText(r.fetch.openingText);
    if (r.fetch.received > 0) form->setReceived(r.fetch.received, r.fetch.total);
    StrStore caption(StrStore(shownUrl(r.requestURL)));
    caption.limitText(-128);
    form->setWindowTitle(toQString(caption) + QStringLiteral(" - Open Progress - Quorvale"));
    if (r.progressLog)
        for (uint64_t i = 0; i < r.progressLog->size(); ++i)
            if (const StrStore *line = r.progressLog->at(i)) form->addLine(toQString(*line));
    form->show();
    if (r.fetch.progressDone) form->KyProgressDone();
    return form;
}

// ---------------------------------------------------------------------------
// starting

int32_t fileinfoextraclass::openFromWeb_HttpsCheck()
{
    if (url.beginsWithNoCase(u"https:", 6))
        flags |= FLAG_HTTPS;
    else
        flags &= ~FLAG_HTTPS;
    if (!(flags & FLAG_HTTPS) || PMQIsHttpsEnabled()) return RESULT_OK;
    KyTDInfo info;
    info.setFooterInfo(u"Reinstalling this application may restore the needed libraries.", 0);
    KyTaskDialogMBW(mainWindow(),
                    u"HTTPS is supported with the required encryption libraries but the libraries do not appear to be "
                    u"available.",
                    kFailedCaption, MB_ICONERROR, u"Can't open HTTPS links.", &info);
    return RESULT_NO_HTTPS;
}

int32_t fileinfoextraclass::openFromWeb()
{
    // The running fetch is left alone, its result included.
    if (client && client->isBusy()) return RESULT_BUSY;
    if (openFromWeb_HttpsCheck() == RESULT_NO_HTTPS) return result = RESULT_NO_HTTPS;
    WindowControl busy(WindowControl::SAVE_CURSOR);
    busy.setBusyCursor();
    result = RESULT_OK;
    state &= ~(STATE_FINISHED | STATE_CANCELLED | STATE_REFUSED);
    reset();
    fetch = FetchState();
    PathProcessorW::getPathMinusAnchor(requestURL, url.c_str());
    fetch.openingText = QStringLiteral("Opening \"") + shownUrl(requestURL) + QStringLiteral("\"...");
    statusBar(fetch.openingText, KyMainWindowServices::STATUS_NORMAL);

    if (progressForm) progressForm->detachRequest(this);
    progressForm = nullptr;
    KyWebFetch::startClient(*this);

    if (state & STATE_SYNCHRONOUS) {
        KyEnableForms(false);
        QEventLoop loop;
        fetch.waitLoop = &loop;
        if (!(state & STATE_FINISHED)) loop.exec();
        fetch.waitLoop = nullptr;
        KyEnableForms(true);
    }
    return result;
}

void KyWebFetch::startClient(fileinfoextraclass &r)
{
    r.dropClient();
    r.client = std::make_unique<KyHttpCli>();
    KyHttpCli &c = *r.client;
    c.setSslContext(PMQGetSslContext());
    c.URL = toQString(r.requestURL);
    c.maxBodyBytes = limits().maxBytes;
    c.totalTimeoutMs = limits().totalMs;
    c.idleTimeoutMs = limits().idleMs;
    NetworkConfigClass::initializeTHttpCli(&c, prg ? prg->cfghandle() : -1);
    const StrStore agent = r.getUserAgent_NonNull();
    c.agent = agent.isEmpty() ? QString::fromLatin1(kNeutralAgent) : toQString(agent);
    c.acceptLanguage = r.acceptLanguage.isEmpty() ? QString::fromLatin1(kNeutralLanguage) : toQString(r.acceptLanguage);
    // HTTP/1.0 cannot be asked of Qt's client: the request line stays 1.1 and
    // the connection closes after the answer, as a 1.0 exchange does.
    if (r.flags & fileinfoextraclass::FLAG_HTTP10)
        c.extraHeaders.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    connectClient(r);
    if (!(r.flags & fileinfoextraclass::FLAG_NO_ENGINE_COOKIES)) setCookieHeader(c, engineCookies(c.URL));
    if (r.flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS) {
        c.username = toQString(r.getUsername());
        c.password = toQString(r.getPassword());
    }
    const QString proxyLine = c.proxy.isEmpty()
                                  ? QStringLiteral("No proxy being used")
                                  : QStringLiteral("Using proxy '") + c.proxy + u':' + c.proxyPort + u'\'';
    r.addProgressLine(QStringLiteral("Proxy> ") + proxyLine);
    r.headerLines.reset();
    r.startTick = tickCount();

    // The progress window appears only for a fetch that takes a while.
    r.fetch.timer = new QTimer(&c);
    r.fetch.timer->setSingleShot(true);
    QObject::connect(r.fetch.timer, &QTimer::timeout, &c, [&r] {
        if (r.client && r.client->isBusy()) ensureProgressForm(r);
    });
    r.fetch.timer->start(kProgressDelayMs);

    QString failure;
    auto file = std::make_unique<QFile>(toQString(r.receiveFile));
    if (r.receiveFile.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failure = file->errorString();
    } else {
        r.receiveStream = std::move(file);
        c.rcvdStream = r.receiveStream.get();
        bool started = false;
        if (r.postData) {
            NetworkConfigClass::setSendStream(&c, r.postData->c_str(), NetworkConfigClass::SEND_UTF8);
            logRequest(r, true);
            started = c.postAsync();
        } else {
            logRequest(r, false);
            started = c.getAsync();
        }
        if (!started) failure = c.lastErrorText();
    }
    if (failure.isNull()) return;
    startFailed(r, failure);
}

void KyWebFetch::startFailed(fileinfoextraclass &r, const QString &reason)
{
    r.result = fileinfoextraclass::RESULT_FAILED;
    r.fetch.progressDone = true;
    r.receiveStream.reset();
    if (r.receiveFile.isNotEmpty()) QFile::remove(toQString(r.receiveFile));
    if (TUpdateCheckForm *form = ensureProgressForm(r)) form->KyProgressDone();
    const QString text = QStringLiteral("Failed: ") + (reason.isEmpty() ? QString::fromUtf16(kNoReason) : reason);
    KyTaskDialogMBW(mainWindow(), StrStore(text), kFailedCaption, MB_ICONERROR, u"Failed.", nullptr);
    // No completion follows a start that failed: a waiting caller must not wait.
    r.state |= fileinfoextraclass::STATE_FINISHED;
}

// "Request> " lines for what the request carries: masked, without user information.
void KyWebFetch::logRequest(fileinfoextraclass &r, bool post)
{
    if (r.flags & fileinfoextraclass::FLAG_QUIET) return;
    const KyHttpCli &c = *r.client;
    const QUrl u(withoutUserInfo(c.URL));
    QString target = u.path(QUrl::FullyEncoded);
    if (target.isEmpty()) target = QStringLiteral("/");
    if (u.hasQuery()) target += u'?' + u.query(QUrl::FullyEncoded);
    r.addProgressLine(QStringLiteral("Request> ") + (post ? QStringLiteral("POST ") : QStringLiteral("GET ")) + target +
                      QStringLiteral(" HTTP/1.1"));
    QString host = u.host();
    if (u.port() != -1) host += u':' + QString::number(u.port());
    r.addProgressLine(QStringLiteral("Request> Host: ") + host);
    r.addProgressLine(QStringLiteral("Request> User-Agent: ") + c.agent.trimmed());
    r.addProgressLine(QStringLiteral("Request> Accept-Language: ") + c.acceptLanguage);
    for (const auto &h : c.extraHeaders)
        r.addProgressLine(QStringLiteral("Request> ") + QString::fromLatin1(h.first) + QStringLiteral(": ") +
                          (h.first == "Cookie" ? maskedCookie(h.second, false) : QString::fromLatin1(h.second)));
    if (post) {
        r.addProgressLine(QStringLiteral("Request> Content-Type: ") + c.contentTypePost);
        r.addProgressLine(QStringLiteral("Request> Content-Length: ") +
                          QString::number(c.sendStream() ? c.sendStream()->size() : 0));
    }
}

void KyWebFetch::connectClient(fileinfoextraclass &r)
{
    KyHttpCli *c = r.client.get();
    QObject::connect(c, &KyHttpCli::headerData, c, [&r](const QString &line) { onHeaderData(r, line); });
    QObject::connect(c, &KyHttpCli::cookie, c, [&r](const QByteArray &value) { onCookie(r, value); });
    QObject::connect(c, &KyHttpCli::locationChange, c,
                     [&r](const QString &, const QString &to) { onLocationChanged(r, to); });
    QObject::connect(c, &KyHttpCli::requestDone, c, [&r](int error) { onRequestDone(r, error); });
    QObject::connect(c, &KyHttpCli::documentData, c,
                     [&r](int64_t received, int64_t total) { onDocumentData(r, received, total); });
}

void KyWebFetch::onDocumentData(fileinfoextraclass &r, int64_t received, int64_t total)
{
    r.fetch.received = received;
    r.fetch.total = total;
    if (r.progressForm) r.progressForm->setReceived(received, total);
}

// ---------------------------------------------------------------------------
// client events

void KyWebFetch::onHeaderData(fileinfoextraclass &r, const QString &line)
{
    if ((r.flags & fileinfoextraclass::FLAG_HTTPS) && !r.fetch.handshakeLogged) {
        // Headers came, so the peer was verified.
        r.fetch.handshakeLogged = true;
        r.tlsMessage = QStringLiteral("OK");
        r.addProgressLine(QStringLiteral("SslHandshakeErrCode> 0 (0 if no error)"));
        r.addProgressLine(QStringLiteral("SslHandshakeRespMsg> ") + r.tlsMessage);
    }
    r.addProgressLine(QStringLiteral("Response> ") + line);
    r.headerLines.addLine(StrStore(line));
}

void KyWebFetch::onCookie(fileinfoextraclass &r, const QByteArray &value)
{
    r.addProgressLine(QStringLiteral("Cookie> ") + maskedCookie(value, true));
    if (r.flags & fileinfoextraclass::FLAG_NO_ENGINE_COOKIES) {
        r.addProgressLine(u"Note> Cookie not stored because cookies are not enabled.");
        return;
    }
    if (KyEngine::isBound())
        KyEngine::PMQSetCookie(StrStore(QString::fromUtf8(value)).c_str(),
                               StrStore(r.client->currentUrl().toString()).c_str());
}

void KyWebFetch::onLocationChanged(fileinfoextraclass &r, const QString &to)
{
    r.flags |= fileinfoextraclass::FLAG_REDIRECTED;
    r.redirectLocation = StrStore(to);
    if (r.receiveStream) {
        r.receiveStream->resize(0);
        r.receiveStream->seek(0);
    }
    r.headerLines.reset();
    r.addProgressLine(QStringLiteral("Location> Changing to: ") + withoutUserInfo(to));
    // The next request carries the engine's cookies for its own URL, whatever
    // the cookie setting says (only storing them depends on it).
    const bool hadCookies = hasCookieHeader(*r.client);
    setCookieHeader(*r.client, engineCookies(to));
    if (hadCookies || hasCookieHeader(*r.client)) logRequest(r, false);
}

void KyWebFetch::onRequestDone(fileinfoextraclass &r, int error)
{
    KyHttpCli &c = *r.client;
    const int64_t now = tickCount();
    r.addProgressLine(u"");
    r.addProgressLine(u"-- Request Done --");
    const bool cancelled = r.state & fileinfoextraclass::STATE_CANCELLED;
    const int status = cancelled ? -1 : c.statusCode();
    QString reason = c.reasonPhrase();
    if (error != KyHttpCli::ERROR_NONE && !c.lastErrorText().isEmpty() && (status <= 0 || reason.isEmpty()))
        reason = c.lastErrorText();
    else if (bodyBroke(c, error, status))
        reason += QStringLiteral("; ") + c.lastErrorText(); // the bound or fault that stopped the body
    if (cancelled) reason = QStringLiteral("Canceled by user");
    if (error == KyHttpCli::ERROR_TLS) {
        r.tlsMessage = c.lastErrorText();
        r.addProgressLine(QStringLiteral("SslHandshakeErrCode> ") + QString::number(error) +
                          QStringLiteral(" (0 if no error)"));
        r.addProgressLine(QStringLiteral("SslHandshakeRespMsg> ") + r.tlsMessage);
    }
    if (error) r.addProgressLine(QStringLiteral("ErrorCode    = ") + QString::number(error));
    if (status >= 0) r.addProgressLine(QStringLiteral("StatusCode   = ") + QString::number(status));
    r.addProgressLine(QStringLiteral("ReasonPhrase = ") + reason);
    r.state &= ~fileinfoextraclass::STATE_REFUSED;
    const bool failed = error != KyHttpCli::ERROR_NONE || unsigned(status) > 399;
    r.fetch.status = status;
    r.fetch.reason = reason;
    takeContentType(r);
    if (!failed) fileinfoextraclass::checkOpenFromTheWebMediaType(&c, &r);
    r.addProgressLine(QStringLiteral("Time         = ") + QString::number(uint64_t(now - r.startTick)) +
                      QStringLiteral(" ms"));
    if (failed) reportFailure(r, error, status, reason);
    r.fetch.progressDone = true;
    if (r.progressForm) r.progressForm->KyProgressDone();
    // A window that stays open is made now, with the whole log.
    const bool closeWhenDone = KyWebFetch::closeWhenDone();
    const bool sync = r.state & fileinfoextraclass::STATE_SYNCHRONOUS;
    if (r.result < 0 || (!closeWhenDone && !sync)) ensureProgressForm(r);
    QPointer<TUpdateCheckForm> form = r.progressForm;
    r.openFromWebFinish();
    // The completion may have deleted the record: only the window is used now.
    if (form) form->KyDone();
}

void KyWebFetch::takeContentType(fileinfoextraclass &r)
{
    r.contentType.reset();
    for (uint64_t i = 0; i < r.headerLines.size(); ++i) {
        const StrStore *line = r.headerLines.at(i);
        if (line && line->beginsWithNoCase(u"content-type:", 13)) {
            StrStore value(line->c_str() + 13);
            value.chopSpaces(StrStore::ChopBoth);
            r.contentType = value;
        }
    }
    StrStore media = KyWebFetch::mediaTypeOf(r.contentType);
    r.setMediaType(media.isNotEmpty() ? &media : nullptr);
    StrStore cs;
    cs.getCharset(r.contentType.c_str());
    r.setCharset(&cs);
}

void KyWebFetch::reportFailure(fileinfoextraclass &r, int error, int status, const QString &phrase)
{
    r.result = fileinfoextraclass::RESULT_FAILED;
    const bool bodyCame = r.client && r.client->rcvdCount() > 0 && r.onOpenServerResponse;
    TUpdateCheckForm *form = ensureProgressForm(r);
    // The fetch is over before its failure is told: the box does not stand
    // beside a Cancel that cancels nothing.
    r.fetch.progressDone = true;
    if (form) form->KyProgressDone();
    const QString reason = phrase.isEmpty() ? QString::fromUtf16(kNoReason) : phrase;
    QString message = reason;
    if (status != -1) {
        message = QStringLiteral("Failed: ");
        if (status > 0) message += QString::number(status) + u' ';
        message += reason;
        if (status != 401 && status != 403 && status != 404 && status != 410 &&
            !(r.client && bodyBroke(*r.client, error, status)))
            message += QString::fromUtf16(kNetworkHint);
    }
    KyTDInfo info;
    if (error == KyHttpCli::ERROR_TLS) {
        info.setFooterInfo(StrStore(QStringLiteral("More info: ") + r.tlsMessage).c_str(), 0);
    } else if (status == 410) {
        info.setFooterInfo(u"An HTTP 410 response code means that the client (in this case Quorvale) was able to make "
                           u"a request to the server but the requested resource was taken away and is not coming "
                           u"back (it's permanently gone).",
                           0);
    } else if (status == 404) {
        info.setFooterInfo(u"Check the URL to make sure it is correct. An HTTP 404 response code means that the "
                           u"client (in this case Quorvale) was able to make a request to the server but the server "
                           u"was not able to find what was requested or was configured to not fulfill the request "
                           u"and could not reveal the reason why.",
                           0);
    }
    if (bodyCame) info.addButton_Custom(u"Open Server &Response");
    // Enter acknowledges the failure; opening the server's page is asked for.
    info.defaultButton = IDOK;
    r.receiveStream.reset();
    if (!form) statusBar(message, KyMainWindowServices::STATUS_ERROR);
    const int answer = KyTaskDialogMBW(form ? static_cast<QWidget *>(form) : mainWindow(), StrStore(u""),
                                       kFailedCaption, MB_ICONERROR, StrStore(message).c_str(), &info);
    if (bodyCame && answer == IDCUSTOMBUTTON && r.onOpenServerResponse)
        r.onOpenServerResponse(toQString(r.receiveFile));
}

// ---------------------------------------------------------------------------
// completion

void fileinfoextraclass::checkOpenFromTheWebMediaType(KyHttpCli *c, fileinfoextraclass *r)
{
    if (!c || !r || (r->state & STATE_REFUSED)) return;
    const StrStore media = KyWebFetch::mediaTypeOf(r->contentType);
    if (!KyEngine::isBound() || KyEngine::PMQGetInteger5EZW(QVE_MEDIA_BINARY, media.c_str()) <= 0) return;
    r->state |= STATE_REFUSED;
    r->result = RESULT_FAILED;
    TUpdateCheckForm *form = KyWebFetch::ensureProgressForm(*r);
    StrStore heading(u"Sorry, can't open \"");
    heading << media << u"\" documents in the editor.";
    KyTDInfo info;
    info.setFooterInfo(u"This appears to be a media type that contains binary content. Such media types should not be "
                       u"edited or viewed in a text editor.",
                       0);
    KyTaskDialogMBW(form ? static_cast<QWidget *>(form) : mainWindow(), StrStore(u""), u"Quorvale: Open From The Web",
                    MB_ICONERROR, heading.c_str(), &info);
}

void fileinfoextraclass::HttpCliOnHeaderEnd(KyHttpCli *c, fileinfoextraclass &r, KyMediaTypeTarget *target)
{
    KyWebFetch::takeContentType(r);
    if (!target) throw Exception(u"2005092101 awptr is nullptr");
    if (!target->needsMediaTypeCheck()) return;
    const StrStore &media = r.getMediaType();
    const StrStore list = target->mediaTypeList();
    if (KyStuff::getStringListIndex(media.c_str(), list.c_str(), KyStuff::LIST_SEARCH) >= 0) {
        target->setAcceptedByMediaType();
        return;
    }
    if (target->showsVerboseLines()) {
        StrStore line(u"Cannot follow Internet media type (MIME type) \"");
        line << media << u"\" so aborting request for \"" << target->targetText() << u"\".";
        target->addJobProgressLine(line);
    }
    target->setAbortedByMediaType();
    if (c) c->abort();
}

int32_t fileinfoextraclass::openFromWebFinish()
{
    receiveStream.reset();
    if (client) client->rcvdStream = nullptr;
    QString text = QStringLiteral("Status: ") + QString::number(fetch.status);
    if (!fetch.reason.isEmpty()) text += QStringLiteral(", Reason: ") + fetch.reason;
    if (charset && charset->isNotEmpty()) text += QStringLiteral(", Charset: ") + toQString(*charset);
    statusBar(text, fetch.status >= 400 && fetch.status <= 599 ? KyMainWindowServices::STATUS_ERROR
                                                               : KyMainWindowServices::STATUS_NORMAL);
    // A failed fetch is never a document.
    if (result < 0 && receiveFile.isNotEmpty()) QFile::remove(toQString(receiveFile));
    state |= STATE_FINISHED;
    if (fetch.waitLoop) fetch.waitLoop->quit();
    const int32_t outcome = result;
    if (!(state & STATE_SYNCHRONOUS) && onOpenComplete) {
        // The opener may delete this record; it is not touched afterwards.
        auto complete = onOpenComplete;
        complete(*this);
    }
    return outcome;
}

void fileinfoextraclass::openFromWebAbort_ByUser()
{
    if (!client) return;
    state |= STATE_CANCELLED;
    client->abort();
}

uint32_t KyWebFetch::interfaceFlags4() { return KyDocDetail::iface().Flags4; }

bool KyWebFetch::closeWhenDone()
{
    return (interfaceFlags4() & interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE) != 0;
}
