// The two pages of the Editor Options dialog built on their first visit: the
// File Types list over the scheme table, and Fonts and Colors with its sample
// view, whose "error line", "warning line" and "message line" lines show the
// result colours whatever the highlight options say.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/dialogs/FileEncodingDialog.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/schemes/parserclass.h"
#include "app/tips/KyTips.h"
#include "base/text/TextBridge.h"
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"

namespace {

// The row's scheme, kept in the row.
constexpr int kSchemeRole = Qt::UserRole;
// The sample view's own markers (background) and indicators (text colour)
// of the error, warning and message lines; clear of the view's line marks
// and highlight indicator.
constexpr int kSampleMarkers[] = {4, 5, 6};
// Paired by index with kSampleMarkers: 0 is the error line, 1 the warning line and 2 the message
// line. colorSampleLines picks both with the same index, so the two arrays must keep the same
// order and length.
constexpr int kSampleIndicators[] = {9, 10, 11};
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr int kLineNumberMarginWidth = 40;

const char16_t *const kFontColorTip =
    u"Please note that the font color setting has a different effect depending on whether or not syntax "
    u"highlighting is being used. If syntax highlighting is not being used, then the entire document text will be "
    u"the font color. If syntax highlighting is being used, then only certain portions of the document text may be "
    u"affected by the font color setting.";

const char *const kSampleDocument =
    "<!DOCTYPE html>\n"
    "<!--\n"
    "error line\n"
    "warning line\n"
    "message line\n"
    "-->\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Sample</title>\n"
    "<style>\n"
    "  body { color: #000; background: #fff; }\n"
    "  td { padding: 2px 6px; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<p class=\"intro\">A paragraph with <b>bold</b> text &amp; a <a href=\"page.html\">link</a>.</p>\n"
    "<table><tr><td>Latin-1</td><td>\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7 \u00E8\u00E9\u00EA\u00EB "
    "\u00F1\u00F6\u00F8\u00FC\u00DF \u00A9\u00AE\u00B0\u00B1\u00BD</td></tr></table>\n"
    "<table><tr><td>Greek</td><td>\u0391\u0392\u0393\u0394\u0395 \u03B1\u03B2\u03B3\u03B4\u03B5 "
    "\u03A9\u03C9</td></tr></table>\n"
    "<table><tr><td>Cyrillic</td><td>\u0410\u0411\u0412\u0413\u0414 \u0430\u0431\u0432\u0433\u0434 "
    "\u0416\u0436</td></tr></table>\n"
    "</body>\n"
    "</html>\n";

} // namespace

// ---------------------------------------------------------------------------
// File Types

void TEditorOptionsForm::prepareFileTypesPage()
{
    const parserclass::List &list = parserclass::schemes();
    FileTypesListView->clear();
    NoExtensionFileTypeComboBox->clear();
    // Index 0 is this fixed entry, and it stays selected when no scheme matches the configured ID.
    NoExtensionFileTypeComboBox->addItem(QStringLiteral("Unrecognized"));
    int selected = 0;
    for (uint64_t k = 0; k < list.size(); ++k) {
        parserclass *p = list.at(k);
        if (!p) continue;
        // The list and the combo box filter differently. A scheme with FLAG_SKIP_IN_LOOKUP gets no
        // row here, yet it can still be offered in the combo box below if its file type is above
        // 0.
        if (!(p->parserFlags & (parserclass::FLAG_COLOR_SCHEME | parserclass::FLAG_SKIP_IN_LOOKUP))) {
            auto *row = new QTreeWidgetItem(FileTypesListView);
            // The row holds only a raw pointer and does not own the scheme, so the scheme must
            // outlive the row. Reading it back needs the same void * type.
            row->setData(0, kSchemeRole, QVariant::fromValue(static_cast<void *>(p)));
            refreshFileTypeRow(row);
        }
        if (!(p->parserFlags & parserclass::FLAG_COLOR_SCHEME) && p->fileType > 0) {
            NoExtensionFileTypeComboBox->addItem(toQString(p->description));
            // The entry has just been appended, so its index is count() - 1: the first scheme
            // added after "Unrecognized" makes the count 2 and the index 1. A scheme without a
            // short name is not selected, and if several match, the last one wins.
            if (p->shortName.isNotEmpty() && p->shortName.matchNoCase(config->NoExtensionFileTypeID.c_str()))
                selected = NoExtensionFileTypeComboBox->count() - 1;
        }
    }
    // Sorting is turned on after the loop, so the list is put in order once it is filled. From
    // then on, a changed description in column 0 can move its row.
    FileTypesListView->setSortingEnabled(true);
    FileTypesListView->sortByColumn(0, Qt::AscendingOrder);
    NoExtensionFileTypeComboBox->setCurrentIndex(selected);
    DefaultExtEdit->setText(toQString(config->DefaultFileExtension));
}

