// Date, file and system built-ins: what the destructive-functions switch
// allows, writes that fail leaving the old file byte-identical, paths that
// must not block, and the guards of random, setPriority and sleep.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>

#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

std::u16string u16path(const QString &path) { return path.toStdU16String(); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct ScriptRun {
    std::unique_ptr<InterpreterW> in;
    RunOutcome out;
    std::string operator[](const char16_t *name) const { return var(*in, name); }
};

ScriptRun run(const std::u16string &body, bool destructive, ScriptHost *host = nullptr)
{
    ScriptRun r;
    r.in = interpreterFor(u"function main() {\n" + body + u"\n}\n", host);
    if (destructive) r.in->optionFlags = InterpreterW::OPT_DESTRUCTIVE_FUNCTIONS;
    r.out = runFunction(*r.in, u"main");
    return r;
}

class FileBuiltIns : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    std::u16string lit(const char *name) const { return u"\"" + u16path(at(name)) + u"\""; }
};

TEST_F(FileBuiltIns, ExistenceAndLastWriteTime)
{
    writeAll(at("f.txt"), "x");
    const ScriptRun r = run(u"$ef = existsFile(" + lit("f.txt") + u"); $d = existsFolder(" + lit("") +
                                u"); $n = existsFile(" + lit("none") + u"); $ff = existsFolder(" + lit("f.txt") +
                                u"); $i0 = getFileInfo(" + lit("f.txt") + u"); $i2 = getFileInfo(" + lit("f.txt") +
                                u", 2); $i1 = getFileInfo(" + lit("f.txt") + u", 1);",
                            false);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"ef"], "i:1");
    EXPECT_EQ(r[u"d"], "i:1");
    EXPECT_EQ(r[u"n"], "i:0");
    EXPECT_EQ(r[u"ff"], "i:0");
    EXPECT_EQ(r[u"i0"], "u");
    EXPECT_EQ(r[u"i2"], "u");
    struct stat st {};
    ASSERT_EQ(::stat(at("f.txt").toLocal8Bit().constData(), &st), 0);
    std::tm utc{};
    gmtime_r(&st.st_mtime, &utc);
    const std::string expected = "a:[i:" + std::to_string(utc.tm_year + 1900) + ",i:" + std::to_string(utc.tm_mon + 1) +
                                 ",i:" + std::to_string(utc.tm_mday) + ",i:" + std::to_string(utc.tm_hour) +
                                 ",i:" + std::to_string(utc.tm_min) + ",i:" + std::to_string(utc.tm_sec) + "]";
    EXPECT_EQ(r[u"i1"], expected);
}

TEST_F(FileBuiltIns, SwitchOffReadsWritesAndDeletesNothing)
{
    writeAll(at("keep.txt"), "old");
    const ScriptRun r = run(u"$v = \"new\"; $w = writeFile(" + lit("new.txt") + u", $v); $rd = readFile(" +
                                lit("keep.txt") + u"); $del = deleteFile(" + lit("keep.txt") + u"); $u = writeFile(" +
                                lit("new.txt") + u", $nothing);",
                            false);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"w"], "i:3");
    EXPECT_EQ(r[u"u"], "i:2");
    EXPECT_EQ(r[u"rd"], "u");
    EXPECT_EQ(r[u"del"], "i:0");
    EXPECT_FALSE(QFile::exists(at("new.txt")));
    EXPECT_EQ(readAll(at("keep.txt")), "old");
}

TEST_F(FileBuiltIns, WritesReadsAndDeletesWithTheSwitchOn)
{
    writeAll(at("old.txt"), "x\n");
    ::mkfifo(at("fifo").toLocal8Bit().constData(), 0600);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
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
    EXPECT_EQ(r[u"w4"], "i:-1");
    EXPECT_EQ(readAll(at("bom.txt")), "\xEF\xBB\xBFnew\n");
    EXPECT_EQ(r[u"rd"], "s:ab");
    EXPECT_EQ(r[u"rf"], "u");
    EXPECT_EQ(r[u"rm"], "u");
    EXPECT_EQ(r[u"re"], "u");
    EXPECT_EQ(r[u"d1"], "i:1");
    EXPECT_EQ(r[u"d2"], "i:0");
    EXPECT_FALSE(QFile::exists(at("old.txt")));
    EXPECT_TRUE(QDir(at("sub")).exists());
    EXPECT_FALSE(QFile::exists(at("missing/x.txt")));
}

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
    writeAll(at("full.txt"), "hello");
    const std::u16string big = std::u16string(4096, u'z');
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ScriptRun r = run(u"$big = \"" + big + u"\"; $a = writeFile(" + lit("full.txt") +
                                u", $big, 1); $o = writeFile(" + lit("full.txt") + u", $big);",
                            true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"a"], "i:-1");
    EXPECT_EQ(r[u"o"], "i:-1");
    EXPECT_EQ(readAll(at("full.txt")), "hello");
}

TEST(SystemBuiltIns, ValuesAndErrors)
{
    const ScriptRun r = run(u"$z = random(0); $x = random(10); $s = setInt(\"made\", 7); $d = date(); $tm = time();",
                            false);
    ASSERT_EQ(r.out.error, 0) << utf8(r.out.errorText);
    EXPECT_EQ(r[u"z"], "i:0");
    const std::string x = r[u"x"];
    ASSERT_EQ(x.rfind("i:", 0), 0u);
    EXPECT_LT(std::stoi(x.substr(2)), 10);
    EXPECT_EQ(r[u"s"], "i:7");
    EXPECT_EQ(r[u"made"], "i:7");
    EXPECT_EQ(r[u"d"].find("error"), std::string::npos);
    EXPECT_GT(r[u"d"].size(), 8u);
    EXPECT_GT(r[u"tm"].size(), 6u);

    EXPECT_EQ(run(u"$r = random(-1);", false).out.error, ScriptError::RandomNegative);
    EXPECT_EQ(run(u"setPriority(4);", false).out.error, ScriptError::BadPriority);
    // The same sequence in every interpreter of the process is not promised;
    // the same numbers in every run of the program are (the generator is never seeded).
}

TEST(SystemBuiltIns, SleepIsBoundedAndEndsOnStop)
{
    FakeHost host;
    // A negative count waits nothing; a stop request ends even an hour's wait at once.
    ScriptRun quick = run(u"sleep(-5); $r = 1;", false, &host);
    EXPECT_EQ(quick.out.error, 0);
    host.stop = true;
    const ScriptRun stopped = run(u"sleep(100000000);", false, &host);
    EXPECT_EQ(stopped.out.error, ScriptError::StopRequested);
    // The owner's limit bounds every wait.
    host.stop = false;
    auto in = interpreterFor(u"function main() { sleep(100000000); $r = 1; }", &host);
    in->setSleepLimit(0);
    const RunOutcome limited = runFunction(*in, u"main");
    EXPECT_EQ(limited.error, 0);
    EXPECT_EQ(var(*in, u"r"), "i:1");
}

} // namespace
