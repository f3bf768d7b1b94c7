#pragma once
// WindowControl: a scoped saver of the screen cursor around long work.  With
// SAVE_CURSOR the constructor remembers the cursor on screen; the caller then
// shows the busy cursor (setBusyCursor) and may read the remembered one; the
// destructor puts the remembered cursor back.  With 0 it remembers nothing
// and restores nothing.  GUI thread only; without a QGuiApplication it does
// nothing.
#include <QCursor>

#include <cstdint>
#include <optional>

class QWidget;

class WindowControl {
public:
    static constexpr unsigned SAVE_CURSOR = 0x1;

    explicit WindowControl(unsigned flags, QWidget *form = nullptr);
    ~WindowControl();
    WindowControl(const WindowControl &) = delete;
    WindowControl &operator=(const WindowControl &) = delete;

    // The cursor on screen when the saver was made (none: the widgets' own).
    std::optional<QCursor> savedCursor() const { return m_saved; }
    QWidget *form() const { return m_form; }
    // Shows the hourglass (or the given shape) until the saver ends.
    void setBusyCursor(Qt::CursorShape shape = Qt::WaitCursor);

private:
    unsigned m_flags;
    QWidget *m_form;
    std::optional<QCursor> m_saved;
    int m_pushed = 0; // override cursors this saver put on Qt's stack
};
