// The templates' host: "New from Template" and the New button's drop-down are
// the templates controller's (mainwindow/controllers/KyTemplatesController),
// which the window serves as its host.
#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "app/dialogs/KyTaskDialog.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

// Lends the window's menus, actions, message box and tab opening to the templates controller,
// which reaches the window only through these calls. Each method passes straight on to the window
// or to its documents controller and keeps no state here.
class KyWindowHosts::WindowTemplatesHost : public HostBase<KyTemplatesHost> {
public:
    using HostBase::HostBase;
    QAction *action(const char *name) const override { return w.action(name); }
    QMenu *menu(const char *name) const override { return w.findChild<QMenu *>(QLatin1String(name)); }
    void setButtonDropDown(QAction *button, QMenu *menu) override
    {
        // An action that is not on the file toolbar, or whose widget is no tool button, gives null
        // and is left without a menu.
        if (auto *tool = qobject_cast<QToolButton *>(w.FileToolbarSPX->widgetForAction(button))) {
            tool->setMenu(menu);
            // In this mode the button keeps its own click and only its arrow opens the menu.
            tool->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    void refreshTemplatesMenu() override { w.updateView2Int(V2_TEMPLATES); }
    void newBlankDocument() override { w.controllers().documents().FileNewClick(); }
    int openTemplate(AddNewFileTabArgsClass &args) override { return w.addNewFileTab(args); }
    int displayMessageWithInfo(const char16_t *text, const char16_t *caption, unsigned kind,
                               const char16_t *instruction, KyTDInfo *info) override
    {
        return w.displayMessage(text, caption, kind, instruction, info);
    }
};

// displayMessageWithInfo hands kind to displayMessage untranslated, so the two constants must stay
// equal.
static_assert(KyTemplatesHost::BOX_NONE == TQVLMWForm::DM_NO_BOX);

KyTemplatesController &KyWindowControllers::templates()
{
    return m_templates.make<KyWindowHosts::WindowTemplatesHost>(m_window);
}
