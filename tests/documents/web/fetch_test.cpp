// Fetching web documents from the test's own loopback server: what the
// request carries, what the response leaves behind, and that no failure of
// any kind ever becomes a document.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTimer>

#include "../../app/scoped_answers.h"
#include "../documents_test_support.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebFetch.h"
#include "documents/web/KyWebOpen.h"
#include "documents/web/TUpdateCheckForm.h"
#include "http/qv_hostile_http_server.h"
#include "http/qv_test_http_server.h"
#include "platform/KySecretStore.h"
#include "qv_test_env.h"

using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

namespace {

// Records what the fetch puts into the status bar.
class StatusRecorder : public KyMainWindowServices {
public:
    void setStatusBarText(const char16_t *text, unsigned) override { texts << QString::fromUtf16(text); }
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    QStringList texts;
};

QString log(const fileinfoextraclass &r)
{
    QStringList out;
    if (r.progressLog)
        for (uint64_t i = 0; i < r.progressLog->size(); ++i)
            out << toQString(*r.progressLog->at(i));
    return out.join('\n');
}

class Fetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        documentsTestSetUp();
        systemTls() = QSslConfiguration::defaultConfiguration();
        testTls() = LoopbackHttpServer::trustTestCa();
        QSslConfiguration::setDefaultConfiguration(testTls());
        PMQdeleteSslContext();
        KySecretStore::instance().setKeyringEnabled(false);
    }
    static QSslConfiguration &systemTls()
    {
        static QSslConfiguration c;
        return c;
    }
    static QSslConfiguration &testTls()
    {
        static QSslConfiguration c;
        return c;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        program = std::make_unique<prgclass>(prg);
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        PMQIsHttpsEnabled_resetForTests();
        program->iface->Flags4 |= interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE;
        gMainForm = &status;
    }
    void TearDown() override
    {
        gMainForm = nullptr;
        program.reset();
    }

    // A request for url with a fresh receive file; completion recorded.
    std::unique_ptr<fileinfoextraclass> request(const QString &url)
    {
        auto r = std::make_unique<fileinfoextraclass>();
        r->url = StrStore(url);
        r->receiveFile = StrStore(KyWebFetch::receiveFilePath(QStringLiteral("QVLOpenFromWeb")));
        r->state = fileinfoextraclass::STATE_OPEN_NEW_TAB;
        r->onOpenComplete = [this](fileinfoextraclass &done) { completed.push_back(done.result); };
        r->onOpenServerResponse = [](const QString &) {};
        return r;
    }
    // Starts the fetch and waits for its completion.
    int32_t fetch(fileinfoextraclass &r)
    {
        const int32_t started = r.openFromWeb();
        if (started < 0) return started;
        EXPECT_TRUE(qvSpinUntil([&] { return (r.state & fileinfoextraclass::STATE_FINISHED) != 0; }));
        return r.result;
    }

    LoopbackHttpServer server{{LoopbackHttpServer::Http, LoopbackHttpServer::Http, LoopbackHttpServer::Https}};
    std::unique_ptr<prgclass> program;
    ScopedAnswers boxes;
    StatusRecorder status;
    std::vector<int32_t> completed;
};

