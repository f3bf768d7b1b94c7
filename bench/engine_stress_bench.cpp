// Pages that used to stall the engine or exhaust memory, each validated by
// the engine in a process of its own (engine_run_one) and by the tidy program
// (`tidy -e -q`) on the same file.  Reports the seconds and peak memory of
// both and their ratios; the goal is at most 2x tidy's time and 3x its peak
// memory on each page.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace {

const std::string kHead = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>Stress</title>\n</head>\n<body>\n";
const std::string kTail = "</body>\n</html>\n";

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

struct Run {
    double seconds = 0, peakMB = 0;
    bool ok = false;
};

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

void BM_Stress(benchmark::State &state, std::string (*make)())
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stress.html"));
    {
        const std::string text = make();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            state.SkipWithError("the input could not be written");
            return;
        }
        state.counters["page_MB"] = double(text.size()) / 1e6;
    }
    const std::string file = path.toStdString();
    for (auto _ : state) {
        const Run engine = runProcess({QV_ENGINE_RUN_ONE, file}, 0);
        const Run tidy = runProcess({"tidy", "-e", "-q", file}, 2); // 1 and 2: tidy found warnings or errors
        if (!engine.ok) state.SkipWithError("the engine did not finish the job");
        state.SetIterationTime(engine.seconds);
        state.counters["engine_s"] = engine.seconds;
        state.counters["tidy_s"] = tidy.seconds;
        state.counters["engine_MB"] = engine.peakMB;
        state.counters["tidy_MB"] = tidy.peakMB;
        if (tidy.ok && tidy.seconds > 0) state.counters["time_x_tidy"] = engine.seconds / tidy.seconds;
        if (tidy.ok && tidy.peakMB > 0) state.counters["mem_x_tidy"] = engine.peakMB / tidy.peakMB;
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Stress, single_line_10MB, singleLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, nested_20000, nested)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, links_1000000, manyLinks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Stress, page_50MB, bigPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
