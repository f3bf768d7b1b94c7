#pragma once
// The batch checker's options: BatchWizClass holds the global options (one
// object, owned by prgclass, filled from the registry at start-up and written
// back at exit); batchwizclass2 holds the options stored with one target list.
// Several string options exist in both: the global one is the default, the
// list's overrides it.  BatchWizClass::batch2 points to the options of the list
// the batch window has open (null while none), so that the string getter and
// setter reach them.
//
// Written only on the main thread; a job copies what it needs when it starts.
#include <cstdint>
#include <memory>

#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"

class FileStore;
class KyNodeClass;

// The options stored with one target list.
class batchwizclass2 {
public:
    // --- string numbers (getString, setStringEx) ------------------------------------
    static constexpr int STR_REPORT_FILE = 1;
    static constexpr int STR_CSS_FILE = 2;
    static constexpr int STR_EXCLUDE = 3;
    static constexpr int STR_FOOTER_FILE = 4;
    static constexpr int STR_CI_TARGETS = 5;
    static constexpr int STR_EXCLUDE_LINKS = 6;
    static constexpr int STR_CHECK_ONLY_LINKS = 7;
    static constexpr int STR_PROCESS_ONLY = 8;
    static constexpr int STR_REPORT_SCRIPTS = 9; // setStringEx only
    static constexpr int kStringCount = 8;
    // --- optionflags -------------------------------------------------------------------
    static constexpr int32_t OPT_IGNORE_QUERY = 0x1;
    static constexpr int32_t OPT_NO_MEDIA_TYPE_CHECK = 0x10000;
    static constexpr int32_t OPT_SKIP_NOFOLLOW = 0x20000;
    static constexpr int32_t kDefaultOptionFlags = 0xFFFF;
    static constexpr const char16_t *kDefaultScripts = u"(default)";

    batchwizclass2();
    ~batchwizclass2();
    batchwizclass2(const batchwizclass2 &) = delete;
    // Copies every string and optionflags, and a copy of the other's kept node.
    batchwizclass2 &operator=(const batchwizclass2 &other);

    // Strings 1 to 8; any other number throws.
    const StrStore &getString(int number) const;
    // A null text does nothing; 1 to 8 set the string, 9 the report scripts;
    // a change clears the list's saved flag.
    void setStringEx(int number, const char16_t *text);
    bool setFunctionsFilename(const KyStuff::StringBase &name);
    bool setVEOFilename(const KyStuff::StringBase &name);

    // Adds an "options" child (0; -1 when it cannot).  Attributes of the kept
    // node that are not ours survive.
    int saveToNode(KyNodeClass *parent) const;
    void loadFromNode(const KyNodeClass *element);

    StrStore strings[kStringCount]; // numbers 1 to 8
    StrStore functionsFile;
    StrStore veoFile;
    StrStore reportScripts{kDefaultScripts};
    std::unique_ptr<KyNodeClass> keptNode;
    int32_t optionflags = kDefaultOptionFlags;
    // The saved flag of the list these options belong to; null when none.
    bool *listSaved = nullptr;

private:
    void changed();
    void setAux(StrStore &field, const char16_t *text);
};

