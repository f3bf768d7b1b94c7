/*
 * Turns local paths into published addresses by swapping the longest mapped folder for its
 * address. Both lookups share one search, which also hands back the part of the path below that
 * folder; the address lookup encodes and appends it, the site root lookup ignores it.
 */
#include "engine/EnginePathMapping.h"

#include <QDir>
#include <QUrl>

#include "engine/EngineState.h"

namespace qve {

namespace {

// The mapping whose folder holds the path, the longest when several do.
const std::pair<u16, u16> *findMapping(const std::vector<std::pair<u16, u16>> &mappings, const QString &path,
                                       QString &rest)
{
    const std::pair<u16, u16> *best = nullptr;
    qsizetype bestLength = -1;
    const QString clean = QDir::cleanPath(path);
    for (const auto &m : mappings) {
        QString folder = QDir::cleanPath(toQ(m.first));
        if (folder.isEmpty()) continue;
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        // The closing slash keeps /srv/site from holding /srv/site2; the second test lets the
        // folder itself match, with an empty rest.
        const bool inside = clean.startsWith(folder) || clean + QLatin1Char('/') == folder;
        // Of equally long folders the first in the table wins.
        if (!inside || folder.size() <= bestLength) continue;
        best = &m;
        bestLength = folder.size();
        rest = clean.size() >= folder.size() ? clean.mid(folder.size()) : QString();
    }
    return best;
}

} // namespace

u16 mappedAddress(const std::vector<std::pair<u16, u16>> &mappings, const u16 &path)
{
    QString rest;
    const auto *m = findMapping(mappings, toQ(path), rest);
    if (!m) return path;
    QString address = toQ(m->second);
    if (!address.endsWith(QLatin1Char('/'))) address += QLatin1Char('/');
    // Encoded part by part so the slashes stay: "a b/c#.html" becomes "a%20b/c%23.html".
    QStringList parts = rest.split(QLatin1Char('/'));
    for (QString &p : parts)
        p = QString::fromLatin1(QUrl::toPercentEncoding(p));
    return fromQ(address + parts.join(QLatin1Char('/')));
}

bool mappedSiteRoot(const std::vector<std::pair<u16, u16>> &mappings, const u16 &path, u16 &root)
{
    QString rest;
    const auto *m = findMapping(mappings, toQ(path), rest);
    if (!m) return false;
    root = m->first;
    return true;
}

std::vector<std::pair<u16, u16>> programPathMappings()
{
    auto c = programConfig();
    if (!c) return {};
    return c->options()->pathMappings;
}

} // namespace qve
