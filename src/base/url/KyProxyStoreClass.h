#pragma once
// Picks the proxy for a URL out of a proxy-server setting: either one entry
// ("host" or "host:port") for every scheme, or ';'-separated entries
// "scheme=host[:port]" with optional entries without a scheme that serve the
// schemes not listed.  Only http, https and ftp URLs get a proxy from a
// per-scheme setting.
#include "base/strings/StrStore.h"

class KyProxyStoreClass {
public:
    static constexpr int NoPort = -1;

    StrStore *host = nullptr; // owned; replaced at each successful pick
    int port = NoPort;        // the caller sets NoPort before picking; kept when the entry has none

    KyProxyStoreClass() = default;
    KyProxyStoreClass(const KyProxyStoreClass &) = delete;
    KyProxyStoreClass &operator=(const KyProxyStoreClass &) = delete;
    ~KyProxyStoreClass() { delete host; }

    bool getProxy(const char16_t *setting, const char16_t *url);
    // The entry of one scheme; the empty scheme picks the first entry without one.
    bool getProxy_ForScheme(const char16_t *setting, const char16_t *scheme);
    // Reads one entry at text: a host, then optionally ':' and a decimal port.
    bool getProxy_Simple(const char16_t *text);
};
