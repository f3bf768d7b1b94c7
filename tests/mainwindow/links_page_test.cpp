// The Links page on the real main window, offscreen, with the built engine
// and the loopback server: the fill and its cap, sorting by a header click,
// a check that runs to "101" with no input events, the mended recount of a
// document left behind, a new result emptying the list first, the automatic
// check, the job's lines, Stop and the check after it, a cache reset, and the
// exports of a checked page.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <memory>
#include <utility>
#include <vector>

#include "../app/scoped_answers.h"
#include "app/GlobalConfigClass.h"
#include "app/commands/CommandArgumentStuff.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "app/startup/KyHandOver.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/KyLinksModel.h"
#include "documents/links/KyLinksPage.h"
#include "http/qv_test_http_server.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyIdleDriver.h"
#include "qv_engine_dialogs.h"
#include "qv_test_env.h"
#include "results/KyMessageListModel.h"

namespace {

using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;


// What the program asked the engine to open or show.
std::vector<std::pair<int32_t, QString>> gRequests;
int32_t recordDisplayHelpW(void *, int32_t command, const char16_t *text, uint32_t)
{
    gRequests.emplace_back(command, QString::fromUtf16(text));
    return 0;
}

// The lines the program gives its jobs, passed on to the engine.
QStringList gJobLines;
int32_t (*gSetString)(int64_t, int32_t, const char16_t *) = nullptr;
int32_t recordSetStringW(int64_t h, int32_t id, const char16_t *text)
{
    if (id == QVE_JOB_LINE) gJobLines << QString::fromUtf16(text);
    return gSetString(h, id, text);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kStopEndsWithinMs = 5000;
#else
constexpr int kStopEndsWithinMs = 2000;
#endif

// The desktop's opener for file URLs, as the engine's open request reaches it.
class FileUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

QApplication &app()
{
    static int argc = 1;
    static char name[] = "links_page_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

class LinksPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(server.ok());
        server.setHandler([](const qvtest::HttpRequest &r) -> std::optional<HttpRoute> {
            if (r.path.startsWith("/bad")) return HttpRoute::withStatus(404);
            return HttpRoute::ok("x");
        });
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK;
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        KyEngine::PMQSetInteger3(QVE_ENGINE_LINKS, 0);
        window = std::make_unique<TQVLMWForm>();
        window->resize(1000, 700);
        window->show();
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (KyIdleDriver *idle = KyIdleDriver::existing()) idle->setHandler({});
        waitIdle();
        window.reset();
        program.reset();
    }
    // A page of n links to the server, every tenth one bad, opened and validated.
    fileinfoclass *openPage(const char *name, int n)
    {
        QByteArray body;
        for (int i = 0; i < n; ++i)
            body += "<a href=\"" + server.url(QStringLiteral("/%1%2").arg(i % 10 ? "ok" : "bad").arg(i)).toUtf8() +
                    "\">l</a>\n";
        return openValidated(name, body);
    }
    fileinfoclass *openValidated(const char *name, const QByteArray &body)
    {
        const QString page = dir.filePath(QLatin1String(name));
        QFile f(page);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>t</title></head><body>\n" +
                body + "</body></html>\n");
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(page.toStdU16String().c_str()));
        EXPECT_EQ(window->addNewFileTab(args), 0);
        fileinfoclass *doc = window->getActiveFileInfoClassPtr();
        EXPECT_EQ(runValidation(doc, 0, KyJobRunner::QUIET), KyJobRunner::OK);
        return doc;
    }
    // The same, its links shown on the Links page.
    fileinfoclass *openAndFill(const char *name, const QByteArray &body)
    {
        fileinfoclass *doc = openValidated(name, body);
        EXPECT_EQ(KyDocuments::updateLinksResults(*doc, KyLinksPage::FILL_FORCE), KyLinksPage::FILLED);
        window->ResultsPageControl->setCurrentWidget(window->LinksSheet);
        return doc;
    }
    KyLinksModel *model() const { return KyLinksPage::of(window->LinksListView)->model(); }
    // The row showing the link; -1 when none.
    int rowOf(const QString &link) const
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->data(model()->index(r, KyLinksModel::COL_LINK), Qt::DisplayRole).toString() == link) return r;
        return -1;
    }

    static bool waitIdle(int ms = 30000)
    {
        for (int waited = 0; waited < ms; waited += 5) {
            if (!KyEngine::isBound() || KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) == 0) return true;
            QThread::msleep(5);
        }
        return false;
    }
    // Runs the event loop and the idle handler (no input events) until the
    // check has ended and its completion was drained.
    bool runCheckToEnd()
    {
        for (int i = 0; i < 6000; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            window->ApplicationEvents1Idle();
            if (KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) == 0 && CommandArgumentStuffDone()) {
                // The completion may be queued well after the count drops on a busy machine.
                for (int j = 0; j < 200; ++j) {
                    QThread::msleep(5);
                    QApplication::processEvents();
                    window->ApplicationEvents1Idle();
                }
                return CommandArgumentStuffDone();
            }
            QThread::msleep(5);
        }
        return false;
    }
    bool CommandArgumentStuffDone() const
    {
        std::lock_guard<std::recursive_mutex> queue(program->vol.commandLock());
        return program->vol.commandQueue.size() == 0;
    }

    LoopbackHttpServer server{{LoopbackHttpServer::Http}};
    QTemporaryDir dir;
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
};

