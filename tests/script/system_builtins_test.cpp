// Date, file and system built-ins: what the destructive-functions switch
// allows, writes that fail leaving the old file byte-identical, paths that
// must not block, and the guards of random, setPriority and sleep.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "base/helpers/KyHelpers.h"
#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

std::u16string u16path(const QString &path) { return path.toStdU16String(); }

// The marker keeps a file that cannot be opened apart from an empty one, and it reads clearly in a
// failed comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The file is closed when f goes out of scope, so the bytes are written before the script looks at
// them. The assertion leaves this helper only; the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Owns its interpreter, so several results can be held side by side, unlike those of runBody,
// where each call replaces the last interpreter.
struct ScriptRun {
    std::unique_ptr<InterpreterW> in;
    RunOutcome out;
    std::string operator[](const char16_t *name) const { return var(*in, name); }
};

// The host is borrowed and must outlive the returned ScriptRun, whose interpreter still points to
// it.
ScriptRun run(const std::u16string &body, bool destructive, ScriptHost *host = nullptr)
{
    ScriptRun r;
    r.in = interpreterFor(u"function main() {\n" + body + u"\n}\n", host);
    // Without this the interpreter keeps its initial options, under which the destructive
    // functions are off.
    if (destructive) r.in->optionFlags = InterpreterW::OPT_DESTRUCTIVE_FUNCTIONS;
    r.out = runFunction(*r.in, u"main");
    return r;
}

// Each test works in a temporary folder of its own, which is removed with the fixture, so files of
// one test are not seen by another.
class FileBuiltIns : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // An empty name gives the folder itself, which the tests use as the example of a path that is
    // no file.
    QString at(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Gives the path as a double-quoted script literal. Nothing is escaped, so names passed here
    // must not contain a quotation mark.
    std::u16string lit(const char *name) const { return u"\"" + u16path(at(name)) + u"\""; }
};

TEST_F(FileBuiltIns, ExistenceAndLastWriteTime)
{
    writeAll(at("f.txt"), "x");
    // Asks for each path as both right and wrong kind: a file is no folder, a folder has no file
    // time, and getFileInfo gives a value for 1 but not for 2 or for a missing second argument.
    const ScriptRun r = run(u"$ef = existsFile(" + lit("f.txt") + u"); $d = existsFolder(" + lit("") +
                                u"); $n = existsFile(" + lit("none") + u"); $ff = existsFolder(" + lit("f.txt") +
                                u"); $i0 = getFileInfo(" + lit("f.txt") + u"); $i2 = getFileInfo(" + lit("f.txt") +
                                u", 2); $i1 = getFileInfo(" + lit("f.txt") + u", 1); $id = getFileInfo(" + lit("") +
                                u", 1);",
                            false);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"ef"], "i:1");
    EXPECT_EQ(r[u"d"], "i:1");
    EXPECT_EQ(r[u"n"], "i:0");
    EXPECT_EQ(r[u"ff"], "i:0");
    EXPECT_EQ(r[u"i0"], "u");
    EXPECT_EQ(r[u"i2"], "u");
    EXPECT_EQ(r[u"id"], "u"); // a folder is no file to open
    struct stat st {};
    ASSERT_EQ(::stat(at("f.txt").toLocal8Bit().constData(), &st), 0);
    std::tm utc{};
    gmtime_r(&st.st_mtime, &utc);
    // The script array holds year, month, day, hour, minute and second in UTC. tm_year counts from
    // 1900 and tm_mon from 0, so January 2024 is 124 and 0 in the struct and must read as 2024 and
    // 1.
    const std::string expected = "a:[i:" + std::to_string(utc.tm_year + 1900) + ",i:" + std::to_string(utc.tm_mon + 1) +
                                 ",i:" + std::to_string(utc.tm_mday) + ",i:" + std::to_string(utc.tm_hour) +
                                 ",i:" + std::to_string(utc.tm_min) + ",i:" + std::to_string(utc.tm_sec) + "]";
    EXPECT_EQ(r[u"i1"], expected);
}

