// Sort words, their column-click rules, and the comparisons: each is a strict
// weak ordering over awkward rows (non-numbers, empty, huge, equal texts).
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "results/KyResultsSort.h"

using namespace KyResultsSort;

namespace {

// Irreflexive, antisymmetric and transitive over every triple of keys.
template <typename Key>
void expectStrictWeakOrder(const std::vector<Key> &keys, const std::function<int(const Key &, const Key &)> &cmp,
                           const char *what)
{
    // Every pair is compared both ways and every triple is tried, so the work grows with the cube
    // of the table's size; keep the tables small. The keys need differing tie numbers, or rows
    // that are otherwise equal fail the check for ties.
    const size_t n = keys.size();
    for (size_t a = 0; a < n; ++a) {
        EXPECT_EQ(cmp(keys[a], keys[a]), 0) << what << " row " << a;
        for (size_t b = 0; b < n; ++b) {
            const int ab = cmp(keys[a], keys[b]), ba = cmp(keys[b], keys[a]);
            EXPECT_EQ(ab<0, ba> 0) << what << " rows " << a << "," << b;
            if (a != b) {
                EXPECT_NE(ab, 0) << what << ": ties end in a tie-break, rows " << a << "," << b;
            }
            for (size_t c = 0; c < n; ++c)
                if (ab < 0 && cmp(keys[b], keys[c]) < 0) {
                    EXPECT_LT(cmp(keys[a], keys[c]), 0) << what;
                }
        }
    }
}

struct MessageRow {
    const char16_t *type, *line, *text;
};
// Tests below rely on places in this table: 0 and 5 have the same text without case, 1 has no
// line, and 8 has a line too big for 64 bits. Add new rows at the end so that these places hold.
const MessageRow kAwkward[] = {
    {u"Error", u"12", u"Same text"},
    {u"error", u"", u"same TEXT"},
    {u"Warning", u"abc", u"x"},
    {u"Comment", u"9999999999999", u"y"},
    {u"Bogus", u"-5", u""},
    {u"Message", u"0", u"same text"},
    {u"Warning", u"12", u"Z"},
    {u"", u"12x", u"z"},
    {u"Error", u"99999999999999999999", u"a"},
    {u"Message", u"", u"\u00c9t\u00e9"},
    {u"Comment", u"2", u"\u00e9t\u00e9"},
};

std::vector<MessageKey> messageKeys(int32_t word)
{
    // Fills only the key the sort word asks for, with line and tie set for every word because they
    // settle equal rows. With 0x7 the primary key is the type rank and with 0xD the line; with
    // 0x15 it keeps its default and the folded text is used.
    std::vector<MessageKey> keys;
    int64_t number = 1;
    for (const MessageRow &r : kAwkward) {
        std::u16string type(r.type), line(r.line), text(r.text);
        MessageKey k;
        k.tie = number++;
        k.line = lineKey(line.data(), line.size());
        if (word & MSG_BY_TYPE) k.primary = typeRank(type.data(), type.size());
        if (word & MSG_BY_LINE) k.primary = k.line;
        if (word & MSG_BY_TEXT) k.text = fold(text.data(), text.size());
        keys.push_back(k);
    }
    return keys;
}

} // namespace

