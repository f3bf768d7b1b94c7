/*
 * Holds the interface settings as public members that start with usable defaults, together with
 * the masks and methods that read meaning from them. Callers test and change the flag words
 * directly through the bit structs. Constructing the object also fills fileFilters, filterText and
 * the filter positions, which belong together: a position means something only for the text it was
 * counted in. The remaining methods compute their results from the current member values at each
 * call, so a changed setting takes effect on the next call.
 */
#pragma once
// The interface settings of one run: window placements, splitters, the six
// interface flag words, tips, the quick update check, dialog folders, the
// results font, histories and the file-dialog filters.
#include <cstdint>

#include <QString>

#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/StrStoreEx.h"

// Both types appear here only as a pointer or a reference, so forward declarations are enough and
// their headers stay out of this one.
class KyRegistryExW;
class volatileclass;

// The member initializers run before the constructor's body, so buildFileFilters starts from the
// defaults below and overwrites the filter members and the two selected folders.
class interfaceclass {
public:
    // Known bits of the interface flag words, one set per word.
    struct Flags40Bits {
        static constexpr uint32_t RESULTS_IN_FULL_SCREEN = 0x1;
        static constexpr uint32_t WORD_WRAP = 0x2;
        static constexpr uint32_t MAIN_TOOLBAR = 0x4;
        static constexpr uint32_t STATUS_BAR = 0x8;
        static constexpr uint32_t LINE_NUMBERS = 0x80;
        static constexpr uint32_t GUTTER = 0x100;
        static constexpr uint32_t RIGHT_MARGIN = 0x200;
        static constexpr uint32_t RESULTS_WINDOW = 0x400;
        // Both names stand for bit 0x800, so setting or clearing one does the same to the other.
        static constexpr uint32_t FULL_SCREEN = 0x800;
        // The full-screen bit also tells the exit to keep the last normal placement.
        static constexpr uint32_t STORE_LAST_NORMAL_PLACEMENT = FULL_SCREEN;
        static constexpr uint32_t DRAG_DROP_WINDOW_SHOWN = 0x1000;
        static constexpr uint32_t MAIN_FORM_MAXIMIZED = 0x4000;
        static constexpr uint32_t SPLIT_VIEW = 0x8000;
        static constexpr uint32_t CARET_IN_TEXT = 0x20000;
        static constexpr uint32_t OPEN_FROM_WEB_CREDENTIALS = 0x80000;
        static constexpr uint32_t WEB_BROWSER = 0x100000;
        static constexpr uint32_t WRAP_AT_MARGIN = 0x200000;
        static constexpr uint32_t HORIZONTAL_SPLIT = 0x400000;
        static constexpr uint32_t AUTO_INDENT = 0x800000;
        static constexpr uint32_t BACKSPACE_UNINDENTS = 0x4000000;
        static constexpr uint32_t USE_TABS = 0x20000000;
    };
    // These masks apply to Flags2V45 alone. The same value has another meaning in another word:
    // 0x2 is VALIDATE_ON_OPEN here but WORD_WRAP in Flags40.
    struct Flags2V45Bits {
        static constexpr uint32_t SEND_UP_DOMAIN_MATCH_ONLY = 0x1;
        static constexpr uint32_t VALIDATE_ON_OPEN = 0x2;
        static constexpr uint32_t SPECIAL_SYMBOLS = 0x8;
        static constexpr uint32_t GROUPED_ON_MAIN = 0x10;
        static constexpr uint32_t SORT_BY_TYPE = 0x20;
        static constexpr uint32_t CSS_ON_MAIN = 0x40;
        static constexpr uint32_t SHELL_AUTO_REFRESH = 0x100;
        static constexpr uint32_t SINGLE_CLICK_FOCUS = 0x200;
        static constexpr uint32_t RESULTS_TOOLTIPS = 0x400;
        static constexpr uint32_t ACCESSIBILITY_ON_MAIN = 0x1000;
        static constexpr uint32_t SELECT_TEXT = 0x2000;
        static constexpr uint32_t ADVANCED_CONFIG = 0x4000;
        static constexpr uint32_t LINK_INFO_PANEL = 0x10000;
        static constexpr uint32_t BROWSER_PREVIEW_MODE = 0x40000;
        static constexpr uint32_t WB_AUTO_REFRESH = 0x80000;
        static constexpr uint32_t WB_AUTO_VALIDATE = 0x100000;
        static constexpr uint32_t REFRESH_BROWSER_ON_SAVE = 0x200000;
        static constexpr uint32_t AUTO_LINK_CHECK = 0x800000;
        static constexpr uint32_t JUMP_TO_FIRST_ERROR = 0x2000000;
        static constexpr uint32_t EDITOR_TOOLBAR = 0x8000000;
        static constexpr uint32_t ASK_BEFORE_SECOND_INSTANCE = 0x10000000;
        static constexpr uint32_t AUTO_VALIDATE_ON_RELOAD = 0x20000000;
    };
    struct Flags3Bits {
        static constexpr uint32_t KEEP_TRAILING_BLANKS = 0x1;
        static constexpr uint32_t HORZ_RULER = 0x2;
        static constexpr uint32_t VERT_RULER = 0x4;
        static constexpr uint32_t LINKS_CONTENT_TYPE_COLUMN = 0x8;
        static constexpr uint32_t MESSAGE_WINDOW = 0x20;
        static constexpr uint32_t DELETE_WEB_PASSWORDS_AT_EXIT = 0x40;
        static constexpr uint32_t LIVE_SPELLING = 0x80;
        static constexpr uint32_t WRAP_MARKS = 0x100;
        static constexpr uint32_t AUTO_TYPE_END_TAGS = 0x400;
        static constexpr uint32_t MESSAGE_WINDOW_ALWAYS = 0x800;
        static constexpr uint32_t CLEARED_ON_FIRST_RUN = 0x2000;
        static constexpr uint32_t FILE_TOOLBAR = 0x4000;
        static constexpr uint32_t CONTINUE_MESSAGES = 0x8000; // search: ask before continuing from the top
        // The six TAB bits run without a gap from 0x10000 to 0x200000, and the default of Flags3
        // has all six set.
        static constexpr uint32_t TAB_SCRATCH = 0x10000;
        static constexpr uint32_t TAB_STRUCTURE = 0x20000;
        static constexpr uint32_t TAB_LINKS = 0x40000;
        static constexpr uint32_t TAB_CSS = 0x80000;
        static constexpr uint32_t TAB_ACCESS = 0x100000;
        static constexpr uint32_t TAB_GROUPED = 0x200000;
        static constexpr uint32_t STRUCTURE_WINDOW = 0x2000000;
        static constexpr uint32_t STRONG_EM_KEYS = 0x4000000;
        static constexpr uint32_t OPEN_DOCUMENTS_WINDOW = 0x8000000;
        static constexpr uint32_t WB_FLOATING_STATUS_BAR = 0x10000000;
        static constexpr uint32_t WB_HIDE_WHEN_INACTIVE = 0x20000000;
    };
    struct Flags4Bits {
        static constexpr uint32_t DRAG_DROP_MENU = 0x1;
        static constexpr uint32_t LOCK_TOOLBARS = 0x4;
        static constexpr uint32_t CLOSE_PROGRESS_WHEN_DONE = 0x8;
        static constexpr uint32_t SHELL2_WINDOW = 0x10;
        static constexpr uint32_t HIDE_WB_SOURCE_TAB = 0x20;
        // Adds one point to the page control font and two pixels to the tree rows of the results
        // window, so the two getters have to agree on this bit.
        static constexpr uint32_t LARGER_RESULTS_FONTS = 0x40;
        static constexpr uint32_t AUTOCORRECT_IN_DIALOG = 0x80;
        static constexpr uint32_t EXCLUDE_WB_SOURCE = 0x100; // search skips the browser's source view
        static constexpr uint32_t TAB_LINE = 0x200;
        static constexpr uint32_t FOLD_BAR = 0x400;
        static constexpr uint32_t BOOKMARK_GUTTER = 0x800;
        static constexpr uint32_t LINKS_ORDER_COLUMN = 0x1000;
        static constexpr uint32_t LINKS_LINK_COLUMN = 0x2000;
        static constexpr uint32_t LINKS_ABSOLUTE_COLUMN = 0x4000;
        static constexpr uint32_t LINKS_TYPE_COLUMN = 0x8000;
        static constexpr uint32_t LINKS_BYTES_COLUMN = 0x10000;
        static constexpr uint32_t LINKS_COMMENT_COLUMN = 0x20000;
        static constexpr uint32_t SHOW_ONLY_BAD_LINKS = 0x40000;
        static constexpr uint32_t QUICK_UPDATE_CHECK = 0x80000;
        static constexpr uint32_t HIGHLIGHT_CARET_LINE = 0x100000;
        static constexpr uint32_t KEEP_PROGRESS_ON_TOP = 0x200000;
        static constexpr uint32_t FLASH_FOCUS_LINE = 0x400000;
        static constexpr uint32_t VALIDATE_ALL_SUMMARY = 0x800000;
        static constexpr uint32_t SHELL1_WINDOW = 0x1000000;
        static constexpr uint32_t TOP_TABS = 0x2000000;
        static constexpr uint32_t SMART_INDENT = 0x4000000;
        static constexpr uint32_t TAGS_MENU = 0x8000000;
        static constexpr uint32_t AUTO_COMPLETE_END_TAGS = 0x10000000;
        static constexpr uint32_t DEFAULT_HTTP11 = 0x20000000;
    };
    struct Flags5Bits {
        static constexpr uint32_t WB_SILENT = 0x1;
        static constexpr uint32_t FREE_UPDATE = 0x2;
        static constexpr uint32_t WB_CONTROLS = 0x40; // also: links open in the browser panel
        static constexpr uint32_t SHOW_SPLASH = 0x100;
        static constexpr uint32_t STRUCTURE_CLICK_FOCUS = 0x200;
        static constexpr uint32_t PATH_MAPPING = 0x400;
        static constexpr uint32_t MAP_NAVIGATED_ONLY = 0x800;
        // The mask is 0x400 | 0x800 = 0xC00. A nonzero test against it is true when either bit is
        // set, so code that needs to tell them apart has to test the single bits.
        static constexpr uint32_t PREVIEW_TOOL_MASK = PATH_MAPPING | MAP_NAVIGATED_ONLY;
        static constexpr uint32_t DYNAMIC_HELP = 0x1000;
        static constexpr uint32_t MSG_WINDOW_SHOWS_ALL = 0x2000;
        static constexpr uint32_t MULTI_LINE_TABS = 0x4000;
        static constexpr uint32_t ON_FOCUS_CHECK_ALL = 0x8000;
        static constexpr uint32_t HIGHLIGHT_ONLY_WITH_RESULTS = 0x10000;
        static constexpr uint32_t TAB_COLORS = 0x20000;
        static constexpr uint32_t SHOW_WELCOME = 0x40000;
        static constexpr uint32_t CONFIRM_BATCH_JOB = 0x80000;
        static constexpr uint32_t COOKIES = 0x100000;
        static constexpr uint32_t TAB_WARNINGS = 0x200000;
        // Read by isAutoUpdateEnabled; the default of Flags5 includes it, so automatic updates
        // start switched on.
        static constexpr uint32_t AUTOMATIC_UPDATE = 0x400000;
        static constexpr uint32_t VALIDATE_SELECTION_ONLY = 0x800000;
    };
    // One-time tips: a set bit means the tip is still to be shown.
    struct TipFlagsBits {
        static constexpr uint32_t LINKS_DOUBLE_CLICK = 0x1;
        static constexpr uint32_t SHOW_AT_STARTUP = 0x2;
        static constexpr uint32_t LOGGING = 0x80;
        static constexpr uint32_t HTML5_TEMPLATE = 0x1000;
        static constexpr uint32_t PHP_SYNTAX_CHECK = 0x4000;
        static constexpr uint32_t MANY_LINKS = 0x10000;
        static constexpr uint32_t MESSAGE_ID = 0x20000;
        static constexpr uint32_t LONG_LINES = 0x400000;
        static constexpr uint32_t SINGLE_PAGE_REPORT = 0x1000000;
        static constexpr uint32_t PASSWORD_USED = 0x8000000;
        static constexpr uint32_t MANY_DOCUMENTS = 0x20000000;
    };
    // A second word of tips with its own numbering: 0x1 here is a different tip from 0x1 in
    // TipFlagsBits.
    struct TipFlags2Bits {
        static constexpr uint32_t FIND_IN_ALL = 0x1;
        static constexpr uint32_t SPELL_DIALOG_EDIT = 0x2;
    };
    struct Flags6Bits {
        // This shares bit 0x2 with OUT_OF_DATE, so a test of the word can't tell the two apart.
        static constexpr uint32_t CLEARED_ON_FIRST_RUN = 0x2;
        static constexpr uint32_t OUT_OF_DATE = 0x2;
    };

