// The documents' commands over the window's host.
//
// Opening: every open command, dropped files and new documents end in
// addNewFileTab.
//
// Outside changes: when to look (a tab is selected, the window is activated,
// a modified document is closed), whom to ask and in which order, and
// reloading one document or all of them; the comparison itself and the
// reload belong to the document record.  The activation's check costs one
// stat per document; only saving hashes.
//
// Saving: the bytes are written by the document record (through an atomic
// replace), so a failed write leaves the old file as it was and the document
// marked changed.  Recent files: file identity is case-sensitive here, so two
// paths that differ only in letter case are two entries.  Menu captions double
// every '&' (a mnemonic); the handlers take the raw text from the item, never
// the caption.
#include "mainwindow/controllers/KyDocumentsController.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "app/controls/KyControlFunctions.h"
#include "app/controls/WindowControl.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyWrapPause.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/startup/KyStartup.h"
#include "app/tips/KyTips.h"
#include "base/helpers/PathProcessorW.h"
#include "base/settings/KyRegistryExW.h"
#include "base/strings/KyException.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocumentFiles.h"
#include "documents/fileinfoextraclass.h"
#include "editor/edittools/KyQuietChanges.h"

namespace {

using A = AddNewFileTabArgsClass;

constexpr const char16_t *kReopenKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Reopen";
constexpr const char16_t *kReopenFoldersKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\ReopenFolders";
constexpr const char16_t *kLastOpenFilesKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles";
constexpr const char16_t *kEditorKey = u"Software\\Trinavel\\Pelmorin v4\\Editor";
constexpr const char16_t *kReopeningGuard = u"ReopeningLastDocs";
constexpr int32_t kReopeningRunning = 0x1;
// Past this many documents the reopening shows the busy cursor.
constexpr uint64_t kBusyCursorDocuments = 5;
// List insertion: the new entry on top, equal ones (exact text) removed.
constexpr unsigned kRecentInsert = StringArrayStore::ADD_CALLER_BIT | StringArrayStore::ADD_REMOVE_EQUAL |
                                   StringArrayStore::ADD_CASE;
constexpr int64_t kOwnCount = -2;
constexpr uint64_t kCodePageOption = 0;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

// The commands wait for the first idle pass (the window is built and shown).
bool ready() { return prg && prg->vol.firstIdle.load(); }

QString menuCaption(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The folder of a path: a trailing '/' dropped, then the last component.
StrStore folderOf(const char16_t *path)
{
    std::u16string p(path);
    if (p.size() > 1 && p.back() == u'/') p.pop_back();
    const size_t slash = p.rfind(u'/');
    if (slash == std::u16string::npos) return StrStore();
    return StrStore(p.substr(0, slash).c_str());
}

void writeReopeningGuard(KyRegistryExW *store, int32_t value)
{
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    if (store->OpenKey(kEditorKey, true)) store->WriteInteger(kReopeningGuard, value);
    store->done();
}

} // namespace

KyDocumentsController::KyDocumentsController(KyDocumentsHost &host) : m_host(host) {}
KyDocumentsController::~KyDocumentsController() = default;

// ---------------------------------------------------------------------------
// opening

namespace {

// Says so when a document is too large to be wrapped by the general option.
void noteLargeDocument(StrStore &status, fileinfoclass *doc)
{
    if (!prg || !prg->iface || !(prg->iface->Flags40 & interfaceclass::Flags40Bits::WORD_WRAP)) return;
    if (!doc || !doc->editDocument || !KyWrapPause::isLarge(&doc->editDocument->editor())) return;
    status << u" Word wrap is off for this large document (View > Editor > Word Wrap turns it on).";
}

// Extensions the editor never opens (binary files).
const char *const kBinaryExtensions[] = {"exe", "dll", "gif", "png", "bmp", "bin", "dat", "dsk", "raw", "jpg", "zip"};
// Documents open at once before the Open Documents window and the tip appear.
constexpr uint64_t kManyDocuments = 50;
constexpr int kMinMultilineLimit = 5;
// From this many files on, File > Open shows the busy cursor.
constexpr qsizetype kBusyCursorFiles = 4;

// A backslash before the letter n is doubled, so a message box shows it.
QString literalBackslashN(QString name) { return name.replace(QStringLiteral("\\n"), QStringLiteral("\\\\n")); }

} // namespace

int KyDocumentsController::addNewFileTab(const StrStore &name)
{
    if (name.isEmpty()) return OPEN_EMPTY_NAME;
    A args;
    args.set_filename(name);
    return addNewFileTab(args);
}

fileinfoclass *KyDocumentsController::getFileInfoClassForFileName(const StrStore &name, QTabBar **tabs) const
{
    if (tabs) *tabs = nullptr;
    if (m_host.isShuttingDown() || name.isEmpty()) return nullptr;
    const QString n = toQString(name);
    const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    for (uint64_t i = 0; i < docs.size(); ++i) {
        fileinfoclass *d = docs.at(i);
        if (!d || !d->isFile) continue;
        if (toQString(d->rawFileName).compare(n, Qt::CaseInsensitive) != 0) continue;
        if (tabs) *tabs = m_host.currentTabControl();
        return d;
    }
    return nullptr;
}

int KyDocumentsController::addNewFileTab(A &args)
{
    if (m_host.isShuttingDown()) return args.resultCode = OPEN_SHUTTING_DOWN;
    const unsigned f = args.flags;
    args.resultCode = OPEN_OK;
    args.selectFlags = (f & A::FLAG_QUIET) | ((f & A::FLAG_NO_PREVIEW) ? SEL_NO_PREVIEW : 0) |
                       ((f & A::FLAG_WB_SOURCE) ? SEL_NO_FOCUS : 0);
    args.nameText = nullptr;
    if (f & A::FLAG_FETCH_REQUEST) {
        args.fetchRequest = args.requestRecord;
    } else {
        args.fetchRequest = nullptr;
        if (args.fileName) args.nameText = args.fileName->c_str();
    }
    m_host.setTabChangeEnabled(!(f & A::FLAG_NO_FOREGROUND));
    const QString name = QString::fromUtf16(args.nameText ? args.nameText : u"");

    // Program temporary files.
    if (args.nameText && name.contains(QStringLiteral("/~qvl_"), Qt::CaseInsensitive)) {
        const QString text = QStringLiteral("This appears to be a Quorvale temporary file.\n\nThe file is \"%1\".")
                                 .arg(literalBackslashN(name));
        if (KyTaskDialogMBW(m_host.dialogParent(), text.toStdU16String().c_str(), u"Quorvale: Open this Document?",
                            MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Open this file anyway?", nullptr) == IDNO)
            return args.resultCode = OPEN_TEMP_DECLINED;
    }
    // Web addresses come with the web documents.
    const bool webName = name.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
                         name.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    if (((f & A::FLAG_FETCH_REQUEST) && args.fetchRequest) || ((f & A::FLAG_FROM_COMMAND) && webName))
        return args.resultCode = m_host.openWebStep(args);
    // Already open.
    if (args.fileName && !args.fileName->isEmpty()) {
        QTabBar *tc = nullptr;
        if (fileinfoclass *d = getFileInfoClassForFileName(*args.fileName, &tc)) {
            if (!(f & A::FLAG_NO_SELECT) &&
                m_host.selectTab(tc, d, args.selectFlags | SEL_IF_SELECTED_RETURN, nullptr) < 0)
                return args.resultCode = OPEN_SELECT_FAILED;
            if (m_host.tabChangeEnabled()) m_host.focusEditor();
            if (!(f & A::FLAG_QUIET)) {
                StrStore text(u"Already opened: "), part;
                d->getFileName2(part, fileinfoclass::NAME_FILE);
                text << part;
                d->getSourceCodePageString(text, fileinfoclass::CPSTRING_STATUS); // appends
                m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
            }
            args.addedDocument = nullptr;
            return args.resultCode = OPEN_OK;
        }
    }
    if (screenFileType(args) != OPEN_OK) return args.resultCode;
    // Target.
    if (!args.tabControl) args.tabControl = m_host.currentTabControl();
    if (!args.tabControl) return args.resultCode = PMQError(-8, u"AddNewFileTab", u"cannot get TabControl");
    tabinfoclass *rec = m_host.tabRecord(args.tabControl);
    if (!rec) return args.resultCode = PMQError(-7, u"AddNewFileTab", u"tabinfo is nullptr");
    auto *doc = new fileinfoclass(rec->documents);
    args.newDocument = args.addedDocument = doc;
    doc->sourceCodePage = args.codePage;
    doc->dialogFilterIndex = args.dialogFilterIndex;
    if (args.baseHref) doc->set_basehref(args.baseHref->c_str(), true);
    if ((args.flags & A::FLAG_TAKE_REQUEST) && args.requestRecord) {
        doc->setExtraInfoPointer_Takes(args.requestRecord, 1);
        args.requestRecord = nullptr;
    }
    if (args.flags & A::FLAG_WB_SOURCE) doc->setWBSource(true);
    if (args.flags & A::FLAG_PLACEHOLDER) doc->docFlags |= fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
    m_host.attachResultsViews(doc);
    if ((args.flags & (A::FLAG_AS_HTML | A::FLAG_AS_JAVASCRIPT)) || args.fileType) {
        doc->forcedFileType = (args.flags & A::FLAG_AS_HTML)         ? fileinfoclass::FILETYPE_HTML
                              : (args.flags & A::FLAG_AS_JAVASCRIPT) ? fileinfoclass::FILETYPE_JAVASCRIPT
                                                                     : args.fileType;
        // A web page's media type says more than the default.
        if (doc->requestDescriptor && doc->requestDescriptor->getFileType() != fileinfoclass::FILETYPE_UNKNOWN)
            doc->forcedFileType = doc->requestDescriptor->getFileType();
    }
    if (localStep(args, rec) != OPEN_OK) return args.resultCode;
    if (tabinfoclass::addNewTabNew(&prg->vol.tabInfos, rec->documents, doc) < 0)
        return args.resultCode = PMQError(-11, u"AddNewFileTab", u"tabinfoclass::AddNewTabNew() failed");
    if (!(args.flags & A::FLAG_NO_SELECT) && m_host.selectTab(args.tabControl, doc, args.selectFlags, nullptr) < 0)
        return args.resultCode = OPEN_SELECT_FAILED;
    placeholderStep(args);
    m_host.updateOpenCaption();
    if (prg->vol.firstIdle.load() && m_host.tabChangeEnabled()) m_host.bringToFront();
    // Validating on open: by the option, or asked for by the opener.
    const bool validate = (prg->iface && (prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::VALIDATE_ON_OPEN)) ||
                          (args.extraFlags & A::EXTRA_VALIDATE);
    if (!(f & (A::FLAG_NO_VALIDATE | A::FLAG_WB_SOURCE)) && validate && doc->canValidate()) {
        m_host.repaint();
        m_host.validate(doc, false);
    }
    return args.resultCode = OPEN_OK;
}

int KyDocumentsController::screenFileType(A &args)
{
    if ((args.flags & A::FLAG_NO_SCREENING) || !args.nameText) return OPEN_OK;
    const StrStore name(args.nameText);
    const int t = fileinfoclass::getFileType(name, nullptr, 0);
    const bool noExtDefault = prg->config && !prg->config->NoExtensionFileTypeID.isEmpty();
    if (!(t == fileinfoclass::FILETYPE_UNKNOWN || (t == fileinfoclass::FILETYPE_NO_EXTENSION && !noExtDefault)))
        return OPEN_OK;
    const QString path = toQString(name);
    const QString ext = QFileInfo(path).suffix();
    bool offeredAsTargetList = false;
    if (ext.compare(QLatin1String("lst"), Qt::CaseInsensitive) == 0) {
        const int r = KyTaskDialogMBW(m_host.dialogParent(),
                                      u"The file extension indicates that this may be a Vidar Ozidov target list.\n\n"
                                      u"Would you like to open this file in the Vidar Ozidov?",
                                      u"Quorvale: Open in Vidar Ozidov?", MB_YESNO | MB_ICONQUESTION,
                                      u"Open this file in the Vidar Ozidov?", nullptr);
        if (r == IDYES) {
            const QString command = QStringLiteral("-b0x \"%1\"").arg(path);
            prg->vol.addCommand(command.toStdU16String().c_str(), 0);
            return args.resultCode = OPEN_TARGET_LIST;
        }
        offeredAsTargetList = true;
    }
    if (path.contains(QLatin1String("temporary internet files"), Qt::CaseInsensitive) &&
        path.endsWith(QLatin1Char(']'))) {
        args.flags |= A::FLAG_AS_HTML;
        return OPEN_OK;
    }
    auto refuse = [this, &args](const QString &instruction) {
        KyTDInfo info;
        info.setFooterInfo(u"The editor is designed for editing text-based files only.", 0);
        KyTaskDialogMBW(m_host.dialogParent(), u"", u"Quorvale: Cannot Open in Editor", MB_ICONINFORMATION,
                        instruction.toStdU16String().c_str(), &info);
        return args.resultCode = OPEN_REFUSED;
    };
    for (const char *bin : kBinaryExtensions) {
        if (ext.compare(QLatin1String(bin), Qt::CaseInsensitive) == 0)
            return refuse(QStringLiteral("Cannot open files of type \"%1\" in the editor.").arg(ext));
    }
    unsigned out = 0;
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
    if (info.verifyState) prg->vol.addCommand(u"-EditorOptionsOpenFileTypesPage", 0);
    if (r != IDYES) return args.resultCode = OPEN_REFUSED;
    return OPEN_OK;
}

int KyDocumentsController::localStep(A &args, tabinfoclass *rec)
{
    fileinfoclass *doc = args.newDocument;
    PointerArrayManagerT<fileinfoclass> *list = rec->documents;
    if (!args.nameText) {
        if (args.initialText) {
            const QStringList lines = toQString(*args.initialText).split(QLatin1Char('\n'));
            KyEdit::beginUpdate(doc->editDocument);
            for (const QString &line : lines)
                KyEdit::addLine(doc->editDocument, line);
            KyEdit::endUpdate(doc->editDocument);
        }
        doc->update();
        list->add(doc);
        setFileSaved(doc);
        return OPEN_OK;
    }
    args.loadAgain = true;
    const bool temporary = args.flags & A::FLAG_TEMPORARY_COPY;
    if (!temporary) {
        doc->lastFileCheckTick = 0;
        doc->setFileName(StrStore(args.nameText));
    }
    bool ok = false;
    while (args.loadAgain) {
        args.statusText.reset();
        fileinfoclass::LoadArgsClass load;
        load.path = args.nameText;
        if (doc->load(load) < 0) {
            ok = false;
            if (!loadFailureStep(args, doc)) break;
            continue;
        }
        args.loadAgain = false;
        ok = true;
        list->add(doc);
        StrStore part;
        if (!temporary) {
            doc->isFile = true;
            doc->setFileTime(args.nameText);
            setFileSaved(doc);
            doc->update();
            if (!(args.flags & A::FLAG_NO_RECENT)) updateAllReopenLists(doc->rawFileName.c_str(), doc->sourceCodePage);
            args.statusText << u"Opened ";
            doc->getFileName2(part, fileinfoclass::NAME_FILE);
            args.statusText << part;
        } else {
            doc->isFile = false;
            doc->update();
            if (args.flags & A::FLAG_MARK_SAVED)
                setFileSaved(doc);
            else
                setFileChanged(doc);
            args.statusText << u"Opened";
        }
        doc->getSourceCodePageString(args.statusText, fileinfoclass::CPSTRING_STATUS); // appends
        noteLargeDocument(args.statusText, doc);
    }
    if (!(args.flags & A::FLAG_QUIET) && !args.statusText.isEmpty()) {
        const bool error = toQString(args.statusText).startsWith(QLatin1String("error"), Qt::CaseInsensitive);
        m_host.setStatusText(args.statusText.c_str(), error ? KyWindowHost::STATUS_ERROR : KyWindowHost::STATUS_NOTICE);
    }
    if (args.resultCode == OPEN_CANCEL_ALL) return OPEN_CANCEL_ALL;
    if (ok) return OPEN_OK;
    return args.resultCode = OPEN_LOAD_FAILED;
}

bool KyDocumentsController::loadFailureStep(A &args, fileinfoclass *doc)
{
    // Returns true to load again.
    const QString n = QString::fromUtf16(args.nameText);
    const bool quietBatch = (prg->vol.flags.load() & volatileclass::FLAG_QUIET_START) &&
                            (args.flags & A::FLAG_MULTI_OPEN);
    int answer = IDCANCEL;
    KyTDInfo info;
    bool removeOffered = false;
    if (!quietBatch) {
        unsigned type = MB_SETFOREGROUND;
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
                info.flags |= KyTDInfo::NO_CANCEL;
            } else {
                info.flags |= KyTDInfo::ADD_CANCEL;
            }
        }
        QString text = QStringLiteral("Error opening \"%1\".").arg(literalBackslashN(n));
        if (doc->hasExceptionText()) text += QStringLiteral("\n\nMore info: ") + toQString(doc->getExceptionText());
        args.statusText = StrStore(QStringLiteral("Error opening \"%1\".").arg(n));
        answer = KyTaskDialogMBW(
            m_host.dialogParent(), text.toStdU16String().c_str(), u"Quorvale: Error Opening File", type,
            removeOffered ? u"Can't open document from the recent files list." : u"Can't open this document.", &info);
    }
    // Custom buttons answer 100 upward in the order added.
    auto customIs = [&info, answer](const char16_t *caption) {
        if (!info.customButtons || answer < IDCUSTOMBUTTON) return false;
        const StrStore *c = info.customButtons->at(uint64_t(answer - IDCUSTOMBUTTON));
        return c && c->matchCase(caption);
    };
    if (customIs(u"Cancel Opening &All")) {
        args.statusText = StrStore(u"Canceled opening all documents.");
        args.resultCode = OPEN_CANCEL_ALL;
    } else if (customIs(u"&Remove from List")) {
        removeFromRecentFiles(StrStore(n));
    } else if (customIs(u"&Try Again")) {
        return true;
    }
    args.loadAgain = false;
    delete doc;
    args.newDocument = args.addedDocument = nullptr;
    m_host.focusEditor();
    return false;
}

void KyDocumentsController::placeholderStep(A &args)
{
    QTabBar *tc = args.tabControl;
    if (!tc || tc->count() != 2) return;
    fileinfoclass *first = prg->vol.openDocuments.at(uint64_t(0));
    if (!first || !(first->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER) || first == args.addedDocument) return;
    if (first->editDocument && first->editDocument->isModified()) {
        first->docFlags &= ~fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
        return;
    }
    closeFileTab(tc, first,
                 (args.flags & A::FLAG_QUIET) | CLOSE_DISCARD |
                     ((args.flags & A::FLAG_NO_PREVIEW) ? CLOSE_NO_PREVIEW : 0) | CLOSE_QUIET);
}

void KyDocumentsController::checkNumDocumentsOpen()
{
    m_host.updateView2(VIEW2_TAB_CONTROLS);
    if (!prg || !prg->iface) return;
    interfaceclass &i = *prg->iface;
    const uint64_t n = prg->vol.openDocuments.size();
    const int m = std::max(i.MaxDocsWithMultilineTabs, kMinMultilineLimit);
    if (n > kManyDocuments && !m_openDocumentsShown) {
        m_openDocumentsShown = true;
        if (!(i.Flags3 & interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW) && prg->vol.firstIdle.load()) {
            i.Flags3 |= interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW;
            m_host.showOpenDocumentsWindow();
        }
    }
    if ((n > kManyDocuments || n > uint64_t(m)) && !m_multiLineTipShown) {
        m_multiLineTipShown = true;
        if ((i.Flags5 & interfaceclass::Flags5Bits::MULTI_LINE_TABS) ||
            !(i.Flags3 & interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW)) {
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

void KyDocumentsController::newDocument()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    A args;
    addNewFileTab(args);
}

void KyDocumentsController::openWithDialog(bool encodingItem, const char16_t *folder, const char16_t *fileName,
                                           codepage_t codePage, unsigned flags)
{
    if (!prg || !prg->vol.firstIdle.load() || !prg->iface) return;
    interfaceclass &i = *prg->iface;
    constexpr unsigned ALWAYS_ENCODING = 0x1, CLEAR_TIP = 0x2, FROM_RECENT = 0x4;
    if (flags & CLEAR_TIP) m_host.clearShiftEncodingTip();
    bool withEncoding = flags & ALWAYS_ENCODING;
    if (!withEncoding && (encodingItem || m_host.shiftKeyDown())) {
        withEncoding = true;
        m_host.clearShiftEncodingTip();
    }
    const QString given = QString::fromUtf16(fileName ? fileName : u"");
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
    request.filter = i.qtFilterText();
    request.filterIndex = i.OpenFilterIndex;
    QStringList files;
    int filterIndex = 1;
    if (withEncoding) {
        KyEncodingRequest ask;
        ask.title = QStringLiteral("Open File with Encoding");
        ask.path = given;
        ask.codePage = codePage;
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
    if (files.isEmpty()) return;
    i.LastOpenFileFolder = StrStore(QFileInfo(files.first()).path());
    for (int k = 0; k < files.size(); ++k) {
        StrStore name = StrStore(files.at(k));
        if (prg->config)
            name = StrStore::appendDefaultFileExtension(name.c_str(), prg->config->DefaultFileExtension.c_str(), 1);
        A args;
        if (!QFileInfo::exists(toQString(name))) {
            const QString text = QStringLiteral(
                                     "Cannot open the file \"%1\".\n\nThe file may not exist. Do you want to "
                                     "create this file?")
                                     .arg(literalBackslashN(toQString(name)));
            if (KyTaskDialogMBW(m_host.dialogParent(), text.toStdU16String().c_str(), u"Quorvale: Can't Open File",
                                MB_YESNO | MB_ICONQUESTION, u"Can't open file. Create it?", nullptr) != IDYES)
                continue;
            QFile created(toQString(name));
            if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
            created.close();
            args.flags |= A::FLAG_NO_VALIDATE;
        }
        args.set_filename(name);
        args.codePage = codePage;
        args.dialogFilterIndex = filterIndex;
        if (k + 1 < files.size()) args.flags |= A::FLAG_NO_PREVIEW | A::FLAG_NO_SELECT;
        if (flags & FROM_RECENT) args.flags |= A::FLAG_FROM_RECENT;
        addNewFileTab(args);
    }
    checkNumDocumentsOpen();
}

void KyDocumentsController::openDropped(const QStringList &paths)
{
    if (m_host.isShuttingDown()) return;
    m_host.activate();
    WindowControl busy(WindowControl::SAVE_CURSOR, m_host.dialogParent());
    if (paths.size() >= kBusyCursorFiles) busy.setBusyCursor();
    const int n = int(paths.size());
    for (int k = 0; k < n; ++k) {
        const QString &path = paths.at(k);
        if (QFileInfo(path).isDir()) continue;
        // The whole name is kept; the progress shows the part after the last '/'.
        const QString progress =
            QStringLiteral("[%1<>%2] %3").arg(k + 1).arg(n).arg(path.section(QLatin1Char('/'), -1));
        m_host.setWindowTitle(progress);
        m_host.setStatusText(progress.toStdU16String().c_str(), 0);
        A args;
        args.set_filename(StrStore(path));
        if (k + 1 < n) args.flags = A::FLAG_NO_PREVIEW | A::FLAG_NO_SELECT;
        addNewFileTab(args);
    }
    m_host.updateCaption();
    checkNumDocumentsOpen();
}

// ---------------------------------------------------------------------------
// outside changes

namespace {

// DocChangeAction values.
constexpr int32_t kAskOnChange = 1, kReloadOnChange = 2;
// The document record's answer whether it holds a result.
constexpr int kHasResults = 3;

// The buttons of the reload question after Yes and No, in the order they are added.
enum class ReloadAnswer { Yes, No, ReloadAll, NoPrompts, Cancel };

StrStore displayName(const fileinfoclass *doc)
{
    StrStore name;
    doc->getFileName2(name, fileinfoclass::NAME_FILE);
    return name;
}

} // namespace

void KyDocumentsController::warnDocumentGone(fileinfoclass *doc)
{
    StrStore text(u"Warning! Document ");
    text << displayName(doc)
         << u" appears to no longer exist.\n\nIt may have been deleted, renamed, moved.\n\nIf this is a document on a "
            u"networked drive then the network connection may have failed.";
    KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Warning", MB_ICONWARNING | MB_SETFOREGROUND,
                    u"Warning! Document gone.", nullptr);
}

// The outside change is taken as seen: the file's present time, size and
// hash become the ones compared against, so neither the next check nor the
// next save reports it again.
void KyDocumentsController::acknowledgeFileChange(fileinfoclass *doc)
{
    doc->setFileTime(doc->rawFileName.c_str());
    KyDocumentFiles::hashFile(doc->rawFileName, doc->fileHash);
}

int KyDocumentsController::askReload(fileinfoclass *doc, unsigned flags)
{
    StrStore text(u"Document ");
    text << displayName(doc) << u" has changed on disk. Reload?";
    KyTDInfo info;
    std::vector<ReloadAnswer> customs;
    if ((flags & (CHK_OFFER_RELOAD_ALL | CHK_RELOAD_ALL_HERE)) && !(flags & CHK_ALL_DOCUMENTS)) {
        info.addButton_Custom(u"Reload &All");
        customs.push_back(ReloadAnswer::ReloadAll);
    }
    if (flags & CHK_OFFER_NO_PROMPTS) {
        info.addButton_Custom(u"Reload All (No &Prompts)");
        customs.push_back(ReloadAnswer::NoPrompts);
    }
    if (flags & (CHK_OFFER_CANCEL | CHK_ALL_DOCUMENTS)) info.flags |= KyTDInfo::ADD_CANCEL;
    const int r = KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Reload Document?",
                                  MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Reload document?", &info);
    if (r == IDYES) return int(ReloadAnswer::Yes);
    if (r >= IDCUSTOMBUTTON && size_t(r - IDCUSTOMBUTTON) < customs.size())
        return int(customs[size_t(r - IDCUSTOMBUTTON)]);
    // Escape on a question without Cancel is its No.
    if (r == IDCANCEL && (flags & (CHK_OFFER_CANCEL | CHK_ALL_DOCUMENTS))) return int(ReloadAnswer::Cancel);
    return int(ReloadAnswer::No);
}

int KyDocumentsController::checkForFileTimeChange(unsigned flags, unsigned *status)
{
    if (m_host.isShuttingDown()) return CHK_SHUTTING_DOWN;
    fileinfoclass *cur = m_host.activeDocument();
    fileinfoclass *doc = nullptr;
    const interfaceclass *i = prg->iface;
    if ((flags & CHK_ALL_DOCUMENTS) && i && (i->Flags5 & interfaceclass::Flags5Bits::ON_FOCUS_CHECK_ALL)) {
        const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
        int last = 0;
        for (uint64_t k = 0; k < docs.size() && !doc; ++k) {
            fileinfoclass *d = docs.at(k);
            last = d ? d->hasFileTimeChangedEx(fileinfoclass::CHANGE_FORGET_MISSING) : 0;
            if (last == 1) doc = d;
        }
        if (!doc) {
            if (last == 2) warnDocumentGone(docs.at(docs.size() - 1));
            return CHK_NOTHING;
        }
    } else {
        flags &= ~CHK_ALL_DOCUMENTS;
        doc = cur;
        if (!doc || !doc->isFile) return CHK_NOTHING;
        const int e = doc->hasFileTimeChangedEx(fileinfoclass::CHANGE_FORGET_MISSING);
        if (e == 2) warnDocumentGone(doc);
        if (e != 1) return CHK_NOTHING;
    }
    if (flags & CHK_TEST_ONLY) return CHK_CHANGED;

    unsigned st = status ? *status : 0;
    bool reload = false, otherDoc = false, reloadAllChosen = false, noPrompts = false, canceled = false;
    const int32_t action = prg->config ? prg->config->DocChangeAction : kAskOnChange;
    if (st & CHKS_RELOAD) {
        reload = true;
    } else if (st & CHKS_ACKNOWLEDGE) {
        reload = false;
    } else if (action == kReloadOnChange) {
        reload = true;
        noPrompts = flags & CHK_ALL_DOCUMENTS;
    } else if (action == kAskOnChange) {
        if (doc != cur) {
            m_host.selectTab(nullptr, doc, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_TEST_ONLY, nullptr);
            otherDoc = true;
        }
        switch (ReloadAnswer(askReload(doc, flags))) {
        case ReloadAnswer::Cancel: canceled = true; break;
        case ReloadAnswer::Yes: reload = true; break;
        case ReloadAnswer::ReloadAll:
            st |= CHKS_RELOAD;
            reload = reloadAllChosen = true;
            break;
        case ReloadAnswer::NoPrompts:
            st |= CHKS_RELOAD | CHKS_NO_PROMPTS;
            reload = reloadAllChosen = noPrompts = true;
            break;
        case ReloadAnswer::No: break;
        }
    }
    int result = CHK_NOTHING;
    if (canceled) {
        st |= CHKS_CANCELED;
    } else if (reload) {
        // Only a reload that happened counts as one; a declined or failed one does not.
        const int r = reloadFile(doc, otherDoc ? RELOAD_NO_SELECT : 0);
        if (r == RELOADED) {
            st |= CHKS_RELOADED;
            result = CHK_RELOADED;
        } else if (r == RELOAD_CANCELED) {
            st |= CHKS_CANCELED;
            canceled = true;
        }
    } else {
        acknowledgeFileChange(doc);
    }
    if (status) *status = st;
    if (((flags & CHK_ALL_DOCUMENTS) && !canceled) || (reloadAllChosen && (flags & CHK_RELOAD_ALL_HERE)))
        reloadAll((otherDoc ? RA_NO_RESELECT : 0) | (noPrompts ? 0 : RA_ASK_EACH) | RA_CHANGED_ONLY | RA_ONE_MORE);
    if (otherDoc && cur) m_host.selectTab(nullptr, cur, SEL_NESTED_OK | SEL_TEST_ONLY, nullptr);
    return result;
}

int KyDocumentsController::reloadFile(fileinfoclass *doc, unsigned flags)
{
    if (!doc) return RELOAD_NO_DOCUMENT;
    if (!doc->canReload()) {
        KyTaskDialogMBW(m_host.dialogParent(), u"This document cannot be reloaded.", u"Quorvale: Can't Reload",
                        MB_ICONWARNING | MB_SETFOREGROUND, u"Can't reload document.", nullptr);
        return RELOAD_REFUSED;
    }
    if (doc->isWBSource()) {
        m_host.setStatusText(u"Reloading/refreshing source from the integrated web browser.", 0);
        m_host.refreshBrowser();
        return RELOAD_BROWSER_SOURCE;
    }
    if (doc->editDocument && doc->editDocument->isModified()) {
        m_host.selectTab(nullptr, doc, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_IF_SELECTED_RETURN | SEL_TEST_ONLY,
                         nullptr);
        StrStore text(u"Lose changes and reload ");
        text << displayName(doc) << u"?";
        KyTDInfo info;
        info.setFooterWarning(u"The changes will be lost if the document is reloaded.", 0);
        info.flags |= KyTDInfo::RELOAD_BUTTONS | ((flags & RELOAD_OFFER_CANCEL) ? 0 : KyTDInfo::NO_CANCEL);
        const int r = KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Reload Document?",
                                      MB_ICONQUESTION | MB_SETFOREGROUND, u"Reload document?", &info);
        if (r == IDCANCEL && (flags & RELOAD_OFFER_CANCEL)) return RELOAD_CANCELED;
        if (r != IDCUSTOMBUTTON) return RELOAD_DECLINED;
    }
    const bool hadResults = doc->getInteger3(kHasResults) != 0;
    const int r = [doc] {
        // The whole text goes and comes back: the editors' listeners hear of
        // it once the new text is in, without the widget layer converting
        // both texts to UTF-16 for its accessibility events on the way.
        const KyQuietChanges quiet(doc->editDocument ? &doc->editDocument->editor() : nullptr);
        return doc->reload();
    }();
    if (r < 0) {
        StrStore text(u"Error reloading ");
        text << displayName(doc) << u".";
        text << (r == -2 ? u" Could not reload from the web."
                         : u" The document may have been renamed, deleted, or moved.");
        m_host.showMessage(text.c_str(), u"Quorvale: Error", KyWindowHost::BOX_ERROR, u"Can't reload document.",
                           nullptr);
        return RELOAD_FAILED;
    }
    if (doc == m_host.activeDocument()) {
        KyEditDocument *e = doc->editDocument;
        m_host.showSavedState(!e || !e->isModified(), e && e->isReadOnly());
    }
    if (hadResults && prg->iface && (prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::AUTO_VALIDATE_ON_RELOAD))
        m_host.validate(doc, flags & RELOAD_NO_SELECT);
    // The browser shows the text that came from disk, not the one it had.
    m_host.browserAfterReload(doc);
    StrStore text(u"Reloaded "), cp;
    text << displayName(doc) << doc->getSourceCodePageString(cp, 11);
    m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
    m_host.updateCaption();
    return RELOADED;
}

void KyDocumentsController::reloadAll(unsigned f)
{
    if (!ready() || m_host.isShuttingDown()) return;
    fileinfoclass *cur = m_host.activeDocument();
    m_reloadAllActive = true;
    int64_t n = 0;
    bool canceled = false;
    // The selection's own check asks (Cancel and No Prompts offered) or, with
    // the test-only bit, leaves the asking to reloadFile here.  The selection
    // runs in full also for the tab already selected, so that its document is
    // asked about too.
    constexpr unsigned kAskEach = 0x608004, kNoPrompting = 0x7;
    unsigned c = ((f & RA_CHANGED_ONLY) && (f & RA_ASK_EACH)) ? kAskEach : kNoPrompting;
    const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    for (uint64_t k = 0; k < docs.size() && !m_host.isShuttingDown(); ++k) {
        fileinfoclass *d = docs.at(k);
        if (!d || !d->canReload()) continue;
        if (f & RA_CHANGED_ONLY) {
            if (d->hasFileTimeChangedEx(0) != 1) continue;
            d->lastFileCheckTick = 0; // the selection's check below looks again
        }
        unsigned st = 0;
        m_host.selectTabWithIndex(nullptr, int(k), c, &st);
        if (c & SEL_TEST_ONLY) {
            const int r = reloadFile(d, RELOAD_OFFER_CANCEL);
            if (r == RELOADED) ++n;
            if (r == RELOAD_CANCELED) {
                canceled = true;
                break;
            }
        } else {
            if (st & CHKS_CANCELED) {
                canceled = true;
                break;
            }
            if (st & CHKS_NO_PROMPTS) c |= SEL_TEST_ONLY;
            if (st & CHKS_RELOADED) ++n;
        }
    }
    m_reloadAllActive = false;
    if (!(f & RA_NO_RESELECT) && cur && fileinfoclass::getFileInfoClassIndex(m_host.currentTabControl(), cur) >= 0)
        m_host.selectTab(nullptr, cur, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_IF_SELECTED_RETURN, nullptr);
    if (f & RA_ONE_MORE) ++n;
    StrStore text;
    text << uint64_t(n) << StrStore::pluralize(u" document", n) << u" reloaded.";
    if (canceled) text << u" Operation canceled by user.";
    m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
}

void KyDocumentsController::reload()
{
    if (!ready()) return;
    reloadFile(m_host.activeDocument(), RELOAD_OFFER_CANCEL);
}

// ---------------------------------------------------------------------------
// a document's location

namespace {

// getFileName: the full path or address, without the untitled placeholder.
constexpr unsigned kFullNameNoPlaceholder = 0x40A;

} // namespace

void KyDocumentsController::copyPath(fileinfoclass *doc)
{
    if (!doc) return;
    StrStore name;
    doc->getFileName(name, kFullNameNoPlaceholder);
    if (name.isEmpty()) {
        m_host.setStatusText(u"Path NOT copied. Is a full path available?",
                             KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
        return;
    }
    QGuiApplication::clipboard()->setText(toQString(name));
    m_host.setStatusText(u"Path copied.", KyWindowHost::STATUS_NOTICE);
}

void KyDocumentsController::openFileLocation(fileinfoclass *doc)
{
    if (!doc) return;
    StrStore name;
    doc->getFileName(name, kFullNameNoPlaceholder);
    if (name.isEmpty()) {
        m_host.setStatusText(u"Can't get the path. Is a full path available?",
                             KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
        return;
    }
    if (!PathProcessorW::isFileOrDir(name.c_str(), PathProcessorW::PATH_MODE)) {
        m_host.setStatusText(u"Not a local file.", KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
        return;
    }
    const QString path = toQString(name);
    const QString folder = path.left(std::max<qsizetype>(1, path.lastIndexOf(u'/')));
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    m_host.setStatusText(QStringLiteral("Opened \"%1\".").arg(folder).toStdU16String().c_str(),
                         KyWindowHost::STATUS_PLAIN);
}

bool KyDocumentsController::hasFileLocation(fileinfoclass *doc)
{
    StrStore name;
    if (doc) doc->getFileName(name, kFullNameNoPlaceholder);
    return doc && !name.isEmpty() && !doc->isURL();
}

// ---------------------------------------------------------------------------
// recent files and folders

void KyDocumentsController::readRecentLists()
{
    interfaceclass *i = ifc();
    if (!i) return;
    KyRegistryExW *store = prg->registry();
    i->recentFiles.readFromRegistry(store, KyReg::Root::CurrentUser, kReopenKey, kRecentMax,
                                    StringArrayStore::REG_PATH_VALUES);
    i->recentFolders.readFromRegistry(store, KyReg::Root::CurrentUser, kReopenFoldersKey, kRecentMax,
                                      StringArrayStore::REG_PATH_VALUES);
    updateReopenMenu(i->recentFiles);
}

bool KyDocumentsController::updateReopenMenu(const StringArrayStore &list)
{
    QMenu *recent = m_host.recentFilesMenu(), *dropDown = m_host.openButtonMenu();
    // The drop-down keeps its first two items.
    const QList<QAction *> old = dropDown->actions();
    for (qsizetype k = 2; k < old.size(); ++k)
        delete old[k];
    qDeleteAll(recent->actions());
    bool any = false;
    for (uint64_t i = 0; i < list.size() && i < uint64_t(kRecentMax); ++i) {
        const StrStore *entry = list.at(i);
        if (!entry) continue;
        const QString path = toQString(*entry);
        for (QMenu *menu : {recent, dropDown}) {
            QAction *a = menu->addAction(menuCaption(path));
            a->setStatusTip(QStringLiteral("Open \"%1\".").arg(path));
            a->setData(qulonglong(i));
            QObject::connect(a, &QAction::triggered, menu, [this, i] { reopen(i); });
        }
        any = true;
    }
    if (any) {
        for (QMenu *menu : {recent, dropDown}) {
            menu->addSeparator();
            QAction *clear = menu->addAction(QStringLiteral("Clear Recent Files List"));
            if (menu == dropDown) clear->setStatusTip(QStringLiteral("Clear all entries in the recent files list."));
            QObject::connect(clear, &QAction::triggered, menu, [this] { clearRecentFiles(); });
        }
    }
    return true;
}

void KyDocumentsController::updateAllReopenLists(const char16_t *path, codepage_t codePage)
{
    interfaceclass *i = ifc();
    if (!i || !path || !*path) return;
    if (i->recentFiles.addStringEx2(path, kRecentInsert)) {
        if (codePage > 0) i->recentFiles.setIntOption(0, kCodePageOption, codePage);
        updateReopenMenu(i->recentFiles);
    }
    const StrStore folder = folderOf(path);
    if (!folder.isEmpty()) i->recentFolders.addStringEx2(folder, kRecentInsert);
}

void KyDocumentsController::removeFromRecentFiles(const StrStore &path)
{
    interfaceclass *i = ifc();
    if (!i) return;
    StringArrayStore &list = i->recentFiles;
    for (uint64_t k = list.size(); k-- > 0;) {
        const StrStore *entry = list.at(k);
        if (entry && entry->matchCase(path.c_str())) list.removePointerAtIndex(k);
    }
    updateReopenMenu(list);
}

void KyDocumentsController::reopen(uint64_t index)
{
    interfaceclass *i = ifc();
    if (!i) return;
    const StringArrayStore &list = i->recentFiles;
    const StrStore *entry = index < list.size() ? list.at(index) : nullptr;
    if (!entry || entry->isEmpty()) return;
    const codepage_t cp = list.getIntOption(index, kCodePageOption);
    const StrStore path = *entry; // opening rebuilds the list
    if (m_host.shiftKeyDown()) {
        openWithDialog(false, nullptr, path.c_str(), cp, OPEN_DIALOG_WITH_ENCODING);
        return;
    }
    A args;
    args.set_filename(path);
    if (cp >= 0) args.codePage = cp;
    args.flags = A::FLAG_FROM_RECENT;
    addNewFileTab(args);
}

namespace {

// Asks before a list is cleared; true when the user agreed.
bool confirmClear(KyDocumentsHost &host, const char16_t *text)
{
    if (KyTaskDialogMBW(host.dialogParent(), text, u"Quorvale: Clear List?",
                        MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Are you sure?", nullptr) == IDYES)
        return true;
    host.setStatusText(u"Clear canceled.", KyWindowHost::STATUS_NOTICE);
    return false;
}

} // namespace

void KyDocumentsController::clearRecentFiles()
{
    interfaceclass *i = ifc();
    if (!i || !confirmClear(m_host, u"Are you sure you want to clear the recent files list?")) return;
    i->recentFiles.clear();
    updateReopenMenu(i->recentFiles);
    m_host.setStatusText(u"Recent files list cleared.", KyWindowHost::STATUS_NOTICE);
}

void KyDocumentsController::clearRecentFolders()
{
    interfaceclass *i = ifc();
    if (!i || !confirmClear(m_host, u"Are you sure you want to clear the recent folder list?")) return;
    i->recentFolders.clear();
    m_host.setStatusText(u"Recent folder list cleared.", KyWindowHost::STATUS_NOTICE);
}

void KyDocumentsController::fillFolderMenu(QMenu *menu, bool save)
{
    menu->clear();
    interfaceclass *i = ifc();
    if (!i) return;
    std::vector<QString> folders;
    const StringArrayStore &list = i->recentFolders;
    for (uint64_t k = 0; k < list.size(); ++k) {
        if (const StrStore *f = list.at(k)) folders.push_back(toQString(*f));
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (folders.size() > size_t(kRecentMax)) folders.resize(size_t(kRecentMax));
    for (const QString &folder : folders) {
        QAction *a = menu->addAction(menuCaption(folder));
        a->setData(folder);
        if (save) {
            a->setStatusTip(QStringLiteral("Save to folder \"%1\".").arg(folder));
            QObject::connect(a, &QAction::triggered, menu,
                             [this, folder] { saveToFolder(StrStore(folder.toStdU16String().c_str())); });
        } else {
            a->setStatusTip(QStringLiteral("Open from folder \"%1\".").arg(folder));
            QObject::connect(a, &QAction::triggered, menu, [this, folder] { reopenFromFolder(folder); });
        }
    }
    if (folders.empty()) return;
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Recent Folders List"));
    clear->setStatusTip(QStringLiteral("Clear all entries in the recent folders list."));
    QObject::connect(clear, &QAction::triggered, menu, [this] { clearRecentFolders(); });
}

void KyDocumentsController::reopenFromFolder(const QString &folder)
{
    if (folder.isEmpty()) return;
    openWithDialog(false, folder.toStdU16String().c_str(), nullptr, -1, 0);
}

void KyDocumentsController::saveLastOpenFiles(unsigned flags)
{
    if (!prg || !prg->config || !prg->iface) return;
    if (!(prg->config->Flags40 & prgconfigclass::Flags40Bits::REOPEN_LAST_FILES)) return;
    StringArrayStore names;
    QTabBar *tabs = m_host.tabControl(0);
    for (int t = 0; tabs && t < tabs->count(); ++t) {
        const fileinfoclass *d = fileinfoclass::getFileInfoClassPtr(tabs, t);
        if (!d || !d->isFile) continue;
        int64_t at = -1;
        names.addStringEx2(
            d->rawFileName,
            StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT | StringArrayStore::ADD_EMPTY_TOO, &at);
        if (at >= 0 && d->sourceCodePage > 0) names.setIntOption(uint64_t(at), kCodePageOption, d->sourceCodePage);
    }
    if (m_lastOpenFilesCopy && *m_lastOpenFilesCopy == names) return;
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    store->DeleteKey(kLastOpenFilesKey);
    unsigned regFlags = StringArrayStore::REG_PATH_VALUES;
    if (flags & SLOF_KEEP_OPEN) regFlags |= StringArrayStore::REG_KEEP_OPEN;
    names.writeToRegistry(store, KyReg::Root::CurrentUser, kLastOpenFilesKey, kOwnCount, regFlags);
    m_lastOpenFilesCopy = std::make_unique<StringArrayStore>(names);
}

void KyDocumentsController::reopenLastDocuments()
{
    if (!prg || !prg->config || !(prg->config->Flags40 & prgconfigclass::Flags40Bits::REOPEN_LAST_FILES)) return;
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    int32_t guard = 0;
    store->reset(true);
    store->setRootKey(KyReg::Root::CurrentUser);
    if (store->OpenKeyReadOnly(kEditorKey)) store->ReadInteger(kReopeningGuard, guard, 0);
    store->done();
    // Still set: the last reopening never finished (a crash on one of them).
    if (guard & kReopeningRunning) {
        writeReopeningGuard(store, 0);
        m_host.setStatusText(u"Not reopening documents because of a possible problem last time.",
                             KyWindowHost::STATUS_ERROR);
        return;
    }
    setSplashStatus(u"Reopening last opened documents...");
    StringArrayStore list;
    list.readFromRegistry(store, KyReg::Root::CurrentUser, kLastOpenFilesKey, kOwnCount,
                          StringArrayStore::REG_PATH_VALUES);
    const uint64_t count = list.size();
    WindowControl busy(WindowControl::SAVE_CURSOR, m_host.dialogParent());
    if (count > kBusyCursorDocuments) busy.setBusyCursor();
    if (count > 0) {
        StrStore text(u"Reopening ");
        text << StrStore(int64_t(count)) << u" last opened " << StrStore::pluralize(u"document", int64_t(count))
             << u"...";
        m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
    }
    writeReopeningGuard(store, kReopeningRunning);
    constexpr unsigned kReopenFlags = A::FLAG_NO_SCREENING | A::FLAG_NO_VALIDATE | A::FLAG_NO_PREVIEW |
                                      A::FLAG_NO_SELECT | A::FLAG_NO_RECENT | A::FLAG_MULTI_OPEN;
    for (uint64_t k = 0; k < count; ++k) {
        const StrStore *entry = list.at(k);
        if (!entry) continue;
        A args;
        args.set_filename(*entry);
        args.codePage = std::max(list.getIntOption(k, kCodePageOption), -1);
        args.flags = kReopenFlags;
        if (addNewFileTab(args) == OPEN_CANCEL_ALL) break;
    }
    writeReopeningGuard(store, 0);
    for (int which : {0, 1}) {
        QTabBar *tabs = m_host.tabControl(which);
        if (tabs && tabs->count() > 0) m_host.selectTabWithIndex(tabs, 0, SEL_NO_PREVIEW, nullptr);
    }
    checkNumDocumentsOpen();
    if (count > 0) m_host.setStatusText(u"Done reopening documents.", KyWindowHost::STATUS_PLAIN);
    m_host.updateView2(VIEW2_AFTER_REOPEN);
}

void KyDocumentsController::writeRecentLists(unsigned regFlags)
{
    KyRegistryExW *store = prg ? prg->registry() : nullptr;
    if (!store || !prg->iface) return;
    regFlags |= StringArrayStore::REG_PATH_VALUES;
    prg->iface->recentFiles.writeToRegistry(store, KyReg::Root::CurrentUser, kReopenKey, kRecentMax, regFlags);
    prg->iface->recentFolders.writeToRegistry(store, KyReg::Root::CurrentUser, kReopenFoldersKey, kRecentMax, regFlags);
}

namespace {

// The buttons of the save question: Save and Don't Save come first.
constexpr int kSaveButton = IDCUSTOMBUTTON;
constexpr int kSaveAllButton = IDCUSTOMBUTTON + 2;
// The buttons of the question about characters the code page lacks.
constexpr int kSaveAsUtf8Button = IDCUSTOMBUTTON;
constexpr int kReplaceButton = IDCUSTOMBUTTON + 1;
constexpr codepage_t kUtf8 = 65001;
// The document record's count of errors plus warnings.
constexpr int kErrorsAndWarnings = 4096;

// Stops a running timer for the scope and starts it again at its end.
class KyTimerPause {
public:
    explicit KyTimerPause(QTimer *timer) : m_timer(timer), m_wasActive(timer && timer->isActive())
    {
        if (m_wasActive) m_timer->stop();
    }
    ~KyTimerPause()
    {
        if (m_wasActive && m_timer) m_timer->start();
    }
    KyTimerPause(const KyTimerPause &) = delete;
    KyTimerPause &operator=(const KyTimerPause &) = delete;

private:
    QPointer<QTimer> m_timer;
    bool m_wasActive;
};

} // namespace

// ---------------------------------------------------------------------------
// saved marks

void KyDocumentsController::setFileSaved(fileinfoclass *doc)
{
    if (!doc) doc = m_host.activeDocument();
    if (!doc) throw Exception(u"TQVLMWForm::setFileSaved(): file is nullptr");
    if (!doc->editDocument || !doc->editDocument->isModified()) return;
    doc->setSaved(true);
    if (doc == m_host.activeDocument()) m_host.showSavedState(1, doc->editDocument->isReadOnly() ? 1 : 0);
}

void KyDocumentsController::setFileChanged(fileinfoclass *doc)
{
    if (!doc) doc = m_host.activeDocument();
    if (!doc) throw Exception(u"TQVLMWForm::setFileChanged(): file is nullptr");
    if (!doc->editDocument || doc->editDocument->isModified()) return;
    doc->setSaved(false);
    if (doc == m_host.activeDocument()) m_host.showSavedState(0, doc->editDocument->isReadOnly() ? 1 : 0);
}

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
    if (m_host.isShuttingDown() || !view || view->editDocument() != document) return;
    fileinfoclass *doc = m_host.activeDocument();
    if (!doc || doc->editDocument != document) return;
    setActiveFileChanged();
    doc->updateForFileSavedStatusChange();
    m_host.updateCaption();
    if ((doc->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER) && document->isModified())
        doc->docFlags &= ~fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
}

bool KyDocumentsController::isSameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    const QFileInfo fa(a), fb(b);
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
    if (index < 0) index = tabs->currentIndex();
    return saveFileTab(tabs, index < 0 ? nullptr : fileinfoclass::getFileInfoClassPtr(tabs, index), folder, flags);
}

bool KyDocumentsController::askOverwriteChangesOnDisk(fileinfoclass *doc)
{
    StrStore name;
    doc->getFileName2(name, fileinfoclass::NAME_FILE);
    name << u" has changed on disk. Are you sure that you want to save this file and overwrite the changes on disk?";
    KyTDInfo info;
    info.flags |= KyTDInfo::SAVE_BUTTONS | KyTDInfo::NO_CANCEL;
    return KyTaskDialogMBW(m_host.dialogParent(), name, u"Quorvale: Overwrite Changes?",
                           MB_ICONWARNING | MB_SETFOREGROUND, u"Overwrite changes on disk?", &info) == kSaveButton;
}

int KyDocumentsController::askUnwritableCharacters(fileinfoclass *doc, bool copy)
{
    codepage_t cp = copy ? doc->copyCodePage : doc->sourceCodePage;
    if (cp == -1 && doc->editDocument) cp = doc->editDocument->codePage;
    const char16_t *cpName = StrStore::getCodePageName(cp);
    const QString instruction = QStringLiteral("Some characters can't be saved in %1.")
                                    .arg(cpName ? QString::fromUtf16(cpName) : QStringLiteral("code page %1").arg(cp));
    KyTDInfo info;
    info.addButton_Custom(u"Save as &UTF-8");
    info.addButton_Custom(u"&Replace Them");
    info.flags |= KyTDInfo::REMOVE_OK | KyTDInfo::ADD_CANCEL;
    return KyTaskDialogMBW(m_host.dialogParent(), doc->getExceptionText(), u"Quorvale: Characters Can't Be Saved",
                           MB_ICONWARNING | MB_SETFOREGROUND, instruction.toStdU16String().c_str(), &info);
}

namespace {

// The buttons of the question about the page's declared encoding.
constexpr int kUpdateDeclarationButton = IDCUSTOMBUTTON;
constexpr int kKeepDeclarationButton = IDCUSTOMBUTTON + 1;
// A <meta> declaration stands in the page's first 1024 bytes; a little more is read.
constexpr qsizetype kDeclarationBytes = 4096;

// Code pages a declaration names alike: browsers read latin-1 and ASCII as
// windows-1252, and a mark decides the byte order of UTF-16 and UTF-32.
codepage_t declarationClass(codepage_t cp)
{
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
    const QByteArray head = doc->utf8Text().left(kDeclarationBytes);
    // Latin-1 keeps one character per byte, so offsets are byte positions.
    static const QRegularExpression meta(
        QStringLiteral("<meta\\b[^>]*?\\bcharset\\s*=\\s*[\"']?\\s*([A-Za-z0-9._:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(head));
    if (!m.hasMatch()) return d;
    d.start = m.capturedStart(1);
    d.end = m.capturedEnd(1);
    d.name = m.captured(1);
    return d;
}

void replaceDeclaration(KyEditDocument *doc, const Declaration &d, const QString &name)
{
    KyEditView &e = doc->editor();
    const KyEditWriteScope scope(e);
    const QByteArray bytes = name.toLatin1();
    e.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    e.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, (unsigned long)d.start);
    e.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, (unsigned long)d.end);
    e.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
    e.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
}

} // namespace

// A page whose <meta> charset names another encoding than the one it is
// saved in would be read wrongly: the user may update the declaration or keep
// it.  false when the user canceled the save.
bool KyDocumentsController::askDeclaredEncoding(fileinfoclass *doc, codepage_t cp)
{
    if (!doc->editDocument || cp < 0) return true;
    const Declaration d = metaCharset(doc->editDocument);
    if (d.start < 0) return true;
    const codepage_t declared = StrStore::getCodePageFromString(d.name.toStdU16String().c_str());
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
    const int keep = saveName.isEmpty() ? kUpdateDeclarationButton : kKeepDeclarationButton;
    if (r == keep) return true;
    if (r == kUpdateDeclarationButton && !saveName.isEmpty()) {
        replaceDeclaration(doc->editDocument, d, saveName);
        return true;
    }
    return false;
}

// Writes the document or its copy, answering the document core's questions:
// characters the code page lacks, and a change on disk since the check.
// 1 when the user canceled; otherwise the core's result.
int KyDocumentsController::writeDocument(fileinfoclass *doc, bool copy, unsigned mode)
{
    codepage_t asked = -2; // the code page the declaration was last compared with
    for (;;) {
        codepage_t cp = copy ? doc->copyCodePage : doc->sourceCodePage;
        // As the save chooses: a text without code page by its declaration, else the edit document's.
        if (cp == -1 && !doc->guessCodePage(&cp) && doc->editDocument) cp = doc->editDocument->codePage;
        if (cp != asked) {
            asked = cp;
            if (!askDeclaredEncoding(doc, cp)) return SAVE_CANCELED;
        }
        const int r = copy ? doc->saveToFileEx(doc->copyPath.c_str(), doc->copyCodePage, doc->copyUsesBom,
                                               fileinfoclass::SAVE_COPY_TO_PATH | mode)
                           : doc->saveToFileNormal(mode);
        if (r == fileinfoclass::SAVE_UNWRITABLE && !(mode & fileinfoclass::SAVE_SUBSTITUTE)) {
            const int answer = askUnwritableCharacters(doc, copy);
            if (answer == kSaveAsUtf8Button) {
                doc->setCodePageEx(kUtf8, copy ? doc->copyUsesBom : doc->sourceHadBom, copy ? 1 : 0);
            } else if (answer == kReplaceButton) {
                mode |= fileinfoclass::SAVE_SUBSTITUTE;
            } else {
                return SAVE_CANCELED;
            }
            continue;
        }
        if (r == fileinfoclass::SAVE_CHANGED_ON_DISK && !copy && !(mode & fileinfoclass::SAVE_OVERWRITE)) {
            if (!askOverwriteChangesOnDisk(doc)) return SAVE_CANCELED;
            mode |= fileinfoclass::SAVE_OVERWRITE;
            continue;
        }
        return r;
    }
}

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
    const bool forceAll = (flags & SAVE_ALL_ENCODING) && !m_saveAllState;
    // Shift is read once per command: the inner writes (0x4, 0x20) and a
    // running Save All do not ask again.
    bool useEncoding = (flags & SAVE_WITH_ENCODING) || forceAll;
    if (!(flags & (SAVE_WITH_ENCODING | SAVE_ALL_ENCODING | SAVE_NO_DISK_CHECK | SAVE_WRITE_COPY)) &&
        m_host.shiftKeyDown())
        useEncoding = true;
    if (useEncoding) {
        if (!forceAll) m_host.clearShiftEncodingTip();
        flags |= SAVE_AS | SAVE_WITH_ENCODING;
    }
    if (folder && *folder && i) i->LastSaveFileFolder = StrStore(folder);
    if (i && i->LastSaveFileFolder.isEmpty()) i->LastSaveFileFolder = StrStore(m_host.shellFolder());
    if (fileinfoclass::getFileInfoClassIndex(tabs, doc) < 0) return PMQError(-7, u"saveFileTab", u"tabindex<0");
    if (!m_host.tabRecord(tabs)) return PMQError(-4, u"saveFileTab", u"tabinfo is nullptr");
    const bool unmodified = doc->isFileSaved();
    const bool skip = ((flags & SAVE_IF_NEEDED) &&
                       ((doc->isFile && unmodified && !(flags & SAVE_ALL_ENCODING) && !m_saveAllState) ||
                        // An empty untitled tab is not a document to ask a name for.
                        (!doc->isFile && unmodified && (doc->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER)))) ||
                      ((flags & SAVE_SKIP_READ_ONLY) && doc->isReadOnly());
    if (skip) return afterSave(tabs, doc, flags, SAVED);
    // Changed on disk since it was loaded or saved (no rate limit here).
    unsigned mode = 0;
    if (!(flags & (SAVE_AS | SAVE_NO_DISK_CHECK | SAVE_COPY)) && doc->isFile && doc->fileExists() &&
        doc->hasFileTimeChangedEx(fileinfoclass::CHANGE_CHECK_NOW) == 1) {
        if (!askOverwriteChangesOnDisk(doc)) return SAVE_CANCELED;
        mode |= fileinfoclass::SAVE_OVERWRITE;
    }
    if (flags & SAVE_WRITE_COPY) {
        if (m_saveAllState) doc->setCodePageEx(m_saveAllState->codePage, m_saveAllState->writeBom, 1);
        const int r = writeDocument(doc, true, mode);
        const QString path = toQString(doc->copyPath);
        int result = SAVED;
        if (r == 0) {
            StrStore cp;
            doc->getSourceCodePageString(cp, 15);
            m_host.setStatusText(
                QStringLiteral("Saved copy to \"%1\"%2").arg(path, toQString(cp)).toStdU16String().c_str(),
                KyWindowHost::STATUS_NOTICE);
        } else if (r == SAVE_CANCELED) {
            result = SAVE_CANCELED;
        } else {
            m_host.setStatusText(QStringLiteral("Error saving copy to \"%1\".").arg(path).toStdU16String().c_str(),
                                 KyWindowHost::STATUS_ERROR);
            result = SAVE_WRITE_FAILED;
        }
        return afterSave(tabs, doc, flags, result);
    }
    if (!(flags & (SAVE_AS | SAVE_COPY)) && doc->isFile) {
        if (m_saveAllState) doc->setCodePageEx(m_saveAllState->codePage, m_saveAllState->writeBom, 0);
        const int r = writeDocument(doc, false, mode);
        int result = SAVED;
        if (r == 0) {
            setFileSaved(doc);
            doc->docFlags &= ~fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
            StrStore text(u"Saved \""), part;
            doc->getFileName(part, fileinfoclass::NAME_FILE);
            text << part << u"\"";
            doc->getSourceCodePageString(text, fileinfoclass::CPSTRING_STATUS);
            m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
            m_host.updateCaption();
        } else if (r == SAVE_CANCELED) {
            result = SAVE_CANCELED;
        } else {
            doc->setSaved(false);
            StrStore display, text;
            doc->getFileName2(display, fileinfoclass::NAME_FILE);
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
    if (!(flags & (SAVE_COPY | SAVE_WRITE_COPY)) && m_host.updateTab(tabs, doc) != 0) result = SAVE_TAB_FAILED;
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
        if (!d.rawFileName.matchCase(rawFileName)) {
            d.setFileName(rawFileName);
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
            if (d.isFileSaved() == modified) d.setSaved(!modified);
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
    const SaveAsRestore before(*doc, i);
    m_host.selectTab(tabs, doc, SEL_IF_SELECTED_RETURN, nullptr);
    KyFileDialogRequest request;
    request.save = true;
    request.title = copy ? QStringLiteral("Save Copy/Backup As") : QStringLiteral("Save As");
    if (i) {
        request.filter = i->qtFilterText();
        request.filterIndex = doc->dialogFilterIndex ? doc->dialogFilterIndex
                                                     : i->getDialogFilterIndex(doc->fileType, doc->rawFileName);
    } else {
        request.filter = QStringLiteral("All Files (*)");
    }
    codepage_t cp = kUtf8;
    doc->guessCodePage(&cp);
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
        request.folder = given.isEmpty() ? QFileInfo(toQString(doc->rawFileName)).path() : given;
        encoding.path = given.isEmpty() ? toQString(doc->rawFileName) : given + u'/' + request.fileName;
    } else if (i) {
        request.folder = encoding.path = toQString(i->LastSaveFileFolder);
    }
    bool createdLock = false;
    // Nothing written: the document and the settings stay as they were.
    auto unwind = [&](int result) {
        before.restore(*doc, i);
        if (createdLock) m_saveAllState.reset();
        return result;
    };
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
            doc->setCodePageEx(cp, bom, copy ? 1 : 0);
            name = a.path;
        } else {
            const KyFileDialogAnswer answer = m_host.runFileDialog(request);
            if (!answer.accepted) return unwind(SAVE_CANCELED);
            doc->dialogFilterIndex = answer.filterIndex;
            if (!answer.files.isEmpty()) name = answer.files.first();
        }
        if (name.isEmpty()) continue;
        const StrStore ext = doc->getExtension_Default();
        const StrStore full = StrStore::appendDefaultFileExtension(StrStore(name).c_str(), ext.c_str(), 1);
        name = toQString(full);
        fileinfoclass *other = getFileInfoClassForFileName(full, nullptr);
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
        if (QFileInfo::exists(name) && !ownFile) {
            KyTDInfo info;
            info.setFooterWarning(u"If overwritten, then the contents of the overwritten file will be lost.", 0);
            info.flags |= KyTDInfo::ADD_CANCEL;
            const QString text = QStringLiteral("Document \"%1\" already exists.\n\nOverwrite it?").arg(name);
            const int r = m_host.showMessage(text.toStdU16String().c_str(), u"Quorvale: Document Already Exists",
                                             BOX_RETURN_BUTTON | KyWindowHost::BOX_QUESTION | BOX_WARNING,
                                             u"Overwrite document?", &info);
            if (r == IDCANCEL) return unwind(SAVE_CANCELED);
            if (r != IDYES) continue;
        }
        int r;
        if (copy) {
            doc->copyPath = full;
            r = saveFileTab(
                tabs, doc, nullptr,
                (flags & ~(SAVE_AS | SAVE_NO_DISK_CHECK | SAVE_COPY | SAVE_WRITE_COPY | SAVE_WITH_ENCODING)) |
                    SAVE_WRITE_COPY | SAVE_NO_DISK_CHECK);
        } else {
            doc->setFileName(full);
            doc->isFile = true;
            // Another file: what was recorded of the old one says nothing about it.
            if (!ownFile) doc->fileTimeKnown = false;
            if (i) i->LastSaveFileFolder = StrStore(QFileInfo(name).path());
            // The document core still asks before it overwrites an outside
            // change to the document's own file.
            r = saveFileTab(tabs, doc, nullptr,
                            (flags & ~(SAVE_AS | SAVE_NO_DISK_CHECK | SAVE_WITH_ENCODING | SAVE_NO_BROWSER)) |
                                SAVE_NO_BROWSER | SAVE_NO_DISK_CHECK);
            if (r == SAVED) {
                updateAllReopenLists(doc->rawFileName.c_str(), doc->sourceCodePage);
                doc->update();
            }
        }
        if (r != SAVED) {
            unwind(r);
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
    const int reselect = idx == tabs->currentIndex() ? idx : -1;
    const unsigned s = ((flags & CLOSE_NO_FOCUS) ? SEL_NO_FOCUS : 0) | (flags & CLOSE_QUIET) |
                       ((flags & CLOSE_NO_PREVIEW) ? SEL_NO_PREVIEW : 0);
    int result = CLOSED;
    if (doc->editDocument && doc->editDocument->isModified() && !(flags & CLOSE_DISCARD)) {
        bool save = flags & CLOSE_SAVE_UNASKED;
        bool saveAll = false;
        if (!save) {
            const int sel = m_host.selectTab(
                tabs, doc, s | ((flags & CLOSE_NO_RESELECT) ? 0 : SEL_IF_SELECTED_RETURN) | SEL_TEST_ONLY, nullptr);
            const bool changedOnDisk = sel == SEL_CHANGE_FOUND ||
                                       (sel == SEL_ALREADY && checkForFileTimeChange(CHK_TEST_ONLY, nullptr) == 1);
            StrStore instruction(u"Save changes to "), name;
            doc->getFileName2(name, fileinfoclass::NAME_FILE);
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
            save = r == kSaveButton || r == kSaveAllButton;
            saveAll = r == kSaveAllButton;
        }
        if (save) {
            const int r = saveFileTab(tabs, doc, nullptr, 0);
            if (r == SAVE_CANCELED) return CLOSE_CANCELED;
            if (r < 0) return CLOSE_SAVE_FAILED;
            if (saveAll) result = CLOSED_SAVE_ALL;
        }
    }
    if (flags & CLOSE_ASK_ONLY) return result;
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
    if (n == 1) c &= ~(CLOSE_OFFER_SAVE_ALL | CLOSE_SAVE_UNASKED);
    int result = 0;
    for (int64_t i = int64_t(n) - 1; i >= 0; --i) {
        const int r = closeFileTabWithIndex(tabs, int(i), c | CLOSE_NO_TAB_REFRESH);
        if (r == CLOSE_CANCELED) {
            result = 1;
            break;
        }
        if (r < 0) {
            result = -3;
            break;
        }
        if (r == CLOSED_SAVE_ALL) c |= CLOSE_SAVE_UNASKED;
    }
    if (!(h & H_NO_REFRESH)) m_host.updateTabControls();
    return result;
}

int KyDocumentsController::closeALLFiles(unsigned g)
{
    if (m_host.isShuttingDown()) return CLOSE_SHUTTING_DOWN;
    if (prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW)) m_host.showMessagesPage();
    if (prg->vol.tabInfos.size() == 0) return PMQError(-1, u"closeALLFiles", u"tabinfoarray is nullptr");
    int result = 0;
    try {
        const unsigned h = (g & CLOSEALL_ASK_ONLY) | ((g & CLOSEALL_DISCARD) ? 0x4 : 0) |
                           ((g & CLOSEALL_NO_TAB_REFRESH) ? 0x1 : 0);
        const int r = closeAllTabFiles(prg->vol.tabInfos.at(uint64_t(0))->tabControl, h);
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

void KyDocumentsController::save()
{
    if (!ready()) return;
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), nullptr, 0);
}

void KyDocumentsController::saveWithEncoding()
{
    if (!ready()) return;
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), nullptr, SAVE_WITH_ENCODING);
}

void KyDocumentsController::saveAs()
{
    if (!ready()) return;
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), nullptr, SAVE_AS);
}

void KyDocumentsController::close()
{
    if (!ready() || !m_host.activeEditView()) return;
    closeFileTabWithIndex(m_host.currentTabControl(), -1, CLOSE_OFFER_CANCEL);
}

void KyDocumentsController::closeAll()
{
    if (!ready()) return;
    closeALLFiles(0);
}

void KyDocumentsController::saveCopy()
{
    if (!ready()) return;
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), nullptr, SAVE_COPY);
}

