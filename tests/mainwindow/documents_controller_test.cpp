// The documents controller over a fake host, with no main window: a save
// that is refused, fails to write or writes, a file changed or deleted on
// disk and its reload, a document's path and folder, and the recent files
// list as files are recorded, reopened, removed and cleared.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/TextBridge.h"
#include "controller_fixture.h"
#include "documents/KyDocuments.h"
#include "fake_window_host.h"
#include "mainwindow/controllers/KyDocumentsController.h"

// Runs a real controller on real files in a temporary folder and judges each command by its result
// code, the bytes on disk, the editor's text, and the boxes and status texts it left behind. The
// fixture builds the program object, ties its list of open documents to the fake's tab record, and
// only then makes the controller over the fake. A test loads a document, which writes the file,
// gives it a tab and makes it active, or records paths as recently used, then calls a command or
// triggers a menu item. The fake answers from members the test sets beforehand and keeps the
// requests it receives.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Controller = KyDocumentsController;
using A = AddNewFileTabArgsClass;

// Answers the controller with null, zero or a preset member, and stores the calls that tests look
// at. There is no active editor view, browser timer or help timer here, so the commands under test
// have to get by on nulls for them.
class FakeDocumentsHost : public FakeWindowHost<KyDocumentsHost> {
public:
    // The controller has to leave these two items in place when it rebuilds the menu. Tests skip
    // them with mid(2), and expect exactly two items once the recent files list is cleared.
    FakeDocumentsHost()
    {
        // The drop-down's own first two items.
        dropDown.addMenu(QStringLiteral("Open from Recent Folder"));
        dropDown.addSeparator();
    }
    fileinfoclass *activeDocument() override { return active; }
    KyEditView *activeEditView() override { return nullptr; }
    fileinfoclass *documentOfView(QWidget *) override { return nullptr; }
    QTabBar *currentTabControl() override { return &tabs; }
    // Only the fake's own bar has a record. The separate empty bar used at the end of the save
    // test would get null.
    tabinfoclass *tabRecord(QTabBar *t) override { return t == &tabs ? &record : nullptr; }
    int selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override { return 0; }
    int selectTabWithIndex(QTabBar *, int, unsigned, unsigned *) override { return 0; }
    int updateTab(QTabBar *, fileinfoclass *) override { return 0; }
    void updateTabControls() override {}
    void updateOpenCaption() override {}
    void updateCaption() override {}
    void showSavedState(bool saved, bool) override { savedMarks.push_back(saved); }
    // The shared base shows the box: it takes the reply from answers and files the box in boxes.
    // The last argument is dropped, so a test can't check it.
    int showMessage(const char16_t *text, const char16_t *caption, unsigned kind, const char16_t *instruction,
                    KyTDInfo *) override
    {
        return displayMessage(text, caption, kind, instruction);
    }
    QTimer *browserReloadTimer() override { return nullptr; }
    QTimer *dynamicHelpTimer() override { return nullptr; }
    // Shares its vector with browserAfterReload: an entry shows that a save or a reload got as far
    // as the preview, but not which of the two it was.
    void browserAfterSave(fileinfoclass *doc) override { previewed.push_back(doc); }
    QString shellFolder() override { return QString(); }
    KyFileDialogAnswer runFileDialog(const KyFileDialogRequest &request) override
    {
        // Recorded before the answer is given, so a test can check which folder was asked for even
        // when the dialog counts as cancelled.
        fileDialogs.push_back(request);
        return fileAnswer;
    }
    KyEncodingAnswer runEncodingDialog(const KyEncodingRequest &) override { return {}; }
    void clearShiftEncodingTip() override {}
    void documentClosing(fileinfoclass *) override {}
    void showMessagesPage() override {}
    // Kept so that tabChangeEnabled reads back what the controller last set, rather than a
    // constant.
    void setTabChangeEnabled(bool on) override { foreground = on; }
    bool tabChangeEnabled() override { return foreground; }
    void focusEditor() override {}
    void bringToFront() override {}
    void activate() override {}
    void repaint() override {}
    void setWindowTitle(const QString &) override {}
    void bringEditorPageForward() override {}
    void attachResultsViews(fileinfoclass *) override {}
    int openWebStep(A &) override { return 0; }
    void showOpenDocumentsWindow() override {}
    KyEncodingAnswer runOpenEncodingDialog(const KyEncodingRequest &request, const KyFileDialogRequest &) override
    {
        // The empty answer counts as no choice: the Shift route ends once the request is recorded,
        // and no document is added.
        encodingRequests.push_back(request);
        return {};
    }
    void refreshBrowser() override { ++browserRefreshes; }
    void browserAfterReload(fileinfoclass *doc) override { previewed.push_back(doc); }
    void validate(fileinfoclass *doc, bool) override { validated.push_back(doc); }
    QMenu *recentFilesMenu() override { return &recent; }
    QMenu *openButtonMenu() override { return &dropDown; }
    QTabBar *tabControl(int) override { return nullptr; }
    bool shiftKeyDown() override { return shift; }
    void updateView2(unsigned) override {}

