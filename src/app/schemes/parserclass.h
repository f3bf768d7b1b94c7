#pragma once
// parserclass: one row of the syntax-scheme table: the file type it serves,
// the extensions that select it, its scheme file, word delimiters and flags.
// The run-time state owns the list (volatileclass::parsers); the main window
// fills it at start-up (built-in rows, then the user's registry values) and
// loads the scheme files into the shared scheme table (KySchemeTable), from
// which edit views take their styles.  Main thread only.
#include <cstdint>
#include <string>

#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"

class KySchemeTable;

class parserclass {
public:
    // parserFlags bits.
    static constexpr uint32_t FLAG_SYNTAX_ON = 0x1;
    static constexpr uint32_t FLAG_LIVE_SPELLING = 0x4;
    static constexpr uint32_t FLAG_COLOR_SCHEME = 0x8;
    static constexpr uint32_t FLAG_SKIP_IN_LOOKUP = 0x10;
    static constexpr uint32_t kInitialFlags = 0x7FFF0003;

    // getParserClassPointer kinds.
    static constexpr int BY_SHORT_NAME = 1;
    static constexpr int BY_FILE_TYPE = 2;
    // getString kinds.
    static constexpr int STRING_SHORT_NAME_OR_EXTENSIONS = 1;
    static constexpr int STRING_DESCRIPTION = 2;
    static constexpr int STRING_ON_OFF = 3;
    // displayMessage kinds.
    static constexpr int MESSAGE_COLOR_SCHEME = 2;
    static constexpr int MESSAGE_SYNTAX_SCHEME = 3;

    // Results of the table and registry calls.
    static constexpr int RESULT_OK = 0;
    static constexpr int RESULT_NOTHING_TO_LOAD = 1; // loadLMDScheme: the row names no scheme file
    static constexpr int RESULT_NULL_ARGUMENT = -1;
    static constexpr int RESULT_FAILED = -2;     // a registry step failed; loading stopped; no item
    static constexpr int RESULT_LOAD_ERROR = -3; // loadLMDScheme: the file could not be read

    // The key of the table under the current user, and its subkey prefixes.
    static constexpr const char16_t *kRegistryKey = u"Software\\Trinavel\\Pelmorin v4\\FileTypesAndParsers";
    static constexpr const char16_t *kColorKeyPrefix = u"V9_COLOR_";
    static constexpr const char16_t *kSyntaxKeyPrefix = u"V9_SYNTAX_";
    // The 22 default word delimiters.
    static constexpr const char16_t *kDefaultDelimiters = u"!{}+-*()=,:;><$[]^|'\"#";

    using List = PointerArrayManagerT<parserclass>;

    virtual ~parserclass() = default;

    int fileType = 0; // -1 for the colour scheme
    uint32_t parserFlags = kInitialFlags;
    StrStore description;
    StrStore shortName;      // registry key suffix and the scheme's name in the scheme table
    StrStore fileExtensions; // comma-separated, without dots
    StrStore schemePath;     // full path of the scheme file; empty = nothing to load
    StrStore schemeFile;     // the file name the built-in table gives
    StrStore delimiters;

    bool isColorScheme() const { return (parserFlags & FLAG_COLOR_SCHEME) != 0; }
    // The row's registry subkey name ("V9_SYNTAX_HTML", "V9_COLOR_default").
    std::u16string registryKeyName() const;

    // kind 3 "On"/"Off"; kind 2 the description; kind 1 the extensions when
    // number is -1 or the row's file type; otherwise null.
    const char16_t *getString(int kind, int number) const;

    // --- the table ---------------------------------------------------------------
    // Appends the built-in rows, then reads the user's values; 0, -2 when a
    // registry step failed, -1 for a null list.
    static int initializeParsers(List *list);
    static void initializeParser(List *list, const char16_t *description, const char16_t *shortName, int fileType,
                                 const char16_t *extensions, const char16_t *schemeFile, const char16_t *delimiters,
                                 uint32_t flags);
    // Visit every row's subkey under keyPath; 0 when every step succeeded,
    // else -2 (the other rows are still visited); -1 for a null list.
    static int readFromRegistry(List *list, const char16_t *keyPath);
    static int writeToRegistry(const List *list, const char16_t *keyPath);

    // --- loading scheme files into the scheme table -----------------------------------
    // 1 when the row names no file, 0 when loaded; -3 (after the error box)
    // when the file cannot be read or is malformed; -1 for a null argument.
    static int loadLMDScheme(KySchemeTable *table, const parserclass *scheme);
    // Every row in order; the first negative result stops with -2.
    static int loadLMDSchemes(const List *list, KySchemeTable *table);
    // The "could not load" box for kinds 2 (colour) and 3 (syntax).
    static void displayMessage(const parserclass *scheme, int kind);

    // --- lookups ---------------------------------------------------------------------
    // Kind 2: the first row of file type number; kind 1: the first row whose
    // short name is text, without case; else null.
    static parserclass *getParserClassPointer(const List *list, int kind, int number, const char16_t *text);
    // From start (negative = 0): kind 2 the first row's description, kind 3
    // its "On"/"Off", kind 1 the extensions of the first row of file type
    // number (any row for -1).  Null when none.
    static const char16_t *getString(const List *list, int kind, int number, int64_t start);
    // Kind 1: the short name of the first row from start whose description
    // is text, without case; null otherwise.
    static const char16_t *getString(const List *list, int kind, const char16_t *text, int64_t start);

    // The run-time state's rows, or a built-in table (without the user's
    // values) while it has none: tests and tools.
    static const List &schemes();
    // Where the scheme files ship: the ParserSchemes folder of the shipped data.
    static StrStore schemeFolder();
};
