// The engine's link checker against the loopback server: statuses, redirects,
// anchors, local files, robots.txt, exclusions, credentials and cookies across
// origins, TLS trust, stopping, queue rules, progress and the cache.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "engine_support.h"
#include "http/qv_test_http_server.h"
#include "qv_test_env.h"

using qvtest::HttpRequest;
using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

// Name lookups as this test sees them (the build exports this definition, so
// libcurl's lookups come here): names under "stall.test" hang until the
// process releases them, other names under "test" are this machine, the rest
// go to the system.
namespace {
// Never destroyed: a stalled lookup may still wait on them at exit.
std::mutex &gLookupLock = *new std::mutex;
std::condition_variable &gLookupWake = *new std::condition_variable;
// Guarded by gLookupLock. Nothing sets it back to false, so once released, later lookups under
// "stall.test" return at once instead of hanging.
bool gLookupsReleased = false;
// Counts up for the life of the process. A test therefore takes a reading before its run starts
// and waits for that reading plus one, rather than for a fixed total.
std::atomic<int> gStalledLookups{0};

// Called at the very end of the last test, because any test that needs a hanging lookup must run
// before the flag is set.
void releaseStalledLookups()
{
    // The flag changes under the lock so that a lookup which has just tested it, but is not yet
    // asleep, cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(gLookupLock);
    gLookupsReleased = true;
    gLookupWake.notify_all();
}

// Polls every 5 ms for about 10 seconds at most; the time is the sum of the sleeps, not a clock
// reading. n is an absolute count of stalled lookups since the process started, not the number of
// new ones.
bool waitForStalledLookups(int n)
{
    for (int waited = 0; waited < 10000 && gStalledLookups.load() < n; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return gStalledLookups.load() >= n;
}
} // namespace

// Takes the place of the system's resolver for the whole process and sorts names into three
// groups: stall, answer with loopback, or pass on unchanged. It runs on whichever thread does the
// lookup, so it touches shared state only through the atomic counter and the lock.
extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **res)
{
    using Lookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    // RTLD_NEXT finds the definition that comes after this one in the search order; calling
    // getaddrinfo by name here would recurse without end. The static is initialised once, even
    // when several threads do their first lookup together.
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // node may be null when a caller wants only a service or a local address, and a std::string
    // must not be built from null. The empty name matches no zone, so the null node itself still
    // reaches the system's resolver below.
    const std::string name = node ? node : "";
    auto under = [&](const std::string &zone) {
        // The size test comes first so that the subtraction cannot wrap around for short names.
        // For "slow.stall.test" and ".stall.test" the sizes are 15 and 11, so the comparison
        // starts at offset 4. A name equal to the zone itself does not count as under it.
        return name.size() > zone.size() && name.compare(name.size() - zone.size(), zone.size(), zone) == 0;
    };
    // Must be tested before ".test", since every name under "stall.test" also ends in ".test" and
    // would otherwise resolve to loopback.
    if (under(".stall.test")) {
        ++gStalledLookups;
        std::unique_lock<std::mutex> lock(gLookupLock);
        // The 30-second bound keeps a failing test from hanging the process for good. Whether
        // released or timed out, the lookup ends in the same temporary failure, so a stalled name
        // never yields an address.
        gLookupWake.wait_for(lock, std::chrono::seconds(30), [] { return gLookupsReleased; });
        return EAI_AGAIN;
    }
    // Only the host is replaced; service and hints go through as given, so the caller still gets
    // the port and socket type it asked for.
    return next(under(".test") ? "127.0.0.1" : node, service, hints, res);
}

namespace {


// Progress commands as the program's callback receives them.
struct Progress {
    // Guards both vectors, because the callback may run on a different thread from the test that
    // reads them.
    std::mutex m;
    std::vector<int> values;
    // One entry for each completion, holding the engine's count of running checks at that moment.
    // A single 0 means that one completion came, and that the run no longer counted as running
    // when it did.
    std::vector<int64_t> runningAtCompletion;
};
// Global because the callback is a plain function pointer with no argument that could carry a
// context. The test that uses it must empty it first.
Progress gProgress;

// Keeps the number after the "-LinkCheckMessage " prefix and ignores every other command. The
// value 101 is treated as the completion; the rest are progress values, recorded in the order of
// arrival.
int32_t recordCommand(const char16_t *command)
{
    const QString text = QString::fromUtf16(command);
    const QString prefix = QStringLiteral("-LinkCheckMessage ");
    if (!text.startsWith(prefix)) return 0;
    const int value = text.mid(prefix.size()).toInt();
    // Asked before the lock is taken, so this callback makes no engine call while it holds
    // gProgress.m.
    const int64_t running = engineApi().PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING);
    std::lock_guard<std::mutex> lock(gProgress.m);
    gProgress.values.push_back(value);
    if (value == 101) gProgress.runningAtCompletion.push_back(running);
    return 0;
}

// The settings file and the saved configurations both live here, below the test home, so the tests
// can rewrite and delete them freely.
QString optionsFolder() { return qvTestHome() + QStringLiteral("/config/Trinavel/Quorvale/21/engine"); }

// One link checker set-up: its settings file, a configuration, an empty cache.
struct Checker {
    // Queue, cache, counters and callback are reached through engine-wide ids rather than through
    // cfg, so all Checkers act on the same state. Use one at a time: constructing a second one
    // empties the cache of the first.
    EngineApi &a = engineApi();
    int64_t cfg = -1;

    // Leaves the engine with a known settings file, an empty cache and no callback, whatever the
    // previous test did. Anything a test registers, such as the command callback, has to be
    // registered after this constructor has run.
    explicit Checker(const QByteArray &conf = {}, int64_t parallel = 10)
    {
        QDir().mkpath(optionsFolder());
        QFile f(optionsFolder() + QStringLiteral("/linkchecker.conf"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The caller's lines come after the two defaults, so a test can give the same key again;
        // the TLS tests do this to allow more time for handshakes.
        f.write("connect_timeout = 5\nrequest_timeout = 10\n" + conf);
        f.close();
        cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
        a.PMQSetInteger(cfg, QVE_CFG_LINKCHECK_THREADS, parallel);
        // Writing 0 to the link counter is the request to reset the cache. Results from earlier
        // tests would otherwise answer a key without any request to the server.
        a.PMQSetInteger3(QVE_ENGINE_LINKS, 0);
        // The reset above raises this flag, so it is lowered again; a test that looks for it then
        // sees only its own reset.
        a.PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED, 0);
        a.PMQSetPointer(QVE_CALLBACK_COMMAND, nullptr);
    }
    // The run was started with cfg, so the handle is freed only after waiting for the run to go
    // idle. A test that leaves early through an ASSERT passes through here as well.
    ~Checker()
    {
        waitIdle();
        a.PMQFreeHandle(cfg, 0);
    }

    // Adds one link and returns its queue index, which addresses the entry in the later calls. A
    // new entry is on hold; its user, password and agent are filled in before the hold is lifted,
    // so a run already going on cannot take it half set up. With release false the caller sets
    // more fields and lifts the hold itself.
    int32_t queue(const QString &link, const QString &user = {}, const QString &password = {}, bool release = true)
    {
        const int32_t i = a.PMQSetString3W(QVE_ENGINE_QUEUE_LINK, toU16(link).c_str());
        // Tests for null, not for empty: the default argument is a null string and means no
        // credentials, while an empty but non-null user would still be set.
        if (!user.isNull()) {
            a.PMQSetString7W(QVE_QUEUE_USER, i, toU16(user).c_str());
            a.PMQSetString7W(QVE_QUEUE_PASSWORD, i, toU16(password).c_str());
        }
        // The product name before the slash is what the robots.txt test addresses in its own
        // User-agent group.
        a.PMQSetString7W(QVE_QUEUE_AGENT, i, u"QuorvaleTest/1.0");
        if (release) a.PMQSetFlag6(QVE_QUEUE_FLAGS, i, QVE_QUEUE_HOLD, 0);
        return i;
    }
    int32_t queueHost(const QString &host)
    {
        const int32_t i = a.PMQSetString3W(QVE_ENGINE_QUEUE_HOST, toU16(host).c_str());
        // Marked as a host before the hold is lifted, because a run in progress may pick the entry
        // up as soon as it is released.
        a.PMQSetFlag6(QVE_QUEUE_FLAGS, i, QVE_QUEUE_HOST_ONLY, 1);
        a.PMQSetFlag6(QVE_QUEUE_FLAGS, i, QVE_QUEUE_HOLD, 0);
        return i;
    }
    // Starts a run in the background and returns the job's result: 0 when accepted, also when a
    // run is already going on. Pair it with waitIdle. With notify set the job gets the two numeric
    // lines without which the run sends no progress commands.
    int64_t start(bool notify = false)
    {
        const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
        a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_LINKCHECK_RUN);
        if (notify) {
            a.PMQSetStringW(job, QVE_JOB_LINE, u"4242");
            a.PMQSetStringW(job, QVE_JOB_LINE, u"32769");
        }
        return a.PMQRunJob(nullptr, cfg, job, 0);
    }
    // Polls the engine's count of running checks every 5 ms. The limit adds up the sleeps, so the
    // real wait can be somewhat longer than ms. False means the run was still active at the end of
    // it.
    bool waitIdle(int ms = 120000)
    {
        for (int waited = 0; waited < ms; waited += 5) {
            if (a.PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) == 0) return true;
            QThread::msleep(5);
        }
        return false;
    }
    // The ASSERT macros return from this function only. After a failure here the calling test goes
    // on and usually reports further mismatches, so look at the first failure.
    void runToEnd()
    {
        ASSERT_EQ(start(), 0);
        ASSERT_TRUE(waitIdle());
    }
    // The values as the tests use them: -1 no result, 0 excluded, 1 offline, 2 fine, 3 failed, 4 a
    // warning such as a permanent redirect, a missing anchor on another page, a 401 without
    // credentials or a robots.txt block.
    int64_t status(const QString &key)
    {
        // A value the tests do not expect from the engine, so a call that writes nothing shows up
        // as -9 and is not mistaken for the -1 of a key without a result.
        int64_t v = -9;
        a.PMQGetInteger5W(QVE_CACHE_STATUS, toU16(key).c_str(), &v);
        return v;
    }
    int64_t number(int id, const QString &key)
    {
        int64_t v = -9;
        a.PMQGetInteger5W(id, toU16(key).c_str(), &v);
        return v;
    }
    QString text(int id, const QString &key)
    {
        // A null answer becomes a null QString, which Qt compares equal to an empty one; rows that
        // expect "" therefore accept both.
        const char16_t *t = a.PMQGetString5W(id, toU16(key).c_str());
        return t ? QString::fromUtf16(t) : QString();
    }
};

