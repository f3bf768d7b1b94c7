// Message marks, line styles and going to messages.  A message's mark keeps
// its character position in the edit document while the text changes; going
// to a message uses the mark, and the message lines can be brought up to date
// from the marks (and told to the engine).
#include <QApplication>

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>

#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyLineColours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/msginfoclass.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsTreeModel.h"
#include "results/KyResultsWindow.h"

namespace {

// Line styles.
constexpr int STYLE_ERROR = 1, STYLE_WARNING = 2, STYLE_MESSAGE = 3;
constexpr int kWrapWhitespace = 2;

// Once per run: the box about too many marks.
bool gBookmarkBoxShown = false;

constexpr const char *kTooManyMarks =
    "The maximum number of bookmarks has been exceeded. This is usually caused by more messages than can be "
    "properly bookmarked. Clicking on some messages may not take you to the correct location in the document. One "
    "possible solution to this problem is to reduce the maximum number of errors and/or warnings Quorvale will "
    "generate before aborting. This can be set in the Validator Engine Options. This message is only displayed "
    "once per session.";

// Has a single OK button and no parent window, and the answer is not used.
void showBox(const char *caption, const char *instruction, const char *text)
{
    KyMessageDescription box;
    box.caption = QString::fromUtf8(caption);
    box.instruction = QString::fromUtf8(instruction);
    box.text = QString::fromUtf8(text);
    box.icon = KyMessageDescription::Icon::Information;
    box.buttons = {{IDOK, QStringLiteral("OK")}};
    KyMessageService::show(box, nullptr);
}

void setMemoLines(QPlainTextEdit *memo, const QStringList &lines)
{
    if (!memo) return;
    memo->setPlainText(lines.join(u'\n'));
    // The caret goes to the start so that a long text is shown from its first line.
    QTextCursor c = memo->textCursor();
    c.movePosition(QTextCursor::Start);
    memo->setTextCursor(c);
}

} // namespace

// ---------------------------------------------------------------------------
// marks

int KyResultsWindow::updateMessageBookmarks(fileinfoclass *doc)
{
    // Returned when there is no document or no edit document to put marks in. Running out of marks
    // still returns 0.
    constexpr int NO_MARK_SET = -8;
    if (!doc || !doc->editDocument) return NO_MARK_SET;
    KyEditDocument *ed = doc->editDocument;
    // Old marks go first, because the loop below gives each message a new mark number or none.
    ed->clearMessageMarks();
    const int64_t lines = ed->lineCount();
    KyEditView &e = ed->editor();
    const int64_t characters = e.characterCount();
    int64_t n = 0;
    const uint64_t count = doc->messages ? doc->messages->size() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        msginfoclass *m = doc->messages->at(i);
        if (!m) continue;
        // Reset before any of the skips below, so a message that gets no mark cannot keep a number
        // from the cleared set. goToMessage leaves the caret alone for -1.
        m->markNumber = -1;
        if (n > kMaxMarkNumber) {
            if (!gBookmarkBoxShown) {
                gBookmarkBoxShown = true;
                showBox("Quorvale: Maximum Number of Bookmarks Exceeded", "Too many bookmarks.", kTooManyMarks);
            }
            // Goes on instead of leaving the loop, so that the remaining messages still get their
            // mark number reset.
            continue;
        }
        // Line numbers are 1-based; zero or less means the message has no place in the text.
        if (m->line <= 0 || lines == 0) continue;
        int64_t line = m->line - 1;
        if (line >= lines) {
            // Past the end: the start of the last line, without a column.
            line = lines - 1;
            m->character = -1;
        }
        int64_t position = e.lineStartOffset(line);
        // The character is 1-based and is held to the line end. On a line from offset 100 to 120,
        // character 5 gives 104, while character 40 would give 139 and becomes 120.
        if (m->character > 0) position = std::min(position + m->character - 1, e.lineEndOffset(line));
        if (position < 0 || position > characters) continue;
        const int64_t mark = ed->addMessageMark(position);
        // A refused mark is not counted, so n is the number of marks really set.
        if (mark < 0) continue;
        m->markNumber = int32_t(mark);
        ++n;
    }
    // Comes after the loop because the highlighting reads the mark numbers set there.
    updateLineHighlighting(doc);
    return 0;
}

