// JavaScript syntax messages from long-lived node processes running our
// checker script (data/engine/jscheck.js) over the acorn parser.  A process
// serves one page's batch of scripts at a time and is kept for the next; one
// that does not answer in time is killed and the next request starts another.
// They end when everything is freed.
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
#include <mutex>
#include <string_view>
#include <thread>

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

// One checker process.  Its answers carry the request's id, so that answers
// to a request given up on are passed over by the next.
class NodeProcess {
public:
    bool alive() const { return child_.alive(); }
    int64_t nextId() { return nextId_++; }
    // Resident memory in MB (0 when unknown).
    long residentMB() const
    {
        if (!alive()) return 0;
        QFile f(QStringLiteral("/proc/%1/statm").arg(child_.pid()));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> fields = f.readLine().split(' ');
        static const long page = ::sysconf(_SC_PAGESIZE);
        return fields.size() > 1 ? long(fields[1].toLongLong() * page >> 20) : 0;
    }
    uint64_t generation = 0; // the pool's stops before it started
    // Its heap grows with the largest script it parsed: it is measured after
    // a large request, and after every so many small ones (reading its size
    // costs more than a small page's scripts).
    void sent(size_t bytes) { sentSinceMeasured_ += bytes; }
    bool mayHaveGrown()
    {
        if (sentSinceMeasured_ < kMeasureAfterBytes && ++batchesSinceMeasured_ < kMeasureAfterBatches) return false;
        sentSinceMeasured_ = 0;
        batchesSinceMeasured_ = 0;
        return true;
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
        return child_.spawn({node.toLocal8Bit(), "--max-old-space-size=" + QByteArray::number(kMaxHeapMB),
                             script.toLocal8Bit(), acorn.toLocal8Bit()},
                            {QByteArrayLiteral("NODE_EXTRA_CA_CERTS")});
    }

    void stop() { child_.stop(); }
    bool sendAll(const QByteArray &data) { return child_.sendAll(data) == EngineChildProcess::Io::Ok; }
    bool readLine(std::chrono::steady_clock::time_point deadline, QByteArray &line)
    {
        return child_.readLine(deadline, line) == EngineChildProcess::Io::Ok;
    }

private:
    static constexpr size_t kMeasureAfterBytes = size_t(256) << 10;
    static constexpr int kMeasureAfterBatches = 64;
    EngineChildProcess child_;
    int64_t nextId_ = 1;
    size_t sentSinceMeasured_ = 0;
    int batchesSinceMeasured_ = 0;
};

namespace {

// Checker processes kept between jobs.  Each serves one batch at a time;
// another is started while fewer than the cap run, so that threads checking
// pages side by side do not queue behind one parser.
class CheckerPool {
public:
    ~CheckerPool() { stopAll(); }

    // A free checker; else a new one while fewer than the cap run; else one
    // that comes free, or null when `wait` is false.  Null, with `noNode`
    // set, when node cannot be started.
    std::unique_ptr<NodeProcess> take(bool wait, bool &noNode)
    {
        noNode = false;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (!idle_.empty()) {
                std::unique_ptr<NodeProcess> p = std::move(idle_.back());
                idle_.pop_back();
                return p;
            }
            if (running_ < cap()) break;
            if (!wait) return nullptr;
            freed_.wait(lock);
        }
        ++running_;
        const uint64_t generation = generation_;
        lock.unlock();
        auto p = std::make_unique<NodeProcess>();
        if (p->start()) {
            lock.lock();
            if (generation == generation_) {
                p->generation = generation;
                started_ = true;
                return p;
            }
            // everything was stopped while it started
            --running_;
            freed_.notify_one();
            return nullptr;
        }
        noNode = true;
        lock.lock();
        --running_;
        freed_.notify_one();
        return nullptr;
    }

    // A checker back after use: kept while it runs and was started since the
    // last stop, else ended.
    void give(std::unique_ptr<NodeProcess> p)
    {
        if (!p) return;
        const bool small = p->alive() && (!p->mayHaveGrown() || p->residentMB() <= kMaxKeptResidentMB);
        std::unique_lock<std::mutex> lock(m_);
        if (small && p->generation == generation_)
            idle_.push_back(std::move(p));
        else
            --running_;
        freed_.notify_one();
        lock.unlock();
        p.reset(); // ended outside the lock
    }

    // Whether a checker has started since the last stop: node is there.
    bool started()
    {
        std::lock_guard<std::mutex> lock(m_);
        return started_;
    }

    // Ends the free checkers now and those in use when they come back.
    void stopAll()
    {
        std::vector<std::unique_ptr<NodeProcess>> ending;
        {
            std::lock_guard<std::mutex> lock(m_);
            ++generation_;
            started_ = false;
            ending.swap(idle_);
            running_ -= ending.size();
            freed_.notify_all();
        }
    }

private:
    // A batch holds its checker while its page's other checks run, so threads
    // checking pages side by side each need one: as many as the machine has
    // cores, up to eight (an idle checker keeps about 50 MB).
    static size_t cap()
    {
        static const size_t n = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
        return n;
    }

