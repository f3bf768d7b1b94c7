// The encoding check of loaded bytes, IDNA for host names, UTF-16 repair and
// conversions into growable byte buffers.
#include "base/text/KyUnicode.h"

#include "base/strings/ErrorStore2.h"
#include "base/strings/KyException.h"
#include "base/strings/StrStore.h"

#include "platform/KyCodePage.h"
#include "platform/KyMemoryStream.h"

#include <QString>
#include <memory>

#include <unicode/uidna.h>
#include <unicode/usprep.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kTextOnly = ErrorStore2::TextOnlyNumber;
// Size in UTF-16 units of the ICU output buffers. Results that leave no room for the closing zero
// are refused, so the longest one accepted has 1023 units.
constexpr int32_t kIdnMax = 1024;

const char16_t kGeneric[] = u"There appears to be a problem with this document's encoding.";

// Picks the code pages for which a zero byte fails the check. A page outside this list, other than
// 65001, passes checkEncodingWork without its bytes being looked at.
bool nulCheckApplies(codepage_t cp)
{
    return cp == 0 || (cp >= 1251 && cp <= 1258) || cp == 20127 || (cp >= 28591 && cp <= 28606 && cp != 28602);
}

} // namespace

// ------------------------------------------------------------ encoding check

KyUnicode::CheckEncodingArgsClass::~CheckEncodingArgsClass() { delete errors; }

// Finds the input stream in a fixed order: none when data is set, then the caller's stream, then
// the file. The file is loaded on first use and kept in loadedStream, so the pointer and size
// getters can both call this without loading it twice.
KyMemoryStream *KyUnicode::CheckEncodingArgsClass::getStreamToCheck()
{
    if (data) return nullptr;
    if (streamToCheck) return streamToCheck;
    if (!loadedStream && filePath) {
        auto stream = std::make_unique<KyMemoryStream>();
        // After a failed load loadedStream stays empty, so the pointer getter yields null, the
        // size getter 0, and the next call tries the file again.
        if (!stream->loadFromFile(QString::fromUtf16(filePath).toStdString())) return nullptr;
        loadedStream = std::move(stream);
    }
    return loadedStream.get();
}

// Gives the repaired text, rewound to its start, ahead of the loaded file. Input that came through
// data or streamToCheck is not returned here, so without a repair the result is then null. The
// object keeps ownership.
KyMemoryStream *KyUnicode::CheckEncodingArgsClass::getStreamToLoad()
{
    if (repairedStream) {
        repairedStream->setPosition(0);
        return repairedStream.get();
    }
    return loadedStream.get();
}

// Must choose its source in the same order as getDataToCheck_Size, or the pointer and the length
// would describe different buffers.
const uint8_t *KyUnicode::CheckEncodingArgsClass::getDataToCheck_Pointer()
{
    if (data) return data;
    KyMemoryStream *s = getStreamToCheck();
    return s ? s->memory() : nullptr;
}

uint64_t KyUnicode::CheckEncodingArgsClass::getDataToCheck_Size()
{
    if (data) return dataSize;
    KyMemoryStream *s = getStreamToCheck();
    return s ? s->size() : 0;
}

void KyUnicode::CheckEncodingArgsClass::setError(const char16_t *text)
{
    if (!errors) errors = new ErrorStore2();
    errors->setError(kTextOnly, text);
}

// Runs the test that fits codePage and fills errors and resultFlags. Both are cleared first, so a
// record can be checked again without keeping the last message; a pointer to the old errors object
// is dead after this call.
bool KyUnicode::CheckEncodingArgsClass::checkEncodingWork()
{
    resultFlags = 0;
    delete errors;
    errors = nullptr;
    const uint8_t *p = getDataToCheck_Pointer();
    const uint64_t n = getDataToCheck_Size();
    if (nulCheckApplies(codePage)) {
        if (p && n && std::memchr(p, 0, n)) {
            ErrorStore2::add(&errors, u"The document contains one or more NULL bytes.");
            resultFlags |= ResultNulBytes;
            return false;
        }
        return true;
    }
    if (codePage == 65001) {
        const char16_t *message = nullptr;
        int examined = 0;
        // For the bytes 41 42 FF the offset is 2 and the text reads "position 2". A bad first byte
        // gives offset 0, as good input does, hence the test of message below.
        uint64_t at = is_utf8(p, n, &message, &examined);
        if (!message) return true;
        StrStore text;
        if (!(flags & FlagNoPrefix)) text << u"UTF-8 encoding problem found. ";
        text << u"Found bad byte(s) at position " << at << u". " << message;
        ErrorStore2::add(&errors, text.c_str());
        return false;
    }
    return true;
}

