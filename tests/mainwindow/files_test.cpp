// Files through their life in the main window, offscreen with the real
// engine: the save variants and the questions of the document core's results,
// Save All with one encoding, Close Complete, and documents changed or
// deleted on disk with their reload.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "../app/scoped_answers.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "app/tips/KyTipForm.h"
#include "base/settings/KyRegistryExW.h"
#include "documents/KyDocumentFiles.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_main_window_test.h"
#include "qv_test_env.h"

namespace {

using A = AddNewFileTabArgsClass;
using F = TQVLMWForm;

// A file that can't be opened gives the same empty array as an empty file, so a missing file shows
// up as a failed comparison in the test that reads it.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // ASSERT_TRUE leaves just this helper: the calling test is marked failed but goes on. The
    // bytes are on disk when the helper returns, because the destructor of f closes the file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Rewrites a file with other bytes of the same size and puts its old times
// back (as `touch -r` would): only the hash can tell.
void rewriteKeepingTime(const QString &path, char fill)
{
    struct stat st {};
    // The times have to be read before the write, which moves the modification time.
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // The size stays the same because the fill character is repeated st_size times: a file of 300
    // bytes becomes 300 times 'o'.
    writeBytes(path, QByteArray(qsizetype(st.st_size), fill));
    // utimensat expects the access time first and the modification time second.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0), 0);
}

// Answers boxes through a function: tests act between question and answer.
class FunctionAnswers : public KyScriptedAnswers {
public:
    explicit FunctionAnswers(std::function<int(const KyMessageDescription &)> f) : m_f(std::move(f)) {}
    KyMessageAnswer present(const KyMessageDescription &box, QWidget *) override
    {
        // The box is recorded before the function runs, so the function's own actions, such as
        // rewriting the file, come after the question is on record.
        seen.push_back(box);
        KyMessageAnswer a;
        a.id = m_f(box);
        return a;
    }

private:
    std::function<int(const KyMessageDescription &)> m_f;
};

// The captions keep their button order and their ampersands, so a comparison also covers the order
// and the access keys.
QStringList captions(const KyMessageDescription &box)
{
    QStringList out;
    for (const auto &b : box.buttons)
        out << b.caption;
    return out;
}

// The shared main-window fixture with the fixtures copied into its folder,
// writable, and an answerer for boxes.
class Files : public QvMainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *f : {"page.html", "style.css", "data.json"}) {
            QFile::copy(qvFixture(QStringLiteral("mainwindow/") + QLatin1String(f)), path(f));
            // QFile::copy takes over the source's permissions. Without this line a read-only
            // fixture would give a copy that no save could write.
            QFile::setPermissions(path(f), QFile::ReadOwner | QFile::WriteOwner);
        }
        QvMainWindowTest::SetUp();
    }
    void TearDown() override
    {
        // These hooks are static and outlive the test, while the lambdas put into them refer to
        // the test's local variables. Left set, they would be called by the next test with those
        // variables gone.
        TQVLMWForm::setFileDialogAnswerer(nullptr);
        TQVLMWForm::setEncodingAnswerer(nullptr);
        TQVLMWForm::shiftKeySource = nullptr;
        QvMainWindowTest::TearDown();
    }
    // This overload hides the base class's path, so the call has to be qualified.
    QString path(const char *name) const { return QvMainWindowTest::path(QLatin1String(name)); }
    // Opens a file of the test folder and returns the document that is active afterwards. A failed
    // open is recorded without stopping the test, and the pointer is then whatever document was
    // active before.
    fileinfoclass *open(const char *name)
    {
        A args;
        args.set_filename(StrStore(path(name).toStdU16String().c_str()));
        EXPECT_EQ(window->addNewFileTab(args), 0) << name;
        return window->getActiveFileInfoClassPtr();
    }
    void type(const char16_t *text)
    {
        // The caret goes to the very start first, so typed text stands before the file's first
        // character: "x" on page.html gives "x<!DOCTYPE".
        KyEdit::setCursor(window->LMDEdit1, 0, 0, 0);
        // The length is counted in UTF-16 units, so 😀 counts as two.
        window->LMDEdit1->insertAtCaret(text, int64_t(std::char_traits<char16_t>::length(text)));
    }
    // Puts a new answerer in place rather than adding to the old one. seen() therefore starts
    // empty again, and seen()[0] is the first box since the last call of answer().
    void answer(std::vector<int> ids) { boxes.replace(std::make_shared<KyScriptedAnswers>(std::move(ids))); }
    // The reference belongs to the present answerer, so call this again after answer() instead of
    // keeping the result.
    const std::vector<KyMessageDescription> &seen() const { return boxes.answers->seen; }
    QString status() const { return window->StatusBar_MainText->text(); }
    // Lets the next outside-change check look at once.
    static void checkNow(fileinfoclass *d) { d->lastFileCheckTick = 0; }

    ScopedAnswers boxes;
};

// A box's own buttons are numbered from IDCUSTOMBUTTON in the order they are shown: the first is
// IDCUSTOMBUTTON, the second IDCUSTOMBUTTON + 1, the third IDCUSTOMBUTTON + 2. Tests with other
// captions use the same numbers directly.
constexpr int kSave = IDCUSTOMBUTTON, kDontSave = IDCUSTOMBUTTON + 1;

// ---------------------------------------------------------------------------
// saving

TEST_F(Files, SaveAskedAboutAnOutsideChangeThatOnlyTheHashSees)
{
    fileinfoclass *doc = open("page.html");
    type(u"x");
    const QString p = path("page.html");
    // Size and times match what the document remembers, so a check of those alone would let the
    // save overwrite the file silently.
    rewriteKeepingTime(p, 'o');
    // Read after the rewrite: the canceled save must leave exactly these bytes, not the ones the
    // document was opened with.
    const QByteArray outside = readBytes(p);
    answer({kDontSave});
    EXPECT_EQ(window->saveFileTab(nullptr, doc, nullptr, 0), KyDocumentsController::SAVE_CANCELED);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].instruction, QStringLiteral("Overwrite changes on disk?"));
    EXPECT_EQ(readBytes(p), outside);
    // The refused save has not marked the outside change as accepted, so the same question comes
    // again and needs its own answer.
    answer({kSave});
    EXPECT_EQ(window->saveFileTab(nullptr, doc, nullptr, 0), KyDocumentsController::SAVED);
    EXPECT_TRUE(readBytes(p).startsWith("x<!DOCTYPE"));
}

// A change between a question and the write is caught by the write itself.
TEST_F(Files, ChangeDuringAQuestionAsksAgainBeforeWriting)
{
    fileinfoclass *doc = open("style.css");
    type(u"😀");
    const QString p = path("style.css");
    const QByteArray original = readBytes(p);
    // Don't Save has to come first. It leaves the document modified with its 😀, so the second
    // round meets both questions again.
    for (int last : {kDontSave, kSave}) {
        writeBytes(p, original);
        // With the original bytes back, the document is told the file's present time and hash. The
        // save then finds the disk unchanged at its start and goes on to the question about
        // characters, which is where the test wants to step in.
        KyDocuments::setFileTime(*doc, doc->rawFileName.c_str());
        KyDocumentFiles::hashFile(doc->rawFileName, doc->fileHash);
        int step = 0;
        boxes.replace(std::make_shared<FunctionAnswers>([&](const KyMessageDescription &box) {
            // The first box is about the 😀. The file is rewritten while that box is open, after
            // the save's first look at the disk, so the second box can come just from the check
            // made at the write.
            if (step++ == 0) {
                EXPECT_EQ(box.caption, QStringLiteral("Quorvale: Characters Can't Be Saved"));
                EXPECT_TRUE(box.text.startsWith(QStringLiteral("line 1, column 1"))) << box.text.toStdString();
                rewriteKeepingTime(p, 'z');
                return IDCUSTOMBUTTON + 1; // Replace Them
            }
            EXPECT_EQ(box.instruction, QStringLiteral("Overwrite changes on disk?"));
            return last;
        }));
        const int r = window->saveFileTab(nullptr, doc, nullptr, 0);
        EXPECT_EQ(step, 2);
        if (last == kDontSave) {
            EXPECT_EQ(r, KyDocumentsController::SAVE_CANCELED);
            EXPECT_TRUE(readBytes(p).startsWith("zzzz"));
            // The canceled write leaves the document modified, even though Replace Them had
            // already been answered.
            EXPECT_TRUE(doc->editDocument->isModified());
        } else {
            EXPECT_EQ(r, KyDocumentsController::SAVED);
            // The comparison starts at "body" because the text before it has changed: the 😀 was
            // replaced there.
            EXPECT_TRUE(readBytes(p).endsWith(original.mid(original.indexOf("body"))))
                << readBytes(p).left(8).toStdString();
        }
    }
}

