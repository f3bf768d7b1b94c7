// Proxy set-up from the engine's options and the environment, POST bodies,
// the TLS context and the engine's secure-request switch.
#include <gtest/gtest.h>

#include <QSslSocket>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/network/KySslContext.h"
#include "app/network/NetworkConfigClass.h"
#include "platform/KyHttpCli.h"
#include "platform/KyMemoryStream.h"

namespace {

// A fake engine configuration: the proxy option word and the four texts.
int64_t gOptions = 0;
int gSecureAsked = 0;
int64_t gSecure = 0;

int64_t fakeGetIntegerEZ(int64_t, int32_t id) { return id == QVE_CFG_PROXY ? gOptions : 0; }
const char16_t *fakeGetStringW(int64_t, int32_t id)
{
    switch (id) {
    case QVE_CFG_PROXY_7002: return u"options.proxy";
    case QVE_CFG_PROXY_7003: return u"8080";
    case QVE_CFG_PROXY_7006: return u"ouser";
    case QVE_CFG_PROXY_7007: return u"opass";
    default: return nullptr;
    }
}
int64_t fakeGetInteger3EZ(int32_t id)
{
    if (id == QVE_ENGINE_SECURE_REQUESTS) ++gSecureAsked;
    return gSecure;
}

class NetworkConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_int = KyEngine::PMQGetIntegerEZ;
        m_str = KyEngine::PMQGetStringW;
        m_int3 = KyEngine::PMQGetInteger3EZ;
        KyEngine::PMQGetIntegerEZ = fakeGetIntegerEZ;
        KyEngine::PMQGetStringW = fakeGetStringW;
        KyEngine::PMQGetInteger3EZ = fakeGetInteger3EZ;
        for (const char *v : kVariables)
            qunsetenv(v);
    }
    void TearDown() override
    {
        KyEngine::PMQGetIntegerEZ = m_int;
        KyEngine::PMQGetStringW = m_str;
        KyEngine::PMQGetInteger3EZ = m_int3;
        for (const char *v : kVariables)
            qunsetenv(v);
    }
    static constexpr const char *kVariables[] = {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
                                                 "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"};

private:
    PFN_PMQGetIntegerEZ m_int;
    PFN_PMQGetStringW m_str;
    PFN_PMQGetInteger3EZ m_int3;
};

QString proxyOf(const QString &url)
{
    KyHttpCli client;
    client.URL = url;
    NetworkConfigClass::initializeTHttpCli(&client, 1);
    if (client.proxy.isEmpty()) return QStringLiteral("none");
    QString out = client.proxy + u':' + client.proxyPort;
    if (!client.proxyUsername.isEmpty()) out += u' ' + client.proxyUsername + u'/' + client.proxyPassword;
    return out;
}

} // namespace

TEST_F(NetworkConfig, SystemProxyVariablesBecomeTheSettingForm)
{
    qputenv("http_proxy", "http://hu:h%40p@hproxy:3128/");
    qputenv("https_proxy", "https://sproxy");
    qputenv("all_proxy", "aproxy:1080");
    qputenv("no_proxy", "localhost,.internal.example,10.0.0.1:80");
    const NetworkConfigClass::SystemProxy s = NetworkConfigClass::systemProxy();
    EXPECT_EQ(s.setting, QStringLiteral("http=hproxy:3128;https=sproxy:443;aproxy:1080"));
    EXPECT_EQ(s.credentials.size(), 1);
    EXPECT_EQ(s.credentials.value(QStringLiteral("hproxy:3128")).second, QStringLiteral("h@p"));
    struct Case {
        const char *host;
        bool none;
    } cases[] = {{"localhost", true},          {"a.internal.example", true}, {"internal.example", true},
                 {"xinternal.example", false}, {"10.0.0.1", true},           {"example.com", false}};
    for (const Case &c : cases)
        EXPECT_EQ(NetworkConfigClass::isNoProxyHost(QString::fromLatin1(c.host), s.noProxy), c.none) << c.host;
}

