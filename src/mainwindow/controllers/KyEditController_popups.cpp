// The context menu of the edit controls that are not document views (the
// scratch pads, the structure views and the read-only text views) and the
// Edit menu's own refresh when it opens.  The generic menu acts on the
// control it opened on, never on whichever control has the focus later.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>

#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/prgconfigclass.h"
#include "editor/edittools/KyCaretLinks.h"
#include "mainwindow/controllers/KyEditController.h"

namespace {

// False also when the clipboard hands back no mime data at all, as mimeData() may return null.
bool clipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// The caret's line and column in a control; false for an empty control.  A
// memo's caret line is its paragraph, not the row it wraps to.
bool caretLine(QWidget *control, QString &line, int &column)
{
    // Failing here leaves line and column as the caller set them, so callers test the result
    // before using either.
    if (!control || KyEdit::isEmpty(control)) return false;
    // The block holds the whole paragraph, so a caret at character 95 of a paragraph wrapped at 80
    // gives column 95 and the full text, not column 15 of the second row.
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        const QTextCursor c = memo->textCursor();
        line = c.block().text();
        column = c.positionInBlock();
        return true;
    }
    // For other controls the caret comes as a point: y picks the line and x is the column within
    // it.
    const QPoint caret = KyEdit::getCursorTPoint(control);
    line = KyEdit::getLine(control, caret.y());
    column = caret.x();
    return true;
}

// False while prg is null too, so callers need no check of their own.
bool firstIdleDone() { return prg && prg->vol.firstIdle.load(); }

} // namespace

// Only the caret's own line is handed on, so the row of the point is always 0. The UTF-16 copy
// lives until the full expression ends, which covers the call.
bool KyEditController::isCursorUnderLink(QWidget *control)
{
    QString line;
    int column = 0;
    return caretLine(control, line, column) &&
           KyStuff::isCursorUnderLink(QPoint(column, 0), line.toStdU16String().c_str());
}

// Returns an empty string for a null or empty control, so the click handlers can pass on the popup
// control unchecked.
QString KyEditController::linkUnderCaretOf(QWidget *control)
{
    QString line;
    int column = 0;
    if (!caretLine(control, line, column)) return {};
    return KyCaretLinks::linkAt(line, column, KyCaretLinks::LINK_KEEP_REFERENCES, false);
}

void KyEditController::GenericEditPopupPopup()
{
    QWidget *control = m_host.genericPopupControl();
    if (!control || m_host.isShuttingDown()) return;
    control->setFocus(Qt::PopupFocusReason);
    const bool link = isCursorUnderLink(control);
    // The separator goes with the two link items, so no stray line remains when the caret is on no
    // link.
    for (const char *name : {"GenericEditPopupCopyLink", "GenericEditPopupOpenLink", "GenericEditPopupLinkSep"})
        if (QAction *a = m_host.action(name)) a->setVisible(link);
    // Read once for the item states below. A read-only control with a selection, for example,
    // offers Copy but neither Cut nor Paste.
    const bool readOnly = KyEdit::isReadOnly(control), selected = KyEdit::isTextSelected(control),
               empty = KyEdit::isEmpty(control);
    // The clipboard is queried only when the control is writable.
    if (QAction *a = m_host.action("GenericMemoPopupPaste")) a->setEnabled(!readOnly && clipboardHasText());
    if (QAction *a = m_host.action("GenericMemoPopupCut")) a->setEnabled(selected && !readOnly);
    if (QAction *a = m_host.action("GenericMemoPopupCopy")) a->setEnabled(selected);
    if (QAction *a = m_host.action("GenericMemoPopupSelectAll")) a->setEnabled(!empty);
    // Memos print only when they are the results text (printed from a copy).
    const bool printable = !qobject_cast<QPlainTextEdit *>(control) || control == m_host.resultsText();
    for (const char *name : {"GenericMemoPopupPrintSep", "GenericMemoPopupPrint"})
        if (QAction *a = m_host.action(name)) a->setVisible(printable);
    // Needs text as well: an empty results text still shows Print, but disabled.
    if (QAction *a = m_host.action("GenericMemoPopupPrint")) a->setEnabled(printable && !empty);
}

void KyEditController::GenericEditPopupCopyLinkClick()
{
    // The link is looked up again at the click, by another routine than the one that showed the
    // item, so an empty result must still be handled; the clipboard then keeps its content.
    const QString link = linkUnderCaretOf(m_host.genericPopupControl());
    if (link.isEmpty()) return;
    QGuiApplication::clipboard()->setText(link);
    m_host.setStatusText((QStringLiteral("Copied: ") + link).toStdU16String().c_str(), KyWindowHost::STATUS_NOTICE);
}