// With the switch off the calls are refused through their return values, and the script itself
// runs on without an error.
TEST_F(FileBuiltIns, SwitchOffReadsWritesAndDeletesNothing)
{
    writeAll(at("keep.txt"), "old");
    const ScriptRun r = run(u"$v = \"new\"; $w = writeFile(" + lit("new.txt") + u", $v); $rd = readFile(" +
                                lit("keep.txt") + u"); $del = deleteFile(" + lit("keep.txt") + u"); $u = writeFile(" +
                                lit("new.txt") + u", $nothing);",
                            false);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    // 3 is the answer of a write stopped by the switch.
    EXPECT_EQ(r[u"w"], "i:3");
    // The undefined text is noticed before the switch is looked at, otherwise this would be 3 as
    // well.
    EXPECT_EQ(r[u"u"], "i:2");
    EXPECT_EQ(r[u"rd"], "u");
    EXPECT_EQ(r[u"del"], "i:0");
    EXPECT_FALSE(QFile::exists(at("new.txt")));
    EXPECT_EQ(readAll(at("keep.txt")), "old");
}

TEST_F(FileBuiltIns, WritesReadsAndDeletesWithTheSwitchOn)
{
    // Ends in a newline of its own; the file is there to be appended to and then deleted.
    writeAll(at("old.txt"), "x\n");
    ::mkfifo(at("fifo").toLocal8Bit().constData(), 0600);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // Covers a new file, an existing one, an array written as one text, and a folder that does not
    // exist. The reads then take a regular file, a named pipe, a missing file and an empty name,
    // and the deletes take a file and a folder.
    const ScriptRun r = run(u"$a[] = \"a\"; $a[] = \"b\";"
                            u"$w1 = writeFile(" +
                                lit("bom.txt") + u", \"new\", 5); $w2 = writeFile(" + lit("old.txt") +
                                u", \"more\", 5); $w3 = writeFile(" + lit("ab.txt") + u", $a, 2); $w4 = writeFile(" +
                                lit("missing/x.txt") + u", \"x\"); $rd = readFile(" + lit("ab.txt") +
                                u"); $rf = readFile(" + lit("fifo") + u"); $rm = readFile(" + lit("none") +
                                u"); $re = readFile(\"\"); $d1 = deleteFile(" + lit("old.txt") +
                                u"); $d2 = deleteFile(" + lit("sub") + u");",
                            true);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"w1"], "i:0");
    EXPECT_EQ(r[u"w2"], "i:0");
    EXPECT_EQ(r[u"w3"], "i:0");
    // A missing parent folder is not created. The write reports -1 and the script continues with
    // the next statement.
    EXPECT_EQ(r[u"w4"], "i:-1");
    // The three leading bytes are the UTF-8 byte order mark, written because the file is new. The
    // newline after the text is added by writeFile.
    EXPECT_EQ(readAll(at("bom.txt")), "\xEF\xBB\xBFnew\n");
    // The members are joined without a separator.
    EXPECT_EQ(r[u"rd"], "s:ab");
    // The pipe has no writer, so an ordinary blocking open for reading would hang the test here
    // instead of giving an undefined value.
    EXPECT_EQ(r[u"rf"], "u");
    EXPECT_EQ(r[u"rm"], "u");
    EXPECT_EQ(r[u"re"], "u");
    EXPECT_EQ(r[u"d1"], "i:1");
    // deleteFile takes files alone; the empty folder is still there afterwards.
    EXPECT_EQ(r[u"d2"], "i:0");
    EXPECT_FALSE(QFile::exists(at("old.txt")));
    EXPECT_TRUE(QDir(at("sub")).exists());
    EXPECT_FALSE(QFile::exists(at("missing/x.txt")));
}

// Overwriting renames a new file over the old one: it takes the old one's
// permissions, and a new file gets the creation mask's.
TEST_F(FileBuiltIns, OverwritingKeepsThePermissions)
{
    writeAll(at("private.txt"), "secret");
    // 0640 differs from the 0644 a new file gets under the common mask 022, so a replacement that
    // did not copy the mode would be noticed.
    ASSERT_EQ(::chmod(at("private.txt").toLocal8Bit().constData(), 0640), 0);
    const ScriptRun r = run(u"$w = writeFile(" + lit("private.txt") + u", \"new\"); $n = writeFile(" +
                                lit("fresh.txt") + u", \"x\");",
                            true);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"w"], "i:0");
    EXPECT_EQ(readAll(at("private.txt")), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(at("private.txt").toLocal8Bit().constData(), &st), 0);
    // Drops the file type bits of st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The mask can only be read by setting another one, so it is set to 022 for a moment and put
    // back on the next line.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_EQ(::stat(at("fresh.txt").toLocal8Bit().constData(), &st), 0);
    // With a mask of 022 this is 0666 & ~022 = 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// The same mode 5 that puts a byte order mark at the start of a new file must leave it out here,
