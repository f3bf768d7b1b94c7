/*
 * Holds the program's run-time state and the objects built around it, from construction to an
 * orderly shutdown. Commands and file requests may come from other threads: they enter queues
 * under one recursive lock, and an idle pass is requested to drain them. The printer and print
 * task are made on first use, with settings kept as text in the registry store. Open documents are
 * mirrored in tab bars: each tab record names a bar and a document list, and the static tab
 * functions apply a change to the records that share the list. A table of element names with a
 * lookup that ignores case ends the code.
 */
#include "app/editor_classdefs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTabBar>
#include <QThread>
#include <QVariant>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyPrinter.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "app/prgconfigclass.h"
#include "app/tips/KyTipForm.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "platform/KyIdleDriver.h"
#include "platform/KyMainThreadCalls.h"

// May be null, so code that can run outside the program object's lifetime tests it first, as
// addCommand does.
prgclass *prg = nullptr;

// ---------------------------------------------------------------------------
// volatileclass

volatileclass::volatileclass() = default;

// uninit() may already have run through prgclass::beforeDeleteMainForm(); a second run finds empty
// lists and null pointers. The DLL is unloaded only after it, so no cleanup in uninit() runs with
// the library gone.
volatileclass::~volatileclass()
{
    uninit();
    unloadDLL();
}

void volatileclass::init()
{
    GlobalConfigClass::getTempPath(tempFolder);
    checkTempFolder();
    inserters.add(new InserterClass(1, u"HTML Inserter", u"TagInserterMenuSPX", u"TagInserter"));
    inserters.add(new InserterClass(2, u"CSS Inserter", u"CSSInserterMenuSPX", u"CSSInserter"));
    inserters.add(new InserterClass(8192, u"User Inserter", u"UserInserterMenuSPX", u"UserInserter"));
    inserters.add(
        new InserterClass(16384, u"JavaScript Inserter", u"JavaScriptInserterMenuSPX", u"JavaScriptInserter"));
    inserters.add(new InserterClass(4096, u"PHP Inserter", u"PHPInserterMenuSPX", u"PHPInserter"));
}

void volatileclass::checkTempFolder()
{
    const QString folder = QString(reinterpret_cast<const QChar *>(tempFolder.c_str()), qsizetype(tempFolder.length()));
    // An empty path also leads to the message, before any test of the folder on disk.
    if (!tempFolder.isEmpty() && QFileInfo(folder).isDir()) return;
    // The program goes on either way.
    StrStore instruction(u"The temporary folder \"");
    instruction << tempFolder << u"\" does not exist.";
    const StrStore caption(u"Quorvale: Temporary Folder Does Not Exist");
    const StrStore text(u"This may cause miscellaneous problems and should be fixed.");
    KyTaskDialogMBW(nullptr, text, caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND, instruction.c_str(), nullptr);
}

void volatileclass::uninit()
{
    // The task goes before the printer because it holds a plain pointer to it (see getPrintTask).
    m_printTask.reset();
    m_printer.reset();
    webClients.clear();
    tabInfos.clear();
    openDocuments.clear();
    parsers.clear();
    closedDocuments.clear();
    inserters.clear();
    delete batchTargets;
    // Set to null because this function can run twice and because prgclass tests the pointer
    // before asking whether the targets are saved.
    batchTargets = nullptr;
    PMQdeleteSslContext();
    delete messageWindowName;
    messageWindowName = nullptr;
    ownedObjects.clear();
}

void volatileclass::reset() { openDocuments.clear(); }

