#pragma once
// fileinfoclass: the record of one open document: its edit document, where
// the text came from and how it is encoded, its saved state, the snapshots
// of major changes, and the engine result of its last validation with the
// records read from it.
//
// The record is held and called by this layer (the document list, the tab
// bookkeeping, the job runner), but most of its work belongs to the documents
// layer above, which defines it as functions over the record
// (documents/KyDocuments.h).  That layer installs the part this layer calls
// back into once (KyDocuments::install) through the hook table below; the
// members this layer calls forward to the hooks and do the least without
// them, so that this layer's own tests can use plain records.  The flag words
// and argument records of the documents layer's functions are declared here,
// with the fields they act on.
//
// Invariants: a record with isFile set has a rawFileName (a temporary
// document keeps its name with isFile clear, so the converse fails); a record
// in a document list has documentList set (snapshots and tool copies have it
// null); the message counters are valid only while resultHandle >= 0.  Edit
// documents are never deleted directly: they go to the main window's list of
// documents awaiting release.  Main thread only.
#include <QColor>

#include <cstdint>

#include "base/strings/IntStoreW.h"
#include "base/strings/KyStuffString.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"
#include "platform/KyCodePage.h"

class KyEditDocument;
class KyEditView;
class QByteArray;
class KyMemoryStream;
class QObject;
class QTabBar;
class QWidget;
class StrStoreEx_WithIntOptions_Unlimited;
class msginfoclass;
class fileinfoextraclass;
class EditorLinkStore_Loc;
class EditorLinkStore_Main;
class EditorLinkStoreSupport;

// The request descriptor's shared interned tables; they live here because the
// exit empties them, and the descriptor (documents layer) inherits them.
class KyRequestTables {
public:
    static StringArrayStoreEx magentarray, mmimetypearray, mencodingarray;
};

class fileinfoclass {
public:
    using List = PointerArrayManagerT<fileinfoclass>;

    // --- docFlags ----------------------------------------------------------------
    static constexpr uint32_t DOC_UNTITLED_PLACEHOLDER = 0x1;
    static constexpr uint32_t DOC_WB_SOURCE = 0x2;
    static constexpr uint32_t DOC_DETACHED_PAGE = 0x8;
    static constexpr uint32_t DOC_DETECT_ON_LOAD = 0x10;
    static constexpr uint32_t DOC_NEW_RESULTS = 0x20;
    static constexpr uint32_t DOC_ENCODING_CHECK_FAILED = 0x40;
    static constexpr uint32_t DOC_CODEPAGE_SETTLED = 0x80;
    static constexpr uint32_t DOC_BASEHREF_SET = 0x100;
    static constexpr uint32_t DOC_DESCRIPTOR_FLAG20 = 0x200;
    static constexpr uint32_t DOC_SELECTION_HANDED = 0x400;
    static constexpr uint32_t DOC_FIND_COUNT = 0x800;
    static constexpr uint32_t DOC_CHANGED_SINCE_RESULTS = 0x1000;
    // --- stateFlags ----------------------------------------------------------------
    static constexpr uint32_t STATE_XHTML = 0x1;
    static constexpr uint32_t STATE_OUTPUT_BUILT = 0x2;
    // --- bomFlags ------------------------------------------------------------------
    static constexpr uint32_t BOM_UTF8 = 0x1, BOM_UTF16BE = 0x2, BOM_UTF16LE = 0x4, BOM_NONE = 0x8;

    // --- getFileName flags -----------------------------------------------------------
    static constexpr unsigned NAME_FILE = 0x1;
    static constexpr unsigned NAME_PATH = 0x2;
    static constexpr unsigned NAME_URL = 0x8;
    static constexpr unsigned NAME_SHORT = 0x10;
    static constexpr unsigned NAME_REDIRECT = 0x20;
    static constexpr unsigned NAME_BROWSER_FILE = 0x40;
    static constexpr unsigned NAME_EXTENSION = 0x80;
    static constexpr unsigned NAME_NO_STARS = 0x100;
    static constexpr unsigned NAME_AS_STATUS = 0x200;
    static constexpr unsigned NAME_NO_UNTITLED = 0x400;
    static constexpr unsigned NAME_FOLDER = 0x800;
    // The composed forms the program uses.
    static constexpr unsigned NAME_STATUS = NAME_PATH | NAME_URL;            // 10
    static constexpr unsigned NAME_TAB_CAPTION = NAME_SHORT;                 // 16
    static constexpr unsigned NAME_FOR_JOB = 298;                            // 0x12A
    static constexpr unsigned NAME_FOR_TABINFO = NAME_AS_STATUS;             // 512
    static constexpr unsigned NAME_FULL_PATH = NAME_PATH | NAME_NO_UNTITLED; // 1026

