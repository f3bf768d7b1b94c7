// Printing from the main window, offscreen with the built engine: pages
// printed to PDF through the print task as the Print command uses it and
// read back with pdftotext; page titles; the print options; the preview's
// placement; the browser's refresh suspension after a failed print; the
// print dialog's seam and the error box of a printer that cannot start.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/edit/KyPrinter.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_print.h"
#include "qv_main_window_test.h"

namespace {


// Tests here work in two ways. Some write a file, open it in a tab of the real window and print
// through the window's controller, so titles, flags and the browser hold take part; others drive a
// KyPrinter directly on a bare Scintilla view to compare its ways of counting and drawing pages.
// Both send output to a PDF, and most read its text back with pdftotext. The config's PrintFlags,
// the program's printer and the dialog answerer are shared state, so a test sets the flags before
// it prints.
class Printing : public QvMainWindowTest {
protected:
    void beforeWindow() override
    {
        program->iface->TipFlags = 0;
        program->iface->TipFlags2 = 0;
    }
    // Writes the bytes unchanged and closes the file before the tab is added, so that the window
    // reads complete content. The full path is returned because page titles contain it. The checks
    // are EXPECT, not ASSERT, since GoogleTest's fatal assertions cannot be used in a function
    // that returns a value.
    QString open(const char *name, const QByteArray &text)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(path.toStdU16String().c_str()));
        args.flags = AddNewFileTabArgsClass::FLAG_NO_VALIDATE;
        EXPECT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
        return path;
    }
    // Prints the view to a PDF as the Print command does after its dialog;
    // the page count.
    int printToPdf(KyEditView *view, const QString &pdf)
    {
        // This is the program's own printer, not a copy: the format and file name set here stay in
        // force for later prints until something sets them again.
        QPrinter *printer = program->vol.getPrinter();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return window->controllers().print().printEditView(view, false);
    }
    // Page 0 reads the whole file, any other value just that page, by passing it as both first and
    // last page. The -layout switch keeps a line number on the same row as its source line, which
    // the row patterns in the tests rely on, and the final "-" sends the text to standard output.
    // A page past the end gives empty text, which the tests use to show that no extra page was
    // printed.
    static QString pdfText(const QString &pdf, int page = 0)
    {
        QStringList args{QStringLiteral("-layout")};
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
        args << pdf << QStringLiteral("-");
        QProcess p;
        p.start(QStringLiteral("pdftotext"), args);
        p.waitForFinished(60000);
        // The text is shaped: a temporary folder named "...fl..." prints with
        // the fl ligature, which comes back as one character unless folded.
        return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }
    void SkipWithoutPdftotext()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    void TearDown() override
    {
        // A test's answerer may hold references to its local variables, so it must be gone before
        // another test can open a print dialog.
        KyPrintDialog::answerer = nullptr;
        QvMainWindowTest::TearDown();
    }
    ScopedAnswers boxes;
};

TEST_F(Printing, PagesCarryTheHeaderAndLineNumbersFollowTheOption)
{
    SkipWithoutPdftotext();
    const QString path = open("page.html", "<html>\n<body>\n<p>alpha beta</p>\n</body>\n</html>\n");
    KyEditView *view = window->LMDEdit1;
    const int marginBefore = view->marginWidth(0);
    struct Case {
        uint32_t flags;
        bool numbered;
    } cases[] = {{prgconfigclass::PrintFlagsBits::LINE_NUMBERS | prgconfigclass::PrintFlagsBits::HIDDEN_TEXT |
                      prgconfigclass::PrintFlagsBits::SPECIAL_CHARS,
                  true},
                 {prgconfigclass::PrintFlagsBits::HIDDEN_TEXT, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        program->config->PrintFlags = c.flags;
        // Each case writes its own file, so text left by the previous case cannot satisfy this
        // one.
        const QString pdf = dir.filePath(QStringLiteral("page%1.pdf").arg(c.flags));
        ASSERT_EQ(printToPdf(view, pdf), 1);
        const QString text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("Page 1 of 1 - ") + path + QStringLiteral(" - Quorvale")))
            << text.toStdString();
        // "<p>alpha beta</p>" is the third source line, so with numbering on, a 3 must stand
        // before it at the start of a row.
        const QRegularExpression numbered(QStringLiteral("(^|\\n)\\s*3\\s+<p>alpha beta</p>"));
        EXPECT_EQ(text.contains(numbered), c.numbered) << text.toStdString();
        // Checked in both cases, so that a missing number cannot be explained by a missing line.
        EXPECT_TRUE(text.contains(QStringLiteral("<p>alpha beta</p>")));
    }
    // The user's view never changes for a print.
    EXPECT_EQ(view->marginWidth(0), marginBefore);
}

