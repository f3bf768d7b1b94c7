// The evaluator: dispatch on an expression's first token, the operator chain
// (no precedence: an operator takes the whole rest of the expression as its
// right operand), function values and eval.
#include <cstdint>
#include <memory>

#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

// -v with 32-bit wrap-around, without signed overflow.
int32_t negateWrapping(int32_t v) { return int32_t(uint32_t(0) - uint32_t(v)); }

} // namespace

int32_t InterpreterW::integerView(const VariableStore &v) { return v.intReading(); }

bool InterpreterW::truthOf(const VariableStore &v) { return v.intReading() != 0; }

// Integer reading of the next expression. The quick paths come first and fill quick only when they
// return true. When both decline, getVar starts at the same token, so a declining path must leave
// the cursor where it found it. Errors are reported through p alone, so callers test p.isError()
// before they use the number.
int32_t InterpreterW::getInteger(KyProgramStore &p)
{
    int32_t quick;
    if (!p.isError() && !p.stopState && ((mayBeCompiledAt(p) && compiledInteger(p, quick)) || shortStatement(p, quick)))
        return quick;
    KyStackClassT<VariableStore>::Lease value(valuePool);
    value->reset();
    getVar(*value, p, true);
    return integerView(*value);
}

// Evaluates one expression or statement at the cursor. Most cases leave a first operand in result
// and break to operatorChain at the end; cases that return there take no operator. After an error
// or a stop, and on an empty statement, result may be left as it was, so callers reset pooled
// values first. A false wantValue means nobody reads the result, which saves copies.
void InterpreterW::getVar(VariableStore &result, KyProgramStore &p, bool wantValue)
{
    if (p.stopState || p.isError()) return;
    if (wantValue && mayBeCompiledAt(p)) {
        int32_t quick;
        if (compiledInteger(p, quick)) {
            result = int(quick);
            return;
        }
    }
    // Nested script text recurses through here, so the depth is tested before a token is taken.
    NestingGuard guard(*this);
    if (!guard.ok) {
        nestingError(p);
        return;
    }
    const KyTokenClass *t = p.getToken();
    if (!t) return;
    switch (t->type) {
    case TT_Integer: result = int(int32_t(t->value)); break;
    case TT_Float: result = t->floatValue(); break;
    case TT_String: result.setValue(&t->text); break;
    // The inner getVar stops in front of ")" because that token is no binary operator. In (2+3)*4
    // it yields 5, the ")" is checked, and operatorChain goes on with the multiplication.
    case TT_LeftPar:
        getVar(result, p, true);
        if (p.isError() || p.stopState) return;
        if (!p.checkForRightPar(u" for expression")) return;
        break;
    // The operand is the whole rest of the expression: !1 == 2 first compares 1 with 2, giving 0,
    // and then negates that to 1.
    case TT_Not:
        getVar(result, p, true);
        if (p.isError()) return;
        result = int(integerView(result) == 0 ? 1 : 0);
        break;
    // Applies to the whole rest as well: -2+3 evaluates 2+3 and gives -5. A float stays a float;
    // everything else goes through its integer reading, where the smallest 32-bit integer negates
    // to itself.
    case TT_Minus:
        getVar(result, p, true);
        if (p.isError()) return;
        if (result.isFloat())
            result = -result.getFloat();
        else
            result = int(negateWrapping(integerView(result)));
        break;
    case TT_LeftBrace: processBlock(result, p, *t, wantValue); return;
    case TT_Semicolon:
    case TT_RightBrace: return;
    // The bracket belongs to whoever opened the index, so it is put back for that caller to find.
    case TT_RightBracket: p.goBack(); return;
    case TT_VarMarker:
        if (!shortIntegerExpression(result, p, *t, wantValue)) processVariable(result, p, wantValue);
        return;
    case TT_VarRead:
        // The token after a fast read is ",", "{", ")" or ";": no operator follows.
        fastRead(result, p, wantValue);
        return;
    case TT_VarAssign: fastAssign(result, p, wantValue); return;
    case TT_function: process_function(result, p); break;
    case TT_eval: process_eval(result, p); break;
    case TT_isDestructiveFunctionsEnabled: result = int(isDestructiveFunctionsEnabled() ? 1 : 0); break;
    case TT_if: process_if(result, p); return;
    case TT_for: process_for(result, p); return;
    case TT_while: processWhile(result, p); return;
    case TT_do: process_do(result, p); return;
    case TT_return: process_return(result, p); return;
    case TT_CurrentTarget: currentTarget(result, false); break;
    case TT_CurrentTargetWithRedirect: currentTarget(result, true); break;
    default:
        // An unquoted plain word that is called goes to the user functions before the built-in
        // table is asked.
        if (t->type == TT_Word && t->isCall && !t->isQuoted()) {
            processUserFunction(result, p, *t);
            break;
        }
        if (builtInResultKind(t->type) != ResultKind::NotBuiltIn) {
            dispatchBuiltIn(result, p, *t);
            break;
        }
        // Other token types that are neither handled above nor built in may still name a user
        // function when called. A stray else or elseif is kept out, so it ends in the bad token
        // error below.
        if (t->isCall && !t->isQuoted() && t->type != TT_else && t->type != TT_elseif) {
            processUserFunction(result, p, *t);
            break;
        }
        {
            StrStore msg(u"bad token '");
            msg << t->text << u"' where expression or function expected";
            p.setErrorWithSource(ScriptError::BadToken, msg);
        }
        return;
    }
    if (p.isError() || p.stopState) return;
    operatorChain(result, p);
}

