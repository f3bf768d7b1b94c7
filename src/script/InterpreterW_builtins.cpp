// The dispatch tables of the built-in functions and dot-functions: how each
// built-in's value becomes the expression's value, and its handler.  A code
// without a handler here is reported as an unavailable built-in.
#include "script/InterpreterW.h"

using namespace KyToken;

// Looks up by code alone how a built-in's value turns into the expression's value. A code can
// stand in one group only, since a repeated case label would not compile. The handler table below
// is separate, so a new built-in needs an entry in both: left out here it falls to NotBuiltIn,
// left out there it gets a null handler.
InterpreterW::ResultKind InterpreterW::builtInResultKind(int32_t code)
{
    switch (code) {
    case 53:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 78:
    case 79:
    case 92:
    case 101:
    case 108:
    case 109:
    case 117:
    case 118:
    case 119:
    case 120:
    case 121:
    case 123:
    case 131:
    case 138:
    case 142:
    case 143:
    case 145:
    case 146:
    case 147:
    case 148:
    case 149:
    case 161: return ResultKind::Integer;
    case 67:
    case 68:
    case 71:
    case 77:
    case 88:
    case 90:
    case 93:
    case 96:
    case 122:
    case 126:
    case 127: return ResultKind::String;
    case 70:
    case 72:
    case 73:
    case 81:
    case 82:
    case 86:
    case 89:
    case 113:
    case 114:
    case 116:
    case 124:
    case 125:
    case 136:
    case 150:
    case 151:
    case 152:
    case 153:
    case 154:
    case 155:
    case 156:
    case 157:
    // Named codes can share this switch with the plain numbers only while their values differ.
    // Giving one of them a value already listed, such as 157, stops the build.
    case TT_getEngineVar: return ResultKind::WritesResult;
    case TT_getValueFloat: return ResultKind::FloatMinusOne;
    case 65:
    case 139:
    case 141:
    case 158:
    case 159:
    case TT_ProgressMessage:
    case TT_addTarget:
    case TT_addTarget_ASync: return ResultKind::Unchanged;
    // Every int32_t gets an answer: zero, negative and unlisted codes end here without an error
    // being raised, so the caller has to test for this kind itself.
    default: return ResultKind::NotBuiltIn;
    }
}

