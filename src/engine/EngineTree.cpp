// The document tree: link arrays, the base element, title and description,
// the structure outline, tag counts and the engine variables, all taken from
// one walk of the page (walkTree) as an HTML5 parser would nest it.
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <climits>
#include <iterator>
#include <map>
#include <string_view>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text/KyUnicode.h"
#include "engine/EngineInternal.h"
#include "engine/EngineLinkCheck.h"
#include "engine/EngineNesting.h"
#include "engine/EnginePositions.h"
#include "platform/KyCodePage.h"

namespace qve {

namespace {

using namespace std::string_view_literals;

// Only A to Z change, so the length and the bytes of any UTF-8 character stay as they were,
// whatever the locale.
std::string lowerAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// Takes no vertical tab, which std::isspace in trim does. The single | joins the tests without a
// branch for each one.
bool isHtmlSpace(char c) { return (c == ' ') | (c == '\t') | (c == '\n') | (c == '\r') | (c == '\f'); }

// Bits set among the low sixteen, without a call where the processor has no instruction for it.
unsigned popcount16(unsigned x)
{
    // Each pair of bits now holds its own count. For 0xFFFF the steps give 0xAAAA, 0x4444, 0x0808
    // and at last 0x10, which is 16.
    x -= (x >> 1) & 0x5555u;
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    // The mask keeps five bits, because sixteen set bits need the value 16 and not just 0 to 15.
    // Bits of x above the low sixteen have been masked away by now.
    return (x + (x >> 8)) & 0x1Fu;
}

// The words of a run of text: a word starts at a non-space after a space or
// at the run's start.  Sixteen bytes at a time where the processor has the
// vector instructions for it: the body text is most of a page.
int64_t wordsIn(const char *p, size_t n)
{
    int64_t words = 0;
    // Starts true so that a word at the first byte counts. It is carried from block to block, so a
    // word that crosses a sixteen-byte border is counted once.
    bool afterSpace = true;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i sp = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), ff = _mm_set1_epi8('\f');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i s = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, tab)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, ff)));
        const auto spaces = unsigned(_mm_movemask_epi8(s));
        const unsigned before = (spaces << 1) | unsigned(afterSpace); // whether each byte follows a space
        // A word starts where a byte is no space but the one before it was. For "ab cdefghijklmno"
        // after a space, spaces has bit 2 and before has bits 0 and 3, which gives two words. The
        // mask drops the bits above the sixteen that the shift and the ~ set.
        words += popcount16(~spaces & before & 0xFFFFu);
        // Bit 15 is the block's last byte, the one that stands before the next block's first.
        afterSpace = spaces >> 15;
    }
#endif
    // Takes the last bytes that do not fill a block, or the whole run where there is no SSE2. It
    // must count by the same rule as the loop above, or the totals would differ between builds.
    for (; i < n; ++i) {
        const bool space = isHtmlSpace(p[i]);
        words += afterSpace & !space;
        afterSpace = space;
    }
    return words;
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Matches whole tokens separated by HTML spaces or commas, so "nofollow" is not found in
// "nofollowed". Only the list is lowered: the token has to be given in lower case.
bool hasToken(const std::string &list, const char *token)
{
    const std::string l = lowerAscii(list);
    const std::string t = token;
    size_t i = 0;
    while (i < l.size()) {
        while (i < l.size() && (isHtmlSpace(l[i]) || l[i] == ','))
            ++i;
        size_t j = i;
        while (j < l.size() && !(isHtmlSpace(l[j]) || l[j] == ','))
            ++j;
        // The compare already fails on a different length. When the list ends in separators the
        // last token is empty and matches no real name.
        if (l.compare(i, j - i, t) == 0 && j - i == t.size()) return true;
        i = j;
    }
    return false;
}

// Whether an address is a javascript: one, white space before it and case aside.
bool startsJavascript(std::string_view s)
{
    // The address is compared in place, without a lowered copy, since addLink asks this for each
    // link it files.
    size_t a = 0;
    while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    constexpr std::string_view kScheme = "javascript:";
    // The subtraction cannot wrap, as a stops at the size at the latest. It also keeps s[a + k]
    // below inside the view.
    if (s.size() - a < kScheme.size()) return false;
    for (size_t k = 0; k < kScheme.size(); ++k) {
        const char c = s[a + k];
        if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != kScheme[k]) return false;
    }
    return true;
}

// A text of nothing but white space gives an empty string. The casts are needed because
// std::isspace is undefined for negative char values, which bytes of 0x80 and up can be.
std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// The names that are references even without their ';' (older pages rely on them).
constexpr std::string_view kLegacyNames[] = {
    "AElig",  "AMP",    "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "COPY",   "Ccedil", "ETH",
    "Eacute", "Ecirc",  "Egrave", "Euml",   "GT",     "Iacute", "Icirc",  "Igrave", "Iuml",   "LT",     "Ntilde",
    "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde", "Ouml",   "QUOT",   "REG",    "THORN",  "Uacute", "Ucirc",
    "Ugrave", "Uuml",   "Yacute", "aacute", "acirc",  "acute",  "aelig",  "agrave", "amp",    "aring",  "atilde",
    "auml",   "brvbar", "ccedil", "cedil",  "cent",   "copy",   "curren", "deg",    "divide", "eacute", "ecirc",
    "egrave", "eth",    "euml",   "frac12", "frac14", "frac34", "gt",     "iacute", "icirc",  "iexcl",  "igrave",
    "iquest", "iuml",   "laquo",  "lt",     "macr",   "micro",  "middot", "nbsp",   "not",    "ntilde", "oacute",
    "ocirc",  "ograve", "ordf",   "ordm",   "oslash", "otilde", "ouml",   "para",   "plusmn", "pound",  "quot",
    "raquo",  "reg",    "sect",   "shy",    "sup1",   "sup2",   "sup3",   "szlig",  "thorn",  "times",  "uacute",
    "ucirc",  "ugrave", "uml",    "uuml",   "yacute", "yen",    "yuml"};

