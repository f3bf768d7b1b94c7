// The tokenizer: lexer, classification, the load-time passes and the function
// index.  Every pass is linear in the number of tokens: deleted tokens leave
// empty slots that the compaction pass removes in one sweep, and the else-chain
// pass looks braces up in a table built once.
#include "script/KyProgramStore.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "base/strings/KyStuffText.h"
#include "base/values/VariableStore.h"
#include "platform/KyCrt.h"
#include "script/ScriptErrors.h"
#include "script/ScriptText.h"

using scripttext::isHighSurrogate;
using scripttext::isLowSurrogate;

using namespace KyToken;

namespace {

std::shared_ptr<KyProgramStore> makeProgramStore() { return std::make_shared<KyProgramStore>(); }

// Only these four characters separate tokens. A form feed, for instance, isn't skipped: it reaches
// the operator switch in getToken and is reported there as an unknown character.
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Letters are whatever kycrt::iswalpha accepts, so names aren't limited to ASCII. Digits count in
// isWordChar only, which is why "a1" is one word while "1a" splits into a number and a word.
bool isWordStart(char16_t c) { return c == u'_' || kycrt::iswalpha(c); }
bool isWordChar(char16_t c) { return c == u'_' || kycrt::iswalpha(c) || kycrt::iswdigit(c); }

using Table = std::unordered_map<std::u16string_view, int32_t>;

// Built once, read-only afterwards (function-local statics initialise safely
// on any thread).
const Table &operatorTable()
{
    // The keys are views of string literals, which live as long as the program, so the table needs
    // no copies. Two spellings may share a type: "<>" and "!=" are one operator, and "$" and "#"
    // are both variable markers. getToken decides how many characters form an operator, so a new
    // operator needs a case there as well as an entry here.
    static const Table table = {
        {u"=", TT_Assign},
        {u"&=", TT_AndAssign},
        {u"<<=", TT_ShlAssign},
        {u"|=", TT_OrAssign},
        {u">>=", TT_ShrAssign},
        {u"^=", TT_XorAssign},
        {u"/=", TT_DivAssign},
        {u"-=", TT_SubAssign},
        {u"%=", TT_ModAssign},
        {u"*=", TT_MulAssign},
        {u"+=", TT_AddAssign},
        {u"*", TT_Mul},
        {u"&", TT_BitAnd},
        {u"<<", TT_Shl},
        {u"|", TT_BitOr},
        {u">>", TT_Shr},
        {u"^", TT_BitXor},
        {u"/", TT_Div},
        {u"-", TT_Minus},
        {u"%", TT_Mod},
        {u".", TT_Dot},
        {u"+", TT_Plus},
        {u"--", TT_Decrement},
        {u"++", TT_Increment},
        {u"==", TT_Equal},
        {u">", TT_Greater},
        {u">=", TT_GreaterEqual},
        {u"===", TT_Identical},
        {u"!==", TT_NotIdentical},
        {u"!=", TT_NotEqual},
        {u"<>", TT_NotEqual},
        {u"<", TT_Less},
        {u"<=", TT_LessEqual},
        {u"!", TT_Not},
        {u"&&", TT_And},
        {u"||", TT_Or},
        {u"=>", TT_Arrow},
        {u",", TT_Comma},
        {u"{", TT_LeftBrace},
        {u"(", TT_LeftPar},
        {u"[", TT_LeftBracket},
        {u"}", TT_RightBrace},
        {u")", TT_RightPar},
        {u"]", TT_RightBracket},
        {u";", TT_Semicolon},
        {u"$", TT_VarMarker},
        {u"#", TT_VarMarker},
        {u":", TT_Word},
    };
    return table;
}

const Table &keywordTable()
{
    // Matching is exact, including case: "Trim" is an ordinary word while "trim" is 157. "stripos"
    // and "getStringStartIndex" share 145 and can't be told apart by type afterwards. dropsLeftPar
    // repeats some of these codes as plain numbers, so changing a code here means changing it
    // there too.
    static const Table table = {
        {u"ShellExecute", 53},
        {u"array", 55},
        {u"array_search", 56},
        {u"arrayLength", 57},
        {u"beginsWithCase", 58},
        {u"beginsWithNoCase", 59},
        {u"checkArray", 60},
        {u"checkArrayKeys", 61},
        {u"checkString", 62},
        {u"checkStringEx", 63},
        {u"checkVersion", 64},
        {u"clearCookies", 65},
        {u"collapseSpaces", 66},
        {u"convertString", 67},
        {u"convertStringEx", 68},
        {u"date", 70},
        {u"decodeUrl", 71},
        {u"deleteFile", 72},
        {u"dissect", 73},
        {u"do", 74},
        {u"else", 75},
        {u"elseif", 76},
        {u"encodeUrl", 77},
        {u"endsWithCase", 78},
        {u"endsWithNoCase", 79},
        {u"eval", 80},
        {u"existsFile", 81},
        {u"existsFolder", 82},
        {u"for", 83},
        {u"function", 84},
        {u"getFileInfo", 86},
        {u"getHashString", 87},
        {u"getMidString", 88},
        {u"getSourceLine", 89},
        {u"getStringBetween", 90},
        {u"getValueFloat", 91},
        {u"getValueInt", 92},
        {u"getValueString", 93},
        {u"hasValue", 94},
        {u"hasValueNoCase", 95},
        {u"htmlspecialchars", 96},
        {u"if", 97},
        {u"insert", 98},
        {u"isArray", 99},
        {u"isDefined", 101},
        {u"isDestructiveFunctionsEnabled", 102},
        {u"isEmpty", 103},
        {u"isEmpty2", 104},
        {u"isInt", 105},
        {u"isNotEmpty", 106},
        {u"isNotSet", 107},
        {u"isSet", 108},
        {u"isSetAny", 109},
        {u"isString", 110},
        {u"isZero", 112},
        {u"json_decode", 113},
        {u"json_encode", 114},
        {u"lastIndex", 115},
        {u"ltrim", 116},
        {u"matchCase", 117},
        {u"matchNoCase", 118},
        {u"matchNumber", 119},
        {u"matchRegEx", 120},
        {u"playSound", 121},
        {u"pluralize", 122},
        {u"random", 123},
        {u"readFile", 124},
        {u"replaceRegEx", 125},
        {u"replaceStringCase", 126},
        {u"replaceStringNoCase", 127},
        {u"reset", 128},
        {u"resetArray", 129},
        {u"resetInt", 130},
        {u"resetLinkCache", 131},
        {u"resetStringSetCase", 132},
        {u"resetStringSetNoCase", 133},
        {u"resetString", 134},
        {u"return", 135},
        {u"rtrim", 136},
        {u"setInt", 138},
        {u"setPriority", 139},
        {u"setToVar", 140},
        {u"sleep", 141},
        {u"strcmp", 142},
        {u"stricmp", 143},
        {u"stringLength", 144},
        {u"stripos", 145},
        {u"getStringStartIndex", 145},
        {u"strlen", 146},
        {u"strncmp", 147},
        {u"strnicmp", 148},
        {u"strpos", 149},
        {u"time", 150},
        {u"toFloat", 151},
        {u"toInt", 152},
        {u"toLower", 153},
        {u"toString", 154},
        {u"toStringF", 155},
        {u"toUpper", 156},
        {u"trim", 157},
        {u"unDefine", 158},
        {u"unset", 159},
        {u"while", 160},
        {u"writeFile", 161},
        {u"CurrentTarget", TT_CurrentTarget},
        {u"CurrentTargetWithRedirect", TT_CurrentTargetWithRedirect},
        {u"ProgressMessage", TT_ProgressMessage},
        {u"addTarget", TT_addTarget},
        {u"addTarget_ASync", TT_addTarget_ASync},
        {u"getEngineVar", TT_getEngineVar},
    };
    return table;
}

const Table &constantTable()
{
    // Several names share a value, which does no harm because lookups only go from name to number.
    // Values must stay zero or above, since classifyToken takes -1 to mean that the word is no
    // constant.
    static const Table table = {
        {u"TRUE", 1},
        {u"true", 1},
        {u"t", 1},
        {u"FALSE", 0},
        {u"false", 0},
        {u"f", 0},
        {u"MSG_WARNING", 8},
        {u"MSG_ERROR", 16},
        {u"MSG_COMMENT", 32},
        {u"MSG_MESSAGE", 64},
        {u"MSGBOX_INFORMATION", 1},
        {u"MSGBOX_ERROR", 2},
        {u"MSGBOX_WARNING", 4},
        {u"MSGBOX_YESNOQUESTION", 128},
        {u"SET_ATTRIBUTE", 1},
        {u"SET_ATTVALUE", 2},
        {u"SET_ATTANDATTVALUE", 3},
        {u"SET_NOCASECHECK", 4},
        {u"SET_NOVALUEREQUIRED", 8},
    };
    return table;
}

int32_t lookup(const Table &table, const StrStore &text, int32_t otherwise)
{
    // The view borrows the token's characters for the length of the search, so looking up a word
    // allocates nothing.
    const auto it = table.find(std::u16string_view(text.c_str(), text.length()));
    return it == table.end() ? otherwise : it->second;
}

// Built-ins whose readers take their arguments directly: the "(" after a call goes.
bool dropsLeftPar(int32_t type)
{
    // The codes are those of keywordTable: 58 is "beginsWithCase" and 145 covers both "stripos"
    // and "getStringStartIndex". Only the "(" goes; the ")" stays in the list and still ends the
    // arguments. "strlen" (146) isn't listed and keeps both.
    switch (type) {
    case 58:
    case 59:
    case 62:
    case 63:
    case 78:
    case 79:
    case 87:
    case 88:
    case 90:
    case 108:
    case 109:
    case 118:
    case 119:
    case 142:
    case 143:
    case 145:
    case 147:
    case 148:
    case 151:
    case 152:
    case 153:
    case 154:
    case 155:
    case 156: return true;
    default: return false;
    }
}

bool isTwoOperandCode(int32_t type)
{
    // The ranges rely on the numeric order of the TT_ constants, so a type inserted between two
    // bounds becomes a two-operand operator without any change here. typePass asks this question
    // before its TT_Plus branch, so a plus inside the ranges would no longer get its string
    // literals joined.
    return (type >= TT_Mul && type <= TT_BitXor) || type == TT_Equal || (type >= TT_Div && type <= TT_Identical) ||
           type == TT_NotEqual || (type >= TT_Less && type <= TT_Mod);
}

// Decimal or hexadecimal digits to a 32-bit value, saturating at its limits.
int32_t saturatingValue(const char16_t *p, const char16_t *end, int base)
{
    // 64 bits leave room for one more step: v is at most 2147483647 when a digit is added, and
    // sixteen times that plus 15 still fits. "2147483648" gives 2147483647, and so does
    // "0xFFFFFFFF", which doesn't become -1. The callers pass digits of the given base only; an
    // empty range gives 0.
    int64_t v = 0;
    for (; p < end; ++p) {
        const char16_t c = *p;
        const int d = hexDigitValue(c);
        v = v * base + d;
        if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    }
    return int32_t(v);
}

// -v with 32-bit wrap-around, without signed overflow.
int64_t negate32(int64_t v) { return int64_t(int32_t(uint32_t(0) - uint32_t(int32_t(v)))); }

} // namespace

