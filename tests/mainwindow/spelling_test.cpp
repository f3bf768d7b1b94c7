// Spelling in the main window, offscreen with the real engine and the
// installed en_US dictionary: the dialog check over markup (where it stops,
// Change with undo, Change All, Add kept for a new component), Spell Check
// All over three tabs, the auto-correct list rule, the view a check takes,
// the refusals, live spelling's marks (after an idle pass, gone once
// corrected, only on screen in a large document, the context menu), and the
// engine's spelling options ruling the component once their page is closed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "editor/spelling/KySpellDialog.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KySpellComponent.h"
#include "qv_engine_dialogs.h"
#include "qv_test_env.h"

// Drives the main window's spell checking as a user would and compares the stops, the message
// boxes, the document text and the marks with what is expected. The fixture sets up the program,
// its options and an empty dictionary folder first; a test may then add list files or change flags
// before it calls makeWindow, opens files as tabs and starts a check. Each stop of the dialog goes
// to a scripted answerer, which records the word and returns the next action, while message boxes
// land in a recorder. Live spelling has no dialog, so those tests run its pass by hand and read
// the indicator at given offsets. This printer lets a failed comparison show a QString as readable
// text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Action = TKySpellDialog::Action;

// Makes the one QApplication on first use and hands the same one to every later test. It keeps a
// reference to argc and uses argv for its whole life, so both have static storage instead of
// living on the stack.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "spelling_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}


// Replaces the stop's red word in the dialog's sentence, as a user typing over it.
void typeOverWord(TKySpellDialog &d, const QString &with)
{
    const QString sentence = d.SentenceEdit->toPlainText();
    // Takes the first match in the sentence, so a test's sentence must not hold the same letters
    // before the word meant. In "Teh tset and teh cat." the word "tset" is found at 4.
    const qsizetype at = sentence.indexOf(toQString(d.stopWord));
    QTextCursor c(d.SentenceEdit->document());
    // The first call drops the anchor at the word's start and the second drags the position to its
    // end, 4 to 8 for "tset". With that range selected, insertText replaces the word instead of
    // adding to it.
    c.setPosition(int(at));
    c.setPosition(int(at + qsizetype(d.stopWord.size())), QTextCursor::KeepAnchor);
    c.insertText(with);
}

// The engine's spelling page, filled in and closed with OK.
struct SpellPage {
    // The defaults leave both boxes clear and both texts empty, so a test can pass {} to put the
    // page back.
    bool repeatedWords = false;
    bool ignoreAllCapitals = false;
    QString dictionary;
    // The whole text of the ignore list box; the test writes its word on a line of its own.
    QString ignored;
};

