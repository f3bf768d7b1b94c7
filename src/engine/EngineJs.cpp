// JavaScript syntax messages from long-lived node processes running our
// checker script (data/engine/jscheck.js) over the acorn parser.  A process
// serves the requests of every thread, one after another, and is kept for the
// next; one that dies or does not answer in time is killed and the next
// request starts another.  They end when everything is freed.
#include <dlfcn.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "engine/EngineChildProcess.h"
#include "engine/EngineJs.h"

namespace qve {

namespace {

constexpr int kAnswerTimeoutMs = 10'000;
// A checker's bounds: node's heap, and the size past which a checker is ended
// after its batch instead of kept (its heap grows with the largest script it
// parsed and is seldom given back).
constexpr int kMaxHeapMB = 512;
constexpr long kMaxKeptResidentMB = 256;

// The parser's package folder: node's own search path differs between
// installations, so the folder is found here and named to the script.
QString acornFolder()
{
    for (const char *dir : {"/usr/share/nodejs/acorn", "/usr/lib/nodejs/acorn", "/usr/local/lib/node_modules/acorn",
                            "/usr/lib/node_modules/acorn"})
        if (QFileInfo::exists(QString::fromLatin1(dir) + QStringLiteral("/dist/acorn.js")))
            return QString::fromLatin1(dir);
    return QString();
}

} // namespace

// Shipped data: beside the installed library, else the source tree's data/.
QString shippedFile(const QString &relative)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&shippedFile), &info) && info.dli_fname) {
        const QString installed = QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
                                                  QStringLiteral("/../../share/quorvale/") + relative);
        if (QFileInfo::exists(installed)) return installed;
    }
    return QStringLiteral(QV_SOURCE_DATA_DIR "/") + relative;
}

// The linters' packages, installed with npm into the folders "JSHint" and
// "JSLint" beside the engine library.
QString jsLinterFile(int linter)
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&jsLinterFile), &info) || !info.dli_fname) return QString();
    const QString folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    const QString file = linter == kLintJsHint
                             ? folder + QStringLiteral("/JSHint/node_modules/jshint/src/jshint.js")
                             : folder +
                                   QStringLiteral("/JSLint/node_modules/@jslint-org/jslint/jslint_wrapper_cjs.cjs");
    return QFileInfo::exists(file) ? file : QString();
}

bool jsNodeFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() ||
           !QStandardPaths::findExecutable(QStringLiteral("nodejs")).isEmpty();
}

// A request in flight on a checker: its answers as the reader hands them over.
struct JsRequest {
    enum class Fate { Live, Hung, Lost };
    int64_t id = 0;
    size_t owed = 0;        // answers the checker has still to write
    bool abandoned = false; // its batch went away: answers are dropped
    Fate fate = Fate::Live; // Hung: the checker ended on it; Lost: on one before it
    std::deque<QByteArray> lines;
    std::condition_variable answered;
};

// One checker process, shared by the threads that check pages side by side,
// so that the parser node compiles and optimises once serves them all.  Their
// requests are written whole, one after another; a reader thread of its own
// hands each answer line to the request whose id it carries.  The checker
// answers requests in the order they came: when it dies or hangs, the first
// one still owed answers is the one it was on, and fails as it would on a
// checker of its own; those behind it were not begun and go to another.
class NodeProcess {
public:
    NodeProcess() = default;
    NodeProcess(const NodeProcess &) = delete;
    NodeProcess &operator=(const NodeProcess &) = delete;
    ~NodeProcess()
    {
        end();
        if (reader_.joinable()) reader_.join();
        child_.stop();
    }

