// Variable expressions: a "$" or "#", a name, a chain of "[...]" and ".key"
// steps, then an assignment, a compound assignment, "++"/"--", dot-functions
// or a plain read.
//
// A member reached through the chain is addressed by pointer, and the
// right-hand side of an assignment (or an index expression) may reshape or
// remove what holds it.  So the steps taken are recorded as keys, and after
// any evaluation that can run script code the variable is found again from
// its name through those keys, never through a pointer that may dangle.
#include <optional>

#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

// A position may run this far past an array's count: a bigger one would
// allocate its empty slots before the assignment could fail on memory.
constexpr int64_t MaxPositionBeyondCount = 16 * 1024 * 1024;

bool isPlain(const KyTokenClass *t, int32_t type) { return t && t->type == type && !t->isQuoted(); }

void stringForm(const VariableStore &v, StrStore &out)
{
    if (v.isString())
        out = v.text ? *v.text : StrStore();
    else if (v.isInt())
        out = kycrt::formatInt32(v.getInt()).c_str();
    else if (v.isFloat())
        out = kycrt::formatDouble(v.getFloat()).c_str();
    else
        out.reset();
}

// An index expression that can run no script code: empty, one constant, or a
// plain variable read.
bool indexHasNoEffects(const KyProgramStore &p, int64_t at)
{
    const KyTokenClass *a = p.tokenAt(at + 1);
    if (!a) return false;
    if (isPlain(a, TT_RightBracket)) return true;
    const KyTokenClass *b = p.tokenAt(at + 2);
    if ((a->type == TT_Integer || a->type == TT_Float || a->type == TT_String) && isPlain(b, TT_RightBracket))
        return true;
    const KyTokenClass *c = p.tokens->at_Fast(uint64_t(at + 3));
    return isPlain(a, TT_VarMarker) && b && b->type != TT_LeftPar && !b->isQuoted() && isPlain(c, TT_RightBracket);
}

// A right-hand side that can run no script code: one constant or a plain
// variable read, ending the statement or argument.
bool valueHasNoEffects(const KyProgramStore &p)
{
    const KyTokenClass *a = p.peekToken();
    if (!a) return false;
    if (a->type == TT_VarRead) return true; // always followed by ",", "{", ")" or ";"
    if (a->type != TT_Integer && a->type != TT_Float && a->type != TT_String) return false;
    const KyTokenClass *b = p.tokenAt(p.currentTokenIndex + 1);
    return b && !b->isQuoted() && (b->type == TT_Semicolon || b->type == TT_RightPar || b->type == TT_Comma);
}

} // namespace

// result = v, with the common integer case kept out of the general copy.
static void copyValue(VariableStore &result, const VariableStore &v)
{
    if (v.isInt())
        result = int(v.getInt());
    else
        result = v;
}

// One step with an already evaluated key: a position (int), a key (string) or
// the next free position (undefined).  Null when the step gives no member.
static VariableStore *stepWithCreate(VariableStore &value, const VariableStore &key)
{
    if (key.isUndefined()) return value.getVarAtIndex_WithCreate(int64_t(value.arrayLength()));
    return value.getVarAtIndex_WithCreate(key);
}

// The stack of keys of the variable expressions being evaluated: each
// expression uses the entries above the size it found on entry.
// The entries keep their buffers when given back, so that a loop indexing by
// string keys allocates nothing for them once warm.
struct InterpreterPathScope {
    KyStackClassT<VariableStore> &keys;
    size_t base;
    explicit InterpreterPathScope(KyStackClassT<VariableStore> &k) : keys(k), base(size_t(k.inUse)) {}
    ~InterpreterPathScope() { keys.inUse = int64_t(base); }
};

namespace {} // namespace

VariableStoreWithName *InterpreterW::lookupVariableSlow(const KyTokenClass &name, bool create)
{
    VariableStoreWithName *v = create ? variables.getVar_WithCreate(name.text.c_str(), name.text.length())
                                      : variables.getVar(name.text.c_str(), name.text.length());
    if (v) {
        name.cachedVariable = v;
        name.cachedTable = &variables;
        name.cachedGeneration = variables.generation;
    }
    return v;
}

