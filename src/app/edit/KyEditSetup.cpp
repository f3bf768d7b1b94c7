/*
 * Brings edit views, plain-text memos and edit documents in line with the program's settings. A
 * control is first set up by role (popup, read-only state, document, handlers); later calls
 * refresh its gutter, special characters, widths, fonts and colours when settings change. The
 * settings and the main form are global and may be absent, so the helpers test for them and the
 * steps that need them are skipped. Views and memos have separate overloads, and the ones taking a
 * base class pass the control on by its runtime type. Most of the work is stateless, but
 * correcting bad widths writes back to the shared settings.
 */
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyWordWrap.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include "app/controls/KyControlSetup.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/schemes/parserclass.h"

namespace {

using Sci = QsciScintillaBase;

constexpr int kDefaultTabWidth = 4;
constexpr int kDefaultIndentWidth = 1;
constexpr int kMaxWidth = 256;
// Used by KySetEditDocument only while there are no interface settings to give the limit.
constexpr uint32_t kDefaultPreciseScrollbarsMaxSize = 200000;
constexpr int kLineNumberLeftPadding = 4;
constexpr int kLineNumberRightPaddingWithFold = 0;
constexpr int kLineNumberRightPadding = 7;
constexpr int kMarkerFolderFirst = 25; // SC_MARKNUM_FOLDEREND .. SC_MARKNUM_FOLDEROPEN
constexpr int kMarkerFolderLast = 31;
constexpr int kGutterMargins = 5;
constexpr int kHtmlFileType = 1; // the scheme row of HTML documents

prgconfigclass *editorSettings() { return prg ? prg->config : nullptr; }
interfaceclass *interfaceSettings() { return prg ? prg->iface : nullptr; }

// Handlers are looked up by name on the main form; without a main form the control simply stays
// unconnected.
void attachHandler(QObject *control, const char16_t *name)
{
    if (gMainForm) gMainForm->attachHandler(control, name);
}

// Starts from the control's present font and lets the settings alter it, so without settings the
// font comes back unchanged.
QFont memoFont(QWidget *control)
{
    QFont font = control->font();
    if (prgconfigclass *c = editorSettings()) c->getMemoFont(control, &font, 0);
    return font;
}

// Tab and indent widths from the settings; widths no editor can take reset
// the settings to 4 and 1.  False when they were reset.
bool applyWidths(KyEditView *view)
{
    prgconfigclass *c = editorSettings();
    if (!c) return true;
    bool ok = true;
    // One bad width resets both: tab 8 with indent 300 becomes 4 and 1. An indent of 0 is
    // accepted, a tab of 0 is not. The correction goes into the shared settings, so a later call
    // finds valid widths and returns true; only the first caller learns of the reset.
    if (c->TabWidth < 1 || c->TabWidth > kMaxWidth || c->IndentWidth < 0 || c->IndentWidth > kMaxWidth) {
        c->TabWidth = kDefaultTabWidth;
        c->IndentWidth = kDefaultIndentWidth;
        ok = false;
    }
    view->setTabWidth(c->TabWidth);
    view->setIndentationWidth(c->IndentWidth);
    return ok;
}

void applyColours(KyEditView *view)
{
    prgconfigclass *c = editorSettings();
    if (!c) return;
    const QColor background = prgconfigclass::toQColor(c->EditorBackgroundColor);
    view->setPaper(background); // also the read-only background: one per view here
    view->setMarginsForegroundColor(prgconfigclass::toQColor(c->EditorLineNumberColor));
    // The fold boxes: filled white (the marker's foreground), the outline, the
    // plus or minus and the tree lines black; a black fill would draw a folded
    // and an unfolded box alike as a black square.
    for (int m = kMarkerFolderFirst; m <= kMarkerFolderLast; ++m) {
        view->SendScintilla(Sci::SCI_MARKERSETFORE, m, QColor(Qt::white));
        view->SendScintilla(Sci::SCI_MARKERSETBACK, m, QColor(Qt::black));
    }
}

void hideScrollBarsButVertical(QAbstractScrollArea *area)
{
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The key bindings of the main editor become this view's too.
void shareKeyCommands(KyEditView *view)
{
    // The main editor is found by its component name. It is null before the main form exists, and
    // when the main editor itself is being set up there is nothing to copy.
    auto *main = gMainForm ? qobject_cast<KyEditView *>(gMainForm->formComponent(u"LMDEdit1")) : nullptr;
    if (!main || main == view) return;
    const QList<QsciCommand *> &from = main->standardCommands()->commands();
    const QList<QsciCommand *> &to = view->standardCommands()->commands();
    // Commands are paired by position, which relies on both views listing their standard commands
    // in the same order; the shorter list ends the loop. This is a one-time copy: keys changed in
    // the main editor afterwards reach this view only when it is initialized again.
    for (qsizetype i = 0; i < from.size() && i < to.size(); ++i) {
        to[i]->setKey(from[i]->key());
        to[i]->setAlternateKey(from[i]->alternateKey());
    }
}

// Null when there is no main form, or when the named component is not an edit document; callers
// then keep the document the view already has.
KyEditDocument *formDocument(const char16_t *name)
{
    return gMainForm ? qobject_cast<KyEditDocument *>(gMainForm->formComponent(name)) : nullptr;
}

// "#9472" or "#$BB": a decimal or hexadecimal character code.
QString glyphFromNotation(const char *notation)
{
    const QByteArray n(notation);
    bool ok = false;
    // The prefix is cut off before parsing: "#$BB" leaves "BB", read in base 16 as 187, and
    // "#9472" leaves 9472 in base 10. A code that does not parse gives an empty string. The result
    // is one UTF-16 unit, so codes must stay within 0xFFFF.
    const uint code = n.startsWith("#$") ? n.mid(2).toUInt(&ok, 16) : n.mid(1).toUInt(&ok, 10);
    return ok ? QString(QChar(char16_t(code))) : QString();
}


// The line-number margin holds the widest line number of the shown text (at
// least five digits), so a long file's numbers are never cut.
void fitLineNumberMargin(KyEditView *view, bool fold)
{
    // A width of 0 means the margin is switched off, and fitting must not bring it back. That is
    // why KySetLMDEditOption sets a width of 1 before it calls this.
    if (view->marginWidth(kLineNumberMargin) == 0 || !view->marginLineNumbers(kLineNumberMargin)) return;
    constexpr qsizetype kMinimumDigits = 5;
    // 800 lines still take five digits, 123456 lines take six. The width is measured with that
    // many nines, plus 4 pixels of padding with the fold bar or 11 without it.
    const qsizetype digits = std::max(kMinimumDigits, QString::number(std::max(1, view->lines())).size());
    const int padding = kLineNumberLeftPadding + (fold ? kLineNumberRightPaddingWithFold : kLineNumberRightPadding);
    const int width = view->fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('9'))) + padding;
    // This runs on each interface update of the view, so the margin is touched only when its width
    // really changes.
    if (width != view->marginWidth(kLineNumberMargin)) view->setMarginWidth(kLineNumberMargin, width);
}

