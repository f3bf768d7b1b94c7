#include "app/edit/KyPrinter.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The header's font size, in points, and the gap below it, in header lines.
constexpr int kHeaderPointSize = 9;
constexpr double kHeaderGapLines = 0.5;
// Scintilla's margins; only a line-number margin is ever printed.
constexpr int kMarginCount = 5;
constexpr int kLineNumberMargin = 0;

QFont headerFont()
{
    QFont f;
    f.setPointSize(kHeaderPointSize);
    return f;
}

// Copies every style definition (Scintilla keeps them in the view, not the
// document): fonts, sizes, weights and colours.
void copyStyles(const QsciScintillaBase &from, QsciScintillaBase &to)
{
    std::array<char, 256> name{};
    for (unsigned long s = 0; s <= QsciScintillaBase::STYLE_MAX; ++s) {
        name.fill(0);
        if (from.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, s, static_cast<void *>(name.data())) <
            long(name.size()))
            to.SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, s, name.data());
        to.SendScintilla(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, s,
                         from.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, s));
        to.SendScintilla(QsciScintillaBase::SCI_STYLESETWEIGHT, s,
                         from.SendScintilla(QsciScintillaBase::SCI_STYLEGETWEIGHT, s));
        for (auto [get, set] :
             {std::pair{QsciScintillaBase::SCI_STYLEGETITALIC, QsciScintillaBase::SCI_STYLESETITALIC},
              std::pair{QsciScintillaBase::SCI_STYLEGETFORE, QsciScintillaBase::SCI_STYLESETFORE},
              std::pair{QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::SCI_STYLESETBACK},
              std::pair{QsciScintillaBase::SCI_STYLEGETEOLFILLED, QsciScintillaBase::SCI_STYLESETEOLFILLED},
              std::pair{QsciScintillaBase::SCI_STYLEGETUNDERLINE, QsciScintillaBase::SCI_STYLESETUNDERLINE},
              std::pair{QsciScintillaBase::SCI_STYLEGETCASE, QsciScintillaBase::SCI_STYLESETCASE},
              std::pair{QsciScintillaBase::SCI_STYLEGETVISIBLE, QsciScintillaBase::SCI_STYLESETVISIBLE}})
            to.SendScintilla(set, s, from.SendScintilla(get, s));
    }
}

// Fills the view's own document with the source's visible lines, each
// character with the style the source gave it; folded lines stay out.  The
// view gets no lexer, so the copied styles are the ones printed.  sourceLines
// gets each copied line's line in the source, for the printed numbers.
void copyVisibleLines(const QsciScintillaBase &source, QsciScintilla &view, std::vector<long> &sourceLines)
{
    using Sci = QsciScintillaBase;
    const long length = source.SendScintilla(Sci::SCI_GETLENGTH);
    source.SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L); // every character styled before it is read
    view.SendScintilla(Sci::SCI_SETLEXER, 0UL);         // the container's: nothing restyles the copy
    view.SendScintilla(Sci::SCI_SETCODEPAGE, (unsigned long)source.SendScintilla(Sci::SCI_GETCODEPAGE));
    view.SendScintilla(Sci::SCI_CLEARALL);
    sourceLines.clear();
    const long lines = source.SendScintilla(Sci::SCI_GETLINECOUNT);
    std::vector<char> cells;
    long line = 0, copiedTo = 0;
    while (line < lines) {
        if (!source.SendScintilla(Sci::SCI_GETLINEVISIBLE, (unsigned long)line)) {
            ++line;
            continue;
        }
        // One run of visible lines, line ends included.
        long last = line;
        while (last + 1 < lines && source.SendScintilla(Sci::SCI_GETLINEVISIBLE, (unsigned long)(last + 1)))
            ++last;
        const long from = source.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
        const long to = last + 1 < lines ? source.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)(last + 1))
                                         : length;
        const auto *text = reinterpret_cast<const char *>(
            source.SendScintilla(Sci::SCI_GETRANGEPOINTER, (unsigned long)from, to - from));
        cells.resize(size_t(to - from) * 2);
        for (long i = 0; i < to - from; ++i) {
            cells[size_t(i) * 2] = text[i];
            cells[size_t(i) * 2 + 1] = char(source.SendScintilla(Sci::SCI_GETSTYLEAT, (unsigned long)(from + i)));
        }
        if (!cells.empty())
            view.SendScintilla(Sci::SCI_ADDSTYLEDTEXT, (unsigned long)cells.size(), static_cast<void *>(cells.data()));
        for (long l = line; l <= last; ++l)
            sourceLines.push_back(l);
        copiedTo = to;
        line = last + 1;
    }
    // Text that ends in folded lines: the last shown line's end would start
    // an empty line of its own, printed with a number no source line has.
    const long copied = view.SendScintilla(Sci::SCI_GETLENGTH);
    if (copiedTo < length && copied > 0) {
        const long lastLine = view.SendScintilla(Sci::SCI_GETLINECOUNT) - 1;
        const long lastStart = view.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)lastLine);
        if (lastStart == copied && lastLine > 0) {
            const long end = view.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)(lastLine - 1));
            view.SendScintilla(Sci::SCI_DELETERANGE, (unsigned long)end, copied - end);
        }
    }
}

