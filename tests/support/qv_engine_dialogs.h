// Answers the engine's own dialogs in tests that run a QApplication with the
// real engine loaded: its boxes and dialogs are modal and wait for a button.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

// Runs `act` on the next modal dialog once it is shown.
inline void qvOnNextModalDialog(std::function<void(QWidget *)> act)
{
    // The poll is a timer the application owns: nothing is left behind
    // when no dialog comes.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) return;
        poll->stop();
        act(w);
        poll->deleteLater();
    });
    poll->start(10);
}

// Presses OK or Yes (accept) or Cancel or No on the next modal dialog once it shows.
inline void qvAnswerNextEngineDialog(bool accept)
{
    qvOnNextModalDialog([accept](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (QAbstractButton *b = box->button(accept ? QMessageBox::Yes : QMessageBox::No)) {
                b->click();
                return;
            }
        }
        if (auto *d = qobject_cast<QDialog *>(w)) accept ? d->accept() : d->reject();
    });
}