class BatchWizClass {
public:
    // --- Tool ------------------------------------------------------------------------
    static constexpr int32_t TOOL_VALIDATE = 1, TOOL_UPPERCASE = 2, TOOL_LOWERCASE = 3, TOOL_REMOVE_TAGS = 4,
                             TOOL_CONVERT = 5, TOOL_TEMPLATE = 6, TOOL_LINK_CHECK = 7, TOOL_SPELL_CHECK = 8,
                             TOOL_QUOTE = 9, TOOL_TIDY_DIALOG = 10, TOOL_TIDY = 11;
    // --- Flags40 ---------------------------------------------------------------------
    static constexpr uint32_t F40_SOURCE_ERRORS = 0x1;
    static constexpr uint32_t F40_SOURCE_WARNINGS = 0x2;
    static constexpr uint32_t F40_SOURCE_MESSAGES = 0x4;
    static constexpr uint32_t F40_REPORT_ONLY_WITH_PROBLEMS = 0x8;
    static constexpr uint32_t F40_MULTIPAGE = 0x10;
    static constexpr uint32_t F40_LINK_CHECK = 0x20;
    static constexpr uint32_t F40_LINKS_UNCHECKED = 0x40;
    static constexpr uint32_t F40_LINKS_PASSED = 0x80;
    static constexpr uint32_t F40_LINK_REPORT_ALWAYS = 0x100;
    static constexpr uint32_t F40_VERBOSITY_MAX = 0x200;
    static constexpr uint32_t F40_FOLLOW_LINKS_ON_ADD = 0x400;
    static constexpr uint32_t F40_SUMMARY = 0x8000;
    static constexpr uint32_t F40_OPEN_REPORT = 0x10000;
    static constexpr uint32_t F40_CLEAN_GETS_NO = 0x20000;
    static constexpr uint32_t F40_SIZE_COLUMNS = 0x40000;
    static constexpr uint32_t F40_LINKS_ERRORS = 0x80000;
    static constexpr uint32_t F40_LINKS_AS_HYPERLINKS = 0x100000;
    static constexpr uint32_t F40_DOUBLE_CLICK_OPENS = 0x200000;
    static constexpr uint32_t F40_FOLDER_SUBFOLDERS = 0x400000;
    static constexpr uint32_t F40_TOOLBAR = 0x800000;
    static constexpr uint32_t F40_LINKS_WARNINGS = 0x1000000;
    static constexpr uint32_t F40_PROGRESS = 0x2000000;
    static constexpr uint32_t F40_SUMMARY_CLEAN = 0x4000000;
    static constexpr uint32_t F40_GRAND_TOTALS = 0x8000000;
    static constexpr uint32_t F40_WORD_WRAP = 0x10000000;
    static constexpr uint32_t F40_LARGE_ICONS = 0x20000000;
    static constexpr uint32_t kDefaultFlags40 = 0x3FFD801F;
    // --- Flags2 ----------------------------------------------------------------------
    static constexpr uint32_t F2_REDIRECT_IS_ERROR = 0x1;
    static constexpr uint32_t F2_COL_BYTES = 0x2;
    static constexpr uint32_t F2_DELETE_OLD_REPORT = 0x4;
    static constexpr uint32_t F2_CHECK_MEMORY = 0x8;
    static constexpr uint32_t F2_IMPORTANT_REPORT = 0x10;
    static constexpr uint32_t F2_MASTER_LINKS = 0x40;
    static constexpr uint32_t F2_DUP_TITLES = 0x80;
    static constexpr uint32_t F2_DUP_DESCRIPTIONS = 0x100;
    static constexpr uint32_t F2_COL_LINE_CHAR = 0x200;
    static constexpr uint32_t F2_COL_ORDER = 0x400;
    static constexpr uint32_t F2_COMBINE_MESSAGES = 0x800;
    static constexpr uint32_t F2_VERBOSITY_MIN = 0x1000;
    static constexpr uint32_t F2_COL_RESPONSE_TIME = 0x2000;
    static constexpr uint32_t F2_BY_MESSAGE = 0x4000;
    static constexpr uint32_t F2_COL_CONTENT_TYPE = 0x10000;
    static constexpr uint32_t F2_MESSAGE_IDS = 0x20000;
    static constexpr uint32_t F2_TIMESTAMPS = 0x200000;
    static constexpr uint32_t kDefaultFlags2 = 0xFFFE;
    // --- RuntimeFlags ------------------------------------------------------------------
    static constexpr uint32_t RT_LAST_REPORT_EXISTS = 0x1;
    // --- getString selectors (first matching bit) -----------------------------------
    static constexpr unsigned GET_REPORT_FILE = 0x1;
    static constexpr unsigned GET_LIST_OVERRIDES = 0x2;
    static constexpr unsigned GET_LIST_REPORT_FILE = 0x4;
    static constexpr unsigned GET_CSS_FILE = 0x8;
    static constexpr unsigned GET_LIST_CSS_FILE = 0x10;
    static constexpr unsigned GET_LIST_EXCLUDE = 0x20;
    static constexpr unsigned GET_FOOTER_FILE = 0x40;
    static constexpr unsigned GET_LAST_REPORT = 0x80;
    static constexpr unsigned GET_CI_TARGETS = 0x100;
    static constexpr unsigned GET_LIST_CI_TARGETS = 0x200;
    static constexpr unsigned GET_LIST_FOOTER_FILE = 0x400;
    static constexpr unsigned GET_LIST_EXCLUDE_LINKS = 0x800;
    static constexpr unsigned GET_LIST_CHECK_ONLY_LINKS = 0x1000;
    static constexpr unsigned GET_LIST_PROCESS_ONLY = 0x2000;
    // --- setString selectors (every bit applies) -------------------------------------
    static constexpr unsigned SET_REPORT_FILE = 0x1;
    static constexpr unsigned SET_LIST_REPORT_FILE = 0x2;
    static constexpr unsigned SET_CSS_FILE = 0x4;
    static constexpr unsigned SET_LIST_CSS_FILE = 0x8;
    static constexpr unsigned SET_LIST_EXCLUDE = 0x20;
    static constexpr unsigned SET_FOOTER_FILE = 0x40;
    static constexpr unsigned SET_LAST_REPORT = 0x80;
    static constexpr unsigned SET_LIST_CI_TARGETS = 0x100;
    static constexpr unsigned SET_CI_TARGETS = 0x200;
    static constexpr unsigned SET_LIST_FOOTER_FILE = 0x400;
    // --- ready flags -------------------------------------------------------------------
    static constexpr unsigned READY_REPORT_WORK_FILE = 0x1;
    static constexpr unsigned READY_SUBTYPE = 0x2;
    // --- getToolAsText flags -----------------------------------------------------------
    static constexpr unsigned TOOL_WITH_SUBTYPE = 0x1;
    // --- engine ids ------------------------------------------------------------------
    static constexpr int32_t ID_MODE_COUNT = 4005;
    static constexpr int32_t ID_MODE_NAME = 11000;
    static constexpr int ErrorNoString = 2011092700;

