// Links through the built engine: the occurrence array of a fixture page,
// and a link check against the loopback server (two ports, two origins):
// statuses, credentials only at the document's origin, and a stop that ends
// the run while a server stays silent.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/EditorLinkStore.h"
#include "documents_test_support.h"
#include "http/qv_test_http_server.h"
#include "qv_test_env.h"
#include "scoped_answers.h"

namespace {

using Main = EditorLinkStore_Main;
using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;


// Drives page loading, validation and link checking through the engine library loaded from
// QV_ENGINE_DIR, with a loopback server as the far end. The fixture writes the engine's
// configuration, loads the library and turns HTML text into a loaded document. For a check, the
// order is validate, update2 to queue the links, go_LinkCheck to start, waitIdle to poll the
// engine's running counter, and updateLinkArray to bring the results into the records that the
// assertions read. The engine state is not tied to one document, so teardown waits for idle before
// it destroys the document and the program.
QString q(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }

class LinkCheckEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        documentsTestSetUp();
        // The directory is created first because opening a file for writing does not create
        // missing parents.
        const QString options = qvTestHome() + QStringLiteral("/config/Trinavel/Quorvale/21/engine");
        QDir().mkpath(options);
        QFile f(options + QStringLiteral("/linkchecker.conf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The second test counts requests and inspects their headers, so an additional robots.txt
        // fetch could satisfy waitForRequests(1) before the page's own link was asked for.
        f.write("connect_timeout = 5\nrequest_timeout = 10\nrobots_txt = no\n");
        // Closing flushes the buffered text to disk; f itself lives until the end of SetUp, after
        // the library has been loaded.
        f.close();
        program = std::make_unique<prgclass>(prg);
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        KyEngine::PMQSetInteger3(QVE_ENGINE_LINKS, 0);
    }
    // The wait comes first so that a run still in progress does not lose its document or program;
    // its result is ignored, so teardown goes on after about 30 seconds either way.
    void TearDown() override
    {
        waitIdle(30000);
        doc.reset();
        program.reset();
    }
    // Replaces the current document, so Main pointers obtained from find() before a second call
    // must not be used afterwards. The page has the same path each time and overwrites the
    // previous one.
    void open(const QByteArray &html)
    {
        const QString file = dir.path() + QStringLiteral("/page.html");
        writeBytes(file, html);
        doc = std::make_unique<fileinfoclass>();
        KyDocuments::setFileName(*doc, StrStore(file));
        fileinfoclass::LoadArgsClass args;
        // args.path is a bare pointer into p, so p has to stay alive until load has returned.
        const std::u16string p = file.toStdU16String();
        args.path = p.c_str();
        ASSERT_EQ(KyDocuments::load(*doc, args), 0);
        doc->update();
    }
    // Polls every 5 ms and adds up the sleeps, not the clock, so the real wait can be longer than
    // ms: 5000 means 1000 polls plus their overhead. False means the counter was not seen at zero
    // within those polls.
    static bool waitIdle(int ms)
    {
        for (int waited = 0; waited < ms; waited += 5) {
            if (KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) == 0) return true;
            QThread::msleep(5);
        }
        return false;
    }
    // Linear search over the occurrences by the address text in main->link, returning the first
    // match or null. Links without an absolute address share the text "(NA)", so a search for that
    // finds just the first of them. The link array must have been built before.
    const Main *find(const QString &link) const
    {
        for (uint64_t i = 0; i < doc->linkOccurrences->size(); ++i)
            if (q(doc->linkOccurrences->at(i)->main->link) == link) return doc->linkOccurrences->at(i)->main;
        return nullptr;
    }

    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    QTemporaryDir dir;
    // Null until open() runs. Declared after program, so it is also destroyed before it, the same
    // order TearDown uses.
    std::unique_ptr<fileinfoclass> doc;
};

