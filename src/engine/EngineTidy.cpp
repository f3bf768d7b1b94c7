// HTML messages and the tidy tool through libtidy.
//
// libtidy keeps its language and some lookup tables in globals that it fills
// while a document is created, so documents are created behind one guard;
// parsing and releasing run in parallel.  The engine
// never touches the process locale: see languageAtLoad below.
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <QByteArray>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/EngineConfigFiles.h"
#include "engine/EngineInternal.h"
#include "engine/EnginePositions.h"
#include "engine/EngineRules.h"
#include "engine/EngineTextIndex.h"
#include "engine/EngineTidyHeap.h"

namespace qve {

namespace {

// Unless a language has been chosen, libtidy reads LC_MESSAGES/LANG and calls
// setlocale(LC_ALL, "") inside every tidyCreate, changing the locale of the
// whole program under its other threads.  The language is therefore chosen
// once, here, while the library is being loaded: no engine thread exists yet
// and no document has been created, so nothing reads the table as it changes.
// The messages are English as the engine's other texts are.
[[maybe_unused]] const bool languageAtLoad = [] { return tidySetLanguage("en") != no; }();

std::mutex &tidyGuard()
{
    static std::mutex m;
    return m;
}

// Every check gets a new tidy document: libtidy changes a document while it
// reads a page (options it sets for an XML declaration or an XHTML doctype,
// its counts, its tag tables) and no call resets all of that, so a document
// used before would make one page's result depend on the pages before it.
// Documents are made under the guard.  What is kept between small pages is
// the free lists a document's blocks come from and the buffer for the reports
// libtidy writes besides the callback.  A thread takes back the lists it used
// last when it can: their blocks came from that thread's allocator arena and
// are warm in its core's cache.
struct PooledLists {
    std::unique_ptr<TidyBuffer> reports;
    std::thread::id user;
    std::unique_ptr<TidyFreeLists> lists; // none where documents take the C library's blocks
};

void freeReports(PooledLists &p)
{
    if (p.reports) tidyBufFree(p.reports.get());
}

// Released when everything is freed, and at the latest when the library unloads.
struct TidyPool {
    std::vector<PooledLists> entries;
    ~TidyPool()
    {
        for (PooledLists &p : entries)
            freeReports(p);
    }
};

std::vector<PooledLists> &tidyPool()
{
    static TidyPool pool;
    return pool.entries;
}

class GuardedTidyDoc {
public:
    // A small page's document takes its blocks from pooled free lists
    // (Listed); a large page's has a heap of its own (NewWithHeap); the tidy
    // tool's takes the C library's.
    enum Source { Listed, New, NewWithHeap };
    explicit GuardedTidyDoc(Source source = Listed) : listed_(source == Listed)
    {
        std::lock_guard<std::mutex> lock(tidyGuard());
        auto &pool = tidyPool();
        if (listed_ && !pool.empty()) {
            const auto own = std::find_if(pool.rbegin(), pool.rend(),
                                          [](const PooledLists &p) { return p.user == std::this_thread::get_id(); });
            const auto take = own == pool.rend() ? pool.end() - 1 : std::prev(own.base());
            p_ = std::move(*take);
            pool.erase(take);
        } else {
            p_.reports = std::make_unique<TidyBuffer>();
            tidyBufInit(p_.reports.get());
            if (listed_ && TidyHeap::enabled()) p_.lists = std::make_unique<TidyFreeLists>();
        }
        assert(languageAtLoad);
        if (source == NewWithHeap && TidyHeap::enabled()) {
            heap_ = std::make_unique<TidyHeap>();
            doc_ = tidyCreateWithAllocator(heap_->allocator());
        } else if (p_.lists) {
            doc_ = tidyCreateWithAllocator(p_.lists->allocator());
        } else {
            doc_ = tidyCreate();
        }
        if (doc_) tidySetErrorBuffer(doc_, p_.reports.get());
    }
    ~GuardedTidyDoc()
    {
        // Releasing touches nothing libtidy shares between documents: the
        // tree goes back to this thread's lists outside the guard.
        if (heap_) heap_->releasing();
        if (doc_) tidyRelease(doc_);
        heap_.reset();
        tidyBufClear(p_.reports.get());
        std::lock_guard<std::mutex> lock(tidyGuard());
        if (listed_) {
            p_.user = std::this_thread::get_id();
            tidyPool().push_back(std::move(p_));
        } else
            freeReports(p_);
    }
    GuardedTidyDoc(const GuardedTidyDoc &) = delete;
    GuardedTidyDoc &operator=(const GuardedTidyDoc &) = delete;

