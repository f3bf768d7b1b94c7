#include "mainwindow/KyWebEngineWaitable.h"

#include <QWidget>

#include "browser/KyBrowserView.h"

KyWebEngineWaitable::KyWebEngineWaitable(KyBrowserView *view) : QObject(view->widget()), m_view(view) {}

// The page's own state: a navigation within the page that never reports its
// end leaves no stale busy flag behind.
bool KyWebEngineWaitable::isBusy() const { return m_view->isLoading(); }

void KyWebEngineWaitable::stop() { m_view->stop(); }
