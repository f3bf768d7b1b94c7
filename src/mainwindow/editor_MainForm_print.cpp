// Printing an edit view: page titles, the print options, print, print
// preview, page setup and printer setup.  The printer object and its print
// task belong to the run-time state; this side fills in title and options.
#include <QAction>
#include <QApplication>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>

#include <Qsci/qsciscintilla.h>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/edit/KyPrinter.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KyFormPlacement.h"
#include "base/strings/KyException.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_print.h"

KyPrintDialog::Answerer KyPrintDialog::answerer;

namespace {

// The document name a page title shows: path, address or "[Untitled]".
constexpr unsigned kTitleNameFlags = fileinfoclass::NAME_PATH | fileinfoclass::NAME_URL | fileinfoclass::NAME_NO_STARS;

QString qs(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

// Why a printer would not start, in the words the error box expects; the
// missing default printer is the one that earns the box its hint.
std::u16string printerFailure(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return (QStringLiteral("Cannot write the file \"") + printer.outputFileName() + QStringLiteral("\"."))
            .toStdU16String();
    if (printer.printerName().isEmpty() || QPrinterInfo::availablePrinters().isEmpty())
        return u"Invalid (or not set) default system printer";
    return (QStringLiteral("The printer \"") + printer.printerName() + QStringLiteral("\" could not start."))
        .toStdU16String();
}

// Lowers a counter on every way out, a failed print included.
class RefreshSuspension {
public:
    explicit RefreshSuspension(TQVLMWForm &form) : m_form(form) { m_form.disableWBRefresh(); }
    ~RefreshSuspension() { m_form.enableWBRefresh(); }
    RefreshSuspension(const RefreshSuspension &) = delete;
    RefreshSuspension &operator=(const RefreshSuspension &) = delete;

private:
    TQVLMWForm &m_form;
};

} // namespace

unsigned TQVLMWForm::printTaskOptions(uint32_t printFlags)
{
    return ((printFlags & prgconfigclass::PrintFlagsBits::HIDDEN_TEXT) ? KyPrinter::PRINT_HIDDEN_TEXT : 0u) |
           ((printFlags & prgconfigclass::PrintFlagsBits::LINE_NUMBERS) ? KyPrinter::PRINT_LINE_NUMBERS : 0u) |
           ((printFlags & prgconfigclass::PrintFlagsBits::SPECIAL_CHARS) ? KyPrinter::PRINT_SPECIAL_CHARS : 0u);
}

void TQVLMWForm::getPrintTitle(QWidget *view, StrStore &title, unsigned flags) const
{
    title.reset();
    auto *edit = qobject_cast<KyEditView *>(view);
    if (fileinfoclass *doc = edit && edit->editDocument() ? getFileInfoClassForEdit(edit) : nullptr) {
        doc->getFileName(title, kTitleNameFlags);
    } else if (view && view == LMDScratchPad1Edit) {
        title = u"Scratch Pad 1";
    } else if (view && view == LMDScratchPad2Edit) {
        title = u"Scratch Pad 2";
    } else if (!getCurrentTabControl()) {
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
    } else {
        StrStore name;
        if (fileinfoclass *current = getActiveFileInfoClassPtr()) current->getFileName(name, kTitleNameFlags);
        const char16_t *prefix = nullptr;
        if (view && view == ResultsMessageEdit)
            prefix = u"Message(s) from ";
        else if (view && (view == LMDStructureEdit || view == LMDStructureEdit2))
            prefix = u"Structure of ";
        else if (view && view == ResultsProgressEdit)
            prefix = u"Open Progress of ";
        if (prefix) {
            title = prefix;
            title << name;
        }
    }
    if (!(flags & PRINT_TITLE_NO_PROGRAM)) {
        if (!title.isEmpty()) title << u" - ";
        title << u"Quorvale";
    }
}

void TQVLMWForm::setPrintStuff(QWidget *view)
{
    if (!view) return;
    volatileclass::PrintTask *task = prg->vol.getPrintTask();
    auto *printer = static_cast<KyPrinter *>(task->printer);
    StrStore title;
    getPrintTitle(view, title, 0);
    printer->setDocName(qs(title));
    printer->headerTemplate = qs(task->headerTemplate);
    printer->options = printTaskOptions(prg->config->PrintFlags);
}

QWidget *TQVLMWForm::printableControl() const
{
    if (isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return nullptr;
    QWidget *focus = focusWidget();
    if (qobject_cast<KyEditView *>(focus) || (focus && focus == ResultsMessageEdit)) return focus;
    return nullptr;
}

std::unique_ptr<QsciScintilla> TQVLMWForm::resultsTextCopy() const
{
    auto copy = std::make_unique<QsciScintilla>();
    copy->setFont(ResultsMessageEdit->font());
    copy->setText(ResultsMessageEdit->toPlainText());
    return copy;
}

int TQVLMWForm::printEditView(QsciScintillaBase *view, bool withDialog, QWidget *titleOf)
{
    if (!view) return -1;
    RefreshSuspension suspended(*this);
    auto *printer = static_cast<KyPrinter *>(prg->vol.getPrinter());
    std::u16string failure;
    try {
        setPrintStuff(titleOf ? titleOf : view);
        if (withDialog) {
            if (KyPrintDialog::answerer) {
                if (!KyPrintDialog::answerer(*printer)) return 0;
            } else {
                QPrintDialog dialog(printer, this);
                if (dialog.exec() != QDialog::Accepted) return 0;
            }
        }
        if (view->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) <= 0) {
            setStatusBarTextEx(u"Print failed. Is printing supported and enabled?", ST_ERROR | ST_BEEP);
            return -1;
        }
        const int pages = printer->printView(view);
        if (pages >= 0) return pages;
        failure = printerFailure(*printer);
    } catch (const Exception &e) {
        failure = e.message();
    }
    StrStore text(u"An error occurred while trying to print the document.");
    KyTDInfo info;
    KyPrinterException(failure.c_str(), text, &info);
    KyTaskDialogMBW(this, text, u"Quorvale: Printing Error", MB_ICONERROR, u"A printing error occurred.", &info);
    return -1;
}

int TQVLMWForm::printControl(QWidget *control, bool withDialog)
{
    if (auto *view = qobject_cast<KyEditView *>(control)) return printEditView(view, withDialog);
    if (!control || control != ResultsMessageEdit) return -1;
    const std::unique_ptr<QsciScintilla> copy = resultsTextCopy();
    return printEditView(copy.get(), withDialog, ResultsMessageEdit);
}

void TQVLMWForm::FilePrintClick()
{
    if (QWidget *control = printableControl()) printControl(control, true);
}

void TQVLMWForm::FilePrintPreviewClick()
{
    QWidget *control = printableControl();
    if (!control) return;
    RefreshSuspension suspended(*this);
    auto *printer = static_cast<KyPrinter *>(prg->vol.getPrinter());
    // The results text is previewed from a copy of it, as it prints.
    std::unique_ptr<QsciScintilla> copy;
    QPointer<QsciScintillaBase> view = qobject_cast<KyEditView *>(control);
    if (!view) {
        copy = resultsTextCopy();
        view = copy.get();
    }
    setPrintStuff(control);
    QPrintPreviewDialog dialog(printer, this);
    dialog.setObjectName(QStringLiteral("LMDPrintPreviewDialog1"));
    // The preview lays the pages out again after each change of its page setup.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [view](QPrinter *target) {
        if (view) static_cast<KyPrinter *>(target)->printView(view);
    });
    LMDPrintPreviewDialog1Show(&dialog);
    dialog.exec();
    LMDPrintPreviewDialog1Close(&dialog);
}

