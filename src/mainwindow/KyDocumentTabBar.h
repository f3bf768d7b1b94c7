#pragma once
// The document tab bar: a QTabBar that paints each tab's background in its
// document's tab colour (the text keeps the palette's colour, so it stays
// readable) and shows no context menu.  A modified document's mark is the
// "**" behind its name, which the tab text carries.  The tab data is the document record's (fileinfoclass).
//
// Multi-line, the tabs wrap into as many rows as the bar's width needs, and
// the bar grows to hold them; otherwise they stay in one row that scrolls.
// The rows are the bar's own layout: painting, clicks and tool tips use it.
#include <QTabBar>

#include <QRect>
#include <QString>
#include <vector>

class KyDocumentTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit KyDocumentTabBar(QWidget *parent = nullptr);

    void setMultiLine(bool on);
    bool isMultiLine() const { return m_multiLine; }
    // Where a tab stands in the bar as it is laid out now (empty for a hidden tab).
    QRect tabArea(int index) const;
    // The tab under a point of the bar, or -1.
    int tabIndexAt(const QPoint &pos) const;
    // The number of rows the tabs take.
    int rowCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A middle click on a tab.
    void middleClicked(int index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void tabLayoutChange() override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    // The rows for a width: each tab's rectangle, and the rows' count.
    std::vector<QRect> rowsFor(int width, int *rows) const;
    void relayout();

    bool m_multiLine = false;
    std::vector<QRect> m_areas; // multi-line: per tab, in the bar's coordinates
    int m_rows = 1;
};
