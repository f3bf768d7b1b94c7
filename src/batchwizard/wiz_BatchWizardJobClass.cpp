// One run of the batch checker: initialisation, folder expansion, the passes
// of the control thread, the FIFO queue and its engine workers, the engine
// work of one target, and the end of the run.
#include "batchwizard/wiz_BatchWizardJobClass.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "app/KyShippedData.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "base/helpers/PathProcessorW.h"
#include "base/strings/IntStoreW.h"
#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/text/KyUnicode.h"
#include "base/text/TextBridge.h"
#include "base/url/KyURL.h"
#include "base/values/TimeDateClassW.h"
#include "batchwizard/wiz_BatchJobDownloads.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/EditorLinkStore.h"
#include "engine/include/qv_engine_abi.h"
#include "platform/KyCrt.h"
#include "platform/KyFileName.h"
#include "platform/KyMemoryStream.h"
#include "platform/KyPhaseLog.h"

namespace {
using T = BatchWizTargetClass;
using P = BatchJobProgress;

// The control thread sorts followed links in among targets whose flag words
// workers change as they finish them: that change is atomic, as the sort's read is.
// True when this call marked the target.
bool markProcessed(T *t)
{
    // Of several calls on one target, the one that finds the bit clear gets true, so a caller that
    // adds to processedCount on true counts a target once. go_Tool marks its target and
    // process_SingleTarget marks it again: the second call returns false and adds nothing. Relaxed
    // order makes the bit itself atomic but orders no other data between threads.
    const uint32_t old =
        std::atomic_ref<uint32_t>(t->TargetFlags).fetch_or(T::FLAG_PROCESSED, std::memory_order_relaxed);
    return !(old & T::FLAG_PROCESSED);
}

// These three tools share the go_Validate path, may take web addresses as targets, write a report
// and are held to targetLimit. The other tools go through go_Tool and get none of that.
bool isReportTool(int32_t tool)
{
    return tool == BatchWizClass::TOOL_VALIDATE || tool == BatchWizClass::TOOL_LINK_CHECK ||
           tool == BatchWizClass::TOOL_SPELL_CHECK;
}

// Both texts bring their own leading space. With the texts used for the initial targets, 1 gives
// "1 initial target to process.", while 0 and 2 both take the plural form.
StrStore plural(uint64_t n, const char16_t *one, const char16_t *many)
{
    StrStore s;
    s << n << (n == 1 ? one : many);
    return s;
}

// A local file's identity for the run: its canonical path (symbolic links,
// ".", ".." and repeated separators resolved, relative to the working
// folder), or for a file that does not exist the cleaned absolute path.
std::u16string canonicalPath(const StrStore &path)
{
    // realpath needs the file to exist, so a missing file takes the second way, which works on the
    // text alone and leaves symbolic links inside the path as they are spelled. Two names of one
    // existing file give the same string here, which is what lets takeLocalFileOnce recognise
    // them.
    const QString text = toQString(path);
    char resolved[PATH_MAX];
    if (::realpath(KyFileName::encode(text).constData(), resolved))
        return KyFileName::decode(resolved, qsizetype(std::strlen(resolved))).toStdU16String();
    return QDir::cleanPath(QDir::current().absoluteFilePath(text)).toStdU16String();
}

// Whether the path names a folder; when the system could not tell (other
// than for a missing path), why.
bool isFolder(const QString &path, QString &why)
{
    // stat follows symbolic links, so a folder target that is itself a link to a folder is
    // expanded. For a missing path, why stays empty and expandFolder then asks whether the folder
    // exists instead of quoting the system.
    struct stat st;
    if (::stat(KyFileName::encode(path).constData(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != ENOENT && errno != ENOTDIR) why = qt_error_string(errno);
    return false;
}

// One entry of a folder as the file system gives it.
struct FolderEntry {
    QString name;        // decoded without loss (KyFileName)
    bool folder = false; // a folder itself, not a symbolic link to one
    bool file = false;   // a regular file, also through a symbolic link
    qint64 modifiedMs = 0;
};

// The folder's entries sorted by name; false with the system's reason when
// it cannot be listed.
bool listFolder(const QString &path, std::vector<FolderEntry> &out, QString &why)
{
    QByteArray native = KyFileName::encode(path);
    DIR *dir = ::opendir(native.constData());
    if (!dir) {
        why = qt_error_string(errno);
        return false;
    }
    // Entry names are joined straight onto this text: "/a" becomes "/a/" and then "/a/x.html",
    // while the root "/" already ends in a separator and stays as it is.
    if (!native.endsWith('/')) native += '/';
    // readdir returns null both at the end of the folder and on a read error, and errno alone
    // tells them apart. It is cleared here, and again after each entry because the stat calls
    // below may set it, for example on a dangling link.
    errno = 0;
    while (const dirent *d = ::readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
        const QByteArray full = native + d->d_name;
        FolderEntry e;
        e.name = KyFileName::decode(d->d_name, qsizetype(std::strlen(d->d_name)));
        struct stat st;
        // lstat does not follow links, so a symbolic link to a folder is not taken for a folder,
        // and a link that points back up the tree cannot send the expansion round in a circle.
        // Such a link is no regular file for the stat below either, so the entry keeps both marks
        // false and expandFolder passes over it.
        if (::lstat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            e.folder = true;
        } else if (::stat(full.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            e.file = true;
            // Seconds and nanoseconds are brought to milliseconds: 1 s and 500000000 ns give 1500.
            // expandFolder compares this with the current time for the limit in days.
            e.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        }
        out.push_back(std::move(e));
        errno = 0;
    }
    // Kept before closedir, which may change errno itself. After a read error out still holds the
    // entries read so far, and the caller drops them because the result is false.
    const int readError = errno;
    ::closedir(dir);
    if (readError) {
        why = qt_error_string(readError);
        return false;
    }
    // Sorted by name, so a run is repeatable.
    std::sort(out.begin(), out.end(), [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    return true;
}

// Values for QVE_JOB_INPUT_KIND. validateSteps sets the first for a local file and the second for
// an open document whose lines are already in the engine job; a downloaded page sets neither, as
// its body goes into the job's buffer.
constexpr int32_t INPUT_FILE = 1, INPUT_LINES = 2;
// The batch checker's start of the engine's link checker (no notify window).
constexpr unsigned kGoLinkCheckBatch = 0x31;
// Link-checker threads while the progress display is on.
constexpr int32_t kLinkCheckProgressThreads = 10;
// updateLinkArray flags: count again, do not read the engine, the master store's pull.
constexpr unsigned kUpdateLinksForce = 0x2, kUpdateLinksCountOnly = 0x8, kUpdateLinksMaster = 0x10;
// Error numbers that start progress lines, and the flags of such a line.
constexpr const char16_t *kErrJobRun = u"2011020700", *kErrTargetRun = u"2011020701";
constexpr const char16_t *kErrTargetOutOfMemory = u"2011031500";
constexpr const char16_t *kErrRunOutOfMemory = u"2011032000", *kErrRun = u"2011032001";
constexpr const char16_t *kErrJobThread = u"2011031502", *kErrUpdateArray = u"2011120600";
constexpr const char16_t *kErrFinalize = u"2011112800";
constexpr const char16_t *kErrMainPhase = u"2011061703", *kErrWorkerEscaped = u"2011031800";
// Shared by the lines that begin with an error number. The number comes first in each such line,
// so one failure can show several numbers, one from each level that passed it on.
constexpr uint32_t kErrorLineFlags = P::LINE_FLUSH | P::LINE_ERROR | P::LINE_PLAIN;
constexpr const char16_t *kWorkerExceptionCaption = u"Vidar Ozidov Job Exception (DLL Work Thread) (v21.0400)";
constexpr const char16_t *kJobExceptionCaption = u"Vidar Ozidov Job Exception (v21.0400)";
constexpr const char16_t *kReportProblemRequest =
    u"Please report this problem, with the text above, to support@trinavel.example.";
// Engine job types as QVE_JOB_TYPE takes them. For the validator validateSteps chooses among the
// first three for each target; link checking and spell checking use a fixed type.
constexpr int32_t JOBTYPE_HTML = 6, JOBTYPE_CSS = 10, JOBTYPE_JS = 14, JOBTYPE_LINKS = 8, JOBTYPE_SPELL = 9;
// The engine's job type of each tool (1-11); the report tools run go_Validate.
constexpr int32_t kToolJobTypes[] = {JOBTYPE_HTML,     QVE_TOOL_UPPERCASE, QVE_TOOL_LOWERCASE, QVE_TOOL_STRIP,
                                     QVE_TOOL_CONVERT, QVE_TOOL_TEMPLATE,  JOBTYPE_LINKS,      JOBTYPE_SPELL,
                                     QVE_TOOL_QUOTE,   QVE_TOOL_TIDY,      QVE_TOOL_TIDY2};
// The steps of a target's engine work, by the number its fault line starts with.
constexpr const char16_t *kStepValidate = u"2011032404", *kStepValidateRun = u"2011033101",
                         *kStepValidateRunError = u"2011033002", *kStepValidateLinks = u"2011033001",
                         *kStepValidateLinkCheck = u"2011033000", *kStepValResults = u"2011032402";

// Test hook: QUORVALE_TEST_FAULT names one of the steps above, which then
// throws as a failing framework call would, so that tests can see where a
// fault is told.
void faultPoint(const char16_t *step)
{
    // The variable is read once, on the first call, and the language guards that initialisation
    // when several workers arrive together. Changing the variable later in the process has no
    // effect.
    static const QString wanted = qEnvironmentVariable("QUORVALE_TEST_FAULT");
    if (!wanted.isEmpty() && wanted == QStringView(step)) throw Exception(u"A fault made for a test.");
}
} // namespace

// The job takes copies of the options, so the run does not read the caller's objects afterwards,
// but it keeps sourceTargets as a pointer: that list must outlive the run, which reads it at the
// start and writes results into it at the end. The source spread is accepted from 1 to 5000; 0 or
// 5001 both become 150.
BatchWizardJob::BatchWizardJob(KyBatchWizardWindow *window, const BatchWizClass &options,
                               const batchwizclass2 *listOptions, BatchWizTargetArray *sourceTargets, unsigned start)
    : jobType(options.Tool), optionFlags(options.Flags40), optionFlags2(options.Flags2), startFlags(start),
      targetLimit(uint64_t(options.TargetListLimit)),
      sourceSpread(options.ReportSourceSpread >= 1 && options.ReportSourceSpread <= 5000 ? options.ReportSourceSpread
                                                                                         : 150),
      jobSubtypeIndex(options.JobSubtypeIndex), m_window(window), m_sourceTargets(sourceTargets),
      m_progress(window, options.Flags40, options.Flags2), m_workerCount(1)
{
    m_options = options;
    if (listOptions) {
        m_listOptions = std::make_unique<batchwizclass2>();
        *m_listOptions = *listOptions;
    }
    // User functions need a list that names a functions file, and they are left out of a run over
    // open documents. This has to be known before the next line, because it decides the number of
    // workers.
    m_functionsActive = m_listOptions && m_listOptions->functionsFile.isNotEmpty() && !(start & START_OPEN_DOCUMENTS);
    m_workerCount = workerCount(m_functionsActive);
    m_script = std::make_unique<BatchJobScript>(
        m_progress, [this] { return isAborted(); }, -1);
    // Owned by the job through a plain pointer. Link records are created with it, so the
    // destructor deletes it after the occurrences and the records are gone.
    m_linkSupport = new EditorLinkStoreSupport;
    // The program's configuration is made here, on the thread that owns it,
    // never by the job's thread: the window reads the handle meanwhile.
    if (prg && KyEngine::isBound()) configHandle = prg->cfghandle();
    if (prg && prg->iface)
        m_siteWideCredentials = (prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::SEND_UP_DOMAIN_MATCH_ONLY) != 0;
}

// Teardown goes from the users to what they use: workers are told to stop and joined, then
// downloads, the engine handle, the targets' occurrences, the link records and last the link
// support. Moving a step earlier would pull something away from code or objects that still refer
// to it.
BatchWizardJob::~BatchWizardJob()
{
    // Workers are joined by the run; a job deleted early still waits for them.
    setStopDLLProcessing();
    for (auto &w : m_workers)
        w->wait();
    m_downloads.reset();
    // A negative engineHandle means the job has no handle of its own, and the engine calls fall
    // back on configHandle. That one comes from the program's configuration and is not freed here.
    if (engineHandle >= 0 && KyEngine::isBound()) KyEngine::PMQFreeHandle(engineHandle, 0);
    // The targets' occurrences point into the master store; its records into the support.
    for (uint64_t i = 0; i < targets.size(); ++i)
        if (T *t = targets.at(i)) t->Links.reset();
    releaseLinkRecords();
    delete m_linkSupport;
}

int BatchWizardJob::workerCount(bool functionsActive)
{
    // User functions run in the order the targets are processed: one worker keeps it.
    if (functionsActive) return 1;
    // At least one worker is needed: mainPhase reads a running count of 0 as the end of the engine
    // work and would leave its loop without queueing a target.
    return std::max(1, QThread::idealThreadCount());
}

// ---- waits ------------------------------------------------------------------------------------

void BatchWizardJob::wake()
{
    // The serial is raised under the lock, and waitMs compares it with the value it saw on entry.
    // A real wake is thereby told from a spurious return of the condition variable.
    std::lock_guard<std::mutex> lock(m_waitMutex);
    ++m_wakeSerial;
    m_wake.notify_all();
}

void BatchWizardJob::controlChanged() { wake(); }

// Returns true when woken and false when the time ran out. A wake given before the lock is taken
// here goes unnoticed, so callers test their own condition in a loop and rely on ms as the longest
// delay until the next test.
bool BatchWizardJob::waitMs(int ms)
{
    std::unique_lock<std::mutex> lock(m_waitMutex);
    const uint64_t serial = m_wakeSerial;
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_wakeSerial != serial; });
}

// ---- patterns and admission -----------------------------------------------------------------------

void BatchWizardJob::setString(int list, const char16_t *text)
{
    // A null text leaves the list as it was. Lists 1, 3, 4 and 5 append to what they hold, whereas
    // list 2 is replaced on each call.
    if (!text) return;
    constexpr unsigned split = StringArrayStore::SPLIT_SKIP_EMPTY | StringArrayStore::SPLIT_TRIM;
    switch (list) {
    case 1: excludeStrings.setArrayFromString_Append(text, u';', split); break;
    case 3: excludeLinkStrings.setArrayFromString_Append(text, u';', split); break;
    case 4: checkOnlyLinkStrings.setArrayFromString_Append(text, u';', split); break;
    case 5: processOnlyStrings.setArrayFromString_Append(text, u';', split); break;
    case 2: {
        // The three outcomes exclude each other: an empty text sets STATE_NONE_CI, a lone "*" sets
        // STATE_ALL_CI, and anything else is cut into patterns with both bits clear. Both bits are
        // cleared first so that the mode of an earlier text does not stay in force.
        ciTargetStrings.clear();
        stateFlags &= ~(STATE_ALL_CI | STATE_NONE_CI);
        if (!text[0]) {
            stateFlags |= STATE_NONE_CI;
        } else if (text[0] == u'*' && !text[1]) {
            stateFlags |= STATE_ALL_CI;
        } else {
            const char16_t *p = text;
            while (*p) {
                // Runs of separators are skipped, so "a*;;b" gives the two patterns "a*" and "b".
                // Unlike the split used for the other lists, this one does not trim spaces around
                // a pattern.
                while (*p == u';')
                    ++p;
                const char16_t *e = p;
                while (*e && *e != u';')
                    ++e;
                if (e > p) ciTargetStrings.emplace_back(p, e, 0);
                p = e;
            }
        }
        break;
    }
    default: break;
    }
}

bool BatchWizardJob::isTargetCI(const StrStore &address) const
{
    // The word is loaded once so that both tests see the same state. A true answer makes
    // addFLLinks look for the address a second time without regard to case.
    const uint32_t s = stateFlags.load();
    if (s & STATE_NONE_CI) return false;
    if (s & STATE_ALL_CI) return true;
    for (const StrStore &p : ciTargetStrings)
        if (address.matchWW_WithLength(p.c_str(), p.length())) return true;
    return false;
}

bool BatchWizardJob::canAdd(const StrStore &address, const BatchWizTargetClass *target, bool linkNoFollow)
{
    // An empty process-only list admits everything; an exclude match then refuses, and the option
    // to skip no-follow links refuses as well. The hook receives this verdict together with the
    // no-follow state and has the last word, since its answer is what is returned.
    bool admitted = processOnlyStrings.size() == 0 || processOnlyStrings.isMatchWW(address);
    if (admitted) admitted = !excludeStrings.isMatchWW(address);
    const bool noFollow = linkNoFollow || (target && (target->TargetState & T::STATE_NOFOLLOW));
    if (m_listOptions && (m_listOptions->optionflags & batchwizclass2::OPT_SKIP_NOFOLLOW) && noFollow) admitted = false;
    return hookTargetCanAdd(address, admitted, noFollow);
}

bool BatchWizardJob::canAdd(const BatchWizTargetClass &target)
{
    // The patterns are matched against the full target text rather than the stored Target alone.
    // Passing the target along lets its own no-follow state count in the verdict.
    StrStore full;
    target.getFullTarget(full);
    return canAdd(full, &target);
}

// The result has two readings. With ADD_RETURN_TARGET it is the new target's address as an
// integer, or 0 when the target was already there or was turned down in the dialog; without it, it
// is one of the ADD_ codes. The new target belongs to the list once inserted, and on the earlier
// returns it is freed here.
intptr_t BatchWizardJob::addTarget(BatchWizardJob *job, BatchWizTargetArray &list, const char16_t *text, unsigned flags,
                                   KyBatchWizardWindow *window, uint32_t flags40)
{
    if (!text) return ADD_NO_TEXT;
    constexpr unsigned kinds = ADD_PATH | ADD_ASK | ADD_FILE | ADD_FOLDER | ADD_URL | ADD_SUBFOLDERS;
    // Only the bits that tell the kind of target are handed to getNewTarget; the rest steer this
    // method. ADD_ASK is no kind of its own, so it is exchanged for NEW_PATH.
    unsigned newFlags = flags & kinds;
    if (newFlags & ADD_ASK) newFlags = (newFlags & ~ADD_ASK) | T::NEW_PATH;
    std::unique_ptr<T> t(T::getNewTarget(nullptr, text, nullptr, newFlags | T::NEW_NO_ROW));
    if (!t) return ADD_NO_TARGET;
    // The list must already be sorted by the same function. The position found is compared once
    // more before it counts as a match, so an index that merely points near the place does not
    // pass for a duplicate.
    const int64_t at = list.searchBinary(t.get(), &T::sortFunction);
    const bool present = at >= 0 && uint64_t(at) < list.size() && T::sortFunction(t.get(), list.at(at)) == 0;
    bool add = false;
    // The first kind that matches decides: ADD_PATH, then ADD_ASK, then a file, folder or address.
    // ADD_ALWAYS is looked at in the last branch alone, so it is the one way a second equal target
    // gets into the list here.
    if (flags & ADD_PATH) {
        add = !present;
    } else if (flags & ADD_ASK) {
        add = !present;
        if (add && (flags & ADD_DIALOG) && window && window->WizardPopupShow(t.get(), 3) == 1)
            return (flags & ADD_RETURN_TARGET) ? 0 : ADD_DISCARDED;
    } else if (flags & (ADD_FILE | ADD_FOLDER | ADD_URL)) {
        add = !present || (flags & ADD_ALWAYS);
    }
    if (!add) {
        if (present && (flags & ADD_TELL_EXISTS) && window) window->tellTargetExists(StrStore(text));
        return (flags & ADD_RETURN_TARGET) ? 0 : ADD_PRESENT;
    }
    if ((flags & ADD_FOLDER_DEFAULTS) && (t->TargetFlags & T::FLAG_FOLDER) &&
        (flags40 & BatchWizClass::F40_FOLDER_SUBFOLDERS))
        t->TargetFlags |= T::FLAG_SUBFOLDERS;
    if (flags40 & BatchWizClass::F40_FOLLOW_LINKS_ON_ADD)
        t->setTargetFlag(T::FLAG_FOLLOW_LINKS, true, T::TF_DEFAULT_LIMIT);
    (void)job;
    // Ownership leaves the smart pointer before the insertion, which keeps the list in the order
    // that the binary search above depends on. The plain pointer is kept because the caller may
    // want it as the result.
    T *raw = t.release();
    T::insertSorted(list, raw);
    if (list.size() == 1 && window && !(flags & ADD_NO_ROW)) window->WizardPopupAutoSizeClickAux(1);
    return (flags & ADD_RETURN_TARGET) ? reinterpret_cast<intptr_t>(raw) : ADD_ADDED;
}

// ---- credentials ------------------------------------------------------------------------------------

void BatchWizardJob::addUsernamePasswordPath(const BatchWizTargetClass &t)
{
    // A target without a request still gets an entry, with an empty name and password. The local
    // empty string lives until the call below has returned, which the references passed to it
    // need.
    const StrStore empty;
    addUsernamePasswordPath(t.Request ? t.Request->getUsername() : empty, t.Request ? t.Request->getPassword() : empty,
                            t);
}

void BatchWizardJob::addUsernamePasswordPath(const StrStore &user, const StrStore &password,
                                             const BatchWizTargetClass &t)
{
    StrStore address, prefix;
    t.getFullTarget(address);
    // The target's folder, or its site's root as the document link check has it.
    PathProcessorW::getAbsolutePathFromRelative(prefix, address.c_str(), m_siteWideCredentials ? u"/" : u"./",
                                                PathProcessorW::URL_MODE | PathProcessorW::ABS_BASE_IS_FILE);
    // One entry is kept for each prefix, compared without regard to case. The first target to name
    // a prefix wins, and a later one with other credentials for the same folder changes nothing.
    for (const auto &e : authEntries)
        if (e->path.length() == prefix.length() && e->path.matchNoCase(prefix.c_str())) return;
    auto entry = std::make_unique<BatchWizardAuthInfo>();
    KyAuthStore::setWiped(entry->userName, user);
    KyAuthStore::setWiped(entry->password, password);
    entry->path = prefix;
    authEntries.push_back(std::move(entry));
}

const BatchWizardAuthInfo *BatchWizardJob::getAuthInfoForLink(const StrStore &link) const
{
    // Entries are tried in the order they were added and the first prefix that fits answers. An
    // address that does not parse gets no credentials. The pointer returned is owned by
    // authEntries; as each entry is allocated separately, it stays valid when more entries are
    // added.
    KyURL url;
    if (!url.parse(link.c_str())) return nullptr;
    for (const auto &e : authEntries)
        if (url.matchesOriginAndPathPrefix(e->path.c_str())) return e.get();
    return nullptr;
}

const BatchWizardAuthInfo *BatchWizardJob::getAuthInfoForLink(const EditorLinkStore_Main *link)
{
    return link ? getAuthInfoForLink(link->getLink()) : nullptr;
}

// The address must match the check-only list, if there is one, and must miss the exclude list; the
// hook may then overrule either way. Permission is also marked on the record, where
// feedReportLinks reads it for the report, and a refusal leaves the mark as it was.
bool BatchWizardJob::canLinkCheck(EditorLinkStore_Main *link)
{
    if (!link) return false;
    const StrStore &address = link->getLink();
    bool allowed = (checkOnlyLinkStrings.size() == 0 || checkOnlyLinkStrings.isMatchWW(address)) &&
                   !excludeLinkStrings.isMatchWW(address);
    allowed = hookLinkCanLinkCheck(*link, allowed);
    if (allowed) link->flags |= EditorLinkStore_Main::FLAG_CAN_CHECK;
    return allowed;
}

// ---- links to follow ------------------------------------------------------------------------------

namespace {
bool inList(const StrStore &item, const StrStore &list)
{
    return KyStuff::getStringListIndex(item.c_str(), list.c_str(), KyStuff::LIST_SEARCH) >= 0;
}

// A followed link in the one form it is judged by and then opened or
// requested in, and that form written as a URL (escaped only where needed,
// and fully escaped).  A local link is its decoded path with ".", ".." and
// doubled separators resolved, as it will be opened; a web link keeps its
// escaped delimiters ("%2F" is part of a name, not a separator) and has its
// dot segments resolved, as the request will carry it.  Judging the decoded
// text instead lets "..%2f" pass the limit and step out once opened.
struct FollowAddress {
    StrStore opened, url, encoded;
};

bool followAddress(bool fromWeb, const BatchWizardJob::FollowLink &link, FollowAddress &out)
{
    QUrl url;
    if (fromWeb) {
        const StrStore &written = link.absolute.isNotEmpty() ? link.absolute : link.decodedAbsolute;
        url = QUrl(toQString(written)).adjusted(QUrl::NormalizePathSegments);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            return false;
        out.opened = url.toString();
    } else {
        const StrStore &path = link.localPath.isNotEmpty() ? link.localPath : link.decodedAbsolute;
        // A local link has to be an absolute path here. Anything else is refused, since it could
        // not be compared with a limit or opened without knowing its folder.
        if (path.c_str()[0] != u'/') return false;
        const QString clean = QDir::cleanPath(toQString(path));
        out.opened = clean;
        url = QUrl::fromLocalFile(clean);
    }
    out.url = url.toString();
    out.encoded = QString::fromLatin1(url.toEncoded());
    return true;
}
} // namespace

// Tests run from the link's type and scheme through the limit, the patterns and the existence of a
// local file to the extension, and the first refusal ends them. out is meaningful when the answer
// is true. opened is filled as soon as the address has its final form, so a caller must not take a
// filled text for a yes.
bool BatchWizardJob::followDecision(const BatchWizTargetClass &from, const FollowLink &link, unsigned &out,
                                    StrStore *opened)
{
    out = 0;
    if (link.type.matchNoCase(u"img src")) return false;
    const StrStore &given = link.localPath.isNotEmpty() ? link.localPath : link.decodedAbsolute;
    if (given.isEmpty()) return false;
    // A page from the web never leads the run to a local file (nor to any
    // other scheme), as a redirect never does.
    if (from.isURL() &&
        (link.localPath.isNotEmpty() || !(given.beginsWithNoCase(u"http:", 5) || given.beginsWithNoCase(u"https:", 6))))
        return false;
    FollowAddress form;
    if (!followAddress(from.isURL(), link, form)) return false;
    const StrStore &address = form.opened;
    if (opened) *opened = address;
    // A target with no limit, or an empty one, holds its links to nothing at this step.
    // initializePart1 gives listed targets that follow links a limit of their own where one can be
    // derived.
    if (from.FLLimitTo && from.FLLimitTo->isNotEmpty()) {
        const StrStore &limit = *from.FLLimitTo;
        if (limit.beginsWithCase(StrStore(u"*:"))) {
            const StrStore rest(limit.c_str() + 2);
            const int64_t at = KyStuff::getStringStartIndexNoCase(address.c_str(), rest, 0);
            if (at < 0 || at > 6) return false;
        } else {
            // Local names differ by case here: a folder's limit holds only its own spelling.
            const auto under = [&](const StrStore &s) {
                return from.isURL() ? s.beginsWithNoCase(limit) : s.beginsWithCase(limit);
            };
            if (!under(address) && !under(form.url) && !under(form.encoded)) return false;
        }
    }
    // The patterns see the link as a URL, so a local file is matched with its file scheme in
    // front. The link's own no-follow mark goes along, as no target exists for it yet.
    if (!canAdd(form.url, nullptr, link.noFollow)) return false;
    // canAdd has refused such a link already, but its hook may have overruled that. Testing again
    // makes the option final for followed links.
    if (link.noFollow && m_listOptions && (m_listOptions->optionflags & batchwizclass2::OPT_SKIP_NOFOLLOW))
        return false;
    if (!from.isURL() && !PathProcessorW::isFileOrDir(address.c_str(), PathProcessorW::PATH_MODE)) return false;
    const bool ownMediaTypes = from.isURL() && from.FLMimeTypes && from.FLMimeTypes->isNotEmpty();
    // A null list falls back on the options' default. A list that exists but is empty is used as
    // it stands, so a target can switch the defaults off.
    const StrStore &noFollowExt = from.FLExtNoFollow ? *from.FLExtNoFollow : m_options.FollowLinksDefaultNoFollowExt;
    const StrStore &followExt = from.FLExtensions ? *from.FLExtensions : m_options.FollowLinksDefaultExt2;
    StrStore examined;
    PathProcessorW::getPathMinusAnchor(examined, address.c_str());
    StrStore noQuery;
    PathProcessorW::getPathMinusQuery(noQuery, examined.c_str());
    examined = noQuery;
    // The second round exists for session marks. In "page.html;jsessionid=AB" the mark starts at
    // index 9 of 23 characters, so 14 are cut off the end and "page.html" is examined again. A
    // second mark does not start a third round.
    for (int round = 0; round < 2; ++round) {
        StrStore ext;
        KyStuff::getFileNameExtension2(ext, examined.c_str(), KyStuff::EXT_URL);
        if (ext.isEmpty()) {
            // An address without an extension, such as a folder, is followed. When the target
            // names its own media types, the caller is told to have the type checked once the
            // response is there.
            if (ownMediaTypes) out = FOLLOW_CHECK_MEDIA_TYPE;
            return true;
        }
        // The no-follow list is asked first, so an extension that stands in both lists is not
        // followed.
        if (inList(ext, noFollowExt)) return false;
        if (inList(ext, followExt)) return true;
        const int64_t session = KyStuff::getStringStartIndexNoCase(examined.c_str(), u";jsessionid=");
        if (round == 0 && session >= 0) {
            examined.chopCharacters(int64_t(examined.length()) - session, StrStore::CHOP_FROM_END);
            continue;
        }
        break;
    }
    if (ownMediaTypes) {
        // The extension is in neither list. With media types of its own the target leaves the
        // decision to the response; without them the link is refused.
        out = FOLLOW_CHECK_MEDIA_TYPE;
        return true;
    }
    return false;
}

// Runs on a worker, for the target it has just examined. Returns 1 when the target limit was
// reached before and 0 otherwise, including when the depth limit stops it. New targets wait in
// m_followed until the control thread moves them into targets between passes.
int BatchWizardJob::addFLLinks(BatchWizTargetClass &from, const std::vector<FollowLink> &links)
{
    if (limitReached) return 1;
    if (from.DepthLimit == 0 || from.DepthLimit < -1) {
        m_progress.addLine(P::TYPE_VERBOSE,
                           u"Follow links depth limit reached. Not following any links in this target.", P::LINE_PLAIN);
        return 0;
    }
    // A depth of -1 means no limit and is passed on unchanged. Otherwise each step takes one off:
    // a target with 2 gives its links 1, their links get 0, and a target with 0 follows nothing.
    const int64_t childDepth = from.DepthLimit == -1 ? -1 : from.DepthLimit - 1;
    uint64_t added = 0;
    bool first = false; // the followed list was empty
    {
        std::lock_guard<std::mutex> lock(m_followedMutex);
        // Remembered before links are added, so that the control thread is nudged when the list
        // goes from empty to filled and not once for each target that finds links.
        first = m_followed.size() == 0;
        for (const FollowLink &link : links) {
            unsigned out = 0;
            StrStore text;
            if (!followDecision(from, link, out, &text)) continue;
            std::unique_ptr<T> t(T::getNewTarget(nullptr, text.c_str(), &from, T::NEW_LINK | T::NEW_NO_ROW));
            if (!t) throw Exception(u"BatchWizTargetClass::addFLLinks(): Exception 2011033007");
            if (link.noFollow) t->setNoFollow();
            auto find = [&](const BatchWizTargetArray &list) -> T * {
                // Looks for an equal target in a sorted list. For an address whose case does not
                // matter a linear search follows, because the sort order separates spellings that
                // differ in case and a binary search would miss them.
                const int64_t at = list.searchBinary(t.get(), &T::sortFunction);
                if (at >= 0 && uint64_t(at) < list.size() && T::sortFunction(t.get(), list.at(at)) == 0)
                    return list.at(at);
                if (isTargetCI(t->Target)) {
                    const int64_t ci = list.searchLinear2(t.get(), &T::sortFunctionCI);
                    if (ci >= 0) return list.at(ci);
                }
                return nullptr;
            };
            // The run's own list is only read here: the control thread
            // changes it while holding the followed lock.
            if (T *waiting = find(m_followed)) {
                // A link found again while it waits keeps the more generous depth: waiting with 1
                // and found again with 3 it gets 3, and -1 beats both. A target that has already
                // moved into the run's list keeps the depth it has.
                if (childDepth == -1 || (waiting->DepthLimit != -1 && childDepth > waiting->DepthLimit))
                    waiting->DepthLimit = childDepth;
                continue;
            }
            if (find(targets)) continue;
            t->DepthLimit = childDepth;
            if (out & FOLLOW_CHECK_MEDIA_TYPE) t->setNeedMIMETypeCheck();
            T::insertSorted(m_followed, t.release());
            ++added;
        }
        // A copy of the count, updated under the same lock as the list, here and when the list is
        // emptied.
        followedWaiting = m_followed.size();
    }
    // The control thread starts their downloads at once rather than when a
    // request in flight ends or every worker is idle (told once a batch).
    if (added > 0 && first) nudgeControlThread();
    if (m_progress.displayVerbosity(P::TYPE_MODERATE)) {
        StrStore line(u"Added ");
        line << added << (added == 1 ? u" new link target to follow." : u" new link targets to follow.");
        m_progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
    }
    return 0;
}

void BatchWizardJob::nudgeControlThread()
{
    // The control thread can be waiting in two places: wake reaches it in waitMs, and the signal
    // reaches it while it handles the downloads' events. The context exists during mainPhase
    // alone, hence the test for null.
    wake();
    if (BatchJobControlContext *context = m_controlContext.get()) emit context->nudgeRequested();
}

uint64_t BatchWizardJob::followedCount()
{
    std::lock_guard<std::mutex> lock(m_followedMutex);
    return m_followed.size();
}

void BatchWizardJob::moveFollowedLinksToMainArray()
{
    // Called by the control thread at the end of each pass. Finding something asks for a further
    // pass even when the targets are then all turned away; a stop or an abort takes that back. The
    // list is emptied in each case, so targets that were not moved are dropped.
    uint64_t found = 0, moved = 0;
    {
        std::lock_guard<std::mutex> lock(m_followedMutex);
        found = m_followed.size();
        if (found) morePasses = true;
        if (isAborted() || (runFlags & RUN_STOP_ENGINE_WORK)) {
            morePasses = false;
        } else if (morePasses && !limitReached) {
            PointerArrayManagerT<T> batch(true);
            for (uint64_t i = 0; i < found; ++i) {
                // Targets refused for their media type do not use up the limit: with a limit of
                // 100 and 5 refused, the list may hold 105. Editing tools have no limit here.
                if (isReportTool(jobType) && targets.size() + batch.size() >= targetLimit + mediaTypeRefusedCount) {
                    setTargetListLimitReached();
                    break;
                }
                T *t = m_followed.at(i);
                if ((t->TargetFlags & T::FLAG_FILE) && !takeLocalFileOnce(t->Target)) continue; // taken already
                t->reset(T::RESET_RUN | T::RESET_PROCESS);
                batch.add(t);
                // The slot is emptied so that clearing m_followed below does not touch a target
                // that now belongs to the batch.
                m_followed.items[i] = nullptr;
                ++moved;
            }
            // The insertion happens under the followed lock because workers search targets in
            // addFLLinks while holding it. It also keeps the sort order those searches need.
            T::insertSortedBatch(targets, batch);
        }
        m_followed.clear();
        followedWaiting = 0;
        listedCount = targets.size();
    }
    if (found && m_progress.displayVerbosity(P::TYPE_MODERATE)) {
        StrStore line(u"Following ");
        line << moved << u" of " << found
             << (found == 1 ? u" new target from last pass." : u" new targets from last pass.");
        m_progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
    }
}

// ---- the run ---------------------------------------------------------------------------------------

void BatchWizardJob::run()
{
    KyPhaseLog::mark("job-start");
    // A failure of the run's own work is shown and the run still ends in
    // order (bar, completion line, hook); nothing leaves the control thread,
    // so a failed job never takes the program and its documents down.
    try {
        // The order is fixed: the first part fills the target list, the second applies the engine
        // options, starts downloads and expands folders, mainStart does the work, and
        // process_Finalize writes the report and hands results back. Each phase looks for an abort
        // itself, so a stopped run still passes through all of them and ends with a partial
        // report.
        initializePart1();
        initializePart2();
        mainStart();
        runFlags &= ~RUN_MAIN_PHASE;
        KyPhaseLog::mark("targets-done");
        process_Finalize();
    } catch (const std::exception &e) {
        // Cleared here too, because an exception out of mainStart skips the line that does it on
        // the normal way.
        runFlags &= ~RUN_MAIN_PHASE;
        // Workers still running end first: the end steps and the deletion follow.
        setStopDLLProcessing();
        for (auto &w : m_workers)
            w->wait();
        try {
            reportJobException(e);
        } catch (const std::exception &) {
            // Memory ran out again: the end steps still come.
        }
    }
    endSteps();
    KyPhaseLog::mark("job-end");
}

void BatchWizardJob::reportJobException(const std::exception &e)
{
    StrStore text(kErrJobThread);
    text << u": ";
    // The framework's own exception prints itself; a failed allocation gets a fixed text instead
    // of the library's wording, and the rest give what(). The failure is noted before the message
    // box is asked for, so it is on record even if building the box text fails.
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        text << *own;
    else if (dynamic_cast<const std::bad_alloc *>(&e))
        text << u"out of memory";
    else
        text << QString::fromUtf8(e.what());
    noteFailure(text);
    StrStore box(text);
    box << u"\n\n" << kReportProblemRequest;
    m_window->showJobException(StrStore(kJobExceptionCaption), box);
}

void BatchWizardJob::endSteps()
{
    // Reached after success, abort and failure alike, so the completion hook may run for a job
    // that never processed a target.
    try {
        m_progress.requestBar(P::BAR_FULL, 0);
        m_progress.requestStatus(4);
        m_script->call(u"onProcessingComplete", -1, nullptr, 0);
        m_progress.addLine(P::TYPE_ALWAYS,
                           isReportTool(jobType) || (startFlags & START_OPEN_DOCUMENTS)
                               ? u"Processing complete. Tip: Press Ctrl+R to open or re-open the last report file."
                               : u"Processing complete.",
                           P::LINE_FLUSH | P::LINE_PLAIN);
        openRequestedDocuments();
    } catch (const std::exception &) {
        // Memory ran out even here: the job ends with what it has, and says
        // so when it still can.
        try {
            noteFailure(StrStore(u"The Vidar Ozidov job could not finish."));
        } catch (const std::exception &) {}
    }
}

void BatchWizardJob::initializePart1()
{
    // This one start time serves the duration in finalLines and the start date and time in the
    // report, so it has to be set before initializeReport is called below.
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    const QDateTime now = QDateTime::currentDateTime();
    m_script->setJobVar({u"startdate"}, StrStore(now.date().toString(Qt::ISODate)));
    m_script->setJobVar({u"starttime"}, StrStore(now.time().toString(QStringLiteral("HH:mm:ss"))));
    StrStore line(u"Begin processing at ");
    line << now.time().toString(Qt::TextDate) << u" on " << now.date().toString(Qt::TextDate)
         << u" with Quorvale v21.0400. Verbose messages are "
         << ((optionFlags & BatchWizClass::F40_VERBOSITY_MAX) ? u"enabled." : u"disabled.");
    m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
    // The validation mode is looked up by name in the engine's list each run.
    m_options.ready(BatchWizClass::READY_SUBTYPE, configHandle);
    // Replaces the index copied by the constructor with the one just looked up, since
    // validateSteps sends jobSubtypeIndex to the engine for targets that are not documents.
    jobSubtypeIndex = m_options.JobSubtypeIndex;
    m_script->useConfiguration(configHandle);
    if (m_listOptions && m_listOptions->veoFile.isNotEmpty() && !(startFlags & START_OPEN_DOCUMENTS))
        m_script->setJobVar({u"veofile"}, m_listOptions->veoFile);
    process_InitializePart1_UserFunctions();
    if (isAborted()) return;
    // A run over open documents ignores the chosen tool and the listed targets: it validates, and
    // its targets come from takeOpenDocuments. None of the patterns below is loaded for it.
    if (startFlags & START_OPEN_DOCUMENTS) {
        jobType = BatchWizClass::TOOL_VALIDATE;
        initializeReport();
        if (!isAborted()) takeOpenDocuments();
        return;
    }
    // The report is set up before the temporary list: its base path keeps
    // the report's own files out of the folder expansion.
    initializeReport();
    if (isAborted()) return;
    auto listString = [&](int n) -> const char16_t * {
        return m_listOptions ? m_listOptions->getString(n).c_str() : u"";
    };
    // Only the case-insensitive patterns have a global default to fall back on. The other four
    // lists are taken from the list's options or are empty, and appending an empty text adds
    // nothing.
    const StrStore &ci = m_listOptions && m_listOptions->getString(batchwizclass2::STR_CI_TARGETS).isNotEmpty()
                             ? m_listOptions->getString(batchwizclass2::STR_CI_TARGETS)
                             : m_options.DefaultCITargetStrings;
    setString(2, ci.c_str());
    setString(1, listString(batchwizclass2::STR_EXCLUDE));
    setString(3, listString(batchwizclass2::STR_EXCLUDE_LINKS));
    setString(4, listString(batchwizclass2::STR_CHECK_ONLY_LINKS));
    setString(5, listString(batchwizclass2::STR_PROCESS_ONLY));
    // The link checking tool implies the option of the same purpose. It has to be set before
    // readyForMainProcessing, which seeds the script's linkcheck variable from it unless a user
    // function has set that variable already.
    if (jobType == BatchWizClass::TOOL_LINK_CHECK) optionFlags |= BatchWizClass::F40_LINK_CHECK | 0x8;
    const uint64_t n = m_sourceTargets ? m_sourceTargets->size() : 0;
    m_progress.addLine(P::TYPE_ALWAYS, plural(n, u" initial target to process.", u" initial targets to process."),
                       P::LINE_PLAIN);
    m_progress.addLine(P::TYPE_VERBOSE, u"Generating a temporary list of targets to process...", P::LINE_PLAIN);
    m_progress.addLine(P::TYPE_VERBOSE,
                       u"Adding targets with process set to 'Yes' (active targets) to the temporary list (excluding "
                       u"URLs if not using the validator, targets flagged 'N' if using the validator, and targets "
                       u"matching exclude strings)...",
                       P::LINE_PLAIN);
    PointerArrayManagerT<T> copies(true);
    // The filters come before the copy, and the test for a file already taken comes last because
    // asking it also registers the path. Of two active entries for one file, the first in the list
    // is kept. Documents are exempt, and folders are sorted out when they are expanded.
    for (uint64_t i = 0; i < n && !isAborted(); ++i) {
        const T *src = m_sourceTargets->at(i);
        if (!src || !(src->TargetFlags & T::FLAG_PROCESS)) continue;
        if (src->Target.isEmpty() && !src->isDocument()) {
            // A hand-written list can hold one: it names nothing to check, so
            // it is neither checked nor counted, and the user is told.
            m_progress.addLine(P::TYPE_ALWAYS,
                               u"A target with no name was left out: a target names a file, a folder or an address.",
                               P::LINE_IMPORTANT | P::LINE_PLAIN);
            continue;
        }
        if (src->isURL() && !isReportTool(jobType)) continue;
        if ((src->TargetFlags & T::FLAG_NEVER_VALIDATE) && jobType == BatchWizClass::TOOL_VALIDATE) continue;
        if (!canAdd(*src)) continue;
        if ((src->TargetFlags & T::FLAG_FILE) && !src->isDocument() && !takeLocalFileOnce(src->Target)) continue;
        // The run works on copies, so the window's list keeps its entries unchanged while workers
        // write counts and states. updateOriginalList brings the results back at the end.
        T *copy = src->newTargetFrom(T::FROM_NO_ROW | T::FROM_NORMALIZE);
        if ((copy->TargetFlags & T::FLAG_FOLLOW_LINKS) && (!copy->FLLimitTo || copy->FLLimitTo->isEmpty())) {
            // Without a limit of its own a crawl stays on its own site and folder.
            StrStore limit;
            copy->getRunLimitToText(limit);
            if (limit.isNotEmpty()) copy->setString(limit.c_str(), T::SET_LIMIT_TO);
        }
        if (copy->sendsCredentials()) addUsernamePasswordPath(*copy);
        // Collected first and merged in one go, after which targets is sorted and can be searched.
        copies.add(copy);
    }
    T::insertSortedBatch(targets, copies);
    m_progress.addLine(P::TYPE_MODERATE,
                       plural(targets.size(), u" active target added to the temporary list.",
                              u" active targets added to the temporary list."),
                       P::LINE_PLAIN);
}

void BatchWizardJob::initializePart2()
{
    m_progress.requestBar(P::BAR_SET, 3);
    // The option is offered to the user functions as a job variable, and the report reads it back
    // after the hook. A function that changes the variable thereby decides whether good documents
    // are listed.
    m_script->setJobVar({u"report", u"list_good_docs_in_summary"},
                        int32_t(optionFlags & BatchWizClass::F40_SUMMARY_CLEAN));
    m_script->call(u"onBeforeMainStart", -1, nullptr, BatchJobScript::CALL_ANNOUNCE);
    if (m_report)
        m_report->settings().listGoodDocs = m_script->getJobVarInt({u"report", u"list_good_docs_in_summary"}) ? 1 : 0;
    // The first downloads go out after the hook and the engine-options file,
    // so they use the proxy and connection options the file names.
    if (!isAborted()) {
        useEngineOptionsFile();
        if (!(startFlags & START_OPEN_DOCUMENTS)) {
            // Created on first use; runDownloads does the same for runs that get here aborted. The
            // requests start before the folders are expanded and are waited for afterwards.
            if (!m_downloads) m_downloads = std::make_unique<BatchJobDownloads>(*this);
            m_downloads->initiate();
        }
    }
    m_progress.requestBar(P::BAR_SET, 10);
    if (!(startFlags & START_OPEN_DOCUMENTS) && !isAborted()) {
        m_progress.addLine(P::TYPE_ALWAYS, u"Expanding any folder targets into file targets...", P::LINE_PLAIN);
        expandDirectories();
        m_progress.addLine(
            P::TYPE_MODERATE,
            plural(targets.size(), u" target now in temporary list.", u" targets now in temporary list."),
            P::LINE_PLAIN);
    }
    if (m_downloads && !isAborted()) m_downloads->waitForAll();
    if (m_downloads && isAborted() && m_downloads->inProgress() > 0) {
        // The number is taken before the requests are aborted, because it falls as they end. The
        // wait after abortAll lets them finish ending before the run goes on.
        const int n = m_downloads->inProgress();
        StrStore line(u"Aborting ");
        line << QString::number(n)
             << (n == 1 ? u" HTTP request already in progress..." : u" HTTP requests already in progress...");
        m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
        m_downloads->abortAll();
        m_downloads->waitForAll();
    }
    m_progress.requestBar(P::BAR_SET, 15);
}

void BatchWizardJob::runDownloads()
{
    // Open documents bring their text with them and have nothing to fetch. In the other runs this
    // is called before each further pass, since mainPhase passes over a URL target until its
    // download has started.
    if (startFlags & START_OPEN_DOCUMENTS) return;
    if (!m_downloads) m_downloads = std::make_unique<BatchJobDownloads>(*this);
    m_downloads->initiate();
    m_downloads->waitForAll(true);
}

void BatchWizardJob::setTargetListLimitReached()
{
    // exchange returns the former value, so the notice appears once however many callers run into
    // the limit. From then on addFLLinks takes no more links and moveFollowedLinksToMainArray
    // moves none.
    if (limitReached.exchange(true)) return;
    StrStore line(u"No more new targets will be added for processing because maximum number of targets (");
    line << targetLimit
         << u") has been reached. You may be able to increase this limit in the 'Limits' page of the Vidar Ozidov "
            u"Options.";
    m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_IMPORTANT | P::LINE_HIGHLIGHT | P::LINE_PLAIN);
}

// Asking is taking: the first call for a file returns true and records it, and a later call under
// another name for the same file returns false. It therefore belongs after the other reasons for
// refusal, or a refused path would keep the file from being taken later.
bool BatchWizardJob::takeLocalFileOnce(const StrStore &path) { return m_localFiles.insert(canonicalPath(path)).second; }

void BatchWizardJob::expandDirectories()
{
    QElapsedTimer timer;
    timer.start();
    int64_t added = 0, excluded = 0;
    bool again = true;
    bool stopped = false;
    // For /a holding /a/b holding /a/b/c, three passes expand one level each, and a fourth finds
    // no folder left and ends the loop.
    while (again && !stopped) {
        again = false;
        // Folders found during a pass are collected and expanded by the next.
        std::vector<T *> folders;
        // The folders are gathered before the first is expanded, because expandFolder inserts into
        // targets and shifts the positions. The pointers stay good, as the list moves pointers and
        // not targets.
        for (uint64_t i = 0; i < targets.size(); ++i) {
            T *t = targets.at(i);
            if (t && (t->TargetFlags & T::FLAG_FOLDER) && (t->TargetFlags & T::FLAG_PROCESS)) folders.push_back(t);
        }
        for (T *folder : folders) {
            if (isAborted()) {
                stopped = true;
                break;
            }
            if (isReportTool(jobType) && targets.size() >= targetLimit) {
                setTargetListLimitReached();
                stopped = true;
                break;
            }
            // Clearing the flag before the expansion makes sure that the folder is not picked up
            // by the next pass, even if it could not be read. mainPhase later counts it as
            // processed without queueing it.
            folder->TargetFlags &= ~T::FLAG_PROCESS;
            again = true;
            if (!expandFolder(folder, added, excluded)) {
                stopped = true;
                break;
            }
        }
    }
    if (isAborted()) {
        m_progress.addLine(P::TYPE_ALWAYS, nullptr, P::LINE_ABORT);
        return;
    }
    StrStore line(u"Finished expanding folders in ");
    line << kycrt::format(u"%.2f", {double(timer.elapsed()) / 1000.0}).c_str() << u" seconds. "
         << plural(uint64_t(added), u" file target added, ", u" file targets added, ") << uint64_t(excluded)
         << u" excluded.";
    m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
}

// False stops the whole expansion, on an abort or at the target limit. A folder that cannot be
// read gets its error line and returns true, so that the other folders are still expanded. added
// and excluded count files; folders left out are told but not counted.
bool BatchWizardJob::expandFolder(BatchWizTargetClass *folderTarget, int64_t &added, int64_t &excluded)
{
    StrStore folder(folderTarget->Target);
    // "/a//" becomes "/a", while the length test keeps the root "/" from being cut to nothing.
    while (folder.length() > 1 && folder.c_str()[folder.length() - 1] == u'/')
        folder.chopCharacters(1, StrStore::CHOP_FROM_END);
    hookTargetExpandFolder(folderTarget, folder);
    const QString path = toQString(folder);
    std::vector<FolderEntry> entries;
    QString why;
    // The tests run in this order so that why comes from the first call that failed. A path that
    // names a plain file fails the second test with an empty why and gets the question whether it
    // exists.
    if (folder.isEmpty() || !isFolder(path, why) || !listFolder(path, entries, why)) {
        StrStore line(u"Can't expand folder target \"");
        line << folder;
        if (why.isEmpty())
            line << u"\". Does it exist?";
        else
            line << u"\": " << why << u'.';
        m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_ERROR);
        return true;
    }
    StrStore line(u"Expanding folder target \"");
    line << folder << u"\"...";
    m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
    const bool subfolders = folderTarget->TargetFlags & T::FLAG_SUBFOLDERS;
    const bool skipSpecial = folderTarget->TargetFlags & T::FLAG_SKIP_UNDERSCORE_CVS;
    // Made absolute and clean so that it can be compared with the start of a full path. Without a
    // report the base is empty and no file is taken for part of one.
    const StrStore reportBase(
        m_report ? QDir::cleanPath(QFileInfo(toQString(m_report->reportBasePath())).absoluteFilePath()) : QString());
    PointerArrayManagerT<T> found(true);
    bool first = true;
    for (const FolderEntry &e : entries) {
        // The first entry skips this test because the caller made it just before. Targets found
        // but not yet inserted count towards the limit as well, and those found so far are kept
        // when the loop stops.
        if (!first && (isAborted() || (isReportTool(jobType) && targets.size() + found.size() >= targetLimit))) {
            if (!isAborted()) setTargetListLimitReached();
            T::insertSortedBatch(targets, found);
            return false;
        }
        first = false;
        const StrStore name(e.name);
        StrStore full(folder);
        if (!full.endsWithCase(u"/")) full << u'/';
        full << name;
        if (e.folder) {
            if (!subfolders) continue;
            StrStore why;
            // The underscore and cvs rules apply when the folder target has that option:
            // "_private" and "CVS" are then both left out. The exclude strings hold regardless and
            // see the full path, not the bare name.
            if (skipSpecial && name.c_str()[0] == u'_')
                why << u"Excluding folder target \"" << name << u"\" due to underscore and option set to do so.";
            else if (skipSpecial && name.matchNoCase(u"cvs"))
                why << u"Excluding folder target \"" << name
                    << u"\" because the option is set to exclude this folder name.";
            else if (!canAdd(full, nullptr))
                why << u"Excluding folder target \"" << name << u"\" because the full path matches an exclude string.";
            if (why.isNotEmpty()) {
                m_progress.addLine(P::TYPE_MODERATE, why, P::LINE_PLAIN);
                continue;
            }
            T *t = T::getNewTarget(nullptr, full.c_str(), nullptr, T::NEW_FOLDER | T::NEW_SUBFOLDERS | T::NEW_NO_ROW);
            // The parent link carries results back: updateOriginalList moves them from a found
            // target to the folder it was found in.
            t->Parent = folderTarget;
            t->copyFrom2(*folderTarget, T::COPY_LIMITS | T::COPY_FOLLOW_BITS);
            // The option is copied on its own so that it also holds for folders further down,
            // which take it from this target in the next pass.
            t->TargetFlags |= folderTarget->TargetFlags & T::FLAG_SKIP_UNDERSCORE_CVS;
            found.add(t);
            StrStore ok(u"Added folder target \"");
            ok << name << u"\".";
            m_progress.addLine(P::TYPE_MODERATE, ok, P::LINE_PLAIN);
            continue;
        }
        // What is neither a folder nor a regular file, such as a dangling link or a pipe, is
        // passed over and not counted as excluded.
        if (!e.file) continue;
        const int type = KyDocuments::getFileType(name, nullptr, 1);
        // Folder expansion takes pages and style sheets. Other files raise the excluded count
        // without a line of their own; a script file has to be listed by name to be checked.
        if (type != fileinfoclass::FILETYPE_HTML && type != fileinfoclass::FILETYPE_CSS) {
            ++excluded;
            continue;
        }
        // Our own report (its pages, style sheet and the rest share its base path) is no target.
        const bool report = reportBase.isNotEmpty() && full.length() >= reportBase.length() &&
                            std::char_traits<char16_t>::compare(full.c_str(), reportBase.c_str(),
                                                                reportBase.length()) == 0;
        const bool refused = !canAdd(full, nullptr);
        double days = 0;
        bool tooOld = false;
        if (!report && !refused && folderTarget->DaysLimit > 0) {
            // A day has 86400000 milliseconds, so a file changed 36 hours ago is 1.5 days old and
            // a limit of 1 leaves it out. A limit of 0 or below means no limit, and the age is not
            // worked out for a file that is refused anyway.
            days = double(QDateTime::currentMSecsSinceEpoch() - e.modifiedMs) / 86400000.0;
            tooOld = days > folderTarget->DaysLimit;
        }
        if (report || refused || tooOld) {
            ++excluded;
            // A report file that also matches an exclude string gets both lines. The age reason
            // cannot join them, since it is tested when neither of the others holds.
            auto why = [&](const char16_t *text) {
                StrStore line(u"Excluding file target \"");
                line << name << text;
                m_progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
            };
            if (report) why(u"\" because it appears to be a report file from a previous Vidar Ozidov run.");
            if (refused) why(u"\" because the full path and filename matches an exclude string.");
            if (tooOld) {
                StrStore text(u"\" because it's too old (");
                text << kycrt::format(u"%.2f", {days}).c_str() << u" days old). The limit is "
                     << kycrt::format(u"%.2f", {folderTarget->DaysLimit}).c_str() << u" days.";
                why(text.c_str());
            }
            continue;
        }
        if (!takeLocalFileOnce(full)) continue; // named by the list, or reached through another folder
        T *t = T::getNewTarget(nullptr, full.c_str(), nullptr, T::NEW_FILE | T::NEW_NO_ROW);
        t->Parent = folderTarget;
        t->copyFrom2(*folderTarget, T::COPY_LIMITS | T::COPY_FOLLOW_BITS);
        found.add(t);
        ++added;
        StrStore ok(u"Added file target \"");
        ok << name << u"\".";
        m_progress.addLine(P::TYPE_MODERATE, ok, P::LINE_PLAIN);
    }
    T::insertSortedBatch(targets, found);
    return true;
}

// ---- main phase -----------------------------------------------------------------------------------

void BatchWizardJob::readyForMainProcessing()
{
    m_progress.addLine(P::TYPE_ALWAYS, u"Processing targets...", P::LINE_PLAIN);
    for (uint64_t i = 0; i < targets.size(); ++i)
        if (T *t = targets.at(i)) t->reset(T::RESET_COUNTS | T::RESET_PROCESSED);
    // A user function may have decided already; other tools check no links.
    if (!isReportTool(jobType))
        m_script->setJobVar({u"linkcheck"}, int32_t(0));
    else if (!m_script->isJobVarDefined({u"linkcheck"}))
        m_script->setJobVar({u"linkcheck"}, int32_t((optionFlags & BatchWizClass::F40_LINK_CHECK) ? 1 : 0));
    // Here and elsewhere the job's own engine handle is used if it has one, and the shared
    // configuration otherwise. The flag cleared on the next lines is cleared again by
    // process_Finalize when the run ends.
    if (isAborted() || !linkCheckOn() || !KyEngine::isBound()) return;
    const int64_t h = engineHandle >= 0 ? engineHandle : configHandle;
    KyEngine::PMQSetFlag(h, QVE_CFG_FLAGS_1041, QVE_CFG1041_LINKCHECK_CLEAR, 0);
    if (m_listOptions && (m_listOptions->optionflags & batchwizclass2::OPT_NO_MEDIA_TYPE_CHECK))
        KyEngine::PMQSetFlag(h, QVE_CFG_FLAGS_1041, QVE_CFG1041_NO_MEDIA_TYPE, 1);
}

void BatchWizardJob::queueTarget(BatchWizTargetClass *t, bool throttle)
{
    // The size is read outside the queue lock and stored with the entry, so takeTarget later
    // subtracts exactly what was added here. Without downloads it is 0.
    const int64_t bytes = m_downloads ? m_downloads->bodySize(t) : 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Clearing the bit under the lock lets the next worker that finds the queue empty announce
        // it again. STATE_QUEUED set beside it keeps later passes from queueing the target twice.
        // Once the lock is released a worker may already be busy with the target, so nothing here
        // touches it afterwards.
        runFlags &= ~RUN_QUEUE_EMPTY;
        t->TargetState |= T::STATE_QUEUED;
        t->ReportPage = int64_t(queueSerial.fetch_add(1)); // queue order, for the report
        m_ready.push_back({t, bytes});
        ++readyCount;
        readyBytes += bytes;
    }
    wake();
    if (throttle) slowDownControlThread();
}

