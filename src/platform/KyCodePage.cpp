/*
 * Converts text between numbered code pages and UTF-16 through functions shaped like the Win32
 * calls of the same names. A page number leads to a row of kTable and to the slot of the same
 * index, which is filled once on first use and only read afterwards. The slot's kind then picks a
 * hand-written Unicode codec, a pair of lookup maps or an ICU converter. These share one
 * convention: a null destination only counts the output, and the invalid counter is added to, not
 * set. That lets runConversion size, check and write with one callable, whose errors the two
 * public conversions report as 0 plus the last error.
 */
#include "platform/KyCodePage.h"
#include "platform/KyCodePageTable.h"
#include "platform/KyWinError.h"

#include <langinfo.h>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One row of the code page table. A null icu name goes with the Unicode forms decoded by hand
// here; converterName supplies names for those from fixedKind.
struct Entry {
    codepage_t cp;
    const char *icu;
    KyCodePage::Kind fixedKind; // Icu: decided from the converter on first use
};

using K = KyCodePage::Kind;

// Every code page the program names, with the converter that stands for it.
constexpr Entry kTable[] = {
    {0, "windows-1252", K::Icu},      {437, "windows-437", K::Icu},     {850, "windows-850", K::Icu},
    {866, "windows-866", K::Icu},     {874, "windows-874", K::Icu},     {932, "windows-932", K::Icu},
    {936, "windows-936", K::Icu},     {949, "windows-949", K::Icu},     {950, "windows-950", K::Icu},
    {1200, nullptr, K::Utf16LE},      {1201, nullptr, K::Utf16BE},      {1250, "windows-1250", K::Icu},
    {1251, "windows-1251", K::Icu},   {1252, "windows-1252", K::Icu},   {1253, "windows-1253", K::Icu},
    {1254, "windows-1254", K::Icu},   {1255, "windows-1255", K::Icu},   {1256, "windows-1256", K::Icu},
    {1257, "windows-1257", K::Icu},   {1258, "windows-1258", K::Icu},   {10000, "windows-10000", K::Icu},
    {12000, nullptr, K::Utf32LE},     {12001, nullptr, K::Utf32BE},     {20127, "US-ASCII", K::Icu},
    {20866, "windows-20866", K::Icu}, {21866, "windows-21866", K::Icu}, {28591, "ISO-8859-1", K::Icu},
    {28592, "ISO-8859-2", K::Icu},    {28593, "ISO-8859-3", K::Icu},    {28594, "ISO-8859-4", K::Icu},
    {28595, "ISO-8859-5", K::Icu},    {28596, "ISO-8859-6", K::Icu},    {28597, "ISO-8859-7", K::Icu},
    {28598, "ISO-8859-8", K::Icu},    {28599, "ISO-8859-9", K::Icu},    {28600, "ISO-8859-10", K::Icu},
    {28601, "ISO-8859-11", K::Icu},   {28603, "ISO-8859-13", K::Icu},   {28604, "ISO-8859-14", K::Icu},
    {28605, "ISO-8859-15", K::Icu},   {54936, "GB18030", K::Icu},       {65000, "UTF-7", K::Icu},
    {65001, nullptr, K::Utf8},
};
// Also the length of g_slots, so a row added to kTable gets its slot without further change.
constexpr size_t kCount = sizeof(kTable) / sizeof(kTable[0]);

// Lies outside 0..255, so it can't be mistaken for a real byte; this is why enc holds 16-bit
// elements.
constexpr uint16_t kNoByte = 0xFFFF;

// Both directions of a one-byte code page as plain lookups: dec is indexed by byte and enc by
// UTF-16 unit, so neither needs a range check. enc alone takes 65536 * 2 bytes, 128 KB, so the
// maps are allocated only for pages that are really used.
struct SingleByteMaps {
    char16_t dec[256];
    bool decValid[256];
    bool allValid;       // every byte decodes
    bool asciiIdentity;  // bytes below 0x80 are the same code points
    uint16_t enc[65536]; // byte value, or kNoByte
};

// The state built on demand for one table row. When ICU can't open the converter, buildSlot still
// returns normally, so usable stays false and the attempt isn't repeated.
struct Slot {
    std::once_flag once;
    bool usable = false;
    K kind = K::Icu;
    std::unique_ptr<SingleByteMaps> sbcs;
};

// Parallel to kTable by index. once_flag can be neither copied nor moved, so the slots stay in a
// plain array.
Slot g_slots[kCount];

// A linear scan, so the rows of kTable need no order; of two rows with the same number only the
// first would be found.
int indexOf(codepage_t cp)
{
    for (size_t i = 0; i < kCount; ++i)
        if (kTable[i].cp == cp) return int(i);
    return -1;
}

