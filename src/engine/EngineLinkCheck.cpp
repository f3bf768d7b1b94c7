// The link checker's run: one engine thread drives a libcurl multi handle.
//
// Each queued key becomes one check that walks its redirects itself (so that
// credentials never follow a link to another origin), asks with HEAD first
// and confirms failures with GET. Per host it keeps a connection cap, an
// optional delay, the robots.txt rules and its HEAD refusals; per page it
// reads the body once for all "page#anchor" links. Results go to the cache
// under the engine state's mutex; nothing here calls the program while
// holding it.
#include "engine/EngineLinkCheck.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/EngineCurl.h"
#include "engine/EngineLinkCheckConfig.h"
#include "engine/EngineState.h"
#include "platform/KySecretStore.h"

namespace qve {

namespace {

// Link statuses, as the program counts them.
constexpr int64_t kStatusNone = 0;
// Given to links met in offline mode. Those results are also marked provisional, so the next run
// asks again.
constexpr int64_t kStatusNotChecked = 1;
constexpr int64_t kStatusGood = 2;
constexpr int64_t kStatusBad = 3;
// For links that answer but need attention: a permanent redirect, a 401 when no credentials were
// sent, a 429 that persists, a missing anchor or a robots.txt block.
constexpr int64_t kStatusWarning = 4;

// Bits of the proxy option. startTransfer tests the system bit first, so it wins when both are
// set; with neither, the request goes out without a proxy.
constexpr int64_t kProxyFromOptions = 0x1;
constexpr int64_t kProxyFromSystem = 0x4;

// Lies outside the 0 to 99 that reportProgress sends, so the end of a run cannot be mistaken for a
// percentage.
constexpr int kProgressCompleted = 101;
constexpr int kProgressIntervalMs = 200; // at most five progress commands a second
constexpr int kPollMs = 50;
// Counted over one transfer, interim responses included; startTransfer sets the count back to zero
// for each hop.
constexpr int64_t kMaxHeaderBytes = 64 * 1024;
constexpr int64_t kMaxRobotsBytes = 512 * 1024;
// A server that asks for a longer wait is not waited for: its 429 becomes the result.
constexpr int kMaxRetryAfterS = 30;
// After this many 405 or 501 answers to HEAD, launch goes straight to GET for the host and saves
// the wasted first request.
constexpr int kHeadRefusalsForGet = 2;
constexpr size_t kTakeWindow = 4096; // checks held in memory at once; the rest wait in the queue

// The steady clock does not jump when the system time is set, so delays and measured times stay
// right.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A result while it is being built, with its own copies of the texts; finish() turns it into a
// Stored. The value -1 in ms and code means that no HTTP answer was measured.
struct CacheEntry {
    int64_t status = -1;
    u16 text, comment, contentType;
    int64_t size = 0, ms = -1, code = -1;
    bool provisional = false; // offline answers: the next run asks again
};

// A result as the cache keeps it: the texts many results share (status
// texts, media types, the empty comment) are kept once in the cache's pool.
struct Stored {
    // These point into Shared::pool and stay valid until clearCache(). They are null until
    // finish() fills the slot, and takeEntries relies on that: a null text means that the key has
    // no answer yet.
    const u16 *text = nullptr, *contentType = nullptr, *comment = nullptr;
    int64_t size = 0, ms = -1;
    int32_t status = -1, code = -1;
    bool provisional = false;
    bool pending = false; // taken by the running run, no result yet
};

// Run bookkeeping shared with the exports, under the engine state's mutex.
struct Shared {
    bool running = false;
    // Both count queue entries, not requests: ten entries with the same key add ten to each,
    // though one request serves them all.
    int64_t total = 0, finished = 0;
    // Goes up each time the cache is cleared. A check remembers the value it started with, and
    // finish() drops its result when the two differ.
    uint64_t cacheGeneration = 0;
    std::unordered_map<u16, Stored> cache;
    std::unordered_set<u16> pool; // element addresses stay put as it grows

    // At process exit a run still going is abandoned; it ends within a poll.
    ~Shared()
    {
        // The flag must be set before the join, since the loop ends only when it sees a reason to
        // stop. A std::thread destroyed while still joinable would terminate the process.
        abandon.store(true);
        if (thread.joinable()) thread.join();
    }

    // Inserting a text that is already there yields the existing element, so equal texts share one
    // address.
    const u16 *intern(const u16 &t) { return &*pool.insert(t).first; }
    // The caller holds the engine state's mutex. The cache goes together with the pool because its
    // entries point into it, and the new generation tells a run still going that its checks are
    // out of date.
    void clearCache()
    {
        cache.clear();
        pool.clear();
        ++cacheGeneration;
    }
    std::thread thread;
    // Atomic because the destructor above writes it, and the end of runLoop reads it, without the
    // mutex.
    std::atomic<bool> abandon{false};
};

Shared &shared()
{
    static Shared s;
    return s;
}

// One link on its way through all its hops and retries. Exactly one place owns it at a time: a
// host's ready or robots line, a page's waiting list, the delayed list or the active map. The end
// of runLoop searches those places for unfinished work, so a new place to keep checks must be
// added there too.
struct Check {
    int64_t index = -1;
    // An index means something only in the queue it was taken from; finish() compares generations
    // before it uses one.
    uint64_t queueGeneration = 0;
    uint64_t cacheGeneration = 0; // a result for an older cache is dropped
    u16 key;
    QUrl origin; // the queued address, without user information
    QUrl url;    // the hop being asked
    QString fragment;
    bool hostOnly = false;
    bool robotsFetch = false;
    // Set on the one check that reads a page for its anchors. It forces a GET and makes complete()
    // pass the result on to the others waiting for that page.
    bool wantBody = false;
    bool get = false;
    int retriesLeft = 1;
    bool retried429 = false;
    // Set afresh for each hop. httpResult uses it to tell refused credentials from a page that was
    // asked without any.
    bool credentialsSent = false;
    std::u16string user, password;
    QByteArray agent, language;
    // The host key follows the check through redirects, while the page key stays that of the
    // queued address, under which the other checks wait.
    QString hostKey, pageKey;
    // One pair per redirect followed: the status code and the address that sent it. Its length is
    // what the redirect limit is compared with.
    std::vector<std::pair<long, QString>> chain;
    // Addresses asked so far, without user information or fragment; a redirect to one of them is a
    // loop.
    std::unordered_set<QString> visited;
    // The first is the start of the first hop, the second that of the current one; the third is
    // the earliest time at which a delayed check may go on.
    int64_t started = 0, hopStarted = 0, notBefore = 0;
    // the transfer
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    QByteArray reason, location, retryAfter;
    int64_t headerBytes = 0;
    QByteArray body;
    int64_t bodyCap = 0;
    // Tells a write error that onBody caused on purpose from a real one; libcurl reports both as
    // CURLE_WRITE_ERROR.
    bool stoppedWrite = false;

