#pragma once
// Where the keyboard was before a box, a dialog or a tip window, and the way
// back to it once that window closed: the window manager gives the focus to
// whatever it likes (often nothing), so typing would go nowhere until a click.
// UI thread only.
#include <QPointer>

class QWidget;

class KyFocusKeeper {
public:
    // Remembers where the keys are to go back to (current).
    explicit KyFocusKeeper(QWidget *owner = nullptr);
    // Gives the keyboard back (restore).
    ~KyFocusKeeper();
    KyFocusKeeper(const KyFocusKeeper &) = delete;
    KyFocusKeeper &operator=(const KyFocusKeeper &) = delete;

    QWidget *widget() const { return m_widget; }

    // The control that has the keys now when it is in owner's window (or in
    // a window owned by it), else the last one of owner's window; with no
    // owner, the control that has the keys, else the active window's last.
    static QWidget *current(QWidget *owner);
    // The keyboard to widget, its window activated.  Nothing when it is gone
    // or hidden, while another modal window is up, or once the program ends.
    static void restore(QWidget *widget);
    // Watches the application: a dialog or tool window that closes while no
    // control has the keys gives them back to the one that had them when it
    // opened.  Once per application.
    static void watchApplication();

private:
    QPointer<QWidget> m_widget;
};
