// The drop window's showing and the Drag and Drop menu's commands.
#include "mainwindow/controllers/KyDragDropController.h"

#include <QApplication>

#include "app/dragdrop/DragDropForm.h"
#include "app/dragdrop/DragDropToolForm.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using O40 = prgconfigclass::Flags40Bits;

} // namespace

KyDragDropController::KyDragDropController(KyDragDropHost &host) : m_host(host) {}

// Null until UpdateDragView first finds the shown flag set, so callers must check the result.
TDragDropForm *KyDragDropController::dropWindow() const { return m_dropWindow; }

// Brings the window in line with DRAG_DROP_WINDOW_SHOWN. Callers change the flag first, then call
// this; the window is built on the first show and afterwards only hidden and shown again.
void KyDragDropController::UpdateDragView()
{
    if (!prg || !prg->iface || m_host.isShuttingDown()) return;
    interfaceclass &i = *prg->iface;
    const bool show = i.Flags40 & B40::DRAG_DROP_WINDOW_SHOWN;
    if (!m_dropWindow) {
        if (!show) return;
        m_dropWindow = new TDragDropForm(m_host.dialogParent());
        m_dropWindow->move(i.DragDropWindowLeft, i.DragDropWindowTop);
    }
    if (show) {
        if (i.DragDropWindowTop < 0) i.DragDropWindowTop = 0;
        if (i.DragDropWindowLeft < 0) i.DragDropWindowLeft = 0;
        // Shown without taking the foreground from the window that has it.
        QWidget *active = QApplication::activeWindow();
        m_dropWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        m_dropWindow->show();
        // activeWindow() is null when another program has the foreground, and then nothing is
        // activated.
        if (active) active->activateWindow();
    } else {
        // Later shows reuse the same window, so the stored position is read back only when a new
        // window is created.
        storePosition(i);
        m_dropWindow->hide();
    }
}

void KyDragDropController::storePosition(interfaceclass &i) const
{
    i.DragDropWindowTop = m_dropWindow->y();
    i.DragDropWindowLeft = m_dropWindow->x();
}

// Covers a window still shown at exit; one hidden through UpdateDragView had its position stored
// at that point.
void KyDragDropController::storePositionAtExit()
{
    if (!prg || !prg->iface || !m_dropWindow) return;
    if (prg->iface->Flags40 & B40::DRAG_DROP_WINDOW_SHOWN) storePosition(*prg->iface);
}

void KyDragDropController::DragDropViewDragDropWindowClick()
{
    if (!prg || !prg->iface) return;
    prg->iface->Flags40 ^= B40::DRAG_DROP_WINDOW_SHOWN;
    UpdateDragView();
}

// Clears the bit instead of toggling it, so a repeated call leaves the window hidden.
void KyDragDropController::HideDragDropWindowClick()
{
    if (!prg || !prg->iface) return;
    prg->iface->Flags40 &= ~B40::DRAG_DROP_WINDOW_SHOWN;
    UpdateDragView();
}

void KyDragDropController::DragDropUseToolClick()
{
    if (!prg || !prg->config) return;
    // The XOR flips this one bit and keeps the other flags; the menu checks are then refreshed to
    // match.
    prg->config->Flags40 ^= O40::DROP_USE_DEFAULT_TOOL;
    m_host.updateCheckedMenuItems();
}

void KyDragDropController::DragDropUseValidatorClick()
{
    if (!prg || !prg->config) return;
    prg->config->Flags40 ^= O40::DROP_USE_VALIDATOR;
    m_host.updateCheckedMenuItems();
}

void KyDragDropController::DragDropOptionsClick()
{
    // Does nothing until firstIdle has been set.
    if (!prg || !prg->vol.firstIdle.load()) return;
    ShowDragDropToolForm(m_host.dialogParent(), 0);
}

void KyDragDropController::DragAndDropMenuPopup()
{
    if (!prg || !prg->iface) return;
    m_host.updateCheckedMenuItems();
    // The show and hide commands don't update this check themselves, so it is taken from the flag
    // each time the menu opens.
    m_host.setMenuChecked("DragDropViewDragDropWindow", prg->iface->Flags40 & B40::DRAG_DROP_WINDOW_SHOWN);
}
