#pragma once
// Hashing and digests: the lookup3 hash (symbol table, scrambling) and MD5.
#include <cstddef>
#include <cstdint>

namespace KyStuff {

// Bob Jenkins' lookup3 hashlittle; the same value for any alignment of the key.
uint32_t Kyhashlittle(const void *key, size_t length, uint32_t initval);
// lookup3's hashlittle2: two 32-bit values from one pass, for a 64-bit hash
// (c the primary, b the secondary; both seeds go in and the results come out).
void Kyhashlittle2(const void *key, size_t length, uint32_t &c, uint32_t &b);
inline uint64_t Kyhashlittle64(const void *key, size_t length)
{
    uint32_t c = 0, b = 0;
    Kyhashlittle2(key, length, c, b);
    return (uint64_t(b) << 32) | c;
}

// MD5 (RFC 1321) of the bytes; the state words A, B, C, D after the last block.
// The message length is carried in 64 bits, so inputs of any size are digested.
void Kymd5_Work(const void *data, size_t length, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d);

// The 16 digest bytes as 32 lower-case hexadecimal digits.
void Kymd5_Hex(const void *data, size_t length, char16_t out[33]);

bool containsNull(const void *data, size_t length);

} // namespace KyStuff