// Shared set-up and helpers for the spelling tests. The window is not made in SetUp, because some
// tests must write dictionary files or change option flags before it exists.
class Spelling : public ::testing::Test {
protected:
    // The application comes before any widget, and the program before its options can be read. A
    // failed ASSERT here skips the test body, but TearDown still runs, where resetting an empty
    // pointer does no harm.
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        program->iface->TipFlags = 0;
        program->iface->TipFlags2 = 0;
        // Live spelling and auto-correct start switched off, whatever the settings just read say,
        // so a test sees them at work only after turning them on itself.
        program->iface->Flags3 &= ~interfaceclass::Flags3Bits::LIVE_SPELLING;
        program->iface->Flags4 &= ~interfaceclass::Flags4Bits::AUTOCORRECT_IN_DIALOG;
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        userFolder = QString::fromStdU16String(std::u16string(program->userDataFolder().c_str())) +
                     QStringLiteral("/Dictionary");
        // Words and lists left by an earlier test would change which words stop: a "Blorvish"
        // added once would be accepted from then on. The folder is therefore emptied before each
        // test.
        QDir(userFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(userFolder));
    }
    void makeWindow()
    {
        window = std::make_unique<TQVLMWForm>();
        window->resize(1000, 700);
        window->show();
        // Runs the idle handler by hand, so the window has been through an idle pass before a test
        // opens its first document.
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The answerer is static and its lambda holds this fixture's pointer, so it must be
        // cleared before the fixture is destroyed. The window then goes before the program it was
        // built on.
        KySpellDialogRun::answerer = nullptr;
        window.reset();
        program.reset();
    }
    // Writes the text as UTF-8 into the temporary folder and opens it as a new tab. An ASSERT that
    // fails here leaves only this helper, so the calling test goes on and fails in its later
    // checks.
    void open(const char *name, const QString &text)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        // Closing writes out the buffered bytes; the tab opened below reads the file from disk.
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(path.toStdU16String().c_str()));
        args.flags = AddNewFileTabArgsClass::FLAG_NO_VALIDATE;
        ASSERT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
    }
    KyEditView *view() { return window->LMDEdit1; }
    QString text() { return view()->editDocument()->text(); }
    // Answers each stop with the next action (Cancel once they run out) and
    // records the stops' words.
    void script(std::vector<std::function<Action(TKySpellDialog &)>> steps)
    {
        // std::function may copy its target, so the queue is held by a shared pointer: every copy
        // of the answerer then takes steps from the same queue.
        auto queue = std::make_shared<std::vector<std::function<Action(TKySpellDialog &)>>>(std::move(steps));
        KySpellDialogRun::answerer = [this, queue](TKySpellDialog &d) {
            // The word is recorded before an answer is chosen, so a stop that ends in Cancel
            // counts too. The list grows across calls of script, and tests that run a second check
            // clear it themselves.
            stops << toQString(d.stopWord);
            if (queue->empty()) return TKySpellDialog::Cancel;
            // Copied out before the erase, which destroys the queue's own element.
            auto step = queue->front();
            queue->erase(queue->begin());
            return step(d);
        };
    }
    // Wraps a plain button press as a step, for stops where the dialog's fields are left as they
    // are.
    static std::function<Action(TKySpellDialog &)> press(Action a)
    {
        return [a](TKySpellDialog &) { return a; };
    }
    // Looks the recorder up on each call and returns a reference, so it follows answers.replace
    // and a test can clear the list through it.
    std::vector<KyMessageDescription> &boxes() { return answers.answers->seen; }
    // Takes an offset in the document and turns it into the view's own position before asking for
    // the spelling indicator there.
    bool markedAt(int64_t offset)
    {
        return view()->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, KyEditView::kSpellIndicator,
                                     long(view()->positionFromOffset(offset))) != 0;
    }
    // Needs the window: the flag alone is only stored, and updateView2Int is what tells the view
    // about it.
    void liveOn()
    {
        program->iface->Flags3 |= interfaceclass::Flags3Bits::LIVE_SPELLING;
        window->updateView2Int(TQVLMWForm::V2_LIVE_SPELLING);
    }
    // The idle work after an event: the live-spelling timer's pass.
    void idlePass()
    {
        QApplication::processEvents();
        // Calls the pass directly instead of waiting for the timer, so a test does not depend on
        // timing.
        window->controllers().spell().liveSpellNow();
    }

    void setEnginePage(const SpellPage &page)
    {
        bool shown = false;
        // Has to be registered before the click below, which does not return until the modal
        // dialog is closed. Capturing by reference is sound because the callback runs during that
        // click, while page and shown are still alive.
        qvOnNextModalDialog([&](QWidget *d) {
            shown = true;
            d->findChild<QCheckBox *>(QStringLiteral("flag_1035_0x20"))->setChecked(page.repeatedWords);
            d->findChild<QCheckBox *>(QStringLiteral("SpellIgnoreAllCapitals"))->setChecked(page.ignoreAllCapitals);
            d->findChild<QLineEdit *>(QStringLiteral("SpellLanguage"))->setText(page.dictionary);
            d->findChild<QPlainTextEdit *>(QStringLiteral("SpellIgnoreList"))->setPlainText(page.ignored);
            static_cast<QDialog *>(d)->accept();
        });
        window->controllers().spell().OptionsSpellCheckerClick();
        // Without this a page that never opened would pass unnoticed, and the test would go on
        // with the old options.
        EXPECT_TRUE(shown);
    }

    QTemporaryDir dir;
    ScopedAnswers answers;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    QString userFolder;
    QStringList stops;
};

// Misspellings are planted where they must not stop as well as where they must: in the title, alt
// and src values, in a web address and in an entity name. Only "tset", "speling" and "linnk" stand
// in the text itself.
const QString kMarkup = toQString(
    u"<html><body><p title=\"Tooltp here\">This is a tset of the speling. Quorvale checks HTML.</p>\n"
    u"<img alt=\"Picure\" src=\"imgs/phto.png\">\n"
    u"<p>See http://exmple.com/pathh and &nbps; then <a href=\"x\">linnk</a> now.</p>\n"
    u"</body></html>");

