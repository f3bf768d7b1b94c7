#pragma once
// The main window's status bar, caption and message boxes: the status text
// with its hold rule, the caret, insert-mode and saved-state panels, the
// validation counts, the update notice and the caption of the current
// document.  The text panel is rich text: it only ever gets text escaped here
// plus the kind markup made here, so a status text can never bring its own
// markup (an "<img" in a file name shows as text).  An error or notice is
// held for two seconds against ordinary texts; the caret panel is refreshed
// at most twice a second.  UI thread only.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "base/strings/StrStore.h"
#include "mainwindow/KyStatusBarKinds.h"

class KyEditView;
class KyTDInfo;
class QLabel;
class QTabBar;
class QWidget;
class fileinfoclass;

// What the status bar and the caption need of the main window.
class KyStatusHost {
public:
    virtual ~KyStatusHost() = default;
    // The owner of the message boxes; may be null.
    virtual QWidget *dialogParent() = 0;
    // The window's clock in milliseconds.
    virtual int64_t now() = 0;
    // The status bar's panels: the caret location, insert or overwrite, the
    // saved state, and the status text; and whether the bar is shown.
    virtual QLabel *locationPanel() = 0;
    virtual QLabel *insertModePanel() = 0;
    virtual QLabel *savedStatePanel() = 0;
    virtual QLabel *textPanel() = 0;
    virtual bool statusBarVisible() = 0;
    virtual void setCaption(const QString &caption) = 0;
    virtual KyEditView *activeEditView() = 0;
    // The tab control of the active view, and its selected document (null when none).
    virtual QTabBar *currentTabControl() = 0;
    virtual fileinfoclass *currentDocument() = 0;
    virtual bool isShuttingDown() const = 0;
    // The Go To Line command.
    virtual void goToLine() = 0;
    // Whether the Links page is the results window's page in front.
    virtual bool linksPageActive() = 0;
    // Live spelling rests until the idle pass finds the caret off the last line.
    virtual void holdLiveSpelling() = 0;
};

class QTimer;

class KyStatusController : public KyStatusBarKinds {
public:
    // The program name in captions.
    static constexpr const char16_t *kProductCaption = u"Quorvale 2021";
    // How long a held text stays unless an error replaces it (ms).
    static constexpr int64_t kStatusHoldMs = 2000;
    // The caret panel is refreshed at most this often (ms).
    static constexpr int64_t kCaretThrottleMs = 500;
    // displayMessageAux flags: which notice to show.
    static constexpr unsigned NOTICE_NO_MESSAGES = 0x1, NOTICE_NOT_IMPLEMENTED = 0x2, NOTICE_NO_TIDY = 0x10;

    explicit KyStatusController(KyStatusHost &host);
    ~KyStatusController();
    KyStatusController(const KyStatusController &) = delete;
    KyStatusController &operator=(const KyStatusController &) = delete;

    // ST_HANDLED, or ST_REFUSED when a held text keeps its place.
    int setStatusBarTextEx(const char16_t *text, unsigned flags);
    // The text as it is, escaped, in the kind's colour; no hold rule.
    void setStatusBarTextAux3(const QString &text, unsigned flags);
    // A message box (unless DM_NO_BOX), its text or instruction also on the
    // status line (unless DM_NO_STATUS); the button with DM_QUESTION or
    // DM_RETURN_BUTTON, else 0.
    int displayMessage(const char16_t *text, const char16_t *caption, unsigned flags, const char16_t *instruction,
                       KyTDInfo *info = nullptr);
    void displayMessageAux(unsigned flags);
    // The panels named by the SB_ bits; with SB_SAVED_STATE, a is "saved" and b "read-only".
    void updateStatusBar(unsigned flags, int a = 0, int b = 0);
    void updateCaretLocation();
    // The current document's result counts as a notice (cleared without a result).
    void updateStatusBarText();
    // The caption for the document shown in tabs (null: the current tab
    // control); null when doc is given and is not the one shown.
    const char16_t *getCaptionEx(QTabBar *tabs, fileinfoclass *doc);
    void updateCaption(QTabBar *tabs, fileinfoclass *doc);
    // A click on panel 0 (location) or 1 (insert mode).
    void HTMLStatusBarClicked(int panel);

    // A caret refresh was throttled and waits for its timer (or an idle pass).
    bool caretUpdatePending() const { return m_caretUpdatePending; }
    // When the caret panel and the status text last changed (the welcome
    // dialog waits for both to be quiet).
    int64_t caretShownTick() const { return m_caretShownTick; }
    int64_t statusTextTick() const { return m_statusTextTick; }
    void setQuietSince(int64_t caretShownTick, int64_t statusTextTick)
    {
        m_caretShownTick = caretShownTick;
        m_statusTextTick = statusTextTick;
    }
    // The last status tip the window showed.
    void setHintText(const char16_t *text) { m_hintText = StrStore(text); }
    // Today's day number for the update notice (tests inject one; empty: the date).
    std::function<int64_t()> daySource;

private:
    void showUpdateNotice(const QString &text, unsigned &flags);

    KyStatusHost &m_host;
    int64_t m_statusHoldTick = 0;
    int64_t m_statusTextTick = 0;
    int64_t m_caretShownTick = 0;
    bool m_caretUpdatePending = false;
    // Brings a throttled caret refresh in once the throttle allows it, also
    // when no further event comes.
    std::unique_ptr<QTimer> m_caretTimer;
    bool m_statusHeld = false;
    unsigned m_statusLastFlags = 0;
    uint32_t m_statusBarTag = 0;
    StrStore m_captionText;
    StrStore m_hintText;
};
