// Work of the first idle pass that only dresses the menus: the Tags menu's
// hints, the hints toolbar buttons take over from their menu items, and the
// Ask Question item at the end of the menu bar.
#include <QAction>
#include <QHash>
#include <QMenuBar>

#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_idlehost.h"

namespace {

// Turns three constant tables of object names into status tips and tool tips on the window's
// actions, and adds one more item to the menu bar. setIdleHints looks a name up in the window's
// action map first and, from the first miss on, in a hash that collectActions fills by walking the
// object tree. A name that matches no action is skipped, so a row may name a button that was not
// made. The copying table runs last because it reads status tips the other tables may just have
// set. createAskQuestionItem shares no state with the tables and does its work once.
struct Hint {
    const char *item;
    // In kOwnHints this is the text to show; in kCopiedHints it is the object name of the action
    // whose status tip is copied.
    const char *hint;
};

// The trailing space matters: prefix and hint are joined with nothing between them.
constexpr const char *kRemoved = "Removed in HTML5. ";
constexpr const char *kDeprecated = "Deprecated in HTML 4.01. ";

// Hints of the Tags menu (an empty prefix, "removed" or "deprecated").
struct TagHint {
    const char *item;
    // Put before the hint as it stands. It is never null: rows without a remark use an empty
    // string.
    const char *prefix;
    const char *hint;
};

// The row for TagsListsMENU, for example, yields "Deprecated in HTML 4.01. Menu list." as both
// tips.
constexpr TagHint kTagHints[] = {
    {"TagsStartTag", "", "Start tag."},
    {"TagsEndTag", "", "Close/end tag."},
    {"TagsBold", "", "Render as bold text style."},
    {"TagsItalic", "", "Render as italic text style."},
    {"TagsUnderline", "", "Deprecated in HTML 4.01. Render underlined text."},
    {"TagsA", "", "Anchor."},
    {"TagsBreak", "", "Forcibly break (end) the current line of text."},
    {"TagsBreakAndNewline", "", "Forcibly break (end) the current line of text."},
    {"TagsHorizontalRule", "", "Horizontal rule."},
    {"TagsFramesIFRAME", "", "Inline subwindow (floating frame)."},
    {"TagsHeadingsH1", "", "Heading 1. Most important heading (largest heading font)."},
    {"TagsHeadingsH2", "", "Heading 2."},
    {"TagsHeadingsH3", "", "Heading 3."},
    {"TagsHeadingsH4", "", "Heading 4."},
    {"TagsHeadingsH5", "", "Heading 5."},
    {"TagsHeadingsH6", "", "Heading 6. Least important heading (smallest heading font)."},
    {"TagsTablesTD", "", "Table data cell."},
    {"OptionsTagInserterEdit", "",
     "Edit the inserter configuration file to customize it. Note: We recommend only customizing the 'User' "
     "inserter."},
    {"OptionsTagInserterReload", "", "Reread the configuration file and recreate the inserter toolbar."},
    {"TagsBlockquote", "", "Long quotation."},
    {"TagsComment", "", "Comment: text the browser does not show."},
    {"TagsParagraph", "", "Paragraph."},
    {"TagsFormsFORM", "", "Interactive form."},
    {"TagsFormsINPUT", "", "Form control."},
    {"TagsFormsOPTION", "", "Selectable choice of a select element."},
    {"TagsFormsSELECT", "", "Option selector."},
    {"TagsFormsTEXTAREA", "", "Multi-line text field."},
    {"TagsFramesFRAMESET", kRemoved, "Window subdivision into frames."},
    {"TagsFramesFRAME", kRemoved, "Subwindow of a frameset."},
    {"TagsFramesNOFRAMES", kRemoved, "Content shown when frames are not displayed."},
    {"TagsListsOL", "", "Ordered (numbered) list."},
    {"TagsListsUL", "", "Unordered (bulleted) list."},
    {"TagsListsLI", "", "List item."},
    {"TagsListsDD", "", "Definition description."},
    {"TagsListsDT", "", "Definition term."},
    {"TagsListsMENU", kDeprecated, "Menu list."},
    {"TagsMediaAPPLET", kRemoved, "Java applet."},
    {"TagsMediaEMBED", "", "Embedded plug-in content."},
    {"TagsMediaIMG", "", "Embedded image."},
    {"TagsMediaOBJECT", "", "Generic embedded object."},
    {"TagsMetaAuthor", "", "Meta element naming the document's author."},
    {"TagsMetaCopyright", "", "Meta element giving the document's copyright."},
    {"TagsMetaCSS1", "", "Meta element naming CSS as the default style sheet language."},
    {"TagsMetaDescription", "", "Meta element describing the document."},
    {"TagsMetaKeywords", "", "Meta element listing the document's keywords."},
    {"TagsTablesTABLE", "", "Table."},
    {"TagsTablesTR", "", "Table row."},
    {"TagsTablesTH", "", "Table header cell."},
    {"TagsTablesCAPTION", "", "Table caption."},
    {"TagsTablesTHEAD", "", "Table header row group."},
    {"TagsTablesTBODY", "", "Table body row group."},
    {"TagsTablesTFOOT", "", "Table footer row group."},
    {"TagsTextACRONYM", kRemoved, "Acronym."},
    {"TagsTextCITE", "", "Citation."},
    {"TagsTextCODE", "", "Computer code fragment."},
    {"TagsTextDEL", "", "Deleted text."},
    {"TagsTextDFN", "", "Instance definition."},
    {"TagsTextEM", "", "Emphasis."},
    {"TagsTextINS", "", "Inserted text."},
    {"TagsTextKBD", "", "Text to be entered by the user."},
    {"TagsTextQ", "", "Short inline quotation."},
    {"TagsTextS", kDeprecated, "Render strike-through style text (same as \"strike\")."},
    {"TagsTextSAMP", "", "Sample program output, scripts, etc."},
    {"TagsTextSMALL", "", "Render as small text style."},
    {"TagsTextSTRIKE", kDeprecated, "Render strike-through style text."},
    {"TagsTextSTRONG", "", "Strong emphasis."},
    {"TagsTextSUB", "", "Subscript."},
    {"TagsTextTT", kRemoved, "Render as teletype or monospaced text."},
    {"TagsTextVAR", "", "Instance of a variable or program argument."},
    {"TagsTextSUP", "", "Superscript."},
    {"TagsTextFONT", kDeprecated, "Local change to font."},
};

// Buttons and items that take over the hint of a menu item: {taker, giver}.
constexpr Hint kCopiedHints[] = {
    {"EditorPopupReload", "FileReload"},
    {"EditorPopupSave", "FileSave"},
    {"EditorPopupClose", "FileClose"},
    {"EditorPopupSelectAll", "EditSelectAll"},
    {"TidyBtn", "ToolsTidy"},
    {"TidyWithDialogBtn", "ToolsTidy"},
    {"TidyNoDialogBtn", "ToolsTidyNoDialog"},
    {"SpellCheckBigBtn", "ToolsSpellCheck"},
    {"SpellCheckBtnItem", "ToolsSpellCheck"},
    {"SpellCheckSmallBtn", "ToolsSpellCheck"},
    {"SpellCheckAllBtnItem", "ToolsSpellCheckAll"},
    {"SpellingOptions", "OptionsSpellChecker"},
    {"EditUndoBtn", "EditUndo"},
    {"EditRedoBtn", "EditRedo"},
    {"EditCutBtn", "EditCut"},
    {"EditCopyBtn", "EditCopy"},
    {"EditPasteBtn", "EditPaste"},
    {"FileNewBtn", "FileNew"},
    {"FileOpenBtn", "FileOpen"},
    {"FileOpenFromTheWebBtn", "FileOpenFromTheWeb"},
    {"FileCloseBtn", "FileClose"},
    {"FileCloseSmallBtn", "FileClose"},
    {"FileReloadBtn", "FileReload"},
    {"FileReloadAllBtn", "FileReloadAll"},
    {"FileSaveBtn", "FileSave"},
    {"FileSaveAllBtn", "FileSaveAll"},
    {"FilePrintSubmenuBtn", "FilePrint"},
    {"HelpContentsBtn", "HelpContents"},
    {"ViewExternalBtn", "ViewExternalViewer"},
    {"ViewLineNumbersBtn", "ViewLineNumbers"},
    {"OptionsWordWrapBtn", "OptionsWordWrap"},
    {"LineHighlightButton", "ViewLineHighlighting"},
    {"ViewSymbolsBtn", "ViewSpecialSymbols"},
    {"ViewSplitViewBtn", "ViewSplitView"},
    {"ViewHorzSplitBtn", "ViewHorzSplit"},
    {"ViewFullScreenBtn", "ViewFullScreen"},
    {"ViewShell1Btn", "ViewShell1"},
    {"ViewBrowserBtn", "ViewWebBrowser"},
    {"FirstTabBtn", "ViewFirstDocument"},
    {"LastTabBtn", "ViewLastDocument"},
    {"SearchFindBtn", "SearchFind"},
    {"SearchReplaceBtn", "SearchReplace"},
    {"SearchFindAllOpenBtn", "SearchFindAllOpen"},
    {"SearchReplaceAllOpenBtn", "SearchReplaceAllOpen"},
};

// FileNew has to be set before kCopiedHints is applied, since FileNewBtn takes its text from it.
// The other rows here give their hint to nobody.
constexpr Hint kOwnHints[] = {
    {"OpenedValidateAll", "Validate (check syntax) all open documents."},
    {"ValidateBigBtn", "Validate (check syntax) current document. (F6)"},
    {"ValidateBtn", "Validate (check syntax) current document. (F6)"},
    {"FileNew", "Create a new, blank document in the editor. (Ctrl+N)"},
    {"ShellListNewFolder", "Create a new folder in current folder."},
    {"ResultsPopupResetLinkCache", "Causes all links to be rechecked at the next link check."},
    {"EditorPopupSpellCheck", "Spell check selected text."},
    {"TagsRepeatLast", "Repeat last text insertion or text selection/sort command. (F4)"},
    {"TagsRepeatLastHidden", "Repeat last text insertion or text selection/sort command. (F4)"},
};

// Every action under parent by name, each name to the one findChild would
// give: the children first, then each child's objects in turn.
void collectActions(const QObject *parent, QHash<QString, QAction *> &out)
{
    const QObjectList &children = parent->children();
    // Direct children are all entered before any of them is descended into, and a name already
    // present is kept. With a single loop, an action deep under the first child would win over a
    // direct child of the same name that comes later.
    for (QObject *c : children)
        if (auto *a = qobject_cast<QAction *>(c); a && !out.contains(a->objectName())) out.insert(a->objectName(), a);
    for (QObject *c : children)
        collectActions(c, out);
}

} // namespace

