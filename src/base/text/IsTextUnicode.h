#pragma once
// Our own UTF-16 sniffing test, standing in for the system call of the same
// name. Only the tests the text file loader asks for are run; any other bit of
// the requested mask is never reported.

#include <cstdint>

constexpr int IS_TEXT_UNICODE_ASCII16 = 0x0001;    // only zero-extended ASCII units
constexpr int IS_TEXT_UNICODE_SIGNATURE = 0x0008;  // starts with the mark FF FE
constexpr int IS_TEXT_UNICODE_NULL_BYTES = 0x1000; // holds a zero byte

// The bytes the tests look at, at most: 256 UTF-16 units.
constexpr int64_t kIsTextUnicodeSampleBytes = 512;

// Runs the tests given in *result (all three when result is null) over the
// first size bytes of buf (at most the sample), read as UTF-16 little-endian. *result receives the
// tests that held; the answer is whether any of them held. A buffer shorter
// than two bytes holds none.
bool IsTextUnicode(const void *buf, int64_t size, int *result);
