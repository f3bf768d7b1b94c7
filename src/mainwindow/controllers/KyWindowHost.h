#pragma once
// What every main-window controller asks of the window it serves: the owner
// of its dialogs, the status line, message boxes and menu check marks.  The
// window implements it (with the rest of each controller's host); tests give
// a small fake.  UI thread only.
class QWidget;

class KyWindowHost {
public:
    virtual ~KyWindowHost() = default;

    // Status-line kinds; the values are the window's own setStatusBarText kinds.
    static constexpr unsigned STATUS_PLAIN = 0x0;
    static constexpr unsigned STATUS_ERROR = 0x2;
    static constexpr unsigned STATUS_NOTICE = 0x4;
    static constexpr unsigned STATUS_NOTICE_NAVY = 0x8;
    static constexpr unsigned STATUS_BEEP = 0x10;
    // Message-box kinds; the values are the window's own displayMessage flags.
    static constexpr unsigned BOX_ERROR = 0x1;
    static constexpr unsigned BOX_INFO = 0x2;
    static constexpr unsigned BOX_QUESTION = 0x4;
    static constexpr unsigned BOX_NO_STATUS = 0x100;
    static constexpr unsigned BOX_LITERAL_BACKSLASH_N = 0x800;

    // The widget the controller's dialogs and boxes belong to; may be null.
    virtual QWidget *dialogParent() = 0;
    virtual void setStatusText(const char16_t *text, unsigned kind) = 0;
    // A message box (its instruction also goes to the status line unless
    // BOX_NO_STATUS); returns the button pressed (IDYES for a question's yes).
    virtual int displayMessage(const char16_t *text, const char16_t *caption, unsigned kind,
                               const char16_t *instruction) = 0;
    virtual void setMenuChecked(const char *name, bool on) = 0;
    // True from the start of the exit sequence: every command returns at once.
    virtual bool isShuttingDown() const = 0;
};