void InterpreterW::currentTarget(VariableStore &result, bool withRedirect)
{
    KyStackClassT<StrStore>::Lease address(stringPool);
    address->reset();
    if (host && host->getCurrentTarget(*address, withRedirect))
        result.setValue(&*address);
    else
        result.reset();
}

void InterpreterW::fastRead(VariableStore &result, KyProgramStore &p, bool wantValue)
{
    const KyTokenClass *name = p.getToken();
    if (!name) return;
    // The false asks for a lookup that does not create the variable; a missing one and an
    // undefined one end in the same error, even when the value is not wanted.
    const VariableStoreWithName *v = lookupVariable(*name, false);
    if (v && !v->isUndefined()) {
        // The token after a fast read is ",", "{", ")" or ";": no operator uses the value.
        if (wantValue && chargeCopy(p, *v)) result = *v;
        return;
    }
    result.reset();
    StrStore msg(u"undefined variable '$");
    msg << name->text << u"'";
    p.setErrorAtToken(ScriptError::UndefinedVariableFast, msg, name, true);
}

void InterpreterW::fastAssign(VariableStore &result, KyProgramStore &p, bool wantValue)
{
    const KyTokenClass *name = p.getToken();
    if (!name) return;
    // Found or created first, so that the right-hand side sees it defined.
    lookupVariable(*name, true);
    if (!p.getToken()) return; // the "="
    getVar(result, p, true);
    if (p.isError()) return;
    // Looked up again (through the cache): the right-hand side may have removed it.
    VariableStoreWithName *v = lookupVariable(*name, true);
    // A wanted value has to stay in result as the value of the assignment, so the variable gets a
    // copy, charged first; if the charge is refused the variable keeps its old value. An unwanted
    // one is moved, which costs no copy.
    if (wantValue) {
        if (chargeCopy(p, result)) *v = result;
    } else {
        storeMoving(*v, result);
    }
}

// Gives to the value of from and leaves from without it. Buffers and small arrays that would be
// freed are kept for reuse, so a loop that assigns repeatedly allocates less.
void InterpreterW::storeMoving(VariableStore &to, VariableStore &from)
{
    // Two strings trade buffers: to gets the new text, and from keeps the old buffer for its next
    // use. Storing a value into itself must skip this, as the reset would wipe it.
    if (&to != &from && to.isString() && from.isString() && to.text && from.text) {
        std::swap(to.text, from.text);
        from.reset(); // undefined; the buffer stays for the next string
        return;
    }
    // The array about to be overwritten becomes the spare for beginReusedArray. One with keys is
    // not kept, because beginReusedArray clears only the member count and the old keys would turn
    // up in the next array.
    if (&to != &from && to.isArray() && to.arrayLength() <= SpareArrayLimit) {
        const VariableStore::ArrayData *old = to.array();
        if (!old->keys || old->keys->size() == 0) m_spareArray.move(to);
    }
    to.move(from);
}

// First of three steps that fill an array from recycled members: beginReusedArray, then
// reusedMember for each index, then endReusedArray with the final count. Until the last step the
// member list may be longer than memberCount. Taking the spare empties it, so two results cannot
// share it.
void InterpreterW::beginReusedArray(VariableStore &result)
{
    if (m_spareArray.isArray()) {
        result.move(m_spareArray);
        result.array()->memberCount = 0; // the members stay until endReusedArray
        return;
    }
    result.reset();
    result.setDataTypeAux(VariableStore::DATATYPE_ARRAY);
}

