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

} // namespace vsinternal
