#pragma once
// BatchWizTargetClass: one target of the batch checker (a file, a folder with
// or without its subfolders, a URL, an open document, or a link found while
// following links).  The same record serves the window's list (saved to and
// loaded from list files) and a running job's own list, into which the job
// copies what it processes.
//
// Invariants: at most one of the kind bits FLAG_FILE, FLAG_FOLDER, FLAG_URL is
// set (none for an open document); the counts are -1 ("not run") until a run
// sets them; the four follow-links strings point into the shared interned
// tables (null means "the global default").  Lists of targets are kept in
// sortFunction order, which is a strict weak order: see sortFunctionAux.
//
// A job's targets are touched by the job thread and the engine workers under
// the job's locks; the interned tables have their own mutexes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/BatchWizClass.h"
#include "app/editor_neighbours.h"
#include "base/strings/ErrorStore2.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "documents/links/EditorLinkStore.h"

class LinkCheckJobInterface;
class BatchWizTargetClass;
class FileStore;
class KyNodeClass;
class fileinfoclass;
class fileinfoextraclass;

using BatchWizTargetArray = PointerArrayManagerExT<BatchWizTargetClass>;

// An open document as a job takes it.  A document is touched only on the GUI
// thread, so what the job needs of it is read there when the job is made
// (the main window stays disabled until the job ends); off that thread the
// pointer only names the document.
struct BatchWizOpenDocument {
    fileinfoclass *document = nullptr;
    StrStore name;                               // its name in lines and the report (empty: untitled)
    StrStore address;                            // its full address after redirects
    StrStore base;                               // the base address of its links
    std::unique_ptr<fileinfoextraclass> request; // a copy of its web request; null for a file
    int fileType = 7;                            // unknown
    int32_t subtype = -1;                        // its validation mode; -1: the engine's
    int32_t jobType = -1;                        // the engine job type F6 gives it; -1: by its file type
    // An engine job holding the document's settings and its whole text,
    // unsaved edits included; -1 when it could not be made.
    int64_t input = -1;

    BatchWizOpenDocument();
    BatchWizOpenDocument(BatchWizOpenDocument &&) noexcept;
    BatchWizOpenDocument &operator=(BatchWizOpenDocument &&) noexcept;
    ~BatchWizOpenDocument(); // frees an input no target took
};

// What a target keeps of its row in the window's list: the element it was
// loaded from (so that attributes this version does not know survive a save)
// and its icon.  The window owns the row itself.
class batchwiztargetextraclass {
public:
    batchwiztargetextraclass();
    ~batchwiztargetextraclass();
    batchwiztargetextraclass(const batchwiztargetextraclass &) = delete;
    // Copies only the image index and whether it is known.
    batchwiztargetextraclass &operator=(const batchwiztargetextraclass &other);

    std::unique_ptr<KyNodeClass> node;
    int32_t imageIndex = -1;
    bool imageIndexKnown = false;
};

