// The drop window's host (mainwindow/controllers/KyDragDropController), and
// the drop window's calls of the window, passed on to it.
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

class KyWindowHosts::WindowDragDropHost : public HostBase<KyDragDropHost> {
public:
    using HostBase::HostBase;
    void updateCheckedMenuItems() override { w.updateCheckedMenuItems(); }
};

KyDragDropController &KyWindowControllers::dragDrop()
{
    return m_dragDrop.make<KyWindowHosts::WindowDragDropHost>(m_window);
}

void TQVLMWForm::HideDragDropWindowClick() { controllers().dragDrop().HideDragDropWindowClick(); }

void TQVLMWForm::DragDropUseToolClick() { controllers().dragDrop().DragDropUseToolClick(); }

void TQVLMWForm::DragDropUseValidatorClick() { controllers().dragDrop().DragDropUseValidatorClick(); }