// Rebuilds the three column texts from the scheme pointer stored in the row. It serves both the
// first fill and the update after an edit, so the two cannot drift apart.
void TEditorOptionsForm::refreshFileTypeRow(QTreeWidgetItem *row)
{
    const auto *p = static_cast<const parserclass *>(row->data(0, kSchemeRole).value<void *>());
    if (!p) return;
    row->setText(0, toQString(p->description));
    row->setText(1, QString::fromUtf16(p->getString(parserclass::STRING_ON_OFF, -1)));
    row->setText(2, toQString(p->fileExtensions));
}

void TEditorOptionsForm::EditRowBtnClick()
{
    // Qt tracks the current item apart from the selection, so a row can be current without being
    // highlighted. Both are checked, so that the user edits only a row that is visibly selected.
    QTreeWidgetItem *row = FileTypesListView->currentItem();
    if (!row || !row->isSelected()) {
        KyTaskDialogMBW(this, u"Please select a row to edit.", u"Quorvale: Select Row", MB_ICONINFORMATION, u"",
                        nullptr);
        return;
    }
    auto *scheme = static_cast<parserclass *>(row->data(0, kSchemeRole).value<void *>());
    TEditParserForm editor(this);
    editor.init(scheme);
    if (editor.exec() != QDialog::Accepted) return; // its OK has changed the scheme
    // The new description may re-sort the list and move the row. The item pointer stays good
    // through that, where a row index would not.
    refreshFileTypeRow(row);
}

// ---------------------------------------------------------------------------
// Fonts and Colors

