/*
 * Answers whether a code point lies in a generated table of inclusive ranges, through a flag map
 * for values below 2048 and a binary search over the ranges.
 */
#include "base/text/KyUnicode.h"

#include <algorithm>

namespace {

constexpr UniCodeRangeClass::Range kRanges[] = {
#include "base/text/generated/UniCodeRangeTable.inc"
};
static_assert(sizeof(kRanges) / sizeof(kRanges[0]) == UniCodeRangeClass::rangeCount);

constexpr std::array<uint8_t, 2048> buildMap()
{
    std::array<uint8_t, 2048> m{};
    for (const auto &r : kRanges)
        for (uint32_t c = r.first; c <= r.last && c < 2048; ++c)
            m[c] = 1;
    return m;
}

// Among the controls below 0x20 just TAB, LF and FF stay 0; CR (0x0D) is marked, as is all of 0x7F
// to 0x9F.
constexpr std::array<uint8_t, 160> buildDisallowed()
{
    std::array<uint8_t, 160> m{};
    for (uint32_t c = 0; c < 160; ++c)
        m[c] = (c <= 0x08 || c == 0x0B || (c >= 0x0D && c <= 0x1F) || c >= 0x7F) ? 1 : 0;
    return m;
}

} // namespace

const UniCodeRangeClass::Range UniCodeRangeClass::ranges[] = {
#include "base/text/generated/UniCodeRangeTable.inc"
};

const std::array<uint8_t, 2048> UniCodeRangeClass::map = buildMap();
const std::array<uint8_t, 160> UniCodeRangeClass::map_disallowed = buildDisallowed();

bool UniCodeRangeClass::isValidCodePointAux(uint32_t cp)
{
    // The first range whose last code point is not below cp decides.
    const Range *end = kRanges + rangeCount;
    // Needs the table ascending and without overlaps. A cp in a gap finds the next range and fails
    // the first check; one past the last range gives end.
    const Range *r = std::lower_bound(kRanges, end, cp, [](const Range &a, uint32_t v) { return a.last < v; });
    return r != end && cp >= r->first;
}