// Running it again only writes the tips anew; it creates no actions and keeps nothing between
// calls.
void TQVLMWForm::setIdleHints()
{
    // Both tips get the same text, and the status tip is also what the copying loop below reads
    // back.
    auto setHint = [](QAction *a, const QString &hint) {
        a->setStatusTip(hint);
        a->setToolTip(hint);
    };
    // As action(), but one walk of the window serves every name outside the
    // menu table: many of the buttons named here are not made, and each
    // search for a missing one walks the whole window.
    QHash<QString, QAction *> others;
    // A flag of its own, because an empty hash could also mean that the walk found nothing, and
    // the walk would then be repeated for each miss.
    bool walked = false;
    const auto find = [&](const char *name) -> QAction * {
        const QLatin1String key(name);
        // The map's entry counts only while the action still bears that name; otherwise the lookup
        // goes on to the walk.
        if (QAction *a = m_actionsByName.value(key); a && a->objectName() == key) return a;
        if (!walked) {
            collectActions(this, others);
            walked = true;
        }
        // Null for an unknown name, which the loops below take as a row to skip.
        return others.value(key);
    };
    for (const TagHint &h : kTagHints)
        if (QAction *a = find(h.item)) setHint(a, QString::fromUtf8(h.prefix) + QString::fromUtf8(h.hint));
    // Own hints first: a button copies the hint of its item (New's button New's).
    for (const Hint &h : kOwnHints)
        if (QAction *a = find(h.item)) setHint(a, QString::fromUtf8(h.hint));
    // No taker in this table is also a giver, so the order of its rows does not matter.
    for (const Hint &h : kCopiedHints) {
        QAction *to = find(h.item);
        QAction *from = find(h.hint);
        // A giver without a status tip is passed over, so that the taker keeps the tips it has
        // instead of having them blanked.
        if (to && from && !from->statusTip().isEmpty()) setHint(to, from->statusTip());
    }
}