// The member may still hold a value from the array's earlier use, so the caller has to overwrite
// it. Returns null when result is not an array.
VariableStore *InterpreterW::reusedMember(VariableStore &result, uint64_t index)
{
    VariableStore::ArrayData *a = result.array();
    if (!a) return nullptr;
    VariableStore *member = a->memberAt_WithCreate(index);
    // The count only rises: index 4 makes it 5, and a later index 1 leaves it at 5.
    if (a->memberCount < index + 1) a->memberCount = index + 1;
    return member;
}

// Cuts off the leftovers. If the spare had five members and three were filled, a count of 3 drops
// the other two; without this call they would stay in the list behind the count.
void InterpreterW::endReusedArray(VariableStore &result, uint64_t count)
{
    VariableStore::ArrayData *a = result.array();
    if (!a) return;
    a->members->reset_After(count);
    a->memberCount = count;
}

// ---- operator chain ---------------------------------------------------------------

void InterpreterW::operatorChain(VariableStore &result, KyProgramStore &p)
{
    const KyTokenClass *next = p.peekToken();
    if (!next) return;
    // A "(" right after a value calls it. result is both the callee and the destination, which is
    // why processVariable_Function takes the body before it resets result.
    if (next->type == TT_LeftPar) {
        p.getToken();
        processVariable_DotFunction(result, p, result, *next);
        if (p.isError() || p.stopState) return;
    } else if (next->type == TT_DotCall) {
        const KyTokenClass *name = p.tokenAt(p.currentTokenIndex + 1);
        if (name && name->isCall && p.currentTokenIndex + 1 < p.tokenCount) {
            // Steps over the dot and the name together, leaving the cursor where the function's
            // arguments are read.
            p.currentTokenIndex += 2;
            processVariable_DotFunction(result, p, result, *name);
            if (p.isError() || p.stopState) return;
        }
    }
    const KyTokenClass *op = p.getToken_IfHasFlag(TF_Binary);
    if (!op) return;
    // The operator token carries its right operand as a child, so no operand token is read and the
    // expression ends here.
    if (op->flags & TF_Child) {
        const StrStore &literal = op->child->text;
        if (op->type == TT_Equal) {
            result.op_Equality(literal);
        } else if (op->type == TT_NotEqual) {
            int differs;
            // Strings compare without regard to case and must agree in length, so "ABC" != "abc"
            // gives 0 while "ab" != "abc" gives 1. A string without a buffer counts as empty.
            // Other values compare as integers: 5 != "5" gives 0.
            if (result.isString()) {
                const StrStore *left = result.text.get();
                differs = left ? !(left->length() == literal.length() && left->matchNoCase(literal.c_str()))
                               : literal.isNotEmpty();
            } else {
                differs = integerView(result) != StrStore::getInt(literal.c_str());
            }
            result = int(differs);
        } else {
            StrStore msg(u"internal error: literal attached to operator '");
            msg << op->text << u"'";
            p.setErrorAtToken(ScriptError::AttachedLiteralBadOperator, msg, op, true);
        }
        return;
    }
    KyStackClassT<VariableStore>::Lease right(valuePool);
    if (literalOperand(*right, p)) {
        combine(result, *right, *op, p);
        return;
    }
    // A pooled value still holds its last use, and getVar can return without writing to it.
    right->reset();
    getVar(*right, p, true);
    if (p.isError()) return;
    combine(result, *right, *op, p);
}

// Shortcut past getVar for a lone constant. In 1+2; the 2 is taken here; in 1+2+3 it is followed
// by an operator, so false is returned with nothing consumed and getVar reads 2+3. A constant that
// is the program's last token qualifies too.
bool InterpreterW::literalOperand(VariableStore &value, KyProgramStore &p)
{
    // A constant that ends the expression is its own value: no operator,
    // call or dot-function follows it.
    const KyTokenClass *t = p.peekToken();
    if (!t || (t->type != TT_Integer && t->type != TT_Float && t->type != TT_String)) return false;
    if (p.currentTokenIndex + 1 < p.tokenCount) {
        const KyTokenClass *after = p.tokenAt(p.currentTokenIndex + 1);
        if ((after->flags & TF_Binary) || after->type == TT_LeftPar || after->type == TT_DotCall) return false;
    }
    ++p.currentTokenIndex;
    if (t->type == TT_Integer)
        value = int(int32_t(t->value));
    else if (t->type == TT_Float)
        value = t->floatValue();
    else
        value.setValue(&t->text);
    return true;
}