    // getViewStyleInt and getViewStyleViewStyle convert to and from the numbers 0 to 3 with
    // explicit cases, so reordering the names leaves those numbers unchanged.
    enum ViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

    // Used for both the read and the write in buildFileFilters, so the list saved by one run is
    // the list the next one starts from.
    static constexpr const char16_t *kFileFiltersKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Shell\\FileFilters";
    // Where recentFiles and recentFolders are kept between runs.
    static constexpr const char16_t *kRecentFilesKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Reopen";
    static constexpr const char16_t *kRecentFoldersKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\ReopenFolders";

    // The store is read and written during construction, so it has to be ready beforehand. vol is
    // used when the filter list can't be written, to call quitProgram.
    interfaceclass(KyRegistryExW *store, volatileclass &vol);
    ~interfaceclass() = default;
    // Copying is disabled so that a flag changed through one reference can't be missed by code
    // holding a separate copy.
    interfaceclass(const interfaceclass &) = delete;
    interfaceclass &operator=(const interfaceclass &) = delete;

    // Returns a 1-based position that fits filterText and qtFilterText alike. Endings are compared
    // without regard to case, and a file type with no rule of its own gets the PHP filter for a
    // .php name and the web filter otherwise.
    int getDialogFilterIndex(int fileType, const StrStore &fileName) const;
    // The filter text as Qt's file dialogs take it ("Name (*.a *.b);;...").
    QString qtFilterText() const { return toQtNameFilters(QString::fromUtf16(filterText.c_str())); }
    // "Name (*.a;*.b)|*.a;*.b|..." to Qt's name filters, one per pair, in
    // order (so a 1-based index keeps its meaning).  "*.*" becomes "*": a
    // file name without a dot is a file too.
    static QString toQtNameFilters(const QString &pipes);
    // One name pattern as Qt matches it: "*.*" is the entry for every file,
    // which taken literally would pass over every name without a dot.
    static QString toQtNamePattern(const QString &pattern);
    // Looks the number up in the engine's configuration at each call, so it follows both a changed
    // mode name and a changed configuration. -1 means that no lookup could be made.
    int getDefaultJobSubtype_AsInt() const;
    // Stores the mode's name, not n itself; zero or a negative number clears the setting.
    void setDefaultJobSubtype(int n);
    int getResultsWindow_PageControlFontSize() const;
    // Pass -1 to use the screen's DPI. Below 192 DPI the rows get two extra pixels.
    int getResultsWindow_TreeViewItemHeight(int dpi) const;
    static int getViewStyleInt(ViewStyle style);
    static ViewStyle getViewStyleViewStyle(int n);
    bool isAutoUpdateEnabled() const { return (Flags5 & Flags5Bits::AUTOMATIC_UPDATE) != 0; }

