#pragma once
// The inserter records: ticlass, one item of an inserter configuration file,
// and InserterClass, one inserter toolbar (its file, caption, loaded items and
// toolbar).  The run-time state owns the five inserters from start-up; the
// settings read and write their file paths.
//
// An item and its file reader are complete here.  The toolbar work of an
// inserter belongs to the editor layer above, as functions over the record
// (KyInserters::update and update2 in editor/inserters/InserterToolbars.h);
// the update and update2 flag words are declared here with the record.  Main
// thread only.
#include <cstdint>
#include <memory>

#include "base/strings/KyStuffString.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"

class ErrorStore2;
class KyNodeClass;
class QToolBar;
class QMenu;
class QWidget;

class ticlass {
public:
    // --- flags (the file's "flags" attribute) -------------------------------------
    static constexpr uint32_t FLAG_NEWLINE = 0x1;          // new line behind the start text
    static constexpr uint32_t FLAG_KEEP_CASE = 0x2;        // no upper-case option
    static constexpr uint32_t FLAG_SEPARATOR = 0x4;        // a separator line
    static constexpr uint32_t FLAG_CLOSES_TOOLBAR = 0x8;   // using it closes its toolbar
    static constexpr uint32_t FLAG_KEEP_CASE_TOO = 0x10;   // read as FLAG_KEEP_CASE as well
    static constexpr uint32_t FLAG_XHTML_KEEP_CASE = 0x20; // keep case in XHTML documents only
    static constexpr uint32_t FLAG_XHTML_CLOSE = 0x40;     // the last ">" becomes " />" in XHTML
    static constexpr uint32_t FLAG_BLANK_BEFORE = 0x80;    // a blank in front when needed
    static constexpr uint32_t FLAG_UTF8 = 0x100;           // switch the document to UTF-8 first
    // --- state -----------------------------------------------------------------------
    static constexpr uint32_t STATE_HINT_DONE = 0x1;
    static constexpr uint32_t STATE_MACROS = 0x2; // the insert text came from inserttext2
    // --- command numbers ---------------------------------------------------------------
    static constexpr int32_t COMMAND_EDIT = 1;
    static constexpr int32_t COMMAND_RELOAD = 2;
    // --- image numbers (icons lent by main-window menu items) ---------------------------
    static constexpr int32_t IMAGE_EXIT = 1, IMAGE_NEW_FROM_TEMPLATE = 2, IMAGE_RELOAD = 3, IMAGE_EDITOR = 21,
                             IMAGE_COMMENT = 41;
    // --- shellflags ------------------------------------------------------------------------
    static constexpr int32_t SHELL_FILES_MUST_EXIST = 0x1;
    // --- loadArray results and errors -------------------------------------------------------
    static constexpr int LOAD_OK = 0, LOAD_NO_ARRAY = -1, LOAD_READ_FAILED = -2, LOAD_NO_ROOT = -3;
    static constexpr int32_t ERROR_NO_ROOT = 2004120701;
    static constexpr int32_t ERROR_COMMAND_WITHOUT_VALUE = 2017120802;

    class tiextraclass {
    public:
        StrStore prependeachline;
        StrStore appendeachline;
        std::unique_ptr<StrStore> shellexecute;
        std::unique_ptr<StrStore> shellparams;
        int32_t shellflags = 0;
        std::unique_ptr<StrStore> inserttext2; // null after loading
    };

    using Array = PointerArrayManagerT<ticlass>;

    std::unique_ptr<StrStore> caption;
    std::unique_ptr<StrStore> shifttext;
    std::unique_ptr<StrStore> inserttext;
    std::unique_ptr<StrStore> hint;
    std::unique_ptr<KyStuff::String> menu;
    std::unique_ptr<KyStuff::String> submenu;
    uint32_t state = 0;
    std::unique_ptr<tiextraclass> extras;
    uint32_t flags = 0;
    int32_t image = 0;
    int32_t command = 0;

    // True when the item puts a text in front of or behind every enclosed line.
    bool hasPerLineText() const
    {
        return extras && (extras->prependeachline.isNotEmpty() || extras->appendeachline.isNotEmpty());
    }
    const StrStore *shellFile() const { return extras ? extras->shellexecute.get() : nullptr; }
    tiextraclass &extrasMade()
    {
        if (!extras) extras = std::make_unique<tiextraclass>();
        return *extras;
    }

    // --- the configuration file (ticlass.cpp) ------------------------------------------------
    static int loadArray(Array **array, const char16_t *path, ErrorStore2 *error);
    static void loadArray_ProcessTag(Array &array, KyNodeClass *tag);
    void finalize();
    static void finalize_Aux_Fast(StrStore &text);
    void finalize_Hint();
    StrStore getFullCaption() const;
    StrStore getFullHint();
};

class InserterClass {
public:
    // --- kinds (bits of the interface word "TextInserterFlags") ---------------------------
    static constexpr int KIND_TAG = 0x1, KIND_CSS = 0x2, KIND_PHP = 0x1000, KIND_USER = 0x2000,
                         KIND_JAVASCRIPT = 0x4000;
    static constexpr uint32_t KIND_ALL = 0x7003;
    // at options.
    static constexpr unsigned AT_BY_KIND = 0x1;
    // update options.
    static constexpr unsigned UPDATE_PATHS = 0x1;
    static constexpr unsigned UPDATE_SHOW = 0x2;
    static constexpr unsigned UPDATE_PATHS_ONLY = 0x8;
    static constexpr unsigned UPDATE_HIDE = 0x10;
    static constexpr unsigned UPDATE_KEEP_PLACE = 0x20;
    // update2 options.
    static constexpr unsigned BUILD = 0x1;
    static constexpr unsigned DESTROY = 0x4;
    static constexpr unsigned HIDE = 0x10;
    static constexpr unsigned NO_RESTORE = 0x20;

    using List = PointerArrayManagerT<InserterClass>;

    InserterClass(int kind, const char16_t *caption, const char16_t *toolbarName, const char16_t *shortName)
        : kind(kind), caption(caption), toolbarName(toolbarName), registryName(shortName)
    {
        configFile.reserve(128);
    }
    virtual ~InserterClass() { delete items; }
    InserterClass(const InserterClass &) = delete;
    InserterClass &operator=(const InserterClass &) = delete;

    int kind;
    StrStore caption;
    StrStore toolbarName; // the toolbar's object name, under which its place is stored
    StrStore configFile;  // full path of the configuration file
    StrStore registryName;
    ticlass::Array *items = nullptr; // owned; null before the first load
    // The toolbar: made empty and hidden by the main window when it is built
    // (and owned by it); filled while built is set.
    QToolBar *toolbar = nullptr;
    bool built = false;

    // The inserter's file name in the user-data folder (empty for an unknown kind).
    const char16_t *defaultFileName() const
    {
        switch (kind) {
        case KIND_TAG: return u"taginsertercfg.txt";
        case KIND_CSS: return u"cssinsertercfg.txt";
        case KIND_PHP: return u"phpinsertercfg.txt";
        case KIND_USER: return u"userinsertercfg.txt";
        case KIND_JAVASCRIPT: return u"javascriptinsertercfg.txt";
        default: return u"";
        }
    }

    // An empty (or "\\") configuration path becomes the inserter's file in the
    // user-data folder; a missing file there is first copied from the shipped
    // defaults, so the toolbar works on a first start and the user edits a copy.
    void fillDefaultPath(const StrStore &userDataFolder);
    static void fillDefaultPaths(List &list, const StrStore &userDataFolder);
    static InserterClass *at(const List *list, int kind, unsigned options);
};
