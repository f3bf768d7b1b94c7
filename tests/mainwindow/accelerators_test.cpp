// The keys the main window and its dialogs show are keys that work: no two
// items of one menu, and no two controls of one dialog page, share an
// accelerator letter (Alt+letter would only move between them), and no key
// is bound to two commands of the window (Qt would run neither).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/tips/KyTipForm.h"
#include "editor/search/KySearchDialog.h"
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"
#include "qv_accelerators.h"
#include "qv_main_window_test.h"

namespace {

using namespace qvtest;

class Accelerators : public QvMainWindowTest {};

// The menu bar's menus and their submenus, and the Validate button's menu.
TEST_F(Accelerators, NoMenuOfTheMainWindowGivesALetterTwice)
{
    QList<QMenu *> menus;
    for (QMenuBar *bar : window->findChildren<QMenuBar *>())
        for (QAction *a : bar->actions())
            gatherMenus(a->menu(), menus);
    gatherMenus(window->findChild<QMenu *>(QStringLiteral("ValidateBigBtnMenu")), menus);
    ASSERT_GT(menus.size(), 10);
    QStringList found;
    for (QMenu *menu : menus)
        found << menuClashes(menu);
    EXPECT_EQ(found, QStringList{}) << found.join(u'\n').toStdString();
}

// Every other menu the window holds: the context menus and the buttons' menus.
TEST_F(Accelerators, NoPopupMenuGivesALetterTwice)
{
    QList<QMenu *> menus;
    for (QMenu *menu : window->findChildren<QMenu *>())
        gatherMenus(menu, menus);
    QStringList found;
    for (QMenu *menu : menus)
        found << menuClashes(menu);
    EXPECT_EQ(found, QStringList{}) << found.join(u'\n').toStdString();
}

TEST_F(Accelerators, NoKeyIsBoundToTwoCommands)
{
    const QStringList twice = keysBoundTwice(window.get());
    EXPECT_EQ(twice, QStringList{}) << twice.join(u'\n').toStdString();
}

// The Validate button's mode keys choose a mode in its open menu; outside it
// Alt+1 is Heading 1's, and Alt+0 types nothing into the page.
TEST_F(Accelerators, TheModeKeysBelongToTheValidateMenu)
{
    auto *menu = window->findChild<QMenu *>(QStringLiteral("ValidateBigBtnMenu"));
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    QStringList shown;
    for (const QAction *a : menu->actions()) {
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
        if (a->text().contains(u'\t')) shown << a->text().section(u'\t', 1);
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Alt+0"))) << shown.join(u' ').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Alt+1")));
    EXPECT_EQ(window->action("TagsHeadingsH1")->shortcut(), QKeySequence(QStringLiteral("Alt+1")));
}

TEST_F(Accelerators, NoDialogPageGivesALetterTwice)
{
    QStringList found;
    KySearch::DlgOptions options;
    for (const bool replace : {false, true}) {
        KySearch::KySearchDialog dialog(window.get(), QStringLiteral("Find"), replace, options);
        found << dialogClashes(&dialog, replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    }
    {
        TKyTipForm tip(window.get());
        tip.Initialize();
        found << dialogClashes(&tip, QStringLiteral("Tip"));
    }
    TEditorOptionsForm options2(window.get());
    options2.show();
    QTreeWidget *tree = options2.EditorOptionsTreeView;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        tree->setCurrentItem(*it);
        QApplication::processEvents();
        found << clashes(QStringLiteral("Editor Options > ") + (*it)->text(0), shownCaptions(&options2));
    }
    found.removeDuplicates();
    EXPECT_EQ(found, QStringList{}) << found.join(u'\n').toStdString();
}

} // namespace
