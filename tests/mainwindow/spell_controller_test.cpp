// The spelling controller over a fake host, with no main window: which
// views can be checked, a check refused before start-up or on an empty
// document, all documents with a cancel between them, the check's hooks,
// live spelling on and off, and the word being typed left unmarked until
// the caret leaves it or typing pauses.
#include <gtest/gtest.h>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/settings/KyRegistryExW.h"
#include "controller_fixture.h"
#include "editor/spelling/KySpellDialog.h"
#include "mainwindow/controllers/KySpellController.h"
#include "platform/KySpellComponent.h"

// The tests put text into real editor views that a fake host hands to the controller, then run
// either a full check with checkInForm() or a live pass with liveSpellNow(). Outcomes of a full
// check are read from the host's message boxes and selected tabs; those of a live pass from the
// spell indicator in the text. The fixture's ready() calls init(), which must come before any
// check because it provides the checker. KySpellDialogRun::answerer replies in place of a user and
// is shared by all tests, so TearDown() clears it.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using C = KySpellController;

// The active and last view are always the first one, which makes it the fallback. Only index 1
// gives the second view, so a third tab shows the first document again.
class FakeSpellHost : public FakeWindowHost<KySpellHost> {
public:
    // Declared before the views, so the views are destroyed first and never outlive the documents
    // they show.
    KyEditDocument documents[2];
    KyEditView views[2];
    KyEditView *focused = nullptr;
    int tabs = 0;
    std::vector<int> selected;
    int liveViewUpdates = 0;
    FakeSpellHost()
    {
        for (int i : {0, 1})
            views[i].setEditDocument(&documents[i]);
    }
    KyEditView *focusedEditView() override { return focused; }
    KyEditView *activeEditView() override { return &views[0]; }
    KyEditView *lastEditView() override { return &views[0]; }
    KyEditView *documentView(int index) override { return &views[index == 1 ? 1 : 0]; }
    int tabCount() override { return tabs; }
    void selectTab(int index) override { selected.push_back(index); }
    QMenu *editorPopupMenu() override { return nullptr; }
    void updateLiveSpellingView() override { ++liveViewUpdates; }
};

class SpellController : public ControllerTest<FakeSpellHost, KySpellController> {
protected:
    void configure() override
    {
        prg->iface->TipFlags2 = 0; // no tips
        prg->vol.firstIdle = true;
    }
    void ready() override
    {
        controller->init();
        ASSERT_NE(controller->checker(), nullptr);
    }
    void TearDown() override
    {
        // The answerer is static: left in place, it would answer the dialogs of the next test.
        KySpellDialogRun::answerer = nullptr;
        ControllerTest::TearDown();
    }
    // Positions are Scintilla byte offsets. The texts here are plain ASCII, so they equal
    // character positions.
    bool markedAt(KyEditView &view, long position)
    {
        return view.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, KyEditView::kSpellIndicator, position) != 0;
    }
    ScopedAnswers boxes;
};

TEST_F(SpellController, OnlyAnEditableDocumentWithTextCanBeChecked)
{
    KyEditView bare;
    // Starts at -1, a value that is no reason, so the 0 checked below must have been written by
    // canCheck().
    int reason = -1;
    EXPECT_FALSE(C::canCheck(nullptr, reason));
    EXPECT_FALSE(C::canCheck(&bare, reason));
    EXPECT_EQ(reason, 0);
    EXPECT_FALSE(C::canCheck(&host->views[0], reason));
    EXPECT_EQ(reason, C::SPELL_REASON_EMPTY);
    host->documents[0].setReadOnly(true);
    EXPECT_FALSE(C::canCheck(&host->views[0], reason));
    // The reasons are bits and add up: an empty document that is also read-only reports both.
    EXPECT_EQ(reason, C::SPELL_REASON_EMPTY | C::SPELL_REASON_READ_ONLY);
    host->documents[0].setReadOnly(false);
    host->views[0].setText(QStringLiteral("words"));
    EXPECT_TRUE(C::canCheck(&host->views[0], reason));
    EXPECT_EQ(reason, 0);
}

