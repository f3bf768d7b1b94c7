// The spell-check job.  An HTML page is read through the document tree: its
// text content and the values of alt and title are checked, never markup,
// other attributes, scripts, styles, code or pre.  Any other input is checked
// whole.  Words are split by the spell component's parser, which already
// passes over addresses, e-mail addresses and words holding digits.
//
// Dictionaries are hunspell's, one component per dictionary name, made on
// first use and kept for the life of the library; each component locks its
// own calls, so jobs on several threads share them safely.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "engine/EngineInternal.h"
#include "engine/EngineNesting.h"
#include "engine/EnginePositions.h"
#include "engine/EngineSpelling.h"
#include "engine/EngineState.h"
#include "platform/KySpellComponent.h"

namespace qve {

namespace {

constexpr const char16_t *kDefaultDictionary = u"en_US";
constexpr size_t kMaxSuggestions = 5;
// Suggestions are slow for long or strange words: a job stops asking once it
// has spent this long on them.
constexpr auto kSuggestionBudget = std::chrono::milliseconds(2000);
// Past this length a word is no slip of the keyboard, and one suggestion
// search for it can outlast the whole budget.
constexpr size_t kLongestSuggestedWord = 40;
// The program's spell callback, request 1: whether its checker accepts the word.
constexpr uint32_t kCallbackWordAcceptable = 1;

// A piece of the page whose words are checked: text content or an attribute value.
struct Segment {
    size_t from = 0, to = 0;
    bool attribute = false;
};

// Elements whose text is code, not prose.
bool skipsText(const std::string &name) { return name == "code" || name == "pre"; }

class SpellText : public TreeObserver {
public:
    explicit SpellText(const std::string &t) : t_(t) {}

    void element(const HtmlStartTag &tag, int64_t, uint32_t place) override
    {
        if (skipsText(tag.name)) ++skipDepth_;
        if (place & kPlaceTemplate) return;
        for (const HtmlAttribute &a : tag.attributes)
            if ((a.name == "alt" || a.name == "title") && a.hasValue)
                segments.push_back({a.valueAt, a.valueAt + a.valueLength, true});
        if (tag.name == "html" || tag.name == "body") language(tag);
    }
    void merged(const HtmlStartTag &) override {}
    void closed(const std::string &name, int32_t, bool) override
    {
        if (skipsText(name) && skipDepth_ > 0) --skipDepth_;
    }
    void implied(const std::string &, int32_t) override {}
    void text(size_t from, size_t to, const std::string &rawBodyOf, uint32_t place) override
    {
        if (skipDepth_ > 0 || (place & kPlaceTemplate) || to <= from) return;
        if (!rawBodyOf.empty() && rawBodyOf != "title" && rawBodyOf != "textarea") return;
        segments.push_back({from, to, false});
    }

    std::vector<Segment> segments;
    std::string lang; // of the html element, else the body's

private:
    void language(const HtmlStartTag &tag)
    {
        if (!lang.empty()) return;
        if (const HtmlAttribute *a = tag.find("lang"); a && a->hasValue) lang = t_.substr(a->valueAt, a->valueLength);
    }

    const std::string &t_;
    int skipDepth_ = 0;
};

// "en-gb" names the dictionary "en_GB".
u16 dictionaryName(const std::string &lang)
{
    u16 name;
    bool region = false;
    for (char c : lang) {
        if (c == '-' || c == '_') {
            if (region) break; // a script or variant subtag: no dictionary is named by it
            region = true;
            name += u'_';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            const char lower = char(c | 0x20);
            name += char16_t(region ? lower - 32 : lower);
        } else {
            return {};
        }
    }
    return name;
}

struct Dictionaries {
    std::mutex m;
    std::map<u16, std::unique_ptr<KySpellComponent>> byName;