    // A finished transfer has already given its handle back through dropTransfer. A handle still
    // here comes from a transfer that could not start, or from a run being torn down, where ~Run
    // has taken it out of the multi handle first.
    ~Check()
    {
        wipe(user);
        wipe(password);
        if (headers) curl().slist_free_all(headers);
        if (easy) curl().easy_cleanup(easy);
    }
};

using CheckPtr = std::unique_ptr<Check>;

// One scheme, host name and port, as originKey writes them; http and https on the same name
// therefore have separate caps, delays and robots.txt rules.
struct Host {
    std::deque<CheckPtr> ready;
    std::vector<CheckPtr> waitingForRobots;
    int robots = 0; // 0 not asked, 1 asking, 2 known
    RobotsRules rules;
    int active = 0;
    // The earliest time for the next launch; used only when the configuration sets a delay.
    int64_t next = 0;
    int headRefusals = 0;
};

// A page wanted for its anchors, keyed by its address without the fragment. The result is kept as
// the server gave it; the verdict on each anchor is worked out on a copy.
struct Page {
    bool fetching = false, known = false;
    CacheEntry result;
    std::set<std::string> anchors;
    bool html = false;
    std::vector<CheckPtr> waiting;
};

// All that one run needs. startLinkCheckRun fills it and hands it over to the thread, after which
// only that thread touches it, so its members need no lock.
struct Run {
    OptionSet opt;
    LinkCheckConfig config;
    bool notify = false;
    bool offline = false;
    int parallel = 10;
    // Counts queue entries taken, including those answered from the cache or along with another
    // entry; 0 means no limit.
    int64_t limit = 0;
    int64_t proxyMode = 0;
    QByteArray proxy, proxyUser;
    std::u16string proxyPassword;
    QByteArray caBlob;
    uint64_t cacheGeneration = 0;
    uint64_t queueGeneration = 0;
    // The next queue index to look at. Entries behind it were taken, put in the held list or
    // passed over because they were not waiting.
    size_t cursor = 0;
    // Entries past the cursor that an earlier run answered: they are not this run's work.
    size_t answeredAhead = 0;
    // Indexes of entries the cursor passed while they were on hold. Each takeEntries call looks at
    // them again, as the cursor does not go back.
    std::vector<int64_t> held;
    int64_t taken = 0;
    // Entries whose key another entry of this run is asking for: answered with it.
    std::unordered_map<u16, std::vector<int64_t>> followers;
    std::map<QString, Host> hosts;
    std::map<QString, Page> pages;
    std::deque<CheckPtr> delayed;
    // libcurl keeps raw pointers to the Check for its callbacks. They stay good because the map
    // owns it through a unique_ptr: rehashing or moving the pointer does not move the object.
    std::unordered_map<CURL *, CheckPtr> active;
    std::vector<CURL *> spareEasy; // finished handles, reset, for the next transfers
    CURLM *multi = nullptr;
    size_t pending = 0; // checks taken and not finished
    int lastPercent = -1, sentPercent = -1;
    int64_t lastProgressAt = 0;