TEST_F(NetworkConfig, OptionWordChoosesTheProxy)
{
    qputenv("http_proxy", "http://127.0.0.1:1"); // only bit 0x4 may use it
    gOptions = 0;
    EXPECT_EQ(proxyOf(QStringLiteral("http://example.com/")), QStringLiteral("none"));
    gOptions = NetworkConfigClass::PROXY_FROM_OPTIONS;
    EXPECT_EQ(proxyOf(QStringLiteral("http://example.com/")), QStringLiteral("options.proxy:8080 ouser/opass"));

    // Bits 0x5: the system's proxy wins; each proxy gets only its own credentials.
    gOptions = NetworkConfigClass::PROXY_SYSTEM | NetworkConfigClass::PROXY_FROM_OPTIONS;
    qputenv("http_proxy", "http://pu:p%40ss@hproxy:3128");
    qputenv("https_proxy", "sproxy:8443");
    qputenv("no_proxy", "intranet.example");
    EXPECT_EQ(proxyOf(QStringLiteral("http://example.com/")), QStringLiteral("hproxy:3128 pu/p@ss"));
    EXPECT_EQ(proxyOf(QStringLiteral("https://example.com/")), QStringLiteral("sproxy:8443"));
    EXPECT_EQ(proxyOf(QStringLiteral("ftp://example.com/")), QStringLiteral("none"));
    EXPECT_EQ(proxyOf(QStringLiteral("http://a.intranet.example/")), QStringLiteral("none"));
    qputenv("all_proxy", "aproxy:1080");
    EXPECT_EQ(proxyOf(QStringLiteral("ftp://example.com/")), QStringLiteral("aproxy:1080"));

    KyHttpCli client;
    client.proxy = QStringLiteral("stale");
    NetworkConfigClass::initializeTHttpCli(&client, -1); // no configuration: no proxy
    EXPECT_TRUE(client.proxy.isEmpty());
    NetworkConfigClass::initializeTHttpCli(nullptr, 1);
}

TEST_F(NetworkConfig, SendStreamIsAnsiWithItsContentType)
{
    KyHttpCli client;
    client.contentTypePost = QStringLiteral("text/plain");
    NetworkConfigClass::setSendStream(&client, u"a=\u00e9&b=\u20ac&c=\u4e00",
                                      NetworkConfigClass::SEND_KEEP_CONTENT_TYPE);
    ASSERT_NE(client.sendStream(), nullptr);
    const KyMemoryStream *s = client.sendStream();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->memory()), s->size()), "a=\xe9&b=\x80&c=?");
    EXPECT_EQ(s->position(), 0u);
    EXPECT_EQ(client.contentTypePost, QStringLiteral("text/plain"));
    NetworkConfigClass::setSendStream(&client, u"x", 0);
    EXPECT_EQ(client.contentTypePost, QStringLiteral("application/x-www-form-urlencoded"));
    NetworkConfigClass::setSendStream(&client, nullptr, 0);
    EXPECT_EQ(client.sendStream(), nullptr);
}

TEST_F(NetworkConfig, SecureRequestSwitchIsAskedOncePerRun)
{
    PMQIsHttpsEnabled_resetForTests();
    gSecureAsked = 0;
    gSecure = 0;
    EXPECT_FALSE(PMQIsHttpsEnabled());
    gSecure = 1;
    EXPECT_FALSE(PMQIsHttpsEnabled());
    EXPECT_EQ(gSecureAsked, 1);
    PMQIsHttpsEnabled_resetForTests();
    EXPECT_EQ(PMQIsHttpsEnabled(), QSslSocket::supportsSsl());
    EXPECT_EQ(gSecureAsked, 2);
}

TEST(TlsContext, VerifiesPeersWithTls12OrLater)
{
    const QSslConfiguration c = PMQGetSslContext();
    EXPECT_EQ(c.peerVerifyMode(), QSslSocket::VerifyPeer);
    EXPECT_EQ(c.protocol(), QSsl::TlsV1_2OrLater);
    PMQdeleteSslContext();
    EXPECT_EQ(PMQGetSslContext().peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST(TlsContext, UninitForgetsTheSharedContext)
{
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    PMQdeleteSslContext();
    const int depth = PMQGetSslContext().peerVerifyDepth() + 3;
    QSslConfiguration changed = saved;
    changed.setPeerVerifyDepth(depth);
    QSslConfiguration::setDefaultConfiguration(changed);
    EXPECT_NE(PMQGetSslContext().peerVerifyDepth(), depth); // made once, kept
    {
        volatileclass v;
        v.uninit();
    }
    EXPECT_EQ(PMQGetSslContext().peerVerifyDepth(), depth);
    QSslConfiguration::setDefaultConfiguration(saved);
    PMQdeleteSslContext();
}
