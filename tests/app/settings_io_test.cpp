// Reading and writing the settings tree: the first start fills in the
// defaults that are written back (and only those), clamps, the warm start's
// one read transaction, and the exit write as one transaction that changes
// nothing when it cannot finish.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/InserterClass.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/settings/KyRegistryExW.h"
#include "platform/KyRegistry.h"
#include "qv_test_env.h"

namespace {

// Drives the settings read and the exit write against a real database file that the fixture
// creates anew for each test and installs as the current user's store. A later program start is
// imitated by destroying the program object, building another over the same database and calling
// ReadRegistryInfo again; its fields are checked only after that call. Stored values are prepared
// and inspected through the database directly, so the code under test does not vouch for itself.
// Differences in the database's transaction counter show how many transactions a step took.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "settings_io_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

const std::u16string kRoot = u"Software\\Trinavel\\Pelmorin v4";
const std::u16string kInterface = kRoot + u"\\Editor\\Interface";
const std::u16string kOptions = kRoot + u"\\Editor\\Options";
const std::u16string kBatch = kRoot + u"\\Editor\\BatchWizard";

class SettingsIO : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The counter is shared by all tests of the process, so each gets its own file: user1.db,
        // user2.db and so on.
        static int n = 0;
        path = qvTestHome().toStdString() + "/settingsio/user" + std::to_string(++n) + ".db";
        // Files left by an earlier run would turn a first start into a warm one. The -wal and -shm
        // side files must go too, since they belong to the old database.
        for (const char *s : {"", "-wal", "-shm"})
            ::unlink((path + s).c_str());
        db = KyReg::Database::open(path, false);
        ASSERT_TRUE(db);
        KyReg::Database::setCurrentUser(db);
        KyReg::Database::setDefaultUser(nullptr, true);
        // Built only after the stores are in place. The tests reach the object through this
        // pointer, and one of them through the global prg.
        program = std::make_unique<prgclass>(prg);
    }
    void TearDown() override
    {
        // The program object goes first, while its store is still installed.
        program.reset();
        KyReg::Database::setCurrentUser(nullptr);
    }
    // When the key cannot be opened, the untouched Value is returned and no failure is reported.
    // Callers that must tell a missing value from a stored zero or empty text have to look at the
    // type, which is REG_NONE for a missing one.
    KyReg::Value get(const std::u16string &key, const std::u16string &name)
    {
        KyReg::Value v;
        KyReg::Key k;
        if (db->openKey(db->root(false), key, false, false, k) == KyReg::OK) k.query(name, v);
        return v;
    }
    // Creates the key if needed. It returns void because the fatal assertions of GoogleTest
    // require that, and a failure leaves only this helper, not the calling test.
    void setDword(const std::u16string &key, const std::u16string &name, uint32_t value)
    {
        KyReg::Key k;
        ASSERT_EQ(db->openKey(db->root(true), key, true, true, k), KyReg::OK);
        KyReg::Value v;
        v.type = KyReg::REG_DWORD;
        v.dword = value;
        ASSERT_EQ(k.set(name, v), KyReg::OK);
    }
    void setText(const std::u16string &key, const std::u16string &name, const std::u16string &text)
    {
        KyReg::Key k;
        ASSERT_EQ(db->openKey(db->root(true), key, true, true, k), KyReg::OK);
        KyReg::Value v;
        v.type = KyReg::REG_SZ;
        v.text = text;
        ASSERT_EQ(k.set(name, v), KyReg::OK);
    }
    std::string path;
    std::shared_ptr<KyReg::Database> db;
    std::unique_ptr<prgclass> program;
};

} // namespace