// A view that prints the source's document with the task's options.
// sourceLines: each printed line's line in the source when the view holds a
// copy of the visible lines, else empty.
std::unique_ptr<QsciScintilla> makePrintView(const QsciScintillaBase &source, unsigned options,
                                             const KyPrinter &printer, std::vector<long> &sourceLines)
{
    sourceLines.clear();
    auto view = std::make_unique<QsciScintilla>();
    if ((options & KyPrinter::PRINT_HIDDEN_TEXT) || source.SendScintilla(QsciScintillaBase::SCI_GETALLLINESVISIBLE))
        // Sharing the document pointer shares the text, its styling and its lexer.
        view->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL,
                            source.SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER));
    else
        copyVisibleLines(source, *view, sourceLines);
    copyStyles(source, *view);
    view->SendScintilla(QsciScintillaBase::SCI_SETTABWIDTH,
                        (unsigned long)source.SendScintilla(QsciScintillaBase::SCI_GETTABWIDTH));
    for (unsigned long m = 0; m < kMarginCount; ++m)
        view->SendScintilla(QsciScintillaBase::SCI_SETMARGINWIDTHN, m, 0L);
    if (options & KyPrinter::PRINT_LINE_NUMBERS) {
        view->SendScintilla(QsciScintillaBase::SCI_SETMARGINTYPEN, (unsigned long)kLineNumberMargin,
                            long(QsciScintillaBase::SC_MARGIN_NUMBER));
        // Scintilla sizes a printed line-number margin itself; it only has to be on.
        view->SendScintilla(QsciScintillaBase::SCI_SETMARGINWIDTHN, (unsigned long)kLineNumberMargin, 1L);
    }
    // Special symbols print as the user's view shows them, or not at all.
    const bool symbols = (options & KyPrinter::PRINT_SPECIAL_CHARS) != 0;
    view->SendScintilla(QsciScintillaBase::SCI_SETVIEWWS,
                        symbols ? (unsigned long)source.SendScintilla(QsciScintillaBase::SCI_GETVIEWWS) : 0UL);
    view->SendScintilla(QsciScintillaBase::SCI_SETVIEWEOL,
                        symbols ? (unsigned long)source.SendScintilla(QsciScintillaBase::SCI_GETVIEWEOL) : 0UL);
    view->SendScintilla(QsciScintillaBase::SCI_SETPRINTMAGNIFICATION, (unsigned long)printer.magnification());
    view->SendScintilla(QsciScintillaBase::SCI_SETPRINTWRAPMODE, (unsigned long)printer.wrapMode());
    return view;
}

} // namespace

KyPrinter::KyPrinter() : QsciPrinter(QPrinter::HighResolution) {}

QString KyPrinter::headerText(int pageNumber) const
{
    QString text = headerTemplate;
    text.replace(QLatin1String("[PagesCount]"), QString::number(pagesCount));
    text.replace(QLatin1String("[Page]"), QString::number(pageNumber));
    text.replace(QLatin1String("[Title]"), docName());
    return text;
}

void KyPrinter::formatPage(QPainter &painter, bool drawing, QRect &area, int pageNumber)
{
    if (headerTemplate.isEmpty()) return;
    const QFont font = headerFont();
    const QFontMetrics metrics(font, painter.device());
    const int lineHeight = metrics.height();
    if (drawing) {
        painter.save();
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(area.left(), area.top(), area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(headerText(pageNumber), Qt::ElideRight, area.width()));
        painter.restore();
    }
    area.setTop(area.top() + lineHeight + int(lineHeight * kHeaderGapLines));
}

