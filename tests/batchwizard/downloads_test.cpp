// URL targets of a batch job fetched from a loopback server and checked by
// the built engine: retries by the retry table, redirects followed with one
// line per hop, failures that leave the target unprocessed, style sheets
// served as text, the engine's cookies both ways,
// credentials kept to their origin, a body over the cap, and a stop with
// requests in flight.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "batchwizard/wiz_BatchJobDownloads.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "http/qv_hostile_http_server.h"
#include "http/qv_recording_proxy.h"
#include "http/qv_test_http_server.h"
#include "qv_engine_program.h"

namespace {

using T = BatchWizTargetClass;
using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

const QByteArray kPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><title>ok</title></head><body><p>fine</p></body></html>\n";

class Downloads : public QvEngineProgramTest<QCoreApplication> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        options.Flags40 &= ~BatchWizClass::F40_VERBOSITY_MAX;
        options.Flags2 &= ~BatchWizClass::F2_VERBOSITY_MIN;
    }
    void add(const QString &url)
    {
        ASSERT_EQ(BatchWizardJob::addTarget(nullptr, list, url.toStdU16String().c_str(), BatchWizardJob::ADD_URL),
                  BatchWizardJob::ADD_ADDED);
    }
    struct Run {
        std::vector<std::u16string> lines;
        std::map<std::u16string, const T *> targets;
        uint64_t docs = 0;
        std::unique_ptr<BatchWizardJob> job;
        std::unique_ptr<KyHeadlessBatchHost> host;
    };
    Run run(std::function<void(BatchWizardJob &, KyHeadlessBatchHost &)> during = {})
    {
        Run r;
        auto m = std::make_shared<std::mutex>();
        auto *lines = &r.lines;
        r.host = std::make_unique<KyHeadlessBatchHost>([m, lines](const KyHeadlessBatchHost::Line &l) {
            std::lock_guard<std::mutex> lock(*m);
            lines->push_back(str(l.text));
        });
        r.job = std::make_unique<BatchWizardJob>(r.host.get(), options, listOptions.get(), &list);
        r.job->setWorkerCount(2);
        std::thread side;
        if (during) side = std::thread([&] { during(*r.job, *r.host); });
        r.job->run();
        if (side.joinable()) side.join();
        r.host->drain(&r.job->progress());
        for (uint64_t i = 0; i < r.job->targetList().size(); ++i) {
            const T *t = r.job->targetList().at(i);
            r.targets[str(t->Target)] = t;
        }
        r.docs = r.job->docCount;
        return r;
    }
    // Lines holding piece, up to the repeat of the important ones at the end.
    static int count(const Run &r, const std::u16string &piece)
    {
        int n = 0;
        for (const auto &l : r.lines) {
            if (l == u"-----------") break;
            if (l.find(piece) != std::u16string::npos) ++n;
        }
        return n;
    }
    static std::string dump(const Run &r)
    {
        std::string all;
        for (const auto &l : r.lines)
            all += QString::fromStdU16String(l).toStdString() + "\n";
        return all;
    }
    std::u16string u(const char *path, int listener = 0) const
    {
        return server.url(QString::fromLatin1(path), listener).toStdU16String();
    }

    LoopbackHttpServer server{{LoopbackHttpServer::Http, LoopbackHttpServer::Http}};
    BatchWizTargetArray list;
    BatchWizClass options;
    std::unique_ptr<batchwizclass2> listOptions; // with user functions
};