// Before a validation the Links page asks for one in its own words.
TEST_F(LinksPage, BeforeAValidationThePromptAsksToExtractTheLinks)
{
    const QString page = dir.filePath(QStringLiteral("plain.html"));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body><a href=\"x.html\">x</a></body></html>\n");
    f.close();
    AddNewFileTabArgsClass args;
    args.set_filename(StrStore(page.toStdU16String().c_str()));
    ASSERT_EQ(window->addNewFileTab(args), 0);
    fileinfoclass *doc = window->getActiveFileInfoClassPtr();
    ASSERT_LT(doc->resultHandle, 0);
    window->ResultsPageControl->setCurrentWidget(window->LinksSheet);
    KyDocuments::updateLinksResults(*doc, KyLinksPage::FILL_FORCE);
    auto *prompt = qobject_cast<QLabel *>(window->MessagesPanel);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->parentWidget(), window->LinksListView->parentWidget());
    EXPECT_EQ(prompt->text(),
              QStringLiteral("You must first validate the document (F6 or click here) to extract the links."));
}

TEST_F(LinksPage, FillCapSortCheckAndANewResult)
{
    fileinfoclass *a = openPage("a.html", 3000);
    // Only bad links over 500: none is known bad before a check.
    prg->iface->Flags4 |= interfaceclass::Flags4Bits::SHOW_ONLY_BAD_LINKS;
    ASSERT_EQ(KyDocuments::updateLinksResults(*a, KyLinksPage::FILL_FORCE), KyLinksPage::FILLED);
    EXPECT_EQ(model()->rowCount(), 0);
    prg->iface->Flags4 &= ~interfaceclass::Flags4Bits::SHOW_ONLY_BAD_LINKS;
    ASSERT_EQ(KyDocuments::updateLinksResults(*a, KyLinksPage::FILL_FORCE), KyLinksPage::FILLED);
    ASSERT_EQ(a->linkCount, 3000u);
    ASSERT_NE(a->linkOccurrences, nullptr);
    ASSERT_EQ(a->linkOccurrences->size(), 3000u);
    EXPECT_EQ(model()->rowCount(), KyLinksModel::MAX_ROWS);
    EXPECT_EQ(model()->showableCount(), 3000u);
    EXPECT_EQ(window->LinksListView->model(), model());

    // Order column, descending after two clicks: the first row is the last link.
    window->controllers().links().LinksListViewColumnClick(KyLinksModel::COL_ORDER);
    EXPECT_EQ(a->linkSortOrder, int(KyLinksModel::SORT_ORDER | KyLinksModel::SORT_ASCENDING));
    window->controllers().links().LinksListViewColumnClick(KyLinksModel::COL_ORDER);
    EXPECT_EQ(model()->data(model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("3000"));

    // The check runs and completes with no input events; a document left
    // behind before the completion gets the final results too.
    window->controllers().links().LinksPlayBtnClick();
    fileinfoclass *b = openPage("b.html", 5);
    ASSERT_EQ(window->getActiveFileInfoClassPtr(), b);
    ASSERT_TRUE(runCheckToEnd());
    EXPECT_EQ(KyDocuments::getInteger(*a, 64), 300);
    EXPECT_EQ(KyDocuments::getInteger(*a, 32), 2700);
    EXPECT_EQ(KyDocuments::getInteger(*a, 128), 0);

    // B shown; a new result of B empties the list before its records go.
    ASSERT_EQ(KyDocuments::updateLinksResults(*b, KyLinksPage::FILL_FORCE), KyLinksPage::FILLED);
    ASSERT_EQ(model()->rowCount(), 5);
    window->LinksListView->setCurrentIndex(model()->index(2, 0));
    ASSERT_EQ(runValidation(b, 0, KyJobRunner::QUIET), KyJobRunner::OK);
    EXPECT_EQ(model()->rowCount(), 0);
    KyDocuments::update2(*b, 1);
    window->LinksListView->viewport()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(KyDocuments::updateLinksResults(*b, 0), KyLinksPage::FILLED);
    EXPECT_EQ(model()->rowCount(), 5);
    window->LinksListView->viewport()->repaint();
}

TEST_F(LinksPage, AutomaticCheckOncePerResultThenOnlyWithSomethingToCheck)
{
    // Slow answers keep the check running while the next calls come.
    server.setHandler([](const qvtest::HttpRequest &r) -> std::optional<HttpRoute> {
        HttpRoute route = r.path.startsWith("/bad") ? HttpRoute::withStatus(404) : HttpRoute::ok("x");
        route.delayMs = 300;
        return route;
    });
    fileinfoclass *doc = openValidated("auto.html", "<a href=\"" + server.url(QStringLiteral("/ok")).toUtf8() +
                                                        "\">o</a>\n<a href=\"" +
                                                        server.url(QStringLiteral("/bad")).toUtf8() + "\">b</a>\n");
    // Every run, however short, ends in exactly one completion.
    int completions = 0;
    gCommandHooks.linkCheckProgress = [this, &completions](bool completed) {
        completions += completed;
        window->controllers().links().linkCheckProgress(completed);
    };
    auto running = [] { return KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING); };

    // The idle pass starts the automatic check only when it is switched on.
    window->ApplicationEvents1Idle();
    EXPECT_FALSE(doc->linkCheckMark);
    EXPECT_EQ(running(), 0);
    prg->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK;
    window->ApplicationEvents1Idle();
    prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK;
    EXPECT_TRUE(doc->linkCheckMark);
    EXPECT_EQ(running(), 1);

    const int64_t cfg = prg->cfghandle();
    constexpr unsigned kAuto = KyLinksController::CHECK_AUTOMATIC, kForce = KyLinksController::CHECK_FORCE;
    struct Step {
        const char *what;
        unsigned flags;
        bool badLinksAgain;
        int result;
        int64_t runningAfter; // -1: not read (the run may be over already)
        int runsStarted;      // this step's runs, counted by their completions
        bool finish;          // run the check to its end afterwards
    } steps[] = {
        {"a running check starts nothing", KyLinksController::CHECK_USER, false, 0, 1, 0, false},
        {"once per result", kAuto, false, 2, 1, 0, true},
        {"every link checked", kAuto | kForce, false, 3, 0, 0, true},
        // The bad link's result is cached and its record queued already, so
        // the run asks nothing and may have ended before anyone looks.
        {"known bad links with 1033 bit 32", kAuto | kForce, true, 0, -1, 1, true},
    };
    int expectedCompletions = 1; // the idle pass's run
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_1033, QVE_CFG1033_AUTO_LINKCHECK_BAD, s.badLinksAgain ? 1 : 0);
        EXPECT_EQ(window->controllers().links().LinksPlayBtnClickAux(s.flags), s.result);
        if (s.runningAfter >= 0) {
            EXPECT_EQ(running(), s.runningAfter);
        }
        expectedCompletions += s.runsStarted;
        if (s.finish) {
            ASSERT_TRUE(runCheckToEnd());
            EXPECT_EQ(running(), 0);
            EXPECT_EQ(completions, expectedCompletions);
        }
    }
    KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_1033, QVE_CFG1033_AUTO_LINKCHECK_BAD, 0);
    EXPECT_EQ(KyDocuments::getInteger(*doc, KyLinksPage::COUNT_BAD), 1);
}

