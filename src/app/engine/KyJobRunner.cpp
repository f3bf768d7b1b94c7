#include "app/engine/KyJobRunner.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/KyMainWindowMessage.h"
#include "app/controls/WindowControl.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/interfaceclass.h"
#include "base/text/FileStore.h"
#include "base/text/KyUnicode.h"
#include "base/text/StrStoreEx.h"
#include "platform/KyCrt.h"
#include "platform/KyMemoryStream.h"

using namespace KyJobRunner;
namespace calls = KyEngineCalls;

namespace {

void status(unsigned runFlags, const StrStore &text, unsigned statusFlags)
{
    if (!(runFlags & QUIET) && gMainForm) gMainForm->setStatusBarText(text.c_str(), statusFlags);
}

int jobTypeFor(fileinfoclass *doc, int subtype)
{
    if (subtype == SUBTYPE_LINKS_ONLY) return QVE_JOB_LINKS_ONLY;
    if (!doc) return QVE_JOB_HTML;
    switch (doc->getFileType(fileinfoclass::TYPE_UPDATE_UNDETERMINED | fileinfoclass::TYPE_UPDATE_UNKNOWN)) {
    case fileinfoclass::FILETYPE_CSS: return QVE_JOB_CSS;
    case fileinfoclass::FILETYPE_JAVASCRIPT: return QVE_JOB_JAVASCRIPT;
    case fileinfoclass::FILETYPE_JSON: return QVE_JOB_JSON;
    case fileinfoclass::FILETYPE_TEXT: return QVE_JOB_TEXT;
    default: return QVE_JOB_HTML;
    }
}

int defaultSubtype() { return prg && prg->iface ? prg->iface->getDefaultJobSubtype_AsInt() : -1; }

// Steps that set up a job; each failure is shown once and marks the job failed.
struct JobSetup {
    int64_t job;
    bool failed = false;
    int code = SETTING_FAILED;
    void integer(int32_t id, int64_t value, int failCode = SETTING_FAILED)
    {
        if (calls::setInteger(job, id, value) < 0) fail(failCode);
    }
    void flag(int32_t id, uint32_t mask, bool set)
    {
        if (calls::setFlag(job, id, mask, set ? 1 : 0) < 0) fail(SETTING_FAILED);
    }
    void text(int32_t id, const char16_t *value)
    {
        if (calls::setString(job, id, value) < 0) fail(SETTING_FAILED);
    }
    void fail(int failCode)
    {
        if (!failed || failCode == TYPE_FAILED) code = failCode;
        failed = true;
    }
};

} // namespace

