#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the next line end (CR or LF) at or after `from` is, or n: eight units
// at a time where the processor has the vector instructions for it.
inline size_t nextTextLineEnd(const char16_t *t, size_t from, size_t n)
{
    size_t e = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(u'\r'), lf = _mm_set1_epi16(u'\n');
    for (; e + 8 <= n; e += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + e));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        if (hits) return e + size_t(__builtin_ctz(unsigned(hits))) / 2;
    }
#endif
    while (e < n && t[e] != u'\r' && t[e] != u'\n')
        ++e;
    return e;
}

// Calls line(start, end) for each line of t[0, n), ended by CR LF, CR or LF (a
// final line end starts no empty line); returns the first line end's kind as
// FileStore::eolType counts it: 0 none, 1 CR, 2 LF, 3 CR LF.
template <typename Line>
int forEachTextLine(const char16_t *t, size_t n, Line &&line)
{
    int eolType = 0;
    bool first = true;
    for (size_t pos = 0; pos < n;) {
        const size_t e = nextTextLineEnd(t, pos, n);
        line(pos, e);
        int kind = 0;
        if (e >= n)
            pos = n;
        else if (t[e] == u'\r' && e + 1 < n && t[e + 1] == u'\n') {
            kind = 3;
            pos = e + 2;
        } else {
            kind = t[e] == u'\r' ? 1 : 2;
            pos = e + 1;
        }
        if (first) {
            eolType = kind;
            first = false;
        }
    }
    return eolType;
}
