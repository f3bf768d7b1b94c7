// The full update check's request and reply, the automatic-update record,
// the package signature test and the installation step.
#include "app/AccessControlW.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "app/network/NetworkConfigClass.h"
#include "app/prgconfigclass.h"
#include "base/helpers/KyHelpers.h"
#include "base/settings/KyRegistryExW.h"
#include "base/strings/KyException.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "base/url/KyURL.h"
#include "platform/KyCodePage.h"
#include "platform/KyHttpCli.h"
#include "platform/KyLibrary.h"

namespace {

// Longest information text shown as the main instruction alone.
constexpr int kShortInformation = 80;
// A signature file is one raw Ed25519 signature.
constexpr qint64 kSignatureBytes = 64;

const char16_t *const kInfoCaption = u"Quorvale: Information (Update Check)";
const char16_t *const kErrorCaption = u"Quorvale: Error (Update Check)";
const char16_t *const kQuestionCaption = u"Quorvale: Question (Update Check)";

// Guards the three values below. The accessors take it themselves and hand out copies; it is not
// recursive, so code holding it must not call them.
QMutex gMakerLock;
QString gUpdateServer = QStringLiteral("https://www.trinavel.example/");
QByteArray gSigningKey;
// True once gSigningKey holds its final value, whether read from the shipped file or set by a
// caller. False means that the file has not been looked for yet.
bool gSigningKeySwapped = false;

std::u16string toU(const QString &s) { return s.toStdU16String(); }

// Drops the text unless the program object exists and debug logging is switched on.
void debugLog(const QString &text)
{
    if (prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG)) prg->DebugLog(toU(text).c_str());
}

// The shipped key: data/update-signing-key.pem beside the program's data.
QByteArray shippedSigningKey()
{
    QStringList candidates;
    // The link resolves to the real binary, and the section call cuts off its name: /opt/q/bin/app
    // gives /opt/q/bin, from which the data folder is reached through "..".
    const QString exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    candidates << exeDir + QStringLiteral("/../share/quorvale/update-signing-key.pem");
#ifdef QV_SOURCE_DATA_DIR
    candidates << QStringLiteral(QV_SOURCE_DATA_DIR "/update-signing-key.pem");
#endif
    // The first file that opens wins, even if it is empty. With none, the empty result makes
    // verifyEd25519 refuse every signature.
    for (const QString &c : candidates) {
        QFile f(c);
        if (f.open(QIODevice::ReadOnly)) return f.readAll();
    }
    return {};
}

// libcrypto serves only this check: it is loaded the first time an update is
// checked rather than with the program, where its mapping and relocations
// were a noticeable part of every start.  It is opened by its absolute path,
// found when the program was built.
struct CryptoCalls {
    // The pointer types are taken from the OpenSSL headers, so a call with wrong arguments fails
    // to compile although the functions are looked up by name at run time.
    decltype(&BIO_new_mem_buf) bioNewMemBuf = nullptr;
    decltype(&BIO_free) bioFree = nullptr;
    decltype(&PEM_read_bio_PUBKEY) readPublicKey = nullptr;
    decltype(&EVP_PKEY_get_id) keyId = nullptr;
    decltype(&EVP_PKEY_free) keyFree = nullptr;
    decltype(&EVP_MD_CTX_new) contextNew = nullptr;
    decltype(&EVP_MD_CTX_free) contextFree = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;
    bool loaded = false;
};

// Null when the library or one of its calls is missing: then no signature is
// good.
const CryptoCalls *crypto()
{
    // Runs once, on the first call, and later calls share the result. A failed load is remembered
    // as well, so it is not tried again during the run.
    static const CryptoCalls calls = [] {
        CryptoCalls c;
        void *lib = KyLibrary::load(QStringLiteral(QV_LIBCRYPTO_FOLDER).toStdU16String(),
                                    QStringLiteral(QV_LIBCRYPTO_NAME).toStdU16String());
        if (!lib) return c; // kept for the run once loaded: later checks use it
        // Stores the symbol with the type of the member it fills and reports whether it was found.
        // The chain below stops at the first missing one, so loaded is true only when all of them
        // are set.
        const auto bind = [lib](auto &call, const char *name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(KyLibrary::symbol(lib, name));
            return call != nullptr;
        };
        c.loaded = bind(c.bioNewMemBuf, "BIO_new_mem_buf") && bind(c.bioFree, "BIO_free") &&
                   bind(c.readPublicKey, "PEM_read_bio_PUBKEY") && bind(c.keyId, "EVP_PKEY_get_id") &&
                   bind(c.keyFree, "EVP_PKEY_free") && bind(c.contextNew, "EVP_MD_CTX_new") &&
                   bind(c.contextFree, "EVP_MD_CTX_free") && bind(c.verifyInit, "EVP_DigestVerifyInit") &&
                   bind(c.verify, "EVP_DigestVerify");
        return c;
    }();
    return calls.loaded ? &calls : nullptr;
}

