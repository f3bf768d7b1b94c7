// Run control and progress of the batch window: starting a job (with its
// confirmation), pause, resume and stop, taking the job's progress lines and
// requests into the view, bar, caption and status bar, and the end of a job.
//
// The window never waits for a job thread: job threads post one coalesced
// notice, and the window takes the cached lines with a try-lock (the 750 ms
// timer catches a notice that found the cache busy).  One flush is one
// insertion into the progress document and at most one scroll.
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "app/BatchWizClass.h"
#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchReport.h"
#include "batchwizard/wiz_BatchWizardForm.h"
#include "batchwizard/wiz_BatchWizardForm_model.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "engine/include/qv_engine_abi.h"
#include "platform/KyIdleDriver.h"
#include "platform/KyMainThreadCalls.h"
#include "platform/KyPhaseLog.h"

namespace {

using F = TBatchWizardForm;
using P = BatchJobProgress;

// The job's state bit: it handed links to the engine's link checker.
constexpr uint32_t kJobStartedLinkCheck = 0x40;
constexpr const char16_t *kCaptionTail = u"Vidar Ozidov - Quorvale";
// Error numbers that start this file's exception texts.
constexpr const char16_t *kErrProgressTurn = u"2018011503";
constexpr const char16_t *kErrWritingLines = u"2018011504"; // passed on as it is
constexpr const char16_t *kErrStyleLine = u"2018011505";

bool isReportTool(int32_t tool)
{
    return tool == BatchWizClass::TOOL_VALIDATE || tool == BatchWizClass::TOOL_LINK_CHECK ||
           tool == BatchWizClass::TOOL_SPELL_CHECK;
}

QString num(int64_t v) { return QString::number(v); }

// A line as it is written into the view, with the style it gets.
struct ViewLine {
    StrStore text;
    int style = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// starting

bool TBatchWizardForm::isStartCommand(QObject *sender) const
{
    return sender && (sender == action("FileStartProcessing") || sender == action("WizardPopupStart") ||
                      sender == action("StartButton"));
}

bool TBatchWizardForm::confirmJob(QObject *sender)
{
    for (;;) {
        updateOptions(OPTIONS_FROM_PAGES);
        if (!isStartCommand(sender)) return true;
        const BatchWizClass &b = *prg->batchWiz;
        StrStore text(u"Job: "), tool;
        text << b.getToolAsText(tool, 0);
        if (b.Tool == BatchWizClass::TOOL_VALIDATE) text << u" (" << b.JobSubtype << u")";
        if (isReportTool(b.Tool)) {
            text << u"\nLink checking: " << ((b.Flags40 & BatchWizClass::F40_LINK_CHECK) ? u"Enabled" : u"Disabled");
            text << u"\nReport format: HTML"
                 << ((b.Flags40 & BatchWizClass::F40_MULTIPAGE) ? u", multi-page" : u", single-page");
        } else {
            text << u"\nLink checking: (not relevant)\nReport format: (no report generated for this job type)";
        }
        KyTDInfo info;
        info.verifyText = new StrStore(u"S&how this dialog");
        if (prg->iface->Flags5 & interfaceclass::Flags5Bits::CONFIRM_BATCH_JOB) info.flags |= KyTDInfo::VERIFY_CHECKED;
        for (const char16_t *c :
             {u"&Start processing now", u"Change &job or link checking setting",
              u"Check or change V&idar Ozidov Options", u"Check or change &Validator Engine Options"})
            info.addButton_Custom(c);
        const int answer = KyTaskDialogMBW(this, text, u"Quorvale: Confirm Job", MB_ICONQUESTION,
                                           u"Please confirm this job.", &info);
        if (info.verifyState & 0x1)
            prg->iface->Flags5 |= interfaceclass::Flags5Bits::CONFIRM_BATCH_JOB;
        else
            prg->iface->Flags5 &= ~interfaceclass::Flags5Bits::CONFIRM_BATCH_JOB;
        switch (answer) {
        case CONFIRM_START: return true;
        case CONFIRM_JOB_OPTIONS: OptionsWizardClick(ChangeToolButton); break;
        case CONFIRM_OPTIONS: OptionsWizardClick(sender); break;
        case CONFIRM_ENGINE_OPTIONS: ShowValidatorOptions(this, 0); break;
        default: return false;
        }
    }
}

void TBatchWizardForm::GoProcess(QObject *sender, const std::vector<fileinfoclass *> *documents, unsigned f)
{
    if (prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG)) prg->DebugLog(u"Vidar Ozidov: GoProcess()");
    const bool withDocuments = f & GO_DOCUMENTS;
    if ((withDocuments && (!documents || documents->empty())) || job || (flags & FLAG_PROCESSING)) return;
    // A signal that came while a box held the loop (the list's version
    // messages, the confirmation) ends the program: no job starts after it.
    if (programEnding()) return;
    if (!withDocuments && ((prg->iface->Flags5 & interfaceclass::Flags5Bits::CONFIRM_BATCH_JOB) || shiftHeld()) &&
        !confirmJob(sender))
        return;
    BatchWizardPageControl->setCurrentWidget(BatchProgressSheet);
    flags |= FLAG_PROCESSING;
    KyBatchWizardWindow::runFlags |= RUN_PROCESSING;
    {
        KyEditWriteScope scope(BatchProgressEditDocument->editor());
        BatchProgressEditDocument->clear();
        BatchProgressEditDocument->clearLineMarks();
    }
    updateStatusBar(STATUS_PROCESSING);
    updateProgressBar(0, BAR_ZERO);
    enableForProcessing(true);
    lastRunning = true;
    linksTotal = linksChecked = 0;
    const uint64_t now = tick();
    lastLinkPoll = now < uint64_t(kLinkPollMs * 2 + 1000) ? now : now - uint64_t(kLinkPollMs * 2 + 1000);
    // The job reads a copy of the options, the list options and the list as they are now.
    jobControl = 0;
    auto newJob = std::make_unique<BatchWizardJob>(this, *prg->batchWiz, BatchWizClass::batch2, &m_targets,
                                                   withDocuments ? BatchWizardJob::START_OPEN_DOCUMENTS : 0u);
    job = newJob.get();
    m_thread = new BatchJobThread(std::move(newJob));
    connect(m_thread, &QThread::finished, this, &TBatchWizardForm::onJobFinished, Qt::QueuedConnection);
    // The documents are read here, on their own thread, before the job runs.
    if (withDocuments) job->setOpenDocuments(*documents);
    m_thread->start();
    if (!progressTimer) {
        progressTimer = new QTimer(this);
        progressTimer->setObjectName(QStringLiteral("progressTimer"));
        connect(progressTimer, &QTimer::timeout, this, &TBatchWizardForm::Progress_DumpTimer);
    }
    progressTimer->setInterval(kProgressTimerMs);
    progressTimer->start();
}

void TBatchWizardForm::enableForProcessing(bool running)
{
    if (QWidget *main = dynamic_cast<QWidget *>(gMainForm)) main->setEnabled(!running);
    if (gMainForm) gMainForm->batchJobRunning(running);
    if (running) BatchWizardPageControl->setCurrentWidget(BatchProgressSheet);
    TargetSheet->setEnabled(!running);
    TargetListView->setContextMenuPolicy(running ? Qt::NoContextMenu : Qt::CustomContextMenu);
    const bool empty = m_targets.size() == 0;
    for (const char *n : {"FileNew", "FileSaveAs", "FileClose", "FileOpen", "FileExit", "TargetAddBtn"})
        action(n)->setEnabled(!running);
    FileRecentLists->menuAction()->setEnabled(!running && prg->batchWiz->RecentListFiles.size() > 0);
    // The Target and Options menus go off with every item in them, so that
    // their keys do nothing either while the job runs.
    for (const char *m : {"TargetMenu", "OptionsMenu"})
        if (QMenu *menu = findChild<QMenu *>(QString::fromLatin1(m))) setMenuEnabled(menu, !running);
    for (const char *n : {"OptionsWizard", "TargetProperties", "TargetDelete"})
        action(n)->setEnabled(!running);
    // The options dialog cannot be opened while a job runs: "Change..." is its last road.
    ChangeToolButton->setEnabled(!running);
    action("FileSave")->setEnabled(!running && !m_targets.isSaved());
    action("SaveButton")->setEnabled(!running && !m_targets.isSaved());
    action("FileStartProcessing")->setEnabled(!running && !empty);
    action("FilePauseProcessing")->setEnabled(running);
    action("FileStopProcessing")->setEnabled(running);
    action("StartButton")->setEnabled(running || !empty);
    action("StopButton")->setEnabled(running);
    if (running) return;
    refreshSelectionCommands();
    if (progressTimer) progressTimer->stop();
    if (jobControl & CONTROL_REBUILD_VIEW) m_model->rebuild(prg->batchWiz->TargetSortState);
    // Commands that arrived during the job go to the queue now, ahead of those
    // other threads queued meanwhile (every command of this thread moved the
    // queue's older ones here first).  (Taken out first: while the pending
    // list holds commands, the queue counts the window as busy and would hand
    // them straight back.)
    {
        std::lock_guard<std::recursive_mutex> g(prg->vol.commandLock());
        const StringArrayStore pending(pendingCommands);
        pendingCommands.clear();
        const StringArrayStore later(prg->vol.commandQueue);
        prg->vol.commandQueue.clear();
        for (uint64_t i = 0; i < pending.size(); ++i)
            if (const StrStore *c = pending.at(i)) prg->vol.addCommand(c->c_str(), 0);
        for (uint64_t i = 0; i < later.size(); ++i)
            if (const StringArrayStoreObject *c = later.at(i))
                prg->vol.commandQueue.addStringEx2(*c, StringArrayStore::ADD_AT_END | StringArrayStore::ADD_EMPTY_TOO);
    }
    KyIdleDriver::requestPass();
}

void TBatchWizardForm::setMenuEnabled(QMenu *menu, bool on)
{
    menu->menuAction()->setEnabled(on);
    for (QAction *a : menu->actions()) {
        if (a->menu())
            setMenuEnabled(a->menu(), on);
        else if (!a->isSeparator())
            a->setEnabled(on);
    }
}

// ---------------------------------------------------------------------------
// the end of a job

void TBatchWizardForm::onJobFinished()
{
    BatchJobThread *thread = m_thread;
    if (!thread || m_finishing) return;
    KyPhaseLog::mark("job-thread-finished");
    // The thread has ended: what it left is taken without a race.
    thread->settle();
    if (job && startedByCommand && job->failure().isNotEmpty())
        reportCommandRunFailure(job->failure());
    else if (job && startedByCommand && stoppedForShutDown)
        reportCommandRunFailure(StrStore(u"The job was stopped before it finished: the program was asked to end."));
    startedByCommand = false;
    stoppedForShutDown = false;
    // Results go back into the list here, where the list view reads it.
    if (job) job->updateOriginalList();
    jobEnded();
}

void TBatchWizardForm::jobEnded()
{
    if (m_finishing) return;
    m_finishing = true;
    finishJobSlice();
}

// The lines the job left are written a turn's worth at a time, so that the
// loop (a quit, a signal, painting) is served between them; the job is
// deleted once they are all shown.
void TBatchWizardForm::finishJobSlice()
{
    if (!m_finishing) return;
    if (job) {
        std::vector<P::Line> lines;
        uint64_t leftOut = 0;
        job->progress().tryTakeLines(lines, linesPerTurn(), &leftOut); // a busy cache is tried next turn
        if (!lines.empty() || leftOut) writeLines(lines, LINE_NO_SCROLL, leftOut);
        if (job->progress().cachedCount() > 0) {
            KyMainThreadCalls::post(this, [this] { finishJobSlice(); });
            return;
        }
        // The lines first: the last status request comes after them.
        applyRequests();
        if (flags & RUN_AUTO_SCROLL) KyEdit::scrollToEnd(LMDBatchProgressEdit);
    }
    BatchJobThread *thread = m_thread;
    m_finishing = false;
    job = nullptr;
    m_thread = nullptr;
    delete thread; // deletes the job
    KyPhaseLog::mark("job-lines-shown");
    flags &= ~FLAG_PROCESSING;
    KyBatchWizardWindow::runFlags &= ~RUN_PROCESSING;
    OnIdle();
    KyIdleDriver::requestPass();
    if (endProgramWhenDone && prg) {
        endProgramWhenDone = false;
        prg->vol.addCommand(u"-Quit", 0);
    }
}

size_t TBatchWizardForm::linesPerTurn() const
{
    if (prg && prg->vol.windowsUnseen) return SIZE_MAX; // taken and dropped in one go
    return LMDBatchProgressEdit->wrapMode() != QsciScintilla::WrapNone ? kWrappedProgressLinesPerTurn
                                                                       : kProgressLinesPerTurn;
}

// ---------------------------------------------------------------------------
// what the job calls

void TBatchWizardForm::progressWaiting(BatchJobProgress *, bool)
{
    if (m_noticePosted.exchange(true)) return;
    KyMainThreadCalls::post(this, [this] { drainNotice(); });
}

void TBatchWizardForm::requestsWaiting(BatchJobProgress *progress) { progressWaiting(progress, false); }

void TBatchWizardForm::drainNotice()
{
    m_noticePosted = false;
    if (!job) return;
    progress_DumpCache_SyncMe();
}

void TBatchWizardForm::TransferValResults_SyncMe(fileinfoclass *document, int64_t resultHandle)
{
    KyMainThreadCalls::post(this, [document, resultHandle] {
        if (resultHandle < 0) return;
        bool open = false;
        for (uint64_t i = 0; prg && i < prg->vol.openDocuments.size() && !open; ++i)
            open = prg->vol.openDocuments.at(i) == document;
        if (!open || !gMainForm) {
            if (KyEngine::isBound()) KyEngine::PMQFreeHandle(resultHandle, 0);
            return;
        }
        // The run's result replaces an older one, as a validation from the
        // editor does: the document shows the messages of the text checked.
        document->setHandle_ValResults(resultHandle, 0);
        if (document == gMainForm->activeDocument()) {
            gMainForm->updateResults(document, KyMainWindowServices::RESULTS_AFTER_RESET);
            gMainForm->updateStatusBarText();
        }
    });
}

void TBatchWizardForm::refreshRow(BatchWizTargetClass *target, unsigned f)
{
    KyMainThreadCalls::post(this, [this, target, f] { m_model->refreshRow(target, f); });
}

void TBatchWizardForm::showJobException(const StrStore &caption, const StrStore &text)
{
    if (KyMessageService::unattended()) {
        // Nobody can answer (cron, CI): one line on stderr, the exception's own line.
        QString first = toQString(text).section(u'\n', 0, 0);
        const QByteArray line = (toQString(caption) + QStringLiteral(": ") + first).toLocal8Bit();
        std::fprintf(stderr, "quorvale: %s\n", line.constData());
        std::fflush(stderr);
        return;
    }
    KyMainThreadCalls::post(this, [this, caption, text] {
        KyTaskDialogMBW(this, text, caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND, nullptr, nullptr);
    });
}

void TBatchWizardForm::applyRequests()
{
    if (!job) return;
    // The report's pages before the bar: the bar's last request (full, at
    // the end of a run) then sets the caption back.
    int64_t pages = 0, pageTotal = 0;
    if (job->progress().takeReportPages(pages, pageTotal)) updateProgressBar2(int(pages), pageTotal, -1, BAR_REPORT);
    uint32_t mode = 0, code = 0;
    int32_t value = 0;
    if (job->progress().takeBar(mode, value)) {
        if (mode & P::BAR_FULL)
            updateProgressBar(0, BAR_FULL);
        else if (mode & P::BAR_SET)
            updateProgressBar(value, BAR_SET);
    }
    if (job->progress().takeStatus(code)) updateStatusBar(code);
}

void TBatchWizardForm::Progress_DumpTimer()
{
    if (job && (flags & FLAG_PROCESSING) && m_thread && !m_finishing) progress_DumpCache_SyncMe();
}

void TBatchWizardForm::progress_DumpCache_SyncMe()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!job || !(flags & FLAG_PROCESSING) || m_finishing) return;
    try {
        if (job->runFlags & BatchWizardJob::RUN_MAIN_PHASE) {
            // Followed targets waiting to join the list count, up to the target limit.
            const uint64_t listed = job->listedCount.load();
            uint64_t total = listed + job->followedWaiting.load();
            if (isReportTool(job->jobType) && total > job->targetLimit) total = std::max(job->targetLimit, listed);
            if (total) {
                const bool documents = job->startFlags & BatchWizardJob::START_OPEN_DOCUMENTS;
                const float share = isReportTool(job->jobType) || documents ? 80.0f : 85.0f;
                const int32_t done = job->processedCount.load();
                const int position = int(share * (float(done) / float(total)) + 15.0f);
                updateProgressBar2(position, done, int64_t(total), BAR_SET | BAR_COUNTS);
            }
        }
        std::vector<P::Line> lines;
        uint64_t leftOut = 0;
        if (job->progress().tryTakeLines(lines, linesPerTurn(), &leftOut) && (!lines.empty() || leftOut)) {
            // The rest of a burst comes on the next turn, after other events.
            if (job->progress().cachedCount() > 0) progressWaiting(&job->progress(), false);
            try {
                writeLines(lines, LINE_NO_SCROLL, leftOut);
            } catch (const Exception &e) {
                StrStore t(kErrWritingLines);
                t << u": " << e;
                throw Exception(t.c_str());
            }
            if (flags & RUN_AUTO_SCROLL) KyEdit::scrollToEnd(LMDBatchProgressEdit);
        }
        // After the lines: a status request waits for the lines written before it.
        applyRequests();
    } catch (const Exception &e) {
        if (std::u16string_view(e.message()).substr(0, 10) == kErrWritingLines) throw;
        StrStore t(kErrProgressTurn);
        t << u": " << e;
        throw Exception(t.c_str());
    }
}