TEST(ResultsSort, ClickRules)
{
    struct Case {
        // A click on the column already sorted flips bit 0, the ascending bit: 0x7 becomes 0x6.
        // Another column starts afresh, so 0x7 with column 1 gives 0xD, and column 5, which has no
        // sort, leaves the word alone. Some columns of the other two tables start descending: tag
        // counts give 0x20 for column 1, and 0x21 on the next click.
        int32_t (*click)(int32_t, int);
        int32_t word;
        int column;
        int32_t expected;
    } cases[] = {
        {messageClick, 0, 0, 0x7},      {messageClick, 0x7, 0, 0x6}, {messageClick, 0x6, 0, 0x7},
        {messageClick, 0x7, 1, 0xD},    {messageClick, 0xC, 1, 0xD}, {messageClick, 0xD, 2, 0x15},
        {messageClick, 0x15, 5, 0x15},  {tagCountClick, 3, 0, 2},    {tagCountClick, 3, 1, 0x20},
        {tagCountClick, 0x20, 1, 0x21}, {tagCountClick, 3, 2, 0x4},  {tagCountClick, 3, 3, 0x8},
        {tagCountClick, 3, 4, 0x10},    {openedClick, 0, 0, 0x3},    {openedClick, 0, 1, 0x10},
        {openedClick, 0, 2, 0x5},       {openedClick, 0, 3, 0x9},    {openedClick, 0x9, 3, 0x8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.click(c.word, c.column), c.expected) << c.word << " column " << c.column;
}

TEST(ResultsSort, ReadingShownTexts)
{
    struct Case {
        const char16_t *text;
        // The same text is read in three ways. "33.33" is 0 as an integer but 3333 hundredths, and
        // "-" is -100 hundredths, which puts it below 0.00. A huge line number stops at INT64_MAX
        // - 1, so that kNoLine, the key of an empty text, can still sort after it.
        int64_t integer, line, hundredths;
    } cases[] = {
        {u"", 0, kNoLine, 0}, {u"12", 12, 12, 1200},    {u"12x", 0, 0, 0},
        {u"-", 0, 0, -100},   {u"33.33", 0, 0, 3333},   {u" 7", 7, 7, 0},
        {u"0.01", 0, 0, 1},   {u"100.00", 0, 0, 10000}, {u"99999999999999999999", INT64_MAX, INT64_MAX - 1, 0},
    };
    for (const Case &c : cases) {
        const std::u16string t(c.text);
        EXPECT_EQ(readInteger(t.data(), t.size()), c.integer) << QString::fromStdU16String(t).toStdString();
        EXPECT_EQ(lineKey(t.data(), t.size()), c.line) << QString::fromStdU16String(t).toStdString();
        // Hundredths are compared when the expected value is not 0, or for the empty text. The 0
        // beside "12x", " 7" and the huge number is only a filler.
        if (c.hundredths || t == u"12" || t.empty()) {
            EXPECT_EQ(percentHundredths(t.data(), t.size()), c.hundredths)
                << QString::fromStdU16String(t).toStdString();
        }
    }
    const std::u16string names[] = {u"ERROR", u"warning", u"Message", u"comment", u"Other", u""};
    const int ranks[] = {1, 2, 3, 4, -1, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(typeRank(names[i].data(), names[i].size()), ranks[i]);
}

TEST(ResultsSort, MessageComparisonsAreStrictWeakOrders)
{
    // Each column in both directions, then 0x4, which has no column bit, so that only line and tie
    // can tell the rows apart.
    for (int32_t word : {0x7, 0x6, 0xD, 0xC, 0x15, 0x14, 0x4}) {
        const auto keys = messageKeys(word);
        expectStrictWeakOrder<MessageKey>(
            keys, [word](const MessageKey &a, const MessageKey &b) { return compareMessages(a, b, word); }, "message");
    }
    // An empty line goes after every line number ascending, even a huge one.
    const auto keys = messageKeys(0xD);
    EXPECT_GT(compareMessages(keys[1], keys[8], 0xD), 0);
    // Equal texts (without case) are ordered by line in the current direction.
    const auto text = messageKeys(0x15);
    EXPECT_LT(compareMessages(text[5], text[0], 0x15), 0); // line 0 before 12
    EXPECT_GT(compareMessages(text[5], text[0], 0x14), 0);
}

TEST(ResultsSort, PackedOrderIsTheComparisonsOrder)
{
    // The awkward rows twice over (equal texts, lines and types), their
    // numbers out of table order, each word's order against a sort by the
    // comparison above.
    const size_t n = std::size(kAwkward);
    std::vector<MessageSortSource> rows;
    // 7 and 23 share no factor and there are 22 rows, so the numbers 0, 7, 14, 21, 5 and so on are
    // all different. No two rows tie completely, which leaves exactly one right order.
    for (size_t copy = 0; copy < 2; ++copy)
        for (size_t i = 0; i < n; ++i)
            rows.push_back({kAwkward[i].type, kAwkward[i].line, kAwkward[i].text, int64_t((rows.size() * 7) % 23)});
    for (int32_t word : {0x7, 0x6, 0xD, 0xC, 0x15, 0x14, 0x4, 0x1F}) {
        std::vector<MessageKey> keys;
        // Type wins over line when both bits are set, as in 0x1F. The text is folded for every
        // word here, while messageKeys does so only for text sorts.
        for (const MessageSortSource &r : rows) {
            MessageKey k;
            k.tie = r.number;
            k.line = lineKey(r.line.data(), r.line.size());
            if (word & MSG_BY_TYPE)
                k.primary = typeRank(r.type.data(), r.type.size());
            else if (word & MSG_BY_LINE)
                k.primary = k.line;
            k.text = fold(r.text.data(), r.text.size());
            keys.push_back(k);
        }
        std::vector<uint32_t> expected(rows.size());
        for (uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint32_t a, uint32_t b) { return compareMessages(keys[a], keys[b], word) < 0; });
        const std::vector<uint32_t> got = messageOrder(rows.size(), word, [&](size_t r) { return rows[r]; });
        EXPECT_EQ(got, expected) << "word " << word;
    }
}

TEST(ResultsSort, TagCountAndOpenedComparisonsAreStrictWeakOrders)
{
    const char16_t *percents[] = {u"-", u"0.00", u"0.01", u"0.02", u"33.33", u"33.33", u"x", u"", u"100.00"};
    for (int32_t word : {0x10, 0x11, 0x20, 0x21, 0x2, 0x3}) {
        std::vector<TagCountKey> keys;
        int64_t i = 0;
        for (const char16_t *p : percents) {
            const std::u16string t(p);
            TagCountKey k;
            k.tie = i++;
            k.element = t;
            k.value = (word & TAG_BY_PERCENT) ? percentHundredths(t.data(), t.size()) : readInteger(t.data(), t.size());
            keys.push_back(k);
        }
        expectStrictWeakOrder<TagCountKey>(
            keys, [word](const TagCountKey &a, const TagCountKey &b) { return compareTagCounts(a, b, word); }, "tag");
        if (word == 0x11) {
            EXPECT_LT(compareTagCounts(keys[0], keys[1], word), 0);
        } // "-" below every percentage
        if (word == 0x11) {
            EXPECT_LT(compareTagCounts(keys[2], keys[3], word), 0);
        } // neighbouring 0.01 steps differ
    }
    const std::u16string results[] = {u"02e,03w", u"", u"00 finds", u"999 repl.", u"", u"02E,03W"};
    for (int32_t word : {0x10, 0x11, 0x3, 0x2}) {
        std::vector<OpenedKey> keys;
        for (int64_t i = 0; i < 6; ++i)
            keys.push_back(openedKey(word, results[i], results[i], u"", u"", i));
        expectStrictWeakOrder<OpenedKey>(
            keys, [word](const OpenedKey &a, const OpenedKey &b) { return compareOpened(a, b, word); }, "opened");
        if (word & OPEN_BY_RESULTS) {
            // Places 1 and 4 hold the empty results, so the loop leaves them out and compares the
            // others with 1. The expected sign is the same for the descending word: the direction
            // must not bring empty results to the front.
            for (int64_t i : {0, 2, 3, 5}) // never-validated documents stay last in both directions
                EXPECT_LT(compareOpened(keys[size_t(i)], keys[1], word), 0) << word << " " << i;
        }
    }
}

TEST(ResultsSort, TextPrefixesOrderAsTheTextsDo)
{
    // Texts that differ within, at and after the four packed units, shorter
    // texts that begin longer ones, and a NUL inside.
    const std::u16string texts[] = {
        u"",  u"a",     std::u16string(u"a\0", 2), u"ab", u"abc", u"abcd", u"abcde", u"abce", u"abcd\u00e9", u"\u00e9",
        u"b", u"\uffff"};
    // "abcd" and "abcde" agree in all four packed units, so the rest of the text must decide,
    // while "abce" and "abcde" part at the fourth. Each pair is tried both ways, and each text
    // also against itself.
    for (const std::u16string &x : texts) {
        for (const std::u16string &y : texts) {
            MessageKeyView a, b;
            a.text = x;
            b.text = y;
            // Equal ties leave the text as the only difference. The first comparison runs before
            // the prefixes are filled in and gives the answer that the second must repeat: a
            // prefix may save work but not change the result.
            a.tie = b.tie = 1;
            const int plain = compareMessages(a, b, MSG_SORTED | MSG_BY_TEXT | MSG_ASCENDING);
            a.prefix = textPrefix(x);
            b.prefix = textPrefix(y);
            EXPECT_EQ(compareMessages(a, b, MSG_SORTED | MSG_BY_TEXT | MSG_ASCENDING), plain)
                << QString::fromStdU16String(x).toStdString() << " / " << QString::fromStdU16String(y).toStdString();
        }
    }
}
