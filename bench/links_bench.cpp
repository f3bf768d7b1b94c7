// The Links page and a document's link check, printed as ratios in one run
// (medians of five):
//
// 1. End to end: a page of 10,000 distinct links on the loopback server
//    (mostly 200; 404, 410 and 301 to 200), validated untimed.  Ours: Check
//    Links until the page is rebuilt after the completion command, split
//    into queueing, progress handling and the final pull and fill, with the
//    window thread's CPU time (steadier than wall time under load).  Baseline:
//    the same addresses queued through the engine's exports and one link
//    check run, until no check runs.  Same engine settings; the link cache is
//    cleared before every run; the two alternate.  Goal at most 1.1x.
// 2. The page: 100,000 occurrences from the link stub engine (mixed statuses,
//    20 types, 30 status texts, sizes to 4 GiB, a comment on one in ten,
//    non-ASCII), built and pulled untimed.  The fill to its first paint and
//    each column's sort both ways to the repaint, against a
//    QStandardItemModel of eight items a row (texts, an icon, a sort role) in
//    a QTreeView.  Goal at least 5x; the model's own bytes per row at most 16.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (it prints which).
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <time.h>
#include <vector>

#include "app/commands/CommandArgumentStuff.h"
#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "bench_goal.h"
#include "documents/KyDocuments.h"
#include "documents/links/KyLinksModel.h"
#include "documents/links/KyLinksPage.h"
#include "http/qv_test_http_server.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyIdleDriver.h"
#include "results/KyMessageListModel.h"

