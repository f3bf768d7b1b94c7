// The integrated browser in the main window, on a virtual X server: made on
// demand, previewing documents from their copies, refreshing in place, the
// safety rules against hostile pages, and browse mode's page source on the
// loopback server.  One process: the browser's helper processes start once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

#include "../../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "browser/KyBrowserView.h"
#include "http/qv_test_http_server.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_test_env.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using A = AddNewFileTabArgsClass;

// Makes the application on the first call and returns the same one afterwards. It is not deleted.
// QApplication keeps references to argc and argv, so both are static and outlive the call.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "browser_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = [] {
        // The browser draws on the virtual X server without a GPU.
        if (qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
        // The environment variables and the shared OpenGL context attribute take effect only if
        // they are set before the QApplication is constructed, hence their place ahead of the
        // return.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return *a;
}


// Replaces a document's text as an edit would. The modified flag is set after the text, so the
// caller's choice is what remains. Pass false for a text that should not count as the user's own
// change.
void setText(fileinfoclass *doc, const QString &text, bool modified = true)
{
    const QByteArray bytes = text.toUtf8();
    doc->editDocument->setUtf8Text(bytes.constData(), size_t(bytes.size()), true);
    doc->editDocument->setModified(modified);
}

// The helper processes the browser started: children of this process.
int webEngineChildren()
{
    // Each /proc/<pid>/stat reads "pid (name) state parent ...". The name may itself hold spaces
    // or brackets, so the cut is made after the last ')'. For "812 (QtWebEngineProc) S 790 ...",
    // rest starts at "S 790" and field 1 is the parent, 790. Grandchildren are not counted.
    int n = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        // Entries without a readable stat are passed over, such as a process that ended after the
        // folder was listed.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString s = QString::fromLatin1(stat.readAll());
        const QString rest = s.mid(s.lastIndexOf(QLatin1Char(')')) + 2);
        if (rest.section(QLatin1Char(' '), 1, 1) == self && s.contains(QLatin1String("QtWebEngine"))) ++n;
    }
    return n;
}