// Walks from the named variable through the recorded keys; with create,
// making what is missing, as the first walk did.
VariableStore *InterpreterW::rewalk(const StrStore &name, const KyTokenClass *nameToken, size_t from, bool create)
{
    const KyStackClassT<VariableStore> &keys = m_pathKeys;
    VariableStore *v = nameToken ? lookupVariable(*nameToken, create)
                       : create  ? variables.getVar_WithCreate(name.c_str(), name.length())
                                 : variables.getVar(name.c_str(), name.length());
    for (size_t k = from; v && k < size_t(keys.inUse); ++k) {
        const VariableStore &key = *keys.objects.at_Fast(k);
        if (create) {
            v = stepWithCreate(*v, key);
        } else if (key.isInt()) {
            v = key.getInt() >= 0 ? v->getVarAtIndex(uint64_t(key.getInt())) : nullptr;
        } else if (key.isString() && v->isArray()) {
            uint64_t at = 0;
            v = v->getArrayData()->getArrayIndex(at, key.text ? *key.text : StrStore()) ? v->getVarAtIndex(at)
                                                                                        : nullptr;
        } else {
            v = nullptr;
        }
    }
    return v;
}

VariableStore *InterpreterW::processVariable_GetName(StrStore &name, KyProgramStore &p, bool create)
{
    const KyTokenClass *t = p.getToken();
    if (!t) return nullptr;
    if (isPlain(t, TT_LeftPar)) {
        KyStackClassT<VariableStore>::Lease value(valuePool);
        value->reset();
        getVar(*value, p, true);
        if (p.isError()) return nullptr;
        if (!p.checkForRightPar(u" for variable")) return nullptr;
        stringForm(*value, name);
    } else {
        name = t->text;
    }
    if (name.isEmpty()) {
        p.setErrorWithSource(ScriptError::EmptyVariableName, StrStore(u"empty or missing variable name found"));
        return nullptr;
    }
    if (create) return variables.getVar_WithCreate(name.c_str(), name.length());
    return variables.getVar(name.c_str(), name.length());
}

VariableStore *InterpreterW::processVariable_ProcessIndex(VariableStore *value, KyProgramStore &p, bool create)
{
    VariableStore resolved;
    return processIndexStep(value, p, create, resolved, nullptr, 0);
}

VariableStore *InterpreterW::processIndexStep(VariableStore *value, KyProgramStore &p, bool create,
                                              VariableStore &resolved, const StrStore *name, size_t pathBase,
                                              const KyTokenClass *nameToken)
{
    const KyTokenClass *t = p.getToken();
    if (!t) return nullptr;
    if (t->type == TT_Dot) {
        const KyTokenClass *k = p.getToken();
        if (!k) return nullptr;
        if (!value) {
            StrStore msg(u"bad array index .");
            msg << k->text;
            p.setErrorAtToken(ScriptError::BadDotIndex, msg, k, true);
            return nullptr;
        }
        resolved.setValue(&k->text);
        if (!create) {
            uint64_t index = 0;
            if (!value->isArray() || !value->getArrayData()->getArrayIndex(index, k->text)) return nullptr;
            return value->getVarAtIndex(index);
        }
        if (!value->isArray()) value->setDataTypeAux(VariableStore::DATATYPE_ARRAY);
        const uint64_t before = value->arrayLength();
        VariableStore *member = stepWithCreate(*value, resolved);
        return chargeNewMembers(p, before, value->arrayLength()) ? member : nullptr;
    }

    const bool mayRunCode = !indexHasNoEffects(p, p.currentTokenIndex - 1);
    KyStackClassT<VariableStore>::Lease index(valuePool);
    index->reset();
    getVar(*index, p, true);
    if (p.isError()) return nullptr;
    // The index expression may have reshaped or removed what holds value.
    if (mayRunCode && name) value = rewalk(*name, nameToken, pathBase, create);
    if (!isPlain(p.peekToken(), TT_RightBracket)) {
        p.printErrorMessage(ScriptError::EndBracketExpected, u" for array index", u"end bracket",
                            KyProgramStore::MSG_ARGUMENT_SYNTAX);
        return nullptr;
    }
    ++p.currentTokenIndex;
    if (!value) return nullptr;
    const uint64_t count = value->arrayLength();
    switch (index->dataType) {
    case VariableStore::DATATYPE_UNDEFINED:
        if (!create) return nullptr;
        if (!value->isArray()) value->setDataTypeAux(VariableStore::DATATYPE_ARRAY);
        resolved = int(value->arrayLength());
        if (!chargeNewMembers(p, count, count + 1)) return nullptr;
        return stepWithCreate(*value, resolved);
    case VariableStore::DATATYPE_INT: {
        const int32_t position = index->getInt();
        if (!create)
            return position >= 0 && uint64_t(position) < count ? value->getVarAtIndex(uint64_t(position)) : nullptr;
        VariableStore *member = nullptr;
        if (position >= 0 && int64_t(position) <= int64_t(count) + MaxPositionBeyondCount) {
            if (!chargeNewMembers(p, count, uint64_t(position) + 1)) return nullptr;
            member = value->getVarAtIndex_WithCreate(int64_t(position));
        }
        if (!member) {
            StrStore msg(u"bad array index ");
            index->getValue_Append(msg);
            msg << u"; must be an integer (>=0) or a string";
            p.setErrorWithSource(ScriptError::BadIndexValue, msg);
            return nullptr;
        }
        resolved = int(position);
        return member;
    }
    case VariableStore::DATATYPE_STRING: {
        if (!create) {
            uint64_t at = 0;
            if (!value->isArray() || !value->getArrayData()->getArrayIndex(at, index->text ? *index->text : StrStore()))
                return nullptr;
            return value->getVarAtIndex(at);
        }
        resolved = *index;
        VariableStore *member = value->getVarAtIndex_WithCreate(resolved);
        if (!chargeNewMembers(p, count, value->arrayLength())) return nullptr;
        if (!member) {
            StrStore msg(u"bad array index ");
            index->getValue_Append(msg);
            msg << u"; must be an integer (>=0) or a string";
            p.setErrorWithSource(ScriptError::BadIndexValue, msg);
        }
        return member;
    }
    default:
        p.setErrorWithSource(ScriptError::BadIndexKind, StrStore(u"bad array index; must be an integer or a string"));
        return nullptr;
    }
}

