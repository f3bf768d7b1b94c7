// The update check end to end against the test's own HTTPS server: the
// reply offers a package, the package and its signature are downloaded,
// verified and recorded, and the user is asked; every refusal leaves neither
// file nor record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "app/AccessControlW.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "app/network/KyUpdateCheck.h"
#include "app/prgconfigclass.h"
#include "base/helpers/KyHelpers.h"
#include "base/settings/KyRegistryExW.h"
#include "http/qv_test_http_server.h"
#include "qv_test_env.h"
#include "scoped_answers.h"
#include "update_test_support.h"

using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

namespace {

// 4008 bytes that begin like a Debian package, long enough for the cut-off case to send only part
// of them.
const QByteArray kPackage = QByteArray("!<arch>\n").append(QByteArray(4000, 'p'));

class UpdateDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "update_download_test";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        // Only this test process trusts the test authority.
        QSslConfiguration::setDefaultConfiguration(LoopbackHttpServer::trustTestCa());
        PMQdeleteSslContext();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server.ok());
        program = std::make_unique<prgclass>(prg);
        program->vol.configHandle = 7; // no engine: no proxy, configuration version "NA"
        // Needed for the AU_ lines of the reply to count; it also adds 0x10000 to the flags in the
        // request.
        program->iface->Flags5 |= interfaceclass::Flags5Bits::AUTOMATIC_UPDATE;
        program->config->AutoUpdateFolder = folder.path();
        AccessControlW::setUpdateServer(server.url(QStringLiteral("/")));
        AccessControlW::setSigningKey(signer.publicPem());
        // The record is in the settings store, so one left by an earlier test would still be there
        // for the new program object.
        eraseRecord();
    }
    void TearDown() override { program.reset(); }

    // The reply offers the package at path (a full address when it has a scheme).
    void offer(const QByteArray &path)
    {
        const QByteArray url = path.contains("://") ? path : server.url(QString::fromLatin1(path)).toLatin1();
        server.route("/php/updatecheck.php3",
                     HttpRoute::ok("OUTOFDATE\nAU_DNLOADURL=" + url + "\nAU_VERSION=215000\nAU_DESC=Fixes\n",
                                   "text/plain; charset=utf-8"));
    }
    // The two byte arrays are separate so that a caller can serve one content and sign another.
    void servePackage(const QByteArray &path, const QByteArray &bytes, const QByteArray &signedBytes)
    {
        server.route(path, HttpRoute::ok(bytes, "application/vnd.debian.binary-package"));
        server.route(path + ".sig", HttpRoute::ok(signer.sign(signedBytes), "application/octet-stream"));
    }

    // Runs one check; true when a download finished verified.  Waits for
    // the download when one starts.
    bool runCheck(std::vector<int> answers = {IDNO})
    {
        ScopedAnswers scoped(std::make_shared<KyScriptedAnswers>(std::move(answers)));
        KyUpdateCheck check;
        QEventLoop loop;
        bool verified = false, downloading = false;
        QObject::connect(&check, &KyUpdateCheck::checkDone, [&] {
            // Asked inside checkDone, so a download has to be under way by the time that signal is
            // sent.
            downloading = check.isDownloading();
            if (!downloading) loop.quit();
        });
        QObject::connect(&check, &KyUpdateCheck::downloadDone, [&](bool ok) {
            verified = ok;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit); // a safety net, not a measurement
        EXPECT_TRUE(check.updateCheck(AccessControlW::CHECK_FROM_MENU));
        loop.exec();
        // Copied out before the scripted answers go out of scope.
        boxes = scoped.answers->seen;
        return verified;
    }

    // entryList() sorts by name, so a package comes ahead of its .sig. System entries are included
    // so that unusual leftovers are seen too.
    QStringList filesInFolder() const { return QDir(folder.path()).entryList(QDir::Files | QDir::System); }
    // Either value alone counts as a record, so one erased only by half still fails the refusal
    // tests.
    bool recorded() const
    {
        KyRegistryExW store(0);
        const bool open = store.OpenKeyReadOnly(AccessControlW::kRootKey);
        const bool has = open && (store.ValueExists(u"AutoUpdateFilename") || store.ValueExists(u"AutoUpdateVersion"));
        store.done();
        return has;
    }
    static void eraseRecord() { AccessControlW::AutoUpdateClass::deleteAndClear(nullptr, 0); }

    // Two HTTPS listeners give two origins. The second serves as the target of the redirect case.
    LoopbackHttpServer server{{LoopbackHttpServer::Https, LoopbackHttpServer::Https}};
    QTemporaryDir folder;
    UpdateSigner signer;
    std::unique_ptr<prgclass> program;
    FakeInstaller installer;
    std::vector<KyMessageDescription> boxes;
};

} // namespace

