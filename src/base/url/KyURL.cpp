// The URL record and its basic parser: a state machine over UTF-16 units that
// fills the record and collects a message for every parse error.  The parser
// keeps one text buffer between states; a state that "hands c back" steps the
// cursor back so that the next state sees the same unit.
#include "base/url/KyURL.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <QString>
#include <QUrl>

#include "base/strings/KyStuffText.h"
#include "base/url/KyURLEncode.h"

using namespace KyURLDetail;

// Each length is the name's own, and the entry of length 0 ends the loops over the table. A null
// default port, as for file, means that no port is dropped as the default.
const KyURL::RelativeScheme KyURL::relschemes[] = {
    {u"http", 4, u"80"},   {u"https", 5, u"443"}, {u"ftp", 3, u"21"},  {u"file", 4, nullptr},
    {u"gopher", 6, u"70"}, {u"ws", 2, u"80"},     {u"wss", 3, u"443"}, {u"", 0, nullptr},
};

// Holds one text per scheme met. Records point at these texts and do not free them.
StringArrayStoreEx KyURL::schemearray;

namespace {

constexpr size_t InitialBufferCapacity = 128;
constexpr size_t MaxKeptBufferCapacity = 4096;
constexpr char16_t FileScheme[] = u"file";

constexpr bool isTabOrNewline(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r'; }
// The 0 counts as a path end, so the end of the input closes a host, a port or a segment just as a
// slash does.
constexpr bool isPathEnd(char16_t c) { return c == 0 || c == u'/' || c == u'\\' || c == u'?' || c == u'#'; }
// Reads no further than the first unit that is not a hex digit, so a '%' or "%4" at the very end
// is bad without a read past the NUL.
bool isBadPercent(const char16_t *p) { return *p == u'%' && !(isAsciiHexDigit(p[1]) && isAsciiHexDigit(p[2])); }

// The runs the states take in one step: units each state would append
// unchanged, without a message.  Each returns how many units start at p (a
// valid percent sequence counts three), 0 for none.
int64_t validPercent(const char16_t *p) { return *p == u'%' && !isBadPercent(p) ? 3 : 0; }
// '/', '\', '?' and '#' are missing because they end a segment, and '%' because validPercent()
// judges it with the two units after it. An ASCII mark left out here, such as '~', still gets into
// the path, one unit at a time through appendEncodedUnit().
constexpr bool isPlainPathPunctuation(char16_t c)
{
    switch (c) {
    case u'!':
    case u'$':
    case u'&':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u'-':
    case u'.':
    case u':':
    case u';':
    case u'=':
    case u'@':
    case u'_': return true;
    default: return false;
    }
}
// What an ASCII unit is to the plain runs, one bit per run; units from 0x80
// up are judged apart.
constexpr uint8_t PathPlain = 0x1, FragmentPlain = 0x2, QueryPlain = 0x4, HostPlain = 0x8, AuthorityPlain = 0x10,
                  SchemePlain = 0x20, HostPlainNoAt = 0x40;
// The loop starts at 1, so the entry for 0 has no bits and a run over this table stops at the
// input's NUL. A unit may have several bits: '@' has PathPlain and HostPlain, but neither
// HostPlainNoAt nor AuthorityPlain, because there it splits user information from the host.
constexpr std::array<uint8_t, 0x80> UnitClass = [] {
    std::array<uint8_t, 0x80> table{};
    for (char16_t c = 1; c < 0x80; ++c) {
        uint8_t bits = 0;
        if (isAsciiAlnum(c) || isPlainPathPunctuation(c)) bits |= PathPlain | FragmentPlain;
        if (c == u'/' || c == u'?') bits |= FragmentPlain;
        if (isAsciiAlnum(c) || (c != u'#' && isURLcodepointAscii(c))) bits |= QueryPlain;
        // A ':' may end the host or belong to a bracketed address, the brackets switch between the
        // two, and tabs and line breaks need a message, so hostChar() must see them singly.
        if (c != u':' && c != u'[' && c != u']' && c != u'\t' && c != u'\n' && c != u'\r' && !isPathEnd(c))
            bits |= c == u'@' ? HostPlain : HostPlain | HostPlainNoAt;
        if (c != u'@' && !isPathEnd(c)) bits |= AuthorityPlain;
        if (isAsciiAlnum(c) || c == u'+' || c == u'-' || c == u'.') bits |= SchemePlain;
        table[c] = bits;
    }
    return table;
}();

// The end of the run from p (at most end) of units whose class has bit, with
// valid percent sequences too when percent is set; units from 0x80 up count
// when wide says so.
template <uint8_t Bit, bool Percent, bool Wide>
const char16_t *plainRunEnd(const char16_t *p, const char16_t *end)
{
    // For a path, "a%20b c" gives a run of five units: 'a', the sequence of three and 'b'; the
    // space ends it. A '%' without two hex digits after it ends the run too, and so reaches the
    // slower code that reports it.
    while (p < end) {
        const char16_t c = *p;
        if (c < 0x80) {
            if (UnitClass[c] & Bit) {
                ++p;
                continue;
            }
            if (Percent && c == u'%' && end - p >= 3 && isAsciiHexDigit(p[1]) && isAsciiHexDigit(p[2])) {
                p += 3;
                continue;
            }
            break;
        }
        if (!Wide) break;
        ++p;
    }
    return p;
}

int64_t plainPathUnits(const char16_t *p) { return *p < 0x80 && (UnitClass[*p] & PathPlain) ? 1 : validPercent(p); }
int64_t plainFragmentUnits(const char16_t *p)
{
    return *p < 0x80 && (UnitClass[*p] & FragmentPlain) ? 1 : validPercent(p);
}
int64_t plainQueryUnits(const char16_t *p)
{
    const char16_t c = *p;
    if (c < 0x80) return (UnitClass[c] & QueryPlain) ? 1 : validPercent(p);
    return KyURL::isURLcodepointAux(c) ? 1 : 0;
}
int64_t plainAuthorityUnits(const char16_t *p) { return *p >= 0x80 || (UnitClass[*p] & AuthorityPlain) ? 1 : 0; }
int64_t plainHostUnits(const char16_t *p) { return *p >= 0x80 || (UnitClass[*p] & HostPlain) ? 1 : 0; }

// A segment that stands for "." or "..", its dots written or percent-encoded.
bool isDotSegment(const char16_t *s, size_t n)
{
    return (n == 1 && s[0] == u'.') || (n == 3 && s[0] == u'%' && s[1] == u'2' && (s[2] | 0x20) == u'e');
}
bool isDotDotSegment(const char16_t *s, size_t n)
{
    if (n < 2 || n > 6) return false;
    // The first dot takes 1 or 3 units, and the rest must be one more dot: ".%2e" splits into 1
    // and 3. When n is 2, s[2] is the path end or NUL behind the segment, so first cannot be 3 and
    // n - first does not wrap below zero.
    const size_t first = s[0] == u'.' ? 1 : isDotSegment(s, 3) ? 3 : 0; // n >= 2: s[2] is readable
    return first && isDotSegment(s + first, n - first);
}

// Returns null for a missing scheme and for one outside the table alike. The length is compared as
// well, so "https" does not pass for "http".
const KyURL::RelativeScheme *findRelative(const StrStore *scheme)
{
    if (!scheme) return nullptr;
    for (const KyURL::RelativeScheme *r = KyURL::relschemes; r->length; ++r)
        if (scheme->matchCase(r->name, r->length) && scheme->length() == r->length) return r;
    return nullptr;
}

// The schemes this thread interned last: inputs mostly share their scheme
// with one of the few before them, and looking it up again costs the table's
// lock and search.  Emptying the table (exiting) moves the generation on, so
// no thread keeps a scheme text the table no longer holds.
std::atomic<uint64_t> gSchemeGeneration{1};

struct RecentScheme {
    const StrStore *scheme;
    bool relative;
};
struct RecentSchemes {
    static constexpr size_t Slots = 4;
    RecentScheme entries[Slots];
    // Counts insertions; modulo Slots it names the oldest entry, which is overwritten next.
    size_t next;
    // Zero on a new thread, while the shared counter starts at 1, so the first lookup there finds
    // the slots outdated and sets them up.
    uint64_t generation;
};
thread_local RecentSchemes tRecentSchemes; // zero-initialised

bool sameText(const StrStore &a, const StrStore &b)
{
    return a.length() == b.length() && std::equal(a.c_str(), a.c_str() + a.length(), b.c_str());
}

template <size_t N>
bool isScheme(const StrStore *scheme, const char16_t (&name)[N])
{
    return scheme && scheme->length() == N - 1 && scheme->matchCase(name, N - 1);
}

// A drive letter at p: a letter, ':' or '|', then a path end.
bool startsWithDriveLetter(const char16_t *p)
{
    // "C:/x", "c|" and "C:?q" pass, "C:x" does not. Each test stops at a NUL before the next unit
    // is read.
    return isAsciiLetter(p[0]) && (p[1] == u':' || p[1] == u'|') && isPathEnd(p[2]);
}

// Parts that reset() lets go are kept per thread for the next parses on that
// thread, so that parsing into a record does not allocate each part anew.
// The pool is plain data, valid for the thread's whole life; its closer,
// registered on first use, empties it when the thread ends, after which
// parts are allocated and freed directly.
constexpr size_t PooledParts = 48;
constexpr size_t MaxPooledCapacity = 256; // units; larger buffers are freed
constexpr size_t PooledPaths = 4;
constexpr uint64_t InitialPathSlots = 4;

using PathArray = PointerArrayManagerT<StrStore>;

// Both arrays are stacks: the counts tell how many slots from 0 on are filled, and the part freed
// last is handed out first. What lies here belongs to the pool alone, so a part freed twice would
// later get two owners.
struct PartPool {
    StrStore *parts[PooledParts];
    size_t partCount;
    PathArray *paths[PooledPaths];
    size_t pathCount;
    bool closed;
};
thread_local PartPool tPool; // zero-initialised

struct PartPoolCloser {
    PartPoolCloser() = default;
    PartPoolCloser(const PartPoolCloser &) = delete;
    PartPoolCloser &operator=(const PartPoolCloser &) = delete;
    ~PartPoolCloser()
    {
        // Closed first, so that nothing freed from here on can come back into the pool.
        tPool.closed = true;
        while (tPool.partCount)
            delete tPool.parts[--tPool.partCount];
        while (tPool.pathCount)
            delete tPool.paths[--tPool.pathCount];
    }
};

PartPool *openPool()
{
    // Constructed when the thread first gets here, which also registers the destructor that
    // empties the pool.
    thread_local PartPoolCloser closer;
    (void)closer;
    return tPool.closed ? nullptr : &tPool;
}

// An empty part.
StrStore *newPart()
{
    PartPool *pool = openPool();
    if (pool && pool->partCount) {
        StrStore *s = pool->parts[--pool->partCount];
        // A pooled part still has its old text, as freePart() does not clear it.
        s->reset();
        return s;
    }
    return new StrStore(0, size_t(0));
}

StrStore *newPart(const char16_t *text, size_t n)
{
    StrStore *s = newPart();
    // With n 0 the text is not touched, so it may be null then; appendPath() relies on this.
    if (n) s->append(text, int64_t(n));
    return s;
}

void freePart(StrStore *s)
{
    if (!s) return;
    PartPool *pool = openPool();
    if (pool && pool->partCount < PooledParts && s->capacity() <= MaxPooledCapacity)
        pool->parts[pool->partCount++] = s;
    else
        delete s;
}

PathArray *newPathArray()
{
    PartPool *pool = openPool();
    if (pool && pool->pathCount) return pool->paths[--pool->pathCount];
    auto *path = new PathArray(true);
    path->reserve(InitialPathSlots);
    return path;
}

void freePathArray(PathArray *path)
{
    if (!path) return;
    PartPool *pool = openPool();
    // A sparse array is deleted, not pooled: the loop below takes the items to lie in slots 0 to
    // inarray - 1.
    if (!pool || pool->pathCount == PooledPaths || path->sparse) {
        delete path;
        return;
    }
    for (uint64_t i = 0; i < path->inarray; ++i) {
        freePart(path->items[i]);
        path->items[i] = nullptr;
    }
    path->inarray = 0;
    path->owns = true;
    pool->paths[pool->pathCount++] = path;
}

// Null stays null and empty stays empty. The difference shows in serialize(): an empty query still
// writes its '?', a null one does not.
StrStore *copyOf(const StrStore *s) { return s ? newPart(s->c_str(), s->length()) : nullptr; }

} // namespace

// The parse of one input: the cursor, the buffer and the "once" markers.
class KyURLParser {
public:
    // A plain http URL with host, path, query and fragment, parsed without a base, goes through
    // SchemeStart, Scheme, Authority, RelativePathStart, RelativePath, Query and Fragment. The
    // other states serve references, file URLs, ports and input that departs from the usual form.
    enum class State {
        SchemeStart,
        Scheme,
        SchemeData,
        NoScheme,
        RelativeOrAuthority,
        Relative,
        RelativeSlash,
        AuthorityFirstSlash,
        AuthoritySecondSlash,
        AuthorityIgnoreSlashes,
        Authority,
        FileHost,
        Host,
        Port,
        RelativePathStart,
        RelativePath,
        Query,
        Fragment,
    };