int64_t KyResultsWindow::getMarkLineNumber(fileinfoclass *doc, int64_t n)
{
    // Turns the mark's 0-based line into the 1-based number the messages use, with -1 for a mark
    // that has no line.
    if (!doc || !doc->editDocument) return -1;
    const int64_t line = doc->editDocument->messageMarkLine(n);
    return line < 0 ? -1 : line + 1;
}

void KyResultsWindow::updateMessagesFromBookmarks(fileinfoclass *doc)
{
    if (!doc || doc->resultHandle < 0 || !doc->messages) return;
    KyDocuments::update_msginfoarray(*doc);
    bool changed = false;
    for (uint64_t i = 0; i < doc->messages->size(); ++i) {
        msginfoclass *m = doc->messages->at(i);
        if (!m || m->markNumber < 0) continue;
        const int64_t line = getMarkLineNumber(doc, m->markNumber);
        // Messages whose mark is lost or has not moved are left as they are, so the engine is told
        // just about real changes.
        if (line <= 0 || line == m->line) continue;
        m->line = line;
        if (KyEngine::isBound()) KyEngine::PMQSetInteger2(doc->resultHandle, QVE_MSG_LINE, m->number, line);
        // Runs after the record has its new line number, from which the shown line text is made.
        KyDocuments::update2Aux(m, fileinfoclass::AUX_LINE_TEXT);
        changed = true;
    }
    // One repaint after the loop is enough, and none is needed when no line changed.
    if (changed) updateLineHighlighting(doc);
}

void KyResultsWindow::updateLineHighlighting(fileinfoclass *doc)
{
    if (!doc || !doc->editDocument) return;
    KyEditDocument *ed = doc->editDocument;
    // Clearing comes before the options are looked at, so a call with highlighting switched off,
    // or without saved messages, removes the old marks.
    ed->clearLineMarks();
    std::vector<int64_t> styled;
    const uint32_t options = KyDocDetail::editorFlags40();
    if (doc->messages && doc->messages->isSaved() && doc->messages->options &&
        (options & prgconfigclass::Flags40Bits::LINE_HIGHLIGHTING)) {
        const int64_t lines = ed->lineCount();
        // The smaller of the stored total and the array size, so a total that is out of step
        // cannot read past the array.
        const int64_t count = std::min<int64_t>((*doc->messages->options)[msginfoclass::C_TOTAL],
                                                int64_t(doc->messages->size()));
        // Each line's style first, then one mark per line: an error wins over
        // a warning and both over a message, in any order of the messages.
        std::vector<uint8_t> best(size_t(std::max<int64_t>(lines, 0)), 0);
        for (int64_t i = 0; i < count; ++i) {
            const msginfoclass *m = doc->messages->at(uint64_t(i));
            if (!m) continue;
            // Where the text went since the validation (its mark), never the stale number.
            const int64_t marked = m->markNumber >= 0 ? getMarkLineNumber(doc, m->markNumber) : -1;
            const int64_t line = marked > 0 ? marked : m->line;
            if (line < 1 || line > lines) continue;
            uint8_t &s = best[size_t(line - 1)];
            if (m->type == msginfoclass::TYPE_ERROR && (options & prgconfigclass::Flags40Bits::HIGHLIGHT_ERROR_LINES))
                s = STYLE_ERROR;
            else if (m->type == msginfoclass::TYPE_WARNING && s != STYLE_ERROR &&
                     (options & prgconfigclass::Flags40Bits::HIGHLIGHT_WARNING_LINES))
                s = STYLE_WARNING;
            else if (m->type == msginfoclass::TYPE_MESSAGE && s != STYLE_ERROR && s != STYLE_WARNING &&
                     (options & prgconfigclass::Flags40Bits::HIGHLIGHT_MESSAGE_LINES))
                s = STYLE_MESSAGE;
        }
        for (size_t line = 0; line < best.size(); ++line) {
            if (!best[line]) continue;
            ed->setLineMark(int64_t(line), best[line]);
            styled.push_back(int64_t(line));
        }
    }
    // Called with an empty list too, so that the text colours are brought into line when no line
    // has a style.
    ed->paintLineMarkText(styled);
    if (m_hooks.invalidateEditors) m_hooks.invalidateEditors(doc);
}

