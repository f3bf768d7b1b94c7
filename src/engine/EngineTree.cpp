// The document tree (gumbo): link arrays, the base element, title and
// description, the structure outline, tag counts and the engine variables.
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <string_view>
#include <tuple>

#include "engine/EngineInternal.h"
#include "engine/EngineNesting.h"
#include "engine/EnginePositions.h"

namespace qve {

namespace {

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

std::string tagName(const GumboElement &e)
{
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    GumboStringPiece p = e.original_tag;
    if (!p.data || !p.length) return "unknown";
    gumbo_tag_from_original_text(&p);
    return lowerAscii(std::string(p.data, p.length));
}

const GumboAttribute *attr(const GumboElement &e, const char *name) { return gumbo_get_attribute(&e.attributes, name); }

std::string attrValue(const GumboElement &e, const char *name)
{
    const GumboAttribute *a = attr(e, name);
    return a && a->value ? std::string(a->value) : std::string();
}

bool hasToken(const std::string &list, const char *token)
{
    const std::string l = lowerAscii(list);
    const std::string t = token;
    size_t i = 0;
    while (i < l.size()) {
        while (i < l.size() &&
               (l[i] == ' ' || l[i] == '\t' || l[i] == '\n' || l[i] == '\r' || l[i] == '\f' || l[i] == ','))
            ++i;
        size_t j = i;
        while (j < l.size() &&
               !(l[j] == ' ' || l[j] == '\t' || l[j] == '\n' || l[j] == '\r' || l[j] == '\f' || l[j] == ','))
            ++j;
        if (l.compare(i, j - i, t) == 0 && j - i == t.size()) return true;
        i = j;
    }
    return false;
}

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// Attributes that hold addresses, by element.
struct LinkAttr {
    GumboTag tag;
    const char *attr;
};
const LinkAttr kLinkAttrs[] = {
    {GUMBO_TAG_A, "href"},          {GUMBO_TAG_AREA, "href"},         {GUMBO_TAG_LINK, "href"},
    {GUMBO_TAG_IMG, "src"},         {GUMBO_TAG_IMG, "longdesc"},      {GUMBO_TAG_SCRIPT, "src"},
    {GUMBO_TAG_IFRAME, "src"},      {GUMBO_TAG_FRAME, "src"},         {GUMBO_TAG_EMBED, "src"},
    {GUMBO_TAG_OBJECT, "data"},     {GUMBO_TAG_SOURCE, "src"},        {GUMBO_TAG_AUDIO, "src"},
    {GUMBO_TAG_VIDEO, "src"},       {GUMBO_TAG_VIDEO, "poster"},      {GUMBO_TAG_TRACK, "src"},
    {GUMBO_TAG_INPUT, "src"},       {GUMBO_TAG_FORM, "action"},       {GUMBO_TAG_BLOCKQUOTE, "cite"},
    {GUMBO_TAG_Q, "cite"},          {GUMBO_TAG_DEL, "cite"},          {GUMBO_TAG_INS, "cite"},
    {GUMBO_TAG_BODY, "background"}, {GUMBO_TAG_BUTTON, "formaction"}, {GUMBO_TAG_INPUT, "formaction"},
};

int64_t kindFromType(const std::string &mediaType)
{
    const std::string t = lowerAscii(trim(mediaType.substr(0, mediaType.find(';'))));
    if (t.empty()) return 0;
    if (t == "text/css") return QVE_LINK_CSS;
    if (t.find("javascript") != std::string::npos || t.find("ecmascript") != std::string::npos)
        return QVE_LINK_JAVASCRIPT;
    if (t == "image/png") return QVE_LINK_PNG;
    if (t.rfind("image/", 0) == 0) return QVE_LINK_IMAGE;
    if (t.rfind("audio/", 0) == 0) return QVE_LINK_AUDIO;
    if (t.rfind("video/", 0) == 0) return QVE_LINK_VIDEO;
    if (t.rfind("font/", 0) == 0) return QVE_LINK_FONT;
    if (t == "application/json" || (t.size() > 5 && t.compare(t.size() - 5, 5, "+json") == 0)) return QVE_LINK_JSON;
    if (t == "application/xml" || t == "text/xml" || (t.size() > 4 && t.compare(t.size() - 4, 4, "+xml") == 0))
        return QVE_LINK_XML;
    return 0;
}

class TreeBuilder {
public:
    TreeBuilder(const std::vector<u16> &lines, ResultObject &res) : columns_(lines), res_(res)
    {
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

    // Adds one part of the text, parsed alone: `root` is the document of the
    // first part, the html element of a later (fragment) part, which is not
    // written in the text.  The part starts at the given line and code-point
    // column, and its elements nest `depth` levels below the top.
    void build(const GumboNode *root, bool fragment, int64_t line, int64_t column, int depth)
    {
        partLine_ = line;
        partColumn_ = column;
        // Iterative walk: deep documents must not exhaust the stack.
        struct Item {
            const GumboNode *node;
            int depth;
            bool inRawText;
            bool inTemplate;
        };
        std::vector<Item> stack;
        if (!fragment) stack.push_back({root, depth, false, false});
        for (unsigned i = fragment ? root->v.element.children.length : 0; i-- > 0;)
            stack.push_back({static_cast<const GumboNode *>(root->v.element.children.data[i]), depth, false, false});
        while (!stack.empty()) {
            const Item it = stack.back();
            stack.pop_back();
            const GumboNode *n = it.node;
            if (n->type == GUMBO_NODE_TEXT && !it.inRawText) {
                countWords(n->v.text.text);
                continue;
            }
            const bool isElement = n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
            if (!isElement && n->type != GUMBO_NODE_DOCUMENT) continue;
            const GumboVector *children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children
                                                                         : &n->v.element.children;
            int depth = it.depth;
            bool raw = it.inRawText;
            bool inTemplate = it.inTemplate;
            if (isElement) {
                const GumboElement &e = n->v.element;
                const bool explicitStart = e.original_tag.length > 0;
                element(e, explicitStart, depth, inTemplate);
                if (explicitStart) ++depth;
                raw = raw || e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_STYLE || e.tag == GUMBO_TAG_TITLE ||
                      e.tag == GUMBO_TAG_HEAD;
                // A template's content is not shown: its words do not count, its links are marked.
                if (n->type == GUMBO_NODE_TEMPLATE) raw = inTemplate = true;
            }
            for (unsigned i = children->length; i-- > 0;)
                stack.push_back({static_cast<const GumboNode *>(children->data[i]), depth, raw, inTemplate});
        }
    }

private:
    // A parser position as a line and code-point column of the whole text.
    std::pair<int64_t, int64_t> inText(const GumboSourcePosition &p) const
    {
        if (p.line <= 1) return {partLine_, partColumn_ + int64_t(p.column) - 1};
        return {partLine_ + int64_t(p.line) - 1, int64_t(p.column)};
    }

    // A line and code-point column as results carry them.
    std::pair<int64_t, int64_t> position(int64_t line, int64_t column) { return {line, columns_.utf16(line, column)}; }

    void element(const GumboElement &e, bool explicitStart, int depth, bool inTemplate)
    {
        const std::string name = tagName(e);
        if (const GumboAttribute *id = attr(e, "id")) res_.anchors.insert(id->value);
        if (e.tag == GUMBO_TAG_A)
            if (const GumboAttribute *n = attr(e, "name")) res_.anchors.insert(n->value);
        TagRow &row = tags_[name];
        row.used++;
        if (explicitStart) row.start++;
        if (e.original_end_tag.length > 0) row.end++;
        if (explicitStart) {
            StructureLine sl;
            sl.depth = depth;
            std::string text = "<" + name;
            const std::string id = attrValue(e, "id");
            if (!id.empty()) text += " id=\"" + id + "\"";
            text += ">";
            sl.text = fromUtf8(text);
            const auto [line, column] = inText(e.start_pos);
            std::tie(sl.line, sl.column) = position(line, column);
            res_.structure.push_back(std::move(sl));
        }
        switch (e.tag) {
        case GUMBO_TAG_HTML:
            if (lang_.empty()) lang_ = trim(attrValue(e, "lang"));
            break;
        case GUMBO_TAG_BASE:
            if (!haveBase_ && attr(e, "href")) {
                haveBase_ = true;
                base_ = trim(attrValue(e, "href"));
            }
            break;
        case GUMBO_TAG_TITLE:
            if (!haveTitle_) {
                haveTitle_ = true;
                for (unsigned i = 0; i < e.children.length; ++i) {
                    const auto *c = static_cast<const GumboNode *>(e.children.data[i]);
                    if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE) title_ += c->v.text.text;
                }
            }
            break;
        case GUMBO_TAG_META: {
            const std::string metaName = lowerAscii(trim(attrValue(e, "name")));
            if (metaName == "description" && !haveDesc_) {
                haveDesc_ = true;
                desc_ = attrValue(e, "content");
            } else if (metaName == "robots" && hasToken(attrValue(e, "content"), "noindex")) {
                noindex_ = true;
            }
            break;
        }
        default: break;
        }
        if (!explicitStart) return;
        links(e, name, inTemplate ? int64_t(QVE_LINK_IN_TEMPLATE) : 0);
    }

