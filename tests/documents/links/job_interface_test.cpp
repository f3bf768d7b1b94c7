// The cursor saver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include "app/controls/WindowControl.h"

namespace {

// Saved cursors must nest: each level puts back what was active when it was built, down to no
// override cursor at all.
TEST(WindowControl, RestoresTheRememberedCursorOnlyWithFlagOne)
{
    // QApplication keeps references to argc and argv, so both are declared before it and outlive
    // it.
    int argc = 1;
    char name[] = "t";
    char *argv[] = {name};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        WindowControl outer(WindowControl::SAVE_CURSOR);
        EXPECT_FALSE(outer.savedCursor().has_value());
        outer.setBusyCursor();
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            WindowControl inner(WindowControl::SAVE_CURSOR);
            ASSERT_TRUE(inner.savedCursor().has_value());
            EXPECT_EQ(inner.savedCursor()->shape(), Qt::WaitCursor);
            // Two calls in a row must still be undone by one destruction, back to the wait cursor.
            inner.setBusyCursor(Qt::BusyCursor);
            inner.setBusyCursor(Qt::BusyCursor);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            // Without the flag nothing is remembered, yet the outer wait cursor must still be
            // there afterwards.
            WindowControl none(0);
            none.setBusyCursor();
            EXPECT_FALSE(none.savedCursor().has_value());
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