    std::mutex m_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<NodeProcess>> idle_;
    size_t running_ = 0; // free and in use
    uint64_t generation_ = 0;
    bool started_ = false;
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
    // Without a free checker the request waits: a thread never blocks here.
    bool deferred = false;
    const JsStatus s = begin(0, false, deferred);
    firstStatus_ = deferred ? JsStatus::Ok : s;
    needBegin_ = s != JsStatus::Ok;
}

void JsBatch::release()
{
    // Answers left unread would hold up the next batch on this checker (and
    // could fill the socket both ways): such a checker is ended instead.
    if (process_ && unread_ > 0) process_->stop();
    checkerPool().give(std::move(process_));
    id_ = 0;
    unread_ = 0;
}

// A request for the scripts from `from` on, on a checker of this batch's own.
// Blank scripts need no checker once one has started; before that one is
// started for them and given back at once: without node they are not checked,
// and say so, like any other.
JsStatus JsBatch::begin(size_t from, bool wait, bool &deferred)
{
    deferred = false;
    const bool allBlank = std::all_of(items_.begin() + std::ptrdiff_t(from), items_.end(),
                                      [](const Item &i) { return i.blank; });
    if (allBlank && !process_ && checkerPool().started()) return JsStatus::Ok;
    if (!process_) {
        bool noNode = false;
        process_ = checkerPool().take(wait, noNode);
        if (!process_) {
            deferred = !noNode && !wait;
            return noNode ? JsStatus::NoNode : JsStatus::Failed;
        }
    }
    QByteArray items;
    size_t listed = 0;
    for (size_t i = from; i < items_.size(); ++i) {
        if (items_[i].blank) continue;
        if (listed++) items += ',';
        items += "{\"n\":";
        items += QByteArray::number(qint64(i));
        items += ",\"as\":\"";
        items += items_[i].as;
        items += '"';
        // a handler is a function's body: the linters would judge the wrapper
        if (linters_ && std::strcmp(items_[i].as, "function") != 0) {
            items += ",\"lint\":";
            items += QByteArray::number(linters_);
        }
        items += ",\"code\":";
        appendJsonString(items, items_[i].code);
        items += '}';
    }
    if (listed == 0) {
        release();
        return JsStatus::Ok;
    }
    id_ = process_->nextId();
    unread_ = listed;
    QByteArray request = "{\"id\":" + QByteArray::number(qint64(id_)) + ",\"items\":[" + items + ']';
    for (const int linter : {kLintJsHint, kLintJsLint}) {
        if (!(linters_ & linter)) continue;
        const QString file = jsLinterFile(linter);
        request += linter == kLintJsHint ? ",\"jshint\":" : ",\"jslint\":";
        appendJsonString(request,
                         std::u16string_view(reinterpret_cast<const char16_t *>(file.utf16()), size_t(file.size())));
    }
    request += "}\n";
    process_->sent(size_t(request.size()));
    if (!process_->sendAll(request)) {
        process_->stop();
        release();
        return JsStatus::Failed;
    }
    return JsStatus::Ok;
}

JsStatus JsBatch::answer(size_t i, std::vector<JsError> &errors)
{
    Q_ASSERT(sent_ && i < items_.size());
    if (firstStatus_ != JsStatus::Ok) {
        // the request could not be made: that is the first script's answer
        const JsStatus s = firstStatus_;
        firstStatus_ = JsStatus::Ok;
        return s;
    }
    if (needBegin_) {
        // a request that waited for a checker, or the scripts after one that failed
        bool deferred = false;
        const JsStatus s = begin(i, true, deferred);
        if (s != JsStatus::Ok) return s;
        needBegin_ = false;
    }
    if (items_[i].blank) return JsStatus::Ok;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    for (;;) {
        QByteArray line;
        if (!process_->readLine(deadline, line)) {
            // dead or hung: the scripts after this one go to a new checker
            process_->stop();
            release();
            needBegin_ = true;
            return JsStatus::Hung;
        }
        if (isCleanAnswer(line, id_, i)) {
            if (unread_ > 0) --unread_;
            if (unread_ == 0) release();
            return JsStatus::Ok;
        }
        const QJsonObject a = QJsonDocument::fromJson(line).object();
        if (a.value(QStringLiteral("id")).toInteger(-1) == id_ && unread_ > 0) --unread_;
        if (a.value(QStringLiteral("id")).toInteger(-1) != id_ ||
            a.value(QStringLiteral("n")).toInteger(-1) != qint64(i))
            continue; // left from a request given up on, or a script passed over
        // the last answer read: the checker is free for another page before this one's end
        if (unread_ == 0) release();
        if (a.contains(QStringLiteral("failed"))) return JsStatus::Failed;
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

void stopJsChecker() { checkerPool().stopAll(); }

Message jsStatusNote(JsStatus status)
{
    Message m;
    m.type = QVE_MSG_MESSAGE;
    m.id = kMsgJsNote;
    m.category = u"JavaScript";
    m.key = u"js_note";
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