bool BatchWizardJob::engineWorkGoesOn()
{
    // The waits of the control thread test this. With no worker left nobody would shorten the
    // queue, and a wait for it to shrink would not end.
    return !isAborted() && !(runFlags & RUN_STOP_ENGINE_WORK) && m_workersRunning > 0;
}

// Rests until ms has passed, the engine work stops or enough() holds. wakeAt is the queue length
// at which a worker nudges this thread. The sleep is cut into slices of at most kPollMs, so a
// nudge that is missed costs one slice at most.
void BatchWizardJob::restControlThread(int64_t ms, int64_t wakeAt, const std::function<bool()> &enough)
{
    QElapsedTimer rested;
    rested.start();
    for (;;) {
        // Armed before the test, so a worker passing the mark in between still wakes us.
        m_restWakeAt = wakeAt;
        if (rested.elapsed() >= ms || !engineWorkGoesOn() || enough()) break;
        const int slice = int(std::min<int64_t>(ms - rested.elapsed(), kPollMs));
        if (m_downloads)
            m_downloads->handleEvents(slice); // the requests in flight go on
        else
            waitMs(slice);
    }
    // With the mark at -1, workers stop nudging while nobody rests.
    m_restWakeAt = -1;
}

void BatchWizardJob::slowDownControlThread()
{
    if (!engineWorkGoesOn()) return;
    auto caughtUp = [this] { return readyCount <= kQueueSlow; };
    // Size is looked at before number, since a few large pages can fill the memory while the queue
    // is still short. The loop also ends when the queue is empty, and it repeats in steps because
    // one rest ends after its time even if the queue is still too big.
    if (readyBytes > kQueueBytesHigh) {
        StrStore line(u"Taking a break because over 25,000,000 bytes (");
        line << uint64_t(readyBytes.load()) << u") to work on in the job queue.";
        m_progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN | P::LINE_FLUSH);
        while (readyBytes > kQueueBytesHigh && readyCount > 0 && engineWorkGoesOn())
            restControlThread(kThrottleStepMs, 0, [this] { return readyBytes <= kQueueBytesHigh || readyCount == 0; });
        return;
    }
    const int64_t n = readyCount;
    // The rest grows with the queue: none up to kQueueSlow, up to one second to kQueueSlower and
    // up to three to kQueueBreak. Above that the control thread says so and stays until the queue
    // has come down to kQueueResume.
    if (n <= kQueueSlow) return;
    // Woken when half the slack is worked off, the control thread queues a
    // run of targets at a time rather than one per target taken.
    if (n <= kQueueSlower) return restControlThread(1000, kQueueSlow / 2, caughtUp);
    if (n <= kQueueBreak) return restControlThread(3000, kQueueSlow / 2, caughtUp);
    StrStore line(u"Taking a break because over 300 jobs (");
    line << uint64_t(n) << u") to work on in the job queue.";
    m_progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN | P::LINE_FLUSH);
    while (readyCount > kQueueResume && engineWorkGoesOn())
        restControlThread(kThrottleStepMs, kQueueResume, [this] { return readyCount <= kQueueResume; });
}