// What a numeric reference to 0x80-0x9F stands for (the windows-1252 characters).
constexpr uint16_t kC1Replacements[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                          0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Takes the name without '&' and ';'. A null result means no such name, which decodeReferences
// tests when a ';' was written. For a name without ';' it uses the result untested, so each entry
// of kLegacyNames must be known to this lookup too.
const char16_t *namedReference(std::string_view name)
{
    return HTMLEntityClass::getHTMLEntityChars(fromUtf8(std::string(name)).c_str());
}


// Attributes that hold addresses, by element.
struct LinkAttr {
    std::string_view tag;
    const char *attr;
};
// An entry's index is its bit in the masks of linkAttrsOf, and links() goes through the bits from
// the lowest. The order here is therefore the order in which the links of one element are filed.
const LinkAttr kLinkAttrs[] = {
    {"a", "href"},     {"area", "href"},       {"link", "href"},         {"img", "src"},          {"img", "longdesc"},
    {"script", "src"}, {"iframe", "src"},      {"frame", "src"},         {"embed", "src"},        {"object", "data"},
    {"source", "src"}, {"audio", "src"},       {"video", "src"},         {"video", "poster"},     {"track", "src"},
    {"input", "src"},  {"form", "action"},     {"blockquote", "cite"},   {"q", "cite"},           {"del", "cite"},
    {"ins", "cite"},   {"body", "background"}, {"button", "formaction"}, {"input", "formaction"},
};

// Gives the link flag for a media type, or 0 when the type is empty or not one of these.
// Parameters are cut off first, so "text/css; charset=utf-8" is read as "text/css".
int64_t kindFromType(const std::string &mediaType)
{
    if (mediaType.empty()) return 0;
    const std::string t = lowerAscii(trim(mediaType.substr(0, mediaType.find(';'))));
    if (t.empty()) return 0;
    if (t == "text/css") return QVE_LINK_CSS;
    if (t.find("javascript") != std::string::npos || t.find("ecmascript") != std::string::npos)
        return QVE_LINK_JAVASCRIPT;
    // The exact PNG test must stand before the "image/" prefix, which would take it as well. The
    // prefix in turn stands before the "+xml" ending, so "image/svg+xml" is an image and not XML.
    if (t == "image/png") return QVE_LINK_PNG;
    if (t.rfind("image/", 0) == 0) return QVE_LINK_IMAGE;
    if (t.rfind("audio/", 0) == 0) return QVE_LINK_AUDIO;
    if (t.rfind("video/", 0) == 0) return QVE_LINK_VIDEO;
    if (t.rfind("font/", 0) == 0) return QVE_LINK_FONT;
    // The size test asks for something before the ending, so a bare "+json" is no JSON type. The
    // "+xml" test below works the same way.
    if (t == "application/json" || (t.size() > 5 && t.compare(t.size() - 5, 5, "+json") == 0)) return QVE_LINK_JSON;
    if (t == "application/xml" || t == "text/xml" || (t.size() > 4 && t.compare(t.size() - 4, 4, "+xml") == 0))
        return QVE_LINK_XML;
    return 0;
}

// A valueless attribute gives an empty string. valueAt must lie within the text even then, because
// substr throws when it starts past the end.
std::string attributeValue(const std::string &t, const HtmlAttribute &a)
{
    return decodeReferences(std::string_view(t).substr(a.valueAt, a.hasValue ? a.valueLength : 0), true);
}

// An element's ids and a names, for links to its own anchors.
void collectAnchors(const std::string &t, const HtmlStartTag &tag, std::set<std::string> &anchors)
{
    // The set keeps one entry for a value that several elements share. TreeBuilder::element
    // gathers the same anchors itself, as it also needs the id for its outline row, so the two
    // must follow the same rule.
    if (const HtmlAttribute *id = tag.find("id")) anchors.insert(attributeValue(t, *id));
    if (tag.name == "a")
        if (const HtmlAttribute *n = tag.find("name")) anchors.insert(attributeValue(t, *n));
}

// The entries of kLinkAttrs for an element name, as bits.
uint32_t linkAttrsOf(std::string_view name)
{
    // Each table entry needs a bit of its own in the 32-bit mask. A longer table needs a wider
    // type here, in NameFacts and in links().
    static_assert(std::size(kLinkAttrs) <= 32);
    uint32_t bits = 0;
    for (size_t k = 0; k < std::size(kLinkAttrs); ++k)
        if (kLinkAttrs[k].tag == name) bits |= 1u << k;
    return bits;
}

// Collects the results while walkTree reports tokens, then hands them over in finish(), which must
// run once and after the walk. The text, the result, the server blocks and the code list are held
// by reference or pointer and have to outlive the builder.
class TreeBuilder : public TreeObserver {
public:
    TreeBuilder(const std::string &text, const PageText &page, ResultObject &res,
                const std::vector<ServerBlock> &serverBlocks, std::vector<EmbeddedCode> *code)
        : t_(text), positions_(text, page), res_(res), serverBlocks_(serverBlocks), code_(code)
    {
        // Arrays marked numeric are filled through numbers, the others through texts. textLinks
        // files arrays under the same names for plain text, so a renamed array has to change in
        // both.
        links_.name = "links";
        types_.name = "linkstypes";
        chars_.name = "links_char";
        chars_.numeric = true;
        lineNos_.name = "links_line";
        lineNos_.numeric = true;
        comments_.name = "linkscomments";
        flags_.name = "links_flags";
        flags_.numeric = true;
        media_.name = "links_expmediatype";
    }

    void element(const HtmlStartTag &tag, int64_t depth, uint32_t place) override
    {
        const std::string &name = tag.name;
        // Names that the walk numbers keep their facts in a vector. A negative id means the name
        // has no number, and its row is found in a map by the name itself.
        NameFacts *facts = tag.id >= 0 ? &factsOf(tag.id, name) : nullptr;
        TagRow &row = facts ? facts->row : longNames_[name];
        // used counts elements and start counts written start tags. An implied element raises used
        // alone, and an end tag raises end, so the three can differ for one name.
        row.used++;
        row.start++;
        // the element's anchors: its id, and an a element's name
        std::string id;
        if (const HtmlAttribute *a = tag.find("id")) {
            id = attributeValue(t_, *a);
            res_.anchors.insert(id);
        }
        if (name == "a"sv)
            if (const HtmlAttribute *n = tag.find("name")) res_.anchors.insert(attributeValue(t_, *n));
        const auto [line, column] = positions_.of(tag.at);
        // Elements of one name without an id share one stored outline text. The first <div> adds
        // "<div>" and keeps its number, and the next one only refers to it. An element with an id
        // needs a text of its own and leaves the shared number alone. An empty id counts as none
        // here.
        if (id.empty() && facts && facts->outlineText >= 0) {
            res_.structure.addNumbered(uint32_t(facts->outlineText), depth, line, column);
        } else {
            std::string text = "<" + name;
            if (!id.empty()) text += " id=\"" + id + "\"";
            text += ">";
            const uint32_t number = res_.structure.add(fromUtf8(text), depth, line, column);
            if (id.empty() && facts) facts->outlineText = number;
        }
        if (name == "html"sv) {
            htmlAttributes(tag);
        } else if (name == "base"sv) {
            // The first base element with an href sets the base. One without an href is passed
            // over and does not stop a later one from setting it.
            if (!haveBase_ && tag.find("href")) {
                haveBase_ = true;
                base_ = trim(attrValue(tag, "href"));
            }
        } else if (name == "title"sv) {
            // Only the first title arms titleNext_. A second one sets it to false, so its body is
            // not taken even when the first title had no body to use it up.
            titleNext_ = !haveTitle_;
            haveTitle_ = true;
        } else if (name == "meta"sv) {
            const std::string metaName = lowerAscii(trim(attrValue(tag, "name")));
            // The first description wins, even one without content, which leaves desc_ empty. The
            // robots test below is different: a single noindex among several robots elements is
            // enough, and nothing takes it back.
            if (metaName == "description"sv && !haveDesc_) {
                haveDesc_ = true;
                desc_ = attrValue(tag, "content");
            } else if (metaName == "robots"sv && hasToken(attrValue(tag, "content"), "noindex")) {
                noindex_ = true;
            }
        }
        // The mask is kept with the facts of a numbered name, so the table is searched once per
        // name and not once per element. For the other names it is worked out each time.
        links(tag, facts ? facts->linkAttrs : linkAttrsOf(name),
              place & kPlaceTemplate ? int64_t(QVE_LINK_IN_TEMPLATE) : 0);
        if (code_) embeddedCode(tag);
    }

    // Adds neither a tag count nor an outline row. Only the attributes of the tag can matter, and
    // only those of html.
    void merged(const HtmlStartTag &tag) override
    {
        if (tag.name == "html"sv) htmlAttributes(tag);
    }

    // With made, the end tag itself brought an element into the tree, so it counts in used as well
    // as in end.
    void closed(const std::string &name, int32_t id, bool made) override
    {
        TagRow &row = id >= 0 ? factsOf(id, name).row : longNames_[name];
        row.end++;
        if (made) row.used++;
    }

    // Counts an element that has no tag of its own in the page, so start and end stay as they are.
    void implied(const std::string &name, int32_t id) override
    {
        (id >= 0 ? factsOf(id, name).row : longNames_[name]).used++;
    }

    // The run is the bytes from `from` up to but not including `to` in the document text.
    // rawBodyOf names the element whose raw body the run is, and the title, script and style cases
    // depend on what element() noted at that element's start tag.
    void text(size_t from, size_t to, const std::string &rawBodyOf, uint32_t place) override
    {
        if (rawBodyOf == "title"sv && titleNext_) {
            titleNext_ = false;
            title_ = decodeReferences(std::string_view(t_).substr(from, to - from), false);
        }
        // scriptKind_ was set by embeddedCode for the start tag before this body. A negative kind,
        // an empty body or a place inside a template records nothing.
        if (code_ && rawBodyOf == "script"sv && scriptKind_ >= 0 && to > from && !(place & kPlaceTemplate)) {
            EmbeddedCode c;
            c.kind = EmbeddedCode::Kind(scriptKind_);
            c.from = from;
            c.to = to;
            std::tie(c.line, c.column) = positions_.of(from);
            code_->push_back(c);
        }
        // Cleared after each script body, recorded or not, so that no later body inherits the
        // kind. styleSheet_ is cleared below for the same reason.
        if (rawBodyOf == "script"sv) scriptKind_ = -1;
        if (code_ && rawBodyOf == "style"sv && styleSheet_ && to > from) {
            EmbeddedCode c;
            c.kind = EmbeddedCode::Style;
            c.from = from;
            c.to = to;
            std::tie(c.line, c.column) = positions_.of(from);
            code_->push_back(c);
        }
        if (rawBodyOf == "style"sv) styleSheet_ = false;
        // Words count only outside the head, templates and hidden places. The return must stay
        // below the title, script and style handling, which also needs the runs found there.
        if (place & (kPlaceHead | kPlaceTemplate | kPlaceHidden)) return;
        words_ += wordsIn(t_.data() + from, to > from ? to - from : 0);
    }

private:
    // Script types as browsers read them: JavaScript, a module, JSON data, or
    // something else that is not run.
    static int scriptKind(const std::string &type)
    {
        // Cutting at ';' and trimming let "text/javascript; charset=utf-8" match. Without a ';'
        // find gives npos, and substr then keeps the whole type.
        const std::string t = lowerAscii(trim(type.substr(0, type.find(';'))));
        // A script without a type, or with an empty one, is JavaScript. The prefix test takes the
        // old numbered names such as "text/javascript1.5".
        if (t.empty() || t == "text/javascript"sv || t == "application/javascript"sv || t == "text/ecmascript"sv ||
            t == "application/ecmascript"sv || t == "text/jscript"sv || t == "text/livescript"sv ||
            t.rfind("text/javascript1.", 0) == 0)
            return EmbeddedCode::Script;
        if (t == "module"sv) return EmbeddedCode::Module;
        if (t == "application/json"sv || t == "importmap"sv || t == "speculationrules"sv ||
            t == "application/ld+json"sv || (t.size() > 5 && t.compare(t.size() - 5, 5, "+json") == 0))
            return EmbeddedCode::Json;
        // The type is something like "text/template". With this value text() does not record the
        // body.
        return -1;
    }

    // Does two jobs at a start tag: it notes what the coming script or style body holds, for
    // text() to use, and it records style attributes and event handlers at once, as their values
    // are already known.
    void embeddedCode(const HtmlStartTag &tag)
    {
        if (tag.name == "script"sv && !tag.find("src")) {
            // Without a type, browsers read language="x" as type "text/x":
            // language="vbscript" is no JavaScript, language="JavaScript1.2" is.
            const std::string language = attrValue(tag, "language");
            // An empty type attribute still counts as present, so language is read only when type
            // is missing altogether. With neither of them the kind comes from an empty string,
            // which is JavaScript.
            scriptKind_ = !tag.find("type") && !language.empty() ? scriptKind("text/" + language)
                                                                 : scriptKind(attrValue(tag, "type"));
        } else if (tag.name == "script"sv)
            scriptKind_ = -1; // an external script's body is not run
        if (tag.name == "style"sv) {
            const std::string type = lowerAscii(trim(attrValue(tag, "type")));
            // A style element without a type holds CSS. With another type its body is not
            // recorded.
            styleSheet_ = type.empty() || type == "text/css"sv;
        }
        for (const HtmlAttribute &a : tag.attributes) {
            // names are lower case: most are ruled out by their first letter
            if (a.name.empty() || (a.name[0] != 's' && a.name[0] != 'o')) continue;
            const bool style = a.name == "style"sv;
            // A handler needs at least one character after "on". The length of 1 asks only about
            // the first byte: a value that opens with server code is left out, while one with a
            // server block further in is kept.
            if ((!style && (a.name.size() <= 2 || a.name.compare(0, 2, "on") != 0)) || !a.hasValue ||
                inServerBlock(a.valueAt, 1))
                continue;
            EmbeddedCode c;
            c.kind = style ? EmbeddedCode::StyleAttribute : EmbeddedCode::Handler;
            c.from = a.valueAt;
            c.to = a.valueAt + a.valueLength;
            // from and to mark the value as written. This flag tells the reader of the range that
            // it holds an '&', so that the code may differ from those bytes once references are
            // decoded.
            c.references = rawValue(a).find('&') != std::string_view::npos;
            std::tie(c.line, c.column) = positions_.of(c.from);
            code_->push_back(c);
        }
    }

    // Tells whether the bytes from at on, length of them, touch a server block. The blocks must be
    // in ascending order and not overlap, as blankServerBlocks makes them, and at must count in
    // the blanked text.
    bool inServerBlock(size_t at, size_t length) const
    {
        // Finds the first block that ends after at. With a block from 10 to 20, at 8 and length 2
        // stop just before it, length 3 touches it, and at 20 is already past it. An empty range
        // is treated as one byte.
        const auto block = std::upper_bound(serverBlocks_.begin(), serverBlocks_.end(), at,
                                            [](size_t a, const ServerBlock &b) { return a < b.to; });
        return block != serverBlocks_.end() && block->from < at + std::max<size_t>(length, 1);
    }

    // A later html tag adds the attributes the first did not have.
    void htmlAttributes(const HtmlStartTag &tag)
    {
        // The first html tag that has a lang decides, even when its value is empty. Later ones are
        // ignored.
        if (!haveLang_ && tag.find("lang")) {
            haveLang_ = true;
            lang_ = trim(attrValue(tag, "lang"));
        }
    }

    // The view points into the document text, so offsets within it can be added to valueAt to get
    // a place in the document.
    std::string_view rawValue(const HtmlAttribute &a) const
    {
        return a.hasValue ? std::string_view(t_).substr(a.valueAt, a.valueLength) : std::string_view();
    }

    // A missing, a valueless and an empty attribute all give an empty string. Where the difference
    // matters, callers ask tag.find first.
    std::string attrValue(const HtmlStartTag &tag, std::string_view name) const
    {
        const HtmlAttribute *a = tag.find(name);
        return a ? decodeReferences(rawValue(*a), true) : std::string();
    }

    // What is known of an element name, by its number in the walk.
    struct NameFacts {
        std::string name; // empty until the name is met
        TagRow row;
        uint32_t linkAttrs = 0;   // linkAttrsOf the name
        int64_t outlineText = -1; // the outline's text of such an element without an id, once made
    };

    // The reference holds only until a new name is met, because newFacts may move the whole
    // vector. element() therefore fetches the facts once and meets no other name before it is done
    // with them.
    NameFacts &factsOf(int32_t id, const std::string &name)
    {
        if (size_t(id) < names_.size() && !names_[size_t(id)].name.empty()) return names_[size_t(id)];
        return newFacts(id, name);
    }

    [[gnu::noinline]] NameFacts &newFacts(int32_t id, const std::string &name)
    {
        // The walk's number is used as the index, so growing can leave slots for names not met
        // yet. Their name is empty, which is how factsOf and finish() tell them from used ones.
        if (size_t(id) >= names_.size()) names_.resize(size_t(id) + 1);
        NameFacts &f = names_[size_t(id)];
        if (f.name.empty()) {
            f.name = name;
            f.linkAttrs = linkAttrsOf(name);
        }
        return f;
    }

    // Every attribute of the element that holds addresses gives one link per address.
    void links(const HtmlStartTag &tag, uint32_t linkAttrs, int64_t extra)
    {
        const std::string &name = tag.name;
        // Clearing the lowest set bit steps through the attributes in table order. For a video the
        // mask is 0x3000: bit 12 gives src, the mask becomes 0x2000, and bit 13 gives poster.
        for (; linkAttrs; linkAttrs &= linkAttrs - 1) {
            const LinkAttr &la = kLinkAttrs[std::countr_zero(linkAttrs)];
            // The src of an input is an address only when it is an image button. Its formaction is
            // not affected by this test.
            if (name == "input"sv && la.attr == std::string_view("src") &&
                lowerAscii(attrValue(tag, "type")) != "image")
                continue;
            if (const HtmlAttribute *a = tag.find(la.attr)) addLink(tag, *a, wholeValue(*a), extra);
        }
        if (name == "img"sv || name == "source"sv) {
            // Each candidate becomes a link of its own. The image flag is set here because addLink
            // gives a source element no kind by its name.
            if (const HtmlAttribute *a = tag.find("srcset"))
                for (const LinkSpot &spot : srcsetCandidates(*a))
                    addLink(tag, *a, spot, extra | QVE_LINK_SRCSET | QVE_LINK_IMAGE);
        }
        // SVG's image (HTML's becomes img): href, or the older xlink:href read as href
        if (name == "image"sv)
            if (const HtmlAttribute *a = tag.find("href")) addLink(tag, *a, wholeValue(*a), extra);
        if (name == "meta"sv && lowerAscii(trim(attrValue(tag, "http-equiv"))) == "refresh") {
            const HtmlAttribute *a = tag.find("content");
            LinkSpot spot;
            if (a && refreshAddress(*a, spot)) addLink(tag, *a, spot, extra | QVE_LINK_REFRESH);
        }
    }

    // One address inside an attribute: as written, as a parser decodes it,
    // and the byte where it starts.  A valueless attribute is an empty
    // address at the attribute's name.
    struct LinkSpot {
        // written is filed as the link's text, and its size is what addLink checks against the
        // server blocks. decoded is filed only when it differs.
        std::string written, decoded;
        size_t at = 0;
    };

    LinkSpot wholeValue(const HtmlAttribute &a) const
    {
        LinkSpot spot;
        spot.written = std::string(rawValue(a));
        spot.decoded = decodeReferences(spot.written, true);
        spot.at = a.hasValue ? a.valueAt : a.nameAt;
        return spot;
    }

    // from counts in the raw value, so a value at byte 100 and from 3 give byte 103. Offsets taken
    // from a decoded value would not fit, since decoding changes lengths.
    LinkSpot spotIn(const HtmlAttribute &a, size_t from, size_t length) const
    {
        LinkSpot spot;
        spot.written = std::string(rawValue(a).substr(from, length));
        spot.decoded = decodeReferences(spot.written, true);
        spot.at = a.valueAt + from;
        return spot;
    }

    // The image candidates of a srcset, read as browsers read them: an address is
    // a run without white space (trailing commas end the candidate), then its
    // descriptors up to a comma outside parentheses.
    std::vector<LinkSpot> srcsetCandidates(const HtmlAttribute &a) const
    {
        std::vector<LinkSpot> out;
        const std::string_view v = rawValue(a);
        size_t i = 0;
        while (i < v.size()) {
            // Also eats the comma at which the descriptor loop below stopped, and any empty
            // candidates between commas.
            while (i < v.size() && (isHtmlSpace(v[i]) || v[i] == ','))
                ++i;
            if (i >= v.size()) break;
            const size_t start = i;
            // Only white space ends the address, so a comma inside it stays: "a.png,b.png" is one
            // address.
            while (i < v.size() && !isHtmlSpace(v[i]))
                ++i;
            size_t end = i;
            bool descriptors = true;
            // The run has at least one character, so end - 1 is valid. In "a.png, b.png 2x" the
            // first run is "a.png,": the comma is taken off and ends the candidate, so no
            // descriptors are read for it.
            if (v[end - 1] == ',') {
                while (end > start && v[end - 1] == ',')
                    --end;
                descriptors = false;
            }
            if (end > start) out.push_back(spotIn(a, start, end - start));
            if (!descriptors) continue;
            // Stops on the comma without passing it. The depth is not let below zero, so a stray
            // ')' cannot hide the commas that follow.
            for (int depth = 0; i < v.size(); ++i) {
                if (v[i] == '(') ++depth;
                if (v[i] == ')' && depth > 0) --depth;
                if (v[i] == ',' && depth == 0) break;
            }
        }
        return out;
    }

    // The address of a refresh: "N; url=ADDRESS", "N, 'ADDRESS'" or "N; ADDRESS".
    bool refreshAddress(const HtmlAttribute &a, LinkSpot &spot) const
    {
        // The offsets are those of the raw value, as spotIn needs them. For "5; url='next.html'"
        // the address starts at 8, ends before the closing quote at 17, and is 9 bytes long. When
        // the method returns false, spot is left as it was.
        const std::string_view v = rawValue(a);
        size_t i = 0;
        auto spaces = [&] {
            while (i < v.size() && isHtmlSpace(v[i]))
                ++i;
        };
        spaces();
        const size_t digits = i;
        while (i < v.size() && ((v[i] >= '0' && v[i] <= '9') || v[i] == '.'))
            ++i;
        // Without a number in front there is no refresh to read, so even "url=next.html" gives
        // nothing.
        if (i == digits) return false;
        spaces();
        if (i < v.size() && (v[i] == ';' || v[i] == ',')) ++i;
        spaces();
        // The "url" is skipped only when an '=' follows, with or without spaces between. In "0;
        // urls.html" the letters belong to the address and i stays where it was.
        if (i + 3 <= v.size() && lowerAscii(std::string(v.substr(i, 3))) == "url") {
            size_t j = i + 3;
            while (j < v.size() && isHtmlSpace(v[j]))
                ++j;
            if (j < v.size() && v[j] == '=') {
                i = j + 1;
                spaces();
            }
        }
        size_t end = v.size();
        // An opening quote ends the address at its partner, and what follows that is ignored.
        // Without a partner the address runs to the end of the value, and the opening quote is
        // dropped all the same.
        if (i < v.size() && (v[i] == '"' || v[i] == '\'')) {
            const size_t close = v.find(v[i], i + 1);
            ++i;
            if (close != std::string_view::npos) end = close;
        }
        while (end > i && isHtmlSpace(v[end - 1]))
            --end;
        if (end <= i) return false; // a refresh of the page itself
        spot = spotIn(a, i, end - i);
        return true;
    }

    // Works out the type and the flags of one link and adds one entry to each of the seven link
    // arrays. extra carries the flags that the caller already knows, such as template, srcset or
    // refresh.
    void addLink(const HtmlStartTag &tag, const HtmlAttribute &a, const LinkSpot &spot, int64_t extra)
    {
        // an address that server code writes is known only on the server
        if (inServerBlock(spot.at, spot.written.size())) return;
        const std::string &name = tag.name;
        const std::string &written = spot.written;
        std::string linkType;
        const std::string *type = &name;
        int64_t flags = extra;
        const std::string declared = attrValue(tag, "type");
        const bool hasRel = name == "link"sv || name == "a"sv || name == "area"sv;
        const std::string rel = hasRel ? attrValue(tag, "rel") : std::string();
        if (name == "link"sv) {
            // A link element is typed by its whole rel in lower case, so rel="Shortcut Icon" gives
            // "shortcut icon". Other elements are typed by their name.
            linkType = lowerAscii(trim(rel));
            if (linkType.empty()) linkType = "link";
            type = &linkType;
            // The first match decides the kind: rel="alternate stylesheet" is CSS, and the `as`
            // attribute counts only for a preload or prefetch that is neither a style sheet nor an
            // icon.
            if (hasToken(rel, "stylesheet")) {
                flags |= QVE_LINK_CSS;
            } else if (hasToken(rel, "icon")) {
                flags |= QVE_LINK_IMAGE;
            } else if (hasToken(rel, "preload") || hasToken(rel, "prefetch")) {
                static const std::map<std::string, int64_t> kAs = {
                    {"script", QVE_LINK_JAVASCRIPT}, {"style", QVE_LINK_CSS},   {"image", QVE_LINK_IMAGE},
                    {"audio", QVE_LINK_AUDIO},       {"video", QVE_LINK_VIDEO}, {"font", QVE_LINK_FONT}};
                const auto as = kAs.find(lowerAscii(attrValue(tag, "as")));
                // With an unknown or missing `as` no kind is set here, and the type attribute
                // below can still give one.
                if (as != kAs.end()) flags |= as->second;
            }
        } else if (name == "script"sv) {
            flags |= QVE_LINK_JAVASCRIPT;
        } else if (name == "img"sv || name == "body"sv || name == "image"sv) {
            flags |= QVE_LINK_IMAGE;
        } else if (name == "input"sv) {
            // The formaction of an input is where its form is sent and no image. It gets the form
            // flag further down.
            if (a.name != "formaction"sv) flags |= QVE_LINK_IMAGE;
        } else if (name == "video"sv) {
            flags |= a.name == "poster"sv ? QVE_LINK_IMAGE : QVE_LINK_VIDEO;
        } else if (name == "audio"sv) {
            flags |= QVE_LINK_AUDIO;
        } else if (name == "form"sv || name == "button"sv) {
            flags |= QVE_LINK_FORM_SUBMIT;
        }
        // A declared type gives the kind only when element, rel and srcset gave none: a script
        // with type="application/json" keeps its JavaScript flag. The one refinement is an image
        // declared as PNG, whose general image flag is replaced by the PNG one.
        if (!(flags &
              (QVE_LINK_JAVASCRIPT | QVE_LINK_CSS | QVE_LINK_IMAGE | QVE_LINK_AUDIO | QVE_LINK_VIDEO | QVE_LINK_FONT)))
            flags |= kindFromType(declared);
        else if (flags & QVE_LINK_IMAGE && kindFromType(declared) == QVE_LINK_PNG)
            flags = (flags & ~int64_t(QVE_LINK_IMAGE)) | QVE_LINK_PNG;
        if (hasRel && hasToken(rel, "nofollow")) flags |= QVE_LINK_NOFOLLOW;
        if (startsJavascript(written)) flags |= QVE_LINK_NO_ABSOLUTE;
        if (a.name == "formaction"sv) flags |= QVE_LINK_FORM_SUBMIT;
        const auto [line, column] = positions_.of(spot.at);
        // Used as the key for the decoded address first and moved into links_ after that, so the
        // two steps cannot change places.
        u16 text = fromUtf8(written);
        // The address a browser would request, when references make it differ from the text.
        if (spot.decoded != written) res_.linkAddresses.emplace(text, fromUtf8(spot.decoded));
        // From here on each of the seven arrays gets exactly one entry, even an empty one. The
        // same index means the same link in all of them, so nothing may return between these
        // lines.
        links_.texts.push_back(std::move(text));
        types_.texts.push_back(fromUtf8(*type));
        lineNos_.numbers.push_back(line);
        chars_.numbers.push_back(column);
        comments_.texts.push_back({});
        flags_.numbers.push_back(flags);
        media_.texts.push_back(declared.empty() ? u16() : fromUtf8(declared));
    }

public:
    // Files what the walk gave into the result.
    void finish()
    {
        // The walk is over, so the outline and the four text arrays are told that no more entries
        // come, before the arrays are moved into the result.
        res_.structure.doneAdding();
        for (NamedArray *a : {&links_, &types_, &comments_, &media_})
            a->texts.doneAdding();
        res_.arrays.push_back(std::move(links_));
        res_.arrays.push_back(std::move(types_));
        res_.arrays.push_back(std::move(chars_));
        res_.arrays.push_back(std::move(lineNos_));
        res_.arrays.push_back(std::move(comments_));
        res_.arrays.push_back(std::move(flags_));
        res_.arrays.push_back(std::move(media_));
        // The arrays for base, title and description appear only when the page has such an
        // element, so a missing title differs from an empty one.
        if (haveBase_) {
            NamedArray b;
            b.name = "basehref";
            b.texts.push_back(fromUtf8(base_));
            res_.arrays.push_back(std::move(b));
        }
        if (haveTitle_) {
            NamedArray t;
            t.name = "documenttitletext";
            t.texts.push_back(fromUtf8(collapseHtmlSpace(title_)));
            res_.arrays.push_back(std::move(t));
        }
        if (haveDesc_) {
            NamedArray d;
            d.name = "metadesctext";
            d.texts.push_back(fromUtf8(collapseHtmlSpace(desc_)));
            res_.arrays.push_back(std::move(d));
        }
        // Rows in the order of their names.
        std::map<std::string_view, TagRow *> tags;
        for (NameFacts &f : names_)
            if (!f.name.empty()) tags.emplace(f.name, &f.row);
        for (auto &[name, row] : longNames_)
            tags.emplace(name, &row);
        // A parser makes these three whether or not the page writes them.
        TagRow made[3];
        for (int k = 0; k < 3; ++k) {
            // try_emplace keeps the row of a name that the walk has met and uses the spare one
            // only when there is none.
            TagRow *&row =
                tags.try_emplace(std::array{"html"sv, "head"sv, "body"sv}[size_t(k)], &made[k]).first->second;
            // Raises only the element count, so a page that writes no body tag still shows one
            // body element while its start and end counts are left alone.
            row->used = std::max<int64_t>(row->used, 1);
        }
        for (auto &[name, row] : tags) {
            row->name = fromUtf8(std::string(name));
            res_.tagRowsPending.push_back(*row);
        }
        // In this method kind 3 goes with a number in i, kind 2 with a text and kind 0 with a
        // value that is not there.
        EngineVar v;
        v.kind = 3;
        // A page whose robots element says noindex gets 0 for both duplicate reports, any other
        // page 1.
        v.i = noindex_ ? 0 : 1;
        res_.vars["report_dup_page_title"] = v;
        res_.vars["report_dup_meta_desc"] = v;
        EngineVar title;
        // An empty title still counts as present, unlike the language below, where an empty value
        // is treated as none.
        title.kind = haveTitle_ ? 2 : 0;
        title.text = fromUtf8(collapseHtmlSpace(title_));
        res_.vars["document_title"] = title;
        EngineVar lang;
        lang.kind = lang_.empty() ? 0 : 2;
        lang.text = fromUtf8(lang_);
        res_.vars["document_language"] = lang;
        EngineVar words;
        words.kind = 3;
        // Cut to the largest 32-bit value before the conversion, so a huge count cannot turn
        // negative.
        words.i = int32_t(std::min<int64_t>(words_, INT32_MAX));
        res_.vars["document_word_count"] = words;
        if (haveBase_) res_.documentBase = fromUtf8(base_);
    }

private:
    const std::string &t_;
    TextPositions positions_;
    ResultObject &res_;
    const std::vector<ServerBlock> &serverBlocks_;
    std::vector<EmbeddedCode> *code_;
    bool styleSheet_ = false; // the open style element holds CSS
    int scriptKind_ = -1;     // the kind of the script whose body comes next, -1 none
    NamedArray links_, types_, chars_, lineNos_, comments_, flags_, media_;
    std::vector<NameFacts> names_;            // by the walk's number
    std::map<std::string, TagRow> longNames_; // the rows of names that have none
    bool haveBase_ = false, haveTitle_ = false, haveDesc_ = false, noindex_ = false, haveLang_ = false;
    bool titleNext_ = false; // the next title body is the document's title
    std::string base_, title_, desc_, lang_;
    int64_t words_ = 0;
};

// Only the anchors, for pages the link checker fetches.
class AnchorCollector : public TreeObserver {
public:
    explicit AnchorCollector(const std::string &t) : t_(t) {}
    // Depth and place play no part, so anchors inside templates count too, as they do in
    // TreeBuilder.
    void element(const HtmlStartTag &tag, int64_t, uint32_t) override { collectAnchors(t_, tag, anchors); }
    void merged(const HtmlStartTag &) override {}
    void closed(const std::string &, int32_t, bool) override {}
    void implied(const std::string &, int32_t) override {}
    void text(size_t, size_t, const std::string &, uint32_t) override {}
    std::set<std::string> anchors;

private:
    const std::string &t_;
};

} // namespace