// Queues every kind of answer in one run and then compares the cache, keyed by the link as queued,
// with the table. The request log at the end shows which methods the checker used to reach its
// verdicts.
TEST(EngineLinkCheck, StatusesRedirectsAndRetries)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    HttpRoute noHead = HttpRoute::ok("x");
    // HEAD fails here while GET succeeds, as with servers that do not support HEAD. The expected
    // status 2 can only come from asking again with GET.
    noHead.headStatus = 405;
    HttpRoute headMissing = HttpRoute::ok("x");
    headMissing.headStatus = 404;
    HttpRoute drop;
    drop.dropConnection = true;
    server.route("/ok", HttpRoute::ok("<p>ok</p>"));
    server.route("/missing", HttpRoute::withStatus(404));
    server.route("/gone", HttpRoute::withStatus(410));
    server.route("/error", HttpRoute::withStatus(500));
    server.route("/nohead", noHead);
    server.route("/headmissing", headMissing);
    server.route("/moved", HttpRoute::redirect(301, "/ok"));
    server.route("/moved308", HttpRoute::redirect(308, "/ok"));
    // A chain of two temporary redirects, 302 and then 303, ends in status 2, whereas one
    // permanent redirect (301 or 308) gives 4, because there the link itself ought to be updated.
    server.route("/found", HttpRoute::redirect(302, "/see"));
    server.route("/see", HttpRoute::redirect(303, "/ok"));
    server.route("/loop1", HttpRoute::redirect(302, "/loop2"));
    server.route("/loop2", HttpRoute::redirect(302, "/loop1"));
    // /hop0 to /hop10 each point to the next, so reaching /hop11 from /hop0 takes 11 redirects.
    // That is a chain with a real end, unlike the loop, yet it is expected to go past the limit.
    for (int i = 0; i < 11; ++i)
        server.route("/hop" + QByteArray::number(i), HttpRoute::redirect(307, "/hop" + QByteArray::number(i + 1)));
    server.route("/hop11", HttpRoute::ok("end"));
    server.route("/private", HttpRoute::withStatus(401));
    // The first request gets the failure and the next one the 200, so the entry ends as 2 only if
    // the checker does not settle for the first answer.
    server.routeSequence("/flaky", {HttpRoute::withStatus(503), HttpRoute::ok("ok")});
    server.routeSequence("/busy", {HttpRoute::withStatus(429).header("Retry-After", "1"), HttpRoute::ok("ok")});
    server.route("/toobusy", HttpRoute::withStatus(429).header("Retry-After", "1"));
    server.route("/drop", drop);

    // A port nothing listens on.
    quint16 closed = 0;
    {
        // This server takes a port and gives it up at the end of the block, leaving a number that
        // was valid a moment ago and now refuses connections.
        LoopbackHttpServer gone;
        closed = gone.port();
    }
    struct Case {
        QString link;
        int64_t status;
        QString text;    // the status text starts with it
        QString comment; // the comment holds it
        // The HTTP status of the last response received: 200 after a followed 301, 302 for the
        // loop, 307 for the long chain, and -1 where no response came at all.
        int64_t code;
    } cases[] = {
        {server.url("/ok"), 2, "200 OK", "", 200},
        {server.url("/missing"), 3, "404 Not Found", "", 404},
        {server.url("/gone"), 3, "410 Gone", "", 410},
        {server.url("/error"), 3, "500 Internal Server Error", "", 500},
        {server.url("/nohead"), 2, "200 OK", "", 200},
        {server.url("/headmissing"), 2, "200 OK", "", 200},
        {server.url("/moved"), 4, "200 OK", "Moved permanently to " + server.url("/ok"), 200},
        {server.url("/moved308"), 4, "200 OK", "Moved permanently to " + server.url("/ok"), 200},
        {server.url("/found"), 2, "200 OK", "302 " + server.url("/found"), 200},
        {server.url("/loop1"), 3, "Too many redirects", "", 302},
        {server.url("/hop0"), 3, "Too many redirects", "", 307},
        {server.url("/private"), 4, "401 Unauthorized", "", 401},
        {server.url("/flaky"), 2, "200 OK", "", 200},
        {server.url("/busy"), 2, "200 OK", "", 200},
        {server.url("/toobusy"), 4, "429 Too Many Requests", "", 429},
        {server.url("/drop"), 3, "Connection dropped", "", -1},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(closed), 3, "Connection refused", "", -1},
        {QStringLiteral("http://[::1/"), 3, "Invalid address", "", -1},
    };
    Checker checker;
    for (const Case &c : cases)
        checker.queue(c.link);
    checker.runToEnd();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(checker.status(c.link), c.status);
        // Compares only the beginning, so that the engine may add detail after the phrase.
        EXPECT_TRUE(checker.text(QVE_CACHE_STATUS_TEXT, c.link).startsWith(c.text))
            << checker.text(QVE_CACHE_STATUS_TEXT, c.link).toStdString();
        // Every string contains the empty string, so rows with an empty comment place no demand on
        // it.
        EXPECT_TRUE(checker.text(QVE_CACHE_COMMENT, c.link).contains(c.comment))
            << checker.text(QVE_CACHE_COMMENT, c.link).toStdString();
        EXPECT_EQ(checker.number(QVE_CACHE_25012, c.link), c.code);
    }
    EXPECT_TRUE(checker.text(QVE_CACHE_CONTENT_TYPE, server.url("/ok")).startsWith("text/html"));
    // The body "<p>ok</p>" has 3 + 2 + 4 = 9 bytes.
    EXPECT_EQ(checker.number(QVE_CACHE_SIZE, server.url("/ok")), 9);
    // Zero is allowed because a loopback answer can take less than a millisecond.
    EXPECT_GE(checker.a.PMQGetInteger5EZW(QVE_CACHE_RESPONSE_MS, toU16(server.url("/ok")).c_str()), 0);
    // HEAD first; a failing HEAD is confirmed with GET.
    const QList<HttpRequest> head = server.requestsFor("/headmissing");
    // Asserted rather than expected, since the next lines index both elements.
    ASSERT_EQ(head.size(), 2);
    EXPECT_EQ(head[0].method, "HEAD");
    EXPECT_EQ(head[1].method, "GET");
    EXPECT_EQ(server.requestsFor("/ok").first().method, "HEAD");
    EXPECT_EQ(server.requestsFor("/toobusy").size(), 3); // HEAD, GET, and the GET once more after the wait
    // Both counters include failed entries: a link counts as checked once it has an answer, good
    // or bad.
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS), int64_t(std::size(cases)));
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED), int64_t(std::size(cases)));
}