void BatchWizardJob::pauseWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        runFlags &= ~RUN_QUEUE_EMPTY;
    }
    // The first worker to pause writes the line and sets the state; the others join silently. The
    // last to leave clears the state, so it holds for as long as one worker is paused.
    if (m_workersPaused++ == 0) {
        const int64_t n = readyCount;
        StrStore line(u"DLL work thread paused with ");
        line << uint64_t(n) << (n == 1 ? u" job (with " : u" jobs (with ") << uint64_t(readyBytes.load())
             << u" bytes) waiting in the work queue.";
        runFlags |= RUN_WORKER_PAUSED;
        m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN | P::LINE_FLUSH);
    }
    // The half second is an upper bound: controlChanged wakes the wait, so lifting the pause or
    // aborting takes effect at once.
    while (isPaused() && !isAborted())
        waitMs(500);
    if (--m_workersPaused == 0) runFlags &= ~RUN_WORKER_PAUSED;
}

BatchWizTargetClass *BatchWizardJob::takeTarget()
{
    // Returns null when the queue is empty and the run is stopping; until then an idle worker
    // stays in this loop. The stop is tested after the queue, but setStopDLLProcessing empties the
    // queue as well, and workerTargets tests again before it asks for more.
    for (;;) {
        if (isPaused()) pauseWorker();
        bool drainedNow = false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (!m_ready.empty()) {
                const Ready r = m_ready.front();
                m_ready.pop_front();
                const int64_t left = --readyCount;
                readyBytes -= r.bytes;
                // Raised under the same lock that takes the entry out. A target is therefore
                // either in the queue or in flight whenever isIdle looks, and cannot slip between
                // the two.
                ++m_inFlight;
                int64_t at = m_restWakeAt.load();
                // The exchange lets one worker win for each time the mark is armed, so the resting
                // control thread gets one nudge and not one for each target taken below the mark.
                if (at >= 0 && left <= at && m_restWakeAt.compare_exchange_strong(at, -1)) nudgeControlThread();
                return r.target;
            }
            // fetch_or gives the former value: true here means this worker is the first to find
            // the queue empty since something was last queued.
            drainedNow = !(runFlags.fetch_or(RUN_QUEUE_EMPTY) & RUN_QUEUE_EMPTY);
        }
        // The control thread may be waiting for the drained queue: told once.  A
        // wake from every idle worker woke all the others, which woke them again,
        // round and round while the queue stayed empty.
        if (drainedNow) wake();
        if (isAborted() || (runFlags & RUN_STOP_ENGINE_WORK)) return nullptr;
        waitMs(kPollMs);
    }
}

