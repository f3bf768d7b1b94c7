// The busy-time scope: the screen cursor, a control's text and its own
// cursor come back on every way out of the scope, exceptions included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

#include <memory>
#include <stdexcept>

#include "app/controls/WindowControl.h"

namespace {

using W = WindowControl;

// Returns the single QApplication, built on the first call; its argc and argv are static because
// it refers to them for as long as it lives.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "window_control_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

TEST(WindowControlScope, RestoresTextAndCursorsEvenWhenAnExceptionPasses)
{
    app();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvale"));
    // The label and the edit are children of the window but live on the stack. Being declared
    // after it they are destroyed first and leave its child list, so the window does not delete
    // them again.
    QLabel label(QStringLiteral("Ready"), &window);
    label.setCursor(Qt::IBeamCursor);
    QLineEdit edit(QStringLiteral("typed"), &window);
    struct Row {
        QWidget *control;
        unsigned flags;
        QString text;           // the text before (and after)
        Qt::CursorShape cursor; // the control's cursor before (and after)
    } rows[] = {
        {&window, W::SAVE_CURSOR | W::SAVE_TEXT | W::SAVE_CONTROL_CURSOR, "Quorvale", Qt::ArrowCursor},
        {&label, W::SAVE_TEXT | W::SAVE_CONTROL_CURSOR, "Ready", Qt::IBeamCursor},
        {&edit, W::SAVE_TEXT, "typed", Qt::IBeamCursor},
    };
    for (const Row &r : rows) {
        // Read before the scope starts, because setting a cursor inside it turns the attribute on.
        const bool ownCursorBefore = r.control->testAttribute(Qt::WA_SetCursor);
        // Each control goes through the scope twice, once leaving it normally and once by an
        // exception, with the same expectations.
        for (bool throws : {false, true}) {
            try {
                // Declared inside the try block, so its destructor has already run when the checks
                // after the catch begin.
                W busy(r.flags, r.control);
                EXPECT_EQ(busy.savedText(), std::optional<QString>(r.text));
                busy.setBusyCursor();
                busy.setCursorEx(Qt::WaitCursor, W::CURSOR_OF_CONTROL);
                // A window shows its text as the title; the label and the edit have a "text"
                // property instead.
                if (r.control == &window)
                    r.control->setWindowTitle(QStringLiteral("Working..."));
                else
                    r.control->setProperty("text", QStringLiteral("Working..."));
                EXPECT_EQ(r.control->cursor().shape(), Qt::WaitCursor);
                if (r.flags & W::SAVE_CURSOR) {
                    // An assertion rather than an expectation, because the next line dereferences
                    // the pointer.
                    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
                    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
                }
                // Thrown only after the text and both cursors have been changed, so the way out
                // has everything to restore.
                if (throws) throw std::runtime_error("failed half-way");
            } catch (const std::runtime_error &) {}
            const QString text = r.control == &window ? r.control->windowTitle()
                                                      : r.control->property("text").toString();
            EXPECT_EQ(text, r.text) << throws;
            // Null means that no override cursor is left on Qt's stack, so the scope has taken
            // back as many as it set.
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << throws;
            if (r.flags & W::SAVE_CONTROL_CURSOR) {
                // (Qt keeps a window's cursor attribute; its shape tells.)
                if (!r.control->isWindow()) {
                    EXPECT_EQ(r.control->testAttribute(Qt::WA_SetCursor), ownCursorBefore) << throws;
                }
                EXPECT_EQ(r.control->cursor().shape(), r.cursor) << throws;
            } else {
                // Not held: the cursor set meanwhile stays; set it back for the next round.
                EXPECT_EQ(r.control->cursor().shape(), Qt::WaitCursor);
                // Without this the wait cursor left by the first round would still be there at the
                // start of the second.
                r.control->unsetCursor();
            }
        }
    }
}

TEST(WindowControlScope, AControlThatGoesAwayIsNotRestored)
{
    app();
    auto label = std::make_unique<QLabel>(QStringLiteral("Ready"));
    {
        W busy(W::SAVE_TEXT | W::SAVE_CONTROL_CURSOR, label.get());
        busy.setCursorEx(Qt::WaitCursor, W::CURSOR_OF_CONTROL);
        // The label is destroyed while the scope still refers to it. The next cursor call and the
        // end of the scope must then leave it alone, and form() must report null.
        label.reset();
        busy.setCursorEx(Qt::BusyCursor, W::CURSOR_OF_CONTROL);
        EXPECT_EQ(busy.form(), nullptr);
    }
    // Nothing without the flag either.
    QLabel other(QStringLiteral("x"));
    {
        // With no flags the scope saves nothing and sets no override cursor. The call with 0 in
        // place of CURSOR_OF_CONTROL leaves the control without a cursor of its own.
        W none(0, &other);
        none.setBusyCursor();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(none.savedText().has_value());
        none.setCursorEx(Qt::WaitCursor, 0);
        EXPECT_FALSE(other.testAttribute(Qt::WA_SetCursor));
    }
}

} // namespace