    TidyDoc doc() const { return doc_; }

private:
    bool listed_;
    PooledLists p_;
    std::unique_ptr<TidyHeap> heap_; // a large page's document only
    TidyDoc doc_ = nullptr;
};

// What tidy reports is kept in a small form while its tree exists, which on
// a large page is most of the memory: a message of the result table is more
// than twice the size.  The messages are made once the document is gone.
struct Collector {
    bool notes = true; // Info reports kept; tidy makes some whatever its show-info option says
    struct Report {
        int32_t line, column; // as tidy gives them: column in code points
        uint32_t kind;        // index into `kinds`
    };
    // What a report says besides its place, each kept once: most reports repeat one.
    struct Kind {
        TidyReportLevel level;
        uint32_t code;
        u16 text, key;
        std::string bytes;                                // text NUL key as tidy gave them, while collecting
        std::optional<MessageTable::TextNumbers> numbers; // in the table, once a message has them
        bool reopensFont = false;                         // "inserting implicit <font>"
    };
    std::deque<Report> reports; // grows without moving what it holds
    std::vector<Kind> kinds;
    TextIndex kindIndex; // kind n as n + 1
    std::string lookup;
    // Tidy opens again, at every block, each <font> left open before it: the
    // tree and the reports grow with the square of the page.  Past this many
    // <font>s opened again tidy is given no more of the page.
    size_t reopenedFontBudget = SIZE_MAX;
    size_t reopenedFonts = 0;
    bool stop = false; // past the budget

    void add(TidyMessage tm);
    void moveTo(ColumnMap &columns, MessageTable &out);
};

void Collector::add(TidyMessage tm)
{
    const TidyReportLevel level = tidyGetMessageLevel(tm);
    switch (level) {
    case TidyInfo:
        if (!notes) return;
        break;
    case TidyWarning:
    case TidyAccess:
    case TidyError:
    case TidyBadDocument:
    case TidyFatal: break;
    default: return; // dialogue, summaries, configuration
    }
    const uint32_t code = uint32_t(tidyGetMessageCode(tm));
    const char *text = tidyGetMessage(tm);
    const char *key = tidyGetMessageKey(tm);
    lookup.assign(text ? text : "");
    lookup.push_back('\0');
    lookup.append(key ? key : "");
    const size_t hash = std::hash<std::string_view>{}(lookup) ^ (size_t(code) << 8 | size_t(level));
    uint32_t kind = kindIndex.find(hash, [&](uint32_t n) {
        const Kind &k = kinds[n - 1];
        return k.level == level && k.code == code && k.bytes == lookup;
    });
    if (!kind) {
        const bool reopensFont = code == INSERTING_TAG && text && std::strcmp(text, "inserting implicit <font>") == 0;
        kinds.push_back(
            Kind{level, code, fromUtf8(text ? text : ""), fromUtf8(key ? key : ""), lookup, {}, reopensFont});
        kind = uint32_t(kinds.size());
        kindIndex.add(hash, kind);
    }
    if (kinds[kind - 1].reopensFont && ++reopenedFonts > reopenedFontBudget) stop = true;
    reports.push_back(Report{tidyGetMessageLine(tm), tidyGetMessageColumn(tm), kind - 1});
}

void Collector::moveTo(ColumnMap &columns, MessageTable &out)
{
    kindIndex.clear();
    for (Kind &k : kinds)
        std::string().swap(k.bytes);
    Message m;
    for (; !reports.empty(); reports.pop_front()) {
        const Report &r = reports.front();
        Kind &k = kinds[r.kind];
        m.flags = 0;
        switch (k.level) {
        case TidyInfo: m.type = QVE_MSG_MESSAGE; break;
        case TidyAccess:
            m.type = QVE_MSG_WARNING;
            m.flags = QVE_MSGF_ACCESSIBILITY;
            break;
        case TidyWarning: m.type = QVE_MSG_WARNING; break;
        default: m.type = QVE_MSG_ERROR; break;
        }
        m.line = r.line;
        m.column = columns.utf16(m.line, r.column);
        m.length = columns.markupLength(m.line, m.column);
        m.id = int64_t(k.code);
        if (!k.numbers) {
            // numbered in the order the table would number them message by message
            MessageTable::TextNumbers n;
            n.text = out.textNumber(k.text);
            n.category = out.textNumber(m.flags & QVE_MSGF_ACCESSIBILITY ? u"Accessibility" : u"HTML");
            n.key = out.textNumber(k.key);
            k.numbers = n;
        }
        out.add(m, *k.numbers);
    }
}

// A large page's text kept compressed while tidy builds its tree: at the end
// of the parse the tree, some ten times the page, and the page would otherwise
// be held at once.  Tidy reads the text from the pieces as it reads a string:
// up to the first NUL, and that NUL.
class ParkedText {
public:
    explicit ParkedText(std::string &text) : text_(text), size_(text.size()), length_(std::strlen(text.c_str()))
    {
        for (size_t at = 0; at < size_; at += kPiece) {
            pieces_.push_back(qCompress(reinterpret_cast<const uchar *>(text.data() + at),
                                        qsizetype(std::min(kPiece, size_ - at)), 1));
            // out of memory: the text is still whole
            if (pieces_.back().isEmpty()) throw std::bad_alloc();
            // made with room for a piece that does not compress
            pieces_.back().squeeze();
        }
        std::string().swap(text);
        returnFreedMemory(size_);
        tidyInitSource(&source_, this, getByte, ungetByte, atEnd);
    }
    ~ParkedText()
    {
        try {
            restore();
        } catch (...) {
            // only when the job is failing already: what left tidy early ends it
        }
    }
    ParkedText(const ParkedText &) = delete;
    ParkedText &operator=(const ParkedText &) = delete;

