// The print task against Qt's own text printing: a 1 MB HTML document to PDF
// through KyPrinter (page count pass, header, line numbers) and through
// QTextDocument::print of the same text.  Each print runs in a child process
// of its own so its peak memory is its own; the two alternate, median of five.
//   print_bench            runs the comparison and prints the ratio
//   print_bench ours|qt [out.pdf]
//                          one print, prints "<milliseconds> <peak KiB>"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/edit/KyPrinter.h"
#include "bench_goal.h"
#include "bench_memory.h"

namespace {

// An odd count makes the median a real sample: five values sorted, index 2 taken. An even count
// would give the upper of the two middle ones.
constexpr int kRepeats = 5;

// Builds the same bytes in every process, so both modes print identical text. The loop stops once
// the body reaches 1 MiB, and the closing tags come on top of that. Link numbers run from 0 to 96:
// paragraph 96 links to page96.html, paragraph 97 to page0.html.
QByteArray document()
{
    QByteArray text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>bench</title></head>\n<body>\n";
    int n = 0;
    while (text.size() < 1024 * 1024)
        text += "<p class=\"row\">Paragraph " + QByteArray::number(++n) + " with <a href=\"page" +
                QByteArray::number(n % 97) + ".html\">a link</a> and some words.</p>\n";
    return text + "</body>\n</html>\n";
}

// Makes one print and reports it on standard output, which the parent splits into two numbers, so
// nothing else may be written there. Any mode other than "ours" takes the QTextDocument branch.
// Building the text and filling the view or document come before the clock starts, but the peak is
// the whole process's and includes them.
int runOne(const QString &mode, const QString &pdf)
{
    const QByteArray text = document();
    QElapsedTimer t;
    if (mode == QLatin1String("ours")) {
        QsciScintilla view;
        // setLexer takes no ownership, so the lexer has to stay alive until printView has
        // returned.
        QsciLexerHTML lexer;
        view.setLexer(&lexer);
        view.setText(QString::fromUtf8(text));
        KyPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setDocName(QStringLiteral("bench.html - Quorvale"));
        printer.headerTemplate = QStringLiteral("Page [Page] of [PagesCount] - [Title]");
        printer.options = KyPrinter::PRINT_HIDDEN_TEXT | KyPrinter::PRINT_LINE_NUMBERS;
        // An extra comparison of the two ways to count pages. It goes to stderr to keep the result
        // line clean, and the clock is started afresh below, so it adds nothing to the reported
        // time, though its memory still counts towards the peak.
        if (qEnvironmentVariableIsSet("QV_PRINT_BENCH_COUNT")) {
            t.start();
            const int fast = printer.countPages(&view);
            const qint64 fastMs = t.elapsed();
            t.restart();
            const int slow = printer.countPagesByLayout(&view);
            std::fprintf(stderr, "count %d pages in %lld ms; by layout %d pages in %lld ms\n", fast,
                         static_cast<long long>(fastMs), slow, static_cast<long long>(t.elapsed()));
        }
        t.start();
        if (printer.printView(&view) <= 0) return 1;
    } else {
        QTextDocument doc;
        doc.setPlainText(QString::fromUtf8(text));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        t.start();
        doc.print(&printer);
    }
    // The branch has closed by now, so the time also covers destroying the printer and the view or
    // document, in both modes alike.
    std::printf("%lld %lld\n", static_cast<long long>(t.elapsed()), static_cast<long long>(benchStatusKb("VmHWM")));
    return 0;
}

// Sorts its own copy, leaving the caller's samples in run order. The vector must not be empty, as
// index 0 is read even then.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform while being constructed. A platform
    // already set is kept, and the child processes inherit the choice.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList args = QApplication::arguments();
    // A child is started with the mode alone, so its PDF goes into its own temporary folder, which
    // is removed when it exits.
    if (args.size() > 1) return runOne(args[1], args.value(2, dir.filePath(QStringLiteral("out.pdf"))));
    // Index 0 is ours and 1 is qt, matching the order of modes.
    std::vector<double> ms[2], peak[2];
    const char *modes[2] = {"ours", "qt"};
    for (int r = 0; r < kRepeats; ++r) {
        for (int m = 0; m < 2; ++m) {
            QProcess p;
            p.start(QApplication::applicationFilePath(), {QString::fromLatin1(modes[m])});
            // Allows ten minutes per print. A single failure ends the run without medians, so the
            // figures below always rest on full sets of samples.
            if (!p.waitForFinished(600000) || p.exitCode() != 0) {
                std::fprintf(stderr, "%s failed\n", modes[m]);
                return 1;
            }
            const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
            ms[m].push_back(f.value(0).toDouble());
            peak[m].push_back(f.value(1).toDouble());
        }
    }
    std::printf("1 MB HTML to PDF, median of %d (ms / peak KiB)\n", kRepeats);
    std::printf("  print task (count pass + print): %8.0f ms  %8.0f KiB\n", median(ms[0]), median(peak[0]));
    std::printf("  QTextDocument::print:            %8.0f ms  %8.0f KiB\n", median(ms[1]), median(peak[1]));
    // Below 1.0 the print task is the faster: 900 ms against 1000 ms shows as 0.90x. A tie meets
    // the goal.
    bench::goalLine(median(ms[0]) <= median(ms[1]),
                    "print task against QTextDocument::print: %.2fx (goal at most 1.0x)\n",
                    median(ms[0]) / median(ms[1]));
    return 0;
}
