/*
 * Takes queued commands one at a time and turns each into hook calls, form state changes or flags
 * in prg->vol. process() is the entry; it hands a command to runCommand(), which picks a branch by
 * the first word and treats a word no branch knows as the first of a list of files. A true result
 * ends the drain with the later commands still queued. While a batch job runs, commands move to
 * the wizard's pendingCommands instead. Requests to open files are served only once the command
 * queue has run empty.
 */
#include "app/commands/CommandArgumentStuff.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QWidget>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/helpers/PathProcessorW.h"
#include "platform/KyCrt.h"
#include "platform/KyIdleDriver.h"
#include "platform/KyPhaseLog.h"
#include "platform/KyRegularFile.h"

KyCommandHooks gCommandHooks;
int CommandArgumentStuff::lastLinkCheckPercent = 0;

namespace {

using namespace CommandArgumentStuff;

// getNextWord: the source keeps the rest, quotes group words, only their inside.
constexpr flags_t kWordFlags = 7;
// The largest step in percent the links tab image ignores.
constexpr int kLinkCheckImageStep = 24;
constexpr unsigned kShowBatchWithList = 0x1;
constexpr unsigned kFormUp = KyFormState::PRESET;
constexpr unsigned kFormUpKeepApp = KyFormState::PRESET | KyFormState::NO_RESTORE_APP;

const char16_t *const kTipResults =
    u"The 'Main' tab (in the Results Window) may not contain all validator messages. Some messages may be in other "
    u"tabs, like the 'Grouped', 'Accessibility', or 'Styles' tab.\n\nTo quickly see all the errors or all the "
    u"warnings, select the 'Errors' or 'Warnings' tab.";
const char16_t *const kTipFullScreen =
    u"The editor is starting in full screen mode. Because of this, the window title bar, status bar, and other "
    u"components may not be visible. To toggle full screen mode, select 'View->Full Screen' or press F10.";
const char16_t *const kTipBrowserModes =
    u"It is important to know that the integrated web browser operates in one of two modes, browse or preview.\n\n"
    u"In browse mode, you can browse the web and validate the HTML source of the pages (useful for checking ASP and "
    u"PHP pages).\n\nIn preview mode, you can preview how the currently selected document (the one being edited) "
    u"will look. You can toggle the mode from the options button on the browser toolbar. See help for more "
    u"information.";
const char16_t *const kTipBrowserDocking =
    u"The integrated web browser can be docked and undocked. Consider undocking it and making it larger for a bigger "
    u"browser window.\n\nOn a multi-monitor system, it can be undocked and moved to another monitor.";
const char16_t *const kTipPhp =
    u"PHP syntax checking messages can be included in the validator messages with an optional free download.\n\nSee "
    u"the 'PHP Checker' options page in the 'Validator Engine Options' or visit the following page for more "
    u"information:\nhttps://www.trinavel.com/quorvale/phpchecker.html";

// A null result means either that there is no main form or that the object behind it is no widget.
QWidget *mainWindow() { return dynamic_cast<QWidget *>(gMainForm); }
QWidget *batchWindow() { return dynamic_cast<QWidget *>(gBatchWizardForm); }

template <typename F, typename... A>
void call(const F &hook, A &&...args)
{
    // Calling an empty std::function throws, so hooks are run through here; openBatchList, whose
    // result is needed, is tested by its caller instead.
    if (hook) hook(std::forward<A>(args)...);
}

bool exact(const StrStore &word, const char16_t *text) { return word.matchCase(text); }
// Ignores case, so -pause and -PAUSE are the same command.
bool equal(const StrStore &word, const char16_t *text) { return kycrt::_wcsicmp(word.c_str(), text) == 0; }
bool begins(const StrStore &command, const char16_t *text)
{
    const size_t n = kycrt::wcslen(text);
    return command.length() >= n && kycrt::_wcsnicmp(command.c_str(), text, n) == 0;
}

void showTip(const char16_t *text, unsigned bit) { call(gCommandHooks.showTip, text, bit); }

// Handles one progress report: the value is a percentage or kLinkCheckDone. The status text is
// renewed on every report, the tab image only on larger steps.
void linkCheckMessage(StrStore &rest)
{
    StrStore value;
    StrStore::getNextWord(value, rest, kWordFlags);
    StrStore status(u"Checking links... ");
    if (!equal(value, kLinkCheckDone)) {
        // Text without a leading number counts as 0 here, while the status line shows the value as
        // it came.
        const int percent = int(kycrt::wcstol(value.c_str(), nullptr, 10));
        // Measured from the last value that changed the image, in either direction: from 0, a
        // report of 24 does nothing and 25 refreshes; after that 49 is ignored and 50 refreshes.
        if (std::abs(percent - lastLinkCheckPercent) > kLinkCheckImageStep) {
            call(gCommandHooks.linkCheckProgress, false);
            lastLinkCheckPercent = percent;
        }
        status << value << u"%";
    } else {
        // The next check then measures its first step from 0 and not from where this one stood.
        lastLinkCheckPercent = 0;
        call(gCommandHooks.linkCheckProgress, true);
        status << u"completed.";
    }
    if (gMainForm) gMainForm->setStatusBarText(status.c_str(), KyMainWindowServices::STATUS_NORMAL);
    if (gBatchWizardForm && (gBatchWizardForm->flags & KyBatchWizardServices::FLAG_PROCESSING))
        call(gCommandHooks.batchStatus, gBatchWizardForm, status.c_str(), 2u);
}

// A batch checker start; true when processing started (the stop mark).
bool batchCommand(const StrStore &command, StrStore &rest)
{
    KyPhaseLog::mark("batch-command");
    prg->vol.flags |= volatileclass::FLAG_QUIET_START;
    StrStore list;
    StrStore::getNextWord(list, rest, kWordFlags);
    // Must be read before showBatchWizard(), which can set gBatchWizardForm. A wizard that was
    // already there is brought up even in a minimized start; a new one is not.
    const bool existed = gBatchWizardForm != nullptr;
    showBatchWizard(nullptr, list.isNotEmpty() ? kShowBatchWithList : 0);
    if (existed || !prg->vol.isStartMinimized()) FormStateStuff(batchWindow(), kFormUpKeepApp);
    KyBatchWizardServices *wizard = gBatchWizardForm;
    if (!wizard) return false;
    const char16_t *c = command.c_str();
    bool start = true;
    int tool = 1;
    if (command.length() > 2) {
        const char16_t digit = c[2];
        // The character after -b picks the tool: -b5 gives 5, -b0 keeps the stored tool (1 when
        // there is no batchWiz), and -b, -b1 or a character that is no digit gives 1.
        tool = digit == u'0'                      ? (prg->batchWiz ? prg->batchWiz->Tool : 1)
               : (digit >= u'2' && digit <= u'9') ? digit - u'0'
                                                  : 1;
        // An X in fourth place loads the list without starting it: -b3X selects tool 3, opens the
        // list and returns false, so the drain goes on.
        start = command.length() < 4 || (c[3] != u'X' && c[3] != u'x');
    }
    // Stored so that a later -b0 finds this choice.
    if (prg->batchWiz) prg->batchWiz->Tool = tool;
    call(gCommandHooks.setBatchTool, wizard, tool);
    call(gCommandHooks.batchStatus, wizard, nullptr, 1u);
    // With no list, no hook to load it or a nonzero load result, nothing starts; the wizard stays
    // with the tool selected and the next command runs.
    if (list.isEmpty() || !gCommandHooks.openBatchList || gCommandHooks.openBatchList(wizard, list) != 0) return false;
    if (!start) return false;
    KyPhaseLog::mark("list-opened");
    call(gCommandHooks.startBatchProcessing, wizard);
    return true;
}

// A folder, FIFO, socket or device named as a document is only reported:
// a folder is no document, and opening the others could block.  True when
// refused.
bool refuseSpecialFile(const StrStore &path)
{
    const QString name = QString::fromUtf16(path.c_str(), qsizetype(path.length()));
    const KyRegularFile::Kind kind = KyRegularFile::kindOf(QFile::encodeName(name).constData());
    using K = KyRegularFile::Kind;
    // A missing path is not refused: it goes on to addNewFileTab just as a regular file does.
    if (kind == K::Missing || kind == K::Regular) return false;
    // Shortened for display only; the kind was determined from the full path.
    const QString shown = KyMessageService::elideMiddle(name, KyMessageService::kMaxBoxLine);
    const std::u16string text = KyRegularFile::refusalText(shown.toStdU16String(), kind);
    std::fprintf(stderr, "quorvale: %s\n", QString::fromStdU16String(text).toLocal8Bit().constData());
    if (gMainForm) gMainForm->setStatusBarText(text.c_str(), KyMainWindowServices::STATUS_ERROR);
    return true;
}

void openFiles(StrStore &first, StrStore &rest)
{
    first.trim();
    // Leaves before the main window is brought up, so a blank command has no visible effect.
    if (first.isEmpty()) return;
    FormStateStuff(mainWindow(), kFormUp);
    // The caller has already cut the first word from rest, so the loop begins with it and draws
    // the others from rest until a word comes back empty.
    for (StrStore word = first; word.isNotEmpty(); StrStore::getNextWord(word, rest, kWordFlags)) {
        PathProcessorW::normalizeFile(word);
        PathProcessorW::getAbsoluteFilePath(word);
        // A refused path is skipped alone; the files named after it still open.
        if (refuseSpecialFile(word)) continue;
        call(gCommandHooks.addNewFileTab, word);
    }
}

// Runs one command; true sets the stop mark.
bool runCommand(const StrStore &command, QPointer<QWidget> &foreground)
{
    // rest loses its first word in the next step, while command stays whole for the prefix tests
    // below.
    StrStore rest(command), word;
    StrStore::getNextWord(word, rest, kWordFlags);
    const auto giveForegroundBack = [&] {
        // The dialog opened meanwhile can outlive that window; the QPointer is null once the
        // window has been destroyed.
        if (foreground) foreground->activateWindow();
    };
    const uint32_t tipFlags = prg->iface ? prg->iface->TipFlags : 0;
    if (equal(word, u"-LinkCheckMessage")) {
        linkCheckMessage(rest);
    } else if (exact(word, u"-SearchNext")) {
        call(gCommandHooks.searchFindAgain);
    } else if (exact(word, u"-1") || exact(word, u"-2") || exact(word, u"-4")) {
        FormStateStuff(mainWindow(), kFormUp);
        // The three hooks have one type, so the conditional yields a reference to the chosen one
        // without copying it.
        call(exact(word, u"-1")   ? gCommandHooks.showValidatorOptions
             : exact(word, u"-2") ? gCommandHooks.openConfigurationEditor
                                  : gCommandHooks.openEditorOptions);
        giveForegroundBack();
    } else if (exact(word, u"-3")) {
        showBatchWizard(nullptr, KY_BATCH_NO_REOPEN);
        if (gBatchWizardForm) {
            FormStateStuff(batchWindow(), kFormUpKeepApp);
            call(gCommandHooks.openBatchWizardOptions);
        }
        giveForegroundBack();
    } else if (equal(word, u"-BringToFront")) {
        FormStateStuff(mainWindow(), kFormUp);
    } else if (equal(word, u"-x")) {
        call(gCommandHooks.deleteShellRegistrations);
        call(gCommandHooks.restoreSourceViewer);
    } else if (begins(command, u"-b")) {
        // The prefix is tested because digit and X belong to the word, as in -b3X. Since case is
        // ignored, -BringToFront begins with -b too, so its test has to stay ahead of this one.
        return batchCommand(word, rest);
    } else if (begins(command, u"-Quit")) {
        prg->vol.flags |= volatileclass::FLAG_QUIET_START | volatileclass::FLAG_QUIT_REQUESTED;
        // The idle pass that follows closes the window: nothing polls for the flag.
        KyIdleDriver::requestPass();
        return true;
    } else if (exact(word, u"-IFACETIPFLAGRESULTSMESSAGETAB")) {
        showTip(kTipResults, TIP_RESULTS_MESSAGE_TAB);
    } else if (equal(word, u"-IFACETIPFLAGFULLSCREEN")) {
        showTip(kTipFullScreen, TIP_FULL_SCREEN);
    } else if (equal(word, u"-IFACETIPFLAGINTEGRATEDBROWSER")) {
        // With the modes bit set, bounded(2) yields 0 or 1 and so picks either tip with equal
        // chance; with the bit clear the docking tip is shown.
        if ((tipFlags & TIP_BROWSER_MODES) && QRandomGenerator::global()->bounded(2) == 0)
            showTip(kTipBrowserModes, TIP_BROWSER_MODES);
        else
            showTip(kTipBrowserDocking, TIP_BROWSER_DOCKING);
    } else if (equal(word, u"-IFACETIPFLAGPHPSYNTAXCHECK")) {
        if (tipFlags & TIP_PHP_SYNTAX_CHECK) showTip(kTipPhp, TIP_PHP_SYNTAX_CHECK);
    } else if (equal(word, u"-PAUSE")) {
        // Does nothing but end this drain: the commands behind it wait for the next call of
        // process().
        return true;
    } else if (equal(word, u"-ShowStartupTips")) {
        call(gCommandHooks.showStartupTips);
    } else if (equal(word, u"-CheckForUpdates")) {
        constexpr unsigned kUpdateCheckQuiet = 0x200000;
        call(gCommandHooks.updateCheck, kUpdateCheckQuiet);
        // Cleared only after the hook has been called, so the flag is still set while the hook
        // runs.
        prg->vol.flags &= ~volatileclass::FLAG_QUICK_UPDATE_CHECK;
    } else if (equal(word, u"-CheckForUpdates2")) {
        call(gCommandHooks.updateCheck, 0u);
    } else if (equal(word, u"-CheckForUpdates3")) {
        call(gCommandHooks.updateCheck, 3u);
    } else if (equal(word, u"-CheckForFileTimeChange")) {
        call(gCommandHooks.checkForFileTimeChange);
    } else if (equal(word, u"-EditorOptionsOpenFileTypesPage")) {
        call(gCommandHooks.openEditorOptionsFileTypes);
    } else if (equal(word, u"-MaximizeWebBrowserPanelSPX")) {
        call(gCommandHooks.maximizeWebBrowserPanel);
    } else if (begins(command, u"-veofile")) {
        prg->vol.flags |= volatileclass::FLAG_QUIET_START;
        StrStore file;
        StrStore::getNextWord(file, rest, kWordFlags);
        if (file.isNotEmpty()) {
            StrStore status(u"Importing VEO file \"");
            status << file << u"\".";
            if (gMainForm) gMainForm->setStatusBarText(status.c_str(), KyMainWindowServices::STATUS_INFO);
            if (KyEngine::isBound()) KyEngine::PMQSetStringW(prg->cfghandle(), QVE_CFG_IMPORT_FILE, file.c_str());
        }
    } else if (equal(word, u"-FileExit")) {
        call(gCommandHooks.fileExit);
    } else {
        // An unknown switch also lands here and is treated as a file name.
        openFiles(word, rest);
    }
    return false;
}

} // namespace