void KyEditController::GenericEditPopupOpenLinkClick()
{
    const QString link = linkUnderCaretOf(m_host.genericPopupControl());
    if (!link.isEmpty()) m_host.openAddress(link);
}

void KyEditController::GenericMemoPopupCutClick()
{
    // Fetched once, so the cut and the stale mark concern the same control.
    QWidget *control = m_host.genericPopupControl();
    // The last argument is the retry count, which starts at 0 for a fresh command.
    EditClipboardWork(ClipboardOp::Cut, control, 0);
    m_host.markChangedSinceResults(control);
}

void KyEditController::GenericMemoPopupCopyClick()
{
    EditClipboardWork(ClipboardOp::Copy, m_host.genericPopupControl(), 0);
}

void KyEditController::GenericMemoPopupPasteClick()
{
    QWidget *control = m_host.genericPopupControl();
    EditPasteInto(control);
    m_host.markChangedSinceResults(control);
}

void KyEditController::GenericMemoPopupSelectAllClick()
{
    QWidget *control = m_host.genericPopupControl();
    if (!control || !firstIdleDone()) return;
    KyEdit::selectAll(control);
}

void KyEditController::GenericMemoPopupPrintClick()
{
    // Shutdown is tested first, then the idle flag; either one drops the command silently.
    if (m_host.isShuttingDown() || !firstIdleDone()) return;
    m_host.printControl(m_host.genericPopupControl());
}

void KyEditController::Edit1Popup()
{
    if (m_host.isShuttingDown() || !prg) return;
    if (!m_host.currentTabControl()) {
        // Reported without returning, so the fold and selection menus below are still refreshed.
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
    } else {
        fileinfoclass *doc = m_host.activeDocument();
        // The major-change items name the change they would take back.
        struct Major {
            const char *item;
            fileinfoclass *snapshot;
            const char *verb, *none;
        };
        // With no document both snapshots are null, so both items end up disabled with their
        // generic text.
        const Major majors[] = {
            {"EditUndoLastMajorChange", doc ? doc->undoSnapshot : nullptr, "Undo ", "Undo Major Change Or Tool"},
            {"EditRedoLastMajorChange", doc ? doc->redoSnapshot : nullptr, "Redo ", "Redo Major Change Or Tool"}};
        for (const Major &m : majors) {
            QAction *a = m_host.action(m.item);
            // An item without a handler keeps its present text and state.
            if (!a || !m_host.itemHasHandler(m.item)) continue;
            a->setEnabled(m.snapshot != nullptr);
            // The conditional yields a temporary, which the const reference keeps alive to the end
            // of the loop pass.
            const StrStore &text = m.snapshot ? m.snapshot->majorChangeText : StrStore();
            // A snapshot whose text is "Sort" gives "Undo Sort"; one with an empty text stays
            // enabled but shows the generic wording.
            a->setText(m.snapshot && !text.isEmpty()
                           ? QLatin1String(m.verb) + QString::fromUtf16(text.c_str(), qsizetype(text.length()))
                           : QLatin1String(m.none));
        }
    }
    KyEditView *last = m_host.lastEditView();
    QWidget *active = m_host.focusedWidget();
    // Without a focused widget the fold and selection menus keep the state of the previous
    // opening; the major-change items are already up to date.
    if (!active) return;
    if (QMenu *fold = m_host.menu("FoldSubmenu")) {
        auto *activeView = qobject_cast<KyEditView *>(active);
        // Focus in a control that is no document view does not disable folding, but focus in a
        // view other than the last one does. The null test on last must precede isEmpty.
        fold->menuAction()->setEnabled((!activeView || activeView == last) && last && !KyEdit::isEmpty(last));
    }
    QMenu *selection = m_host.menu("EditSelection");
    QMenu *source = m_host.menu("EditorPopupSelection");
    if (selection && source) {
        const bool on = last && last->hasSelectedText();
        selection->menuAction()->setEnabled(on);
        // The Selection tools are the editor menu's own items, shown here too.
        selection->clear();
        // addActions takes no ownership, so the items stay in the editor menu as well. The list is
        // refilled at each refresh and left empty when nothing is selected.
        if (on) selection->addActions(source->actions());
    }
}
