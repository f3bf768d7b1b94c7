// The idle handler's staged start-up, a quit before the first pass, and the
// welcome timer and dialog, stepped with an injected tick source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include <functional>

#include "../app/scoped_answers.h"
#include "app/BatchWizClass.h"
#include "app/edit/KyEditView.h"
#include "app/editor_neighbours.h"
#include "app/interfaceclass.h"
#include "base/settings/KyRegistryExW.h"
#include "qv_main_window_test.h"

namespace {

using F = TQVLMWForm;
constexpr uint32_t kShowWelcome = 0x40000;

// Answers boxes through a function and records them.
class FunctionAnswers : public KyMessagePresenter {
public:
    explicit FunctionAnswers(std::function<KyMessageAnswer(const KyMessageDescription &)> f) : m_f(std::move(f)) {}
    KyMessageAnswer present(const KyMessageDescription &box, QWidget *) override
    {
        seen.push_back(box);
        return m_f(box);
    }
    std::vector<KyMessageDescription> seen;

private:
    std::function<KyMessageAnswer(const KyMessageDescription &)> m_f;
};

class Idle : public QvMainWindowTest {
protected:
    void TearDown() override
    {
        if (previous) KyMessageService::setPresenter(previous);
        TQVLMWForm::setFileDialogAnswerer(nullptr);
        QvMainWindowTest::TearDown();
    }
    // Answers the welcome dialog with id (and the verification box), every
    // later box with the first custom button.
    std::shared_ptr<FunctionAnswers> answerWelcome(int id, bool verify)
    {
        auto a = std::make_shared<FunctionAnswers>([id, verify](const KyMessageDescription &box) {
            KyMessageAnswer r;
            r.id = box.caption == QStringLiteral("Quorvale: Welcome!") ? id : 100;
            r.verifyChecked = verify;
            return r;
        });
        previous = KyMessageService::setPresenter(a);
        return a;
    }
    void makeQuiet()
    {
        window->activateWindow();
        window->LMDEdit1->setFocus();
        QApplication::processEvents();
        window->caretShownTick = tick - 2000;
        window->statusTextTick = tick - 6000;
    }
    ScopedAnswers boxes; // every other box (a missing inserter file, ...) is answered
    std::shared_ptr<KyMessagePresenter> previous;
};

TEST_F(Idle, StagesRunOnceEachOnTheirPasses)
{
    program->iface->Flags5 |= kShowWelcome;
    EXPECT_EQ(window->idleCount(), 1u);
    window->ApplicationEvents1Idle(); // 2nd
    EXPECT_EQ(window->gettingStartedTimer, nullptr);
    window->ApplicationEvents1Idle(); // 3rd: the welcome timer, first look after 100 ms
    QTimer *welcome = window->gettingStartedTimer;
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->isActive());
    EXPECT_EQ(welcome->interval(), 100);
    window->ApplicationEvents1Idle(); // 4th
    EXPECT_FALSE(window->mwFlags & F::MW_TOOLBAR_LOCK);
    window->ApplicationEvents1Idle(); // 5th: the toolbar lock is in force
    EXPECT_TRUE(window->mwFlags & F::MW_TOOLBAR_LOCK);
    window->mwFlags &= ~F::MW_TOOLBAR_LOCK;
    for (int k = 0; k < 60; ++k)
        window->ApplicationEvents1Idle();
    EXPECT_EQ(window->idleCount(), 65u);
    EXPECT_FALSE(window->mwFlags & F::MW_TOOLBAR_LOCK); // the 5th pass's stage ran once
    EXPECT_EQ(window->gettingStartedTimer, welcome);    // and the 3rd's
}

class IdleBeforeFirstPass : public Idle {
protected:
    void beforeWindow() override { firstIdlePass = false; }
};

TEST_F(IdleBeforeFirstPass, AQuitBeforeTheFirstPassRunsNoStage)
{
    program->vol.quitProgram();
    window->ApplicationEvents1Idle();
    EXPECT_FALSE(program->vol.firstIdle.load());
    EXPECT_EQ(window->idleCount(), 0u);
    EXPECT_TRUE(window->isShuttingDown());
}