// Runs inside call_once from slotFor, so it may write the slot without a lock. Returning before
// usable is set marks the page as unavailable.
void buildSlot(Slot &slot, const Entry &e)
{
    if (e.fixedKind != K::Icu) {
        slot.kind = e.fixedKind;
        slot.usable = true;
        return;
    }
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(e.icu, &err);
    if (U_FAILURE(err) || !cnv) return;
    // Exactly one byte per character means the whole converter can be read out into tables.
    // Anything else, such as the double-byte page 932, stays with ICU on each call.
    if (ucnv_getMaxCharSize(cnv) == 1 && ucnv_getMinCharSize(cnv) == 1) {
        auto maps = std::make_unique<SingleByteMaps>();
        std::fill(std::begin(maps->enc), std::end(maps->enc), kNoByte);
        // Without the stop callback ICU would replace an unassigned byte by U+FFFD and report
        // success, and the byte would pass for a valid one.
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            UChar out[4];
            // ICU functions return at once when err already holds a failure, so one unassigned
            // byte would otherwise make all later bytes look unassigned too.
            err = U_ZERO_ERROR;
            ucnv_reset(cnv);
            int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &err);
            // dec has room for one unit per byte, so a result of no units or of several counts as
            // not decodable.
            if (U_SUCCESS(err) && n == 1) {
                maps->dec[b] = out[0];
                maps->decValid[b] = true;
            } else if (e.cp == 0 || e.cp == 1252) {
                // The five bytes windows-1252 leaves unassigned read as the C1
                // controls of the same value, so every byte decodes and a
                // file of any bytes loads and saves unchanged.
                maps->dec[b] = char16_t(b);
                maps->decValid[b] = true;
            } else {
                // The byte reads as U+FFFD but is left out of enc below, so U+FFFD is not written
                // back as this byte.
                maps->dec[b] = 0xFFFD;
                maps->decValid[b] = false;
            }
        }
        maps->allValid = true;
        maps->asciiIdentity = true;
        // asciiIdentity is what lets the SSE2 paths widen and narrow ASCII without the tables; a
        // single differing or invalid byte below 0x80 turns them off.
        for (int b = 0; b < 256; ++b) {
            maps->allValid = maps->allValid && maps->decValid[b];
            if (b < 0x80 && maps->dec[b] != b) maps->asciiIdentity = false;
        }
        // Goes downwards so that the lowest byte wins when several decode to the same character:
        // if 0x41 and 0xC1 both gave U+0041, 0xC1 would be stored first and then overwritten by
        // 0x41.
        for (int b = 255; b >= 0; --b)
            if (maps->decValid[b]) maps->enc[maps->dec[b]] = uint16_t(b);
        slot.sbcs = std::move(maps);
        slot.kind = K::SingleByte;
    } else {
        slot.kind = K::Icu;
    }
    ucnv_close(cnv);
    slot.usable = true;
}

// Concurrent first users of a page wait in call_once until the slot is complete. An unknown number
// and a converter that can't be opened both give null, so callers handle them alike.
Slot *slotFor(codepage_t cp)
{
    int i = indexOf(cp);
    if (i < 0) return nullptr;
    Slot &s = g_slots[i];
    std::call_once(s.once, buildSlot, std::ref(s), std::cref(kTable[i]));
    return s.usable ? &s : nullptr;
}

// ---------------------------------------------------------------- UTF-8 in

inline bool isCont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes UTF-8; Write=false only counts.  Each ill-formed sequence (its
// maximal valid prefix) becomes one U+FFFD.
template <bool Write>
size_t decodeUtf8(const uint8_t *s, size_t n, char16_t *d, size_t &invalid)
{
    // i counts bytes read and o units produced. o never passes i, since even a four-byte sequence
    // gives only two units and an ill-formed one gives one; a destination of n units is therefore
    // enough.
    size_t i = 0, o = 0;
    while (i < n) {
#if defined(__SSE2__)
        // ASCII runs, 16 bytes at a time.
        while (i + 16 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            // The mask collects the top bit of each byte, so one non-ASCII byte anywhere in the
            // block sends it to the scalar code below.
            if (_mm_movemask_epi8(v) != 0) break;
            if constexpr (Write) {
                __m128i z = _mm_setzero_si128();
                // Interleaving with zero bytes widens each byte to a little-endian unit, 0x41 to
                // 0x0041. All 16 units stored are real output, so the store stays within a buffer
                // of the counted size.
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + o), _mm_unpacklo_epi8(v, z));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + o + 8), _mm_unpackhi_epi8(v, z));
            }
            i += 16;
            o += 16;
        }
        // The block loop may have used up the input, and s[i] below would then read past its end.
        if (i >= n) break;
#endif
        uint8_t b0 = s[i];
        if (b0 < 0x80) {
            if constexpr (Write) d[o] = b0;
            ++o;
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = 0; // bytes of a well-formed sequence
        // Stays 1 for a byte that can't start a sequence or whose second byte doesn't fit, so the
        // loop always advances and the next byte is examined afresh.
        size_t bad = 1; // bytes consumed by an ill-formed one
        // 0xC0 and 0xC1 could only begin overlong forms, so they match no branch and end as one
        // bad byte, like stray continuation bytes. C3 A9 gives (3 << 6) | 0x29 = U+00E9.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (i + 1 < n && isCont(s[i + 1])) {
                cp = (uint32_t(b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
                len = 2;
            }
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            // The narrower second byte after E0 keeps out overlong forms, and the one after ED
            // keeps out the surrogates U+D800 to U+DFFF. E2 82 AC passes and gives 0x2000 + 0x80 +
            // 0x2C = U+20AC.
            uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
            if (i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
                if (i + 2 < n && isCont(s[i + 2])) {
                    cp = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
                    len = 3;
                } else {
                    // The first two bytes were a valid start and are replaced together: E2 82 41
                    // gives one U+FFFD and then the letter A.
                    bad = 2;
                }
            }
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            // After F0 the second byte starts at 90, since less would be a value below U+10000;
            // after F4 it ends at 8F, the limit set by U+10FFFF.
            uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
            if (i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
                if (i + 2 < n && isCont(s[i + 2])) {
                    if (i + 3 < n && isCont(s[i + 3])) {
                        cp = (uint32_t(b0 & 0x07) << 18) | (uint32_t(s[i + 1] & 0x3F) << 12) |
                             (uint32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
                        len = 4;
                    } else {
                        // Three good bytes with the fourth absent or wrong make a single U+FFFD,
                        // as when the input ends after F0 9F 98.
                        bad = 3;
                    }
                } else {
                    bad = 2;
                }
            }
        }
        if (len == 0) {
            if constexpr (Write) d[o] = 0xFFFD;
            ++o;
            ++invalid;
            i += bad;
        } else if (cp >= 0x10000) {
            if constexpr (Write) {
                // For U+1F600 the high half is 0xD800 + (0xF600 >> 10) = 0xD83D and the low half
                // 0xDC00 + 0x200 = 0xDE00. The low half needs no subtraction because 0x10000 has
                // no bits among the lowest ten.
                d[o] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                d[o + 1] = char16_t(0xDC00 + (cp & 0x3FF));
            }
            o += 2;
            i += len;
        } else {
            if constexpr (Write) d[o] = char16_t(cp);
            ++o;
            i += len;
        }
    }
    return o;
}