// Character references decoded as an HTML parser decodes them in text or, with
// `attribute`, in an attribute value (where "&not=" or "&notit" stay as written).
std::string decodeReferences(std::string_view raw, bool attribute)
{
    // The common case without any reference costs one search and one copy.
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        // Where an '&' turns out to start no reference, it too is copied as it stands and i moves
        // on by one byte. What follows it is then read as plain text.
        if (raw[i] != '&') {
            out += raw[i++];
            continue;
        }
        size_t k = i + 1;
        if (k < raw.size() && raw[k] == '#') {
            ++k;
            const bool hex = k < raw.size() && (raw[k] == 'x' || raw[k] == 'X');
            if (hex) ++k;
            const size_t digitsAt = k;
            uint32_t cp = 0;
            // The letters a to f count as digits only after an 'x', so "&#12ab" ends its number at
            // 12.
            for (; k < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[k])) &&
                   (hex || std::isdigit(static_cast<unsigned char>(raw[k])));
                 ++k) {
                const uint32_t d = std::isdigit(static_cast<unsigned char>(raw[k]))
                                       ? uint32_t(raw[k] - '0')
                                       : uint32_t((raw[k] | 0x20) - 'a' + 10);
                // Holding the value at 0x110000 keeps long digit runs from overflowing: 0x110000 *
                // 16 + 15 still fits in 32 bits. The held value lies above 0x10FFFF, so it ends as
                // the replacement character.
                cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + d, 0x110000);
            }
            // There were no digits, as in "&#;" or "&#x;", so the '&' is plain text.
            if (k == digitsAt) {
                out += raw[i++];
                continue;
            }
            if (k < raw.size() && raw[k] == ';') ++k;
            // Zero, surrogates and numbers beyond Unicode become U+FFFD, as none of them may come
            // out as a character.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            // "&#150;" is 0x96, index 22 of the table, and so gives U+2013, the en dash.
            if (cp >= 0x80 && cp <= 0x9F) cp = kC1Replacements[cp - 0x80];
            char bytes[4];
            // Four bytes are enough for any code point in UTF-8. The call's result is the number
            // of bytes it wrote.
            out.append(bytes, KyCodePage::encodeUtf8(char32_t(cp), bytes));
            i = k;
            continue;
        }
        while (k < raw.size() && isAlnum(raw[k]))
            ++k;
        const std::string_view name = raw.substr(i + 1, k - i - 1);
        // The whole name up to ';' is tried first, so "&notin;" gives its own character and not
        // the one for "&not" followed by "in;".
        if (!name.empty() && k < raw.size() && raw[k] == ';') {
            if (const char16_t *chars = namedReference(name)) {
                out += toUtf8(chars);
                i = k + 1;
                continue;
            }
        }
        // the longest name a reference may have without ';'
        std::string_view legacy;
        for (const std::string_view n : kLegacyNames)
            if (n.size() > legacy.size() && name.substr(0, n.size()) == n) legacy = n;
        const size_t after = i + 1 + legacy.size();
        if (legacy.empty() || (attribute && after < raw.size() && (raw[after] == '=' || isAlnum(raw[after])))) {
            out += raw[i++];
            continue;
        }
        out += toUtf8(namedReference(legacy));
        // Goes on right after the legacy name, not after the whole run of letters, so the rest of
        // that run is copied as text.
        i = after;
    }
    return out;
}