void KyResultsWindow::applyLineColours(KyEditView *v, bool on)
{
    if (!v) return;
    // Style 1 error, 2 warning, 3 message: background and text colours.
    using KyLineColours::Mark;
    for (const Mark mark : {Mark::Error, Mark::Warning, Mark::Message}) {
        const int style = int(mark);
        // The enum value doubles as the marker number, so it has to agree with the STYLE_
        // constants stored per line. Switching off changes how this view draws the markers and
        // leaves the marks in the document, so switching on again needs no new pass over the
        // messages.
        v->SendScintilla(QsciScintillaBase::SCI_MARKERDEFINE, (unsigned long)style,
                         long(on ? QsciScintillaBase::SC_MARK_BACKGROUND : QsciScintillaBase::SC_MARK_EMPTY));
        v->setMarkerBackgroundColor(KyLineColours::markBackground(mark), style);
    }
    for (const auto &[indicator, color] :
         {std::pair{KyEditView::kWhiteTextIndicator, KyLineColours::markText(Mark::Error)},
          std::pair{KyEditView::kBlackTextIndicator, KyLineColours::markText(Mark::Warning)}}) {
        // Text colours are drawn by indicators, because a background marker cannot change them.
        // Error lines use one and warning lines the other; message lines have none here.
        v->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, (unsigned long)indicator,
                         long(on ? QsciScintillaBase::INDIC_TEXTFORE : QsciScintillaBase::INDIC_HIDDEN));
        v->setIndicatorForegroundColor(color, indicator);
    }
}

// ---------------------------------------------------------------------------
// going to a message

void KyResultsWindow::setMessageWindowText(fileinfoclass *doc, const msginfoclass *message)
{
    QStringList lines;
    if (!message) {
        setMemoLines(m_messageEdit, {QStringLiteral("---")});
        return;
    }
    lines << toQString(message->text) << QStringLiteral("---");
    // The other messages of the line are added just when the option is on and the message has a
    // line; otherwise all messages without a place would count as one group.
    if ((KyDocDetail::flags5() & interfaceclass::Flags5Bits::MSG_WINDOW_SHOWS_ALL) && doc && doc->messages &&
        message->line > 0) {
        // Starts at 1 for the message itself, which is already in the list and is skipped by the
        // loop.
        uint64_t shown = 1;
        for (uint64_t i = 0; i < doc->messages->size(); ++i) {
            const msginfoclass *m = doc->messages->at(i);
            if (!m || m == message || m->line != message->line) continue;
            // A message with both flags is shown as a style message, since that flag is tested
            // first.
            const QString prefix = (m->flags & msginfoclass::FLAG_CSS)             ? QStringLiteral("(Styles) ")
                                   : (m->flags & msginfoclass::FLAG_ACCESSIBILITY) ? QStringLiteral("(Accessibility) ")
                                                                                   : QString();
            lines << prefix + toQString(m->text) << QStringLiteral("---");
            ++shown;
        }
        lines << QStringLiteral("%1 message%2 for line %3").arg(shown).arg(shown == 1 ? "" : "s").arg(message->line);
    }
    setMemoLines(m_messageEdit, lines);
}