// One main window for the whole program: the browser is made once.
class Browser : public ::testing::Test {
protected:
    // Builds what the tests share, in order of need: the application, the scratch folder, the
    // program object with its settings and engine, and last the window that uses them. A failed
    // ASSERT returns early and leaves window null.
    static void SetUpTestSuite()
    {
        app();
        dir = new QTemporaryDir();
        program = new prgclass(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        // Browse mode starts at the first address: nothing outside this machine.
        program->iface->webBrowserAddresses.addStringEx2(u"about:blank", StringArrayStore::ADD_AT_END);
        TQVLMWForm::wbModuleFolder = QStringLiteral(QV_ENGINE_DIR).toStdU16String();
        window = new TQVLMWForm();
        window->resize(1100, 800);
        window->show();
        // Runs one idle pass by hand, then lets the pending events through, before the first test
        // looks at the window.
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    // Takes things down in the reverse order of their making: the window goes before the program
    // object, and the folder goes last. Deleting a null pointer does nothing, so this also works
    // after a setup that stopped early.
    static void TearDownTestSuite()
    {
        delete window;
        window = nullptr;
        delete program;
        program = nullptr;
        delete dir;
        dir = nullptr;
    }
    // Stops a test at once when the shared setup failed, before it can use the null window.
    void SetUp() override { ASSERT_NE(window, nullptr); }

    static QString path(const QString &name) { return dir->filePath(name); }
    // Writes a file under the scratch folder, creating missing subfolders and replacing an earlier
    // file of that name. The QFile closes as it goes out of scope, so the bytes are on disk when
    // the path is returned.
    static QString write(const QString &name, const QByteArray &bytes)
    {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return p;
    }
    // Opens the file in a tab and passes on addNewFileTab's result, which the tests compare with
    // OPEN_OK.
    static int open(const QString &p)
    {
        A args;
        args.set_filename(StrStore(p.toStdU16String().c_str()));
        return window->addNewFileTab(args);
    }
    static interfaceclass &iface() { return *prg->iface; }
    // Changing the bit alone is not enough: the preview controller is then told to bring the
    // window into line with the new mode.
    static void setPreviewMode(bool on)
    {
        if (on)
            iface().Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
        else
            iface().Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
        window->controllers().preview().WBUpdateForPreviewMode();
    }
    // The browser on, in the mode asked for.
    static void browserOn(bool preview)
    {
        // The mode is set before the browser is switched on, so it starts in the right one.
        setPreviewMode(preview);
        // ViewWebBrowserClick acts as a toggle and, from the browser tab, goes back to the
        // editors. It is therefore called only when the browser is off.
        if (!KyBrowserController::WBIsBrowserOn()) window->controllers().browser().ViewWebBrowserClick();
        ASSERT_NE(window->webBrowser, nullptr);
    }
    // The view the module made.
    static QWebEngineView *view()
    {
        // Null until the browser has been made, and also if the module's widget were not a
        // QWebEngineView. shown() turns that into an empty address.
        return window->webBrowser ? qobject_cast<QWebEngineView *>(window->webBrowser->widget()) : nullptr;
    }
    static QUrl shown() { return view() ? view()->url() : QUrl(); }
    // Runs script in the page and waits for its answer.
    static QVariant js(const QString &script)
    {
        QVariant out;
        bool done = false;
        // runJavaScript returns at once and delivers the result later from the event loop, so js()
        // spins that loop until the callback sets done.
        view()->page()->runJavaScript(script, [&](const QVariant &v) {
            out = v;
            done = true;
        });
        qvSpinUntil([&] { return done; });
        return out;
    }
    static bool loadedUrl(const QUrl &u)
    {
        // The address can change before the page has finished, so both conditions are needed.
        // After a refresh the address is already the expected one and this could pass too early,
        // which is why the refresh tests wait for loadFinished instead.
        return qvSpinUntil([&] { return shown() == u && !view()->page()->isLoading(); });
    }

    static QTemporaryDir *dir;
    static prgclass *program;
    static TQVLMWForm *window;
    // Not static, unlike the window: each test gets fresh answers and an empty list of the boxes
    // shown.
    ScopedAnswers boxes;
};
QTemporaryDir *Browser::dir = nullptr;
prgclass *Browser::program = nullptr;
TQVLMWForm *Browser::window = nullptr;

// Runs first (gtest keeps the order of a file's tests).
TEST_F(Browser, MadeTheFirstTimeThePanelIsSwitchedOnAndPreviewsTheCopy)
{
    // These two checks hold only while no earlier test has switched the browser on. They also give
    // the later count of helper processes a starting point of zero.
    EXPECT_EQ(window->webBrowser, nullptr);
    EXPECT_EQ(webEngineChildren(), 0);
    const QString page = write(QStringLiteral("site/index.html"),
                               "<html><head><title>First</title></head><body><p>one</p></body></html>");
    ASSERT_EQ(open(page), KyDocumentsController::OPEN_OK);
    EXPECT_EQ(window->webBrowser, nullptr); // opening a document makes no browser
    setPreviewMode(true);
    window->controllers().browser().ViewWebBrowserClick();
    ASSERT_NE(window->webBrowser, nullptr);
    EXPECT_TRUE(window->WebBrowserPanelSPX->isVisible());
    // The copy lies beside the original, with a prefix on its name: site/index.html is previewed
    // from site/~qvl_wb_index.html. Relative links in the page therefore still resolve.
    const QString copy = path(QStringLiteral("site/~qvl_wb_index.html"));
    EXPECT_TRUE(QFile::exists(copy));
    ASSERT_TRUE(loadedUrl(QUrl::fromLocalFile(copy)));
    // The title can arrive after the load has ended, so it gets a wait of its own.
    EXPECT_TRUE(qvSpinUntil([] { return view()->title() == QLatin1String("First"); }));
    EXPECT_GT(webEngineChildren(), 0);
    EXPECT_EQ(window->WebBrowserPanelSPX->windowTitle(), QStringLiteral("First - Quorvale"));

    // The next tab's document is previewed from its own copy.
    const QString second = write(QStringLiteral("site/two.htm"), "<title>Two</title><p>two</p>");
    ASSERT_EQ(open(second), KyDocumentsController::OPEN_OK);
    ASSERT_TRUE(loadedUrl(QUrl::fromLocalFile(path(QStringLiteral("site/~qvl_wb_two.htm")))));
    EXPECT_EQ(window->controllers().preview().wbPreviewedDocument(), window->getActiveFileInfoClassPtr());
}

TEST_F(Browser, WhatCanBePreviewed)
{
    browserOn(true);
    struct Case {
        const char *address;
        bool can;
    } cases[] = {
        {"/x/page.HTML", true}, {"/x/page.php", true},          {"/x/style.css", false},
        {"/x/readme", false},   {"https://example.org/", true}, {"http://h/a.css", true},
    };
    for (const Case &c : cases) {
        const StrStore a(QString::fromLatin1(c.address).toStdU16String().c_str());
        EXPECT_EQ(window->controllers().preview().WBCanPreview(&a, TQVLMWForm::WBP_ADDRESS), c.can) << c.address;
    }
    const StrStore folder(dir->path().toStdU16String().c_str());
    EXPECT_TRUE(window->controllers().preview().WBCanPreview(&folder, TQVLMWForm::WBP_ADDRESS));
    // The same folder is accepted when given as an address and refused without WBP_ADDRESS.
    EXPECT_FALSE(window->controllers().preview().WBCanPreview(&folder, 0));

    // A style sheet is not navigated to; the page before it stays.
    const QUrl before = shown();
    const QString css = write(QStringLiteral("site/style.css"), "p { color: red }");
    ASSERT_EQ(open(css), KyDocumentsController::OPEN_OK);
    // No signal reports that a navigation did not happen, so a fixed pause gives a wrong one time
    // to show before the address is compared.
    QTest::qWait(200);
    EXPECT_EQ(shown(), before);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("site/~qvl_wb_style.css"))));

    // An untitled document is previewed from a copy in the private temporary folder.
    window->controllers().documents().FileNewClick();
    fileinfoclass *doc = window->getActiveFileInfoClassPtr();
    ASSERT_NE(doc, nullptr);
    setText(doc, QStringLiteral("<title>Untitled</title><p>new</p>"));
    // The untitled text was set behind the window's back, so the preview is asked for explicitly.
    // With a null first argument it is the active document that gets its copy written.
    EXPECT_EQ(window->controllers().preview().WBNavigate(nullptr, TQVLMWForm::WBN_PREVIEW_ALL), TQVLMWForm::WBN_DONE);
    ASSERT_FALSE(doc->previewCopyPath.isEmpty());
    // An untitled document has no folder of its own, so its copy must not land among the test's
    // files.
    EXPECT_FALSE(toQString(doc->previewCopyPath).startsWith(dir->path()));
    EXPECT_TRUE(loadedUrl(QUrl::fromLocalFile(toQString(doc->previewCopyPath))));
}

