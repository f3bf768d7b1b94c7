// The nesting scan and the stack that tidy runs on.
//
// The scan follows start and end tags as an HTML parser nests them, closely
// enough to bound tidy's recursion: where it is unsure it counts deeper, never
// shallower.  It does not skip comments or script bodies (a parser may end
// them sooner than expected), and an end tag outside its scope closes nothing.
// Every step is constant time or pops what an earlier step pushed, so the
// scan is linear in the text.
#include "engine/EngineNesting.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/EnginePositions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qve {

namespace {

// Elements a parser closes without an end tag, each with the start tags that
// close it and the elements it may be closed through.
enum Family { fP, fLi, fDd, fCell, fRow, fSection, fA, fOption, fOptgroup, fHeading, kFamilies };

constexpr uint32_t bit(Family f) { return 1u << f; }

struct TagInfo {
    uint32_t member = 0; // families the element belongs to
    uint32_t closes = 0; // families its start tag closes
    uint32_t passes = 0; // families that may be closed through it
    bool isVoid = false;
    bool scopeBoundary = false; // an end tag does not close an element outside it
    bool tableBoundary = false;
    bool tableScoped = false; // its end tag looks only for the table boundaries
    bool ignoredEnd = false;  // its end tag is never taken as closing anything
    // Only the tree scan reads these.
    bool formatting = false;    // reopened where an earlier element closed it
    bool marker = false;        // formatting elements outside it are not reopened inside
    bool rawText = false;       // its body is text up to its own end tag
    bool tableText = false;     // white space directly inside it reopens nothing
    bool breaksForeign = false; // its start tag ends SVG or MathML content
    bool headContent = false;   // it belongs in head when met before the body
    bool tablePart = false;     // a parser drops its start tag outside a table
};

const char *const kVoid[] = {"area",  "base",   "basefont", "bgsound", "br",     "col",     "command", "embed",
                             "frame", "hr",     "image",    "img",     "input",  "isindex", "keygen",  "link",
                             "meta",  "nextid", "param",    "source",  "spacer", "track",   "wbr"};
const char *const kInline[] = {"a",      "abbr", "acronym", "b",    "bdi", "bdo",  "big",   "cite", "code",
                               "data",   "dfn",  "em",      "font", "i",   "kbd",  "label", "mark", "nobr",
                               "q",      "rp",   "rt",      "ruby", "s",   "samp", "small", "span", "strike",
                               "strong", "sub",  "sup",     "time", "tt",  "u",    "var"};
const char *const kClosesP[] = {
    "address", "article", "aside",    "blockquote", "center", "details", "dialog",  "dir",     "div",  "dl",
    "dd",      "dt",      "fieldset", "figcaption", "figure", "footer",  "form",    "h1",      "h2",   "h3",
    "h4",      "h5",      "h6",       "header",     "hgroup", "hr",      "li",      "listing", "main", "menu",
    "nav",     "ol",      "p",        "plaintext",  "pre",    "section", "summary", "table",   "ul",   "xmp"};
const char *const kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
const char *const kScopeBoundaries[] = {"applet", "caption", "html",     "marquee", "object",
                                        "table",  "td",      "template", "th"};
const char *const kTableScoped[] = {"caption", "table", "tbody", "td", "tfoot", "th", "thead", "tr"};
const char *const kFormatting[] = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                   "nobr", "s", "small", "strike", "strong", "tt",   "u"};
const char *const kForeignBreakouts[] = {
    "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
    "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
    "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
    "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};
const char *const kHeadContent[] = {"base",     "basefont", "bgsound", "link",     "meta",
                                    "noscript", "script",   "style",   "template", "title"};
const char *const kRawText[] = {"iframe", "noembed",  "noframes", "plaintext", "script",
                                "style",  "textarea", "title",    "xmp"};

// Names looked up as they stand in the text, without a string made for each.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIds = std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>;

// The elements the scan knows, made once and shared by every scan.
struct TagTable {
    NameIds ids;
    std::vector<TagInfo> infos;
    std::vector<std::string> names;

    int32_t intern(const std::string &name)
    {
        const auto [it, added] = ids.emplace(name, int32_t(infos.size()));
        if (added) {
            infos.emplace_back();
            names.push_back(name);
        }
        return it->second;
    }
    TagInfo &info(int32_t id) { return infos[size_t(id)]; }

    TagTable()
    {
        auto each = [this](std::initializer_list<const char *> names, auto &&f) {
            for (const char *n : names)
                f(info(intern(n)));
        };
        for (const char *n : kVoid)
            info(intern(n)).isVoid = true;
        for (const char *n : kInline)
            info(intern(n)).passes = ~0u & ~bit(fOption) & ~bit(fOptgroup);
        for (const char *n : kClosesP)
            info(intern(n)).closes |= bit(fP);
        for (const char *n : kHeadings) {
            info(intern(n)).member |= bit(fHeading);
            info(intern(n)).closes |= bit(fHeading);
        }
        for (const char *n : kScopeBoundaries)
            info(intern(n)).scopeBoundary = true;
        for (const char *n : kTableScoped)
            info(intern(n)).tableScoped = true;
        each({"html", "table", "template"}, [](TagInfo &t) { t.tableBoundary = true; });
        each({"html", "body"}, [](TagInfo &t) { t.ignoredEnd = true; });
        for (const char *n : kFormatting)
            info(intern(n)).formatting = true;
        for (const char *n : kRawText)
            info(intern(n)).rawText = true;
        each({"applet", "caption", "marquee", "object", "td", "th", "template"}, [](TagInfo &t) { t.marker = true; });
        each({"table", "tbody", "tfoot", "thead", "tr"}, [](TagInfo &t) { t.tableText = true; });
        for (const char *n : kForeignBreakouts)
            info(intern(n)).breaksForeign = true;
        for (const char *n : kHeadContent)
            info(intern(n)).headContent = true;
        each({"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"},
             [](TagInfo &t) { t.tablePart = true; });
        each({"head", "body", "form", "frame", "frameset", "svg", "math", "foreignobject", "desc", "mi", "mo", "mn",
              "ms", "mtext", "annotation-xml"},
             [](TagInfo &) {});
        each({"p"}, [](TagInfo &t) {
            t.member |= bit(fP), t.passes |= bit(fLi) | bit(fDd) | bit(fCell) | bit(fRow) | bit(fSection);
        });
        each({"li"}, [](TagInfo &t) { t.member |= bit(fLi), t.closes |= bit(fLi); });
        each({"dd", "dt"}, [](TagInfo &t) { t.member |= bit(fDd), t.closes |= bit(fDd); });
        each({"td", "th"},
             [](TagInfo &t) { t.member |= bit(fCell), t.closes |= bit(fCell), t.passes |= bit(fRow) | bit(fSection); });
        each({"tr"},
             [](TagInfo &t) { t.member |= bit(fRow), t.closes |= bit(fCell) | bit(fRow), t.passes |= bit(fSection); });
        each({"tbody", "thead", "tfoot"},
             [](TagInfo &t) { t.member |= bit(fSection), t.closes |= bit(fCell) | bit(fRow) | bit(fSection); });
        each({"a"}, [](TagInfo &t) { t.member |= bit(fA), t.closes |= bit(fA); });
        each({"option"},
             [](TagInfo &t) { t.member |= bit(fOption), t.closes |= bit(fOption), t.passes |= bit(fOptgroup); });
        each({"optgroup"}, [](TagInfo &t) { t.member |= bit(fOptgroup), t.closes |= bit(fOption) | bit(fOptgroup); });
    }
};

const TagTable &knownTags()
{
    static const TagTable table;
    return table;
}

class Scanner {
public:
    Scanner() : known_(knownTags()), openAt_(known_.infos.size()) {}

    NestingScan run(const std::string &t, int64_t limit)
    {
        NestingScan r;
        for (size_t i = t.find('<'); i != std::string::npos; i = t.find('<', i + 1)) {
            const bool end = i + 1 < t.size() && t[i + 1] == '/';
            const size_t nameAt = i + (end ? 2 : 1);
            if (nameAt >= t.size() || !isAlpha(t[nameAt])) continue;
            const int32_t id = intern(nameAt, t);
            if (end) {
                endTag(id);
                continue;
            }
            startTag(id);
            r.depth = std::max<int64_t>(r.depth, int64_t(stack_.size()));
            if (int64_t(stack_.size()) > limit) {
                r.tooDeep = true;
                r.tooDeepAt = i;
                break;
            }
        }
        return r;
    }

    // The tree walk: tokens are text runs, comments, declarations and tags;
    // raw-text bodies are taken whole.  Past the limits the model starts afresh.
    void walk(const std::string &t, TreeObserver &observer, int64_t limit)
    {
        tree_ = true;
        obs_ = &observer;
        limit_ = limit;
        size_t partAt = 0;
        size_t i = 0;
        while (i < t.size()) {
            if (i > partAt && overLimits(i - partAt)) {
                baseDepth_ += int64_t(stack_.size());
                partAt = i;
                restart();
            }
            i = tokenAt(t, i);
        }
    }

private:
    struct Entry {
        int32_t id;
        int32_t scope, table;                // nearest boundary at or below, -1 none
        std::array<int32_t, kFamilies> open; // nearest member reachable from here, -1 none
        bool listed = false;                 // on the tree scan's list of formatting elements
        bool foreign = false;                // an SVG or MathML element
        bool holdsHtml = false;              // a foreign element whose content is HTML again
        bool impliedBody = false;            // a table whose rows a parser put in a tbody of its own
    };
    // The tree scan's list of active formatting elements.
    struct Active {
        int32_t id;   // -1: a marker
        size_t attrs; // a hash of the attributes as written
        int32_t at;   // stack index, -1 when an element closed it
    };

    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isNameChar(char c)
    {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

    const TagInfo &info(int32_t id) const
    {
        static const TagInfo unknown;
        return size_t(id) < known_.infos.size() ? known_.infos[size_t(id)] : unknown;
    }

    int32_t intern(std::string_view name)
    {
        // a page uses a few dozen names over and over: the last met are kept by a cheap hash
        const size_t n = name.size();
        RecentName &recent =
            recent_[n ? (n * 37 + uint8_t(name[0]) * 5 + uint8_t(name[n - 1])) & (recent_.size() - 1) : 0];
        if (recent.id >= 0 && recent.name == name) return recent.id;
        recent.id = internAnew(name);
        recent.name.assign(name);
        return recent.id;
    }

    int32_t internAnew(std::string_view name)
    {
        const auto k = known_.ids.find(name);
        if (k != known_.ids.end()) return k->second;
        if (const auto u = unknown_.find(name); u != unknown_.end()) return u->second;
        const auto id = int32_t(openAt_.size());
        unknown_.emplace(std::string(name), id);
        openAt_.emplace_back();
        if (tree_) unknownNames_.emplace_back(name);
        return id;
    }

    int32_t intern(size_t at, const std::string &t)
    {
        // Long names are cut: two that share their start count as one, which
        // can only close more elements of names a parser does not know.
        constexpr size_t kNameMax = 64;
        name_.clear();
        for (size_t k = at; k < t.size() && isNameChar(t[k]) && name_.size() < kNameMax; ++k)
            name_ += (t[k] >= 'A' && t[k] <= 'Z') ? char(t[k] + 32) : t[k];
        return intern(name_);
    }

    int32_t knownId(const char *name) const { return known_.ids.at(name); }

    const std::string &nameOf(int32_t id) const
    {
        const size_t known = known_.infos.size();
        return size_t(id) < known ? known_.names[size_t(id)] : unknownNames_[size_t(id) - known];
    }

    // Elements an end tag pops count as ended by it, as a parser records them
    // (a form excepted: a parser takes it off the stack without recording its end).
    void popForEndTag(size_t index)
    {
        endTagPops_ = true;
        popTo(index);
        endTagPops_ = false;
    }

    bool open(int32_t id) const { return !openAt_[size_t(id)].empty(); }

    // Inside SVG or MathML, and not at a point that holds HTML again.
    bool foreignNow() const { return !stack_.empty() && stack_.back().foreign && !stack_.back().holdsHtml; }

    uint32_t place() const
    {
        uint32_t p = 0;
        if (phase_ < kInBody) p |= kPlaceHead;
        if (open(template_)) p |= kPlaceTemplate;
        return p;
    }

    // What comes before the body closes head and starts the body.
    void startBody()
    {
        if (phase_ == kInBody) return;
        if (open(head_)) popTo(size_t(openAt_[size_t(head_)].back()));
        phase_ = kInBody;
    }

    static char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

    // The bytes that end a tag's name (kEndsTagName) and an attribute's (both bits).
    enum : uint8_t { kEndsTagName = 1, kEndsAttributeName = 2 };
    static const std::array<uint8_t, 256> &nameEnds()
    {
        static const std::array<uint8_t, 256> table = [] {
            std::array<uint8_t, 256> t{};
            for (const unsigned char c : {' ', '\t', '\n', '\r', '\f', '/', '>'})
                t[c] = kEndsTagName | kEndsAttributeName;
            t['='] = kEndsAttributeName;
            return t;
        }();
        return table;
    }

    static void assignLower(std::string &to, const std::string &t, size_t from, size_t end)
    {
        to.assign(t, from, end - from);
        for (char &c : to)
            c = lower(c);
    }

    // Reads a tag from its name to its '>' as an HTML tokenizer does: names
    // end at white space, '/' or '>', values in quotes may hold anything.
    // npos when the text ends inside the tag.
    size_t readTag(const std::string &t, size_t nameAt, HtmlStartTag &tag, bool &selfClosing, size_t &attrsAt)
    {
        tag.name.clear();
        tag.attributes.clear();
        selfClosing = false;
        const std::array<uint8_t, 256> &ends = nameEnds();
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(t[at]); };
        size_t k = nameAt;
        while (k < t.size() && !(ends[byte(k)] & kEndsTagName))
            ++k;
        assignLower(tag.name, t, nameAt, k);
        attrsAt = k;
        while (k < t.size()) {
            const char c = t[k];
            if (isSpace(c)) {
                ++k;
                continue;
            }
            if (c == '>') return k + 1;
            if (c == '/') {
                if (++k < t.size() && t[k] == '>') {
                    selfClosing = true;
                    return k + 1;
                }
                continue;
            }
            HtmlAttribute a;
            a.nameAt = k++; // the first character may be '='
            while (k < t.size() && !(ends[byte(k)] & kEndsAttributeName))
                ++k;
            assignLower(a.name, t, a.nameAt, k);
            size_t m = k;
            while (m < t.size() && isSpace(t[m]))
                ++m;
            if (m < t.size() && t[m] == '=') {
                k = m + 1;
                while (k < t.size() && isSpace(t[k]))
                    ++k;
                if (k < t.size() && (t[k] == '"' || t[k] == '\'')) {
                    const size_t close = t.find(t[k], k + 1);
                    if (close == std::string::npos) return std::string::npos;
                    a.valueAt = k + 1;
                    a.valueLength = close - k - 1;
                    a.hasValue = true;
                    k = close + 1;
                } else {
                    a.valueAt = k;
                    while (k < t.size() && !isSpace(t[k]) && t[k] != '>')
                        ++k;
                    a.valueLength = k - a.valueAt;
                    a.hasValue = a.valueLength > 0;
                }
            } else {
                a.valueAt = a.nameAt;
                k = m;
            }
            // a repeated name keeps its first value; past a few attributes a set
            // keeps this linear however many a hostile tag has
            constexpr size_t kListed = 16;
            if (tag.attributes.size() < kListed) {
                if (!tag.find(a.name)) tag.attributes.push_back(std::move(a));
            } else {
                if (tag.attributes.size() == kListed) {
                    attrNames_.clear();
                    for (const HtmlAttribute &b : tag.attributes)
                        attrNames_.insert(b.name);
                }
                if (attrNames_.insert(a.name).second) tag.attributes.push_back(std::move(a));
            }
        }
        return std::string::npos;
    }

    // Takes the token at `i` (tree walk); returns where the next one starts.
    size_t tokenAt(const std::string &t, size_t i)
    {
        if (t[i] != '<') {
            const size_t lt = t.find('<', i + 1);
            const size_t next = lt == std::string::npos ? t.size() : lt;
            bool onlySpace = true;
            for (size_t k = i; k < next && onlySpace; ++k)
                onlySpace = isSpace(t[k]);
            takeText(i, next, onlySpace);
            return next;
        }
        auto after = [&](const char *close, size_t from) {
            const size_t at = t.find(close, from);
            return at == std::string::npos ? t.size() : at + std::strlen(close);
        };
        if (t.compare(i, 4, "<!--") == 0) {
            if (t.compare(i, 5, "<!-->") == 0) return i + 5;
            if (t.compare(i, 6, "<!--->") == 0) return i + 6;
            return after("-->", i + 4);
        }
        if (i + 1 < t.size() && t[i + 1] == '!' && foreignNow() && t.compare(i, 9, "<![CDATA[") == 0)
            return after("]]>", i + 9);
        if (i + 1 < t.size() && (t[i + 1] == '!' || t[i + 1] == '?')) return after(">", i + 2);
        const bool end = i + 1 < t.size() && t[i + 1] == '/';
        const size_t nameAt = i + (end ? 2 : 1);
        if (end && nameAt < t.size() && t[nameAt] == '>') return nameAt + 1; // "</>" is nothing
        if (nameAt >= t.size() || !isAlpha(t[nameAt])) {
            if (end) return after(">", nameAt); // read as a comment
            takeText(i, i + 1, false);          // a '<' that starts no tag is text
            return i + 1;
        }
        bool selfClosing = false;
        size_t attrsAt = 0;
        const size_t next = readTag(t, nameAt, tag_, selfClosing, attrsAt);
        if (next == std::string::npos) return t.size(); // a tag the text ends in is dropped
        tag_.at = i;
        if (end) {
            treeEndTag(intern(cut(tag_.name)), tag_.name);
            return next;
        }
        return treeStartTag(t, selfClosing, std::string_view(t.data() + attrsAt, next - attrsAt), next);
    }

    // Long names are cut: two that share their start count as one.
    static std::string_view cut(const std::string &name) { return std::string_view(name).substr(0, kTreeNameMax); }

    // The number observers know a name by: none for a name that was cut.
    static int32_t observedId(const std::string &name, int32_t id) { return name.size() > kTreeNameMax ? -1 : id; }

    void takeText(size_t from, size_t to, bool onlySpace)
    {
        if (!onlySpace) startBody();
        text(onlySpace);
        if (phase_ == kInBody) obs_->text(from, to, std::string(), place());
    }

    size_t treeStartTag(const std::string &t, bool selfClosing, std::string_view attrs, size_t next)
    {
        HtmlStartTag &tag = tag_;
        if (foreignNow()) {
            if (info(intern(cut(tag.name))).breaksForeign) {
                while (foreignNow())
                    popTo(stack_.size() - 1);
            } else {
                for (HtmlAttribute &a : tag.attributes)
                    if (a.name == "xlink:href" && !tag.find("href")) a.name = "href";
            }
        }
        const bool foreign = foreignNow() || tag.name == "svg" || tag.name == "math";
        if (!foreign && tag.name == "image") tag.name = "img";
        const int32_t id = intern(cut(tag.name));
        tag.id = observedId(tag.name, id);
        if (!foreign) {
            if (id == html_) {
                if (phase_ != kBeforeHtml) {
                    obs_->merged(tag);
                    return next;
                }
                phase_ = kBeforeBody;
            } else if (id == head_) {
                if (phase_ == kInBody || headSeen_) return next;
                phase_ = kBeforeBody;
                headSeen_ = true;
            } else if (id == body_) {
                if (phase_ == kInBody) {
                    obs_->merged(tag);
                    return next;
                }
                startBody();
            } else if (info(id).headContent && phase_ != kInBody) {
                phase_ = kBeforeBody;
            } else {
                startBody();
            }
            // start tags a parser drops here: table parts outside a table, a frame
            // outside a frameset, a form inside a form
            if ((info(id).tablePart && !open(table_)) || (id == frame_ && !open(frameset_)) ||
                (id == form_ && formOpen_ && !open(template_)))
                return next;
            if (id == form_) formOpen_ = true;
            if (!stack_.empty() && stack_.back().id == table_) {
                if (id == tr_ || id == td_ || id == th_) {
                    obs_->implied(nameOf(tbody_), tbody_);
                    stack_.back().impliedBody = true;
                }
                if (id == td_ || id == th_) obs_->implied(nameOf(tr_), tr_);
            }
        } else {
            startBody();
        }
        const uint32_t where = place();
        // formatting elements alike in their attributes are told by a hash of them
        const size_t attrsHash = !foreign && info(id).formatting ? std::hash<std::string_view>()(attrs) : 0;
        startTag(id, attrsHash, foreign, selfClosing && foreign);
        if (foreign || !info(id).rawText) return next;
        size_t bodyEnd = 0;
        const size_t after = rawTextEnd(t, next, tag.name, bodyEnd);
        const bool hidden = id == script_ || id == style_ || id == title_;
        obs_->text(next, bodyEnd, tag.name, where | (hidden ? uint32_t(kPlaceHidden) : 0u));
        if (bodyEnd < t.size()) {
            // the body's own end tag closes it
            if (!stack_.empty() && stack_.back().id == id) popForEndTag(stack_.size() - 1);
        }
        return after;
    }

    // Where a raw-text body that starts at `from` ends: after its own end tag;
    // `bodyEnd` is that tag's start (the text's end when there is none).
    size_t rawTextEnd(const std::string &t, size_t from, const std::string &name, size_t &bodyEnd)
    {
        bodyEnd = t.size();
        if (name == "plaintext") return t.size();
        for (size_t at = t.find("</", from); at != std::string::npos; at = t.find("</", at + 2)) {
            size_t k = 0;
            while (k < name.size() && at + 2 + k < t.size() && lower(t[at + 2 + k]) == name[k])
                ++k;
            const size_t after = at + 2 + k;
            if (k == name.size() && (after == t.size() || isSpace(t[after]) || t[after] == '/' || t[after] == '>')) {
                bodyEnd = at;
                const size_t gt = t.find('>', after);
                return gt == std::string::npos ? t.size() : gt + 1;
            }
        }
        return t.size();
    }

    bool overLimits(size_t partBytes) const
    {
        // reopening one element for every 16 bytes is far more than any page does by mistake
        constexpr size_t kBytesPerReopen = 16;
        return int64_t(active_.size()) > limit_ || reopened_ > limit_ + int64_t(partBytes / kBytesPerReopen);
    }

    // A new part starts with nothing open, as a fresh parse does.
    void restart()
    {
        tree_ = false; // popping needs no list upkeep
        popTo(0);
        tree_ = true;
        active_.clear();
        reopened_ = 0;
    }

    void popTo(size_t index)
    {
        while (stack_.size() > index) {
            const Entry &e = stack_.back();
            if (tree_ && e.listed) {
                for (size_t k = active_.size(); k-- > 0;)
                    if (active_[k].at == int32_t(stack_.size() - 1)) {
                        active_[k].at = -1;
                        break;
                    }
            }
            if (tree_ && info(e.id).marker) {
                while (!active_.empty()) {
                    const bool marker = active_.back().id < 0;
                    active_.pop_back();
                    if (marker) break;
                }
            }
            if (endTagPops_ && e.impliedBody) obs_->closed(nameOf(tbody_), tbody_, false);
            if (endTagPops_ && e.id != form_) obs_->closed(nameOf(e.id), e.id, false);
            openAt_[size_t(e.id)].pop_back();
            stack_.pop_back();
        }
    }

    // Index in the list of the last formatting element `id` after the last marker, or -1.
    int64_t listedAfterMarker(int32_t id) const
    {
        for (size_t k = active_.size(); k-- > 0 && active_[k].id >= 0;)
            if (active_[k].id == id) return int64_t(k);
        return -1;
    }

    void push(int32_t id, bool foreign = false)
    {
        const TagInfo &ti = info(id);
        Entry e;
        e.id = id;
        e.foreign = foreign;
        e.holdsHtml = foreign && (id == foreignObject_ || id == desc_ || id == title_ || id == mi_ || id == mo_ ||
                                  id == mn_ || id == ms_ || id == mtext_ || id == annotationXml_);
        const int32_t here = int32_t(stack_.size());
        const Entry *below = stack_.empty() ? nullptr : &stack_.back();
        e.scope = ti.scopeBoundary ? here : below ? below->scope : -1;
        e.table = ti.tableBoundary ? here : below ? below->table : -1;
        for (int f = 0; f < kFamilies; ++f) {
            const uint32_t b = 1u << f;
            e.open[size_t(f)] = (ti.member & b) ? here : (below && (ti.passes & b)) ? below->open[size_t(f)] : -1;
        }
        stack_.push_back(e);
        openAt_[size_t(id)].push_back(here);
    }

    // The formatting elements closed since the last open one (or marker) open again.
    void reconstruct()
    {
        size_t k = active_.size();
        while (k > 0 && active_[k - 1].id >= 0 && active_[k - 1].at < 0)
            --k;
        for (; k < active_.size(); ++k) {
            push(active_[k].id);
            stack_.back().listed = true;
            active_[k].at = int32_t(stack_.size() - 1);
            ++reopened_;
        }
    }

    void text(bool onlySpace)
    {
        if (onlySpace && !stack_.empty() && info(stack_.back().id).tableText) return;
        reconstruct();
    }

    void startTag(int32_t id, size_t attrs = 0, bool foreign = false, bool selfClosed = false)
    {
        const TagInfo ti = foreign ? TagInfo() : info(id);
        for (uint32_t closes = ti.closes; closes && !stack_.empty(); closes &= closes - 1) {
            const int32_t at = stack_.back().open[size_t(std::countr_zero(closes))];
            if (at >= 0) popTo(size_t(at));
        }
        // a new link ends the one before, which is then not reopened
        if (tree_ && ti.formatting && (ti.member & bit(fA)))
            if (const int64_t k = listedAfterMarker(id); k >= 0) active_.erase(active_.begin() + k);
        if (tree_ && !(ti.closes & bit(fP)) && !ti.rawText) reconstruct();
        if (tree_ && ti.formatting) {
            // three alike are the most the list keeps
            int alike = 0;
            size_t earliest = 0;
            for (size_t k = active_.size(); k-- > 0 && active_[k].id >= 0;)
                if (active_[k].id == id && active_[k].attrs == attrs) ++alike, earliest = k;
            if (alike >= 3) active_.erase(active_.begin() + int64_t(earliest));
        }
        if (tree_) obs_->element(tag_, baseDepth_ + int64_t(stack_.size()), place());
        if (ti.isVoid || selfClosed) return;
        push(id, foreign);
        if (!tree_) return;
        if (ti.formatting) {
            stack_.back().listed = true;
            active_.push_back({id, attrs, int32_t(stack_.size() - 1)});
        }
        if (ti.marker) active_.push_back({-1, 0, -1});
    }

    void endTag(int32_t id)
    {
        const TagInfo &ti = info(id);
        if (tree_ && ti.formatting) {
            if (const int64_t k = listedAfterMarker(id); k >= 0) {
                const int32_t at = active_[size_t(k)].at;
                if (at >= 0 && at < stack_.back().scope) return; // out of scope: ignored
                if (at >= 0) popTo(size_t(at));
                active_.erase(active_.begin() + k);
                return;
            }
        }
        const std::vector<int32_t> &open = openAt_[size_t(id)];
        if (ti.ignoredEnd || open.empty()) return;
        const int32_t at = open.back();
        const int32_t boundary = ti.tableScoped ? stack_.back().table : stack_.back().scope;
        if (at >= boundary) popTo(size_t(at));
    }

    // An end tag in the tree walk; the observer hears of what it closes.
    void treeEndTag(int32_t id, const std::string &name)
    {
        const TagInfo &ti = info(id);
        if (ti.formatting) {
            if (const int64_t k = listedAfterMarker(id); k >= 0) {
                const int32_t at = active_[size_t(k)].at;
                if (at >= 0 && at < stack_.back().scope) return; // out of scope: ignored
                if (at >= 0) popForEndTag(size_t(at));
                active_.erase(active_.begin() + k);
                return;
            }
        }
        const std::vector<int32_t> &open = openAt_[size_t(id)];
        const bool inScope = !open.empty() &&
                             open.back() >= (ti.tableScoped ? stack_.back().table : stack_.back().scope);
        if (id == p_ && !inScope) {
            obs_->closed(name, id, true); // a parser makes an empty paragraph for a stray </p>
            return;
        }
        if (id == html_ || id == body_) {
            // their end tags close nothing (what follows still goes in the body); each counts once
            bool &seen = id == html_ ? htmlEnded_ : bodyEnded_;
            if (!seen) obs_->closed(name, id, false);
            seen = true;
            return;
        }
        if (id == form_) formOpen_ = false;
        if (ti.ignoredEnd || !inScope) return;
        popForEndTag(size_t(open.back()));
        if (id == head_) phase_ = std::max(phase_, kBeforeBody);
    }

    const TagTable &known_;
    std::vector<std::vector<int32_t>> openAt_; // stack indexes of the open elements, by name
    NameIds unknown_;
    struct RecentName {
        std::string name;
        int32_t id = -1;
    };
    std::array<RecentName, 64> recent_;     // a power of two
    std::vector<std::string> unknownNames_; // by id past the known ones (tree walk)
    std::vector<Entry> stack_;
    std::string name_;
    bool tree_ = false;
    int64_t limit_ = 0;
    std::vector<Active> active_;
    int64_t reopened_ = 0; // elements reopened in the current part
    // The tree walk's own state.
    enum Phase { kBeforeHtml, kBeforeBody, kInBody };
    Phase phase_ = kBeforeHtml;
    bool headSeen_ = false, htmlEnded_ = false, bodyEnded_ = false;
    bool formOpen_ = false;   // a form start tag was taken and its end tag not yet
    bool endTagPops_ = false; // popping for an end tag
    TreeObserver *obs_ = nullptr;
    HtmlStartTag tag_; // the tag being read; its buffers are reused
    std::unordered_set<std::string> attrNames_;
    int64_t baseDepth_ = 0;
    const int32_t html_ = knownId("html"), head_ = knownId("head"), body_ = knownId("body"),
                  template_ = knownId("template"), table_ = knownId("table"), tr_ = knownId("tr"), td_ = knownId("td"),
                  th_ = knownId("th"), tbody_ = knownId("tbody"), p_ = knownId("p"), script_ = knownId("script"),
                  style_ = knownId("style"), title_ = knownId("title"), foreignObject_ = knownId("foreignobject"),
                  desc_ = knownId("desc"), mi_ = knownId("mi"), mo_ = knownId("mo"), mn_ = knownId("mn"),
                  ms_ = knownId("ms"), mtext_ = knownId("mtext"), annotationXml_ = knownId("annotation-xml"),
                  form_ = knownId("form"), frame_ = knownId("frame"), frameset_ = knownId("frameset");
};

// How often a byte occurs: sixteen bytes at a time where the processor allows.
size_t countByte(const std::string &t, char byte)
{
    const char *p = t.data();
    const size_t n = t.size();
    size_t count = 0, k = 0;
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(byte), zero = _mm_setzero_si128();
    while (k + 16 <= n) {
        // a count a lane, which stays under 256 in a round
        __m128i counts = zero;
        for (int round = 0; round < 255 && k + 16 <= n; ++round, k += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k)), b));
        const __m128i sums = _mm_sad_epu8(counts, zero); // two sums of eight lanes
        count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; k < n; ++k)
        count += p[k] == byte;
    return count;
}

