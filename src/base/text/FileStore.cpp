/*
 * Loads text files into UTF-16 lines and writes lines back in a chosen code page. A load reads the
 * stream whole, settles the code page from a byte-order mark, the caller, a declaration or the
 * content itself, then decodes the bytes and splits them into lines; on request it keeps the
 * checked bytes and decodes them later. Code page 0 means the system's 8-bit page and a negative
 * one means undecided. Writing sends lines through one converter and a byte buffer to a stream, or
 * to a temporary file that replaces the target on commit. Failures come back as return values,
 * usually with a number and text in the error record.
 */
#include "base/text/FileStore.h"
#include "base/text/FileStoreCheck.h"
#include "base/text/KyTextLines.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "base/strings/KyException.h"
#include "base/text/IsTextUnicode.h"

#include "base/text/KyUnicode.h"
#include "base/text/TextBridge.h"
#include "platform/KyFileName.h"
#include "platform/KyMemoryStream.h"
#include "platform/KyRegularFile.h"

namespace {

constexpr uint64_t kDeclarationPrefix = 1024; // bytes the declaration sniff looks at
constexpr int kDecodeChunk = 1 << 24;         // bytes per converter call
constexpr size_t kEncodeChunk = 1 << 18;      // UTF-16 units per converter call

constexpr codepage_t kUtf32LE = 12000;
constexpr codepage_t kUtf32BE = 12001;
// The UTF-32 byte-order marks; the little-endian one begins like UTF-16's.
constexpr char kUtf32LEMark[] = "\xFF\xFE\0\0";
constexpr char kUtf32BEMark[] = "\0\0\xFE\xFF";
constexpr size_t kUtf32MarkSize = 4;

bool isUtf32(codepage_t cp) { return cp == kUtf32LE || cp == kUtf32BE; }

// The UTF-32 code page whose mark the bytes begin with, else -1.
codepage_t utf32Mark(const char *bytes, uint64_t n)
{
    // Guards the comparisons below, which read four bytes whatever the input length. They use
    // memcmp because both marks contain zero bytes, at which a string comparison would stop.
    if (n < kUtf32MarkSize) return -1;
    if (std::memcmp(bytes, kUtf32LEMark, kUtf32MarkSize) == 0) return kUtf32LE;
    if (std::memcmp(bytes, kUtf32BEMark, kUtf32MarkSize) == 0) return kUtf32BE;
    return -1;
}

std::u16string u16(uint64_t v) { return kycrt::formatUInt64(v); }

std::u16string i16(int64_t v) { return kycrt::formatInt64(v); }

std::u16string fromLocal(const char *s) { return QString::fromLocal8Bit(s).toStdU16String(); }

// Names not valid UTF-8 reach their files too (see KyFileName).
std::string nativePath(const char16_t *path) { return KyFileName::encode(toQString(path)).toStdString(); }

// The code page of a charset name; -1 when unknown.
codepage_t codePageOfName(const char16_t *name) { return codepage_t(StrStore::getCodePageFromString(name)); }

std::u16string widenAscii(const char *p, size_t n)
{
    std::u16string s;
    s.reserve(n);
    // The step through unsigned char keeps a byte such as 0xE9 as U+00E9; a signed char would be
    // sign-extended to U+FFE9.
    for (size_t i = 0; i < n; ++i)
        s.push_back(char16_t(static_cast<unsigned char>(p[i])));
    return s;
}

bool startsWithNoCase(const char *p, const char *prefix)
{
    // Text shorter than the prefix ends the loop by itself: its terminating NUL differs from the
    // prefix character, so nothing is read past it.
    for (; *prefix; ++p, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

int64_t findNoCase(const char *hay, const char *needle) { return KyStuff::getStringStartIndexNoCase(hay, needle); }

// XML declaration: the double-quoted value after "encoding" inside "<?xml ... ?>".
bool sniffXmlDeclaration(const char *q, codepage_t &cp)
{
    // Starts behind the five characters of "<?xml", which the caller has already matched. The loop
    // leaves p on the final '>', and gives up at a line break, a NUL, a '>' without '?' or a '?'
    // that does not close the declaration.
    const char *p = q + 5;
    for (;; ++p) {
        const char c = *p;
        if (c == 0 || c == '\n' || c == '\r') return false;
        if (c == '?') {
            if (p[1] != '>') return false;
            ++p;
            break;
        }
        if (c == '>') return false;
    }
    // The search runs on a copy of the declaration, so that an "encoding" later in the document
    // cannot be taken for this one.
    const std::string decl(q, size_t(p - q + 1));
    const int64_t at = findNoCase(decl.c_str(), "encoding");
    if (at < 0) return false;
    // 8 is the length of "encoding". In encoding="utf-8" the first quote after it opens the value
    // and the next one closes it, which leaves utf-8 as the name to look up.
    const size_t open = decl.find('"', size_t(at) + 8);
    if (open == std::string::npos) return false;
    const size_t close = decl.find('"', open + 1);
    if (close == std::string::npos) return false;
    const std::u16string name = widenAscii(decl.data() + open + 1, close - open - 1);
    const codepage_t found = codePageOfName(name.c_str());
    if (found == -1) return false;
    cp = found;
    return true;
}

bool sniffMetaCharset(const char *q, codepage_t &cp)
{
    // Finds the first "charset=" behind the first "<meta", which need not be inside the same tag.
    // The text has to end in a NUL, since both searches run until they meet it.
    const int64_t meta = findNoCase(q, "<meta");
    if (meta < 1) return false;
    const char *from = q + meta;
    const int64_t cs = findNoCase(from, "charset=");
    if (cs < 1) return false;
    const char *v = from + cs + 8;
    size_t n = 0;
    // At most 32 bytes after "charset=" are looked at, and fewer when the text ends sooner; a
    // longer name would be cut there.
    while (n < 32 && v[n])
        ++n;
    const std::u16string w = widenAscii(v, n);
    size_t i = 0;
    while (i < w.size() && kycrt::iswspace(w[i]))
        ++i;
    if (i >= w.size()) return false;
    // Both charset="utf-8" and content="text/html; charset=utf-8" are understood: a quote is
    // skipped, and without one the name has to start with a letter.
    if (w[i] == u'"' || w[i] == u'\'')
        ++i;
    else if (!kycrt::IsCharAlphaW(w[i]))
        return false;
    // The name runs to the first character that is no letter, digit, '_' or '-'. For "utf-8"> with
    // its opening quote at index 0, i is 1 and e stops at 6, on the closing quote.
    size_t e = i;
    while (e < w.size() && (kycrt::IsCharAlphaW(w[e]) || kycrt::iswdigit(w[e]) || w[e] == u'_' || w[e] == u'-'))
        ++e;
    const std::u16string name = w.substr(i, e - i);
    const codepage_t found = codePageOfName(name.c_str());
    if (found == -1) return false;
    cp = found;
    return true;
}

bool sniffCssCharset(const char *q, codepage_t &cp)
{
    // Skips the eight characters of "@charset". Both quotes have to come before the line ends; the
    // text between them is the name.
    const char *p = q + 8;
    const char *open = nullptr;
    for (;; ++p) {
        if (*p == 0 || *p == '\n' || *p == '\r') return false;
        if (*p == '"') {
            if (!open)
                open = p;
            else
                break;
        }
    }
    const std::u16string name = widenAscii(open + 1, size_t(p - open - 1));
    const codepage_t found = codePageOfName(name.c_str());
    if (found == -1) return false;
    cp = found;
    return true;
}

// Decodes bytes of a code page into a malloc'ed UTF-16 buffer. Single-byte
// code pages and UTF-8 are converted in pieces, so sizes beyond 32 bits work.
bool decodeBytes(codepage_t cp, const char *src, uint64_t n, char16_t *&out, uint64_t &outLength)
{
    // n + 1 units are enough for any result: a byte never yields more than one UTF-16 unit (four
    // UTF-8 bytes give two), and the extra one is for the terminator. The caller owns the buffer
    // and releases it with free() or hands it on.
    out = static_cast<char16_t *>(std::malloc(size_t(n + 1) * sizeof(char16_t)));
    if (!out) throw EOutOfMemoryError(u"FileStore::loadWholeFile(): can't allocate memory");
    uint64_t done = 0, written = 0;
    const bool utf8 = cp == 65001;
    const bool pieces = utf8 || KyCodePage::isSingleByte(cp);
    // The code has no way to see character boundaries in other multi-byte code pages, so their
    // text has to go through in one call. The call takes an int length, hence the limit.
    if (!pieces && n > uint64_t(INT32_MAX)) {
        std::free(out);
        out = nullptr;
        return false;
    }
    // As in Win32, MB_PRECOMPOSED is not a valid flag for UTF-8.
    const uint32_t flags = utf8 ? 0 : MB_PRECOMPOSED;
    while (done < n) {
        uint64_t take = std::min<uint64_t>(n - done, pieces ? uint64_t(kDecodeChunk) : n);
        if (utf8 && done + take < n) {
            // end the piece before an unfinished sequence
            uint64_t back = 0;
            // Looks at the first byte after the piece; while it is a continuation byte (10xxxxxx)
            // the end moves back. If a three-byte character has two bytes inside the piece, back
            // goes to 1 and then 2, where the lead byte stops it, so the whole character moves to
            // the next piece. Three steps cover the longest sequence.
            while (back < 3 && take > back && (static_cast<unsigned char>(src[done + take - back]) & 0xC0) == 0x80)
                ++back;
            // The piece never shrinks to nothing, which would keep the outer loop from advancing.
            if (back < take) take -= back;
        }
        const int got = MultiByteToWideChar(cp, flags, src + done, int(take), out + written, int(take));
        // A failure returns no partial text: the buffer is released and out is null again, so the
        // caller has nothing to free.
        if (got <= 0) {
            std::free(out);
            out = nullptr;
            return false;
        }
        written += uint64_t(got);
        done += take;
    }
    out[written] = 0;
    // Gives back the unused tail, up to two thirds for three-byte UTF-8 text. When realloc() fails
    // the old block stays valid and is kept as it is.
    if (auto *shrunk = static_cast<char16_t *>(std::realloc(out, size_t(written + 1) * sizeof(char16_t)))) out = shrunk;
    outLength = written;
    return true;
}

// The encoding check run on every loaded text; false with its message.
bool encodingCheck(const char *bytes, uint64_t n, codepage_t cp, std::u16string &message)
{
    // The braces zero the members not set here, so errors is null unless the check supplies it;
    // the message is then empty.
    KyUnicode::CheckEncodingArgsClass args{};
    args.data = reinterpret_cast<const uint8_t *>(bytes);
    args.dataSize = n;
    args.codePage = cp;
    if (args.checkEncoding()) return true;
    StrStore text;
    if (args.errors) args.errors->getError(text);
    message.assign(text.c_str(), text.length());
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// construction

FileStore::FileStore() : PointerArrayManagerT<StrStore>(true), state(3, 0)
{
    // state[0] is the length of the loaded text, with -1 for nothing loaded yet and 0 for an empty
    // file; see decodeBuffer() for its unit. parseWholeFile() puts state[2] back to 0.
    state[0] = -1;
    state[1] = -1;
    state[2] = 0;
}

// Delegates to the default constructor first, because the assignment resets and fills an object
// that has to be initialised already.
FileStore::FileStore(const FileStore &other) : FileStore() { *this = other; }

FileStore::~FileStore() = default;

FileStore &FileStore::operator=(const FileStore &other)
{
    // Without this test the reset below would wipe the source before it is copied.
    if (&other == this) return *this;
    reset(0);
    reserve(other.size());
    for (uint64_t i = 0; i < other.size(); ++i)
        if (const StrStore *line = other.at(i)) addLine(*line, 0);
    // The error record is copied by value, so the two stores never share one.
    if (other.error) {
        if (!error) error = std::make_unique<ErrorStore2>();
        *error = *other.error;
    } else {
        error.reset();
    }
    fileName = other.fileName;
    state = other.state;
    codePage = other.codePage;
    scratchText = other.scratchText;
    markFlag = other.markFlag;
    wholeText = other.wholeText;
    eolType = other.eolType;
    return *this;
}

// Compares the lines alone: file name, code page, marks, line-end type and errors play no part.
// Two null entries at the same index count as equal, a null and an empty line do not.
bool FileStore::operator==(const FileStore &other) const
{
    if (&other == this) return true;
    if (size() != other.size()) return false;
    for (uint64_t i = 0; i < size(); ++i) {
        const StrStore *a = at(i), *b = other.at(i);
        if (!a || !b) {
            if (a != b) return false;
            continue;
        }
        // The lengths are compared first, so that memcmp never reads beyond the shorter line;
        // comparing by length also lets lines differ behind an embedded NUL.
        if (a->length() != b->length() || std::memcmp(a->c_str(), b->c_str(), a->length() * sizeof(char16_t)) != 0)
            return false;
    }
    return true;
}

void FileStore::reset(flags_t flags)
{
    fileName.reset();
    wholeText.reset();
    m_raw.reset();
    m_rawLength = m_rawSkip = 0;
    clear();
    currentLine = nullptr;
    state[0] = -1;
    state[1] = -1;
    state[2] = 0;
    currentLocation = SpecificLocation();
    currentLocation.line = 1;
    codePage = 0;
    fileTypeHint = 0;
    eolType = 0;
    markFlag = true;
    // A failed load uses ResetKeepError to drop half-loaded text while the caller can still read
    // what went wrong.
    if (!(flags & ResetKeepError)) {
        error.reset();
    }
}

void FileStore::setError(int number, const std::u16string &text)
{
    if (!error) error = std::make_unique<ErrorStore2>();
    error->setError(number, text.c_str());
}

// ---------------------------------------------------------------------------
// loading

int FileStore::loadFileEx(const char16_t *path, const char *mode, codepage_t cp, flags_t flags)
{
    if (!path) return LoadFailed;
    // A path wrapped in double quotes is loaded again without them. One with only an opening quote
    // is used as it stands.
    if (path[0] == u'"') {
        std::u16string copy(path + 1);
        if (!copy.empty() && copy.back() == u'"') {
            copy.pop_back();
            return loadFileEx(copy.c_str(), mode, cp, flags);
        }
    }
    const int tries = (flags & LoadRetryOpen) ? 5 : 1;
    const std::string native = nativePath(path);
    // Reading opens only regular files, never blocking on a FIFO or device.
    const char *m = mode ? mode : "rb";
    const bool reading = m[0] == 'r' && !std::strchr(m, '+');
    FILE *file = nullptr;
    int err = 0;
    KyRegularFile::Kind kind = KyRegularFile::Kind::Missing;
    for (int i = 0; i < tries; ++i) {
        file = reading ? KyRegularFile::fopenForReading(native.c_str(), &kind) : std::fopen(native.c_str(), m);
        if (file) break;
        err = errno;
        // For modes other than plain reading, kind keeps its initial value Missing, so a failed
        // fopen() is retried up to the limit, 200 ms apart.
        if (kind != KyRegularFile::Kind::Missing) break; // retrying cannot change what it is
        if (i + 1 < tries) QThread::msleep(200);
    }
    if (!file) {
        // The hint is set before a load and steers the declaration sniff, so it has to survive the
        // reset. The reset comes before setError() because it would otherwise delete the new
        // message.
        const int32_t hint = fileTypeHint;
        reset(0);
        fileTypeHint = hint;
        const std::u16string refusal = KyRegularFile::refusalText(path, kind);
        if (!refusal.empty())
            setError(ErrorNotRegular, refusal);
        else
            setError(ErrorCannotOpen, u"can't open \"" + std::u16string(path) + u"\" in " + i16(tries) +
                                          u" try(ies); error " + i16(err) + u": " + fromLocal(std::strerror(err)));
        return LoadFailed;
    }
    // The stream overload resets the store, including fileName, so the name can be set only after
    // it has succeeded.
    const int r = loadFileEx(file, true, cp, flags);
    if (r > 0) fileName = path;
    return r;
}

int FileStore::loadFileEx(FILE *&file, bool close, codepage_t cp, flags_t flags)
{
    if (!file) {
        setError(ErrorNoStream, u"loadFileEx() passed a nullptr FILE *");
        return LoadFailed;
    }
    const int32_t hint = fileTypeHint;
    // Clears the previous text, code page and error before anything is read; the hint is carried
    // across for the sniff.
    reset(0);
    fileTypeHint = hint;
    const int r = loadWholeFile(file, cp,
                                flags & (LoadCrCrLfIsCr | LoadNoUtf16Test | LoadDetectDeclarations | LoadAnsiAsUtf8 |
                                         LoadPrefixOnly | LoadRefuseBinary | LoadNoEncodingCheck | LoadBytesOnly));
    // Closing also nulls the caller's variable, as the stream is a reference parameter. This
    // happens on a failed load as well, but not when close is false, where the caller keeps the
    // stream.
    if (close) {
        std::fclose(file);
        file = nullptr;
    }
    if (r < 0) {
        reset(ResetKeepError);
        return LoadFailed;
    }
    // With LoadTextOnly the store holds the whole text, or the undecoded bytes, and no lines.
    // Otherwise bytes kept by LoadBytesOnly have to be decoded first, because the line split works
    // on wholeText.
    if (!(flags & LoadTextOnly)) {
        if (m_raw && !decodeRawBytes()) {
            reset(ResetKeepError);
            return LoadFailed;
        }
        parseWholeFile();
    }
    return LoadOk;
}

int FileStore::loadWholeFile(FILE *file, codepage_t cp, flags_t flags)
{
    if (!file) return LoadFailed;
    // 64-bit offsets: files of 2 GiB and more load whole
    if (fseeko(file, 0, SEEK_END) != 0) {
        setError(ErrorSeekEnd, u"fseek() failed in loadWholeFile()");
        return LoadFailed;
    }
    const off_t size = ftello(file);
    if (size < 0) {
        setError(ErrorTell, u"ftell() failed in loadWholeFile()");
        return LoadFailed;
    }
    // An empty file is a success with no text. Returning here leaves the code page at the value it
    // had, which is 0 after the reset in loadFileEx().
    if (size == 0) {
        wholeText.reset();
        state[0] = 0;
        return LoadOk;
    }
    if (fseeko(file, 0, SEEK_SET) != 0) {
        setError(ErrorSeekStart, u"fseek() failed in loadWholeFile()");
        return LoadFailed;
    }
    uint64_t count = uint64_t(size);
    if ((flags & LoadPrefixOnly) && count > 2048) count = 2048;
    // Two zero bytes follow the content: they end the text as 8-bit or as UTF-16, and complete the
    // last unit when the byte count is odd. The overload called below expects them counted in its
    // length.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(count + 2)]);
    if (!buffer) {
        setError(ErrorNoMemory, u"new char[] failed in loadWholeFile()");
        return LoadFailed;
    }
    if (std::fread(buffer.get(), 1, size_t(count), file) != size_t(count)) {
        setError(ErrorRead, u"fread() failed in loadWholeFile()");
        return LoadFailed;
    }
    buffer[count] = 0;
    buffer[count + 1] = 0;
    // Tells decodeBuffer() that these bytes belong to a buffer this method can hand to m_raw.
    // Bytes from elsewhere do not match the pointer and are decoded at once, since their owner may
    // release them.
    m_rawCandidate = buffer.get();
    m_rawKept = false;
    const int r = loadWholeFile(buffer.get(), count + 2, cp, flags);
    m_rawCandidate = nullptr;
    // Ownership moves only now, when the check has passed and decodeBuffer() has asked for the
    // bytes to be kept. On the other paths the buffer is freed on return.
    if (r > 0 && m_rawKept) {
        m_raw = std::move(buffer);
        m_rawLength = count;
        const auto *u = reinterpret_cast<const unsigned char *>(m_raw.get());
        // The UTF-8 mark stays in the kept bytes; m_rawSkip says how many leading bytes are not
        // text.
        m_rawSkip = codePage == 65001 && count >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF ? 3 : 0;
        // LoadBytesOnly is removed so that the later decodeRawBytes() really decodes instead of
        // asking to keep the bytes again.
        m_rawFlags = flags & ~LoadBytesOnly;
    }
    return r;
}

// Settles the code page in falling order of certainty: a mark in the bytes, the caller's choice, a
// declaration, the UTF-16 test, and last the fallback. The length includes the two zero bytes
// behind the content, so an empty text has length 2.
int FileStore::loadWholeFile(const char *bytes, uint64_t length, codepage_t cp, flags_t flags)
{
    if (!bytes || length < 2) return LoadFailed;
    const uint64_t n = length - 2;
    const auto *u = reinterpret_cast<const unsigned char *>(bytes);
    // Runs before the marks are examined, so with LoadRefuseBinary UTF-16 text containing a zero
    // byte is refused too.
    if ((flags & LoadRefuseBinary) && std::memchr(bytes, 0, size_t(n))) {
        setError(ErrorBinary, u"stream is binary");
        return LoadFailed;
    }
    bool decided = false;
    // A UTF-32 mark is tested first: its little-endian form begins with UTF-16's.
    if (const codepage_t marked = utf32Mark(bytes, n); marked >= 0) {
        cp = marked;
        markFlag = true;
        decided = true;
    } else if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        cp = 65001;
        markFlag = true;
        decided = true;
    } else if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) {
        cp = 1201;
        markFlag = true;
        decided = true;
    } else if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
        cp = 1200;
        markFlag = true;
        decided = true;
    } else if (cp >= 0) {
        // A caller's UTF-32 is kept too: its zero bytes look like UTF-16 to the sniffing.
        decided = cp == 65001 || isUtf32(cp);
    } else {
        if (flags & LoadDetectDeclarations) {
            // the sniff reads a bounded prefix, so its cost does not grow with the file
            char prefix[kDeclarationPrefix + 1];
            // Copies up to 1024 bytes into a buffer with room for a NUL, as the sniff scans text
            // up to its terminator.
            const size_t k = size_t(std::min<uint64_t>(n, kDeclarationPrefix));
            std::memcpy(prefix, bytes, k);
            prefix[k] = 0;
            codepage_t found = -1;
            // The length is passed as 0 on purpose: it skips the mark and UTF-16 tests inside,
            // which have been or will be done here, and leaves only the search for a declaration.
            if (loadWholeFile_SetCodePage(prefix, 0, found, fileTypeHint, nullptr, 0)) {
                cp = found;
                decided = true;
            }
        }
        // Brings any other negative value to -1, the one the fallback further down tests for.
        if (!decided) cp = -1;
    }
    // A caller's UTF-16 code page is kept: the sniffing would turn big-endian
    // text into little-endian.
    if (!decided && cp != 1200 && cp != 1201 && n % 2 == 0 && !(flags & LoadNoUtf16Test)) {
        // The variable goes in as the set of tests to run and comes back as those that matched, so
        // both the result and a non-zero mask are needed.
        int tests = IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_NULL_BYTES;
        if (IsTextUnicode(bytes, int64_t(n), &tests) && tests) {
            cp = 1200;
            markFlag = (tests & IS_TEXT_UNICODE_SIGNATURE) != 0;
        }
    }
    // Nothing named the code page: the locale's, with windows-1252 for what is not valid in it.
    if (cp == -1) cp = fallbackCodePage(bytes, n);
    // From here on the text has to be valid UTF-8: bytes that are not make the load fail in
    // decodeBuffer(), unless the encoding check is switched off.
    if ((flags & LoadAnsiAsUtf8) && cp == 0) cp = 65001;
    return decodeBuffer(bytes, n, cp, flags);
}

namespace {

// UTF-16 bytes (after an optional mark of their byte order) as a terminated
// malloc() text cut at its first NUL; the buffer carries two zero bytes after
// the content, so an odd last byte reads as a unit.
char16_t *decodeUtf16Bytes(const char *bytes, uint64_t n, bool bigEndian, uint64_t &length)
{
    const auto *u = reinterpret_cast<const unsigned char *>(bytes);
    const bool marked = n >= 2 && (bigEndian ? (u[0] == 0xFE && u[1] == 0xFF) : (u[0] == 0xFF && u[1] == 0xFE));
    const uint64_t skip = marked ? 2 : 0;
    // Rounds up for an odd last byte. Five bytes with a mark give (5 - 2 + 1) / 2 = 2 units, and
    // the second one takes its missing half from the zero bytes behind the content.
    const uint64_t units = (n - skip + 1) / 2;
    auto *text = static_cast<char16_t *>(std::malloc(size_t(units + 1) * sizeof(char16_t)));
    if (!text) throw EOutOfMemoryError(u"FileStore::loadWholeFile(): can't allocate memory");
    std::memcpy(text, bytes + skip, size_t(units) * 2);
    text[units] = 0;
    // The copied bytes are read as little-endian units, so big-endian text needs its halves
    // swapped: 00 41 arrives as 0x4100 and becomes 0x0041.
    if (bigEndian)
        for (uint64_t i = 0; i < units; ++i)
            text[i] = char16_t((text[i] >> 8) | (text[i] << 8));
    uint64_t k = 0;
    while (k < units && text[k])
        ++k;
    text[k] = 0;
    length = k;
    return text;
}

// "\r\r\n" becomes "\r" in place, so that such a sequence counts as one
// break; returns the new length.
uint64_t collapseCrCrLf(char16_t *text, uint64_t length)
{
    uint64_t w = 0;
    // The write index never passes the read index, which makes working in place possible.
    // "a\r\r\nb" with length 5 becomes "a\rb" with length 3; a plain "\r\n" is copied unchanged.
    for (uint64_t r = 0; r < length;) {
        if (text[r] == u'\r' && r + 2 < length && text[r + 1] == u'\r' && text[r + 2] == u'\n') {
            text[w++] = u'\r';
            r += 3;
        } else
            text[w++] = text[r++];
    }
    text[w] = 0;
    return w;
}

} // namespace

// Turns bytes kept by a LoadBytesOnly load into wholeText, using the code page and flags of that
// load. The bytes are moved out first and freed on return whatever the result, so a second call
// finds nothing to do and returns true.
bool FileStore::decodeRawBytes()
{
    if (!m_raw) return true;
    const std::unique_ptr<char[]> raw = std::move(m_raw);
    return decodeBuffer(raw.get(), m_rawLength, codePage, m_rawFlags) >= 0;
}

// Decodes a part of the kept bytes without changing the store. Each call starts afresh, so a part
// must not begin or end inside a multi-byte character.
void FileStore::decodeRawPiece(const char *p, uint64_t n, std::u16string &out) const
{
    out.resize(size_t(n));
    uint64_t i = 0;
    // Bytes below 0x80 are copied directly, so a pure ASCII part needs neither the converter nor a
    // second buffer. The rest, from the first higher byte on, goes through decodeBytes().
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) {
        out[size_t(i)] = char16_t(p[i]);
        ++i;
    }
    if (i == n) return;
    char16_t *text = nullptr;
    uint64_t length = 0;
    // On failure the ASCII beginning is kept and the rest dropped. decodeBytes() has then already
    // released its buffer.
    if (!decodeBytes(codePage == 65001 ? 65001 : CP_ACP, p + i, n - i, text, length)) return out.resize(size_t(i));
    out.resize(size_t(i + length));
    std::memcpy(out.data() + i, text, size_t(length) * sizeof(char16_t));
    std::free(text);
}

