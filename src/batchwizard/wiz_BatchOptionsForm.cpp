// The batch checker's options dialog: building the pages, loading the copy on
// every showing, the clamps on OK and the interaction of tree, tool box,
// multiple-page check box, verbosity and browse buttons.
#include "batchwizard/wiz_BatchOptionsForm.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/commands/KySmallCommands.h"
#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/tips/KyTips.h"
#include "base/text/TextBridge.h"
#include "mainwindow/editor_MainForm.h"

namespace {

using B = BatchWizClass;

constexpr int kMinWidth = 750, kMinHeight = 442, kTreeWidth = 170;

const char16_t *const kBlankLabel = u"Please select an options page";
const char16_t *const kDefaultHelpTopic = u"wizard_options.htm";

// Tool box items in the order shown, with their tool numbers.
struct ToolItem {
    const char16_t *name;
    int32_t tool;
};
const ToolItem kToolItems[] = {
    {u"Validator", B::TOOL_VALIDATE},           {u"Link check", B::TOOL_LINK_CHECK},
    {u"Spell check", B::TOOL_SPELL_CHECK},      {u"Template", B::TOOL_TEMPLATE},
    {u"Convert file format", B::TOOL_CONVERT},  {u"Lowercase", B::TOOL_LOWERCASE},
    {u"Uppercase", B::TOOL_UPPERCASE},          {u"Remove tags", B::TOOL_REMOVE_TAGS},
    {u"Quote attribute values", B::TOOL_QUOTE}, {u"HTML Tidy (with dialog)", B::TOOL_TIDY_DIALOG},
    {u"HTML Tidy (no dialog)", B::TOOL_TIDY},
};

// Tree nodes: caption, parent caption (null: top level), page member, help topic.
struct Node {
    const char16_t *caption;
    const char16_t *parent;
    QWidget *TWizOptForm::*page;
    const char16_t *help;
};
const Node kNodes[] = {
    {u"Limits", nullptr, &TWizOptForm::LimitsSheet, u"wizard_options_limits_node.htm"},
    {u"Miscellaneous", nullptr, &TWizOptForm::MiscellaneousSheet, u"wizard_options_miscellaneous_node.htm"},
    {u"Report Options", nullptr, &TWizOptForm::BlankSheet, kDefaultHelpTopic},
    {u"File Options", u"Report Options", &TWizOptForm::ReportingFileOptionsSheet,
     u"wizard_options_file_options_node.htm"},
    {u"Link Report", u"Report Options", &TWizOptForm::ReportingLinksSheet, u"wizard_options_link_report_node.htm"},
    {u"Report Format", u"Report Options", &TWizOptForm::ReportFormatSheet, u"wizard_options_report_format_node.htm"},
    {u"Include Reports", u"Report Options", &TWizOptForm::IncludeReportsSheet,
     u"wizard_options_include_reports_node.htm"},
    {u"Tool to Use", nullptr, &TWizOptForm::ToolSheet, u"wizard_options_tool_to_use_node.htm"},
    {u"When Done", nullptr, &TWizOptForm::JobDoneSheet, u"wizard_options_when_done_node.htm"},
    {u"When Running", nullptr, &TWizOptForm::JobRunningSheet, u"wizard_options_when_running_node.htm"},
};

const QString kHtmlFilter = QStringLiteral("HTML Files (*.html *.htm *.xhtml);;All Files (*)");
const QString kCssFilter = QStringLiteral("CSS Files (*.css);;All Files (*)");

// A number field as a signed 32-bit value; false when the text is not one.
bool readInt(const QLineEdit *edit, int32_t &out)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (ok) out = v;
    return ok;
}

QWidget *newPage(QTabWidget *pages, const char *name)
{
    auto *page = new QWidget(pages);
    page->setObjectName(QString::fromLatin1(name));
    pages->addTab(page, QString::fromLatin1(name));
    new QVBoxLayout(page);
    return page;
}

QVBoxLayout *layoutOf(QWidget *page) { return static_cast<QVBoxLayout *>(page->layout()); }

QLabel *addLabel(QWidget *page, const QString &text, QWidget *buddy = nullptr)
{
    // One line each: word-wrapped labels make every page's layout ask for
    // heights by width, which made showing the dialog slow.
    auto *label = new QLabel(text, page);
    if (buddy) label->setBuddy(buddy);
    layoutOf(page)->addWidget(label);
    return label;
}

QLineEdit *addEdit(QWidget *page, const char *name, const QString &caption, bool digitsOnly, QLabel **label = nullptr)
{
    auto *edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(name));
    if (digitsOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edit));
    QLabel *l = addLabel(page, caption, edit);
    if (label) *label = l;
    layoutOf(page)->addWidget(edit);
    return edit;
}

} // namespace