// The outline indents two spaces a level up to a cap, so that reading a row
// stays cheap however deep the elements nest; a deeper row shows its level
// instead ("[70] <div>").
constexpr int kOutlineIndentLevels = 64;

u16 structureRowText(std::u16string_view tag, int32_t depth)
{
    // Depth 3 gives six spaces. Depth 70 gives the full 128 spaces and then "[70] ", and a depth
    // below zero gives no indent.
    u16 text(size_t(std::clamp(depth, 0, kOutlineIndentLevels)) * 2, u' ');
    if (depth > kOutlineIndentLevels) text += fromUtf8("[" + std::to_string(depth) + "] ");
    return text.append(tag);
}

u16 decodeAttributeReferences(const u16 &value) { return fromUtf8(decodeReferences(toUtf8(value), true)); }

// Finds the first '<' at or after from that has one of the two characters right behind it, and
// returns npos when there is none.
size_t findOpening(std::string_view t, size_t from, char second, char other)
{
    size_t i = from;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), a = _mm_set1_epi8(second), b = _mm_set1_epi8(other);
    // Seventeen bytes must be left, because the second load starts one byte later and reads up to
    // i + 16.
    for (; i + 17 <= t.size(); i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.data() + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.data() + i + 1));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(here, lt),
                                          _mm_or_si128(_mm_cmpeq_epi8(next, a), _mm_cmpeq_epi8(next, b)));
        // Bit 0 stands for the lowest address, so the lowest set bit is the earliest match in the
        // block.
        if (const auto bits = unsigned(_mm_movemask_epi8(hit))) return i + size_t(std::countr_zero(bits));
    }
