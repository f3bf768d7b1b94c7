#pragma once
// Find, replace and replace-all on an edit view through the one search
// engine.  Positions are Scintilla's (UTF-8 bytes); a found match becomes the
// view's selection.  Replace-all collects every match first (a limit reached
// replaces nothing), then replaces them from the last to the first inside one
// undo action, so one undo restores the text and marks around matches keep
// their places.
#include <QString>

#include <atomic>
#include <cstdint>

#include "editor/search/KySearchEngine.h"

class KyEditView;

namespace KySearch {

// Direction and origin of a search.
constexpr int DIR_FORWARD = 0, DIR_BACKWARD = 1;
constexpr int START_CARET = 0, START_TEXT = 1;
// Replace-all bounds.
constexpr int BOUNDS_ALL_TEXT = 0, BOUNDS_SELECTION = 1;

struct Args {
    QString search;
    QString replace;
    unsigned options = 0;
    int direction = DIR_FORWARD;
    int start = START_CARET;
};

enum class Outcome { Found, NotFound, BadPattern, LimitReached, Canceled };

struct Report {
    Outcome outcome = Outcome::NotFound;
    QString message; // the pattern error or the limit text
    int64_t count = 0;
};

// Finds the next match from the selection (or from the text's start or end
// with START_TEXT) and selects it.
Report findNext(KyEditView *view, const Args &args);
// When the selection is a match of the search, replaces it; then finds the next.
Report replaceNext(KyEditView *view, const Args &args);
// Replaces every match in the bounds as one undo step; count = replacements.
Report replaceAll(KyEditView *view, const Args &args, int bounds, const std::atomic<bool> *cancel = nullptr);

} // namespace KySearch
