// The search controller over a fake host, with no main window: find and
// find next in one view, the walk to the next document, a find in all
// documents and a closing start document, the histories.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "controller_fixture.h"
#include "editor/KyEditorWindow.h"
#include "editor/search/KySearchDialog.h"
#include "mainwindow/controllers/KySearchController.h"

// GoogleTest finds PrintTo by looking in the argument type's own namespace. QString is a global
// type, so this overload stays outside the unnamed namespace below; inside it, a failed comparison
// would no longer print the text in quotes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class FakeEditorWindow : public KyEditorWindow {
public:
    // Set by FakeSearchHost::editorWindow() on every call, so it follows the host's focused view
    // only as of the latest call, and it is null when no view has the focus.
    KyEditView *last = nullptr;
    KyEditView *lastEditView() const override { return last; }
    void setStatusBarText(const QString &, unsigned) override {}
    bool isDocumentView(const QObject *) const override { return true; }
};

// A host whose whole state is plain fields: a test sets focused, documents, current and tabs, runs
// the controller, then reads back what the overrides recorded. Both views exist whatever the
// documents are, so switching tabs changes the active document but not the text being searched.
class FakeSearchHost : public FakeWindowHost<KySearchHost> {
public:
    KyEditView views[2];
    KyEditView *focused = &views[0];
    FakeEditorWindow editor;
    // Not owned: tests store the addresses of their own local objects, and an entry's index is its
    // tab number.
    std::vector<fileinfoclass *> documents; // one a tab
    int current = 0;
    bool tabs = true;
    int firstSelections = 0;
    // Index and preview flag of each selectTab call. selectDocument and selectFirstDocument also
    // move current but add nothing here.
    std::vector<std::pair<int, bool>> selected;

    KyEditView *focusedEditView() override { return focused; }
    // Falls back to the first view when nothing is focused, while focusedEditView returns null
    // then. The difference lets a test tell which of the two a command depends on.
    KyEditView *lastEditView() override { return focused ? focused : &views[0]; }
    // Any view other than these two, null included, gives -1.
    int documentViewIndex(const KyEditView *v) const override { return v == &views[0] ? 0 : v == &views[1] ? 1 : -1; }
    KyEditView *documentView(int index) override { return &views[index == 1 ? 1 : 0]; }
    KyEditorWindow &editorWindow() override
    {
        editor.last = focused;
        return editor;
    }
    fileinfoclass *activeDocument() override
    {
        // Null when current is past the end, which is the case in every test that leaves documents
        // empty: current is 0 and 0 < 0 fails.
        return current < int(documents.size()) ? documents[size_t(current)] : nullptr;
    }
    bool hasTabs() override { return tabs; }
    int tabCount() override { return int(documents.size()); }
    int currentTab() override { return current; }
    int firstVisibleTab() override { return 0; }
    // With no documents this is -1, below firstVisibleTab's 0, so the visible range is empty.
    int lastVisibleTab() override { return int(documents.size()) - 1; }
    void selectTab(int index, bool preview) override
    {
        selected.emplace_back(index, preview);
        current = index;
    }
    void selectDocument(fileinfoclass *doc, bool) override
    {
        // A document that is not in the list leaves the current tab as it was.
        for (size_t i = 0; i < documents.size(); ++i)
            if (documents[i] == doc) current = int(i);
    }
    void selectFirstDocument() override
    {
        ++firstSelections;
        current = 0;
    }
    void markChanged(fileinfoclass *) override {}
    void updateOpenDocumentsWindow() override {}
    void refreshOpenDocumentsList() override { ++listRefreshes; }
    int listRefreshes = 0;
};


class SearchController : public ControllerTest<FakeSearchHost, KySearchController> {
protected:
    void configure() override
    {
        prg->iface->TipFlags2 = 0; // no tips
        // Find and replace do nothing while this is false, so without it no dialog would open in
        // these tests.
        prg->vol.firstIdle = true;
    }
    // The offsets matter to the tests: the first "alpha" covers 0 to 5, "beta" 6 to 10 and the
    // second "alpha" 11 to 16.
    void ready() override { host->views[0].setText(QStringLiteral("alpha beta alpha")); }
    void TearDown() override
    {
        // The answerer is shared by all tests and outlives each one, while some answerers capture
        // a local counter by reference. Clearing it keeps a later dialog from calling into a
        // finished test.
        KySearch::dialogAnswerer = nullptr;
        ControllerTest::TearDown();
    }
    // The dialog finds this text (or is cancelled with an empty one).
    void answerDialog(const QString &search)
    {
        // The text is captured by value because the lambda runs only when the controller opens its
        // dialog, after this function has returned.
        KySearch::dialogAnswerer = [search](KySearch::KySearchDialog &d) {
            if (search.isEmpty()) return int(QDialog::Rejected);
            d.searchCombo->setCurrentText(search);
            d.findButton->click();
            return int(QDialog::Accepted);
        };
    }
};