namespace {

// Steps before the run: the status text, the job and its settings, the text.
// With later, a whole document's text is not handed over: the caller copies it.
int setUpValidation(fileinfoclass *doc, int subtype, unsigned flags, int64_t &job, QByteArray *later)
{
    job = -1;
    const bool fileMode = (flags & FILE_MODE) != 0;
    if (!fileMode && !doc) return NO_DOCUMENT;
    StrStore name;
    if (fileMode && prg)
        name = prg->vol.validationPath;
    else if (doc)
        doc->getFileName(name, fileinfoclass::NAME_STATUS);
    StrStore line(u"Validating ");
    line << name << u"...";
    status(flags, line, KyMainWindowServices::STATUS_NORMAL);

    JobSetup s{calls::getNewHandle(calls::NEW_JOB)};
    if (s.job < 0) return NO_JOB;
    if (doc) doc->setPMQJobStuff(s.job);
    s.integer(QVE_JOB_TYPE, jobTypeFor(doc, subtype), TYPE_FAILED);
    if ((flags & STORE_SUBTYPE) && !s.failed && doc) doc->set_jobsubtype(subtype);
    if (subtype == SUBTYPE_DEFAULT)
        subtype = (doc && doc->get_jobsubtype() >= 0) ? doc->get_jobsubtype() : defaultSubtype();
    if (subtype >= 0) s.integer(QVE_JOB_SUBTYPE, subtype, TYPE_FAILED);
    if (!s.failed) {
        if (flags & SET_RUN_20) s.flag(QVE_JOB_RUN_FLAGS, QVE_RUN_20, true);
        if (flags & CLEAR_JOB_40000) s.flag(QVE_JOB_INPUT_FLAGS, QVE_IN_40000, false);
        s.flag(QVE_JOB_INPUT_FLAGS, QVE_IN_NAMED | QVE_IN_8000, true);
        if (fileMode) {
            s.text(QVE_JOB_NAME, prg ? prg->vol.validationPath.c_str() : u"");
            s.flag(QVE_JOB_INPUT_FLAGS, QVE_IN_FILE_BY_PATH, true);
        } else {
            const bool selectionOnly = prg && prg->iface &&
                                       (prg->iface->Flags5 & interfaceclass::Flags5Bits::VALIDATE_SELECTION_ONLY) != 0;
            doc->saveEditToJob(s.job, selectionOnly ? fileinfoclass::JOB_SELECTION : 0, later);
            if (doc->selectionHanded()) {
                s.integer(QVE_JOB_TYPE, QVE_JOB_HTML, TYPE_FAILED);
                s.flag(QVE_JOB_RUN_FLAGS, QVE_RUN_SELECTION_ONLY, true);
            }
            s.flag(QVE_JOB_INPUT_FLAGS, QVE_IN_2000, true);
            StrStore jobName;
            doc->getFileName(jobName, fileinfoclass::NAME_FOR_JOB);
            s.text(QVE_JOB_NAME, jobName.isEmpty() ? u"Not Available" : jobName.c_str());
        }
        if (flags & SET_JOB_40000000) s.flag(QVE_JOB_INPUT_FLAGS, QVE_IN_40000000, true);
    }
    if (s.failed) {
        calls::freeHandle(s.job, 0);
        return s.code;
    }
    job = s.job;
    return OK;
}

// Steps after the run: the result goes to the document (or, in file mode, is
// dropped), the job is freed.
int finishValidation(fileinfoclass *doc, unsigned flags, int64_t job, int64_t result)
{
    if (result < 0) {
        status(flags, StrStore(u"Validation failed."), KyMainWindowServices::STATUS_ERROR);
        calls::freeHandle(job, 0);
        return RUN_FAILED;
    }
    if (!(flags & FILE_MODE)) {
        if (doc->isFile && prg && prg->dragDropTool)
            doc->getFileName(prg->dragDropTool->lastValidatedFile, fileinfoclass::NAME_FULL_PATH);
        doc->setHandle_ValResults(result, 0);
    } else {
        if (prg && prg->dragDropTool) prg->dragDropTool->lastValidatedFile = prg->vol.validationPath;
        calls::freeHandle(result, 0);
    }
    calls::freeHandle(job, 0);
    if (!(flags & (QUIET | NO_STATUS_REFRESH)) && gMainForm) gMainForm->updateStatusBarText();
    if (doc) doc->update();
    return OK;
}

} // namespace

int validationJobType(fileinfoclass *doc) { return jobTypeFor(doc, SUBTYPE_DEFAULT); }

int runValidation(fileinfoclass *doc, int subtype, unsigned flags)
{
    // The hourglass for the length of the run, unless one is already shown.
    WindowControl busy(WindowControl::SAVE_CURSOR);
    busy.setBusyCursor();
    int64_t job = -1;
    const int setUp = setUpValidation(doc, subtype, flags, job, nullptr);
    if (setUp != OK) return setUp;
    return finishValidation(doc, flags, job, calls::runJob(nullptr, prg ? prg->cfghandle() : -1, job, 0));
}

// ---------------------------------------------------------------------------
// A validation on a worker thread

namespace {

// The worker's call for a big text's copy, queued to the GUI thread.
class KyTextWanted : public QObject {
    Q_OBJECT
signals:
    void wanted();
};

struct BackgroundRun {
    uint64_t serial = 0;
    // Held by the worker for its whole run and taken once it has ended: what
    // it did is then seen whole here (QThread::wait alone orders nothing for
    // the race checker).
    std::mutex running;
    std::unique_ptr<QThread> worker;
    fileinfoclass *doc = nullptr; // null once the document went
    QPointer<QObject> context;
    std::function<void(int)> done;
    unsigned flags = 0;
    int64_t job = -1;
    int64_t result = -1;
    uint64_t textChanges = 0;
    bool textLater = false;
    // A big text is copied once the worker has made room for it: the first
    // touch of fresh pages, not the copy, is what costs (hundreds of ms for
    // 50 MB on a busy machine).  text and textState are under textMutex
    // until the copy is made.
    enum TextState { TEXT_HERE, TEXT_ROOM_COMING, TEXT_WANTED, TEXT_ABANDONED };
    TextState textState = TEXT_HERE;
    qsizetype textRoom = 0;
    std::mutex textMutex;
    std::condition_variable textCopied;
    std::unique_ptr<KyTextWanted> textWanted;
    QByteArray text;
    bool cursorSet = false;