TEST_F(Files, CharactersTheCodePageLacksAskPerDocument)
{
    struct Case {
        int answer;
        int result;
        const char *starts; // the file's first bytes afterwards
    };
    // Cancel leaves the file as it was, beginning with "body". Replace Them writes a question mark
    // for the 😀, and Save as UTF-8 writes its four UTF-8 bytes.
    const Case cases[] = {
        {IDCANCEL, KyDocumentsController::SAVE_CANCELED, "body"},
        {IDCUSTOMBUTTON + 1, KyDocumentsController::SAVED, "?"},
        {IDCUSTOMBUTTON, KyDocumentsController::SAVED, "\xf0\x9f\x98\x80"},
    };
    for (const Case &c : cases) {
        // A case that saves rewrites the file, so the next one needs a fresh fixture. The old file
        // is removed first because QFile::copy does not overwrite an existing one.
        QFile::remove(path("style.css"));
        QFile::copy(qvFixture(QStringLiteral("mainwindow/style.css")), path("style.css"));
        QFile::setPermissions(path("style.css"), QFile::ReadOwner | QFile::WriteOwner);
        fileinfoclass *doc = open("style.css");
        type(u"😀");
        answer({c.answer});
        EXPECT_EQ(window->saveFileTab(nullptr, doc, nullptr, 0), c.result) << c.answer;
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(captions(seen()[0]), (QStringList{QStringLiteral("Save as &UTF-8"), QStringLiteral("&Replace Them"),
                                                    QStringLiteral("Cancel")}));
        EXPECT_TRUE(seen()[0].instruction.startsWith(QStringLiteral("Some characters can't be saved in ")));
        EXPECT_TRUE(readBytes(path("style.css")).startsWith(c.starts)) << c.answer;
        // Choosing UTF-8 changes the document itself and not just the bytes written: its code page
        // is now 65001, the number of UTF-8.
        if (c.answer == IDCUSTOMBUTTON) {
            EXPECT_EQ(doc->sourceCodePage, 65001);
        }
        // After Cancel the document still holds the unsaved 😀. It is closed without saving, so
        // that the next case opens the fresh copy.
        window->closeFileTab(nullptr, doc, KyDocumentsController::CLOSE_DISCARD);
    }
}

TEST_F(Files, UntitledSaveStartsSaveAsInTheLastFolder)
{
    // The folder used last is set by hand, so the dialog request can be compared with a known
    // value.
    program->iface->LastSaveFileFolder = StrStore(dir.path().toStdU16String().c_str());
    KyFileDialogRequest asked;
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &r) {
        asked = r;
        return KyFileDialogAnswer{true, {dir.filePath(QStringLiteral("new.html"))}, 1};
    });
    fileinfoclass *doc = window->getActiveFileInfoClassPtr();
    // The window starts with an untitled document. Were a file active here, Save would write to it
    // and no dialog would come.
    ASSERT_FALSE(doc->isFile);
    type(u"<p>new</p>");
    window->controllers().documents().FileSaveClick();
    EXPECT_EQ(asked.title, QStringLiteral("Save As"));
    EXPECT_EQ(asked.folder, dir.path());
    // An untitled document has no name to offer, so the request carries the folder alone.
    EXPECT_TRUE(asked.fileName.isEmpty());
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("new.html"))), QByteArray("<p>new</p>"));
}

// File > Save As on page.html, a file type chosen in the dialog and a name
// typed without an extension: the type chosen gives the extension, a type of
// every file leaves the document's own.
TEST_F(Files, ANameTypedWithoutExtensionTakesTheChosenTypesOwn)
{
    struct Case {
        const char *type, *typed, *saved;
    };
    const Case cases[] = {
        {"Text Files", "notes", "notes.txt"},
        {"All Files", "plain", "plain.html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        open("page.html");
        bool answered = false;
        // Counts the timer's ticks after the answer was given. At 20 ms a tick, more than 250 of
        // them are about five seconds.
        int waited = 0;
        // The menu key does not return while the modal dialog is open, so the test can't act after
        // it. A timer keeps firing inside the dialog's own event loop and does what the user would
        // do.
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            // Another active widget, or none, gives null here. The tick then does nothing and the
            // next one looks again.
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            auto *name = d ? d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            // A dialog that stays open fails the test instead of holding it.
            if (d && answered && ++waited > 250) d->reject();
            if (!name || !name->isVisible() || answered) return;
            // Set before the assertions below. A failed ASSERT leaves just the lambda, and with
            // the flag already set the later ticks count up and reject the dialog instead of
            // trying the same steps again.
            answered = true;
            // The type by its first letter, as the keyboard chooses it.
            auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            ASSERT_TRUE(types);
            // The first letter is 'T' for "Text Files" and 'A' for "All Files". The assertion that
            // follows makes sure that the letter reached the type meant.
            QTest::keyClick(types, c.type[0]);
            ASSERT_TRUE(types->currentText().startsWith(QLatin1String(c.type))) << types->currentText().toStdString();
            // Typed at once: a completion list opened between keys would take the Return.
            name->setText(QLatin1String(c.typed));
            // Return in the name field accepts the dialog with the text as typed, so the extension
            // has to be added after this point.
            QTest::keyClick(name, Qt::Key_Return);
        });
        user.start(20);
        // File > Save As: the menu by a click, its item by its letter
        // (Shift+Ctrl+S would hold Shift, which asks for the encoding too).
        QAction *file = window->findChild<QMenu *>(QStringLiteral("FileMenu"))->menuAction();
        QMenuBar *bar = nullptr;
        // The window may hold more than one menu bar, so the one that contains the File menu's
        // action is looked for.
        for (QMenuBar *b : window->findChildren<QMenuBar *>())
            if (b->actions().contains(file)) bar = b;
        ASSERT_TRUE(bar);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
        // The menu has to be open before the letter is sent, since the key goes to the active
        // popup and not to the window.
        ASSERT_TRUE(qvSpinUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_A);
        // The wait ends when the name has been given and no modal widget is left, so the save
        // behind the dialog gets its time too.
        ASSERT_TRUE(qvSpinUntil([&] { return answered && !QApplication::activeModalWidget(); }));
        user.stop();
        EXPECT_TRUE(answered);
        // "notes" with Text Files must give notes.txt. "plain" with All Files must give
        // plain.html, after the extension of page.html.
        EXPECT_TRUE(QFileInfo::exists(path(c.saved))) << c.saved;
        EXPECT_EQ(QString::fromUtf16(window->getActiveFileInfoClassPtr()->getRawFileName().c_str()), path(c.saved));
        // The document now carries the new name. Closing it lets the next case start from
        // page.html again.
        window->controllers().documents().FileCloseAllClick();
    }
}

TEST_F(Files, SaveAsRefusesOpenNamesAndKeepsItsOwn)
{
    open("style.css");
    fileinfoclass *page = open("page.html");
    QStringList answers = {path("style.css"), path("page.html")};
    int dialogs = 0;
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) {
        // Hands out the names in turn. The list and the counter are captured by reference, so the
        // later parts give the same handler new work by changing answers and setting dialogs back
        // to 0; without the reset, at() would run past the end of the shorter list.
        return KyFileDialogAnswer{true, {answers.at(dialogs++)}, 1};
    });
    // The other open document's name: refused, OK shows the dialog again;
    // then the own name: written without the "already exists" question.
    answer({IDOK});
    type(u"y");
    EXPECT_EQ(window->saveFileTab(nullptr, page, nullptr, KyDocumentsController::SAVE_AS),
              KyDocumentsController::SAVED);
    // Two dialogs and one box: the first name was refused with a box, the second was taken without
    // one.
    EXPECT_EQ(dialogs, 2);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].instruction, QStringLiteral("Can't save document."));
    EXPECT_TRUE(readBytes(path("page.html")).startsWith("y<!DOCTYPE"));
    // A copy onto the own name is refused; Cancel ends it.
    answers = {path("page.html")};
    dialogs = 0;
    answer({IDCANCEL});
    // The copy is refused for a name that Save As took a moment ago: a copy may not replace the
    // document it is made from.
    EXPECT_EQ(window->saveFileTab(nullptr, page, nullptr, KyDocumentsController::SAVE_COPY),
              KyDocumentsController::SAVE_CANCELED);
    EXPECT_TRUE(seen()[0].text.startsWith(QStringLiteral("Cannot save copy/backup as")));
    // Another file differing only in case is another file.
    const QString upper = path("PAGE.html");
    // PAGE.html exists on disk but is not open, so it gets the ordinary overwrite question rather
    // than the refusal that open names get.
    writeBytes(upper, "old");
    answers = {upper};
    dialogs = 0;
    answer({IDYES});
    EXPECT_EQ(window->saveFileTab(nullptr, page, nullptr, KyDocumentsController::SAVE_AS),
              KyDocumentsController::SAVED);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].instruction, QStringLiteral("Overwrite document?"));
    // The document's text has not changed since the save above, so the new file begins with the
    // same "y".
    EXPECT_TRUE(readBytes(upper).startsWith("y<!DOCTYPE"));
}

