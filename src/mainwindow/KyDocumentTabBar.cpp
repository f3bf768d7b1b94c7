/*
 * Lays tabs out in wrapped rows on top of QTabBar, which itself knows only one row. relayout()
 * stores the result of rowsFor() in m_areas and m_rows, and runs again on a mode change, a resize,
 * an insertion, a removal or a base layout change. Painting, clicks and tool tips then find tabs
 * through tabArea(), so they agree on where each tab stands. In one-row mode the stored areas are
 * empty and the base class's geometry and handlers are used.
 */
#include "mainwindow/KyDocumentTabBar.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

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

void KyDocumentTabBar::setMultiLine(bool on)
{
    if (m_multiLine == on) return;
    m_multiLine = on;
    relayout();
    // The bar lays its one row out again: its scroll buttons go (multi-line)
    // or come back where the row needs them.
    setUsesScrollButtons(false);
    setUsesScrollButtons(true);
}

std::vector<QRect> KyDocumentTabBar::rowsFor(int width, int *rows) const
{
    std::vector<QRect> areas(static_cast<size_t>(count()));
    int rowHeight = 0;
    for (int i = 0; i < count(); ++i)
        if (isTabVisible(i)) rowHeight = std::max(rowHeight, tabSizeHint(i).height());
    int x = 0, row = 0;
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i)) continue;
        // A tab wider than the bar is cut to the bar's width, and a bar of zero width still gives
        // each tab one pixel.
        const int w = std::min(tabSizeHint(i).width(), std::max(1, width));
        // The test on x keeps a row's first tab from wrapping and leaving an empty row. In a width
        // of 200, tabs of 90, 80 and 60 put the third at x 0 of row 1, since 170 + 60 exceeds 200.
        if (x > 0 && x + w > width) {
            ++row;
            x = 0;
        }
        areas[size_t(i)] = QRect(x, row * rowHeight, w, rowHeight);
        x += w;
    }
    if (rows) *rows = row + 1;
    return areas;
}

void KyDocumentTabBar::relayout()
{
    if (!m_multiLine) {
        m_areas.clear();
        m_rows = 1;
        updateGeometry();
        update();
        return;
    }
    int rows = 1;
    m_areas = rowsFor(width(), &rows);
    // Asking for new geometry only when the row count changes lets the resize that follows settle:
    // the same width gives the same rows.
    if (rows != m_rows) {
        m_rows = rows;
        updateGeometry(); // the bar grows or shrinks by whole rows
    }
    update();
}

QRect KyDocumentTabBar::tabArea(int index) const
{
    if (index < 0 || index >= count() || !isTabVisible(index)) return QRect();
    // While fewer areas are stored than there are tabs, the base rectangle stands in, so the index
    // never runs past the vector.
    if (!m_multiLine || size_t(index) >= m_areas.size()) return tabRect(index);
    return m_areas[size_t(index)];
}

int KyDocumentTabBar::tabIndexAt(const QPoint &pos) const
{
    if (!m_multiLine) return tabAt(pos);
    for (int i = 0; i < count(); ++i)
        if (tabArea(i).contains(pos)) return i;
    return -1;
}

int KyDocumentTabBar::rowCount() const { return m_multiLine ? m_rows : 1; }

QSize KyDocumentTabBar::sizeHint() const
{
    const QSize one = QTabBar::sizeHint();
    if (!m_multiLine) return one;
    int rows = 1;
    // Counted afresh for the current width, not taken from m_rows; before the bar has a width, the
    // one-row hint's width serves.
    rowsFor(width() > 0 ? width() : one.width(), &rows);
    int rowHeight = 0;
    for (int i = 0; i < count(); ++i)
        if (isTabVisible(i)) rowHeight = std::max(rowHeight, tabSizeHint(i).height());
    return QSize(one.width(), rowHeight > 0 ? rows * rowHeight : one.height());
}

QSize KyDocumentTabBar::minimumSizeHint() const
{
    if (!m_multiLine) return QTabBar::minimumSizeHint();
    // Any width will do: the tabs take more rows.
    return QSize(0, sizeHint().height());
}

bool KyDocumentTabBar::event(QEvent *event)
{
    // The base class would look the tab up in its one-row layout, so the tip is handled here in
    // full.
    if (m_multiLine && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int i = tabIndexAt(help->pos());
        if (i >= 0 && !tabToolTip(i).isEmpty())
            QToolTip::showText(help->globalPos(), tabToolTip(i), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QTabBar::event(event);
}

void KyDocumentTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    const QColor text = palette().color(QPalette::WindowText);
    auto paintTab = [&](int i) {
        QStyleOptionTab opt;
        initStyleOption(&opt, i);
        if (m_multiLine) opt.rect = tabArea(i);
        // The record's colour is a background; the text keeps the palette's.
        opt.palette.setColor(QPalette::WindowText, text);
        opt.palette.setColor(QPalette::ButtonText, text);
        const fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(this, i);
        const QColor back = TQVLMWForm::tabColor(const_cast<fileinfoclass *>(doc));
        p.drawControl(QStyle::CE_TabBarTabShape, opt);
        // Filled between shape and label, so the shape doesn't cover the colour and the colour
        // doesn't cover the text. The inset leaves the tab's edges visible: 100 by 24 is filled as
        // 96 by 21.
        if (back.isValid()) p.fillRect(opt.rect.adjusted(2, 2, -2, -1), back);
        p.drawControl(QStyle::CE_TabBarTabLabel, opt);
    };
    for (int i = 0; i < count(); ++i) {
        if (i != currentIndex() && isTabVisible(i)) paintTab(i);
    }
    // Painted last, so the current tab lies over its neighbours where they overlap.
    if (currentIndex() >= 0) paintTab(currentIndex());
}

void KyDocumentTabBar::mousePressEvent(QMouseEvent *event)
{
    const int i = tabIndexAt(event->position().toPoint());
    if (event->button() == Qt::MiddleButton) {
        if (i >= 0) emit middleClicked(i);
        event->accept();
        return;
    }
    if (!m_multiLine) {
        QTabBar::mousePressEvent(event);
        return;
    }
    // The rows are this bar's own: the click chooses by them.
    event->accept();
    if (event->button() != Qt::LeftButton || i < 0) return;
    // The base handler is bypassed here, so its signal is sent by hand, for a disabled tab too.
    emit tabBarClicked(i);
    if (isTabEnabled(i)) setCurrentIndex(i);
}

void KyDocumentTabBar::mouseMoveEvent(QMouseEvent *event)
{
    // Having seen no press either, the base class can't start dragging a tab by its one-row
    // positions.
    if (m_multiLine)
        event->accept();
    else
        QTabBar::mouseMoveEvent(event);
}

void KyDocumentTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_multiLine)
        event->accept();
    else
        QTabBar::mouseReleaseEvent(event);
}

void KyDocumentTabBar::resizeEvent(QResizeEvent *event)
{
    QTabBar::resizeEvent(event);
    relayout();
}

void KyDocumentTabBar::tabLayoutChange()
{
    QTabBar::tabLayoutChange();
    if (!m_multiLine) return;
    // The base layout may have shown its scroll buttons again, so they are hidden after each one.
    // This catches every QToolButton that is a direct child of the bar.
    for (QToolButton *b : findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        b->hide();
    relayout();
}

void KyDocumentTabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    relayout();
}

void KyDocumentTabBar::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    relayout();
}

// Accepting the event keeps it from passing on to the parent widget.
void KyDocumentTabBar::contextMenuEvent(QContextMenuEvent *event) { event->accept(); }