void KyWindowHosts::WindowIdleHost::createAskQuestionItem()
{
    // The stored pointer keeps a second call from adding another separator and item. Without a
    // menu bar nothing is stored, so a later call can still make the item.
    if (m_askQuestionItem || !w.EditorMainMenuSPX) return;
    w.EditorMainMenuSPX->addSeparator();
    // The menu bar becomes the action's parent and deletes it along with itself.
    m_askQuestionItem = w.EditorMainMenuSPX->addAction(QStringLiteral("Ask Question"));
    m_askQuestionItem->setObjectName(QStringLiteral("AskQuestionItem"));
    const QString hint = QStringLiteral("Opens a web page to ask a question or give feedback.");
    m_askQuestionItem->setStatusTip(hint);
    m_askQuestionItem->setToolTip(hint);
    // The icon is taken once, here; if there is no such action the item simply has none.
    if (QAction *help = w.action("HelpContents")) m_askQuestionItem->setIcon(help->icon());
    // w is a member, so using it in the lambda would capture this host object. The local reference
    // ties the handler to the window alone.
    TQVLMWForm &window = w;
    // With the window as context object, the connection ends when the window is destroyed. The
    // help controller is fetched at each click, not when the item is made.
    QObject::connect(m_askQuestionItem, &QAction::triggered, &w,
                     [&window] { window.controllers().help().AskQuestionClick(); });
}