    // The order matters: transfers leave the multi handle first, then clearing the map frees their
    // easy handles through ~Check, then the spare ones go, and the multi handle goes last.
    ~Run()
    {
        wipe(proxyPassword);
        for (auto &[easy, c] : active)
            curl().multi_remove_handle(multi, easy);
        active.clear();
        for (CURL *easy : spareEasy)
            curl().easy_cleanup(easy);
        if (multi) curl().multi_cleanup(multi);
    }
};

// Also serves as the key for visited addresses and pages, so user information stays out of those
// as well as out of comments.
QString display(const QUrl &u) { return u.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded); }

// Missing ports are filled in, so an https address without a port and the same one with port 443
// give one key. Scheme and host are lowercased for the same reason.
QString originKey(const QUrl &u)
{
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') +
           QString::number(u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

bool isWeb(const QUrl &u)
{
    const QString s = u.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// HTTP/2 sends no reason phrase, so the status text needs one from here; a code not listed yields
// just its number.
QByteArray standardReason(long code)
{
    switch (code) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
    }
}

// Must be called without the engine state's mutex. That mutex is held only to read the pointer and
// is free during the call, so a callback can use exports that lock it. The outer mutex stays held
// throughout, so no two commands from here overlap.
void sendCommand(const u16 &command)
{
    Engine &e = engine();
    std::lock_guard<std::mutex> calling(e.commandCallbackMutex);
    QVECommandCallback cb = nullptr;
    {
        std::lock_guard<std::mutex> lock(e.m);
        // The callback table starts at the spell callback's number, hence the subtraction.
        cb = reinterpret_cast<QVECommandCallback>(e.callbacks[QVE_CALLBACK_COMMAND - QVE_CALLBACK_SPELL]);
    }
    if (cb) cb(command.c_str());
}

u16 progressCommand(int percent) { return lit("-LinkCheckMessage ") + lit(std::to_string(percent).c_str()); }

// ---- taking entries ---------------------------------------------------------

CheckPtr makeCheck(Run &run, int64_t index, const LinkQueue &queue, const QueuedLink &q)
{
    // The caller holds the engine state's mutex, since the queue's texts are read here.
    auto c = std::make_unique<Check>();
    c->index = index;
    c->queueGeneration = run.queueGeneration;
    c->cacheGeneration = run.cacheGeneration;
    c->key = q.link;
    c->hostOnly = q.hostOnly;
    c->retriesLeft = run.config.retries;
    c->get = !run.config.headFirst;
    auto text = [&](int id) -> u16 {
        const u16 *t = queue.text(index, id);
        return t ? *t : u16();
    };
    c->agent = toQ(text(QVE_QUEUE_AGENT)).toUtf8();
    if (c->agent.isEmpty()) c->agent = "Quorvale/21.04 (link checker)";
    c->language = toQ(text(QVE_QUEUE_LANGUAGE)).toUtf8();
    c->user = text(QVE_QUEUE_USER);
    // Without a user name there is nothing to send a password with, so it is not copied out of the
    // queue.
    if (!c->user.empty()) c->password = text(QVE_QUEUE_PASSWORD);
    return c;
}

// Finishes a check: the result goes to the cache unless the cache was reset meanwhile.
void finish(Run &run, Check &c, CacheEntry result)
{
    Engine &e = engine();
    Shared &s = shared();
    std::lock_guard<std::mutex> lock(e.m);
    // Done before the generation test: a check whose result is dropped still has to give back its
    // place in the take window.
    --run.pending;
    // The cache was cleared while this check was under way. Its key may since have been queued and
    // taken again, and that newer check owns the slot and the followers now.
    if (c.cacheGeneration != s.cacheGeneration) return;
    const bool provisional = result.provisional;
    Stored &stored = s.cache[c.key];
    stored.text = s.intern(result.text);
    stored.contentType = s.intern(result.contentType);
    stored.comment = s.intern(result.comment);
    stored.size = result.size;
    stored.ms = result.ms;
    stored.status = int32_t(result.status);
    stored.code = int32_t(result.code);
    stored.provisional = provisional;
    stored.pending = false;
    ++s.finished;
    const auto followers = run.followers.find(c.key);
    if (e.queue.generation() == c.queueGeneration) {
        // A provisional answer puts the entry back to waiting. The run's cursor has already passed
        // it, so it is asked again by a later run and not by this one. Its password is kept for
        // that.
        auto answer = [&](int64_t index) {
            if (QueuedLink *q = e.queue.entry(index)) {
                q->state = provisional ? kLinkWaiting : kLinkDone;
                if (!provisional) e.queue.forgetPassword(index); // wiped once used
            }
        };
        answer(c.index);
        if (followers != run.followers.end())
            for (const int64_t i : followers->second) {
                answer(i);
                // The check itself was counted above; each entry that shared its request counts as
                // one more.
                ++s.finished;
            }
    }
    if (followers != run.followers.end()) run.followers.erase(followers);
}

// For results decided without reading an HTTP response: the code and time stay at -1 and the size
// at 0.
CacheEntry simple(int64_t status, const char *text, const QString &comment = {})
{
    CacheEntry r;
    r.status = status;
    r.text = lit(text);
    r.comment = fromQ(comment);
    return r;
}

// Without blocking: a FIFO with no writer would hold the open for ever.
bool opensForReading(const QString &path)
{
    // O_NOCTTY keeps a path that names a terminal from becoming the process's controlling
    // terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void checkLocal(Run &run, Check &c, const QString &path)
{
    // A folder is settled before the read test, because that test is meant for files: a folder
    // that exists is good even if it cannot be listed.
    const QFileInfo fi(path);
    CacheEntry r;
    if (!fi.exists()) {
        r = simple(kStatusBad, "File not found");
    } else if (fi.isDir()) {
        r = simple(kStatusGood, "Folder exists");
    } else if (!fi.isReadable() || !opensForReading(path)) {
        r = simple(kStatusBad, "File not readable");
    } else {
        r = simple(kStatusGood, "File exists");
        r.size = fi.size();
        static const QMimeDatabase db;
        // Judged by the file name alone, so the file's contents are not read.
        r.contentType = fromQ(db.mimeTypeForFile(fi, QMimeDatabase::MatchExtension).name());
    }
    finish(run, c, std::move(r));
}

void enqueue(Run &run, CheckPtr c);

// Sorts a new check: answered at once (local, excluded, offline, invalid) or
// put in its host's line.
void admit(Run &run, CheckPtr c)
{
    // The order of the tests decides the answer. Local paths come before the exclusions, so these
    // do not apply to them, and before the offline test, so local files are checked offline too.
    const QString text = toQ(c->key);
    if (c->hostOnly) {
        // The key is a bare host name here. It is dressed up as an http address so that the same
        // URL, host line and transfer code can serve it.
        c->url = QUrl(QStringLiteral("http://") + text + QLatin1Char('/'));
        c->origin = c->url;
        if (!c->url.isValid() || c->url.host().isEmpty()) return finish(run, *c, simple(kStatusBad, "Invalid address"));
        if (run.offline) {
            CacheEntry r = simple(kStatusNotChecked, "Not checked (offline mode)");
            r.provisional = true;
            return finish(run, *c, std::move(r));
        }
        c->hostKey = originKey(c->url);
        return enqueue(run, std::move(c));
    }
    // Tested before any URL parsing, so a path that contains "#", "?" or "%" is taken literally.
    if (text.startsWith(QLatin1Char('/'))) return checkLocal(run, *c, text);
    QUrl u(text, QUrl::TolerantMode);
    if (u.isLocalFile()) return checkLocal(run, *c, u.toLocalFile());
    if (excludedByConfig(run.config, text))
        return finish(run, *c, simple(kStatusNone, "Excluded by the link checker configuration"));
    // Well-formed addresses of other schemes, such as mailto, are not errors; they get the neutral
    // status.
    if (!isWeb(u)) {
        if (!u.isValid() || u.scheme().isEmpty()) return finish(run, *c, simple(kStatusBad, "Invalid address"));
        return finish(run, *c, simple(kStatusNone, "Not checked"));
    }
    if (!u.isValid() || u.host().isEmpty()) return finish(run, *c, simple(kStatusBad, "Invalid address"));
    if (run.offline) {
        CacheEntry r = simple(kStatusNotChecked, "Not checked (offline mode)");
        r.provisional = true;
        return finish(run, *c, std::move(r));
    }
    // Credentials queued with the link win over those written in the address.
    if (c->user.empty() && !u.userName().isEmpty()) {
        c->user = fromQ(u.userName(QUrl::FullyDecoded));
        c->password = fromQ(u.password(QUrl::FullyDecoded));
    }
    // From here on the address carries no user information, so neither the keys nor the comments
    // made from it can show a password.
    u.setUserInfo(QString());
    // The fragment is not sent to a server. It is kept decoded, for comparison with the page's
    // anchors: "/p#a" and "/p#b" become one page key and two fragments.
    if (u.hasFragment()) {
        c->fragment = u.fragment(QUrl::FullyDecoded);
        u.setFragment(QString());
        if (run.config.fragments) c->pageKey = display(u); // one read of the page serves all its anchors
    }
    c->origin = u;
    c->url = u;
    // The starting address counts as visited, so a redirect straight back to it is recognised as a
    // loop.
    c->visited.insert(display(u));
    c->hostKey = originKey(u);
    enqueue(run, std::move(c));
}

// Entries of the queue that are not waiting: at a run's start, those an
// earlier run answered.
size_t answeredEntries(LinkQueue &queue, size_t from)
{
    // The caller holds the engine state's mutex, as the queue is read entry by entry.
    size_t n = 0;
    for (size_t i = from; i < queue.size(); ++i)
        if (queue.entry(int64_t(i))->state != kLinkWaiting) ++n;
    return n;
}

// Takes the entries that are ready; returns how many it took.
size_t takeEntries(Run &run)
{
    size_t took = 0;
    Engine &e = engine();
    Shared &s = shared();
    // Checks are gathered under the mutex and admitted after it is released. admit() may finish
    // one at once, and finish() locks the same mutex, which cannot be locked twice by one thread.
    std::vector<CheckPtr> fresh;
    {
        std::lock_guard<std::mutex> lock(e.m);
        if (e.queue.generation() != run.queueGeneration || s.cacheGeneration != run.cacheGeneration) {
            // The cache was reset: the program queues its links again.
            run.queueGeneration = e.queue.generation();
            // Checks from before the reset are left to run out. Their older generation makes
            // finish() drop their results, and until then they still count as pending.
            run.cacheGeneration = s.cacheGeneration;
            run.cursor = 0;
            run.held.clear();
            run.followers.clear();
            run.answeredAhead = answeredEntries(e.queue, 0);
        }
        auto take = [&](int64_t i, QueuedLink &q) {
            q.state = kLinkTaken;
            ++run.taken;
            ++took;
            // One request per key: a key cached asks nothing; one asked for
            // already in this run is answered (and counted) with it.
            Stored &slot = s.cache[q.link];
            // The key is already being asked for, so no second request is made; finish() will
            // answer this entry together with the first.
            if (slot.pending) {
                run.followers[q.link].push_back(i);
                return;
            }
            // A text means that an answer is stored. A provisional one does not count, so a link
            // met offline is asked for again here.
            if (slot.text && !slot.provisional) {
                q.state = kLinkDone;
                ++s.finished;
                return;
            }
            // Also hides the slot from the cache exports until finish() has filled it.
            slot.pending = true;
            ++run.pending;
            fresh.push_back(makeCheck(run, i, e.queue, q));
        };
        auto roomLeft = [&] {
            return (!run.limit || run.taken < run.limit) && run.pending + fresh.size() < kTakeWindow;
        };
        std::vector<int64_t> stillHeld;
        for (int64_t i : run.held) {
            QueuedLink *q = e.queue.entry(i);
            // An entry that is gone or no longer waiting drops out of the held list here.
            if (!q || q->state != kLinkWaiting) continue;
            if ((q->flags & QVE_QUEUE_HOLD) || !roomLeft())
                stillHeld.push_back(i);
            else
                take(i, *q);
        }
        run.held.swap(stillHeld);
        while (run.cursor < e.queue.size() && roomLeft()) {
            // The cursor moves on whatever becomes of the entry; one on hold is remembered by
            // index instead.
            const int64_t i = int64_t(run.cursor++);
            QueuedLink *q = e.queue.entry(i);
            if (q->state != kLinkWaiting) {
                // This answered entry is now behind the cursor, so it must no longer be subtracted
                // from what lies ahead.
                if (run.answeredAhead) --run.answeredAhead;
                continue;
            }
            if (q->flags & QVE_QUEUE_HOLD)
                run.held.push_back(i);
            else
                take(i, *q);
        }
        // The run's work is what it took plus what is still ahead, less what was answered before.
        // With 100 entries, 30 of them answered earlier, the start gives 0 + 100 - 0 - 30 = 70. At
        // cursor 40, with 30 taken and 10 answered ones passed, it gives 30 + 100 - 40 - 20 = 70
        // again. An entry on hold behind the cursor joins the sum when it is taken.
        int64_t waiting = run.taken + int64_t(e.queue.size() - run.cursor - run.answeredAhead);
        if (run.limit) waiting = std::min(waiting, run.limit);
        // The total does not shrink during a run, so that the progress worked out from it stays
        // steady.
        s.total = std::max(s.total, waiting);
    }
    for (auto &c : fresh)
        admit(run, std::move(c));
    return took;
}

// ---- transfers --------------------------------------------------------------

size_t onHeader(char *data, size_t size, size_t n, void *user)
{
    // libcurl calls this once per header line. Returning anything but the full length aborts the
    // transfer with a write error, which is how the size limit takes effect; stoppedWrite stays
    // unset, so it counts as a failure.
    Check &c = *static_cast<Check *>(user);
    const size_t len = size * n;
    c.headerBytes += int64_t(len);
    if (c.headerBytes > kMaxHeaderBytes) return 0;
    const QByteArray line = QByteArray(data, qsizetype(len)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response (after 1xx): its own headers only.
        const QList<QByteArray> parts = line.split(' ');
        // The phrase starts after the second space: in "HTTP/1.1 404 Not Found" the spaces are at
        // 8 and 12, so it is cut from 13. A line with just a version and a code leaves it empty,
        // and httpResult then fills in a standard one.
        c.reason = parts.size() > 2 ? line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1) : QByteArray();
        c.location.clear();
        c.retryAfter.clear();
        return len;
    }
    const int colon = line.indexOf(':');
    if (colon > 0) {
        // Header names are case-insensitive, and HTTP/2 sends them in lower case.
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "location")
            c.location = line.mid(colon + 1).trimmed();
        else if (name == "retry-after")
            c.retryAfter = line.mid(colon + 1).trimmed();
    }
    return len;
}

size_t onBody(char *data, size_t size, size_t n, void *user)
{
    Check &c = *static_cast<Check *>(user);
    const size_t len = size * n;
    if (!c.wantBody && !c.robotsFetch) {
        c.stoppedWrite = true; // the status is known; the body is not needed
        return 0;
    }
    // The chunk that crosses the cap is cut but accepted in full, and the next one stops the
    // transfer. With a cap of 100 and 90 bytes held, a chunk of 30 adds 10; a further chunk finds
    // no room and returns 0.
    const int64_t room = c.bodyCap - int64_t(c.body.size());
    if (room <= 0) {
        c.stoppedWrite = true;
        return 0;
    }
    c.body.append(data, qsizetype(std::min<int64_t>(room, int64_t(len))));
    return len;
}

bool sameOrigin(const QUrl &a, const QUrl &b) { return originKey(a) == originKey(b); }

bool startTransfer(Run &run, Check &c)
{
    // Sets up one hop. The handle is new or has been reset, so each option it needs is set here
    // again. On failure the caller still owns the check, whose destructor frees any handle it
    // holds.
    CURL *h = nullptr;
    if (!run.spareEasy.empty()) {
        h = run.spareEasy.back();
        run.spareEasy.pop_back();
    } else {
        h = curl().easy_init();
    }
    if (!h) return false;
    c.easy = h;
    c.reason.clear();
    c.location.clear();
    c.retryAfter.clear();
    c.headerBytes = 0;
    c.body.clear();
    c.stoppedWrite = false;
    c.bodyCap = c.robotsFetch ? kMaxRobotsBytes : run.config.fragmentMaxBytes;
    c.hopStarted = nowMs();
    // Kept from the first hop on, so the reported time covers redirects and retries.
    if (!c.started) c.started = c.hopStarted;
    const QByteArray address = c.url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    curl().easy_setopt(h, CURLOPT_URL, address.constData());
    curl().easy_setopt(h, CURLOPT_PRIVATE, &c);
    // Without this libcurl may use signals for timeouts, which does not go together with several
    // threads.
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Cancelling a transfer must not wait for its name lookup: the lookup's
    // thread is left to end on its own.
    curl().easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // transferDone follows redirects itself; only so can each hop pass the loop test, use its own
    // host's limits and have its credentials decided anew.
    curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host that was asked.
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!run.caBlob.isEmpty()) {
        // libcurl reads the certificates from the run's own buffer, so that must stay unchanged
        // until the last transfer has gone. It is filled before the thread starts, and ~Run ends
        // the transfers before its members are destroyed.
        curl_blob blob{const_cast<char *>(run.caBlob.constData()), size_t(run.caBlob.size()), CURL_BLOB_NOCOPY};
        curl().easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl().easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(run.config.connectTimeoutS) * 1000L);
    curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, long(run.config.requestTimeoutS) * 1000L);
    curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl().easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl().easy_setopt(h, CURLOPT_HEADERDATA, &c);
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &c);
    curl().easy_setopt(h, CURLOPT_USERAGENT, c.agent.constData());
    if (run.proxyMode & kProxyFromSystem) {
        // libcurl reads http_proxy, https_proxy and no_proxy itself.
    } else if ((run.proxyMode & kProxyFromOptions) && !run.proxy.isEmpty()) {
        curl().easy_setopt(h, CURLOPT_PROXY, run.proxy.constData());
        if (!run.proxyUser.isEmpty()) {
            curl().easy_setopt(h, CURLOPT_PROXYUSERNAME, run.proxyUser.constData());
            const QByteArray pw = toQ(run.proxyPassword).toUtf8();
            curl().easy_setopt(h, CURLOPT_PROXYPASSWORD, pw.constData()); // libcurl keeps its own copy
        }
    } else {
        curl().easy_setopt(h, CURLOPT_PROXY, "");
    }
    if (c.hostOnly) {
        // Stops once the connection is made: no HTTP request is sent for a check that asks only
        // about the host.
        curl().easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    } else if (c.get || c.wantBody || c.robotsFetch) {
        curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // Makes the request a HEAD; it is reached only when no reason for a GET applies.
        curl().easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
    // The list of the previous hop. again() has already taken its handle away, so no transfer uses
    // it any more.
    if (c.headers) {
        curl().slist_free_all(c.headers);
        c.headers = nullptr;
    }
    if (!c.language.isEmpty())
        c.headers = curl().slist_append(c.headers, ("Accept-Language: " + c.language).constData());
    {
        // Cookies go only to their own host: the jar answers per address.
        Engine &e = engine();
        // The cookie jar belongs to the engine state, so it is read under the mutex, and the
        // string it returns is released under it too.
        std::lock_guard<std::mutex> lock(e.m);
        const u16 where = fromQ(QString::fromUtf8(address));
        if (char16_t *cookie = e.cookies.header(where.c_str())) {
            const QByteArray line = "Cookie: " + QString::fromUtf16(cookie).toUtf8();
            c.headers = curl().slist_append(c.headers, line.constData());
            e.cookies.release(cookie);
        }
    }
    // libcurl does not copy this list, so the check owns it and keeps it until the next hop or its
    // own end.
    if (c.headers) curl().easy_setopt(h, CURLOPT_HTTPHEADER, c.headers);
    // Credentials only to the queued link's own origin (scheme, host and port).
    c.credentialsSent = false;
    // Decided anew for each hop. A redirect from https to http on the same host already changes
    // the origin, so the password is not sent there; a later redirect back to the origin gets it
    // again.
    if (!c.user.empty() && !c.robotsFetch && sameOrigin(c.url, c.origin)) {
        const QByteArray user = toQ(c.user).toUtf8();
        QByteArray pw = toQ(c.password).toUtf8();
        curl().easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl().easy_setopt(h, CURLOPT_PASSWORD, pw.constData());
        curl().easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        // libcurl copied the string when the option was set, so this buffer can be overwritten at
        // once.
        pw.fill('\0');
        c.credentialsSent = true;
    }
    if (curl().multi_add_handle(run.multi, h) != CURLM_OK) return false;
    return true;
}