void TBatchWizardForm::styleLine(int64_t line, int style)
{
    KySetLineStyle(BatchProgressEditDocument, line, style);
    KyEditView &ed = BatchProgressEditDocument->editor();
    const long start = ed.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line);
    const long end = ed.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, (unsigned long)line);
    if (end <= start) return;
    ed.SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, (unsigned long)start);
    ed.SendScintilla(QsciScintillaBase::SCI_SETSTYLING, (unsigned long)(end - start),
                     long(kProgressTextStyleBase + style));
}

bool TBatchWizardForm::prepareLine(const char16_t *text, unsigned f, StrStore &out)
{
    if (f & LINE_HIDDEN) return false;
    out = text ? text : u"No message.";
    if (f & LINE_USER) {
        StrStore t(u"User: ");
        t << out;
        out = std::move(t);
    }
    if (prg->batchWiz->Flags2 & BatchWizClass::F2_TIMESTAMPS) {
        StrStore t;
        t << QDateTime::currentDateTime().toString(QStringLiteral("yyyy'-'MM'-'dd HH':'mm':'ss")) << u": " << out;
        out = std::move(t);
    }
    if (f & LINE_STATUS_BAR) updateStatusBarMain(toQString(out));
    return true;
}

// Replaces the document's last non-empty line when it is a "% complete" line.
bool TBatchWizardForm::replacePercentLine(const StrStore &text)
{
    KyEditDocument *doc = BatchProgressEditDocument;
    for (int64_t line = doc->lineCount() - 1; line >= 0; --line) {
        const QString t = doc->lineText(line);
        if (t.isEmpty()) continue;
        if (!t.contains(QStringLiteral("% complete"), Qt::CaseInsensitive)) return false;
        KyEditView &ed = doc->editor();
        KyEditWriteScope scope(ed);
        const long start = ed.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line);
        const long end = ed.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, (unsigned long)line);
        const QByteArray bytes = toQString(text).toUtf8();
        ed.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, (unsigned long)start, end);
        ed.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
        return true;
    }
    return false;
}

