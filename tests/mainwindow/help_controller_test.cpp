// The help controller over a fake host, with no main window: the quick
// update check's reply tokens and the status kinds they ask for, the link
// items' addresses, the quick check's address.
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <memory>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyHelpController.h"

// gtest finds this by argument-dependent lookup, so it stands in the global namespace beside
// QString and not in the unnamed one below. Without it a failed comparison would not print the
// string as readable text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class FakeHelpHost : public FakeWindowHost<KyHelpHost> {
public:
    QAction *action(const char *) const override { return nullptr; }
};

// The tests read results back from the fake host's status and statusKinds, where entry k of one
// belongs to entry k of the other.
class HelpController : public ControllerTest<FakeHelpHost, KyHelpController> {
protected:
    void configure() override
    {
        // Both bits are cleared so that no test depends on how the settings left them.
        prg->iface->Flags5 &= ~(interfaceclass::Flags5Bits::FREE_UPDATE | interfaceclass::Flags5Bits::AUTOMATIC_UPDATE);
    }
    void ready() override
    {
        // A fixed day, so the day the controller stores can be compared exactly, whatever the
        // machine's clock says.
        controller->updateDateSource = [] { return QDate(2026, 3, 14); };
    }
};

TEST_F(HelpController, QuickReplyTokensChooseTheNoticeKinds)
{
    using H = KyHelpHost;
    // The kinds that every shown notice carries. The table adds the beep and box bits on top where
    // the reply has those tokens.
    constexpr unsigned kNotice = H::STATUS_NOTICE_NAVY | H::STATUS_STRIP_TAGS | H::STATUS_UPDATE_NOTICE;
    using B6 = interfaceclass::Flags6Bits;
    struct Case {
        const char *reply;
        const char *shown; // null: nothing shown, the day stays
        unsigned kinds;
        // Just the OUT_OF_DATE bit. The loop sets it before each reply, so 0 means that UPTODATE
        // cleared it, while a reply without that token leaves it standing.
        uint32_t outOfDate; // afterwards, from set
    } cases[] = {
        {"no separator", nullptr, 0, B6::OUT_OF_DATE},
        {":UPTODATE:::Newest", "Newest", kNotice, 0},
        {":BEEP::OUTOFDATE:::Out", "Out", kNotice | H::STATUS_BEEP, B6::OUT_OF_DATE},
        {":MSGBOX:::Boxed", "Boxed", kNotice | H::STATUS_UPDATE_NOTICE_BOX, B6::OUT_OF_DATE},
        {":BEEP::MSGBOX::UPTODATE:::  Both  ", "Both", kNotice | H::STATUS_BEEP | H::STATUS_UPDATE_NOTICE_BOX, 0},
        {"::text :BEEP: after the separator", "text :BEEP: after the separator", kNotice, B6::OUT_OF_DATE},
    };
    // Must be the same date as the one given to updateDateSource in ready().
    const int32_t today = KyHelpController::dayNumber(QDate(2026, 3, 14));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        host->status.clear();
        host->statusKinds.clear();
        prg->iface->Flags6 |= B6::OUT_OF_DATE;
        // 5 is a marker different from today's number, so an untouched day can be told from a
        // stored one.
        prg->iface->QuickUpdateCheckLastDate = 5;
        // Tokens count only ahead of the separator, and the text is trimmed:
        // ":BEEP::MSGBOX::UPTODATE:::  Both  " shows "Both", while the last reply keeps its
        // ":BEEP:" as plain text and gets no beep kind.
        controller->QuickUC_processString(QString::fromUtf8(c.reply));
        EXPECT_EQ(prg->iface->Flags6 & B6::OUT_OF_DATE, c.outOfDate);
        if (!c.shown) {
            EXPECT_TRUE(host->status.empty());
            EXPECT_EQ(prg->iface->QuickUpdateCheckLastDate, 5);
            continue;
        }
        // Fatal on failure, because the next lines index the first entry.
        ASSERT_EQ(host->status.size(), 1u);
        EXPECT_EQ(host->status[0], QString::fromUtf8(c.shown));
        EXPECT_EQ(host->statusKinds[0], c.kinds);
        EXPECT_EQ(prg->iface->QuickUpdateCheckLastDate, today);
    }
}

TEST_F(HelpController, LinkItemsHaveOneAddressEach)
{
    EXPECT_EQ(KyHelpController::linkAddress("LinksSupport"), QStringLiteral("https://www.trinavel.example/support/"));
    EXPECT_EQ(KyHelpController::linkAddress("LinksWCAG20"), QStringLiteral("https://www.w3.org/TR/WCAG20/"));
    // The reference page is told the program's version.
    EXPECT_EQ(KyHelpController::linkAddress("LinksReference"),
              QStringLiteral("https://www.trinavel.example/reference/?v=") +
                  QString::fromUtf16(KyEngine::kProgramVersionText));
    // An unknown name gives an empty string, not some default page.
    EXPECT_TRUE(KyHelpController::linkAddress("NoSuchItem").isEmpty());
}

TEST_F(HelpController, QuickCheckAddressCarriesTheQuickFlag)
{
    const QUrl url(controller->quickUpdateCheckURL(KyHelpController::QUC_FORCED));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(url.path().endsWith(QStringLiteral("/php/quickupdatecheck.php"))) << url.path().toStdString();
    const QUrlQuery query(url);
    // The flags travel as one decimal number, the quick bit joined to the caller's. A missing item
    // would read as 0 and fail here.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("f")).toUInt(), 0x20000u | KyHelpController::QUC_FORCED);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("majorv")), QStringLiteral("V210"));
}

TEST_F(HelpController, NothingStartsWhileShuttingDown)
{
    host->shuttingDown = true;
    controller->goQuickUpdateCheck(KyHelpController::QUC_FORCED);
    controller->updateCheck(nullptr, 0);
    controller->AskQuestionClick();
    // No client means that goQuickUpdateCheck returned before creating one, even with QUC_FORCED.
    EXPECT_EQ(controller->quickCheckClient(), nullptr);
    EXPECT_TRUE(host->status.empty());
}

} // namespace
