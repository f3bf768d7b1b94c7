// The generic context menu's wiring: the edit controls that are not document
// views carry it, and its commands and the Edit menu's refresh are the edit
// controller's (controllers/KyEditController_popups.cpp).
#include <QMenu>

#include "app/controls/KyControlSetup.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

void TQVLMWForm::initPopups()
{
    if (GenericEditPopup)
        connect(GenericEditPopup, &QMenu::aboutToShow, this, [this] { controllers().edit().GenericEditPopupPopup(); });
}

QWidget *TQVLMWForm::genericPopupComponent() const
{
    if (!GenericEditPopup) return nullptr;
    return qobject_cast<QWidget *>(GenericEditPopup->property(kPopupComponentProperty).value<QObject *>());
}