// Six links differ only in their fragment. Each must get its own status while the page is fetched
// once, so the anchors have to be collected from one body and then matched per entry.
TEST(EngineLinkCheck, AnchorsOnOtherPagesNeedOneReadOfThePage)
{
    LoopbackHttpServer server;
    server.route("/page", HttpRoute::ok("<h1 id=\"intro\">x</h1><a name=\"old\"></a><p id=\"caf%C3%A9\">y</p>"
                                        "<p id=\"Case\">z</p>"));
    server.route("/text", HttpRoute::ok("plain", "text/plain"));
    Checker checker;
    // "#top" has no element on the page but is valid in HTML as the top of the document. "#Case"
    // and "#case" show that anchor names are compared with regard to case.
    struct Case {
        QString fragment;
        int64_t status;
        QString text;
    } cases[] = {
        {"#intro", 2, "200 OK"},
        {"#old", 2, "200 OK"},
        {"#top", 2, "200 OK"},
        {"#Case", 2, "200 OK"},
        {"#case", 4, "Anchor \"case\" not found"},
        {"#nothere", 4, "Anchor \"nothere\" not found"},
    };
    for (const Case &c : cases)
        checker.queue(server.url("/page") + c.fragment);
    checker.queue(server.url("/text#a"));
    checker.runToEnd();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fragment.toStdString());
        EXPECT_EQ(checker.status(server.url("/page") + c.fragment), c.status);
        EXPECT_EQ(checker.text(QVE_CACHE_STATUS_TEXT, server.url("/page") + c.fragment), c.text);
    }
    EXPECT_EQ(checker.status(server.url("/text#a")), 2); // no anchors to look for outside HTML
    const QList<HttpRequest> reads = server.requestsFor("/page");
    // Exactly one request, and it is a GET: a HEAD would bring no body to search, so it would be
    // wasted for links with a fragment.
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].method, "GET");
}

TEST(EngineLinkCheck, LocalFilesAndHostOnlyEntries)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.html"));
    const QString locked = dir.filePath(QStringLiteral("locked.css"));
    for (const QString &path : {page, locked}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>12345</p>");
    }
    // Without read permission the file exists but cannot be opened by an ordinary user, which has
    // to count as a failure. Deleting it later needs rights on the folder only, so the temporary
    // directory can still be cleaned up.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // a FIFO with no writer is there, and asking never waits for one
    const QString fifo = dir.filePath(QStringLiteral("pipe.html"));
    // Opening a FIFO for reading normally blocks until someone opens it for writing. A checker
    // that opened this path in the plain way would hang and the run would not become idle.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Checker checker;
    // The same page is given as a plain path and as a file: address; each is a key of its own. The
    // folder is expected to be fine but to have no media type.
    struct Case {
        QString link;
        int64_t status;
        QString type;
    } cases[] = {
        {page, 2, "text/html"},  {QUrl::fromLocalFile(page).toString(), 2, "text/html"},
        {dir.path(), 2, ""},     {dir.filePath(QStringLiteral("none.png")), 3, ""},
        {fifo, 2, "inode/fifo"},
    };
    for (const Case &c : cases)
        checker.queue(c.link);
    checker.queue(locked);
    // The cache key of a host entry is the bare host name, without scheme or path, as the last
    // check of this test shows.
    checker.queueHost(QStringLiteral("127.0.0.1"));
    checker.runToEnd();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(checker.status(c.link), c.status);
        EXPECT_EQ(checker.text(QVE_CACHE_CONTENT_TYPE, c.link), c.type);
    }
    // "<p>12345</p>" is 3 + 5 + 4 = 12 bytes.
    EXPECT_EQ(checker.number(QVE_CACHE_SIZE, page), 12);
    if (geteuid() != 0) { // root reads every file
        EXPECT_EQ(checker.status(locked), 3);
    }
    EXPECT_EQ(checker.status(QStringLiteral("127.0.0.1")), 2);
}

