// The argument readers every built-in shares, the dot-functions that query
// or change a value in place, and the built-ins that work on variables as
// such (isDefined, isSet, isSetAny, unDefine, unset, json_decode,
// json_encode).
#include "base/strings/KyStuffText.h"
#include "platform/KyCrt.h"
#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

// A null token gives false, so callers can pass the result of peekToken straight in.
bool isPlain(const KyTokenClass *t, int32_t type) { return t && t->type == type && !t->isQuoted(); }

// A value empty in the sense of isEmpty; with blankIsEmpty a string of white
// space (no-break space included) also counts.
bool isEmptyValue(const VariableStore &v, bool blankIsEmpty)
{
    // Numbers are empty when they are zero, strings only by their length: the integer 0 is empty,
    // the string "0" is not. A type without its own case, such as the two set types, is not empty.
    switch (v.dataType) {
    case VariableStore::DATATYPE_UNDEFINED: return true;
    case VariableStore::DATATYPE_INT: return v.getInt() == 0;
    case VariableStore::DATATYPE_FLOAT: return v.getFloat() == 0.0;
    case VariableStore::DATATYPE_ARRAY: return v.arrayLength() == 0;
    case VariableStore::DATATYPE_STRING: {
        if (!v.text || v.text->isEmpty()) return true;
        if (!blankIsEmpty) return false;
        for (const char16_t *c = v.text->c_str(); *c; ++c)
            if (!kycrt::iswspace(*c) && *c != u'\u00A0') return false;
        return true;
    }
    default: return false;
    }
}

} // namespace

// ---- argument readers ------------------------------------------------------------------

const StrStore *InterpreterW::stringVariableArgument(KyProgramStore &p)
{
    // A fast read ends its argument: the variable's text is the argument's string form.
    const KyTokenClass *marker = p.peekToken();
    // Each refusal leaves currentTokenIndex where it was, so getString can still evaluate the same
    // argument in full. The name sits in the token after the marker, hence the check that index +
    // 1 lies inside tokenCount.
    if (!marker || marker->type != TT_VarRead || p.stopState || p.isError() || p.currentTokenIndex + 1 >= p.tokenCount)
        return nullptr;
    const VariableStoreWithName *v = lookupVariable(*p.tokenAt(p.currentTokenIndex + 1), false);
    if (!v || !v->isString() || !v->text) return nullptr;
    // Steps over the marker and the name. The returned pointer is the variable's own text, so it
    // must be used before anything changes or removes that variable.
    p.currentTokenIndex += 2;
    return v->text.get();
}

// False means that the shape did not match and no token was consumed, so the caller must evaluate
// the argument the ordinary way. True means the tokens were taken, even when a charge failed;
// length then keeps the value the caller gave it.
bool InterpreterW::joinedLength(KyProgramStore &p, int64_t &length)
{
    // "$a + $b" ending the argument, both strings: the join's length without
    // the join, charged as the walk charges the two reads and the join.
    const int64_t at = p.currentTokenIndex;
    if (!m_compiledForms || at + 5 >= p.tokenCount || p.stopState || p.isError()) return false;
    const KyTokenClass *marker = p.tokenAt(at);
    const KyTokenClass *plus = p.tokenAt(at + 2);
    const KyTokenClass *read = p.tokenAt(at + 3);
    // The six tokens from at are marker, name, plus, fast-read marker, name and right parenthesis,
    // at offsets 0 to 5. The last one proves that nothing follows the second variable, as in "$a +
    // $b + 1", where the length would be that of only a part.
    if (marker->type != TT_VarMarker || marker->isQuoted() || plus->type != TT_Plus || plus->isQuoted() ||
        !(plus->flags & TF_Binary) || (plus->flags & TF_Child) || read->type != TT_VarRead ||
        p.tokenAt(at + 5)->type != TT_RightPar)
        return false;
    const VariableStoreWithName *a = lookupVariable(*p.tokenAt(at + 1), false);
    const VariableStoreWithName *b = lookupVariable(*p.tokenAt(at + 4), false);
    // A missing variable, a value that is not a string and the same variable on both sides all go
    // back to the caller, still before any token is consumed.
    if (!a || !b || a == b || !a->isString() || !b->isString() || !a->text || !b->text) return false;
    // The index moves before each charge, so a charge that fails finds it just past the variable
    // being charged. After the second move it rests on the right parenthesis, which is left for
    // the caller to read.
    p.currentTokenIndex = at + 2;
    if (!chargeCopy(p, *a)) return true;
    p.currentTokenIndex = at + 5;
    if (!chargeCopy(p, *b) || !chargeAppend(p, *a, *b)) return true;
    // With "abc" and "de" this gives 3 + 2 = 5, and no joined text is built.
    length = int64_t(a->text->length() + b->text->length());
    return true;
}

