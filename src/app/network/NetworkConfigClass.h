#pragma once
// Network and proxy settings for the program's HTTP clients.  Before a
// request the owner calls initializeTHttpCli, which gives the client the
// proxy the engine's options ask for: none, the system's, or the one entered
// in the options.  On Linux the system's proxy is the proxy variables of the
// environment (http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy); they
// reach a client only through here, never behind the settings' back.
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "base/strings/StrStore.h"

class KyHttpCli;

class NetworkConfigClass {
public:
    // Bits of the engine's proxy option word (4003); the system's wins.
    static constexpr uint32_t PROXY_FROM_OPTIONS = 0x1;
    static constexpr uint32_t PROXY_SYSTEM = 0x4;
    // setSendStream flag: keep the client's own content type.
    static constexpr unsigned SEND_KEEP_CONTENT_TYPE = 0x1;
    // setSendStream flag: the body as UTF-8 (else windows-1252).
    static constexpr unsigned SEND_UTF8 = 0x2;

    // The system's proxy in the setting form "http=host:port;https=...;host:port"
    // (all_proxy is the entry without a scheme), with each proxy's
    // credentials (by "host:port") and the hosts that get none.
    struct SystemProxy {
        QString setting;
        QMap<QString, QPair<QString, QString>> credentials;
        QStringList noProxy;
    };
    static SystemProxy systemProxy();
    static bool isNoProxyHost(const QString &host, const QStringList &noProxy);

    static void initializeTHttpCli(KyHttpCli *client, int64_t cfg);
    static void setSendStream(KyHttpCli *client, const char16_t *body, unsigned flags);

    // The connection type the program-information text reports: "LAN",
    // "Modem", "None" or "Unknown".
    static QString WebConnect();

    // The record form: an option word and four texts.
    void reset();
    NetworkConfigClass &operator=(const NetworkConfigClass &other);
    uint32_t options = 0;
    StrStore text1, text2, text3, text4;

private:
    // The entry of a proxy-server setting that serves the URL.
    static bool pickProxy(const QString &setting, const QString &url, QString &host, int &port);
};
