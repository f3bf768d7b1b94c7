// The compact message table: rows of 32-bit fields in fixed chunks, texts in a pool.
#include "engine/EngineMessageTable.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <utility>

#include "engine/EngineInternal.h"

namespace qve {

namespace {

// Characters of the pool's blocks: the first is small, as most results have
// a few messages and a batch keeps thousands of results; each next one is
// twice as large, up to the largest.  A text longer than a quarter of the
// largest gets a block of its own.
constexpr size_t kFirstBlockUnits = 256;
constexpr size_t kBlockUnits = size_t(32) << 10;

// INT32_MIN is left out because in a row's line field it is the mark kWide; a real line of that
// value has to go to a side record.
bool narrow(int64_t v) { return v > INT32_MIN && v <= INT32_MAX; }

} // namespace

MessageTable::Wide MessageTable::numbers(const Row &r) const
{
    // In a wide row the column field holds no column but the index of its record in wide_, so the
    // row's numbers must be read through here.
    if (r.line == kWide) return wide_[uint32_t(r.column)];
    return {r.line, r.column, r.length, r.id, r.flagNumber, r.repeats};
}

void MessageTable::setNumbers(Row &r, const Wide &w)
{
    if (narrow(w.line) && narrow(w.column) && narrow(w.length) && narrow(w.id) && narrow(w.flagNumber) &&
        narrow(w.repeats)) {
        r.line = int32_t(w.line);
        r.column = int32_t(w.column);
        r.length = int32_t(w.length);
        r.id = int32_t(w.id);
        r.flagNumber = int32_t(w.flagNumber);
        r.repeats = int32_t(w.repeats);
        return;
    }
    // A row that is already wide keeps its record and overwrites it. Were a new one added each
    // time, repeated position changes would make wide_ grow.
    if (r.line == kWide) {
        wide_[uint32_t(r.column)] = w;
        return;
    }
    assert(wide_.size() < std::numeric_limits<uint32_t>::max());
    r.line = kWide;
    r.column = int32_t(uint32_t(wide_.size()));
    wide_.push_back(w);
}

// Returns the number of a text, storing it on first sight. Equal texts get equal numbers, which
// combineIdentical() relies on to compare texts without reading them.
uint32_t MessageTable::intern(std::u16string_view s)
{
    if (s.empty()) return 0;
    // The numbers in existing rows stay valid, as the index is rebuilt from texts_ in the same
    // order: the text at k gets k + 1 again.
    if (index_.size() == 0 && !texts_.empty()) // adding again after doneAdding()
        for (size_t k = 0; k < texts_.size(); ++k)
            index_.add(TextIndex::hashOf(texts_[k]), uint32_t(k + 1));
    const size_t hash = TextIndex::hashOf(s);
    if (const uint32_t known = index_.find(hash, [&](uint32_t n) { return texts_[n - 1] == s; })) return known;
    char16_t *at;
    // The limit is 8192 characters. A longer text leaves block_ as it is, so the room left there
    // still serves the next short texts.
    if (s.size() > kBlockUnits / 4) {
        blocks_.push_back(std::unique_ptr<char16_t[]>(new char16_t[s.size()]));
        at = blocks_.back().get();
    } else {
        if (!block_ || blockUsed_ + s.size() > blockSize_) {
            // With 200 of the first 256 characters used, a text of 100 does not fit and opens a
            // block of 512; the 56 left over stay unused. The text's own size wins when it is
            // larger, as with a first text of 300.
            blockSize_ = std::max(s.size(), block_ ? std::min(2 * blockSize_, kBlockUnits) : kFirstBlockUnits);
            blocks_.push_back(std::unique_ptr<char16_t[]>(new char16_t[blockSize_]));
            block_ = blocks_.back().get();
            blockUsed_ = 0;
        }
        at = block_ + blockUsed_;
        blockUsed_ += s.size();
    }
    std::memcpy(at, s.data(), s.size() * sizeof(char16_t));
    assert(texts_.size() < std::numeric_limits<uint32_t>::max());
    texts_.emplace_back(at, s.size());
    const auto number = uint32_t(texts_.size());
    index_.add(hash, number);
    return number;
}

void MessageTable::add(const Message &m)
{
    TextNumbers texts;
    texts.text = intern(m.text);
    texts.category = intern(m.category);
    texts.extra = intern(m.extra);
    texts.key = intern(m.key);
    add(m, texts);
}

void MessageTable::add(const Message &m, const TextNumbers &texts)
{
    if (chunks_.empty() || chunks_.back().size() == kChunkRows) {
        chunks_.emplace_back();
        // The first chunk grows as a small result needs; later ones are made whole.
        if (chunks_.size() > 1) chunks_.back().reserve(kChunkRows);
    }
    Row r;
    setNumbers(r, {m.line, m.column, m.length, m.id, m.flagNumber, m.repeats});
    r.type = m.type;
    r.flags = m.flags;
    r.text = texts.text;
    r.category = texts.category;
    r.extra = texts.extra;
    r.key = texts.key;
    chunks_.back().push_back(r);
    ++size_;
}

void MessageTable::add(std::vector<Message> &&messages)
{
    for (const Message &m : messages)
        add(m);
    // Swapping with an empty vector frees the storage at once, where clear() would keep the
    // capacity.
    std::vector<Message>().swap(messages);
}

MessageView MessageTable::at(size_t i) const
{
    assert(i < size_);
    const Row &r = row(i);
    const Wide w = numbers(r);
    MessageView v;
    v.type = r.type;
    v.line = w.line;
    v.column = w.column;
    v.length = w.length;
    v.flags = r.flags;
    v.id = w.id;
    v.flagNumber = w.flagNumber;
    v.repeats = w.repeats;
    v.text = textOf(r.text);
    v.category = textOf(r.category);
    v.extra = textOf(r.extra);
    v.key = textOf(r.key);
    v.textId = r.text;
    v.extraId = r.extra;
    return v;
}

Message MessageTable::message(size_t i) const
{
    const MessageView v = at(i);
    Message m;
    m.type = v.type;
    m.line = v.line;
    m.column = v.column;
    m.length = v.length;
    m.flags = v.flags;
    m.id = v.id;
    m.flagNumber = v.flagNumber;
    m.repeats = v.repeats;
    m.text = u16(v.text);
    m.category = u16(v.category);
    m.extra = u16(v.extra);
    m.key = u16(v.key);
    return m;
}

void MessageTable::setLine(size_t i, int64_t line)
{
    Row &r = row(i);
    // The numbers are read, changed and written back as a whole, since one new value can turn a
    // narrow row wide or a wide one narrow.
    Wide w = numbers(r);
    w.line = line;
    setNumbers(r, w);
}

void MessageTable::setPosition(size_t i, int64_t line, int64_t column, int64_t length)
{
    Row &r = row(i);
    Wide w = numbers(r);
    w.line = line;
    w.column = column;
    w.length = length;
    setNumbers(r, w);
}

void MessageTable::setType(size_t i, int type) { row(i).type = type; }

// Drops the rows from n on, but leaves wide_ and the text pool alone, so text numbers stay valid.
// For n = 4097 two chunks remain, the last with 4097 - 4096 = 1 row; for n = 0 none does.
void MessageTable::truncate(size_t n)
{
    assert(n <= size_);
    size_ = n;
    const size_t chunks = (n + kChunkRows - 1) / kChunkRows;
    chunks_.resize(chunks);
    if (chunks) chunks_.back().resize(n - (chunks - 1) * kChunkRows);
}

void MessageTable::sortByPosition()
{
    // Only row numbers are sorted; then each row moves once to its place, so
    // no second array of rows is made.
    std::vector<size_t> order(size_);
    std::iota(order.begin(), order.end(), size_t(0));
    const auto position = [this](size_t i) {
        const Row &r = row(i);
        // A wide row's column is an index, so its position is taken from the side record;
        // comparing the raw fields would sort it before the others.
        if (r.line != kWide) return std::pair<int64_t, int64_t>(r.line, r.column);
        const Wide &w = wide_[uint32_t(r.column)];
        return std::pair<int64_t, int64_t>(w.line, w.column);
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return position(a) < position(b); });
    // Place i takes row order[i]; each cycle of the permutation is followed
    // once, and a finished place is marked by order[i] == i.
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == i) continue;
        const Row held = row(i);
        size_t to = i;
        // With order {2, 0, 1}, row 0 is held, place 0 takes row 2, place 2 takes row 1, and the
        // loop stops as the next source is place 0, already overwritten; place 1 then gets the
        // held row.
        for (size_t from = order[to]; from != i; from = order[to]) {
            row(to) = row(from);
            order[to] = to;
            to = from;
        }
        row(to) = held;
        order[to] = to;
    }
}

void MessageTable::combineIdentical()
{
    std::map<std::pair<int64_t, uint32_t>, size_t> first;
    size_t kept = 0;
    for (size_t i = 0; i < size_; ++i) {
        const Row r = row(i);
        const Wide w = numbers(r);
        // The map remembers the place the row is moved to, not i, because later duplicates must
        // find it there. For rows A, B, A the third adds one to the repeats at place 0, and two
        // rows remain.
        const auto [it, added] = first.emplace(std::make_pair(w.id, r.text), kept);
        if (!added) {
            Row &into = row(it->second);
            Wide sum = numbers(into);
            ++sum.repeats;
            setNumbers(into, sum);
            continue;
        }
        // kept never exceeds i, so this overwrites only rows already read.
        row(kept++) = r;
    }
    truncate(kept);
}

void MessageTable::doneAdding()
{
    // Rows and texts stay readable, as reading goes by number; intern() rebuilds the index if
    // something is added later.
    index_.clear();
    if (!chunks_.empty() && chunks_.size() == 1) chunks_.front().shrink_to_fit();
}

// Assigning a new table also resets block_, which would otherwise point into a freed block, and
// views handed out earlier end here.
void MessageTable::clear() { *this = MessageTable(); }

} // namespace qve