    // On the worker: makes the room, asks the GUI thread for the copy and
    // waits for it; false when the run was given up meanwhile.
    bool awaitText()
    {
        QByteArray room(textRoom, Qt::Uninitialized);
        for (qsizetype i = 0; i < room.size(); i += 4096)
            room[i] = 0;
        {
            std::unique_lock<std::mutex> lock(textMutex);
            if (textState == TEXT_ABANDONED) return false;
            text = std::move(room);
            textState = TEXT_WANTED;
        }
        emit textWanted->wanted();
        std::unique_lock<std::mutex> lock(textMutex);
        textCopied.wait(lock, [this] { return textState != TEXT_WANTED; });
        return textState == TEXT_HERE;
    }
    // On the GUI thread: a run waiting for its text is given up.
    void abandonText()
    {
        {
            const std::lock_guard<std::mutex> lock(textMutex);
            if (textState == TEXT_HERE) return;
            textState = TEXT_ABANDONED;
        }
        textCopied.notify_all();
    }
};

std::unique_ptr<BackgroundRun> gRun;
uint64_t gSerial = 0;
std::atomic<int> gHandOffMs{KyBackgroundValidation::kHandOffMs};
std::function<void()> gGate;
// Above this many bytes a text goes to the background at once.
constexpr qsizetype kBigText = qsizetype(1) << 20;

// Collects the ended worker's run; null when none ran.
std::unique_ptr<BackgroundRun> collect()
{
    if (!gRun) return nullptr;
    gRun->abandonText();
    gRun->worker->wait();
    const std::lock_guard<std::mutex> ended(gRun->running);
    std::unique_ptr<BackgroundRun> r = std::move(gRun);
    if (r->cursorSet) QGuiApplication::restoreOverrideCursor();
    return r;
}

// The worker has room for the big text: it is copied now, as it stands.
void copyWantedText(uint64_t serial)
{
    if (!gRun || gRun->serial != serial) return;
    BackgroundRun &r = *gRun;
    {
        const std::lock_guard<std::mutex> lock(r.textMutex);
        if (r.textState != BackgroundRun::TEXT_WANTED) return;
        if (r.doc) {
            KyEdit::copyDocText(r.doc->editDocument, r.text);
            r.textChanges = r.doc->editDocument ? r.doc->editDocument->textChanges() : 0;
            r.textState = BackgroundRun::TEXT_HERE;
        } else {
            r.textState = BackgroundRun::TEXT_ABANDONED;
        }
    }
    r.textCopied.notify_all();
}

void dropResult(BackgroundRun &r)
{
    calls::freeHandle(r.result, 0);
    calls::freeHandle(r.job, 0);
}

// The worker ended (queued to the GUI thread): the result goes to its
// document, unless the run was collected meanwhile.
void finishBackground(uint64_t serial)
{
    if (!gRun || gRun->serial != serial) return;
    std::unique_ptr<BackgroundRun> r = collect();
    if (!r->doc || !KyEngine::isBound()) {
        if (KyEngine::isBound()) dropResult(*r);
        // A caller going from one document to the next learns that this one went.
        if (!r->doc && r->context && r->done) r->done(NO_DOCUMENT);
        return;
    }
    if (r->result < 0 && r->result != QVE_RUN_REPORTED_10 && r->result != QVE_RUN_REPORTED_20)
        displayStandardMessage(calls::MSG_RUN_JOB, r->job);
    const int code = finishValidation(r->doc, r->flags, r->job, r->result);
    // The text changed during the run: these results are of the text as it was.
    if (code == OK && r->doc->editDocument && r->doc->editDocument->textChanges() != r->textChanges)
        r->doc->docFlags |= fileinfoclass::DOC_CHANGED_SINCE_RESULTS;
    if (r->context && r->done) r->done(code);
}

} // namespace