TEST_F(Browser, RefreshRewritesTheCopyAndKeepsTheScrollPosition)
{
    browserOn(true);
    // Four hundred paragraphs make the page much taller than the window. On a short page the
    // browser would clamp scrollTo(0, 1500) to a smaller offset, and the test could not tell a
    // kept position from a lost one.
    QByteArray tall = "<title>Tall</title>";
    for (int i = 0; i < 400; ++i)
        tall += "<p>line " + QByteArray::number(i) + "</p>";
    const QString page = write(QStringLiteral("site/tall.html"), tall);
    ASSERT_EQ(open(page), KyDocumentsController::OPEN_OK);
    const QUrl copy = QUrl::fromLocalFile(path(QStringLiteral("site/~qvl_wb_tall.html")));
    ASSERT_TRUE(loadedUrl(copy));
    js(QStringLiteral("window.scrollTo(0, 1500)"));
    // Scrolling is not guaranteed to be visible to the very next script, so the position is asked
    // for repeatedly until it reads 1500.
    ASSERT_TRUE(qvSpinUntil([] { return js(QStringLiteral("window.scrollY")).toInt() == 1500; }));
    // An edit, then Refresh: the copy is written again and the same address reloads.
    fileinfoclass *doc = window->getActiveFileInfoClassPtr();
    setText(doc, QString::fromUtf8(tall + "<p id=added>added</p>"));
    bool reloaded = false;
    // Connected before the click, so that even a very quick reload is noticed.
    auto c = QObject::connect(view(), &QWebEngineView::loadFinished, [&] { reloaded = true; });
    window->controllers().preview().WBRefreshBtnClick();
    ASSERT_TRUE(qvSpinUntil([&] { return reloaded; }));
    QObject::disconnect(c);
    EXPECT_EQ(shown(), copy);
    // The new paragraph proves that the copy was rewritten from the edited text: the file on disk
    // was not changed. The scroll position may be restored a little after the load, so it is
    // waited for as well.
    EXPECT_TRUE(qvSpinUntil([] { return js(QStringLiteral("!!document.getElementById('added')")).toBool(); }));
    EXPECT_TRUE(qvSpinUntil([] { return js(QStringLiteral("window.scrollY")).toInt() == 1500; }));
}

// A UTF-16 page saved without its byte-order mark (the user cleared the
// encoding dialog's box) still previews as the editor holds it: a browser
// cannot read such bytes, so the copy it is shown carries a mark of its own.
TEST_F(Browser, AUtf16PageSavedWithoutItsMarkPreviewsAsTheEditorShowsIt)
{
    browserOn(true);
    const QString text = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-16\"><title>Greek</title>"
                                        "</head><body><p id=g>\u03b1\u03b2\u03b3</p></body></html>\n");
    // FF FE is the little-endian UTF-16 mark. utf16() gives the units in the machine's own byte
    // order, so the bytes match the mark on a little-endian machine. The document must then report
    // code page 1200.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const QString page = write(QStringLiteral("site/greek.html"), bytes);
    ASSERT_EQ(open(page), KyDocumentsController::OPEN_OK);
    fileinfoclass *doc = window->getActiveFileInfoClassPtr();
    ASSERT_EQ(doc->sourceCodePage, 1200);
    const QUrl copy = QUrl::fromLocalFile(path(QStringLiteral("site/~qvl_wb_greek.html")));
    ASSERT_TRUE(loadedUrl(copy));
    // Stands in for the encoding dialog: it accepts, keeps the path and the UTF-16 code page, and
    // clears the mark.
    TQVLMWForm::setEncodingAnswerer([](const KyEncodingRequest &r) {
        KyEncodingAnswer a;
        a.accepted = true;
        a.codePage = 1200;
        a.bom = false;
        a.path = r.path;
        return a;
    });
    window->action("FileSaveWithEncoding")->trigger();
    // The answerer is static to the window class, so it is removed here or it would answer for
    // later tests as well.
    TQVLMWForm::setEncodingAnswerer({});
    QFile saved(page);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // In little-endian UTF-16 '<' is the bytes 3C 00. Starting with them means that the text
    // begins at once, with no FF FE before it. The length is given because the literal holds a
    // NUL.
    ASSERT_TRUE(saved.readAll().startsWith(QByteArray("<\0", 2))); // no mark
    bool reloaded = false;
    auto c = QObject::connect(view(), &QWebEngineView::loadFinished, [&] { reloaded = true; });
    window->WBRefreshBtn->trigger();
    ASSERT_TRUE(qvSpinUntil([&] { return reloaded; }));
    QObject::disconnect(c);
    // The script gives an empty string when the paragraph is absent, so a page read in the wrong
    // encoding fails the comparison rather than raising a script error.
    EXPECT_EQ(
        js(QStringLiteral("document.getElementById('g') ? document.getElementById('g').textContent : ''")).toString(),
        QStringLiteral("\u03b1\u03b2\u03b3"));
    EXPECT_EQ(view()->title(), QStringLiteral("Greek"));
}