    QTabBar tabs;
    // Its documents pointer is filled in by SetUp, because the program object that holds the list
    // does not exist yet when the fake is built.
    tabinfoclass record{&tabs, nullptr};
    fileinfoclass *active = nullptr;
    std::vector<bool> savedMarks;
    std::vector<fileinfoclass *> previewed, validated;
    int browserRefreshes = 0;
    std::vector<KyFileDialogRequest> fileDialogs;
    // Left as made, this is a cancelled dialog. A test that wants a file chosen has to set it
    // before the command runs.
    KyFileDialogAnswer fileAnswer;
    QMenu recent, dropDown;
    bool shift = false;
    bool foreground = true;
    std::vector<KyEncodingRequest> encodingRequests;
};

// The captions of a menu's items, separators as "-".
QStringList captions(const QMenu &menu)
{
    // Texts are taken as stored, so an ampersand doubled for the menu stays doubled: the folder
    // /w/a&c reads as /w/a&&c.
    QStringList out;
    for (const QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Each test gets a new fixture object, and with it its own folder, program object, fake and
// controller. The controller is built on the fake, so it is declared after it and destroyed before
// it.
class DocumentsController : public ::testing::Test {
protected:
    void SetUp() override
    {
        controllerTestApp();
        KyDocuments::install();
        // A failed ASSERT here leaves SetUp at once. The test body is then skipped but TearDown
        // still runs, where resetting an empty pointer does nothing.
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        prg->vol.firstIdle = true;
        // show adds documents to this same list, so what a test loads is what the controller finds
        // through the tab record.
        host.record.documents = &prg->vol.openDocuments;
        controller = std::make_unique<Controller>(host);
        // Emptied after the settings are read, whatever they held, because the tests compare whole
        // lists and count menu items.
        recentFiles().clear();
        prg->iface->recentFolders.clear();
    }
    void TearDown() override
    {
        // The controller goes first, since it works on settings and documents that belong to the
        // program object. In the other order its destructor would run with them already gone.
        controller.reset();
        program.reset();
    }
    StringArrayStore &recentFiles() { return prg->iface->recentFiles; }
    QStringList recentList()
    {
        // Keeps the stored order, newest first, so comparing the result with a list checks the
        // order as well as the content.
        QStringList out;
        for (uint64_t k = 0; k < recentFiles().size(); ++k)
            out << toQString(*recentFiles().at(k));
        return out;
    }
    void record(const QString &path, codepage_t cp = -1)
    {
        // Goes through the controller and not straight to the store, so the menus and the folder
        // list follow the file list. The converted string is a temporary that lives until the call
        // returns, which is long enough for its pointer.
        controller->updateAllReopenLists(path.toStdU16String().c_str(), cp);
    }

    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    // A document of a file holding text, in the fake's tab bar and active.
    fileinfoclass *load(const char *name, const QByteArray &text)
    {
        // Writes the text to disk and makes a document from it. The steps after this tell the
        // document that it stands for that file, and give it a tab only when its state is
        // complete.
        auto doc = documentOfFile(path(name), text);
        const std::u16string p = path(name).toStdU16String();
        doc->isFile = true;
        // Notes the file's time as it is now. The check for outside changes compares against this,
        // so it has to be taken before a test rewrites the file.
        KyDocuments::setFileTime(*doc, p.c_str());
        doc->update();
        // Marks the document as saved, so that a later unsaved state can only come from what the
        // test does, such as typing.
        KyDocuments::setSaved(*doc, true);
        return show(std::move(doc));
    }
    fileinfoclass *show(std::unique_ptr<fileinfoclass> doc)
    {
        // Fetched before release, which leaves doc empty. From then on the program's list holds
        // the document, and the returned pointer is good only as long as it stays there.
        fileinfoclass *d = doc.get();
        prg->vol.openDocuments.add(doc.release());
        const int at = host.tabs.addTab(QString());
        // The tab has to exist first, as the document is attached by its index. The newest
        // document also becomes the active one, so the order of load calls decides which document
        // a command without an argument works on.
        fileinfoclass::setTabDocument(&host.tabs, at, d);
        host.active = d;
        return d;
    }
    static void type(fileinfoclass *doc, const char16_t *text)
    {
        KyEditView &e = doc->editDocument->editor();
        // Inserting through the editor makes the document count as changed, which a save or reload
        // then has to deal with. The length leaves out the closing zero.
        e.insertAtCaret(text, int64_t(std::char_traits<char16_t>::length(text)));
    }
    static QByteArray readBytes(const QString &file)
    {
        // A file that can't be opened gives an empty array, just as an empty file does.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QApplication &app = controllerTestApp(); // before the fake's widgets
    QTemporaryDir dir;
    // Answers and records the questions that do not go through the fake's showMessage, such as
    // those about outside changes and reloads. Boxes shown through the host are found in
    // host.boxes instead.
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;

    FakeDocumentsHost host;
    std::unique_ptr<Controller> controller;
};

TEST_F(DocumentsController, ASaveIsRefusedFailsToWriteOrWrites)
{
    using C = Controller;
    struct Case {
        const char *name;
        // Called inside the loop and not while the table is built, so each case's document becomes
        // active just before its save. Documents of earlier cases stay open.
        std::function<fileinfoclass *()> setUp;
        unsigned flags;
        std::vector<int> answers;
        int want;
        // The status is compared as a prefix and is not checked when empty. The box is compared
        // whole, and when it is empty no box may appear at all.
        QString status, box;
    } cases[] = {
        {"saved",
         [this] {
             fileinfoclass *d = load("saved.html", "<p>a</p>\n");
             type(d, u"<b>new</b>");
             return d;
         },
         0,
         {},
         C::SAVED,
         QStringLiteral("Saved \"saved.html\""),
         QString()},
        {"write failed",
         [this] {
             fileinfoclass *d = load("failed.html", "<p>a</p>\n");
             type(d, u"<b>new</b>");
             // Its folder is gone: the write has nowhere to land.
             KyDocuments::setFileName(*d, StrStore(path("gone/failed.html")));
             // The time noted by load belongs to the file under its first name, not to the path
             // just given, so it must not count for the new one.
             d->fileTimeKnown = false;
             return d;
         },
         0,
         {},
         C::SAVE_WRITE_FAILED,
         QString(),
         QStringLiteral("Can't save document.")},
        {"refused: Save As cancelled",
         [this] {
             fileinfoclass *d = load("refused.html", "<p>a</p>\n");
             type(d, u"<b>new</b>");
             // An empty answer is a cancelled dialog. Setting it here also makes the case
             // independent of what ran before it.
             host.fileAnswer = {};
             return d;
         },
         C::SAVE_AS,
         {},
         C::SAVE_CANCELED,
         QStringLiteral("Save canceled."),
         QString()},
        {"refused: the name is open in another tab",
         [this] {
             // Loaded first, so that mine.html is the active document while other.html merely
             // occupies a tab.
             load("other.html", "<p>o</p>\n");
             fileinfoclass *d = load("mine.html", "<p>a</p>\n");
             // The dialog is accepted with a name that another tab holds. The refusal then comes
             // as a box, which the scripted IDCANCEL closes, and the save ends as cancelled.
             host.fileAnswer = {true, {path("other.html")}, 1};
             return d;
         },
         C::SAVE_AS,
         {IDCANCEL},
         C::SAVE_CANCELED,
         QStringLiteral("Save canceled."),
         QStringLiteral("Can't save document.")},
    };
    for (const Case &c : cases) {
        // The fake outlives the cases. Without this reset the box of the failed write would still
        // be counted in the two cases after it.
        host.status.clear();
        host.boxes.clear();
        host.answers = c.answers;
        fileinfoclass *doc = c.setUp();
        // Read once setUp has renamed the document. For the failed write both reads therefore look
        // at gone/failed.html, which can't be opened, and compare as empty with empty.
        const QByteArray before = readBytes(toQString(doc->rawFileName));
        const StrStore name = doc->rawFileName;
        const bool wasSaved = doc->isFileSaved();
        EXPECT_EQ(controller->saveFileTab(&host.tabs, doc, nullptr, c.flags), c.want) << c.name;
        const QByteArray after = readBytes(toQString(doc->rawFileName));
        if (c.want == C::SAVED) {
            EXPECT_TRUE(after.contains("<b>new</b>")) << c.name;
            EXPECT_TRUE(doc->isFileSaved()) << c.name;
            EXPECT_EQ(host.previewed.back(), doc) << c.name;
        } else {
            // Nothing written, the name kept, and a changed document stays changed.
            EXPECT_EQ(after, before) << c.name;
            EXPECT_TRUE(doc->rawFileName.matchCase(name)) << c.name;
            // Typed text leaves refused.html unsaved before and after. The untouched mine.html is
            // saved before, and a cancelled Save As must leave it so. A failed write must leave
            // the document unsaved in either case.
            EXPECT_EQ(doc->isFileSaved(), wasSaved && c.want != C::SAVE_WRITE_FAILED) << c.name;
        }
        if (!c.status.isEmpty()) {
            // Has to stop the test here, because back on an empty vector is undefined.
            ASSERT_FALSE(host.status.empty()) << c.name;
            EXPECT_TRUE(host.status.back().startsWith(c.status)) << c.name << host.status.back().toStdString();
        }
        if (c.box.isEmpty()) {
            EXPECT_TRUE(host.boxes.empty()) << c.name;
        } else {
            ASSERT_EQ(host.boxes.size(), 1u) << c.name;
            EXPECT_EQ(host.boxes[0].instruction, c.box) << c.name;
        }
    }
    // Without a document there is nothing to save.
    host.active = nullptr;
    // A bar without tabs, together with no active document, leaves the save nothing to fall back
    // on.
    QTabBar empty;
    EXPECT_EQ(controller->saveFileTab(&empty, nullptr, nullptr, 0), Controller::SAVE_NO_DOCUMENT);
}

TEST_F(DocumentsController, AnOutsideChangeIsAskedAboutReloadedOrTakenAsSeen)
{
    using C = Controller;
    constexpr int32_t kAsk = 1, kReload = 2;
    struct Case {
        const char *name;
        int32_t action;
        // IDCUSTOMBUTTON is the first button added to the question and the next number is the
        // second: here Reload, then keeping the text as it is.
        std::vector<int> answers;
        int want;
        QByteArray text; // the editor's text after the check
        // Zero shows that the setting reloads without a question, which the result code alone
        // would not tell.
        int questions;
    } cases[] = {
        {"asked, reloaded", kAsk, {IDCUSTOMBUTTON}, C::CHK_RELOADED, "<p>changed outside</p>\n", 1},
        {"asked, kept", kAsk, {IDCUSTOMBUTTON + 1}, C::CHK_NOTHING, "<p>a</p>\n", 1},
        {"reloaded unasked", kReload, {}, C::CHK_RELOADED, "<p>changed outside</p>\n", 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Gives outside1.html to outside3.html. Documents of earlier cases stay open, so each
        // rewrite must hit a file of its own.
        const QByteArray name = QByteArray("outside") + QByteArray::number(++n) + ".html";
        fileinfoclass *doc = load(name.constData(), "<p>a</p>\n");
        QFile f(path(name.constData()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<p>changed outside</p>\n");
        // Closed before the check, so that the new text has left the buffer and is on disk when
        // the controller reads it.
        f.close();
        prg->config->DocChangeAction = c.action;
        // A new script for each case also starts an empty record of questions, so the count below
        // belongs to this case alone.
        boxes.replace(std::make_shared<KyScriptedAnswers>(c.answers));
        // Forgets when the document was last checked, so the outcome does not depend on how soon
        // this check follows another.
        doc->lastFileCheckTick = 0;
        // No document is passed, so the check works on the active one, which load has just set.
        EXPECT_EQ(controller->checkForFileTimeChange(0, nullptr), c.want) << c.name;
        EXPECT_EQ(doc->editDocument->utf8Text(), c.text) << c.name;
        EXPECT_EQ(int(boxes.answers->seen.size()), c.questions) << c.name;
        // Asked once: kept or reloaded, the change is not reported again.
        doc->lastFileCheckTick = 0;
        EXPECT_EQ(controller->checkForFileTimeChange(C::CHK_TEST_ONLY, nullptr), C::CHK_NOTHING) << c.name;
    }
    // A deleted file is reported, and nothing is reloaded.
    fileinfoclass *doc = load("deleted.html", "<p>a</p>\n");
    QFile::remove(path("deleted.html"));
    boxes.replace(std::make_shared<KyScriptedAnswers>());
    doc->lastFileCheckTick = 0;
    // The result is the same as for an unchanged file. Only the recorded question shows that the
    // user was warned.
    EXPECT_EQ(controller->checkForFileTimeChange(0, nullptr), C::CHK_NOTHING);
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].instruction, QStringLiteral("Warning! Document gone."));
}

TEST_F(DocumentsController, AReloadAsksBeforeLosingChangesAndReportsAFailure)
{
    using C = Controller;
    fileinfoclass *doc = load("reload.html", "<p>a</p>\n");
    type(doc, u"<b>mine</b>");
    // The question's Cancel, then its Don't Reload: the changes stay.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCANCEL, IDNO}));
    // The script is used up in order: this call takes IDCANCEL and the next one takes IDNO. Both
    // keep the text, but a caller can tell a cancel from a refusal by the result.
    EXPECT_EQ(controller->reloadFile(doc, C::RELOAD_OFFER_CANCEL), C::RELOAD_CANCELED);
    EXPECT_EQ(controller->reloadFile(doc, 0), C::RELOAD_DECLINED);
    EXPECT_TRUE(doc->editDocument->utf8Text().contains("<b>mine</b>"));
    // The file gone: the reload fails and says so.
    QFile::remove(path("reload.html"));
    // The typed text is still unsaved, so the question comes first. Its first button agrees to
    // lose the changes, and only then does the reload run into the missing file.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCUSTOMBUTTON}));
    EXPECT_EQ(controller->reloadFile(doc, 0), C::RELOAD_FAILED);
    // The question went to boxes, so the fake holds the failure and nothing else.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].instruction, QStringLiteral("Can't reload document."));
    EXPECT_TRUE(host.previewed.empty());
    EXPECT_EQ(controller->reloadFile(nullptr, 0), C::RELOAD_NO_DOCUMENT);
}

TEST_F(DocumentsController, APathIsCopiedOrItsFolderOpenedOnlyWhenThereIsOne)
{
    fileinfoclass *file = load("here.html", "<p>a</p>\n");
    // This document and the next are given the list but not added to it. The unique pointers own
    // them and delete them when the test body ends, before TearDown removes the program object.
    auto untitled = std::make_unique<fileinfoclass>(&prg->vol.openDocuments);
    auto page = std::make_unique<fileinfoclass>(&prg->vol.openDocuments);
    KyDocuments::setUrl(*page, StrStore(u"https://example.org/p.html"));
    page->update();
    struct Case {
        const char *name;
        fileinfoclass *doc;
        bool location;
        QString clipboard, copied, opened; // the status after each command ("" when not reached)
    } cases[] = {
        {"untitled", untitled.get(), false, QString(), QStringLiteral("Path NOT copied. Is a full path available?"),
         QStringLiteral("Can't get the path. Is a full path available?")},
        {"web page", page.get(), false, QStringLiteral("https://example.org/p.html"), QStringLiteral("Path copied."),
         QStringLiteral("Not a local file.")},
        {"file", file, true, path("here.html"), QStringLiteral("Path copied."), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Controller::hasFileLocation(c.doc), c.location) << c.name;
        // Emptied for each case, so text left from an earlier copy can't pass as a result. The
        // untitled document must leave the clipboard empty.
        QGuiApplication::clipboard()->clear();
        controller->copyPath(c.doc);
        EXPECT_EQ(host.status.back(), c.copied) << c.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard) << c.name;
        // A folder that exists opens in the file manager: not from a test.
        if (c.opened.isEmpty()) continue;
        controller->openFileLocation(c.doc);
        EXPECT_EQ(host.status.back(), c.opened) << c.name;
    }
}

TEST_F(DocumentsController, RecordingPutsTheFileOnTopOnceAndKeepsFifteen)
{
    struct Case {
        const char *name;
        QStringList recorded;
        QStringList want;
    } cases[] = {
        {"added", {"/w/a.html"}, {"/w/a.html"}},
        {"moved to the front", {"/w/a.html", "/w/b.css", "/w/a.html"}, {"/w/a.html", "/w/b.css"}},
        {"case variants are two files", {"/w/A.html", "/w/a.html"}, {"/w/a.html", "/w/A.html"}},
    };
    for (const Case &c : cases) {
        // Empties only the store. The menus still show the previous case until the first record
        // call rebuilds them.
        recentFiles().clear();
        for (const QString &p : c.recorded)
            record(p);
        EXPECT_EQ(recentList(), c.want) << c.name;
        // Both menus list the files, then a separator and the clear item.
        QStringList items = c.want;
        items << QStringLiteral("-") << QStringLiteral("Clear Recent Files List");
        EXPECT_EQ(captions(host.recent), items) << c.name;
        EXPECT_EQ(captions(host.dropDown).mid(2), items) << c.name;
    }
    recentFiles().clear();
    // Records one file more than the limit: /w/0.html to /w/15.html for a limit of 15. The oldest,
    // 0, drops off the end and 15 is on top.
    for (int k = 0; k <= Controller::kRecentMax; ++k)
        record(QStringLiteral("/w/%1.html").arg(k));
    ASSERT_EQ(recentFiles().size(), uint64_t(Controller::kRecentMax));
    EXPECT_EQ(recentList().first(), QStringLiteral("/w/15.html"));
    EXPECT_FALSE(recentList().contains(QStringLiteral("/w/0.html")));
    // The two extra items are the separator and the clear item, so a full menu has 17.
    EXPECT_EQ(host.recent.actions().size(), Controller::kRecentMax + 2);
    // The folder of each file is recorded too.
    EXPECT_EQ(toQString(*prg->iface->recentFolders.at(0)), QStringLiteral("/w"));
}

TEST_F(DocumentsController, ARecentFileOpensWithItsCodePageOrThroughTheEncodingDialog)
{
    QFile f(path("latin.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The byte e9 followed by a line end is not valid UTF-8. It becomes the accented letter only
    // when read in a code page such as the recorded 1252.
    f.write("caf\xe9\n");
    f.close();
    record(path("latin.txt"), 1252);
    record(QStringLiteral("/w/a&b.html"));
    // A mnemonic is doubled in the caption only.
    EXPECT_EQ(host.recent.actions().at(0)->text(), QStringLiteral("/w/a&&b.html"));
    // Recorded first, latin.txt was pushed down by the second file and is now item 1.
    host.recent.actions().at(1)->trigger();
    ASSERT_EQ(prg->vol.openDocuments.size(), 1u);
    fileinfoclass *doc = prg->vol.openDocuments.at(0);
    EXPECT_EQ(toQString(doc->rawFileName), path("latin.txt"));
    EXPECT_EQ(doc->sourceCodePage, 1252);
    EXPECT_EQ(doc->editDocument->text(), QStringLiteral("caf\u00e9\n"));
    // Opening it put it on top.
    EXPECT_EQ(recentList().first(), path("latin.txt"));
    // With Shift the encoding dialog asks, its code page preselected.
    host.shift = true;
    // Index 0 is latin.txt, moved up by the opening above. That the request below still carries
    // 1252 shows that the code page moved along with the path.
    controller->FileReopenClickKy(0);
    ASSERT_EQ(host.encodingRequests.size(), 1u);
    EXPECT_EQ(host.encodingRequests[0].path, path("latin.txt"));
    EXPECT_EQ(host.encodingRequests[0].codePage, 1252);
    // An index past the list opens nothing.
    controller->FileReopenClickKy(7);
    // The list has two entries, so index 7 is out of range. Shift is still set, so a click let
    // through would show up as another encoding request.
    EXPECT_EQ(prg->vol.openDocuments.size(), 1u);
    EXPECT_EQ(host.encodingRequests.size(), 1u);
}

TEST_F(DocumentsController, AMissingRecentFileCanBeRemovedFromTheList)
{
    using C = Controller;
    record(path("gone.html"));
    record(path("kept.html"));
    // Try Again, then Remove from List (custom buttons in the order added).
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCUSTOMBUTTON, IDCUSTOMBUTTON + 1}));
    // Item 1 is gone.html, the older entry. The first answer tries again and fails in the same
    // way, which brings the second question, and its answer drops the entry. Neither file is ever
    // created.
    host.recent.actions().at(1)->trigger();
    ASSERT_EQ(boxes.answers->seen.size(), 2u);
    EXPECT_EQ(boxes.answers->seen[0].instruction, QStringLiteral("Can't open document from the recent files list."));
    EXPECT_EQ(recentList(), QStringList({path("kept.html")}));
    EXPECT_EQ(prg->vol.openDocuments.size(), 0u);
    EXPECT_TRUE(host.status.back().startsWith(QStringLiteral("Error opening")));
    // Cancel keeps the entry and opens nothing.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCANCEL}));
    // Calls the opening directly, with the flag for a recent file, because triggering a menu item
    // gives no result to check.
    A args;
    args.set_filename(StrStore(path("kept.html")));
    args.flags = A::FLAG_FROM_RECENT;
    EXPECT_EQ(controller->addNewFileTab(args), C::OPEN_LOAD_FAILED);
    EXPECT_EQ(recentList(), QStringList({path("kept.html")}));
}

TEST_F(DocumentsController, RemovingKeepsCaseVariantsAndClearingAsksFirst)
{
    for (const char *p : {"/w/gone.html", "/w/Gone.html", "/w/kept.html"})
        record(QString::fromLatin1(p));
    controller->removeFromRecentFiles(StrStore(u"/w/gone.html"));
    // Recording put the newest first: kept, Gone, gone. Only the exact spelling is removed, so the
    // capitalised variant stays.
    EXPECT_EQ(recentList(), QStringList({"/w/kept.html", "/w/Gone.html"}));
    // Two files, the separator and the clear item.
    EXPECT_EQ(host.recent.actions().size(), 4);

    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDNO, IDYES}));
    controller->FileReopenClearRecentFilesList();
    EXPECT_EQ(recentFiles().size(), 2u);
    EXPECT_EQ(host.status.back(), QStringLiteral("Clear canceled."));
    controller->FileReopenClearRecentFilesList();
    EXPECT_EQ(recentFiles().size(), 0u);
    EXPECT_TRUE(host.recent.actions().isEmpty());
    // What remains is the drop-down's own pair of items, while the recent files menu above is left
    // with none.
    EXPECT_EQ(captions(host.dropDown).size(), 2);
    EXPECT_EQ(host.status.back(), QStringLiteral("Recent files list cleared."));
}