// Yields a pointer to a member function and not a bound call, so the caller supplies the
// interpreter object. The pointer does not carry the code: where several codes share a handler,
// that handler must learn from its own arguments which one was meant.
InterpreterW::BuiltInHandler InterpreterW::builtInHandler(int32_t code)
{
    switch (code) {
    case TT_isDefined: return &InterpreterW::builtIn_isDefined;
    case TT_isSet:
    case TT_isSetAny: return &InterpreterW::builtIn_isSet;
    case TT_unDefine: return &InterpreterW::builtIn_unDefine;
    case TT_unset: return &InterpreterW::builtIn_unset;
    case TT_json_decode: return &InterpreterW::builtIn_json_decode;
    case TT_json_encode: return &InterpreterW::builtIn_json_encode;
    case TT_strlen: return &InterpreterW::builtIn_strlen;
    case TT_strpos:
    case TT_stripos: return &InterpreterW::builtIn_strpos;
    // These four codes give the same pointer, so whatever separates them, such as case or a length
    // limit, has to be settled inside the handler.
    case TT_strcmp:
    case TT_stricmp:
    case TT_strncmp:
    case TT_strnicmp: return &InterpreterW::builtIn_strcmp;
    case TT_beginsWithCase:
    case TT_beginsWithNoCase:
    case TT_endsWithCase:
    case TT_endsWithNoCase:
    case TT_matchCase:
    case TT_matchNoCase: return &InterpreterW::builtIn_candidates;
    case TT_matchNumber: return &InterpreterW::builtIn_matchNumber;
    case TT_ltrim:
    case TT_rtrim:
    case TT_trim:
    case TT_toLower:
    case TT_toUpper:
    case TT_toInt:
    case TT_toFloat:
    case TT_toString: return &InterpreterW::builtIn_valueConversion;
    case TT_toStringF: return &InterpreterW::builtIn_toStringF;
    case TT_getMidString: return &InterpreterW::builtIn_getMidString;
    case TT_getStringBetween: return &InterpreterW::builtIn_getStringBetween;
    case TT_replaceStringCase:
    case TT_replaceStringNoCase: return &InterpreterW::builtIn_replaceString;
    case TT_pluralize: return &InterpreterW::builtIn_pluralize;
    case TT_decodeUrl:
    case TT_encodeUrl: return &InterpreterW::builtIn_urlCoding;
    case TT_htmlspecialchars: return &InterpreterW::builtIn_htmlspecialchars;
    case TT_convertString: return &InterpreterW::builtIn_convertString;
    case TT_convertStringEx: return &InterpreterW::builtIn_convertStringEx;
    case TT_dissect: return &InterpreterW::builtIn_dissect;
    case TT_matchRegEx: return &InterpreterW::builtIn_matchRegEx;
    case TT_replaceRegEx: return &InterpreterW::builtIn_replaceRegEx;
    case TT_date:
    case TT_time: return &InterpreterW::builtIn_dateTime;
    case TT_existsFile:
    case TT_existsFolder: return &InterpreterW::builtIn_exists;
    case TT_getFileInfo: return &InterpreterW::builtIn_getFileInfo;
    case TT_deleteFile: return &InterpreterW::builtIn_deleteFile;
    case TT_readFile: return &InterpreterW::builtIn_readFile;
    case TT_writeFile: return &InterpreterW::builtIn_writeFile;
    case TT_ShellExecute: return &InterpreterW::builtIn_ShellExecute;
    case TT_playSound: return &InterpreterW::builtIn_playSound;
    case TT_random: return &InterpreterW::builtIn_random;
    case TT_setPriority: return &InterpreterW::builtIn_setPriority;
    case TT_sleep: return &InterpreterW::builtIn_sleep;
    case TT_setInt: return &InterpreterW::builtIn_setInt;
    case TT_getValueInt: return &InterpreterW::builtIn_getValueInt;
    case TT_getValueString: return &InterpreterW::builtIn_getValueString;
    case TT_getValueFloat: return &InterpreterW::builtIn_getValueFloat;
    case TT_getEngineVar: return &InterpreterW::builtIn_getEngineVar;
    case TT_ProgressMessage: return &InterpreterW::builtIn_ProgressMessage;
    case TT_addTarget:
    case TT_addTarget_ASync: return &InterpreterW::builtIn_addTarget;
    case TT_clearCookies: return &InterpreterW::builtIn_clearCookies;
    case TT_resetLinkCache: return &InterpreterW::builtIn_resetLinkCache;
    case TT_getSourceLine: return &InterpreterW::builtIn_getSourceLine;
    case TT_checkVersion: return &InterpreterW::builtIn_checkVersion;
    case TT_checkString: return &InterpreterW::builtIn_checkString;
    case TT_checkStringEx: return &InterpreterW::builtIn_checkStringEx;
    case TT_checkArray: return &InterpreterW::builtIn_checkArray;
    case TT_checkArrayKeys: return &InterpreterW::builtIn_checkArrayKeys;
    // The caller must test for null before using the result, because a call through a null member
    // pointer is undefined behaviour.
    default: return nullptr;
    }
}

// Some codes stand in both tables with different handlers: TT_trim gives dotModify here but
// builtIn_valueConversion above, and TT_isSet gives dotQuery here but builtIn_isSet above. The
// caller must therefore know whether it has a dot-function or a plain call before it picks a
// table, as the code alone does not tell.
InterpreterW::DotFunctionHandler InterpreterW::dotFunctionHandler(int32_t code)
{
    switch (code) {
    case TT_arrayLength:
    case TT_lastIndex:
    case TT_stringLength:
    case TT_isArray:
    case TT_isInt:
    case TT_isString:
    case TT_isSet:
    case TT_isNotSet:
    case TT_isEmpty:
    case TT_isEmpty2:
    case TT_isNotEmpty:
    case TT_isZero: return &InterpreterW::dotQuery;
    case TT_hasValue:
    case TT_hasValueNoCase: return &InterpreterW::dotHasValue;
    case TT_insert: return &InterpreterW::dotInsert;
    case TT_setToVar: return &InterpreterW::dotSetToVar;
    case TT_trim:
    case TT_ltrim:
    case TT_rtrim:
    case TT_collapseSpaces:
    case TT_toLower:
    case TT_toUpper:
    case TT_toInt:
    case TT_toFloat:
    case TT_reset:
    case TT_unset:
    case TT_resetArray:
    case TT_resetInt:
    case TT_resetString:
    case TT_resetStringSetCase:
    // The conversions offered here are not the same set as in the built-in table:
    // TT_collapseSpaces exists only as a dot-function, while TT_toString has no entry here and so
    // gives null.
    case TT_resetStringSetNoCase: return &InterpreterW::dotModify;
    // As with the built-ins, null stands for a code without a handler and must be tested before
    // the call.
    default: return nullptr;
    }
}
