// Printing over KyPrintHost.  A failed print reports why in the printing
// error box; the browser's refresh is suspended on every way out.
#include "mainwindow/controllers/KyPrintController.h"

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
#include "base/text/TextBridge.h"

namespace {

// The document name a page title shows: path, address or "[Untitled]".
constexpr unsigned kTitleNameFlags = fileinfoclass::NAME_PATH | fileinfoclass::NAME_URL | fileinfoclass::NAME_NO_STARS;

// Null before the program state or its interface settings exist; the two placement methods at the
// end of the file test for that and then do nothing.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
// False until the run-time state has set its first idle mark. The File menu commands return
// silently while it is false.
bool ready() { return prg && prg->vol.firstIdle.load(); }

// Why a printer would not start, in the words the error box expects; the
// missing default printer is the one that earns the box its hint.
std::u16string printerFailure(const QPrinter &printer)
{
    // Tested before the printer checks, so a failed PDF names its file even on a system that has
    // no printer installed.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return (QStringLiteral("Cannot write the file \"") + printer.outputFileName() + QStringLiteral("\"."))
            .toStdU16String();
    // Either condition is enough: a printer name that is still set does not help when the system
    // lists no printer at all.
    if (printer.printerName().isEmpty() || QPrinterInfo::availablePrinters().isEmpty())
        return u"Invalid (or not set) default system printer";
    return (QStringLiteral("The printer \"") + printer.printerName() + QStringLiteral("\" could not start."))
        .toStdU16String();
}

// Lowers a counter on every way out, a failed print included.
class RefreshSuspension {
public:
    // The suspension lasts exactly as long as the object, so early returns and exceptions in the
    // scope need no cleanup of their own. The host is held by reference and must outlive it.
    explicit RefreshSuspension(KyPrintHost &host) : m_host(host) { m_host.suspendBrowserRefresh(); }
    ~RefreshSuspension() { m_host.resumeBrowserRefresh(); }
    // A copy would resume a second time for a single suspend.
    RefreshSuspension(const RefreshSuspension &) = delete;
    RefreshSuspension &operator=(const RefreshSuspension &) = delete;

private:
    KyPrintHost &m_host;
};

} // namespace

// Empty unless someone assigns it, and then printEditView shows the real print dialog.
KyPrintDialog::Answerer KyPrintDialog::answerer;

KyPrintController::KyPrintController(KyPrintHost &host) : m_host(host) {}

// The setting and the printer have separate sets of constants, so the bits are translated one at a
// time and never passed through. Bits of printFlags other than these three do not reach the
// printer.
unsigned KyPrintController::printTaskOptions(uint32_t printFlags)
{
    return ((printFlags & PRINT_HIDDEN_TEXT) ? KyPrinter::PRINT_HIDDEN_TEXT : 0u) |
           ((printFlags & PRINT_LINE_NUMBERS) ? KyPrinter::PRINT_LINE_NUMBERS : 0u) |
           ((printFlags & PRINT_SPECIAL_CHARS) ? KyPrinter::PRINT_SPECIAL_CHARS : 0u);
}

void KyPrintController::getPrintTitle(QWidget *view, StrStore &title, unsigned flags) const
{
    using View = KyPrintHost::View;
    // Some ways through the branches below assign nothing, so text left by the caller must go
    // first.
    title.reset();
    auto *edit = qobject_cast<KyEditView *>(view);
    const View kind = m_host.viewKind(view);
    // A document's name wins over the view's kind. The kind counts only when the view is no edit
    // view, has no edit document, or the host knows no document for it.
    if (fileinfoclass *doc = edit && edit->editDocument() ? m_host.documentOf(edit) : nullptr) {
        doc->getFileName(title, kTitleNameFlags);
    } else if (kind == View::ScratchPad1) {
        title = u"Scratch Pad 1";
    } else if (kind == View::ScratchPad2) {
        title = u"Scratch Pad 2";
    } else if (!m_host.hasTabs()) {
        // The title stays empty here, so the page shows the program's name alone, or nothing with
        // TITLE_NO_PROGRAM.
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
    } else {
        StrStore name;
        // Results views are titled after the active document, not after the view passed in.
        // Without an active document the prefix stands alone.
        if (fileinfoclass *current = m_host.activeDocument()) current->getFileName(name, kTitleNameFlags);
        const char16_t *prefix = kind == View::Messages    ? u"Message(s) from "
                                 : kind == View::Structure ? u"Structure of "
                                 : kind == View::Progress  ? u"Open Progress of "
                                                           : nullptr;
        if (prefix) {
            title = prefix;
            title << name;
        }
    }
    if (!(flags & TITLE_NO_PROGRAM)) {
        // The separator needs something before it: "Scratch Pad 1" becomes "Scratch Pad 1 -
        // Quorvale", an empty title just "Quorvale".
        if (!title.isEmpty()) title << u" - ";
        title << u"Quorvale";
    }
}