TWizOptForm::TWizOptForm(QWidget *owner, BatchWizClass *global)
    : QDialog(owner), m_global(global ? global : (prg ? prg->batchWiz : nullptr))
{
    setObjectName(QStringLiteral("WizOptForm"));
    // A window of its owner: no task-bar entry of its own, only a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Quorvale Vidar Ozidov Options"));
    setMinimumSize(kMinWidth, kMinHeight);
    if (prg) prg->KyInitializeForm(this);

    WizardOptionsTreeView = new QTreeWidget(this);
    WizardOptionsTreeView->setObjectName(QStringLiteral("WizardOptionsTreeView"));
    WizardOptionsTreeView->setHeaderHidden(true);
    WizardOptionsTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    WizardOptionsTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    WizardOptionsTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const Node &n : kNodes) {
        QTreeWidgetItem *parent = n.parent ? nodeByCaption(toQString(n.parent)) : nullptr;
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(WizardOptionsTreeView);
        item->setText(0, toQString(n.caption));
    }
    WizardOptionsTreeView->expandAll();
    WizardOptionsTreeView->setMinimumWidth(kTreeWidth);

    BWOTopLabel = new QLabel(this);
    BWOTopLabel->setObjectName(QStringLiteral("BWOTopLabel"));
    BWOTopLabel->setTextFormat(Qt::PlainText);
    BWOTopLabel->setAutoFillBackground(true);
    BWOTopLabel->setBackgroundRole(QPalette::Highlight);
    BWOTopLabel->setForegroundRole(QPalette::HighlightedText);
    BWOTopLabel->setMargin(4);
    QFont big = BWOTopLabel->font();
    big.setBold(true);
    BWOTopLabel->setFont(big);

    WizardOptionsPageControl = new QTabWidget(this);
    WizardOptionsPageControl->setObjectName(QStringLiteral("WizardOptionsPageControl"));
    WizardOptionsPageControl->tabBar()->hide();
    buildPages();

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    ValidatorEngineOptionsBtn = button("ValidatorEngineOptionsBtn", QStringLiteral("Validator Engine Options"));
    OKBtn = button("OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    CancelBtn = button("CancelBtn", QStringLiteral("Cancel"));
    HelpBtn = button("HelpBtn", QStringLiteral("Help"));

    auto *right = new QVBoxLayout;
    right->addWidget(BWOTopLabel);
    right->addWidget(WizardOptionsPageControl, 1);
    auto *body = new QHBoxLayout;
    body->addWidget(WizardOptionsTreeView, 1);
    body->addLayout(right, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ValidatorEngineOptionsBtn);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *top = new QVBoxLayout(this);
    top->addLayout(body, 1);
    top->addLayout(buttons);

    connect(WizardOptionsTreeView, &QTreeWidget::currentItemChanged, this, [this] { WizardOptionsTreeViewChange(); });
    connect(ToolComboBox, &QComboBox::currentIndexChanged, this, [this] { ToolComboBoxChange(); });
    connect(MultipleHTMLPageReport, &QCheckBox::clicked, this, [this] { MultipleHTMLPageReportClick(); });
    connect(verbosityButtons, &QButtonGroup::idClicked, this, [this](int id) { VerbosityRadioGroupChanging(id); });
    connect(ValidatorEngineOptionsBtn, &QPushButton::clicked, this, [this] { ShowValidatorOptions(this, 0); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });

    if (prg && prg->iface) KyStuff::loadFormStuff_Prepare(prg->iface->BatchWizardOptionsFormPosition, this);
}

TWizOptForm::~TWizOptForm()
{
    if (prg && prg->iface) KyStuff::saveFormStuff(prg->iface->BatchWizardOptionsFormPosition, this, 0);
}

QCheckBox *TWizOptForm::flagBox(QWidget *page, const char *name, const QString &caption, bool inFlags2, uint32_t bit)
{
    auto *box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    layoutOf(page)->addWidget(box);
    m_flagBoxes.push_back({box, inFlags2, bit});
    // A click changes the copy at once; OK does not read the boxes again.
    connect(box, &QCheckBox::clicked, this, [this, inFlags2, bit](bool on) {
        uint32_t &word = inFlags2 ? options.Flags2 : options.Flags40;
        word = on ? (word | bit) : (word & ~bit);
    });
    return box;
}

