// The Editor Options dialog: copies at show, the controls filled from them,
// OK taking the boxes back and writing the copies into the program's
// settings, Cancel's live-spelling rule, the page tree and the buttons that
// reach the engine, the desktop and the folder picker.
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/commands/KySmallCommands.h"
#include "app/desktop/KyDesktopIntegration.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/schemes/parserclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/startup/KyExitSequence.h"
#include "base/text/TextBridge.h"
#include "engine/include/qv_engine_abi.h"

namespace {

using B3 = interfaceclass::Flags3Bits;

// The size as designed; the constructor passes it through KyDPI::scale before using it as the
// minimum size.
constexpr int kDesignWidth = 744, kDesignHeight = 414;
// Sections of the engine's options dialog the buttons open.
constexpr unsigned kEngineGeneral = 4, kEngineLinkChecking = 32, kEngineSpelling = 1024;
// The delete kind that removes the stored web passwords only.
constexpr int kDeletePasswords = 2;

// A decimal number from an edit box; false for anything else (an empty box too).
bool number(const QLineEdit *edit, uint32_t &out)
{
    // Spaces around the number are dropped, so " 80 " gives 80. An empty box, a minus sign,
    // letters or a value above 4294967295 fail, and then out is left untouched, so the caller's
    // old value stands.
    bool ok = false;
    const uint32_t v = edit->text().trimmed().toUInt(&ok, 10);
    if (ok) out = v;
    return ok;
}

} // namespace

// Builds the whole form first, because both the tree selection and the placement need it. No
// setting reaches the controls here: config starts as a fresh object, and FormShow fills it and
// the flag copies at each show.
TEditorOptionsForm::TEditorOptionsForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      config(std::make_unique<prgconfigclass>())
{
    setObjectName(QStringLiteral("EditorOptionsForm"));
    setWindowTitle(QStringLiteral("Quorvale Editor Options"));
    setSizeGripEnabled(true);
    if (prg) prg->KyInitializeForm(this);
    buildForm();
    setMinimumSize(KyDPI::scale(this, kDesignWidth), KyDPI::scale(this, kDesignHeight));
    if (QTreeWidgetItem *editor = findNode(QStringLiteral("Editor"))) EditorOptionsTreeView->setCurrentItem(editor);
    if (prg && prg->iface) {
        KyStuff::loadFormStuff_Prepare(prg->iface->EditorOptionsFormPosition, this);
        // Placed before its first show: the window manager then puts the
        // frame where the frame was, while a move during the show would put
        // the inside there and the dialog would climb a title bar each run.
        m_placedBeforeShow = KyStuff::loadFormStuff(prg->iface->EditorOptionsFormPosition, this, 0);
    }
}

// Defaulted here, where prgconfigclass is a complete type, which the smart pointer needs to delete
// the copy it owns.
TEditorOptionsForm::~TEditorOptionsForm() = default;

