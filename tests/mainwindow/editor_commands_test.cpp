// The main window's editor commands offscreen with the real engine: find and
// find next through the dialog seam, a bad pattern shown in the dialog, find
// and replace in all open documents (exact summaries, the mended cases), the
// selection tools from their menu items, Go To Line and the clipboard retries.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QThread>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "editor/edittools/editor_gotoline.h"
#include "editor/search/KySearchDialog.h"
#include "editor/typing/KyCommandDispatch.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

// GoogleTest finds this overload by argument-dependent lookup. QString sits in the global
// namespace, so the function has to stay outside the unnamed namespace below; inside it, a failed
// comparison would no longer print the strings as quoted text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Creates the application on the first call and hands back the same one afterwards, so every SetUp
// can call it. QApplication keeps references to argc and argv, which is why they are static and
// live as long as it does.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "editor_commands_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}


// Hooks that cancel or replace one command and record what ran.
class ScriptedHooks : public KyEditCommandHooks {
public:
    // The Scintilla command number to act on. Commands with another number pass through
    // beforeCommand unchanged and still show up in ran.
    int command = 0;
    int replacement = 0; // 0: cancel
    // Command numbers in the order they reached the after hook. A cancelled command leaves no
    // entry, and a replaced one is listed under its replacement.
    QList<int> ran;
    // The command arrives by reference, so writing to c swaps in another command, while clearing
    // allow stops it altogether. Here a replacement of 0 selects the second way, so command 0
    // cannot be scripted as a replacement.
    void beforeCommand(KyEditView *, int &c, const QString &, bool &allow) override
    {
        if (c != command) return;
        if (replacement)
            c = replacement;
        else
            allow = false;
    }
    void afterCommand(KyEditView *, int c, const QString &) override { ran << c; }
};

// Fills the dialog and presses one of its buttons.
struct DialogScript {
    // An aggregate in which just the search text has to be given: {{text}} in a script() call
    // means a plain search ended with the Find button. The members are filled by position, so
    // their order matters to the callers.
    QString search;
    QString replace = {};
    bool regexp = false;
    enum { Find, Replace, ReplaceAll, Cancel } press = Find;
};

class EditorCommands : public ::testing::Test {
protected:
    // The order matters: the application must exist before any widget, the settings are read
    // before the tip flags are cleared, and the engine is loaded before the window is built. The
    // idle call and the event pass finish the window's start-up work, so a test begins with a
    // settled window.
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        program->iface->TipFlags = 0; // no tips over the commands
        program->iface->TipFlags2 = 0;
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        window = std::make_unique<TQVLMWForm>();
        window->resize(1000, 700);
        window->show();
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    // The answerer belongs to KySearch and not to the fixture, and its lambda holds this fixture's
    // address. It is cleared here so that no later dialog calls into a destroyed test. The window
    // goes before the program object it was built on.
    void TearDown() override
    {
        KySearch::dialogAnswerer = nullptr;
        window.reset();
        program.reset();
    }
    // Writes the text to a file in the temporary directory and opens it as a new tab without
    // validating it. The file is opened without QIODevice::Text, so line ends such as \r\n reach
    // the disk exactly as the test gives them. A failed ASSERT here ends this helper but not the
    // calling test.
    void open(const char *name, const QString &text)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(path.toStdU16String().c_str()));
        args.flags = AddNewFileTabArgsClass::FLAG_NO_VALIDATE;
        ASSERT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
    }
    KyEditView *view() { return window->LMDEdit1; }
    // Gives the editor the focus and lets the pending events run, so the focus change has been
    // handled before the test sends its first command.
    void focusEditor()
    {
        window->activateWindow();
        view()->setFocus();
        QApplication::processEvents();
    }
    // Answers the next dialogs from the scripts, in order; cancels after them.
    void script(std::vector<DialogScript> steps)
    {
        // The queue and the counter live in shared pointers because the answerer outlives this
        // call and std::function may copy the lambda. All copies then consume the same steps, and
        // the fixture reads the same count through dialogsShown.
        auto queue = std::make_shared<std::vector<DialogScript>>(std::move(steps));
        auto shown = std::make_shared<int>(0);
        dialogsShown = shown;
        KySearch::dialogAnswerer = [queue, shown, this](KySearch::KySearchDialog &d) {
            ++*shown;
            // The error and the caption are recorded before the queue is looked at. A dialog that
            // comes back with an error and is then cancelled for want of a step therefore still
            // leaves its message in lastError.
            lastError = d.errorLabel->isHidden() ? QString() : d.errorLabel->text();
            lastCaption = d.windowTitle();
            // With no step left the dialog is rejected. This also ends a search that would
            // otherwise show its dialog again and again after a bad pattern.
            if (queue->empty()) return int(QDialog::Rejected);
            const DialogScript s = queue->front();
            queue->erase(queue->begin());
            if (s.press == DialogScript::Cancel) return int(QDialog::Rejected);
            d.searchCombo->setCurrentText(s.search);
            // A dialog without a replace box has a null replaceCombo, so the replace text of the
            // script is dropped there.
            if (d.replaceCombo) d.replaceCombo->setCurrentText(s.replace);
            d.regexpBox->setChecked(s.regexp);
            QPushButton *b = s.press == DialogScript::Replace      ? d.replaceButton
                             : s.press == DialogScript::ReplaceAll ? d.replaceAllButton
                                                                   : d.findButton;
            // The click runs the dialog's own button handling on the fields just filled in. The
            // result after it is Accepted whatever that handling found, so it is the caller's work
            // to show the dialog again for a bad pattern.
            b->click();
            return int(QDialog::Accepted);
        };
    }
    QString selected() { return view()->selectionText(); }
    QString text() { return view()->editDocument()->text(); }
    // The status text without its markup.
    QString status() const { return QTextDocumentFragment::fromHtml(window->StatusBar_MainText->text()).toPlainText(); }
    // The message boxes shown so far, oldest first. The list grows during a test, so a size of 1
    // also proves that no second box came up.
    std::vector<KyMessageDescription> &boxes() { return answers.answers->seen; }

    QTemporaryDir dir;
    ScopedAnswers answers;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    // Belongs to the latest script() call: calling script() again starts a new count at 0. It is
    // null until the first call.
    std::shared_ptr<int> dialogsShown;
    QString lastError, lastCaption;
};

