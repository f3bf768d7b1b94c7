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
#include <exception>
#include <initializer_list>
#include <stdexcept>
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

private:
    struct Entry {
        int32_t id;
        int32_t scope, table;                // nearest boundary at or below, -1 none
        std::array<int32_t, kFamilies> open; // nearest member reachable from here, -1 none
    };

    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isNameChar(char c)
    {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
    }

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

    void popTo(size_t index)
    {
        while (stack_.size() > index) {
            openAt_[size_t(stack_.back().id)].pop_back();
            stack_.pop_back();
        }
    }

    void startTag(int32_t id)
    {
        const TagInfo ti = info(id);
        for (int f = 0; f < kFamilies && !stack_.empty(); ++f) {
            if (!(ti.closes & (1u << f))) continue;
            const int32_t at = stack_.back().open[size_t(f)];
            if (at >= 0) popTo(size_t(at));
        }
        if (ti.isVoid) return;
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

    void endTag(int32_t id)
    {
        const TagInfo &ti = info(id);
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
