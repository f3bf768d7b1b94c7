// The tips window: which tips are shown, the start-up list's rotation and
// what closing the window stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTipForm.h"
#include "app/tips/KyTips.h"
#include "qv_test_env.h"

namespace {

// Builds the QApplication on the first call and returns the same object afterwards, because Qt
// allows one application object per process. It is left undeleted. argc and argv are static since
// QApplication keeps referring to them for as long as it lives.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "tips_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

class Tips : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        program = std::make_unique<prgclass>(prg);
    }
    void TearDown() override
    {
        // A test may end with a form on screen or with none. Deleting a null pointer does nothing,
        // so both endings are covered.
        delete gTipForm;
        program.reset();
    }
    interfaceclass &iface() { return *program->iface; }
    std::unique_ptr<prgclass> program;
};

// Closes the modal tip on screen with the check box set as given.
void closeModalTipLater(bool check)
{
    QTimer::singleShot(0, [check] {
        // On failure this leaves the lambda, so the lines below do not touch a null form.
        ASSERT_TRUE(gTipForm);
        gTipForm->NotAgainCheckBox->setChecked(check);
        gTipForm->OKBtn->click();
    });
}

} // namespace

TEST(StartupTipsFile, HoldsFortyTwoTips)
{
    const std::vector<QString> &tips = KyStartupTips();
    ASSERT_EQ(tips.size(), 42u);
    for (const QString &t : tips) {
        EXPECT_FALSE(t.trimmed().isEmpty());
        EXPECT_FALSE(t.contains(u'%'));
    }
    EXPECT_TRUE(tips[0].contains(QStringLiteral("\n\n"))); // the first tip has two paragraphs
    EXPECT_TRUE(KyLoadStartupTips(qvTestHome() + QStringLiteral("/none.txt")).empty());
}

TEST_F(Tips, OneTimeTipShownOnlyWhenEligibleOrForced)
{
    // Without force a tip needs both its bit and the first idle; one of the two is not enough.
    // KY_TIP_FORCE overrides both conditions.
    struct Case {
        bool bitSet, firstIdle;
        unsigned flags;
        bool shown;
    } cases[] = {
        {true, true, 0, true},
        {false, true, 0, false},
        {true, false, 0, false},
        {false, false, 0, false},
        {false, false, KY_TIP_FORCE, true},
        {false, true, KY_TIP_FORCE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitSet << c.firstIdle << c.flags);
        // Row one leaves its form on screen. Without this delete, row two, which expects no form,
        // would find the old one.
        delete gTipForm;
        program->vol.firstIdle = c.firstIdle;
        uint32_t word = c.bitSet ? 0x10 : 0;
        // With no parent the call returns 0 at once, whether or not a tip appears. The next test
        // gets a dialog result because it passes a parent.
        EXPECT_EQ(showTipOnForm(nullptr, u"A tip.", &word, 0x10, c.flags), 0);
        ASSERT_EQ(gTipForm != nullptr, c.shown);
        // The remaining checks read the form, which is null here.
        if (!c.shown) continue;
        EXPECT_TRUE(gTipForm->isVisible());
        EXPECT_TRUE(gTipForm->PreviousTipButton->isHidden());
        EXPECT_EQ(gTipForm->TipTextBox->toPlainText(), QStringLiteral("A tip."));
        EXPECT_TRUE(gTipForm->TipTextBox->isReadOnly());
    }
}

TEST_F(Tips, ClosingOneTimeTipStoresItsBit)
{
    program->vol.firstIdle = true;
    QWidget over;
    for (bool notAgain : {true, false}) {
        // Bit 0x10 belongs to the tip under test and 0x01 to something else. Ticking the box
        // clears its own bit, so 0x11 becomes 0x01; leaving it unticked keeps 0x11.
        uint32_t word = 0x11;
        closeModalTipLater(notAgain);
        EXPECT_EQ(showTipOnForm(&over, u"Line one\nLine two", &word, 0x10, 0), int(QDialog::Accepted));
        EXPECT_EQ(gTipForm, nullptr); // a tip over a form goes when it closes
        EXPECT_EQ(word, notAgain ? 0x01u : 0x11u);
    }
    // A second tip replaces the first.
    uint32_t word = 0x1;
    showTip(u"first", &word, 0x1, 0);
    // A QPointer turns null when its object is destroyed, so the check below proves that the first
    // form was deleted and not merely hidden.
    QPointer<TKyTipForm> first = gTipForm;
    showTip(u"second", &word, 0x1, 0);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(gTipForm->TipTextBox->toPlainText(), QStringLiteral("second"));
}

