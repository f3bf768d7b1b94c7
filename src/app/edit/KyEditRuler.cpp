/*
 * Paints a column or line ruler from what Scintilla reports at that moment. No scroll, zoom or
 * font state is kept here, so a repaint is what brings the ruler up to date. step() gives the
 * pixel pitch in both directions, and tickPosition() turns a column or line into a ruler pixel.
 * Horizontal painting starts from tickPosition(0); vertical painting walks the visible rows
 * itself.
 */
#include "app/edit/KyEditRuler.h"

#include <QPainter>

#include "app/edit/KyEditView.h"

namespace {

using Sci = QsciScintillaBase;

// Every column or line gets a tick, every fifth a longer one, every tenth
// its number.
constexpr int kShortTick = 3, kMiddleTick = 6;

} // namespace

KyEditRuler::KyEditRuler(KyEditView *view, Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_view(view), m_orientation(orientation)
{
    setObjectName(orientation == Qt::Horizontal ? QStringLiteral("HorzRuler") : QStringLiteral("VertRuler"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

int KyEditRuler::breadth() const
{
    const int label = fontMetrics().height();
    return m_orientation == Qt::Horizontal ? label + kMiddleTick + 2
                                           : fontMetrics().horizontalAdvance(QStringLiteral("00000")) + kMiddleTick + 4;
}

// At least 1 pixel: paintEvent divides by the step and advances by it, so 0 would divide by zero
// or loop without end.
int KyEditRuler::step() const
{
    if (m_orientation == Qt::Vertical) return std::max(1L, m_view->SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));
    return std::max(1L, m_view->SendScintilla(Sci::SCI_TEXTWIDTH, Sci::STYLE_DEFAULT, "0"));
}

int KyEditRuler::tickPosition(int n) const
{
    if (m_orientation == Qt::Vertical) {
        // Lines are counted as shown (folded or wrapped lines count as Scintilla shows them).
        const long first = m_view->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
        // Both values are display rows: with first row 10, a line shown at row 13 and 16 pixels a
        // row, the tick is at (13 - 10) * 16 = 48.
        const long shown = m_view->SendScintilla(Sci::SCI_VISIBLEFROMDOCLINE, long(n));
        return int((shown - first) * step());
    }
    // The text starts after the margins; the ruler starts where the viewport does.
    long margins = m_view->SendScintilla(Sci::SCI_GETMARGINLEFT);
    const long count = m_view->SendScintilla(Sci::SCI_GETMARGINS);
    for (long m = 0; m < count; ++m)
        margins += m_view->SendScintilla(Sci::SCI_GETMARGINWIDTHN, m);
    // Each left edge is relative to its widget's own parent, so the difference holds only while
    // the ruler and the viewport share one.
    const int viewportLeft = m_view->viewport()->geometry().left() - geometry().left();
    return int(viewportLeft + margins - m_view->SendScintilla(Sci::SCI_GETXOFFSET) + long(n) * step());
}

void KyEditRuler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::ButtonText));
    const int s = step();
    if (m_orientation == Qt::Horizontal) {
        const int origin = tickPosition(0);
        // Skips columns scrolled off to the left: origin -25 with step 8 starts at n = 3, which
        // lies at -1, instead of walking from column 0.
        for (int n = origin < 0 ? (-origin) / s : 0;; ++n) {
            const int at = origin + n * s;
            if (at > width()) break;
            const int tick = n % 10 == 0 ? height() : n % 5 == 0 ? kMiddleTick : kShortTick;
            p.drawLine(at, height() - 1, at, height() - 1 - std::min(tick, height() - 1));
            if (n % 10 == 0 && n > 0) p.drawText(at + 2, fontMetrics().ascent() + 1, QString::number(n));
        }
        return;
    }
    // One tick at the top of each shown line; its number (from 1) every tenth line.
    const long first = m_view->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    const long lines = m_view->SendScintilla(Sci::SCI_GETLINECOUNT);
    for (int row = 0; row * s <= height(); ++row) {
        const long line = m_view->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE, first + row);
        // The area below the last line gets no ticks.
        if (line >= lines) break;
        const long mark = line + 1;
        const int tick = mark % 10 == 0 ? kMiddleTick + 2 : mark % 5 == 0 ? kMiddleTick : kShortTick;
        const int at = row * s;
        p.drawLine(width() - 1 - tick, at, width() - 1, at);
        if (mark % 10 == 0)
            p.drawText(QRect(0, at, width() - tick - 3, s), Qt::AlignRight | Qt::AlignVCenter, QString::number(mark));
    }
}
