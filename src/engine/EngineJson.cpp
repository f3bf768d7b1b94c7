// JSON documents checked against RFC 8259: the first syntax error ends the
// check; duplicate member names are reported as warnings.
#include <algorithm>
#include <set>

#include "engine/EngineInternal.h"

namespace qve {

namespace {

// A recursive descent over the text's UTF-16 units that builds no document and leaves only
// messages. value() looks at one character and hands over to object(), array(), string(), number()
// or literal(), and the two containers call value() again one level deeper. All of them move one
// shared position, pos_, forward past what they accept. fail() records an error and throws, which
// unwinds the whole recursion to run(), whereas add() alone records a warning and lets the parse
// go on.
enum JsonMessageId {
    kJsonEmpty = 19001,
    kJsonUnexpected = 19002,
    kJsonTrailingComma = 19003,
    kJsonBadString = 19004,
    kJsonBadEscape = 19005,
    kJsonBadNumber = 19006,
    kJsonTrailingText = 19007,
    kJsonDuplicateKey = 19008,
    kJsonTooDeep = 19009,
    // Used where the text ends inside a string, before a member name or where a value is due. An
    // end where ':', ',' or a closing bracket is due gives kJsonUnexpected instead.
    kJsonUnterminated = 19010,
};

// Bounds the recursion, and with it the stack. The outermost value has depth 0, so 513 nested
// arrays pass if the innermost is empty, while a value inside that one has depth 513 and fails.
constexpr int kMaxDepth = 512;

// Carries nothing, as fail() has already stored the message when it throws this.
struct SyntaxError {};

class JsonChecker {
public:
    JsonChecker(const u16 &t, std::vector<Message> &out) : t_(t), out_(out)
    {
        // The entry for offset 0 gives every offset a line start at or before it, which the search
        // in add() relies on. Only '\n' opens a line, so "\r\n" counts once.
        lineStarts_.push_back(0);
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i] == u'\n') lineStarts_.push_back(i + 1);
    }