#endif
    // Covers the rest that the vector loop cannot load. A '<' as the very last byte has nothing
    // behind it and is no match.
    for (; i + 1 < t.size(); ++i)
        if (t[i] == '<' && (t[i + 1] == second || t[i + 1] == other)) return i;
    return std::string_view::npos;
}

// Blanks the server code and gives the place of each block in the blanked text, in ascending
// order. When there is no block the list is empty and blanked is not written at all, so the caller
// must go on with utf8.
std::vector<ServerBlock> blankServerBlocks(const std::string &utf8, std::string &blanked)
{
    std::vector<ServerBlock> blocks;
    // "<%" opens a block, and so does "<?" unless "xml" follows in either case, so an XML
    // declaration stays in the text.
    auto opensBlock = [&](size_t i) {
        if (i + 1 >= utf8.size() || utf8[i] != '<') return false;
        if (utf8[i + 1] == '%') return true;
        if (utf8[i + 1] != '?') return false;
        return lowerAscii(utf8.substr(i + 2, 3)) != "xml";
    };
    size_t i = findOpening(utf8, 0, '%', '?');
    // findOpening knows only the two characters, so hits on "<?xml" have to be passed over here.
    while (i != std::string::npos && !opensBlock(i))
        i = findOpening(utf8, i + 1, '%', '?');
    if (i == std::string::npos) return blocks;
    std::string out = utf8.substr(0, i);
    out.reserve(utf8.size());
    // Where the text stands: inside a tag, and inside one of its values.
    bool inTag = false, afterEquals = false;
    char quote = 0;
    // Follows the tags over the text outside the blocks only. Quotes and '>' inside server code
    // therefore cannot upset the state, which after a block is what it was before.
    auto follow = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const char c = utf8[k];
            if (!inTag) {
                // Only a '<' with a letter behind it opens a tag, so "a < b" and end tags leave
                // the state alone.
                inTag = c == '<' && k + 1 < utf8.size() && (std::isalpha(static_cast<unsigned char>(utf8[k + 1])));
                quote = 0;
                afterEquals = false;
            } else if (quote) {
                // Tested before the '>' case, so a '>' inside a quoted value does not end the tag.
                if (c == quote) quote = 0;
            } else if (c == '>') {
                inTag = false;
            } else if (afterEquals && (c == '"' || c == '\'')) {
                quote = c;
                afterEquals = false;
            } else if (c == '=') {
                afterEquals = true;
            } else if (!isHtmlSpace(c)) {
                afterEquals = false;
            }
        }
    };
    follow(0, i);
    while (i < utf8.size()) {
        if (!opensBlock(i)) {
            follow(i, i + 1);
            out += utf8[i++];
            continue;
        }
        // In a value a block becomes letters (spaces would be findings there), elsewhere spaces.
        const char fill = inTag && (quote || afterEquals) ? 'x' : ' ';
        // The search starts behind the opening two bytes, so "<%>" does not close itself. Where a
        // PHP block ends is left to phpBlockClose.
        const size_t close = utf8[i + 1] == '%' ? utf8.find("%>", i + 2) : phpBlockClose(utf8, i);
        // A block that is never closed runs to the end of the text. Otherwise the two closing
        // bytes belong to the block and are blanked with it.
        const size_t end = close == std::string::npos ? utf8.size() : close + 2;
        ServerBlock b;
        // Measured in the output, because a block can shrink: "<%é%>" is six bytes but five
        // characters and leaves five fill letters. Offsets into utf8 would drift after the first
        // such block.
        b.from = out.size();
        for (; i < end; ++i) {
            const char c = utf8[i];
            // Line breaks inside a block are kept, so the line numbers after it stay right.
            if (c == '\n' || c == '\r')
                out += c;
            else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                out += fill; // a character per code point keeps every column
        }
        b.to = out.size();
        blocks.push_back(b);
    }
    blanked = std::move(out);
    return blocks;
}

