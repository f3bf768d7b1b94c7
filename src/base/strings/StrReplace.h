#pragma once
// Replacing inside a string's own buffer, for callers that replace in a loop
// and must not allocate once the buffer is large enough.  Beside StrStore.h
// rather than in it: most of the program includes that.
#include <cstddef>
#include <cstdint>

class StrStore;

// Every occurrence of find (fn characters; none when fn is 0) in s, left to
// right and not overlapping, replaced by replacement (rn characters), as
// StrStore::replaceString compares them.  The buffer grows only when the
// result does not fit.  Neither find nor replacement may point into s.
// Returns the number of occurrences replaced.
int64_t replaceStringInPlace(StrStore &s, const char16_t *find, size_t fn, const char16_t *replacement, size_t rn,
                             bool caseSensitive);