// Adds repair and a fallback message to checkEncodingWork. A true result means the input passed or
// was repaired; after a repair errors is still set, and the text to use comes from
// getStreamToLoad, as the checked bytes are not changed.
bool KyUnicode::CheckEncodingArgsClass::checkEncoding()
{
    if (checkEncodingWork()) return true;
    const uint8_t *p = getDataToCheck_Pointer();
    const uint64_t n = getDataToCheck_Size();

    // The conversion takes its length as an int, so larger input is not repaired and goes on to
    // the error message.
    if (codePage == 65001 && (flags & FlagRepairUtf8) && p && n && n <= uint64_t(INT32_MAX)) {
        // Every ill-formed sequence becomes U+FFFD; the message stays in the
        // error record so that the caller can still report it.
        const char *bytes = reinterpret_cast<const char *>(p);
        // The first call only measures, so that wide can be sized; the second one converts.
        int units = MultiByteToWideChar(65001, 0, bytes, int(n), nullptr, 0);
        if (units > 0) {
            std::vector<char16_t> wide(static_cast<size_t>(units));
            units = MultiByteToWideChar(65001, 0, bytes, int(n), wide.data(), units);
            if (units > 0) {
                const std::string utf8 = KyCodePage::toUtf8(wide.data(), size_t(units));
                repairedStream = std::make_unique<KyMemoryStream>();
                repairedStream->write(utf8.data(), uint64_t(utf8.size()));
                repairedStream->setPosition(0);
                return true;
            }
        }
    }

    StrStore message;
    // The length is tested before the two bytes are read. This hint takes precedence over the
    // message already found: 8B cannot follow 1F in UTF-8, so gzipped data under 65001 would
    // otherwise only be reported as bad bytes at position 1.
    if (n > 1 && p[0] == 0x1F && p[1] == 0x8B)
        message << kGeneric << u" It looks like this document is gzipped (is it gzipped twice?).";
    else if (errors && errors->isError())
        errors->getError(message);
    else
        message = kGeneric;
    setError(message.c_str());
    return false;
}

// ----------------------------------------------------------------------- IDNA
//
// Host names follow IDNA 2003 (nameprep, RFC 3491, then Punycode per label),
// so that a name maps as the program's stored settings and reports expect.
// ICU's StringPrep nameprep profile and its IDNA 2003 label conversion
// (uidna_toASCII) give exactly that; its UTS #46 interface maps some
// characters differently (ß stays ß there, becomes "ss" here).

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Maps the whole domain, including its letter case, before toASCII splits it, because the full
// stops replaced below must already be dots by then. out is written only on success.
bool nameprep(const std::u16string &in, std::u16string &out)
{
    UErrorCode err = U_ZERO_ERROR;
    UStringPrepProfile *profile = usprep_openByType(USPREP_RFC3491_NAMEPREP, &err);
    if (U_FAILURE(err)) return false;
    UChar buf[kIdnMax];
    int32_t n = usprep_prepare(profile, reinterpret_cast<const UChar *>(in.data()), int32_t(in.size()), buf, kIdnMax,
                               USPREP_DEFAULT, nullptr, &err);
    usprep_close(profile);
    // A result that exactly fills buf draws only a warning from ICU, not a failure, so it has to
    // be tested for separately.
    if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) return false;
    out.assign(reinterpret_cast<const char16_t *>(buf), size_t(n));
    // IDNA reads the ideographic full stops as dots.
    for (auto &c : out)
        if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) c = u'.';
    return true;
}

