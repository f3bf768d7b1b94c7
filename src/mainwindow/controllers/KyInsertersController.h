#pragma once
// The Tags menu's insertions and the inserter toolbars' View and Options
// commands.  The insertions themselves and the toolbars' contents are the
// editor layer's (editor/inserters); these handlers choose what runs, from
// the menu item that ran them where many items share one.  UI thread only.
#include "mainwindow/controllers/KyWindowHost.h"

class QAction;
class QObject;

// What the Tags and inserter commands need of the main window.
class KyInsertersHost : public KyWindowHost {
public:
    // The menu item or button whose command runs now; null when called directly.
    virtual QObject *commandSender() = 0;
    // A menu item by its form name; null when none.
    virtual QAction *action(const char *name) const = 0;
    // The first idle pass has run (the window is up).
    virtual bool firstIdleDone() const = 0;
};

class KyInsertersController {
public:
    // The TagsRepeatLastClick status text when there is nothing to repeat.
    static constexpr const char16_t *kNothingToRepeat =
        u"The repeat last text insertion command is not currently available.";

    explicit KyInsertersController(KyInsertersHost &host);
    KyInsertersController(const KyInsertersController &) = delete;
    KyInsertersController &operator=(const KyInsertersController &) = delete;

    // --- Tags ---
    void TagsInsertClick();     // every fixed Tags insertion, by the sender's name
    void TagsRepeatLastClick(); // F4, and Shift+F4 for an inserter's Shift text
    void TagsColorClick();
    void TagsDateTimeClick();
    // The Date/Time submenu's items show today's date in their formats.
    void TagsDateTimePopup();
    void TagsDateTimeSetFormatClick();
    // --- View: the inserter toolbars shown ---
    void ViewTagInserterClick();
    void ViewCSSInserterClick();
    void ViewJavaScriptInserterClick();
    void ViewPHPInserterClick();
    void ViewUserInserterClick();
    void ViewInsertersAllClick();
    void ViewInsertersNoneClick();
    // The submenu's check marks follow the shown toolbars.
    void ViewInsertersPopup();
    // --- Options: an inserter's definition file edited or read again ---
    void OptionsTagInserterEditClick();
    void OptionsCSSInserterEditClick();
    void OptionsJavaScriptInserterEditClick();
    void OptionsPHPInserterEditClick();
    void OptionsUserInserterEditClick();
    void OptionsTagInserterReloadClick();
    void OptionsCSSInserterReloadClick();
    void OptionsJavaScriptInserterReloadClick();
    void OptionsPHPInserterReloadClick();
    void OptionsUserInserterReloadClick();
    void TrevikGeneratePHPInserterConfigClick() {}

private:
    KyInsertersHost &m_host;
};