// Makes the tree, the page stack and the two button rows, then connects the signals. The
// connections come last because the buttons that lie on the pages must exist by then, and because
// the tree's handler uses the page stack and the top label.
void TEditorOptionsForm::buildForm()
{
    auto *outer = new QVBoxLayout(this);
    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    auto *top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    EOTopLabel = new QLabel(TopPanel);
    EOTopLabel->setObjectName(QStringLiteral("EOTopLabel"));
    // The label paints its background only with this on; the highlight colour that
    // EditorOptionsTreeViewChange puts in its palette would not show otherwise.
    EOTopLabel->setAutoFillBackground(true);
    EOTopLabel->setMargin(4);
    QFont f = EOTopLabel->font();
    f.setFamily(font().family());
    f.setBold(true);
    EOTopLabel->setFont(f);
    top->addWidget(EOTopLabel);

    buildTree();
    EditorOptionsPageControl = new QStackedWidget(this);
    EditorOptionsPageControl->setObjectName(QStringLiteral("EditorOptionsPageControl"));
    buildPages();
    auto *right = new QWidget(this);
    auto *rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    rightBox->addWidget(TopPanel);
    rightBox->addWidget(EditorOptionsPageControl, 1);
    auto *split = new QSplitter(this);
    split->addWidget(EditorOptionsTreeView);
    split->addWidget(right);
    // Extra width goes to the pages (index 1) when the dialog grows; the tree keeps its own.
    split->setStretchFactor(1, 1);
    outer->addWidget(split, 1);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    auto *bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    VEOButton = new QPushButton(QStringLiteral("Validator Engine Options"), BottomPanel);
    VEOButton->setObjectName(QStringLiteral("VEOButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and would then take over
    // the Enter key when focused. With this off here and on Cancel and Help, Enter stays with OK.
    VEOButton->setAutoDefault(false);
    OKBtn = new QPushButton(QStringLiteral("OK"), BottomPanel);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), BottomPanel);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    HelpBtn = new QPushButton(QStringLiteral("Help"), BottomPanel);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setAutoDefault(false);
    bottom->addWidget(VEOButton);
    bottom->addStretch(1);
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);
    bottom->addWidget(HelpBtn);
    outer->addWidget(BottomPanel);

    connect(EditorOptionsTreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *node) { EditorOptionsTreeViewChange(node); });
    connect(OKBtn, &QPushButton::clicked, this, &TEditorOptionsForm::OKBtnClick);
    // Connected to reject() and not to CancelBtnClick, so that the button, the Escape key and the
    // title bar's close share one path and each of them restores live spelling.
    connect(CancelBtn, &QPushButton::clicked, this, &TEditorOptionsForm::reject);
    connect(HelpBtn, &QPushButton::clicked, this, &TEditorOptionsForm::HelpBtnClick);
    connect(VEOButton, &QPushButton::clicked, this, &TEditorOptionsForm::VEOButtonClick);
    connect(MoreLinkCheckingOptionsBtn, &QPushButton::clicked, this,
            &TEditorOptionsForm::MoreLinkCheckingOptionsBtnClick);
    connect(MoreSpellingOptionsButton, &QPushButton::clicked, this,
            &TEditorOptionsForm::MoreSpellingOptionsButtonClick);
    connect(VEOSpellingOptionsButton, &QPushButton::clicked, this, &TEditorOptionsForm::VEOSpellingOptionsButtonClick);
    connect(IEMakeSourceViewerBtn, &QPushButton::clicked, this, &TEditorOptionsForm::IEMakeSourceViewerBtnClick);
    connect(IERestoreSourceViewerBtn, &QPushButton::clicked, this, &TEditorOptionsForm::IERestoreSourceViewerBtnClick);
    connect(FARemoveBtn, &QPushButton::clicked, this, &TEditorOptionsForm::FARemoveBtnClick);
    connect(FAAddBtn, &QPushButton::clicked, this, &TEditorOptionsForm::FAAddBtnClick);
    connect(AutoUpdateFolderBtn, &QPushButton::clicked, this, &TEditorOptionsForm::AutoUpdateFolderBtnClick);
    connect(EditRowBtn, &QPushButton::clicked, this, &TEditorOptionsForm::EditRowBtnClick);
    connect(FileTypesListView, &QTreeWidget::itemDoubleClicked, this, [this] { EditRowBtnClick(); });
}

