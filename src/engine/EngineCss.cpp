// The CSS checker's tokenizer and parser.  Blocks are followed with an
// explicit stack, never by recursion, so a sheet of any nesting depth is read
// in one pass; component values nest only inside a declaration, where depth
// is bounded.  Each finding is placed at its cause: an unclosed block at its
// brace, a missing ";" where it belongs, an unknown name at the name.
#include <QString>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/EngineCss.h"
#include "engine/EngineCssTokens.h"

namespace qve {

namespace {

constexpr size_t kMaxUnclosedReports = 10; // past these, more unclosed braces say nothing new
// components() calls itself once per nested block, so this bounds the call stack; a value that
// goes deeper is left unjudged, without a finding.
constexpr int kMaxValueDepth = 64;

bool isNewline(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\f'; }
bool isWs(char16_t c) { return c == u' ' || c == u'\t' || isNewline(c); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// Units from 0x80 up count as name characters, so both halves of a surrogate pair pass and a
// non-ASCII name stays whole. "-" is left out, because whether it starts a name depends on what
// follows; startsIdent() decides that.
bool isNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80; }
bool isName(char16_t c) { return isNameStart(c) || isDigit(c) || c == u'-'; }

// ---- tokenizer (CSS Syntax Level 3, section 4) ------------------------------

class Tokenizer {
public:
    // Keeps references only, so the text and the findings list must outlive the tokenizer.
    Tokenizer(const u16 &t, std::vector<CssFinding> &findings) : t_(t), findings_(findings) {}

    std::vector<CssToken> run()
    {
        std::vector<CssToken> out;
        for (;;) {
            comments();
            if (i_ >= t_.size()) break;
            out.push_back(next());
        }
        return out;
    }

private:
    // Past the end this reads as 0, which none of the character tests accepts, so look-ahead such
    // as at(i_ + 2) needs no bounds check. A real NUL in the text reads the same, so loops that
    // must reach the end compare i_ with the size instead.
    char16_t at(size_t k) const { return k < t_.size() ? t_[k] : 0; }

    void comments()
    {
        while (at(i_) == u'/' && at(i_ + 1) == u'*') {
            const size_t end = t_.find(u"*/", i_ + 2);
            if (end == u16::npos) {
                findings_.push_back({QVE_MSG_ERROR, kMsgCssUnclosedComment, i_, 2,
                                     u"Unclosed comment: \"/*\" has no matching \"*/\"", u16(),
                                     u"css_unclosed_comment"});
                // The rest of the text is swallowed by the comment; with the cursor at the end,
                // run() stops without another token.
                i_ = t_.size();
                return;
            }
            i_ = end + 2;
        }
    }

    // A backslash before a line break, or as the last unit, is no escape, so a name ends in front
    // of it.
    bool validEscape(size_t k) const { return at(k) == u'\\' && k + 1 < t_.size() && !isNewline(at(k + 1)); }

    // A leading "-" is not enough: "-a" and "--x" start a name, "-5" and a lone "-" do not.
    bool startsIdent(size_t k) const
    {
        if (at(k) == u'-') return isNameStart(at(k + 1)) || at(k + 1) == u'-' || validEscape(k + 1);
        if (isNameStart(at(k))) return true;
        return validEscape(k);
    }

    // Looks ahead as far as needed to tell ".5" and "+.5" from a lone "." or "+", which become
    // delimiters. In "5." the dot is not part of the number, since numeric() also wants a digit
    // after it.
    bool startsNumber(size_t k) const
    {
        if (at(k) == u'+' || at(k) == u'-') {
            if (isDigit(at(k + 1))) return true;
            return at(k + 1) == u'.' && isDigit(at(k + 2));
        }
        if (at(k) == u'.') return isDigit(at(k + 1));
        return isDigit(at(k));
    }

    // Reads one escape with the cursor on its backslash and appends the decoded character. "\41 b"
    // adds "A" and takes the space with it, so the space does not end the name and "b" still
    // belongs to it.
    void escape(u16 &out)
    {
        ++i_; // the backslash
        if (i_ >= t_.size()) {
            out += char16_t(0xFFFD);
            return;
        }
        if (!isHex(t_[i_])) {
            // Any unit that is not a hex digit stands for itself, so "\{" puts a brace into the
            // name instead of opening a block.
            out += t_[i_++];
            return;
        }
        uint32_t cp = 0;
        // Six digits at most give 0xFFFFFF, which cannot overflow cp; a seventh digit is ordinary
        // text again. Setting bit 0x20 folds "A" to "F" onto the lower-case letters.
        for (int n = 0; n < 6 && i_ < t_.size() && isHex(t_[i_]); ++n, ++i_)
            cp = cp * 16 + uint32_t(isDigit(t_[i_]) ? t_[i_] - u'0' : (t_[i_] | 0x20) - u'a' + 10);
        // One whitespace character after the digits ends the escape and belongs to it; CR LF
        // counts as one.
        if (i_ < t_.size() && isWs(t_[i_])) i_ += (t_[i_] == u'\r' && at(i_ + 1) == u'\n') ? 2 : 1;
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        // Characters above 0xFFFF need a surrogate pair: for 0x1F600 the rest is 0xF600, whose
        // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }

    u16 name()
    {
        u16 out;
        while (i_ < t_.size()) {
            if (isName(t_[i_]))
                out += t_[i_++];
            else if (validEscape(i_))
                escape(out);
            else
                break;
        }
        return out;
    }

    // The token ends where the cursor stands now, so this is called only after the token's text
    // has been read.
    CssToken make(CssTok type, size_t from)
    {
        CssToken tok;
        tok.type = type;
        tok.from = from;
        tok.to = i_;
        return tok;
    }

    // Reads one token at the cursor, which must be inside the text. The order of the tests
    // matters: numbers come before names so that "-5" is a number, and single characters come
    // last, once nothing longer fits.
    CssToken next()
    {
        const size_t from = i_;
        const char16_t c = t_[i_];
        if (isWs(c)) {
            while (i_ < t_.size() && isWs(t_[i_]))
                ++i_;
            return make(CssTok::Whitespace, from);
        }
        if (c == u'"' || c == u'\'') return string(c);
        if (c == u'#' && (isName(at(i_ + 1)) || validEscape(i_ + 1))) {
            ++i_;
            // Asked before name() moves the cursor: "#top" could be an identifier and "#123" could
            // not. Both are hash tokens, as colours need, but selectorShapes() accepts only the
            // first as an ID.
            const bool identHash = startsIdent(i_);
            u16 v = name();
            CssToken tok = make(CssTok::Hash, from);
            tok.value = std::move(v);
            tok.identHash = identHash;
            return tok;
        }
        if (startsNumber(i_)) return numeric();
        // This must come before the name test, because "--" alone would already start an
        // identifier and swallow the dashes of "-->".
        if (c == u'-' && at(i_ + 1) == u'-' && at(i_ + 2) == u'>') {
            i_ += 3;
            return make(CssTok::Cdc, from);
        }
        if (startsIdent(i_)) return identLike();
        if (c == u'<' && t_.compare(i_, 4, u"<!--") == 0) {
            i_ += 4;
            return make(CssTok::Cdo, from);
        }
        if (c == u'@' && startsIdent(i_ + 1)) {
            ++i_;
            u16 v = name();
            CssToken tok = make(CssTok::AtKeyword, from);
            tok.value = std::move(v);
            return tok;
        }
        ++i_;
        switch (c) {
        case u'(': return make(CssTok::LParen, from);
        case u')': return make(CssTok::RParen, from);
        case u'[': return make(CssTok::LBracket, from);
        case u']': return make(CssTok::RBracket, from);
        case u'{': return make(CssTok::LBrace, from);
        case u'}': return make(CssTok::RBrace, from);
        case u',': return make(CssTok::Comma, from);
        case u':': return make(CssTok::Colon, from);
        case u';': return make(CssTok::Semicolon, from);
        default: break;
        }
        // What is left keeps its character, so the parser can ask for it with isDelim(): the "."
        // of a class, a combinator, the "!" of "!important".
        CssToken tok = make(CssTok::Delim, from);
        tok.delim = c;
        return tok;
    }

    // Called with the cursor on the opening quote. A line break ends an unclosed string but is not
    // consumed, so the text after it is tokenized normally and one missing quote does not hide the
    // rest of the sheet.
    CssToken string(char16_t quote)
    {
        const size_t from = i_++;
        u16 v;
        while (i_ < t_.size()) {
            const char16_t c = t_[i_];
            if (c == quote) {
                ++i_;
                CssToken tok = make(CssTok::String, from);
                tok.value = std::move(v);
                return tok;
            }
            if (isNewline(c)) break;
            if (c == u'\\') {
                // A backslash as the very last unit is dropped; the loop then ends and the string
                // is reported as unclosed.
                if (i_ + 1 >= t_.size()) {
                    ++i_;
                    continue;
                }
                // A backslash before a line break continues the string on the next line and adds
                // nothing to its value. CR LF makes three units to skip instead of two.
                if (isNewline(t_[i_ + 1])) {
                    i_ += (t_[i_ + 1] == u'\r' && at(i_ + 2) == u'\n') ? 3 : 2;
                    continue;
                }
                escape(v);
                continue;
            }
            v += c;
            ++i_;
        }
        findings_.push_back({QVE_MSG_ERROR, kMsgCssUnclosedString, from, 1,
                             u"Unclosed string: the quote has no closing " + u16(1, quote) + u" on its line", u16(),
                             u"css_unclosed_string"});
        CssToken tok = make(CssTok::BadString, from);
        tok.value = std::move(v);
        return tok;
    }

    // Reads a number and then looks at what touches it: a name makes it a dimension, "%" a
    // percentage. A plain number carries its text as written, except that a zero in any spelling,
    // such as "-0" or "0.0", carries "0", so one comparison finds them all.
    CssToken numeric()
    {
        const size_t from = i_;
        bool integer = true, zero = true;
        if (at(i_) == u'+' || at(i_) == u'-') ++i_;
        auto digits = [&] {
            while (isDigit(at(i_))) {
                if (t_[i_] != u'0') zero = false;
                ++i_;
            }
        };
        digits();
        if (at(i_) == u'.' && isDigit(at(i_ + 1))) {
            integer = false;
            ++i_;
            digits();
        }
        // An "e" is an exponent only when a digit follows it, with or without a sign: "2e3" is a
        // number, while "2em" is 2 with the unit "em". Two units are skipped, the "e" and the sign
        // or first digit; the exponent's digits do not affect the zero test.
        if ((at(i_) == u'e' || at(i_) == u'E') &&
            (isDigit(at(i_ + 1)) || ((at(i_ + 1) == u'+' || at(i_ + 1) == u'-') && isDigit(at(i_ + 2))))) {
            integer = false;
            i_ += 2;
            while (isDigit(at(i_)))
                ++i_;
        }
        CssToken tok;
        if (startsIdent(i_)) {
            u16 unit = name();
            tok = make(CssTok::Dimension, from);
            tok.value = std::move(unit);
        } else if (at(i_) == u'%') {
            ++i_;
            tok = make(CssTok::Percentage, from);
        } else {
            tok = make(CssTok::Number, from);
            tok.value = zero ? u16(u"0") : t_.substr(from, i_ - from);
        }
        tok.integer = integer;
        return tok;
    }

    CssToken identLike()
    {
        const size_t from = i_;
        u16 v = name();
        if (at(i_) != u'(') {
            CssToken tok = make(CssTok::Ident, from);
            tok.value = std::move(v);
            return tok;
        }
        ++i_;
        if (cssLower(v) == u"url") {
            // Looks past the whitespace with a second index, so the cursor stays right after the
            // "(". A quoted address makes "url(" an ordinary function with a string inside; an
            // unquoted one is read by url().
            size_t k = i_;
            while (isWs(at(k)))
                ++k;
            if (at(k) != u'"' && at(k) != u'\'') return url(from);
        }
        CssToken tok = make(CssTok::Function, from);
        tok.value = std::move(v);
        return tok;
    }

    // Takes the whole unquoted address as one token, so a ";" or ":" in it, as in a data address,
    // does not end a declaration. `from` is the start of the name "url", before the cursor.
    CssToken url(size_t from)
    {
        while (isWs(at(i_)))
            ++i_;
        u16 v;
        bool bad = false;
        while (i_ < t_.size() && t_[i_] != u')') {
            const char16_t c = t_[i_];
            if (isWs(c)) {
                while (isWs(at(i_)))
                    ++i_;
                // Whitespace may stand only before the ")" or the end: "url( a )" is good, "url(a
                // b)" is bad. A bad address is still read up to its ")", so parsing resumes after
                // it.
                if (at(i_) != u')' && i_ < t_.size()) bad = true;
                continue;
            }
            if (c == u'"' || c == u'\'' || c == u'(') bad = true;
            if (c == u'\\' && validEscape(i_)) {
                escape(v);
                continue;
            }
            v += c;
            ++i_;
        }
        // At the end of the text there is no ")" to step over, and the token simply ends there.
        if (i_ < t_.size()) ++i_;
        CssToken tok = make(bad ? CssTok::BadUrl : CssTok::Url, from);
        tok.value = std::move(v);
        return tok;
    }

    const u16 &t_;
    std::vector<CssFinding> &findings_;
    size_t i_ = 0;
};

// ---- parser ----------------------------------------------------------------

enum class Frame { Sheet, Rules, Style, Declarations, Keyframes, Skip, Attribute };

// One open block and what may stand in it. Rules holds rules, Style holds declarations and nested
// rules, Declarations holds declarations, Keyframes holds keyframe rules, and in Skip only braces
// are counted. Sheet and Attribute stand only at the bottom of the stack.
struct Open {
    Frame kind;
    size_t brace; // token index of its '{'
    u16 atRule;   // for declarations: the at-rule whose descriptors they are
};

// The margin boxes of "@page". The name must be lower-cased already, as the comparison is exact.
bool isPageMargin(const u16 &n)
{
    static const char *const names[] = {
        "top-left-corner",    "top-left",    "top-center",    "top-right",    "top-right-corner",
        "bottom-left-corner", "bottom-left", "bottom-center", "bottom-right", "bottom-right-corner",
        "left-top",           "left-middle", "left-bottom",   "right-top",    "right-middle",
        "right-bottom"};
    for (const char *x : names)
        if (n == lit(x)) return true;
    return false;
}

// A value's verdict by its property and its text as written: the same
// declarations come back page after page of a site (a shared style block, the
// same style attributes), and matching one against its grammar costs far more
// than finding it here.  Per thread, so that no lock is taken; bounded.
class ValueVerdicts {
public:
    // Null when the value is not known yet.
    const std::pair<CssMatch, u16> *find(const u16 &key) const
    {
        // The pointer stays good until an add() empties the map, so matchValue() copies from it at
        // once.
        const auto it = verdicts_.find(key);
        return it == verdicts_.end() ? nullptr : &it->second;
    }
    void add(u16 key, CssMatch match, const u16 &syntax)
    {
        // The limit covers the whole key, not just the value: 250 units of text for "background"
        // make 250 + 10 + 2 separators = 262, and the verdict is not kept.
        if (key.size() > kMaxKeyUnits) return;
        // A full map is emptied instead of dropping single entries, so no order of use has to be
        // tracked; a lost verdict only costs matching that value again.
        if (verdicts_.size() >= kMaxVerdicts) verdicts_.clear();
        verdicts_.emplace(std::move(key), std::make_pair(match, syntax));
    }
    static constexpr size_t kMaxKeyUnits = 256;

private:
    static constexpr size_t kMaxVerdicts = 4096;
    std::unordered_map<u16, std::pair<CssMatch, u16>> verdicts_;
};

ValueVerdicts &valueVerdicts()
{
    thread_local ValueVerdicts verdicts;
    return verdicts;
}

// cssMatchValue for a value whose tokens are exactly those of `written`.
CssMatch matchValue(const u16 &name, const u16 &descriptorOf, const std::vector<CssValue> &values,
                    std::u16string_view written, u16 &syntax)
{
    // A text this long could not be stored anyway, so no key is built for it.
    if (written.size() > ValueVerdicts::kMaxKeyUnits) return cssMatchValue(name, descriptorOf, values, syntax);
    // The at-rule and the property are part of the key because the same text can be right for one
    // and wrong for another. The line breaks keep the parts apart.
    u16 key = descriptorOf;
    key += u'\n';
    key += name;
    key += u'\n';
    key += written;
    ValueVerdicts &verdicts = valueVerdicts();
    if (const auto *known = verdicts.find(key)) {
        // The syntax is kept along with the verdict, so an invalid value found here reports the
        // same "Expected:" text as the first time.
        syntax = known->second;
        return known->first;
    }
    const CssMatch match = cssMatchValue(name, descriptorOf, values, syntax);
    verdicts.add(std::move(key), match, syntax);
    return match;
}

// Walks the tokens with one cursor, i_, and a stack of open blocks. step() looks at the innermost
// block and one token, then hands over to the method for that construct, which must leave the
// cursor further on. Opening a block only pushes an entry; its contents are read by later steps.
class Parser {
public:
    // `t` must be the text the tokens were cut from, since token offsets index it directly. All
    // three arguments are held by reference.
    Parser(const u16 &t, const std::vector<CssToken> &toks, std::vector<CssFinding> &out) : t_(t), k_(toks), out_(out)
    {}

    void run(bool attribute)
    {
        // The bottom entry sets how the text starts, with rules for a sheet or with declarations
        // for an attribute. Its brace index of 0 means nothing, so the report below begins at
        // entry 1.
        stack_.push_back({attribute ? Frame::Attribute : Frame::Sheet, 0, u16()});
        while (i_ < k_.size())
            step();
        size_t reported = 0;
        // Whatever is still on the stack was not closed. The outermost blocks come first, so they
        // are the ones reported when the limit cuts the list.
        for (size_t s = 1; s < stack_.size() && reported < kMaxUnclosedReports; ++s, ++reported)
            add(QVE_MSG_ERROR, kMsgCssUnclosedBlock, k_[stack_[s].brace].from, 1,
                u"Unclosed block: this \"{\" has no matching \"}\"", u"css_unclosed_block");
    }

private:
    // No bounds check here; is() has one and answers false past the end, so it is asked first
    // wherever an index may have run out.
    const CssToken &tok(size_t k) const { return k_[k]; }
    bool is(size_t k, CssTok type) const { return k < k_.size() && k_[k].type == type; }
    bool isDelim(size_t k, char16_t c) const { return is(k, CssTok::Delim) && k_[k].delim == c; }

    void add(int type, int64_t id, size_t at, size_t length, u16 text, u16 key, u16 extra = u16())
    {
        out_.push_back({type, id, at, std::max<size_t>(length, 1), std::move(text), std::move(extra), std::move(key)});
    }

    // The result can be the number of tokens, and it knows nothing of the caller's range, which is
    // why callers compare it with their own `to`.
    size_t skipWs(size_t k) const
    {
        while (is(k, CssTok::Whitespace))
            ++k;
        return k;
    }

    void step()
    {
        // A push may move the stack's entries, so f must not be used after one. t stays good, as
        // the tokens do not change while parsing.
        Open &f = stack_.back();
        const CssToken &t = tok(i_);
        if (f.kind == Frame::Skip) {
            // Nested braces inside a skipped block get entries of their own, so the block ends at
            // its own "}" and not at the first one.
            if (t.type == CssTok::LBrace) stack_.push_back({Frame::Skip, i_, u16()});
            if (t.type == CssTok::RBrace) stack_.pop_back();
            ++i_;
            return;
        }
        if (t.type == CssTok::Whitespace || t.type == CssTok::Semicolon || t.type == CssTok::Cdo ||
            t.type == CssTok::Cdc) {
            // A stray ";" is reported only between the rules of a sheet or a Rules block; in a
            // declaration block it is just an empty declaration.
            if (t.type == CssTok::Semicolon && (f.kind == Frame::Sheet || f.kind == Frame::Rules))
                add(QVE_MSG_ERROR, kMsgCssUnexpected, t.from, 1, u"Unexpected \";\" outside a declaration block",
                    u"css_unexpected");
            ++i_;
            return;
        }
        if (t.type == CssTok::RBrace) {
            // The bottom entry is not popped, so stack_.back() is valid at every step, however
            // many stray "}" the text has.
            if (f.kind == Frame::Sheet || f.kind == Frame::Attribute)
                add(QVE_MSG_ERROR, kMsgCssUnexpected, t.from, 1, u"Unexpected \"}\": no block is open here",
                    u"css_unexpected");
            else
                stack_.pop_back();
            ++i_;
            return;
        }
        if (t.type == CssTok::AtKeyword) {
            atRule();
            return;
        }
        switch (f.kind) {
        case Frame::Sheet:
        case Frame::Rules: rule(false); return;
        // The prelude of a keyframe is "from", "to" or a percentage, not a selector, so the
        // selector checks are left out.
        case Frame::Keyframes: rule(true); return;
        default: break;
        }
        const bool starHack = isDelim(i_, u'*') && is(i_ + 1, CssTok::Ident);
        if (t.type == CssTok::Ident || starHack) {
            declarationOrRule();
            return;
        }
        // In a style block, text that does not start with a name, such as ".x {" or "> a {", is
        // taken for a nested rule.
        if (f.kind == Frame::Style) {
            rule(false);
            return;
        }
        add(QVE_MSG_ERROR, kMsgCssUnexpected, t.from, t.to - t.from,
            u"Unexpected text where a declaration should start", u"css_unexpected");
        // Moving on to the next declaration keeps one piece of stray text from giving a finding
        // for each of its tokens.
        skipDeclaration();
    }

    // Past the next ';' at this level, or up to the '}' that closes it.
    void skipDeclaration()
    {
        int depth = 0;
        for (; i_ < k_.size(); ++i_) {
            const CssTok ty = tok(i_).type;
            if (ty == CssTok::LParen || ty == CssTok::LBracket || ty == CssTok::Function || ty == CssTok::LBrace)
                ++depth;
            if ((ty == CssTok::RParen || ty == CssTok::RBracket || ty == CssTok::RBrace) && depth > 0) {
                // Leaves the loop body here so that a "}" bringing the depth back to 0 is not
                // mistaken for the one that closes the surrounding block.
                --depth;
                continue;
            }
            if (depth == 0 && ty == CssTok::Semicolon) {
                ++i_;
                return;
            }
            // This "}" is not consumed: step() must see it to pop the block.
            if (depth == 0 && ty == CssTok::RBrace) return;
        }
    }

    // The end of a prelude: the index of its '{', ';' or '}' at this level, or the end.
    size_t preludeEnd(size_t k) const
    {
        // Brackets and functions hide what is inside them, so the ";" in "[a;b] {" does not end
        // the prelude. A closer with no opener is ignored, and an opener without a closer carries
        // the search to the end of the tokens.
        int depth = 0;
        for (; k < k_.size(); ++k) {
            const CssTok ty = tok(k).type;
            if (ty == CssTok::LParen || ty == CssTok::LBracket || ty == CssTok::Function)
                ++depth;
            else if ((ty == CssTok::RParen || ty == CssTok::RBracket) && depth > 0)
                --depth;
            else if (depth == 0 && (ty == CssTok::LBrace || ty == CssTok::Semicolon || ty == CssTok::RBrace))
                break;
        }
        return k;
    }

    // Checks the prelude, pushes the block and stops right after its "{". Without a "{" there is
    // one finding at the rule's start; a ";" is then stepped over, but a "}" is left for step() to
    // close the surrounding block.
    void rule(bool keyframe)
    {
        const size_t start = i_;
        const size_t end = preludeEnd(i_);
        if (!is(end, CssTok::LBrace)) {
            add(QVE_MSG_ERROR, kMsgCssUnexpected, tok(start).from, 1, u"A selector must be followed by a \"{\" block",
                u"css_unexpected");
            i_ = is(end, CssTok::Semicolon) ? end + 1 : end;
            return;
        }
        if (!keyframe) selectors(start, end);
        // A keyframe's block gets an empty at-rule name, so declaration() checks its contents as
        // ordinary properties, and declarationOrRule() refuses rules inside it.
        stack_.push_back({keyframe ? Frame::Declarations : Frame::Style, end, u16()});
        i_ = end + 1;
    }

    void atRule()
    {
        const CssToken &t = tok(i_);
        const u16 name = cssLower(t.value);
        u16 base = name;
        const bool vendor = name.size() > 1 && name[0] == u'-';
        if (vendor) {
            add(QVE_MSG_WARNING, kMsgCssVendorPrefix, t.from, t.to - t.from,
                u"Vendor-specific at-rule \"@" + t.value + u"\"", u"css_vendor_prefix");
            // The prefix is cut off so that the block is read as its standard twin would be: in
            // "-webkit-keyframes" the second dash is at 7, which leaves "keyframes". With no
            // second dash the base is empty.
            const size_t dash = name.find(u'-', 1);
            base = dash == u16::npos ? u16() : name.substr(dash + 1);
        }
        const Frame here = stack_.back().kind;
        // Margin box names such as "top-left" count only directly inside a declaration block;
        // elsewhere they are reported as unknown.
        const bool known = cssAtRuleKnown(base) || (here == Frame::Declarations && isPageMargin(base));
        if (!known && !vendor)
            add(QVE_MSG_ERROR, kMsgCssUnknownAtRule, t.from, t.to - t.from, u"Unknown at-rule \"@" + t.value + u"\"",
                u"css_unknown_at_rule");
        const size_t start = i_ + 1;
        const size_t end = preludeEnd(start);
        // A statement such as "@import ...;" has no block, so it is just stepped over, and a "}"
        // is left for step().
        if (!is(end, CssTok::LBrace)) {
            i_ = is(end, CssTok::Semicolon) ? end + 1 : end;
            return;
        }
        // A page prelude can carry pseudo-classes, as in "@page :first", so it goes through the
        // selector checks.
        if (base == u"page") selectors(start, end);
        if (base == u"media") mediaPrelude(start, end);
        Open f{Frame::Skip, end, u16()};
        // Nothing is known about what such a block may hold, so its contents are passed over with
        // only the braces balanced.
        if (!known) {
            f.kind = Frame::Skip;
        } else if (base == u"media" || base == u"supports" || base == u"layer" || base == u"container" ||
                   base == u"scope" || base == u"starting-style" || base == u"document") {
            // These at-rules only wrap other content, so what they hold depends on where they
            // stand: rules at the top of a sheet, declarations and nested rules inside a style
            // block.
            const bool inStyle = here == Frame::Style || here == Frame::Declarations;
            f.kind = inStyle ? Frame::Style : Frame::Rules;
        } else if (base == u"keyframes") {
            f.kind = Frame::Keyframes;
        } else if (base == u"font-feature-values") {
            // Its inner blocks declare names of the sheet's own choosing, so there is no list to
            // check them against.
            f.kind = Frame::Skip;
        } else {
            f.kind = Frame::Declarations;
            // A margin box is checked against the descriptors of "@page", under which it stands.
            f.atRule = isPageMargin(base) ? u16(u"page") : base;
        }
        stack_.push_back(std::move(f));
        i_ = end + 1;
    }

    // Media features of a media query list: a name right after "(" that is
    // neither a feature nor a word of the query grammar.
    void mediaPrelude(size_t from, size_t to)
    {
        // In "(min-width: 100px)" the name after the "(" is checked; in "(400px < width)" a
        // dimension comes first and nothing is. For "(not (hover))" the word "not" is passed over,
        // and the loop comes to the inner "(" by itself.
        for (size_t k = from; k + 1 < to; ++k) {
            if (!is(k, CssTok::LParen)) continue;
            const size_t n = skipWs(k + 1);
            if (n >= to || !is(n, CssTok::Ident)) continue;
            const CssToken &nt = tok(n);
            const u16 name = cssLower(nt.value);
            if (name == u"not" || name == u"and" || name == u"or" || name == u"only" || name[0] == u'-') continue;
            if (!cssMediaFeatureKnown(name))
                add(QVE_MSG_ERROR, kMsgCssUnknownMediaFeature, nt.from, nt.to - nt.from,
                    u"Unknown media feature \"" + nt.value + u"\"", u"css_unknown_media_feature");
        }
    }

    void badSelector(size_t at, size_t length, const u16 &text)
    {
        add(QVE_MSG_ERROR, kMsgCssBadSelector, at, std::max<size_t>(length, 1), text, u"css_bad_selector");
    }

    // The shape of each selector of a list, outside brackets and functions:
    // no empty selector, no two combinators in a row or one at the end, a
    // class name after ".", and an identifier after "#".
    void selectorShapes(size_t from, size_t to)
    {
        if (skipWs(from) >= to) return; // "@page {" names no page, and a rule without one is reported elsewhere
        int depth = 0;
        bool empty = true, afterCombinator = false;
        size_t lastCombinator = from;
        // Called with the index of a comma or, for the last selector, with `to`. That last index
        // is the "{" itself, so it is pulled back by one to place the finding inside the prelude.
        // Both flags are reset for the next selector.
        auto endOfSelector = [&](size_t at) {
            if (empty)
                badSelector(tok(std::min(at, to > from ? to - 1 : from)).from, 1, u"Empty selector in the list");
            else if (afterCombinator)
                badSelector(tok(lastCombinator).from, 1, u"A selector cannot end with a combinator");
            empty = true;
            afterCombinator = false;
        };
        for (size_t k = from; k < to; ++k) {
            const CssToken &t = tok(k);
            if (t.type == CssTok::LParen || t.type == CssTok::LBracket || t.type == CssTok::Function) {
                // "[hidden]" or "a > [title]": a bracket is a part of the selector, as a name is
                if (depth++ == 0) empty = afterCombinator = false;
            }
            if ((t.type == CssTok::RParen || t.type == CssTok::RBracket) && depth > 0) {
                --depth;
                continue;
            }
            // What stands in brackets or functions is not judged here, and whitespace is skipped
            // without being noted, so "a b" raises nothing.
            if (depth > 0 || t.type == CssTok::Whitespace) continue;
            if (t.type == CssTok::Comma) {
                endOfSelector(k);
                continue;
            }
            const bool combinator = t.type == CssTok::Delim && (t.delim == u'>' || t.delim == u'+' || t.delim == u'~');
            if (combinator) {
                if (afterCombinator) badSelector(t.from, 1, u"Two combinators in a row");
                afterCombinator = true;
                lastCombinator = k;
                // A combinator counts as content, so "a, >" is reported as ending with a
                // combinator and not as empty. One at the start passes, as nested rules such as ">
                // a" need.
                empty = false;
                continue;
            }
            afterCombinator = false;
            empty = false;
            // The name must be the very next token: in "a. b" a whitespace token comes between,
            // and the dot is reported.
            if (t.type == CssTok::Delim && t.delim == u'.' && !is(k + 1, CssTok::Ident))
                badSelector(t.from, 1, u"\".\" must be followed by a class name");
            if (t.type == CssTok::Hash && !t.identHash)
                badSelector(t.from, t.to - t.from,
                            u"\"" + t_.substr(t.from, t.to - t.from) + u"\" is not a valid ID selector");
        }
        // No comma follows the last selector, so it is closed here.
        endOfSelector(to);
    }

    // Pseudo-classes and pseudo-elements of a selector list.
    void selectors(size_t from, size_t to)
    {
        selectorShapes(from, to);
        // A colon inside "[...]" starts no pseudo-class. Functions are not left out in the same
        // way, so the ":hover" in ":not(:hover)" is checked too.
        int inAttribute = 0;
        for (size_t k = from; k < to; ++k) {
            const CssTok ty = tok(k).type;
            if (ty == CssTok::LBracket) ++inAttribute;
            if (ty == CssTok::RBracket && inAttribute) --inAttribute;
            if (ty != CssTok::Colon || inAttribute) continue;
            const bool element = is(k + 1, CssTok::Colon);
            const size_t n = element ? k + 2 : k + 1;
            if (!is(n, CssTok::Ident) && !is(n, CssTok::Function)) continue;
            const CssToken &nt = tok(n);
            const bool functional = nt.type == CssTok::Function;
            // The finding runs from the first colon to the end of the name. A function token
            // includes its "(", which is taken off: "::slotted(" is 10 units long and gives 9.
            const size_t length = nt.to - tok(k).from - (functional ? 1 : 0);
            if (nt.value.size() > 1 && nt.value[0] == u'-') {
                add(QVE_MSG_WARNING, kMsgCssVendorPrefix, tok(k).from, length,
                    u"Vendor-specific pseudo-" + u16(element ? u"element" : u"class") + u" \"" +
                        t_.substr(tok(k).from, length) + u"\"",
                    u"css_vendor_prefix");
            } else if (element
                           ? !cssPseudoElementKnown(nt.value, functional)
                           : !cssPseudoClassKnown(nt.value, functional) &&
                                 !(!functional && cssPseudoElementKnown(nt.value, false) && legacyElement(nt.value))) {
                add(QVE_MSG_ERROR, kMsgCssUnknownPseudo, tok(k).from, length,
                    u"Unknown pseudo-" + u16(element ? u"element" : u"class") + u" \"" +
                        t_.substr(tok(k).from, length) + u"\"",
                    u"css_unknown_pseudo");
            }
            // Continues after the name; otherwise the second colon of "::before" would be read
            // again as the start of a pseudo-class.
            k = n;
        }
    }

    // These four elements may be written with a single colon, as in ":before"; any other element
    // written so is reported as an unknown pseudo-class.
    static bool legacyElement(const u16 &n)
    {
        const u16 l = cssLower(n);
        return l == u"before" || l == u"after" || l == u"first-line" || l == u"first-letter";
    }

    // A declaration, or a nested rule that starts like one ("a:hover { ... }").
    void declarationOrRule()
    {
        const size_t start = i_;
        // The value of a custom property may contain braces, as in "--x: {a: b}", so for it they
        // count as nesting and not as the start of a rule.
        const bool custom = is(i_, CssTok::Ident) && tok(i_).value.rfind(u"--", 0) == 0;
        int depth = 0;
        size_t k = i_;
        for (; k < k_.size(); ++k) {
            const CssTok ty = tok(k).type;
            if (ty == CssTok::LParen || ty == CssTok::LBracket || ty == CssTok::Function)
                ++depth;
            else if ((ty == CssTok::RParen || ty == CssTok::RBracket) && depth > 0)
                --depth;
            else if (ty == CssTok::LBrace && custom)
                ++depth;
            else if (ty == CssTok::RBrace && custom && depth > 0)
                --depth;
            else if (depth == 0 && (ty == CssTok::Semicolon || ty == CssTok::RBrace || ty == CssTok::LBrace))
                break;
        }
        if (is(k, CssTok::LBrace) && !custom) {
            // Only a style block takes nested rules. Elsewhere the whole block is skipped after
            // one finding, so its contents do not add more.
            if (stack_.back().kind != Frame::Style) {
                add(QVE_MSG_ERROR, kMsgCssUnexpected, tok(start).from, 1, u"A rule cannot stand inside this block",
                    u"css_unexpected");
                stack_.push_back({Frame::Skip, k, u16()});
                i_ = k + 1;
                return;
            }
            // The cursor has not moved during the look-ahead, so rule() reads the same text again
            // from its start.
            rule(false);
            return;
        }
        declarations(start, k);
        // The ";" is consumed with its declaration, while a "}" is left for step() to close the
        // block.
        i_ = is(k, CssTok::Semicolon) ? k + 1 : k;
    }

    // One declaration, or several where a ";" is missing between them.
    void declarations(size_t from, size_t to)
    {
        // Each round takes one declaration. Normally `next` stays at `to` and there is one round;
        // "color: red margin: 0" takes two, with a finding right after "red", and the second
        // starts at "margin".
        while (from < to) {
            const bool star = isDelim(from, u'*');
            const size_t nameAt = star ? from + 1 : from;
            const CssToken &name = tok(nameAt);
            const size_t colon = skipWs(nameAt + 1);
            if (!is(colon, CssTok::Colon) || colon >= to) {
                // Points at what stands in the colon's place, or right behind the name when
                // nothing follows. The rest of the range is given up, as it cannot be told where a
                // value would start.
                const size_t at = colon < to ? tok(colon).from : name.to;
                add(QVE_MSG_ERROR, kMsgCssMissingColon, at, 1,
                    u"Missing \":\" after the property name \"" + name.value + u"\"", u"css_missing_colon");
                return;
            }
            const bool custom = name.value.rfind(u"--", 0) == 0;
            size_t end = to;
            size_t next = to;
            // A custom property may hold anything, even text that looks like a next declaration,
            // so it is not split.
            if (!custom) findRunOn(colon + 1, to, end, next);
            if (next < to) {
                // Finds the end of the value's last token, where the ";" belongs. When the value
                // is empty, as in "color: margin: 0", the spot falls right after the colon.
                size_t last = end;
                while (last > colon + 1 && is(last - 1, CssTok::Whitespace))
                    --last;
                add(QVE_MSG_ERROR, kMsgCssMissingSemicolon, tok(last - 1).to, 1,
                    u"Missing \";\" after the value of \"" + name.value + u"\"", u"css_missing_semicolon");
            }
            declaration(star ? from : nameAt, nameAt, colon + 1, end);
            from = next;
        }
    }

    // A value that runs on into a next "name:" lacks its ";": `end` is where
    // the value stops and `next` where the next declaration starts.
    void findRunOn(size_t from, size_t to, size_t &end, size_t &next) const
    {
        int depth = 0;
        for (size_t k = from; k < to; ++k) {
            const CssTok ty = tok(k).type;
            if (ty == CssTok::LParen || ty == CssTok::LBracket || ty == CssTok::Function)
                ++depth;
            else if ((ty == CssTok::RParen || ty == CssTok::RBracket) && depth > 0)
                --depth;
            // Only names outside brackets can start a next declaration. "progid" is left out
            // because old filter values are written "progid:Name(...)", where the colon belongs to
            // the value.
            if (depth || ty != CssTok::Ident || cssLower(tok(k).value) == u"progid") continue;
            if (!is(skipWs(k + 1), CssTok::Colon) || skipWs(k + 1) >= to) continue;
            size_t before = k;
            while (before > from && is(before - 1, CssTok::Whitespace))
                --before;
            if (before == k) continue; // "a:b" written together is one value's business
            const bool star = before > from && isDelim(before - 1, u'*');
            end = star ? before - 1 : before;
            next = star ? before - 1 : k;
            return;
        }
    }

    // The tests run from the spelling of the name to its meaning: custom properties, hacks and
    // prefixed names are settled first, so they do not also come out as unknown properties. Only a
    // known name gets its value checked.
    void declaration(size_t start, size_t nameAt, size_t valueFrom, size_t valueTo)
    {
        const CssToken &nt = tok(nameAt);
        const u16 name = cssLower(nt.value);
        // Measured from `start`, so the "*" of a hack is included in the finding.
        const size_t nameLength = nt.to - tok(start).from;
        if (name.rfind(u"--", 0) == 0) return;
        if (start != nameAt) {
            add(QVE_MSG_WARNING, kMsgCssHack, tok(start).from, nameLength,
                u"The \"*\" hack: \"*" + nt.value + u"\" is read only by old browsers", u"css_hack");
            return;
        }
        if (name[0] == u'_') {
            add(QVE_MSG_WARNING, kMsgCssHack, nt.from, nameLength,
                u"The \"_\" hack: \"" + nt.value + u"\" is read only by old browsers", u"css_hack");
            return;
        }
        if (name[0] == u'-') {
            add(QVE_MSG_WARNING, kMsgCssVendorPrefix, nt.from, nameLength,
                u"Vendor-specific property \"" + nt.value + u"\"", u"css_vendor_prefix");
            return;
        }
        const Open &f = stack_.back();
        u16 descriptorOf;
        // Inside an at-rule its own descriptors are tried first, then ordinary properties, such as
        // "margin" in "@page". A name that is neither is reported only when descriptors are listed
        // for that at-rule; otherwise it is passed over without a finding.
        if (f.kind == Frame::Declarations && !f.atRule.empty()) {
            if (cssDescriptorKnown(f.atRule, name)) {
                descriptorOf = f.atRule;
            } else if (!cssPropertyKnown(name)) {
                if (cssAtRuleHasDescriptors(f.atRule))
                    add(QVE_MSG_ERROR, kMsgCssUnknownProperty, nt.from, nameLength,
                        u"Unknown descriptor \"" + nt.value + u"\" in @" + f.atRule, u"css_unknown_property");
                return;
            }
        } else if (!cssPropertyKnown(name)) {
            add(QVE_MSG_ERROR, kMsgCssUnknownProperty, nt.from, nameLength, u"Unknown property \"" + nt.value + u"\"",
                u"css_unknown_property");
            return;
        }
        value(nt, name, descriptorOf, valueFrom, valueTo);
    }

    void value(const CssToken &nt, const u16 &name, const u16 &descriptorOf, size_t from, size_t to)
    {
        from = skipWs(from);
        while (to > from && is(to - 1, CssTok::Whitespace))
            --to;
        // "!important" ends a value and is no part of it.
        if (to > from && is(to - 1, CssTok::Ident) && cssLower(tok(to - 1).value) == u"important") {
            // Whitespace between "!" and "important" is allowed, so the search steps back over it.
            // For "red !important" the range ends up holding "red" alone; a bare "important"
            // without the "!" stays part of the value.
            size_t bang = to - 1;
            while (bang > from && is(bang - 1, CssTok::Whitespace))
                --bang;
            if (bang > from && isDelim(bang - 1, u'!')) {
                to = bang - 1;
                while (to > from && is(to - 1, CssTok::Whitespace))
                    --to;
            }
        }
        bool tooDeep = false;
        size_t k = from;
        const std::vector<CssValue> values = components(k, to, 0, tooDeep);
        // Values nested too deep come back incomplete, so judging them would report an error that
        // is not there.
        if (tooDeep) return;
        u16 syntax;
        if (values.empty()) {
            // Called only for the syntax text it may write, so the finding can say what was
            // expected; the verdict is not used.
            cssMatchValue(name, descriptorOf, values, syntax);
            add(QVE_MSG_ERROR, kMsgCssInvalidValue, nt.from, nt.to - nt.from,
                u"Missing value for \"" + nt.value + u"\"", u"css_invalid_value",
                syntax.empty() ? u16() : u"Expected: " + syntax);
            return;
        }
        // There is at least one value here, so from < to and both token lookups are in range.
        const size_t at = tok(from).from, end = tok(to - 1).to;
        if (matchValue(name, descriptorOf, values, std::u16string_view(t_).substr(at, end - at), syntax) !=
            CssMatch::Invalid)
            return;
        u16 shown = t_.substr(at, end - at);
        // Only the text shown is shortened, to 77 units and three dots, 80 in all; the finding
        // still covers the whole value.
        if (shown.size() > 80) shown = shown.substr(0, 77) + u"...";
        // "-webkit-sticky", "-moz-linear-gradient(...)": a browser's own value
        // is judged as a browser's own property is.
        if (vendorValue(from, to)) {
            add(QVE_MSG_WARNING, kMsgCssVendorPrefix, at, end - at,
                u"Vendor-specific value for \"" + nt.value + u"\": \"" + shown + u"\"", u"css_vendor_prefix");
            return;
        }
        add(QVE_MSG_ERROR, kMsgCssInvalidValue, at, end - at,
            u"Invalid value for \"" + nt.value + u"\": \"" + shown + u"\"", u"css_invalid_value",
            u"Expected: " + syntax);
    }

    // Looks through all tokens of the value, those inside functions too. A name needs one leading
    // dash and another dash later: "-webkit-box" counts, "--x" and "-box" do not.
    bool vendorValue(size_t from, size_t to) const
    {
        for (size_t k = from; k < to; ++k) {
            const CssToken &t = tok(k);
            if (t.type != CssTok::Ident && t.type != CssTok::Function) continue;
            const u16 &v = t.value;
            if (v.size() > 2 && v[0] == u'-' && v[1] != u'-' && v.find(u'-', 2) != u16::npos) return true;
        }
        return false;
    }

    // Component values of tokens [k, to); whitespace is dropped.
    std::vector<CssValue> components(size_t &k, size_t to, int depth, bool &tooDeep)
    {
        // k is shared with the caller, so after a nested call the outer level goes on where the
        // inner one stopped. "rgb(1, 2)" becomes one value whose kids are 1, the comma and 2.
        std::vector<CssValue> out;
        while (k < to) {
            const CssToken &t = tok(k);
            if (t.type == CssTok::Whitespace) {
                ++k;
                continue;
            }
            if (t.type == CssTok::RParen || t.type == CssTok::RBracket || t.type == CssTok::RBrace) {
                // The closer is left unread, for the caller to step over.
                if (depth > 0) return out;
                ++k; // a stray closer: kept as a token that no syntax matches
                out.push_back({&t, {}, {}});
                continue;
            }
            // Values point at the tokens instead of copying them, so the token list must stay
            // unchanged while they are in use.
            CssValue v{&t, {}, {}};
            if (t.type == CssTok::Ident || t.type == CssTok::Function) {
                // A lower-case copy in plain chars. Each unit from 0x80 up becomes 0x7F, so the
                // length stays the same and a non-ASCII name does not turn into an ASCII keyword
                // by losing its upper bits.
                v.key.reserve(t.value.size());
                for (char16_t c : t.value)
                    v.key += c >= 0x80 ? '\x7f' : char(c >= u'A' && c <= u'Z' ? c + 32 : c);
            }
            ++k;
            if (v.block()) {
                // The outermost block is met at depth 0, so 64 nested blocks are read and the 65th
                // sets the flag. Every level then returns at once, and value() drops the result.
                if (depth >= kMaxValueDepth) {
                    tooDeep = true;
                    return out;
                }
                v.kids = components(k, to, depth + 1, tooDeep);
                if (tooDeep) return out;
                // A block cut off by the end of the value has no closer to step over.
                if (k < to) ++k; // its closer
            }
            out.push_back(std::move(v));
        }
        return out;
    }

    const u16 &t_;
    const std::vector<CssToken> &k_;
    std::vector<CssFinding> &out_;
    std::vector<Open> stack_;
    size_t i_ = 0;
};

// A style sheet's or style attribute's findings by its text: a site's pages
// share their style blocks and attributes, and finding a text here costs a
// fraction of reading it again.  Per thread, so that no lock is taken; bounded
// by the UTF-16 units held, texts and findings counted.
class SheetFindings {
public:
    // Null when the text is not known yet.
    const std::vector<CssFinding> *find(const u16 &text, bool attribute) const
    {
        if (text.size() > kMaxTextUnits) return nullptr;
        // Sheets and attributes are kept apart because the same text is read differently: "color:
        // red" is fine in an attribute, while in a sheet it is a selector without a block.
        const auto &known = known_[attribute ? 1 : 0];
        const auto it = known.find(text);
        return it == known.end() ? nullptr : &it->second;
    }
    void add(const u16 &text, bool attribute, const std::vector<CssFinding> &findings)
    {
        if (text.size() > kMaxTextUnits) return;
        // Counts in 16-bit units, so the size of a finding in bytes is halved. This is an estimate
        // of the memory held, not an exact figure.
        size_t units = text.size();
        for (const CssFinding &f : findings)
            units += f.text.size() + f.extra.size() + f.key.size() + sizeof(CssFinding) / 2;
        // One text may take an eighth of the room at most, 65536 units, so a short text with very
        // many findings does not push out everything else.
        if (units > kMaxUnits / 8) return;
        // Both maps are emptied together because units_ counts them together.
        if (units_ + units > kMaxUnits) {
            known_[0].clear();
            known_[1].clear();
            units_ = 0;
        }
        // Counted only when the text was really inserted; a text already present leaves the total
        // as it was.
        if (known_[attribute ? 1 : 0].emplace(text, findings).second) units_ += units;
    }

private:
    static constexpr size_t kMaxTextUnits = 16384;
    // 524288 units, which is 1 MiB of UTF-16, for each thread.
    static constexpr size_t kMaxUnits = size_t(1) << 19;
    std::unordered_map<u16, std::vector<CssFinding>> known_[2]; // sheets, attributes
    size_t units_ = 0;
};

SheetFindings &sheetFindings()
{
    thread_local SheetFindings known;
    return known;
}

} // namespace

// Tokenizes the whole text before parsing it. Both stages write into the same list, and the result
// is stored only once sorted, so a repeated text gets the same findings in the same order.
std::vector<CssFinding> cssCheck(const u16 &text, bool attribute)
{
    SheetFindings &known = sheetFindings();
    if (const auto *findings = known.find(text, attribute)) return *findings;
    std::vector<CssFinding> findings;
    const std::vector<CssToken> tokens = Tokenizer(text, findings).run();
    Parser(text, tokens, findings).run(attribute);
    // All tokenizer findings stand ahead of the parser's until they are sorted by position. The
    // sort is stable, so at the same offset the tokenizer's finding stays first.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const CssFinding &a, const CssFinding &b) { return a.at < b.at; });
    known.add(text, attribute, findings);
    return findings;
}

// Turns offsets into lines and columns. `line` and `column` say where the text starts in its
// document. When the text differs from what was written there, `raw` is the written form and
// `rawAt` gives, for each offset in the text, the offset in it.
void cssMessages(const u16 &text, bool attribute, int64_t line, int64_t column, std::vector<Message> &out,
                 const u16 *raw, const std::vector<size_t> *rawAt)
{
    const std::vector<CssFinding> findings = cssCheck(text, attribute);
    if (findings.empty()) return;
    const u16 &written = raw ? *raw : text;
    auto rawOffset = [&](size_t at) {
        // Without a map the offsets are used as they are. In both cases an offset past the end is
        // pulled back to the last valid position.
        if (!rawAt || rawAt->empty()) return std::min(at, written.size());
        return (*rawAt)[std::min(at, rawAt->size() - 1)];
    };
    // Line starts of the written text, for any of its line breaks.
    std::vector<size_t> starts{0};
    for (size_t k = 0; k < written.size(); ++k) {
        // CR LF counts once, at its LF, while a lone CR counts by itself: "a", CR, LF, "b" gives
        // the line starts 0 and 3.
        if (written[k] == u'\n' || (written[k] == u'\r' && (k + 1 >= written.size() || written[k + 1] != u'\n')))
            starts.push_back(k + 1);
    }
    for (const CssFinding &f : findings) {
        const size_t at = rawOffset(f.at);
        // Both ends are mapped, so a character that takes four units in the written form gives a
        // length of 4. At least one unit is covered, even when both ends map to the same place.
        const size_t end = std::max(rawOffset(f.at + f.length), at + 1);
        // Takes the last line start at or before the offset. The first start is 0, so there is one
        // for every offset.
        const auto it = std::upper_bound(starts.begin(), starts.end(), at) - 1;
        const int64_t l = int64_t(it - starts.begin());
        Message m;
        m.type = f.type;
        m.line = line + l;
        // Only the first line is shifted by the starting column: offset 4 with column 10 gives 4 +
        // 1 + 9 = 14. Later lines begin at column 1 of the document.
        m.column = int64_t(at - *it) + 1 + (l == 0 ? column - 1 : 0);
        m.length = int64_t(end - at);
        m.flags = QVE_MSGF_CSS;
        m.id = f.id;
        m.text = f.text;
        m.category = u"CSS";
        m.extra = f.extra;
        m.key = f.key;
        out.push_back(std::move(m));
    }
}

} // namespace qve
