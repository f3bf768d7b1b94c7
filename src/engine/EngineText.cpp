// Reading and writing the text files a job names, through the base library's
// text file and its code-page detection.  Bad bytes never stop a read: each
// ill-formed UTF-8 sequence becomes U+FFFD and is remembered as a finding at
// its line and column, and a text is always loaded whole (U+0000 included),
// so that what a tool writes back is never shorter than what it read.
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text/FileStore.h"
#include "base/text/KyTextLines.h"
#include "base/text/KyUnicode.h"
#include "platform/KyCodePage.h"
#include "platform/KyFileName.h"
#include "platform/KyRegularFile.h"

#include "engine/EngineInternal.h"

namespace qve {

u16 joinLines(const std::vector<u16> &lines)
{
    size_t total = 0;
    for (auto &l : lines)
        total += l.size() + 1;
    u16 s;
    s.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) s += u'\n';
        s += lines[i];
    }
    return s;
}

std::vector<u16> splitLines(const u16 &text)
{
    std::vector<u16> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            out.emplace_back(text, start, i - start);
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    out.emplace_back(text, start, text.size() - start);
    return out;
}

namespace {

constexpr codepage_t kAnsi = 0;
constexpr codepage_t kWindows1252 = 1252; // what the ANSI code page stands for
constexpr codepage_t kUtf16LE = 1200;
constexpr codepage_t kUtf16BE = 1201;
constexpr codepage_t kUtf32LE = 12000;
constexpr codepage_t kUtf32BE = 12001;
constexpr codepage_t kUtf8 = 65001;

bool validUtf8(const unsigned char *p, size_t n)
{
    const char16_t *message = nullptr;
    int examined = 0;
    KyUnicode::is_utf8(p, n, &message, &examined);
    return !message;
}

// The loader's UTF-16 sniffing takes any zero byte as a hint, so one NUL in an
// 8-bit page would make it UTF-16.  Unmarked UTF-16 text of a web document has
// many units whose high byte is zero (markup is ASCII), and hardly any zero low bytes.
bool plausibleUtf16LE(const unsigned char *p, size_t n)
{
    size_t highZeros = 0, lowZeros = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        lowZeros += p[i] == 0;
        highZeros += p[i + 1] == 0;
    }
    return highZeros >= n / 2 / 16 && highZeros > 0 && lowZeros * 8 <= highZeros;
}

// JSON's rule: a byte-order mark decides; otherwise the zero bytes among the
// first four tell UTF-32 and UTF-16 from UTF-8, since a JSON text starts with
// two ASCII characters.  Zero bytes further on say nothing about the encoding.
codepage_t jsonCodePage(const unsigned char *p, size_t n)
{
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return kUtf8;
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && !p[2] && !p[3]) return kUtf32LE;
    if (n >= 4 && !p[0] && !p[1] && p[2] == 0xFE && p[3] == 0xFF) return kUtf32BE;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return kUtf16LE;
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return kUtf16BE;
    if (n < 4) return kUtf8;
    if (!p[0] && !p[1] && !p[2] && p[3]) return kUtf32BE;
    if (p[0] && !p[1] && !p[2] && !p[3]) return kUtf32LE;
    if (!p[0] && p[1] && !p[2] && p[3]) return kUtf16BE;
    if (p[0] && !p[1] && p[2] && !p[3]) return kUtf16LE;
    return kUtf8;
}

// Bytes of the ill-formed sequence at p[0] that the decoder turns into one
// U+FFFD: its longest start that could still have become a character.
size_t badSequenceLength(const unsigned char *p, size_t n, int examined)
{
    if (examined > 1) return size_t(examined - 1);
    const unsigned char b0 = p[0];
    if (b0 < 0xE0 || b0 > 0xF4 || n < 2) return 1; // a stray byte, or a 2-byte lead at the end
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi) return 1;
    if (b0 >= 0xF0 && n >= 3 && (p[2] & 0xC0) == 0x80) return 3;
    return 2;
}

struct BadSequence {
    size_t replacementIndex; // which U+FFFD of the decoded text stands for it
    u16 bytes;               // its bytes in hexadecimal, "C0 AF"
};

