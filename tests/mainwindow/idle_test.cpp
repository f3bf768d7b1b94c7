// The idle handler's staged start-up, a quit before the first pass, and the
// welcome timer and dialog, stepped with an injected tick source.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "../app/scoped_answers.h"
#include "app/BatchWizClass.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_neighbours.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTipForm.h"
#include "base/settings/KyRegistryExW.h"
#include "editor/search/KySearchDialog.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/controllers/KyStatusController.h"
#include "qv_main_window_test.h"
#include "qv_test_env.h"

namespace {

using F = TQVLMWForm;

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
        quietFor(2000, 6000);
    }
    // The caret panel and the status text last changed so many ms ago.
    void quietFor(int64_t caretMs, int64_t statusMs)
    {
        window->controllers().status().setQuietSince(tick - caretMs, tick - statusMs);
    }
    ScopedAnswers boxes; // every other box (a missing inserter file, ...) is answered
    std::shared_ptr<KyMessagePresenter> previous;
};

TEST_F(Idle, StagesRunOnceEachOnTheirPasses)
{
    program->iface->Flags5 |= interfaceclass::Flags5Bits::SHOW_WELCOME;
    EXPECT_EQ(window->idleCount(), 1u);
    window->ApplicationEvents1Idle(); // 2nd
    EXPECT_EQ(window->controllers().idle().gettingStartedTimer(), nullptr);
    window->ApplicationEvents1Idle(); // 3rd: the welcome timer, first look after 100 ms
    QTimer *welcome = window->controllers().idle().gettingStartedTimer();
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
    EXPECT_FALSE(window->mwFlags & F::MW_TOOLBAR_LOCK);                     // the 5th pass's stage ran once
    EXPECT_EQ(window->controllers().idle().gettingStartedTimer(), welcome); // and the 3rd's
}

// The first pass gives the Tags items their hints, the buttons the hints of
// their menu items (also the buttons made apart from the menu table) and some
// items their own; names that no object carries are passed over.
TEST_F(Idle, TheStartUpStatusGivesWayOnceItsHoldIsOver)
{
    QLabel *status = window->StatusBar_MainText;
    ASSERT_TRUE(status->text().contains(QStringLiteral("Finishing up...")));
    EXPECT_TRUE(qvSpinUntil([&] { return !status->text().contains(QStringLiteral("Finishing up...")); }));
    EXPECT_EQ(status->text(), QStringLiteral("Quorvale"));
}