class BatchWizTargetClass : public BatchWizTargetTables {
public:
    // --- TargetFlags ------------------------------------------------------------------
    static constexpr uint32_t FLAG_FILE = 0x1;
    static constexpr uint32_t FLAG_FOLDER = 0x2;
    static constexpr uint32_t FLAG_URL = 0x4;
    static constexpr uint32_t FLAG_SUBFOLDERS = 0x8;
    static constexpr uint32_t FLAG_PROCESS = 0x10;
    static constexpr uint32_t FLAG_PROCESSED = 0x20;
    static constexpr uint32_t FLAG_NEVER_VALIDATE = 0x40;
    static constexpr uint32_t FLAG_FOLLOW_LINKS = 0x80;
    static constexpr uint32_t FLAG_DOWNLOAD_STARTED = 0x100;
    static constexpr uint32_t FLAG_REDIRECTED = 0x400;
    static constexpr uint32_t FLAG_SKIP_UNDERSCORE_CVS = 0x400000;
    static constexpr uint32_t KIND_MASK = FLAG_FILE | FLAG_FOLDER | FLAG_URL;
    static constexpr uint32_t kDefaultFlags = 0x3FC00010;
    // --- TargetState ------------------------------------------------------------------
    static constexpr uint32_t STATE_DOWNLOAD_1 = 0x1;
    static constexpr uint32_t STATE_DOWNLOAD_2 = 0x2;
    static constexpr uint32_t STATE_RELEASED = 0x8;
    static constexpr uint32_t STATE_SECTION_READY = 0x10;
    static constexpr uint32_t STATE_QUEUED = 0x20;
    static constexpr uint32_t STATE_CHECK_MEDIA_TYPE = 0x40;
    static constexpr uint32_t STATE_MEDIA_REFUSED = 0x80;
    static constexpr uint32_t STATE_MEDIA_ACCEPTED = 0x100;
    static constexpr uint32_t STATE_DOWNLOAD_200 = 0x200;
    static constexpr uint32_t STATE_ENGINE_FAILED = 0x400;
    static constexpr uint32_t STATE_DUP_TITLE = 0x2000;
    static constexpr uint32_t STATE_DUP_DESCRIPTION = 0x4000;
    static constexpr uint32_t STATE_NOFOLLOW = 0x8000;
    // --- getNewTarget / newTargetFrom creation flags ----------------------------------
    static constexpr unsigned NEW_PATH = 0x2;    // file or folder, as the disk says
    static constexpr unsigned NEW_REQUEST = 0x4; // the argument is a request taken over
    static constexpr unsigned NEW_FILE = 0x8;
    static constexpr unsigned NEW_FOLDER = 0x10;
    static constexpr unsigned NEW_URL = 0x20;
    static constexpr unsigned NEW_SUBFOLDERS = 0x40; // with NEW_FOLDER
    static constexpr unsigned NEW_LINK = 0x80;       // a followed link found on the parent
    static constexpr unsigned NEW_NO_ROW = 0x100;
    static constexpr unsigned FROM_NO_ROW = 0x10;    // newTargetFrom: no row record
    static constexpr unsigned FROM_NORMALIZE = 0x20; // newTargetFrom: a URL is serialised
    // --- copyFrom2 ------------------------------------------------------------------------
    static constexpr unsigned COPY_LIMITS = 0x2;
    static constexpr unsigned COPY_FOLLOW_BITS = 0x4;
    // --- getStringAux selectors (first matching bit) ---------------------------------
    static constexpr unsigned STR_SHORT_NAME = 0x1;
    static constexpr unsigned STR_PROCESS = 0x2;
    static constexpr unsigned STR_FLAGS = 0x4;
    static constexpr unsigned STR_RESULTS = 0x8;
    static constexpr unsigned STR_FULL = 0x10;
    static constexpr unsigned STR_FOLDER = 0x20;
    static constexpr unsigned STR_FULL2 = 0x40;
    static constexpr unsigned STR_AGENT = 0x80;
    static constexpr unsigned STR_USERNAME = 0x100;
    static constexpr unsigned STR_PASSWORD = 0x200;
    static constexpr unsigned STR_LIMIT_TO = 0x800;
    static constexpr unsigned STR_DEBUG = 0x2000;
    static constexpr unsigned STR_LANGUAGE = 0x4000;
    // --- setString selectors --------------------------------------------------------------
    static constexpr unsigned SET_TARGET = 0x1;
    static constexpr unsigned SET_AGENT = 0x2;
    static constexpr unsigned SET_USERNAME = 0x4;
    static constexpr unsigned SET_PASSWORD = 0x8;
    static constexpr unsigned SET_LIMIT_TO = 0x10;
    static constexpr unsigned SET_ERROR = 0x40;
    static constexpr unsigned SET_LANGUAGE = 0x80;
    static constexpr int ErrorTargetText = 2008052802;
    // --- getInteger selectors ---------------------------------------------------------------
    static constexpr unsigned INT_IMAGE = 0x1;
    static constexpr unsigned INT_HAS_ERRORS = 0x2;
    static constexpr unsigned INT_HAS_WARNINGS = 0x4;
    static constexpr unsigned INT_CLEAN = 0x8;
    static constexpr unsigned INT_HAS_BAD_LINKS = 0x20;
    static constexpr unsigned INT_ALL_CLEAN = 0x40;
    static constexpr unsigned INT_SENDS_CREDENTIALS = 0x80;
    static constexpr unsigned INT_DEPTH = 0x100;
    // --- setInteger selectors --------------------------------------------------------------
    static constexpr unsigned SETINT_FLAGS = 0x1;
    static constexpr unsigned SETINT_CREDENTIALS = 0x2;
    static constexpr unsigned SETINT_DEPTH = 0x4;
    // --- setTargetFlag flags ---------------------------------------------------------------
    static constexpr unsigned TF_DEFAULT_LIMIT = 0x1;
    // --- reset flags -------------------------------------------------------------------------
    static constexpr unsigned RESET_COUNTS = 0x1;
    static constexpr unsigned RESET_RUN = 0x2;
    static constexpr unsigned RESET_PROCESS = 0x4;
    static constexpr unsigned RESET_PROCESSED = 0x8;
    // --- getFlagsString modes ----------------------------------------------------------------
    static constexpr unsigned FLAGS_WORDS = 0x1;
    // --- sortFunctionAux flags ---------------------------------------------------------------
    static constexpr unsigned SORT_NO_CASE = 0x1;