// The text typed is KEY and the document holds key, so the default search has to ignore case. Find
// Previous then turns the direction round, going from the match on the second line back to the one
// on the first.
TEST_F(EditorCommands, FindThenNextAndPreviousReverses)
{
    open("a.html", toQString(u"e key one\r\nkey two\r\nkey three"));
    focusEditor();
    script({{toQString(u"KEY")}});
    window->controllers().search().SearchFindClick();
    EXPECT_EQ(lastCaption, toQString(u"Find Text"));
    // The match starts at offset 2, after "e" and the blank. Starting the text with an e keeps the
    // match away from offset 0, where an unmoved caret would give the same answer.
    EXPECT_EQ(view()->offsetFromPosition(view()->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART)), 2);
    window->controllers().search().SearchFindAgainClick();
    // Line numbers from lineFromOffset start at 0, so 1 is the second line, "key two".
    EXPECT_EQ(view()->lineFromOffset(view()->caretOffset()), 1);
    window->controllers().search().SearchFindPreviousClick();
    EXPECT_EQ(status(), toQString(u"Reversing direction; now going backwards."));
    EXPECT_EQ(view()->lineFromOffset(view()->caretOffset()), 0);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(EditorCommands, FindNextWithoutASearchOpensTheDialog)
{
    open("a.html", toQString(u"text"));
    focusEditor();
    // An empty script rejects the dialog at its first showing, so the count alone tells that the
    // command asked for a search text.
    script({});
    window->controllers().search().SearchFindAgainClick();
    EXPECT_EQ(*dialogsShown, 1);
}

TEST_F(EditorCommands, BadPatternStaysInTheDialog)
{
    open("a.html", toQString(u"(a"));
    focusEditor();
    DialogScript bad{toQString(u"(a")};
    bad.regexp = true;
    script({bad});
    window->controllers().search().SearchFindClick();
    // The first showing takes the pattern from the script. The pattern does not compile, so the
    // dialog is shown a second time with the error, finds the queue empty and is cancelled.
    EXPECT_EQ(*dialogsShown, 2);
    EXPECT_TRUE(lastError.startsWith(toQString(u"The regular expression is not valid: missing closing parenthesis")))
        << lastError.toStdString();
    EXPECT_TRUE(boxes().empty()); // never "not found"
}