VariableStore *InterpreterW::processVariable_GetRef(StrStore &name, KyProgramStore &p, bool create)
{
    VariableStore *v = processVariable_GetName(name, p, create);
    if (p.isError()) return nullptr;
    InterpreterPathScope path(m_pathKeys);
    for (;;) {
        const KyTokenClass *t = p.peekToken();
        if (!(isPlain(t, TT_LeftBracket) || isPlain(t, TT_Dot))) break;
        KyStackClassT<VariableStore>::Lease resolved(valuePool);
        resolved->reset();
        v = processIndexStep(v, p, create, *resolved, &name, path.base);
        if (p.isError()) return nullptr;
        m_pathKeys.push() = *resolved;
    }
    return v;
}

void InterpreterW::processVariable(VariableStore &result, KyProgramStore &p, bool wantValue)
{
    // A name written as a token is read through the token's cache; a name
    // computed by "(" expression ")" goes through a pooled string.
    std::optional<KyStackClassT<StrStore>::Lease> computed;
    const KyTokenClass *nameToken = p.peekToken();
    const StrStore *name = nullptr;
    VariableStore *v = nullptr;
    const bool plainName = nameToken && !isPlain(nameToken, TT_LeftPar) && nameToken->text.isNotEmpty();
    if (plainName && p.currentTokenIndex + 1 < p.tokenCount) {
        // "$name op ...": no index, dot-function or assignment can follow, so
        // a defined value goes straight to the operator chain.
        const KyTokenClass *op = p.tokens->at_Fast(uint64_t(p.currentTokenIndex + 1));
        // ("<<=" and ">>=" carry the two-operand flag too.)
        const bool assigns = (op->type >= TT_Assign && op->type <= TT_AddAssign) || op->type == TT_Increment ||
                             op->type == TT_Decrement;
        if ((op->flags & TF_Binary) && !op->isQuoted() && !assigns) {
            const VariableStoreWithName *found = lookupVariable(*nameToken, true);
            if (found && !found->isUndefined()) {
                ++p.currentTokenIndex;
                if (!chargeCopy(p, *found)) return;
                copyValue(result, *found);
                operatorChain(result, p);
                return;
            }
        }
    }
    if (plainName) {
        ++p.currentTokenIndex;
        name = &nameToken->text;
        v = lookupVariable(*nameToken, true);
    } else {
        nameToken = nullptr;
        StrStore &text = *computed.emplace(stringPool);
        text.reset();
        name = &text;
        v = processVariable_GetName(text, p, true);
    }
    if (!v) return;

    InterpreterPathScope path(m_pathKeys);
    for (;;) {
        const KyTokenClass *t = p.peekToken();
        if (!isPlain(t, TT_LeftBracket) && !isPlain(t, TT_Dot)) break;
        KyStackClassT<VariableStore>::Lease resolved(valuePool);
        resolved->reset();
        v = processIndexStep(v, p, true, *resolved, name, path.base, nameToken);
        if (p.isError() || !v) return;
        m_pathKeys.push() = *resolved;
    }

    // Dot-functions and calls of a function value.
    bool modified = false;
    for (;;) {
        const KyTokenClass *t = p.peekToken();
        const KyTokenClass *fn = nullptr;
        if (isPlain(t, TT_LeftPar)) {
            fn = t;
            ++p.currentTokenIndex;
        } else if (t && t->type == TT_DotCall) {
            const KyTokenClass *n = p.tokenAt(p.currentTokenIndex + 1);
            if (!n || !n->isCall || p.currentTokenIndex + 1 >= p.tokenCount) break;
            fn = n;
            p.currentTokenIndex += 2;
        } else {
            break;
        }
        const bool produced = processVariable_DotFunction(result, p, *v, *fn);
        if (p.isError() || p.stopState) return;
        if (produced) {
            operatorChain(result, p);
            return;
        }
        modified = true;
        v = rewalk(*name, nameToken, path.base, true);
    }

    const KyTokenClass *op = p.peekToken();
    const int32_t type = op && !op->isQuoted() ? op->type : TT_None;
    if (type == TT_Assign) {
        ++p.currentTokenIndex;
        const bool mayRunCode = !valueHasNoEffects(p);
        getVar(result, p, true);
        if (p.isError()) return;
        if (mayRunCode) v = rewalk(*name, nameToken, path.base, true);
        if (!v) return;
        if (wantValue) {
            if (chargeCopy(p, result)) *v = result;
        } else {
            storeMoving(*v, result);
        }
        return;
    }
    if (type >= TT_AndAssign && type <= TT_AddAssign) {
        ++p.currentTokenIndex;
        if (v->isUndefined()) {
            processVariable_VarUndefined(p);
            return;
        }
        KyStackClassT<VariableStore>::Lease right(valuePool);
        const VariableStore *operand = scalarVariableOperand(p, v);
        if (!operand) {
            right->reset();
            const bool mayRunCode = !valueHasNoEffects(p);
            getVar(*right, p, true);
            if (p.isError()) return;
            if (mayRunCode) v = rewalk(*name, nameToken, path.base, true);
            if (!v) return;
            operand = &*right;
        }
        if (!compoundAssign(*v, *operand, type, *op, p)) return;
        if (wantValue && chargeCopy(p, *v)) result = *v;
        return;
    }
    if (type == TT_Increment || type == TT_Decrement) {
        ++p.currentTokenIndex;
        if (!v->isUndefined() && !v->isArray() && !v->isString() && !v->isInt()) {
            p.setErrorAtToken(ScriptError::IncrementBadKind, StrStore(u"++ or -- on a value that is no number"), op,
                              true);
            return;
        }
        v->incrementValue(type == TT_Increment ? 1 : -1);
        copyValue(result, *v);
        operatorChain(result, p);
        return;
    }
    if (v->isUndefined()) {
        // "$x.reset();": a modifier may leave the value undefined when nothing
        // goes on to use it.
        if (modified && !(op && (op->flags & TF_Binary))) {
            if (wantValue) result.reset();
            return;
        }
        StrStore msg(u"undefined variable '$");
        StrStore shown;
        p.getCurrentVariableName(shown);
        msg << shown << u"'";
        p.setErrorWithSource(ScriptError::UndefinedVariable, msg);
        return;
    }
    if (wantValue || (op && (op->flags & TF_Binary)) || type == TT_LeftPar || type == TT_DotCall) {
        if (!chargeCopy(p, *v)) return;
        copyValue(result, *v);
    }
    operatorChain(result, p);
}

