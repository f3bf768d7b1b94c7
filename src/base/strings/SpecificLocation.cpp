/*
 * Formats source positions as text, widens them to the left and clones them on the heap.
 */
#include "base/strings/SpecificLocation.h"

StrStore &SpecificLocation::appendTo(StrStore &out, unsigned flags) const
{
    if (line < 0) return out;
    out << ((flags & AT_LINE) ? u" at line " : u" on line ") << kycrt::formatInt64(line).c_str();
    if (column > 0) out << u", column " << kycrt::formatInt64(column).c_str();
    return out;
}

void SpecificLocation::includePreviousCharacter(unsigned n)
{
    // The column must stay at least 1: column 3, length 5 and n 2 give column 1, length 7, while n
    // 3 changes nothing.
    if (column - int64_t(n) > 0) {
        column -= n;
        if (length >= 0) length += n;
    }
}

SpecificLocation *SpecificLocation::copySpecificLocationW(const SpecificLocation *location)
{
    return location ? new SpecificLocation(*location) : nullptr;
}

StrStore &operator<<(StrStore &out, const SpecificLocation &location)
{
    return out << kycrt::formatInt64(location.line).c_str() << u':' << kycrt::formatInt64(location.column).c_str();
}