TEST(EngineLinkCheck, RobotsTxtAndExclusionsAskNothing)
{
    LoopbackHttpServer server;
    // The group naming QuorvaleTest replaces the "*" group, which would block everything. Within
    // it "/private/open" matches both a Disallow and a longer Allow; the longer rule wins although
    // it stands second.
    server.route("/robots.txt", HttpRoute::ok("User-agent: *\nDisallow: /\n\nUser-agent: QuorvaleTest\n"
                                              "Disallow: /private\nAllow: /private/open\nDisallow: /*/old*.pdf$\n",
                                              "text/plain"));
    server.route("/public", HttpRoute::ok("x"));
    server.route("/private/open", HttpRoute::ok("x"));
    server.route("/files/old-a.pdf", HttpRoute::ok("x"));
    // The exclusion pattern is matched against the whole address, so the leading "*" has to cover
    // scheme, host and port.
    Checker checker("exclude = */skip/*\n");
    const QString blocked = server.url("/private/page");
    checker.queue(server.url("/public"));
    checker.queue(server.url("/private/open"));
    checker.queue(blocked);
    checker.queue(server.url("/skip/me"));
    // '*' spans any run, '$' anchors the end
    const QString oldPdf = server.url("/files/old-a.pdf"), oldPdfQuery = oldPdf + QStringLiteral("?v=1");
    checker.queue(oldPdf);
    checker.queue(oldPdfQuery);
    checker.runToEnd();
    EXPECT_EQ(checker.status(oldPdf), 4);
    EXPECT_EQ(checker.status(oldPdfQuery), 2);
    EXPECT_EQ(checker.status(server.url("/public")), 2);
    EXPECT_EQ(checker.status(server.url("/private/open")), 2);
    EXPECT_EQ(checker.status(blocked), 4);
    EXPECT_EQ(checker.text(QVE_CACHE_STATUS_TEXT, blocked), "Blocked by robots.txt");
    EXPECT_EQ(checker.status(server.url("/skip/me")), 0);
    EXPECT_EQ(checker.text(QVE_CACHE_STATUS_TEXT, server.url("/skip/me")),
              "Excluded by the link checker configuration");
    // Six entries of one origin share a single fetch of robots.txt.
    EXPECT_EQ(server.requestsFor("/robots.txt").size(), 1);
    EXPECT_TRUE(server.requestsFor("/private/page").isEmpty());
    EXPECT_TRUE(server.requestsFor("/skip/me").isEmpty());
    // The settings file's defaults are written, commented out, when it is missing.
    QFile::remove(optionsFolder() + QStringLiteral("/linkchecker.conf"));
    // The query makes this a new key; "/public" alone is cached by now.
    checker.queue(server.url("/public") + QStringLiteral("?again"));
    checker.runToEnd();
    QFile conf(optionsFolder() + QStringLiteral("/linkchecker.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(conf.readAll().contains("# connections_per_host = 4"));
    // Neither the group nor others may read the file; any such bit left over after the mask fails
    // the test.
    EXPECT_EQ(conf.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST(EngineLinkCheck, CredentialsAndCookiesStayWithTheirOrigin)
{
    LoopbackHttpServer server({LoopbackHttpServer::Http, LoopbackHttpServer::Http});
    const QString other = server.urlWithHost(QStringLiteral("localhost"), QStringLiteral("/there"), 1);
    server.route("/away", HttpRoute::redirect(302, other.toUtf8()));
    server.route("/stay", HttpRoute::redirect(302, "/home"));
    server.route("/home", HttpRoute::ok("x"));
    server.route("/there", HttpRoute::ok("x"));
    // The "?2" keeps this target apart from that of "/away", so that both redirects lead to a
    // request of their own on the foreign origin.
    server.route("/inurl", HttpRoute::redirect(302, other.toUtf8() + "?2"));
    server.route("/denied", HttpRoute::withStatus(401));
    Checker checker;
    // The cookie is set for the home origin only, so seeing it on the other port would mean that
    // it travelled with a redirect.
    checker.a.PMQSetCookie(u"sid=cookie-value", toU16(server.url("/")).c_str());
    const QString password = QStringLiteral("s3cret-Pw");
    checker.queue(server.url("/away"), "alice", password);
    checker.queue(server.url("/stay"), "alice", password);
    checker.queue(server.url("/denied"), "alice", password);
    // Here the credentials are part of the link rather than of the queue entry. The cache is still
    // asked with the full link, so the text checks below matter most for this key.
    const QString withUserInfo = QStringLiteral("http://bob:%1@127.0.0.1:%2/inurl").arg(password).arg(server.port());
    checker.queue(withUserInfo);
    checker.runToEnd();

    EXPECT_EQ(checker.status(server.url("/away")), 2);
    EXPECT_EQ(checker.status(withUserInfo), 2);
    // The same 401 gives 4 in the first test, where no credentials were given: there the page may
    // well exist, while here the login itself was turned down.
    EXPECT_EQ(checker.status(server.url("/denied")), 3); // refused although credentials went
    for (const HttpRequest &r : server.requests()) {
        SCOPED_TRACE(r.target.toStdString());
        // The port alone tells the origins apart. At home each request except the one for
        // robots.txt carries the login, and each carries the cookie; on the foreign port neither
        // may appear.
        const bool home = r.port == server.port(0);
        EXPECT_EQ(r.hasHeader("Authorization"), home && r.path != "/robots.txt");
        EXPECT_EQ(r.hasHeader("Cookie"), home);
        // Requests for robots.txt are compared with themselves, which leaves their agent open. All
        // others must carry the agent set on the entry.
        EXPECT_EQ(r.header("User-Agent"), r.path == "/robots.txt" ? r.header("User-Agent") : "QuorvaleTest/1.0");
    }
    // Makes sure the loop above really saw a request on the foreign origin; otherwise its checks
    // would pass without having tested a redirect.
    ASSERT_FALSE(server.requestsFor("/there").isEmpty());
    // No text of the engine shows the password or the cookie.
    for (const QString &key : {server.url("/away"), server.url("/stay"), server.url("/denied"), withUserInfo}) {
        for (int id : {QVE_CACHE_STATUS_TEXT, QVE_CACHE_COMMENT, QVE_CACHE_CONTENT_TYPE}) {
            EXPECT_FALSE(checker.text(id, key).contains(password)) << checker.text(id, key).toStdString();
            EXPECT_FALSE(checker.text(id, key).contains(QStringLiteral("cookie-value")));
        }
    }
}

// Entries share their repeated texts; each still sends its own, and a password
// given again replaces the first.
TEST(EngineLinkCheck, EachEntrySendsItsOwnRequestTexts)
{
    LoopbackHttpServer server;
    for (const char *path : {"/a", "/b", "/c", "/d"})
        server.route(path, HttpRoute::ok("x"));
    Checker checker("robots_txt = no\n");
    struct Case {
        // A null user means that the entry gets no credentials and must send no Authorization
        // header, even though its neighbours in the queue have some.
        const char *path, *agent, *language, *user, *password;
    } cases[] = {
        {"/a", "Agent/1", "de", nullptr, nullptr},
        {"/b", "Agent/2", "fr", "bob", "first"},
        {"/c", "Agent/1", "", nullptr, nullptr},
        {"/d", "Agent/2", "de", "carol", "other"},
    };
    for (const Case &c : cases) {
        // Queued on hold, so the agent set by queue() can still be overwritten and the other
        // fields added before a run may take the entry.
        const int32_t i = checker.queue(server.url(c.path), {}, {}, false);
        checker.a.PMQSetString7W(QVE_QUEUE_AGENT, i, toU16(QString::fromLatin1(c.agent)).c_str());
        checker.a.PMQSetString7W(QVE_QUEUE_LANGUAGE, i, toU16(QString::fromLatin1(c.language)).c_str());
        if (c.user) {
            checker.a.PMQSetString7W(QVE_QUEUE_USER, i, toU16(QString::fromLatin1(c.user)).c_str());
            // The first value must not be used by any request: the check below accepts only the
            // password set after it.
            checker.a.PMQSetString7W(QVE_QUEUE_PASSWORD, i, u"replaced");
            checker.a.PMQSetString7W(QVE_QUEUE_PASSWORD, i, toU16(QString::fromLatin1(c.password)).c_str());
        }
        checker.a.PMQSetFlag6(QVE_QUEUE_FLAGS, i, QVE_QUEUE_HOLD, 0);
    }
    checker.runToEnd();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QList<HttpRequest> seen = server.requestsFor(c.path);
        ASSERT_FALSE(seen.isEmpty());
        for (const HttpRequest &r : seen) {
            EXPECT_EQ(r.header("User-Agent"), c.agent);
            EXPECT_EQ(r.header("Accept-Language"), c.language);
            // Basic credentials are the Base64 form of "user:password": bob with "first" gives
            // "Basic Ym9iOmZpcnN0". Without a user the expected header text is empty.
            const QByteArray basic = c.user ? "Basic " + (QByteArray(c.user) + ':' + c.password).toBase64() : "";
            EXPECT_EQ(r.header("Authorization"), basic);
        }
    }
}

TEST(EngineLinkCheck, TlsIsTrustedOnlyThroughTheExtraAuthority)
{
    LoopbackHttpServer server({LoopbackHttpServer::Https});
    server.route("/s", HttpRoute::ok("secure"));
    // Addressed as localhost rather than by number, to fit the certificate the test server
    // presents; trust is then the one thing that differs between the two runs.
    const QString link = server.urlWithHost(QStringLiteral("localhost"), QStringLiteral("/s"), 0);
    // Handshakes are slow where the address checker unwinds every allocation.
    const QByteArray slow = "connect_timeout = 120\nrequest_timeout = 120\n";
    {
        // The block ends this Checker before the next one is built. The second constructor
        // rewrites the settings file and resets the cache; without that reset the failed result
        // would still stand for the same link.
        Checker checker(slow);
        checker.queue(link);
        checker.runToEnd();
        EXPECT_EQ(checker.status(link), 3);
        EXPECT_TRUE(checker.text(QVE_CACHE_STATUS_TEXT, link).startsWith("TLS certificate not trusted"))
            << checker.text(QVE_CACHE_STATUS_TEXT, link).toStdString();
    }
    Checker checker(slow + "ca_file = " + LoopbackHttpServer::testCaFile().toUtf8() + "\n");
    checker.queue(link);
    checker.runToEnd();
    EXPECT_EQ(checker.status(link), 2) << checker.text(QVE_CACHE_STATUS_TEXT, link).toStdString();
    EXPECT_FALSE(server.requestsFor("/s").isEmpty());
}

TEST(EngineLinkCheck, StopEndsTheRunSoonAndTheNextRunChecksWhatIsLeft)
{
    LoopbackHttpServer server;
    HttpRoute silent;
    silent.neverAnswer = true;
    server.route("/fast", HttpRoute::ok("x"));
    server.route("/silent", silent);
    // One thread and one connection per host force a strict order: "/fast" is answered, "/silent"
    // then occupies the connection, and "/silent?later" waits without having been sent.
    Checker checker("robots_txt = no\nconnections_per_host = 1\n", 1);
    checker.queue(server.url("/fast"));
    checker.queue(server.url("/silent"));
    checker.queue(server.url("/silent?later"));
    ASSERT_EQ(checker.start(), 0);
    // With robots.txt switched off the two requests can only be "/fast" and "/silent", so from
    // here on the run is known to be stuck on a server that does not answer.
    ASSERT_TRUE(server.waitForRequests(2, 10000));
    ASSERT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING), 1);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(checker.a.PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1), 0);
    EXPECT_EQ(checker.a.PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP), 1); // cleared when the run has ended
    // Well below the request timeout of 10 in the settings, so the run has to give up the open
    // request and cannot just wait for it to expire.
    ASSERT_TRUE(checker.waitIdle(2000));
    EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(checker.a.PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP), 0);
    EXPECT_EQ(checker.status(server.url("/fast")), 2);
    EXPECT_EQ(checker.status(server.url("/silent")), -1);

    // The next run asks only for what the stopped one left.
    server.route("/silent", HttpRoute::ok("now"));
    // Empties the log so that the check on "/fast" below concerns the second run alone.
    server.clearRequests();
    // Nothing is queued again: both unanswered links are still in the queue from the stopped run.
    checker.runToEnd();
    EXPECT_EQ(checker.status(server.url("/silent")), 2);
    EXPECT_EQ(checker.status(server.url("/silent?later")), 2);
    EXPECT_TRUE(server.requestsFor("/fast").isEmpty());
}

