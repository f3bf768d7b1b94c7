// The documents controller: saving and closing.  The bytes are written by
// the document record (through an atomic replace), so a failed write leaves
// the old file as it was and the document marked changed.
#include "documents/KyDocuments.h"
#include "mainwindow/controllers/KyDocumentsController.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"

namespace {

// The commands wait for the first idle pass (the window is built and shown).
bool ready() { return prg && prg->vol.firstIdle.load(); }

} // namespace

namespace {

// The buttons of the save question: Save and Don't Save come first.
constexpr int kSaveButton = IDCUSTOMBUTTON;
// SAVE_BUTTONS takes the first two custom numbers for Save and Don't Save, so the Save All button
// that closeFileTab adds gets the third. Another button added before it would shift this value.
constexpr int kSaveAllButton = IDCUSTOMBUTTON + 2;
// The buttons of the question about characters the code page lacks.
constexpr int kSaveAsUtf8Button = IDCUSTOMBUTTON;
// Custom buttons are numbered in the order of the addButton_Custom calls in
// askUnwritableCharacters, so that order and these constants must change together.
constexpr int kReplaceButton = IDCUSTOMBUTTON + 1;
constexpr codepage_t kUtf8 = 65001;
// The document record's count of errors plus warnings.
constexpr int kErrorsAndWarnings = 4096;

// Stops a running timer for the scope and starts it again at its end. A
// caret move may start the timer meanwhile: its ticks are swallowed until
// the scope ends, so none touches a document being written or closed.
class KyTimerPause {
public:
    // The old state is read in the initializers, before stop() and blockSignals() change it. A
    // null timer is allowed and makes the whole object do nothing.
    explicit KyTimerPause(QTimer *timer)
        : m_timer(timer), m_wasActive(timer && timer->isActive()), m_wasBlocked(timer && timer->signalsBlocked())
    {
        if (!m_timer) return;
        m_timer->stop();
        m_timer->blockSignals(true);
    }
    // Pauses may nest: saveFileTab reaches itself again through saveAsLoop, and the inner pause
    // finds the timer stopped and blocked, leaves it so, and the outer one restores it. start()
    // begins a full interval anew. A timer that was idle before but was started within the scope
    // goes on running.
    ~KyTimerPause()
    {
        if (!m_timer) return;
        m_timer->blockSignals(m_wasBlocked);
        if (m_wasActive) m_timer->start();
    }
    KyTimerPause(const KyTimerPause &) = delete;
    KyTimerPause &operator=(const KyTimerPause &) = delete;

private:
    // Turns null if the timer is deleted during the scope, for instance while a dialog runs, and
    // the destructor then has nothing to touch.
    QPointer<QTimer> m_timer;
    bool m_wasActive;
    bool m_wasBlocked;
};

// The extension a name typed without one gets: the document's own, unless
// the file type the user chose in the dialog names others ("Text Files
// (*.txt)" gives "txt"); a type of every file leaves the document's.
// filters: the dialog's types joined by ";;"; index counts from 1.
StrStore extensionForChosenType(const StrStore &own, const QString &filters, int index)
{
    // With "Text Files (*.txt);;All Files (*)", index 1 picks the text type and index 2 the one
    // that names no extension. An index outside the list gives an empty string from value(), so
    // the document's own extension is returned.
    const QString chosen = filters.split(QStringLiteral(";;")).value(index - 1);
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_+-]+)"));
    QStringList named;
    for (const QRegularExpressionMatch &m : pattern.globalMatch(chosen.section(u'(', -1)))
        named << m.captured(1);
    // For "(*.htm *.html)" a document with "HTML" keeps its own spelling, as the comparison
    // ignores case; one with "txt" gets the first extension listed, "htm".
    if (named.isEmpty() || named.contains(toQString(own), Qt::CaseInsensitive)) return own;
    return StrStore(named.first());
}

} // namespace

// ---------------------------------------------------------------------------
// saved marks

void KyDocumentsController::setFileSaved(fileinfoclass *doc)
{
    if (!doc) doc = m_host.activeDocument();
    if (!doc) throw Exception(u"TQVLMWForm::setFileSaved(): file is nullptr");
    if (!doc->editDocument || !doc->editDocument->isModified()) return;
    KyDocuments::setSaved(*doc, true);
    // The window's saved mark belongs to the active document. Showing the state of one in the
    // background would put a wrong mark on screen, so for that one setSaved has to be enough.
    if (doc == m_host.activeDocument()) m_host.showSavedState(1, doc->editDocument->isReadOnly() ? 1 : 0);
}

void KyDocumentsController::setFileChanged(fileinfoclass *doc)
{
    if (!doc) doc = m_host.activeDocument();
    if (!doc) throw Exception(u"TQVLMWForm::setFileChanged(): file is nullptr");
    // An already modified document is left alone, so the mark and the window are touched only on a
    // real change of state, as in setFileSaved.
    if (!doc->editDocument || doc->editDocument->isModified()) return;
    KyDocuments::setSaved(*doc, false);
    if (doc == m_host.activeDocument()) m_host.showSavedState(0, doc->editDocument->isReadOnly() ? 1 : 0);
}

// Returns 1 for saved, 0 for changed and -1 when there is no document. It shows what the editor
// reports and does not alter it; a document without an editor counts as saved and writable.
int KyDocumentsController::setActiveFileChanged()
{
    fileinfoclass *doc = m_host.activeDocument();
    if (!doc) return -1;
    KyEditDocument *e = doc->editDocument;
    const bool saved = !e || !e->isModified();
    m_host.showSavedState(saved ? 1 : 0, (e && e->isReadOnly()) ? 1 : 0);
    return saved ? 1 : 0;
}

void KyDocumentsController::modifiedChanged(KyEditDocument *document)
{
    KyEditView *view = m_host.activeEditView();
    // Both the active view and, below, the active document must belong to this editor document. A
    // signal from a background one would otherwise put its state into the caption.
    if (m_host.isShuttingDown() || !view || view->editDocument() != document) return;
    fileinfoclass *doc = m_host.activeDocument();
    if (!doc || doc->editDocument != document) return;
    setActiveFileChanged();
    KyDocuments::updateForFileSavedStatusChange(*doc);
    m_host.updateCaption();
    // The first edit ends the placeholder state for good: even if it is undone, Save All asks for
    // a name from then on instead of skipping the tab as an empty one.
    if ((doc->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER) && document->isModified())
        doc->docFlags &= ~fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
}

bool KyDocumentsController::isSameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    const QFileInfo fa(a), fb(b);
    // canonicalFilePath() resolves links and is empty for a file that does not exist. If both
    // exist, the real paths decide. Otherwise the cleaned absolute paths do, so "/d/a/../x.txt"
    // equals "/d/x.txt" before either has been written.
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// ---------------------------------------------------------------------------
// saving

int KyDocumentsController::saveFileTabWithIndex(QTabBar *tabs, int index, const char16_t *folder, unsigned flags)
{
    if (!tabs) tabs = m_host.currentTabControl();
    if (!tabs) return PMQError(-3, u"saveFileTab", u"cannot get TabControl");
    // A negative index means the current tab. If the bar has none, saveFileTab gets a null
    // document and makes its own lookup before it reports an error.
    if (index < 0) index = tabs->currentIndex();
    return saveFileTab(tabs, index < 0 ? nullptr : fileinfoclass::getFileInfoClassPtr(tabs, index), folder, flags);
}

