// The places a headless run ("quorvale -b1 list.lst", no display) reads: a
// crawl stays inside its folder however its links spell the way out, a folder
// is read however the user ends its name, links carrying a session id are
// followed by their extension, and the working folder comes back from the
// settings as it was stored.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <set>
#include <string>

#include "http/qv_test_http_server.h"
#include "platform/KyRegistry.h"
#include "qv_program_process.h"

namespace {

const QString kProgram = QStringLiteral(QV_BUILD_DIR "/bin/quorvale");
constexpr int kRunTimeoutMs = 180000 * kQvSlowBuild;
const std::u16string kBatchKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard";

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "batch_paths_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a = new QCoreApplication(argc, argv);
    return *a;
}

// A page with one error, so the report lists it by name.
QByteArray page(const QByteArray &title, const QByteArray &body = {})
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><title>" + title + "</title></head><body>\n" + body +
           "<p><b>x</p>\n</body></html>\n";
}

QByteArray links(const QList<QByteArray> &hrefs)
{
    QByteArray out = "<p>";
    for (const QByteArray &h : hrefs)
        out += "<a href=\"" + h + "\">l</a> ";
    return out + "</p>\n";
}

class BatchPaths : public QvProgramProcessTest {
protected:
    void SetUp() override
    {
        app();
        QvProgramProcessTest::SetUp();
    }
    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }
    // An XML list whose user functions write every processed target into the
    // report's footer, one per line.
    QString xmlList(const QByteArray &targets)
    {
        write(QStringLiteral("seen.txt"), R"(
function onFunctionsLoad() { $_JOB.seen = ""; }
function onTargetProcessed() { $_JOB.seen += CurrentTarget + "\n"; }
function onFinishedMainProcessing() { $_JOB.report.footer2 = "<pre id=seen>" + $_JOB.seen + "</pre>"; }
)");
        write(QStringLiteral("run.lst"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist "
                                         "version=\"8\">\n<options functionsfilename=\"" +
                                             home.filePath(QStringLiteral("seen.txt")).toUtf8() + "\"/>\n" + targets +
                                             "</pmqbatchwizardtargetlist>\n");
        return home.filePath(QStringLiteral("run.lst"));
    }
    void run(const QString &list)
    {
        QProcessEnvironment env = environment(QStringLiteral("2"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // as cron starts it
        QProcess *p = startProcess(kProgram, {QStringLiteral("-b1"), list}, env, home.path());
        ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // Every page of the report, one text.
    QString report() const
    {
        QString out;
        const QDir dir(home.filePath(QStringLiteral("data/Trinavel/Quorvale/21")));
        for (const QString &name : dir.entryList({QStringLiteral("batchreport*.html")}, QDir::Files)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly)) out += QString::fromUtf8(f.readAll());
        }
        return out;
    }
    // The targets the user functions saw processed.
    std::set<std::string> seen() const
    {
        const QString html = report();
        const qsizetype at = html.indexOf(QStringLiteral("<pre id=seen>"));
        if (at < 0) return {"<no footer>"};
        const qsizetype end = html.indexOf(QStringLiteral("</pre>"), at);
        std::set<std::string> out;
        for (const QString &line : html.mid(at + 13, end - at - 13).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out.insert(line.toStdString());
        return out;
    }
    // The targets of the GET requests a server received.
    static std::set<std::string> fetched(const qvtest::LoopbackHttpServer &server)
    {
        std::set<std::string> out;
        for (const qvtest::HttpRequest &r : server.requests())
            if (r.method == "GET") out.insert(r.target.toStdString());
        return out;
    }
    KyReg::Key batchKey(std::shared_ptr<KyReg::Database> &db, bool write)
    {
        db = KyReg::Database::open(
            QFile::encodeName(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"))).toStdString(),
            !write);
        KyReg::Key key;
        if (db) db->openKey(db->root(write), kBatchKey, write, write, key);
        return key;
    }
};

} // namespace

// A local crawl opens a link at the path it was judged by: an escaped slash
// is decoded, and "." and ".." resolved, before the link is held against the
// crawl's folder; a folder beside it that differs only in case is outside.
TEST_F(BatchPaths, ALocalCrawlReadsNothingOutsideItsFolder)
{
    QByteArray up;
    for (int i = 0; i < 40; ++i)
        up += "..%2f";
    const QByteArray home8 = QDir(home.path()).absolutePath().toUtf8();
    QByteArray secretFromRoot = home8.mid(1) + "/secret/chain.html";
    secretFromRoot.replace("/", "%2f");
    write(QStringLiteral("site/index.html"),
          page("index", links({"..%2fsecret%2fs.html", "..%2Fsecret%2Fs.html", "%2e%2e%2fsecret%2fdots.html",
                               "sub%2f..%2f..%2fsecret%2fs.html", up + secretFromRoot, "../SITE/case.html",
                               "sub%2fin.html", "sub/..%2fok.html"})));
    write(QStringLiteral("site/sub/in.html"), page("in"));
    write(QStringLiteral("site/ok.html"), page("ok"));
    for (const char *name : {"s.html", "dots.html", "chain.html"})
        write(QStringLiteral("secret/") + QLatin1String(name), page("secret"));
    write(QStringLiteral("SITE/case.html"), page("secret"));

    const QString start = home.filePath(QStringLiteral("site/index.html"));
    run(xmlList("<target flags=\"145\" target=\"" + start.toUtf8() + "\"/>\n"));
    const std::set<std::string> expected{start.toStdString(),
                                         home.filePath(QStringLiteral("site/sub/in.html")).toStdString(),
                                         home.filePath(QStringLiteral("site/ok.html")).toStdString()};
    EXPECT_EQ(seen(), expected);
}

// A web crawl judges a link by the path it requests: escaped slashes stay
// escaped on the wire (part of a name, inside the folder), and a path whose
// dot segments lead out of the folder is not requested at all.
TEST_F(BatchPaths, AWebCrawlRequestsNothingOutsideItsFolder)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("/docs/index.html",
                 qvtest::HttpRoute::ok(page(
                     "index", links({"%2E%2E%2Foutside/dot3.html", "..%2f..%2fabove.html", "%2E%2E/outside/seg.html",
                                     "sub/%2e%2e/%2e%2e/top.html", "sub/page.html", "in.html"}))));
    server.route(
        "/docs/sub/page.html",
        qvtest::HttpRoute::ok(page("sub", links({"%2e%2e%2f%2e%2e%2f%2e%2e%2froot.html", "../../../x.html"}))));
    server.route("/docs/in.html", qvtest::HttpRoute::ok(page("in")));
    const QByteArray outsidePage = page("outside");
    for (const char *path :
         {"/outside/dot3.html", "/above.html", "/outside/seg.html", "/top.html", "/root.html", "/x.html"})
        server.route(path, qvtest::HttpRoute::ok(outsidePage));

    run(xmlList("<target flags=\"148\" target=\"" + server.url(QStringLiteral("/docs/index.html")).toUtf8() +
                "\"/>\n"));
    const std::set<std::string> expected{"/docs/index.html",           "/docs/in.html",
                                         "/docs/sub/page.html",        "/docs/..%2Foutside/dot3.html",
                                         "/docs/..%2F..%2Fabove.html", "/docs/sub/..%2F..%2F..%2Froot.html"};
    EXPECT_EQ(fetched(server), expected);
}

// However the user ends a folder's name, its files are checked: in the line
// form and in both XML folder kinds (with and without subfolders).
TEST_F(BatchPaths, AFolderIsReadHoweverItsNameEnds)
{
    const QStringList spellings{QStringLiteral(""), QStringLiteral("/"), QStringLiteral("//"), QStringLiteral("/."),
                                QStringLiteral("/./")};
    for (int i = 0; i < spellings.size(); ++i) {
        write(QStringLiteral("f%1/top%1.html").arg(i), page("top"));
        write(QStringLiteral("f%1/sub/deep%1.html").arg(i), page("deep"));
    }
    const auto folder = [&](int i) { return home.filePath(QStringLiteral("f%1").arg(i)) + spellings[i]; };
    const struct {
        const char *form;
        bool subfolders;
    } cases[] = {{"Dir : ", false}, {"flags=\"18\"", false}, {"flags=\"26\"", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        QByteArray text;
        const bool lines = QByteArray(c.form).startsWith("Dir");
        if (lines) {
            for (int i = 0; i < spellings.size(); ++i)
                text += c.form + folder(i).toUtf8() + "\n";
            write(QStringLiteral("run.lst"), text);
            run(home.filePath(QStringLiteral("run.lst")));
        } else {
            for (int i = 0; i < spellings.size(); ++i)
                text += "<target " + QByteArray(c.form) + " target=\"" + folder(i).toUtf8() + "\"/>\n";
            run(xmlList(text));
        }
        const QString html = report();
        EXPECT_FALSE(html.contains(QLatin1String("Can't expand")));
        for (int i = 0; i < spellings.size(); ++i) {
            EXPECT_TRUE(html.contains(QStringLiteral("top%1.html").arg(i))) << folder(i).toStdString();
            EXPECT_EQ(html.contains(QStringLiteral("deep%1.html").arg(i)), c.subfolders) << folder(i).toStdString();
        }
    }
}

// A link whose name carries a session id after its extension is followed by
// that extension, and one whose extension is not followed stays unfollowed.
TEST_F(BatchPaths, ALinkWithASessionIdIsFollowedByItsExtension)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("/index.html",
                 qvtest::HttpRoute::ok(page(
                     "index", links({"a.php;jsessionid=AB12", "b.cfm;JSESSIONID=CD34", "c.pdf;jsessionid=EF56"}))));
    run(xmlList("<target flags=\"148\" target=\"" + server.url(QStringLiteral("/index.html")).toUtf8() + "\"/>\n"));
    const std::set<std::string> expected{"/index.html", "/a.php;jsessionid=AB12", "/b.cfm;JSESSIONID=CD34"};
    EXPECT_EQ(fetched(server), expected);
}

// The working folder comes back from the settings without its trailing
// slash and is kept so by the exit; the temporary folder written with one is
// the temporary folder, which is stored empty so that it keeps following it.
TEST_F(BatchPaths, TheWorkingFolderComesBackWithoutItsTrailingSlash)
{
    write(QStringLiteral("site/p.html"), page("p"));
    write(QStringLiteral("run.lst"), "Dir : " + home.filePath(QStringLiteral("site")).toUtf8() + "\n");
    const QString temp = home.filePath(QStringLiteral("run/quorvale"));
    const struct {
        QString stored, kept;
    } cases[] = {
        {home.filePath(QStringLiteral("wd/")), home.filePath(QStringLiteral("wd"))},
        {home.filePath(QStringLiteral("wd//")), home.filePath(QStringLiteral("wd"))},
        {temp + QLatin1Char('/'), QString()},
    };
    run(home.filePath(QStringLiteral("run.lst"))); // makes the settings
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        {
            std::shared_ptr<KyReg::Database> db;
            KyReg::Key key = batchKey(db, true);
            KyReg::Value v;
            v.type = KyReg::REG_SZ;
            v.text = c.stored.toStdU16String();
            ASSERT_EQ(key.set(u"WorkingDirectory", v), KyReg::OK);
        }
        run(home.filePath(QStringLiteral("run.lst")));
        std::shared_ptr<KyReg::Database> db;
        KyReg::Key key = batchKey(db, false);
        KyReg::Value v;
        ASSERT_EQ(key.query(u"WorkingDirectory", v), KyReg::OK);
        EXPECT_EQ(QString::fromStdU16String(v.text).toStdString(), c.kept.toStdString());
    }
}
