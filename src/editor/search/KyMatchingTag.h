#pragma once
// Find Matching Tag: from the tag, bracket or quote-like character at the
// caret to its partner.  The search gives a result (status text, kind,
// highlights, caret); applying it highlights and moves the caret.
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class KyEditDocument;
class KyEditView;
class KyEditorWindow;

namespace KyMatchingTag {

constexpr unsigned KIND_NOTE = 0x4;
constexpr unsigned KIND_ERROR = 18;

struct Result {
    QString status;
    unsigned kind = KIND_ERROR;
    // (UTF-16 offset, length) ranges to highlight.
    std::vector<std::pair<int64_t, int64_t>> highlights;
    int64_t caretOffset = -1; // -1: the caret stays
};

// line and column are 0-based, the column in UTF-16 units.
Result find(KyEditDocument *doc, int64_t line, int column);
// Runs the command on the view at its caret.
void run(KyEditorWindow &window, KyEditView *view);

} // namespace KyMatchingTag