// Queues one command for the idle drain; null or empty text is ignored. Without COMMAND_FIRST it
// goes to the end, and COMMAND_REPLACE_EQUAL adds the removal of equal entries. The lock covers
// the choice of queue as well as the insertion, so takeCommand cannot take an entry while the
// queue is being moved to the batch checker.
void volatileclass::addCommand(const char16_t *command, unsigned addFlags)
{
    if (!command || !*command) return;
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object yet, the caller counts as being on the application thread, since
    // there is no other thread to compare with.
    const bool onAppThread = !app || QThread::currentThread() == app->thread();
    {
        std::lock_guard<std::recursive_mutex> g(m_commandLock);
        StringArrayStore *target = &commandQueue;
        // The batch checker's state and pending list belong to its window's
        // thread: a command from another thread (an engine callback) stays in
        // the queue, which the drain leaves alone while the checker works; the
        // checker's next command or its end moves it behind the pending ones.
        if (onAppThread && prg && prg->isBatchWizardProcessing() && gBatchWizardForm) {
            // While the batch checker works, it takes the commands and runs them itself later.
            StringArrayStore &pending = gBatchWizardForm->pendingCommands;
            // Commands already queued move first, so they stay ahead of the new one. With A and B
            // queued and C arriving, the pending list gains A, B, C, unless the flags ask for
            // another place.
            for (uint64_t i = 0; i < commandQueue.size(); ++i) {
                if (StringArrayStoreObject *c = commandQueue.at(i))
                    pending.addStringEx2(*c, StringArrayStore::ADD_AT_END | StringArrayStore::ADD_EMPTY_TOO);
            }
            commandQueue.clear();
            target = &pending;
        }
        unsigned f = (addFlags & COMMAND_FIRST) ? 0u : unsigned(StringArrayStore::ADD_AT_END);
        if (addFlags & COMMAND_REPLACE_EQUAL) f |= StringArrayStore::ADD_REMOVE_EQUAL;
        target->addStringEx2(command, f | StringArrayStore::ADD_NO_CUT);
    }
    // The drain runs at the next idle pass; from another thread this also wakes the loop.
    KyIdleDriver::requestPass();
    // Only the status text is handled here; the command itself waits in its queue like the others.
    // The comparison ignores case, so "-quit" shows the text too.
    if (kycrt::_wcsicmp(command, u"-Quit") == 0 && gMainForm) {
        if (onAppThread) {
            gMainForm->setStatusBarText(u"Quit signal received.", KyMainWindowServices::STATUS_INFO);
        } else {
            KyMainThreadCalls::post(nullptr, [] {
                // Tested again because the main window may be gone by the time the posted call
                // runs.
                if (gMainForm) gMainForm->setStatusBarText(u"Quit signal received.", KyMainWindowServices::STATUS_INFO);
            });
        }
    }
}

// Takes the oldest command, or one put in front with COMMAND_FIRST. On an empty queue it returns
// false and leaves the caller's string as it was. Test and removal share one lock, so two callers
// cannot get the same entry.
bool volatileclass::takeCommand(StrStore &out)
{
    std::lock_guard<std::recursive_mutex> g(m_commandLock);
    if (commandQueue.size() == 0) return false;
    // The text is copied out before its entry is removed from the queue.
    out = *commandQueue.at(uint64_t(0));
    commandQueue.removePointerAtIndex(0);
    return true;
}

// Open requests have a queue of their own, so clearing the commands, as quitProgram does, leaves
// them in place. The lock is released before the idle pass is requested.
void volatileclass::addOpenFileRequest(const StrStore &path)
{
    if (path.isEmpty()) return;
    {
        std::lock_guard<std::recursive_mutex> g(m_commandLock);
        openFileRequests.addStringEx2(path, StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT);
    }
    KyIdleDriver::requestPass();
}

bool volatileclass::takeOpenFileRequest(StrStore &out)
{
    std::lock_guard<std::recursive_mutex> g(m_commandLock);
    if (openFileRequests.size() == 0) return false;
    out = *openFileRequests.at(uint64_t(0));
    openFileRequests.removePointerAtIndex(0);
    return true;
}

bool volatileclass::hasOpenFileRequests()
{
    std::lock_guard<std::recursive_mutex> g(m_commandLock);
    return openFileRequests.size() != 0;
}

// Drops the commands still in the queue so that nothing there runs ahead of the quit command. The
// lock is held over clearing, adding and setting the flag, so no other thread can slip a command
// in between; addCommand takes it again, which needs the recursive mutex.
void volatileclass::quitProgram()
{
    std::lock_guard<std::recursive_mutex> g(m_commandLock);
    commandQueue.clear();
    addCommand(u"-Quit", 0);
    flags |= FLAG_QUIT_PROGRAM;
}

void volatileclass::setMessageWindowName(const StrStore &name)
{
    delete messageWindowName;
    messageWindowName = nullptr;
    // Only a name that differs from the default is stored; null stands for the default, which an
    // empty name also selects.
    if (name.isNotEmpty() && !name.matchCase(kDefaultMessageWindowName)) messageWindowName = new StrStore(name);
}

// A name that was set is returned as a pointer into the stored string, so it is good only until
// the next setMessageWindowName() or uninit(). A caller that needs it longer must copy it.
const char16_t *volatileclass::getMessageWindowName() const
{
    return messageWindowName ? messageWindowName->c_str() : kDefaultMessageWindowName;
}

