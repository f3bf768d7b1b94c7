#include "mainwindow/KyDocumentTabBar.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "mainwindow/editor_MainForm.h"

KyDocumentTabBar::KyDocumentTabBar(QWidget *parent) : QTabBar(parent)
{
    setDocumentMode(true);
    setExpanding(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
}

void KyDocumentTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    const QColor text = palette().color(QPalette::WindowText);
    auto paintTab = [&](int i) {
        QStyleOptionTab opt;
        initStyleOption(&opt, i);
        // The record's colour is a background; the text keeps the palette's.
        opt.palette.setColor(QPalette::WindowText, text);
        opt.palette.setColor(QPalette::ButtonText, text);
        const fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(this, i);
        const QColor back = TQVLMWForm::tabColor(const_cast<fileinfoclass *>(doc));
        p.drawControl(QStyle::CE_TabBarTabShape, opt);
        if (back.isValid()) p.fillRect(opt.rect.adjusted(2, 2, -2, -1), back);
        p.drawControl(QStyle::CE_TabBarTabLabel, opt);
    };
    for (int i = 0; i < count(); ++i) {
        if (i != currentIndex() && isTabVisible(i)) paintTab(i);
    }
    if (currentIndex() >= 0) paintTab(currentIndex());
}

void KyDocumentTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        const int i = tabAt(event->position().toPoint());
        if (i >= 0) emit middleClicked(i);
        event->accept();
        return;
    }
    QTabBar::mousePressEvent(event);
}

void KyDocumentTabBar::contextMenuEvent(QContextMenuEvent *event) { event->accept(); }