TEST_F(LinksPage, JobLinesStopAndTheNextCheckAsksOnlyWhatIsLeft)
{
    HttpRoute silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    QByteArray body;
    for (const char *path : {"/ok1", "/ok2", "/ok3", "/silent"})
        body += "<a href=\"" + server.url(QLatin1String(path)).toUtf8() + "\">l</a>\n";
    fileinfoclass *doc = openValidated("stop.html", body);
    auto *handOver = new TPMQEditorMessageWindow(
        window.get(), QStringLiteral("links_page_test_%1").arg(QCoreApplication::applicationPid()));

    // The job's lines: the hand-over window as a decimal handle, then the message number.
    gJobLines.clear();
    gSetString = KyEngine::PMQSetStringW;
    KyEngine::PMQSetStringW = recordSetStringW;
    window->controllers().links().LinksPlayBtnClick();
    KyEngine::PMQSetStringW = gSetString;
    EXPECT_EQ(gJobLines,
              (QStringList{QString::number(quint64(reinterpret_cast<quintptr>(handOver))), QStringLiteral("32769")}));

    // The three quick links are settled and the silent one asked before Stop.
    bool waiting = false;
    for (int i = 0; i < 6000 && !waiting; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        waiting = !server.requestsFor("/silent").isEmpty() && KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED) >= 3;
        if (!waiting) QThread::msleep(5);
    }
    ASSERT_TRUE(waiting);
    ASSERT_EQ(KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING), 1);
    doc->linkCheckMark = false;
    QElapsedTimer clock;
    clock.start();
    window->controllers().links().LinksStopBtnClick();
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_TRUE(doc->linkCheckMark);
    // The completion reaches the page with no input event and no idle pass
    // of the test's own: the queued command wakes the loop's idle driver.
    int completions = 0;
    gCommandHooks.linkCheckProgress = [this, &completions](bool completed) {
        completions += completed;
        window->controllers().links().linkCheckProgress(completed);
    };
    KyIdleDriver::instance().setHandler([this] { window->ApplicationEvents1Idle(); });
    bool ended = false;
    while (!ended && clock.elapsed() < kStopEndsWithinMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        ended = completions == 1 && KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) == 0;
    }
    KyIdleDriver::instance().setHandler({});
    EXPECT_TRUE(ended) << clock.elapsed() << " ms";
    EXPECT_EQ(KyDocuments::getInteger(*doc, KyLinksPage::COUNT_GOOD), 3);
    EXPECT_EQ(KyDocuments::getInteger(*doc, KyLinksPage::COUNT_NOT_CHECKED), 1);

    // The next check asks only for the link the stop left.
    server.route("/silent", HttpRoute::ok("now"));
    server.clearRequests();
    window->controllers().links().LinksPlayBtnClick();
    ASSERT_TRUE(runCheckToEnd());
    QStringList asked;
    for (const qvtest::HttpRequest &r : server.requests())
        if (r.path != "/robots.txt") asked << QString::fromLatin1(r.path);
    asked.removeDuplicates();
    EXPECT_EQ(asked, QStringList{QStringLiteral("/silent")});
    EXPECT_EQ(KyDocuments::getInteger(*doc, KyLinksPage::COUNT_GOOD), 4);
    EXPECT_EQ(KyDocuments::getInteger(*doc, KyLinksPage::COUNT_NOT_CHECKED), 0);
}