void TQVLMWForm::LMDPrintPreviewDialog1Show(QWidget *dialog)
{
    if (interfaceclass *i = ifc()) KyStuff::loadFormStuff(i->PrintPreviewFormPosition, dialog, 0);
}

void TQVLMWForm::LMDPrintPreviewDialog1Close(QWidget *dialog)
{
    if (interfaceclass *i = ifc()) KyStuff::saveFormStuff(i->PrintPreviewFormPosition, dialog, 0);
}

void TQVLMWForm::FilePageSetupClick()
{
    if (isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return;
    QPageSetupDialog dialog(prg->vol.getPrinter(), this);
    if (dialog.exec() == QDialog::Accepted) prg->vol.savePrinterConfig(false);
}

void TQVLMWForm::FilePrinterSetupClick()
{
    if (isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return;
    // The printer dialog chooses and sets up the printer; nothing is printed.
    QPrintDialog dialog(prg->vol.getPrinter(), this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() == QDialog::Accepted) prg->vol.savePrinterConfig(false);
}

void TQVLMWForm::FilePrintOptionsSubmenuPopup()
{
    if (!prg || !prg->config) return;
    const uint32_t f = prg->config->PrintFlags;
    setMenuChecked("FilePrintHiddenText", f & prgconfigclass::PrintFlagsBits::HIDDEN_TEXT);
    setMenuChecked("FilePrintLineNumbers", f & prgconfigclass::PrintFlagsBits::LINE_NUMBERS);
    setMenuChecked("FilePrintSpecialChars", f & prgconfigclass::PrintFlagsBits::SPECIAL_CHARS);
}

void TQVLMWForm::togglePrintFlag(uint32_t bit)
{
    if (!prg || !prg->config) return;
    prg->config->PrintFlags ^= bit;
    FilePrintOptionsSubmenuPopup();
}

void TQVLMWForm::FilePrintLineNumbersClick() { togglePrintFlag(prgconfigclass::PrintFlagsBits::LINE_NUMBERS); }
void TQVLMWForm::FilePrintSpecialCharsClick() { togglePrintFlag(prgconfigclass::PrintFlagsBits::SPECIAL_CHARS); }
void TQVLMWForm::FilePrintHiddenTextClick() { togglePrintFlag(prgconfigclass::PrintFlagsBits::HIDDEN_TEXT); }