// where it would land in the middle of the text.
TEST_F(FileBuiltIns, AppendAddsNoMarkToAnExistingFile)
{
    writeAll(at("log.txt"), "one\n");
    const ScriptRun r = run(u"$w = writeFile(" + lit("log.txt") + u", \"two\", 5);", true);
    ASSERT_EQ(r.out.error, 0);
    EXPECT_EQ(r[u"w"], "i:0");
    EXPECT_EQ(readAll(at("log.txt")), "one\ntwo\n");
}

// A disk that fills up mid-write: both ways of writing report -1 and leave the
// old file as it was.
TEST_F(FileBuiltIns, FullDiskLeavesTheOldFileIdentical)
{
    // Five bytes of old content, so an append starts below the limit of 64 and has room for some
    // bytes before it fails. Those bytes have to be taken back for the file to stay identical.
    writeAll(at("full.txt"), "hello");
    const std::u16string big = std::u16string(4096, u'z');
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that writeFile can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the process raise
    // the soft one again afterwards.
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The text has 4096 characters, far over the 64 bytes allowed. The first call appends to the
    // file, the second replaces it.
    const ScriptRun r = run(u"$big = \"" + big + u"\"; $a = writeFile(" + lit("full.txt") +
                                u", $big, 1); $o = writeFile(" + lit("full.txt") + u", $big);",
                            true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    // Checked after the limit and the signal handler are restored, so a failure here does not
    // leave them changed for later tests.
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"a"], "i:-1");
    EXPECT_EQ(r[u"o"], "i:-1");
    // One comparison covers both calls: neither the partial append nor the failed replacement may
    // show.
    EXPECT_EQ(readAll(at("full.txt")), "hello");
}

