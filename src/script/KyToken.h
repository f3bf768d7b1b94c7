#pragma once
// One token of a tokenized script program, its type codes and its flag bits.
// The interpreter never reads source text while it runs: every keyword,
// operator and constant has been turned into a type code here, brackets carry
// their partner's index and a few literal arguments hang off their operators.
#include <cstdint>
#include <memory>

#include "base/strings/IntStoreW.h"
#include "base/strings/StrStore.h"

struct KyCompiledExpr;
struct KyCompiledBlock;

namespace KyToken {

// Type codes.  Words that no rule classifies (names, keys) and ":" are TT_Word.
enum KyTokenType : int32_t {
    TT_None = 0,
    TT_Word = 1,
    // assignment operators
    TT_Assign = 2,
    TT_AndAssign = 3,
    TT_ShlAssign = 4,
    TT_OrAssign = 5,
    TT_ShrAssign = 6,
    TT_XorAssign = 7,
    TT_DivAssign = 8,
    TT_SubAssign = 9,
    TT_ModAssign = 10,
    TT_MulAssign = 11,
    TT_AddAssign = 12,
    // arithmetic, bit and string operators
    TT_Mul = 13,
    TT_BitAnd = 14,
    TT_Shl = 15,
    TT_BitOr = 16,
    TT_Shr = 17,
    TT_BitXor = 18,
    TT_Comma = 19,
    TT_Decrement = 20,
    TT_Equal = 21,
    TT_Arrow = 22,
    TT_Not = 23,
    TT_Float = 24,
    TT_Div = 25,
    TT_Greater = 26,
    TT_GreaterEqual = 27,
    TT_Identical = 28,
    TT_NotIdentical = 29,
    TT_Increment = 30,
    TT_NotEqual = 31,
    TT_Integer = 32,
    TT_LeftBrace = 33,
    TT_LeftPar = 34,
    TT_LeftBracket = 35,
    TT_Less = 36,
    TT_LessEqual = 37,
    TT_And = 38,
    TT_Or = 39,
    TT_Minus = 40,
    TT_Mod = 41,
    TT_Dot = 42,
    TT_DotCall = 43,
    TT_Plus = 44,
    TT_String = 45,
    TT_RightBrace = 46,
    TT_RightPar = 47,
    TT_RightBracket = 48,
    TT_Semicolon = 49,
    TT_VarMarker = 50,
    TT_VarRead = 51,
    TT_VarAssign = 52,
    // keywords and built-in names
    TT_ShellExecute = 53,
    TT_array = 55,
    TT_array_search = 56,
    TT_arrayLength = 57,
    TT_beginsWithCase = 58,
    TT_beginsWithNoCase = 59,
    TT_checkArray = 60,
    TT_checkArrayKeys = 61,
    TT_checkString = 62,
    TT_checkStringEx = 63,
    TT_checkVersion = 64,
    TT_clearCookies = 65,
    TT_collapseSpaces = 66,
    TT_convertString = 67,
    TT_convertStringEx = 68,
    TT_date = 70,
    TT_decodeUrl = 71,
    TT_deleteFile = 72,
    TT_dissect = 73,
    TT_do = 74,
    TT_else = 75,
    TT_elseif = 76,
    TT_encodeUrl = 77,
    TT_endsWithCase = 78,
    TT_endsWithNoCase = 79,
    TT_eval = 80,
    TT_existsFile = 81,
    TT_existsFolder = 82,
    TT_for = 83,
    TT_function = 84,
    TT_getFileInfo = 86,
    TT_getHashString = 87,
    TT_getMidString = 88,
    TT_getSourceLine = 89,
    TT_getStringBetween = 90,
    TT_getValueFloat = 91,
    TT_getValueInt = 92,
    TT_getValueString = 93,
    TT_hasValue = 94,
    TT_hasValueNoCase = 95,
    TT_htmlspecialchars = 96,
    TT_if = 97,
    TT_insert = 98,
    TT_isArray = 99,
    TT_isDefined = 101,
    TT_isDestructiveFunctionsEnabled = 102,
    TT_isEmpty = 103,
    TT_isEmpty2 = 104,
    TT_isInt = 105,
    TT_isNotEmpty = 106,
    TT_isNotSet = 107,
    TT_isSet = 108,
    TT_isSetAny = 109,
    TT_isString = 110,
    TT_isZero = 112,
    TT_json_decode = 113,
    TT_json_encode = 114,
    TT_lastIndex = 115,
    TT_ltrim = 116,
    TT_matchCase = 117,
    TT_matchNoCase = 118,
    TT_matchNumber = 119,
    TT_matchRegEx = 120,
    TT_playSound = 121,
    TT_pluralize = 122,
    TT_random = 123,
    TT_readFile = 124,
    TT_replaceRegEx = 125,
    TT_replaceStringCase = 126,
    TT_replaceStringNoCase = 127,
    TT_reset = 128,
    TT_resetArray = 129,
    TT_resetInt = 130,
    TT_resetLinkCache = 131,
    TT_resetStringSetCase = 132,
    TT_resetStringSetNoCase = 133,
    TT_resetString = 134,
    TT_return = 135,
    TT_rtrim = 136,
    TT_setInt = 138,
    TT_setPriority = 139,
    TT_setToVar = 140,
    TT_sleep = 141,
    TT_strcmp = 142,
    TT_stricmp = 143,
    TT_stringLength = 144,
    TT_stripos = 145,
    TT_strlen = 146,
    TT_strncmp = 147,
    TT_strnicmp = 148,
    TT_strpos = 149,
    TT_time = 150,
    TT_toFloat = 151,
    TT_toInt = 152,
    TT_toLower = 153,
    TT_toString = 154,
    TT_toStringF = 155,
    TT_toUpper = 156,
    TT_trim = 157,
    TT_unDefine = 158,
    TT_unset = 159,
    TT_while = 160,
    TT_writeFile = 161,
    TT_LastKeyword = 161,
    // host names: calls into the job
    TT_CurrentTarget = 20001,
    TT_CurrentTargetWithRedirect = 20002,
    TT_ProgressMessage = 20003,
    TT_addTarget = 20004,
    TT_addTarget_ASync = 20005,
    TT_getEngineVar = 20006,
};

// Flags set by the load-time passes.
constexpr uint32_t TF_Partner = 0x01;        // value holds a partner token index
constexpr uint32_t TF_IntParamList = 0x02;   // the whole argument list was bound at load time
constexpr uint32_t TF_Comparison = 0x04;     // comparison operator
constexpr uint32_t TF_Logical = 0x08;        // logical operator
constexpr uint32_t TF_Child = 0x10;          // a string literal argument hangs off the token
constexpr uint32_t TF_Binary = 0x20;         // two-operand operator
constexpr uint32_t TF_LiteralEndsArg = 0x40; // string literal directly before ",", "{" or ")"

// Lexical flags, from the lexer.
constexpr uint32_t LF_Quoted = 0x01;
constexpr uint32_t LF_Last = 0x02;
constexpr uint32_t LF_DoubleQuote = 0x04;

class KyTokenClass {
public:
    // Built on demand: an integer parameter list and a float constant.
    struct Extra {
        std::unique_ptr<IntStoreW> intList;
        double floatValue = 0.0;
    };

