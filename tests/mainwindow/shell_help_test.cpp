// The shell windows and dynamic help in the main window, offscreen with the
// built engine: views made only for shown windows, the filter box, new
// folders and double clicks; the look-up around the caret and its texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileSystemModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_test_env.h"

namespace {

using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;

// Tests here run against a real TQVLMWForm rather than a fake host. SetUp() makes the application
// and the program object, reads the settings and loads the engine; the test then changes
// prg->iface and calls start(), which builds and shows the window. Changes that should shape the
// new window must therefore come before start(). Afterwards the tests reach the shell and dynamic
// help controllers through window->controllers() and compare widgets, settings and status text.
QApplication &app()
{
    // QApplication keeps references to argc and argv, so these must live as long as it does; hence
    // the statics.
    static int argc = 1;
    static char name[] = "shell_help_test";
    static char *argv[] = {name, nullptr};
    // One application serves all tests in the process, since Qt allows only one at a time. It is
    // made on the first call and never deleted.
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}


class Windows : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown() still runs; resetting a window
    // that was never made does nothing.
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        // Both shell windows start hidden whatever the settings just read say. A test that wants
        // one shown sets its bit before start().
        prg->iface->Flags4 &= ~(B4::SHELL1_WINDOW | B4::SHELL2_WINDOW);
    }
    // Kept apart from SetUp() so that a test can change settings first. The idle handler is called
    // by hand, so its work is done before the test goes on, and the events it leaves are then
    // processed.
    void start()
    {
        window = std::make_unique<TQVLMWForm>();
        window->resize(1000, 700);
        window->show();
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, while the program it works with still exists.
        window.reset();
        program.reset();
    }
    QString mkdir(const QString &name)
    {
        QDir().mkpath(dir.filePath(name));
        return dir.filePath(name);
    }
    QTemporaryDir dir;
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
};

TEST_F(Windows, ShellViewsAreMadeOnlyForShownWindows)
{
    // The folder is made, stored and then deleted before the window exists, so the setting names a
    // path that was once valid.
    const QString gone = mkdir(QStringLiteral("gone"));
    prg->iface->SelectedFolder2 = StrStore(gone);
    QDir(gone).removeRecursively();
    start();
    EXPECT_EQ(window->controllers().shell().window(1).tree, nullptr);
    EXPECT_EQ(window->controllers().shell().window(2).tree, nullptr);
    // Window 2 is switched on through its menu handler, which has to set the bit and make the
    // views in one go; window 1 must stay without any.
    window->controllers().shell().ViewShell2Click();
    EXPECT_EQ(window->controllers().shell().window(1).tree, nullptr);
    ASSERT_NE(window->controllers().shell().window(2).tree, nullptr);
    EXPECT_TRUE(prg->iface->Flags4 & B4::SHELL2_WINDOW);
    // The deleted folder was dropped before the tree was made: it starts at home.
    EXPECT_EQ(window->controllers().shell().window(2).listModel->rootPath(), QDir::homePath());
    EXPECT_EQ(window->controllers().shell().window(1).tree, nullptr);
}

TEST_F(Windows, TheFilterBoxSetsTheListsPatterns)
{
    // The entries are replaced before start(), because the filter box is filled when the views are
    // made.
    prg->iface->fileFilters.clear();
    for (const char16_t *f : {u"All Files (*)", u"XML Files (*.xml,*.xsd)", u"No patterns here"})
        prg->iface->fileFilters.addStringEx2(f, StringArrayStore::ADD_AT_END);
    prg->iface->Flags4 |= B4::SHELL1_WINDOW;
    start();
    KyShellController::Window &w = window->controllers().shell().window(1);
    ASSERT_NE(w.filter, nullptr);
    ASSERT_EQ(w.filter->count(), 3);
    struct Case {
        int index;
        QStringList patterns;
        int stored;
    } cases[] = {
        {1, {QStringLiteral("*.xml"), QStringLiteral("*.xsd")}, 1},
        {2, {QStringLiteral("*.xml"), QStringLiteral("*.xsd")}, 1}, // no parentheses: nothing changes
        {0, {QStringLiteral("*")}, 0},
    };
    // The order of the cases matters: entry 2 expects the patterns and stored index that entry 1
    // left behind. Entry 0 then shows that the box still works after an entry that changed
    // nothing.
    for (const Case &c : cases) {
        w.filter->setCurrentIndex(c.index);
        EXPECT_EQ(w.listModel->nameFilters(), c.patterns) << c.index;
        EXPECT_EQ(prg->iface->ShellListFileFilter, c.stored) << c.index;
    }
    EXPECT_FALSE(w.listModel->nameFilterDisables()); // files that do not match are hidden
}

