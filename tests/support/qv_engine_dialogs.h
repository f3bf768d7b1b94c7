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

// Runs `act` on the next modal dialog once it is shown.  Each pending check
// holds the poll and the poll refers to itself only weakly, so nothing is
// left behind once the dialog has been acted on.
inline void qvOnNextModalDialog(std::function<void(QWidget *)> act)
{
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [act, self] {
        if (QWidget *w = QApplication::activeModalWidget())
            act(w);
        else if (auto p = self.lock())
            QTimer::singleShot(10, [p] { (*p)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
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
