/*
 * Settles ASCII against a list of characters and the rest by ruling out ranges.
 */
#include "base/text/KyURLCodePoint.h"

namespace KyURL {

bool isURLcodepointAux(char32_t c)
{
    if (c < 0x80) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
        // The zero test skips the literal's terminator, which would let U+0000 match.
        for (char32_t p : U"!$&'()*+,-./:;=?@_~")
            if (p && p == c) return true;
        return false;
    }
    if (c < 0xA0 || c > 0x10FFFD) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c >= 0xFDD0 && c <= 0xFDEF) return false;
    // The mask drops the plane: U+1FFFF gives FFFE and fails.
    return (c & 0xFFFE) != 0xFFFE;
}

} // namespace KyURL
