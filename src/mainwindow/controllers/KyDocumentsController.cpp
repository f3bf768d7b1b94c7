// The documents controller: opening.  Every open command, dropped files and
// new documents end in addNewFileTab, which screens the request, makes and
// loads the record and adds its tab.  The other commands are in
// KyDocumentsController_save.cpp (saving, closing), _files.cpp (outside
// changes, a document's location) and _recent.cpp (recent files).
#include "mainwindow/controllers/KyDocumentsController.h"
#include "documents/KyDocuments.h"

#include <QFile>
#include <QFileInfo>
#include <QTabBar>

#include <algorithm>

#include "app/controls/WindowControl.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyWrapPause.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/tips/KyTips.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoextraclass.h"

namespace {

using A = AddNewFileTabArgsClass;

} // namespace

KyDocumentsController::KyDocumentsController(KyDocumentsHost &host) : m_host(host) {}
KyDocumentsController::~KyDocumentsController() = default;

// ---------------------------------------------------------------------------
// opening

namespace {

// Says so when a document is too large to be wrapped by the general option.
void noteLargeDocument(StrStore &status, fileinfoclass *doc)
{
    // Says nothing when the program record or its options are not set up, when the option is off,
    // or when the document has no editor record. The added text starts with a space because it is
    // joined to a finished status such as "Opened name".
    if (!prg || !prg->iface || !(prg->iface->Flags40 & interfaceclass::Flags40Bits::WORD_WRAP)) return;
    if (!doc || !doc->editDocument || !KyWrapPause::isLarge(&doc->editDocument->editor())) return;
    status << u" Word wrap is off for this large document (View > Editor > Word Wrap turns it on).";
}

// Extensions the editor never opens (binary files).
const char *const kBinaryExtensions[] = {"exe", "dll", "gif", "png", "bmp", "bin", "dat", "dsk", "raw", "jpg", "zip"};
// Documents open at once before the Open Documents window and the tip appear.
constexpr uint64_t kManyDocuments = 50;
// The floor for the user's limit: a setting of 0 or 2 counts as 5 in checkNumDocumentsOpen.
constexpr int kMinMultilineLimit = 5;
// From this many files on, File > Open shows the busy cursor.
constexpr qsizetype kBusyCursorFiles = 4;

// A backslash before the letter n is doubled, so a message box shows it.
QString literalBackslashN(QString name) { return name.replace(QStringLiteral("\\n"), QStringLiteral("\\\\n")); }

} // namespace

// Shorthand for callers with nothing but a name. The argument record lives only for this call, so
// the caller learns the result code and not which document was added.
int KyDocumentsController::addNewFileTab(const StrStore &name)
{
    if (name.isEmpty()) return OPEN_EMPTY_NAME;
    A args;
    args.set_filename(name);
    return addNewFileTab(args);
}

// Compares the stored raw name of each open document and returns the first match. On a match tabs
// receives the current tab control; in every other case it is nullptr.
fileinfoclass *KyDocumentsController::getFileInfoClassForFileName(const StrStore &name, QTabBar **tabs) const
{
    if (tabs) *tabs = nullptr;
    if (m_host.isShuttingDown() || name.isEmpty()) return nullptr;
    // File names differing only in case name two files here.
    const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    for (uint64_t i = 0; i < docs.size(); ++i) {
        fileinfoclass *d = docs.at(i);
        // Temporary copies have isFile false, so they never count as the open document for a path,
        // even if their text was read from it.
        if (!d || !d->isFile || !d->rawFileName.matchCase(name)) continue;
        if (tabs) *tabs = m_host.currentTabControl();
        return d;
    }
    return nullptr;
}