// Searches the captions at any depth for an exact match and returns the first one. The result is
// null when there is none, which is normal for nodes that FormShow or updateForWine has removed.
QTreeWidgetItem *TEditorOptionsForm::findNode(const QString &caption) const
{
    const QList<QTreeWidgetItem *> found = EditorOptionsTreeView->findItems(caption,
                                                                            Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// Gives the dialog's own copy of a flag word by reference, never the program's setting. Options40
// lies inside config, the others are members of the form. TipFlags leaves the switch and is
// returned below it, so that every path returns a valid reference.
uint32_t &TEditorOptionsForm::word(Word w)
{
    switch (w) {
    case Word::Options40: return config->Flags40;
    case Word::Flags40: return flags40;
    case Word::Flags2V45: return flags2V45;
    case Word::Flags3: return flags3;
    case Word::Flags4: return flags4;
    case Word::Flags5: return flags5;
    case Word::TipFlags: break;
    }
    return tipFlags;
}

// Sets or clears all of the given bits and leaves the rest alone. With w at 0101 and bits at 0110,
// on gives 0111 and off gives 0001.
void TEditorOptionsForm::SetFlag(uint32_t &w, uint32_t bits, bool on)
{
    if (on)
        w |= bits;
    else
        w &= ~bits;
}

// ---------------------------------------------------------------------------
// show

void TEditorOptionsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Running FormShow then would copy the settings again and throw away what the user
    // has entered so far.
    if (!event->spontaneous()) FormShow();
}

// Takes fresh copies of the settings, trims the tree, fills the controls from the copies, then
// picks the page. The copies must come before fillControls, and the nodes must be gone before a
// page is chosen.
void TEditorOptionsForm::FormShow()
{
    if (!prg || !prg->iface || !prg->config) return;
    interfaceclass &i = *prg->iface;
    // Needed when the constructor did not place the form. The flag is cleared at once, so a later
    // show of the same object places it again from the position saved at hide.
    if (!m_placedBeforeShow) KyStuff::loadFormStuff(i.EditorOptionsFormPosition, this, 0);
    m_placedBeforeShow = false;
    *config = *prg->config;
    maxDocsWithMultilineTabs = i.MaxDocsWithMultilineTabs;
    flags40 = i.Flags40;
    flags2V45 = i.Flags2V45;
    flags3 = i.Flags3;
    flags4 = i.Flags4;
    flags5 = i.Flags5;
    tipFlags = i.TipFlags;
    maxLineLengthToParse = i.EditorMaxLineLengthToParse;
    // An empty stored name stands for the desktop's font, so the copy holds that font's real name
    // while the dialog is open. saveOptions turns it back into an empty name.
    resultsFontName = i.ResultsWindowFontName.isEmpty() ? QString::fromUtf16(prg->getGUIFontName().c_str())
                                                        : toQString(i.ResultsWindowFontName);
    // Kept for CancelBtnClick, since live spelling can change in the program before OK is pressed.
    liveSpellingAtShow = (flags3 & B3::LIVE_SPELLING) != 0;

    // Deleting a tree item also takes it out of the tree. On a later show of the same form the
    // node is already gone and the search finds nothing.
    if (QTreeWidgetItem *fa = findNode(QLatin1String(kFileAssociationsNode))) delete fa;
    updateForWine();
    fillControls();

    raise();
    activateWindow();
    // A caller's request for a page counts for one show only: pageToOpen is set to OPEN_USED
    // below, so that the next show stays on the node that is current then.
    if (pageToOpen == OPEN_FILE_TYPES || pageToOpen == OPEN_RESULTS_WINDOW) {
        const char *node = pageToOpen == OPEN_FILE_TYPES ? kFileTypesNode : kResultsWindowNode;
        if (QTreeWidgetItem *n = findNode(QLatin1String(node))) EditorOptionsTreeView->setCurrentItem(n);
    }
    pageToOpen = OPEN_USED;
    // Called by hand because the tree sends no signal when the current node stays the same. Null
    // stands for the current node, so its page, the top label and the page's first-time
    // preparation are brought up to date in either case.
    EditorOptionsTreeViewChange(nullptr);
    EditorOptionsTreeView->setFocus();
    // fillControls sets the boxes with their signals blocked, so nothing else adjusts the controls
    // that depend on them. Both calls read the boxes and so must follow it.
    updateGrayedStuff();
    updateClipboardGrayedStuff();
}

// Under Wine the desktop and web browser nodes are removed. On a later show findNode returns null,
// and deleting null does nothing.
void TEditorOptionsForm::updateForWine()
{
    if (!prg || !prg->isUnderWine()) return;
    for (const char *caption : {kDesktopNode, kWebBrowserNode})
        delete findNode(QLatin1String(caption));
}

void TEditorOptionsForm::fillControls()
{
    size_t n = 0;
    const CheckBoxDef *boxes = checkBoxes(&n);
    for (size_t k = 0; k < n; ++k) {
        // The table pairs each box's object name with a word and a bit. A name in the table must
        // belong to a box the pages have built, as the result is used directly.
        QCheckBox *box = checkBox(boxes[k].name);
        const QSignalBlocker quiet(box); // the copies are already right
        box->setChecked((word(boxes[k].word) & boxes[k].bit) != 0);
    }
    // The cast shows a negative copy as a large number: -1 appears as 4294967295. takeNumbers
    // reads that text unsigned and casts it back to -1, so an untouched box keeps its value.
    MaxDocsBeforeSingleLineTabsEdit->setText(QString::number(uint32_t(maxDocsWithMultilineTabs)));
    FocusTimeEdit->setText(QString::number(config->EditorFocusTime));
    RightMarginEdit->setText(QString::number(config->RightMargin));
    TabWidthEdit->setText(QString::number(config->TabWidth));
    IndentWidthEdit->setText(QString::number(config->IndentWidth));
    MaxLineLengthEdit->setText(QString::number(maxLineLengthToParse));
    PreviewExtensionsEdit->setText(toQString(config->BrowserPreviewExtensions));
    ClipboardWatchTags->setText(toQString(config->ClipboardWatchTags));
    AutoUpdateFolderEdit->setText(toQString(config->AutoUpdateFolder));

    SaveFileFormatRadioGroup->setEnabled(false);
    if (auto *first = SaveFileFormatRadioGroup->findChild<QRadioButton *>()) first->setChecked(true);
    // No item is selected for a value outside 1 to 3.
    documentChangesButtons->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, so exclusivity is off
    // during this loop. Without that, the choice from an earlier show could remain when the new
    // value selects nothing.
    for (QAbstractButton *b : documentChangesButtons->buttons())
        b->setChecked(false);
    documentChangesButtons->setExclusive(true);
    // Button ids count from 0 and the setting from 1, so the value 2 checks the button with id 1.
    // saveOptions adds the 1 again.
    if (QAbstractButton *b = documentChangesButtons->button(config->DocChangeAction - 1)) b->setChecked(true);

    fillResultsFontBox();
    // Pages are prepared on first opening, so only those already prepared are refilled here. The
    // others get their turn in EditorOptionsPageControlChange.
    if (pageReady & READY_FILE_TYPES) DefaultExtEdit->setText(toQString(config->DefaultFileExtension));
    if (pageReady & READY_FONTS_AND_COLORS) {
        applySampleSettings();
        updateFontLabels();
    }
}

void TEditorOptionsForm::fillResultsFontBox()
{
    if (!ResultsFontComboBox) return;
    ResultsFontComboBox->setCurrentFont(QFont(resultsFontName));
    // What the box shows for a font this desktop lacks is not a choice: only a change is taken.
    m_resultsFontShown = ResultsFontComboBox->currentText();
}

// ---------------------------------------------------------------------------
// OK and Cancel

void TEditorOptionsForm::OKBtnClick()
{
    // The options are written while the dialog is still open; accept() then hides it, which saves
    // its position through hideEvent. This path does not pass through reject(), so a changed
    // live-spelling state stays.
    saveOptions();
    accept();
}

// Moves the number boxes into the copies. Text that is not a number leaves the copy as it was. Too
// small a value is treated in two ways: the tab count and the line length are raised to their
// minimum, while the focus time, margin, tab and indent widths ignore it and keep the old value.
void TEditorOptionsForm::takeNumbers()
{
    uint32_t v = 0;
    if (number(MaxDocsBeforeSingleLineTabsEdit, v))
        maxDocsWithMultilineTabs = v < uint32_t(kMinMultilineTabsDocs) + 1 ? kMinMultilineTabsDocs : int32_t(v);
    if (number(FocusTimeEdit, v) && v > 0) config->EditorFocusTime = int32_t(v);
    if (number(RightMarginEdit, v) && v >= uint32_t(kMinRightMargin)) config->RightMargin = int32_t(v);
    if (number(TabWidthEdit, v) && v > 0) config->TabWidth = int32_t(v);
    if (number(IndentWidthEdit, v) && v > 0) config->IndentWidth = int32_t(v);
    if (number(MaxLineLengthEdit, v)) maxLineLengthToParse = v < kMinLineLengthToParse ? kMinLineLengthToParse : v;
}

// Works in two stages: first the edit boxes are gathered into the copies, then the copies are
// written over the program's settings. Without the program objects nothing is gathered or written.
void TEditorOptionsForm::saveOptions()
{
    if (!prg || !prg->iface || !prg->config) return;
    takeNumbers();
    config->BrowserPreviewExtensions = StrStore(PreviewExtensionsEdit->text());
    // Assigning the copy to the settings drops their split tag list when the tags changed.
    config->ClipboardWatchTags = StrStore(ClipboardWatchTags->text());
    config->AutoUpdateFolder = StrStore(AutoUpdateFolderEdit->text());
    // Undoes the offset of fillControls: the button with id 1 stores 2. With no button checked, a
    // stored value outside the range is kept as it is.
    if (QAbstractButton *b = documentChangesButtons->checkedButton())
        config->DocChangeAction = documentChangesButtons->id(b) + 1;
    if (ResultsFontComboBox && ResultsFontComboBox->currentText() != m_resultsFontShown)
        resultsFontName = ResultsFontComboBox->currentText();
    // Until the page has been prepared its controls do not hold the stored values, so reading them
    // would overwrite settings the user never saw.
    if (pageReady & READY_FILE_TYPES) {
        config->DefaultFileExtension = StrStore(DefaultExtEdit->text());
        const std::u16string chosen = NoExtensionFileTypeComboBox->currentText().toStdU16String();
        // The box's text is looked up among the schemes, and the short name found there is what
        // gets stored. The lookup may return null, which must not reach StrStore.
        const char16_t *shortName = parserclass::getString(
            &parserclass::schemes(), parserclass::STRING_SHORT_NAME_OR_EXTENSIONS, chosen.c_str(), 0);
        config->NoExtensionFileTypeID = StrStore(shortName ? shortName : u"");
    }

    // The flag words are written whole, so a bit changed elsewhere while the dialog was open is
    // replaced by the copy's. That is why updateLiveSpellingOption keeps the live-spelling bit of
    // flags3 in step.
    interfaceclass &i = *prg->iface;
    i.Flags40 = flags40;
    i.Flags2V45 = flags2V45;
    i.Flags3 = flags3;
    i.Flags4 = flags4;
    i.Flags5 = flags5;
    i.TipFlags = tipFlags;
    i.EditorMaxLineLengthToParse = maxLineLengthToParse;
    // The desktop's own font is kept as no name, so that it follows the desktop.
    const QString gui = QString::fromUtf16(prg->getGUIFontName().c_str());
    i.ResultsWindowFontName = StrStore(resultsFontName.compare(gui, Qt::CaseInsensitive) == 0 ? QString()
                                                                                              : resultsFontName);
    i.MaxDocsWithMultilineTabs = maxDocsWithMultilineTabs;
    *prg->config = *config;
    // Runs at every OK with this bit on, not just when the user has newly ticked it, and only
    // after the settings have been written.
    if (flags3 & B3::DELETE_WEB_PASSWORDS_AT_EXIT) DeleteRegistryInfo(this, kDeletePasswords, 0);
}

// Restores live spelling before the base class closes the dialog. Closing by OK does not come
// through here.
void TEditorOptionsForm::reject()
{
    CancelBtnClick();
    QDialog::reject();
}

// Live spelling takes effect as soon as its box is clicked, so it has to be switched back. The
// copies need no undoing, because FormShow overwrites them at the next show. Changes picked up
// from the engine's dialogs are undone too, as they are also recorded in flags3.
void TEditorOptionsForm::CancelBtnClick()
{
    if (((flags3 & B3::LIVE_SPELLING) != 0) != liveSpellingAtShow) {
        setLiveSpellingOption(liveSpellingAtShow);
        updateLiveSpellingOption();
    }
}

void TEditorOptionsForm::hideEvent(QHideEvent *event)
{
    // Hiding is common to OK and Cancel, so the position is saved here once for both.
    FormHide();
    QDialog::hideEvent(event);
}

void TEditorOptionsForm::FormHide()
{
    if (prg && prg->iface) KyStuff::saveFormStuff(prg->iface->EditorOptionsFormPosition, this, 0);
}

// ---------------------------------------------------------------------------
// the page tree

void TEditorOptionsForm::EditorOptionsTreeViewChange(QTreeWidgetItem *node)
{
    // Null means the node that is current now; FormShow relies on this. An empty tree leaves
    // everything as it is.
    if (!node) node = EditorOptionsTreeView->currentItem();
    if (!node) return;
    size_t n = 0;
    const NodeDef *defs = nodes(&n);
    // Finds the page by the node's caption; the first match ends the search. A node with no entry
    // in the table leaves the shown page in place, but the top label still follows the tree.
    for (size_t k = 0; k < n; ++k) {
        if (node->text(0) != QLatin1String(defs[k].caption)) continue;
        if (QWidget *p = page(defs[k].page)) EditorOptionsPageControl->setCurrentWidget(p);
        break;
    }
    EOTopLabel->setText(topLabelText());
    // Only the background and text roles are replaced. The highlight roles they are taken from
    // stay unchanged, so repeating this at each page change gives the same colours.
    QPalette pal = EOTopLabel->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
    EOTopLabel->setPalette(pal);
    // Called directly, so that a page is prepared even if it was already the shown one and the
    // stack did not change.
    EditorOptionsPageControlChange();
}

QString TEditorOptionsForm::topLabelText() const
{
    // Walks from the current item up to the root, putting each caption in front: for a node B
    // under A the list goes from B to A, B, and the label reads "A > B".
    QStringList path;
    for (const QTreeWidgetItem *n = EditorOptionsTreeView->currentItem(); n; n = n->parent())
        path.prepend(n->text(0));
    return path.join(QStringLiteral(" > "));
}

QString TEditorOptionsForm::helpTopic() const
{
    // The topic follows the page that is shown, not the tree node. When several nodes share a
    // page, the first table entry decides; a page without an entry gets the default topic.
    const QWidget *current = EditorOptionsPageControl->currentWidget();
    size_t n = 0;
    const NodeDef *defs = nodes(&n);
    for (size_t k = 0; k < n; ++k)
        if (current && current->objectName() == QLatin1String(defs[k].page)) return QLatin1String(defs[k].topic);
    return QLatin1String(kDefaultTopic);
}

void TEditorOptionsForm::EditorOptionsPageControlChange()
{
    const QWidget *current = EditorOptionsPageControl->currentWidget();
    if (!current) return;
    // Each of these pages is prepared once, when it is first shown. The ready bit is set before
    // the call, so a nested page change cannot start the same preparation again. fillControls and
    // saveOptions test the file types bit before they touch that page's controls.
    if (current == page("FileTypesSheet") && !(pageReady & READY_FILE_TYPES)) {
        pageReady |= READY_FILE_TYPES;
        prepareFileTypesPage();
    } else if (current == page("ResultsSheet") && !(pageReady & READY_RESULTS_FONTS)) {
        pageReady |= READY_RESULTS_FONTS;
        prepareResultsFontBox();
    } else if (current == page("EditorFontsAndColorsSheet") && !(pageReady & READY_FONTS_AND_COLORS)) {
        pageReady |= READY_FONTS_AND_COLORS;
        prepareFontsAndColorsPage();
    }
}

void TEditorOptionsForm::HelpBtnClick()
{
    // The entry point is a function pointer from the engine, so both the binding and the pointer
    // are checked; without them the button does nothing.
    if (!KyEngine::isBound() || !KyEngine::PMQDisplayHelpW) return;
    const std::u16string topic = helpTopic().toStdU16String();
    KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_HELP_TOPIC, topic.c_str(), 0);
}

