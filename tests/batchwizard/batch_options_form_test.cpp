// The batch checker's options dialog, offscreen by objectName, with the
// built engine for the validation modes and every box and file dialog
// answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "../app/scoped_answers.h"
#include "app/BatchWizClass.h"
#include "app/editor_classdefs.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchOptionsForm.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_engine_program.h"

namespace {

using B = BatchWizClass;


// Each test gets new global options, and the form receives a plain pointer to them, so the fixture
// owns the object and must outlive the form. Message boxes are answered and recorded by the boxes
// member, whose list the tests read to see what the user would have been told.
class OptionsForm : public QvEngineProgramTest<QApplication> {
protected:
    void SetUp() override { global = std::make_unique<BatchWizClass>(); }
    // The answerer is set through a static function and so is not tied to one form. Clearing it
    // here keeps a test's answers from being used by the next test.
    void TearDown() override { TQVLMWForm::setFileDialogAnswerer({}); }

    // Looks a control up by object name and type. If either is wrong, the failure message gives
    // the name that was asked for.
    template <class W>
    W *find(TWizOptForm &form, const char *name)
    {
        W *w = form.findChild<W *>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Searches all levels of the tree and insists on exactly one match, since taking the first of
    // several would open an arbitrary page. A failed assertion leaves this helper but not the test
    // that called it.
    void select(TWizOptForm &form, const QString &node)
    {
        auto items = form.WizardOptionsTreeView->findItems(node, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << node.toStdString();
        form.WizardOptionsTreeView->setCurrentItem(items.first());
    }
    // Shows, sets a field and presses OK.
    void okWith(TWizOptForm &form, const char *field, const QString &text)
    {
        // Showing the form copies the global options into the controls. The text must be set after
        // that, or the copy would overwrite it.
        form.show();
        find<QLineEdit>(form, field)->setText(text);
        form.OKBtn->click();
    }

    std::unique_ptr<BatchWizClass> global;
    ScopedAnswers boxes;
};

TEST_F(OptionsForm, TreeChoosesPagesAndTheTopLabelShowsThePath)
{
    TWizOptForm form(nullptr, global.get());
    form.show();
    // The tabs are hidden because the tree chooses the page. Any tab widget page can still be
    // current without its tab being seen.
    EXPECT_FALSE(form.WizardOptionsPageControl->tabBar()->isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvale Vidar Ozidov Options"));
    // The label shows the path from the top node, joined with " > ". "Report Options" merely
    // groups its children, so it opens the blank sheet, and its label asks for a choice instead of
    // giving a path.
    struct Row {
        const char *node, *page, *label;
    } rows[] = {
        {"Limits", "LimitsSheet", "Limits"},
        {"Miscellaneous", "MiscellaneousSheet", "Miscellaneous"},
        {"Report Options", "BlankSheet", "Please select an options page"},
        {"File Options", "ReportingFileOptionsSheet", "Report Options > File Options"},
        {"Link Report", "ReportingLinksSheet", "Report Options > Link Report"},
        {"Report Format", "ReportFormatSheet", "Report Options > Report Format"},
        {"Include Reports", "IncludeReportsSheet", "Report Options > Include Reports"},
        {"Tool to Use", "ToolSheet", "Tool to Use"},
        {"When Done", "JobDoneSheet", "When Done"},
        {"When Running", "JobRunningSheet", "When Running"},
    };
    for (const Row &r : rows) {
        select(form, QString::fromLatin1(r.node));
        EXPECT_EQ(form.WizardOptionsPageControl->currentWidget()->objectName(), QString::fromLatin1(r.page)) << r.node;
        EXPECT_EQ(form.BWOTopLabel->text(), QString::fromLatin1(r.label)) << r.node;
    }
    // A node name without a page falls back to the blank sheet, not to a null pointer.
    EXPECT_EQ(form.pageForNode(QStringLiteral("Nowhere")), form.BlankSheet);
}

TEST_F(OptionsForm, EveryControlIsFoundByItsName)
{
    TWizOptForm form(nullptr, global.get());
    // The lookup is by plain QWidget, so it checks that each name exists and not the control's
    // type. The form is not shown here: the controls are already there once it is constructed.
    for (const char *name : {"WizardOptionsTreeView",
                             "BWOTopLabel",
                             "WizardOptionsPageControl",
                             "DefaultLinkFollowExtensionsEdit",
                             "MaximumTargetsEdit",
                             "MaximumHTTPRequests",
                             "URLTimeout",
                             "PreRequestWait",
                             "AutoSetIFlagCheckBox",
                             "AutoFollowLinksCheckbox",
                             "AutoAutoSizeCheckBox",
                             "DCOpenInEditorCheckBox",
                             "ToolComboBox",
                             "ToolSubtypeComboBox",
                             "ToolToUseLabel",
                             "EnableLinkCheckingCheckBox",
                             "HTMLReportFilenameEdit",
                             "HTMLReportCSSFilenameEdit",
                             "HTMLReportFooterFilenameEdit",
                             "AutoDeleteReportFiles",
                             "MasterLinkReportCheckBox",
                             "AlwaysGenerateLinkReportCheckBox",
                             "ActuallyLinkCheckBox",
                             "IncludeFailedLinksCheckBox",
                             "IncludeWarningLinksCheckBox",
                             "IncludeNotCheckedLinksCheckBox",
                             "IncludePassedLinksCheckBox",
                             "IncludeOrderColumnCheckBox",
                             "IncludeLineCharColumnCheckBox",
                             "IncludeBytesColumnCheckBox",
                             "IncludeResponseTimeColumnCheckBox",
                             "IncludeContentTypeColumnCheckBox",
                             "IncludeErrorsCheckBox",
                             "IncludeWarningsCheckBox",
                             "IncludeMessagesCheckBox",
                             "SourceSpreadEdit",
                             "MultipleHTMLPageReport",
                             "NavSpreadEdit",
                             "ReportsPerPageEdit",
                             "AppendMSGID",
                             "CombineMessagesCheckBox",
                             "IncludeGrandTotalReportCheckBox",
                             "IncludeSummaryCheckBox",
                             "IncludeNoErrorsWarningsDocsInSummaryCheckBox",
                             "OnlyErrorOrWarningResultsCheckBox",
                             "IncludeByMsgCheckBox",
                             "IncludeDupMetaDescsCheckBox",
                             "IncludeDupPageTitlesCheckBox",
                             "IncludeImpMessagesCheckBox",
                             "AutoDeselectCheckBox",
                             "AutoOpenHTMLReportCheckBox",
                             "VerbosityRadioGroup",
                             "PrependTimestampCheckBox",
                             "RedirectedLinkErrorMessageCheckbox",
                             "CheckMemoryCheckBox",
                             "ShowProgressCheckBox",
                             "OKBtn",
                             "CancelBtn",
                             "HelpBtn"})
        EXPECT_TRUE(form.findChild<QWidget *>(QString::fromLatin1(name))) << name;
}

TEST_F(OptionsForm, ShowingLoadsTheGlobalOptions)
{
    // The flag words are assigned as a whole, so every bit not named here is off. That is why the
    // boxes expected to be unchecked, such as the one for multiple pages, are off whatever the
    // defaults are.
    global->Flags40 = B::F40_LINK_CHECK | B::F40_VERBOSITY_MAX;
    global->Flags2 = B::F2_COL_CONTENT_TYPE | B::F2_TIMESTAMPS;
    global->TargetListLimit = 4321;
    global->DefaultCSSFileV210 = u"/s/look.css";
    global->FollowLinksDefaultExt2 = u"htm,php";
    TWizOptForm form(nullptr, global.get());
    form.show();
    struct Box {
        const char *name;
        bool checked;
    } boxesWanted[] = {
        {"EnableLinkCheckingCheckBox", true}, {"IncludeContentTypeColumnCheckBox", true},
        {"PrependTimestampCheckBox", true},   {"AutoSetIFlagCheckBox", false},
        {"MultipleHTMLPageReport", false},    {"IncludeOrderColumnCheckBox", false},
    };
    for (const Box &b : boxesWanted)
        EXPECT_EQ(find<QCheckBox>(form, b.name)->isChecked(), b.checked) << b.name;
    EXPECT_EQ(form.MaximumTargetsEdit->text(), QStringLiteral("4321"));
    EXPECT_EQ(form.HTMLReportCSSFilenameEdit->text(), QStringLiteral("/s/look.css"));
    EXPECT_EQ(form.DefaultLinkFollowExtensionsEdit->text(), QStringLiteral("htm,php"));
    // With the multiple-page bit off, the two fields that apply to reports split over pages are
    // disabled while the form loads, before anyone clicks the box.
    EXPECT_FALSE(form.ReportsPerPageEdit->isEnabled()); // single-page report
    EXPECT_FALSE(form.NavSpreadEdit->isEnabled());
    EXPECT_TRUE(form.verbosityButtons->button(2)->isChecked()); // maximum
    EXPECT_FALSE(form.ShowProgressCheckBox->isVisibleTo(&form));
    // The first showing opens on "Limits".
    EXPECT_EQ(form.WizardOptionsPageControl->currentWidget(), form.LimitsSheet);
}

TEST_F(OptionsForm, NumbersAreClampedOnOk)
{
    // The stored members have two widths, so each row sets one of two member pointers and leaves
    // the other null. Values outside the range move to the nearest bound: 150 requests become 100
    // and a timeout of 5000 becomes 1000. A negative source spread becomes 10 instead, although 0
    // is accepted. Text that is not a number, or too large for 32 bits, gives 60 for the timeout,
    // the value a new options object holds.
    struct Row {
        const char *field;
        QString text;
        int64_t BatchWizClass::*wide;
        int32_t BatchWizClass::*narrow;
        int64_t want;
    } rows[] = {
        {"ReportsPerPageEdit", "0", nullptr, &B::ReportsPerPage, 1},
        {"ReportsPerPageEdit", "-4", nullptr, &B::ReportsPerPage, 1},
        {"SourceSpreadEdit", "-1", nullptr, &B::ReportSourceSpread, 10},
        {"SourceSpreadEdit", "0", nullptr, &B::ReportSourceSpread, 0},
        {"NavSpreadEdit", "-2", nullptr, &B::ReportNavSpread, 0},
        {"MaximumHTTPRequests", "150", nullptr, &B::MaxConcurrentHTTPRequests, 100},
        {"MaximumHTTPRequests", "0", nullptr, &B::MaxConcurrentHTTPRequests, 1},
        {"URLTimeout", "5000", nullptr, &B::URLDownloadTimeout, 1000},
        {"URLTimeout", "-3", nullptr, &B::URLDownloadTimeout, 1},
        {"PreRequestWait", "2000000", nullptr, &B::PreRequestWait_ms, 1000000},
        {"PreRequestWait", "-1", nullptr, &B::PreRequestWait_ms, 0},
        {"MaximumTargetsEdit", "0", &B::TargetListLimit, nullptr, 1},
        {"MaximumTargetsEdit", "", &B::TargetListLimit, nullptr, 2000},
        {"MaximumTargetsEdit", "12ab", &B::TargetListLimit, nullptr, 2000},
        {"URLTimeout", "soon", nullptr, &B::URLDownloadTimeout, 60},
        {"URLTimeout", "99999999999", nullptr, &B::URLDownloadTimeout, 60}, // not a 32-bit number
    };
    for (const Row &r : rows) {
        // The options are replaced before the form is made, because the form keeps the pointer it
        // is given. A new object per row also keeps one row's result from serving as the next
        // row's starting value.
        global = std::make_unique<BatchWizClass>();
        TWizOptForm form(nullptr, global.get());
        okWith(form, r.field, r.text);
        // Reads whichever member the row names and widens it to 64 bits, so that both widths can
        // be compared with the same expected value.
        const int64_t got = r.wide ? global.get()->*r.wide : global.get()->*r.narrow;
        EXPECT_EQ(got, r.want) << r.field << " " << r.text.toStdString();
    }
    // None of these corrections shows a message, not even for the maximum targets field, where 0
    // silently becomes 1.
    EXPECT_TRUE(boxes.answers->seen.empty());
}

TEST_F(OptionsForm, MaximumTargetsMessages)
{
    TWizOptForm form(nullptr, global.get());
    // 40000 produces two messages, in this order: the first says that the count was cut to 30000,
    // and the second warns that the result is still above 5000.
    okWith(form, "MaximumTargetsEdit", QStringLiteral("40000"));
    EXPECT_EQ(global->TargetListLimit, 30000);
    ASSERT_EQ(boxes.answers->seen.size(), 2u);
    const KyMessageDescription &over = boxes.answers->seen[0];
    EXPECT_EQ(over.caption, QStringLiteral("Quorvale: Maximum Targets"));
    EXPECT_EQ(over.instruction, QStringLiteral("Maximum targets is over the limit."));
    EXPECT_EQ(over.text, QStringLiteral("The maximum targets was over the limit of 30000. It has been changed to "
                                        "30000.\n\nSee the documentation for a way to change this limit."));
    EXPECT_EQ(over.icon, KyMessageDescription::Icon::Information);
    EXPECT_EQ(boxes.answers->seen[1].instruction,
              QStringLiteral("The maximum number of targets is greater than 5000."));
    // The same value again: nothing to say.
    okWith(form, "MaximumTargetsEdit", QStringLiteral("30000"));
    // The count of messages stays at 2 because the entered value equals the one already stored.
    // The warning is tied to a change and not to the size alone.
    EXPECT_EQ(boxes.answers->seen.size(), 2u);
    // A new value above 5000 but within the maximum: only the resources note.
    okWith(form, "MaximumTargetsEdit", QStringLiteral("6000"));
    // 6000 differs from the stored 30000 and needs no correction, so one message is added, making
    // three.
    EXPECT_EQ(global->TargetListLimit, 6000);
    ASSERT_EQ(boxes.answers->seen.size(), 3u);
    EXPECT_EQ(boxes.answers->seen[2].instruction,
              QStringLiteral("The maximum number of targets is greater than 5000."));
    // A negative count is over any limit.
    okWith(form, "MaximumTargetsEdit", QStringLiteral("-1"));
    // A negative count becomes the maximum of 30000, unlike 0, which becomes 1 in
    // NumbersAreClampedOnOk.
    EXPECT_EQ(global->TargetListLimit, 30000);
}

TEST_F(OptionsForm, CancelLeavesTheGlobalOptionsUntouched)
{
    // The path is set so that the browse button has something to split: the dialog should open in
    // folder /s with old.css already filled in.
    global->DefaultCSSFileV210 = u"/s/old.css";
    // This stands in for the file dialog and also checks what it was asked for. It runs twice, and
    // both requests must start from /s/old.css. The second one does because Cancel discarded the
    // first choice.
    TQVLMWForm::setFileDialogAnswerer([](const KyFileDialogRequest &request) {
        EXPECT_EQ(request.title, QStringLiteral("Specify External CSS File"));
        EXPECT_EQ(request.folder, QStringLiteral("/s"));
        EXPECT_EQ(request.fileName, QStringLiteral("old.css"));
        KyFileDialogAnswer a;
        a.accepted = true;
        a.files << QStringLiteral("/s/new.css");
        return a;
    });
    // The flags are saved before the form opens, so the test compares with the real starting
    // values and does not depend on the defaults.
    const uint32_t flags40 = global->Flags40, flags2 = global->Flags2;
    TWizOptForm form(nullptr, global.get());
    form.show();
    // The chosen file, the clicked boxes and the typed timeout all change the form's working copy.
    // Up to this point nothing has been written to the global options.
    form.HTMLReportCSSFilenameBrowseBtn->click();
    EXPECT_EQ(form.HTMLReportCSSFilenameEdit->text(), QStringLiteral("/s/new.css"));
    form.AutoSetIFlagCheckBox->click();
    form.IncludeContentTypeColumnCheckBox->click();
    form.verbosityButtons->button(2)->click();
    form.URLTimeout->setText(QStringLiteral("5"));
    form.CancelBtn->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // After Cancel each kind of edit is checked: the path, both flag words and the number, which
    // is still the initial 60.
    EXPECT_EQ(toQString(global->DefaultCSSFileV210), QStringLiteral("/s/old.css"));
    EXPECT_EQ(global->Flags40, flags40);
    EXPECT_EQ(global->Flags2, flags2);
    EXPECT_EQ(global->URLDownloadTimeout, 60);

    // The same changes with OK reach the global options.
    form.show();
    // Showing the same form again reloads it from the global options, so the edits dropped by
    // Cancel do not reappear.
    EXPECT_EQ(form.HTMLReportCSSFilenameEdit->text(), QStringLiteral("/s/old.css")); // a fresh copy
    form.HTMLReportCSSFilenameBrowseBtn->click();
    form.AutoSetIFlagCheckBox->click();
    form.IncludeContentTypeColumnCheckBox->click();
    form.verbosityButtons->button(2)->click();
    form.OKBtn->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(toQString(global->DefaultCSSFileV210), QStringLiteral("/s/new.css"));
    // The box was on at the start and a click turns it off, so the bit must now be clear. The
    // content type column goes the other way, from off to on.
    EXPECT_EQ(global->Flags40 & B::F40_FOLDER_SUBFOLDERS, 0u);
    EXPECT_TRUE(global->Flags2 & B::F2_COL_CONTENT_TYPE);
    // The verbosity choice is spread over two flag words. Choosing the maximum has to set one bit
    // and leave the minimum bit in the other word clear, or both levels would be stored at once.
    EXPECT_TRUE(global->Flags40 & B::F40_VERBOSITY_MAX);
    EXPECT_EQ(global->Flags2 & B::F2_VERBOSITY_MIN, 0u);
}

TEST_F(OptionsForm, ToolAndSubtypeBoxes)
{
    // Each row gives the stored values, what the boxes should show, and what OK writes back. The
    // subtype is matched without regard to case and stored again in the list's spelling, so
    // "Errors only" becomes "Errors Only". A subtype not in the list falls back to "Full", and the
    // unknown tool number 42 falls back to the validator.
    struct Row {
        int32_t tool;
        const char16_t *subtype;
        QString toolShown, subtypeShown;
        int32_t toolStored;
        bool subtypeEnabled;
    } rows[] = {
        {B::TOOL_VALIDATE, u"Errors only", "Validator", "Errors Only", B::TOOL_VALIDATE, true},
        {B::TOOL_VALIDATE, u"A mode the engine dropped", "Validator", "Full", B::TOOL_VALIDATE, true},
        {B::TOOL_TIDY, u"Full", "HTML Tidy (no dialog)", "Full", B::TOOL_TIDY, false},
        {B::TOOL_SPELL_CHECK, u"errors AND warnings", "Spell check", "Errors and Warnings", B::TOOL_SPELL_CHECK, false},
        {42, u"Full", "Validator", "Full", B::TOOL_VALIDATE, true},
    };
    for (const Row &r : rows) {
        global->Tool = r.tool;
        global->JobSubtype = r.subtype;
        TWizOptForm form(nullptr, global.get());
        form.show();
        EXPECT_EQ(form.ToolComboBox->currentText(), r.toolShown) << r.tool;
        EXPECT_EQ(form.ToolSubtypeComboBox->currentText(), r.subtypeShown) << r.tool;
        // The subtype applies to validation, so its box is disabled for the other tools here. It
        // still shows and stores its value, as the spell check row demonstrates.
        EXPECT_EQ(form.ToolSubtypeComboBox->isEnabled(), r.subtypeEnabled) << r.tool;
        form.OKBtn->click();
        EXPECT_EQ(global->Tool, r.toolStored);
        EXPECT_EQ(toQString(global->JobSubtype), r.subtypeShown);
    }
    TWizOptForm form(nullptr, global.get());
    form.show();
    EXPECT_EQ(form.ToolComboBox->count(), 11);
    EXPECT_EQ(form.ToolComboBox->itemText(1), QStringLiteral("Link check"));
    EXPECT_EQ(form.ToolSubtypeComboBox->itemText(0), QStringLiteral("Full"));
    EXPECT_GT(form.ToolSubtypeComboBox->count(), 2);
    // The note below the boxes and the state of the subtype box follow the tool as soon as it
    // changes, without OK. The choice reaches the global options when OK is pressed.
    form.ToolComboBox->setCurrentText(QStringLiteral("Spell check"));
    EXPECT_TRUE(form.ToolToUseLabel->text().startsWith(QStringLiteral("NOTE: When using the \"Spell check\" tool")));
    form.ToolComboBox->setCurrentText(QStringLiteral("Lowercase"));
    EXPECT_TRUE(form.ToolToUseLabel->text().startsWith(QStringLiteral("Select a tool to use")));
    EXPECT_FALSE(form.ToolSubtypeComboBox->isEnabled());
    form.OKBtn->click();
    EXPECT_EQ(global->Tool, B::TOOL_LOWERCASE);
}

TEST_F(OptionsForm, OpeningPagesAndTheMultiplePageSwitch)
{
    TWizOptForm form(nullptr, global.get());
    form.show();
    EXPECT_EQ(form.WizardOptionsPageControl->currentWidget(), form.LimitsSheet);
    // Chooses a page other than the tool page before hiding, so that the next showing has to obey
    // the request and cannot pass by simply keeping the last page.
    select(form, QStringLiteral("When Done"));
    form.hide();
    // "Change..." asks for the tool page with the focus on the tool box.
    form.openMode |= TWizOptForm::OPEN_TOOL_PAGE;
    form.show();
    EXPECT_EQ(form.WizardOptionsPageControl->currentWidget(), form.ToolSheet);
    // Asks the form which child holds its focus, which does not depend on the window being active
    // on the screen.
    EXPECT_EQ(form.focusWidget(), form.ToolComboBox);
    // The request is used up by the showing. If the bit stayed set, each later opening would jump
    // to the tool page again.
    EXPECT_EQ(form.openMode, 0u);
    select(form, QStringLiteral("Report Format"));
    form.hide();
    // A later opening through the menu shows the page used last.
    form.show();
    EXPECT_EQ(form.WizardOptionsPageControl->currentWidget(), form.ReportFormatSheet);

    // The clicks below toggle the box, so the test first makes sure that it starts checked.
    // Otherwise both expectations would be reversed.
    ASSERT_TRUE(form.MultipleHTMLPageReport->isChecked());
    form.MultipleHTMLPageReport->click();
    EXPECT_FALSE(form.ReportsPerPageEdit->isEnabled());
    EXPECT_FALSE(form.NavSpreadEdit->isEnabled());
    // The click changes the bit in form.options, the form's own copy, at once. The enabled state
    // of the two fields and this bit have to change together, in both directions.
    EXPECT_EQ(form.options.Flags40 & B::F40_MULTIPAGE, 0u);
    form.MultipleHTMLPageReport->click();
    EXPECT_TRUE(form.ReportsPerPageEdit->isEnabled());
    EXPECT_TRUE(form.options.Flags40 & B::F40_MULTIPAGE);
}

} // namespace