// Reads one argument as text: the integer 42 gives "42". An array, a set or an undefined value
// gives an empty string and no error, so a caller that needs to tell these from "" cannot use this
// reader.
void InterpreterW::getString(StrStore &out, KyProgramStore &p)
{
    if (const StrStore *text = stringVariableArgument(p)) {
        out = *text;
        return;
    }
    KyStackClassT<VariableStore>::Lease value(valuePool);
    value->reset();
    getVar(*value, p, true);
    if (value->isString() || value->isInt() || value->isFloat())
        out = value->getValueString();
    else
        out.reset();
}

// Calls that share one word form get a fixed text; for others the text is built from the token, so
// random gives " for random()". That text lives in m_argumentName, and the pointer holds only
// until the next call that rebuilds it.
const char16_t *InterpreterW::argumentName(const KyTokenClass &t)
{
    const char16_t *fixed = nullptr;
    switch (t.type) {
    case TT_beginsWithCase:
    case TT_beginsWithNoCase: fixed = u" for beginsWith()"; break;
    case TT_endsWithCase:
    case TT_endsWithNoCase: fixed = u" for endsWith()"; break;
    case TT_strcmp:
    case TT_stricmp:
    case TT_strncmp:
    case TT_strnicmp: fixed = u" for str[ni]cmp()"; break;
    case TT_replaceStringCase:
    case TT_replaceStringNoCase: fixed = u" for replaceString[No]Case()"; break;
    case TT_convertString: fixed = u" for process_convertString()"; break;
    case TT_convertStringEx: fixed = u" for process_convertStringEx()"; break;
    default: break;
    }
    if (fixed) return fixed;
    m_argumentName = u" for ";
    m_argumentName << t.text << u"()";
    return m_argumentName.c_str();
}

bool InterpreterW::openArguments(KyProgramStore &p, const KyTokenClass &t)
{
    // The loader already removed the "(" of a call of these words.
    if (KyProgramStore::dropsLeftParenthesis(t.type)) return true;
    // The usual case is settled here, so argumentName builds its text only when some other token
    // comes next and checkForLeftPar has to deal with it.
    if (isPlain(p.peekToken(), TT_LeftPar)) {
        ++p.currentTokenIndex;
        return true;
    }
    return p.checkForLeftPar(argumentName(t));
}

// Tests for an earlier error first, so a caller can read an argument and call this directly, as
// builtIn_setInt does after getString. The second check, with the name text, runs only when no
// comma was found.
bool InterpreterW::expectComma(KyProgramStore &p, const KyTokenClass &t)
{
    if (p.isError()) return false;
    return p.checkForComma2() || p.checkForComma(argumentName(t));
}

// Also stands in for an error test after the last argument: builtIn_isDefined looks up its name
// only when this returns true, so a failed getString never reaches the lookup.
bool InterpreterW::expectRightPar(KyProgramStore &p, const KyTokenClass &t)
{
    if (p.isError()) return false;
    return p.checkForRightPar2() || p.checkForRightPar(argumentName(t));
}

