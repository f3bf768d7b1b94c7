// The integrated browser's view on Qt WebEngine, built as a module of its own.
//
// The view runs in a profile of its own under the user-data folder.  No page
// reaches the program: there is no web channel, scheme handler or message
// route.  Web pages load no file: URL at all; a local preview loads only the
// files below its preview root, read-only.  Certificate errors are refused,
// permissions denied, downloads refused, and a new window opens in the same
// view only from a user's click.
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "browser/KyBrowserView.h"

namespace {

// A click counts as the user's for this long (a new window, a file: link).
constexpr qint64 kUserGestureMs = 1000;

bool isWebScheme(const QUrl &u)
{
    const QString s = u.scheme();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// The profile's request filter: runs on the browser's thread, so its state is
// guarded.
class Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void setPreviewRoot(const QString &root)
    {
        QMutexLocker lock(&m_mutex);
        m_root = root;
    }
    QString lastMainFrameMethod(const QUrl &url)
    {
        QMutexLocker lock(&m_mutex);
        return m_mainFrameUrl == url ? m_mainFrameMethod : QString();
    }
    // Who hears of refused files, on its own thread.
    void setReceiver(QObject *receiver, std::function<void(const QString &)> onRefused)
    {
        QMutexLocker lock(&m_mutex);
        m_receiver = receiver;
        m_onRefused = std::move(onRefused);
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
            QMutexLocker lock(&m_mutex);
            m_mainFrameUrl = url;
            m_mainFrameMethod = QString::fromLatin1(info.requestMethod());
        }
        if (!url.isLocalFile() && url.scheme() != QLatin1String("file")) return;
        // Which page may open a file: page is the page's navigation rule
        // (acceptNavigationRequest); here only what pages load.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
        const QUrl from = info.initiator().isValid() ? info.initiator() : info.firstPartyUrl();
        QMutexLocker lock(&m_mutex);
        bool refuse = true; // web pages read no local file
        if (!isWebScheme(from) && !isWebScheme(info.firstPartyUrl())) refuse = !insideRoot(url.toLocalFile());
        if (!refuse) return;
        info.block(true);
        if (!m_receiver || !m_onRefused) return;
        QMetaObject::invokeMethod(
            m_receiver, [f = m_onRefused, path = url.toLocalFile()] { f(path); }, Qt::QueuedConnection);
    }

private:
    bool insideRoot(const QString &path) const
    {
        if (m_root.isEmpty()) return false;
        // Links and ".." are resolved before the test, so neither leads out.
        QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty()) real = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        return real == m_root || real.startsWith(m_root + QLatin1Char('/'));
    }

    QMutex m_mutex;
    QString m_root;
    QUrl m_mainFrameUrl;
    QString m_mainFrameMethod;
    QPointer<QObject> m_receiver;
    std::function<void(const QString &)> m_onRefused;
};

// The page: dialogs by the silent option, file: pages only from the program
// or a user's click, new windows in the same view.
class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}
    std::function<bool()> silent;
    std::function<bool()> userGesture;
    std::function<void(const QUrl &)> openInSameView;

protected:
    bool isSilent() const { return silent && silent(); }
    void javaScriptAlert(const QUrl &origin, const QString &msg) override
    {
        if (!isSilent()) QWebEnginePage::javaScriptAlert(origin, msg);
    }
    bool javaScriptConfirm(const QUrl &origin, const QString &msg) override
    {
        return isSilent() ? false : QWebEnginePage::javaScriptConfirm(origin, msg);
    }
    bool javaScriptPrompt(const QUrl &origin, const QString &msg, const QString &def, QString *result) override
    {
        return isSilent() ? false : QWebEnginePage::javaScriptPrompt(origin, msg, def, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame || !url.isLocalFile()) return true;
        switch (type) {
        case NavigationTypeTyped:
        case NavigationTypeReload:
        case NavigationTypeBackForward: return true;
        case NavigationTypeLinkClicked: return this->url().isLocalFile() && userGesture();
        default: return false;
        }
    }
    QWebEnginePage *createWindow(WebWindowType) override
    {
        if (!userGesture()) return nullptr;
        // A page of its own only carries the address over into the view.
        auto *carrier = new QWebEnginePage(profile(), this);
        connect(carrier, &QWebEnginePage::urlChanged, this, [this, carrier](const QUrl &u) {
            if (u.isEmpty()) return;
            if (!u.isLocalFile() || this->url().isLocalFile()) openInSameView(u);
            carrier->deleteLater();
        });
        return carrier;
    }
};