    // Every attribute of the element that holds addresses gives one link per address.
    void links(const GumboElement &e, const std::string &name, int64_t extra)
    {
        for (const auto &la : kLinkAttrs) {
            if (la.tag != e.tag) continue;
            if (e.tag == GUMBO_TAG_INPUT && la.attr == std::string_view("src") &&
                lowerAscii(attrValue(e, "type")) != "image")
                continue;
            if (const GumboAttribute *a = attr(e, la.attr)) addLink(e, name, *a, wholeValue(*a), extra);
        }
        if (e.tag == GUMBO_TAG_IMG || e.tag == GUMBO_TAG_SOURCE) {
            if (const GumboAttribute *a = attr(e, "srcset"))
                for (const LinkSpot &spot : srcsetCandidates(*a))
                    addLink(e, name, *a, spot, extra | QVE_LINK_SRCSET | QVE_LINK_IMAGE);
        }
        if (e.tag == GUMBO_TAG_IMAGE && e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            // href, or the older xlink:href that the parser files under the same local name
            if (const GumboAttribute *a = attr(e, "href")) addLink(e, name, *a, wholeValue(*a), extra);
        }
        if (e.tag == GUMBO_TAG_META && lowerAscii(trim(attrValue(e, "http-equiv"))) == "refresh") {
            const GumboAttribute *a = attr(e, "content");
            LinkSpot spot;
            if (a && refreshAddress(*a, spot)) addLink(e, name, *a, spot, extra | QVE_LINK_REFRESH);
        }
    }

