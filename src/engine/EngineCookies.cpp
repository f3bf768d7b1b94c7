/*
 * Keeps cookies in a map by lower-cased host and then by name, and joins a host's pairs into a
 * heap buffer whose address is also its key in a second map, so release() frees a buffer only when
 * it finds that address there.
 */
#include "engine/EngineCookies.h"

#include <QString>
#include <QUrl>

#include <algorithm>

namespace qve {

CookieJar::~CookieJar() { clear(); }

bool CookieJar::set(const char16_t *cookie, const char16_t *url)
{
    if (!url) return false;
    if (!cookie) {
        if (u16(url) == u"*")
            cookies_.clear();
        else
            cookies_.erase(fromQ(QUrl(toQ(url)).host().toLower()));
        return true;
    }
    const QString host = QUrl(toQ(url)).host().toLower();
    if (host.isEmpty()) return false;
    const QString pair = toQ(cookie).section(QLatin1Char(';'), 0, 0).trimmed();
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    // From "a=1; path=/" only "a=1" is kept; a pair without "=", or with nothing before it as in
    // "=1", is refused.
    if (eq <= 0) return false;
    cookies_[fromQ(host)][fromQ(pair.left(eq).trimmed())] = fromQ(pair);
    return true;
}

char16_t *CookieJar::header(const char16_t *url)
{
    if (!url) return nullptr;
    const u16 host = fromQ(QUrl(toQ(url)).host().toLower());
    const auto it = cookies_.find(host);
    if (it == cookies_.end() || it->second.empty()) return nullptr;
    u16 header;
    for (auto &[n, pair] : it->second)
        header += (header.empty() ? u"" : u"; ") + pair;
    std::unique_ptr<char16_t[]> made(new char16_t[header.size() + 1]);
    char16_t *p = made.get();
    std::copy(header.begin(), header.end(), p);
    p[header.size()] = 0;
    // The address is read before the move, and moving the pointer leaves the buffer where it is.
    objects_.emplace(p, std::move(made));
    return p;
}

bool CookieJar::release(void *object)
{
    // Not ours: never free it.
    return object && objects_.erase(object) != 0;
}

void CookieJar::clear()
{
    cookies_.clear();
    objects_.clear();
}

} // namespace qve