    int32_t MaxDocsWithMultilineTabs = 100;
    int32_t HorzSplit2PositionV16 = 40;
    int32_t HorzSplit2Position2V16 = 40;
    int32_t HorzSplit1Position = 260; // pixels at 96 DPI; about eight rows of a results list
    int32_t EditorSplitPositionV16 = 50;
    // Word wrap, line numbers and the gutter start on; the right margin, full screen and split
    // view start off. Bits without a name above, such as 0x1000000, are set too, so change single
    // bits and keep the rest.
    uint32_t Flags40 = 0x0DC2058F;
    // Single click focus (0x200) starts off: a click in a results list keeps the keyboard there.
    uint32_t Flags2V45 = 0x3AB70000;
    // Both rulers (0x2, 0x4), automatic typing of end tags (0x400) and the structure window
    // (0x2000000) start off, while live spelling (0x80) starts on.
    uint32_t Flags3 = 0x35FFCBF1;
    // The low byte is zero, so the named bits up to 0x80 start off, larger results fonts among
    // them. SHELL1_WINDOW is the one named bit above them that is off as well.
    uint32_t Flags4 = 0x3EFFFF00;
    // Among the named bits, FREE_UPDATE, WB_CONTROLS and VALIDATE_SELECTION_ONLY start clear and
    // the others start set.
    uint32_t Flags5 = 0x7F7FFF01;
    // Bit 0x2 starts clear, so neither of its two names in Flags6Bits applies at first.
    uint32_t Flags6 = 0x3FFF0000;
    uint32_t TextInserterFlags = 0xFFD;
    int32_t DragDropWindowTop = 20;
    int32_t DragDropWindowLeft = 20;

