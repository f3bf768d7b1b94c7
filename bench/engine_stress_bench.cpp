// Pages that used to stall the engine or exhaust memory, each validated by
// the engine in a process of its own (engine_run_one), with every check and
// with the HTML check alone, and by the tidy program (`tidy -e -q`) on the
// same file.  Reports the seconds and peak memory of each and their ratios; the goal is at most 2x tidy's time on each
// page tidy runs on, and a peak of at most 10x the page's size over what a trivial page costs (mem_x_page is the peak
// over the page's size, the trivial page's included); each goal has a line of its own, led by its verdict.
// The pages that leave <font>s open have a goal of their own: a 32 KB page in
// under a second and 100 MB, and engine_s_per_MB no greater at 1 MB.
// Two shapes grow by doubling, each checked at N and 2N (the median of three
// runs of each): one element with N attributes, and N different errors on
// one line; the goal is that doubling N takes at most 2.5x the time.  The
// errors on one line are also run through the whole program headless, where
// the batch report quotes the line once a message.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_goal.h"

extern char **environ;

namespace {

const std::string kHead = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>Stress</title>\n</head>\n<body>\n";
const std::string kTail = "</body>\n</html>\n";

// What any page costs: the libraries, the engine's tables.
std::string trivial() { return kHead + "<p>Hello.</p>\n" + kTail; }

// A minified page: one 10 MB line of paragraphs and links.
std::string singleLine()
{
    std::string p = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Stress</title></head><body>";
    for (int i = 0; p.size() < 10'000'000; ++i)
        p += "<p>Item " + std::to_string(i) + " of the list <a href=\"/item/" + std::to_string(i) + ".html\">item " +
             std::to_string(i) + "</a> with a note.</p>";
    return p + "</body></html>";
}

std::string nested()
{
    constexpr int kDepth = 20'000;
    std::string p = kHead;
    for (int i = 0; i < kDepth; ++i)
        p += "<div>";
    p += "deep";
    for (int i = 0; i < kDepth; ++i)
        p += "</div>";
    return p + "\n" + kTail;
}

std::string manyLinks()
{
    std::string p = kHead + "<ul>\n";
    for (int i = 0; i < 1'000'000; ++i)
        p += "<li><a href=\"/p/" + std::to_string(i) + "\">" + std::to_string(i) + "</a></li>\n";
    return p + "</ul>\n" + kTail;
}

// 50 MB of ordinary content: headings, paragraphs with links and the usual
// slips, lists and tables.
std::string bigPage()
{
    std::string p = kHead;
    for (int s = 0; p.size() < 50'000'000; ++s) {
        const std::string n = std::to_string(s);
        p += "<h2 id=\"s" + n + "\">Section " + n + "</h2>\n";
        p += "<p>The quick brown fox jumps over the lazy dog <a href=\"https://example.com/" + n +
             "\">example</a> and the markup is checked again.</p>\n";
        p += "<p>A paragraph with <b>an unclosed bold and fish & chips <img src=\"img/" + n + ".png\"></p>\n";
        p += "<ul>\n<li>first item</li>\n<li>second item <a href=\"#s" + n + "\">back</a></li>\n</ul>\n";
        p += "<table>\n<tr><th>Name</th><th>Value</th></tr>\n<tr><td>row " + n + "</td><td>" + n +
             "</td></tr>\n</table>\n";
    }
    return p + kTail;
}

// 50 MB of prose, as an article or a book chapter: long paragraphs, each
// with a few links and inline elements, under a heading now and then.
std::string textPage()
{
    static const char *const words[] = {
        "the",     "river",   "morning", "of",      "a",       "village", "walked", "slowly", "towards", "old",
        "bridge",  "and",     "she",     "found",   "letters", "in",      "his",    "coat",   "that",    "were",
        "never",   "sent",    "because", "winter",  "came",    "early",   "with",   "quiet",  "snow",    "over",
        "hills",   "while",   "market",  "stalls",  "closed",  "for",     "season", "people", "spoke",   "about",
        "harvest", "rain",    "letter",  "written", "by",      "candle",  "light",  "as",     "road",    "turned",
        "north",   "through", "forest",  "where",   "nobody",  "had",     "gone",   "since",  "mill",    "burned"};
    constexpr unsigned kWords = sizeof words / sizeof *words;
    uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    const auto sentence = [&](std::string &p) {
        const unsigned n = 8 + next() % 14;
        for (unsigned w = 0; w < n; ++w) {
            std::string word = words[next() % kWords];
            if (w == 0) word[0] = char(word[0] - 'a' + 'A');
            p += word;
            p += w + 1 == n ? ". " : next() % 9 == 0 ? ", " : " ";
        }
    };
    std::string p = kHead;
    for (int s = 0; p.size() < 50'000'000; ++s) {
        const std::string n = std::to_string(s);
        if (s % 6 == 0) p += "<h2 id=\"c" + n + "\">Chapter " + n + "</h2>\n";
        p += "<p>";
        for (int k = 0; k < 12; ++k) {
            sentence(p);
            switch (k) {
            case 2: p += "See <a href=\"https://example.com/notes/" + n + "\">the notes</a> on this. "; break;
            case 5: p += "It was <em>not</em> the first time. "; break;
            case 7: p += "He called it <strong>the long year</strong>. "; break;
            case 9: p += "Later, in <a href=\"#c" + n + "\">this chapter</a>, <i>Harbour</i> returns. "; break;
            default: break;
            }
        }
        p.back() = '\n';
        p.insert(p.size() - 1, "</p>");
    }
    return p + kTail;
}

// Hostile pages for the embedded checkers: one 10 MB attribute value, one
// 10 MB inline script, 20,000 event handlers, 100,000 style attributes.
std::string bigAttribute() { return kHead + "<p title=\"" + std::string(10'000'000, 'x') + "\">x</p>\n" + kTail; }

std::string bigScript()
{
    std::string p = kHead + "<script>\n";
    for (int i = 0; p.size() < 10'000'000; ++i)
        p += "var v" + std::to_string(i) + " = { name: 'item " + std::to_string(i) + "', list: [1, 2, 3] };\n";
    return p + "</script>\n" + kTail;
}

std::string manyHandlers()
{
    std::string p = kHead;
    for (int i = 0; i < 20'000; ++i)
        p += "<button type=\"button\" onclick=\"show(" + std::to_string(i) + "); return false;\">b</button>\n";
    return p + kTail;
}

std::string manyStyles()
{
    std::string p = kHead;
    for (int i = 0; i < 100'000; ++i)
        p += "<span style=\"color: #333; margin: 0 " + std::to_string(i % 20) + "px\">s</span>\n";
    return p + kTail;
}

// <font>s left open block after block, which tidy opens again at every
// block: paragraphs of 32 KB and of 1 MB (the time and memory should grow
// with the page, not its square), list items, divisions and headings of
// 32 KB, and paragraphs whose <font>s differ each from the last.
std::string openFonts(size_t bytes, const std::string &block)
{
    std::string p = kHead;
    for (int i = 0; p.size() < bytes; ++i) {
        std::string b = block;
        if (const size_t at = b.find('#'); at != std::string::npos) b.replace(at, 1, std::to_string(i));
        p += b + "\n";
    }
    return p + kTail;
}
std::string fontParagraphs32K() { return openFonts(32 << 10, "<p><font>x"); }
std::string fontParagraphs1M() { return openFonts(1 << 20, "<p><font>x"); }
std::string fontListItems32K() { return openFonts(32 << 10, "<li><font>x"); }
std::string fontDivisions32K() { return openFonts(32 << 10, "<div><font>x"); }
std::string fontHeadings32K() { return openFonts(32 << 10, "<h1><font>x"); }
std::string fontColours32K() { return openFonts(32 << 10, "<p><font color=\"#\">x"); }

// One element with n attributes, each valid and distinct.
std::string manyAttributes(int n)
{
    std::string p = kHead + "<p";
    for (int i = 0; i < n; ++i)
        p += " data-a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return p + ">x</p>\n" + kTail;
}

// n elements, each with an attribute of its own no HTML has, on one line:
// n different errors there.
std::string errorsOnOneLine(int n)
{
    std::string p = kHead + "<p>";
    for (int i = 0; i < n; ++i)
        p += "<b a" + std::to_string(i) + "=\"1\">b</b>";
    return p + "</p>\n" + kTail;
}

struct Run {
    double seconds = 0, peakMB = 0;
    bool ok = false;
};

// The trivial page's peak (what any page costs) and the first open-<font>s
// page's seconds a MB, for the goals of the pages after them.
double gTrivialPeakMB = 0;
double gFontsSecondsPerMB = 0;

// Runs a program under engine_run_one --measure and reads what it reports.
Run runProcess(std::vector<std::string> command, int okExit)
{
    command.insert(command.begin(), {QV_ENGINE_RUN_ONE, "--measure"});
    std::vector<char *> argv;
    for (std::string &a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Run r;
    int out[2];
    if (pipe(out) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; started && (n = read(out[0], buf, sizeof buf)) > 0;)
        report.append(buf, size_t(n));
    close(out[0]);
    if (!started) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    long kb = 0;
    int exitCode = -1;
    if (std::sscanf(report.c_str(), "%lf %ld %d", &r.seconds, &kb, &exitCode) == 3) {
        r.peakMB = double(kb) / 1024.0;
        r.ok = exitCode >= 0 && exitCode <= okExit;
    }
    return r;
}

// The tidy program is not run on pages it takes minutes over (`tidyToo` false).
void BM_Stress(benchmark::State &state, const std::string &page, std::string (*make)(), bool tidyToo = true)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stress.html"));
    double pageMB = 0;
    {
        const std::string text = make();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            state.SkipWithError("the input could not be written");
            return;
        }
        pageMB = double(text.size()) / 1e6;
        state.counters["page_MB"] = pageMB;
    }
    const std::string file = path.toStdString();
    for (auto _ : state) {
        const Run engine = runProcess({QV_ENGINE_RUN_ONE, file}, 0);
        const Run html = runProcess({QV_ENGINE_RUN_ONE, "--html-only", file}, 0);
        if (!engine.ok) state.SkipWithError("the engine did not finish the job");
        state.SetIterationTime(engine.seconds);
        state.counters["engine_s"] = engine.seconds;
        state.counters["engine_MB"] = engine.peakMB;
        if (pageMB >= 1) state.counters["mem_x_page"] = engine.peakMB / pageMB; // a trivial page's says nothing
        if (page == "trivial_page") gTrivialPeakMB = engine.peakMB;
        if (!tidyToo) {
            const double perMB = engine.seconds / pageMB;
            state.counters["engine_s_per_MB"] = perMB;
            if (pageMB < 1) {
                bench::goalLine(engine.ok && engine.seconds < 1 && engine.peakMB < 100,
                                "%s: %.2f s, peak %.0f MB (goal under 1 s and 100 MB)\n", page.c_str(), engine.seconds,
                                engine.peakMB);
                if (page == "open_fonts_32KB") gFontsSecondsPerMB = perMB;
            } else if (gFontsSecondsPerMB > 0) {
                bench::goalLine(engine.ok && perMB <= gFontsSecondsPerMB,
                                "%s: %.2f s a MB, %.2f at 32 KB (goal no greater)\n", page.c_str(), perMB,
                                gFontsSecondsPerMB);
            }
            continue;
        }
        const Run tidy = runProcess({"tidy", "-e", "-q", file}, 2); // 1 and 2: tidy found warnings or errors
        state.counters["tidy_s"] = tidy.seconds;
        state.counters["tidy_MB"] = tidy.peakMB;
        if (tidy.ok && tidy.seconds > 0) state.counters["time_x_tidy"] = engine.seconds / tidy.seconds;
        if (tidy.ok && tidy.peakMB > 0) state.counters["mem_x_tidy"] = engine.peakMB / tidy.peakMB;
        // the HTML check alone, as tidy does it
        if (html.ok && tidy.ok && tidy.seconds > 0) state.counters["html_time_x_tidy"] = html.seconds / tidy.seconds;
        if (html.ok && tidy.ok && tidy.peakMB > 0) state.counters["html_mem_x_tidy"] = html.peakMB / tidy.peakMB;
        if (page == "trivial_page") continue;
        if (tidy.ok && tidy.seconds > 0)
            bench::goalLine(engine.ok && engine.seconds <= 2 * tidy.seconds,
                            "%s: %.2f s, %.2fx tidy's %.2f s (goal <= 2x)\n", page.c_str(), engine.seconds,
                            engine.seconds / tidy.seconds, tidy.seconds);
        if (pageMB < 1) continue; // a small page's peak is the trivial page's give or take the allocator
        const double overTrivial = engine.peakMB - gTrivialPeakMB;
        bench::goalLine(engine.ok && overTrivial <= 10 * pageMB,
                        "%s: peak %.0f MB, %.0f MB over a trivial page's, %.1fx the page (goal <= 10x)\n", page.c_str(),
                        engine.peakMB, overTrivial, overTrivial / pageMB);
    }
}

// N distinct errors on one line: unknown elements, each an error with its
// own column, so the batch report quotes the same long line N times.
std::string unknownElementsOnOneLine(int n)
{
    std::string p = kHead + "<p>";
    for (int i = 0; i < n; ++i)
        p += "<x" + std::to_string(i) + "></x" + std::to_string(i) + ">";
    return p + "</p>\n" + kTail;
}

// The CPU seconds of one headless batch run over the page (the program's
// own settings and report in the folder), or -1 when it failed.
double batchRunSeconds(const QTemporaryDir &dir, const QString &page, int k)
{
    const QString home = dir.filePath(QStringLiteral("home%1").arg(k));
    const QString runtime = home + QStringLiteral("/r");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString list = dir.filePath(QStringLiteral("list%1.lst").arg(k));
    QFile l(list);
    if (!l.open(QIODevice::WriteOnly)) return -1;
    l.write("File: " + page.toLocal8Bit() + "\n");
    l.close();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const QByteArray h = home.toLocal8Bit(), c = (home + "/c").toLocal8Bit(), d = (home + "/d").toLocal8Bit(),
                         r = runtime.toLocal8Bit(), lst = list.toLocal8Bit();
        setenv("HOME", h.constData(), 1);
        setenv("XDG_CONFIG_HOME", c.constData(), 1);
        setenv("XDG_DATA_HOME", d.constData(), 1);
        setenv("XDG_RUNTIME_DIR", r.constData(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(QV_PROGRAM, QV_PROGRAM, "-b1", lst.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The engine's wall time on the page alone (engine_run_one), or -1.
double engineRunSeconds(const QTemporaryDir &, const QString &page, int)
{
    const Run r = runProcess({QV_ENGINE_RUN_ONE, page.toStdString()}, 0);
    return r.ok ? r.seconds : -1;
}

// The time at n and at 2n, the median of three runs each: doubling n should
// at most multiply it by 2.5, as a cost linear in n does give or take the
// start.  `how` runs one page and says what was timed.
void BM_Doubling(benchmark::State &state, const std::string &page, std::string (*make)(int), int n,
                 double (*run)(const QTemporaryDir &, const QString &, int), const char *how)
{
    QTemporaryDir dir;
    QString pages[2];
    for (int k = 0; k < 2; ++k) {
        pages[k] = dir.filePath(QStringLiteral("stress%1.html").arg(k));
        const std::string text = make(n << k);
        QFile f(pages[k]);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            state.SkipWithError("the input could not be written");
            return;
        }
    }
    for (auto _ : state) {
        double seconds[2] = {};
        bool ok = true;
        for (int k = 0; k < 2; ++k)
            seconds[k] = bench::medianOf(3, [&] {
                const double s = run(dir, pages[k], k);
                ok = ok && s >= 0;
                return s;
            });
        if (!ok) state.SkipWithError("a run failed");
        state.SetIterationTime(seconds[1]);
        state.counters["s_N"] = seconds[0];
        state.counters["s_2N"] = seconds[1];
        const double ratio = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
        state.counters["ratio"] = ratio;
        bench::goalLine(ok && seconds[0] > 0 && ratio <= 2.5,
                        "%s (%s): %d in %.2f s, %d in %.2f s, %.2fx (goal doubling at most 2.5x; load %s)\n",
                        page.c_str(), how, n, seconds[0], 2 * n, seconds[1], ratio, bench::loadAverages().c_str());
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Stress, trivial_page, "trivial_page", trivial)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, single_line_10MB, "single_line_10MB", singleLine)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, nested_20000, "nested_20000", nested)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, links_1000000, "links_1000000", manyLinks)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, page_50MB, "page_50MB", bigPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, page_50MB_text, "page_50MB_text", textPage)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, attribute_10MB, "attribute_10MB", bigAttribute)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, script_10MB, "script_10MB", bigScript)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, handlers_20000, "handlers_20000", manyHandlers)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, style_attributes_100000, "style_attributes_100000", manyStyles)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, open_fonts_32KB, "open_fonts_32KB", fontParagraphs32K, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, open_fonts_1MB, "open_fonts_1MB", fontParagraphs1M, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, open_fonts_list_items_32KB, "open_fonts_list_items_32KB", fontListItems32K, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, open_fonts_divisions_32KB, "open_fonts_divisions_32KB", fontDivisions32K, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, open_fonts_headings_32KB, "open_fonts_headings_32KB", fontHeadings32K, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, open_fonts_colours_32KB, "open_fonts_colours_32KB", fontColours32K, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Doubling, attributes_100000, "attributes_100000", manyAttributes, 100'000, engineRunSeconds,
                  "the engine, wall time")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Doubling, errors_on_one_line_50000, "errors_on_one_line_50000", errorsOnOneLine, 50'000,
                  engineRunSeconds, "the engine, wall time")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Doubling, batch_errors_on_one_line_50000, "batch_errors_on_one_line_50000",
                  unknownElementsOnOneLine, 50'000, batchRunSeconds, "a headless batch run with its report, CPU time")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