// Gives VariableStore the function that makes program stores, so that code can create one through
// the factory. The constructor calls this as well, so repeated calls are normal: the first
// installs the factory, and threads arriving meanwhile wait until that is done.
void registerScriptLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { VariableStore::setProgramStoreFactory(&makeProgramStore); });
}

// ---- life cycle -----------------------------------------------------------------

KyProgramStore::KyProgramStore() { registerScriptLibrary(); }

KyProgramStore::~KyProgramStore() = default;

// Lets go of the program, not necessarily destroying it: the token list and its companions are
// shared, so a store that took them through copy_AsChild keeps them alive. An error store set by
// useErrorStore isn't owned here, so it is neither freed nor forgotten, whatever the flags.
void KyProgramStore::deleteStuff(unsigned flags)
{
    tokens.reset();
    functionIndex.reset();
    functionNext.reset();
    source.reset();
    sourceMap.reset();
    tokenCount = 0;
    currentTokenIndex = 0;
    if (!(flags & KEEP_ERROR_STORE)) {
        // The comparison has to come before the reset below; otherwise errorStore would be left
        // pointing at the freed object.
        if (errorStore == m_ownErrorStore.get()) errorStore = nullptr;
        m_ownErrorStore.reset();
    }
}

// The child shares the parent's tokens, index and source instead of copying them, but has its own
// position and stop state, so both can run through one program independently. Its error store
// stays as it was. The argument must be another store, because deleteStuff clears this one before
// anything is read from it.
void KyProgramStore::copy_AsChild(const KyProgramStore &other)
{
    deleteStuff(KEEP_ERROR_STORE);
    tokens = other.tokens;
    functionIndex = other.functionIndex;
    functionNext = other.functionNext;
    source = other.source;
    sourceMap = other.sourceMap;
    tokenCount = other.tokenCount;
    currentTokenIndex = 0;
    stopState = false;
}