namespace KyBackgroundValidation {

int start(fileinfoclass *doc, int subtype, unsigned flags, QObject *context, std::function<void(int)> done)
{
    if (gRun) return BUSY;
    if (!doc || (flags & FILE_MODE)) return NO_DOCUMENT;
    auto r = std::make_unique<BackgroundRun>();
    const int setUp = setUpValidation(doc, subtype, flags, r->job, &r->text);
    if (setUp != OK) return setUp;
    r->doc = doc;
    r->context = context;
    r->done = std::move(done);
    r->flags = flags;
    r->textChanges = doc->editDocument ? doc->editDocument->textChanges() : 0;
    r->textLater = !doc->selectionHanded();
    r->serial = ++gSerial;
    const qsizetype length = r->textLater && doc->editDocument ? qsizetype(doc->editDocument->editor().SendScintilla(
                                                                     QsciScintillaBase::SCI_GETLENGTH))
                                                               : 0;
    // A big text is never a short run.
    const bool big = length > kBigText;
    if (big) {
        r->textState = BackgroundRun::TEXT_ROOM_COMING;
        r->textRoom = length + length / 64; // typing meanwhile fits
        r->textWanted = std::make_unique<KyTextWanted>();
        const uint64_t serial = r->serial;
        QObject::connect(
            r->textWanted.get(), &KyTextWanted::wanted, qApp, [serial] { copyWantedText(serial); },
            Qt::QueuedConnection);
    } else if (r->textLater) {
        KyEdit::copyDocText(doc->editDocument, r->text);
    }
    BackgroundRun *run = r.get();
    const int64_t configuration = prg ? prg->cfghandle() : -1;
    const int handOff = big ? 0 : gHandOffMs.load();
    r->worker.reset(QThread::create([run, configuration, big, gate = gGate] {
        const std::lock_guard<std::mutex> lock(run->running);
        if (gate) gate();
        if (big && !run->awaitText()) return;
        if (run->textLater) {
            KyEdit::saveTextToJob(run->text.constData(), size_t(run->text.size()), run->job);
            run->text = QByteArray(); // its room is the engine's for the run
        }
        run->result = KyEngine::PMQRunJob(nullptr, configuration, run->job, 0);
        // The job's copy of the text goes here too; a failed job keeps the error text.
        if (run->result >= 0) {
            KyEngine::PMQFreeHandle(run->job, 0);
            run->job = -1;
        }
    }));
    const uint64_t serial = run->serial;
    QObject::connect(
        run->worker.get(), &QThread::finished, qApp, [serial] { finishBackground(serial); }, Qt::QueuedConnection);
    gRun = std::move(r);
    run->worker->start();
    // A short run ends here, as if on this thread; a longer one goes on while
    // the window answers, under the busy pointer.
    if (run->worker->wait(QDeadlineTimer(handOff))) {
        finishBackground(serial);
        return OK;
    }
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        run->cursorSet = true;
    }
    return OK;
}

bool running() { return gRun != nullptr; }

const fileinfoclass *document() { return gRun ? gRun->doc : nullptr; }

void forget(const fileinfoclass *doc)
{
    if (gRun && gRun->doc == doc) gRun->doc = nullptr;
}

void setHandOffMs(int ms) { gHandOffMs = ms; }

void setGate(std::function<void()> gate) { gGate = std::move(gate); }

void finishNow()
{
    std::unique_ptr<BackgroundRun> r = collect();
    if (r && KyEngine::isBound()) dropResult(*r);
}

} // namespace KyBackgroundValidation

