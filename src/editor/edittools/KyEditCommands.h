#pragma once
// Edit-menu commands on an edit view: bookmarks "0" to "9", folding on the
// lexer's fold levels, duplicate line, clearing highlights and resolving the
// Go To Line fields.  UI thread only.
#include <QString>

#include <cstdint>

class KyEditDocument;
class KyEditView;
class KyEditorWindow;

namespace KyEditCommands {

// --- bookmarks: one Scintilla marker per digit, drawn as that digit ---------
constexpr int kBookmarkCount = 10;
constexpr int kFirstBookmarkMarker = 10; // markers 10..19 hold bookmarks 0..9
// Deletes bookmark n (status "Deleted old bookmark.") and sets it at the caret.
void toggleBookmark(KyEditorWindow &window, KyEditView *view, int n);
bool hasBookmark(KyEditDocument *doc, int n);
// Moves the caret to bookmark n; false when it is not set.
bool gotoBookmark(KyEditView *view, int n);
// The bookmark's UTF-16 offset; -1 when not set.
int64_t bookmarkOffset(KyEditDocument *doc, int n);

// --- folding ---------------------------------------------------------------
enum class FoldScope { TopFolds, AllFolds };
// Folds or unfolds inside the fold whose header is parentLine (-1: the whole text).
void foldIn(KyEditView *view, int64_t parentLine, FoldScope scope, bool fold);
// The fold header above the caret's line; -1 when the line is in no fold.
int64_t caretFoldParent(KyEditView *view);

// --- lines -------------------------------------------------------------------
// Inserts a copy of the caret's line above it (one undo step).
void duplicateLine(KyEditView *view);
void clearHighlights(KyEditView *view);

// --- Go To Line ----------------------------------------------------------------
struct GoToLineResult {
    int64_t target = -1; // UTF-16 offset; -1: the caret stays
    bool lineInvalid = false;
    bool charInvalid = false;
};
// Resolves the two fields: an empty line field is no line (valid); a line
// outside 1..lineCount is invalid; a character position beyond its line's
// end lands just after the last character.
GoToLineResult resolveGoToLine(KyEditView *view, const QString &lineField, const QString &charField);

} // namespace KyEditCommands
