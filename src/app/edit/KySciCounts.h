#pragma once
// KySciCounts: character counts from a document's start without a walk over
// the text.
//
// QScintilla reports every insertion and deletion to its accessibility layer,
// whether or not anything listens, and that layer counts the characters
// before the change with SCI_COUNTCHARACTERS from 0, which Scintilla answers
// by stepping through them one by one: each edit deep in a big document costs
// a pass over the text before it, once per editor showing the document.
//
// This program therefore defines QsciScintillaBase::SendScintilla(unsigned
// int, unsigned long, long) itself (KySciCounts.cpp).  The library reaches
// that member through its symbol table, so its own calls arrive here too.
// Counts from 0 (SCI_COUNTCHARACTERS(0, position) and its inverse,
// SCI_POSITIONRELATIVE(0, characters)) in a UTF-8 document of more than a
// few thousand bytes are answered from marks kept per document (a byte
// position and the characters before it, every few thousand characters)
// plus the library's own walk from the nearest mark, so the results are
// exactly the library's.  Every other message goes to the library.
//
// A mark holds while the text before it is unchanged.  Every editor is heard
// from its first message on, and the "before" form of each insertion or
// deletion (which Scintilla reports ahead of the change and of the library's
// count) drops the marks at and after it.  While an editor's event mask hides
// those forms, or its signals are blocked, changes it makes go unheard: with
// such a mask no marks are used; editors' signals are never blocked here.
// Scintilla's own line character index is not used: this library's version
// miscounts after some edits next to a CR and on non-characters.
//
// The object is linked into every program that links the application layer
// (not through its archive, where nothing would pull it in).  UI thread only.
#include <cstdint>

class QsciScintillaBase;

namespace KySciCounts {

// What SCI_COUNTCHARACTERS(0, position) answers, through the marks whatever
// the distance (a document that is not UTF-8 is left to the library).
long charactersBefore(const QsciScintillaBase &editor, long position);

// What SCI_POSITIONRELATIVE(0, characters) answers, the same way.
long positionAfter(const QsciScintillaBase &editor, long characters);

// The library's own answer to a message, past this program's definition.
long sendToLibrary(const QsciScintillaBase &editor, unsigned int message, unsigned long wParam, long lParam);

// How many messages SendScintilla has answered through the marks (tests see
// the library's own calls arrive).
uint64_t markAnswers();

// Characters between marks (tests place them densely on small texts); the
// marks made so far are dropped.  Returns the spacing it replaces.
long setMarkSpacing(long characters);

} // namespace KySciCounts