    // Messages added at most once per parse, each with its own marker bit.
    enum Once : uint32_t {
        OnceSchemeDataAngle = 0x1,
        OnceSchemeDataSpace = 0x2,
        OnceSchemeDataOther = 0x4,
        OncePathSpace = 0x8,
        OnceQuerySpace = 0x10,
        OnceQueryOther = 0x20,
        OnceFragmentNewline = 0x40,
        OnceFragmentOther = 0x80,
    };

    // The buffer is the thread's only one and is cleared here, so two parsers must not be alive on
    // one thread at the same time. The input has to end with a NUL at index length, since several
    // steps look ahead without a bound.
    KyURLParser(KyURL &url, const char16_t *input, size_t length, const KyURL *base)
        : m_url(url), m_input(input), m_length(int64_t(length)), m_base(base), m_buffer(threadBuffer())
    {
        m_buffer.reset();
    }
    ~KyURLParser()
    {
        // A long input leaves no large buffer behind on the thread.
        if (m_buffer.capacity() > MaxKeptBufferCapacity) m_buffer = StrStore(0, InitialBufferCapacity);
    }

    bool run();

private:
    KyURL &m_url;
    const char16_t *m_input;
    int64_t m_length;
    const KyURL *m_base;
    StrStore &m_buffer;
    // Index of the unit being read, from 0 to m_length, where the unit counts as 0. It may be -1
    // until run() adds one after the step.
    int64_t m_p = 0;
    State m_state = State::SchemeStart;
    uint32_t m_once = 0;
    bool m_failed = false;

