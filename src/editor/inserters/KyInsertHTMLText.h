#pragma once
// KyInsertHTMLTextEx: the one way markup reaches a document.  It puts a start
// text and an end text at the caret of the active edit view; a selection
// between them is enclosed (line by line when the item has per-line texts).
// The whole change is one undo step, whatever happens inside it.
//
// Texts are inserted through KyEdit::insertText_Basic: character 8 runs the
// backspace-or-unindent command, 9 the tab command and a carriage return
// (with an optional line feed) the new-line command, so auto-indentation and
// the document's line end apply.  Main thread only.
#include <QString>

#include <cstdint>

class KyEditView;
class QObject;
class ticlass;

namespace KyInsert {
// Insertion flags.
constexpr unsigned NEWLINE_AFTER = 0x1;   // new-line command just behind the start text
constexpr unsigned KEEP_CASE = 0x2;       // the upper-case option does not apply
constexpr unsigned BACKSPACE_AFTER = 0x4; // then the backspace-or-unindent command
constexpr unsigned BLANK_BEFORE = 0x80;   // a blank in front when nothing is enclosed

constexpr const char16_t *kReadOnlyText = u"Document is read only. Cannot insert text.";
constexpr const char16_t *kReadOnlyCaption = u"Quorvale: Read Only";
constexpr const char16_t *kReadOnlyInstruction = u"Can't insert text.";

// True when the upper-case option is on.
bool upperCaseOption();
// The text in upper case, character by character.
QString toUpper(const QString &text);
} // namespace KyInsert

// Inserts into the active edit view of the installed window (nothing without
// one); a read-only document shows the message once and changes nothing.
// Null texts count as empty; item may be null.
void KyInsertHTMLTextEx(const char16_t *startText, const char16_t *endText, const ticlass *item, unsigned flags);
// The same on a given view (the upper-case option already applied or not wanted).
void KyInsertHTMLTextEx_View(KyEditView *view, const QString &startText, const QString &endText, const ticlass *item,
                             unsigned flags);
// Inserts the enclosed text at the caret, line by line when the item has
// per-line texts and the text is not empty; returns 1 when it did so, else 0.
int KyInsertHTMLTextEx_Aux(KyEditView *view, const QString &text, const ticlass *item);
// KyInsertHTMLTextEx without an item, then records the sender for Repeat Last
// as a menu command.
void KyInsertHTMLText(QObject *sender, const char16_t *startText, const char16_t *endText, unsigned flags);