TEST_F(Fetch, GetSendsOnlyWhatTheRequestSays)
{
    server.route("/page", HttpRoute::ok("<p>caf\xE9</p>", "text/html; charset=windows-1252"));
    auto r = request(server.url("/page#part"));
    r->setAgent(StrStore(u""));
    ASSERT_EQ(fetch(*r), 0);
    EXPECT_EQ(completed, std::vector<int32_t>{0});
    EXPECT_EQ(readBytes(toQString(r->receiveFile)), QByteArray("<p>caf\xE9</p>"));
    EXPECT_EQ(toQString(r->requestURL), server.url("/page"));
    EXPECT_EQ(toQString(r->getMediaType()), "text/html");
    EXPECT_EQ(r->getCodePage(-1), 1252);
    EXPECT_TRUE(r->isTextEditable());
    // A quick fetch that closes itself never makes a window.
    EXPECT_FALSE(r->fetch.formMade);

    const qvtest::HttpRequest first = server.requestsFor("/page").value(0);
    EXPECT_EQ(first.target, "/page");
    EXPECT_TRUE(first.header("User-Agent").isEmpty()) << first.raw.toStdString();
    EXPECT_EQ(first.header("Accept-Language"), "*");

    r->setAgent(StrStore(u"Tester/1.0"));
    r->acceptLanguage = u"de";
    ASSERT_EQ(fetch(*r), 0);
    const qvtest::HttpRequest second = server.requestsFor("/page").value(1);
    EXPECT_EQ(second.header("User-Agent"), "Tester/1.0");
    EXPECT_EQ(second.header("Accept-Language"), "de");
    EXPECT_TRUE(log(*r).contains("Request> GET /page HTTP/1.1"));
    EXPECT_TRUE(log(*r).contains("StatusCode   = 200"));
    EXPECT_TRUE(status.texts.contains(QStringLiteral("Status: 200, Reason: OK, Charset: windows-1252")));
}

TEST_F(Fetch, RedirectsAndCredentialsKeepToTheirOrigin)
{
    const quint16 a = server.port(0), b = server.port(1);
    HttpRoute challenge = HttpRoute::withStatus(401, "who?");
    challenge.header("WWW-Authenticate", "Basic realm=\"t\"");
    server.routeSequence("/auth", {challenge, HttpRoute::ok("in")}, a);
    server.route("/hop", HttpRoute::redirect(302, server.url("/landing", 1).toLatin1()), a);
    server.route("/landing", challenge, b);

    auto r = request(server.url("/auth"));
    r->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    r->setUsername(QString("ann"));
    r->setPassword(QString("pw-ann"));
    ASSERT_EQ(fetch(*r), 0);
    EXPECT_FALSE(r->reportsRedirection());
    EXPECT_TRUE(server.requestsFor("/auth").value(1).hasHeader("Authorization"));

    auto moved = request(server.url("/hop"));
    moved->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    moved->setUsername(QString("ann"));
    moved->setPassword(QString("pw-ann"));
    EXPECT_EQ(fetch(*moved), -1);
    EXPECT_TRUE(moved->reportsRedirection());
    EXPECT_EQ(toQString(moved->redirectLocation), server.url("/landing", 1));
    for (const qvtest::HttpRequest &q : server.requestsFor("/landing"))
        EXPECT_FALSE(q.hasHeader("Authorization"));
    EXPECT_TRUE(log(*moved).contains("Location> Changing to: " + server.url("/landing", 1)));

    // A password typed into the URL shows nowhere.
    server.route("/x", HttpRoute::ok("x"), a);
    QString withUser = server.url("/x");
    withUser.replace("://", "://bob:url-secret@");
    auto inUrl = request(withUser);
    ASSERT_EQ(fetch(*inUrl), 0);
    EXPECT_FALSE(log(*inUrl).contains("url-secret"));
    EXPECT_FALSE(status.texts.join('\n').contains("url-secret"));
    EXPECT_FALSE(log(*moved).contains("pw-ann"));
}