bool InterpreterW::compoundAssign(VariableStore &v, const VariableStore &operand, int32_t type, const KyTokenClass &op,
                                  KyProgramStore &p)
{
    switch (type) {
    case TT_AddAssign:
        if (!chargeAppend(p, v, operand)) return false;
        v.op_Add(operand);
        break;
    case TT_SubAssign: v.op_Subtract(operand); break;
    case TT_MulAssign: v.op_Multiply(operand); break;
    case TT_DivAssign:
    case TT_ModAssign: {
        ErrorStore2 failure;
        if (type == TT_DivAssign)
            v.op_Divide(operand, &failure);
        else
            v.op_Modulo(operand, &failure);
        if (failure.isError()) {
            p.setErrorAtToken(failure.number, failure.text ? *failure.text : StrStore(), &op, true);
            return false;
        }
        break;
    }
    case TT_AndAssign: v.op_BitwiseAnd(operand); break;
    case TT_OrAssign: v.op_BitwiseOr(operand); break;
    case TT_XorAssign: v.op_BitwiseXor(operand); break;
    case TT_ShlAssign: v.op_BitwiseLeftShift(operand); break;
    case TT_ShrAssign: v.op_BitwiseRightShift(operand); break;
    default: break;
    }
    return true;
}

const VariableStore *InterpreterW::scalarVariableOperand(KyProgramStore &p, const VariableStore *target)
{
    // A fast-read operand ends the statement or argument and runs no code, so
    // the variable itself can be the operand; one that is the target, or not
    // a number, goes the general way (which copies it).
    const KyTokenClass *marker = p.peekToken();
    if (!marker || marker->type != TT_VarRead || p.currentTokenIndex + 1 >= p.tokenCount) return nullptr;
    const VariableStore *v = lookupVariable(*p.tokenAt(p.currentTokenIndex + 1), false);
    if (!v || v == target || !(v->isInt() || v->isFloat())) return nullptr;
    p.currentTokenIndex += 2;
    return v;
}

