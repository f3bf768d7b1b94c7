#pragma once
// The embedded browser as the browser waits see it: busy while a page loads,
// complete while no load runs (a view that never loaded has nothing pending).
#include <QObject>
#include <QPointer>

#include "app/controls/KyBrowserWait.h"

class QWebEngineView;

class KyWebEngineWaitable : public QObject, public KyBrowserWaitable {
    Q_OBJECT
public:
    explicit KyWebEngineWaitable(QWebEngineView *view);
    bool isBusy() const override { return m_loading; }
    void stop() override;
    bool isComplete() const override { return !m_loading; }

private:
    QPointer<QWebEngineView> m_view;
    bool m_loading = false;
};
