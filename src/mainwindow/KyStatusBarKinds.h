#pragma once
// The main window's status bar and message boxes: the kinds a status text
// is shown with (setStatusBarText), what a message box is and does
// (displayMessage), and the parts of the status bar an update refreshes
// (updateStatusBar).  Callers outside the window pass these.
#include <cstdint>

struct KyStatusBarKinds {
    // setStatusBarText kinds.
    static constexpr unsigned ST_CLEAR = 0x1;
    static constexpr unsigned ST_ERROR = 0x2;
    static constexpr unsigned ST_NOTICE = 0x4;
    static constexpr unsigned ST_NOTICE_NAVY = 0x8;
    static constexpr unsigned ST_BEEP = 0x10;
    static constexpr unsigned ST_STRIP_TAGS = 0x20;
    static constexpr unsigned ST_UPDATE_NOTICE = 0x40;
    static constexpr unsigned ST_UPDATE_NOTICE_BOX = 0x80;
    static constexpr unsigned ST_CAPTION = 0x100;
    static constexpr unsigned ST_HELD_KINDS = ST_ERROR | ST_NOTICE | ST_NOTICE_NAVY;
    static constexpr int ST_HANDLED = 1, ST_REFUSED = 2;
    // Days after which the same update notice is shown again.
    static constexpr int64_t kUpdateNoticeDays = 21;

    // displayMessage flags.
    static constexpr unsigned DM_ERROR = 0x1;
    static constexpr unsigned DM_INFO = 0x2;
    static constexpr unsigned DM_QUESTION = 0x4;
    static constexpr unsigned DM_WARNING = 0x8;
    static constexpr unsigned DM_NO_STATUS = 0x100;
    static constexpr unsigned DM_NO_BOX = 0x200;
    static constexpr unsigned DM_RETURN_BUTTON = 0x400;
    static constexpr unsigned DM_LITERAL_BACKSLASH_N = 0x800;

    // updateStatusBar bits.
    static constexpr unsigned SB_CHANGED = 0x1;
    static constexpr unsigned SB_UNCHANGED = 0x2;
    static constexpr unsigned SB_SAVED_STATE = 0x4;
    static constexpr unsigned SB_INSERT_MODE = 0x8;
    static constexpr unsigned SB_CARET = 0x10;
    static constexpr unsigned SB_READ_ONLY = 0x20;
    static constexpr unsigned SB_CURRENT_DOCUMENT = 0x40;
    static constexpr unsigned SB_EMPTY = 0x80;
};
