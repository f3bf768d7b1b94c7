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

// The document tree's parser (the HTML5 rules) reopens formatting elements an
// earlier element closed (an unclosed <b> in every section nests one level
// deeper each time) and walks its open elements for every character, so its
// time grows with the text times the depth, and reopening can make far more
// elements than the text holds.  Past this depth the tree is parsed in parts:
// each part starts afresh, in body context, at a tag or text boundary.
constexpr int64_t kMaxTreeNesting = 512;

// Where a part of the tree starts: its byte offset and the depth it continues at.
struct TreeCut {
    size_t at = 0;
    int64_t depth = 0;
};

// The places to start a new part so that no part nests (by the HTML5 rules,
// reopened formatting elements included) deeper than `limit`, keeps more than
// `limit` formatting elements active, or reopens more elements than about one
// for every 16 bytes.  Comments and raw-text bodies are skipped, so no part
// starts inside them.  Linear in the text.
std::vector<TreeCut> scanTreeCuts(const std::string &utf8, int64_t limit = kMaxTreeNesting);

// The one error a page past the limit gets, at its first tag past it.
Message nestingTooDeep(const std::string &utf8, const NestingScan &scan);

// Stack a tidy run over markup nested `depth` deep needs, margin included.
size_t tidyStackNeed(int64_t depth);

// Runs `work` on the calling thread when its stack has `need` bytes to spare,
// otherwise on an engine thread with kEngineThreadStack, and waits for it.
// An exception thrown by `work` reaches the caller either way.
void runWithStack(size_t need, const std::function<void()> &work);

} // namespace qve
