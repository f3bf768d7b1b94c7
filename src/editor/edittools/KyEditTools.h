#pragma once
// The selection menu's tools applied to the last used edit view: each reads
// the selection, runs one tool and puts the result back as one undo step,
// then writes the tool's status note.  No view or no selection: nothing.
#include <QString>

#include "editor/edittools/KyLineTools.h"
#include "editor/edittools/KyTextTools.h"

class KyEditView;
class KyEditorWindow;
class QObject;

namespace KyEditTools {

// Status kinds used here.
constexpr unsigned KIND_PLAIN = 0x0;
constexpr unsigned KIND_NOTE = 0x4;
constexpr unsigned KIND_ERROR_BEEP = 0x12;

enum class BreakTool { JoinLines, ExtraBlankLines, AllBlankLines, DoubleLineBreaks, DuplicateLines };

// The line end the document writes: "\r\n", "\r" or "\n".
QString documentEol(const KyEditView *view);
// Replaces the selection by text as one undo step; the new text stays selected.
void replaceSelection(KyEditView *view, const QString &text);

void runTextTool(KyEditorWindow &window, KyTextTools::Tool tool, QObject *sender);
void runBreakTool(KyEditorWindow &window, BreakTool tool, QObject *sender);
// Rewrites each selected line of view (null: the last used view).
void invokeEditorLinesCommand(KyEditorWindow &window, KyEditView *view, const QString &text, unsigned flags);

// checkEditNotReadOnly2 flag: the focus stays where it is.
constexpr unsigned CHECK_NO_FOCUS = 0x1;
// Finds a writable edit target: control may become the last used view.
// A read-only target gives the status note and false.
bool checkEditNotReadOnly2(KyEditorWindow &window, QObject *&control, unsigned flags);

} // namespace KyEditTools
