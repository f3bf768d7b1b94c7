// The editor commands of the main window: the window's side of the editor
// command layer (src/editor) and the selection menu's tools.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTimer>

#include "app/commands/CommandArgumentStuff.h"
#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/tips/KyTips.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "documents/KyDocuments.h"
#include "editor/KyEditorWindow.h"
#include "editor/edittools/KyCaretLinks.h"
#include "editor/edittools/KyEditCommands.h"
#include "editor/edittools/KyEditTools.h"
#include "editor/edittools/KyQuietChanges.h"
#include "editor/edittools/editor_gotoline.h"
#include "editor/inserters/RepeatLastClass.h"
#include "editor/typing/KyCommandDispatch.h"
#include "editor/typing/KyTypingHooks.h"
#include "mainwindow/editor_MainForm.h"

namespace {

class MainEditorWindow : public KyEditorWindow {
public:
    explicit MainEditorWindow(TQVLMWForm *form) : m_form(form) {}
    KyEditView *lastEditView() const override { return m_form->lastEditView(); }
    void setStatusBarText(const QString &text, unsigned kinds) override
    {
        const std::u16string t = text.toStdU16String();
        m_form->setStatusBarTextEx(t.c_str(), kinds);
    }
    bool isDocumentView(const QObject *control) const override
    {
        return control && (control == m_form->LMDEdit1 || control == m_form->LMDEdit2);
    }
    bool isXHTMLView(KyEditView *view) const override
    {
        return view && view->editDocument() && KyDocuments::isXHTML(view->editDocument());
    }
    void recordRepeatLast(QObject *sender) override
    {
        if (RepeatLastClass *record = KyRepeatLast()) record->record(sender, RepeatLastClass::KIND_MENU_ITEM);
    }
    void markDocumentChanged() override
    {
        QTabBar *tabs = m_form->getCurrentTabControl();
        if (!tabs) {
            PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
            return;
        }
        fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(tabs, tabs->currentIndex());
        if (doc && !(doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS)) KyDocuments::setDocChanged2(*doc);
    }

private:
    TQVLMWForm *m_form;
};

bool smartIndent() { return prg && prg->iface && (prg->iface->Flags4 & interfaceclass::Flags4Bits::SMART_INDENT); }

} // namespace

KyEditorWindow &TQVLMWForm::editorWindow()
{
    if (!editorWindowAdapter) editorWindowAdapter = std::make_shared<MainEditorWindow>(this);
    return *editorWindowAdapter;
}

// ---------------------------------------------------------------------------
// selection tools

void TQVLMWForm::IndentBtnClick()
{
    KyEditView *view = lastEditView();
    if (!view) return;
    if (prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::USE_TABS) && view->hasSelection()) {
        KyEditTools::invokeEditorLinesCommand(editorWindow(), view, QStringLiteral("\t"), KyLineTools::LINES_PREFIX);
        return;
    }
    KyCommandDispatch::run(view, smartIndent() ? KyCommand::INDENT_TO_PREVIOUS : KyCommand::INDENT);
}

void TQVLMWForm::UnindentBtnClick()
{
    KyEditView *view = lastEditView();
    QWidget *focus = QApplication::focusWidget();
    if (!view || (focus != LMDEdit1 && focus != LMDEdit2)) return;
    if (prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::USE_TABS) && view->hasSelection()) {
        KyEditTools::invokeEditorLinesCommand(editorWindow(), view, QString(), KyLineTools::LINES_UNINDENT);
        return;
    }
    KyCommandDispatch::run(view, smartIndent() ? KyCommand::UNINDENT_TO_PREVIOUS : KyCommand::UNINDENT);
}

#define KY_TEXT_TOOL(handler, item, tool) \
    void TQVLMWForm::handler() { KyEditTools::runTextTool(editorWindow(), KyTextTools::Tool::tool, action(item)); }