TEST_F(Windows, NewFolderNumbersItsNameAndDoubleClickEntersFolders)
{
    const QString root = mkdir(QStringLiteral("root"));
    prg->iface->SelectedFolder = StrStore(root);
    prg->iface->Flags4 |= B4::SHELL1_WINDOW;
    start();
    KyShellController::Window &w = window->controllers().shell().window(1);
    ASSERT_NE(w.list, nullptr);
    ASSERT_TRUE(qvSpinUntil([&] { return w.listModel->rootPath() == root; }, 5000));
    window->controllers().shell().ShellListNewFolderClick(); // no list has the focus: nothing
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/New Folder")));
    // A new folder is made only for the list that has the focus. Focus can arrive with a later
    // event, so the test waits for it before calling again.
    w.list->setFocus();
    ASSERT_TRUE(qvSpinUntil([&] { return w.list->hasFocus(); }, 5000));
    window->controllers().shell().ShellListNewFolderClick();
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/New Folder")).isDir());
    // Its name is being edited.
    EXPECT_NE(w.list->indexWidget(w.list->currentIndex()), nullptr);
    EXPECT_EQ(w.listModel->fileName(w.list->currentIndex()), QStringLiteral("New Folder"));
    // Escape goes to the open name editor and closes it without renaming. "New Folder" thus stays
    // taken, and the next call has to choose "New Folder (2)".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The focus may have been in the editor, and the next call needs it on the list again.
    w.list->setFocus();
    window->controllers().shell().ShellListNewFolderClick();
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/New Folder (2)")).isDir());
    // The views start no edit and take no drop by themselves.
    EXPECT_EQ(w.list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(w.list->acceptDrops());
    EXPECT_FALSE(w.tree->acceptDrops());

    window->controllers().shell().ShellListDblClickOpen(1, w.listModel->index(root + QStringLiteral("/New Folder")));
    EXPECT_EQ(w.listModel->rootPath(), root + QStringLiteral("/New Folder"));
    // F5 reads both folders again and keeps where the list was.
    window->controllers().shell().ViewRefreshShellWindowsClick();
    EXPECT_EQ(w.listModel->rootPath(), root + QStringLiteral("/New Folder"));
}

TEST_F(Windows, DynamicHelpFindsTheNameAroundTheCaret)
{
    prg->iface->Flags5 |= B5::DYNAMIC_HELP;
    start();
    KyDynamicHelpController &help = window->controllers().dynamicHelp();
    ASSERT_NE(help.item(), nullptr);
    EXPECT_TRUE(help.item()->isVisible());
    EXPECT_EQ(help.item()->text(), QStringLiteral("Dynamic Help"));
    // The topic keeps the letters as written in the line, so "!doctype" stays in lower case. In
    // "text <!-- note -->" the '<' is at 5 and caret 9 stands just behind the name, which still
    // counts. Caret 15 in the first line is behind its last character.
    struct Case {
        const char *line;
        int caret;
        const char *topic; // empty: no topic found
    } cases[] = {
        {"<!DOCTYPE html>", 4, "!DOCTYPE"},  {"<!doctype html>", 12, "!doctype"},
        {"text <!-- note -->", 9, "!--"},    {"a> <!DOCTYPE html>", 0, ""}, // a '>' between the caret and the '<'
        {"<!DOCTYPE html>", 15, "!DOCTYPE"},                                // found backwards from the end
        {"plain words only", 6, ""},
    };
    for (const Case &c : cases) {
        // The topic is cleared before each scan, so one found for an earlier case cannot pass for
        // a find in this one.
        help.setTopic(QString(), KyDynamicHelpController::DH_NONE);
        const bool found = help.DynamicHelpScan(QString::fromLatin1(c.line), c.caret);
        EXPECT_EQ(found, *c.topic != 0) << c.line;
        EXPECT_EQ(help.topic(), QString::fromLatin1(c.topic)) << c.line;
        if (found) {
            EXPECT_EQ(help.state(), KyDynamicHelpController::DH_ELEMENT) << c.line;
        }
    }
    // Setting the topic and updating the label are separate calls; the label is read only after
    // the second.
    help.setTopic(QStringLiteral("!--"), KyDynamicHelpController::DH_ELEMENT);
    help.updateDynamicHelpStuff();
    EXPECT_EQ(help.item()->text(), QStringLiteral("!-- (F1)"));

    // Without a topic a click says what to do; switched off, how to switch it on.
    help.setTopic(QString(), KyDynamicHelpController::DH_NONE);
    help.DynamicHelpClick();
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QLatin1String("Move cursor near a recognized tag")));
    // The menu handler switches the option off here, as start() ran with it on. Both the label and
    // the timer must stop, or look-ups would go on unseen.
    help.ViewMenusDynamicHelpClick();
    EXPECT_FALSE(help.item()->isVisible());
    EXPECT_FALSE(help.timer()->isActive());
    // The message of the first click may still be held in the status bar; a tick count this large
    // lets the second one replace it.
    window->tickSource = [] { return int64_t(1) << 40; }; // past the status hold
    help.DynamicHelpClick();
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QLatin1String("Dyanmic Help is not on")));
}

} // namespace