bool KyLoadDocFromResult(KyEditDocument *doc, fileinfoclass *record, int64_t result, bool keepUndo)
{
    if (!doc) return false;
    const int64_t count = KyEngine::PMQGetIntegerEZ(result, QVE_RES_OUTPUT_LINES);
    if (count < 0) {
        if (!keepUndo) doc->clear();
        return false;
    }
    const int64_t cp = KyEngine::PMQGetIntegerEZ(result, QVE_RES_OUTPUT_CODEPAGE);
    if (cp >= 0) {
        const bool bom = KyEngine::PMQGetIntegerEZ(result, QVE_RES_OUTPUT_BOM) != 0;
        if (record) {
            record->sourceCodePage = codepage_t(cp);
            record->sourceHadBom = bom;
        } else {
            doc->codePage = codepage_t(cp);
        }
        doc->preambleFlags = bom ? (doc->preambleFlags | KyEditDocument::PREAMBLE_MARK)
                                 : (doc->preambleFlags & ~KyEditDocument::PREAMBLE_MARK);
    }
    // The document's room is taken once, before the text goes in: growing it
    // from the first slice's estimate cost more than reading the lines twice.
    // A large result is measured on a sample of its lines spread over it,
    // with a sixteenth to spare; up to the sample's size, exactly.
    constexpr int64_t kSampleLines = 65536;
    const int64_t stride = count > kSampleLines ? count / kSampleLines : 1;
    size_t sampled = 0;
    int64_t samples = 0;
    for (int64_t i = 0; i < count; i += stride, ++samples)
        if (const char16_t *line = KyEngine::PMQGetString2W(result, QVE_RES_OUTPUT_LINE, i))
            for (; *line; ++line)
                sampled += *line < 0x80 ? 1 : *line < 0x800 || (*line >= 0xD800 && *line < 0xE000) ? 2 : 3;
    size_t bytes = size_t(count);
    if (stride == 1)
        bytes += sampled;
    else if (samples > 0)
        bytes += size_t(double(sampled) / double(samples) * double(count) * 1.0625);
    // A missing line (the engine gives none) stays an empty one.
    doc->beginUpdate();
    doc->replaceAllLines(
        uint64_t(count),
        [result](uint64_t i, size_t &length) -> const char16_t * {
            const char16_t *line = KyEngine::PMQGetString2W(result, QVE_RES_OUTPUT_LINE, int64_t(i));
            length = line ? kycrt::wcslen(line) : 0;
            return line;
        },
        bytes, keepUndo);
    doc->endUpdate();
    return true;
}

int runToolOnDoc(QWidget *owner, KyEditDocument *doc, const char16_t *name, int tool)
{
    const int64_t job = calls::getNewHandle(calls::NEW_JOB);
    if (job < 0) return NO_JOB;
    if (calls::setInteger(job, QVE_JOB_TYPE, tool) < 0) {
        calls::freeHandle(job, 0);
        return TYPE_FAILED;
    }
    KyEngine::PMQSetInteger(job, QVE_JOB_INPUT_RESET, 0);
    if (doc) {
        const int64_t lines = doc->lineCount();
        for (int64_t i = 0; i < lines; ++i)
            KyEngine::PMQSetStringW(job, QVE_JOB_LINE, doc->lineText(i).toStdU16String().c_str());
    }
    if (name) calls::setString(job, QVE_JOB_NAME, name);
    const int64_t result = calls::runJob(owner, prg ? prg->cfghandle() : -1, job, 0);
    if (result < 0) {
        calls::freeHandle(job, 0);
        return RUN_FAILED;
    }
    KyLoadDocFromResult(doc, nullptr, result);
    const int32_t e = calls::getFlag(result, QVE_RES_TOOL_ERROR, QVE_TOOL_FAILED);
    calls::freeHandle(job, 0);
    calls::freeHandle(result, 0);
    return e != 0 ? TOOL_ERROR : OK;
}

// ---------------------------------------------------------------------------
// A tool over the active document or a file