TEST_F(Spelling, TheDialogStopsAtTheTextWordsOnly)
{
    makeWindow();
    open("a.html", kMarkup);
    // One answer more than the three stops expected. A wrong fourth stop would be passed over and
    // show up in the list, instead of cancelling the check.
    script({press(Action::Ignore), press(Action::Ignore), press(Action::Ignore), press(Action::Ignore)});
    window->controllers().spell().ToolsSpellCheckClick();
    EXPECT_EQ(stops, (QStringList{toQString(u"tset"), toQString(u"speling"), toQString(u"linnk")}));
    ASSERT_EQ(boxes().size(), 1u); // the end message
    EXPECT_EQ(boxes()[0].caption, toQString(u"Quorvale: Spell Check"));
    EXPECT_TRUE(boxes()[0].text.startsWith(toQString(u"The spell check is complete.")));
    // The first paragraph has ten words and the second gives "See", "and", "then", "linnk" and
    // "now", which makes 15. The address, the entity and the attribute values add nothing to the
    // count.
    EXPECT_TRUE(boxes()[0].text.contains(toQString(u"Words checked: 15"))) << boxes()[0].text.toStdString();
    EXPECT_EQ(text(), kMarkup);
}

TEST_F(Spelling, ChangeIsOneUndoStepAndChangeAllCoversLaterWords)
{
    makeWindow();
    open("a.html", toQString(u"<p>Teh tset and teh cat.</p>\n<p>teh speling</p>"));
    script({press(Action::Ignore), // "Teh": capitalised, a word of its own
            [](TKySpellDialog &d) {
                typeOverWord(d, QStringLiteral("test"));
                return Action::Change;
            },
            [](TKySpellDialog &d) {
                // Picks a suggestion from the list and leaves the sentence alone, the other way to
                // give a replacement besides typing over the word.
                d.SuggestionsList->setCurrentItem(
                    d.SuggestionsList->findItems(QStringLiteral("the"), Qt::MatchExactly).value(0));
                // Covers the "teh" in the second paragraph as well, so the next stop is already
                // "speling". "Teh" was passed over earlier and keeps its spelling.
                return Action::ChangeAll;
            },
            [](TKySpellDialog &d) {
                d.SuggestionsList->setCurrentItem(
                    d.SuggestionsList->findItems(QStringLiteral("spelling"), Qt::MatchExactly).value(0));
                return Action::Change;
            }});
    window->controllers().spell().ToolsSpellCheckClick();
    EXPECT_EQ(stops, (QStringList{toQString(u"Teh"), toQString(u"tset"), toQString(u"teh"), toQString(u"speling")}));
    EXPECT_EQ(text(), toQString(u"<p>Teh test and the cat.</p>\n<p>the spelling</p>"));
    // Change All leaves one undo step for each word it replaced, not one for the whole. Three
    // steps therefore lead back to the text with only "test" changed, and a fourth restores the
    // original.
    view()->undo(); // "spelling"
    view()->undo(); // the second "the"
    view()->undo(); // the first "the"
    EXPECT_EQ(text(), toQString(u"<p>Teh test and teh cat.</p>\n<p>teh speling</p>"));
    view()->undo();
    EXPECT_EQ(text(), toQString(u"<p>Teh tset and teh cat.</p>\n<p>teh speling</p>"));
}

TEST_F(Spelling, EditingTheSentenceBeyondTheWordChangesWhatWasEdited)
{
    makeWindow();
    open("a.html", toQString(u"One tset here. Two more."));
    script({[](TKySpellDialog &d) {
        // Adds a comma after the corrected word, so replacing "tset" alone would not be enough.
        // The edited sentence must reach the document while "Two more." after it stays untouched.
        d.SentenceEdit->setPlainText(QStringLiteral("One test, here."));
        return Action::Change;
    }});
    window->controllers().spell().ToolsSpellCheckClick();
    EXPECT_EQ(text(), toQString(u"One test, here. Two more."));
    EXPECT_EQ(stops, QStringList{toQString(u"tset")});
}