    // One address inside an attribute: as written, as the parser decoded it, and
    // where its first character is.  A valueless attribute is an empty address at
    // the attribute's name.
    struct LinkSpot {
        std::string written, decoded;
        int64_t line = 0, column = 0; // code-point column, as the parser counts
    };

    // The attribute's value as written, without its quotes.
    static std::string_view rawValue(const GumboAttribute &a, int64_t *quoteSkip = nullptr)
    {
        std::string_view raw(a.original_value.data ? a.original_value.data : "", a.original_value.length);
        if (quoteSkip) *quoteSkip = 0;
        if (!hasValue(a)) return {};
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            const char q = raw[0];
            raw = raw.substr(1, raw.size() >= 2 && raw.back() == q ? raw.size() - 2 : raw.size() - 1);
            if (quoteSkip) *quoteSkip = 1;
        }
        return raw;
    }

    // The parser gives a valueless attribute (<a href>, <img src=>) its name as
    // the written value and no value position.
    static bool hasValue(const GumboAttribute &a)
    {
        if (a.value && *a.value) return true;
        return a.original_value.length > 0 && (a.original_value.data[0] == '"' || a.original_value.data[0] == '\'');
    }

    LinkSpot wholeValue(const GumboAttribute &a) const
    {
        LinkSpot spot;
        int64_t skip = 0;
        spot.written = std::string(rawValue(a, &skip));
        spot.decoded = a.value ? a.value : "";
        if (hasValue(a)) {
            std::tie(spot.line, spot.column) = inText(a.value_start);
            spot.column += skip;
        } else {
            spot.decoded.clear();
            std::tie(spot.line, spot.column) = inText(a.name_start);
        }
        return spot;
    }

    // The spot of the written bytes [from, from + length) of the attribute's value.
    LinkSpot spotIn(const GumboAttribute &a, size_t from, size_t length) const
    {
        int64_t skip = 0;
        const std::string_view raw = rawValue(a, &skip);
        LinkSpot spot;
        spot.written = std::string(raw.substr(from, length));
        spot.decoded = decodeReferences(spot.written);
        std::tie(spot.line, spot.column) = inText(a.value_start);
        spot.column += skip;
        for (size_t i = 0; i < from; ++i) {
            const unsigned char c = static_cast<unsigned char>(raw[i]);
            if (c == '\n') {
                ++spot.line;
                spot.column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++spot.column;
            }
        }
        return spot;
    }