TEST_F(EditorCommands, NotFoundShowsTheSearchText)
{
    open("a.html", toQString(u"abc"));
    focusEditor();
    // In C++ source this is z, z, a backslash and the letter n, not a line break. The message has
    // to show those four characters without doubling the backslash.
    script({{toQString(u"zz\\n")}});
    window->controllers().search().SearchFindClick();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, toQString(u"Quorvale: Not Found"));
    EXPECT_EQ(boxes()[0].instruction, toQString(u"Search string not found."));
    // The backslash the user typed shows once, as typed.
    EXPECT_EQ(boxes()[0].text, toQString(u"Search string 'zz\\n' not found"));
}

// The walk crosses documents in the idle pass, so each move to another tab needs an
// ApplicationEvents1Idle call here. Matches within one document are reached directly by Find Next.
TEST_F(EditorCommands, FindInAllOpenDocumentsWalksTheTabsAndReturns)
{
    open("one.html", toQString(u"nothing here"));
    open("two.html", toQString(u"a needle\nneedle"));
    open("three.html", toQString(u"no match"));
    focusEditor();
    fileinfoclass *start = window->getActiveFileInfoClassPtr();
    script({{toQString(u"needle")}});
    window->controllers().search().SearchFindAllOpenClick();
    EXPECT_EQ(lastCaption, toQString(u"Find in All Open Documents"));
    // One: nothing; the search goes on from the idle pass.
    window->ApplicationEvents1Idle();
    // Tab indexes start at 0, so this is two.html, the one document with matches.
    EXPECT_EQ(window->LMDTabControl1->currentIndex(), 1);
    EXPECT_EQ(selected(), toQString(u"needle"));
    window->controllers().search().SearchFindAgainClick();
    EXPECT_EQ(view()->lineFromOffset(view()->caretOffset()), 1);
    window->controllers().search().SearchFindAgainClick(); // past the last match of two
    window->ApplicationEvents1Idle();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, toQString(u"Quorvale: Find in All"));
    EXPECT_EQ(boxes()[0].instruction,
              toQString(u"Find in all open documents is complete (the last document was searched)."));
    // The walk ends by going back to the document that was active when it began, not by staying on
    // the last one searched.
    EXPECT_EQ(window->getActiveFileInfoClassPtr(), start);
    EXPECT_EQ(prg->vol.openDocuments.at(0)->findCount, 0);
    // Two matches were visited in two.html, one by the walk and one by Find Next. The third Find
    // Next found nothing there and adds nothing to the count.
    EXPECT_EQ(prg->vol.openDocuments.at(1)->findCount, 2);
    EXPECT_EQ(prg->vol.openDocuments.at(2)->findCount, 0);
}

TEST_F(EditorCommands, FindInAllWithNoMatchSaysSoAndReturns)
{
    open("one.html", toQString(u"a"));
    open("two.html", toQString(u"b"));
    focusEditor();
    fileinfoclass *start = window->getActiveFileInfoClassPtr();
    script({{toQString(u"zzz")}});
    window->controllers().search().SearchFindAllOpenClick();
    window->ApplicationEvents1Idle();
    // One box for the whole search: the documents without a match do not each report their own
    // "not found".
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].instruction, toQString(u"Search string not found in any document."));
    EXPECT_EQ(window->getActiveFileInfoClassPtr(), start);
}

TEST_F(EditorCommands, FindInAllForgetsAStartDocumentThatCloses)
{
    open("one.html", toQString(u"needle"));
    open("two.html", toQString(u"b"));
    open("three.html", toQString(u"c"));
    focusEditor();
    fileinfoclass *start = window->getActiveFileInfoClassPtr();
    script({{toQString(u"needle")}});
    window->controllers().search().SearchFindAllOpenClick();
    // Makes sure that the walk is still under way and remembers its start. Without this the later
    // null check could pass for a walk that had already ended.
    ASSERT_EQ(window->controllers().search().findInAllStartDoc(), start);
    // Closed while the search is under way: the walk has nowhere to return
    // to, and a document opened later (perhaps at the same address) is not
    // taken for its start.
    window->closeFileTab(window->LMDTabControl1, start, KyDocumentsController::CLOSE_QUIET);
    EXPECT_EQ(window->controllers().search().findInAllStartDoc(), nullptr);
    open("four.html", toQString(u"d"));
    window->LMDTabControl1->setCurrentIndex(0);
    focusEditor();
    window->controllers().search().SearchFindAgainClick();
    // Several idle passes give a walk that is still alive the chance to move on and report. The
    // loop below then checks that no closing message of the walk was shown.
    for (int i = 0; i < 3; ++i)
        window->ApplicationEvents1Idle();
    EXPECT_EQ(window->controllers().search().findInAllStartDoc(), nullptr);
    for (const KyMessageDescription &box : boxes())
        EXPECT_NE(box.caption, toQString(u"Quorvale: Find in All"));
}

