// Text files of 50 MB: loading with code-page detection into lines and writing
// them back in another code page, next to `cat FILE > /dev/null` (the read
// limit) and QFile::readAll + QString decoding + splitting into lines.
#include "base/text/FileStore.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr size_t kSize = 50u * 1024 * 1024;

// Markup-like text, mostly ASCII, with an accented letter or a euro sign now
// and then; utf8 chooses how those are encoded. No declaration anywhere.
std::string makeText(bool utf8)
{
    static const char *words[] = {"<p>",   "the ", "quick ", "brown ", "fox ",   "jumps ",          "over ",
                                  "lazy ", "dog ", "and ",   "caf",    "</p>\n", "<td class=\"x\">"};
    std::string s = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n";
    s.reserve(kSize + 64);
    unsigned x = 12345;
    while (s.size() < kSize) {
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) % 13];
        if ((x >> 8) % 23 == 0) s += utf8 ? "\xC3\xA9 " : "\xE9 ";
        if ((x >> 8) % 97 == 0) s += utf8 ? "\xE2\x82\xAC " : "\x80 ";
    }
    s += "\n</body></html>\n";
    return s;
}

struct Files {
    std::string dir, html, ansi, small;
    Files()
    {
        char tmpl[] = "/tmp/qvtextbenchXXXXXX";
        dir = mkdtemp(tmpl);
        html = dir + "/undeclared.html";
        ansi = dir + "/windows1252.txt";
        small = dir + "/small.html";
        write(html, makeText(true));
        write(ansi, makeText(false));
        write(small, makeText(true).substr(0, 1000));
    }
    ~Files() { std::filesystem::remove_all(dir); }
    static void write(const std::string &path, const std::string &bytes)
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

const Files &files()
{
    static Files f;
    return f;
}

std::u16string wide(const std::string &s) { return QString::fromStdString(s).toStdU16String(); }

int64_t fileSize(const std::string &path) { return int64_t(std::filesystem::file_size(path)); }

// `cat FILE > /dev/null`: the read limit, process start included.
void catFile(benchmark::State &state, const std::string &path)
{
    std::vector<char *> argv = {const_cast<char *>("cat"), const_cast<char *>(path.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 0x1 /*O_WRONLY*/, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "cat", &fa, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cat not found");
            break;
        }
        int st = 0;
        waitpid(pid, &st, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
    state.SetBytesProcessed(int64_t(state.iterations()) * fileSize(path));
}

// QFile::readAll, decoding to a QString and splitting into lines.
void qstringLoad(benchmark::State &state, const std::string &path, bool utf8)
{
    for (auto _ : state) {
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        QString text;
        if (utf8)
            text = QString::fromUtf8(bytes);
        else {
            QStringDecoder decoder("windows-1252");
            text = decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes);
        }
        const QStringList lines = text.split(u'\n');
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fileSize(path));
}

// Detection, encoding check, decoding and splitting into lines.
void fileStoreLoad(benchmark::State &state, const std::string &path, flags_t flags, codepage_t expected)
{
    const std::u16string p = wide(path);
    for (auto _ : state) {
        FileStore fs;
        if (fs.loadFileEx(p.c_str(), "rb", -1, flags) != 1 || fs.codePage != expected) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(fs.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fileSize(path));
}

// Writing the loaded lines back in another code page (temporary file, then rename).
void fileStoreWrite(benchmark::State &state, const std::string &path, flags_t loadFlags, codepage_t target)
{
    FileStore fs;
    if (fs.loadFileEx(wide(path).c_str(), "rb", -1, loadFlags) != 1) {
        state.SkipWithError("load failed");
        return;
    }
    const std::u16string out = wide(path + ".out");
    for (auto _ : state) {
        if (fs.writeFileEx(out.c_str(), target, 0, u"\n", FileStore::WriteSubstitute) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fileSize(path));
    std::remove((path + ".out").c_str());
}

void BM_Html_Cat(benchmark::State &s) { catFile(s, files().html); }
void BM_Html_QStringReadSplit(benchmark::State &s) { qstringLoad(s, files().html, true); }
void BM_Html_FileStoreLoad(benchmark::State &s) { fileStoreLoad(s, files().html, 0x4 | 0x10, 65001); }
void BM_Html_FileStoreWrite1252(benchmark::State &s) { fileStoreWrite(s, files().html, 0x4 | 0x10, 1252); }
void BM_Html_FileStoreWriteUtf16(benchmark::State &s) { fileStoreWrite(s, files().html, 0x4 | 0x10, 1200); }

void BM_Ansi_Cat(benchmark::State &s) { catFile(s, files().ansi); }
void BM_Ansi_QStringReadSplit(benchmark::State &s) { qstringLoad(s, files().ansi, false); }
void BM_Ansi_FileStoreLoad(benchmark::State &s) { fileStoreLoad(s, files().ansi, 0x4, 0); }
void BM_Ansi_FileStoreWriteUtf8(benchmark::State &s) { fileStoreWrite(s, files().ansi, 0x4, 65001); }

// The declaration sniff of a load looks at a bounded prefix: its cost is the
// same for a 1,000-byte file and a 50 MB file.
void sniff(benchmark::State &state, const std::string &path)
{
    const std::u16string p = wide(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(FileStore::guessCodePageFromFile(p.c_str(), 1, nullptr, 0));
}
void BM_Sniff_SmallFile(benchmark::State &s) { sniff(s, files().small); }
void BM_Sniff_LargeFile(benchmark::State &s) { sniff(s, files().html); }

// For comparison: the detection run over a whole 50 MB text in memory (the meta
// search then reads to the end when there is no meta element).
void BM_Sniff_WholeTextInMemory(benchmark::State &state)
{
    static const std::string text = makeText(true);
    for (auto _ : state) {
        codepage_t cp = -1;
        benchmark::DoNotOptimize(FileStore::loadWholeFile_SetCodePage(text.c_str(), 0, cp, 1, nullptr, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

BENCHMARK(BM_Html_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_QStringReadSplit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_FileStoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_FileStoreWrite1252)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_FileStoreWriteUtf16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ansi_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ansi_QStringReadSplit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ansi_FileStoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ansi_FileStoreWriteUtf8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sniff_SmallFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sniff_LargeFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sniff_WholeTextInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