namespace {

using qvtest::HttpRequest;
using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

// Odd, so median() has a real middle value.
constexpr int kRuns = 5;
constexpr int kCheckedLinks = 10'000;
constexpr int kPageLinks = 100'000;

// Takes a copy, so the caller's order stays. For five values it returns index 2 after sorting. The
// list must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// Bytes in use as glibc's allocator counts them, for the whole process. A difference is meaningful
// only if nothing unrelated allocates in between.
size_t heapInUse() { return mallinfo2().uordblks; }

// ---------------------------------------------------------------------------
// 1. End to end

QString checkedPath(int i)
{
    // Over 10,000 links this gives 500 each of 404, 410 and 301, and 8,500 plain 200 answers.
    switch (i % 20) {
    case 0: return QStringLiteral("/missing/%1").arg(i);
    case 1: return QStringLiteral("/gone/%1").arg(i);
    case 2: return QStringLiteral("/moved/%1").arg(i);
    default: return QStringLiteral("/ok/%1").arg(i);
    }
}

void serveChecked(LoopbackHttpServer &server)
{
    server.setRecording(false);
    server.setHandler([](const HttpRequest &r) -> std::optional<HttpRoute> {
        const QByteArray &p = r.path;
        if (p.startsWith("/missing/")) return HttpRoute::withStatus(404);
        if (p.startsWith("/gone/")) return HttpRoute::withStatus(410);
        // /moved/42 leads to /ok/42. Numbers that leave 2 when divided by 20 are not queued under
        // /ok/ themselves, so a redirect target is an address that no link on the page names.
        if (p.startsWith("/moved/")) return HttpRoute::redirect(301, "/ok/" + p.mid(7));
        return HttpRoute::ok("x");
    });
}

// Sums of the time spent in the link-check hook during one run. The call that reports completion
// goes to finalNs, the earlier ones to progressNs.
struct Drained {
    qint64 progressNs = 0, finalNs = 0;
    bool completed = false;
};

// The calling thread's CPU time: the window's share of a run, steadier than
// wall time on a loaded machine.
qint64 threadCpuNs()
{
    // The clock belongs to the calling thread, so both readings of a pair must be taken on the
    // same one; ours() takes them on the window thread.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Holds one program, window and validated document for all runs. setUp() must succeed, and be
// called once, before baseline() or ours(): a second call would save the timing wrapper as the
// original hook, and it would then call itself without end.
class EndToEnd {
public:
    explicit EndToEnd(LoopbackHttpServer &server) : m_server(server) {}

    bool setUp(const QString &folder)
    {
        // The program object comes first, because the settings and the flags below are reached
        // through prg.
        m_program = std::make_unique<prgclass>(prg);
        if (!ReadRegistryInfo()) return false;
        // With automatic checking off, a check starts when baseline() or ours() asks for it and
        // does not mix into their times.
        prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK;
        prg->iface->TipFlags = 0;
        prg->iface->TipFlags2 = 0;
        prg->iface->TextInserterFlags = 0; // no inserter toolbars: their files are not set up here
        if (m_program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0) != 0) return false;
        m_window = std::make_unique<TQVLMWForm>();
        m_window->resize(1200, 800);
        m_window->show();
        m_window->ApplicationEvents1Idle();
        QApplication::processEvents();

        QByteArray html = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>t</title></head>"
                          "<body>\n";
        for (int i = 0; i < kCheckedLinks; ++i) {
            const QString url = m_server.url(checkedPath(i));
            // Kept so that baseline() queues exactly the addresses that the page contains.
            m_urls.push_back(url.toStdU16String());
            html += "<p><a href=\"" + url.toUtf8() + "\">link</a></p>\n";
        }
        html += "</body></html>\n";
        const QString file = folder + QStringLiteral("/links.html");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(html);
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(file.toStdU16String().c_str()));
        if (m_window->addNewFileTab(args) != 0) return false;
        m_doc = m_window->getActiveFileInfoClassPtr();
        // Validation and the first fill of the Links page happen here, outside the timing, so that
        // ours() starts from a page that already has its links.
        if (!m_doc || runValidation(m_doc, 0, KyJobRunner::QUIET) != KyJobRunner::OK) return false;
        KyDocuments::updateLinksResults(*m_doc, KyLinksPage::FILL_FORCE);

        // The drain's link-check hook, timed: progress apart from the completion.
        m_hook = gCommandHooks.linkCheckProgress;
        // Wraps the program's own hook, which still does the work. The time is booked before the
        // loop is told to quit. During baseline() m_loop is null, so a completion drained there is
        // merely recorded, and ours() clears that record.
        gCommandHooks.linkCheckProgress = [this](bool completed) {
            QElapsedTimer t;
            t.start();
            m_hook(completed);
            (completed ? m_drained.finalNs : m_drained.progressNs) += t.nsecsElapsed();
            if (completed) {
                m_drained.completed = true;
                if (m_loop) m_loop->quit();
            }
        };
        return true;
    }

    ~EndToEnd()
    {
        // The wrapper captures this, so the original hook goes back before the object ends. m_hook
        // is empty if setUp() failed before reaching it. The window is then destroyed before the
        // program it runs on.
        if (m_hook) gCommandHooks.linkCheckProgress = m_hook;
        m_window.reset();
        m_program.reset();
    }

    // Check Links until the page is rebuilt; false on a timeout.
    bool ours(qint64 &totalNs, qint64 &queueNs, Drained &drained, qint64 &cpuNs)
    {
        // The order matters. clearCache() drains leftover commands, which may include the
        // completion of a baseline run; resetting m_drained after that discards it. The other way
        // round the stale completion would end this run at once. Both steps lie outside the
        // timing.
        clearCache();
        m_drained = Drained();
        const qint64 cpuBefore = threadCpuNs();
        QElapsedTimer t;
        t.start();
        m_window->controllers().links().LinksPlayBtnClick();
        // The time the click itself takes, which is the queueing share that endToEnd() prints. The
        // total goes on from the same start.
        queueNs = t.nsecsElapsed();
        // As the program runs: the loop sleeps until the engine's commands
        // wake its idle driver, whose pass drains them.
        KyIdleDriver::instance().setHandler([this] { m_window->ApplicationEvents1Idle(); });
        QEventLoop loop;
        m_loop = &loop;
        // Ends the wait after 600 seconds. The loop is the timer's context object, so a timer
        // still pending dies with it.
        QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
        // Entered only if the click has not already completed the run: a quit() sent before exec()
        // has no effect, and the loop would then sleep until the timeout.
        if (!m_drained.completed) loop.exec();
        m_loop = nullptr;
        // The handler captures this and is removed on the timeout path too, since this line comes
        // before the check.
        KyIdleDriver::instance().setHandler({});
        if (!m_drained.completed) return false;
        totalNs = t.nsecsElapsed();
        cpuNs = threadCpuNs() - cpuBefore;
        drained = m_drained;
        return true;
    }

