// Decoding 50 MB of windows-1252 and of UTF-8 text to UTF-16 and back, next to
// the iconv program (whole process, file in, /dev/null out), the iconv(3)
// library and QString; and the UTF-8 check over 50 MB of mostly-ASCII text.
#include "base/strings/StrStore.h"
#include "base/text/KyUnicode.h"
#include "platform/KyCodePage.h"

#include <QString>
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Times each converter on the same two generated texts, built on first use by text1252 and
// textUtf8 and then kept for the whole run. The small BM_ functions pick the code page or charset
// names, the input and the output room, and hand them to a shared driver that holds the timed
// loop. Encoding cases first decode the text outside that loop to get their UTF-16 input. Every
// rate is counted in bytes of the 8-bit text, whichever direction runs, so decode and encode rows
// can be compared directly.
extern char **environ;

namespace {

// 52,428,800 bytes, which fits an int; the int(bytes.size()) casts below depend on that.
constexpr size_t kSize = 50u * 1024 * 1024;

// Prose-like text: ASCII with an accented letter or a euro sign now and then.
std::string makeText(bool utf8)
{
    static const char *words[] = {"the ",  "quick ", "brown ", "fox ", "jumps ", "over ",
                                  "lazy ", "dog ",   "and ",   "caf",  "<p>",    "</p>\r\n"};
    std::string s;
    // The loop stops at the first pass that reaches kSize, and one pass adds at most 6 + 3 + 4 =
    // 13 bytes, so the spare 64 cover the overshoot and the string never reallocates.
    s.reserve(kSize + 64);
    unsigned x = 12345;
    while (s.size() < kSize) {
        // A fixed seed and unsigned wrap-around give the same text on each run, so figures from
        // different runs measure the same input.
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) % 12];
        // Both encodings take the same draws, so the two texts share their word sequence until the
        // size limit. Only the bytes differ: the accented letter and its space take 2 bytes in
        // windows-1252 and 3 in UTF-8, the euro sign and its space 2 against 4.
        if ((x >> 8) % 23 == 0) s += utf8 ? "\xC3\xA9 " : "\xE9 ";
        if ((x >> 8) % 97 == 0) s += utf8 ? "\xE2\x82\xAC " : "\x80 ";
    }
    return s;
}

const std::string &text1252()
{
    // A function-local static is built at the first call. The callers fetch it before their timed
    // loop starts, so making the text is never part of a figure.
    static std::string s = makeText(false);
    return s;
}
const std::string &textUtf8()
{
    static std::string s = makeText(true);
    return s;
}

std::u16string decoded(codepage_t cp, const std::string &bytes)
{
    // A null buffer of size 0 asks only for the number of UTF-16 units; the second call fills
    // exactly that many.
    int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), out.data(), n);
    return out;
}