    TidyInputSource *source() { return &source_; }
    // While `stop` is set tidy reads no further.
    void stopWhen(const bool &stop) { stop_ = &stop; }

    // The text back as it was; throws when memory runs out, as a copy would,
    // and when tidy could not be given all of it.
    void restore()
    {
        if (pieces_.empty() && size_ == 0) return;
        if (unread_) throw std::bad_alloc();
        current_ = previous_ = QByteArray();
        text_.reserve(size_);
        for (QByteArray &piece : pieces_) {
            const QByteArray bytes = qUncompress(piece);
            if (size_t(bytes.size()) != std::min(kPiece, size_ - text_.size())) throw std::bad_alloc();
            text_.append(bytes.constData(), size_t(bytes.size()));
            piece = QByteArray();
        }
        pieces_.clear();
        size_ = 0;
    }

private:
    static constexpr size_t kPiece = size_t(1) << 20;

    // Byte `at`, from the piece being read or the one before it (tidy puts a
    // few bytes back now and then).
    int byteAt(size_t at)
    {
        const size_t index = at / kPiece;
        if (index + 1 == currentIndex_ && !previous_.isEmpty())
            return static_cast<unsigned char>(previous_[qsizetype(at % kPiece)]);
        if (index != currentIndex_) {
            previous_ = index == currentIndex_ + 1 ? std::move(current_) : QByteArray();
            current_ = qUncompress(pieces_[index]);
            currentIndex_ = index;
            if (size_t(current_.size()) != std::min(kPiece, size_ - index * kPiece)) throw std::bad_alloc();
        }
        return static_cast<unsigned char>(current_[qsizetype(at % kPiece)]);
    }