    bool start()
    {
        QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
        const QString script = shippedFile(QStringLiteral("engine/jscheck.js"));
        const QString acorn = acornFolder();
        if (node.isEmpty() || acorn.isEmpty() || !QFileInfo::exists(script)) return false;
        // The checker opens no connection: extra certificates named for node
        // would only be read and parsed at its start, a third of its time.
        if (!child_.spawn({node.toLocal8Bit(), "--max-old-space-size=" + QByteArray::number(kMaxHeapMB),
                           script.toLocal8Bit(), acorn.toLocal8Bit()},
                          {QByteArrayLiteral("NODE_EXTRA_CA_CERTS")}))
            return false;
        reader_ = std::thread([this] { read(); });
        return true;
    }

    bool alive()
    {
        std::lock_guard<std::mutex> lock(m_);
        return !dead_;
    }
    // Requests it still owes answers to.
    size_t load()
    {
        std::lock_guard<std::mutex> lock(m_);
        return inFlight_.size();
    }

    enum class Sent { Ok, Failed, Lost };
    // The room a request leaves for its id after "{\"id\":", filled with
    // spaces: the id is written in when the request is sent, in one call.
    static constexpr qsizetype kIdAt = 6, kIdRoom = 20;
    static QByteArray requestStart() { return "{\"id\":" + QByteArray(kIdRoom, ' ') + ','; }

    // Writes a request owed `owed` answers, begun with requestStart(), line
    // end included.  Lost: the checker had ended, or ended on a request
    // before this one; Failed: it ended on this one.
    std::shared_ptr<JsRequest> send(QByteArray &request, size_t owed, Sent &how)
    {
        auto r = std::make_shared<JsRequest>();
        r->owed = owed;
        std::lock_guard<std::mutex> writing(w_);
        {
            std::lock_guard<std::mutex> lock(m_);
            if (dead_) {
                how = Sent::Lost;
                return nullptr;
            }
            r->id = nextId_++;
            inFlight_.push_back(r);
            sentSinceMeasured_ += size_t(request.size());
        }
        const QByteArray id = QByteArray::number(qint64(r->id)).leftJustified(kIdRoom, ' ');
        Q_ASSERT(id.size() == kIdRoom && request.startsWith("{\"id\":"));
        request.replace(kIdAt, kIdRoom, id); // a request sent again has another
        if (child_.sendAll(request) == EngineChildProcess::Io::Ok) {
            how = Sent::Ok;
            return r;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            const auto at = std::find(inFlight_.begin(), inFlight_.end(), r);
            const bool first = at == inFlight_.begin() || r->fate == JsRequest::Fate::Hung;
            if (at != inFlight_.end()) inFlight_.erase(at);
            how = first && r->fate != JsRequest::Fate::Lost ? Sent::Failed : Sent::Lost;
        }
        end();
        return nullptr;
    }

    enum class Got { Line, Hung, Lost };
    // The next answer of `r`, or its fate.  The checker is judged hung when
    // it has written nothing for the timeout while a thread waits: one busy
    // on others' requests is not.
    Got next(JsRequest &r, QByteArray &line)
    {
        std::unique_lock<std::mutex> lock(m_);
        const auto waitFrom = std::chrono::steady_clock::now();
        for (;;) {
            if (!r.lines.empty()) {
                line = std::move(r.lines.front());
                r.lines.pop_front();
                return Got::Line;
            }
            if (r.fate != JsRequest::Fate::Live) return r.fate == JsRequest::Fate::Hung ? Got::Hung : Got::Lost;
            if (r.owed == 0) return Got::Hung; // every answer came, none for this script
            const auto deadline = std::max(waitFrom, lastLine_) + std::chrono::milliseconds(kAnswerTimeoutMs);
            if (std::chrono::steady_clock::now() >= deadline) {
                lock.unlock();
                end();
                lock.lock();
                continue;
            }
            r.answered.wait_until(lock, deadline);
        }
    }

    // A request whose batch goes away before reading every answer: the rest
    // are read and dropped, and the checker serves on.
    void abandon(JsRequest &r)
    {
        std::lock_guard<std::mutex> lock(m_);
        r.abandoned = true;
        r.lines.clear();
    }