    // The component for a dictionary, or null when it is not installed.
    KySpellComponent *get(const u16 &name)
    {
        if (name.empty()) return nullptr;
        std::lock_guard<std::mutex> g(m);
        auto it = byName.find(name);
        if (it == byName.end()) {
            auto c = std::make_unique<KySpellComponent>();
            KySpellOptions o;
            o.mainDictionary = name;
            c->setOptions(o);
            if (!c->isDictionaryLoaded(name)) c.reset();
            it = byName.emplace(name, std::move(c)).first;
        }
        return it->second.get();
    }
};

Dictionaries &dictionaries()
{
    static Dictionaries d;
    return d;
}

// The document's language when a dictionary is installed for it, or its
// region-free language; else the configured one; else the default.
KySpellComponent *dictionaryFor(const std::string &lang, const u16 &configured)
{
    const u16 name = dictionaryName(lang);
    if (KySpellComponent *c = dictionaries().get(name)) return c;
    if (const size_t cut = name.find(u'_'); cut != u16::npos)
        if (KySpellComponent *c = dictionaries().get(name.substr(0, cut))) return c;
    if (KySpellComponent *c = dictionaries().get(dictionaryName(toUtf8(configured)))) return c;
    return dictionaries().get(kDefaultDictionary);
}

// The program's checker has the last word on a rejected word (its user
// dictionaries); it is asked one word at a time.
bool programAccepts(const u16 &word)
{
    QVESpellCallback callback = nullptr;
    {
        Engine &e = engine();
        std::lock_guard<std::mutex> g(e.m);
        callback = reinterpret_cast<QVESpellCallback>(e.callbacks[QVE_CALLBACK_SPELL - QVE_CALLBACK_SPELL]);
    }
    if (!callback) return false;
    static std::mutex oneAtATime;
    std::lock_guard<std::mutex> g(oneAtATime);
    return callback(word.c_str(), kCallbackWordAcceptable, 0, 0) == 1;
}

// A segment's text with its character references decoded, and for each
// UTF-16 unit the byte of the page it came from.
struct Decoded {
    u16 text;
    std::vector<size_t> from;
};

size_t utf8Length(unsigned char lead)
{
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

Decoded decodeSegment(const std::string &t, const Segment &s)
{
    constexpr size_t kLongestReference = 40;
    Decoded d;
    size_t i = s.from;
    auto append = [&](const u16 &units, size_t at) {
        d.text += units;
        d.from.insert(d.from.end(), units.size(), at);
    };
    while (i < s.to) {
        if (t[i] == '&') {
            const size_t semi = t.find(';', i);
            if (semi != std::string::npos && semi < s.to && semi - i <= kLongestReference) {
                const std::string_view ref(t.data() + i, semi + 1 - i);
                const std::string decoded = decodeReferences(ref, s.attribute);
                if (decoded != ref) {
                    append(fromUtf8(decoded), i);
                    i = semi + 1;
                    continue;
                }
            }
        }
        const size_t n = std::min(utf8Length(static_cast<unsigned char>(t[i])), s.to - i);
        append(fromUtf8(t.substr(i, n)), i);
        i += n;
    }
    return d;
}

bool allCapitals(const u16 &word)
{
    bool letter = false;
    for (char16_t c : word) {
        if (c >= u'a' && c <= u'z') return false;
        if (c >= u'A' && c <= u'Z') letter = true;
    }
    return letter;
}

bool sameWord(const u16 &a, const u16 &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        const char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// Only blanks between two words make a repeat ("the. The" is none).
bool onlyBlanksBetween(const u16 &text, size_t from, size_t to)
{
    for (size_t k = from; k < to; ++k)
        if (text[k] != u' ' && text[k] != u'\t' && text[k] != u'\n' && text[k] != u'\r' && text[k] != 0xA0)
            return false;
    return true;
}

class Checker {
public:
    Checker(const PageText &page, KySpellComponent &dict, const SpellSettings &settings, std::vector<Message> &out)
        : t_(page.text()), positions_(page.text(), page), dict_(dict), settings_(settings), out_(out)
    {}

    void segment(const Segment &s)
    {
        const Decoded d = decodeSegment(t_, s);
        KySpellWordParser parser;
        parser.preCheck = [this](const u16 &w) { return dict_.runPreCheckIgnore(w); };
        parser.setText(d.text);
        u16 word, previous;
        size_t previousEnd = 0;
        bool havePrevious = false;
        while (parser.nextWord(word)) {
            const size_t end = parser.position(), start = end - word.size();
            if (settings_.repeatedWords && havePrevious && sameWord(word, previous) &&
                onlyBlanksBetween(d.text, previousEnd, start))
                repeat(word, d.from[start], d.from[end - 1] + 1);
            havePrevious = true;
            previous = word;
            previousEnd = end;
            if (accepted(word)) continue;
            misspelling(word, d.from[start], d.from[end - 1] + 1);
        }
    }

    int64_t distinct() const { return int64_t(rejected_.size()); }
    int64_t repeats = 0;

private:
    bool accepted(const u16 &word)
    {
        if (settings_.ignoreAllCapitals && allCapitals(word)) return true;
        if (settings_.ignored && settings_.ignored->count(word)) return true;
        if (const auto it = verdicts_.find(word); it != verdicts_.end()) return it->second;
        const bool ok = dict_.wordAcceptable(word) || programAccepts(word);
        verdicts_.emplace(word, ok);
        return ok;
    }

    Message at(size_t from, size_t to)
    {
        Message m;
        m.type = QVE_MSG_WARNING;
        std::tie(m.line, m.column) = positions_.of(from);
        const auto [endLine, endColumn] = positions_.of(to);
        m.length = endLine == m.line ? std::max<int64_t>(1, endColumn - m.column) : 1;
        m.category = u"Spelling";
        return m;
    }

    void misspelling(const u16 &word, size_t from, size_t to)
    {
        Message m = at(from, to);
        m.id = kMsgMisspelling;
        m.key = u"spelling_misspelling";
        m.text = u"Possible misspelling: \"" + word + u"\"";
        if (rejected_.insert(word).second) m.extra = suggestionsFor(word);
        out_.push_back(std::move(m));
    }

    void repeat(const u16 &word, size_t from, size_t to)
    {
        Message m = at(from, to);
        m.id = kMsgRepeatedWord;
        m.key = u"spelling_repeated_word";
        m.text = u"Repeated word: \"" + word + u"\"";
        out_.push_back(std::move(m));
        ++repeats;
    }

    u16 suggestionsFor(const u16 &word)
    {
        if (spent_ >= kSuggestionBudget || word.size() > kLongestSuggestedWord) return {};
        const auto begin = std::chrono::steady_clock::now();
        const std::vector<u16> all = dict_.suggestions(word);
        spent_ += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        u16 list;
        for (size_t i = 0; i < all.size() && i < kMaxSuggestions; ++i)
            list += (i ? u", " : u"") + all[i];
        return list;
    }

    const std::string &t_;
    TextPositions positions_;
    KySpellComponent &dict_;
    const SpellSettings &settings_;
    std::vector<Message> &out_;
    std::map<u16, bool> verdicts_;
    std::set<u16> rejected_;
    std::chrono::milliseconds spent_{0};
};

Message noDictionaryNote()
{
    Message m;
    m.type = QVE_MSG_MESSAGE;
    m.id = kMsgSpellNote;
    m.category = u"Spelling";
    m.key = u"spelling_note";
    m.text = u"No hunspell dictionary was found (the en_US one is in the hunspell-en-us package); the spelling was "
             u"not checked.";
    return m;
}

} // namespace

SpellCounts spellCheck(const PageText &page, bool html, const SpellSettings &settings, std::vector<Message> &out)
{
    const std::string &utf8 = page.text();
    std::vector<Segment> segments;
    std::string lang;
    if (html) {
        SpellText text(utf8);
        walkTree(utf8, text);
        segments = std::move(text.segments);
        lang = std::move(text.lang);
    } else {
        segments.push_back({0, utf8.size(), false});
    }
    SpellCounts counts;
    counts.repeats = settings.repeatedWords ? 0 : -1;
    KySpellComponent *dict = dictionaryFor(lang, settings.language);
    if (!dict) {
        out.push_back(noDictionaryNote());
        return counts;
    }
    Checker checker(page, *dict, settings, out);
    for (const Segment &s : segments)
        checker.segment(s);
    counts.distinct = checker.distinct();
    if (settings.repeatedWords) counts.repeats = checker.repeats;
    return counts;
}

} // namespace qve