TEST_F(Idle, TheWelcomeDialogWaitsForQuietAndGivesUp)
{
    answerWelcome(100, true);
    window->startWelcomeTimer();
    QTimer *timer = window->gettingStartedTimer;
    // The user types: the caret moved within 1.5 s.
    makeQuiet();
    window->caretShownTick = tick - 1000;
    window->GettingStartedTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    // A status text younger than 5 s also waits.
    window->caretShownTick = tick - 2000;
    window->statusTextTick = tick - 4000;
    window->GettingStartedTimer();
    EXPECT_TRUE(timer->isActive());
    // Quiet: shown once, the timer stops.
    window->statusTextTick = tick - 6000;
    window->GettingStartedTimer();
    EXPECT_FALSE(timer->isActive());

    // Never quiet: 24 looks, then it gives up.
    delete window->gettingStartedTimer;
    window->gettingStartedTimer = nullptr;
    window->startWelcomeTimer();
    timer = window->gettingStartedTimer;
    window->caretShownTick = tick;
    for (int k = 0; k < 23; ++k)
        window->GettingStartedTimer();
    EXPECT_TRUE(timer->isActive());
    window->GettingStartedTimer();
    EXPECT_FALSE(timer->isActive());
}

TEST_F(Idle, EachWelcomeAnswerStartsItsWork)
{
    struct Case {
        int answer;
        bool verify;
        bool browserControls;
        QStringList captions; // the boxes after the welcome dialog
        bool fileDialog;
    };
    const Case cases[] = {
        {100, true, false, {}, false},
        {100, false, false, {}, false},
        {102, true, true, {"Quorvale: Validate a URL", "Quorvale: Switching to Browser Tab"}, false},
        {103, true, false, {"Quorvale: Press F6 to Validate"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        if (c.browserControls) {
            // The browser's page shows as a tab of the main page control.
            program->iface->Flags5 |= interfaceclass::Flags5Bits::WB_CONTROLS;
            program->iface->Flags4 |= interfaceclass::Flags4Bits::TOP_TABS;
        } else {
            program->iface->Flags5 &= ~interfaceclass::Flags5Bits::WB_CONTROLS;
        }
        window->updateView_WBEnabled(false);
        auto answers = answerWelcome(c.answer, c.verify);
        int dialogs = 0;
        TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) {
            ++dialogs;
            return KyFileDialogAnswer{};
        });
        EXPECT_EQ(window->showGettingStartedDialog(), c.answer);
        ASSERT_FALSE(answers->seen.empty());
        const KyMessageDescription &welcome = answers->seen[0];
        EXPECT_EQ(welcome.instruction, QStringLiteral("What would you like to do?"));
        EXPECT_EQ(bool(program->iface->Flags5 & kShowWelcome), c.verify);
        QStringList after;
        for (size_t k = 1; k < answers->seen.size(); ++k)
            after << answers->seen[k].caption;
        EXPECT_EQ(after, c.captions);
        EXPECT_EQ(dialogs, c.fileDialog ? 1 : 0);
        KyMessageService::setPresenter(previous);
    }
}

// The batch checker window as the main window sees it.
class BatchWindowStub : public KyBatchWizardServices {
public:
    bool hasJobThread() const override { return false; }
};

TEST_F(Idle, FiveMinuteTicksWriteTheBatchCheckersRecentListsWhileItsWindowExists)
{
    const std::u16string key = u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard\\Reopen";
    const std::u16string list = path(QStringLiteral("targets.qvt")).toStdU16String();
    program->batchWiz->RecentListFiles.addStringEx2(StrStore(list.c_str()), StringArrayStore::ADD_REMOVE_EQUAL);
    auto stored = [&] {
        StringArrayStore read;
        read.readFromRegistry(program->registry(), KyReg::Root::CurrentUser, key, 15,
                              StringArrayStore::REG_PATH_VALUES);
        return read.size() > 0 && read.at(uint64_t(0)) ? QString::fromUtf16(read.at(uint64_t(0))->c_str()) : QString();
    };
    window->FiveMinuteTimerTimer();
    EXPECT_TRUE(stored().isEmpty()); // no window, nothing of its own to write
    BatchWindowStub stub;
    gBatchWizardForm = &stub;
    window->FiveMinuteTimerTimer();
    gBatchWizardForm = nullptr;
    EXPECT_EQ(stored(), QString::fromStdU16String(list));
}

} // namespace