TEST_F(Files, ASaveAsThatWritesNothingChangesNothing)
{
    fileinfoclass *doc = open("style.css");
    type(u"/**/");
    // Name, tab text and code page are taken before the attempt, since they are what a Save As
    // changes when it succeeds.
    const StrStore before = doc->rawFileName;
    const QString tab = window->LMDTabControl1->tabText(window->LMDTabControl1->currentIndex());
    const codepage_t cp = doc->sourceCodePage;
    // A made-up folder serves as a marker: if the failed save stored its target folder, the
    // comparison at the end would notice.
    program->iface->LastSaveFileFolder = StrStore(u"/keep");
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) {
        // The folder does not exist, so the dialog succeeds and the write itself fails.
        return KyFileDialogAnswer{true, {dir.filePath(QStringLiteral("no/such/folder/x.css"))}, 1};
    });
    answer({});
    EXPECT_EQ(window->saveFileTab(nullptr, doc, nullptr, KyDocumentsController::SAVE_AS),
              KyDocumentsController::SAVE_WRITE_FAILED);
    EXPECT_TRUE(doc->rawFileName.matchCase(before));
    EXPECT_EQ(doc->sourceCodePage, cp);
    // The typed text is still unsaved, so the document must go on counting as modified.
    EXPECT_TRUE(doc->editDocument->isModified());
    EXPECT_TRUE(program->iface->LastSaveFileFolder.matchCase(StrStore(u"/keep")));
    EXPECT_EQ(window->LMDTabControl1->tabText(window->LMDTabControl1->currentIndex()), tab);
}

TEST_F(Files, ShiftAsksForTheEncodingAndCopiesKeepTheName)
{
    fileinfoclass *doc = open("data.json");
    QStringList titles;
    // Makes the save see Shift as held down, which brings the question for the encoding.
    TQVLMWForm::shiftKeySource = [] { return true; };
    TQVLMWForm::setEncodingAnswerer([&](const KyEncodingRequest &r) {
        titles << r.title;
        KyEncodingAnswer a;
        a.accepted = true;
        a.codePage = 1200;
        a.bom = true;
        // The title is added before this line, so a size of 1 means the first question. The plain
        // save keeps its path, and the second question, for the copy, gets copy.json.
        a.path = titles.size() == 1 ? r.path : dir.filePath(QStringLiteral("copy.json"));
        return a;
    });
    answer({});
    EXPECT_EQ(window->saveFileTab(nullptr, doc, nullptr, 0), KyDocumentsController::SAVED);
    EXPECT_EQ(window->saveFileTab(nullptr, doc, nullptr, KyDocumentsController::SAVE_COPY),
              KyDocumentsController::SAVED);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Save File with Encoding"),
                                   QStringLiteral("Save Copy/Backup with Encoding")}));
    // Code page 1200 is little-endian UTF-16, whose byte order mark is FF FE. The opening brace of
    // the JSON text follows it.
    EXPECT_TRUE(readBytes(path("data.json")).startsWith("\xff\xfe{\0"));
    EXPECT_TRUE(readBytes(dir.filePath(QStringLiteral("copy.json"))).startsWith("\xff\xfe{\0"));
    // After a Save Copy the document still belongs to data.json and not to copy.json.
    EXPECT_TRUE(doc->rawFileName.matchCase(StrStore(path("data.json").toStdU16String().c_str())));
}

TEST_F(Files, ShiftSaveAllResavesEveryDocumentInOneEncoding)
{
    writeBytes(path("a.html"), "<p>a</p>\n");
    writeBytes(path("b.json"), "{\"b\": 1}\n");
    fileinfoclass *first = open("a.html");
    open("b.json");
    open("style.css"); // windows-1252 with é
    // Read before the save, which replaces these bytes. Latin-1 will do for windows-1252 here,
    // since the two agree on é; they differ just in the range 80 to 9F.
    const QString css = QString::fromLatin1(readBytes(path("style.css")));
    TQVLMWForm::shiftKeySource = [] { return true; };
    int encodingQuestions = 0;
    TQVLMWForm::setEncodingAnswerer([&](const KyEncodingRequest &r) {
        ++encodingQuestions;
        KyEncodingAnswer a;
        a.accepted = true;
        a.codePage = 1200;
        a.bom = true;
        // The offered path is given back unchanged, so the answer decides the encoding and nothing
        // else.
        a.path = r.path;
        return a;
    });
    window->selectTabEx(nullptr, first, 0, nullptr);
    // Continue, the final confirmation, the completion message.
    answer({IDOK, IDOK, IDOK});
    window->controllers().documents().FileSaveAllClick();
    // One question covers three documents: the first answer has to be carried over to the other
    // two.
    EXPECT_EQ(encodingQuestions, 1);
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].caption, QStringLiteral("Quorvale: Continue?"));
    EXPECT_EQ(seen()[1].caption, QStringLiteral("Quorvale: Final Confirmation"));
    EXPECT_EQ(seen()[2].instruction, QStringLiteral("The 'Save All' with encoding operation is complete."));
    // The lock must be gone once the command has returned.
    EXPECT_EQ(window->controllers().documents().saveAllLock(), nullptr);
    // Builds the expected bytes: the mark FF FE, then the text's UTF-16 units as they lie in
    // memory, two bytes for each unit. On a little-endian machine "a" becomes 61 00.
    auto utf16 = [](const QString &t) {
        QByteArray b("\xff\xfe", 2);
        b.append(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
        return b;
    };
    EXPECT_EQ(readBytes(path("a.html")), utf16(QStringLiteral("<p>a</p>\n")));
    EXPECT_EQ(readBytes(path("b.json")), utf16(QStringLiteral("{\"b\": 1}\n")));
    EXPECT_EQ(readBytes(path("style.css")), utf16(css));
}

TEST_F(Files, CloseCompleteClosesTheCleanValidatedDocuments)
{
    writeBytes(path("a.html"), "<!DOCTYPE html><html lang=\"en\"><head><title>a</title></head><body></body></html>\n");
    writeBytes(path("b.html"), "<!DOCTYPE html><html lang=\"en\"><head><title>b</title></head><body></body></html>\n");
    // This one has no doctype and leaves b open, so its result has messages. It counts among the
    // three validated documents but not among the two closed.
    writeBytes(path("c.html"), "<p>no doctype <b>\n");
    // The command looks at results already there, so the documents are validated first, and the
    // test stops if a run does not end with OK.
    for (const char *f : {"a.html", "b.html", "c.html"})
        ASSERT_EQ(runValidation(open(f), 0, 0), KyJobRunner::OK) << f;
    window->controllers().documents().FileCloseCompleteClick();
    EXPECT_TRUE(status().contains(QStringLiteral("2 documents closed. 3 documents validated.")))
        << status().toStdString();
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
    EXPECT_EQ(window->LMDTabControl1->tabText(0), QStringLiteral("c.html"));
}

// Alt+W with the validated, clean a.html current and b.css left: the title,
// the status line and the results follow b.css, the document left current.
TEST_F(Files, CloseCompleteLeavesTheWindowShowingTheDocumentLeft)
{
    writeBytes(path("a.html"), "<!DOCTYPE html><html lang=\"en\"><head><title>a</title></head><body></body></html>\n");
    writeBytes(path("b.css"), "p { color: red; }\n");
    // b.css is opened first and never validated, so it can't be closed by the command and has no
    // results of its own to show.
    fileinfoclass *b = open("b.css");
    fileinfoclass *a = open("a.html");
    QTest::keyClick(window.get(), Qt::Key_F6);
    // The validation runs on after the key press. A handle below zero means that the document has
    // no result yet.
    ASSERT_TRUE(qvSpinUntil([&] { return a->resultHandle >= 0; }));
    QApplication::processEvents();
    QTabWidget *pages = window->ResultsPageControl;
    // A function and not a stored string, because the tab's caption changes between the two
    // checks.
    auto mainCaption = [&] { return pages->tabText(pages->indexOf(window->MessagesSheet)); };
    ASSERT_EQ(mainCaption(), QStringLiteral("Main (0)"));
    QTest::keyClick(window.get(), Qt::Key_W, Qt::AltModifier);
    // The title, status line and captions are brought up to date through queued events and the
    // idle handler. The test calls that handler itself, a few times over, since one update can
    // lead to another.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        window->ApplicationEvents1Idle();
    }
    ASSERT_EQ(window->LMDTabControl1->count(), 1);
    EXPECT_EQ(window->getActiveFileInfoClassPtr(), b);
    EXPECT_TRUE(window->windowTitle().startsWith(path("b.css"))) << window->windowTitle().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("1 document closed. 1 document validated.")))
        << status().toStdString();
    // "Main" without a number belongs to a document that was not validated. "Main (0)" would still
    // be the count of a.html.
    EXPECT_EQ(mainCaption(), QStringLiteral("Main")) << "the closed document's results";
}