// The store passed in is only borrowed and must outlive its use here. Null switches back to the
// store's own one, which is created at that moment if it doesn't exist yet.
void KyProgramStore::useErrorStore(ErrorStore2 *store) { errorStore = store ? store : ownErrorStore(); }

ErrorStore2 *KyProgramStore::ownErrorStore()
{
    if (!m_ownErrorStore) m_ownErrorStore = std::make_unique<ErrorStore2>();
    return m_ownErrorStore.get();
}

// ---- lexer ------------------------------------------------------------------------

bool KyProgramStore::getToken(StrStore &token, uint32_t &lexicalFlags, int64_t &position, StrStoreEx &src, int mode)
{
    (void)mode; // always 1: the one lexing mode
    token.reset();
    lexicalFlags = 0;
    // Set in advance so that the failing returns below needn't do it: whenever getToken returns
    // false, tokenWord says LexError.
    src.tokenWord = LexError;
    if (isError()) return false;
    const char16_t *s = src.c_str();
    const int64_t n = int64_t(src.length());
    int64_t p = int64_t(src.parsePosition);
    // Spaces and comments may alternate in any number, so after each comment the loop starts
    // again. A line comment stops at the line break, which the next round skips as a space.
    for (;;) {
        while (p < n && isSpace(s[p]))
            ++p;
        if (p + 1 < n && s[p] == u'/' && s[p + 1] == u'/') {
            while (p < n && s[p] != u'\n' && s[p] != u'\r')
                ++p;
            continue;
        }
        if (p + 1 < n && s[p] == u'/' && s[p + 1] == u'*') {
            int64_t q = p + 2;
            while (q + 1 < n && !(s[q] == u'*' && s[q + 1] == u'/'))
                ++q;
            if (q + 1 >= n) {
                setErrorAtPosition(ScriptError::UnclosedComment,
                                   StrStore(u"cannot find the end of a comment; looking for '*/'"), p);
                src.parsePosition = uint64_t(n);
                return false;
            }
            p = q + 2;
            continue;
        }
        break;
    }
    // The position is that of the token's first character, after any spaces and comments, and
    // tokenize_Main stores it in the token.
    position = p;
    int32_t kind = LexEnd;
    // Reached when only a comment was left, as in "a; // done": the ";" wasn't flagged as last
    // because text still followed it. The result is a successful, empty token, which classifyToken
    // deletes later.
    if (p >= n) {
        lexicalFlags |= LF_Last;
        src.parsePosition = uint64_t(p);
        src.tokenWord = kind;
        return true;
    }
    const int64_t start = p;
    const char16_t c = s[p];
    if (isWordStart(c)) {
        ++p;
        while (p < n && isWordChar(s[p]))
            ++p;
        kind = LexWord;
        token.setStringAndStringLength_NoTerminatingNull(s + start, size_t(p - start));
    } else if (isAsciiDigit(c) || (c == u'.' && p + 1 < n && isAsciiDigit(s[p + 1]))) {
        if (c == u'0' && p + 1 < n && (s[p + 1] == u'x' || s[p + 1] == u'X')) {
            p += 2;
            while (p < n && isAsciiHexDigit(s[p]))
                ++p;
        } else {
            // Dots are taken without counting, so "1.2.3" is one token. Whether the text is an
            // integer or a float is decided in classifyNumber.
            while (p < n && (isAsciiDigit(s[p]) || s[p] == u'.'))
                ++p;
            if (p < n && (s[p] == u'e' || s[p] == u'E')) {
                // The exponent is read ahead and taken only if a digit follows. "1e+5" is one
                // number, whereas "2em" gives the number 2 and then the word "em".
                int64_t q = p + 1;
                if (q < n && (s[q] == u'+' || s[q] == u'-')) ++q;
                if (q < n && isAsciiDigit(s[q])) {
                    p = q;
                    while (p < n && isAsciiDigit(s[p]))
                        ++p;
                }
            }
        }
        kind = LexNumber;
        token.setStringAndStringLength_NoTerminatingNull(s + start, size_t(p - start));
    } else if (c == u'"' || c == u'\'') {
        bool escaped = false;
        ++p;
        while (p < n && s[p] != c) {
            // The character after a backslash is skipped unseen, so an escaped quote doesn't end
            // the string. A backslash as the last character of the source moves p past n, which
            // the test after the loop treats as an unclosed string.
            if (s[p] == u'\\') {
                escaped = true;
                p += 2;
            } else {
                ++p;
            }
        }
        if (p >= n) {
            setErrorAtPosition(ScriptError::UnclosedString, StrStore(u"missing closing quotation mark for a string"),
                               start);
            src.parsePosition = uint64_t(n);
            return false;
        }
        // The stored text has no quotation marks, so the string "if" and the keyword if look alike
        // from here on. LF_Quoted is the difference, which is why the later passes ask isQuoted()
        // before they trust a type or a first character.
        lexicalFlags |= LF_Quoted | (c == u'"' ? LF_DoubleQuote : 0);
        const char16_t *body = s + start + 1;
        const int64_t len = p - start - 1;
        ++p;
        kind = LexString;
        if (!escaped) {
            token.setStringAndStringLength_NoTerminatingNull(body, size_t(len));
        } else {
            // An escape turns two characters into one, so the result is never longer than the
            // body.
            token.reserve(size_t(len) + 1);
            for (int64_t k = 0; k < len; ++k) {
                char16_t ch = body[k];
                if (ch == u'\\' && k + 1 < len) {
                    const char16_t e = body[k + 1];
                    char16_t out = 0;
                    // Double quotes know the control escapes, single quotes only the backslash and
                    // the single quote. An escape that isn't known leaves out at 0 and the
                    // backslash is kept: "\d" remains two characters, and so does '\n'.
                    if (c == u'"') {
                        switch (e) {
                        case u'"':
                        case u'\'':
                        case u'\\': out = e; break;
                        case u'a': out = 7; break;
                        case u'b': out = 8; break;
                        case u'f': out = 12; break;
                        case u'n': out = 10; break;
                        case u'r': out = 13; break;
                        case u't': out = 9; break;
                        default: break;
                        }
                    } else if (e == u'\\' || e == u'\'') {
                        out = e;
                    }
                    if (out) {
                        token << out;
                        ++k;
                        continue;
                    }
                }
                token << ch;
            }
        }
    } else {
        // The longest operator wins: ">>=" is one token, not ">>" and "=". Past the end of the
        // source n1 and n2 are 0, which matches no operator character. Each text cut out here has
        // an entry in operatorTable except "@", which classifyToken removes. A length still 0
        // after the switch means that the character starts no token.
        int64_t len = 0;
        const char16_t n1 = p + 1 < n ? s[p + 1] : 0;
        const char16_t n2 = p + 2 < n ? s[p + 2] : 0;
        switch (c) {
        case u'!': len = n1 == u'=' ? (n2 == u'=' ? 3 : 2) : 1; break;
        case u'%':
        case u'*':
        case u'^': len = n1 == u'=' ? 2 : 1; break;
        case u'&': len = (n1 == u'&' || n1 == u'=') ? 2 : 1; break;
        case u'|': len = (n1 == u'|' || n1 == u'=') ? 2 : 1; break;
        case u'+': len = (n1 == u'+' || n1 == u'=') ? 2 : 1; break;
        case u'-': len = (n1 == u'-' || n1 == u'=') ? 2 : 1; break;
        case u'/': len = n1 == u'=' ? 2 : 1; break;
        case u'<':
            if (n1 == u'=' || n1 == u'>')
                len = 2;
            else if (n1 == u'<')
                len = n2 == u'=' ? 3 : 2;
            else
                len = 1;
            break;
        case u'>':
            if (n1 == u'=')
                len = 2;
            else if (n1 == u'>')
                len = n2 == u'=' ? 3 : 2;
            else
                len = 1;
            break;
        case u'=':
            if (n1 == u'>')
                len = 2;
            else if (n1 == u'=')
                len = n2 == u'=' ? 3 : 2;
            else
                len = 1;
            break;
        case u'#':
        case u'$':
        case u'(':
        case u')':
        case u',':
        case u':':
        case u';':
        case u'@':
        case u'[':
        case u']':
        case u'{':
        case u'}':
        case u'.': len = 1; break;
        default: break;
        }
        if (len == 0) {
            StrStore msg(u"cannot determine token type in source \"");
            // A character outside the basic plane takes two UTF-16 units, and both have to be in
            // the excerpt or the message would show half a character.
            int64_t width = isHighSurrogate(c) && p + 1 < n && isLowSurrogate(s[p + 1]) ? 2 : 1;
            excerptAt(msg, p, width);
            msg << u'"';
            setErrorAtPosition(ScriptError::UnknownCharacter, msg, p);
            src.parsePosition = uint64_t(p);
            return false;
        }
        p += len;
        kind = LexOperator;
        token.setStringAndStringLength_NoTerminatingNull(s + start, size_t(len));
    }
    // Spaces after the token are consumed now so that the last token can carry LF_Last itself and
    // tokenize_Main stops without asking for an empty one.
    while (p < n && isSpace(s[p]))
        ++p;
    if (p >= n) lexicalFlags |= LF_Last;
    src.parsePosition = uint64_t(p);
    src.tokenWord = kind;
    return true;
}