    static int TIDY_CALL getByte(void *self)
    {
        auto *t = static_cast<ParkedText *>(self);
        if (t->read_ > t->length_ || (t->stop_ && *t->stop_)) return EndOfStream;
        const size_t at = t->read_++;
        if (at == t->length_) return 0;
        try {
            return t->byteAt(at);
        } catch (...) {
            // nothing may throw into tidy: it sees the text end, and the restore fails the job
            t->read_ = t->length_ + 1;
            t->unread_ = true;
            return EndOfStream;
        }
    }
    static void TIDY_CALL ungetByte(void *self, byte)
    {
        auto *t = static_cast<ParkedText *>(self);
        if (t->read_ > 0) --t->read_;
    }
    static Bool TIDY_CALL atEnd(void *self)
    {
        auto *t = static_cast<ParkedText *>(self);
        return t->read_ > t->length_ || (t->stop_ && *t->stop_) ? yes : no;
    }

    std::string &text_;
    size_t size_;   // of the text
    size_t length_; // up to its first NUL
    std::vector<QByteArray> pieces_;
    size_t read_ = 0;
    bool unread_ = false; // a piece could not be read back
    QByteArray current_, previous_;
    size_t currentIndex_ = SIZE_MAX;
    const bool *stop_ = nullptr;
    TidyInputSource source_{};
};

// A text as tidy reads a string, up to its first NUL and that NUL, until
// `stop` is set.
class TextSource {
public:
    TextSource(const std::string &text, const bool &stop)
        : text_(text.c_str()), length_(std::strlen(text_)), stop_(stop)
    {
        tidyInitSource(&source_, this, getByte, ungetByte, atEnd);
    }
    TextSource(const TextSource &) = delete;
    TextSource &operator=(const TextSource &) = delete;

    TidyInputSource *source() { return &source_; }

private:
    static int TIDY_CALL getByte(void *self)
    {
        auto *t = static_cast<TextSource *>(self);
        if (t->read_ > t->length_ || t->stop_) return EndOfStream;
        return static_cast<unsigned char>(t->text_[t->read_++]);
    }
    static void TIDY_CALL ungetByte(void *self, byte)
    {
        auto *t = static_cast<TextSource *>(self);
        if (t->read_ > 0) --t->read_;
    }
    static Bool TIDY_CALL atEnd(void *self)
    {
        auto *t = static_cast<TextSource *>(self);
        return t->read_ > t->length_ || t->stop_ ? yes : no;
    }

    const char *text_;
    size_t length_;
    const bool &stop_;
    size_t read_ = 0;
    TidyInputSource source_{};
};

// Pages that leave <font> elements open, block after block.  Like the list of
// active formatting elements of an HTML parser, which keeps at most three
// alike, a page checked again after its first check ran out of budget has a
// <font> start tag left out (blanked, its lines and columns kept) while three
// with the same attributes, or eight in all, are still open; an end tag that
// closes a tag left out is left out too.  An end tag closes the latest open
// <font>, as tidy's mostly does.  Where tidy keeps a <font> open past its end
// tag (one in a table row, say) that can still leave too many open: then no
// end tag counts as closing one, so that after the first eight (three alike)
// every <font> tag is left out.
constexpr size_t kSameFontsOpen = 3;
constexpr size_t kFontsOpen = 8;

bool isTagNameEnd(char c) { return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c)); }

bool startsWithName(const std::string &text, size_t at, std::string_view name)
{
    if (text.size() < at + name.size() + 1) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != name[i]) return false;
    return isTagNameEnd(text[at + name.size()]);
}

// The '>' that ends the tag whose name ends before `at`, outside quoted values; npos when none does.
// Where the raw text body (script, style, ...) that starts at `from` ends:
// its end tag's "</", or npos when it runs to the end of the text.
size_t rawBodyEnd(const std::string &text, size_t from, std::string_view raw)
{
    size_t close = text.find("</", from);
    while (close != std::string::npos && !startsWithName(text, close + 2, raw))
        close = text.find("</", close + 2);
    return close;
}

size_t tagEnd(const std::string &text, size_t at)
{
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    return std::string::npos;
}

// Blanks [from, to] of `text` into `out`: a space for each character, line ends kept.
void blank(const std::string &text, size_t from, size_t to, std::string &out)
{
    for (size_t i = from; i <= to; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r')
            out.push_back(char(c));
        else if ((c & 0xC0) != 0x80)
            out.push_back(' ');
    }
}