namespace {

using Sci = QsciScintillaBase;

// The counting device: a PDF writer at the printer's resolution and page
// layout measures text as the printer does.
struct CountDevice {
    explicit CountDevice(const KyPrinter &printer) : writer(&sink)
    {
        sink.open(QIODevice::WriteOnly);
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        painter.begin(&writer);
    }
    ~CountDevice() { painter.end(); }
    QBuffer sink;
    QPdfWriter writer;
    QPainter painter;
};

// Lays out from..to in area without drawing; where the next page would start.
long formatRange(QsciScintilla &view, QPainter &painter, const QRect &area, long from, long to, bool draw = false)
{
    return view.SendScintilla(Sci::SCI_FORMATRANGE, draw ? 1UL : 0UL, &painter, area, from, to);
}

// Widths no line can exceed: per ASCII character the widest advance over
// every style's font at print size, a tab's widest stop, and the room the
// line-number margin may take.
struct WidthBound {
    // Per style, per ASCII character (0 for characters that need a layout).
    std::vector<std::array<double, 128>> advance = std::vector<std::array<double, 128>>(Sci::STYLE_MAX + 1);
    std::array<double, 128> widest{}; // over every style
    double tab = 0;
    double margin = 0;
};

// A style's weight as a font weight: QScintilla keeps the font's own weight negated.
long fontWeight(long weight) { return std::clamp<long>(std::abs(weight), 1, 1000); }

// Slack for kerning and rounding of the measured advances.
constexpr double kWidthSlack = 1.02;
// More lines than this share that may wrap: laying them all out is cheaper.
constexpr double kMostUncertain = 0.25;
constexpr int kLineNumberPad = 3; // Scintilla pads printed numbers with spaces

WidthBound measureBound(QsciScintilla &view, QPaintDevice &device, int magnification, bool lineNumbers, long lines)
{
    WidthBound b;
    QHash<QString, int> seen; // font -> the first style using it
    std::array<char, 256> name{};
    for (unsigned long s = 0; s <= Sci::STYLE_MAX; ++s) {
        name.fill(0);
        view.SendScintilla(Sci::SCI_STYLEGETFONT, s, static_cast<void *>(name.data()));
        const double points = view.SendScintilla(Sci::SCI_STYLEGETSIZEFRACTIONAL, s) / 100.0 + magnification;
        const long weight = fontWeight(view.SendScintilla(Sci::SCI_STYLEGETWEIGHT, s));
        const bool italic = view.SendScintilla(Sci::SCI_STYLEGETITALIC, s) != 0;
        const bool cased = view.SendScintilla(Sci::SCI_STYLEGETCASE, s) != Sci::SC_CASE_MIXED;
        const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                                .arg(QString::fromUtf8(name.data()))
                                .arg(points)
                                .arg(weight)
                                .arg(italic)
                                .arg(cased);
        if (points <= 0) continue;
        if (auto it = seen.constFind(key); it != seen.constEnd()) {
            b.advance[s] = b.advance[size_t(*it)];
            continue;
        }
        seen.insert(key, int(s));
        QFont f(QString::fromUtf8(name.data()));
        f.setPointSizeF(points);
        f.setWeight(weight > 400 ? QFont::Bold : QFont::Normal); // the wider where unsure
        f.setItalic(italic);
        const QFontMetricsF m(f, &device);
        for (int c = 0x20; c < 0x7F; ++c) {
            // A style that forces case: the wider of both cases.
            const double own = m.horizontalAdvance(QChar(c));
            b.advance[s][size_t(c)] = kWidthSlack * (cased ? std::max({own, m.horizontalAdvance(QChar(c).toUpper()),
                                                                       m.horizontalAdvance(QChar(c).toLower())})
                                                           : own);
        }
    }
    for (const auto &style : b.advance)
        for (size_t c = 0; c < style.size(); ++c)
            b.widest[c] = std::max(b.widest[c], style[c]);
    // A tab stop is as wide as the default style's spaces.
    b.tab = double(std::max<long>(1, view.SendScintilla(Sci::SCI_GETTABWIDTH))) *
            std::max(b.advance[Sci::STYLE_DEFAULT][size_t(' ')], b.widest[size_t(' ')]);
    if (lineNumbers) {
        const int digits = std::max<int>(5, int(QString::number(lines).size()));
        // The number style's own advances, also when it shares an earlier style's font.
        const auto &numbers = b.advance[Sci::STYLE_LINENUMBER];
        b.margin = digits * numbers[size_t('9')] + kLineNumberPad * numbers[size_t(' ')];
    }
    b.margin = b.margin * kWidthSlack + 2 * b.widest[size_t(' ')]; // and the margins beside the text
    return b;
}

// The line's widest possible width: by each character's own style when
// styles is given, else by the widest style; -1 when a character needs a layout.
double widthBound(QsciScintilla &view, const WidthBound &b, long start, long length, bool styles)
{
    const auto *p = reinterpret_cast<const unsigned char *>(
        view.SendScintilla(Sci::SCI_GETRANGEPOINTER, (unsigned long)start, length));
    double width = 0;
    for (long i = 0; i < length; ++i) {
        const unsigned char c = p[i];
        if (c == '\t') {
            width += b.tab;
            continue;
        }
        if (c >= 0x80) return -1;
        const double a = styles
                             ? b.advance[size_t(view.SendScintilla(Sci::SCI_GETSTYLEAT, (unsigned long)(start + i))) &
                                         Sci::STYLE_MAX][c]
                             : b.widest[c];
        if (a <= 0) return -1;
        width += a;
    }
    return width;
}

// Whether the line can only take one display line: its widest possible width fits.
bool fitsOneLine(QsciScintilla &view, const WidthBound &b, double room, long start, long length)
{
    if (length == 0) return true;
    const double coarse = widthBound(view, b, start, length, false);
    if (coarse < 0) return false;
    if (coarse <= room) return true;
    const double fine = widthBound(view, b, start, length, true);
    return fine >= 0 && fine <= room;
}

// What the count learns for the print: the display line's height, the
// lines a page holds, and per line whether it certainly takes one display line.
struct PageModel {
    int lineHeight = 0;
    long perPage = 0;
    std::vector<char> single;
};

QColor sciColour(long bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// Draws pages whose lines each take one display line and hold only
// printable ASCII and tabs, as Scintilla draws them (number margin, the
// styles' fonts, colours and backgrounds, tab stops), with glyphs and
// advances looked up once per style instead of shaping every style run
// twice.  The page stream is what costs in a PDF: neighbouring runs of one
// font and colour (spaces join any run) go out as one glyph run, a page's
// numbers as one, backgrounds of one colour as one rectangle, white ones
// (the paper's) not at all, and glyphs at whole device units, which print
// as short numbers.  Text stays in reading order.  Any other page is the
// library's.
class PagePainter {
public:
    // sourceLines: the source's line of each of the view's lines, for the
    // numbers, or empty when they are the same.
    static std::unique_ptr<PagePainter> make(QsciScintilla &v, KyPrinter &printer, const PageModel &model,
                                             const std::vector<long> &sourceLines)
    {
        if (model.single.empty() || model.lineHeight <= 0 || model.perPage <= 0) return nullptr;
        // Screen colours only (other modes recolour), no whitespace or line-end marks.
        if (v.SendScintilla(Sci::SCI_GETPRINTCOLOURMODE) != Sci::SC_PRINT_NORMAL ||
            v.SendScintilla(Sci::SCI_GETVIEWWS) != 0 || v.SendScintilla(Sci::SCI_GETVIEWEOL) != 0)
            return nullptr;
        // Indicators are drawn over the text by the library.
        const long length = v.SendScintilla(Sci::SCI_GETLENGTH);
        for (unsigned long i = 0; i <= Sci::INDIC_MAX; ++i) {
            const long end = v.SendScintilla(Sci::SCI_INDICATOREND, i, 0L);
            if (v.SendScintilla(Sci::SCI_INDICATORVALUEAT, i, 0L) != 0 || (end > 0 && end < length)) return nullptr;
        }
        auto p = std::unique_ptr<PagePainter>(new PagePainter(v, printer, model, sourceLines));
        return p->m_ok ? std::move(p) : nullptr;
    }

    // Draws (or, when not drawing, only steps over) the page at pos in area;
    // where the next page starts, or -1 when the library must lay it out.
    long page(QPainter &painter, const QRect &area, long pos, bool draw)
    {
        QsciScintilla &v = m_view;
        const long line = v.SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)pos);
        if (v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line) != pos) return -1;
        const long rows = area.height() / m_model.lineHeight;
        if (rows <= 0) return -1;
        // As the library: the page's lines up to the one the text ends on.
        const long endLine = v.SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)m_length);
        const long last = std::min(line + rows - 1, endLine);
        for (long l = line; l <= last; ++l)
            if (l < long(m_model.single.size()) && !m_model.single[size_t(l)]) return -1;
        if (draw) {
            // Everything is checked before anything is drawn.
            m_rows.clear();
            for (long l = line; l <= last; ++l)
                if (!prepareRow(l)) return -1;
            painter.save();
            if (m_numberWidth > 0) drawNumbers(painter, area);
            for (size_t r = 0; r < m_rows.size(); ++r)
                drawRow(painter, m_rows[r], area, area.top() + int(r) * m_model.lineHeight);
            painter.restore();
        }
        return last + 1 < v.SendScintilla(Sci::SCI_GETLINECOUNT)
                   ? v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)(last + 1))
                   : m_length;
    }