TEST_F(Spelling, RepeatedWordsStopAndChangeDeletesOne)
{
    makeWindow();
    open("a.txt", toQString(u"It is the the end."));
    // Nothing is typed or selected here. On a repeated word, Change with the sentence as it stands
    // takes out one of the two, together with a space.
    script({[](TKySpellDialog &d) {
        EXPECT_TRUE(d.stopRepeated);
        return Action::Change;
    }});
    window->controllers().spell().ToolsSpellCheckClick();
    EXPECT_EQ(stops, QStringList{toQString(u"the")});
    EXPECT_EQ(text(), toQString(u"It is the end."));
}

TEST_F(Spelling, AddKeepsTheWordForANewComponent)
{
    makeWindow();
    open("a.txt", toQString(u"Blorvish and Blorvish again."));
    script({press(Action::Add)});
    window->controllers().spell().ToolsSpellCheckClick();
    EXPECT_EQ(stops, QStringList{toQString(u"Blorvish")}); // the second is in the list now
    KySpellComponent fresh;
    fresh.setOptions(KySpellOptions());
    // The new component refuses the word until the file is attached below, which shows that the
    // word comes from the saved file and not from state shared with the window's component.
    EXPECT_FALSE(fresh.wordAcceptable(u"Blorvish"));
    fresh.addCustomDictionary(userFolder + QStringLiteral("/UserWords.txt"), true);
    EXPECT_TRUE(fresh.wordAcceptable(u"Blorvish"));
    // Written whole through a temporary file: nothing else is left beside it.
    EXPECT_EQ(QDir(userFolder).entryList(QDir::Files), QStringList{QStringLiteral("UserWords.txt")});
}

TEST_F(Spelling, TheTipIsDrawnOncePerRunForDocumentChecks)
{
    makeWindow();
    int draws = 0;
    // Replaces the random source with a counter. Two checks are started but one draw is expected,
    // so the fact that it was made must outlast a single check.
    window->controllers().spell().tipRandom = [&draws] {
        ++draws;
        return 3; // the winning draw; the tip's own bit (clear here) still decides
    };
    open("a.txt", toQString(u"fine words"));
    script({});
    window->controllers().spell().ToolsSpellCheckClick();
    window->controllers().spell().ToolsSpellCheckAllClick();
    EXPECT_EQ(draws, 1);
}

TEST_F(Spelling, IgnoreAllAcceptsTheWordForTheRun)
{
    makeWindow();
    open("a.txt", toQString(u"zorbel and zorbel"));
    // Only one answer is scripted for two "zorbel"s. If the second stopped as well, it would be
    // recorded and the comparison would fail.
    script({press(Action::IgnoreAll)});
    window->controllers().spell().ToolsSpellCheckClick();
    EXPECT_EQ(stops, QStringList{toQString(u"zorbel")});
    EXPECT_TRUE(window->spellChecker()->wordAcceptable(u"zorbel"));
}

TEST_F(Spelling, CheckAllShowsOneEndMessageAndCancelCanStopTheRun)
{
    makeWindow();
    open("one.txt", toQString(u"first wrd"));
    open("two.txt", toQString(u"second wrd"));
    open("three.txt", toQString(u"third wrd"));
    script({press(Action::Ignore), press(Action::Ignore), press(Action::Ignore)});
    window->controllers().spell().ToolsSpellCheckAllClick();
    EXPECT_EQ(stops.size(), 3);
    ASSERT_EQ(boxes().size(), 1u);
    // Each document has two words, so the end message counts the last document alone; a total for
    // the run would be 6.
    EXPECT_TRUE(boxes()[0].text.contains(toQString(u"Words checked: 2")));

    // Cancel in the first and Yes: no other document is checked.
    stops.clear();
    // The new recorder starts empty, so the single box counted below is the question itself: after
    // Yes no end message follows.
    answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
    script({press(Action::Cancel)});
    window->controllers().spell().ToolsSpellCheckAllClick();
    EXPECT_EQ(stops.size(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, toQString(u"Quorvale: Cancel Remaining Spell Checks?"));
    EXPECT_EQ(boxes()[0].instruction, toQString(u"Cancel spell checks?"));
}

// The question follows only the check the user cancelled: an empty document
// after it is refused without asking again.
TEST_F(Spelling, CheckAllAsksToStopOnlyAfterACancelledCheck)
{
    makeWindow();
    open("one.txt", toQString(u"first wrd"));
    open("two.txt", QString());
    open("three.txt", toQString(u"third wrd"));
    answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDNO}));
    // The two actions are for the first and the third document, since the empty one between them
    // is refused before any stop. No is the only scripted box answer, given to the one question
    // asked.
    script({press(Action::Cancel), press(Action::Ignore)});
    window->controllers().spell().ToolsSpellCheckAllClick();
    EXPECT_EQ(stops.size(), 2);
    QStringList instructions;
    for (const KyMessageDescription &b : boxes())
        instructions << b.instruction;
    EXPECT_EQ(instructions,
              (QStringList{toQString(u"Cancel spell checks?"), toQString(u"Can't spell check an empty document."),
                           toQString(u"Spell check complete.")}));
}