TEST_F(SearchController, FindSelectsTheMatchAndFindNextGoesOn)
{
    answerDialog(toQString(u"alpha"));
    controller->find(false);
    EXPECT_TRUE(host->boxes.empty());
    EXPECT_EQ(host->views[0].selectedText(), toQString(u"alpha"));
    int line = 0, from = 0, lineTo = 0, to = 0;
    host->views[0].getSelection(&line, &from, &lineTo, &to);
    EXPECT_EQ(from, 0);
    controller->findAgain(KySearchController::Again::Next);
    host->views[0].getSelection(&line, &from, &lineTo, &to);
    // The second "alpha" starts at 5 + 1 + 4 + 1 = 11, so the search went on from the first match
    // instead of finding it again.
    EXPECT_EQ(from, 11);
    // The other document view takes the search over.
    EXPECT_EQ(controller->viewSearch(&host->views[1]).args.search, toQString(u"alpha"));
}

TEST_F(SearchController, NotFoundNamesTheSearchString)
{
    answerDialog(toQString(u"gamma"));
    controller->find(false);
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].text, toQString(u"Search string 'gamma' not found"));
    EXPECT_EQ(host->boxes[0].caption, toQString(u"Quorvale: Not Found"));
    EXPECT_EQ(host->boxes[0].kind, KyWindowHost::BOX_INFO | KyWindowHost::BOX_LITERAL_BACKSLASH_N);
}

// F3 past the last match: with "Search continues" off the user is told as
// the Find dialog tells; with it on, the search goes on (here: nowhere else).
TEST_F(SearchController, FindNextPastTheLastMatchSaysSoUnlessTheSearchContinues)
{
    for (bool continues : {false, true}) {
        SCOPED_TRACE(continues);
        if (continues)
            prg->config->Flags40 |= KySearchController::CONFIG40_SEARCH_CONTINUES;
        else
            prg->config->Flags40 &= ~KySearchController::CONFIG40_SEARCH_CONTINUES;
        host->boxes.clear();
        // Both rounds use the same view, so the caret goes back to the start; otherwise the second
        // round would begin where the first one stopped. The UL suffix picks the integer overload
        // of SendScintilla, as a bare 0 would also match the pointer ones.
        host->views[0].SendScintilla(QsciScintilla::SCI_GOTOPOS, 0UL);
        answerDialog(toQString(u"beta"));
        controller->find(false);
        ASSERT_TRUE(host->boxes.empty());
        controller->findAgain(KySearchController::Again::Next);
        if (continues) {
            EXPECT_TRUE(host->boxes.empty());
        } else {
            ASSERT_EQ(host->boxes.size(), 1u);
            EXPECT_EQ(host->boxes[0].text, toQString(u"Search string 'beta' not found"));
            EXPECT_EQ(host->boxes[0].caption, toQString(u"Quorvale: Not Found"));
        }
    }
}

// Counts reset for a find or replace in all documents show at once in the
// Open Documents list, also in rows of documents the walk never reaches.
TEST_F(SearchController, FindInAllRefreshesTheListWhenItResetsTheCounts)
{
    fileinfoclass one;
    host->documents = {&one};
    answerDialog(QString()); // cancelled: the reset is all that happened
    controller->find(true);
    EXPECT_EQ(host->listRefreshes, 1);
}

TEST_F(SearchController, FindPreviousReversesTheDirectionOnce)
{
    answerDialog(toQString(u"alpha"));
    controller->find(false);
    controller->findAgain(KySearchController::Again::Previous);
    ASSERT_EQ(host->status.size(), 1u);
    EXPECT_EQ(host->status[0], toQString(u"Reversing direction; now going backwards."));
    EXPECT_EQ(host->statusKinds[0], KyWindowHost::STATUS_NOTICE_NAVY);
    controller->findAgain(KySearchController::Again::Previous);
    // Still one entry: the first Previous turned the direction round and said so, and the second
    // already runs backwards, so it has nothing to announce.
    EXPECT_EQ(host->status.size(), 1u);
}