TEST_F(EditorCommands, ReplaceInAllUsesTheFirstDialogsTextsEverywhere)
{
    open("one.html", toQString(u"cat cat"));
    open("two.html", toQString(u"dog"));
    open("three.html", toQString(u"cat\r\n"));
    focusEditor();
    // The first document is the browser source and is skipped: the dialog
    // comes up at the second, and an empty replace text carries over.
    KyDocuments::setWBSource(*prg->vol.openDocuments.at(0), true);
    prg->iface->Flags4 |= KySearchController::IFACE4_EXCLUDE_WB_SOURCE;
    prg->iface->Flags3 &= ~KySearchController::IFACE3_CONTINUE_MESSAGES;
    // One step is scripted on purpose. If the dialog came up again for the third document, it
    // would be counted and cancelled, and the replacement expected there would be missing.
    script({{toQString(u"cat"), QString(), false, DialogScript::ReplaceAll}});
    window->controllers().search().SearchReplaceAllOpenClick();
    EXPECT_EQ(*dialogsShown, 1);
    EXPECT_EQ(lastCaption, toQString(u"Replace in All Open Documents"));
    EXPECT_EQ(prg->vol.openDocuments.at(0)->editDocument->text(), toQString(u"cat cat"));
    EXPECT_EQ(prg->vol.openDocuments.at(2)->editDocument->text(), toQString(u"\r\n"));
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back().caption, toQString(u"Quorvale: Replace Results"));
    // The skipped document counts as open but not as visited, which gives 3 and 2. It does count
    // among those without replacements: one.html and two.html make 2, three.html makes 1, and
    // together they are the 3 open ones. The single "cat" of three.html is the total of 1.
    EXPECT_EQ(boxes().back().text, toQString(u"3 open documents\n2 visited documents\n1 document with replacements\n"
                                             u"2 documents with no replacements\n1 total replacement"));
    window->controllers().search().ViewLastReplaceAllOpenResultsClick();
    // The command shows the stored summary in a new box, so the last two boxes must carry the same
    // text.
    EXPECT_EQ(boxes().back().text, boxes()[boxes().size() - 2].text);
}

TEST_F(EditorCommands, ReplaceInAllCanceledShowsNoSummary)
{
    open("one.html", toQString(u"x"));
    open("two.html", toQString(u"x"));
    focusEditor();
    fileinfoclass *start = window->getActiveFileInfoClassPtr();
    // No step, so the first dialog is cancelled. That ends the whole replacement: no summary
    // appears, and the document that was active stays or becomes active again.
    script({});
    window->controllers().search().SearchReplaceAllOpenClick();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(status(), toQString(u"Replace in all open documents canceled."));
    EXPECT_EQ(window->getActiveFileInfoClassPtr(), start);
}

TEST_F(EditorCommands, SelectionToolFromItsMenuItem)
{
    open("a.html", toQString(u"one\ntwo\n"));
    focusEditor();
    // The selection runs to the end of the text, just after the last line break. The empty line
    // there is neither enclosed nor counted, hence "2 out of 2" and not 3.
    view()->selectAll();
    window->action("EditorPopupEncloseInLI")->trigger();
    EXPECT_EQ(text(), toQString(u"<li>one</li>\n<li>two</li>\n"));
    EXPECT_EQ(status(), toQString(u"2 out of 2 lines enclosed."));
}

TEST_F(EditorCommands, GoToLineReportsAnInvalidLine)
{
    open("a.html", toQString(u"a\nbb\nccc"));
    focusEditor();
    // Stands in for showing the dialog: it fills the form, and returning true means OK. The text
    // has three lines, so the label offers 1-3 and the 7 entered lies outside the range.
    window->controllers().edit().goToLineAnswerer = [](TGoToLineForm &f) {
        EXPECT_EQ(f.GoToLineLabel->text(), toQString(u"Go to &line (1-3):"));
        f.GoToLineEdit->setText(toQString(u"7"));
        f.GoToCharEdit->setText(toQString(u"2"));
        return true;
    };
    window->controllers().edit().EditGoToLineClick();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, toQString(u"Valid line numbers are 1 to 3."));
}