// Keeps the margin fitted from now on. The property on the view marks it as connected, since the
// gutter option can be applied many times and each pass would otherwise add two more connections.
// The fold style is read when the signal comes, not captured here, so a later change of the fold
// bar is respected.
void followLineCount(KyEditView *view)
{
    constexpr const char *kFollowing = "kyLineNumbersFollow";
    if (view->property(kFollowing).toBool()) return;
    view->setProperty(kFollowing, true);
    const auto fit = [view] { fitLineNumberMargin(view, view->folding() != QsciScintilla::NoFoldStyle); };
    QObject::connect(view, &QsciScintilla::linesChanged, view, fit);
    // A view that switches to another document sees its count on the next update.
    QObject::connect(view, &QsciScintillaBase::SCN_UPDATEUI, view, fit);
}

} // namespace

// ---------------------------------------------------------------------------
// edit views

void KyInitializeEdit(KyEditView *view, unsigned role)
{
    if (!view) return;
    if (role & EDIT_ROLE_STRUCTURE) {
        KyAttachPopup(view, u"GenericEditPopup");
        view->setFocusPolicy(Qt::StrongFocus);
        view->tabKeyAllowed = false;
        view->setEnabled(true);
        view->setReadOnly(true);
        attachHandler(view, u"StructureEditGetLineAttributes");
    } else if (role & EDIT_ROLE_READ_ONLY_TEXT) {
        view->setReadOnly(true);
        view->tabKeyAllowed = false;
        KySetWordWrap(view, true);
        KyAttachPopup(view, u"GenericEditPopup");
        hideScrollBarsButVertical(view);
    } else if (role & (EDIT_ROLE_SCRATCH_PAD_1 | EDIT_ROLE_SCRATCH_PAD_2)) {
        // Lifts the read-only state of the document the view holds on entry, before the pad's
        // document replaces it. The view itself is made writable last, once the pad is attached.
        if (view->editDocument()) view->editDocument()->setReadOnly(false);
        KyEditDocument *pad = formDocument((role & EDIT_ROLE_SCRATCH_PAD_1) ? u"LMDScratchPad1EditDoc"
                                                                            : u"LMDScratchPad2EditDoc");
        if (pad) view->setEditDocument(pad);
        KyAttachPopup(view, u"GenericEditPopup");
        KySetWordWrap(view, true);
        view->setFocusPolicy(Qt::StrongFocus);
        view->tabKeyAllowed = true;
        view->setReadOnly(false);
    } else if (role & EDIT_ROLE_PROGRESS) {
        view->setLexer(nullptr);
    } else if (role == 0) {
        attachHandler(view, u"EditGetLineAttributes");
        KyAttachPopup(view, u"EditorPopupMenu");
        for (const char16_t *h :
             {u"EditEnter", u"LMDEditStatusChanged", u"LMDEdit1AfterCommand", u"LMDEdit1BeforeCommand"})
            attachHandler(view, h);
    }
    // Every role: the common settings.
    const bool widthsKept = applyWidths(view);
    applyColours(view);
    view->setFont(memoFont(view));
    view->setAutoCompletionSource(QsciScintilla::AcsNone);
    view->SendScintilla(Sci::SCI_SETSCROLLWIDTHTRACKING, 1);
    shareKeyCommands(view);
    if (!widthsKept && gMainForm) gMainForm->updateView2(VIEW2_RESULTS_MESSAGES);
}

