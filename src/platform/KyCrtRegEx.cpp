// Regular expressions on PCRE2's UTF-16 library.  A compiled pattern carries
// its own match data, match context and (once a match needs it) JIT stack, so
// matching a kept pattern again allocates nothing.  Patterns compile as UTF
// (a surrogate pair is one character) with \w, \d and the POSIX classes kept
// ASCII; a subject that is not valid UTF-16 never matches.  A match that fails
// inside PCRE2 (its match, depth or heap limit, say) counts as no match when
// testing and fails a replacement.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "platform/KyCrtRegEx.h"

#include <pcre2.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace kycrt {

namespace {

constexpr size_t JitStackStart = 32 * 1024;
constexpr size_t JitStackMax = 512 * 1024;

uint32_t compileOptions(TRegExOptions options)
{
    uint32_t o = PCRE2_UTF;
    if (options & roIgnoreCase) o |= PCRE2_CASELESS;
    if (options & roMultiLine) o |= PCRE2_MULTILINE;
    if (options & roExplicitCapture) o |= PCRE2_NO_AUTO_CAPTURE;
    if (options & roSingleLine) o |= PCRE2_DOTALL;
    if (options & roIgnorePatternSpace) o |= PCRE2_EXTENDED;
    return o;
}

// PCRE2 reads no character of an empty text, but wants a pointer.
PCRE2_SPTR units(const char16_t *text) { return reinterpret_cast<PCRE2_SPTR>(text ? text : u""); }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One compiled pattern with what matching it needs.
class RegExPattern {
public:
    RegExPattern() = default;
    ~RegExPattern()
    {
        pcre2_match_data_free(m_data);
        pcre2_match_context_free(m_context);
        pcre2_jit_stack_free(m_jitStack);
        pcre2_code_free(m_code);
    }
    RegExPattern(const RegExPattern &) = delete;
    RegExPattern &operator=(const RegExPattern &) = delete;

    // False for a malformed pattern (or no memory to compile it).
    bool compile(const char16_t *pattern, size_t length, TRegExOptions options)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(units(pattern), length, compileOptions(options), &error, &offset, nullptr);
        if (!m_code) return false;
        pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE); // without JIT the interpreter runs
        m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
        m_context = pcre2_match_context_create(nullptr);
        if (!m_data || !m_context) return false;
        uint32_t count = 0;
        pcre2_pattern_info(m_code, PCRE2_INFO_CAPTURECOUNT, &count);
        m_groups = int(count);
        uint32_t newline = 0;
        pcre2_pattern_info(m_code, PCRE2_INFO_NEWLINE, &newline);
        m_crlf = newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY || newline == PCRE2_NEWLINE_ANYCRLF;
        return true;
    }

    // PCRE2's result for one match from start: above 0 on a match.
    int matchAt(const char16_t *subject, size_t length, size_t start, uint32_t options)
    {
        int rc = pcre2_match(m_code, units(subject), length, start, options, m_data, m_context);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !m_jitStack) {
            // The machine stack's 32 KiB were not enough: a stack of our own, once.
            m_jitStack = pcre2_jit_stack_create(JitStackStart, JitStackMax, nullptr);
            if (!m_jitStack) return rc;
            pcre2_jit_stack_assign(m_context, nullptr, m_jitStack);
            rc = pcre2_match(m_code, units(subject), length, start, options, m_data, m_context);
        }
        return rc;
    }

    enum class Scan { Done, Stopped, Failed };

    // Every match in turn, left to right, to visit(start, end) until it returns
    // true.  After an empty match the next is sought at the same place, not
    // empty, then one character on.  Failed when PCRE2 fails a match.
    template <class Visit>
    Scan forEachMatch(const char16_t *subject, size_t length, Visit visit)
    {
        uint32_t check = 0; // the subject's UTF-16 is checked once, by the first match
        size_t offset = 0;
        bool afterEmpty = false;
        for (;;) {
            int rc = PCRE2_ERROR_NOMATCH;
            if (afterEmpty) {
                rc = matchAt(subject, length, offset, check | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED);
                if (rc == PCRE2_ERROR_NOMATCH) {
                    if (offset >= length) return Scan::Done;
                    ++offset;
                    if (offset < length && m_crlf && subject[offset - 1] == u'\r' && subject[offset] == u'\n')
                        ++offset;
                    else if (offset < length && (subject[offset] & 0xFC00) == 0xDC00)
                        ++offset;
                    rc = matchAt(subject, length, offset, check);
                }
            } else {
                rc = matchAt(subject, length, offset, check);
            }
            if (rc == PCRE2_ERROR_NOMATCH) return Scan::Done;
            if (rc < 0) return isUtfError(rc) ? Scan::Done : Scan::Failed;
            check = PCRE2_NO_UTF_CHECK;
            const size_t start = ovector()[0];
            const size_t end = ovector()[1] < start ? start : ovector()[1]; // \K can end before the start
            if (visit(start, end)) return Scan::Stopped;
            afterEmpty = end == start;
            offset = end;
        }
    }

    // The first match, as a whole and each group: start and end, or both
    // PCRE2_UNSET for a group that took no part.
    const PCRE2_SIZE *ovector() const { return pcre2_get_ovector_pointer(m_data); }
    int groups() const { return m_groups; }

    // The number of the first group so named, or -1.
    int groupNamed(std::u16string_view name) const
    {
        uint32_t count = 0, entrySize = 0;
        PCRE2_SPTR table = nullptr;
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMECOUNT, &count);
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMETABLE, &table);
        for (uint32_t i = 0; i < count; ++i) {
            const char16_t *entry = reinterpret_cast<const char16_t *>(table + size_t(i) * entrySize);
            if (std::u16string_view(entry + 1) == name) return int(entry[0]);
        }
        return -1;
    }

    static bool isUtfError(int rc) { return rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF16_ERR3; }