    // The same addresses queued through the exports and one run.
    bool baseline(qint64 &totalNs)
    {
        clearCache();
        QElapsedTimer t;
        // Unlike the completion-only timing of a single job, queueing counts here, because ours()
        // includes it as well.
        t.start();
        for (const std::u16string &url : m_urls) {
            const int32_t i = KyEngine::PMQSetString3W(QVE_ENGINE_QUEUE_LINK, url.c_str());
            // A negative index means the engine gave no entry to fill in, so the settings below
            // are skipped for that address.
            if (i < 0) continue;
            KyEngine::PMQSetString7W(QVE_QUEUE_AGENT, i, u"Quorvale/21.04");
            KyEngine::PMQSetString7W(QVE_QUEUE_LANGUAGE, i, u"en");
            KyEngine::PMQSetString7W(QVE_QUEUE_USER, i, u"");
            KyEngine::PMQSetFlag6(QVE_QUEUE_FLAGS, i, QVE_QUEUE_HOLD, 0);
        }
        const int64_t job = KyEngine::PMQGetNewHandle(QVE_KIND_JOB);
        KyEngine::PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_LINKCHECK_RUN);
        KyEngine::PMQSetStringW(job, QVE_JOB_LINE, u"1");
        KyEngine::PMQSetStringW(job, QVE_JOB_LINE, u"32769");
        KyEngine::PMQRunJob(nullptr, prg->cfghandle(), job, 0);
        // The run counts as running once its thread took the queue.
        while (KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) == 0) {
            // The limit is counted from the start of the timing, so it covers queueing too.
            // Without this first wait, the loop below could see a count of 0 before the run had
            // begun and take it for the end.
            if (t.elapsed() > 5'000) return false;
            QThread::usleep(100);
        }
        // The end is found by polling, so the measured time can run over by about one sleep, 200
        // microseconds.
        while (KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) > 0) {
            if (t.elapsed() > 600'000) return false;
            QThread::usleep(200);
        }
        totalNs = t.nsecsElapsed();
        // The run's commands reach the window too: drained untimed, before ours.
        for (int i = 0; i < 200 && !commandsDrained(); ++i) {
            // Up to 200 passes of at least a millisecond give commands that arrive late a chance
            // to be handled. Whatever is left is drained by clearCache() at the start of the next
            // run.
            QApplication::processEvents();
            m_window->ApplicationEvents1Idle();
            QThread::msleep(1);
        }
        return true;
    }

    int badShown() const { return int(KyDocuments::getInteger(*m_doc, KyLinksPage::COUNT_BAD)); }
    int goodShown() const { return int(KyDocuments::getInteger(*m_doc, KyLinksPage::COUNT_GOOD)); }

