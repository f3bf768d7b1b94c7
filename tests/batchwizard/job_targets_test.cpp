// Which targets a batch job takes, run through the job with the built engine:
// a crawl from a web page (on a loopback server) reaches neither local files
// nor other sites, a file is checked once however it is named, folders give
// every file the system lists and say why when they cannot be listed, and a
// page whose code was too long to check is not listed as clean.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "app/editor_classdefs.h"
#include "base/strings/StrStore.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "http/qv_test_http_server.h"
#include "qv_engine_program.h"

namespace {

using T = BatchWizTargetClass;
using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }
std::u16string u16(const QString &s) { return s.toStdU16String(); }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray page(const QByteArray &body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>" + body + "</body></html>\n";
}
// A page with problems (in the "Full" mode: mostly warnings).
const QByteArray kBadPage = page("<p><b>unclosed</p><blink>x</blink>");

class JobTargets : public QvEngineProgramTest<QCoreApplication> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        options.Flags40 &= ~BatchWizClass::F40_VERBOSITY_MAX;
        options.Flags2 &= ~BatchWizClass::F2_VERBOSITY_MIN; // moderate: the per-file lines show
        options.JobSubtype = StrStore(u"Full");
        options.DefaultReportFileV210 = StrStore(dir.filePath("out/r.html"));
        QDir().mkpath(dir.filePath("out"));
    }
    void TearDown() override { QDir::setCurrent(startFolder); }

    struct Run {
        std::vector<std::u16string> lines;
        std::map<std::u16string, std::pair<int64_t, int64_t>> counts; // list target: errors, warnings
        std::vector<std::u16string> taken;                            // the run's own targets
        uint64_t docs = 0;
    };
    // Runs the job on the list; between start and end the calling thread
    // checks files as fsuid (when not -1).
    Run run(int fsuid = -1)
    {
        Run r;
        std::mutex m;
        KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) {
            std::lock_guard<std::mutex> lock(m);
            r.lines.push_back(str(l.text));
        });
        BatchWizardJob job(&host, options, nullptr, &list);
        job.setWorkerCount(2);
        if (fsuid >= 0) ::setfsuid(uid_t(fsuid));
        job.run();
        if (fsuid >= 0) ::setfsuid(::geteuid());
        host.drain(&job.progress());
        for (uint64_t i = 0; i < list.size(); ++i)
            r.counts[str(list.at(i)->Target)] = {list.at(i)->ErrorCount, list.at(i)->WarningCount};
        for (uint64_t i = 0; i < job.targetList().size(); ++i)
            r.taken.push_back(str(job.targetList().at(i)->Target));
        r.docs = job.docCount;
        return r;
    }
    void add(const QString &text, unsigned kind)
    {
        ASSERT_EQ(BatchWizardJob::addTarget(nullptr, list, u16(text).c_str(), kind), BatchWizardJob::ADD_ADDED)
            << text.toStdString();
    }
    static int count(const Run &r, const std::u16string &piece)
    {
        int n = 0;
        for (const auto &l : r.lines) {
            if (l == u"-----------") break; // the important lines again
            if (l.find(piece) != std::u16string::npos) ++n;
        }
        return n;
    }
    static std::string dump(const Run &r)
    {
        std::string all;
        for (const auto &l : r.lines)
            all += QString::fromStdU16String(l).toStdString() + "\n";
        return all;
    }
    // Every page of the report, one after another.
    QByteArray reportPages() const
    {
        QByteArray all;
        const QDir out(dir.filePath("out"));
        for (const QString &name : out.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
            QFile f(out.filePath(name));
            if (f.open(QIODevice::ReadOnly)) all += f.readAll();
        }
        return all;
    }

    QTemporaryDir dir;
    BatchWizClass options;
    BatchWizTargetArray list;
    const QString startFolder = QDir::currentPath();
};

