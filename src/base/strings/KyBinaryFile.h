#pragma once
// Little-endian fields of the binary records (strings, integer arrays), the
// same on any host, and the guard that keeps a damaged count from allocating
// more than the file can hold.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

namespace KyBinary {

inline bool readU32(FILE *f, uint32_t &v)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

inline bool writeU32(FILE *f, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

// False only when a regular file holds fewer than `bytes` more bytes; a
// stream that cannot tell (a pipe) passes.
inline bool enoughLeft(FILE *f, uint64_t bytes)
{
    struct stat st {};
    const long pos = std::ftell(f);
    if (pos < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    return uint64_t(st.st_size) >= uint64_t(pos) && uint64_t(st.st_size) - uint64_t(pos) >= bytes;
}

} // namespace KyBinary