namespace {

// Hands each token of one walk to two observers.
class BothObservers : public TreeObserver {
public:
    // Both observers are held by reference and must outlive the walk. For each token the first is
    // called before the second.
    BothObservers(TreeObserver &a, TreeObserver &b) : a_(a), b_(b) {}
    void element(const HtmlStartTag &tag, int64_t depth, uint32_t place) override
    {
        a_.element(tag, depth, place);
        b_.element(tag, depth, place);
    }
    void merged(const HtmlStartTag &tag) override
    {
        a_.merged(tag);
        b_.merged(tag);
    }
    void closed(const std::string &name, int32_t id, bool made) override
    {
        a_.closed(name, id, made);
        b_.closed(name, id, made);
    }
    void implied(const std::string &name, int32_t id) override
    {
        a_.implied(name, id);
        b_.implied(name, id);
    }
    void text(size_t from, size_t to, const std::string &rawBodyOf, uint32_t place) override
    {
        a_.text(from, to, rawBodyOf, place);
        b_.text(from, to, rawBodyOf, place);
    }

private:
    TreeObserver &a_, &b_;
};

} // namespace

// utf8 must be the text in which the server blocks were measured, so after blanking it is the
// blanked one. code and alongside may be null: then no embedded code is gathered, or no second
// observer runs.
void buildDocumentTree(const std::string &utf8, const PageText &page, ResultObject &res,
                       const std::vector<ServerBlock> &serverBlocks, std::vector<EmbeddedCode> *code,
                       TreeObserver *alongside)
{
    TreeBuilder builder(utf8, page, res, serverBlocks, code);
    // The second observer sees the same tokens in the same walk, so the page is not parsed twice.
    if (alongside) {
        BothObservers both(builder, *alongside);
        walkTree(utf8, both);
    } else {
        walkTree(utf8, builder);
    }
    // Has to wait for the end of the walk, as it moves the arrays out of the builder.
    builder.finish();
}

