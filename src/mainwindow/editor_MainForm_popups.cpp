// The context menu of the edit controls that are not document views (the
// scratch pads, the structure views and the read-only text views) and the
// Edit menu's own refresh when it opens.  The generic menu acts on the
// control it opened on, never on whichever control has the focus later.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "app/controls/KyControlFunctions.h"
#include "app/controls/KyControlSetup.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/engine/KyEngineBinding.h"
#include "editor/edittools/KyCaretLinks.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_menus.h"

namespace {

bool clipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

} // namespace

void TQVLMWForm::initPopups()
{
    if (GenericEditPopup) connect(GenericEditPopup, &QMenu::aboutToShow, this, &TQVLMWForm::GenericEditPopupPopup);
}

QWidget *TQVLMWForm::genericPopupComponent() const
{
    if (!GenericEditPopup) return nullptr;
    return qobject_cast<QWidget *>(GenericEditPopup->property(kPopupComponentProperty).value<QObject *>());
}

namespace {

// The caret's line and column in a control; false for an empty control.  A
// memo's caret line is its paragraph, not the row it wraps to.
bool caretLine(QWidget *control, QString &line, int &column)
{
    if (!control || KyEdit::isEmpty(control)) return false;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        const QTextCursor c = memo->textCursor();
        line = c.block().text();
        column = c.positionInBlock();
        return true;
    }
    const QPoint caret = KyEdit::getCursorTPoint(control);
    line = KyEdit::getLine(control, caret.y());
    column = caret.x();
    return true;
}

} // namespace

bool TQVLMWForm::isCursorUnderLink(QWidget *control)
{
    QString line;
    int column = 0;
    return caretLine(control, line, column) &&
           KyStuff::isCursorUnderLink(QPoint(column, 0), line.toStdU16String().c_str());
}

QString TQVLMWForm::linkUnderCaretOf(QWidget *control)
{
    QString line;
    int column = 0;
    if (!caretLine(control, line, column)) return {};
    return KyCaretLinks::linkAt(line, column, KyCaretLinks::LINK_KEEP_REFERENCES, false);
}

void TQVLMWForm::GenericEditPopupPopup()
{
    QWidget *control = genericPopupComponent();
    if (!control || isShuttingDown()) return;
    control->setFocus(Qt::PopupFocusReason);
    const bool link = isCursorUnderLink(control);
    for (const char *name : {"GenericEditPopupCopyLink", "GenericEditPopupOpenLink", "GenericEditPopupLinkSep"})
        if (QAction *a = action(name)) a->setVisible(link);
    const bool readOnly = KyEdit::isReadOnly(control), selected = KyEdit::isTextSelected(control),
               empty = KyEdit::isEmpty(control);
    if (QAction *a = action("GenericMemoPopupPaste")) a->setEnabled(!readOnly && clipboardHasText());
    if (QAction *a = action("GenericMemoPopupCut")) a->setEnabled(selected && !readOnly);
    if (QAction *a = action("GenericMemoPopupCopy")) a->setEnabled(selected);
    if (QAction *a = action("GenericMemoPopupSelectAll")) a->setEnabled(!empty);
    // Memos print only when they are the results text (printed from a copy).
    const bool printable = !qobject_cast<QPlainTextEdit *>(control) || control == ResultsMessageEdit;
    for (const char *name : {"GenericMemoPopupPrintSep", "GenericMemoPopupPrint"})
        if (QAction *a = action(name)) a->setVisible(printable);
    if (QAction *a = action("GenericMemoPopupPrint")) a->setEnabled(printable && !empty);
}

void TQVLMWForm::GenericEditPopupCopyLinkClick()
{
    const QString link = linkUnderCaretOf(genericPopupComponent());
    if (link.isEmpty()) return;
    QGuiApplication::clipboard()->setText(link);
    setStatusBarTextEx((QStringLiteral("Copied: ") + link).toStdU16String().c_str(), ST_NOTICE);
}

void TQVLMWForm::GenericEditPopupOpenLinkClick()
{
    const QString link = linkUnderCaretOf(genericPopupComponent());
    if (link.isEmpty() || !KyEngine::PMQDisplayHelpW) return;
    KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_OPEN_ADDRESS, link.toStdU16String().c_str(), 0);
}

void TQVLMWForm::GenericMemoPopupCutClick()
{
    QWidget *control = genericPopupComponent();
    controllers().edit().EditClipboardWork(KyEditController::ClipboardOp::Cut, control, 0);
    controllers().documents().markChangedSinceResults(control);
}

void TQVLMWForm::GenericMemoPopupCopyClick()
{
    controllers().edit().EditClipboardWork(KyEditController::ClipboardOp::Copy, genericPopupComponent(), 0);
}

void TQVLMWForm::GenericMemoPopupPasteClick()
{
    QWidget *control = genericPopupComponent();
    controllers().edit().EditPasteInto(control);
    controllers().documents().markChangedSinceResults(control);
}

void TQVLMWForm::GenericMemoPopupSelectAllClick()
{
    QWidget *control = genericPopupComponent();
    if (!control || !prg || !prg->vol.firstIdle.load()) return;
    KyEdit::selectAll(control);
}

void TQVLMWForm::GenericMemoPopupPrintClick()
{
    if (isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return;
    controllers().print().printControl(genericPopupComponent(), true);
}

bool TQVLMWForm::menuItemHasHandler(const char *name)
{
    size_t n = 0;
    const KyMenuItemDef *table = menuTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (qstrcmp(table[i].name, name) == 0) return table[i].handler != nullptr;
    return false;
}

void TQVLMWForm::Edit1Popup()
{
    if (isShuttingDown() || !prg) return;
    if (!getCurrentTabControl()) {
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
    } else {
        fileinfoclass *doc = getActiveFileInfoClassPtr();
        // The major-change items name the change they would take back.
        struct Major {
            const char *item;
            fileinfoclass *snapshot;
            const char *verb, *none;
        };
        const Major majors[] = {
            {"EditUndoLastMajorChange", doc ? doc->undoSnapshot : nullptr, "Undo ", "Undo Major Change Or Tool"},
            {"EditRedoLastMajorChange", doc ? doc->redoSnapshot : nullptr, "Redo ", "Redo Major Change Or Tool"}};
        for (const Major &m : majors) {
            QAction *a = action(m.item);
            if (!a || !menuItemHasHandler(m.item)) continue;
            a->setEnabled(m.snapshot != nullptr);
            const StrStore &text = m.snapshot ? m.snapshot->majorChangeText : StrStore();
            a->setText(m.snapshot && !text.isEmpty()
                           ? QLatin1String(m.verb) + QString::fromUtf16(text.c_str(), qsizetype(text.length()))
                           : QLatin1String(m.none));
        }
    }
    KyEditView *last = lastEditView();
    QWidget *active = focusWidget();
    if (!active) return;
    if (auto *fold = findChild<QMenu *>(QStringLiteral("FoldSubmenu"))) {
        auto *activeView = qobject_cast<KyEditView *>(active);
        fold->menuAction()->setEnabled((!activeView || activeView == last) && last && !KyEdit::isEmpty(last));
    }
    auto *selection = findChild<QMenu *>(QStringLiteral("EditSelection"));
    auto *source = findChild<QMenu *>(QStringLiteral("EditorPopupSelection"));
    if (selection && source) {
        const bool on = last && last->hasSelectedText();
        selection->menuAction()->setEnabled(on);
        // The Selection tools are the editor menu's own items, shown here too.
        selection->clear();
        if (on) selection->addActions(source->actions());
    }
}
