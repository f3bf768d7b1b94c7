// PCRE2 on UTF-8 bytes: compile once, match many times with one match data
// block and one JIT stack.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "editor/search/KySearchEngine.h"

#include <pcre2.h>

#include <QByteArray>

#include <algorithm>

namespace KySearch {

namespace {

// One piece of a replacement template.
struct Part {
    int group = -1; // -1: literal
    std::string literal;
};

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A literal for use inside a pattern: \Q...\E with any "\E" in it split.
QString quoted(const QString &text)
{
    QString t = text;
    // Quoting ends before each \E, a backslash and an E are matched by \\E, and quoting starts
    // again: a\Eb becomes \Qa\E\\E\Qb\E. Otherwise the user's own \E would end the quoting and the
    // rest would be read as regular expression syntax.
    t.replace(QStringLiteral("\\E"), QStringLiteral("\\E\\\\E\\Q"));
    return QStringLiteral("\\Q") + t + QStringLiteral("\\E");
}

// Bytes to step over at a position, read from the lead byte: 0xE2 shifted right by 4 is 0xE, so 3.
// CRLF is one step of 2 bytes and a stray continuation byte is a step of 1. The result is at least
// 1 even at or past the end, which lets the scanning loops below finish.
size_t utf8CharLength(const char *text, size_t length, size_t at)
{
    if (at >= length) return 1;
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\r' && at + 1 < length && text[at + 1] == '\n') return 2;
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (at + n > length) n = length - at;
    return n == 0 ? 1 : n;
}

} // namespace

// Owns the PCRE2 objects of one compiled pattern. The match context only points to the JIT stack,
// so the stack must live as long as matching goes on. matchData is overwritten by each match call,
// and appendReplacement reads the groups from it.
struct KySearchPattern::Impl {
    pcre2_code *code = nullptr;
    pcre2_match_data *matchData = nullptr;
    pcre2_match_context *matchContext = nullptr;
    pcre2_jit_stack *jitStack = nullptr;
    std::vector<Part> replacement;
    ~Impl()
    {
        pcre2_code_free(code);
        pcre2_match_data_free(matchData);
        pcre2_match_context_free(matchContext);
        pcre2_jit_stack_free(jitStack);
    }
};

KySearchPattern::KySearchPattern() : d(std::make_unique<Impl>()) {}
KySearchPattern::~KySearchPattern() = default;

bool KySearchPattern::isValid() const { return d->code != nullptr; }

bool KySearchPattern::compile(const QString &search, unsigned options, const Limits &limits)
{
    // A fresh Impl drops the old code, match data and replacement parts together, so
    // prepareReplacement has to be called again after each compile.
    d = std::make_unique<Impl>();
    m_options = options;
    m_errorText.clear();
    m_errorOffset = -1;
    if (search.isEmpty()) {
        m_errorText = QStringLiteral("The search text is empty.");
        return false;
    }
    const bool regexp = options & SO_REGEXP;
    const bool words = options & SO_WHOLE_WORDS;
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (!(options & SO_CASE_SENSITIVE)) flags |= PCRE2_CASELESS;
    QString pattern = search;
    // Where the user's text starts inside the pattern (for error offsets).
    int prefix = 0;
    // PCRE2_LITERAL can't be combined with PCRE2_UCP or PCRE2_MULTILINE, and it would take the
    // lookarounds for plain text. A whole-word search for literal text is therefore quoted and
    // compiled as a regular expression.
    if (!regexp && !words) {
        flags |= PCRE2_LITERAL;
    } else {
        flags |= PCRE2_UCP | PCRE2_MULTILINE;
        if (!regexp) pattern = quoted(search);
        if (words) {
            // The group makes both lookarounds apply to each alternative; around a bare a|b, the
            // first would guard only a and the second only b. Unlike \b, they also let text such
            // as +x+ match, which begins and ends with non-word characters.
            const QString head = QStringLiteral("(?<!\\w)(?:");
            prefix = int(head.size());
            pattern = head + pattern + QStringLiteral(")(?!\\w)");
        }
    }
    const QByteArray utf8 = pattern.toUtf8();
    pcre2_compile_context *cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    d->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()), flags, &error,
                            &offset, cc);
    pcre2_compile_context_free(cc);
    if (!d->code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        m_errorText = QString::fromUtf8(reinterpret_cast<const char *>(buffer));
        // The offset counts bytes of the pattern: give UTF-16 units of the user's text.
        const int units = int(QString::fromUtf8(utf8.constData(), qsizetype(offset)).size()) - prefix;
        // The wrapped pattern has text after the user's as well. With whole words the prefix is 10
        // units, so for a two-unit search an offset of 19 gives 9, which is clamped to 2; an
        // offset inside the prefix gives 0.
        m_errorOffset = std::clamp(units, 0, int(search.size()));
        return false;
    }
    pcre2_jit_compile(d->code, PCRE2_JIT_COMPLETE); // without JIT the interpreter runs
    d->matchData = pcre2_match_data_create_from_pattern(d->code, nullptr);
    d->matchContext = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(d->matchContext, limits.match);
    pcre2_set_depth_limit(d->matchContext, limits.depth);
    pcre2_set_heap_limit(d->matchContext, limits.heapKiB);
    d->jitStack = pcre2_jit_stack_create(32 * 1024, limits.jitStackBytes, nullptr);
    if (d->jitStack) pcre2_jit_stack_assign(d->matchContext, nullptr, d->jitStack);
    return true;
}

