#pragma once
// Spelling in the main window: the spell component and its word lists, the
// dialog checks (one document, all documents, the selection), the spelling
// options, live spelling of the two document views and the spelling items
// of the editor's popup menu.  The controller owns the component and the
// live-spelling state.  UI thread only.
#include <QString>

#include <functional>
#include <memory>

#include "mainwindow/controllers/KyWindowHost.h"

class KyEditView;
class KyLiveSpell;
class KySpellComponent;
class QMenu;
struct KySpellCustomDictionary;

// What spelling needs of the main window: its document views, the current
// tab control's tabs, the editor popup menu and the view refresh.
class KySpellHost : public KyWindowHost {
public:
    static constexpr int NO_TAB_CONTROL = -1, NO_TAB_RECORD = -2;
    // The focused edit view; null when the focus is elsewhere.
    virtual KyEditView *focusedEditView() = 0;
    // The view the window takes as active, and the one that last had the focus.
    virtual KyEditView *activeEditView() = 0;
    virtual KyEditView *lastEditView() = 0;
    // One of the two document views (index 0 or 1).
    virtual KyEditView *documentView(int index) = 0;
    // The current tab control's tab count: NO_TAB_CONTROL without one,
    // NO_TAB_RECORD when it has no bookkeeping record.
    virtual int tabCount() = 0;
    virtual void selectTab(int index) = 0;
    // The popup menu of the document views; null when it has none.
    virtual QMenu *editorPopupMenu() = 0;
    // The views follow the live-spelling setting.
    virtual void updateLiveSpellingView() = 0;
};

class KySpellController {
public:
    // checkInForm flags.
    static constexpr unsigned SPELL_ONE_DOCUMENT = 0x1;
    static constexpr unsigned SPELL_ALL_DOCUMENTS = 0x2;
    static constexpr unsigned SPELL_NO_END_MESSAGE = 0x4;
    static constexpr unsigned SPELL_SELECTION_ONLY = 0x8;
    // canCheck reasons.
    static constexpr int SPELL_REASON_EMPTY = 0x1, SPELL_REASON_READ_ONLY = 0x2;
    // checkInForm results.
    static constexpr int SPELL_DONE = 0, SPELL_NO_TAB_CONTROL = -3;

    explicit KySpellController(KySpellHost &host);
    ~KySpellController();
    KySpellController(const KySpellController &) = delete;
    KySpellController &operator=(const KySpellController &) = delete;

    // Makes the component with its word lists, live spelling and the popup's
    // spelling items.
    void init();
    KySpellComponent *checker() const { return m_checker.get(); }

    // A dialog check (flags above): the tip, the auto-correct list taken out
    // unless the option includes it, then checkInFormWork.
    int checkInForm(unsigned flags);
    int checkInFormWork(unsigned flags);
    // The view a dialog check works on: the focused document view (the
    // active one, or an editable document view), else the active view.
    KyEditView *viewToCheck();
    // Whether a view can be checked; reason gets SPELL_REASON_* bits.
    static bool canCheck(KyEditView *view, int &reason);
    // The first custom word list whose name contains text; null when none.
    std::shared_ptr<KySpellCustomDictionary> customDictionary(const char16_t *text) const;

    // Tools > Spell Check... and Spell Check All..., the editor popup's Spell
    // Check (the selection only when there is one).
    void ToolsSpellCheckClick() { checkInForm(SPELL_ONE_DOCUMENT); }
    void ToolsSpellCheckAllClick() { checkInForm(SPELL_ALL_DOCUMENTS); }
    void EditorPopupSpellCheckClick() { checkInForm(SPELL_ONE_DOCUMENT | SPELL_SELECTION_ONLY); }
    // Options > Spelling Options... and Options > Live Spelling.
    void OptionsSpellCheckerClick();
    void OptionsLiveSpellClick();
    // Live spelling: on when asked and Flags3 has live spelling, through
    // setLiveSpellingOption; off otherwise.
    void setLiveSpelling(bool on);
    // The component's live-spelling option, set at once (attaching or
    // detaching the views), and read back.
    void setLiveSpellingOption(bool on);
    bool liveSpellingOption() const;
    // Checks what live spelling has pending (the single-shot timer runs it);
    // typingPaused: the words being typed too (as after a pause in typing).
    void liveSpellNow(bool typingPaused = false);
    // The spell options again from the settings (after the options page).
    void reloadOptions();
    // The spelling items of the editor popup for the marked word under the
    // mouse (else the caret); the last popup's items go first.
    void addPopupItems();

    // The one-in-five draw of the dialog tip (0..4; tests inject one).
    std::function<int()> tipRandom;

private:
    KySpellHost &m_host;
    std::unique_ptr<KySpellComponent> m_checker;
    std::unique_ptr<KyLiveSpell> m_live;
    bool m_tipOffered = false;
    bool m_running = false;
    bool m_lastCanceled = false;
};
