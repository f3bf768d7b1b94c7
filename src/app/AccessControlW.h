#pragma once
// The update-check state of the program object: the full check's request and
// reply protocol, the automatic-update record with its download and
// signature test, and the installation step.
//
// The update server is the maker's, fixed: no setting, engine value or reply
// changes it.  Replies are plain text; addresses from a reply are opened or
// downloaded only when they are https (GOTOURL: http too) in the maker's
// domain.  A downloaded package counts only once its detached signature
// verifies against the maker's public key; only then is it recorded.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "base/strings/StrStore.h"

class KyHttpCli;
class KyRegistryExW;
class QTimer;
class QWidget;

class AccessControlW {
public:
    // Check flag bits.
    static constexpr uint32_t CHECK_FORCE = 0x1;
    static constexpr uint32_t CHECK_FROM_MENU = 0x4;
    static constexpr uint32_t CHECK_FROM_ABOUT = 0x8;
    static constexpr uint32_t CHECK_CONSTANT = 0x80 | 0x800 | 0x20000;
    static constexpr uint32_t CHECK_AUTO_UPDATE = 0x10000;
    static constexpr uint32_t CHECK_AUTOMATIC = 0x200000;
    static constexpr uint32_t CHECK_WINE = 0x400000;

    static constexpr int ErrorNoClient = 2009022600; // the check started without an HTTP client
    static constexpr const char16_t *kRootKey = u"Software\\Trinavel\\Pelmorin v4";
    static constexpr const char16_t *kAgent = u"Quorvale Update Check";
    // The agent of the update package's download.
    static constexpr const char16_t *kDownloadAgent = u"Quorvale Auto Updater";
    static constexpr const char16_t *kFilePrefix = u"quorvale-update-";

    class AutoUpdateClass {
    public:
        static constexpr uint32_t FLAG_PREPARED = 0x1;
        static constexpr uint32_t FLAG_READY = 0x2;
        // deleteAndClear flag: the caller has the root key open in store.
        static constexpr unsigned DELETE_KEY_OPEN = 0x1;

        AutoUpdateClass();
        ~AutoUpdateClass();

        StrStore downloadURL;
        StrStore localFile;
        StrStore description;
        int32_t version = 0;
        uint32_t flags = 0;
        std::unique_ptr<KyHttpCli> downloadClient;
        QTimer *timer = nullptr; // owned by the download client

        bool isUpdateReadyToInstall();
        bool prepareToDownload();
        static bool getUpdateFolder(StrStore &out);
        void startTimer(std::function<void()> handler);
        void downloadAbort();
        static void deleteAndClear(const StrStore *file, unsigned flags, KyRegistryExW *store = nullptr);
        // Clears URL, local file, description, flags and version; deletes the timer.
        void clear();
    };

    AccessControlW();
    // Writes the tip flags when exiting() did not.
    virtual ~AccessControlW();

    // At exit, once: writes the tip flags.
    void exiting();
    // The tip flags as ACTipFlags under the root key, and back; false when the
    // store cannot be opened (or, reading, holds no value: the word stays).
    bool saveTipFlags();
    bool getTipFlags();

    StrStore configVersion{u"NA"};
    uint32_t checkFlags = 0;
    // Set once exiting() has written the tip flags.
    uint8_t shutdownDone = 0;
    // One-time tips outside the interface settings; a set bit shows its tip.
    static constexpr uint32_t kTipFlagsDefault = 0x7FFFFFFF;
    static constexpr const char16_t *kTipFlagsValue = u"ACTipFlags";
    uint32_t ACTipFlags = kTipFlagsDefault;
    std::unique_ptr<AutoUpdateClass> automaticUpdate;

    // Replaces the client with a new secure client for the full check.
    void updateCheckCreateHttpCli(KyHttpCli *&client);
    // Starts the check's GET; throws "Error 2009022600" without a client.
    bool updateCheck(QWidget *window, KyHttpCli *client);
    void updateCheckFinish(QWidget *form, QWidget *window, KyHttpCli *client);
    void updateCheckProcessLines(QWidget *form, QWidget *window, const QStringList &lines);
    static void updateCheckDeleteHttpCli(KyHttpCli *&client);
    static uint32_t updateCheck_GetOrFlags();
    void setUpdateReady(const StrStore &file, int version);

    // The request URL for the current check flags.
    QString updateCheckURL() const;

    // The maker's update server ("https://www.trinavel.example/") and the
    // public key packages are signed with (PEM; empty: none, nothing
    // verifies).  Tests swap both in-process.
    static QString updateServer();
    static void setUpdateServer(const QString &server);
    static QByteArray signingKey();
    static void setSigningKey(const QByteArray &pem);
    // Whether an address lies in the maker's domain (the server's host, or a
    // subdomain of it without "www."), on the server's port, with one of the schemes.
    static bool isMakersAddress(const QString &address, bool allowHttp);
    // The package name the program gives a version ("quorvale-update-21.0500.deb").
    static QString packageFileName(int32_t version);
    static bool isPackageFileName(const QString &name);
    // The running version as the records count it (21.0400 -> 210400).
    static constexpr int32_t kRunningVersion = 210400;
};

// Whether the file's detached signature (the file + ".sig") verifies against
// the maker's public key.
bool IsFileDigitallySigned(const char16_t *path);

// autoUpdate flags.
namespace KyAutoUpdate {
constexpr unsigned DOWNLOAD_COMPLETE = 0x1;
constexpr unsigned AT_START = 0x2;
constexpr unsigned OFFER_READY = 0x4;
constexpr unsigned NO_RECORD = 0x8;
constexpr int BUTTON_DELETE_UPDATE = 100;
} // namespace KyAutoUpdate

// Offers the verified package; Yes hands it to the desktop's package
// installer and, when nothing else holds the program, exits.  True when the
// user chose to install and the hand-over worked.
bool autoUpdate(unsigned flags);

// Hands a downloaded package to the desktop's package installer: xdg-open
// when a program is registered for Debian packages, else "pkexec apt-get
// install".  Both are found on PATH.  False when neither could be started.
bool KyInstallUpdatePackage(const QString &file);