KySearch::Status KySearchPattern::matchAt(const char *text, size_t length, size_t start, Span *out)
{
    // PCRE2 answers a start past the end with an error, which would be reported below as a limit.
    // A start equal to length is allowed, since an empty match can sit at the end.
    if (!d->code || start > length) return Status::NotFound;
    const int rc = pcre2_match(d->code, reinterpret_cast<PCRE2_SPTR>(text), length, start, 0, d->matchData,
                               d->matchContext);
    if (rc == PCRE2_ERROR_NOMATCH) return Status::NotFound;
    if (rc < 0) {
        // Match, depth, heap or JIT stack limits (and anything else PCRE2 refuses).
        m_limitAt = locateLimit(text, length, start);
        return Status::LimitReached;
    }
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(d->matchData);
    out->start = ov[0];
    out->end = ov[1] < ov[0] ? ov[0] : ov[1]; // \K can end before the start
    return Status::Found;
}

size_t KySearchPattern::locateLimit(const char *text, size_t length, size_t start)
{
    // The limits count a whole call; anchored attempts one character at a time
    // find the position whose own attempt is too costly.
    for (size_t at = start; at < length; at += utf8CharLength(text, length, at)) {
        const int rc = pcre2_match(d->code, reinterpret_cast<PCRE2_SPTR>(text), length, at, PCRE2_ANCHORED,
                                   d->matchData, d->matchContext);
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) return at;
    }
    // No single position was too costly, only the call as a whole, so the place where it began is
    // reported.
    return start;
}

Status KySearchPattern::findForward(const char *text, size_t length, size_t start, Span *out)
{
    return matchAt(text, length, start, out);
}

Status KySearchPattern::findBackward(const char *text, size_t length, size_t before, Span *out)
{
    // Scan forwards from a window before the caret, widening it until a match
    // starting before the caret turns up or the window reaches the text start.
    size_t window = 4096;
    for (;;) {
        // With before at 10000 the first scan starts at 5904; the next window is 16384, so the
        // second starts at 0.
        size_t from = before > window ? before - window : 0;
        // Start on a character boundary.
        while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
            --from;
        bool found = false;
        Span last;
        size_t at = from;
        while (at < before) {
            Span m;
            const Status s = matchAt(text, length, at, &m);
            if (s == Status::LimitReached) return s;
            // A match may run past before; only its start has to lie ahead of it. Matches don't
            // overlap, since the scan goes on at the previous end: aa in aaa gives only the match
            // at 0.
            if (s == Status::NotFound || m.start >= before) break;
            last = m;
            found = true;
            at = m.end > m.start ? m.end : m.start + utf8CharLength(text, length, m.start);
        }
        if (found) {
            *out = last;
            // Refresh the match data for appendReplacement.
            Span again;
            matchAt(text, length, last.start, &again);
            return Status::Found;
        }
        if (from == 0) return Status::NotFound;
        window *= 4;
    }
}

Status KySearchPattern::forEach(const char *text, size_t length, size_t from, size_t to, const MatchFn &onMatch,
                                const std::atomic<bool> *cancel, size_t *limitAt)
{
    size_t at = from;
    // Including to lets an empty match right at the end of the range be found; at the end of the
    // text, the step of at least 1 then ends the loop.
    while (at <= to && at <= length) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return Status::Canceled;
        Span m;
        const Status s = matchAt(text, length, at, &m);
        if (s == Status::LimitReached) {
            if (limitAt) *limitAt = m_limitAt;
            return s;
        }
        if (s == Status::NotFound || m.start > to || m.end > to) break;
        if (!onMatch(m)) break;
        // An empty match moves on by one character.
        at = m.end > m.start ? m.end : m.start + utf8CharLength(text, length, m.start);
    }
    // Found means the pass ended without a limit or cancel, even with no match at all or when
    // onMatch stopped it. Callers have to count what onMatch received.
    return Status::Found;
}

