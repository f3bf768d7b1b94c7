// The compact structure outline.
#include "engine/EngineOutline.h"

#include <algorithm>

namespace qve {

uint32_t Outline::add(std::u16string_view text, int64_t depth, int64_t line, int64_t column)
{
    uint32_t number;
    const size_t hash = TextIndex::hashOf(text);
    // The index holds numbers plus one, so 0 can mean not found. The comparison is needed because
    // different texts can share a hash.
    if (const uint32_t known = index_.find(hash, [&](uint32_t n) { return textNumbered(n - 1) == text; })) {
        number = known - 1;
    } else {
        number = uint32_t(ends_.size());
        chars_.append(text);
        ends_.push_back(chars_.size());
        // Past the limit a new text is stored but not indexed, so its repeats through add are
        // stored again under new numbers.
        if (index_.size() < kIndexedTexts) index_.add(hash, number + 1);
    }
    addNumbered(number, depth, line, column);
    return number;
}

void Outline::addNumbered(uint32_t text, int64_t depth, int64_t line, int64_t column)
{
    Row r;
    r.text = text;
    r.depth = int32_t(std::min<int64_t>(depth, INT32_MAX));
    const auto fits = [](int64_t v) { return v >= 0 && v < int64_t(kWide); };
    if (fits(line) && fits(column)) {
        r.line = uint32_t(line);
        r.column = uint32_t(column);
    } else {
        r.line = kWide;
        // The key is this row's index, so it must be taken before the push_back.
        wide_.emplace(rows_.size(), std::make_pair(line, column));
    }
    rows_.push_back(r);
}

void Outline::doneAdding()
{
    index_.clear();
    rows_.shrink_to_fit();
    chars_.shrink_to_fit();
    ends_.shrink_to_fit();
}

std::u16string_view Outline::textNumbered(uint32_t n) const
{
    // With ends_ {3, 7}, text 1 is units 3 to 6. The view points into chars_, so adding a text can
    // invalidate it.
    const size_t from = n ? ends_[n - 1] : 0;
    return std::u16string_view(chars_).substr(from, ends_[n] - from);
}

std::u16string_view Outline::text(size_t i) const { return textNumbered(rows_[i].text); }

int64_t Outline::line(size_t i) const
{
    return rows_[i].line == kWide ? wide_.find(i)->second.first : int64_t(rows_[i].line);
}

int64_t Outline::column(size_t i) const
{
    return rows_[i].line == kWide ? wide_.find(i)->second.second : int64_t(rows_[i].column);
}

} // namespace qve
