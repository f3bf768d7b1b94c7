#include "app/edit/KyLineIndex.h"

#include <algorithm>
#include <limits>

#include "app/edit/KyEditView.h"

namespace {
using Sci = QsciScintillaBase;
} // namespace

bool KyLineIndex::find(const KyEditView &view, int64_t offset, int64_t &start8, int64_t &start16, int64_t &end8,
                       int64_t &end16)
{
    if (m_lines.empty()) {
        // Count the conversions made without the copy; now and then compare
        // them with the line count to see whether the copy pays.
        if (++m_slowConversions < m_nextCheck) return false;
        m_nextCheck *= 2;
        const uint64_t lines = uint64_t(view.SendScintilla(Sci::SCI_GETLINECOUNT));
        if (m_slowConversions * kLinesPerConversion < lines || !build(view)) return false;
    }
    // The last line whose UTF-16 start is at or before offset (line 0 for
    // an offset before the text), as Scintilla's own lookup answers: its
    // block by the small table, which stays in cache, then a short walk
    // through the block's few cache lines.
    const int64_t at = offset < 0 ? 0 : offset;
    const auto block = std::upper_bound(m_blockStarts.begin(), m_blockStarts.end(), at,
                                        [](int64_t a, uint32_t start) { return a < int64_t(start); });
    size_t lo = size_t(block - m_blockStarts.begin() - 1) * kBlockLines; // the first block starts at 0
    const size_t last = std::min(lo + kBlockLines, m_lines.size() - 1);
    const Starts *s = m_lines.data();
    while (lo + 1 < last && int64_t(s[lo + 1].units) <= at)
        ++lo;
    start8 = s[lo].bytes;
    start16 = s[lo].units;
    end8 = s[lo + 1].bytes;
    end16 = s[lo + 1].units;
    return true;
}

bool KyLineIndex::build(const KyEditView &view)
{
    constexpr int64_t kLimit = std::numeric_limits<uint32_t>::max();
    const long lines = view.SendScintilla(Sci::SCI_GETLINECOUNT);
    if (view.SendScintilla(Sci::SCI_GETLENGTH) >= kLimit || lines < 1) return false;
    m_lines.resize(size_t(lines) + 1);
    m_blockStarts.clear();
    for (long i = 0; i <= lines; ++i) {
        m_lines[size_t(i)].bytes = uint32_t(view.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)i));
        m_lines[size_t(i)].units = uint32_t(
            view.SendScintilla(Sci::SCI_INDEXPOSITIONFROMLINE, (unsigned long)i, Sci::SC_LINECHARACTERINDEX_UTF16));
        if (i < lines && i % kBlockLines == 0) m_blockStarts.push_back(m_lines[size_t(i)].units);
    }
    return true;
}