const char16_t *volatileclass::getString2(int n)
{
    switch (n) {
    case 1: return u"You must first validate the document (F6 or click here) to see the messages.";
    case 2: return u"You must first validate the document (F6 or click here) to extract the links.";
    case 3: return u"You must first validate the document (F6 or click here) to see the structure.";
    default: return u"";
    }
}

// Has to come before uninit(), which drops the printer: with no printer, savePrinterConfig()
// writes nothing.
void volatileclass::onBeforeShutdown() { savePrinterConfig(false); }

namespace {

// The printer's settings as one line of key=value pairs.
QString printerSettingsText(const QPrinter &p)
{
    const QMarginsF m = p.pageLayout().margins(QPageLayout::Inch);
    QStringList parts;
    // The name is percent-encoded because it is free text and could hold the separators: "A;B" is
    // written as "A%3BB" and survives the split on reading. It comes first, so
    // applyPrinterSettings selects the printer before setting its page and margins.
    parts << QStringLiteral("printer=") + QString::fromUtf8(p.printerName().toUtf8().toPercentEncoding())
          << QStringLiteral("page=%1").arg(int(p.pageLayout().pageSize().id()))
          << QStringLiteral("orientation=%1").arg(int(p.pageLayout().orientation()))
          << QStringLiteral("margins=%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom())
          << QStringLiteral("color=%1").arg(int(p.colorMode())) << QStringLiteral("duplex=%1").arg(int(p.duplex()))
          << QStringLiteral("copies=%1").arg(p.copyCount());
    return parts.join(u';');
}

// Reads what printerSettingsText writes, applying the pairs in their order. Pairs without a key,
// unknown keys and numbers that do not parse are passed over, so the printer keeps its earlier
// value for them. "copies=0" and "duplex=7", for example, change nothing.
void applyPrinterSettings(QPrinter &p, const QString &text)
{
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = part.left(eq), value = part.mid(eq + 1);
        bool ok = false;
        // Tried on each value, though a printer name or a margin list normally fails; ok is asked
        // only for the keys that need a whole number.
        const int n = value.toInt(&ok);
        if (key == QLatin1String("printer")) {
            const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(value.toUtf8()));
            if (!name.isEmpty()) p.setPrinterName(name);
        } else if (key == QLatin1String("page") && ok) {
            p.setPageSize(QPageSize(QPageSize::PageSizeId(n)));
        } else if (key == QLatin1String("orientation") && ok) {
            p.setPageOrientation(n == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
        } else if (key == QLatin1String("margins")) {
            const QStringList m = value.split(u',');
            // Anything but four values leaves the margins alone: "0.5,0.5" is ignored, while
            // "0.5,0.5,1,1" sets left and top to half an inch, right and bottom to one.
            if (m.size() == 4)
                p.setPageMargins(QMarginsF(m[0].toDouble(), m[1].toDouble(), m[2].toDouble(), m[3].toDouble()),
                                 QPageLayout::Inch);
        } else if (key == QLatin1String("color") && ok) {
            // Matches the enum values written by printerSettingsText: 0 is grey scale, and other
            // numbers give colour.
            p.setColorMode(n == 0 ? QPrinter::GrayScale : QPrinter::Color);
        } else if (key == QLatin1String("duplex") && ok && n >= 0 && n <= 3) {
            p.setDuplex(QPrinter::DuplexMode(n));
        } else if (key == QLatin1String("copies") && ok && n > 0) {
            p.setCopyCount(n);
        }
    }
}

} // namespace

// Makes the printer once and keeps it; the caller gets a borrowed pointer that uninit() ends.
// Defaults are set first and the saved text is laid over them, so a missing or empty entry leaves
// the defaults in force.
QPrinter *volatileclass::getPrinter()
{
    if (m_printer) return m_printer.get();
    // The printer prints edit views itself (a Scintilla printer with our page header).
    std::unique_ptr<QPrinter> printer;
    try {
        printer = std::make_unique<KyPrinter>();
    } catch (const std::bad_alloc &) {
        throw Exception(u"volatileclass::GetPrinter(): printer error - can't get/create printer object - is a default "
                        u"printer available?");
    }
    // Margins in inches, half an inch each.
    printer->setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    KyRegistryExW store(0);
    StrStore text;
    if (store.OpenKey(kPrinterOptionsKey, false)) store.ReadString(u"PrinterOptionsV1101", text, 0);
    store.done();
    if (text.isNotEmpty())
        applyPrinterSettings(*printer,
                             QString(reinterpret_cast<const QChar *>(text.c_str()), qsizetype(text.length())));
    // Stored only when fully set up: if something above throws, the member stays empty and the
    // next call starts afresh.
    m_printer = std::move(printer);
    return m_printer.get();
}