TEST_F(Fetch, NoFailureEverBecomesADocument)
{
    HttpRoute cut = HttpRoute::ok("only ten b");
    cut.header("Content-Length", "100");
    cut.closeAfter = true;
    struct Case {
        const char *path;
        HttpRoute route;
        QString heading;
        const char *footerStart;
        bool offersBody;
    };
    const QString hint = "; You may want to check your network connection and proxy settings.";
    const Case cases[] = {
        {"/missing", HttpRoute::withStatus(404, "missing page"), "Failed: 404 Not Found", "Check the URL", true},
        {"/broken", HttpRoute::withStatus(500, "oops"), "Failed: 500 Internal Server Error" + hint, "", true},
        {"/closed", HttpRoute::withStatus(403), "Failed: 403 Forbidden", "", false},
        {"/gone", HttpRoute::withStatus(410), "Failed: 410 Gone", "An HTTP 410", false},
        {"/cut", cut, "", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        server.route(c.path, c.route);
        boxes.replace(std::make_shared<KyScriptedAnswers>());
        completed.clear();
        auto r = request(server.url(c.path));
        EXPECT_EQ(fetch(*r), -1);
        EXPECT_EQ(completed, std::vector<int32_t>{-1});
        EXPECT_FALSE(QFile::exists(toQString(r->receiveFile)));
        ASSERT_EQ(boxes.answers->seen.size(), 1u);
        const KyMessageDescription &box = boxes.answers->seen[0];
        EXPECT_EQ(box.caption, "Quorvale: Open From The Web Failed");
        if (!c.heading.isEmpty()) {
            EXPECT_EQ(box.instruction, c.heading);
        }
        EXPECT_TRUE(box.instruction.startsWith("Failed: ")) << box.instruction.toStdString();
        if (*c.footerStart)
            EXPECT_TRUE(box.footer.startsWith(c.footerStart)) << box.footer.toStdString();
        else
            EXPECT_TRUE(box.footer.isEmpty()) << box.footer.toStdString();
        const bool offered = std::any_of(box.buttons.begin(), box.buttons.end(),
                                         [](const auto &b) { return b.caption == "Open Server &Response"; });
        EXPECT_EQ(offered, c.offersBody);
    }

    // The body of a failure opens only when asked, and as what it is.
    server.route("/missing2", HttpRoute::withStatus(404, "the server's page"));
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCUSTOMBUTTON}));
    auto r = request(server.url("/missing2"));
    QByteArray opened;
    r->onOpenServerResponse = [&](const QString &file) { opened = readBytes(file); };
    EXPECT_EQ(fetch(*r), -1);
    EXPECT_EQ(opened, "the server's page");
    EXPECT_FALSE(QFile::exists(toQString(r->receiveFile)));
}

TEST_F(Fetch, UntrustedCertificateOpensNothing)
{
    server.route("/tls", HttpRoute::ok("secret page"));
    QSslConfiguration::setDefaultConfiguration(systemTls());
    PMQdeleteSslContext();
    auto r = request(server.url("/tls", 2));
    EXPECT_EQ(fetch(*r), -1);
    QSslConfiguration::setDefaultConfiguration(testTls());
    PMQdeleteSslContext();
    EXPECT_TRUE(r->flags & fileinfoextraclass::FLAG_HTTPS);
    EXPECT_FALSE(QFile::exists(toQString(r->receiveFile)));
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_TRUE(boxes.answers->seen[0].footer.startsWith("More info: "))
        << boxes.answers->seen[0].instruction.toStdString() << " | " << log(*r).toStdString();
    EXPECT_TRUE(server.requestsFor("/tls").isEmpty());

    auto trusted = request(server.url("/tls", 2));
    EXPECT_EQ(fetch(*trusted), 0) << log(*trusted).toStdString();
    EXPECT_TRUE(log(*trusted).contains("SslHandshakeErrCode> 0 (0 if no error)"));
}