bool BatchWizardJob::isIdle()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_ready.empty() && m_inFlight == 0;
}

void BatchWizardJob::setStopDLLProcessing()
{
    // The flag goes up before the queue is emptied, so a worker that then finds nothing sees the
    // stop and leaves. Targets already in work are finished, and this does not wait for them;
    // callers that need the workers gone join them. Targets thrown out of the queue stay
    // unprocessed.
    runFlags |= RUN_STOP_ENGINE_WORK;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_ready.clear();
        readyCount = 0;
        readyBytes = 0;
    }
    wake();
}

void BatchWizardJob::checkForPause()
{
    StrStore line(u"Control thread paused.");
    if (KyEngine::isBound() && KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) != 0)
        line << u" Note: The link checker cannot be paused and will continue in the background.";
    m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_FLUSH | P::LINE_STATUS_BAR | P::LINE_PLAIN);
    // Blocks the control thread itself, between passes and, through the pause point given to the
    // report, while the report is written.
    while (isPaused() && !isAborted())
        waitMs(500);
}

namespace {
class WorkerThread : public QThread {
public:
    explicit WorkerThread(std::function<void()> body) : m_body(std::move(body)) {}

protected:
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};
} // namespace

void BatchWizardJob::workerLoop()
{
    try {
        workerTargets();
    } catch (const std::exception &e) {
        // Not one target's failure: this worker ends, the others go on.
        StrStore text(kErrWorkerEscaped);
        text << u": ";
        if (const auto *own = dynamic_cast<const Exception *>(&e))
            text << *own;
        else
            text << QString::fromUtf8(e.what());
        m_progress.addLine(P::TYPE_ALWAYS, text, kErrorLineFlags);
        text << u"\n\n" << kReportProblemRequest;
        m_window->showJobException(StrStore(kWorkerExceptionCaption), text);
    }
    // Stands after the try block, so a worker that ended by an exception is counted too. The
    // control thread takes 0 as the sign that no engine work is left and is woken to see it.
    if (--m_workersRunning == 0) wake();
}