KY_TEXT_TOOL(EditorPopupCapitalizeClick, "EditorPopupCapitalize", Capitalize)
KY_TEXT_TOOL(EditorPopupLowercaseClick, "EditorPopupLowercase", Lowercase)
KY_TEXT_TOOL(EditorPopupUppercaseClick, "EditorPopupUppercase", Uppercase)
KY_TEXT_TOOL(EditorPopupInvertCaseClick, "EditorPopupInvertCase", InvertCase)
KY_TEXT_TOOL(EditorPopupRemoveTagsClick, "EditorPopupRemoveTags", RemoveTags)
KY_TEXT_TOOL(EditorPopupWhitespaceCharsClick, "EditorPopupWhitespaceChars", RemoveAllWhitespace)
KY_TEXT_TOOL(ConvertToReferencesClick, "ConvertToReferences", ToReferences)
KY_TEXT_TOOL(ConvertNonASCIIToReferencesClick, "ConvertNonASCIIToReferences", NonAsciiToReferences)
KY_TEXT_TOOL(EditorPopupChangeReferencesToCharsClick, "EditorPopupChangeReferencesToChars", ReferencesToChars)
KY_TEXT_TOOL(NormalizeUnicodeFormCClick, "NormalizeUnicodeFormC", NormalizeC)
KY_TEXT_TOOL(EditorPopupURLDecodeClick, "EditorPopupURLDecode", UrlDecode)
KY_TEXT_TOOL(EditorPopupURLEncodeClick, "EditorPopupURLEncode", UrlEncode)
KY_TEXT_TOOL(EditorPopupConvertToEntitiesClick, "EditorPopupConvertToEntities", ToEntities)
#undef KY_TEXT_TOOL

#define KY_BREAK_TOOL(handler, item, tool)                                                     \
    void TQVLMWForm::handler()                                                                 \
    {                                                                                          \
        KyEditTools::runBreakTool(editorWindow(), KyEditTools::BreakTool::tool, action(item)); \
    }
KY_BREAK_TOOL(EditorPopupRemoveAllBlankLinesClick, "EditorPopupRemoveAllBlankLines", AllBlankLines)
KY_BREAK_TOOL(EditorPopupRemoveEveryOtherLineBreakClick, "EditorPopupRemoveEveryOtherLineBreak", DoubleLineBreaks)
KY_BREAK_TOOL(EditorPopupRemoveDuplicateLinesClick, "EditorPopupRemoveDuplicateLines", DuplicateLines)
KY_BREAK_TOOL(EditorPopupRemoveExtraBlankLinesClick, "EditorPopupRemoveExtraBlankLines", ExtraBlankLines)
KY_BREAK_TOOL(EditorPopupRemoveLineBreaksClick, "EditorPopupRemoveLineBreaks", JoinLines)
#undef KY_BREAK_TOOL

// The sort, whitespace-at-line and enclose commands record themselves for
// F4 whatever the selection.
#define KY_LINES_TOOL(handler, item, text, flags)                                                    \
    void TQVLMWForm::handler()                                                                       \
    {                                                                                                \
        editorWindow().recordRepeatLast(action(item));                                               \
        KyEditTools::invokeEditorLinesCommand(editorWindow(), nullptr, QStringLiteral(text), flags); \
    }
KY_LINES_TOOL(EditorPopupEncloseInLIClick, "EditorPopupEncloseInLI", "li", 0)
KY_LINES_TOOL(EditorPopupEncloseInPClick, "EditorPopupEncloseInP", "p", 0)
KY_LINES_TOOL(EditorPopupWhitespaceAtLineEndsClick, "EditorPopupWhitespaceAtLineEnds", "",
              KyLineTools::LINES_PREFIX | KyLineTools::LINES_TRIM_END)
KY_LINES_TOOL(EditorPopupWhitespaceAtLineStartsClick, "EditorPopupWhitespaceAtLineStarts", "",
              KyLineTools::LINES_PREFIX | KyLineTools::LINES_TRIM_START)
KY_LINES_TOOL(EditorPopupWhitespaceAtLineStartAndEndsClick, "EditorPopupWhitespaceAtLineStartAndEnds", "",
              KyLineTools::LINES_PREFIX | KyLineTools::LINES_TRIM_BOTH)
#undef KY_LINES_TOOL

void TQVLMWForm::EditorPopupEndInBRClick()
{
    KyEditTools::invokeEditorLinesCommand(editorWindow(), nullptr, QStringLiteral("br"), KyLineTools::LINES_LINE_END);
}

#define KY_SORT_TOOL(handler, item, flags)             \
    void TQVLMWForm::handler()                         \
    {                                                  \
        editorWindow().recordRepeatLast(action(item)); \
        KySortEditLines(lastEditView(), flags);        \
    }
KY_SORT_TOOL(EditPopupSortLinesCaseAscendingClick, "EditPopupSortLinesCaseAscending", KY_SORT_CASE)
KY_SORT_TOOL(EditPopupSortLinesCaseDescendingClick, "EditPopupSortLinesCaseDescending",
             KY_SORT_CASE | KY_SORT_DESCENDING)