// readFile refuses a file whose text the memory limit cannot hold before
// reading it: a 1.5 GB sparse file ends the run at once with the limit's
// error, its memory never taken.  The refusal goes by the least the text can
// take: under a 4 MiB limit 2.2 M ASCII characters are refused, 800 K
// three-byte characters (2.4 MB of UTF-8, 1.6 MB of text) are read.
TEST_F(FileBuiltIns, ReadFileRefusesWhatTheMemoryLimitCannotHold)
{
    {
        // The inner block closes the file before the script opens it.
        QFile sparse(at("sparse.bin"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // 1536 * 2^20 = 1,610,612,736 bytes. Extending the file leaves a hole, so a file system
        // with sparse files stores almost nothing for it.
        ASSERT_TRUE(sparse.resize(qint64(1536) << 20));
    }
    QElapsedTimer timer;
    timer.start();
    const ScriptRun big = run(u"$r = readFile(" + lit("sparse.bin") + u"); $after = 1;", true);
    EXPECT_EQ(big.out.error, ScriptError::MemoryLimitReached) << utf8(big.out.errorText);
    // The statement after readFile did not run: the limit ends the whole run and is not a result
    // the script could test.
    EXPECT_EQ(big[u"after"], "missing");
    // A generous bound that still tells a refusal from reading the file through.
    EXPECT_LT(timer.elapsed(), 5000);
    struct rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    // Linux reports ru_maxrss in kilobytes, so 2^20 of them are 1 GiB. The figure is the peak of
    // the whole process, earlier tests included.
    EXPECT_LT(usage.ru_maxrss, 1L << 20) << "peak KB"; // under 1 GiB

    QByteArray wide;
    for (int i = 0; i < 800 * 1024; ++i)
        wide += "\xE2\x82\xAC";
    // 2200 * 1024 = 2,252,800 characters take 4,505,600 bytes at two bytes each, more than the
    // 4,194,304 allowed. The other file has 819,200 characters in 2,457,600 bytes and needs
    // 1,638,400 as text. A rule of two bytes for every file byte would come to 4,915,200 and
    // refuse it, which its row excludes.
    writeAll(at("ascii.txt"), QByteArray(2200 * 1024, 'a'));
    writeAll(at("wide.txt"), wide);
    // The length is what strlen leaves in $n. It is "missing" for the refused file, because the
    // run ends before that statement.
    const struct {
        const char *file;
        int32_t error;
        const char *length;
    } rows[] = {{"ascii.txt", ScriptError::MemoryLimitReached, "missing"}, {"wide.txt", 0, "i:819200"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        // Built by hand instead of through run(), because the memory limit has to be set between
        // loading the program and running it.
        std::unique_ptr<InterpreterW> in = interpreterFor(u"function main() { $r = readFile(" + lit(row.file) +
                                                          u"); $n = strlen($r); }");
        in->optionFlags = InterpreterW::OPT_DESTRUCTIVE_FUNCTIONS;
        in->setMemoryLimit(int64_t(4) << 20);
        const RunOutcome out = runFunction(*in, u"main");
        EXPECT_EQ(out.error, row.error) << utf8(out.errorText);
        EXPECT_EQ(var(*in, u"n"), row.length);
    }
}

// random(0) gives 0 instead of dividing by zero, and setInt both creates the variable named by its
// text and returns the value.
TEST(SystemBuiltIns, ValuesAndErrors)
{
    const ScriptRun r = run(u"$z = random(0); $x = random(10); $s = setInt(\"made\", 7); $d = date(); $tm = time();",
                            false);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"z"], "i:0");
    const std::string x = r[u"x"];
    // Tests for the prefix "i:". It is an assertion because std::stoi below throws when no number
    // follows.
    ASSERT_EQ(x.rfind("i:", 0), 0u);
    EXPECT_LT(std::stoi(x.substr(2)), 10);
    EXPECT_EQ(r[u"s"], "i:7");
    EXPECT_EQ(r[u"made"], "i:7");
    EXPECT_EQ(r[u"d"].find("error"), std::string::npos);
    EXPECT_GT(r[u"d"].size(), 8u);
    EXPECT_GT(r[u"tm"].size(), 6u);

    // A negative bound and an unknown priority level end the run with an error, so each gets an
    // interpreter of its own.
    EXPECT_EQ(run(u"$r = random(-1);", false).out.error, ScriptError::RandomNegative);
    EXPECT_EQ(run(u"setPriority(4);", false).out.error, ScriptError::BadPriority);
    // The same sequence in every interpreter of the process is not promised;
    // the same numbers in every run of the program are (the generator is never seeded).
}

// Three ways out of a wait: a negative count, a stop request and the owner's limit. The stop is
// the one that ends the run with an error; after the other two the script goes on.
TEST(SystemBuiltIns, SleepIsBoundedAndEndsOnStop)
{
    FakeHost host;
    // A negative count waits nothing; a stop request ends even an hour's wait at once.
    ScriptRun quick = run(u"sleep(-5); $r = 1;", false, &host);
    EXPECT_EQ(quick.out.error, 0);
    // Raised before the script starts, so the test needs no second thread and no timing.
    host.stop = true;
    const ScriptRun stopped = run(u"sleep(100000000);", false, &host);
    EXPECT_EQ(stopped.out.error, ScriptError::StopRequested);
    // The owner's limit bounds every wait.
    host.stop = false;
    auto in = interpreterFor(u"function main() { sleep(100000000); $r = 1; }", &host);
    // A limit of 0 cuts the long wait to nothing. The call still counts as done, and the next
    // statement sets $r.
    in->setSleepLimit(0);
    const RunOutcome limited = runFunction(*in, u"main");
    EXPECT_EQ(limited.error, 0);
    EXPECT_EQ(var(*in, u"r"), "i:1");
}

// The first draws of a process, printed for RandomRepeatsInEveryRun, which
// starts this binary for them; skipped otherwise.
TEST(SystemBuiltIns, RandomDrawsOfAFreshProcess)
{
    // The variable is set by the parent test alone. In an ordinary run other tests may have drawn
    // from the shared generator already, and the numbers would not be the first ones.
    if (!qEnvironmentVariableIsSet("QV_PRINT_RANDOM_DRAWS")) GTEST_SKIP() << "run by RandomRepeatsInEveryRun";
    const ScriptRun r = run(u"$a = random(1000); $b = random(7); $c = random(2147483647);", false);
    // The parent searches for "draws " and cuts at the newline, so this format and the expected
    // text there have to change together.
    std::printf("draws %s %s %s\n", r[u"a"].c_str(), r[u"b"].c_str(), r[u"c"].c_str());
}

TEST(SystemBuiltIns, RandomRepeatsInEveryRun)
{
    // Starts this same binary with a filter for the one printing test and returns its line. Each
    // call is a new process and so a generator that has not been used.
    auto draws = [] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_PRINT_RANDOM_DRAWS"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        // Resolves the link to the path of the running binary, so the test does not depend on
        // where it was started.
        p.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                {QStringLiteral("--gtest_filter=SystemBuiltIns.RandomDrawsOfAFreshProcess")});
        p.waitForFinished(60000);
        const QByteArray out = p.readAllStandardOutput();
        const qsizetype at = out.indexOf("draws ");
        return at < 0 ? QByteArray("<none>") : out.mid(at, out.indexOf('\n', at) - at);
    };
    // The generator is never seeded: a fresh process draws the minimal
    // standard generator's first numbers, modulo the argument.
    std::minstd_rand g;
    // The order of the draws matters and has to match the script's. From the default seed of 1 the
    // generator gives 48271, 182605794 and 1291394886, so a = 271, b = 0 and c = 1291394886, as
    // the last modulus is larger than any draw.
    const uint32_t a = g() % 1000, b = g() % 7, c = g() % 2147483647u;
    const QByteArray expected = "draws i:" + QByteArray::number(a) + " i:" + QByteArray::number(b) +
                                " i:" + QByteArray::number(c);
    EXPECT_EQ(draws(), expected);
    // A second process must print the same line, which shows that the first match was no accident
    // of one start.
    EXPECT_EQ(draws(), expected);
}

