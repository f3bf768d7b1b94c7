#pragma once
// The table of syntax schemes by file type: the built-in rows, the lookups by
// file type and short name, and the one table that maps a scheme to the
// QScintilla lexer views use.  The run-time state owns the list; documents
// read it through schemes(), which falls back to the built-in table while the
// run-time state has none (tests, tools).
#include <cstdint>

#include "app/editor_neighbours.h"

class QObject;
class QsciLexer;
class KyEditDocument;

namespace KySchemes {

using List = PointerArrayManagerT<parserclass>;

// getParserClassPointer kinds.
constexpr int BY_SHORT_NAME = 1;
constexpr int BY_FILE_TYPE = 2;
// getString kinds.
constexpr int STRING_SHORT_NAME_OR_EXTENSIONS = 1;
constexpr int STRING_DESCRIPTION = 2;
constexpr int STRING_ON_OFF = 3;

// The 22 default word delimiters.
extern const char16_t *const kDefaultDelimiters;

// Appends the built-in table; -1 for a null list, else 0.  (Registry overrides
// and scheme files are read by the main window.)
int initializeParsers(List *list);
void initializeParser(List *list, const char16_t *description, const char16_t *shortName, int fileType,
                      const char16_t *extensions, const char16_t *schemeFile, const char16_t *delimiters,
                      uint32_t flags);
parserclass *getParserClassPointer(const List *list, int kind, int number, const char16_t *text);
const char16_t *getString(const parserclass *scheme, int kind, int number);
const char16_t *getString(const List *list, int kind, int number, int64_t start);
const char16_t *getString(const List *list, int kind, const char16_t *text, int64_t start);

// The run-time state's schemes, or the built-in table when it has none.
const List &schemes();

// A new lexer for a scheme's short name (null for none: plain text).
QsciLexer *createLexer(const KyStuff::StringBase &shortName, QObject *parent);
// Gives every view of the document the lexer of its syntax scheme.
void applyToViews(KyEditDocument *document);

} // namespace KySchemes