// ---------------------------------------------------------------------------
// enabled states

void TEditorOptionsForm::updateGrayedStuff()
{
    const bool on = checkBox("AutoUpdateCheckBox")->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{DownloadUpdatedFolderLabel, AutoUpdateFolderEdit, AutoUpdateFolderBtn})
        w->setEnabled(on);
}

void TEditorOptionsForm::updateClipboardGrayedStuff()
{
    const bool watch = checkBox("ClipboardWatchCheckBox")->isChecked();
    checkBox("ClipboardAutoValidateCheckBox")->setEnabled(watch);
    checkBox("ClipboardSetFocusCheckBox")->setEnabled(watch);
    // The tags can be edited only while watching is on and the limit box is off. With both boxes
    // ticked the edit is disabled, though the two boxes above stay enabled.
    ClipboardWatchTags->setEnabled(watch && !checkBox("ClipboardLimitToQvlclip")->isChecked());
}

// ---------------------------------------------------------------------------
// live spelling: switched at once, kept in step with the spell checker

bool TEditorOptionsForm::checkerLiveSpelling() const
{
    // A function set in liveSpellingState answers for the spell checker; without one, the
    // program's own flag is the state. setLiveSpellingOption has the matching choice for writing.
    if (liveSpellingState) return liveSpellingState();
    return prg && prg->iface && (prg->iface->Flags3 & B3::LIVE_SPELLING);
}

