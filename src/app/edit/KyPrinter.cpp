#include "app/edit/KyPrinter.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>

#include <Qsci/qsciscintilla.h>

#include <array>
#include <memory>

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

int KyPrinter::countPages(const QsciScintillaBase *view)
{
    if (!view) return -1;
    const std::unique_ptr<QsciScintilla> printView = makePrintView(*view, options, *this);
    const long end = printView->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    if (end <= 0) return 0;
    // A PDF device at the printer's resolution measures text as the printer does.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter writer(&sink);
    writer.setResolution(resolution());
    writer.setPageLayout(pageLayout());
    QPainter painter(&writer);
    if (!painter.isActive()) return -1;
    const QRect page(0, 0, width(), height());
    int pages = 0;
    for (long pos = 0; pos < end;) {
        ++pages;
        QRect area = page;
        formatPage(painter, false, area, pages);
        const long next = printView->SendScintilla(QsciScintillaBase::SCI_FORMATRANGE, 0UL, &painter, area, pos, end);
        if (next <= pos) break; // a page that takes nothing would never end
        pos = next;
    }
    painter.end();
    return pages;
}

int KyPrinter::printView(const QsciScintillaBase *view)
{
    const int pages = countPages(view);
    if (pages <= 0) return -1;
    pagesCount = pages;
    const std::unique_ptr<QsciScintilla> printView = makePrintView(*view, options, *this);
    return printRange(printView.get()) ? pages : -1;
}