private:
    // Empties the engine's link cache, then runs the event loop and idle passes until the command
    // queue is empty. There is no time limit, so it needs the queue to come to rest, with no check
    // still running.
    void clearCache()
    {
        KyEngine::PMQSetInteger3(QVE_ENGINE_LINKS, 0);
        while (!commandsDrained()) {
            QApplication::processEvents();
            m_window->ApplicationEvents1Idle();
        }
    }
    bool commandsDrained() const
    {
        // The size is read under the queue's own lock and describes that moment only; a command
        // may be added as soon as the lock is released.
        std::lock_guard<std::recursive_mutex> queue(m_program->vol.commandLock());
        return m_program->vol.commandQueue.size() == 0;
    }

    // A reference, so the server has to outlive this object; endToEnd() declares it first.
    LoopbackHttpServer &m_server;
    std::unique_ptr<prgclass> m_program;
    std::unique_ptr<TQVLMWForm> m_window;
    // Belongs to the window and is not freed here.
    fileinfoclass *m_doc = nullptr;
    std::vector<std::u16string> m_urls;
    std::function<void(bool)> m_hook;
    Drained m_drained;
    // Points at the local loop in ours() while that waits, and is null otherwise.
    QEventLoop *m_loop = nullptr;
};

void endToEnd(const QString &folder)
{
    LoopbackHttpServer server;
    if (!server.ok()) {
        std::printf("end to end: no loopback server\n");
        return;
    }
    serveChecked(server);
    EndToEnd run(server);
    if (!run.setUp(folder)) {
        std::printf("end to end: set-up failed\n");
        return;
    }
    std::vector<double> ours, base, queueing, progress, final, cpu;
    int baseRequests = 0, ourRequests = 0;
    for (int i = 0; i < kRuns; ++i) {
        qint64 total = 0, queue = 0, baseNs = 0, cpuNs = 0;
        Drained d;
        // The request counter is cleared before each side, so the two counts stay apart. They are
        // overwritten every round, and the last one is printed.
        server.clearRequests();
        const bool baseEnded = run.baseline(baseNs);
        baseRequests = server.requestCount();
        server.clearRequests();
        // Skipped when the baseline did not end, as its check could still be running and would
        // disturb the measurement.
        const bool oursEnded = baseEnded && run.ours(total, queue, d, cpuNs);
        ourRequests = server.requestCount();
        if (!oursEnded) {
            std::printf("end to end: a run did not end\n");
            return;
        }
        base.push_back(ms(baseNs));
        ours.push_back(ms(total));
        queueing.push_back(ms(queue));
        progress.push_back(ms(d.progressNs));
        final.push_back(ms(d.finalNs));
        cpu.push_back(ms(cpuNs));
    }
    std::printf("1. end to end, %d distinct links (%d bad, %d good after the last run)\n", kCheckedLinks,
                run.badShown(), run.goodShown());
    // Both sides are reduced to their medians before they are compared, so one slow run does not
    // decide. With a baseline of 1,000 ms, up to 1,100 ms passes.
    bench::goalLine(median(ours) <= 1.1 * median(base),
                    "Check Links to the rebuilt page %.0f ms, exports and one run %.0f ms: %.2fx (goal <= 1.10x)\n",
                    median(ours), median(base), median(ours) / median(base));
    std::printf("   requests to the server in the last run: ours %d, exports %d\n", ourRequests, baseRequests);
    std::printf("   of ours: queueing %.1f ms, progress handling %.1f ms, final pull and fill %.1f ms\n",
                median(queueing), median(progress), median(final));
    std::printf("   the window thread's CPU time in ours: %.1f ms\n", median(cpu));
}

// ---------------------------------------------------------------------------
// 2. The page

struct LinkStub {
    void (*setTexts)(const char16_t *, const char16_t *const *, int64_t) = nullptr;
    void (*setNumbers)(const char16_t *, const int64_t *, int64_t) = nullptr;
    void (*setCache)(const char16_t *, int64_t, const char16_t *, const char16_t *, const char16_t *, int64_t,
                     int64_t) = nullptr;
    bool load(void *module)
    {
        // dlsym() returns an untyped address and the cast is not checked, so the member types
        // above have to match the stub's functions exactly. A missing symbol leaves null, and
        // load() returns false.
        setTexts = reinterpret_cast<decltype(setTexts)>(dlsym(module, "QVLinksStubSetTexts"));
        setNumbers = reinterpret_cast<decltype(setNumbers)>(dlsym(module, "QVLinksStubSetNumbers"));
        setCache = reinterpret_cast<decltype(setCache)>(dlsym(module, "QVLinksStubSetCache"));
        return setTexts && setNumbers && setCache;
    }
};

