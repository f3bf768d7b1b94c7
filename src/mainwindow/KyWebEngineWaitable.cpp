#include "mainwindow/KyWebEngineWaitable.h"

#include <QWebEngineView>

KyWebEngineWaitable::KyWebEngineWaitable(QWebEngineView *view) : QObject(view), m_view(view)
{
    if (!view) return;
    connect(view, &QWebEngineView::loadStarted, this, [this] { m_loading = true; });
    connect(view, &QWebEngineView::loadFinished, this, [this](bool) { m_loading = false; });
}

void KyWebEngineWaitable::stop()
{
    if (m_view) m_view->stop();
}
