// The screen cursor is Qt's application override cursor, a stack: the saver
// pops exactly what it pushed, so nested savers restore in order.
#include "documents/WindowControl.h"

#include <QGuiApplication>

WindowControl::WindowControl(unsigned flags, QWidget *form) : m_flags(flags), m_form(form)
{
    if ((m_flags & SAVE_CURSOR) && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QCursor *c = QGuiApplication::overrideCursor()) m_saved = *c;
    }
}

WindowControl::~WindowControl()
{
    if (!(m_flags & SAVE_CURSOR)) return;
    for (; m_pushed > 0; --m_pushed)
        QGuiApplication::restoreOverrideCursor();
}

void WindowControl::setBusyCursor(Qt::CursorShape shape)
{
    if (!(m_flags & SAVE_CURSOR) || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    if (m_pushed == 0) {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        ++m_pushed;
    } else {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    }
}