    BatchWizClass();
    ~BatchWizClass();
    BatchWizClass(const BatchWizClass &) = delete;
    // What the options dialog hands back; see the .cpp for what stays.
    BatchWizClass &operator=(const BatchWizClass &other);

    const StrStore &getString(unsigned selector) const;
    void setString(const char16_t *text, unsigned selector);
    void setLastReportFilename(const StrStore &name);
    // 3 maximum, 1 minimum, anything else moderate.
    void setMessageVerbosity(int level);
    StrStore &getToolAsText(StrStore &out, unsigned flags) const;
    // Fills the tool box's names; index = Tool - 1.
    static const char16_t *toolDialogName(int32_t tool);
    // The engine handle the subtype is resolved on; -1 when the engine is not
    // there (then the subtype stays unresolved).
    void ready(unsigned flags, int64_t configHandle);

    static batchwizclass2 *batch2;

    int32_t Tool = TOOL_VALIDATE;
    uint32_t TargetSortState = 0x21;
    int32_t ReportsPerPage = 10;
    uint32_t Flags40 = kDefaultFlags40;
    uint32_t Flags2 = kDefaultFlags2;
    uint32_t RuntimeFlags = 0;
    int32_t MaxConcurrentHTTPRequests = 10;
    StrStore CurrentListFile;
    StrStore LastOpenListFile;
    StrStore LastOpenDirectory;
    StrStore WorkingDirectory;
    StrStore LastAddFilesDirectory;
    StrStore LastAddDirectory;
    std::unique_ptr<FileStore> ReportWorkFile;
    StringArrayStore RecentListFiles;
    int64_t TargetListLimit = 2000;
    int32_t URLDownloadTimeout = 60; // seconds
    int32_t PreRequestWait_ms = 0;
    StrStore JobSubtype{u"Errors only"};
    int32_t JobSubtypeIndex = -1;
    int64_t TargetListLimitMaximum = 30000;
    int32_t ReportNavSpread = 3;
    int32_t ReportSourceSpread = 150;
    StrStore DefaultReportFileV210;
    StrStore DefaultHTMLScriptsV210{u"https://www.trinavel.com/quorvale/wizard/js/standardoptions.js"};
    StrStore DefaultCSSFileV210;
    StrStore DefaultHTMLFooterFileV210;
    StrStore LastReportFile;
    StrStore DefaultCITargetStrings;
    StrStore FollowLinksDefaultExt2{u"htm,html,shtm,shtml,asa,asp,aspx,cfm,cfml,css,js,jsp,php,php3,php4,wml"};
    StrStore FollowLinksDefaultNoFollowExt{u"au,avi,bmp,exe,gif,jpeg,jpg,mid,mp3,pdf,png,scr,ttf,txt,wav,zip"};
    StrStore FollowLinksDefaultMIMETypes{
        u"text/html,text/css,text/javascript,application/javascript,application/x-javascript,"
        u"application/xhtml+xml,text/cache-manifest,application/json,text/json"};
    StrStore ReportScripts;

private:
    const StrStore &listString(int number) const;
};
