#include "engine/EnginePhpLexer.h"

#include <type_traits>
#include <vector>

namespace qve {

namespace {

constexpr size_t npos = size_t(-1);

template <typename C>
class PhpLexer {
public:
    explicit PhpLexer(std::basic_string_view<C> t) : t_(t) {}

    size_t close(size_t i)
    {
        // The code's own frame, then a string's and the code inside it
        // ("{$...}"), as deep as they nest: a stack, never recursion.
        frames_.push_back({Frame::Code, 0, 0, 0, 0});
        while (i < t_.size()) {
            const Frame f = frames_.back();
            size_t next = npos;
            switch (f.kind) {
            case Frame::Code: next = code(i); break;
            case Frame::Quoted: next = quoted(i, f.quote); break;
            case Frame::Heredoc: next = heredoc(i, f); break;
            }
            if (next == kClosed) return i;
            if (next == npos) return npos;
            i = next;
        }
        return npos;
    }

private:
    struct Frame {
        enum Kind { Code, Quoted, Heredoc } kind;
        C quote;
        size_t depth;              // braces open in code inside a string
        size_t label, labelLength; // a heredoc's closing label
    };
    static constexpr size_t kClosed = npos - 1; // "?>" at the position given

    C at(size_t i) const { return i < t_.size() ? t_[i] : C(0); }
    // bytes and units past ASCII are letters to PHP
    static bool isLetter(C c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || std::make_unsigned_t<C>(c) >= 0x80;
    }
    static bool isWordPart(C c) { return isLetter(c) || (c >= '0' && c <= '9'); }
    static C lower(C c) { return c >= 'A' && c <= 'Z' ? C(c + 32) : c; }

    // One step in code: the position after what starts at i, kClosed at a
    // "?>" there, npos when what starts there runs to the end of the text.
    size_t code(size_t i)
    {
        const C c = t_[i];
        if (c == '?' && at(i + 1) == '>') return kClosed;
        if ((c == '#' && at(i + 1) != '[') || (c == '/' && at(i + 1) == '/')) {
            // a line comment ends at the line's end or at "?>", which still ends the block
            for (size_t k = i + (c == '#' ? 1 : 2); k < t_.size(); ++k) {
                if (t_[k] == '\n' || t_[k] == '\r') return k;
                if (t_[k] == '?' && at(k + 1) == '>') return k;
            }
            return npos;
        }
        if (c == '/' && at(i + 1) == '*') {
            for (size_t k = i + 2; k + 1 < t_.size(); ++k)
                if (t_[k] == '*' && t_[k + 1] == '/') return k + 2;
            return npos;
        }
        if (c == '\'') {
            for (size_t k = i + 1; k < t_.size(); ++k) {
                if (t_[k] == '\\')
                    ++k;
                else if (t_[k] == '\'')
                    return k + 1;
            }
            return npos;
        }
        if (c == '"' || c == '`') {
            frames_.push_back({Frame::Quoted, c, 0, 0, 0});
            return i + 1;
        }
        if (c == '<' && at(i + 1) == '<' && at(i + 2) == '<') return hereStart(i);
        const bool inString = frames_.size() > 1;
        if (c == '{' && inString) {
            ++frames_.back().depth;
            return i + 1;
        }
        if (c == '}' && inString) {
            if (frames_.back().depth == 0)
                frames_.pop_back();
            else
                --frames_.back().depth;
            return i + 1;
        }
        if (c == '$') { // a variable's name is no keyword
            size_t k = i + 1;
            while (k < t_.size() && isWordPart(t_[k]))
                ++k;
            return k;
        }
        if (isWordPart(c)) {
            size_t k = i;
            while (k < t_.size() && isWordPart(t_[k]))
                ++k;
            const bool member = i >= 2 &&
                                ((t_[i - 1] == '>' && t_[i - 2] == '-') || (t_[i - 1] == ':' && t_[i - 2] == ':'));
            if (!member && isHaltCompiler(i, k)) return npos;
            return k;
        }
        return i + 1;
    }

