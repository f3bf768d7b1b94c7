/*
 * Computes two kinds of digest over raw bytes without keeping state between calls. The 32-bit
 * hashes seed three words from length and seed, fold the key in 12 bytes at a time and finish with
 * a separate mix of the last bytes. MD5 runs 64-byte blocks through one block function, pads the
 * tail, and a further step spells the state as hex text. Both read their words as little-endian,
 * so results do not depend on the machine's byte order.
 */
#include "base/helpers/KyHelpersHash.h"

#include <bit>
#include <cstring>

namespace KyStuff {

namespace {

// k must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
inline uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// Stirs the three words between blocks. Each line uses values the lines before it have just
// changed, so reordering lines or altering a rotation changes the hashes of keys longer than 12
// bytes.
inline void mix(uint32_t &a, uint32_t &b, uint32_t &c)
{
    a -= c;
    a ^= rot(c, 4);
    c += b;
    b -= a;
    b ^= rot(a, 6);
    a += c;
    c -= b;
    c ^= rot(b, 8);
    b += a;
    a -= c;
    a ^= rot(c, 16);
    c += b;
    b -= a;
    b ^= rot(a, 19);
    a += c;
    c -= b;
    c ^= rot(b, 4);
    b += a;
}

// Runs once, after the last bytes are added, so that they reach c, the word callers use as the
// main result.
inline void finalMix(uint32_t &a, uint32_t &b, uint32_t &c)
{
    c ^= b;
    c -= rot(b, 14);
    a ^= c;
    a -= rot(c, 11);
    b ^= a;
    b -= rot(a, 25);
    c ^= b;
    c -= rot(b, 16);
    a ^= c;
    a -= rot(c, 4);
    b ^= a;
    b -= rot(a, 14);
    c ^= b;
    c -= rot(b, 24);
}

// Little-endian word from bytes: the key is read the same way whatever its
// alignment, and never beyond its end.
inline uint32_t le32(const unsigned char *p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n && i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

} // namespace

namespace {

// The words of a whole 12-byte block; memcpy reads them at any alignment.
inline void loadBlock(const unsigned char *k, uint32_t &a, uint32_t &b, uint32_t &c)
{
    uint32_t w[3];
    std::memcpy(w, k, sizeof w);
    // The words are defined as little-endian, the way le32 reads the tail, so a big-endian machine
    // swaps them to reach the same hash.
    if constexpr (std::endian::native == std::endian::big) {
        for (uint32_t &x : w)
            x = __builtin_bswap32(x);
    }
    a += w[0];
    b += w[1];
    c += w[2];
}

// hashlittle2's body: a, b and c hold their seeds on entry.
void hashWork(const unsigned char *k, size_t length, uint32_t &a, uint32_t &b, uint32_t &c)
{
    // The test is > 12 and not >= 12, so a full last block is left for the tail code and finalMix.
    // A key of 24 bytes takes one round and leaves 12; one of 25 takes two and leaves 1.
    while (length > 12) {
        loadBlock(k, a, b, c);
        mix(a, b, c);
        length -= 12;
        k += 12;
    }
    // The last 1 to 12 bytes.
    if (length > 8) {
        a += le32(k, 4);
        b += le32(k + 4, 4);
        // With 10 bytes left, a and b take four each and c takes the last two; the bytes that are
        // absent count as zero.
        c += le32(k + 8, length - 8);
    } else if (length > 4) {
        a += le32(k, 4);
        b += le32(k + 4, length - 4);
    } else {
        a += le32(k, length);
    }
    finalMix(a, b, c);
}

} // namespace

uint32_t Kyhashlittle(const void *key, size_t length, uint32_t initval)
{
    uint32_t a, b, c;
    // The length is part of the seed, so keys differing just in trailing zero bytes start from
    // different values. An empty or null key returns the seed unmixed: length 0 with initval 0
    // gives 0xdeadbeef.
    a = b = c = 0xdeadbeef + uint32_t(length) + initval;
    const unsigned char *k = static_cast<const unsigned char *>(key);
    if (length == 0 || !k) return c;
    hashWork(k, length, a, b, c);
    return c;
}

void Kyhashlittle2(const void *key, size_t length, uint32_t &pc, uint32_t &pb)
{
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + uint32_t(length) + pc;
    // The second seed enters c alone. With pb at 0, the pc that comes out therefore equals
    // Kyhashlittle's result for the same first seed.
    c += pb;
    const unsigned char *k = static_cast<const unsigned char *>(key);
    if (length == 0 || !k) {
        pc = c;
        pb = b;
        return;
    }
    hashWork(k, length, a, b, c);
    pc = c;
    pb = b;
}

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Left rotation for each step: every group of 16 steps repeats its own four amounts.
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// Folds one 64-byte block into the state in 64 steps. Each group of 16 has its own function f and
// its own order g of reading the words: the second group starts at word 1 and goes on with 6, the
// third starts at 5, the fourth at 0.
void md5Block(uint32_t st[4], const unsigned char *blk)
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = le32(blk + 4 * i, 4);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The words move round by one place. f and c need the old b, so b changes after both have
        // been taken, and the old d waits in t to become a.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rot(a + f + kSine[i] + m[g], kShift[i]);
        a = t;
    }
    // Added to the incoming state, not stored over it, which chains each block to those before it.
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

} // namespace

void Kymd5_Work(const void *data, size_t length, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d)
{
    uint32_t st[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // Null data is digested as an empty message, whatever length says.
    size_t rest = p ? length : 0;
    // Whole blocks straight from the caller's bytes; only the tail is copied.
    while (rest >= 64) {
        md5Block(st, p);
        p += 64;
        rest -= 64;
    }
    unsigned char tail[128] = {};
    if (rest) std::memcpy(tail, p, rest);
    tail[rest] = 0x80;
    // The tail needs room for the 0x80 byte and an 8-byte length. With 55 bytes left, 55 + 1 + 8 =
    // 64 fits one block; with 56 it takes a second.
    size_t tailLen = rest + 1 + 8 <= 64 ? 64 : 128;
    // The length is stored in bits, low byte first, in the last eight bytes: a 3-byte message puts
    // 24 into tail[56].
    uint64_t bits = uint64_t(p ? length : 0) * 8u;
    for (int i = 0; i < 8; ++i)
        tail[tailLen - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    md5Block(st, tail);
    if (tailLen == 128) md5Block(st, tail + 64);
    a = st[0];
    b = st[1];
    c = st[2];
    d = st[3];
}

void Kymd5_Hex(const void *data, size_t length, char16_t out[33])
{
    uint32_t w[4];
    Kymd5_Work(data, length, w[0], w[1], w[2], w[3]);
    static const char hex[] = "0123456789abcdef";
    int o = 0;
    for (uint32_t word : w) {
        for (int i = 0; i < 4; ++i) {
            // Bytes come out lowest first, so a word of 0x67452301 is written as 01234567.
            unsigned byte = (word >> (8 * i)) & 0xff;
            out[o++] = char16_t(hex[byte >> 4]);
            out[o++] = char16_t(hex[byte & 15]);
        }
    }
    out[32] = 0;
}

bool containsNull(const void *data, size_t length)
{
    if (!data) return false;
    return std::memchr(data, 0, length) != nullptr;
}

} // namespace KyStuff