TEST_F(SpellController, TheFocusedDocumentViewIsCheckedUnlessItIsReadOnly)
{
    EXPECT_EQ(controller->viewToCheck(), &host->views[0]);
    host->focused = &host->views[1];
    EXPECT_EQ(controller->viewToCheck(), &host->views[1]);
    // The second view keeps the focus, so being read-only is the one thing that sends the check
    // back to the active view.
    host->documents[1].setReadOnly(true);
    EXPECT_EQ(controller->viewToCheck(), &host->views[0]);
}

TEST_F(SpellController, ACheckIsRefusedBeforeStartUpAndOnAnEmptyDocument)
{
    // Before start-up the refusal is silent, while the empty document below is explained in a box.
    // Both return SPELL_DONE, so the box count is what tells them apart.
    prg->vol.firstIdle = false;
    EXPECT_EQ(controller->checkInForm(C::SPELL_ONE_DOCUMENT), C::SPELL_DONE);
    EXPECT_TRUE(host->boxes.empty());
    prg->vol.firstIdle = true;
    EXPECT_EQ(controller->checkInForm(C::SPELL_ONE_DOCUMENT), C::SPELL_DONE);
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].caption, QStringLiteral("Quorvale: Cannot Spell Check"));
    EXPECT_EQ(host->boxes[0].instruction, QStringLiteral("Can't spell check an empty document."));
    host->tabs = KySpellHost::NO_TAB_CONTROL;
    EXPECT_EQ(controller->checkInForm(C::SPELL_ALL_DOCUMENTS), C::SPELL_NO_TAB_CONTROL);
}

TEST_F(SpellController, ACheckRunsItsHooksAndTheTipIsDrawnOnce)
{
    int draws = 0;
    // Counts its calls and always returns 0, the value after the comma. Two checks with one draw
    // show that the tip is chosen once and then kept.
    controller->tipRandom = [&draws] { return ++draws, 0; };
    host->views[0].setText(QStringLiteral("good words"));
    KySpellDialogRun::answerer = [](TKySpellDialog &) { return TKySpellDialog::Cancel; };
    // An option changed during a check (here before it, unsaved) is saved when it ends.
    const bool caps = controller->checker()->hasOptionFlag(KySpellOptions::IGNORE_ALL_CAPS);
    // The option is set to the opposite of its present value, so the test holds whatever the
    // default is and a saved value that was not updated would be noticed.
    controller->checker()->setOptionFlag(KySpellOptions::IGNORE_ALL_CAPS, !caps);
    controller->checkInForm(C::SPELL_ONE_DOCUMENT);
    controller->checkInForm(C::SPELL_ONE_DOCUMENT);
    EXPECT_EQ(draws, 1);
    // The setting is read from the store itself, not from the checker, which would show the new
    // value even if it had not been saved.
    KyRegistryExW store(0);
    int32_t saved = -1;
    ASSERT_TRUE(store.OpenKeyReadOnly(kSpellSettingsKey));
    EXPECT_TRUE(store.ReadInteger(u"Options", saved));
    store.done();
    EXPECT_EQ((uint32_t(saved) & KySpellOptions::IGNORE_ALL_CAPS) != 0, !caps);
    ASSERT_EQ(host->boxes.size(), 2u);
    EXPECT_EQ(host->boxes[0].text, QStringLiteral("The spell check is complete.\n\nWords checked: 2"));
    EXPECT_EQ(host->boxes[0].instruction, QStringLiteral("Spell check complete."));
}

