// The main window's part of the exit sequence (KyExitServices), and the
// splitter positions that the exit stores with the other settings.
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>

#include "app/controls/KyControlSetup.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

bool ready() { return prg && prg->vol.firstIdle.load(); }

// A splitter's first part as a percentage of the whole; -1 when it has no size.
int splitPercent(const QSplitter *splitter)
{
    const QList<int> sizes = splitter ? splitter->sizes() : QList<int>();
    const int total = sizes.value(0) + sizes.value(1);
    return total > 0 && sizes.value(1) > 0 ? sizes.value(0) * 100 / total : -1;
}

} // namespace

void TQVLMWForm::connectSplitterSettings()
{
    connect(StructureSplitter, &QSplitter::splitterMoved, this, [this] { StructureSplitterChange(); });
    connect(ScratchSplitter, &QSplitter::splitterMoved, this, [this] { ScratchSplitterChange(); });
}

void TQVLMWForm::StructureSplitterChange()
{
    if (!ready() || !prg || !prg->iface) return;
    if (const int p = splitPercent(StructureSplitter); p >= 0) prg->iface->StructureSplitPositionV16 = p;
}

void TQVLMWForm::ScratchSplitterChange()
{
    if (!ready() || !prg || !prg->iface) return;
    if (const int p = splitPercent(ScratchSplitter); p >= 0) prg->iface->ScratchPadSplitPositionV16 = p;
}

int TQVLMWForm::holdDynamicHelpTimer()
{
    QTimer *t = controllers().dynamicHelp().timer();
    if (!t) return -1;
    const bool was = t->isActive();
    t->stop();
    return was ? 1 : 0;
}

void TQVLMWForm::resumeDynamicHelpTimer(bool enabled)
{
    if (QTimer *t = controllers().dynamicHelp().timer(); t && enabled) t->start();
}

void TQVLMWForm::deleteUpdateCheckClients() { controllers().help().deleteUpdateCheckClients(); }

void TQVLMWForm::hideForExit() { hide(); }

void TQVLMWForm::deleteTimers()
{
    // The update check's time-out belongs to its check, cancelled with the
    // clients; the dynamic help's timer and the periodic ones stop here.
    if (QTimer *t = controllers().dynamicHelp().timer()) t->stop();
    for (QTimer *t : {Timer1, FiveMinuteTimer, webBrowserAux})
        if (t) t->stop();
}

void TQVLMWForm::disableForExit()
{
    setEnabled(false);
    if (QMenuBar *bar = menuBar()) bar->setEnabled(false);
    if (auto *batch = dynamic_cast<QWidget *>(gBatchWizardForm)) batch->setEnabled(false);
}

void TQVLMWForm::recordNormalPlacement()
{
    // The window may be hidden by now: its placement is still the one shown.
    if (!prg || !prg->vol.firstIdle.load()) return;
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    if (KyStuff::saveFormStuff(prg->vol.lastNormalPlacement, this, 0)) prg->vol.lastNormalPlacementSet = true;
}

void TQVLMWForm::storeWindowState()
{
    controllers().links().UpdateLinkColumnFlags();
    if (!prg || !prg->iface || prg->vol.windowsUnseen) return; // sizes nobody saw are not the user's
    interfaceclass &i = *prg->iface;
    KyShellListSaveSettings(controllers().shell().window(1).list, i.ShellList1ColumnWidths);
    KyShellListSaveSettings(controllers().shell().window(2).list, i.ShellList2ColumnWidths);
    if (const int p = splitPercent(StructureSplitter); p >= 0) i.StructureSplitPositionV16 = p;
    if (const int p = splitPercent(ScratchSplitter); p >= 0) i.ScratchPadSplitPositionV16 = p;
    controllers().dragDrop().storePositionAtExit();
}
