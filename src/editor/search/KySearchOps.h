#pragma once
// Find, replace and replace-all on an edit view through the one search
// engine.  Positions are Scintilla's (UTF-8 bytes); a found match becomes the
// view's selection.  Replace-all collects every match first (a limit reached
// replaces nothing), then replaces them from the last to the first inside one
// undo action, so one undo restores the text and marks around matches keep
// their places.  Every pass runs in a worker thread over a snapshot of the
// text; a long one goes on behind a modal progress dialog, and its results
// apply only when the document did not change meanwhile (else Canceled).
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/dialogs/KyMessageService.h"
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

// How long (ms) a pass runs before the UI goes on behind a modal progress
// dialog that cancels (the pass itself always runs in a worker over a
// snapshot of the text).  Tests lower it.
constexpr int kHandOffMs = 100;
void setHandOffMs(int ms);
// Tests: called on the worker before each pass; returns the previous one.
using PassGate = std::function<void()>;
PassGate setPassGate(PassGate gate);

// Finds the next match from the selection (or from the text's start or end
// with START_TEXT) and selects it.
Report findNext(KyEditView *view, const Args &args);
// When the selection is a match of the search, replaces it; then finds the next.
Report replaceNext(KyEditView *view, const Args &args);
// The confirm-replace question's answers (confirmReplace); All answers the
// box's first custom button.
constexpr int CONFIRM_YES = IDYES, CONFIRM_NO = IDNO, CONFIRM_CANCEL = IDCANCEL, CONFIRM_ALL = IDCUSTOMBUTTON;
// Asks, through the message-box service, whether to replace the shown match:
// Yes, No, All (this and every later one) or Cancel (no more).
int confirmReplace(KyEditView *view, const QString &found, const QString &replacement);
// Replaces every match in the bounds as one undo step; count = replacements.
// With SO_CONFIRM_REPLACE each match is shown and asked about first.
Report replaceAll(KyEditView *view, const Args &args, int bounds, const std::atomic<bool> *cancel = nullptr);

} // namespace KySearch