TEST_F(SearchController, NothingRunsBeforeStartUpOrWithoutAnEditView)
{
    int shown = 0;
    KySearch::dialogAnswerer = [&shown](KySearch::KySearchDialog &) {
        ++shown;
        return int(QDialog::Rejected);
    };
    prg->vol.firstIdle = false;
    controller->find(false);
    controller->SearchReplaceClick();
    prg->vol.firstIdle = true;
    // The host's lastEditView still offers the first view here, so the checks below also show that
    // neither command falls back to it.
    host->focused = nullptr;
    controller->find(true);
    controller->findAgain(KySearchController::Again::Next);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(host->boxes.empty());
}

TEST_F(SearchController, NextDocumentWithoutATabControlReportsIt)
{
    // This report arrives through the program's scripted answers and not through the host's boxes,
    // so the test needs its own ScopedAnswers to catch it.
    ScopedAnswers answers;
    host->tabs = false;
    controller->goToNextDocument();
    ASSERT_EQ(answers.answers->seen.size(), 1u);
    EXPECT_TRUE(answers.answers->seen[0].text.contains(toQString(u"getCurrentTabControl")));
    EXPECT_TRUE(host->selected.empty());
}

TEST_F(SearchController, NextDocumentSelectsTheNextTabAndQueuesTheSearch)
{
    fileinfoclass one, two;
    host->documents = {&one, &two};
    controller->goToNextDocument();
    ASSERT_EQ(host->selected.size(), 1u);
    EXPECT_EQ(host->selected[0], std::make_pair(1, true));
    StrStore command;
    // The search in the new document does not run inside goToNextDocument. It waits as a command,
    // which is taken here to see which one was queued.
    ASSERT_TRUE(prg->vol.takeCommand(command));
    EXPECT_EQ(QString::fromUtf16(command.c_str()), QStringLiteral("-SearchNext"));
}

TEST_F(SearchController, AtTheLastDocumentContinuingAsksFirst)
{
    fileinfoclass one, two;
    host->documents = {&one, &two};
    host->current = 1;
    prg->config->Flags40 &= ~KySearchController::CONFIG40_SEARCH_CONTINUES;
    controller->goToNextDocument();
    // With the option off, the last tab ends the walk without a question.
    EXPECT_TRUE(host->boxes.empty());
    prg->config->Flags40 |= KySearchController::CONFIG40_SEARCH_CONTINUES;
    // The answer has to be in place before the call, since the question is asked inside it. Yes
    // leads back to the first document.
    host->answers = {IDYES};
    controller->goToNextDocument();
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].caption, toQString(u"Quorvale: Continue Searching?"));
    EXPECT_EQ(host->firstSelections, 1);
}

TEST_F(SearchController, FindInAllForgetsItsStartWhenItCloses)
{
    fileinfoclass one, two;
    host->documents = {&one, &two};
    host->current = 1;
    answerDialog(toQString(u"alpha"));
    controller->find(true);
    EXPECT_EQ(host->firstSelections, 1);
    EXPECT_EQ(controller->findInAllStartDoc(), &two);
    // One, though the view holds "alpha" twice: the find stops at its first match. It is counted
    // for document one, which became current when the walk moved to the first tab.
    EXPECT_EQ(controller->findInAllMatches(), 1u);
    EXPECT_EQ(one.findCount, 1);
    controller->documentClosing(&one);
    EXPECT_EQ(controller->findInAllStartDoc(), &two);
    // Closing the start document must drop the stored pointer, or the walk would later compare
    // against a document that is gone. Closing any other, as above, must leave it alone.
    controller->documentClosing(&two);
    EXPECT_EQ(controller->findInAllStartDoc(), nullptr);
    // A cancelled dialog ends the walk.
    answerDialog(QString());
    controller->find(true);
    EXPECT_EQ(controller->findInAllStartDoc(), nullptr);
    EXPECT_EQ(controller->findInAllMatches(), 0u);
}

