#pragma once
// Regular expressions over UTF-16 text (PCRE2): matching and replacing for
// the string classes.
#include <cstddef>
#include <memory>
#include <string>

namespace kycrt {

// Pattern options, as bits of one option word.
enum TRegExOption : unsigned {
    roNone = 0,
    roIgnoreCase = 0x01,
    roMultiLine = 0x02,
    roExplicitCapture = 0x04,
    roCompiled = 0x08,
    roSingleLine = 0x10,
    roIgnorePatternSpace = 0x20,
    roNotEmpty = 0x40,
};
using TRegExOptions = unsigned;

// True when the pattern matches somewhere in the subject.  A malformed
// pattern gives false and sets *badPattern (when given); a subject that is not
// valid UTF-16, or a match the engine gives up on (a match limit), gives false.
bool regExIsMatch(const char16_t *subject, size_t subjectLength, const char16_t *pattern, size_t patternLength,
                  TRegExOptions options, bool *badPattern = nullptr);

// regExIsMatch that keeps its last few patterns compiled, with what matching
// them needs: a caller matching them against many subjects allocates nothing
// after the first match.  Not for concurrent use.
class RegExMatcher {
public:
    RegExMatcher();
    ~RegExMatcher();
    RegExMatcher(const RegExMatcher &) = delete;
    RegExMatcher &operator=(const RegExMatcher &) = delete;
    bool isMatch(const char16_t *subject, size_t subjectLength, const char16_t *pattern, size_t patternLength,
                 TRegExOptions options, bool *badPattern = nullptr);

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

// Every match of the pattern in the subject replaced, into out.  The
// replacement refers to the match: $1 or \1 (two digits when that group
// exists), ${name} or ${12}, $& or $0 the whole match, $` the text before it,
// $' the text after it, $_ the whole subject; $$ is a dollar sign and \\ a
// backslash.  A malformed pattern gives false (out untouched, *badPattern set);
// so does a match that fails in the engine (a match limit, say), with
// *badPattern clear.
bool regExReplace(std::u16string &out, const char16_t *subject, size_t subjectLength, const char16_t *pattern,
                  size_t patternLength, const char16_t *replacement, size_t replacementLength, TRegExOptions options,
                  bool *badPattern = nullptr);

} // namespace kycrt