    explicit BatchWizTargetClass(LinkCheckJobInterface *job);
    ~BatchWizTargetClass() override;
    BatchWizTargetClass(const BatchWizTargetClass &) = delete;
    BatchWizTargetClass &operator=(const BatchWizTargetClass &) = delete;

    // --- construction and copying ------------------------------------------------------------
    // text: the target's text (a request with NEW_REQUEST, taken over); null
    // text, or a followed link without a parent: no target.  The list options
    // decide whether a followed link keeps its query string.
    static BatchWizTargetClass *getNewTarget(LinkCheckJobInterface *job, const char16_t *text,
                                             BatchWizTargetClass *parent, unsigned flags);
    static BatchWizTargetClass *getNewTarget(LinkCheckJobInterface *job, std::unique_ptr<fileinfoextraclass> request,
                                             unsigned flags);
    BatchWizTargetClass *newTargetFrom(unsigned flags) const;
    // One target per open document, in the documents' order, each bound to
    // its document and holding its engine input (taken from the records).
    static void copyArray(LinkCheckJobInterface *job, BatchWizTargetArray &list,
                          std::vector<BatchWizOpenDocument> &documents);
    void copyFrom2(const BatchWizTargetClass &source, unsigned flags);

    // --- text accessors -----------------------------------------------------------------------
    StrStore &getFullTarget(StrStore &out) const;
    StrStore &getFullTarget_WithRedirect(StrStore &out) const;
    StrStore &getFileFolder(StrStore &out);
    void appendParentInfo(StrStore &out) const;
    StrStore &getFlagsString(StrStore &out, unsigned mode) const;
    StrStore &getStringAux(StrStore &out, unsigned selector);
    void setString(const char16_t *text, unsigned selector);
    StrStore &getDefaultLimitToText(StrStore &out, const char16_t *text = nullptr) const;
    // The limit a run gives a target that follows links without one of its
    // own: its scheme, host, port and folder exactly (a URL's scheme is kept,
    // not widened to "*:"); a local target's folder.
    StrStore &getRunLimitToText(StrStore &out) const;

    // --- numbers --------------------------------------------------------------------------------
    int64_t getInteger(unsigned selector);
    void setInteger(BatchWizTargetArray *list, int64_t value, unsigned selector);
    bool setTargetFlag(uint32_t bits, bool on, unsigned flags);
    void setNoFollow() { TargetState |= STATE_NOFOLLOW; }
    void setNeedMIMETypeCheck() { TargetState |= STATE_CHECK_MEDIA_TYPE; }
    void setReportPage(int64_t page) { ReportPage = page; }
    void reset(unsigned flags);
    bool moveTo(BatchWizTargetClass &other);

