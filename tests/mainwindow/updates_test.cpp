// The main window's update checks against the test's own HTTPS server in
// place of the maker's: the quick check's request, its one-line replies as a
// table, its schedule by an injected date, the full check's refusals and
// failure message, and the offer of a newer version with its verification box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTextDocumentFragment>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/AccessControlW.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "app/network/KyUpdateCheck.h"
#include "app/settings/KySettingsIO.h"
#include "http/qv_test_http_server.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyHttpCli.h"
#include "qv_test_env.h"

using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

namespace {


// A fixed day instead of the clock: the help controller gets it through updateDateSource and the
// tests through today(), so both sides of an expected day count come from the same date.
const QDate kToday(2026, 12, 14);

QApplication &app()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so all three
    // are static, and the application itself is made once and not deleted.
    static int argc = 1;
    static char name[] = "updates_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

class Updates : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application must exist before any test makes the window, because Qt cannot create
        // widgets without one.
        app();
        // Only this test process trusts the test authority.
        QSslConfiguration::setDefaultConfiguration(LoopbackHttpServer::trustTestCa());
        PMQdeleteSslContext();
    }
    void SetUp() override
    {
        // The server's address is handed out further down, so nothing goes on without it. A failed
        // assertion here skips the test body, while TearDown still runs and finds empty pointers
        // that reset() accepts.
        ASSERT_TRUE(server.ok());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        AccessControlW::setUpdateServer(server.url(QStringLiteral("/")));
        window = std::make_unique<TQVLMWForm>();
        // Each reading moves the clock on by 10000, so no two readings are equal and the window's
        // intervals do not hang on real time. The lambda holds this, which is why the window must
        // go before the fixture does.
        window->tickSource = [this] { return tick += 10000; };
        window->controllers().help().updateDateSource = [] { return kToday; };
        window->show();
        // This is idle pass number one. TenthIdlePassRunsTheScheduledQuickCheck counts on exactly
        // one pass having run before its body starts.
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
        boxes.replace(std::make_shared<KyScriptedAnswers>()); // the start's own boxes are not the checks'
        i = prg->iface;
        // Settings that were read in may have these bits on. With automatic updates off a quick
        // reply starts no full check, and a test that needs the bit sets it itself.
        i->Flags5 &= ~(interfaceclass::Flags5Bits::FREE_UPDATE | interfaceclass::Flags5Bits::AUTOMATIC_UPDATE);
        i->Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
    }
    void TearDown() override
    {
        // The window goes first, while the program object it works on still exists. The pointer i
        // is not to be used after this.
        window.reset();
        program.reset();
    }
    // The label holds HTML with colour markup, so the text is reduced to plain characters before
    // it is compared. A test that cares about the colour reads the label itself.
    QString status() const { return QTextDocumentFragment::fromHtml(window->StatusBar_MainText->text()).toPlainText(); }
    // The same day scale as QuickUpdateCheckLastDate, so that days can be added to it or taken
    // from it directly.
    int32_t today() const { return KyHelpController::dayNumber(kToday); }

    LoopbackHttpServer server{{LoopbackHttpServer::Https}};
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    interfaceclass *i = nullptr;
    int64_t tick = int64_t(1) << 50; // after any tick the start itself saw
};