void KyDocumentsController::saveToFolder(const StrStore &folder)
{
    if (!ready() || folder.isEmpty()) return;
    saveFileTab(m_host.currentTabControl(), m_host.activeDocument(), folder.c_str(), SAVE_AS);
}

void KyDocumentsController::closeComplete()
{
    if (!ready()) return;
    fileinfoclass *cur = m_host.activeDocument();
    int64_t validated = 0, closed = 0;
    bool canceled = false;
    const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    for (int64_t i = int64_t(docs.size()) - 1; i >= 0; --i) {
        fileinfoclass *d = docs.at(uint64_t(i));
        if (!d || d->resultHandle < 0) continue;
        ++validated;
        if (d->getInteger(kErrorsAndWarnings) != 0) continue;
        if (closeFileTabWithIndex(m_host.tabControl(0), int(i), CLOSE_OFFER_CANCEL | CLOSE_NO_RESELECT) ==
            CLOSE_CANCELED) {
            canceled = true;
            break;
        }
        ++closed;
        if (d == cur) cur = nullptr;
    }
    if (cur)
        m_host.selectTab(nullptr, cur, 0, nullptr);
    else
        m_host.selectTabWithIndex(nullptr, 0, 0, nullptr);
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

void KyDocumentsController::saveAll()
{
    if (!ready() || m_host.isShuttingDown()) return;
    unsigned f = 0;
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
        if (r == SAVE_CANCELED || r < 0) break;
    }
    if (cur && fileinfoclass::getFileInfoClassIndex(m_host.currentTabControl(), cur) >= 0)
        m_host.selectTab(nullptr, cur, SEL_IF_SELECTED_RETURN, nullptr);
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
        const int r = saveFileTab(tabs, fileinfoclass::getFileInfoClassPtr(tabs, i), nullptr, flags);
        if (r == SAVE_CANCELED) return 1;
        if (r < 0) return -3;
    }
    return 0;
}

void KyDocumentsController::saveBeforeViewing(fileinfoclass *doc, const char16_t *reason)
{
    if (!doc || m_host.isShuttingDown()) return;
    if (doc->isFile && (!doc->editDocument || !doc->editDocument->isModified())) return;
    if (prg->config && (prg->config->Flags40 & prgconfigclass::Flags40Bits::AUTO_SAVE_BEFORE_VIEWING)) {
        saveFileTab(m_host.currentTabControl(), doc, nullptr, 0);
        return;
    }
    StrStore text;
    doc->getFileName2(text, fileinfoclass::NAME_FILE);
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
    if (!doc || (doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS)) return;
    doc->setDocChanged2();
}