void dropTransfer(Run &run, Check &c)
{
    // Calling this again for the same check does nothing, as the handle is cleared at the end.
    if (!c.easy) return;
    curl().multi_remove_handle(run.multi, c.easy);
    // A handle is set up afresh for every transfer, so a reset one serves the
    // next; connections and name lookups live in the multi handle either way.
    // A connect-only handle keeps its connection, so it goes.
    if (c.hostOnly) {
        curl().easy_cleanup(c.easy);
    } else {
        curl().easy_reset(c.easy);
        run.spareEasy.push_back(c.easy);
    }
    c.easy = nullptr;
}

void launch(Run &run, CheckPtr c)
{
    Host &host = run.hosts[c->hostKey];
    // The host has refused HEAD often enough, so this check skips that step.
    if (!c->robotsFetch && !c->hostOnly && host.headRefusals >= kHeadRefusalsForGet) c->get = true;
    if (!startTransfer(run, *c)) {
        finish(run, *c, simple(kStatusBad, "Could not start the request"));
        return;
    }
    // Counted once the transfer has really started; transferDone takes it off again under the same
    // host key.
    ++host.active;
    // Measured from the launch and not from the answer, so the delay sets the rate at which
    // requests begin.
    if (run.config.delayMs) host.next = nowMs() + run.config.delayMs;
    CURL *easy = c->easy;
    run.active.emplace(easy, std::move(c));
}