KY_SORT_TOOL(EditPopupSortLinesNoCaseAscendingClick, "EditPopupSortLinesNoCaseAscending", 0)
KY_SORT_TOOL(EditPopupSortLinesNoCaseDescendingClick, "EditPopupSortLinesNoCaseDescending", KY_SORT_DESCENDING)
#undef KY_SORT_TOOL

void TQVLMWForm::EditorPopupEncloseInCustomElementClick()
{
    QString name = QString::fromUtf16(lastCustomElement.c_str(), qsizetype(lastCustomElement.length()));
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    if (!shift || name.isEmpty()) {
        bool ok = false;
        if (customElementAnswerer) {
            ok = customElementAnswerer(name);
        } else {
            KyTDInfo info;
            info.inputText = new StrStore(lastCustomElement);
            info.inputType = 0;
            info.setFooterInfo(u"Attributes are allowed; example: span class=\"myclass\"", 0);
            const int r = KyInputTaskDialogMBW(
                this,
                u"Please enter the element name. Each selected line will be enclosed with this element's start and "
                u"end tags.\n\nDo not enter the '&lt;' and '&gt;' characters. For example, for the \"span\" element, "
                u"enter only \"span\" without the quotes.\n",
                u"Quorvale: Specify Element Name", MB_OKCANCEL, u"What element do you want to enclose each line in?",
                &info);
            ok = r == IDOK;
            if (ok && info.inputText)
                name = QString::fromUtf16(info.inputText->c_str(), qsizetype(info.inputText->length()));
        }
        if (!ok) {
            setStatusBarTextEx(u"Canceled.", ST_NOTICE);
            return;
        }
    }
    if (name.isEmpty()) return;
    editorWindow().recordRepeatLast(action("EditorPopupEncloseInCustomElement"));
    KyEditTools::invokeEditorLinesCommand(editorWindow(), nullptr, name, 0);
    lastCustomElement = StrStore(name);
}

void TQVLMWForm::initEditorCommands()
{
    gCommandHooks.searchFindAgain = [this] { searchController().findAgain(KySearchController::Again::Command); };
    // The search options show their settings when their menus open.
    if (auto *menu = findChild<QMenu *>(QStringLiteral("SearchMenu")))
        connect(menu, &QMenu::aboutToShow, this, [this] { searchController().Search1Popup(); });
    if (auto *menu = findChild<QMenu *>(QStringLiteral("SearchOptionsSubmenuItem")))
        connect(menu, &QMenu::aboutToShow, this, [this] { searchController().SearchReplaceIInAllOptionsPopup(); });
    // Ten items in each bookmark menu: Ctrl+Shift+n toggles, Ctrl+n goes.
    auto *toggle = findChild<QMenu *>(QStringLiteral("EditToggleBookmark"));
    auto *go = findChild<QMenu *>(QStringLiteral("EditGotoBookmark"));
    for (int n = 0; toggle && go && n < KyEditCommands::kBookmarkCount; ++n) {
        const QString caption = QStringLiteral("Bookmark &%1").arg(n);
        QAction *t = toggle->addAction(caption);
        t->setObjectName(QStringLiteral("EditToggleBookmark%1").arg(n));
        t->setCheckable(true);
        t->setData(n);
        t->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+%1").arg(n)));
        connect(t, &QAction::triggered, this, [this, n] { EditorPopupToggleBookmarkClick2(n); });
        QAction *g = go->addAction(caption);
        g->setObjectName(QStringLiteral("EditGotoBookmark%1").arg(n));
        g->setData(n);
        g->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(n)));
        connect(g, &QAction::triggered, this, [this, n] { EditorPopupGotoBookmarkClick2(n); });
        addAction(t);
        addAction(g);
    }
    if (toggle) connect(toggle, &QMenu::aboutToShow, this, &TQVLMWForm::EditToggleBookmarkPopup);
    // The document views open the editor's context menu.
    if (EditorPopupMenu) {
        connect(EditorPopupMenu, &QMenu::aboutToShow, this, &TQVLMWForm::EditorPopupMenuPopup);
        for (KyEditView *view : {LMDEdit1, LMDEdit2}) {
            if (!view) continue;
            view->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(view, &QWidget::customContextMenuRequested, this,
                    [this](const QPoint &) { EditorPopupMenu->popup(QCursor::pos()); });
        }
    }
    if (go) connect(go, &QMenu::aboutToShow, this, &TQVLMWForm::EditGotoBookmarkPopup);
}

void TQVLMWForm::doneEditorCommands() { gCommandHooks.searchFindAgain = nullptr; }