TEST_F(Printing, TheLastLineOfALargeDocumentIsOnTheLastPage)
{
    SkipWithoutPdftotext();
    QByteArray text;
    int line = 0;
    // Numbered lines are added until the text reaches 1 MiB, which gives a document of many pages.
    while (text.size() < 1024 * 1024)
        text += "<p>line " + QByteArray::number(++line) + " of a long document, with some words to fill it</p>\n";
    text += "<p>the very last line</p>\n";
    open("large.html", text);
    program->config->PrintFlags = prgconfigclass::PrintFlagsBits::HIDDEN_TEXT;
    const QString pdf = dir.filePath(QStringLiteral("large.pdf"));
    const int pages = printToPdf(window->LMDEdit1, pdf);
    // Stops here if the document came out short, as the checks on the last page would then show
    // little.
    ASSERT_GT(pages, 10);
    const QString last = pdfText(pdf, pages);
    EXPECT_TRUE(last.contains(QStringLiteral("the very last line")));
    // Both places are filled with the same value: the last page must carry the returned count as
    // its own number and as the total.
    EXPECT_TRUE(last.contains(QStringLiteral("Page %1 of %1 - ").arg(pages)));
    // Exactly that many pages were printed.
    EXPECT_TRUE(pdfText(pdf, pages + 1).trimmed().isEmpty());
}

// The page count without laying every line out agrees with the count that
// does, on small pages: short lines, lines that wrap (a few, and most), tabs,
// characters beyond ASCII, one line longer than a page, bold text and text
// forced to capitals near the edge, line numbers on and off (their margin
// measured in the number style's font), and a last empty line at every place
// relative to a page's end.
TEST_F(Printing, CountingDisplayLinesAgreesWithLayingEveryLineOut)
{
    QsciScintilla view;
    // The lexer is a child of the view and is deleted with it.
    view.setLexer(new QsciLexerHTML(&view));
    KyPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("count.pdf")));
    // Small paper makes lines wrap and pages fill up with little text, which keeps the many
    // layouts below affordable.
    printer.setPageSize(QPageSize(QPageSize::A7));
    printer.headerTemplate = QStringLiteral("Page [Page] of [PagesCount] - [Title]");
    const QString words = QStringLiteral(
        "<p>some words that go on and on well past the right edge of a small page</p>");
    QStringList texts;
    // Each text ends in a line break, so n lines leave an empty line n + 1 at the end. Stepping n
    // from 1 to 40 moves that line down the page and over its edge, where a count is most easily
    // off by one.
    for (int n = 1; n <= 40; ++n)
        texts << QStringLiteral("<p>x</p>\n").repeated(n);
    texts << (QStringLiteral("<p>short</p>\n").repeated(30) + words + QStringLiteral("\n") + words.repeated(3));
    texts << (words + QStringLiteral("\n")).repeated(20);
    // Tabs at the start and in the middle of a line, one accented letter, and one character that
    // takes two UTF-16 units in a QString and four bytes in UTF-8, so a count of units or bytes is
    // not a count of glyphs.
    texts << QStringLiteral("\t<td>\t</td>\n\t\t<p>caf\u00e9 \U0001F600</p>\n").repeated(25);
    // No line break at all: 60 times 76 characters make a single line of 4560, longer than a page.
    texts << words.repeated(60);
    // Bold text near the right edge; the number style shares an earlier style's font.
    for (int n = 1; n <= 16; ++n)
        texts << (QStringLiteral("<!DOCTYPE") + QStringLiteral(" DOCTYPE").repeated(n) + QStringLiteral(">\n"))
                     .repeated(20);
    // Text near the right edge, as written and with its style forcing capitals.
    for (int n = 4; n <= 12; ++n)
        texts << (QStringLiteral("text ").repeated(n) + QStringLiteral("\n")).repeated(20);
    // An empty document is a case too: both counts must treat it alike.
    texts << QString();
    // The lists above hold 70 texts; two letter cases and two option settings make 280
    // comparisons. The values are cast to long to match the SendScintilla overload that takes
    // numbers.
    for (long textCase : {long(QsciScintillaBase::SC_CASE_MIXED), long(QsciScintillaBase::SC_CASE_UPPER)}) {
        // Style 0 is the HTML lexer's default text, the style of words outside tags. Capitals are
        // wider, so a line that fits as written may wrap once they are forced; measuring the
        // characters as stored would miss that.
        view.SendScintilla(QsciScintillaBase::SCI_STYLESETCASE, 0UL, textCase);
        for (unsigned options : {0u, unsigned(KyPrinter::PRINT_LINE_NUMBERS)}) {
            printer.options = options;
            for (const QString &text : texts) {
                SCOPED_TRACE(testing::Message() << textCase << " " << options << " " << text.left(40).toStdString()
                                                << " (" << text.size() << " characters)");
                view.setText(text);
                // countPagesByLayout is the reference here: the quicker count has to give the same
                // number, not merely a close one.
                EXPECT_EQ(printer.countPages(&view), printer.countPagesByLayout(&view));
            }
        }
    }
}