// Interpreters on several threads share the generator: each draw takes its
// own step, so consecutive draws of the whole process never repeat.
TEST(SystemBuiltIns, RandomIsSafeFromAnyThread)
{
    constexpr int kThreads = 4, kDraws = 2000;
    // Sized before the threads start. Each thread appends to its own inner vector, so the
    // recording itself needs no lock.
    std::vector<std::vector<int64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            // One interpreter for each thread: the random generator is what they are meant to
            // share, not the interpreter.
            auto in = interpreterFor(u"function main() { $v = random(2147483647); }", nullptr);
            for (int i = 0; i < kDraws; ++i) {
                // Leaves the thread early on an error. The short vector is then noticed by the
                // size check after the join.
                if (runFunction(*in, u"main").error != 0) return;
                drawn[size_t(t)].push_back(std::stoll(var(*in, u"v").substr(2)));
            }
        });
    for (std::thread &t : threads)
        t.join();
    std::set<int64_t> distinct;
    for (const std::vector<int64_t> &d : drawn) {
        EXPECT_EQ(d.size(), size_t(kDraws));
        distinct.insert(d.begin(), d.end());
    }
    // The generator's values run from 1 to 2147483646, so the modulus 2147483647 leaves them
    // unchanged, and they do not repeat within its period. Two threads taking the same step would
    // put a duplicate into the set and leave fewer than 4 * 2000 = 8000 members.
    EXPECT_EQ(distinct.size(), size_t(kThreads * kDraws));
}

// Linux priorities belong to threads: the level reaches every thread of the
// process, also one started before the call.
TEST(SystemBuiltIns, SetPriorityReachesEveryThread)
{
    // Collects the nice value of each thread listed under /proc/self/task. A set with one member
    // therefore means that they all have the same level.
    auto niceOfEveryThread = [] {
        std::set<int> values;
        QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // -1 is a valid nice value as well as the error result, so errno is cleared first and
            // decides. A thread that ended since the listing is left out this way.
            errno = 0;
            const int n = ::getpriority(PRIO_PROCESS, id_t(tid.toInt()));
            if (errno == 0) values.insert(n);
        }
        return values;
    };
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Started before setPriority is called and parked until the end, so there is a second thread
    // that the call has to reach.
    std::thread waiting([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    });
    const int before = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(run(u"setPriority(1);", false).out.error, 0);
    // Level 1 stands for nice 19, the lowest priority.
    EXPECT_EQ(niceOfEveryThread(), std::set<int>{19});
    // Back to normal: only a process allowed to raise its priority can.
    EXPECT_EQ(run(u"setPriority(2);", false).out.error, 0);
    // Lowering the nice value again needs a privilege that an ordinary user usually lacks, so the
    // level is checked for root only. The call itself must succeed for everyone.
    if (::geteuid() == 0) {
        EXPECT_EQ(niceOfEveryThread(), std::set<int>{0});
    }
    {
        // The flag changes under the mutex. Otherwise the change could fall between the waiting
        // thread's test and its sleep, and the wake-up would be lost.
        const std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    waiting.join();
    if (::geteuid() == 0) ::setpriority(PRIO_PROCESS, 0, before);
}

} // namespace