    // File-type codes the record itself defines, and those the jobs tell apart.
    static constexpr int FILETYPE_DEFAULT_SCHEME = -1;
    static constexpr int FILETYPE_UNDETERMINED = 0;
    static constexpr int FILETYPE_HTML = 1;
    static constexpr int FILETYPE_UNKNOWN = 7;
    static constexpr int FILETYPE_TEXTFILE = 8;
    static constexpr int FILETYPE_NO_EXTENSION = 10;
    static constexpr int FILETYPE_CSS = 11;
    static constexpr int FILETYPE_JAVASCRIPT = 13;
    static constexpr int FILETYPE_PHP = 33;
    static constexpr int FILETYPE_JSON = 38;
    static constexpr int FILETYPE_TEXT = 39;
    static constexpr int FILETYPE_CSV_EXPORT = 40;

    // The colour of a tab that shows the browser's page source (0x00BBGGRR).
    static constexpr uint32_t WB_SOURCE_TAB_COLOR = 0xFFE5CC;

    explicit fileinfoclass(List *list = nullptr);
    virtual ~fileinfoclass();
    fileinfoclass(const fileinfoclass &) = delete;
    fileinfoclass &operator=(const fileinfoclass &) = delete;

    // --- fields, in the record's order -----------------------------------------------
    StrStore basehref;
    StrStore validationCopyPath;
    StrStore stringBuffer;
    StrStore copyPath;
    codepage_t copyCodePage = -1;
    bool copyUsesBom = false;
    bool isFile = false;
    int messageMarkers = 0;   // marker set of message marks and bookmarks
    int lineStyleMarkers = 1; // marker set of error and warning line styles
    KyStuff::String lineStyleName;
    QObject *resultsListView = nullptr;
    KyEditDocument *outputDocument = nullptr; // owned (released through the main window)
    QObject *tagCountListView = nullptr;
    QObject *linksListView = nullptr;
    QObject *resultsLineListView = nullptr;
    int32_t lineResultsState = -1;
    int32_t fileType = 0;
    uint32_t stateFlags = 0;
    uint32_t docFlags = 0;
    PointerArrayManagerExT<msginfoclass> *messages = nullptr; // made by the documents layer
    List *documentList = nullptr;
    PointerArrayManagerExT<EditorLinkStore_Loc> *linkOccurrences = nullptr;
    EditorLinkStoreSupport *linkSupport = nullptr;
    int32_t forcedFileType = 0;
    int32_t messageSortOrder = 0;
    int32_t tagCountSortOrder = 3;
    int32_t linkSortOrder = 33;
    PointerArrayManagerT<StrStoreEx_WithIntOptions_Unlimited> *messageCategories = nullptr;
    fileinfoclass *undoSnapshot = nullptr;
    fileinfoclass *redoSnapshot = nullptr;
    StrStore majorChangeText;
    int64_t messageListState = -1;
    uint32_t resultFlags = 0;
    codepage_t sourceCodePage = -1;
    bool sourceHadBom = false;
    uint32_t bomFlags = 0;
    msginfoclass *currentMessage = nullptr;
    StrStore exceptionText;
    KyEditView *selectionView = nullptr;
    StrStore previewCopyPath;
    int32_t findCount = -1;
    uint64_t linkCount = 0;
    int64_t resultHandle = -1;
    fileinfoextraclass *requestDescriptor = nullptr;
    // Change detection: the file's write time (nanoseconds since the epoch),
    // its 64-bit size and the lookup3 hash of the bytes last read or written.
    int64_t fileTime = 0;
    bool fileTimeKnown = false;
    uint64_t fileSize = 0;
    uint64_t fileHash = 0;
    int32_t jobsubtype = -1;
    bool linkCheckMark = true;
    int32_t savedStateShown = -1;
    int32_t dialogFilterIndex = 0;
    StrStore rawFileName;
    int32_t longLinesCache = -1;
    QColor tabColor;
    KyEditDocument *editDocument = nullptr; // owned (released through the main window)
    uint64_t lastFileCheckTick = 0;

