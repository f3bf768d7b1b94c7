// Web documents in the main window, fetched from the test's own loopback
// server: a received page becomes a tab that holds its request, a failure
// opens nothing (its body only when asked, as an untitled changed document),
// and an address given to addNewFileTab is fetched and opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebOpen.h"
#include "documents/web/TUpdateCheckForm.h"
#include "http/qv_test_http_server.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_test_env.h"

using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

namespace {

using A = AddNewFileTabArgsClass;

// Makes the process's one QApplication on the first call and returns the same object afterwards.
// It is never deleted, so it outlives the windows of each test.
QApplication &app()
{
    // QApplication takes argc by reference and needs it and argv for as long as it lives, so all
    // of them are static and not locals of the first call.
    static int argc = 1;
    static char name[] = "mainwindow_web_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}


// Gives each test its own server, program, engine and main window, so tabs and settings flags of
// one test do not reach the next.
class MainWindowWeb : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(server.ok());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        // Set before the window exists, so each fetch in these tests runs with it on.
        program->iface->Flags4 |= interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE;
        window = std::make_unique<TQVLMWForm>();
        window->resize(1000, 700);
        window->show();
        // Calls the idle handler directly, so that its work is done before baseCount is taken and
        // not in the middle of a test's wait.
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
        // Taken last. The tests compare with baseCount + 1, so documents opened by the startup
        // itself do not matter.
        baseCount = documents();
    }
    void TearDown() override
    {
        // The window goes before the program it was built over. TearDown also runs when an ASSERT
        // stopped SetUp early, and reset() on an empty pointer does nothing.
        window.reset();
        program.reset();
    }
    // Documents but the untitled placeholder (which the first one opened replaces).
    uint64_t documents() const
    {
        uint64_t n = 0;
        // The list's size alone would miss the first page. With only the placeholder open the size
        // is 1 and this count is 0; once the page has replaced it the size is still 1, but the
        // count is 1.
        for (uint64_t i = 0; i < prg->vol.openDocuments.size(); ++i)
            if (!(prg->vol.openDocuments.at(i)->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER)) ++n;
        return n;
    }
    // Needs a list that is not empty, or the index wraps below zero. The tests call it after
    // waiting for documents() to grow.
    fileinfoclass *last() const { return prg->vol.openDocuments.at(prg->vol.openDocuments.size() - 1); }
    // Returns a bare pointer that the tests do not delete: openUsingFIEC takes it over, and after
    // a good fetch the opened document holds it.
    fileinfoextraclass *request(const char *path)
    {
        auto *r = new fileinfoextraclass();
        r->url = StrStore(server.url(path));
        return r;
    }

    LoopbackHttpServer server;
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    uint64_t baseCount = 0;
};

TEST_F(MainWindowWeb, AReceivedPageBecomesATabHoldingItsRequest)
{
    // The byte e9 alone is not valid UTF-8, so the text and code page checked below come out right
    // only if the charset of the header is used.
    server.route("/page", HttpRoute::ok("<p>caf\xe9</p>", "text/html; charset=windows-1252"));
    fileinfoextraclass *r = request("/page");
    // Zero says that the fetch has started. The document comes later through the event loop, hence
    // the wait below.
    ASSERT_EQ(window->openUsingFIEC(r, QStringLiteral("QVLOpenFromWeb"), 0), 0);
    const QString receiveFile = toQString(r->receiveFile);
    ASSERT_TRUE(qvSpinUntil([&] { return documents() == baseCount + 1; }));
    fileinfoclass *doc = last();
    // Compares addresses: the document holds the very object passed in, not a copy.
    EXPECT_EQ(doc->requestDescriptor, r);
    EXPECT_EQ(toQString(doc->requestDescriptor->url), server.url("/page"));
    EXPECT_FALSE(doc->isFile);
    EXPECT_TRUE(doc->getRawFileName().isEmpty());
    EXPECT_EQ(doc->editDocument->text(), QStringLiteral("<p>caf\u00e9</p>"));
    EXPECT_EQ(doc->sourceCodePage, 1252);
    EXPECT_EQ(doc->getFileType(), fileinfoclass::FILETYPE_HTML);
    EXPECT_FALSE(doc->editDocument->isModified());
    EXPECT_FALSE(doc->editDocument->isReadOnly());
    EXPECT_FALSE(QFile::exists(receiveFile));
    // A page received without trouble asks the user nothing.
    EXPECT_TRUE(boxes.answers->seen.empty());
}

