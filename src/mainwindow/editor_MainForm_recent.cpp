// Recent files and folders: the window's menus of the two lists (the File
// menu's Recent Files, the Open button's drop-down, the two folder submenus)
// and the record of the documents open at exit.  What the items do is the
// documents controller's (mainwindow/controllers/KyDocumentsController).
#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "app/editor_classdefs.h"
#include "base/strings/StringArrayStore.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

void TQVLMWForm::initRecentFiles()
{
    FileRecentFiles = findChild<QMenu *>(QStringLiteral("FileRecentFiles"));
    FileOpenFromRecentFolder = findChild<QMenu *>(QStringLiteral("FileOpenFromRecentFolder"));
    FileSaveAsToRecentFolder = findChild<QMenu *>(QStringLiteral("FileSaveAsToRecentFolder"));
    // The Open button's drop-down: the recent folders, a separator, then the files.
    FileOpenBtnMenu = new QMenu(this);
    FileOpenBtnMenu->setObjectName(QStringLiteral("FileOpenBtnMenu"));
    TBXSubmenuItem2 = FileOpenBtnMenu->addMenu(QStringLiteral("Open from Recent Folder"));
    TBXSubmenuItem2->setObjectName(QStringLiteral("TBXSubmenuItem2"));
    FileOpenBtnMenu->addSeparator();
    if (QAction *open = action("FileOpenBtn")) {
        if (auto *button = qobject_cast<QToolButton *>(FileToolbarSPX->widgetForAction(open))) {
            button->setMenu(FileOpenBtnMenu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    connect(FileOpenFromRecentFolder, &QMenu::aboutToShow, this, &TQVLMWForm::UpdateOpenFromFolderMenu);
    connect(TBXSubmenuItem2, &QMenu::aboutToShow, this, &TQVLMWForm::UpdateOpenFromFolderMenu);
    connect(FileSaveAsToRecentFolder, &QMenu::aboutToShow, this, &TQVLMWForm::UpdateSaveAsToFolderMenu);
}

void TQVLMWForm::UpdateOpenFromFolderMenu()
{
    controllers().documents().fillFolderMenu(FileOpenFromRecentFolder, false);
    controllers().documents().fillFolderMenu(TBXSubmenuItem2, false);
}

void TQVLMWForm::UpdateSaveAsToFolderMenu()
{
    controllers().documents().fillFolderMenu(FileSaveAsToRecentFolder, true);
}

void TQVLMWForm::SaveLastOpenFiles(unsigned flags) { controllers().documents().saveLastOpenFiles(flags); }
