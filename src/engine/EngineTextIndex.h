// Finds the number of a text kept elsewhere (a pool of texts end to end).
// Slots hold numbers and a part of each text's hash; texts are compared
// where they are kept, so indexing one allocates nothing but the table's own
// growth, where a map of strings makes a node and a copy of every text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace qve {

class TextIndex {
public:
    static size_t hashOf(std::u16string_view text) { return std::hash<std::u16string_view>{}(text); }

    size_t size() const { return size_; }

    // The number of the text with `hash` that `same(number)` says is the one
    // looked for, or 0 when no indexed text is.
    template <typename Same>
    uint32_t find(size_t hash, Same &&same) const
    {
        if (slots_.empty()) return 0;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &s = slots_[i];
            if (!s.number) return 0;
            if (s.hash == uint32_t(hash) && same(s.number)) return s.number;
        }
    }

    // Indexes text `number` (not 0) with `hash`; the text must not be indexed yet.
    void add(size_t hash, uint32_t number)
    {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        place(Slot{number, uint32_t(hash)}, hash);
        ++size_;
    }

    // Lets the table's memory go.
    void clear()
    {
        std::vector<Slot>().swap(slots_);
        size_ = 0;
    }

private:
    struct Slot {
        uint32_t number = 0; // 0: free
        uint32_t hash = 0;   // the hash's low bits
    };

    void place(Slot s, size_t hash)
    {
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i].number)
            i = (i + 1) & mask;
        slots_[i] = s;
    }

    void grow()
    {
        std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        // the slot's low hash bits are the whole of the start index while the table has under 2^32 slots
        for (const Slot &s : old)
            if (s.number) place(s, s.hash);
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

} // namespace qve