private:
    struct Style {
        bool ready = false, ok = false, eolFilled = false;
        QRawFont font;
        QColor fore, back;
        std::array<quint32, 128> glyph{};
        std::array<double, 128> advance{};
        double ascent = 0, descent = 0;
    };
    struct Fill {
        double x0, x1;
        QColor colour;
    };
    struct Run {
        const Style *style;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    struct Row {
        long line;
        std::vector<Fill> fills;
        std::vector<Run> runs;
    };

    PagePainter(QsciScintilla &v, KyPrinter &printer, const PageModel &model, const std::vector<long> &sourceLines)
        : m_view(v), m_printer(printer), m_model(model), m_sourceLines(sourceLines),
          m_length(v.SendScintilla(Sci::SCI_GETLENGTH))
    {
        m_tabChars = std::max<long>(1, v.SendScintilla(Sci::SCI_GETTABWIDTH));
        const Style &def = style(Sci::STYLE_DEFAULT);
        const Style &numbers = style(Sci::STYLE_LINENUMBER);
        if (!def.ok || !numbers.ok) return;
        m_tab = m_tabChars * def.advance[size_t(' ')];
        // The baseline: the tallest style's ascent (every style counts, as in the library).
        for (unsigned long s = 0; s <= Sci::STYLE_MAX; ++s)
            m_ascent = std::max(m_ascent, style(int(s)).ascent);
        m_ascent = std::min<double>(std::round(m_ascent), m_model.lineHeight);
        if (printer.options & KyPrinter::PRINT_LINE_NUMBERS) {
            // The library's number margin: five nines and three spaces, numbers right-aligned in it.
            m_numberWidth = std::floor(5 * numbers.advance[size_t('9')] +
                                       kLineNumberPad * numbers.advance[size_t(' ')]);
        }
        m_ok = m_tab > 0;
    }

    Style &style(int s)
    {
        Style &st = m_styles[size_t(s) & Sci::STYLE_MAX];
        if (st.ready) return st;
        st.ready = true;
        QsciScintilla &v = m_view;
        const unsigned long n = (unsigned long)s;
        std::array<char, 256> name{};
        if (v.SendScintilla(Sci::SCI_STYLEGETFONT, n, static_cast<void *>(name.data())) >= long(name.size())) return st;
        const double points = std::max(2.0, v.SendScintilla(Sci::SCI_STYLEGETSIZEFRACTIONAL, n) / 100.0 +
                                                m_printer.magnification());
        QFont f(QString::fromUtf8(name.data()));
        f.setPointSizeF(points);
        f.setWeight(QFont::Weight(fontWeight(v.SendScintilla(Sci::SCI_STYLEGETWEIGHT, n))));
        f.setItalic(v.SendScintilla(Sci::SCI_STYLEGETITALIC, n) != 0);
        const QFont device(f, &m_printer);
        st.ascent = QFontMetricsF(device, &m_printer).ascent();
        st.fore = sciColour(v.SendScintilla(Sci::SCI_STYLEGETFORE, n));
        st.back = sciColour(v.SendScintilla(Sci::SCI_STYLEGETBACK, n));
        st.eolFilled = v.SendScintilla(Sci::SCI_STYLEGETEOLFILLED, n) != 0;
        st.font = QRawFont::fromFont(device);
        if (!st.font.isValid()) return st;
        QString chars;
        for (int c = 0x20; c < 0x7F; ++c)
            chars += QChar(c);
        const QList<quint32> glyphs = st.font.glyphIndexesForString(chars);
        if (glyphs.size() != chars.size()) return st;
        const QList<QPointF> advances = st.font.advancesForGlyphIndexes(glyphs);
        for (int i = 0; i < glyphs.size(); ++i) {
            // A character the font lacks is drawn by a fallback font: the library's page.
            if (glyphs[i] == 0) return st;
            st.glyph[size_t(0x20 + i)] = glyphs[i];
            st.advance[size_t(0x20 + i)] = advances[i].x();
        }
        // Forced case, hidden or underlined text: the library's page.
        st.ok = v.SendScintilla(Sci::SCI_STYLEGETCASE, n) == Sci::SC_CASE_MIXED &&
                v.SendScintilla(Sci::SCI_STYLEGETVISIBLE, n) && !v.SendScintilla(Sci::SCI_STYLEGETUNDERLINE, n);
        return st;
    }

    static void addFill(std::vector<Fill> &fills, double x0, double x1, const QColor &colour)
    {
        if (x1 <= x0) return;
        if (!fills.empty() && fills.back().colour == colour && fills.back().x1 >= x0)
            fills.back().x1 = x1;
        else
            fills.push_back({x0, x1, colour});
    }

    // The line's glyph runs and backgrounds, x from the text's left edge; false when it has a character we do not draw.
    bool prepareRow(long line)
    {
        QsciScintilla &v = m_view;
        Row row;
        row.line = line;
        const long start = v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
        const long length = v.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line) - start;
        const auto *text = reinterpret_cast<const unsigned char *>(
            v.SendScintilla(Sci::SCI_GETRANGEPOINTER, (unsigned long)start, length));
        double x = 0;
        const Style *lastStyle = &style(Sci::STYLE_DEFAULT);
        for (long i = 0; i < length; ++i) {
            const unsigned char c = text[i];
            const Style &st = style(int(v.SendScintilla(Sci::SCI_GETSTYLEAT, (unsigned long)(start + i))));
            if (!st.ok) return false;
            lastStyle = &st;
            double width;
            if (c == '\t') {
                // The library's tab stops, and never closer than two pixels.
                width = (std::floor((x + kTabMinimum) / m_tab) + 1) * m_tab - x;
            } else {
                if (c < 0x20 || c >= 0x7F) return false;
                width = st.advance[c];
            }
            addFill(row.fills, x, x + width, st.back);
            if (c != '\t') {
                // A space shows no colour: it joins the run before it in that run's font.
                const bool blank = c == ' ';
                Run *run = row.runs.empty() ? nullptr : &row.runs.back();
                if (!run || !(run->style == &st || (blank && run->style->fore.isValid()) ||
                              (run->style->font == st.font && run->style->fore == st.fore))) {
                    row.runs.push_back({&st, {}, {}});
                    run = &row.runs.back();
                }
                run->glyphs.push_back(run->style->glyph[c]);
                run->positions.push_back(QPointF(x, 0));
            }
            x += width;
        }
        // The rest of the line: the last character's background when its style fills the line end.
        const Style &rest = lastStyle->eolFilled ? *lastStyle : style(Sci::STYLE_DEFAULT);
        addFill(row.fills, x, 1e9, rest.back);
        m_rows.push_back(std::move(row));
        return true;
    }

    // The page's line numbers as one glyph run, right-aligned in the library's
    // margin on white; the spaces after each number are only room.
    void drawNumbers(QPainter &painter, const QRect &area)
    {
        const Style &numbers = style(Sci::STYLE_LINENUMBER);
        const double right = area.left() + m_numberWidth - kLineNumberPad * numbers.advance[size_t(' ')];
        QList<quint32> glyphs;
        QList<QPointF> positions;
        for (size_t r = 0; r < m_rows.size(); ++r) {
            const long line = m_rows[r].line;
            const long shown = size_t(line) < m_sourceLines.size() ? m_sourceLines[size_t(line)] : line;
            const QByteArray number = QByteArray::number(qlonglong(shown + 1));
            double x = right;
            for (char c : number)
                x -= numbers.advance[size_t(c)];
            const double baseline = area.top() + int(r) * m_model.lineHeight + m_ascent;
            for (char c : number) {
                glyphs.push_back(numbers.glyph[size_t(c)]);
                positions.push_back(QPointF(std::round(x), baseline));
                x += numbers.advance[size_t(c)];
            }
        }
        QGlyphRun run;
        run.setRawFont(numbers.font);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.setPen(numbers.fore);
        painter.drawGlyphRun(QPointF(), run);
    }

    void drawRow(QPainter &painter, Row &row, const QRect &area, int top)
    {
        const double left = area.left() + m_numberWidth;
        const double right = area.right();
        const double baseline = top + m_ascent;
        const QColor paper(Qt::white);
        for (const Fill &f : row.fills) {
            if (f.colour == paper) continue;
            const double x1 = std::min(right, left + f.x1);
            if (x1 > left + f.x0)
                painter.fillRect(QRectF(left + f.x0, top, x1 - left - f.x0, m_model.lineHeight), f.colour);
        }
        for (Run &r : row.runs) {
            // Whole device units (1/1200 inch and finer) print as short numbers in the page.
            for (QPointF &p : r.positions)
                p = QPointF(std::round(left + p.x()), baseline);
            QGlyphRun run;
            run.setRawFont(r.style->font);
            run.setGlyphIndexes(r.glyphs);
            run.setPositions(r.positions);
            painter.setPen(r.style->fore);
            painter.drawGlyphRun(QPointF(), run);
        }
    }

    static constexpr double kTabMinimum = 2;

    QsciScintilla &m_view;
    KyPrinter &m_printer;
    const PageModel &m_model;
    const std::vector<long> &m_sourceLines;
    const long m_length;
    std::array<Style, Sci::STYLE_MAX + 1> m_styles;
    std::vector<Row> m_rows;
    long m_tabChars = 8;
    double m_tab = 0, m_ascent = 0, m_numberWidth = 0;
    bool m_ok = false;
};