void KyResultsWindow::goToMessage(fileinfoclass *doc, msginfoclass *m, unsigned flags)
{
    if (!doc || !m) return;
    KyEditView *v = currentEditView();
    if (v) {
        // Drops the selection at the caret and removes the last highlight before anything can
        // return, so no trace of the previous message stays behind.
        v->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                         v->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        // The clear call works on the current indicator, so it has to be chosen first.
        v->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, KyEditView::kHighlightIndicator);
        v->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL,
                         v->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    }
    // From here to the page switch the work is done for each message, with or without a mark. The
    // tests that follow decide just whether the caret moves.
    doc->currentMessage = m;
    setMessageWindowText(doc, m);
    if (m_hooks.showEditorPage) m_hooks.showEditorPage();
    // The view must show the message's own document, because mark offsets are positions in that
    // text. In another document the same offset would point at unrelated characters.
    if ((flags & GOTO_TEXT_ONLY) || m->markNumber < 0 || !v || !v->editDocument() ||
        v->editDocument() != doc->editDocument || doc->editDocument->messageMarkCount() == 0)
        return;
    const int64_t start = doc->editDocument->messageMarkOffset(m->markNumber);
    if (start < 0) return; // a message without a valid mark keeps the caret
    KyEdit::setCursorOffset(v, start, KyEdit::OFFSET_CLEAR_SELECTION);
    // Placing the caret scrolls nothing: its line is brought into view.
    v->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    if (m->character <= 0 || m->rangeLength <= 0) return;
    // The range stays within the marked line. With start 104, a length of 30 and a line end at
    // 120, end is 120 and 16 characters are shown. A start at the line end leaves nothing to show.
    const int64_t lineEnd = v->lineEndOffset(v->lineFromOffset(start));
    const int64_t end = std::min<int64_t>(start + m->rangeLength, lineEnd);
    if (end <= start) return;
    // Scintilla counts positions in bytes, so document offsets are converted for its messages. In
    // the excepted wrap mode the caret scroll above is all the scrolling done.
    if (v->SendScintilla(QsciScintillaBase::SCI_GETWRAPMODE) != kWrapWhitespace) {
        // The whole range in view where it fits, its start (the caret) first.
        v->SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE, (unsigned long)v->positionFromOffset(end),
                         long(v->positionFromOffset(start)));
    }
    // Either the range becomes the real selection, which puts the caret at its end, or it is just
    // coloured and the caret stays at its start.
    if (KyDocDetail::flags2V45() & interfaceclass::Flags2V45Bits::SELECT_TEXT)
        v->SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)v->positionFromOffset(start),
                         long(v->positionFromOffset(end)));
    else
        KyEdit::addHighlight(v, start, end - start);
}

bool KyResultsWindow::goToMessageGuarded(fileinfoclass *doc, msginfoclass *m, unsigned flags)
{
    const uint64_t t = now();
    // A clock that stepped back counts as elapsed, so the guard cannot lock until the old time is
    // reached again.
    const bool elapsed = t - m_lastTick >= kRepeatGuardMs || t < m_lastTick;
    // Inside the guard time the same message is refused and a different one goes through. One user
    // action that raises two events therefore jumps once, while quick steps from row to row still
    // work.
    if (!((elapsed && m) || (!elapsed && m != m_lastMessage))) return false;
    // Both are stored before the jump, so an event for the same message raised during it is
    // already refused.
    m_lastMessage = m;
    m_lastTick = t;
    try {
        goToMessage(doc, m, flags);
    } catch (...) {
        // A broken row never stops the event.
    }
    // True means the request was taken up, even when the jump failed.
    return true;
}

msginfoclass *KyResultsWindow::selectedMessage(const QTreeView *v) const
{
    if (!v || !v->selectionModel()) return nullptr;
    // Goes by the current row and not by the selected rows, so one message results even if several
    // are selected.
    const QModelIndex current = v->selectionModel()->currentIndex();
    if (KyMessageListModel *model = listModel(v)) return model->record(current.row());
    if (KyResultsTreeModel *model = treeModel(v)) return model->record(current);
    return nullptr;
}

