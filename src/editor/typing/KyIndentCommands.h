#pragma once
// The four block indent commands of a selection (Scintilla has only tab and
// back-tab): one indent step in or out, or "to previous indent", to the next
// or previous word-start column of the nearest non-blank line above the
// selection (one step when it has none).  Every selected line moves by the
// first line's change; the whole move is one undo step.  UI thread only.
class KyEditView;

namespace KyIndentCommands {
// command: KyCommand::INDENT, UNINDENT, INDENT_TO_PREVIOUS or UNINDENT_TO_PREVIOUS.
void run(KyEditView *view, int command);
} // namespace KyIndentCommands
