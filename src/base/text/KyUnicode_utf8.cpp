/*
 * Checks that a byte buffer is well-formed UTF-8 and reports the first fault, and guesses the byte
 * order of 16-bit text. The check alternates two steps: it jumps over the bytes below 80, then
 * picks a table row for the byte it stopped at and tests the bytes after it against that row. The
 * rows hold both the limits and the message texts, so the checking loop needs no branch per lead
 * byte. Nothing is kept between calls.
 */
#include "base/text/KyUnicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char16_t kNotFirst[] = u"Expecting bytes in the following ranges: 00..7F C2..F4.";

// One row per class of lead byte. lo2 and hi2 bound the 2nd byte alone; later bytes are tested for
// 80..BF in is_utf8. Entries of bad beyond follow stay null, as in kC2, and the loop there ends
// before it could use them.
struct Lead {
    uint8_t lo2, hi2;       // range of the 2nd byte
    int follow;             // bytes that must follow
    const char16_t *tooFew; // fewer than `follow` bytes left
    const char16_t *bad[3]; // 2nd, 3rd, 4th byte out of range
};

const Lead kC2 = {0x80,
                  0xBF,
                  1,
                  u"After a first byte between C2 and DF, expecting a 2nd byte.",
                  {u"After a first byte between C2 and DF, expecting a 2nd byte between 80 and BF"}};
// A 2nd byte below A0 would be an overlong form: E0 9F BF decodes to U+07FF, which fits in two
// bytes.
const Lead kE0 = {0xA0,
                  0xBF,
                  2,
                  u"After a first byte of E0, expecting two following bytes.",
                  {u"After a first byte of E0, expecting a 2nd byte between A0 and BF.",
                   u"After a first byte of E0, expecting a 3nd byte between 80 and BF."}};
const Lead kE1 = {0x80,
                  0xBF,
                  2,
                  u"After a first byte between E1 and EC, expecting two following bytes.",
                  {u"After a first byte between E1 and EC, expecting the 2nd byte between 80 and BF.",
                   u"After a first byte between E1 and EC, expecting the 3rd byte between 80 and BF."}};
// The limit 9F shuts out the surrogates: ED A0 80 would decode to U+D800.
const Lead kED = {0x80,
                  0x9F,
                  2,
                  u"After a first byte of ED, expecting two following bytes.",
                  {u"After a first byte of ED, expecting 2nd byte between 80 and 9F.",
                   u"After a first byte of ED, expecting 3rd byte between 80 and BF."}};
const Lead kEE = {0x80,
                  0xBF,
                  2,
                  u"After a first byte between EE and EF, two following bytes.",
                  {u"After a first byte between EE and EF, expecting 2nd byte between 80 and BF.",
                   u"After a first byte between EE and EF, expecting 3rd byte between 80 and BF."}};
const Lead kF0 = {0x90,
                  0xBF,
                  3,
                  u"After a first byte of F0, expecting three following bytes.",
                  {u"After a first byte of F0, expecting 2nd byte between 90 and BF.",
                   u"After a first byte of F0, expecting 3rd byte between 80 and BF.",
                   u"After a first byte of F0, expecting 4th byte between 80 and BF."}};
const Lead kF1 = {0x80,
                  0xBF,
                  3,
                  u"After a first byte of F1, F2, or F3, expecting three following bytes.",
                  {u"After a first byte of F1, F2, or F3, expecting a 2nd byte between 80 and BF.",
                   u"After a first byte of F1, F2, or F3, expecting a 3rd byte between 80 and BF.",
                   u"After a first byte of F1, F2, or F3, expecting a 4th byte between 80 and BF."}};
// The limit 8F keeps the result inside Unicode: F4 90 80 80 would be U+110000, one past the last
// code point.
const Lead kF4 = {0x80,
                  0x8F,
                  3,
                  u"After a first byte of F4, expecting three following bytes.",
                  {u"After a first byte of F4, expecting 2nd byte between 80 and 8F.",
                   u"After a first byte of F4, expecting 3rd byte between 80 and BF.",
                   u"After a first byte of F4, expecting 4th byte between 80 and BF."}};

const Lead *leadFor(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF) return &kC2;
    if (b == 0xE0) return &kE0;
    if (b >= 0xE1 && b <= 0xEC) return &kE1;
    if (b == 0xED) return &kED;
    if (b == 0xEE || b == 0xEF) return &kEE;
    if (b == 0xF0) return &kF0;
    if (b >= 0xF1 && b <= 0xF3) return &kF1;
    if (b == 0xF4) return &kF4;
    return nullptr;
}

// Index of the first byte >= 0x80 at or after i, or count.
inline uint64_t skipAscii(const uint8_t *p, uint64_t i, uint64_t count)
{
#if defined(__SSE2__)
    while (i + 64 <= count) {
        const auto *v = reinterpret_cast<const __m128i *>(p + i);
        __m128i a = _mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
        __m128i b = _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
        // The block is not searched here; the 16-byte loop below locates the byte.
        if (_mm_movemask_epi8(_mm_or_si128(a, b))) break;
        i += 64;
    }
    while (i + 16 <= count) {
        int m = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
        // Bit n of the mask belongs to byte n, so the lowest set bit is the first non-ASCII byte:
        // mask 0x0008 gives i + 3.
        if (m) return i + uint64_t(__builtin_ctz(unsigned(m)));
        i += 16;
    }
#endif
    while (i < count && p[i] < 0x80)
        ++i;
    return i;
}

} // namespace

// A result of 0 can mean valid input, a null p or a fault at index 0. Callers tell these apart by
// message, which stays null unless a fault was found, or by length, which then stays 0.
uint64_t KyUnicode::is_utf8(const uint8_t *p, uint64_t count, const char16_t **message, int *length)
{
    if (message) *message = nullptr;
    if (length) *length = 0;
    if (!p) return 0;
    uint64_t i = 0;
    for (;;) {
        i = skipAscii(p, i, count);
        if (i >= count) return 0;
        const Lead *lead = leadFor(p[i]);
        const char16_t *msg = nullptr;
        int examined = 1;
        if (!lead) {
            msg = kNotFirst;
        } else if (count - i - 1 < uint64_t(lead->follow)) {
            // Tested before the following bytes are read, which keeps those reads inside the
            // buffer. With count 5 and E2 at index 4, 0 bytes are left where 2 are needed.
            msg = lead->tooFew;
        } else {
            uint8_t b2 = p[i + 1];
            if (b2 < lead->lo2 || b2 > lead->hi2) {
                msg = lead->bad[0];
                examined = 2;
            } else {
                for (int k = 2; k <= lead->follow; ++k) {
                    if ((p[i + k] & 0xC0) != 0x80) {
                        msg = lead->bad[k - 1];
                        // Counts the bytes up to and including the bad one: a bad 3rd byte has k =
                        // 2 and gives 3.
                        examined = k + 1;
                        break;
                    }
                }
            }
        }
        if (msg) {
            if (message) *message = msg;
            if (length) *length = examined;
            return i;
        }
        i += uint64_t(lead->follow) + 1;
    }
}

// Looks for a space among the first 1024 units. A space read in the wrong byte order would appear
// as 0x2000. False just means that no space was seen, so it does not prove the opposite order.
bool KyUnicode::looksLikeLittleEndian(const uint16_t *units, uint64_t count)
{
    if (!units) return false;
    uint64_t n = count < 1024 ? count : 1024;
    for (uint64_t i = 0; i < n; ++i)
        if (units[i] == 0x0020) return true;
    return false;
}