// Pages the printer draws itself carry what Scintilla's own pages carry, page
// by page: documents whose pages all qualify, and ones where some pages hold
// characters beyond ASCII or lines that wrap (those go to Scintilla, and a
// page may then start inside a wrapped line); numbers on and off, a page range.
TEST_F(Printing, OwnPagesCarryWhatScintillaPagesCarry)
{
    SkipWithoutPdftotext();
    QsciScintilla view;
    view.setLexer(new QsciLexerHTML(&view));
    KyPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A6));
    printer.headerTemplate = QStringLiteral("Page [Page] of [PagesCount] - [Title]");
    printer.setDocName(QStringLiteral("pages"));
    // Three lines repeated 40 times give 120 short ASCII lines with tabs, tags and a comment, so
    // several styles occur on a page.
    const QString rows =
        QStringLiteral("<!DOCTYPE html>\n<p class=\"a\">one\ttwo</p>\n\t<td>x</td> <!-- c -->\n").repeated(40);
    const QString wide = QStringLiteral(
        "<p>words that go on and on well past the right edge of a small page, and on</p>\n");
    // The second text has no line break at its end and so no empty last line. The third puts an
    // accented line and 30 wrapping lines between plain blocks, so that one document goes back and
    // forth between the two ways of drawing.
    const struct {
        const char *name;
        QString text;
    } texts[] = {
        {"plain", rows},
        {"no last line end", rows + QStringLiteral("<p>end</p>")},
        {"mixed", rows + QStringLiteral("<p>caf\u00e9</p>\n") + rows + wide.repeated(30) + rows},
    };
    // Prints the same view either way and returns the page count with the text of each page.
    // pdftotext ends a page with a form feed, so splitting there gives one entry per page. White
    // space is collapsed because the two ways may place words slightly differently; the words and
    // their order still have to agree.
    auto print = [&](bool scintillaOnly, const QString &pdf) {
        printer.scintillaPagesOnly = scintillaOnly;
        printer.setOutputFileName(pdf);
        const int pages = printer.printView(&view);
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        p.waitForFinished(60000);
        QStringList text = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
        for (QString &t : text)
            t = t.simplified();
        return std::pair{pages, text};
    };
    for (unsigned options : {0u, unsigned(KyPrinter::PRINT_LINE_NUMBERS)}) {
        printer.options = options;
        for (const auto &t : texts) {
            // 0 to 0 prints every page, 2 to 3 only those two.
            for (const auto &[from, to] : {std::pair{0, 0}, std::pair{2, 3}}) {
                SCOPED_TRACE(testing::Message() << options << " " << t.name << " pages " << from << "-" << to);
                printer.setFromTo(from, to);
                view.setText(t.text);
                const auto ours = print(false, dir.filePath(QStringLiteral("ours.pdf")));
                const auto theirs = print(true, dir.filePath(QStringLiteral("theirs.pdf")));
                // This holds for the range 2 to 3 as well: the count returned is that of the whole
                // document, not of the pages that were printed.
                ASSERT_GT(ours.first, 3);
                EXPECT_EQ(ours.first, theirs.first);
                EXPECT_EQ(ours.second, theirs.second);
                // The first sheet of a range keeps its number in the document: for 2 to 3 its
                // header starts with page 2, not page 1.
                EXPECT_TRUE(ours.second.value(0).startsWith(
                    QStringLiteral("Page %1 of %2 - pages").arg(from ? from : 1).arg(ours.first)));
            }
        }
    }
    printer.setFromTo(0, 0);
}