// Returns true only for a good signature; a missing key, a wrong length, a missing library or an
// unreadable PEM all give false. The cheap tests come first, so libcrypto is not loaded for input
// that cannot pass.
bool verifyEd25519(const QByteArray &pem, const QByteArray &data, const QByteArray &signature)
{
    if (pem.isEmpty() || signature.size() != kSignatureBytes) return false;
    const CryptoCalls *c = crypto();
    if (!c) return false;
    BIO *bio = c->bioNewMemBuf(pem.constData(), int(pem.size()));
    if (!bio) return false;
    EVP_PKEY *key = c->readPublicKey(bio, nullptr, nullptr, nullptr);
    // Freed before the key is tested, so both outcomes release it; the parsed key does not depend
    // on it.
    c->bioFree(bio);
    if (!key) return false;
    bool ok = false;
    // A PEM holding another kind of key leaves ok false instead of being used with its own
    // algorithm.
    if (c->keyId(key) == EVP_PKEY_ED25519) {
        EVP_MD_CTX *ctx = c->contextNew();
        // No digest is named because Ed25519 does its own hashing and takes the whole message in
        // one call. Only a result of exactly 1 counts: OpenSSL reports a bad signature or an error
        // as 0 or a negative number. A null context stops the chain, and freeing null does
        // nothing.
        ok = ctx && c->verifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
             c->verify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) == 1;
        c->contextFree(ctx);
    }
    c->keyFree(key);
    return ok;
}

// Server texts are plain: an anchor in them must not come alive in a box
// that shows the links the program made.
QString plain(const QString &text) { return QString(text).replace(u'<', QStringLiteral("<\u200B")); }

