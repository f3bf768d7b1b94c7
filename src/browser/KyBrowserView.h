#pragma once
// The integrated browser as the main window sees it.  The view lives in a
// module of its own (libquorvale_browser.so, beside the engine) that the
// window loads the first time the browser is switched on, so the program
// neither links nor loads Qt WebEngine until then.
//
// Both sides share Qt and the C++ library; only the factory crosses by name.
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QObject;
class QPrinter;
class QWidget;

// What the view tells the window; every hook is optional and runs on the
// window's thread.
struct KyBrowserHooks {
    std::function<bool()> silent;                         // pages show no dialogs
    std::function<void(const QString &)> refused;         // a file: request refused (its path)
    std::function<void(const QString &)> downloadRefused; // a download refused (its address)
    std::function<void()> loadStarted;
    std::function<void(bool)> loadFinished;
    std::function<void(const QString &)> titleChanged;
    std::function<void(const QString &)> linkHovered;
    std::function<void()> closeRequested; // the page called window.close()
    std::function<void(bool)> printFinished;
};

// Where the view keeps its profile: an empty store gives a profile that
// keeps nothing on disk.
struct KyBrowserSetup {
    QWidget *parent = nullptr;
    QObject *profileOwner = nullptr; // owns the profile, outliving the view
    QString store;                   // persistent storage folder (0700), or empty
    KyBrowserHooks hooks;
};

class KyBrowserView {
public:
    virtual ~KyBrowserView() = default;
    // The view's widget (a QWebEngineView); deleting it deletes this object.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void findText(const QString &text) = 0;
    // Prints the page; printFinished tells the end.
    virtual void print(QPrinter *printer) = 0;
    // The folder whose files a local page may load (empty: none).
    virtual void setPreviewRoot(const QString &root) = 0;
    // The method of the last main-frame request for url ("" when another address came last).
    virtual QString lastMainFrameMethod(const QUrl &url) = 0;
    // Runs a script in a world the page's own scripts cannot see; the answer
    // comes back through done, which is not called when the view goes first.
    virtual void runIsolatedScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
};

// The module's one export: a new view, or null when Qt WebEngine cannot start.
using KyBrowserCreateFn = KyBrowserView *(*)(const KyBrowserSetup &setup);
constexpr const char *kBrowserCreateSymbol = "quorvale_browser_create";
constexpr const char16_t *kBrowserModuleName = u"libquorvale_browser.so";
