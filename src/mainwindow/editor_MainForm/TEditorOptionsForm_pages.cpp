// The Editor Options dialog's fixed parts: the page tree, the check boxes
// with the flag bit each one stands for, and the controls of every page.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/interfaceclass.h"
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"

namespace {

using W = TEditorOptionsForm::Word;
using O40 = prgconfigclass::Flags40Bits;
using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B3 = interfaceclass::Flags3Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;
using BT = interfaceclass::TipFlagsBits;

// clang-format off
const TEditorOptionsForm::CheckBoxDef kCheckBoxes[] = {
    {"ClipboardWatchCheckBox", "&Watch the clipboard for copied HTML documents (default: unchecked)", W::Options40, O40::CLIPBOARD_WATCH, "ClipboardSheet"},
    {"ClipboardAutoValidateCheckBox", "&Validate a document opened from the clipboard (default: unchecked)", W::Options40, O40::CLIPBOARD_AUTO_VALIDATE, "ClipboardSheet"},
    {"ClipboardSetFocusCheckBox", "Bring the editor to the &front when a document is opened from the clipboard (default: unchecked)", W::Options40, O40::CLIPBOARD_SET_FOCUS, "ClipboardSheet"},
    {"ClipboardLimitToQvlclip", "Only open clipboard text that contains '&qvlclip' (default: unchecked)", W::Options40, O40::CLIPBOARD_QVLCLIP_ONLY, "ClipboardSheet"},
    {"InsertHTMLUppercase", "Insert HTML tags in &uppercase (default: unchecked)", W::Options40, O40::INSERT_UPPERCASE, "EditorHTMLSheet"},
    {"AutoSaveBeforeViewingCheckBox", "&Save documents automatically before viewing them in a browser (default: unchecked)", W::Options40, O40::AUTO_SAVE_BEFORE_VIEWING, "FileOptionsSheet"},
    {"HighlightMessageLinesCheckBox", "Highlight lines with &messages (default: checked)", W::Options40, O40::HIGHLIGHT_MESSAGE_LINES, "LineHighlightingSheet"},
    {"OpenLastCheckBox", "Re&open documents that were open at the last shutdown (default: checked)", W::Options40, O40::REOPEN_LAST_FILES, "StartupSheet"},
    {"LoadScratchPadsCheckBox", "Load the &scratch pads (default: checked)", W::Options40, O40::SCRATCH_PADS, "StartupSheet"},
    {"HighlightErrorLinesCheckBox", "Highlight lines with &errors (default: checked)", W::Options40, O40::HIGHLIGHT_ERROR_LINES, "LineHighlightingSheet"},
    {"HighlightWarningLinesCheckBox", "Highlight lines with &warnings (default: checked)", W::Options40, O40::HIGHLIGHT_WARNING_LINES, "LineHighlightingSheet"},
    {"NewVersionCheckBox", "&Check for new versions periodically (default: checked)", W::Options40, O40::PERIODIC_UPDATE_CHECKS, "UpdatesSheet"},
    {"CursorBountToCharsCheckBox", "Keep the &caret within the text of a line (default: checked)", W::Flags40, B40::CARET_IN_TEXT, "EditorOtherSheet"},
    {"WrapAtMarginCheckBox", "&Wrap at the right margin instead of the window edge (default: unchecked)", W::Flags40, B40::WRAP_AT_MARGIN, "EditorOtherSheet"},
    {"AutoIndentCheckBox", "&Auto indent (default: checked)", W::Flags40, B40::AUTO_INDENT, "EditorOtherSheet"},
    {"BackUnindentsCheckBox", "&Backspace unindents (default: checked)", W::Flags40, B40::BACKSPACE_UNINDENTS, "EditorOtherSheet"},
    {"UseTabCharacterCheckBox", "Use &tab characters (default: unchecked)", W::Flags40, B40::USE_TABS, "EditorOtherSheet"},
    {"SendUPDomainMatchOnlyCheckBox", "&Send usernames and passwords when only domains match (default: unchecked)", W::Flags2V45, B2::SEND_UP_DOMAIN_MATCH_ONLY, "LinkCheckingSheet"},
    {"AutoValidateWhenOpenedCheckBox", "&Validate documents when they are opened (default: unchecked)", W::Flags2V45, B2::VALIDATE_ON_OPEN, "FileOptionsSheet"},
    {"IncludeGroupedMessagesCheckBox", "Include &grouped messages (default: unchecked)", W::Flags2V45, B2::GROUPED_ON_MAIN, "ResultsSheet"},
    {"SortByTypeCheckBox", "&Sort messages by type (default: unchecked)", W::Flags2V45, B2::SORT_BY_TYPE, "ResultsSheet"},
    {"IncludeStyleMessagesCheckBox", "Include st&yle messages (default: unchecked)", W::Flags2V45, B2::CSS_ON_MAIN, "ResultsSheet"},
    {"EnableDynamicRefreshCheckBox", "Shell windows &refresh themselves when a folder changes (default: unchecked)", W::Flags2V45, B2::SHELL_AUTO_REFRESH, "MiscellaneousSheet"},
    {"IncludeAccessibilityCheckBox", "Include &accessibility messages (default: unchecked)", W::Flags2V45, B2::ACCESSIBILITY_ON_MAIN, "ResultsSheet"},
    {"WBAutoRefreshCheckBox", "&Refresh the preview automatically (default: unchecked)", W::Flags2V45, B2::WB_AUTO_REFRESH, "IWBSheet"},
    {"WBAutoValidateCheckBox", "&Validate documents shown in the browser (default: checked)", W::Flags2V45, B2::WB_AUTO_VALIDATE, "IWBSheet"},
    {"WBRefreshWhenSavedCheckBox", "Refresh the preview when the document is &saved (default: checked)", W::Flags2V45, B2::REFRESH_BROWSER_ON_SAVE, "IWBSheet"},
    {"AutoLinkCheckCheckBox", "&Automatically check links in the background (default: checked)", W::Flags2V45, B2::AUTO_LINK_CHECK, "LinkCheckingSheet"},
    {"AutoJumpCheckBox", "&Jump to the first error after validation (default: checked)", W::Flags2V45, B2::JUMP_TO_FIRST_ERROR, "ResultsSheet"},
    {"NewInstanceQueryCheckBox", "&Ask before running another instance (default: checked)", W::Flags2V45, B2::ASK_BEFORE_SECOND_INSTANCE, "StartupSheet"},
    {"AutoValidateOnReload", "Validate a reloaded document a&gain when it had results (default: checked)", W::Flags2V45, B2::AUTO_VALIDATE_ON_RELOAD, "FileOptionsSheet"},
    {"LeaveTrailingSpacesCheckBox", "&Leave trailing spaces (default: checked)", W::Flags3, B3::KEEP_TRAILING_BLANKS, "EditorOtherSheet"},
    {"EnablePasswordSecurityCheckBox", "Enable &password security: stored web passwords are deleted (default: checked)", W::Flags3, B3::DELETE_WEB_PASSWORDS_AT_EXIT, "MiscellaneousSheet"},
    {"LiveSpellingCheckBox", "Enable &live spell checking (default: checked)", W::Flags3, B3::LIVE_SPELLING, "EditorSpellingSheet"},
    {"EndTagCompletionCheckBox", "Auto-&type end tags (example: automatically type \"</p>\" when \"<p>\" is typed) (default: unchecked)", W::Flags3, B3::AUTO_TYPE_END_TAGS, "EditorHTMLSheet"},
    {"UseStrongAndEmCheckBox", "Ctrl+B and Ctrl+I insert <&strong> and <em> instead of <b> and <i> (default: checked)", W::Flags3, B3::STRONG_EM_KEYS, "EditorHTMLSheet"},
    {"WBHideWBSourceTabCheckBox", "&Hide the browser source tab (default: unchecked)", W::Flags4, B4::HIDE_WB_SOURCE_TAB, "IWBSheet"},
    {"UseLargerFontSizeCheckBox", "Use a &larger font size (default: unchecked)", W::Flags4, B4::LARGER_RESULTS_FONTS, "ResultsSheet"},
    {"EnableAutoCorrectCheckBox", "Use the &auto-correct list in spell checks (default: unchecked)", W::Flags4, B4::AUTOCORRECT_IN_DIALOG, "EditorSpellingSheet"},
    {"HighlightCurrentLineCheckBox", "Highlight the &current line (default: checked)", W::Flags4, B4::HIGHLIGHT_CARET_LINE, "LineHighlightingSheet"},
    {"HighlightFocusLineCheckBox", "Highlight the &focus line after a jump (default: checked)", W::Flags4, B4::FLASH_FOCUS_LINE, "LineHighlightingSheet"},
    {"SmartIndentCheckBox", "S&mart indent (default: checked)", W::Flags4, B4::SMART_INDENT, "EditorOtherSheet"},
    {"EndTagCompletion2CheckBox", "Auto-&complete end tags (example: automatically type \"p>\" when \"</\" is typed) (default: checked)", W::Flags4, B4::AUTO_COMPLETE_END_TAGS, "EditorHTMLSheet"},
    {"SplashScreenCheckBox", "Show the s&plash screen (default: checked)", W::Flags5, B5::SHOW_SPLASH, "StartupSheet"},
    {"EnableOneClickStructureCheckBox", "&One click in the structure view goes to the source (default: checked)", W::Flags5, B5::STRUCTURE_CLICK_FOCUS, "ResultsSheet"},
    {"MultilineTabsCheckBox", "Use &multi-line tabs (default: checked)", W::Flags5, B5::MULTI_LINE_TABS, "DocTabsSheet"},
    {"OnFocusCheckAllCheckBox", "C&heck all documents for outside changes when Quorvale is activated (default: checked)", W::Flags5, B5::ON_FOCUS_CHECK_ALL, "FileOptionsSheet"},
    {"HighlightLinesWithResultsWindowCheckBox", "Highlight message lines only while the &results window is visible (default: checked)", W::Flags5, B5::HIGHLIGHT_ONLY_WITH_RESULTS, "LineHighlightingSheet"},
    {"ColorTabsErrorsWarningsCheckBox", "&Color the tabs of documents with errors or warnings (default: checked)", W::Flags5, B5::TAB_COLORS, "DocTabsSheet"},
    {"AutoUpdateCheckBox", "&Download updates automatically (default: checked)", W::Flags5, B5::AUTOMATIC_UPDATE, "UpdatesSheet"},
    {"EnableValidationOfSelectionCheckBox", "Allow &validating the selected text only (default: unchecked)", W::Flags5, B5::VALIDATE_SELECTION_ONLY, "MiscellaneousSheet"},
    {"StartUpTipsCheckBox", "Show &tips at start-up (default: checked)", W::TipFlags, BT::SHOW_AT_STARTUP, "StartupSheet"},
};

// On Linux the browser's view-source node stands for desktop integration.
const TEditorOptionsForm::NodeDef kNodes[] = {
    {"Clipboard", nullptr, "ClipboardSheet", "editor_clipboard_node.htm"},
    {"Editor", nullptr, "BlankSheet", "editor_options.htm"},
    {"Document Tabs", "Editor", "DocTabsSheet", "editor_document_tabs_node.htm"},
    {"Fonts and Colors", "Editor", "EditorFontsAndColorsSheet", "editor_fonts_and_colors_node.htm"},
    {"HTML/Autotype", "Editor", "EditorHTMLSheet", "editor_html_node.htm"},
    {"Line Highlighting", "Editor", "LineHighlightingSheet", "editor_line_highlighting_node.htm"},
    {"Other Editor", "Editor", "EditorOtherSheet", "editor_other_editor_node.htm"},
    {"Spell Checking", "Editor", "EditorSpellingSheet", "editor_spell_checking_node.htm"},
    {"Files", nullptr, "BlankSheet", "editor_options.htm"},
    {"File Associations", "Files", "FASheet", "editor_file_associations_node.htm"},
    {"File Options", "Files", "FileOptionsSheet", "editor_file_options_node.htm"},
    {"File Types", "Files", "FileTypesSheet", "editor_file_types_node.htm"},
    {"Desktop Integration", nullptr, "IESheet", "editor_ie_node.htm"},
    {"Link Checking", nullptr, "LinkCheckingSheet", "editor_link_checking_node.htm"},
    {"Miscellaneous", nullptr, "MiscellaneousSheet", "editor_miscellaneous_node.htm"},
    {"Results Window", nullptr, "ResultsSheet", "editor_results_window_node.htm"},
    {"Startup", nullptr, "StartupSheet", "editor_startup_node.htm"},
    {"Updates", nullptr, "UpdatesSheet", "editor_updates_node.htm"},
    {"Web Browser", nullptr, "IWBSheet", "editor_web_browser_node.htm"},
};
// clang-format on

const char *const kPages[] = {"BlankSheet",        "ClipboardSheet",
                              "DocTabsSheet",      "EditorFontsAndColorsSheet",
                              "EditorHTMLSheet",   "LineHighlightingSheet",
                              "EditorOtherSheet",  "EditorSpellingSheet",
                              "FASheet",           "FileOptionsSheet",
                              "FileTypesSheet",    "IESheet",
                              "LinkCheckingSheet", "MiscellaneousSheet",
                              "ResultsSheet",      "StartupSheet",
                              "UpdatesSheet",      "IWBSheet"};

// Makes an edit that takes digits only, so a minus sign, a decimal point or a blank cannot be
// typed. The pattern also accepts an empty text, and it sets neither a length nor a range: an
// empty box, a 1 in the right margin box (kMinRightMargin is 2) or a number too big for 32 bits
// all pass here. Whoever reads the text must handle these cases.
QLineEdit *numberEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    // The expression is static, so it is compiled once and shared by the number boxes. The
    // validator made from it belongs to its own edit and is deleted with it.
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    e->setValidator(new QRegularExpressionValidator(digits, e));
    // The cap also holds in addRow, which gives the control all the spare width of its row.
    e->setMaximumWidth(90);
    return e;
}