TEST_F(Printing, TitlesNameTheDocumentOrTheTool)
{
    // The open file is what the message, progress and structure views take their titles from.
    const QString path = open("titled.html", "<p>x</p>\n");
    StrStore title;
    struct Case {
        QWidget *view;
        QString expected;
    } cases[] = {
        {window->LMDEdit1, path + QStringLiteral(" - Quorvale")},
        {window->LMDScratchPad1Edit, QStringLiteral("Scratch Pad 1 - Quorvale")},
        {window->LMDScratchPad2Edit, QStringLiteral("Scratch Pad 2 - Quorvale")},
        {window->ResultsMessageEdit, QStringLiteral("Message(s) from ") + path + QStringLiteral(" - Quorvale")},
        {window->ResultsProgressEdit, QStringLiteral("Open Progress of ") + path + QStringLiteral(" - Quorvale")},
        {window->LMDStructureEdit, QStringLiteral("Structure of ") + path + QStringLiteral(" - Quorvale")},
        {window->StatusBar_MainText, QStringLiteral("Quorvale")},
    };
    for (const Case &c : cases) {
        window->controllers().print().getPrintTitle(c.view, title, 0);
        EXPECT_EQ(toQString(title), c.expected);
    }
    // With the flag set, the " - Quorvale" ending is left off.
    window->controllers().print().getPrintTitle(window->LMDScratchPad2Edit, title, KyPrintController::TITLE_NO_PROGRAM);
    EXPECT_EQ(toQString(title), QStringLiteral("Scratch Pad 2"));
    // The printer's title is the page title; the header template shows it.
    window->controllers().print().setPrintStuff(window->LMDScratchPad1Edit);
    // The cast is unchecked and relies on the program's printer being a KyPrinter.
    auto *printer = static_cast<KyPrinter *>(program->vol.getPrinter());
    // The header takes its total from this field, so it is set by hand here, where nothing has
    // been printed: page 2 with a count of 3 reads "Page 2 of 3".
    printer->pagesCount = 3;
    EXPECT_EQ(printer->headerText(2), QStringLiteral("Page 2 of 3 - Scratch Pad 1 - Quorvale"));
}