// Checks the bytes against the settled code page and either marks them to be kept or decodes them
// into wholeText. The store's text and code page are replaced only after checking and decoding
// have succeeded.
int FileStore::decodeBuffer(const char *bytes, uint64_t n, codepage_t cp, flags_t flags)
{
    const auto *u = reinterpret_cast<const unsigned char *>(bytes);
    char16_t *text = nullptr;
    // Kept undecoded once checked: the reader decodes what it keeps.
    if ((flags & LoadBytesOnly) && bytes == m_rawCandidate && (cp == 0 || cp == 65001) && !(flags & LoadCrCrLfIsCr)) {
        const uint64_t skip = (cp == 65001 && n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) ? 3 : 0;
        std::u16string message;
        if (!(flags & LoadNoEncodingCheck) && !encodingCheck(bytes + skip, n - skip, cp, message)) {
            setError(cp == 0 ? ErrorBadAnsi : ErrorBadUtf8, message);
            return LoadFailed;
        }
        // Code page 0 stops at a NUL byte, which only an unchecked load lets through.
        if (cp == 0 && std::memchr(bytes, 0, size_t(n))) {
            // Clearing the candidate makes the condition above false, so the nested call takes the
            // decoding path and cuts the text at the NUL.
            m_rawCandidate = nullptr;
            return decodeBuffer(bytes, n, cp, flags);
        }
        codePage = cp;
        m_rawKept = true;
        return LoadOk;
    }
    uint64_t textLength = 0;
    bool ansiCount = false;
    if (cp == 1200 || cp == 1201) {
        text = decodeUtf16Bytes(bytes, n, cp == 1201, textLength);
    } else if (cp == 65001) {
        const uint64_t skip = (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) ? 3 : 0;
        std::u16string message;
        if (!(flags & LoadNoEncodingCheck) && !encodingCheck(bytes + skip, n - skip, 65001, message)) {
            setError(ErrorBadUtf8, message);
            return LoadFailed;
        }
        if (!decodeBytes(65001, bytes + skip, n - skip, text, textLength)) {
            setError(ErrorCodePageConversion,
                     u"setStringFromCodePage() failed in loadWholeFile(), document encoding error "
                     u"or unsupported codepage 65001?");
            return LoadFailed;
        }
    } else if (cp == 0) {
        std::u16string message;
        if (!(flags & LoadNoEncodingCheck) && !encodingCheck(bytes, n, 0, message)) {
            setError(ErrorBadAnsi, message);
            return LoadFailed;
        }
        // Text in code page 0 ends at its first NUL byte. For the bytes 41 42 00 43, count is 2
        // and the text is "AB".
        const void *zero = std::memchr(bytes, 0, size_t(n));
        const uint64_t count = zero ? uint64_t(static_cast<const char *>(zero) - bytes) : n;
        if (!decodeBytes(CP_ACP, bytes, count, text, textLength)) {
            setError(ErrorCodePageConversion,
                     u"setStringFromCodePage() failed in loadWholeFile(), document encoding error "
                     u"or unsupported codepage 0?");
            return LoadFailed;
        }
        // For code page 0 the recorded length is in bytes, for the others in UTF-16 units. Both
        // are capped at INT32_MAX because state holds 32-bit values.
        state[0] = int32_t(std::min<uint64_t>(count, INT32_MAX));
        ansiCount = true;
    } else {
        // A UTF-32 mark is skipped only if it is that of the chosen byte order; otherwise the
        // bytes are decoded from the start.
        const uint64_t skip = isUtf32(cp) && utf32Mark(bytes, n) == cp ? kUtf32MarkSize : 0;
        if (!IsValidCodePage(cp) || !decodeBytes(cp, bytes + skip, n - skip, text, textLength)) {
            setError(ErrorCodePageConversion,
                     u"setStringFromCodePage() failed in loadWholeFile(), document encoding error "
                     u"or unsupported codepage " +
                         i16(cp) + u"?");
            return LoadFailed;
        }
    }
    // the text is handed over as a terminated malloc() buffer
    Q_ASSERT(text && text[textLength] == 0);
    if (flags & LoadCrCrLfIsCr) textLength = collapseCrCrLf(text, textLength);
    wholeText.reset();
    // The string takes over the malloc() block, so text is neither freed nor used after this line.
    wholeText.setString3_WithMallocString(text, textLength);
    wholeText.dropLocationData();
    codePage = cp;
    if (!ansiCount) state[0] = int32_t(std::min<uint64_t>(textLength, INT32_MAX));
    return LoadOk;
}