TEST_F(SettingsIO, AFirstStartWritesBackExactlyTheDefaultsMarkedSo)
{
    // The read that finds a first start, then every default in one write transaction.
    const uint64_t before = db->transactionCount();
    ASSERT_TRUE(ReadRegistryInfo());
    EXPECT_EQ(db->transactionCount() - before, 2u);
    const auto inUserData = [this](const char16_t *name) {
        StrStore path(program->userDataFolder());
        path << name;
        return std::u16string(path.c_str(), path.length());
    };
    struct Case {
        std::u16string key, name;
        uint32_t type;
        uint32_t dword;
        std::u16string text;
    };
    // Each row fills only the member that fits its type; the other one is a placeholder and is not
    // compared.
    const Case written[] = {
        {kRoot, u"FirstTimeAfterInstallEditorV210", KyReg::REG_DWORD, 0, u""},
        {kRoot + u"\\Editor", u"ProgramRuns", KyReg::REG_DWORD, 0, u""},
        {kInterface, u"MaxDocsWithMultilineTabs", KyReg::REG_DWORD, 100, u""},
        {kInterface, u"StructureSplitPositionV16", KyReg::REG_DWORD, 40, u""},
        {kInterface, u"Flags40", KyReg::REG_DWORD, 0x0DC2058F, u""},
        {kInterface, u"DefaultValidationMode", KyReg::REG_SZ, 0, u"Errors only"},
        {kInterface, u"EditorFontStyle", KyReg::REG_DWORD, 0, u""},
        {kOptions, u"DefaultFileExtension", KyReg::REG_SZ, 0, u"html"},
        {kOptions, u"TagInserterConfigFileV210", KyReg::REG_SZ, 0, inUserData(u"/taginsertercfg.txt")},
        {kBatch, u"Tool", KyReg::REG_DWORD, 1, u""},
        {kBatch, u"ReportSourceSpread", KyReg::REG_DWORD, 150, u""},
        {kRoot + u"\\Editor\\Tools", u"Flags40", KyReg::REG_DWORD, 0x3FFF0001, u""},
    };
    for (const Case &c : written) {
        const KyReg::Value v = get(c.key, c.name);
        // The type check comes first because several defaults are 0: it tells a stored 0, as for
        // ProgramRuns, from a value that was not written.
        EXPECT_EQ(v.type, c.type) << QString::fromStdU16String(c.name).toStdString();
        if (c.type == KyReg::REG_DWORD) {
            EXPECT_EQ(v.dword, c.dword) << QString::fromStdU16String(c.name).toStdString();
        } else {
            EXPECT_EQ(v.text, c.text) << QString::fromStdU16String(c.name).toStdString();
        }
    }
    const std::pair<std::u16string, std::u16string> absent[] = {
        {kInterface, u"SelectedFolder"},     {kInterface, u"EditorFontName"}, {kInterface, u"EditorFontSize"},
        {kOptions, u"ScratchPad1FileV210"},  {kOptions, u"OpenColorURL"},     {kBatch, u"LastReportFile"},
        {kInterface, u"LastOpenFileFolder"},
    };
    // These values are not written by the first read, although the program object may already hold
    // a default: EditorFontSize is 11 in memory below and has no stored value yet.
    for (const auto &[key, name] : absent)
        EXPECT_EQ(get(key, name).type, KyReg::REG_NONE) << QString::fromStdU16String(name).toStdString();
    EXPECT_TRUE(program->vol.flags.load() & volatileclass::FLAG_FIRST_RUN);
    EXPECT_FALSE(program->iface->Flags3 & interfaceclass::Flags3Bits::CLEARED_ON_FIRST_RUN);
    EXPECT_EQ(program->config->EditorFontSize, 11);
    EXPECT_FALSE(program->config->ScratchPad1FileV210.isEmpty());
}

