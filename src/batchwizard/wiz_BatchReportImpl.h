#pragma once
// The report's private state, shared by its source files (files and names,
// page plan and head/foot, target sections, special pages).  Only the report
// includes it.
#include <QHash>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <sys/uio.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchJobProgress.h"
#include "batchwizard/wiz_BatchReport.h"

class BatchWizTargetClass;

namespace BatchReportDetail {
using P = BatchJobProgress;
// Element text: '&', '<' and '>' escaped (quotes may stay).
StrStore &escText(StrStore &out, const KyStuff::StringBase &text);
// Attribute values and anything else: both quotes escaped too.
StrStore &escAttr(StrStore &out, const KyStuff::StringBase &text);
// http, https and file addresses, and existing local paths, as an href
// value (escaped); empty when the text must stay text.  exists: the text
// names a local file known to exist (not asked again).
StrStore hrefFor(const StrStore &text, bool exists = false);
// "<a href=...>text</a>" when the text is a linkable address and asLink,
// else the escaped text.
StrStore &htmlLink(StrStore &out, const StrStore &text, bool asLink);
// The same with the href already made (empty: the text stays text).
StrStore &htmlLinkWith(StrStore &out, const StrStore &text, const StrStore &href);
StrStore plural(uint64_t n, const char16_t *one, const char16_t *many);
// Appends the duplicate pages' sort key of text: byte order is their order
// (ICU, root locale; case folded first unless caseSensitive), equal exactly
// when the texts group together.  Any thread.
void appendDupSortKey(std::string &key, const StrStore &text, bool caseSensitive);
// Spreads the bits of an address or record id (their low three bits say
// little) over a hash for the report's open-addressing tables.
inline uint64_t spreadHash(uint64_t v)
{
    const uint64_t h = (v >> 3) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}
// Adds one line as it is: a line break inside the text stays inside the line.
inline void addRaw(FileStore &store, const StrStore &text) { store.addLine_Raw(text); }
inline void appendLines(FileStore &to, const FileStore &from)
{
    for (uint64_t i = 0, n = from.size(); i < n; ++i)
        to.addLine_Raw(from.at(i) ? *from.at(i) : StrStore());
}

// Text appended to page bytes (UTF-8) as escText (escAttr when attribute)
// gives it, made valid as KyUnicode::convertToValidUTF16 makes it when
// valid: the same bytes as those steps and the page's encoding, without a
// string of its own for text that is plain ASCII.
void appendEscaped(QByteArray &to, const KyStuff::StringBase &text, bool attribute, bool valid);
// UTF-16 appended as the page's UTF-8.
void appendUtf8(QByteArray &to, QStringView text);
void appendNumber(QByteArray &to, uint64_t v);
void appendSigned(QByteArray &to, int64_t v);
template <size_t N>
inline void appendAscii(QByteArray &to, const char (&text)[N])
{
    to.append(text, N - 1);
}
} // namespace BatchReportDetail

// Lines of a page gathered as the bytes the page holds (UTF-8, each line
// ending CR LF), so a line costs no string of its own.  size() counts lines,
// as FileStore's does.
class BatchReportLines {
public:
    void add(QStringView line)
    {
        BatchReportDetail::appendUtf8(m_bytes, line);
        m_bytes.append("\r\n", 2);
        ++m_lines;
    }
    void add(const KyStuff::StringBase &line) { add(QStringView(line.c_str(), qsizetype(line.length()))); }
    void add(const char16_t *line) { add(QStringView(line)); }
    // Bytes already encoded that end one or more lines (counted as one).
    void addEncodedLine(const QByteArray &bytes)
    {
        m_bytes.append(bytes.constData(), bytes.size());
        ++m_lines;
    }
    // (Appended as bytes: QByteArray's append of a QByteArray would share
    // the other's buffer when this one is empty, and this one's own buffer,
    // kept page after page, would be lost.)
    void append(const BatchReportLines &other)
    {
        m_bytes.append(other.m_bytes.constData(), other.m_bytes.size());
        m_lines += other.m_lines;
    }
    void append(const FileStore &lines)
    {
        for (uint64_t i = 0, n = lines.size(); i < n; ++i) {
            const StrStore *line = lines.at(i);
            add(line ? QStringView(line->c_str(), qsizetype(line->length())) : QStringView());
        }
    }
    // Ends a line whose text was appended to bytes().
    void endLine()
    {
        m_bytes.append("\r\n", 2);
        ++m_lines;
    }
    uint64_t size() const { return m_lines; }
    const QByteArray &bytes() const { return m_bytes; }
    QByteArray &bytes() { return m_bytes; }
    void reset() // keeps the buffer for the next lines
    {
        m_bytes.resize(0);
        m_lines = 0;
    }

private:
    QByteArray m_bytes;
    uint64_t m_lines = 0;
};