// Rebuilds the lines from wholeText, which stays as it is. Any earlier lines are dropped, and
// eolType is set from what the split reports.
void FileStore::parseWholeFile()
{
    clear();
    state[2] = 0;
    eolType = 0;
    wholeText.parsePosition = 0;
    const char16_t *t = wholeText.c_str();
    const uint64_t n = wholeText.length();
    eolType = forEachTextLine(t, size_t(n), [&](size_t pos, size_t e) {
        // An empty line still gets an object of its own: the writer throws on a null entry.
        auto *line = new StrStore(0, size_t(0));
        if (e > pos) line->setStringAndStringLength_NoTerminatingNull(t + pos, e - pos);
        add(line);
    });
    wholeText.parsePosition = n;
}

void FileStore::loadString(const KyStuff::StringBase &text)
{
    // Drops bytes kept from an earlier load, which would no longer match the text. File name, code
    // page and error record are left alone.
    m_raw.reset();
    wholeText.reset();
    wholeText.append(text.c_str(), int64_t(text.length()));
    wholeText.dropLocationData();
    parseWholeFile();
}

// Names the code page from a mark, from the UTF-16 byte order on request, or from a declaration at
// the start of the text. On false cp is unchanged, so callers preset it to -1. When neither of the
// first two tests decides, the text is scanned up to a NUL, so p has to be terminated.
bool FileStore::loadWholeFile_SetCodePage(const char *p, uint64_t n, codepage_t &cp, int fileType, unsigned *markFlags,
                                          flags_t f)
{
    if (markFlags) *markFlags = 0;
    if (!p) return false;
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    if (n >= 3 && u[0] == 0xEF) {
        if (u[1] == 0xBB && u[2] == 0xBF) {
            cp = 65001;
            if (markFlags) *markFlags = MarkUtf8;
            return true;
        }
    } else if (n >= 2) {
        if (u[0] == 0xFE && u[1] == 0xFF) {
            cp = 1201;
            if (markFlags) *markFlags = MarkUtf16BE;
            return true;
        }
        if (u[0] == 0xFF && u[1] == 0xFE) {
            cp = 1200;
            if (markFlags) *markFlags = MarkUtf16LE;
            return true;
        }
    }
    if (markFlags) *markFlags = MarkNone;
    // SniffUtf16 asserts that the text is UTF-16 and asks only for its byte order: this branch
    // returns one of the two pages and never reaches the declarations.
    if (n != 0 && (f & SniffUtf16)) {
        cp = KyUnicode::looksLikeLittleEndian(reinterpret_cast<const uint16_t *>(p), n / 2) ? 1200 : 1201;
        return true;
    }
    // Leading white space is passed over. The start of the text then picks one search; file type 1
    // selects the HTML search even when the text begins in another way, except with "<?xml".
    const char *q = p;
    while (*q && std::isspace(static_cast<unsigned char>(*q)))
        ++q;
    bool found = false;
    if (std::strncmp(q, "<?xml", 5) == 0)
        found = sniffXmlDeclaration(q, cp);
    else if (fileType == 1 || startsWithNoCase(q, "<!DOCTYPE ") || startsWithNoCase(q, "<html") ||
             startsWithNoCase(q, "<?php"))
        found = sniffMetaCharset(q, cp);
    else if (std::strncmp(q, "@charset", 8) == 0)
        found = sniffCssCharset(q, cp);
    // A declaration readable as 8-bit text cannot be in UTF-16 or UTF-32, whatever
    // it names: such a page is UTF-8, as browsers read it.
    if (found && (cp == 1200 || cp == 1201 || isUtf32(cp))) cp = 65001;
    return found;
}