    // The eight history lists.
    StringArrayStore recentFiles{15};
    StringArrayStore openFromWebUrls{30};
    StringArrayStore openFromWebAgents{30};
    StringArrayStore openFromWebAcceptLanguages{30};
    StringArrayStore openFromWebUsernames{20};
    StringArrayStore openFromWebPasswords{20}; // secret: kept in the keyring
    StringArrayStore openFromWebPOSTData{30};
    StringArrayStore recentFolders{15};

    // Declared empty, but the constructor sets this and SelectedFolder2 to "/" before callers see
    // them.
    StrStore SelectedFolder;
    StrStore SelectedFolder2;
    // Placements and column widths as integer-list texts.
    StrStoreEx BatchWizardFormPosition, BatchWizardPropertiesFormPosition, BatchWizardOptionsFormPosition;
    StrStoreEx ShellList1ColumnWidths, ShellList2ColumnWidths;
    int32_t ScratchPadSplitPositionV16 = 50;
    int32_t StructureSplitPositionV16 = 40;
    int32_t ShellListFileFilter = 0;
    int32_t ShellListFileFilter2 = 0;
    // 1-based filter choices remembered by the Open and the Convert dialogs.
    int32_t OpenFilterIndex = 1;
    int32_t ConvertFilterIndex = 1;
    int32_t OpenedFilesSortBy = 3;
    StringArrayStore webBrowserAddresses{20};