// Without a comma, value keeps the default the caller put there and the answer is true. False
// means only that reading the integer after a comma failed.
bool InterpreterW::optionalInteger(KyProgramStore &p, int32_t &value)
{
    if (!p.checkForComma2()) return true;
    value = getInteger(p);
    return !p.isError();
}

// Callers must read text and not out: for a literal, text points into the token and out is left
// untouched. In the other case text points at out, so out must live as long as text is used.
bool InterpreterW::readCandidate(StrStore &out, const StrStore *&text, KyProgramStore &p)
{
    // A string literal that ends its argument is used as written.
    const KyTokenClass *t = p.peekToken();
    if (t && t->type == TT_String && (t->flags & TF_LiteralEndsArg)) {
        ++p.currentTokenIndex;
        text = &t->text;
        return true;
    }
    getString(out, p);
    text = &out;
    return !p.isError();
}

// Passes over the remaining arguments without evaluating them, so calls inside them have no
// effect. Callers here do not read a closing parenthesis afterwards.
bool InterpreterW::skipRestOfArguments(KyProgramStore &p) { return p.skipBlockUntilFast(u')', u'('); }

// ---- dot-functions -------------------------------------------------------------------

bool InterpreterW::dotQuery(VariableStore &result, KyProgramStore &p, VariableStore &value, const KyTokenClass &name)
{
    // Stays 0 for a name that has no case below and for a value whose type does not fit the
    // question.
    int32_t answer = 0;
    switch (name.type) {
    case TT_arrayLength: answer = value.isArray() ? int32_t(value.arrayLength()) : 0; break;
    // An array of three members gives 2. An empty array gives -1, the same as a value that is no
    // array.
    case TT_lastIndex: answer = value.isArray() ? int32_t(value.arrayLength()) - 1 : -1; break;
    case TT_stringLength: answer = value.isString() && value.text ? int32_t(value.text->length()) : 0; break;
    case TT_isArray: answer = value.isArray(); break;
    case TT_isInt: answer = value.isInt(); break;
    case TT_isString: answer = value.isString(); break;
    case TT_isSet: answer = !value.isUndefined(); break;
    case TT_isNotSet: answer = value.isUndefined(); break;
    case TT_isEmpty: answer = isEmptyValue(value, false); break;
    case TT_isEmpty2: answer = isEmptyValue(value, true); break;
    case TT_isNotEmpty: answer = !isEmptyValue(value, false); break;
    // Arrays and undefined values are not zero, although isEmpty counts an undefined value as
    // empty.
    case TT_isZero:
        if (value.isFloat())
            answer = value.getFloat() == 0.0;
        else if (value.isInt())
            answer = value.getInt() == 0;
        else if (value.isString())
            answer = KyStuff::isZero(value.text ? value.text->c_str() : u"", KyStuff::ZERO_REPEATED);
        break;
    default: break;
    }
    skipDotParentheses(p, name);
    // Written last, because value may be result itself and the answer must be taken from the old
    // content.
    result = int(answer);
    return true;
}

// Handles the three ways a dot word can stand: with its left parenthesis already dropped by the
// loader, with both parentheses still present, and with none, where the tokens stay as they are.
// Anything between the parentheses is skipped, not evaluated.
void InterpreterW::skipDotParentheses(KyProgramStore &p, const KyTokenClass &name)
{
    // With the left parenthesis gone, isCall is what tells a call from a bare word. Without that
    // test, a bare word at the end of an outer parenthesis would consume the right parenthesis
    // that belongs to the outer one.
    if (KyProgramStore::dropsLeftParenthesis(name.type) && name.isCall) {
        if (isPlain(p.peekToken(), TT_RightPar)) ++p.currentTokenIndex;
        return;
    }
    if (isPlain(p.peekToken(), TT_LeftPar)) {
        ++p.currentTokenIndex;
        p.skipBlockUntilFast(u')', u'(');
    }
}