// 100,000 links in the stub's result and its cache.
void scriptLinks(const LinkStub &stub)
{
    static const char16_t *types[] = {u"a",     u"img",   u"link",   u"script",  u"iframe", u"area",    u"form",
                                      u"video", u"audio", u"source", u"track",   u"embed",  u"object",  u"base",
                                      u"frame", u"input", u"button", u"picture", u"meta",   u"manifest"};
    static const char16_t *statuses[] = {u"200 OK",
                                         u"201 Created",
                                         u"203 Non-Authoritative",
                                         u"204 No Content",
                                         u"206 Partial",
                                         u"301 Moved",
                                         u"302 Found",
                                         u"303 See Other",
                                         u"304 Not Modified",
                                         u"307 Temporary",
                                         u"308 Permanent",
                                         u"400 Bad Request",
                                         u"401 Unauthorized",
                                         u"403 Forbidden",
                                         u"404 Not Found",
                                         u"405 Not Allowed",
                                         u"406 Not Acceptable",
                                         u"408 Timeout",
                                         u"410 Gone",
                                         u"429 Too Many",
                                         u"500 Server Error",
                                         u"501 Not Implemented",
                                         u"502 Bad Gateway",
                                         u"503 Unavailable",
                                         u"504 Gateway Timeout",
                                         u"Timed out",
                                         u"Host not found",
                                         u"Connection refused",
                                         u"TLS error",
                                         u"Ungültige Antwort"};
    static const char16_t *media[] = {u"text/html",  u"image/png", u"text/css", u"application/javascript",
                                      u"image/jpeg", u""};
    // Sized up front and not grown later, because written keeps the c_str() pointers of its
    // elements. A reallocation would move short strings and leave those pointers dangling.
    std::vector<std::u16string> links(kPageLinks);
    std::vector<const char16_t *> written, typeOf, none(kPageLinks, nullptr);
    std::vector<int64_t> zeros(kPageLinks, 0), lines(kPageLinks);
    // A fixed seed gives the same links in every run, so results can be compared. It must not be
    // 0: the xorshift steps below would then yield 0 forever.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < kPageLinks; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // i is part of the path, so no two links are equal. Upper and lower case and the non-ASCII
        // letters give the collated sort something to do: "B" when i is a multiple of 3, "a"
        // otherwise.
        links[size_t(i)] = QStringLiteral("https://h%1.example/d%2/Seite-%3-\u00e9\u00df-%4.html")
                               .arg(x % 97)
                               .arg((x >> 8) % 1000)
                               .arg(i % 3 ? QStringLiteral("a") : QStringLiteral("B"))
                               .arg(i)
                               .toStdU16String();
        written.push_back(links[size_t(i)].c_str());
        typeOf.push_back(types[(x >> 16) % 20]);
        lines[size_t(i)] = i + 1;
        const uint64_t kind = (x >> 24) % 10;
        // About one link in ten gets no cache entry. The skip comes after the pushes above, so
        // written, typeOf and lines still hold one value per link, as the calls at the end
        // require.
        if (kind == 9) continue; // not checked
        // Of the ten values of kind, 0 to 5 give status 2, 6 and 7 give 3, and 8 gives 4. The
        // status text below is drawn separately and need not fit the number.
        const int64_t status = kind < 6 ? 2 : kind < 8 ? 3 : 4;
        const std::u16string comment = i % 10 == 0 ? QStringLiteral("Kommentar \u00fcber %1").arg(i).toStdU16String()
                                                   : std::u16string();
        // Sizes run from 0 to one byte below 4 GiB, beyond a signed 32-bit integer, so the Bytes
        // column has to handle 64-bit values.
        stub.setCache(written.back(), status, statuses[(x >> 32) % 30], comment.c_str(), media[(x >> 40) % 6],
                      int64_t((x >> 20) % (4ull << 30)), int64_t(x % 900));
    }
    stub.setTexts(u"links", written.data(), kPageLinks);
    stub.setTexts(u"linkstypes", typeOf.data(), kPageLinks);
    stub.setTexts(u"linkscomments", none.data(), kPageLinks);
    stub.setTexts(u"links_expmediatype", none.data(), kPageLinks);
    stub.setNumbers(u"links_flags", zeros.data(), kPageLinks);
    stub.setNumbers(u"links_line", lines.data(), kPageLinks);
    stub.setNumbers(u"links_char", zeros.data(), kPageLinks);
}

