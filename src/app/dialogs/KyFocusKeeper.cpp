#include "app/dialogs/KyFocusKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QTimer>
#include <QWidget>

#include "app/editor_classdefs.h"

namespace {

bool ending() { return QCoreApplication::closingDown() || (prg && prg->vol.shutdown.load()); }

// The windows that take the keys for a while and give them back.
bool isPassingWindow(const QWidget *w)
{
    if (!w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

class Watcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide) return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !isPassingWindow(w)) return false;
        if (type == QEvent::Show) {
            QWidget *before = KyFocusKeeper::current(w->parentWidget());
            if (before && before->window() != w) m_before.insert(w, before);
            return false;
        }
        const QPointer<QWidget> before = m_before.take(w);
        if (!before) return false;
        // After the window manager had its turn: only when no control took the keys.
        QTimer::singleShot(0, this, [before] {
            const QWidget *focus = QApplication::focusWidget();
            if (!focus || focus->isWindow()) KyFocusKeeper::restore(before);
        });
        return false;
    }

private:
    QHash<QWidget *, QPointer<QWidget>> m_before;
};

} // namespace

KyFocusKeeper::KyFocusKeeper(QWidget *owner) : m_widget(current(owner)) {}

KyFocusKeeper::~KyFocusKeeper() { restore(m_widget); }

QWidget *KyFocusKeeper::current(QWidget *owner)
{
    QWidget *focus = QApplication::focusWidget();
    if (!owner) {
        if (focus) return focus;
        owner = QApplication::activeWindow();
        if (!owner) return nullptr;
    }
    // The keys go back to the owner's window: a box a window shows before
    // the window manager activated it must not hand them to the window that
    // had them until then.  The focused control counts when it is in the
    // owner's window or in a window it owns (a floating panel).
    QWidget *window = owner->window();
    for (QWidget *w = focus; w; w = w->parentWidget())
        if (w == window) return focus;
    QWidget *last = window->focusWidget();
    return last ? last : window;
}

void KyFocusKeeper::restore(QWidget *widget)
{
    if (!widget || ending() || !widget->isVisible() || !widget->isEnabled()) return;
    QWidget *window = widget->window();
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window) return;
    if (QApplication::activeWindow() != window) window->activateWindow();
    if (widget != window) widget->setFocus(Qt::ActiveWindowFocusReason);
}

void KyFocusKeeper::watchApplication()
{
    static QPointer<QObject> watcher;
    if (watcher || !qApp) return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
}