// ---- starting programs and documents, playing sounds ---------------------------------------------

namespace {

// A stub program that writes its working folder and then each argument on a
// line of <path>.out, renamed into place once complete.
QString writeRecorder(const QString &folder, const QString &name, int exitCode = 0)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    // An empty path tells the caller that no stub could be written.
    if (!f.open(QIODevice::WriteOnly)) return QString();
    // mv is called by its full path because tests set PATH to a folder without the system's tools,
    // while pwd and printf come with the shell. The record is built under another name and then
    // renamed, so a reader that sees it sees it whole.
    f.write("#!/bin/sh\nout='" + QFile::encodeName(path) +
            ".out'\n"
            "pwd > \"$out.part\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
            "/bin/mv \"$out.part\" \"$out\"\nexit " +
            QByteArray::number(exitCode) + "\n");
    // Closed before use: the script has to be on disk in full, and Linux refuses to execute a file
    // that is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// What a detached recorder wrote, once it has written it.
QStringList recorded(const QString &stub)
{
    const QString out = stub + QStringLiteral(".out");
    // Waits at most 400 * 25 ms = 10 seconds. Existence is a sufficient sign, since the stub
    // renames the finished record into place.
    for (int i = 0; i < 400 && !QFileInfo::exists(out); ++i)
        ::usleep(25000);
    QStringList lines = QString::fromUtf8(readAll(out)).split(QLatin1Char('\n'));
    // The final newline leaves one empty piece after the split. Just that one is removed, so an
    // empty last argument would still be seen.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Records what reaches the desktop's opener while it lives.
struct OpenerRecorder {
    QStringList opened;
    bool answer = true;
    KyStuff::UrlOpener previous;
    OpenerRecorder()
    {
        // The callback holds this object's address, so the recorder has to stay where it was built
        // until the destructor puts the previous opener back.
        previous = KyStuff::setUrlOpener([this](const QUrl &url) {
            opened << url.toString();
            return answer;
        });
    }
    ~OpenerRecorder() { KyStuff::setUrlOpener(previous); }
};

// PATH set to one folder while it lives.
struct PathOnly {
    // Initialized before the constructor's body runs, so it holds the value from before the
    // change.
    QByteArray old = qgetenv("PATH");
    explicit PathOnly(const QString &folder) { qputenv("PATH", QFile::encodeName(folder)); }
    ~PathOnly() { qputenv("PATH", old); }
};

} // namespace

TEST_F(FileBuiltIns, ShellExecuteArgumentsAndSwitch)
{
    const QString stub = writeRecorder(dir.path(), QStringLiteral("rec"));
    const std::u16string file = u"$a[\"File\"] = " + lit("rec") + u";";
    // The result is compared only in rows without an error, because a failing call ends the run
    // before $r is set. -3 means that the array has no "File" member; the key "file" does not
    // count, as case matters. The first -3 row has the switch off, so that check comes before the
    // one for the switch, which gives 3.
    struct Case {
        std::u16string body;
        bool destructive;
        std::string result;
        int32_t error;
    } cases[] = {
        {u"$r = ShellExecute(\"x\");", true, "u", ScriptError::ShellExecuteNeedsVariable},
        {u"$n = 5; $r = ShellExecute($n);", true, "u", ScriptError::ShellExecuteNeedsArray},
        {u"$r = ShellExecute($missing);", true, "u", ScriptError::ShellExecuteNeedsArray},
        {u"$a[\"Parameters\"] = \"x\"; $r = ShellExecute($a);", false, "i:-3", 0},
        {u"$a[\"file\"] = \"x\"; $r = ShellExecute($a);", true, "i:-3", 0},
        {file + u" $r = ShellExecute($a);", false, "i:3", 0},
    };
    for (const Case &c : cases) {
        const ScriptRun r = run(c.body, c.destructive);
        EXPECT_EQ(r.out.error, c.error) << utf8(c.body);
        if (!c.error) {
            EXPECT_EQ(r[u"r"], c.result) << utf8(c.body);
        }
    }
    ::usleep(200000);
    // The record would come from a detached process, so the test waits a little before it takes
    // the missing file as proof.
    EXPECT_FALSE(QFileInfo::exists(stub + QStringLiteral(".out"))) << "started with the switch off";
}

TEST_F(FileBuiltIns, ShellExecuteHandsParametersOverAsData)
{
    const QString stub = writeRecorder(dir.path(), QStringLiteral("rec"));
    QDir(dir.path()).mkdir(QStringLiteral("work"));
    // Spaces split the parameters except inside double quotes, and a tripled quote gives a literal
    // one. "two words" stays one argument, while $(touch pwned) becomes the two arguments
    // "$(touch" and "pwned)". No shell interprets the text.
    const ScriptRun r = run(u"$a[\"File\"] = " + lit("rec") +
                                u"; $a[\"Parameters\"] = '\"two words\" a;b $(touch pwned) `id` \"\"\"quoted\"\"\"';"
                                u" $a[\"Directory\"] = " +
                                lit("work") + u"; $r = ShellExecute($a);",
                            true);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"r"], "i:1");
    // The stub writes its working folder first, so the first entry checks the "Directory" member
    // and the arguments follow.
    const QStringList expected{dir.filePath(QStringLiteral("work")),
                               QStringLiteral("two words"),
                               QStringLiteral("a;b"),
                               QStringLiteral("$(touch"),
                               QStringLiteral("pwned)"),
                               QStringLiteral("`id`"),
                               QStringLiteral("\"quoted\"")};
    EXPECT_EQ(recorded(stub), expected);
    // Had the substitution been executed, the file would have appeared in the working folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("work/pwned"))));

    // A bare name is looked up on PATH.
    QFile::remove(stub + QStringLiteral(".out"));
    PathOnly path(dir.path());
    const ScriptRun byName = run(u"$a[\"File\"] = \"rec\"; $a[\"Parameters\"] = \"x\"; $r = ShellExecute($a);", true);
    EXPECT_EQ(byName[u"r"], "i:1");
    // Entry 0 is the folder, so the first argument is entry 1. value() gives an empty string when
    // the record is too short, and the comparison then fails without a crash.
    EXPECT_EQ(recorded(stub).value(1), QStringLiteral("x"));
}