// The reply is split into lines, so a line break inside a text arrives as a backslash and an n,
// which become a real one here. The result has also been through plain().
QString kyTDText(const QString &rest)
{
    return plain(QString(rest).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
}

// Wraps each web address in an anchor and copies the text between them unchanged. With a match
// from index 4 up to 15, the first four characters are copied, the anchor is added and copying
// resumes at 15. The pattern excludes quotes and angle brackets, so an address cannot break out of
// the href it is put in. It expects text that has already been through plain(), because it does no
// neutralising itself.
QString linkified(const QString &text)
{
    static const QRegularExpression address(QStringLiteral("https?://[^\\s<>\"']+"));
    QString out;
    qsizetype last = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += QStringLiteral("<a href=\"%1\">%1</a>").arg(m.captured());
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

// Null when there is no main window or it is not a widget; the boxes then have no parent.
QWidget *mainWindowWidget() { return dynamic_cast<QWidget *>(gMainForm); }

// Whether the address's path (without query and fragment) names a .deb.
bool isPackagePath(const QString &address)
{
    KyURL url;
    const std::u16string text = toU(address);
    if (!url.parse(text.c_str())) return false;
    StrStore path;
    // The query and fragment are left out so that an address such as "page?file=x.deb" does not
    // pass. The comparison is case-sensitive, so ".DEB" is refused.
    url.serialize(path, KyURL::SERIALIZE_NO_QUERY | KyURL::SERIALIZE_NO_FRAGMENT);
    return toQString(path).endsWith(QLatin1String(".deb"));
}

} // namespace

// ---------------------------------------------------------------------------
// The maker's server, key and package names

QString AccessControlW::updateServer()
{
    QMutexLocker g(&gMakerLock);
    return gUpdateServer;
}

void AccessControlW::setUpdateServer(const QString &server)
{
    QMutexLocker g(&gMakerLock);
    gUpdateServer = server;
}

QByteArray AccessControlW::signingKey()
{
    QMutexLocker g(&gMakerLock);
    // Reads the file on the first request only, under the lock, so two threads cannot both load
    // it. If setSigningKey ran earlier, the file is never read.
    if (!gSigningKeySwapped) {
        gSigningKey = shippedSigningKey();
        gSigningKeySwapped = true;
    }
    return gSigningKey;
}

// The given key replaces the shipped one for the rest of the run. An empty one is kept too, and
// then no package verifies.
void AccessControlW::setSigningKey(const QByteArray &pem)
{
    QMutexLocker g(&gMakerLock);
    gSigningKey = pem;
    gSigningKeySwapped = true;
}

// Decides whether an address belongs to the update server's domain, and so gates both the pages
// opened for the server and the package downloads. An update server that does not parse, or has no
// host, makes every address fail.
bool AccessControlW::isMakersAddress(const QString &address, bool allowHttp)
{
    // Judged on the parsed record, so user information and look-alike hosts
    // ("trinavel.example.evil.test", "trinavel.example@evil.test") fail.
    KyURL server, url;
    const std::u16string serverText = toU(updateServer()), text = toU(address.trimmed());
    if (!server.parse(serverText.c_str()) || !server.lowerhost || !url.parse(text.c_str()) || !url.lowerhost)
        return false;
    if ((url.username && url.username->isNotEmpty()) || (url.password && url.password->isNotEmpty())) return false;
    const bool https = url.scheme && *url.scheme == u"https";
    const bool http = url.scheme && *url.scheme == u"http";
    if (!https && !(allowHttp && http)) return false;
    QString domain = toQString(*server.lowerhost);
    if (domain.startsWith(QLatin1String("www."))) domain = domain.mid(4);
    const QString host = toQString(*url.lowerhost);
    if (host != domain && !host.endsWith(QLatin1Char('.') + domain)) return false;
    // The maker's servers listen where the update server does.
    auto portOf = [](const KyURL &u) {
        // An address without a port counts as using its scheme's default, so a written 443 and an
        // omitted one compare equal for https.
        const QString p = u.port ? QString::fromStdU16String(u.port->c_str()) : QString();
        return p.isEmpty() && u.getDefaultPort() ? QString::fromStdU16String(u.getDefaultPort()) : p;
    };
    const QString serverPort = portOf(server);
    // An https address must use the server's own port. For http, a server on 443 is matched by
    // port 80, while one on 8443 is matched only by 8443.
    const bool defaultPort = serverPort == QLatin1String("443");
    return https ? portOf(url) == serverPort : portOf(url) == (defaultPort ? QStringLiteral("80") : serverPort);
}

// The last four digits of the version are the minor part, padded with zeros: 70312 gives 7 and
// 312, written "7.0312". isPackageFileName expects this four-digit form, so the two must stay in
// step.
QString AccessControlW::packageFileName(int32_t version)
{
    return QString::fromStdU16String(kFilePrefix) +
           QStringLiteral("%1.%2.deb").arg(version / 10000).arg(version % 10000, 4, 10, QLatin1Char('0'));
}

// Deleting, aborting and installing all test the file name here before they touch a file. The
// pattern leaves no room for a folder separator, so callers pass the bare name and not a path.
bool AccessControlW::isPackageFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^quorvale-update-[0-9]+\\.[0-9]{4}\\.deb$"));
    return pattern.match(name).hasMatch();
}

// Looks for the signature beside the file, under the same name with ".sig" added. If either cannot
// be opened, or the signature is not 64 bytes, the file counts as unsigned. The whole package is
// read into memory, as the one-call verification needs it in one piece.
bool IsFileDigitallySigned(const char16_t *path)
{
    if (!path || !*path) return false;
    const QString file = QString::fromStdU16String(path);
    QFile data(file), sig(file + QStringLiteral(".sig"));
    if (!data.open(QIODevice::ReadOnly) || !sig.open(QIODevice::ReadOnly)) return false;
    if (sig.size() != kSignatureBytes) return false;
    return verifyEd25519(AccessControlW::signingKey(), data.readAll(), sig.readAll());
}

// ---------------------------------------------------------------------------
// The automatic-update record

AccessControlW::AutoUpdateClass::AutoUpdateClass() = default;

// The timer is a child of downloadClient, so it has to go while the client still exists; the
// client would otherwise delete it first and leave this pointer dangling.
AccessControlW::AutoUpdateClass::~AutoUpdateClass()
{
    delete timer;
    timer = nullptr;
}

// Empties the record but leaves files on disk and downloadClient alone; downloadAbort is the one
// that removes those as well.
void AccessControlW::AutoUpdateClass::clear()
{
    downloadURL.reset();
    localFile.reset();
    description.reset();
    flags = 0;
    version = 0;
    delete timer;
    timer = nullptr;
}