void enqueue(Run &run, CheckPtr c)
{
    if (!c->pageKey.isEmpty()) {
        Page &page = run.pages[c->pageKey];
        if (page.fetching || page.known) {
            page.waiting.push_back(std::move(c));
            return;
        }
        // The first check for a page becomes its reader. Setting the mark before it is launched
        // keeps a second one from reading the same page.
        page.fetching = true;
        c->wantBody = true;
    }
    run.hosts[c->hostKey].ready.push_back(std::move(c));
}

// ---- results ----------------------------------------------------------------

u16 chainComment(const Check &c, const QUrl &finalUrl)
{
    // Two redirects read as "Redirected: 301 A -> 302 B -> C", where C is the final address.
    // Without a redirect the comment stays empty.
    QString s;
    for (const auto &[code, from] : c.chain)
        s += QStringLiteral("%1 %2 -> ").arg(code).arg(from);
    if (s.isEmpty()) return {};
    return fromQ(QStringLiteral("Redirected: ") + s + display(finalUrl));
}

CacheEntry httpResult(Run &run, Check &c, long code)
{
    CacheEntry r;
    r.code = code;
    QByteArray reason = c.reason.isEmpty() ? standardReason(code) : c.reason;
    r.text = fromQ(QString::number(code) +
                   (reason.isEmpty() ? QString() : QLatin1Char(' ') + QString::fromLatin1(reason)));
    r.comment = chainComment(c, c.url);
    const char *type = nullptr;
    // The string belongs to the handle and is gone once that is reset, so it is copied here;
    // transferDone recycles the handle only after the result is made.
    curl().easy_getinfo(c.easy, CURLINFO_CONTENT_TYPE, &type);
    if (type) r.contentType = fromQ(QString::fromLatin1(type));
    curl_off_t length = -1;
    curl().easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    r.size = length > 0 ? int64_t(length) : 0;
    if (r.size == 0 && c.wantBody && !c.stoppedWrite) r.size = c.body.size();
    curl_off_t firstByte = 0;
    curl().easy_getinfo(c.easy, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
    // From the first hop's start to the last hop's first byte. With a start at 1000, the last hop
    // at 1300 and 120000 microseconds to its first byte, this gives 300 + 120 = 420 ms.
    r.ms = (c.hopStarted - c.started) + int64_t(firstByte / 1000);
    // The page was reached, but a 301 or 308 anywhere on the way means that the link itself should
    // be updated, hence the warning.
    if (code >= 200 && code < 300) {
        bool permanent = false;
        for (const auto &hop : c.chain)
            permanent = permanent || hop.first == 301 || hop.first == 308;
        r.status = permanent ? kStatusWarning : kStatusGood;
        if (permanent)
            r.comment = fromQ(QStringLiteral("Moved permanently to ") + display(c.url) + QStringLiteral(". ") +
                              toQ(r.comment));
    } else if (code == 401) {
        // Credentials that were sent and refused make the link bad. Without any, the answer merely
        // shows that the page wants a login.
        r.status = c.credentialsSent ? kStatusBad : kStatusWarning;
    } else if (code == 429) {
        r.status = kStatusWarning;
    } else {
        // Besides the 4xx and 5xx answers this takes in a 3xx without a Location, as there is
        // nowhere to follow it to.
        r.status = kStatusBad;
    }
    return r;
}

void applyFragment(CacheEntry &r, const Check &c, const Page &page)
{
    // "#" and "#top" need no anchor.
    if (c.fragment.isEmpty() || c.fragment.compare(QLatin1String("top"), Qt::CaseInsensitive) == 0 || !page.html ||
        (r.status != kStatusGood && r.status != kStatusWarning))
        return;
    // Both sides are compared as UTF-8 bytes, with upper and lower case kept apart.
    if (page.anchors.count(c.fragment.toStdString())) return;
    // Status and text are replaced; the code, size and time still describe the page.
    r.status = kStatusWarning;
    r.text = fromQ(QStringLiteral("Anchor \"%1\" not found").arg(c.fragment));
}

void finishPage(Run &run, Check &c, const CacheEntry &pageResult)
{
    Page &page = run.pages[c.pageKey];
    page.fetching = false;
    page.known = true;
    page.result = pageResult;
    // Parameters are cut off: "text/html; charset=utf-8" becomes "text/html".
    const QString type = toQ(pageResult.contentType).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    page.html = type == QLatin1String("text/html") || type == QLatin1String("application/xhtml+xml");
    if (page.html) page.anchors = documentAnchors(c.body.toStdString()); // past the cap: the part read
    // The reader's own anchor is judged on a copy, so that a missing one does not spoil the result
    // the other checks get.
    CacheEntry mine = pageResult;
    applyFragment(mine, c, page);
    finish(run, c, std::move(mine));
    std::vector<CheckPtr> waiting;
    // Taken out of the page first, so the list is not walked while it still belongs to the page.
    waiting.swap(page.waiting);
    for (auto &w : waiting) {
        CacheEntry r = page.result;
        applyFragment(r, *w, page);
        finish(run, *w, std::move(r));
    }
}

void complete(Run &run, Check &c, CacheEntry r)
{
    // Failures of the reader must come this way too. The checks waiting for its page get their
    // answer from finishPage alone and share whatever result the reader had.
    if (!c.pageKey.isEmpty() && c.wantBody)
        finishPage(run, c, r);
    else
        finish(run, c, std::move(r));
}

CacheEntry transportFailure(const Check &c, CURLcode rc, const char *detail)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return simple(kStatusBad, "Host not found");
    case CURLE_COULDNT_CONNECT: return simple(kStatusBad, "Connection refused");
    case CURLE_OPERATION_TIMEDOUT: return simple(kStatusBad, "Timed out");
    // Errors about the certificate itself are kept apart from a failed handshake below, and both
    // carry libcurl's text, since the cause differs from case to case.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: {
        CacheEntry r = simple(kStatusBad, "");
        r.text = fromQ(QStringLiteral("TLS certificate not trusted: ") + QString::fromUtf8(detail));
        return r;
    }
    case CURLE_SSL_CONNECT_ERROR: {
        CacheEntry r = simple(kStatusBad, "");
        r.text = fromQ(QStringLiteral("TLS handshake failed: ") + QString::fromUtf8(detail));
        return r;
    }
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return simple(kStatusBad, "Invalid address");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return simple(kStatusBad, "Connection dropped");
    default: {
        CacheEntry r = simple(kStatusBad, "");
        r.text = fromQ(QString::fromUtf8(curl().easy_strerror(rc)));
        return r;
    }
    }
    Q_UNUSED(c);
}

bool droppedConnection(CURLcode rc)
{
    // Errors in which a connection was made and then broke off. Those are worth another try; a
    // refused connection, a timeout or a failed lookup is reported straight away.
    return rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_PARTIAL_FILE;
}

// Starts the same check again later (retry) or at once (redirect, GET after HEAD).
void again(Run &run, CheckPtr c, int64_t delayMs = 0)
{
    // The check goes directly to a host's line and not through enqueue(): a page's reader would
    // find its own page marked as being fetched there and wait for itself. Going to the front lets
    // a link already begun finish before new ones start.
    dropTransfer(run, *c);
    c->notBefore = delayMs ? nowMs() + delayMs : 0;
    if (delayMs)
        run.delayed.push_back(std::move(c));
    else
        run.hosts[c->hostKey].ready.push_front(std::move(c));
}