TEST_F(Downloads, RetriesRedirectsFailuresAndMediaTypes)
{
    server.routeSequence("/flaky.html", {HttpRoute::withStatus(500), HttpRoute::withStatus(500), HttpRoute::ok(kPage)});
    server.route("/moved.html", HttpRoute::redirect(302, "/page.html"));
    server.route("/perm.html", HttpRoute::redirect(301, "/page.html"));
    server.route("/page.html", HttpRoute::ok(kPage));
    server.route("/gone.html", HttpRoute::withStatus(404, "<p>no</p>"));
    server.route("/style.css", HttpRoute::ok("p { color: red; }\n", "text/plain"));
    server.route("/a%20b.html", HttpRoute::ok(kPage));
    for (const char *p : {"/flaky.html", "/moved.html", "/perm.html", "/gone.html", "/style.css", "/a b.html"})
        add(server.url(QString::fromLatin1(p)));
    const Run r = run();
    const std::string all = dump(r);

    // 500 twice: two retry lines, then the third try completes.
    EXPECT_EQ(count(r, u"Will retry up to 3 times."), 2) << all;
    EXPECT_EQ(count(r, u"Requested (Try #3): \"" + u("/flaky.html") + u"\"."), 1) << all;
    EXPECT_EQ(count(r, u"Completed request for \"" + u("/flaky.html") + u"\". Status: 200"), 1) << all;
    // 302 and 301 are both followed, one line per hop, and the final 200 decides.
    EXPECT_EQ(count(r, u"The request for \"" + u("/moved.html") + u"\" was redirected to \"" + u("/page.html")), 1);
    EXPECT_EQ(count(r, u"The request for \"" + u("/perm.html") + u"\" was redirected to \"" + u("/page.html")), 1);
    EXPECT_EQ(count(r, u"Completed request for \"" + u("/perm.html") + u"\". Status: 200"), 1) << all;
    // 404: no retry, not processed.
    EXPECT_EQ(count(r, u"An error occurred for the request \"" + u("/gone.html") + u"\"."), 1) << all;
    EXPECT_EQ(count(r, u"This target will not be processed (tried 1 time)."), 1) << all;
    EXPECT_EQ(count(r, u"Validating: \"" + u("/gone.html")), 0);
    // A space goes out as %20.
    EXPECT_EQ(server.requestsFor("/a%20b.html").size(), 1);
    // text/plain from a ".css" address is checked as a style sheet.
    const auto css = r.targets.find(u("/style.css"));
    ASSERT_NE(css, r.targets.end());
    EXPECT_TRUE(css->second->TargetState & T::STATE_DOWNLOAD_1);
    // Five documents reached the engine work: all but the 404.
    EXPECT_EQ(count(r, u"Validating: "), 5) << all;
    EXPECT_EQ(count(r, u"Initiated a total of 6 URL downloads."), 1) << all;
    EXPECT_EQ(r.lines.back(), u"Processing complete. Tip: Press Ctrl+R to open or re-open the last report file.");
}

// A hand-written list may give an address without its request options.
TEST_F(Downloads, AnAddressWithoutItsRequestIsFetchedWithTheDefaults)
{
    server.route("/page.html", HttpRoute::ok(kPage));
    add(server.url(QStringLiteral("/page.html")));
    list.at(0)->Request.reset();
    const Run r = run();
    const std::string all = dump(r);
    EXPECT_EQ(count(r, u"Completed request for \"" + u("/page.html") + u"\". Status: 200"), 1) << all;
    EXPECT_EQ(count(r, u"fiecptr"), 0) << all;
    EXPECT_EQ(r.docs, 1u) << all;
}

TEST_F(Downloads, CookiesGoThroughTheEngineAndCredentialsStayAtTheirOrigin)
{
    server.route("/a-set.html", HttpRoute::ok(kPage).header("Set-Cookie", "session=s3cret; Path=/"));
    server.route("/b.html", HttpRoute::ok(kPage));
    const QByteArray elsewhere = server.url("/page.html", 1).toLatin1();
    server.route("/private/page.html", HttpRoute::withStatus(401).header("WWW-Authenticate", "Basic realm=\"x\""));
    server.route("/private/away.html", HttpRoute::redirect(302, elsewhere));
    server.route("/page.html", HttpRoute::ok(kPage), server.port(1));
    options.MaxConcurrentHTTPRequests = 1; // one request at a time: the cookie is stored before the next goes
    add(server.url("/a-set.html"));
    add(server.url("/b.html"));
    // A target with credentials for its own folder on listener 0.
    for (const char *p : {"/private/page.html", "/private/away.html"}) {
        const std::u16string text = server.url(QString::fromLatin1(p)).toStdU16String();
        T *t = reinterpret_cast<T *>(BatchWizardJob::addTarget(
            nullptr, list, text.c_str(), BatchWizardJob::ADD_URL | BatchWizardJob::ADD_RETURN_TARGET));
        ASSERT_NE(t, nullptr);
        t->Request->setUsername(StrStore(u"bob"));
        t->Request->setPassword(StrStore(u"pw"));
        t->Request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    }
    const Run r = run();
    const std::string all = dump(r);

    const auto second = server.requestsFor("/b.html");
    ASSERT_EQ(second.size(), 1) << all;
    EXPECT_EQ(second.first().header("Cookie"), "session=s3cret");
    for (const auto &l : r.lines)
        EXPECT_EQ(l.find(u"s3cret"), std::u16string::npos) << all;
    // The challenge of the target's own origin is answered once; the other
    // origin never sees the credentials.
    const auto challenged = server.requestsFor("/private/page.html");
    ASSERT_EQ(challenged.size(), 2) << all;
    EXPECT_EQ(challenged.last().header("Authorization"), "Basic " + QByteArray("bob:pw").toBase64());
    const auto away = server.requestsFor("/page.html");
    ASSERT_EQ(away.size(), 1) << all;
    EXPECT_EQ(away.first().port, server.port(1));
    EXPECT_FALSE(away.first().hasHeader("Authorization"));
}

