#pragma once
// New documents from templates: every "*.txt" file in the user's and the
// shipped NewTemplates folders (and the shipped "More" folder) is one item of
// "New from Template" and of the New button's drop-down.  The menu is built
// at its first popup and again only after "Refresh".  The controller owns the
// menu's items and where the shipped templates lie.  UI thread only.
#include <QString>

#include "base/strings/PointerArrayManagerT.h"
#include "mainwindow/controllers/KyWindowHost.h"

class AddNewFileTabArgsClass;
class KyTDInfo;
class QAction;
class QMenu;
class StrStoreEx;

// What the templates need of the main window: the menu and the New button,
// the menu's refresh, and opening a document.
class KyTemplatesHost : public KyWindowHost {
public:
    // Message-box kind: the status line only.
    static constexpr unsigned BOX_NONE = 0x200;

    // A menu item by its form name, a menu by its object name; null when none.
    virtual QAction *action(const char *name) const = 0;
    virtual QMenu *menu(const char *name) const = 0;
    // The toolbar button of the item drops the menu down beside its own click.
    virtual void setButtonDropDown(QAction *button, QMenu *menu) = 0;
    // The menu is built again (through the window's refresh of its pieces).
    virtual void refreshTemplatesMenu() = 0;
    virtual void newBlankDocument() = 0;
    // Opens the template as asked; addNewFileTab's result.
    virtual int openTemplate(AddNewFileTabArgsClass &args) = 0;
    // A message box with a footer.
    virtual int displayMessageWithInfo(const char16_t *text, const char16_t *caption, unsigned kind,
                                       const char16_t *instruction, KyTDInfo *info) = 0;
};

class KyTemplatesController {
public:
    // Template folder kinds (the items' tags).
    static constexpr int TEMPLATES_ALL_USERS = 0, TEMPLATES_USER = 1, TEMPLATES_MORE = 2;

    explicit KyTemplatesController(KyTemplatesHost &host);
    KyTemplatesController(const KyTemplatesController &) = delete;
    KyTemplatesController &operator=(const KyTemplatesController &) = delete;

    // The folder of a kind: the user's, the shipped one, or the shipped "More".
    QString templateFolder(int kind) const;
    // The menu's popup and the New button's drop-down.
    void initTemplates();
    QMenu *menu() const { return m_menu; }
    void FileNewFromTemplatePopup();
    // Builds "New from Template" unless it is built already.
    void UpdateView_NewTemplates();
    void AddTemplatesToFileNewFromTemplate(QMenu *menu, const PointerArrayManagerT<StrStoreEx> &names, int kind);
    void FileNewTemplateRefresh();
    void FileNewTemplateQuickHelp();
    // Opens an untitled document holding the item's template; addNewFileTab's result.
    int FileNewWithTemplate(QAction *item);
    // Empty: the shipped data's (tests name another).
    QString shippedTemplatesFolder;

private:
    KyTemplatesHost &m_host;
    QMenu *m_menu = nullptr; // the window's
};
