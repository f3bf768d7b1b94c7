// The window's before- and after-command hooks.
#include "editor/typing/KyTypingHooks.h"

#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "editor/KyEditorWindow.h"
#include "editor/edittools/KyEditTools.h"
#include "editor/edittools/KyLineTools.h"
#include "editor/inserters/KyInserterHost.h"
#include "editor/typing/KyAutoEndTag.h"

namespace {

using Sci = QsciScintillaBase;

// Reads as off while prg or its iface is null.
bool optionOn(uint32_t interfaceclass::*word, uint32_t bit) { return prg && prg->iface && ((prg->iface->*word) & bit); }

} // namespace

KyTypingHooks::KyTypingHooks(KyEditorWindow &window, QObject *parent) : KyEditCommandHooks(parent), m_window(window) {}

// Decides what afterCommand() does with m_typed: Clears empties it, Edit leaves it alone, and
// every effect but Clears marks the document changed. Typing "<", moving the caret and then typing
// "/" completes nothing, as the "<" has left the buffer by then.
KyTypingHooks::Effect KyTypingHooks::effectOf(int command)
{
    switch (command) {
    case KyCommand::CHAR_TYPED: return Effect::Typed;
    case Sci::SCI_DELETEBACK: return Effect::Backspace;
    case KyCommand::INDENT:
    case KyCommand::UNINDENT:
    case KyCommand::INDENT_TO_PREVIOUS:
    case KyCommand::UNINDENT_TO_PREVIOUS:
    case Sci::SCI_UNDO:
    case Sci::SCI_REDO:
    case Sci::SCI_CUT:
    case Sci::SCI_PASTE:
    case Sci::SCI_CLEAR:
    case Sci::SCI_DELETEBACKNOTLINE:
    case Sci::SCI_DELWORDLEFT:
    case Sci::SCI_DELWORDRIGHT:
    case Sci::SCI_DELWORDRIGHTEND:
    case Sci::SCI_DELLINELEFT:
    case Sci::SCI_DELLINERIGHT:
    case Sci::SCI_LINEDELETE:
    case Sci::SCI_LINECUT:
    case Sci::SCI_REPLACESEL:
    case Sci::SCI_NEWLINE:
    case Sci::SCI_FORMFEED:
    case Sci::SCI_TAB:
    case Sci::SCI_BACKTAB:
    case Sci::SCI_LINEDUPLICATE:
    case Sci::SCI_SELECTIONDUPLICATE:
    case Sci::SCI_LINETRANSPOSE:
    case Sci::SCI_LOWERCASE:
    case Sci::SCI_UPPERCASE:
    case Sci::SCI_MOVESELECTEDLINESUP:
    case Sci::SCI_MOVESELECTEDLINESDOWN: return Effect::Edit;
    default: return Effect::Clears; // caret movement, selection, copy, scrolling, ...
    }
}

// Uses up the completion as it is matched: with "div>" pending, a typed "d" or "D" leaves "iv>".
// m_completionEnd stays right because the matched text is not inserted and the caret does not
// move. The first mismatch drops the rest, so later typing goes in as usual.
bool KyTypingHooks::goesOverCompletion(KyEditView *view, const QString &text)
{
    if (m_completion.isEmpty()) return false;
    const bool over = view && view == m_completionView && !view->hasSelection() &&
                      view->SendScintilla(Sci::SCI_GETCURRENTPOS) == m_completionEnd &&
                      m_completion.startsWith(text, Qt::CaseInsensitive);
    if (over)
        m_completion.remove(0, text.size());
    else
        m_completion.clear();
    return over;
}

