// What a job reads: its own lines, which a run borrows and gives back whole
// even when the same job is run from several threads at once, and a named
// file, which must be a regular file of at most 64 MiB (a FIFO, a device or
// a folder is refused at once, never waited on or read without end).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "engine_support.h"

namespace {

struct Outcome {
    int64_t result = -1;
    std::vector<EngineMessage> messages;
    u16 error;
};

bool same(const std::vector<EngineMessage> &a, const std::vector<EngineMessage> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const EngineMessage &x, const EngineMessage &y) {
        return x.type == y.type && x.line == y.line && x.column == y.column && x.id == y.id && x.text == y.text;
    });
}

Outcome runKept(EngineSession &s, int64_t job)
{
    Outcome o;
    o.result = s.a.PMQRunJob(nullptr, s.cfg, job, 0);
    if (o.result >= 0) {
        o.messages = s.messages(o.result);
        s.a.PMQFreeHandle(o.result, 0);
    } else {
        o.error = engineText(s.a.PMQGetStringW(job, QVE_JOB_ERROR_TEXT));
    }
    return o;
}

std::vector<u16> jobLinesOf(EngineSession &s, int64_t job)
{
    std::vector<u16> out;
    for (int64_t i = 0;; ++i) {
        const char16_t *l = s.a.PMQGetString2W(job, QVE_JOB_INPUT_LINE, i);
        if (!l) return out;
        out.push_back(l);
    }
}

// A page with findings in several places, so that a run over part of it
// or over none of it shows.
std::vector<u16> pageWithFindings(size_t paragraphs)
{
    std::vector<u16> lines = {u"<!DOCTYPE html>", u"<html lang=\"en\"><head><title>t</title></head><body>"};
    for (size_t i = 0; i < paragraphs; ++i)
        lines.push_back(i % 97 == 0 ? u"<p><b>unclosed</p><blink>x</blink>" : u"<p>Some text of the page.</p>");
    lines.push_back(u"</body></html>");
    return lines;
}

// Every run of one job from four threads at once sees the job's lines and
// leaves them: the same messages as a run alone, and the job still whole.
TEST(EngineJobInput, OneJobRunFromSeveralThreadsAtOnceKeepsItsLines)
{
    EngineSession s;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("page.html"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const u16 &l : pageWithFindings(200))
            f.write(QString::fromStdU16String(l).toUtf8() + '\n');
    }
    struct Row {
        const char *what;
        std::vector<u16> lines; // empty: the file
        int runsPerThread;
    };
    // past 1 MiB a run gives the lines back as its page
    const Row rows[] = {
        {"small page", pageWithFindings(200), 50}, {"large page", pageWithFindings(40'000), 2}, {"named file", {}, 25}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const int64_t job = s.a.PMQGetNewHandle(QVE_KIND_JOB);
        ASSERT_GE(job, 0);
        s.a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
        if (r.lines.empty()) {
            s.a.PMQSetStringW(job, QVE_JOB_NAME, toU16(file).c_str());
            s.a.PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_FILE_BY_PATH, 1);
        } else {
            for (const u16 &l : r.lines)
                s.a.PMQSetStringW(job, QVE_JOB_LINE, l.c_str());
        }
        const Outcome alone = runKept(s, job);
        ASSERT_GE(alone.result, 0) << narrow(alone.error);
        ASSERT_GT(alone.messages.size(), 2u);
        const std::vector<u16> before = jobLinesOf(s, job);
        if (!r.lines.empty()) {
            ASSERT_EQ(before, r.lines);
        }

        std::atomic<int> differing{0}, failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int k = 0; k < r.runsPerThread; ++k) {
                    const Outcome o = runKept(s, job);
                    if (o.result < 0)
                        ++failed;
                    else if (!same(o.messages, alone.messages))
                        ++differing;
                }
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(failed.load(), 0);
        EXPECT_EQ(differing.load(), 0);
        EXPECT_EQ(jobLinesOf(s, job), before);
        const Outcome after = runKept(s, job);
        EXPECT_TRUE(same(after.messages, alone.messages));
        s.a.PMQFreeHandle(job, 0);
    }
}