TEST(EngineLinkCheck, QueueRulesHoldOneRequestPerKeyAndLateEntries)
{
    LoopbackHttpServer server;
    HttpRoute slow = HttpRoute::ok("x");
    // The delay keeps the run alive long enough for the second start, the counter check and the
    // late entry to happen while it is going on.
    slow.delayMs = 300;
    server.route("/slow", slow);
    server.route("/a", HttpRoute::ok("x"));
    server.route("/late", HttpRoute::ok("x"));
    server.route("/held", HttpRoute::ok("x"));
    Checker checker("robots_txt = no\n");
    checker.queue(server.url("/slow"));
    checker.queue(server.url("/a"));
    checker.queue(server.url("/a"));
    const int32_t held = checker.queue(server.url("/held"), {}, {}, false);
    ASSERT_EQ(checker.start(), 0);
    EXPECT_EQ(checker.start(), 0); // a second run starts nothing
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING), 1);
    // Waits until the run has visibly begun, so "/late" is really added to a running check and not
    // to a queue that is yet to be read.
    ASSERT_TRUE(server.waitForRequests(1));
    checker.queue(server.url("/late")); // queued while the run goes on: checked by it
    ASSERT_TRUE(checker.waitIdle());
    EXPECT_EQ(checker.status(server.url("/late")), 2);
    EXPECT_EQ(checker.status(server.url("/held")), -1);
    EXPECT_TRUE(server.requestsFor("/held").isEmpty());
    // Two entries with the same key lead to one request; the answer serves both.
    EXPECT_EQ(server.requestsFor("/a").size(), 1);

    // Released, the held entry goes with the next run; cached keys ask nothing.
    checker.a.PMQSetFlag6(QVE_QUEUE_FLAGS, held, QVE_QUEUE_HOLD, 0);
    // The cache already holds this key, so the entry is settled without a request and the count
    // below stays at 1.
    checker.queue(server.url("/a"));
    checker.runToEnd();
    EXPECT_EQ(checker.status(server.url("/held")), 2);
    EXPECT_EQ(server.requestsFor("/a").size(), 1);

    // Resetting the cache forgets every result at once, also during a run.
    checker.queue(server.url("/slow") + QStringLiteral("?2"));
    ASSERT_EQ(checker.start(), 0);
    EXPECT_EQ(checker.a.PMQSetInteger3(QVE_ENGINE_LINKS, 0), 0);
    EXPECT_EQ(checker.a.PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED), 1);
    EXPECT_EQ(checker.status(server.url("/a")), -1);
    ASSERT_TRUE(checker.waitIdle());
    // The answer arrives after the reset and must not be stored, or the cleared cache would hold a
    // result from before it.
    EXPECT_EQ(checker.status(server.url("/slow") + QStringLiteral("?2")), -1);
}

TEST(EngineLinkCheck, ProgressRisesAndEndsWithOneCompletion)
{
    LoopbackHttpServer server;
    server.setHandler([](const HttpRequest &r) -> std::optional<HttpRoute> {
        HttpRoute ok = HttpRoute::ok("x");
        // Of the 40 paths, p7, p17, p27 and p37 are slow, so answers overtake each other. Progress
        // must still not go backwards.
        ok.delayMs = r.path.endsWith("7") ? 150 : 5;
        return ok;
    });
    {
        std::lock_guard<std::mutex> lock(gProgress.m);
        gProgress.values.clear();
        gProgress.runningAtCompletion.clear();
    }
    Checker checker("robots_txt = no\nconnections_per_host = 2\n", 2);
    // Registered after the Checker was built, because its constructor removes any callback.
    ASSERT_EQ(checker.a.PMQSetPointer(QVE_CALLBACK_COMMAND, reinterpret_cast<void *>(&recordCommand)), 0);
    for (int i = 0; i < 40; ++i)
        checker.queue(server.url(QStringLiteral("/p%1").arg(i)));
    ASSERT_EQ(checker.start(true), 0);
    ASSERT_TRUE(checker.waitIdle());
    // The run is no longer counted as running by the time its completion is delivered, so being
    // idle does not mean that the callback has been called. This waits for the completion
    // separately.
    for (int waited = 0; waited < 2000; waited += 10) {
        std::lock_guard<std::mutex> lock(gProgress.m);
        if (!gProgress.runningAtCompletion.empty()) break;
        QThread::msleep(10);
    }
    {
        std::lock_guard<std::mutex> lock(gProgress.m);
        ASSERT_FALSE(gProgress.values.empty());
        EXPECT_EQ(gProgress.values.back(), 101);
        EXPECT_EQ(std::count(gProgress.values.begin(), gProgress.values.end(), 101), 1);
        // Equal neighbours are allowed, falling values are not. Since 101 is the largest value it
        // also has to be the last.
        EXPECT_TRUE(std::is_sorted(gProgress.values.begin(), gProgress.values.end()));
        EXPECT_EQ(gProgress.runningAtCompletion, std::vector<int64_t>{0});
    }
    // Clearing the callback waits for a call in progress, which takes the lock above.
    checker.a.PMQSetPointer(QVE_CALLBACK_COMMAND, nullptr);

    // Job lines that are not numbers fail the job with a reason.
    const int64_t job = checker.a.PMQGetNewHandle(QVE_KIND_JOB);
    checker.a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_LINKCHECK_RUN);
    // The first line must be a number. The refusal comes back directly as -1 from the call, with
    // the reason stored on the job, so the job is read before it is freed.
    checker.a.PMQSetStringW(job, QVE_JOB_LINE, u"window");
    checker.a.PMQSetStringW(job, QVE_JOB_LINE, u"32769");
    EXPECT_EQ(checker.a.PMQRunJob(nullptr, checker.cfg, job, 0), -1);
    EXPECT_FALSE(engineText(checker.a.PMQGetStringW(job, QVE_JOB_ERROR_TEXT)).empty());
    checker.a.PMQFreeHandle(job, 0);
}

// What the program's callback heard of one run: every command, and at the
// completion the counts and how many of the expected keys had a status.
struct Heard {
    std::mutex m;
    std::vector<int> values;
    // All three stay at -1 until the completion arrives. waitForCompletion watches the last one,
    // so a test that waits must also provide the answered function.
    int64_t totalAtCompletion = -1, checkedAtCompletion = -1, answeredAtCompletion = -1;
    // Set by the test and run inside the callback, so it sees the cache exactly as the program
    // would at the moment of the completion.
    std::function<int64_t()> answered;
};
Heard *gHeard = nullptr;

int32_t hearCommand(const char16_t *command)
{
    const QString text = QString::fromUtf16(command);
    const QString prefix = QStringLiteral("-LinkCheckMessage ");
    if (!gHeard || !text.startsWith(prefix)) return 0;
    const int value = text.mid(prefix.size()).toInt();
    EngineApi &a = engineApi();
    // Held through the engine queries and the answered function, so a waiting test sees either
    // none or all of the completion's figures.
    std::lock_guard<std::mutex> lock(gHeard->m);
    gHeard->values.push_back(value);
    if (value == 101) {
        gHeard->totalAtCompletion = a.PMQGetInteger3EZ(QVE_ENGINE_LINKS);
        gHeard->checkedAtCompletion = a.PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED);
        gHeard->answeredAtCompletion = gHeard->answered ? gHeard->answered() : -1;
    }
    return 0;
}

// Listens to the command callback for its lifetime.
struct Listening {
    // Create this object after the Checker, whose constructor clears the callback, and after
    // everything the answered function refers to, so that it is destroyed first.
    Heard heard;
    EngineApi &a = engineApi();
    Listening()
    {
        // The pointer is set before the callback is registered, and the destructor goes the other
        // way round, so a call finds a valid object while the callback is in place.
        gHeard = &heard;
        a.PMQSetPointer(QVE_CALLBACK_COMMAND, reinterpret_cast<void *>(&hearCommand));
    }
    ~Listening()
    {
        a.PMQSetPointer(QVE_CALLBACK_COMMAND, nullptr); // waits for a call in progress
        gHeard = nullptr;
    }
    bool waitForCompletion(int ms = 60000)
    {
        for (int waited = 0; waited < ms; waited += 10) {
            {
                std::lock_guard<std::mutex> lock(heard.m);
                if (heard.answeredAtCompletion >= 0) return true;
            }
            QThread::msleep(10);
        }
        return false;
    }
};