// The replies go straight into QuickUC_processString, with no request made. The rows fix these
// rules: two tokens that meet in a double colon are no separator, a reply without a separator
// changes nothing, the text after it is shown without its tags, and out of date wins when both
// states are named. A free update sets both flags, and up to date alone clears both.
TEST_F(Updates, QuickRepliesAsATable)
{
    struct Case {
        const char *reply;
        uint32_t flags5Before, flags6Before;
        uint32_t flags5After, flags6After;
        const char *shown; // null: the status bar keeps what it had, and the day stays
        bool box;
    } cases[] = {
        {"no separator :OUTOFDATE:", 0, 0, 0, 0, nullptr, false},
        {":UPTODATE:::You have the newest version.", 0, interfaceclass::Flags6Bits::OUT_OF_DATE, 0, 0,
         "You have the newest version.", false},
        {":OUTOFDATE: :UPTODATE:::Both", 0, 0, 0, interfaceclass::Flags6Bits::OUT_OF_DATE, "Both", false},
        {"::A token after :OUTOFDATE: counts for nothing", 0, 0, 0, 0, "A token after :OUTOFDATE: counts for nothing",
         false},
        {":BEEP::MSGBOX::OUTOFDATE:::Version 21.5 is out", 0, 0, 0, interfaceclass::Flags6Bits::OUT_OF_DATE,
         "Version 21.5 is out", true},
        {":OUTOFDATE::UPTODATE:", 0, 0, 0, 0, nullptr, false},
        {":FREEUPDATEAVAIL:::Free update", 0, 0, interfaceclass::Flags5Bits::FREE_UPDATE,
         interfaceclass::Flags6Bits::OUT_OF_DATE, "Free update", false},
        {":UPTODATE:::No free update", interfaceclass::Flags5Bits::FREE_UPDATE, interfaceclass::Flags6Bits::OUT_OF_DATE,
         0, 0, "No free update", false},
        {"<b>:UPTODATE:</b>::<i>plain</i> text", 0, 0, 0, 0, "plain text", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        // Only the bit under test is replaced. The other settings in the same word, such as
        // automatic updates being off, must stay as SetUp left them.
        i->Flags5 = (i->Flags5 & ~interfaceclass::Flags5Bits::FREE_UPDATE) | c.flags5Before;
        i->Flags6 = (i->Flags6 & ~interfaceclass::Flags6Bits::OUT_OF_DATE) | c.flags6Before;
        // A marker day: if it is still 5 afterwards, the reply did not count as an answer and the
        // day was not written.
        i->QuickUpdateCheckLastDate = 5;
        i->QuickUpdateCheckLastMessage.reset();
        // Pending events run before the marker text is set, so that work left from the row before
        // cannot write over it.
        QApplication::processEvents();
        window->setStatusBarTextEx(u"before", 0);
        // A new set of answers for each row, so that the count of boxes seen below belongs to this
        // reply alone.
        boxes.replace(std::make_shared<KyScriptedAnswers>());
        window->controllers().help().QuickUC_processString(QString::fromUtf8(c.reply));
        EXPECT_EQ(i->Flags5 & interfaceclass::Flags5Bits::FREE_UPDATE, c.flags5After);
        EXPECT_EQ(i->Flags6 & interfaceclass::Flags6Bits::OUT_OF_DATE, c.flags6After);
        EXPECT_EQ(status(), c.shown ? QString::fromUtf8(c.shown) : QStringLiteral("before"));
        // Showing a text and storing the day go together: a row with no text expects the old day
        // 5, the others expect today.
        EXPECT_EQ(i->QuickUpdateCheckLastDate, c.shown ? today() : 5);
        EXPECT_EQ(boxes.answers->seen.size(), c.box ? 1u : 0u);
    }
    EXPECT_EQ(server.requestCount(), 0); // automatic updates are off: no full check
}

// One test takes three checks in turn against the same route: a scheduled one, a forced one and a
// failed one. The request counts 1, 2 and 3 build on each other, so the order of the parts
// matters.
TEST_F(Updates, QuickCheckAsksTheUpdateServerAndReadsAtMost512Characters)
{
    // The reply is 13 characters of token and separator plus 600 letters, 613 in all, which is
    // more than the check reads.
    const QByteArray text(600, 'a');
    server.route("/php/quickupdatecheck.php", HttpRoute::ok(":OUTOFDATE:::" + text, "text/plain"));
    i->Flags4 |= interfaceclass::Flags4Bits::QUICK_UPDATE_CHECK;
    // Last asked 30 days ago with 7 days between checks, so the schedule lets this one go.
    i->QuickUpdateCheckLastDate = today() - 30;
    i->QuickUpdateCheckDays = 7;
    window->controllers().help().goQuickUpdateCheck(0);
    // The reply comes in through the event loop. The day is stored when a reply with a text is
    // handled, so this waits for the whole exchange and not just for the request.
    ASSERT_TRUE(qvSpinUntil([&] { return i->QuickUpdateCheckLastDate == today(); }));
    EXPECT_TRUE(i->Flags6 & interfaceclass::Flags6Bits::OUT_OF_DATE);
    // The limit counts the whole reply and not the shown text: of 512 characters read, 13 are the
    // token and separator, which leaves 499 letters.
    EXPECT_EQ(status(), QString(512 - 13, QLatin1Char('a')));
    const QList<qvtest::HttpRequest> seen = server.requestsFor("/php/quickupdatecheck.php");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].tls);
    // The whole target is compared, so a changed, added or reordered parameter fails here. Only f2
    // is computed, since it follows the flags that AccessControlW holds at run time.
    EXPECT_EQ(seen[0].target, QByteArray("/php/quickupdatecheck.php?majorv=V210&minorv=210400&r=0&f=131072&f2=") +
                                  QByteArray::number(AccessControlW::updateCheck_GetOrFlags()) + "&platform=Linux64");
    EXPECT_EQ(seen[0].header("User-Agent"), QByteArray("Quorvale Update Check"));

    // A forced check asks, but its reply changes nothing.
    i->Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
    // Both values are set back to something the reply would change, otherwise the expectations
    // below would hold whatever the forced check did.
    i->QuickUpdateCheckLastDate = 5;
    window->controllers().help().goQuickUpdateCheck(KyHelpController::QUC_FORCED);
    // The request's arrival alone proves nothing about the reply. Only once the client is no
    // longer busy does it mean something that the flag and the day are unchanged.
    ASSERT_TRUE(qvSpinUntil([&] { return server.requestCount() >= 2; }));
    ASSERT_TRUE(qvSpinUntil([&] { return !window->controllers().help().quickCheckClient()->isBusy(); }));
    EXPECT_FALSE(i->Flags6 & interfaceclass::Flags6Bits::OUT_OF_DATE);
    EXPECT_EQ(i->QuickUpdateCheckLastDate, 5);
    // The forced check's f value is one higher than the scheduled one's, 131073 against 131072.
    // The list in seen was taken before the second request, so its first entry is still the
    // scheduled check.
    EXPECT_TRUE(seen[0].target.contains("&f=131072&") && server.requests().last().target.contains("&f=131073&"));

    // A failed check is quiet and keeps the day, so the next start asks again.
    server.route("/php/quickupdatecheck.php", HttpRoute::withStatus(500, ":OUTOFDATE:::no"));
    // The stored day is still 5 from the forced check, so this unforced check is due and does
    // reach the server.
    window->controllers().help().goQuickUpdateCheck(0);
    ASSERT_TRUE(qvSpinUntil([&] { return server.requestCount() >= 3; }));
    ASSERT_TRUE(qvSpinUntil([&] { return !window->controllers().help().quickCheckClient()->isBusy(); }));
    EXPECT_EQ(i->QuickUpdateCheckLastDate, 5);
    // The body of the 500 reply names the out of date token, and the flag still stays off: an
    // error reply is not read for tokens.
    EXPECT_FALSE(i->Flags6 & interfaceclass::Flags6Bits::OUT_OF_DATE);
}