// Lines added, read and reset while the job runs elsewhere wait for the run:
// none is lost to the lines the run gives back.
TEST(EngineJobInput, LinesChangedDuringARunWaitForIt)
{
    EngineSession s;
    const int64_t job = s.a.PMQGetNewHandle(QVE_KIND_JOB);
    ASSERT_GE(job, 0);
    s.a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
    const std::vector<u16> page = pageWithFindings(20'000);
    for (const u16 &l : page)
        s.a.PMQSetStringW(job, QVE_JOB_LINE, l.c_str());
    std::atomic<bool> done{false};
    std::thread runner([&] {
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(runKept(s, job).result, 0);
        done = true;
    });
    size_t added = 0;
    while (!done) {
        ASSERT_EQ(s.a.PMQSetStringW(job, QVE_JOB_LINE, u"<p>added</p>"), 0);
        ++added;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.join();
    const std::vector<u16> now = jobLinesOf(s, job);
    ASSERT_EQ(now.size(), page.size() + added);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), now.begin()));
    EXPECT_TRUE(std::all_of(now.begin() + ptrdiff_t(page.size()), now.end(),
                            [](const u16 &l) { return l == u"<p>added</p>"; }));
    s.a.PMQFreeHandle(job, 0);
}

// Only regular files are read, and only up to 64 MiB: each other kind fails
// at once with its own message, in the checks and in the tools alike.
TEST(EngineJobInput, OnlyRegularFilesOfAtMost64MiBAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto native = [&](const QString &p) { return QFile::encodeName(p).toStdString(); };
    const QString fifo = dir.filePath(QStringLiteral("pipe.html"));
    ASSERT_EQ(::mkfifo(native(fifo).c_str(), 0600), 0);
    const QString socketPath = dir.filePath(QStringLiteral("sock.html"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(native(socketPath).size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, native(socketPath).c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // sparse: no disk space taken
    const QString big = dir.filePath(QStringLiteral("big.html"));
    {
        const int fd = ::open(native(big).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (off_t(64) << 20) + 1), 0);
        ::close(fd);
    }
    const QString fits = dir.filePath(QStringLiteral("fits.html"));
    {
        QFile f(fits);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p>x</p></body></html>\n");
    }
    const struct {
        QString path;
        const char16_t *error; // nullptr: read
    } rows[] = {
        {fifo, u"\" is a FIFO (named pipe), not a regular file"},
        {QStringLiteral("/dev/zero"), u"\"/dev/zero\" is a character device, not a regular file"},
        {socketPath, u"\" is a socket, not a regular file"},
        {dir.path(), u"\" is a folder, not a regular file"},
        {big, u"\" is larger than 67108864 bytes"},
        {dir.filePath(QStringLiteral("missing.html")), u"Cannot open the file"},
        {fits, nullptr},
    };
    EngineSession s;
    for (const int type : {int(QVE_JOB_HTML), int(QVE_JOB_JSON), int(QVE_TOOL_LOWERCASE)})
        for (const auto &r : rows) {
            SCOPED_TRACE(r.path.toStdString() + " as job type " + std::to_string(type));
            int64_t job = -1;
            const int64_t res = s.runFile(type, r.path, &job);
            if (!r.error) {
                EXPECT_GE(res, 0);
            } else {
                EXPECT_LT(res, 0);
                const u16 why = engineText(s.a.PMQGetStringW(job, QVE_JOB_ERROR_TEXT));
                EXPECT_NE(why.find(r.error), u16::npos) << narrow(why);
            }
            if (res >= 0) s.a.PMQFreeHandle(res, 0);
            s.a.PMQFreeHandle(job, 0);
        }
    ::close(sock);
}

} // namespace