void BatchWizardJob::workerTargets()
{
    while (!isAborted() && !(runFlags & RUN_STOP_ENGINE_WORK)) {
        T *t = takeTarget();
        if (!t) break;
        // Declared outside the inner try, so it is destroyed after the handlers have written their
        // lines, and also if one of them throws. If the count did not fall in such a case, isIdle
        // would stay false and mainPhase would go on waiting for a target that is finished.
        struct Done {
            BatchWizardJob *job;
            ~Done()
            {
                bool idle = false;
                {
                    std::lock_guard<std::mutex> lock(job->m_queueMutex);
                    idle = --job->m_inFlight == 0 && job->m_ready.empty();
                }
                // Only the control thread's wait for an idle queue needs to
                // hear of it; a wake per target woke every waiting thread.
                if (idle) job->wake();
            }
        } done{this};
        try {
            // It handles the failures of the engine work itself; what arrives here escaped from
            // its own bookkeeping or messages. Lack of memory ends the engine work for the whole
            // run, while another framework exception costs one line and the worker goes on.
            process_SingleTarget(t);
        } catch (const EOutOfMemoryError &e) {
            MemoryLimitReached();
            StrStore line(kErrRunOutOfMemory);
            line << u": " << e;
            m_progress.addLine(P::TYPE_ALWAYS, line, kErrorLineFlags);
        } catch (const std::bad_alloc &) {
            MemoryLimitReached();
            m_progress.addLine(P::TYPE_ALWAYS, StrStore(kErrRunOutOfMemory) << u": out of memory", kErrorLineFlags);
        } catch (const Exception &e) {
            StrStore line(kErrRun);
            line << u": " << e;
            m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_FLUSH | P::LINE_ERROR | P::LINE_PLAIN);
        }
    }
}

void BatchWizardJob::mainStart()
{
    if (isAborted()) return;
    try {
        // The link results need all targets merged first, and feedReportLinks needs the counts
        // that processArrayLinkCheck makes. After an abort these calls still run, because the
        // checker has to be told to stop and the partial report can still show links.
        mainPhase();
        if (linkCheckOn()) {
            processArrayLinkCheck();
            feedReportLinks();
        }
        // Tells the engine the batch's documents are all handed over.
        if (KyEngine::isBound()) KyEngine::PMQSetInteger3(QVE_ENGINE_16006, 1);
    } catch (const Exception &e) {
        StrStore line(kErrMainPhase);
        line << u": " << e;
        m_progress.addLine(P::TYPE_ALWAYS, line, kErrorLineFlags);
        // Passed on after its line is written: run then stops the workers, joins them and shows
        // the failure.
        throw;
    }
}

// Each pass queues the targets that are ready, moves followed links into the list and starts their
// downloads. The loop ends when a pass queued nothing, no followed links wait and the workers are
// idle, or on a stop. The threads are then joined before anything reads the results.
void BatchWizardJob::mainPhase()
{
    // Counted before the phase shows: a job paused before its first pass
    // still shows its bar and its pause in the caption.
    listedCount = targets.size();
    runFlags |= RUN_MAIN_PHASE;
    readyForMainProcessing();
    if (isAborted()) return;
    // Set before the first thread starts. Each worker counts itself down at its end, and setting
    // the number later could overwrite that.
    m_workersRunning = m_workerCount;
    // Created on the control thread, so the queued signal is delivered there, and before the
    // workers start, since they read the pointer without a lock.
    m_controlContext = std::make_unique<BatchJobControlContext>();
    QObject::connect(
        m_controlContext.get(), &BatchJobControlContext::nudgeRequested, m_controlContext.get(),
        [this] {
            if (m_downloads) m_downloads->nudge();
        },
        Qt::QueuedConnection);
    for (int i = 0; i < m_workerCount; ++i) {
        auto w = std::make_unique<WorkerThread>([this] { workerLoop(); });
        w->setStackSize(kWorkerStack);
        w->setObjectName(QString::fromLatin1(kWorkerThreadName));
        w->start();
        m_workers.push_back(std::move(w));
    }
    while (!isAborted()) {
        if ((runFlags & RUN_STOP_ENGINE_WORK) || m_workersRunning == 0 || !morePasses) break;
        // Each pass must earn the next one: the flag comes back when followed links were found or
        // something was queued.
        morePasses = false;
        if (isPaused()) checkForPause();
        bool queued = false;
        listedCount = targets.size();
        // The length can be fixed for the pass, because the list grows when followed links are
        // moved in after this loop and not while it runs.
        for (uint64_t i = 0, n = targets.size(); i < n; ++i) {
            if (isAborted()) {
                m_progress.addLine(P::TYPE_ALWAYS, nullptr, P::LINE_ABORT);
                setStopDLLProcessing();
                break;
            }
            if ((runFlags & RUN_STOP_ENGINE_WORK) || m_workersRunning == 0) break;
            T *t = targets.at(i);
            if (!t || (t->TargetState & T::STATE_QUEUED) || (t->TargetFlags & T::FLAG_PROCESSED)) continue;
            // URL targets wait for their download.
            if (t->isURL() &&
                (!(t->TargetFlags & T::FLAG_DOWNLOAD_STARTED) || (m_downloads && m_downloads->isDownloading(t))))
                continue;
            if ((t->TargetFlags & T::FLAG_PROCESS) && !(t->TargetFlags & T::FLAG_FOLDER)) {
                queueTarget(t, true);
                queued = true;
            } else {
                // Folders and targets switched off have no engine work. They are counted as
                // processed, so that the count can catch up with listedCount.
                markProcessed(t);
                ++processedCount;
            }
        }
        moveFollowedLinksToMainArray();
        listedCount = targets.size();
        if (isAborted() || (runFlags & RUN_STOP_ENGINE_WORK) || m_workersRunning == 0) break;
        if (morePasses || (runFlags & RUN_ANOTHER_PASS)) {
            m_progress.addLine(P::TYPE_MODERATE, u"Making another pass to validate the remaining and followed links...",
                               P::LINE_PLAIN);
            // Downloads of the targets just moved have to start before the next pass, which would
            // otherwise skip them as not ready.
            runDownloads();
            morePasses = true;
            continue;
        }
        // Nothing new this pass: wait until the queue is drained and no target
        // is under way (or a stop); links they found make another pass.
        if (!queued) {
            // The queue may still be long from earlier passes, so the same rests apply before the
            // finer wait for idle workers begins.
            slowDownControlThread();
            if (readyCount > kQueueHigh)
                restControlThread(1000, kQueueHigh, [this] { return readyCount <= kQueueHigh; });
            // Followed targets found meanwhile start the next pass at once: a
            // crawl's downloads go on while the other workers finish.
            while (!isAborted() && m_workersRunning > 0 && !isIdle() && followedCount() == 0)
                waitMs(kPollMs);
            // The followed list is asked again after the wait. A worker adds its links before its
            // target stops counting as in flight, so once the workers are idle no links can still
            // be on their way.
            if (!isAborted() && m_workersRunning > 0 && followedCount() > 0) {
                morePasses = true;
                continue;
            }
            // Nothing is queued, in work or waiting to be followed. The stop is how idle workers
            // learn that they may leave takeTarget.
            setStopDLLProcessing();
            break;
        }
        // Something was queued in this pass, so another follows. The short wait at the end keeps
        // the loop from spinning over a list whose remaining targets still download.
        if (readyCount > kQueueHigh) restControlThread(1000, kQueueHigh, [this] { return readyCount <= kQueueHigh; });
        morePasses = true;
        runDownloads();
        // Followed targets waiting make the next pass now; requests in
        // flight keep running while the control thread waits.
        if (followedCount() == 0) {
            if (m_downloads && m_downloads->inProgress() > 0)
                m_downloads->handleEvents(kPollMs);
            else
                waitMs(kPollMs);
        }
    }
    if (isAborted()) {
        m_progress.addLine(P::TYPE_ALWAYS, nullptr, P::LINE_ABORT);
        setStopDLLProcessing();
    }
    // A pass may start while pages still download: a run that ends early
    // ends their requests too.
    if (m_downloads && m_downloads->inProgress() > 0) m_downloads->endAll();
    if (m_workersRunning > 0) m_progress.addLine(P::TYPE_ALWAYS, u"Waiting for DLL thread to finish...", 0x81);
    for (auto &w : m_workers)
        w->wait();
    // The workers end by counting down, the last with a wake under this lock:
    // taking it orders their ends before what follows by a lock the race
    // checker sees too (it does not see QThread::wait's).
    {
        const std::lock_guard<std::mutex> ended(m_waitMutex);
    }
    // The workers go before the context, because addFLLinks and takeTarget can reach it through
    // nudgeControlThread.
    m_workers.clear();
    m_controlContext.reset();
    // The hook runs after all workers have been joined, so the totals it may look at no longer
    // change.
    m_script->call(u"onFinishedMainProcessing", -1, nullptr, BatchJobScript::CALL_ANNOUNCE);
    if (jobType == BatchWizClass::TOOL_VALIDATE) {
        // Targets whose report section was made: those with something to report.
        uint64_t reported = 0;
        for (uint64_t i = 0; i < targets.size(); ++i)
            if (const T *t = targets.at(i); t && (t->TargetState & T::STATE_SECTION_READY)) ++reported;
        StrStore line = plural(docCount, u" target validated, ", u" targets validated, ");
        line << plural(reported, u" target report generated.", u" target reports generated.");
        m_progress.addLine(P::TYPE_ALWAYS, line, 0x81);
    }
}

void BatchWizardJob::process_Finalize()
{
    try {
        // CONTROL_FAILED is set when the report file could not be prepared, and such a run gets no
        // report. An aborted run passes this test.
        if (!(control().load() & KyBatchWizardWindow::CONTROL_FAILED) &&
            (isReportTool(jobType) || (startFlags & START_OPEN_DOCUMENTS))) {
            m_progress.requestBar(P::BAR_SET, 95);
            compileReport();
        }
        KyPhaseLog::mark("report-done");
        releaseLinkRecords(); // the report read its links' texts there
        if (!m_window->takesResultsBack()) {
            m_progress.requestBar(P::BAR_SET, 98);
            updateOriginalList();
        }
        m_progress.addLine(P::TYPE_VERBOSE, u"Deleting the temporary list of targets and cleaning up...",
                           P::LINE_PLAIN);
        finalLines();
        if (linkCheckOn() && KyEngine::isBound())
            KyEngine::PMQSetFlag(engineHandle >= 0 ? engineHandle : configHandle, QVE_CFG_FLAGS_1041,
                                 QVE_CFG1041_LINKCHECK_CLEAR, 0);
        // Last of the steps in this block, after the report and the list have taken what they
        // need.
        TransferValResults();
    } catch (const Exception &e) {
        StrStore line(kErrFinalize);
        line << u": " << e;
        m_progress.addLine(P::TYPE_ALWAYS, line, kErrorLineFlags);
        throw;
    }
}

void BatchWizardJob::finalLines()
{
    const QDateTime now = QDateTime::currentDateTime();
    StrStore line;
    line << u"End processing at " << now.time().toString(Qt::TextDate) << u" on " << now.date().toString(Qt::TextDate)
         << u".";
    m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
    StrStore duration;
    // The duration is held as a 32-bit number of milliseconds, which ends at 2147483647, a little
    // under 25 days. A longer run shows that value instead of a negative one.
    TimeDateClassW::getTimeString(
        duration, int32_t(std::min<int64_t>(now.toMSecsSinceEpoch() - m_startMs, std::numeric_limits<int32_t>::max())));
    line.reset();
    line << u"Total processing time was " << duration << u".";
    m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
    if (isAborted()) m_progress.addLine(P::TYPE_ALWAYS, nullptr, P::LINE_ABORT);
    m_progress.outputImportantMessages();
}

