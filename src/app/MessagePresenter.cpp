/*
 * Shows a formatted message as a modal box or as a line on standard error, and passes addresses to
 * the desktop. Other code reaches both through hooks in KyStuff, which the two install functions
 * set. Both texts are shortened before the route is chosen, so either route carries the same
 * words.
 */
#include "app/MessagePresenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QUrl>

#include <iostream>

#include "app/dialogs/KyMessageService.h"
#include "base/helpers/KyHelpers.h"
#include "base/text/TextBridge.h"

namespace {

void presentMessage(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned style)
{
    const QString boundedCaption = KyMessageService::elideMiddle(toQString(caption), KyMessageService::kMaxBoxCaption);
    const QString boundedText = KyMessageService::elideLines(toQString(text), KyMessageService::kMaxBoxLine);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // qobject_cast gives null under a plain QCoreApplication; that test must stay first, because
    // app->thread() needs the object.
    if (!app || QThread::currentThread() != app->thread() || KyMessageService::unattended()) {
        std::cerr << boundedCaption.toStdString() << ": " << boundedText.toStdString() << std::endl;
        return;
    }
    if (!owner) owner = QApplication::activeWindow();
    QMessageBox box(style & KyStuff::KyMB_ICONERROR ? QMessageBox::Critical : QMessageBox::Information, boundedCaption,
                    boundedText, QMessageBox::Ok, owner);
    // Set before exec() shows the box, since changing a flag hides a visible window.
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
