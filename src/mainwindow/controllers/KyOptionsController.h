#pragma once
// The Options menu over the engine: its option groups, offline mode, its
// dialogs and configuration commands, logging, the tidy profiles of the
// Tools menu and the Pretty Print button, and the Editor Options dialog.  The menus keep no copy of an
// engine setting: every popup reads the engine again, so a change made
// anywhere else (the options dialog, the batch checker's menu) shows the next
// time a menu opens.  The controller owns the profile list last shown and the
// Pretty Print button's menu; the Editor Options dialog is the window's.  UI
// thread only.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mainwindow/controllers/KyWindowHost.h"

class QAction;
class QObject;
class QMenu;
class StrStore;
class StringArrayStore;
class fileinfoclass;

// What the Options menu needs of the main window: its items and menus, the
// documents it opens or closes, and the link check it restarts.
class KyOptionsHost : public KyWindowHost {
public:
    // A menu item by its form name, a menu by its object name; null when none.
    virtual QAction *action(const char *name) const = 0;
    virtual QMenu *menu(const char *name) const = 0;
    // The toolbar button of the item drops the menu down beside its own click.
    virtual void setButtonMenu(QAction *button, QMenu *menu) = 0;
    virtual void updateCheckedMenuItems() = 0;
    // Opens a file in a new tab.
    virtual void openFile(const StrStore &path) = 0;
    // Closes the document's tab, offering to cancel; true when it closed.
    virtual bool closeDocument(fileinfoclass *doc) = 0;
    // Back online: the automatic link check of the current document.
    virtual void checkLinksAutomatically() = 0;
    // The Editor Options dialog, made on first use and kept for the run: it
    // is showing; it comes forward; it is shown modally on a page (one of
    // KyOptionsController's EDITOR_PAGE_*), true after OK.
    virtual bool editorOptionsShown() = 0;
    virtual void raiseEditorOptions() = 0;
    virtual bool runEditorOptions(int page) = 0;
    // After the dialog's OK: the settings written, every editor and document
    // in step with them, the view and, after the first pass, the results and
    // the focus.
    virtual void applyEditorOptions() = 0;
};

class KyOptionsController {
public:
    // OptionsEditorOptionsClickWork flags (the page to open) and results.
    static constexpr unsigned EDITOR_OPTIONS_FILE_TYPES = 0x1;
    static constexpr unsigned EDITOR_OPTIONS_RESULTS_WINDOW = 0x2;
    static constexpr int EDITOR_OPTIONS_SAVED = 0, EDITOR_OPTIONS_CANCELED = 1, EDITOR_OPTIONS_NOT_SHOWN = 2;
    // The page the dialog opens on (KEPT: the one it was left on).
    static constexpr int EDITOR_PAGE_KEPT = 0, EDITOR_PAGE_FILE_TYPES = 1, EDITOR_PAGE_RESULTS_WINDOW = 2;
    // The marker of the items the profile list adds to the Pretty Print button's menu.
    static constexpr int kTidyProfileMarker = 2010021804;
    // One engine option toggle of the Options menu.
    struct EngineToggle {
        const char *item;
        int32_t group;
        uint32_t bit;
        // Non-null: an outside checker runs this group; the item is disabled
        // with this tip while the engine finds it not installed.
        const char *missingNote;
    };
    static const EngineToggle *engineToggles(size_t *count);
    // Whether the engine finds the toggle's checker (always, for its own groups).
    static bool checkerInstalled(const EngineToggle &t);

    explicit KyOptionsController(KyOptionsHost &host);
    ~KyOptionsController();
    KyOptionsController(const KyOptionsController &) = delete;
    KyOptionsController &operator=(const KyOptionsController &) = delete;

    // The popups' wiring, the toggles the engine ignores here, and the
    // Pretty Print button's menu.
    void initMenus();
    QMenu *tidyButtonMenu() const { return m_tidyButtonMenu; }

    // --- the Options menu ---
    void OptionsPopup();
    void OptionsValidatorEngineOptionsPopup();
    // One of the engine toggles was clicked.
    void engineToggleClicked(QAction *item);
    void OptionsOfflineModeClick();
    void OptionsSyntaxHighlightingClick();
    void OptionsValidatorEngineOptionsClick();
    void ToolsToolsOptionsClick();
    void OptionsValidatorEngineOptionsEditLinkCheckerConfigClick();
    void OptionsValidatorEngineOptionsEditHTMLTidyProfilesClick();
    void OptionsValidatorEngineOptionsEditMessageIDConfigClick();
    void OptionsValidatorEngineOptionsReloadMessageIDConfigClick();
    void OptionsHTMLConfigurationEditorClick();
    void OptionsHTMLConfigurationEditorPopup();
    void SettingsHTMLConfigLoad1Click();
    void SettingsHTMLConfigSave1Click();
    void SettingsHTMLConfigSaveAs1Click();
    void SettingsHTMLConfigClean1Click();
    void SettingsHTMLConfigReset1Click();
    void OptionsConfigurationShowAdvancedClick();
    void OptionsHTMLConfigExportProgramsClick();
    void OptionsHTMLConfigImportProgramsClick();

    // --- the Editor Options dialog ---
    // The commands that open it (gCommandHooks), set until doneEditorOptions.
    void initEditorOptions();
    void doneEditorOptions();
    void OptionsEditorOptionsClick();
    void SpTBXItem9Click(); // the results popup's "More Options..."
    // Shows the dialog modally (only after the first idle pass; an open one
    // is raised instead): EDITOR_OPTIONS_SAVED after OK, else CANCELED or NOT_SHOWN.
    int OptionsEditorOptionsClickWork(QObject *sender, unsigned flags);

    // --- logging ---
    void OptionsLoggingPopup();
    void OptionsLoggingEnableClick();
    void OptionsLoggingViewClick();
    void OptionsLoggingDeleteClick();

    // --- tidy profiles ---
    // Rebuilds both profile lists when the engine's names changed, then
    // checks the current profile.
    void ToolsTidyProfilesSubmenuPopup();
    void ToolsTidyProfilesUpdateCurrentProfile();
    void TidyProfileClick(QAction *item);
    void TidyReloadProfilesClick();
    // The profile names the menus show; null before the first popup.
    StringArrayStore *tidyProfiles() const { return m_tidyProfiles.get(); }

private:
    void updateCheckerItems();
    int configCommand(uint32_t command);

    KyOptionsHost &m_host;
    std::unique_ptr<StringArrayStore> m_tidyProfiles;
    QMenu *m_tidyButtonMenu = nullptr; // a child of the dialog parent
};