msginfoclass *KyResultsWindow::activeMessage() const
{
    if (!m_pages || !m_pages->currentWidget()) return nullptr;
    // The first view with a list or tree model decides the answer. If it has no current message
    // the result is null and no later view is tried.
    for (QTreeView *v : m_pages->currentWidget()->findChildren<QTreeView *>())
        if (listModel(v) || treeModel(v)) return selectedMessage(v);
    return nullptr;
}

void KyResultsWindow::messageClick(QTreeView *v, unsigned flags)
{
    msginfoclass *m = selectedMessage(v);
    fileinfoclass *doc = currentDocument();
    // A double click can find its message refused by the guard, as the first click has just gone
    // to it. The focus step below does not depend on that, so the editor still gets the focus.
    if (m && doc) goToMessageGuarded(doc, m, 0);
    const bool focus = (flags & CLICK_DOUBLE_OR_ENTER) ||
                       (KyDocDetail::flags2V45() & interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS);
    if (focus)
        if (KyEditView *ev = currentEditView()) ev->setFocus();
}

// ---------------------------------------------------------------------------
// next and previous

void KyResultsWindow::noMessagesBox()
{
    showBox("Quorvale: No Messages", "No messages available.", "There are no messages available.");
}

void KyResultsWindow::selectRow(QTreeView *v, const QModelIndex &index, unsigned flags)
{
    // Needs a view with a model and a selection model. The whole row is selected and replaces the
    // earlier selection.
    v->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    v->scrollTo(index);
    if (!(flags & NEXT_KEEP_FOCUS))
        if (KyEditView *ev = currentEditView()) ev->setFocus();
}

void KyResultsWindow::nextInList(QTreeView *v, unsigned flags)
{
    // The caller has made sure that the view has a list model.
    KyMessageListModel *model = listModel(v);
    const int rows = model->rowCount();
    if (rows == 0) return noMessagesBox();
    const QModelIndex current = v->selectionModel()->currentIndex();
    // Wraps at the end: of 5 rows, row 1 leads to 2 and row 4 to 0. Without a current row it
    // starts at 0.
    int row = current.isValid() && current.row() + 1 < rows ? current.row() + 1 : 0;
    if (flags & NEXT_ERRORS_AND_WARNINGS) {
        // This search does not wrap. When no error or warning follows, the selection stays where
        // it is, so row may equal rows after the loop and must not be used.
        for (; row < rows; ++row) {
            const msginfoclass *m = model->record(row);
            if (m && (m->type == msginfoclass::TYPE_ERROR || m->type == msginfoclass::TYPE_WARNING)) break;
        }
        if (row == rows) return;
    }
    selectRow(v, model->index(row, 0), flags);
}

void KyResultsWindow::nextInTree(QTreeView *v, unsigned flags)
{
    KyResultsTreeModel *model = treeModel(v);
    // The nodes in absolute order: each root, then its messages.
    std::vector<QModelIndex> nodes;
    // The tree is flattened to one vector so that stepping across groups is plain counting. Roots
    // and their direct children are all it takes in.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex root = model->index(r, 0);
        nodes.push_back(root);
        for (int k = 0; k < model->rowCount(root); ++k)
            nodes.push_back(model->index(k, 0, root));
    }
    if (nodes.empty()) return noMessagesBox();
    const QModelIndex current = v->selectionModel()->currentIndex();
    size_t at = 0;
    // Gives the node after the current one, or 0 after the last. Without a match it stays 0.
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] == current) at = i + 1 < nodes.size() ? i + 1 : 0;
    // Passes over group nodes, which are recognised by having no parent. With A, a1, B, b1 and a1
    // current, it starts at B and ends on b1.
    while (at < nodes.size() && !nodes[at].parent().isValid())
        ++at;
    if (at == nodes.size()) at = 0;
    if (flags & NEXT_ERRORS_AND_WARNINGS) {
        for (; at < nodes.size(); ++at) {
            const msginfoclass *m = model->record(nodes[at]);
            if (m && (m->type == msginfoclass::TYPE_ERROR || m->type == msginfoclass::TYPE_WARNING)) break;
        }
        if (at == nodes.size()) return;
    }
    selectRow(v, nodes[at], flags);
}