namespace {

// Result flag word of a tool run (QVE_RES_TOOL_FLAGS).
constexpr uint32_t TOOL_NO_OUTPUT = 0x1, TOOL_UNCHANGED = 0x10;
// The parts of the record a new version copies; the tidy tools take one more.
constexpr unsigned COPY_PARTS = 0x7, COPY_PARTS_TIDY = 0xF;

bool isTidy(int tool) { return tool == QVE_TOOL_TIDY || tool == QVE_TOOL_TIDY2; }

// Tools that change text inside lines only: the view keeps its place.
bool keepsLines(int tool)
{
    return tool == QVE_TOOL_LOWERCASE || tool == QVE_TOOL_UPPERCASE || tool == QVE_TOOL_TEMPLATE ||
           tool == QVE_TOOL_QUOTE;
}

StrStore toolName(int tool)
{
    const char16_t *name = KyEngine::PMQGetString6W(QVE_NAME_TOOL, tool);
    return StrStore(name ? name : u"");
}

KyEditView *mainEditView()
{
    if (!gMainForm) return nullptr;
    if (auto *view = qobject_cast<KyEditView *>(gMainForm->formComponent(u"LMDEdit1"))) return view;
    return gMainForm->activeEditView();
}

// Where the main editor view stood on a document, put back on its new version.
class ViewPlace {
public:
    ViewPlace(fileinfoclass *doc, int tool)
    {
        KyEditView *view = keepsLines(tool) ? mainEditView() : nullptr;
        if (!view || !doc->editDocument || view->editDocument() != doc->editDocument) return;
        m_view = view;
        m_top = view->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        m_caret = KyEdit::getCursorTPoint(view);
        view->setUpdatesEnabled(false);
    }
    ~ViewPlace()
    {
        if (!m_view) return;
        KyEdit::setCursorTPoint(m_view, m_caret, KyEdit::CURSOR_NO_SCROLL | KyEdit::CURSOR_NO_FOCUS);
        KyEdit::setTopLineScroll(m_view, m_top);
        m_view->setUpdatesEnabled(true);
    }
    ViewPlace(const ViewPlace &) = delete;
    ViewPlace &operator=(const ViewPlace &) = delete;

private:
    QPointer<KyEditView> m_view;
    int64_t m_top = 0;
    QPoint m_caret;
};

// The tool's output becomes the document's new version in its tab; the old
// record is its undo step.  Null when no version could be made.
fileinfoclass *putNewVersion(fileinfoclass *doc, int64_t result, int tool, const StrStore &name)
{
    fileinfoclass::List *list = doc->documentList;
    const auto make = fileinfoclass::hooks().toolVersion;
    if (!make || !list || !prg) return nullptr;
    ViewPlace place(doc, tool);
    fileinfoclass *next = make(*doc, result, isTidy(tool) ? COPY_PARTS_TIDY : COPY_PARTS, name);
    // Tidying may change the declared encoding: a reload detects it again.
    if (isTidy(tool)) next->docFlags |= fileinfoclass::DOC_DETECT_ON_LOAD;
    tabinfoclass::updateForFileInfoChange(&prg->vol.tabInfos, next, doc, list,
                                          tabinfoclass::CHANGE_REPLACE_IN_LIST | tabinfoclass::CHANGE_REFRESH_TABS |
                                              tabinfoclass::CHANGE_NO_SELECT);
    next->update();
    if (gMainForm) {
        gMainForm->updateOpenDocuments(doc, next, 0);
        gMainForm->selectTab(nullptr, next, 0, nullptr);
    }
    return next;
}

enum class ToolOutcome { Changed, Unchanged, Failed };

ToolOutcome evaluate(int64_t result)
{
    const int32_t error = calls::getFlag(result, QVE_RES_TOOL_ERROR, QVE_TOOL_FAILED);
    if (error != 0) return ToolOutcome::Failed;
    return calls::getFlag(result, QVE_RES_TOOL_FLAGS, TOOL_UNCHANGED) != 0 ? ToolOutcome::Unchanged
                                                                           : ToolOutcome::Changed;
}

StrStore outcomeText(int tool, const StrStore &name, ToolOutcome outcome, int64_t result)
{
    if (tool == QVE_TOOL_QUOTE && outcome == ToolOutcome::Changed) {
        const int64_t n = KyEngine::PMQGetInteger2EZ(result, QVE_RES_QUOTED, 0);
        StrStore text(n);
        text << u" attribute " << StrStore::pluralize(u"value", n) << u" quoted or changed.";
        return text;
    }
    StrStore text(name);
    switch (outcome) {
    case ToolOutcome::Changed: text << u" processing completed successfully."; break;
    case ToolOutcome::Unchanged: text << u" did not change anything."; break;
    case ToolOutcome::Failed: text << u" processing encountered an error."; break;
    }
    return text;
}

} // namespace