// Pages of a copy of the visible lines with the source's line numbers.
// The library numbers the lines of the text it is given, so for the pages it
// lays out its margin is turned off, the text moved over by the margin's
// width and the numbers drawn in that room.  Lines are laid out as the
// library's page would place them: runs of lines that take one display line
// each at once, any other line in the fewest display lines that take it, and
// a line the page cannot hold split at the page's end.
class SourceNumbers {
public:
    SourceNumbers(QsciScintilla &v, KyPrinter &printer, const PageModel &model, const std::vector<long> &sourceLines)
        : m_view(v), m_model(model), m_sourceLines(sourceLines)
    {
        auto font = [&](unsigned long s) {
            std::array<char, 256> name{};
            v.SendScintilla(Sci::SCI_STYLEGETFONT, s, static_cast<void *>(name.data()));
            QFont f(QString::fromUtf8(name.data()));
            f.setPointSizeF(
                std::max(2.0, v.SendScintilla(Sci::SCI_STYLEGETSIZEFRACTIONAL, s) / 100.0 + printer.magnification()));
            f.setWeight(QFont::Weight(fontWeight(v.SendScintilla(Sci::SCI_STYLEGETWEIGHT, s))));
            f.setItalic(v.SendScintilla(Sci::SCI_STYLEGETITALIC, s) != 0);
            return QFont(f, &printer);
        };
        m_font = font(Sci::STYLE_LINENUMBER);
        m_colour = sciColour(v.SendScintilla(Sci::SCI_STYLEGETFORE, (unsigned long)Sci::STYLE_LINENUMBER));
        const QFontMetricsF numbers(m_font, &printer);
        // The library's margin: five nines and three spaces, numbers right-aligned in it.
        m_width = int(numbers.horizontalAdvance(QStringLiteral("99999   ")));
        m_pad = numbers.horizontalAdvance(QStringLiteral("   "));
        // The baseline: the tallest style's ascent, as the library places it.
        for (unsigned long s = 0; s <= Sci::STYLE_MAX; ++s)
            m_ascent = std::max(m_ascent, QFontMetricsF(font(s), &printer).ascent());
        m_ascent = std::min<double>(std::round(m_ascent), model.lineHeight);
    }

