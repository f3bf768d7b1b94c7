// A downloaded update recorded by an earlier run, at the next start: a newer
// one is checked again and offered, Yes hands it to the package installer
// (here fake commands on PATH that write down how they were called), and
// everything else discards or keeps it as the record says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/AccessControlW.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/startup/KyStartup.h"
#include "base/settings/KyRegistryExW.h"
#include "qv_test_env.h"
#include "scoped_answers.h"
#include "update_test_support.h"

namespace {

// Starts with the eight-byte signature of an ar archive, the container of Debian packages, and
// totals 2008 bytes. The rest is filler, which suffices because the installer is faked.
const QByteArray kPackage = QByteArray("!<arch>\n").append(QByteArray(2000, 'p'));

class UpdateAtStart : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "update_at_start_test";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
    }
    // Gives each test a fresh program whose update folder is the temporary one and whose key
    // matches the signer. OUT_OF_DATE is set beforehand so that a test can see whether the start
    // step clears it.
    void SetUp() override
    {
        program = std::make_unique<prgclass>(prg);
        program->config->AutoUpdateFolder = folder.path();
        program->iface->Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
        AccessControlW::setSigningKey(signer.publicPem());
    }
    void TearDown() override
    {
        // The record lives in the settings store and outlasts the program object, so it is removed
        // here to keep it from being offered in the next test.
        AccessControlW::AutoUpdateClass::deleteAndClear(nullptr, 0);
        program.reset();
    }

    // A package as the download leaves it: the file, its signature, the record.
    QString download(int version, bool signedAsIs = true)
    {
        const QString file = QDir(folder.path()).filePath(AccessControlW::packageFileName(version));
        writeFile(file, kPackage);
        writeFile(file + QStringLiteral(".sig"), signer.sign(signedAsIs ? kPackage : kPackage + "changed"));
        record(file, version);
        return file;
    }
    // Kept apart from download() because ASSERT_TRUE needs a function returning void.
    static void record(const QString &file, int version)
    {
        KyRegistryExW store(0);
        ASSERT_TRUE(store.OpenKey(AccessControlW::kRootKey, true));
        store.WriteString(u"AutoUpdateFilename", file.toStdU16String());
        store.WriteInteger(u"AutoUpdateVersion", version);
        store.done();
    }
    static bool recorded()
    {
        KyRegistryExW store(0);
        // A key that cannot be opened counts as no record, and the value is then not looked up.
        const bool has = store.OpenKeyReadOnly(AccessControlW::kRootKey) && store.ValueExists(u"AutoUpdateFilename");
        store.done();
        return has;
    }

    // The start step with the given answers: whether it started the installer.
    bool start(std::vector<int> answers)
    {
        ScopedAnswers scoped(std::make_shared<KyScriptedAnswers>(std::move(answers)));
        const bool started = KyOfferDownloadedUpdateAtStart();
        boxes.clear();
        for (const KyMessageDescription &b : scoped.answers->seen)
            boxes << b.caption;
        return started;
    }

    QTemporaryDir folder;
    UpdateSigner signer;
    FakeInstaller installer;
    std::unique_ptr<prgclass> program;
    QStringList boxes;
};

} // namespace

TEST_F(UpdateAtStart, ANewerUpdateAcceptedGoesToTheInstallerAndTheProcessEndsWithTwenty)
{
    // An unregistered package type goes to apt-get through pkexec, a registered one to xdg-open.
    // In both cases the file is the last argument.
    struct Case {
        bool registered;
        QStringList expected; // after the file
    };
    for (const Case &c : {Case{false, {"pkexec", "apt-get", "install", "--yes"}}, Case{true, {"xdg-open"}}}) {
        // Calls of the previous round would otherwise be counted in the wait below.
        installer.clearCalls();
        installer.setRegistered(c.registered);
        const QString file = download(215000);
        ASSERT_TRUE(start({IDYES})) << c.registered;
        EXPECT_EQ(boxes, QStringList{"Update Now?"});
        // The installer runs as its own process and writes its call down a little later, so the
        // test waits: five entries for the first case, two for the second.
        ASSERT_TRUE(qvSpinUntil([&] { return installer.calls().size() == c.expected.size() + 1; }));
        EXPECT_EQ(installer.calls(), QStringList(c.expected) << file) << c.registered;
        // The start step never queues an exit: the process ends before the window.
        EXPECT_FALSE(program->vol.flags & volatileclass::FLAG_EXIT_TO_UPDATE);
    }
    EXPECT_EQ(KyExit::processStatus(KyExit::UPDATE_STARTED), 20);
}

TEST_F(UpdateAtStart, DeclinedKeepsTheUpdateAndDeleteUpdateRemovesIt)
{
    const QString file = download(215000);
    // No leaves the file, the record and the ready flag in place, which is why the second start
    // below can offer the same package again without a new download.
    EXPECT_FALSE(start({IDNO}));
    EXPECT_EQ(boxes, QStringList{"Update Now?"});
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(recorded());
    ASSERT_TRUE(program->accessControl->automaticUpdate);
    EXPECT_TRUE(program->accessControl->automaticUpdate->flags & AccessControlW::AutoUpdateClass::FLAG_READY);

    // This answer removes the package and its record together, and no installer is called.
    EXPECT_FALSE(start({KyAutoUpdate::BUTTON_DELETE_UPDATE}));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(recorded());
    EXPECT_TRUE(installer.calls().isEmpty());
}

TEST_F(UpdateAtStart, EqualOlderMissingAndChangedUpdatesAreDiscardedUnoffered)
{
    // Only the equal version clears OUT_OF_DATE, since the running program has then caught up with
    // the record. The other rows leave it set. Only the changed package is announced with a box;
    // the rest vanish silently.
    struct Case {
        const char *name;
        int version;
        bool missing, changed;
        bool outOfDateAfter;
        QStringList boxes;
    };
    const Case cases[] = {
        {"equal", AccessControlW::kRunningVersion, false, false, false, {}},
        {"older", 200000, false, false, true, {}},
        {"missing file", 215000, true, false, true, {}},
        {"changed after its download", 215000, false, true, true, {"Quorvale: Update Deleted"}},
    };
    for (const Case &c : cases) {
        // The first row clears this flag, so it has to be set again for each of the later ones.
        program->iface->Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
        const QString file = download(c.version, !c.changed);
        if (c.missing) QFile::remove(file);
        // Both scripted answers are Yes, so an update offered by mistake would be accepted and
        // show up in the installer's calls at the end.
        EXPECT_FALSE(start({IDYES, IDYES})) << c.name;
        EXPECT_EQ(boxes, c.boxes) << c.name;
        EXPECT_FALSE(QFile::exists(file)) << c.name;
        // The signature file goes too, even in the row where the package itself was already gone.
        EXPECT_FALSE(QFile::exists(file + QStringLiteral(".sig"))) << c.name;
        EXPECT_FALSE(recorded()) << c.name;
        EXPECT_EQ(bool(program->iface->Flags6 & interfaceclass::Flags6Bits::OUT_OF_DATE), c.outOfDateAfter) << c.name;
    }
    EXPECT_TRUE(installer.calls().isEmpty());
}
