// The messages of a result, kept compactly: a large page gives hundreds of
// thousands, and as Message records (four strings each) in one growing array
// they took more memory than the page's own tree.
//
// Each message is a fixed row of 32-bit fields; the rare number that does not
// fit takes a wide side record, so every value reads back exactly as it was
// added.  Texts are kept once each in a pool of character blocks and rows name
// them by number (most messages repeat a text: "inserting implicit <b>").
// Rows sit in chunks of a fixed size, so the table grows without copying what
// it holds and never needs the old and the new array at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/EngineTextIndex.h"
#include "engine/include/qv_engine_abi.h"

namespace qve {

struct Message;

// A message as read back from the table; its texts live as long as the table.
struct MessageView {
    int type = QVE_MSG_ERROR;
    int64_t line = 0, column = 0, length = 1;
    uint32_t flags = 0;
    int64_t id = 0, flagNumber = 0, repeats = 0;
    std::u16string_view text, category, extra, key;
    uint32_t textId = 0, extraId = 0; // the texts' numbers in the pool; 0 is the empty text
};

class MessageTable {
public:
    MessageTable() = default;
    MessageTable(MessageTable &&) noexcept = default;
    MessageTable &operator=(MessageTable &&) noexcept = default;
    MessageTable(const MessageTable &) = delete;
    MessageTable &operator=(const MessageTable &) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void add(const Message &m);
    // Adds m with texts numbered by textNumber (m's own texts are not read):
    // for messages that repeat a few texts many times.
    struct TextNumbers {
        uint32_t text = 0, category = 0, extra = 0, key = 0;
    };
    void add(const Message &m, const TextNumbers &texts);
    uint32_t textNumber(std::u16string_view s) { return intern(s); }
    // Appends the messages and empties the vector.
    void add(std::vector<Message> &&messages);

    // Message i, counted from 0; i < size().
    MessageView at(size_t i) const;
    Message message(size_t i) const;
    void setLine(size_t i, int64_t line);
    void setPosition(size_t i, int64_t line, int64_t column, int64_t length);
    void setType(size_t i, int type);

    // Keeps the messages `keep(i)` says yes to, in their order.
    template <typename Keep>
    void retain(Keep &&keep)
    {
        size_t kept = 0;
        for (size_t i = 0; i < size_; ++i)
            if (keep(i)) {
                if (kept != i) row(kept) = row(i);
                ++kept;
            }
        truncate(kept);
    }
    // Text order; messages at one place stay in the order they were added.
    void sortByPosition();
    // Messages with the same number and text become the first of them, its
    // repeats counting the others.
    void combineIdentical();

    // Adding is over: the index that finds a text's number is let go.
    void doneAdding();
    void clear();

private:
    static constexpr unsigned kChunkBits = 12;
    static constexpr size_t kChunkRows = size_t(1) << kChunkBits;
    static constexpr int32_t kWide = INT32_MIN; // line field: the numbers are in wide_[column]

    struct Row {
        int32_t line = 0, column = 0, length = 1, id = 0, flagNumber = 0, repeats = 0;
        uint32_t flags = 0;
        uint32_t text = 0, category = 0, extra = 0, key = 0;
        int32_t type = 0;
    };
    struct Wide {
        int64_t line, column, length, id, flagNumber, repeats;
    };

    Row &row(size_t i) { return chunks_[i >> kChunkBits][i & (kChunkRows - 1)]; }
    const Row &row(size_t i) const { return chunks_[i >> kChunkBits][i & (kChunkRows - 1)]; }
    Wide numbers(const Row &r) const;
    void setNumbers(Row &r, const Wide &w);
    void truncate(size_t n);
    uint32_t intern(std::u16string_view s);
    std::u16string_view textOf(uint32_t n) const { return n ? texts_[n - 1] : std::u16string_view(); }

    std::vector<std::vector<Row>> chunks_; // each holds kChunkRows once full; the first grows to that
    size_t size_ = 0;
    std::vector<Wide> wide_;
    // The text pool: characters in blocks that never move, a view of each text by number.
    std::vector<std::unique_ptr<char16_t[]>> blocks_;
    char16_t *block_ = nullptr; // the block short texts go to
    size_t blockUsed_ = 0, blockSize_ = 0;
    std::vector<std::u16string_view> texts_; // text n is texts_[n - 1]
    TextIndex index_;
};

} // namespace qve