// More than a query: it verifies the package again on each call, and one that fails is deleted
// along with its stored values, after which the record is blank. Callers must not rely on the
// record's fields after a false result.
bool AccessControlW::AutoUpdateClass::isUpdateReadyToInstall()
{
    if (!(flags & FLAG_READY)) return false;
    if (IsFileDigitallySigned(localFile.c_str())) return true;
    debugLog(QStringLiteral("Update: the package does not verify and is discarded: ") + toQString(localFile));
    // Has to come before clear(), which would empty the path needed to find the files.
    deleteAndClear(&localFile, 0);
    clear();
    return false;
}

// Tries the configured folder, then the user's download folder, then the temporary folder. The
// first two count only if they exist as folders.
bool AccessControlW::AutoUpdateClass::getUpdateFolder(StrStore &out)
{
    if (prg && prg->config) {
        QString folder = toQString(prg->config->AutoUpdateFolder);
        // Trailing slashes are removed, so "/data/upd//" becomes "/data/upd"; the size test keeps
        // "/" itself from becoming empty.
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            out = folder;
            return true;
        }
    }
    // The user's download folder: the package stays where users look for it.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) {
        out = downloads;
        return true;
    }
    return GlobalConfigClass::getTempPath(out);
}

// Needs an accepted download address and a positive version, both filled in by
// updateCheckProcessLines. It only chooses the local path and marks the record prepared; nothing
// is fetched here.
bool AccessControlW::AutoUpdateClass::prepareToDownload()
{
    if (downloadURL.isEmpty() || version <= 0) return false;
    StrStore folder;
    if (!getUpdateFolder(folder)) return false;
    localFile = QDir(toQString(folder)).filePath(packageFileName(version));
    flags |= FLAG_PREPARED;
    return true;
}

// Replaces any running timer with one that calls the handler every second. Without a download
// client there is nothing to follow, so no timer is made.
void AccessControlW::AutoUpdateClass::startTimer(std::function<void()> handler)
{
    delete timer;
    timer = nullptr;
    if (!downloadClient) return;
    timer = new QTimer(downloadClient.get());
    timer->setInterval(1000);
    // The timer is also the connection's context, so the handler and whatever it captured are
    // released together with the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [h = std::move(handler)] {
        if (h) h();
    });
    timer->start();
}

// Stops the download, removes its files and returns the record to its blank state.
void AccessControlW::AutoUpdateClass::downloadAbort()
{
    // The timer goes before the client that owns it. In the other order the client would already
    // have deleted it, and this would delete it a second time.
    delete timer;
    timer = nullptr;
    downloadClient.reset();
    if (!localFile.isEmpty()) {
        const QString file = toQString(localFile);
        // Files are removed only under a package name: the partial download, the package and its
        // signature. Any other path is merely forgotten.
        if (isPackageFileName(QFileInfo(file).fileName())) {
            QFile::remove(file + QStringLiteral(".part"));
            QFile::remove(file);
            QFile::remove(file + QStringLiteral(".sig"));
        }
    }
    description.reset();
    localFile.reset();
    flags = 0;
    downloadURL.reset();
    version = 0;
}

void AccessControlW::AutoUpdateClass::deleteAndClear(const StrStore *file, unsigned flags, KyRegistryExW *store)
{
    if (file && !file->isEmpty()) {
        // Only a package of the program's own name in the update folder.
        const QFileInfo info(toQString(*file));
        StrStore folder;
        // Comparing canonical paths resolves symbolic links, so the update folder reached through
        // a link still matches. A file with a package name in any other folder is left in place.
        if (isPackageFileName(info.fileName()) && getUpdateFolder(folder) &&
            QFileInfo(toQString(folder)).canonicalFilePath() == QFileInfo(info.absolutePath()).canonicalFilePath()) {
            QFile::remove(info.absoluteFilePath());
            QFile::remove(info.absoluteFilePath() + QStringLiteral(".sig"));
        }
    }
    std::unique_ptr<KyRegistryExW> own;
    // The caller's store is used only when it is given and the flag says that its key is open.
    // Otherwise a store is opened here, and if that fails the function returns with the files
    // already handled.
    if (!(flags & DELETE_KEY_OPEN) || !store) {
        own = std::make_unique<KyRegistryExW>(0);
        if (!own->OpenKey(kRootKey, false)) return;
        store = own.get();
    }
    store->DeleteValue(u"AutoUpdateFilename");
    store->DeleteValue(u"AutoUpdateVersion");
    // Closes only the store opened here; the caller's stays open for its further use.
    if (own) own->done();
}