TEST_F(SpellController, CancellingOneOfAllDocumentsCanStopTheRest)
{
    // With three tabs the host gives the first view, the second and the first again. "teh" is
    // therefore met at tabs 0 and 2, and the last check also ends as canceled.
    host->tabs = 3;
    host->views[0].setText(QStringLiteral("teh word"));
    KySpellDialogRun::answerer = [](TKySpellDialog &) { return TKySpellDialog::Cancel; };
    host->answers = {IDYES}; // cancel the remaining checks
    EXPECT_EQ(controller->checkInForm(C::SPELL_ALL_DOCUMENTS), C::SPELL_DONE);
    // Only tab 0 was selected, so the yes took effect before the next document was reached.
    EXPECT_EQ(host->selected, std::vector<int>{0});
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].caption, QStringLiteral("Quorvale: Cancel Remaining Spell Checks?"));
    // Answered no, every document is checked and the last one reports.
    host->selected.clear();
    host->boxes.clear();
    controller->checkInForm(C::SPELL_ALL_DOCUMENTS);
    EXPECT_EQ(host->selected, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(host->boxes.size(), 3u);
    EXPECT_EQ(host->boxes.back().instruction, QStringLiteral("Spell check canceled."));
}

TEST_F(SpellController, LiveSpellingMarksWordsAndLeavesNoMarkWhenOff)
{
    host->views[0].setText(QStringLiteral("a teh word"));
    controller->setLiveSpellingOption(true);
    EXPECT_TRUE(controller->liveSpellingOption());
    controller->liveSpellNow();
    // In "a teh word" the letters of "teh" are at 2 to 4 and those of "word" at 6 to 9, so 3 and 7
    // fall inside them.
    EXPECT_FALSE(markedAt(host->views[0], 0));
    EXPECT_TRUE(markedAt(host->views[0], 3));
    EXPECT_FALSE(markedAt(host->views[0], 7));
    controller->setLiveSpellingOption(false);
    EXPECT_FALSE(controller->liveSpellingOption());
    // No pass runs after switching off, so the switch itself has to remove the mark.
    EXPECT_FALSE(markedAt(host->views[0], 3));
}

// Typing at the caret, a pass after every keystroke: the word the caret is
// in is neither asked about nor marked until the caret leaves it (by typing
// a blank or moving) or typing pauses; in the end the marks are those of a
// check of the whole text.
TEST_F(SpellController, TheWordBeingTypedIsCheckedWhenTheCaretLeavesItOrTypingPauses)
{
    KyEditView &view = host->views[0];
    using Sci = QsciScintillaBase;
    view.setText(QStringLiteral("a teh word "));
    controller->setLiveSpellingOption(true);
    controller->liveSpellNow();
    ASSERT_TRUE(markedAt(view, 3));
    // Types one character at a time with a live pass after each; '\b' deletes backwards.
    // SCI_ADDTEXT moves the caret behind the new text, as typing does, while SCI_INSERTTEXT used
    // further down leaves it with the text it was in.
    auto type = [&](const char *keys) {
        for (const char *k = keys; *k; ++k) {
            if (*k == '\b')
                view.SendScintilla(Sci::SCI_DELETEBACK);
            else
                view.SendScintilla(Sci::SCI_ADDTEXT, 1UL, k);
            controller->liveSpellNow();
        }
    };
    // Collects the marked stretches as start and end, the end not included: "teh" at 2 to 4 gives
    // {2, 5}. SCI_INDICATOREND also ends unmarked stretches. When it does not move forward, the
    // text's length is used, or the loop would never finish.
    auto marks = [&] {
        std::vector<std::pair<long, long>> out;
        const long length = long(view.SendScintilla(Sci::SCI_GETLENGTH));
        for (long pos = 0; pos < length;) {
            const long end = long(view.SendScintilla(Sci::SCI_INDICATOREND, KyEditView::kSpellIndicator, pos));
            const long runEnd = end > pos ? end : length;
            if (markedAt(view, pos)) out.emplace_back(pos, runEnd);
            pos = runEnd;
        }
        return out;
    };
    // setText() leaves the caret at the start. Moved to the end, it stands at 11, where the typed
    // word begins.
    view.SendScintilla(Sci::SCI_DOCUMENTEND);
    type("tse");
    EXPECT_FALSE(markedAt(view, 11)) << "a word being typed";
    EXPECT_TRUE(markedAt(view, 3)) << "marks elsewhere stay";
    // The argument true stands for a pause in typing, so the word is checked although the caret is
    // still in it.
    controller->liveSpellNow(true);
    EXPECT_TRUE(markedAt(view, 11)) << "typing paused";
    type("t");
    EXPECT_FALSE(markedAt(view, 11)) << "typing in a marked word takes its mark";
    type("x ");
    EXPECT_EQ(marks(), (std::vector<std::pair<long, long>>{{2, 5}, {11, 16}})) << "a blank leaves the word";
    // "wrlx", one delete and a "d" give "wrld" at 17 to 20, so 17 is its first letter.
    type("wrlx\bd");
    EXPECT_FALSE(markedAt(view, 17));
    // An edit before the word moves it; the caret moves along, still in it.
    view.SendScintilla(Sci::SCI_INSERTTEXT, 0UL, "an ");
    // The three inserted characters move the word from 17 to 20. The controller must follow that
    // shift, or it would take the word for one the caret has left.
    controller->liveSpellNow();
    EXPECT_FALSE(markedAt(view, 20));
    view.SendScintilla(Sci::SCI_GOTOPOS, 0UL);
    controller->liveSpellNow();
    // Each mark is 3 further on than before the insertion: {2, 5} is now {5, 8} and {11, 16} is
    // {14, 19}. "wrld" joins them at {20, 24}.
    const auto typed = marks();
    EXPECT_EQ(typed, (std::vector<std::pair<long, long>>{{5, 8}, {14, 19}, {20, 24}})) << "the caret left";
    // A correct word typed at the start moves the marks without adding one.
    type("the ");
    EXPECT_EQ(marks().size(), 3u);
    // The same marks as a check of the whole text.
    const auto final = marks();
    // Switching off removes the marks, so the next pass has to find them all afresh and cannot
    // lean on what typing left.
    controller->setLiveSpellingOption(false);
    controller->setLiveSpellingOption(true);
    controller->liveSpellNow();
    EXPECT_EQ(marks(), final);
}

