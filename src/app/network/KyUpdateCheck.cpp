// The update check's requests and the package download, on the main thread.
#include "app/network/KyUpdateCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "app/AccessControlW.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/network/KySslContext.h"
#include "app/network/NetworkConfigClass.h"
#include "base/settings/KyRegistryExW.h"
#include "base/text/TextBridge.h"
#include "platform/KyHttpCli.h"

namespace {

// The signature file: one raw Ed25519 signature.
constexpr qint64 kSignatureBytes = 64;

// The shared update record hangs on this object. It is null once the program object or its access
// control is gone, so the pointer is fetched anew in each method and not kept.
AccessControlW *state() { return prg ? prg->accessControl : nullptr; }

void statusText(const char16_t *text, unsigned flags)
{
    if (gMainForm) gMainForm->setStatusBarText(text, flags);
}

void debugLog(const QString &text)
{
    if (prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG)) prg->DebugLog(text.toStdU16String().c_str());
}

// Opens a fresh file of the program's own name: a leftover of an earlier
// run under that name goes first; a link planted there makes the open fail.
std::unique_ptr<QFile> createFresh(const QString &path)
{
    QFileInfo info(path);
    // exists() follows links, so a dangling link counts as absent here; NewOnly still refuses to
    // open over it.
    if (info.exists() && !info.isSymLink()) QFile::remove(path);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) return nullptr;
    return file;
}

} // namespace

KyUpdateCheck::KyUpdateCheck(QWidget *form, QObject *parent) : QObject(parent), m_form(form)
{
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(kWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &KyUpdateCheck::onWatchdog);
}

// A running download ends through fail(), which lets go of its client, timer and part file.
KyUpdateCheck::~KyUpdateCheck()
{
    AccessControlW::updateCheckDeleteHttpCli(m_client);
    if (isDownloading()) abortDownload();
}

// The download client doubles as the mark of a running download: startDownload() sets it, and
// success or fail() releases it. It stays set between the package and the signature, which share
// one client.
bool KyUpdateCheck::isDownloading() const
{
    AccessControlW *ac = state();
    return ac && ac->automaticUpdate && ac->automaticUpdate->downloadClient;
}

// Starts one check at a time: false while a check or a download runs, and when the request cannot
// be started. A true result means that checkDone follows from the reply or the watchdog, unless
// cancelCheck() comes first.
bool KyUpdateCheck::updateCheck(uint32_t flags, QWidget *window)
{
    AccessControlW *ac = state();
    if (!ac || m_client || isDownloading()) return false;
    m_silent = (flags & SILENT) != 0;
    // A package already downloaded is offered before the network is asked; only if that offer is
    // not taken up here does a new check go on.
    if (!m_silent && ac->automaticUpdate &&
        (ac->automaticUpdate->flags & AccessControlW::AutoUpdateClass::FLAG_READY) &&
        autoUpdate(KyAutoUpdate::OFFER_READY))
        return false;
    // Navy like the check's other texts, any markup taken out.
    constexpr unsigned kCheckingKind = KyMainWindowServices::STATUS_INFO | 0x20;
    if (!m_silent) statusText(u"Checking for updates...", kCheckingKind);
    const int64_t cfg = prg->cfghandle();
    if (cfg >= 0 && KyEngine::PMQGetStringW) {
        const char16_t *version = KyEngine::PMQGetStringW(cfg, QVE_CFG_TEXT_7001);
        if (version) ac->configVersion = version;
    }
    // Kept in the shared state because onCheckDone() reads them back to decide whether a download
    // may follow.
    ac->checkFlags = flags;
    ac->updateCheckCreateHttpCli(m_client);
    connect(m_client, &KyHttpCli::requestDone, this, &KyUpdateCheck::onCheckDone);
    m_watchdog.start();
    if (!ac->updateCheck(window ? window : m_form, m_client)) {
        m_watchdog.stop();
        AccessControlW::updateCheckDeleteHttpCli(m_client);
        return false;
    }
    return true;
}

// Ends a check that got no answer within the interval and reports it as not replied.
void KyUpdateCheck::onWatchdog()
{
    if (!m_client) return;
    debugLog(QStringLiteral("Update check: no answer in time"));
    // Disconnected before the abort, so a requestDone raised by aborting cannot run onCheckDone()
    // for the same check.
    m_client->disconnect(this);
    m_client->abort();
    m_client->deleteLater();
    m_client = nullptr;
    if (!m_silent) statusText(u"", KyMainWindowServices::STATUS_NORMAL);
    emit checkDone(false);
}