// The text with the <font> tags past the bound left out, and where the first
// left out stands (npos when none is).
std::string limitOpenFonts(const std::string &text, bool endTagsClose, size_t &firstLeftOut)
{
    firstLeftOut = std::string::npos;
    std::vector<bool> leftOut;              // of each open <font>, latest last
    std::vector<std::string_view> keptOpen; // the attributes of those not left out, latest last
    std::string out;
    size_t copied = 0;
    const auto leaveOut = [&](size_t from, size_t to) {
        if (firstLeftOut == std::string::npos) {
            firstLeftOut = from;
            out.reserve(text.size());
        }
        out.append(text, copied, from - copied);
        blank(text, from, to, out);
        copied = to + 1;
    };
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (text.compare(at, 4, "<!--") == 0) {
            at = text.find("-->", at + 4);
            if (at == std::string::npos) break;
            continue;
        }
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        const bool endTag = next == '/';
        if (!endTag && !std::isalpha(static_cast<unsigned char>(next))) {
            if (next == '!' || next == '?') at = text.find('>', at);
            if (at == std::string::npos) break;
            continue;
        }
        const size_t tagAt = at, nameAt = at + (endTag ? 2 : 1);
        const bool font = startsWithName(text, nameAt, "font");
        // a start tag is read to its end, quoted values and all
        const size_t end = endTag ? text.find('>', nameAt) : tagEnd(text, nameAt);
        if (end == std::string::npos) break;
        if (!endTag && !font) {
            // a raw text body holds no tags
            std::string_view raw;
            for (std::string_view name : {"script", "style", "textarea", "title", "xmp"})
                if (startsWithName(text, nameAt, name)) raw = name;
            at = end;
            if (!raw.empty() && (at = rawBodyEnd(text, end, raw)) == std::string::npos) break;
            continue;
        }
        at = end;
        if (!font) continue;
        if (endTag) {
            if (!endTagsClose) {
                if (firstLeftOut != std::string::npos) leaveOut(tagAt, end);
            } else if (!leftOut.empty()) {
                if (leftOut.back())
                    leaveOut(tagAt, end);
                else
                    keptOpen.pop_back();
                leftOut.pop_back();
            }
            continue;
        }
        std::string_view attributes(text.data() + nameAt + 4, end - nameAt - 4);
        while (!attributes.empty() &&
               (std::isspace(static_cast<unsigned char>(attributes.back())) || attributes.back() == '/'))
            attributes.remove_suffix(1);
        while (!attributes.empty() && std::isspace(static_cast<unsigned char>(attributes.front())))
            attributes.remove_prefix(1);
        const auto same = size_t(std::count(keptOpen.begin(), keptOpen.end(), attributes));
        const bool leave = same >= kSameFontsOpen || keptOpen.size() >= kFontsOpen;
        if (leave)
            leaveOut(tagAt, end);
        else
            keptOpen.push_back(attributes);
        if (endTagsClose) leftOut.push_back(leave);
    }
    if (firstLeftOut == std::string::npos) return {};
    out.append(text, copied, std::string::npos);
    return out;
}

// Tidy looks for a repeated attribute by comparing each attribute of an
// element with every other: an element with tens of thousands takes minutes.
// The attributes of an element past this many are left out of the check
// (blanked, lines and columns kept), with a note where the first left out
// stands; no page made by hand or by a tool comes near it.
constexpr size_t kMaxAttributes = 1'000; // the note below says it

// Where the next attribute of a start tag starts at or after `at` (before
// `end`, its '>'), and where it ends; false when none is left.
bool nextAttribute(const std::string &text, size_t &at, size_t end)
{
    const auto space = [&](size_t k) { return std::isspace(static_cast<unsigned char>(text[k])) || text[k] == '/'; };
    while (at < end && space(at))
        ++at;
    if (at >= end) return false;
    const size_t from = at;
    while (at < end && !space(at) && (text[at] != '=' || at == from))
        ++at;
    size_t k = at;
    while (k < end && std::isspace(static_cast<unsigned char>(text[k])))
        ++k;
    if (k >= end || text[k] != '=') return true; // a name alone
    for (++k; k < end && std::isspace(static_cast<unsigned char>(text[k]));)
        ++k;
    if (k < end && (text[k] == '"' || text[k] == '\'')) {
        const size_t close = text.find(text[k], k + 1);
        at = close == std::string::npos || close >= end ? end : close + 1;
        return true;
    }
    while (k < end && !std::isspace(static_cast<unsigned char>(text[k])))
        ++k;
    at = k;
    return true;
}