TEST_F(Browser, HostileLocalPagesReadNothingOutsideTheirRoot)
{
    browserOn(true);
    // From deep/site/pages, "../../../outside.txt" climbs to the scratch folder and reaches this
    // file, while "../img/in.png" stays inside deep/site. The two images and the fetch therefore
    // test both sides of the boundary.
    write(QStringLiteral("outside.txt"), "secret");
    write(QStringLiteral("deep/site/img/in.png"),
          QByteArray::fromBase64(
              "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    write(QStringLiteral("deep/site/pages/style.css"), "p { color: rgb(0, 128, 0) }");
    // The script collects three results and sets the title when the third arrives. Sorting them
    // first makes the title the same whichever fetch settles first. typeof qt shows whether page
    // scripts can see an object of that name.
    const QString page = write(
        QStringLiteral("deep/site/pages/hostile.html"),
        "<html><head><link rel=stylesheet href='style.css'></head><body><p id=p>x</p>"
        "<img id=in src='../img/in.png'><img id=out src='../../../outside.txt'>"
        "<script>var r=[];"
        "function done(k,v){r.push(k+':'+v);if(r.length==3)document.title=r.sort().join(' ');}"
        "fetch('file:///etc/passwd').then(function(){done('passwd','read')},function(){done('passwd','refused')});"
        "fetch('../../../outside.txt').then(function(x){return x.text()}).then(function(t){done('outside',t)},"
        "function(){done('outside','refused')});"
        "done('qt',typeof qt);"
        "</script></body></html>");
    ASSERT_EQ(open(page), KyDocumentsController::OPEN_OK);
    const QUrl copy = QUrl::fromLocalFile(path(QStringLiteral("deep/site/pages/~qvl_wb_hostile.html")));
    ASSERT_TRUE(loadedUrl(copy));
    // The title holds "passwd" only once all three results are in, so this wait covers both
    // fetches.
    EXPECT_TRUE(qvSpinUntil([] { return view()->title().contains(QLatin1String("passwd")); }));
    EXPECT_EQ(view()->title(), QStringLiteral("outside:refused passwd:refused qt:undefined"));
    // The page's own files one folder up load; the one outside does not, and is named.
    EXPECT_TRUE(
        qvSpinUntil([] { return js(QStringLiteral("document.getElementById('in').naturalWidth")).toInt() == 1; }));
    // naturalWidth stays 0 for an image that could not be loaded. Text is no image either, so the
    // status bar check below is what shows that the file was refused by name.
    EXPECT_EQ(js(QStringLiteral("document.getElementById('out').naturalWidth")).toInt(), 0);
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.getElementById('p')).color")).toString(),
              QStringLiteral("rgb(0, 128, 0)"));
    EXPECT_TRUE(qvSpinUntil([] { return window->StatusBar_MainText->text().contains(QLatin1String("outside.txt")); }))
        << window->StatusBar_MainText->text().toStdString();
}

TEST_F(Browser, ClosingFromAScriptIsRefusedAndSilentModeShowsNoDialogs)
{
    browserOn(true);
    iface().Flags5 |= interfaceclass::Flags5Bits::WB_SILENT;
    // In silent mode the page's dialogs are answered as if cancelled, so confirm() gives false and
    // prompt() gives null. The title is set after alert(), so seeing it also shows that the script
    // was not held up.
    const QString page = write(QStringLiteral("site/close.html"),
                               "<script>var c=confirm('sure?');var p=prompt('name','x');alert('hi');"
                               "document.title='confirm:'+c+' prompt:'+p;</script>");
    ASSERT_EQ(open(page), KyDocumentsController::OPEN_OK);
    ASSERT_TRUE(loadedUrl(QUrl::fromLocalFile(path(QStringLiteral("site/~qvl_wb_close.html")))));
    EXPECT_TRUE(qvSpinUntil([] { return view()->title().startsWith(QLatin1String("confirm:")); }));
    EXPECT_EQ(view()->title(), QStringLiteral("confirm:false prompt:null"));
    // Emptied first, so that the box found below can come only from the close request.
    boxes.answers->seen.clear();
    view()->page()->triggerAction(QWebEnginePage::RequestClose);
    ASSERT_TRUE(qvSpinUntil([&] { return !boxes.answers->seen.empty(); }));
    EXPECT_EQ(boxes.answers->seen.back().caption, QStringLiteral("Quorvale: Trying To Close Browser"));
    EXPECT_NE(window->webBrowser, nullptr);
    // The settings object is shared by the whole suite, so the bit is cleared again for the tests
    // that follow.
    iface().Flags5 &= ~interfaceclass::Flags5Bits::WB_SILENT;
}

