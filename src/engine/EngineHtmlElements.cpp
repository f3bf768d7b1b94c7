// The HTML element table the editor's lookups read: which names are
// elements, which take an end tag, and a one-line description of each.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/EngineCss.h"

namespace qve {

namespace {

// Answers three questions about an HTML element name from one constant table: whether it is
// listed, whether it takes an end tag, and how to describe it. The public functions pass the name
// through the same search, which ignores the case of ASCII letters and yields a row or null. They
// differ in what null means to them: unlisted, no description, or, for end tags, a further
// decision made from the name's characters and a short list of obsolete names. Nothing here
// changes after compilation, so the lookups share no mutable state and need no order of calls.
struct ElementRow {
    // Must be lower-case ASCII and unique: the search key is lowered before comparing, so a row
    // spelled with a capital could not be matched.
    const char *name;
    bool empty; // a void element: never an end tag
    const char *description;
};

// Sorted by name.
constexpr ElementRow kElements[] = {
    {"a", false, "hyperlink"},
    {"abbr", false, "abbreviation"},
    {"address", false, "contact information for its nearest article or body"},
    {"area", true, "clickable area of an image map"},
    {"article", false, "self-contained composition"},
    {"aside", false, "content aside from the main content"},
    {"audio", false, "sound or audio stream"},
    {"b", false, "text drawn to attention without extra importance"},
    {"base", true, "base address for the document's relative addresses"},
    {"bdi", false, "text isolated for bidirectional formatting"},
    {"bdo", false, "text direction override"},
    {"blockquote", false, "quotation from another source"},
    {"body", false, "the document's content"},
    {"br", true, "line break"},
    {"button", false, "button"},
    {"canvas", false, "bitmap drawing surface for scripts"},
    {"caption", false, "table caption"},
    {"cite", false, "title of a work"},
    {"code", false, "fragment of computer code"},
    {"col", true, "table column"},
    {"colgroup", false, "group of table columns"},
    {"data", false, "content with a machine-readable value"},
    {"datalist", false, "predefined options for a control"},
    {"dd", false, "description in a description list"},
    {"del", false, "removed text"},
    {"details", false, "disclosure widget"},
    {"dfn", false, "defining instance of a term"},
    {"dialog", false, "dialog box or window"},
    {"div", false, "generic block container"},
    {"dl", false, "description list"},
    {"dt", false, "term in a description list"},
    {"em", false, "stressed emphasis"},
    {"embed", true, "external content or plug-in"},
    {"fieldset", false, "group of form controls"},
    {"figcaption", false, "caption of a figure"},
    {"figure", false, "self-contained figure with an optional caption"},
    {"footer", false, "footer of a section or page"},
    {"form", false, "form for user input"},
    {"h1", false, "heading, level 1"},
    {"h2", false, "heading, level 2"},
    {"h3", false, "heading, level 3"},
    {"h4", false, "heading, level 4"},
    {"h5", false, "heading, level 5"},
    {"h6", false, "heading, level 6"},
    {"head", false, "document metadata"},
    {"header", false, "introductory content of a section or page"},
    {"hgroup", false, "heading with related content"},
    {"hr", true, "thematic break"},
    {"html", false, "root of an HTML document"},
    {"i", false, "text in an alternate voice"},
    {"iframe", false, "nested browsing context"},
    {"img", true, "image"},
    {"input", true, "form control"},
    {"ins", false, "inserted text"},
    {"kbd", false, "user input"},
    {"label", false, "caption of a form control"},
    {"legend", false, "caption of a fieldset"},
    {"li", false, "list item"},
    {"link", true, "link to an outside resource such as a style sheet"},
    {"main", false, "main content of the document"},
    {"map", false, "image map"},
    {"mark", false, "highlighted text"},
    {"menu", false, "list of commands"},
    {"meta", true, "document metadata"},
    {"meter", false, "scalar measurement within a range"},
    {"nav", false, "navigation links"},
    {"noscript", false, "content shown when scripts do not run"},
    {"object", false, "external resource"},
    {"ol", false, "ordered list"},
    {"optgroup", false, "group of options"},
    {"option", false, "option of a select or datalist"},
    {"output", false, "result of a calculation"},
    {"p", false, "paragraph"},
    {"param", true, "parameter of an object (obsolete)"},
    {"picture", false, "image sources for different conditions"},
    {"pre", false, "preformatted text"},
    {"progress", false, "progress of a task"},
    {"q", false, "inline quotation"},
    {"rp", false, "parentheses for ruby fallback"},
    {"rt", false, "ruby annotation text"},
    {"ruby", false, "ruby annotation"},
    {"s", false, "text no longer accurate"},
    {"samp", false, "sample program output"},
    {"script", false, "script or data block"},
    {"search", false, "search or filtering controls"},
    {"section", false, "generic section"},
    {"select", false, "list of options"},
    {"slot", false, "placeholder in a shadow tree"},
    {"small", false, "side comment or small print"},
    {"source", true, "media source of a picture, audio or video"},
    {"span", false, "generic inline container"},
    {"strong", false, "strong importance"},
    {"style", false, "style sheet"},
    {"sub", false, "subscript"},
    {"summary", false, "summary of a details element"},
    {"sup", false, "superscript"},
    {"table", false, "table"},
    {"tbody", false, "table body rows"},
    {"td", false, "table data cell"},
    {"template", false, "inert content for scripts to clone"},
    {"textarea", false, "multi-line text control"},
    {"tfoot", false, "table footer rows"},
    {"th", false, "table header cell"},
    {"thead", false, "table header rows"},
    {"time", false, "date or time"},
    {"title", false, "document title"},
    {"tr", false, "table row"},
    {"track", true, "timed text track of a media element"},
    {"u", false, "text with a non-textual annotation"},
    {"ul", false, "unordered list"},
    {"var", false, "variable"},
    {"video", false, "video"},
    {"wbr", true, "line break opportunity"},
};

// Returns a pointer into the constant table, valid for the whole run and not to be freed, or null
// when no row matches. An empty name ends at the first row, "a", fails the equality test and gives
// null.
const ElementRow *findElement(const u16 &name)
{
    std::string key;
    for (char16_t c : name) {
        // Table names are ASCII, so one unit from 0x80 up already rules out a match; it also keeps
        // the narrowing to char below from losing bits.
        if (c >= 0x80) return nullptr;
        // Capitals lie 32 below their small letters in ASCII: 'D' is 68 and becomes 100, 'd'.
        key += char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    // Binary search for the first row not less than the key, which works only while the rows stay
    // in strcmp order: digits come before letters, so "h6" precedes "head". A row added out of
    // place could make itself or others unfindable.
    const auto it = std::lower_bound(
        std::begin(kElements), std::end(kElements), key,
        [](const ElementRow &r, const std::string &k) { return std::strcmp(r.name, k.c_str()) < 0; });
    // The search gives a position, not a match: "h7" lands on "head" and is rejected by the
    // comparison. A key past "wbr", such as "xmp", gives the end, which must be tested before the
    // row is read. Comparing the whole std::string also rejects a key with an embedded NUL, which
    // strcmp would read only up to that NUL.
    return it != std::end(kElements) && key == it->name ? it : nullptr;
}

} // namespace

// False means only that the table has no such row: "my-card" is not known here, yet
// htmlElementHasEndTag answers true for it.
bool htmlElementKnown(const u16 &name) { return findElement(name) != nullptr; }

// Every element but the void ones takes an end tag, custom and obsolete
// elements too; the obsolete void ones are named here.
bool htmlElementHasEndTag(const u16 &name)
{
    // Text that cannot be a name gets false before any lookup: an empty string, "!doctype" or "a
    // b". Hyphen, colon, underscore, dot and non-ASCII units pass, so custom and prefixed names
    // such as "svg:rect" go on to the checks below.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char16_t c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                   c == u':' || c == u'_' || c == u'.' || c >= 0x80;
        }))
        return false;
    // A listed name is settled by its row: "BR" gives false, "div" true.
    if (const ElementRow *r = findElement(name)) return !r->empty;
    // findElement does not hand back its lowered key, so the name is lowered again for the
    // comparisons below; non-ASCII units stay as they are.
    u16 lower = name;
    for (char16_t &c : lower)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    // None of these has a row in the table; without this list they would fall through to true.
    for (const char16_t *v : {u"basefont", u"bgsound", u"frame", u"image", u"isindex", u"keygen", u"command"})
        if (lower == v) return false;
    return true;
}

// Ignores ASCII case like the other lookups; an unlisted name gives an empty string, so callers
// need not ask htmlElementKnown first.
u16 htmlElementDescription(const u16 &name)
{
    const ElementRow *r = findElement(name);
    return r ? lit(r->description) : u16();
}

} // namespace qve