bool KyDocumentsController::askOverwriteChangesOnDisk(fileinfoclass *doc)
{
    StrStore name;
    KyDocuments::getFileName2(*doc, name, fileinfoclass::NAME_FILE);
    name << u" has changed on disk. Are you sure that you want to save this file and overwrite the changes on disk?";
    KyTDInfo info;
    // The user gets Save and Don't Save. Whatever is not Save returns false, which the callers
    // turn into SAVE_CANCELED, so the changed file on disk stays as it is.
    info.flags |= KyTDInfo::SAVE_BUTTONS | KyTDInfo::NO_CANCEL;
    return KyTaskDialogMBW(m_host.dialogParent(), name, u"Quorvale: Overwrite Changes?",
                           MB_ICONWARNING | MB_SETFOREGROUND, u"Overwrite changes on disk?", &info) == kSaveButton;
}

int KyDocumentsController::askUnwritableCharacters(fileinfoclass *doc, bool copy)
{
    // -1 means that the record has no code page, so the editor document's is named instead. A code
    // page without a name appears as its number.
    codepage_t cp = copy ? doc->copyCodePage : doc->sourceCodePage;
    if (cp == -1 && doc->editDocument) cp = doc->editDocument->codePage;
    const char16_t *cpName = StrStore::getCodePageName(cp);
    const QString instruction = QStringLiteral("Some characters can't be saved in %1.")
                                    .arg(cpName ? QString::fromUtf16(cpName) : QStringLiteral("code page %1").arg(cp));
    KyTDInfo info;
    info.addButton_Custom(u"Save as &UTF-8");
    info.addButton_Custom(u"&Replace Them");
    info.flags |= KyTDInfo::REMOVE_OK | KyTDInfo::ADD_CANCEL;
    // The button's id goes back unchanged to writeDocumentAsked, which takes whatever is not one
    // of the two custom buttons as a cancel.
    return KyTaskDialogMBW(m_host.dialogParent(), doc->getExceptionText(), u"Quorvale: Characters Can't Be Saved",
                           MB_ICONWARNING | MB_SETFOREGROUND, instruction.toStdU16String().c_str(), &info);
}

namespace {

// The buttons of the question about the page's declared encoding.
constexpr int kUpdateDeclarationButton = IDCUSTOMBUTTON;
// Holds only when the Update button was added first; askDeclaredEncoding works out the number for
// the box that has Keep alone.
constexpr int kKeepDeclarationButton = IDCUSTOMBUTTON + 1;
// A <meta> declaration stands in the page's first 1024 bytes; a little more is read.
constexpr qsizetype kDeclarationBytes = 4096;

// Code pages a declaration names alike: browsers read latin-1 and ASCII as
// windows-1252, and a mark decides the byte order of UTF-16 and UTF-32.
codepage_t declarationClass(codepage_t cp)
{
    // 28591 and 20127 both become 1252, so a page declared as latin-1 and saved in 1252 raises no
    // question. 1201 becomes 1200 and 12001 becomes 12000, while 65001, like the others not
    // listed, stands for itself.
    switch (cp) {
    case 0:
    case 20127:
    case 28591: return 1252;
    case 1201: return 1200;
    case 12001: return 12000;
    default: return cp;
    }
}

// The name a page declares for a code page; empty when it has none.
QString declarationName(codepage_t cp)
{
    // Switches on the class, not on the code page, so 28591 yields "windows-1252" and 1201 yields
    // "utf-16". The rest take their name from getCodePageName.
    switch (declarationClass(cp)) {
    case 1200: return QStringLiteral("utf-16");
    case 12000: return QStringLiteral("utf-32");
    case 1252: return QStringLiteral("windows-1252");
    default: break;
    }
    const char16_t *name = StrStore::getCodePageName(cp);
    return name ? QString::fromUtf16(name) : QString();
}

// Where the page's <meta> charset value stands (UTF-8 byte positions, as the
// editor counts them); start -1 when the page declares none.
struct Declaration {
    int64_t start = -1, end = -1;
    QString name;
};

Declaration metaCharset(KyEditDocument *doc)
{
    Declaration d;
    // Only the head is read, where it lies: the whole text would be copied,
    // and Scintilla's gap moved to its end.
    KyEditView &e = doc->editor();
    // The smaller of the text length and 4096, so the range asked for below does not reach past
    // the end. An empty document gives 0 and an empty head, and no declaration is found.
    const long n = std::min<long>(e.SendScintilla(QsciScintillaBase::SCI_GETLENGTH), long(kDeclarationBytes));
    const char *p = n > 0 ? reinterpret_cast<const char *>(
                                e.SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, 0UL, n))
                          : "";
    // Copied at once, because the pointer from Scintilla holds only until the text changes.
    const QByteArray head(p, qsizetype(n));
    // Latin-1 keeps one character per byte, so offsets are byte positions.
    static const QRegularExpression meta(
        QStringLiteral("<meta\\b[^>]*?\\bcharset\\s*=\\s*[\"']?\\s*([A-Za-z0-9._:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(head));
    if (!m.hasMatch()) return d;
    // For meta charset="utf-8" with its opening bracket at byte 0, start is 15 and end is 20, one
    // past the last letter. The quotes lie outside the range, so a replacement keeps them.
    d.start = m.capturedStart(1);
    d.end = m.capturedEnd(1);
    d.name = m.captured(1);
    return d;
}

// The positions in d are used as they stand, so they must come from metaCharset on the text as it
// is now, with no edit in between.
void replaceDeclaration(KyEditDocument *doc, const Declaration &d, const QString &name)
{
    KyEditView &e = doc->editor();
    const KyEditWriteScope scope(e);
    const QByteArray bytes = name.toLatin1();
    // The undo group makes the update exactly one step of the history; takeBackDeclarations relies
    // on that when it sends one SCI_UNDO per update.
    e.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    e.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, (unsigned long)d.start);
    e.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, (unsigned long)d.end);
    e.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
    e.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
}

// Undoes the given number of declaration updates, each one step on top of
// the editor's history; the document comes back to its clean point when it
// was there before.
void takeBackDeclarations(KyEditDocument *doc, int count)
{
    KyEditView &e = doc->editor();
    const KyEditWriteScope scope(e);
    // count must be the number of updates on top of the history. With a later edit above them,
    // SCI_UNDO would take back the user's typing instead, which is why writeDocument compares the
    // change count first.
    for (int i = 0; i < count; ++i)
        e.SendScintilla(QsciScintillaBase::SCI_UNDO);
}

} // namespace