// The text with the attributes of each start tag past kMaxAttributes left
// out, and where the first left out stands (npos when none is, and the
// text is not copied).  Only a tag at least as long as that many attributes
// can be is read attribute by attribute.
std::string limitAttributes(const std::string &text, size_t &firstLeftOut)
{
    firstLeftOut = std::string::npos;
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (text.compare(at, 4, "<!--") == 0) {
            at = text.find("-->", at + 4);
            if (at == std::string::npos) break;
            continue;
        }
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (!std::isalpha(static_cast<unsigned char>(next))) {
            if (next == '!' || next == '?') at = text.find('>', at);
            if (at == std::string::npos) break;
            continue;
        }
        const size_t nameAt = at + 1;
        const size_t end = tagEnd(text, nameAt);
        if (end == std::string::npos) break;
        std::string_view raw;
        for (std::string_view name : {"script", "style", "textarea", "title", "xmp"})
            if (startsWithName(text, nameAt, name)) raw = name;
        if (end - nameAt >= 2 * kMaxAttributes) {
            size_t a = nameAt;
            while (a < end && !isTagNameEnd(text[a]))
                ++a;
            size_t count = 0;
            for (size_t from = a; nextAttribute(text, a, end); from = a) {
                if (++count <= kMaxAttributes) continue;
                // from the space before the first attribute past the bound to the tag's end, a '/' there kept
                const size_t to = text[end - 1] == '/' ? end - 2 : end - 1;
                if (to >= from) {
                    if (firstLeftOut == std::string::npos) {
                        firstLeftOut = from + 1;
                        out.reserve(text.size());
                    }
                    out.append(text, copied, from - copied);
                    blank(text, from, to, out);
                    copied = to + 1;
                }
                break;
            }
        }
        at = end;
        // a raw text body holds no tags
        if (!raw.empty() && (at = rawBodyEnd(text, end, raw)) == std::string::npos) break;
    }
    if (firstLeftOut == std::string::npos) return {};
    out.append(text, copied, std::string::npos);
    return out;
}

