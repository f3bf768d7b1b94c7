// The CSS tables and the value matcher.  Value-definition syntaxes (CSS
// Values 4: juxtaposition, &&, ||, |, brackets and multipliers) are parsed
// once into trees; a value is matched by computing every position each part
// can end at, so alternatives need no guessing.  A reference the tables do
// not define, or a match that runs past its step budget, makes the answer
// Unknown: the checker then says nothing.
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include <strings.h>

#include "engine/EngineCss.h"
#include "engine/EngineCssTokens.h"

namespace qve {

namespace {

// Answers whether a CSS name is known, describes it for the editor, and decides whether a
// declaration's value fits its syntax. A value check finds the table row, asks the cache for the
// row's tree, which SyntaxParser builds on the first request, and walks that tree with a fresh
// Matcher over the component values. A reference to another syntax stays a mere name in the tree
// and is looked up in the same cache once the Matcher reaches it. Stored trees do not change, so
// matching itself takes no lock. The tables are binary searched, so their rows must stay sorted.
struct CssPropertyRow {
    const char *name, *syntax, *initial;
};
// One row shape serves several tables, and the name carries the distinction: a descriptor is
// stored as "at-rule/descriptor", a function or functional pseudo as "name()".
struct CssNamedRow {
    const char *name, *syntax;
};

#include "engine/generated/CssTables.inc"

// The rows must be in strcmp order, that is by byte value, with '-' before digits and upper case
// before lower case. A row out of order would make the binary search miss names that are there.
// The size N is deduced, so a table needs no end marker.
template <typename Row, size_t N>
const Row *findRow(const Row (&table)[N], const std::string &name)
{
    const auto it = std::lower_bound(std::begin(table), std::end(table), name, [](const Row &r, const std::string &n) {
        return std::strcmp(r.name, n.c_str()) < 0;
    });
    // lower_bound gives the first row not below the name, which may be a different, later one, so
    // equality is still to be tested.
    return it != std::end(table) && name == it->name ? it : nullptr;
}

// Makes the lookup key of a name: "COLOR" becomes "color". One character outside ASCII empties the
// whole key instead of being dropped, as dropping it could turn an unknown name into a known one.
std::string asciiKey(const u16 &s)
{
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c >= 0x80) return std::string(); // no CSS name of the tables has other characters
        out += char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    return out;
}

// ---- value-definition syntax trees ---------------------------------------

enum class NodeKind { Keyword, Literal, Type, Property, Function, Paren, Bracket, Seq, OneOf, AnyOf, AllOf };

// A node is one part of a syntax together with its repetition. Groups keep their operands in kids;
// Function, Paren and Bracket have at most one kid, the syntax of their content, and none when
// nothing may stand inside.
struct Node {
    NodeKind kind = NodeKind::Seq;
    std::string text; // keyword, literal, type or property name, function name
    std::vector<std::unique_ptr<Node>> kids;
    int min = 1, max = 1;  // repetitions
    bool comma = false;    // '#': repetitions separated by commas
    bool required = false; // '!': the group matches at least one token
};

// Stands for "no upper limit". The matcher's repetition loop ends when a round reaches no new
// position, so it does not count up to this number.
constexpr int kMany = 1 << 20;

// Recursive descent over one syntax text, with i_ as the only moving state. Errors are thrown as a
// plain int and caught in SyntaxCache::shared, which then stores no tree. The text is held by
// reference and must outlive the parser.
class SyntaxParser {
public:
    explicit SyntaxParser(const std::string &s) : s_(s) {}

    std::unique_ptr<Node> parse()
    {
        auto n = oneOf();
        ws();
        // Text left over, such as a stray ']' or ')', means the syntax was not understood as a
        // whole; half a tree would reject valid values.
        if (i_ != s_.size()) throw 0;
        return n;
    }

private:
    void ws()
    {
        while (i_ < s_.size() && s_[i_] == ' ')
            ++i_;
    }
    bool peek(const char *t)
    {
        // Skips blanks even when the answer is false, so callers may look at s_[i_] directly
        // afterwards.
        ws();
        return s_.compare(i_, std::strlen(t), t) == 0;
    }

    // Reads operands with `next`, the level that binds tighter, for as long as `sep` follows. A
    // single operand is returned as it is, so the tree has no groups of one.
    std::unique_ptr<Node> group(NodeKind kind, const char *sep, std::unique_ptr<Node> (SyntaxParser::*next)())
    {
        auto first = (this->*next)();
        // "||" also begins with "|", so the single bar must rule out the double one before it
        // counts as a separator.
        if (!peek(sep) || (std::strcmp(sep, "|") == 0 && peek("||"))) return first;
        auto g = std::make_unique<Node>();
        g->kind = kind;
        g->kids.push_back(std::move(first));
        while (peek(sep) && !(std::strcmp(sep, "|") == 0 && peek("||"))) {
            i_ += std::strlen(sep);
            g->kids.push_back((this->*next)());
        }
        return g;
    }
    // The four levels run from loosest to tightest: "|", "||", "&&", juxtaposition. So "a b | c &&
    // d" becomes OneOf(Seq(a, b), AllOf(c, d)).
    std::unique_ptr<Node> oneOf() { return group(NodeKind::OneOf, "|", &SyntaxParser::anyOf); }
    std::unique_ptr<Node> anyOf() { return group(NodeKind::AnyOf, "||", &SyntaxParser::allOf); }
    std::unique_ptr<Node> allOf() { return group(NodeKind::AllOf, "&&", &SyntaxParser::seq); }