// ---- pass 1: lexing and classification ---------------------------------------------

bool KyProgramStore::tokenize(const KyStuff::StringBase &text, unsigned flags)
{
    // The passes depend on their order. Main works on a list with gaps, Compact closes them, and
    // Finalize and the function index then look at neighbours by plain index without testing for
    // empty slots. Each pass runs only if the ones before it left no error. Exceptions don't leave
    // this method: they become script errors with position -1, as they belong to no place in the
    // text.
    try {
        tokenize_Main(text);
        if (!isError()) tokenize_Compact();
        if (!isError()) tokenize_Finalize();
        if ((flags & TOKENIZE_WITH_FUNCTION_INDEX) && !isError()) rebuildFunctionIndex();
    } catch (const EOutOfMemoryError &e) {
        setErrorAtPosition(ScriptError::OutOfMemory, StrStore(e.message()), -1);
    } catch (const std::bad_alloc &) {
        setErrorAtPosition(ScriptError::OutOfMemory, StrStore(u"out of memory"), -1);
    } catch (const Exception &e) {
        setErrorAtPosition(ScriptError::InternalFault, StrStore(e.message()), -1);
    }
    return !isError();
}

// Slots keep their numbers when one is emptied. The bracket stacks and the partner indexes stored
// in tokens therefore remain valid until tokenize_Compact renumbers them.
void KyProgramStore::deleteSlot(int64_t i) { tokens->setPointerNew(nullptr, uint64_t(i), false, 0); }

