// The link checker against a generated site on the loopback server: 1,000
// pages of 20 links each (about 5,000 addresses) with 404, 410 and 500 pages,
// redirect chains, anchors present and missing, and a robots.txt.
//
// (a) the server's limit: a plain keep-alive client loop, 10 connections,
//     GET over every address once;
// (b) the engine: every page's links queued as the program queues them, one
//     link-check run with 10 parallel requests and 10 per host, timed from
//     the start to the completion command.
// Prints requests/s and links/s of both and the ratio, the same run with the
// default settings, and the peak memory of a run over 100,000 queued entries,
// of 10,000 local entries (paths and file: addresses) and of 100,000 entries
// in offline mode (both answered without a request).
// Fails unless every broken link, and nothing else, is reported broken.
#include <curl/curl.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "bench_goal.h"
#include "bench_memory.h"
#include "engine_loader.h"
#include "http/qv_test_http_server.h"

using qvtest::HttpRequest;
using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

namespace {

constexpr int kPages = 1000;
constexpr int kLinksPerPage = 20;
// Addresses 0 to 999 are the pages themselves. The other 4,000 spread over 20 residues, 200
// addresses to each: 200 of every error status, of good anchors, of missing anchors and of blocked
// paths, 400 redirect chains and 2,400 assets.
constexpr int kPool = 5000;
constexpr int kBigQueue = 100'000;
constexpr int kLocalEntries = 10'000, kOfflineEntries = 100'000;

enum class Kind { Page, Asset, NotFound, Gone, Error, Chain, AnchorOk, AnchorMissing, Blocked };

// Address number i of the pool: what it is and the path that serves it.
Kind kindOf(int i)
{
    // The page range is tested before the residues: 20 is a page, while 1000, which also leaves 0,
    // is a 404 address.
    if (i < kPages) return Kind::Page;
    switch (i % 20) {
    case 0: return Kind::NotFound;
    case 1: return Kind::Gone;
    case 2: return Kind::Error;
    case 3:
    case 4: return Kind::Chain;
    case 5: return Kind::AnchorOk;
    case 6: return Kind::AnchorMissing;
    case 7: return Kind::Blocked;
    default: return Kind::Asset;
    }
}

QString pathOf(int i)
{
    switch (kindOf(i)) {
    case Kind::Page: return QStringLiteral("/p%1").arg(i);
    case Kind::NotFound: return QStringLiteral("/missing/%1").arg(i);
    case Kind::Gone: return QStringLiteral("/gone/%1").arg(i);
    case Kind::Error: return QStringLiteral("/error/%1").arg(i);
    case Kind::Chain: return QStringLiteral("/r1/%1").arg(i);
    // The number wraps onto an existing page: 1005 gives /p5#sec0. i % 5 stays below the five
    // section ids that pageBody() writes, so the two belong together.
    case Kind::AnchorOk: return QStringLiteral("/p%1#sec%2").arg(i % kPages).arg(i % 5);
    // 1006 gives /p6#nope1006. The page answers 200 and no heading carries that id, so the miss
    // shows only in the body, not in the HTTP status.
    case Kind::AnchorMissing: return QStringLiteral("/p%1#nope%2").arg(i % kPages).arg(i);
    case Kind::Blocked: return QStringLiteral("/private/%1").arg(i);
    default: return QStringLiteral("/asset/%1.png").arg(i);
    }
}

// The pool numbers of a page's links: spread so that every address is used.
std::vector<int> linksOf(int page)
{
    // 7919 leaves 19 when divided by 20, so the 20 values of k hit every residue of 20 once, while
    // page * 20 steps through the multiples of 20 below 5,000. Over 1,000 pages each address is
    // therefore named exactly four times. Page 1 starts with 20, then 7939 % 5000 = 2939. Another
    // step or pool size can leave addresses unqueued, and main() checks the status of all of them.
    std::vector<int> out;
    for (int k = 0; k < kLinksPerPage; ++k)
        out.push_back((page * kLinksPerPage + k * 7919) % kPool);
    return out;
}

QByteArray pageBody(int page)
{
    QByteArray b = "<!DOCTYPE html><html><head><title>p</title></head><body>";
    for (int s = 0; s < 5; ++s)
        b += "<h2 id=\"sec" + QByteArray::number(s) + "\">Section</h2><p>text</p>";
    for (int link : linksOf(page))
        b += "<a href=\"" + pathOf(link).toUtf8() + "\">x</a>";
    return b + "</body></html>";
}

void serveSite(LoopbackHttpServer &server)
{
    server.route("/robots.txt", HttpRoute::ok("User-agent: *\nDisallow: /private/\n", "text/plain"));
    server.setHandler([](const HttpRequest &r) -> std::optional<HttpRoute> {
        const QByteArray &p = r.path;
        // Tested before "/p", which is a prefix of "/private/" too; the other way round a blocked
        // path would be answered with a page.
        if (p.startsWith("/private/")) return HttpRoute::ok("PNG", "image/png");
        if (p.startsWith("/p")) return HttpRoute::ok(pageBody(p.mid(2).toInt()));
        if (p.startsWith("/missing/")) return HttpRoute::withStatus(404);
        if (p.startsWith("/gone/")) return HttpRoute::withStatus(410);
        if (p.startsWith("/error/")) return HttpRoute::withStatus(500);
        // A chain takes two hops with different codes: /r1/1003 goes by 302 to /r2/1003, then by
        // 307 to /asset/1003.png. mid(4) cuts the four characters of "/r1/" or "/r2/".
        if (p.startsWith("/r1/")) return HttpRoute::redirect(302, "/r2/" + p.mid(4));
        if (p.startsWith("/r2/")) return HttpRoute::redirect(307, "/asset/" + p.mid(4) + ".png");
        if (p.startsWith("/asset/")) return HttpRoute::ok("PNG", "image/png");
        return std::nullopt;
    });
}

// The cache status main() demands for address i: 3 for the 404, 410 and 500 answers, 4 where the
// anchor is missing or robots.txt disallows the path, 2 for the rest. A redirect chain counts by
// its end, an asset, so it is 2.
int64_t expectedStatus(int i)
{
    switch (kindOf(i)) {
    case Kind::NotFound:
    case Kind::Gone:
    case Kind::Error: return 3;
    case Kind::AnchorMissing:
    case Kind::Blocked: return 4;
    default: return 2;
    }
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// (a): 10 threads, one kept-alive connection each.
double plainClientSeconds(const LoopbackHttpServer &server, const std::vector<QString> &urls)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t) {
        // Thread t takes addresses t, t + 10, t + 20 and so on, so no address is fetched twice and
        // no lock is needed. t is captured by value because the loop variable moves on; the other
        // captures are references, valid because the threads are joined before the function
        // returns.
        threads.emplace_back([&, t] {
            CURL *h = curl_easy_init();
            // The plus sign turns the lambda into a plain function pointer, which a variadic call
            // like curl_easy_setopt() needs. Returning s * n reports the whole block as consumed;
            // a smaller number would make curl abort the transfer.
            curl_easy_setopt(
                h, CURLOPT_WRITEFUNCTION, +[](char *, size_t s, size_t n, void *) { return s * n; });
            for (size_t i = size_t(t); i < urls.size(); i += 10) {
                // The fragment is cut off because it is not part of a request. Redirects are not
                // followed, curl's default, so one address costs one request here. Reusing the
                // handle is what keeps the connection open between requests.
                const QByteArray u = server.url(urls[i].section(QLatin1Char('#'), 0, 0)).toUtf8();
                curl_easy_setopt(h, CURLOPT_URL, u.constData());
                curl_easy_perform(h);
            }
            curl_easy_cleanup(h);
        });
    }
    for (auto &t : threads)
        t.join();
    return seconds(std::chrono::steady_clock::now() - start);
}