TEST_F(FileBuiltIns, ShellExecuteOpensDocumentsAndAddressesAndReportsFailures)
{
    writeAll(at("page.html"), "<p>");
    OpenerRecorder opener;
    // "returncode" is preset to "none", so the rows also show that a success leaves it alone. On
    // failure it gets a number: 31 when the opener refuses, 2 for a missing file or the ftp
    // address, and 3 for a missing folder.
    struct Case {
        std::u16string file, directory;
        bool openerAnswers;
        std::string result, returncode;
    } cases[] = {
        {lit("page.html"), u"\"\"", true, "i:1", "s:none"},
        {u"\"https://example.invalid/a?b=1\"", u"\"\"", true, "i:1", "s:none"},
        {u"\"mailto:someone@example.invalid\"", u"\"\"", true, "i:1", "s:none"},
        {lit("page.html"), u"\"\"", false, "i:0", "i:31"},
        {lit("none.html"), u"\"\"", true, "i:0", "i:2"},
        {lit("page.html"), lit("no-folder"), true, "i:0", "i:3"},
        {u"\"ftp://example.invalid/x\"", u"\"\"", true, "i:0", "i:2"},
    };
    for (const Case &c : cases) {
        opener.answer = c.openerAnswers;
        const std::u16string body =
            u"$a[\"File\"] = " + c.file + u"; $a[\"Directory\"] = " + c.directory +
            u"; $a[\"returncode\"] = \"none\"; $r = ShellExecute($a); $rc = $a[\"returncode\"];";
        const ScriptRun r = run(body, true);
        EXPECT_EQ(r.out.error, 0) << utf8(body);
        EXPECT_EQ(r[u"r"], c.result) << utf8(body);
        EXPECT_EQ(r[u"rc"], c.returncode) << utf8(body);
    }
    // Four entries for seven rows: the three successes and the page that the opener refused. The
    // missing file, the missing folder and the ftp address are rejected before the opener is
    // asked.
    EXPECT_EQ(opener.opened, (QStringList{QUrl::fromLocalFile(at("page.html")).toString(),
                                          QStringLiteral("https://example.invalid/a?b=1"),
                                          QStringLiteral("mailto:someone@example.invalid"),
                                          QUrl::fromLocalFile(at("page.html")).toString()}));
}