// Entries answered without a request (local paths, file: addresses, offline
// mode) are answered all, however many, before the completion is sent.
TEST(EngineLinkCheck, EveryEntryAnsweredWithoutARequestGetsItsStatusBeforeTheCompletion)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        int count;
        bool offline;
        int64_t status; // of every entry; local: 2 for the files made, 3 for the rest
    };
    // A status of -1 is no engine value here; it tells the expected function to decide by index.
    // The offline entries all share the status 1.
    const Case cases[] = {{"10,000 local paths", 10000, false, -1}, {"100,000 offline entries", 100000, true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Checker checker("robots_txt = no\n");
        checker.a.PMQSetFlag(checker.cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, c.offline ? 1 : 0);
        QStringList links;
        links.reserve(c.count);
        for (int i = 0; i < c.count; ++i) {
            if (c.offline) {
                links << QStringLiteral("http://offline.test/p%1.html").arg(i);
            } else {
                const QString path = dir.filePath(QStringLiteral("f%1.html").arg(i));
                // Every hundredth file is made, f0, f100 and so on, so 100 of the 10,000 paths
                // exist. The others must come out as failures.
                if (i % 100 == 0) {
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                }
                links << (i % 2 ? QUrl::fromLocalFile(path).toString() : path); // file: addresses too
            }
            checker.queue(links.back());
        }
        // For the local case i = 200 gives 2 and i = 201 gives 3; for the offline case the row's
        // status holds for every index.
        auto expected = [&](int i) -> int64_t { return c.status >= 0 ? c.status : (i % 100 == 0 ? 2 : 3); };
        Listening listening;
        // Captures local variables by reference. That works because listening is declared after
        // them, so its destructor removes the callback before they go out of scope.
        listening.heard.answered = [&] {
            int64_t n = 0;
            for (int i = 0; i < c.count; ++i)
                n += checker.status(links[i]) == expected(i) ? 1 : 0;
            return n;
        };
        ASSERT_EQ(checker.start(true), 0);
        ASSERT_TRUE(checker.waitIdle());
        ASSERT_TRUE(listening.waitForCompletion());
        // Declared after listening and therefore released before its destructor, which waits for a
        // call in progress that may itself need this lock.
        std::lock_guard<std::mutex> lock(listening.heard.m);
        EXPECT_EQ(listening.heard.answeredAtCompletion, c.count);
        EXPECT_EQ(listening.heard.totalAtCompletion, c.count);
        EXPECT_EQ(listening.heard.checkedAtCompletion, c.count);
        EXPECT_EQ(std::count(listening.heard.values.begin(), listening.heard.values.end(), 101), 1);
    }
}

// Progress and completion go to the window the job names: a job without its
// two lines runs and tells no one; one with a single line is refused.
TEST(EngineLinkCheck, OnlyAJobNamingItsWindowHearsFromTheRun)
{
    QTemporaryDir dir;
    Checker checker;
    for (int i = 0; i < 50; ++i)
        checker.queue(dir.filePath(QStringLiteral("none%1").arg(i)));
    {
        Listening listening;
        checker.runToEnd();
        EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED), 50);
        // There is no event to wait for when nothing should arrive, so this leaves a moment for an
        // unwanted command to show up.
        QThread::msleep(100);
        std::lock_guard<std::mutex> lock(listening.heard.m);
        EXPECT_TRUE(listening.heard.values.empty());
    }
    checker.queue(dir.filePath(QStringLiteral("later")));
    Listening listening;
    const int64_t job = checker.a.PMQGetNewHandle(QVE_KIND_JOB);
    checker.a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_LINKCHECK_RUN);
    // One line where two are needed: the job must be refused as a whole, without starting a run
    // and without touching the queued link.
    checker.a.PMQSetStringW(job, QVE_JOB_LINE, u"4242");
    EXPECT_EQ(checker.a.PMQRunJob(nullptr, checker.cfg, job, 0), -1);
    EXPECT_FALSE(engineText(checker.a.PMQGetStringW(job, QVE_JOB_ERROR_TEXT)).empty());
    checker.a.PMQFreeHandle(job, 0);
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING), 0);
    EXPECT_EQ(checker.status(dir.filePath(QStringLiteral("later"))), -1); // not checked
    std::lock_guard<std::mutex> lock(listening.heard.m);
    EXPECT_TRUE(listening.heard.values.empty());
}

// Duplicates of a key in flight are checked when it is: a stop leaves them
// unchecked and counted so, and the resumed run counts only its own work.
TEST(EngineLinkCheck, AStoppedRunWithDuplicatesCountsOnlyWhatItAnswered)
{
    LoopbackHttpServer server;
    HttpRoute silent;
    silent.neverAnswer = true;
    server.setHandler([](const HttpRequest &) -> std::optional<HttpRoute> { return HttpRoute::ok("x"); });
    // Depends on a fixed route going before the general handler, so "/d1" stays silent while every
    // other path is answered.
    server.route("/d1", silent);
    Checker checker("robots_txt = no\nconnections_per_host = 1\n", 1);
    // 30 keys times 10 copies plus 8 single links make 308 entries.
    constexpr int kKeys = 30, kCopies = 10, kSingles = 8;
    // The copies form the outer loop, so equal keys lie 30 entries apart and not side by side in
    // the queue.
    for (int copy = 0; copy < kCopies; ++copy)
        for (int k = 0; k < kKeys; ++k)
            checker.queue(server.url(QStringLiteral("/d%1").arg(k)));
    for (int j = 0; j < kSingles; ++j)
        checker.queue(server.url(QStringLiteral("/u%1").arg(j)));
    ASSERT_EQ(checker.start(), 0);
    ASSERT_TRUE(server.waitForRequests(2, 10000)); // /d0 answered, /d1 in flight
    QThread::msleep(100);
    checker.a.PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1);
    ASSERT_TRUE(checker.waitIdle(5000));
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS), kKeys * kCopies + kSingles);
    // A single answer, for "/d0", settles its 10 entries. The copies of "/d1" must not count
    // merely because their key was already taken up.
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED), kCopies) << "/d0 and its copies only";
    EXPECT_EQ(checker.status(server.url("/d1")), -1);

    server.route("/d1", HttpRoute::ok("now"));
    checker.runToEnd();
    // 308 entries less the 10 copies of "/d0" leave 298, and both counters of the resumed run
    // start afresh from there.
    const int64_t rest = kKeys * kCopies + kSingles - kCopies;
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS), rest);
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED), rest);
    for (int k = 0; k < kKeys; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(checker.status(server.url(QStringLiteral("/d%1").arg(k))), 2);
        // The log was not cleared: "/d1" was asked once before the stop and once after it, the
        // other keys once in total, in spite of their 10 copies.
        EXPECT_EQ(server.requestsFor(QStringLiteral("/d%1").arg(k).toUtf8()).size(), k == 1 ? 2 : 1);
    }
}

TEST(EngineLinkCheck, OfflineModeLeavesWebLinksQueued)
{
    LoopbackHttpServer server;
    server.route("/x", HttpRoute::ok("x"));
    Checker checker("robots_txt = no\n");
    checker.a.PMQSetFlag(checker.cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, 1);
    checker.queue(server.url("/x"));
    checker.runToEnd();
    EXPECT_EQ(checker.status(server.url("/x")), 1);
    EXPECT_EQ(checker.text(QVE_CACHE_STATUS_TEXT, server.url("/x")), "Not checked (offline mode)");
    // Counts every request of any kind, so offline mode must not touch the server at all.
    EXPECT_EQ(server.requestCount(), 0);
    checker.a.PMQSetFlag(checker.cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, 0);
    // The link is not queued again. Its offline status is a placeholder: the entry stays in the
    // queue and is checked once the mode is off.
    checker.runToEnd();
    EXPECT_EQ(checker.status(server.url("/x")), 2);
}

