#pragma once
// A position in a source text: the length covered, the 1-based line and
// column; -1 for a part that is missing (line -1: no location at all).
#include <cstdint>

#include "base/strings/StrStore.h"

class SpecificLocation {
public:
    int64_t length = -1;
    int64_t line = -1;
    int64_t column = -1;

    SpecificLocation() = default;
    SpecificLocation(int64_t line, int64_t column, int64_t length = -1) : length(length), line(line), column(column) {}

    // " at line " (AT_LINE) or " on line ", the line, and ", column " with the
    // column when it is above 0; nothing without a line.
    static constexpr unsigned AT_LINE = 0x1;
    StrStore &appendTo(StrStore &out, unsigned flags = 0) const;
    void includePreviousCharacter(unsigned n);
    static SpecificLocation *copySpecificLocationW(const SpecificLocation *location);
};

// "line:column"
StrStore &operator<<(StrStore &out, const SpecificLocation &location);