// ---------------------------------------------------------------------------
// The check

AccessControlW::AccessControlW() = default;

// Covers the case where exiting() was not called; after it, the tip flags have already been saved.
AccessControlW::~AccessControlW()
{
    if (!shutdownDone) saveTipFlags();
}

void AccessControlW::exiting()
{
    if (shutdownDone) return;
    shutdownDone = 1;
    saveTipFlags();
}

bool AccessControlW::saveTipFlags()
{
    KyRegistryExW store(0);
    if (!store.OpenKey(kRootKey, true)) return false;
    const bool ok = store.WriteInteger(kTipFlagsValue, int32_t(ACTipFlags));
    store.done();
    return ok;
}

// ACTipFlags changes only when a value was actually read, so a missing key or value leaves the
// current flags in force.
bool AccessControlW::getTipFlags()
{
    KyRegistryExW store(0);
    if (!store.OpenKeyReadOnly(kRootKey)) return false;
    uint32_t value = ACTipFlags;
    const bool ok = store.ReadInteger(kTipFlagsValue, value);
    if (ok) ACTipFlags = value;
    store.done();
    return ok;
}

uint32_t AccessControlW::updateCheck_GetOrFlags()
{
    return CHECK_CONSTANT | ((prg && prg->isUnderWine()) ? CHECK_WINE : 0);
}

// Builds the request from the server, the program version, the encoded configuration version and
// the flags. A slash is added only if the server text lacks one. CHECK_FORCE is sent twice, inside
// the flags number and as its own parameter.
QString AccessControlW::updateCheckURL() const
{
    StrStore config;
    config.encodeURL(configVersion.c_str());
    QString server = updateServer();
    if (!server.endsWith(u'/')) server += u'/';
    return server + QStringLiteral("php/updatecheck.php3?version=") +
           QString::fromStdU16String(KyEngine::kProgramVersionText) + QStringLiteral("&configversion=") +
           toQString(config) + QStringLiteral("&flags=") + QString::number(checkFlags) +
           ((checkFlags & CHECK_FORCE) ? QStringLiteral("&force=1") : QStringLiteral("&force=0")) +
           QStringLiteral("&platform=") + QString::fromStdU16String(GlobalConfigClass::getPlatform());
}

void AccessControlW::updateCheckCreateHttpCli(KyHttpCli *&client)
{
    // The old client is deleted first, so the caller's pointer must be null or own a live client.
    updateCheckDeleteHttpCli(client);
    client = new KyHttpCli();
    client->setSslContext(PMQGetSslContext());
    checkFlags |= updateCheck_GetOrFlags();
    const bool allowed = prg && prg->iface && prg->iface->isAutoUpdateEnabled();
    // Asks for a package only if automatic updates are enabled and no verified one is waiting.
    // This test may itself discard a package that no longer verifies, in which case a new one is
    // asked for.
    if (allowed && (!automaticUpdate || !automaticUpdate->isUpdateReadyToInstall())) checkFlags |= CHECK_AUTO_UPDATE;
    // Must follow the flag changes above, because checkFlags is written into the address.
    client->URL = updateCheckURL();
    NetworkConfigClass::initializeTHttpCli(client, prg ? prg->cfghandle() : -1);
    client->agent = QString::fromStdU16String(kAgent);
}

// Starts the request and returns without waiting for the reply, which updateCheckFinish reads from
// the buffer attached here.
bool AccessControlW::updateCheck(QWidget *, KyHttpCli *client)
{
    if (!client) throw Exception((StrStore(u"Error ") << uint64_t(ErrorNoClient)).c_str());
    client->rcvdStream = nullptr;
    // Being a child of the client, the buffer is freed with it even if updateCheckFinish never
    // runs.
    auto *received = new QBuffer(client);
    received->open(QIODevice::WriteOnly);
    client->rcvdStream = received;
    return client->getAsync();
}