void InterpreterW::processVariable_VarUndefined(KyProgramStore &p)
{
    StrStore msg(u"undefined variable '$");
    StrStore shown;
    p.getCurrentVariableName(shown);
    msg << shown << u"'";
    p.setErrorWithSource(ScriptError::UndefinedVariableCompound, msg);
}

bool InterpreterW::processVariable_DotFunction(VariableStore &result, KyProgramStore &p, VariableStore &value,
                                               const KyTokenClass &nameToken)
try {
    if (isPlain(&nameToken, TT_LeftPar)) {
        processVariable_Function(result, p, value);
        return true;
    }
    if (const DotFunctionHandler handler = dotFunctionHandler(nameToken.type))
        return (this->*handler)(result, p, value, nameToken);

    // An array member under the name that holds a function value is called.
    uint64_t index = 0;
    if (value.isArray() && value.getArrayData()->getArrayIndex(index, nameToken.text)) {
        const VariableStore *member = value.getVarAtIndex(index);
        if (member && member->dataType == VariableStore::DATATYPE_FUNCTION && isPlain(p.peekToken(), TT_LeftPar)) {
            const VariableStore function(*member); // the call may change the array
            ++p.currentTokenIndex;
            processVariable_Function(result, p, function);
            return true;
        }
    }
    StrStore msg(u"found unknown function '");
    msg << nameToken.text << u"()'";
    p.setErrorAtToken(ScriptError::UnknownDotFunction, msg, &nameToken, true);
    return false;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::DotFunctionRethrow, e);
}

// ---- short integer expressions ----------------------------------------------------
//
// Loops spend most of their time in a few forms: "$a++", "$a += $b", "$a < 10",
// "$n - 1".  When such a form ends its statement or argument and its
// variables hold integers, the result is what the general way computes (the
// same wrapping operators), without its nested evaluations.  Anything else
// (other kinds, undefined variables, errors) goes the general way.