TEST_F(SettingsIO, EveryInserterGetsItsFileFromTheShippedDefaultsAndAUsersFileStays)
{
    // A user's own HTML inserter file is kept; an empty stored path is filled too.
    const QString folder = QString::fromStdU16String(
        std::u16string(program->userDataFolder().c_str(), program->userDataFolder().length()));
    QDir().mkpath(folder);
    QFile own(folder + QStringLiteral("/taginsertercfg.txt"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    // The short text serves as a marker: the loop below demands exactly these bytes for the
    // KIND_TAG inserter, so an overwritten file would be noticed.
    own.write("<pmqtaginserterconfiguration/>");
    own.close();
    // A value that exists but is empty must be treated like a missing one and end up with the
    // default path.
    setText(kOptions, u"CSSInserterConfigFileV210", u"");
    ASSERT_TRUE(ReadRegistryInfo());
    for (uint64_t i = 0; i < program->vol.inserters.size(); ++i) {
        const InserterClass *ins = program->vol.inserters.at(i);
        const QString path = QString::fromStdU16String(
            std::u16string(ins->configFile.c_str(), ins->configFile.length()));
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(path, folder + QLatin1Char('/') + QString::fromStdU16String(ins->defaultFileName()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The other inserters get files from the defaults, whose full content is not fixed here;
        // containing the root element's name is enough.
        if (ins->kind == InserterClass::KIND_TAG)
            EXPECT_EQ(text, QByteArray("<pmqtaginserterconfiguration/>"));
        else
            EXPECT_TRUE(text.contains("pmqtaginserterconfiguration"));
    }
}

TEST_F(SettingsIO, ClampsAndStepsAfterReading)
{
    struct Case {
        std::u16string key, name;
        uint32_t stored;
        // A function and not a pointer, because the program object is replaced for each case and a
        // stored address would refer to the destroyed one.
        std::function<int64_t()> field;
        int64_t expected;
    };
    // The fields of the program object made for each case.
    const auto i = [this]() -> interfaceclass & { return *program->iface; };
    const auto b = [this]() -> BatchWizClass & { return *program->batchWiz; };
    // Several rows sit on both sides of a limit: ScratchPadSplitPositionV16 keeps 100, while 101
    // becomes 50. An out-of-range value need not move to the nearest limit: TargetListLimitMaximum
    // 9999 becomes 30000, although 10000 is accepted. The stored uint32_t(-3) is 0xFFFFFFFD, which
    // has to be read as a negative number to give 0.
    const std::vector<Case> cases = {
        {kInterface, u"StructureSplitPositionV16", 96, [&] { return i().StructureSplitPositionV16; }, 40},
        {kInterface, u"StructureSplitPositionV16", 4, [&] { return i().StructureSplitPositionV16; }, 40},
        {kInterface, u"ScratchPadSplitPositionV16", 100, [&] { return i().ScratchPadSplitPositionV16; }, 100},
        {kInterface, u"ScratchPadSplitPositionV16", 101, [&] { return i().ScratchPadSplitPositionV16; }, 50},
        {kInterface, u"ScratchPadSplitPositionV16", 4, [&] { return i().ScratchPadSplitPositionV16; }, 50},
        {kInterface, u"MaxDocsWithMultilineTabs", 3, [&] { return i().MaxDocsWithMultilineTabs; }, 5},
        {kInterface, u"MaxDocsWithMultilineTabs", 6, [&] { return i().MaxDocsWithMultilineTabs; }, 6},
        {kInterface, u"EditorFontSize", 6, [&] { return program->config->EditorFontSize; }, 11},
        {kInterface, u"EditorFontSize", 7, [&] { return program->config->EditorFontSize; }, 7},
        {kInterface, u"QuickUpdateCheckDays-x64", uint32_t(-3), [&] { return i().QuickUpdateCheckDays; }, 0},
        {kInterface, u"EditorMaxLineLengthToParse", 255, [&] { return int64_t(i().EditorMaxLineLengthToParse); }, 256},
        {kBatch, u"TargetListLimitMaximum", 9999, [&] { return b().TargetListLimitMaximum; }, 30000},
        {kBatch, u"TargetListLimitMaximum", 10000, [&] { return b().TargetListLimitMaximum; }, 10000},
        {kBatch, u"ReportsPerPage", 0, [&] { return b().ReportsPerPage; }, 1},
        {kBatch, u"MaxConcurrentHTTPRequests", 0, [&] { return b().MaxConcurrentHTTPRequests; }, 1},
    };
    for (const Case &c : cases) {
        // The cases share one database, so values from earlier rows are still stored when a later
        // row is read.
        setDword(c.key, c.name, c.stored);
        // The old object is destroyed before the new one is built. Assigning directly would
        // construct the second while the first still exists.
        program.reset();
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        EXPECT_EQ(c.field(), c.expected) << QString::fromStdU16String(c.name).toStdString() << " " << c.stored;
    }
}

TEST_F(SettingsIO, AWarmStartReadsInOneTransactionAndTheExitWritesInOne)
{
    ASSERT_TRUE(ReadRegistryInfo()); // the first start fills the tree
    program.reset();
    program = std::make_unique<prgclass>(prg);
    // Taken after the new object exists, so the difference covers the read alone.
    uint64_t before = db->transactionCount();
    ASSERT_TRUE(ReadRegistryInfo());
    // One transaction instead of the two of a first start: nothing was missing, so no defaults had
    // to be written.
    EXPECT_EQ(db->transactionCount() - before, 1u);
    EXPECT_FALSE(program->vol.flags.load() & volatileclass::FLAG_FIRST_RUN);

    program->config->TabWidth = 8;
    program->iface->Flags40 = 0x1234;
    before = db->transactionCount();
    ASSERT_TRUE(writeToRegistry());
    EXPECT_EQ(db->transactionCount() - before, 1u);
    EXPECT_EQ(get(kInterface, u"TabWidth").dword, 8u);
    EXPECT_EQ(get(kInterface, u"Flags40").dword, 0x1234u);
    EXPECT_EQ(get(kInterface, u"EditorFontSize").dword, 11u); // written at exit only

    // A store that refuses the writes leaves every value as it was.
    KyReg::Database::setCurrentUser(KyReg::Database::open(path, true));
    // The change exists only in memory. The refused write must report false, and the check below
    // still finds the 8 from the previous exit.
    program->config->TabWidth = 9;
    EXPECT_FALSE(writeToRegistry());
    // The writable store is installed again before the test goes on.
    KyReg::Database::setCurrentUser(db);
    EXPECT_EQ(get(kInterface, u"TabWidth").dword, 8u);
}

TEST_F(SettingsIO, TheOldWaitInSecondsCountsOnlyWithoutTheNewOne)
{
    setDword(kBatch, u"PreRequestWait", 2);
    ASSERT_TRUE(ReadRegistryInfo());
    // The old value is in seconds: 2 becomes 2000 ms, which is also stored under the new name.
    EXPECT_EQ(program->batchWiz->PreRequestWait_ms, 2000);
    EXPECT_EQ(get(kBatch, u"PreRequestWait_ms").dword, 2000u);
    // The old value of 2 is still stored at this point, so a result of 500 shows that the new name
    // wins.
    setDword(kBatch, u"PreRequestWait_ms", 500);
    program.reset();
    program = std::make_unique<prgclass>(prg);
    ASSERT_TRUE(ReadRegistryInfo());
    EXPECT_EQ(program->batchWiz->PreRequestWait_ms, 500);

    // A number stored as text reads as the number.
    setText(kInterface, u"TabWidth", u"8");
    program.reset();
    program = std::make_unique<prgclass>(prg);
    ASSERT_TRUE(ReadRegistryInfo());
    EXPECT_EQ(program->config->TabWidth, 8);
}

namespace {
// The date returned while gSettingsToday is set to fixedToday, so the age limits do not depend on
// the day the test runs.
QDate gToday(2026, 12, 14);
QDate fixedToday() { return gToday; }
} // namespace

TEST_F(SettingsIO, TheExitWriteForgetsOldUpdateMessagesAndKeepsFoldersFollowingTheirDefaults)
{
    ASSERT_TRUE(ReadRegistryInfo());
    gSettingsToday = fixedToday;
    const int64_t today = KyDayNumber(gToday);
    // The day number uses average year and month lengths, not the calendar: 739976.24 + 365.28 +
    // 14 + 0.5 = 740356.02, cut to 740356. Ages are differences of such numbers.
    EXPECT_EQ(today, int64_t(2026 * 365.24 + 12 * 30.44 + 14 + 0.5));
    // The update message: 21 day numbers old goes, 20 stays.
    for (const auto &[age, kept] : {std::pair{20, true}, std::pair{21, false}}) {
        program->iface->QuickUpdateCheckLastMessage = StrStore(u"A new version is out.");
        // With today at 740356, the kept message is dated 740336 and the dropped one 740335.
        program->iface->QuickUpdateCheckLastMessageDays = today - age;
        ASSERT_TRUE(writeToRegistry());
        EXPECT_EQ(get(kInterface, u"QuickUpdateCheckLastMessage_zarnV210-x64").text.empty(), !kept) << age;
        // When the message is dropped, its day is not cleared but set to today's number.
        EXPECT_EQ(get(kInterface, u"QuickUpdateCheckLastMessageDays_zarnV210-x64").dword,
                  uint32_t(kept ? today - age : today))
            << age;
    }
    // The target list: left alone unless the batch checker opened this run.
    setText(kBatch, u"LastOpenListFile", u"/lists/old.qvl");
    ASSERT_TRUE(writeToRegistry());
    EXPECT_EQ(get(kBatch, u"LastOpenListFile").text, u"/lists/old.qvl");
    // With the flag set, the program's own value is written, which is empty in this run and
    // therefore replaces the old path.
    program->vol.flags |= volatileclass::FLAG_BATCH_WIZARD_OPENED;
    ASSERT_TRUE(writeToRegistry());
    EXPECT_EQ(get(kBatch, u"LastOpenListFile").text, u"");
    // The working folder: the temporary folder in another case is stored empty.
    StrStore upper = program->vol.tempFolder;
    // The comparison with the temporary folder has to ignore case, so the upper-case form still
    // counts as the default.
    upper.convertToUpperEx();
    // With an empty temporary folder the stored empty text would prove nothing.
    ASSERT_FALSE(upper.isEmpty());
    program->batchWiz->WorkingDirectory = upper;
    ASSERT_TRUE(writeToRegistry());
    EXPECT_EQ(get(kBatch, u"WorkingDirectory").text, u"");
    EXPECT_EQ(program->batchWiz->WorkingDirectory.length(), upper.length()); // the run keeps its value
    program->batchWiz->WorkingDirectory = StrStore(u"/srv/work");
    ASSERT_TRUE(writeToRegistry());
    EXPECT_EQ(get(kBatch, u"WorkingDirectory").text, u"/srv/work");
    // The hook is global, so it is put back to the real date for the tests that follow.
    gSettingsToday = &QDate::currentDate;
}

TEST_F(SettingsIO, AProcessKilledInsideTheExitWriteLeavesThePreviousValues)
{
    ASSERT_TRUE(ReadRegistryInfo());
    program->config->TabWidth = 6;
    ASSERT_TRUE(writeToRegistry());
    // Kept for comparison after reopening, because earlier tests in this process may have added
    // notices.
    const size_t noticesBefore = KyReg::Database::notices().size();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child works on its own copy of the memory, so the parent's program object keeps
        // TabWidth 6.
        prg->config->TabWidth = 9;
        // While this outer batch is open, the writes of writeToRegistry join it and stay
        // uncommitted. SIGKILL cannot be caught and runs no destructors, so the batch gets no
        // chance to end in an orderly way.
        KyRegistryExW::WriteBatch batch; // the exit's outer batch: never committed
        writeToRegistry();
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the child died from the signal. A normal exit with code 1 would mean that the
    // kill did not take effect.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The program object, the installed store and the fixture's own reference are all released
    // before the file is opened again.
    program.reset();
    KyReg::Database::setCurrentUser(nullptr);
    db.reset();
    // Opening checks the whole database: damage would be moved aside and noticed.
    db = KyReg::Database::open(path, false);
    ASSERT_TRUE(db);
    // An unchanged count means that the interrupted write left no damage. The 6 read next is the
    // last committed value, not the child's 9.
    EXPECT_EQ(KyReg::Database::notices().size(), noticesBefore);
    EXPECT_EQ(get(kInterface, u"TabWidth").dword, 6u);
    KyReg::Database::setCurrentUser(db);
    program = std::make_unique<prgclass>(prg);
}
