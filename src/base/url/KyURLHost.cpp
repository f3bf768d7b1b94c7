// URL code points, percent-encoding, the host parser and IPv6 addresses.
#include <algorithm>
#include <array>
#include <string>

#include "base/strings/KyStuffText.h"
#include "base/text/KyUnicode.h"
#include "base/url/KyURL.h"
#include "base/url/KyURLEncode.h"
#include "platform/KyCodePage.h"

namespace KyURLDetail {

void appendPercentByte(StrStore &out, unsigned char byte)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    const char16_t esc[3] = {u'%', hex[byte >> 4], hex[byte & 15]};
    out.append(esc, 3);
}

void appendPercentUtf8(StrStore &out, char32_t cp)
{
    char bytes[4];
    const size_t n = KyCodePage::encodeUtf8(cp, bytes);
    for (size_t i = 0; i < n; ++i)
        appendPercentByte(out, static_cast<unsigned char>(bytes[i]));
}

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

// The code point that the unit at text[i] starts; 0 for the low half of a
// pair (its high half has written it).
char32_t codePointAt(const char16_t *text, int64_t i, int64_t n)
{
    const char16_t c = text[i];
    if (isHighSurrogate(c)) {
        if (i + 1 < n && isLowSurrogate(text[i + 1]))
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        return ReplacementCharacter;
    }
    if (isLowSurrogate(c)) return i > 0 && isHighSurrogate(text[i - 1]) ? 0 : ReplacementCharacter;
    return c;
}

} // namespace

void appendEncodedUnit(StrStore &out, const char16_t *text, int64_t i, int64_t n, EncodeSet set)
{
    const char16_t c = text[i];
    if (c == 0) return;
    if (!(set == EncodeSet::Simple ? inSimpleSet(c) : inDefaultSet(c))) {
        out << c;
        return;
    }
    if (const char32_t cp = codePointAt(text, i, n)) appendPercentUtf8(out, cp);
}

void appendQueryEncoded(StrStore &out, const char16_t *text, size_t n)
{
    auto kept = [](char16_t c) {
        return c >= 0x21 && c <= 0x7E && c != u'"' && c != u'#' && c != u'<' && c != u'>' && c != u'`';
    };
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (kept(c)) {
            // A run of kept units in one append.
            size_t end = i + 1;
            while (end < n && kept(text[end]))
                ++end;
            out.append(text + i, int64_t(end - i));
            i = end - 1;
        } else if (c >= 0x80) {
            if (const char32_t cp = codePointAt(text, int64_t(i), int64_t(n))) appendPercentUtf8(out, cp);
        } else {
            appendPercentByte(out, static_cast<unsigned char>(c));
        }
    }
}

} // namespace KyURLDetail

using namespace KyURLDetail;

bool KyURL::isURLcodepointAux(char32_t c)
{
    if (c < 0x80) return isURLcodepointAscii(char16_t(c));
    if (c < 0xA0) return false;
    if (c <= 0xD7FF) return true;
    if (c < 0xE000) return false; // surrogates
    if (c <= 0xFDCF) return true;
    if (c < 0xFDF0) return false;
    if (c <= 0xFFFD) return true;
    if (c > 0x10FFFD) return false;
    // Planes 1 to 16 without their last two code points; plane 14 starts at U+E1000.
    if ((c & 0xFFFF) >= 0xFFFE) return false;
    return !(c >= 0xE0000 && c < 0xE1000);
}

void KyURL::appendPercentEncoded(char16_t c, StrStore &out, unsigned mode)
{
    appendEncodedUnit(out, &c, 0, 1, (mode & ENCODE_SIMPLE_SET) ? EncodeSet::Simple : EncodeSet::Default);
}

// ---------------------------------------------------------------- IPv6

namespace {

constexpr int MaxPiecesBeforeIPv4 = 6;

int hexValue(char16_t c) { return isAsciiHexDigit(c) ? hexDigitValue(c) : -1; }

class IPv6Reader {
public:
    IPv6Reader(const char16_t *text, size_t n, ErrorStore2 **errors) : m_text(text), m_n(n), m_errors(errors)
    {
        while (m_n && !m_text[m_n - 1])
            --m_n;
        for (size_t i = 0; i < m_n; ++i)
            if (!m_text[i]) m_n = i;
    }

    bool read(KyIPv6Address &out);

private:
    const char16_t *m_text;
    size_t m_n;
    ErrorStore2 **m_errors;
    size_t m_p = 0;
    uint16_t m_pieces[KyIPv6Address::PieceCount] = {};
    int m_piece = 0;
    int m_compress = -1;