    // 1-based positions of filters in the filter text.
    int32_t filterWebFiles = 1, filterCSSFiles = 1, filterCSVFiles = 1, filterHTMLFiles = 1, filterJavaScriptFiles = 1,
            filterPHPFiles = 1, filterTextFiles = 1, filterXMLFiles = 1;
    // Pairs of name and patterns joined by "|", rebuilt from fileFilters together with the
    // positions above. Editing it alone would leave those positions pointing at the wrong entries.
    StrStore filterText;
    // May hold entries that filterText leaves out because they have no parenthesized patterns, so
    // an index into this list is not a dialog filter index.
    StringArrayStore fileFilters{20};

    StrStore LastOpenFileFolder, LastSaveFileFolder;
    // An empty name counts like Segoe UI for the tree's row height: both start from 17, other
    // fonts from 16.
    StrStore ResultsWindowFontName;
    // Every named tip bit, up to 0x20000000, is set, so each of those tips is still due at first.
    uint32_t TipFlags = 0x3FFFFFFF;
    uint32_t TipFlags2 = 0x7FFFFFFF;
    int32_t TipCurrentIndex = -1;
    int32_t QuickUpdateCheckLastDate = 0;
    int32_t QuickUpdateCheckDays = 7;
    StrStoreEx OpenFromWebProgressFormPosition, OpenFromWebFormPosition, PrintPreviewFormPosition,
        EditorOptionsFormPosition, MainFormPosition, EditorSearchDlgOptions;
    uint32_t EditorMaxLineLengthToParse = 2000;
    uint32_t EditorPreciseScrollbarsMaxSize = 200000;
    // Kept as a name because getDefaultJobSubtype_AsInt asks the engine for the matching number.
    // Empty means no default mode.
    StrStore DefaultValidationMode{u"Errors only"};
    StrStore QuickUpdateCheckLastMessage;
    int64_t QuickUpdateCheckLastMessageDays = 0;
    StrStoreEx TipFormPosition; // the tips window's placement

private:
    // Called by the constructor. It resets filterText and the positions before filling them, so
    // the new text replaces the old instead of being appended to it.
    void buildFileFilters(KyRegistryExW *store, volatileclass &vol);
};