TEST_F(Printing, OptionsMapToThePrintTaskAndTheMenuFollowsThem)
{
    struct Case {
        uint32_t flags;
        unsigned options;
    } cases[] = {{0, 0},
                 {prgconfigclass::PrintFlagsBits::HIDDEN_TEXT, KyPrinter::PRINT_HIDDEN_TEXT},
                 {prgconfigclass::PrintFlagsBits::LINE_NUMBERS, KyPrinter::PRINT_LINE_NUMBERS},
                 {prgconfigclass::PrintFlagsBits::LINE_NUMBERS | prgconfigclass::PrintFlagsBits::SPECIAL_CHARS, 6},
                 {0xFFFF | prgconfigclass::PrintFlagsBits::SPECIAL_CHARS, 7}};
    for (const Case &c : cases) {
        program->config->PrintFlags = c.flags;
        // The flags reach the printer when setPrintStuff runs, so it has to follow each change of
        // the config.
        window->controllers().print().setPrintStuff(window->LMDScratchPad1Edit);
        EXPECT_EQ(static_cast<KyPrinter *>(program->vol.getPrinter())->options, c.options) << c.flags;
    }
    program->config->PrintFlags = prgconfigclass::PrintFlagsBits::LINE_NUMBERS;
    // Starting from line numbers alone, the first trigger adds special characters and the second,
    // further down, removes line numbers. Each one flips its own bit and leaves the other as it
    // was.
    window->action("FilePrintSpecialChars")->trigger();
    EXPECT_EQ(program->config->PrintFlags,
              prgconfigclass::PrintFlagsBits::LINE_NUMBERS | prgconfigclass::PrintFlagsBits::SPECIAL_CHARS);
    EXPECT_TRUE(window->action("FilePrintSpecialChars")->isChecked());
    window->action("FilePrintLineNumbers")->trigger();
    EXPECT_EQ(program->config->PrintFlags, prgconfigclass::PrintFlagsBits::SPECIAL_CHARS);
    EXPECT_FALSE(window->action("FilePrintLineNumbers")->isChecked());
    EXPECT_FALSE(window->action("FilePrintHiddenText")->isChecked());
}

TEST_F(Printing, PreviewReopensWhereItClosedAndNeedsAnEditViewOrTheResultsText)
{
    open("preview.html", "<p>preview</p>\n");
    // The preview works on the widget that has the focus, so the focus change must be processed
    // before the command runs.
    window->LMDEdit1->setFocus();
    QApplication::processEvents();
    const QPoint where(140, 90);
    const QSize size(700, 500);
    int shown = 0;
    QPoint seenAt;
    QSize seenSize;
    // Must be called before the preview command, which blocks while its dialog is open. The zero
    // timer fires inside the dialog's own event loop, finds the dialog as the active modal widget
    // and rejects it so that the command can return. place is captured by value because the timer
    // runs after this call has ended.
    auto answer = [&](bool place) {
        QTimer::singleShot(0, [&, place] {
            auto *d = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
            // With no dialog up, the timer leaves shown alone, so the count tells how many
            // previews really opened.
            if (!d) return;
            ++shown;
            // Position and size are read before the move below, so they are those the dialog
            // opened with.
            seenAt = d->pos();
            seenSize = d->size();
            if (place) {
                d->move(where);
                d->resize(size);
            }
            d->reject();
        });
    };
    // The first preview is moved and resized, then closed; the second is left as it opens and has
    // to report the same place and size.
    answer(true);
    window->controllers().print().FilePrintPreviewClick();
    EXPECT_EQ(shown, 1);
    answer(false);
    window->controllers().print().FilePrintPreviewClick();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(seenAt, where);
    EXPECT_EQ(seenSize, size);
    EXPECT_FALSE(window->controllers().browser().refreshHeld());
    // The results text is previewed, titled by the document it is about.
    auto *printer = static_cast<KyPrinter *>(program->vol.getPrinter());
    window->ResultsMessageEdit->setPlainText(QStringLiteral("Line 1: a message"));
    window->ResultsMessageEdit->setFocus();
    QApplication::processEvents();
    // Reset so that the 1 expected below can only come from this preview.
    printer->pagesCount = 0;
    answer(false);
    window->controllers().print().FilePrintPreviewClick();
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(printer->pagesCount, 1);
    EXPECT_TRUE(printer->docName().startsWith(QStringLiteral("Message(s) from "))) << printer->docName().toStdString();
    EXPECT_FALSE(window->controllers().browser().refreshHeld());
    // Without an edit view or the results text in focus the preview does nothing.
    QLineEdit other(window.get());
    other.show();
    other.setFocus();
    QApplication::processEvents();
    // If the focus had stayed on the results text, the preview would open rightly and the check
    // below would mean nothing.
    ASSERT_EQ(window->focusWidget(), &other);
    answer(false);
    window->controllers().print().FilePrintPreviewClick();
    // Lets the pending timer fire now, while the variables it refers to still exist and no dialog
    // is up to be counted.
    QApplication::processEvents();
    EXPECT_EQ(shown, 3);
}