QString KyPrintController::proposedFileName(const QString &title)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole title. "/home/a/x.txt -
    // Quorvale" gives "x.txt - Quorvale"; a title that ends in a slash leaves nothing and becomes
    // "print".
    const QString name = title.mid(title.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
    return name.isEmpty() ? QStringLiteral("print") : name;
}

// Needs prg and its config to exist. Options are worked out anew on each call, so a toggled option
// takes effect with the next print or preview.
void KyPrintController::setPrintStuff(QWidget *view)
{
    if (!view) return;
    volatileclass::PrintTask *task = prg->vol.getPrintTask();
    auto *printer = static_cast<KyPrinter *>(task->printer);
    StrStore title;
    getPrintTitle(view, title, 0);
    printer->setDocName(toQString(title));
    printer->headerTemplate = toQString(task->headerTemplate);
    printer->options = printTaskOptions(prg->config->PrintFlags);
}

// Returns the focused edit view or the messages view itself, compared by identity. Null tells the
// callers to do nothing.
QWidget *KyPrintController::printableControl() const
{
    if (m_host.isShuttingDown() || !ready()) return nullptr;
    QWidget *focus = m_host.focusedWidget();
    if (qobject_cast<KyEditView *>(focus) || (focus && focus == m_host.messagesView())) return focus;
    return nullptr;
}

// The printer takes a Scintilla view while the messages are in a KyMemo, so font and plain text
// move to a temporary one. It has no parent: the returned pointer owns it and must outlive the
// printing. The messages view must not be null.
std::unique_ptr<QsciScintilla> KyPrintController::messagesCopy() const
{
    const KyMemo *messages = m_host.messagesView();
    auto copy = std::make_unique<QsciScintilla>();
    copy->setFont(messages->font());
    copy->setText(messages->toPlainText());
    return copy;
}

int KyPrintController::printEditView(QsciScintillaBase *view, bool withDialog, QWidget *titleOf)
{
    if (!view) return -1;
    // Placed before the dialog, so the browser stays suspended while the user is still choosing.
    RefreshSuspension suspended(m_host);
    auto *printer = static_cast<KyPrinter *>(prg->vol.getPrinter());
    std::u16string failure;
    try {
        // Must run before the dialog, which takes its proposal from the document name set here. A
        // temporary copy passes the original control as titleOf, because the title depends on
        // which view the host recognises.
        setPrintStuff(titleOf ? titleOf : view);
        if (withDialog) {
            if (KyPrintDialog::answerer) {
                if (!KyPrintDialog::answerer(*printer)) return 0;
            } else {
                // The dialog proposes its PDF file from the document name in
                // the working or home folder: it gets the name alone, never a path.
                const QString title = printer->docName();
                printer->setDocName(KyPrintController::proposedFileName(title));
                QPrintDialog dialog(printer, m_host.dialogParent());
                const int answer = dialog.exec();
                // Restored before the answer is looked at, so a cancelled dialog leaves the full
                // title in place as well.
                printer->setDocName(title);
                if (answer != QDialog::Accepted) return 0;
            }
        }
        // An empty text gets a status message and no error box, and the printer is not started.
        if (view->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) <= 0) {
            m_host.setStatusText(u"Print failed. Is printing supported and enabled?",
                                 KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
            return -1;
        }
        const int pages = printer->printView(view);
        if (pages >= 0) return pages;
        failure = printerFailure(*printer);
    } catch (const Exception &e) {
        // An exception from the set-up, the dialog or the printing ends in the same box as a
        // negative page count. Other exception types pass through to the caller, and the refresh
        // is still resumed.
        failure = e.message();
    }
    StrStore text(u"An error occurred while trying to print the document.");
    KyTDInfo info;
    // Has to come before the box, which shows the same text and info.
    KyPrinterException(failure.c_str(), text, &info);
    KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Printing Error", MB_ICONERROR,
                    u"A printing error occurred.", &info);
    return -1;
}

