// The Editor Options dialog, offscreen: every check box against the word and
// bit it stands for (OK changes exactly that bit, Cancel nothing), the number
// boxes' limits, the pages built on first visit, live spelling put back by
// Cancel, the stored web passwords deleted by password security, the sample
// view's line colours and the font and colour seams; and the main window's
// command: page to open, the settings saved, a second open only raising.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <ostream>

#include "../app/scoped_answers.h"
#include "app/dialogs/FileEncodingDialog.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/schemes/parserclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/settings/KyRegistryExW.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/TextBridge.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"
#include "platform/KySecretStore.h"
#include "qv_test_env.h"

namespace {

using F = TEditorOptionsForm;
using O40 = prgconfigclass::Flags40Bits;
using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B3 = interfaceclass::Flags3Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;
using BT = interfaceclass::TipFlagsBits;

// Must run before the first widget is made. The object is never deleted, so it outlasts the forms
// and windows of all tests in this program.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "editor_options_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}


// The seven words as the program holds them.
struct Words {
    // All are plain 32-bit words filled by position, so programWords() has to list its values in
    // exactly this order. Two swapped entries would still compile.
    uint32_t options40, flags40, flags2V45, flags3, flags4, flags5, tipFlags;
    // Compares all the words at once. This lets a test show that a change touched one word and
    // left the others as they were.
    bool operator==(const Words &) const = default;
};

// GoogleTest prints a failed comparison of two Words through this overload, found because it
// shares the namespace of the type. Hexadecimal makes a single differing bit easy to spot.
void PrintTo(const Words &w, std::ostream *os)
{
    *os << std::hex << "{options40 " << w.options40 << ", flags40 " << w.flags40 << ", flags2V45 " << w.flags2V45
        << ", flags3 " << w.flags3 << ", flags4 " << w.flags4 << ", flags5 " << w.flags5 << ", tipFlags " << w.tipFlags
        << "}";
}

// Takes a snapshot by value, so it keeps the old state while the dialog writes to the program. Two
// fields called Flags40 are involved: the one in config becomes options40 and the one in iface
// becomes flags40.
Words programWords()
{
    const interfaceclass &i = *prg->iface;
    return {prg->config->Flags40, i.Flags40, i.Flags2V45, i.Flags3, i.Flags4, i.Flags5, i.TipFlags};
}

// Returns a reference into w, so a caller can flip a bit in place; w has to be a variable that
// lives on. TipFlags leaves the switch by break and is served by the last return, which gives the
// function a result on every path.
uint32_t &field(Words &w, F::Word word)
{
    switch (word) {
    case F::Word::Options40: return w.options40;
    case F::Word::Flags40: return w.flags40;
    case F::Word::Flags2V45: return w.flags2V45;
    case F::Word::Flags3: return w.flags3;
    case F::Word::Flags4: return w.flags4;
    case F::Word::Flags5: return w.flags5;
    case F::Word::TipFlags: break;
    }
    return w.tipFlags;
}

class EditorOptions : public ::testing::Test {
protected:
    // The keyring is switched off before anything else is set up, so secrets do not go to the
    // desktop's keyring during the tests. The form is made last, after the settings are loaded,
    // and serves all the showings within one test.
    void SetUp() override
    {
        app();
        KySecretStore::instance().setKeyringEnabled(false);
        program = std::make_unique<prgclass>(prg);
        defaults = programWords(); // before the stored settings are read
        ASSERT_TRUE(ReadRegistryInfo());
        prg->vol.firstIdle = true;
        form = std::make_unique<TEditorOptionsForm>();
    }
    // The form goes first because it works on the program's settings.
    void TearDown() override
    {
        form.reset();
        program.reset();
    }
    // Shows the form without a modal loop, so the test goes on at once. The event pass lets the
    // form finish what it does on showing before its controls are read.
    void show()
    {
        form->show();
        QApplication::processEvents();
    }
    void ok() { form->OKBtn->click(); }
    void cancel() { form->CancelBtn->click(); }
    // Selecting the tree item is what opens a page, and builds it on the first visit, just as a
    // click in the tree would. A missing node fails the test but only leaves this helper.
    void visit(const char *node)
    {
        QTreeWidgetItem *n = form->findNode(QLatin1String(node));
        ASSERT_NE(n, nullptr) << node;
        form->EditorOptionsTreeView->setCurrentItem(n);
    }
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TEditorOptionsForm> form;
    // The words of a fresh program object, against which the captions' "(default: ...)" endings
    // are checked.
    Words defaults{};
};

// Every check box of the dialog, typed from the option tables: its word and bit.
struct BoxCase {
    // The control is looked up by this name through checkBox(), so it must match the form's own
    // name for it.
    const char *name;
    F::Word word;
    uint32_t bit;
};
// The table must name every check box of the form, because the test compares its size with the
// number found there. A new check box therefore needs a row here, with its word and bit.
const BoxCase kBoxes[] = {
    {"ClipboardWatchCheckBox", F::Word::Options40, O40::CLIPBOARD_WATCH},
    {"ClipboardAutoValidateCheckBox", F::Word::Options40, O40::CLIPBOARD_AUTO_VALIDATE},
    {"ClipboardSetFocusCheckBox", F::Word::Options40, O40::CLIPBOARD_SET_FOCUS},
    {"ClipboardLimitToQvlclip", F::Word::Options40, O40::CLIPBOARD_QVLCLIP_ONLY},
    {"InsertHTMLUppercase", F::Word::Options40, O40::INSERT_UPPERCASE},
    {"AutoSaveBeforeViewingCheckBox", F::Word::Options40, O40::AUTO_SAVE_BEFORE_VIEWING},
    {"HighlightMessageLinesCheckBox", F::Word::Options40, O40::HIGHLIGHT_MESSAGE_LINES},
    {"OpenLastCheckBox", F::Word::Options40, O40::REOPEN_LAST_FILES},
    {"LoadScratchPadsCheckBox", F::Word::Options40, O40::SCRATCH_PADS},
    {"HighlightErrorLinesCheckBox", F::Word::Options40, O40::HIGHLIGHT_ERROR_LINES},
    {"HighlightWarningLinesCheckBox", F::Word::Options40, O40::HIGHLIGHT_WARNING_LINES},
    {"NewVersionCheckBox", F::Word::Options40, O40::PERIODIC_UPDATE_CHECKS},
    {"CursorBountToCharsCheckBox", F::Word::Flags40, B40::CARET_IN_TEXT},
    {"WrapAtMarginCheckBox", F::Word::Flags40, B40::WRAP_AT_MARGIN},
    {"AutoIndentCheckBox", F::Word::Flags40, B40::AUTO_INDENT},
    {"BackUnindentsCheckBox", F::Word::Flags40, B40::BACKSPACE_UNINDENTS},
    {"UseTabCharacterCheckBox", F::Word::Flags40, B40::USE_TABS},
    {"SendUPDomainMatchOnlyCheckBox", F::Word::Flags2V45, B2::SEND_UP_DOMAIN_MATCH_ONLY},
    {"AutoValidateWhenOpenedCheckBox", F::Word::Flags2V45, B2::VALIDATE_ON_OPEN},
    {"IncludeGroupedMessagesCheckBox", F::Word::Flags2V45, B2::GROUPED_ON_MAIN},
    {"SortByTypeCheckBox", F::Word::Flags2V45, B2::SORT_BY_TYPE},
    {"IncludeStyleMessagesCheckBox", F::Word::Flags2V45, B2::CSS_ON_MAIN},
    {"EnableDynamicRefreshCheckBox", F::Word::Flags2V45, B2::SHELL_AUTO_REFRESH},
    {"IncludeAccessibilityCheckBox", F::Word::Flags2V45, B2::ACCESSIBILITY_ON_MAIN},
    {"WBAutoRefreshCheckBox", F::Word::Flags2V45, B2::WB_AUTO_REFRESH},
    {"WBAutoValidateCheckBox", F::Word::Flags2V45, B2::WB_AUTO_VALIDATE},
    {"WBRefreshWhenSavedCheckBox", F::Word::Flags2V45, B2::REFRESH_BROWSER_ON_SAVE},
    {"AutoLinkCheckCheckBox", F::Word::Flags2V45, B2::AUTO_LINK_CHECK},
    {"AutoJumpCheckBox", F::Word::Flags2V45, B2::JUMP_TO_FIRST_ERROR},
    {"NewInstanceQueryCheckBox", F::Word::Flags2V45, B2::ASK_BEFORE_SECOND_INSTANCE},
    {"AutoValidateOnReload", F::Word::Flags2V45, B2::AUTO_VALIDATE_ON_RELOAD},
    {"LeaveTrailingSpacesCheckBox", F::Word::Flags3, B3::KEEP_TRAILING_BLANKS},
    {"EnablePasswordSecurityCheckBox", F::Word::Flags3, B3::DELETE_WEB_PASSWORDS_AT_EXIT},
    {"LiveSpellingCheckBox", F::Word::Flags3, B3::LIVE_SPELLING},
    {"EndTagCompletionCheckBox", F::Word::Flags3, B3::AUTO_TYPE_END_TAGS},
    {"UseStrongAndEmCheckBox", F::Word::Flags3, B3::STRONG_EM_KEYS},
    {"WBHideWBSourceTabCheckBox", F::Word::Flags4, B4::HIDE_WB_SOURCE_TAB},
    {"UseLargerFontSizeCheckBox", F::Word::Flags4, B4::LARGER_RESULTS_FONTS},
    {"EnableAutoCorrectCheckBox", F::Word::Flags4, B4::AUTOCORRECT_IN_DIALOG},
    {"HighlightCurrentLineCheckBox", F::Word::Flags4, B4::HIGHLIGHT_CARET_LINE},
    {"HighlightFocusLineCheckBox", F::Word::Flags4, B4::FLASH_FOCUS_LINE},
    {"SmartIndentCheckBox", F::Word::Flags4, B4::SMART_INDENT},
    {"EndTagCompletion2CheckBox", F::Word::Flags4, B4::AUTO_COMPLETE_END_TAGS},
    {"SplashScreenCheckBox", F::Word::Flags5, B5::SHOW_SPLASH},
    {"EnableOneClickStructureCheckBox", F::Word::Flags5, B5::STRUCTURE_CLICK_FOCUS},
    {"MultilineTabsCheckBox", F::Word::Flags5, B5::MULTI_LINE_TABS},
    {"OnFocusCheckAllCheckBox", F::Word::Flags5, B5::ON_FOCUS_CHECK_ALL},
    {"HighlightLinesWithResultsWindowCheckBox", F::Word::Flags5, B5::HIGHLIGHT_ONLY_WITH_RESULTS},
    {"ColorTabsErrorsWarningsCheckBox", F::Word::Flags5, B5::TAB_COLORS},
    {"AutoUpdateCheckBox", F::Word::Flags5, B5::AUTOMATIC_UPDATE},
    {"EnableValidationOfSelectionCheckBox", F::Word::Flags5, B5::VALIDATE_SELECTION_ONLY},
    {"StartUpTipsCheckBox", F::Word::TipFlags, BT::SHOW_AT_STARTUP},
};

TEST_F(EditorOptions, EachCheckBoxChangesExactlyItsBitOnOkAndNothingOnCancel)
{
    // Guards the table against gaps: a box added to the form without a row makes the counts
    // differ, even though all the listed ones still pass.
    EXPECT_EQ(size_t(form->findChildren<QCheckBox *>().size()), std::size(kBoxes));
    // A few captions in full, including the ampersand that marks the shortcut letter. For the
    // other boxes just the ending that names the default is checked.
    const std::pair<const char *, const char *> captions[] = {
        {"SendUPDomainMatchOnlyCheckBox", "&Send usernames and passwords when only domains match (default: unchecked)"},
        {"OpenLastCheckBox", "Re&open documents that were open at the last shutdown (default: checked)"},
        {"AutoLinkCheckCheckBox", "&Automatically check links in the background (default: checked)"},
    };
    for (const auto &[name, caption] : captions) {
        ASSERT_NE(form->checkBox(name), nullptr) << name;
        EXPECT_EQ(form->checkBox(name)->text(), QString::fromUtf8(caption));
    }
    for (const BoxCase &c : kBoxes) {
        SCOPED_TRACE(c.name);
        QCheckBox *box = form->checkBox(c.name);
        ASSERT_NE(box, nullptr);
        // The caption tells the default, which is the bit of the words a first run starts with.
        Words d = defaults;
        // Uses a copy because field() needs a variable it can refer into. The test on the bit
        // gives true whichever bit of the word it is.
        const bool byDefault = field(d, c.word) & c.bit;
        EXPECT_TRUE(box->text().endsWith(byDefault ? QLatin1String("(default: checked)")
                                                   : QLatin1String("(default: unchecked)")));

        // Read anew for each box, because the accepted changes are not undone: every round starts
        // from the settings the previous one left.
        const Words before = programWords();
        show();
        Words w = before;
        EXPECT_EQ(box->isChecked(), (field(w, c.word) & c.bit) != 0);
        box->click();
        cancel();
        // The whole set of words is compared, so a box that wrote anything before OK would be
        // caught here, even in another word.
        EXPECT_EQ(programWords(), before) << "cancelled";

        // The second showing loads the box from the stored bit again. The cancelled click is
        // forgotten, and one more click gives the opposite of the stored state.
        show();
        box->click();
        ok();
        Words expected = before;
        // Exclusive or flips the one bit, whichever state it had: with the bit 4, a word of 5
        // becomes 1 and a word of 1 becomes 5. Everything else in the expected words stays as
        // before.
        field(expected, c.word) ^= c.bit;
        EXPECT_EQ(programWords(), expected) << "accepted";
    }
}

TEST_F(EditorOptions, NumberBoxesClampOrKeepTheOldValue)
{
    struct Case {
        // A pointer to the form's member, so one loop can serve all the number boxes. stored below
        // reads the matching setting each time it is called.
        QLineEdit *TEditorOptionsForm::*edit;
        const char *text;
        std::function<int64_t()> stored;
        // A rejected entry is written as -1 here, since the old value depends on the rows that ran
        // before.
        int64_t expected; // -1: the value before
    };
    auto maxDocs = [] { return int64_t(prg->iface->MaxDocsWithMultilineTabs); };
    auto lineLength = [] { return int64_t(prg->iface->EditorMaxLineLengthToParse); };
    auto margin = [] { return int64_t(prg->config->RightMargin); };
    auto focus = [] { return int64_t(prg->config->EditorFocusTime); };
    auto tabs = [] { return int64_t(prg->config->TabWidth); };
    auto indent = [] { return int64_t(prg->config->IndentWidth); };
    // Two kinds of limits appear. Too small a number is raised to the minimum for the tab count (3
    // becomes 5) and the line length (100 becomes 256). For the margin, focus time, tab and indent
    // widths it is refused and the old value stays. Text that is not a number is refused as well.
    // The rows build on each other: "abc" after "6" has to leave 6.
    const Case cases[] = {
        {&F::MaxDocsBeforeSingleLineTabsEdit, "3", maxDocs, 5},
        {&F::MaxDocsBeforeSingleLineTabsEdit, "5", maxDocs, 5},
        {&F::MaxDocsBeforeSingleLineTabsEdit, "6", maxDocs, 6},
        {&F::MaxDocsBeforeSingleLineTabsEdit, "abc", maxDocs, -1},
        {&F::MaxDocsBeforeSingleLineTabsEdit, "", maxDocs, -1},
        {&F::MaxLineLengthEdit, "100", lineLength, 256},
        {&F::MaxLineLengthEdit, "4000", lineLength, 4000},
        {&F::MaxLineLengthEdit, "12x", lineLength, -1},
        {&F::RightMarginEdit, "1", margin, -1},
        {&F::RightMarginEdit, "2", margin, 2},
        {&F::RightMarginEdit, "120", margin, 120},
        {&F::FocusTimeEdit, "0", focus, -1},
        {&F::FocusTimeEdit, "750", focus, 750},
        {&F::TabWidthEdit, "0", tabs, -1},
        {&F::TabWidthEdit, "8", tabs, 8},
        {&F::IndentWidthEdit, "0", indent, -1},
        {&F::IndentWidthEdit, "3", indent, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Taken before the dialog opens, for the rows in which the entry must be refused.
        const int64_t before = c.stored();
        show();
        (form.get()->*c.edit)->setText(QString::fromLatin1(c.text));
        ok();
        EXPECT_EQ(c.stored(), c.expected < 0 ? before : c.expected);
        // The next show starts from the stored value again.
        show();
        // After a refused or raised entry the box must show what is really stored and not what was
        // typed: after "100" it reads 256.
        EXPECT_EQ((form.get()->*c.edit)->text(), QString::number(c.stored()));
        cancel();
    }
}

TEST_F(EditorOptions, TreeNodesPagesAndHelpTopics)
{
    size_t n = 0;
    // Called here for the count alone, which comes back through the pointer. The tree's contents
    // are checked by name below.
    TEditorOptionsForm::nodes(&n);
    EXPECT_EQ(n, 19u);
    show();
    // "File Associations" is never offered; the desktop node takes the browser's place.
    EXPECT_EQ(form->findNode(QStringLiteral("File Associations")), nullptr);
    EXPECT_NE(form->findNode(QStringLiteral("Desktop Integration")), nullptr);
    EXPECT_EQ(form->findNode(QStringLiteral("Internet Explorer")), nullptr);
    EXPECT_EQ(form->topLabelText(), QStringLiteral("Editor"));
    EXPECT_EQ(form->helpTopic(), QStringLiteral("editor_options.htm"));
    struct Case {
        const char *node, *label, *page, *topic;
    } cases[] = {
        {"Fonts and Colors", "Editor > Fonts and Colors", "EditorFontsAndColorsSheet",
         "editor_fonts_and_colors_node.htm"},
        {"File Types", "Files > File Types", "FileTypesSheet", "editor_file_types_node.htm"},
        {"Desktop Integration", "Desktop Integration", "IESheet", "editor_ie_node.htm"},
        {"Files", "Files", "BlankSheet", "editor_options.htm"},
    };
    for (const Case &c : cases) {
        // The label joins the path of the node with " > ", while a top-level node shows just its
        // name. "Files" has no page of its own, so it leads to the blank sheet and the general
        // help topic.
        visit(c.node);
        EXPECT_EQ(form->topLabelText(), QLatin1String(c.label));
        EXPECT_EQ(form->EditorOptionsPageControl->currentWidget()->objectName(), QLatin1String(c.page));
        EXPECT_EQ(form->helpTopic(), QLatin1String(c.topic));
    }
    cancel();
    // The page to open is taken once.
    form->pageToOpen = TEditorOptionsForm::OPEN_RESULTS_WINDOW;
    show();
    EXPECT_EQ(form->topLabelText(), QStringLiteral("Results Window"));
    // Showing the form replaces the request with OPEN_USED, so a later showing is not sent to the
    // same page again.
    EXPECT_EQ(form->pageToOpen, TEditorOptionsForm::OPEN_USED);
    cancel();
}

TEST_F(EditorOptions, FileTypeSettingsAreWrittenOnlyAfterTheirPageWasOpened)
{
    // Fixed starting values, so that the checks below do not depend on what the settings store
    // held.
    prg->config->DefaultFileExtension = StrStore(u"html");
    prg->config->NoExtensionFileTypeID = StrStore(u"");
    show();
    // The edit exists before its page was ever opened, but its text does not count yet. OK goes by
    // the READY_FILE_TYPES bit in pageReady, which is still clear, and leaves the stored extension
    // alone.
    form->DefaultExtEdit->setText(QStringLiteral("php"));
    ok();
    EXPECT_EQ(toQString(prg->config->DefaultFileExtension), QStringLiteral("html"));
    EXPECT_EQ(form->pageReady & TEditorOptionsForm::READY_FILE_TYPES, 0u);

    show();
    visit("File Types");
    // The page loads the stored value, so the "php" typed before the page was ready is gone.
    EXPECT_EQ(form->DefaultExtEdit->text(), QStringLiteral("html"));
    EXPECT_EQ(form->NoExtensionFileTypeComboBox->currentText(), QStringLiteral("Unrecognized"));
    // Rows: schemes that are neither colour schemes nor skipped, sorted by their text.
    EXPECT_EQ(form->FileTypesListView->findItems(QStringLiteral("Default Color Scheme"), Qt::MatchExactly).size(), 0);
    // At least two rows are needed for the comparison that follows, as topLevelItem() returns null
    // past the end.
    ASSERT_GT(form->FileTypesListView->topLevelItemCount(), 1);
    EXPECT_LT(form->FileTypesListView->topLevelItem(0)->text(0), form->FileTypesListView->topLevelItem(1)->text(0));
    // value(0) gives a null pointer when the search finds nothing, so the check below fails
    // cleanly where indexing an empty list would not.
    QTreeWidgetItem *html = form->FileTypesListView->findItems(QStringLiteral("HTML"), Qt::MatchExactly).value(0);
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->text(1), QStringLiteral("On"));
    EXPECT_TRUE(html->text(2).startsWith(QStringLiteral("htm,html")));
    form->DefaultExtEdit->setText(QStringLiteral("php"));
    form->NoExtensionFileTypeComboBox->setCurrentText(QStringLiteral("JavaScript"));
    ok();
    EXPECT_EQ(toQString(prg->config->DefaultFileExtension), QStringLiteral("php"));
    EXPECT_EQ(toQString(prg->config->NoExtensionFileTypeID), QStringLiteral("JavaScript"));
    // Later shows select the stored type; "Unrecognized" stores no type.
    show();
    EXPECT_EQ(form->NoExtensionFileTypeComboBox->currentText(), QStringLiteral("JavaScript"));
    // The first entry is "Unrecognized". It is saved as an empty type and not under its own name.
    form->NoExtensionFileTypeComboBox->setCurrentIndex(0);
    ok();
    EXPECT_TRUE(prg->config->NoExtensionFileTypeID.isEmpty());

    // Edit without a selected row: a box, nothing else.
    show();
    visit("File Types");
    form->FileTypesListView->clearSelection();
    // Clearing the selection leaves the current item in place, so that is removed too. Now the
    // form has no row to edit by either measure.
    form->FileTypesListView->setCurrentItem(nullptr);
    form->EditRowBtn->click();
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: Select Row"));
    EXPECT_EQ(boxes.answers->seen[0].text, QStringLiteral("Please select a row to edit."));

    // A row edited in the scheme dialog shows its new extensions; the scheme
    // keeps them whichever button closes the options.
    QTreeWidgetItem *css = form->FileTypesListView->findItems(QStringLiteral("CSS"), Qt::MatchExactly).value(0);
    ASSERT_NE(css, nullptr);
    form->FileTypesListView->setCurrentItem(css);
    // The scheme dialog is modal and its button click below does not return until it closes. The
    // timer is therefore set first, and it fires inside the dialog's event loop, where it can
    // reach the dialog as the active modal widget.
    QTimer::singleShot(0, form.get(), [] {
        auto *editor = qobject_cast<TEditParserForm *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->FileExtEdit->setText(QStringLiteral("css,pcss"));
        editor->OKBtn->click();
    });
    form->EditRowBtn->click();
    // The row is updated in place, so the item pointer taken before the edit still shows the new
    // text.
    EXPECT_EQ(css->text(2), QStringLiteral("css,pcss"));
    cancel();
    // Looks the scheme up in the shared list and not in the form, after the options were
    // cancelled. This proves that the edit went to the scheme itself when its own dialog was
    // accepted.
    parserclass *scheme = parserclass::getParserClassPointer(&parserclass::schemes(), parserclass::BY_SHORT_NAME, 0,
                                                             u"CSS");
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(toQString(scheme->fileExtensions), QStringLiteral("css,pcss"));
}

TEST_F(EditorOptions, LiveSpellingSwitchesAtOnceAndCancelPutsItBack)
{
    // Takes the place of the spell checker's state. The two functions set on the form read and
    // change it, so no real checker is needed.
    bool checker = true;
    int switches = 0;
    form->liveSpellingState = [&] { return checker; };
    form->setLiveSpellingState = [&](bool on) {
        checker = on;
        ++switches;
    };
    // Set before showing, so the box starts checked and agrees with checker. The first click then
    // switches off.
    prg->iface->Flags3 |= interfaceclass::Flags3Bits::LIVE_SPELLING;
    show();
    QCheckBox *box = form->checkBox("LiveSpellingCheckBox");
    ASSERT_TRUE(box->isChecked());
    box->click();
    // Off at once, in the spell checker and in the program's word.
    EXPECT_FALSE(checker);
    EXPECT_FALSE(prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
    cancel();
    EXPECT_TRUE(checker);
    EXPECT_TRUE(prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
    // One switch to off at the click and one back to on at Cancel.
    EXPECT_EQ(switches, 2);

    // A box toggled twice and cancelled leaves the checker alone.
    show();
    box->click();
    box->click();
    // The two clicks have already switched the checker off and on again. The count restarts here
    // so that it covers Cancel alone, which finds the state unchanged and must make no call.
    switches = 0;
    cancel();
    EXPECT_EQ(switches, 0);
    EXPECT_TRUE(checker);

    // Toggled and OK: kept.
    show();
    // The same single click as in the first part, but closed with OK, so nothing is put back in
    // the checker or in the flag.
    box->click();
    ok();
    EXPECT_FALSE(checker);
    EXPECT_FALSE(prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
}

TEST_F(EditorOptions, PasswordSecurityOnDeletesTheStoredPasswords)
{
    const std::u16string key = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenFromWebPasswords";
    // Puts one entry in the store under the key of the web passwords. It is called once, since the
    // cancelled and the unchanged showings must leave that entry for the next check.
    auto storePasswords = [&] {
        StringArrayStore secrets;
        secrets.addStringEx2(u"s3cret", StringArrayStore::ADD_AT_END);
        ASSERT_TRUE(
            secrets.writeToRegistry(prg->registry(), KyReg::Root::CurrentUser, key, 20, StringArrayStore::REG_SECRET));
    };
    // Reads the list back from the store with the same key and options as the write, so the size
    // tells what is really kept there and not what some object holds in memory.
    auto stored = [&] {
        StringArrayStore list;
        list.readFromRegistry(prg->registry(), KyReg::Root::CurrentUser, key, 20, StringArrayStore::REG_SECRET);
        return list.size();
    };
    // Starts with password security off. The clicks below thus turn it on, and the first OK runs
    // with it off.
    prg->iface->Flags3 &= ~interfaceclass::Flags3Bits::DELETE_WEB_PASSWORDS_AT_EXIT;
    storePasswords();
    show();
    ok();
    EXPECT_EQ(stored(), 1u); // off: kept
    show();
    form->checkBox("EnablePasswordSecurityCheckBox")->click();
    cancel();
    EXPECT_EQ(stored(), 1u); // cancelled: kept
    show();
    form->checkBox("EnablePasswordSecurityCheckBox")->click();
    ok();
    // The entries go when OK is pressed with the box checked, not at the click itself, as the
    // cancelled round before this one shows.
    EXPECT_EQ(stored(), 0u);
    EXPECT_TRUE(boxes.answers->seen.empty()); // silently
}

TEST_F(EditorOptions, ResultsFontEqualToTheDesktopFontIsStoredEmpty)
{
    // The desktop font's name depends on the machine, so it is asked for and not written out here.
    const QString gui = QString::fromUtf16(prg->getGUIFontName().c_str());
    prg->iface->ResultsWindowFontName = StrStore(u"Some Font");
    show();
    ok();
    // The page has not been visited, so OK has no font box to read and leaves the stored name as
    // it is.
    EXPECT_EQ(toQString(prg->iface->ResultsWindowFontName), QStringLiteral("Some Font")); // untouched: kept
    show();
    EXPECT_EQ(form->ResultsFontComboBox, nullptr); // made on the page's first visit
    visit("Results Window");
    ASSERT_NE(form->ResultsFontComboBox, nullptr);
    // The name is given in capitals, so it counts as the desktop font only if the comparison
    // ignores case. The stored name is then left empty.
    form->ResultsFontComboBox->setEditText(gui.toUpper());
    ok();
    EXPECT_TRUE(prg->iface->ResultsWindowFontName.isEmpty());
    show();
    // The box made by the visit stays with the form for later showings, so it can be used here
    // without opening the page again.
    form->ResultsFontComboBox->setEditText(QStringLiteral("Another Font"));
    ok();
    EXPECT_EQ(toQString(prg->iface->ResultsWindowFontName), QStringLiteral("Another Font"));
}

TEST_F(EditorOptions, FontsAndColorsWorkOnTheCopyThroughTheSeams)
{
    QColor next(0x12, 0x34, 0x56);
    bool answer = true;
    int colorAsks = 0;
    // Replaces the colour dialog. It changes the colour and returns true for an accepted choice,
    // or returns false and leaves the colour alone for a cancelled one.
    form->chooseColor = [&](QColor &c) {
        ++colorAsks;
        if (answer) c = next;
        return answer;
    };
    form->chooseFont = [](QFont &f) {
        f.setFamily(QStringLiteral("Sample Mono"));
        f.setPointSize(15);
        return true;
    };
    // Current-line highlighting must be off at the start, because the question asked by the
    // highlight colour button is about switching it on.
    prg->iface->Flags4 &= ~interfaceclass::Flags4Bits::HIGHLIGHT_CARET_LINE;
    prg->iface->TipFlags &= ~TEditorOptionsForm::TIP_FONT_COLOR; // no modal tip
    const uint32_t background = prg->config->EditorBackgroundColor;
    show();
    visit("Fonts and Colors");
    ASSERT_NE(form->LMDEditView1, nullptr);
    // The sample's result lines carry their colours.
    for (int line : {2, 3, 4})
        EXPECT_NE(form->LMDEditView1->markersAtLine(line), 0u) << line;
    EXPECT_EQ(form->LMDEditView1->markersAtLine(6), 0u);
    form->ChangeFontBtn->click();
    EXPECT_EQ(form->FontLabel->text(), QStringLiteral("Font: Sample Mono, 15pt"));
    answer = false;
    form->BackgroundColorBtn->click(); // the dialog cancelled: nothing
    EXPECT_EQ(form->config->EditorBackgroundColor, background);
    answer = true;
    form->BackgroundColorBtn->click();
    // Colours are stored with red in the lowest byte. Red 0x12, green 0x34 and blue 0x56 therefore
    // give 0x563412, the reverse of the order in which they are usually written.
    EXPECT_EQ(form->config->EditorBackgroundColor, 0x563412u);
    EXPECT_EQ(prg->config->EditorBackgroundColor, background); // only the copy so far
    // The highlight colour asks to switch current-line highlighting on; Yes checks the box.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
    // The question box takes its answer from the replaced answers set just above, so that
    // replacement has to come before the click. The new object also starts with an empty list,
    // which is why exactly one box is expected next.
    form->HighlightColorBtn->click();
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: Enable Current Line Highlighting?"));
    EXPECT_TRUE(form->checkBox("HighlightCurrentLineCheckBox")->isChecked());
    ok();
    EXPECT_EQ(prg->config->EditorBackgroundColor, 0x563412u);
    EXPECT_EQ(prg->config->EditorSelectedLineBgColor, 0x563412u);
    EXPECT_EQ(prg->config->EditorFontSize, 15);
    EXPECT_EQ(prg->config->editorFont->family(), QStringLiteral("Sample Mono"));
    EXPECT_TRUE(prg->iface->Flags4 & interfaceclass::Flags4Bits::HIGHLIGHT_CARET_LINE);
    // Three requests in all: the cancelled background colour, the accepted one and the highlight
    // colour.
    EXPECT_EQ(colorAsks, 3);
    // A cancelled dialog's colour does not survive into the next show.
    next = QColor(1, 2, 3);
    show();
    form->BackgroundColorBtn->click();
    // Red 1, green 2 and blue 3, again with red lowest.
    EXPECT_EQ(form->config->EditorBackgroundColor, 0x030201u);
    cancel();
    show();
    // Each showing copies the program's settings afresh. The value from the last OK is back, and
    // the colour chosen in the cancelled showing is lost with the old copy.
    EXPECT_EQ(form->config->EditorBackgroundColor, 0x563412u);
    cancel();
}

TEST(SampleLines, ColoursFollowTheLettersOfTheLine)
{
    struct Case {
        // The last two members have a meaning just for coloured lines. For the others the test
        // checks the false result and does not look at the colours.
        const char *line;
        bool coloured;
        uint32_t background, text;
    } cases[] = {
        {"error line", true, TEditorOptionsForm::kErrorLineBg, 0xFFFFFF},
        {"  Warning LINE here", true, TEditorOptionsForm::kWarningLineBg, 0x000000},
        {"a message line", true, TEditorOptionsForm::kMessageLineBg, 0xFFFFFF},
        {"err-or line", true, TEditorOptionsForm::kErrorLineBg, 0xFFFFFF}, // letters only
        {"errorline", false, 0, 0},                                        // no " line"
        {"<p>a line</p>", false, 0, 0},
    };
    // Case does not matter, as "Warning LINE" shows. Characters other than letters and blanks are
    // passed over, so "err-or line" reads as "error line". The blank before "line" is required:
    // "errorline" stays plain, and so does a line without one of the key words.
    for (const Case &c : cases) {
        uint32_t bg = 0, fg = 0;
        EXPECT_EQ(TEditorOptionsForm::sampleLineColors(QString::fromLatin1(c.line), bg, fg), c.coloured) << c.line;
        if (!c.coloured) continue;
        EXPECT_EQ(bg, c.background) << c.line;
        EXPECT_EQ(fg, c.text) << c.line;
    }
}

// The main window's command, over the built engine.
class EditorOptionsCommand : public ::testing::Test {
protected:
    // Unlike the fixture above, this one loads the engine and builds the main window, and leaves
    // making the options form to the command. No idle pass is run here, because the test first
    // checks the command before that stage.
    void SetUp() override
    {
        app();
        KySecretStore::instance().setKeyringEnabled(false);
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        window = std::make_unique<TQVLMWForm>();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        program.reset();
    }
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
};

TEST_F(EditorOptionsCommand, OpensOnThePageAskedSavesOnOkAndOnlyRaisesWhenOpen)
{
    // Nothing before the first idle stage.
    EXPECT_EQ(window->controllers().options().OptionsEditorOptionsClickWork(nullptr, 0),
              KyOptionsController::EDITOR_OPTIONS_NOT_SHOWN);
    // A refused command must not even build the form, let alone show it.
    EXPECT_EQ(window->findChild<TEditorOptionsForm *>(), nullptr);
    window->ApplicationEvents1Idle();
    prg->vol.firstIdle = true;

    int nested = -1;
    QString label;
    // The command below blocks in the dialog until it closes, so the work inside is queued
    // beforehand and runs from the dialog's event loop. It must end with a button click, or the
    // command would never return.
    QTimer::singleShot(0, window.get(), [&] {
        TEditorOptionsForm *f = window->findChild<TEditorOptionsForm *>();
        label = f->topLabelText();
        // Called while the dialog is open, this has to come back at once with "not shown". A
        // second modal dialog here would stop the timer function before it could press OK.
        nested = window->controllers().options().OptionsEditorOptionsClickWork(nullptr, 0); // already open
        f->RightMarginEdit->setText(QStringLiteral("99"));
        f->OKBtn->click();
    });
    EXPECT_EQ(window->controllers().options().OptionsEditorOptionsClickWork(
                  nullptr, KyOptionsController::EDITOR_OPTIONS_FILE_TYPES),
              KyOptionsController::EDITOR_OPTIONS_SAVED);
    EXPECT_EQ(label, QStringLiteral("Files > File Types"));
    EXPECT_EQ(nested, KyOptionsController::EDITOR_OPTIONS_NOT_SHOWN);
    // The outer command has returned, so the margin typed in the timer function is already in the
    // program's settings.
    EXPECT_EQ(prg->config->RightMargin, 99);
    // Saved: a new read of the store gives the new margin.
    int32_t stored = 0;
    // The value is read through the registry interface and not from prg->config, because the
    // config would hold 99 even if nothing had been saved.
    KyRegistryExW &r = *prg->registry();
    r.reset(false);
    r.setRootKey(KyReg::Root::CurrentUser);
    ASSERT_TRUE(r.OpenKeyReadOnly(u"Software\\Trinavel\\Pelmorin v4\\Editor\\Interface"));
    EXPECT_TRUE(r.ReadInteger(u"RightMargin", stored, 0));
    r.CloseKey();
    EXPECT_EQ(stored, 99);

    // The same dialog again, through the menu item and the results popup's item; Cancel keeps all.
    TEditorOptionsForm *first = window->findChild<TEditorOptionsForm *>();
    // The label and the edit are taken inside the dialog again. The 70 typed here must be dropped
    // by Cancel, so the margin is still 99 afterwards.
    QTimer::singleShot(0, window.get(), [&] {
        label = window->findChild<TEditorOptionsForm *>()->topLabelText();
        window->findChild<TEditorOptionsForm *>()->RightMarginEdit->setText(QStringLiteral("70"));
        window->findChild<TEditorOptionsForm *>()->CancelBtn->click();
    });
    window->action("SpTBXItem9")->trigger();
    // The form is kept after closing and used again, so the lookup finds the same object as before
    // the second opening.
    EXPECT_EQ(window->findChild<TEditorOptionsForm *>(), first);
    EXPECT_EQ(label, QStringLiteral("Results Window"));
    EXPECT_EQ(prg->config->RightMargin, 99);
    // Queued before the menu item is triggered, for the same reason as above: trigger() returns
    // after the dialog has been closed.
    QTimer::singleShot(0, window.get(), [&] { window->findChild<TEditorOptionsForm *>()->CancelBtn->click(); });
    window->action("OptionsEditorOptions")->trigger();
}

} // namespace