// Writes lines as one insertion: the texts are joined, appended at once and
// styled after; a "% complete" replacement first writes what came before it.
// Lines the job's cache had to leave out (it came faster than the view
// took it) are counted in a line of their own before the rest.  Then the
// view is cut back under its cap and scrolled once.
void TBatchWizardForm::writeLines(const std::vector<KyHeadlessBatchHost::Line> &lines, unsigned extraFlags,
                                  uint64_t leftOut)
{
    // Nobody sees the view: the lines would only be laid out for nothing.
    if (prg && prg->vol.windowsUnseen) return;
    KyEditDocument *doc = BatchProgressEditDocument;
    std::u16string batch;
    std::vector<std::pair<int64_t, int>> styles; // line within the batch, style
    int64_t batchLines = 0;
    bool scroll = false;
    auto flushBatch = [&] {
        if (batchLines == 0) return;
        const int64_t first = doc->lineCount();
        doc->appendLine(batch.data(), batch.size());
        for (const auto &[line, style] : styles)
            styleLine(first + line, style);
        batch.clear();
        styles.clear();
        batchLines = 0;
    };
    StrStore text;
    if (leftOut) {
        StrStore note(u"Left out ");
        note << leftOut << (leftOut == 1 ? u" line of progress history." : u" lines of progress history.");
        batch.append(note.c_str(), note.length());
        ++batchLines;
    }
    for (const KyHeadlessBatchHost::Line &l : lines) {
        const unsigned f = l.flags | extraFlags;
        if (!prepareLine(l.text.c_str(), f, text)) continue;
        if (f & LINE_REPLACE_PERCENT) {
            flushBatch();
            if (replacePercentLine(text)) continue;
        }
        if (batchLines > 0) batch += u'\n';
        batch.append(text.c_str(), text.length());
        const int style = (f & LINE_ERROR) ? STYLE_ERROR : ((f & LINE_HIGHLIGHT) ? STYLE_HIGHLIGHT : 0);
        if (style) styles.emplace_back(batchLines, style);
        ++batchLines;
        scroll = scroll || ((f & LINE_FLUSH) && !(f & LINE_NO_SCROLL));
    }
    flushBatch();
    const int64_t count = doc->lineCount();
    if (count > kMaxProgressLines) {
        // Whole steps of 1000 lines, as many as bring the view back under its cap.
        const int64_t steps = (count - kMaxProgressLines + kDroppedProgressLines - 1) / kDroppedProgressLines;
        const int64_t dropped = steps * kDroppedProgressLines;
        {
            KyEditView &ed = doc->editor();
            KyEditWriteScope scope(ed);
            const long end = ed.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)dropped);
            ed.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, 0UL, end);
        }
        StrStore note(u"Deleted first ");
        note << uint64_t(dropped) << u" lines of progress history.";
        doc->appendLine(note.c_str(), note.length());
    }
    if (scroll) KyEdit::scrollToEnd(LMDBatchProgressEdit);
}