volatileclass::PrintTask *volatileclass::getPrintTask()
{
    if (!m_printTask) {
        // Fetched before the task exists, so a failure to get the printer leaves no half-made task
        // behind. The task only borrows it.
        QPrinter *p = getPrinter();
        try {
            m_printTask = std::make_unique<PrintTask>();
        } catch (const std::bad_alloc &) {
            throw Exception(u"volatileclass::GetPrintTask(): print error - can't get/create print task object");
        }
        m_printTask->printer = p;
        m_printTask->headerTemplate = u"Page [Page] of [PagesCount] - [Title]";
    }
    return m_printTask.get();
}

void volatileclass::savePrinterConfig(bool resetSettings)
{
    // A session that never used the printer leaves the stored settings as they are.
    if (!m_printer) return;
    // A reset stores an empty text, which getPrinter() reads as "use the defaults". The printer
    // already made keeps its present settings until it is made again.
    const QString text = resetSettings ? QString() : printerSettingsText(*m_printer);
    KyRegistryExW store(0);
    if (store.OpenKey(kPrinterOptionsKey, true)) store.WriteString(u"PrinterOptionsV1101", text.toStdU16String(), 0);
    store.done();
}

// ---------------------------------------------------------------------------
// prgclass

prgclass::prgclass(prgclass *&global) : m_global(&global)
{
    // Set first, so that code called while the members below are being made can already reach the
    // program object.
    global = this;
    initialize();
    vol.init();
    dragDropTool = new KyDragDropToolClass();
    config = new prgconfigclass();
    accessControl = new AccessControlW();
    iface = new interfaceclass(registry(), vol);
    batchWiz = new BatchWizClass();
}

prgclass::~prgclass()
{
    // After beforeDeleteMainForm() these pointers are null, except accessControl, which lives
    // until here; deleting null does nothing.
    delete iface;
    delete config;
    delete dragDropTool;
    delete accessControl;
    delete batchWiz;
    // Engine threads reach the program through the global: once the callback
    // is cleared (which waits for a call in progress), none reads it again.
    if (KyEngine::PMQSetPointer) KyEngine::PMQSetPointer(QVE_CALLBACK_COMMAND, nullptr);
    // The run-time state and the base go with the object; the global goes last.
    if (m_global && *m_global == this) *m_global = nullptr;
}

// Takes down what must not outlive the main window, while the program object itself lives on. Each
// pointer is set to null because the destructor deletes the same members again.
void prgclass::beforeDeleteMainForm()
{
    // An open tip keeps its "not again" choice: it saves on close, while the settings exist.
    if (gTipForm) gTipForm->close();
    delete batchWiz;
    batchWiz = nullptr;
    vol.uninit();
    delete iface;
    iface = nullptr;
    delete config;
    config = nullptr;
    delete dragDropTool;
    dragDropTool = nullptr;
}

int64_t prgclass::cfghandle()
{
    // Made on first use; a configuration that cannot be made is tried again next time.
    if (vol.configHandle < 0) return vol.loadDLLConfig();
    return vol.configHandle;
}

bool prgclass::isBatchWizardProcessing() const
{
    // Work counts as going on while a job thread exists, the processing flag is set or commands
    // are still pending. The last case matters to addCommand: as long as one is pending, new
    // commands line up behind it instead of overtaking it.
    const KyBatchWizardServices *w = gBatchWizardForm;
    return w &&
           (w->hasJobThread() || (w->flags & KyBatchWizardServices::FLAG_PROCESSING) || w->pendingCommands.size() != 0);
}

// The open documents must be saved first of all. Without a batch window that is enough; with one,
// it must also be idle and its targets, if there are some, saved.
bool prgclass::isOKToExit() const
{
    if (!fileinfoclass::areAllFilesSaved(vol.openDocuments)) return false;
    if (!gBatchWizardForm) return true;
    if (isBatchWizardProcessing()) return false;
    return vol.batchTargets ? vol.batchTargets->isSaved() : true;
}