// This and nextLive step over emptied slots, so that during the first pass "the token before"
// means the nearest one that still exists. Both return -1 if there is none.
int64_t KyProgramStore::prevLive(int64_t i) const
{
    for (--i; i >= 0; --i)
        if (tokens->items[i]) return i;
    return -1;
}

int64_t KyProgramStore::nextLive(int64_t i) const
{
    for (++i; i < tokenCount; ++i)
        if (tokens->items[i]) return i;
    return -1;
}

// Lexes the whole text first and classifies afterwards, because several decisions need the
// neighbouring tokens.
void KyProgramStore::tokenize_Main(const KyStuff::StringBase &text)
{
    if (!errorStore) errorStore = ownErrorStore();
    // An error left from an earlier run must go first: getToken refuses to read while one is set.
    errorStore->setError(0, static_cast<const char16_t *>(nullptr));
    // A new list and a new source are made instead of emptying the old ones, since stores made by
    // copy_AsChild may still be using those.
    tokens = std::make_shared<TokenArray>(true);
    functionIndex.reset();
    tokenCount = 0;
    currentTokenIndex = 0;
    stopState = false;
    source = std::make_shared<StrStoreEx>();
    source->setStringAndStringLength(text.c_str(), int64_t(text.length()));
    source->parsePosition = 0;
    if (text.isEmpty()) return;

    // One token per about four characters is typical; reserving avoids regrowing on big programs.
    tokens->reserve(text.length() / 4 + 16);
    for (;;) {
        auto t = std::make_unique<KyTokenClass>();
        uint32_t lexicalFlags = 0;
        int64_t position = 0;
        // On an error the unfinished token is freed with t; the ones before it stay in the list
        // until the next run or deleteStuff.
        if (!getToken(t->text, lexicalFlags, position, *source, 1)) break;
        t->lexicalFlags = lexicalFlags;
        t->position = position;
        t->setFirstChars();
        tokens->add(t.release());
        if (lexicalFlags & LF_Last) break;
    }
    // nextLive stops at tokenCount, so the count must be set before any classification.
    tokenCount = int64_t(tokens->size());
    if (isError()) return;

    // The stacks hold the slots of brackets still open, innermost at the back. Square brackets are
    // not matched in this pass.
    std::vector<int64_t> parStack;
    std::vector<int64_t> braceStack;
    for (int64_t i = 0; i < tokenCount && !isError(); ++i)
        if (tokens->items[i]) classifyToken(i, parStack, braceStack);
    if (isError()) return;
    // What remains was never closed. The front entry is the earliest such bracket, and the error
    // is reported there instead of at the end of the program.
    if (!braceStack.empty()) {
        setErrorAtToken(ScriptError::UnmatchedLeftBrace,
                        StrStore(u"mismatched curly brackets; found left bracket(s) with no matching right bracket(s)"),
                        tokens->items[braceStack.front()], true);
        return;
    }
    if (!parStack.empty()) {
        setErrorAtToken(ScriptError::UnmatchedLeftPar,
                        StrStore(u"mismatched parenthesis; found left parenthesis with no matching right parenthesis"),
                        tokens->items[parStack.front()], true);
        return;
    }
    // Folding has to come first. typePass deletes the "(" of calls such as "toInt(-5)", and
    // without it the minus would no longer be recognised as a sign. Likewise "getValueInt(-1)"
    // gets its integer list only if -1 is already a single integer token.
    foldNegativeLiterals();
    typePass();
}

void KyProgramStore::classifyToken(int64_t i, std::vector<int64_t> &parStack, std::vector<int64_t> &braceStack)
{
    KyTokenClass &t = *tokens->items[i];
    // Quoted text is settled before anything else, so a string reading "if" or "+" never becomes a
    // keyword or an operator, and an empty string isn't deleted as an empty token.
    if (t.isQuoted()) {
        t.type = TT_String;
        return;
    }
    const char16_t c = t.firstChar;
    // "@" has no effect in the language: "@f()" is left as "f()". The other case is the empty
    // token that getToken returns after a closing comment.
    if (t.text.isEmpty() || c == u'@') {
        deleteSlot(i);
        return;
    }
    // A dot alone is an operator; with more characters behind it, as in ".5", it starts a number.
    if (isAsciiDigit(c) || (c == u'.' && t.text.length() > 1)) {
        classifyNumber(t);
        return;
    }
    if (isWordStart(c)) {
        // Constants are looked up before keywords, and a marker in front doesn't protect the name,
        // so no variable can be called "t" or "f".
        const int32_t constant = lookup(constantTable(), t.text, -1);
        const int64_t prev = prevLive(i);
        const bool marked = prev >= 0 && tokens->items[prev]->type == TT_VarMarker;
        // A marker before a constant is dropped: "$true", "#t" and "t" are all 1.
        if (constant >= 0) {
            t.type = TT_Integer;
            t.hasInteger = 1;
            t.value = constant;
            if (marked) deleteSlot(prev);
            return;
        }
        // The lookup ignores a marker before the word, so in "$time" the name has the type of the
        // built-in. Code that looks for variable names must therefore go by the marker and the
        // first character, as tokenize_Finalize does.
        t.type = lookup(keywordTable(), t.text, TT_Word);
        return;
    }
    t.type = lookup(operatorTable(), t.text, TT_Word);
    switch (t.type) {
    case TT_LeftPar: {
        parStack.push_back(i);
        const int64_t prev = prevLive(i);
        if (prev >= 0) {
            KyTokenClass &word = *tokens->items[prev];
            if (word.firstChar && kycrt::iswalpha(word.firstChar)) {
                // This covers statement words too: in "if (" the if is flagged like a function
                // name. typePass relies on the flag before it removes a parenthesis.
                word.isCall = 1;
                const int64_t dot = prevLive(prev);
                // The dot was classified before anyone knew what followed the name, so it is
                // corrected here: in ".b(" it becomes TT_DotCall, in ".b" alone it stays TT_Dot.
                if (dot >= 0 && tokens->items[dot]->type == TT_Dot) tokens->items[dot]->type = TT_DotCall;
            }
        }
        break;
    }
    case TT_RightPar:
        if (parStack.empty()) {
            setErrorAtToken(
                ScriptError::UnmatchedRightPar,
                StrStore(u"mismatched parenthesis; found right parenthesis with no matching left parenthesis(s)"), &t,
                true);
            return;
        }
        // The opening bracket learns where its closing one is, not the other way round. TF_Partner
        // marks the value as a slot index, which tells tokenize_Compact to renumber it. Braces are
        // linked the same way below, and tokenize_Finalize_elseif jumps over blocks by that link.
        tokens->items[parStack.back()]->value = i;
        tokens->items[parStack.back()]->flags |= TF_Partner;
        parStack.pop_back();
        break;
    case TT_LeftBrace: braceStack.push_back(i); break;
    case TT_RightBrace:
        if (braceStack.empty()) {
            setErrorAtToken(
                ScriptError::UnmatchedRightBrace,
                StrStore(u"mismatched curly brackets; found right bracket(s) with no matching left bracket(s)"), &t,
                true);
            return;
        }
        tokens->items[braceStack.back()]->value = i;
        tokens->items[braceStack.back()]->flags |= TF_Partner;
        braceStack.pop_back();
        break;
    case TT_Equal:
    case TT_NotEqual:
    case TT_NotIdentical: t.flags |= TF_Comparison | TF_Binary; break;
    case TT_And:
    case TT_Or:
    case TT_Not: t.flags |= TF_Logical | TF_Binary; break;
    default:
        if (c == u'<' || c == u'>') t.flags |= TF_Comparison | TF_Binary;
        break;
    }
}