    // Its heap grows with the largest script it parsed: it is measured after
    // a large request, and after every so many small ones (reading its size
    // costs more than a small page's scripts).
    bool mayHaveGrown()
    {
        std::lock_guard<std::mutex> lock(m_);
        if (sentSinceMeasured_ < kMeasureAfterBytes && ++batchesSinceMeasured_ < kMeasureAfterBatches) return false;
        sentSinceMeasured_ = 0;
        batchesSinceMeasured_ = 0;
        return true;
    }
    // Resident memory in MB (0 when unknown).
    long residentMB() const
    {
        QFile f(QStringLiteral("/proc/%1/statm").arg(child_.pid()));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> fields = f.readLine().split(' ');
        static const long page = ::sysconf(_SC_PAGESIZE);
        return fields.size() > 1 ? long(fields[1].toLongLong() * page >> 20) : 0;
    }

private:
    static constexpr size_t kMeasureAfterBytes = size_t(256) << 10;
    static constexpr int kMeasureAfterBatches = 64;

    // The id an answer line begins with, -1 when it has none.
    static int64_t idOf(const QByteArray &line)
    {
        constexpr char kHead[] = "{\"id\":";
        if (!line.startsWith(kHead)) return -1;
        int64_t id = 0;
        qsizetype i = qsizetype(sizeof kHead - 1);
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            id = id * 10 + (line[i] - '0');
        return i > qsizetype(sizeof kHead - 1) && i < line.size() && line[i] == ',' ? id : -1;
    }

    void read()
    {
        for (;;) {
            QByteArray line;
            const auto io = child_.readLine(std::chrono::steady_clock::now() + std::chrono::hours(1), line);
            if (io == EngineChildProcess::Io::TimedOut) continue;
            if (io != EngineChildProcess::Io::Ok) break;
            const int64_t id = idOf(line);
            std::lock_guard<std::mutex> lock(m_);
            lastLine_ = std::chrono::steady_clock::now();
            const auto at = std::find_if(inFlight_.begin(), inFlight_.end(),
                                         [&](const std::shared_ptr<JsRequest> &r) { return r->id == id; });
            if (at == inFlight_.end()) continue; // not a line of ours
            JsRequest &r = **at;
            if (!r.abandoned) {
                r.lines.push_back(std::move(line));
                r.answered.notify_one();
            }
            if (--r.owed == 0) inFlight_.erase(at);
        }
        end();
    }

    // Ends the checker, once: the request it was on is hung, those behind it lost.
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (!dead_) {
                dead_ = true;
                for (size_t i = 0; i < inFlight_.size(); ++i) {
                    inFlight_[i]->fate = i == 0 ? JsRequest::Fate::Hung : JsRequest::Fate::Lost;
                    inFlight_[i]->answered.notify_one();
                }
                inFlight_.clear();
            }
        }
        child_.interrupt();
    }

    EngineChildProcess child_;
    std::thread reader_;
    std::mutex w_;                                    // one request written at a time
    std::mutex m_;                                    // what follows
    std::deque<std::shared_ptr<JsRequest>> inFlight_; // in the order sent
    std::chrono::steady_clock::time_point lastLine_{};
    bool dead_ = false;
    int64_t nextId_ = 1;
    size_t sentSinceMeasured_ = 0;
    int batchesSinceMeasured_ = 0;
};

namespace {

// Checker processes kept between jobs, shared by the threads.  Another is
// started only while every one has several requests queued, so that one
// thread uses one checker and many threads seldom more.
class CheckerPool {
public:
    ~CheckerPool() { stopAll(); }

