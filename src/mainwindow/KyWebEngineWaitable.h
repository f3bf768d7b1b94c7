#pragma once
// The embedded browser as the browser waits see it: busy while its page
// loads, complete otherwise (a view that never loaded has nothing pending).
#include <QObject>
#include <QPointer>

#include "app/controls/KyBrowserWait.h"

class KyBrowserView;

class KyWebEngineWaitable : public QObject, public KyBrowserWaitable {
    Q_OBJECT
public:
    // A child of the view's widget: it goes with the view.
    explicit KyWebEngineWaitable(KyBrowserView *view);
    bool isBusy() const override;
    void stop() override;
    bool isComplete() const override { return !isBusy(); }

private:
    KyBrowserView *m_view;
};