void KyProgramStore::classifyNumber(KyTokenClass &t)
{
    const char16_t *s = t.text.c_str();
    const size_t n = t.text.length();
    const char16_t *end = s + n;
    auto allDigits = [](const char16_t *p, const char16_t *e) {
        for (; p < e; ++p)
            if (!isAsciiDigit(*p)) return false;
        return true;
    };
    auto setFloat = [&t, s] {
        t.type = TT_Float;
        t.extraRecord().floatValue = kycrt::wcstod(s, nullptr);
    };
    if (s[0] == u'.') {
        setFloat();
        return;
    }
    // Without a leading zero the text is an integer if it has digits only; a dot or an exponent
    // makes it a float, so "1e5" is a float although its value is whole.
    if (s[0] != u'0') {
        if (allDigits(s + 1, end)) {
            t.type = TT_Integer;
            t.hasInteger = 1;
            t.value = saturatingValue(s, end, 10);
        } else {
            setFloat();
        }
        return;
    }
    if (n > 2 && (s[1] == u'x' || s[1] == u'X')) {
        t.type = TT_Integer;
        t.hasInteger = 1;
        t.value = saturatingValue(s + 2, end, 16);
        return;
    }
    // A leading zero doesn't mean octal: "010" is ten.
    if (allDigits(s + 1, end)) {
        t.type = TT_Integer;
        t.hasInteger = 1;
        t.value = saturatingValue(s, end, 10);
        return;
    }
    // "0." followed by digits and one dot only
    int dots = 0;
    bool digitsAndDots = true;
    for (const char16_t *p = s + 1; p < end; ++p) {
        if (*p == u'.')
            ++dots;
        else if (!isAsciiDigit(*p))
            digitsAndDots = false;
    }
    if (digitsAndDots && dots == 1) setFloat();
}

// Turns a minus and an integer into one negative integer where the minus can only be a sign: after
// a comma, a "(" or an operator flagged as comparison or logical. In "f(3, -5)" the 5 gets the
// value -5 and the minus disappears, though the token's text still reads "5". In "$a - 5" nothing
// changes, and neither does it after "=" or "return", where the minus remains a token of its own.
void KyProgramStore::foldNegativeLiterals()
{
    for (int64_t i = 0; i < tokenCount; ++i) {
        KyTokenClass *minus = tokens->items[i];
        if (!minus || minus->type != TT_Minus) continue;
        const int64_t next = nextLive(i);
        if (next < 0 || tokens->items[next]->type != TT_Integer) continue;
        const int64_t prev = prevLive(i);
        if (prev < 0) continue;
        const KyTokenClass &p = *tokens->items[prev];
        if (p.type == TT_Comma || p.type == TT_LeftPar || (p.flags & (TF_Comparison | TF_Logical))) {
            tokens->items[next]->value = negate32(tokens->items[next]->value);
            deleteSlot(i);
        }
    }
}

void KyProgramStore::typePass()
{
    for (int64_t i = 0; i < tokenCount; ++i) {
        KyTokenClass *t = tokens->items[i];
        if (!t || t->isQuoted()) continue;
        const int32_t type = t->type;
        if (isTwoOperandCode(type)) {
            t->flags |= TF_Binary;
            // Only these two operators take their literal along as a child; see the conditions in
            // the method.
            if (type == TT_Equal || type == TT_NotEqual) tokenize_GetSingleStringArg2(i);
        } else if (type == TT_Plus) {
            const int64_t prev = prevLive(i);
            const int64_t next = nextLive(i);
            // Literals are joined at load time, from left to right. In "a" + "b" + "c" the first
            // plus leaves "ab" in the first slot and empties the next two; the second plus then
            // finds "ab" before it and makes "abc".
            if (prev >= 0 && next >= 0 && tokens->items[prev]->isQuoted() && tokens->items[next]->isQuoted()) {
                tokens->items[prev]->text << tokens->items[next]->text;
                // The first characters are kept separately from the text and may have changed, for
                // instance if the left literal was empty.
                tokens->items[prev]->setFirstChars();
                deleteSlot(next);
                deleteSlot(i);
            } else {
                t->flags |= TF_Binary;
            }
        } else if (dropsLeftPar(type)) {
            if (t->isCall) {
                const int64_t next = nextLive(i);
                if (next >= 0 && tokens->items[next]->type == TT_LeftPar) deleteSlot(next);
            }
        } else if (type == TT_elseif) {
            // -1 means that the end of the chain isn't known yet. TF_Partner stays off, so
            // tokenize_Compact leaves the value alone; tokenize_Finalize looks for the -1 and
            // fills in the real index.
            t->value = -1;
        } else if (type == TT_getValueInt || type == TT_getValueString) {
            tokenize_GetIntParamList(i);
        } else if (type == TT_setToVar && t->isCall) {
            // The first argument is left as a bare name: "setToVar($x" becomes "setToVar(x".
            const int64_t par = nextLive(i);
            const int64_t marker = par >= 0 ? nextLive(par) : -1;
            if (marker >= 0 && tokens->items[marker]->type == TT_VarMarker) deleteSlot(marker);
        }
    }
}