void KyTypingHooks::beforeCommand(KyEditView *view, int &command, const QString &argument, bool &allow)
{
    // Comes before the selection test because the call also drops a completion that the typed text
    // does not follow.
    if (command == KyCommand::CHAR_TYPED && goesOverCompletion(view, argument)) {
        // Nothing changes in the text: the completion already holds it.
        m_typed += argument;
        // The command will not run, so m_typed is extended here instead of in afterTyped().
        allow = false;
        return;
    }
    if (!view || !view->hasSelection()) return;
    const bool smart = optionOn(&interfaceclass::Flags4, interfaceclass::Flags4Bits::SMART_INDENT);
    switch (command) {
    case Sci::SCI_TAB:
    case KyCommand::INDENT:
    case KyCommand::INDENT_TO_PREVIOUS:
        // The lines are prefixed at once and the command cancelled, so neither SMART_INDENT nor a
        // held Shift plays a part on this path.
        if (optionOn(&interfaceclass::Flags40, interfaceclass::Flags40Bits::USE_TABS)) {
            KyEditTools::invokeEditorLinesCommand(m_window, view, QStringLiteral("\t"), KyLineTools::LINES_PREFIX);
            allow = false;
            return;
        }
        // SMART_INDENT picks the variant whichever of the three commands came in: with it off,
        // INDENT_TO_PREVIOUS becomes INDENT too.
        command = smart ? KyCommand::INDENT_TO_PREVIOUS : KyCommand::INDENT;
        break;
    case Sci::SCI_BACKTAB:
    case KyCommand::UNINDENT:
    case KyCommand::UNINDENT_TO_PREVIOUS:
        command = smart ? KyCommand::UNINDENT_TO_PREVIOUS : KyCommand::UNINDENT;
        break;
    default: return;
    }
    // Shift held: the selected lines go out instead.
    if (gInserterHost && gInserterHost->shiftDown()) {
        // Just the two indent commands are turned round; SCI_BACKTAB has become an unindent by now
        // and stays one.
        if (command == KyCommand::INDENT) command = KyCommand::UNINDENT;
        if (command == KyCommand::INDENT_TO_PREVIOUS) command = KyCommand::UNINDENT_TO_PREVIOUS;
    }
}

void KyTypingHooks::afterCommand(KyEditView *view, int command, const QString &argument)
{
    // Any command that ran ends the typing over a completion (a new one may begin).
    m_completion.clear();
    switch (effectOf(command)) {
    case Effect::Clears: m_typed.clear(); return;
    case Effect::Typed: afterTyped(view, argument); break;
    case Effect::Backspace: m_typed.chop(1); break;
    case Effect::Edit: break;
    }
    m_window.markDocumentChanged();
}

void KyTypingHooks::afterTyped(KyEditView *view, const QString &text)
{
    // m_typed gains this text only at the end of the method, so when "</" is typed it still ends
    // with "<" here; appending first would defeat the test below.
    if (text == QLatin1String("/")) {
        if (optionOn(&interfaceclass::Flags4, interfaceclass::Flags4Bits::AUTO_COMPLETE_END_TAGS) &&
            m_window.lastEditView() && m_typed.endsWith(QLatin1Char('<'))) {
            // The caret's move across the call marks out what was inserted, which becomes the text
            // to type over. A null view gives -1 both times, so the block that dereferences it is
            // not entered.
            const long before = view ? long(view->SendScintilla(Sci::SCI_GETCURRENTPOS)) : -1;
            KyAutoEndTag::insertEndTag(view, KyAutoEndTag::AFTER_END_TAG_OPEN);
            const long after = view ? long(view->SendScintilla(Sci::SCI_GETCURRENTPOS)) : -1;
            if (after > before) {
                m_completion = view->textBetween(before, after);
                m_completionView = view;
                m_completionEnd = after;
            }
        }
    } else if (text == QLatin1String(">")) {
        if (optionOn(&interfaceclass::Flags3, interfaceclass::Flags3Bits::AUTO_TYPE_END_TAGS) &&
            m_window.isDocumentView(view))
            KyAutoEndTag::typeEndTagAfterGreaterThan(view);
    }
    m_typed += text;
}