namespace BatchReportDetail {
inline void addRaw(BatchReportLines &to, const KyStuff::StringBase &text) { to.add(text); }
inline void addRaw(BatchReportLines &to, const char16_t *text) { to.add(text); }
inline void appendLines(BatchReportLines &to, const FileStore &from) { to.append(from); }
inline void appendLines(BatchReportLines &to, const BatchReportLines &from) { to.append(from); }
} // namespace BatchReportDetail

// One distinct message of the by-message page.
struct BatchReportByMsg {
    int32_t type = 1;
    int32_t id = -1;
    StrStore text;                              // the key the entries are told apart by
    StrStore shown;                             // the first document's own wording of it
    std::vector<BatchWizTargetClass *> targets; // at most 100
    int64_t extra = 0;
    BatchWizTargetClass *lastExtra = nullptr;
};

// What the report keeps of one target until its section is written.
struct BatchReportTargetData {
    struct MsgKey {
        int32_t type, id;
        StrStore text, shown; // the engine's key and the message as worded for this document
    };
    std::vector<MsgKey> byMsg; // its errors and warnings, in order
    std::unique_ptr<BatchReportTargetLinks> links;
    std::unique_ptr<StrStore> title, description;
    bool hasPageVariables = false;
    // Their duplicate pages' sort keys, made on the engine worker that read
    // them (titleKeyCaseSensitive: the title's key keeps case).
    std::string titleKey, descriptionKey;
    bool titleKeyCaseSensitive = false;
    // The heading's href of the target's name, kept for the master link
    // report (which links the same name) when that report makes links.
    std::optional<StrStore> href;
    int64_t spoolOffset = -1; // the section in the spool file; -1 when none
    int64_t spoolLength = 0;
    // Or the section's bytes held in memory (within the report's bound).
    QByteArray heldSection;
    bool holdsSection = false;
};

// A page written through a temporary file in its folder
// (".qvreport-<pid>-<n>.tmp"), renamed over its name once complete, or kept
// under its temporary name until the whole report is complete.  The page is
// not synced to disk (a report has a thousand pages; the rename alone keeps
// a failed or stopped write from leaving a half page).  Plain system calls: a page costs one create, its
// writes, a close and a rename.  Bytes are gathered up to kWriteChunk before
// a write, so a page of a thousand small sections is a few writes, and what
// the writer holds stays bounded.
class BatchReportFileWriter {
public:
    static constexpr qsizetype kWriteChunk = 256 * 1024;
    BatchReportFileWriter() = default;
    ~BatchReportFileWriter() { cancel(); }
    BatchReportFileWriter(const BatchReportFileWriter &) = delete;
    BatchReportFileWriter &operator=(const BatchReportFileWriter &) = delete;
    // Starts the file (its lines replace any earlier text); false on failure.
    // byteOrderMark: the file starts with one (every page does).
    bool begin(const StrStore &path, bool byteOrderMark = true);
    // Writes bytes already in the page's encoding (UTF-8, lines ending CR LF).
    bool appendBytes(const char *bytes, qsizetype size);
    // Pieces written at once (one call), after any bytes gathered before them.
    bool writePieces(const std::vector<QByteArray> &pieces);
    // Renames the complete file over its name; false when any step failed.
    // size and mtimeMs: the file as written (the rename keeps both).
    bool commit(int64_t *size = nullptr, int64_t *mtimeMs = nullptr);
    // Closes the complete file and keeps it under its temporary name (temp,
    // for publish or discard); false, and no file left, when any step failed.
    bool finish(int64_t *size, int64_t *mtimeMs, QByteArray *temp);
    // Renames a finished file over path; on failure the file is removed.
    static bool publish(const QByteArray &temp, const StrStore &path);
    static void discard(const QByteArray &temp);
    // The start of every temporary name of a report file.
    static constexpr char kTempPrefix[] = ".qvreport-";
    bool isOpen() const { return m_fd >= 0; }
    const StrStore &path() const { return m_path; }
    // The system's error number of the step that failed (0: none).
    int error() const { return m_errno; }
    void cancel();
    // A section's lines as the page holds them: UTF-8, each line ending CR LF.
    static void encodeLines(QByteArray &out, const FileStore &lines, QStringEncoder &utf8);

private:
    bool writeAll(const char *bytes, qsizetype size);
    bool writeAllVec(iovec *vec, int count);
    // Writes the gathered bytes once there are kWriteChunk of them (all when force).
    bool flushPending(bool force);
    // Before the file's first bytes: its byte-order mark, when it has one.
    void startBytes();
    int m_fd = -1;
    QByteArray m_temp; // the temporary file's name (encoded)
    // The temporary names' start for the folder m_tempFolder (encoded).
    QByteArray m_tempPrefix, m_tempFolder;
    QByteArray m_target; // the page's name (encoded)
    StrStore m_path;
    // The bytes not yet written (the byte-order mark first); reused for the
    // whole page.
    QByteArray m_bytes;
    bool m_failed = false;
    int m_errno = 0;
    bool m_first = true;
    bool m_byteOrderMark = true;
};