    // Character references in a piece of an attribute value, decoded by the same
    // parser and rules as whole values.
    static std::string decodeReferences(const std::string &piece)
    {
        if (piece.find('&') == std::string::npos) return piece;
        const char q = piece.find('"') == std::string::npos ? '"' : '\'';
        const std::string doc = std::string("<a href=") + q + piece + q + ">";
        GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, doc.data(), doc.size());
        std::string decoded = piece;
        std::vector<const GumboNode *> todo{out->root};
        while (!todo.empty()) {
            const GumboNode *n = todo.back();
            todo.pop_back();
            if (n->type != GUMBO_NODE_ELEMENT) continue;
            if (n->v.element.tag == GUMBO_TAG_A) {
                decoded = attrValue(n->v.element, "href");
                break;
            }
            for (unsigned i = 0; i < n->v.element.children.length; ++i)
                todo.push_back(static_cast<const GumboNode *>(n->v.element.children.data[i]));
        }
        gumbo_destroy_output(&kGumboDefaultOptions, out);
        return decoded;
    }

    static bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

    // The image candidates of a srcset, read as browsers read them: an address is
    // a run without white space (trailing commas end the candidate), then its
    // descriptors up to a comma outside parentheses.
    std::vector<LinkSpot> srcsetCandidates(const GumboAttribute &a) const
    {
        std::vector<LinkSpot> out;
        const std::string_view v = rawValue(a);
        size_t i = 0;
        while (i < v.size()) {
            while (i < v.size() && (isHtmlSpace(v[i]) || v[i] == ','))
                ++i;
            if (i >= v.size()) break;
            const size_t start = i;
            while (i < v.size() && !isHtmlSpace(v[i]))
                ++i;
            size_t end = i;
            bool descriptors = true;
            if (v[end - 1] == ',') {
                while (end > start && v[end - 1] == ',')
                    --end;
                descriptors = false;
            }
            if (end > start) out.push_back(spotIn(a, start, end - start));
            if (!descriptors) continue;
            for (int depth = 0; i < v.size(); ++i) {
                if (v[i] == '(') ++depth;
                if (v[i] == ')' && depth > 0) --depth;
                if (v[i] == ',' && depth == 0) break;
            }
        }
        return out;
    }