    // The checker with the fewest requests in flight, or a new one; null,
    // with `noNode` set, when node cannot be started.
    std::shared_ptr<NodeProcess> take(bool &noNode)
    {
        noNode = false;
        std::vector<std::shared_ptr<NodeProcess>> ended; // let go outside the lock
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            for (auto it = live_.begin(); it != live_.end();) {
                if ((*it)->alive()) {
                    ++it;
                    continue;
                }
                ended.push_back(std::move(*it));
                it = live_.erase(it);
            }
            // the first with room, so that the first stays warmest and the
            // others take only what it cannot
            std::shared_ptr<NodeProcess> best;
            size_t bestLoad = 0;
            for (const auto &p : live_) {
                const size_t load = p->load();
                if (load < kShareUpTo) return p;
                if (!best || load < bestLoad) best = p, bestLoad = load;
            }
            if (best && live_.size() + starting_ >= cap()) return best;
            // the first checker is started once, not by every thread at once
            if (!best && starting_ > 0) {
                started_.wait(lock);
                continue;
            }
            break;
        }
        ++starting_;
        const uint64_t generation = generation_;
        lock.unlock();
        auto p = std::make_shared<NodeProcess>();
        const bool ok = p->start();
        lock.lock();
        --starting_;
        started_.notify_all();
        if (!ok) {
            noNode = true;
            return nullptr;
        }
        // one started while everything was stopped serves this batch alone
        if (generation == generation_) {
            live_.push_back(p);
            anyStarted_ = true;
        }
        return p;
    }

    // A checker back after a request: one grown past its bound serves no
    // more requests and ends when its last is done.
    void give(std::shared_ptr<NodeProcess> p)
    {
        if (!p || !p->alive() || !p->mayHaveGrown() || p->residentMB() <= kMaxKeptResidentMB) return;
        std::lock_guard<std::mutex> lock(m_);
        const auto at = std::find(live_.begin(), live_.end(), p);
        if (at != live_.end()) live_.erase(at);
    }

    // Whether a checker has started since the last stop: node is there.
    bool started()
    {
        std::lock_guard<std::mutex> lock(m_);
        return anyStarted_;
    }

    // Ends the checkers now, those in use when their requests let go.
    void stopAll()
    {
        std::vector<std::shared_ptr<NodeProcess>> ending; // ended after the lock
        std::lock_guard<std::mutex> lock(m_);
        ++generation_;
        anyStarted_ = false;
        ending.swap(live_);
    }

private:
    // Requests queued on a checker before the next is given any.
    static constexpr size_t kShareUpTo = 4;
    // A warm checker kept busy parses a small page's scripts in about a fifth
    // of a millisecond, a cold one or one woken for each request in several
    // times that: one keeps up with eight threads checking pages, a second
    // takes what queues behind a long script.
    static size_t cap()
    {
        static const size_t n = std::clamp<size_t>(std::thread::hardware_concurrency() / 4, 1, 2);
        return n;
    }

    std::mutex m_;
    std::condition_variable started_;
    std::vector<std::shared_ptr<NodeProcess>> live_;
    size_t starting_ = 0;
    uint64_t generation_ = 0;
    bool anyStarted_ = false;
};

CheckerPool &checkerPool()
{
    static CheckerPool pool;
    return pool;
}

// A string as a JSON text in UTF-8, escaped as QJsonDocument escapes it (a
// lone surrogate as its \u escape), appended to `out`.  A page's scripts are
// written straight into the request: building a JSON object of them first
// cost more than the checker's answer.
void appendJsonString(QByteArray &out, std::u16string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + qsizetype(s.size()) + 2);
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            switch (c) {
            case u'"': out += "\\\""; continue;
            case u'\\': out += "\\\\"; continue;
            case u'\b': out += "\\b"; continue;
            case u'\f': out += "\\f"; continue;
            case u'\n': out += "\\n"; continue;
            case u'\r': out += "\\r"; continue;
            case u'\t': out += "\\t"; continue;
            default: break;
            }
            if (c < 0x20) {
                const char e[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(e, sizeof e);
            } else {
                out += char(c);
            }
            continue;
        }
        char32_t cp = c;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            const char e[] = {'\\', 'u', hex[c >> 12], hex[(c >> 8) & 0xF], hex[(c >> 4) & 0xF], hex[c & 0xF]};
            out.append(e, sizeof e);
            continue;
        }
        if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
        }
        out += char(0x80 | (cp & 0x3F));
    }
    out += '"';
}

