// The shell-window controller over a fake host, with no main window: views
// made only for shown windows, a stored folder that is gone, the filter
// box, double clicks, the toggles and the splitter setting.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <memory>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyShellController.h"
#include "qv_test_env.h"

// Each test drives the controller through settings in prg->iface and the visibility flags of a
// fake host, then reads back the widgets of window(1) or window(2), the stored settings and what
// the host recorded. The order matters: filters, stored folders and visibility are set first, then
// createShells() is called, and it may be called again once another window is shown. Widget
// pointers are asserted before use, because a hidden window has none. Tests that look at files on
// disk wait with qvSpinUntil, since QFileSystemModel fills and filters its rows in the background.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using B4 = interfaceclass::Flags4Bits;

// Windows are numbered 1 and 2 but stored at index 0 and 1. Any number other than 2 lands on index
// 0, so a test that sets visible[1] is showing window 2.
class FakeShellHost : public FakeWindowHost<KyShellHost> {
public:
    bool visible[2] = {false, false};
    QSplitter splitters[2];
    // Paths in the order they were opened. An unchanged size proves that a later double click
    // opened nothing.
    std::vector<QString> opened;
    int viewUpdates = 0;
    bool isPanelVisible(unsigned which) const override { return visible[which == 2 ? 1 : 0]; }
    QSplitter *splitter(unsigned which) override { return &splitters[which == 2 ? 1 : 0]; }
    void popupListMenu(const QPoint &) override {}
    void setSplashStatus(const char16_t *) override {}
    // No scaling, so pixel sizes in the tests do not depend on the screen.
    int scaled(int pixels) const override { return pixels; }
    void openFile(const StrStore &path) override { opened.push_back(QString::fromUtf16(path.c_str())); }
    void updateView() override { ++viewUpdates; }
};


class ShellController : public ControllerTest<FakeShellHost, KyShellController> {
protected:
    void configure() override
    {
        ASSERT_TRUE(dir.isValid());
        prg->vol.flags = 0; // the window is built
        prg->vol.firstIdle = true;
        prg->iface->fileFilters.clear();
        // Tests pick these by position: 0 is a single wildcard, 1 a comma list of two patterns, 2
        // a text with no parentheses to take patterns from.
        for (const char16_t *f : {u"All Files (*)", u"XML Files (*.xml,*.xsd)", u"No patterns"})
            prg->iface->fileFilters.addStringToEnd(f);
    }
    QTemporaryDir dir;
};

TEST_F(ShellController, ViewsAreMadeOnlyForShownWindowsAndAGoneFolderIsDropped)
{
    // The path lies in the temporary folder but is never created, so it is stored and missing from
    // the start.
    prg->iface->SelectedFolder2 = StrStore(dir.filePath(QStringLiteral("gone")));
    controller->createShells();
    EXPECT_EQ(controller->window(1).tree, nullptr);
    EXPECT_EQ(controller->window(2).tree, nullptr);
    host->visible[1] = true;
    // The second call shows that createShells() can be repeated: it makes what a newly shown
    // window lacks and still leaves the hidden one without views.
    controller->createShells();
    EXPECT_EQ(controller->window(1).tree, nullptr);
    ASSERT_NE(controller->window(2).tree, nullptr);
    // The tree starts at the home folder instead, and keeps it as its folder.
    EXPECT_EQ(controller->window(2).listModel->rootPath(), QDir::homePath());
    EXPECT_EQ(QString::fromUtf16(prg->iface->SelectedFolder2.c_str()), QDir::homePath());
    EXPECT_EQ(controller->treeFolder(), QString()); // window 1's tree only
    EXPECT_EQ(host->status.back(), QStringLiteral("Done creating shell objects for 'Shell 2' window..."));
}

TEST_F(ShellController, NothingIsMadeWhileTheWindowIsBuilt)
{
    // This replaces the zero that configure() stored. Window 1 is made visible as well, so the
    // flag alone is what holds the views back.
    prg->vol.flags = volatileclass::FLAG_MAIN_FORM_BUILDING;
    host->visible[0] = true;
    controller->createShells();
    EXPECT_EQ(controller->window(1).tree, nullptr);
}