// gDoneLock guards gCompleted. onCommand() sets the flag on one exact command text and lets other
// commands pass, and engineSeconds() waits for it.
std::mutex gDoneLock;
std::condition_variable gDone;
bool gCompleted = false;

int32_t onCommand(const char16_t *command)
{
    if (QString::fromUtf16(command) == QStringLiteral("-LinkCheckMessage 101")) {
        std::lock_guard<std::mutex> lock(gDoneLock);
        gCompleted = true;
        gDone.notify_all();
    }
    return 0;
}

// Replaces the whole engine configuration file, so settings from an earlier call do not linger.
// The path follows HOME, which main() must have pointed at its temporary folder first.
void writeConf(const QByteArray &text)
{
    const QString folder = QDir::homePath() + QStringLiteral("/.config/Trinavel/Quorvale/21/engine");
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/linkchecker.conf"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
}

// (b): queues the links and times one run to its completion command.
double engineSeconds(EngineApi &a, int64_t cfg, size_t count, const std::function<QString(size_t)> &link)
{
    // Empties the engine's link cache, so a run cannot answer from the one before. It also means
    // that statuses have to be read before the next call.
    a.PMQSetInteger3(QVE_ENGINE_LINKS, 0);
    for (size_t n = 0; n < count; ++n) {
        const std::u16string t = link(n).toStdU16String();
        // The returned index names the queue entry that the following calls fill in. Queueing lies
        // outside the measured time; the clock starts just before PMQRunJob().
        const int32_t i = a.PMQSetString3W(QVE_ENGINE_QUEUE_LINK, t.c_str());
        a.PMQSetString7W(QVE_QUEUE_AGENT, i, u"Quorvale/21.04");
        a.PMQSetString7W(QVE_QUEUE_LANGUAGE, i, u"en");
        a.PMQSetString7W(QVE_QUEUE_USER, i, u"");
        a.PMQSetFlag6(QVE_QUEUE_FLAGS, i, QVE_QUEUE_HOLD, 0);
    }
    // Reset before the job starts, or the completion of the previous run would end this wait at
    // once.
    gCompleted = false;
    const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
    a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_LINKCHECK_RUN);
    a.PMQSetStringW(job, QVE_JOB_LINE, u"1");
    a.PMQSetStringW(job, QVE_JOB_LINE, u"32769");
    const auto start = std::chrono::steady_clock::now();
    a.PMQRunJob(nullptr, cfg, job, 0);
    std::unique_lock<std::mutex> lock(gDoneLock);
    // The predicate is tested before sleeping, so a completion that arrives before the wait begins
    // is not missed.
    gDone.wait(lock, [] { return gCompleted; });
    return seconds(std::chrono::steady_clock::now() - start);
}