// ---------------------------------------------------------------------------
// edit menu

namespace {

// Tip bit of the empty-clipboard tip (TipFlags) and how many pastes check it.
constexpr uint32_t TIP_EMPTY_CLIPBOARD = 0x10000000;
constexpr int kPasteChecks = 3;

KyEditView *focusedView(QWidget *form) { return qobject_cast<KyEditView *>(form->focusWidget()); }

bool isEditControl(QObject *o) { return qobject_cast<KyEditView *>(o) || qobject_cast<QPlainTextEdit *>(o); }

void sendToFocusedView(QWidget *form, int message)
{
    if (KyEditView *view = focusedView(form)) KyCommandDispatch::run(view, message);
}

} // namespace

namespace {

// Asks whether to take back (or bring again) the document's last major change
// when the editor has no step of its own left.
bool askMajorChange(QWidget *owner, const fileinfoclass *snapshot, bool undo)
{
    StrStore text(undo ? u"Are you sure you want to undo " : u"Are you sure you want to redo ");
    if (snapshot->majorChangeText.isNotEmpty())
        text << u"\"" << snapshot->majorChangeText << u"\"?";
    else
        text << (undo ? u"the last major change or tool?" : u"the major change or tool?");
    return KyTaskDialogMBW(owner, text, undo ? u"Quorvale: Undo?" : u"Quorvale: Redo?",
                           MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND,
                           undo ? u"Undo the last major change or tool?" : u"Redo the major change or tool?",
                           nullptr) == IDYES;
}

QString majorChangeCaption(const fileinfoclass &snapshot)
{
    return QString::fromUtf16(snapshot.majorChangeText.c_str(), qsizetype(snapshot.majorChangeText.length()));
}

// Asks before a swap loses the edits made to the document since its change.
bool askLoseChanges(QWidget *owner, bool undo)
{
    KyTDInfo info;
    info.setFooterWarning(
        undo ? u"You will lose your changes if you undo." : u"You will lose your changes if you redo.", 0);
    return KyTaskDialogMBW(owner,
                           undo ? u"You will lose your changes if you undo. Do you still want to undo?"
                                : u"You will lose your changes if you redo. Do you still want to redo?",
                           undo ? u"Quorvale: Undo?" : u"Quorvale: Redo?", MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND,
                           undo ? u"Undo and lose changes?" : u"Redo and lose changes?", &info) == IDYES;
}

} // namespace

void TQVLMWForm::swapMajorChange(bool undo)
{
    fileinfoclass *doc = activeDocument();
    fileinfoclass *snapshot = doc ? (undo ? doc->undoSnapshot : doc->redoSnapshot) : nullptr;
    if (!snapshot) return;
    if (doc->editDocument && doc->editDocument->isModified() && !askLoseChanges(this, undo)) return;
    const char16_t *place = undo ? u"TQVLMWForm::EditUndoLastMajorChangeClick()"
                                 : u"TQVLMWForm::EditRedoLastMajorChangeClick()";
    fileinfoclass::List *list = doc->documentList;
    bool found = false;
    for (uint64_t i = 0; list && i < list->size(); ++i)
        found = found || list->at(i) == doc;
    if (!found || !prg) {
        PMQError(0, place, u"could not get ficindex");
        return;
    }
    // The snapshot takes the document's place and keeps the document as its opposite step.
    if (undo) {
        doc->undoSnapshot = nullptr;
        KyDocuments::setMajorRedo(*snapshot, doc);
    } else {
        doc->redoSnapshot = nullptr;
        KyDocuments::setMajorUndo(*snapshot, doc, nullptr);
    }
    KyDocuments::setSaved(*snapshot, false);
    if (tabinfoclass::updateForFileInfoChange(&prg->vol.tabInfos, snapshot, doc, list,
                                              tabinfoclass::CHANGE_REPLACE_IN_LIST | tabinfoclass::CHANGE_REFRESH_TABS |
                                                  tabinfoclass::CHANGE_NO_SELECT) < 0)
        PMQError(0, place, u"tabinfoclass::UpdateForFileInfoChange() failed");
    updateOpenDocuments(doc, snapshot, 0);
    selectTab(nullptr, snapshot, 0, nullptr);
    snapshot->update();
    updateResults(snapshot, 2);
}

void TQVLMWForm::EditUndoLastMajorChangeClick() { swapMajorChange(true); }
void TQVLMWForm::EditRedoLastMajorChangeClick() { swapMajorChange(false); }

