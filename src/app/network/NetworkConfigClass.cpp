// Proxy set-up and POST bodies of the program's HTTP clients.
#include "app/network/NetworkConfigClass.h"

#include <QNetworkInformation>

#include <memory>
#include <mutex>

#include "app/engine/KyEngineBinding.h"
#include "base/text/TextBridge.h"
#include "base/url/KyProxyStoreClass.h"
#include "base/url/KyURL.h"
#include "platform/KyCodePage.h"
#include "platform/KyHttpCli.h"
#include "platform/KyMemoryStream.h"

namespace {

// The engine's entry points are function pointers that may be unset, so this one is tested before
// the call and an unset one is treated as a null text.
QString engineText(int64_t cfg, int32_t id)
{
    const char16_t *t = KyEngine::PMQGetStringW ? KyEngine::PMQGetStringW(cfg, id) : nullptr;
    return toQString(t);
}

// Decodes a copy because percentDecode_utf8 works in place and the string still belongs to the
// parsed URL.
QString decoded(const StrStore *s)
{
    if (!s) return {};
    StrStore copy(*s);
    copy.percentDecode_utf8();
    return toQString(&copy);
}

// The URL's host as the proxy rules compare it (lower case); empty when none.
QString hostOf(const QString &url)
{
    KyURL u;
    const std::u16string text = url.toStdU16String();
    return u.parse(text.c_str()) && u.lowerhost ? toQString(u.lowerhost) : QString();
}

struct ProxyVariable {
    const char *name;
    const char *scheme; // the setting's scheme name; null for the default entry
};

} // namespace

// Reads the environment afresh on each call, the lower-case variable first and the upper-case one
// when that is unset or empty. http_proxy=Proxy:3128 becomes the entry "http=proxy:3128", the same
// value in all_proxy becomes plain "proxy:3128", and a value that yields no host is passed over.
NetworkConfigClass::SystemProxy NetworkConfigClass::systemProxy()
{
    static const ProxyVariable kVariables[] = {
        {"http_proxy", "http"}, {"https_proxy", "https"}, {"ftp_proxy", "ftp"}, {"all_proxy", nullptr}};
    SystemProxy out;
    QStringList entries;
    for (const ProxyVariable &v : kVariables) {
        QByteArray value = qgetenv(v.name);
        if (value.isEmpty()) value = qgetenv(QByteArray(v.name).toUpper().constData());
        QString text = QString::fromLocal8Bit(value).trimmed();
        if (text.isEmpty()) continue;
        // Without a scheme, "proxy:3128" could be parsed as the scheme "proxy" instead of a host
        // with a port.
        if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("http://"));
        KyURL url;
        const std::u16string input = text.toStdU16String();
        if (!url.parse(input.c_str()) || !url.lowerhost || url.lowerhost->isEmpty()) continue;
        QString port = url.port ? QString::fromStdU16String(url.port->c_str()) : QString();
        // The written port wins, then the scheme's default, then 80, so an entry always carries a
        // port.
        if (port.isEmpty()) port = url.getDefaultPort() ? QString::fromStdU16String(url.getDefaultPort()) : "80";
        // Also the key of the credentials: initializeTHttpCli builds the same lower-case host:port
        // from the picked entry to find them.
        const QString hostPort = toQString(url.lowerhost) + u':' + port;
        entries << (v.scheme ? QString::fromLatin1(v.scheme) + u'=' + hostPort : hostPort);
        // A variable's credentials belong to its proxy alone.
        if (url.username && url.username->isNotEmpty())
            out.credentials.insert(hostPort, {decoded(url.username), decoded(url.password)});
    }
    out.setting = entries.join(u';');
    QByteArray noProxy = qgetenv("no_proxy");
    if (noProxy.isEmpty()) noProxy = qgetenv("NO_PROXY");
    // Stored in lower case because isNoProxyHost lowers just the host it is given, not the
    // entries.
    for (const QString &item : QString::fromLocal8Bit(noProxy).split(u',', Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty()) out.noProxy << item.trimmed().toLower();
    return out;
}

bool NetworkConfigClass::isNoProxyHost(const QString &host, const QStringList &noProxy)
{
    const QString h = host.toLower();
    for (QString entry : noProxy) {
        if (entry == QLatin1String("*")) return true;
        // "host:port" entries name the host; a leading dot or "*." means the
        // domain and its subdomains, as a bare domain does.
        if (!entry.startsWith(u'[') && entry.count(u':') == 1) entry = entry.section(u':', 0, 0);
        if (entry.startsWith(QLatin1String("*."))) entry = entry.mid(2);
        if (entry.startsWith(u'.')) entry = entry.mid(1);
        if (entry.startsWith(u'[') && entry.endsWith(u']')) entry = entry.mid(1, entry.size() - 2);
        // An entry such as "." is empty by now and would equal the empty host of a URL that did
        // not parse.
        if (entry.isEmpty()) continue;
        if (h == entry || h.endsWith(u'.' + entry)) return true;
    }
    return false;
}