TEST_F(MainWindowWeb, AFailureOpensNothingButItsBodyWhenAsked)
{
    server.route("/missing", HttpRoute::withStatus(404, "the server's page"));
    // Declined: nothing opens, the receive file goes.
    fileinfoextraclass *r = request("/missing");
    ASSERT_EQ(window->openUsingFIEC(r, QStringLiteral("QVLOpenFromWeb"), 0), 0);
    // Read before the event loop runs again. From here on the request belongs to the fetch, and
    // the test does not touch it after this.
    const QString receiveFile = toQString(r->receiveFile);
    ASSERT_TRUE(qvSpinUntil([&] { return boxes.answers->seen.size() == 1; }));
    // One more round of events, so that a tab opened just after the box was answered would still
    // be counted.
    QApplication::processEvents();
    EXPECT_EQ(documents(), baseCount);
    EXPECT_FALSE(QFile::exists(receiveFile));

    // Asked: the body opens untitled, changed and without the request.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCUSTOMBUTTON}));
    // The new answers object has its own record of boxes, and its one answer picks the custom
    // button, which asks for the body.
    ASSERT_EQ(window->openUsingFIEC(request("/missing"), QStringLiteral("QVLOpenFromWeb"), 0), 0);
    ASSERT_TRUE(qvSpinUntil([&] { return documents() == baseCount + 1; }));
    fileinfoclass *doc = last();
    EXPECT_EQ(doc->requestDescriptor, nullptr);
    EXPECT_FALSE(doc->isFile);
    EXPECT_EQ(doc->editDocument->text(), QStringLiteral("the server's page"));
    EXPECT_TRUE(doc->editDocument->isModified());
}

// Open From the Web from its keys to a 404 whose page came with it: the
// failure box stands over a progress window that is done (its Cancel off),
// and Enter takes the box's OK, so nothing opens.
TEST_F(MainWindowWeb, EnterOnTheFailureBoxOfA404OpensNothing)
{
    server.route("/missing", HttpRoute::withStatus(404, "the server's page"));
    KyMessageService::setPresenter(nullptr); // the boxes the user sees
    enum { Dialog, Box, Answered } step = Dialog;
    // Starts as true, so the test also fails when no visible progress window is found under the
    // box.
    bool cancelWasOn = true;
    QString defaultCaption;
    // Plays the user from inside the dialogs' event loops. It is declared after the locals its
    // callback captures by reference, so it is destroyed, and stops, before they are.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (step == Dialog && modal->objectName() == QLatin1String("OpenFromWebForm")) {
            QLineEdit *url = modal->findChild<QComboBox *>(QStringLiteral("URLCombo"))->lineEdit();
            // Typing then replaces whatever address the box already shows instead of adding to it.
            url->selectAll();
            QTest::keyClicks(url, server.url("/missing"));
            // Moved on before the key press, so that whatever the press sets off already finds the
            // next step. The same holds for Answered below.
            step = Box;
            QTest::keyClick(url, Qt::Key_Return);
        } else if (step == Box && modal->objectName() == QLatin1String("KyTaskDialog")) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("UpdateCheckForm") && w->isVisible())
                    cancelWasOn = w->findChild<QPushButton *>(QStringLiteral("CancelBtn"))->isEnabled();
            // Enter in a dialog presses its default button, so this caption tells which answer the
            // key below gives.
            for (QPushButton *b : modal->findChildren<QPushButton *>())
                if (b->isDefault()) defaultCaption = b->text();
            step = Answered;
            QTest::keyClick(modal, Qt::Key_Return);
        }
    });
    // Must run before the shortcut is sent: once the dialog is up, only this timer can type into
    // it and close it.
    user.start(20);
    QApplication::setActiveWindow(window.get()); // the window the user types in
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // Waits for the box to be gone as well as answered, so that the count below is taken after the
    // command has ended.
    ASSERT_TRUE(qvSpinUntil([&] { return step == Answered && !QApplication::activeModalWidget(); }));
    QApplication::processEvents();
    EXPECT_EQ(defaultCaption, QStringLiteral("OK"));
    EXPECT_FALSE(cancelWasOn);
    EXPECT_EQ(documents(), baseCount);
}