private:
    pcre2_code *m_code = nullptr;
    pcre2_match_data *m_data = nullptr;
    pcre2_match_context *m_context = nullptr;
    pcre2_jit_stack *m_jitStack = nullptr;
    int m_groups = 0;
    bool m_crlf = false;
};

void appendGroup(std::u16string &out, const RegExPattern &re, const char16_t *subject, int group)
{
    if (group < 0 || group > re.groups()) return;
    const PCRE2_SIZE *ov = re.ovector();
    const PCRE2_SIZE start = ov[2 * group], end = ov[2 * group + 1];
    if (start == PCRE2_UNSET || end < start) return;
    out.append(subject + start, end - start);
}

// The replacement for the match in re's match data, appended to out.
void expandReplacement(std::u16string &out, const RegExPattern &re, const char16_t *subject, size_t subjectLength,
                       const char16_t *r, size_t n)
{
    const int groups = re.groups();
    const size_t matchStart = re.ovector()[0];
    const size_t matchEnd = re.ovector()[1] < matchStart ? matchStart : re.ovector()[1];
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = r[i];
        const char16_t next = i + 1 < n ? r[i + 1] : 0;
        if ((c == u'$' || c == u'\\') && isDigit(next)) {
            int group = next - u'0';
            ++i;
            if (i + 1 < n && isDigit(r[i + 1]) && group * 10 + (r[i + 1] - u'0') <= groups) {
                group = group * 10 + (r[i + 1] - u'0');
                ++i;
            }
            appendGroup(out, re, subject, group);
            continue;
        }
        if (c == u'\\' && next == u'\\') {
            out += u'\\';
            ++i;
            continue;
        }
        if (c != u'$') {
            out += c;
            continue;
        }
        switch (next) {
        case u'$':
            out += u'$';
            ++i;
            continue;
        case u'&':
            appendGroup(out, re, subject, 0);
            ++i;
            continue;
        case u'`':
            out.append(subject, matchStart);
            ++i;
            continue;
        case u'\'':
            out.append(subject + matchEnd, subjectLength - matchEnd);
            ++i;
            continue;
        case u'_':
            out.append(subject, subjectLength);
            ++i;
            continue;
        case u'{': {
            size_t close = i + 2;
            while (close < n && r[close] != u'}')
                ++close;
            if (close >= n || close == i + 2) break;
            const std::u16string_view name(r + i + 2, close - i - 2);
            int group = 0;
            bool numeric = true;
            for (char16_t d : name) {
                numeric = numeric && isDigit(d);
                if (numeric && group <= 65535) group = group * 10 + (d - u'0'); // past any group: nothing
            }
            appendGroup(out, re, subject, numeric ? group : re.groupNamed(name));
            i = close;
            continue;
        }
        default: break;
        }
        out += c;
    }
}

