// The edit commands over KyEditHost.  Each command acts on the focused
// control or the document view that last had the focus, and asks the editor
// command hooks first where a key would (src/editor/typing).
#include "mainwindow/controllers/KyEditController.h"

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

// The window as the editor command layer sees it, answered by the host.
class KyEditController::EditorWindow : public KyEditorWindow {
public:
    explicit EditorWindow(KyEditHost &host) : m_host(host) {}
    KyEditView *lastEditView() const override { return m_host.lastEditView(); }
    void setStatusBarText(const QString &text, unsigned kinds) override
    {
        const std::u16string t = text.toStdU16String();
        m_host.setStatusText(t.c_str(), kinds);
    }
    bool isDocumentView(const QObject *control) const override
    {
        // The control is tested for null first, as a missing document view is null too and would
        // compare equal to it.
        return control && (control == m_host.documentView(0) || control == m_host.documentView(1));
    }
    bool isXHTMLView(KyEditView *view) const override
    {
        // A view without a document is answered as not XHTML, which keeps isXHTML from being
        // handed a null document.
        return view && view->editDocument() && KyDocuments::isXHTML(view->editDocument());
    }
    void recordRepeatLast(QObject *sender) override
    {
        // KyRepeatLast() may give null, in which case the command still runs and is just not
        // recorded for repeating.
        if (RepeatLastClass *record = KyRepeatLast()) record->record(sender, RepeatLastClass::KIND_MENU_ITEM);
    }
    void markDocumentChanged() override
    {
        // Works on the document of the current tab rather than on a particular view. A document
        // already flagged as changed since its results is left alone, so repeated edits do not run
        // setDocChanged2 again.
        QTabBar *tabs = m_host.currentTabControl();
        if (!tabs) {
            PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
            return;
        }
        fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(tabs, tabs->currentIndex());
        if (doc && !(doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS)) KyDocuments::setDocChanged2(*doc);
    }

private:
    KyEditHost &m_host;
};

namespace {

bool smartIndent() { return prg && prg->iface && (prg->iface->Flags4 & interfaceclass::Flags4Bits::SMART_INDENT); }

} // namespace

// The editor window keeps a reference to the same host, so the host must outlive this controller
// and the object it owns.
KyEditController::KyEditController(KyEditHost &host)
    : m_host(host), m_editorWindow(std::make_unique<EditorWindow>(host))
{}

// Defined in this file because EditorWindow is complete only here, and the unique_ptr needs the
// full type to delete it.
KyEditController::~KyEditController() = default;

KyEditorWindow &KyEditController::editorWindow() { return *m_editorWindow; }

// The cast gives null for no focus and for other kinds of widget alike, so commands built on this
// do nothing while, say, a text field has the focus.
KyEditView *KyEditController::focusedView() const { return qobject_cast<KyEditView *>(m_host.focusedWidget()); }

void KyEditController::sendToFocusedView(int message)
{
    // The message goes through KyCommandDispatch::run and not straight to the view, so the command
    // hooks get their say as they would for a key.
    if (KyEditView *view = focusedView()) KyCommandDispatch::run(view, message);
}

void KyEditController::initMenus()
{
    // Ten items in each bookmark menu: Ctrl+Shift+n toggles, Ctrl+n goes.
    QMenu *toggle = m_host.menu("EditToggleBookmark");
    QMenu *go = m_host.menu("EditGotoBookmark");
    // Both menus must exist, or neither gets items. The loop adds new actions at each call, so
    // this function is meant to run once. The object names set here are the ones the two popup
    // handlers look up later, so name and number must stay in step.
    for (int n = 0; toggle && go && n < KyEditCommands::kBookmarkCount; ++n) {
        const QString caption = QStringLiteral("Bookmark &%1").arg(n);
        QAction *t = toggle->addAction(caption);
        t->setObjectName(QStringLiteral("EditToggleBookmark%1").arg(n));
        // A click flips the check mark by itself. EditToggleBookmarkPopup sets it again from the
        // document each time the menu opens, so the mark does not need to follow edits in between.
        t->setCheckable(true);
        t->setData(n);
        t->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+%1").arg(n)));
        QObject::connect(t, &QAction::triggered, t, [this, n] { EditorPopupToggleBookmarkClick2(n); });
        QAction *g = go->addAction(caption);
        g->setObjectName(QStringLiteral("EditGotoBookmark%1").arg(n));
        g->setData(n);
        g->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(n)));
        QObject::connect(g, &QAction::triggered, g, [this, n] { EditorPopupGotoBookmarkClick2(n); });
        m_host.addWindowAction(t);
        m_host.addWindowAction(g);
    }
    if (toggle) QObject::connect(toggle, &QMenu::aboutToShow, toggle, [this] { EditToggleBookmarkPopup(); });
    // The document views open the editor's context menu.
    if (QMenu *popup = m_host.menu("EditorPopupMenu")) {
        // Must come after the numbered items have been added above, because the mirrors take over
        // the source menus' items as they stand.
        addSharedSubmenus(popup);
        QObject::connect(popup, &QMenu::aboutToShow, popup, [this] { EditorPopupMenuPopup(); });
        for (int i = 0; i < 2; ++i) {
            KyEditView *view = m_host.documentView(i);
            if (!view) continue;
            // With this policy the view only emits a signal on a context click, and the popup
            // below opens at the mouse pointer in place of the view's own menu.
            view->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(view, &QWidget::customContextMenuRequested, popup,
                             [popup](const QPoint &) { popup->popup(QCursor::pos()); });
        }
    }
    if (go) QObject::connect(go, &QMenu::aboutToShow, go, [this] { EditGotoBookmarkPopup(); });
}