void AccessControlW::updateCheckFinish(QWidget *form, QWidget *window, KyHttpCli *client)
{
    if (!client) return;
    auto *received = qobject_cast<QBuffer *>(client->rcvdStream);
    // The client lets go of the buffer before it is deleted below, so it keeps no pointer to a
    // dead object. The bytes are taken out first.
    client->rcvdStream = nullptr;
    QByteArray bytes = received ? received->data() : QByteArray();
    delete received;
    // Only a whole, successful reply is read: an error page is not a reply.
    const int status = client->statusCode();
    if (client->lastError() != KyHttpCli::ERROR_NONE || status < 200 || status > 299) {
        debugLog(QStringLiteral("Update check failed: %1 %2").arg(status).arg(client->lastErrorText()));
        return;
    }
    bytes.append(2, '\0');
    FileStore store;
    QStringList lines;
    // Text that cannot be loaded leaves the list empty, and processing then does nothing beyond
    // preparing the update record.
    if (store.loadWholeFile(bytes.constData(), uint64_t(bytes.size()), CP_UTF8, 0) > 0) {
        store.parseWholeFile();
        for (uint64_t i = 0; i < store.size(); ++i) {
            const char16_t *line = store.getLine(i);
            lines << (line ? QString::fromStdU16String(line) : QString());
        }
    }
    updateCheckProcessLines(form, window, lines);
}

// Sets the caller's pointer to null, so a second call does nothing.
void AccessControlW::updateCheckDeleteHttpCli(KyHttpCli *&client)
{
    delete client; // its receive buffer and timers are its children
    client = nullptr;
}

// Replaces any earlier record with one marked ready. The signature is not looked at here but
// whenever isUpdateReadyToInstall is asked.
void AccessControlW::setUpdateReady(const StrStore &file, int version)
{
    automaticUpdate = std::make_unique<AutoUpdateClass>();
    automaticUpdate->localFile = file;
    automaticUpdate->version = version;
    automaticUpdate->flags = AutoUpdateClass::FLAG_READY;
}