    // Draws (or steps over) the page at pos in area; where the next page
    // starts, or -1 when the page's lines have no known height.
    long page(QPainter &painter, const QRect &area, long pos, bool draw)
    {
        QsciScintilla &v = m_view;
        const int lh = m_model.lineHeight;
        if (lh <= 0 || area.width() <= m_width) return -1;
        const long end = v.SendScintilla(Sci::SCI_GETLENGTH);
        const long lines = v.SendScintilla(Sci::SCI_GETLINECOUNT);
        const QRect text(area.left() + m_width, area.top(), area.width() - m_width, area.height());
        auto rows = [&](int y, long n) { return QRect(text.left(), y, text.width(), int(n * lh)); };
        auto start = [&](long line) {
            return line < lines ? v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line) : end;
        };
        MarginOff off(v);
        int y = text.top();
        long p = pos;
        while (p < end) {
            const long room = (text.bottom() + 1 - y) / lh;
            if (room <= 0) break;
            const long line = v.SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)p);
            const bool starts = start(line) == p;
            if (starts && single(line)) {
                long last = line;
                while (last - line + 1 < room && single(last + 1))
                    ++last;
                const long to = start(last + 1);
                if (draw) {
                    formatRange(v, painter, rows(y, last - line + 1), p, to, true);
                    for (long l = line; l <= last; ++l)
                        drawNumber(painter, area, l, y + int(l - line) * lh);
                }
                y += int(last - line + 1) * lh;
                p = to;
                continue;
            }
            const long lineEnd = v.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line);
            const long next = start(line + 1);
            auto takesAll = [&](long n) {
                return formatRange(v, painter, rows(y, n), p, lineEnd) >= std::max(next, lineEnd);
            };
            if (!takesAll(room)) {
                // What fits of the line ends the page.
                if (draw && starts) drawNumber(painter, area, line, y);
                return formatRange(v, painter, rows(y, room), p, end, draw);
            }
            long low = 1, high = room;
            while (low < high) {
                const long mid = low + (high - low) / 2;
                if (takesAll(mid))
                    high = mid;
                else
                    low = mid + 1;
            }
            if (draw) {
                formatRange(v, painter, rows(y, low), p, next, true);
                if (starts) drawNumber(painter, area, line, y);
            }
            y += int(low) * lh;
            p = next;
        }
        // Text that ends with a line end: its empty last line is numbered too.
        if (draw && p >= end && lines > 1 && start(lines - 1) == end && y + lh <= text.bottom() + 1 &&
            v.SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)pos) < lines - 1)
            drawNumber(painter, area, lines - 1, y);
        return p;
    }