// --------------------------------------------------------------- UTF-8 out

template <bool Write>
size_t encodeUtf8(const char16_t *s, size_t n, uint8_t *d, size_t &invalid)
{
    // i counts units and o bytes. A unit gives at most three bytes, as a pair gives four for two
    // units; the bound of n * 3 in WideCharToMultiByte rests on this.
    size_t i = 0, o = 0;
#if defined(__SSE2__)
    if constexpr (!Write) {
        // Counting: one byte per unit, one more from U+0080, one more from
        // U+0800; a surrogate pair gives 2 + 2.  Blocks holding a surrogate
        // are counted one by one below, which also catches lone ones.
        const __m128i m80 = _mm_set1_epi16(short(0xFF80)), m800 = _mm_set1_epi16(short(0xF800));
        // Masking with 0xF800 turns both halves of a pair, D800 to DFFF, into D800, so one
        // comparison finds any surrogate.
        const __m128i sur = _mm_set1_epi16(short(0xD800)), z = _mm_setzero_si128();
        // lane counters of units below U+0080 and below U+0800, summed now and then
        __m128i acc = z;
        size_t blocksInAcc = 0;
        // Starts from the worst case of three bytes per unit and takes off one for each time a
        // unit is below a limit. A block of five ASCII letters, two U+00E9 and one U+20AC has 5
        // units below U+0080 and 7 below U+0800, so 24 - 12 = 12 bytes.
        auto flush = [&] {
            alignas(16) uint16_t lanes[8];
            _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
            size_t below = 0;
            for (uint16_t l : lanes)
                below += l;
            // each block: 8 units, +1 for each not below U+0080, +1 for each not below U+0800
            o += blocksInAcc * 24 - below;
            acc = z;
            blocksInAcc = 0;
        };
        while (i + 8 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            __m128i hi = _mm_and_si128(v, m800);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(hi, sur))) {
                // Adds straight to o and leaves the accumulator alone. A pair that begins on the
                // last unit of the block moves i one past stop, and the next block simply starts
                // there.
                size_t stop = i + 8;
                while (i < stop) {
                    uint32_t c = s[i++];
                    if (c < 0x80) {
                        o += 1;
                    } else if (c < 0x800) {
                        o += 2;
                    } else if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
                        o += 4;
                        ++i;
                    } else {
                        // Takes ordinary units from U+0800 up as well as lone surrogates. Both
                        // need three bytes, since a lone surrogate is written as U+FFFD.
                        if (c >= 0xD800 && c <= 0xDFFF) ++invalid;
                        o += 3;
                    }
                }
                continue;
            }
            // A matching lane compares to all ones, which is -1, so subtracting the result adds
            // one to that lane's counter.
            acc = _mm_sub_epi16(acc, _mm_cmpeq_epi16(_mm_and_si128(v, m80), z));
            acc = _mm_sub_epi16(acc, _mm_cmpeq_epi16(hi, z));
            // A block adds at most 2 to a lane, so 16000 blocks reach 32000 at most, well inside
            // the 16 bits of a counter.
            if (++blocksInAcc == 16000) flush();
            i += 8;
        }
        // Adds the blocks still waiting in the accumulator; without this the length would be short
        // by up to 15999 blocks. Fewer than eight units remain for the loop below.
        flush();
    }
#endif
    while (i < n) {
#if defined(__SSE2__)
        while (i + 8 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            // any unit >= 0x80?
            if (_mm_movemask_epi8(
                    _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128())) != 0xFFFF)
                break;
            // packus saturates, but all eight units are below 0x80 and so narrow exactly. Only the
            // low eight bytes are stored, which are all real output.
            if constexpr (Write) _mm_storel_epi64(reinterpret_cast<__m128i *>(d + o), _mm_packus_epi16(v, v));
            i += 8;
            o += 8;
        }
        if (i >= n) break;
#endif
        uint32_t c = s[i++];
        if (c < 0x80) {
            if constexpr (Write) d[o] = uint8_t(c);
            ++o;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i steps over the
                // low half as well.
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
            } else {
                c = 0xFFFD;
                ++invalid;
            }
        }
        // Both branches have to agree on the length for every character, because a buffer sized by
        // the counting pass is filled by the writing one.
        if constexpr (Write)
            o += KyCodePage::encodeUtf8(char32_t(c), reinterpret_cast<char *>(d + o));
        else
            o += c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return o;
}

// -------------------------------------------------------- single-byte maps

