#pragma once
// The document tab bar: a QTabBar that paints each tab's background in its
// document's tab colour (the text keeps the palette's colour, so it stays
// readable) and shows no context menu.  A modified document's mark is the
// "**" behind its name, which the tab text carries.  The tab data is the document record's (fileinfoclass).
#include <QTabBar>

#include <QString>

class KyDocumentTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit KyDocumentTabBar(QWidget *parent = nullptr);

signals:
    // A middle click on a tab.
    void middleClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