void TBatchWizardForm::addProgressLine2(const char16_t *text, unsigned f)
{
    try {
        std::vector<KyHeadlessBatchHost::Line> one(1);
        one[0].text = text ? text : u"No message.";
        one[0].flags = f;
        writeLines(one, 0);
        lineText = one[0].text;
    } catch (const Exception &e) {
        StrStore t(kErrStyleLine);
        t << u": " << e;
        throw Exception(t.c_str());
    }
}

// ---------------------------------------------------------------------------
// bar, caption, status

void TBatchWizardForm::updateProgress(int value)
{
    if (value >= 0) BatchProgressBar->setValue(std::min(value, 100));
}

void TBatchWizardForm::updateProgressBar(int value, unsigned f)
{
    int position = BatchProgressBar->value();
    if (f & BAR_ZERO) position = 0;
    if ((f & BAR_ADD) && position + value >= 0) position += value;
    if ((f & BAR_SET) && value >= 0) position = value;
    if (f & BAR_FULL) position = 100;
    updateProgress(position);
    if (f & BAR_NO_CAPTION) return;
    if (position >= 100) {
        updateCaption(0);
    } else {
        StrStore t(u"Overall: ");
        t << num(position) << u"% Complete";
        updateCaption(t);
    }
}

void TBatchWizardForm::updateProgressBar2(int a, int64_t b, int64_t c, unsigned f)
{
    if (!job) return;
    int position = BatchProgressBar->value();
    if (f & BAR_ZERO) position = 0;
    if ((f & BAR_ADD) && position + a >= 0) position += a;
    if ((f & BAR_SET) && a >= 0) position = a;
    if (f & BAR_FULL) position = 100;
    updateProgress(position);
    if (f & BAR_NO_CAPTION) return;
    captionText.reset();
    const bool paused = jobControl & CONTROL_PAUSE;
    if (f & BAR_REPORT) {
        if (b == 0) return;
        captionText << u"Report Pages: " << num(float(a) / float(b) * 100.0f) << u"% [" << num(a) << u"<>" << num(b)
                    << u"]";
        if (paused) captionText << u" (Paused)";
        updateCaption(captionText);
        return;
    }
    if (position > 99) {
        updateCaption(0);
        return;
    }
    if (!(f & BAR_NO_OVERALL)) {
        captionText << u"Overall: " << num(position);
        if (f & BAR_COUNTS)
            captionText << u"% [" << num(b) << u"<>" << num(c) << u"]";
        else
            captionText << u"% Complete";
    }
    // The job's own word on link checking: a user function may have turned
    // it on or off whatever the options say.
    if (job->linkCheckOn()) {
        const uint64_t now = tick();
        if (now - lastLinkPoll > uint64_t(kLinkPollMs) && KyEngine::isBound()) {
            lastLinkPoll = now;
            const int64_t total = KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKS);
            const int64_t checked = KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKS_CHECKED);
            if (total >= 0) linksTotal = total;
            if (checked >= 0) linksChecked = checked;
        }
        if (linksTotal > 0 && linksChecked >= 0) {
            if (captionText.isNotEmpty()) captionText << u"; ";
            captionText << u"Links: " << num(double(linksChecked) / double(linksTotal) * 100.0) << u"% ["
                        << num(linksChecked) << u"<>" << num(linksTotal) << u"]";
        }
    }
    if (paused && !(jobControl & CONTROL_LINK_CHECK)) captionText << u" (Paused)";
    updateCaption(captionText);
}