// The run's results go back to the window's list: a target found in a folder
// reaches its folder target first, which then reaches the listed target.
void BatchWizardJob::updateOriginalList()
{
    // An aborted run returns nothing, since its partial counts would replace complete ones from
    // before. Open documents and the editing tools have no list results to return.
    if (!m_sourceTargets || (startFlags & START_OPEN_DOCUMENTS) || isAborted() || !isReportTool(jobType)) return;
    try {
        m_progress.addLine(P::TYPE_VERBOSE,
                           u"Updating the original list of targets with the results of the temporary list...",
                           P::LINE_PLAIN);
        QElapsedTimer timer;
        timer.start();
        for (uint64_t i = 0; i < m_sourceTargets->size(); ++i) {
            T *t = m_sourceTargets->at(i);
            if (!t) throw Exception(u"BatchWizardJobClass::updateArrayFromArray(): 2011120601");
            // Counts of the previous run go first, for the active targets alone; entries that did
            // not take part keep what they show.
            if (t->TargetFlags & T::FLAG_PROCESS) t->reset(T::RESET_COUNTS);
        }
        // Repeated until a pass moves nothing. A file's folder target may stand earlier in the
        // list than the file, so what it receives after its turn goes up one level in the next
        // pass.
        for (bool moved = true; moved;) {
            moved = false;
            for (uint64_t i = 0; i < targets.size(); ++i) {
                T *t = targets.at(i);
                if (!t) throw Exception(u"BatchWizardJobClass::updateArrayFromArray(): 2011120602");
                if (t->Parent && t->moveTo(*t->Parent)) moved = true;
            }
        }
        if (m_progress.displayVerbosity(P::TYPE_VERBOSE)) {
            StrStore line(u"Updated target list in ");
            line << kycrt::format(u"%.2f", {double(timer.elapsed()) / 1000.0}).c_str() << u" seconds.";
            m_progress.addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
        }
    } catch (const Exception &e) {
        StrStore line(kErrUpdateArray);
        line << u" in updateArrayFromArray(): " << e;
        m_progress.addLine(P::TYPE_ALWAYS, line, kErrorLineFlags);
        // The failure is told and ends here rather than being thrown on: the report is written
        // already, and the final lines should still come.
        return;
    }
    control() |= KyBatchWizardWindow::CONTROL_REBUILD_VIEW;
    if (jobType != BatchWizClass::TOOL_VALIDATE || !(m_options.Flags40 & BatchWizClass::F40_CLEAN_GETS_NO)) return;
    m_progress.addLine(P::TYPE_VERBOSE,
                       u"Setting process to 'No' for processed targets that have no errors or warnings...",
                       P::LINE_PLAIN);
    uint64_t changed = 0;
    for (uint64_t i = 0; i < m_sourceTargets->size(); ++i) {
        T *t = m_sourceTargets->at(i);
        if (!t || !(t->TargetFlags & T::FLAG_PROCESS)) continue;
        // Errors, warnings and bad links must be exactly 0, so a negative count keeps the target
        // active as well. The hidden warnings differ: a negative count there does not hold it
        // back.
        if (t->ErrorCount != 0 || t->WarningCount != 0 || t->HiddenWarningCount > 0 || t->BadLinkCount != 0) continue;
        t->setInteger(m_sourceTargets, t->TargetFlags & ~T::FLAG_PROCESS, T::SETINT_FLAGS);
        ++changed;
    }
    if (m_progress.displayVerbosity(P::TYPE_VERBOSE)) {
        StrStore line(u"Changed ");
        line << changed << u" targets from process 'Yes' to process 'No'.";
        m_progress.addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
    }
}

// ---- one target ----------------------------------------------------------------------------------

void BatchWizardJob::process_SingleTarget(BatchWizTargetClass *t)
{
    QElapsedTimer timer;
    timer.start();
    static const char16_t *const kLines[] = {
        u"Validating: ",
        u"Using the Uppercase Tags Tool on ",
        u"Using the Lowercase Tags Tool on ",
        u"Using the Remove Tags Tool on ",
        u"Using the Convert File Format Tool on ",
        u"Using the Template Tool on ",
        u"Extracting links from ",
        u"Spell checking ",
        u"Using the Quote Attribute Values Tool on ",
        u"Using the HTML Tidy (with dialog) Tool on ",
        u"Using the HTML Tidy (no dialog) Tool on ",
    };
    StrStore name, hidden;
    t->getFullTarget(name);
    const StrStore &full = BatchReport::shownAddress(name, hidden);
    int status = GO_OK;
    // Both tables indexed by jobType - 1 have eleven entries, hence the range of 1 to 11.
    if (jobType < 1 || jobType > 11) {
        m_progress.addLine(P::TYPE_ALWAYS, u"*** Error in switch() in BatchWizTargetClass::ProcessJob() ***", 0x3);
    } else {
        StrStore line(kLines[jobType - 1]);
        line << u'"' << full << u"\"...";
        m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
        const bool validates = isReportTool(jobType);
        unsigned toolOut = 0;
        bool faulted = false;
        try {
            // go_Validate picks its engine job type itself, while go_Tool gets it from the table:
            // tool 2 reads index 1, QVE_TOOL_UPPERCASE. A negative status stands for a failure in
            // both.
            status = validates ? go_Validate(t) : go_Tool(t, kToolJobTypes[jobType - 1], &toolOut);
        } catch (const EOutOfMemoryError &e) {
            MemoryLimitReached();
            StrStore err(kErrTargetOutOfMemory);
            err << u": " << e;
            m_progress.addLine(P::TYPE_ALWAYS, err, kErrorLineFlags);
            // Set by hand, because the exception left status at GO_OK. Without it the failed
            // target would raise docCount and the problem line would be missing.
            status = GO_NOT_BUILT;
            faulted = true;
        } catch (const Exception &e) {
            StrStore err(kErrTargetRun);
            err << u": " << e;
            m_progress.addLine(P::TYPE_ALWAYS, err, kErrorLineFlags);
            status = GO_NOT_BUILT;
            faulted = true;
        }
        // Work cut short by a fault is failed work: the report does not take
        // the target for one without problems.
        if (faulted) t->TargetState |= T::STATE_ENGINE_FAILED;
        // Counts targets whose validation ran to its end, with or without errors found; failed
        // ones are left out.
        if (validates && status >= 0) ++docCount;
        // On the normal way the target is marked already and this adds nothing. It counts for the
        // early returns and for faults, so that progress still reaches the full number.
        if (markProcessed(t)) ++processedCount;
        if (status < 0) {
            StrStore problem(u"*** A problem occurred processing the target \"");
            problem << full << u"\". ";
            if (t->TargetErrors && t->TargetErrors->isError()) {
                StrStore why;
                t->TargetErrors->getError(why);
                problem << u"Details: \"" << why << u"\" ";
            }
            problem << u"***";
            m_progress.addLine(P::TYPE_ALWAYS, problem, 0x3);
        }
        if (toolOut & TOOL_OUT_UNCHANGED)
            m_progress.addLine(P::TYPE_ALWAYS, u"Tool did not change anything.", P::LINE_PLAIN);
    }
    // Just counts above 0 enter the totals, so a negative count cannot lower the sum. The totals
    // are kept across all workers and read by compileReport once those have ended.
    if (t->ErrorCount > 0) {
        errorTotal += t->ErrorCount;
        ++docsWithErrors;
    }
    if (t->WarningCount > 0) warningTotal += t->WarningCount;
    if (t->HiddenWarningCount > 0) hiddenWarningTotal += t->HiddenWarningCount;
    if (BatchReport::hasWarnings(*t)) ++docsWithWarnings;
    if (t->ErrorCount == 0 && t->WarningCount == 0 && t->HiddenWarningCount <= 0) ++docsNoProblems;
    if (m_progress.displayVerbosity(P::TYPE_MODERATE)) {
        StrStore line(u"Target processed in ");
        line << kycrt::format(u"%.2f", {double(float(double(timer.elapsed()) / 1000.0))}).c_str() << u" seconds.";
        m_progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
    }
    if (docCount % 100 == 0 && (m_options.Flags2 & BatchWizClass::F2_CHECK_MEMORY) && isLowMem()) MemoryLimitReached();
}

int BatchWizardJob::getMemTestSize() const
{
    // The result steps up with the list: 1999 targets give 532, 2000 give 788 and 5000 give 1044.
    // The editing tools get 532 whatever the length.
    if (!isReportTool(jobType)) return 532;
    const uint64_t n = targets.size();
    return n < 2000 ? 532 : n < 5000 ? 788 : 1044;
}

// The system pages rather than refusing memory; a refused allocation shows
// itself as the out-of-memory exception instead.
bool BatchWizardJob::isLowMem() const { return false; }

void BatchWizardJob::MemoryLimitReached()
{
    // The flag is shared with the target limit, so the text is left out if that limit was reached
    // earlier. The engine work is stopped in both cases.
    if (!limitReached.exchange(true))
        m_progress.addLine(P::TYPE_ALWAYS,
                           u"Memory is too low. Assuming that the maximum number of targets has been reached; no more "
                           u"targets will be processed. Please make sure that the system's virtual memory and "
                           u"pagefile settings are appropriate.",
                           P::LINE_PLAIN | P::LINE_ERROR);
    setStopDLLProcessing();
}

// An editing tool works on the target's file itself; nothing of its result
// stays in the target.
int BatchWizardJob::go_Tool(BatchWizTargetClass *t, int32_t engineJobType, unsigned *outFlags)
{
    if (outFlags) *outFlags = 0;
    if (!KyEngine::isBound()) return GO_NO_HANDLE;
    // The job handle is freed on each return after this point and t->JobHandle goes back to -1, so
    // no later step finds a stale handle. The result handle is freed as well, once its two flags
    // have been read.
    const int64_t job = KyEngine::PMQGetNewHandle(2);
    if (job < 0) return GO_NO_HANDLE;
    t->JobHandle = job;
    int status = GO_OK;
    if (KyEngine::PMQSetInteger(job, QVE_JOB_TYPE, engineJobType) < 0) {
        status = GO_SETTING_FAILED;
    } else {
        StrStore name;
        t->getFullTarget_WithRedirect(name);
        // The test stops at the first failure: a job without its name does not get the input flags
        // either.
        if (KyEngine::PMQSetStringW(job, QVE_JOB_NAME, name.c_str()) < 0 ||
            KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_NAMED_FILE | QVE_IN_10000 | QVE_IN_GO, 1) < 0)
            status = GO_NOT_BUILT;
    }
    if (markProcessed(t)) ++processedCount;
    if (status < 0) {
        KyEngine::PMQFreeHandle(job, 0);
        t->JobHandle = -1;
        t->TargetState |= T::STATE_ENGINE_FAILED;
        return status;
    }
    const int64_t result = KyEngine::PMQRunJob(nullptr, engineHandle >= 0 ? engineHandle : configHandle, job, 0);
    if (result < 0) {
        KyEngine::PMQFreeHandle(job, 0);
        t->JobHandle = -1;
        return GO_RUN_FAILED;
    }
    if (outFlags && KyEngineCalls::getFlag(result, QVE_RES_TOOL_FLAGS, QVE_TOOL_UNCHANGED) > 0)
        *outFlags |= TOOL_OUT_UNCHANGED;
    // The engine delivered a result, but that result says that the tool failed. This is kept apart
    // from GO_RUN_FAILED, where there is no result at all.
    if (KyEngineCalls::getFlag(result, QVE_RES_TOOL_ERROR, QVE_TOOL_FAILED) > 0) status = GO_TOOL_FAILED;
    KyEngine::PMQFreeHandle(result, 0);
    KyEngine::PMQFreeHandle(job, 0);
    t->JobHandle = -1;
    return status;
}

int BatchWizardJob::go_Validate(BatchWizTargetClass *t)
{
    const char16_t *step = kStepValidate;
    try {
        // step is passed by reference and moved on as the work advances, so the handler below can
        // name the step that was under way when the exception came.
        return validateSteps(t, step);
    } catch (const Exception &e) {
        tellStepFault(step, u"go_Validate", e);
        throw;
    }
}