// The list is written before the window is made. The same document is then checked twice: with the
// option off "wrng" is a stop like any other, and with it on the word becomes "wrong" without a
// stop.
TEST_F(Spelling, TheAutoCorrectListTakesPartOnlyWithItsOption)
{
    QFile list(userFolder + QStringLiteral("/autocorrect.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("wrng=wrong\n");
    list.close();
    makeWindow();
    open("a.txt", toQString(u"a wrng turn"));
    script({press(Action::Ignore)});
    window->controllers().spell().ToolsSpellCheckClick();
    EXPECT_EQ(stops, QStringList{toQString(u"wrng")});
    EXPECT_EQ(text(), toQString(u"a wrng turn"));
    ASSERT_NE(window->controllers().spell().customDictionary(u"autocorrect"), nullptr); // back in the list

    stops.clear();
    program->iface->Flags4 |= interfaceclass::Flags4Bits::AUTOCORRECT_IN_DIALOG;
    window->controllers().spell().ToolsSpellCheckClick();
    EXPECT_TRUE(stops.isEmpty());
    EXPECT_EQ(text(), toQString(u"a wrong turn"));
}

TEST_F(Spelling, TheFocusedStructureViewGivesTheDocumentView)
{
    makeWindow();
    open("a.txt", toQString(u"text"));
    KyEditDocument structure;
    structure.setUtf8Text("read only", 9, false);
    structure.setReadOnly(true);
    window->LMDStructureEdit->setEditDocument(&structure);
    window->LMDStructureEdit->setFocus();
    QApplication::processEvents();
    // The comparison runs only if the structure view really took the focus, as it would prove
    // nothing otherwise.
    if (window->focusWidget() == window->LMDStructureEdit) {
        EXPECT_EQ(window->controllers().spell().viewToCheck(), window->activeEditView());
    }
    window->LMDEdit1->setFocus();
    EXPECT_EQ(window->controllers().spell().viewToCheck(), window->LMDEdit1);
    // The structure document is a local and dies at the end of this body, while the window lives
    // until TearDown. The view must let go of it first.
    window->LMDStructureEdit->setEditDocument(nullptr);
}

// F7 checks the editor that has the focus when the user can type in it (a
// scratch pad), else the document's view.
TEST_F(Spelling, F7ChecksTheFocusedEditorTheUserCanTypeIn)
{
    makeWindow();
    open("a.txt", toQString(u"a documnt"));
    // The 12 is the length of the text in bytes and has to change with it.
    window->LMDScratchPad1EditDoc->setUtf8Text("a scrtch pad", 12, false);
    window->ResultsPageControl->setCurrentWidget(window->ScratchSheet);
    window->activateWindow();
    // The pad keeps the focus in both cases and only its read-only state differs, so that alone
    // moves the check from the pad's "scrtch" to the document's "documnt".
    const struct {
        bool padReadOnly;
        const char16_t *stop;
    } cases[] = {{false, u"scrtch"}, {true, u"documnt"}};
    for (const auto &c : cases) {
        window->LMDScratchPad1Edit->setReadOnly(c.padReadOnly);
        window->LMDScratchPad1Edit->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(window->focusWidget(), window->LMDScratchPad1Edit);
        stops.clear();
        script({press(Action::Ignore)});
        window->action("ToolsSpellCheck")->trigger();
        // value(0) gives an empty string when nothing stopped, so that case fails the comparison
        // instead of reading past the end of the list.
        EXPECT_EQ(stops.value(0), toQString(c.stop)) << c.padReadOnly;
    }
}

TEST_F(Spelling, EmptyAndReadOnlyDocumentsAreRefused)
{
    makeWindow();
    struct Case {
        QString text;
        bool readOnly;
        const char16_t *instruction;
    } cases[] = {
        {QString(), false, u"Can't spell check an empty document."},
        {toQString(u"some wrds"), true, u"Can't spell check a read only document."},
    };
    int n = 0;
    for (const Case &c : cases) {
        open(QStringLiteral("doc%1.txt").arg(++n).toLatin1().constData(), c.text);
        view()->editDocument()->setReadOnly(c.readOnly);
        // Boxes and stops from the case before must go, because each case expects exactly one box
        // and no stop.
        boxes().clear();
        stops.clear();
        script({});
        window->controllers().spell().ToolsSpellCheckClick();
        EXPECT_TRUE(stops.isEmpty());
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, toQString(u"Quorvale: Cannot Spell Check"));
        EXPECT_EQ(boxes()[0].instruction, toQString(c.instruction));
    }
}

TEST_F(Spelling, SelectionOnlyChecksTheSelection)
{
    makeWindow();
    open("a.txt", toQString(u"frst scond thrd"));
    // Positions 5 to 10 cover just "scond". The words on both sides are misspelt too, so a check
    // that ran past the selection would record an extra stop.
    view()->SendScintilla(QsciScintillaBase::SCI_SETSEL, 5UL, 10L);
    script({press(Action::Ignore)});
    window->controllers().spell().EditorPopupSpellCheckClick();
    EXPECT_EQ(stops, QStringList{toQString(u"scond")});
}

TEST_F(Spelling, LiveMarksFollowEditsAndGoWhenOff)
{
    makeWindow();
    open("a.html", toQString(u"<p title=\"Tooltp\">Ths is fine</p>\nsecnd line"));
    liveOn();
    idlePass();
    // The opening tag takes 18 characters, so "Ths" starts at 18, "is" at 22 and the second line
    // at 34. The correction below adds one letter, which moves "secnd" to 35.
    EXPECT_TRUE(markedAt(18));  // "Ths"
    EXPECT_FALSE(markedAt(22)); // "is"
    EXPECT_FALSE(markedAt(11)); // the title attribute is markup
    EXPECT_TRUE(markedAt(34));  // "secnd"
    // A correction: the mark goes after the next pass, not inside the edit.
    view()->SendScintilla(QsciScintillaBase::SCI_SETSEL, 18UL, 21L);
    view()->replaceSelectedText(QStringLiteral("This"));
    idlePass();
    EXPECT_FALSE(markedAt(18));
    EXPECT_TRUE(markedAt(35));
    // Off: every mark goes.
    window->controllers().spell().OptionsLiveSpellClick();
    EXPECT_FALSE(markedAt(35));
    EXPECT_FALSE(window->controllers().spell().liveSpellingOption());
}

// One edit rechecks only the words around it: after each edit the marks are
// those a check of the whole screen gives (live spelling off and on again).
TEST_F(Spelling, LiveMarksAfterOneEditAreThoseOfAWholeCheck)
{
    makeWindow();
    const QString page = toQString(
        u"<p class=\"cel\">Ths is fine</p> wrd\nhelloworld <a href=\"http://exmple.com/x\">lnk</a>");
    open("edits.html", page);
    liveOn();
    idlePass();
    using Sci = QsciScintillaBase;
    // Collects the marked stretches as start and end pairs by walking from one indicator boundary
    // to the next, so two states of the page can be compared as a whole.
    auto marks = [this] {
        std::vector<std::pair<long, long>> out;
        const long length = view()->SendScintilla(Sci::SCI_GETLENGTH);
        for (long pos = 0; pos < length;) {
            const long end = view()->SendScintilla(Sci::SCI_INDICATOREND, KyEditView::kSpellIndicator, pos);
            // When the call gives no later position, the rest of the document counts as one
            // stretch. Each turn thus moves forward and the loop ends.
            const long runEnd = end > pos ? end : length;
            if (view()->SendScintilla(Sci::SCI_INDICATORVALUEAT, KyEditView::kSpellIndicator, pos))
                out.emplace_back(pos, runEnd);
            pos = runEnd;
        }
        return out;
    };
    const struct {
        const char *name;
        long at, remove;
        const char *insert;
    } edits[] = {
        {"a letter that finishes a word", 18, 0, "i"},   // "Ths" -> "This"
        {"a letter that spoils a word", 23, 0, "q"},     // "fine" -> "fqine"
        {"a space that splits a word", 38, 0, " "},      // "helloworld" -> "hello world"
        {"a removed space that joins words", 20, 1, ""}, // "Ths is" -> "Thsis"
        {"a letter inside an attribute", 14, 0, "l"},    // class="cel" -> "cell"
        {"a letter inside an address", 58, 0, "a"},      // inside the href
        {"a letter right after a tag", 16, 0, "x"},      // ">Ths" -> ">xThs"
        {"a word typed at the line's end", 31, 0, " speling"},
        {"a letter in the last word", 73, 0, "i"}, // "lnk" -> "link"
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.name);
        const QByteArray bytes = page.toUtf8();
        // Every edit starts from the same page, so its offsets do not depend on the edits before
        // it.
        view()->editDocument()->setUtf8Text(bytes.constData(), size_t(bytes.size()), false);
        // The click is a toggle: off drops the marks left from the previous edit and on starts
        // afresh. Clicks come in pairs throughout the loop, so live spelling is on whenever a pass
        // runs.
        window->controllers().spell().OptionsLiveSpellClick();
        window->controllers().spell().OptionsLiveSpellClick();
        idlePass();
        if (e.remove) view()->SendScintilla(Sci::SCI_DELETERANGE, (unsigned long)e.at, e.remove);
        if (*e.insert) view()->SendScintilla(Sci::SCI_INSERTTEXT, (unsigned long)e.at, e.insert);
        idlePass();
        const auto afterEdit = marks();
        window->controllers().spell().OptionsLiveSpellClick(); // off: every mark goes
        window->controllers().spell().OptionsLiveSpellClick(); // on: the whole screen is checked
        idlePass();
        EXPECT_EQ(afterEdit, marks()) << view()->text().toStdString();
        // Two empty lists would also be equal, so this makes sure that there were marks to
        // compare.
        EXPECT_FALSE(afterEdit.empty());
    }
}