void robotsDone(Run &run, Check &c, CURLcode rc)
{
    Host &host = run.hosts[c.hostKey];
    long code = 0;
    curl().easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &code);
    // A robots.txt longer than the cap ends in a write error of our own making; the part that was
    // read still counts.
    const bool ok = (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && c.stoppedWrite)) && code >= 200 && code < 300;
    // The product name alone is matched against the rules: "Name/1.0 (note)" gives "Name".
    const QString token = QString::fromUtf8(c.agent).section(QLatin1Char('/'), 0, 0).section(QLatin1Char(' '), 0, 0);
    host.rules = ok ? RobotsRules(c.body, token) : RobotsRules();
    // Set whatever the outcome, otherwise the host's checks would go on waiting for an answer that
    // has already come.
    host.robots = 2;
    for (auto &w : host.waitingForRobots)
        host.ready.push_back(std::move(w));
    host.waitingForRobots.clear();
}

void transferDone(Run &run, CURL *easy, CURLcode rc)
{
    auto it = run.active.find(easy);
    if (it == run.active.end()) return;
    // Ownership moves out before the map entry is erased, which would destroy the check otherwise.
    CheckPtr c = std::move(it->second);
    run.active.erase(it);
    // Whatever the outcome, the handle goes back for reuse once its answer is read.
    struct Recycle {
        Run &run;
        CheckPtr &c;
        ~Recycle()
        {
            // The pointer is empty when again() took the check over, and again() has dropped the
            // transfer itself. This object is declared after the check and so is destroyed before
            // it.
            if (c) dropTransfer(run, *c);
        }
    } recycle{run, c};
    Host &host = run.hosts[c->hostKey];
    // Must happen before a redirect changes the host key, or the wrong host's count would go down.
    --host.active;
    if (c->robotsFetch) {
        robotsDone(run, *c, rc);
        return;
    }
    char detail[CURL_ERROR_SIZE] = {0};
    if (c->hostOnly) {
        // Only a failed lookup counts against the host; a refused connection still shows that the
        // name exists.
        if (rc == CURLE_COULDNT_RESOLVE_HOST) return finish(run, *c, simple(kStatusBad, "Host not found"));
        return finish(run, *c, simple(kStatusGood, "Host found"));
    }
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && c->stoppedWrite)) {
        // This switch does not use up a retry, as the GET is a different question. A check that
        // already sent a GET goes on to the retries below.
        if (droppedConnection(rc) && !c->get && !c->wantBody) {
            c->get = true; // a dropped HEAD is confirmed with GET
            return again(run, std::move(c));
        }
        if (droppedConnection(rc) && c->retriesLeft > 0) {
            --c->retriesLeft;
            return again(run, std::move(c));
        }
        const char *msg = curl().easy_strerror(rc);
        qstrncpy(detail, msg, sizeof detail);
        return complete(run, *c, transportFailure(*c, rc, detail));
    }
    long code = 0;
    curl().easy_getinfo(c->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 300 && code < 400 && !c->location.isEmpty()) {
        // A Location may be relative, so it is resolved against the address of the current hop.
        const QUrl next = c->url.resolved(QUrl(QString::fromUtf8(c->location), QUrl::TolerantMode));
        c->chain.emplace_back(code, display(c->url));
        if (!isWeb(next) || !next.isValid())
            return complete(run, *c, simple(kStatusBad, "Redirect to an invalid address", display(next)));
        // User information offered by a redirect is dropped, and the fragment too, so that
        // addresses differing only there are recognised as the same.
        QUrl clean = next;
        clean.setUserInfo(QString());
        clean.setFragment(QString());
        // The redirect has just been added to the chain, so with a limit of 5 the sixth one fails.
        // A failed insert means that the address was asked before.
        if (int(c->chain.size()) > run.config.redirectLimit || !c->visited.insert(display(clean)).second) {
            CacheEntry r = simple(kStatusBad, "Too many redirects");
            r.comment = chainComment(*c, clean);
            r.code = code;
            return complete(run, *c, std::move(r));
        }
        c->url = clean;
        // Changed together with the address: again() uses this key to pick the line, and the new
        // host's caps and delay apply from there.
        c->hostKey = originKey(clean);
        return again(run, std::move(c));
    }
    if (!c->get && !c->wantBody && code >= 400) {
        // Only these two codes say that the method is refused. A 404 to a HEAD is confirmed by GET
        // as well but tells nothing about the host.
        if (code == 405 || code == 501) ++host.headRefusals;
        c->get = true; // confirmed by GET before it counts
        return again(run, std::move(c));
    }
    if (code == 429 && !c->retried429 && run.config.retries > 0) {
        bool ok = false;
        // No header means one second. A Retry-After given as a date does not parse as a number, so
        // it leads to no retry.
        const int wait = c->retryAfter.isEmpty() ? 1 : c->retryAfter.toInt(&ok);
        if ((c->retryAfter.isEmpty() || ok) && wait >= 0 && wait <= kMaxRetryAfterS) {
            c->retried429 = true;
            // At least one second, since a delay of 0 would mean at once to again(). The flag
            // allows this wait once per check.
            return again(run, std::move(c), std::max(1, wait) * 1000);
        }
    }
    // These gateway errors are often short-lived. They draw on the same retries as dropped
    // connections.
    if (code >= 502 && code <= 504 && c->retriesLeft > 0) {
        --c->retriesLeft;
        return again(run, std::move(c));
    }
    CacheEntry r = httpResult(run, *c, code);
    complete(run, *c, std::move(r));
}

// ---- the loop ---------------------------------------------------------------

void startRobots(Run &run, const QString &hostKey, const Check &like)
{
    // Has no queue entry or cache key; transferDone hands its answer to robotsDone. It takes its
    // scheme, host and port from the check that needed the rules.
    auto r = std::make_unique<Check>();
    r->robotsFetch = true;
    r->hostKey = hostKey;
    r->agent = like.agent;
    QUrl u = like.url;
    u.setPath(QStringLiteral("/robots.txt"));
    u.setQuery(QString());
    u.setFragment(QString());
    r->url = r->origin = u;
    r->get = true;
    // Launched directly: in the host's ready line it would be held back with the checks that wait
    // for it.
    launch(run, std::move(r));
}

void pump(Run &run)
{
    // Read once for the whole pass. A launch sets the host's next time later than this, so with a
    // delay each host starts at most one check per pass.
    const int64_t now = nowMs();
    for (auto it = run.delayed.begin(); it != run.delayed.end();) {
        // The list is not sorted by time, as each check has its own wait, so the whole of it is
        // looked through.
        if ((*it)->notBefore <= now) {
            CheckPtr c = std::move(*it);
            it = run.delayed.erase(it);
            run.hosts[c->hostKey].ready.push_front(std::move(c));
        } else {
            ++it;
        }
    }
    for (auto &[key, host] : run.hosts) {
        // The number of active transfers is capped across all hosts here; the cap for a single
        // host is tested further down.
        while (!host.ready.empty() && int(run.active.size()) < run.parallel) {
            // Refers into the line, so it must not be used after the check has been moved out
            // below.
            Check &first = *host.ready.front();
            // While the rules are unknown the whole line is parked, including checks that arrive
            // during the fetch; robotsDone brings them back in order.
            if (run.config.robots && !first.hostOnly && host.robots != 2) {
                if (host.robots == 0) {
                    host.robots = 1;
                    startRobots(run, key, first);
                }
                while (!host.ready.empty()) {
                    host.waitingForRobots.push_back(std::move(host.ready.front()));
                    host.ready.pop_front();
                }
                break;
            }
            // The rules are applied to the queued address; a hop reached by a redirect has a chain
            // and skips this test.
            if (run.config.robots && !first.hostOnly && first.chain.empty()) {
                // Rules are matched against path and query together, as in "/list?page=2", and an
                // empty path counts as "/".
                const QString path = first.url.path(QUrl::FullyEncoded).isEmpty()
                                         ? QStringLiteral("/")
                                         : first.url.path(QUrl::FullyEncoded) +
                                               (first.url.hasQuery() ? QLatin1Char('?') + first.url.query()
                                                                     : QString());
                if (!host.rules.allowed(path)) {
                    CheckPtr c = std::move(host.ready.front());
                    host.ready.pop_front();
                    // Goes through complete(), so the checks waiting for this page get an answer
                    // too.
                    complete(run, *c, simple(kStatusWarning, "Blocked by robots.txt"));
                    continue;
                }
            }
            // The check stays in line and the next pass looks at it again; other hosts can still
            // use the free places.
            if (host.active >= run.config.perHost || (run.config.delayMs && now < host.next)) break;
            CheckPtr c = std::move(host.ready.front());
            host.ready.pop_front();
            launch(run, std::move(c));
        }
    }
}