// The answer the checker gives a script without errors, exactly as it writes
// it; any other answer is read as JSON.
bool isCleanAnswer(const QByteArray &line, int64_t id, size_t n)
{
    char expected[96];
    const int len = std::snprintf(expected, sizeof expected, "{\"id\":%lld,\"n\":%zu,\"errors\":[]}",
                                  static_cast<long long>(id), n);
    return len > 0 && line.size() == len && std::memcmp(line.constData(), expected, size_t(len)) == 0;
}

// The checker's earlier answers, by script text and the way it was checked
// (as script, module or handler; the linters run): the same scripts and
// handlers come back on every page of a site, and the editor checks an
// unchanged script again and again; answering them here spares a round trip
// through the checker.  Only full answers are kept, never a failure.  Shared
// by the threads, in shards each under its own lock, each bounded in entries
// and bytes, the least recently used going first; a text is compared in full.
class KnownAnswers {
public:
    static size_t hashOf(const u16 &code, const char *as, int lint)
    {
        size_t h = std::hash<std::u16string_view>()(code);
        h ^= std::hash<std::string_view>()(as) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h ^ (size_t(lint) << 1);
    }

    bool find(size_t hash, const u16 &code, const char *as, int lint, std::vector<JsError> &errors)
    {
        if (code.size() > kMaxCodeUnits) return false;
        Shard &s = shardOf(hash);
        std::lock_guard<std::mutex> lock(s.m);
        const auto [from, to] = s.index.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            const Entry &e = *it->second;
            if (e.lint != lint || std::strcmp(e.as, as) != 0 || e.code != code) continue;
            s.entries.splice(s.entries.end(), s.entries, it->second); // now the most recent
            errors = e.errors;
            return true;
        }
        return false;
    }

    void add(size_t hash, const u16 &code, const char *as, int lint, const std::vector<JsError> &errors)
    {
        if (code.size() > kMaxCodeUnits) return;
        size_t bytes = sizeof(Entry) + code.size() * sizeof(char16_t);
        for (const JsError &e : errors)
            bytes += sizeof e + (e.message.size() + e.by.size() + e.code.size()) * sizeof(char16_t);
        if (bytes > kShardBytes / 4) return;
        Shard &s = shardOf(hash);
        std::lock_guard<std::mutex> lock(s.m);
        const auto [from, to] = s.index.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            const Entry &e = *it->second;
            if (e.lint == lint && std::strcmp(e.as, as) == 0 && e.code == code) return; // another thread's
        }
        while (!s.entries.empty() && (s.bytes + bytes > kShardBytes || s.entries.size() >= kShardEntries)) {
            const auto oldest = s.entries.begin();
            const auto [f, t] = s.index.equal_range(oldest->hash);
            for (auto it = f; it != t; ++it)
                if (it->second == oldest) {
                    s.index.erase(it);
                    break;
                }
            s.bytes -= oldest->bytes;
            s.entries.erase(oldest);
        }
        s.entries.push_back(Entry{hash, code, as, lint, errors, bytes});
        s.index.emplace(hash, std::prev(s.entries.end()));
        s.bytes += bytes;
    }

    void clear()
    {
        for (Shard &s : shards_) {
            std::list<Entry> gone; // freed after the lock
            std::lock_guard<std::mutex> lock(s.m);
            s.index.clear();
            gone.swap(s.entries);
            s.bytes = 0;
        }
    }