// A separate function returning void, so that it can run on a thread of its own and the ASSERT
// macros can leave it early.
void proxyPasswordStaysOutOfTheOptionsFile()
{
    EngineApi &a = engineApi();
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    // The name decides the file name: the configuration is later read back from ProxyTest.json.
    a.PMQSetStringW(cfg, QVE_CFG_NAME, u"ProxyTest");
    a.PMQSetStringW(cfg, QVE_CFG_PROXY_7006, u"proxyuser");
    ASSERT_EQ(a.PMQSetStringW(cfg, QVE_CFG_PROXY_7007, u"proxy-Pw-77"), 0);
    EXPECT_EQ(engineText(a.PMQGetStringW(cfg, QVE_CFG_PROXY_7007)), u"proxy-Pw-77");
    ASSERT_EQ(a.PMQWriteToRegistry(nullptr, cfg, 0), 0);
    QFile file(optionsFolder() + QStringLiteral("/ProxyTest.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Finding the user name proves that the proxy settings were written, so the missing password
    // is not just the result of an empty file.
    EXPECT_TRUE(written.contains("proxyuser"));
    EXPECT_FALSE(written.contains("proxy-Pw-77"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_TRUE(engineText(a.PMQGetStringW(cfg, QVE_CFG_LINKCHECK_FILE)).ends_with(u"/linkchecker.conf"));
    a.PMQFreeHandle(cfg, 0);
}

TEST(EngineLinkCheck, ProxyPasswordNeverReachesTheOptionsFile)
{
    // Off the application's thread the secret store keeps it for the session:
    // the test asks no keyring.
    std::thread t(proxyPasswordStaysOutOfTheOptionsFile);
    t.join();
}

TEST(EngineLinkCheck, BinaryMediaTypesAreNamed)
{
    EngineApi &a = engineApi();
    // The "application" types fall on both sides, so the first part of the name does not decide
    // alone. Parameters after the semicolon must not disturb the answer.
    struct Case {
        const char16_t *type;
        int64_t binary;
    } cases[] = {
        {u"text/html; charset=utf-8", 0},
        {u"application/xhtml+xml", 0},
        {u"application/json", 0},
        {u"application/ld+json", 0},
        {u"text/javascript", 0},
        {u"image/png", 1},
        {u"video/mp4", 1},
        {u"audio/ogg", 1},
        {u"font/woff2", 1},
        {u"application/pdf", 1},
        {u"application/zip", 1},
        {u"application/octet-stream", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(a.PMQGetInteger5EZW(QVE_MEDIA_BINARY, c.type), c.binary) << narrow(c.type);
    EXPECT_EQ(a.PMQGetInteger5EZW(25099, u"text/html"), -1);
}

TEST(EngineLinkCheck, ValidationDecidesAnchorsInThePageAndUncheckableSchemes)
{
    EngineApi &a = engineApi();
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    // decided tells whether the validation itself settles the link. Links to other pages stay open
    // and have no status in the result; for them the last two fields are not read.
    struct Case {
        const char16_t *link;
        bool decided;
        int64_t status;
        const char16_t *text;
    } cases[] = {
        {u"#intro", true, 2, u"Anchor found"},
        {u"#caf%C3%A9", true, 2, u"Anchor found"},
        {u"#old", true, 2, u"Anchor found"},
        {u"#", true, 2, u"Anchor found"},
        {u"#top", true, 2, u"Anchor found"},
        {u"#Intro", true, 3, u"Anchor \"Intro\" not found"},
        {u"page.html#intro", true, 2, u"Anchor found"},
        {u"https://example.com/dir/page.html#nope", true, 3, u"Anchor \"nope\" not found"},
        {u"other.html#intro", false, 0, u""},
        {u"https://example.com/x", false, 0, u""},
        {u"mailto:someone@example.com?subject=hi", true, 0, u"not checked"},
        {u"mailto:nobody", true, 3, u"Malformed mailto address"},
        {u"tel:+15551234", true, 0, u"not checked"},
        {u"data:text/plain,hi", true, 0, u"not checked"},
        {u"gopher2:x", true, 4, u"Unknown scheme \"gopher2\""},
    };
    const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
    a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
    // The page's own address is what makes "page.html#intro" and the full https link count as
    // links into this page, so their anchors can be settled without a request.
    a.PMQSetStringW(job, QVE_JOB_ADDRESS, u"https://example.com/dir/page.html");
    a.PMQSetStringW(job, QVE_JOB_LINE, u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>");
    // The second id holds the letter itself while the link says "#caf%C3%A9". C3 A9 is its UTF-8
    // form, so the fragment has to be percent-decoded before the comparison.
    a.PMQSetStringW(job, QVE_JOB_LINE, u"<h1 id=\"intro\">x</h1><p id=\"caf\u00e9\">y</p><a name=\"old\">z</a>");
    for (const Case &c : cases)
        a.PMQSetStringW(job, QVE_JOB_LINE, (u"<a href=\"" + u16(c.link) + u"\">l</a>").c_str());
    a.PMQSetStringW(job, QVE_JOB_LINE, u"</body></html>");
    const int64_t res = a.PMQRunJob(nullptr, cfg, job, 0);
    ASSERT_GT(res, 0);
    // The four arrays are found by name and run in parallel: index i means the same link in each
    // of them.
    const int64_t links = a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
    const int64_t flags = a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_flags");
    const int64_t statuses = a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_statusint_loc");
    const int64_t texts = a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_statusstring_loc");
    ASSERT_GE(statuses, 0);
    ASSERT_GE(texts, 0);
    // One entry per row in document order; the loop relies on this to pair links[i] with cases[i].
    ASSERT_EQ(a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, links), int64_t(std::size(cases)));
    for (int64_t i = 0; i < int64_t(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(narrow(c.link));
        EXPECT_EQ(engineText(a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, i)), c.link);
        EXPECT_EQ((a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, flags, i) & QVE_LINK_STATUS_IN_RESULT) != 0,
                  c.decided);
        if (!c.decided) continue;
        EXPECT_EQ(a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, statuses, i), c.status);
        EXPECT_EQ(engineText(a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, texts, i)), c.text);
    }
    a.PMQFreeHandle(res, 0);
    a.PMQFreeHandle(job, 0);
    a.PMQFreeHandle(cfg, 0);
}

TEST(EngineLinkCheck, StopDoesNotWaitForAStalledNameLookup)
{
    LoopbackHttpServer server;
    Checker checker("robots_txt = no\n");
    const QString stalled = server.urlWithHost(QStringLiteral("slow.stall.test"), QStringLiteral("/x"));
    checker.queue(stalled);
    // Read before the run starts; a reading taken later could already include this test's lookup,
    // and the wait would then be for one that does not come.
    const int stalledBefore = gStalledLookups.load();
    ASSERT_EQ(checker.start(), 0);
    ASSERT_TRUE(waitForStalledLookups(stalledBefore + 1));
    const auto asked = std::chrono::steady_clock::now();
    checker.a.PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1);
    // The lookup hangs for up to 30 seconds and cannot be interrupted from here, so idle within 2
    // seconds means the run has left it behind.
    ASSERT_TRUE(checker.waitIdle(2000));
    EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(checker.status(stalled), -1); // still queued, no result
}

TEST(EngineLinkCheck, InternationalHostNamesAreAskedInTheirAsciiForm)
{
    LoopbackHttpServer server;
    server.route("/idn", HttpRoute::ok("x"));
    Checker checker("robots_txt = no\n");
    // The capital B and the umlaut test lower-casing and the ASCII conversion together. The name
    // ends in ".test", so the lookup above sends it to loopback.
    const QString link = server.urlWithHost(QStringLiteral("B\u00fccher.idn.test"), QStringLiteral("/idn"));
    checker.queue(link);
    checker.runToEnd();
    EXPECT_EQ(checker.status(link), 2) << checker.text(QVE_CACHE_STATUS_TEXT, link).toStdString();
    const QList<HttpRequest> asked = server.requestsFor("/idn");
    ASSERT_FALSE(asked.isEmpty());
    // The Host header carries the converted name, while the cache above is asked with the link as
    // it was queued.
    EXPECT_EQ(asked[0].header("Host"), "xn--bcher-kva.idn.test:" + QByteArray::number(server.port()));
}

TEST(EngineLinkCheck, LinkLimitLeavesTheRestForTheNextRun)
{
    LoopbackHttpServer server;
    server.setHandler([](const HttpRequest &) -> std::optional<HttpRoute> { return HttpRoute::ok("x"); });
    Checker checker("robots_txt = no\n");
    // At most two links per run.
    checker.a.PMQSetInteger(checker.cfg, QVE_CFG_LINKCHECK_4016, 2);
    QStringList links;
    for (int i = 0; i < 5; ++i) {
        links << server.url(QStringLiteral("/n%1").arg(i));
        checker.queue(links.back());
    }
    // Counts the links with a good status. The three runs are expected to bring it from 0 to 2,
    // then to 4, and with the limit off to 5.
    auto checked = [&] {
        int n = 0;
        for (const QString &l : links)
            n += checker.status(l) == 2 ? 1 : 0;
        return n;
    };
    checker.runToEnd();
    EXPECT_EQ(checked(), 2);
    // The total covers what this run takes on, 2, and not the 5 links in the queue.
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS), 2);
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED), 2);
    EXPECT_EQ(server.requestCount(), 2);
    checker.runToEnd();
    EXPECT_EQ(checked(), 4);
    checker.a.PMQSetInteger(checker.cfg, QVE_CFG_LINKCHECK_4016, 0); // no limit
    checker.runToEnd();
    EXPECT_EQ(checked(), 5);
}