TEST_F(Updates, TenthIdlePassRunsTheScheduledQuickCheck)
{
    server.route("/php/quickupdatecheck.php", HttpRoute::ok(":UPTODATE:::current", "text/plain"));
    i->Flags4 |= interfaceclass::Flags4Bits::QUICK_UPDATE_CHECK;
    i->QuickUpdateCheckLastDate = today() - 30;
    i->QuickUpdateCheckDays = 7;
    // A quiet start holds the quick check back, as ScheduleByInjectedDate shows, so the bit must
    // be off here.
    prg->vol.flags &= ~volatileclass::FLAG_QUIET_START;
    ASSERT_EQ(window->idleCount(), 1u);
    // SetUp ran pass one, and the loop stops one pass short of the scheduled one. No client may
    // exist yet at that point, which shows that the check does not start early.
    while (window->idleCount() < TQVLMWForm::kQuickUpdateCheckIdlePass - 1)
        window->ApplicationEvents1Idle();
    EXPECT_EQ(window->controllers().help().quickCheckClient(), nullptr);
    window->ApplicationEvents1Idle();
    ASSERT_TRUE(qvSpinUntil([&] { return server.requestsFor("/php/quickupdatecheck.php").size() == 1; }));
    // Waiting for the stored day makes sure the reply has been handled before the next pass runs,
    // so that pass meets a finished check and not one still under way.
    ASSERT_TRUE(qvSpinUntil([&] { return i->QuickUpdateCheckLastDate == today(); }));
    window->ApplicationEvents1Idle(); // later passes ask no more
    QApplication::processEvents();
    EXPECT_EQ(server.requestsFor("/php/quickupdatecheck.php").size(), 1);
}