// Replaces left with left op right. Both operands are already evaluated when this runs.
void InterpreterW::combine(VariableStore &left, const VariableStore &right, const KyTokenClass &op, KyProgramStore &p)
{
    switch (op.type) {
    case TT_Plus:
        // Charged before the append; when the budget refuses, left stays as it was and p holds the
        // error.
        if (chargeAppend(p, left, right)) left.op_Add(right);
        break;
    case TT_Minus: left.op_Subtract(right); break;
    case TT_Mul: left.op_Multiply(right); break;
    case TT_Div:
    case TT_Mod: {
        // The value class reports failures into a local store, so that the script error can point
        // at the operator token.
        ErrorStore2 failure;
        if (op.type == TT_Div)
            left.op_Divide(right, &failure);
        else
            left.op_Modulo(right, &failure);
        if (failure.isError()) p.setErrorAtToken(failure.number, failure.text ? *failure.text : StrStore(), &op, true);
        break;
    }
    case TT_BitAnd: left.op_BitwiseAnd(right); break;
    case TT_BitOr: left.op_BitwiseOr(right); break;
    case TT_BitXor: left.op_BitwiseXor(right); break;
    case TT_Shl: left.op_BitwiseLeftShift(right); break;
    case TT_Shr: left.op_BitwiseRightShift(right); break;
    // No short circuit here: operatorChain has evaluated the right side already, so a function
    // called there runs even when the left side decides the result.
    case TT_And: left = int(integerView(left) != 0 && integerView(right) != 0); break;
    case TT_Or: left = int(integerView(left) != 0 || integerView(right) != 0); break;
    case TT_Equal: left.op_Equality(right); break;
    case TT_NotEqual: left.op_Inequality(right); break;
    case TT_Greater: left.op_GreaterThan(right); break;
    case TT_GreaterEqual: left.op_GreaterThanOrEqual(right); break;
    case TT_Less: left.op_LessThan(right); break;
    case TT_LessEqual: left.op_LessThanOrEqual(right); break;
    case TT_Identical:
    case TT_NotIdentical: {
        // Differing types are never identical, whatever their values: the integer 1 and the string
        // "1" give 0 for the identity test and 1 for its negation.
        const bool identical = left.dataType == right.dataType && left.op_IdenticalAux(right);
        left = int(identical == (op.type == TT_Identical));
        break;
    }
    default: {
        StrStore msg(u"internal error: '");
        msg << op.text << u"' is no two-operand operator";
        p.setErrorAtToken(ScriptError::UnknownBinaryOperator, msg, &op, true);
        break;
    }
    }
}

// ---- function values and eval ----------------------------------------------------

void InterpreterW::copyFunctionBody(KyProgramStore &into, const KyProgramStore &from, int64_t first, int64_t last)
{
    into.deleteStuff(KyProgramStore::KEEP_ERROR_STORE);
    into.tokens = std::make_shared<KyProgramStore::TokenArray>(true);
    into.tokens->reserve(uint64_t(last - first + 1));
    for (int64_t i = first; i <= last; ++i) {
        auto copy = std::make_unique<KyTokenClass>(*from.tokens->at_Fast(uint64_t(i)));
        // A partner value is a token index and has to be counted from the new start: a brace at 10
        // whose partner is at 25 becomes index 0 with partner 15, in a body of 16 tokens.
        if (copy->flags & TF_Partner) copy->value -= first;
        // The unique_ptr still owns the token during add, so a throw there does not leak it.
        into.tokens->add(copy.get());
        copy.release(); // the token array owns it now
    }
    into.tokenCount = last - first + 1;
    into.source = from.source;
    into.sourceMap = from.sourceMap;
}

// Builds a function value from function() { ... }; the parentheses must be empty. The body is
// copied, not run.
void InterpreterW::process_function(VariableStore &result, KyProgramStore &p)
{
    result.reset();
    if (!p.checkForLeftPar(u" for function()") || !p.checkForRightPar(u" for function()")) return;
    result.resetFunction_WithCreate();
    const std::shared_ptr<KyProgramStore> &body = result.function()->program;
    const KyTokenClass *brace = p.peekToken();
    if (!body || !brace || brace->type != TT_LeftBrace || !(brace->flags & TF_Partner)) return;
    const int64_t first = p.currentTokenIndex;
    const int64_t last = brace->value;
    // The partner index must lie behind the opening brace and inside this program, as the copy
    // loop reads the tokens unchecked.
    if (last < first || last >= p.tokenCount) return;
    copyFunctionBody(*body, p, first, last);
    // Continues behind the closing brace; otherwise the body would be evaluated where it is
    // defined.
    p.setCurrentTokenIndex(last + 1);
}