    // run() adds one after each step, so the next state gets the same unit. At the end of the
    // input this also keeps run() going for one more state, which then sees the 0 as well.
    void handBack() { --m_p; }
    void message(const char16_t *text) { m_url.addParseError(text); }
    void messageOnce(Once marker, const char16_t *text)
    {
        if (m_once & marker) return;
        m_once |= marker;
        message(text);
    }
    // The text is null when the cause has been reported already, as by the host parser. run()
    // stops after the step that sets the mark.
    void fail(const char16_t *text)
    {
        if (text) message(text);
        m_failed = true;
    }
    // Follows m_url.scheme, so while parsing the scheme is to be set through setScheme().
    bool m_file = false; // the scheme is "file"

    bool isFile() const { return m_file; }
    void setScheme(const StrStore *scheme)
    {
        m_url.scheme = scheme;
        m_file = isScheme(scheme, FileScheme);
    }
    // The parser's text buffer: one per thread, kept between parses.
    static StrStore &threadBuffer()
    {
        thread_local StrStore buffer(0, InitialBufferCapacity);
        return buffer;
    }
    // Steps over the run of units from the cursor that `plain` accepts and
    // appends them to out, leaving the cursor on the run's last unit.  False
    // when the unit under the cursor does not start a run.
    template <class Plain>
    bool appendRun(Plain plain, StrStore &out)
    {
        // A run of three units from index 4 leaves the cursor on 6, and run() moves it to 7, the
        // first unit not taken.
        int64_t end = m_p;
        while (end < m_length) {
            const int64_t n = plain(m_input + end);
            if (!n) break;
            end += n;
        }
        if (end == m_p) return false;
        out.append(m_input + m_p, end - m_p);
        m_p = end - 1;
        return true;
    }
    static bool isInvalid(char16_t c) { return !isAsciiAlnum(c) && c != u'%' && !KyURL::isURLcodepointAux(c); }

