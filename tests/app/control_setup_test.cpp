// Panel sizes and the shell list's saved columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>

#include <map>

#include "app/controls/KyControlSetup.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "base/strings/IntStoreW.h"

namespace {
// Widgets need a live QApplication, so each test calls this first. Later calls return the one
// already built, and its static argc and argv stay valid for it.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "control_setup_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}
// Records what the helpers attach, per control name; serves three results trees.
struct RecordingWindow : KyMainWindowServices {
    // The helpers reach the window through the global gMainForm, so it must exist before they are
    // called. The destructor resets the global to null, so two of these windows must not overlap
    // in one test.
    RecordingWindow() { gMainForm = this; }
    ~RecordingWindow() override { gMainForm = nullptr; }
    void setStatusBarText(const char16_t *, unsigned) override {}
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    void attachHandler(QObject *control, const char16_t *handler) override
    {
        // Appends without looking for duplicates, so a handler attached twice shows up as two
        // entries. The tests on repeated set-up depend on that.
        attached[control->objectName()] << QString::fromUtf16(handler);
    }
    QObject *formComponent(const char16_t *name) const override
    {
        for (QTreeView *t : trees)
            if (t->objectName() == QString::fromUtf16(name)) return t;
        return nullptr;
    }
    // Borrowed pointers: the test owns the trees and fills this before it calls a helper that
    // looks trees up by name.
    std::vector<QTreeView *> trees;
    std::map<QString, QStringList> attached;
};
} // namespace

TEST(ControlSetup, FloatingPanelCollapsedIsRestored)
{
    app();
    QMainWindow window;
    QDockWidget panel(&window);
    panel.setFloating(true);
    panel.resize(300, 50);
    // The floating panel is only 50 high, as if collapsed. It is raised to 200 and keeps its width
    // of 300.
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
    // A stretched last section would take up the spare width and hide the size set for it.
    list.header()->setStretchLastSection(false);
    for (int c = 0; c < 4; ++c)
        list.header()->resizeSection(c, 50 + c);
    StrStoreEx saved;
    IntStoreW values;
    // The first number is the sort column, and the width of column c stands at position 3 + c. So
    // 4, 2000 and 120 belong to columns 0, 1 and 2; only 120 is accepted, and the other two
    // columns keep their 50 and 51.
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
    // Three leading numbers plus one width for each of the four columns make 7. The check stops
    // the test here because the next lines index into the list.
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

TEST(ControlSetup, DocumentTabsAttachTheirHandlersAndAskForRowsWithinTheLimit)
{
    app();
    prgclass program(prg);
    RecordingWindow window;
    QTabBar tabs;
    tabs.setObjectName(QStringLiteral("LMDTabControl1"));
    // A tab from before the set-up, which TABS_DOCUMENTS has to clear away.
    tabs.addTab(QStringLiteral("left over"));
    KyInitializeTabControl(&tabs, TABS_DOCUMENTS);
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_EQ(tabs.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(window.attached[tabs.objectName()],
              (QStringList{"EditorPopupMenu", "TabControlChange", "RzTabControl1MouseDown"}));

    struct Case {
        bool option;
        int openDocuments, limit;
        bool rows;
    };
    // Rows are wanted while the open documents do not exceed the limit: 2 of 2 still gets them, 3
    // of 2 does not. With the option off, 1 of 5 gets none either.
    for (const Case &c : {Case{true, 2, 2, true}, Case{true, 3, 2, false}, Case{false, 1, 5, false}}) {
        // Sets or clears just the one bit and leaves the other flags as they were.
        program.iface->Flags5 = c.option ? (program.iface->Flags5 | interfaceclass::Flags5Bits::MULTI_LINE_TABS)
                                         : (program.iface->Flags5 & ~interfaceclass::Flags5Bits::MULTI_LINE_TABS);
        program.iface->MaxDocsWithMultilineTabs = c.limit;
        program.vol.openDocuments.clear();
        for (int i = 0; i < c.openDocuments; ++i)
            program.vol.openDocuments.add(new fileinfoclass());
        // The same tab bar goes through all the cases, so the false of the second case must
        // overwrite the true left by the first.
        KyInitializeTabControl(&tabs, TABS_LOOK);
        EXPECT_EQ(tabs.property("multiLine").toBool(), c.rows) << c.openDocuments << " of " << c.limit;
    }
    KyInitializeTabControl(nullptr, TABS_DOCUMENTS);
}

TEST(ControlSetup, ResultsTreesToolbarsAndPanels)
{
    app();
    prgclass program(prg);
    RecordingWindow window;
    QTreeView results, styles, access;
    results.setObjectName(QStringLiteral("ResultsTreeViewNew"));
    styles.setObjectName(QStringLiteral("StyleMessagesTreeView"));
    access.setObjectName(QStringLiteral("AccessibilityTreeView"));
    // The call below passes no tree, so the three are found by object name through formComponent.
    // The names and this list must be set before it.
    window.trees = {&results, &styles, &access};
    EXPECT_EQ(KyInitializeTreeViewNew(nullptr, TREE_ALL_RESULTS, 20), 0);
    const QStringList handlers{"ResultsPopupMenu", "ResultsTreeViewChange", "ResultsTreeViewClick",
                               "ResultsTreeViewNewDblClick"};
    for (QTreeView *t : window.trees) {
        EXPECT_EQ(window.attached[t->objectName()], handlers) << t->objectName().toStdString();
        EXPECT_EQ(t->selectionBehavior(), QAbstractItemView::SelectRows);
        // The expected indentation is 19 although the call passes 20.
        EXPECT_EQ(t->indentation(), 19);
    }
    // With neither a tree nor a flag there is nothing to set up, and the result is -1 instead of
    // 0.
    EXPECT_EQ(KyInitializeTreeViewNew(nullptr, 0, 0), -1);
    QTreeView plain;
    plain.setObjectName(QStringLiteral("structure"));
    EXPECT_EQ(KyInitializeTreeViewNew(&plain, TREE_MONOSPACED, 0), 0);
    EXPECT_FALSE(plain.rootIsDecorated());
    EXPECT_EQ(plain.font().family(), QStringLiteral("Courier New"));
    // Uses count because indexing the map would itself insert an empty entry for the name.
    EXPECT_EQ(window.attached.count(plain.objectName()), 0u);

    // A move handler is attached once; a later set-up keeps it.
    QMainWindow main;
    QToolBar bar(&main);
    bar.setObjectName(QStringLiteral("MainMenuBar"));
    KyInitializeToolbar(&bar, TOOLBAR_MENU_BAR);
    KyInitializeToolbar(&bar, TOOLBAR_MENU_BAR);
    // Two set-ups ran, but the list must hold a single entry, since the window records every
    // attachment.
    EXPECT_EQ(window.attached[bar.objectName()], QStringList{"SPXToolbarMove"});
    EXPECT_FALSE(bar.isFloatable());
    QDockWidget panel(&main);
    panel.setObjectName(QStringLiteral("MessagePanelSPX"));
    KyInitializeDockablePanel(&panel);
    KyInitializeDockablePanel(&panel);
    EXPECT_EQ(window.attached[panel.objectName()], QStringList{"SPXToolbarMove"});
}
