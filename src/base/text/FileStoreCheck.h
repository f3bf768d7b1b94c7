#pragma once
// What writing a text in a code page would refuse, by the rule FileStore's
// writer applies (its ErrorCannotConvert), for callers that want to know
// before they save.
#include <cstdint>

#include "platform/KyCodePage.h"

struct KyUnconvertible {
    uint64_t count = 0;      // characters the code page cannot hold
    uint64_t firstIndex = 0; // UTF-16 index of the first
    uint32_t firstChar = 0;  // its code point
};
// UTF-16 (1200, 1201) is written unit for unit and refuses nothing; a code
// page below 0 is code page 0.
KyUnconvertible KyFindUnconvertible(const char16_t *text, uint64_t length, codepage_t cp);