TEST_F(Browser, WebPagesReachNoFileAndNoProgram)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    // The title is set when both results are in. The script also tries to leave for a file:
    // address after 300 ms, well inside the 800 ms the test waits before it checks that the
    // address is unchanged.
    server.route("/hostile",
                 qvtest::HttpRoute::ok("<title>start</title><script>"
                                       "var r=[];function done(k,v){r.push(k+':'+v);"
                                       "if(r.length==2)document.title=r.sort().join(' ');}"
                                       "fetch('file:///etc/passwd').then(function(){done('passwd','read')},"
                                       "function(){done('passwd','refused')});done('qt',typeof qt);"
                                       "setTimeout(function(){location.href='file:///etc/passwd'},300);</script>"));
    browserOn(false);
    // Typing into the address box and pressing Go is the path a user takes, so the address passes
    // through the same handling as a typed one.
    window->WBOpenCombo->setEditText(server.url(QStringLiteral("/hostile")));
    window->controllers().preview().WBGoButtonClick();
    ASSERT_TRUE(loadedUrl(QUrl(server.url(QStringLiteral("/hostile")))));
    EXPECT_TRUE(qvSpinUntil([] { return view()->title().contains(QLatin1String("passwd")); }));
    EXPECT_EQ(view()->title(), QStringLiteral("passwd:refused qt:undefined"));
    QTest::qWait(800); // the scripted navigation to file: had its chance
    EXPECT_EQ(shown(), QUrl(server.url(QStringLiteral("/hostile"))));
}

// Stop is enabled only for a load still running after a moment (a state
// change lays the window out again); the panel takes the title a load ends
// with, not the address a loading page shows first; a preview's refresh
// leaves both alone.
TEST_F(Browser, StopAndThePanelTitleFollowOnlyLoadsThatShowThem)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    qvtest::HttpRoute slow = qvtest::HttpRoute::ok("<title>Slow</title><p>slow</p>");
    // The delay is far longer than the 250 ms after which Stop is enabled, so the test can see
    // Stop off at the start, on during the load and off at the end.
    slow.delayMs = 1500;
    server.route("/slow", slow);
    browserOn(false);
    QStringList titles;
    auto c = QObject::connect(window->WebBrowserPanelSPX, &QWidget::windowTitleChanged,
                              [&](const QString &t) { titles << t; });
    const QString url = server.url(QStringLiteral("/slow"));
    window->WBOpenCombo->setEditText(url);
    window->controllers().preview().WBGoButtonClick();
    ASSERT_TRUE(qvSpinUntil([] { return view()->page()->isLoading(); }));
    EXPECT_FALSE(window->WBStopBtn->isEnabled());
    EXPECT_TRUE(qvSpinUntil([] { return window->WBStopBtn->isEnabled(); }));
    // Still loading at this point, so Stop came on during the load and not because of its end.
    EXPECT_TRUE(view()->page()->isLoading());
    ASSERT_TRUE(loadedUrl(QUrl(url)));
    EXPECT_FALSE(window->WBStopBtn->isEnabled());
    // Exactly one change is expected. If the panel had shown the address while the page was
    // loading, the list would hold two entries.
    EXPECT_EQ(titles, QStringList{QStringLiteral("Slow - Quorvale")});
    QObject::disconnect(c);

    browserOn(true);
    const QString page = write(QStringLiteral("site/quick.html"), "<title>Quick</title><p>quick</p>");
    ASSERT_EQ(open(page), KyDocumentsController::OPEN_OK);
    const QUrl copy = QUrl::fromLocalFile(path(QStringLiteral("site/~qvl_wb_quick.html")));
    ASSERT_TRUE(loadedUrl(copy));
    // The first load's title is awaited before the counters are connected, or a late change would
    // be counted against the refresh.
    ASSERT_TRUE(
        qvSpinUntil([] { return window->WebBrowserPanelSPX->windowTitle() == QLatin1String("Quick - Quorvale"); }));
    int stopChanges = 0, titleChanges = 0;
    auto s = QObject::connect(window->WBStopBtn, &QAction::enabledChanged, [&] { ++stopChanges; });
    auto t = QObject::connect(window->WebBrowserPanelSPX, &QWidget::windowTitleChanged, [&] { ++titleChanges; });
    bool reloaded = false;
    auto r = QObject::connect(view(), &QWebEngineView::loadFinished, [&] { reloaded = true; });
    QElapsedTimer reload;
    reload.start();
    window->controllers().preview().WBRefreshBtnClick();
    ASSERT_TRUE(qvSpinUntil([&] { return reloaded; }));
    const qint64 reloadMs = reload.elapsed();
    QObject::disconnect(s);
    QObject::disconnect(t);
    QObject::disconnect(r);
    // Stop shows only for a load that lasts 250 ms; a loaded machine can make
    // even this one last that long, and then Stop is on and off again.
    if (reloadMs < 250)
        EXPECT_EQ(stopChanges, 0);
    else
        EXPECT_EQ(stopChanges % 2, 0);
    // Whichever branch applied, Stop must end up disabled, because the load is over.
    EXPECT_FALSE(window->WBStopBtn->isEnabled());
    EXPECT_EQ(titleChanges, 0);
    EXPECT_EQ(window->WebBrowserPanelSPX->windowTitle(), QStringLiteral("Quick - Quorvale"));
}