void KyResultsWindow::nextMessage(unsigned flags)
{
    fileinfoclass *doc = currentDocument();
    // Without a result there is nothing to step through, so a validation is asked for instead. The
    // wish to keep the focus is passed on with it.
    if (doc && doc->resultHandle < 0) {
        if (m_hooks.validate) m_hooks.validate((flags & NEXT_KEEP_FOCUS) | 1);
        return;
    }
    if (!m_pages) return;
    // Each bit asks for one results page. The first one that is visible and not yet in front is
    // brought up, and the stepping below then works on that page.
    static const std::pair<unsigned, const char *> pageFlags[] = {
        {0x4, "MessagesSheet"}, {0x8, "GroupedSheet"}, {0x10, "StylesSheet"}, {0x20, "AccessibilitySheet"}};
    for (const auto &[bit, name] : pageFlags) {
        QWidget *p = page(name);
        const int i = p ? m_pages->indexOf(p) : -1;
        if ((flags & bit) && i >= 0 && m_pages->currentIndex() != i && m_pages->isTabVisible(i)) {
            m_pages->setCurrentIndex(i);
            break;
        }
    }
    // The first list or tree on the page is stepped through. The Line list is passed over, as it
    // follows the caret's line and is not a list of the whole document.
    for (QTreeView *v :
         m_pages->currentWidget() ? m_pages->currentWidget()->findChildren<QTreeView *>() : QList<QTreeView *>()) {
        if (listModel(v) && listModel(v)->kind() != KyMessageListModel::Kind::Line) return nextInList(v, flags);
        if (treeModel(v)) return nextInTree(v, flags);
    }
    // The page has no list or tree to step through, so the Messages page takes over.
    if (QWidget *main = page("MessagesSheet")) {
        m_pages->setCurrentWidget(main);
        if (QTreeView *v = view("ResultsListView")) nextInList(v, flags);
    }
}

void KyResultsWindow::previousMessage()
{
    fileinfoclass *doc = currentDocument();
    if (doc && doc->resultHandle < 0) {
        if (m_hooks.validate) m_hooks.validate(1);
        return;
    }
    if (!m_pages || !m_pages->currentWidget()) return;
    QTreeView *v = nullptr;
    // Runs through all views without stopping, so the last suitable one is used.
    for (QTreeView *c : m_pages->currentWidget()->findChildren<QTreeView *>())
        if ((listModel(c) && listModel(c)->kind() != KyMessageListModel::Kind::Line) || treeModel(c)) v = c;
    if (!v) {
        if (QWidget *main = page("MessagesSheet")) m_pages->setCurrentWidget(main);
        v = view("ResultsListView");
        if (!v) return;
    }
    QAbstractItemModel *model = v->model();
    const QModelIndex current = v->selectionModel()->currentIndex();
    if (listModel(v)) {
        const int rows = model->rowCount();
        if (rows == 0) return noMessagesBox();
        // Wraps at the top: from row 0, or without a current row, it goes to the last row.
        const int row = current.isValid() && current.row() >= 1 ? current.row() - 1 : rows - 1;
        return selectRow(v, model->index(row, 0), 0);
    }
    KyResultsTreeModel *tree = treeModel(v);
    std::vector<QModelIndex> nodes;
    for (int r = 0; r < tree->rowCount(); ++r) {
        const QModelIndex root = tree->index(r, 0);
        nodes.push_back(root);
        for (int k = 0; k < tree->rowCount(root); ++k)
            nodes.push_back(tree->index(k, 0, root));
    }
    if (nodes.empty()) return noMessagesBox();
    // The size stands for "not found", in which case the last node is selected.
    size_t at = nodes.size();
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] == current) at = i;
    if (at == nodes.size()) return selectRow(v, nodes.back(), 0);
    size_t i = at == 0 ? nodes.size() - 1 : at - 1;
    // Steps back over group nodes. With A, a1, B, b1, going back from b1 meets B and ends on a1.
    // Going back from a1 stops at A, and the last node b1 is selected instead.
    while (i > 0 && !nodes[i].parent().isValid())
        --i;
    selectRow(v, nodes[i].parent().isValid() ? nodes[i] : nodes.back(), 0);
}