struct StackBounds {
    uintptr_t low = 0, size = 0;
};

// Reading a thread's stack bounds can mean parsing /proc/self/maps (for the
// main thread): done once per thread.
StackBounds readStackBounds()
{
    StackBounds b;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
    void *base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        b.low = reinterpret_cast<uintptr_t>(base);
        b.size = size;
    }
    pthread_attr_destroy(&attr);
    return b;
}

// Free stack of the calling thread, or 0 when it cannot be told.
size_t freeStack()
{
    thread_local const StackBounds bounds = readStackBounds();
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here > bounds.low && here - bounds.low <= bounds.size ? size_t(here - bounds.low) : 0;
}

struct StackJob {
    const std::function<void()> *work;
    std::exception_ptr error;
};

void *runStackJob(void *p)
{
    auto *job = static_cast<StackJob *>(p);
    try {
        (*job->work)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

} // namespace

NestingScan scanNesting(const std::string &utf8, int64_t limit) { return Scanner().run(utf8, limit); }

const HtmlAttribute *HtmlStartTag::find(std::string_view attrName) const
{
    for (const HtmlAttribute &a : attributes)
        if (a.name == attrName) return &a;
    return nullptr;
}

void walkTree(const std::string &utf8, TreeObserver &observer, int64_t limit) { Scanner().walk(utf8, observer, limit); }

Message nestingTooDeep(const std::string &utf8, const NestingScan &scan)
{
    Message m;
    m.type = QVE_MSG_ERROR;
    std::tie(m.line, m.column) = utf8Position(utf8, scan.tooDeepAt);
    m.id = kNestingTooDeepId;
    m.text = lit(("nesting deeper than " + std::to_string(kMaxNesting) + " levels: not checked further").c_str());
    m.category = u"HTML";
    m.key = u"nesting_too_deep";
    return m;
}

size_t tidyStackNeed(int64_t depth)
{
    // tidy takes well under 100 bytes a level; the rest is room for the
    // calls above it (our message callback, sanitizer frames).
    constexpr size_t kPerLevel = 256;
    constexpr size_t kFixed = size_t(512) << 10;
    return kFixed + size_t(std::max<int64_t>(depth, 0)) * kPerLevel;
}

NestingScan scanNestingForTidy(const std::string &utf8)
{
    // A level takes a start tag, and a start tag a '<'.  The margin covers
    // the frames between here and the run that measures the stack again.
    constexpr size_t kMargin = size_t(64) << 10;
    const auto tags = int64_t(countByte(utf8, '<'));
    if (tags <= kMaxNesting && tidyStackNeed(tags) + kMargin <= freeStack()) {
        NestingScan bound;
        bound.depth = tags;
        return bound;
    }
    return scanNesting(utf8);
}

void runWithStack(size_t need, const std::function<void()> &work)
{
    if (freeStack() >= need) {
        work();
        return;
    }
    StackJob job{&work, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::max(kEngineThreadStack, need));
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &runStackJob, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("no engine thread could be started");
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

} // namespace qve
