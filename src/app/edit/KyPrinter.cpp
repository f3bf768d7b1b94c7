#include "app/edit/KyPrinter.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <array>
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

// A view that prints the source's document with the task's options.
std::unique_ptr<QsciScintilla> makePrintView(const QsciScintillaBase &source, unsigned options,
                                             const KyPrinter &printer)
{
    auto view = std::make_unique<QsciScintilla>();
    // Sharing the document pointer shares the text, its styling and its lexer.
    view->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL,
                        source.SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER));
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
long formatRange(QsciScintilla &view, QPainter &painter, const QRect &area, long from, long to)
{
    return view.SendScintilla(Sci::SCI_FORMATRANGE, 0UL, &painter, area, from, to);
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

// Slack for kerning and rounding of the measured advances.
constexpr double kWidthSlack = 1.02;
// More lines than this share that may wrap: laying them all out is cheaper.
constexpr double kMostUncertain = 0.25;
constexpr int kLineNumberPad = 3; // Scintilla pads printed numbers with spaces

WidthBound measureBound(QsciScintilla &view, QPaintDevice &device, int magnification, bool lineNumbers, long lines)
{
    WidthBound b;
    QHash<QString, int> seen; // font -> the first style using it
    double space = 0, digit = 0;
    std::array<char, 256> name{};
    for (unsigned long s = 0; s <= Sci::STYLE_MAX; ++s) {
        name.fill(0);
        view.SendScintilla(Sci::SCI_STYLEGETFONT, s, static_cast<void *>(name.data()));
        const double points = view.SendScintilla(Sci::SCI_STYLEGETSIZEFRACTIONAL, s) / 100.0 + magnification;
        const long weight = view.SendScintilla(Sci::SCI_STYLEGETWEIGHT, s);
        const bool italic = view.SendScintilla(Sci::SCI_STYLEGETITALIC, s) != 0;
        const QString key =
            QStringLiteral("%1/%2/%3/%4").arg(QString::fromUtf8(name.data())).arg(points).arg(weight).arg(italic);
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
            // A style may force case: the wider of both cases.
            b.advance[s][size_t(c)] = kWidthSlack *
                                      std::max({m.horizontalAdvance(QChar(c)), m.horizontalAdvance(QChar(c).toUpper()),
                                                m.horizontalAdvance(QChar(c).toLower())});
        }
        if (s == Sci::STYLE_LINENUMBER) {
            space = m.horizontalAdvance(QChar(u' '));
            digit = m.horizontalAdvance(QChar(u'9'));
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
        b.margin = (digits + kLineNumberPad) * std::max(digit, space);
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

} // namespace

int KyPrinter::countPagesByLayout(const QsciScintillaBase *view)
{
    if (!view) return -1;
    const std::unique_ptr<QsciScintilla> printView = makePrintView(*view, options, *this);
    const long end = printView->SendScintilla(Sci::SCI_GETLENGTH);
    if (end <= 0) return 0;
    CountDevice device(*this);
    if (!device.painter.isActive()) return -1;
    const QRect page(0, 0, width(), height());
    int pages = 0;
    for (long pos = 0; pos < end;) {
        ++pages;
        QRect area = page;
        formatPage(device.painter, false, area, pages);
        const long next = formatRange(*printView, device.painter, area, pos, end);
        if (next <= pos) break; // a page that takes nothing would never end
        pos = next;
    }
    return pages;
}

int KyPrinter::countPages(const QsciScintillaBase *view)
{
    if (!view) return -1;
    const std::unique_ptr<QsciScintilla> printView = makePrintView(*view, options, *this);
    QsciScintilla &v = *printView;
    const long end = v.SendScintilla(Sci::SCI_GETLENGTH);
    if (end <= 0) return 0;
    CountDevice device(*this);
    if (!device.painter.isActive()) return -1;
    QRect area(0, 0, width(), height());
    formatPage(device.painter, false, area, 1); // the header takes the same room on every page
    if (area.height() <= 0) return countPagesByLayout(view);
    // The display line's height: the lowest area that takes the first one.
    const long firstEnd = v.SendScintilla(Sci::SCI_GETLINEENDPOSITION, 0UL);
    auto rows = [&](int n) { return QRect(area.left(), area.top(), area.width(), n); };
    if (formatRange(v, device.painter, rows(area.height()), 0, firstEnd) <= 0) return countPagesByLayout(view);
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
    if (v.SendScintilla(Sci::SCI_GETPRINTWRAPMODE) == Sci::SC_WRAP_NONE) return int((lines + perPage - 1) / perPage);
    v.SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L); // the styles the print will use
    const WidthBound bound = measureBound(v, device.writer, magnification(), options & PRINT_LINE_NUMBERS, lines);
    const double room = area.width() - bound.margin;
    std::vector<long> mayWrap;
    for (long line = 0; line < lines; ++line) {
        const long start = v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
        const long length = v.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line) - start;
        if (!fitsOneLine(v, bound, room, start, length)) mayWrap.push_back(line);
        if (double(mayWrap.size()) > kMostUncertain * double(lines) + 1) return countPagesByLayout(view);
    }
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
            if (high2 >= perPage) return countPagesByLayout(view);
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

int KyPrinter::printView(const QsciScintillaBase *view)
{
    const int pages = countPages(view);
    if (pages <= 0) return -1;
    pagesCount = pages;
    const std::unique_ptr<QsciScintilla> printView = makePrintView(*view, options, *this);
    // QScintilla prints on a painter that never began (a file that cannot be
    // written, a printer that will not start) and calls that success.
    QPainter painter;
    if (!painter.begin(this)) return -1;
    return printRange(printView.get(), painter) ? pages : -1;
}