// The steps run from the cheapest refusal to the lasting changes: web requests and documents
// already open leave early, screening comes before the record is made, and loading comes before
// the tab. The outcome is both returned and stored in args.resultCode, and the added document is
// left in args.addedDocument.
int KyDocumentsController::addNewFileTab(A &args)
{
    if (m_host.isShuttingDown()) return args.resultCode = OPEN_SHUTTING_DOWN;
    // A copy of the flags as the caller gave them. screenFileType may add FLAG_AS_HTML to
    // args.flags, so the steps after it that depend on the type must read args.flags and not f.
    const unsigned f = args.flags;
    // Cleared first because localStep compares this field with OPEN_CANCEL_ALL at its end; a value
    // left from an earlier use of the record would be taken for a new cancel.
    args.resultCode = OPEN_OK;
    // The quiet bit goes through with its value unchanged, while the other two are translated into
    // SEL_ values. The select flags must therefore keep the bit of FLAG_QUIET (0x1000) for the
    // same meaning.
    args.selectFlags = (f & A::FLAG_QUIET) | ((f & A::FLAG_NO_PREVIEW) ? SEL_NO_PREVIEW : 0) |
                       ((f & A::FLAG_WB_SOURCE) ? SEL_NO_FOCUS : 0);
    args.nameText = nullptr;
    // For a fetch request nameText stays nullptr, which also makes the later steps skip the tests
    // on names. Otherwise nameText points into fileName's own buffer, so fileName must not be
    // replaced while the request runs.
    if (f & A::FLAG_FETCH_REQUEST) {
        args.fetchRequest = args.requestRecord;
    } else {
        args.fetchRequest = nullptr;
        if (args.fileName) args.nameText = args.fileName->c_str();
    }
    // Set on every open that gets this far, and read again below through tabChangeEnabled() to
    // decide on focus and on bringing the window to the front.
    m_host.setTabChangeEnabled(!(f & A::FLAG_NO_FOREGROUND));
    const QString name = QString::fromUtf16(args.nameText ? args.nameText : u"");

    // Program temporary files.
    if (args.nameText && name.contains(QStringLiteral("/~qvl_"), Qt::CaseInsensitive)) {
        const QString text = QStringLiteral("This appears to be a Quorvale temporary file.\n\nThe file is \"%1\".")
                                 .arg(literalBackslashN(name));
        // Only the answer No stops the open; any other answer goes on to the next tests.
        if (KyTaskDialogMBW(m_host.dialogParent(), text.toStdU16String().c_str(), u"Quorvale: Open this Document?",
                            MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Open this file anyway?", nullptr) == IDNO)
            return args.resultCode = OPEN_TEMP_DECLINED;
    }
    // Web addresses come with the web documents.
    const bool webName = name.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
                         name.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    // The web step takes over the whole request and its result is final. A web name without
    // FLAG_FROM_COMMAND is not fetched: it goes on and is handled like a local file name.
    if (((f & A::FLAG_FETCH_REQUEST) && args.fetchRequest) || ((f & A::FLAG_FROM_COMMAND) && webName))
        return args.resultCode = m_host.openWebStep(args);
    // Already open.
    if (args.fileName && !args.fileName->isEmpty()) {
        QTabBar *tc = nullptr;
        if (fileinfoclass *d = getFileInfoClassForFileName(*args.fileName, &tc)) {
            // FLAG_NO_SELECT leaves the current tab alone, so a file that is already open in the
            // middle of a batch does not come forward.
            if (!(f & A::FLAG_NO_SELECT) &&
                m_host.selectTab(tc, d, args.selectFlags | SEL_IF_SELECTED_RETURN, nullptr) < 0)
                return args.resultCode = OPEN_SELECT_FAILED;
            if (m_host.tabChangeEnabled()) m_host.focusEditor();
            if (!(f & A::FLAG_QUIET)) {
                StrStore text(u"Already opened: "), part;
                KyDocuments::getFileName2(*d, part, fileinfoclass::NAME_FILE);
                text << part;
                KyDocuments::getSourceCodePageString(*d, text, fileinfoclass::CPSTRING_STATUS); // appends
                m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
            }
            // The result is OPEN_OK although nothing was added; a null addedDocument is how a
            // caller can tell this case from a new document.
            args.addedDocument = nullptr;
            return args.resultCode = OPEN_OK;
        }
    }
    // Done before the document record exists, so a refusal has nothing to undo.
    if (screenFileType(args) != OPEN_OK) return args.resultCode;
    // Target.
    if (!args.tabControl) args.tabControl = m_host.currentTabControl();
    if (!args.tabControl) return args.resultCode = PMQError(-8, u"AddNewFileTab", u"cannot get TabControl");
    tabinfoclass *rec = m_host.tabRecord(args.tabControl);
    if (!rec) return args.resultCode = PMQError(-7, u"AddNewFileTab", u"tabinfo is nullptr");
    // Made only once the tab control and its record are known. localStep puts it into the list
    // after a good load, and loadFailureStep deletes it after a failed one.
    auto *doc = new fileinfoclass(rec->documents);
    args.newDocument = args.addedDocument = doc;
    doc->sourceCodePage = args.codePage;
    doc->dialogFilterIndex = args.dialogFilterIndex;
    if (args.baseHref) KyDocuments::set_basehref(*doc, args.baseHref->c_str(), true);
    // The document takes the request record over, so the pointer in args is cleared to leave one
    // holder.
    if ((args.flags & A::FLAG_TAKE_REQUEST) && args.requestRecord) {
        KyDocuments::setExtraInfoPointer_Takes(*doc, args.requestRecord, 1);
        args.requestRecord = nullptr;
    }
    if (args.flags & A::FLAG_WB_SOURCE) KyDocuments::setWBSource(*doc, true);
    if (args.flags & A::FLAG_PLACEHOLDER) doc->docFlags |= fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
    m_host.attachResultsViews(doc);
    // HTML wins over JavaScript, and both win over fileType: with both flags set and a fileType
    // given, the result is HTML. With none of the three, forcedFileType is not touched and the
    // request's media type is not looked at.
    if ((args.flags & (A::FLAG_AS_HTML | A::FLAG_AS_JAVASCRIPT)) || args.fileType) {
        doc->forcedFileType = (args.flags & A::FLAG_AS_HTML)         ? fileinfoclass::FILETYPE_HTML
                              : (args.flags & A::FLAG_AS_JAVASCRIPT) ? fileinfoclass::FILETYPE_JAVASCRIPT
                                                                     : args.fileType;
        // A web page's media type says more than the default.
        if (doc->requestDescriptor && doc->requestDescriptor->getFileType() != fileinfoclass::FILETYPE_UNKNOWN)
            doc->forcedFileType = doc->requestDescriptor->getFileType();
    }
    // On any result but OPEN_OK the document has already been deleted, so doc must not be used
    // after this return.
    if (localStep(args, rec) != OPEN_OK) return args.resultCode;
    if (tabinfoclass::addNewTabNew(&prg->vol.tabInfos, rec->documents, doc) < 0)
        return args.resultCode = PMQError(-11, u"AddNewFileTab", u"tabinfoclass::AddNewTabNew() failed");
    // Openers of several files set FLAG_NO_SELECT on all but the last, so the tabs are added
    // without switching to each one.
    if (!(args.flags & A::FLAG_NO_SELECT) && m_host.selectTab(args.tabControl, doc, args.selectFlags, nullptr) < 0)
        return args.resultCode = OPEN_SELECT_FAILED;
    // Has to follow the adding of the tab: the step recognises its case by a count of two, the
    // placeholder and the new document.
    placeholderStep(args);
    m_host.updateOpenCaption();
    if (prg->vol.firstIdle.load() && m_host.tabChangeEnabled()) m_host.bringToFront();
    // Validating on open: by the option, or asked for by the opener.
    const bool validate = (prg->iface && (prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::VALIDATE_ON_OPEN)) ||
                          (args.extraFlags & A::EXTRA_VALIDATE);
    if (!(f & (A::FLAG_NO_VALIDATE | A::FLAG_WB_SOURCE)) && validate && KyDocuments::canValidate(*doc)) {
        // Draws the window with the new document before validation starts.
        m_host.repaint();
        m_host.validate(doc, false);
    }
    return args.resultCode = OPEN_OK;
}

// Decides whether a local file may be opened as text; OPEN_OK means go on. The tests run from name
// to content: known type, target list, browser cache name, binary extension, then a look at the
// file, and only what is still undecided is put to the user.
int KyDocumentsController::screenFileType(A &args)
{
    if ((args.flags & A::FLAG_NO_SCREENING) || !args.nameText) return OPEN_OK;
    const StrStore name(args.nameText);
    const int t = KyDocuments::getFileType(name, nullptr, 0);
    const bool noExtDefault = prg->config && !prg->config->NoExtensionFileTypeID.isEmpty();
    // A known type passes at once. A name without an extension passes only when the options give a
    // type for such files; without a configuration it is treated as unknown.
    if (!(t == fileinfoclass::FILETYPE_UNKNOWN || (t == fileinfoclass::FILETYPE_NO_EXTENSION && !noExtDefault)))
        return OPEN_OK;
    const QString path = toQString(name);
    const QString ext = QFileInfo(path).suffix();
    // Remembers that the user has already been asked once about this file, which shortens the last
    // question and leaves out its footer.
    bool offeredAsTargetList = false;
    if (ext.compare(QLatin1String("lst"), Qt::CaseInsensitive) == 0) {
        const int r = KyTaskDialogMBW(m_host.dialogParent(),
                                      u"The file extension indicates that this may be a Vidar Ozidov target list.\n\n"
                                      u"Would you like to open this file in the Vidar Ozidov?",
                                      u"Quorvale: Open in Vidar Ozidov?", MB_YESNO | MB_ICONQUESTION,
                                      u"Open this file in the Vidar Ozidov?", nullptr);
        // The file is handed over as a queued command and the open ends here with its own code,
        // without a document. Any other answer goes on to the editor's tests.
        if (r == IDYES) {
            const QString command = QStringLiteral("-b0x \"%1\"").arg(path);
            prg->vol.addCommand(command.toStdU16String().c_str(), 0);
            return args.resultCode = OPEN_TARGET_LIST;
        }
        offeredAsTargetList = true;
    }
    // Cached pages can end in a counter in brackets, such as "page[1]", which gives no usable
    // extension. The flag set here is read by addNewFileTab when it chooses the forced type.
    if (path.contains(QLatin1String("temporary internet files"), Qt::CaseInsensitive) &&
        path.endsWith(QLatin1Char(']'))) {
        args.flags |= A::FLAG_AS_HTML;
        return OPEN_OK;
    }
    // Shows the reason, stores the refusal in args and returns it, so that each test below can
    // leave in one statement.
    auto refuse = [this, &args](const QString &instruction) {
        KyTDInfo info;
        info.setFooterInfo(u"The editor is designed for editing text-based files only.", 0);
        KyTaskDialogMBW(m_host.dialogParent(), u"", u"Quorvale: Cannot Open in Editor", MB_ICONINFORMATION,
                        instruction.toStdU16String().c_str(), &info);
        return args.resultCode = OPEN_REFUSED;
    };
    // Reached only for extensions that getFileType does not know. The comparison ignores case and
    // uses the part after the last dot, so "photo.PNG" is refused.
    for (const char *bin : kBinaryExtensions) {
        if (ext.compare(QLatin1String(bin), Qt::CaseInsensitive) == 0)
            return refuse(QStringLiteral("Cannot open files of type \"%1\" in the editor.").arg(ext));
    }
    unsigned out = 0;
    // The binary bit counts only when the content does not look like HTML; a file that does is
    // opened whatever else was found.
    if (FileStore::looksLikeHTML(args.nameText, &out)) return OPEN_OK;
    if (out & FileStore::LooksBinary) return refuse(QStringLiteral("Cannot open binary files in the editor."));
    KyTDInfo info;
    info.verifyText = new StrStore(u"Open 'File Types' options page");
    QString text;
    if (offeredAsTargetList) {
        text = QStringLiteral("Would you like to open this file in the editor anyway?");
    } else {
        text = QStringLiteral("The file \"%1\" does not have a recognizable file type.\n\nWould you like to open this "
                              "file in the editor anyway?")
                   .arg(QFileInfo(path).fileName());
        info.setFooterInfo(u"You can add your own recognizable file types using the 'File Types' page at 'Options > "
                           u"Editor Options' to avoid this message in the future.",
                           0);
    }
    const int r = KyTaskDialogMBW(m_host.dialogParent(), text.toStdU16String().c_str(), u"Quorvale: Open in Editor?",
                                  MB_YESNO | MB_ICONQUESTION, u"Open in editor?", &info);
    // The check box is obeyed whatever button was pressed, so the options page is also queued
    // after a No.
    if (info.verifyState) prg->vol.addCommand(u"-EditorOptionsOpenFileTypesPage", 0);
    if (r != IDYES) return args.resultCode = OPEN_REFUSED;
    return OPEN_OK;
}

// Fills the new document and puts it into the tab record's list. Without a name it is built from
// initialText or left empty; with a name it is loaded, again and again for as long as
// loadFailureStep asks for it.
int KyDocumentsController::localStep(A &args, tabinfoclass *rec)
{
    fileinfoclass *doc = args.newDocument;
    PointerArrayManagerT<fileinfoclass> *list = rec->documents;
    if (!args.nameText) {
        if (args.initialText) {
            // Splitting keeps empty parts: "a\nb\n" gives three lines, the last one empty, and an
            // empty text gives one empty line.
            const QStringList lines = toQString(*args.initialText).split(QLatin1Char('\n'));
            KyEdit::beginUpdate(doc->editDocument);
            for (const QString &line : lines)
                KyEdit::addLine(doc->editDocument, line);
            KyEdit::endUpdate(doc->editDocument);
        }
        doc->update();
        list->add(doc);
        // Comes after the lines are in, so a new document starts as saved even when it was given
        // text.
        setFileSaved(doc);
        return OPEN_OK;
    }
    args.loadAgain = true;
    const bool temporary = args.flags & A::FLAG_TEMPORARY_COPY;
    // A temporary copy is read from the path but does not take its name. For any other file the
    // name is set before loading.
    if (!temporary) {
        doc->lastFileCheckTick = 0;
        KyDocuments::setFileName(*doc, StrStore(args.nameText));
    }
    bool ok = false;
    while (args.loadAgain) {
        // Reset on every try, otherwise the error text of a failed try would stand in front of the
        // "Opened" of the next one.
        args.statusText.reset();
        fileinfoclass::LoadArgsClass load;
        load.path = args.nameText;
        if (KyDocuments::load(*doc, load) < 0) {
            ok = false;
            // Must leave at once on false, because the document has been deleted by then. On true
            // loadAgain is still set and the same record is loaded again.
            if (!loadFailureStep(args, doc)) break;
            continue;
        }
        args.loadAgain = false;
        ok = true;
        // Added only after a good load, so a failed document never has to be taken out of the
        // list.
        list->add(doc);
        StrStore part;
        if (!temporary) {
            doc->isFile = true;
            KyDocuments::setFileTime(*doc, args.nameText);
            setFileSaved(doc);
            doc->update();
            // Runs after the load and hands on the document's own name and code page, not the
            // values of the request.
            if (!(args.flags & A::FLAG_NO_RECENT)) updateAllReopenLists(doc->rawFileName.c_str(), doc->sourceCodePage);
            args.statusText << u"Opened ";
            KyDocuments::getFileName2(*doc, part, fileinfoclass::NAME_FILE);
            args.statusText << part;
        } else {
            doc->isFile = false;
            doc->update();
            // A temporary copy counts as changed unless the caller asks for it to be marked as
            // saved.
            if (args.flags & A::FLAG_MARK_SAVED)
                setFileSaved(doc);
            else
                setFileChanged(doc);
            args.statusText << u"Opened";
        }
        KyDocuments::getSourceCodePageString(*doc, args.statusText, fileinfoclass::CPSTRING_STATUS); // appends
        noteLargeDocument(args.statusText, doc);
    }
    if (!(args.flags & A::FLAG_QUIET) && !args.statusText.isEmpty()) {
        // The kind of message is read from its first word: loadFailureStep writes "Error opening
        // ...", which shows as an error, while "Canceled opening all documents." shows as a
        // notice. Rewording these texts can change how they are shown.
        const bool error = toQString(args.statusText).startsWith(QLatin1String("error"), Qt::CaseInsensitive);
        m_host.setStatusText(args.statusText.c_str(), error ? KyWindowHost::STATUS_ERROR : KyWindowHost::STATUS_NOTICE);
    }
    // Kept apart from OPEN_LOAD_FAILED so that a caller opening several files can tell that the
    // user wants to stop the rest.
    if (args.resultCode == OPEN_CANCEL_ALL) return OPEN_CANCEL_ALL;
    if (ok) return OPEN_OK;
    return args.resultCode = OPEN_LOAD_FAILED;
}

// Asks what to do about a failed load. On true the document is kept for another try; on false it
// has been deleted, and the pointers to it in args are cleared.
bool KyDocumentsController::loadFailureStep(A &args, fileinfoclass *doc)
{
    // Returns true to load again.
    const QString n = QString::fromUtf16(args.nameText);
    // Both conditions are needed. In that case no question is asked and no status text is set, and
    // the preset IDCANCEL drops the document.
    const bool quietBatch = (prg->vol.flags.load() & volatileclass::FLAG_QUIET_START) &&
                            (args.flags & A::FLAG_MULTI_OPEN);
    int answer = IDCANCEL;
    KyTDInfo info;
    bool removeOffered = false;
    if (!quietBatch) {
        unsigned type = MB_SETFOREGROUND;
        // A failed encoding check offers only OK and no custom button, so this path always ends
        // with the document being dropped.
        if (doc->docFlags & fileinfoclass::DOC_ENCODING_CHECK_FAILED) {
            info.setFooterInfo(u"Because an encoding problem was found, this document cannot be safely opened.", 0);
            type |= MB_ICONERROR | MB_OK;
        } else {
            type |= MB_ICONQUESTION;
            info.addButton_Custom(u"&Try Again");
            info.setFooterInfo(u"The document may not exist or it may have been renamed, deleted, moved, or "
                               u"temporarily locked by another program.",
                               0);
            if ((args.flags & A::FLAG_FROM_RECENT) && prg->iface &&
                prg->iface->recentFiles.isStringInArray(StrStore(n).c_str(), StringArrayStore::FIND_CASE) != 0) {
                info.addButton_Custom(u"&Remove from List");
                removeOffered = true;
            }
            if (args.flags & A::FLAG_MULTI_OPEN) {
                info.addButton_Custom(u"Cancel Opening &All");
                info.addButton_Custom(u"&Cancel Opening This");
                // A batch has its own button for cancelling this one file, so the standard Cancel
                // is left out.
                info.flags |= KyTDInfo::NO_CANCEL;
            } else {
                info.flags |= KyTDInfo::ADD_CANCEL;
            }
        }
        // The doubled backslash is meant for the message box; the status text a few lines down
        // uses the name as it is.
        QString text = QStringLiteral("Error opening \"%1\".").arg(literalBackslashN(n));
        if (doc->hasExceptionText()) text += QStringLiteral("\n\nMore info: ") + toQString(doc->getExceptionText());
        args.statusText = StrStore(QStringLiteral("Error opening \"%1\".").arg(n));
        answer = KyTaskDialogMBW(
            m_host.dialogParent(), text.toStdU16String().c_str(), u"Quorvale: Error Opening File", type,
            removeOffered ? u"Can't open document from the recent files list." : u"Can't open this document.", &info);
    }
    // Custom buttons answer 100 upward in the order added.
    auto customIs = [&info, answer](const char16_t *caption) {
        // Buttons are matched by caption because their numbers shift. In a batch from the recent
        // list, "Cancel Opening All" is 102, after Try Again (100) and Remove (101); without
        // Remove it is 101. The captions compared below must equal those added above, including
        // the ampersand.
        if (!info.customButtons || answer < IDCUSTOMBUTTON) return false;
        const StrStore *c = info.customButtons->at(uint64_t(answer - IDCUSTOMBUTTON));
        return c && c->matchCase(caption);
    };
    if (customIs(u"Cancel Opening &All")) {
        args.statusText = StrStore(u"Canceled opening all documents.");
        args.resultCode = OPEN_CANCEL_ALL;
    } else if (customIs(u"&Remove from List")) {
        // Only the list entry is removed here; the code then goes on to drop the document as for a
        // cancel.
        removeFromRecentFiles(StrStore(n));
    } else if (customIs(u"&Try Again")) {
        return true;
    }
    args.loadAgain = false;
    // The document is not yet in any list filled by localStep, so deleting it and clearing both
    // pointers is all the cleanup done here.
    delete doc;
    args.newDocument = args.addedDocument = nullptr;
    m_host.focusEditor();
    return false;
}

// Closes the untouched untitled document once a real one has been opened beside it.
void KyDocumentsController::placeholderStep(A &args)
{
    QTabBar *tc = args.tabControl;
    // Exactly two tabs means the placeholder and the document just added; with more tabs open
    // nothing is closed.
    if (!tc || tc->count() != 2) return;
    fileinfoclass *first = prg->vol.openDocuments.at(uint64_t(0));
    if (!first || !(first->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER) || first == args.addedDocument) return;
    // Once the user has typed into it, the placeholder becomes an ordinary document: its mark is
    // removed, so later opens do not close it either.
    if (first->editDocument && first->editDocument->isModified()) {
        first->docFlags &= ~fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
        return;
    }
    // Closing without a question loses nothing, since a modified document has already left above.
    closeFileTab(tc, first,
                 (args.flags & A::FLAG_QUIET) | CLOSE_DISCARD |
                     ((args.flags & A::FLAG_NO_PREVIEW) ? CLOSE_NO_PREVIEW : 0) | CLOSE_QUIET);
}

// Called once after a whole batch rather than per file. Two member flags limit the window and the
// tip to one attempt each for the life of the controller.
void KyDocumentsController::checkNumDocumentsOpen()
{
    m_host.updateView2(VIEW2_TAB_CONTROLS);
    if (!prg || !prg->iface) return;
    interfaceclass &i = *prg->iface;
    const uint64_t n = prg->vol.openDocuments.size();
    const int m = std::max(i.MaxDocsWithMultilineTabs, kMinMultilineLimit);
    if (n > kManyDocuments && !m_openDocumentsShown) {
        // Set before the inner test, so the attempt is used up even if the window is already on or
        // the program is still starting.
        m_openDocumentsShown = true;
        if (!(i.Flags3 & interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW) && prg->vol.firstIdle.load()) {
            i.Flags3 |= interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW;
            m_host.showOpenDocumentsWindow();
        }
    }
    // With a limit of 80 the tip comes at the 51st document; with a limit of 10 it comes at the
    // 11th.
    if ((n > kManyDocuments || n > uint64_t(m)) && !m_multiLineTipShown) {
        m_multiLineTipShown = true;
        // Tested after the block above, which may just have turned the window on. With that window
        // on and single-row tabs there is nothing to advise, and the tip is skipped.
        if ((i.Flags5 & interfaceclass::Flags5Bits::MULTI_LINE_TABS) ||
            !(i.Flags3 & interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW)) {
            // The 50 in this text is written out and does not follow kManyDocuments; change both
            // together.
            const QString text =
                QStringLiteral(
                    "There are %1 documents open. If you encounter difficulties with many documents opened at the "
                    "same time, then consider unchecking the 'Use multi-line tabs' option in the 'Editor->Document "
                    "Tabs' page of the Editor Options, and/or use the 'Open Documents' window (View->Windows->Open "
                    "Documents) to more easily switch documents.\n\nNote that the 'Use multi-line tabs' option may "
                    "be automatically disabled when there are more than %2 documents open. This will cause only a "
                    "single row of document tabs to be displayed (so as not to take up too much room). Also, the "
                    "'Open Documents' window may be automatically shown when there are over 50 documents open.")
                    .arg(n)
                    .arg(m);
            showTipOnForm(nullptr, text.toStdU16String().c_str(), &i.TipFlags,
                          interfaceclass::TipFlagsBits::MANY_DOCUMENTS, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// commands

void KyDocumentsController::FileNewClick()
{
    // An empty argument record has neither name nor text, so the request passes screening and ends
    // in localStep as an empty document.
    if (!prg || !prg->vol.firstIdle.load()) return;
    A args;
    addNewFileTab(args);
}

void KyDocumentsController::openWithDialog(bool encodingItem, const char16_t *folder, const char16_t *fileName,
                                           codepage_t codePage, unsigned flags)
{
    if (!prg || !prg->vol.firstIdle.load() || !prg->iface) return;
    interfaceclass &i = *prg->iface;
    // The bits of the flags parameter, known only inside this method; they are unrelated to the
    // request flags of the argument record.
    constexpr unsigned ALWAYS_ENCODING = 0x1, CLEAR_TIP = 0x2, FROM_RECENT = 0x4;
    if (flags & CLEAR_TIP) m_host.clearShiftEncodingTip();
    bool withEncoding = flags & ALWAYS_ENCODING;
    // The encoding dialog is used when the caller demands it, for the encoding menu item, or while
    // Shift is held.
    if (!withEncoding && (encodingItem || m_host.shiftKeyDown())) {
        withEncoding = true;
        m_host.clearShiftEncodingTip();
    }
    const QString given = QString::fromUtf16(fileName ? fileName : u"");
    // The test for '/' is needed because QFileInfo gives "." as the path of a bare name, which
    // would replace the remembered folder. "/home/a/b.txt" sets it to "/home/a".
    if (!given.isEmpty() && !QFileInfo(given).path().isEmpty() && given.contains(QLatin1Char('/')))
        i.LastOpenFileFolder = StrStore(QFileInfo(given).path());
    else if (given.isEmpty() && folder && *folder)
        i.LastOpenFileFolder = StrStore(folder);
    if (i.LastOpenFileFolder.isEmpty()) i.LastOpenFileFolder = StrStore(m_host.shellFolder());

    KyFileDialogRequest request;
    request.title = QStringLiteral("Select File or Files to Open");
    request.folder = toQString(i.LastOpenFileFolder);
    request.fileName = given.isEmpty() ? QString() : QFileInfo(given).fileName();
    request.multiSelect = true;
    // Lets the dialog return a name that does not exist; the loop below then offers to create the
    // file.
    request.newNames = true;
    request.filter = i.qtFilterText();
    request.filterIndex = i.OpenFilterIndex;
    QStringList files;
    int filterIndex = 1;
    if (withEncoding) {
        KyEncodingRequest ask;
        ask.title = QStringLiteral("Open File with Encoding");
        ask.path = given;
        ask.codePage = codePage;
        // The ordinary file request goes along with the encoding question. This way returns one
        // path and a code page, and the filter index stays at 1.
        const KyEncodingAnswer a = m_host.runOpenEncodingDialog(ask, request);
        if (!a.accepted) return;
        files << a.path;
        codePage = a.codePage;
    } else {
        const KyFileDialogAnswer a = m_host.runFileDialog(request);
        if (!a.accepted) return;
        files = a.files;
        filterIndex = a.filterIndex;
        i.OpenFilterIndex = a.filterIndex;
    }
    m_host.bringEditorPageForward();
    WindowControl busy(WindowControl::SAVE_CURSOR, m_host.dialogParent());
    if (files.size() >= kBusyCursorFiles) busy.setBusyCursor();
    // Must come before files.first(), which needs a list that is not empty.
    if (files.isEmpty()) return;
    i.LastOpenFileFolder = StrStore(QFileInfo(files.first()).path());
    for (int k = 0; k < files.size(); ++k) {
        StrStore name = StrStore(files.at(k));
        // The extension is completed first, so that the test for existence, the creation and the
        // open all use the same name.
        if (prg->config)
            name = StrStore::appendDefaultFileExtension(name.c_str(), prg->config->DefaultFileExtension.c_str(), 1);
        A args;
        // Declining, or failing to create the file, skips this file only; the loop goes on with
        // the next one.
        if (!QFileInfo::exists(toQString(name))) {
            const QString text = QStringLiteral(
                                     "Cannot open the file \"%1\".\n\nThe file may not exist. Do you want to "
                                     "create this file?")
                                     .arg(literalBackslashN(toQString(name)));
            if (KyTaskDialogMBW(m_host.dialogParent(), text.toStdU16String().c_str(), u"Quorvale: Can't Open File",
                                MB_YESNO | MB_ICONQUESTION, u"Can't open file. Create it?", nullptr) != IDYES)
                continue;
            QFile created(toQString(name));
            // NewOnly makes the call fail if the file has appeared since the test above, so an
            // existing file is not emptied.
            if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
            created.close();
            // The file was created empty a moment ago, so it is not validated on opening.
            args.flags |= A::FLAG_NO_VALIDATE;
        }
        args.set_filename(name);
        args.codePage = codePage;
        args.dialogFilterIndex = filterIndex;
        // With three files, the first two are added without being selected or previewed and only
        // the third comes forward.
        if (k + 1 < files.size()) args.flags |= A::FLAG_NO_PREVIEW | A::FLAG_NO_SELECT;
        if (flags & FROM_RECENT) args.flags |= A::FLAG_FROM_RECENT;
        addNewFileTab(args);
    }
    checkNumDocumentsOpen();
}

// Opens dropped paths one after another without any dialog of its own, showing the progress in the
// title and the status line.
void KyDocumentsController::openDropped(const QStringList &paths)
{
    if (m_host.isShuttingDown()) return;
    m_host.activate();
    WindowControl busy(WindowControl::SAVE_CURSOR, m_host.dialogParent());
    if (paths.size() >= kBusyCursorFiles) busy.setBusyCursor();
    const int n = int(paths.size());
    for (int k = 0; k < n; ++k) {
        const QString &path = paths.at(k);
        // Folders are skipped but still counted, so the numbers shown can jump: with a folder in
        // second place, [1<>3] is followed by [3<>3].
        if (QFileInfo(path).isDir()) continue;
        // The whole name is kept; the progress shows the part after the last '/'.
        const QString progress =
            QStringLiteral("[%1<>%2] %3").arg(k + 1).arg(n).arg(path.section(QLatin1Char('/'), -1));
        // The second of three files, "/a/b.txt", shows as "[2<>3] b.txt". The name is filled in
        // last, so a "%1" inside a file name is not taken for a placeholder.
        m_host.setWindowTitle(progress);
        m_host.setStatusText(progress.toStdU16String().c_str(), 0);
        A args;
        args.set_filename(StrStore(path));
        if (k + 1 < n) args.flags = A::FLAG_NO_PREVIEW | A::FLAG_NO_SELECT;
        addNewFileTab(args);
    }
    // Puts the normal caption back in place of the progress text, also when every path was a
    // folder.
    m_host.updateCaption();
    checkNumDocumentsOpen();
}