    // The address of a refresh: "N; url=ADDRESS", "N, 'ADDRESS'" or "N; ADDRESS".
    bool refreshAddress(const GumboAttribute &a, LinkSpot &spot) const
    {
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
        if (i == digits) return false;
        spaces();
        if (i < v.size() && (v[i] == ';' || v[i] == ',')) ++i;
        spaces();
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

    void addLink(const GumboElement &e, const std::string &name, const GumboAttribute &a, const LinkSpot &spot,
                 int64_t extra)
    {
        const std::string &written = spot.written;
        std::string type = name;
        int64_t flags = extra;
        std::string declared = attrValue(e, "type");
        const std::string rel = attrValue(e, "rel");
        switch (e.tag) {
        case GUMBO_TAG_LINK: {
            const std::string r = lowerAscii(trim(rel));
            type = r.empty() ? "link" : r;
            if (hasToken(rel, "stylesheet"))
                flags |= QVE_LINK_CSS;
            else if (hasToken(rel, "icon"))
                flags |= QVE_LINK_IMAGE;
            else if (hasToken(rel, "preload") || hasToken(rel, "prefetch")) {
                const std::string as = lowerAscii(attrValue(e, "as"));
                if (as == "script")
                    flags |= QVE_LINK_JAVASCRIPT;
                else if (as == "style")
                    flags |= QVE_LINK_CSS;
                else if (as == "image")
                    flags |= QVE_LINK_IMAGE;
                else if (as == "audio")
                    flags |= QVE_LINK_AUDIO;
                else if (as == "video")
                    flags |= QVE_LINK_VIDEO;
                else if (as == "font")
                    flags |= QVE_LINK_FONT;
            }
            break;
        }
        case GUMBO_TAG_SCRIPT: flags |= QVE_LINK_JAVASCRIPT; break;
        case GUMBO_TAG_IMG: flags |= QVE_LINK_IMAGE; break;
        case GUMBO_TAG_INPUT:
            if (a.name != std::string_view("formaction")) flags |= QVE_LINK_IMAGE;
            break;
        case GUMBO_TAG_VIDEO: flags |= std::string(a.name) == "poster" ? QVE_LINK_IMAGE : QVE_LINK_VIDEO; break;
        case GUMBO_TAG_AUDIO: flags |= QVE_LINK_AUDIO; break;
        case GUMBO_TAG_BODY: flags |= QVE_LINK_IMAGE; break;
        case GUMBO_TAG_IMAGE: flags |= QVE_LINK_IMAGE; break;
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_BUTTON: flags |= QVE_LINK_FORM_SUBMIT; break;
        default: break;
        }
        if (!(flags &
              (QVE_LINK_JAVASCRIPT | QVE_LINK_CSS | QVE_LINK_IMAGE | QVE_LINK_AUDIO | QVE_LINK_VIDEO | QVE_LINK_FONT)))
            flags |= kindFromType(declared);
        else if (flags & QVE_LINK_IMAGE && kindFromType(declared) == QVE_LINK_PNG)
            flags = (flags & ~int64_t(QVE_LINK_IMAGE)) | QVE_LINK_PNG;
        if ((e.tag == GUMBO_TAG_A || e.tag == GUMBO_TAG_AREA || e.tag == GUMBO_TAG_LINK) && hasToken(rel, "nofollow"))
            flags |= QVE_LINK_NOFOLLOW;
        if (lowerAscii(trim(written)).rfind("javascript:", 0) == 0) flags |= QVE_LINK_NO_ABSOLUTE;
        if (a.name == std::string_view("formaction")) flags |= QVE_LINK_FORM_SUBMIT;
        const auto [line, column] = position(spot.line, spot.column);
        u16 text = fromUtf8(written);
        // The address a browser would request, when references make it differ from the text.
        if (spot.decoded != written) res_.linkAddresses.emplace(text, fromUtf8(spot.decoded));
        links_.texts.push_back(std::move(text));
        types_.texts.push_back(fromUtf8(type));
        lineNos_.numbers.push_back(line);
        chars_.numbers.push_back(column);
        comments_.texts.emplace_back();
        flags_.numbers.push_back(flags);
        media_.texts.push_back(fromUtf8(declared));
    }

    void countWords(const char *t)
    {
        bool in = false;
        for (const char *p = t; *p; ++p) {
            const bool space = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f';
            if (!space && !in) ++words_;
            in = !space;
        }
    }

    static std::string collapse(const std::string &s)
    {
        std::string out;
        bool space = false;
        for (char c : s) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                space = !out.empty();
                continue;
            }
            if (space) out += ' ';
            space = false;
            out += c;
        }
        return out;
    }

public:
    // Files what the parts gave into the result.
    void finish()
    {
        res_.arrays.push_back(std::move(links_));
        res_.arrays.push_back(std::move(types_));
        res_.arrays.push_back(std::move(chars_));
        res_.arrays.push_back(std::move(lineNos_));
        res_.arrays.push_back(std::move(comments_));
        res_.arrays.push_back(std::move(flags_));
        res_.arrays.push_back(std::move(media_));
        if (haveBase_) {
            NamedArray b;
            b.name = "basehref";
            b.texts.push_back(fromUtf8(base_));
            res_.arrays.push_back(std::move(b));
        }
        if (haveTitle_) {
            NamedArray t;
            t.name = "documenttitletext";
            t.texts.push_back(fromUtf8(collapse(title_)));
            res_.arrays.push_back(std::move(t));
        }
        if (haveDesc_) {
            NamedArray d;
            d.name = "metadesctext";
            d.texts.push_back(fromUtf8(collapse(desc_)));
            res_.arrays.push_back(std::move(d));
        }
        for (auto &[name, row] : tags_) {
            row.name = fromUtf8(name);
            res_.tagRowsPending.push_back(row);
        }
        EngineVar v;
        v.kind = 3;
        v.i = noindex_ ? 0 : 1;
        res_.vars["report_dup_page_title"] = v;
        res_.vars["report_dup_meta_desc"] = v;
        EngineVar title;
        title.kind = haveTitle_ ? 2 : 0;
        title.text = fromUtf8(collapse(title_));
        res_.vars["document_title"] = title;
        EngineVar lang;
        lang.kind = lang_.empty() ? 0 : 2;
        lang.text = fromUtf8(lang_);
        res_.vars["document_language"] = lang;
        EngineVar words;
        words.kind = 3;
        words.i = int32_t(std::min<int64_t>(words_, INT32_MAX));
        res_.vars["document_word_count"] = words;
        if (haveBase_) res_.documentBase = fromUtf8(base_);
    }