size_t decodeSingle(const SingleByteMaps &m, const uint8_t *s, size_t n, char16_t *d, size_t &invalid)
{
    // Counted before the test for a null d, so that a sizing pass reports undecodable bytes too
    // and a strict call can be refused before anything is written.
    if (!m.allValid)
        for (size_t i = 0; i < n; ++i)
            invalid += !m.decValid[s[i]];
    // One byte gives exactly one unit, so the length is known without decoding.
    if (!d) return n;
    size_t i = 0;
#if defined(__SSE2__)
    // Widening by zero extension equals the table only when ASCII maps to itself; other pages go
    // through dec byte by byte.
    if (m.asciiIdentity) {
        const __m128i z = _mm_setzero_si128();
        while (i + 16 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            if (_mm_movemask_epi8(v) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_unpacklo_epi8(v, z));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 8), _mm_unpackhi_epi8(v, z));
            } else {
                // One high byte sends all 16 through the table, and the block loop then goes on,
                // so mixed text still gets the fast path for its later ASCII blocks.
                for (size_t k = i; k < i + 16; ++k)
                    d[k] = m.dec[s[k]];
            }
            i += 16;
        }
    }
#endif
    for (; i < n; ++i)
        d[i] = m.dec[s[i]];
    return n;
}

// Produces exactly n bytes, one for each unit, so i serves as the position in both s and d. d is
// null for counting or has room for n bytes.
size_t encodeSingle(const SingleByteMaps &m, const char16_t *s, size_t n, uint8_t *d, uint8_t defaultByte,
                    size_t &invalid)
{
    // one character at i; returns the index after it
    auto one = [&](size_t i) -> size_t {
        uint16_t b = m.enc[s[i]];
        if (b == kNoByte) {
            // Counted once even for a pair: U+1F600 adds one to invalid but is written as two
            // default bytes, which keeps input and output positions equal.
            ++invalid;
            // a surrogate pair stands for one character, written as two bytes
            if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                if (d) d[i] = d[i + 1] = defaultByte;
                return i + 2;
            }
            // Reached by a character missing from the page and by a lone surrogate; each is a
            // single unit and takes a single byte.
            b = defaultByte;
        }
        if (d) d[i] = uint8_t(b);
        return i + 1;
    };
    size_t i = 0;
#if defined(__SSE2__)
    if (m.asciiIdentity) {
        const __m128i high = _mm_set1_epi16(short(0xFF80));
        while (i + 8 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) == 0xFFFF) {
                if (d) _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm_packus_epi16(v, v));
                i += 8;
            } else {
                // one may step over a pair that straddles the end of the block, so i can end at
                // stop + 1; the next load starts from wherever it stands.
                size_t stop = i + 8;
                while (i < stop)
                    i = one(i);
            }
        }
    }
#endif
    while (i < n)
        i = one(i);
    return n;
}

// ---------------------------------------------------------- UTF-16, UTF-32

size_t decodeUtf16(bool be, const uint8_t *s, size_t n, char16_t *d, size_t &invalid)
{
    // An odd last byte drops out of the division and is dealt with at the end.
    size_t units = n / 2;
    if (d) {
        if (!be) {
            // Copies the units as they lie in memory, which is right for a little-endian machine.
            // Surrogates aren't checked in either byte order: a lone one passes through and isn't
            // counted as invalid.
            std::memcpy(d, s, units * 2);
        } else {
            for (size_t i = 0; i < units; ++i)
                d[i] = char16_t((s[2 * i] << 8) | s[2 * i + 1]);
        }
    }
    // The half unit becomes one U+FFFD: five bytes give two units plus this one, three in all,
    // which is just the n / 2 + 1 the callers allow for.
    if (n & 1) {
        if (d) d[units] = 0xFFFD;
        ++units;
        ++invalid;
    }
    return units;
}

// Takes no invalid counter because every unit, lone surrogates included, has a direct form in the
// output. A conversion to UTF-16 therefore can't fail a strict call or report a default character.
size_t encodeUtf16(bool be, const char16_t *s, size_t n, uint8_t *d)
{
    if (d) {
        if (!be) {
            std::memcpy(d, s, n * 2);
        } else {
            for (size_t i = 0; i < n; ++i) {
                d[2 * i] = uint8_t(s[i] >> 8);
                d[2 * i + 1] = uint8_t(s[i]);
            }
        }
    }
    return n * 2;
}

size_t decodeUtf32(bool be, const uint8_t *s, size_t n, char16_t *d, size_t &invalid)
{
    size_t o = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Put together byte by byte, so neither the alignment of s nor the byte order of the
        // machine matters.
        uint32_t c = be ? (uint32_t(s[i]) << 24) | (uint32_t(s[i + 1]) << 16) | (uint32_t(s[i + 2]) << 8) | s[i + 3]
                        : (uint32_t(s[i + 3]) << 24) | (uint32_t(s[i + 2]) << 16) | (uint32_t(s[i + 1]) << 8) | s[i];
        // Surrogate values and anything above U+10FFFF would give broken UTF-16, so each becomes
        // one U+FFFD, and c is then certain to fit the pair arithmetic below.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
            ++invalid;
        }
        if (c >= 0x10000) {
            if (d) {
                d[o] = char16_t(0xD800 + ((c - 0x10000) >> 10));
                d[o + 1] = char16_t(0xDC00 + (c & 0x3FF));
            }
            o += 2;
        } else {
            if (d) d[o] = char16_t(c);
            ++o;
        }
    }
    // One to three bytes left over make a single U+FFFD together, not one each.
    if (i < n) {
        if (d) d[o] = 0xFFFD;
        ++o;
        ++invalid;
    }
    return o;
}