// ---------------------------------------------------------------------------
// the Message Window's lock

bool KyResultsWindow::canCloseMessageWindow()
{
    QWidget *panel = m_panel->window()->findChild<QWidget *>(QStringLiteral("MessagePanelSPX"));
    interfaceclass *iface = ::prg ? ::prg->iface : nullptr;
    // Closing is held up just for a visible panel with the lock option set; in the other cases the
    // answer is yes without a box.
    if (!panel || !panel->isVisible() || !iface || !(iface->Flags3 & interfaceclass::Flags3Bits::MESSAGE_WINDOW_ALWAYS))
        return true;
    KyMessageDescription box;
    box.caption = QStringLiteral("Quorvale: Can't Close");
    box.instruction = QStringLiteral("Can't close the Message Window.");
    box.text = QStringLiteral("The Message Window is important and is locked (cannot be closed) when the option to "
                              "always show it is enabled (which it is now).");
    box.details = QStringLiteral("The Message Window displays the full text of the currently selected validator "
                                 "message. Note that it can also be docked, undocked, and moved.");
    box.verifyText = QStringLiteral("Disable the lock and close the Message Window");
    box.icon = KyMessageDescription::Icon::Information;
    box.buttons = {{IDOK, QStringLiteral("OK")}};
    if (!KyMessageService::show(box, m_panel).verifyChecked) return false;
    // Ticking the box lifts the lock for good and not for this one close, so the next close asks
    // nothing.
    iface->Flags3 &= ~interfaceclass::Flags3Bits::MESSAGE_WINDOW_ALWAYS;
    return true;
}

// ---------------------------------------------------------------------------
// after a validation: the first error or warning

namespace {


int64_t errorsAndWarnings(const fileinfoclass *doc, int first)
{
    if (!doc || !doc->messages || !doc->messages->options) return 0;
    const IntStoreW &c = *doc->messages->options;
    // The two counts sit next to each other, so both places must exist before they are read. A
    // counter store that is too short counts as no messages.
    if (uint64_t(first) + 1 >= c.size()) return 0;
    // Widened before the addition, so two large 32-bit counts cannot overflow.
    return int64_t(c[uint64_t(first)]) + c[uint64_t(first) + 1];
}

int64_t resultCount(const fileinfoclass *doc, int32_t id)
{
    // Without a result or a bound engine the count is 0, which callers read as nothing to show.
    return doc && doc->resultHandle >= 0 && KyEngine::isBound() ? KyEngine::PMQGetIntegerEZ(doc->resultHandle, id) : 0;
}

} // namespace

void KyResultsWindow::jumpToFirstErrorOrWarningPrepare(fileinfoclass *doc)
{
    if (!doc || !m_pages) return;
    KyDocuments::update_msginfoarray(*doc);
    const QWidget *active = m_pages->currentWidget();
    const QString name = active ? active->objectName() : QString();
    // A user who is on the Errors or Warnings page stays there as long as it has something to
    // show.
    if ((name == u"ErrorsSheet" && resultCount(doc, QVE_RES_ERRORS) > 0) ||
        (name == u"WarningsSheet" && resultCount(doc, QVE_RES_WARNINGS) > 0))
        return;
    // The pages are tried from the main list to accessibility and the first with an error or
    // warning wins. If none has one, the page in front stays.
    const char *target = nullptr;
    if (KyDocuments::getNumErrorsAndWarnings_MainListView(*doc) != 0)
        target = "MessagesSheet";
    else if (errorsAndWarnings(doc, msginfoclass::C_GROUPED) >= 1 && pageVisible("GroupedSheet"))
        target = "GroupedSheet";
    else if (errorsAndWarnings(doc, msginfoclass::C_CSS) >= 1 && pageVisible("StylesSheet"))
        target = "StylesSheet";
    else if (errorsAndWarnings(doc, msginfoclass::C_ACCESS) >= 1 && pageVisible("AccessibilitySheet"))
        target = "AccessibilitySheet";
    if (target)
        if (QWidget *p = page(target)) m_pages->setCurrentWidget(p);
}