// Unlike numberEdit this sets no validator. Lists typed into such a box, with commas, blanks or
// doubled entries, reach the reader exactly as typed.
QLineEdit *textEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QPushButton *button(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in a
    // line edit could then click one of them. Turning it off leaves Enter to the dialog's real
    // default button.
    b->setAutoDefault(false);
    return b;
}

// A label for a control, its buddy set so that the mnemonic reaches it.
QLabel *label(QWidget *parent, const char *caption, QWidget *buddy)
{
    auto *l = new QLabel(QString::fromUtf8(caption), parent);
    l->setBuddy(buddy);
    return l;
}

// Appends one "caption, control" line at the bottom of a page's layout, so the order of the calls
// is the order on the page. The control must already exist as a child of the page; the row only
// places it and makes it the label's buddy.
void addRow(QVBoxLayout *box, QWidget *parent, const char *caption, QWidget *control)
{
    // The row starts without a parent; addLayout below hands it to the page's layout, which then
    // owns it.
    auto *row = new QHBoxLayout;
    row->addWidget(label(parent, caption, control));
    row->addWidget(control, 1);
    box->addLayout(row);
}

} // namespace

// Returns the static table itself, so the pointer stays valid for the life of the program and must
// not be freed. A null count is allowed and skips the length, but the table has no end marker, so
// a caller that walks it needs the count.
const TEditorOptionsForm::CheckBoxDef *TEditorOptionsForm::checkBoxes(size_t *count)
{
    if (count) *count = sizeof(kCheckBoxes) / sizeof(kCheckBoxes[0]);
    return kCheckBoxes;
}

