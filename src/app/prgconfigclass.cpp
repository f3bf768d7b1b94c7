/*
 * Copies the editor settings, carries the editor font to and from font objects, and tells whether
 * a tag is on the watch list. The font's size lives in EditorFontSize, apart from editorFont, so
 * both methods for the font treat it separately. The array of watched tags is a cache, split from
 * the comma-separated text at the first query and emptied by the assignment when that text
 * changes.
 */
#include "app/prgconfigclass.h"
#include "app/GlobalConfigClass.h"

#include <cstring>

prgconfigclass::prgconfigclass() : editorFont(std::make_unique<QFont>()) {}

// The font is allocated first because the assignment writes through editorFont.
prgconfigclass::prgconfigclass(const prgconfigclass &other) : editorFont(std::make_unique<QFont>()) { *this = other; }

// The copy constructor relies on this too, so a new setting has to be added here or copies lose
// it.
prgconfigclass &prgconfigclass::operator=(const prgconfigclass &o)
{
    if (this == &o) return *this;
    *editorFont = *o.editorFont;
    Flags40 = o.Flags40;
    PrintFlags = o.PrintFlags;
    RightMargin = o.RightMargin;
    DocChangeAction = o.DocChangeAction;
    EditorFocusTime = o.EditorFocusTime;
    DefaultFileExtension = o.DefaultFileExtension;
    TabWidth = o.TabWidth;
    IndentWidth = o.IndentWidth;
    EditorFontSize = o.EditorFontSize;
    ScratchPad1FileV210 = o.ScratchPad1FileV210;
    ScratchPad2FileV210 = o.ScratchPad2FileV210;
    BrowserPreviewExtensions = o.BrowserPreviewExtensions;
    OpenColorURL = o.OpenColorURL;
    EditorBackgroundColor = o.EditorBackgroundColor;
    EditorFontColor = o.EditorFontColor;
    EditorLineNumberColor = o.EditorLineNumberColor;
    EditorSelectedLineBgColor = o.EditorSelectedLineBgColor;
    EditorFocusLineBgColor = o.EditorFocusLineBgColor;
    NoExtensionFileTypeID = o.NoExtensionFileTypeID;
    AutoUpdateFolder = o.AutoUpdateFolder;
    // The watch list is rebuilt on next use only when the tags changed.
    const bool sameTags = ClipboardWatchTags.length() == o.ClipboardWatchTags.length() &&
                          std::memcmp(ClipboardWatchTags.c_str(), o.ClipboardWatchTags.c_str(),
                                      ClipboardWatchTags.length() * sizeof(char16_t)) == 0;
    if (!sameTags) m_clipboardWatch.clear();
    ClipboardWatchTags = o.ClipboardWatchTags;
    return *this;
}

void prgconfigclass::getMemoFont(QWidget *, QFont *font, unsigned flags, QColor *color) const
{
    if (!font) return;
    font->setPointSize(EditorFontSize);
    font->setFamily(GlobalConfigClass::installedFontFamily(editorFont->family()));
    font->setBold(editorFont->bold());
    font->setItalic(editorFont->italic());
    font->setUnderline(editorFont->underline());
    font->setStrikeOut(editorFont->strikeOut());
    // Needs both the flag and a target.
    if ((flags & MEMO_FONT_COLOR) && color) *color = toQColor(EditorFontColor);
}

void prgconfigclass::setMemoFont(QWidget *, const QFont *font, unsigned flags)
{
    if (!font) return;
    editorFont->setFamily(font->family());
    editorFont->setBold(font->bold());
    editorFont->setItalic(font->italic());
    editorFont->setUnderline(font->underline());
    editorFont->setStrikeOut(font->strikeOut());
    // pointSize() is -1 for a font sized in pixels; the old size then stays.
    if ((flags & MEMO_FONT_SIZE) && font->pointSize() > 0) EditorFontSize = font->pointSize();
}

bool prgconfigclass::isInClipboardWatchArray(const StrStore &tagName) const
{
    // An empty array means not split yet: "body,head,html" becomes three tags, which later calls
    // reuse.
    if (m_clipboardWatch.size() == 0 && ClipboardWatchTags.isNotEmpty())
        m_clipboardWatch.setArrayFromString_Append(
            ClipboardWatchTags.c_str(), u',',
            StringArrayStore::SPLIT_SKIP_EMPTY | StringArrayStore::SPLIT_SKIP_RUNS | StringArrayStore::SPLIT_TRIM);
    return m_clipboardWatch.isStringInArray(tagName, 0) != 0;
}
