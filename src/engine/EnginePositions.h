// Positions as results carry them: 1-based lines and UTF-16 columns.  The
// parsers count columns in code points; converting one position must not walk
// its line from the start, or a long minified line costs the square of its
// length.  Each line is indexed once, on first use, and every later position
// on it is a binary search.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/EngineInternal.h"

namespace qve {

// A page as the checkers read it: the job's lines joined by line feeds in
// UTF-8, and where each of those lines starts.  The lines themselves are not
// kept beside it: as UTF-16 strings they take three to four times the page.
class PageText {
public:
    PageText() = default;
    explicit PageText(const std::vector<u16> &lines);

    const std::string &text() const { return text_; }
    // The text itself, for a holder that lets it go for a while and puts it
    // back as it was (the lines and columns are read from it).
    std::string &lentText() { return text_; }
    size_t lineCount() const { return starts_.empty() ? wideStarts_.size() : starts_.size(); }
    std::string_view line(size_t i) const;
    // Whether lines() gives back exactly the lines the text was made from:
    // not when one held a lone surrogate.
    bool roundTrips() const { return roundTrips_; }
    std::vector<u16> lines() const;

private:
    size_t start(size_t i) const { return starts_.empty() ? size_t(wideStarts_[i]) : starts_[i]; }

    std::string text_;
    std::vector<uint32_t> starts_;     // while the text is under 4 GiB
    std::vector<uint64_t> wideStarts_; // beyond
    bool roundTrips_ = true;
};

class ColumnMap {
public:
    explicit ColumnMap(const PageText &page) : page_(page), indexed_(page.lineCount()) {}

    // The UTF-16 column of a 1-based code-point column; a line outside the
    // text leaves the column as it is.
    int64_t utf16(int64_t line, int64_t codePointColumn);

    // Length in UTF-16 units of the markup that starts at a UTF-16 column: up
    // to and including the next '>' on its line, or 1 when no '<' is there.
    int64_t markupLength(int64_t line, int64_t column);

private:
    // What a line holds, found on first use: on an ASCII line units are bytes.
    enum : uint8_t { kNotIndexed, kAscii, kNoPairs, kPairs };
    uint8_t indexLine(size_t line);
    // Code-point indexes (0-based) of the surrogate pairs on a line.
    const std::vector<int64_t> &pairsOf(size_t line);

    const PageText &page_;
    int8_t asciiPage_ = -1; // whether the page is ASCII alone, -1 before it is asked
    // A byte a line (a large page has millions); the few lines with pairs are kept aside.
    std::vector<uint8_t> indexed_;
    std::unordered_map<size_t, std::vector<int64_t>> pairs_;
    // The last non-ASCII line a length was asked on, as UTF-16.
    int64_t wideLine_ = 0;
    u16 wide_;
    // The last '>' search: positions come in text order, so one remembered
    // answer keeps the searches on a line linear as a whole.
    int64_t gtLine_ = 0;
    size_t gtFrom_ = 0, gtAt_ = 0;
};

// The carriage returns and the UTF-8 continuation bytes among n bytes, eight
// bytes at a time: positions are asked every few dozen bytes, too short a
// stretch for the compiler's vector loops to pay.
// The sum of the eight byte lanes of a word.
inline uint64_t laneSum(uint64_t lanes)
{
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    const uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes); // four lanes of 16 bits
    return (pairs * 0x0001000100010001ull) >> 48;
}

inline void countReturnsAndContinuations(const unsigned char *p, size_t n, int64_t &returns, int64_t &continuations)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
    size_t k = 0;
    while (k + 8 <= n) {
        // a byte a lane: each lane's count stays under 256
        uint64_t crs = 0, conts = 0;
        for (int round = 0; round < 255 && k + 8 <= n; ++round, k += 8) {
            uint64_t w;
            std::memcpy(&w, p + k, 8);
            const uint64_t x = w ^ (kOnes * '\r');
            crs += (~(((x & kLow7) + kLow7) | x | kLow7) & kHigh) >> 7; // lanes that were '\r'
            conts += (w & ~(w << 1) & kHigh) >> 7;                      // lanes of the form 10xxxxxx
        }
        returns += int64_t(laneSum(crs));
        continuations += int64_t(laneSum(conts));
    }
    for (; k < n; ++k) {
        returns += p[k] == '\r';
        continuations += (p[k] & 0xC0) == 0x80;
    }
}

// Byte offsets into the page as lines and UTF-16 columns.  Requests come in
// text order, so one moving place keeps the whole walk linear.  Columns are
// counted in code points and converted by the page as given: the text walked
// may have server blocks blanked a space per code point.
class TextPositions {
public:
    TextPositions(const std::string &t, const PageText &page) : t_(t), columns_(page) {}