// Chooses between code page 0 and UTF-8 for text that names no encoding. UTF-8 is returned only if
// the locale uses it and the bytes contain a non-ASCII one, hold no NUL and are valid UTF-8
// throughout.
codepage_t FileStore::fallbackCodePage(const char *bytes, uint64_t length)
{
    if (!bytes || KyCodePage::localeCodePage() != CP_UTF8) return 0;
    const auto *u = reinterpret_cast<const uint8_t *>(bytes);
    const uint8_t *end = u + length;
    // Pure ASCII reads the same either way and is reported as code page 0.
    if (std::find_if(u, end, [](uint8_t b) { return b >= 0x80; }) == end) return 0;
    // Zero bytes make it binary: code page 0's check names them.
    if (std::memchr(u, 0, size_t(length))) return 0;
    const char16_t *message = nullptr;
    int examined = 0;
    // A message is set only when a malformed sequence was found, so a null message means valid
    // UTF-8.
    KyUnicode::is_utf8(u, length, &message, &examined);
    return message ? 0 : 65001;
}

namespace {

// A unit text may hold: no NUL, and of the C0 controls only the white space.
bool textUnit(uint32_t c) { return c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

bool unmarkedUtf32(const unsigned char *u, uint64_t n, bool bigEndian)
{
    if (n % 4) return false;
    // Every four bytes must form a code point that text may hold. The letter A as 41 00 00 00
    // passes in little-endian order, but read as big-endian it is 0x41000000, beyond 0x10FFFF.
    // UTF-16 "AB" (41 00 42 00) gives 0x00420041 and is refused too.
    for (uint64_t i = 0; i < n; i += 4) {
        const uint32_t c = bigEndian
                               ? uint32_t(u[i]) << 24 | uint32_t(u[i + 1]) << 16 | uint32_t(u[i + 2]) << 8 | u[i + 3]
                               : uint32_t(u[i + 3]) << 24 | uint32_t(u[i + 2]) << 16 | uint32_t(u[i + 1]) << 8 | u[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || !textUnit(c)) return false;
    }
    return true;
}

bool unmarkedUtf16(const unsigned char *u, uint64_t n, bool bigEndian)
{
    if (n % 2) return false;
    bool open = false; // a high surrogate waits for its low half
    for (uint64_t i = 0; i < n; i += 2) {
        const uint32_t c = bigEndian ? uint32_t(u[i]) << 8 | u[i + 1] : uint32_t(u[i + 1]) << 8 | u[i];
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        // A low half has to follow a high one and may stand nowhere else. For D83D DE00 the first
        // unit sets open, the second is low while open is set, and open is false again after it.
        if (open != low || !textUnit(c)) return false;
        open = c >= 0xD800 && c <= 0xDBFF;
    }
    // A high half at the very end has no partner, so the text is refused.
    return !open;
}

} // namespace

// Recognises UTF-16 and UTF-32 text that carries no mark, or returns -1. The whole input has to be
// valid in the order tried, so one stray control character or lone surrogate is enough to refuse
// it.
codepage_t FileStore::unmarkedUnicodeCodePage(const char *bytes, uint64_t length)
{
    // Unicode text of Latin letters has its zero bytes from the start; zero
    // bytes only deep inside make a binary file, checked as 8-bit text.
    if (!bytes || length < 2 || !std::memchr(bytes, 0, size_t(std::min<uint64_t>(length, kIsTextUnicodeSampleBytes))))
        return -1;
    const auto *u = reinterpret_cast<const unsigned char *>(bytes);
    if (unmarkedUtf32(u, length, false)) return kUtf32LE;
    if (unmarkedUtf32(u, length, true)) return kUtf32BE;
    // The high byte of a Latin letter is zero: the side holding more zeros is the high one.
    uint64_t zeros[2] = {0, 0};
    // "Hi" in little-endian order is 48 00 69 00: no zeros at even offsets and two at odd ones, so
    // bigEndian stays false. A tie counts as little-endian.
    for (uint64_t i = 0; i + 1 < length; i += 2) {
        zeros[0] += u[i] == 0;
        zeros[1] += u[i + 1] == 0;
    }
    const bool bigEndian = zeros[0] > zeros[1];
    return unmarkedUtf16(u, length, bigEndian) ? (bigEndian ? 1201 : 1200) : -1;
}

codepage_t FileStore::utf32MarkCodePage(const char *bytes, uint64_t length)
{
    return bytes ? utf32Mark(bytes, length) : -1;
}

// Reads the first 1024 bytes and closes the file before looking at them. A missing or unreadable
// path, an empty file and an undecided text all give -1.
codepage_t FileStore::guessCodePageFromFile(const char16_t *path, int fileType, unsigned *markFlags, flags_t flags)
{
    if (markFlags) *markFlags = 0;
    if (!path || !*path) return -1;
    FILE *file = KyRegularFile::fopenForReading(nativePath(path).c_str());
    if (!file) return -1;
    // One byte more than is read, for the NUL that the sniff needs.
    char buffer[1025];
    const size_t got = std::fread(buffer, 1, 1024, file);
    buffer[got] = 0;
    std::fclose(file);
    codepage_t cp = -1;
    return loadWholeFile_SetCodePage(buffer, got, cp, fileType, markFlags, flags) ? cp : -1;
}

codepage_t FileStore::guessCodePageFromStream(const KyMemoryStream *stream, int fileType, unsigned *markFlags,
                                              flags_t flags)
{
    if (markFlags) *markFlags = 0;
    if (!stream || stream->size() < 1) return -1;
    char buffer[1025];
    // The copy is needed for its terminator, as the stream's memory is not known to end in a NUL.
    const size_t k = size_t(std::min<uint64_t>(stream->size(), 1024));
    std::memcpy(buffer, stream->memory(), k);
    buffer[k] = 0;
    codepage_t cp = -1;
    return loadWholeFile_SetCodePage(buffer, k, cp, fileType, markFlags, flags) ? cp : -1;
}

// Looks at the bytes where they are, without a terminated copy, so unless a mark settles the
// matter they have to be followed by a NUL.
codepage_t FileStore::guessCodePageFromStream(const char *bytes, uint64_t length, flags_t flags)
{
    codepage_t cp = -1;
    return loadWholeFile_SetCodePage(bytes, length, cp, int(flags), nullptr, 0) ? cp : -1;
}

// Covers UTF-16 and UTF-32 in both byte orders, UTF-7 and UTF-8.
bool FileStore::isUnicodeCodePage(codepage_t cp)
{
    return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001 || cp == 65000 || cp == 65001;
}

void FileStore::setBOMOutFlagsForCodePage(codepage_t cp, unsigned &out)
{
    // Code pages outside these three give 0, and that includes UTF-32, although LineWriter can
    // write a mark for it.
    out = cp == 65001 ? MarkUtf8 : cp == 1201 ? MarkUtf16BE : cp == 1200 ? MarkUtf16LE : 0;
}

// ---------------------------------------------------------------------------
// writing

class LineSink {
public:
    virtual ~LineSink() = default;
    // True means all n bytes were taken. A partial write has to be reported as false, since
    // callers do not resume it.
    virtual bool write(const char *p, size_t n) = 0;
};

namespace {

class FileSink final : public LineSink {
public:
    explicit FileSink(FILE *f) : m_file(f) {}
    // The stream is borrowed and not closed here. stdio may still hold the bytes after a success,
    // which is why writeToStream() flushes afterwards.
    bool write(const char *p, size_t n) override { return n == 0 || std::fwrite(p, 1, n, m_file) == n; }

private:
    FILE *m_file;
};

class DeviceSink final : public LineSink {
public:
    explicit DeviceSink(QIODevice &d) : m_device(d) {}
    bool write(const char *p, size_t n) override
    {
        while (n > 0) {
            // Large blocks go out in steps of at most 1 GiB; a step that the device takes only in
            // part counts as failure.
            const qint64 step = qint64(std::min<size_t>(n, size_t(1) << 30));
            if (m_device.write(p, step) != step) return false;
            p += step;
            n -= size_t(step);
        }
        return true;
    }

private:
    QIODevice &m_device;
};

// Collects bytes and hands them to the sink in large blocks.
class ByteBuffer {
public:
    // The buffer never writes by itself when it is destroyed, so the last bytes go out only
    // through an explicit flush().
    explicit ByteBuffer(LineSink &sink) : m_sink(sink) { m_bytes.reserve(kBlock); }
    bool put(const char *p, size_t n)
    {
        // Makes room first. Because of this a large block can go straight to the sink on the next
        // line and still keep its place: whatever was waiting has been written, or, for exactly
        // kBlock bytes, nothing was waiting.
        if (m_bytes.size() + n > kBlock && !flush()) return false;
        if (n >= kBlock) return m_sink.write(p, n);
        m_bytes.append(p, n);
        return true;
    }
    bool flush()
    {
        const bool ok = m_sink.write(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
        return ok;
    }

private:
    static constexpr size_t kBlock = size_t(1) << 20;
    LineSink &m_sink;
    std::string m_bytes;
};

// A piece of UTF-16 text waiting for conversion, and where it came from.
struct Segment {
    uint64_t line;    // line index; UINT64_MAX for a line end
    uint64_t column0; // 0-based column of the piece's first unit in its line
    uint64_t offset;  // offset in the pending buffer
    uint64_t length;
};

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-8 of one piece into out (grown, never shrunk, so one buffer serves every
// line); the byte count in written.  False at the first lone surrogate (its
// index in bad) unless substitute, which writes U+FFFD for it.
bool encodeUtf8(const char16_t *s, size_t n, std::string &out, size_t &written, bool substitute, size_t &bad)
{
    // out is only scratch space, sized for the worst case, and may be longer than the result.
    // Callers have to use written and not out.size().
    if (out.size() < KyCodePage::utf8Bound(n)) out.resize(KyCodePage::utf8Bound(n));
    size_t invalid = 0;
    written = KyCodePage::encodeUtf8(s, n, out.data(), invalid);
    if (invalid == 0 || substitute) return true;
    // Runs only after the encoder has reported invalid units. A proper pair is stepped over as one
    // character, so bad ends on the first half that has no partner.
    for (size_t i = 0; i < n; ++i) {
        if (isHigh(s[i]) && i + 1 < n && isLow(s[i + 1]))
            ++i;
        else if (isHigh(s[i]) || isLow(s[i])) {
            bad = i;
            return false;
        }
    }
    return true;
}

// Saving refuses a character that would load back as another one, as it
// refuses one the code page lacks.
constexpr uint32_t kSaveFlags = WC_NO_BEST_FIT_CHARS;

// Whether one character (one unit or a surrogate pair) fits the code page.
bool fitsCodePage(codepage_t cp, const char16_t *s, int n)
{
    // These Unicode encodings can hold every character; only half a surrogate pair does not fit.
    // Other pages have to be asked through the converter, which sets used when it had to put a
    // replacement.
    if (cp == 65001 || cp == 65000 || cp == 12000 || cp == 12001) return !(n == 1 && (isHigh(s[0]) || isLow(s[0])));
    char buf[16];
    bool used = false;
    const int got = WideCharToMultiByte(cp, kSaveFlags, s, n, buf, sizeof buf, nullptr, &used);
    return got > 0 && !used;
}

} // namespace

// Counts the characters that saving in cp would lose and notes the first one. A surrogate pair
// counts once, and firstIndex is an offset in UTF-16 units into the whole text. Null or empty text
// gives an empty result.
KyUnconvertible KyFindUnconvertible(const char16_t *text, uint64_t length, codepage_t cp)
{
    KyUnconvertible r;
    if (!text || length == 0 || cp == 1200 || cp == 1201) return r; // UTF-16 is written unit for unit
    if (cp < 0) cp = 0;
    for (uint64_t start = 0; start < length;) {
        uint64_t take = std::min<uint64_t>(length - start, kEncodeChunk);
        // A piece does not end between the halves of a pair, since each half alone would be
        // reported as unconvertible.
        if (start + take < length && take > 1 && isHigh(text[start + take - 1])) --take;
        // Most pieces convert whole; only a refused piece is walked character by character.
        bool used = false;
        const bool lone = cp == 65001 || cp == 65000 || cp == 12000 || cp == 12001;
        if (!lone) {
            // The first call asks for the size, the second converts and reports through used
            // whether a replacement was needed. If neither failure nor replacement occurred, the
            // piece has nothing to report.
            const int need = WideCharToMultiByte(cp, kSaveFlags, text + start, int(take), nullptr, 0, nullptr, nullptr);
            std::string bytes(size_t(std::max(need, 0)), '\0');
            const int got = need > 0 ? WideCharToMultiByte(cp, kSaveFlags, text + start, int(take), bytes.data(), need,
                                                           nullptr, &used)
                                     : 0;
            if (got > 0 && !used) {
                start += take;
                continue;
            }
        }
        for (uint64_t k = start; k < start + take;) {
            const int n = (isHigh(text[k]) && k + 1 < start + take && isLow(text[k + 1])) ? 2 : 1;
            // In the Unicode pages only surrogates can fail, so other units skip the test.
            if ((!lone || isHigh(text[k]) || isLow(text[k])) && !fitsCodePage(cp, text + k, n)) {
                if (r.count++ == 0) {
                    r.firstIndex = k;
                    // Joins a pair into its code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    r.firstChar = n == 2 ? 0x10000 + ((uint32_t(text[k]) - 0xD800) << 10) + (text[k + 1] - 0xDC00)
                                         : text[k];
                }
            }
            k += uint64_t(n);
        }
        start += take;
    }
    return r;
}

// Turns the write flags into a code page and a mark choice. If several page flags are set, the
// first in this order wins: UTF-16LE, 8-bit, UTF-8, UTF-16BE; without any, the page of the loaded
// text is used.
void FileStore::resolveWriteChoice(flags_t flags, codepage_t &cp, bool &mark) const
{
    mark = markFlag && !(flags & WriteNoMark);
    if (flags & WriteUtf16LE)
        cp = 1200;
    else if (flags & WriteAnsi)
        cp = 0;
    else if (flags & WriteUtf8)
        cp = 65001;
    else {
        cp = (flags & WriteUtf16BE) ? 1201 : (codePage < 0 ? 0 : codePage);
        // The IfAnsi flags apply only when the store's own page is 0, or undecided and taken as 0.
        // A store in page 1252 is not changed by them, nor is an explicit WriteAnsi, which never
        // gets here.
        if (cp == 0) {
            if (flags & (WriteUtf8IfAnsi | WriteUtf8NoMarkIfAnsi)) {
                cp = 65001;
                if (flags & WriteUtf8NoMarkIfAnsi) mark = false;
            } else if (flags & WriteUtf16LEIfAnsi)
                cp = 1200;
        }
    }
}

int FileStore::writeFile(const char16_t *path, const char16_t *lineEnd, flags_t flags)
{
    codepage_t cp = 0;
    bool mark = false;
    resolveWriteChoice(flags, cp, mark);
    // A single attempt to open the target and the shorter error message; writeFileEx() makes five
    // attempts.
    return writeToPath(path, cp, mark, lineEnd, flags, 1, false);
}

int FileStore::writeFile(FILE *file, const char16_t *lineEnd, flags_t flags)
{
    codepage_t cp = 0;
    bool mark = false;
    resolveWriteChoice(flags, cp, mark);
    return writeFileEx(file, cp, mark ? 1 : 0, lineEnd, flags);
}

int FileStore::writeFileEx(const char16_t *path, codepage_t cp, int mark, const char16_t *lineEnd, flags_t flags)
{
    // A mark of -1 means the choice remembered from loading; other values are taken as yes or no.
    return writeToPath(path, cp, mark == -1 ? markFlag : mark != 0, lineEnd, flags, 5, true);
}

int FileStore::writeFileEx(FILE *file, codepage_t cp, int mark, const char16_t *lineEnd, flags_t flags)
{
    return writeToStream(file, cp, mark, lineEnd, flags, nullptr);
}

int FileStore::writePieces(FILE *file, codepage_t cp, bool mark, const char16_t *lineEnd, flags_t flags,
                           const PieceSource &pieces)
{
    // The text comes from the callback and not from this store, so WriteClearLines is masked out
    // to leave the store's own lines in place.
    return writeToStream(file, cp, mark ? 1 : 0, lineEnd, flags & ~(WriteAppend | WriteClearLines), &pieces);
}

int FileStore::writeToStream(FILE *file, codepage_t cp, int mark, const char16_t *lineEnd, flags_t flags,
                             const PieceSource *pieces)
{
    if (!file) {
        setError(ErrorWriteFailed, u"FileStore::writeFileEx(): no stream to write to");
        return -1;
    }
    FileSink sink(file);
    int r = writeLines(sink, cp, mark, lineEnd, flags, pieces);
    // The bytes may still sit in the stdio buffer, and a full disk then shows only on the flush.
    // errno is saved at once, before the calls that build the message can change it.
    if (r == 0 && std::fflush(file) != 0) {
        const int err = errno;
        setError(ErrorWriteFailed,
                 u"writing the file failed; error " + i16(err) + u": " + fromLocal(std::strerror(err)));
        r = -1;
    }
    return r;
}

int FileStore::writeToPath(const char16_t *path, codepage_t cp, bool mark, const char16_t *lineEnd, flags_t flags,
                           int tries, bool exMessage, const PieceSource *pieces)
{
    if (!path || !*path) {
        setError(ErrorWriteFailed, u"FileStore::writeFileEx(): no file name");
        return -1;
    }
    const QString target = toQString(path);
    const bool append = (flags & WriteAppend) != 0;
    QSaveFile out(target);
    // QSaveFile writes a temporary file and renames it over the target on commit. With the
    // fallback off, open() fails where no such file can be made instead of overwriting the target
    // directly; until the commit the old file is intact.
    out.setDirectWriteFallback(false);
    int err = 0;
    bool opened = false;
    for (int i = 0; i < tries && !opened; ++i) {
        // errno is cleared so that a stale value is not reported: if it is still 0 after the
        // failure, the message uses Qt's own text.
        errno = 0;
        opened = out.open(QIODevice::WriteOnly);
        if (!opened) {
            err = errno;
            if (i + 1 < tries) QThread::msleep(200);
        }
    }
    if (!opened) {
        if (exMessage)
            setError(ErrorWriteMode, u"cannot open \"" + std::u16string(path) + u"\" for writing with mode \"" +
                                         (append ? u"ab" : u"wb") + u"\"; is there a write permission problem?");
        else
            setError(ErrorCannotCreate, u"can't open \"" + std::u16string(path) + u"\" for writing; error " + i16(err) +
                                            u": " +
                                            (err ? fromLocal(std::strerror(err)) : out.errorString().toStdU16String()));
        return -1;
    }
    DeviceSink sink(out);
    if (append) {
        // appending keeps the old text: it is copied into the new file first
        QFile old(target);
        if (old.exists()) {
            if (!old.open(QIODevice::ReadOnly)) {
                out.cancelWriting();
                setError(ErrorWriteFailed, u"cannot read \"" + std::u16string(path) + u"\" to append to it: " +
                                               old.errorString().toStdU16String());
                return -1;
            }
            char block[65536];
            for (;;) {
                const qint64 got = old.read(block, sizeof block);
                if (got < 0 || (got > 0 && !sink.write(block, size_t(got)))) {
                    out.cancelWriting();
                    setError(ErrorWriteFailed, u"writing \"" + std::u16string(path) + u"\" failed: " +
                                                   out.errorString().toStdU16String());
                    return -1;
                }
                if (got == 0) break;
            }
        }
    }
    if (writeLines(sink, cp, mark ? 1 : 0, lineEnd, flags, pieces) < 0) {
        out.cancelWriting();
        // Only a write failure gets the path and the device's message added. A conversion error
        // already names the line, column and character.
        if (error && error->number == ErrorWriteFailed)
            error->add(ErrorWriteFailed,
                       (u"\"" + std::u16string(path) + u"\": " + out.errorString().toStdU16String()).c_str());
        return -1;
    }
    // QSaveFile's commit does not notice a failed flush of its buffer (a short
    // write over the size limit or a full disk): flush first and check it.
    if (!out.flush()) {
        out.cancelWriting();
        setError(ErrorWriteFailed,
                 u"writing \"" + std::u16string(path) + u"\" failed: " + out.errorString().toStdU16String());
        return -1;
    }
    if (!out.commit()) {
        setError(ErrorWriteFailed,
                 u"writing \"" + std::u16string(path) + u"\" failed: " + out.errorString().toStdU16String());
        return -1;
    }
    return 0;
}

namespace {

// One write of lines in one code page, given at once or piece by piece.
// Bytes go to the sink through a buffer; the first failure stops the write: a
// sink failure clears ok, any other is kept in errorNumber/errorText for the
// store's error record.  Lines are counted over every piece, so that an error
// names the line and column of the whole text.
class LineWriter {
public:
    // Keeps the pointer to the line end, which therefore has to outlive the writer. The line end
    // is also encoded to UTF-8 once here, so that it need not be converted after each line.
    LineWriter(LineSink &sink, codepage_t cp, const char16_t *eol, bool substitute, bool finalEol = true)
        : m_out(sink), m_cp(cp), m_eol(eol), m_eolLength(kycrt::wcslen(eol)), m_substitute(substitute),
          m_finalEol(finalEol), m_eolUtf8(KyCodePage::toUtf8(eol, m_eolLength))
    {}