    uint32_t kind() const { return TargetFlags & KIND_MASK; }
    bool isURL() const { return (TargetFlags & FLAG_URL) != 0; }
    bool isDocument() const { return Document != nullptr; }
    bool sendsCredentials() const;

    // --- ordering ------------------------------------------------------------------------------
    static int sortFunctionAux(const BatchWizTargetClass *a, const BatchWizTargetClass *b, unsigned flags);
    static int sortFunction(const void *key, const void *element);
    static int sortFunctionCI(const void *key, const void *element);
    // Inserts at the target's sorted place (the list takes it; its saved flag clears).
    static void insertSorted(BatchWizTargetArray &list, BatchWizTargetClass *target);
    // Sorts stably in sortFunction order; says for each place whether its
    // target equals the one before it.
    static std::vector<bool> sortStable(std::vector<BatchWizTargetClass *> &targets);
    // Appends many targets and sorts once: the same order as inserting them one by one.
    static void insertSortedBatch(BatchWizTargetArray &list, PointerArrayManagerT<BatchWizTargetClass> &targets);

    // --- list files (wiz_TargetListFile.cpp) -----------------------------------------------------
    // loadArrayAux results.
    static constexpr int LIST_OK = 0;
    static constexpr int LIST_CANNOT_LOAD = -2;
    static constexpr int LIST_NO_HEADER = -3;
    static constexpr int LIST_NO_END = -4;
    static constexpr int LIST_BLOCK_NOT_ENDED = -5;
    static constexpr int LIST_BAD_REQUEST = -6;
    static constexpr int LIST_LINE_NO_SEPARATOR = -7;
    static constexpr int LIST_BAD_XML = -8;
    static constexpr int LIST_TOO_LARGE = -9; // more targets (or bytes) than a list may hold
    static constexpr int LIST_CANCELLED = -10;
    // What a list file may hold: a read refuses more, naming the bound.
    static constexpr uint64_t kMaxListTargets = 4000000;
    static constexpr int64_t kMaxListFileBytes = int64_t(1) << 30;
    // loadArrayAuxXML results (loadArrayAux turns both into LIST_BAD_XML).
    static constexpr int XML_PARSE_FAILED = -1;
    static constexpr int XML_NO_ROOT = -3;
    static constexpr int XML_STOPPED = -4;       // at the bound, or cancelled
    static constexpr int XML_PLAIN_DECLINED = 1; // loadArrayAuxXMLPlain: a shape left to the parser
    static constexpr int ErrorNoRoot = 2004120706;
    static constexpr int ErrorListRead = 2026121430; // where a read stopped: file and line
    // saveArrayAuxXML results.
    static constexpr int SAVE_OK = 0;
    static constexpr int SAVE_NO_NAME = -1;
    static constexpr int SAVE_CANNOT_WRITE = -2;
    static constexpr int kListVersion = 8;
    enum class ListForm { None, XML, Tagged, Lines };
    // What a read found besides the targets.
    struct ListRead {
        int version = -1; // -1: unknown (the line form, or no version line)
        ListForm form = ListForm::None;
        std::unique_ptr<batchwizclass2> options;
        ErrorStore2 errors;
        StrStore fileName;
        // Told now and then how far the read is (lines of the file done, of
        // all); false cancels it.  Without it the read runs through.
        std::function<bool(uint64_t done, uint64_t total)> progress;
        // Targets taken so far by a read, and the most it takes.
        uint64_t targets = 0;
        uint64_t maxTargets = kMaxListTargets;
    };
    // Reads the file into the list (reset first) and returns LIST_OK or a
    // negative code; on failure the list is left empty and the error store
    // names the file and, where one applies, the line.
    static int loadArrayAux(BatchWizTargetArray &list, const char16_t *fileName, ListRead &read);
    static int loadArrayAuxXML(BatchWizTargetArray &list, FileStore &file, ListRead &read);
    static int loadArrayAuxTagged(BatchWizTargetArray &list, FileStore &file, ListRead &read);
    static int loadArrayAuxLines(BatchWizTargetArray &list, FileStore &file, ListRead &read);
    // One more target read (at a line of the file, -1 for none; done of
    // total for the progress): false, with the reason noted, past the bound
    // or on a cancel.
    static bool readAnother(ListRead &read, int64_t line, uint64_t done, uint64_t total);
    static void resetArray(BatchWizTargetArray &list);
    // Writes the XML form through a temporary file renamed over the name
    // (mode 0600 when a target sends credentials or the file is new and does;
    // an existing file's mode otherwise).  The saved flag is set on success.
    static int saveArrayAuxXML(BatchWizTargetArray &list, const char16_t *fileName, const batchwizclass2 *options);
    // The information boxes a successful read asks for, in order.
    struct VersionMessage {
        const char16_t *caption;
        const char16_t *instruction;
        const char16_t *text;
        const char16_t *footer;
    };
    static std::vector<VersionMessage> versionMessages(const ListRead &read);
    // The message as one line for standard error, when no one can answer a box.
    static std::u16string versionNote(const VersionMessage &message, const char16_t *fileName);
    int saveToNode(KyNodeClass *node) const;
    int loadFromNode(const KyNodeClass *element);
    // The same, keeping the element itself instead of a copy.
    int loadFromNode(std::unique_ptr<KyNodeClass> element);