int BatchWizardJob::validateSteps(BatchWizTargetClass *t, const char16_t *&step)
{
    faultPoint(step);
    QByteArray downloaded;
    if (t->isURL()) {
        // These returns come before an engine job is requested, so there is no handle to free.
        // process_SingleTarget turns the negative status into the problem line.
        if (!t->Request) return GO_NO_REQUEST;
        if (!m_downloads || !m_downloads->takeBody(t, downloaded)) return GO_NO_DATA;
    }
    if ((t->TargetFlags & T::FLAG_FILE) && t->Target.isEmpty()) return GO_NO_NAME;
    if (!KyEngine::isBound()) return GO_NO_HANDLE;
    // A document's engine job was made with its text when the job took it.
    int64_t job = t->isDocument() ? t->JobHandle : KyEngine::PMQGetNewHandle(2);
    if (job < 0) return GO_NO_HANDLE;
    t->JobHandle = job;
    bool failed = false;
    // Collects failures so that the settings can be written one after another and tested once.
    // Later calls still run after a failed one.
    auto ok = [&](int32_t r) {
        if (r < 0) failed = true;
    };
    ok(KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_PROGRESS_DISPLAY,
                            (optionFlags & BatchWizClass::F40_PROGRESS) ? 1 : 0));
    ok(KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_40000, 0));
    ok(KyEngine::PMQSetFlag(job, QVE_JOB_RUN_FLAGS, QVE_RUN_COMBINE,
                            (optionFlags2 & BatchWizClass::F2_COMBINE_MESSAGES) ? 1 : 0));
    if (optionFlags2 & BatchWizClass::F2_COL_LINE_CHAR)
        ok(KyEngine::PMQSetFlag(job, QVE_JOB_RUN_FLAGS, QVE_RUN_LINE_CHAR, 1));
    // Fixes the outcome of the settings so far. A failure up to here is reported as
    // GO_SETTING_FAILED, a later one as GO_BAD_ENCODING or GO_NOT_BUILT.
    const int status0 = failed ? GO_SETTING_FAILED : GO_OK;
    int encodingStatus = GO_OK;
    const int fileType = t->DocumentTaken ? t->DocumentTaken->fileType
                                          : KyDocuments::getFileType(t->Target, nullptr, 1);
    if (jobType == BatchWizClass::TOOL_VALIDATE) {
        // A document's own type wins. Otherwise the name or a mark left by the download decides:
        // style.css gives 10, a script gives 14 and whatever remains is checked as HTML with 6.
        const int32_t type = t->DocumentTaken && t->DocumentTaken->jobType >= 0 ? t->DocumentTaken->jobType
                             : fileType == fileinfoclass::FILETYPE_CSS || (t->TargetState & T::STATE_DOWNLOAD_1)
                                 ? JOBTYPE_CSS
                             : fileType == fileinfoclass::FILETYPE_JAVASCRIPT || (t->TargetState & T::STATE_DOWNLOAD_2)
                                 ? JOBTYPE_JS
                                 : JOBTYPE_HTML;
        ok(KyEngine::PMQSetInteger(job, QVE_JOB_TYPE, type));
        // A document keeps its own validation mode (its job settings are in already).
        if (t->DocumentTaken) {
            if (t->DocumentTaken->subtype >= 0)
                ok(KyEngine::PMQSetInteger(job, QVE_JOB_SUBTYPE, t->DocumentTaken->subtype));
        } else if (jobSubtypeIndex != -1) {
            // -1 stands for no chosen mode, in which case the engine's own setting is left alone.
            ok(KyEngine::PMQSetInteger(job, QVE_JOB_SUBTYPE, jobSubtypeIndex));
        }
    } else {
        ok(KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_PROGRESS_DISPLAY, 0));
        ok(KyEngine::PMQSetInteger(job, QVE_JOB_TYPE,
                                   jobType == BatchWizClass::TOOL_LINK_CHECK ? JOBTYPE_LINKS : JOBTYPE_SPELL));
    }
    if (!failed) {
        ok(KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_NAMED | QVE_IN_10000, 1));
        StrStore name;
        t->getFullTarget_WithRedirect(name);
        ok(KyEngine::PMQSetStringW(job, QVE_JOB_NAME, name.c_str()));
        if (t->isURL()) {
            // The downloaded body is the input, decoded by the response's charset.
            ok(KyEngine::PMQSetStringW(job, QVE_JOB_ADDRESS, t->Target.c_str()));
            t->Request->setPMQJobStuff(job);
            // A body that does not hold to its declared charset is not checked.
            KyUnicode::CheckEncodingArgsClass check;
            check.data = reinterpret_cast<const uint8_t *>(downloaded.constData());
            check.dataSize = uint64_t(downloaded.size());
            // An unknown charset gives a negative number. The body is then passed on without the
            // encoding check, and the buffer call still gets the charset's name.
            const int32_t codePage = StrStore::getCodePageFromString(t->Request->getCharset().c_str());
            check.codePage = codePage >= 0 ? codePage : 0;
            if (codePage >= 0 && !check.checkEncoding()) {
                StrStore why;
                if (check.errors) check.errors->getError(why);
                // The text stored here is what process_SingleTarget later shows as the details of
                // the problem.
                t->setString(why.c_str(), T::SET_ERROR);
                encodingStatus = GO_BAD_ENCODING;
                failed = true;
            } else {
                KyMemoryStream stream;
                stream.write(downloaded.constData(), uint64_t(downloaded.size()));
                saveMemoryStreamToJobBuffer(&stream, job, &t->Request->getCharset(), 0);
            }
            // The text is in the job's buffer by now, so the body is let go before the engine runs
            // and not held a second time for that long.
            downloaded = QByteArray();
        } else if (t->isDocument()) {
            // Its lines are in the job already.
            ok(KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_8000, 1));
            ok(KyEngine::PMQSetInteger(job, QVE_JOB_INPUT_KIND, INPUT_LINES));
        } else {
            ok(KyEngine::PMQSetInteger(job, QVE_JOB_INPUT_KIND, INPUT_FILE));
        }
        // Comes after the input itself, so the flag goes up on a job that has its name, kind and
        // text.
        ok(KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_GO, 1));
    }
    if (failed) {
        // No result exists yet, so the job handle is the only one to give back. For a document
        // this is the handle it was taken with, and its text goes with it.
        KyEngine::PMQFreeHandle(t->JobHandle, 0);
        t->JobHandle = -1;
        t->TargetState |= T::STATE_ENGINE_FAILED;
        return status0 < 0 ? status0 : encodingStatus < 0 ? encodingStatus : GO_NOT_BUILT;
    }
    step = kStepValidateRun;
    faultPoint(step);
    const int64_t result = KyEngine::PMQRunJob(nullptr, engineHandle >= 0 ? engineHandle : configHandle, t->JobHandle,
                                               0);
    if (result < 0) {
        step = kStepValidateRunError;
        faultPoint(step);
        // The reason is read and stored while the job is still open; after PMQFreeHandle the job
        // can no longer be asked for it.
        const char16_t *why = KyEngine::PMQGetStringW(t->JobHandle, QVE_JOB_ERROR_TEXT);
        t->setString(why ? why : u"the engine could not run", T::SET_ERROR);
        KyEngine::PMQFreeHandle(t->JobHandle, 0);
        t->JobHandle = -1;
        t->TargetState |= T::STATE_ENGINE_FAILED;
        return GO_RUN_FAILED;
    }
    t->ResultHandle = result;
    step = kStepValidateLinks;
    faultPoint(step);
    // Must come before processValResults, which frees the result the links are read from. It also
    // has to run while the target is in flight: the followed links are then waiting before isIdle
    // can become true, and mainPhase does not end the run too early.
    const bool check = processTargetLinks(t);
    step = kStepValidate;
    if (markProcessed(t)) ++processedCount;
    if (check) {
        step = kStepValidateLinkCheck;
        faultPoint(step);
        // The records are merged and handed over before the checker is looked at. If it is already
        // running it is left alone, and go_LinkCheckAux limits how often it is started again.
        mergeLinkArrayWithMaster(t);
        if (KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) == 0) go_LinkCheckAux(false);
        step = kStepValidate;
    }
    // The hook gets the target while its result and job handles are still open. The next call
    // frees the job handle and, except for open documents, the result.
    hookTargetProcessed(t);
    processValResults(t);
    return GO_OK;
}

void BatchWizardJob::tellStepFault(const char16_t *code, const char16_t *function, const Exception &e)
{
    // The step's number leads the line. The job's address tells apart lines from several jobs in
    // one program.
    StrStore line(code);
    line << u" in " << function << u"() (jobconfig: 0x" << QString::number(quintptr(this), 16).toStdU16String().c_str()
         << u"): " << e;
    m_progress.addLine(P::TYPE_ALWAYS, line, kErrorLineFlags);
}

void BatchWizardJob::processValResults(BatchWizTargetClass *t)
{
    try {
        readValResults(t);
    } catch (const Exception &e) {
        // A fault here is told more than once as it travels up: this line names processValResults,
        // go_Validate adds one with its own step and process_SingleTarget one with the target
        // error number. The mark keeps the report from showing the target as free of problems.
        t->TargetState |= T::STATE_ENGINE_FAILED;
        tellStepFault(kStepValResults, u"processValResults", e);
        throw;
    }
}

void BatchWizardJob::readValResults(BatchWizTargetClass *t)
{
    // Both handles must be open, since the counts come from the result and the report section
    // needs the job as well.
    if (t->ResultHandle < 0 || t->JobHandle < 0) throw Exception(u"bad valresults or jobhandle");
    faultPoint(kStepValResults);
    const int64_t r = t->ResultHandle;
    t->ErrorCount = KyEngine::PMQGetIntegerEZ(r, QVE_RES_ERRORS);
    t->WarningCount = KyEngine::PMQGetIntegerEZ(r, QVE_RES_WARNINGS);
    t->HiddenWarningCount = KyEngine::PMQGetIntegerEZ(r, QVE_RES_HIDDEN_WARNINGS);
    t->MessageCount = KyEngine::PMQGetIntegerEZ(r, QVE_RES_MESSAGE_COUNT);
    t->Count6020 = KyEngine::PMQGetIntegerEZ(r, QVE_RES_MISSPELLINGS);
    if (t->MessageCount > 0 && t->WarningCount >= 0) {
        // Code the engine left unchecked counts as a warning (and is shown as one).
        BatchReportEngineSource source(r, t->JobHandle);
        // The notes are added before the report section and the totals are made, so both show the
        // same number. They are skipped when the engine gave no messages or a negative warning
        // count.
        t->WarningCount += BatchReport::notCheckedNotes(source);
    }
    collectPageVariables(t);
    if (m_progress.displayVerbosity(P::TYPE_VERBOSE) && jobType == BatchWizClass::TOOL_VALIDATE) {
        const bool wanted = !(optionFlags & 0x8) || t->ErrorCount > 0 || BatchReport::hasWarnings(*t);
        StrStore line;
        line << uint64_t(std::max<int64_t>(0, t->ErrorCount)) << (t->ErrorCount == 1 ? u" error, " : u" errors, ")
             << uint64_t(std::max<int64_t>(0, t->WarningCount))
             << (t->WarningCount == 1 ? u" warning. " : u" warnings. ")
             << (wanted ? u"Generating validation report..."
                        : u"Not generating validation report because there are no errors or warnings.");
        m_progress.addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
    }
    // Validation makes a call for each target, clean ones included; the other report tools make
    // one when there are messages.
    if (m_report && (jobType == BatchWizClass::TOOL_VALIDATE || t->MessageCount > 0)) {
        // A local target's results were read from its file (a file that could
        // not be read gives no results).
        StrStore read;
        if (!t->isURL() && !t->isDocument()) t->getFullTarget_WithRedirect(read);
        BatchReportEngineSource source(t->ResultHandle, t->JobHandle, std::move(read));
        m_report->report_MessageTable(*t, source);
    }
    // For open documents the result stays open and ResultHandle keeps its value for later use. The
    // job handle is freed in both cases. A handle becomes -1 once the engine confirms that it was
    // freed.
    if (!(startFlags & START_OPEN_DOCUMENTS)) {
        m_script->forgetResultHandle(t->ResultHandle); // no later hook reads a freed result
        if (KyEngine::PMQFreeHandle(t->ResultHandle, 0) >= 0) t->ResultHandle = -1;
    }
    if (KyEngine::PMQFreeHandle(t->JobHandle, 0) >= 0) t->JobHandle = -1;
}

// ---- links ---------------------------------------------------------------------------------------

bool BatchWizardJob::processTargetLinks(BatchWizTargetClass *t)
{
    // Returns true when the occurrences stay in t->Links and are to be merged for the checker.
    // Following links alone needs them for a moment, and they are dropped again before this
    // returns.
    const bool check = linkCheckOn(), follow = (t->TargetFlags & T::FLAG_FOLLOW_LINKS) != 0;
    if (!check && !follow) return false;
    const int64_t r = t->ResultHandle;
    // The base: the document's own base element, else where the response came
    // from (after redirects), else the target itself.
    StrStore base;
    const fileinfoextraclass *descriptor = nullptr;
    const int64_t baseIndex = KyEngine::PMQGetInteger4EZW(r, QVE_RES_ARRAY_INDEX, u"basehref");
    if (baseIndex >= 0) {
        const char16_t *text = KyEngine::PMQGetString4W(r, QVE_RES_ARRAY_TEXT, baseIndex, 0);
        base = text ? text : u"";
    }
    // A document's links resolve against its name, with its own request.
    if (t->DocumentTaken) descriptor = t->DocumentTaken->request.get();
    // The order of these tests is the order of preference, as each later source is used when the
    // base is still empty. A redirect counts when the request reports one and names its goal: for
    // a request to /old answered from /new, links resolve against /new.
    if (base.isEmpty() && t->DocumentTaken) base = t->DocumentTaken->base;
    if (base.isEmpty() && t->Request) {
        const fileinfoextraclass &q = *t->Request;
        base = q.reportsRedirection() && q.redirectLocation.isNotEmpty() ? q.redirectLocation : q.url;
        if (base.isNotEmpty()) descriptor = &q;
    }
    if (base.isEmpty()) base = t->Target;
    EditorLinkLocArray *links = nullptr;
    KyDocuments::createLinkArray(int32_t(r), &links, nullptr, m_linkSupport, descriptor, nullptr, base.c_str());
    t->Links.reset(links);
    if (!t->Links) return false;
    if (follow) {
        std::vector<FollowLink> found;
        found.reserve(t->Links->size());
        for (uint64_t i = 0; i < t->Links->size(); ++i) {
            const EditorLinkStore_Loc *loc = t->Links->at(i);
            const EditorLinkStore_Main *m = loc ? loc->main : nullptr;
            // A link that could not be made absolute has no address to follow.
            if (!m || (m->flags & EditorLinkStore_Main::FLAG_NO_ABSOLUTE_URL)) continue;
            FollowLink f;
            if (m->linkType) f.type = *m->linkType;
            if (m->localPath) f.localPath = *m->localPath;
            // The copied strings make each FollowLink independent of the records, which may be
            // freed or replaced by shared ones right after.
            f.decodedAbsolute = m->decodedLink ? *m->decodedLink : m->link;
            f.absolute = m->link;
            f.noFollow = m->isNoFollow();
            found.push_back(std::move(f));
        }
        addFLLinks(*t, found);
    }
    if (!check) {
        t->Links.reset();
        return false;
    }
    return true;
}

// Every link of the run is one record in the master store, shared by the
// targets holding it, so the checker is asked about it once.  The records
// are handed to the checker under the same lock: their marks are shared.
void BatchWizardJob::mergeLinkArrayWithMaster(BatchWizTargetClass *t)
{
    using M = EditorLinkStore_Main;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_masterLinks) {
        fileinfoclass::LinkMainArray *made = nullptr;
        KyDocuments::createNewLinkArray(made, m_linkSupport);
        m_masterLinks.reset(made);
    }
    EditorLinkMainArray &master = *m_masterLinks;
    for (uint64_t i = 0, n = t->Links->size(); i < n; ++i) {
        EditorLinkStore_Loc *loc = t->Links->at(i);
        if (!loc || !loc->main) continue;
        // If two pages link to one address, the first adds its record to the store, while the
        // second deletes its own and points to the first one's. The store is kept in the order of
        // this comparison, which the search depends on.
        const int64_t at = master.searchBinary2(loc->main, &M::sortFunctionQsort);
        if (at >= 0) {
            if (loc->ownsMain) delete loc->main;
            loc->main = master.at(at);
        } else {
            // The record now stays until the report is written, so spare room is given back first.
            loc->main->shrink_to_fit();
            master.addPointer(loc->main, &M::sortFunctionQsort);
        }
        // From here the master store owns the record, whichever way was taken. The occurrence must
        // not free it and must not be used after the store is released.
        loc->ownsMain = false;
    }
    KyDocuments::loadLinkArrayIntoValidator(t->Links.get(), this);
}

uint64_t BatchWizardJob::masterLinkCount()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_masterLinks ? m_masterLinks->size() : 0;
}

void BatchWizardJob::go_LinkCheckAux(bool force)
{
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    // last is the time of the latest start. When the exchange fails it is loaded with the time
    // another thread has just written, and the loop tests again with that value. force skips the
    // waiting time, as the final start needs.
    int64_t last = m_linkCheckStartMs.load();
    for (;;) {
        if (!force && (stateFlags & STATE_LINK_CHECK_STARTED) && now - last < kLinkCheckRestartMs) return;
        // One thread wins the restart of this minute.
        if (m_linkCheckStartMs.compare_exchange_weak(last, now)) break;
    }
    m_progress.addLine(P::TYPE_VERBOSE, u"Starting (or restarting) the link checker...", P::LINE_FLUSH | P::LINE_PLAIN);
    stateFlags |= STATE_LINK_CHECK_STARTED;
    KyDocuments::go_LinkCheck(kGoLinkCheckBatch);
}