TEST_F(FileBuiltIns, PlaySoundRunsTheFirstPlayerWithTheFileAsOneArgument)
{
    // The leading dash could be taken for an option by a player, which is why the expected
    // argument further down is "./-ring.wav".
    writeAll(at("-ring.wav"), "RIFF");
    writeAll(at("bell.wav"), "RIFF");
    const QString folder = dir.path();
    {
        // The folder is the whole PATH and holds no player yet, so the existing sound file alone
        // is not enough.
        PathOnly noPlayer(folder);
        EXPECT_EQ(run(u"$r = playSound(" + lit("bell.wav") + u");", false)[u"r"], "i:0");
    }
    const QString player = writeRecorder(folder, QStringLiteral("paplay"));
    PathOnly path(folder);
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(folder);
    // Puts the working folder back in its destructor, so it is restored even when an assertion
    // leaves the test early.
    const struct Back {
        QString folder;
        ~Back() { QDir::setCurrent(folder); }
    } back{previousFolder};
    // Calls that must give 0 without starting a player: an empty name, unsupported flags, a
    // missing file and a folder. The flag rows use a file that exists, so the refusal has to come
    // from the flag.
    struct Case {
        std::u16string call;
        std::string result;
    } refused[] = {
        {u"playSound(\"\")", "i:0"},
        {u"playSound(\"bell.wav\", 2)", "i:0"},
        {u"playSound(\"bell.wav\", 4)", "i:0"},
        {u"playSound(\"bell.wav\", 8)", "i:0"},
        {u"playSound(\"bell.wav\", 65536)", "i:0"},
        {u"playSound(\"bell.wav\", 262148)", "i:0"},
        {u"playSound(\"none.wav\")", "i:0"},
        {u"playSound(" + lit("") + u")", "i:0"},
    };
    for (const Case &c : refused)
        EXPECT_EQ(run(u"$r = " + c.call + u";", false)[u"r"], c.result) << utf8(c.call);
    EXPECT_FALSE(QFileInfo::exists(player + QStringLiteral(".out")));

    // Synchronous: the player has finished when the call returns.
    const ScriptRun r = run(u"$r = playSound(\"-ring.wav\");", false);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"r"], "i:1");
    // Read directly, without the waiting of recorded(), because the call has to return after the
    // player has finished.
    EXPECT_EQ(QString::fromUtf8(readAll(player + QStringLiteral(".out"))), folder + QStringLiteral("\n./-ring.wav\n"));

    // The first player on PATH wins; its failure gives 0.
    const QString first = writeRecorder(folder, QStringLiteral("pw-play"), 1);
    EXPECT_EQ(run(u"$r = playSound(\"bell.wav\");", false)[u"r"], "i:0");
    EXPECT_EQ(QString::fromUtf8(readAll(first + QStringLiteral(".out"))), folder + QStringLiteral("\nbell.wav\n"));

    // Without this the next check could read the record of the earlier run.
    QFile::remove(first + QStringLiteral(".out"));
    // With flag 1 the call returns once the player is started, so the stub's exit code of 1 no
    // longer matters and the result is 1. The record has to be waited for.
    EXPECT_EQ(run(u"$r = playSound(\"bell.wav\", 1);", false)[u"r"], "i:1");
    EXPECT_EQ(recorded(first), (QStringList{folder, QStringLiteral("bell.wav")}));
}

TEST_F(FileBuiltIns, StopRequestEndsASynchronousPlayer)
{
    writeAll(at("long.wav"), "RIFF");
    const QString player = at("aplay");
    // exec replaces the shell, so the process started by the call is the sleep itself and ending
    // it leaves no child behind. The full path is needed because PATH holds just the test folder.
    writeAll(player, "#!/bin/sh\nexec /bin/sleep 600\n");
    QFile::setPermissions(player, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PathOnly path(dir.path());
    FakeHost host;
    // The stop comes while the player runs; without it the call would wait ten minutes.
    std::thread stopper([&host] {
        ::usleep(300000);
        host.stop = true;
    });
    const ScriptRun r = run(u"$r = playSound(" + lit("long.wav") + u");", false, &host);
    // Joined before the checks, since the thread uses the local host by reference.
    stopper.join();
    EXPECT_EQ(r.out.error, ScriptError::StopRequested);
}