TEST_F(MainWindowWeb, AnAddressGivenToAddNewFileTabIsFetchedAndOpened)
{
    server.route("/a.css", HttpRoute::ok("p { color: red }", "text/css"));
    A args;
    args.set_filename(StrStore(server.url("/a.css")));
    args.flags = A::FLAG_FROM_COMMAND;
    // OPEN_OK here means that the fetch was started, not that a tab exists.
    ASSERT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
    EXPECT_EQ(args.addedfic(), nullptr); // the tab comes with the completion
    ASSERT_TRUE(qvSpinUntil([&] { return documents() == baseCount + 1; }));
    fileinfoclass *doc = last();
    ASSERT_NE(doc->requestDescriptor, nullptr);
    EXPECT_EQ(toQString(doc->requestDescriptor->url), server.url("/a.css"));
    EXPECT_EQ(doc->editDocument->text(), QStringLiteral("p { color: red }"));
    // The request still holds the path of its receive file, but the file itself is deleted once
    // the document has its text.
    EXPECT_FALSE(QFile::exists(toQString(doc->requestDescriptor->receiveFile)));

    // A request handed over with the fetch flag; a start that fails deletes
    // it and reports -9.
    auto *r = new fileinfoextraclass();
    // Nothing is expected to listen on port 1, so the connection is refused. That may show at the
    // start or only at the completion, which is why two results are accepted below.
    r->url = StrStore(u"http://127.0.0.1:1/unreachable");
    r->receiveFile.reset();
    A given;
    given.set_fiecptr(r);
    given.flags = A::FLAG_FETCH_REQUEST;
    const int result = window->addNewFileTab(given);
    EXPECT_TRUE(result == KyDocumentsController::OPEN_OK || result == KyDocumentsController::OPEN_WEB_FAILED) << result;
    EXPECT_EQ(given.requestRecord, nullptr); // passed to the fetch either way
    // The result of this wait is not checked; what counts is that the stylesheet's tab is still
    // the only one added.
    qvSpinUntil([&] { return !boxes.answers->seen.empty(); });
    EXPECT_EQ(documents(), baseCount + 1);
}

TEST_F(MainWindowWeb, TheMenuItemRunsTheCommandAndNothingOpensWhileShuttingDown)
{
    QAction *item = window->action("FileOpenFromTheWeb");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut().toString(), QStringLiteral("Ctrl+Shift+O"));

    server.route("/late", HttpRoute::ok("<p>late</p>"));
    fileinfoextraclass *r = request("/late");
    ASSERT_EQ(window->openUsingFIEC(r, QStringLiteral("QVLOpenFromWeb"), 0), 0);
    const QString receiveFile = toQString(r->receiveFile);
    // Set after the start, while the answer can still only arrive through the event loop, so the
    // completion finds the shutdown already under way.
    prg->vol.shutdown.store(true);
    // The request count shows that the server was asked, and the missing file that the completion
    // ran and cleaned up. Without both, an unchanged document count could just mean that nothing
    // had arrived yet.
    ASSERT_TRUE(qvSpinUntil([&] { return server.requestCount() == 1 && !QFile::exists(receiveFile); }));
    QApplication::processEvents();
    // Cleared again so that TearDown closes the window in the same state as in the other tests.
    prg->vol.shutdown.store(false);
    EXPECT_EQ(documents(), baseCount);
}

} // namespace
