// The exit sequence: what refuses and what it leaves, the questions after a
// quit request, the link-check wait on an injected clock, and the removal of
// the saved open-from-web names and passwords (also from the keyring).
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include "../scoped_answers.h"
#include "app/AccessControlW.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "app/startup/KyExitSequence.h"
#include "base/strings/StringArrayStore.h"
#include "platform/KyHttpCli.h"
#include "platform/KyRegistry.h"
#include "platform/KySecretStore.h"
#include "qv_test_env.h"

namespace {

// Runs the exit code against fakes: ShutdownFunction in most tests, waitForLinkChecks and
// DeleteRegistryInfo in the last two. The fixture opens a fresh settings database, puts fake
// functions into the KyEngine pointers and makes one FakeWindow both main form and exit services.
// A test then changes the fakes' state, calls the function and compares its result with the
// recorded calls, the boxes seen and the number of database transactions. The fakes are reached
// through globals, so they must be in place before the first call and taken out afterwards. Time
// is a counter that the injected sleep advances, so waits of minutes cost no real time.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "exit_sequence_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// The engine as the exit sequence sees it.
struct FakeEngine {
    int64_t linkChecks = 0;
    int32_t configurationAnswer = 0;
    // One text for each recorded engine call, in order, such as "flag 26000 1 1" for id, mask and
    // value.
    std::vector<std::string> calls;
};
// The engine's entry points are plain function pointers that cannot carry a test object, so the
// fakes find their state here. It has to be set before the code under test calls them.
FakeEngine *gEngine = nullptr;

int32_t fakeFree(int64_t, uint32_t) { return 0; }
int64_t fakeInteger3EZ(int32_t id) { return id == QVE_ENGINE_LINKCHECKS_RUNNING ? gEngine->linkChecks : 0; }
int32_t fakeSetFlag2(int32_t id, uint32_t mask, int32_t set)
{
    gEngine->calls.push_back("flag " + std::to_string(id) + " " + std::to_string(mask) + " " + std::to_string(set));
    return 0;
}
int32_t fakeConfiguration(void *, int64_t, uint32_t flags)
{
    gEngine->calls.push_back("configuration " + std::to_string(flags));
    return gEngine->configurationAnswer;
}
int32_t fakeWriteToRegistry(void *, int64_t, uint32_t)
{
    gEngine->calls.push_back("engine options");
    return 1;
}

// One object serves both interfaces, so calls arriving through either land in a single list and
// their order can be compared.
class FakeWindow : public KyMainWindowServices, public KyExitServices {
public:
    void setStatusBarText(const char16_t *text, unsigned) override { statusTexts.push_back(QString::fromUtf16(text)); }
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    int closeALLFiles(unsigned flags) override
    {
        calls.push_back("close " + std::to_string(flags));
        return keepDocuments;
    }
    void SaveLastOpenFiles(unsigned) override { calls.push_back("last files"); }
    void hideForExit() override { calls.push_back("hide"); }
    void disableForExit() override { calls.push_back("disable"); }
    void storeWindowState() override { calls.push_back("window state"); }
    // Returned by closeALLFiles(): non-zero means a document stayed open, which refuses the exit.
    int keepDocuments = 0;
    std::vector<std::string> calls;
    QStringList statusTexts;
};

class FakeBatchWizard : public KyBatchWizardServices {
public:
    bool hasJobThread() const override { return working; }
    bool working = false;
};

class ExitSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The counter gives each test of this process its own file. The unlink also takes the -wal
        // and -shm files, because SQLite could apply a write-ahead log left by an earlier run to
        // the new database.
        static int n = 0;
        path = qvTestHome().toStdString() + "/exitsequence/user" + std::to_string(++n) + ".db";
        for (const char *s : {"", "-wal", "-shm"})
            ::unlink((path + s).c_str());
        db = KyReg::Database::open(path, false);
        ASSERT_TRUE(db);
        KyReg::Database::setCurrentUser(db);
        KyReg::Database::setDefaultUser(nullptr, true);
        KySecretStore::instance().setKeyringEnabled(false);
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        gEngine = &engine;
        KyEngine::PMQFreeHandle = fakeFree;
        KyEngine::PMQGetInteger3EZ = fakeInteger3EZ;
        KyEngine::PMQSetFlag2 = fakeSetFlag2;
        KyEngine::PMQHTMLConfiguration = fakeConfiguration;
        KyEngine::PMQWriteToRegistry = fakeWriteToRegistry;
        static int module;
        program->vol.engineModule = &module; // loaded, as far as the sequence asks
        program->vol.configHandle = 1;
        gMainForm = &window;
        gExitServices = &window;
        // The sleep only adds to now, so a loop waiting for a time to pass gets there at once.
        // Both lambdas hold this, so TearDown has to replace the clock before the fixture goes.
        setExitClock({[this] { return now; }, [this](int ms) { now += ms; }});
    }
    void TearDown() override
    {
        setExitClock({});
        gMainForm = nullptr;
        gExitServices = nullptr;
        gBatchWizardForm = nullptr;
        program->vol.engineModule = nullptr;
        KyEngine::resetPointers();
        program.reset();
        KyReg::Database::setCurrentUser(nullptr);
    }
    bool engineCalled(const std::string &call) const
    {
        return std::find(engine.calls.begin(), engine.calls.end(), call) != engine.calls.end();
    }
    bool windowCalled(const std::string &call) const
    {
        return std::find(window.calls.begin(), window.calls.end(), call) != window.calls.end();
    }