private:
    static constexpr size_t kShards = 8;
    static constexpr size_t kShardEntries = 512;
    static constexpr size_t kShardBytes = size_t(2) << 20;
    // a larger script would push out a good share of its shard
    static constexpr size_t kMaxCodeUnits = kShardBytes / 4 / sizeof(char16_t);

    struct Entry {
        size_t hash;
        u16 code;
        const char *as;
        int lint;
        std::vector<JsError> errors;
        size_t bytes;
    };
    struct Shard {
        std::mutex m;
        std::list<Entry> entries; // least recently used first
        std::unordered_multimap<size_t, std::list<Entry>::iterator> index;
        size_t bytes = 0;
    };
    Shard &shardOf(size_t hash) { return shards_[(hash >> 7) % kShards]; }

    Shard shards_[kShards];
};

KnownAnswers &knownAnswers()
{
    static KnownAnswers known;
    return known;
}

bool isBlank(const u16 &code)
{
    return std::all_of(code.begin(), code.end(),
                       [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; });
}

} // namespace

JsBatch::JsBatch() = default;

JsBatch::~JsBatch() { release(); }

void JsBatch::add(u16 code, const char *as)
{
    Q_ASSERT(!sent_);
    Item item;
    item.blank = isBlank(code);
    item.code = std::move(code);
    item.as = as;
    items_.push_back(std::move(item));
}

void JsBatch::send()
{
    sent_ = true;
    if (items_.empty()) return;
    int found = 0;
    for (const int linter : {kLintJsHint, kLintJsLint}) {
        if (!(linters_ & linter)) continue;
        QString &file = lintFiles_[linter == kLintJsHint ? 0 : 1];
        file = jsLinterFile(linter);
        if (!file.isEmpty()) found |= linter;
    }
    KnownAnswers &known = knownAnswers();
    for (Item &item : items_) {
        if (item.blank) continue;
        // a handler is a function's body: the linters would judge the wrapper
        item.lint = std::strcmp(item.as, "function") != 0 ? found : 0;
        item.hash = KnownAnswers::hashOf(item.code, item.as, item.lint);
        item.known = known.find(item.hash, item.code, item.as, item.lint, item.errors);
    }
    firstStatus_ = begin(0);
    needBegin_ = firstStatus_ != JsStatus::Ok;
}

void JsBatch::release()
{
    // answers left unread are dropped by the checker's reader
    if (request_ && process_) process_->abandon(*request_);
    request_.reset();
    untaken_ = 0;
    checkerPool().give(std::move(process_));
}

// A request for the scripts from `from` on.  Blank scripts need no checker
// once one has started; before that one is started for them: without node
// they are not checked, and say so, like any other.  Scripts answered before
// need none.
JsStatus JsBatch::begin(size_t from)
{
    size_t listed = 0, blanks = 0;
    for (size_t i = from; i < items_.size(); ++i)
        if (!items_[i].known) ++(items_[i].blank ? blanks : listed);
    if (listed == 0 && (blanks == 0 || checkerPool().started())) return JsStatus::Ok;
    QByteArray body = NodeProcess::requestStart() + "\"items\":[";
    bool first = true;
    for (size_t i = from; i < items_.size(); ++i) {
        const Item &item = items_[i];
        if (item.blank || item.known) continue;
        if (!first) body += ',';
        first = false;
        body += "{\"n\":";
        body += QByteArray::number(qint64(i));
        body += ",\"as\":\"";
        body += item.as;
        body += '"';
        if (item.lint) {
            body += ",\"lint\":";
            body += QByteArray::number(item.lint);
        }
        body += ",\"code\":";
        appendJsonString(body, item.code);
        body += '}';
    }
    body += ']';
    for (const int linter : {kLintJsHint, kLintJsLint}) {
        const QString &file = lintFiles_[linter == kLintJsHint ? 0 : 1];
        if (file.isEmpty()) continue;
        body += linter == kLintJsHint ? ",\"jshint\":" : ",\"jslint\":";
        appendJsonString(body,
                         std::u16string_view(reinterpret_cast<const char16_t *>(file.utf16()), size_t(file.size())));
    }
    body += "}\n";
    // A checker that ended under a request before this one is no fault of
    // these scripts: they go to another, a few times at most.
    for (int tries = 0; tries < 3; ++tries) {
        bool noNode = false;
        std::shared_ptr<NodeProcess> process = checkerPool().take(noNode);
        if (!process) return noNode ? JsStatus::NoNode : JsStatus::Failed;
        if (listed == 0) return JsStatus::Ok; // started for blank scripts alone
        NodeProcess::Sent how = NodeProcess::Sent::Ok;
        std::shared_ptr<JsRequest> request = process->send(body, listed, how);
        if (how == NodeProcess::Sent::Failed) return JsStatus::Failed;
        if (how == NodeProcess::Sent::Lost) continue;
        process_ = std::move(process);
        request_ = std::move(request);
        untaken_ = listed;
        return JsStatus::Ok;
    }
    return JsStatus::Failed;
}