// The report's pages written on threads of their own (two, pages taking
// turns): the next page is made while those before are created and written
// (on a thousand pages those calls cost more than making the pages, so one
// thread kept the page maker waiting).  A page is left complete under its
// temporary name: the report renames its pages in once all are written.
// What became of each page comes back through results(), in the order the
// pages were asked for.  The bytes waiting for the threads stay bounded.
class BatchReportPageWriter {
public:
    struct Result {
        StrStore path;
        int64_t page = 0;
        bool opened = false; // its temporary file was made
        bool ok = false;     // written whole, under the temporary name temp
        int error = 0;       // else the system's error number, when known
        QByteArray temp;
        int64_t size = 0, mtimeMs = 0;
    };
    BatchReportPageWriter() = default;
    ~BatchReportPageWriter();
    BatchReportPageWriter(const BatchReportPageWriter &) = delete;
    BatchReportPageWriter &operator=(const BatchReportPageWriter &) = delete;
    // Starts a page (every page starts with a byte-order mark).
    void begin(const StrStore &path, int64_t page);
    bool isOpen() const { return m_open; }
    // Bytes in the page's encoding (UTF-8, lines ending CR LF).
    void append(const char *bytes, qsizetype size);
    // The same taken over as they are: a section's bytes go to the writing
    // thread without a copy (copying them cost the page maker more than the
    // rest of a page).
    void appendOwned(QByteArray &&bytes);
    void commit();
    // The page is dropped: no file, no result.
    void cancel();
    // What became of the pages finished since the last call; wait: of every
    // page asked for.
    std::vector<Result> results(bool wait);

private:
    struct Op {
        enum Kind { BEGIN, BYTES, COMMIT, CANCEL } kind;
        uint64_t seq = 0; // the page's number in the order asked for
        StrStore path;
        int64_t page = 0;
        std::vector<QByteArray> pieces; // written in one call
        qsizetype size = 0;             // of pieces
    };
    static constexpr qsizetype kMaxQueued = 8 * BatchReportFileWriter::kWriteChunk;
    static constexpr int kLanes = 2;
    // A thread and the page it writes.
    struct Lane {
        BatchReportFileWriter file;
        Result page;
        std::deque<Op> ops;
        std::condition_variable wake;
        std::thread thread;
    };
    void push(Op &&op, bool wake);
    // The gathered bytes and pieces go to the thread.
    void pushBytes(bool wake);
    // The gathered bytes become a piece.
    void sealBytes();
    void run(Lane &lane);
    // One operation, on the lane's thread (or inline without one); a
    // finished page's result.
    std::optional<Result> perform(Lane &lane, Op &op);
    // A page's end (its result, or none when cancelled), under m_mutex:
    // results go out in page order.
    void finished(uint64_t seq, std::optional<Result> &&result);
    std::mutex m_mutex;
    std::condition_variable m_done;
    Lane m_lanes[kLanes];
    int m_lane = 0;                                    // the lane of the page being made
    uint64_t m_seq = 0;                                // the page being made (numbered from 1)
    uint64_t m_given = 0;                              // pages whose end has gone to m_results
    std::map<uint64_t, std::optional<Result>> m_ended; // ended out of order
    qsizetype m_queuedBytes = 0;
    size_t m_unfinished = 0;         // operations queued and not yet done
    std::vector<QByteArray> m_spare; // byte buffers back from the thread, kept for reuse
    std::vector<Result> m_results;
    bool m_stop = false;
    bool m_inline = false; // no thread could be started
    QByteArray m_bytes;    // the page's bytes not yet handed to the thread
    // Pieces before them, not yet handed over either.
    std::vector<QByteArray> m_pieces;
    qsizetype m_piecesSize = 0;
    bool m_open = false;
};

