#pragma once
// Set-up helpers of edit views and memos: they apply the user's editor and
// interface settings, attach the main window's handlers and popups (through
// its service interface), move documents into views, and flash or mark lines.
// UI thread only; every helper returns at once for a null control.
#include <QString>

#include <cstdint>

class QPlainTextEdit;
class QTextDocument;
class QWidget;
class KyEditDocument;
class KyEditView;
class KyMemo;

// KyInitializeEdit roles.
constexpr unsigned EDIT_ROLE_STRUCTURE = 0x1;
constexpr unsigned EDIT_ROLE_READ_ONLY_TEXT = 0x2;
constexpr unsigned EDIT_ROLE_SCRATCH_PAD_1 = 0x4;
constexpr unsigned EDIT_ROLE_SCRATCH_PAD_2 = 0x8;
constexpr unsigned EDIT_ROLE_PROGRESS = 0x10;

// KySetLMDEditOption kinds.
constexpr int EDIT_OPTION_ALL = 0;
constexpr int EDIT_OPTION_GUTTER = 1;
constexpr int EDIT_OPTION_SPECIAL_CHARS = 2;
constexpr int EDIT_OPTION_TABS = 3;

// updateView2Aux flags.
constexpr unsigned VIEW2_EDITOR_SETTINGS = 0x1;
constexpr unsigned VIEW2_RESULTS_MESSAGES = 0x4;

// KyInitializeEditDoc flags.
constexpr unsigned EDITDOC_HTML_SCHEME = 0x1;
constexpr unsigned EDITDOC_CHANGE_HANDLER = 0x40;

// Scintilla margins the gutter bars use.
constexpr int kLineNumberMargin = 0;
constexpr int kBookmarkMargin = 1;
constexpr int kFoldMargin = 2;

void KyInitializeEdit(KyEditView *view, unsigned role);
void KyInitializeEdit(KyMemo *memo, unsigned role);
void KyInitializeEdit(QPlainTextEdit *memo, unsigned role); // the plain memo
// The main window's change handler (flag 0x40), the longest line to style,
// and with flag 0x1 the HTML row's syntax scheme in the "default" colours.
void KyInitializeEditDoc(KyEditDocument *doc, unsigned flags);
void KySetLMDEditOption(KyEditView *view, int kind);
void KySetEditDocument(KyEditView *view, KyEditDocument *doc);
void KySetEditDocument(KyMemo *memo, QTextDocument *source);
void updateView2Aux(KyEditView *view, unsigned flags);
void updateView2Aux(KyMemo *memo, unsigned flags);
void updateView2Aux(QWidget *control, unsigned flags);
void updateView2Aux_SpecialChars(KyEditView *view, const QString &fontName);
void KyLMDNormalizeSelection(KyEditView *view);
bool KyEditFlashLineWithOffset(KyEditView *view, int64_t offset, uint32_t color);
void KySetLineStyle(KyEditDocument *marks, int64_t line, int style);
