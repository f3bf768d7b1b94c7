/*
 * Turns a click on a list column into a new sort word and orders rows by such a word. The click
 * functions feed per-list rule tables to one shared rule. For messages, messageOrder asks its
 * source for each row once, packs the answer into integer keys, sorts those and returns row
 * positions; compareMessages expresses the same order on keys a caller built. Tag counts and open
 * documents have only key comparisons, so their callers build the keys, with openedKey doing it
 * for the latter. The direction bit reverses the column comparison but not the final tie-break.
 */
#include "results/KyResultsSort.h"

#include <QtGlobal>

#include <algorithm>

#include "platform/KyCrt.h"

namespace KyResultsSort {

namespace {

// Needs only operator< and avoids subtraction, so keys at the ends of the 64-bit range cannot
// overflow.
template <typename T>
int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Negating is enough to reverse the order because callers pass only -1, 0 or 1.
int directed(int result, int32_t word, int32_t ascendingBit) { return (word & ascendingBit) ? result : -result; }

// One column's click rule: the column's bit and the word it starts with.
struct ClickRule {
    int32_t bit, start;
};

// A click on the column already sorted by flips the direction; a click on another column drops the
// old word and takes that column's start value plus the keep bits. With message word 0x7 (sorted,
// by type, ascending), clicking column 0 gives 0x6, while clicking column 1 gives 0x9 | 0x4 = 0xD.
int32_t click(int32_t word, int column, const ClickRule *rules, int count, int32_t ascendingBit, int32_t keep)
{
    if (column < 0 || column >= count) return word;
    const ClickRule &r = rules[column];
    if (word & r.bit) return word ^ ascendingBit;
    return r.start | keep;
}

} // namespace

int32_t messageClick(int32_t word, int column)
{
    static constexpr ClickRule rules[] = {{MSG_BY_TYPE, MSG_BY_TYPE | MSG_ASCENDING},
                                          {MSG_BY_LINE, MSG_BY_LINE | MSG_ASCENDING},
                                          {MSG_BY_TEXT, MSG_BY_TEXT | MSG_ASCENDING}};
    // Once any column was clicked the list stays sorted, in either direction.
    return click(word, column, rules, 3, MSG_ASCENDING, MSG_SORTED);
}

int32_t tagCountClick(int32_t word, int column)
{
    // The position in this table is the column number, so it must follow the order of
    // KyTagCountModel::Column; the bit values themselves run in a different order. The number
    // columns start descending, which puts the largest first.
    static constexpr ClickRule rules[] = {{TAG_BY_ELEMENT, TAG_BY_ELEMENT | TAG_ASCENDING},
                                          {TAG_BY_USED, TAG_BY_USED},
                                          {TAG_BY_START, TAG_BY_START},
                                          {TAG_BY_END, TAG_BY_END},
                                          {TAG_BY_PERCENT, TAG_BY_PERCENT}};
    return click(word, column, rules, 5, TAG_ASCENDING, 0);
}

int32_t openedClick(int32_t word, int column)
{
    // Indexed by column like KyOpenedDocsModel::Column. Results is the one column that starts
    // descending.
    static constexpr ClickRule rules[] = {{OPEN_BY_NAME, OPEN_BY_NAME | OPEN_ASCENDING},
                                          {OPEN_BY_RESULTS, OPEN_BY_RESULTS},
                                          {OPEN_BY_PARSER, OPEN_BY_PARSER | OPEN_ASCENDING},
                                          {OPEN_BY_FULL_NAME, OPEN_BY_FULL_NAME | OPEN_ASCENDING}};
    return click(word, column, rules, 4, OPEN_ASCENDING, 0);
}

void foldAppend(std::u16string &buffer, const char16_t *text, size_t length)
{
    // The old size is taken before the resize because the new units go right behind it. The text
    // must not point into the buffer itself, as growing it may move its storage.
    const size_t at = buffer.size();
    buffer.resize(at + length);
    for (size_t i = 0; i < length; ++i)
        buffer[at + i] = kycrt::towlower(text[i]);
}

std::u16string fold(const char16_t *text, size_t length)
{
    std::u16string out;
    foldAppend(out, text, length);
    return out;
}

// Only the input is folded, so the names in the table must stay lower case, and their order sets
// the rank. "WARNING" gives 2; an unknown name gives -1 and therefore comes before errors in an
// ascending sort.
int typeRank(const char16_t *typeName, size_t length)
{
    static constexpr std::u16string_view names[] = {u"error", u"warning", u"message", u"comment"};
    for (int i = 0; i < 4; ++i) {
        const std::u16string_view name = names[i];
        if (name.size() != length) continue;
        size_t k = 0;
        while (k < length && kycrt::towlower(typeName[k]) == name[k])
            ++k;
        if (k == length) return i + 1;
    }
    return -1;
}

int64_t readInteger(const char16_t *text, size_t length)
{
    size_t i = 0;
    while (i < length && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Reached for an empty text, for blanks alone and for a sign with no digits.
    if (i == length) return 0;
    int64_t value = 0;
    for (; i < length; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') return 0;
        const int digit = c - u'0';
        // Saturates rather than wrapping: an absurd count still sorts last.
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    // The value never exceeds INT64_MAX, so negating it cannot overflow.
    return negative ? -value : value;
}

int64_t lineKey(const char16_t *lineText, size_t length)
{
    // Every number, however large, ranks below "no line".
    return length == 0 ? kNoLine : std::min(readInteger(lineText, length), kNoLine - 1);
}

// Working in whole hundredths keeps floating point out of the comparison: "12.34" gives 12 * 100 +
// 34 = 1234. Further decimals are skipped, not rounded, so "12.345" also gives 1234. The "-" shown
// when there is no percentage becomes -100 and so ranks below 0.00.
int64_t percentHundredths(const char16_t *text, size_t length)
{
    if (length == 1 && text[0] == u'-') return -100;
    size_t i = 0;
    bool negative = false;
    if (i < length && text[i] == u'-') negative = true, ++i;
    int64_t whole = 0;
    size_t digits = 0;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits)
        whole = whole > INT64_MAX / 1000 ? INT64_MAX / 1000 : whole * 10 + (text[i] - u'0');
    int64_t hundredths = 0;
    if (i < length && text[i] == u'.') {
        ++i;
        for (int k = 0; k < 2; ++k, ++i) {
            hundredths *= 10;
            if (i < length && text[i] >= u'0' && text[i] <= u'9') hundredths += text[i] - u'0', ++digits;
        }
        while (i < length && text[i] >= u'0' && text[i] <= u'9')
            ++i;
    }
    if (i != length || digits == 0) return 0;
    const int64_t value = whole * 100 + hundredths;
    return negative ? -value : value;
}

// The first unit lands in the highest 16 bits, so comparing two prefixes as integers matches
// comparing the units from left to right. "ab" gives 0x0061006200000000. Equal prefixes do not
// prove equal texts; the full texts must then be compared.
uint64_t textPrefix(std::u16string_view text)
{
    // A shorter text pads with 0, which orders it before any longer one it begins.
    uint64_t p = 0;
    for (size_t i = 0; i < 4; ++i)
        p = p << 16 | (i < text.size() ? uint64_t(text[i]) : 0);
    return p;
}

int compareMessages(const MessageKeyView &a, const MessageKeyView &b, int32_t word)
{
    int r = 0;
    if (word & (MSG_BY_TYPE | MSG_BY_LINE)) {
        r = directed(threeWay(a.primary, b.primary), word, MSG_ASCENDING);
    } else if (word & MSG_BY_TEXT) {
        // Both prefixes must be filled by textPrefix from their texts or both left 0; filling just
        // one side would decide the order wrongly.
        const int c = a.prefix != b.prefix ? (a.prefix < b.prefix ? -1 : 1) : a.text.compare(b.text);
        r = directed(c < 0 ? -1 : (c > 0 ? 1 : 0), word, MSG_ASCENDING);
        if (r == 0) r = directed(threeWay(a.line, b.line), word, MSG_ASCENDING);
    }
    // The message number is compared ascending whatever the direction, so a descending list is not
    // the exact reverse of an ascending one. With no column bit set it decides alone.
    return r ? r : threeWay(a.tie, b.tie);
}

namespace {

// A signed key as an unsigned one of the same order.
uint64_t biased(int64_t v) { return uint64_t(v) ^ (uint64_t(1) << 63); }

// Two texts compared as their folds compare, folding as it goes.
int compareFolded(std::u16string_view a, std::u16string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = kycrt::towlower(a[i]), y = kycrt::towlower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return threeWay(a.size(), b.size());
}

// textPrefix of the folded text, without folding the rest.
uint64_t foldedPrefix(std::u16string_view text)
{
    char16_t head[4];
    const size_t n = std::min<size_t>(text.size(), 4);
    for (size_t i = 0; i < n; ++i)
        head[i] = char16_t(kycrt::towlower(text[i]));
    return textPrefix(std::u16string_view(head, n));
}

// Type or line: one integer (inverted when descending), then the number.
struct PackedRow {
    uint64_t key, tie;
    uint32_t position;
};

// The text is a view into what the source returned, and the sort reads it after the last row was
// fetched. The source must therefore keep its texts alive until messageOrder returns, not just
// until its next call.
struct TextRow {
    uint64_t prefix;
    std::u16string_view text;
    uint64_t line, tie;
    uint32_t position;
};

std::vector<uint32_t> positions(const auto &rows)
{
    std::vector<uint32_t> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        out[r] = rows[r].position;
    return out;
}

std::vector<uint32_t> packedOrder(size_t count, int32_t word, const std::function<MessageSortSource(size_t)> &source)
{
    const bool byType = word & MSG_BY_TYPE, byLine = word & MSG_BY_LINE;
    // Flipping all bits reverses unsigned order, so a single ascending compare serves both
    // directions. Ranks 1 and 2 end in ...01 and ...02 after biasing, and in ...FE and ...FD once
    // inverted, which puts rank 2 first.
    const uint64_t invert = (word & MSG_ASCENDING) ? 0 : ~uint64_t(0);
    std::vector<PackedRow> rows(count);
    for (size_t r = 0; r < count; ++r) {
        const MessageSortSource s = source(r);
        // Stays 0 when no column bit is set, leaving the message number to decide the order.
        int64_t primary = 0;
        if (byType)
            primary = typeRank(s.type.data(), s.type.size());
        else if (byLine)
            primary = lineKey(s.line.data(), s.line.size());
        rows[r] = {biased(primary) ^ invert, biased(s.number), uint32_t(r)};
    }
    // std::sort does not keep equal rows in place, so the result is repeatable only if message
    // numbers differ between rows.
    std::sort(rows.begin(), rows.end(),
              [](const PackedRow &a, const PackedRow &b) { return a.key != b.key ? a.key < b.key : a.tie < b.tie; });
    return positions(rows);
}

std::vector<uint32_t> textOrder(size_t count, int32_t word, const std::function<MessageSortSource(size_t)> &source)
{
    const bool ascending = word & MSG_ASCENDING;
    std::vector<TextRow> rows(count);
    for (size_t r = 0; r < count; ++r) {
        const MessageSortSource s = source(r);
        rows[r] = {foldedPrefix(s.text), s.text, biased(lineKey(s.line.data(), s.line.size())), biased(s.number),
                   uint32_t(r)};
    }
    std::sort(rows.begin(), rows.end(), [ascending](const TextRow &a, const TextRow &b) {
        if (a.prefix != b.prefix) return (a.prefix < b.prefix) == ascending;
        // Reached only when the first four folded units agree, so most rows never have their full
        // text folded.
        if (const int c = compareFolded(a.text, b.text)) return (c < 0) == ascending;
        if (a.line != b.line) return (a.line < b.line) == ascending;
        return a.tie < b.tie;
    });
    return positions(rows);
}

} // namespace

std::vector<uint32_t> messageOrder(size_t count, int32_t word, const std::function<MessageSortSource(size_t)> &source)
{
    Q_ASSERT(count <= UINT32_MAX);
    // Type and line win over text when several bits are set, the same precedence as in
    // compareMessages.
    if (!(word & (MSG_BY_TYPE | MSG_BY_LINE)) && (word & MSG_BY_TEXT)) return textOrder(count, word, source);
    return packedOrder(count, word, source);
}

int compareMessages(const MessageKey &a, const MessageKey &b, int32_t word)
{
    // The views leave prefix at 0 on both sides, so the texts themselves are compared.
    return compareMessages(MessageKeyView{a.primary, a.line, a.text, a.tie},
                           MessageKeyView{b.primary, b.line, b.text, b.tie}, word);
}

int compareTagCounts(const TagCountKey &a, const TagCountKey &b, int32_t word)
{
    int r = 0;
    if (word & TAG_BY_ELEMENT) {
        const int c = a.element.compare(b.element);
        r = directed(c < 0 ? -1 : (c > 0 ? 1 : 0), word, TAG_ASCENDING);
    } else if (word & (TAG_BY_USED | TAG_BY_START | TAG_BY_END | TAG_BY_PERCENT)) {
        r = directed(threeWay(a.value, b.value), word, TAG_ASCENDING);
    }
    return r ? r : threeWay(a.tie, b.tie);
}

// Only the Results text is folded; the other columns are copied as given and compare with case
// unless the caller folded them. The key must be built with the same word that compareOpened
// receives.
OpenedKey openedKey(int32_t word, const std::u16string &name, const std::u16string &results,
                    const std::u16string &parser, const std::u16string &fullName, int64_t tie)
{
    OpenedKey k;
    k.tie = tie;
    if (word & OPEN_BY_NAME)
        k.text = name;
    else if (word & OPEN_BY_PARSER)
        k.text = parser;
    else if (word & OPEN_BY_RESULTS)
        k.text = fold(results.data(), results.size()), k.last = results.empty();
    else if (word & OPEN_BY_FULL_NAME)
        k.text = fullName;
    return k;
}

int compareOpened(const OpenedKey &a, const OpenedKey &b, int32_t word)
{
    if (!(word & (OPEN_BY_NAME | OPEN_BY_PARSER | OPEN_BY_RESULTS | OPEN_BY_FULL_NAME))) return threeWay(a.tie, b.tie);
    // Tested before the direction is applied, which keeps rows without results at the bottom both
    // ways.
    if (a.last != b.last) return a.last ? 1 : -1;
    const int c = a.text.compare(b.text);
    const int r = directed(c < 0 ? -1 : (c > 0 ? 1 : 0), word, OPEN_ASCENDING);
    return r ? r : threeWay(a.tie, b.tie);
}

} // namespace KyResultsSort
