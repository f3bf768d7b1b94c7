// The spell-check job: one warning per misspelled word, with suggestions for
// its first occurrence, and optionally a warning per word written twice.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/EngineInternal.h"
#include "engine/include/qv_engine_spelling.h"

namespace qve {

constexpr int64_t kMsgMisspelling = 19501;
constexpr int64_t kMsgRepeatedWord = 19502;
constexpr int64_t kMsgSpellNote = 19503;


struct SpellSettings {
    bool repeatedWords = false;
    bool ignoreAllCapitals = false;
    u16 language;                           // dictionary when the document names none installed
    const std::set<u16> *ignored = nullptr; // words never reported
};

struct SpellCounts {
    int64_t distinct = 0; // distinct misspelled words
    int64_t repeats = -1; // repeated words; -1 when they are not looked for
};

// Checks a page: an HTML page by its text content and alt and title values,
// other text whole.
class PageText;
SpellCounts spellCheck(const PageText &page, bool html, const SpellSettings &settings, std::vector<Message> &out);

} // namespace qve