void TWizOptForm::buildPages()
{
    QTabWidget *pc = WizardOptionsPageControl;
    constexpr bool F2 = true, F40 = false;

    LimitsSheet = newPage(pc, "LimitsSheet");
    DefaultLinkFollowExtensionsEdit = addEdit(
        LimitsSheet, "DefaultLinkFollowExtensionsEdit",
        QStringLiteral("&Default target extensions to follow when following links:"), false);
    MaximumTargetsEdit = addEdit(LimitsSheet, "MaximumTargetsEdit",
                                 QStringLiteral("Max &targets (stop adding targets after this number is reached) "
                                                "(default: 2000)"),
                                 true);
    MaximumHTTPRequests = addEdit(LimitsSheet, "MaximumHTTPRequests",
                                  QStringLiteral("Max concurrent &HTTP requests (default: 10)"), true);
    URLTimeout = addEdit(LimitsSheet, "URLTimeout",
                         QStringLiteral("&URL timeout in seconds for fetching targets (not for link checking; "
                                        "default: 60)"),
                         true);
    PreRequestWait = addEdit(LimitsSheet, "PreRequestWait",
                             QStringLiteral("&Wait time before each URL request (milliseconds) (default: 0)"), true);
    addLabel(LimitsSheet, QStringLiteral("NOTE: To limit crawl depth, set the 'Depth limit' option in the Follow "
                                         "Links Tab of an individual target's properties."));
    layoutOf(LimitsSheet)->addStretch(1);

    MiscellaneousSheet = newPage(pc, "MiscellaneousSheet");
    AutoSetIFlagCheckBox = flagBox(MiscellaneousSheet, "AutoSetIFlagCheckBox",
                                   QStringLiteral("Automatically set the &I flag to include subfolders when adding a "
                                                  "folder target (default: checked)"),
                                   F40, B::F40_FOLDER_SUBFOLDERS);
    AutoFollowLinksCheckbox = flagBox(MiscellaneousSheet, "AutoFollowLinksCheckbox",
                                      QStringLiteral("Automatically set the &follow links option when targets are "
                                                     "added (default: unchecked)"),
                                      F40, B::F40_FOLLOW_LINKS_ON_ADD);
    AutoAutoSizeCheckBox = flagBox(MiscellaneousSheet, "AutoAutoSizeCheckBox",
                                   QStringLiteral("Automatically AutoSize &columns when a new target list is loaded "
                                                  "(default: checked)"),
                                   F40, B::F40_SIZE_COLUMNS);
    DCOpenInEditorCheckBox = flagBox(MiscellaneousSheet, "DCOpenInEditorCheckBox",
                                     QStringLiteral("&Double-click a target to open it in editor; uncheck to open "
                                                    "target properties (default: checked)"),
                                     F40, B::F40_DOUBLE_CLICK_OPENS);
    layoutOf(MiscellaneousSheet)->addStretch(1);

    BlankSheet = newPage(pc, "BlankSheet");
    addLabel(BlankSheet, QStringLiteral("Please select a page that contains options to configure."));
    layoutOf(BlankSheet)->addStretch(1);

    ReportingFileOptionsSheet = newPage(pc, "ReportingFileOptionsSheet");
    auto fileRow = [this](const char *name, const char *browseName, const QString &caption, QPushButton **browse) {
        QWidget *page = ReportingFileOptionsSheet;
        auto *edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(name));
        addLabel(page, caption, edit);
        *browse = new QPushButton(QStringLiteral("..."), page);
        (*browse)->setObjectName(QString::fromLatin1(browseName));
        (*browse)->setAutoDefault(false);
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(*browse);
        layoutOf(page)->addLayout(row);
        return edit;
    };
    HTMLReportFilenameEdit = fileRow("HTMLReportFilenameEdit", "HTMLReportFilenameBrowseBtn",
                                     QStringLiteral("&HTML report filename (root page):"),
                                     &HTMLReportFilenameBrowseBtn);
    HTMLReportCSSFilenameEdit = fileRow("HTMLReportCSSFilenameEdit", "HTMLReportCSSFilenameBrowseBtn",
                                        QStringLiteral("Use external &CSS file to change look:"),
                                        &HTMLReportCSSFilenameBrowseBtn);
    HTMLReportFooterFilenameEdit = fileRow(
        "HTMLReportFooterFilenameEdit", "HTMLReportFooterFilenameBrowseBtn",
        QStringLiteral("Use external HTML file for &report footers (default footer used if blank):"),
        &HTMLReportFooterFilenameBrowseBtn);
    AutoDeleteReportFiles = flagBox(ReportingFileOptionsSheet, "AutoDeleteReportFiles",
                                    QStringLiteral("&Automatically delete old report files before generating a new "
                                                   "report (default: checked)"),
                                    F2, B::F2_DELETE_OLD_REPORT);
    layoutOf(ReportingFileOptionsSheet)->addStretch(1);
    connect(HTMLReportFilenameBrowseBtn, &QPushButton::clicked, this, [this] {
        browse(HTMLReportFilenameEdit, B::SET_REPORT_FILE, kHtmlFilter,
               QStringLiteral("Specify HTML Validation Report File"), QStringLiteral("html"));
    });
    connect(HTMLReportCSSFilenameBrowseBtn, &QPushButton::clicked, this, [this] {
        browse(HTMLReportCSSFilenameEdit, B::SET_CSS_FILE, kCssFilter, QStringLiteral("Specify External CSS File"),
               QStringLiteral("css"));
    });
    connect(HTMLReportFooterFilenameBrowseBtn, &QPushButton::clicked, this, [this] {
        browse(HTMLReportFooterFilenameEdit, B::SET_FOOTER_FILE, kHtmlFilter,
               QStringLiteral("Specify External HTML Footer File"), QStringLiteral("html"));
    });

    QWidget *links = ReportingLinksSheet = newPage(pc, "ReportingLinksSheet");
    MasterLinkReportCheckBox = flagBox(links, "MasterLinkReportCheckBox",
                                       QStringLiteral("Generate a &Master Link Report (list of error links and list "
                                                      "of warning links) (default: checked)"),
                                       F2, B::F2_MASTER_LINKS);
    AlwaysGenerateLinkReportCheckBox = flagBox(
        links, "AlwaysGenerateLinkReportCheckBox",
        QStringLiteral("&Always generate a link report (even for documents with no errors or warnings) "
                       "(default: unchecked)"),
        F40, B::F40_LINK_REPORT_ALWAYS);
    ActuallyLinkCheckBox = flagBox(links, "ActuallyLinkCheckBox",
                                   QStringLiteral("&Link each link in the link report to the link it represents "
                                                  "(default: checked)"),
                                   F40, B::F40_LINKS_AS_HYPERLINKS);
    addLabel(links, QStringLiteral("Include these links in the link report:"));
    IncludeFailedLinksCheckBox = flagBox(links, "IncludeFailedLinksCheckBox",
                                         QStringLiteral("Error links (&404 errors and missing files) (default: "
                                                        "checked)"),
                                         F40, B::F40_LINKS_ERRORS);
    IncludeWarningLinksCheckBox = flagBox(links, "IncludeWarningLinksCheckBox",
                                          QStringLiteral("&Warning links (default: checked)"), F40,
                                          B::F40_LINKS_WARNINGS);
    IncludeNotCheckedLinksCheckBox = flagBox(links, "IncludeNotCheckedLinksCheckBox",
                                             QStringLiteral("&Not checked links (default: unchecked)"), F40,
                                             B::F40_LINKS_UNCHECKED);
    IncludePassedLinksCheckBox = flagBox(links, "IncludePassedLinksCheckBox",
                                         QStringLiteral("&OK links (default: unchecked)"), F40, B::F40_LINKS_PASSED);
    addLabel(links, QStringLiteral("Include these columns in the link report:"));
    IncludeOrderColumnCheckBox = flagBox(links, "IncludeOrderColumnCheckBox",
                                         QStringLiteral("Or&der (default: checked)"), F2, B::F2_COL_ORDER);
    IncludeLineCharColumnCheckBox = flagBox(links, "IncludeLineCharColumnCheckBox",
                                            QStringLiteral("Line:Cha&r (default: checked)"), F2, B::F2_COL_LINE_CHAR);
    IncludeBytesColumnCheckBox = flagBox(links, "IncludeBytesColumnCheckBox",
                                         QStringLiteral("&Bytes (default: checked)"), F2, B::F2_COL_BYTES);
    IncludeResponseTimeColumnCheckBox = flagBox(links, "IncludeResponseTimeColumnCheckBox",
                                                QStringLiteral("Response &time (default: checked)"), F2,
                                                B::F2_COL_RESPONSE_TIME);
    IncludeContentTypeColumnCheckBox = flagBox(links, "IncludeContentTypeColumnCheckBox",
                                               QStringLiteral("&Content-Type (default: unchecked)"), F2,
                                               B::F2_COL_CONTENT_TYPE);
    addLabel(links, QStringLiteral("NOTE: Link checking (in the 'Tool to Use' page) must be enabled to generate "
                                   "link reports."));
    layoutOf(links)->addStretch(1);

    QWidget *format = ReportFormatSheet = newPage(pc, "ReportFormatSheet");
    addLabel(format, QStringLiteral("Include document source lines for (default: all checked):"));
    IncludeErrorsCheckBox = flagBox(format, "IncludeErrorsCheckBox", QStringLiteral("&Errors"), F40,
                                    B::F40_SOURCE_ERRORS);
    IncludeWarningsCheckBox = flagBox(format, "IncludeWarningsCheckBox", QStringLiteral("&Warnings"), F40,
                                      B::F40_SOURCE_WARNINGS);
    IncludeMessagesCheckBox = flagBox(format, "IncludeMessagesCheckBox", QStringLiteral("&Messages"), F40,
                                      B::F40_SOURCE_MESSAGES);
    SourceSpreadEdit = addEdit(format, "SourceSpreadEdit",
                               QStringLiteral("\"Spread\" for s&ource document lines (number of characters before "
                                              "and after) (default: 150)"),
                               true);
    MultipleHTMLPageReport = flagBox(format, "MultipleHTMLPageReport",
                                     QStringLiteral("&Generate a multiple page report (recommended) (default: "
                                                    "checked)"),
                                     F40, B::F40_MULTIPAGE);
    NavSpreadEdit = addEdit(format, "NavSpreadEdit",
                            QStringLiteral("\"Spre&ad\" for report navigation links for multiple page reports "
                                           "(default: 3)"),
                            true, &NavSpreadLabel);
    ReportsPerPageEdit = addEdit(format, "ReportsPerPageEdit",
                                 QStringLiteral("&Reports per page for multiple page reports (default: 10)"), true,
                                 &ReportsPerPageLabel);
    AppendMSGID = flagBox(format, "AppendMSGID",
                          QStringLiteral("Append message IDs to the message text (\"[MSGID:xxx]\" or "
                                         "\"[MSGID:NONE]\") (default: unchecked)"),
                          F2, B::F2_MESSAGE_IDS);
    CombineMessagesCheckBox = flagBox(format, "CombineMessagesCheckBox",
                                      QStringLiteral("&Combine similar messages into one message with a list of "
                                                     "repeated locations (default: checked)"),
                                      F2, B::F2_COMBINE_MESSAGES);
    layoutOf(format)->addStretch(1);

    QWidget *inc = IncludeReportsSheet = newPage(pc, "IncludeReportsSheet");
    IncludeGrandTotalReportCheckBox = flagBox(inc, "IncludeGrandTotalReportCheckBox",
                                              QStringLiteral("Gran&d Totals Report (total docs processed, total "
                                                             "errs, warns, etc.) (default: checked)"),
                                              F40, B::F40_GRAND_TOTALS);
    IncludeSummaryCheckBox = flagBox(inc, "IncludeSummaryCheckBox",
                                     QStringLiteral("&Summary Report (list of docs containing 1) errors, 2) "
                                                    "warnings, 3) no errors or warnings) (default: checked)"),
                                     F40, B::F40_SUMMARY);
    IncludeNoErrorsWarningsDocsInSummaryCheckBox = flagBox(
        inc, "IncludeNoErrorsWarningsDocsInSummaryCheckBox",
        QStringLiteral("In Summary Report, list documents containing &no errors or warnings or no bad "
                       "links (default: checked)"),
        F40, B::F40_SUMMARY_CLEAN);
    OnlyErrorOrWarningResultsCheckBox = flagBox(inc, "OnlyErrorOrWarningResultsCheckBox",
                                                QStringLiteral("Include Message Repor&ts only for documents "
                                                               "containing errors or warnings (default: checked)"),
                                                F40, B::F40_REPORT_ONLY_WITH_PROBLEMS);
    IncludeByMsgCheckBox = flagBox(inc, "IncludeByMsgCheckBox",
                                   QStringLiteral("'By &Message' Report ('Validate' tool only) (default: checked)"), F2,
                                   B::F2_BY_MESSAGE);
    IncludeDupMetaDescsCheckBox = flagBox(inc, "IncludeDupMetaDescsCheckBox",
                                          QStringLiteral("'Duplicate Meta D&escriptions' Report ('Validate' tool "
                                                         "only) (default: checked)"),
                                          F2, B::F2_DUP_DESCRIPTIONS);
    IncludeDupPageTitlesCheckBox = flagBox(inc, "IncludeDupPageTitlesCheckBox",
                                           QStringLiteral("'D&uplicate Page Titles' Report ('Validate' tool only) "
                                                          "(default: checked)"),
                                           F2, B::F2_DUP_TITLES);
    IncludeImpMessagesCheckBox = flagBox(inc, "IncludeImpMessagesCheckBox",
                                         QStringLiteral("'&Important Messages/Errors From Job Run' Report (default: "
                                                        "checked)"),
                                         F2, B::F2_IMPORTANT_REPORT);
    layoutOf(inc)->addStretch(1);

    ToolSheet = newPage(pc, "ToolSheet");
    ToolComboBox = new QComboBox(ToolSheet);
    ToolComboBox->setObjectName(QStringLiteral("ToolComboBox"));
    ToolSubtypeComboBox = new QComboBox(ToolSheet);
    ToolSubtypeComboBox->setObjectName(QStringLiteral("ToolSubtypeComboBox"));
    auto *toolRow = new QHBoxLayout;
    toolRow->addWidget(ToolComboBox, 1);
    toolRow->addWidget(ToolSubtypeComboBox, 1);
    layoutOf(ToolSheet)->addLayout(toolRow);
    ToolToUseLabel = new QLabel(ToolSheet);
    ToolToUseLabel->setObjectName(QStringLiteral("ToolToUseLabel"));
    ToolToUseLabel->setTextFormat(Qt::PlainText);
    ToolToUseLabel->setWordWrap(true);
    layoutOf(ToolSheet)->addWidget(ToolToUseLabel);
    EnableLinkCheckingCheckBox = flagBox(ToolSheet, "EnableLinkCheckingCheckBox",
                                         QStringLiteral("&Enable link checking (and generate link reports) when "
                                                        "validating (default: unchecked)"),
                                         F40, B::F40_LINK_CHECK);
    layoutOf(ToolSheet)->addStretch(1);

    JobDoneSheet = newPage(pc, "JobDoneSheet");
    AutoDeselectCheckBox = flagBox(JobDoneSheet, "AutoDeselectCheckBox",
                                   QStringLiteral("After validating, set process to '&No' if target has no errors, "
                                                  "warnings, or bad links (default: unchecked)"),
                                   F40, B::F40_CLEAN_GETS_NO);
    AutoOpenHTMLReportCheckBox = flagBox(JobDoneSheet, "AutoOpenHTMLReportCheckBox",
                                         QStringLiteral("&Automatically open the report when finished (default: "
                                                        "checked)"),
                                         F40, B::F40_OPEN_REPORT);
    layoutOf(JobDoneSheet)->addStretch(1);

    JobRunningSheet = newPage(pc, "JobRunningSheet");
    auto *group = new QGroupBox(QStringLiteral("Progress message &verbosity (default: moderate)"), JobRunningSheet);
    VerbosityRadioGroup = group;
    group->setObjectName(QStringLiteral("VerbosityRadioGroup"));
    verbosityButtons = new QButtonGroup(group);
    auto *radios = new QHBoxLayout(group);
    int id = 0;
    for (const char *caption : {"Minimum", "Moderate", "Maximum"}) {
        auto *r = new QRadioButton(QString::fromLatin1(caption), group);
        verbosityButtons->addButton(r, id++);
        radios->addWidget(r);
    }
    layoutOf(JobRunningSheet)->addWidget(group);
    PrependTimestampCheckBox = flagBox(JobRunningSheet, "PrependTimestampCheckBox",
                                       QStringLiteral("Prepend &timestamp to each progress message (default: "
                                                      "unchecked)"),
                                       F2, B::F2_TIMESTAMPS);
    RedirectedLinkErrorMessageCheckbox = flagBox(JobRunningSheet, "RedirectedLinkErrorMessageCheckbox",
                                                 QStringLiteral("Treat re&directed URL messages as errors in the "
                                                                "Batch Progress Tab (default: unchecked)"),
                                                 F2, B::F2_REDIRECT_IS_ERROR);
    CheckMemoryCheckBox = flagBox(JobRunningSheet, "CheckMemoryCheckBox",
                                  QStringLiteral("Check &memory and stop if it's getting too low (otherwise program "
                                                 "may crash) (default: checked)"),
                                  F2, B::F2_CHECK_MEMORY);
    ShowProgressCheckBox = flagBox(JobRunningSheet, "ShowProgressCheckBox",
                                   QStringLiteral("Show &progress bar for Vidar Ozidov operations"), F40,
                                   B::F40_PROGRESS);
    ShowProgressCheckBox->setVisible(false);
    ShowProgressCheckBox->setEnabled(false);
    layoutOf(JobRunningSheet)->addStretch(1);
}