    bool isHaltCompiler(size_t from, size_t to) const
    {
        constexpr std::string_view kWord = "__halt_compiler";
        if (to - from != kWord.size()) return false;
        for (size_t k = 0; k < kWord.size(); ++k)
            if (lower(t_[from + k]) != C(kWord[k])) return false;
        return true;
    }

    // "<<<" opens a heredoc or nowdoc when a label and a line end follow;
    // otherwise it is an operator.
    size_t hereStart(size_t i)
    {
        size_t k = i + 3;
        while (at(k) == ' ' || at(k) == '\t')
            ++k;
        C quote = 0;
        if (at(k) == '\'' || at(k) == '"') quote = t_[k++];
        const size_t label = k;
        if (!isLetter(at(k))) return i + 2;
        while (isWordPart(at(k)))
            ++k;
        const size_t labelLength = k - label;
        if (quote) {
            if (at(k) != quote) return i + 2;
            ++k;
        }
        if (at(k) == '\r') {
            ++k;
            if (at(k) == '\n') ++k;
        } else if (at(k) == '\n') {
            ++k;
        } else {
            return i + 2;
        }
        const Frame f{Frame::Heredoc, 0, 0, label, labelLength};
        if (quote != '\'') {
            frames_.push_back(f);
            return k;
        }
        // a nowdoc is text to its closing label
        for (size_t line = k; line < t_.size();) {
            if (const size_t end = closingLabel(line, f); end != npos) return end;
            while (line < t_.size() && t_[line] != '\n' && t_[line] != '\r')
                ++line;
            ++line;
        }
        return npos;
    }

    // The end of the closing label when the line starting at i is the
    // heredoc's last: blanks, the label, and no letter or digit after it.
    size_t closingLabel(size_t i, const Frame &f) const
    {
        while (at(i) == ' ' || at(i) == '\t')
            ++i;
        for (size_t k = 0; k < f.labelLength; ++k)
            if (at(i + k) != t_[f.label + k]) return npos;
        return isWordPart(at(i + f.labelLength)) ? npos : i + f.labelLength;
    }

    // Text with escapes and code inside it, as in a double-quoted string.
    size_t interpolated(size_t i)
    {
        const C c = t_[i];
        if (c == '\\') return i + 2;
        if (c == '{' && at(i + 1) == '$') {
            frames_.push_back({Frame::Code, 0, 0, 0, 0});
            return i + 1;
        }
        if (c == '$' && at(i + 1) == '{') {
            frames_.push_back({Frame::Code, 0, 0, 0, 0});
            return i + 2;
        }
        return i + 1;
    }

    size_t quoted(size_t i, C quote)
    {
        if (t_[i] == quote) {
            frames_.pop_back();
            return i + 1;
        }
        return interpolated(i);
    }

    size_t heredoc(size_t i, const Frame &f)
    {
        const bool lineStart = t_[i - 1] == '\n' || t_[i - 1] == '\r';
        if (lineStart) {
            if (const size_t end = closingLabel(i, f); end != npos) {
                frames_.pop_back();
                return end;
            }
        }
        return interpolated(i);
    }

    std::basic_string_view<C> t_;
    std::vector<Frame> frames_;
};

template <typename C>
size_t blockClose(std::basic_string_view<C> t, size_t open)
{
    const auto lower = [&](size_t k) {
        const C c = k < t.size() ? t[k] : C(0);
        return c >= 'A' && c <= 'Z' ? C(c + 32) : c;
    };
    if (lower(open + 2) == '=') return PhpLexer<C>(t).close(open + 3);
    if (lower(open + 2) == 'p' && lower(open + 3) == 'h' && lower(open + 4) == 'p')
        return PhpLexer<C>(t).close(open + 5);
    for (size_t k = open + 2; k + 1 < t.size(); ++k)
        if (t[k] == '?' && t[k + 1] == '>') return k;
    return npos;
}

} // namespace

size_t phpBlockClose(std::string_view text, size_t open) { return blockClose(text, open); }

size_t phpBlockClose(std::u16string_view text, size_t open) { return blockClose(text, open); }

} // namespace qve