TEST_F(EditorCommands, ClipboardGivesUpAfterElevenTries)
{
    open("a.html", toQString(u"x"));
    focusEditor();
    int tries = 0;
    window->controllers().edit().clipboardRetryMs = 1;
    // Returning false reports that the clipboard could not be used, so each call counts as one
    // failed try. The short retry time set above keeps the test quick.
    window->controllers().edit().clipboardSeam = [&](KyEditController::ClipboardOp, QObject *) {
        ++tries;
        return false;
    };
    window->controllers().edit().EditCopyClick();
    // The retries need the event loop, so it is run by hand until the message box appears. The
    // bound of 2500 rounds of 2 ms ends the wait after about five seconds if no box ever comes.
    for (int i = 0; i < 2500 && boxes().empty(); ++i) {
        QThread::msleep(2);
        QApplication::processEvents();
    }
    EXPECT_EQ(tries, 11);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].instruction, toQString(u"There's a problem with the clipboard."));
}

TEST_F(EditorCommands, MenuEditCommandsAskTheBeforeCommandHook)
{
    using F = KyEditController;
    // One round of the test: the menu handler to call, the command the hook watches for and what
    // it does to it, then the text and the commands expected afterwards.
    struct Case {
        void (F::*menu)();
        int command, replacement;
        const char16_t *text; // afterwards
        QList<int> ran;
    };
    // Each round starts from "edited" with "ed" selected. A cancelled command leaves the text
    // alone and ran empty. Select All turned into a backspace deletes the selection and gives
    // "edit". In the last row the hook watches another command than the one run, so the paste goes
    // through and gives "editPASTED".
    const Case cases[] = {
        {&F::EditPasteClick, QsciScintilla::SCI_PASTE, 0, u"edited", {}},
        {&F::EditCutClick, QsciScintilla::SCI_CUT, 0, u"edited", {}},
        {&F::EditUndoClick, QsciScintilla::SCI_UNDO, 0, u"edited", {}},
        {&F::EditSelectAllClick,
         QsciScintilla::SCI_SELECTALL,
         QsciScintilla::SCI_DELETEBACK,
         u"edit",
         {QsciScintilla::SCI_DELETEBACK}},
        {&F::EditPasteClick, QsciScintilla::SCI_SELECTALL, 0, u"editPASTED", {QsciScintilla::SCI_PASTE}},
    };
    open("a.html", toQString(u"text"));
    focusEditor();
    ScriptedHooks hooks;
    KyCommandDispatch::attach(view(), &hooks);
    for (const Case &c : cases) {
        view()->SendScintilla(QsciScintilla::SCI_SELECTALL);
        view()->replaceSelectedText(QStringLiteral("edited"));
        QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
        view()->SendScintilla(QsciScintilla::SCI_SETSEL, 4UL, 6L); // "ed", cut or pasted over
        hooks.command = c.command;
        hooks.replacement = c.replacement;
        // Cleared after the preparation and just before the menu handler, so that ran holds
        // nothing but what the handler caused.
        hooks.ran.clear();
        (window->controllers().edit().*c.menu)();
        EXPECT_EQ(text(), toQString(c.text)) << c.command;
        EXPECT_EQ(hooks.ran, c.ran) << c.command;
    }
}

TEST_F(EditorCommands, PopupShowsLinkItemsAndCopyLinkCopiesIt)
{
    open("a.html", toQString(u"<a href=\"https://example.org/p?a=1&amp;b=2\">x</a>"));
    focusEditor();
    // The address starts at offset 9, after <a href=", so 15 is the first slash after "https:" and
    // lies inside the link. Offset 1, used further down, is in the tag's name and outside the
    // link.
    view()->SendScintilla(QsciScintilla::SCI_GOTOPOS, 15UL);
    window->controllers().edit().EditorPopupMenuPopup();
    EXPECT_TRUE(window->action("EditorPopupCopyLink")->isVisible());
    EXPECT_FALSE(window->action("EditorPopupOpenColorLink")->isVisible());
    window->controllers().edit().EditorPopupCopyLinkClick();
    // The source spells the ampersand as &amp;, and the copied address must hold the decoded &
    // instead.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), toQString(u"https://example.org/p?a=1&b=2"));
    EXPECT_EQ(status(), toQString(u"Copied: https://example.org/p?a=1&b=2"));
    view()->SendScintilla(QsciScintilla::SCI_GOTOPOS, 1UL);
    window->controllers().edit().EditorPopupMenuPopup();
    EXPECT_FALSE(window->action("EditorPopupCopyLink")->isVisible());
}