    bool ok = true;
    int errorNumber = 0;
    std::u16string errorText;

    bool stopped() const { return !ok || errorNumber != 0; }
    // After the first failure the left side is false, so nothing more is handed on and ok stays
    // false.
    void putBytes(const char *p, size_t n) { ok = ok && m_out.put(p, n); }
    // The code page's byte-order mark, once before the text.
    void writeMark();
    // The lines of one piece: with `unfinished` its last line goes on in the
    // next piece (no line end after it); `last` says no piece follows.
    void writePiece(const FileStore &lines, bool unfinished, bool last);
    // What waits for the converter and the buffer goes out.
    void finish()
    {
        // Must be called once after the last piece, as neither buffer empties itself. Converted
        // text goes into the byte buffer first and the buffer to the sink second; after a failure
        // the rest is left unwritten.
        if (!stopped() && converted()) flushPending();
        if (!stopped()) ok = m_out.flush();
    }

private:
    ByteBuffer m_out;
    const codepage_t m_cp;
    const char16_t *const m_eol;
    const size_t m_eolLength;
    const bool m_substitute;
    const bool m_finalEol;
    const std::string m_eolUtf8;
    // Where the next text goes in the whole: 0-based line and column.
    uint64_t m_line = 0, m_column = 0;
    // The converter's pending text and where each piece came from.
    std::u16string m_pending;
    // Describes m_pending in order, so that an error found after many lines have been queued can
    // still be traced to its line and column.
    std::vector<Segment> m_segments;
    std::string m_bytes;
    std::u16string m_swapped;

