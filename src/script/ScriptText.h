#pragma once
// Text helpers of the script library's error messages (not a public header).
#include <cstdint>

#include "base/strings/StrStore.h"
#include "platform/KyCrt.h"

namespace scripttext {

inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Appends s[from, to) for an excerpt: line ends become spaces, other
// non-printable characters go, and a surrogate pair stays whole or goes whole.
inline void appendCleaned(StrStore &out, const char16_t *s, int64_t from, int64_t to)
{
    for (int64_t k = from; k < to; ++k) {
        const char16_t c = s[k];
        if (c == u'\n' || c == u'\r') {
            out << u' ';
        } else if (isHighSurrogate(c)) {
            if (k + 1 < to && isLowSurrogate(s[k + 1])) {
                out << c << s[k + 1];
                ++k;
            }
        } else if (isLowSurrogate(c)) {
            continue;
        } else if (kycrt::iswprint(c)) {
            out << c;
        }
    }
}

// The first "%s" of one of our own texts replaced by value: script text is
// never used as a format.
inline StrStore fillPercentS(const char16_t *ownText, const KyStuff::StringBase &value)
{
    StrStore out;
    const char16_t *p = kycrt::wcsstr(ownText, u"%s");
    if (!p) {
        out << ownText;
        return out;
    }
    out.append(ownText, p - ownText);
    out << value;
    out << (p + 2);
    return out;
}

} // namespace scripttext