void textLinks(const std::vector<u16> &lines, ResultObject &res)
{
    NamedArray links, types, chars, lineNos, flags;
    links.name = "links";
    types.name = "linkstypes";
    chars.name = "links_char";
    chars.numeric = true;
    lineNos.name = "links_line";
    lineNos.numeric = true;
    flags.name = "links_flags";
    flags.numeric = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const u16 &l = lines[i];
        size_t a = 0, b = l.size();
        while (a < b && (l[a] == u' ' || l[a] == u'\t'))
            ++a;
        // The '\r' is taken off as well, for lines split at '\n' alone.
        while (b > a && (l[b - 1] == u' ' || l[b - 1] == u'\t' || l[b - 1] == u'\r'))
            --b;
        const u16 t = l.substr(a, b - a);
        u16 head = t.substr(0, 8);
        for (auto &c : head)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (head.rfind(u"http://", 0) != 0 && head.rfind(u"https://", 0) != 0) continue;
        links.texts.push_back(t);
        types.texts.push_back(u"text");
        lineNos.numbers.push_back(int64_t(i) + 1);
        chars.numbers.push_back(int64_t(a) + 1);
        flags.numbers.push_back(0);
    }
    // Files the arrays under the names that TreeBuilder::finish uses, but without those for
    // comments and media types.
    res.arrays.push_back(std::move(links));
    res.arrays.push_back(std::move(types));
    res.arrays.push_back(std::move(chars));
    res.arrays.push_back(std::move(lineNos));
    res.arrays.push_back(std::move(flags));
}

// Anchors of a page for "page#anchor" links: every id, and the name of
// every a element.
std::set<std::string> documentAnchors(const std::string &utf8)
{
    AnchorCollector c(utf8);
    walkTree(utf8, c);
    // A member is not moved by itself on return, so without std::move the set would be copied.
    return std::move(c.anchors);
}

// Runs of HTML spaces become one space and the ends are trimmed, so "  a \n b " gives "a b". A
// no-break space is no HTML space and stays.
std::string collapseHtmlSpace(const std::string &s)
{
    std::string out;
    bool space = false;
    for (char c : s) {
        if (isHtmlSpace(c)) {
            // Only notes that a space is due. It is written when the next character comes, so a
            // run at the end leaves nothing, and an empty out suppresses one at the start.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

} // namespace qve