TEST_F(Browser, BrowseModeKeepsTheServedBytesAsTheSource)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    // The unclosed <b> and the single byte E9 tell the served bytes from a page written out again
    // by the browser, which would close the tag. Windows-1252 and Latin-1 agree on E9, so
    // fromLatin1(served) is the expected text.
    const QByteArray served = "<html><head><title>Source</title></head><body><p>unclosed <b>bold</p>"
                              "<p>caf\xE9</p></body></html>";
    server.route("/page", qvtest::HttpRoute::ok(served, "text/html; charset=windows-1252"));
    server.route("/other", qvtest::HttpRoute::ok("<title>Other</title><p>other</p>"));
    browserOn(false);
    const QString url = server.url(QStringLiteral("/page"));
    window->WBOpenCombo->setEditText(url);
    window->controllers().preview().WBGoButtonClick();
    ASSERT_TRUE(loadedUrl(QUrl(url)));
    fileinfoclass *source = nullptr;
    // The source is captured some time after the page has loaded, so the look-up is repeated until
    // a document with the page's text exists.
    ASSERT_TRUE(qvSpinUntil([&] {
        source = window->controllers().preview().getFileInfoClassPtr(nullptr, TQVLMWForm::WBSRC_LOOK_UP);
        return source && source->editDocument && source->editDocument->text().contains(QLatin1String("bold"));
    }));
    EXPECT_EQ(source->editDocument->text(), QString::fromLatin1(served));
    EXPECT_EQ(toQString(source->basehref), url);
    // A single request shows that the source came from the browser's own load and was not fetched
    // a second time.
    EXPECT_EQ(server.requestsFor("/page").size(), 1);
    EXPECT_EQ(toQString(*prg->iface->webBrowserAddresses.at(0)), url);

    // The same address again leaves the source alone; Refresh takes it again.
    setText(source, QStringLiteral("changed by hand"), false);
    window->WBOpenCombo->setEditText(url);
    window->controllers().preview().WBGoButtonClick();
    ASSERT_TRUE(loadedUrl(QUrl(url)));
    // Gives an unwanted second capture time to happen before the text is compared.
    QTest::qWait(300);
    EXPECT_EQ(source->editDocument->text(), QStringLiteral("changed by hand"));
    window->controllers().preview().WBRefreshBtnClick();
    EXPECT_TRUE(qvSpinUntil([&] { return source->editDocument->text() == QString::fromLatin1(served); }));

    // An edited source stays as a document of its own; a new one takes the next page.
    setText(source, QStringLiteral("my edits"));
    window->WBOpenCombo->setEditText(server.url(QStringLiteral("/other")));
    window->controllers().preview().WBGoButtonClick();
    ASSERT_TRUE(loadedUrl(QUrl(server.url(QStringLiteral("/other")))));
    fileinfoclass *fresh = nullptr;
    // A look-up may still find the old document until the new page has been captured, so the wait
    // asks for a different pointer as well as the new text.
    ASSERT_TRUE(qvSpinUntil([&] {
        fresh = window->controllers().preview().getFileInfoClassPtr(nullptr, TQVLMWForm::WBSRC_LOOK_UP);
        return fresh && fresh != source && fresh->editDocument->text().contains(QLatin1String("other"));
    }));
    EXPECT_FALSE(source->isWBSource());
    EXPECT_EQ(source->editDocument->text(), QStringLiteral("my edits"));
}

TEST_F(Browser, ACapturedSourceIsValidatedOnlyWhenAsked)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("/a", qvtest::HttpRoute::ok("<title>A</title><p>unclosed <b>bold</p>", "text/html"));
    server.route("/b", qvtest::HttpRoute::ok("<title>B</title><p>unclosed <i>it</p>", "text/html"));
    // Both pages have an unclosed tag and differ only in the setting they are loaded under, so the
    // presence of results depends on the flag alone.
    struct Case {
        const char *path;
        bool validate;
    } cases[] = {{"/a", false}, {"/b", true}};
    browserOn(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The bit is set or cleared on every pass, so the outcome does not depend on what an
        // earlier test left behind.
        if (c.validate)
            prg->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::WB_AUTO_VALIDATE;
        else
            prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::WB_AUTO_VALIDATE;
        const QString url = server.url(QString::fromLatin1(c.path));
        window->WBOpenCombo->setEditText(url);
        window->controllers().preview().WBGoButtonClick();
        ASSERT_TRUE(loadedUrl(QUrl(url)));
        fileinfoclass *source = nullptr;
        // The address is compared too, because on the second pass the look-up could still return
        // the first page's source.
        ASSERT_TRUE(qvSpinUntil([&] {
            source = window->controllers().preview().getFileInfoClassPtr(nullptr, TQVLMWForm::WBSRC_LOOK_UP);
            return source && toQString(source->basehref) == url;
        }));
        if (c.validate)
            EXPECT_TRUE(qvSpinUntil([&] { return source->resultHandle >= 0; }));
        else {
            // A negative handle means no results. Nothing signals that validation did not start,
            // so the test waits a moment before checking.
            QTest::qWait(300);
            EXPECT_LT(source->resultHandle, 0);
        }
    }
}