    // --- what this layer calls ----------------------------------------------------------
    int getFileType() const;
    // getFileType flags: work the type out again when it is still open or unknown.
    static constexpr unsigned TYPE_UPDATE_UNDETERMINED = 0x1;
    static constexpr unsigned TYPE_UPDATE_UNKNOWN = 0x2;
    int getFileType(unsigned flags);
    int get_jobsubtype() const { return jobsubtype; }
    void set_jobsubtype(int subtype) { jobsubtype = subtype; }
    // Whether the last engine job received only the selection.
    bool selectionHanded() const { return (docFlags & DOC_SELECTION_HANDED) != 0; }
    StrStore &getFileName(StrStore &out, unsigned flags) const;
    void setPMQJobStuff(int64_t job);
    // saveEditToJob flags.
    static constexpr unsigned JOB_SELECTION = 0x1;
    static constexpr unsigned JOB_WHOLE = 0x2;
    // With later, the whole text is left for the caller to copy (see KyEdit::saveDocToJob).
    void saveEditToJob(int64_t job, unsigned flags, QByteArray *later = nullptr);
    // setHandle_ValResults flags.
    static constexpr unsigned RESULT_KEEP_OLD = 0x2;
    void setHandle_ValResults(int64_t handle, unsigned flags);
    void update();
    bool isFileSaved() const;
    static bool areAllFilesSaved(const List *list);
    static bool areAllFilesSaved(const List &list) { return areAllFilesSaved(&list); }
    bool isReadOnly() const;
    void setReadOnly(bool readOnly);
    // Whether the tidy tools may run on it (HTML, PHP or a type not yet known).
    bool canTidy() const;
    static void clearAllMajorUndoRedo(List *list);

    // Hands an edit document to the main window's release list (deleted at
    // once without a main window) and nulls the pointer.
    static void deleteEditDoc(KyEditDocument *&document);

    // --- tab lookups ----------------------------------------------------------------------
    static int64_t getFileInfoClassIndex(const QTabBar *tabs, const fileinfoclass *doc);
    static fileinfoclass *getFileInfoClassPtr(const QTabBar *tabs, int64_t index);
    static fileinfoclass *getFileInfoClassPtr(const List *list, const QObject *editDocument);
    static int64_t getEditSourceIndex(const List *list, const KyEditDocument *editDocument);
    static void setTabDocument(QTabBar *tabs, int index, fileinfoclass *doc);
    static void setTabImage(QTabBar *tabs, int index, int image);
    static int getTabImage(const QTabBar *tabs, int index);
    QColor getTabColor() const { return tabColor; }

    // --- the documents layer's behaviour (see the file comment) -----------------------
    struct Hooks {
        void (*construct)(fileinfoclass &doc) = nullptr;
        void (*destruct)(fileinfoclass &doc) = nullptr;
        void (*getFileName)(const fileinfoclass &doc, StrStore &out, unsigned flags) = nullptr;
        void (*update)(fileinfoclass &doc) = nullptr;
        void (*setHandle_ValResults)(fileinfoclass &doc, int64_t handle, unsigned flags) = nullptr;
        // The request descriptor's part of setPMQJobStuff.
        void (*setPMQJobStuff)(fileinfoclass &doc, int64_t job) = nullptr;
        // A tool's new version of the record: a copy (copyFrom with parts) whose
        // text comes from the tool's result, marked unsaved, with the record as
        // its major undo step named undoName.  Without it no version is made.
        fileinfoclass *(*toolVersion)(fileinfoclass &doc, int64_t result, unsigned parts,
                                      const StrStore &undoName) = nullptr;
    };
    static void installHooks(const Hooks &hooks);
    static const Hooks &hooks();

    // --- the documents layer's flag words and argument records (KyDocuments) ----------
    // copyFrom flags.
    static constexpr unsigned COPY_KEEP_OWN_RESULT = 0x2; // the other keeps its result; this one drops its own
    static constexpr unsigned COPY_NO_LIST = 0x4;         // this record belongs to no document list
    // getIntegerStatic flags.
    static constexpr unsigned INT_LINK_COUNT = 0x4;
    // getInteger2 flags: the source position of a structure line.
    static constexpr unsigned STRUCTURE_SOURCE_LINE = 0x1;
    static constexpr unsigned STRUCTURE_SOURCE_COLUMN = 0x2;
    // getInteger3 codes.
    static constexpr int INT3_STATE_FLAGS = 1; // runs the XHTML test first
    static constexpr int INT3_LINE_COUNT = 2;
    static constexpr int INT3_HAS_RESULT = 3;
    static constexpr int INT3_JOB_SUBTYPE = 4;
    // setInteger flags.
    static constexpr unsigned SET_LINK_CHECK_MARK = 0x1;
    // getString flags: later ones override earlier ones; STRING_BASEHREF decides alone.
    static constexpr unsigned STRING_OPEN_DOCS_TEXT = 0x1;
    static constexpr unsigned STRING_EMPTY_NOT_NULL = 0x2;
    static constexpr unsigned STRING_USERNAME = 0x4;
    static constexpr unsigned STRING_PASSWORD = 0x8;
    static constexpr unsigned STRING_URL = 0x10;
    static constexpr unsigned STRING_BASEHREF = 0x20;
    bool hasExceptionText() const { return !exceptionText.isEmpty(); }
    const StrStore &getExceptionText() const { return exceptionText; }
    void setDialogFilterIndex(int index) { dialogFilterIndex = index; }
    // setExtraInfoPointer_Takes flags.
    static constexpr unsigned EXTRA_URL_AS_BASEHREF = 0x1;
    static constexpr unsigned EXTRA_KEEP_CODEPAGE = 0x2;