void reportProgress(Run &run, bool force)
{
    if (!run.notify) return;
    int64_t total = 0, done = 0;
    {
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        total = shared().total;
        done = shared().finished;
    }
    // Stops at 99 even when all known links are finished, because more may be queued; the end is
    // announced separately. For 5 of 8 links it gives 62.
    const int percent = total > 0 ? int(std::min<int64_t>(99, done * 100 / total)) : 0;
    if (percent <= run.sentPercent) return; // never backwards, also when new entries arrive
    const int64_t now = nowMs();
    if (!force && now - run.lastProgressAt < kProgressIntervalMs) return;
    run.sentPercent = percent;
    run.lastProgressAt = now;
    sendCommand(progressCommand(percent));
}

// Any of the three signals ends the run. A plain stop still sends the final progress command; a
// stop at exit or an abandoned run ends without it.
bool stopRequested(bool &abandon)
{
    Engine &e = engine();
    std::lock_guard<std::mutex> lock(e.m);
    const uint32_t w = e.stateFlags[QVE_ENGINE_STATE];
    abandon = shared().abandon.load() || (w & QVE_STATE_STOP_AT_EXIT);
    return abandon || (w & QVE_STATE_STOP);
}

bool idle(const Run &run)
{
    if (!run.active.empty() || !run.delayed.empty()) return false;
    for (const auto &[key, host] : run.hosts)
        if (!host.ready.empty() || !host.waitingForRobots.empty()) return false;
    return true;
}

void runLoop(std::unique_ptr<Run> run)
{
    pthread_setname_np(pthread_self(), "qv-linkcheck"); // so that profilers and debuggers tell it apart
    bool abandoned = false;
    for (;;) {
        if (stopRequested(abandoned)) break;
        // Done on each pass, so links queued or released from hold during the run join it.
        takeEntries(*run);
        pump(*run);
        if (idle(*run)) {
            // Entries answered without a request leave the run idle while the
            // queue still holds more; entries queued meanwhile are this run's too.
            if (takeEntries(*run) == 0 && idle(*run)) break;
            continue;
        }
        int running = 0;
        // The header and body callbacks run inside this call, on this thread, so they can change
        // their check without a lock.
        curl().multi_perform(run->multi, &running);
        int left = 0, done = 0;
        while (CURLMsg *m = curl().multi_info_read(run->multi, &left)) {
            if (m->msg != CURLMSG_DONE) continue;
            // The handle and result are passed by value. The message belongs to libcurl and is no
            // longer valid once transferDone has removed the handle.
            transferDone(*run, m->easy_handle, m->data.result);
            ++done;
        }
        reportProgress(*run, false);
        // Finished transfers free places: fill them before waiting, else the
        // poll would sleep with idle connections only.
        if (!done) curl().multi_poll(run->multi, nullptr, 0, kPollMs, nullptr);
    }
    // Unchecked entries stay queued for the next run.
    Engine &e = engine();
    Shared &s = shared();
    // Keys and indexes are copied out now, because the checks themselves go with the run below.
    std::vector<std::pair<int64_t, u16>> unfinished;
    auto leave = [&](const CheckPtr &c) {
        if (!c->robotsFetch) unfinished.emplace_back(c->index, c->key);
    };
    for (auto &[easy, c] : run->active)
        leave(c);
    for (auto &c : run->delayed)
        leave(c);
    for (auto &[key, host] : run->hosts) {
        for (auto &c : host.ready)
            leave(c);
        for (auto &c : host.waitingForRobots)
            leave(c);
    }
    for (auto &[key, page] : run->pages)
        for (auto &c : page.waiting)
            leave(c);
    std::vector<int64_t> unansweredFollowers;
    for (auto &[key, indexes] : run->followers)
        unansweredFollowers.insert(unansweredFollowers.end(), indexes.begin(), indexes.end());
    // Copied for the same reason; they are needed after the run is gone.
    const uint64_t cacheGeneration = run->cacheGeneration;
    const uint64_t queueGeneration = run->queueGeneration;
    const bool notify = run->notify;
    // Done before the run is marked as ended, so a new run starts only when these transfers are
    // gone.
    run.reset(); // cancels what is in flight
    {
        std::lock_guard<std::mutex> lock(e.m);
        if (e.queue.generation() == queueGeneration) {
            // Indexes are used only if the queue is still the one they came from, and an entry
            // already answered keeps its state.
            for (const auto &[i, key] : unfinished)
                if (QueuedLink *q = e.queue.entry(i); q && q->state == kLinkTaken) q->state = kLinkWaiting;
            for (const int64_t i : unansweredFollowers)
                if (QueuedLink *q = e.queue.entry(i); q && q->state == kLinkTaken) q->state = kLinkWaiting;
        }
        if (s.cacheGeneration == cacheGeneration) {
            // A slot left pending would make the next run file the entry as a follower of a
            // request that nobody is making, and it would never be answered.
            for (const auto &[i, key] : unfinished)
                if (auto it = s.cache.find(key); it != s.cache.end() && it->second.pending) s.cache.erase(it);
        }
        s.running = false;
        // Cleared in the same locked step that marks the run as ended, so a stop meant for a later
        // run is not wiped out.
        e.stateFlags[QVE_ENGINE_STATE] &= ~(QVE_STATE_STOP | QVE_STATE_STOP_AT_EXIT);
    }
    // Sent after the mutex is released, because sendCommand locks it itself.
    if (notify && !abandoned && !s.abandon.load()) sendCommand(progressCommand(kProgressCompleted));
}

QByteArray caBundleWith(const QString &extra)
{
    // An empty result, here or for a file that does not open, makes startTransfer leave libcurl's
    // default certificates in place.
    if (extra.isEmpty()) return {};
    QFile add(extra);
    if (!add.open(QIODevice::ReadOnly)) return {};
    QByteArray bundle;
    curl_version_info_data *v = curl().version_info(CURLVERSION_NOW);
    // The first of these that opens is used: the bundle libcurl was built with, then a common
    // system path.
    for (const char *path : {v ? v->cainfo : nullptr, "/etc/ssl/certs/ca-certificates.crt"}) {
        if (!path) continue;
        QFile sys(QString::fromLocal8Bit(path));
        if (sys.open(QIODevice::ReadOnly)) {
            bundle = sys.readAll();
            break;
        }
    }
    // A certificate blob replaces libcurl's defaults, so the system's certificates have to be in
    // it as well. The line break keeps the two apart if the first does not end with one.
    return bundle + "\n" + add.readAll();
}

std::u16string proxyPasswordKey(const OptionSet &opt)
{
    // Stored by configuration name, so each named configuration has its own password; those
    // without a name share one entry.
    const auto it = opt.texts.find(QVE_CFG_NAME);
    return u"Engine\\Proxy\\" + (it == opt.texts.end() ? u16() : it->second);
}