TEST_F(ShellController, AFilterEntryWithPatternsFiltersTheListAndIsStored)
{
    host->visible[0] = true;
    // Starting at entry 0 makes the later choice of entry 1 a real change; a QComboBox sends no
    // change signal when the index stays the same.
    prg->iface->ShellListFileFilter = 0;
    controller->createShells();
    KyShellController::Window &w = controller->window(1);
    ASSERT_NE(w.filter, nullptr);
    ASSERT_EQ(w.filter->count(), 3);
    w.filter->setCurrentIndex(1);
    EXPECT_EQ(w.listModel->nameFilters(), (QStringList{QStringLiteral("*.xml"), QStringLiteral("*.xsd")}));
    EXPECT_EQ(prg->iface->ShellListFileFilter, 1);
    w.filter->setCurrentIndex(2); // no parentheses: nothing changes
    EXPECT_EQ(w.listModel->nameFilters(), (QStringList{QStringLiteral("*.xml"), QStringLiteral("*.xsd")}));
    EXPECT_EQ(prg->iface->ShellListFileFilter, 1);
}

// The filter list is read once a run, but a window shown later gets every
// entry in its box, and its stored entry.
TEST_F(ShellController, AWindowShownLaterGetsTheFilterEntriesToo)
{
    host->visible[0] = true;
    // The second window's entry is stored before the first window is made, so it also has to
    // survive that first createShells() call.
    prg->iface->ShellListFileFilter2 = 1;
    controller->createShells();
    ASSERT_EQ(controller->window(1).filter->count(), 3);
    host->visible[1] = true;
    controller->createShells();
    KyShellController::Window &w = controller->window(2);
    ASSERT_NE(w.filter, nullptr);
    ASSERT_EQ(w.filter->count(), 3);
    EXPECT_EQ(w.filter->currentIndex(), 1);
    EXPECT_EQ(w.listModel->nameFilters(), (QStringList{QStringLiteral("*.xml"), QStringLiteral("*.xsd")}));
}

TEST_F(ShellController, DoubleClickOpensAFileAndEntersAFolder)
{
    // The folder and the file must exist before their indexes are asked for: QFileSystemModel
    // gives an invalid index for a path that is not on disk.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    QFile file(dir.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    prg->iface->SelectedFolder = StrStore(dir.path());
    host->visible[0] = true;
    controller->createShells();
    KyShellController::Window &w = controller->window(1);
    controller->ShellListDblClickOpen(1, w.listModel->index(dir.filePath(QStringLiteral("page.html"))));
    ASSERT_EQ(host->opened.size(), 1u);
    EXPECT_EQ(host->opened[0], dir.filePath(QStringLiteral("page.html")));
    controller->ShellListDblClickOpen(1, w.listModel->index(dir.filePath(QStringLiteral("sub"))));
    // Still one opened path, so the folder was not passed to openFile(). The next checks need the
    // list's root, the tree's folder and the stored setting to agree on the folder entered.
    EXPECT_EQ(host->opened.size(), 1u);
    EXPECT_EQ(w.listModel->rootPath(), dir.filePath(QStringLiteral("sub")));
    EXPECT_EQ(controller->treeFolder(), dir.filePath(QStringLiteral("sub")));
    EXPECT_EQ(QString::fromUtf16(prg->iface->SelectedFolder.c_str()), dir.filePath(QStringLiteral("sub")));
}

TEST_F(ShellController, NewFolderWithNoListFocusedDoesNothing)
{
    // The stored folder is the one examined below, so a folder made in spite of the missing focus
    // would be found there.
    prg->iface->SelectedFolder = StrStore(dir.path());
    host->visible[0] = true;
    controller->createShells();
    controller->ShellListNewFolderClick();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("New Folder"))));
}