// A page whose <meta> charset names another encoding than the one it is
// saved in would be read wrongly: the user may update the declaration or keep
// it.  false when the user canceled the save.
bool KyDocumentsController::askDeclaredEncoding(fileinfoclass *doc, codepage_t cp, int &updated)
{
    if (!doc->editDocument || cp < 0) return true;
    const Declaration d = metaCharset(doc->editDocument);
    if (d.start < 0) return true;
    const codepage_t declared = StrStore::getCodePageFromString(d.name.toStdU16String().c_str());
    // A charset name that is not recognised raises no question. Known ones are compared by class:
    // 28591 declared and 1252 saved agree, while 1252 declared and 65001 saved do not, and the
    // user is asked.
    if (declared < 0 || declarationClass(declared) == declarationClass(cp)) return true;
    const QString saveName = declarationName(cp);
    const char16_t *display = StrStore::getCodePageName(cp);
    const QString savedAs = !saveName.isEmpty() ? saveName
                            : display           ? QString::fromUtf16(display)
                                                : QStringLiteral("code page %1").arg(cp);
    QString text = QStringLiteral("The page declares its encoding as \"%1\" in its <meta> element but is saved as "
                                  "%2. Browsers read the page by its declaration and would show it wrongly.")
                       .arg(d.name, savedAs);
    KyTDInfo info;
    if (!saveName.isEmpty()) {
        text += QStringLiteral("\n\nUpdate the declaration to \"%1\"?").arg(saveName);
        info.addButton_Custom(u"&Update the Declaration");
    }
    info.addButton_Custom(u"&Keep the Declaration");
    info.flags |= KyTDInfo::REMOVE_OK | KyTDInfo::ADD_CANCEL;
    const int r = KyTaskDialogMBW(m_host.dialogParent(), text.toStdU16String().c_str(),
                                  u"Quorvale: Encoding Declaration", MB_ICONWARNING | MB_SETFOREGROUND,
                                  u"The page declares another encoding.", &info);
    // Without a name to write, the Update button is missing and Keep becomes the first custom
    // button, with the number that Update has otherwise.
    const int keep = saveName.isEmpty() ? kUpdateDeclarationButton : kKeepDeclarationButton;
    if (r == keep) return true;
    if (r == kUpdateDeclarationButton && !saveName.isEmpty()) {
        replaceDeclaration(doc->editDocument, d, saveName);
        // Counted so that writeDocument knows how many steps to take back when nothing gets
        // written.
        ++updated;
        return true;
    }
    // Cancel, or closing the box, lands here, and the caller gives up the save.
    return false;
}

// Writes the document or its copy, answering the document core's questions:
// characters the code page lacks, and a change on disk since the check.
// 1 when the user canceled; otherwise the core's result.
int KyDocumentsController::writeDocument(fileinfoclass *doc, bool copy, unsigned mode)
{
    // Both values are filled by writeDocumentAsked. They let the code after the call tell whether
    // the text was altered for this write and whether an edit has followed since.
    int updated = 0; // declarations updated for this write
    uint64_t changesAfterUpdate = 0;
    const int r = writeDocumentAsked(doc, copy, mode, updated, changesAfterUpdate);
    // Nothing written: the text stays as the user left it, so a document
    // shown unchanged never holds a changed declaration.  A change the user
    // made meanwhile keeps the update (it is then one more step to undo).
    if (r != 0 && updated > 0 && doc->editDocument && doc->editDocument->textChanges() == changesAfterUpdate)
        takeBackDeclarations(doc->editDocument, updated);
    return r;
}

int KyDocumentsController::writeDocumentAsked(fileinfoclass *doc, bool copy, unsigned mode, int &updated,
                                              uint64_t &changesAfterUpdate)
{
    // Differs from -1, the value for no code page, so the first pass makes the comparison even
    // then.
    codepage_t asked = -2; // the code page the declaration was last compared with
    // A pass tries to write, and an answer that changes the conditions leads to another. Example:
    // a text in 1252 holds a character that this code page lacks, and the user chooses UTF-8. cp
    // is then read again as 65001, differs from asked, and the declaration is compared once more
    // before the second write.
    for (;;) {
        codepage_t cp = copy ? doc->copyCodePage : doc->sourceCodePage;
        // As the save chooses: a text without code page by its declaration, else the edit document's.
        if (cp == -1 && !KyDocuments::guessCodePage(*doc, &cp) && doc->editDocument) cp = doc->editDocument->codePage;
        if (cp != asked) {
            asked = cp;
            const int before = updated;
            if (!askDeclaredEncoding(doc, cp, updated)) return SAVE_CANCELED;
            // Taken only after an update, so that writeDocument compares with the text as the last
            // update left it.
            if (updated != before) changesAfterUpdate = doc->editDocument->textChanges();
        }
        const int r = copy ? KyDocuments::saveToFileEx(*doc, doc->copyPath.c_str(), doc->copyCodePage, doc->copyUsesBom,
                                                       fileinfoclass::SAVE_COPY_TO_PATH | mode)
                           : KyDocuments::saveToFileNormal(*doc, mode);
        // Once SAVE_SUBSTITUTE is in mode the user has answered, and the result is returned
        // instead of being asked about again. Without this test Replace could lead to an endless
        // loop.
        if (r == fileinfoclass::SAVE_UNWRITABLE && !(mode & fileinfoclass::SAVE_SUBSTITUTE)) {
            const int answer = askUnwritableCharacters(doc, copy);
            if (answer == kSaveAsUtf8Button) {
                // The last argument picks the copy's encoding (1) or the document's (0), so a copy
                // turned into UTF-8 leaves the document's own encoding alone. The setting for the
                // byte order mark stays as it was.
                KyDocuments::setCodePageEx(*doc, kUtf8, copy ? doc->copyUsesBom : doc->sourceHadBom, copy ? 1 : 0);
            } else if (answer == kReplaceButton) {
                mode |= fileinfoclass::SAVE_SUBSTITUTE;
            } else {
                return SAVE_CANCELED;
            }
            continue;
        }
        // Left out for a copy, since the question is about the document's own file. If saveFileTab
        // has asked already, mode holds SAVE_OVERWRITE and the user is not asked twice.
        if (r == fileinfoclass::SAVE_CHANGED_ON_DISK && !copy && !(mode & fileinfoclass::SAVE_OVERWRITE)) {
            if (!askOverwriteChangesOnDisk(doc)) return SAVE_CANCELED;
            mode |= fileinfoclass::SAVE_OVERWRITE;
            continue;
        }
        return r;
    }
}