// ---------------------------------------------------------------------------
// outside changes

// Alt+F6 over a document whose file changed on disk: it is selected with
// the question whether to reload, and the text validated is the one on disk
// (the old text is clean, the new one has an error).  Whether the changed
// document is the current one or another.
TEST_F(Files, ValidateAllAsksAboutAFileChangedOnDisk)
{
    program->iface->Flags4 &= ~interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
    program->config->DocChangeAction = 1; // ask
    const QByteArray clean =
        "<!DOCTYPE html><html lang=\"en\"><head><title>c</title></head><body><p>c</p></body></html>\n";
    // other.html is opened last and is therefore current in the first round. In the second round
    // the changed document is brought to the front first.
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current ? "current" : "other");
        writeBytes(path("chg.html"), clean);
        writeBytes(path("other.html"), clean);
        fileinfoclass *changed = open("chg.html");
        fileinfoclass *other = open("other.html");
        if (current) window->selectTab(nullptr, changed, 0, nullptr);
        int asked = 0;
        QStringList others;
        boxes.replace(std::make_shared<FunctionAnswers>([&](const KyMessageDescription &box) {
            // Any other box is canceled and its instruction kept, so that a wait that fails below
            // can say which box got in the way.
            if (box.instruction != QStringLiteral("Reload document?")) {
                others << box.instruction;
                return int(IDCANCEL);
            }
            ++asked;
            // Both returns are cast to int, because a lambda with a deduced return type needs the
            // same type at each return.
            return int(IDCUSTOMBUTTON); // &Yes
        }));
        // Written after both documents are open, so the editor still holds the clean text when the
        // command starts.
        writeBytes(path("chg.html"),
                   "<!DOCTYPE html><html lang=\"en\"><head><title>c</title></head><body><foo>new</foo>"
                   "</body></html>\n");
        checkNow(changed); // the time a user takes
        // The key reaches its command only in the active window and once the
        // idle passes have enabled it for the documents just opened, which a
        // loaded machine may not have come to yet.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        for (int i = 0; i < 2; ++i) {
            QApplication::processEvents();
            window->ApplicationEvents1Idle();
        }
        QTest::keyClick(window.get(), Qt::Key_F6, Qt::AltModifier);
        ASSERT_TRUE(qvSpinUntil([&] { return changed->resultHandle >= 0 && other->resultHandle >= 0; }))
            << "asked " << asked << ", other boxes: " << others.join(QStringLiteral("; ")).toStdString() << ", results "
            << changed->resultHandle << " " << other->resultHandle;
        // One question for the changed file and none for other.html, whose file was left alone.
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(changed->editDocument->text().contains(QStringLiteral("<foo>new</foo>")));
        // The clean text would give 0 here, so a number above 0 shows that the reload came before
        // the validation.
        EXPECT_GT(KyDocuments::getInteger(*changed, 1), 0) << "the old text was validated";
        // Closing both makes the next round start with new documents whose handles say "no
        // result". Old handles would end the wait at once.
        window->controllers().documents().FileCloseAllClick();
    }
}


TEST_F(Files, AnOutsideChangeFollowsTheChosenAction)
{
    struct Case {
        int32_t action;
        // The script doubles as an expectation: its length is the number of boxes that the action
        // may show.
        std::vector<int> answers;
        int result;
        bool reloaded;
    };
    // Action 1 asks and follows the answer, 2 reloads without a question, and 3 leaves the
    // document alone, again without a question.
    const Case cases[] = {
        {1, {IDCUSTOMBUTTON}, KyDocumentsController::CHK_RELOADED, true},     // Yes
        {1, {IDCUSTOMBUTTON + 1}, KyDocumentsController::CHK_NOTHING, false}, // No
        {2, {}, KyDocumentsController::CHK_RELOADED, true},
        {3, {}, KyDocumentsController::CHK_NOTHING, false},
    };
    fileinfoclass *doc = open("data.json");
    // Goes into the file's text, so the rounds can be told apart. In round 2 the answer is No and
    // the document still holds the 1 of round 1; without the number, that old reload would look
    // like a new one.
    int round = 0;
    for (const Case &c : cases) {
        ++round;
        program->config->DocChangeAction = c.action;
        writeBytes(path("data.json"), "{\"changed\": " + QByteArray::number(round) + "}\n");
        checkNow(doc);
        answer(c.answers);
        EXPECT_EQ(window->checkForFileTimeChange(0, nullptr), c.result) << c.action;
        EXPECT_EQ(seen().size(), c.answers.size()) << c.action;
        EXPECT_EQ(doc->editDocument->text().contains(QStringLiteral("\"changed\": %1").arg(round)), c.reloaded)
            << c.action;
        // Seen once is enough: the same change is not reported again.
        checkNow(doc);
        // With an empty script and a second look at once, a box or a result other than CHK_NOTHING
        // would mean that the change was not remembered. That holds after No and for action 3 as
        // well, where the text on disk and in the editor still differ.
        answer({});
        EXPECT_EQ(window->checkForFileTimeChange(0, nullptr), KyDocumentsController::CHK_NOTHING) << c.action;
        EXPECT_TRUE(seen().empty()) << c.action;
    }
}

TEST_F(Files, ReloadAsksBeforeLosingChangesAndUndoGivesThemBack)
{
    fileinfoclass *doc = open("data.json");
    const QString before = doc->editDocument->text();
    // Action 2 reloads without asking, but the blank typed next makes the document modified, and
    // then the question comes all the same.
    program->config->DocChangeAction = 2;
    type(u" ");
    writeBytes(path("data.json"), "[]\n");
    checkNow(doc);
    answer({IDCUSTOMBUTTON + 1}); // Don't Reload
    EXPECT_EQ(window->checkForFileTimeChange(0, nullptr), KyDocumentsController::CHK_NOTHING);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, QStringLiteral("Lose changes and reload \"data.json\"?"));
    answer({IDCUSTOMBUTTON}); // Reload
    // The view's listeners hear that the text went and came back.
    std::vector<int> heard;
    const QMetaObject::Connection listening = QObject::connect(
        window->LMDEdit1, &QsciScintillaBase::SCN_MODIFIED,
        [&heard](int, int type, const char *, int, int, int, int, int, int, int) {
            // The mask leaves the insert and delete bits. Other notices, such as those about
            // styling, become 0 and are dropped before the comparison.
            heard.push_back(type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT));
        });
    // reloadFile is called directly, without going through the check for changed times, and asks
    // its own question about the unsaved text.
    EXPECT_EQ(window->controllers().documents().reloadFile(doc, KyDocumentsController::RELOAD_OFFER_CANCEL),
              KyDocumentsController::RELOADED);
    QObject::disconnect(listening);
    heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
    // Exactly one removal and then one insertion: the text is replaced as a whole, and listeners
    // are told of both.
    EXPECT_EQ(heard, (std::vector<int>{QsciScintillaBase::SC_MOD_DELETETEXT, QsciScintillaBase::SC_MOD_INSERTTEXT}));
    EXPECT_EQ(doc->editDocument->text(), QStringLiteral("[]\n"));
    EXPECT_FALSE(doc->editDocument->isModified());
    // A single undo has to bring the old text back, with the typed blank in front of it, because
    // the blank was there when the reload came.
    window->LMDEdit1->undo();
    EXPECT_EQ(doc->editDocument->text(), QString(u' ') + before);
}