void TQVLMWForm::EditUndoClick()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    QObject *control = QApplication::focusWidget();
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        if (combo->lineEdit()) combo->lineEdit()->undo();
        return;
    }
    try {
        if (isEditControl(control) && !KyEdit::isReadOnly(control) && KyEdit::canUndo(control)) {
            auto *view = qobject_cast<KyEditView *>(control);
            if (KyCommandDispatch::ask(view, QsciScintilla::SCI_UNDO) != KyCommandDispatch::Asked::Own) return;
            {
                const KyQuietChanges quiet(qobject_cast<KyEditView *>(control)); // a step may be a replace-all
                KyEdit::undo(control);
            }
            KyCommandDispatch::ran(view, QsciScintilla::SCI_UNDO);
        } else if (isEditControl(control) && !KyEdit::isReadOnly(control)) {
            const fileinfoclass *doc = activeDocument();
            if (doc && doc->undoSnapshot && askMajorChange(this, doc->undoSnapshot, true))
                EditUndoLastMajorChangeClick();
        }
    } catch (const std::exception &e) {
        const std::u16string t = (QStringLiteral("Undo failed: ") + QString::fromUtf8(e.what())).toStdU16String();
        setStatusBarTextEx(t.c_str(), ST_ERROR | ST_BEEP);
    }
}

void TQVLMWForm::EditRedoClick()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    QObject *control = QApplication::focusWidget();
    try {
        if (isEditControl(control) && !KyEdit::isReadOnly(control) && KyEdit::canRedo(control)) {
            auto *view = qobject_cast<KyEditView *>(control);
            if (KyCommandDispatch::ask(view, QsciScintilla::SCI_REDO) != KyCommandDispatch::Asked::Own) return;
            {
                const KyQuietChanges quiet(qobject_cast<KyEditView *>(control)); // a step may be a replace-all
                KyEdit::redo(control);
            }
            KyCommandDispatch::ran(view, QsciScintilla::SCI_REDO);
        } else if (isEditControl(control) && !KyEdit::isReadOnly(control)) {
            const fileinfoclass *doc = activeDocument();
            if (doc && doc->redoSnapshot && askMajorChange(this, doc->redoSnapshot, false))
                EditRedoLastMajorChangeClick();
        }
    } catch (const std::exception &e) {
        const std::u16string t = (QStringLiteral("Redo failed: ") + QString::fromUtf8(e.what())).toStdU16String();
        setStatusBarTextEx(t.c_str(), ST_ERROR | ST_BEEP);
    }
}

void TQVLMWForm::EditCutClick() { EditClipboardWork(ClipboardOp::Cut, QApplication::focusWidget(), 0); }
void TQVLMWForm::EditCopyClick() { EditClipboardWork(ClipboardOp::Copy, QApplication::focusWidget(), 0); }

void TQVLMWForm::EditPasteClick() { EditPasteInto(QApplication::focusWidget()); }

void TQVLMWForm::EditPasteInto(QObject *target)
{
    if (!target || !isActiveWindow()) return;
    if (pasteChecks < kPasteChecks && prg && prg->iface) {
        ++pasteChecks;
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard->mimeData() || !clipboard->mimeData()->hasText() || clipboard->text().isEmpty())
            showTipOnForm(nullptr,
                          u"You've tried to paste from the clipboard but the clipboard contains no text.\n\n"
                          u"If you're having clipboard problems then it may be due to a clipboard manager, to the "
                          u"desktop's clipboard rules (some Wayland sessions only share the clipboard while the "
                          u"copying program runs) or to a sandboxed or remote program that does not share its "
                          u"clipboard.\n\nFor more information, visit "
                          u"https://www.trinavel.example/forum/topic/clipboard-problems-on-linux",
                          &prg->iface->TipFlags, TIP_EMPTY_CLIPBOARD, 0);
    }
    EditClipboardWork(ClipboardOp::Paste, target, 0);
}