// Changes value in place and leaves result alone. It returns false on every path, a refused trim
// included, so failure shows in the error state of p and not in the return value.
bool InterpreterW::dotModify(VariableStore &, KyProgramStore &p, VariableStore &value, const KyTokenClass &name)
{
    switch (name.type) {
    case TT_trim:
        // Only trim also works on arrays; ltrim and rtrim leave them as they are. Values that are
        // neither string nor array pass through trimArray unchanged.
        if (value.isString()) {
            if (value.text) value.text->chopSpaces_HTML5(KyStuff::StringBase::ChopBoth);
        } else if (!trimArray(p, value)) {
            // The error is already set, so the parentheses after the word are not read any more.
            return false;
        }
        break;
    case TT_ltrim:
        if (value.isString() && value.text) value.text->chopSpaces_HTML5(KyStuff::StringBase::ChopStart);
        break;
    case TT_rtrim:
        if (value.isString() && value.text) value.text->rtrim_HTML5();
        break;
    case TT_collapseSpaces:
        if (value.isString() && value.text) value.text->normalizeText_HTML5();
        break;
    case TT_toLower:
        if (value.isString() && value.text) value.text->convertToLowerEx();
        break;
    case TT_toUpper:
        if (value.isString() && value.text) value.text->convertToUpperEx();
        break;
    case TT_toInt: value.convertToInt(); break;
    case TT_toFloat: value.convertToFloat(); break;
    case TT_reset:
    case TT_unset: value.reset(); break;
    case TT_resetArray:
        // The reset drops the old content before the type is set, so the value ends as an empty
        // array and not as an undefined value. The two set cases below follow the same order.
        value.reset();
        value.setDataTypeAux(VariableStore::DATATYPE_ARRAY);
        break;
    case TT_resetInt: value = int(0); break;
    case TT_resetString: value.makeAndGetString2(); break;
    case TT_resetStringSetCase:
        value.reset();
        value.setDataTypeAux(VariableStore::DATATYPE_SET_CASE);
        break;
    case TT_resetStringSetNoCase:
        value.reset();
        value.setDataTypeAux(VariableStore::DATATYPE_SET_NOCASE);
        break;
    default: break;
    }
    skipDotParentheses(p, name);
    return false;
}

// The answer is the position, counted from 1, of the first argument found in value, or 0 when none
// is. If "b" is in the value, hasValue("a", "b", "c") gives 2. On an error result keeps its old
// content.
bool InterpreterW::dotHasValue(VariableStore &result, KyProgramStore &p, VariableStore &value, const KyTokenClass &name)
{
    const bool exact = name.type == TT_hasValue;
    if (!p.checkForLeftPar(u" for hasValue()")) return true;
    // The value may be result itself: its answer is written only at the end.
    KyStackClassT<VariableStore>::Lease argument(valuePool);
    int32_t position = 0;
    for (int32_t n = 1;; ++n) {
        // A literal that ends its argument is compared as written; anything
        // else is evaluated and compared only when it gives a string.
        const StrStore *text = nullptr;
        const KyTokenClass *t = p.peekToken();
        if (t && t->type == TT_String && (t->flags & TF_LiteralEndsArg)) {
            ++p.currentTokenIndex;
            text = &t->text;
        } else {
            argument->reset();
            getVar(*argument, p, true);
            if (p.isError()) return true;
            if (argument->isString()) text = &argument->getValueString();
        }
        // An argument that gives no string is not compared but still takes up a position: with "b"
        // present, hasValue(5, "b") gives 2.
        if (text && value.hasValue(text, exact)) {
            position = n;
            // Arguments after the first match are not evaluated, so a script cannot count on their
            // side effects.
            if (!skipRestOfArguments(p)) return true;
            break;
        }
        if (!p.checkForComma2()) {
            if (!p.checkForRightPar(u" for hasValue")) return true;
            break;
        }
    }
    result = int(position);
    return true;
}