void KyResultsWindow::jumpToFirstErrorOrWarning(fileinfoclass *doc, unsigned flags)
{
    if (!doc || !m_pages) return;
    // Only while an editor (or a split preview) is in front.
    if (auto *main = m_panel->window()->findChild<QTabWidget *>(QStringLiteral("MainPageControl"))) {
        // If another main page is in front the jump is given up before the new-results flag is
        // cleared, so the flag is still set afterwards. When no such page control is found, the
        // test is skipped.
        const QString shown = main->currentWidget() ? main->currentWidget()->objectName() : QString();
        if (shown != u"LMDEditorsSheet" && shown != u"VertPreviewSheet" && shown != u"HorzPreviewSheet") return;
    }
    const QWidget *active = m_pages->currentWidget();
    const QString name = active ? active->objectName() : QString();
    // Follows the same order as jumpToFirstErrorOrWarningPrepare. This first case passes no page
    // bit, so nextMessage steps through the Errors or Warnings page itself; the later ones add the
    // bit of the page to bring up.
    if ((name == u"ErrorsSheet" && resultCount(doc, QVE_RES_ERRORS) > 0) ||
        (name == u"WarningsSheet" && resultCount(doc, QVE_RES_WARNINGS) > 0))
        nextMessage(flags | NEXT_ERRORS_AND_WARNINGS);
    else if (KyDocuments::getNumErrorsAndWarnings_MainListView(*doc) != 0)
        nextMessage(flags | NEXT_ERRORS_AND_WARNINGS | 0x4);
    else if (errorsAndWarnings(doc, msginfoclass::C_GROUPED) > 0 && pageVisible("GroupedSheet"))
        nextMessage(flags | NEXT_ERRORS_AND_WARNINGS | 0x8);
    else if (errorsAndWarnings(doc, msginfoclass::C_CSS) > 0)
        nextMessage(flags | NEXT_ERRORS_AND_WARNINGS | 0x10);
    else if (errorsAndWarnings(doc, msginfoclass::C_ACCESS) > 0)
        nextMessage(flags | NEXT_ERRORS_AND_WARNINGS | 0x20);
    // Cleared whether or not an error or warning was found, so the same results are not treated as
    // new again.
    doc->docFlags &= ~fileinfoclass::DOC_NEW_RESULTS;
}

// ---------------------------------------------------------------------------
// structure views

bool KyResultsWindow::structureClick(KyEditView *structureView, bool focusEditor)
{
    KyEditView *editor = currentEditView();
    fileinfoclass *doc = currentDocument();
    if (!structureView || !editor || !doc || !structureView->editDocument()) return false;
    const int64_t offset = structureView->caretOffset();
    // The row number in the outline is the key under which the engine is asked for the source
    // place, so the view must still show the outline of the current document's result.
    const int64_t row = structureView->lineFromOffset(offset);
    // The engine's source place of the outline row: 1-based line and character.
    const int64_t line = KyDocuments::getInteger2(*doc, int(row), 1);
    // A row without a source line moves nothing and reports false.
    if (line <= 0) return false;
    // A missing character counts as the first one, which keeps the column below from going
    // negative.
    const int64_t character = std::max<int64_t>(KyDocuments::getInteger2(*doc, int(row), 2), 1);
    KyEdit::setCursor(editor, line - 1, character - 1,
                      KyEdit::CURSOR_FLASH | (focusEditor ? 0 : KyEdit::CURSOR_NO_FOCUS));
    KyEditFlashLineWithOffset(structureView, offset, kStructureFlashColor);
    return true;
}