// Prepares a document from its flags. The line length limit is taken from the settings whatever
// the flags say; the schemes are set only on request, and only if the program has a parser for the
// HTML file type. Otherwise the document keeps the schemes it had.
void KyInitializeEditDoc(KyEditDocument *doc, unsigned flags)
{
    if (!doc) return;
    if (flags & EDITDOC_CHANGE_HANDLER) attachHandler(doc, u"LMDDocChanged");
    // The colour and syntax schemes are one table the whole program shares: nothing to copy.
    if (interfaceclass *i = interfaceSettings()) doc->maxLineLengthToParse = i->EditorMaxLineLengthToParse;
    if (!(flags & EDITDOC_HTML_SCHEME) || !prg) return;
    const parserclass *html = parserclass::getParserClassPointer(&prg->vol.parsers, parserclass::BY_FILE_TYPE,
                                                                 kHtmlFileType, nullptr);
    if (!html) return;
    doc->colorScheme = QStringLiteral("default");
    doc->syntaxScheme = QString::fromUtf16(html->shortName.c_str(), qsizetype(html->shortName.length()));
    // Views already showing the document took their lexer from the old scheme names, so they have
    // to apply the scheme again.
    for (KyEditView *v : doc->views())
        v->applyDocumentScheme();
}

void KySetLMDEditOption(KyEditView *view, int kind)
{
    // The range test relies on EDIT_OPTION_ALL being the lowest kind and EDIT_OPTION_TABS the
    // highest. A new kind outside that range would be ignored.
    if (!view || !prg || kind < EDIT_OPTION_ALL || kind > EDIT_OPTION_TABS) return;
    interfaceclass *iface = interfaceSettings();
    if (kind == EDIT_OPTION_ALL) {
        KySetLMDEditOption(view, EDIT_OPTION_GUTTER);
        KySetLMDEditOption(view, EDIT_OPTION_SPECIAL_CHARS);
        KySetLMDEditOption(view, EDIT_OPTION_TABS);
        return;
    }
    // Handled before the interface settings are needed, because the widths come from the other
    // settings object.
    if (kind == EDIT_OPTION_TABS) {
        applyWidths(view);
        return;
    }
    if (!iface) return;
    if (kind == EDIT_OPTION_GUTTER) {
        // Every margin is closed first, so an option that is now off leaves no margin behind. The
        // order matters: setFolding gives the fold margin its width again, and closing the margins
        // afterwards would hide it.
        for (int m = 0; m < kGutterMargins; ++m)
            view->setMarginWidth(m, 0);
        const bool fold = (iface->Flags4 & interfaceclass::Flags4Bits::FOLD_BAR) != 0;
        view->setFolding(fold ? QsciScintilla::BoxedTreeFoldStyle : QsciScintilla::NoFoldStyle, kFoldMargin);
        if (iface->Flags4 & interfaceclass::Flags4Bits::BOOKMARK_GUTTER) {
            view->setMarginType(kBookmarkMargin, QsciScintilla::SymbolMargin);
            view->setMarginWidth(kBookmarkMargin, 16);
        }
        if (iface->Flags40 & interfaceclass::Flags40Bits::LINE_NUMBERS) {
            view->setMarginLineNumbers(kLineNumberMargin, true);
            view->setMarginWidth(kLineNumberMargin, 1); // sized to the text next
            fitLineNumberMargin(view, fold);
            followLineCount(view);
        }
        return;
    }
    // EDIT_OPTION_SPECIAL_CHARS
    const bool shown = (iface->Flags2V45 & interfaceclass::Flags2V45Bits::SPECIAL_SYMBOLS) != 0;
    view->setWhitespaceVisibility(shown ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    view->setEolVisibility(shown);
    view->SendScintilla(Sci::SCI_SETWRAPVISUALFLAGS, (iface->Flags3 & interfaceclass::Flags3Bits::WRAP_MARKS)
                                                         ? Sci::SC_WRAPVISUALFLAG_END
                                                         : Sci::SC_WRAPVISUALFLAG_NONE);
}

// Switches a view to another document with painting held back, so that no half-switched state is
// drawn. The main form then resets the view state it keeps.
void KySetEditDocument(KyEditView *view, KyEditDocument *doc)
{
    if (!view || !doc) return;
    view->setUpdatesEnabled(false);
    const uint32_t limit = prg && prg->iface ? prg->iface->EditorPreciseScrollbarsMaxSize
                                             : kDefaultPreciseScrollbarsMaxSize;
    // Tracking lets Scintilla widen the scroll range to the longest line it has laid out.
    // Documents over the limit go without it: at a limit of 200000, a text of 200000 characters is
    // tracked and one of 200001 is not. This overrides the setting KyInitializeEdit made.
    view->SendScintilla(Sci::SCI_SETSCROLLWIDTHTRACKING, doc->characterCount() <= int64_t(limit) ? 1 : 0);
    view->setEditDocument(doc);
    view->setUpdatesEnabled(true);
    if (gMainForm) gMainForm->resetEditViewState();
}

void KySetEditDocument(KyMemo *memo, QTextDocument *source)
{
    if (!memo || !source) return;
    // A plain-text memo lays out only a document with its kind of layout.
    if (!qobject_cast<QPlainTextDocumentLayout *>(source->documentLayout()))
        source->setDocumentLayout(new QPlainTextDocumentLayout(source));
    // The layout must be in place by now, because a QPlainTextEdit accepts only documents with a
    // QPlainTextDocumentLayout.
    memo->beginUpdate();
    memo->setDocument(source);
    memo->endUpdate();
    if (gMainForm) gMainForm->resetEditViewState();
}

// Refreshes a view for one purpose. If both flags are given, the results-message branch wins and
// the editor settings are not applied; the memo overload differs in that it combines them.
void updateView2Aux(KyEditView *view, unsigned flags)
{
    if (!view) return;
    prgconfigclass *c = editorSettings();
    if (flags & VIEW2_RESULTS_MESSAGES) {
        if (KyEditDocument *doc = formDocument(u"LMDResultsMessageEditDoc")) view->setEditDocument(doc);
        QFont font(KyEdit::getDefaultFontName_Memo());
        if (c) {
            font.setPointSize(c->EditorFontSize);
            view->setColor(prgconfigclass::toQColor(c->EditorFontColor));
            view->setPaper(prgconfigclass::toQColor(c->EditorBackgroundColor));
        }
        view->setFont(font);
    } else if (flags & VIEW2_EDITOR_SETTINGS) {
        const QFont font = memoFont(view);
        view->setFont(font);
        // Needs the new font's family, because the tab and space glyphs are chosen by font name.
        updateView2Aux_SpecialChars(view, font.family());
        applyColours(view);
        if (c) view->setCaretLineBackgroundColor(prgconfigclass::toQColor(c->EditorSelectedLineBgColor));
    }
}

void updateView2Aux(KyMemo *memo, unsigned flags)
{
    if (!memo) return;
    prgconfigclass *c = editorSettings();
    if (!(flags & (VIEW2_RESULTS_MESSAGES | VIEW2_EDITOR_SETTINGS))) return;
    QFont font = memo->font();
    // The family goes in before getMemoFont sees the font, so the settings have the last word on
    // it.
    if (flags & VIEW2_RESULTS_MESSAGES) font.setFamily(KyEdit::getDefaultFontName_Memo());
    if (c) c->getMemoFont(memo, &font, 0);
    memo->setFont(font);
    if (!c) return;
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Base, prgconfigclass::toQColor(c->EditorBackgroundColor));
    if (flags & VIEW2_RESULTS_MESSAGES)
        pal.setColor(QPalette::Text, prgconfigclass::toQColor(c->EditorFontColor));
    else
        pal.setColor(QPalette::AlternateBase, prgconfigclass::toQColor(c->EditorSelectedLineBgColor));
    memo->setPalette(pal);
}