bool InterpreterW::dotInsert(VariableStore &result, KyProgramStore &p, VariableStore &value, const KyTokenClass &)
{
    if (!p.checkForLeftPar(u" for insert()")) return true;
    KyStackClassT<VariableStore>::Lease item(valuePool);
    item->reset();
    getVar(*item, p, true);
    if (p.isError()) return true;
    if (!p.checkForRightPar(u" for insert")) return true;
    // The item is complete and the right parenthesis read before this point, so an error in the
    // argument list adds nothing to value.
    value.insert_Move(*item);
    (void)result; // insert gives no value of its own
    return true;
}

bool InterpreterW::dotSetToVar(VariableStore &, KyProgramStore &p, VariableStore &value, const KyTokenClass &)
try {
    if (!p.checkForLeftPar(u" for setToVar()")) return false;
    KyStackClassT<StrStore>::Lease name(stringPool);
    name->reset();
    VariableStore *source = processVariable_GetRef(*name, p, true);
    if (p.isError()) return false;
    if (!p.checkForRightPar(u" for setToVar")) return false;
    // Setting a variable to itself does nothing, and a null source leaves value as it was. For
    // $a.setToVar($a.b), assigning straight from the source could destroy the member while it is
    // being read.
    if (source && source != &value) {
        const VariableStore copy(*source); // the source may be a member of value
        value = copy;
    }
    return false;
} catch (const Exception &e) {
    // This call must throw: the handler has no return statement, and running off its end would
    // leave the bool result undefined.
    ScriptError::raiseNumbered(ScriptError::SetToVarRethrow, e);
}

// ---- variable built-ins ----------------------------------------------------------------

int64_t InterpreterW::builtIn_isDefined(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    KyStackClassT<StrStore>::Lease name(stringPool);
    getString(*name, p);
    if (!expectRightPar(p, t)) return 0;
    // The argument is text holding a name, not a variable reference. A variable that exists with
    // an undefined value still gives 1 here, while isSet gives 0 for it.
    return variables.getVar(name->c_str(), name->length()) ? 1 : 0;
}

int64_t InterpreterW::builtIn_isSet(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    // Serves both isSet and isSetAny. The loop reads a variable at once, so the left parenthesis
    // must already lie behind the current token.
    const bool any = t.type == TT_isSetAny;
    int32_t setCount = 0;
    int32_t count = 0;
    KyStackClassT<StrStore>::Lease name(stringPool);
    for (;;) {
        if (!p.checkForVar()) {
            p.setErrorWithSource(any ? ScriptError::IsSetAnyNeedsVariable : ScriptError::IsSetNeedsVariable,
                                 StrStore(any ? u"variable reference required for isSetAny()"
                                              : u"variable reference required for isSet()"));
            return 0;
        }
        name->reset();
        const VariableStore *v = processVariable_GetRef(*name, p, false);
        if (p.isError()) return 0;
        ++count;
        // A reference that leads to no variable counts the same as one to an undefined value, and
        // neither raises an error.
        if (v && !v->isUndefined()) ++setCount;
        if (!p.checkForComma2()) break;
    }
    if (!expectRightPar(p, t)) return 0;
    // The loop reads every argument even when the answer is settled early. With two of three
    // variables set, setCount is 2 and count is 3, so isSet gives 0 and isSetAny gives 1.
    return any ? setCount > 0 : setCount == count;
}

int64_t InterpreterW::builtIn_unDefine(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    KyStackClassT<StrStore>::Lease name(stringPool);
    for (;;) {
        getString(*name, p);
        if (p.isError()) return 0;
        // Each name is removed as soon as it is read, so an error in a later argument does not
        // bring earlier variables back. The symbol itself goes, and isDefined then gives 0.
        variables.deleteSymbol(name->c_str());
        if (!p.checkForComma2()) break;
    }
    expectRightPar(p, t);
    return 0;
}