// Three ways lead on from the checks: SAVE_WRITE_COPY writes the copy, a document with a file is
// written in place, and the rest goes to saveAsLoop. That one settles name and encoding and then
// calls back here for the write itself. These ways end in afterSave; the error returns and the
// early cancel do not.
int KyDocumentsController::saveFileTab(QTabBar *tabs, fileinfoclass *doc, const char16_t *folder, unsigned flags)
{
    if (m_host.isShuttingDown()) return SAVE_SHUTTING_DOWN;
    if (!tabs) tabs = m_host.currentTabControl();
    if (!tabs) return PMQError(-3, u"saveFileTab", u"cannot get TabControl");
    if (!doc) doc = fileinfoclass::getFileInfoClassPtr(tabs, -1);
    if (!doc) return PMQError(-1, u"saveFileTab", u"ficptr is nullptr, bad index?");
    interfaceclass *i = prg->iface;
    // The browser's reload timer stays still while the document is written.
    const KyTimerPause timerPaused(m_host.browserReloadTimer());
    // True for the first document of a Save All with encoding, before saveAsLoop has made the
    // lock. Later documents find m_saveAllState set and take its encoding without the encoding
    // dialog.
    const bool forceAll = (flags & SAVE_ALL_ENCODING) && !m_saveAllState;
    // Shift is read once per command: the inner writes (0x4, 0x20) and a
    // running Save All do not ask again.
    bool useEncoding = (flags & SAVE_WITH_ENCODING) || forceAll;
    if (!(flags & (SAVE_WITH_ENCODING | SAVE_ALL_ENCODING | SAVE_NO_DISK_CHECK | SAVE_WRITE_COPY)) &&
        m_host.shiftKeyDown())
        useEncoding = true;
    if (useEncoding) {
        if (!forceAll) m_host.clearShiftEncodingTip();
        // SAVE_AS sends even a document that has a file to saveAsLoop, because the encoding dialog
        // is run there.
        flags |= SAVE_AS | SAVE_WITH_ENCODING;
    }
    // Untitled documents start their dialog in LastSaveFileFolder, so a given folder is stored
    // there first. If none is remembered, the host's shell folder is used.
    if (folder && *folder && i) i->LastSaveFileFolder = StrStore(folder);
    if (i && i->LastSaveFileFolder.isEmpty()) i->LastSaveFileFolder = StrStore(m_host.shellFolder());
    if (fileinfoclass::getFileInfoClassIndex(tabs, doc) < 0) return PMQError(-7, u"saveFileTab", u"tabindex<0");
    if (!m_host.tabRecord(tabs)) return PMQError(-4, u"saveFileTab", u"tabinfo is nullptr");
    const bool unmodified = doc->isFileSaved();
    // Serves Save All. An unchanged file is skipped unless the documents are being resaved in one
    // encoding; a read-only document is skipped even then. The result is SAVED, so the run goes on
    // to the next tab.
    const bool skip = ((flags & SAVE_IF_NEEDED) &&
                       ((doc->isFile && unmodified && !(flags & SAVE_ALL_ENCODING) && !m_saveAllState) ||
                        // An empty untitled tab is not a document to ask a name for.
                        (!doc->isFile && unmodified && (doc->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER)))) ||
                      ((flags & SAVE_SKIP_READ_ONLY) && doc->isReadOnly());
    if (skip) return afterSave(tabs, doc, flags, SAVED);
    // Changed on disk since it was loaded or saved (no rate limit here).
    unsigned mode = 0;
    // Leaves out Save As and copies, which choose their target later, and the inner writes, which
    // carry SAVE_NO_DISK_CHECK. A file that is gone from the disk has no changes to lose, so it
    // raises no question.
    if (!(flags & (SAVE_AS | SAVE_NO_DISK_CHECK | SAVE_COPY)) && doc->isFile && KyDocuments::fileExists(*doc) &&
        KyDocuments::hasFileTimeChangedEx(*doc, fileinfoclass::CHANGE_CHECK_NOW) == 1) {
        if (!askOverwriteChangesOnDisk(doc)) return SAVE_CANCELED;
        // Tells the document core that the user has agreed; writeDocumentAsked would otherwise put
        // the same question again.
        mode |= fileinfoclass::SAVE_OVERWRITE;
    }
    if (flags & SAVE_WRITE_COPY) {
        if (m_saveAllState) KyDocuments::setCodePageEx(*doc, m_saveAllState->codePage, m_saveAllState->writeBom, 1);
        const int r = writeDocument(doc, true, mode);
        const QString path = toQString(doc->copyPath);
        int result = SAVED;
        if (r == 0) {
            StrStore cp;
            KyDocuments::getSourceCodePageString(*doc, cp, 15);
            m_host.setStatusText(
                QStringLiteral("Saved copy to \"%1\"%2").arg(path, toQString(cp)).toStdU16String().c_str(),
                KyWindowHost::STATUS_NOTICE);
        } else if (r == SAVE_CANCELED) {
            result = SAVE_CANCELED;
        } else {
            m_host.setStatusText(QStringLiteral("Error saving copy to \"%1\".").arg(path).toStdU16String().c_str(),
                                 KyWindowHost::STATUS_ERROR);
            // The core's different errors become one value here. saveAsLoop needs only to see that
            // the result is not SAVED to put the old state back.
            result = SAVE_WRITE_FAILED;
        }
        return afterSave(tabs, doc, flags, result);
    }
    if (!(flags & (SAVE_AS | SAVE_COPY)) && doc->isFile) {
        // While the lock exists, its code page and mark replace the document's own before the
        // write. This is how the encoding chosen for the first document reaches the later ones.
        if (m_saveAllState) KyDocuments::setCodePageEx(*doc, m_saveAllState->codePage, m_saveAllState->writeBom, 0);
        const int r = writeDocument(doc, false, mode);
        int result = SAVED;
        if (r == 0) {
            setFileSaved(doc);
            // Once it has been written, even an empty document is a real one, and Save All no
            // longer treats it as a blank tab.
            doc->docFlags &= ~fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
            StrStore text(u"Saved \""), part;
            doc->getFileName(part, fileinfoclass::NAME_FILE);
            text << part << u"\"";
            KyDocuments::getSourceCodePageString(*doc, text, fileinfoclass::CPSTRING_STATUS);
            m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
            m_host.updateCaption();
        } else if (r == SAVE_CANCELED) {
            result = SAVE_CANCELED;
        } else {
            // The text did not reach the disk, so the document is marked changed and closing it
            // will ask about saving.
            KyDocuments::setSaved(*doc, false);
            StrStore display, text;
            KyDocuments::getFileName2(*doc, display, fileinfoclass::NAME_FILE);
            KyTDInfo info;
            KySetSaveErrorMessage(text, display.c_str(), info,
                                  doc->hasExceptionText() ? doc->getExceptionText().c_str() : nullptr);
            m_host.showMessage(text.c_str(), u"Quorvale: Error", KyWindowHost::BOX_ERROR, u"Can't save document.",
                               &info);
            result = SAVE_WRITE_FAILED;
        }
        return afterSave(tabs, doc, flags, result);
    }
    return afterSave(tabs, doc, flags, saveAsLoop(tabs, doc, folder, flags));
}

int KyDocumentsController::afterSave(QTabBar *tabs, fileinfoclass *doc, unsigned flags, int result)
{
    // A copy leaves the tab as it was. For the document itself, a failed tab update replaces the
    // result, even that of a successful write.
    if (!(flags & (SAVE_COPY | SAVE_WRITE_COPY)) && m_host.updateTab(tabs, doc) != 0) result = SAVE_TAB_FAILED;
    // The inner write of a Save As carries SAVE_NO_BROWSER and the outer call does not, so the
    // browser is told once, after the new name is settled.
    if (result == SAVED && !(flags & (SAVE_COPY | SAVE_WRITE_COPY | SAVE_NO_BROWSER))) m_host.browserAfterSave(doc);
    if (result == SAVE_CANCELED) m_host.setStatusText(u"Save canceled.", KyWindowHost::STATUS_NOTICE);
    return result;
}

namespace {

// What a Save As may change before it writes; put back when nothing was written.
struct SaveAsRestore {
    StrStore rawFileName;
    bool isFile;
    codepage_t sourceCodePage, copyCodePage;
    bool sourceHadBom, copyUsesBom, modified;
    StrStore lastSaveFileFolder;
    int64_t fileTime;
    bool fileTimeKnown;
    uint64_t fileSize, fileHash;