TEST_F(Printing, AFailedPrintEndsTheRefreshSuspension)
{
    // An empty document prints nothing: the print fails and says so.
    open("empty.html", "");
    const QString pdf = dir.filePath(QStringLiteral("empty.pdf"));
    EXPECT_EQ(printToPdf(window->LMDEdit1, pdf), -1);
    // The hold must end on the failing path too, or it would outlast the print that asked for it.
    EXPECT_FALSE(window->controllers().browser().refreshHeld());
}

TEST_F(Printing, ThePrintDialogSeamDecidesAndAFailedPrinterShowsTheBox)
{
    open("page.html", "<p>alpha</p>\n");
    KyEditView *view = window->LMDEdit1;
    const QString pdf = dir.filePath(QStringLiteral("seam.pdf"));
    // The folders in this path are not created, so the file cannot be opened for writing.
    const QString unwritable = dir.filePath(QStringLiteral("missing/folder/x.pdf"));
    const bool noPrinter = QPrinterInfo::availablePrinters().isEmpty();
    // The result follows the controller's convention: 0 when the dialog is declined, the page
    // count when printed, -1 when the print failed.
    struct Case {
        const char *name;
        bool print;
        QPrinter::OutputFormat format;
        QString file;
        int result;
        QString error, footer; // the box's; empty error: no box
    } cases[] = {
        {"declined", false, QPrinter::PdfFormat, pdf, 0, {}, {}},
        {"to a file", true, QPrinter::PdfFormat, pdf, 1, {}, {}},
        {"unwritable file",
         true,
         QPrinter::PdfFormat,
         unwritable,
         -1,
         QStringLiteral("Cannot write the file \"") + unwritable + QStringLiteral("\"."),
         {}},
        {"no printer", true, QPrinter::NativeFormat, QString(), -1,
         QStringLiteral("Invalid (or not set) default system printer"),
         QStringLiteral("Please make sure that at least one printer has been added (installed) and that a default "
                        "printer has been set.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format == QPrinter::NativeFormat && !noPrinter) continue; // a machine with a printer would print
        boxes.answers->seen.clear();
        // Removes the file of an earlier case, so that the existence check below speaks for this
        // case alone.
        QFile::remove(pdf);
        int asked = 0;
        // Stands in for the user: it sets the output on the printer it is given and returns
        // whether to print. It refers to variables of this round and is replaced in the next one
        // before any print.
        KyPrintDialog::answerer = [&](QPrinter &printer) {
            ++asked;
            printer.setOutputFormat(c.format);
            printer.setOutputFileName(c.file);
            return c.print;
        };
        EXPECT_EQ(window->controllers().print().printEditView(view, true), c.result);
        EXPECT_EQ(asked, 1);
        // The file may exist only after a successful print. A declined dialog must not leave one
        // behind, even though the output name was already set.
        EXPECT_EQ(QFile::exists(pdf), c.result == 1);
        EXPECT_FALSE(window->controllers().browser().refreshHeld());
        if (c.error.isEmpty()) {
            EXPECT_TRUE(boxes.answers->seen.empty());
            continue;
        }
        // Exactly one box: a failure must not be reported twice.
        ASSERT_EQ(boxes.answers->seen.size(), 1u);
        const KyMessageDescription &box = boxes.answers->seen[0];
        EXPECT_EQ(box.caption, QStringLiteral("Quorvale: Printing Error"));
        EXPECT_EQ(box.instruction, QStringLiteral("A printing error occurred."));
        EXPECT_EQ(box.text,
                  QStringLiteral("An error occurred while trying to print the document.\n\nError: ") + c.error);
        EXPECT_EQ(box.footer, c.footer);
    }
}

TEST_F(Printing, FoldedLinesArePrintedOnlyWithHiddenText)
{
    SkipWithoutPdftotext();
    open("fold.html", "<html>\n<body>\n<div>\n<p>hidden words</p>\n<p>more hidden</p>\n</div>\n<p>shown words</p>\n"
                      "</body>\n</html>\n");
    KyEditView *view = window->LMDEdit1;
    // Kept to show at the end that printing leaves the text alone.
    const QString before = view->text();
    // Lines 4 and 5 out of sight, as folding the div leaves them.
    view->SendScintilla(QsciScintillaBase::SCI_HIDELINES, 3UL, 4L);
    // Scintilla counts lines from 0, so 3 is the fourth line, the first of the two hidden ones.
    // Without this check the test could pass with nothing hidden.
    ASSERT_FALSE(view->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, 3UL));
    // Whether hidden lines are printed depends on the hidden text bit alone; the other options, on
    // or off, must make no difference.
    struct Case {
        uint32_t flags;
        bool hiddenPrinted;
    } cases[] = {{0, false},
                 {prgconfigclass::PrintFlagsBits::HIDDEN_TEXT, true},
                 {prgconfigclass::PrintFlagsBits::LINE_NUMBERS | prgconfigclass::PrintFlagsBits::SPECIAL_CHARS, false},
                 {prgconfigclass::PrintFlagsBits::HIDDEN_TEXT | prgconfigclass::PrintFlagsBits::LINE_NUMBERS, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        program->config->PrintFlags = c.flags;
        const QString pdf = dir.filePath(QStringLiteral("fold%1.pdf").arg(c.flags));
        ASSERT_EQ(printToPdf(view, pdf), 1);
        const QString text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("<p>shown words</p>"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("</html>")));
        EXPECT_EQ(text.contains(QStringLiteral("hidden words")), c.hiddenPrinted) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("more hidden")), c.hiddenPrinted);
        // Numbers are the source's lines, folded lines or not.
        const QRegularExpression numbered(QStringLiteral("(^|\\n)\\s*7\\s+<p>shown words</p>"));
        EXPECT_EQ(text.contains(numbered), (c.flags & prgconfigclass::PrintFlagsBits::LINE_NUMBERS) != 0)
            << text.toStdString();
    }
    // The view keeps its text and its folds.
    EXPECT_EQ(view->text(), before);
    EXPECT_FALSE(view->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, 3UL));
    EXPECT_TRUE(view->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, 6UL));
}