void TQVLMWForm::EditClipboardWork(ClipboardOp op, QObject *target, int retry)
{
    if (!isEditControl(target) || !prg || !prg->vol.firstIdle.load() || isShuttingDown()) return;
    static constexpr int kCommandOf[] = {QsciScintilla::SCI_CUT, QsciScintilla::SCI_COPY, QsciScintilla::SCI_PASTE};
    // The hooks are asked once, not again at each retry.
    if (retry == 0 && KyCommandDispatch::ask(qobject_cast<KyEditView *>(target), kCommandOf[int(op)]) !=
                          KyCommandDispatch::Asked::Own)
        return;
    bool ok = false;
    try {
        if (clipboardSeam) {
            ok = clipboardSeam(op, target);
        } else {
            if (op == ClipboardOp::Cut) KyEdit::cutToClipboard(target);
            if (op == ClipboardOp::Copy) KyEdit::copyToClipboard(target);
            if (op == ClipboardOp::Paste) KyEdit::pasteFromClipboard(target);
            ok = true;
        }
    } catch (const std::exception &) {
        ok = false;
    }
    if (ok) {
        KyCommandDispatch::ran(qobject_cast<KyEditView *>(target), kCommandOf[int(op)]);
        if (op != ClipboardOp::Copy) {
            if (auto *view = qobject_cast<KyEditView *>(target)) {
                if (fileinfoclass *doc = getFileInfoClassForEdit(view)) documentsController().setFileChanged(doc);
            }
        }
        return;
    }
    if (retry < kClipboardRetries) {
        // The UI thread never sleeps: the next try comes from a timer.
        QPointer<QObject> guard(target);
        QTimer::singleShot(clipboardRetryMs, this, [this, op, guard, retry] {
            if (guard) EditClipboardWork(op, guard, retry + 1);
        });
        return;
    }
    displayMessage(u"Failed. The clipboard may be locked or temporarily unavailable. Please try again later.", u"Error",
                   DM_ERROR, u"There's a problem with the clipboard.");
}

void TQVLMWForm::EditSelectAllClick()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    QObject *target = QApplication::focusWidget();
    if (auto *combo = qobject_cast<QComboBox *>(target)) {
        if (combo->lineEdit()) combo->lineEdit()->selectAll();
        return;
    }
    if (isEditControl(target)) {
        if (KyCommandDispatch::ask(qobject_cast<KyEditView *>(target), QsciScintilla::SCI_SELECTALL) !=
            KyCommandDispatch::Asked::Own)
            return;
        KyEdit::selectAll(target);
        KyCommandDispatch::ran(qobject_cast<KyEditView *>(target), QsciScintilla::SCI_SELECTALL);
    }
}

void TQVLMWForm::EditDeleteLineClick() { sendToFocusedView(this, QsciScintilla::SCI_LINEDELETE); }
void TQVLMWForm::EditDeleteToEndOfLineClick() { sendToFocusedView(this, QsciScintilla::SCI_DELLINERIGHT); }
void TQVLMWForm::EditDeleteWordToLeftClick() { sendToFocusedView(this, QsciScintilla::SCI_DELWORDLEFT); }
void TQVLMWForm::EditDeleteWordToRightClick() { sendToFocusedView(this, QsciScintilla::SCI_DELWORDRIGHT); }
void TQVLMWForm::EditHiddenShiftPlusEnterClick() { sendToFocusedView(this, QsciScintilla::SCI_NEWLINE); }
void TQVLMWForm::EditDuplicateLineClick() { KyEditCommands::duplicateLine(focusedView(this)); }
void TQVLMWForm::EditClearHighlightsClick() { KyEditCommands::clearHighlights(lastEditView()); }

void TQVLMWForm::EditGoToLineClick()
{
    KyEditView *view = lastEditView();
    if (!prg || !prg->vol.firstIdle.load() || !view || !view->editDocument()) return;
    TGoToLineForm form(this);
    const int64_t lines = view->editDocument()->lineCount();
    if (lines == 0) {
        displayMessage(u"This document is empty. Can't go to a line.", u"Quorvale: Document Empty", DM_INFO,
                       u"This document is empty.");
        return;
    }
    form.GoToLineLabel->setText(QStringLiteral("Go to &line (1-%1):").arg(lines));
    const bool ok = goToLineAnswerer ? goToLineAnswerer(form) : form.exec() == QDialog::Accepted;
    if (!ok) return;
    const KyEditCommands::GoToLineResult r = KyEditCommands::resolveGoToLine(view, form.GoToLineEdit->text(),
                                                                             form.GoToCharEdit->text());
    if (r.target >= 0) {
        KyEdit::setCursorOffset(view, r.target, KyEdit::OFFSET_FLASH);
        view->SendScintilla(QsciScintilla::SCI_SCROLLCARET);
        KySetFocus(view);
    }
    if (r.lineInvalid) {
        const std::u16string t = QStringLiteral("Valid line numbers are 1 to %1.").arg(lines).toStdU16String();
        displayMessage(t.c_str(), u"Quorvale: Invalid Line Number", DM_ERROR, u"The line number entered is invalid.");
    } else if (r.charInvalid) {
        displayMessage(u"You've entered an invalid character position.", u"Quorvale: Invalid Character Position",
                       DM_ERROR, u"The character position is invalid.");
    }
}

