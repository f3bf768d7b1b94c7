// The compact message table gives back every message exactly as added: its
// numbers (those past 32 bits too), its texts (shared, long, holding U+0000)
// and its place, across the edges of its chunks, and filters, orders and
// combines as the job's message settings did on whole records.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <utility>
#include <vector>

#include "engine/EngineInternal.h"
#include "engine/EngineMessageTable.h"

namespace {

using qve::Message;
using qve::MessageTable;
using qve::u16;

constexpr size_t kChunk = 4096; // the table's rows a chunk

void expectSame(const Message &want, const Message &got, size_t i)
{
    SCOPED_TRACE(testing::Message() << "message " << i);
    EXPECT_EQ(want.type, got.type);
    EXPECT_EQ(want.line, got.line);
    EXPECT_EQ(want.column, got.column);
    EXPECT_EQ(want.length, got.length);
    EXPECT_EQ(want.flags, got.flags);
    EXPECT_EQ(want.id, got.id);
    EXPECT_EQ(want.flagNumber, got.flagNumber);
    EXPECT_EQ(want.repeats, got.repeats);
    EXPECT_TRUE(want.text == got.text);
    EXPECT_TRUE(want.category == got.category);
    EXPECT_TRUE(want.extra == got.extra);
    EXPECT_TRUE(want.key == got.key);
}

// Messages for positions 0..n-1: a few texts shared by many, some texts of
// their own, and now and then a number that does not fit in 32 bits.
std::vector<Message> sample(size_t n)
{
    const int64_t wide[] = {INT64_MAX, INT64_MIN, int64_t(INT32_MAX) + 1, INT32_MIN, -1};
    const int64_t repeats[] = {INT32_MAX, int64_t(INT32_MAX) + 1, INT64_MIN, -5, 3}; // room for one more
    std::vector<Message> out;
    for (size_t i = 0; i < n; ++i) {
        Message m;
        m.type = int(i % 4) + 1;
        m.line = int64_t(n - i) / 3; // later messages come first in text order, some at one place
        m.column = int64_t(i % 5) + 1;
        m.length = int64_t(i % 7) + 1;
        m.flags = uint32_t(i) * 2654435761u;
        m.id = 500 + int64_t(i % 3);
        m.flagNumber = int64_t(i % 2);
        m.text = i % 10 == 0 ? u"own text " + u16(1, char16_t(u'A' + i % 26)) + u16(i / 26 % 1000 + 1, u'x')
                             : u"inserting implicit <b>";
        m.category = i % 2 ? u"HTML" : u"Accessibility";
        if (i % 17 == 0) m.extra = u"extra";
        m.key = u"INSERTING_TAG";
        if (i % 1000 == 999) m.column = wide[i / 1000 % 5];
        if (i % 1500 == 1499) m.repeats = repeats[i / 1500 % 5];
        out.push_back(m);
    }
    return out;
}

TEST(MessageTable, GivesBackEveryMessageAcrossChunkEdges)
{
    std::vector<Message> want = sample(3 * kChunk + 5);
    Message odd;
    odd.line = INT64_MAX;
    odd.id = INT64_MIN;
    odd.text = u16(100000, u'y') + u16(1, u'\0') + u"after the NUL"; // a text longer than a pool block
    odd.extra = u16(1, u'\0');
    want.insert(want.begin() + kChunk, odd);
    MessageTable t;
    for (const Message &m : want)
        t.add(m);
    ASSERT_EQ(t.size(), want.size());
    for (size_t i : {size_t(0), kChunk - 1, kChunk, kChunk + 1, 2 * kChunk - 1, 2 * kChunk, want.size() - 1})
        expectSame(want[i], t.message(i), i);
    for (size_t i = 0; i < want.size(); ++i)
        expectSame(want[i], t.message(i), i);

    // Numbers changed in place, narrow and wide, and texts added after the index was let go.
    t.setLine(kChunk - 1, INT64_MIN + 1);
    t.setLine(kChunk, 7);
    t.setType(kChunk + 1, QVE_MSG_COMMENT);
    t.doneAdding();
    t.add(want[1]);
    want[kChunk - 1].line = INT64_MIN + 1;
    want[kChunk].line = 7;
    want[kChunk + 1].type = QVE_MSG_COMMENT;
    want.push_back(want[1]);
    for (size_t i = 0; i < want.size(); ++i)
        expectSame(want[i], t.message(i), i);
    EXPECT_EQ(t.at(want.size() - 1).textId, t.at(1).textId) << "a text added again is the same pooled text";
}

TEST(MessageTable, FiltersOrdersAndCombinesAsWholeRecordsDid)
{
    for (const size_t n : {size_t(0), size_t(1), kChunk, 2 * kChunk + 3}) {
        SCOPED_TRACE(testing::Message() << n << " messages");
        std::vector<Message> want = sample(n);
        MessageTable t;
        t.add(std::vector<Message>(want));
        const auto keep = [](const Message &m) { return m.type != QVE_MSG_COMMENT && m.extra.empty(); };
        want.erase(std::remove_if(want.begin(), want.end(), [&](const Message &m) { return !keep(m); }), want.end());
        t.retain([&](size_t i) { return keep(t.message(i)); });
        std::stable_sort(want.begin(), want.end(), [](const Message &a, const Message &b) {
            return std::make_pair(a.line, a.column) < std::make_pair(b.line, b.column);
        });
        t.sortByPosition();
        ASSERT_EQ(t.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            expectSame(want[i], t.message(i), i);

        std::vector<Message> combined;
        std::map<std::pair<int64_t, u16>, size_t> first;
        for (const Message &m : want) {
            const auto [it, added] = first.emplace(std::make_pair(m.id, m.text), combined.size());
            if (added)
                combined.push_back(m);
            else
                combined[it->second].repeats++;
        }
        t.combineIdentical();
        ASSERT_EQ(t.size(), combined.size());
        for (size_t i = 0; i < combined.size(); ++i)
            expectSame(combined[i], t.message(i), i);
    }
}

} // namespace

// Texts numbered ahead (as the HTML check numbers tidy's repeated texts once)
// and texts of whole messages share one pool: the same text is the same
// number whichever way it came, across the growth of the pool's index.
TEST(MessageTable, TextsNumberedAheadShareThePoolWithAddedOnes)
{
    MessageTable t;
    std::vector<Message> want;
    for (size_t i = 0; i < 6000; ++i) {
        Message m;
        m.line = int64_t(i);
        m.text = u"text " + u16(1, char16_t(u'0' + i % 50)) + u16(i % 2500 / 50 + 1, u'x'); // 2500 texts
        m.category = i % 3 ? u"HTML" : u"Accessibility";
        m.key = u"key " + u16(i % 7 + 1, u'k');
        if (i % 2) {
            t.add(m);
        } else {
            MessageTable::TextNumbers n;
            n.text = t.textNumber(m.text);
            n.category = t.textNumber(m.category);
            n.key = t.textNumber(m.key);
            t.add(m, n);
        }
        want.push_back(m);
    }
    std::map<u16, uint32_t> numberOf;
    for (size_t i = 0; i < want.size(); ++i) {
        expectSame(want[i], t.message(i), i);
        const auto [it, added] = numberOf.emplace(want[i].text, t.at(i).textId);
        EXPECT_EQ(it->second, t.at(i).textId) << "message " << i;
    }
    EXPECT_EQ(numberOf.size(), size_t(2500));
}
