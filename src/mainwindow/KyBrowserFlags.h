#pragma once
// The browser panel's calls: how to navigate and preview, refresh, complete
// a load and show a page's source, with their results, and the panel's
// reload period and address history length.
struct KyBrowserFlags {
    // WBNavigate flags.
    static constexpr unsigned WBN_NO_SWITCH_ON = 0x1;
    static constexpr unsigned WBN_SET_ADDRESS = 0x2;
    static constexpr unsigned WBN_RESTART_TIMER = 0x4;
    static constexpr unsigned WBN_PREVIEW = 0x8;
    static constexpr unsigned WBN_ADDRESS_BOX = 0x10;
    static constexpr unsigned WBN_BY_MODE = 0x40;
    static constexpr unsigned WBN_NO_STOP = 0x80;
    static constexpr unsigned WBN_SKIP_IF_SHOWN = 0x100;
    static constexpr unsigned WBN_PREVIEW_ALL = WBN_NO_SWITCH_ON | WBN_SET_ADDRESS | WBN_RESTART_TIMER | WBN_PREVIEW;
    static constexpr unsigned WBN_BROWSE_ALL = WBN_NO_SWITCH_ON | WBN_ADDRESS_BOX;
    // WBNavigate results.
    static constexpr int WBN_DONE = 0, WBN_CANNOT_PREVIEW = 1, WBN_GONE = 2, WBN_ALREADY_SHOWN = 3, WBN_NO_ADDRESS = -1;
    // WBCanPreview flags.
    static constexpr unsigned WBP_DOCUMENT = 0x1, WBP_ADDRESS = 0x2, WBP_CONTENT = 0x4;
    // updateView_WB flag.
    static constexpr unsigned WBV_NO_NAVIGATE = 0x8;
    // WBRefresh flag.
    static constexpr unsigned WBR_KEEP_FOCUS = 0x1;
    // KyWBDocumentComplete flags and results.
    static constexpr unsigned WBC_FROM_LOAD = 0x1, WBC_AFTER_REFRESH = 0x2;
    static constexpr int WBC_DONE = 0, WBC_NOT_COMPLETE = 1, WBC_BUSY = 2, WBC_OFF = 3, WBC_SHUTTING_DOWN = 4,
                         WBC_NO_DOCUMENT = -2, WBC_NO_LOCATION = -3, WBC_NO_SOURCE = -4;
    // ViewWBSourceAux flags.
    static constexpr unsigned WBS_UNLESS_CURRENT = 0x1, WBS_LOOK_UP_ONLY = 0x2, WBS_NO_FOCUS = 0x40;
    // getFileInfoClassPtr(index, flags) flags: make the WB Source document, or only look it up.
    static constexpr unsigned WBSRC_CREATE = 0x1, WBSRC_LOOK_UP = 0x2;
    // The reload timer's period.
    static constexpr int kWBReloadMs = 10000;
    // The address box keeps this many entries.
    static constexpr int kWBHistoryMax = 20;
};