// ---------------------------------------------------------------------------
// bookmarks

void TQVLMWForm::EditorPopupToggleBookmarkClick2(int n)
{
    KyEditCommands::toggleBookmark(editorWindow(), lastEditView(), n);
}

void TQVLMWForm::EditorPopupGotoBookmarkClick2(int n) { KyEditCommands::gotoBookmark(lastEditView(), n); }

void TQVLMWForm::EditGotoBookmarkPopup()
{
    KyEditDocument *doc = lastEditView() ? lastEditView()->editDocument() : nullptr;
    for (int n = 0; n < KyEditCommands::kBookmarkCount; ++n)
        if (QAction *a = action(QStringLiteral("EditGotoBookmark%1").arg(n).toLatin1().constData()))
            a->setEnabled(doc && KyEditCommands::hasBookmark(doc, n));
}

void TQVLMWForm::EditToggleBookmarkPopup()
{
    KyEditDocument *doc = lastEditView() ? lastEditView()->editDocument() : nullptr;
    for (int n = 0; n < KyEditCommands::kBookmarkCount; ++n)
        if (QAction *a = action(QStringLiteral("EditToggleBookmark%1").arg(n).toLatin1().constData()))
            a->setChecked(doc && KyEditCommands::hasBookmark(doc, n));
}

// ---------------------------------------------------------------------------
// folding

using KyEditCommands::FoldScope;
void TQVLMWForm::EditFoldFoldAllTopFoldsClick()
{
    KyEditCommands::foldIn(lastEditView(), -1, FoldScope::TopFolds, true);
}
void TQVLMWForm::EditFoldUnfoldAllTopFoldsClick()
{
    KyEditCommands::foldIn(lastEditView(), -1, FoldScope::TopFolds, false);
}
void TQVLMWForm::EditFoldFoldAllClick() { KyEditCommands::foldIn(lastEditView(), -1, FoldScope::AllFolds, true); }
void TQVLMWForm::EditFoldUnfoldAllClick() { KyEditCommands::foldIn(lastEditView(), -1, FoldScope::AllFolds, false); }

void TQVLMWForm::EditFoldFoldCurrentTopClick()
{
    KyEditView *view = lastEditView();
    if (!view) return;
    const int64_t parent = KyEditCommands::caretFoldParent(view);
    if (parent < 0) {
        QApplication::beep();
        return;
    }
    view->SendScintilla(QsciScintilla::SCI_FOLDLINE, uintptr_t(parent),
                        intptr_t(QsciScintilla::SC_FOLDACTION_CONTRACT));
}

void TQVLMWForm::EditFoldFoldTopsHereClick()
{
    KyEditCommands::foldIn(lastEditView(), KyEditCommands::caretFoldParent(lastEditView()), FoldScope::TopFolds, true);
}
void TQVLMWForm::EditFoldFoldAllHereClick()
{
    KyEditCommands::foldIn(lastEditView(), KyEditCommands::caretFoldParent(lastEditView()), FoldScope::AllFolds, true);
}
void TQVLMWForm::EditFoldUnfoldAllHereClick()
{
    KyEditCommands::foldIn(lastEditView(), KyEditCommands::caretFoldParent(lastEditView()), FoldScope::AllFolds, false);
}
void TQVLMWForm::EditFoldUnfoldTopsHereClick()
{
    KyEditCommands::foldIn(lastEditView(), KyEditCommands::caretFoldParent(lastEditView()), FoldScope::TopFolds, false);
}

// ---------------------------------------------------------------------------
// the editor's context menu: links and colours under the caret, Open File

QString TQVLMWForm::getLinkUnderCaret(KyEditView *view, unsigned flags)
{
    if (!view || !view->editDocument()) return {};
    const QPoint caret = KyEdit::getCursorTPoint(view);
    const QString line = KyEdit::getLine(view, caret.y());
    fileinfoclass *doc = getFileInfoClassForEdit(view);
    // While the program closes, references are always decoded.
    const bool css = doc && !isShuttingDown() && doc->getFileType() == fileinfoclass::FILETYPE_CSS;
    return KyCaretLinks::linkAt(line, caret.x(), flags, css);
}