bool prgclass::isBatchWizardSaved() const
{
    if (gBatchWizardForm && vol.batchTargets) return vol.batchTargets->isSaved();
    return true;
}

// ---------------------------------------------------------------------------
// tabinfoclass

tabinfoclass::tabinfoclass(QTabBar *tabs, QWidget *panelWidget) : tabControl(tabs), panel(panelWidget) {}

tabinfoclass::~tabinfoclass()
{
    if (tabControl) tabControl->setProperty("Tag", 0);
}

bool tabinfoclass::isShowing(const fileinfoclass *doc) const
{
    if (!doc || !editView || !gMainForm) return false;
    void *shown = gMainForm->shownDocument(editView);
    // The null test keeps an editor without a document from matching a record whose editDocument
    // is null as well.
    return shown && shown == doc->editDocument;
}

int64_t tabinfoclass::getFileInfoClassIndex(const fileinfoclass *doc) const
{
    return fileinfoclass::getFileInfoClassIndex(tabControl, doc);
}

void tabinfoclass::getFileName(StrStore &out, int64_t tabIndex, unsigned getFlags) const
{
    // Emptied first, so an index without a document gives an empty name rather than the caller's
    // old text. A document that is not a file also gives an empty name unless NAME_SHOWN is set.
    out.reset();
    const fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(tabControl, tabIndex);
    if (!doc) return;
    if (getFlags & NAME_SHOWN)
        doc->getFileName(out, fileinfoclass::NAME_FOR_TABINFO);
    else if (doc->isFile)
        out = doc->rawFileName;
}

namespace {

// Sets text, tool tip and colour together from the record's present state; the image is left to
// updateTab().
void setTabLook(QTabBar *tabs, int i, const fileinfoclass *doc)
{
    StrStore caption, hint;
    doc->getFileName(caption, fileinfoclass::NAME_TAB_CAPTION);
    doc->getFileName(hint, fileinfoclass::NAME_STATUS);
    tabs->setTabText(i, toQString(caption));
    tabs->setTabToolTip(i, toQString(hint));
    tabs->setTabTextColor(i, doc->getTabColor());
}

// Restores the main window's tab-update flags when the operation ends.
struct HeldTabFlags {
    // The old values count only when had is true, that is, when a main window existed at the
    // start.
    bool had = false, old1 = true, old2 = true;
    HeldTabFlags()
    {
        if (gMainForm) {
            had = true;
            old1 = gMainForm->tabUpdateFlag1;
            old2 = gMainForm->tabUpdateFlag2;
            gMainForm->tabUpdateFlag1 = false;
        }
    }
    void holdSecond(bool hold)
    {
        // Letting go restores the value found at the start, which may itself be false, rather than
        // setting true.
        if (had) gMainForm->tabUpdateFlag2 = hold ? false : old2;
    }
    ~HeldTabFlags()
    {
        // The window is tested again, since it may have gone during the operation.
        if (had && gMainForm) {
            gMainForm->tabUpdateFlag1 = old1;
            gMainForm->tabUpdateFlag2 = old2;
        }
    }
};

} // namespace

// Adds one tab for the document to each bar that shows the list. Returns 0, or a negative code: -2
// for a null argument, -3 for a record without a bar, -5 when the bar refuses the tab. On -3 or -5
// the tabs added to earlier bars stay.
int tabinfoclass::addNewTabNew(Records *records, Documents *list, fileinfoclass *doc)
{
    if (!records || !list || !doc) return -2;
    bool someUnselected = false;
    for (uint64_t r = 0; r < records->size(); ++r) {
        tabinfoclass *rec = records->at(r);
        if (!rec || rec->documents != list) continue;
        if (!rec->tabControl) return -3;
        // Noted before the tab is added, because QTabBar makes the first tab of an empty bar
        // current by itself.
        if (rec->tabControl->currentIndex() < 0) someUnselected = true;
        const int i = rec->tabControl->addTab(QString());
        if (i < 0) return -5;
        setTabLook(rec->tabControl, i, doc);
        fileinfoclass::setTabDocument(rec->tabControl, i, doc);
    }
    if (someUnselected) {
        // A second pass, so that a selection made here finds the new tab with its look and
        // document in every matching bar. Bars that already have a current tab are left alone.
        for (uint64_t r = 0; r < records->size(); ++r) {
            tabinfoclass *rec = records->at(r);
            if (rec && rec->documents == list && rec->tabControl && rec->tabControl->currentIndex() < 0)
                rec->tabControl->setCurrentIndex(rec->tabControl->count() - 1);
        }
    }
    return 0;
}