namespace {

enum ShortShape : uint8_t {
    ShapeUnknown = 0,
    ShapeNone,
    ShapeStep,             // $a++ or $a--
    ShapeCompoundInteger,  // $a op= 5
    ShapeCompoundVariable, // $a op= $b
    ShapeBinaryInteger,    // $a op 5
    ShapeBinaryVariable,   // $a op $b
    ShapeIndexRead,        // $a[$i]
    ShapeIndexAssign,      // $a[$i] = $v
    ShapeAppendAssign,     // $a[] = $v
};

bool endsOperand(const KyTokenClass *t)
{
    return isPlain(t, TT_Semicolon) || isPlain(t, TT_RightPar) || isPlain(t, TT_Comma);
}

bool isShortCompound(int32_t type) { return type == TT_AddAssign || type == TT_SubAssign || type == TT_MulAssign; }

bool isShortBinary(const KyTokenClass *t)
{
    if (!t || t->isQuoted() || !(t->flags & TF_Binary) || (t->flags & TF_Child)) return false;
    switch (t->type) {
    case TT_Plus:
    case TT_Minus:
    case TT_Mul:
    case TT_Less:
    case TT_LessEqual:
    case TT_Greater:
    case TT_GreaterEqual:
    case TT_Equal:
    case TT_NotEqual: return true;
    default: return false;
    }
}

// The shape of the expression whose "$" is at marker.
ShortShape shortShapeAt(const KyProgramStore &p, int64_t marker)
{
    if (marker + 3 >= p.tokenCount) return ShapeNone;
    const KyTokenClass *name = p.tokenAt(marker + 1);
    const KyTokenClass *op = p.tokenAt(marker + 2);
    const KyTokenClass *operand = p.tokenAt(marker + 3);
    if (name->text.isEmpty() || isPlain(name, TT_LeftPar) || op->isQuoted()) return ShapeNone;
    if (op->type == TT_Increment || op->type == TT_Decrement) return endsOperand(operand) ? ShapeStep : ShapeNone;
    if (isPlain(op, TT_LeftBracket)) {
        // $a[] = $v: a fast read always ends its statement or argument.
        if (isPlain(operand, TT_RightBracket) && marker + 6 < p.tokenCount &&
            isPlain(p.tokenAt(marker + 4), TT_Assign) && p.tokenAt(marker + 5)->type == TT_VarRead)
            return ShapeAppendAssign;
        if (marker + 6 >= p.tokenCount) return ShapeNone;
        // $a[$i] read, or $a[$i] = $v
        const KyTokenClass *index = p.tokenAt(marker + 4);
        if (!isPlain(operand, TT_VarMarker) || index->text.isEmpty() || isPlain(index, TT_LeftPar) ||
            !isPlain(p.tokenAt(marker + 5), TT_RightBracket))
            return ShapeNone;
        const KyTokenClass *after = p.tokenAt(marker + 6);
        if (endsOperand(after)) return ShapeIndexRead;
        return isPlain(after, TT_Assign) && marker + 8 < p.tokenCount && p.tokenAt(marker + 7)->type == TT_VarRead
                   ? ShapeIndexAssign
                   : ShapeNone;
    }
    const bool compound = isShortCompound(op->type);
    if (!compound && !isShortBinary(op)) return ShapeNone;
    if (operand->type == TT_Integer) {
        if (marker + 4 >= p.tokenCount || !endsOperand(p.tokenAt(marker + 4))) return ShapeNone;
        return compound ? ShapeCompoundInteger : ShapeBinaryInteger;
    }
    // A fast read is always followed by ",", "{", ")" or ";".
    if (operand->type == TT_VarRead && marker + 4 < p.tokenCount)
        return compound ? ShapeCompoundVariable : ShapeBinaryVariable;
    return ShapeNone;
}

int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

int32_t applyShort(int32_t type, int32_t a, int32_t b)
{
    switch (type) {
    case TT_Plus:
    case TT_AddAssign: return wrapAdd(a, b);
    case TT_Minus:
    case TT_SubAssign: return wrapSub(a, b);
    case TT_Mul:
    case TT_MulAssign: return wrapMul(a, b);
    case TT_Less: return a < b;
    case TT_LessEqual: return a <= b;
    case TT_Greater: return a > b;
    case TT_GreaterEqual: return a >= b;
    case TT_Equal: return a == b;
    case TT_NotEqual: return a != b;
    default: return 0;
    }
}

} // namespace

int InterpreterW::shortInteger(KyProgramStore &p, const KyTokenClass &marker, int32_t &value)
{
    const int64_t at = p.currentTokenIndex; // the name
    if (marker.fastShape == ShapeUnknown) marker.fastShape = shortShapeAt(p, at - 1);
    const uint8_t shape = marker.fastShape;
    if (shape == ShapeNone || shape >= ShapeIndexRead || at + 3 >= p.tokenCount) return SHORT_NONE;
    VariableStoreWithName *v = lookupVariable(*p.tokens->at_Fast(uint64_t(at)), false);
    if (!v || !v->isInt()) return SHORT_NONE;
    const KyTokenClass *op = p.tokens->at_Fast(uint64_t(at + 1));
    if (shape == ShapeStep) {
        value = wrapAdd(v->payload.i, op->type == TT_Increment ? 1 : -1);
        v->payload.i = value;
        p.currentTokenIndex = at + 2;
        return SHORT_VALUE;
    }
    int32_t right;
    int64_t next;
    if (shape == ShapeCompoundInteger || shape == ShapeBinaryInteger) {
        right = int32_t(p.tokens->at_Fast(uint64_t(at + 2))->value);
        next = at + 3;
    } else {
        const VariableStoreWithName *r = lookupVariable(*p.tokens->at_Fast(uint64_t(at + 3)), false);
        if (!r || !r->isInt()) return SHORT_NONE;
        right = r->payload.i;
        next = at + 4;
    }
    value = applyShort(op->type, v->payload.i, right);
    p.currentTokenIndex = next;
    if (shape == ShapeCompoundInteger || shape == ShapeCompoundVariable) {
        v->payload.i = value;
        return SHORT_ASSIGNED;
    }
    return SHORT_VALUE;
}

