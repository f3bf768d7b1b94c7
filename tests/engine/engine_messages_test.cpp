// HTML messages equal the tidy program's for the same bytes: the check path runs
// tidy's clean-and-repair step too, so what only that step reports (elements and
// attributes not in HTML5, proprietary attributes) is among the messages.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine_support.h"

namespace {

struct Expected {
    int64_t type = 0, line = 0, column = 0;
    u16 text;
};

int64_t typeOfLevel(const QString &level)
{
    if (level == QLatin1String("Error")) return QVE_MSG_ERROR;
    if (level == QLatin1String("Warning") || level == QLatin1String("Access")) return QVE_MSG_WARNING;
    if (level == QLatin1String("Info")) return QVE_MSG_MESSAGE;
    return 0;
}

// What a program writes to its standard error, or nothing when it cannot be
// run.  Not QProcess: it starts the child in the parent's memory, and the
// thread checker, running in that child too, loses track of the engine's
// checker threads' locks and reports races that are not there.
QByteArray programErrors(const std::vector<QByteArray> &args)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    QByteArray out;
    if (rc == 0) {
        char buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
            if (n > 0)
                out.append(buf, qsizetype(n));
            else if (errno != EINTR)
                break;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    ::close(fds[0]);
    EXPECT_EQ(rc, 0) << "the tidy program (scripts/install-deps installs it) did not run";
    return out;
}

// The tidy program's messages for a file, with the options the engine documents
// as its own (all errors shown, tab size 1), in the engine's order: by line and
// column, keeping tidy's order among equal positions.
std::vector<Expected> tidyProgramMessages(const QString &path)
{
    const QByteArray errors = programErrors(
        {"tidy", "--show-errors", "1000000", "--tab-size", "1", "-e", QFile::encodeName(path)});
    static const QRegularExpression placed(
        QStringLiteral("^line (\\d+) column (\\d+) - (Error|Warning|Info|Access): (.*)$"));
    static const QRegularExpression unplaced(QStringLiteral("^(Error|Warning|Info|Access): (.*)$"));
    std::vector<Expected> out;
    for (const QString &l : QString::fromUtf8(errors).split(QLatin1Char('\n'))) {
        if (const auto m = placed.match(l); m.hasMatch())
            out.push_back({typeOfLevel(m.captured(3)), m.captured(1).toLongLong(), m.captured(2).toLongLong(),
                           toU16(m.captured(4))});
        else if (const auto u = unplaced.match(l); u.hasMatch())
            out.push_back({typeOfLevel(u.captured(1)), 0, 0, toU16(u.captured(2))});
    }
    std::stable_sort(out.begin(), out.end(), [](const Expected &a, const Expected &b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return out;
}

// Making a tidy document would set the process locale from the environment
// unless a language was chosen first; the engine chooses it when it loads.
TEST(EngineTidy, ProcessLocaleIsLeftAlone)
{
    ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    {
        EngineSession s;
        const int64_t res = s.run(QVE_JOB_HTML, {u"<p>x"});
        ASSERT_GT(res, 0);
        EXPECT_GT(s.a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES), 0);
        s.a.PMQFreeHandle(res, 0);
    }
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    unsetenv("LC_ALL");
}

void expectTidyParity(const QString &path)
{
    const std::vector<Expected> want = tidyProgramMessages(path);
    ASSERT_FALSE(want.empty());
    EngineSession s;
    const int64_t res = s.runFile(QVE_JOB_HTML, path);
    ASSERT_GT(res, 0);
    const std::vector<EngineMessage> got = s.messages(res);
    s.a.PMQFreeHandle(res, 0);
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        SCOPED_TRACE("message " + std::to_string(i + 1));
        ASSERT_LT(i, got.size()) << "missing: " << narrow(want[i].text);
        ASSERT_LT(i, want.size()) << "extra: " << narrow(got[i].text);
        EXPECT_EQ(narrow(got[i].text), narrow(want[i].text));
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].line, want[i].line);
        EXPECT_EQ(got[i].column, want[i].column);
    }
}

// removed: elements and attributes only the repair step reports; repairs: what
// the parser mends, with an Info message at a position; doctype: an HTML 4
// doctype, a tab and duplicate ids; structure: frames, a second body and a
// script outside the document's body; unterminated-xml: the page ends inside an
// XML declaration; references: an ASCII page (read as ASCII) with numeric
// references tidy replaces, named and unknown entities and control characters.
const char *const kFixtures[] = {"removed.html",   "repairs.html",          "doctype.html",
                                 "structure.html", "unterminated-xml.html", "references.html"};

class EngineTidyParity : public ::testing::TestWithParam<const char *> {};

TEST_P(EngineTidyParity, MessageForMessage)
{
    expectTidyParity(qvFixture(QStringLiteral("engine/tidy/") + QLatin1String(GetParam())));
}

// A large page's tidy document has a heap of its own: the fixtures one after
// another, again and again, past the size where that starts.  From a few
// megabytes a page dense in tags is also read by tidy from compressed pieces:
// sections with the usual slips, the page ending inside an XML declaration.
TEST(EngineTidyParityLarge, MessageForMessage)
{
    QByteArray fixtures, end;
    for (const char *name : kFixtures) {
        QFile f(qvFixture(QStringLiteral("engine/tidy/") + QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        (std::strcmp(name, "unterminated-xml.html") == 0 ? end : fixtures) += f.readAll();
    }
    QByteArray sections = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>\n";
    for (int n = 0; sections.size() < 5 << 20; ++n) {
        const QByteArray s = QByteArray::number(n);
        sections += "<h2 id=\"s" + s + "\">Caf\xC3\xA9 \xF0\x9F\x98\x80 " + s + "</h2>\n<p>A <a href=\"/p/" + s +
                    "\">link</a> and <b>bold</b> <img src=\"" + s +
                    ".png\" alt=\"\"></p>\n<ul><li>one</li><li>two <a href=\"#s" + s + "\">back</a></li></ul>\n";
        if (n % 4096 == 0) sections += "<p>fish & chips <b>\xC3\xA9 <i>x</p><font>y</font>\n";
    }
    QByteArray small;
    while (small.size() < 100 * 1024)
        small += fixtures;
    for (const QByteArray &page : {small, sections + end}) {
        SCOPED_TRACE(page.size());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.html"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(page) == page.size());
        out.close();
        expectTidyParity(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngineTidyParity, ::testing::ValuesIn(kFixtures));

} // namespace