// The baseline: a standard item model of the same cells.
struct ItemModelPage {
    QTreeView view;
    std::unique_ptr<QStandardItemModel> model;

    void fill(const EditorLinkLocArray &array, const QList<QIcon> &icons)
    {
        auto m = std::make_unique<QStandardItemModel>(0, KyLinksModel::COLUMN_COUNT);
        // The same role that the keys are stored under below. With the default role the model
        // would sort by the displayed text.
        m->setSortRole(Qt::UserRole + 3);
        for (uint64_t i = 0; i < array.size(); ++i) {
            const EditorLinkStore_Loc &loc = *array.at(i);
            QList<QStandardItem *> row;
            for (int c = 0; c < KyLinksModel::COLUMN_COUNT; ++c) {
                auto *item = new QStandardItem(KyLinksModel::cellText(loc, i, c));
                // Numeric columns store numbers: as text, "10" would sort before "9". Status sorts
                // by its rank, and the other columns by lower-case text, which ignores case.
                QVariant key;
                switch (c) {
                case KyLinksModel::COL_ORDER: key = qulonglong(i); break;
                case KyLinksModel::COL_BYTES: key = qlonglong(loc.main->numBytes); break;
                case KyLinksModel::COL_STATUS:
                    key = KyLinksModel::statusRank(KyLinksModel::rowImage(loc.main->statusType));
                    break;
                default: key = item->text().toLower(); break;
                }
                item->setData(key, Qt::UserRole + 3);
                if (c == 0) item->setIcon(icons.value(KyLinksModel::rowImage(loc.main->statusType)));
                item->setEditable(false);
                row << item;
            }
            m->appendRow(row);
        }
        // The view moves to the new model before the move below destroys the old one, so it does
        // not hold a deleted model in between.
        view.setModel(m.get());
        model = std::move(m);
    }
};

void paintNow(QTreeView &view)
{
    // repaint() paints before it returns, where update() would only schedule it. Work that a view
    // puts off until painting therefore falls inside the measured time, for both sides alike.
    view.viewport()->repaint();
    QApplication::processEvents();
}