    explicit SaveAsRestore(fileinfoclass &d, const interfaceclass *i)
        : rawFileName(d.rawFileName), isFile(d.isFile), sourceCodePage(d.sourceCodePage), copyCodePage(d.copyCodePage),
          sourceHadBom(d.sourceHadBom), copyUsesBom(d.copyUsesBom), modified(!d.isFileSaved()),
          lastSaveFileFolder(i ? i->LastSaveFileFolder : StrStore()), fileTime(d.fileTime),
          fileTimeKnown(d.fileTimeKnown), fileSize(d.fileSize), fileHash(d.fileHash)
    {}
    void restore(fileinfoclass &d, interfaceclass *i) const
    {
        // The name is compared with letter case. If it was changed, it goes back together with the
        // time, size and hash, which describe the old file and would be wrong beside the new name.
        if (!d.rawFileName.matchCase(rawFileName)) {
            KyDocuments::setFileName(d, rawFileName);
            d.isFile = isFile;
            d.fileTime = fileTime;
            d.fileTimeKnown = fileTimeKnown;
            d.fileSize = fileSize;
            d.fileHash = fileHash;
            d.update();
        }
        d.sourceCodePage = sourceCodePage;
        d.sourceHadBom = sourceHadBom;
        d.copyCodePage = copyCodePage;
        d.copyUsesBom = copyUsesBom;
        if (d.editDocument) {
            // Equality means that the state has flipped: a document that was modified (true) and
            // now counts as saved (true) is set back to changed.
            if (d.isFileSaved() == modified) KyDocuments::setSaved(d, !modified);
        }
        if (i) i->LastSaveFileFolder = lastSaveFileFolder;
    }
};

} // namespace

int KyDocumentsController::saveAsLoop(QTabBar *tabs, fileinfoclass *doc, const char16_t *folder, unsigned flags)
{
    interfaceclass *i = prg->iface;
    const bool copy = flags & SAVE_COPY;
    const bool withEncoding = flags & SAVE_WITH_ENCODING;
    const bool forceAll = (flags & SAVE_ALL_ENCODING) && !m_saveAllState;
    // Has to be taken before the first change below, since unwind can bring back only what was
    // copied here.
    const SaveAsRestore before(*doc, i);
    // Brings the document to the front, so the user sees which one the dialog asks about during a
    // Save All over several tabs.
    m_host.selectTab(tabs, doc, SEL_IF_SELECTED_RETURN, nullptr);
    KyFileDialogRequest request;
    request.save = true;
    request.title = copy ? QStringLiteral("Save Copy/Backup As") : QStringLiteral("Save As");
    if (i) {
        request.filter = i->qtFilterText();
        // A type chosen in an earlier dialog for this document wins. 0 means that there was none,
        // as the types count from 1.
        request.filterIndex = doc->dialogFilterIndex ? doc->dialogFilterIndex
                                                     : i->getDialogFilterIndex(doc->fileType, doc->rawFileName);
    } else {
        request.filter = QStringLiteral("All Files (*)");
    }
    // Later assignments win, so the order matters: UTF-8 is the last resort, then comes what
    // guessCodePage finds, then the code page that the copy or the document already has.
    codepage_t cp = kUtf8;
    KyDocuments::guessCodePage(*doc, &cp);
    if (copy && doc->hasCopyCodePage()) cp = doc->copyCodePage;
    if (!copy && doc->hasSourceCodePage()) cp = doc->sourceCodePage;
    bool bom = copy ? doc->copyUsesBom : doc->sourceHadBom;
    KyEncodingRequest encoding;
    encoding.title = copy ? QStringLiteral("Save Copy/Backup with Encoding")
                          : QStringLiteral("Save File with Encoding");
    if (withEncoding && doc->editDocument) encoding.text = doc->editDocument->text();
    const QString given = QString::fromUtf16(folder ? folder : u"");
    if (doc->isFile) {
        StrStore part;
        doc->getFileName(part, fileinfoclass::NAME_FILE);
        request.fileName = toQString(part);
        // A given folder replaces the file's own. For "/a/x.txt" and the folder "/b", the file
        // dialog starts in "/b" with "x.txt", and the encoding dialog proposes "/b/x.txt".
        request.folder = given.isEmpty() ? QFileInfo(toQString(doc->rawFileName)).path() : given;
        encoding.path = given.isEmpty() ? toQString(doc->rawFileName) : given + u'/' + request.fileName;
    } else if (i) {
        request.folder = encoding.path = toQString(i->LastSaveFileFolder);
    }
    bool createdLock = false;
    // Nothing written: the document and the settings stay as they were.
    auto unwind = [&](int result) {
        before.restore(*doc, i);
        // Only a lock made by this call is dropped. One made for an earlier document still belongs
        // to the running Save All.
        if (createdLock) m_saveAllState.reset();
        return result;
    };
    // Repeats until a name is accepted or the user cancels. An empty name, a name that is open in
    // the editor and a refused overwrite all lead back to the dialog.
    for (;;) {
        QString name;
        if (withEncoding) {
            encoding.codePage = cp;
            encoding.bom = bom;
            const KyEncodingAnswer a = m_host.runEncodingDialog(encoding);
            if (!a.accepted) return unwind(SAVE_CANCELED);
            cp = a.codePage;
            bom = a.bom;
            encoding.path = a.path;
            // The final confirmation can come only now, when the encoding is known. The lock made
            // after it is what saveFileTab looks at for the documents that follow.
            if (forceAll && !m_saveAllState) {
                const char16_t *cpName = StrStore::getCodePageName(cp);
                const QString text =
                    cpName ? QStringLiteral("ALL opened documents will now be resaved using \"%1\" encoding.")
                                 .arg(QString::fromUtf16(cpName))
                           : QStringLiteral("ALL opened documents will now be resaved using the previously selected "
                                            "encoding.");
                KyTDInfo info;
                info.setFooterWarning(u"It is highly recommended that you make backups of your documents before "
                                      u"proceeding.",
                                      0);
                if (KyTaskDialogMBW(m_host.dialogParent(), text.toStdU16String().c_str(),
                                    u"Quorvale: Final Confirmation", MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND,
                                    u"(Final Confirmation) Are you sure you want to continue?", &info) != IDOK)
                    return unwind(SAVE_CANCELED);
                m_saveAllState = std::make_unique<EncodingLock>(cp, bom);
                createdLock = true;
            }
            // Set before the write, because the core takes the encoding from the record. If
            // nothing gets written, unwind puts the old one back.
            KyDocuments::setCodePageEx(*doc, cp, bom, copy ? 1 : 0);
            name = a.path;
        } else {
            const KyFileDialogAnswer answer = m_host.runFileDialog(request);
            if (!answer.accepted) return unwind(SAVE_CANCELED);
            doc->dialogFilterIndex = answer.filterIndex;
            if (!answer.files.isEmpty()) name = answer.files.first();
        }
        if (name.isEmpty()) continue;
        // The chosen file type counts only after the plain file dialog, which was given the
        // filters; after the encoding dialog the document's default extension is taken.
        const StrStore ext = withEncoding ? KyDocuments::getExtension_Default(*doc)
                                          : extensionForChosenType(KyDocuments::getExtension_Default(*doc),
                                                                   request.filter, doc->dialogFilterIndex);
        const StrStore full = StrStore::appendDefaultFileExtension(StrStore(name).c_str(), ext.c_str(), 1);
        name = toQString(full);
        fileinfoclass *other = getFileInfoClassForFileName(full, nullptr);
        // Two records must not share one file. Finding the document itself is fine for Save As,
        // which then writes over its own file, but not for a copy, which would replace the
        // original it is meant to back up.
        if (other && (other != doc || copy)) {
            KyTDInfo info;
            info.setFooterInfo(u"Please choose another filename or first close the open document with the same "
                               u"filename.",
                               0);
            info.flags |= KyTDInfo::ADD_CANCEL;
            const QString text = QStringLiteral("Cannot save%1 as \"%2\" because that document is open in the editor.")
                                     .arg(copy ? QStringLiteral(" copy/backup") : QString(), name);
            const int r = m_host.showMessage(text.toStdU16String().c_str(), u"Quorvale: Cannot Save",
                                             KyWindowHost::BOX_ERROR | BOX_RETURN_BUTTON, u"Can't save document.",
                                             &info);
            if (r == IDCANCEL) return unwind(SAVE_CANCELED);
            continue;
        }
        const bool ownFile = doc->isFile && isSameFile(toQString(doc->rawFileName), name);
        // Saving over the document's own file needs no overwrite question. isSameFile also
        // recognises that file when the path leads through a link.
        if (QFileInfo::exists(name) && !ownFile) {
            KyTDInfo info;
            info.setFooterWarning(u"If overwritten, then the contents of the overwritten file will be lost.", 0);
            info.flags |= KyTDInfo::ADD_CANCEL;
            const QString text = QStringLiteral("Document \"%1\" already exists.\n\nOverwrite it?").arg(name);
            const int r = m_host.showMessage(text.toStdU16String().c_str(), u"Quorvale: Document Already Exists",
                                             BOX_RETURN_BUTTON | KyWindowHost::BOX_QUESTION | BOX_WARNING,
                                             u"Overwrite document?", &info);
            if (r == IDCANCEL) return unwind(SAVE_CANCELED);
            // No means another name, so the dialog comes again; Cancel has already ended the
            // command above.
            if (r != IDYES) continue;
        }
        int r;
        if (copy) {
            doc->copyPath = full;
            // SAVE_AS and SAVE_COPY are removed, so the inner call cannot come back to this loop,
            // and SAVE_WRITE_COPY leads it to the branch that writes to copyPath.
            // SAVE_NO_DISK_CHECK also keeps the Shift key from being read a second time.
            r = saveFileTab(
                tabs, doc, nullptr,
                (flags & ~(SAVE_AS | SAVE_NO_DISK_CHECK | SAVE_COPY | SAVE_WRITE_COPY | SAVE_WITH_ENCODING)) |
                    SAVE_WRITE_COPY | SAVE_NO_DISK_CHECK);
        } else {
            // The record takes the new name before the write, because a normal save writes to the
            // record's own file. After a failure unwind returns the old name.
            KyDocuments::setFileName(*doc, full);
            doc->isFile = true;
            // Another file: what was recorded of the old one says nothing about it.
            if (!ownFile) doc->fileTimeKnown = false;
            if (i) i->LastSaveFileFolder = StrStore(QFileInfo(name).path());
            // The document core still asks before it overwrites an outside
            // change to the document's own file.
            r = saveFileTab(tabs, doc, nullptr,
                            (flags & ~(SAVE_AS | SAVE_NO_DISK_CHECK | SAVE_WITH_ENCODING | SAVE_NO_BROWSER)) |
                                SAVE_NO_BROWSER | SAVE_NO_DISK_CHECK);
            // The recent lists learn the new name only after a successful write, so a failed save
            // leaves no entry for a file that may not exist.
            if (r == SAVED) {
                updateAllReopenLists(doc->rawFileName.c_str(), doc->sourceCodePage);
                doc->update();
            }
        }
        if (r != SAVED) {
            unwind(r);
            // The inner call may have put the new name on the tab, so the tab is updated again
            // from the restored record. A copy did not touch it.
            if (!copy) m_host.updateTab(tabs, doc);
        }
        m_host.updateCaption();
        return r;
    }
}