TEST_F(LinksPage, ClearingTheLinkCacheQueuesEveryOpenDocumentAgain)
{
    auto asked = [&] {
        QStringList paths;
        for (const qvtest::HttpRequest &r : server.requests())
            if (r.path != "/robots.txt") paths << QString::fromLatin1(r.path);
        paths.removeDuplicates();
        paths.sort();
        return paths;
    };
    auto page = [&](const char *name, std::initializer_list<const char *> paths) {
        QByteArray body;
        for (const char *path : paths)
            body += "<a href=\"" + server.url(QLatin1String(path)).toUtf8() + "\">l</a>\n";
        fileinfoclass *doc = openValidated(name, body);
        window->controllers().links().LinksPlayBtnClick();
        EXPECT_TRUE(runCheckToEnd());
        return doc;
    };
    fileinfoclass *a = page("a.html", {"/a1", "/bad-a"});
    fileinfoclass *b = page("b.html", {"/b1"});
    ASSERT_EQ(asked(), (QStringList{"/a1", "/b1", "/bad-a"}));

    // Cached: checking again asks nothing.
    server.clearRequests();
    window->controllers().links().LinksPlayBtnClick();
    ASSERT_TRUE(runCheckToEnd());
    EXPECT_TRUE(asked().isEmpty());

    // After a reset the next Check Links, here on B, queues B again and
    // leaves A to be queued when it is checked, though the reset notice is gone.
    window->ResultsPopupMenu->findChild<QAction *>(QStringLiteral("ResultsPopupResetLinkCache"))->trigger();
    // Progress after a reset reads every record again, also those settled before.
    window->controllers().links().linkCheckProgress(false);
    EXPECT_EQ(KyDocuments::getInteger(*b, KyLinksPage::COUNT_NOT_CHECKED), 1);
    window->controllers().links().LinksPlayBtnClick();
    ASSERT_TRUE(runCheckToEnd());
    EXPECT_EQ(asked(), QStringList{"/b1"});
    EXPECT_EQ(KyDocuments::getInteger(*b, KyLinksPage::COUNT_GOOD), 1);
    server.clearRequests();
    window->selectTabEx(nullptr, a, 0, nullptr);
    ASSERT_EQ(window->getActiveFileInfoClassPtr(), a);
    window->controllers().links().LinksPlayBtnClick();
    ASSERT_TRUE(runCheckToEnd());
    EXPECT_EQ(asked(), (QStringList{"/a1", "/bad-a"}));
    EXPECT_EQ(KyDocuments::getInteger(*a, KyLinksPage::COUNT_GOOD), 1);
    EXPECT_EQ(KyDocuments::getInteger(*a, KyLinksPage::COUNT_BAD), 1);
}

