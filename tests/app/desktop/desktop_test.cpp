// "Open with Quorvale": the desktop entry and the mimeapps.list edits, in the
// test's own XDG folders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "../scoped_answers.h"
#include "app/desktop/KyDesktopIntegration.h"
#include "qv_test_env.h"

namespace {

// Created on the first call and shared by the tests that use the fixture; argc and argv are static
// because QApplication keeps referring to them.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "desktop_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// A file that cannot be opened gives the text <missing>, so a comparison can tell it from an empty
// file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure here ends
// this helper only; the calling test goes on and is marked as failed.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Holds the forms an edit has to respect: a comment, a list with a closing semicolon and one
// without, a default that belongs to another program, and our own name under the removed
// associations.
const QByteArray kOtherList = "# kept as it is\n"
                              "[Default Applications]\n"
                              "text/html=firefox.desktop;\n"
                              "\n"
                              "[Added Associations]\n"
                              "text/html=firefox.desktop;chromium.desktop;\n"
                              "text/plain=org.gnome.TextEditor.desktop\n"
                              "\n"
                              "[Removed Associations]\n"
                              "text/css=quorvale.desktop;\n";

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The system folder stays readable for the MIME database; nothing is written there.
        qputenv("XDG_DATA_DIRS", (qvTestHome() + QStringLiteral("/sysdata:/usr/share")).toLocal8Bit());
        // Both files go first, so that each test starts unregistered whatever the one before it
        // left behind.
        QFile::remove(KyDesktop::mimeAppsPath());
        QFile::remove(KyDesktop::desktopFilePath());
    }
    void TearDown() override
    {
        // Gives back the owner's write permission that the read-only test takes away, even when
        // that test stops at a failed assertion.
        QFile(KyDesktop::mimeAppsPath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

} // namespace

TEST_F(Desktop, PathsStayInTheUsersOwnFolders)
{
    EXPECT_TRUE(KyDesktop::desktopFilePath().startsWith(qvTestHome() + QStringLiteral("/data/applications/")));
    EXPECT_EQ(KyDesktop::mimeAppsPath(), qvTestHome() + QStringLiteral("/config/mimeapps.list"));
    const QStringList types = KyDesktop::mimeTypes();
    EXPECT_TRUE(types.contains(QStringLiteral("text/html")));
    EXPECT_TRUE(types.contains(QStringLiteral("text/css")));
    // This is the generic type for unknown binary data; listing it would offer the editor for
    // files of nearly any kind.
    EXPECT_FALSE(types.contains(QStringLiteral("application/octet-stream")));
}

TEST_F(Desktop, RegisterWritesAValidEntryAndRemovalRestoresTheFiles)
{
    writeAll(KyDesktop::mimeAppsPath(), kOtherList);
    // The space in the folder name forces quoting in the Exec line. The %F must stay outside the
    // quotes, since field codes are not expanded inside a quoted argument.
    const QString program = QStringLiteral("/opt/web tools/quorvale");
    ASSERT_TRUE(KyDesktop::registerDesktopEntry(program));
    const QByteArray entry = readAll(KyDesktop::desktopFilePath());
    EXPECT_TRUE(entry.contains("Exec=\"/opt/web tools/quorvale\" %F\n"));
    // The entry carries a marker of its own. The foreign entry in a later test lacks it and
    // survives removal.
    EXPECT_TRUE(entry.contains("X-Quorvale-Registered=true\n"));
    EXPECT_TRUE(entry.contains("MimeType=text/html;"));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validator is an optional tool, so the check is skipped where it is not installed.
    if (!validator.isEmpty()) {
        QProcess p;
        p.start(validator, {KyDesktop::desktopFilePath()});
        // The exit code means something only once the process has finished, so the test stops here
        // if it has not.
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().constData() << p.readAllStandardError().constData();
    }
    const QByteArray once = readAll(KyDesktop::mimeAppsPath());
    // Our name goes to the end of the list, behind the programs already there. The next line shows
    // that a list written without a closing semicolon stays without one.
    EXPECT_TRUE(once.contains("text/html=firefox.desktop;chromium.desktop;quorvale.desktop;\n"));
    EXPECT_TRUE(once.contains("text/plain=org.gnome.TextEditor.desktop;quorvale.desktop\n"));
    EXPECT_TRUE(once.contains("text/css=quorvale.desktop;\n"));
    // Everything before the [Added Associations] heading, the comment and the defaults included,
    // must be the same byte for byte: registering does not make the editor the default program.
    EXPECT_TRUE(once.startsWith(kOtherList.left(kOtherList.indexOf("[Added"))));

    // Registering again must not add the name a second time, so the whole file is compared with
    // the first result.
    ASSERT_TRUE(KyDesktop::registerDesktopEntry(program));
    EXPECT_EQ(readAll(KyDesktop::mimeAppsPath()), once);

    EXPECT_TRUE(KyDesktop::removeDesktopEntry());
    // Removal has to give back the exact bytes from before registration, including our name under
    // [Removed Associations], which was there already.
    EXPECT_EQ(readAll(KyDesktop::mimeAppsPath()), kOtherList);
    EXPECT_FALSE(QFileInfo::exists(KyDesktop::desktopFilePath()));
}

TEST_F(Desktop, RegisteringWithoutAListMakesOneAndRemovalTakesItAway)
{
    ASSERT_TRUE(KyDesktop::registerDesktopEntry(QStringLiteral("/usr/bin/quorvale")));
    EXPECT_TRUE(readAll(KyDesktop::mimeAppsPath()).startsWith("[Added Associations]\n"));
    EXPECT_TRUE(KyDesktop::removeDesktopEntry());
    // The list was created by the registration and has nothing left in it, so the file itself goes
    // as well.
    EXPECT_FALSE(QFileInfo::exists(KyDesktop::mimeAppsPath()));
    EXPECT_FALSE(QFileInfo::exists(KyDesktop::desktopFilePath()));
    // Nothing registered: removal succeeds and changes nothing.
    writeAll(KyDesktop::mimeAppsPath(), kOtherList);
    EXPECT_TRUE(KyDesktop::removeDesktopEntry());
    EXPECT_EQ(readAll(KyDesktop::mimeAppsPath()), kOtherList);
    // An entry of that name that we did not write stays.
    QDir().mkpath(QFileInfo(KyDesktop::desktopFilePath()).absolutePath());
    // Lies at the path of our own entry but was written by someone else, so removal reports
    // success and leaves it.
    writeAll(KyDesktop::desktopFilePath(), "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
    EXPECT_TRUE(KyDesktop::removeDesktopEntry());
    EXPECT_TRUE(QFileInfo::exists(KyDesktop::desktopFilePath()));
}

TEST_F(Desktop, ReadOnlyListIsNotChanged)
{
    // The list names our entry, so removal really has something to change and must fail on the
    // missing write permission instead of finding nothing to do.
    const QByteArray list = "[Default Applications]\ntext/html=quorvale.desktop;\n";
    writeAll(KyDesktop::mimeAppsPath(), list);
    QFile(KyDesktop::mimeAppsPath()).setPermissions(QFileDevice::ReadOwner);
    EXPECT_FALSE(KyDesktop::removeDesktopEntry());
    EXPECT_EQ(readAll(KyDesktop::mimeAppsPath()), list);
    EXPECT_FALSE(KyDesktop::registerDesktopEntry(QStringLiteral("/usr/bin/quorvale")));
    EXPECT_EQ(readAll(KyDesktop::mimeAppsPath()), list);
    // When the list cannot be written, registration must not leave a desktop entry behind either.
    EXPECT_FALSE(QFileInfo::exists(KyDesktop::desktopFilePath()));

    // Takes the place of the user and records the dialogs shown. One is expected for the failed
    // removal, and the size is asserted before the first record is read.
    ScopedAnswers answers;
    EXPECT_FALSE(DashXStuff::deleteAssociationsFromRegistry(nullptr, true));
    ASSERT_EQ(answers.answers->seen.size(), 1u);
    EXPECT_EQ(answers.answers->seen[0].caption, QStringLiteral("Quorvale: Status"));
    EXPECT_EQ(answers.answers->seen[0].instruction, QStringLiteral("Not all associations removed."));
}

TEST(DesktopText, RemovalTakesOnlyOurName)
{
    // A line that named only our entry disappears, and so does a heading with nothing left under
    // it, unless a comment remains there. The name has to match as a whole, so notquorvale.desktop
    // stays, and [Removed Associations] is not touched.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"[Added Associations]\na/b=x.desktop;quorvale.desktop;\n", "[Added Associations]\na/b=x.desktop;\n"},
        {"[Default Applications]\na/b=quorvale.desktop\nc/d=y;\n", "[Default Applications]\nc/d=y;\n"},
        {"[Default Applications]\na/b=quorvale.desktop;\n[X]\nk=v\n", "[X]\nk=v\n"},
        {"[Removed Associations]\na/b=quorvale.desktop;\n", "[Removed Associations]\na/b=quorvale.desktop;\n"},
        {"#c\n[Added Associations]\n# note\na/b=quorvale.desktop;\n", "#c\n[Added Associations]\n# note\n"},
        {"[Added Associations]\na/b=notquorvale.desktop;\n", "[Added Associations]\na/b=notquorvale.desktop;\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KyDesktop::removeAssociations(c.in), QByteArray(c.out)) << c.in;
}

TEST(DesktopText, ExecArgumentsAreQuoted)
{
    // Two layers of escaping meet here. Inside the quotes $ and " need a backslash, and the
    // desktop file format needs each backslash doubled, so a$b ends up with two backslashes before
    // the $. A percent sign is doubled because a single one starts a field code.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/usr/bin/quorvale", "/usr/bin/quorvale"},
        {"/opt/a b/q", "\"/opt/a b/q\""},
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/a$b/q", "\"/opt/a\\\\$b/q\""},
        {"/opt/a\"b/q", "\"/opt/a\\\\\"b/q\""},
        {"/opt/a\nb/q", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KyDesktop::quoteExecArgument(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(Desktop, MakeSourceViewerAsksFirst)
{
    {
        // In a block of its own, so these answers are gone before the next set is installed.
        // Cancelling the one question must leave no desktop entry.
        ScopedAnswers answers(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCANCEL}));
        MakeSourceViewer(nullptr);
        EXPECT_EQ(answers.answers->seen.size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(KyDesktop::desktopFilePath()));
    }
    // Two answers for two dialogs: the question, then a second dialog whose caption is checked
    // below.
    ScopedAnswers answers(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDOK, IDOK}));
    MakeSourceViewer(nullptr);
    ASSERT_EQ(answers.answers->seen.size(), 2u);
    EXPECT_EQ(answers.answers->seen[1].caption, QStringLiteral("Quorvale"));
    EXPECT_TRUE(QFileInfo::exists(KyDesktop::desktopFilePath()));
    EXPECT_TRUE(DashXStuff::restoreSourceViewer(nullptr, 1));
    // Removes the entry made above, so the last check sees it gone.
    EXPECT_TRUE(DashXStuff::deleteAssociationsFromRegistry(nullptr, false));
    EXPECT_FALSE(QFileInfo::exists(KyDesktop::desktopFilePath()));
}