    // --- fields ---------------------------------------------------------------------------------
    StrStore Target;
    StrStore IdText;
    LinkCheckJobInterface *Job = nullptr;
    BatchWizTargetClass *Parent = nullptr;
    std::unique_ptr<FileStore> ReportSection;
    std::unique_ptr<batchwiztargetextraclass> ListViewData;
    std::unique_ptr<fileinfoextraclass> Request;
    std::unique_ptr<ErrorStore2> TargetErrors;
    std::unique_ptr<StrStore> FolderCache;
    // The links found in the target by its engine run; while links are
    // checked their records live in the job's master store (shared by all
    // targets), so the occurrences only point at them.
    std::unique_ptr<EditorLinkLocArray> Links;
    fileinfoclass *Document = nullptr;
    // What the job read of the document (set with Document).
    std::unique_ptr<BatchWizOpenDocument> DocumentTaken;
    const StrStore *FLLimitTo = nullptr;
    const StrStore *FLExtensions = nullptr;
    const StrStore *FLExtNoFollow = nullptr;
    const StrStore *FLMimeTypes = nullptr;
    int64_t ReportPage = 0;
    int64_t ErrorCount = -1;
    int64_t WarningCount = -1;
    // Warnings the validation mode left out (-1 until known): a page with
    // them is no page without problems.
    int64_t HiddenWarningCount = -1;
    int64_t BadLinkCount = 0;
    int64_t Type4LinkCount = 0;
    int64_t MessageCount = -1;
    int64_t Count6020 = -1;
    int64_t DepthLimit = -1;
    uint32_t TargetFlags = kDefaultFlags;
    std::atomic<uint32_t> TargetState{0}; // workers add bits while the control thread reads them
    int64_t ResultHandle = -1;
    int64_t JobHandle = -1;
    double DaysLimit = 0;
    uint8_t RetryCount = 0;

    static const StrStore empty_str;
    // The list options whose word decides whether followed links keep their
    // query strings; null means they never do.
    static int32_t listOptionFlags();

private:
    batchwiztargetextraclass &row();
    // The XML form in the shape lists are saved in, read straight from the
    // loaded file without building lines or nodes; XML_PLAIN_DECLINED (the
    // list and the read untouched) for any other shape.
    // The text is the loaded whole text, or its kept bytes.
    template <class Char>
    static int loadArrayAuxXMLPlain(BatchWizTargetArray &list, FileStore &file, ListRead &read, const Char *text,
                                    size_t length);
    // The fields from a target element's attribute values, by their place in
    // the table of target attributes (null: absent).
    void setFromAttributes(const StrStore *const *values);
    static const StrStore *intern(StringArrayStoreEx &table, const StrStore *text, bool defaultGivesNull);
    static std::atomic<uint64_t> s_nextId;
};
