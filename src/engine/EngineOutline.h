// The structure outline of a page: a row per start tag.  A large page has
// millions, so a row is 16 bytes and names its text (the tag as the outline
// shows it, "<div id=\"main\">") by number; texts are kept once each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/EngineTextIndex.h"

namespace qve {

class Outline {
public:
    size_t size() const { return rows_.size(); }
    // Adds a row; gives the number of its text, for addNumbered.
    uint32_t add(std::u16string_view text, int64_t depth, int64_t line, int64_t column);
    // Adds a row whose text an earlier row has.
    void addNumbered(uint32_t text, int64_t depth, int64_t line, int64_t column);
    // Adding is over: the index that finds a text's number is let go.
    void doneAdding();

    std::u16string_view text(size_t i) const;
    int32_t depth(size_t i) const { return rows_[i].depth; }
    int64_t line(size_t i) const;
    int64_t column(size_t i) const;

private:
    static constexpr uint32_t kWide = UINT32_MAX; // line field: the numbers are in wide_
    // Texts met once more are looked up only among the first this many.
    static constexpr size_t kIndexedTexts = 4096;

    struct Row {
        uint32_t text = 0;
        int32_t depth = 0;
        uint32_t line = 0, column = 0;
    };

    std::u16string_view textNumbered(uint32_t n) const;

    std::vector<Row> rows_;
    std::unordered_map<size_t, std::pair<int64_t, int64_t>> wide_; // by row
    std::u16string chars_;                                         // the texts end to end
    std::vector<size_t> ends_;                                     // where text n ends in chars_
    TextIndex index_;                                              // text n as n + 1
};

} // namespace qve