JsStatus JsBatch::answer(size_t i, std::vector<JsError> &errors)
{
    Q_ASSERT(sent_ && i < items_.size());
    Item &item = items_[i];
    if (item.known) {
        errors.insert(errors.end(), item.errors.begin(), item.errors.end());
        return JsStatus::Ok;
    }
    if (firstStatus_ != JsStatus::Ok) {
        // the request could not be made: that is the first script's answer
        const JsStatus s = firstStatus_;
        firstStatus_ = JsStatus::Ok;
        return s;
    }
    if (needBegin_) {
        // the scripts after one that failed
        const JsStatus s = begin(i);
        if (s != JsStatus::Ok) return s;
        needBegin_ = false;
    }
    if (item.blank) return JsStatus::Ok;
    for (;;) {
        if (!process_) return JsStatus::Hung; // every answer was read, none for this script
        QByteArray line;
        const NodeProcess::Got got = process_->next(*request_, line);
        if (got == NodeProcess::Got::Lost) {
            // the checker ended on another page's script before this batch's
            release();
            const JsStatus s = begin(i);
            if (s != JsStatus::Ok) {
                needBegin_ = true;
                return s;
            }
            continue;
        }
        if (got == NodeProcess::Got::Hung) {
            // dead or hung on this script: the scripts after it go to another checker
            release();
            needBegin_ = true;
            return JsStatus::Hung;
        }
        const int64_t id = request_->id;
        // the last answer read: the checker is given back before this page's end
        if (--untaken_ == 0) release();
        if (isCleanAnswer(line, id, i)) {
            knownAnswers().add(item.hash, item.code, item.as, item.lint, {});
            return JsStatus::Ok;
        }
        const QJsonObject a = QJsonDocument::fromJson(line).object();
        if (a.value(QStringLiteral("n")).toInteger(-1) != qint64(i)) continue; // a script passed over
        if (a.contains(QStringLiteral("failed"))) return JsStatus::Failed;
        const size_t before = errors.size();
        for (const auto e : a.value(QStringLiteral("errors")).toArray()) {
            const QJsonObject o = e.toObject();
            JsError f;
            f.pos = o.value(QStringLiteral("pos")).toInteger();
            f.message = fromQ(o.value(QStringLiteral("message")).toString());
            errors.push_back(std::move(f));
        }
        for (const auto e : a.value(QStringLiteral("lint")).toArray()) {
            const QJsonObject o = e.toObject();
            JsError f;
            f.message = fromQ(o.value(QStringLiteral("message")).toString());
            f.by = fromQ(o.value(QStringLiteral("by")).toString());
            f.code = fromQ(o.value(QStringLiteral("code")).toString());
            f.line = std::max<int64_t>(1, o.value(QStringLiteral("line")).toInteger());
            f.column = std::max<int64_t>(1, o.value(QStringLiteral("column")).toInteger());
            errors.push_back(std::move(f));
        }
        knownAnswers().add(item.hash, item.code, item.as, item.lint,
                           std::vector<JsError>(errors.begin() + std::ptrdiff_t(before), errors.end()));
        return JsStatus::Ok;
    }
}

