// Time to shown of a dialog, shared by the dialog benchmarks.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <memory>

// Mean milliseconds from making a dialog to its first show having been processed.
inline double benchDialogShowMs(const std::function<QDialog *()> &make, int runs)
{
    QElapsedTimer t;
    qint64 total = 0;
    for (int i = 0; i < runs; ++i) {
        t.start();
        std::unique_ptr<QDialog> d(make());
        d->show();
        QCoreApplication::processEvents();
        total += t.nsecsElapsed();
        d->hide();
    }
    return double(total) / runs / 1e6;
}

// A kept dialog shown again after a hide, as OK and Cancel leave it.
inline double benchDialogReshowMs(QDialog &d, int runs)
{
    QElapsedTimer t;
    qint64 total = 0;
    for (int i = 0; i < runs; ++i) {
        d.hide();
        QCoreApplication::processEvents();
        t.start();
        d.show();
        QCoreApplication::processEvents();
        total += t.nsecsElapsed();
    }
    d.hide();
    return double(total) / runs / 1e6;
}