// The rows give the limits on both sides: a quick check is due at 7 days but not at 6, a full one
// at 14 but not at 13. A day in the future counts as due, and so does an unknown full check. A
// quiet start stops the quick check but not the full one's flag.
TEST_F(Updates, ScheduleByInjectedDate)
{
    struct Case {
        bool quickOn;
        int lastQuickDaysAgo;
        bool quiet;
        int64_t lastFullDaysAgo; // INT64_MIN: the engine knows no full check
        bool asks, fullDue;
    } cases[] = {
        {true, 7, false, 3, true, false},         {true, 6, false, 13, false, false}, {true, -7, false, 14, true, true},
        {false, 30, false, 3, false, false},      {true, 30, true, 20, false, true},  {true, 30, false, -1, true, true},
        {true, 30, false, INT64_MIN, true, true},
    };
    // An empty reply has no separator, so it stores no day and shows nothing. Each row sets its
    // own dates in any case.
    server.route("/php/quickupdatecheck.php", HttpRoute::ok("", "text/plain"));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lastQuickDaysAgo << " " << c.quiet << " " << c.lastFullDaysAgo);
        i->Flags4 = c.quickOn ? (i->Flags4 | interfaceclass::Flags4Bits::QUICK_UPDATE_CHECK)
                              : (i->Flags4 & ~interfaceclass::Flags4Bits::QUICK_UPDATE_CHECK);
        i->QuickUpdateCheckDays = 7;
        // A negative number of days ago gives a day in the future: -7 stores today plus 7.
        i->QuickUpdateCheckLastDate = today() - c.lastQuickDaysAgo;
        if (c.quiet)
            prg->vol.flags |= volatileclass::FLAG_QUIET_START;
        else
            prg->vol.flags &= ~volatileclass::FLAG_QUIET_START;
        // Cleared for each row, so that a set bit can only come from this row's call.
        prg->vol.flags &= ~volatileclass::FLAG_QUICK_UPDATE_CHECK;
        // The engine takes -1 for no full check known. That is not the row with -1 days ago, which
        // stores tomorrow's day number.
        KyEngine::PMQSetInteger3(QVE_ENGINE_LAST_FULL_CHECK_DAY,
                                 c.lastFullDaysAgo == INT64_MIN ? -1 : today() - c.lastFullDaysAgo);
        // The client of the row before is let go, so that a client found after the call shows that
        // this row asked.
        window->controllers().help().releaseIdleQuickCheck();
        window->controllers().help().goQuickUpdateCheck(0);
        EXPECT_EQ(window->controllers().help().quickCheckClient() != nullptr, c.asks);
        EXPECT_EQ((prg->vol.flags.load() & volatileclass::FLAG_QUICK_UPDATE_CHECK) != 0, c.fullDue);
        // The engine is told that the quick check's turn has come in each row, whether or not a
        // request went out.
        EXPECT_EQ(KyEngine::PMQGetInteger3EZ(QVE_ENGINE_QUICK_CHECK_RAN), 1);
        // The next row releases an idle client, so a check that is still running has to end first.
        if (window->controllers().help().quickCheckClient()) {
            ASSERT_TRUE(qvSpinUntil([&] { return !window->controllers().help().quickCheckClient()->isBusy(); }));
        }
    }
}

TEST_F(Updates, FullCheckRefusesASecondAndReportsNoAnswer)
{
    HttpRoute silent;
    // The request is taken but gets no reply, so the check stays open for the refusals below until
    // the short watchdog interval ends it.
    silent.neverAnswer = true;
    server.route("/php/updatecheck.php3", silent);
    window->controllers().help().updateChecker()->setWatchdogInterval(300);
    window->controllers().help().HelpCheckVersionClick();
    // Told in navy, as the check's refusals and its end are.
    EXPECT_EQ(status(), QStringLiteral("Checking for updates..."));
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QLatin1String("#000080")))
        << window->StatusBar_MainText->text().toStdString();
    ASSERT_TRUE(qvSpinUntil([&] { return server.requestCount() >= 1; }));
    EXPECT_TRUE(server.requests().first().target.contains(
        "flags=" + QByteArray::number(AccessControlW::CHECK_FROM_MENU | AccessControlW::updateCheck_GetOrFlags())));
    window->controllers().help().HelpCheckVersionClick();
    EXPECT_EQ(status(), QStringLiteral("Already checking for updates."));
    // A marker again: the silent request is refused like the click before it, but it must leave
    // the status line alone.
    window->setStatusBarTextEx(u"quiet", 0);
    window->controllers().help().updateCheck(nullptr, KyHelpController::UC_SILENT);
    EXPECT_EQ(status(), QStringLiteral("quiet"));
    // This is the watchdog ending the first check. The refused requests brought no box, so the
    // first box seen is the failure message.
    ASSERT_TRUE(qvSpinUntil([&] { return !boxes.answers->seen.empty(); }));
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: Update Check Failed"));
    EXPECT_EQ(boxes.answers->seen[0].instruction, QStringLiteral("A problem occurred checking for updates."));
    // Still the one request from the first click: a refused check does not reach the server.
    EXPECT_EQ(server.requestCount(), 1);

    // While a package downloads no check starts.
    prg->accessControl->automaticUpdate = std::make_unique<AccessControlW::AutoUpdateClass>();
    // This client is never given anything to fetch. That it exists is enough for the check to be
    // refused.
    prg->accessControl->automaticUpdate->downloadClient = std::make_unique<KyHttpCli>();
    window->controllers().help().HelpCheckVersionClick();
    EXPECT_EQ(status(), QStringLiteral("A software update is currently downloading."));
    prg->accessControl->automaticUpdate.reset();
    EXPECT_EQ(server.requestCount(), 1);
}