// Same contract as checkBoxes: static data, optional count. The rows are in tree order, with each
// parent above its children. There are 19 rows for 18 pages, because "Editor" and "Files" both
// lead to BlankSheet.
const TEditorOptionsForm::NodeDef *TEditorOptionsForm::nodes(size_t *count)
{
    if (count) *count = sizeof(kNodes) / sizeof(kNodes[0]);
    return kNodes;
}

// Builds the font row's contents in the empty layout that buildPages left on the page, so
// buildPages must have run. Call it only once per dialog: each call makes another label and combo
// box and appends them to the same row.
void TEditorOptionsForm::prepareResultsFontBox()
{
    QWidget *p = page("ResultsSheet");
    ResultsFontComboBox = new QFontComboBox(p);
    ResultsFontComboBox->setObjectName(QStringLiteral("ResultsFontComboBox"));
    // The filter decides which families the list holds, so it is set before fillResultsFontBox
    // works on the box.
    ResultsFontComboBox->setFontFilters(QFontComboBox::ScalableFonts);
    m_resultsFontRow->addWidget(label(p, "Results window &font:", ResultsFontComboBox));
    m_resultsFontRow->addWidget(ResultsFontComboBox, 1);
    fillResultsFontBox();
}

// Creates an empty page and registers it in the stack. The object name is the key by which page()
// finds it again, so it must be unique among the pages. The layout must stay a QVBoxLayout, since
// buildPages casts to that type without a check.
QWidget *TEditorOptionsForm::addPage(const char *name)
{
    auto *w = new QWidget(EditorOptionsPageControl);
    w->setObjectName(QLatin1String(name));
    auto *box = new QVBoxLayout(w);
    // Keeps a page's few controls together at the top; without it they would spread over the
    // height of the dialog.
    box->setAlignment(Qt::AlignTop);
    EditorOptionsPageControl->addWidget(w);
    return w;
}

