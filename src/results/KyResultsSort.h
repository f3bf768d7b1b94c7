#pragma once
// Sorting of the result lists: the sort words and their column-click rules,
// and the keys the rows are ordered by.  Keys are built once per sort from
// what the shown texts come from; the comparisons on them are strict weak
// orderings (every key ends in a tie-break that tells two rows apart), so a
// sort of the row index vector is repeatable whatever the sort algorithm.
//
// Message lists compare type rank, line, or the case-folded text (then line);
// tag counts compare element, an integer column, or the shown percentage as
// whole hundredths; Open Documents compare names, parser, full name or the
// Results text.  Every comparison is three-way (never a difference that could
// overflow), and a text that is not a number reads as 0 on each side alone.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace KyResultsSort {

// --- message lists (a document's messageSortOrder) ------------------------------------
constexpr int32_t MSG_ASCENDING = 0x1;
constexpr int32_t MSG_BY_TYPE = 0x2;
constexpr int32_t MSG_SORTED = 0x4;
constexpr int32_t MSG_BY_LINE = 0x8;
constexpr int32_t MSG_BY_TEXT = 0x10;
// The word a new document starts with when the sort-by-type option is on.
constexpr int32_t MSG_DEFAULT_SORTED = MSG_SORTED | MSG_BY_TYPE | MSG_ASCENDING;
// The new word after a click on a column (0 Type, 1 Line, 2 Message); other
// columns leave the word as it is.
int32_t messageClick(int32_t word, int column);

// --- tag count list (tagCountSortOrder) ---------------------------------------------
constexpr int32_t TAG_ASCENDING = 0x1;
constexpr int32_t TAG_BY_ELEMENT = 0x2;
constexpr int32_t TAG_BY_START = 0x4;
constexpr int32_t TAG_BY_END = 0x8;
constexpr int32_t TAG_BY_PERCENT = 0x10;
constexpr int32_t TAG_BY_USED = 0x20;
int32_t tagCountClick(int32_t word, int column);

// --- Open Documents (interface setting OpenedFilesSortBy) -------------------------------
constexpr int32_t OPEN_ASCENDING = 0x1;
constexpr int32_t OPEN_BY_NAME = 0x2;
constexpr int32_t OPEN_BY_PARSER = 0x4;
constexpr int32_t OPEN_BY_FULL_NAME = 0x8;
constexpr int32_t OPEN_BY_RESULTS = 0x10;
int32_t openedClick(int32_t word, int column);

// --- reading shown texts --------------------------------------------------------------
// Type rank of a shown type name, without regard to case: Error 1, Warning 2,
// Message 3, Comment 4, anything else -1.
int typeRank(const char16_t *typeName, size_t length);
// A shown integer: optional blanks and sign, then digits up to the end; any
// other text (empty included) reads as 0.
int64_t readInteger(const char16_t *text, size_t length);
// A message's line key: empty ranks above every line number.
constexpr int64_t kNoLine = INT64_MAX;
int64_t lineKey(const char16_t *lineText, size_t length);
// A shown percentage ("12.34") in whole hundredths; "-" is -100, other
// non-numbers 0.
int64_t percentHundredths(const char16_t *text, size_t length);
// The text folded unit by unit as the case-insensitive comparison folds it.
std::u16string fold(const char16_t *text, size_t length);
// The same, appended to a buffer (many keys in one allocation).
void foldAppend(std::u16string &buffer, const char16_t *text, size_t length);

// --- keys and their comparisons (negative: a goes first) -------------------------------
struct MessageKey {
    int64_t primary = 0; // type rank or line
    int64_t line = 0;    // the line key (the text sort's second key)
    std::u16string text; // folded text (text sort only)
    int64_t tie = 0;     // the engine's message number
};
int compareMessages(const MessageKey &a, const MessageKey &b, int32_t word);
// The same key with its folded text viewed in a buffer that outlives the sort.
struct MessageKeyView {
    int64_t primary = 0;
    int64_t line = 0;
    std::u16string_view text;
    int64_t tie = 0;
    // The text's first four units packed (textPrefix): most texts differ
    // there, and an integer compare spares reading the text.  0 on both
    // sides compares the texts themselves.
    uint64_t prefix = 0;
};
uint64_t textPrefix(std::u16string_view text);
int compareMessages(const MessageKeyView &a, const MessageKeyView &b, int32_t word);

// What one message row's shown texts come from, for messageOrder.  The
// texts are read during the call only; `text` only matters to the text sort.
struct MessageSortSource {
    std::u16string_view type, line, text;
    int64_t number = 0; // the engine's message number
};
// The order of `count` rows under a message sort word, as positions
// 0..count-1: the order compareMessages gives, computed on packed keys made
// once per row (type rank or line as one integer; the text's folded first
// units, the rest folded only where two rows share them), so no comparison
// builds or allocates anything.
std::vector<uint32_t> messageOrder(size_t count, int32_t word, const std::function<MessageSortSource(size_t)> &source);

struct TagCountKey {
    std::u16string element; // as shown (compared with case)
    int64_t value = 0;      // the integer column or hundredths of the percentage
    int64_t tie = 0;        // position before the sort
};
int compareTagCounts(const TagCountKey &a, const TagCountKey &b, int32_t word);

struct OpenedKey {
    std::u16string text; // the compared column, folded for Results
    bool last = false;   // an empty Results text: after every other row in both directions
    int64_t tie = 0;     // position before the sort
};
int compareOpened(const OpenedKey &a, const OpenedKey &b, int32_t word);
// The key of one Open Documents row for the word.
OpenedKey openedKey(int32_t word, const std::u16string &name, const std::u16string &results,
                    const std::u16string &parser, const std::u16string &fullName, int64_t tie);

} // namespace KyResultsSort
