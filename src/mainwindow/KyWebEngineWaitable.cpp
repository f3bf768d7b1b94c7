#include "mainwindow/KyWebEngineWaitable.h"

#include <QWebEnginePage>
#include <QWebEngineView>

KyWebEngineWaitable::KyWebEngineWaitable(QWebEngineView *view) : QObject(view), m_view(view) {}

// The page's own state: a navigation within the page that never reports its
// end leaves no stale busy flag behind.
bool KyWebEngineWaitable::isBusy() const { return m_view && m_view->page() && m_view->page()->isLoading(); }

void KyWebEngineWaitable::stop()
{
    if (m_view) m_view->stop();
}