    bool utf16() const { return m_cp == 1200 || m_cp == 1201; }
    // True for the pages that go through the pending text and the system converter. UTF-16 units
    // are written directly and UTF-8 has its own encoder, so neither uses the queue.
    bool converted() const { return !utf16() && m_cp != 65001; }
    void writeText(const char16_t *p, size_t n, bool isEol);
    void fail(int number, std::u16string text)
    {
        Q_ASSERT(errorNumber == 0);
        errorNumber = number;
        errorText = std::move(text);
    }
    void cannotConvert(uint64_t line, uint64_t column, uint32_t c)
    {
        // Pads to at least four digits: 0xE9 is shown as 00E9, while 0x1F600 keeps its five.
        std::u16string hex = QString::number(c, 16).toUpper().rightJustified(4, u'0').toStdU16String();
        fail(FileStore::ErrorCannotConvert, u"line " + u16(line) + u", column " + u16(column) + u": the character U+" +
                                                hex + u" cannot be written in code page " + i16(m_cp));
    }
    bool flushPending();
    bool findUnconvertible();
    bool queue(const char16_t *p, uint64_t n, uint64_t line, uint64_t column);
};

void LineWriter::writeMark()
{
    // Pages other than these have no mark, and then nothing is written. The UTF-32 marks need an
    // explicit size because of their zero bytes.
    if (utf16())
        putBytes(m_cp == 1201 ? "\xFE\xFF" : "\xFF\xFE", 2);
    else if (m_cp == 65001)
        putBytes("\xEF\xBB\xBF", 3);
    else if (isUtf32(m_cp))
        putBytes(m_cp == kUtf32LE ? kUtf32LEMark : kUtf32BEMark, kUtf32MarkSize);
}

void LineWriter::writePiece(const FileStore &lines, bool unfinished, bool last)
{
    const uint64_t n = lines.size();
    for (uint64_t i = 0; !stopped() && i < n; ++i) {
        const StrStore *line = lines.at(i);
        if (!line) throw Exception(u"FileStore::writeFileEx(): line is nullptr");
        const bool end = i + 1 == n;
        writeText(line->c_str(), line->length(), false);
        if (end && unfinished) {
            // The line number stays and the column moves on, so the next piece continues the same
            // line. If "ab" is the whole line so far, m_column becomes 2 and the next character is
            // reported as column 3. A piece must not end between surrogate halves, because UTF-8
            // text is encoded piece by piece.
            m_column += line->length();
            break;
        }
        // WriteNoFinalLineEnd affects only the last line of the last piece: the lines "a" and "b"
        // then give "a\r\nb" with the default line end.
        if (!(end && last && !m_finalEol)) writeText(m_eol, m_eolLength, true);
        ++m_line;
        m_column = 0;
    }
}

void LineWriter::writeText(const char16_t *p, size_t n, bool isEol)
{
    if (n == 0 || stopped()) return;
    if (utf16()) {
        // Units are held in little-endian order, so UTF-16LE is their memory as it stands. For
        // big-endian they are swapped in a reused copy, since the line itself must not change.
        if (m_cp == 1200) return putBytes(reinterpret_cast<const char *>(p), n * 2);
        m_swapped.assign(p, n);
        for (char16_t &c : m_swapped)
            c = char16_t((c >> 8) | (c << 8));
        return putBytes(reinterpret_cast<const char *>(m_swapped.data()), n * 2);
    }
    if (m_cp == 65001) {
        if (isEol) return putBytes(m_eolUtf8.data(), m_eolUtf8.size());
        size_t bad = 0, written = 0;
        if (!encodeUtf8(p, n, m_bytes, written, m_substitute, bad))
            return cannotConvert(m_line + 1, m_column + bad + 1, p[bad]);
        return putBytes(m_bytes.data(), written);
    }
    // UINT64_MAX marks a line end, which belongs to no column of the text and gets its own error
    // message.
    queue(p, n, isEol ? UINT64_MAX : m_line, isEol ? 0 : m_column);
}

// Converts and writes the pending text; false when the write stops.
bool LineWriter::flushPending()
{
    if (m_pending.empty()) return true;
    bool used = false;
    // Asks for the size first, then converts into a buffer of exactly that size. The int cast
    // cannot overflow: queue() flushes at kEncodeChunk units and adds at most that many at a time,
    // so fewer than 2 * 262144 are waiting.
    const int need = WideCharToMultiByte(m_cp, kSaveFlags, m_pending.data(), int(m_pending.size()), nullptr, 0, nullptr,
                                         nullptr);
    m_bytes.resize(size_t(std::max(need, 0)));
    const int got = need > 0 ? WideCharToMultiByte(m_cp, kSaveFlags, m_pending.data(), int(m_pending.size()),
                                                   m_bytes.data(), need, nullptr, &used)
                             : 0;
    if (got <= 0) {
        fail(FileStore::ErrorCodePageConversion, u"cannot convert the text to code page " + i16(m_cp));
        return false;
    }
    // A replacement stops the write unless WriteSubstitute allows it. The segments are needed for
    // this search, so they may be cleared only afterwards.
    if (used && !m_substitute && !findUnconvertible()) return false;
    m_pending.clear();
    m_segments.clear();
    if (!m_out.put(m_bytes.data(), size_t(got))) {
        ok = false;
        return false;
    }
    return true;
}

// Records the first pending character the code page cannot hold; false when
// one was found.
bool LineWriter::findUnconvertible()
{
    // Walks the text in the order it was queued, testing one character at a time, so the first hit
    // is the earliest in the document. It costs a converter call per character and runs only once
    // a replacement was reported.
    for (const Segment &s : m_segments) {
        const char16_t *p = m_pending.data() + s.offset;
        for (uint64_t k = 0; k < s.length;) {
            const int n = (isHigh(p[k]) && k + 1 < s.length && isLow(p[k + 1])) ? 2 : 1;
            if (!fitsCodePage(m_cp, p + k, n)) {
                const uint32_t c = n == 2 ? 0x10000 + ((uint32_t(p[k]) - 0xD800) << 10) + (p[k + 1] - 0xDC00) : p[k];
                if (s.line == UINT64_MAX)
                    fail(FileStore::ErrorCannotConvert, u"the line end cannot be written in code page " + i16(m_cp));
                else
                    cannotConvert(s.line + 1, s.column0 + k + 1, c);
                return false;
            }
            k += uint64_t(n);
        }
    }
    return true;
}

bool LineWriter::queue(const char16_t *p, uint64_t n, uint64_t line, uint64_t column)
{
    while (n > 0) {
        uint64_t take = std::min<uint64_t>(n, kEncodeChunk);
        // With more than 262144 units left and a high surrogate as unit 262143, the piece is one
        // shorter and the pair starts the next one.
        if (take < n && isHigh(p[take - 1]) && take > 1) --take; // keep a surrogate pair together
        // The offset is the pending length before the append, so the segment has to be recorded
        // first.
        m_segments.push_back({line, column, m_pending.size(), take});
        m_pending.append(p, size_t(take));
        p += take;
        n -= take;
        column += take;
        if (m_pending.size() >= kEncodeChunk && !flushPending()) return false;
    }
    return true;
}

} // namespace

int FileStore::writeLines(LineSink &sink, codepage_t cp, int mark, const char16_t *lineEnd, flags_t flags,
                          const PieceSource *pieces)
{
    // A negative page falls back to that of the loaded text and then to 0; a mark of -1 falls back
    // to the remembered choice.
    if (cp < 0 && codePage >= 0) cp = codePage;
    if (cp < 0) cp = 0;
    if (mark == -1) mark = markFlag ? 1 : 0;
    // Appended text gets no mark, because one in the middle of a file would read as a character.
    const bool writeMark = mark != 0 && !(flags & WriteAppend);
    LineWriter writer(sink, cp, lineEnd ? lineEnd : u"\r\n", (flags & WriteSubstitute) != 0,
                      (flags & WriteNoFinalLineEnd) == 0);
    if (writeMark) writer.writeMark();
    if (!pieces) {
        writer.writePiece(*this, false, true);
    } else {
        FileStore piece;
        Piece shape;
        while (!writer.stopped() && !shape.last) {
            piece.reset();
            // Cleared before each call so that a source that sets neither field gets the defaults
            // and not the values of the previous piece.
            shape = Piece();
            // The source fills piece with lines and sets shape. The loop ends after the piece
            // marked last, or as soon as the writer has stopped, so the source may not be asked
            // for all its pieces.
            if (!(*pieces)(piece, shape)) {
                setError(ErrorWriteFailed, u"the text to write could not be read");
                return -1;
            }
            writer.writePiece(piece, shape.unfinished, shape.last);
        }
    }
    writer.finish();
    int result = 0;
    // A conversion error carries its own number and position. A failed sink is described by errno,
    // where 0 means that no system error is known and the text goes without one.
    if (writer.errorNumber) {
        setError(writer.errorNumber, writer.errorText);
        result = -1;
    } else if (!writer.ok) {
        const int err = errno;
        setError(ErrorWriteFailed,
                 u"writing the file failed" +
                     (err ? u"; error " + i16(err) + u": " + fromLocal(std::strerror(err)) : std::u16string()));
        result = -1;
    }
    if (flags & WriteClearLines) clear();
    return result;
}

int FileStore::writePieces(const char16_t *path, codepage_t cp, bool mark, const char16_t *lineEnd, flags_t flags,
                           const PieceSource &pieces)
{
    return writeToPath(path, cp, mark, lineEnd, flags & ~(WriteAppend | WriteClearLines), 5, true, &pieces);
}

// ---------------------------------------------------------------------------
// sizes

bool FileStore::getFileSize(const char16_t *path, uint64_t *size)
{
    // The result is 0 when the path is null or stat() fails; the return value tells this apart
    // from an empty file.
    if (size) *size = 0;
    if (!path) return false;
    struct stat st {};
    if (::stat(nativePath(path).c_str(), &st) != 0) return false;
    if (size) *size = uint64_t(st.st_size);
    return true;
}

bool FileStore::isFileEmpty(const char16_t *path)
{
    uint64_t size = 0;
    // The return value is ignored on purpose of the zero default: a file that is missing or cannot
    // be examined counts as empty here.
    getFileSize(path, &size);
    return size == 0;
}

uint64_t FileStore::getNumBytes(flags_t flags) const
{
    uint64_t total = 0;
    // An estimate that counts a UTF-16 unit as one byte, plus a line end for every line, the last
    // included. Type 3 has two characters: three lines of 10 units in all give 10 + 3 * 2 = 16.
    const uint64_t eolBytes = eolType == 0 ? 0 : eolType == 3 ? 2 : 1;
    for (uint64_t i = 0; i < size(); ++i)
        if (const StrStore *line = at(i)) total += line->length();
    // Without a known line end the guess is one and a half bytes a line, midway between one and
    // two: four lines add 6.
    if ((flags & BytesGuessEol) && eolType == 0)
        total += size() * 3 / 2;
    else
        total += size() * eolBytes;
    return total;
}

uint64_t FileStore::getSizeOf() const
{
    uint64_t total = sizeof(FileStore);
    for (uint64_t i = 0; i < size(); ++i)
        if (const StrStore *line = at(i)) total += line->getSizeOf();
    // The array of line pointers counts with its full capacity, at 8 bytes a slot, and not just
    // the slots in use.
    return total + allocated * 8;
}

void FileStore::shrink_to_fit()
{
    fileName.shrink_to_fit2();
    for (uint64_t i = 0; i < size(); ++i)
        if (StrStore *line = at(i)) line->shrink_to_fit2();
    shrinkArrayLength();
    scratchText.shrink_to_fit2();
    wholeText.shrink_to_fit2();
}

void FileStore::refresh()
{
    // Sets each line's length anew from the first NUL in its buffer, for lines whose characters
    // were changed in place. The + 1 counts the terminator; null lines and lines without a buffer
    // are passed over.
    for (uint64_t i = 0; i < size(); ++i)
        if (StrStore *line = at(i); line && line->data()) line->setStringLength(kycrt::wcslen(line->data()) + 1);
}
