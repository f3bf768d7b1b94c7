/*
 * Defines two separate sets of bits whose values overlap, so a word built for one must not be
 * passed as the other: 0x2 is UV_ALSO_VIEW2 in the first and V2_RIGHT_MARGIN in the second. Within
 * each set every named part has its own bit, so parts combine with OR.
 */
#pragma once
// What the main window's view updates refresh: updateView's flags and
// updateView2's parts (callers name the parts a change touched).
struct KyViewUpdateBits {
    // updateView flags.
    static constexpr unsigned UV_NO_PLACEMENT = 0x1;
    static constexpr unsigned UV_ALSO_VIEW2 = 0x2;
    static constexpr unsigned UV_EDITOR_ONLY = 0x4;
    static constexpr unsigned UV_NO_DOCUMENT = 0x10;

    // updateView2 bits.
    static constexpr unsigned V2_ALL = 0x1;
    static constexpr unsigned V2_RIGHT_MARGIN = 0x2;
    static constexpr unsigned V2_DOCUMENTS = 0x4;
    static constexpr unsigned V2_EDITOR_SETTINGS = 0x8;
    static constexpr unsigned V2_OPEN_CAPTION = 0x10;
    static constexpr unsigned V2_VALIDATION_MODES = 0x20;
    static constexpr unsigned V2_LINE_HIGHLIGHTING = 0x80;
    static constexpr unsigned V2_RESULTS_TOOLTIPS = 0x400;
    static constexpr unsigned V2_BROWSER_PANEL = 0x100;
    static constexpr unsigned V2_PLACEMENT = 0x800;
    static constexpr unsigned V2_TEMPLATES = 0x2000;
    static constexpr unsigned V2_SECONDARY_FULL = 0x4000;
    static constexpr unsigned V2_RESULTS_TABS = 0x10000;
    static constexpr unsigned V2_SHORTCUTS = 0x40000;
    static constexpr unsigned V2_MENUS = 0x80000;
    static constexpr unsigned V2_TAB_CONTROLS = 0x100000;
    static constexpr unsigned V2_RESULTS_FONTS = 0x200000;
    static constexpr unsigned V2_TOOLBAR_DRAG = 0x400000;
    static constexpr unsigned V2_LINK_COLUMNS = 0x800000;
    static constexpr unsigned V2_LIVE_SPELLING = 0x1000000;
    static constexpr unsigned V2_REPAINT_EDITORS = 0x4000000;
    static constexpr unsigned V2_ALWAYS_DRAG = 0x8000000;
    static constexpr unsigned V2_CLIPBOARD = 0x10000000;
    // Not the OR of all the names above: it leaves out V2_ALL, V2_OPEN_CAPTION,
    // V2_VALIDATION_MODES, V2_TEMPLATES, V2_SECONDARY_FULL, V2_REPAINT_EDITORS and V2_ALWAYS_DRAG,
    // and holds 0x40, 0x8000, 0x20000 and 0x2000000, which have no name here.
    static constexpr unsigned V2_ALL_BITS = 0x13FF8DCE;
    static constexpr int V2_SHUTTING_DOWN = 2;
};