void KyUpdateCheck::onCheckDone()
{
    m_watchdog.stop();
    KyHttpCli *client = m_client;
    // Cleared first, so that a listener of checkDone, or code run while the reply is handled, no
    // longer finds a check in progress.
    m_client = nullptr;
    AccessControlW *ac = state();
    const bool replied = replyComplete(client);
    if (ac) ac->updateCheckFinish(m_form, m_form, client);
    // The client's own signal is still running, so it is deleted later, from the event loop.
    client->deleteLater();
    if (!m_silent) statusText(u"", KyMainWindowServices::STATUS_NORMAL);
    // An offered package starts downloading before the check reports back,
    // so that listeners see the download running.
    if (ac && ac->automaticUpdate && (ac->checkFlags & AccessControlW::CHECK_AUTO_UPDATE)) {
        const AccessControlW::AutoUpdateClass &record = *ac->automaticUpdate;
        // The tests run left to right: nothing ready yet, an address given, the offer accepted (no
        // offer hook counts as yes). The record is looked up again after the hook, which may have
        // run other code, and only then prepared.
        if (!(record.flags & AccessControlW::AutoUpdateClass::FLAG_READY) && !record.downloadURL.isEmpty() &&
            (!offer || offer()) && ac->automaticUpdate && ac->automaticUpdate->prepareToDownload())
            startDownload();
    }
    emit checkDone(replied);
}

// Any 2xx status without a transport error passes: 200 and 204 do, 304 and 404 do not.
bool KyUpdateCheck::replyComplete(const KyHttpCli *client) const
{
    return client && client->lastError() == KyHttpCli::ERROR_NONE && client->statusCode() >= 200 &&
           client->statusCode() <= 299;
}

// Needs the update record, which onCheckDone() has tested. The package goes to a ".part" file and
// gets its final name only in onSignatureDone(), so an unfinished download never stands under that
// name.
void KyUpdateCheck::startDownload()
{
    AccessControlW::AutoUpdateClass &record = *state()->automaticUpdate;
    m_failed = false;
    const QString local = toQString(record.localFile);
    m_part = createFresh(local + QStringLiteral(".part"));
    if (!m_part) {
        fail(QStringLiteral("cannot create ") + local + QStringLiteral(".part"));
        return;
    }
    record.downloadClient = std::make_unique<KyHttpCli>();
    KyHttpCli *client = record.downloadClient.get();
    client->setSslContext(PMQGetSslContext());
    client->URL = toQString(record.downloadURL);
    NetworkConfigClass::initializeTHttpCli(client, prg->cfghandle());
    client->agent = QString::fromStdU16String(AccessControlW::kDownloadAgent);
    // The client writes through a plain pointer; m_part keeps the ownership and must stay open
    // until the request is done.
    client->rcvdStream = m_part.get();
    connect(client, &KyHttpCli::locationChange, this, &KyUpdateCheck::onLocationChange);
    connect(client, &KyHttpCli::requestDone, this, &KyUpdateCheck::onPackageDone);
    m_downloadStatus = 0;
    // The callback holds the bare client pointer, so the timer must be deleted before the client
    // is released. With 1234567 of 2500000 bytes it shows "1234.57 / 2500.00 kB"; without a known
    // length the second figure is left out.
    record.startTimer([client] {
        QString text =
            QStringLiteral("Downloading software update (%1").arg(double(client->rcvdCount()) / 1000.0, 0, 'f', 2);
        if (client->contentLength() > 0)
            text += QStringLiteral(" / %1").arg(double(client->contentLength()) / 1000.0, 0, 'f', 2);
        text += QStringLiteral(" kB).");
        statusText(text.toStdU16String().c_str(), 0);
    });
    if (!client->getAsync()) fail(QStringLiteral("the download did not start"));
}

void KyUpdateCheck::onLocationChange(const QString &, const QString &to)
{
    AccessControlW *ac = state();
    if (!ac || !ac->automaticUpdate || !ac->automaticUpdate->downloadClient) return;
    // The package and its signature come from the maker's origin or not at all.
    if (!KyHttpCli::sameOrigin(QUrl(to), QUrl(toQString(ac->automaticUpdate->downloadURL)))) {
        // Set before the abort, so the done handlers refuse the transfer whatever error the client
        // reports.
        m_failed = true;
        ac->automaticUpdate->downloadClient->abort();
    }
}

// First of two steps: accepts the package only if it arrived whole, then asks for its signature
// with the same client.
void KyUpdateCheck::onPackageDone(int error)
{
    AccessControlW::AutoUpdateClass &record = *state()->automaticUpdate;
    KyHttpCli *client = record.downloadClient.get();
    // The flush comes first, so a write error still held in the buffer counts as a failure. The
    // reply must state its length and match it: 4999 bytes of an announced 5000 are refused, and
    // so is a length below zero.
    const bool ok = m_part && m_part->flush() && !m_failed && error == KyHttpCli::ERROR_NONE && replyComplete(client) &&
                    client->contentLength() >= 0 && client->rcvdCount() == client->contentLength();
    if (m_part) m_part->close();
    if (!ok) {
        fail(QStringLiteral("package download failed (status %1, %2)")
                 .arg(client->statusCode())
                 .arg(m_failed ? QStringLiteral("left the maker's origin") : client->lastErrorText()));
        return;
    }
    // The handlers are swapped because the client is used again: its next requestDone belongs to
    // the signature.
    disconnect(client, &KyHttpCli::requestDone, this, &KyUpdateCheck::onPackageDone);
    connect(client, &KyHttpCli::requestDone, this, &KyUpdateCheck::onSignatureDone);
    // The buffer must be closed first, since setData() does nothing on an open QBuffer.
    m_signature.close();
    m_signature.setData(QByteArray());
    m_signature.open(QIODevice::WriteOnly);
    client->rcvdStream = &m_signature;
    client->URL = toQString(record.downloadURL) + QStringLiteral(".sig");
    if (!client->getAsync()) fail(QStringLiteral("the signature download did not start"));
}