// ---------------------------------------------------------------------------
// closing

int KyDocumentsController::closeFileTabWithIndex(QTabBar *tabs, int index, unsigned flags)
{
    if (!tabs) tabs = m_host.currentTabControl();
    if (!tabs) return PMQError(-1, u"closeFileTab", 1);
    if (index < 0) index = tabs->currentIndex();
    return closeFileTab(tabs, index < 0 ? nullptr : fileinfoclass::getFileInfoClassPtr(tabs, index), flags);
}

int KyDocumentsController::closeFileTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags)
{
    if (m_host.isShuttingDown()) return CLOSE_SHUTTING_DOWN;
    if (!tabs) tabs = m_host.currentTabControl();
    if (!tabs) return PMQError(-1, u"closeFileTab", 1);
    if (!doc) return PMQError(-2, u"closeFileTab", u"ficptr is nullptr");
    int idx = int(fileinfoclass::getFileInfoClassIndex(tabs, doc));
    if (idx < 0) idx = tabs->currentIndex();
    if (idx < 0) return PMQError(-7, u"closeFileTab", u"tabindextoclose<0");
    // Remembered before the tab goes: when the current tab 2 is closed, the next one moves to
    // index 2 and is selected at the end. For a tab in the background, -1 leaves the selection
    // alone.
    const int reselect = idx == tabs->currentIndex() ? idx : -1;
    // CLOSE_QUIET is handed on without translation, here and to deleteTab, so its bit must mean
    // the same in those flags. The other two are mapped one by one.
    const unsigned s = ((flags & CLOSE_NO_FOCUS) ? SEL_NO_FOCUS : 0) | (flags & CLOSE_QUIET) |
                       ((flags & CLOSE_NO_PREVIEW) ? SEL_NO_PREVIEW : 0);
    int result = CLOSED;
    if (doc->editDocument && doc->editDocument->isModified() && !(flags & CLOSE_DISCARD)) {
        bool save = flags & CLOSE_SAVE_UNASKED;
        bool saveAll = false;
        if (!save) {
            // Finds out whether the file has changed on disk, since saving would then overwrite
            // the newer content and the question has to say so. If the tab was selected already,
            // checkForFileTimeChange makes the test instead.
            const int sel = m_host.selectTab(
                tabs, doc, s | ((flags & CLOSE_NO_RESELECT) ? 0 : SEL_IF_SELECTED_RETURN) | SEL_TEST_ONLY, nullptr);
            const bool changedOnDisk = sel == SEL_CHANGE_FOUND ||
                                       (sel == SEL_ALREADY && checkForFileTimeChange(CHK_TEST_ONLY, nullptr) == 1);
            StrStore instruction(u"Save changes to "), name;
            KyDocuments::getFileName2(*doc, name, fileinfoclass::NAME_FILE);
            instruction << name << u"?";
            KyTDInfo info;
            if (changedOnDisk) {
                constexpr const char16_t *kAlsoChanged =
                    u"This file has also changed on disk. If you save, then the changes on disk will be lost.";
                instruction << u"\n\n" << kAlsoChanged;
                info.setFooterWarning(kAlsoChanged, 0);
            } else {
                info.setFooterWarning(KyTDInfo::FOOTER_PRESET_CHANGES_LOST);
            }
            info.flags |= KyTDInfo::SAVE_BUTTONS | ((flags & CLOSE_OFFER_CANCEL) ? 0 : KyTDInfo::NO_CANCEL);
            if (flags & CLOSE_OFFER_SAVE_ALL) info.addButton_Custom(u"Save &All");
            const int r = KyTaskDialogMBW(m_host.dialogParent(), u"", u"Quorvale: Save Changes?",
                                          MB_ICONQUESTION | MB_TOPMOST | MB_SETFOREGROUND, instruction.c_str(), &info);
            if (r == IDCANCEL) return CLOSE_CANCELED;
            // Don't Save leaves both values false, and the document is then closed without being
            // written.
            save = r == kSaveButton || r == kSaveAllButton;
            saveAll = r == kSaveAllButton;
        }
        if (save) {
            // An untitled document gets the Save As dialog here, and canceling that cancels the
            // closing too. A failed write also returns before the record is deleted, so the text
            // stays open.
            const int r = saveFileTab(tabs, doc, nullptr, 0);
            if (r == SAVE_CANCELED) return CLOSE_CANCELED;
            if (r < 0) return CLOSE_SAVE_FAILED;
            // Lets closeAllTabFiles save the remaining documents without asking.
            if (saveAll) result = CLOSED_SAVE_ALL;
        }
    }
    // Stands after the question and the save but before the deletion: with CLOSE_ASK_ONLY the
    // changes are settled and the tab stays open.
    if (flags & CLOSE_ASK_ONLY) return result;
    // The text is put together now because deleteTab destroys the record before the status is
    // shown.
    StrStore status(u"Closed \""), name;
    doc->getFileName(name, fileinfoclass::NAME_FILE);
    status << name << u"\".";
    // A find in all documents that began here has nowhere to return to; a
    // later document may reuse the record's address.
    // The views stop showing the document before its record goes.
    m_host.documentClosing(doc);
    tabinfoclass::deleteTab(&prg->vol.tabInfos, doc, &prg->vol.openDocuments,
                            (flags & CLOSE_QUIET) | ((flags & CLOSE_NO_PREVIEW) ? 0x4 : 0) |
                                ((flags & CLOSE_NO_RESELECT) ? tabinfoclass::DELETE_NO_SELECT : 0) |
                                tabinfoclass::DELETE_DESTROY_DOCUMENT);
    if (!(flags & CLOSE_NO_RESELECT) && reselect >= 0 && tabs->count() > 0)
        m_host.selectTabWithIndex(tabs, reselect, s | SEL_CHANGED, nullptr);
    if (!(flags & (CLOSE_QUIET | 0x4))) m_host.setStatusText(status.c_str(), KyWindowHost::STATUS_NOTICE);
    if (!(flags & CLOSE_NO_TAB_REFRESH)) m_host.updateTabControls();
    m_host.updateOpenCaption();
    return result;
}