private:
    // The view's number margin, off while this lays a page out.
    struct MarginOff {
        explicit MarginOff(QsciScintilla &v) : view(v)
        {
            view.SendScintilla(Sci::SCI_SETMARGINWIDTHN, (unsigned long)kLineNumberMargin, 0L);
        }
        ~MarginOff() { view.SendScintilla(Sci::SCI_SETMARGINWIDTHN, (unsigned long)kLineNumberMargin, 1L); }
        MarginOff(const MarginOff &) = delete;
        MarginOff &operator=(const MarginOff &) = delete;
        QsciScintilla &view;
    };

    bool single(long line) const { return size_t(line) < m_model.single.size() && m_model.single[size_t(line)]; }

    void drawNumber(QPainter &painter, const QRect &area, long line, int top)
    {
        const long shown = size_t(line) < m_sourceLines.size() ? m_sourceLines[size_t(line)] : line;
        const QString number = QString::number(qlonglong(shown + 1));
        painter.save();
        painter.setFont(m_font);
        painter.setPen(m_colour);
        const double x = area.left() + m_width - m_pad -
                         QFontMetricsF(m_font, painter.device()).horizontalAdvance(number);
        painter.drawText(QPointF(std::round(x), top + m_ascent), number);
        painter.restore();
    }

    QsciScintilla &m_view;
    const PageModel &m_model;
    const std::vector<long> &m_sourceLines;
    QFont m_font;
    QColor m_colour;
    int m_width = 0;
    double m_pad = 0, m_ascent = 0;
};

int layoutCount(KyPrinter &printer, QsciScintilla &v)
{
    const long end = v.SendScintilla(Sci::SCI_GETLENGTH);
    if (end <= 0) return 0;
    CountDevice device(printer);
    if (!device.painter.isActive()) return -1;
    const QRect page(0, 0, printer.width(), printer.height());
    int pages = 0;
    for (long pos = 0; pos < end;) {
        ++pages;
        QRect area = page;
        printer.formatPage(device.painter, false, area, pages);
        const long next = formatRange(v, device.painter, area, pos, end);
        if (next <= pos) break; // a page that takes nothing would never end
        pos = next;
    }
    return pages;
}

int modelCount(KyPrinter &printer, QsciScintilla &v, PageModel &model)
{
    const long end = v.SendScintilla(Sci::SCI_GETLENGTH);
    if (end <= 0) return 0;
    CountDevice device(printer);
    if (!device.painter.isActive()) return -1;
    QRect area(0, 0, printer.width(), printer.height());
    printer.formatPage(device.painter, false, area, 1); // the header takes the same room on every page
    if (area.height() <= 0) return layoutCount(printer, v);
    // The display line's height: the lowest area that takes the first one.
    const long firstEnd = v.SendScintilla(Sci::SCI_GETLINEENDPOSITION, 0UL);
    auto rows = [&](int n) { return QRect(area.left(), area.top(), area.width(), n); };
    if (formatRange(v, device.painter, rows(area.height()), 0, firstEnd) <= 0) return layoutCount(printer, v);
    int low = 1, high = area.height();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (formatRange(v, device.painter, rows(mid), 0, firstEnd) > 0)
            high = mid;
        else
            low = mid + 1;
    }
    const int lineHeight = low;
    const long perPage = area.height() / lineHeight;
    // Display lines, line by line; a last empty line after the text starts no page.
    long lines = v.SendScintilla(Sci::SCI_GETLINECOUNT);
    if (v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)(lines - 1)) >= end) --lines;
    model.lineHeight = lineHeight;
    model.perPage = perPage;
    model.single.assign(size_t(lines), 0);
    v.SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L); // the styles the print will use
    const WidthBound bound = measureBound(v, device.writer, printer.magnification(),
                                          printer.options & KyPrinter::PRINT_LINE_NUMBERS, lines);
    const double room = area.width() - bound.margin;
    const bool wraps = v.SendScintilla(Sci::SCI_GETPRINTWRAPMODE) != Sci::SC_WRAP_NONE;
    std::vector<long> mayWrap;
    for (long line = 0; line < lines; ++line) {
        const long start = v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
        const long length = v.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line) - start;
        if (fitsOneLine(v, bound, room, start, length))
            model.single[size_t(line)] = 1;
        else
            mayWrap.push_back(line);
        if (wraps && double(mayWrap.size()) > kMostUncertain * double(lines) + 1) {
            model.single.clear();
            return layoutCount(printer, v);
        }
    }
    if (!wraps) return int((lines + perPage - 1) / perPage);
    // A line that may wrap: the fewest display lines that take all of it.
    long displayLines = lines - long(mayWrap.size());
    for (long line : mayWrap) {
        const long start = v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
        const long lineEnd = v.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line);
        const long next = v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)(line + 1));
        auto takesAll = [&](long n) {
            return formatRange(v, device.painter, rows(int(n * lineHeight)), start, lineEnd) >= std::max(next, lineEnd);
        };
        long high2 = 1;
        while (!takesAll(high2)) {
            // A line longer than a page is laid out by the pages themselves.
            if (high2 >= perPage) {
                model.single.clear();
                return layoutCount(printer, v);
            }
            high2 *= 2;
        }
        long low2 = high2 / 2 + 1;
        if (high2 == 1) low2 = 1;
        while (low2 < high2) {
            const long mid = low2 + (high2 - low2) / 2;
            if (takesAll(mid))
                high2 = mid;
            else
                low2 = mid + 1;
        }
        displayLines += high2;
    }
    return int((displayLines + perPage - 1) / perPage);
}

} // namespace

