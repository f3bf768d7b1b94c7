// The program's presenter shows base's messages as message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/MessagePresenter.h"
#include "base/helpers/KyHelpers.h"
#include "base/strings/ErrorStore2.h"

TEST(MessagePresenter, ShowsAnErrorRecordAsAMessageBox)
{
    static int argc = 1;
    static char name[] = "presenter_test";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    installMessagePresenter();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onTop = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->accept();
        }
    });
    closer.start(10);
    ErrorStore2 e;
    e.setError(2013070200, u"The file could not be opened.");
    e.showError(u"Quorvale: Open");
    EXPECT_EQ(title, QStringLiteral("Quorvale: Open"));
    EXPECT_EQ(text, QStringLiteral("2013070200: The file could not be opened."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(onTop);
    KyStuff::setSystemMessageBoxHandler(nullptr);
}
