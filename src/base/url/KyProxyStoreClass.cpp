/*
 * Turns a proxy setting and a URL into a host and a port: the setting is narrowed to the entry of
 * the URL's scheme, or else to the first entry without one, and getProxy_Simple() alone reads that
 * entry and writes the results.
 */
#include "base/url/KyProxyStoreClass.h"

#include "base/strings/KyStuffText.h"

bool KyProxyStoreClass::getProxy(const char16_t *setting, const char16_t *url)
{
    if (!setting || !*setting) return getProxy_Simple(u"");
    if (!KyStuff::getCharPointer(setting, u';') && !KyStuff::getCharPointer(setting, u'='))
        return getProxy_Simple(setting);
    if (!url) url = u"";
    const char16_t *scheme = nullptr;
    if (!*url || kycrt::_wcsnicmp(url, u"http:", 5) == 0)
        scheme = u"http";
    else if (kycrt::_wcsnicmp(url, u"https:", 6) == 0)
        scheme = u"https";
    else if (kycrt::_wcsnicmp(url, u"ftp:", 4) == 0)
        scheme = u"ftp";
    else
        return false;
    // A scheme entry that names no host falls through as well: "http=;proxy:80" gives "proxy" and
    // 80 for an http URL.
    return getProxy_ForScheme(setting, scheme) || getProxy_ForScheme(setting, u"");
}

bool KyProxyStoreClass::getProxy_ForScheme(const char16_t *setting, const char16_t *scheme)
{
    if (!setting) return false;
    if (scheme && *scheme) {
        StrStore key(scheme);
        key << u'=';
        const int64_t at = KyStuff::getStringStartIndexNoCase(setting, key.c_str());
        // No copy is cut out here, since getProxy_Simple() ends the host at ':' or ';'.
        return at >= 0 && getProxy_Simple(setting + at + int64_t(key.length()));
    }
    for (const char16_t *item = setting; *item;) {
        const char16_t *end = item;
        while (*end && *end != u';')
            ++end;
        StrStore entry;
        entry.setStringAndStringLength(item, end - item);
        entry.trim();
        if (entry.isNotEmpty() && !entry.containsChar(u'=')) return getProxy_Simple(entry.c_str());
        item = *end ? end + 1 : end;
    }
    return false;
}

bool KyProxyStoreClass::getProxy_Simple(const char16_t *text)
{
    if (!text) return false;
    const char16_t *p = text;
    while (*p && *p != u':' && *p != u';') {
        if (*p == u'=') return false;
        ++p;
    }
    // An empty host fails before anything is written, so an earlier pick stays.
    if (p == text) return false;
    if (!host) host = new StrStore();
    host->setStringAndStringLength(text, p - text);
    if (*p == u':') port = StrStore::getInt(p + 1);
    return true;
}