// Looks a page up by the object name addPage gave it and returns null for an unknown name. Only
// the direct children of the stack are searched, so a control inside a page cannot be taken for a
// page, whatever its name.
QWidget *TEditorOptionsForm::page(const char *name) const
{
    return EditorOptionsPageControl->findChild<QWidget *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

// Searches the whole dialog at every call, since the check boxes sit inside the pages. It finds
// nothing until buildPages has made the boxes, and it relies on each name standing only once in
// kCheckBoxes.
QCheckBox *TEditorOptionsForm::checkBox(const char *name) const { return findChild<QCheckBox *>(QLatin1String(name)); }

// Turns kNodes into tree items in one pass. A child is hung under its parent by looking the
// parent's caption up in the tree built so far, so a parent row must stand above its children:
// "Document Tabs" can name "Editor" because that row has already been added. Captions used as
// parents must therefore also be unique.
void TEditorOptionsForm::buildTree()
{
    EditorOptionsTreeView = new QTreeWidget(this);
    EditorOptionsTreeView->setObjectName(QStringLiteral("EditorOptionsTreeView"));
    EditorOptionsTreeView->setHeaderHidden(true);
    EditorOptionsTreeView->setRootIsDecorated(false);
    // This only stops the user from opening and closing branches; expandAll still works from code.
    // Together with the missing root decoration it makes the tree a fixed outline.
    EditorOptionsTreeView->setItemsExpandable(false);
    EditorOptionsTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    EditorOptionsTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    EditorOptionsTreeView->setMinimumWidth(170);
    for (const NodeDef &n : kNodes) {
        QTreeWidgetItem *item = nullptr;
        if (n.parent)
            item = new QTreeWidgetItem(findNode(QLatin1String(n.parent)));
        else
            item = new QTreeWidgetItem(EditorOptionsTreeView);
        // The item joined the tree in its constructor, so no add call is needed. The text must be
        // set before the next row is handled, because findNode goes by caption.
        item->setText(0, QLatin1String(n.caption));
    }
    // Items start out collapsed and the user cannot open them, so this has to come after the last
    // child is added, or the child pages could not be reached.
    EditorOptionsTreeView->expandAll();
}

// Builds in three steps whose order matters: empty pages, then the check boxes from the table,
// then the other controls. Each step appends to the page layouts, so on every page the check boxes
// stand above the edits and buttons. Only check boxes are connected here; the push buttons are
// just made and stored in their members. EditorOptionsPageControl must exist before the call.
void TEditorOptionsForm::buildPages()
{
    // The first widget added to a QStackedWidget becomes the current one, so BlankSheet, first in
    // kPages, is the page in front until another is chosen. A page named in kNodes or kCheckBoxes
    // must also be listed in kPages.
    for (const char *name : kPages)
        addPage(name);
    // The name must be one from kPages, as the page is used without a null test. The cast holds
    // because addPage gives every page a QVBoxLayout.
    auto layoutOf = [this](const char *name) { return static_cast<QVBoxLayout *>(page(name)->layout()); };

    {
        QWidget *p = page("BlankSheet");
        auto *l = new QLabel(QStringLiteral("Please select a page that contains options to configure."), p);
        layoutOf("BlankSheet")->addWidget(l);
    }
    // The check boxes, each on its page in table order.
    for (const CheckBoxDef &d : kCheckBoxes) {
        // Table order decides both the place on the page and the Tab key order. StartupSheet, for
        // example, gets its boxes from rows scattered over the table: reopen documents, scratch
        // pads, another instance, splash screen, tips. To move a box, move its row.
        QWidget *p = page(d.page);
        // Catches a mistyped page name in the table in debug builds. Release builds drop the
        // check, and the null page would be used in the lines below.
        Q_ASSERT(p);
        auto *box = new QCheckBox(QString::fromUtf8(d.caption), p);
        box->setObjectName(QLatin1String(d.name));
        static_cast<QVBoxLayout *>(p->layout())->addWidget(box);
        const Word w = d.word;
        const uint32_t bit = d.bit;
        // Live spelling takes effect at once, so this box gets its own handler and skips the
        // general one. It listens to clicked, which setChecked does not emit, so filling the box
        // from code does not switch the spell checker. Both word and bit are compared because the
        // same bit value can mean something else in another word.
        if (w == Word::Flags3 && bit == interfaceclass::Flags3Bits::LIVE_SPELLING) {
            connect(box, &QCheckBox::clicked, this, &TEditorOptionsForm::LiveSpellingCheckBoxClick);
            continue;
        }
        // toggled fires for setChecked as well as for the user, but only when the state really
        // changes. The lambda keeps the word's enum value, not a reference to the word, and calls
        // word(w) at each toggle, so it still reaches the right place after the settings copy has
        // been replaced. The copy behind word(w) must exist before a box is toggled.
        connect(box, &QCheckBox::toggled, this, [this, w, bit](bool on) { SetFlag(word(w), bit, on); });
    }
    // Connected after the loop for two reasons: the box has to exist to be found by name, and Qt
    // calls slots in the order they were connected. The bit is thus already updated when the
    // graying runs. Nothing in this function toggles a box, so the handlers cannot run before the
    // controls below are made.
    connect(checkBox("AutoUpdateCheckBox"), &QCheckBox::toggled, this, &TEditorOptionsForm::updateGrayedStuff);
    // Both boxes lead to the same handler, which takes no argument; Qt drops the toggled state, so
    // the handler has to look the states up itself.
    for (const char *name : {"ClipboardWatchCheckBox", "ClipboardLimitToQvlclip"})
        connect(checkBox(name), &QCheckBox::toggled, this, &TEditorOptionsForm::updateClipboardGrayedStuff);

    {
        QWidget *p = page("ClipboardSheet");
        ClipboardWatchTags = textEdit(p, "ClipboardWatchTags");
        addRow(layoutOf("ClipboardSheet"), p,
               "Open clipboard text that holds one of these &tags (comma-separated):", ClipboardWatchTags);
    }
    {
        QWidget *p = page("DocTabsSheet");
        MaxDocsBeforeSingleLineTabsEdit = numberEdit(p, "MaxDocsBeforeSingleLineTabsEdit");
        addRow(layoutOf("DocTabsSheet"), p,
               "Use single-line tabs when more than this many &documents are open:", MaxDocsBeforeSingleLineTabsEdit);
    }
    {
        QWidget *p = page("EditorFontsAndColorsSheet");
        QVBoxLayout *l = layoutOf("EditorFontsAndColorsSheet");
        FontLabel = new QLabel(p);
        FontLabel->setObjectName(QStringLiteral("FontLabel"));
        // The hand cursor marks the label as something to click. QLabel has no clicked signal, so
        // there is nothing to connect here as there would be for a button.
        FontLabel->setCursor(Qt::PointingHandCursor);
        l->addWidget(FontLabel);
        auto *buttons = new QHBoxLayout;
        ChangeFontBtn = button(p, "ChangeFontBtn", "Choose &Font...");
        ChangeColorBtn = button(p, "ChangeColorBtn", "Font &Color...");
        BackgroundColorBtn = button(p, "BackgroundColorBtn", "&Background Color...");
        LineNumberColorBtn = button(p, "LineNumberColorBtn", "&Line Number Color...");
        HighlightColorBtn = button(p, "HighlightColorBtn", "&Highlight Color...");
        FocusColorBtn = button(p, "FocusColorBtn", "Focu&s Color...");
        // The order of this list is the order from left to right. A new color button has to be
        // added here too, or it would lie unplaced over the page's corner.
        for (QPushButton *b :
             {ChangeFontBtn, ChangeColorBtn, BackgroundColorBtn, LineNumberColorBtn, HighlightColorBtn, FocusColorBtn})
            buttons->addWidget(b);
        // The stretch takes the spare width, so the buttons keep their natural size at the left
        // edge. The other button rows below end the same way.
        buttons->addStretch(1);
        l->addLayout(buttons);
        // The sample view is made on the page's first visit.
    }
    {
        QWidget *p = page("LineHighlightingSheet");
        // The number is in milliseconds: 1500 typed here means one and a half seconds.
        FocusTimeEdit = numberEdit(p, "FocusTimeEdit");
        addRow(layoutOf("LineHighlightingSheet"), p, "Focus line highlight &time (milliseconds):", FocusTimeEdit);
    }
    {
        QWidget *p = page("EditorOtherSheet");
        QVBoxLayout *l = layoutOf("EditorOtherSheet");
        // The edits are made in the same order as their rows below. Creation order sets the Tab
        // key order, so keep the two in step when adding a box.
        RightMarginEdit = numberEdit(p, "RightMarginEdit");
        TabWidthEdit = numberEdit(p, "TabWidthEdit");
        IndentWidthEdit = numberEdit(p, "IndentWidthEdit");
        MaxLineLengthEdit = numberEdit(p, "MaxLineLengthEdit");
        addRow(l, p, "&Right margin:", RightMarginEdit);
        // T already belongs to "Use &tab characters" on this page, so the mnemonic is H. Two equal
        // mnemonics on one page would make Alt plus the letter ambiguous; check the page's rows in
        // kCheckBoxes before choosing a new one.
        addRow(l, p, "Tab widt&h:", TabWidthEdit);
        addRow(l, p, "&Indent width:", IndentWidthEdit);
        addRow(l, p, "Maximum line length to &parse:", MaxLineLengthEdit);
    }
    {
        QWidget *p = page("EditorSpellingSheet");
        QVBoxLayout *l = layoutOf("EditorSpellingSheet");
        MoreSpellingOptionsButton = button(p, "MoreSpellingOptionsButton", "More &Spelling Options...");
        VEOSpellingOptionsButton = button(p, "VEOSpellingOptionsButton", "&Validator Spelling Options...");
        auto *row = new QHBoxLayout;
        row->addWidget(MoreSpellingOptionsButton);
        row->addWidget(VEOSpellingOptionsButton);
        row->addStretch(1);
        l->addLayout(row);
    }
    {
        QWidget *p = page("FASheet");
        QVBoxLayout *l = layoutOf("FASheet");
        FAAddBtn = button(p, "FAAddBtn", "&Add...");
        FARemoveBtn = button(p, "FARemoveBtn", "&Remove Associations");
        // These two go straight into the vertical layout, not into a row with a stretch, so they
        // grow to the width of the page.
        l->addWidget(FAAddBtn);
        l->addWidget(FARemoveBtn);
    }
    {
        QWidget *p = page("FileOptionsSheet");
        QVBoxLayout *l = layoutOf("FileOptionsSheet");
        DocumentChangesRadioGroup = new QGroupBox(QStringLiteral("When a document is changed outside Quorvale"), p);
        DocumentChangesRadioGroup->setObjectName(QStringLiteral("DocumentChangesRadioGroup"));
        // The group is no widget and draws nothing; it supplies the ids and the exclusive choice.
        // The group box as parent only settles when it is deleted.
        documentChangesButtons = new QButtonGroup(DocumentChangesRadioGroup);
        auto *g = new QVBoxLayout(DocumentChangesRadioGroup);
        int id = 0;
        for (const char *caption : {"&Prompt to reload from disk", "&Automatically reload from disk without prompting",
                                    "Do not prompt and do &not reload from disk"}) {
            auto *r = new QRadioButton(QString::fromUtf8(caption), DocumentChangesRadioGroup);
            // Ids follow the captions: prompt is 0, reload without prompting 1, leave alone 2.
            // Changing the order of the captions changes what checkedId means to its readers. No
            // button is checked here, and until one is, checkedId gives -1.
            documentChangesButtons->addButton(r, id++);
            g->addWidget(r);
        }
        l->addWidget(DocumentChangesRadioGroup);
        SaveFileFormatRadioGroup = new QGroupBox(QStringLiteral("Save file format"), p);
        SaveFileFormatRadioGroup->setObjectName(QStringLiteral("SaveFileFormatRadioGroup"));
        // These buttons have no button group and no names. They exclude each other because they
        // share the group box as parent, which also keeps them apart from the choice above. Code
        // that needs one must find it among the children of SaveFileFormatRadioGroup by its place:
        // keep, LF, CR+LF.
        auto *s = new QVBoxLayout(SaveFileFormatRadioGroup);
        for (const char *caption : {"&Keep the document's own line ends", "&Unix (LF)", "&DOS/Windows (CR+LF)"})
            s->addWidget(new QRadioButton(QString::fromUtf8(caption), SaveFileFormatRadioGroup));
        l->addWidget(SaveFileFormatRadioGroup);
    }
    {
        QWidget *p = page("FileTypesSheet");
        QVBoxLayout *l = layoutOf("FileTypesSheet");
        FileTypesListView = new QTreeWidget(p);
        FileTypesListView->setObjectName(QStringLiteral("FileTypesListView"));
        FileTypesListView->setRootIsDecorated(false);
        FileTypesListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        FileTypesListView->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Three labels also give the list its three columns. Code that fills a row must use the
        // same order: type in column 0, on/off in 1, extensions in 2.
        FileTypesListView->setHeaderLabels(
            {QStringLiteral("File Type"), QStringLiteral("On/Off"), QStringLiteral("Extensions")});
        FileTypesListView->setColumnWidth(0, 75);
        // A tree view has no grid of its own, so item borders stand in for one. palette(mid) takes
        // the line color from the current palette instead of fixing it.
        FileTypesListView->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid palette(mid); }"));
        // Only the list has a stretch factor, so it takes the extra height when the dialog grows
        // and the rows below keep theirs.
        l->addWidget(FileTypesListView, 1);
        EditRowBtn = button(p, "EditRowBtn", "&Edit...");
        auto *row = new QHBoxLayout;
        row->addWidget(EditRowBtn);
        row->addStretch(1);
        l->addLayout(row);
        // The box is created empty; its entries have to be filled in before the page is of use.
        NoExtensionFileTypeComboBox = new QComboBox(p);
        NoExtensionFileTypeComboBox->setObjectName(QStringLiteral("NoExtensionFileTypeComboBox"));
        addRow(l, p, "Open files without an extension &as:", NoExtensionFileTypeComboBox);
        DefaultExtEdit = textEdit(p, "DefaultExtEdit");
        addRow(l, p, "&Default file extension:", DefaultExtEdit);
    }
    {
        QWidget *p = page("IESheet");
        QVBoxLayout *l = layoutOf("IESheet");
        auto *note = new QLabel(QStringLiteral("Quorvale can be offered in your file manager's 'Open with' menu for "
                                               "web documents. The default program of every file type stays as it "
                                               "is, and no administrator rights are needed."),
                                p);
        // Without wrapping, the text would ask for one very long line. A stacked widget is sized
        // for its largest page, so that would widen the dialog for every page.
        note->setWordWrap(true);
        l->addWidget(note);
        // The member names speak of a source viewer, but the captions tell what the buttons offer:
        // adding and removing the 'Open with' entry.
        IEMakeSourceViewerBtn = button(p, "IEMakeSourceViewerBtn", "&Add 'Open with Quorvale'");
        IERestoreSourceViewerBtn = button(p, "IERestoreSourceViewerBtn", "&Remove 'Open with Quorvale'");
        auto *row = new QHBoxLayout;
        row->addWidget(IEMakeSourceViewerBtn);
        row->addWidget(IERestoreSourceViewerBtn);
        row->addStretch(1);
        l->addLayout(row);
    }
    {
        QWidget *p = page("LinkCheckingSheet");
        MoreLinkCheckingOptionsBtn = button(p, "MoreLinkCheckingOptionsBtn", "More Link Checking &Options...");
        auto *row = new QHBoxLayout;
        row->addWidget(MoreLinkCheckingOptionsBtn);
        row->addStretch(1);
        layoutOf("LinkCheckingSheet")->addLayout(row);
    }
    {
        // The font list is made on the page's first visit: filling it reads
        // the whole font database, the costliest step of a first show.
        m_resultsFontRow = new QHBoxLayout;
        // The empty row takes its place below the check boxes now, so the font box made later
        // appears there. The page's layout owns it, and m_resultsFontRow stays valid as long as
        // the page does.
        layoutOf("ResultsSheet")->addLayout(m_resultsFontRow);
    }
    {
        QWidget *p = page("UpdatesSheet");
        QVBoxLayout *l = layoutOf("UpdatesSheet");
        AutoUpdateFolderEdit = textEdit(p, "AutoUpdateFolderEdit");
        AutoUpdateFolderBtn = button(p, "AutoUpdateFolderBtn", "B&rowse...");
        // Built by hand instead of with addRow, because the row holds a third widget, the browse
        // button, and because the label is kept in a member, which addRow does not hand back.
        DownloadUpdatedFolderLabel = label(p, "Download &folder for updates:", AutoUpdateFolderEdit);
        DownloadUpdatedFolderLabel->setObjectName(QStringLiteral("DownloadUpdatedFolderLabel"));
        auto *row = new QHBoxLayout;
        row->addWidget(DownloadUpdatedFolderLabel);
        row->addWidget(AutoUpdateFolderEdit, 1);
        row->addWidget(AutoUpdateFolderBtn);
        l->addLayout(row);
    }
    {
        QWidget *p = page("IWBSheet");
        PreviewExtensionsEdit = textEdit(p, "PreviewExtensionsEdit");
        // The list is taken as free text; nothing here checks the commas, leading dots or blanks
        // between the extensions.
        addRow(layoutOf("IWBSheet"), p,
               "File &extensions the browser previews (comma-separated):", PreviewExtensionsEdit);
    }
}