// Keys typed into the window: the word the caret is in gets its mark once
// the caret leaves it.
TEST_F(Spelling, AWordTypedWithKeysIsMarkedWhenTheCaretLeavesIt)
{
    makeWindow();
    open("typed.html", toQString(u"<p>one</p>\n"));
    liveOn();
    idlePass();
    view()->setFocus();
    view()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 6UL); // after "one"
    // Sends a key press straight to the view and then runs a pass, so the marks are looked at
    // after every single key. The character comes from the event's text, which is why all letters
    // can share one key code.
    auto key = [this](const QString &text, int code = Qt::Key_A) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(view(), &press);
        idlePass();
    };
    for (const QChar c : QStringLiteral(" wrng"))
        key(QString(c), c == u' ' ? Qt::Key_Space : Qt::Key_A);
    EXPECT_EQ(text(), toQString(u"<p>one wrng</p>\n"));
    EXPECT_FALSE(markedAt(8)) << "the caret is still in the word";
    // Typing left the caret at 11, just behind "wrng", which starts at 7. Left moves it to 10,
    // still within the word; Home then takes it out.
    key(QString(), Qt::Key_Left);
    EXPECT_FALSE(markedAt(8)) << "the caret moved inside the word";
    key(QString(), Qt::Key_Home);
    EXPECT_TRUE(markedAt(8));
    EXPECT_FALSE(markedAt(4));
}