void page(const QString &folder)
{
    (void)folder;
    KyDocuments::install();
    auto program = std::make_unique<prgclass>(prg);
    ReadRegistryInfo();
    prg->iface->TipFlags = 0;
    // With this filter on, our page would show fewer rows than the item model, which holds every
    // occurrence, and the ratios would compare different amounts of work.
    prg->iface->Flags4 &= ~interfaceclass::Flags4Bits::SHOW_ONLY_BAD_LINKS;
    if (program->vol.loadDLLFrom(QStringLiteral(QV_STUB_ENGINES_DIR "/links").toStdU16String(), nullptr, 0) != 0) {
        std::printf("page: the link stub engine did not load\n");
        return;
    }
    LinkStub stub;
    // The symbols come from the module the program has just loaded, so the data goes into the
    // instance that the document then reads from.
    if (!stub.load(program->vol.engineModule)) {
        std::printf("page: the link stub engine lacks its hooks\n");
        return;
    }
    // The stub must hold its data before the pull below.
    scriptLinks(stub);

    auto doc = std::make_unique<fileinfoclass>();
    // Read after the stub's data and the empty document exist, and again before any view is made,
    // so the difference is what the pulled links take up.
    const size_t heapBefore = heapInUse();
    QElapsedTimer t;
    t.start();
    doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
    KyDocuments::buildLinkArray(*doc);
    KyDocuments::updateLinkArray(doc->linkOccurrences, 1);
    const qint64 pullNs = t.nsecsElapsed();
    const size_t recordBytes = heapInUse() - heapBefore;
    const uint64_t occurrences = doc->linkOccurrences ? doc->linkOccurrences->size() : 0;

    QTreeView list;
    QLabel linkLabel, absoluteLabel;
    KyLinksPage *links = KyLinksPage::attach(&list, &linkLabel, &absoluteLabel, KyLinksPage::Hooks());
    // The document needs its list before the first updateLinksResults(). The list is shown and its
    // events handled ahead of the timing, so creating the window does not count in the first fill.
    doc->linksListView = &list;
    list.resize(1200, 700);
    list.show();
    QApplication::processEvents();

    const QList<QIcon> icons = {KyResultsIcons::severity(0), KyResultsIcons::severity(1), KyResultsIcons::severity(2),
                                KyResultsIcons::severity(3)};
    links->model()->setStatusIcons(icons);
    std::vector<double> oursFill, baseFill;
    ItemModelPage base;
    base.view.resize(1200, 700);
    // Lets the tree view assume one height for all rows instead of measuring them, which keeps the
    // baseline from being slowed by its view's layout.
    base.view.setUniformRowHeights(true);
    base.view.show();
    for (int i = 0; i < kRuns; ++i) {
        t.restart();
        links->updateLinksResults(doc.get(), KyLinksPage::FILL_FORCE);
        paintNow(list);
        oursFill.push_back(ms(t.nsecsElapsed()));
        t.restart();
        // Builds a complete new model each time and, from the second run on, also frees the
        // previous one inside the measured time.
        base.fill(*doc->linkOccurrences, icons);
        paintNow(base.view);
        baseFill.push_back(ms(t.nsecsElapsed()));
    }
    // Taken before the first sort; the same figure is read again after all columns have been
    // sorted.
    const size_t rowBytes = links->model()->bytesAtRest();

    std::printf("2. the page, %llu occurrences: built and pulled in %.0f ms (untimed below), %.0f bytes a link\n",
                (unsigned long long)occurrences, ms(pullNs),
                double(recordBytes) / double(std::max<uint64_t>(1, occurrences)));
    bench::goalLine(median(baseFill) >= 5 * median(oursFill),
                    "fill to first paint: %.1f ms, item model %.1f ms: %.1fx (goal >= 5x); %d rows shown of %llu\n",
                    median(oursFill), median(baseFill), median(baseFill) / median(oursFill), links->model()->rowCount(),
                    (unsigned long long)links->model()->showableCount());
    // The lower bound of 1 avoids a division by zero for an empty page. For 100,000 rows the goal
    // allows 1.6 million bytes.
    const double bytesARow = double(rowBytes) / double(std::max<uint64_t>(1, links->model()->showableCount()));
    bench::goalLine(bytesARow <= 16, "the model's own bytes a row at rest: %.1f (goal <= 16)\n", bytesARow);

    // The collated columns rank their texts at the first sort after a fill
    // and keep the ranks until the next: that first sort, apart.
    for (int c : {int(KyLinksModel::COL_LINK), int(KyLinksModel::COL_ABSOLUTE_URL)}) {
        std::vector<double> first;
        for (int i = 0; i < kRuns; ++i) {
            // The refill before each run discards the ranks, so all five runs measure a first
            // sort. It is painted before the clock restarts and does not count.
            links->updateLinksResults(doc.get(), KyLinksPage::FILL_FORCE);
            paintNow(list);
            doc->linkSortOrder = int32_t(KyLinksModel::columnSortKey(c) | KyLinksModel::SORT_ASCENDING);
            t.restart();
            links->SortLinks(doc.get(), c, 0);
            paintNow(list);
            first.push_back(ms(t.nsecsElapsed()));
        }
        std::printf("   first sort by %s after a fill (ranks made): %.1f ms\n",
                    c == KyLinksModel::COL_LINK ? "Link" : "Absolute URL", median(first));
    }
    // Starts the sorts below without ranks. The first of a column's five runs may have to make
    // them, and the median keeps that one slower run from setting the result.
    links->updateLinksResults(doc.get(), KyLinksPage::FILL_FORCE);

    // Indexed by column number, so the order must follow the model's columns, and a new column
    // needs a name here.
    static const char *names[] = {"Order", "Link",  "Absolute URL", "Status",
                                  "Type",  "Bytes", "Content-Type", "Comment"};
    // Larger than any ratio to be expected, so the first one replaces it.
    double worst = 1e9;
    for (int c = 0; c < KyLinksModel::COLUMN_COUNT; ++c) {
        for (int way = 0; way < 2; ++way) {
            // Both sides sort the same column the same way in turn. Our order is set again before
            // each run, outside the timing, so all five runs start from the same setting.
            std::vector<double> oursSort, baseSort;
            for (int i = 0; i < kRuns; ++i) {
                // Ours: a header click sets the column's order (a second toggles it).
                doc->linkSortOrder = int32_t(KyLinksModel::columnSortKey(c) |
                                             (way == 0 ? KyLinksModel::SORT_ASCENDING : 0));
                t.restart();
                links->SortLinks(doc.get(), c, 0);
                paintNow(list);
                oursSort.push_back(ms(t.nsecsElapsed()));
                t.restart();
                // Sorts the model left by the last base.fill(), with the keys stored there. Its
                // texts are already lower case, so no conversion falls into this time.
                base.model->sort(c, way == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
                paintNow(base.view);
                baseSort.push_back(ms(t.nsecsElapsed()));
            }
            const double ratio = median(baseSort) / median(oursSort);
            worst = std::min(worst, ratio);
            std::printf("   sort %-12s %s: %7.1f ms, item model %8.1f ms: %6.1fx\n", names[c],
                        way == 0 ? "ascending " : "descending", median(oursSort), median(baseSort), ratio);
        }
    }
    bench::goalLine(worst >= 5, "slowest sort ratio %.1fx (goal >= 5x)\n", worst);
    const double sortedBytes = double(links->model()->bytesAtRest()) /
                               double(std::max<uint64_t>(1, links->model()->showableCount()));
    bench::goalLine(sortedBytes <= 16,
                    "the model's own bytes a row at rest after sorting every column: %.1f (goal <= 16)\n", sortedBytes);
    // The page lets go of the document before it is destroyed, since the list and its model are
    // still alive at this point.
    links->clearDocument(doc.get());
    doc.reset();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before QApplication and the program read any settings, so the bench works in the
    // temporary folder and leaves the user's own files alone.
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A box would wait for a click that never comes: shown on stderr and answered.
    KyMessageService::setPresenter(std::make_shared<KyScriptedAnswers>(std::vector<int>{}, true));
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    // Without an argument, or with an unknown one, both parts run. Each part makes its own program
    // object, so either can run alone.
    const bool onlyPage = argc > 1 && QByteArray(argv[1]) == "--page";
    const bool onlyCheck = argc > 1 && QByteArray(argv[1]) == "--check";
    if (!onlyPage) endToEnd(home.path());
    if (!onlyCheck) page(home.path());
    return 0;
}