int64_t InterpreterW::builtIn_unset(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    KyStackClassT<StrStore>::Lease name(stringPool);
    for (;;) {
        if (!p.checkForVar()) {
            // The error number is the one isSet uses; only the message tells the two apart.
            p.setErrorWithSource(ScriptError::IsSetNeedsVariable, StrStore(u"variable reference required for unset()"));
            return 0;
        }
        name->reset();
        VariableStore *v = processVariable_GetRef(*name, p, false);
        if (p.isError()) return 0;
        // Clears the value but keeps the symbol, so isDefined still finds the variable while isSet
        // no longer counts it. As with unDefine, variables before a faulty argument have already
        // been changed.
        if (v) v->reset();
        if (!p.checkForComma2()) break;
    }
    expectRightPar(p, t);
    return 0;
}

int64_t InterpreterW::builtIn_json_decode(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    KyStackClassT<StrStore>::Lease text(stringPool);
    getString(*text, p);
    if (!expectRightPar(p, t)) return 0;
    VariableStore::SetValueFromJSONArgsClass args;
    // The cursor points into the leased text, so the lease must outlive the parse; it does, since
    // it ends with the function.
    args.cursor = text->c_str();
    result.setValueFromJSON(args, VariableStore::JSON_NO_LOCATION);
    return 0;
}

int64_t InterpreterW::builtIn_json_encode(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
try {
    if (!openArguments(p, t)) return 0;
    // Cleared before the checks, so each error return below leaves an undefined result and not a
    // value from before.
    result.reset();
    if (!p.checkForVar()) {
        p.setErrorWithSource(ScriptError::JsonEncodeNeedsVariable,
                             StrStore(u"variable reference required for json_encode()"));
        return 0;
    }
    KyStackClassT<StrStore>::Lease name(stringPool);
    name->reset();
    const VariableStore *v = processVariable_GetRef(*name, p, false);
    if (p.isError()) return 0;
    if (!expectRightPar(p, t)) return 0;
    // The depth is tested before the output string is made, so a refused value produces no partial
    // JSON.
    if (v && exceedsNesting(p, *v, u"json_encode()")) return 0;
    StrStore &out = result.makeAndGetString2();
    // A reference that leads to no variable is written as the JSON text null, not reported as an
    // error.
    if (v)
        v->getValueAsJSON(out, false);
    else
        out = u"null";
    return 0;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::JsonEncodeRethrow, e);
}

// ---- nesting of values ---------------------------------------------------------------------

namespace {

// True when the value nests arrays deeper than limit levels.
bool nestsDeeper(const VariableStore &v, int limit)
{
    if (!v.isArray()) return false;
    // Arrives here only for an array, so a plain value at limit 0 is still accepted. With limit 2,
    // [[1]] passes, while [[[1]]] reaches its innermost array at limit 0 and gives true. The same
    // test bounds the recursion to limit + 1 calls deep.
    if (limit <= 0) return true;
    const uint64_t n = v.arrayLength();
    for (uint64_t i = 0; i < n; ++i) {
        const VariableStore *m = v.getVarAtIndex(i);
        // An index without a member is skipped; it adds no level.
        if (m && m->isArray() && nestsDeeper(*m, limit - 1)) return true;
    }
    return false;
}

} // namespace

// True means refused, with the error already set in p, so the caller must stop without touching
// the value. The limit is the MaxDepth of the JSON reader's arguments, shared by trim and
// json_encode.
bool InterpreterW::exceedsNesting(KyProgramStore &p, const VariableStore &v, const char16_t *what)
{
    if (!nestsDeeper(v, VariableStore::SetValueFromJSONArgsClass::MaxDepth)) return false;
    StrStore msg(u"value nested too deeply for ");
    msg << what << u": more than " << kycrt::formatInt32(VariableStore::SetValueFromJSONArgsClass::MaxDepth).c_str()
        << u" levels of arrays";
    p.setErrorWithSource(ScriptError::ValueNestedTooDeep, msg);
    return true;
}

// True means the caller may go on, also when value is no array and nothing was done. False comes
// only with an error set, and the array is then unchanged because the depth test runs before
// arrayOp.
bool InterpreterW::trimArray(KyProgramStore &p, VariableStore &value)
{
    if (!value.isArray()) return true;
    if (exceedsNesting(p, value, u"trim")) return false;
    value.arrayOp(2);
    return true;
}