    std::unique_ptr<Node> seq()
    {
        auto g = std::make_unique<Node>();
        g->kind = NodeKind::Seq;
        for (;;) {
            ws();
            // These characters belong to an enclosing group or a looser operator, which reads them
            // after the return. A quoted "']'" is not caught here, as it starts with a quote.
            if (i_ >= s_.size() || s_[i_] == ']' || s_[i_] == ')' || s_[i_] == '|' || peek("&&")) break;
            g->kids.push_back(component());
        }
        // An operand is missing, as in "a | | b" or "[ ]".
        if (g->kids.empty()) throw 0;
        if (g->kids.size() == 1) return std::move(g->kids.front());
        return g;
    }

    static bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

    // Reads one term and the multipliers after it, choosing the kind by the first character. The
    // caller must have made sure that i_ is inside the text.
    std::unique_ptr<Node> component()
    {
        auto n = std::make_unique<Node>();
        const char c = s_[i_];
        if (c == '[') {
            ++i_;
            // The group's own node takes the place of the one made above, so the multiplier after
            // ']' lands on the group.
            n = oneOf();
            ws();
            if (i_ >= s_.size() || s_[i_] != ']') throw 0;
            ++i_;
            // The group may be a single term that already has a repetition. In "[ a? ]+" the '+'
            // would overwrite the minimum 0 of "a?" with 1; the extra Seq gives each multiplier
            // its own node.
            if (n->min != 1 || n->max != 1 || n->comma) n = wrap(std::move(n));
        } else if (c == '<') {
            const size_t end = s_.find('>', i_);
            if (end == std::string::npos) throw 0;
            std::string inner = s_.substr(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            // Quotes inside the angle brackets name a property whose syntax is borrowed:
            // <'margin-top'> yields the text "margin-top", looked up among the properties and not
            // among the named syntaxes.
            if (!inner.empty() && inner.front() == '\'') {
                n->kind = NodeKind::Property;
                n->text = inner.substr(1, inner.find('\'', 1) - 1);
            } else {
                n->kind = NodeKind::Type;
                n->text = inner.substr(0, inner.find(' ')); // a numeric range is not checked
            }
        } else if (c == '\'') {
            const size_t end = s_.find('\'', i_ + 1);
            if (end == std::string::npos) throw 0;
            n->kind = NodeKind::Literal;
            n->text = s_.substr(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            // A quoted "[" opens a block of the value, unlike the bare '[' above, which only
            // groups the syntax.
            if (n->text == "[") bracket(*n);
        } else if (c == '(') {
            ++i_;
            n->kind = NodeKind::Paren;
            ws();
            // At the end of the text s_[i_] is the terminating null, which a const std::string
            // allows to be read; the parse then fails in oneOf() instead of running past the end.
            if (s_[i_] != ')') n->kids.push_back(oneOf());
            ws();
            if (i_ >= s_.size() || s_[i_] != ')') throw 0;
            ++i_;
        } else if (nameChar(c)) {
            size_t e = i_;
            while (e < s_.size() && nameChar(s_[e]))
                ++e;
            n->text = s_.substr(i_, e - i_);
            // The matcher compares this text with CssValue::key, which is in lower case, so a
            // syntax keyword such as "currentColor" has to be folded to be found.
            for (char &ch : n->text)
                if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32); // names compare in lower case
            i_ = e;
            // Only a parenthesis directly after the name makes a function; after a blank it would
            // start a separate Paren term.
            if (i_ < s_.size() && s_[i_] == '(') {
                ++i_;
                n->kind = NodeKind::Function;
                ws();
                if (s_[i_] != ')') n->kids.push_back(oneOf());
                ws();
                if (i_ >= s_.size() || s_[i_] != ')') throw 0;
                ++i_;
            } else {
                n->kind = NodeKind::Keyword;
            }
        } else {
            n->kind = NodeKind::Literal; // ',', '/', ':' and the like
            n->text = std::string(1, c);
            ++i_;
        }
        // Every kind of term takes its multipliers here, after its closing character has been
        // read.
        multiplier(*n);
        return n;
    }

    // "'[' ... ']'": the value's tokenizer reads a bracketed block, so the
    // syntax matches one too.
    void bracket(Node &n)
    {
        n.kind = NodeKind::Bracket;
        n.text.clear();
        auto inner = std::make_unique<Node>();
        inner->kind = NodeKind::Seq;
        for (;;) {
            ws();
            if (i_ >= s_.size()) throw 0;
            // The closing "']'" must be looked for before component() is called, which would
            // otherwise take it for an ordinary literal.
            if (s_.compare(i_, 3, "']'") == 0) {
                i_ += 3;
                break;
            }
            inner->kids.push_back(component());
        }
        if (!inner->kids.empty()) n.kids.push_back(std::move(inner));
    }

    // Puts a node under a new Seq that repeats exactly once, which frees min, max and comma for
    // another multiplier.
    static std::unique_ptr<Node> wrap(std::unique_ptr<Node> n)
    {
        auto g = std::make_unique<Node>();
        g->kind = NodeKind::Seq;
        g->kids.push_back(std::move(n));
        return g;
    }

    int number()
    {
        size_t e = i_;
        while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e])))
            ++e;
        // No digits where a count is due. Here the syntax is given up; a count too large for int
        // throws from stoi and ends in the same handler.
        if (e == i_) throw 0;
        const int v = std::stoi(s_.substr(i_, e - i_));
        i_ = e;
        return v;
    }

    // Reads "{2}" as 2 to 2, "{1,4}" as 1 to 4 and "{2,}" as 2 to kMany. A text cut short shows
    // the terminating null at the checks below and throws.
    void range(Node &n)
    {
        ++i_; // '{'
        n.min = number();
        n.max = n.min;
        if (s_[i_] == ',') {
            ++i_;
            n.max = s_[i_] == '}' ? kMany : number();
        }
        if (s_[i_] != '}') throw 0;
        ++i_;
    }

    // Applies what follows a term to its node. For "<x>#{1,4}" the '#' first sets the comma and 1
    // to kMany, then range() narrows the counts to 1 to 4 and leaves the comma set.
    void multiplier(Node &n)
    {
        if (i_ >= s_.size()) return;
        switch (s_[i_]) {
        case '*': n.min = 0, n.max = kMany, ++i_; break;
        case '+': n.min = 1, n.max = kMany, ++i_; break;
        case '?': n.min = 0, n.max = 1, ++i_; break;
        case '{': range(n); break;
        case '#':
            n.comma = true, n.min = 1, n.max = kMany, ++i_;
            if (i_ < s_.size() && s_[i_] == '{') range(n);
            break;
        default: break;
        }
        // '!' comes after the repetition and does not change it; it only forbids the match that
        // consumes nothing, as in "[ a? b? ]!".
        if (i_ < s_.size() && s_[i_] == '!') n.required = true, ++i_;
        if (i_ < s_.size() && (s_[i_] == '?' || s_[i_] == '#')) {
            // "<x>#?": an optional list; keep the inner repetition by nesting.
            auto inner = std::make_unique<Node>(std::move(n));
            // The content has moved into `inner`, so the caller's node is reset and becomes the
            // outer repetition. For "<x>#?" the inner node keeps comma and 1 to kMany, and the
            // recursive call gives the outer one 0 to 1.
            n = Node();
            n.kind = NodeKind::Seq;
            n.kids.push_back(std::move(inner));
            multiplier(n);
        }
    }

    const std::string &s_;
    size_t i_ = 0;
};