// A user function may store a received cookie for another address: the
// engine then holds it for that address and not for the one that set it.
TEST_F(Downloads, TheCookieHookDecidesWhereACookieIsStored)
{
    server.route("/a-set.html", HttpRoute::ok(kPage).header("Set-Cookie", "moved=yes; Path=/"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString functions = dir.filePath("functions.txt");
    QFile f(functions);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString elsewhere = server.urlWithHost(QStringLiteral("localhost"), QStringLiteral("/"));
    f.write("function onCookieReceived() { $ocr_url = \"" + elsewhere.toUtf8() + "\"; }\n");
    f.close();
    listOptions = std::make_unique<batchwizclass2>();
    listOptions->functionsFile = StrStore(functions);
    add(server.url("/a-set.html"));
    const Run r = run();
    ASSERT_EQ(server.requestsFor("/a-set.html").size(), 1) << dump(r);
    auto cookiesFor = [](const QString &url) {
        QString out;
        if (void *o = KyEngine::PMQGetCookies(url.toStdU16String().c_str())) {
            out = QString::fromUtf16(static_cast<const char16_t *>(o));
            KyEngine::PMQFreeObject(o);
        }
        return out;
    };
    EXPECT_TRUE(cookiesFor(server.urlWithHost(QStringLiteral("localhost"), QStringLiteral("/b.html")))
                    .contains(QStringLiteral("moved=yes")));
    EXPECT_FALSE(cookiesFor(server.url(QStringLiteral("/b.html"))).contains(QStringLiteral("moved=yes")));
}

TEST_F(Downloads, ABodyOverTheCapIsNotProcessed)
{
    // Announced beyond the cap: the download stops at its first bytes.
    HttpRoute huge = HttpRoute::ok(QByteArray(64 * 1024, 'x'));
    huge.dripBytes = 16 * 1024;
    huge.dripIntervalMs = 20;
    huge.header("Content-Length", QByteArray::number(BatchJobDownloads::kBodyCap + 1));
    server.route("/huge.html", huge);
    add(server.url("/huge.html"));
    const Run r = run();
    const std::string all = dump(r);
    EXPECT_EQ(
        count(r, u"is larger than 67108864 bytes, so its download was stopped. This target will not be processed."), 1)
        << all;
    EXPECT_EQ(r.docs, 0u) << all;
    EXPECT_EQ(server.requestsFor("/huge.html").size(), 1); // no retry
}

// Bodies that break after a good status line are failures with their reason,
// never documents: a gzip bomb, a body short of its Content-Length, a redirect
// loop and a stream without end.
TEST_F(Downloads, BrokenBodiesAreNeverChecked)
{
    qvtest::HostileHttpServer hostile;
    ASSERT_TRUE(hostile.ok());
    struct Case {
        const char *path;
        const char16_t *reason;
    } cases[] = {
        {"/gzip-bomb", u"refused as a decompression bomb"},
        {"/bad-chunk",
         u"Reason: the server's chunked body was malformed: a chunk size that is not a hexadecimal number"},
        {"/bad-chunk?cut=1", u"Reason: the server's chunked body ended before its last chunk"},
        {"/short?claim=1000&send=10", u"Reason: incomplete body: 10 of the 1000 bytes its Content-Length announced"},
        {"/loop", u"Reason: redirect limit: more than 20 redirects."},
        {"/huge?chunked=1", u"is larger than 67108864 bytes, so its download was stopped."},
    };
    for (const Case &c : cases)
        add(hostile.url(QString::fromLatin1(c.path)));
    const Run r = run();
    const std::string all = dump(r);
    for (const Case &c : cases)
        EXPECT_GE(count(r, c.reason), 1) << c.path << "\n" << all;
    EXPECT_EQ(count(r, u"Validating: "), 0) << all;
    EXPECT_EQ(r.docs, 0u) << all;
    for (const auto &[name, t] : r.targets)
        EXPECT_FALSE(t->TargetFlags & T::FLAG_PROCESSED && !(t->TargetState & T::STATE_ENGINE_FAILED))
            << QString::fromStdU16String(name).toStdString();
}

// A body that breaks its declared charset never reaches the engine; its
// target names the check's finding and the run goes on.
TEST_F(Downloads, ABodyNotInItsCharsetIsNotChecked)
{
    server.route("/broken.html", HttpRoute::ok("<!DOCTYPE html>\n<p>caf\xE9 \xFF</p>\n"));
    server.route("/latin.html", HttpRoute::ok("<!DOCTYPE html>\n<p>caf\xE9</p>\n", "text/html; charset=iso-8859-1"));
    add(server.url("/broken.html"));
    add(server.url("/latin.html"));
    const Run r = run();
    const std::string all = dump(r);
    EXPECT_EQ(count(r, u"*** A problem occurred processing the target \"" + u("/broken.html") + u"\". Details: "), 1)
        << all;
    EXPECT_EQ(count(r, u"UTF-8 encoding problem found. Found bad byte(s) at position 22."), 1) << all;
    EXPECT_EQ(count(r, u"*** A problem occurred processing the target \"" + u("/latin.html")), 0) << all;
    EXPECT_EQ(r.docs, 1u) << all;
    const auto broken = r.targets.find(u("/broken.html"));
    ASSERT_NE(broken, r.targets.end());
    EXPECT_TRUE(broken->second->TargetState & T::STATE_ENGINE_FAILED);
}

// A busy server (429, 503) is asked once more after the wait it names.
TEST_F(Downloads, ABusyServerIsAskedOnceMoreAfterItsWait)
{
    const HttpRoute tooMany = HttpRoute::withStatus(429).header("Retry-After", "0");
    server.routeSequence("/busy.html", {tooMany, HttpRoute::ok(kPage)});
    server.routeSequence("/down.html", {HttpRoute::withStatus(503).header("Retry-After", "0"), HttpRoute::ok(kPage)});
    server.route("/always.html", tooMany);
    for (const char *p : {"/busy.html", "/down.html", "/always.html"})
        add(server.url(QString::fromLatin1(p)));
    const Run r = run();
    const std::string all = dump(r);
    EXPECT_EQ(count(r, u"Will retry once."), 3) << all;
    EXPECT_EQ(count(r, u"Completed request for \"" + u("/busy.html") + u"\". Status: 200"), 1) << all;
    EXPECT_EQ(count(r, u"Completed request for \"" + u("/down.html") + u"\". Status: 200"), 1) << all;
    // Still busy on the second try: no third.
    EXPECT_EQ(server.requestsFor("/always.html").size(), 2);
    EXPECT_EQ(count(r, u"This target will not be processed (tried 2 times)."), 1) << all;
    EXPECT_EQ(count(r, u"Validating: "), 2) << all;
}

// Each retry waits on its own timer (a second per failed try) while the
// other pages download: a site whose failing links all fail together takes
// about one round of retry waits, not one round per link.
TEST_F(Downloads, ACrawlWithFailingLinksWaitsOneRetryRoundNotOnePerLink)
{
    constexpr int kPages = 20, kFailing = 8;
    QByteArray index = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>i</title></head><body><p>\n";
    for (int i = 0; i < kPages; ++i)
        index += QStringLiteral("<a href=\"p%1.html\">p</a>\n").arg(i).toUtf8();
    for (int i = 0; i < kFailing; ++i)
        index += QStringLiteral("<a href=\"f%1.html\">f</a>\n").arg(i).toUtf8();
    index += "</p></body></html>\n";
    server.route("/index.html", HttpRoute::ok(index));
    for (int i = 0; i < kPages; ++i)
        server.route(QStringLiteral("/p%1.html").arg(i).toUtf8(), HttpRoute::ok(kPage));
    for (int i = 0; i < kFailing; ++i)
        server.route(QStringLiteral("/f%1.html").arg(i).toUtf8(), HttpRoute::withStatus(500));
    add(server.url("/index.html"));
    list.at(0)->setTargetFlag(T::FLAG_FOLLOW_LINKS, true, 0);
    QElapsedTimer took;
    took.start();
    const Run r = run();
    const int64_t ms = took.elapsed();
    const std::string all = dump(r);
    EXPECT_EQ(count(r, u"Validating: "), 1 + kPages) << all;
    EXPECT_EQ(count(r, u"This target will not be processed (tried 3 times)."), kFailing) << all;
    EXPECT_EQ(server.requestsFor("/f0.html").size(), 3);
    // The waits of one link: 1 s after its first failure, 2 s after its
    // second. One after another they would add up to kFailing times that.
    constexpr int64_t oneRoundMs = 3000, serialMs = kFailing * oneRoundMs;
    EXPECT_GE(ms, oneRoundMs);
    EXPECT_LT(ms, serialMs / 2) << all;
}

// A crawl of one host keeps as many requests running as the options allow,
// and a page's links are requested while other pages still download: here a
// page that never answers holds one client, and the pages linked from its
// sibling are all asked for meanwhile.
TEST_F(Downloads, ACrawlRequestsFollowedPagesWhileOthersStillDownload)
{
    constexpr int kLinked = 4; // with the silent page, 5 requests at once to the host
    HttpRoute silent;
    silent.neverAnswer = true;
    server.route("/index.html",
                 HttpRoute::ok("<!DOCTYPE html>\n<html lang=\"en\"><head><title>i</title></head><body><p>"
                               "<a href=\"slow.html\">s</a> <a href=\"next.html\">n</a></p></body></html>\n"));
    server.route("/slow.html", silent);
    QByteArray next = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>n</title></head><body><p>\n";
    for (int i = 0; i < kLinked; ++i) {
        next += QStringLiteral("<a href=\"n%1.html\">n</a>\n").arg(i).toUtf8();
        server.route(QStringLiteral("/n%1.html").arg(i).toUtf8(), silent);
    }
    server.route("/next.html", HttpRoute::ok(next + "</p></body></html>\n"));
    add(server.url("/index.html"));
    list.at(0)->setTargetFlag(T::FLAG_FOLLOW_LINKS, true, 0);
    options.MaxConcurrentHTTPRequests = 10;
    options.URLDownloadTimeout = 120;
    bool allAsked = false;
    const Run r = run([&](BatchWizardJob &job, KyHeadlessBatchHost &host) {
        allAsked = server.waitForRequests(3 + kLinked, 30000);
        host.jobControl |= KyBatchWizardWindow::CONTROL_STOP;
        job.controlChanged();
    });
    const std::string all = dump(r);
    EXPECT_TRUE(allAsked) << all;
    for (int i = 0; i < kLinked; ++i)
        EXPECT_EQ(server.requestsFor(QStringLiteral("/n%1.html").arg(i).toUtf8()).size(), 1) << i << all;
    EXPECT_EQ(r.docs, 2u) << all; // index and next; the silent ones were stopped
}

// The queue stays bounded: downloads finish faster than the one worker (its
// user function sleeps) takes them, the queue passes 300 and the control
// thread takes a break, told once, until the worker has brought it back to
// 275. A pause meanwhile is told once by the worker.
TEST_F(Downloads, AQueueOverThreeHundredMakesTheControlThreadTakeABreak)
{
    constexpr int kTargets = 400;
    server.setHandler([](const qvtest::HttpRequest &) -> std::optional<HttpRoute> { return HttpRoute::ok(kPage); });
    for (int i = 0; i < kTargets; ++i)
        add(server.url(QStringLiteral("/q%1.html").arg(i)));
    QTemporaryDir dir;
    const QString functions = dir.filePath("functions.txt");
    {
        QFile f(functions);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("function onTargetProcessed() { sleep(8); }\n");
    }
    batchwizclass2 listOptions;
    listOptions.functionsFile = StrStore(functions);
    std::mutex m;
    std::vector<std::u16string> lines;
    std::atomic<int64_t> queuedAfterBreak{-1};
    std::atomic<bool> onBreak{false};
    BatchWizardJob *running = nullptr;
    KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) {
        const std::u16string text = str(l.text);
        // The control thread's first line after its break.
        if (onBreak && queuedAfterBreak < 0 && text.find(u"Taking a break") == std::u16string::npos &&
            text.find(u"Target processed") == std::u16string::npos &&
            text.find(u"Validating") == std::u16string::npos &&
            text.find(u"DLL work thread paused") == std::u16string::npos)
            queuedAfterBreak = running->readyCount.load();
        if (text.find(u"Taking a break because over 300 jobs (") != std::u16string::npos) onBreak = true;
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(text);
    });
    BatchWizardJob job(&host, options, &listOptions, &list);
    running = &job;
    auto seen = [&](const std::u16string &piece) {
        std::lock_guard<std::mutex> lock(m);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const auto &l) { return l.find(piece) != std::u16string::npos; });
    };
    std::thread side([&] {
        for (int i = 0; i < 6000 && !onBreak; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!onBreak) return;
        host.jobControl |= KyBatchWizardWindow::CONTROL_PAUSE;
        job.controlChanged();
        for (int i = 0; i < 400 && !seen(u"DLL work thread paused with "); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        host.jobControl &= ~KyBatchWizardWindow::CONTROL_PAUSE;
        job.controlChanged();
    });
    job.run();
    side.join();
    host.drain(&job.progress());
    std::string all;
    for (const auto &l : lines)
        all += QString::fromStdU16String(l).toStdString() + "\n";
    EXPECT_EQ(seen(u"Taking a break because over 300 jobs ("), 1) << all;
    EXPECT_EQ(seen(u"DLL work thread paused with "), 1) << all;
    EXPECT_GE(queuedAfterBreak.load(), 0) << all;
    EXPECT_LE(queuedAfterBreak.load(), BatchWizardJob::kQueueResume) << all;
    EXPECT_EQ(job.docCount.load(), uint64_t(kTargets)) << all;
}