int KyDocumentsController::closeAllTabFiles(QTabBar *tabs, unsigned h)
{
    if (m_host.isShuttingDown()) return CLOSE_SHUTTING_DOWN;
    tabinfoclass *rec = m_host.tabRecord(tabs);
    if (!rec) return PMQError(-1, u"CloseAllTabFiles", u"tabinfo is nullptr");
    if (!rec->documents) return PMQError(-2, u"CloseAllTabFiles", u"filearray is nullptr");
    constexpr unsigned H_NO_REFRESH = 0x1, H_DISCARD = 0x4, H_ASK_ONLY = 0x10;
    const uint64_t n = rec->documents->size();
    unsigned c = CLOSE_OFFER_SAVE_ALL | CLOSE_NO_RESELECT | CLOSE_OFFER_CANCEL |
                 ((h & H_NO_REFRESH) ? CLOSE_NO_TAB_REFRESH : 0) | ((h & H_DISCARD) ? CLOSE_DISCARD : 0) |
                 ((h & H_ASK_ONLY) ? CLOSE_ASK_ONLY : 0);
    // With a single document there are no others for Save All to cover, so the button is left out.
    if (n == 1) c &= ~(CLOSE_OFFER_SAVE_ALL | CLOSE_SAVE_UNASKED);
    int result = 0;
    // Goes from last to first, because a closed tab shifts the ones behind it: with three tabs, 2,
    // 1 and 0 are closed in turn and each index still fits.
    for (int64_t i = int64_t(n) - 1; i >= 0; --i) {
        const int r = closeFileTabWithIndex(tabs, int(i), c | CLOSE_NO_TAB_REFRESH);
        // A cancel ends the run with 1 and a failure with -3. Tabs closed before that stay closed.
        if (r == CLOSE_CANCELED) {
            result = 1;
            break;
        }
        if (r < 0) {
            result = -3;
            break;
        }
        // From here on the changed documents are saved unasked, though an untitled one still gets
        // its Save As dialog.
        if (r == CLOSED_SAVE_ALL) c |= CLOSE_SAVE_UNASKED;
    }
    if (!(h & H_NO_REFRESH)) m_host.updateTabControls();
    return result;
}

int KyDocumentsController::closeALLFiles(unsigned g)
{
    if (m_host.isShuttingDown()) return CLOSE_SHUTTING_DOWN;
    if (prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW)) m_host.showMessagesPage();
    const KyTimerPause helpPaused(m_host.dynamicHelpTimer());
    if (prg->vol.tabInfos.size() == 0) return PMQError(-1, u"closeALLFiles", u"tabinfoarray is nullptr");
    int result = 0;
    try {
        // Discard becomes 0x4 and no refresh becomes 0x1, the bits that closeAllTabFiles tests.
        // CLOSEALL_ASK_ONLY passes as it stands, so its value must be the 0x10 of H_ASK_ONLY.
        const unsigned h = (g & CLOSEALL_ASK_ONLY) | ((g & CLOSEALL_DISCARD) ? 0x4 : 0) |
                           ((g & CLOSEALL_NO_TAB_REFRESH) ? 0x1 : 0);
        // The first bar is enough, since both bars show the one document list.
        const int r = closeAllTabFiles(prg->vol.tabInfos.at(uint64_t(0))->tabControl, h);
        // Cancel and failure both become 1, as does an Exception caught below: documents may still
        // be open, and a caller about to exit has to stay.
        result = (r == 1 || r < 0) ? 1 : 0;
    } catch (const Exception &e) {
        StrStore text(u"2021061200: ");
        text << e.message();
        m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_ERROR);
        result = 1;
    }
    if (!(g & CLOSEALL_NO_TAB_REFRESH)) m_host.updateTabControls();
    return result;
}

// ---------------------------------------------------------------------------
// commands

void KyDocumentsController::FileSaveClick()
{
    if (!ready()) return;
    // With flags 0 a document that has a file is written in place and an untitled one gets the
    // Save As dialog. Shift held down turns this into a save with encoding.
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), nullptr, 0);
}

void KyDocumentsController::FileSaveWithEncodingClick()
{
    if (!ready()) return;
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), nullptr, SAVE_WITH_ENCODING);
}

void KyDocumentsController::FileSaveAsClick()
{
    if (!ready()) return;
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), nullptr, SAVE_AS);
}

void KyDocumentsController::FileCloseClick()
{
    if (!ready() || !m_host.activeEditView()) return;
    closeFileTabWithIndex(m_host.currentTabControl(), -1, CLOSE_OFFER_CANCEL);
}

void KyDocumentsController::FileCloseAllClick()
{
    if (!ready()) return;
    closeALLFiles(0);
}

void KyDocumentsController::FileSaveCopyClick()
{
    if (!ready()) return;
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), nullptr, SAVE_COPY);
}

void KyDocumentsController::FileSaveToFolderClickKy(const StrStore &folder)
{
    if (!ready() || folder.isEmpty()) return;
    // SAVE_AS brings up the dialog even for a document that has a file; the folder only decides
    // where it starts.
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), folder.c_str(), SAVE_AS);
}