// Runs the server's reply as a small script, one command per line from top to bottom. Display
// settings gather in info and apply to the boxes that follow until they are reset, so the order of
// lines matters. Lines that match no command are ignored.
void AccessControlW::updateCheckProcessLines(QWidget *form, QWidget *window, const QStringList &lines)
{
    auto info = std::make_unique<KyTDInfo>();
    info->flags = 0; // server texts are plain
    bool silent = false;
    const bool wantUpdate = (checkFlags & CHECK_AUTO_UPDATE) != 0;
    if (wantUpdate && !automaticUpdate) automaticUpdate = std::make_unique<AutoUpdateClass>();
    QString makerHost;
    {
        KyURL server;
        const std::u16string serverText = toU(updateServer());
        if (server.parse(serverText.c_str()) && server.lowerhost) makerHost = toQString(*server.lowerhost);
        if (makerHost.startsWith(QLatin1String("www."))) makerHost = makerHost.mid(4);
    }

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        QString rest;
        // Matches a command without regard to case and, only on a match, puts the text after it
        // into rest. The keys include their "=", so the ONCE form of a command is not taken for
        // the plain form, whichever is tested first.
        auto prefix = [&](const char *p) {
            const QString key = QString::fromLatin1(p);
            if (!line.startsWith(key, Qt::CaseInsensitive)) return false;
            rest = line.mid(key.size());
            return true;
        };
        if (prefix("DISPLAYINFOMESSAGE=")) {
            if (silent) continue;
            const std::u16string text = toU(plain(rest));
            // A text of 80 characters becomes the main instruction; one of 81 goes into the body
            // under a general heading. The length is that of the server's text, before plain()
            // adds characters.
            if (rest.size() <= kShortInformation)
                KyTaskDialogMBW(form, u"", kInfoCaption, MB_OK | MB_ICONINFORMATION, text.c_str(), info.get());
            else
                KyTaskDialogMBW(form, text.c_str(), kInfoCaption, MB_OK | MB_ICONINFORMATION, u"Information...",
                                info.get());
        } else if (prefix("DISPLAYERRORMESSAGE=")) {
            // Errors do not test silent, so they are shown even in an automatic check that found
            // the program up to date.
            KyTaskDialogMBW(form, toU(plain(rest)).c_str(), kErrorCaption, MB_OK | MB_ICONERROR, u"Error!", info.get());
        } else if (prefix("DISPLAYQUESTIONMESSAGE=")) {
            // A silenced question counts as answered No, so the line it guards is skipped with it.
            if (silent) {
                ++i;
                continue;
            }
            // A question governs exactly the next line: if it is at index 4, No continues at 6 and
            // Yes at 5.
            if (KyTaskDialogMBW(form, toU(plain(rest)).c_str(), kQuestionCaption, MB_YESNO | MB_ICONQUESTION,
                                u"Question...", info.get()) == IDNO)
                ++i;
        } else if (prefix("GOTOURL=")) {
            if (silent) continue;
            // Plain http is allowed here because the address is only shown as a page; package
            // addresses below must be https. The engine's call is a pointer and is tested before
            // use.
            if (isMakersAddress(rest, true) && KyEngine::PMQDisplayHelpW)
                KyEngine::PMQDisplayHelpW(window, QVE_REQUEST_OPEN_ADDRESS, toU(rest.trimmed()).c_str(), 0);
            else
                debugLog(QStringLiteral("Update check: address not opened: ") + rest);
        } else if (prefix("KyTDINFORESET=TRUE")) {
            info = std::make_unique<KyTDInfo>();
            info->flags = 0;
        } else if (prefix("KyTDINFOSETDISPFLAGS=")) {
            // Links are the program's to make, never the server's.
            info->flags = uint32_t(rest.trimmed().toLongLong()) & ~KyTDInfo::LINKS;
        } else if (prefix("KyTDINFOSETFOOTERINFOONCE=")) {
            QString text = kyTDText(rest);
            if (!makerHost.isEmpty() && rest.contains(makerHost, Qt::CaseInsensitive) &&
                !rest.contains(QLatin1String("<a href="), Qt::CaseInsensitive)) {
                text = linkified(text);
                // The flag stays on for later boxes until the flags are set again or info is
                // reset. Server texts shown in them have been through plain(), so their anchors
                // still do not work.
                info->flags |= KyTDInfo::LINKS;
            }
            info->setFooterInfo(toU(text).c_str(), KyTDInfo::OPTION_ONCE);
        } else if (prefix("KyTDINFOSETFOOTERINFO=")) {
            info->setFooterInfo(toU(kyTDText(rest)).c_str(), 0);
        } else if (prefix("KyTDINFOSETFOOTERWARNINGONCE=")) {
            info->setFooterWarning(toU(kyTDText(rest)).c_str(), KyTDInfo::OPTION_ONCE);
        } else if (prefix("KyTDINFOSETFOOTERWARNING=")) {
            info->setFooterWarning(toU(kyTDText(rest)).c_str(), 0);
        } else if (prefix("KyTDINFOSETINSTRUCTIONONCE=")) {
            info->instruction = kyTDText(rest);
            info->flags |= KyTDInfo::INSTRUCTION_ONCE;
        } else if (prefix("KyTDINFOSETINSTRUCTION=")) {
            info->instruction = kyTDText(rest);
        } else if (prefix("KyTDINFOSETEXPANDEDTEXTONCE=")) {
            info->setExpandedText(toU(kyTDText(rest)).c_str(), KyTDInfo::OPTION_ONCE);
        } else if (line.startsWith(QLatin1String("KyTD"))) {
            continue;
        } else if (line == QLatin1String("OUTOFDATE")) {
            if (prg && prg->iface) prg->iface->Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
            // Messages after this line are shown even if an earlier line had silenced them.
            silent = false;
        } else if (line == QLatin1String("UPTODATE")) {
            if (prg && prg->iface) prg->iface->Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
            // In an automatic check, the information, questions and pages that follow are
            // suppressed; a check the user asked for still reports them.
            silent = (checkFlags & CHECK_AUTOMATIC) != 0;
        } else if (wantUpdate && automaticUpdate && line.startsWith(QLatin1String("AU_"))) {
            if (prefix("AU_DNLOADURL=")) {
                const QString url = rest.trimmed();
                // Only the maker's https packages are ever fetched.
                if (isMakersAddress(url, false) && isPackagePath(url)) {
                    automaticUpdate->downloadURL = url;
                } else {
                    // Clearing also drops an address accepted earlier, so prepareToDownload
                    // refuses until a good one arrives.
                    automaticUpdate->downloadURL.reset();
                    debugLog(QStringLiteral("Update check: download address refused: ") + url);
                }
            } else if (prefix("AU_VERSION=")) {
                // Text that is not a number becomes 0, which prepareToDownload rejects.
                automaticUpdate->version = int32_t(rest.trimmed().toInt());
            } else if (prefix("AU_DESC=")) {
                automaticUpdate->description = rest;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Installation

bool autoUpdate(unsigned flags)
{
    using namespace KyAutoUpdate;
    AccessControlW *ac = prg ? prg->accessControl : nullptr;
    AccessControlW::AutoUpdateClass *record = ac ? ac->automaticUpdate.get() : nullptr;
    // Unless NO_RECORD is given, a package that verifies at this moment is required, and one that
    // fails is discarded by the test itself.
    if (!(flags & NO_RECORD) && (!record || !record->isUpdateReadyToInstall())) return false;
    // At start the question of exiting is not put at all, and the result stays false, so no exit
    // command is queued below.
    const bool okToExit = (flags & AT_START) ? false : (prg && prg->isOKToExit());

    KyTDInfo info;
    info.flags = 0;
    const char16_t *caption = nullptr;
    const char16_t *instruction = nullptr;
    QWidget *owner = nullptr;
    // The flags are tried in this order, so DOWNLOAD_COMPLETE wins if several are set. With none
    // of the three, the function returns before showing a box.
    if (flags & DOWNLOAD_COMPLETE) {
        owner = mainWindowWidget();
        caption = u"Download Complete";
        instruction = u"The update has been downloaded. Update now?";
    } else if (flags & (AT_START | OFFER_READY)) {
        owner = (flags & AT_START) ? nullptr : mainWindowWidget();
        if (flags & AT_START)
            info.setFooterInfo(u"Updating will require the program to exit so the update can be installed.", 0);
        // Only this kind of offer has the extra button, whose answer is handled below as
        // BUTTON_DELETE_UPDATE.
        info.addButton_Custom(u"Delete Update");
        caption = u"Update Now?";
        instruction = u"A previously downloaded update is waiting to be installed. Install it now?";
    } else {
        return false;
    }
    if ((flags & (DOWNLOAD_COMPLETE | OFFER_READY)) && !okToExit)
        info.setFooterWarning(
            u"IMPORTANT: Updating will require you to manually exit Quorvale so the update can install.", 0);
    const int answer = KyTaskDialogMBW(owner, u"", caption, MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, instruction,
                                       &info);
    if (answer == BUTTON_DELETE_UPDATE) {
        if (!(flags & NO_RECORD) && record) {
            // The files go first because clear() empties the path. The record object itself stays,
            // so the pointer remains valid.
            AccessControlW::AutoUpdateClass::deleteAndClear(&record->localFile, 0);
            record->clear();
        }
        return false;
    }
    // Any other answer, No included, keeps the package and its record for a later offer.
    if (answer != IDYES) return false;
    if (!(flags & NO_RECORD) && record) {
        // The desktop's package installer asks for the rights installing
        // needs; the program never installs itself.  An exit with nothing
        // started would leave the user without the update and without word.
        if (!KyInstallUpdatePackage(toQString(record->localFile))) {
            KyTaskDialogMBW(owner, u"No package installer could be started (xdg-open or pkexec).",
                            u"Quorvale: Update Not Installed", MB_ICONERROR, u"The update could not be installed.",
                            nullptr);
            return false;
        }
    }
    // Reached only after an installer has started, or when NO_RECORD skipped that step. If the
    // program may not exit by itself, true is still returned and the user has to close it.
    if (okToExit && prg) {
        prg->vol.addCommand(u"-FileExit", 0);
        prg->vol.flags |= volatileclass::FLAG_EXIT_TO_UPDATE;
    }
    return true;
}

// Accepts only an absolute path with a package name, so the argument starts with a slash and
// cannot be read as an option by the programs started here. True means that an installer was
// started, not that the update was installed.
bool KyInstallUpdatePackage(const QString &file)
{
    if (!AccessControlW::isPackageFileName(QFileInfo(file).fileName()) || !QFileInfo(file).isAbsolute()) return false;
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    const QString open = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!mime.isEmpty() && !open.isEmpty()) {
        QProcess query;
        // Asks the desktop which program handles Debian packages, waiting up to ten seconds. The
        // answer may be empty although the query succeeded, so its output is tested too; without a
        // handler, xdg-open would have nothing to start.
        query.start(mime, {QStringLiteral("query"), QStringLiteral("default"),
                           QStringLiteral("application/vnd.debian.binary-package")});
        const bool registered = query.waitForFinished(10000) && query.exitStatus() == QProcess::NormalExit &&
                                query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
        // With a handler registered, this result is final: a failed start is reported as false and
        // pkexec is not tried.
        if (registered) return QProcess::startDetached(open, {file});
    }
    // The fallback for desktops without a handler: pkexec asks for the rights and apt-get installs
    // the local file.
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) return false;
    // No terminal answers apt's question: the user said Yes in our box.
    return QProcess::startDetached(
        pkexec, {QStringLiteral("apt-get"), QStringLiteral("install"), QStringLiteral("--yes"), file});
}