TEST_F(Spelling, TheContextMenuOffersSuggestionsIgnoreAllAndAddFirst)
{
    makeWindow();
    open("a.txt", toQString(u"one tset\n")); // live spelling rests on a document's only line
    liveOn();
    idlePass();
    ASSERT_TRUE(markedAt(5));
    view()->setFocus();
    view()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 6UL);
    // The signal is sent by hand, which fills the menu without showing it; a menu that was really
    // open would wait for the user.
    emit window->EditorPopupMenu->aboutToShow();
    const QList<QAction *> items = window->EditorPopupMenu->actions();
    ASSERT_GE(items.size(), 3);
    QStringList names;
    for (QAction *a : items) {
        // The spelling entries stand above the first separator, so the names end there. The last
        // two of them must be the fixed commands, and what comes before them the suggestions.
        if (a->isSeparator()) break;
        names << a->objectName();
    }
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList{toQString(u"SpellIgnoreAll"), toQString(u"SpellAddWord")}));
    EXPECT_EQ(names.front(), toQString(u"SpellSuggestion"));
    QAction *test = nullptr;
    for (QAction *a : items)
        if (a->text() == QStringLiteral("test")) test = a;
    ASSERT_NE(test, nullptr);
    test->trigger();
    EXPECT_EQ(text(), toQString(u"one test\n"));
}

