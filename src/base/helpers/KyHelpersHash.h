#pragma once
// Hashing and digests: the lookup3 hash (symbol table, scrambling) and MD5.
#include <cstddef>
#include <cstdint>

namespace KyStuff {

// Bob Jenkins' lookup3 hashlittle; the same value for any alignment of the key.
uint32_t Kyhashlittle(const void *key, size_t length, uint32_t initval);

// MD5 (RFC 1321) of the bytes; the state words A, B, C, D after the last block.
// The message length is carried in 64 bits, so inputs of any size are digested.
void Kymd5_Work(const void *data, size_t length, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d);

// The 16 digest bytes as 32 lower-case hexadecimal digits.
void Kymd5_Hex(const void *data, size_t length, char16_t out[33]);

bool containsNull(const void *data, size_t length);

} // namespace KyStuff