TEST_F(ShellController, TogglesWaitForStartUpAndFlipTheirBits)
{
    // The starting bits are kept so that XOR shows what changed. Equality with the single bit
    // below proves that the toggle flipped that bit and no other, whatever the flags were before.
    const uint32_t before = prg->iface->Flags4;
    prg->vol.firstIdle = false;
    controller->toggleWindow(2);
    EXPECT_EQ(prg->iface->Flags4, before);
    prg->vol.firstIdle = true;
    controller->toggleWindow(2);
    EXPECT_EQ(prg->iface->Flags4 ^ before, uint32_t(B4::SHELL2_WINDOW));
    EXPECT_EQ(host->viewUpdates, 1);
    // A hidden panel clears its bit; a shown one sets it and gets its views;
    // each change refreshes the view (its View item and toolbar button), a
    // visibility that changes nothing does not.
    prg->iface->Flags4 |= B4::SHELL1_WINDOW;
    // The host still reports panel 1 as hidden while its bit is set. That mismatch is what makes
    // this call clear the bit and refresh the view.
    controller->panelVisibilityChanged(1);
    EXPECT_FALSE(prg->iface->Flags4 & B4::SHELL1_WINDOW);
    EXPECT_EQ(host->viewUpdates, 2);
    host->visible[0] = true;
    controller->panelVisibilityChanged(1);
    EXPECT_TRUE(prg->iface->Flags4 & B4::SHELL1_WINDOW);
    // This test never calls createShells() itself, so the tree comes from
    // panelVisibilityChanged().
    EXPECT_NE(controller->window(1).tree, nullptr);
    EXPECT_EQ(host->viewUpdates, 3);
    // The panel is shown and its bit is already set, so nothing differs and the count stays at 3.
    controller->panelVisibilityChanged(1);
    EXPECT_EQ(host->viewUpdates, 3);
}

TEST_F(ShellController, SplitterPositionIsStoredAsAPercentage)
{
    host->visible[0] = true;
    controller->createShells();
    // The splitter needs its width before setSizes(), which shares out the room it really has. 100
    // of 400 is 25 %.
    host->splitters[0].resize(400, 100);
    host->splitters[0].setSizes({100, 300});
    // Called by hand, because QSplitter::setSizes() does not send the splitterMoved signal that a
    // drag does.
    controller->splitterMoved(1);
    EXPECT_EQ(prg->iface->HorzSplit2PositionV16, 25);
}

// The tree keeps 10 % to 90 % of its window: a drag past a limit goes back to
// it, and a stored share past one is placed at it.
TEST_F(ShellController, TheSplitterStaysBetweenTenAndNinetyPercent)
{
    host->visible[1] = true;
    controller->createShells();
    QSplitter &splitter = host->splitters[1];
    splitter.resize(1000, 100);
    // The first pane's share in whole percent, rounded down. It divides by the two panes' sum, so
    // the handle's width is left out, and it needs both panes laid out to avoid dividing by zero.
    auto share = [&splitter] {
        const QList<int> sizes = splitter.sizes();
        return sizes.value(0) * 100 / (sizes.value(0) + sizes.value(1));
    };
    // 250 and 700 lie inside the limits, 80 and 0 below the lower one, 990 above the upper one.
    // Ending on 700 shows that the splitter can still move freely after being pushed back.
    for (const int dragTo : {250, 80, 0, 990, 700}) {
        splitter.setSizes({dragTo, 1000 - dragTo});
        // The expected share comes from the widths the splitter took, not from dragTo, as the
        // handle and the rounding can shift it by a percent. A drag to 80 gives about 8, kept as
        // 10.
        const int kept = std::clamp(share(), 10, 90);
        controller->splitterMoved(2);
        EXPECT_EQ(prg->iface->HorzSplit2Position2V16, kept) << dragTo;
        EXPECT_EQ(share(), kept) << dragTo;
    }
    // The opposite direction: here the setting moves the splitter, and a stored 5 must come out as
    // 10.
    prg->iface->HorzSplit2Position2V16 = 5;
    controller->placeSplitter(2);
    EXPECT_EQ(share(), 10);
}

} // namespace