TEST_F(LinkCheckEngine, TheFixturePagesLinks)
{
    open(readBytes(QStringLiteral(QV_FIXTURES_DIR "/links/page.html")));
    ASSERT_EQ(runValidation(doc.get(), 0, KyJobRunner::QUIET), KyJobRunner::OK);
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    EXPECT_EQ(q(doc->basehref), QStringLiteral("http://example.com/docs/"));
    // kind holds the flag bits that must be set; other bits may be set too. With kind 0 the flag
    // comparison holds for whatever flags there are, so such a row checks just that the link
    // exists.
    struct Row {
        QString link;
        uint32_t kind;
    } rows[] = {
        {QStringLiteral("http://example.com/docs/style.css"), Main::FLAG_EXPECT_CSS},
        {QStringLiteral("https://cdn.example.net/"), Main::FLAG_DNS_PREFETCH},
        {QStringLiteral("http://example.com/docs/app.js"), Main::FLAG_EXPECT_JAVASCRIPT},
        {QStringLiteral("http://example.com/docs/pic.png"), Main::FLAG_EXPECT_IMAGE},
        {QStringLiteral("(NA)"), Main::FLAG_NO_ABSOLUTE_URL},
        {QStringLiteral("mailto:someone@example.com"), 0},
        {QStringLiteral("http://example.com/docs/a%20b+c.html"), 0},
    };
    for (const Row &r : rows) {
        const Main *m = find(r.link);
        ASSERT_NE(m, nullptr) << r.link.toStdString();
        EXPECT_EQ(m->flags & r.kind, r.kind) << r.link.toStdString();
    }
    // Both the %20 and the plus sign decode to a space, while link keeps the escaped form that
    // find() matches. The loop above has already asserted that this record exists.
    const Main *spaced = find(QStringLiteral("http://example.com/docs/a%20b+c.html"));
    ASSERT_NE(spaced->decodedLink, nullptr);
    EXPECT_EQ(q(*spaced->decodedLink), QStringLiteral("http://example.com/docs/a b c.html"));
    // A script link that opens a window is written as its address; script
    // links have no absolute URL and stay out of the queue.
    bool popup = false, quote = false;
    // Neither script link can be looked up by address, so the whole array is scanned and the two
    // findings are accumulated; actualLink may be null and is tested before it is read.
    for (uint64_t i = 0; i < doc->linkOccurrences->size(); ++i) {
        const Main &m = *doc->linkOccurrences->at(i)->main;
        popup = popup || (m.actualLink && q(*m.actualLink) == QStringLiteral("popup.html"));
        quote = quote || (m.actualLink && q(*m.actualLink) == QStringLiteral("say\"hi\".html"));
        if (q(m.link) == QStringLiteral("(NA)")) {
            EXPECT_NE(m.statusType, LINKSTATUS_BAD);
        }
    }
    EXPECT_TRUE(popup);
    EXPECT_TRUE(quote);
    // The fragment and the mail address are decided with the result.
    EXPECT_TRUE(find(QStringLiteral("mailto:someone@example.com"))->statusInResult);
}

