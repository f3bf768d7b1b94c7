#pragma once
// KyPrinter: the editor's printer (volatileclass::getPrinter makes it), a
// Scintilla printer that prints an edit view's text with a page header.
// Text is printed through a print-only view over the same Scintilla
// document, so the print options (line numbers, special symbols) never
// change what the user's view shows.  Without PRINT_HIDDEN_TEXT the lines
// the view has folded away are left out: the print-only view then holds a
// styled copy of the visible lines, numbered by their lines in the source
// (the page count follows the printed lines).  The header comes from a template:
// [Page], [PagesCount] and [Title] (the printer's document name).  Pages are
// counted before printing, drawing nothing: every page holds the same number
// of display lines, so the count is the display lines over that number.  A
// line whose widest possible width fits the page is one display line; only
// the lines that may wrap are laid out on a throw-away PDF device of the
// printer's page layout and resolution (all of them, as the print would,
// when many may wrap).  Pages whose lines each take one display line are
// drawn by the printer itself, the rest by Scintilla.
#include <QString>

#include <Qsci/qsciprinter.h>

class QsciScintillaBase;

class KyPrinter : public QsciPrinter {
public:
    // Option bits, as the print options give them.
    static constexpr unsigned PRINT_HIDDEN_TEXT = 0x1;
    static constexpr unsigned PRINT_LINE_NUMBERS = 0x2;
    static constexpr unsigned PRINT_SPECIAL_CHARS = 0x4;

    KyPrinter();
    QString headerTemplate;
    unsigned options = 0;
    // The page count of the print under way, for [PagesCount].
    int pagesCount = 0;
    // Every page laid out and drawn by Scintilla (to compare against).
    bool scintillaPagesOnly = false;

    void formatPage(QPainter &painter, bool drawing, QRect &area, int pageNumber) override;
    QString headerText(int pageNumber) const;
    // The pages the view's whole text takes, as printView lays them out.
    int countPages(const QsciScintillaBase *view);
    // The same by laying every line out, page by page (the slow way).
    int countPagesByLayout(const QsciScintillaBase *view);
    // Prints the view's whole text (the page range and copies the print
    // dialog set apply).  Returns the page count, or -1 when nothing printed.
    int printView(const QsciScintillaBase *view);
};
