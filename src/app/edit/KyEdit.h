#pragma once
// KyEdit: one set of operations over every edit control of the program, so
// that a command handler is written once for the focused control: edit views
// (KyEditView) and their documents (KyEditDocument), the small-pane memo
// (KyMemo) and the plain memo (QPlainTextEdit).  The generic forms take any
// object, choose the kind by qobject_cast and throw Exception with a fixed
// ten-digit code for a kind they do not support.
//
// Offsets and columns count UTF-16 units; lines are 0-based.  UI thread only.
#include <QByteArray>
#include <QPoint>
#include <QString>

#include <cstdint>

#include "base/text/FileStore.h"
#include "engine/include/qv_engine_abi.h"

class QObject;
class QPlainTextEdit;
class KyEditDocument;
class KyEditView;
class KyMemo;
class fileinfoclass;
namespace KyStuff {
class StringBase;
}

namespace KyEdit {

// Codes of the exception an unsupported control kind raises.
namespace Code {
constexpr const char16_t *GetCursorTPoint = u"2017010500";
constexpr const char16_t *AddLine = u"2017010900";
constexpr const char16_t *BeginUpdate = u"2017010901";
constexpr const char16_t *CanRedo = u"2017010902";
constexpr const char16_t *CanUndo = u"2017010903";
constexpr const char16_t *EndUpdate = u"2017010904";
constexpr const char16_t *GetLine = u"2017010905";
constexpr const char16_t *GetSelection = u"2017010906";
constexpr const char16_t *GetSource = u"2017010907";
constexpr const char16_t *IsEmpty = u"2017010908";
constexpr const char16_t *IsReadOnly = u"2017010909";
constexpr const char16_t *IsTextSelected = u"2017010910";
constexpr const char16_t *Redo = u"2017010911";
constexpr const char16_t *Undo = u"2017010913";
constexpr const char16_t *Reset = u"2017010914";
constexpr const char16_t *SetCursor = u"2017012401";
} // namespace Code

// addLine (view) options.
constexpr unsigned ADDLINE_CARET_TO_LAST_LINE = 0x1;
// setCursor flags.
constexpr unsigned CURSOR_FLASH = 0x1;
constexpr unsigned CURSOR_NO_SCROLL = 0x2;
constexpr unsigned CURSOR_NO_FOCUS = 0x4;
// setCursorOffset (view) flags; setCursorOffset (memo) uses the second.
constexpr unsigned OFFSET_FLASH = 0x1;
constexpr unsigned OFFSET_CLEAR_SELECTION = 0x2;
// insertText_Basic options.
constexpr unsigned INSERT_BLANK_BEFORE = 0x80;
// setFileStoreFromEdit flags.
constexpr unsigned STORE_FIRST_25_LINES = 0x1;
constexpr unsigned STORE_SELECTION = 0x2;
constexpr int64_t kStoreLineLimit = 25;
// saveDocToJob flags.
constexpr unsigned JOB_SELECTION_MASK = 0x3;
constexpr unsigned JOB_SELECTION_ONLY = 0x1;
// The line-end type every document hands to a job.
constexpr int64_t kJobEolType = 3;

// --- generic forms -------------------------------------------------------------
bool isLMDEdit(const QObject *object);
void addLine(QObject *object, const char16_t *text);
void beginUpdate(QObject *object);
void endUpdate(QObject *object);
bool canRedo(QObject *control);
bool canUndo(QObject *control);
void redo(QObject *control);
void undo(QObject *control);
void copyToClipboard(QObject *object);
void cutToClipboard(QObject *object);
void pasteFromClipboard(QObject *object);
void selectAll(QObject *object);
void reset(QObject *object);
QString getLine(QObject *object, int64_t index);
QString getSelection(QObject *object);
KyEditDocument *getSource(QObject *object);
bool isEmpty(QObject *object);
bool isReadOnly(QObject *object);
bool isTextSelected(QObject *object);
QPoint getCursorTPoint(QObject *object);
void setCursor(QObject *object, int64_t line, int64_t column, unsigned flags);

// --- documents -----------------------------------------------------------------
void addLine(KyEditDocument *doc, const char16_t *text, unsigned options = 0);
void addLine(KyEditDocument *doc, const KyStuff::StringBase *text, unsigned options = 0);
void addLine(KyEditDocument *doc, const QString &text, unsigned options = 0);
void beginUpdate(KyEditDocument *doc);
void endUpdate(KyEditDocument *doc);
int64_t getLineSegmentStart(KyEditDocument *doc, int64_t line);
// Normalises as setCursorOffset does; true when the offset was already good.
bool isCursorOffsetGood(KyEditDocument *doc, int64_t offset, int64_t *out);
// The style of the line's mark, 0 without one (KySetLineStyle sets it).
int getLineStyle(KyEditDocument *marks, int64_t line);

// --- views ---------------------------------------------------------------------
void addLine(KyEditView *view, const char16_t *text, unsigned options = 0);
void addLine(KyEditView *view, const KyStuff::StringBase *text, unsigned options = 0);
void addLine(KyEditView *view, const QString &text, unsigned options = 0);
void scrollToEnd(KyEditView *view);
QPoint getCursorTPoint(KyEditView *view);
int64_t getCursorLineNumber(KyEditView *view);
int64_t getPLine(KyEditView *view);
// Screen column in x, screen line in y; (0, 0) when neither the offset nor the
// one before it is in the text.
QPoint getOffsetToScrollPos(KyEditView *view, int64_t offset);
bool addHighlight(KyEditView *view, int64_t offset, int64_t length, unsigned options = 0);
void setCursor(KyEditView *view, int64_t line, int64_t column, unsigned flags);
bool setCursorOffset(KyEditView *view, int64_t offset, unsigned flags);
bool setCursorTPoint(KyEditView *view, QPoint point, unsigned flags);
bool setTopLinePhysical(KyEditView *view, int64_t line);
bool setTopLineScroll(KyEditView *view, int64_t line);
void insertText_Basic(KyEditView *view, const char16_t *text, unsigned options = 0);

// --- memos -----------------------------------------------------------------------
// The caret as (column in its logical line, logical line).
QPoint getCursorTPoint(KyMemo *memo);
void setCursor(KyMemo *memo, int64_t row, int64_t column, unsigned flags);
bool setCursorOffset(KyMemo *memo, int64_t row, int64_t column, unsigned flags);
void initialize(QPlainTextEdit *memo);
QString getDefaultFontName_Memo();

// --- texts in and out --------------------------------------------------------------
// Replaces all lines by the store's: a plain memo, a document or a KyMemo.
void set(QObject *control, const FileStore &store);

struct setFileStoreFromEditArgsClass {
    KyEditDocument *document = nullptr;
    KyEditView *view = nullptr;
    FileStore *target = nullptr;
    unsigned flags = 0;
    int64_t firstLine = 0; // out
};
void setFileStoreFromEdit(setFileStoreFromEditArgsClass &args);

// The two engine calls the text hand-over makes; the engine binding fills
// gJobCalls once the library is bound.
struct JobCalls {
    PFN_PMQSetInteger setInteger = nullptr;
    PFN_PMQSetStringW setStringW = nullptr;
};
extern JobCalls gJobCalls;
// With later, a whole document's text is not handed over: the caller copies
// it (copyDocText) and hands it with saveTextToJob, on another thread.
void saveDocToJob(KyEditDocument *doc, KyEditView *view, int64_t job, const fileinfoclass *record, unsigned flags,
                  const JobCalls &calls = gJobCalls, QByteArray *later = nullptr);
// The document's whole text (UTF-8) into into, in the room into already has
// when that is enough; a null document gives an empty text.
void copyDocText(KyEditDocument *doc, QByteArray &into);
// Hands UTF-8 text to a job line by line (the whole-document part of
// saveDocToJob; an empty text hands nothing); any thread, on a text no one
// changes meanwhile.
void saveTextToJob(const char *text, size_t length, int64_t job, const JobCalls &calls = gJobCalls);

// The document's text for FileStore::writePieces, read where it lies a slice
// of about sliceBytes UTF-8 bytes at a time (a slice never parts a character
// or a CR LF pair), so that a save holds a slice besides the document, never
// a second whole text.  Lines part at CR, LF and CR LF as the editor counts
// them: with keepEnds each keeps its own line end (a text written back as it
// stands, mixed ends and all), else the ends are left out (the writer joins
// the lines with the one it is given; an empty last line is kept).  The
// document must not change while the pieces are read.
constexpr size_t kTextSliceBytes = size_t(1) << 20;
FileStore::PieceSource textPieces(KyEditDocument *doc, bool keepEnds, size_t sliceBytes = kTextSliceBytes);

} // namespace KyEdit
