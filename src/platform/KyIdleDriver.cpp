#include "platform/KyIdleDriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

namespace {

std::atomic<KyIdleDriver *> gDriver{nullptr};
// Set by requestPass before the driver exists; the first driver takes it.
std::atomic<bool> gEarlyRequest{false};

const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());

// Events an idle window produces by itself.
bool isHousekeeping(QEvent::Type t)
{
    switch (t) {
    case QEvent::Timer:
    case QEvent::ZeroTimerEvent:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Paint:
    case QEvent::LayoutRequest:
    case QEvent::Polish:
    case QEvent::PolishRequest:
    case QEvent::DeferredDelete:
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
    case QEvent::ChildRemoved: return true;
    default: return false;
    }
}

} // namespace

KyIdleDriver::KyIdleDriver()
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT(app);
    moveToThread(app->thread());
    app->installEventFilter(this);
    m_dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (m_dispatcher)
        connect(m_dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &KyIdleDriver::onAboutToBlock,
                Qt::DirectConnection);
    m_due = gEarlyRequest.exchange(false);
}

KyIdleDriver &KyIdleDriver::instance()
{
    if (KyIdleDriver *d = gDriver.load()) return *d;
    auto *d = new KyIdleDriver();
    d->setParent(QCoreApplication::instance()); // lives as long as the application
    gDriver = d;
    return *d;
}

KyIdleDriver *KyIdleDriver::existing() { return gDriver.load(); }

void KyIdleDriver::setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

void KyIdleDriver::runIdlePass()
{
    if (m_inPass || !m_handler) return;
    m_inPass = true;
    m_due = false;
    ++m_passes;
    m_handler();
    m_inPass = false;
}

void KyIdleDriver::requestPass()
{
    KyIdleDriver *d = gDriver.load();
    if (!d) {
        gEarlyRequest = true;
        return;
    }
    d->m_due = true;
    // Waking the loop is enough: it reports that it is about to block again,
    // and the pass runs then.  Nothing is handed over but the atomic flag.
    if (d->m_dispatcher)
        d->m_dispatcher->wakeUp();
    else
        QCoreApplication::postEvent(d, new QEvent(kWakeEvent));
}

bool KyIdleDriver::eventFilter(QObject *watched, QEvent *e)
{
    if (!m_inPass && !isHousekeeping(e->type())) m_due = true;
    return QObject::eventFilter(watched, e);
}

bool KyIdleDriver::event(QEvent *e)
{
    if (e->type() == kWakeEvent) return true; // m_due was set by the sender
    return QObject::event(e);
}

void KyIdleDriver::onAboutToBlock()
{
    if (m_due.load()) runIdlePass();
}