TEST_F(SearchController, ClearingTheHistoriesAsksForEach)
{
    struct Case {
        std::vector<int> answers;
        size_t searches, replaces;
        const char16_t *lastStatus;
    };
    // The first answer belongs to the find history and the second to the replace history: {IDYES,
    // IDNO} leaves 0 searches and 1 replacement.
    for (const Case &c :
         {Case{{IDNO, IDNO}, 1, 1, u"Nothing cleared."}, Case{{IDYES, IDNO}, 0, 1, u"Cleared find history."},
          Case{{IDNO, IDYES}, 1, 0, u"Cleared replace history."}}) {
        // A reference to the controller's own options, refilled in each round because the round
        // before may have emptied a list.
        KySearch::DlgOptions &o = controller->dialogOptions();
        o.Searches = {QStringLiteral("s")};
        o.Replaces = {QStringLiteral("r")};
        host->answers = c.answers;
        controller->ClearFindReplaceHistoryClick();
        EXPECT_EQ(size_t(o.Searches.size()), c.searches);
        EXPECT_EQ(size_t(o.Replaces.size()), c.replaces);
        ASSERT_FALSE(host->status.empty());
        EXPECT_EQ(host->status.back(), toQString(c.lastStatus));
    }
}

TEST_F(SearchController, ReplaceInAReadOnlyViewShowsNoDialog)
{
    int shown = 0;
    KySearch::dialogAnswerer = [&shown](KySearch::KySearchDialog &) {
        ++shown;
        return int(QDialog::Rejected);
    };
    host->views[0].setReadOnly(true);
    controller->SearchReplaceClick();
    EXPECT_EQ(shown, 0);
    // The same click now opens the dialog, which shows that the read-only state alone held it back
    // before.
    host->views[0].setReadOnly(false);
    controller->SearchReplaceClick();
    EXPECT_EQ(shown, 1);
    ASSERT_FALSE(host->status.empty());
    EXPECT_EQ(host->status.back(), toQString(u"Replace canceled."));
    EXPECT_EQ(host->statusKinds.back(), 0u) << "a cancelled replace is a plain note, not an error";
}

// Replace reports its count: a box and the status bar when something was
// replaced, a plain note when the dialog was cancelled.
TEST_F(SearchController, ReplaceReportsItsCount)
{
    struct Case {
        const char16_t *search;
        bool all;
        const char16_t *box; // null: no box
    } cases[] = {
        {u"alpha", true, u"2 replacements made."},
        {u"beta", false, u"1 replacement made."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toQString(c.search).toStdString());
        // The round before has replaced part of the text, so text and caret are put back and each
        // case counts over the same words: two for "alpha", one for "beta".
        host->views[0].setText(QStringLiteral("alpha beta alpha"));
        host->views[0].SendScintilla(QsciScintilla::SCI_GOTOPOS, 0UL);
        host->boxes.clear();
        const QString search = toQString(c.search);
        const bool all = c.all;
        KySearch::dialogAnswerer = [search, all](KySearch::KySearchDialog &d) {
            d.searchCombo->setCurrentText(search);
            d.replaceCombo->setCurrentText(QStringLiteral("x"));
            (all ? d.replaceAllButton : d.replaceButton)->click();
            return int(QDialog::Accepted);
        };
        controller->SearchReplaceClick();
        ASSERT_EQ(host->boxes.size(), 1u);
        EXPECT_EQ(host->boxes[0].text, toQString(c.box));
        EXPECT_EQ(host->boxes[0].caption, toQString(u"Quorvale: Replace Results"));
    }
}

TEST_F(SearchController, OptionTogglesFlipTheirBitsAndCheckMarks)
{
    const uint32_t before3 = prg->iface->Flags3, before4 = prg->iface->Flags4;
    controller->SearchDisplayContinueMessageClick();
    controller->SearchExcludeWBSourceClick();
    // XOR with the earlier value leaves just the bits that changed, so equality with the mask
    // shows that the toggle touched nothing else in the word, whatever the starting state was.
    EXPECT_EQ(prg->iface->Flags3 ^ before3, KySearchController::IFACE3_CONTINUE_MESSAGES);
    EXPECT_EQ(prg->iface->Flags4 ^ before4, KySearchController::IFACE4_EXCLUDE_WB_SOURCE);
    // The check marks are read after this handler has run, as it brings them in line with the
    // flags.
    controller->SearchReplaceIInAllOptionsPopup();
    EXPECT_EQ(host->checked["SearchDisplayContinueMessage"],
              bool(prg->iface->Flags3 & KySearchController::IFACE3_CONTINUE_MESSAGES));
    EXPECT_EQ(host->checked["SearchExcludeWBSource"],
              bool(prg->iface->Flags4 & KySearchController::IFACE4_EXCLUDE_WB_SOURCE));
}

} // namespace