// The ill-formed sequences of UTF-8 bytes, in order.  Every U+FFFD of the
// decoded text is counted, those the text held itself included, so that each
// bad sequence can be found again in the decoded lines.
std::vector<BadSequence> badUtf8Sequences(const unsigned char *p, size_t n)
{
    std::vector<BadSequence> out;
    size_t replacements = 0;
    size_t i = 0;
    while (i < n) {
        const char16_t *message = nullptr;
        int examined = 0;
        const size_t at = i + size_t(KyUnicode::is_utf8(p + i, n - i, &message, &examined));
        const size_t end = message ? at : n;
        for (const unsigned char *q = p + i; end - size_t(q - p) >= 3;) {
            const void *hit = std::memchr(q, 0xEF, end - size_t(q - p) - 2);
            if (!hit) break;
            q = static_cast<const unsigned char *>(hit);
            if (q[1] == 0xBF && q[2] == 0xBD) ++replacements;
            ++q;
        }
        if (!message) break;
        const size_t len = badSequenceLength(p + at, n - at, examined);
        BadSequence bad{replacements++, {}};
        for (size_t k = 0; k < len; ++k) {
            if (k) bad.bytes += u' ';
            const char digits[] = "0123456789ABCDEF";
            bad.bytes += char16_t(digits[p[at + k] >> 4]);
            bad.bytes += char16_t(digits[p[at + k] & 0xF]);
        }
        out.push_back(std::move(bad));
        i = at + len;
    }
    return out;
}

Message readFinding(int64_t id, int64_t line, int64_t column, u16 text)
{
    Message m;
    m.type = QVE_MSG_ERROR;
    m.line = line;
    m.column = column;
    m.id = id;
    m.text = std::move(text);
    m.category = u"Encoding";
    m.key = id == kMsgInvalidUtf8 ? u"invalid_utf8" : u"nul_character";
    return m;
}

// Places the bad sequences in the decoded lines: the n-th U+FFFD there.
void placeBadSequences(const std::vector<BadSequence> &bad, const std::vector<u16> &lines, std::vector<Message> &out)
{
    size_t next = 0, seen = 0;
    for (size_t l = 0; l < lines.size() && next < bad.size(); ++l) {
        const u16 &line = lines[l];
        for (size_t c = 0; c < line.size() && next < bad.size(); ++c) {
            if (line[c] != 0xFFFD) continue;
            if (seen++ != bad[next].replacementIndex) continue;
            out.push_back(readFinding(kMsgInvalidUtf8, int64_t(l) + 1, int64_t(c) + 1,
                                      u"Invalid UTF-8 bytes (" + bad[next].bytes + u") replaced by U+FFFD."));
            ++next;
        }
    }
}

// Whether the decoded text, encoded again in its code page, gives back the
// bytes it came from (after any byte-order mark).
bool encodesBackTo(const StrStoreEx &text, codepage_t cp, const char *bytes, size_t n)
{
    const size_t units = size_t(text.length());
    if (units > size_t(std::numeric_limits<int>::max()) / 4 || n > size_t(std::numeric_limits<int>::max()))
        return false;
    const codepage_t as = cp == kAnsi ? kWindows1252 : cp;
    if (units == 0) return n == 0;
    const int need = WideCharToMultiByte(as, 0, text.c_str(), int(units), nullptr, 0);
    if (need <= 0 || size_t(need) != n) return false;
    std::string back(size_t(need), '\0');
    if (WideCharToMultiByte(as, 0, text.c_str(), int(units), back.data(), need) != need) return false;
    return std::memcmp(back.data(), bytes, n) == 0;
}

u16 fileMessage(const char *what, const QString &path, const u16 &why)
{
    return lit(what) + lit(" \"") + fromQ(path) + lit("\": ") + why;
}

} // namespace

namespace {

// Whether units hold U+0000: eight at a time where the processor allows.
bool holdsNul(const char16_t *u, size_t n)
{
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i found = zero;
    for (; k + 8 <= n; k += 8)
        found = _mm_or_si128(found, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + k)), zero));
    if (_mm_movemask_epi8(found)) return true;
#endif
    for (; k < n; ++k)
        if (!u[k]) return true;
    return false;
}