    StrStore text;
    uint32_t flags = 0;
    uint32_t lexicalFlags = 0;
    uint8_t hasInteger = 0;
    uint8_t isCall = 0;
    char16_t firstChar = 0;       // of an unquoted token; 0 for a quoted one
    char16_t firstCharOfText = 0; // quoted or not
    std::unique_ptr<KyTokenClass> child;
    int64_t position = 0; // of the first character (the opening quote of a string)
    int32_t type = TT_Word;
    int64_t value = 0;
    std::unique_ptr<Extra> extra;
    // The variable a name token last resolved to, valid while its table and
    // the table's generation are the same (not copied with the token).
    mutable void *cachedVariable = nullptr;
    mutable const void *cachedTable = nullptr;
    mutable uint64_t cachedGeneration = 0;
    // On a "$": the shape of the short expression it starts, worked out by
    // the interpreter on first use (0 until then; not copied with the token).
    mutable uint8_t fastShape = 0;
    // On the name of a user-function call: its first function-index entry in
    // the index it was found in (not copied with the token).
    mutable const void *cachedFunctionIndex = nullptr;
    mutable int64_t cachedFunctionEntry = -1;
    // With it: the "{" of the entry's block body when it is the name's one
    // definition, -1 when not, -2 until worked out.
    mutable int64_t cachedFunctionBody = -2;
    // On the first token of an expression: its compiled integer form, worked
    // out by the interpreter on first use (not copied with the token).
    enum CompileState : uint8_t { CompileUnknown, CompileNone, CompileDone };
    mutable uint8_t compileState = CompileUnknown;
    mutable std::unique_ptr<KyCompiledExpr> compiled;
    // On a "{" with its partner: the block's statement list, made on first
    // run (not copied with the token).
    mutable uint8_t blockState = CompileUnknown;
    mutable std::unique_ptr<KyCompiledBlock> block;

    KyTokenClass();
    KyTokenClass(const KyTokenClass &other);
    KyTokenClass &operator=(const KyTokenClass &other);
    ~KyTokenClass();

    bool isQuoted() const { return lexicalFlags & LF_Quoted; }
    Extra &extraRecord();
    double floatValue() const { return extra ? extra->floatValue : 0.0; }
    const IntStoreW *intList() const { return extra ? extra->intList.get() : nullptr; }
    // Characters the token spans in the source (quotes included).
    int64_t writtenLength() const { return int64_t(text.length()) + (isQuoted() ? 2 : 0); }
    // Sets both first-character fields from the text.
    void setFirstChars();
};

} // namespace KyToken