// Parsed syntaxes by name: properties, named syntaxes and descriptors.
class SyntaxCache {
public:
    // Each thread keeps the trees it has asked for (they live as long as the
    // cache), so that threads checking pages side by side share no lock once
    // their pages' properties are known.
    const Node *get(const std::string &key, const char *syntax)
    {
        // This map belongs to the thread and not to the object, so a second SyntaxCache would be
        // answered from the first one's entries; cache() hands out a single one. Null results are
        // remembered too.
        thread_local std::unordered_map<std::string, const Node *> seen;
        if (const auto it = seen.find(key); it != seen.end()) return it->second;
        const Node *n = shared(key, syntax);
        seen.emplace(key, n);
        return n;
    }

private:
    const Node *shared(const std::string &key, const char *syntax)
    {
        // The parse runs under this lock, which is not recursive. That works because the parser
        // leaves references as names and does not call back into the cache, which also lets a
        // syntax refer to itself.
        std::lock_guard<std::mutex> lock(m_);
        auto it = trees_.find(key);
        if (it != trees_.end()) return it->second.get();
        std::unique_ptr<Node> tree;
        try {
            // The syntax text is read only when the key is new. The temporary string that the
            // parser refers to lives until the end of this statement, which covers parse().
            if (syntax && *syntax) tree = SyntaxParser(syntax).parse();
        } catch (...) {
            tree.reset(); // a syntax the matcher cannot read is not checked
        }
        // Taken before the move below; moving a unique_ptr leaves the Node where it is, so the
        // pointer stays good. A failed parse is stored as null and is not tried again.
        const Node *n = tree.get();
        trees_.emplace(key, std::move(tree));
        return n;
    }

    std::mutex m_;
    std::map<std::string, std::unique_ptr<Node>> trees_;
};

// The function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
SyntaxCache &cache()
{
    static SyntaxCache c;
    return c;
}

// Null has two meanings here: no such property, or a syntax that is empty or could not be parsed.
// Both leave the caller without a verdict. The "p:" keeps the key apart from a named syntax ("s:")
// or descriptor ("d:") of the same name.
const Node *propertyTree(const std::string &name)
{
    const CssPropertyRow *r = findRow(kCssProperties, name);
    return r ? cache().get("p:" + name, r->syntax) : nullptr;
}

const Node *namedTree(const std::string &name)
{
    const CssNamedRow *r = findRow(kCssSyntaxes, name);
    return r ? cache().get("s:" + name, r->syntax) : nullptr;
}

// ---- matching --------------------------------------------------------------

using Ends = std::vector<size_t>;

// The token's unit is folded first, so the units passed in must be in lower case: "kHz" is
// compared as "khz".
bool hasUnit(const CssToken &t, std::initializer_list<const char *> units)
{
    const std::string u = asciiKey(t.value);
    for (const char *x : units)
        if (u == x) return true;
    return false;
}

// Expects the name in lower case and without the parenthesis, as CssValue::key has it.
bool isMathFunction(const std::string &name)
{
    static const std::set<std::string> math = {
        "calc", "min",  "max",  "clamp", "round", "mod",  "rem",   "abs", "sign", "sin",          "cos",      "tan",
        "asin", "acos", "atan", "atan2", "pow",   "sqrt", "hypot", "log", "exp",  "-webkit-calc", "-moz-calc"};
    return math.count(name) != 0;
}

bool isZero(const CssToken &t) { return t.type == CssTok::Number && t.value == u"0"; }

constexpr const char *kLengthUnits[] = {
    "px",  "em",  "rem",   "ex",    "rex",   "ch",   "rch", "ic",  "ric", "cap",   "rcap",  "lh",    "rlh",
    "vw",  "vh",  "vi",    "vb",    "vmin",  "vmax", "svw", "svh", "svi", "svb",   "svmin", "svmax", "lvw",
    "lvh", "lvi", "lvb",   "lvmin", "lvmax", "dvw",  "dvh", "dvi", "dvb", "dvmin", "dvmax", "cqw",   "cqh",
    "cqi", "cqb", "cqmin", "cqmax", "cm",    "mm",   "q",   "in",  "pt",  "pc"};