TEST_F(Tips, StartupListRotatesAndStoresOnClose)
{
    const int64_t count = int64_t(KyStartupTips().size());
    // The list opens one past the stored index. With 42 tips, -1 gives 0, 0 gives 1 and 41 wraps
    // to 0. A stored 47 also gives 0: an index out of range restarts the list and is not reduced
    // modulo 42.
    struct Case {
        int32_t stored;
        int64_t shown;
    } cases[] = {{-1, 0}, {0, 1}, {int32_t(count - 1), 0}, {int32_t(count + 5), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        delete gTipForm;
        iface().TipCurrentIndex = c.stored;
        ShowStartupTips(KY_STARTUP_TIPS_FORCE);
        ASSERT_TRUE(gTipForm);
        EXPECT_EQ(gTipForm->currentIndex, c.shown);
        // The title counts from one, so index 0 reads as tip 1.
        EXPECT_EQ(gTipForm->windowTitle(), QStringLiteral("Tip #%1 of %2").arg(c.shown + 1).arg(count));
    }
    // This is the form of the last row, which stands at index 0. The clicks below take it to 41,
    // back to 0 and on to 1.
    TKyTipForm *form = gTipForm;
    EXPECT_FALSE(form->PreviousTipButton->isHidden());
    // In the list the check box has the opposite sense from a single tip: ticked means keep
    // showing.
    EXPECT_EQ(form->NotAgainCheckBox->text(), QStringLiteral("&Show tips at startup"));
    EXPECT_TRUE(form->NotAgainCheckBox->isChecked());
    form->PreviousTipButton->click(); // from 0 wraps to the last
    EXPECT_EQ(form->currentIndex, count - 1);
    EXPECT_EQ(form->TipTextBox->toPlainText(), KyStartupTips().back());
    form->NextTipButton->click();
    form->NextTipButton->click();
    EXPECT_EQ(form->currentIndex, 1);

    // Closing is what stores the state, so the box must be changed before the click. Index 1 is
    // kept, and the next start would open at 2.
    form->NotAgainCheckBox->setChecked(false);
    form->OKBtn->click();
    EXPECT_EQ(iface().TipCurrentIndex, 1);
    EXPECT_EQ(iface().TipFlags & interfaceclass::TipFlagsBits::SHOW_AT_STARTUP, 0u);
    EXPECT_FALSE(iface().TipFormPosition.isEmpty());
}

TEST_F(Tips, StartupTipsFollowTheirSwitchAndQuietStart)
{
    struct Case {
        bool startupBit, quiet;
        unsigned flags;
        bool shown;
    } cases[] = {
        {true, false, 0, true},
        {false, false, 0, false},
        {true, true, 0, false},
        {true, true, KY_STARTUP_TIPS_FORCE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.startupBit << c.quiet << c.flags);
        delete gTipForm;
        // The two words differ in bit 0x2 alone, so only the start-up switch changes between rows.
        iface().TipFlags = c.startupBit ? 0x3FFFFFFF : 0x3FFFFFFD;
        program->vol.flags = c.quiet ? volatileclass::FLAG_QUIET_START : 0;
        ShowStartupTips(c.flags);
        EXPECT_EQ(gTipForm != nullptr, c.shown);
    }
    // A single tip on screen gives way to the list.
    delete gTipForm;
    program->vol.firstIdle = true;
    showTip(u"one", nullptr, 0, 0);
    // Force makes the list appear whatever the switch and the quiet flag say; isSingle() then
    // tells the list from the tip it replaced.
    ShowStartupTips(KY_STARTUP_TIPS_FORCE | KY_STARTUP_TIPS_FOCUS);
    ASSERT_TRUE(gTipForm);
    EXPECT_FALSE(gTipForm->isSingle());
}

// Each block builds a new program object, so a value seen in a later block must have come from the
// store and not from memory.
TEST(TipFlagWord, WrittenOnceAtExitAndReadBack)
{
    app();
    {
        prgclass program(prg);
        AccessControlW &ac = *program.accessControl;
        EXPECT_EQ(ac.ACTipFlags, AccessControlW::kTipFlagsDefault);
        ac.ACTipFlags = 0x1234;
        ac.exiting();
        ac.ACTipFlags = 0x5678; // after exiting nothing is written again
        // Neither this call nor the destructor writes 0x5678; the next block still reads 0x1234.
        ac.exiting();
    }
    {
        prgclass program(prg);
        AccessControlW &ac = *program.accessControl;
        ASSERT_TRUE(ac.getTipFlags());
        EXPECT_EQ(ac.ACTipFlags, 0x1234u);
        // Without exiting, freeing the state writes the word.
        ac.ACTipFlags = 0x42;
    }
    prgclass program(prg);
    ASSERT_TRUE(program.accessControl->getTipFlags());
    EXPECT_EQ(program.accessControl->ACTipFlags, 0x42u);
}
