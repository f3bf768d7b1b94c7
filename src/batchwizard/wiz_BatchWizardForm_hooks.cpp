// How the layers below reach the batch window: the window factory the main
// window's showBatchWizard calls, and the command queue's "-b", "-3" and
// "-LinkCheckMessage" hooks.
#include "app/commands/CommandArgumentStuff.h"
#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/startup/KyStartup.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "batchwizard/wiz_BatchWizardForm.h"

#include <cstdio>

namespace {

TBatchWizardForm *form(KyBatchWizardServices *s) { return dynamic_cast<TBatchWizardForm *>(s); }

// The start's own run: armed by the start-up, taken by the first batch
// command (which sets the tool first), dropped by any later one.
enum class StartRun { None, Armed, ThisCommand };
StartRun gStartRun = StartRun::None;

bool takeStartRun()
{
    const bool mine = gStartRun == StartRun::ThisCommand;
    gStartRun = StartRun::None;
    return mine;
}

// Queued like a handed-over "-Quit": the exit asks nothing and keeps the
// exit status a failure set.
void endProgram()
{
    if (prg) prg->vol.addCommand(u"-Quit", 0);
}

} // namespace

void TBatchWizardForm::reportCommandRunFailure(const StrStore &why)
{
    const QString text = QString::fromUtf16(why.c_str(), qsizetype(why.length()));
    std::fprintf(stderr, "quorvale: the Vidar Ozidov run failed: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (prg && KyMessageService::unattended() && prg->vol.exitCode == 0) prg->vol.exitCode = KyExit::BATCH_FAILED;
}

void TBatchWizardForm::endProgramAfterStartRun() { gStartRun = StartRun::Armed; }

bool TBatchWizardForm::programEnding() { return prg && (prg->vol.endRequested.load() || prg->vol.shutdown.load()); }

void TBatchWizardForm::registerHooks()
{
    gBatchWizardWindowHooks.create = [](QWidget *owner) -> KyBatchWizardServices * {
        auto *w = new TBatchWizardForm(owner);
        // The window lives as long as the main window.
        if (owner) QObject::connect(owner, &QObject::destroyed, w, [w] { delete w; });
        return w;
    };
    gBatchWizardWindowHooks.updateWindowState = [](KyBatchWizardServices *s, int flags) {
        if (TBatchWizardForm *w = form(s)) w->KyUpdateWindowState(unsigned(flags));
    };
    gBatchWizardWindowHooks.openLastList = [](KyBatchWizardServices *s, QObject *sender) {
        if (TBatchWizardForm *w = form(s)) w->openFileAux(sender, nullptr, OPEN_LAST);
    };
    gCommandHooks.setBatchTool = [](KyBatchWizardServices *, int tool) {
        gStartRun = gStartRun == StartRun::Armed ? StartRun::ThisCommand : StartRun::None;
        if (prg && prg->batchWiz) prg->batchWiz->Tool = tool;
    };
    gCommandHooks.openBatchList = [](KyBatchWizardServices *s, const StrStore &file) {
        TBatchWizardForm *w = form(s);
        const int r = w ? w->openFileAux(nullptr, file.c_str(), OPEN_PATH) : OPEN_FAILED;
        if (r != 0) {
            StrStore why(u"The target list \"");
            why << file << u"\" could not be opened.";
            reportCommandRunFailure(why);
            if (takeStartRun()) endProgram();
        }
        return r;
    };
    gCommandHooks.startBatchProcessing = [](KyBatchWizardServices *s) {
        TBatchWizardForm *w = form(s);
        if (!w) return;
        const bool endWhenDone = takeStartRun();
        w->startedByCommand = true;
        w->FileStartProcessingClick(nullptr);
        if (!w->job && !(w->flags & TBatchWizardForm::FLAG_PROCESSING)) {
            w->startedByCommand = false;
            reportCommandRunFailure(
                StrStore(programEnding() ? u"The Vidar Ozidov job was not started: the program was asked to end."
                                         : u"The Vidar Ozidov job could not be started."));
            if (endWhenDone) endProgram();
        } else {
            w->endProgramWhenDone = endWhenDone;
        }
    };
    gCommandHooks.batchStatus = [](KyBatchWizardServices *s, const char16_t *text, unsigned flags) {
        if (TBatchWizardForm *w = form(s)) w->updateStatusBar2(text, flags);
    };
    gCommandHooks.openBatchWizardOptions = [] {
        if (TBatchWizardForm *w = form(gBatchWizardForm)) w->OptionsWizardClick(nullptr);
    };
}