// The context menu shows the Tags menu as "Insert", and the Edit menu's
// bookmark and fold submenus, each as a submenu of its own holding the same
// items: the popup enables its submenus without touching the Edit menu's.
void KyEditController::addSharedSubmenus(QMenu *popup)
{
    struct Shared {
        const char *name, *menu;
        const char *caption;
        const char *before; // the popup's item it goes in front of
    };
    // The order of the rows is the order in the menu. Three of them go in front of the same
    // separator, each directly before it, so they come out as Toggle Bookmark, Goto Bookmark,
    // Fold.
    const Shared shared[] = {
        {"EditorPopupInsert", "TagsMenu", "&Insert", "EditorPopupOpenFile"},
        {"EditorPopupToggleBookmark", "EditToggleBookmark", "Toggle &Bookmark", "EditorPopupSep1"},
        {"EditorPopupGotoBookmark", "EditGotoBookmark", "&Goto Bookmark", "EditorPopupSep1"},
        {"EditorPopupFoldSubmenu", "FoldSubmenu", "Fol&d", "EditorPopupSep1"},
    };
    for (const Shared &s : shared) {
        QMenu *source = m_host.menu(s.menu);
        if (!source) continue;
        auto *mirror = new QMenu(QString::fromUtf8(s.caption), popup);
        mirror->menuAction()->setObjectName(QLatin1String(s.name));
        // The source's items as they are when it opens, and its own preparation.
        QObject::connect(mirror, &QMenu::aboutToShow, source, [mirror, source] {
            // actions() returns a copy of the list, so removing from the menu while looping over
            // it does no harm. The actions belong to the source menu and are only taken out of the
            // mirror, not deleted.
            for (QAction *a : mirror->actions())
                mirror->removeAction(a);
            // Running the source's own handlers first brings its check marks and enabled states up
            // to date; the items are taken afterwards, so anything those handlers add or remove is
            // included.
            emit source->aboutToShow();
            mirror->addActions(source->actions());
        });
        mirror->addActions(source->actions());
        // insertMenu appends the submenu at the end when the item to go in front of is not found,
        // so a renamed item moves the submenu but does not lose it.
        popup->insertMenu(popup->findChild<QAction *>(QLatin1String(s.before)), mirror);
    }
}

// ---------------------------------------------------------------------------
// selection tools

void KyEditController::IndentBtnClick()
{
    // Acts on the view that last had the focus, so it also works when a toolbar button has taken
    // it. With tabs in use and a selection, each line gets a tab put in front; otherwise the
    // dispatcher runs an indent command chosen by the smart indent setting.
    KyEditView *view = m_host.lastEditView();
    if (!view) return;
    if (prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::USE_TABS) && view->hasSelection()) {
        KyEditTools::invokeEditorLinesCommand(editorWindow(), view, QStringLiteral("\t"), KyLineTools::LINES_PREFIX);
        return;
    }
    KyCommandDispatch::run(view, smartIndent() ? KyCommand::INDENT_TO_PREVIOUS : KyCommand::INDENT);
}

void KyEditController::UnindentBtnClick()
{
    KyEditView *view = m_host.lastEditView();
    QWidget *focus = QApplication::focusWidget();
    // Stricter than IndentBtnClick: the focus must be in one of the two document views, otherwise
    // nothing is changed.
    if (!view || (focus != m_host.documentView(0) && focus != m_host.documentView(1))) return;
    if (prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::USE_TABS) && view->hasSelection()) {
        KyEditTools::invokeEditorLinesCommand(editorWindow(), view, QString(), KyLineTools::LINES_UNINDENT);
        return;
    }
    KyCommandDispatch::run(view, smartIndent() ? KyCommand::UNINDENT_TO_PREVIOUS : KyCommand::UNINDENT);
}

// Each use defines one handler that differs from its neighbours only in the tool and in the object
// name of its menu item. The name is looked up when the command runs, so it must match the
// action's object name exactly. The handler must also be declared in the class.
#define KY_TEXT_TOOL(handler, item, tool)                                                       \
    void KyEditController::handler()                                                            \
    {                                                                                           \
        KyEditTools::runTextTool(editorWindow(), KyTextTools::Tool::tool, m_host.action(item)); \
    }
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