void TEditorOptionsForm::setLiveSpellingOption(bool on)
{
    if (setLiveSpellingState) {
        setLiveSpellingState(on);
        return;
    }
    if (prg && prg->iface) SetFlag(prg->iface->Flags3, B3::LIVE_SPELLING, on);
}

void TEditorOptionsForm::LiveSpellingCheckBoxClick()
{
    // The wish goes into the copy and to the checker, then the state is read back. If the checker
    // did not take the change, the box returns to the state actually in force.
    const bool on = checkBox("LiveSpellingCheckBox")->isChecked();
    SetFlag(flags3, B3::LIVE_SPELLING, on);
    setLiveSpellingOption(on);
    updateLiveSpellingOption();
}

// The checker's state wins over what the dialog holds. It is written to the copy, the program's
// flag and the box together, so that a later OK does not bring an outdated bit back.
void TEditorOptionsForm::updateLiveSpellingOption()
{
    const bool on = checkerLiveSpelling();
    SetFlag(flags3, B3::LIVE_SPELLING, on);
    if (prg && prg->iface) SetFlag(prg->iface->Flags3, B3::LIVE_SPELLING, on);
    QCheckBox *box = checkBox("LiveSpellingCheckBox");
    // Without the blocker, setting the box could run its handlers for a change the user did not
    // make.
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

// ---------------------------------------------------------------------------
// buttons that leave the dialog

void TEditorOptionsForm::VEOButtonClick()
{
    // The engine's dialog may change live spelling as well, so the dialog's state is handed over
    // before it opens and read back afterwards. The link checking and spelling buttons below keep
    // the same order.
    setLiveSpellingOption(flags3 & B3::LIVE_SPELLING);
    ShowValidatorOptions(this, kEngineGeneral);
    updateLiveSpellingOption();
}

void TEditorOptionsForm::MoreLinkCheckingOptionsBtnClick()
{
    setLiveSpellingOption(flags3 & B3::LIVE_SPELLING);
    ShowValidatorOptions(this, kEngineLinkChecking);
    updateLiveSpellingOption();
}

void TEditorOptionsForm::MoreSpellingOptionsButtonClick()
{
    setLiveSpellingOption(flags3 & B3::LIVE_SPELLING);
    // With no engine bound only this request is left out; the state is still read back after it.
    if (KyEngine::isBound() && KyEngine::PMQSpellCheckW) KyEngine::PMQSpellCheckW(QVE_REQUEST_SPELL_OPTIONS);
    updateLiveSpellingOption();
}

void TEditorOptionsForm::VEOSpellingOptionsButtonClick() { ShowValidatorOptions(this, kEngineSpelling); }

void TEditorOptionsForm::IEMakeSourceViewerBtnClick() { MakeSourceViewer(this); }

void TEditorOptionsForm::IERestoreSourceViewerBtnClick() { DashXStuff::deleteAssociationsFromRegistry(this, true); }

void TEditorOptionsForm::FARemoveBtnClick() { DashXStuff::deleteAssociationsFromRegistry(this, true); }

void TEditorOptionsForm::AutoUpdateFolderBtnClick()
{
    QString folder = AutoUpdateFolderEdit->text();
    // A function set in chooseFolder replaces the folder dialog. Otherwise the lambda runs at once
    // and changes folder through its reference capture, returning true only for an accepted
    // choice.
    const bool chosen = chooseFolder ? chooseFolder(folder) : [&] {
        QFileDialog dialog(this, QStringLiteral("Select the Update Download Folder"), folder);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        folder = dialog.selectedFiles().first();
        return true;
    }();
    // Only the edit box changes here; saveOptions stores the folder at OK, so Cancel still drops
    // it.
    if (chosen) AutoUpdateFolderEdit->setText(folder);
}