// Turns the template into literal and group parts once, so that appendReplacement only has to join
// them for each match. It uses the options and group count of the compiled pattern, so compile
// comes first.
void KySearchPattern::prepareReplacement(const QString &replacement)
{
    d->replacement.clear();
    const bool substitute = (m_options & SO_REGEXP) && (m_options & SO_REGEXP_SUBSTITUTE);
    if (!substitute) {
        d->replacement.push_back({-1, replacement.toStdString()});
        return;
    }
    uint32_t groups = 0;
    if (d->code) pcre2_pattern_info(d->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty()) d->replacement.push_back({-1, literal.toStdString()});
        literal.clear();
    };
    auto group = [&](int n) {
        flush();
        d->replacement.push_back({n, {}});
    };
    const qsizetype n = replacement.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacement[i];
        const QChar next = i + 1 < n ? replacement[i + 1] : QChar();
        if ((c == u'$' || c == u'\\') && isDigit(next)) {
            int g = next.unicode() - u'0';
            ++i;
            // A second digit is taken only if that group exists: with 5 groups, $12 is group 1
            // followed by the text 2; with 12 groups it is group 12.
            if (i + 1 < n && isDigit(replacement[i + 1]) &&
                g * 10 + (replacement[i + 1].unicode() - u'0') <= int(groups)) {
                g = g * 10 + (replacement[i + 1].unicode() - u'0');
                ++i;
            }
            group(g);
            continue;
        }
        if (c == u'\\') {
            // At the end of the template next is a null character, so a final backslash is kept as
            // text, as is one before a character not listed here.
            const char16_t esc = next.unicode();
            if (esc == u'\\' || esc == u'n' || esc == u'r' || esc == u't') {
                literal += esc == u'n'   ? QChar(u'\n')
                           : esc == u'r' ? QChar(u'\r')
                           : esc == u't' ? QChar(u'\t')
                                         : QChar(u'\\');
                ++i;
                continue;
            }
        }
        if (c == u'$' && next == u'$') {
            literal += u'$';
            ++i;
            continue;
        }
        if (c == u'$' && next == u'&') {
            group(0);
            ++i;
            continue;
        }
        if (c == u'$' && next == u'{') {
            const qsizetype close = replacement.indexOf(u'}', i + 2);
            // Fails for a missing brace (-1) and for an empty name, which then stay as text.
            // Braces also separate a group from a digit that follows, as in ${1}0.
            if (close > i + 2) {
                const QString name = replacement.mid(i + 2, close - i - 2);
                bool numeric = false;
                int g = name.toInt(&numeric);
                if (!numeric && d->code) {
                    const QByteArray utf8 = name.toUtf8();
                    g = pcre2_substring_number_from_name(d->code, reinterpret_cast<PCRE2_SPTR>(utf8.constData()));
                }
                // A name that no group has gives a negative number, so ${name} is kept as written.
                if (g >= 0) {
                    group(g);
                    i = close;
                    continue;
                }
            }
        }
        literal += c;
    }
    flush();
}

// The groups are stored as offsets only, so text must hold the same bytes the last match ran on,
// and no other match call may come in between.
void KySearchPattern::appendReplacement(std::string &out, const char *text) const
{
    const PCRE2_SIZE *ov = d->matchData ? pcre2_get_ovector_pointer(d->matchData) : nullptr;
    const uint32_t pairs = d->matchData ? pcre2_get_ovector_count(d->matchData) : 0;
    for (const Part &p : d->replacement) {
        if (p.group < 0) {
            out += p.literal;
            continue;
        }
        if (!ov || uint32_t(p.group) >= pairs) continue;
        const PCRE2_SIZE s = ov[2 * p.group], e = ov[2 * p.group + 1];
        // A group that took no part in the match is unset and adds nothing; an end before the
        // start can come from \K.
        if (s == PCRE2_UNSET || e < s) continue;
        out.append(text + s, e - s);
    }
}

int64_t lineOfPosition(const char *text, size_t length, size_t position)
{
    int64_t line = 1;
    const size_t end = position < length ? position : length;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n')
            ++line;
        else if (text[i] == '\r' && !(i + 1 < length && text[i + 1] == '\n'))
            ++line;
    }
    return line;
}

QString limitMessage(int64_t line)
{
    return QStringLiteral("The search stopped at line %1: the regular expression needs more work than allowed "
                          "there. Try a simpler pattern.")
        .arg(line);
}

QString patternErrorMessage(const KySearchPattern &pattern)
{
    return QStringLiteral("The regular expression is not valid: %1 (at character %2).")
        .arg(pattern.errorText())
        .arg(pattern.errorOffset() + 1);
}

} // namespace KySearch
