#pragma once
// Regular expressions in place of the framework's TRegEx (PCRE syntax).
#include <cstddef>

namespace kycrt {

// The framework's option set, as bits.
enum TRegExOption : unsigned {
    roNone = 0,
    roIgnoreCase = 0x01,
    roMultiLine = 0x02,
    roExplicitCapture = 0x04,
    roCompiled = 0x08,
    roSingleLine = 0x10,
    roIgnorePatternSpace = 0x20,
    roNotEmpty = 0x40,
};
using TRegExOptions = unsigned;

// True when the pattern matches somewhere in the subject.  A malformed
// pattern gives false and sets *badPattern (when given).
bool regExIsMatch(const char16_t *subject, size_t subjectLength, const char16_t *pattern, size_t patternLength,
                  TRegExOptions options, bool *badPattern = nullptr);

} // namespace kycrt