bool InterpreterW::shortIntegerExpression(VariableStore &result, KyProgramStore &p, const KyTokenClass &marker,
                                          bool wantValue)
{
    if (marker.fastShape == ShapeIndexRead) {
        // $a[$i] with an integer position of a defined member: its value.
        const int64_t at = p.currentTokenIndex;
        if (at + 5 >= p.tokenCount) return false;
        const VariableStoreWithName *array = lookupVariable(*p.tokens->at_Fast(uint64_t(at)), false);
        const VariableStoreWithName *index = lookupVariable(*p.tokens->at_Fast(uint64_t(at + 3)), false);
        if (!array || !array->isArray() || !index || !index->isInt() || index->payload.i < 0) return false;
        const VariableStore *member = array->getVarAtIndex(uint64_t(index->payload.i));
        if (!member || member->isUndefined()) return false;
        if (wantValue && chargeCopy(p, *member)) copyValue(result, *member);
        p.currentTokenIndex = at + 5;
        return true;
    }
    if (marker.fastShape == ShapeIndexAssign || marker.fastShape == ShapeAppendAssign) {
        // A number or string copied into an array member at an integer
        // variable's position (up to the end) or appended.
        const bool append = marker.fastShape == ShapeAppendAssign;
        const int64_t at = p.currentTokenIndex;
        const int64_t source = at + (append ? 5 : 7);
        if (source >= p.tokenCount) return false;
        VariableStoreWithName *array = lookupVariable(*p.tokens->at_Fast(uint64_t(at)), false);
        const VariableStoreWithName *from = lookupVariable(*p.tokens->at_Fast(uint64_t(source)), false);
        if (!array || !array->isArray() || !from || !(from->isInt() || from->isFloat() || from->isString()))
            return false;
        int64_t position = int64_t(array->arrayLength());
        if (!append) {
            const VariableStoreWithName *index = lookupVariable(*p.tokens->at_Fast(uint64_t(at + 3)), false);
            if (!index || !index->isInt() || index->payload.i < 0 || index->payload.i > position) return false;
            position = index->payload.i;
        }
        if (!chargeNewMembers(p, array->arrayLength(), uint64_t(position) + 1) || !chargeCopy(p, *from)) {
            p.currentTokenIndex = source + 1;
            return true;
        }
        VariableStore *member = array->getVarAtIndex_WithCreate(position);
        if (!member) return false;
        *member = *from;
        // As the general way leaves it: the value, or nothing when moved in.
        if (wantValue)
            copyValue(result, *member);
        else
            result.reset();
        p.currentTokenIndex = source + 1;
        return true;
    }
    int32_t value;
    const int kind = shortInteger(p, marker, value);
    if (kind == SHORT_NONE) return false;
    if (kind == SHORT_VALUE || wantValue) result = int(value);
    return true;
}

int InterpreterW::shortStatement(KyProgramStore &p, int32_t &value)
{
    const KyTokenClass *t = p.peekToken();
    if (!t || t->type != TT_VarMarker || t->fastShape == ShapeNone || p.stopState) return SHORT_NONE;
    ++p.currentTokenIndex;
    const int kind = shortInteger(p, *t, value);
    if (kind == SHORT_NONE) --p.currentTokenIndex;
    return kind;
}

bool InterpreterW::shortCondition(KyProgramStore &p, int32_t &value)
{
    // "(" $a op b ")" with nothing after it that would continue the expression.
    const int64_t at = p.currentTokenIndex;
    if (p.stopState || at + 1 >= p.tokenCount || !isPlain(p.tokens->at_Fast(uint64_t(at)), TT_LeftPar)) return false;
    const KyTokenClass *marker = p.tokens->at_Fast(uint64_t(at + 1));
    if (marker->type != TT_VarMarker) return false;
    if (marker->fastShape == ShapeUnknown) marker->fastShape = shortShapeAt(p, at + 1);
    int64_t close;
    if (marker->fastShape == ShapeBinaryInteger)
        close = at + 5;
    else if (marker->fastShape == ShapeBinaryVariable)
        close = at + 6;
    else
        return false;
    if (close + 1 >= p.tokenCount || !isPlain(p.tokens->at_Fast(uint64_t(close)), TT_RightPar)) return false;
    const KyTokenClass *after = p.tokens->at_Fast(uint64_t(close + 1));
    if ((after->flags & TF_Binary) || after->type == TT_LeftPar || after->type == TT_DotCall) return false;
    p.currentTokenIndex = at + 2;
    if (shortInteger(p, *marker, value) != SHORT_VALUE) {
        p.currentTokenIndex = at;
        return false;
    }
    p.currentTokenIndex = close + 1;
    return true;
}

// ---- counting loops ------------------------------------------------------------------
//
// A "for" loop whose condition, step and body are all short integer forms on
// variables that hold integers ("for ($i = 0; $i < $n; $i++) { $s += $i; }")
// runs here on the variables themselves: the forms keep their variables
// integers and remove none, so what they read once stays valid for the whole
// loop.  Each iteration counts its step as the general way does.

namespace {

constexpr int MaxLoopOps = 8;

} // namespace

