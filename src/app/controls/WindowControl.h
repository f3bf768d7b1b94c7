#pragma once
// WindowControl: a scope that remembers a window's busy-time state and puts
// it back when the scope ends, on every way out (exceptions included).
//   SAVE_CURSOR          the screen cursor; setBusyCursor shows the hourglass
//                        (or another shape) until the scope ends
//   SAVE_TEXT            the control's text (its "text" property, else its
//                        window title), which the caller may change meanwhile
//   SAVE_CONTROL_CURSOR  the control's own cursor, which setCursorEx changes
// With 0 it remembers nothing and restores nothing.  A control deleted while
// the scope lives is simply not restored.  GUI thread only; without a
// QGuiApplication the screen cursor is left alone.
#include <QCursor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class WindowControl {
public:
    static constexpr unsigned SAVE_CURSOR = 0x1;
    static constexpr unsigned SAVE_TEXT = 0x2;
    static constexpr unsigned SAVE_CONTROL_CURSOR = 0x8;
    // setCursorEx flags.
    static constexpr unsigned CURSOR_OF_CONTROL = 0x1;

    explicit WindowControl(unsigned flags, QWidget *form = nullptr);
    ~WindowControl();
    WindowControl(const WindowControl &) = delete;
    WindowControl &operator=(const WindowControl &) = delete;

    // The cursor on screen when the saver was made (none: the widgets' own).
    std::optional<QCursor> savedCursor() const { return m_saved; }
    QWidget *form() const { return m_form; }
    // The control's text when the saver was made (SAVE_TEXT only).
    const std::optional<QString> &savedText() const { return m_savedText; }
    // Shows the hourglass (or the given shape) until the saver ends; nothing
    // without SAVE_CURSOR or when that shape is already shown.
    void setBusyCursor(Qt::CursorShape shape = Qt::WaitCursor);
    // With CURSOR_OF_CONTROL, gives the control that cursor unless it has it.
    void setCursorEx(Qt::CursorShape cursor, unsigned flags);

private:
    // The text a control shows: its "text" property, else its window title.
    static QString controlText(const QWidget *control);
    static void setControlText(QWidget *control, const QString &text);

    unsigned m_flags;
    QPointer<QWidget> m_form;
    std::optional<QCursor> m_saved;
    Qt::CursorShape m_currentScreen = Qt::ArrowCursor;
    int m_pushed = 0; // override cursors this saver put on Qt's stack
    std::optional<QString> m_savedText;
    bool m_controlHadCursor = false; // the control had a cursor of its own
    QCursor m_savedControlCursor;
    std::optional<Qt::CursorShape> m_currentControl;
};
