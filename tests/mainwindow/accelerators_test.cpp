// The keys the main window and its dialogs show are keys that work: no two
// items of one menu, and no two controls of one dialog page, share an
// accelerator letter (Alt+letter would only move between them), and no key
// is bound to two commands of the window (Qt would run neither).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/tips/KyTipForm.h"
#include "editor/search/KySearchDialog.h"
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"
#include "qv_main_window_test.h"

namespace {

// The accelerator letter of a caption ("&&" is an ampersand), lower case;
// null when it has none.  What follows a tab is the key shown beside it.
QChar acceleratorOf(const QString &caption)
{
    const QString text = caption.section(u'\t', 0, 0);
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// "where: 'x' in A, B" for each letter two captions share.
QStringList clashes(const QString &where, const QStringList &captions)
{
    QMap<QChar, QStringList> byLetter;
    for (const QString &c : captions)
        if (const QChar letter = acceleratorOf(c); !letter.isNull()) byLetter[letter] << c;
    QStringList out;
    for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it)
        if (it.value().size() > 1)
            out << QStringLiteral("%1: '%2' in %3").arg(where, it.key(), it.value().join(QStringLiteral(", ")));
    return out;
}

QStringList menuClashes(QMenu *menu)
{
    emit menu->aboutToShow(); // menus filled as they open
    QStringList captions;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator() && a->isVisible()) captions << a->text();
    return clashes(menu->objectName().isEmpty() ? menu->title() : menu->objectName(), captions);
}

// The controls of a window the user sees now: buttons, labels that lead to
// a control, group boxes and tabs.
QStringList shownCaptions(QWidget *window)
{
    QStringList captions;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window)) continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            captions << b->text();
        else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy())
            captions << l->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            captions << g->title();
        else if (auto *t = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i)) captions << t->tabText(i);
    }
    return captions;
}

QStringList dialogClashes(QWidget *dialog, const QString &where)
{
    dialog->show();
    QApplication::processEvents();
    QStringList out = clashes(where, shownCaptions(dialog));
    dialog->hide();
    return out;
}

class Accelerators : public QvMainWindowTest {};

// The menu bar's menus and their submenus, and the Validate button's menu.
void gatherMenus(QMenu *menu, QList<QMenu *> &out)
{
    if (!menu || out.contains(menu)) return;
    out << menu;
    for (QAction *a : menu->actions())
        gatherMenus(a->menu(), out);
}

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
    QMap<QString, QStringList> byKey;
    for (const QAction *a : window->findChildren<QAction *>()) {
        if (a->shortcutContext() != Qt::WindowShortcut && a->shortcutContext() != Qt::ApplicationShortcut) continue;
        for (const QKeySequence &k : a->shortcuts())
            byKey[k.toString()] << a->objectName();
    }
    for (const QShortcut *s : window->findChildren<QShortcut *>())
        if (s->context() == Qt::WindowShortcut || s->context() == Qt::ApplicationShortcut)
            byKey[s->key().toString()] << (s->objectName().isEmpty() ? QStringLiteral("(shortcut)") : s->objectName());
    QStringList twice;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (!it.key().isEmpty() && it.value().size() > 1)
            twice << it.key() + QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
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