TEST_F(LinkCheckEngine, CheckingStatusesCredentialsAndStop)
{
    // Two listeners on one host differ in port alone, which is enough to make two origins; index 0
    // is the document's, index 1 the foreign one.
    LoopbackHttpServer server({LoopbackHttpServer::Http, LoopbackHttpServer::Http});
    ASSERT_TRUE(server.ok());
    server.route("/docs/ok.html", HttpRoute::ok("x"));
    // The request succeeds but the type does not suit a stylesheet link, which is what produces
    // the bad status and "Check Media Type" below.
    server.route("/docs/style.css", HttpRoute::ok("x", "text/html"));
    HttpRoute silent;
    silent.neverAnswer = true;
    server.route("/docs/silent.html", silent);
    const QByteArray a = server.url(QStringLiteral("/docs/")).toUtf8(),
                     b = server.url(QStringLiteral("/docs/"), 1).toUtf8();
    open("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>t</title>"
         "<link rel=\"stylesheet\" href=\"" +
         a +
         "style.css\"></head><body>"
         "<a href=\"" +
         a + "ok.html\">1</a><a href=\"" + a +
         "missing.html\">2</a>"
         "<a href=\"" +
         b + "ok.html\">3</a></body></html>");
    auto *request = new fileinfoextraclass;
    // The page is loaded from a local file; this address on port 0 is what makes the first
    // listener the document's origin for the credentials.
    request->url = StrStore(server.url(QStringLiteral("/docs/page.html")));
    request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    request->setUsername(StrStore(u"ann"));
    request->setPassword(StrStore(u"s3cret"));
    KyDocuments::setExtraInfoPointer_Takes(*doc, request, 0);
    ASSERT_EQ(runValidation(doc.get(), 0, KyJobRunner::QUIET), KyJobRunner::OK);
    ASSERT_EQ(KyDocuments::update2(*doc, 2), 0);
    ASSERT_EQ(KyDocuments::go_LinkCheck(0x10), 0);
    ASSERT_TRUE(waitIdle(30000));
    // The run's results reach the records here, so the statuses are read after this call.
    KyDocuments::updateLinkArray(doc->linkOccurrences, 3);
    EXPECT_EQ(find(QString::fromUtf8(a + "ok.html"))->statusType, LINKSTATUS_GOOD);
    EXPECT_EQ(find(QString::fromUtf8(a + "missing.html"))->statusType, LINKSTATUS_BAD);
    EXPECT_EQ(find(QString::fromUtf8(b + "ok.html"))->statusType, LINKSTATUS_GOOD);
    const Main *style = find(QString::fromUtf8(a + "style.css"));
    EXPECT_EQ(style->statusType, LINKSTATUS_BAD);
    EXPECT_EQ(QString::fromUtf16(style->getStatusString()), QStringLiteral("Check Media Type"));
    EXPECT_EQ(KyDocuments::getInteger(*doc, 64), 2);
    // An equality of two booleans checks both directions: a request to port 0 must carry the
    // header, and one to the other port must not.
    for (const qvtest::HttpRequest &r : server.requests()) {
        SCOPED_TRACE(r.target.toStdString());
        EXPECT_EQ(r.hasHeader("Authorization"), r.port == server.port(0));
    }

    // A stop ends a run that waits for a silent server; what is left is
    // checked by the next run.
    server.clearRequests();
    open("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>t</title></head><body>"
         "<a href=\"" +
         a + "silent.html\">1</a></body></html>");
    ASSERT_EQ(runValidation(doc.get(), 0, KyJobRunner::QUIET), KyJobRunner::OK);
    ASSERT_EQ(KyDocuments::update2(*doc, 2), 0);
    ASSERT_EQ(KyDocuments::go_LinkCheck(0x10), 0);
    // The stop is sent once the request has arrived, so the run is known to be waiting for an
    // answer and has not simply yet to start.
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1);
    EXPECT_TRUE(waitIdle(5000));
    KyDocuments::updateLinkArray(doc->linkOccurrences, 3);
    // An interrupted link counts as not checked, not as bad.
    EXPECT_EQ(doc->linkOccurrences->at(uint64_t(0))->main->statusType, LINKSTATUS_NOT_CHECKED);
    server.route("/docs/silent.html", HttpRoute::ok("now"));
    // There is no second update2: the link left over by the stop is picked up by starting a run
    // again, now against a route that answers.
    ASSERT_EQ(KyDocuments::go_LinkCheck(0x10), 0);
    ASSERT_TRUE(waitIdle(30000));
    KyDocuments::updateLinkArray(doc->linkOccurrences, 3);
    EXPECT_EQ(doc->linkOccurrences->at(uint64_t(0))->main->statusType, LINKSTATUS_GOOD);
}

} // namespace