// Linux gives ru_maxrss in kilobytes. It is a high-water mark that does not fall, so a difference
// of two readings shows only how far a run rose above the earlier peak.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main()
{
    QTemporaryDir home;
    // Done before the engine is loaded. With XDG_CONFIG_HOME unset, the configuration folder falls
    // back to .config under HOME, where writeConf() writes.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    // Called while there is one thread of ours, before plainClientSeconds() starts its workers.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    LoopbackHttpServer server;
    if (!server.ok()) return 1;
    serveSite(server);
    server.setRecording(false);
    EngineApi &a = engineApi();
    if (!a.module) return 1;
    a.PMQSetPointer(QVE_CALLBACK_COMMAND, reinterpret_cast<void *>(&onCommand));
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);

    std::vector<QString> unique;
    for (int i = 0; i < kPool; ++i)
        unique.push_back(pathOf(i));
    std::vector<QString> queued; // page by page, duplicates across pages as the program queues them
    for (int p = 0; p < kPages; ++p)
        for (int link : linksOf(p))
            queued.push_back(server.url(pathOf(link)));

    server.clearRequests();
    const double plain = plainClientSeconds(server, unique);
    const int plainRequests = server.requestCount();

    writeConf("connections_per_host = 10\n");
    a.PMQSetInteger(cfg, QVE_CFG_LINKCHECK_THREADS, 10);
    server.clearRequests();
    auto fromQueued = [&](size_t n) { return queued[n]; };
    // The connection count is compared with its value before the run, since clearRequests() is
    // relied on for the request count alone.
    const int connectionsBefore = server.connectionCount();
    const double engine = engineSeconds(a, cfg, queued.size(), fromQueued);
    const int engineRequests = server.requestCount();
    const int engineConnections = server.connectionCount() - connectionsBefore;

    int wrong = 0;
    for (int i = 0; i < kPool; ++i) {
        const std::u16string key = server.url(pathOf(i)).toStdU16String();
        // -9 is no expected status, so an address for which the lookup writes nothing counts as
        // wrong. The first five mismatches are printed, and the rest are still counted.
        int64_t status = -9;
        a.PMQGetInteger5W(QVE_CACHE_STATUS, key.c_str(), &status);
        if (status != expectedStatus(i)) {
            if (++wrong <= 5) std::printf("wrong status %lld for %s\n", (long long)status, qPrintable(pathOf(i)));
        }
    }

    // Both changes of run (b) are undone for the default run: the file with 10 per host goes, and
    // a new configuration lacks the 10 threads set on cfg.
    QFile::remove(QDir::homePath() + QStringLiteral("/.config/Trinavel/Quorvale/21/engine/linkchecker.conf"));
    const int64_t defaults = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    const double byDefault = engineSeconds(a, defaults, queued.size(), fromQueued);

    std::printf("site: %d pages x %d links, %d addresses, %zu queued entries\n", kPages, kLinksPerPage, kPool,
                queued.size());
    std::printf("(a) plain keep-alive client, 10 connections: %d requests in %.2f s = %.0f requests/s\n", plainRequests,
                plain, plainRequests / plain);
    std::printf("(b) engine, 10 parallel, 10 per host: %d requests in %.2f s = %.0f requests/s, %.0f links/s "
                "(%.0f queued entries/s)\n",
                engineRequests, engine, engineRequests / engine, kPool / engine, queued.size() / engine);
    std::printf("    over %d connections\n", engineConnections);
    // Rates are compared, not times, because the two sides may send different numbers of requests:
    // the plain client stops at a redirect.
    const double linkRatio = (engineRequests / engine) / (plainRequests / plain);
    bench::goalLine(linkRatio >= 0.5, "ratio (b)/(a) requests/s: %.2f (goal >= 0.5)\n", linkRatio);
    bench::goalLine(engineRequests / engine >= 436, "(b) %.0f requests/s (goal >= 436)\n", engineRequests / engine);
    std::printf("default settings: %.2f s = %.0f links/s\n", byDefault, kPool / byDefault);

    // Peak memory over 100,000 queued entries, checked to the end.
    server.setHandler([](const HttpRequest &) -> std::optional<HttpRoute> { return HttpRoute::ok("x"); });
    writeConf("connections_per_host = 10\nrobots_txt = no\n");
    // clear() alone would keep the capacity. The 100,000 addresses are then made one by one in the
    // lambda, so no list of them adds to the measured peak. fromQueued reads this vector and must
    // not be used from here on.
    queued.clear();
    queued.shrink_to_fit();
    const long before = peakKb();
    const double manySeconds = engineSeconds(a, cfg, kBigQueue, [&](size_t n) {
        return server.url(QStringLiteral("/m/%1/some/longer/path/page.html").arg(n));
    });
    const double manyMb = (peakKb() - before) / 1024.0;
    bench::goalLine(manyMb < 100.0,
                    "100,000 queued entries: checked in %.1f s, peak memory of the process %.1f MB, %.1f MB above "
                    "its peak before (goal < 100 MB)\n",
                    manySeconds, peakKb() / 1024.0, manyMb);

    // Entries answered without a request: every one gets its status; the
    // peak is the run's own (reset to the resident size before it).
    QTemporaryDir local;
    struct Unrequested {
        const char *name;
        int count;
        bool offline;
    };
    for (const Unrequested &u :
         {Unrequested{"local entries", kLocalEntries, false}, Unrequested{"offline entries", kOfflineEntries, true}}) {
        a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, u.offline ? 1 : 0);
        // Used for queueing and again for the lookup, so both give the same key text. Local
        // entries alternate: even numbers are plain paths, odd ones file: addresses.
        auto entry = [&](size_t n) {
            if (u.offline) return QStringLiteral("http://offline.test/p%1.html").arg(n);
            const QString path = local.filePath(QStringLiteral("f%1.html").arg(n));
            return n % 2 ? QUrl::fromLocalFile(path).toString() : path;
        };
        // One local file in a hundred is created, 100 of 10,000; the others are missing. Offline
        // entries need none.
        for (int n = 0; u.offline ? false : n < u.count; n += 100) {
            QFile f(local.filePath(QStringLiteral("f%1.html").arg(n)));
            f.open(QIODevice::WriteOnly);
        }
        // If the reset fails, VmHWM still holds the peak since the process started, and the
        // printed line says so.
        const bool reset = benchResetPeak();
        const int64_t base = benchStatusKb("VmRSS");
        const double took = engineSeconds(a, cfg, size_t(u.count), entry);
        const int64_t peak = benchStatusKb("VmHWM");
        int answered = 0;
        for (int n = 0; n < u.count; ++n) {
            const std::u16string key = entry(size_t(n)).toStdU16String();
            int64_t status = -9;
            a.PMQGetInteger5W(QVE_CACHE_STATUS, key.c_str(), &status);
            // Any status from 1 up counts as answered, good or broken, since most of the local
            // files do not exist. A shortfall is printed but leaves the exit code alone.
            if (status >= 1) ++answered;
        }
        std::printf("%d %s: %d answered in %.2f s; peak memory of the process %.1f MB, %.1f MB above the resident "
                    "size before%s\n",
                    u.count, u.name, answered, took, double(peak) / 1024.0, double(peak - base) / 1024.0,
                    reset ? "" : " (peak not reset: counted from the process start)");
        if (answered != u.count)
            std::printf("FINDING: %d of %d %s got no status\n", u.count - answered, u.count, u.name);
    }
    a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, 0);

    std::printf("wrong statuses: %d\n", wrong);
    a.PMQFreeHandle(0, QVE_FREE_ALL);
    return wrong == 0 ? 0 : 1;
}