    static constexpr unsigned NAME2_QUOTED = 0x1; // getFileName2: without it the name is empty
    const StrStore &getRawFileName() const { return rawFileName; }
    bool isWBSource() const { return (docFlags & DOC_WB_SOURCE) != 0; }
    // getFileType (by name) flags.
    static constexpr unsigned TYPE_NO_EXTENSION_SCHEME = 0x1; // no extension: the no-extension scheme's type
    static constexpr unsigned TYPE_LAST_SEGMENT = 0x2;        // the extension of the last path segment only
    bool hasCopyCodePage() const { return copyCodePage != -1; }
    bool hasSourceCodePage() const { return sourceCodePage != -1; }
    static constexpr unsigned CODEPAGE_OF_COPY = 0x1; // setCodePageEx: the copy's code page
    // getSourceCodePageString flags.
    static constexpr unsigned CPSTRING_BRACKETED = 0x1;
    static constexpr unsigned CPSTRING_APPEND = 0x2;
    static constexpr unsigned CPSTRING_OF_COPY = 0x4;
    static constexpr unsigned CPSTRING_FULL_STOP = 0x8;
    static constexpr unsigned CPSTRING_STATUS = CPSTRING_BRACKETED | CPSTRING_APPEND | CPSTRING_FULL_STOP;

    // Loading, saving and reloading.
    struct LoadArgsClass {
        KyEditDocument *editDocument = nullptr;
        codepage_t codePage = -1;
        StrStore *errorText = nullptr;
        fileinfoclass *record = nullptr;
        const char16_t *path = nullptr;
        const KyMemoryStream *stream = nullptr;
        bool keepUndo = false; // a reload: the replaced text stays one undo step away
    };
    // hasFileTimeChangedEx flags.
    static constexpr unsigned CHANGE_FORGET_MISSING = 0x1; // a vanished file: forget its time, mark modified
    static constexpr unsigned CHANGE_CHECK_NOW = 0x2;      // no rate limit; equal time and size: compare hashes
    // saveToFileEx modes and results.
    static constexpr unsigned SAVE_COPY_BESIDE = 0x1;
    static constexpr unsigned SAVE_COPY_TO_PATH = 0x2;
    static constexpr unsigned SAVE_COPY_PREVIEW = 0x4;
    static constexpr unsigned SAVE_COPY_MODES = 0x7;
    static constexpr unsigned SAVE_OVERWRITE = 0x100;  // the user chose to overwrite an outside change
    static constexpr unsigned SAVE_SUBSTITUTE = 0x200; // characters the code page lacks become substitutes
    static constexpr int SAVE_UNWRITABLE = -4;         // a character the code page cannot hold; nothing written
    static constexpr int SAVE_CHANGED_ON_DISK = -5;    // the file changed outside; nothing written

    // Engine results and message records.
    // reset_Handles flags.
    static constexpr unsigned RESET_RESULTS = 0x1;
    static constexpr unsigned RESET_REFRESH_VIEWS = 0x2;
    static constexpr unsigned RESET_KEEP_HANDLE = 0x8;      // the caller keeps or has passed the handle on
    static constexpr unsigned RESET_REFRESH_IF_MAIN = 0x10; // refresh only the document the Main page shows
    // update2 flags.
    static constexpr unsigned UPDATE2_LINK_ARRAYS = 0x1;
    static constexpr unsigned UPDATE2_LINKS_TO_ENGINE = 0x2;
    static constexpr unsigned UPDATE2_MESSAGES = 0x8;
    static constexpr unsigned UPDATE2_LINKS_IF_UNCOUNTED = 0x10;
    static constexpr unsigned UPDATE2_LINK_MODE5 = 0x20;
    static constexpr unsigned UPDATE2_XHTML_TEST = 0x40;
    static constexpr unsigned AUX_LINE_TEXT = 0x1; // update2Aux: rebuild lineText from line
    // loadEditFromResult flags.
    static constexpr unsigned LOAD_MARK_MODIFIED = 0x1;
    static constexpr unsigned LOAD_OUTPUT_DOCUMENT = 0x2;
    static constexpr unsigned LOAD_SKIP_TEXT = 0x4;
    // The new text replaces the old as one undo step instead of forgetting it.
    static constexpr unsigned LOAD_KEEP_UNDO = 0x8;
    static constexpr unsigned EDITDOC_MAX_LINE_LENGTH = 0x1; // updateEditDocument

    // Link arrays, link checking, the Links page and link exports
    // (src/documents/links).
    using LinkLocArray = PointerArrayManagerExT<EditorLinkStore_Loc>;
    using LinkMainArray = PointerArrayManagerExT<EditorLinkStore_Main>;
    uint64_t getNumLinks() const { return linkCount; }
};
