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
    };
    std::deque<Report> reports; // grows without moving what it holds
    std::vector<Kind> kinds;
    TextIndex kindIndex; // kind n as n + 1
    std::string lookup;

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
        kinds.push_back(Kind{level, code, fromUtf8(text ? text : ""), fromUtf8(key ? key : ""), lookup, {}});
        kind = uint32_t(kinds.size());
        kindIndex.add(hash, kind);
    }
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
        if (t->read_ > t->length_) return EndOfStream;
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
        return t->read_ > t->length_ ? yes : no;
    }

    std::string &text_;
    size_t size_;   // of the text
    size_t length_; // up to its first NUL
    std::vector<QByteArray> pieces_;
    size_t read_ = 0;
    bool unread_ = false; // a piece could not be read back
    QByteArray current_, previous_;
    size_t currentIndex_ = SIZE_MAX;
    TidyInputSource source_{};
};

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

void tidyMessages(const OptionSet &opt, std::string &utf8, const PageText &page, MessageTable &out, bool mayPark)
{
    // Pooled free lists keep the blocks of the largest tree they served; past
    // this size a heap of the page's own costs little next to parsing it.
    constexpr size_t kListedMaxBytes = size_t(64) << 10;
    const bool listed = utf8.size() <= kListedMaxBytes;
    const auto extended = opt.flags.find(QVE_CFG_FLAGS_1001);
    Collector c;
    c.notes = extended != opt.flags.end() && (extended->second & QVE_CFG1001_EXTENDED_MESSAGES);
    // From this size a page dense in tags is kept compressed while tidy's tree
    // exists, and put back once the tree is gone.  A tag makes some 120 bytes
    // of the tree: from one tag in 32 bytes the tree is four times the page,
    // more than reading the file took, and the page's share of the peak is
    // worth the compression's time; on prose that time (a tenth of tidy's)
    // would buy nothing.  Below this size what it saves is small next to
    // what any job costs.
    constexpr size_t kParkedMinBytes = size_t(4) << 20;
    constexpr size_t kParkedBytesATag = 32;
    std::optional<ParkedText> parked;
    {
        GuardedTidyDoc td(listed ? GuardedTidyDoc::Listed : GuardedTidyDoc::NewWithHeap);
        TidyDoc d = td.doc();
        if (!d) return;
        tidySetAppData(d, &c);
        tidySetMessageCallback(d, onTidyMessage);
        // The tidy program's defaults except: every error shown, tab size 1 (columns
        // count characters), Info messages listed while extended messages are on.
        // A page of ASCII alone is read as ASCII: the same characters and
        // messages, without decoding each byte as UTF-8.
        tidySetInCharEncoding(d, isAscii(utf8) ? "ascii" : "utf8");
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
        if (mayPark && utf8.size() >= kParkedMinBytes &&
            size_t(std::count(utf8.begin(), utf8.end(), '<')) * kParkedBytesATag >= utf8.size())
            parked.emplace(utf8);
        const int parsed = parked ? tidyParseSource(d, parked->source()) : tidyParseString(d, utf8.c_str());
        if (parsed >= 0 && tidyCleanAndRepair(d) >= 0) tidyRunDiagnostics(d);
        tidySetAppData(d, nullptr);
    }
    if (parked) parked->restore();
    ColumnMap columns(page);
    c.moveTo(columns, out);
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