bool InterpreterW::compileLoopOp(KyProgramStore &p, int64_t marker, bool condition, LoopOp &op, int64_t &next)
{
    const KyTokenClass *m = p.tokenAt(marker);
    if (!m || m->type != TT_VarMarker || m->isQuoted()) return false;
    if (m->fastShape == ShapeUnknown) m->fastShape = shortShapeAt(p, marker);
    const uint8_t shape = m->fastShape;
    const bool fits = condition
                          ? (shape == ShapeBinaryInteger || shape == ShapeBinaryVariable)
                          : (shape == ShapeStep || shape == ShapeCompoundInteger || shape == ShapeCompoundVariable);
    if (!fits) return false;
    op.v = lookupVariable(*p.tokenAt(marker + 1), false);
    if (!op.v || !op.v->isInt()) return false;
    const KyTokenClass *opToken = p.tokenAt(marker + 2);
    op.r = nullptr;
    op.value = condition;
    if (shape == ShapeStep) {
        op.type = TT_AddAssign;
        op.constant = opToken->type == TT_Increment ? 1 : -1;
        op.value = true;
        next = marker + 3;
        return true;
    }
    op.type = opToken->type;
    if (shape == ShapeCompoundInteger || shape == ShapeBinaryInteger) {
        op.constant = int32_t(p.tokenAt(marker + 3)->value);
        next = marker + 4;
        return true;
    }
    op.r = lookupVariable(*p.tokenAt(marker + 4), false);
    next = marker + 5;
    return op.r && op.r->isInt();
}

bool InterpreterW::loopControl(KyProgramStore &p, int64_t conditionAt, int64_t stepAt, int64_t bodyAt, LoopOp *ops)
{
    if (p.stopState || p.isError() || stepAt < 0) return false;
    int64_t next = 0;
    // The condition ends at its ";", the step at the ")" before the body.
    if (!compileLoopOp(p, conditionAt, true, ops[0], next) || !isPlain(p.tokenAt(next), TT_Semicolon)) return false;
    return compileLoopOp(p, stepAt, false, ops[1], next) && next == bodyAt - 1 && isPlain(p.tokenAt(next), TT_RightPar);
}

bool InterpreterW::stepAndTest(const LoopOp *ops, int32_t &running) const
{
    const LoopOp &cond = ops[0];
    const LoopOp &step = ops[1];
    if (!step.v->isInt() || (step.r && !step.r->isInt()) || !cond.v->isInt() || (cond.r && !cond.r->isInt()))
        return false;
    step.v->payload.i = applyShort(step.type, step.v->payload.i, step.r ? step.r->payload.i : step.constant);
    running = applyShort(cond.type, cond.v->payload.i, cond.r ? cond.r->payload.i : cond.constant);
    return true;
}

bool InterpreterW::integerLoop(VariableStore &result, KyProgramStore &p, int64_t conditionAt, int64_t stepAt,
                               int64_t bodyAt, int32_t running)
{
    // The condition, the step, then the body's statements.
    LoopOp slots[MaxLoopOps + 2];
    if (!loopControl(p, conditionAt, stepAt, bodyAt, slots)) return false;
    int64_t next = 0;
    int count = 0;
    const KyTokenClass *brace = p.tokenAt(bodyAt);
    if (isPlain(brace, TT_LeftBrace) && (brace->flags & TF_Partner)) {
        for (int64_t at = bodyAt + 1; at < brace->value; at = next + 1) {
            if (count == MaxLoopOps || !compileLoopOp(p, at, false, slots[2 + count], next) ||
                !isPlain(p.tokenAt(next), TT_Semicolon))
                return false;
            ++count;
        }
    } else {
        if (!compileLoopOp(p, bodyAt, false, slots[2], next) || !isPlain(p.tokenAt(next), TT_Semicolon)) return false;
        count = 1;
    }
    const LoopOp &cond = slots[0];
    const LoopOp &step = slots[1];
    const LoopOp *body = slots + 2;
    auto apply = [](const LoopOp &op) {
        return applyShort(op.type, op.v->payload.i, op.r ? op.r->payload.i : op.constant);
    };
    bool valueLeft = false;
    int32_t lastValue = 0;
    while (running) {
        if (!countStep(p)) return true;
        for (int k = 0; k < count; ++k) {
            const int32_t value = apply(body[k]);
            body[k].v->payload.i = value;
            if (body[k].value) {
                lastValue = value;
                valueLeft = true;
            }
        }
        step.v->payload.i = apply(step);
        running = apply(cond);
    }
    if (valueLeft) result = int(lastValue);
    p.setCurrentTokenIndex(bodyAt);
    skipStatement(p);
    return true;
}
