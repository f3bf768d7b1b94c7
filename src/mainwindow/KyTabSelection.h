#pragma once
// Selecting a document tab (selectTab, selectTabWithIndex): how to select,
// and what came of it.
struct KyTabSelection {
    // selection flags and results.
    static constexpr unsigned SEL_TEST_ONLY = 0x1;
    static constexpr unsigned SEL_IF_SELECTED_RETURN = 0x2;
    static constexpr unsigned SEL_NO_PREVIEW = 0x4;
    static constexpr unsigned SEL_NO_FOCUS = 0x40;
    static constexpr unsigned SEL_QUIET = 0x1000;
    static constexpr unsigned SEL_ALREADY_SELECTED = 0x2000;
    static constexpr unsigned SEL_HIDE = 0x4000;
    static constexpr unsigned SEL_NESTED_OK = 0x8000;
    static constexpr unsigned SEL_CHANGED = 0x10000;
    static constexpr unsigned SEL_SCROLL_FIRST = 0x20000;
    static constexpr unsigned SEL_CHANGE_CHECK_BITS = 0x7C0000;
    static constexpr unsigned SEL_TAB_CHANGE = 0x492000;
    static constexpr int SEL_DONE = 0, SEL_CHANGE_FOUND = 1, SEL_ALREADY = 2, SEL_SHUTTING_DOWN = 3, SEL_NO_TABS = 4,
                         SEL_BUSY = 5, SEL_DISABLED = 6;
};