#define KY_BREAK_TOOL(handler, item, tool)                                                            \
    void KyEditController::handler()                                                                  \
    {                                                                                                 \
        KyEditTools::runBreakTool(editorWindow(), KyEditTools::BreakTool::tool, m_host.action(item)); \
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
    void KyEditController::handler()                                                                 \
    {                                                                                                \
        editorWindow().recordRepeatLast(m_host.action(item));                                        \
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

void KyEditController::EditorPopupEndInBRClick()
{
    // Passes null for the view, as the enclose handlers above do. It makes no recordRepeatLast
    // call of its own, unlike the handlers written with KY_LINES_TOOL.
    KyEditTools::invokeEditorLinesCommand(editorWindow(), nullptr, QStringLiteral("br"), KyLineTools::LINES_LINE_END);
}

// The command is recorded before the sort, so it can be repeated whether or not the sort changes
// anything.
#define KY_SORT_TOOL(handler, item, flags)                    \
    void KyEditController::handler()                          \
    {                                                         \
        editorWindow().recordRepeatLast(m_host.action(item)); \
        KySortEditLines(m_host.lastEditView(), flags);        \
    }
// The flags combine freely: KY_SORT_CASE makes the comparison case-sensitive and
// KY_SORT_DESCENDING reverses the order, so 0 means ascending without regard to case.
KY_SORT_TOOL(EditPopupSortLinesCaseAscendingClick, "EditPopupSortLinesCaseAscending", KY_SORT_CASE)
KY_SORT_TOOL(EditPopupSortLinesCaseDescendingClick, "EditPopupSortLinesCaseDescending",
             KY_SORT_CASE | KY_SORT_DESCENDING)
KY_SORT_TOOL(EditPopupSortLinesNoCaseAscendingClick, "EditPopupSortLinesNoCaseAscending", 0)
KY_SORT_TOOL(EditPopupSortLinesNoCaseDescendingClick, "EditPopupSortLinesNoCaseDescending", KY_SORT_DESCENDING)
#undef KY_SORT_TOOL

void KyEditController::EditorPopupEncloseInCustomElementClick()
{
    // Starts from the element used last. With Shift held and such a name present, the question is
    // skipped and the name is used again; without a remembered name the question comes even with
    // Shift.
    QString name = QString::fromUtf16(lastCustomElement.c_str(), qsizetype(lastCustomElement.length()));
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    if (!shift || name.isEmpty()) {
        bool ok = false;
        if (customElementAnswerer) {
            // When set, customElementAnswerer takes the dialog's place. Its return value says
            // whether to go on, and the name is passed to it for the answer.
            ok = customElementAnswerer(name);
        } else {
            KyTDInfo info;
            info.inputText = new StrStore(lastCustomElement);
            info.inputType = 0;
            info.setFooterInfo(u"Attributes are allowed; example: span class=\"myclass\"", 0);
            const int r = KyInputTaskDialogMBW(
                m_host.dialogParent(),
                u"Please enter the element name. Each selected line will be enclosed with this element's start and "
                u"end tags.\n\nDo not enter the '&lt;' and '&gt;' characters. For example, for the \"span\" element, "
                u"enter only \"span\" without the quotes.\n",
                u"Quorvale: Specify Element Name", MB_OKCANCEL, u"What element do you want to enclose each line in?",
                &info);
            // Only OK takes over the typed text. On any other result the name is dropped below and
            // lastCustomElement stays as it was.
            ok = r == IDOK;
            if (ok && info.inputText)
                name = QString::fromUtf16(info.inputText->c_str(), qsizetype(info.inputText->length()));
        }
        if (!ok) {
            m_host.setStatusText(u"Canceled.", KyWindowHost::STATUS_NOTICE);
            return;
        }
    }
    // An empty answer ends the command quietly, before anything is recorded or remembered, so the
    // last good name is still there for the next Shift use.
    if (name.isEmpty()) return;
    editorWindow().recordRepeatLast(m_host.action("EditorPopupEncloseInCustomElement"));
    KyEditTools::invokeEditorLinesCommand(editorWindow(), nullptr, name, 0);
    lastCustomElement = StrStore(name);
}

// ---------------------------------------------------------------------------
// edit menu

namespace {

// Tip bit of the empty-clipboard tip (TipFlags) and how many pastes check it.
constexpr uint32_t TIP_EMPTY_CLIPBOARD = 0x10000000;
// Counts pastes, not tips: after three pastes the clipboard is no longer examined, whether or not
// it was empty in any of them.
constexpr int kPasteChecks = 3;

// Plain text boxes count as well as the editor's views. Combo boxes do not, which is why undo and
// select-all handle those before coming to this test.
bool isEditControl(QObject *o) { return qobject_cast<KyEditView *>(o) || qobject_cast<QPlainTextEdit *>(o); }

} // namespace

namespace {

// Asks whether to take back (or bring again) the document's last major change
// when the editor has no step of its own left.
bool askMajorChange(QWidget *owner, const fileinfoclass *snapshot, bool undo)
{
    // The stored text of the change is quoted when there is one: with "Tidy" the question reads:
    // Are you sure you want to undo "Tidy"? Otherwise a general wording is used. Only Yes gives
    // true, so closing the dialog counts as a refusal.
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

// Asks before a swap loses the edits made to the document since its change.
bool askLoseChanges(QWidget *owner, bool undo)
{
    // Reached only when the document has modifications, since a swap puts the whole snapshot in
    // its place and the later edits go with the old document.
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

void KyEditController::swapMajorChange(bool undo)
{
    // Undo and redo share this code and differ in which snapshot is taken and on which side the
    // old document is hung. With no active document or no snapshot there is nothing to do.
    fileinfoclass *doc = m_host.activeDocument();
    fileinfoclass *snapshot = doc ? (undo ? doc->undoSnapshot : doc->redoSnapshot) : nullptr;
    if (!snapshot) return;
    // Asked before any pointer is touched, so a refusal leaves the document and its snapshots
    // exactly as they were.
    if (doc->editDocument && doc->editDocument->isModified() && !askLoseChanges(m_host.dialogParent(), undo)) return;
    const char16_t *place = undo ? u"TQVLMWForm::EditUndoLastMajorChangeClick()"
                                 : u"TQVLMWForm::EditRedoLastMajorChangeClick()";
    fileinfoclass::List *list = doc->documentList;
    // The document must still be in its own list, as the replacement further down works on that
    // list. Checking here lets the function leave before the snapshots are relinked.
    bool found = false;
    for (uint64_t i = 0; list && i < list->size(); ++i)
        found = found || list->at(i) == doc;
    if (!found || !prg) {
        PMQError(0, place, u"could not get ficindex");
        return;
    }
    // The snapshot takes the document's place and keeps the document as its opposite step.
    if (undo) {
        // The link is cleared before the document is hung on the snapshot. Otherwise each would
        // hold the other, and undoing would leave a loop in place of a chain. After an undo the
        // snapshot is current and the old document is its redo step.
        doc->undoSnapshot = nullptr;
        KyDocuments::setMajorRedo(*snapshot, doc);
    } else {
        doc->redoSnapshot = nullptr;
        KyDocuments::setMajorUndo(*snapshot, doc, nullptr);
    }
    // The content now shown need not match the file on disk, so it is marked as not saved.
    KyDocuments::setSaved(*snapshot, false);
    // A failure here is logged, and the window is still told to show the snapshot, because the
    // links between the two documents have already been changed.
    if (tabinfoclass::updateForFileInfoChange(&prg->vol.tabInfos, snapshot, doc, list,
                                              tabinfoclass::CHANGE_REPLACE_IN_LIST | tabinfoclass::CHANGE_REFRESH_TABS |
                                                  tabinfoclass::CHANGE_NO_SELECT) < 0)
        PMQError(0, place, u"tabinfoclass::UpdateForFileInfoChange() failed");
    m_host.showReplacedDocument(doc, snapshot);
}

void KyEditController::EditUndoClick()
{
    // Commands are ignored until the first idle pass has set firstIdle; the redo, select-all and
    // go-to-line commands keep the same rule.
    if (!prg || !prg->vol.firstIdle.load()) return;
    QObject *control = QApplication::focusWidget();
    // An editable combo box undoes in its own line edit. One without a line edit has no text to
    // undo, and either way the documents are not touched.
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        if (combo->lineEdit()) combo->lineEdit()->undo();
        return;
    }
    try {
        if (isEditControl(control) && !KyEdit::isReadOnly(control) && KyEdit::canUndo(control)) {
            auto *view = qobject_cast<KyEditView *>(control);
            // Any answer but Own means the editor must not carry out the command itself, so
            // nothing is undone and ran() is not called. For a plain text box the view is null.
            if (KyCommandDispatch::ask(view, QsciScintilla::SCI_UNDO) != KyCommandDispatch::Asked::Own) return;
            {
                // The inner block ends the quiet period before ran() is called, so whatever ran()
                // sets off sees normal change handling. An exception also ends it, through
                // unwinding.
                const KyQuietChanges quiet(qobject_cast<KyEditView *>(control)); // a step may be a replace-all
                KyEdit::undo(control);
            }
            KyCommandDispatch::ran(view, QsciScintilla::SCI_UNDO);
        } else if (isEditControl(control) && !KyEdit::isReadOnly(control)) {
            // Reached when the editor has no step of its own left. A writable control is still
            // required, so a major change cannot be taken back from a read-only one.
            const fileinfoclass *doc = m_host.activeDocument();
            if (doc && doc->undoSnapshot && askMajorChange(m_host.dialogParent(), doc->undoSnapshot, true))
                EditUndoLastMajorChangeClick();
        }
    } catch (const std::exception &e) {
        const std::u16string t = (QStringLiteral("Undo failed: ") + QString::fromUtf8(e.what())).toStdU16String();
        m_host.setStatusText(t.c_str(), KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
    }
}

void KyEditController::EditRedoClick()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    QObject *control = QApplication::focusWidget();
    try {
        // The mirror of EditUndoClick: the editor's own steps come first, and only when there are
        // none is the document's redoSnapshot offered. swapMajorChange sets that snapshot when a
        // major change is undone.
        if (isEditControl(control) && !KyEdit::isReadOnly(control) && KyEdit::canRedo(control)) {
            auto *view = qobject_cast<KyEditView *>(control);
            if (KyCommandDispatch::ask(view, QsciScintilla::SCI_REDO) != KyCommandDispatch::Asked::Own) return;
            {
                const KyQuietChanges quiet(qobject_cast<KyEditView *>(control)); // a step may be a replace-all
                KyEdit::redo(control);
            }
            KyCommandDispatch::ran(view, QsciScintilla::SCI_REDO);
        } else if (isEditControl(control) && !KyEdit::isReadOnly(control)) {
            const fileinfoclass *doc = m_host.activeDocument();
            if (doc && doc->redoSnapshot && askMajorChange(m_host.dialogParent(), doc->redoSnapshot, false))
                EditRedoLastMajorChangeClick();
        }
    } catch (const std::exception &e) {
        const std::u16string t = (QStringLiteral("Redo failed: ") + QString::fromUtf8(e.what())).toStdU16String();
        m_host.setStatusText(t.c_str(), KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
    }
}

// Cut and copy start with try 0, the one at which the command hooks are asked.
void KyEditController::EditCutClick() { EditClipboardWork(ClipboardOp::Cut, QApplication::focusWidget(), 0); }
void KyEditController::EditCopyClick() { EditClipboardWork(ClipboardOp::Copy, QApplication::focusWidget(), 0); }

void KyEditController::EditPasteClick() { EditPasteInto(QApplication::focusWidget()); }

void KyEditController::EditPasteInto(QObject *target)
{
    // The target is a parameter so that a caller can paste into a control other than the focused
    // one. The window must be active all the same.
    if (!target || !m_host.isActiveWindow()) return;
    if (m_pasteChecks < kPasteChecks && prg && prg->iface) {
        // Raised before the clipboard is looked at, so a paste that finds text uses up one of the
        // checks too. The tip does not replace the paste, which is still tried below.
        ++m_pasteChecks;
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

void KyEditController::EditClipboardWork(ClipboardOp op, QObject *target, int retry)
{
    // These conditions are tested again at each retry, so a shutdown that begins while a try is
    // waiting ends the chain without a message.
    if (!isEditControl(target) || !prg || !prg->vol.firstIdle.load() || m_host.isShuttingDown()) return;
    // Indexed by the numeric value of ClipboardOp, so the entries must stay in the order of its
    // enumerators: cut, copy, paste.
    static constexpr int kCommandOf[] = {QsciScintilla::SCI_CUT, QsciScintilla::SCI_COPY, QsciScintilla::SCI_PASTE};
    // The hooks are asked once, not again at each retry.
    if (retry == 0 && KyCommandDispatch::ask(qobject_cast<KyEditView *>(target), kCommandOf[int(op)]) !=
                          KyCommandDispatch::Asked::Own)
        return;
    bool ok = false;
    auto *view = qobject_cast<KyEditView *>(target);
    // The change counter is read before the operation and compared afterwards, which tells a paste
    // that altered the text from one that did nothing. A plain text box has no view, so its count
    // stays 0 and no document is marked.
    const uint64_t changesBefore = view && view->editDocument() ? view->editDocument()->textChanges() : 0;
    try {
        // When set, clipboardSeam does the work in place of the real clipboard and its result
        // decides on success or retry. The real calls report failure by throwing.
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
        // Reported once, after the try that worked, and not for the failed tries before it.
        KyCommandDispatch::ran(qobject_cast<KyEditView *>(target), kCommandOf[int(op)]);
        // The editor's own change sets the saved state; an empty clipboard changes nothing.
        if (op != ClipboardOp::Copy && view && view->editDocument() &&
            view->editDocument()->textChanges() != changesBefore)
            m_host.markChangedSinceResults(view);
        return;
    }
    // The first try has number 0, so with N retries allowed there are N + 1 tries before the
    // message below appears.
    if (retry < kClipboardRetries) {
        // The UI thread never sleeps: the next try comes from a timer.
        QPointer<QObject> guard(target);
        // The target is the timer's context, so a control destroyed in the meantime cancels the
        // call, and the guarded pointer is checked again before use. The waiting call uses this
        // controller as well.
        QTimer::singleShot(clipboardRetryMs, target, [this, op, guard, retry] {
            if (guard) EditClipboardWork(op, guard, retry + 1);
        });
        return;
    }
    m_host.displayMessage(u"Failed. The clipboard may be locked or temporarily unavailable. Please try again later.",
                          u"Error", KyWindowHost::BOX_ERROR, u"There's a problem with the clipboard.");
}

void KyEditController::EditSelectAllClick()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    QObject *target = QApplication::focusWidget();
    // As with undo, a combo box is served through its line edit and the command ends there.
    if (auto *combo = qobject_cast<QComboBox *>(target)) {
        if (combo->lineEdit()) combo->lineEdit()->selectAll();
        return;
    }
    if (isEditControl(target)) {
        // Selecting all goes through the same two steps as an edit: the hooks may take the command
        // over, and they are told when the editor has carried it out.
        if (KyCommandDispatch::ask(qobject_cast<KyEditView *>(target), QsciScintilla::SCI_SELECTALL) !=
            KyCommandDispatch::Asked::Own)
            return;
        KyEdit::selectAll(target);
        KyCommandDispatch::ran(qobject_cast<KyEditView *>(target), QsciScintilla::SCI_SELECTALL);
    }
}

// These five share sendToFocusedView and so do nothing unless an editor view has the focus. The
// remembered last view is not used for them, which keeps a deletion from landing in a view the
// user is not typing in.
void KyEditController::EditDeleteLineClick() { sendToFocusedView(QsciScintilla::SCI_LINEDELETE); }
void KyEditController::EditDeleteToEndOfLineClick() { sendToFocusedView(QsciScintilla::SCI_DELLINERIGHT); }
void KyEditController::EditDeleteWordToLeftClick() { sendToFocusedView(QsciScintilla::SCI_DELWORDLEFT); }
void KyEditController::EditDeleteWordToRightClick() { sendToFocusedView(QsciScintilla::SCI_DELWORDRIGHT); }
void KyEditController::EditHiddenShiftPlusEnterClick() { sendToFocusedView(QsciScintilla::SCI_NEWLINE); }
// Given null when no editor view has the focus, whereas the highlights below are cleared in the
// last view even while the focus is elsewhere.
void KyEditController::EditDuplicateLineClick() { KyEditCommands::duplicateLine(focusedView()); }
void KyEditController::EditClearHighlightsClick() { KyEditCommands::clearHighlights(m_host.lastEditView()); }

void KyEditController::EditGoToLineClick()
{
    KyEditView *view = m_host.lastEditView();
    if (!prg || !prg->vol.firstIdle.load() || !view || !view->editDocument()) return;
    TGoToLineForm form(m_host.dialogParent());
    // The count supplies the upper limit in the label and in the error message: 120 lines give
    // "1-120". Zero lines leave no valid number to enter, so the dialog is not run.
    const int64_t lines = view->editDocument()->lineCount();
    if (lines == 0) {
        m_host.displayMessage(u"This document is empty. Can't go to a line.", u"Quorvale: Document Empty",
                              KyWindowHost::BOX_INFO, u"This document is empty.");
        return;
    }
    form.GoToLineLabel->setText(QStringLiteral("Go to &line (1-%1):").arg(lines));
    // goToLineAnswerer, when set, fills in the form and answers in place of the user. Both paths
    // leave the entered text in the same two fields, which are read below.
    const bool ok = goToLineAnswerer ? goToLineAnswerer(form) : form.exec() == QDialog::Accepted;
    if (!ok) return;
    const KyEditCommands::GoToLineResult r = KyEditCommands::resolveGoToLine(view, form.GoToLineEdit->text(),
                                                                             form.GoToCharEdit->text());
    // The target and the error marks are tested separately, so the caret can move and a message
    // still follow. A negative target leaves the caret and the focus alone.
    if (r.target >= 0) {
        KyEdit::setCursorOffset(view, r.target, KyEdit::OFFSET_FLASH);
        view->SendScintilla(QsciScintilla::SCI_SCROLLCARET);
        KySetFocus(view);
    }
    // A bad line number is reported alone; the character position is mentioned only when the line
    // was accepted.
    if (r.lineInvalid) {
        const std::u16string t = QStringLiteral("Valid line numbers are 1 to %1.").arg(lines).toStdU16String();
        m_host.displayMessage(t.c_str(), u"Quorvale: Invalid Line Number", KyWindowHost::BOX_ERROR,
                              u"The line number entered is invalid.");
    } else if (r.charInvalid) {
        m_host.displayMessage(u"You've entered an invalid character position.", u"Quorvale: Invalid Character Position",
                              KyWindowHost::BOX_ERROR, u"The character position is invalid.");
    }
}

// ---------------------------------------------------------------------------
// bookmarks

void KyEditController::EditorPopupToggleBookmarkClick2(int n)
{
    KyEditCommands::toggleBookmark(editorWindow(), m_host.lastEditView(), n);
}

void KyEditController::EditorPopupGotoBookmarkClick2(int n) { KyEditCommands::gotoBookmark(m_host.lastEditView(), n); }

void KyEditController::EditGotoBookmarkPopup()
{
    // Without a view or a document every item is disabled, because the test on doc comes before
    // hasBookmark is asked.
    KyEditDocument *doc = m_host.lastEditView() ? m_host.lastEditView()->editDocument() : nullptr;
    for (int n = 0; n < KyEditCommands::kBookmarkCount; ++n)
        if (QAction *a = m_host.action(QStringLiteral("EditGotoBookmark%1").arg(n).toLatin1().constData()))
            a->setEnabled(doc && KyEditCommands::hasBookmark(doc, n));
}

// setChecked does not emit triggered, so bringing the marks up to date here does not toggle any
// bookmark.
void KyEditController::EditToggleBookmarkPopup()
{
    KyEditDocument *doc = m_host.lastEditView() ? m_host.lastEditView()->editDocument() : nullptr;
    for (int n = 0; n < KyEditCommands::kBookmarkCount; ++n)
        if (QAction *a = m_host.action(QStringLiteral("EditToggleBookmark%1").arg(n).toLatin1().constData()))
            a->setChecked(doc && KyEditCommands::hasBookmark(doc, n));
}

// ---------------------------------------------------------------------------
// folding

using KyEditCommands::FoldScope;
// The four commands for the whole document pass -1 as the line and differ in two arguments: top
// folds or all folds, and true to fold or false to unfold.
void KyEditController::EditFoldFoldAllTopFoldsClick()
{
    KyEditCommands::foldIn(m_host.lastEditView(), -1, FoldScope::TopFolds, true);
}
void KyEditController::EditFoldUnfoldAllTopFoldsClick()
{
    KyEditCommands::foldIn(m_host.lastEditView(), -1, FoldScope::TopFolds, false);
}
void KyEditController::EditFoldFoldAllClick()
{
    KyEditCommands::foldIn(m_host.lastEditView(), -1, FoldScope::AllFolds, true);
}
void KyEditController::EditFoldUnfoldAllClick()
{
    KyEditCommands::foldIn(m_host.lastEditView(), -1, FoldScope::AllFolds, false);
}

void KyEditController::EditFoldFoldCurrentTopClick()
{
    KyEditView *view = m_host.lastEditView();
    if (!view) return;
    const int64_t parent = KyEditCommands::caretFoldParent(view);
    // A negative line means the caret is in no fold, and the beep is then the only response.
    if (parent < 0) {
        QApplication::beep();
        return;
    }
    // The contract action is used instead of a toggle, so repeating the command on a closed fold
    // leaves it closed.
    view->SendScintilla(QsciScintilla::SCI_FOLDLINE, uintptr_t(parent),
                        intptr_t(QsciScintilla::SC_FOLDACTION_CONTRACT));
}

void KyEditController::EditFoldFoldTopsHereClick()
{
    // The four commands for the caret's place differ from the whole-document ones only in the line
    // they pass, which is the fold parent of the caret.
    KyEditCommands::foldIn(m_host.lastEditView(), KyEditCommands::caretFoldParent(m_host.lastEditView()),
                           FoldScope::TopFolds, true);
}
void KyEditController::EditFoldFoldAllHereClick()
{
    KyEditCommands::foldIn(m_host.lastEditView(), KyEditCommands::caretFoldParent(m_host.lastEditView()),
                           FoldScope::AllFolds, true);
}
void KyEditController::EditFoldUnfoldAllHereClick()
{
    KyEditCommands::foldIn(m_host.lastEditView(), KyEditCommands::caretFoldParent(m_host.lastEditView()),
                           FoldScope::AllFolds, false);
}
void KyEditController::EditFoldUnfoldTopsHereClick()
{
    KyEditCommands::foldIn(m_host.lastEditView(), KyEditCommands::caretFoldParent(m_host.lastEditView()),
                           FoldScope::TopFolds, false);
}

// ---------------------------------------------------------------------------
// the editor's context menu: links and colours under the caret, Open File

QString KyEditController::getLinkUnderCaret(KyEditView *view, unsigned flags)
{
    if (!view || !view->editDocument()) return {};
    // Only the caret's own line is examined, so a link broken over two lines is seen as far as
    // that line goes.
    const QPoint caret = KyEdit::getCursorTPoint(view);
    const QString line = KyEdit::getLine(view, caret.y());
    fileinfoclass *doc = m_host.documentOf(view);
    // While the program closes, references are always decoded.
    const bool css = doc && !m_host.isShuttingDown() && doc->getFileType() == fileinfoclass::FILETYPE_CSS;
    return KyCaretLinks::linkAt(line, caret.x(), flags, css);
}

QString KyEditController::getColorUnderCaret(KyEditView *view)
{
    if (!view || !view->editDocument()) return {};
    const QPoint caret = KyEdit::getCursorTPoint(view);
    const std::u16string line = KyEdit::getLine(view, caret.y()).toStdU16String();
    // The text handed on is a single line, so the row is 0 and only the column is taken from the
    // caret.
    const QPoint at(caret.x(), 0);
    KyStuff::String hex;
    // A colour written out as a value is tried first, then the word under the caret as a colour
    // name. Both ways drop the "#", so callers get the bare digits, or an empty string when there
    // is no colour.
    if (KyStuff::isCursorUnderColor(at, line.c_str(), &hex))
        return QString::fromUtf16(hex.c_str(), qsizetype(hex.length())).remove(u'#');
    StrStore word;
    // PMQGetString5W is a function pointer and is tested before use, so colour names are just not
    // recognised while it is null.
    if (!KyStuff::isCursorUnderToken(at, line.c_str(), &word) || word.isEmpty() || !KyEngine::PMQGetString5W) return {};
    // The engine knows the CSS colour names: their hex value, null for other words.
    const char16_t *value = KyEngine::PMQGetString5W(QVE_LOOKUP_COLOR, word.c_str());
    return value ? QString::fromUtf16(value).remove(u'#') : QString();
}

void KyEditController::EditorPopupMenuPopup()
{
    KyEditView *view = m_host.lastEditView();
    if (!view) return;
    const QPoint caret = KyEdit::getCursorTPoint(view);
    const std::u16string line = KyEdit::getLine(view, caret.y()).toStdU16String();
    const bool link = KyStuff::isCursorUnderLink(QPoint(caret.x(), 0), line.c_str());
    // A link takes precedence: the colour is not even looked up when one is found, so the link
    // items and the colour item are not shown together. The separator appears with either of them.
    const bool color = !link && !getColorUnderCaret(view).isEmpty();
    for (const char *name : {"EditorPopupCopyLink", "EditorPopupOpenLink"})
        if (QAction *a = m_host.action(name)) a->setVisible(link);
    if (QAction *a = m_host.action("EditorPopupOpenColorLink")) a->setVisible(color);
    if (QAction *a = m_host.action("EditorPopupLinkSep")) a->setVisible(link || color);
    const bool empty = KyEdit::isEmpty(view), readOnly = KyEdit::isReadOnly(view);
    fileinfoclass *doc = m_host.activeDocument();
    if (QAction *a = m_host.action("EditorPopupSave")) a->setEnabled(doc && KyDocuments::canSave(*doc));
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard may offer no data object at all, hence the null test. Paste needs text there
    // and a writable view.
    const bool clipboardText = clipboard->mimeData() && clipboard->mimeData()->hasText();
    if (QAction *a = m_host.action("EditorPopupPaste")) a->setEnabled(clipboardText && !readOnly);
    for (const char *name : {"EditorPopupSelectAll", "EditorPopupValidate", "EditorPopupValidateWithWizard"})
        if (QAction *a = m_host.action(name)) a->setEnabled(!empty);
    if (QMenu *selection = m_host.menu("EditorPopupSelection"))
        selection->menuAction()->setEnabled(view->hasSelection());
    QMenu *popup = m_host.menu("EditorPopupMenu");
    // The mirrored submenus are found among the popup's descendants by the names addSharedSubmenus
    // gave them. Enabling goes to these entries, so the state of the Edit and Tags menus does not
    // change.
    auto popupItem = [popup](const char *name) {
        return popup ? popup->findChild<QAction *>(QLatin1String(name)) : nullptr;
    };
    for (const char *name : {"EditorPopupToggleBookmark", "EditorPopupGotoBookmark", "EditorPopupFoldSubmenu"})
        if (QAction *a = popupItem(name)) a->setEnabled(!empty);
    // Insert depends on the view being writable and not on its being empty, since inserting a tag
    // is useful in an empty document.
    if (QAction *a = popupItem("EditorPopupInsert")) a->setEnabled(!readOnly);
}

void KyEditController::EditorPopupCopyLinkClick()
{
    const QString link = getLinkUnderCaret(m_host.lastEditView(), 0);
    // The caret can have left the link since the menu was opened, so the link is looked up afresh,
    // and with none the clipboard keeps its content.
    if (link.isEmpty()) return;
    QGuiApplication::clipboard()->setText(link);
    m_host.setStatusText((QStringLiteral("Copied: ") + link).toStdU16String().c_str(), KyWindowHost::STATUS_NOTICE);
}

void KyEditController::EditorPopupOpenLinkClick()
{
    const QString link = getLinkUnderCaret(m_host.lastEditView(), 0);
    // PMQDisplayHelpW is a function pointer that can be null, in which case the command does
    // nothing.
    if (link.isEmpty() || !KyEngine::PMQDisplayHelpW) return;
    KyEngine::PMQDisplayHelpW(m_host.dialogParent(), QVE_REQUEST_OPEN_ADDRESS, link.toStdU16String().c_str(), 0);
}

void KyEditController::EditorPopupOpenColorLinkClick()
{
    const QString hex = getColorUnderCaret(m_host.lastEditView());
    if (hex.isEmpty() || !KyEngine::PMQDisplayHelpW) return;
    // The address template comes from the configuration and is empty when there is none. The bare
    // hex digits go to colorAddress together with it.
    const QString templ = prg && prg->config ? QString::fromUtf16(prg->config->OpenColorURL.c_str(),
                                                                  qsizetype(prg->config->OpenColorURL.length()))
                                             : QString();
    const QString address = KyCaretLinks::colorAddress(templ, hex);
    KyEngine::PMQDisplayHelpW(m_host.dialogParent(), QVE_REQUEST_OPEN_ADDRESS, address.toStdU16String().c_str(), 0);
}

void KyEditController::EditorPopupOpenFileClick()
{
    KyEditView *view = m_host.lastEditView();
    // The name comes from the selection, not from the caret's surroundings. Without a view it is
    // made from an empty string.
    QString name = KyCaretLinks::fileNameFromSelection(view ? view->selectionText() : QString());
    fileinfoclass *doc = m_host.activeDocument();
    // Only a relative name is resolved, and only when the document exists on disk, since otherwise
    // there is no folder to start from. In every other case the name is passed on unchanged.
    if (doc && KyDocuments::fileExists(*doc) && !name.isEmpty() && !QDir::isAbsolutePath(name)) {
        const StrStore &path = KyDocuments::getFullTarget(*doc);
        const QString base = QFileInfo(QString::fromUtf16(path.c_str(), qsizetype(path.length()))).absolutePath();
        // For a document /srv/site/pages/index.html and the name "../css/a.css", the joined path
        // is /srv/site/pages/../css/a.css, and cleanPath shortens it to /srv/site/css/a.css.
        name = QDir::cleanPath(QDir(base).filePath(name));
    }
    m_host.openFile(StrStore(name));
}