void TBatchWizardForm::updateCaption(unsigned f)
{
    if (!prg || prg->vol.shutdown || QCoreApplication::closingDown()) return;
    StrStore t;
    if (!(f & CAPTION_NO_LIST) && prg->batchWiz && prg->batchWiz->CurrentListFile.isNotEmpty())
        t << prg->batchWiz->CurrentListFile << u" - ";
    t << kCaptionTail;
    updateCaption(t);
}

void TBatchWizardForm::updateCaption(const StrStore &text)
{
    QString caption;
    if (prg && prg->vol.messageWindowName && prg->vol.messageWindowName->isNotEmpty())
        caption = QStringLiteral("(%1) ").arg(toQString(*prg->vol.messageWindowName));
    setWindowTitle(caption + toQString(text));
}

void TBatchWizardForm::updateStatusBarMain(const QString &text)
{
    BatchWizardStatusBar->showMessage(text.isEmpty() ? QStringLiteral(" ") : text);
}

void TBatchWizardForm::updateStatusBar(unsigned f)
{
    if (f & STATUS_COUNT) {
        const uint64_t n = m_targets.size();
        // An unchanged caption is not set again: the tab bar would lay out
        // and repaint the whole page.
        const QString caption = QStringLiteral("Target List (%1)").arg(n);
        if (BatchWizardPageControl->tabText(0) != caption) BatchWizardPageControl->setTabText(0, caption);
        updateStatusBarMain(QStringLiteral("%1 target%2.").arg(n).arg(n == 1 ? "" : "s"));
    } else if (f & STATUS_PROCESSING) {
        updateStatusBarMain(QStringLiteral("Processing targets... please wait..."));
    } else if (f & STATUS_COMPLETE) {
        BatchProgressBar->setValue(BatchProgressBar->maximum());
        // The job recorded its report on its own thread; the window's Reopen
        // Last Report reads the options record, brought up to date here.
        if (prg && prg->batchWiz) {
            const StrStore report = reports_GetLastReportFilename();
            if (report.isNotEmpty()) prg->batchWiz->setLastReportFilename(report);
        }
        updateStatusBarMain(QStringLiteral("Processing complete."));
    } else if (f & STATUS_SAVED) {
        updateStatusBarMain(QStringLiteral("Target list saved."));
    } else if (f & STATUS_ABORTING) {
        updateStatusBarMain(QStringLiteral("Aborting target list processing... please wait..."));
    }
}

