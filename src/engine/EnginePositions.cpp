// Converting parser positions to result positions in time linear in the text.
#include "engine/EnginePositions.h"

#include <algorithm>

namespace qve {

namespace {

bool pairAt(const u16 &l, size_t i)
{
    return l[i] >= 0xD800 && l[i] <= 0xDBFF && i + 1 < l.size() && l[i + 1] >= 0xDC00 && l[i + 1] <= 0xDFFF;
}

} // namespace

const std::vector<int64_t> &ColumnMap::pairsOf(size_t line)
{
    static const std::vector<int64_t> none;
    if (indexed_[line] == kNoPairs) return none;
    if (indexed_[line] == kPairs) return pairs_.find(line)->second;
    indexed_[line] = kNoPairs;
    const u16 &l = lines_[line];
    std::vector<int64_t> pairs;
    int64_t cp = 0;
    for (size_t i = 0; i < l.size(); ++cp) {
        if (pairAt(l, i)) {
            pairs.push_back(cp);
            i += 2;
        } else {
            ++i;
        }
    }
    if (pairs.empty()) return none;
    indexed_[line] = kPairs;
    return pairs_.emplace(line, std::move(pairs)).first->second;
}

int64_t ColumnMap::utf16(int64_t line, int64_t codePointColumn)
{
    if (codePointColumn <= 1 || line < 1 || size_t(line) > lines_.size()) return codePointColumn;
    const std::vector<int64_t> &pairs = pairsOf(size_t(line - 1));
    // every pair before the position takes one unit more than its code point
    const auto before = std::lower_bound(pairs.begin(), pairs.end(), codePointColumn - 1) - pairs.begin();
    return codePointColumn + int64_t(before);
}

int64_t ColumnMap::markupLength(int64_t line, int64_t column)
{
    if (line < 1 || size_t(line) > lines_.size() || column < 1) return 1;
    const u16 &l = lines_[size_t(line - 1)];
    const size_t at = size_t(column - 1);
    if (at >= l.size() || l[at] != u'<') return 1;
    // the first '>' at or after `at` is the remembered one when `at` lies between its search start and it
    if (!(gtLine_ == line && gtFrom_ <= at && at <= gtAt_)) {
        gtLine_ = line;
        gtFrom_ = at;
        gtAt_ = l.find(u'>', at);
    }
    return gtAt_ == u16::npos ? int64_t(l.size() - at) : int64_t(gtAt_ - at + 1);
}

std::pair<int64_t, int64_t> utf8Position(const std::string &utf8, size_t offset)
{
    offset = std::min(offset, utf8.size());
    int64_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset; ++i)
        if (utf8[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    int64_t column = 1;
    for (size_t i = lineStart; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) column += c >= 0xF0 ? 2 : 1;
    }
    return {line, column};
}

} // namespace qve