    void run()
    {
        try {
            // A leading byte order mark is skipped as it is not JSON white space and value() would
            // reject it. Offsets still count it.
            if (pos_ < t_.size() && t_[pos_] == 0xFEFF) ++pos_;
            ws();
            if (pos_ >= t_.size()) fail(kJsonEmpty, pos_, "The document is empty: a JSON text holds one value.");
            value(0);
            ws();
            // One value was read in full, so anything left is an error: "1 2" fails at the 2.
            if (pos_ < t_.size())
                fail(kJsonTrailingText, pos_, "Unexpected text after the JSON value: " + describe(pos_) + ".");
        } catch (const SyntaxError &) {}
    }

private:
    void add(int type, int id, size_t at, size_t len, const std::string &text)
    {
        Message m;
        m.type = type;
        const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at) - 1;
        m.line = int64_t(it - lineStarts_.begin()) + 1;
        m.column = int64_t(at - *it) + 1;
        m.length = int64_t(std::max<size_t>(len, 1));
        m.id = id;
        m.text = fromUtf8(text);
        m.category = u"JSON";
        m.key = lit(type == QVE_MSG_ERROR ? "json_syntax" : "json_duplicate_key");
        out_.push_back(std::move(m));
    }

    // Never returns, so callers may go on as if the condition they tested were false.
    [[noreturn]] void fail(int id, size_t at, const std::string &text)
    {
        add(QVE_MSG_ERROR, id, at, 1, text);
        throw SyntaxError();
    }

    std::string describe(size_t at) const
    {
        if (at >= t_.size()) return "the end of the document";
        const char16_t c = t_[at];
        // Printable ASCII is shown quoted, anything else by its code unit: a newline reads U+000A.
        // A character outside the 16-bit range shows only its first surrogate.
        if (c >= 0x20 && c < 0x7F) return std::string("'") + char(c) + "'";
        char buf[16];
        snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
        return buf;
    }

    void ws()
    {
        while (pos_ < t_.size() && (t_[pos_] == u' ' || t_[pos_] == u'\t' || t_[pos_] == u'\n' || t_[pos_] == u'\r'))
            ++pos_;
    }

    // Expects white space to be skipped already and leaves pos_ just behind the value. What
    // follows is for the caller to judge.
    void value(int depth)
    {
        if (depth > kMaxDepth) fail(kJsonTooDeep, pos_, "The values are nested too deeply.");
        if (pos_ >= t_.size()) fail(kJsonUnterminated, pos_, "The document ends where a value was expected.");
        // The first character settles the kind of value, with no backtracking.
        const char16_t c = t_[pos_];
        if (c == u'{')
            object(depth);
        else if (c == u'[')
            array(depth);
        else if (c == u'"')
            string();
        else if (c == u'-' || (c >= u'0' && c <= u'9'))
            number();
        else if (literal(u"true") || literal(u"false") || literal(u"null")) {
        } else
            fail(kJsonUnexpected, pos_, "Expected a value but found " + describe(pos_) + ".");
    }

    bool literal(const char16_t *word)
    {
        const size_t n = std::char_traits<char16_t>::length(word);
        // compare() cuts the range at the end of the text, so a shortened word such as "tru" is
        // merely unequal. The character behind the word is not looked at: in "truex" the caller
        // reports the x.
        if (t_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }

    void object(int depth)
    {
        ++pos_;
        ws();
        // One set for each object, so the same name in a nested object is no duplicate.
        std::set<u16> keys;
        if (pos_ < t_.size() && t_[pos_] == u'}') {
            ++pos_;
            return;
        }
        for (;;) {
            ws();
            if (pos_ >= t_.size()) fail(kJsonUnterminated, pos_, "The document ends inside an object.");
            if (t_[pos_] != u'"')
                fail(kJsonUnexpected, pos_, "Expected a member name (a string) but found " + describe(pos_) + ".");
            const size_t keyAt = pos_;
            const u16 key = string();
            if (!keys.insert(key).second)
                add(QVE_MSG_WARNING, kJsonDuplicateKey, keyAt, pos_ - keyAt,
                    "Duplicate member name \"" + toUtf8(key) + "\" in this object.");
            ws();
            if (pos_ >= t_.size() || t_[pos_] != u':')
                fail(kJsonUnexpected, pos_, "Expected ':' after the member name but found " + describe(pos_) + ".");
            ++pos_;
            ws();
            value(depth + 1);
            ws();
            if (pos_ < t_.size() && t_[pos_] == u',') {
                const size_t comma = pos_;
                ++pos_;
                ws();
                // Tested here because the loop's start would report '}' merely as a missing member
                // name. The error is placed at the bracket, not the comma.
                if (pos_ < t_.size() && t_[pos_] == u'}') {
                    (void)comma;
                    fail(kJsonTrailingComma, pos_,
                         "Expected a member name after ',' but found '}': "
                         "a trailing comma is not allowed.");
                }
                continue;
            }
            if (pos_ < t_.size() && t_[pos_] == u'}') {
                ++pos_;
                return;
            }
            fail(kJsonUnexpected, pos_, "Expected ',' or '}' but found " + describe(pos_) + ".");
        }
    }

    void array(int depth)
    {
        ++pos_;
        ws();
        if (pos_ < t_.size() && t_[pos_] == u']') {
            ++pos_;
            return;
        }
        for (;;) {
            ws();
            value(depth + 1);
            ws();
            if (pos_ < t_.size() && t_[pos_] == u',') {
                ++pos_;
                ws();
                // Only a closing bracket counts as a trailing comma. "[1,,2]" goes round again and
                // value() rejects the second comma.
                if (pos_ < t_.size() && t_[pos_] == u']')
                    fail(kJsonTrailingComma, pos_,
                         "Expected a value after ',' but found ']': "
                         "a trailing comma is not allowed.");
                continue;
            }
            if (pos_ < t_.size() && t_[pos_] == u']') {
                ++pos_;
                return;
            }
            fail(kJsonUnexpected, pos_, "Expected ',' or ']' but found " + describe(pos_) + ".");
        }
    }

    static int hex(char16_t c)
    {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    }

    // Starts at the opening quote, ends behind the closing one and returns the decoded text.
    // object() needs it for names; value() drops it.
    u16 string()
    {
        ++pos_;
        u16 s;
        for (;;) {
            if (pos_ >= t_.size()) fail(kJsonUnterminated, pos_, "The document ends inside a string.");
            const char16_t c = t_[pos_];
            if (c == u'"') {
                ++pos_;
                return s;
            }
            if (c < 0x20)
                fail(kJsonBadString, pos_, "A control character (" + describe(pos_) + ") must be escaped in a string.");
            if (c == u'\\') {
                // Keeps the backslash's position, so that a bad escape is reported where it
                // begins.
                const size_t at = pos_;
                ++pos_;
                if (pos_ >= t_.size()) fail(kJsonUnterminated, pos_, "The document ends inside a string.");
                const char16_t e = t_[pos_];
                switch (e) {
                case u'"': s += u'"'; break;
                case u'\\': s += u'\\'; break;
                case u'/': s += u'/'; break;
                case u'b': s += u'\b'; break;
                case u'f': s += u'\f'; break;
                case u'n': s += u'\n'; break;
                case u'r': s += u'\r'; break;
                case u't': s += u'\t'; break;
                case u'u': {
                    int v = 0;
                    for (int k = 1; k <= 4; ++k) {
                        const int h = pos_ + k < t_.size() ? hex(t_[pos_ + k]) : -1;
                        if (h < 0) fail(kJsonBadEscape, at, "A \\u escape needs four hexadecimal digits.");
                        v = v * 16 + h;
                    }
                    // Each escape adds one code unit, so a surrogate pair forms from two escapes
                    // in a row. A lone surrogate is accepted.
                    s += char16_t(v);
                    // Moves to the last digit; the increment after the switch, shared by all
                    // escapes, steps past it.
                    pos_ += 4;
                    break;
                }
                default: fail(kJsonBadEscape, at, "Unknown escape \\" + describe(pos_) + " in a string.");
                }
                ++pos_;
                continue;
            }
            s += c;
            ++pos_;
        }
    }

    // Checks the form only and computes no value, so size and precision have no limit. It stops at
    // the first character that cannot continue the number.
    void number()
    {
        const size_t start = pos_;
        auto digit = [&](size_t at) { return at < t_.size() && t_[at] >= u'0' && t_[at] <= u'9'; };
        if (t_[pos_] == u'-') ++pos_;
        // value() comes here only on '-' or a digit, so this can fail only after a minus sign.
        if (!digit(pos_)) fail(kJsonBadNumber, start, "A number needs a digit after '-'.");
        if (t_[pos_] == u'0') {
            // A zero stands alone as the integer part: "0.5" and "-0" pass, "012" fails at its
            // start.
            ++pos_;
            if (digit(pos_)) fail(kJsonBadNumber, start, "A number must not start with a leading zero.");
        } else
            while (digit(pos_))
                ++pos_;
        if (pos_ < t_.size() && t_[pos_] == u'.') {
            ++pos_;
            if (!digit(pos_)) fail(kJsonBadNumber, pos_, "A number needs a digit after '.'.");
            while (digit(pos_))
                ++pos_;
        }
        if (pos_ < t_.size() && (t_[pos_] == u'e' || t_[pos_] == u'E')) {
            ++pos_;
            if (pos_ < t_.size() && (t_[pos_] == u'+' || t_[pos_] == u'-')) ++pos_;
            if (!digit(pos_)) fail(kJsonBadNumber, pos_, "A number needs a digit in its exponent.");
            while (digit(pos_))
                ++pos_;
        }
    }

    // Text and message list are held by reference and must outlive the checker.
    const u16 &t_;
    std::vector<Message> &out_;
    std::vector<size_t> lineStarts_;
    // Next unit to read, never beyond t_.size(). It is not reset, so a checker serves for one
    // run().
    size_t pos_ = 0;
};

} // namespace

// Messages are appended, and what `out` already holds is kept. Warnings found before a syntax
// error stay in front of it.
void jsonCheck(const u16 &text, std::vector<Message> &out) { JsonChecker(text, out).run(); }

} // namespace qve
