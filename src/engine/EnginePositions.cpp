// Converting parser positions to result positions in time linear in the text.
#include "engine/EnginePositions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

namespace qve {

namespace {

// Most lines are ASCII, and every line of a page passes here: sixteen bytes
// or eight units at a time where the processor allows.

bool isAscii(std::string_view l)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= l.size(); i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(l.data() + i)))) return false;
#endif
    for (; i < l.size(); ++i)
        if (static_cast<unsigned char>(l[i]) >= 0x80) return false;
    return true;
}

// Appends an ASCII line's units as bytes; false, with nothing appended, for
// any other.  One pass: the units are packed as they are tested, and taken
// back when one was not ASCII.
bool appendAscii(std::string &out, const u16 &l)
{
    const char16_t *s = l.data();
    const size_t n = l.size();
    const size_t at = out.size();
    out.resize(at + n);
    char *d = out.data() + at;
    size_t i = 0;
    char16_t any = 0;
#if defined(__SSE2__)
    __m128i wide = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 8));
        wide = _mm_or_si128(wide, _mm_or_si128(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_packus_epi16(a, b));
    }
    const __m128i high = _mm_and_si128(wide, _mm_set1_epi16(short(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) any = 0x80;
#endif
    for (; i < n; ++i) {
        any |= s[i];
        d[i] = char(s[i]);
    }
    if (any < 0x80) return true;
    out.resize(at);
    return false;
}

// An ASCII line as UTF-16.
u16 widenAscii(std::string_view l)
{
    u16 w(l.size(), u'\0');
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= l.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(l.data() + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w.data() + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w.data() + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < l.size(); ++i)
        w[i] = static_cast<unsigned char>(l[i]);
    return w;
}

bool holdsLoneSurrogate(const u16 &l)
{
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] < 0xD800 || l[i] > 0xDFFF) continue;
        if (l[i] > 0xDBFF || i + 1 == l.size() || l[i + 1] < 0xDC00 || l[i + 1] > 0xDFFF) return true;
        ++i;
    }
    return false;
}

} // namespace

// Line by line: encoding a lone surrogate does not depend on what follows
// it, so this is the text toUtf8(joinLines(lines)) gives, without the joined
// copy and the encoder's own.
PageText::PageText(const std::vector<u16> &lines)
{
    size_t total = lines.empty() ? 0 : lines.size() - 1;
    for (const u16 &l : lines)
        total += l.size();
    text_.reserve(total); // exact for ASCII, grown for the rest
    const bool wide = total * 3 >= UINT32_MAX;
    if (wide)
        wideStarts_.reserve(lines.size());
    else
        starts_.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text_ += '\n';
        if (wide)
            wideStarts_.push_back(text_.size());
        else
            starts_.push_back(uint32_t(text_.size()));
        const u16 &l = lines[i];
        if (appendAscii(text_, l)) continue;
        text_ += toUtf8(l);
        roundTrips_ = roundTrips_ && !holdsLoneSurrogate(l);
    }
}

std::string_view PageText::line(size_t i) const
{
    const size_t from = start(i);
    const size_t to = i + 1 < lineCount() ? start(i + 1) - 1 : text_.size();
    return std::string_view(text_).substr(from, to - from);
}

std::vector<u16> PageText::lines() const
{
    std::vector<u16> out;
    out.reserve(lineCount());
    for (size_t i = 0; i < lineCount(); ++i) {
        const std::string_view l = line(i);
        out.push_back(isAscii(l) ? widenAscii(l) : fromUtf8(std::string(l)));
    }
    return out;
}

uint8_t ColumnMap::indexLine(size_t line)
{
    if (indexed_[line] != kNotIndexed) return indexed_[line];
    const std::string_view l = page_.line(line);
    if (isAscii(l)) return indexed_[line] = kAscii;
    std::vector<int64_t> pairs;
    bool ascii = true;
    int64_t cp = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        const auto c = static_cast<unsigned char>(l[i]);
        if (c < 0x80) {
            ++cp;
            continue;
        }
        ascii = false;
        if ((c & 0xC0) == 0x80) continue;
        if (c >= 0xF0) pairs.push_back(cp); // four bytes: a surrogate pair in UTF-16
        ++cp;
    }
    indexed_[line] = ascii ? kAscii : pairs.empty() ? kNoPairs : kPairs;
    if (!pairs.empty()) pairs_.emplace(line, std::move(pairs));
    return indexed_[line];
}

const std::vector<int64_t> &ColumnMap::pairsOf(size_t line)
{
    static const std::vector<int64_t> none;
    return indexLine(line) == kPairs ? pairs_.find(line)->second : none;
}

int64_t ColumnMap::utf16(int64_t line, int64_t codePointColumn)
{
    if (codePointColumn <= 1 || line < 1 || size_t(line) > indexed_.size()) return codePointColumn;
    // a page of ASCII alone, as most are, has a unit a code point throughout
    if (asciiPage_ < 0) asciiPage_ = isAscii(page_.text());
    if (asciiPage_) return codePointColumn;
    const std::vector<int64_t> &pairs = pairsOf(size_t(line - 1));
    // every pair before the position takes one unit more than its code point
    const auto before = std::lower_bound(pairs.begin(), pairs.end(), codePointColumn - 1) - pairs.begin();
    return codePointColumn + int64_t(before);
}

int64_t ColumnMap::markupLength(int64_t line, int64_t column)
{
    if (line < 1 || size_t(line) > indexed_.size() || column < 1) return 1;
    const size_t at = size_t(column - 1);
    auto measure = [&](const auto &l, auto npos) -> int64_t {
        if (at >= l.size() || l[at] != '<') return 1;
        // the first '>' at or after `at` is the remembered one when `at` lies between its search start and it
        if (!(gtLine_ == line && gtFrom_ <= at && at <= gtAt_)) {
            gtLine_ = line;
            gtFrom_ = at;
            gtAt_ = l.find('>', at);
        }
        return gtAt_ == npos ? int64_t(l.size() - at) : int64_t(gtAt_ - at + 1);
    };
    // On an ASCII line a column is a byte; any other is read as UTF-16, one line at a time.
    if (indexLine(size_t(line - 1)) == kAscii) return measure(page_.line(size_t(line - 1)), std::string_view::npos);
    if (wideLine_ != line) {
        wide_ = fromUtf8(std::string(page_.line(size_t(line - 1))));
        wideLine_ = line;
    }
    return measure(wide_, u16::npos);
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