void KyDocumentsController::FileCloseCompleteClick()
{
    if (!ready()) return;
    fileinfoclass *cur = m_host.activeDocument();
    int64_t validated = 0, closed = 0;
    bool canceled = false;
    const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    // Runs backwards so that closing does not shift the indexes still to come. The index in the
    // document list is also used as the tab index in bar 0, so the two must have the same order.
    for (int64_t i = int64_t(docs.size()) - 1; i >= 0; --i) {
        fileinfoclass *d = docs.at(uint64_t(i));
        if (!d || d->resultHandle < 0) continue;
        ++validated;
        // A single error or warning is enough to keep the document open.
        if (KyDocuments::getInteger(*d, kErrorsAndWarnings) != 0) continue;
        if (closeFileTabWithIndex(m_host.tabControl(0), int(i), CLOSE_OFFER_CANCEL | CLOSE_NO_RESELECT) ==
            CLOSE_CANCELED) {
            canceled = true;
            break;
        }
        ++closed;
        // The record may be gone, so the pointer is compared but no longer followed. Null makes
        // the code below select the first tab instead.
        if (d == cur) cur = nullptr;
    }
    // A removed current tab hands the selection to its neighbour without a
    // change of ours: the window follows the document current now.
    if (cur)
        m_host.selectTab(nullptr, cur, 0, nullptr);
    else
        m_host.selectTabWithIndex(nullptr, 0, SEL_CHANGED, nullptr);
    StrStore text;
    text << uint64_t(closed) << StrStore::pluralize(u" document", closed) << u" closed.";
    if (canceled)
        text << u" Operation canceled by user.";
    else
        text << u" " << uint64_t(validated) << StrStore::pluralize(u" document", validated) << u" validated.";
    m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
}

// ---------------------------------------------------------------------------
// Save All

void KyDocumentsController::FileSaveAllClick()
{
    if (!ready() || m_host.isShuttingDown()) return;
    unsigned f = 0;
    // Without Shift f stays 0, and the documents are saved in their own encodings and only where
    // needed.
    if (m_host.shiftKeyDown() && !m_saveAllState) {
        KyTDInfo info;
        info.setExpandedText(u"If you continue, you'll be asked the filename and encoding to use to save the first "
                             u"document. After that, ALL opened documents will automatically be saved using the same "
                             u"encoding (with no prompting).",
                             0);
        if (KyTaskDialogMBW(m_host.dialogParent(),
                            u"The Shift key was held down for a 'Save All' operation.\n\nThis will force all opened "
                            u"documents to be resaved with a single specified character encoding (that you will be "
                            u"asked for next).\n\nIt is highly recommended that you make backups of your documents "
                            u"before proceeding.",
                            u"Quorvale: Continue?", MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND,
                            u"Are you sure you want to continue?", &info) != IDOK) {
            m_host.setStatusText(u"Canceled 'Save All' with encoding.", KyWindowHost::STATUS_NOTICE_NAVY);
            return;
        }
        f = SAVE_ALL_ENCODING;
    }
    fileinfoclass *cur = m_host.activeDocument();
    if (prg->vol.tabInfos.size() == 0) {
        PMQError(-2, u"SaveALLFiles", u"tabinfoarray is nullptr");
        return;
    }
    // Both tab bars show the one document list: it is saved once, so no
    // document is written or asked about twice.
    std::vector<const void *> done;
    for (uint64_t k = 0; k < prg->vol.tabInfos.size(); ++k) {
        tabinfoclass *rec = prg->vol.tabInfos.at(k);
        if (rec && std::find(done.begin(), done.end(), rec->documents) != done.end()) continue;
        if (rec) done.push_back(rec->documents);
        const int r = saveAllTabFiles(rec ? rec->tabControl : nullptr, f);
        // A cancel or an error ends the whole run, so the user is not asked about the remaining
        // documents.
        if (r == SAVE_CANCELED || r < 0) break;
    }
    // saveAsLoop may have brought other tabs to the front, so the document that was active at the
    // start is selected again, provided that it still has a tab.
    if (cur && fileinfoclass::getFileInfoClassIndex(m_host.currentTabControl(), cur) >= 0)
        m_host.selectTab(nullptr, cur, SEL_IF_SELECTED_RETURN, nullptr);
    // After a cancel in the first document's dialogs, unwind has removed the lock and no message
    // appears. A lock that exists must be dropped here, or later plain saves would go on using its
    // encoding.
    if (f == SAVE_ALL_ENCODING && m_saveAllState) {
        m_saveAllState.reset();
        m_host.showMessage(
            u"Make sure that any document encoding that is specified in the document's text (such as in a "
            u"\"meta\" charset tag) matches the encoding that was just used to resave all open documents.",
            u"Quorvale: Complete", KyWindowHost::BOX_INFO, u"The 'Save All' with encoding operation is complete.",
            nullptr);
    }
}

int KyDocumentsController::saveAllTabFiles(QTabBar *tabs, unsigned f)
{
    if (m_host.isShuttingDown()) return -4;
    tabinfoclass *rec = m_host.tabRecord(tabs);
    if (!rec) return PMQError(-1, u"saveAllTabFiles", u"tabinfo is nullptr");
    if (!rec->documents) return PMQError(-2, u"saveAllTabFiles", u"filearray is nullptr");
    const unsigned flags = SAVE_IF_NEEDED | SAVE_SKIP_READ_ONLY | (f & SAVE_ALL_ENCODING);
    for (int i = 0; i < tabs->count(); ++i) {
        // Returns 1 on a cancel and -3 on a failure, and leaves the tabs after that one untouched.
        const int r = saveFileTab(tabs, fileinfoclass::getFileInfoClassPtr(tabs, i), nullptr, flags);
        if (r == SAVE_CANCELED) return 1;
        if (r < 0) return -3;
    }
    return 0;
}

// Gives no result: after a canceled or failed save the caller learns of it only by looking at the
// document.
void KyDocumentsController::saveBeforeViewing(fileinfoclass *doc, const char16_t *reason)
{
    if (!doc || m_host.isShuttingDown()) return;
    // A document without a file goes on even when it is unchanged, because there is nothing on
    // disk to view yet.
    if (doc->isFile && (!doc->editDocument || !doc->editDocument->isModified())) return;
    if (prg->config && (prg->config->Flags40 & prgconfigclass::Flags40Bits::AUTO_SAVE_BEFORE_VIEWING)) {
        saveFileTab(m_host.currentTabControl(), doc, nullptr, 0);
        return;
    }
    StrStore text;
    KyDocuments::getFileName2(*doc, text, fileinfoclass::NAME_FILE);
    text << u" must be saved" << (reason ? reason : u"") << u".\n\nDo you want to save this document now?";
    KyTDInfo info;
    info.setFooterInfo(u"Automatic saving can be enabled in the Editor Options so that this question is not asked.", 0);
    info.flags |= KyTDInfo::SAVE_BUTTONS | KyTDInfo::NO_CANCEL;
    if (KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Save Document Now?",
                        MB_ICONQUESTION | MB_SETFOREGROUND, u"Save document now?", &info) == kSaveButton)
        saveFileTab(m_host.currentTabControl(), doc, nullptr, 0);
}

void KyDocumentsController::markChangedSinceResults(QWidget *view)
{
    if (m_host.isShuttingDown()) return;
    fileinfoclass *doc = m_host.documentOfView(view);
    // A document that already bears the flag needs no second marking, so repeated calls end here
    // until the flag is cleared.
    if (!doc || (doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS)) return;
    KyDocuments::setDocChanged2(*doc);
}