TEST_F(LinksPage, ExportsThroughTheEngineAndTheServer)
{
    server.route("/moved", HttpRoute::redirect(301, "/ok"));
    server.route("/pic.png", HttpRoute::ok("\x89PNG", "image/png"));
    const QByteArray base = server.url(QStringLiteral("/")).toUtf8();
    fileinfoclass *doc = openValidated("export.html", "<p><a href=\"" + base + "ok?a=1,2\">o</a>\n<a href=\"" + base +
                                                          "bad\">b</a>\n<a href=\"" + base +
                                                          "moved\">m</a>\n<img src=\"" + base +
                                                          "pic.png\" alt=\"p\">\n<a href=\"here.html\">r</a></p>\n");
    window->controllers().links().LinksPlayBtnClick();
    ASSERT_TRUE(runCheckToEnd());
    StrStore name;
    doc->getFileName(name, fileinfoclass::NAME_STATUS);
    struct Export {
        unsigned flags;
        const char *fixture;
    } exports[] = {{0x1, "loopback_all.txt"}, {0x1 | 0x2, "loopback_bad.txt"}, {0x1 | 0x20, "loopback_all.csv"}};
    for (const Export &e : exports) {
        SCOPED_TRACE(e.fixture);
        window->selectTabEx(nullptr, doc, 0, nullptr);
        window->controllers().links().exportLinksToNewDocument(e.flags);
        fileinfoclass *out = window->getActiveFileInfoClassPtr();
        ASSERT_NE(out, doc);
        QString text = QString::fromUtf8(out->editDocument->utf8Text());
        text.replace(QString::fromUtf16(name.c_str(), qsizetype(name.length())), QStringLiteral("{NAME}"));
        text.replace(QString::fromUtf16(GlobalConfigClass::getGeneratedBy().c_str()), QStringLiteral("{CREDIT}"));
        text.replace(QStringLiteral(":%1/").arg(server.port()), QStringLiteral(":{PORT}/"));
        text.replace(dir.path(), QStringLiteral("{DIR}"));
        QFile f(qvFixture(QStringLiteral("links/") + QLatin1String(e.fixture)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(text, QString::fromUtf8(f.readAll()));
    }
}

TEST_F(LinksPage, PopupItemsDoubleClickOpeningAndColumns)
{
    QFile other(dir.filePath(QStringLiteral("other.html")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<p>other</p>\n");
    other.close();
    fileinfoclass *doc = openAndFill("p.html",
                                     "<p><a href=\"other.html\">one</a> <a href=\"mailto:a@example.org\">m</a></p>\n"
                                     "<p><a href=\"other.html\">two</a></p>\n");
    auto select = [&](const QString &link) {
        const int r = rowOf(link);
        ASSERT_GE(r, 0) << link.toStdString();
        window->LinksListView->setCurrentIndex(model()->index(r, 0));
    };

    // The popup gets the link items once, however often it opens.
    select(QStringLiteral("other.html"));
    auto linkItems = [&] {
        QStringList names;
        for (const QAction *a : window->ResultsPopupMenu->actions())
            if (a->objectName().startsWith(QLatin1String("ResultsPopupMenuOpenLink")) ||
                a->objectName() == QLatin1String("ResultsPopupCopyLink"))
                names << a->objectName();
        return names;
    };
    window->addLinkItemsToResultsPopup();
    window->addLinkItemsToResultsPopup();
    EXPECT_EQ(linkItems(),
              (QStringList{"ResultsPopupMenuOpenLink", "ResultsPopupMenuOpenLinkInBrowser", "ResultsPopupCopyLink"}));

    // Double click: the link's text in the editor, then its next occurrence.
    select(QStringLiteral("other.html"));
    window->controllers().links().LinksListViewDblClick();
    KyEditView *view = window->LMDEdit1;
    ASSERT_TRUE(view->hasSelection());
    EXPECT_EQ(view->selectionText(), QStringLiteral("other.html"));
    int line1 = -1, col = -1;
    view->getCursorPosition(&line1, &col);
    window->controllers().links().LinksListViewDblClick();
    int line2 = -1;
    view->getCursorPosition(&line2, &col);
    EXPECT_EQ(line1, 1);
    EXPECT_EQ(line2, 2);

    // Opening in the editor: a local link opens its file; a mail address opens nothing.
    window->controllers().links().ResultsPopupMenuOpenLinkClick();
    fileinfoclass *opened = window->getActiveFileInfoClassPtr();
    ASSERT_NE(opened, doc);
    EXPECT_EQ(QString::fromStdU16String(opened->rawFileName.c_str()), other.fileName());
    window->selectTabEx(nullptr, doc, 0, nullptr);
    ASSERT_EQ(KyDocuments::updateLinksResults(*doc, KyLinksPage::FILL_FORCE), KyLinksPage::FILLED);
    select(QStringLiteral("mailto:a@example.org"));
    const QTabBar *tabs = window->LMDTabControl1;
    const int before = tabs->count();
    window->controllers().links().ResultsPopupMenuOpenLinkClick();
    EXPECT_EQ(tabs->count(), before);
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("\"mailto:\" are not opened")));

    // The toolbar's and the popup's Link Checking Options open the engine's
    // options on their link page.
    QAction *toolbarItem = nullptr;
    for (QAction *a : window->ResultsLinksToolbar->actions())
        if (a->objectName() == QLatin1String("LinksNetworkOptionsBtn")) toolbarItem = a;
    for (QAction *item : {toolbarItem, window->ResultsPopupMenu->findChild<QAction *>(
                                           QStringLiteral("ResultsPopupLinkCheckingOptions"))}) {
        ASSERT_NE(item, nullptr);
        QString page;
        qvOnNextModalDialog([&page](QWidget *d) {
            if (auto *pages = d->findChild<QTabWidget *>(QStringLiteral("OptionsPages")))
                page = pages->currentWidget()->objectName();
            static_cast<QDialog *>(d)->reject();
        });
        item->trigger();
        EXPECT_EQ(page, QStringLiteral("LinksPage")) << item->objectName().toStdString();
    }

    // A column narrowed to nothing is off in the settings written at exit.
    prg->iface->Flags4 |= interfaceclass::Flags4Bits::LINKS_TYPE_COLUMN;
    window->LinksListView->setColumnWidth(KyLinksModel::COL_TYPE, 0);
    window->storeWindowState();
    EXPECT_FALSE(prg->iface->Flags4 & interfaceclass::Flags4Bits::LINKS_TYPE_COLUMN);
    EXPECT_TRUE(prg->iface->Flags4 & interfaceclass::Flags4Bits::LINKS_LINK_COLUMN);
}

// A double click on a row finds the link in the editor and tells how to find
// the next one; the hint stays while the program is left alone, its idle
// passes and timers running.
TEST_F(LinksPage, TheDoubleClickHintStaysWhileTheProgramIsLeftAlone)
{
    ASSERT_TRUE(prg->iface->Flags5 & interfaceclass::Flags5Bits::DYNAMIC_HELP) << "on by default";
    openAndFill("dbl.html", "<p><a href=\"other.html\">o</a></p>\n<p><b>b</b> <a href=\"other.html\">p</a></p>\n");
    KyIdleDriver::instance().setHandler([w = window.get()] { w->ApplicationEvents1Idle(); });
    QTreeView *list = window->LinksListView;
    const int row = rowOf(QStringLiteral("other.html"));
    ASSERT_GE(row, 0);
    QApplication::processEvents(); // the page laid out, as the user sees it
    const QRect rect = list->visualRect(model()->index(row, KyLinksModel::COL_LINK));
    ASSERT_TRUE(list->viewport()->rect().contains(rect.center())) << rect.x() << "," << rect.y();
    const QPoint at = rect.center();
    // A double click as the mouse gives it: a click, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(window->LMDEdit1->selectionText(), QStringLiteral("other.html"));
    const QString hint = QStringLiteral("Press F3 to find the next matching link (if any).");
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(hint)) << window->StatusBar_MainText->text().toStdString();
    QElapsedTimer alone;
    alone.start();
    while (alone.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(hint)) << window->StatusBar_MainText->text().toStdString();
}

TEST_F(LinksPage, SelectionShowsPlainTextAndCopyTakesTheAbsoluteUrls)
{
    openAndFill("s.html", "<p><a href=\"a<b>c.html\">1</a> <a href=\"d%20e.html\">2</a></p>\n");
    ASSERT_EQ(model()->rowCount(), 2);
    // Document text is never markup.
    auto *linkLabel = window->findChild<QLabel *>(QStringLiteral("LinkLabel"));
    auto *absoluteLabel = window->findChild<QLabel *>(QStringLiteral("AbsoluteLabel"));
    ASSERT_TRUE(linkLabel && absoluteLabel);
    window->LinksListView->setCurrentIndex(model()->index(rowOf(QStringLiteral("a<b>c.html")), 0));
    EXPECT_EQ(linkLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(absoluteLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(linkLabel->text(), QStringLiteral("a<b>c.html"));
    EXPECT_EQ(absoluteLabel->text(), dir.filePath(QStringLiteral("a<b>c.html")));
    // The whole cell in a tool tip, shown as text whatever it holds.
    const int row = rowOf(QStringLiteral("a<b>c.html"));
    const QString tip = model()->data(model()->index(row, KyLinksModel::COL_LINK), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("a&lt;b&gt;c.html"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
    // The text columns fit their content once filled, within a share of the list.
    QApplication::processEvents();
    const QAbstractItemView *items = window->LinksListView;
    for (int c : {KyLinksModel::COL_LINK, KyLinksModel::COL_ABSOLUTE_URL}) {
        if (window->LinksListView->isColumnHidden(c)) continue;
        const int content = items->sizeHintForColumn(c);
        const int cap = std::max(window->LinksListView->viewport()->width() * 2 / 5, 160);
        EXPECT_GE(window->LinksListView->columnWidth(c), std::min(content, cap)) << c;
        EXPECT_LE(window->LinksListView->columnWidth(c),
                  std::max(cap, window->LinksListView->header()->sectionSizeHint(c)))
            << c;
    }

    // Copy: the selected row's decoded absolute address; nothing selected, nothing copied.
    window->LinksListView->setCurrentIndex(model()->index(rowOf(QStringLiteral("d%20e.html")), 0));
    window->controllers().links().ResultsPopupCopyLinkToClipboardClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir.filePath(QStringLiteral("d e.html")));
    window->LinksListView->clearSelection();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    window->controllers().links().ResultsPopupCopyLinkToClipboardClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // Closing the shown document empties the list before its records go.
    window->LinksListView->setCurrentIndex(model()->index(0, 0));
    window->controllers().documents().FileCloseClick();
    EXPECT_EQ(model()->rowCount(), 0);
    window->LinksListView->viewport()->repaint();
    window->controllers().links().LinksListViewSelectItem();
}

TEST_F(LinksPage, OpeningAWebLinkInTheEditorFetchesItWithTheDocumentsCredentials)
{
    // The page asks for credentials and is shown to those who send them.
    server.setHandler([](const qvtest::HttpRequest &r) -> std::optional<HttpRoute> {
        if (r.path != "/docs/page.html") return HttpRoute::ok("x");
        if (r.hasHeader("Authorization")) return HttpRoute::ok("<p>fetched</p>\n");
        return HttpRoute::withStatus(401).header("WWW-Authenticate", "Basic realm=\"docs\"");
    });
    const QString link = server.url(QStringLiteral("/docs/page.html"));
    fileinfoclass *doc = openValidated("w.html", "<p><a href=\"" + link.toUtf8() + "\">w</a></p>\n");
    auto *request = new fileinfoextraclass;
    request->url = StrStore(server.url(QStringLiteral("/docs/index.html")));
    request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    request->setUsername(StrStore(u"ann"));
    request->setPassword(StrStore(u"s3cret"));
    KyDocuments::setExtraInfoPointer_Takes(*doc, request, 0);
    ASSERT_EQ(runValidation(doc, 0, KyJobRunner::QUIET), KyJobRunner::OK);
    ASSERT_EQ(KyDocuments::updateLinksResults(*doc, KyLinksPage::FILL_FORCE), KyLinksPage::FILLED);
    window->LinksListView->setCurrentIndex(model()->index(rowOf(link), 0));
    window->controllers().links().ResultsPopupMenuOpenLinkClick();
    fileinfoclass *opened = nullptr;
    for (int i = 0; i < 2000 && !opened; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (fileinfoclass *active = window->getActiveFileInfoClassPtr(); active != doc) opened = active;
        if (!opened) QThread::msleep(5);
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(QString::fromUtf8(opened->editDocument->utf8Text()).contains(QStringLiteral("fetched")));
    const QList<qvtest::HttpRequest> asked = server.requestsFor("/docs/page.html");
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().header("Authorization"), "Basic " + QByteArray("ann:s3cret").toBase64());
}

TEST_F(LinksPage, OpenInBrowserHelpAndTheTabImage)
{
    const QString web = server.url(QStringLiteral("/ok1"));
    auto tabIcon = [&] {
        return window->ResultsPageControl->tabIcon(window->ResultsPageControl->indexOf(window->LinksSheet)).cacheKey();
    };
    fileinfoclass *doc = openAndFill("b.html", "<p><a href=\"" + web.toUtf8() +
                                                   "\">w</a> <a href=\"mailto:a@example.org\">m</a> "
                                                   "<a href=\"ftp://example.org/f\">f</a> "
                                                   "<a href=\"javascript:void(0)\">j</a> "
                                                   "<a href=\"data:text/html,x\">d</a></p>\n");
    // The tab shows the page's image (from its counters); the rows show theirs.
    KyDocuments::updateResults_LinksSheetImageIndex(*doc, 0x3);
    EXPECT_GE(window->linksSheetImage, 0);
    EXPECT_LT(window->linksSheetImage, 4);
    EXPECT_EQ(tabIcon(), KyResultsIcons::severity(window->linksSheetImage).cacheKey());
    EXPECT_FALSE(model()->data(model()->index(0, KyLinksModel::COL_ORDER), Qt::DecorationRole).isNull());

    auto saved = KyEngine::PMQDisplayHelpW;
    KyEngine::PMQDisplayHelpW = recordDisplayHelpW;
    gRequests.clear();
    auto openInBrowser = [&](const QString &link) {
        const int r = rowOf(link);
        EXPECT_GE(r, 0) << link.toStdString();
        if (r < 0) return;
        window->LinksListView->setCurrentIndex(model()->index(r, 0));
        window->controllers().links().ResultsPopupMenuOpenLinkInBrowserClick();
    };
    // The user's browser gets web and mail addresses; other schemes go nowhere.
    struct Case {
        QString link;
        bool opened;
        const char *status;
    } cases[] = {{web, true, nullptr},
                 {QStringLiteral("mailto:a@example.org"), true, nullptr},
                 {QStringLiteral("ftp://example.org/f"), false, "\"ftp:\" are not opened"},
                 // script and data addresses never reach a browser
                 {QStringLiteral("javascript:void(0)"), false, nullptr},
                 {QStringLiteral("data:text/html,x"), false, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        gRequests.clear();
        openInBrowser(c.link);
        if (c.opened) {
            ASSERT_EQ(gRequests.size(), 1u);
            EXPECT_EQ(gRequests[0].first, QVE_REQUEST_OPEN_ADDRESS);
            EXPECT_EQ(gRequests[0].second, c.link);
        } else {
            EXPECT_TRUE(gRequests.empty());
            if (c.status) {
                EXPECT_TRUE(window->StatusBar_MainText->text().contains(QLatin1String(c.status)))
                    << window->StatusBar_MainText->text().toStdString();
            }
        }
    }
    // Meant for the integrated browser, mail, script and data addresses go nowhere.
    prg->iface->Flags5 |= interfaceclass::Flags5Bits::WB_CONTROLS;
    gRequests.clear();
    openInBrowser(QStringLiteral("mailto:a@example.org"));
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("Only http, https and file links")));
    EXPECT_TRUE(gRequests.empty());
    for (const char *link : {"javascript:void(0)", "data:text/html,x"}) {
        SCOPED_TRACE(link);
        gRequests.clear();
        openInBrowser(QLatin1String(link));
        EXPECT_TRUE(gRequests.empty());
        EXPECT_FALSE(KyBrowserController::WBIsBrowserOn());
    }
    prg->iface->Flags5 &= ~interfaceclass::Flags5Bits::WB_CONTROLS;

    // The toolbar's Help item shows the Links page's help topic.
    gRequests.clear();
    QAction *help = window->ResultsLinksToolbar->findChild<QAction *>(QStringLiteral("LinksHelpBtn"));
    if (!help)
        for (QAction *a : window->ResultsLinksToolbar->actions())
            if (a->objectName() == QLatin1String("LinksHelpBtn")) help = a;
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->toolTip(), QStringLiteral("Link checker help"));
    help->trigger();
    KyEngine::PMQDisplayHelpW = saved;
    ASSERT_EQ(gRequests.size(), 1u);
    EXPECT_EQ(gRequests[0].first, QVE_REQUEST_HELP_TOPIC);
    EXPECT_EQ(gRequests[0].second, QStringLiteral("editor_results_window_links_tab.htm"));
}

TEST_F(LinksPage, OpenInBrowserOnLocalFiles)
{
    // Open Link in Browser hands a local file to the desktop as a file URL
    // through the engine, whether the page links it relatively, with an
    // escaped blank, or by a "file:" URL.
    for (const char *name : {"c.html", "my page.html"}) {
        QFile target(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("<p>target</p>\n");
    }
    const QString fileUrl = QUrl::fromLocalFile(dir.filePath(QStringLiteral("c.html"))).toString();
    openAndFill("l.html", "<p><a href=\"c.html\">c</a> <a href=\"my%20page.html\">m</a> <a href=\"" + fileUrl.toUtf8() +
                              "\">f</a></p>\n");

    FileUrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    const struct {
        QString link;
        const char *file;
    } cases[] = {
        {QStringLiteral("c.html"), "c.html"}, {QStringLiteral("my%20page.html"), "my page.html"}, {fileUrl, "c.html"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        recorder.urls.clear();
        const int row = rowOf(c.link);
        ASSERT_GE(row, 0);
        window->LinksListView->setCurrentIndex(model()->index(row, 0));
        window->controllers().links().ResultsPopupMenuOpenLinkInBrowserClick();
        ASSERT_EQ(recorder.urls.size(), 1);
        EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(dir.filePath(QLatin1String(c.file))));
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace

#include "links_page_test.moc"