int runTool(QWidget *owner, int tool, unsigned flags)
{
    const bool fileMode = (flags & FILE_MODE) != 0;
    const StrStore name = toolName(tool);
    status(flags, StrStore(u"Processing..."), KyMainWindowServices::STATUS_NORMAL);
    // A dropped file needs no open document; the document's job settings apply when there is one.
    fileinfoclass *doc = gMainForm ? gMainForm->activeDocument() : nullptr;
    if (!doc && !fileMode) return NO_ACTIVE_DOCUMENT;
    if (isTidy(tool) && !fileMode && !doc->canTidy() &&
        KyEngine::PMQDisplayMessage(nullptr, QVE_REQUEST_TIDY_QUESTION, 0) != 1) {
        status(flags, StrStore(u"Processing not done."), KyMainWindowServices::STATUS_ERROR);
        return NOT_DONE;
    }
    // The hourglass for the length of the run, unless one is already shown.
    WindowControl busy(WindowControl::SAVE_CURSOR);
    busy.setBusyCursor();
    JobSetup s{calls::getNewHandle(calls::NEW_JOB)};
    if (s.job < 0) return NO_JOB;
    s.integer(QVE_JOB_TYPE, tool, TYPE_FAILED);
    if (s.failed) {
        calls::freeHandle(s.job, 0);
        return TYPE_FAILED;
    }
    if (doc) doc->setPMQJobStuff(s.job);
    if (fileMode) {
        s.text(QVE_JOB_NAME, prg ? prg->vol.validationPath.c_str() : u"");
        s.flag(QVE_JOB_INPUT_FLAGS, QVE_IN_FILE_BY_PATH, true);
        if (s.failed) {
            calls::freeHandle(s.job, 0);
            return SETTING_FAILED;
        }
    } else {
        doc->saveEditToJob(s.job, 0);
        StrStore jobName;
        if (doc->isFile)
            calls::setString(s.job, QVE_JOB_NAME, doc->getFileName(jobName, fileinfoclass::NAME_FULL_PATH).c_str());
        else if (doc->getFileName(jobName, fileinfoclass::NAME_URL).isNotEmpty())
            calls::setString(s.job, QVE_JOB_ADDRESS, jobName.c_str());
    }
    const int64_t result = calls::runJob(owner, prg ? prg->cfghandle() : -1, s.job, 0);
    if (result < 0) {
        status(flags, StrStore(u"Processing not done."), KyMainWindowServices::STATUS_ERROR);
        calls::freeHandle(s.job, 0);
        return RUN_FAILED;
    }
    if (tool == QVE_TOOL_CONVERT && fileMode && prg && prg->dragDropTool)
        prg->dragDropTool->toolName = prg->vol.validationPath;
    if ((flags & TOOL_INTO_DOCUMENT) && !fileMode) {
        const int32_t noOutput = calls::getFlag(result, QVE_RES_TOOL_FLAGS, TOOL_NO_OUTPUT);
        const int32_t unchanged = noOutput == 0 ? calls::getFlag(result, QVE_RES_TOOL_FLAGS, TOOL_UNCHANGED) : -1;
        if (noOutput == 0 && unchanged == 0) putNewVersion(doc, result, tool, name);
    }
    // Evaluated also when quiet: a failed tool never returns as done.
    const ToolOutcome outcome = evaluate(result);
    if (!(flags & QUIET))
        status(flags, outcomeText(tool, name, outcome, result),
               outcome == ToolOutcome::Failed ? KyMainWindowServices::STATUS_ERROR
                                              : KyMainWindowServices::STATUS_NORMAL);
    calls::freeHandle(s.job, 0);
    calls::freeHandle(result, 0);
    return outcome == ToolOutcome::Failed ? TOOL_ERROR : OK;
}

int KyRevalidateLastDocument(QObject *)
{
    if (prg && prg->dragDropTool && prg->dragDropTool->lastValidatedFile.isNotEmpty()) {
        prg->vol.validationPath = prg->dragDropTool->lastValidatedFile;
        runValidation(nullptr, 0, FILE_MODE);
        return 0;
    }
    KyShowMessage(u"There is no previous document to validate. Please validate a document first.",
                  u"Quorvale: No Previous Document", KyMainWindowMessage::SHOW_INFO, u"Validate a document first.");
    return 1;
}

// ---------------------------------------------------------------------------
// A downloaded buffer into a job

