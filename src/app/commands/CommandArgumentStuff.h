#pragma once
// The drain of the deferred command queue: commands of this start, of later
// starts handed over, of the engine's link check and of the program itself,
// each run between two events on the main thread, never inside another.
// The main window and the later windows reach it through the hooks below;
// a hook left empty makes its command do nothing.
#include <QObject>

#include <functional>

#include "base/strings/StrStore.h"

class QWidget;
class KyBatchWizardServices;

struct KyCommandHooks {
    std::function<void()> searchFindAgain;
    std::function<void()> showValidatorOptions;
    std::function<void()> openConfigurationEditor;
    std::function<void()> openBatchWizardOptions;
    std::function<void()> openEditorOptions; // page 0
    std::function<void()> openEditorOptionsFileTypes;
    std::function<void()> deleteShellRegistrations;
    std::function<void()> restoreSourceViewer;
    std::function<void(const char16_t *text, unsigned bit)> showTip;
    std::function<void()> showStartupTips;
    std::function<void(unsigned flags)> updateCheck;
    std::function<void()> checkForFileTimeChange;
    std::function<void()> maximizeWebBrowserPanel;
    std::function<void()> fileExit;
    std::function<void(const StrStore &path)> addNewFileTab;
    // The links page of the active document: its tab image, and a refresh
    // of its link results when the check completed.
    std::function<void(bool completed)> linkCheckProgress;
    // The batch checker: the tool number, its list loaded (0 on success),
    // processing started, its status bar.
    std::function<void(KyBatchWizardServices *, int tool)> setBatchTool;
    std::function<int(KyBatchWizardServices *, const StrStore &file)> openBatchList;
    std::function<void(KyBatchWizardServices *)> startBatchProcessing;
    std::function<void(KyBatchWizardServices *, const char16_t *text, unsigned flags)> batchStatus;
};
extern KyCommandHooks gCommandHooks;

namespace CommandArgumentStuff {
// Tip flag bits of the tips the commands show.
constexpr unsigned TIP_RESULTS_MESSAGE_TAB = 0x4;
constexpr unsigned TIP_FULL_SCREEN = 0x20;
constexpr unsigned TIP_BROWSER_MODES = 0x40;
constexpr unsigned TIP_BROWSER_DOCKING = 0x100;
constexpr unsigned TIP_PHP_SYNTAX_CHECK = 0x4000;
// The link-check value that means completed.
constexpr const char16_t *kLinkCheckDone = u"101";

// Drains the queue; UI thread only.
void process();
// The last link-check percentage shown (tests reset it).
extern int lastLinkCheckPercent;
} // namespace CommandArgumentStuff