bool numberLine(const u16 &line, int64_t &out)
{
    // The whole line must be a number, apart from spaces around it: " 12 " is accepted, "12x" is
    // not.
    bool ok = false;
    out = toQ(line).trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

// Kept in the keyring (or for the session), never in an options file.
bool storeProxyPassword(const OptionSet &opt, const char16_t *password)
{
    const std::u16string key = proxyPasswordKey(opt);
    // An empty password deletes the stored one. This counts as success even if there was none.
    if (!password || !*password) return KySecretStore::instance().remove(key) || true;
    return KySecretStore::instance().write(key, password);
}

u16 readProxyPassword(const OptionSet &opt)
{
    std::u16string pw;
    KySecretStore::instance().read(proxyPasswordKey(opt), pw);
    return pw;
}

int64_t startLinkCheckRun(const OptionSet &opt, const std::vector<u16> &lines, u16 &error)
{
    int64_t window = 0, message = 0;
    // No lines: a run that only the values 16001, 16002 and 16012 report on;
    // anything else must name both the window and the message.
    if (!lines.empty() && (lines.size() < 2 || !numberLine(lines[0], window) || !numberLine(lines[1], message))) {
        error = lit("The link-check job's lines must be the notify window and the message number.");
        return -1;
    }
    const char *why = nullptr;
    if (!loadCurl(&why)) {
        error = lit("The link checker cannot start: ") + fromUtf8(why);
        return -1;
    }

    // Built completely before the mutex is taken, since reading files and the keyring can take
    // time. If another run turns out to be going, it is simply discarded.
    auto run = std::make_unique<Run>();
    run->opt = opt;
    run->notify = lines.size() >= 2;
    run->config = readLinkCheckConfig(linkCheckConfigPath());
    auto value = [&](int id, int64_t def) {
        const auto it = opt.values.find(id);
        return it == opt.values.end() ? def : it->second;
    };
    auto text = [&](int id) {
        const auto it = opt.texts.find(id);
        return it == opt.texts.end() ? QString() : toQ(it->second);
    };
    // At least one transfer is needed for the run to get anywhere; 64 is the upper bound.
    run->parallel = int(std::clamp<int64_t>(value(QVE_CFG_LINKCHECK_THREADS, 10), 1, 64));
    run->limit = std::max<int64_t>(0, value(QVE_CFG_LINKCHECK_4016, 0));
    run->proxyMode = value(QVE_CFG_PROXY, 0);
    const auto flags = opt.flags.find(QVE_CFG_FLAGS_1004);
    run->offline = flags != opt.flags.end() && (flags->second & QVE_CFG1004_OFFLINE);
    if (!text(QVE_CFG_PROXY_7002).isEmpty()) {
        const QString port = text(QVE_CFG_PROXY_7003).trimmed();
        run->proxy =
            (text(QVE_CFG_PROXY_7002).trimmed() + (port.isEmpty() ? QString() : QLatin1Char(':') + port)).toUtf8();
        run->proxyUser = text(QVE_CFG_PROXY_7006).toUtf8();
        if (!run->proxyUser.isEmpty()) run->proxyPassword = readProxyPassword(opt);
    }
    run->caBlob = caBundleWith(run->config.caFile);
    run->multi = curl().multi_init();
    curl().multi_setopt(run->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(run->parallel));
    curl().multi_setopt(run->multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(run->config.perHost));

    Engine &e = engine();
    Shared &s = shared();
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(e.m);
        // Not an error: the run already going takes new queue entries on each pass, so it picks up
        // the links meant for this one.
        if (s.running) return 0; // one run at a time
        // Set here and not in the new thread, so a second caller sees the run at once.
        s.running = true;
        s.total = 0;
        s.finished = 0;
        // An earlier abandonLinkCheck() leaves this set, and it would end the new run on its first
        // pass.
        s.abandon.store(false);
        run->cacheGeneration = s.cacheGeneration;
        run->queueGeneration = e.queue.generation();
        run->answeredAhead = answeredEntries(e.queue, 0);
        // Moved out so that it can be joined without the mutex: the ending thread may still need
        // it to send its last command.
        previous = std::move(s.thread);
    }
    // The previous run has ended; its thread may still be returning.
    if (previous.joinable()) {
        // The start may come from a command callback on the ending thread itself, and a thread
        // cannot join itself.
        if (previous.get_id() == std::this_thread::get_id())
            previous.detach();
        else
            previous.join();
    }
    std::thread t(runLoop, std::move(run));
    std::lock_guard<std::mutex> lock(e.m);
    s.thread = std::move(t);
    return 0;
}

// The caller must already hold the engine state's mutex; locking it here would deadlock.
bool linkCheckRunningLocked() { return shared().running; }

namespace {

// A run that has ended is joined by the first caller to see it ended (every
// waiter on a run asks whether one is running), so that no job ends with the
// engine's thread still unjoined.  What the thread does after marking the run
// ended is short: its last progress command.
void joinEndedRun()
{
    Engine &e = engine();
    Shared &s = shared();
    std::thread ended;
    {
        std::lock_guard<std::mutex> lock(e.m);
        // A run still going is left alone. The thread's own id is tested because the final
        // command's callback may ask this very question from that thread.
        if (s.running || !s.thread.joinable() || s.thread.get_id() == std::this_thread::get_id()) return;
        ended = std::move(s.thread);
    }
    ended.join();
}

} // namespace

int64_t linkCheckValue(int id)
{
    // Must come before the lock below, as it takes the same mutex and then waits for a thread that
    // may need it.
    if (id == QVE_ENGINE_LINKCHECKS_RUNNING) joinEndedRun();
    Engine &e = engine();
    std::lock_guard<std::mutex> lock(e.m);
    Shared &s = shared();
    switch (id) {
    case QVE_ENGINE_LINKCHECKS_RUNNING: return s.running ? 1 : 0;
    // Both counts outlive the run; they change when the next one starts or when they are cleared.
    case QVE_ENGINE_LINKS: return s.total;
    case QVE_ENGINE_LINKS_CHECKED: return s.finished;
    default: return -1;
    }
}

void clearLinkCheckCounts()
{
    Engine &e = engine();
    std::lock_guard<std::mutex> lock(e.m);
    // A run in progress works with these counts, so they are left to it.
    if (shared().running) return;
    shared().total = 0;
    shared().finished = 0;
}

void resetLinkCache()
{
    Engine &e = engine();
    std::lock_guard<std::mutex> lock(e.m);
    Shared &s = shared();
    // May be called during a run. The changed generation makes it drop outstanding results and
    // start over at the head of the queue on its next pass.
    s.clearCache();
    e.queue.clear();
    e.stateFlags[QVE_ENGINE_STATE] |= QVE_STATE_LINK_CACHE_CLEARED;
}

void abandonLinkCheck()
{
    Engine &e = engine();
    Shared &s = shared();
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(e.m);
        s.abandon.store(true);
        // Joined without the mutex, because the loop needs it to notice the flag and to wind up.
        t = std::move(s.thread);
    }
    if (t.joinable()) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    std::lock_guard<std::mutex> lock(e.m);
    // Comes after the join, so a run that is winding up cannot write into the cleared cache. If
    // the thread was only detached, the new generation still keeps its results out.
    s.clearCache();
    s.total = s.finished = 0;
}

bool linkCacheNumber(int id, const u16 &key, int64_t &out)
{
    Engine &e = engine();
    std::lock_guard<std::mutex> lock(e.m);
    const auto &cache = shared().cache;
    const auto it = cache.find(key);
    // A key still being asked for looks the same as an unknown one; the output is left untouched
    // in both cases.
    if (it == cache.end() || it->second.pending) return false;
    switch (id) {
    case QVE_CACHE_STATUS: out = it->second.status; return true;
    case QVE_CACHE_SIZE: out = it->second.size; return true;
    // Remains -1 when no HTTP response was received, as with local files or failed connections.
    case QVE_CACHE_25012: out = it->second.code; return true;
    case QVE_CACHE_RESPONSE_MS: out = it->second.ms; return true;
    default: return false;
    }
}

bool linkCacheText(int id, const u16 &key, u16 &out)
{
    Engine &e = engine();
    std::lock_guard<std::mutex> lock(e.m);
    const auto &cache = shared().cache;
    const auto it = cache.find(key);
    if (it == cache.end() || it->second.pending) return false;
    // The texts are copied while the mutex is held, since clearing the cache frees the pool they
    // point into. An entry that is not pending was filled by finish(), so its text and content
    // type are set.
    switch (id) {
    case QVE_CACHE_STATUS_TEXT: out = *it->second.text; return true;
    case QVE_CACHE_COMMENT: out = it->second.comment ? *it->second.comment : u16(); return true;
    case QVE_CACHE_CONTENT_TYPE: out = *it->second.contentType; return true;
    default: return false;
    }
}

} // namespace qve