TEST_F(DocumentsController, FolderMenusSortWithoutCaseAndSaveOrOpenThere)
{
    // Recorded out of order. Newest first would give a&c, A, b, so the expected order shows that
    // the menu sorts and does not copy the list.
    for (const char *p : {"/w/b/x.html", "/w/A/y.html", "/w/a&c/z.html"})
        record(QString::fromLatin1(p));
    QMenu open, save;
    controller->fillFolderMenu(&open, false);
    controller->fillFolderMenu(&save, true);
    const QStringList want = {"/w/A", "/w/a&&c", "/w/b", "-", "Clear Recent Folders List"};
    EXPECT_EQ(captions(open), want);
    EXPECT_EQ(captions(save), want);
    // Open asks in the folder; Save is the current document's Save As there.
    open.actions().at(1)->trigger();
    // Loaded only now: the Open item needs no document, while the Save item acts on the active
    // one.
    load("page.html", "<p>a</p>\n");
    save.actions().at(2)->trigger();
    // Both dialogs get the default answer and count as cancelled, so nothing is opened or written
    // and only the requests remain to be checked.
    ASSERT_EQ(host.fileDialogs.size(), 2u);
    EXPECT_FALSE(host.fileDialogs[0].save);
    // The request carries the real path. The doubled ampersand belongs to the caption and must not
    // reach the file system.
    EXPECT_EQ(host.fileDialogs[0].folder, QStringLiteral("/w/a&c"));
    EXPECT_TRUE(host.fileDialogs[1].save);
    EXPECT_EQ(host.fileDialogs[1].folder, QStringLiteral("/w/b"));
}

} // namespace
