#pragma once
// KyResultsPopup: the context menu of the result views (ResultsPopupMenu):
// per-message options that change the engine's configuration (type
// override, enabled IDs and texts, the numbered flags behind a message),
// copying and saving the messages, and the results option toggles.  The
// flag items are rebuilt each time the Message Options submenu opens: the
// previous ones and any separators left at the top go first, so nothing is
// doubled.  The link items are present and disabled; their commands are
// hooks for the Links page.
#include <QObject>

#include <cstdint>
#include <functional>

class QAction;
class QMenu;
class QWidget;
class KyResultsWindow;
class fileinfoclass;

class KyResultsPopup : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // A new document tab of a forced file type named `name`; null when none opened.
        std::function<fileinfoclass *(int fileType, const char16_t *name)> newTab;
        // Offers to save a document through the Save As path.
        std::function<void(fileinfoclass *)> saveAs;
        // The engine's options dialog on a page (64 message IDs, 256 flags, 512 style-sheet flags).
        std::function<void(unsigned page)> showValidatorOptions;
        // Refreshes the views after an option toggle (updateView2 flags; 0 for updateView).
        std::function<void(unsigned flags)> updateView;
        std::function<void()> focusEditor;
        // A status bar text (held, as a notice).
        std::function<void(const char16_t *text)> statusText;
        // The View menu's Message Window command (it asks the lock and shows or hides the window).
        std::function<void()> viewMessageWindow;
        // The window's Clear Results command (resets the current document's results, focuses the editor).
        std::function<void()> clearResults;
        // Whether the Message Window may be shown now (start-up done, its lock agrees).
        std::function<bool()> mayShowMessageWindow;
        // The check marks of the view's buttons and items.
        std::function<void()> updateCheckedMenuItems;
    };
    // exportToTextFunction flags.
    static constexpr unsigned EXPORT_LINKS = 0x1, EXPORT_MESSAGES = 0x2, EXPORT_XML = 0x4, EXPORT_SELECTED = 0x8,
                              EXPORT_BAD_LINKS = 0x10, EXPORT_CSV = 0x20, EXPORT_NEW_DOCUMENT = 0x40;

    KyResultsPopup(KyResultsWindow *window, QWidget *parent, Hooks hooks);
    QMenu *menu() const { return m_menu; }
    QAction *item(const char *objectName) const;

    // Prepares the menu as it opens.
    void aboutToShow();
    // Prepares the Message Options submenu as it opens (the flag items).
    void messageOptionsAboutToShow();
    void exportToTextFunction(unsigned flags);
    // Enables or disables a numbered engine flag after asking.
    void setEngineFlag(int flag, bool on);

private:
    QAction *add(QMenu *menu, const char *name, const char *caption);
    QMenu *addMenu(QMenu *menu, const char *name, const char *caption);
    void build();
    // Shows or hides Message Options and its separator; Other Options takes its image while it is hidden.
    void setMessageOptionsVisible(bool visible);
    void toggle(uint32_t *word, uint32_t bit, unsigned refresh);
    int64_t config() const;

    KyResultsWindow *m_window;
    Hooks m_hooks;
    QMenu *m_menu = nullptr;
    QMenu *m_messageOptions = nullptr;
    QMenu *m_otherOptions = nullptr;
};