struct BatchReport::Impl {
    BatchReport &r;
    explicit Impl(BatchReport &report) : r(report) {}

    // --- set-up state ---------------------------------------------------------------------------
    bool useExternalCSS = false;
    StrStore cssLink;
    std::optional<StrStore> footer; // _JOB.report.footer
    StrStore footer2;
    // A `_JOB.report` integer as it stands now (missing: the given value).
    int64_t jobInt(const char16_t *key, int64_t missing) const
    {
        return r.m_settings.jobInt ? r.m_settings.jobInt(key, missing) : missing;
    }
    std::unique_ptr<StrStore> scriptsHtml;
    std::vector<StrStore> scriptCopies; // full paths copied beside the report
    // The report's files written whole and kept under their temporary names
    // until the report is complete: then they are renamed in, page set for
    // page set, and the old files the new report does not write go.  Until
    // then the previous report stays whole; a run that ends before (a kill,
    // a full disk) leaves it as it was.
    struct StagedFile {
        QByteArray temp;
        StrStore path;
        bool root = false; // the root page or the single file
        int64_t size = 0, mtimeMs = 0;
    };
    std::vector<StagedFile> staged;
    bool stagingFailed = false; // a file of the new report could not be written
    void stage(StagedFile &&file) { staged.push_back(std::move(file)); }
    // Renames the staged files in (nothing when a file failed), then deletes
    // the old files listed in oldFiles; each step's failures are counted and told.
    void publish();
    void discardStaged();
    // Old report files that may go once the new report is in: the previous
    // manifest's files of the page name rule, as the manifest left them.
    struct OldFile {
        QString path;
        int64_t size, mtimeMs;
    };
    std::vector<OldFile> oldFiles;
    bool deleteOldFiles = false;
    StrStore oldPattern;
    void deleteOld();
    // Temporary report files that runs killed while writing left beside the report.
    void sweepStaleTemporaries(const QString &folder);
    ~Impl();
    struct ManifestEntry {
        StrStore name; // without folder
        int64_t size = 0;
        int64_t mtimeMs = 0;
    };
    std::vector<ManifestEntry> previousManifest;
    QSet<QString> previousNames; // of previousManifest
    QSet<QString> writtenPaths;  // of r.m_written
    // Size and modification time of the pages as their writer left them, for
    // the manifest (by full path).
    QHash<QString, std::pair<int64_t, int64_t>> writtenStats;
    bool hadManifest = false;

    // --- run material ----------------------------------------------------------------------------
    std::mutex dataMutex; // targetData, from the engine workers
    std::unordered_map<const BatchWizTargetClass *, BatchReportTargetData> targetData;
    // Sections wait from the engine work until their page is written: in
    // memory up to Settings::sectionMemory bytes, past that in a spool file
    // (private temporary folder), so memory does not grow with the number
    // of targets.  (Writing to the spool and reading it back cost the report
    // more than the rest of a section's making on a job of a few thousand.)
    // A section is spooled as the bytes its page will hold, so the report
    // phase copies them into the page without decoding them.
    std::mutex spoolMutex;
    std::unique_ptr<QTemporaryFile> spool;
    bool spoolTried = false;
    // The spool's end: a section's place is taken under spoolMutex and its
    // bytes written there after it is released, so the engine workers do
    // not take turns at the file (the report phase reads once they are done).
    int64_t spoolEnd = 0;
    int64_t heldBytes = 0; // sections in memory, under spoolMutex
    void spoolSection(BatchWizTargetClass &t);
    // The section's lines (none when it has none) appended to bytes as its page holds them.
    void encodeSection(QByteArray &bytes, BatchWizTargetClass &t);
    // A section's bytes, held or spooled, replace its lines.
    void keepSection(BatchWizTargetClass &t, QByteArray &&bytes);
    // Type names and flag labels of messages, escaped and encoded (asked of
    // the source once a report).
    std::mutex nameMutex;
    std::map<std::pair<int32_t, int64_t>, QByteArray> names;
    const QByteArray &nameBytes(BatchReportMessageSource &src, int32_t id, int64_t value);
    // Writes a target's spooled or held section (data: its material, or
    // null) to the page; false when it has none.
    bool writeSpooledSection(BatchReportTargetData *data);
    // Pages take their sections in about the order they were spooled: the
    // spool is read a window at a time, not a section at a time.
    static constexpr int64_t kSpoolWindow = 1 << 20;
    QByteArray spoolWindow;
    int64_t spoolWindowStart = 0;