// Second step: stores the signature, gives the package its final name, verifies it, records it and
// only then marks it ready. A failure at any point goes to fail() and leaves the flag unset.
void KyUpdateCheck::onSignatureDone(int error)
{
    AccessControlW::AutoUpdateClass &record = *state()->automaticUpdate;
    KyHttpCli *client = record.downloadClient.get();
    const QByteArray signature = m_signature.data();
    m_signature.close();
    client->rcvdStream = nullptr;
    // The size must match exactly: a signature followed by a line break has 65 bytes and is
    // refused.
    if (m_failed || error != KyHttpCli::ERROR_NONE || !replyComplete(client) || signature.size() != kSignatureBytes) {
        fail(QStringLiteral("signature download failed (status %1)").arg(client->statusCode()));
        return;
    }
    const QString local = toQString(record.localFile);
    std::unique_ptr<QFile> sig = createFresh(local + QStringLiteral(".sig"));
    if (!sig || sig->write(signature) != signature.size() || !sig->flush()) {
        fail(QStringLiteral("cannot write ") + local + QStringLiteral(".sig"));
        return;
    }
    sig->close();
    // QFile::rename() does not overwrite, so an older package must go first. A link to an existing
    // file is left alone, and the rename then fails.
    if (QFileInfo::exists(local) && !QFileInfo(local).isSymLink()) QFile::remove(local);
    if (!QFile::rename(local + QStringLiteral(".part"), local)) {
        fail(QStringLiteral("cannot rename the package"));
        return;
    }
    // The check is given only the package's name, so the signature file and the rename have to
    // come before it.
    if (!IsFileDigitallySigned(record.localFile.c_str())) {
        fail(QStringLiteral("the package signature does not verify"));
        return;
    }
    KyRegistryExW store(0);
    // The chain stops at the first failure, and done() is called either way; a partly written
    // record counts as not recorded.
    bool recorded = store.OpenKey(AccessControlW::kRootKey, true) &&
                    store.WriteString(u"AutoUpdateFilename", record.localFile) &&
                    store.WriteInteger(u"AutoUpdateVersion", record.version);
    store.done();
    if (!recorded) {
        fail(QStringLiteral("cannot record the update"));
        return;
    }
    // From here updateCheck() offers this package, and onCheckDone() does not download it again.
    record.flags = AccessControlW::AutoUpdateClass::FLAG_READY;
    // The timer goes before the client it reads. Releasing the client then makes isDownloading()
    // false before the listeners are told.
    delete record.timer;
    record.timer = nullptr;
    record.downloadClient.release()->deleteLater();
    statusText(u"", KyMainWindowServices::STATUS_NORMAL);
    emit downloadDone(true);
    autoUpdate(KyAutoUpdate::DOWNLOAD_COMPLETE);
}

// The common end of every refused or aborted download, also when no client was made yet. The part
// file is closed before downloadAbort() runs, and downloadDone(false) comes last, when the state
// is settled.
void KyUpdateCheck::fail(const QString &why)
{
    debugLog(QStringLiteral("Update download refused: ") + why);
    AccessControlW *ac = state();
    m_part.reset();
    if (ac && ac->automaticUpdate) {
        AccessControlW::AutoUpdateClass &record = *ac->automaticUpdate;
        // The client may be the one whose signal runs now: it goes later.
        if (record.downloadClient) {
            // Saved now, because the client that knows the status is about to go.
            m_downloadStatus = record.downloadClient->statusCode();
            record.downloadClient->disconnect(this);
            delete record.timer;
            record.timer = nullptr;
            record.downloadClient.release()->deleteLater();
        }
        record.downloadAbort();
    }
    statusText(u"", KyMainWindowServices::STATUS_NORMAL);
    emit downloadDone(false);
}

void KyUpdateCheck::abortDownload() { fail(QStringLiteral("aborted")); }

// Drops a running check without emitting checkDone; a download is not touched. The signals are cut
// before the client is deleted, so no late reply reaches onCheckDone().
void KyUpdateCheck::cancelCheck()
{
    m_watchdog.stop();
    if (m_client) m_client->disconnect(this);
    AccessControlW::updateCheckDeleteHttpCli(m_client);
}
