// Link addresses as a browser requests them, and addresses opened on the desktop.
// The link arrays keep each link as written; only the lookup of absolute
// addresses reads them as a browser would.
#include "engine/EngineUrls.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "engine/EngineDialogsModule.h"

namespace qve {

namespace {

// The name the program gives a job for a document that has no file.
constexpr char16_t kNoFileName[] = u"Not Available";

bool hasUrlScheme(const QString &s)
{
    const qsizetype colon = s.indexOf(QLatin1String("://"));
    if (colon < 2) return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = s[i];
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (i > 0 && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                                   c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!ok) return false;
    }
    return true;
}

// A browser strips leading and trailing C0 controls and spaces from an address
// and removes every tab and line break inside it before parsing.
QString browserForm(const QString &s)
{
    auto c0OrSpace = [](QChar c) { return c.unicode() <= 0x20; };
    qsizetype a = 0, b = s.size();
    while (a < b && c0OrSpace(s[a]))
        ++a;
    while (b > a && c0OrSpace(s[b - 1]))
        --b;
    QString out;
    out.reserve(b - a);
    for (qsizetype i = a; i < b; ++i)
        if (s[i] != QLatin1Char('\t') && s[i] != QLatin1Char('\n') && s[i] != QLatin1Char('\r')) out += s[i];
    return out;
}

QUrl toUrl(const QString &s)
{
    if (s.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(s);
    return QUrl(s, QUrl::TolerantMode);
}

// The base links are read against: the address given with 9004, else the base
// element read against the document's own address, else that address.
QUrl baseOf(const ResultObject &r)
{
    if (!r.baseAddress.empty()) return toUrl(toQ(r.baseAddress));
    const QUrl doc = r.documentAddress.empty() ? QUrl() : toUrl(toQ(r.documentAddress));
    if (r.documentBase.empty()) return doc;
    const QUrl b(browserForm(toQ(r.documentBase)), QUrl::TolerantMode);
    if (!b.isRelative()) return b;
    return doc.isEmpty() || doc.isRelative() ? QUrl() : doc.resolved(b);
}

} // namespace

u16 documentAddressOf(const u16 &address, const u16 &name)
{
    if (!address.empty()) return address;
    const QString n = toQ(name);
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || hasUrlScheme(n) || name == kNoFileName) return name;
    // Made absolute now: the current folder may change before the links are read.
    return fromQ(QDir::cleanPath(QDir::current().absoluteFilePath(n)));
}

u16 absoluteUrl(ResultObject &r, const u16 &link)
{
    const auto known = r.linkAddresses.find(link);
    const QString text = browserForm(toQ(known != r.linkAddresses.end() ? known->second : link));
    const QUrl base = baseOf(r);
    const bool baseUsable = !base.isEmpty() && !base.isRelative() && base.isValid();
    QUrl abs;
    if (text.isEmpty()) {
        // An empty address is the document itself, without its fragment.
        if (!baseUsable) {
            r.explanation = u"The link is empty and there is no document address or base address to read it against.";
            return u16();
        }
        abs = base;
        abs.setFragment(QString());
    } else {
        const QUrl target(text, QUrl::TolerantMode);
        if (!target.isValid()) {
            r.explanation = u"The link is not a valid address.";
            return u16();
        }
        if (!target.isRelative())
            abs = target;
        else if (baseUsable)
            abs = base.resolved(target);
        else {
            r.explanation =
                u"The link is relative and there is no document address or base address to read it against.";
            return u16();
        }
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
    return openOnDesktop(url);
}

} // namespace qve
