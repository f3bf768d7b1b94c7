// Links whose status the validation decides by itself, never queued: anchors
// in the page ("#x", or the page's own address with a fragment) and the
// schemes no request can check (mailto, tel, data, unknown ones).
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <string_view>

#include "engine/EngineLinkCheck.h"
#include "engine/EngineUrls.h"

namespace qve {

namespace {

struct Decision {
    bool decided = false;
    int64_t status = 0;
    QString text;
};

constexpr int64_t kStatusNone = 0;
constexpr int64_t kStatusGood = 2;
constexpr int64_t kStatusBad = 3;
constexpr int64_t kStatusWarning = 4;

Decision anchorIn(const QString &fragment, const std::set<std::string> &anchors)
{
    // "#" and "#top" go to the top of the page; ids compare with case, percent-decoded.
    if (fragment.isEmpty() || fragment.compare(QLatin1String("top"), Qt::CaseInsensitive) == 0)
        return {true, kStatusGood, QStringLiteral("Anchor found")};
    const QString id = QUrl::fromPercentEncoding(fragment.toUtf8());
    if (anchors.count(id.toStdString())) return {true, kStatusGood, QStringLiteral("Anchor found")};
    return {true, kStatusBad, QStringLiteral("Anchor \"%1\" not found").arg(id)};
}

bool wellFormedMailto(const QString &rest)
{
    static const QRegularExpression address(QStringLiteral("\\A[^@\\s,]+@[^@\\s,]+\\.?[^@\\s,]*\\z"));
    const QString to = QUrl::fromPercentEncoding(rest.section(QLatin1Char('?'), 0, 0).toUtf8()).trimmed();
    if (to.isEmpty()) return rest.contains(QLatin1Char('?')); // the header fields may name the addressee
    for (const QString &one : to.split(QLatin1Char(','))) {
        const QString a = one.trimmed();
        if (!address.match(a).hasMatch() || a.startsWith(QLatin1Char('@')) || a.endsWith(QLatin1Char('@')))
            return false;
    }
    return true;
}

// A lower-case scheme name: a letter, then letters, digits, '+', '-' and '.'.
// Tested by hand, not by a shared expression: a match copies the expression,
// and its reference count would be written by every engine thread for every link.
bool isSchemeName(const QString &s)
{
    auto letter = [](char16_t c) { return c >= u'a' && c <= u'z'; };
    if (s.isEmpty() || !letter(s.front().unicode())) return false;
    return std::all_of(s.begin() + 1, s.end(), [&](QChar q) {
        const char16_t c = q.unicode();
        return letter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
    });
}

Decision decide(ResultObject &res, const u16 &written, const std::set<std::string> &anchors, const QUrl &page)
{
    const QString w = toQ(written).trimmed();
    if (w.startsWith(QLatin1Char('#'))) return anchorIn(w.mid(1), anchors);
    const int colon = int(w.indexOf(QLatin1Char(':')));
    const QString scheme = colon > 0 ? w.left(colon).toLower() : QString();
    if (isSchemeName(scheme)) {
        if (scheme == QLatin1String("mailto"))
            return wellFormedMailto(w.mid(colon + 1))
                       ? Decision{true, kStatusNone, QStringLiteral("not checked")}
                       : Decision{true, kStatusBad, QStringLiteral("Malformed mailto address")};
        if (scheme == QLatin1String("tel") || scheme == QLatin1String("data"))
            return {true, kStatusNone, QStringLiteral("not checked")};
        static const QStringList checked = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                            QStringLiteral("ftp"), QStringLiteral("javascript")};
        if (!checked.contains(scheme))
            return {true, kStatusWarning, QStringLiteral("Unknown scheme \"%1\"").arg(scheme)};
    }
    if (page.isEmpty() || !w.contains(QLatin1Char('#'))) return {};
    const QUrl target(toQ(absoluteUrl(res, written)), QUrl::TolerantMode);
    if (!target.hasFragment() || target.adjusted(QUrl::RemoveFragment) != page) return {};
    return anchorIn(target.fragment(QUrl::FullyEncoded), anchors);
}

// A link nothing here decides, told without the work of decide(): no
// fragment, and no scheme or one of those checked by request, written from
// the first character on (so that trimming cannot change it).
bool plainlyUndecided(std::u16string_view w)
{
    if (w.find(u'#') != std::u16string_view::npos) return false;
    const size_t colon = w.find(u':');
    if (colon == std::u16string_view::npos) return true;
    char scheme[11];
    if (colon >= sizeof scheme) return false;
    for (size_t k = 0; k < colon; ++k) {
        const char16_t c = w[k];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
        scheme[k] = char(c | 0x20);
    }
    const std::string_view s(scheme, colon);
    return s == "http" || s == "https" || s == "file" || s == "ftp" || s == "javascript";
}

} // namespace

void decideLinksAtValidation(ResultObject &res, const std::set<std::string> &anchors)
{
    const int64_t li = res.arrayIndex("links"), fi = res.arrayIndex("links_flags");
    if (li < 0 || fi < 0) return;
    const size_t n = res.arrays[size_t(li)].texts.size();
    NamedArray statuses, texts;
    statuses.name = "links_statusint_loc";
    statuses.numeric = true;
    texts.name = "links_statusstring_loc";
    statuses.numbers.assign(n, 0);
    texts.texts.assign(n);
    const QString own = toQ(res.documentAddress);
    const QUrl page = own.isEmpty()                      ? QUrl()
                      : own.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(own)
                                                         : QUrl(own, QUrl::TolerantMode).adjusted(QUrl::RemoveFragment);
    for (size_t i = 0; i < n; ++i) {
        if (plainlyUndecided(res.arrays[size_t(li)].texts[i])) continue;
        const Decision d = decide(res, u16(res.arrays[size_t(li)].texts[i]), anchors, page);
        if (!d.decided) continue;
        statuses.numbers[i] = d.status;
        texts.texts.set(i, fromQ(d.text));
        res.arrays[size_t(fi)].numbers[i] |= QVE_LINK_STATUS_IN_RESULT;
    }
    texts.texts.doneAdding();
    res.arrays.push_back(std::move(statuses));
    res.arrays.push_back(std::move(texts));
}

} // namespace qve
