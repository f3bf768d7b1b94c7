#pragma once
// The editor settings of one run: font, colours, tabs and margins, default
// extensions, scratch pad files and the clipboard-watch tags.  The editor
// options dialog works on a copy made with the assignment.
#include <QColor>
#include <QFont>

#include <cstdint>
#include <memory>

#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"

class QWidget;

class prgconfigclass {
public:
    // Known bits of the editor flag word (stored as "Flags40" under
    // "Editor\Options"; not the interface word of the same name).
    struct Flags40Bits {
        static constexpr uint32_t DROP_USE_VALIDATOR = 0x1;
        static constexpr uint32_t DROP_USE_DEFAULT_TOOL = 0x2;
        static constexpr uint32_t INSERT_UPPERCASE = 0x400;
        static constexpr uint32_t AUTO_SAVE_BEFORE_VIEWING = 0x800;
        static constexpr uint32_t CLIPBOARD_WATCH = 0x1000;
        static constexpr uint32_t CLIPBOARD_AUTO_VALIDATE = 0x2000;
        static constexpr uint32_t CLIPBOARD_SET_FOCUS = 0x4000;
        static constexpr uint32_t CLIPBOARD_QVLCLIP_ONLY = 0x8000;
        static constexpr uint32_t SEARCH_CONTINUES = 0x10000; // search continues from the top
        static constexpr uint32_t HIGHLIGHT_MESSAGE_LINES = 0x100000;
        static constexpr uint32_t SYNTAX_HIGHLIGHTING = 0x200000;
        static constexpr uint32_t REOPEN_LAST_FILES = 0x400000;
        static constexpr uint32_t SCRATCH_PADS = 0x800000;
        static constexpr uint32_t HIGHLIGHT_ERROR_LINES = 0x1000000;
        static constexpr uint32_t HIGHLIGHT_WARNING_LINES = 0x2000000;
        static constexpr uint32_t PERIODIC_UPDATE_CHECKS = 0x8000000;
        static constexpr uint32_t LINE_HIGHLIGHTING = 0x20000000;
    };
    struct PrintFlagsBits {
        static constexpr uint32_t LINE_NUMBERS = 0x1;
        static constexpr uint32_t HIDDEN_TEXT = 0x2;
        static constexpr uint32_t SPECIAL_CHARS = 0x10000;
    };
    // getMemoFont and setMemoFont flags.
    static constexpr unsigned MEMO_FONT_COLOR = 0x1; // getMemoFont: the colour too
    static constexpr unsigned MEMO_FONT_SIZE = 0x1;  // setMemoFont: the size too

    prgconfigclass();
    prgconfigclass(const prgconfigclass &other);
    prgconfigclass &operator=(const prgconfigclass &other);
    ~prgconfigclass() = default;

    // The colour goes to *color when one is given (a Qt font has none).
    void getMemoFont(QWidget *control, QFont *font, unsigned flags, QColor *color = nullptr) const;
    void setMemoFont(QWidget *control, const QFont *font, unsigned flags);
    bool isInClipboardWatchArray(const StrStore &tagName) const;

    std::unique_ptr<QFont> editorFont;
    uint32_t Flags40 = 0x3FF003FD;
    uint32_t PrintFlags = 0xFFFF;
    int32_t RightMargin = 80;
    int32_t DocChangeAction = 1;
    int32_t EditorFocusTime = 500;
    StrStore DefaultFileExtension{u"html"};
    int32_t TabWidth = 4;
    int32_t IndentWidth = 1;
    int32_t EditorFontSize = 11;
    StrStore ScratchPad1FileV210, ScratchPad2FileV210;
    StrStore BrowserPreviewExtensions{u"htm,html,cfm,cfml,php,php3,php4,shtm,shtml,txt,xhtml"};
    StrStore OpenColorURL;
    // Colours as 0x00BBGGRR.
    uint32_t EditorBackgroundColor = 0xFFFFFF;
    uint32_t EditorFontColor = 0x800000;
    uint32_t EditorLineNumberColor = 0x000000;
    uint32_t EditorSelectedLineBgColor = 0xCEFFFC;
    uint32_t EditorFocusLineBgColor = 0x008000;
    StrStore NoExtensionFileTypeID;
    StrStore AutoUpdateFolder;
    StrStore ClipboardWatchTags{u"body,head,html"};

    static QColor toQColor(uint32_t bgr)
    {
        return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
    }

private:
    mutable StringArrayStore m_clipboardWatch;
};