// The popup's own bookmark and fold items follow the text; the Edit menu's
// submenus (the same menus) stay as they were.
TEST_F(EditorCommands, PopupOnAnEmptyDocumentDisablesWhatNeedsText)
{
    auto *popup = window->findChild<QMenu *>(toQString(u"EditorPopupMenu"));
    ASSERT_NE(popup, nullptr);
    // Looks the action up below the popup itself, so an action of the same name elsewhere in the
    // window cannot be taken for it.
    auto item = [popup](const char *name) { return popup->findChild<QAction *>(QLatin1String(name)); };
    const char *const needText[] = {"EditorPopupToggleBookmark", "EditorPopupGotoBookmark", "EditorPopupFoldSubmenu"};
    for (const char *name : needText)
        ASSERT_NE(item(name), nullptr) << name;
    // The same items as the Tags menu and the Edit menu's fold submenu.
    EXPECT_EQ(item("EditorPopupInsert")->menu()->actions(),
              window->findChild<QMenu *>(toQString(u"TagsMenu"))->actions());
    // The lists hold pointers, so equality means that both menus contain the very same actions in
    // the same order, not just alike ones.
    EXPECT_EQ(item("EditorPopupFoldSubmenu")->menu()->actions(),
              window->findChild<QMenu *>(toQString(u"FoldSubmenu"))->actions());

    open("empty.html", QString());
    focusEditor();
    window->controllers().edit().EditorPopupMenuPopup();
    EXPECT_FALSE(window->action("EditorPopupSelectAll")->isEnabled());
    for (const char *name : needText)
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    EXPECT_TRUE(item("EditorPopupInsert")->isEnabled());
    EXPECT_FALSE(window->findChild<QMenu *>(toQString(u"EditorPopupSelection"))->menuAction()->isEnabled());
    // The popup shares these submenus with the Edit menu. Disabling a shared menu's own action
    // would grey it out in both places, so the popup has to disable items of its own.
    for (const char *name : {"EditToggleBookmark", "EditGotoBookmark", "FoldSubmenu"})
        EXPECT_TRUE(window->findChild<QMenu *>(QLatin1String(name))->menuAction()->isEnabled()) << name;

    open("b.html", toQString(u"<p>b</p>"));
    focusEditor();
    window->controllers().edit().EditorPopupMenuPopup();
    for (const char *name : needText)
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    // Insert stayed enabled for an empty document, but a read-only one must disable it, since it
    // changes the text.
    view()->setReadOnly(true);
    window->controllers().edit().EditorPopupMenuPopup();
    EXPECT_FALSE(item("EditorPopupInsert")->isEnabled());
    view()->setReadOnly(false);
}

TEST_F(EditorCommands, RepeatLastRunsTheLastInsertionOrTextCommandAgain)
{
    open("a.html", toQString(u"one\ntwo\n"));
    focusEditor();
    // Nothing recorded yet.
    window->action("TagsRepeatLast")->trigger();
    EXPECT_EQ(status(), toQString(u"The repeat last text insertion command is not currently available."));
    EXPECT_EQ(text(), toQString(u"one\ntwo\n"));

    view()->selectAll();
    window->action("EditorPopupEncloseInLI")->trigger();
    ASSERT_EQ(text(), toQString(u"<li>one</li>\n<li>two</li>\n"));
    // The repeated command works on the current selection, so the text is selected again. Each
    // line, already an li, is then wrapped a second time.
    view()->selectAll();
    window->action("TagsRepeatLast")->trigger();
    EXPECT_EQ(text(), toQString(u"<li><li>one</li></li>\n<li><li>two</li></li>\n"));

    // A Tags insertion becomes the one F4 repeats, also through the hidden Shift+F4 item.
    view()->setCursorPosition(0, 0);
    window->action("TagsBold")->trigger();
    const QString once = text();
    window->action("TagsRepeatLastHidden")->trigger();
    EXPECT_NE(text(), once);
    // The bold tag may be <b> or <strong>, so both are counted. The sum is 2: one from the Tags
    // command and one from its repeat.
    EXPECT_EQ(text().count(QStringLiteral("<b>")) + text().count(QStringLiteral("<strong>")), 2)
        << text().toStdString();
}

} // namespace