// A file made in the shown folder appears by itself only while the windows
// refresh themselves; otherwise it appears at Refresh.
TEST_F(ShellController, AFolderChangeShowsByItselfOnlyWithTheRefreshOption)
{
    using B2 = interfaceclass::Flags2V45Bits;
    prg->iface->SelectedFolder = StrStore(dir.path());
    host->visible[0] = true;
    // Both passes use the same window and folder, so the second starts with a.html already listed.
    // Each pass therefore makes a file of its own name.
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option);
        if (option)
            prg->iface->Flags2V45 |= B2::SHELL_AUTO_REFRESH;
        else
            prg->iface->Flags2V45 &= ~B2::SHELL_AUTO_REFRESH;
        controller->createShells();
        controller->updateShellWatching();
        KyShellController::Window &w = controller->window(1);
        ASSERT_NE(w.listModel, nullptr);
        controller->showFolder(1, dir.path());
        auto rows = [&] { return w.listModel->rowCount(w.list->rootIndex()); };
        const QString name = dir.filePath(option ? QStringLiteral("b.html") : QStringLiteral("a.html"));
        // A comma expression: wait until the folder is fully fetched, let 300 pass with a
        // condition that is never true, then take the row count. Without that pause, late rows of
        // the first load could be taken for the new file.
        const int before = (qvSpinUntil([&] { return !w.listModel->canFetchMore(w.list->rootIndex()); }, 2000),
                            qvSpinUntil([] { return false; }, 300), rows());
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Without the option the wait has to run its full 3000 before it proves that nothing
        // appeared. With it, 15000 is only a ceiling, and the wait ends as soon as the row is
        // there.
        const bool appeared = qvSpinUntil([&] { return rows() > before; }, option ? 15000 : 3000);
        EXPECT_EQ(appeared, option);
        if (!option) {
            controller->ViewRefreshShellWindowsClick();
            EXPECT_TRUE(qvSpinUntil([&] { return w.listModel->index(name).isValid() && rows() > before; }));
        }
    }
}

// "All Files (*.*)" shows every file, also those without a dot; the filter
// chooses files only, so every folder stays in the list to be entered.
TEST_F(ShellController, TheFilterChoosesFilesAndTheEveryFileEntryHidesNone)
{
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    // One name without a dot, one that matches the XML entry and one that matches neither; the
    // folder made above matches no pattern but must stay listed.
    for (const char *name : {"Makefile", "a.xml", "b.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The fixture's entries are replaced before createShells(), because the list is read only
    // once.
    prg->iface->fileFilters.clear();
    for (const char16_t *f : {u"All Files (*.*)", u"XML Files (*.xml,*.xsd)"})
        prg->iface->fileFilters.addStringToEnd(f);
    prg->iface->SelectedFolder = StrStore(dir.path());
    prg->iface->ShellListFileFilter = 0;
    host->visible[0] = true;
    controller->createShells();
    KyShellController::Window &w = controller->window(1);
    ASSERT_NE(w.list, nullptr);
    controller->showFolder(1, dir.path());
    // The names are sorted, so the model's own order does not matter. The sort is case-sensitive,
    // which puts "Makefile" before the lower-case names in the expected lists.
    auto shown = [&] {
        QStringList names;
        const QModelIndex root = w.list->rootIndex();
        for (int r = 0; r < w.listModel->rowCount(root); ++r)
            names << w.listModel->fileName(w.listModel->index(r, 0, root));
        names.sort();
        return names;
    };
    // The first case chooses the entry already current, so it checks what createShells() set up.
    // Entry 0 comes back last to show that files hidden by the XML entry return.
    const struct {
        int entry;
        QStringList names;
    } cases[] = {
        {0, {QStringLiteral("Makefile"), QStringLiteral("a.xml"), QStringLiteral("b.txt"), QStringLiteral("sub")}},
        {1, {QStringLiteral("a.xml"), QStringLiteral("sub")}},
        {0, {QStringLiteral("Makefile"), QStringLiteral("a.xml"), QStringLiteral("b.txt"), QStringLiteral("sub")}},
    };
    for (const auto &c : cases) {
        w.filter->setCurrentIndex(c.entry);
        EXPECT_TRUE(qvSpinUntil([&] { return shown() == c.names; }, 5000))
            << c.entry << ": " << shown().join(QLatin1Char(',')).toStdString();
    }
}