// Both views on one text: the other view's pass leaves the typed word alone too.
TEST_F(SpellController, AWordTypedInOneOfTwoViewsOnOneTextWaitsForTheCaret)
{
    using Sci = QsciScintillaBase;
    // Both views now show one document, and Scintilla keeps indicators with the document, so a
    // mark set through either view shows in both.
    host->views[1].setEditDocument(&host->documents[0]);
    KyEditView &view = host->views[0];
    view.setText(QStringLiteral("one "));
    controller->setLiveSpellingOption(true);
    controller->liveSpellNow();
    view.SendScintilla(Sci::SCI_DOCUMENTEND);
    for (const char *k : {"w", "r", "n", "g"}) {
        view.SendScintilla(Sci::SCI_ADDTEXT, 1UL, k);
        controller->liveSpellNow();
    }
    // "wrng" starts at 4, so 5 is inside it. The second view's caret is not in the word, yet its
    // pass must not mark it.
    EXPECT_FALSE(markedAt(view, 5));
    // Only the first view's caret moves; that alone must release the word.
    view.SendScintilla(Sci::SCI_GOTOPOS, 0UL);
    controller->liveSpellNow();
    EXPECT_TRUE(markedAt(view, 5));
    EXPECT_TRUE(markedAt(host->views[1], 5));
}

TEST_F(SpellController, TheLiveSpellingToggleFlipsItsBit)
{
    const uint32_t before = prg->iface->Flags3;
    controller->OptionsLiveSpellClick();
    // XOR against the earlier value shows that this one bit changed and no other, whichever way
    // the option stood.
    EXPECT_EQ(prg->iface->Flags3 ^ before, uint32_t(interfaceclass::Flags3Bits::LIVE_SPELLING));
    EXPECT_EQ(host->liveViewUpdates, 1);
    // The menu item's tick must match the new bit, not merely have been touched.
    EXPECT_EQ(host->checked["OptionsLiveSpell"], bool(prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING));
    // During shutdown the click must not reach the view: the update count stays at 1.
    host->shuttingDown = true;
    controller->OptionsLiveSpellClick();
    EXPECT_EQ(host->liveViewUpdates, 1);
}

} // namespace