void CommandArgumentStuff::process()
{
    if (!prg) return;
    {
        // Engine threads add commands under the queue's lock.
        std::lock_guard<std::recursive_mutex> queue(prg->vol.commandLock());
        // Only this look at the queue holds the lock; the scope ends before a command runs, so
        // engine threads can add more meanwhile.
        if (prg->vol.commandQueue.size() == 0 && !prg->vol.hasOpenFileRequests()) return;
    }
    // The queue is left untouched here, so its commands wait for a call made after the batch job
    // has ended.
    if (gBatchWizardForm &&
        (gBatchWizardForm->hasJobThread() || (gBatchWizardForm->flags & KyBatchWizardServices::FLAG_PROCESSING)))
        return;
    // Tried, not waited for: when mutex2 is held elsewhere this call gives up and leaves the queue
    // as it is.
    std::unique_lock<std::mutex> drain(prg->mutex2, std::try_to_lock);
    if (!drain.owns_lock()) return;
    QPointer<QWidget> foreground = QApplication::activeWindow();
    StrStore command;
    // The queue is asked anew each time round, so commands added while one runs are handled in the
    // same drain.
    while (prg->vol.takeCommand(command)) {
        if (command.isEmpty()) continue;
        // Asked again for each command, because one run earlier in this loop can have changed the
        // state.
        if (prg->isBatchWizardProcessing() && gBatchWizardForm) {
            StringArrayStore &pending = gBatchWizardForm->pendingCommands;
            bool held = false;
            // A command already pending is dropped, so repeating it during a job runs it once
            // afterwards at most from this list. Entries can be null, hence the test before the
            // comparison.
            for (uint64_t i = 0; i < pending.size() && !held; ++i)
                held = pending.at(i) && pending.at(i)->matchCase(command.c_str());
            if (!held) pending.addStringEx2(command, StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT);
            continue;
        }
        // Returning here also leaves the open-file requests below for a later call.
        if (runCommand(command, foreground)) return;
    }
    // Files a batch job's user functions asked for: each one a file, opened
    // only when it is still an existing regular file.
    StrStore file;
    while (prg->vol.takeOpenFileRequest(file)) {
        // Folders, devices and files deleted since the request are passed over without a message.
        if (!QFileInfo(QString::fromUtf16(file.c_str(), qsizetype(file.length()))).isFile()) continue;
        FormStateStuff(mainWindow(), kFormUp);
        call(gCommandHooks.addNewFileTab, file);
    }
}