void TBatchWizardForm::updateStatusBar2(const char16_t *text, unsigned f)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (f & LABEL_REBUILD) {
        const BatchWizClass &b = *prg->batchWiz;
        StrStore tool;
        b.getToolAsText(tool, BatchWizClass::TOOL_WITH_SUBTYPE);
        // Every text from the options is escaped: the label is rich text.
        QString html = QStringLiteral("<b>Tool:</b> ") + toQString(tool).toHtmlEscaped() +
                       QStringLiteral(", <b>Link Checking:</b> ");
        if (isReportTool(b.Tool))
            html += (b.Flags40 & BatchWizClass::F40_LINK_CHECK) ? QStringLiteral("Enabled")
                                                                : QStringLiteral("Disabled");
        else
            html += QStringLiteral("NA");
        if (m_targets.size() == 0)
            html += QStringLiteral(" / <a href=\"https://www.trinavel.com/quorvale/help/index.html?wizard_main.htm\">"
                                   "Online Vidar Ozidov Help</a>");
        ToolHTMLabel->setText(html);
    } else if (f & LABEL_STATUS_TEXT) {
        updateStatusBarMain(text ? QString::fromUtf16(text) : QString());
    }
}

// ---------------------------------------------------------------------------
// run commands

void TBatchWizardForm::FileStartProcessingClick(QObject *sender)
{
    if (!job || !(flags & FLAG_PROCESSING)) {
        GoProcess(sender, nullptr, 0);
    } else if (!(jobControl & CONTROL_PAUSE)) {
        FilePauseProcessingClick();
    } else {
        addProgressLine2(u"Resuming...", 0x181);
        jobControl &= ~CONTROL_PAUSE;
        job->controlChanged();
    }
}