// A bare 0 needs no unit to be a length; any other plain number is refused.
bool isLength(const CssToken &t)
{
    if (isZero(t)) return true;
    if (t.type != CssTok::Dimension) return false;
    const std::string u = asciiKey(t.value);
    for (const char *x : kLengthUnits)
        if (u == x) return true;
    return false;
}

// The accepted lengths are #rgb, #rgba, #rrggbb and #rrggbbaa. Five or seven digits are no colour
// even if each digit is valid.
bool isHexColor(const CssToken &t)
{
    if (t.type != CssTok::Hash) return false;
    const size_t n = t.value.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    return std::all_of(t.value.begin(), t.value.end(), [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

bool isSystemColor(const std::string &k)
{
    static const std::set<std::string> names = {
        "accentcolor", "accentcolortext", "activetext",   "buttonborder",     "buttonface", "buttontext",    "canvas",
        "canvastext",  "field",           "fieldtext",    "graytext",         "highlight",  "highlighttext", "linktext",
        "mark",        "marktext",        "selecteditem", "selecteditemtext", "visitedtext"};
    return names.count(k) != 0;
}

// These keywords are valid for any property though the property syntaxes do not list them.
// cssMatchValue accepts one that stands alone, and <custom-ident> refuses them as names.
bool isCssWideKeyword(const std::string &k)
{
    return k == "inherit" || k == "initial" || k == "unset" || k == "revert" || k == "revert-layer";
}

// <declaration-value> and <any-value> take any run of tokens.
Ends restOf(const std::vector<CssValue> &list, size_t pos)
{
    Ends e;
    // Offers every end after at least one value: from position 1 of a list of 4 these are 2, 3 and
    // 4. At the end of the list the result is empty, so the type does not match nothing.
    for (size_t k = pos + 1; k <= list.size(); ++k)
        e.push_back(k);
    return e;
}

// "U+0-7F", "u+4??": the tokenizer reads a range as an identifier "u" and
// the numbers, dimensions and "?" that follow it.
Ends unicodeRange(const std::vector<CssValue> &list, size_t pos)
{
    if (pos >= list.size() || list[pos].tok->type != CssTok::Ident) return {};
    const u16 &v = list[pos].tok->value;
    if (v.empty() || (v[0] != u'u' && v[0] != u'U')) return {};
    Ends e;
    // Every possible end is offered, since the tokens do not show where the range stops; the rest
    // of the syntax picks the fitting one. At most seven values after the "u" are looked at, and a
    // comma ends the run, so a list of ranges splits correctly.
    for (size_t k = pos + 1; k < list.size() && k < pos + 8; ++k) {
        const CssToken &t = *list[k].tok;
        if (t.type != CssTok::Number && t.type != CssTok::Dimension && t.type != CssTok::Delim &&
            t.type != CssTok::Ident)
            break;
        e.push_back(k + 1);
    }
    return e;
}

// Positions 0..size of a value list met so far: a match runs for every node
// of a syntax, so the usual short list is kept in one word, not in a tree.
class Positions {
public:
    explicit Positions(size_t size)
    {
        // A list of n values has n + 1 positions. With 63 values the highest is 63, the last bit
        // of the word; from 64 on the vector is needed.
        if (size >= 64) large_.assign(size + 1, false);
    }
    // false when the position was met before
    bool insert(size_t at)
    {
        // An empty large_ tells that the word is in use. The shift is defined only below 64, which
        // the constructor ensures as long as `at` is not above the list's size.
        if (large_.empty()) {
            const uint64_t bit = uint64_t(1) << at;
            if (small_ & bit) return false;
            small_ |= bit;
            return true;
        }
        if (large_[at]) return false;
        large_[at] = true;
        return true;
    }

private:
    uint64_t small_ = 0;
    std::vector<bool> large_;
};

// Holds one value against one syntax tree. The step count and `unknown` carry on through the whole
// walk and are not reset, so each value needs a new Matcher.
class Matcher {
public:
    // Once set it stays set, and every match() on the way out returns an empty result. An
    // undecidable part therefore outweighs an alternative that would have matched.
    bool unknown = false;

    // Returns, sorted and without duplicates, the positions where `n` with its repetitions can end
    // when it starts at `pos`. For "a#" on "a , a" round one reaches 1, round two steps over the
    // comma and reaches 3, and the result is {1, 3}. An empty result means no match, or that
    // `unknown` is set.
    Ends match(const Node &n, const std::vector<CssValue> &list, size_t pos)
    {
        // Counts calls over the whole value, not per node, to bound the time that nested
        // alternatives can take.
        if (++steps_ > kBudget) {
            unknown = true;
            return {};
        }
        Ends out;
        // Zero repetitions are allowed, so ending where it began is a result of its own.
        if (n.min == 0) out.push_back(pos);
        Positions seen(list.size());
        // The start counts as met, so a round that consumes nothing adds no position and an
        // unbounded repetition of an optional part comes to an end.
        seen.insert(pos);
        Ends current{pos};
        for (int count = 1; count <= n.max && !current.empty(); ++count) {
            Ends next;
            for (size_t p : current) {
                size_t at = p;
                // From the second round on a comma must come first. It is consumed only along with
                // another item, so a trailing comma stays outside the match.
                if (n.comma && count > 1) {
                    if (at >= list.size() || list[at].tok->type != CssTok::Comma) continue;
                    ++at;
                }
                for (size_t e : matchOnce(n, list, at))
                    if (seen.insert(e)) next.push_back(e);
            }
            // Rounds below the minimum only prepare the next one: with "{2,4}" the ends of round
            // one are not results.
            if (count >= n.min) out.insert(out.end(), next.begin(), next.end());
            current = std::move(next);
            if (unknown) return {};
        }
        if (n.required) out.erase(std::remove(out.begin(), out.end(), pos), out.end());
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // A value fits only if one of the possible ends is the end of the list; a match of the first
    // few values alone does not count.
    bool whole(const Node &n, const std::vector<CssValue> &list)
    {
        const Ends e = match(n, list, 0);
        return std::find(e.begin(), e.end(), list.size()) != e.end();
    }

private:
    static constexpr long kBudget = 200000;
    long steps_ = 0;
    int depth_ = 0;

    Ends matchOnce(const Node &n, const std::vector<CssValue> &list, size_t pos)
    {
        switch (n.kind) {
        case NodeKind::Keyword:
            // Both sides are in lower case already, the syntax text by the parser and the key as
            // CssValue defines it.
            if (pos < list.size() && list[pos].tok->type == CssTok::Ident && list[pos].key == n.text) return {pos + 1};
            return {};
        case NodeKind::Literal: return literal(n, list, pos);
        case NodeKind::Type: return type(n.text, list, pos);
        case NodeKind::Property: {
            const Node *t = propertyTree(n.text);
            // The property named in the syntax has no readable tree, which says nothing about the
            // value; without the flag the value would be reported as invalid.
            if (!t) {
                unknown = true;
                return {};
            }
            return nested(*t, list, pos);
        }
        case NodeKind::Function:
        case NodeKind::Bracket:
        case NodeKind::Paren: {
            if (pos >= list.size()) return {};
            const CssValue &v = list[pos];
            if (n.kind == NodeKind::Function && (v.tok->type != CssTok::Function || v.key != n.text)) return {};
            if (n.kind == NodeKind::Paren && v.tok->type != CssTok::LParen) return {};
            if (n.kind == NodeKind::Bracket && v.tok->type != CssTok::LBracket) return {};
            // A syntax such as "f()" without content accepts only an empty function or block.
            if (n.kids.empty()) return v.kids.empty() ? Ends{pos + 1} : Ends{};
            // The content is a list of its own, so it is matched from position 0 and must be used
            // up to its end. In the outer list the whole function or block counts as one value,
            // hence pos + 1.
            const Ends e = nested(*n.kids.front(), v.kids, 0);
            return std::find(e.begin(), e.end(), v.kids.size()) != e.end() ? Ends{pos + 1} : Ends{};
        }
        case NodeKind::Seq: return sequence(n, list, pos);
        case NodeKind::OneOf: {
            Ends out;
            // Ends of all alternatives are kept, not just the first that fits. For "a | a b" on "a
            // b" they are 1 and 2, and what follows in the syntax decides between them. Duplicates
            // are removed in match().
            for (auto &k : n.kids) {
                const Ends e = match(*k, list, pos);
                out.insert(out.end(), e.begin(), e.end());
            }
            return out;
        }
        case NodeKind::AnyOf:
        case NodeKind::AllOf: return anyOrder(n, list, pos);
        }
        return {};
    }

    Ends nested(const Node &n, const std::vector<CssValue> &list, size_t pos)
    {
        // References and block contents both recurse on the call stack, and a syntax may lead back
        // to itself. The step budget alone would allow a far deeper recursion than this limit.
        if (depth_ > 64) {
            unknown = true;
            return {};
        }
        ++depth_;
        Ends e = match(n, list, pos);
        --depth_;
        return e;
    }

    static Ends literal(const Node &n, const std::vector<CssValue> &list, size_t pos)
    {
        // A literal of more than one character matches nothing, because a token holds only one
        // delimiter.
        if (pos >= list.size() || n.text.size() != 1) return {};
        const CssToken &t = *list[pos].tok;
        const char c = n.text[0];
        // Comma, colon and semicolon have token types of their own and are told by type; other
        // characters such as '/' arrive as Delim.
        const bool ok = (t.type == CssTok::Delim && t.delim == char16_t(c)) || (c == ',' && t.type == CssTok::Comma) ||
                        (c == ':' && t.type == CssTok::Colon) || (c == ';' && t.type == CssTok::Semicolon);
        return ok ? Ends{pos + 1} : Ends{};
    }

    Ends sequence(const Node &n, const std::vector<CssValue> &list, size_t pos)
    {
        // (position, whether a comma was left out there) pairs; an omitted
        // comma is allowed only where nothing was consumed on one side of it.
        struct State {
            size_t pos;
            bool startEmpty;  // nothing consumed so far
            size_t skippedAt; // where a comma was left out, or npos
        };
        // All ways through the sequence advance together, one part of the syntax at a time. For "a
        // , b?" on "a", the state after "a" is at 1, the comma is left out there, "b?" matches
        // nothing at 1, and the end 1 is a result.
        std::vector<State> states{{pos, true, std::string::npos}};
        for (const auto &k : n.kids) {
            std::vector<State> next;
            // Only a plain comma may be left out. One with its own multiplier is already handled
            // by match().
            const bool isComma = k->kind == NodeKind::Literal && k->text == "," && k->min == 1 && k->max == 1;
            for (const State &s : states) {
                for (size_t e : match(*k, list, s.pos)) {
                    // After a comma was left out nothing more may be consumed. For "a , b?" on "a
                    // b" the comma is skipped at 1, and the end 2 of "b?" is dropped, so "b"
                    // cannot follow without its comma.
                    if (s.skippedAt != std::string::npos && e != s.skippedAt) continue;
                    next.push_back({e, s.startEmpty && e == s.pos, s.skippedAt});
                }
                // If nothing was consumed before the comma, its left side is empty and it can go
                // without any condition: "a? , b" accepts "b". Otherwise the position is recorded,
                // and the right side has to stay empty.
                if (isComma && s.skippedAt == std::string::npos)
                    next.push_back({s.pos, s.startEmpty, s.startEmpty ? std::string::npos : s.pos});
                if (unknown) return {};
            }
            std::sort(next.begin(), next.end(), [](const State &a, const State &b) {
                return std::tie(a.pos, a.startEmpty, a.skippedAt) < std::tie(b.pos, b.startEmpty, b.skippedAt);
            });
            // Different paths often reach the same state; without merging them the number of
            // states would grow with each optional part.
            next.erase(std::unique(next.begin(), next.end(),
                                   [](const State &a, const State &b) {
                                       return a.pos == b.pos && a.startEmpty == b.startEmpty &&
                                              a.skippedAt == b.skippedAt;
                                   }),
                       next.end());
            states = std::move(next);
            if (states.empty()) return {};
        }
        Ends out;
        for (const State &s : states)
            out.push_back(s.pos);
        return out;
    }

    Ends anyOrder(const Node &n, const std::vector<CssValue> &list, size_t pos)
    {
        const size_t count = n.kids.size();
        // One bit of the mask stands for each operand, and the number of subsets doubles with
        // every operand, so larger groups are not judged.
        if (count > 16) {
            unknown = true;
            return {};
        }
        const uint32_t full = (1u << count) - 1;
        // The pair is what counts: the same position reached with other operands used still has
        // different ways to go on.
        std::set<std::pair<uint32_t, size_t>> seen;
        std::vector<std::pair<uint32_t, size_t>> todo{{0, pos}};
        Ends out;
        while (!todo.empty()) {
            // For "a || b" on "b a" the states are (none, 0), then (b, 1), then (a and b, 2), so 1
            // and 2 are ends.
            const auto [mask, at] = todo.back();
            todo.pop_back();
            // "||" is satisfied by one operand or more, "&&" only by all of them. An optional
            // operand of "&&" can match nothing, which sets its bit without moving on.
            if (n.kind == NodeKind::AnyOf ? mask != 0 : mask == full) out.push_back(at);
            for (size_t k = 0; k < count; ++k) {
                if (mask & (1u << k)) continue;
                for (size_t e : match(*n.kids[k], list, at)) {
                    const std::pair<uint32_t, size_t> s{mask | (1u << k), e};
                    if (seen.insert(s).second) todo.push_back(s);
                }
                if (unknown) return {};
            }
        }
        return out;
    }

    Ends type(const std::string &name, const std::vector<CssValue> &list, size_t pos)
    {
        // These types need names of their own because they can span several values; the built-in
        // ones below take exactly one.
        if (name == "declaration-value" || name == "any-value") return restOf(list, pos);
        if (name == "unicode-range") return unicodeRange(list, pos);
        int builtin = builtinType(name, list, pos);
        if (builtin > 0) return {pos + 1};
        if (builtin == 0) return {};
        // Names with "()" at the end are looked up here as well, as the table stores functions in
        // that spelling. If the value does not use the missing function, the branch below is an
        // ordinary mismatch.
        const Node *t = namedTree(name);
        if (!t && name.size() > 2 && name.compare(name.size() - 2, 2, "()") == 0) {
            // A function the tables do not define: a value that uses it cannot be judged.
            if (pos < list.size() && list[pos].tok->type == CssTok::Function &&
                list[pos].key == name.substr(0, name.size() - 2))
                unknown = true;
            return {};
        }
        if (!t) {
            unknown = true; // the tables leave this type to prose
            return {};
        }
        return nested(*t, list, pos);
    }

    // 1 matches one token, 0 does not, -1 not a built-in type.
    static int builtinType(const std::string &name, const std::vector<CssValue> &list, size_t pos)
    {
        static const std::set<std::string> numeric = {
            "length",     "percentage", "number",    "integer",           "angle", "time", "frequency",
            "resolution", "flex",       "dimension", "length-percentage", "zero"};
        static const std::set<std::string> known = {
            "string",       "url",       "ident",        "custom-ident",
            "dashed-ident", "hex-color", "system-color", "custom-property-name"};
        // The name is tested before the position, so a built-in type at the end of the list yields
        // 0. With -1 the caller would search the tables for it and might answer Unknown.
        if (!numeric.count(name) && !known.count(name)) return -1;
        if (pos >= list.size()) return 0;
        const CssValue &v = list[pos];
        const CssToken &t = *v.tok;
        // A math function stands for any numeric type, and neither its arguments nor the type of
        // its result are examined. For the other built-in types it is a mismatch.
        if (t.type == CssTok::Function && isMathFunction(v.key)) return numeric.count(name) ? 1 : 0;
        // Each name of the two sets above needs its branch here; a name without one would match
        // nothing. A bare 0 passes as a length or an angle, while times, frequencies and
        // resolutions need a unit.
        bool ok = false;
        if (name == "length")
            ok = isLength(t);
        else if (name == "percentage")
            ok = t.type == CssTok::Percentage;
        else if (name == "length-percentage")
            ok = isLength(t) || t.type == CssTok::Percentage;
        else if (name == "number")
            ok = t.type == CssTok::Number;
        else if (name == "integer")
            ok = t.type == CssTok::Number && t.integer;
        else if (name == "zero")
            ok = isZero(t);
        else if (name == "angle")
            ok = isZero(t) || (t.type == CssTok::Dimension && hasUnit(t, {"deg", "grad", "rad", "turn"}));
        else if (name == "time")
            ok = t.type == CssTok::Dimension && hasUnit(t, {"s", "ms"});
        else if (name == "frequency")
            ok = t.type == CssTok::Dimension && hasUnit(t, {"hz", "khz"});
        else if (name == "resolution")
            ok = t.type == CssTok::Dimension && hasUnit(t, {"dpi", "dpcm", "dppx", "x"});
        else if (name == "flex")
            ok = t.type == CssTok::Dimension && hasUnit(t, {"fr"});
        else if (name == "dimension")
            ok = t.type == CssTok::Dimension;
        else if (name == "string")
            ok = t.type == CssTok::String;
        else if (name == "url")
            ok = t.type == CssTok::Url || (t.type == CssTok::Function && (v.key == "url" || v.key == "src"));
        else if (name == "ident")
            ok = t.type == CssTok::Ident;
        else if (name == "custom-ident")
            ok = t.type == CssTok::Ident && !isCssWideKeyword(v.key) && v.key != "default";
        else if (name == "dashed-ident" || name == "custom-property-name")
            ok = t.type == CssTok::Ident && t.value.size() > 2 && t.value[0] == u'-' && t.value[1] == u'-';
        else if (name == "hex-color")
            ok = isHexColor(t);
        else if (name == "system-color")
            ok = t.type == CssTok::Ident && isSystemColor(v.key);
        return ok ? 1 : 0;
    }
};

// Any var(), env() or attr() makes a value something only the browser can judge.
bool substituted(const std::vector<CssValue> &list, int depth = 0)
{
    // Searches functions and blocks at every level, since a var() inside calc() also hides the
    // final value. Nesting too deep to follow counts as substituted, which leads to Unknown and
    // not to a false report.
    for (const CssValue &v : list) {
        if (v.tok->type == CssTok::Function) {
            const std::string n = v.key;
            if (n == "var" || n == "env" || n == "attr") return true;
        }
        if (!v.kids.empty() && (depth > 64 || substituted(v.kids, depth + 1))) return true;
    }
    return false;
}

} // namespace

// Characters outside ASCII stay as they are, whereas asciiKey empties the text. Use this one where
// the name is to be kept.
u16 cssLower(const u16 &s)
{
    u16 out = s;
    for (char16_t &c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

// Every CssValue must have its token set, as the matcher follows the pointers without a test.
// `syntax` is left untouched when no row is found, so it has a meaning only if the name is known.
CssMatch cssMatchValue(const u16 &name, const u16 &descriptorOf, const std::vector<CssValue> &value, u16 &syntax)
{
    const std::string key = asciiKey(name);
    const Node *tree = nullptr;
    if (!descriptorOf.empty()) {
        // Gives keys of the form "font-face/src"; the slash keeps the at-rule's name apart from
        // the descriptor's.
        const std::string dkey = asciiKey(descriptorOf) + "/" + key;
        const CssNamedRow *r = findRow(kCssDescriptors, dkey);
        if (!r) return CssMatch::Unknown;
        syntax = lit(r->syntax);
        tree = cache().get("d:" + dkey, r->syntax);
    } else {
        const CssPropertyRow *r = findRow(kCssProperties, key);
        if (!r) return CssMatch::Unknown;
        syntax = fromUtf8(r->syntax);
        tree = propertyTree(key);
    }
    if (!tree) return CssMatch::Unknown;
    // Has to come before the matching, because the keyword does not appear in the syntax and would
    // be judged invalid.
    if (value.size() == 1 && value[0].tok->type == CssTok::Ident && isCssWideKeyword(asciiKey(value[0].tok->value)))
        return CssMatch::Valid;
    // Decided before matching, because the tree would see only an unexpected function and call the
    // value invalid.
    if (substituted(value)) return CssMatch::Unknown;
    Matcher m;
    const bool ok = m.whole(*tree, value);
    if (ok) return CssMatch::Valid;
    // A failed match is proof of an invalid value only if no part was undecidable. A successful
    // one needs no such test, as match() returns nothing once `unknown` is set.
    return m.unknown ? CssMatch::Unknown : CssMatch::Invalid;
}

bool cssAtRuleHasDescriptors(const u16 &atRule)
{
    // The slash belongs to the prefix; without it, "font" would also be answered by the rows of
    // "font-face".
    const std::string prefix = asciiKey(atRule) + "/";
    const auto it = std::lower_bound(
        std::begin(kCssDescriptors), std::end(kCssDescriptors), prefix,
        [](const CssNamedRow &r, const std::string &n) { return std::strcmp(r.name, n.c_str()) < 0; });
    // Sorted rows with this prefix stand together, and lower_bound stops at the first of them, so
    // looking at one row is enough.
    return it != std::end(kCssDescriptors) && std::strncmp(it->name, prefix.c_str(), prefix.size()) == 0;
}

bool cssDescriptorKnown(const u16 &atRule, const u16 &name)
{
    return findRow(kCssDescriptors, asciiKey(atRule) + "/" + asciiKey(name)) != nullptr;
}

bool cssAtRuleKnown(const u16 &name) { return findRow(kCssAtRules, asciiKey(name)) != nullptr; }

bool cssPseudoClassKnown(const u16 &name, bool functional)
{
    // The two spellings are separate names: "not(" is looked up as "not()", so a name can be known
    // in one form and unknown in the other.
    return findRow(kCssPseudoClasses, asciiKey(name) + (functional ? "()" : "")) != nullptr;
}

bool cssPseudoElementKnown(const u16 &name, bool functional)
{
    return findRow(kCssPseudoElements, asciiKey(name) + (functional ? "()" : "")) != nullptr;
}

// ---- lookups ---------------------------------------------------------------

bool cssPropertyKnown(const u16 &name)
{
    const std::string k = asciiKey(name);
    return !k.empty() && findRow(kCssProperties, k) != nullptr;
}

bool cssMediaFeatureKnown(const u16 &name)
{
    static const std::set<std::string> features = {"any-hover",
                                                   "any-pointer",
                                                   "aspect-ratio",
                                                   "color",
                                                   "color-gamut",
                                                   "color-index",
                                                   "device-aspect-ratio",
                                                   "device-height",
                                                   "device-posture",
                                                   "device-width",
                                                   "display-mode",
                                                   "dynamic-range",
                                                   "forced-colors",
                                                   "grid",
                                                   "height",
                                                   "hover",
                                                   "inverted-colors",
                                                   "monochrome",
                                                   "orientation",
                                                   "overflow-block",
                                                   "overflow-inline",
                                                   "pointer",
                                                   "prefers-color-scheme",
                                                   "prefers-contrast",
                                                   "prefers-reduced-data",
                                                   "prefers-reduced-motion",
                                                   "prefers-reduced-transparency",
                                                   "resolution",
                                                   "scan",
                                                   "scripting",
                                                   "update",
                                                   "video-dynamic-range",
                                                   "width"};
    std::string k = asciiKey(name);
    // The range prefixes are not listed, so "min-width" is looked up as "width". rfind with
    // position 0 tests only the start of the name.
    if (k.rfind("min-", 0) == 0 || k.rfind("max-", 0) == 0) k.erase(0, 4);
    return features.count(k) != 0;
}

// Function names compare without ASCII case, but a few rows of the table are
// written in mixed case (rotateX()); those are also found by the folded name.
const CssNamedRow *findFunctionRow(const std::string &folded)
{
    // The search is by bytes, so a folded key such as "rotatex()" cannot hit a row written
    // "rotateX()"; the scan below covers those few.
    if (const CssNamedRow *r = findRow(kCssSyntaxes, folded)) return r;
    // Collected once, on the first call that gets this far. The pointers lead into the static
    // table and stay valid.
    static const std::vector<const CssNamedRow *> mixedCase = [] {
        std::vector<const CssNamedRow *> rows;
        for (const CssNamedRow &r : kCssSyntaxes)
            if (std::any_of(r.name, r.name + std::strlen(r.name), [](char c) { return c >= 'A' && c <= 'Z'; }))
                rows.push_back(&r);
        return rows;
    }();
    for (const CssNamedRow *r : mixedCase)
        if (strcasecmp(r->name, folded.c_str()) == 0) return r;
    return nullptr;
}

bool cssFunctionKnown(const u16 &name)
{
    const std::string k = asciiKey(name);
    // The empty key is excluded first, as a name outside ASCII would otherwise be looked up as
    // "()". Math functions and the names listed here count as known even without a row in the
    // table.
    return !k.empty() && (findFunctionRow(k + "()") != nullptr || isMathFunction(k) || k == "url" || k == "oklab" ||
                          k == "oklch" || k == "color" || k == "color-mix" || k == "light-dark");
}

u16 cssPropertyDescription(const u16 &name)
{
    const CssPropertyRow *r = findRow(kCssProperties, asciiKey(name));
    // A row without a syntax is treated like an unknown name. The strings are dereferenced at
    // once, so the rows must use "" and not null for a missing text.
    if (!r || !*r->syntax) return u16();
    u16 d = fromUtf8(r->syntax);
    if (*r->initial) d += u"; initial value: " + fromUtf8(r->initial);
    return d;
}

u16 cssPropertyIntro(const u16 &name)
{
    const CssPropertyRow *r = findRow(kCssProperties, asciiKey(name));
    if (!r || !*r->syntax) return u16();
    u16 d = u"Syntax: " + fromUtf8(r->syntax);
    if (*r->initial) d += u". Initial value: " + fromUtf8(r->initial) + u".";
    return d;
}

u16 cssFunctionDescription(const u16 &name)
{
    const CssNamedRow *r = findFunctionRow(asciiKey(name) + "()");
    return r ? fromUtf8(r->syntax) : u16();
}

u16 cssFunctionIntro(const u16 &name)
{
    u16 d = cssFunctionDescription(name);
    // Functions come first, so a name that is both a function and a pseudo-class gets the
    // function's syntax.
    if (!d.empty()) return u"Syntax: " + d;
    const std::string k = asciiKey(name);
    // The plain spelling is tried before the one with "()", and for each the pseudo-classes before
    // the pseudo-elements. A row found without a syntax does not end the search; the next spelling
    // still gets its turn.
    for (const std::string &key : {k, k + "()"}) {
        const CssNamedRow *r = findRow(kCssPseudoClasses, key);
        if (!r) r = findRow(kCssPseudoElements, key);
        if (r && *r->syntax) return u"Syntax: " + fromUtf8(r->syntax);
    }
    return u16();
}

namespace {

struct NamedColor {
    const char *name;
    // Packed as 0xRRGGBB, so printing the number as six hex digits gives the notation directly.
    uint32_t rgb;
};

// The colour keywords of the value syntax and their sRGB values, sorted by name.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

} // namespace

u16 cssColorHex(const u16 &name)
{
    const std::string k = asciiKey(name);
    const auto *end = std::end(kNamedColors);
    // The comparison asks whether the row's name is below the key, so a new colour must be put in
    // at its place in the order. Keywords without a fixed value, such as "currentcolor", are not
    // listed and give an empty result.
    const auto *it = std::lower_bound(
        std::begin(kNamedColors), end, k,
        [](const NamedColor &c, const std::string &key) { return key.compare(c.name) > 0; });
    if (it == end || k != it->name) return u16();
    // Just enough for '#', six digits and the terminating null.
    char hex[8];
    // The padding to six digits matters for dark colours: navy is 0x000080 and must become
    // "#000080", not "#80".
    std::snprintf(hex, sizeof hex, "#%06x", unsigned(it->rgb));
    return fromUtf8(hex);
}

} // namespace qve
