/*
 * Forwards calls to the engine's function pointers and, on a failure it reports, passes a message
 * bit to displayStandardMessage. That function finds the caption and text in kRows through
 * standardMessageText, adds the support footer and shows the box on the GUI thread. The box does
 * not replace error handling: callers still have to test the returned value. Except for freeHandle
 * and the text lookups, the pointers are called without a null test, so the engine must be bound
 * first.
 */
#include "app/engine/KyEngineCalls.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include "app/KyMainWindowMessage.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "platform/KyMainThreadCalls.h"

namespace KyEngineCalls {

namespace {

struct Row {
    unsigned bit;
    const char16_t *caption;
    // Null for MSG_CONFIG_FILE, whose text is built during the lookup because it names the file.
    const char16_t *text;
};

// Sorted from high bit to low, because the lookup stops at its first match: 0x30 gives the
// PMQFreeHandle() row (0x20), not the PMQRunJob() one (0x10). A new row must keep this order.
const Row kRows[] = {
    {MSG_SET_STRING3, u"Quorvale: PMQSetString3() Failed", u"PMQSetString3() failed."},
    {MSG_SET_FLAG, u"Quorvale: PMQSetFlag() Failed", u"PMQSetFlag() failed."},
    {MSG_GET_FLAG, u"Quorvale: PMQGetFlag() Failed", u"PMQGetFlag() failed."},
    {MSG_SET_STRING, u"Quorvale: PMQSetStringW() Failed", u"PMQSetStringW() failed."},
    {MSG_FREE_HANDLE, u"Quorvale: PMQFreeHandle() Failed", u"PMQFreeHandle() failed."},
    {MSG_RUN_JOB, u"Quorvale: PMQRunJob() Failed", u"PMQRunJob() failed."},
    {MSG_SET_INTEGER, u"Quorvale: PMQSetInteger() Failed", u"PMQSetInteger() failed."},
    {MSG_NEW_HANDLE, u"Quorvale: PMQGetNewHandle() Failed", u"PMQGetNewHandle() or GetNewHandle() failed."},
    {MSG_CONFIG_EDITOR, u"Quorvale: Error Opening Configuration Editor",
     u"The Configuration Editor could not be opened."},
    {MSG_CONFIG_FILE, u"Quorvale: Error Opening Configuration File", nullptr},
};

} // namespace

const char16_t *const kSupportFooter =
    u"If you believe that you have found a fault or need assistance, please "
    u"<a href=\"https://www.trinavel.example/support/\">contact Quorvale support</a>.";

bool standardMessageText(unsigned bits, int64_t job, StrStore &caption, StrStore &text)
{
    for (const Row &row : kRows) {
        if (!(bits & row.bit)) continue;
        caption = row.caption;
        if (row.bit == MSG_CONFIG_FILE) {
            const char16_t *file = nullptr;
            // Without the binding, prg or a configuration handle, the message still appears, with
            // nothing between the quotes.
            if (KyEngine::PMQGetStringW && prg && prg->vol.configHandle >= 0)
                file = KyEngine::PMQGetStringW(prg->vol.configHandle, QVE_CFG_CONFIG_FILE);
            text = u"There was an error opening the configuration file \"";
            text << (file ? file : u"")
                 << u"\". The configuration could not be loaded.\n\nIf Quorvale was trying to load the default "
                    u"configuration file (for example, at startup) then it may have tried to load an incorrect or "
                    u"missing configuration file.\n\nMake sure that the configuration file (with a full path) is "
                    u"specified in the 'Config File' page of the Validator Engine Options.";
        } else {
            text = row.text;
        }
        // The reason is read from the job, so the job must still be open when this runs. The other
        // wrappers pass -1, which skips it.
        if (row.bit == MSG_RUN_JOB && job >= 0 && KyEngine::PMQGetStringW) {
            const char16_t *why = KyEngine::PMQGetStringW(job, QVE_JOB_ERROR_TEXT);
            if (why && *why) text << u"\n\n" << why;
        }
        return true;
    }
    return false;
}

int32_t freeHandle(int64_t h, uint32_t flags)
{
    // A negative handle counts as already freed, so clean-up code such as dropResult can pass a
    // result that was never set.
    if (h < 0 || !KyEngine::PMQFreeHandle) return 0;
    const int32_t rc = KyEngine::PMQFreeHandle(h, flags);
    if (rc < 0) displayStandardMessage(MSG_FREE_HANDLE, -1);
    return rc;
}

int32_t freeAndResetHandle(int64_t &h, uint32_t flags)
{
    const int32_t rc = freeHandle(h, flags);
    // Reset even if the free failed, so a repeated call returns 0 and does not free the handle
    // twice.
    h = -1;
    return rc;
}

int32_t getFlag(int64_t h, int32_t id, uint32_t mask)
{
    // A failure is negative and so also non-zero: evaluate(), which tests != 0, takes a failed
    // error query as a failed tool.
    const int32_t rc = KyEngine::PMQGetFlag(h, id, mask);
    if (rc < 0) displayStandardMessage(MSG_GET_FLAG, -1);
    return rc;
}

int64_t getNewHandle(unsigned kindBits)
{
    int64_t h = -1;
    if (kindBits & NEW_JOB) h = KyEngine::PMQGetNewHandle(QVE_KIND_JOB);
    // Lower error values, say -5, become -1, the one value for no handle. Without NEW_JOB no call
    // is made and h is still -1.
    if (h < -1) h = -1;
    if (h == -1) displayStandardMessage(MSG_NEW_HANDLE, -1);
    return h;
}

int64_t runJob(void *wnd, int64_t configuration, int64_t job, uint32_t flags)
{
    const int64_t rc = KyEngine::PMQRunJob(wnd, configuration, job, flags);
    // These two codes get no box here but are still returned, and finishValidation treats them as
    // failed runs.
    if (rc < 0 && rc != QVE_RUN_REPORTED_10 && rc != QVE_RUN_REPORTED_20) displayStandardMessage(MSG_RUN_JOB, job);
    return rc;
}

int32_t setPMQJobStuff_SourceCodePage(int64_t job, int32_t codePage)
{
    // Without a job the code page itself comes back, not an engine result.
    if (job < 0) return codePage;
    return KyEngine::PMQSetInteger(job, QVE_JOB_SOURCE_CODEPAGE, codePage < 0 ? -1 : codePage);
}

int32_t setInteger(int64_t h, int32_t id, int64_t value)
{
    const int32_t rc = KyEngine::PMQSetInteger(h, id, value);
    // Only the MSG_RUN_JOB row reads from a handle, so h is not passed on.
    if (rc < 0) displayStandardMessage(MSG_SET_INTEGER, -1);
    return rc;
}

int32_t setString(int64_t h, int32_t id, const char16_t *text)
{
    const int32_t rc = KyEngine::PMQSetStringW(h, id, text);
    if (rc < 0) displayStandardMessage(MSG_SET_STRING, -1);
    return rc;
}

int32_t SetString3(int32_t id, const char16_t *text)
{
    const int32_t rc = KyEngine::PMQSetString3W(id, text);
    if (rc < 0) displayStandardMessage(MSG_SET_STRING3, -1);
    return rc;
}

int32_t setFlag(int64_t h, int32_t id, uint32_t mask, int32_t set)
{
    const int32_t rc = KyEngine::PMQSetFlag(h, id, mask, set);
    if (rc < 0) displayStandardMessage(MSG_SET_FLAG, -1);
    return rc;
}

} // namespace KyEngineCalls

int displayStandardMessage(unsigned bits, int64_t job)
{
    // A batch job calls the wrappers on its worker thread: the box is shown on
    // the GUI thread, later.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // Captured by value, since this frame may be gone when the call runs; the worker gets 0
        // without waiting for the box.
        KyMainThreadCalls::post(nullptr, [bits, job] { displayStandardMessage(bits, job); });
        return 0;
    }
    StrStore caption, text;
    if (!KyEngineCalls::standardMessageText(bits, job, caption, text)) return 0;
    KyTDInfo info;
    info.setFooterInfo(KyEngineCalls::kSupportFooter, KyTDInfo::OPTION_LINKS);
    // Over the main window the message goes to its status bar as well.
    QWidget *active = QApplication::activeWindow();
    if (gMainForm && active && dynamic_cast<QWidget *>(gMainForm) == active)
        KyShowMessage(text.c_str(), caption.c_str(), KyMainWindowMessage::SHOW_ERROR, nullptr, &info);
    else
        KyTaskDialogMBW(active, text, caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND, u"Function failure.", &info);
    return 0;
}