// A match other than an empty one, for roNotEmpty.
bool isMatchNotEmpty(RegExPattern &re, const char16_t *subject, size_t length)
{
    return re.forEachMatch(subject, length, [](size_t start, size_t end) { return end > start; }) ==
           RegExPattern::Scan::Stopped;
}

bool isMatchCompiled(RegExPattern &re, const char16_t *subject, size_t length, TRegExOptions options)
{
    if (options & roNotEmpty) return isMatchNotEmpty(re, subject, length);
    return re.matchAt(subject, length, 0, 0) >= 0; // 0: matched, with more groups than the data holds
}

} // namespace

bool regExReplace(std::u16string &out, const char16_t *subject, size_t subjectLength, const char16_t *pattern,
                  size_t patternLength, const char16_t *replacement, size_t replacementLength, TRegExOptions options,
                  bool *badPattern)
{
    RegExPattern re;
    const bool compiled = re.compile(pattern, patternLength, options);
    if (badPattern) *badPattern = !compiled;
    if (!compiled) return false;
    const char16_t *text = subject ? subject : u"";
    std::u16string result;
    result.reserve(subjectLength);
    size_t done = 0;
    const auto scan = re.forEachMatch(text, subjectLength, [&](size_t start, size_t end) {
        if ((options & roNotEmpty) && end == start) return false;
        result.append(text + done, start - done);
        expandReplacement(result, re, text, subjectLength, replacement, replacementLength);
        done = end;
        return false;
    });
    if (scan == RegExPattern::Scan::Failed) return false; // half a replacement is no result
    result.append(text + done, subjectLength - done);
    out = std::move(result);
    return true;
}

bool regExIsMatch(const char16_t *subject, size_t subjectLength, const char16_t *pattern, size_t patternLength,
                  TRegExOptions options, bool *badPattern)
{
    RegExPattern re;
    const bool compiled = re.compile(pattern, patternLength, options);
    if (badPattern) *badPattern = !compiled;
    return compiled && isMatchCompiled(re, subject, subjectLength, options);
}

// The last patterns used, each compiled (or known bad) once.  A handful:
// a script's loop rarely alternates between more.
struct RegExMatcher::Compiled {
    struct Entry {
        std::u16string pattern;
        TRegExOptions options = 0;
        std::unique_ptr<RegExPattern> re; // null: the pattern is malformed
        uint64_t lastUse = 0;
        bool used = false;
    };
    std::array<Entry, 8> entries;
    uint64_t clock = 0;

    Entry &find(std::u16string_view pattern, TRegExOptions options)
    {
        Entry *oldest = &entries[0];
        for (Entry &e : entries) {
            if (e.used && e.options == options && e.pattern == pattern) return e;
            if (!e.used || (oldest->used && e.lastUse < oldest->lastUse)) oldest = &e;
        }
        Entry &e = *oldest;
        e.pattern.assign(pattern);
        e.options = options;
        e.used = true;
        e.re = std::make_unique<RegExPattern>();
        if (!e.re->compile(pattern.data(), pattern.size(), options)) e.re.reset();
        return e;
    }
};

RegExMatcher::RegExMatcher() = default;
RegExMatcher::~RegExMatcher() = default;

bool RegExMatcher::isMatch(const char16_t *subject, size_t subjectLength, const char16_t *pattern, size_t patternLength,
                           TRegExOptions options, bool *badPattern)
{
    if (!m_compiled) m_compiled = std::make_unique<Compiled>();
    Compiled::Entry &e = m_compiled->find(std::u16string_view(pattern ? pattern : u"", patternLength), options);
    e.lastUse = ++m_compiled->clock;
    if (badPattern) *badPattern = !e.re;
    return e.re && isMatchCompiled(*e.re, subject, subjectLength, options);
}

} // namespace kycrt
