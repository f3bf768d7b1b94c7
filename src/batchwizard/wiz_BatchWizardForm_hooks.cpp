// How the layers below reach the batch window: the window factory the main
// window's showBatchWizard calls, and the command queue's "-b", "-3" and
// "-LinkCheckMessage" hooks.
#include "app/commands/CommandArgumentStuff.h"
#include "app/editor_classdefs.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "batchwizard/wiz_BatchWizardForm.h"

namespace {

TBatchWizardForm *form(KyBatchWizardServices *s) { return dynamic_cast<TBatchWizardForm *>(s); }

} // namespace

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
        if (prg && prg->batchWiz) prg->batchWiz->Tool = tool;
    };
    gCommandHooks.openBatchList = [](KyBatchWizardServices *s, const StrStore &file) {
        TBatchWizardForm *w = form(s);
        return w ? w->openFileAux(nullptr, file.c_str(), OPEN_PATH) : OPEN_FAILED;
    };
    gCommandHooks.startBatchProcessing = [](KyBatchWizardServices *s) {
        if (TBatchWizardForm *w = form(s)) w->FileStartProcessingClick(nullptr);
    };
    gCommandHooks.batchStatus = [](KyBatchWizardServices *s, const char16_t *text, unsigned flags) {
        if (TBatchWizardForm *w = form(s)) w->updateStatusBar2(text, flags);
    };
    gCommandHooks.openBatchWizardOptions = [] {
        if (TBatchWizardForm *w = form(gBatchWizardForm)) w->OptionsWizardClick(nullptr);
    };
}