namespace {

constexpr codepage_t CP_UTF16LE = 1200, CP_UTF16BE = 1201;
// Job flag word 2003: which byte-order mark the buffer began with.
constexpr uint32_t BUFFER_MARK_UTF8 = 0x1, BUFFER_MARK_UTF16BE = 0x2, BUFFER_MARK_UTF16LE = 0x4, BUFFER_NO_MARK = 0x8;
// Job input kind 5000: lines handed one by one.
constexpr int64_t INPUT_LINES = 2;

bool startsWith(const uint8_t *p, uint64_t n, std::initializer_list<uint8_t> mark)
{
    if (n < mark.size()) return false;
    return std::equal(mark.begin(), mark.end(), p);
}

// UTF-16 from bytes; an odd trailing byte becomes U+FFFD instead of being read past.
void decodeUtf16(StrStore &out, const uint8_t *p, uint64_t n, bool bigEndian)
{
    std::u16string text;
    text.reserve(n / 2 + 1);
    for (uint64_t i = 0; i + 1 < n; i += 2)
        text.push_back(bigEndian ? char16_t((p[i] << 8) | p[i + 1]) : char16_t(p[i] | (p[i + 1] << 8)));
    if (n % 2) text.push_back(u'\uFFFD');
    out.setStringAndStringLength(text.c_str(), int64_t(text.size()));
}

} // namespace

void saveMemoryStreamToJobBuffer(const KyMemoryStream *stream, int64_t job, const StrStore *charset, unsigned flags)
{
    if (!stream || job < 0) return;
    KyEngine::PMQSetInteger(job, QVE_JOB_INPUT_KIND, INPUT_LINES);
    KyEngine::PMQSetInteger(job, QVE_JOB_INPUT_RESET, 0);
    const uint8_t *bytes = stream->memory();
    const uint64_t size = bytes ? stream->size() : 0;

    uint32_t mark = BUFFER_NO_MARK;
    int32_t cp = -1;
    uint64_t skip = 0;
    if (size > 2 && startsWith(bytes, size, {0xEF, 0xBB, 0xBF})) {
        mark = BUFFER_MARK_UTF8, cp = CP_UTF8, skip = 3;
    } else if (startsWith(bytes, size, {0xFE, 0xFF})) {
        mark = BUFFER_MARK_UTF16BE, cp = CP_UTF16BE, skip = 2;
    } else if (startsWith(bytes, size, {0xFF, 0xFE})) {
        mark = BUFFER_MARK_UTF16LE, cp = CP_UTF16LE, skip = 2;
    }
    KyEngine::PMQSetFlag(job, QVE_JOB_BUFFER_FLAGS, mark, 1);

    if (charset && charset->isNotEmpty()) {
        if (charset->matchNoCase(u"utf-16")) {
            if (startsWith(bytes, size, {0xFE, 0xFF}))
                cp = CP_UTF16BE;
            else if (startsWith(bytes, size, {0xFF, 0xFE}))
                cp = CP_UTF16LE;
            else {
                std::vector<uint16_t> units(size / 2);
                if (!units.empty()) std::memcpy(units.data(), bytes, units.size() * 2);
                cp = KyUnicode::looksLikeLittleEndian(units.data(), units.size()) ? CP_UTF16LE : CP_UTF16BE;
            }
        } else if (charset->matchNoCase(u"utf-8")) {
            cp = CP_UTF8;
        } else if (const int32_t named = StrStore::getCodePageFromString(charset->c_str()); named > 0) {
            cp = named;
        }
    } else if (mark == BUFFER_NO_MARK) {
        cp = FileStore::guessCodePageFromStream(reinterpret_cast<const char *>(bytes), size, flags);
        if (cp < -1) cp = -1;
    }

    StrStoreEx text;
    const uint8_t *body = bytes ? bytes + skip : nullptr;
    const uint64_t length = size - skip;
    if (cp == CP_UTF16LE || cp == CP_UTF16BE)
        decodeUtf16(text, body, length, cp == CP_UTF16BE);
    else if (cp >= 0)
        text.setStringFromCodePage(reinterpret_cast<const char *>(body), int64_t(length), cp);
    else
        text.setStringAndStringLength(reinterpret_cast<const char *>(body), int64_t(length));
    if (cp >= 0) KyEngine::PMQSetInteger(job, QVE_JOB_SOURCE_CODEPAGE, cp);

    StrStore line;
    int kind = 0;
    while (text.getNextLine(line, &kind))
        KyEngine::PMQSetStringW(job, QVE_JOB_LINE, line.c_str());
}

#include "KyJobRunner.moc"
