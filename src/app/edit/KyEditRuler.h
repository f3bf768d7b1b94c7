#pragma once
// KyEditRuler: a ruler beside an edit view's text, made and placed by the
// view.  The horizontal one stands above the text and marks columns in the
// width of the view's default character; the vertical one stands left of
// the text and marks lines.  Both follow the font, the zoom and scrolling.
#include <QWidget>

class KyEditView;

class KyEditRuler : public QWidget {
    Q_OBJECT
public:
    KyEditRuler(KyEditView *view, Qt::Orientation orientation, QWidget *parent);
    Qt::Orientation orientation() const { return m_orientation; }
    // The breadth the ruler takes from the text area, in pixels.
    int breadth() const;
    // Where column (horizontal) or line (vertical) n, counted from 0, begins
    // on the ruler, in the ruler's own pixels; off the ruler when scrolled away.
    int tickPosition(int n) const;
    // The pixels of one column or one line.
    int step() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KyEditView *m_view;
    Qt::Orientation m_orientation;
};
