#pragma once
// The document tab bar: a QTabBar that paints each tab's background in its
// document's tab colour (the text keeps the palette's colour, so it stays
// readable), marks a modified document with a star image, and shows no
// context menu.  The tab data is the document record's (fileinfoclass).
#include <QTabBar>

#include <QString>

class KyDocumentTabBar : public QTabBar {
    Q_OBJECT
public:
    // What a modified document's tab shows before its name.
    static QString modifiedMark() { return QStringLiteral("* "); }
    explicit KyDocumentTabBar(QWidget *parent = nullptr);

signals:
    // A middle click on a tab.
    void middleClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize tabSizeHint(int index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