TEST_F(Idle, TheFirstPassDressesTheMenusWithHints)
{
    const QString frameset = QStringLiteral("Removed in HTML5. Window subdivision into frames.");
    EXPECT_EQ(window->action("TagsFramesFRAMESET")->statusTip(), frameset);
    EXPECT_EQ(window->action("TagsFramesFRAMESET")->toolTip(), frameset);
    EXPECT_EQ(window->action("ValidateBigBtn")->statusTip(),
              QStringLiteral("Validate (check syntax) current document. (F6)"));
    EXPECT_EQ(window->action("SearchFindBtn"), nullptr); // named in the table, made by no one
    struct Own {
        const char *item, *hint;
    };
    const Own own[] = {
        {"FileNew", "Create a new, blank document in the editor. (Ctrl+N)"},
        {"FileNewBtn", "Create a new, blank document in the editor. (Ctrl+N)"},
        {"ShellListNewFolder", "Create a new folder in current folder."},
        {"ResultsPopupResetLinkCache", "Causes all links to be rechecked at the next link check."},
        {"EditorPopupSpellCheck", "Spell check selected text."},
        {"TagsRepeatLast", "Repeat last text insertion or text selection/sort command. (F4)"},
        {"TagsRepeatLastHidden", "Repeat last text insertion or text selection/sort command. (F4)"},
    };
    for (const Own &o : own) {
        QAction *a = window->action(o.item);
        if (!a) a = window->findChild<QAction *>(QLatin1String(o.item));
        ASSERT_NE(a, nullptr) << o.item;
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(o.hint)) << o.item;
    }
    // The items lend what they show now: again, with hints of their own.
    struct Copied {
        const char *button, *item;
    };
    const Copied copied[] = {
        {"TidyWithDialogBtn", "ToolsTidy"}, {"TidyNoDialogBtn", "ToolsTidyNoDialog"}, {"FileSaveBtn", "FileSave"}};
    for (const Copied &c : copied)
        window->action(c.item)->setStatusTip(QStringLiteral("hint of ") + QLatin1String(c.item));
    window->setIdleHints();
    for (const Copied &c : copied) {
        SCOPED_TRACE(c.button);
        QAction *button = window->action(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->statusTip(), QStringLiteral("hint of ") + QLatin1String(c.item));
        EXPECT_EQ(button->toolTip(), button->statusTip());
    }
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
    window->controllers().idle().startWelcomeTimer();
    QTimer *timer = window->controllers().idle().gettingStartedTimer();
    // The user types: the caret moved within 1.5 s.
    makeQuiet();
    quietFor(1000, 6000);
    window->controllers().idle().GettingStartedTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    // A status text younger than 5 s also waits.
    quietFor(2000, 4000);
    window->controllers().idle().GettingStartedTimer();
    EXPECT_TRUE(timer->isActive());
    // Quiet: shown once, the timer stops.
    quietFor(2000, 6000);
    window->controllers().idle().GettingStartedTimer();
    EXPECT_FALSE(timer->isActive());

    // Never quiet: 24 looks, then it gives up.
    delete window->controllers().idle().gettingStartedTimer();
    window->controllers().idle().startWelcomeTimer();
    timer = window->controllers().idle().gettingStartedTimer();
    quietFor(0, tick - window->controllers().status().statusTextTick());
    for (int k = 0; k < 23; ++k)
        window->controllers().idle().GettingStartedTimer();
    EXPECT_TRUE(timer->isActive());
    window->controllers().idle().GettingStartedTimer();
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
        window->controllers().browser().updateView_WBEnabled(false);
        auto answers = answerWelcome(c.answer, c.verify);
        int dialogs = 0;
        TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) {
            ++dialogs;
            return KyFileDialogAnswer{};
        });
        const bool shownBefore = program->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME;
        EXPECT_EQ(window->controllers().idle().showGettingStartedDialog(), c.answer);
        ASSERT_FALSE(answers->seen.empty());
        const KyMessageDescription &welcome = answers->seen[0];
        EXPECT_EQ(welcome.instruction, QStringLiteral("What would you like to do?"));
        // The box's tick shows the flag as it was.
        EXPECT_EQ(welcome.verifyChecked, shownBefore);
        EXPECT_EQ(bool(program->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME), c.verify);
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
    window->controllers().idle().FiveMinuteTimerTimer();
    EXPECT_TRUE(stored().isEmpty()); // no window, nothing of its own to write
    BatchWindowStub stub;
    gBatchWizardForm = &stub;
    window->controllers().idle().FiveMinuteTimerTimer();
    gBatchWizardForm = nullptr;
    EXPECT_EQ(stored(), QString::fromStdU16String(list));
}

// A window with one document open from a file of its own.
class IdleWithDocument : public Idle {
protected:
    void SetUp() override
    {
        Idle::SetUp();
        if (HasFatalFailure()) return;
        doc = openFile(QStringLiteral("page.html"), "<p>hello</p>\n<p>world</p>\n");
    }
    void TearDown() override
    {
        TQVLMWForm::shiftKeySource = nullptr;
        Idle::TearDown();
    }
    fileinfoclass *openFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return nullptr;
        f.close();
        window->addNewFileTab(StrStore(path(name).toStdU16String().c_str()));
        return window->getActiveFileInfoClassPtr();
    }
    bool on(const char *name) { return window->action(name) && window->action(name)->isEnabled(); }
    // Passes until the command queue is empty (a pass that shortens it
    // stops there), then one more: the one that sets the commands.
    void pass()
    {
        for (int k = 0; k < 10 && (program->vol.commandQueue.size() > 0 || program->vol.openFileRequests.size() > 0);
             ++k)
            window->ApplicationEvents1Idle();
        window->ApplicationEvents1Idle();
    }
    void focus(QWidget *w)
    {
        window->activateWindow();
        w->setFocus();
        QApplication::processEvents();
    }
    fileinfoclass *doc = nullptr;
};