TEST_F(Downloads, AStopEndsRequestsInFlight)
{
    HttpRoute silent;
    silent.neverAnswer = true;
    server.route("/silent.html", silent);
    server.route("/silent2.html", silent);
    add(server.url("/silent.html"));
    add(server.url("/silent2.html"));
    const Run r = run([this](BatchWizardJob &job, KyHeadlessBatchHost &host) {
        server.waitForRequests(2, 60000);
        host.jobControl |= KyBatchWizardWindow::CONTROL_STOP;
        job.controlChanged();
    });
    const std::string all = dump(r);
    EXPECT_EQ(r.docs, 0u) << all;
    EXPECT_EQ(count(r, u"Validating: "), 0) << all;
    EXPECT_EQ(count(r, u"Will retry"), 0) << all;
    EXPECT_EQ(r.lines.back(), u"Processing complete. Tip: Press Ctrl+R to open or re-open the last report file.");
}

// The list's engine-options file names a proxy: the hook and the file come
// before the first downloads, so the first request already goes through it
// (the address itself is a port where nothing listens).
TEST_F(Downloads, TheFirstPassGoesThroughTheProxyOfTheEngineOptionsFile)
{
    server.setHandler([](const qvtest::HttpRequest &q) -> std::optional<HttpRoute> {
        if (q.target.startsWith("http://")) return HttpRoute::ok(kPage); // asked as a proxy
        return std::nullopt;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString veo = dir.filePath(QStringLiteral("proxy.veo"));
    QFile f(veo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(R"({"format": 1, "values": {"4003": 1}, "texts": {"7002": "127.0.0.1", "7003": "%1"}})")
                .arg(server.port(1))
                .toUtf8());
    f.close();
    listOptions = std::make_unique<batchwizclass2>();
    listOptions->veoFile = StrStore(veo);
    const QString away = QStringLiteral("http://127.0.0.1:%1/veo.html").arg(qvtest::deadPort());
    add(away);
    const Run r = run();
    const std::string all = dump(r);
    EXPECT_EQ(count(r, u"Using VEO file \"" + veo.toStdU16String() + u"\"."), 1) << all;
    const auto proxied = server.requests();
    ASSERT_EQ(proxied.size(), 1) << all;
    EXPECT_EQ(proxied.first().port, server.port(1));
    EXPECT_EQ(proxied.first().target, away.toUtf8());
    EXPECT_EQ(count(r, u"An error occurred for the request"), 0) << all;
    EXPECT_EQ(r.docs, 1u) << all;
}

// A site asking Basic authentication in two folders; the page in the first
// links to the second.  Credentials reach the second folder's link check only
// with "send usernames and passwords when only domains match".
TEST_F(Downloads, SiteWideCredentialsReachTheLinksOfAnotherFolder)
{
    const QByteArray expected = "Basic " + QByteArray("bob:pw").toBase64();
    // Each round links its own address: the engine keeps link results between runs.
    auto round = std::make_shared<std::atomic<int>>(0);
    server.setHandler([expected, round](const qvtest::HttpRequest &q) -> std::optional<HttpRoute> {
        if (q.path != "/a/page.html" && q.path != "/b/other.html") return std::nullopt;
        if (q.header("Authorization") != expected)
            return HttpRoute::withStatus(401).header("WWW-Authenticate", "Basic realm=\"site\"");
        if (q.path == "/b/other.html") return HttpRoute::ok(kPage);
        return HttpRoute::ok("<!DOCTYPE html>\n<html lang=\"en\"><head><title>a</title></head><body>"
                             "<p><a href=\"/b/other.html?round=" +
                             QByteArray::number(round->load()) + "\">other</a></p></body></html>\n");
    });
    options.Flags40 |= BatchWizClass::F40_LINK_CHECK;
    const uint32_t saved = prg->iface->Flags2V45;
    for (const bool siteWide : {false, true}) {
        SCOPED_TRACE(siteWide ? "site-wide" : "folder only");
        if (siteWide)
            prg->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::SEND_UP_DOMAIN_MATCH_ONLY;
        else
            prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::SEND_UP_DOMAIN_MATCH_ONLY;
        server.clearRequests();
        ++*round;
        list.clear();
        const std::u16string text = u("/a/page.html");
        T *t = reinterpret_cast<T *>(BatchWizardJob::addTarget(
            nullptr, list, text.c_str(), BatchWizardJob::ADD_URL | BatchWizardJob::ADD_RETURN_TARGET));
        ASSERT_NE(t, nullptr);
        t->Request->setUsername(StrStore(u"bob"));
        t->Request->setPassword(StrStore(u"pw"));
        t->Request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
        const Run r = run();
        std::string all = dump(r);
        for (const auto &q : server.requests())
            all += q.method.toStdString() + " " + q.target.toStdString() +
                   " auth=" + q.header("Authorization").toStdString() + "\n";
        EXPECT_EQ(r.docs, 1u) << all;
        const auto it = r.targets.find(text);
        ASSERT_NE(it, r.targets.end()) << all;
        // The link check asks the second folder; with site-wide credentials it answers the challenge.
        const auto asked = server.requestsFor("/b/other.html");
        EXPECT_FALSE(asked.isEmpty()) << all;
        bool answered = false;
        for (const auto &q : asked)
            answered = answered || q.header("Authorization") == expected;
        EXPECT_EQ(answered, siteWide) << all;
    }
    prg->iface->Flags2V45 = saved;
}

TEST(DownloadRetryTable, WhichFailuresAreTriedAgain)
{
    struct Case {
        int error, status;
        bool timedOut, retry;
    } cases[] = {
        {0, 500, false, true},                                       // a server error
        {0, 404, false, false},                                      // missing: final
        {0, 401, false, false},                                      // refused credentials: final
        {int(QNetworkReply::RemoteHostClosedError), 0, false, true}, // connection broken off
        {int(QNetworkReply::TimeoutError), 0, false, true},          // connection timed out
        {int(QNetworkReply::ConnectionRefusedError), 0, false, false},
        {int(QNetworkReply::HostNotFoundError), 0, false, false},
        {0, 0, true, true}, // our own time-out
    };
    for (const Case &c : cases)
        EXPECT_EQ(BatchJobDownloads::isRetryable(c.error, c.status, c.timedOut), c.retry)
            << c.error << " " << c.status << " " << c.timedOut;
}

// A crawl whose target names its own media types follows a link of no known
// extension and looks at the answer's type: a picture is aborted when its
// header arrives (said at maximum verbosity), counts as done and is never
// checked, with no error or retry line; a page of a listed type is checked.
TEST_F(Downloads, AFollowedLinkOfAnotherMediaTypeIsAbortedAtItsHeader)
{
    server.route("/index.html",
                 HttpRoute::ok("<!DOCTYPE html>\n<html lang=\"en\"><head><title>i</title></head><body><p>"
                               "<a href=\"run.cgi\">r</a> <a href=\"page.cgi\">p</a></p></body></html>\n"));
    server.route("/run.cgi", HttpRoute::ok(QByteArray(256 * 1024, 'x'), "image/png"));
    server.route("/page.cgi", HttpRoute::ok(kPage, "text/html; charset=utf-8"));
    add(server.url("/index.html"));
    T *site = list.at(0);
    site->setTargetFlag(T::FLAG_FOLLOW_LINKS, true, 0);
    site->FLMimeTypes = T::mflmimetypes.getOrAdd(StrStore(u"text/html"));
    site->DepthLimit = 1;
    options.Flags40 |= BatchWizClass::F40_VERBOSITY_MAX;
    const Run r = run();
    const std::string all = dump(r);
    EXPECT_EQ(count(r, u"Cannot follow Internet media type (MIME type) \"image/png\" so aborting request for \"" +
                           u("/run.cgi") + u"\"."),
              1)
        << all;
    EXPECT_EQ(count(r, u"Validating: \"" + u("/run.cgi")), 0) << all;
    EXPECT_EQ(count(r, u"An error occurred for the request \"" + u("/run.cgi")), 0) << all;
    EXPECT_EQ(count(r, u"Requested (Try #2): \"" + u("/run.cgi")), 0) << all;
    EXPECT_EQ(count(r, u"Validating: \"" + u("/page.cgi")), 1) << all;
    EXPECT_EQ(server.requestsFor("/run.cgi").size(), 1);
    const auto refused = r.targets.find(u("/run.cgi"));
    ASSERT_NE(refused, r.targets.end()) << all;
    EXPECT_TRUE(refused->second->TargetState & T::STATE_MEDIA_REFUSED);
    EXPECT_TRUE(refused->second->TargetFlags & T::FLAG_PROCESSED);
    EXPECT_EQ(r.docs, 2u) << all; // the index and the page
}

// A request that outlasts the download time-out is aborted and tried again,
// a second more each time, until the third time-out gives the target up; one
// client at a time makes the other page wait for it, said once a wait, and
// each request waits the options' pause first (both said at maximum
// verbosity).
TEST_F(Downloads, ATimedOutRequestIsTriedThreeTimesAndOneClientMakesTheOthersWait)
{
    HttpRoute silent;
    silent.neverAnswer = true;
    server.route("/silent.html", silent);
    server.route("/zpage.html", HttpRoute::ok(kPage));
    // The list's order puts the silent page first: it holds the one client.
    add(server.url("/silent.html"));
    add(server.url("/zpage.html"));
    options.URLDownloadTimeout = 1;
    options.MaxConcurrentHTTPRequests = 1;
    options.PreRequestWait_ms = 10;
    options.Flags40 |= BatchWizClass::F40_VERBOSITY_MAX;
    const Run r = run();
    const std::string all = dump(r);
    const std::u16string timedOut = u"s) for the request \"" + u("/silent.html") + u"\".";
    int timeouts = 0, retries = 0, givenUp = 0;
    for (const auto &l : r.lines) {
        if (l == u"-----------") break;
        if (!l.starts_with(u"A timeout occurred (in ") || l.find(timedOut) == std::u16string::npos) continue;
        ++timeouts;
        EXPECT_NE(l.find(u", Status: 0, Reason: Connection aborted due to timeout."), std::u16string::npos) << all;
        if (l.find(u" Will retry up to 3 times.") != std::u16string::npos) ++retries;
        if (l.find(u" This target will not be processed (tried 3 times).") != std::u16string::npos) ++givenUp;
    }
    EXPECT_EQ(timeouts, 3) << all;
    EXPECT_EQ(retries, 2) << all;
    EXPECT_EQ(givenUp, 1) << all;
    EXPECT_EQ(server.requestsFor("/silent.html").size(), 3);
    EXPECT_EQ(count(r, u"Validating: \"" + u("/silent.html")), 0) << all;
    EXPECT_EQ(count(r, u"Validating: \"" + u("/zpage.html")), 1) << all;
    EXPECT_GE(count(r, u"Maximum concurrent HTTP request limit reached (1). Waiting for one or more previous requests "
                       u"to complete..."),
              1)
        << all;
    EXPECT_GE(count(r, u"Waiting 10 milliseconds before next URL request..."), 2) << all;
}

} // namespace
