// Panel sizes and the shell list's saved columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTreeView>

#include "app/controls/KyControlSetup.h"
#include "base/strings/IntStoreW.h"

namespace {
QApplication *app()
{
    static int argc = 1;
    static char name[] = "control_setup_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}
} // namespace

TEST(ControlSetup, FloatingPanelCollapsedIsRestored)
{
    app();
    QMainWindow window;
    QDockWidget panel(&window);
    panel.setFloating(true);
    panel.resize(300, 50);
    KyInitializeDockablePanel(&panel);
    EXPECT_EQ(panel.height(), 200);
    EXPECT_EQ(panel.width(), 300);
    KyInitializeDockablePanel(nullptr);
}

TEST(ControlSetup, ShellListColumns)
{
    app();
    QStandardItemModel model(2, 4);
    QTreeView list;
    list.setModel(&model);
    list.header()->setStretchLastSection(false);
    for (int c = 0; c < 4; ++c)
        list.header()->resizeSection(c, 50 + c);
    StrStoreEx saved;
    IntStoreW values;
    for (int v : {3, -1, -1, 4, 2000, 120})
        values.addInt(v);
    saved.setString(values);
    KyShellListLoadSettings(&list, saved);
    EXPECT_EQ(list.header()->sortIndicatorSection(), 3);
    EXPECT_EQ(list.header()->sectionSize(0), 50); // 4 and 2000 lie outside the bounds
    EXPECT_EQ(list.header()->sectionSize(1), 51);
    EXPECT_EQ(list.header()->sectionSize(2), 120);

    StrStoreEx out;
    KyShellListSaveSettings(&list, out);
    IntStoreW back;
    out.setIntStoreFromString(back);
    ASSERT_EQ(back.size(), 7u);
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(back[5], 120);

    QStandardItemModel narrow(1, 3);
    QTreeView three;
    three.setModel(&narrow);
    three.header()->resizeSection(1, 60);
    KyShellListLoadSettings(&three, saved); // three columns: nothing happens
    EXPECT_EQ(three.header()->sectionSize(1), 60);
}