// Entry for callers that hold only a QWidget. Views and memos go to their own overloads; any other
// control is changed for results messages alone, where the default memo font is set even without
// settings but size and colours need them.
void updateView2Aux(QWidget *control, unsigned flags)
{
    if (auto *view = qobject_cast<KyEditView *>(control)) return updateView2Aux(view, flags);
    if (auto *memo = qobject_cast<KyMemo *>(control)) return updateView2Aux(memo, flags);
    if (!control || !(flags & VIEW2_RESULTS_MESSAGES)) return;
    QFont font(KyEdit::getDefaultFontName_Memo());
    if (prgconfigclass *c = editorSettings()) {
        font.setPointSize(c->EditorFontSize);
        QPalette pal = control->palette();
        pal.setColor(QPalette::Text, prgconfigclass::toQColor(c->EditorFontColor));
        pal.setColor(QPalette::Base, prgconfigclass::toQColor(c->EditorBackgroundColor));
        control->setPalette(pal);
    }
    control->setFont(font);
}

// Picks the glyphs for tabs and spaces by font name, ignoring case, and falls back to a common row
// for fonts not in the table. Nothing in the loops stops at a hit; the test of chosen is what
// makes the first match win.
void updateView2Aux_SpecialChars(KyEditView *view, const QString &fontName)
{
    if (!view) return;
    struct Row {
        const char *fonts[3];
        const char *tabTail, *tabHead, *space;
    };
    static const Row rows[] = {
        {{"Courier New", "Lucida Console", nullptr}, "#9472", "#9658", "#8729"},
        {{"Consolas", "Segoe UI", "Verdana"}, "#8213", "#$BB", "#8729"},
        {{"Courier", nullptr, nullptr}, "#$BB", "#$BB", "#$B7"},
    };
    const Row *chosen = nullptr;
    for (const Row &r : rows)
        for (const char *f : r.fonts)
            if (f && !chosen && fontName.compare(QLatin1String(f), Qt::CaseInsensitive) == 0) chosen = &r;
    static const Row other = {{nullptr, nullptr, nullptr}, "#$BB", "#$BB", "#8729"};
    if (!chosen) chosen = &other;
    view->glyphs = {glyphFromNotation(chosen->tabTail), glyphFromNotation(chosen->tabHead),
                    glyphFromNotation(chosen->space)};
    // Scintilla draws its own marks: a long arrow stands for a drawn tab tail.
    const bool lineTail = view->glyphs.tabTail != glyphFromNotation("#$BB");
    view->SendScintilla(Sci::SCI_SETTABDRAWMODE, lineTail ? Sci::SCTD_LONGARROW : Sci::SCTD_STRIKEOUT);
}