TEST_F(Files, ADeletedFileIsReportedOnceAndAFailedReloadIsNotCounted)
{
    fileinfoclass *doc = open("data.json");
    QFile::remove(path("data.json"));
    checkNow(doc);
    answer({IDOK});
    // The file's absence counts as nothing to reload, though a warning is shown.
    EXPECT_EQ(window->checkForFileTimeChange(0, nullptr), KyDocumentsController::CHK_NOTHING);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].instruction, QStringLiteral("Warning! Document gone."));
    // The file is still missing and the check looks again at once, but the warning must not come a
    // second time.
    checkNow(doc);
    answer({});
    window->checkForFileTimeChange(0, nullptr);
    EXPECT_TRUE(seen().empty());
    // Reloading it fails, reported once.
    answer({IDCUSTOMBUTTON, IDOK});
    // There is no file to read, so the caller has to get RELOAD_FAILED and not RELOADED.
    EXPECT_EQ(window->controllers().documents().reloadFile(doc, 0), KyDocumentsController::RELOAD_FAILED);
}

TEST_F(Files, ActivationChecksEveryDocumentWhenAsked)
{
    // With this flag the check made on activation goes through the open documents and not just the
    // current one.
    program->iface->Flags5 |= interfaceclass::Flags5Bits::ON_FOCUS_CHECK_ALL;
    program->config->DocChangeAction = 1;
    fileinfoclass *a = open("page.html");
    fileinfoclass *b = open("style.css");
    fileinfoclass *c = open("data.json");
    writeBytes(path("page.html"), "<p>one</p>\n");
    writeBytes(path("style.css"), "p {}\n");
    writeBytes(path("data.json"), "[1]\n");
    // The time of the last check is kept for each document, so it has to be cleared for all three.
    for (fileinfoclass *d : {a, b, c})
        checkNow(d);
    // The first changed document in list order is asked about, with Cancel
    // and No Prompts and without Reload All; No Prompts reloads the rest.
    answer({IDCUSTOMBUTTON + 2});
    window->checkForFileTimeChange(KyDocumentsController::kActivationCheck, nullptr);
    // One box for three changed files: the third button settles the remaining two without a
    // question.
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, QStringLiteral("Document \"page.html\" has changed on disk. Reload?"));
    // In this order, Yes the default: Enter does not reload everything.
    EXPECT_EQ(captions(seen()[0]), (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No"),
                                                QStringLiteral("Reload All (No &Prompts)"), QStringLiteral("Cancel")}));
    EXPECT_EQ(seen()[0].defaultButton, IDCUSTOMBUTTON);
    EXPECT_EQ(a->editDocument->text(), QStringLiteral("<p>one</p>\n"));
    EXPECT_EQ(b->editDocument->text(), QStringLiteral("p {}\n"));
    EXPECT_EQ(c->editDocument->text(), QStringLiteral("[1]\n"));
    EXPECT_TRUE(status().contains(QStringLiteral("3 documents reloaded."))) << status().toStdString();
}

// ---------------------------------------------------------------------------
// recent files and folders

QStringList texts(const QMenu *menu)
{
    QStringList out;
    // A separator becomes "-", so a comparison covers the menu's whole layout. The other texts
    // keep their ampersands, which lets a test see how they are escaped.
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Keeps the order of the list. For the recent files that is the newest first.
QStringList entries(const StringArrayStore &list)
{
    QStringList out;
    for (uint64_t k = 0; k < list.size(); ++k)
        out << QString::fromStdU16String(list.at(k)->c_str());
    return out;
}

TEST_F(Files, ASixteenthFileDropsTheOldestFromBothMenus)
{
    // An empty list: no items in the menu, the drop-down keeps its two.
    program->iface->recentFiles.clear();
    // Builds both menus from the list, the File menu's and the one under the open button.
    window->controllers().documents().updateReopenMenu(program->iface->recentFiles);
    EXPECT_TRUE(window->FileRecentFiles->actions().isEmpty());
    EXPECT_EQ(texts(window->FileOpenBtnMenu), (QStringList{QStringLiteral("Open from Recent Folder"), "-"}));

    QStringList names;
    for (int k = 0; k < 16; ++k) {
        // Two digits, filled with a zero: 3 gives f03.html.
        const QString name = QStringLiteral("f%1.html").arg(k, 2, 10, QLatin1Char('0'));
        writeBytes(dir.filePath(name), "<p>x</p>\n");
        // Prepending keeps the expected names newest first, as the recent list does: f15.html at
        // the top and f00.html at the end.
        names.prepend(dir.filePath(name));
        open(name.toLatin1().constData());
    }
    names.removeLast(); // the first one opened fell off
    EXPECT_EQ(entries(program->iface->recentFiles), names);
    QStringList shown = texts(window->FileRecentFiles);
    // The fifteen files come first, f15.html down to f01.html, and then a separator and the item
    // that clears the list.
    EXPECT_EQ(shown.mid(0, 15), names);
    EXPECT_EQ(shown.mid(15), (QStringList{"-", QStringLiteral("Clear Recent Files List")}));
    // The open button's menu has two items of its own at the top. What follows must equal the
    // other menu.
    EXPECT_EQ(texts(window->FileOpenBtnMenu).mid(2), shown);
    QAction *newest = window->FileRecentFiles->actions().first();
    EXPECT_EQ(newest->statusTip(), QStringLiteral("Open \"%1\".").arg(names.first()));
    // Untitled documents are never recorded.
    window->controllers().documents().FileNewClick();
    EXPECT_EQ(program->iface->recentFiles.size(), 15u);
}

TEST_F(Files, RecordingKeepsCaseVariantsAndTheLatestCodePage)
{
    StringArrayStore &files = program->iface->recentFiles;
    files.clear();
    program->iface->recentFolders.clear();
    struct Step {
        const char16_t *path;
        codepage_t cp;
        const char *expected; // the list after the step, newest first
        // The code page is stored with its entry as a number, and -1 means that none is known.
        int topCodePage;
    } steps[] = {
        {u"/w/Index.html", 1252, "/w/Index.html", 1252},
        // Another letter case is another file on Linux.
        {u"/w/index.html", 65001, "/w/index.html|/w/Index.html", 65001},
        // Recorded again: to the top with the new code page.
        {u"/w/Index.html", 28591, "/w/Index.html|/w/index.html", 28591},
        // No code page now: none kept.
        {u"/w/Index.html", -1, "/w/Index.html|/w/index.html", -1},
        {u"", 1252, "/w/Index.html|/w/index.html", -1},
    };
    for (const Step &st : steps) {
        // An empty path is ignored: the last step passes 1252 but must leave the order and the -1
        // of the step before.
        window->controllers().documents().updateAllReopenLists(st.path, st.cp);
        EXPECT_EQ(entries(files).join(QLatin1Char('|')), QLatin1String(st.expected));
        EXPECT_EQ(files.getIntOption(0, 0), st.topCodePage);
    }
    // The files all lie in /w, so the folder list holds that folder once and does not repeat it
    // for each recorded file.
    EXPECT_EQ(entries(program->iface->recentFolders), QStringList{QStringLiteral("/w")});
}

TEST_F(Files, FolderMenusAreSortedWithoutCaseAndCaptionsKeepTheirAmpersands)
{
    program->iface->recentFolders.clear();
    // Recorded in this order, the list has Gamma first and Beta last, so the menu's order can't
    // come from the list itself.
    for (const char16_t *p : {u"/b/Beta/x.html", u"/b/alpha/x.html", u"/b/R&D/x.html", u"/b/Gamma/x.html"})
        window->controllers().documents().updateAllReopenLists(p, -1);
    window->UpdateOpenFromFolderMenu();
    // A sort by character codes would put "Beta" before "alpha". The doubled ampersand in the
    // caption makes Qt show a plain one; a single one would mark D as the access key.
    EXPECT_EQ(texts(window->FileOpenFromRecentFolder),
              (QStringList{"/b/alpha", "/b/Beta", "/b/Gamma", "/b/R&&D", "-", "Clear Recent Folders List"}));
    EXPECT_EQ(texts(window->TBXSubmenuItem2), texts(window->FileOpenFromRecentFolder));
    window->UpdateSaveAsToFolderMenu();
    // After alpha, Beta and Gamma, R&D is the item at index 3.
    QAction *rd = window->FileSaveAsToRecentFolder->actions().at(3);
    // The action's data holds the path as it is on disk, with one ampersand. The caption can't be
    // used as a path.
    EXPECT_EQ(rd->data().toString(), QStringLiteral("/b/R&D"));
    EXPECT_EQ(rd->statusTip(), QStringLiteral("Save to folder \"/b/R&D\"."));
    // The open item starts the dialog in the raw folder.
    QString asked;
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &r) {
        asked = r.folder;
        // An empty answer counts as Cancel, so the request is recorded and nothing is opened.
        return KyFileDialogAnswer{};
    });
    window->FileOpenFromRecentFolder->actions().at(3)->trigger();
    EXPECT_EQ(asked, QStringLiteral("/b/R&D"));
    // No keeps the list; Yes clears it.
    answer({IDNO});
    window->controllers().documents().FileRecentFolderClearList();
    EXPECT_TRUE(status().contains(QStringLiteral("Clear canceled.")));
    EXPECT_EQ(program->iface->recentFolders.size(), 4u);
    answer({IDYES});
    window->controllers().documents().FileRecentFolderClearList();
    EXPECT_TRUE(status().contains(QStringLiteral("Recent folder list cleared.")));
    window->UpdateOpenFromFolderMenu();
    // An empty list gives an empty menu, without the separator and the Clear item.
    EXPECT_TRUE(window->FileOpenFromRecentFolder->actions().isEmpty());
}