void BatchWizardJob::processArrayLinkCheck()
{
    if (!KyEngine::isBound()) return;
    QElapsedTimer timer;
    timer.start();
    auto running = [] { return KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) > 0; };
    if (isAborted()) {
        if (running()) {
            KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1);
            m_progress.addLine(P::TYPE_ALWAYS, u"Waiting for the link checker to abort...", P::LINE_PLAIN);
        }
    } else {
        m_progress.addLine(P::TYPE_ALWAYS, u"Waiting for the link checker to finish (this could take awhile)...",
                           P::LINE_PLAIN);
        KyEngine::PMQSetInteger3(QVE_ENGINE_16031, 0);
        // Links merged shortly after the last start may have been refused a restart by the waiting
        // time. The forced start picks them up if the checker is no longer running.
        if (!running()) go_LinkCheckAux(true);
    }
    // Stays set while the control thread waits for links, and both ways out of this method clear
    // it again.
    control() |= KyBatchWizardWindow::CONTROL_LINK_CHECK;
    if (running()) {
        if (optionFlags & BatchWizClass::F40_PROGRESS)
            KyEngine::PMQSetInteger(engineHandle >= 0 ? engineHandle : configHandle, QVE_CFG_LINKCHECK_THREADS,
                                    kLinkCheckProgressThreads);
        double last = -1.0;
        QElapsedTimer poll;
        poll.start();
        bool first = true;
        while (running() && !isAborted()) {
            // Two rhythms: the loop sleeps for kLinkCheckWaitMs to notice the end or an abort
            // quickly, and asks for the numbers once in kLinkCheckPollMs. The first round asks at
            // once.
            if (first || poll.elapsed() >= kLinkCheckPollMs) {
                first = false;
                poll.restart();
                const int64_t total = KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKS);
                const int64_t checked = KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED);
                if (total >= 1 && checked >= 0) {
                    // With 30 of 120 links checked this gives 25.0. The test for a total of at
                    // least 1 prevents a division by zero, and a line is written when the figure
                    // differs from the last one.
                    const double percent = double(checked) / double(total) * 100.0;
                    if (percent != last) {
                        last = percent;
                        StrStore line(u"Link checking ");
                        line << kycrt::format(u"%.1f", {percent}).c_str() << u"% complete [" << uint64_t(checked)
                             << u"<>" << uint64_t(total) << u"]...";
                        m_progress.addLine(P::TYPE_ALWAYS, line,
                                           P::LINE_PLAIN | P::LINE_REPLACE_PERCENT | P::LINE_PERCENT_MARK);
                    }
                }
            }
            waitMs(kLinkCheckWaitMs);
        }
        if (isAborted()) {
            // The checker stops its requests; unchecked links stay unchecked.
            KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1);
            m_progress.addLine(P::TYPE_ALWAYS, nullptr, P::LINE_ABORT);
            control() &= ~KyBatchWizardWindow::CONTROL_LINK_CHECK;
            return;
        }
    }
    // The results: every record once, then each target's counts.
    if (m_masterLinks) KyDocuments::updateLinkArray(m_masterLinks.get(), this, kUpdateLinksForce | kUpdateLinksMaster);
    for (uint64_t i = 0; i < targets.size(); ++i) {
        T *t = targets.at(i);
        if (!t || !t->Links) continue;
        // The shared records hold the checker's answers by now, so this just counts them for the
        // target's own occurrences.
        KyDocuments::updateLinkArray(t->Links.get(), kUpdateLinksCountOnly);
        const IntStoreW *c = t->Links->options;
        t->BadLinkCount = t->Type4LinkCount = 0;
        if (c) {
            // The counters are read by fixed positions, so a shorter store cannot be used. A
            // negative counter is taken as 0.
            if (c->size() < LINKCOUNTER_COUNT) throw Exception(u"int &IntStoreW::operator[]: bad index");
            t->BadLinkCount = std::max(0, (*c)[LINKCOUNTER_BAD]);
            t->Type4LinkCount = std::max(0, (*c)[LINKCOUNTER_WARNING]);
        }
        // Counted by target: one broken address on two pages adds 2 to badLinkTotal and 2 to
        // docsWithBadLinks, although the checker was asked about it once.
        if (t->BadLinkCount > 0) {
            badLinkTotal += t->BadLinkCount;
            ++docsWithBadLinks;
        }
    }
    if (!isAborted()) {
        StrStore line(u"Finished link checking in ");
        line << kycrt::format(u"%.2f", {double(timer.elapsed()) / 1000.0}).c_str() << u" seconds.";
        m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
    }
    control() &= ~KyBatchWizardWindow::CONTROL_LINK_CHECK;
}

// The report reads each target's occurrences with their texts in the link
// records, which stay until the report is written (compileReport); the
// targets' occurrence arrays go.
void BatchWizardJob::feedReportLinks()
{
    for (uint64_t i = 0; i < targets.size(); ++i) {
        T *t = targets.at(i);
        if (!t || !t->Links) continue;
        if (m_report) {
            BatchReportTargetLinks out;
            const IntStoreW *c = t->Links->options;
            if (c && c->size() >= LINKCOUNTER_COUNT) {
                out.good = (*c)[LINKCOUNTER_GOOD];
                out.notChecked = (*c)[LINKCOUNTER_NOT_CHECKED];
            }
            out.links.reserve(t->Links->size());
            for (uint64_t j = 0; j < t->Links->size(); ++j) {
                EditorLinkStore_Loc *loc = t->Links->at(j);
                BatchReportLink l;
                if (!loc || !loc->main) {
                    // An occurrence without a record still takes its place in the list, so that
                    // positions in out.links match those in t->Links.
                    l.hasRecord = false;
                    out.links.push_back(std::move(l));
                    continue;
                }
                if (loc->ownsMain) {
                    // A record the master store does not hold goes with the others.
                    m_reportLinkRecords.emplace_back(loc->main);
                    loc->ownsMain = false;
                }
                const EditorLinkStore_Main &m = *loc->main;
                // refer ties the entry to the record's text instead of copying it. That is why the
                // records have to outlive the report, and why process_Finalize releases them after
                // compileReport.
                l.link.refer(&m.link);
                l.type.refer(m.linkType);
                l.status.refer(m.statusString);
                l.contentType.refer(m.contentTypeString.get());
                l.comment.refer(m.checkComment.get());
                l.comment2.refer(m.linkComment.get());
                l.bytes = uint64_t(std::max<int64_t>(0, m.numBytes));
                l.responseMs = m.responseTime;
                l.line = int64_t(loc->line);
                l.character = int64_t(loc->character);
                // The address of the record serves as its identity: occurrences on different pages
                // that share a record carry the same number.
                l.recordId = uint64_t(reinterpret_cast<uintptr_t>(&m));
                l.statusClass = uint8_t(m.statusType);
                l.canCheck = (m.flags & EditorLinkStore_Main::FLAG_CAN_CHECK) != 0;
                out.links.push_back(std::move(l));
            }
            m_report->setTargetLinks(*t, std::move(out));
        }
        t->Links.reset();
    }
    // Without a report nobody reads the texts any more, so the records can go at once.
    if (!m_report) releaseLinkRecords();
}

void BatchWizardJob::releaseLinkRecords()
{
    // May be called more than once in a run, and the destructor calls it again; a second call
    // finds both stores empty. The occurrences that point into them have to be gone or unused by
    // then.
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_reportLinkRecords.clear();
    m_masterLinks.reset();
}

// A document's own say (engine variables) on leaving it out of the duplicate
// pages, then its title and description for them.
void BatchWizardJob::collectPageVariables(BatchWizTargetClass *t)
{
    const int64_t r = t->ResultHandle;
    constexpr int32_t kIntegerVar = 3;
    auto excluded = [r](const char16_t *name, bool &exists) {
        // Starts out as zero, so a variable that does not exist, or an engine without this
        // function, reads as absent. A document is left out when the variable is an integer and
        // equals 0; another kind or value keeps it in.
        QVEngineVar v{};
        if (KyEngine::QVLGetEngineVar_BatchWizard) KyEngine::QVLGetEngineVar_BatchWizard(r, name, &v);
        exists = v.kind != 0;
        return v.kind == kIntegerVar && v.intValue == 0;
    };
    bool exists = false;
    if (excluded(u"report_dup_page_title", exists)) t->TargetState |= T::STATE_DUP_TITLE;
    if (exists && excluded(u"report_dup_meta_desc", exists)) t->TargetState |= T::STATE_DUP_DESCRIPTION;
    if (!m_report || jobType != BatchWizClass::TOOL_VALIDATE) return;
    auto named = [r](const char16_t *name, std::optional<StrStore> &out) {
        const int64_t index = KyEngine::PMQGetInteger4EZW(r, QVE_RES_ARRAY_INDEX, name);
        // Leaving out unset tells a page without the entry from one whose entry is empty: the
        // first is not passed to the report, the second is passed as an empty text.
        if (index < 0) return;
        const char16_t *text = KyEngine::PMQGetString4W(r, QVE_RES_ARRAY_TEXT, index, 0);
        StrStore v(text ? text : u"");
        v.replaceSpaces(0);
        v.chopSpaces();
        out = std::move(v);
    };
    std::optional<StrStore> title, description;
    if ((optionFlags2 & BatchWizClass::F2_DUP_TITLES) && !(t->TargetState & T::STATE_DUP_TITLE))
        named(u"documenttitletext", title);
    if ((optionFlags2 & BatchWizClass::F2_DUP_DESCRIPTIONS) && !(t->TargetState & T::STATE_DUP_DESCRIPTION))
        named(u"metadesctext", description);
    if (title || description)
        m_report->setPageVariables(*t, title ? &*title : nullptr, description ? &*description : nullptr);
}

// ---- the report ----------------------------------------------------------------------------------

void BatchWizardJob::initializeReport()
{
    if (isAborted() || !(isReportTool(jobType) || (startFlags & START_OPEN_DOCUMENTS))) return;
    // The list's own value wins when it is not empty; otherwise the global option is used. Without
    // list options the global one serves throughout.
    auto listOr = [&](int number, const StrStore &global) -> const StrStore & {
        const StrStore *own = m_listOptions ? &m_listOptions->getString(number) : nullptr;
        return own && own->isNotEmpty() ? *own : global;
    };
    // Open documents are reported under the global name, never a list's.
    const StrStore &name = (startFlags & START_OPEN_DOCUMENTS)
                               ? m_options.DefaultReportFileV210
                               : listOr(batchwizclass2::STR_REPORT_FILE, m_options.DefaultReportFileV210);
    if (name.isEmpty()) {
        m_progress.addLine(P::TYPE_ALWAYS, u"No report file is named in the options, so no report is written.",
                           P::LINE_ERROR);
        // Not a failure: m_report stays null, the run goes on, and the later steps test for it.
        return;
    }
    BatchReport::Settings s;
    s.tool = jobType;
    s.optionFlags = optionFlags;
    s.optionFlags2 = optionFlags2;
    s.globalFlags40 = m_options.Flags40;
    s.globalFlags2 = m_options.Flags2;
    s.reportsPerPage = m_options.ReportsPerPage;
    s.navSpread = m_options.ReportNavSpread;
    s.sourceSpread = sourceSpread;
    s.linkCheck = (optionFlags & BatchWizClass::F40_LINK_CHECK) != 0;
    s.openDocuments = (startFlags & START_OPEN_DOCUMENTS) != 0;
    s.cssTemplate = listOr(batchwizclass2::STR_CSS_FILE, m_options.DefaultCSSFileV210);
    s.footerFile = listOr(batchwizclass2::STR_FOOTER_FILE, m_options.DefaultHTMLFooterFileV210);
    s.scripts = m_listOptions ? m_listOptions->reportScripts : m_options.ReportScripts;
    s.defaultScripts = m_options.DefaultHTMLScriptsV210;
    if (!s.openDocuments && m_options.CurrentListFile.isNotEmpty())
        s.listFileName = StrStore(QFileInfo(toQString(m_options.CurrentListFile)).fileName());
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(m_startMs);
    s.startDate = StrStore(start.date().toString(Qt::ISODate));
    s.startTime = StrStore(start.time().toString(QStringLiteral("HH:mm:ss")));
    s.startMs = m_startMs;
    s.listGoodDocs = (optionFlags & BatchWizClass::F40_SUMMARY_CLEAN) ? 1 : 0;
    // Called by the report, so a pause also takes hold between the steps of writing it.
    s.pausePoint = [this] {
        if (isPaused()) checkForPause();
    };
    if (KyEngine::isBound()) {
        const int64_t h = engineHandle >= 0 ? engineHandle : configHandle;
        s.fastMs = KyEngine::PMQGetIntegerEZ(h, QVE_CFG_FAST_MS);
        s.slowMs = KyEngine::PMQGetIntegerEZ(h, QVE_CFG_SLOW_MS);
        s.repeatedWords = KyEngine::PMQGetFlag(h, QVE_CFG_FLAGS_1035, QVE_SPELL_REPEATED_WORDS) > 0;
    }
    // A first run finds our default style sheet where the options expect it.
    if (s.cssTemplate.isNotEmpty() && s.cssTemplate.length() == m_options.DefaultCSSFileV210.length() &&
        s.cssTemplate.matchCase(m_options.DefaultCSSFileV210) && !QFileInfo::exists(toQString(s.cssTemplate))) {
        // Done for the default path alone; a list that names another missing style sheet does not
        // get one made. The folder is created first because QFile::copy does not do it, and the
        // copy does not replace an existing file.
        QDir().mkpath(QFileInfo(toQString(s.cssTemplate)).absolutePath());
        QFile::copy(KyShippedDataPath(QStringLiteral("report/batchreporttemplate.css")), toQString(s.cssTemplate));
    }
    setReportHooks(s);
    // Set twice: first the name as the options give it, so that it is defined while the report is
    // set up, then below the full name the report settled on.
    m_script->setJobVar({u"report", u"filename"}, name);
    m_report = std::make_unique<BatchReport>(m_progress, std::move(s));
    if (!m_report->process_InitializePart1_ReportFilename(name)) {
        // The reason is read before the report object is released. The stop ends the run through
        // isAborted, and the failed mark keeps process_Finalize from compiling a report.
        noteFailure(m_report->setUpError().isNotEmpty() ? m_report->setUpError()
                                                        : StrStore(u"The report file could not be prepared."));
        m_report.reset();
        control() |= KyBatchWizardWindow::CONTROL_STOP | KyBatchWizardWindow::CONTROL_FAILED;
        wake();
        return;
    }
    const QFileInfo report(toQString(m_report->reportFileName()));
    m_script->setJobVar({u"report", u"filename"}, m_report->reportFileName());
    m_script->setJobVar({u"report", u"filenameext"}, StrStore(report.suffix()));
    m_script->setJobVar({u"report", u"folder"}, StrStore(report.absolutePath()));
    if (isAborted()) return;
    m_report->process_InitializePart1_CSS();
    if (isAborted()) return;
    m_report->process_InitializePart1_GetFooter();
}

void BatchWizardJob::compileReport()
{
    // A stopped run still gets its partial report; a failed one gets none.
    if (!m_report || (control().load() & KyBatchWizardWindow::CONTROL_FAILED)) return;
    std::vector<T *> list;
    list.reserve(targets.size());
    for (uint64_t i = 0; i < targets.size(); ++i)
        list.push_back(targets.at(i));
    // The workers have ended by now, so these numbers are final and agree with each other.
    BatchReport::Totals totals;
    totals.docCount = docCount;
    totals.docsNoProblems = docsNoProblems;
    totals.errorTotal = errorTotal;
    totals.docsWithErrors = docsWithErrors;
    totals.warningTotal = warningTotal;
    totals.docsWithWarnings = docsWithWarnings;
    totals.hiddenWarningTotal = hiddenWarningTotal;
    totals.badLinkTotal = badLinkTotal;
    totals.docsWithBadLinks = docsWithBadLinks;
    // Taken anew, because a user function may have switched link checking on or off after the
    // report was set up.
    m_report->settings().linkCheck = linkCheckOn();
    try {
        // Gives the number of report files that could not be written. They are noted as a failure
        // of the job, while the files that were written stay.
        const int64_t failed = m_report->reports_Compile_All(list, totals, m_progress.importantLines());
        if (failed > 0) {
            StrStore why;
            why << uint64_t(failed) << (failed == 1 ? u" report file" : u" report files")
                << u" could not be written beside \"" << m_report->reportFileName() << u"\".";
            noteFailure(why);
        }
    } catch (const Exception &e) {
        StrStore line(kErrJobRun);
        line << u": " << e;
        m_progress.addLine(P::TYPE_ALWAYS, line, kErrorLineFlags);
        // Not thrown on, so process_Finalize still updates the list, writes its final lines and
        // cleans up.
        noteFailure(line);
    }
}

// ---- control thread ------------------------------------------------------------------------------

void BatchJobThread::run()
{
    // Held for the whole run, so a thread that obtains this lock after the run has begun knows
    // that the job's own code has finished.
    const std::lock_guard<std::mutex> lock(m_running);
    m_job->run(); // ends its own failures: nothing leaves QThread::run
}
