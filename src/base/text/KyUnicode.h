#pragma once
// What the program knows about Unicode and HTML character references: the
// encoding check run on every loaded text, IDNA for host names, the table of
// code points a document may hold, the named references, and conversions of
// wide text into growable byte buffers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/KyCodePage.h"
#include "platform/KyMemoryStream.h"

class StrStore;
class ErrorStore2;
namespace KyStuff {
class StringBase;
}

namespace KyUnicode {

// Offset of the first ill-formed UTF-8 sequence, with its message and the
// number of bytes examined in it (1-4).  Well-formed input returns 0 and sets
// *message to null: the message, not the offset, tells the two apart.
uint64_t is_utf8(const uint8_t *bytes, uint64_t count, const char16_t **message, int *length);

// The 66 noncharacters: U+FDD0-U+FDEF and the last two code points of each plane.
inline bool isNoncharacter(uint32_t cp)
{
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || ((cp & 0xFFFE) == 0xFFFE && cp <= 0x10FFFF);
}

// The argument and result record of one encoding check.  Zero-fill it
// (value-initialise), set the inputs and call checkEncoding.
class CheckEncodingArgsClass {
public:
    static constexpr uint32_t FlagNoPrefix = 0x1; // leave out "UTF-8 encoding problem found. "
    static constexpr uint32_t FlagRepairUtf8 = 0x2;
    static constexpr uint32_t ResultNulBytes = 0x1;

    std::unique_ptr<KyMemoryStream> loadedStream;   // the file's bytes when a path is given
    std::unique_ptr<KyMemoryStream> repairedStream; // made by the UTF-8 repair
    KyMemoryStream *streamToCheck = nullptr;        // input, not owned
    const uint8_t *data = nullptr;                  // input, not owned; wins over the streams
    uint64_t dataSize = 0;
    const char16_t *filePath = nullptr; // input: a file to load
    codepage_t codePage = 0;
    uint32_t flags = 0;
    uint32_t resultFlags = 0;
    ErrorStore2 *errors = nullptr; // owned: the message of a failed check

    CheckEncodingArgsClass() = default;
    CheckEncodingArgsClass(const CheckEncodingArgsClass &) = delete;
    CheckEncodingArgsClass &operator=(const CheckEncodingArgsClass &) = delete;
    ~CheckEncodingArgsClass();

    bool checkEncoding();
    bool checkEncodingWork();
    KyMemoryStream *getStreamToCheck();
    KyMemoryStream *getStreamToLoad();
    const uint8_t *getDataToCheck_Pointer();
    uint64_t getDataToCheck_Size();
    bool checkEncoding_ISO_8859_1() { return true; }

private:
    void setError(const char16_t *text);
};

// IDNA 2003 ToASCII of a whole domain; messages go to *errors (created on demand).
bool toASCII(StrStore &output, const char16_t *domain, bool useSTD3Rules, bool checkLengths, uint32_t flags,
             ErrorStore2 **errors);
// ToASCII of the whole text in place; unchanged and false on failure.
bool convertToPunycode(StrStore &text, bool useSTD3Rules);

// Replaces invalid UTF-16 units (by the table of valid code points) with '?'.
void convertToValidUTF16(StrStore &text, int64_t *replaced = nullptr);

// True when U+0020 occurs among the first min(count, 1024) units.
bool looksLikeLittleEndian(const uint16_t *units, uint64_t count);

// Wide text to UTF-8 with a terminating 0 byte, into a buffer grown as needed
// (new[]); returns the bytes written including the terminator, -1 for a null text.
// A buffer grows to what is needed plus 1024 bytes, or exactly with BufferExactSize.
constexpr uint32_t BufferExactSize = 0x1;
int64_t convertUnicodeToUtf8_NewAlloc(const char16_t *text, char **buffer, int64_t *bufferSize, int64_t length,
                                      uint32_t flags);
int64_t convertToUtf8_NewAlloc(const KyStuff::StringBase &text, char **buffer, int64_t *bufferSize, uint32_t flags);
// Wide text to a code page without a terminator; returns the byte count,
// -4 for a negative code page, -1 for a null text or a failed conversion.
int64_t convertWideCharToMultiByte_NewAlloc(const char16_t *text, char **buffer, codepage_t cp, int64_t *bufferSize,
                                            int64_t length, uint32_t flags);

struct HTMLEntity {
    const char16_t *name;  // without '&' and ';'
    const char16_t *chars; // one or two code points
};
// The WHATWG named references whose names end with ';', in ordinal name order,
// followed by an entry with a null name.
extern const HTMLEntity htmlentityarray[];
inline constexpr size_t htmlentitycount = 2125;

} // namespace KyUnicode

class UniCodeRangeClass {
public:
    struct Range {
        uint32_t first, last;
    };
    static const Range ranges[];
    static constexpr size_t rangeCount = 678;

    // 1 for each code point below U+0800 inside a valid range.
    static const std::array<uint8_t, 2048> map;
    // 1 for the code points below U+00A0 that references may not produce.
    static const std::array<uint8_t, 160> map_disallowed;

    // The maps are built at compile time; kept for the start-up order.
    static void initialize() {}
    static bool isValidCodePointAux(uint32_t cp);
};

class HTMLEntityClass {
public:
    static const char16_t *getHTMLEntityChars(const char16_t *name);
    static const char16_t *getHTMLEntityName(const char16_t *chars);
    static int getHTMLEntityNames(StrStore &output, const char16_t *chars);

    // The references HTML 4.01 did not define, with their code points written
    // "U+" and five hex digits; sorted by name ignoring case, upper case first.
    static const KyUnicode::HTMLEntity newhtml5array[];
    static constexpr size_t newhtml5count = 1873;
};