// The first row offers 210400, the same number the quick check sends as its minorv, so it is not
// newer. The second is one higher and is offered.
TEST_F(Updates, NewerVersionIsOfferedOnlyWhenNewer)
{
    // Set once, before the loop. The row without an offer must come first, because the ticked box
    // in the second row turns the setting off.
    i->Flags5 |= interfaceclass::Flags5Bits::AUTOMATIC_UPDATE;
    struct Case {
        const char *version;
        bool offered;
    } cases[] = {{"210400", false}, {"210401", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        // Both rows name the same package address, so only AU_VERSION can decide whether there is
        // an offer.
        server.route("/php/updatecheck.php3",
                     HttpRoute::ok("OUTOFDATE\nAU_DNLOADURL=" +
                                       server.url(QStringLiteral("/pkg/quorvale-update-21.0401.deb")).toLatin1() +
                                       "\nAU_VERSION=" + QByteArray(c.version) + "\nAU_DESC=Fixes things\n",
                                   "text/plain"));
        // The download is declined but the verification box is ticked. The tick must take effect
        // although the answer is no.
        auto answers = std::make_shared<KyScriptedAnswers>(std::vector<int>{IDNO});
        answers->verifyAnswer = true;
        boxes.replace(answers);
        bool done = false;
        // The lambda refers to this row's done, so the connection is cut at the end of the row.
        // Left in place, the next row's signal would write to a variable that is gone.
        QObject::connect(window->controllers().help().updateChecker(), &KyUpdateCheck::checkDone, window.get(),
                         [&] { done = true; });
        window->controllers().help().HelpCheckVersionClick();
        ASSERT_TRUE(qvSpinUntil([&] { return done; }));
        EXPECT_FALSE(prg->accessControl->automaticUpdate) << "declined or not newer: the offer is forgotten";
        ASSERT_EQ(answers->seen.size(), c.offered ? 1u : 0u)
            << (answers->seen.empty() ? std::string() : answers->seen[0].caption.toStdString());
        if (c.offered) {
            const KyMessageDescription &box = answers->seen[0];
            EXPECT_EQ(box.caption, QStringLiteral("Update Available"));
            EXPECT_EQ(box.instruction, QStringLiteral("A free update is available. Download it now?"));
            EXPECT_EQ(box.text, QStringLiteral("Fixes things"));
            EXPECT_EQ(box.verifyText, QStringLiteral("Disable automatic updates"));
            EXPECT_EQ(box.footer, QStringLiteral("You can continue to use Quorvale while the update is downloaded."));
            // The ticked box turned automatic updates off.
            EXPECT_FALSE(i->Flags5 & interfaceclass::Flags5Bits::AUTOMATIC_UPDATE);
        }
        EXPECT_FALSE(window->controllers().help().updateChecker()->isDownloading());
        // The package address has no route on the server, but a request for it would still be
        // recorded, so an empty list means that none was made.
        EXPECT_TRUE(server.requestsFor("/pkg/quorvale-update-21.0401.deb").isEmpty());
        QObject::disconnect(window->controllers().help().updateChecker(), &KyUpdateCheck::checkDone, window.get(),
                            nullptr);
    }
}

} // namespace