// Removes the document's tab from each bar of the list, then selects a neighbour in each bar, and
// with DELETE_DESTROY_DOCUMENT also unlists and deletes the record. Null arguments throw before
// anything has changed.
void tabinfoclass::deleteTab(Records *records, fileinfoclass *doc, Documents *list, unsigned delFlags)
{
    if (!records || !doc || !list)
        throw Exception(u"tabinfoclass::DeleteTab(PointerArrayManagerW(): a needed parameter is nullptr");
    HeldTabFlags held;
    // Both update flags are off while tabs are removed, as the bars change their current tab on
    // the way; the second comes back before the selection made on purpose below.
    held.holdSecond(true);
    std::vector<std::pair<QTabBar *, int>> remembered;
    for (uint64_t r = 0; r < records->size(); ++r) {
        tabinfoclass *rec = records->at(r);
        if (!rec || rec->documents != list || !rec->tabControl) continue;
        QTabBar *tabs = rec->tabControl;
        const int64_t found = fileinfoclass::getFileInfoClassIndex(tabs, doc);
        if (found < 0) continue;
        const int current = tabs->currentIndex();
        tabs->removeTab(int(found));
        // Removing a tab left of the current one shifts it by one: with current 2 and found 0,
        // next is 1. If the current tab itself goes, the index stays and now means the tab that
        // followed it.
        int next = (found < current) ? current - 1 : current;
        // No tab follows when the last one was current: of three tabs with current 2 removed, 2 is
        // out of range for the two left, so next becomes 1. An emptied bar gives -1, and the
        // selection loop skips it by its count.
        if (next >= tabs->count() || next < 0) {
            if (tabs->count() > 0) tabs->setCurrentIndex(0);
            next = tabs->count() - 1;
        }
        remembered.emplace_back(tabs, next);
    }
    if (!(delFlags & DELETE_NO_SELECT)) held.holdSecond(false);
    // Taken off the list before the selection, so code that runs on the tab change no longer finds
    // the document there; the record itself is freed at the very end.
    if (delFlags & DELETE_DESTROY_DOCUMENT) list->removePointer_NoDelete(doc);
    if (!(delFlags & DELETE_NO_SELECT) && gMainForm) {
        for (const auto &[tabs, index] : remembered) {
            if (tabs->count() > 0)
                gMainForm->selectTabWithIndex(tabs, index, (delFlags & DELETE_SELECT_BITS) | SELECT_NO_FOCUS, nullptr);
        }
    }
    if (delFlags & DELETE_DESTROY_DOCUMENT) delete doc;
}

// Puts a new record in the place of an old one, in the list if asked and in the tabs, keeping
// their positions. Neither record is deleted here. Returns 0, -2 for a null argument, or -3 at a
// record without a bar, where earlier bars have already been changed.
int tabinfoclass::updateForFileInfoChange(Records *records, fileinfoclass *newDoc, fileinfoclass *oldDoc,
                                          Documents *list, unsigned chFlags)
{
    if (!records || !newDoc || !oldDoc || !list) return -2;
    if ((chFlags & CHANGE_OPEN_DOCUMENTS_VIEW) && gMainForm) gMainForm->updateOpenDocuments(oldDoc, newDoc, 1);
    if (chFlags & CHANGE_REPLACE_IN_LIST) {
        int64_t index = -1;
        for (uint64_t i = 0; i < list->size(); ++i) {
            if (list->at(i) == oldDoc) {
                index = int64_t(i);
                break;
            }
        }
        // Thrown before the list or a tab is touched; only the open documents view may have been
        // told of the change by then.
        if (index < 0) throw Exception(u"tabinfoclass::UpdateForFileInfoChange(): index is negative, flag 1 set");
        // The slot now holds the new record; the old one stays with the caller.
        list->items[index] = newDoc;
    }
    for (uint64_t r = 0; r < records->size(); ++r) {
        tabinfoclass *rec = records->at(r);
        if (!rec || rec->documents != list) continue;
        if (!rec->tabControl) return -3;
        const int64_t i = fileinfoclass::getFileInfoClassIndex(rec->tabControl, oldDoc);
        if (i < 0) continue;
        fileinfoclass::setTabDocument(rec->tabControl, int(i), newDoc);
        if (!(chFlags & CHANGE_NO_SELECT) && gMainForm) gMainForm->selectTab(rec->tabControl, newDoc, 1, nullptr);
    }
    // Comes after the loop because updateTab() finds tabs by their record, and they carry the new
    // one only now.
    if (chFlags & CHANGE_REFRESH_TABS) updateTab(records, newDoc, list, 0);
    return 0;
}