// A followed page of a web target links a local file, another port of the
// same host, a folder above its own and one below: only the last is taken.
// A second target whose limit admits every address still never reaches the
// local file.
TEST_F(JobTargets, AWebPageLeadsTheCrawlNeitherToLocalFilesNorOffItsSiteAndFolder)
{
    LoopbackHttpServer server{{LoopbackHttpServer::Http, LoopbackHttpServer::Http}};
    ASSERT_TRUE(server.ok());
    const QString secret = dir.filePath("private/secret.html");
    writeFile(secret, page("<p>token-7f3a9c</p><p><blink>x</blink></p>"));
    const QByteArray fileLink = "file://" + QUrl::toPercentEncoding(secret, "/");
    const QByteArray otherPort = server.url("/site/other.html", 1).toUtf8();
    server.route("/site/index.html", HttpRoute::ok(page("<p><a href=\"" + fileLink + "\">s</a> <a href=\"" + otherPort +
                                                        "\">o</a> <a href=\"/top.html\">t</a> "
                                                        "<a href=\"sub/page.html\">p</a></p>")));
    server.route("/site/sub/page.html", HttpRoute::ok(page("<p>below</p>")));
    server.route("/wide/index.html", HttpRoute::ok(page("<p><a href=\"" + fileLink + "\">s</a></p>")));
    for (const char *p : {"/site/other.html", "/top.html"})
        server.route(p, HttpRoute::ok(page("<p>elsewhere</p>")));
    add(server.url("/site/index.html"), BatchWizardJob::ADD_URL);
    add(server.url("/wide/index.html"), BatchWizardJob::ADD_URL);
    for (uint64_t i = 0; i < list.size(); ++i)
        list.at(i)->setTargetFlag(T::FLAG_FOLLOW_LINKS, true, 0); // no limit of its own
    list.at(1)->setString(u"*:", T::SET_LIMIT_TO);                // /wide/: any address at all
    const Run r = run();
    const std::string all = dump(r);

    EXPECT_EQ(server.requestsFor("/site/sub/page.html").size(), 1) << all;
    EXPECT_EQ(server.requestsFor("/site/other.html").size(), 0) << all;
    EXPECT_EQ(server.requestsFor("/top.html").size(), 0) << all;
    EXPECT_EQ(r.docs, 3u) << all; // the two pages and the one below
    for (const std::u16string &t : r.taken)
        EXPECT_EQ(t.find(u"secret"), std::u16string::npos) << all;
    EXPECT_EQ(count(r, u"secret.html"), 0) << all;
    const QByteArray report = reportPages();
    EXPECT_FALSE(report.isEmpty());
    EXPECT_FALSE(report.contains("token-7f3a9c"));
    EXPECT_FALSE(report.contains("secret.html\">")) << "the local file has a section of its own";
}

// The same file by five spellings, by a symbolic link and through its
// folder: one check, one count.
TEST_F(JobTargets, OneFileUnderManySpellingsIsCheckedOnce)
{
    const QString folder = dir.filePath("x");
    writeFile(folder + "/a.html", kBadPage);
    writeFile(folder + "/b.html", page("<p>fine</p>"));
    ASSERT_TRUE(QFile::link(folder + "/a.html", dir.filePath("link.html")));
    ASSERT_TRUE(QDir::setCurrent(folder));
    for (const QString &spelling : {QStringLiteral("a.html"), QStringLiteral("./a.html"), folder + "//a.html",
                                    QStringLiteral("../x/a.html"), folder + "/./a.html", dir.filePath("link.html")})
        add(spelling, BatchWizardJob::ADD_FILE);
    add(folder, BatchWizardJob::ADD_FOLDER);
    const Run r = run();
    const std::string all = dump(r);

    EXPECT_EQ(r.docs, 2u) << all; // a.html once, and b.html
    EXPECT_EQ(count(r, u"Validating: "), 2) << all;
    // The results went back to one of the spellings; the folder got b.html's.
    int counted = 0;
    for (const auto &[target, c] : r.counts) {
        if (target == u16(folder)) {
            EXPECT_EQ(c.first + c.second, 0) << all;
        } else if (c.first >= 0) {
            ++counted;
            EXPECT_GT(c.first + c.second, 0) << all;
        }
    }
    EXPECT_EQ(counted, 1) << all;
    EXPECT_EQ(count(r, u"1 file target added, "), 1) << all; // b.html; a.html was taken already
}

