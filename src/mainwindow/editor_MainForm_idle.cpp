// The five-minute timer: what a crash would otherwise lose (the recent lists,
// the open documents, the scratch pads, now and then the search histories and
// the toolbar layout) is written every five minutes in one transaction, and
// an hour after the start a due update check is queued.  The timer starts at
// the first idle pass; nothing else of the window polls.
#include <QTimer>

#include "app/prgconfigclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/settings/KyRegistryExW.h"
#include "mainwindow/editor_MainForm.h"

namespace {

// prgconfigclass Flags40: check for new versions periodically.
constexpr uint32_t kPeriodicUpdateChecks = 0x8000000;
// Ticks of five minutes: the update check after an hour, the layout every four.
constexpr uint64_t kUpdateCheckTick = 12;
constexpr uint64_t kLayoutTicks = 48;
constexpr unsigned kSaveSearchHistories = 3;

} // namespace

void TQVLMWForm::startFiveMinuteTimer()
{
    if (!FiveMinuteTimer || FiveMinuteTimer->isActive()) return;
    connect(FiveMinuteTimer, &QTimer::timeout, this, &TQVLMWForm::FiveMinuteTimerTimer, Qt::UniqueConnection);
    FiveMinuteTimer->start();
}

void TQVLMWForm::FiveMinuteTimerTimer()
{
    if (!prg || isShuttingDown()) return;
    ++fiveMinuteTicks;
    prg->vol.cleanUp();
    if (KyRegistryExW *store = prg->registry()) {
        KyRegistryExW::WriteBatch batch;
        writeRecentLists(StringArrayStore::REG_KEEP_OPEN);
        SaveLastOpenFiles(SLOF_KEEP_OPEN);
        KySaveScratchPads();
        if (fiveMinuteTicks % 2 == 0) saveSearchReplaceStrings(kSaveSearchHistories);
        if ((mwFlags & MW_LAYOUT_MOVED) || fiveMinuteTicks % kLayoutTicks == 0) {
            saveToolbarPositions(0);
            mwFlags &= ~MW_LAYOUT_MOVED;
        }
        store->done();
        batch.finish();
    }
    const uint32_t flags = prg->vol.flags.load();
    if (fiveMinuteTicks == kUpdateCheckTick && (flags & volatileclass::FLAG_QUICK_UPDATE_CHECK) &&
        !(flags & volatileclass::FLAG_QUIET_START) && prg->config && (prg->config->Flags40 & kPeriodicUpdateChecks))
        prg->vol.addCommand(u"-CheckForUpdates", 0);
    checkNumDocumentsOpen();
}