// Just enough HTTP/2 over TLS for one exchange: a listener that offers only
// "h2" reads the client's preface and frames up to its first request and
// answers that stream 200, with no body.
struct Http2Exchange {
    QByteArray protocol; // negotiated by ALPN
    int stream = 0;      // of the request answered
};

// Hands out the raw descriptor instead of a ready-made QTcpSocket, because the TLS socket has to
// be set up on it by hand. Only the first connection is kept; later ones are closed at once.
class OneConnectionServer : public QTcpServer {
public:
    qintptr descriptor = -1;

protected:
    void incomingConnection(qintptr d) override
    {
        if (descriptor < 0)
            descriptor = d;
        else
            ::close(int(d));
    }
};

// The stream of the client's first HEADERS frame once the preface and that
// frame have arrived, else 0.
int firstRequestStream(const QByteArray &in)
{
    static const QByteArray preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    constexpr int kFrameHeader = 9, kHeadersFrame = 1;
    // Also true while only part of the preface has arrived. The result 0 makes the caller read
    // more and try again from the start.
    if (!in.startsWith(preface)) return 0;
    for (qsizetype at = preface.size(); at + kFrameHeader <= in.size();) {
        const auto *b = reinterpret_cast<const uchar *>(in.constData() + at);
        // The length is a 24-bit big-endian number that leaves out the 9-byte header. Bytes 00 00
        // 12 mean 18, so the next frame starts 27 bytes further on.
        const qsizetype length = (b[0] << 16) | (b[1] << 8) | b[2];
        if (at + kFrameHeader + length > in.size()) break;
        // The top bit of the stream number is reserved and is masked off; bytes 00 00 00 01 give
        // stream 1. Other frames, such as the client's SETTINGS, are skipped.
        if (b[3] == kHeadersFrame) return ((b[5] & 0x7F) << 24) | (b[6] << 16) | (b[7] << 8) | b[8];
        at += kFrameHeader + length;
    }
    return 0;
}

// Runs on its own thread without an event loop, hence the blocking wait calls. Every early return
// destroys the socket and so ends the connection, which the client sees as a failed request.
void serveOneHttp2Exchange(std::promise<quint16> port, Http2Exchange &seen)
{
    OneConnectionServer server;
    // The promise is fulfilled in either case, with 0 when listening failed; the test would
    // otherwise wait for the port for ever.
    port.set_value(server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0);
    if (!server.waitForNewConnection(60000) || server.descriptor < 0) return;
    QSslSocket socket;
    socket.setSocketDescriptor(server.descriptor);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QFile cert(qvFixture(QStringLiteral("tls/localhost.pem"))), key(qvFixture(QStringLiteral("tls/localhost.key")));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return;
    config.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    // With "h2" as the only protocol on offer, the client cannot agree on HTTP/1.1 through ALPN.
    config.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2});
    socket.setSslConfiguration(config);
    socket.startServerEncryption();
    if (!socket.waitForEncrypted(60000)) return;
    seen.protocol = socket.sslConfiguration().nextNegotiatedProtocol();
    QByteArray in;
    for (;;) {
        in += socket.readAll(); // the request may have come with the end of the handshake
        // The assignment is intended: the loop ends as soon as the stream number is no longer 0.
        if ((seen.stream = firstRequestStream(in))) break;
        if (!socket.waitForReadyRead(60000)) return;
    }
    // The stream number in network byte order; stream 1 becomes 00 00 00 01.
    const char stream[] = {char(seen.stream >> 24), char(seen.stream >> 16), char(seen.stream >> 8), char(seen.stream)};
    QByteArray out = QByteArray::fromHex("000000040000000000"); // SETTINGS
    out += QByteArray::fromHex("000000040100000000");           // SETTINGS, ACK
    // Length 1, type 1, flags 5 = 1 + 4. These five bytes and the four of the stream number form
    // the 9-byte header; the single byte added after them is the whole payload.
    out += QByteArray::fromHex("0000010105");                   // HEADERS, END_STREAM | END_HEADERS
    out += QByteArray(stream, 4);
    out += char(0x88); // ":status: 200" from the static table
    // This only fills the socket's buffer. The bytes go out in the waitForReadyRead below, so that
    // loop is needed for the answer too.
    socket.write(out);
    // The client keeps the connection until its run ends.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
        socket.readAll();
}

TEST(EngineLinkCheck, SpeaksHttp2WhereTlsOffersIt)
{
    std::promise<quint16> portPromise;
    std::future<quint16> port = portPromise.get_future();
    Http2Exchange seen;
    std::thread server(serveOneHttp2Exchange, std::move(portPromise), std::ref(seen));
    // Blocks until the server thread is listening, so the client cannot connect too early.
    const quint16 p = port.get();
    {
        // The handshake runs in a test thread: slow under sanitizers on a busy machine.
        Checker checker("robots_txt = no\nconnect_timeout = 60\nrequest_timeout = 60\nca_file = " +
                        LoopbackHttpServer::testCaFile().toUtf8() + "\n");
        const QString link = QStringLiteral("https://localhost:%1/h2").arg(p);
        if (p) {
            checker.queue(link);
            checker.runToEnd();
            EXPECT_EQ(checker.status(link), 2) << checker.text(QVE_CACHE_STATUS_TEXT, link).toStdString();
            EXPECT_EQ(checker.text(QVE_CACHE_STATUS_TEXT, link), "200 OK");
        }
    }
    // Joined before any ASSERT can leave the test, since destroying a thread that is still
    // joinable ends the program. It also makes reading seen safe from here on.
    server.join();
    ASSERT_NE(p, 0);
    EXPECT_EQ(seen.protocol, QSslConfiguration::ALPNProtocolHTTP2);
    // Streams opened by a client have odd numbers, and the first request is expected on 1.
    EXPECT_EQ(seen.stream, 1);
}

// Last: freeing everything ends the run and the engine's state with it.
TEST(EngineLinkCheck, FreeingEverythingDuringARunReturnsSoon)
{
    LoopbackHttpServer server;
    HttpRoute silent;
    silent.neverAnswer = true;
    server.setHandler([silent](const HttpRequest &) -> std::optional<HttpRoute> { return silent; });
    Checker checker("robots_txt = no\n");
    for (int i = 0; i < 5; ++i)
        checker.queue(server.url(QStringLiteral("/never%1").arg(i)));
    // Taken before the stalling link is queued, as the baseline for the wait below.
    const int stalledBefore = gStalledLookups.load();
    checker.queue(server.urlWithHost(QStringLiteral("freed.stall.test"), QStringLiteral("/x")));
    ASSERT_EQ(checker.start(), 0);
    // Together with the next wait this makes sure that the run hangs in both ways, in a request
    // without an answer and in a name lookup, before everything is freed.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitForStalledLookups(stalledBefore + 1));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(checker.a.PMQFreeHandle(0, QVE_FREE_ALL), 0);
    EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(checker.a.PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING), 0);
    // Comes after the time was taken, so the lookup was still hanging while the engine shut down.
    // It then lets the sleeping thread finish without waiting out its 30 seconds.
    releaseStalledLookups();
}

} // namespace