TEST_F(Files, ARecentFileOpensWithItsCodePageOrAsksWithShift)
{
    fileinfoclass *css = open("style.css");
    css->sourceCodePage = 1252; // as a file opened with a chosen encoding has it
    // Recorded again, because the code page was changed after the opening had put the file into
    // the list.
    window->controllers().documents().updateAllReopenLists(css->rawFileName.c_str(), css->sourceCodePage);
    const codepage_t cp = css->sourceCodePage;
    ASSERT_GT(cp, 0);
    window->closeFileTab(nullptr, css, 0);
    // The menu's first item is used from here on, so the file has to be at the top of the list.
    ASSERT_EQ(QString::fromStdU16String(program->iface->recentFiles.at(0)->c_str()), path("style.css"));
    // Shift: the encoding question comes with the stored code page.
    KyEncodingRequest asked;
    TQVLMWForm::setEncodingAnswerer([&](const KyEncodingRequest &r) {
        asked = r;
        return KyEncodingAnswer{};
    });
    TQVLMWForm::shiftKeySource = [] { return true; };
    window->FileRecentFiles->actions().first()->trigger();
    EXPECT_EQ(asked.path, path("style.css"));
    EXPECT_EQ(asked.codePage, cp);
    // The encoding question was answered with Cancel, so the file must not have been opened: no
    // document is found under its name.
    EXPECT_EQ(window->controllers().documents().getFileInfoClassForFileName(
                  StrStore(path("style.css").toStdU16String().c_str()), nullptr),
              nullptr);
    TQVLMWForm::shiftKeySource = [] { return false; };
    window->FileRecentFiles->actions().first()->trigger();
    fileinfoclass *again = window->getActiveFileInfoClassPtr();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(QString::fromStdU16String(again->rawFileName.c_str()), path("style.css"));
    // Opened without Shift, the document gets the 1252 stored in the list, with no question asked.
    EXPECT_EQ(again->sourceCodePage, cp);
    // A file gone from disk: Remove from List drops exactly its entry.
    QFile::remove(path("style.css"));
    window->closeFileTab(nullptr, again, 0);
    answer({IDCUSTOMBUTTON + 1}); // Try Again, Remove from List
    window->FileRecentFiles->actions().first()->trigger();
    // The result is 0 when the string is not found. The search respects case, as the list itself
    // does.
    EXPECT_EQ(program->iface->recentFiles.isStringInArray(path("style.css").toStdU16String().c_str(),
                                                          StringArrayStore::FIND_CASE),
              0);
    // Clearing the files list: No keeps it, Yes empties both menus.
    const uint64_t before = program->iface->recentFiles.size();
    answer({IDNO});
    window->controllers().documents().FileReopenClearRecentFilesList();
    EXPECT_EQ(program->iface->recentFiles.size(), before);
    answer({IDYES});
    window->controllers().documents().FileReopenClearRecentFilesList();
    EXPECT_EQ(program->iface->recentFiles.size(), 0u);
    EXPECT_TRUE(window->FileRecentFiles->actions().isEmpty());
    // What is left are the two items that the menu has of its own.
    EXPECT_EQ(window->FileOpenBtnMenu->actions().size(), 2);
}

TEST_F(Files, TheOpenDocumentsAreWrittenOnlyWhenTheyChange)
{
    const std::u16string key = u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles";
    KyRegistryExW *store = program->registry();
    // Reads the list afresh from the settings store, so the tests see what was written and not
    // what the program holds in memory.
    auto stored = [&] {
        StringArrayStore list;
        list.readFromRegistry(store, KyReg::Root::CurrentUser, key, -2, StringArrayStore::REG_PATH_VALUES);
        return entries(list);
    };
    auto exists = [&] {
        // The three helpers share the program's own store object. Each resets it, with true for
        // reading and false for changing, sets the root key and ends with done(), so that the next
        // user starts from a known state.
        store->reset(true);
        store->setRootKey(KyReg::Root::CurrentUser);
        const bool there = store->KeyExists(key);
        store->done();
        return there;
    };
    auto remove = [&] {
        store->reset(false);
        store->setRootKey(KyReg::Root::CurrentUser);
        store->DeleteKey(key);
        store->done();
    };
    remove(); // left by an earlier exit
    // The setting off: the registry is never touched.
    program->config->Flags40 &= ~prgconfigclass::Flags40Bits::REOPEN_LAST_FILES;
    open("page.html");
    window->SaveLastOpenFiles(0);
    EXPECT_FALSE(exists());
    program->config->Flags40 |= prgconfigclass::Flags40Bits::REOPEN_LAST_FILES;
    window->controllers().documents().FileNewClick(); // untitled documents are left out
    open("style.css");
    window->SaveLastOpenFiles(0);
    EXPECT_EQ(stored(), (QStringList{path("page.html"), path("style.css")}));
    // Unchanged: no second write (the key removed behind its back stays removed).
    remove();
    window->SaveLastOpenFiles(0);
    EXPECT_FALSE(exists());
    // A third document makes the list differ from the one written last, so this call has to write
    // again.
    open("data.json");
    window->SaveLastOpenFiles(KyDocumentsController::SLOF_KEEP_OPEN);
    // After the call with SLOF_KEEP_OPEN the test ends the store's use itself. The calls with 0
    // above needed no such step.
    store->done();
    EXPECT_EQ(stored(), (QStringList{path("page.html"), path("style.css"), path("data.json")}));
}

TEST_F(Files, TheRecentListsSurviveAnExit)
{
    open("page.html");
    open("style.css");
    // Kept as plain strings, because the program object that owns the list is destroyed below.
    const QStringList files = entries(program->iface->recentFiles);
    ASSERT_EQ(files.mid(0, 2), (QStringList{path("style.css"), path("page.html")}));
    ASSERT_TRUE(window->close());
    // The window is destroyed before the program it works with. The new pair is built in the
    // opposite order, with the settings read and the engine loaded before the window is created.
    window.reset();
    program.reset();
    program = std::make_unique<prgclass>(prg);
    ASSERT_TRUE(ReadRegistryInfo());
    ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
    window = std::make_unique<TQVLMWForm>();
    EXPECT_EQ(entries(program->iface->recentFiles), files);
    // value(0) gives an empty string for an empty list, so a lost list fails the comparison
    // instead of stopping the run.
    EXPECT_EQ(entries(program->iface->recentFolders).value(0), dir.path());
    EXPECT_EQ(texts(window->FileRecentFiles).mid(0, files.size()), files);
}

TEST_F(Files, TheLastDocumentsOpenAgainUnlessTheLastAttemptNeverFinished)
{
    const std::u16string editorKey = u"Software\\Trinavel\\Pelmorin v4\\Editor";
    KyRegistryExW *store = program->registry();
    auto guard = [&] {
        // Stays at -1 when the key can't be opened, so the 0 expected below also shows that the
        // key is there.
        int32_t v = -1;
        store->reset(true);
        store->setRootKey(KyReg::Root::CurrentUser);
        if (store->OpenKeyReadOnly(editorKey)) store->ReadInteger(u"ReopeningLastDocs", v, 0);
        store->done();
        return v;
    };
    auto restart = [&] {
        // No close() comes first, unlike in the test before. The list of documents is the one that
        // SaveLastOpenFiles wrote before the restart.
        window.reset();
        program.reset();
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        window = std::make_unique<TQVLMWForm>();
        window->show();
        window->ApplicationEvents1Idle();
        // The store belongs to the program object that was just replaced. The helper guard holds
        // this variable by reference and would otherwise go on using the old one.
        store = program->registry();
    };
    auto isOpen = [&](const char *name) {
        return window->controllers().documents().getFileInfoClassForFileName(
                   StrStore(path(name).toStdU16String().c_str()), nullptr) != nullptr;
    };
    open("page.html");
    open("style.css");
    window->SaveLastOpenFiles(0);
    restart();
    EXPECT_TRUE(isOpen("page.html"));
    EXPECT_TRUE(isOpen("style.css"));
    // The value is back at 0 once the documents have been reopened, so the next start does not
    // take this one for unfinished.
    EXPECT_EQ(guard(), 0);
    // The first document is in front, although style.css was the last one opened before the
    // restart.
    EXPECT_EQ(window->LMDTabControl1->currentIndex(), 0);

    // Still set at start: a reopening that never finished is not tried again.
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    ASSERT_TRUE(store->OpenKey(editorKey, true));
    // Puts the store into the state of a start that broke off while reopening.
    store->WriteInteger(u"ReopeningLastDocs", 1);
    store->done();
    restart();
    // The list in the store still names the file, so it is the value set above that keeps it
    // closed.
    EXPECT_FALSE(isOpen("page.html"));
    EXPECT_TRUE(status().contains(QStringLiteral("Not reopening documents because of a possible problem last time.")));
    EXPECT_EQ(guard(), 0);
}