void TEditorOptionsForm::prepareFontsAndColorsPage()
{
    QWidget *p = page("EditorFontsAndColorsSheet");
    // Until this runs LMDEditView1 is null, which is why applySampleSettings, colorSampleLines and
    // updateFontLabels check it first.
    LMDEditView1 = new KyEditView(p);
    LMDEditView1->setObjectName(QStringLiteral("LMDEditView1"));
    // The cast is unchecked, so the page's layout must really be a QVBoxLayout. The stretch of 1
    // lets the sample take the spare height.
    static_cast<QVBoxLayout *>(p->layout())->addWidget(LMDEditView1, 1);
    for (int k = 0; k < 3; ++k) {
        // The marker paints the whole line's background, while the text-fore indicator recolours
        // only the characters, over the colours set by syntax highlighting.
        LMDEditView1->markerDefine(QsciScintilla::Background, kSampleMarkers[k]);
        LMDEditView1->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, kSampleIndicators[k],
                                    QsciScintillaBase::INDIC_TEXTFORE);
    }
    applySampleSettings();
    if (const parserclass *html = parserclass::getParserClassPointer(&parserclass::schemes(), parserclass::BY_FILE_TYPE,
                                                                     fileinfoclass::FILETYPE_HTML, nullptr))
        LMDEditView1->applyScheme(html);
    LMDEditView1->setText(QString::fromUtf8(kSampleDocument));
    // The signal is connected only after setText, so the first colouring is done by hand. Later
    // edits to the sample recolour it through textChanged; markers and indicators leave the text
    // alone, so this does not loop.
    colorSampleLines();
    connect(LMDEditView1, &QsciScintilla::textChanged, this, &TEditorOptionsForm::colorSampleLines);
    connect(ChangeFontBtn, &QPushButton::clicked, this, [this] {
        QFont f;
        config->getMemoFont(this, &f, 0);
        if (!runFontDialog(f)) return;
        config->setMemoFont(this, &f, prgconfigclass::MEMO_FONT_SIZE);
        updateFontLabels();
    });
    // A QLabel has no clicked signal, so eventFilter turns a mouse release on it into a click of
    // ChangeFontBtn.
    FontLabel->installEventFilter(this);
    connect(ChangeColorBtn, &QPushButton::clicked, this, [this] {
        if (!colorButtonChanged(&prgconfigclass::EditorFontColor)) return;
        showTipOnForm(this, kFontColorTip, &tipFlags, TIP_FONT_COLOR, 0);
    });
    connect(BackgroundColorBtn, &QPushButton::clicked, this,
            [this] { colorButtonChanged(&prgconfigclass::EditorBackgroundColor); });
    connect(LineNumberColorBtn, &QPushButton::clicked, this,
            [this] { colorButtonChanged(&prgconfigclass::EditorLineNumberColor); });
    connect(HighlightColorBtn, &QPushButton::clicked, this, [this] {
        if (!colorButtonChanged(&prgconfigclass::EditorSelectedLineBgColor)) return;
        askToEnableHighlighting(checkBox("HighlightCurrentLineCheckBox"),
                                u"Quorvale: Enable Current Line Highlighting?",
                                u"For highlighting to work, the 'highlight current line' option must be enabled. "
                                u"This option is currently disabled.\n\nDo you want to enable this option now?");
    });
    connect(FocusColorBtn, &QPushButton::clicked, this, [this] {
        if (!colorButtonChanged(&prgconfigclass::EditorFocusLineBgColor)) return;
        askToEnableHighlighting(checkBox("HighlightFocusLineCheckBox"), u"Quorvale: Enable Focus Line Highlighting?",
                                u"For focus highlighting to work, the 'highlight focus line' option must be enabled. "
                                u"This option is currently disabled.\n\nDo you want to enable this option now?");
    });
    updateFontLabels();
}

bool TEditorOptionsForm::eventFilter(QObject *watched, QEvent *event)
{
    // The click runs the button's own handler, so label and button share one path. Returning true
    // stops the release from reaching the label.
    if (watched == FontLabel && event->type() == QEvent::MouseButtonRelease) {
        ChangeFontBtn->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Copies the current config values into the sample view. It runs when the page is built and again
// after each accepted colour, so a new setting shows at once.
void TEditorOptionsForm::applySampleSettings()
{
    if (!LMDEditView1) return;
    KyEditView *v = LMDEditView1;
    QFont f;
    config->getMemoFont(v, &f, 0);
    v->setFont(f);
    v->setColor(prgconfigclass::toQColor(config->EditorFontColor));
    v->setPaper(prgconfigclass::toQColor(config->EditorBackgroundColor));
    KySetLMDEditOption(v, EDIT_OPTION_SPECIAL_CHARS);
    // Switched on without asking the highlight option, so the current line colour can be judged
    // even while that option is off.
    v->setCaretLineVisible(true);
    v->setCaretLineBackgroundColor(prgconfigclass::toQColor(config->EditorSelectedLineBgColor));
    v->setMarginLineNumbers(kLineNumberMargin, true);
    v->setMarginWidth(kLineNumberMargin, kLineNumberMarginWidth);
    v->setMarginsForegroundColor(prgconfigclass::toQColor(config->EditorLineNumberColor));
    v->setTabWidth(config->TabWidth);
}

bool TEditorOptionsForm::sampleLineColors(const QString &line, uint32_t &background, uint32_t &text)
{
    if (!line.contains(QLatin1String(" line"), Qt::CaseInsensitive)) return false;
    QString letters;
    for (QChar c : line)
        if (c.isLetter()) letters += c.toLower();
    const struct {
        const char *word;
        uint32_t background, text;
    } kinds[] = {{"errorline", kErrorLineBg, kWhite},
                 {"warningline", kWarningLineBg, kBlack},
                 {"messageline", kMessageLineBg, kWhite}};
    for (const auto &k : kinds) {
        if (!letters.contains(QLatin1String(k.word))) continue;
        background = k.background;
        text = k.text;
        return true;
    }
    return false;
}

void TEditorOptionsForm::colorSampleLines()
{
    KyEditView *v = LMDEditView1;
    if (!v) return;
    const long length = long(v->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    // Old marks are removed from the whole text first, so a line edited to no longer match loses
    // its colours. The clear and fill calls act on the current indicator, which must therefore be
    // set before each.
    for (int k = 0; k < 3; ++k) {
        v->markerDeleteAll(kSampleMarkers[k]);
        v->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kSampleIndicators[k]);
        v->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0, length);
    }
    for (int line = 0; line < v->lines(); ++line) {
        uint32_t background = 0, text = 0;
        if (!sampleLineColors(v->text(line), background, text)) continue;
        // Turns the background back into the array index, which works only while the three result
        // backgrounds differ from each other.
        const int k = background == kErrorLineBg ? 0 : background == kWarningLineBg ? 1 : 2;
        v->setMarkerBackgroundColor(prgconfigclass::toQColor(background), kSampleMarkers[k]);
        v->markerAdd(line, kSampleMarkers[k]);
        v->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, kSampleIndicators[k], prgconfigclass::toQColor(text));
        const long start = long(v->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
        // Positions are byte offsets and the end leaves out the line break. In the untouched
        // sample, "error line" starts at 16 + 5 = 21 and ends at 31, so 10 bytes are filled.
        const long end = long(v->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line));
        v->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kSampleIndicators[k]);
        v->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, start, end - start);
    }
}