    std::pair<int64_t, int64_t> of(size_t offset)
    {
        offset = std::min(offset, t_.size());
        if (plain_ < 0) plain_ = isPlain(t_); // on first use: some holders never ask
        if (plain_) return plainOf(offset);
        if (offset < at_) back(offset);
        while (at_ < offset) {
            // Up to the next line feed: its characters are counted many bytes
            // at a time, unless a carriage return there may end a line.
            const void *lf = std::memchr(t_.data() + at_, '\n', offset - at_);
            const size_t end = lf ? size_t(static_cast<const char *>(lf) - t_.data()) : offset;
            int64_t returns = 0, continuations = 0;
            countReturnsAndContinuations(reinterpret_cast<const unsigned char *>(t_.data()) + at_, end - at_, returns,
                                         continuations);
            const int64_t columns = int64_t(end - at_) - returns - continuations;
            if (returns == 0 || (returns == 1 && t_[end - 1] == '\r' && end < t_.size() && t_[end] == '\n')) {
                column_ += columns;
                at_ = end;
            } else {
                while (at_ < end)
                    step();
            }
            if (at_ < offset) step(); // the line feed
        }
        return {line_, columns_.utf16(line_, column_)};
    }

private:
    // Text without carriage returns and of ASCII alone, as most pages are:
    // a column is a byte, so only the line feeds passed need finding.
    static bool isPlain(const std::string &t)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(t.data());
        const size_t n = t.size();
        size_t k = 0;
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r');
        __m128i found = _mm_setzero_si128();
        for (; k + 16 <= n; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
            found = _mm_or_si128(found, _mm_or_si128(v, _mm_cmpeq_epi8(v, cr))); // a high bit, or a '\r' lane
        }
        if (_mm_movemask_epi8(found)) return false;
#endif
        constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
        uint64_t bad = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            std::memcpy(&w, p + k, 8);
            const uint64_t x = w ^ (kOnes * '\r');
            bad |= w | ~(((x & kLow7) + kLow7) | x | kLow7); // a high bit, or a lane that was '\r'
        }
        for (; k < n; ++k)
            bad |= (p[k] == '\r' ? 0x80u : 0u) | p[k];
        return (bad & kHigh) == 0;
    }

    std::pair<int64_t, int64_t> plainOf(size_t offset)
    {
        const char *t = t_.data();
        if (offset < lineStart_) {
            // back across line feeds (attributes are read out of order)
            for (size_t k = lineStart_; k > offset; --k)
                line_ -= t[k - 1] == '\n';
            const size_t lf = offset ? t_.rfind('\n', offset - 1) : std::string::npos;
            lineStart_ = lf == std::string::npos ? 0 : lf + 1;
            at_ = offset;
        }
        if (offset > at_) {
            for (const char *lf; (lf = static_cast<const char *>(std::memchr(t + at_, '\n', offset - at_)));) {
                ++line_;
                at_ = size_t(lf - t) + 1;
                lineStart_ = at_;
            }
        }
        at_ = offset;
        return {line_, columns_.utf16(line_, int64_t(offset - lineStart_) + 1)};
    }

    // One byte forward.
    void step()
    {
        const char c = t_[at_];
        if (endsLine(at_)) {
            ++line_;
            column_ = 1;
            lineStart_ = at_ + 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column_;
        }
        ++at_;
    }

    bool endsLine(size_t k) const
    {
        return t_[k] == '\n' || (t_[k] == '\r' && (k + 1 >= t_.size() || t_[k + 1] != '\n'));
    }

    // Back within a tag (its attributes are read out of order): as far as the distance.
    void back(size_t offset)
    {
        bool crossed = false;
        for (size_t k = at_; k > offset; --k) {
            if (endsLine(k - 1)) {
                --line_;
                crossed = true;
            } else if (!crossed && t_[k - 1] != '\r' && (static_cast<unsigned char>(t_[k - 1]) & 0xC0) != 0x80) {
                --column_;
            }
        }
        at_ = offset;
        if (!crossed) return;
        size_t s = offset;
        while (s > 0 && !endsLine(s - 1))
            --s;
        lineStart_ = s;
        column_ = 1;
        for (size_t k = s; k < offset; ++k)
            if (t_[k] != '\r' && (static_cast<unsigned char>(t_[k]) & 0xC0) != 0x80) ++column_;
    }

    const std::string &t_;
    ColumnMap columns_; // code-point columns to UTF-16 ones, by the lines as given
    int8_t plain_ = -1; // isPlain(t_), -1 before the first position
    size_t at_ = 0, lineStart_ = 0;
    int64_t line_ = 1, column_ = 1;
};

// 1-based line and UTF-16 column of a byte offset into UTF-8 text.
std::pair<int64_t, int64_t> utf8Position(const std::string &utf8, size_t offset);

} // namespace qve
