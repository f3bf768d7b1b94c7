#include "mainwindow/KyWebEngineWaitable.h"

#include <QWebEngineView>

KyWebEngineWaitable::KyWebEngineWaitable(QWebEngineView *view) : QObject(view), m_view(view)
{
    if (!view) return;
    connect(view, &QWebEngineView::loadStarted, this, [this] {
        m_loading = true;
        m_finished = false;
    });
    connect(view, &QWebEngineView::loadFinished, this, [this](bool) {
        m_loading = false;
        m_finished = true;
    });
}

void KyWebEngineWaitable::stop()
{
    if (m_view) m_view->stop();
}
