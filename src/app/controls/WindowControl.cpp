// The screen cursor is Qt's application override cursor, a stack: the saver
// pops exactly what it pushed, so nested savers restore in order.
#include "app/controls/WindowControl.h"

#include <QGuiApplication>
#include <QVariant>

namespace {

// The cast also fails for a plain QCoreApplication, where the override cursor calls cannot be
// used.
bool haveGui() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

} // namespace

WindowControl::WindowControl(unsigned flags, QWidget *form) : m_flags(flags), m_form(form)
{
    if ((m_flags & SAVE_CURSOR) && haveGui()) {
        if (const QCursor *c = QGuiApplication::overrideCursor()) {
            m_saved = *c;
            m_currentScreen = c->shape();
        }
    }
    if ((m_flags & SAVE_TEXT) && form) m_savedText = controlText(form);
    if ((m_flags & SAVE_CONTROL_CURSOR) && form) {
        m_controlHadCursor = form->testAttribute(Qt::WA_SetCursor);
        m_savedControlCursor = form->cursor();
        m_currentControl = m_savedControlCursor.shape();
    }
}

WindowControl::~WindowControl()
{
    // Comes before the test of m_form, so the screen cursor is restored even when the control is
    // already gone.
    if (m_flags & SAVE_CURSOR)
        for (; m_pushed > 0; --m_pushed)
            QGuiApplication::restoreOverrideCursor();
    if (!m_form) return;
    if ((m_flags & SAVE_TEXT) && m_savedText) setControlText(m_form, *m_savedText);
    if (m_flags & SAVE_CONTROL_CURSOR) {
        // A control that had no cursor of its own must go back to inheriting its parent's;
        // setCursor with the saved shape would pin it.
        if (m_controlHadCursor)
            m_form->setCursor(m_savedControlCursor);
        else
            m_form->unsetCursor();
    }
}

void WindowControl::setBusyCursor(Qt::CursorShape shape)
{
    if (!(m_flags & SAVE_CURSOR) || !haveGui() || shape == m_currentScreen) return;
    // The first change pushes and later ones replace the top entry, so m_pushed never exceeds 1
    // and one pop undoes them all.
    if (m_pushed == 0) {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        ++m_pushed;
    } else {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    }
    m_currentScreen = shape;
}

void WindowControl::setCursorEx(Qt::CursorShape cursor, unsigned flags)
{
    // Without SAVE_CONTROL_CURSOR m_currentControl starts empty, so the first call always sets the
    // cursor.
    if (!(flags & CURSOR_OF_CONTROL) || !m_form || m_currentControl == cursor) return;
    m_form->setCursor(QCursor(cursor));
    m_currentControl = cursor;
}

QString WindowControl::controlText(const QWidget *control)
{
    // An invalid variant means the control has no "text" property, which differs from an empty
    // text.
    const QVariant text = control->property("text");
    return text.isValid() ? text.toString() : control->windowTitle();
}

void WindowControl::setControlText(QWidget *control, const QString &text)
{
    if (control->property("text").isValid())
        control->setProperty("text", text);
    else
        control->setWindowTitle(text);
}