// Hangs a literal on the right of "==" or "!=" under the operator itself, provided that the
// comparison ends there. In "if ($a == "x")" the literal is followed by ")" and is moved; in "$a
// == "x" && $b" it stays in the list.
void KyProgramStore::tokenize_GetSingleStringArg2(int64_t i)
{
    const int64_t lit = nextLive(i);
    if (lit < 0 || tokens->items[lit]->type != TT_String) return;
    const int64_t after = nextLive(lit);
    if (after < 0) return;
    const int32_t afterType = tokens->items[after]->type;
    if (afterType != TT_LeftBrace && afterType != TT_RightPar) return;
    KyTokenClass *t = tokens->items[i];
    t->child.reset(tokens->items[lit]);
    // The token now belongs to the operator, so the slot is cleared directly and the list marked
    // sparse by hand, instead of calling deleteSlot on a token that is still needed.
    tokens->items[lit] = nullptr;
    tokens->sparse = true;
    t->flags |= TF_Child;
}

// Collects the leading integer arguments into a list on the function's token. "getValueInt(1, 2)"
// becomes a lone token with the list 1, 2 and TF_IntParamList, both parentheses gone. With
// "getValueInt(1, $x)" the list is just 1; the parentheses and "$x" stay, and the flag is not set.
void KyProgramStore::tokenize_GetIntParamList(int64_t i)
{
    const int64_t par = nextLive(i);
    if (par < 0 || tokens->items[par]->type != TT_LeftPar) return;
    KyTokenClass *fn = tokens->items[i];
    auto &record = fn->extraRecord();
    record.intList = std::make_unique<IntStoreW>();
    int64_t arg = nextLive(par);
    while (arg >= 0 && tokens->items[arg]->type == TT_Integer) {
        const int64_t sep = nextLive(arg);
        if (sep < 0) break;
        const int32_t sepType = tokens->items[sep]->type;
        // An integer counts only if it is the whole argument. In "getValueInt(1 + $x)" the 1 is
        // followed by a plus, so nothing is taken.
        if (sepType != TT_Comma && sepType != TT_RightPar) break;
        record.intList->push_back(int(tokens->items[arg]->value));
        deleteSlot(arg);
        deleteSlot(sep);
        if (sepType == TT_RightPar) {
            // The "(" goes only together with its ")". If it stayed alone, its partner index would
            // point at an empty slot and tokenize_Compact would throw.
            deleteSlot(par);
            fn->flags |= TF_IntParamList;
            break;
        }
        arg = nextLive(sep);
    }
    // An existing list thus has at least one entry; without leading integers there is none at all.
    if (record.intList->size() == 0) record.intList.reset();
}

// ---- pass 2: compaction -----------------------------------------------------------

void KyProgramStore::tokenize_Compact()
{
    const int64_t n = tokenCount;
    // Entry i is the number of empty slots before slot i, so an old index minus its entry is the
    // new index.
    std::vector<int64_t> deletedBefore(size_t(n) + 1, 0);
    int64_t deleted = 0;
    for (int64_t i = 0; i < n; ++i) {
        deletedBefore[size_t(i)] = deleted;
        if (!tokens->items[i]) ++deleted;
    }
    // Indexes are corrected while the tokens are still in their old slots, because both the check
    // and the table go by old numbers. Take "f(-5)" with the minus folded away: "(" in slot 1
    // points to slot 4, one slot before that is empty, so the new value is 3.
    for (int64_t i = 0; i < n; ++i) {
        KyTokenClass *t = tokens->items[i];
        // The flag matters because value has other uses: in an integer token it is the number
        // itself and must not be shifted.
        if (!t || !(t->flags & TF_Partner)) continue;
        if (t->value < 0 || t->value >= n || !tokens->items[t->value])
            throw Exception(u"KyProgramStore::tokenize_Compact(): reference to deleted token");
        t->value -= deletedBefore[size_t(t->value)];
    }
    int64_t w = 0;
    // w never gets ahead of i, so no token is overwritten before it has been moved.
    for (int64_t i = 0; i < n; ++i)
        if (tokens->items[i]) tokens->items[w++] = tokens->items[i];
    // The old tail still holds pointers to tokens that were moved forward. Clearing them leaves
    // each token in the list once.
    for (int64_t i = w; i < n; ++i)
        tokens->items[i] = nullptr;
    tokens->sparse = false;
    tokens->inarray = uint64_t(w);
    tokenCount = w;
}

// ---- pass 3: finalising ---------------------------------------------------------