TEST_F(Spelling, ALargeDocumentIsMarkedOnlyWhereItIsShown)
{
    program->iface->Flags40 &= ~interfaceclass::Flags40Bits::WORD_WRAP; // wrapping lays out every line
    makeWindow();
    QByteArray big;
    const QByteArray line = "Somee text with a mispeled word on every line of this document.\n";
    big.reserve(50 * 1024 * 1024 + line.size());
    while (big.size() < 50 * 1024 * 1024)
        big += line;
    open("big.txt", QString::fromLatin1(big));
    liveOn();
    idlePass();
    EXPECT_TRUE(markedAt(0));
    const int64_t farLine = 500000;
    EXPECT_FALSE(markedAt(view()->lineStartOffset(farLine)));
    // Scrolling is the only change before the second pass, so it must be the new position on
    // screen that gets the line marked.
    view()->setFirstVisibleLine(int(farLine));
    idlePass();
    EXPECT_TRUE(markedAt(view()->lineStartOffset(farLine)));
}

} // namespace

TEST_F(Spelling, TheEngineSpellingOptionsRuleTheDialogAndLiveMarks)
{
    // A dictionary of two words, found among the user's lists.
    for (const auto &[file, content] :
         {std::pair{"xx_TEST.aff", "SET UTF-8\n"}, {"xx_TEST.dic", "2\nblorp\nzimble\n"}}) {
        QFile f(userFolder + u'/' + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    makeWindow();
    ASSERT_GE(program->cfghandle(), 0);
    window->controllers().spell().reloadOptions();
    const QString sample = toQString(u"Wrnog NASAQX the the blorp\n"); // live spelling rests on an only line
    open("a.txt", sample);
    liveOn();
    // Runs a dialog check and a live pass over the same text and returns both results. Eight
    // Ignores are more than any case here needs, so the check never ends early in a Cancel. Only
    // three words are tried for marks; "the" is looked at through the stops alone.
    auto checked = [&] {
        stops.clear();
        script(std::vector<std::function<Action(TKySpellDialog &)>>(8, press(Action::Ignore)));
        window->controllers().spell().ToolsSpellCheckClick();
        idlePass();
        QStringList marked;
        for (const QString &w : {toQString(u"Wrnog"), toQString(u"NASAQX"), toQString(u"blorp")})
            if (markedAt(sample.indexOf(w))) marked << w;
        return std::pair{stops, marked};
    };

    // The engine's defaults: en_US, nothing ignored, repeated words not reported.
    const QStringList defaults = {toQString(u"Wrnog"), toQString(u"NASAQX"), toQString(u"blorp")};
    EXPECT_EQ(checked(), std::pair(defaults, defaults));

    // Three of the words change sides: "Wrnog" is on the ignore list, "NASAQX" is all capitals,
    // and the second "the" is now reported as repeated. "blorp" is still unknown, so it stops and
    // is the only one marked.
    setEnginePage({true, true, QString(), toQString(u"Wrnog\n")});
    EXPECT_EQ(checked(),
              std::pair(QStringList{toQString(u"the"), toQString(u"blorp")}, QStringList{toQString(u"blorp")}));

    // Neither "the" is in the small dictionary; Ignore passes over one at a time.
    setEnginePage({false, false, toQString(u"xx_TEST"), QString()});
    EXPECT_EQ(checked(),
              std::pair(QStringList{toQString(u"Wrnog"), toQString(u"NASAQX"), toQString(u"the"), toQString(u"the")},
                        QStringList{toQString(u"Wrnog"), toQString(u"NASAQX")}));

    // The options stay with the engine's configuration: put its defaults back.
    setEnginePage({});
    // Reads the options from the component itself, so this also shows that closing the page passed
    // the restored dictionary on to it.
    EXPECT_EQ(window->spellChecker()->options().mainDictionary, u"en_US");
}
