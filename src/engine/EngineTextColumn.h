// The texts of a named result array: a link array of a large page has a
// million.  Each entry is a number naming its text; the texts lie end to end
// in one buffer, and a text met again among the first few thousand distinct
// ones (a link's type, an empty comment) is kept once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineTextIndex.h"

namespace qve {

class TextColumn {
public:
    size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    std::u16string_view operator[](size_t i) const { return textOf(ids_[i]); }
    std::u16string_view front() const { return textOf(ids_.front()); }

    void push_back(std::u16string_view text) { ids_.push_back(intern(text)); }
    // n empty texts.
    void assign(size_t n) { ids_.assign(n, 0); }
    void set(size_t i, std::u16string_view text) { ids_[i] = intern(text); }
    // Adding is over for now: the index that finds a text's number is let go.
    void doneAdding()
    {
        index_.clear();
        ids_.shrink_to_fit();
        chars_.shrink_to_fit();
        ends_.shrink_to_fit();
    }

private:
    static constexpr size_t kIndexedTexts = 4096;

    // 0 is the empty text; text n > 0 ends at ends_[n - 1].
    std::u16string_view textOf(uint32_t n) const
    {
        if (!n) return {};
        const size_t from = n > 1 ? ends_[n - 2] : 0;
        return std::u16string_view(chars_).substr(from, ends_[n - 1] - from);
    }
    uint32_t intern(std::u16string_view text)
    {
        if (text.empty()) return 0;
        const size_t hash = TextIndex::hashOf(text);
        if (const uint32_t known = index_.find(hash, [&](uint32_t n) { return textOf(n) == text; })) return known;
        chars_.append(text);
        ends_.push_back(chars_.size());
        const auto n = uint32_t(ends_.size());
        if (index_.size() < kIndexedTexts) index_.add(hash, n);
        return n;
    }

    std::vector<uint32_t> ids_;
    std::u16string chars_;
    std::vector<size_t> ends_;
    TextIndex index_;
};

} // namespace qve