class View : public QWebEngineView, public KyBrowserView {
public:
    View(const KyBrowserSetup &setup, QWebEngineProfile *profile, Interceptor *interceptor)
        : QWebEngineView(setup.parent), m_hooks(setup.hooks), m_interceptor(interceptor)
    {
        setObjectName(QStringLiteral("webBrowser"));
        auto *page = new Page(profile, this);
        page->silent = m_hooks.silent;
        page->userGesture = [this] { return m_lastInput.isValid() && m_lastInput.elapsed() < kUserGestureMs; };
        page->openInSameView = [this](const QUrl &u) { QWebEngineView::load(u); };
        setPage(page);
        interceptor->setReceiver(this, m_hooks.refused);
        watchInput();
        connect(this, &QWebEngineView::loadStarted, this, [this] {
            watchInput();
            if (m_hooks.loadStarted) m_hooks.loadStarted();
        });
        connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (m_hooks.loadFinished) m_hooks.loadFinished(ok);
        });
        connect(this, &QWebEngineView::titleChanged, this, [this](const QString &t) {
            if (m_hooks.titleChanged) m_hooks.titleChanged(t);
        });
        connect(this, &QWebEngineView::printFinished, this, [this](bool ok) {
            if (m_hooks.printFinished) m_hooks.printFinished(ok);
        });
        connect(page, &QWebEnginePage::linkHovered, this, [this](const QString &t) {
            if (m_hooks.linkHovered) m_hooks.linkHovered(t);
        });
        connect(page, &QWebEnginePage::windowCloseRequested, this, [this] {
            if (m_hooks.closeRequested) m_hooks.closeRequested();
        });
        connect(page, &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { error.rejectCertificate(); });
        connect(page, &QWebEnginePage::featurePermissionRequested, this,
                [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                    page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
    }

    QWidget *widget() override { return this; }
    void load(const QUrl &url) override { QWebEngineView::load(url); }
    void reload() override { QWebEngineView::reload(); }
    void stop() override { QWebEngineView::stop(); }
    void back() override { QWebEngineView::back(); }
    void forward() override { QWebEngineView::forward(); }
    QUrl url() const override { return QWebEngineView::url(); }
    QString title() const override { return QWebEngineView::title(); }
    bool isLoading() const override { return page() && page()->isLoading(); }
    bool canGoBack() const override { return history()->canGoBack(); }
    bool canGoForward() const override { return history()->canGoForward(); }
    void findText(const QString &text) override { QWebEngineView::findText(text); }
    void print(QPrinter *printer) override { QWebEngineView::print(printer); }
    void setPreviewRoot(const QString &root) override { m_interceptor->setPreviewRoot(root); }
    QString lastMainFrameMethod(const QUrl &url) override { return m_interceptor->lastMainFrameMethod(url); }
    void runIsolatedScript(const QString &script, std::function<void(const QVariant &)> done) override
    {
        if (!done) {
            page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
            return;
        }
        page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                              [alive = QPointer<QObject>(this), done = std::move(done)](const QVariant &v) {
                                  if (alive) done(v);
                              });
    }

private:
    // The user's own clicks and keys in the page (new windows and file: links need one).
    void watchInput()
    {
        QWidget *proxy = focusProxy();
        if (!proxy || proxy == m_watched) return;
        proxy->installEventFilter(this);
        m_watched = proxy;
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_watched && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress))
            m_lastInput.start();
        return QWebEngineView::eventFilter(watched, e);
    }

    KyBrowserHooks m_hooks;
    Interceptor *m_interceptor;
    QPointer<QWidget> m_watched;
    QElapsedTimer m_lastInput;
};

} // namespace

extern "C" __attribute__((visibility("default"))) KyBrowserView *quorvale_browser_create(const KyBrowserSetup &setup)
{
    auto *profile = setup.store.isEmpty() ? new QWebEngineProfile(setup.profileOwner)
                                          : new QWebEngineProfile(QStringLiteral("browser"), setup.profileOwner);
    if (!setup.store.isEmpty()) {
        profile->setPersistentStoragePath(setup.store);
        profile->setCachePath(setup.store + QStringLiteral("/cache"));
    }
    auto *interceptor = new Interceptor(profile);
    profile->setUrlRequestInterceptor(interceptor);
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    const auto onDownload = setup.hooks.downloadRefused;
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [onDownload](QWebEngineDownloadRequest *d) {
                         const QString url = d->url().toString();
                         d->cancel();
                         if (onDownload) onDownload(url);
                     });
    return new View(setup, profile, interceptor);
}