TEST_F(Fetch, PostBodyGoesAsUtf8)
{
    server.route("/form", HttpRoute::ok("thanks"));
    auto r = request(server.url("/form"));
    r->setSendStream(QString::fromUtf8("q=caf\xC3\xA9"));
    ASSERT_EQ(fetch(*r), 0);
    const qvtest::HttpRequest q = server.requestsFor("/form").value(0);
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.body.toHex(), "713d636166c3a9");
    EXPECT_EQ(q.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(Fetch, CookiesGoToTheEngineAndComeBack)
{
    server.route("/set", HttpRoute::ok("set").header("Set-Cookie", "sid=abc123; Path=/"));
    server.route("/next", HttpRoute::ok("next"));
    auto r = request(server.url("/set"));
    ASSERT_EQ(fetch(*r), 0);
    EXPECT_TRUE(log(*r).contains("Cookie> sid=********; Path=/"));
    EXPECT_FALSE(log(*r).contains("abc123"));
    auto next = request(server.url("/next"));
    ASSERT_EQ(fetch(*next), 0);
    EXPECT_EQ(server.requestsFor("/next").value(0).header("Cookie"), "sid=abc123");
    EXPECT_FALSE(log(*next).contains("abc123"));

    server.route("/other", HttpRoute::ok("o").header("Set-Cookie", "kept=no"));
    auto off = request(server.url("/other"));
    off->flags |= fileinfoextraclass::FLAG_NO_ENGINE_COOKIES;
    ASSERT_EQ(fetch(*off), 0);
    EXPECT_TRUE(log(*off).contains("Note> Cookie not stored because cookies are not enabled."));
    EXPECT_FALSE(server.requestsFor("/other").value(0).hasHeader("Cookie"));
    ASSERT_EQ(fetch(*next), 0);
    EXPECT_FALSE(server.requestsFor("/next").value(1).header("Cookie").contains("kept"));
}

TEST_F(Fetch, BinaryMediaTypeIsRefused)
{
    server.route("/img", HttpRoute::ok("\x89PNG\r\n", "image/png"));
    auto r = request(server.url("/img"));
    EXPECT_EQ(fetch(*r), -1);
    EXPECT_TRUE(r->state & fileinfoextraclass::STATE_REFUSED);
    EXPECT_FALSE(r->isTextEditable());
    EXPECT_FALSE(QFile::exists(toQString(r->receiveFile)));
    ASSERT_FALSE(boxes.answers->seen.empty());
    EXPECT_EQ(boxes.answers->seen[0].instruction, "Sorry, can't open \"image/png\" documents in the editor.");
}

// A hostile server is stopped at the first bound it passes (shortened here),
// the box says which, and nothing of it becomes a document.
TEST_F(Fetch, HostileServersStopAtALimitThatTheMessageNames)
{
    qvtest::HostileHttpServer hostile;
    ASSERT_TRUE(hostile.ok());
    const KyWebFetch::Limits saved = KyWebFetch::limits();
    // Each case meets only the limit it names: the others are far off, so a
    // slow build (a sanitizer) still reaches the named one first.
    const KyWebFetch::Limits sizeOnly{1 << 20, 60000, 30000}, idle{1 << 20, 60000, 300}, total{1 << 20, 1500, 30000};
    struct Case {
        const char *path;
        KyWebFetch::Limits limits;
        QString heading; // the whole heading, or its start when it ends in "..."
    } cases[] = {
        {"/huge", sizeOnly, "Failed: 200 OK; size limit: the document is larger than 1048576 bytes"},
        {"/huge?chunked=1", sizeOnly, "Failed: 200 OK; size limit: the document is larger than 1048576 bytes"},
        {"/drip?every=1000", idle, "Failed: 200 OK; idle limit: nothing arrived for 0.3 seconds"},
        {"/drip?every=20&bytes=100000", total, "Failed: 200 OK; time limit: the request took longer than 1.5 seconds"},
        {"/loop", sizeOnly, "Failed: 302 Found; redirect limit: more than 20 redirects"},
        {"/short?claim=1000&send=10", sizeOnly,
         "Failed: 200 OK; incomplete body: 10 of the 1000 bytes its Content-Length announced came"},
        {"/gzip-bomb", sizeOnly, "Failed: 200 OK; ..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        KyWebFetch::limits() = c.limits;
        boxes.replace(std::make_shared<KyScriptedAnswers>());
        auto r = request(hostile.url(QString::fromLatin1(c.path)));
        EXPECT_EQ(fetch(*r), -1);
        EXPECT_FALSE(QFile::exists(toQString(r->receiveFile)));
        ASSERT_EQ(boxes.answers->seen.size(), 1u);
        const QString heading = boxes.answers->seen[0].instruction;
        if (c.heading.endsWith("..."))
            EXPECT_TRUE(heading.startsWith(c.heading.chopped(3))) << heading.toStdString();
        else
            EXPECT_EQ(heading, c.heading);
        // The window stays open on the failure and tells how much came.
        if (r->hasProgressForm()) {
            const QString received = r->getProgressForm()->ReceivedLabel->text();
            if (QString(c.path).startsWith("/drip?every=20")) {
                EXPECT_TRUE(received.startsWith("Received ") && received.endsWith(" bytes") &&
                            received.contains(QLocale().toString(100000)))
                    << received.toStdString();
            }
            r->getProgressForm()->close();
        }
    }
    // The client stopped reading the 2 GiB bodies near the bound.
    EXPECT_LT(hostile.bodyBytesSent(), qint64(64) << 20);
    KyWebFetch::limits() = saved;
}

TEST_F(Fetch, ProgressWindowOnASlowServer)
{
    HttpRoute slow = HttpRoute::ok("late");
    slow.delayMs = 800;
    server.route("/slow", slow);
    auto r = request(server.url("/slow"));
    ASSERT_EQ(r->openFromWeb(), 0);
    EXPECT_EQ(r->openFromWeb(), fileinfoextraclass::RESULT_BUSY);
    ASSERT_TRUE(qvSpinUntil([&] { return r->hasProgressForm(); }));
    QPointer<TUpdateCheckForm> form = r->getProgressForm();
    EXPECT_TRUE(form->ProgressEditDocument->text().startsWith("Proxy> No proxy being used"));
    EXPECT_TRUE(form->windowTitle().endsWith(" - Open Progress - Quorvale"));
    EXPECT_FALSE(form->CloseBtn->isEnabled());
    // The log is a numbered, read-only editor view.
    EXPECT_TRUE(form->ProgressEdit->marginLineNumbers(0));
    EXPECT_GT(form->ProgressEdit->marginWidth(0), 0);
    EXPECT_TRUE(form->ProgressEdit->isReadOnly());
    ASSERT_TRUE(qvSpinUntil([&] { return (r->state & fileinfoextraclass::STATE_FINISHED) != 0; }));
    EXPECT_EQ(r->result, 0);
    EXPECT_TRUE(qvSpinUntil([&] { return form.isNull(); }, 3000))
        << "a success closes the window by itself " << (form ? form->isVisible() : -1) << " "
        << (form ? form->isDone() : -1) << " " << completed.size();

    // A failure keeps it open, done, with Close ready.
    HttpRoute slowFail = HttpRoute::withStatus(500, "x");
    slowFail.delayMs = 800;
    server.route("/slowfail", slowFail);
    auto f = request(server.url("/slowfail"));
    EXPECT_EQ(fetch(*f), -1);
    ASSERT_TRUE(f->hasProgressForm());
    EXPECT_TRUE(f->getProgressForm()->MainLabel->text().endsWith(" DONE"));
    EXPECT_TRUE(f->getProgressForm()->CloseBtn->isEnabled());
    // Lines that came while the view was read-only are all there, one a line.
    KyEditDocument *log = f->getProgressForm()->ProgressEditDocument;
    EXPECT_TRUE(log->lineText(0).startsWith("Proxy> "));
    bool timed = false;
    for (int64_t i = 1; i < log->lineCount(); ++i)
        timed = timed || log->lineText(i).startsWith("Time         = ");
    EXPECT_TRUE(timed);
    f->getProgressForm()->CloseBtn->click();

    // Cancel, and closing the window, both end the fetch as cancelled.
    HttpRoute never = HttpRoute::ok("never");
    never.delayMs = 5000;
    server.route("/never", never);
    for (bool byClose : {false, true}) {
        boxes.replace(std::make_shared<KyScriptedAnswers>());
        auto c = request(server.url("/never"));
        ASSERT_EQ(c->openFromWeb(), 0);
        ASSERT_TRUE(qvSpinUntil([&] { return c->hasProgressForm(); }));
        if (byClose)
            c->getProgressForm()->close();
        else
            c->getProgressForm()->CancelBtn->click();
        ASSERT_TRUE(qvSpinUntil([&] { return (c->state & fileinfoextraclass::STATE_FINISHED) != 0; }));
        EXPECT_EQ(c->result, -1);
        EXPECT_FALSE(c->isTextEditable());
        ASSERT_FALSE(boxes.answers->seen.empty());
        EXPECT_EQ(boxes.answers->seen[0].instruction, "Canceled by user");
        if (c->hasProgressForm()) c->getProgressForm()->close();
    }
}

TEST_F(Fetch, ReloadReplacesTheTextOnlyAfterASuccess)
{
    server.routeSequence("/doc", {HttpRoute::ok("first"), HttpRoute::ok("second"), HttpRoute::withStatus(500, "no")});
    fileinfoclass d;
    auto *r = new fileinfoextraclass();
    r->url = StrStore(server.url("/doc"));
    KyDocuments::setExtraInfoPointer_Takes(d, r, fileinfoclass::EXTRA_URL_AS_BASEHREF);
    EXPECT_EQ(KyDocuments::reload(d), 2);
    EXPECT_EQ(d.editDocument->text(), "first");
    EXPECT_EQ(KyDocuments::reload(d), 2);
    EXPECT_EQ(d.editDocument->text(), "second");
    EXPECT_EQ(KyDocuments::reload(d), -2);
    EXPECT_EQ(d.editDocument->text(), "second");
    EXPECT_FALSE(QFile::exists(toQString(r->receiveFile)));
}

TEST_F(Fetch, OpenFromTheWebOpensOnlyWhatSucceeded)
{
    server.route("/ok", HttpRoute::ok("<p>ok</p>"));
    server.route("/empty", HttpRoute::ok(""));
    server.route("/bad", HttpRoute::withStatus(500, "no"));
    std::vector<std::unique_ptr<fileinfoextraclass>> taken;
    QStringList bodies;
    KyWebOpen::Opener opener;
    opener.openDocument = [&](const QString &file, fileinfoextraclass *r) {
        bodies << QString::fromUtf8(readBytes(file));
        taken.emplace_back(r);
        return true;
    };
    struct Case {
        const char *path;
        size_t opened, boxes;
    };
    for (const Case &c : {Case{"/ok", 1, 0}, Case{"/empty", 2, 1}, Case{"/bad", 2, 2}}) {
        auto *r = new fileinfoextraclass();
        r->url = StrStore(server.url(c.path));
        ASSERT_EQ(KyWebOpen::openUsingFIEC(r, "QVLOpenFromWeb", 0, opener), 0);
        ASSERT_TRUE(qvSpinUntil([&] { return taken.size() == c.opened && boxes.answers->seen.size() == c.boxes; }))
            << c.path;
    }
    EXPECT_EQ(bodies, (QStringList{"<p>ok</p>", ""}));
    EXPECT_EQ(toQString(taken[0]->url), server.url("/ok"));
    EXPECT_FALSE(QFile::exists(toQString(taken[0]->receiveFile)));
    EXPECT_EQ(boxes.answers->seen[0].instruction, "Document is empty.");
    EXPECT_TRUE(boxes.answers->seen[1].instruction.startsWith("Failed: 500"));

    // With a copy the caller's own request stays as it was.
    fileinfoextraclass mine;
    mine.url = StrStore(server.url("/ok"));
    ASSERT_EQ(KyWebOpen::openUsingFIEC(&mine, "QVLOpenFromWeb", KyWebOpen::OPEN_COPY, opener), 0);
    ASSERT_TRUE(qvSpinUntil([&] { return taken.size() == 3; }));
    EXPECT_EQ(mine.state, 0u);
    EXPECT_TRUE(mine.receiveFile.isEmpty());
}

} // namespace