// Without hidden text every printed line keeps its number in the source, on
// pages the printer draws and on pages Scintilla lays out (lines beyond ASCII,
// lines that wrap, pages that start inside a wrapped line), in page order and
// last page first; the page count follows the printed lines.
TEST_F(Printing, FoldedOutLinesLeaveTheOthersTheirSourceNumbers)
{
    SkipWithoutPdftotext();
    QsciScintilla view;
    view.setLexer(new QsciLexerHTML(&view));
    KyPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A6));
    printer.headerTemplate = QStringLiteral("Page [Page] of [PagesCount] - [Title]");
    printer.setDocName(QStringLiteral("folds"));
    QString text;
    for (int n = 1; n <= 200; ++n) {
        text += QStringLiteral("<p>line %1</p>").arg(n);
        if (n % 37 == 0)
            text +=
                QStringLiteral(" words that go on and on well past the right edge of a small page, and on").repeated(3);
        // Every 23rd line goes beyond ASCII; 69, 92, 115, 138 and 184 are among the visible ones.
        if (n % 23 == 0) text += QStringLiteral(" caf\u00e9");
        text += QLatin1Char('\n');
    }
    view.setText(text);
    // 1-based lines 11-60, 150-170 and 191-200 out of sight.
    for (auto [first, last] : {std::pair{10UL, 59L}, std::pair{149UL, 169L}, std::pair{190UL, 199L}})
        view.SendScintilla(QsciScintillaBase::SCI_HIDELINES, first, last);
    // What remains visible: 10 lines at the start, 89 from 61 to 149 and 20 from 171 to 190, 119
    // in all.
    std::vector<int> expected;
    for (int n = 1; n <= 200; ++n)
        if (n <= 10 || (n > 60 && n < 150) || (n > 170 && n <= 190)) expected.push_back(n);
    printer.options = KyPrinter::PRINT_HIDDEN_TEXT;
    // The count with nothing left out, as an upper bound for the prints below.
    const int allPages = printer.countPages(&view);
    printer.options = KyPrinter::PRINT_LINE_NUMBERS;
    const struct {
        const char *name;
        bool scintillaOnly;
        QPrinter::PageOrder order;
    } cases[] = {{"own pages", false, QPrinter::FirstPageFirst},
                 {"Scintilla's pages", true, QPrinter::FirstPageFirst},
                 {"last page first", false, QPrinter::LastPageFirst}};
    // Page texts of the first case, which the other two are compared with.
    QStringList firstPages;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        printer.scintillaPagesOnly = c.scintillaOnly;
        printer.setPageOrder(c.order);
        const QString pdf = dir.filePath(QStringLiteral("folds.pdf"));
        printer.setOutputFileName(pdf);
        const int pages = printer.printView(&view);
        ASSERT_GT(pages, 3);
        EXPECT_LT(pages, allPages);
        EXPECT_EQ(printer.countPages(&view), pages);
        EXPECT_TRUE(pdfText(pdf, pages + 1).trimmed().isEmpty());
        QStringList pageTexts;
        std::vector<int> seen;
        for (int page = 1; page <= pages; ++page) {
            const QString t = pdfText(pdf, page);
            // Last page first, page 1 of the file carries the highest number: of 5 pages it is 5 +
            // 1 - 1 = 5, and the final one is 1.
            const int number = c.order == QPrinter::LastPageFirst ? pages + 1 - page : page;
            EXPECT_TRUE(t.contains(QStringLiteral("Page %1 of %2 - folds").arg(number).arg(pages))) << t.toStdString();
            pageTexts << t.simplified();
            // Captures the number in the margin and the number written in the line's own text.
            // They are equal only if the margin shows the source line.
            const QRegularExpression row(QStringLiteral("(?:^|\\n)\\s*(\\d+)\\s+<p>line (\\d+)</p>"));
            for (auto m = row.globalMatch(t); m.hasNext();) {
                const QRegularExpressionMatch hit = m.next();
                EXPECT_EQ(hit.captured(1), hit.captured(2)) << t.toStdString();
                seen.push_back(hit.captured(2).toInt());
            }
        }
        // Sorted because the last case meets the pages in reverse. Comparing the whole list then
        // catches a line that is missing and also one printed twice, for instance at a page break.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected);
        // Brought back into reading order, so that page texts can be compared one by one with the
        // first case.
        if (c.order == QPrinter::LastPageFirst) std::reverse(pageTexts.begin(), pageTexts.end());
        // The same pages, whoever lays them out.
        if (firstPages.isEmpty())
            firstPages = pageTexts;
        else
            EXPECT_EQ(pageTexts, firstPages);
    }
}

TEST_F(Printing, TheResultsTextPrintsWithItsTitle)
{
    SkipWithoutPdftotext();
    const QString path = open("results.html", "<p>x</p>\n");
    window->ResultsMessageEdit->setPlainText(QStringLiteral("Line 1: first message\nLine 2: second message"));
    const QString pdf = dir.filePath(QStringLiteral("results.pdf"));
    // The path is captured by value, so the answerer does not depend on this test's variable.
    KyPrintDialog::answerer = [pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    // Passing true sends the print through the dialog, whose answerer chooses the file; the two
    // lines of text fit on one page.
    EXPECT_EQ(window->controllers().print().printControl(window->ResultsMessageEdit, true), 1);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Message(s) from ") + path + QStringLiteral(" - Quorvale")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Line 1: first message")));
    EXPECT_TRUE(text.contains(QStringLiteral("Line 2: second message")));
    // Other controls that are not edit views print nothing.
    EXPECT_EQ(window->controllers().print().printControl(window->StatusBar_MainText, true), -1);
}

} // namespace