    char16_t at(size_t i) const { return i < m_n ? m_text[i] : 0; }
    char16_t c() const { return at(m_p); }
    bool fail(const char16_t *message)
    {
        if (m_errors) ErrorStore2::add(m_errors, message);
        return false;
    }
    bool readIPv4();
};

bool IPv6Reader::read(KyIPv6Address &out)
{
    if (c() == u':') {
        if (at(1) != u':') return fail(u"IPv6 address starts with \":\" instead of \"::\"");
        m_p = 2;
        m_compress = ++m_piece;
    }
    while (c()) {
        if (m_piece == KyIPv6Address::PieceCount) return fail(u"IPv6 address has too many pieces");
        if (c() == u':') {
            if (m_compress != -1) return fail(u"IPv6 address has invalid ':' character");
            ++m_p;
            m_compress = ++m_piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && hexValue(c()) >= 0) {
            value = value * 16 + unsigned(hexValue(c()));
            ++m_p;
            ++length;
        }
        if (c() == u'.') {
            if (length == 0) return fail(u"IPv6 address has invalid '.' character");
            m_p -= length;
            if (!readIPv4()) return false;
            break;
        }
        if (c() == u':') {
            ++m_p;
            if (!c()) return fail(u"IPv6 address has invalid ':' at end");
        } else if (c()) {
            return fail(u"IPv6 address has invalid character");
        }
        m_pieces[m_piece++] = uint16_t(value);
    }
    if (m_compress != -1) {
        int swaps = m_piece - m_compress;
        int piece = KyIPv6Address::PieceCount - 1;
        while (piece != 0 && swaps > 0) {
            std::swap(m_pieces[piece], m_pieces[m_compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (m_piece != KyIPv6Address::PieceCount) {
        return fail(u"IPv6 address does not have 8 pieces");
    }
    std::copy(std::begin(m_pieces), std::end(m_pieces), out.pieces);
    return true;
}

bool IPv6Reader::readIPv4()
{
    if (m_piece > MaxPiecesBeforeIPv4) return fail(u"IPv6 address has too many pieces");
    int dotsSeen = 0;
    while (c()) {
        if (!isAsciiDigit(c())) return fail(u"IPv6 address has invalid character where ASCII digit expected");
        int value = -1;
        while (isAsciiDigit(c())) {
            const int number = c() - u'0';
            if (value == 0 || (value > 0 && value * 10 + number > 255) || (value < 0 && number > 255))
                return fail(u"an IPv4 part of IPv6 address has a leading zero or is greater than 255");
            value = value < 0 ? number : value * 10 + number;
            ++m_p;
        }
        if (dotsSeen < 3 && c() != u'.') return fail(u"IPv4 part of IPv6 address does not have enough dots");
        m_pieces[m_piece] = uint16_t(m_pieces[m_piece] * 0x100 + value);
        if (dotsSeen == 1 || dotsSeen == 3) ++m_piece;
        if (dotsSeen == 3 && c()) return fail(u"parse error in IPv4 part of IPv6 address");
        if (c() == u'.') ++m_p;
        ++dotsSeen;
    }
    // A trailing dot leaves fewer than four parts.
    if (dotsSeen != 4) return fail(u"IPv4 part of IPv6 address does not have enough dots");
    return true;
}

} // namespace

bool KyIPv6Address::parse(KyIPv6Address &out, const char16_t *text, size_t n, ErrorStore2 **errors)
{
    if (!text) text = u"";
    IPv6Reader reader(text, n, errors);
    return reader.read(out);
}

bool KyIPv6Address::parse(KyIPv6Address &out, const char16_t *text, ErrorStore2 **errors)
{
    return parse(out, text, text ? kycrt::wcslen(text) : 0, errors);
}

StrStore &KyIPv6Address::serialize(StrStore &out, const KyIPv6Address &address, flags_t flags)
{
    out.reset();
    // The first longest run of zero pieces longer than one.
    int runStart = -1, runLength = 1;
    for (int i = 0; i < PieceCount;) {
        if (address.pieces[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < PieceCount && !address.pieces[j])
            ++j;
        if (j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j;
    }
    if (flags & SERIALIZE_BRACKETS) out << u'[';
    for (int i = 0; i < PieceCount; ++i) {
        if (i == runStart) {
            out << (i == 0 ? u"::" : u":");
            i += runLength - 1;
            continue;
        }
        // Lower-case hex without leading zeros.
        static constexpr char16_t hex[] = u"0123456789abcdef";
        char16_t digits[4];
        int n = 0;
        for (unsigned v = address.pieces[i]; n == 0 || v; v >>= 4)
            digits[n++] = hex[v & 15];
        while (n)
            out << digits[--n];
        if (i != PieceCount - 1) out << u':';
    }
    if (flags & SERIALIZE_BRACKETS) out << u']';
    return out;
}

StrStore &KyIPv6Address::serialize(StrStore &out, const char16_t *text, flags_t flags)
{
    KyIPv6Address address;
    if (!parse(address, text, nullptr)) {
        out.reset();
        return out;
    }
    return serialize(out, address, flags);
}

// ---------------------------------------------------------------- hosts

namespace {

constexpr size_t MaxLabelLength = 63;
constexpr size_t MaxDomainLength = 253;

// What a unit below 0x80 is in a host name: a dot parts labels; the host
// rules refuse the others marked.
constexpr uint8_t HostDot = 0x1, HostRefused = 0x2;
constexpr std::array<uint8_t, 0x80> HostUnitClass = [] {
    std::array<uint8_t, 0x80> table{};
    for (char16_t c : u"\t\n\r #%/:?@[\\]")
        if (c) table[c] = HostRefused;
    table[u'.'] = HostDot;
    return table;
}();

bool isForbiddenHostUnit(char16_t c) { return c < 0x80 && (HostUnitClass[c] & HostRefused); }

// Nameprep maps ASCII only by lowering its letters, and ASCII labels need no
// Punycode, so a short ASCII domain whose labels are all of valid length
// converts to its lower-case form, found in one pass; anything else takes
// the full conversion, which also words the failures.  With hostRules the
// name must also hold no unit the host rules refuse ('%' among them, so
// nothing needs decoding): most hosts are such names.
// Each ASCII unit as a name keeps it: lower-cased, or 0 when refused (NUL
// always; with the host rules, the units they refuse too).
using LowerTable = std::array<char16_t, 0x80>;
constexpr LowerTable makeLowerTable(bool hostRules)
{
    LowerTable table{};
    for (char16_t c = 1; c < 0x80; ++c)
        table[c] = hostRules && (HostUnitClass[c] & HostRefused) ? 0 : c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    return table;
}
constexpr LowerTable LowerName = makeLowerTable(false), LowerHost = makeLowerTable(true);

bool asciiLowerName(StrStore &out, const char16_t *text, size_t n, bool hostRules)
{
    // A final dot ends the root label, which is not counted.
    const size_t counted = n && text[n - 1] == u'.' ? n - 1 : n;
    if (counted == 0 || counted > MaxDomainLength) return false;
    const LowerTable &lower = hostRules ? LowerHost : LowerName;
    out.reset();
    out.reserve(n + 1);
    char16_t *p = out.data();
    size_t labelStart = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c >= 0x80) return false;
        const char16_t l = lower[c];
        if (!l) return false;
        p[i] = l;
        if (l == u'.') {
            if (i == labelStart || i - labelStart > MaxLabelLength) return false;
            labelStart = i + 1;
        }
    }
    if (counted - labelStart > MaxLabelLength && counted > labelStart) return false;
    out.setStringLength(n + 1); // length n, terminated
    return true;
}

} // namespace

bool KyURLDetail::parseAsciiHost(StrStore &out, const char16_t *text, size_t n)
{
    constexpr bool HostRules = true;
    return asciiLowerName(out, text, n, HostRules);
}

bool KyURL::parse_host(StrStore &out, const char16_t *text, ErrorStore2 **errors)
{
    out.reset();
    const size_t n = text ? kycrt::wcslen(text) : 0;
    constexpr bool HostRules = true;
    if (asciiLowerName(out, text, n, HostRules)) return true;
    if (n == 0) {
        ErrorStore2::add(errors, u"host is missing");
        return false;
    }
    if (text[0] == u'[') {
        if (n < 3 || text[n - 1] != u']') {
            ErrorStore2::add(errors, u"host starts with '[' but has missing ']'");
            return false;
        }
        KyIPv6Address address;
        if (!KyIPv6Address::parse(address, text + 1, n - 2, errors)) return false;
        KyIPv6Address::serialize(out, address, KyIPv6Address::SERIALIZE_BRACKETS);
        return true;
    }
    bool hasPercent = false;
    for (size_t i = 0; i < n && !hasPercent; ++i)
        hasPercent = text[i] == u'%';
    StrStore decoded(0, size_t(0));
    if (hasPercent) {
        // Strict: '+' stays, and a bad sequence or a unit above U+00FF fails.
        constexpr flags_t PlusStays = 1, Strict = 4;
        decoded.setStringAndStringLength(text, int64_t(n));
        if (!decoded.percentDecode_utf8(PlusStays | Strict)) {
            ErrorStore2::add(errors, u"host contains bad % encoding(s)");
            return false;
        }
    }
    if (!domainToASCII(out, hasPercent ? decoded.c_str() : text, errors)) return false;
    for (const char16_t *p = out.c_str(); *p; ++p) {
        if (isForbiddenHostUnit(*p)) {
            ErrorStore2::add(errors, u"host contains invalid character");
            out.reset();
            return false;
        }
    }
    return true;
}

StrStore &KyURL::serialize_host(StrStore &out, const char16_t *hostText, flags_t flags)
{
    if (!(flags & HOST_APPEND)) out.reset();
    if (!hostText) return out;
    KyIPv6Address address;
    if (*hostText != u'[' && KyStuff::getCharPointer(hostText, u':') &&
        KyIPv6Address::parse(address, hostText, nullptr)) {
        StrStore text(0, size_t(0));
        KyIPv6Address::serialize(text, address, KyIPv6Address::SERIALIZE_BRACKETS);
        return out << text;
    }
    return out << hostText;
}


namespace {

// The last international labels converted on this thread: pages and link
// lists name the same few hosts again and again, and the full conversion
// (nameprep, then Punycode) costs far more than a look-up.  Only successful
// conversions are kept, and a success adds no message.
class IdnLabelCache {
public:
    const std::u16string *find(const char16_t *label, size_t n) const
    {
        const Entry &e = m_entries[slot(label, n)];
        return e.used && e.name.size() == n && std::equal(label, label + n, e.name.data()) ? &e.ascii : nullptr;
    }
    void store(const char16_t *label, size_t n, const StrStore &ascii)
    {
        Entry &e = m_entries[slot(label, n)];
        e.name.assign(label, n);
        e.ascii.assign(ascii.c_str(), ascii.length());
        e.used = true;
    }

private:
    static constexpr size_t Slots = 64; // a power of two
    struct Entry {
        std::u16string name, ascii;
        bool used = false;
    };
    Entry m_entries[Slots];

    static size_t slot(const char16_t *p, size_t n)
    {
        uint32_t h = 2166136261u; // FNV-1a
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 16777619u;
        return h & (Slots - 1);
    }
};

// Nameprep's bidirectional rule judges the whole name, so a name with a
// right-to-left character (or one outside the basic plane, judged
// conservatively) is converted whole.  Every other step maps characters or
// normalises runs that never join across an ASCII '.', so such a name
// converts label by label to the same text.
bool convertsByLabel(const char16_t *domain)
{
    for (const char16_t *p = domain; *p; ++p) {
        const char16_t c = *p;
        if ((c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFB1D && c <= 0xFEFF))
            return false;
    }
    return true;
}

// The label-by-label conversion of a name with at least one non-ASCII
// label; false when a label fails or the name breaks a length rule (the
// caller then converts the whole name, which words the failure).
bool labelwiseToASCII(StrStore &out, const char16_t *domain)
{
    thread_local IdnLabelCache cache;
    out.reset();
    StrStore converted(0, size_t(0));
    const char16_t *label = domain;
    for (;;) {
        const char16_t *end = label;
        bool ascii = true;
        while (*end && *end != u'.') {
            ascii = ascii && *end < 0x80;
            ++end;
        }
        const size_t n = size_t(end - label);
        if (n == 0) {
            // Only the root label after a final dot may be empty.
            if (*end || label == domain) return false;
            out << u'.';
            break;
        }
        if (label != domain) out << u'.';
        if (ascii) {
            if (n > MaxLabelLength) return false;
            for (size_t i = 0; i < n; ++i)
                out << (label[i] >= u'A' && label[i] <= u'Z' ? char16_t(label[i] + 0x20) : label[i]);
        } else if (const std::u16string *hit = cache.find(label, n)) {
            out.append(hit->data(), int64_t(hit->size()));
        } else {
            constexpr bool UseSTD3Rules = false, CheckLengths = true;
            const std::u16string one(label, n);
            if (!KyUnicode::toASCII(converted, one.c_str(), UseSTD3Rules, CheckLengths, 0, nullptr)) return false;
            // A label that nameprep turns into an empty one at either end
            // (a full stop of another script) is judged with its neighbours.
            const size_t m = converted.length();
            if (m == 0 || converted.c_str()[0] == u'.' || converted.c_str()[m - 1] == u'.') return false;
            cache.store(label, n, converted);
            out.append(converted.c_str(), int64_t(converted.length()));
        }
        if (!*end) break;
        label = end + 1;
    }
    const size_t length = out.length();
    const size_t counted = length && out.c_str()[length - 1] == u'.' ? length - 1 : length;
    return counted > 0 && counted <= MaxDomainLength;
}

} // namespace

bool KyURL::domainToASCII(StrStore &out, const char16_t *domain, ErrorStore2 **errors)
{
    constexpr bool UseSTD3Rules = false, CheckLengths = true;
    if (domain && asciiLowerName(out, domain, kycrt::wcslen(domain), /*hostRules=*/false)) return true;
    if (domain && convertsByLabel(domain) && labelwiseToASCII(out, domain)) return true;
    if (KyUnicode::toASCII(out, domain, UseSTD3Rules, CheckLengths, 0, errors)) return true;
    out.reset();
    return false;
}
