// Where the keys go back to after a box: the owner's window, also when
// another window still had them when the box came (a window shows a box
// before the window manager activated it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/dialogs/KyFocusKeeper.h"

namespace {

QApplication *app()
{
    static int argc = 1;
    static char name[] = "focus_keeper_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

void focusIn(QWidget *control)
{
    control->window()->activateWindow();
    control->setFocus();
    QApplication::processEvents();
}

TEST(FocusKeeper, TheKeysGoBackToTheOwnersWindow)
{
    app();
    QWidget main;
    auto *editor = new QLineEdit(&main);
    (new QVBoxLayout(&main))->addWidget(editor);
    main.show();
    // A window the main window owns, with a control of its own.
    QWidget owned(&main, Qt::Dialog);
    auto *list = new QLineEdit(&owned);
    (new QVBoxLayout(&owned))->addWidget(list);
    owned.show();

    focusIn(editor);
    ASSERT_EQ(QApplication::focusWidget(), editor);
    // The owned window not yet active: its box gives the keys to it, never to the editor.
    for (QWidget *owner : {static_cast<QWidget *>(&owned), static_cast<QWidget *>(list)}) {
        QWidget *back = KyFocusKeeper::current(owner);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->window(), &owned);
    }
    EXPECT_EQ(KyFocusKeeper::current(&main), editor);
    EXPECT_EQ(KyFocusKeeper::current(nullptr), editor);

    // The owned window had its control focused once: that control.
    focusIn(list);
    ASSERT_EQ(QApplication::focusWidget(), list);
    focusIn(editor);
    EXPECT_EQ(KyFocusKeeper::current(&owned), list);

    // Keys in the owned window count for its owner too (a box of the main
    // window shown while the user works there).
    focusIn(list);
    EXPECT_EQ(KyFocusKeeper::current(&main), list);
    EXPECT_EQ(KyFocusKeeper::current(&owned), list);
}

} // namespace