    // --- report phase ------------------------------------------------------------------------------
    std::vector<BatchWizTargetClass *> targets; // the job's list
    std::map<int64_t, std::vector<BatchWizTargetClass *>> pageMap;
    uint64_t reportedTargetCount = 0;
    uint64_t compiledTargetCount = 0;
    int64_t currentPage = 0;
    BatchReport::Totals totals;
    std::vector<StrStore> important;
    std::vector<std::unique_ptr<BatchReportByMsg>> byMsg;
    bool byMsgReady = false;
    int64_t dupTitleCount = -1, dupMetaCount = -1;
    bool dupTargetsRemoved = false;
    struct PageVar {
        BatchWizTargetClass *target;
        const StrStore *title, *description;
        const BatchReportTargetData *data;
    };
    std::vector<PageVar> pageVars;
    // Master-link records: four fields each, so a name with a line break
    // stays one record.  A record names its texts by their number in
    // mlrTexts, which holds each distinct text once (a document's name is
    // on every record of its links, a status on thousands).
    struct MlrRecord {
        uint32_t status, link, document;
        uint64_t count;
    };
    // Open addressing over numbers (number + 1 a cell, 0 free), for the
    // texts and the records below: a lookup is a probe or two in one array.
    struct MlrSlots {
        std::vector<uint32_t> cells;
        // The cell where number's entry is or goes; same(n) tells an entry equal.
        template <typename Same>
        uint32_t &find(uint64_t hash, Same same)
        {
            const size_t mask = cells.size() - 1;
            for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask)
                if (cells[i] == 0 || same(cells[i] - 1)) return cells[i];
        }
        // Before adding the count-th entry: grows the table (hashOf(n) for entry n).
        template <typename HashOf>
        void reserveFor(size_t count, HashOf hashOf)
        {
            if (count * 2 < cells.size()) return;
            std::vector<uint32_t> old(std::max<size_t>(1024, cells.size() * 2), 0);
            old.swap(cells);
            const size_t mask = cells.size() - 1;
            for (uint32_t s : old) {
                if (s == 0) continue;
                size_t i = size_t(hashOf(s - 1)) & mask;
                while (cells[i] != 0)
                    i = (i + 1) & mask;
                cells[i] = s;
            }
        }
    };
    struct MlrTexts {
        std::vector<StrStore> texts;
        std::vector<uint64_t> hashes; // of texts
        MlrSlots index;
        uint32_t intern(const StrStore &text);
    };
    MlrTexts mlrTexts;
    // The kept heading href of a document's text (by number), when known.
    std::vector<std::optional<StrStore>> mlrDocumentHref;
    bool keepHeadingHref() const;
    struct MlrList {
        std::vector<MlrRecord> records;
        MlrSlots index;
        void add(const MlrRecord &rec);
        bool empty() const { return records.empty(); }
    };
    MlrList mlrBad, mlrWarning;
    // A link record's text numbers (by recordId), and where the target being
    // written (mlrTargetSerial) listed it among its bad [0] and warning [1] links.
    struct MlrRecordTexts {
        uint32_t status = 0, link = 0;
        uint64_t serial[2] = {0, 0};
        uint32_t at[2] = {0, 0};
    };
    // What the report keeps of a link record (by recordId): its texts'
    // numbers, and its row in the link tables from the address cell on.
    // Found by open addressing: every occurrence of a link asks.
    struct RecordEntry {
        uint64_t id = 0;
        MlrRecordTexts texts;
        bool hasTexts = false, hasRow = false;
        QByteArray rowTail;
    };
    std::vector<RecordEntry> recordEntries;
    MlrSlots recordIndex;
    size_t rowTailCount = 0;
    uint32_t recordEntry(uint64_t id); // its index in recordEntries, added when new
    uint64_t mlrTargetSerial = 0;
    std::vector<MlrRecord> mlrDistinct[2]; // the target's, reused
    int64_t mlrBadCount = 0, mlrWarningCount = 0;
    bool mlrOn = false;
    int64_t reportStartMs = 0, dupTick = 0;
    bool rootWritten = true;

    // hrefFor of the link texts the pages repeat (every occurrence of a
    // link, the master link report's documents); cleared when it grows large.
    // Looked up by a view of the text: a hit makes no copy of it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
    };
    std::unordered_map<std::u16string, StrStore, TextHash, std::equal_to<>> hrefCache;
    const StrStore &hrefOf(const StrStore &text);
    StrStore &linkHtml(StrStore &out, const StrStore &text, bool asLink);
    // linkHtml of a link table's address as a link, made valid, in the page's
    // bytes; kept like hrefCache.
    std::unordered_map<std::u16string, QByteArray, TextHash, std::equal_to<>> linkBytesCache;
    const QByteArray &linkBytesOf(const StrStore &text);

    // --- the page being compiled -------------------------------------------------------------------
    BatchReportLines out;
    BatchReportLines foot; // the page's foot after its navigation bar
    bool footMade = false;
    StrStore titlePrefix, navBar, title;
    StrStore fileName;
    bool prepared = false;
    BatchReportPageWriter writer;

    // files and names (wiz_BatchReportFiles.cpp)
    bool isOurs(const StrStore &path) const;
    void writeManifest();
    bool copyBeside(const QString &from, const StrStore &to);
    void recordWritten(const StrStore &path);
    bool flushOut(); // out appended to the page file
    void finishPage();
    // Tells what became of the pages written so far (wait: of every page).
    void takeWriteResults(bool wait);
    void addLine(uint32_t type, const StrStore &text, uint32_t flags);

    // page plan, head and foot (wiz_BatchReportPage.cpp)
    void assignPages();
    bool shouldAddReport(const BatchWizTargetClass &t) const;
    void compilePage();
    void prepareHead();
    // The head before the title's prefix, and after it.
    void getReportHead(StrStore &outText, StrStore &after);
    QByteArray headStart, headEnd; // encoded once a run
    bool headMade = false;
    void getReportFoot();
    const StrStore &getScripts();
    void addFooterLine(BatchReportLines &store, unsigned flags);
    QByteArray targetFooter; // addFooterLine's line without flags, encoded
    void grandTotals(StrStore &outText);
    void summary();
    StrStore &sectionLink(StrStore &outText, const BatchWizTargetClass &t);
    int64_t pageOf(const BatchWizTargetClass &t) const;
    // The report phase's targets, each with its page and its material, found
    // by a probe or two in one array: the phase asks for them several times a
    // target, and a node-based map costs a cache miss or more each time.
    struct PlanSlot {
        const BatchWizTargetClass *target = nullptr; // null: free
        int64_t page = -1;                           // -1: none
        BatchReportTargetData *data = nullptr;       // null: none (yet)
    };
    std::vector<PlanSlot> plan;
    size_t planCount = 0;
    PlanSlot *planSlot(const BatchWizTargetClass *t, bool add);
    const PlanSlot *planSlot(const BatchWizTargetClass *t) const;
    // targetData's entry for t, or null.
    BatchReportTargetData *dataOf(const BatchWizTargetClass &t) const;
    // The job's targets in queue order with their material (null when none),
    // gathered once: the by-message and duplicate pages walk it.
    std::vector<std::pair<BatchWizTargetClass *, BatchReportTargetData *>> queueOrder;
    // getReportPage_Work's link to each numbered page (0 the root), made once.
    std::vector<std::optional<StrStore>> pageLinks;
    const StrStore &pageLink(int64_t page);
    StrStore defaultStyle;           // the head's style element, made once
    StrStore headText;               // reused page after page
    BatchReportLines summaryEntries; // summary()'s other reports, reused page after page

    // sections (wiz_BatchReportSection.cpp)
    void reportLink(BatchWizTargetClass &t, BatchReportTargetData *data); // data: t's, or null
    void linkTable(BatchWizTargetClass &t, BatchReportTargetLinks &links);
    QByteArray linkTableBytes; // the target's link table (ends its line); reused
    void linkMaster(BatchWizTargetClass &t, BatchReportTargetLinks &links);
    void releaseTarget(BatchWizTargetClass &t, BatchReportTargetData *data);

    // special pages (wiz_BatchReportSpecial.cpp)
    void buildByMsg();
    void byMessage();
    void importantMessages();
    void duplicates(int kind);
    void masterLinks();
};
