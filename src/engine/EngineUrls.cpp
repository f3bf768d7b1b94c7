#include "engine/EngineUrls.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QUrl>

namespace qve {

u16 absoluteUrl(ResultObject &r, const u16 &link)
{
    auto toUrl = [](const QString &s) {
        if (s.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(s);
        return QUrl(s, QUrl::TolerantMode);
    };
    const QUrl target(toQ(link), QUrl::TolerantMode);
    QUrl base;
    if (!r.baseAddress.empty())
        base = toUrl(toQ(r.baseAddress));
    else {
        const QUrl doc = r.documentAddress.empty() ? QUrl() : toUrl(toQ(r.documentAddress));
        if (!r.documentBase.empty()) {
            const QUrl b(toQ(r.documentBase), QUrl::TolerantMode);
            base = b.isRelative() ? (doc.isEmpty() || doc.isRelative() ? QUrl() : doc.resolved(b)) : b;
        } else {
            base = doc;
        }
    }
    if (!target.isValid()) {
        r.explanation = u"The link is not a valid address.";
        return u16();
    }
    QUrl abs;
    if (!target.isRelative())
        abs = target;
    else if (!base.isEmpty() && !base.isRelative() && base.isValid())
        abs = base.resolved(target);
    else {
        r.explanation = u"The link is relative and there is no document address or base address to read it against.";
        return u16();
    }
    r.explanation.clear();
    if (abs.isLocalFile()) return fromQ(abs.toLocalFile());
    return fromQ(abs.toString(QUrl::FullyEncoded));
}

bool openThroughDesktop(const char16_t *text)
{
    if (!text) return false;
    const QString s = toQ(text).trimmed();
    QUrl url(s, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        if (!url.isValid()) return false;
    } else {
        const QString path = scheme == QLatin1String("file") ? url.toLocalFile() : s;
        if (!path.startsWith(QLatin1Char('/')) || !QFileInfo(path).isFile()) return false;
        url = QUrl::fromLocalFile(path);
    }
    // The desktop needs a GUI application; without one nothing can be opened.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app) return false;
    if (QThread::currentThread() == app->thread()) return QDesktopServices::openUrl(url);
    QMetaObject::invokeMethod(
        app, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
    return true;
}

} // namespace qve