void TBatchWizardForm::FilePauseProcessingClick()
{
    if (!job || !(flags & FLAG_PROCESSING)) return;
    if (jobControl & CONTROL_PAUSE) {
        updateStatusBarMain(QStringLiteral("Already paused. Start processing to resume."));
    } else if (jobControl & CONTROL_LINK_CHECK) {
        addProgressLine2(u"Sorry, can't pause a link check.", 0x181);
    } else {
        jobControl |= CONTROL_PAUSE;
        job->controlChanged();
        updateStatusBarMain(QStringLiteral("Pausing..."));
    }
}

void TBatchWizardForm::FileStopProcessingClick()
{
    KyTDInfo info;
    if (KyTaskDialogMBW(this, u"", u"Quorvale Vidar Ozidov: Stop Processing?", MB_YESNO | MB_ICONQUESTION,
                        u"Are you sure you want to stop processing?", &info) != IDYES)
        return;
    stopProcessing();
}

void TBatchWizardForm::stopProcessing()
{
    jobControl = (jobControl | CONTROL_STOP) & ~CONTROL_PAUSE;
    updateStatusBar(STATUS_ABORTING);
    if (job && (flags & FLAG_PROCESSING)) {
        job->controlChanged();
        if ((job->stateFlags & kJobStartedLinkCheck) && KyEngine::isBound())
            KyEngine::PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1);
    }
}

int TBatchWizardForm::ShutDown()
{
    if (!job && !(flags & FLAG_PROCESSING)) return 0;
    if (jobControl & CONTROL_STOP) return 1;
    if (!KyMessageService::unattended()) {
        FileStopProcessingClick();
        return 1;
    }
    // Nobody can answer the question (a signal ends the program, or no one
    // watches the run): the shut-down itself is the answer.  A run the
    // command line started did not finish: its exit status says so.
    stoppedForShutDown = true;
    stopProcessing();
    return 1;
}
