#include "base/text/IsTextUnicode.h"

#include <cstring>

bool IsTextUnicode(const void *buf, int64_t size, int *result)
{
    const int asked = result ? *result
                             : (IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_NULL_BYTES);
    int found = 0;
    // Only the first units are looked at, as the system call does: zero bytes
    // deep in a big file make it binary, not UTF-16.
    if (size > kIsTextUnicodeSampleBytes) size = kIsTextUnicodeSampleBytes;
    if (buf && size >= 2) {
        const auto *p = static_cast<const unsigned char *>(buf);
        if ((asked & IS_TEXT_UNICODE_NULL_BYTES) && std::memchr(p, 0, size_t(size)))
            found |= IS_TEXT_UNICODE_NULL_BYTES;
        if ((asked & IS_TEXT_UNICODE_SIGNATURE) && p[0] == 0xFF && p[1] == 0xFE) found |= IS_TEXT_UNICODE_SIGNATURE;
        if (asked & IS_TEXT_UNICODE_ASCII16) {
            const int64_t units = size / 2;
            bool ascii = true;
            for (int64_t i = 0; i < units && ascii; ++i)
                ascii = p[2 * i + 1] == 0 && p[2 * i] != 0 && p[2 * i] < 0x80;
            if (ascii) found |= IS_TEXT_UNICODE_ASCII16;
        }
    }
    if (result) *result = found;
    return found != 0;
}