TEST_F(Browser, ReloadingTheShownDocumentRefreshesTheBrowser)
{
    // The previewed document: its copy is written again from the text read back.
    browserOn(true);
    const QString page = write(QStringLiteral("site/reload.html"), "<title>Reload</title><p>old</p>");
    ASSERT_EQ(open(page), KyDocumentsController::OPEN_OK);
    ASSERT_TRUE(loadedUrl(QUrl::fromLocalFile(path(QStringLiteral("site/~qvl_wb_reload.html")))));
    // Changes the file on disk while the editor still holds the old text. The browser can show the
    // "fresh" paragraph only if reloadFile reads the file and the preview copy is written again.
    write(QStringLiteral("site/reload.html"), "<title>Reload</title><p id=fresh>new</p>");
    fileinfoclass *doc = window->getActiveFileInfoClassPtr();
    EXPECT_EQ(window->controllers().documents().reloadFile(doc, 0), KyDocumentsController::RELOADED);
    EXPECT_TRUE(qvSpinUntil([] { return js(QStringLiteral("!!document.getElementById('fresh')")).toBool(); }));

    // The page-source document: the browser loads the page again and its source comes back.
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("/r", qvtest::HttpRoute::ok("<title>R</title><p>first</p>", "text/html"));
    browserOn(false);
    const QString url = server.url(QStringLiteral("/r"));
    window->WBOpenCombo->setEditText(url);
    window->controllers().preview().WBGoButtonClick();
    ASSERT_TRUE(loadedUrl(QUrl(url)));
    fileinfoclass *source = nullptr;
    ASSERT_TRUE(qvSpinUntil([&] {
        source = window->controllers().preview().getFileInfoClassPtr(nullptr, TQVLMWForm::WBSRC_LOOK_UP);
        return source && toQString(source->basehref) == url &&
               source->editDocument->text().contains(QLatin1String("first"));
    }));
    // Serving a different text at the same address makes a real second load distinguishable from
    // the source already held.
    server.route("/r", qvtest::HttpRoute::ok("<title>R</title><p>second</p>", "text/html"));
    // This result differs from RELOADED because the work is passed to the browser. The new text
    // arrives after the call returns, hence the wait on the next line.
    EXPECT_EQ(window->controllers().documents().reloadFile(source, 0), KyDocumentsController::RELOAD_BROWSER_SOURCE);
    EXPECT_TRUE(qvSpinUntil([&] { return source->editDocument->text().contains(QLatin1String("second")); }));
}

TEST_F(Browser, AddressHistoryKeepsTwentyCaseSensitiveEntries)
{
    browserOn(false);
    auto &h = prg->iface->webBrowserAddresses;
    h.clear();
    // Twenty-five addresses go into a list that keeps twenty, newest first: #24 ends up at the
    // front and #0 to #4 fall off the end. Fragments of about:blank need no server.
    for (int i = 0; i < 25; ++i) {
        window->WBOpenCombo->setEditText(QStringLiteral("about:blank#%1").arg(i));
        window->controllers().preview().WBGoButtonClick();
    }
    EXPECT_EQ(h.size(), 20u);
    EXPECT_EQ(toQString(*h.at(0)), QStringLiteral("about:blank#24"));
    window->WBOpenCombo->setEditText(QStringLiteral("about:blank#A"));
    window->controllers().preview().WBGoButtonClick();
    // Differs from the entry before it only in case. Had the list ignored case, the two would have
    // become one and #A would not be found in second place.
    window->WBOpenCombo->setEditText(QStringLiteral("about:blank#a"));
    window->controllers().preview().WBGoButtonClick();
    EXPECT_EQ(toQString(*h.at(0)), QStringLiteral("about:blank#a"));
    EXPECT_EQ(toQString(*h.at(1)), QStringLiteral("about:blank#A"));
    // The drop-down holds the same number as the list, so the two further entries pushed out older
    // ones there as well.
    EXPECT_EQ(window->WBOpenCombo->count(), 20);
    EXPECT_TRUE(loadedUrl(QUrl(QStringLiteral("about:blank#a"))));
    boxes.answers->seen.clear();
    // An empty address is not added to the history; it brings up one box with the error text.
    window->WBOpenCombo->setEditText(QString());
    window->controllers().preview().WBGoButtonClick();
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].text, QStringLiteral("addString() Error"));
}

} // namespace