size_t encodeUtf32(bool be, const char16_t *s, size_t n, uint8_t *d, size_t &invalid)
{
    // Advances by four for each character, not each unit: a pair followed by A is three units but
    // eight bytes. Callers that assume four bytes per unit get an upper bound.
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
                ++invalid;
            }
        }
        if (d) {
            uint8_t *p = d + o;
            if (be) {
                p[0] = uint8_t(c >> 24);
                p[1] = uint8_t(c >> 16);
                p[2] = uint8_t(c >> 8);
                p[3] = uint8_t(c);
            } else {
                p[3] = uint8_t(c >> 24);
                p[2] = uint8_t(c >> 16);
                p[1] = uint8_t(c >> 8);
                p[0] = uint8_t(c);
            }
        }
        o += 4;
    }
    return o;
}

// --------------------------------------------------------------- ICU path

struct CountingContext {
    // Handed to ICU as the callback context, so its address has to stay valid during the
    // conversion.
    size_t invalid = 0;
};

// Counts the problem and then lets ICU substitute as usual. Reasons above UCNV_IRREGULAR are
// reset, close and clone notices, not bad input. The test also keeps ctx untouched at ucnv_close,
// which calls back after the caller's CountingContext, declared later than the handle, is already
// gone.
void U_CALLCONV countingToU(const void *ctx, UConverterToUnicodeArgs *args, const char *units, int32_t length,
                            UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason <= UCNV_IRREGULAR) ++static_cast<CountingContext *>(const_cast<void *>(ctx))->invalid;
    UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, reason, err);
}

// The counterpart for encoding; the bytes substituted are those icuEncode sets on the converter.
// The close notice must leave ctx alone here as well.
void U_CALLCONV countingFromU(const void *ctx, UConverterFromUnicodeArgs *args, const UChar *units, int32_t length,
                              UChar32 cp, UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason <= UCNV_IRREGULAR) ++static_cast<CountingContext *>(const_cast<void *>(ctx))->invalid;
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, cp, reason, err);
}

// Closes the converter on each way out of icuDecode and icuEncode, early returns included.
struct ConverterHandle {
    UConverter *cnv = nullptr;
    ~ConverterHandle()
    {
        if (cnv) ucnv_close(cnv);
    }
};

// The result of one ICU conversion of r units into a buffer of cap: a sizing
// call (cap 0) gives the count; an invalid sequence -1; other failures -2.
int64_t icuResult(int32_t r, size_t cap, UErrorCode &err)
{
    // ICU gives this warning when the output fills the buffer exactly and leaves no room for a
    // terminator. Lengths are passed explicitly here, so an exact fit is a full success.
    if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
    // With no buffer the overflow is expected and r is the full length needed. With a real buffer
    // the same code falls through to the failures and gives -2.
    if (err == U_BUFFER_OVERFLOW_ERROR && cap == 0) {
        err = U_ZERO_ERROR;
        return r;
    }
    if (U_FAILURE(err))
        return (err == U_INVALID_CHAR_FOUND || err == U_ILLEGAL_CHAR_FOUND || err == U_TRUNCATED_CHAR_FOUND) ? -1 : -2;
    return r;
}

// The bytes written for a character the code page cannot hold.
std::string_view substitution(const char *defaultChar)
{
    if (!defaultChar) return "?";
    return {defaultChar, std::max<size_t>(std::strlen(defaultChar), 1)};
}