bool isAscii(const std::string &text)
{
    const char *p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    uint64_t high = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        high |= w;
    }
    for (; i < n; ++i)
        high |= static_cast<unsigned char>(p[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

Bool TIDY_CALL onTidyMessage(TidyMessage tm)
{
    if (auto *c = static_cast<Collector *>(tidyGetAppData(tidyGetMessageDoc(tm)))) c->add(tm);
    return no; // collected here; nothing goes to libtidy's own output
}

} // namespace

namespace {

// One check of `text` by a new document, its reports collected in `c`.  A
// check stopped at its budget is not repaired: it is made again.
void checkOnce(const OptionSet &opt, const std::string &text, bool ascii, GuardedTidyDoc::Source source, Collector &c,
               ParkedText *parked)
{
    GuardedTidyDoc td(source);
    TidyDoc d = td.doc();
    if (!d) return;
    tidySetAppData(d, &c);
    tidySetMessageCallback(d, onTidyMessage);
    // The tidy program's defaults except: every error shown, tab size 1 (columns
    // count characters), Info messages listed while extended messages are on.
    // A page of ASCII alone is read as ASCII: the same characters and
    // messages, without decoding each byte as UTF-8.
    tidySetInCharEncoding(d, ascii ? "ascii" : "utf8");
    tidyOptSetBool(d, TidyQuiet, yes);
    tidyOptSetBool(d, TidyShowWarnings, yes);
    tidyOptSetBool(d, TidyShowInfo, c.notes ? yes : no);
    tidyOptSetInt(d, TidyShowErrors, 1000000);
    tidyOptSetInt(d, TidyTabSize, 1);
    tidyOptSetInt(d, TidyAccessibilityCheckLevel, 0);
    const auto flags = opt.flags.find(QVE_CFG_FLAGS_ACCESSIBILITY);
    if (flags != opt.flags.end() && (flags->second & QVE_ACCESSIBILITY_CHECKS)) {
        const auto lv = opt.values.find(QVE_CFG_ACCESSIBILITY_LEVEL);
        const int64_t level = lv == opt.values.end() ? 1 : std::clamp<int64_t>(lv->second, 1, 3);
        tidyOptSetInt(d, TidyAccessibilityCheckLevel, ulong(level));
    }
    // The clean-and-repair step reports what only it finds (elements and attributes
    // not in HTML5, proprietary attributes); its output is not wanted here.
    TextSource plain(text, c.stop);
    if (parked) parked->stopWhen(c.stop);
    const int parsed = tidyParseSource(d, parked ? parked->source() : plain.source());
    if (parsed >= 0 && !c.stop && tidyCleanAndRepair(d) >= 0) tidyRunDiagnostics(d);
    tidySetAppData(d, nullptr);
}

} // namespace

void tidyMessages(const OptionSet &opt, std::string &page8, const PageText &page, MessageTable &out, bool mayPark)
{
    size_t firstAttributeLeftOut = std::string::npos;
    std::string attributesLimited = limitAttributes(page8, firstAttributeLeftOut);
    std::string &utf8 = firstAttributeLeftOut == std::string::npos ? page8 : attributesLimited;
    // Pooled free lists keep the blocks of the largest tree they served; past
    // this size a heap of the page's own costs little next to parsing it.
    constexpr size_t kListedMaxBytes = size_t(64) << 10;
    const auto source = utf8.size() <= kListedMaxBytes ? GuardedTidyDoc::Listed : GuardedTidyDoc::NewWithHeap;
    const auto extended = opt.flags.find(QVE_CFG_FLAGS_1001);
    const bool notes = extended != opt.flags.end() && (extended->second & QVE_CFG1001_EXTENDED_MESSAGES);
    // Budgets of <font>s opened again.  A page gets the first unless it
    // leaves <font>s open block after block (an ordinary page opens one again
    // a block at most); past it, the page is checked again with the <font>s
    // past the bound left out (or as it is, when none is), within the second
    // (the bound leaves eight open, opened again at blocks of a few bytes
    // each); past that, with every <font> tag past the first eight left out.
    const size_t size = utf8.size();
    const size_t firstBudget = 2048 + size / 8, secondBudget = 4096 + size;
    auto c = std::make_unique<Collector>();
    c->notes = notes;
    c->reopenedFontBudget = firstBudget;
    // From this size a page dense in tags is kept compressed while tidy's tree
    // exists, and put back once the tree is gone.  A tag makes some 120 bytes
    // of the tree: from one tag in 32 bytes the tree is four times the page,
    // more than reading the file took, and the page's share of the peak is
    // worth the compression's time; on prose that time (a tenth of tidy's)
    // would buy nothing.  Below this size what it saves is small next to
    // what any job costs.
    constexpr size_t kParkedMinBytes = size_t(4) << 20;
    constexpr size_t kParkedBytesATag = 32;
    const bool ascii = isAscii(utf8);
    std::optional<ParkedText> parked;
    if (mayPark && size >= kParkedMinBytes &&
        size_t(std::count(utf8.begin(), utf8.end(), '<')) * kParkedBytesATag >= size)
        parked.emplace(utf8);
    checkOnce(opt, utf8, ascii, source, *c, parked ? &*parked : nullptr);
    if (parked) parked->restore();
    size_t firstLeftOut = std::string::npos;
    for (const bool endTagsClose : {true, false}) {
        if (!c->stop) break;
        const std::string limited = limitOpenFonts(utf8, endTagsClose, firstLeftOut);
        c = std::make_unique<Collector>();
        c->notes = notes;
        if (endTagsClose) c->reopenedFontBudget = secondBudget;
        const std::string &text = firstLeftOut == std::string::npos ? utf8 : limited;
        checkOnce(opt, text, isAscii(text), source, *c, nullptr);
    }
    ColumnMap columns(page);
    if (firstLeftOut != std::string::npos) {
        Message m;
        m.type = QVE_MSG_WARNING;
        std::tie(m.line, m.column) = utf8Position(utf8, firstLeftOut);
        m.length = columns.markupLength(m.line, m.column);
        m.id = kMsgFontsLeftOut;
        m.text = lit(c->reopenedFontBudget == SIZE_MAX
                         ? "too many <font> elements left open: from here on, every <font> tag past the first eight "
                           "(three alike) is left out of the HTML check"
                         : "too many <font> elements left open: from here on, a <font> that would be the fourth "
                           "alike or the ninth in all still open is left out of the HTML check, with its end tag");
        m.category = u"HTML";
        m.key = u"fonts_left_out";
        out.add(m);
    }
    if (firstAttributeLeftOut != std::string::npos) {
        Message m;
        m.type = QVE_MSG_MESSAGE;
        std::tie(m.line, m.column) = utf8Position(utf8, firstAttributeLeftOut);
        m.id = kMsgCodeNotChecked;
        m.text = u"The element has more than 1,000 attributes: this one and those after it were not checked.";
        m.category = u"HTML";
        m.key = u"code_not_checked";
        out.add(m);
    }
    c->moveTo(columns, out);
}

void releaseTidyPool()
{
    std::lock_guard<std::mutex> lock(tidyGuard());
    for (PooledLists &p : tidyPool())
        freeReports(p);
    tidyPool().clear();
    tidyPool().shrink_to_fit();
}

bool tidyTool(const OptionSet &opt, const std::string &utf8, std::string &out, u16 &why)
{
    // Server blocks would not survive tidy's rewriting; refuse rather than damage them.
    for (size_t at = utf8.find("<?"); at != std::string::npos; at = utf8.find("<?", at + 2)) {
        if (utf8.compare(at, 5, "<?xml") != 0) {
            why = u"The document holds PHP or other server blocks that HTML Tidy would change; it was not tidied.";
            return false;
        }
    }
    if (utf8.find("<%") != std::string::npos) {
        why = u"The document holds ASP or other server blocks that HTML Tidy would change; it was not tidied.";
        return false;
    }
    const auto p = opt.texts.find(QVE_CFG_TIDY_PROFILE);
    const std::string profile = p == opt.texts.end() ? "Default" : toUtf8(p->second);
    GuardedTidyDoc td(GuardedTidyDoc::New);
    TidyDoc d = td.doc();
    if (!d) {
        why = u"HTML Tidy could not be started.";
        return false;
    }
    tidySetCharEncoding(d, "utf8");
    tidyOptSetBool(d, TidyQuiet, yes);
    tidyOptSetBool(d, TidyShowWarnings, no);
    tidyOptSetBool(d, TidyMark, no);
    tidyOptSetInt(d, TidyWrapLen, 0);
    tidyOptSetInt(d, TidyNewline, TidyLF);
    tidyOptSetInt(d, TidyTabSize, 1);
    for (const TidyProfileEntry &p : currentTidyProfiles(opt))
        if (toUtf8(p.name) == profile)
            for (const auto &[name, value] : p.options)
                tidyOptParseValue(d, name.c_str(), value.c_str());
    const int rc = tidyParseString(d, utf8.c_str());
    if (rc < 0 || rc >= 2) {
        why = u"HTML Tidy found errors that must be fixed before the document can be tidied.";
        return false;
    }
    if (tidyCleanAndRepair(d) < 0) {
        why = u"HTML Tidy could not repair the document.";
        return false;
    }
    TidyBuffer buf;
    tidyBufInit(&buf);
    const int saved = tidySaveBuffer(d, &buf);
    if (saved < 0 || saved >= 2) {
        tidyBufFree(&buf);
        why = u"HTML Tidy could not write the tidied document.";
        return false;
    }
    if (buf.bp)
        out.assign(reinterpret_cast<const char *>(buf.bp), buf.size);
    else
        out.clear();
    tidyBufFree(&buf);
    return true;
}

} // namespace qve
