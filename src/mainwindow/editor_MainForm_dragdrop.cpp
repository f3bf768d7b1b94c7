// The drag-and-drop window as the main window keeps it: made on demand,
// shown or hidden by the interface setting (its place kept in the settings),
// and the Drag and Drop menu's toggles of what dropped files get.
#include <QApplication>
#include <QMenu>

#include "app/dragdrop/DragDropForm.h"
#include "app/dragdrop/DragDropToolForm.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "mainwindow/editor_MainForm.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using O40 = prgconfigclass::Flags40Bits;

} // namespace

void TQVLMWForm::UpdateDragView()
{
    if (!prg || !prg->iface || isShuttingDown()) return;
    interfaceclass &i = *prg->iface;
    if (QMenu *menu = findChild<QMenu *>(QStringLiteral("DragAndDropMenu")))
        connect(menu, &QMenu::aboutToShow, this, &TQVLMWForm::DragAndDropMenuPopup, Qt::UniqueConnection);
    const bool show = i.Flags40 & B40::DRAG_DROP_WINDOW_SHOWN;
    if (!DragDropForm) {
        if (!show) return;
        DragDropForm = new TDragDropForm(this);
        DragDropForm->move(i.DragDropWindowLeft, i.DragDropWindowTop);
    }
    if (show) {
        if (i.DragDropWindowTop < 0) i.DragDropWindowTop = 0;
        if (i.DragDropWindowLeft < 0) i.DragDropWindowLeft = 0;
        // Shown without taking the foreground from the window that has it.
        QWidget *active = QApplication::activeWindow();
        DragDropForm->setAttribute(Qt::WA_ShowWithoutActivating);
        DragDropForm->show();
        if (active) active->activateWindow();
    } else {
        i.DragDropWindowTop = DragDropForm->y();
        i.DragDropWindowLeft = DragDropForm->x();
        DragDropForm->hide();
    }
}

void TQVLMWForm::DragDropViewDragDropWindowClick()
{
    if (!prg || !prg->iface) return;
    prg->iface->Flags40 ^= B40::DRAG_DROP_WINDOW_SHOWN;
    UpdateDragView();
}

void TQVLMWForm::HideDragDropWindowClick()
{
    if (!prg || !prg->iface) return;
    prg->iface->Flags40 &= ~B40::DRAG_DROP_WINDOW_SHOWN;
    UpdateDragView();
}

void TQVLMWForm::DragDropUseToolClick()
{
    if (!prg || !prg->config) return;
    prg->config->Flags40 ^= O40::DROP_USE_DEFAULT_TOOL;
    updateCheckedMenuItems();
}

void TQVLMWForm::DragDropUseValidatorClick()
{
    if (!prg || !prg->config) return;
    prg->config->Flags40 ^= O40::DROP_USE_VALIDATOR;
    updateCheckedMenuItems();
}

void TQVLMWForm::DragDropOptionsClick()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    ShowDragDropToolForm(this, 0);
}

void TQVLMWForm::DragAndDropMenuPopup()
{
    if (!prg || !prg->iface) return;
    updateCheckedMenuItems();
    if (QAction *a = action("DragDropViewDragDropWindow"))
        a->setChecked(prg->iface->Flags40 & B40::DRAG_DROP_WINDOW_SHOWN);
}