JsStatus jsCheck(const u16 &code, const char *as, std::vector<JsError> &errors, int linters)
{
    JsBatch batch;
    batch.add(code, as);
    batch.setLinters(linters);
    batch.send();
    return batch.answer(0, errors);
}

void stopJsChecker()
{
    checkerPool().stopAll();
    knownAnswers().clear();
}

Message jsStatusNote(JsStatus status)
{
    Message m;
    m.type = QVE_MSG_MESSAGE;
    // A script the checker failed on was not checked: that note is told in
    // every mode and a batch counts it as a warning, so that the page never
    // passes for clean.  A missing node is the installation's, told as such.
    const bool notChecked = status == JsStatus::Hung || status == JsStatus::Failed;
    m.id = notChecked ? kMsgCodeNotChecked : kMsgJsNote;
    m.category = u"JavaScript";
    m.key = notChecked ? u"code_not_checked" : u"js_note";
    switch (status) {
    case JsStatus::NoNode:
        m.text = u"JavaScript syntax messages need node (Node.js) and its acorn package (node-acorn), which were "
                 u"not found; the scripts were not checked.";
        break;
    case JsStatus::Hung:
        m.text = u"The JavaScript checker did not answer within 10 seconds and was restarted; the script was not "
                 u"checked.";
        break;
    default: m.text = u"The JavaScript checker failed; the script was not checked."; break;
    }
    return m;
}

void jsMessages(const u16 &code, const char *as, int64_t line, int64_t column, std::vector<Message> &out,
                JsStatus &status, int linters)
{
    std::vector<JsError> errors;
    const JsStatus s = jsCheck(code, as, errors, linters);
    jsAnswerMessages(s, errors, code, line, column, out, status);
}

void jsAnswerMessages(JsStatus s, const std::vector<JsError> &errors, const u16 &code, int64_t line, int64_t column,
                      std::vector<Message> &out, JsStatus &status)
{
    if (s != JsStatus::Ok) {
        if (status == JsStatus::Ok) out.push_back(jsStatusNote(s)); // one note per run
        status = s;
        return;
    }
    for (const JsError &e : errors) {
        if (!e.by.empty()) {
            // JSHint's "E" codes are errors, its "I" codes information; JSLint only warns
            Message m;
            m.type = e.code.rfind(u"E", 0) == 0   ? QVE_MSG_ERROR
                     : e.code.rfind(u"I", 0) == 0 ? QVE_MSG_MESSAGE
                                                  : QVE_MSG_WARNING;
            m.line = line + e.line - 1;
            m.column = (e.line == 1 ? column - 1 : 0) + e.column;
            m.id = e.by == u"JSHint" ? kMsgJsHint : kMsgJsLint;
            m.text = e.by + u": " + e.message + (e.code.empty() ? u16() : u" (" + e.code + u")");
            m.category = u"JavaScript";
            m.key = e.by == u"JSHint" ? u"jshint" : u"jslint";
            out.push_back(std::move(m));
            continue;
        }
        // acorn counts UTF-16 units; lines here end at line feeds only
        int64_t l = 1, lineStart = 0;
        const int64_t pos = std::clamp<int64_t>(e.pos, 0, int64_t(code.size()));
        for (int64_t i = 0; i < pos; ++i)
            if (code[size_t(i)] == u'\n') ++l, lineStart = i + 1;
        Message m;
        m.type = QVE_MSG_ERROR;
        m.line = line + l - 1;
        m.column = (l == 1 ? column : 1) + (pos - lineStart);
        m.id = kMsgJsSyntax;
        m.text = u"JavaScript: " + e.message;
        m.category = u"JavaScript";
        m.key = u"js_syntax";
        out.push_back(std::move(m));
    }
}

} // namespace qve