// Line feeds and carriage returns among n units, eight at a time where the processor allows.
size_t lineEndUnits(const char16_t *u, size_t n)
{
    size_t ends = 0, k = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(short(u'\n')), cr = _mm_set1_epi16(short(u'\r'));
    while (k + 8 <= n) {
        // a count a lane, which stays under 2^16 in a round
        __m128i counts = _mm_setzero_si128();
        for (size_t round = 0; round < 0xFFFF && k + 8 <= n; ++round, k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + k));
            counts = _mm_sub_epi16(counts, _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)));
        }
        alignas(16) uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), counts);
        for (const uint16_t c : lanes)
            ends += c;
    }
#endif
    for (; k < n; ++k)
        ends += (u[k] == u'\n') | (u[k] == u'\r');
    return ends;
}

} // namespace

std::vector<Message> nulFindings(const std::vector<u16> &lines)
{
    std::vector<Message> out;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (!holdsNul(lines[l].data(), lines[l].size())) continue;
        for (size_t c = lines[l].find(u'\0'); c != u16::npos; c = lines[l].find(u'\0', c + 1))
            out.push_back(readFinding(kMsgNulCharacter, int64_t(l) + 1, int64_t(c) + 1,
                                      u"The document holds a NUL character (U+0000)."));
    }
    return out;
}

// As much as a batch run downloads.
constexpr size_t kMaxFileBytes = size_t(64) << 20;