void TEditorOptionsForm::updateFontLabels()
{
    // Without an editor font the name is empty, but the size is still shown, as it comes from its
    // own setting.
    const QString name = config->editorFont ? config->editorFont->family() : QString();
    FontLabel->setText(QStringLiteral("Font: ") + name + QStringLiteral(", ") +
                       QString::number(config->EditorFontSize) + QStringLiteral("pt"));
    if (!LMDEditView1) return;
    QFont f;
    config->getMemoFont(LMDEditView1, &f, 0);
    LMDEditView1->setFont(f);
}

bool TEditorOptionsForm::runFontDialog(QFont &font)
{
    // A chooseFont callback, when set, replaces the dialog entirely. Otherwise the font is
    // overwritten only if the user accepts.
    if (chooseFont) return chooseFont(font);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, this, QStringLiteral("Font"));
    if (ok) font = chosen;
    return ok;
}

bool TEditorOptionsForm::runColorDialog(QColor &color)
{
    if (chooseColor) return chooseColor(color);
    const QColor chosen = QColorDialog::getColor(color, this);
    // QColorDialog reports a cancel as an invalid colour, so the caller's colour is kept.
    if (!chosen.isValid()) return false;
    color = chosen;
    return true;
}

// Lets one routine serve every colour button through a pointer to the config member. The value is
// packed with red in the lowest byte: red 0x12, green 0x34, blue 0x56 gives 0x563412, and alpha is
// dropped. True means the dialog was accepted, even if the same colour was picked again.
bool TEditorOptionsForm::colorButtonChanged(uint32_t prgconfigclass::*setting)
{
    QColor c = prgconfigclass::toQColor((*config).*setting);
    if (!runColorDialog(c)) return false;
    (*config).*setting = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
    applySampleSettings();
    return true;
}

void TEditorOptionsForm::askToEnableHighlighting(QCheckBox *box, const char16_t *caption, const char16_t *text)
{
    if (!box || box->isChecked()) return;
    // click() is used rather than setChecked() so that handlers of the box's clicked signal run
    // too. Answering No keeps the colour already stored.
    if (KyTaskDialogMBW(this, text, caption, MB_YESNO | MB_ICONQUESTION, u"", nullptr) == IDYES) box->click();
}
