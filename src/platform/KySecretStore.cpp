#include "platform/KySecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

#include "platform/KySessionBus.h"

namespace {

struct JobResult {
    bool done = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Runs one keychain job to its end (or a time-out) on the caller's thread.
// The job deletes itself when it finishes, even after a time-out.
JobResult runJob(QKeychain::Job *job, int timeoutMs)
{
    auto result = std::make_shared<JobResult>();
    job->setAutoDelete(true);
    // Never let the library fall back to a plain-text settings file.
    job->setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [result, &loop](QKeychain::Job *j) {
        result->done = true;
        result->error = j->error();
        if (auto *r = qobject_cast<QKeychain::ReadPasswordJob *>(j)) result->text = r->textData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!result->done) loop.exec();
    if (!result->done) {
        // Detach from the abandoned job: its late result goes nowhere.
        QObject::disconnect(job, nullptr, &loop, nullptr);
    }
    return *result;
}

// The keyring answers only over the session bus, and asking without one
// would still start Qt's D-Bus thread for nothing.
bool sessionBusConfigured() { return KySessionBus::configured(); }

constexpr int kJobTimeoutMs = 10000;
const QString kProbeKey = QStringLiteral("Quorvale keyring probe");

} // namespace

KySecretStore &KySecretStore::instance()
{
    static KySecretStore store;
    return store;
}

KySecretStore::~KySecretStore()
{
    for (auto &kv : m_session)
        wipe(kv.second);
}

void KySecretStore::wipe(std::u16string &s)
{
    volatile char16_t *p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

void KySecretStore::setKeyringEnabled(bool on)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_enabled = on;
}

bool KySecretStore::useKeyring()
{
    if (!m_enabled) return false;
    // Keychain jobs need a Qt event loop.  They run on the application's own
    // thread only, so the keyring is probed once, there, and its D-Bus
    // connection belongs to one thread; other threads keep secrets for the
    // session.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || !app->thread()->eventDispatcher()) return false;
    if (m_keyring < 0 && !sessionBusConfigured()) m_keyring = 0;
    if (m_keyring < 0) {
        auto *job = new QKeychain::ReadPasswordJob(QString::fromStdU16String(serviceName()));
        job->setKey(kProbeKey);
        const JobResult r = runJob(job, kJobTimeoutMs);
        m_keyring = r.done && (r.error == QKeychain::NoError || r.error == QKeychain::EntryNotFound) ? 1 : 0;
    }
    return m_keyring == 1;
}

bool KySecretStore::keyringAvailable()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return useKeyring();
}

bool KySecretStore::write(const std::u16string &key, const std::u16string &secret)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (useKeyring()) {
        auto *job = new QKeychain::WritePasswordJob(QString::fromStdU16String(serviceName()));
        job->setKey(QString::fromStdU16String(key));
        job->setTextData(QString::fromStdU16String(secret));
        const JobResult r = runJob(job, kJobTimeoutMs);
        if (r.done && r.error == QKeychain::NoError) {
            auto it = m_session.find(key);
            if (it != m_session.end()) {
                wipe(it->second);
                m_session.erase(it);
            }
            return true;
        }
        // A keyring that stops answering: keep the secret for the session.
    }
    auto &slot = m_session[key];
    wipe(slot);
    slot = secret;
    return true;
}

bool KySecretStore::read(const std::u16string &key, std::u16string &secret)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_session.find(key);
    if (it != m_session.end()) {
        secret = it->second;
        return true;
    }
    if (!useKeyring()) return false;
    auto *job = new QKeychain::ReadPasswordJob(QString::fromStdU16String(serviceName()));
    job->setKey(QString::fromStdU16String(key));
    JobResult r = runJob(job, kJobTimeoutMs);
    if (!r.done || r.error != QKeychain::NoError) return false;
    secret.assign(reinterpret_cast<const char16_t *>(r.text.utf16()), size_t(r.text.size()));
    r.text.fill(QChar(0));
    return true;
}

bool KySecretStore::remove(const std::u16string &key)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    bool found = false;
    auto it = m_session.find(key);
    if (it != m_session.end()) {
        wipe(it->second);
        m_session.erase(it);
        found = true;
    }
    if (useKeyring()) {
        auto *job = new QKeychain::DeletePasswordJob(QString::fromStdU16String(serviceName()));
        job->setKey(QString::fromStdU16String(key));
        const JobResult r = runJob(job, kJobTimeoutMs);
        found = found || (r.done && r.error == QKeychain::NoError);
    }
    return found;
}