public:
    // Public because the case table's lambdas reach these members through an ExitSequence
    // reference: C++ refuses a derived test class protected access through a reference to its
    // base.
    std::string path;
    std::shared_ptr<KyReg::Database> db;
    std::unique_ptr<prgclass> program;
    FakeEngine engine;
    FakeWindow window;
    int64_t now = 1000000;
};

TEST_F(ExitSequence, AnExitAsksClosesAndWritesTheSettingsOnce)
{
    const uint64_t before = db->transactionCount();
    ASSERT_TRUE(ShutdownFunction());
    EXPECT_TRUE(program->vol.shutdown.load());
    // Comparing the whole list fixes order and number: the last open files are saved between the
    // two closes, and the window is disabled only after both.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"close 24", "last files", "close 11", "hide", "disable",
                                                      "window state", "hide"}));
    EXPECT_TRUE(engineCalled("flag 26000 1 1"));
    EXPECT_TRUE(engineCalled("configuration 256"));
    EXPECT_TRUE(engineCalled("engine options"));
    // The recent lists and the settings: one write transaction.
    EXPECT_EQ(db->transactionCount() - before, 1u);
    // Once committed, a second close goes straight through.
    window.calls.clear();
    EXPECT_TRUE(ShutdownFunction());
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(ExitSequence, ARefusalLeavesTheProgramWorkingAndWritesNothing)
{
    struct Case {
        const char *what;
        std::function<void(ExitSequence &)> arrange;
    };
    FakeBatchWizard wizard;
    const Case cases[] = {
        {"a document kept open", [](ExitSequence &t) { t.window.keepDocuments = 1; }},
        {"the engine's own question cancelled", [](ExitSequence &t) { t.engine.configurationAnswer = 1; }},
        {"the batch checker processing",
         [&wizard](ExitSequence &) {
             wizard.working = true;
             gBatchWizardForm = &wizard;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedAnswers answers;
        // Each round starts from a state that would let the exit through, so what arrange() sets
        // is the only reason to refuse.
        window.keepDocuments = 0;
        engine.configurationAnswer = 0;
        gBatchWizardForm = nullptr;
        c.arrange(*this);
        const uint64_t before = db->transactionCount();
        EXPECT_FALSE(ShutdownFunction());
        EXPECT_FALSE(program->vol.shutdown.load());
        EXPECT_EQ(db->transactionCount(), before);
        EXPECT_FALSE(windowCalled("disable"));
    }
    // The batch checker's box names it.
    ScopedAnswers answers;
    // Relies on the batch checker being the last case: wizard is still working and still in
    // gBatchWizardForm. The new ScopedAnswers leaves out the boxes seen in the loop.
    EXPECT_FALSE(ShutdownFunction());
    ASSERT_EQ(answers.answers->seen.size(), 1u);
    EXPECT_EQ(answers.answers->seen[0].caption, QStringLiteral("Quorvale: Vidar Ozidov is Processing."));
}

TEST_F(ExitSequence, AfterAQuitRequestOnlyTheDownloadIsAskedAbout)
{
    program->vol.flags |= volatileclass::FLAG_QUIT_REQUESTED;
    // The batch checker at work: the quit waits, with a status text and no box.
    FakeBatchWizard wizard;
    wizard.working = true;
    gBatchWizardForm = &wizard;
    {
        ScopedAnswers answers;
        EXPECT_FALSE(ShutdownFunction());
        EXPECT_TRUE(answers.answers->seen.empty());
        EXPECT_EQ(window.statusTexts.last(),
                  QStringLiteral("Quit signal received--waiting for Vidar Ozidov to finish before exiting..."));
    }
    gBatchWizardForm = nullptr;
    // A download running: No keeps the program and the download going.
    program->accessControl->automaticUpdate = std::make_unique<AccessControlW::AutoUpdateClass>();
    AccessControlW::AutoUpdateClass &update = *program->accessControl->automaticUpdate;
    // An idle client is enough, since a non-null downloadClient already counts as a running
    // download.
    update.downloadClient = std::make_unique<KyHttpCli>();
    {
        ScopedAnswers answers(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDNO}));
        EXPECT_FALSE(ShutdownFunction());
        ASSERT_EQ(answers.answers->seen.size(), 1u);
        EXPECT_EQ(answers.answers->seen[0].caption, QStringLiteral("Quorvale: Exit?"));
        EXPECT_TRUE(update.downloadClient);
    }
    // Yes ends the download; no document or configuration question follows.
    ScopedAnswers answers(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
    EXPECT_TRUE(ShutdownFunction());
    EXPECT_EQ(answers.answers->seen.size(), 1u);
    EXPECT_FALSE(update.downloadClient);
    EXPECT_FALSE(engineCalled("configuration 256"));
    // An ordinary exit closes with 24 and then 11; after a quit request the close uses 26 and the
    // last open files are not saved.
    EXPECT_TRUE(windowCalled("close 26"));
    EXPECT_FALSE(windowCalled("last files"));
}

TEST_F(ExitSequence, WithoutAnEngineTheExitWritesNothing)
{
    // The fake functions stay installed, so an empty call list shows that the exit goes by
    // engineModule and not by the function pointers.
    program->vol.engineModule = nullptr;
    const uint64_t before = db->transactionCount();
    EXPECT_TRUE(ShutdownFunction());
    EXPECT_EQ(db->transactionCount(), before);
    EXPECT_TRUE(engine.calls.empty());
}

// The link-check wait: when each question comes, and how it ends.
TEST(LinkCheckWait, QuestionsComeAfterFiveAndSixtySecondsAndTheWaitEndsAtTenMinutes)
{
    app();
    FakeEngine fake;
    gEngine = &fake;
    KyEngine::PMQGetInteger3EZ = fakeInteger3EZ;
    KyEngine::PMQSetFlag2 = fakeSetFlag2;
    int64_t now = 0;
    int64_t checksEndAt = -1; // never
    // The sleep also plays the engine: the first one that brings now to checksEndAt sets the count
    // to 0, and the next look at it finds no check running.
    setExitClock({[&] { return now; },
                  [&](int ms) {
                      now += ms;
                      if (checksEndAt >= 0 && now >= checksEndAt) fake.linkChecks = 0;
                  }});
    // Answers with the time each question came.
    struct Timed : KyMessagePresenter {
        explicit Timed(int64_t &clock, std::vector<int> ids) : clock(clock), ids(std::move(ids)) {}
        KyMessageAnswer present(const KyMessageDescription &, QWidget *) override
        {
            asked.push_back(clock);
            KyMessageAnswer a;
            // The time was pushed just above, so the first question takes ids[0]. Once the list is
            // used up the answer is No, and a question too many shows as a surplus entry in asked.
            a.id = asked.size() <= ids.size() ? ids[asked.size() - 1] : IDNO;
            return a;
        }
        int64_t &clock;
        std::vector<int> ids;
        std::vector<int64_t> asked;
    };
    struct Case {
        const char *what;
        int64_t endsAt;
        std::vector<int> answers;
        std::vector<int64_t> askedAt;
        int64_t endedAt;
        bool forced;
    };
    // The times fit a look every 500 ms and limits that must be passed, not just reached: 5000
    // asks nothing, 5500 does, and likewise 60500 and 600500. A Yes ends the wait at its own
    // question with the flag set; after two Noes it runs to 600500 and ends with the flag unset.
    // Checks that end at 3000 leave no time for a question.
    const Case cases[] = {
        {"two Noes", -1, {IDNO, IDNO}, {5500, 60500}, 600500, false},
        {"Yes at the first", -1, {IDYES}, {5500}, 5500, true},
        {"checks end after 3 s", 3000, {}, {}, 3000, false},
        {"No, then the checks end", 30000, {IDNO}, {5500}, 30000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        now = 0;
        // Set again in each round, because a case whose checks end leaves 0 here and the next wait
        // would have nothing to wait for.
        fake.linkChecks = 2;
        fake.calls.clear();
        checksEndAt = c.endsAt;
        auto timed = std::make_shared<Timed>(now, c.answers);
        auto previous = KyMessageService::setPresenter(timed);
        waitForLinkChecks();
        KyMessageService::setPresenter(previous);
        EXPECT_EQ(timed->asked, c.askedAt);
        EXPECT_EQ(now, c.endedAt);
        const bool forced = std::find(fake.calls.begin(), fake.calls.end(), "flag 26000 64 1") != fake.calls.end();
        EXPECT_EQ(forced, c.forced);
    }
    // The clock's lambdas refer to locals of this test, so it must be replaced before they go.
    setExitClock({});
    KyEngine::resetPointers();
}

TEST_F(ExitSequence, DeletingWebCredentialsAlsoEmptiesTheKeyring)
{
    const std::u16string users = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenFromWebUsernames";
    const std::u16string passwords = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenFromWebPasswords";
    auto store = [&] {
        // One name and two passwords, so that the counts read back tell the lists apart.
        StringArrayStore names, secrets;
        names.addStringEx2(u"alice", StringArrayStore::ADD_AT_END);
        secrets.addStringEx2(u"s3cret", StringArrayStore::ADD_AT_END);
        secrets.addStringEx2(u"other", StringArrayStore::ADD_AT_END);
        // Both lists are kept in the keyring, as the Open From the Web dialog keeps them.
        ASSERT_TRUE(
            names.writeToRegistry(prg->registry(), KyReg::Root::CurrentUser, users, 20, StringArrayStore::REG_SECRET));
        ASSERT_TRUE(secrets.writeToRegistry(prg->registry(), KyReg::Root::CurrentUser, passwords, 20,
                                            StringArrayStore::REG_SECRET));
    };
    auto read = [&](const std::u16string &key, unsigned flags) {
        StringArrayStore list;
        list.readFromRegistry(prg->registry(), KyReg::Root::CurrentUser, key, 20, flags);
        return list.size();
    };
    store();
    // A failed ASSERT inside store() leaves only the lambda, so this one stops the test if nothing
    // was kept; the zero expected below would otherwise prove nothing.
    ASSERT_EQ(read(passwords, StringArrayStore::REG_SECRET), 2u);
    // Kind 2: the passwords only, silently.
    {
        ScopedAnswers answers;
        EXPECT_TRUE(DeleteRegistryInfo(nullptr, 2, DELETE_REGISTRY_REPORT));
        EXPECT_TRUE(answers.answers->seen.empty());
    }
    EXPECT_EQ(read(passwords, StringArrayStore::REG_SECRET), 0u);
    EXPECT_EQ(read(users, StringArrayStore::REG_SECRET), 1u);
    // Kind 1 with the report: both, and the outcome shown.
    store();
    ScopedAnswers answers;
    EXPECT_TRUE(DeleteRegistryInfo(nullptr, 1, DELETE_REGISTRY_REPORT));
    // Read with REG_SECRET, so a list erased from the database but left in the keyring would count
    // as 1 or 2 and not 0.
    EXPECT_EQ(read(passwords, StringArrayStore::REG_SECRET), 0u);
    EXPECT_EQ(read(users, StringArrayStore::REG_SECRET), 0u) << "the user names came back from the keyring";
    ASSERT_EQ(answers.answers->seen.size(), 1u);
    EXPECT_EQ(answers.answers->seen[0].caption, QStringLiteral("Quorvale: Success"));
}

} // namespace