TEST_F(UpdateDownload, VerifiedPackageIsRecordedOfferedAndHandedOver)
{
    offer("/pkg/quorvale_21.5_amd64.deb");
    servePackage("/pkg/quorvale_21.5_amd64.deb", kPackage, kPackage);
    ASSERT_TRUE(runCheck({IDYES}));

    // The local name is built from the version, 215000 becoming 21.5000, and not from the name in
    // the offered address.
    const QString local = QDir(folder.path()).filePath(QStringLiteral("quorvale-update-21.5000.deb"));
    EXPECT_EQ(filesInFolder(), (QStringList{"quorvale-update-21.5000.deb", "quorvale-update-21.5000.deb.sig"}));
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kPackage);

    // Reads the settings store directly, because a later start has nothing but these values to go
    // by.
    KyRegistryExW store(0);
    ASSERT_TRUE(store.OpenKeyReadOnly(AccessControlW::kRootKey));
    std::u16string name;
    int32_t version = 0;
    EXPECT_TRUE(store.ReadString(u"AutoUpdateFilename", name));
    EXPECT_TRUE(store.ReadInteger(u"AutoUpdateVersion", version));
    store.done();
    EXPECT_EQ(QString::fromStdU16String(name), local);
    EXPECT_EQ(version, 215000);

    const auto request = server.requestsFor("/php/updatecheck.php3");
    ASSERT_EQ(request.size(), 1);
    EXPECT_TRUE(request[0].target.endsWith("&force=0&platform=Linux64"));
    // 198788 is 0x30884: 0x4 for the menu, 0x10000 for automatic updates and 133248 for the
    // constant part.
    EXPECT_TRUE(request[0].target.contains("configversion=NA&flags=198788&")); // 0x4 | constant | 0x10000
    const auto package = server.requestsFor("/pkg/quorvale_21.5_amd64.deb");
    ASSERT_EQ(package.size(), 1);
    EXPECT_EQ(package[0].header("User-Agent"), QByteArray("Quorvale Auto Updater"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Download Complete"));
    ASSERT_TRUE(qvSpinUntil([&] { return installer.calls().size() == 5; }));
    EXPECT_EQ(installer.calls(), (QStringList{"pkexec", "apt-get", "install", "--yes", local}));
    EXPECT_TRUE(program->vol.flags & volatileclass::FLAG_EXIT_TO_UPDATE);
    // This test ends with a valid record, so it removes it again.
    eraseRecord();
}

TEST_F(UpdateDownload, RefusalsLeaveNoFileAndNoRecord)
{
    // Each row spoils one thing and must end the same way: no file, no record, no installer call
    // and no update ready to install.
    struct Case {
        const char *name;
        QByteArray offered;
        std::function<void()> serve;
    };
    const QByteArray path = "/pkg/q.deb";
    const Case cases[] = {
        {"tampered package", path, [&] { servePackage(path, kPackage + "x", kPackage); }},
        {"no signature", path,
         [&] {
             servePackage(path, kPackage, kPackage);
             // Replaces the signature route set just above, so the package itself remains good.
             server.route(path + ".sig", HttpRoute::withStatus(404));
         }},
        {"wrong key", path,
         [&] {
             UpdateSigner other;
             server.route(path, HttpRoute::ok(kPackage, "application/octet-stream"));
             // The signature covers the right bytes but was made with a key the program does not
             // know.
             server.route(path + ".sig", HttpRoute::ok(other.sign(kPackage), "application/octet-stream"));
         }},
        {"package not found", path, [&] { server.route(path, HttpRoute::withStatus(404)); }},
        {"cut-off download", path,
         [&] {
             servePackage(path, kPackage, kPackage);
             // The header announces 4008 bytes, but the connection closes after 100. The shortfall
             // has to count as a failed download.
             HttpRoute cut = HttpRoute::ok(kPackage.left(100), "application/octet-stream")
                                 .header("Content-Length", QByteArray::number(kPackage.size()));
             cut.closeAfter = true;
             server.route(path, cut);
         }},
        {"redirect to another origin", path,
         [&] {
             servePackage(path, kPackage, kPackage);
             // The redirect is installed on the first port only and points to the same path on the
             // second.
             server.route(path, HttpRoute::redirect(302, server.url("/pkg/q.deb", 1).toLatin1()), server.port(0));
         }},
        {"plain http address", "http://127.0.0.1:1/pkg/q.deb", [&] { servePackage(path, kPackage, kPackage); }},
        {"foreign host", "https://localhost:" + QByteArray::number(server.port()) + path,
         [&] { servePackage(path, kPackage, kPackage); }},
        {"not a package", "/pkg/q.exe", [&] { servePackage("/pkg/q.exe", kPackage, kPackage); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous row learned, so the last check of this row sees only its own
        // update.
        program->accessControl->automaticUpdate.reset();
        offer(c.offered);
        // Routes must be set before the check runs, since the download follows directly on the
        // reply.
        c.serve();
        EXPECT_FALSE(runCheck());
        EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(u',').toStdString();
        EXPECT_FALSE(recorded());
        EXPECT_TRUE(installer.calls().isEmpty());
        // Having no update object is fine as well; the first half keeps the call off a null
        // pointer.
        EXPECT_FALSE(program->accessControl->automaticUpdate &&
                     program->accessControl->automaticUpdate->isUpdateReadyToInstall());
    }
}

TEST_F(UpdateDownload, WatchdogEndsASilentCheck)
{
    HttpRoute silent;
    // The server accepts the request but sends nothing, so only the 200 ms watchdog can end this
    // check.
    silent.neverAnswer = true;
    server.route("/php/updatecheck.php3", silent);
    KyUpdateCheck check;
    check.setWatchdogInterval(200);
    QEventLoop loop;
    // Starts at -1 so that "no signal came" differs from a signal carrying false, which stores 0.
    int replied = -1;
    QObject::connect(&check, &KyUpdateCheck::checkDone, [&](bool ok) {
        replied = ok;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    ASSERT_TRUE(check.updateCheck(0));
    EXPECT_FALSE(check.updateCheck(0)); // one check at a time
    loop.exec();
    EXPECT_EQ(replied, 0);
    EXPECT_FALSE(check.isChecking());
    // Shows that the watchdog returns the object to its idle state: the same call was refused
    // while the first check was running.
    EXPECT_TRUE(check.updateCheck(0)); // the next check may start
}