// Refreshes caption, hint, colour and image on the tabs that carry the document. A null document
// gives 1 with UPDATE_NULL_IS_OK, otherwise -4; a document found on no tab still gives 0.
int tabinfoclass::updateTab(Records *records, fileinfoclass *doc, Documents *list, unsigned upFlags)
{
    if (!records || !list) return -2;
    if (!doc) return (upFlags & UPDATE_NULL_IS_OK) ? 1 : -4;
    for (uint64_t r = 0; r < records->size(); ++r) {
        tabinfoclass *rec = records->at(r);
        if (!rec || rec->documents != list) continue;
        if (!rec->tabControl) return -3;
        QTabBar *tabs = rec->tabControl;
        for (int i = 0; i < tabs->count(); ++i) {
            if (fileinfoclass::getFileInfoClassPtr(tabs, i) != doc) continue;
            setTabLook(tabs, i, doc);
            // An image index of -1 takes the mark off again once the document is saved.
            fileinfoclass::setTabImage(tabs, i, !doc->isFileSaved() ? kModifiedImage : -1);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// etcclass

namespace {
// Names are in lower case, though the lookup ignores case. Void elements such as br, hr, img and
// input are not listed.
const char16_t *const kEndTagElements[] = {
    u"a",      u"abbr",     u"acronym",  u"address",    u"applet",   u"article",  u"aside",   u"audio",    u"b",
    u"bdo",    u"big",      u"blink",    u"blockquote", u"body",     u"button",   u"canvas",  u"caption",  u"center",
    u"cite",   u"code",     u"colgroup", u"datalist",   u"dd",       u"del",      u"details", u"dfn",      u"dir",
    u"div",    u"dl",       u"dt",       u"em",         u"embed",    u"fieldset", u"figure",  u"font",     u"footer",
    u"form",   u"frameset", u"h1",       u"h2",         u"h3",       u"h4",       u"h5",      u"h6",       u"head",
    u"header", u"hgroup",   u"html",     u"i",          u"iframe",   u"ilayer",   u"ins",     u"kbd",      u"label",
    u"layer",  u"legend",   u"li",       u"map",        u"mark",     u"marquee",  u"menu",    u"meter",    u"nav",
    u"nobr",   u"noembed",  u"noframes", u"nolayer",    u"noscript", u"object",   u"ol",      u"optgroup", u"option",
    u"output", u"p",        u"pre",      u"progress",   u"q",        u"rb",       u"rbc",     u"rp",       u"rt",
    u"rtc",    u"ruby",     u"s",        u"samp",       u"script",   u"section",  u"select",  u"small",    u"span",
    u"strike", u"strong",   u"style",    u"sub",        u"sup",      u"table",    u"tbody",   u"td",       u"textarea",
    u"tfoot",  u"th",       u"thead",    u"time",       u"title",    u"tr",       u"tt",      u"u",        u"ul",
    u"var",    u"video",    u"xmp",
};
} // namespace

// Clears first, so that a repeated call gives the built-in names once and drops those added since.
void etcclass::reset(PointerArrayManagerT<etcclass> &list)
{
    list.clear();
    for (const char16_t *name : kEndTagElements)
        add(list, name);
}

void etcclass::add(PointerArrayManagerT<etcclass> &list, const char16_t *name) { list.add(new etcclass(name)); }

// Finds a name in a plain walk over the list, ignoring case: "DIV" finds "div". The cheap length
// test comes first and spares most string comparisons. A null or unknown name gives null.
etcclass *etcclass::isInArray(const PointerArrayManagerT<etcclass> &list, const char16_t *name)
{
    if (!name) return nullptr;
    const size_t n = kycrt::wcslen(name);
    for (uint64_t i = 0; i < list.size(); ++i) {
        etcclass *e = list.at(i);
        if (e && e->name.length() == n && kycrt::_wcsicmp(e->name.c_str(), name) == 0) return e;
    }
    return nullptr;
}
