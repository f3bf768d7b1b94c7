#pragma once
// The drag-and-drop window as the main window keeps it: made on demand,
// shown or hidden by the interface setting (its place kept in the settings
// when it is hidden, and at exit while it is shown), and the Drag and Drop menu's toggles of what dropped
// files get.  The drop window is a child of the dialogs' owner; the
// controller only watches it.  UI thread only.
#include <QPointer>

#include "mainwindow/controllers/KyWindowHost.h"

class TDragDropForm;
class interfaceclass;

// What the drop window's commands need of the main window beyond every host's part.
class KyDragDropHost : public KyWindowHost {
public:
    // The check marks of the menus follow the settings.
    virtual void updateCheckedMenuItems() = 0;
};

class KyDragDropController {
public:
    explicit KyDragDropController(KyDragDropHost &host);
    KyDragDropController(const KyDragDropController &) = delete;
    KyDragDropController &operator=(const KyDragDropController &) = delete;

    // Shows the drop window (made on first showing, at its stored place kept
    // on the desktop's positive side) or hides it, as the interface says.
    void UpdateDragView();
    // At exit: the place of the drop window the user sees, for the next start.
    void storePositionAtExit();
    void DragDropViewDragDropWindowClick();
    void HideDragDropWindowClick();
    void DragDropUseToolClick();
    void DragDropUseValidatorClick();
    // Not before the first idle pass.
    void DragDropOptionsClick();
    void DragAndDropMenuPopup();
    // Null until first shown, and after it is gone.
    TDragDropForm *dropWindow() const;

private:
    void storePosition(interfaceclass &i) const;

    KyDragDropHost &m_host;
    QPointer<TDragDropForm> m_dropWindow;
};