TEST_F(IdleWithDocument, WrappingViewsKeepLayoutsOnlyForTheLinesOnScreen)
{
    // With a layout kept for every line, the idle wrap of a large text ran
    // for minutes after opening it.
    using Sci = QsciScintillaBase;
    program->iface->Flags40 |= interfaceclass::Flags40Bits::WORD_WRAP;
    window->updateView(0);
    for (const char *when : {"shown", "wrap turned off and on"}) {
        for (KyEditView *v : {window->LMDEdit1, window->LMDEdit2}) {
            EXPECT_EQ(v->SendScintilla(Sci::SCI_GETWRAPMODE), Sci::SC_WRAP_WORD) << when;
            EXPECT_EQ(v->SendScintilla(Sci::SCI_GETLAYOUTCACHE), Sci::SC_CACHE_PAGE) << when;
        }
        window->controllers().view().OptionsWordWrapClick();
        EXPECT_EQ(window->LMDEdit1->SendScintilla(Sci::SCI_GETWRAPMODE), Sci::SC_WRAP_NONE);
        window->controllers().view().OptionsWordWrapClick();
    }
}

TEST_F(IdleWithDocument, EachPassSetsTheCommandsByFocusSelectionClipboardAndPastes)
{
    ASSERT_TRUE(doc);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    focus(window->LMDEdit1);
    doc->editDocument->setReadOnly(true);
    struct Case {
        const char *what;
        int pastes;
        bool clipboardText, readOnly;
        bool paste;
    };
    // Until three pastes have run, Paste stays enabled whatever it would paste.
    const Case cases[] = {
        {"empty clipboard, read-only, no pastes yet", 0, false, true, true},
        {"after three pastes", 3, false, true, false},
        {"text, but read-only", 3, true, true, false},
        {"text, writable", 3, true, false, true},
        {"writable, no text", 3, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        window->controllers().edit().setPasteChecks(c.pastes);
        if (c.clipboardText)
            clipboard->setText(QStringLiteral("x"));
        else
            clipboard->clear();
        doc->editDocument->setReadOnly(c.readOnly);
        pass();
        EXPECT_EQ(on("EditPaste"), c.paste);
        EXPECT_EQ(on("EditPasteBtn"), c.paste);
        EXPECT_EQ(on("SearchReplace"), !c.readOnly);
        EXPECT_TRUE(on("SearchFind"));
        EXPECT_TRUE(on("FilePrint"));
    }

    // No selection in the view: Cut and Copy off; in the results window Paste
    // and Select All stay on, Cut and Copy follow what is selected there.
    window->LMDEdit1->setSelection(0, 0, 0, 0);
    pass();
    EXPECT_FALSE(on("EditCut"));
    EXPECT_FALSE(on("EditCopy"));
    EXPECT_TRUE(on("EditSelectAll"));
    // (The Message Window: the lists stay hidden until a validation.)
    window->ResultsMessageEdit->setPlainText(QStringLiteral("message"));
    focus(window->ResultsMessageEdit);
    window->controllers().edit().setPasteChecks(3);
    clipboard->clear();
    pass();
    for (const char *name : {"EditPaste", "EditSelectAll"})
        EXPECT_TRUE(on(name)) << name;
    for (const char *name : {"EditCut", "EditCopy"})
        EXPECT_FALSE(on(name)) << name;
    // With a text selection there: Copy, and Cut only where the text can change.
    window->ResultsMessageEdit->selectAll();
    pass();
    EXPECT_TRUE(on("EditCopy"));
    EXPECT_EQ(on("EditCut"), !window->ResultsMessageEdit->isReadOnly());
    // The find commands follow the active view's text.
    EXPECT_TRUE(on("SearchFind"));
    window->LMDEdit1->editDocument()->setReadOnly(false);
    window->LMDEdit1->setText(QStringLiteral(" \n\t"));
    pass();
    EXPECT_FALSE(on("SearchFind"));
    EXPECT_FALSE(on("FilePrint"));
    EXPECT_FALSE(on("ValidateBigBtn"));
    EXPECT_TRUE(on("EditCopy"));
}

TEST_F(IdleWithDocument, SaveAllFollowsUnsavedDocumentsOrShift)
{
    ASSERT_TRUE(doc);
    bool shift = false;
    TQVLMWForm::shiftKeySource = [&] { return shift; };
    pass();
    EXPECT_FALSE(on("FileSaveAll"));
    shift = true;
    pass();
    EXPECT_TRUE(on("FileSaveAll"));
    EXPECT_TRUE(on("FileSaveAllBtn"));
    shift = false;
    window->LMDEdit1->insert(QStringLiteral("x"));
    pass();
    EXPECT_TRUE(on("FileSaveAll"));
    EXPECT_TRUE(on("FileSave"));
    EXPECT_TRUE(on("EditUndo"));
    EXPECT_FALSE(on("EditRedo"));
}

TEST_F(IdleWithDocument, TheLongLineTipShowsOnlyWhenTheLinesWereExaminedNow)
{
    pass(); // the start-up tips come and go first
    delete gTipForm;
    program->iface->EditorMaxLineLengthToParse = 20;
    program->iface->TipFlags = interfaceclass::TipFlagsBits::LONG_LINES;
    const QByteArray longLine = "<p>" + QByteArray(40, 'x') + "</p>\n";
    fileinfoclass *wide = openFile(QStringLiteral("wide.html"), "<p>a</p>\n" + longLine);
    ASSERT_TRUE(wide);
    pass();
    ASSERT_TRUE(gTipForm);
    const QString tip = gTipForm->TipTextBox->toPlainText();
    EXPECT_TRUE(tip.contains(QStringLiteral("The current setting is 20 characters and this document contains at "
                                            "least one line (line #2) that is 47 characters.")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("wide.html")));
    // Later passes get the kept answer: no second tip.
    delete gTipForm;
    pass();
    EXPECT_EQ(gTipForm, nullptr);
}

TEST_F(IdleWithDocument, AMovedLineCountRefreshesTheShownMessages)
{
    ASSERT_TRUE(doc);
    window->ResultsPageControl->setCurrentWidget(window->MessagesSheet);
    window->ApplicationEvents1Idle();
    const int64_t lines = doc->editDocument->lineCount();
    EXPECT_EQ(doc->messageListState, lines);
    window->LMDEdit1->append(QStringLiteral("\n<p>more</p>\n"));
    window->ApplicationEvents1Idle();
    EXPECT_EQ(doc->messageListState, doc->editDocument->lineCount());
    EXPECT_GT(doc->messageListState, lines);
}

TEST_F(IdleWithDocument, LiveSpellingComesBackOnTheFiftiethPassOnceTheCaretLeftTheLastLine)
{
    ASSERT_TRUE(doc);
    program->iface->Flags3 |= interfaceclass::Flags3Bits::LIVE_SPELLING;
    // Selecting the tab with the caret on the last line holds live spelling back.
    window->LMDEdit1->setCursorPosition(int(doc->editDocument->lineCount()) - 1, 0);
    window->selectTabWithIndex(window->LMDTabControl1, 0, 0, nullptr);
    ASSERT_TRUE(window->mwFlags & TQVLMWForm::MW_LIVE_SPELL_RECHECK);
    EXPECT_FALSE(window->controllers().spell().liveSpellingOption());
    while (window->idleCount() % 50 != 49)
        window->ApplicationEvents1Idle();
    window->ApplicationEvents1Idle(); // the 50th: the caret is still on the last line
    EXPECT_TRUE(window->mwFlags & TQVLMWForm::MW_LIVE_SPELL_RECHECK);
    window->LMDEdit1->setCursorPosition(0, 0);
    window->ApplicationEvents1Idle();
    while (window->idleCount() % 50 != 0)
        window->ApplicationEvents1Idle();
    EXPECT_FALSE(window->mwFlags & TQVLMWForm::MW_LIVE_SPELL_RECHECK);
    EXPECT_TRUE(window->controllers().spell().liveSpellingOption());
}

// A caret move in a one-line document holds live spelling as the tab's
// selection does; a second line and the fiftieth pass bring it back.
TEST_F(IdleWithDocument, ACaretMoveOnTheOnlyLineHoldsLiveSpelling)
{
    // Far past the caret panel's throttle, every reading a second later.
    window->tickSource = [tick = int64_t(1) << 40]() mutable { return tick += 1000; };
    fileinfoclass *one = openFile(QStringLiteral("one.txt"), "teh word");
    ASSERT_TRUE(one);
    program->iface->Flags3 |= interfaceclass::Flags3Bits::LIVE_SPELLING;
    window->updateView2Int(TQVLMWForm::V2_LIVE_SPELLING);
    window->mwFlags &= ~TQVLMWForm::MW_LIVE_SPELL_RECHECK;
    ASSERT_TRUE(window->controllers().spell().liveSpellingOption());
    window->LMDEdit1->setCursorPosition(0, 3);
    // The view tells the caret's move with its next update.
    ASSERT_TRUE(qvSpinUntil([&] { return window->StatusBar_Location->text() == QStringLiteral("1: 4"); }));
    EXPECT_TRUE(window->mwFlags & TQVLMWForm::MW_LIVE_SPELL_RECHECK);
    EXPECT_FALSE(window->controllers().spell().liveSpellingOption());
    window->LMDEdit1->append(QStringLiteral("\nmore"));
    window->LMDEdit1->setCursorPosition(0, 1);
    while (window->idleCount() % 50 != 0)
        window->ApplicationEvents1Idle();
    window->ApplicationEvents1Idle();
    while (window->idleCount() % 50 != 0)
        window->ApplicationEvents1Idle();
    EXPECT_FALSE(window->mwFlags & TQVLMWForm::MW_LIVE_SPELL_RECHECK);
    EXPECT_TRUE(window->controllers().spell().liveSpellingOption());
}

// The stored find dialog options, read by the first pass.
class IdleSearchOptions : public Idle, public ::testing::WithParamInterface<const char *> {
protected:
    void beforeWindow() override { program->iface->EditorSearchDlgOptions = QString::fromLatin1(GetParam()); }
};

TEST_P(IdleSearchOptions, ThreeNumbersChangeOnlyThePositionFiveSetTheWidth)
{
    const KySearch::DlgOptions &o = window->controllers().search().dialogOptions();
    EXPECT_EQ(o.Position & 0x3u, 0x3u);
    const bool five = QString::fromUtf16(program->iface->EditorSearchDlgOptions.c_str()).startsWith("1,5,");
    EXPECT_EQ(o.Direction, five ? KySearch::DIR_BACKWARD : KySearch::DIR_FORWARD);
    EXPECT_EQ(o.Start, five ? KySearch::START_TEXT : KySearch::START_CARET);
    EXPECT_EQ(o.findDialogWidth, five ? 420 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stored, IdleSearchOptions, ::testing::Values("1,3,1,1,1,", "1,5,1,1,1,3,420,"));

} // namespace