private:
    int64_t partLine_ = 1, partColumn_ = 1;
    ColumnMap columns_;
    ResultObject &res_;
    NamedArray links_, types_, chars_, lineNos_, comments_, flags_, media_;
    std::map<std::string, TagRow> tags_;
    bool haveBase_ = false, haveTitle_ = false, haveDesc_ = false, noindex_ = false;
    std::string base_, title_, desc_, lang_;
    int64_t words_ = 0;
};

} // namespace

// gumbo allocates a great many small blocks and frees them one by one; a
// per-document arena makes both cheap and releases the tree in one go.
class Arena {
public:
    ~Arena()
    {
        for (char *c : chunks_)
            ::operator delete(c);
    }
    void *allocate(size_t size)
    {
        size = (size + 15) & ~size_t(15);
        if (size > kChunk / 4) {
            char *big = static_cast<char *>(::operator new(size));
            chunks_.push_back(big);
            return big;
        }
        if (size > left_) {
            cur_ = static_cast<char *>(::operator new(kChunk));
            chunks_.push_back(cur_);
            left_ = kChunk;
        }
        void *p = cur_;
        cur_ += size;
        left_ -= size;
        return p;
    }
    static void *gumboAllocate(void *self, size_t size) { return static_cast<Arena *>(self)->allocate(size); }
    static void gumboFree(void *, void *) {}

private:
    static constexpr size_t kChunk = 64 * 1024;
    std::vector<char *> chunks_;
    char *cur_ = nullptr;
    size_t left_ = 0;
};

// The outline indents two spaces a level up to a cap, so that reading a row
// stays cheap however deep the elements nest; a deeper row shows its level
// instead ("[70] <div>").
constexpr int kOutlineIndentLevels = 64;

u16 structureRowText(const StructureLine &row)
{
    u16 text(size_t(std::clamp(row.depth, 0, kOutlineIndentLevels)) * 2, u' ');
    if (row.depth > kOutlineIndentLevels) text += fromUtf8("[" + std::to_string(row.depth) + "] ");
    return text + row.text;
}

namespace {

// Moves a line and code-point column over text as the tree's parser counts
// them: a tab is one column, CR LF and a lone CR end a line.
void advance(const std::string &t, size_t from, size_t to, int64_t &line, int64_t &column)
{
    for (size_t i = from; i < to; ++i) {
        const char c = t[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= t.size() || t[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

} // namespace

void buildDocumentTree(const std::string &utf8, const std::vector<u16> &lines, ResultObject &res)
{
    // A deep or pathological page is parsed in parts (see scanTreeCuts); each
    // part's tree is released before the next is made.
    const std::vector<TreeCut> cuts = scanTreeCuts(utf8);
    TreeBuilder builder(lines, res);
    size_t from = 0;
    int64_t line = 1, column = 1;
    for (size_t k = 0; k <= cuts.size(); ++k) {
        const size_t to = k < cuts.size() ? cuts[k].at : utf8.size();
        const bool fragment = k > 0;
        Arena arena;
        GumboOptions options = kGumboDefaultOptions;
        options.tab_stop = 1;
        options.max_errors = 0;
        options.userdata = &arena;
        options.allocator = &Arena::gumboAllocate;
        options.deallocator = &Arena::gumboFree;
        if (fragment) {
            options.fragment_context = GUMBO_TAG_BODY;
            options.fragment_namespace = GUMBO_NAMESPACE_HTML;
        }
        GumboOutput *out = gumbo_parse_with_options(&options, utf8.data() + from, to - from);
        if (out) {
            const int depth = fragment ? int(std::min<int64_t>(cuts[k - 1].depth, INT_MAX)) : 0;
            builder.build(fragment ? out->root : out->document, fragment, line, column, depth);
        }
        // the arena releases the part's tree
        advance(utf8, from, to, line, column);
        from = to;
    }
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
    std::set<std::string> ids;
    GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.data(), utf8.size());
    std::vector<const GumboNode *> todo{out->root};
    while (!todo.empty()) {
        const GumboNode *n = todo.back();
        todo.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement &e = n->v.element;
        if (const GumboAttribute *a = attr(e, "id")) ids.insert(a->value);
        if (e.tag == GUMBO_TAG_A)
            if (const GumboAttribute *a = attr(e, "name")) ids.insert(a->value);
        for (unsigned i = 0; i < e.children.length; ++i)
            todo.push_back(static_cast<const GumboNode *>(e.children.data[i]));
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return ids;
}

} // namespace qve