// A target with no name (a hand-written list can hold one) is neither
// checked nor counted, and the run says so: the summary lists what was checked.
TEST_F(JobTargets, ATargetWithNoNameIsLeftOutAndNamed)
{
    writeFile(dir.filePath("a.html"), kBadPage);
    writeFile(dir.filePath("b.html"), page("<p>fine</p>"));
    add(dir.filePath("a.html"), BatchWizardJob::ADD_FILE);
    add(dir.filePath("b.html"), BatchWizardJob::ADD_FILE);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(BatchWizardJob::addTarget(nullptr, list, u"", BatchWizardJob::ADD_FILE | BatchWizardJob::ADD_ALWAYS),
                  BatchWizardJob::ADD_ADDED);
    options.Flags40 |= BatchWizClass::F40_SUMMARY_CLEAN;
    const Run r = run();
    const std::string all = dump(r);
    EXPECT_EQ(r.docs, 2u) << all;
    EXPECT_EQ(count(r, u"A target with no name was left out"), 2) << all;
    const QString report = QString::fromUtf8(reportPages());
    EXPECT_TRUE(report.contains(QLatin1String("Documents with warnings (1 listed)"))) << all;
    EXPECT_TRUE(report.contains(QLatin1String("Documents with no errors or warnings (1 listed)"))) << all;
    EXPECT_FALSE(report.contains(QLatin1String("<li></li>")));
}

// Names are taken as the file system gives them: one that is not valid
// UTF-8 is checked (its error counted) like any other.
TEST_F(JobTargets, AFolderGivesEveryFileItListsWhateverItsName)
{
    const QString folder = dir.filePath("site");
    writeFile(folder + "/ok.html", page("<p>fine</p>"));
    const QByteArray odd = QFile::encodeName(folder) + "/caf\xe9.html";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, kBadPage.constData(), size_t(kBadPage.size())), kBadPage.size());
    ::close(fd);
    add(folder, BatchWizardJob::ADD_FOLDER);
    const Run r = run();
    const std::string all = dump(r);

    EXPECT_EQ(count(r, u"Added file target \""), 2) << all;
    EXPECT_EQ(count(r, u"2 file targets added, 0 excluded."), 1) << all;
    EXPECT_EQ(r.docs, 2u) << all;
    EXPECT_EQ(count(r, u"A problem occurred"), 0) << all;
    // caf\xe9.html was read: its problems reached its folder.
    EXPECT_GT(r.counts.at(u16(folder)).first + r.counts.at(u16(folder)).second, 0) << all;
    // The report names it in valid UTF-8.
    const QByteArray report = reportPages();
    EXPECT_TRUE(report.contains("caf\xef\xbf\xbd.html"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(report));
    EXPECT_FALSE(utf8.hasError());
    ::unlink(odd.constData()); // a name the temporary folder's own clean-up cannot spell
}