// The program's way: ask for the size, then convert.
void decodeOurs(benchmark::State &state, codepage_t cp, const std::string &bytes)
{
    // Kept outside the loop: after the first pass resize() finds the size already right, so later
    // passes neither allocate nor clear the buffer. Both the size query and the conversion are
    // timed.
    std::u16string out;
    for (auto _ : state) {
        int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
        out.resize(size_t(n));
        benchmark::DoNotOptimize(MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), out.data(), n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void encodeOurs(benchmark::State &state, codepage_t cp, const std::string &bytes)
{
    // Made before the loop, so the decoding that yields the input is not timed.
    std::u16string text = decoded(cp, bytes);
    std::string out;
    for (auto _ : state) {
        int n = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), nullptr, 0);
        out.resize(size_t(n));
        benchmark::DoNotOptimize(WideCharToMultiByte(cp, 0, text.data(), int(text.size()), out.data(), n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_Decode1252_Ours(benchmark::State &s) { decodeOurs(s, 1252, text1252()); }
void BM_Encode1252_Ours(benchmark::State &s) { encodeOurs(s, 1252, text1252()); }
void BM_DecodeUtf8_Ours(benchmark::State &s) { decodeOurs(s, 65001, textUtf8()); }
void BM_EncodeUtf8_Ours(benchmark::State &s) { encodeOurs(s, 65001, textUtf8()); }

// What loading a document does: StrStore::setStringFromCodePage.
void decodeStrStore(benchmark::State &state, codepage_t cp, const std::string &bytes)
{
    for (auto _ : state) {
        // A new store for each pass, so its construction and release count too, unlike the reused
        // buffer in decodeOurs.
        StrStore s;
        benchmark::DoNotOptimize(s.setStringFromCodePage(bytes.data(), int64_t(bytes.size()), cp));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_Decode1252_StrStore(benchmark::State &s) { decodeStrStore(s, 1252, text1252()); }
void BM_DecodeUtf8_StrStore(benchmark::State &s) { decodeStrStore(s, 65001, textUtf8()); }

void BM_DecodeUtf8_QString(benchmark::State &state)
{
    const std::string &bytes = textUtf8();
    for (auto _ : state) {
        QString s = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        benchmark::DoNotOptimize(s.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_EncodeUtf8_QString(benchmark::State &state)
{
    const std::string &bytes = textUtf8();
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    for (auto _ : state) {
        QByteArray b = text.toUtf8();
        benchmark::DoNotOptimize(b.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// iconv(3) in process.
void iconvLib(benchmark::State &state, const char *from, const char *to, const char *in, size_t n, size_t outCap,
              int64_t reported)
{
    std::vector<char> out(outCap);
    for (auto _ : state) {
        // iconv_open takes the target charset first, the reverse of this function's parameters.
        // Opening a descriptor on each pass also puts its cost in the figure.
        iconv_t cd = iconv_open(to, from);
        // iconv advances both pointers and lowers both counts as it converts, so all four have to
        // be set again for each pass.
        char *src = const_cast<char *>(in);
        size_t left = n, room = out.size();
        char *dst = out.data();
        iconv(cd, &src, &left, &dst, &room);
        iconv_close(cd);
        benchmark::DoNotOptimize(dst);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * reported);
}

void BM_Decode1252_IconvLib(benchmark::State &s)
{
    // Each windows-1252 byte becomes one 2-byte unit, hence twice the size. Naming UTF-16LE rather
    // than UTF-16 keeps a byte order mark out of the output.
    iconvLib(s, "WINDOWS-1252", "UTF-16LE", text1252().data(), text1252().size(), text1252().size() * 2 + 16,
             int64_t(text1252().size()));
}
void BM_Encode1252_IconvLib(benchmark::State &s)
{
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static keeps the text from being decoded again each time.
    static std::u16string t = decoded(1252, text1252());
    iconvLib(s, "UTF-16LE", "WINDOWS-1252", reinterpret_cast<const char *>(t.data()), t.size() * 2, t.size() + 16,
             int64_t(text1252().size()));
}
void BM_DecodeUtf8_IconvLib(benchmark::State &s)
{
    iconvLib(s, "UTF-8", "UTF-16LE", textUtf8().data(), textUtf8().size(), textUtf8().size() * 2 + 16,
             int64_t(textUtf8().size()));
}
void BM_EncodeUtf8_IconvLib(benchmark::State &s)
{
    // One UTF-16 unit needs at most 3 bytes of UTF-8 (the euro sign does; a surrogate pair takes 4
    // for its two units), hence the room of three times the unit count.
    static std::u16string t = decoded(65001, textUtf8());
    iconvLib(s, "UTF-16LE", "UTF-8", reinterpret_cast<const char *>(t.data()), t.size() * 2, t.size() * 3 + 16,
             int64_t(textUtf8().size()));
}

// The iconv program, reading a file and writing to /dev/null.
std::string writeTemp(const void *data, size_t n)
{
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array. The
        // folder is made once, and the counter below gives each input its own name: in0, in1 and
        // so on.
        char tmpl[] = "/tmp/qvbenchXXXXXX";
        dir = mkdtemp(tmpl);
    }
    static int k = 0;
    std::string path = dir + "/in" + std::to_string(k++);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, n, f);
    std::fclose(f);
    return path;
}

void iconvProgram(benchmark::State &state, const char *from, const char *to, const std::string &path, int64_t reported)
{
    // argv points into these two strings, so they must live until the last spawn.
    std::string f = std::string("-f") + from, t = std::string("-t") + to;
    std::vector<char *> argv = {const_cast<char *>("iconv"), f.data(), t.data(), const_cast<char *>(path.c_str()),
                                nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Applied in the child only: its standard output goes to /dev/null while the benchmark's own
    // stays as it was.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 0x1 /*O_WRONLY*/, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "iconv", &fa, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("iconv not found");
            break;
        }
        int st = 0;
        // Waiting inside the loop makes a pass cover the whole life of the process, start-up and
        // file reading included, and reaps the child before the next one starts.
        waitpid(pid, &st, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
    state.SetBytesProcessed(int64_t(state.iterations()) * reported);
}

void BM_Decode1252_IconvProgram(benchmark::State &s)
{
    static std::string p = writeTemp(text1252().data(), text1252().size());
    iconvProgram(s, "WINDOWS-1252", "UTF-16LE", p, int64_t(text1252().size()));
}
void BM_Encode1252_IconvProgram(benchmark::State &s)
{
    static std::u16string t = decoded(1252, text1252());
    static std::string p = writeTemp(t.data(), t.size() * 2);
    iconvProgram(s, "UTF-16LE", "WINDOWS-1252", p, int64_t(text1252().size()));
}
void BM_DecodeUtf8_IconvProgram(benchmark::State &s)
{
    static std::string p = writeTemp(textUtf8().data(), textUtf8().size());
    iconvProgram(s, "UTF-8", "UTF-16LE", p, int64_t(textUtf8().size()));
}
void BM_EncodeUtf8_IconvProgram(benchmark::State &s)
{
    static std::u16string t = decoded(65001, textUtf8());
    static std::string p = writeTemp(t.data(), t.size() * 2);
    iconvProgram(s, "UTF-16LE", "UTF-8", p, int64_t(textUtf8().size()));
}

void BM_Utf8Check(benchmark::State &state)
{
    const std::string &bytes = textUtf8();
    for (auto _ : state) {
        // Output arguments the check requires; only its return value is kept, so that the call is
        // not optimised away.
        const char16_t *msg;
        int len;
        benchmark::DoNotOptimize(
            KyUnicode::is_utf8(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &msg, &len));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_Decode1252_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode1252_StrStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode1252_IconvLib)->Unit(benchmark::kMillisecond);
// The work happens in a child process whose processor time is not charged to this one, so the
// program cases go by wall time; otherwise the wait would look almost free.
BENCHMARK(BM_Decode1252_IconvProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Encode1252_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode1252_IconvLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode1252_IconvProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeUtf8_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8_StrStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8_QString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8_IconvLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8_IconvProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeUtf8_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf8_QString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf8_IconvLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf8_IconvProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Utf8Check)->Unit(benchmark::kMillisecond);
