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
#include <cstring>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/EnginePositions.h"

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
    bool formatting = false; // reopened where an earlier element closed it
    bool marker = false;     // formatting elements outside it are not reopened inside
    bool rawText = false;    // its body is text up to its own end tag
    bool tableText = false;  // white space directly inside it reopens nothing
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
const char *const kRawText[] = {"iframe", "noembed",  "noframes", "plaintext", "script",
                                "style",  "textarea", "title",    "xmp"};

// The elements the scan knows, made once and shared by every scan.
struct TagTable {
    std::unordered_map<std::string, int32_t> ids;
    std::vector<TagInfo> infos;

    int32_t intern(const std::string &name)
    {
        const auto [it, added] = ids.emplace(name, int32_t(infos.size()));
        if (added) infos.emplace_back();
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

    // The tree scan: tokens are text runs, comments, declarations and tags;
    // raw-text bodies are skipped whole.  When a token takes the model past
    // the limits, a part starts at that token and the token is taken again.
    std::vector<TreeCut> runTree(const std::string &t, int64_t limit)
    {
        tree_ = true;
        limit_ = limit;
        std::vector<TreeCut> cuts;
        size_t partAt = 0;
        int64_t baseDepth = 0;
        size_t i = 0;
        while (i < t.size()) {
            const size_t next = tokenAt(t, i);
            if (i > partAt && overLimits(i - partAt)) {
                baseDepth += int64_t(stack_.size());
                cuts.push_back({i, baseDepth});
                partAt = i;
                restart();
                tokenAt(t, i);
            }
            i = next;
        }
        return cuts;
    }

private:
    struct Entry {
        int32_t id;
        int32_t scope, table;                // nearest boundary at or below, -1 none
        std::array<int32_t, kFamilies> open; // nearest member reachable from here, -1 none
        bool listed = false;                 // on the tree scan's list of formatting elements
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

    int32_t intern(const std::string &name)
    {
        const auto k = known_.ids.find(name);
        if (k != known_.ids.end()) return k->second;
        const auto [it, added] = unknown_.emplace(name, int32_t(openAt_.size()));
        if (added) openAt_.emplace_back();
        return it->second;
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

    // Takes the token at `i` (tree scan); returns where the next one starts.
    size_t tokenAt(const std::string &t, size_t i)
    {
        if (t[i] != '<') {
            const size_t lt = t.find('<', i + 1);
            const size_t next = lt == std::string::npos ? t.size() : lt;
            bool onlySpace = true;
            for (size_t k = i; k < next && onlySpace; ++k)
                onlySpace = isSpace(t[k]);
            text(onlySpace);
            return next;
        }
        auto after = [&](const char *close, size_t from) {
            const size_t at = t.find(close, from);
            return at == std::string::npos ? t.size() : at + std::strlen(close);
        };
        if (t.compare(i, 4, "<!--") == 0) return after("-->", i + 4);
        const bool end = i + 1 < t.size() && t[i + 1] == '/';
        const size_t nameAt = i + (end ? 2 : 1);
        if (nameAt < t.size() && (t[i + 1] == '!' || t[i + 1] == '?')) {
            return after(">", i + 2);
        }
        if (nameAt >= t.size() || !isAlpha(t[nameAt])) {
            // a '<' that starts no tag is text
            text(false);
            return i + 1;
        }
        const int32_t id = intern(nameAt, t);
        const size_t attrsAt = nameAt + name_.size();
        const size_t next = after(">", attrsAt);
        if (end) {
            endTag(id);
            return next;
        }
        const std::string_view attrs(t.data() + std::min(attrsAt, next), next - std::min(attrsAt, next));
        startTag(id, std::hash<std::string_view>()(attrs));
        return info(id).rawText ? rawTextEnd(t, next, name_) : next;
    }

    // Where a raw-text body that starts at `from` ends: after its own end tag.
    size_t rawTextEnd(const std::string &t, size_t from, const std::string &name)
    {
        if (name == "plaintext") return t.size();
        for (size_t at = t.find("</", from); at != std::string::npos; at = t.find("</", at + 2)) {
            size_t k = 0;
            while (k < name.size() && at + 2 + k < t.size() && char(t[at + 2 + k] | 0x20) == name[k])
                ++k;
            if (k == name.size() && (at + 2 + k == t.size() || !isNameChar(t[at + 2 + k]))) {
                const size_t gt = t.find('>', at + 2 + k);
                return gt == std::string::npos ? t.size() : gt + 1;
            }
        }
        return t.size();
    }

    bool overLimits(size_t partBytes) const
    {
        // reopening one element for every 16 bytes is far more than any page does by mistake
        constexpr size_t kBytesPerReopen = 16;
        return int64_t(stack_.size()) > limit_ || int64_t(active_.size()) > limit_ ||
               reopened_ > limit_ + int64_t(partBytes / kBytesPerReopen);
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

    void push(int32_t id)
    {
        const TagInfo &ti = info(id);
        Entry e;
        e.id = id;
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

    void startTag(int32_t id, size_t attrs = 0)
    {
        const TagInfo ti = info(id);
        for (int f = 0; f < kFamilies && !stack_.empty(); ++f) {
            if (!(ti.closes & (1u << f))) continue;
            const int32_t at = stack_.back().open[size_t(f)];
            if (at >= 0) popTo(size_t(at));
        }
        if (tree_ && !(ti.closes & bit(fP)) && !ti.rawText) reconstruct();
        if (tree_ && ti.formatting) {
            // a new link ends the one before; three alike are the most the list keeps
            if (ti.member & bit(fA))
                if (const int64_t k = listedAfterMarker(id); k >= 0) active_.erase(active_.begin() + k);
            int alike = 0;
            size_t earliest = 0;
            for (size_t k = active_.size(); k-- > 0 && active_[k].id >= 0;)
                if (active_[k].id == id && active_[k].attrs == attrs) ++alike, earliest = k;
            if (alike >= 3) active_.erase(active_.begin() + int64_t(earliest));
        }
        if (ti.isVoid) return;
        push(id);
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

    const TagTable &known_;
    std::vector<std::vector<int32_t>> openAt_; // stack indexes of the open elements, by name
    std::unordered_map<std::string, int32_t> unknown_;
    std::vector<Entry> stack_;
    std::string name_;
    bool tree_ = false;
    int64_t limit_ = 0;
    std::vector<Active> active_;
    int64_t reopened_ = 0; // elements reopened in the current part
};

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

std::vector<TreeCut> scanTreeCuts(const std::string &utf8, int64_t limit) { return Scanner().runTree(utf8, limit); }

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
