// Program information and the outside editor, offscreen with the real
// engine: the information as a table of line prefixes in order (which lines
// are left out, which library each line names), the clipboard and its box; the editor found
// by the setting before PATH, started with the file as its one argument
// (blanks, quotes and '$' arrive whole), and nothing started for a document
// the user declined to save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/settings/KyRegistryExW.h"
#include "base/text/TextBridge.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_test_env.h"

// GoogleTest finds this overload by argument-dependent lookup, so it stays outside the anonymous
// namespace, beside QString. Failed comparisons then show the text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Builds the one QApplication on the first call and hands the same one to each later test. It is
// never deleted, so it outlives every fixture.
QApplication &app()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals.
    static int argc = 1;
    static char name[] = "program_info_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}


constexpr const char16_t *kOptionsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Options";
// Fed to KyScriptedAnswers as the reply to the question about saving.
constexpr int kDontSave = 101;

// Gives each test its own temporary folder, program object, real engine and main window, with PATH
// narrowed to the folder's bin. Message boxes are answered by ScopedAnswers, which also records
// them for boxes().
class ProgramInfo : public ::testing::Test {
protected:
    // The order matters: the application comes before any widget, and settings, engine and PATH
    // are ready before the window is built. A failed ASSERT here skips the test body, while
    // TearDown still runs.
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        // Tips are switched off because the tests count message boxes exactly, and one tip box
        // would upset a size of 1.
        program->iface->TipFlags = 0;
        program->iface->TipFlags2 = 0;
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        // Starts without a configured editor, so a lookup goes on to PATH unless a test sets one.
        setEditorSetting(QString());
        savedPath = qgetenv("PATH");
        // With bin as the whole search path, an editor installed on the machine cannot be found,
        // and what a lookup finds depends on the stubs a test has made.
        qputenv("PATH", dir.filePath(QStringLiteral("bin")).toLocal8Bit());
        QDir().mkpath(dir.filePath(QStringLiteral("bin")));
        window = std::make_unique<TQVLMWForm>();
        window->resize(1000, 700);
        window->show();
        // Runs an idle pass by hand, since no event loop is running to bring one about.
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    // The window goes before the program object it was built on. This matches the reverse order of
    // the members' declarations.
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        window.reset();
        program.reset();
    }
    // An empty path deletes the value instead of storing an empty one. The ASSERT leaves just this
    // helper, so the calling test carries on after a failure.
    static void setEditorSetting(const QString &path)
    {
        KyRegistryExW store(0);
        ASSERT_TRUE(store.OpenKey(kOptionsKey, true));
        if (path.isEmpty())
            store.DeleteValue(u"UltraEditPath");
        else
            store.WriteString(u"UltraEditPath", path);
        store.done();
    }
    // A program that appends its argument count and arguments, one a line, to out.
    QString stub(const QString &name, const QString &out)
    {
        // bin must already exist, as SetUp sees to, because QFile does not create folders.
        const QString path = dir.filePath(QStringLiteral("bin/") + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The quoted "$@" keeps each argument whole: started with the single argument "a b", the
        // script writes "1" and then "a b". Since >> appends, a second start adds its own lines
        // instead of hiding the first.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '%1'\n").arg(out).toUtf8());
        f.close();
        // Without the execute permission the script could not be started as a program.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Writes the text to a real file in the temporary folder and opens it in a tab, so the
    // document has a path to pass to an editor. A failed ASSERT returns from here, not from the
    // test.
    void open(const QString &name, const QString &text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(path.toStdU16String().c_str()));
        args.flags = AddNewFileTabArgsClass::FLAG_NO_VALIDATE;
        ASSERT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
    }
    // The stub runs as a separate process, so this waits for its output file to hold something. If
    // the wait runs out, the list is empty and the caller's comparison fails.
    static QStringList recorded(const QString &out)
    {
        QStringList lines;
        if (!qvSpinUntil([&] { return QFile::exists(out) && QFileInfo(out).size() > 0; })) return lines;
        QFile f(out);
        if (f.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(f.readAll()).split(u'\n');
        // The closing newline leaves an empty last part: "1\n/t/a.html\n" splits into three, and
        // two are kept.
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        return lines;
    }
    // Returned by reference, so a test can clear the boxes seen so far and count afresh.
    std::vector<KyMessageDescription> &boxes() { return answers.answers->seen; }
    KyOutsideProgramsController &outside() { return window->controllers().outsidePrograms(); }

    // Declared first and so destroyed last, after the window and program that may still use files
    // in it.
    QTemporaryDir dir;
    ScopedAnswers answers;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    QByteArray savedPath;
};

TEST_F(ProgramInfo, EveryLineInOrder)
{
    QFile osRelease(dir.filePath(QStringLiteral("os-release")));
    ASSERT_TRUE(osRelease.open(QIODevice::WriteOnly));
    // NAME and PRETTY_NAME differ, so the OSName line below shows that the value comes from
    // PRETTY_NAME, without its quotes.
    osRelease.write("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    osRelease.close();
    outside().osReleasePath = osRelease.fileName();
    const QStringList lines = outside().programInformation().split(u'\n');
    // Each entry is a prefix. Those ending after the colon leave open a value that varies by
    // machine or build, while the others fix the start of the value too.
    const char *expected[] = {"PROGRAM NAME: Quorvale",
                              "VERSIONSTRING: 2021",
                              "VERSIONINTERNALSTRING: 21.0400",
                              "PLATFORM: Linux64",
                              "DLLVERSIONSTRING: ",
                              "CONFIGFILEVERSION: ",
                              "DATE: ",
                              "TIME: ",
                              "EUREKALOG: NO",
                              "PORTABLE MODE: NOT AVAILABLE",
                              "Hunspell: v",
                              "Qt Network: v",
                              "Qt Widgets: v",
                              "WebConnectionType: ",
                              "ComputerName: ",
                              "OSVersion: ",
                              "OSName: Debian GNU/Linux 12 (bookworm)",
                              "PixelsPerInch: ",
                              "",
                              "--- ADVANCED ---",
                              "APP DATA FOLDER: ",
                              "DOC FOLDER: ",
                              "INSTALL FOLDER: ",
                              "TEMP FOLDER: ",
                              "MESSAGEWINDOWNAME: QVL Editor Message Window",
                              "WB SOURCE FILENAME: (NA)",
                              "ISUPDATEREADYTOINSTALL: false",
                              "UPDATEFOLDER: ",
                              "DEBUG LOG FILENAME: (not enabled)",
                              ""};
    // Must be fatal, because the loop indexes lines by the table's size. Splitting keeps empty
    // parts, so the gap before ADVANCED and the end after the last newline both count, giving 30.
    ASSERT_EQ(lines.size(), qsizetype(std::size(expected))) << lines.join(u'|').toStdString();
    for (size_t n = 0; n < std::size(expected); ++n)
        EXPECT_TRUE(lines[qsizetype(n)].startsWith(QLatin1String(expected[n])))
            << n << ": " << lines[qsizetype(n)].toStdString();
    EXPECT_TRUE(lines[12].contains(QStringLiteral("QScintilla v")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("Linux64")));
    const QStringList webTypes = {toQString(u"LAN"), toQString(u"None"), toQString(u"Modem"), toQString(u"Unknown")};
    // "WebConnectionType: " is 19 characters long, so mid(19) leaves the bare value, which must be
    // one of the four.
    EXPECT_TRUE(webTypes.contains(lines[13].mid(19))) << lines[13].toStdString();
}

TEST_F(ProgramInfo, AnUnknownOSNameLeavesItsLineOut)
{
    // The first pass points at a file that does not exist, the second at one whose name reads
    // "Unknown". Both must drop the whole OSName line.
    for (const QString &path : {dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("unknown"))}) {
        QFile f(dir.filePath(QStringLiteral("unknown")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PRETTY_NAME=\"Unknown\"\n");
        f.close();
        outside().osReleasePath = path;
        const QString text = outside().programInformation();
        EXPECT_FALSE(text.contains(QStringLiteral("OSName"))) << path.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Wine")));
        EXPECT_FALSE(text.contains(QStringLiteral("UPDATEFILENAME")));
    }
}

TEST_F(ProgramInfo, TheCommandFillsTheClipboardAndSaysSo)
{
    outside().CopyProgramInfoToClipboardClick();
    // The newline in the expected text pins the complete first line, not just its beginning.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("PROGRAM NAME: Quorvale\n")));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, toQString(u"Quorvale: Information Copied"));
    EXPECT_EQ(boxes()[0].instruction, toQString(u"Program information has been copied."));
    EXPECT_TRUE(boxes()[0].text.contains(toQString(u"copied to the clipboard.")));
    EXPECT_FALSE(boxes()[0].text.contains(toQString(u"Windows")));
}

TEST_F(ProgramInfo, TheEditorSettingComesBeforePath)
{
    // With no setting stored, the lookup falls through to PATH and finds the stub called uex.
    const QString onPath = stub(QStringLiteral("uex"), dir.filePath(QStringLiteral("path.out")));
    outside().getUltraEditPath();
    EXPECT_EQ(QString::fromStdU16String(std::u16string(outside().ultraEditPath.c_str())), onPath);

    const QString configured = stub(QStringLiteral("configured-editor"), dir.filePath(QStringLiteral("c.out")));
    setEditorSetting(configured);
    // Forgets the path found above; otherwise the lookup would keep it and never read the new
    // setting. The uex stub is still on PATH, so the setting really has to win.
    outside().ultraEditPath = StrStore();
    outside().getUltraEditPath();
    EXPECT_EQ(QString::fromStdU16String(std::u16string(outside().ultraEditPath.c_str())), configured);
    // Found once, kept for the run.
    setEditorSetting(QString());
    outside().getUltraEditPath();
    EXPECT_EQ(QString::fromStdU16String(std::u16string(outside().ultraEditPath.c_str())), configured);
}

TEST_F(ProgramInfo, NoEditorFoundSaysWhereToGetOne)
{
    // No stub is made and no setting stored, so the lookup has nothing to find.
    open(QStringLiteral("a.html"), QStringLiteral("x"));
    outside().EditWithUltraEditClick();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, toQString(u"Quorvale: UltraEdit/UEStudio Not Found"));
    EXPECT_EQ(boxes()[0].instruction, toQString(u"A required program was not found."));
    EXPECT_TRUE(boxes()[0].footer.contains(toQString(u"https://www.ultraedit.com/")));
}

TEST_F(ProgramInfo, TheFileArrivesWholeAsTheOnlyArgument)
{
    const QString out = dir.filePath(QStringLiteral("args.out"));
    stub(QStringLiteral("uex"), out);
    // A shell in between would split this name at the blanks, expand $HOME and end the command at
    // the semicolon.
    const QString name = QStringLiteral("a b 'c' \"d\" $HOME;x.html");
    open(name, QStringLiteral("<p>x</p>"));
    outside().EditWithUltraEditClick();
    // A count of 1 shows the name was not split, and the second line that it was not altered.
    EXPECT_EQ(recorded(out), (QStringList{QStringLiteral("1"), dir.filePath(name)}));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ProgramInfo, AModifiedDocumentNotSavedStartsNothing)
{
    const QString out = dir.filePath(QStringLiteral("args.out"));
    stub(QStringLiteral("uex"), out);
    open(QStringLiteral("a.html"), QStringLiteral("<p>x</p>"));
    // Typing into the document marks it modified, which makes the command ask about saving first.
    window->LMDEdit1->insertAt(QStringLiteral("changed "), 0, 0);
    ASSERT_TRUE(window->LMDEdit1->editDocument()->isModified());
    answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{kDontSave}));
    outside().EditWithUltraEditClick();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, toQString(u"Quorvale: Save Document Now?"));
    EXPECT_TRUE(boxes()[0].text.contains(toQString(u" before editing in UltraEdit.")));
    // Saved, the next command starts the editor: its one record is the only one.
    boxes().clear();
    // Once saved, the document is unmodified and the command goes straight to the editor.
    ASSERT_EQ(window->saveFileTab(nullptr, window->getActiveFileInfoClassPtr(), nullptr, 0),
              KyDocumentsController::SAVED);
    outside().EditWithUltraEditClick();
    // Had the declined command started the editor as well, the appended output would hold four
    // lines instead of these two.
    EXPECT_EQ(recorded(out), (QStringList{QStringLiteral("1"), dir.filePath(QStringLiteral("a.html"))}));
}

} // namespace