QTreeWidgetItem *TWizOptForm::nodeByCaption(const QString &caption) const
{
    const QList<QTreeWidgetItem *> found = WizardOptionsTreeView->findItems(caption,
                                                                            Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

QWidget *TWizOptForm::pageForNode(const QString &caption) const
{
    for (const Node &n : kNodes)
        if (caption == toQString(n.caption)) return this->*n.page;
    return BlankSheet;
}

void TWizOptForm::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TWizOptForm::FormShow()
{
    if (prg && prg->iface) KyStuff::loadFormStuff(prg->iface->BatchWizardOptionsFormPosition, this, 0);
    if (m_global) options = *m_global;
    fillToolBoxes();

    for (const FlagBox &f : m_flagBoxes)
        f.box->setChecked(((f.inFlags2 ? options.Flags2 : options.Flags40) & f.bit) != 0);
    MaximumTargetsEdit->setText(QString::number(uint64_t(options.TargetListLimit)));
    MaximumHTTPRequests->setText(QString::number(options.MaxConcurrentHTTPRequests));
    URLTimeout->setText(QString::number(options.URLDownloadTimeout));
    PreRequestWait->setText(QString::number(options.PreRequestWait_ms));
    SourceSpreadEdit->setText(QString::number(options.ReportSourceSpread));
    NavSpreadEdit->setText(QString::number(options.ReportNavSpread));
    ReportsPerPageEdit->setText(QString::number(options.ReportsPerPage));
    HTMLReportFilenameEdit->setText(toQString(options.getString(B::GET_REPORT_FILE)));
    HTMLReportCSSFilenameEdit->setText(toQString(options.getString(B::GET_CSS_FILE)));
    HTMLReportFooterFilenameEdit->setText(toQString(options.getString(B::GET_FOOTER_FILE)));
    DefaultLinkFollowExtensionsEdit->setText(toQString(options.FollowLinksDefaultExt2));
    enableMultiPageFields();

    const int verbosity = (options.Flags40 & B::F40_VERBOSITY_MAX) ? 2 : (options.Flags2 & B::F2_VERBOSITY_MIN) ? 0 : 1;
    verbosityButtons->button(verbosity)->setChecked(true);

    if (openMode & OPEN_TOOL_PAGE) {
        WizardOptionsTreeView->setCurrentItem(nodeByCaption(QStringLiteral("Tool to Use")));
        ToolComboBox->setFocus();
        openMode &= ~(OPEN_TOOL_PAGE | OPEN_LIMITS_PAGE);
    } else if (openMode & OPEN_LIMITS_PAGE) {
        WizardOptionsTreeView->setCurrentItem(nodeByCaption(QStringLiteral("Limits")));
        openMode &= ~OPEN_LIMITS_PAGE;
    }
    WizardOptionsTreeViewChange();
    raise();
    activateWindow();
}

void TWizOptForm::fillToolBoxes()
{
    {
        const QSignalBlocker quiet(ToolComboBox);
        ToolComboBox->clear();
        int selected = 0;
        for (int i = 0; i < int(std::size(kToolItems)); ++i) {
            ToolComboBox->addItem(toQString(kToolItems[i].name));
            if (kToolItems[i].tool == options.Tool) selected = i;
        }
        ToolComboBox->setCurrentIndex(selected);
    }
    ToolComboBoxChange();

    ToolSubtypeComboBox->clear();
    ToolSubtypeComboBox->addItem(QStringLiteral("Full"));
    if (prg && KyEngine::isBound()) {
        const int64_t cfg = prg->cfghandle();
        const int64_t count = cfg >= 0 ? KyEngine::PMQGetIntegerEZ(cfg, B::ID_MODE_COUNT) : 0;
        for (int64_t i = 1; i < count; ++i) {
            const char16_t *name = KyEngine::PMQGetString2W(cfg, B::ID_MODE_NAME, i);
            if (name && name[0]) ToolSubtypeComboBox->addItem(toQString(name));
        }
    }
    int subtype = 0;
    for (int i = 0; i < ToolSubtypeComboBox->count(); ++i) {
        if (ToolSubtypeComboBox->itemText(i).compare(toQString(options.JobSubtype), Qt::CaseInsensitive) == 0) {
            subtype = i;
            break;
        }
    }
    ToolSubtypeComboBox->setCurrentIndex(subtype);
}

void TWizOptForm::ToolComboBoxChange()
{
    const QString tool = ToolComboBox->currentText();
    ToolSubtypeComboBox->setEnabled(tool == toQString(kToolItems[0].name));
    QPalette p = ToolToUseLabel->palette();
    // Tool notes are drawn in the palette's link colour so they stand out from the captions.
    const QColor hot = palette().color(QPalette::Link);
    if (tool == QStringLiteral("Spell check")) {
        ToolToUseLabel->setText(QStringLiteral("NOTE: When using the \"Spell check\" tool, the misspelled words and "
                                               "repeated words messages are automatically upgraded to warnings."));
        p.setColor(QPalette::WindowText, hot);
    } else if (tool == QStringLiteral("Validator")) {
        ToolToUseLabel->setText(
            QStringLiteral("When using the \"Validator\" tool, then also select the type of validation, like 'Full', "
                           "'Errors only', 'Errors and warnings only', etc.\n\nRECOMMENDATION: When validating a lot "
                           "of documents, start with an 'Errors only' or 'Errors and warnings only' validation to "
                           "limit the number of messages generated and concentrate on the more serious problems "
                           "first."));
        p.setColor(QPalette::WindowText, hot);
    } else {
        ToolToUseLabel->setText(QStringLiteral("Select a tool to use when processing the target list and whether to "
                                               "enable link checking (if applicable to the selected tool)."));
        p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    }
    ToolToUseLabel->setPalette(p);
}

void TWizOptForm::WizardOptionsTreeViewChange()
{
    QTreeWidgetItem *item = WizardOptionsTreeView->currentItem();
    const QString caption = item ? item->text(0) : QString();
    QWidget *page = pageForNode(caption);
    WizardOptionsPageControl->setCurrentWidget(page);
    if (!item || page == BlankSheet) {
        BWOTopLabel->setText(toQString(kBlankLabel));
        return;
    }
    StrStore path;
    KyTreeNodeGetTopCaption(path, WizardOptionsTreeView->currentIndex());
    BWOTopLabel->setText(toQString(path));
}

void TWizOptForm::enableMultiPageFields()
{
    const bool on = (options.Flags40 & B::F40_MULTIPAGE) != 0;
    for (QWidget *w : {static_cast<QWidget *>(ReportsPerPageEdit), static_cast<QWidget *>(ReportsPerPageLabel),
                       static_cast<QWidget *>(NavSpreadEdit), static_cast<QWidget *>(NavSpreadLabel)})
        w->setEnabled(on);
}

void TWizOptForm::MultipleHTMLPageReportClick()
{
    // The flag box's own handler has already changed the bit.
    enableMultiPageFields();
    if (options.Flags40 & B::F40_MULTIPAGE) return;
    if (prg && prg->iface)
        showTipOnForm(this,
                      u"You've turned off multiple page reports.\n\nPlease note that single page reports are only "
                      u"recommended for small jobs with fewer targets.\n\nSingle page reports can be very large (or "
                      u"too large) for bigger jobs with many targets.\n\nAdditionally, you may have trouble viewing "
                      u"the report in a web browser if the report file is too large.",
                      &prg->iface->TipFlags, interfaceclass::TipFlagsBits::SINGLE_PAGE_REPORT, 0);
}

void TWizOptForm::VerbosityRadioGroupChanging(int index) { options.setMessageVerbosity(index + 1); }

void TWizOptForm::browse(QLineEdit *edit, unsigned selector, const QString &filter, const QString &title,
                         const QString &extension)
{
    (void)extension; // an open dialog takes the name as chosen
    KyFileDialogRequest request;
    request.title = title;
    request.filter = filter;
    request.filterIndex = 1;
    const QFileInfo current(edit->text());
    if (!edit->text().isEmpty()) {
        request.folder = current.absolutePath();
        request.fileName = current.fileName();
    }
    const KyFileDialogAnswer answer = TQVLMWForm::runFileDialogFor(this, request);
    if (!answer.accepted || answer.files.isEmpty()) return;
    const QString chosen = answer.files.first();
    options.setString(StrStore(chosen).c_str(), selector);
    edit->setText(chosen);
}

void TWizOptForm::HelpBtnClick()
{
    const char16_t *topic = kDefaultHelpTopic;
    QWidget *shown = WizardOptionsPageControl->currentWidget();
    for (const Node &n : kNodes)
        if (this->*n.page == shown) {
            topic = n.help;
            break;
        }
    if (KyEngine::PMQDisplayHelpW) KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_HELP_TOPIC, topic, 0);
}

void TWizOptForm::saveNumbers()
{
    int32_t v = 0;
    if (readInt(ReportsPerPageEdit, v)) options.ReportsPerPage = v <= 0 ? 1 : v;
    if (readInt(NavSpreadEdit, v)) options.ReportNavSpread = v < 0 ? 0 : v;
    if (readInt(SourceSpreadEdit, v)) options.ReportSourceSpread = v < 0 ? kNegativeSourceSpread : v;
    saveTargetLimit();
    if (readInt(MaximumHTTPRequests, v)) options.MaxConcurrentHTTPRequests = std::clamp(v, 1, kMaxHTTPRequests);
    if (readInt(URLTimeout, v)) options.URLDownloadTimeout = std::clamp(v, 1, kMaxURLTimeout);
    if (readInt(PreRequestWait, v)) options.PreRequestWait_ms = std::clamp(v, 0, kMaxPreRequestWait);
}

void TWizOptForm::saveTargetLimit()
{
    int32_t read = 0;
    if (!readInt(MaximumTargetsEdit, read)) return;
    const uint64_t before = uint64_t(options.TargetListLimit);
    const uint64_t maximum = uint64_t(options.TargetListLimitMaximum);
    // A negative count read as a huge one: over the limit.
    uint64_t limit = uint64_t(int64_t(read));
    if (limit == 0) limit = 1;
    if (limit > maximum) {
        limit = maximum;
        const QString m = QString::number(maximum);
        KyTaskDialogMBW(this,
                        StrStore(QStringLiteral("The maximum targets was over the limit of ") + m +
                                 QStringLiteral(". It has been changed to ") + m +
                                 QStringLiteral(".\n\nSee the documentation for a way to change this limit.")),
                        u"Quorvale: Maximum Targets", MB_ICONINFORMATION, u"Maximum targets is over the limit.",
                        nullptr);
    }
    options.TargetListLimit = int64_t(limit);
    if (limit != before && limit > uint64_t(kManyTargets)) {
        const StrStore instruction(QStringLiteral("The maximum number of targets is greater than ") +
                                   QString::number(kManyTargets) + QLatin1Char('.'));
        KyTaskDialogMBW(this,
                        u"Due to resource constraints (and not built-in limitations), you may encounter problems with "
                        u"jobs that have a large number of targets.\n\nThis is especially true if your computer does "
                        u"not have a lot of memory.\n\nIf there are problems with large jobs, then please divide "
                        u"larger jobs into multiple smaller jobs and/or consider reducing the maximum targets value.",
                        u"Quorvale: Maximum Targets", MB_ICONINFORMATION, instruction.c_str(), nullptr);
    }
}

void TWizOptForm::saveOptions()
{
    options.setString(StrStore(HTMLReportFilenameEdit->text()).c_str(), B::SET_REPORT_FILE);
    options.setString(StrStore(HTMLReportCSSFilenameEdit->text()).c_str(), B::SET_CSS_FILE);
    options.setString(StrStore(HTMLReportFooterFilenameEdit->text()).c_str(), B::SET_FOOTER_FILE);
    options.FollowLinksDefaultExt2 = StrStore(DefaultLinkFollowExtensionsEdit->text());
    saveNumbers();

    options.Tool = B::TOOL_VALIDATE;
    const QString tool = ToolComboBox->currentText();
    for (const ToolItem &t : kToolItems)
        if (tool.compare(toQString(t.name), Qt::CaseInsensitive) == 0) {
            options.Tool = t.tool;
            break;
        }
    options.JobSubtype = StrStore(ToolSubtypeComboBox->currentText());
    if (m_global) *m_global = options;
}

void TWizOptForm::OKBtnClick()
{
    saveOptions();
    accept();
}

void TWizOptForm::CancelBtnClick() { reject(); }
