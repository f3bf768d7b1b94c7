#pragma once
// The one search engine of find, replace and replace-all: PCRE2 (8-bit, JIT)
// run directly on a document's UTF-8 bytes, so match positions are Scintilla
// positions.  Literal text is a literal pattern; regular expressions are
// Unicode-aware (case folding, word characters), ^ and $ match at every line
// start and end whatever the line ends, and matches may span lines.  Every
// attempt runs under match, depth and heap limits with a bounded JIT stack:
// a runaway pattern stops with LimitReached instead of hanging.
//
// A KySearchPattern is used by one thread at a time.
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KySearch {

// Search options, one bit each in this order.
constexpr unsigned SO_CASE_SENSITIVE = 0x1;
constexpr unsigned SO_REGEXP = 0x2;
constexpr unsigned SO_REGEXP_SUBSTITUTE = 0x4;
constexpr unsigned SO_WHOLE_WORDS = 0x8;
constexpr unsigned SO_CONFIRM_REPLACE = 0x10;

// Byte range [start, end) of a match.
struct Span {
    size_t start = 0, end = 0;
};

enum class Status { Found, NotFound, LimitReached, Canceled };

// The limits of one match attempt.
struct Limits {
    uint32_t match = 5'000'000;
    uint32_t depth = 10'000;
    uint32_t heapKiB = 64 * 1024;
    size_t jitStackBytes = 1024 * 1024;
};

class KySearchPattern {
public:
    KySearchPattern();
    ~KySearchPattern();
    KySearchPattern(const KySearchPattern &) = delete;
    KySearchPattern &operator=(const KySearchPattern &) = delete;

    // False for a malformed pattern: errorText() and errorOffset() (UTF-16
    // units into the search text) say why.  An empty search text is malformed too.
    bool compile(const QString &search, unsigned options, const Limits &limits = Limits());
    bool isValid() const;
    QString errorText() const { return m_errorText; }
    int errorOffset() const { return m_errorOffset; }
    unsigned options() const { return m_options; }

    // The first match starting at or after start.
    Status findForward(const char *text, size_t length, size_t start, Span *out);
    // The last match starting before `before` (matches found scanning forwards).
    Status findBackward(const char *text, size_t length, size_t before, Span *out);
    // Every match in [from, to): each is handed to onMatch (false stops).  The
    // cancel flag is polled between matches.  limitAt gets the byte where a
    // limit was reached.
    using MatchFn = std::function<bool(const Span &)>;
    Status forEach(const char *text, size_t length, size_t from, size_t to, const MatchFn &onMatch,
                   const std::atomic<bool> *cancel = nullptr, size_t *limitAt = nullptr);

    // The replacement text for the last match found (substitution only with
    // SO_REGEXP | SO_REGEXP_SUBSTITUTE; otherwise the text as it is).
    void prepareReplacement(const QString &replacement);
    void appendReplacement(std::string &out, const char *text) const;

    // Where the last LimitReached happened (byte position of the attempt).
    size_t limitPosition() const { return m_limitAt; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_errorText;
    int m_errorOffset = -1;
    unsigned m_options = 0;
    size_t m_limitAt = 0;
    Status matchAt(const char *text, size_t length, size_t start, Span *out);
    size_t locateLimit(const char *text, size_t length, size_t start);
};

// A line number (1-based) from a byte position of UTF-8 text (CRLF, LF, CR).
int64_t lineOfPosition(const char *text, size_t length, size_t position);
// The status text for a limit reached at a 1-based line.
QString limitMessage(int64_t line);
// The dialog text for a malformed pattern.
QString patternErrorMessage(const KySearchPattern &pattern);

} // namespace KySearch
