// Positions as results carry them: 1-based lines and UTF-16 columns.  The
// parsers count columns in code points; converting one position must not walk
// its line from the start, or a long minified line costs the square of its
// length.  Each line is indexed once, on first use, and every later position
// on it is a binary search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineInternal.h"

namespace qve {

class ColumnMap {
public:
    explicit ColumnMap(const std::vector<u16> &lines) : lines_(lines), index_(lines.size()) {}

    // The UTF-16 column of a 1-based code-point column; a line outside the
    // text leaves the column as it is.
    int64_t utf16(int64_t line, int64_t codePointColumn);

    // Length in UTF-16 units of the markup that starts at a UTF-16 column: up
    // to and including the next '>' on its line, or 1 when no '<' is there.
    int64_t markupLength(int64_t line, int64_t column);

private:
    struct LineIndex {
        bool built = false;
        // code-point indexes (0-based) of the surrogate pairs on the line
        std::vector<int64_t> pairs;
    };
    const LineIndex &indexOf(size_t line);

    const std::vector<u16> &lines_;
    std::vector<LineIndex> index_;
    // The last '>' search: positions come in text order, so one remembered
    // answer keeps the searches on a line linear as a whole.
    int64_t gtLine_ = 0;
    size_t gtFrom_ = 0, gtAt_ = 0;
};

// 1-based line and UTF-16 column of a byte offset into UTF-8 text.
std::pair<int64_t, int64_t> utf8Position(const std::string &utf8, size_t offset);

} // namespace qve