// A folder the system refuses to list says so with the system's reason; the
// run goes on. Root reads any folder, so as root the job's thread checks
// files as an ordinary user (its file-system user id).
TEST_F(JobTargets, AFolderThatCannotBeListedSaysWhy)
{
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const QString locked = dir.filePath("locked"), unreadable = dir.filePath("unreadable");
    writeFile(locked + "/a.html", kBadPage);
    writeFile(unreadable + "/a.html", kBadPage);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0000), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(unreadable).constData(), 0311), 0);
    ::chmod(QFile::encodeName(dir.filePath("out")).constData(), 0777);
    add(locked, BatchWizardJob::ADD_FOLDER);
    add(unreadable, BatchWizardJob::ADD_FOLDER);
    add(dir.filePath("missing"), BatchWizardJob::ADD_FOLDER);
    const Run r = run(::geteuid() == 0 ? 65534 : -1);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    ::chmod(QFile::encodeName(unreadable).constData(), 0700);
    const std::string all = dump(r);

    for (const QString &f : {locked, unreadable})
        EXPECT_EQ(count(r, u"Can't expand folder target \"" + u16(f) + u"\": Permission denied."), 1) << all;
    EXPECT_EQ(count(r, u"Can't expand folder target \"" + u16(dir.filePath("missing")) + u"\". Does it exist?"), 1)
        << all;
    EXPECT_EQ(r.docs, 0u) << all;
    EXPECT_EQ(r.lines.back(), u"Processing complete. Tip: Press Ctrl+R to open or re-open the last report file.");
}

// A style sheet or script over the checkers' bound is not checked: the
// engine's note says so, and the page counts a warning, shows the note in
// its section and is listed with the pages that have warnings.
TEST_F(JobTargets, CodeTooLongToCheckIsNoCleanPage)
{
    QByteArray css = "<style>\n";
    while (css.size() < (1 << 20) + 4096)
        css += "p { color: red; margin: 0 auto; padding: 1px 2px 3px 4px; }\n";
    css += "</style>";
    QByteArray js = "<script>\n";
    while (js.size() < (1 << 20) + 4096)
        js += "var a = 1; function f(x) { return x + a; }\n";
    js += "</script>";
    const QString folder = dir.filePath("site");
    auto withHead = [](const QByteArray &head) {
        return "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title>" + head +
               "</head><body><p>fine</p></body></html>\n";
    };
    writeFile(folder + "/big-style.html", withHead(css));
    writeFile(folder + "/big-script.html", withHead(js));
    writeFile(folder + "/clean.html", page("<p>fine</p>"));
    add(folder, BatchWizardJob::ADD_FOLDER);
    options.JobSubtype = StrStore(u"Errors only"); // the default, which shows no plain messages
    const Run r = run();
    const std::string all = dump(r);
    EXPECT_EQ(r.docs, 3u) << all;
    EXPECT_EQ(r.counts.at(u16(folder)).second, 2) << all; // the note of each long page

    const QByteArray report = reportPages();
    const QString text = QString::fromUtf8(report);
    for (const char *name : {"big-style.html", "big-script.html"}) {
        // In the list of pages with warnings, not among the clean ones.
        const qsizetype warnings = text.indexOf(QLatin1String("id=\"docswithwarnings\""));
        const qsizetype clean = text.indexOf(QLatin1String("id=\"docswithnoerrorsorwarnings\""));
        ASSERT_GE(warnings, 0);
        ASSERT_GT(clean, warnings);
        const QString warningsList = text.mid(warnings, clean - warnings);
        const qsizetype cleanEnd = text.indexOf(QLatin1String("<h"), clean + 10);
        const QString cleanList = text.mid(clean, cleanEnd < 0 ? -1 : cleanEnd - clean);
        EXPECT_TRUE(warningsList.contains(QLatin1String(name))) << name;
        EXPECT_FALSE(cleanList.contains(QLatin1String(name))) << name;
    }
    EXPECT_TRUE(text.contains(QLatin1String("3. Documents with no errors or warnings (1 listed)")) ||
                text.contains(QLatin1String("3. Documents with no errors or warnings (0 listed)")))
        << "the clean page alone is clean";
    EXPECT_TRUE(text.contains(QLatin1String("KB long; those over 1,024 KB are not checked.")));
    EXPECT_GE(text.count(QLatin1String("those over 1,024 KB are not checked.")), 2);
}

} // namespace
