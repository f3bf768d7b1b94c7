// The shared TLS context and the engine's secure-request switch.
#include "app/network/KySslContext.h"

#include <QSslSocket>

#include <atomic>
#include <memory>
#include <mutex>

#include "app/engine/KyEngineBinding.h"

namespace {
std::mutex gContextLock;
std::unique_ptr<QSslConfiguration> gContext;
std::atomic<int64_t> gHttpsEnabled{-1};
} // namespace

void PMQSslContext_Initialize(QSslConfiguration &context)
{
    context.setPeerVerifyMode(QSslSocket::VerifyPeer);
    context.setProtocol(QSsl::TlsV1_2OrLater);
}

QSslConfiguration PMQGetSslContext()
{
    std::lock_guard<std::mutex> g(gContextLock);
    if (!gContext) {
        // Qt's default configuration carries the system's certificate
        // authorities (and whatever the process added to it).
        gContext = std::make_unique<QSslConfiguration>(QSslConfiguration::defaultConfiguration());
        PMQSslContext_Initialize(*gContext);
    }
    return *gContext;
}

void PMQdeleteSslContext()
{
    std::lock_guard<std::mutex> g(gContextLock);
    gContext.reset();
}

bool PMQIsHttpsEnabled()
{
    int64_t value = gHttpsEnabled.load();
    if (value < 0) {
        value = KyEngine::PMQGetInteger3EZ ? KyEngine::PMQGetInteger3EZ(QVE_ENGINE_SECURE_REQUESTS) : 0;
        // A negative answer (a failed call) counts as off and is not asked again.
        if (value < 0) value = 0;
        gHttpsEnabled.store(value);
    }
    return value != 0 && QSslSocket::supportsSsl();
}

void PMQIsHttpsEnabled_resetForTests() { gHttpsEnabled.store(-1); }