QString TQVLMWForm::getColorUnderCaret(KyEditView *view)
{
    if (!view || !view->editDocument()) return {};
    const QPoint caret = KyEdit::getCursorTPoint(view);
    const std::u16string line = KyEdit::getLine(view, caret.y()).toStdU16String();
    const QPoint at(caret.x(), 0);
    KyStuff::String hex;
    if (KyStuff::isCursorUnderColor(at, line.c_str(), &hex))
        return QString::fromUtf16(hex.c_str(), qsizetype(hex.length())).remove(u'#');
    StrStore word;
    if (!KyStuff::isCursorUnderToken(at, line.c_str(), &word) || word.isEmpty() || !KyEngine::PMQGetString5W) return {};
    // The engine knows the CSS colour names: their hex value, null for other words.
    const char16_t *value = KyEngine::PMQGetString5W(QVE_LOOKUP_COLOR, word.c_str());
    return value ? QString::fromUtf16(value).remove(u'#') : QString();
}

void TQVLMWForm::EditorPopupMenuPopup()
{
    KyEditView *view = lastEditView();
    if (!view) return;
    const QPoint caret = KyEdit::getCursorTPoint(view);
    const std::u16string line = KyEdit::getLine(view, caret.y()).toStdU16String();
    const bool link = KyStuff::isCursorUnderLink(QPoint(caret.x(), 0), line.c_str());
    const bool color = !link && !getColorUnderCaret(view).isEmpty();
    for (const char *name : {"EditorPopupCopyLink", "EditorPopupOpenLink"})
        if (QAction *a = action(name)) a->setVisible(link);
    if (QAction *a = action("EditorPopupOpenColorLink")) a->setVisible(color);
    if (QAction *a = action("EditorPopupLinkSep")) a->setVisible(link || color);
    const bool empty = KyEdit::isEmpty(view), readOnly = KyEdit::isReadOnly(view);
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (QAction *a = action("EditorPopupSave")) a->setEnabled(doc && KyDocuments::canSave(*doc));
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const bool clipboardText = clipboard->mimeData() && clipboard->mimeData()->hasText();
    if (QAction *a = action("EditorPopupPaste")) a->setEnabled(clipboardText && !readOnly);
    for (const char *name : {"EditorPopupSelectAll", "EditorPopupValidate", "EditorPopupValidateWithWizard"})
        if (QAction *a = action(name)) a->setEnabled(!empty);
    for (const char *name : {"EditorPopupSelection", "EditToggleBookmark", "EditGotoBookmark", "FoldSubmenu"}) {
        if (auto *menu = findChild<QMenu *>(QLatin1String(name)))
            menu->menuAction()->setEnabled(std::string_view(name) == "EditorPopupSelection" ? view->hasSelection()
                                                                                            : !empty);
    }
}

void TQVLMWForm::EditorPopupCopyLinkClick()
{
    const QString link = getLinkUnderCaret(lastEditView(), 0);
    if (link.isEmpty()) return;
    QGuiApplication::clipboard()->setText(link);
    setStatusBarTextEx((QStringLiteral("Copied: ") + link).toStdU16String().c_str(), ST_NOTICE);
}

void TQVLMWForm::EditorPopupOpenLinkClick()
{
    const QString link = getLinkUnderCaret(lastEditView(), 0);
    if (link.isEmpty() || !KyEngine::PMQDisplayHelpW) return;
    KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_OPEN_ADDRESS, link.toStdU16String().c_str(), 0);
}

void TQVLMWForm::EditorPopupOpenColorLinkClick()
{
    const QString hex = getColorUnderCaret(lastEditView());
    if (hex.isEmpty() || !KyEngine::PMQDisplayHelpW) return;
    const QString templ = prg && prg->config ? QString::fromUtf16(prg->config->OpenColorURL.c_str(),
                                                                  qsizetype(prg->config->OpenColorURL.length()))
                                             : QString();
    const QString address = KyCaretLinks::colorAddress(templ, hex);
    KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_OPEN_ADDRESS, address.toStdU16String().c_str(), 0);
}

void TQVLMWForm::EditorPopupOpenFileClick()
{
    KyEditView *view = lastEditView();
    QString name = KyCaretLinks::fileNameFromSelection(view ? view->selectionText() : QString());
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (doc && KyDocuments::fileExists(*doc) && !name.isEmpty() && !QDir::isAbsolutePath(name)) {
        const StrStore &path = KyDocuments::getFullTarget(*doc);
        const QString base = QFileInfo(QString::fromUtf16(path.c_str(), qsizetype(path.length()))).absolutePath();
        name = QDir::cleanPath(QDir(base).filePath(name));
    }
    addNewFileTab(StrStore(name));
}
