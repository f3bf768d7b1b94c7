// Deeply nested markup.  libtidy parses recursively, so a page that nests
// deep enough overruns the stack of whatever thread runs it.  Before tidy sees
// a page, a cheap scan measures how deep its elements nest; a page past the
// limit is not handed to tidy, and one within it runs on a stack known to be
// large enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineInternal.h"

namespace qve {

// Deepest nesting that is checked; a deeper page gets one error at its first
// tag past this depth and is not checked further.
constexpr int64_t kMaxNesting = 25000;

// Engine-started threads get this stack; it holds tidy's recursion at the
// limit many times over, so the scan's estimate need not be exact.
constexpr size_t kEngineThreadStack = size_t(64) << 20;

constexpr int64_t kNestingTooDeepId = 19101;

// The JSON checker recurses at most 512 levels, a few frames each.
constexpr size_t kJsonStackNeed = size_t(2) << 20;

struct NestingScan {
    int64_t depth = 0;    // the deepest nesting seen, up to limit + 1
    size_t tooDeepAt = 0; // byte offset of the first tag past the limit
    bool tooDeep = false;
};

// Nesting of the elements of UTF-8 markup as an HTML parser builds them:
// void elements, raw-text bodies and the end tags a parser infers are taken
// into account; the scan stops at the first tag past `limit`.
NestingScan scanNesting(const std::string &utf8, int64_t limit = kMaxNesting);

// The document tree: a tokenizer of our own and a model of how an HTML5
// parser nests what it reads (implied end tags, head and body, reopened
// formatting elements, foreign content), in one pass linear in the text.
//
// Reopening formatting elements that an earlier element closed can make far
// more elements than the text holds (an unclosed <b> in every section); past
// these limits the model starts afresh, in body context, at the next token,
// and the depths go on from where they were.
constexpr int64_t kMaxTreeNesting = 512;

// One attribute of a start tag: byte offsets into the text.
struct HtmlAttribute {
    std::string name;       // lower case; a foreign xlink:href is read as href
    size_t nameAt = 0;      // its first byte
    size_t valueAt = 0;     // the value's first byte, inside any quotes
    size_t valueLength = 0; // the value's bytes, without quotes
    bool hasValue = false;  // quoted, or an unquoted value that is not empty
};

// The walk numbers element names from 0 up, the same name the same number,
// so that an observer can keep what it learns of a name by number.  Names
// are cut after this many bytes: a longer one has no number of its own.
constexpr size_t kTreeNameMax = 64;

struct HtmlStartTag {
    std::string name;                      // lower case
    int32_t id = -1;                       // the name's number; -1 for a name longer than kTreeNameMax
    size_t at = 0;                         // its '<'
    std::vector<HtmlAttribute> attributes; // of a repeated name only the first
    const HtmlAttribute *find(std::string_view attrName) const;
};

// Where a start tag or text stands in the model.
enum TreePlace : uint32_t {
    kPlaceHead = 0x1,     // inside head
    kPlaceTemplate = 0x2, // inside a template's content
    kPlaceHidden = 0x4,   // a script, style or title body: not text a reader sees
};

// Receives the tree's tokens in text order.
class TreeObserver {
public:
    virtual ~TreeObserver() = default;
    // A written start tag made an element (or a void one) with `depth`
    // elements open around it.
    virtual void element(const HtmlStartTag &tag, int64_t depth, uint32_t place) = 0;
    // A start tag whose element already exists (a later html or body).
    virtual void merged(const HtmlStartTag &tag) = 0;
    // An end tag closed an element of its name, or made and closed one (</p>).
    virtual void closed(const std::string &name, int32_t id, bool made) = 0;
    // The parser made an element no tag names (tbody around a row).
    virtual void implied(const std::string &name, int32_t id) = 0;
    // Text [from, to) of the page: character data and raw-text bodies.
    virtual void text(size_t from, size_t to, const std::string &rawBodyOf, uint32_t place) = 0;
};

void walkTree(const std::string &utf8, TreeObserver &observer, int64_t limit = kMaxTreeNesting);

// scanNesting for a page tidy is to check on this thread: when the page has
// too few tags to pass the limit or to need more stack than the thread has
// left, their count stands for the depth and the scan is not made.
NestingScan scanNestingForTidy(const std::string &utf8);

// The one error a page past the limit gets, at its first tag past it.
Message nestingTooDeep(const std::string &utf8, const NestingScan &scan);

// Stack a tidy run over markup nested `depth` deep needs, margin included.
size_t tidyStackNeed(int64_t depth);

// Runs `work` on the calling thread when its stack has `need` bytes to spare,
// otherwise on an engine thread with kEngineThreadStack, and waits for it.
// An exception thrown by `work` reaches the caller either way.
void runWithStack(size_t need, const std::function<void()> &work);

} // namespace qve