// Checks the ASCII part of the host name rules: "my_host" and "-a" fail. Empty labels pass, being
// left to the length check, and so do non-ASCII units, which labelToAscii tests again under the
// same rules.
bool std3Ok(const std::u16string &label)
{
    if (label.empty()) return true;
    if (label.front() == u'-' || label.back() == u'-') return false;
    for (char16_t c : label)
        if (c < 0x80 &&
            !((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    return true;
}

// Converts a single label to its "xn--" form. ICU also refuses a result over 63 characters, so
// such a label fails here even when toASCII was not asked to check lengths.
bool labelToAscii(const std::u16string &label, bool std3, std::u16string &out)
{
    UErrorCode err = U_ZERO_ERROR;
    UChar buf[kIdnMax];
    int32_t n = uidna_toASCII(reinterpret_cast<const UChar *>(label.data()), int32_t(label.size()), buf, kIdnMax,
                              std3 ? UIDNA_USE_STD3_RULES : UIDNA_DEFAULT, nullptr, &err);
    if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) return false;
    out.assign(reinterpret_cast<const char16_t *>(buf), size_t(n));
    return true;
}

// A zero unit counts as well, so a label holding one goes through ICU instead of being copied as
// it is.
bool hasNonAscii(const std::u16string &s)
{
    for (char16_t c : s)
        if (c == 0 || c > 0x7F) return true;
    return false;
}

void addError(ErrorStore2 **errors, const char16_t *text)
{
    if (errors) ErrorStore2::add(errors, text);
}

} // namespace

// Prepares the name, splits it at dots, converts the labels that need it and joins them again.
// output is reset before domain is read, so domain must not point into it, and it is filled only
// once every test has passed. A null domain is treated as an empty one.
bool KyUnicode::toASCII(StrStore &output, const char16_t *domain, bool useSTD3Rules, bool checkLengths, uint32_t,
                        ErrorStore2 **errors)
{
    output.reset();
    std::u16string prepared;
    std::u16string text = domain ? std::u16string(domain) : std::u16string();
    if (!nameprep(text, prepared)) {
        addError(errors, u"error in domain name");
        return false;
    }
    std::vector<std::u16string> labels;
    size_t start = 0;
    for (;;) {
        size_t dot = prepared.find(u'.', start);
        // Empty labels are kept: "a.b." gives "a", "b" and "", so the final dot comes back when
        // the labels are joined.
        labels.push_back(prepared.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start));
        if (dot == std::u16string::npos) break;
        start = dot + 1;
    }
    if (useSTD3Rules)
        for (const auto &label : labels)
            if (!std3Ok(label)) {
                addError(errors, u"error in domain name");
                return false;
            }
    for (auto &label : labels) {
        // ASCII labels stay as nameprep left them, including those already in "xn--" form.
        if (label.empty() || !hasNonAscii(label)) continue;
        std::u16string ascii;
        if (!labelToAscii(label, useSTD3Rules, ascii)) {
            addError(errors, u"punycode conversion of a label failed");
            return false;
        }
        label = ascii;
    }
    // Lengths are measured after conversion, since the limits apply to the ASCII form.
    if (checkLengths) {
        size_t total = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            const auto &label = labels[i];
            // the root label after a final dot is not counted
            if (label.empty() && i + 1 == labels.size() && i > 0) continue;
            // "a..b" fails here, and so does an empty domain, whose one empty label has index 0
            // and is not taken for a root label.
            if (label.empty()) {
                addError(errors, u"domain contains a label of 0 length (perhaps an invalid '..' sequence)");
                return false;
            }
            if (label.size() > 63) {
                addError(errors, u"domain contains a label greater than 63 characters");
                return false;
            }
            // Counts the dot before each label but the first: "example.com" gives 7, then 7 + 3 +
            // 1 = 11.
            total += label.size() + (total ? 1 : 0);
        }
        if (total > 253) {
            addError(errors, u"domain length (excluding root label and its dot) exceeds 253 characters");
            return false;
        }
    }
    std::u16string joined;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i) joined += u'.';
        joined += labels[i];
    }
    output.setStringAndStringLength(joined.c_str(), int64_t(joined.size()));
    return true;
}

// Leaves the splitting into labels to ICU and reports no reason for a failure, unlike toASCII. The
// result goes through buf, so text is not touched until the conversion has succeeded.
bool KyUnicode::convertToPunycode(StrStore &text, bool useSTD3Rules)
{
    if (text.length() >= size_t(kIdnMax)) return false;
    UErrorCode err = U_ZERO_ERROR;
    UChar buf[kIdnMax];
    int32_t n = uidna_IDNToASCII(reinterpret_cast<const UChar *>(text.c_str()), int32_t(text.length()), buf, kIdnMax,
                                 useSTD3Rules ? UIDNA_USE_STD3_RULES : UIDNA_DEFAULT, nullptr, &err);
    if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) return false;
    text.setStringAndStringLength_NoTerminatingNull(reinterpret_cast<const char16_t *>(buf), size_t(n));
    return true;
}

#pragma GCC diagnostic pop

// ------------------------------------------------------------- UTF-16 repair

