/*
 * Works out the text and background colours of a piece of text from its scheme entry and its
 * line's state. Layers go on in a fixed order in painted, each over the result of the last. Text
 * on a selection is picked by contrast ratio, which rests on relative luminance.
 */
#include "app/edit/KyLineColours.h"

#include <algorithm>
#include <cmath>

namespace KyLineColours {

namespace {

double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

} // namespace

QColor markBackground(Mark mark)
{
    switch (mark) {
    case Mark::Error: return QColor(0x80, 0x00, 0x00);
    case Mark::Warning: return QColor(0xFF, 0xFF, 0x00);
    case Mark::Message: return QColor(0x00, 0x00, 0x80);
    case Mark::None: break;
    }
    // An invalid colour stands for no mark; painted tests for None first, so it never paints with
    // it.
    return QColor();
}

QColor markText(Mark mark)
{
    return mark == Mark::Warning ? QColor(Qt::black) : mark == Mark::None ? QColor() : QColor(Qt::white);
}

QColor searchMark() { return QColor(0xFF, 0xD0, 0x00, 100); }

QColor selectionText(const QColor &selection)
{
    const QColor marked = over(searchMark(), selection);
    // Each candidate counts by its poorer contrast, plain or under a search mark; a tie goes to
    // white.
    auto worst = [&](const QColor &text) { return std::min(contrast(text, selection), contrast(text, marked)); };
    return worst(Qt::white) >= worst(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // Runs from 1 for equal colours to 21 for black and white (1.05 / 0.05), in either argument
    // order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &base)
{
    const double a = top.alphaF();
    // The result is opaque: searchMark over black gives red 255 * 100 / 255 = 100.
    auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1.0 - a))); };
    return QColor(mix(top.red(), base.red()), mix(top.green(), base.green()), mix(top.blue(), base.blue()));
}

Pair painted(const KyColorScheme &scheme, KyTokenClass token, const Setting &setting, const Line &line)
{
    const KyColorScheme::Entry &e = scheme.entry(token);
    Pair p;
    p.background = e.set && e.background.isValid() ? e.background : setting.paper;
    p.text = e.set && e.color.isValid() ? e.color : setting.text;
    if (line.mark != Mark::None) {
        p.background = markBackground(line.mark);
        p.text = markText(line.mark);
    } else if (line.caretLine) {
        p.background = setting.caretLine;
    }
    if (line.selected) {
        p.background = setting.selection;
        p.text = selectionText(setting.selection);
    }
    // Blended last, so a mark, caret line or selection shows through.
    if (line.searchMark) p.background = over(searchMark(), p.background);
    return p;
}

} // namespace KyLineColours
