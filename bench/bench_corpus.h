/*
 * Builds HTML pages from a fixed word list and a random generator seeded with the page number, so
 * a benchmark can make its input in memory and get the same page again for the same number. The
 * page builder passes one generator by reference through all its sentence calls, so each draw
 * shifts the ones after it: one more or one fewer changes the rest of the page. A separate helper
 * times an outside tidy process over files already on disk, as a figure to compare with.
 */
#pragma once
// The generated pages the validation benchmarks share: about 20 KB of HTML
// each, with a few errors of the usual kinds, the same for the same number.
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

// Adding, removing or moving a word changes the text of the generated pages, and figures from
// before and after can then no longer be compared.
inline const char *const kBenchCorpusWords[] = {"validation", "markup", "document", "editor", "quick",   "brown",
                                                "fox",        "jumps",  "over",     "lazy",   "dog",     "report",
                                                "link",       "check",  "style",    "sheet",  "element", "attribute",
                                                "value",      "table",  "row",      "cell",   "list",    "item"};

inline std::string benchCorpusSentence(std::mt19937 &rng, int words)
{
    std::string s;
    for (int i = 0; i < words; ++i) {
        if (i) s += ' ';
        // Takes the engine's raw output, whose sequence the C++ standard fixes, with a remainder;
        // the results of the standard distributions may differ between libraries.
        s += kBenchCorpusWords[rng() % (sizeof kBenchCorpusWords / sizeof *kBenchCorpusWords)];
    }
    return s;
}

// About 20 KB of HTML with a few errors of the usual kinds.
inline std::string benchCorpusPage(int n)
{
    // Unsigned arithmetic, so a large page number wraps with a defined result. Page 2 gets the
    // seed 15855.
    std::mt19937 rng(unsigned(n) * 7919u + 17u);
    std::string p = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Page " +
                    std::to_string(n) + " " + benchCorpusSentence(rng, 4) +
                    "</title>\n<meta name=\"description\" content=\"" + benchCorpusSentence(rng, 12) +
                    "\">\n<link rel=\"stylesheet\" href=\"css/site.css\">\n"
                    "<script src=\"js/app.js\"></script>\n</head>\n<body>\n<header><nav><ul>\n";
    for (int i = 0; i < 8; ++i)
        p += "<li><a href=\"section" + std::to_string(i) + ".html\">" + benchCorpusSentence(rng, 2) + "</a></li>\n";
    p += "</ul></nav></header>\n<main>\n";
    int section = 0;
    // The size is tested only between whole sections, so a page ends somewhat above 19,500 bytes,
    // by part of a section and the footer.
    while (p.size() < 19500) {
        p += "<h2 id=\"s" + std::to_string(section++) + "\">" + benchCorpusSentence(rng, 5) + "</h2>\n";
        for (int k = 0; k < 3; ++k) {
            p += "<p>" + benchCorpusSentence(rng, 25) + " <a href=\"https://example.com/" +
                 std::to_string(rng() % 1000) + "\">" + benchCorpusSentence(rng, 3) + "</a> " +
                 benchCorpusSentence(rng, 20);
            // Four of the twelve values add an error, so about one paragraph in three has one, or
            // roughly one per section.
            switch (rng() % 12) {
            case 0: p += " <b>unclosed bold"; break;                                // missing end tag
            case 1: p += " <blink2>odd</blink2>"; break;                            // unknown element
            case 2: p += " fish & chips"; break;                                    // bare ampersand
            case 3: p += " <img src=\"img/" + std::to_string(k) + ".png\">"; break; // no alt
            default: break;
            }
            p += "</p>\n";
        }
        p += "<ul>\n";
        for (int k = 0; k < 4; ++k)
            p += "<li>" + benchCorpusSentence(rng, 8) + "</li>\n";
        p += "</ul>\n<table>\n<tr><th>Name</th><th>Value</th></tr>\n";
        for (int k = 0; k < 3; ++k)
            p += "<tr><td>" + benchCorpusSentence(rng, 2) + "</td><td>" + std::to_string(rng() % 100000) +
                 "</td></tr>\n";
        // The section number has already moved on here, so the section with id s0 shows
        // photo1.jpg.
        p += "</table>\n<p><img src=\"img/photo" + std::to_string(section) + ".jpg\" alt=\"" +
             benchCorpusSentence(rng, 3) + "\" width=\"320\" height=\"200\"></p>\n";
    }
    p += "</main>\n<footer><p>" + benchCorpusSentence(rng, 10) + "</p></footer>\n</body>\n</html>\n";
    return p;
}

// Seconds one "tidy -e -q" process takes over the files, its output discarded; -1 when it cannot start.
inline double benchTidySeconds(std::vector<std::string> files)
{
    // The argument array needs pointers to writable characters, so the fixed words are held in
    // strings too, and the file names come in by value. The strings must outlive the spawn call,
    // since the array only points into them.
    std::string tidy = "tidy", e = "-e", q = "-q";
    std::vector<char *> argv{tidy.data(), e.data(), q.data()};
    for (std::string &f : files)
        argv.push_back(f.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    double s = -1;
    if (posix_spawnp(&pid, "tidy", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // The time runs from before the spawn to the end of the process, so starting it is
        // included. Its exit status is not looked at: the time is returned whatever tidy reports
        // about the pages.
        waitpid(pid, &status, 0);
        s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    posix_spawn_file_actions_destroy(&actions);
    return s;
}