void KyProgramStore::tokenize_Finalize()
{
    for (int64_t i = 1; i < tokenCount && !isError(); ++i) {
        KyTokenClass *t = tokens->items[i];
        KyTokenClass *prev = tokens->items[i - 1];
        if (!t->isQuoted() && (t->type == TT_Comma || t->type == TT_LeftBrace || t->type == TT_RightPar) &&
            prev->isQuoted())
            prev->flags |= TF_LiteralEndsArg;
        // A variable whose use is clear from the next token gets a type of its own: "$x;" or "$x,"
        // is a plain read, "$x =" an assignment. With "$x[" or "$x + 1" the marker keeps its
        // general type.
        if (t->type == TT_VarMarker && i + 2 < tokenCount) {
            const KyTokenClass *word = tokens->items[i + 1];
            if (word->firstChar && isWordStart(word->firstChar)) {
                const KyTokenClass *after = tokens->items[i + 2];
                if (!after->isQuoted()) {
                    const int32_t at = after->type;
                    if (at == TT_Comma || at == TT_LeftBrace || at == TT_RightPar || at == TT_Semicolon)
                        t->type = TT_VarRead;
                    else if (at == TT_Assign)
                        t->type = TT_VarAssign;
                }
            }
        }
        // One call settles a whole chain, so the later elseif tokens in it no longer hold -1 and
        // aren't walked again.
        if (t->type == TT_elseif && !t->isQuoted() && t->value == -1) tokenize_Finalize_elseif(i);
    }
}

// Gives every elseif and else of the chain the index of the chain's last "}", so that the rest can
// be skipped in one jump. For "elseif (c) { } else { }" starting at token 10, the first block
// closes at 15, the else is 16 and its block closes at 18: tokens 10 and 16 both get 18. An else
// directly after an if, without any elseif, isn't touched.
void KyProgramStore::tokenize_Finalize_elseif(int64_t i)
{
    std::vector<int64_t> chain{i};
    int64_t j = i + 1;
    int64_t end = -1;
    for (;;) {
        while (j < tokenCount && tokens->items[j]->type != TT_LeftBrace)
            ++j;
        if (j >= tokenCount) {
            setErrorAtToken(ScriptError::ElseWithoutBlock,
                            StrStore(u"missing token or statement block after 'else' or 'elseif'"),
                            tokens->items[chain.back()], true);
            return;
        }
        // The "{" already holds the index of its "}", so nested blocks are passed over without
        // looking inside.
        end = tokens->items[j]->value;
        const int64_t next = end + 1;
        if (next < tokenCount && !tokens->items[next]->isQuoted() &&
            (tokens->items[next]->type == TT_else || tokens->items[next]->type == TT_elseif)) {
            chain.push_back(next);
            j = next + 1;
            continue;
        }
        break;
    }
    for (const int64_t k : chain) {
        tokens->items[k]->value = end;
        tokens->items[k]->flags |= TF_Partner;
    }
}

// Needs the compacted list, as it reads neighbours without testing for empty slots. Entries are in
// program order, and functions of the same name each get one.
void KyProgramStore::rebuildFunctionIndex()
{
    functionIndex = std::make_shared<FunctionIndex>(true);
    for (int64_t i = 0; i + 1 < tokenCount; ++i) {
        const KyTokenClass *t = tokens->items[i];
        if (t->type != TT_function || t->isQuoted()) continue;
        auto entry = std::make_unique<StrStore_WithCounter>();
        *entry = tokens->items[i + 1]->text;
        // The counter of the entry is used for a position: the token after the name, normally the
        // "(" of the parameters.
        entry->count = uint64_t(i + 2);
        functionIndex->add(entry.get());
        entry.release(); // the index owns it now
    }
    const int64_t n = int64_t(functionIndex->size());
    // For each entry, the next one with the same name, or -1. With functions a, b, a the list is
    // 2, -1, -1.
    auto next = std::make_shared<std::vector<int64_t>>(size_t(n), -1);
    // The keys are views into the names held by the index, which doesn't change while the map
    // exists.
    std::unordered_map<std::u16string_view, int64_t> last;
    for (int64_t e = 0; e < n; ++e) {
        const StrStore_WithCounter *entry = functionIndex->at_Fast(uint64_t(e));
        const auto [it, added] = last.try_emplace(std::u16string_view(entry->c_str(), entry->length()), e);
        if (!added) {
            (*next)[size_t(it->second)] = e;
            it->second = e;
        }
    }
    functionNext = std::move(next);
}

// Finds the first entry of that name at or after start, or -1. To go through all functions of one
// name, pass the last result plus one: with a, b, a, looking for a gives 0 from start 0, then 2
// from start 1, then -1 from start 3. Names are compared exactly, including case.
int64_t KyProgramStore::getFunctionStartIndex(const KyStuff::StringBase &name, int64_t start) const
{
    if (!functionIndex || start < 0) return -1;
    const int64_t n = int64_t(functionIndex->size());
    // The chain helps only if the entry before start has the name asked for, as it does when
    // continuing a search. The size check makes sure that chain and index belong together; in
    // other cases the plain search below gives the answer.
    if (start > 0 && start <= n && functionNext && int64_t(functionNext->size()) == n) {
        // After an entry of the same name: the chain knows the next one.
        const StrStore_WithCounter *before = functionIndex->at_Fast(uint64_t(start - 1));
        if (before->length() == name.length() &&
            std::char_traits<char16_t>::compare(before->c_str(), name.c_str(), name.length()) == 0)
            return (*functionNext)[size_t(start - 1)];
    }
    for (int64_t e = start; e < n; ++e) {
        const StrStore_WithCounter *entry = functionIndex->at_Fast(uint64_t(e));
        if (entry->length() == name.length() &&
            std::char_traits<char16_t>::compare(entry->c_str(), name.c_str(), name.length()) == 0)
            return e;
    }
    return -1;
}

// The entry must be a result of getFunctionStartIndex other than -1; neither the index nor the
// range is checked here.
int64_t KyProgramStore::getFunctionTokenIndexFast(int64_t entry) const
{
    return int64_t(functionIndex->at_Fast(uint64_t(entry))->count);
}

// Lets code outside this source apply the same rule as typePass when it has to know whether a call
// still has its "(".
bool KyProgramStore::dropsLeftParenthesis(int32_t type) { return dropsLeftPar(type); }