    void step(char16_t c);
    void schemeStart(char16_t c);
    void schemeChar(char16_t c);
    void schemeData(char16_t c);
    void authoritySlashes();
    void noScheme();
    void relative(char16_t c);
    void relativeSlash(char16_t c);
    void authority(char16_t c);
    void userInformation();
    void fileHost(char16_t c);
    void hostChar(char16_t c);
    bool storeHost();
    bool storeHost(const char16_t *text, int64_t n);
    bool plainHost(int64_t end);
    void portChar(char16_t c);
    void relativePath(char16_t c);
    void segmentStep(char16_t c);
    void endSegment(const char16_t *text, size_t n, char16_t c);
    bool plainSegments();
    void queryChar(char16_t c);
    void queryStep();
    void fragmentChar(char16_t c);
    void checkPathChar(char16_t c);
    void startQuery();
    void startFragment();
};

bool KyURLParser::run()
{
    for (;;) {
        // The end is passed to the states as a unit 0, so that they can close what they have open.
        const char16_t c = m_p < m_length ? m_input[m_p] : 0;
        step(c);
        if (m_failed) return false;
        if (m_p == m_length) return true;
        ++m_p;
    }
}

void KyURLParser::step(char16_t c)
{
    switch (m_state) {
    case State::SchemeStart: schemeStart(c); break;
    case State::Scheme: schemeChar(c); break;
    case State::SchemeData: schemeData(c); break;
    case State::NoScheme: noScheme(); break;
    case State::RelativeOrAuthority:
        // The scheme equals the base's here: "http:" with two slashes names its own host, while
        // "http:x" is read relative to the base.
        if (c == u'/' && m_p + 1 < m_length && m_input[m_p + 1] == u'/') {
            m_state = State::AuthorityIgnoreSlashes;
            ++m_p;
        } else {
            message(u"missing //");
            m_state = State::Relative;
            handBack();
        }
        break;
    case State::Relative: relative(c); break;
    case State::RelativeSlash: relativeSlash(c); break;
    case State::AuthorityFirstSlash:
        if (c == u'/') {
            m_state = State::AuthoritySecondSlash;
        } else {
            message(u"missing first '/' in authority");
            m_state = State::AuthorityIgnoreSlashes;
            handBack();
        }
        break;
    case State::AuthoritySecondSlash:
        if (c != u'/') {
            message(u"missing second '/' in authority");
            handBack();
        }
        m_state = State::AuthorityIgnoreSlashes;
        break;
    case State::AuthorityIgnoreSlashes:
        // Slashes beyond the second are dropped with a message each, so "http:" with four slashes
        // and "h" still gets the host "h".
        if (c == u'/' || c == u'\\') {
            message(u"encountered bad '/' or '\\' character in authority");
        } else {
            m_state = State::Authority;
            handBack();
        }
        break;
    case State::Authority: authority(c); break;
    case State::FileHost: fileHost(c); break;
    case State::Host: hostChar(c); break;
    case State::Port: portChar(c); break;
    case State::RelativePathStart:
        if (c == u'\\') message(u"invalid '\\' character at start of relative path (should be '/')");
        m_state = State::RelativePath;
        // One slash is taken as the start of the path and not as part of the first segment;
        // anything else already belongs to the path.
        if (c != u'/' && c != u'\\') handBack();
        break;
    case State::RelativePath: relativePath(c); break;
    case State::Query: queryChar(c); break;
    case State::Fragment: fragmentChar(c); break;
    }
}

void KyURLParser::schemeStart(char16_t c)
{
    if (isAsciiLetter(c)) {
        // The run of scheme units in one step: the unit after it decides.
        const char16_t *start = m_input + m_p;
        const int64_t n = plainRunEnd<SchemePlain, false, false>(start, m_input + m_length) - start;
        m_buffer.append(start, n);
        char16_t *b = m_buffer.data();
        for (int64_t i = 0; i < n; ++i)
            if (isAsciiLetter(b[i])) b[i] |= 0x20;
        m_p += n - 1;
        m_state = State::Scheme;
    } else {
        m_state = State::NoScheme;
        handBack();
    }
}

void KyURLParser::schemeChar(char16_t c)
{
    if (isAsciiAlnum(c) || c == u'+' || c == u'-' || c == u'.') {
        m_buffer << (isAsciiLetter(c) ? char16_t(c | 0x20) : c);
        return;
    }
    if (c != u':') {
        // No scheme after all: the whole input is read again without one.
        m_buffer.reset();
        m_state = State::NoScheme;
        // run() adds one, so NoScheme starts at index 0. The input "dir/x" gets here at its '/',
        // after "dir" was gathered as a possible scheme.
        m_p = -1;
        return;
    }
    RecentSchemes &recent = tRecentSchemes;
    const uint64_t generation = gSchemeGeneration.load(std::memory_order_acquire);
    if (recent.generation != generation) recent = {{}, 0, generation};
    const RecentScheme *hit = nullptr;
    for (const RecentScheme &e : recent.entries) {
        if (e.scheme && sameText(*e.scheme, m_buffer)) {
            hit = &e;
            break;
        }
    }
    if (!hit) {
        // The table's text, not the buffer, is what the record and the slot point at, so the
        // buffer can be cleared below.
        const StrStore *scheme = KyURL::schemearray.getOrAdd(m_buffer);
        RecentScheme &slot = recent.entries[recent.next++ % RecentSchemes::Slots];
        slot = {scheme, findRelative(scheme) != nullptr};
        hit = &slot;
    }
    setScheme(hit->scheme);
    m_buffer.reset();
    if (hit->relative) m_url.flags |= KyURL::FLAG_RELATIVE;
    // The file scheme comes first because it goes to Relative with or without a base; relative()
    // decides what the base gives.
    if (isFile())
        m_state = State::Relative;
    else if ((m_url.flags & KyURL::FLAG_RELATIVE) && m_base && m_base->scheme &&
             m_base->scheme->matchCase(*m_url.scheme))
        m_state = State::RelativeOrAuthority;
    else if (m_url.flags & KyURL::FLAG_RELATIVE)
        authoritySlashes();
    else
        m_state = State::SchemeData;
}

void KyURLParser::authoritySlashes()
{
    m_state = State::AuthorityFirstSlash;
    // The usual "//" with no third slash leads straight to the authority
    // (the slash states would pass it there without a message).
    const char16_t *p = m_input + m_p; // on the ':'; the input ends with a NUL
    // In an http URL the cursor goes from the ':' at 4 to the second slash at 6, and run() moves
    // on to the authority at 7. The tests read from left to right and stop at a NUL.
    if (p[1] == u'/' && p[2] == u'/' && p[3] != u'/' && p[3] != u'\\') {
        m_p += 2;
        m_state = State::Authority;
    }
}

void KyURLParser::schemeData(char16_t c)
{
    if (c == u'?') {
        startQuery();
        return;
    }
    if (c == u'#') {
        startFragment();
        return;
    }
    if (c == 0) return;
    if (isInvalid(c)) {
        if (c == u'<' || c == u'>') {
            char16_t text[] = u"invalid '?' character in scheme data section";
            text[9] = c;
            messageOnce(OnceSchemeDataAngle, text);
        } else if (c == u' ') {
            messageOnce(OnceSchemeDataSpace,
                        u"invalid space character(s) in scheme data section (use %20 for a space character)");
        } else {
            messageOnce(OnceSchemeDataOther, u"invalid character(s) in scheme data section");
        }
    } else if (isBadPercent(m_input + m_p)) {
        message(u"bad '%' encoding sequence in scheme data section");
    }
    if (isTabOrNewline(c)) return;
    if (!m_url.schemedata) m_url.schemedata = newPart();
    appendEncodedUnit(*m_url.schemedata, m_input, m_p, m_length, EncodeSet::Simple);
}

void KyURLParser::noScheme()
{
    // NoScheme reads index 0, so Relative gets the whole input. An empty input with a base comes
    // this way too and yields the base without its fragment.
    if (m_base && m_base->isRelativeScheme()) {
        m_state = State::Relative;
        handBack();
    } else if (m_base && m_base->scheme && m_base->scheme->isNotEmpty()) {
        fail(u"base URL is not a relative scheme so can't compute URL");
    } else {
        fail(u"base URL not available so can't compute URL");
    }
}

void KyURLParser::relative(char16_t c)
{
    m_url.flags |= KyURL::FLAG_RELATIVE;
    if (!isFile()) {
        if (!m_base) {
            fail(u"base URL not available so can't compute URL");
            return;
        }
        // The scheme may become "file" here, so isFile() is asked again below.
        setScheme(m_base->scheme);
    }
    // A "file:" URL takes nothing from a base that is not a file URL itself.
    const KyURL *base = m_base;
    if (isFile() && base && !isScheme(base->scheme, FileScheme)) base = nullptr;
    switch (c) {
    case 0:
        if (base) m_url.copyFromBase(*base, true, true);
        break;
    case u'#':
        if (base) m_url.copyFromBase(*base, true, true);
        startFragment();
        break;
    case u'\\': message(u"invalid backslash ('\\') character (should be '/')"); [[fallthrough]];
    case u'/': m_state = State::RelativeSlash; break;
    case u'?':
        if (base) m_url.copyFromBase(*base, true, false);
        startQuery();
        break;
    default:
        // A file remainder that starts with a drive letter takes nothing of the base.
        if (base && !(isFile() && startsWithDriveLetter(m_input + m_p))) {
            m_url.copyFromBase(*base, true, false);
            // The base's last segment gives way to the input: "d" on "/a/b/c" gives "/a/b/d". A
            // base path "/a/b/" ends in an empty segment, and that one goes, so the result is the
            // same.
            if (m_url.path && m_url.path->inarray) m_url.path->removePointerAtIndex(m_url.path->inarray - 1);
        }
        m_state = State::RelativePath;
        handBack();
        break;
    }
}

void KyURLParser::relativeSlash(char16_t c)
{
    if (c == u'/' || c == u'\\') {
        if (c == u'\\') message(u"invalid backslash ('\\') character (should be '/')");
        m_state = isFile() ? State::FileHost : State::AuthorityIgnoreSlashes;
        return;
    }
    if (!isFile() && m_base) {
        // Host, port and user information stay; the path and query do not, as the input brings its
        // own path.
        m_url.copyFromBase(*m_base, false, false);
    } else if (isFile() && m_base && isScheme(m_base->scheme, FileScheme)) {
        // A path-absolute file reference stays on the base's host.
        m_url.setHost(m_base->host ? m_base->host->c_str() : nullptr);
    }
    m_state = State::RelativePath;
    handBack();
}

void KyURLParser::authority(char16_t c)
{
    if (c == u'@') {
        userInformation();
        m_buffer.reset();
        return;
    }
    if (isPathEnd(c)) {
        // The buffer has each unit since the last '@', so stepping back over it and one more makes
        // Host start at the host's first unit. With nothing gathered, as in "//u@/", Host just
        // sees the '/' again.
        m_p -= int64_t(m_buffer.length()) + 1;
        m_buffer.reset();
        m_state = State::Host;
        return;
    }
    if (m_buffer.isEmpty()) {
        // Most authorities hold no '@': then the host starts right here, and
        // there is nothing to keep.  The host's run is found on the way.
        const char16_t *const inputEnd = m_input + m_length;
        const char16_t *hostEnd = plainRunEnd<HostPlainNoAt, false, true>(m_input + m_p, inputEnd);
        const char16_t *end = hostEnd; // the input ends with a NUL
        // The host's run may stop early, at the ':' of "user:pw@h"; the search goes on to learn
        // whether an '@' follows. Only if none does is the text before it a host.
        if (*end != u'@' && !isPathEnd(*end)) end = plainRunEnd<AuthorityPlain, false, true>(end, inputEnd);
        if (*end != u'@') {
            // Set first, because plainHost() moves on to a later state when it succeeds.
            m_state = State::Host;
            if (!plainHost(hostEnd - m_input) && !m_failed) handBack();
            return;
        }
    }
    appendRun(plainAuthorityUnits, m_buffer);
}

void KyURLParser::userInformation()
{
    if (m_url.flags & KyURL::FLAG_AT_SEEN) {
        message(u"extra '@' in authority");
        // For "a@b@h" the second call gets "b" and puts "%40" in front, so the username grows from
        // "a" to "a%40b".
        m_buffer.prepend(u"%40");
    }
    m_url.flags |= KyURL::FLAG_AT_SEEN;
    if (!m_url.username) m_url.username = newPart();
    const char16_t *b = m_buffer.c_str();
    const int64_t n = int64_t(m_buffer.length());
    for (int64_t i = 0; i < n; ++i) {
        const char16_t u = b[i];
        if (isTabOrNewline(u)) {
            message(u"invalid TAB, LF, or CR character in authority");
            continue;
        }
        if (isInvalid(u)) message(u"invalid character");
        // Only the first ':' splits: "u:p:q" gives the password "p:q".
        if (u == u':' && !m_url.password) {
            m_url.password = newPart();
            continue;
        }
        if (isBadPercent(b + i)) message(u"bad '%' encoding sequence in authority");
        appendEncodedUnit(m_url.password ? *m_url.password : *m_url.username, b, i, n, EncodeSet::Default);
    }
}

void KyURLParser::fileHost(char16_t c)
{
    if (isPathEnd(c)) {
        handBack();
        const char16_t *b = m_buffer.c_str();
        if (m_buffer.length() == 2 && isAsciiLetter(b[0]) && (b[1] == u':' || b[1] == u'|')) {
            // The drive letter starts the first segment.
            m_state = State::RelativePath;
        } else if (m_buffer.isEmpty()) {
            m_state = State::RelativePathStart;
        } else if (storeHost()) {
            m_state = State::RelativePathStart;
        }
        return;
    }
    if (isTabOrNewline(c)) {
        message(u"invalid TAB, LF, or CR character in file host");
        return;
    }
    m_buffer << c;
}

bool KyURLParser::storeHost(const char16_t *text, int64_t n)
{
    StrStore *parsed = newPart();
    // A refusal does not yet mean a bad host; the text then goes to the full parser by way of the
    // buffer.
    if (!parseAsciiHost(*parsed, text, size_t(n))) {
        freePart(parsed);
        m_buffer.append(text, n);
        return storeHost();
    }
    // host and lowerhost may be the same part, which must go to the pool only once.
    if (m_url.lowerhost != m_url.host) freePart(m_url.lowerhost);
    freePart(m_url.host);
    m_url.host = m_url.lowerhost = parsed; // already lower-case
    m_url.flags |= KyURL::FLAG_HOST_SERIALIZED;
    return true;
}

bool KyURLParser::storeHost()
{
    StrStore *parsed = newPart();
    // The host parser gets the error list itself, so fail() below has no text to add.
    if (!KyURL::parse_host(*parsed, m_buffer.c_str(), &m_url.errors)) {
        freePart(parsed);
        fail(nullptr);
        return false;
    }
    if (m_url.lowerhost != m_url.host) freePart(m_url.lowerhost);
    freePart(m_url.host);
    m_url.host = parsed;
    m_url.setHostLowercase();
    m_url.flags |= KyURL::FLAG_HOST_SERIALIZED;
    m_buffer.reset();
    return true;
}

// A host that runs from the cursor to a ':' or a path end at end (the end
// of its plain run) is parsed from the input in place.  False when the host
// is not such a run (the cursor has not moved) or failed.
bool KyURLParser::plainHost(int64_t end)
{
    // Parsing in place needs the whole host in the input: nothing gathered before the cursor and
    // no open bracket, in which a ':' is part of the address.
    if (m_buffer.isNotEmpty() || (m_url.flags & KyURL::FLAG_IN_BRACKET)) return false;
    const char16_t stop = m_input[end]; // the input ends with a NUL
    if (end == m_p || !(stop == u':' || isPathEnd(stop))) return false;
    if (!storeHost(m_input + m_p, end - m_p)) return false;
    if (stop == u':') {
        m_p = end;
        m_state = State::Port;
    } else {
        m_p = end - 1; // the path end is read again
        m_state = State::RelativePathStart;
    }
    return true;
}

void KyURLParser::hostChar(char16_t c)
{
    if (plainHost(plainRunEnd<HostPlain, false, true>(m_input + m_p, m_input + m_length) - m_input) || m_failed) return;
    if (appendRun(plainHostUnits, m_buffer)) return;
    if (c == u':' && !(m_url.flags & KyURL::FLAG_IN_BRACKET)) {
        if (storeHost()) m_state = State::Port;
        return;
    }
    if (isPathEnd(c)) {
        if (storeHost()) {
            m_state = State::RelativePathStart;
            handBack();
        }
        return;
    }
    if (isTabOrNewline(c)) {
        message(u"invalid TAB, LF, or CR character in hostname");
        return;
    }
    // In "[::1]:80" the colons after '[' are gathered like other units; once ']' has cleared the
    // flag, the next ':' starts the port.
    if (c == u'[') m_url.flags |= KyURL::FLAG_IN_BRACKET;
    if (c == u']') m_url.flags &= ~KyURL::FLAG_IN_BRACKET;
    m_buffer << c;
}

void KyURLParser::portChar(char16_t c)
{
    if (appendRun([](const char16_t *p) -> int64_t { return isAsciiDigit(*p) ? 1 : 0; }, m_buffer)) return;
    if (isPathEnd(c)) {
        size_t zeros = 0;
        // The last digit is kept even if it is a zero: "0080" becomes "80" and "000" becomes "0".
        while (zeros + 1 < m_buffer.length() && m_buffer.c_str()[zeros] == u'0')
            ++zeros;
        const char16_t *digits = m_buffer.c_str() + zeros;
        const char16_t *def = m_url.getDefaultPort();
        // The default port is stored as an empty text, so an http URL with ":80" is written like
        // one without a port.
        if (def && kycrt::wcscmp(digits, def) == 0) digits = u"";
        m_url.setPort(digits);
        m_buffer.reset();
        m_state = State::RelativePathStart;
        handBack();
        return;
    }
    if (isTabOrNewline(c)) {
        message(u"invalid TAB, LF, or CR character in port");
        return;
    }
    fail(u"invalid character in port; fatal error");
}

// Only reports; the caller still adds the unit, encoded. The cursor must be on c, because the
// percent test looks at the units after it.
void KyURLParser::checkPathChar(char16_t c)
{
    if (isInvalid(c)) {
        if (c == u'<' || c == u'>') {
            char16_t text[] = u"invalid '?' character in path";
            text[9] = c;
            message(text);
        } else if (c == u' ') {
            messageOnce(OncePathSpace, u"invalid space character(s) in path (use %20 for a space character)");
        } else {
            message(u"invalid URL character in path");
        }
    } else if (isBadPercent(m_input + m_p)) {
        message(u"bad '%' encoding sequence in path");
    }
}

void KyURLParser::relativePath(char16_t c)
{
    // The steps go from the largest to the smallest: whole segments, then a run, then one unit.
    // Once part of a segment is in the buffer, plainSegments() declines until segmentStep() has
    // cleared it.
    if (plainSegments()) return;
    if (appendRun(plainPathUnits, m_buffer)) return;
    if (isPathEnd(c)) {
        if (c == u'\\') message(u"invalid backslash ('\\') character in path (should be '/')");
        segmentStep(c);
        return;
    }
    if (isTabOrNewline(c)) {
        message(u"invalid TAB, LF, or CR character in path");
        return;
    }
    checkPathChar(c);
    appendEncodedUnit(m_buffer, m_input, m_p, m_length, EncodeSet::Default);
}

// Plain segments, each ended by '/', '?', '#' or the input's end, go from
// the input straight into the path, one after another, without a trip
// through the buffer or the state loop.  False when the cursor does not
// start such a segment.
bool KyURLParser::plainSegments()
{
    if (m_buffer.isNotEmpty()) return false;
    const char16_t *const inputEnd = m_input + m_length;
    bool any = false;
    // The index at runs ahead of the cursor, which moves only when a segment is taken. In "a/b c"
    // the "a" goes in and the cursor stops on the '/'; "b" runs up to the space and is left for
    // relativePath().
    for (int64_t at = m_p;;) {
        const char16_t *start = m_input + at;
        const char16_t *end = plainRunEnd<PathPlain, true, false>(start, inputEnd);
        const char16_t stop = *end; // the input ends with a NUL
        // The cursor stays on the last unit taken: the slash before this run.
        if (end == start || !(stop == 0 || stop == u'/' || stop == u'?' || stop == u'#')) return any;
        any = true;
        m_p = end - m_input;
        endSegment(start, size_t(end - start), stop);
        if (stop != u'/') return true;
        at = m_p + 1;
    }
}

void KyURLParser::segmentStep(char16_t c)
{
    endSegment(m_buffer.c_str(), m_buffer.length(), c);
    m_buffer.reset();
}

void KyURLParser::endSegment(const char16_t *text, size_t n, char16_t c)
{
    const bool slash = c == u'/' || c == u'\\';
    // Only short segments starting with '.' or '%' can be dot segments.
    const bool maybeDots = n && n <= 6 && (text[0] == u'.' || text[0] == u'%');
    if (maybeDots && isDotDotSegment(text, n)) {
        // At the top of the path there is nothing to remove, and the ".." is dropped.
        if (m_url.path && m_url.path->inarray) m_url.path->removePointerAtIndex(m_url.path->inarray - 1);
        // A dot segment at the end leaves an empty segment, so the path keeps its closing slash:
        // "/a/b/.." becomes "/a/", not "/a".
        if (!slash) m_url.appendPath(u"");
    } else if (maybeDots && isDotSegment(text, n)) {
        if (!slash) m_url.appendPath(u"");
    } else {
        const bool first = !m_url.path || !m_url.path->inarray;
        if (!m_url.path) m_url.path = newPathArray();
        m_url.path->add(newPart(text, n));
        // Only the first segment of a file URL can be a drive; its '|' becomes ':'.
        if (isFile() && first && n == 2 && isAsciiLetter(text[0]) && text[1] == u'|')
            m_url.path->at_Fast(0)->data()[1] = u':';
    }
    if (c == u'?')
        startQuery();
    else if (c == u'#')
        startFragment();
}

void KyURLParser::queryChar(char16_t c)
{
    // Once the buffer has text, later units must follow it there; sent straight to the query they
    // would land in front of it.
    if (m_buffer.isEmpty()) {
        // A run of ASCII the query keeps as it is goes straight in; the
        // buffer holds what follows the first unit that needs encoding.
        const char16_t *start = m_input + m_p;
        const char16_t *end = plainRunEnd<QueryPlain, true, false>(start, m_input + m_length);
        if (end != start) {
            m_url.query->append(start, end - start);
            m_p = end - m_input - 1;
            return;
        }
    }
    if (appendRun(plainQueryUnits, m_buffer)) return;
    if (isTabOrNewline(c)) {
        message(u"invalid TAB, LF, or CR character in query");
        return;
    }
    if (c == 0 || c == u'#') {
        queryStep();
        if (c == u'#') startFragment();
        return;
    }
    if (isInvalid(c)) {
        if (c == u' ')
            messageOnce(OnceQuerySpace, isScheme(m_url.scheme, u"mailto")
                                            ? u"invalid space character(s) in query (encode space characters as %20)"
                                            : u"invalid space character(s) in query (encode space characters as "
                                              u"%20 or '+')");
        else
            messageOnce(OnceQueryOther, u"invalid URL character(s) in query");
    } else if (isBadPercent(m_input + m_p)) {
        message(u"bad '%' encoding sequence in query");
    }
    // Kept raw, unlike in a path: queryStep() has the buffer encoded as a whole.
    m_buffer << c;
}

void KyURLParser::queryStep()
{
    if (m_buffer.isNotEmpty()) {
        if (!m_url.query) m_url.query = newPart();
        appendQueryEncoded(*m_url.query, m_buffer.c_str(), m_buffer.length());
    }
    m_buffer.reset();
}

void KyURLParser::fragmentChar(char16_t c)
{
    if (appendRun(plainFragmentUnits, *m_url.fragment)) return;
    if (c == 0) return;
    if (isTabOrNewline(c)) {
        messageOnce(OnceFragmentNewline, u"invalid TAB, LF, or CR character(s) in fragment");
        return;
    }
    if (isInvalid(c))
        messageOnce(OnceFragmentOther, u"invalid URL character(s) in fragment");
    else if (isBadPercent(m_input + m_p))
        message(u"bad '%' encoding sequence in fragment");
    appendEncodedUnit(*m_url.fragment, m_input, m_p, m_length, EncodeSet::Simple);
}

// The query exists from here on even if nothing follows, so a URL that ends in '?' is written back
// with it.
void KyURLParser::startQuery()
{
    if (!m_url.query)
        m_url.query = newPart();
    else
        m_url.query->reset();
    m_state = State::Query;
}

void KyURLParser::startFragment()
{
    if (!m_url.fragment)
        m_url.fragment = newPart();
    else
        m_url.fragment->reset();
    m_state = State::Fragment;
}

// ------------------------------------------------------------------ record

KyURL::~KyURL() { freeParts(); }

// Leaves the pointers as they are, so it fits only the destructor and reset(), which sets them to
// null afterwards. The scheme is not freed, since it belongs to schemearray.
void KyURL::freeParts()
{
    delete errors;
    if (lowerhost != host) freePart(lowerhost);
    freePart(host);
    delete port;
    freePart(schemedata);
    freePart(username);
    freePart(fragment);
    freePart(password);
    freePart(query);
    freePathArray(path);
}

void KyURL::reset()
{
    freeParts();
    errors = nullptr;
    host = lowerhost = nullptr;
    port = nullptr;
    schemedata = username = fragment = password = query = nullptr;
    path = nullptr;
    scheme = nullptr;
    flags = 0;
}

void KyURL::exiting()
{
    // Moved on before the table is emptied, so a parse that starts later drops its remembered
    // pointers. Records are not told, although their scheme points into the table too.
    gSchemeGeneration.fetch_add(1, std::memory_order_acq_rel);
    schemearray.reset_Full();
}

bool KyURL::parse(const char16_t *input, const KyURL *base)
{
    // Frees the old parts before anything is read, so neither input nor base may be part of this
    // record.
    reset();
    if (!input) {
        flags |= FLAG_FAILED;
        return false;
    }
    if (base && (base->flags & FLAG_FAILED)) base = nullptr;
    if ((input[0] | 0x20) == u'd' && kycrt::_wcsnicmp(input, u"data:", 5) == 0) {
        // Only the scheme is recorded: the content is not stored, and serialize() answers with an
        // empty text and STATUS_DATA_URL.
        scheme = schemearray.getOrAdd(u"data");
        return true;
    }
    // A local path where a URL is expected: its file URL is parsed instead.
    StrStore fileUrl(0, 0, 0);
    // fileUrl must outlive the parser, as input then points into it. A text that begins with "//"
    // is not taken for a path.
    if (!base && input[0] == u'/' && input[1] != u'/' && createUrlFromPath(fileUrl, input)) input = fileUrl.c_str();
    KyURLParser parser(*this, input, kycrt::wcslen(input), base);
    if (parser.run()) return true;
    flags |= FLAG_FAILED;
    return false;
}

// Replaces host, port and user information by copies, or by null where the base has none. The base
// must be another record, because old parts are freed before the new ones are copied.
void KyURL::copyFromBase(const KyURL &base, bool withPath, bool withQuery)
{
    if (lowerhost != host) freePart(lowerhost);
    freePart(host);
    host = lowerhost = nullptr;
    // The flag describes the host text, so it is taken over together with it.
    flags = (flags & ~FLAG_HOST_SERIALIZED) | (base.flags & FLAG_HOST_SERIALIZED);
    if (base.host) {
        host = copyOf(base.host);
        // Keeps the sharing: if the base has one part for both, so does the copy.
        lowerhost = base.lowerhost == base.host ? host : copyOf(base.lowerhost);
    }
    delete port;
    port = base.port ? new KyStuff::String(*base.port) : nullptr;
    freePart(username);
    username = copyOf(base.username);
    freePart(password);
    password = copyOf(base.password);
    if (withPath) setPath(base.path);
    if (withQuery) {
        freePart(query);
        query = copyOf(base.query);
    }
}

// Writes the record from its parts and not from the input text: under http, "//u@Host:80/a/../b"
// comes out as "//u@host/b".
StrStore &KyURL::serialize(StrStore &out, flags_t serializeFlags, unsigned *status) const
{
    if (status) *status = 0;
    out.reset();
    if (isScheme(scheme, u"data")) {
        if (status) *status = STATUS_DATA_URL | STATUS_EMPTY;
        return out;
    }
    if (scheme) out << *scheme << u':';
    if (flags & FLAG_RELATIVE) {
        out << u"//";
        // Empty user information is left out, as a ':' without a password is.
        const bool withPassword = password && password->isNotEmpty();
        // "//:p@h/" keeps its ":p@", while "//:@h/" is written as "//h/".
        if ((username && username->isNotEmpty()) || withPassword) {
            if (username) out << *username;
            if (withPassword) out << u':' << *password;
            out << u'@';
        }
        const StrStore *h = (serializeFlags & SERIALIZE_HOST_AS_PARSED) ? host : lowerhost;
        // Only a host with a ':' can be an IPv6 address to write canonically;
        // the host parser's output is written already.
        if (h && !(flags & FLAG_HOST_SERIALIZED) && h->containsChar(u':'))
            serialize_host(out, h->c_str(), HOST_APPEND);
        else if (h)
            out << *h;
        if (port && port->isNotEmpty()) out << u':' << *port;
        out << u'/';
        if (path) {
            for (uint64_t i = 0; i < path->inarray; ++i) {
                if (i) out << u'/';
                if (const StrStore *s = path->at_Fast(i)) out << *s;
            }
        }
    } else if (schemedata) {
        out << *schemedata;
    }
    if (!(serializeFlags & SERIALIZE_NO_QUERY) && query) out << u'?' << *query;
    if (!(serializeFlags & SERIALIZE_NO_FRAGMENT) && fragment) out << u'#' << *fragment;
    return out;
}

// Returns false with an empty out both when the parse fails and for a data URL.
bool KyURL::serialize(StrStore &out, const char16_t *input)
{
    KyURL url;
    if (!url.parse(input)) {
        out.reset();
        return false;
    }
    unsigned status = 0;
    url.serialize(out, 0, &status);
    return !(status & STATUS_DATA_URL);
}

const char16_t *KyURL::getDefaultPort() const
{
    const RelativeScheme *r = findRelative(scheme);
    return r ? r->defaultPort : nullptr;
}

bool KyURL::isRelativeScheme() const { return findRelative(scheme) != nullptr; }

bool KyURL::isAbsolute(const char16_t *text)
{
    if (!text || !isAsciiLetter(text[0])) return false;
    // The ':' has to follow the name directly, so "http" does not match "https:" and the next
    // entry gets its turn. Schemes outside the table, such as "mailto:", give false.
    for (const RelativeScheme *r = relschemes; r->length; ++r)
        if (kycrt::_wcsnicmp(text, r->name, r->length) == 0 && text[r->length] == u':') return true;
    return false;
}

bool KyURL::isSameOrigin(const KyURL &other) const
{
    auto hasOrigin = [](const KyURL &u) {
        // File URLs and URLs without a host have no origin here, so they do not even match
        // themselves.
        return (u.flags & FLAG_RELATIVE) && u.isRelativeScheme() && !isScheme(u.scheme, FileScheme) && u.lowerhost &&
               u.lowerhost->isNotEmpty();
    };
    if (!hasOrigin(*this) || !hasOrigin(other)) return false;
    if (!scheme->matchCase(*other.scheme) || !lowerhost->matchCase(*other.lowerhost)) return false;
    // The port is stored empty when it is the default one.
    auto effectivePort = [](const KyURL &u) {
        // An absent or empty port becomes the scheme's default before the comparison, so for http
        // a port set by hand to "80" equals an absent one.
        return u.port && u.port->isNotEmpty() ? u.port->c_str() : (u.getDefaultPort() ? u.getDefaultPort() : u"");
    };
    return kycrt::wcscmp(effectivePort(*this), effectivePort(other)) == 0;
}

bool KyURL::matchesOriginAndPathPrefix(const char16_t *prefix) const
{
    if (!prefix || !*prefix) return false;
    KyURL p;
    if (!p.parse(prefix) || !isSameOrigin(p)) return false;
    StrStore mine, theirs;
    serialize(mine, SERIALIZE_NO_QUERY | SERIALIZE_NO_FRAGMENT);
    p.serialize(theirs, SERIALIZE_NO_QUERY | SERIALIZE_NO_FRAGMENT);
    // Same origin, so the texts differ only from the path on.
    if (!mine.beginsWithCase(theirs)) return false;
    // The prefix has to end at a segment's edge: "/a" covers "/a" and "/a/b" but not "/ab". With a
    // closing slash, "/a/" covers "/a/b" but not "/a".
    return mine.length() == theirs.length() || theirs.endsWithCase(u"/") || mine.c_str()[theirs.length()] == u'/';
}

void KyURL::setHost(const char16_t *text)
{
    // The text has not been through the host parser, so serialize() must still treat it if it has
    // a ':'.
    flags &= ~FLAG_HOST_SERIALIZED;
    if (lowerhost != host) freePart(lowerhost);
    // Nulled because setHostLowercase() would otherwise free it again.
    lowerhost = nullptr;
    if (!text) {
        freePart(host);
        host = nullptr;
        return;
    }
    if (!host) host = newPart();
    host->setString(text);
    setHostLowercase();
}

void KyURL::setHostLowercase()
{
    if (lowerhost != host) freePart(lowerhost);
    lowerhost = host;
    // Only a host with upper-case letters gets a second part; otherwise both pointers share one.
    // The letters are lowered in the copy, and host keeps its case.
    if (host && host->containsUpper()) {
        lowerhost = copyOf(host);
        char16_t *p = lowerhost->data();
        for (size_t i = 0; i < lowerhost->length(); ++i)
            p[i] = kycrt::CharLowerW(p[i]);
    }
}

void KyURL::setPort(const char16_t *text)
{
    if (!port) port = new KyStuff::String();
    // Null is stored as an empty text, which stands for the default port. Unlike the parser, this
    // does not drop a port that equals the default.
    port->setString(text ? text : u"");
}

void KyURL::setQuery(const char16_t *text)
{
    // Null removes the query with its '?'; an empty text keeps the '?'.
    if (!text) {
        freePart(query);
        query = nullptr;
        return;
    }
    if (!query) query = newPart();
    query->setString(text);
}

void KyURL::setPath(const PointerArrayManagerT<StrStore> *segments)
{
    // The segments must not be this record's own path, which is gone before the copying starts.
    freePathArray(path);
    path = nullptr;
    if (!segments) return;
    path = newPathArray();
    // Each segment is copied, so the two paths share no part; a null segment stays null.
    path->setTo(*segments, [](const StrStore *s) { return s ? newPart(s->c_str(), s->length()) : nullptr; });
    path->owns = true;
}


void KyURL::appendPath(const char16_t *text)
{
    if (!path) path = newPathArray();
    // The text is added as it is, neither encoded nor checked for dots or slashes; null adds an
    // empty segment.
    path->add(newPart(text, text ? kycrt::wcslen(text) : 0));
}

void KyURL::appendPath(const KyStuff::StringBase &text)
{
    if (!path) path = newPathArray();
    path->add(newPart(text.c_str(), text.length()));
}

void KyURL::addParseError(const char16_t *message)
{
    if (!message || !*message) return;
    ErrorStore2::add(&errors, message);
}

void KyURL::setParseError(const char16_t *message)
{
    if (!errors) errors = new ErrorStore2();
    errors->setError(ErrorStore2::TextOnlyNumber, message);
}

void KyURL::shrink_to_fit()
{
    for (StrStore *s : {host, schemedata, username, fragment, password, query})
        if (s) s->shrink_to_fit2();
    // Handled apart from the list above, since lowerhost may be the same part as host.
    if (lowerhost && lowerhost != host) lowerhost->shrink_to_fit2();
    if (port) port->shrink_to_fit2();
    if (path) {
        for (uint64_t i = 0; i < path->inarray; ++i)
            if (StrStore *s = path->at_Fast(i)) s->shrink_to_fit2();
        path->shrinkArrayLength();
    }
}

// ------------------------------------------------------------- local paths

bool KyURL::createPathFromUrl(StrStore &text)
{
    const QUrl url(QString::fromUtf16(text.c_str(), qsizetype(text.length())), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return false;
    const QString local = url.toLocalFile();
    if (local.isEmpty()) return false;
    // The text changes only on success, so after a false the caller still has the URL.
    text = local;
    return true;
}

bool KyURL::createUrlFromPath(StrStore &out, const char16_t *localPath)
{
    // Cleared before localPath is read, so localPath must not point into out.
    out.reset();
    if (!localPath || localPath[0] != u'/') return false;
    out = QUrl::fromLocalFile(QString::fromUtf16(localPath)).toString(QUrl::FullyEncoded);
    return out.isNotEmpty();
}