int KyPrintController::printControl(QWidget *control, bool withDialog)
{
    if (auto *view = qobject_cast<KyEditView *>(control)) return printEditView(view, withDialog);
    // The null test matters when there is no messages view either: two nulls would compare equal
    // and messagesCopy would read through one.
    if (!control || control != m_host.messagesView()) return -1;
    // Kept in a local so that the copy lives until printEditView has returned.
    const std::unique_ptr<QsciScintilla> copy = messagesCopy();
    return printEditView(copy.get(), withDialog, control);
}

void KyPrintController::FilePrintClick()
{
    // The result is dropped, since printEditView has already told the user about a failure.
    if (QWidget *control = printableControl()) printControl(control, true);
}

void KyPrintController::FilePrintPreviewClick()
{
    QWidget *control = printableControl();
    if (!control) return;
    RefreshSuspension suspended(m_host);
    auto *printer = static_cast<KyPrinter *>(prg->vol.getPrinter());
    // The results text is previewed from a copy of it, as it prints.
    std::unique_ptr<QsciScintilla> copy;
    // A guarded pointer: if the view is destroyed while the preview is open, later paint requests
    // draw nothing instead of using a dead view.
    QPointer<QsciScintillaBase> view = qobject_cast<KyEditView *>(control);
    if (!view) {
        // printableControl returns only edit views and the messages view, so a failed cast means
        // the latter. The copy is declared before the dialog and so outlives it.
        copy = messagesCopy();
        view = copy.get();
    }
    setPrintStuff(control);
    QPrintPreviewDialog dialog(printer, m_host.dialogParent());
    dialog.setObjectName(QStringLiteral("LMDPrintPreviewDialog1"));
    // The preview lays the pages out again after each change of its page setup.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [view](QPrinter *target) {
        // The dialog hands back the printer it was constructed with, which is why this cast holds.
        if (view) static_cast<KyPrinter *>(target)->printView(view);
    });
    // Placement is applied before exec, which blocks until the preview closes, and is saved right
    // after it.
    LMDPrintPreviewDialog1Show(&dialog);
    dialog.exec();
    LMDPrintPreviewDialog1Close(&dialog);
}

void KyPrintController::LMDPrintPreviewDialog1Show(QWidget *dialog)
{
    if (interfaceclass *i = ifc()) KyStuff::loadFormStuff(i->PrintPreviewFormPosition, dialog, 0);
}

void KyPrintController::LMDPrintPreviewDialog1Close(QWidget *dialog)
{
    if (interfaceclass *i = ifc()) KyStuff::saveFormStuff(i->PrintPreviewFormPosition, dialog, 0);
}

void KyPrintController::FilePageSetupClick()
{
    if (m_host.isShuttingDown() || !ready()) return;
    QPageSetupDialog dialog(prg->vol.getPrinter(), m_host.dialogParent());
    // The dialog works on the shared printer; the configuration is written only when the user
    // accepts.
    if (dialog.exec() == QDialog::Accepted) prg->vol.savePrinterConfig(false);
}

void KyPrintController::FilePrinterSetupClick()
{
    if (m_host.isShuttingDown() || !ready()) return;
    // The printer dialog chooses and sets up the printer; nothing is printed.
    QPrintDialog dialog(prg->vol.getPrinter(), m_host.dialogParent());
    // Takes away the print-to-file choice, which would mean nothing where no page is printed.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() == QDialog::Accepted) prg->vol.savePrinterConfig(false);
}

void KyPrintController::FilePrintOptionsSubmenuPopup()
{
    if (!prg || !prg->config) return;
    const uint32_t f = prg->config->PrintFlags;
    m_host.setMenuChecked("FilePrintHiddenText", f & PRINT_HIDDEN_TEXT);
    m_host.setMenuChecked("FilePrintLineNumbers", f & PRINT_LINE_NUMBERS);
    m_host.setMenuChecked("FilePrintSpecialChars", f & PRINT_SPECIAL_CHARS);
}

// Flips the given bits in the setting and redraws the check marks from it, so menu and setting
// agree. The printer itself is not touched until setPrintStuff runs.
void KyPrintController::toggleOption(uint32_t bit)
{
    if (!prg || !prg->config) return;
    prg->config->PrintFlags ^= bit;
    FilePrintOptionsSubmenuPopup();
}