// Runs a function value. The "(" is already consumed and only ")" may follow, so a call passes no
// arguments. An empty body gives an undefined result.
void InterpreterW::processVariable_Function(VariableStore &result, KyProgramStore &p, const VariableStore &value)
{
    if (!p.checkForRightPar(u" for function call")) return;
    // Taken before result changes: value may be result itself.
    std::shared_ptr<KyProgramStore> body;
    if (value.dataType == VariableStore::DATATYPE_FUNCTION) body = value.function()->program;
    if (value.dataType != VariableStore::DATATYPE_FUNCTION) {
        result.reset();
        p.setErrorWithSource(ScriptError::CallOfNonFunction, StrStore(u"function call for non-function"));
        return;
    }
    if (!countStep(p)) return;
    result.reset();
    if (!body || body->tokenCount == 0) return;
    // Each call gets a program object of its own, so a function can call itself without disturbing
    // the caller's cursor. The error store is the caller's, so a failure in the body stops the
    // caller too.
    KyProgramStore child;
    child.copy_AsChild(*body);
    child.errorStore = p.errorStore;
    getVar(result, child, true);
}

// Evaluates text as a program of its own, in this same interpreter. Its errors go to a separate
// store first, so they can be reported at the eval call with a prefix telling whether loading or
// running failed.
void InterpreterW::process_eval(VariableStore &result, KyProgramStore &p)
{
    // Kept now, because reading the argument moves the cursor away from the eval token.
    const KyTokenClass *evalToken = p.tokenBeforeCursor();
    result.reset();
    if (!p.checkForLeftPar(u" for eval()")) return;
    KyStackClassT<VariableStore>::Lease text(valuePool);
    text->reset();
    getVar(*text, p, true);
    if (p.isError()) return;
    if (!p.checkForRightPar(u" for eval()")) return;
    if (!countStep(p)) return;

    StrStore source;
    // Undefined values, arrays and functions leave the source empty.
    if (text->isString() || text->isInt() || text->isFloat()) source = text->getValueString();
    ErrorStore2 inner;
    KyProgramStore evaluated;
    evaluated.errorStore = &inner;
    evaluated.tokenize(source, 0);
    if (inner.isError()) {
        scratchErrorText = u"eval() tokenize/syntax error: ";
        inner.getError_Append(scratchErrorText);
        p.setErrorAtToken(ScriptError::EvalLoadError, scratchErrorText, evalToken, true);
        return;
    }
    processBlockLoop(result, evaluated, BLOCK_WANT_VALUE);
    // Only the innermost eval adds a prefix: with three nested calls the two outer ones pass the
    // error on unchanged.
    if (inner.number == ScriptError::EvalLoadError || inner.number == ScriptError::EvalRunError) {
        // An eval inside eval text already names its own call; wrapping it
        // again at every level would grow the text with the square of the depth.
        *p.errorStore = inner;
        return;
    }
    if (inner.isError()) {
        scratchErrorText = u"eval() execute error: ";
        inner.getError_Append(scratchErrorText);
        p.setErrorAtToken(ScriptError::EvalRunError, scratchErrorText, evalToken, true);
    }
}

// ---- built-ins ---------------------------------------------------------------------

void InterpreterW::dispatchBuiltIn(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    const BuiltInHandler handler = builtInHandler(t.type);
    if (!handler) {
        StrStore msg(u"built-in function '");
        msg << t.text << u"' is not available";
        p.setErrorWithSource(ScriptError::BuiltInUnavailable, msg);
        return;
    }
    switch (builtInResultKind(t.type)) {
    case ResultKind::Integer: {
        const int64_t v = (this->*handler)(result, p, t);
        // Cut to 32 bits. After an error the handler's return value is dropped, so handlers may
        // return 0 without further care.
        if (!p.isError()) result = int(int32_t(v));
        break;
    }
    case ResultKind::String:
        // Gives result a string buffer beforehand: a handler such as builtIn_getValueString
        // dereferences result.text without a test.
        result.makeAndGetString();
        (this->*handler)(result, p, t);
        // Charged after the fact, since the size is known only once the handler has run; going
        // over the limit still sets the error.
        chargeCopy(p, result);
        break;
    case ResultKind::WritesResult:
        (this->*handler)(result, p, t);
        chargeCopy(p, result);
        break;
    case ResultKind::FloatMinusOne:
        (this->*handler)(result, p, t);
        // Overrides whatever the handler wrote or returned.
        result = -1.0;
        break;
    case ResultKind::Unchanged: {
        // The handler writes into a scratch value, so result keeps what it held before the call.
        KyStackClassT<VariableStore>::Lease scratch(valuePool);
        scratch->reset();
        (this->*handler)(*scratch, p, t);
        break;
    }
    case ResultKind::NotBuiltIn: break;
    }
}