bool readTextFile(const QString &path, TextFile &out, u16 &error, TextRule rule, bool proveExact)
{
    // Only a regular file, and only so much of it: a FIFO would block for
    // ever, a device never end.
    std::string b;
    KyRegularFile::Kind kind = KyRegularFile::Kind::Missing;
    const QByteArray native = KyFileName::encode(path);
    switch (KyRegularFile::readWhole(native.constData(), kMaxFileBytes, b, &kind)) {
    case KyRegularFile::ReadResult::Ok: break;
    case KyRegularFile::ReadResult::Failed:
        error = fileMessage(kind == KyRegularFile::Kind::Regular ? "Cannot read the file" : "Cannot open the file",
                            path, fromQ(qt_error_string(errno)));
        return false;
    case KyRegularFile::ReadResult::NotRegular: error = KyRegularFile::refusalText(fromQ(path), kind); return false;
    case KyRegularFile::ReadResult::TooLarge:
        error = KyRegularFile::tooLargeText(fromQ(path), kMaxFileBytes);
        return false;
    }
    const qsizetype size = qsizetype(b.size());
    const auto *p = reinterpret_cast<const unsigned char *>(b.data());
    out.bom = (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ||
              (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)));
    // The text-file loader expects two zero bytes after the content.
    b.append(2, '\0');
    p = reinterpret_cast<const unsigned char *>(b.data());
    FileStore fs;
    // Bad bytes are findings, not refusals: the loader's own encoding check stays off.
    constexpr flags_t kNoCheck = FileStore::LoadNoEncodingCheck;
    int r;
    if (rule == TextRule::Json) {
        r = fs.loadWholeFile(b.data(), uint64_t(b.size()), jsonCodePage(p, size_t(size)),
                             FileStore::LoadNoUtf16Test | kNoCheck);
    } else {
        // Marks and declarations decide first; an undeclared text that is valid UTF-8 is UTF-8.
        r = fs.loadWholeFile(b.data(), uint64_t(b.size()), -1, FileStore::LoadDetectDeclarations | kNoCheck);
        if (r > 0 && fs.codePage == kUtf16LE && !out.bom && !plausibleUtf16LE(p, size_t(size)))
            r = fs.loadWholeFile(b.data(), uint64_t(b.size()), -1,
                                 FileStore::LoadDetectDeclarations | FileStore::LoadNoUtf16Test | kNoCheck);
        if (r > 0 && fs.codePage == kAnsi && !out.bom && validUtf8(p, size_t(size)))
            r = fs.loadWholeFile(b.data(), uint64_t(b.size()), kUtf8, kNoCheck);
    }
    if (r < 0) {
        StrStore why;
        if (fs.error) fs.error->getError(why);
        error = fileMessage("Cannot decode the file", path, u16(why.c_str(), why.length()));
        return false;
    }
    const codepage_t cp = fs.codePage;
    // The bad bytes are found before the bytes are let go, and placed in the lines below.
    const size_t from = out.bom ? 3 : 0;
    std::vector<BadSequence> bad;
    if (cp == kUtf8 && !validUtf8(p + from, size_t(size) - from)) bad = badUtf8Sequences(p + from, size_t(size) - from);
    // The loader ends ANSI and UTF-16 text at its first zero; such a text is
    // decoded again by length, so that nothing after the zero is lost.
    const size_t skip = out.bom ? (cp == kUtf8 ? 3 : 2) : 0;
    const size_t payload = size_t(size) - std::min(skip, size_t(size));
    const bool cut = (cp == kAnsi && fs.wholeText.length() < payload) ||
                     ((cp == kUtf16LE || cp == kUtf16BE) && fs.wholeText.length() < payload / 2);
    if (cut) {
        if (payload > size_t(std::numeric_limits<int>::max())) {
            error = fileMessage("Cannot decode the file", path, lit("the file is too large to be read whole"));
            return false;
        }
        const char *bytes = b.data() + skip;
        const codepage_t decodeAs = cp == kAnsi ? kWindows1252 : cp;
        const int units = MultiByteToWideChar(decodeAs, 0, bytes, int(payload), nullptr, 0);
        std::u16string text(size_t(std::max(units, 0)), u'\0');
        if (units > 0 && MultiByteToWideChar(decodeAs, 0, bytes, int(payload), text.data(), units) != units) {
            error = fileMessage("Cannot decode the file", path, lit("the text could not be decoded whole"));
            return false;
        }
        fs.wholeText.reset();
        fs.wholeText.append(text.data(), int64_t(text.size()));
        fs.wholeText.dropLocationData();
    }
    out.exact = true;
    if (proveExact) {
        const size_t markBytes = !out.bom ? 0 : (cp == kUtf32LE || cp == kUtf32BE) ? 4 : cp == kUtf8 ? 3 : 2;
        out.exact = size_t(size) >= markBytes &&
                    encodesBackTo(fs.wholeText, cp, b.data() + markBytes, size_t(size) - markBytes);
    }
    std::string().swap(b);
    p = nullptr;
    out.codePage = cp;
    const char16_t *whole = fs.wholeText.c_str();
    const size_t wholeLength = fs.wholeText.length();
    out.finalNewline = wholeLength > 0 && (whole[wholeLength - 1] == u'\n' || whole[wholeLength - 1] == u'\r');
    // The lines as the loader's own parse makes them, straight from the text:
    // the loader's lines would be one more copy of the page.
    // A large text gets room for a line a line end and one more, so that the
    // array is not grown past its need: a count that runs many units at a
    // time, where walking the lines twice would not.  On a small text the
    // count costs more than growing the array.
    constexpr size_t kCountedUnits = size_t(1) << 16;
    out.lines.clear();
    if (wholeLength >= kCountedUnits) out.lines.reserve(lineEndUnits(whole, wholeLength) + 1);
    const int eolType = forEachTextLine(
        whole, wholeLength, [&](size_t start, size_t end) { out.lines.emplace_back(whole + start, end - start); });
    out.eol = eolType == 1 ? "\r" : eolType == 3 ? "\r\n" : "\n";
    out.findings.clear();
    if (!bad.empty()) placeBadSequences(bad, out.lines, out.findings);
    return true;
}

bool writeTextFileAtomically(const QString &path, const TextFile &file, u16 &error)
{
    FileStore fs;
    for (const u16 &line : file.lines) {
        // by length: a line may hold U+0000
        StrStore text;
        text.setStringAndStringLength_NoTerminatingNull(line.data(), line.size());
        fs.addLine_Raw(text);
    }
    const u16 eol = lit(file.eol.c_str());
    const std::u16string target = path.toStdU16String();
    // The base writer saves through a temporary file renamed into place: a
    // failed or killed write leaves the old file.  A text read without a line
    // end after its last line is written so, before the rename: nothing is
    // changed in the file once it is in place.
    const flags_t flags = file.finalNewline ? 0 : FileStore::WriteNoFinalLineEnd;
    if (fs.writeFileEx(target.c_str(), file.codePage, file.bom ? 1 : 0, eol.c_str(), flags) != 0) {
        StrStore why;
        if (fs.error) fs.error->getError(why);
        error = fileMessage("Cannot write the file", path, u16(why.c_str(), why.length()));
        return false;
    }
    return true;
}

} // namespace qve