// Turns a selection made backwards into a forward one over the same text: anchor 20 and caret 5
// become anchor 5 and caret 20. SCI_SETSELECTION takes the caret first and the anchor second, so
// passing the old anchor first swaps them. A forward or empty selection is left alone.
void KyLMDNormalizeSelection(KyEditView *view)
{
    if (!view || !view->hasSelection()) return;
    const long anchor = view->SendScintilla(Sci::SCI_GETANCHOR);
    const long caret = view->SendScintilla(Sci::SCI_GETCURRENTPOS);
    if (caret >= anchor) return;
    // Scintilla's caret is the selection's end: lower to higher puts it there.
    view->SendScintilla(Sci::SCI_SETSELECTION, (unsigned long)anchor, long(caret));
}

// Queues a flash for the line at the offset; false means there is no view or no flash list and
// nothing was added.
bool KyEditFlashLineWithOffset(KyEditView *view, int64_t offset, uint32_t color)
{
    if (!view || !prg || !prg->vol.flashLines) return false;
    constexpr uint32_t kSecondColor = 0xFFFFFF;
    FlashLineClass::add(*prg->vol.flashLines, new FlashLineClass(nullptr, view, view->editDocument(), color,
                                                                 kSecondColor, offset, false, true));
    view->viewport()->update();
    // repaint draws at once instead of waiting for the event loop, so the flash can show even if
    // the caller goes on working.
    view->viewport()->repaint();
    return true;
}