// Needs client->URL to be set already, as the system's proxy is chosen by it. The four fields are
// cleared first, so each early return below leaves the client without a proxy, and no password
// stays from an earlier request.
void NetworkConfigClass::initializeTHttpCli(KyHttpCli *client, int64_t cfg)
{
    if (!client) return;
    client->proxy.clear();
    client->proxyPort.clear();
    client->proxyUsername.clear();
    client->proxyPassword.clear();
    if (cfg < 0 || !KyEngine::PMQGetIntegerEZ) return;
    const int64_t options = KyEngine::PMQGetIntegerEZ(cfg, QVE_CFG_PROXY);
    // Once this bit is set, the proxy entered in the options is not a fallback, even when the
    // environment names none or the host is exempt.
    if (options & PROXY_SYSTEM) {
        const SystemProxy system = systemProxy();
        if (system.setting.isEmpty()) return;
        if (isNoProxyHost(hostOf(client->URL), system.noProxy)) return;
        QString host;
        int port = -1;
        if (!pickProxy(system.setting, client->URL, host, port) || host.isEmpty() || port < 0) return;
        client->proxy = host;
        client->proxyPort = QString::number(port);
        // A proxy without stored credentials gives a pair of empty strings.
        const auto credentials = system.credentials.value((host + u':' + QString::number(port)).toLower());
        client->proxyUsername = credentials.first;
        client->proxyPassword = credentials.second;
    } else if (options & PROXY_FROM_OPTIONS) {
        client->proxy = engineText(cfg, QVE_CFG_PROXY_7002);
        client->proxyPort = engineText(cfg, QVE_CFG_PROXY_7003);
        client->proxyUsername = engineText(cfg, QVE_CFG_PROXY_7006);
        client->proxyPassword = engineText(cfg, QVE_CFG_PROXY_7007);
    }
}

// The old stream goes first, so a null body leaves the client with no stream, while an empty body
// still sets one of no bytes.
void NetworkConfigClass::setSendStream(KyHttpCli *client, const char16_t *body, unsigned flags)
{
    if (!client) return;
    client->setSendStream(nullptr);
    if (!body) return;
    const int length = int(std::char_traits<char16_t>::length(body));
    auto stream = std::make_unique<KyMemoryStream>();
    if (length > 0) {
        const codepage_t cp = (flags & SEND_UTF8) ? CP_UTF8 : CP_ACP;
        // The first call measures and the second fills: "é" needs one byte in windows-1252 and two
        // in UTF-8. A failed measurement gives an empty stream.
        const int needed = ::WideCharToMultiByte(cp, 0, body, length, nullptr, 0);
        std::string bytes(size_t(needed > 0 ? needed : 0), '\0');
        if (needed > 0) ::WideCharToMultiByte(cp, 0, body, length, bytes.data(), needed);
        stream->write(bytes.data(), bytes.size());
    }
    // Writing left the position at the end; reading has to start at the first byte.
    stream->setPosition(0);
    if (!(flags & SEND_KEEP_CONTENT_TYPE))
        client->contentTypePost = QString::fromLatin1(KyHttpCli::kDefaultPostContentType);
    client->setSendStream(std::move(stream));
}

QString NetworkConfigClass::WebConnect()
{
    // Loaded once and owned by Qt for the rest of the run.
    static std::once_flag once;
    std::call_once(once, [] { QNetworkInformation::loadDefaultBackend(); });
    // Null when no backend could be loaded.
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info) return QStringLiteral("Unknown");
    // Tested before the medium, so a known adapter without a connection still reports "None".
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) return QStringLiteral("None");
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
    case QNetworkInformation::TransportMedium::WiFi: return QStringLiteral("LAN");
    case QNetworkInformation::TransportMedium::Cellular: return QStringLiteral("Modem");
    default: return QStringLiteral("Unknown");
    }
}

// Not the state of a new object, whose options word is 0.
void NetworkConfigClass::reset()
{
    options = 32766;
    text1.reset();
    text2 = u"80";
    text3.reset();
    text4.reset();
}

NetworkConfigClass &NetworkConfigClass::operator=(const NetworkConfigClass &other)
{
    if (this == &other) return *this;
    options = other.options;
    text1 = other.text1;
    text2 = other.text2;
    text3 = other.text3;
    text4 = other.text4;
    return *this;
}

bool NetworkConfigClass::pickProxy(const QString &setting, const QString &url, QString &host, int &port)
{
    KyProxyStoreClass store;
    // Preset before the search, so the port reads NoPort unless getProxy sets one.
    store.port = KyProxyStoreClass::NoPort;
    const std::u16string s = setting.toStdU16String(), u = url.toStdU16String();
    if (!store.getProxy(s.c_str(), u.c_str()) || !store.host) return false;
    host = toQString(store.host);
    port = store.port;
    return true;
}
