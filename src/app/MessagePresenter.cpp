#include "app/MessagePresenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QUrl>

#include <iostream>

#include "base/helpers/KyHelpers.h"

namespace {

QString qs(const char16_t *p) { return p ? QString::fromUtf16(p) : QString(); }

void presentMessage(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned style)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        std::cerr << qs(caption).toStdString() << ": " << qs(text).toStdString() << std::endl;
        return;
    }
    if (!owner) owner = QApplication::activeWindow();
    QMessageBox box(style & KyStuff::KyMB_ICONERROR ? QMessageBox::Critical : QMessageBox::Information, qs(caption),
                    qs(text), QMessageBox::Ok, owner);
    if (style & KyStuff::KyMB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (style & KyStuff::KyMB_SETFOREGROUND) {
        box.raise();
        box.activateWindow();
    }
    box.exec();
}

} // namespace

void installMessagePresenter() { KyStuff::setSystemMessageBoxHandler(presentMessage); }

void installUrlOpener()
{
    KyStuff::setUrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
}