int KyPrinter::countPagesByLayout(const QsciScintillaBase *view)
{
    if (!view) return -1;
    std::vector<long> sourceLines;
    const std::unique_ptr<QsciScintilla> printView = makePrintView(*view, options, *this, sourceLines);
    return layoutCount(*this, *printView);
}

int KyPrinter::countPages(const QsciScintillaBase *view)
{
    if (!view) return -1;
    std::vector<long> sourceLines;
    const std::unique_ptr<QsciScintilla> printView = makePrintView(*view, options, *this, sourceLines);
    PageModel model;
    return modelCount(*this, *printView, model);
}

int KyPrinter::printView(const QsciScintillaBase *view)
{
    if (!view) return -1;
    std::vector<long> sourceLines;
    const std::unique_ptr<QsciScintilla> printView = makePrintView(*view, options, *this, sourceLines);
    QsciScintilla &v = *printView;
    PageModel model;
    const int pages = modelCount(*this, v, model);
    if (pages <= 0) return -1;
    pagesCount = pages;
    // QScintilla prints on a painter that never began (a file that cannot be
    // written, a printer that will not start) and calls that success.
    QPainter painter;
    if (!painter.begin(this)) return -1;
    // A copy of the visible lines is numbered by the source's lines, which the library cannot do.
    std::unique_ptr<SourceNumbers> numbers;
    if ((options & PRINT_LINE_NUMBERS) && !sourceLines.empty())
        numbers = std::make_unique<SourceNumbers>(v, *this, model, sourceLines);
    if (!numbers && (pageOrder() == LastPageFirst || scintillaPagesOnly)) return printRange(&v, painter) ? pages : -1;
    // As the library's own loop: the dialog's page range, copies the printer cannot make.
    const long end = v.SendScintilla(Sci::SCI_GETLENGTH);
    std::unique_ptr<PagePainter> own = scintillaPagesOnly ? nullptr : PagePainter::make(v, *this, model, sourceLines);
    auto pageAt = [&](long pos, int number, bool render) {
        QRect area(0, 0, width(), height());
        formatPage(painter, render, area, number);
        long next = own ? own->page(painter, area, pos, render) : -1;
        if (next < 0 && numbers) next = numbers->page(painter, area, pos, render);
        if (next < 0) next = formatRange(v, painter, area, pos, end, render);
        return next;
    };
    // Last page first: where each page starts, then the pages backwards.
    std::vector<long> starts;
    if (pageOrder() == LastPageFirst) {
        for (long pos = 0; pos < end;) {
            const long next = pageAt(pos, int(starts.size()) + 1, false);
            if (next <= pos) break;
            starts.push_back(pos);
            pos = next;
        }
    }
    const int from = fromPage(), to = toPage();
    bool needNewPage = false;
    for (int copies = supportsMultipleCopies() ? 1 : copyCount(); copies > 0; --copies) {
        if (!starts.empty()) {
            for (int number = int(starts.size()); number >= 1; --number) {
                if ((from > 0 && number < from) || (to > 0 && number > to)) continue;
                if (needNewPage && !newPage()) return -1;
                needNewPage = true;
                pageAt(starts[size_t(number - 1)], number, true);
            }
            continue;
        }
        int number = 1;
        for (long pos = 0; pos < end; ++number) {
            if (to > 0 && number > to) break;
            const bool render = from == 0 || from <= number;
            if (render) {
                if (needNewPage && !newPage()) return -1;
                needNewPage = true;
            }
            const long next = pageAt(pos, number, render);
            if (next <= pos) break;
            pos = next;
        }
    }
    return pages;
}