namespace {

// The panel's content moves between the tab pages and the docks; the view
// keeps its page, address and scroll position, and nothing reloads.
TEST_F(Browser, TheViewKeepsItsPageThroughEveryMove)
{
    browserOn(false);
    QByteArray tall = "<title>Moves</title>";
    // Three hundred rows make the page tall enough for an offset of 900, in whatever place and
    // size the panel is given below.
    for (int i = 0; i < 300; ++i)
        tall += "<p>row " + QByteArray::number(i) + "</p>";
    const QString page = write(QStringLiteral("moves.html"), tall);
    // In browse mode a typed local path is shown directly, so the expected address is the file
    // itself and not a preview copy.
    window->WBOpenCombo->setEditText(page);
    window->controllers().preview().WBGoButtonClick();
    const QUrl url = QUrl::fromLocalFile(page);
    ASSERT_TRUE(loadedUrl(url)) << shown().toString().toStdString();
    js(QStringLiteral("window.scrollTo(0, 900)"));
    ASSERT_TRUE(qvSpinUntil([] { return js(QStringLiteral("window.scrollY")).toInt() == 900; }));
    int loads = 0;
    // Connected once the page is in place, so a reload caused by one of the moves would raise the
    // count above 0.
    auto c = QObject::connect(view(), &QWebEngineView::loadStarted, [&] { ++loads; });
    // run performs one docking command and where tells whether the panel arrived. The moves build
    // on each other: "bottom" starts from the floating panel that "undock" left, so it also covers
    // docking again.
    struct Move {
        const char *name;
        std::function<void()> run;
        std::function<bool()> where;
    } moves[] = {
        {"tab", [] { window->controllers().browser().WBOptionsQuickDockTabClick(); },
         [] { return window->WBInTabDock() && window->MainPageControl->currentWidget() == window->BrowserSheet; }},
        {"left", [] { window->controllers().browser().WBOptionsQuickDockLeftClick(); },
         [] {
             return !window->WBInTabDock() && window->WebBrowserPanelSPX->isVisible() &&
                    window->EditorsAndWBPanel->dockWidgetArea(window->WebBrowserPanelSPX) == Qt::LeftDockWidgetArea;
         }},
        {"undock", [] { window->controllers().browser().WBOptionsQuickDockUndockClick(); },
         [] { return window->WebBrowserPanelSPX->isFloating() && window->WebBrowserPanelSPX->isVisible(); }},
        {"bottom", [] { window->controllers().browser().WBOptionsQuickDockBottomClick(); },
         [] {
             return !window->WebBrowserPanelSPX->isFloating() &&
                    window->EditorsAndWBPanel->dockWidgetArea(window->WebBrowserPanelSPX) == Qt::BottomDockWidgetArea;
         }},
    };
    for (const Move &m : moves) {
        m.run();
        // Lets the layout settle and gives a stray reload time to begin before the state is read.
        QTest::qWait(100);
        EXPECT_TRUE(m.where()) << m.name;
        EXPECT_TRUE(KyBrowserController::WBIsBrowserOn()) << m.name;
        EXPECT_EQ(shown(), url) << m.name;
        EXPECT_EQ(js(QStringLiteral("window.scrollY")).toInt(), 900) << m.name;
    }
    EXPECT_EQ(loads, 0);
    QObject::disconnect(c);
    // Bottom takes half the height above the results window.
    const int expected = int((window->height() - window->ResultsPanel->height()) * 0.5);
    // With a window 800 high and a results panel of 200, half of the remaining 600 is 300. The
    // margin of 60 allows for the other parts that share the height.
    EXPECT_NEAR(window->WebBrowserPanelSPX->height(), expected, 60);
}

TEST_F(Browser, F8FromTheBrowserTabReturnsToTheEditorAndBack)
{
    browserOn(false);
    window->controllers().browser().WBOptionsQuickDockTabClick();
    ASSERT_EQ(window->MainPageControl->currentWidget(), window->BrowserSheet);
    // The same command now switches to the editors without turning the browser off, and a second
    // call brings the browser tab back. The action's check mark follows whether the browser can be
    // seen, not whether it is on.
    window->controllers().browser().ViewWebBrowserClick();
    EXPECT_EQ(window->MainPageControl->currentWidget(), window->LMDEditorsSheet);
    EXPECT_TRUE(KyBrowserController::WBIsBrowserOn());
    EXPECT_FALSE(window->action("ViewWebBrowser")->isChecked()); // hidden behind the editor tab
    window->controllers().browser().ViewWebBrowserClick();
    EXPECT_EQ(window->MainPageControl->currentWidget(), window->BrowserSheet);
    EXPECT_TRUE(window->action("ViewWebBrowser")->isChecked());
    // The skip bit swallows the next automatic reload.
    browserOn(true);
    EXPECT_FALSE(window->controllers().browser().WBReload(0));
    // Moves the panel out of the tab page again, as the window outlives this test.
    window->controllers().browser().WBOptionsQuickDockBottomClick();
}

} // namespace