TEST_F(Files, FiveMinuteTicksWriteTheListsAndQueueTheHourlyUpdateCheck)
{
    ASSERT_TRUE(window->FiveMinuteTimer->isActive());
    // The update check depends on these flags, so they are set here to the values that permit it.
    program->vol.flags |= volatileclass::FLAG_QUICK_UPDATE_CHECK;
    program->vol.flags &= ~volatileclass::FLAG_QUIET_START;
    program->config->Flags40 |= prgconfigclass::Flags40Bits::PERIODIC_UPDATE_CHECKS; // periodic update checks
    // Emptied, so that an entry found later can come just from the ticks.
    program->vol.commandQueue.clear();
    // Gives the first tick a recent file to write. The file is recorded without being opened.
    window->controllers().documents().updateAllReopenLists(path("page.html").toStdU16String().c_str(), -1);
    const std::u16string interfaceKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Interface";
    KyRegistryExW *store = program->registry();
    auto layoutStored = [&] {
        store->reset(true);
        store->setRootKey(KyReg::Root::CurrentUser);
        const bool there = store->OpenKeyReadOnly(interfaceKey) && store->ValueExists(u"MainWindowLayout");
        store->done();
        return there;
    };
    // A layout left in the store by an earlier run would make the check at tick 1 fail. OpenKey
    // gets false here so that a missing key is not created.
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    if (store->OpenKey(interfaceKey, false)) store->DeleteValue(u"MainWindowLayout");
    store->done();
    // Nothing takes entries off the queue during the loop, so the entry stays once it is there.
    // That is why the check below can use "from tick 12 on" and not "at tick 12".
    auto updateQueued = [&] { return program->vol.commandQueue.isStringInArray(u"-CheckForUpdates") != 0; };
    // The handler is called directly instead of waiting for the timer. Twelve ticks of five
    // minutes make an hour, for the update check, and 48 make four hours, for the window layout.
    for (uint64_t ticks = 1; ticks <= 48; ++ticks) {
        window->controllers().idle().FiveMinuteTimerTimer();
        if (ticks == 1) {
            StringArrayStore files;
            files.readFromRegistry(store, KyReg::Root::CurrentUser, u"Software\\Trinavel\\Pelmorin v4\\Editor\\Reopen",
                                   15, StringArrayStore::REG_PATH_VALUES);
            EXPECT_EQ(entries(files).value(0), path("page.html"));
        }
        EXPECT_EQ(updateQueued(), ticks >= 12) << ticks;
        EXPECT_EQ(layoutStored(), ticks >= 48) << ticks;
    }
}

// ---------------------------------------------------------------------------
// reloading again, saving with the browser timer, the outside viewer, opening

TEST_F(Files, AReloadValidatesAgainWhenAskedAndTheDocumentHadResults)
{
    struct Case {
        const char *name;
        // Results are expected after the reload just when the option is on and the document had
        // results before; the other two cases each lack one of the conditions.
        bool option, validatedBefore, resultsAfter;
    } cases[] = {{"on.html", true, true, true}, {"off.html", false, true, false}, {"none.html", true, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(c.name), "<!DOCTYPE html>\n<html><head><title>t</title></head><body><p>a</p></body></html>\n");
        fileinfoclass *doc = open(c.name);
        ASSERT_TRUE(doc);
        // Written both ways, because the flag stays as the case before left it.
        if (c.option)
            program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::AUTO_VALIDATE_ON_RELOAD;
        else
            program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::AUTO_VALIDATE_ON_RELOAD;
        if (c.validatedBefore) {
            window->controllers().validation().ValidateIt(nullptr, doc, -1, KyValidationController::VAL_GIVEN);
            // The validation runs in the background. The wait has a limit of two minutes, so a run
            // that hangs fails the test.
            ASSERT_TRUE(qvSpinUntil([] { return !KyBackgroundValidation::running(); }, 120000));
            ASSERT_GE(doc->resultHandle, 0);
        }
        // The paragraph now ends with the wrong tag, which lets the next check tell the new text
        // from the old.
        writeBytes(path(c.name), "<!DOCTYPE html>\n<html><head><title>t</title></head><body><p>a</b></body></html>\n");
        EXPECT_EQ(window->controllers().documents().reloadFile(doc, 0), KyDocumentsController::RELOADED);
        EXPECT_TRUE(doc->editDocument->text().contains(QStringLiteral("</b>")));
        // When the reload started no validation, this returns at once. For off.html the handle
        // must then be below zero: the reload has dropped the old results and nothing has replaced
        // them.
        ASSERT_TRUE(qvSpinUntil([] { return !KyBackgroundValidation::running(); }, 120000));
        EXPECT_EQ(doc->resultHandle >= 0, c.resultsAfter);
    }
}

TEST_F(Files, TheBrowserTimerRestsWhileASaveRunsAndStartsAgainAfter)
{
    auto *timer = new QTimer(window.get());
    timer->setInterval(F::kWBReloadMs);
    timer->start();
    // A plain timer takes the place of the browser's own. It has the window as its parent, so the
    // window deletes it.
    window->webBrowserAux = timer;
    fileinfoclass *doc = open("page.html");
    type(u"x");
    // The outside change is there to bring up a question in the middle of the save, the one moment
    // when the test can look at the timer.
    rewriteKeepingTime(path("page.html"), 'y');
    checkNow(doc);
    // Starts as true, so the test also fails when the question never comes.
    bool activeDuringSave = true;
    boxes.replace(std::make_shared<FunctionAnswers>([&](const KyMessageDescription &) {
        activeDuringSave = timer->isActive();
        return kSave;
    }));
    EXPECT_EQ(window->saveFileTab(nullptr, doc, nullptr, 0), KyDocumentsController::SAVED);
    EXPECT_FALSE(activeDuringSave);
    EXPECT_TRUE(timer->isActive());
    // A stopped timer stays stopped.
    timer->stop();
    type(u"z");
    EXPECT_EQ(window->saveFileTab(nullptr, doc, nullptr, KyDocumentsController::SAVE_NO_DISK_CHECK),
              KyDocumentsController::SAVED);
    EXPECT_FALSE(timer->isActive());
    window->webBrowserAux = nullptr;
}

TEST_F(Files, AnEmptySaveFolderTakesTheFolderOfShellOne)
{
    const QString shellFolder = dir.filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(shellFolder));
    // The panel is shown and the shells are created by hand, because the folder tree has to exist
    // before a folder can be chosen in it.
    window->Shell1DockablePanelSPX->show();
    window->controllers().shell().createShells();
    KyShellController::Window &shell = window->controllers().shell().window(1);
    ASSERT_TRUE(shell.tree);
    shell.tree->setCurrentIndex(shell.treeModel->index(shellFolder));
    ASSERT_EQ(window->shellTreeFolder(), shellFolder);
    // With no folder from an earlier save, the one selected in the tree has to be used.
    program->iface->LastSaveFileFolder.reset();
    QString asked;
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &r) {
        asked = r.folder;
        // Canceled, so the document stays untitled and the second Save asks with a dialog again.
        return KyFileDialogAnswer{};
    });
    type(u"<p>new</p>");
    window->controllers().documents().FileSaveClick();
    EXPECT_EQ(asked, shellFolder);
    // A folder already chosen stays.
    program->iface->LastSaveFileFolder = StrStore(dir.path().toStdU16String().c_str());
    window->controllers().documents().FileSaveClick();
    EXPECT_EQ(asked, dir.path());
}