// Returns the count, or -1 on an invalid sequence with stopOnInvalid, or -2
// when the converter cannot be opened / the buffer is too small (err tells).
int64_t icuDecode(const char *name, const char *s, size_t n, char16_t *d, size_t cap, bool stopOnInvalid,
                  size_t &invalid, UErrorCode &err)
{
    ConverterHandle h;
    err = U_ZERO_ERROR;
    // A fresh converter for each call means no shift state or callback is shared between calls or
    // threads.
    h.cnv = ucnv_open(name, &err);
    if (U_FAILURE(err)) return -2;
    CountingContext ctx;
    // In strict mode ICU stops at the first bad sequence and ctx stays at zero; the -1 from
    // icuResult is then the only sign of it.
    if (stopOnInvalid)
        ucnv_setToUCallBack(h.cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    else
        ucnv_setToUCallBack(h.cnv, countingToU, &ctx, nullptr, nullptr, &err);
    int32_t r = ucnv_toUChars(h.cnv, reinterpret_cast<UChar *>(d), int32_t(cap), s, int32_t(n), &err);
    invalid += ctx.invalid;
    return icuResult(r, cap, err);
}

int64_t icuEncode(const char *name, const char16_t *s, size_t n, char *d, size_t cap, bool stopOnInvalid,
                  const char *defaultChar, size_t &invalid, UErrorCode &err)
{
    ConverterHandle h;
    err = U_ZERO_ERROR;
    h.cnv = ucnv_open(name, &err);
    if (U_FAILURE(err)) return -2;
    CountingContext ctx;
    const std::string_view sub = substitution(defaultChar);
    // Kept apart from err: if the converter refuses these bytes as a substitution, its own default
    // stays in force and the conversion still goes ahead.
    UErrorCode subErr = U_ZERO_ERROR;
    ucnv_setSubstChars(h.cnv, sub.data(), int8_t(sub.size()), &subErr);
    if (stopOnInvalid)
        ucnv_setFromUCallBack(h.cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    else
        ucnv_setFromUCallBack(h.cnv, countingFromU, &ctx, nullptr, nullptr, &err);
    int32_t r = ucnv_fromUChars(h.cnv, d, int32_t(cap), reinterpret_cast<const UChar *>(s), int32_t(n), &err);
    invalid += ctx.invalid;
    return icuResult(r, cap, err);
}

// The bytes of s in a whole string (icuEncode's sizing call, then the write).
int64_t icuEncodeString(const char *name, const char16_t *s, size_t n, std::string &out, bool stopOnInvalid,
                        const char *defaultChar, size_t &invalid, UErrorCode &err)
{
    // The sizing call meets the same unmappable characters as the write, so adding its count to
    // invalid would double it.
    size_t ignored = 0;
    const int64_t need = icuEncode(name, s, n, nullptr, 0, stopOnInvalid, defaultChar, ignored, err);
    if (need < 0) return need;
    out.resize(size_t(need));
    return need == 0 ? 0 : icuEncode(name, s, n, out.data(), out.size(), stopOnInvalid, defaultChar, invalid, err);
}

// Whether bytes decode to exactly the n units at s.
bool readsBack(const char *name, const std::string &bytes, const char16_t *s, size_t n)
{
    // Room for two units per byte and two more. The size is never zero, which icuDecode would take
    // for a sizing call.
    std::u16string back(2 * bytes.size() + 2, u'\0');
    size_t invalid = 0;
    UErrorCode err;
    // Decodes strictly, so bytes that don't decode give -1, which can't equal n and counts as a
    // failed check.
    const int64_t got = icuDecode(name, bytes.data(), bytes.size(), back.data(), back.size(), true, invalid, err);
    return got == int64_t(n) && std::char_traits<char16_t>::compare(back.data(), s, n) == 0;
}

// Length of the piece at s[i] of at most max units, never splitting a
// surrogate pair.
size_t pieceLength(const char16_t *s, size_t i, size_t n, size_t max)
{
    // The cut is moved when it would fall between the halves of a pair: a piece of 256 units
    // shrinks to 255, but a piece of one unit grows to two, as shrinking it to zero would stop the
    // caller's loop.
    size_t len = std::min(max, n - i);
    if (i + len < n && s[i + len - 1] >= 0xD800 && s[i + len - 1] <= 0xDBFF && s[i + len] >= 0xDC00 &&
        s[i + len] <= 0xDFFF)
        len = len > 1 ? len - 1 : 2;
    return len;
}

// Encodes like icuEncode, except that a character whose bytes would read back
// as another character counts as one the code page cannot hold: ICU always
// maps some private-use characters one way (in code page 932 U+F86F is
// written as the bytes of U+2116), and a saved file must load as it was.
// The whole text is checked first; only a piece that fails the check is
// encoded character by character.
int64_t icuEncodeExact(const char *name, const char16_t *s, size_t n, char *d, size_t cap, bool stopOnInvalid,
                       const char *defaultChar, size_t &invalid, UErrorCode &err)
{
    std::string out;
    size_t found = 0;
    int64_t r = icuEncodeString(name, s, n, out, stopOnInvalid, defaultChar, found, err);
    if (r < 0) return r;
    // Substituted characters alone also lead here: a text that holds them can't read back, so the
    // check couldn't tell whether one-way characters hide among them. The count starts again from
    // zero.
    if (found != 0 || !readsBack(name, out, s, n)) {
        // Limits the slow path: one bad character in 10000 units makes only its own piece of at
        // most 256 units go character by character.
        constexpr size_t kPiece = 256;
        const std::string_view sub = substitution(defaultChar);
        std::string piece;
        out.clear();
        found = 0;
        for (size_t i = 0; i < n;) {
            const size_t len = pieceLength(s, i, n, kPiece);
            size_t bad = 0;
            r = icuEncodeString(name, s + i, len, piece, stopOnInvalid, defaultChar, bad, err);
            if (r < 0) return r;
            if (bad == 0 && readsBack(name, piece, s + i, len)) {
                out += piece;
                i += len;
                continue;
            }
            // Moves the outer loop's i itself, so the outer loop resumes right after this piece.
            for (const size_t end = i + len; i < end;) {
                // Gives one unit, or two for a pair, so a pair is tested and replaced as one
                // character.
                const size_t one = pieceLength(s, i, end, 1);
                bad = 0;
                r = icuEncodeString(name, s + i, one, piece, stopOnInvalid, defaultChar, bad, err);
                if (r < 0) return r;
                if (bad == 0 && readsBack(name, piece, s + i, one)) {
                    out += piece;
                } else {
                    // Gives the same result as ICU's own stop, so the caller sees a one-way
                    // character as an invalid one.
                    if (stopOnInvalid) return -1;
                    out += sub;
                    ++found;
                }
                i += one;
            }
        }
    }
    invalid += found;
    // The text has been encoded in full by now even when only the size is wanted, so a sizing call
    // followed by a write does all the work twice.
    if (d) {
        if (out.size() > cap) {
            err = U_BUFFER_OVERFLOW_ERROR;
            return -2;
        }
        std::memcpy(d, out.data(), out.size());
    }
    return int64_t(out.size());
}

// Lets the public conversions set the last error and return their failure value 0 in one
// statement.
int fail(uint32_t code)
{
    SetLastError(code);
    return 0;
}

} // namespace

namespace KyCodePage {

// Lists the rows in table order without opening any converter, so a page listed here may still be
// turned down by IsValidCodePage.
std::vector<codepage_t> tableCodePages()
{
    std::vector<codepage_t> out;
    out.reserve(kCount);
    for (const Entry &e : kTable)
        out.push_back(e.cp);
    return out;
}

codepage_t localeCodePage()
{
    // Reads the locale in force at the time of the call, so the answer depends on any setlocale
    // made before.
    const char *set = nl_langinfo(CODESET);
    std::string name;
    // Drops hyphens and underscores and lowers ASCII letters, so UTF-8, utf8 and UTF_8 all compare
    // as utf8. Any other character set ends as CP_ACP.
    for (const char *c = set ? set : ""; *c; ++c)
        if (*c != '-' && *c != '_') name += char(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
    return name == "utf8" ? CP_UTF8 : CP_ACP;
}

// Reads only the table and so opens no converter: a name doesn't prove that ICU has it. The
// strings are literals and mustn't be freed.
const char *converterName(codepage_t cp)
{
    int i = indexOf(cp);
    if (i < 0) return nullptr;
    if (kTable[i].icu) return kTable[i].icu;
    switch (kTable[i].fixedKind) {
    case K::Utf8: return "UTF-8";
    case K::Utf16LE: return "UTF-16LE";
    case K::Utf16BE: return "UTF-16BE";
    case K::Utf32LE: return "UTF-32LE";
    case K::Utf32BE: return "UTF-32BE";
    default: return nullptr;
    }
}

// An unknown or unavailable page also gives Icu; IsValidCodePage tells the two cases apart.
Kind kindOf(codepage_t cp)
{
    Slot *s = slotFor(cp);
    return s ? s->kind : Kind::Icu;
}

bool isSingleByte(codepage_t cp)
{
    Slot *s = slotFor(cp);
    return s && s->kind == Kind::SingleByte;
}

// -1 means that no bound is known, either because the page is unavailable or because ICU does the
// decoding. The extra unit covers the U+FFFD for leftover bytes: five bytes of UTF-16 give up to
// three units.
int64_t decodedUnitsBound(codepage_t cp, size_t bytes)
{
    Slot *s = slotFor(cp);
    if (!s) return -1;
    switch (s->kind) {
    case Kind::Utf8:
    case Kind::SingleByte: return int64_t(bytes);
    case Kind::Utf16LE:
    case Kind::Utf16BE:
    case Kind::Utf32LE:
    case Kind::Utf32BE: return int64_t(bytes / 2 + 1);
    default: return -1;
    }
}

// d needs room for the full output, either three bytes per unit or what utf8Length returns;
// nothing here checks it.
size_t encodeUtf8(const char16_t *s, size_t n, char *d, size_t &invalid)
{
    return ::encodeUtf8<true>(s, n, reinterpret_cast<uint8_t *>(d), invalid);
}

// Counts a lone surrogate as the three bytes of U+FFFD, so the result matches what encodeUtf8
// writes.
size_t utf8Length(const char16_t *s, size_t n)
{
    size_t invalid = 0;
    return ::encodeUtf8<false>(s, n, nullptr, invalid);
}

// Allocates for the worst case and then shrinks to the real length, which saves a counting pass.
// Unlike the counters elsewhere, *invalid is set, not added to.
std::string toUtf8(const char16_t *s, size_t n, size_t *invalid)
{
    std::string out(utf8Bound(n), '\0');
    size_t bad = 0;
    out.resize(encodeUtf8(s, n, out.data(), bad));
    if (invalid) *invalid = bad;
    return out;
}

} // namespace KyCodePage

// Converts straight into the caller's buffer when the output surely fits,
// otherwise sizes first and converts only when it fits.  Returns the count,
// or the negated error code (KyWinError.h).
template <class Ch, class Run>
int runConversion(Run &run, Ch *dst, int dstLen, size_t bound, bool strict, size_t &invalid)
{
    int64_t count;
    // At or above the bound the output can't overflow, so one pass does. A strict call that fails
    // on this path may already have written to dst.
    if (dstLen > 0 && size_t(dstLen) >= bound) {
        count = run(dst, size_t(dstLen), invalid);
    } else {
        count = run(nullptr, 0, invalid);
        // A strict call with bad input stops here with dst untouched, and dstLen 0 returns the
        // size needed.
        if (count >= 0 && !(strict && invalid) && dstLen > 0) {
            if (count > dstLen) return -int(ERROR_INSUFFICIENT_BUFFER);
            // The writing pass counts the same characters again, so the sizing count has to go
            // first.
            invalid = 0;
            count = run(dst, size_t(dstLen), invalid);
        }
    }
    // The hand-written codecs replace bad input and carry on, so in strict mode their count
    // decides; -1 is how ICU reports the same thing.
    if (count == -1 || (strict && invalid)) return -int(ERROR_NO_UNICODE_TRANSLATION);
    if (count < 0) return -int(ERROR_INVALID_PARAMETER);
    // The result is an int whose negative values are errors. Sizing 600 million BMP characters for
    // UTF-32 needs 2.4 billion bytes and is refused here.
    if (count > INT32_MAX) return -int(ERROR_INSUFFICIENT_BUFFER);
    return int(count);
}

// Builds the slot on first use, so true means that the page can really be converted, not just that
// the table lists it.
bool IsValidCodePage(codepage_t cp) { return slotFor(cp) != nullptr; }

int MultiByteToWideChar(codepage_t cp, uint32_t flags, const char *src, int srcLen, char16_t *dst, int dstLen,
                        int *invalidCount)
{
    // Cleared before the checks, so a failed call leaves 0 and not a stale count.
    if (invalidCount) *invalidCount = 0;
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return fail(ERROR_INVALID_PARAMETER);
    Slot *slot = slotFor(cp);
    if (!slot) return fail(ERROR_INVALID_PARAMETER);
    // With -1 the terminating zero is part of the input and of the returned count: "abc" gives 4.
    size_t n = srcLen == -1 ? std::strlen(src) + 1 : size_t(srcLen);
    const auto *s = reinterpret_cast<const uint8_t *>(src);
    const bool strict = flags & MB_ERR_INVALID_CHARS;

    // Gives all kinds one signature for runConversion. Only ICU looks at cap; the other codecs
    // rely on runConversion having compared the sizes first.
    auto run = [&](char16_t *d, size_t cap, size_t &invalid) -> int64_t {
        switch (slot->kind) {
        case K::Utf8:
            return d ? int64_t(decodeUtf8<true>(s, n, d, invalid)) : int64_t(decodeUtf8<false>(s, n, nullptr, invalid));
        case K::Utf16LE: return int64_t(decodeUtf16(false, s, n, d, invalid));
        case K::Utf16BE: return int64_t(decodeUtf16(true, s, n, d, invalid));
        case K::Utf32LE: return int64_t(decodeUtf32(false, s, n, d, invalid));
        case K::Utf32BE: return int64_t(decodeUtf32(true, s, n, d, invalid));
        case K::SingleByte: return int64_t(decodeSingle(*slot->sbcs, s, n, d, invalid));
        case K::Icu: break;
        }
        UErrorCode err;
        int64_t r = icuDecode(KyCodePage::converterName(cp), src, n, d, cap, strict, invalid, err);
        // A strict ICU call stops without counting, so the sequence that stopped it is added here.
        if (r == -1) ++invalid;
        return r;
    };

    // Upper bounds of the output let the common case write directly.
    size_t bound;
    // SIZE_MAX is larger than any dstLen, so ICU pages are sized first in every case.
    switch (slot->kind) {
    case K::Utf8:
    case K::SingleByte: bound = n; break;
    case K::Utf16LE:
    case K::Utf16BE: bound = n / 2 + 1; break;
    case K::Utf32LE:
    case K::Utf32BE: bound = n / 2 + 1; break;
    default: bound = SIZE_MAX; break;
    }

    size_t invalid = 0;
    const int count = runConversion(run, dst, dstLen, bound, strict, invalid);
    if (count < 0) return fail(uint32_t(-count));
    if (invalidCount) *invalidCount = int(invalid > INT32_MAX ? INT32_MAX : invalid);
    SetLastError(ERROR_SUCCESS);
    return int(count);
}

int WideCharToMultiByte(codepage_t cp, uint32_t flags, const char16_t *src, int srcLen, char *dst, int dstLen,
                        const char *defaultChar, bool *usedDefaultChar)
{
    if (usedDefaultChar) *usedDefaultChar = false;
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return fail(ERROR_INVALID_PARAMETER);
    Slot *slot = slotFor(cp);
    if (!slot) return fail(ERROR_INVALID_PARAMETER);
    // As in the other direction, -1 includes the terminator in both the input and the count.
    size_t n = srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : size_t(srcLen);
    const bool strict = flags & WC_ERR_INVALID_CHARS;
    // Single-byte maps are built from their decoding table and the Unicode
    // forms hold every character, so only ICU's own converters need the check.
    const bool exact = (flags & WC_NO_BEST_FIT_CHARS) && cp != CP_UTF7 && cp != 54936;
    // A one-byte page can use only the first byte of defaultChar; the ICU paths take the whole
    // string.
    const uint8_t defaultByte = defaultChar && *defaultChar ? uint8_t(*defaultChar) : uint8_t('?');

    auto run = [&](char *dc, size_t cap, size_t &invalid) -> int64_t {
        auto *d = reinterpret_cast<uint8_t *>(dc);
        switch (slot->kind) {
        case K::Utf8:
            return d ? int64_t(encodeUtf8<true>(src, n, d, invalid))
                     : int64_t(encodeUtf8<false>(src, n, nullptr, invalid));
        case K::Utf16LE: return int64_t(encodeUtf16(false, src, n, d));
        case K::Utf16BE: return int64_t(encodeUtf16(true, src, n, d));
        case K::Utf32LE: return int64_t(encodeUtf32(false, src, n, d, invalid));
        case K::Utf32BE: return int64_t(encodeUtf32(true, src, n, d, invalid));
        case K::SingleByte: return int64_t(encodeSingle(*slot->sbcs, src, n, d, defaultByte, invalid));
        case K::Icu: break;
        }
        UErrorCode err;
        const char *name = KyCodePage::converterName(cp);
        // Without WC_NO_BEST_FIT_CHARS ICU's mapping is taken as it is, even where the bytes would
        // read back as a different character.
        int64_t r = exact ? icuEncodeExact(name, src, n, dc, cap, strict, defaultChar, invalid, err)
                          : icuEncode(name, src, n, dc, cap, strict, defaultChar, invalid, err);
        if (r == -1) ++invalid;
        return r;
    };

    size_t bound;
    switch (slot->kind) {
    case K::Utf8: bound = n * 3; break;
    case K::SingleByte: bound = n; break;
    case K::Utf16LE:
    case K::Utf16BE: bound = n * 2; break;
    case K::Utf32LE:
    case K::Utf32BE: bound = n * 4; break;
    default: bound = SIZE_MAX; break;
    }

    size_t invalid = 0;
    const int count = runConversion(run, dst, dstLen, bound, strict, invalid);
    if (count < 0) return fail(uint32_t(-count));
    // Set for any replaced character, lone surrogates included, and not only when the caller
    // passed a defaultChar.
    if (usedDefaultChar) *usedDefaultChar = invalid != 0;
    SetLastError(ERROR_SUCCESS);
    return int(count);
}
