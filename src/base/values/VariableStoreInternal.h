#pragma once
// Number readings shared by the dynamic value's sources (not a public header).
#include <cstdint>
#include <limits>

#include "platform/KyCrt.h"

namespace vsinternal {

// wcstol base 10 as the 32-bit run time gives it: out-of-range values clamp;
// a null text reads 0.
inline int32_t wcstol32(const char16_t *s)
{
    if (!s) return 0;
    const long v = kycrt::wcstol(s, nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Truncation toward zero; NaN and values outside 32 bits give the processor's
// "integer indefinite" value instead of undefined behaviour.
inline int32_t truncate32(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

// The decimal text of v, written backwards into buf; returns its start.
inline const char16_t *int32Text(int32_t v, char16_t (&buf)[12])
{
    char16_t *p = buf + 11;
    *p = 0;
    uint32_t mag = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    do {
        *--p = char16_t(u'0' + mag % 10);
        mag /= 10;
    } while (mag);
    if (v < 0) *--p = u'-';
    return p;
}

} // namespace vsinternal