// The style is also the Scintilla marker number, from kFirstLineMarkStyle to kLastLineMarkStyle,
// that is 1 to 3.
void KySetLineStyle(KyEditDocument *marks, int64_t line, int style)
{
    if (marks) marks->setLineMark(line, style);
}

// ---------------------------------------------------------------------------
// memos

void KyInitializeEdit(QPlainTextEdit *memo, unsigned role)
{
    if (!memo) return;
    // Overloads are chosen by the pointer's static type, so a KyMemo held as a QPlainTextEdit
    // arrives here and is passed on. A plain memo gets only the font, plus the read-only set-up if
    // that role is given.
    if (auto *ky = qobject_cast<KyMemo *>(memo)) return KyInitializeEdit(ky, role);
    memo->setFont(memoFont(memo));
    if (role & EDIT_ROLE_READ_ONLY_TEXT) {
        KyEdit::initialize(memo);
        memo->setReadOnly(true);
        KyAttachPopup(memo, u"GenericEditPopup");
        hideScrollBarsButVertical(memo);
    }
}

// The memo counterpart of the view set-up, again with the first matching role winning. Scratch pad
// and progress roles have no branch here and get just the colour, font and tab stops.
void KyInitializeEdit(KyMemo *memo, unsigned role)
{
    if (!memo) return;
    prgconfigclass *c = editorSettings();
    if (c) {
        QPalette pal = memo->palette();
        pal.setColor(QPalette::Base, prgconfigclass::toQColor(c->EditorBackgroundColor));
        memo->setPalette(pal);
    }
    memo->setFont(memoFont(memo));
    if (role & EDIT_ROLE_STRUCTURE) {
        KyAttachPopup(memo, u"GenericEditPopup");
        memo->setFocusPolicy(Qt::StrongFocus);
        memo->setTabChangesFocus(true);
        memo->setEnabled(true);
        memo->setReadOnly(true);
    } else if (role & EDIT_ROLE_READ_ONLY_TEXT) {
        KyEdit::initialize(memo);
        memo->setReadOnly(true);
        memo->setTabChangesFocus(true);
        KyAttachPopup(memo, u"GenericEditPopup");
        hideScrollBarsButVertical(memo);
    } else if (role == 0) {
        KyAttachPopup(memo, u"EditorPopupMenu");
    }
    // Must follow setFont, because the distance is measured in the memo's font: a space 8 pixels
    // wide and a tab width of 4 give stops every 32 pixels.
    if (c) memo->setTabStopDistance(memo->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * c->TabWidth);
}