void KyUnicode::convertToValidUTF16(StrStore &text, int64_t *replaced)
{
    char16_t *p = text.data();
    // On this path *replaced is not written, so the caller should set it beforehand.
    if (!p) return;
    const size_t n = text.length();
    int64_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t u = p[i];
        bool valid;
        if (u < 0x800) {
            valid = UniCodeRangeClass::map[u];
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            // Only a complete pair moves i on. In D83D 0041 the first unit becomes '?' and the 'A'
            // is then examined by itself. One unit replaces one unit, so the length never changes.
            if (i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                ++i; // a pair is taken as it is
                continue;
            }
            valid = false;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            valid = false;
        } else if ((u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFFE) {
            valid = false;
        } else {
            valid = UniCodeRangeClass::isValidCodePointAux(u);
        }
        if (!valid) {
            p[i] = u'?';
            ++count;
        }
    }
    if (replaced) *replaced = count;
}

// ------------------------------------------------- growable byte buffers

namespace {

// Makes *buffer hold at least need bytes, reusing it when the recorded size is enough. Old
// contents are not carried over. With a null bufferSize the old block's size is unknown, so a new
// block is made each time and the old one is left to the caller.
void growBuffer(char **buffer, int64_t *bufferSize, int64_t need, uint32_t flags, const char16_t *failure)
{
    int64_t have = bufferSize ? *bufferSize : -1;
    if (*buffer && have >= need) return;
    // *buffer is nulled once the old block is freed, so if the allocation below fails the caller
    // is left with null and size 0, not a dangling pointer.
    if (bufferSize && *buffer) delete[] * buffer;
    *buffer = nullptr;
    int64_t size = (flags & KyUnicode::BufferExactSize) ? need : need + 1024;
    char *fresh = new (std::nothrow) char[size_t(size)];
    if (!fresh) {
        if (bufferSize) *bufferSize = 0;
        throw Exception(failure);
    }
    *buffer = fresh;
    if (bufferSize) *bufferSize = size;
}

} // namespace

int64_t KyUnicode::convertUnicodeToUtf8_NewAlloc(const char16_t *text, char **buffer, int64_t *bufferSize,
                                                 int64_t length, uint32_t flags)
{
    if (!text || !buffer) return -1;
    if (length < 0) length = int64_t(std::char_traits<char16_t>::length(text));
    // A UTF-16 unit takes at most three UTF-8 bytes and a pair four, so four per unit is enough
    // without measuring first. Five units ask for 21 bytes, or 1045 with the spare room; if they
    // are ASCII the function returns 6.
    growBuffer(buffer, bufferSize, length * 4 + 1, flags, u"StrStore::convertUnicodeToUtf8(): new char[] failed");
    size_t invalid = 0;
    const size_t written = KyCodePage::encodeUtf8(text, size_t(length), *buffer, invalid);
    (*buffer)[written] = 0;
    return int64_t(written) + 1;
}

int64_t KyUnicode::convertToUtf8_NewAlloc(const KyStuff::StringBase &text, char **buffer, int64_t *bufferSize,
                                          uint32_t flags)
{
    return convertUnicodeToUtf8_NewAlloc(text.c_str(), buffer, bufferSize, int64_t(text.length()), flags);
}

int64_t KyUnicode::convertWideCharToMultiByte_NewAlloc(const char16_t *text, char **buffer, codepage_t cp,
                                                       int64_t *bufferSize, int64_t length, uint32_t flags)
{
    if (cp < 0) return -4;
    if (!text || !buffer) return -1;
    if (length < 0) length = int64_t(std::char_traits<char16_t>::length(text));
    int n = 0;
    // Empty text skips the measuring call, whose 0 would be taken for a failure, and returns 0
    // with a buffer in place.
    if (length > 0) {
        n = WideCharToMultiByte(cp, 0, text, int(length), nullptr, 0);
        if (n <= 0) return -1;
    }
    // The buffer is grown before the real conversion, so a -1 from the next line can still leave a
    // new block that the caller has to free.
    growBuffer(buffer, bufferSize, int64_t(n) + 2, flags, u"StrStore::convertWideCharToMultiByte(): new char[] failed");
    if (n > 0 && WideCharToMultiByte(cp, 0, text, int(length), *buffer, n) != n) return -1;
    return n;
}

// ------------------------------------------------------------ reference names

int HTMLEntityClass::getHTMLEntityNames(StrStore &output, const char16_t *chars)
{
    output.reset();
    if (!chars) return 0;
    std::u16string_view want(chars);
    int count = 0;
    // Several names can stand for the same characters, so the scan runs to the null entry. For "&"
    // it writes "&AMP;", "&amp;" with the quotes and returns 2.
    for (const auto *e = KyUnicode::htmlentityarray; e->name; ++e) {
        if (want != e->chars) continue;
        if (count++) output << u", ";
        output << u"\"&" << e->name << u";\"";
    }
    return count;
}