// The outside viewer with a fake browser that writes what it was given.
class ExternalViewer : public Files {
protected:
    void SetUp() override
    {
        Files::SetUp();
        script = path("fake-browser.sh");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes its arguments one to a line into a temporary file and then renames it.
        // The name that opened() waits for therefore appears with its full content.
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.out.tmp\" && mv \"$0.out.tmp\" \"$0.out\"\n");
        // Closed before use, so that no part of the script is still in the buffer when the shell
        // reads it.
        f.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        KyOutsideProgramsController::externalBrowserSource = [this] {
            // Counts how often the browser's command is asked for, so a test can show that a
            // refusal came before that point.
            ++launches;
            // arg() fills in %1 and leaves %s alone. The path is quoted because it may contain
            // blanks, and %s is where the viewed file goes.
            return QStringLiteral("\"%1\" --new-tab %s").arg(script);
        };
    }
    void TearDown() override
    {
        // The lambda holds this fixture's address, so it must be gone before the fixture is.
        KyOutsideProgramsController::externalBrowserSource = nullptr;
        Files::TearDown();
    }
    // What the fake browser was given (empty when it did not run within a while).
    QString opened()
    {
        const QString out = script + QStringLiteral(".out");
        // Waits up to 500 times 10 ms, about five seconds, and lets events run in between, since
        // the launch may need them.
        for (int i = 0; i < 500 && !QFileInfo::exists(out); ++i) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        const QString text = QString::fromUtf8(readBytes(out)).trimmed();
        // Removed so that the next call waits for a new launch and does not read the old result.
        QFile::remove(out);
        return text;
    }
    QString script;
    int launches = 0;
};

TEST_F(ExternalViewer, TheItemsAreInTheViewMenuAndOnTheToolbar)
{
    QAction *item = window->action("ViewExternalViewer");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("View with Browser/External Viewer"));
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Alt+F8")));
    EXPECT_TRUE(window->findChild<QMenu *>(QStringLiteral("MainViewSubmenu"))->actions().contains(item));
    // The toolbar button is an action of its own, separate from the menu item, so it is looked up
    // by its own name.
    QAction *button = window->action("ViewExternalBtn");
    ASSERT_TRUE(button);
    EXPECT_TRUE(window->findChild<QToolBar *>(QStringLiteral("EditorToolbarSPX"))->actions().contains(button));
}

TEST_F(ExternalViewer, ASavedFileOpensAsItIs)
{
    open("page.html");
    answer({});
    window->controllers().outsidePrograms().ViewExternalBtnClick();
    // The script puts its arguments on lines, so the option and the path appear one below the
    // other.
    EXPECT_EQ(opened(), QStringLiteral("--new-tab\n") + path("page.html"));
    EXPECT_TRUE(seen().empty());
}

TEST_F(ExternalViewer, AnUnsavedDocumentIsSavedOrShownFromItsPreviewCopy)
{
    // Taken before the typing: showing the preview copy must leave the real file with these bytes.
    const QByteArray onDisk = readBytes(path("page.html"));
    fileinfoclass *doc = open("page.html");
    type(u"<!-- new -->");
    // Don't Save: the text as it stands, from the preview copy; the file stays.
    answer({kDontSave});
    window->controllers().outsidePrograms().ViewExternalBtnClick();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].caption, QStringLiteral("Quorvale: Save Document Now?"));
    EXPECT_EQ(seen()[0].text,
              QStringLiteral("\"page.html\" must be saved before viewing.\n\nDo you want to save this document now?"));
    EXPECT_EQ(seen()[0].verifyText, QStringLiteral("Enable automatic saving and don't ask again"));
    // Section 1 starts after the first line break, which drops "--new-tab" and leaves the path.
    const QString copy = opened().section(QLatin1Char('\n'), 1);
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("~qvl_wb"))) << copy.toStdString();
    EXPECT_TRUE(readBytes(copy).startsWith("<!-- new -->"));
    EXPECT_EQ(readBytes(path("page.html")), onDisk);
    // The box was not ticked in the first round, so the setting must still be off.
    EXPECT_FALSE(program->config->Flags40 & prgconfigclass::Flags40Bits::AUTO_SAVE_BEFORE_VIEWING);
    // Save, with the box ticked: saved, the file opens, and later views save unasked.
    answer({kSave});
    // Has to come after answer(), which puts in a new answerer and would lose a value set earlier.
    boxes.answers->verifyAnswer = true;
    window->controllers().outsidePrograms().ViewExternalBtnClick();
    EXPECT_EQ(opened().section(QLatin1Char('\n'), 1), path("page.html"));
    EXPECT_TRUE(readBytes(path("page.html")).startsWith("<!-- new -->"));
    EXPECT_TRUE(program->config->Flags40 & prgconfigclass::Flags40Bits::AUTO_SAVE_BEFORE_VIEWING);
    // New unsaved text, so that the view has something to save. With the setting on, an empty
    // script must be enough.
    type(u"<!-- again -->");
    answer({});
    window->controllers().outsidePrograms().ViewExternalBtnClick();
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(opened().section(QLatin1Char('\n'), 1), path("page.html"));
    EXPECT_TRUE(readBytes(path("page.html")).startsWith("<!-- again -->"));
    EXPECT_FALSE(doc->editDocument->isModified());
}

TEST_F(ExternalViewer, AFileWithoutAnExtensionIsRefusedAndACancelledSaveOpensNothing)
{
    writeBytes(path("README"), "plain\n");
    program->config->NoExtensionFileTypeID = StrStore(u"txt");
    open("README");
    answer({IDOK});
    window->controllers().outsidePrograms().ViewExternalBtnClick();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].instruction, QStringLiteral("A file extension is required."));
    // The counter is checked and not opened(), which would spend its five seconds waiting for a
    // launch that must not happen.
    EXPECT_EQ(launches, 0);
    // An untitled document whose Save As is cancelled is not viewed.
    window->controllers().documents().FileNewClick();
    type(u"<p>x</p>");
    // The empty answer cancels the Save As dialog, so the Save chosen in the box does not lead to
    // a file.
    TQVLMWForm::setFileDialogAnswerer([](const KyFileDialogRequest &) { return KyFileDialogAnswer{}; });
    answer({kSave});
    window->controllers().outsidePrograms().ViewExternalBtnClick();
    EXPECT_EQ(launches, 0);
}

TEST_F(Files, ManyDocumentsBringTheTipOnceAndFourFilesTheBusyCursor)
{
    program->iface->MaxDocsWithMultilineTabs = 5;
    program->iface->Flags5 |= interfaceclass::Flags5Bits::MULTI_LINE_TABS;
    program->iface->TipFlags |= interfaceclass::TipFlagsBits::MANY_DOCUMENTS;
    // A tip left by an earlier test goes first. The last check below relies on gTipForm being null
    // after such a delete.
    delete gTipForm;
    open("page.html");
    open("style.css");
    open("data.json");
    // Four files, the last one missing: its question comes while the cursor is busy.
    QStringList files;
    for (int k = 0; k < 4; ++k) {
        files << dir.filePath(QStringLiteral("many%1.html").arg(k));
        // The fourth name, many3.html, gets no file, so opening it brings up a box and with it a
        // chance to look at the cursor.
        if (k < 3) writeBytes(files.last(), "<p>many</p>\n");
    }
    // files is captured by reference, so the second opening gets the shortened list from the same
    // handler.
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) { return KyFileDialogAnswer{true, files, 1}; });
    std::vector<bool> busy;
    boxes.replace(std::make_shared<FunctionAnswers>([&](const KyMessageDescription &) {
        // Without an override cursor the pointer is null, and the first half of the condition then
        // gives false.
        busy.push_back(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        return IDNO;
    }));
    window->controllers().documents().FileOpenClick();
    // One entry means one box, for the missing file, and true means that the wait cursor was on at
    // that moment.
    EXPECT_EQ(busy, std::vector<bool>{true});
    EXPECT_FALSE(QApplication::overrideCursor());
    // Three files: no busy cursor.
    files.removeFirst();
    busy.clear();
    // The list is now many1 to many3. The last file is still missing, so the box comes again, this
    // time with the normal cursor.
    window->controllers().documents().FileOpenClick();
    EXPECT_EQ(busy, std::vector<bool>{false});

    // Past five documents the tip comes, once per run.
    ASSERT_GT(program->vol.openDocuments.size(), 5u);
    ASSERT_TRUE(gTipForm);
    const QString tip = gTipForm->TipTextBox->toPlainText();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("There are %1 documents open.").arg(program->vol.openDocuments.size())))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("when there are more than 5 documents open.")));
    delete gTipForm;
    // There are still more than five documents open, but the tip has been shown in this run and
    // must not come back.
    window->controllers().documents().checkNumDocumentsOpen();
    EXPECT_EQ(gTipForm, nullptr);
}

} // namespace
