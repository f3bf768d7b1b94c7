#pragma once
// Printing from the main window: page titles, the print options, print,
// print preview, page setup and printer setup.  The printer object and its
// print task belong to the run-time state; the controller fills in title
// and options, and keeps the browser from reloading while it prints.
// UI thread only.
#include <QPrinter>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/prgconfigclass.h"
#include "mainwindow/controllers/KyWindowHost.h"

// How the Print command asks which printer to use.  With `answerer` set
// (tests set it) that is called instead of showing a QPrintDialog: it sets
// the printer up (a file to print to, a page range) and returns whether to
// print.
namespace KyPrintDialog {
using Answerer = std::function<bool(QPrinter &printer)>;
extern Answerer answerer;
} // namespace KyPrintDialog

class KyEditView;
class KyMemo;
class QsciScintilla;
class QsciScintillaBase;
class StrStore;
class fileinfoclass;

// What printing needs of the main window: the focus, which of its views a
// view is, the documents behind them and the browser's refresh.
class KyPrintHost : public KyWindowHost {
public:
    // The views that are no document's, as page titles name them.
    enum class View { Other, ScratchPad1, ScratchPad2, Messages, Structure, Progress };
    virtual View viewKind(const QWidget *view) const = 0;
    virtual QWidget *focusedWidget() const = 0;
    // The results window's message text; it prints from a copy.
    virtual KyMemo *messagesView() const = 0;
    // The document a view shows; null for a view that shows none.
    virtual fileinfoclass *documentOf(KyEditView *view) const = 0;
    // The current tab control's document; hasTabs is false without a tab control.
    virtual bool hasTabs() const = 0;
    virtual fileinfoclass *activeDocument() const = 0;
    // The browser does not reload between these two calls.
    virtual void suspendBrowserRefresh() = 0;
    virtual void resumeBrowserRefresh() = 0;
};

class KyPrintController {
public:
    // getPrintTitle flag: leave out the program's name.
    static constexpr unsigned TITLE_NO_PROGRAM = 0x1;
    // PrintFlags bits, by their record's names.
    static constexpr uint32_t PRINT_LINE_NUMBERS = prgconfigclass::PrintFlagsBits::LINE_NUMBERS;
    static constexpr uint32_t PRINT_HIDDEN_TEXT = prgconfigclass::PrintFlagsBits::HIDDEN_TEXT;
    static constexpr uint32_t PRINT_SPECIAL_CHARS = prgconfigclass::PrintFlagsBits::SPECIAL_CHARS;

    explicit KyPrintController(KyPrintHost &host);
    KyPrintController(const KyPrintController &) = delete;
    KyPrintController &operator=(const KyPrintController &) = delete;

    // The print task's option bits for the PrintFlags setting.
    static unsigned printTaskOptions(uint32_t printFlags);
    // The page title of a view: its document's name, else the scratch pad's
    // or results view's title, then " - Quorvale" unless TITLE_NO_PROGRAM.
    void getPrintTitle(QWidget *view, StrStore &title, unsigned flags) const;
    // Title and options of the printer for printing the view.
    void setPrintStuff(QWidget *view);
    // The name the print dialog makes its PDF file name from: the title's
    // last path segment, so that it proposes a file in a folder that exists.
    static QString proposedFileName(const QString &title);
    // Prints the view (after the print dialog when asked), titled as titleOf
    // when given: the page count, 0 when the dialog was cancelled, -1 on failure.
    int printEditView(QsciScintillaBase *view, bool withDialog, QWidget *titleOf = nullptr);
    // Prints an edit view, or the results text; -1 for any other control.
    int printControl(QWidget *control, bool withDialog);
    // The File menu's print commands.
    void FilePrintClick();
    void FilePrintPreviewClick();
    void FilePageSetupClick();
    void FilePrinterSetupClick();
    // The options submenu: its check marks, and one option toggled each.
    void FilePrintOptionsSubmenuPopup();
    void toggleOption(uint32_t bit);
    void FilePrintLineNumbersClick() { toggleOption(PRINT_LINE_NUMBERS); }
    void FilePrintSpecialCharsClick() { toggleOption(PRINT_SPECIAL_CHARS); }
    void FilePrintHiddenTextClick() { toggleOption(PRINT_HIDDEN_TEXT); }
    // The preview's placement, applied when it shows and kept when it closes.
    static void LMDPrintPreviewDialog1Show(QWidget *dialog);
    static void LMDPrintPreviewDialog1Close(QWidget *dialog);

private:
    // The control the print commands work on, after start-up: the focused
    // edit view or the results text.
    QWidget *printableControl() const;
    std::unique_ptr<QsciScintilla> messagesCopy() const;

    KyPrintHost &m_host;
};
