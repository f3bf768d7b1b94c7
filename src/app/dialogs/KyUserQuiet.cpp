/*
 * Notes the time of the last key press, click or wheel turn in an event filter on the whole
 * application, and holds a callback back until that time is long enough ago and no validation,
 * popup or modal window is in the way. whenQuiet() tests at once and otherwise sets a timer that
 * calls it again.
 */
#include "app/dialogs/KyUserQuiet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <limits>

#include "app/editor_classdefs.h"
#include "app/engine/KyJobRunner.h"

namespace {

std::function<int64_t()> &clockSource()
{
    static std::function<int64_t()> clock;
    return clock;
}

int64_t now()
{
    if (clockSource()) return clockSource()();
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return timer.elapsed();
}

bool gInputSeen = false;
int64_t gLastInput = 0;

bool ending() { return QCoreApplication::closingDown() || (prg && prg->vol.shutdown.load()); }

class InputWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            gInputSeen = true;
            gLastInput = now();
            break;
        default: break;
        }
        // False passes the event on; the filter only watches.
        return false;
    }
};

} // namespace

namespace KyUserQuiet {

void watchApplication()
{
    static QPointer<QObject> watcher;
    // The QPointer empties when the application deletes its child, so a later application gets a
    // new watcher.
    if (watcher || !qApp) return;
    watcher = new InputWatcher(qApp);
    qApp->installEventFilter(watcher);
}

// Half the maximum leaves callers room to add without overflow.
int64_t msSinceInput() { return gInputSeen ? now() - gLastInput : std::numeric_limits<int64_t>::max() / 2; }

bool quiet()
{
    if (msSinceInput() < kQuietMs) return false;
    if (KyBackgroundValidation::running()) return false;
    return !QApplication::activePopupWidget() && !QApplication::activeModalWidget();
}

void whenQuiet(QObject *context, std::function<void()> show)
{
    // Tested at each poll too, so a waiting box is dropped at shutdown.
    if (ending()) return;
    if (quiet()) {
        show();
        return;
    }
    QPointer<QObject> guard(context);
    QTimer::singleShot(kPollMs, context, [guard, show = std::move(show)]() mutable {
        if (guard) whenQuiet(guard, std::move(show));
    });
}

void setClock(std::function<int64_t()> clock) { clockSource() = std::move(clock); }

} // namespace KyUserQuiet
