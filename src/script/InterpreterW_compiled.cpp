// Compiled forms: the tokens of an integer expression that runs no script
// code, and of a few statements built around one ("$x = ...", "return ...",
// "$x++", "$x += ...", "$a[...] = value"), are read once into a
// KyCompiledExpr kept on their first token; blocks then run those statements
// and user-function calls directly.  The compiler accepts only forms whose
// extent does not depend on values, and reads them exactly as getVar() would
// (no precedence: an operator takes the whole rest of the expression); the
// evaluator declines whenever a value is not an integer, so that every other
// case keeps the token walk's result and its errors.
#include "script/InterpreterW.h"
#include "script/KyCompiledExpr.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

bool isPlain(const KyTokenClass *t, int32_t type) { return t && t->type == type && !t->isQuoted(); }

bool isCompilableOperator(int32_t type)
{
    switch (type) {
    case TT_Plus:
    case TT_Minus:
    case TT_Mul:
    case TT_Div:
    case TT_Mod:
    case TT_BitAnd:
    case TT_BitOr:
    case TT_BitXor:
    case TT_Shl:
    case TT_Shr:
    case TT_And:
    case TT_Or:
    case TT_Equal:
    case TT_NotEqual:
    case TT_Greater:
    case TT_GreaterEqual:
    case TT_Less:
    case TT_LessEqual:
    case TT_Identical:
    case TT_NotIdentical: return true;
    default: return false;
    }
}

bool isAssignmentOrStep(const KyTokenClass *t)
{
    return t && !t->isQuoted() &&
           ((t->type >= TT_Assign && t->type <= TT_AddAssign) || t->type == TT_Increment || t->type == TT_Decrement);
}

class Compiler {
public:
    Compiler(const KyProgramStore &p, KyCompiledExpr &e) : m_p(p), m_e(e) {}

    // One expression from token i as getVar() reads it; -1 for any other
    // form.  i moves past it; depth is its nesting levels.
    int16_t expression(int64_t &i, int &depth)
    {
        // Every level adds a node: deeper text is longer than any compiled form.
        struct Level {
            int &level;
            explicit Level(int &l) : level(++l) {}
            ~Level() { --level; }
        } level(m_level);
        const KyTokenClass *t = at(i);
        if (!t || m_level > KyCompiledExpr::MaxNodes) return -1;
        switch (t->type) {
        case TT_Integer: {
            KyCompiledExpr::Node n;
            n.kind = KyCompiledExpr::Constant;
            n.constant = int32_t(t->value);
            ++i;
            depth = 1;
            return chain(i, add(n), depth);
        }
        case TT_VarRead: {
            // Always followed by ",", "{", ")" or ";": nothing continues it.
            const KyTokenClass *name = at(i + 1);
            if (!name) return -1;
            i += 2;
            depth = 1;
            return variable(KyCompiledExpr::Variable, name);
        }
        case TT_VarMarker: return marked(i, depth);
        case TT_LeftPar: {
            int64_t j = i + 1;
            int inner = 0;
            const int16_t n = expression(j, inner);
            if (n < 0 || !isPlain(at(j), TT_RightPar)) return -1;
            i = j + 1;
            depth = 1 + inner;
            return chain(i, n, depth);
        }
        case TT_Minus:
        case TT_Not: {
            // The operand is the whole rest of the expression.
            int64_t j = i + 1;
            int inner = 0;
            const int16_t operand = expression(j, inner);
            if (operand < 0 || continues(at(j))) return -1;
            KyCompiledExpr::Node n;
            n.kind = t->type == TT_Minus ? KyCompiledExpr::Negate : KyCompiledExpr::Not;
            i = j;
            depth = 1 + inner;
            return add(n);
        }
        default: return -1;
        }
    }

private:
    const KyProgramStore &m_p;
    KyCompiledExpr &m_e;
    int m_level = 0;

    const KyTokenClass *at(int64_t i) const
    {
        return i >= 0 && i < m_p.tokenCount ? m_p.tokens->at_Fast(uint64_t(i)) : nullptr;
    }

    int16_t add(const KyCompiledExpr::Node &n)
    {
        if (int(m_e.nodes.size()) >= KyCompiledExpr::MaxNodes) return -1;
        m_e.nodes.push_back(n);
        return int16_t(m_e.nodes.size() - 1);
    }

    // A variable's value, or (Member) its member at the position just compiled.
    int16_t variable(KyCompiledExpr::Kind kind, const KyTokenClass *name)
    {
        KyCompiledExpr::Node n;
        n.kind = kind;
        n.name = name;
        return add(n);
    }

    // A token after a value that would call it, apply a dot-function to it or
    // take it as an operator's left side.
    static bool continues(const KyTokenClass *t)
    {
        return t && (t->type == TT_LeftPar || t->type == TT_DotCall || (t->flags & TF_Binary));
    }

    // "$name" or "$name[expression]" read as a value, then the operator chain.
    int16_t marked(int64_t &i, int &depth)
    {
        const KyTokenClass *name = at(i + 1);
        if (!name || isPlain(name, TT_LeftPar) || name->text.isEmpty()) return -1;
        const KyTokenClass *next = at(i + 2);
        int16_t n;
        if (isPlain(next, TT_LeftBracket)) {
            int64_t j = i + 3;
            int inner = 0;
            const int16_t position = expression(j, inner);
            if (position < 0 || !isPlain(at(j), TT_RightBracket)) return -1;
            ++j;
            if (isPlain(at(j), TT_LeftBracket) || isPlain(at(j), TT_Dot)) return -1;
            n = variable(KyCompiledExpr::Member, name);
            i = j;
            depth = 1 + inner;
        } else {
            if (isPlain(next, TT_Dot)) return -1;
            n = variable(KyCompiledExpr::Variable, name);
            i += 2;
            depth = 1;
        }
        const KyTokenClass *after = at(i);
        if (n < 0 || (after && (after->type == TT_LeftPar || after->type == TT_DotCall)) || isAssignmentOrStep(after))
            return -1;
        return chain(i, n, depth);
    }

    // After a value: the end of the expression, or an operator whose right
    // operand is the rest.
    int16_t chain(int64_t &i, int16_t left, int &depth)
    {
        if (left < 0) return -1;
        const KyTokenClass *op = at(i);
        if (!op) return left;
        if (op->type == TT_LeftPar || op->type == TT_DotCall) return -1;
        if (!(op->flags & TF_Binary)) return left;
        if ((op->flags & TF_Child) || op->isQuoted() || !isCompilableOperator(op->type)) return -1;
        int64_t j = i + 1;
        int inner = 0;
        const int16_t right = expression(j, inner);
        if (right < 0) return -1;
        KyCompiledExpr::Node n;
        n.kind = KyCompiledExpr::Binary;
        n.op = op->type;
        i = j;
        depth = std::max(depth, 1 + inner);
        return add(n);
    }
};

int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// The operators on two integers as the dynamic value computes them; false
// where it records an error.
[[gnu::always_inline]] inline bool applyOperator(int32_t op, int32_t a, int32_t b, int32_t &out)
{
    switch (op) {
    case TT_Plus: out = wrapAdd(a, b); return true;
    case TT_Minus: out = wrapSub(a, b); return true;
    case TT_Mul: out = wrapMul(a, b); return true;
    case TT_Div:
        if (b == 0) return false;
        out = b == -1 ? wrapSub(0, a) : a / b;
        return true;
    case TT_Mod:
        if (b == 0) return false;
        out = b == -1 ? 0 : a % b;
        return true;
    case TT_BitAnd: out = a & b; return true;
    case TT_BitOr: out = a | b; return true;
    case TT_BitXor: out = a ^ b; return true;
    case TT_Shl: out = int32_t(uint32_t(a) << (uint32_t(b) & 31)); return true;
    case TT_Shr: out = a >> (uint32_t(b) & 31); return true;
    case TT_And: out = a != 0 && b != 0; return true;
    case TT_Or: out = a != 0 || b != 0; return true;
    case TT_Equal:
    case TT_Identical: out = a == b; return true;
    case TT_NotEqual:
    case TT_NotIdentical: out = a != b; return true;
    case TT_Greater: out = a > b; return true;
    case TT_GreaterEqual: out = a >= b; return true;
    case TT_Less: out = a < b; return true;
    case TT_LessEqual: out = a <= b; return true;
    default: return false;
    }
}

void setInteger(VariableStore &v, int32_t value)
{
    // As operator=(int) leaves it: a kind without a heap payload changes only its tag.
    if (v.dataType <= VariableStore::DATATYPE_100) {
        v.dataType = VariableStore::DATATYPE_INT;
        v.payload.i = value;
    } else {
        v = int(value);
    }
}

// The member at position of an array when it exists already, else null.
VariableStore *existingMember(VariableStore &array, int32_t position)
{
    VariableStore::ArrayData *data = array.array();
    if (!data || uint64_t(position) >= data->memberCount) return nullptr;
    return data->members->at(uint64_t(position));
}

bool mayStartCompiled(int32_t type)
{
    return type == TT_Integer || type == TT_VarRead || type == TT_VarMarker || type == TT_LeftPar || type == TT_Minus ||
           type == TT_Not;
}

} // namespace

namespace {

bool endsOperand(const KyTokenClass *t)
{
    return isPlain(t, TT_Semicolon) || isPlain(t, TT_RightPar) || isPlain(t, TT_Comma);
}

// A token that starts a call: a user function or a built-in.
bool startsCall(const KyTokenClass *t)
{
    return t && t->isCall && !t->isQuoted() && t->type != TT_else && t->type != TT_elseif;
}

// "name()" of a user function at i with the statement's ";" right after it:
// the name token, else null.  getVar() runs such a value as the call alone.
const KyTokenClass *directCall(const KyProgramStore &p, int64_t i)
{
    const KyTokenClass *name = p.tokenAt(i);
    const KyTokenClass *end = p.tokenAt(i + 3);
    if (!name || name->type != TT_Word || !name->isCall || name->isQuoted() || !isPlain(p.tokenAt(i + 1), TT_LeftPar) ||
        !isPlain(p.tokenAt(i + 2), TT_RightPar) || !isPlain(end, TT_Semicolon) || (end->flags & TF_Binary))
        return nullptr;
    return name;
}

KyCompiledExpr::Shape shapeOf(const std::vector<KyCompiledExpr::Node> &n);
void compileAt(const KyProgramStore &p, const KyTokenClass &t, int64_t at);

// "$name++", "$name--" or "$name op= expression" (op one of +, -, *) at
// marker into e; e->root stays -1 for anything else.
void compileChange(const KyProgramStore &p, KyCompiledExpr &e, int64_t marker)
{
    e.nodes.clear(); // what an expression compiled before failing left
    const KyTokenClass *name = p.tokenAt(marker + 1);
    const KyTokenClass *op = p.tokenAt(marker + 2);
    if (!name || !op || name->text.isEmpty() || isPlain(name, TT_LeftPar) || op->isQuoted()) return;
    e.target = name;
    if (isPlain(op, TT_LeftBracket)) {
        Compiler compiler(p, e);
        int64_t end = marker + 3;
        int depth = 0;
        const int16_t position = compiler.expression(end, depth);
        const KyTokenClass *value = p.tokenAt(end + 2);
        if (position < 0 || !isPlain(p.tokenAt(end), TT_RightBracket) || !isPlain(p.tokenAt(end + 1), TT_Assign) ||
            !value)
            return;
        // An integer value that runs no code, the statement's ";" right after it.
        auto v = std::make_unique<KyCompiledExpr>();
        Compiler values(p, *v);
        int64_t valueEnd = end + 2;
        int valueDepth = 0;
        v->root = values.expression(valueEnd, valueDepth);
        if (v->root >= 0 && isPlain(p.tokenAt(valueEnd), TT_Semicolon)) {
            v->end = valueEnd;
            v->depth = valueDepth;
            v->shape = shapeOf(v->nodes);
            e.value = std::move(v);
        } else if (value->type == TT_VarRead) {
            return; // a value that is a plain variable read has a short form of its own
        }
        e.root = position;
        e.form = KyCompiledExpr::MemberAssign;
        e.end = end + 2;
        e.call = directCall(p, e.end);
        // the statement's level, the variable expression's and the position's or the value's below them
        e.depth = 2 + std::max(depth, e.value ? e.value->depth : 0);
        return;
    }
    if (op->type == TT_Increment || op->type == TT_Decrement) {
        if (!endsOperand(p.tokenAt(marker + 3))) return;
        e.form = KyCompiledExpr::Step;
        e.step = op->type == TT_Increment ? 1 : -1;
        e.end = marker + 3;
        e.depth = 1;
        e.root = 0; // no expression: marks the form as made
        return;
    }
    if (op->type >= TT_AndAssign && op->type <= TT_AddAssign && startsCall(p.tokenAt(marker + 3))) {
        e.form = KyCompiledExpr::CompoundCall;
        e.op = op->type;
        e.end = marker + 3;
        e.call = directCall(p, e.end);
        e.depth = 1; // the statement's level; the value's are checked as it is walked
        e.root = 0;
        return;
    }
    const KyTokenClass *literal = p.tokenAt(marker + 3);
    const KyTokenClass *after = p.tokenAt(marker + 4);
    if (op->type == TT_AddAssign && !(op->flags & TF_Child) && literal && literal->type == TT_String &&
        isPlain(after, TT_Semicolon) && !(after->flags & TF_Binary)) {
        e.form = KyCompiledExpr::AppendText;
        e.text = literal;
        e.end = marker + 4;
        e.depth = 2; // the statement's level and the literal's
        e.root = 0;
        return;
    }
    if (op->type != TT_AddAssign && op->type != TT_SubAssign && op->type != TT_MulAssign) return;
    Compiler compiler(p, e);
    int64_t end = marker + 3;
    int depth = 0;
    e.root = compiler.expression(end, depth);
    if (e.root < 0) return;
    e.form = KyCompiledExpr::Compound;
    e.op = op->type == TT_AddAssign ? TT_Plus : op->type == TT_SubAssign ? TT_Minus : TT_Mul;
    e.end = end;
    // The statement's level, the variable expression's and the operand's below them.
    e.depth = 2 + depth;
}

// "$name = operand + operand + ... + "text";" at the "$" of an assignment
// into e: string literals and variables joined by "+", the last a literal.
// The operands are kept in order; e.root stays -1 for anything else.
void compileJoin(const KyProgramStore &p, KyCompiledExpr &e, int64_t at)
{
    e.nodes.clear();
    e.joins.clear();
    int64_t i = at + 3;
    for (;;) {
        const KyTokenClass *t = p.tokenAt(i);
        if (!t || int(e.joins.size()) >= KyCompiledExpr::MaxNodes) return;
        KyCompiledExpr::JoinOperand operand;
        if (t->type == TT_String) {
            operand.token = t;
            operand.literal = true;
            i += 1;
        } else if (t->type == TT_VarMarker) {
            const KyTokenClass *name = p.tokenAt(i + 1);
            if (!name || isPlain(name, TT_LeftPar) || name->text.isEmpty()) return;
            operand.token = name;
            i += 2;
        } else {
            return;
        }
        operand.after = i;
        e.joins.push_back(operand);
        const KyTokenClass *op = p.tokenAt(i);
        if (isPlain(op, TT_Plus) && (op->flags & TF_Binary) && !(op->flags & TF_Child)) {
            ++i;
            continue;
        }
        // A variable read last takes the general way of a variable expression.
        if (!operand.literal || e.joins.size() < 2 || !isPlain(op, TT_Semicolon)) return;
        break;
    }
    e.form = KyCompiledExpr::Join;
    e.end = i;
    // The statement's level and one for each operand but the last literal, and one to spare.
    e.depth = int(e.joins.size()) + 1;
    e.root = 0; // no nodes: marks the form as made
}

KyCompiledExpr::Shape shapeOf(const std::vector<KyCompiledExpr::Node> &n)
{
    using E = KyCompiledExpr;
    if (n.size() == 1)
        return n[0].kind == E::Constant ? E::ConstantOnly : n[0].kind == E::Variable ? E::VariableOnly : E::General;
    if (n.size() == 2 && n[0].kind == E::Variable && n[1].kind == E::Member) return E::MemberOnly;
    if (n.size() == 4 && n[0].kind == E::Variable && n[1].kind == E::Member && n[2].kind == E::Variable &&
        n[3].kind == E::Binary)
        return E::MemberOpVariable;
    if (n.size() == 4 && n[0].kind == E::Variable && n[1].kind == E::Member && n[2].kind == E::Constant &&
        n[3].kind == E::Binary)
        return E::MemberOpConstant;
    if (n.size() != 3 || n[0].kind != E::Variable || n[2].kind != E::Binary) return E::General;
    return n[1].kind == E::Constant   ? E::VariableOpConstant
           : n[1].kind == E::Variable ? E::VariableOpVariable
                                      : E::General;
}

void finish(const KyTokenClass &t, std::unique_ptr<KyCompiledExpr> e)
{
    if (e->root < 0) return;
    e->shape = shapeOf(e->nodes);
    t.compiled = std::move(e);
    t.compileState = KyTokenClass::CompileDone;
}

// "name() op expression;" of a user function at e.end, the expression one
// that runs no code: where the call is, and the expression (compiled on its
// first token) into e.
void leadingCall(const KyProgramStore &p, KyCompiledExpr &e)
{
    const int64_t i = e.end;
    const KyTokenClass *name = p.tokenAt(i);
    const KyTokenClass *op = p.tokenAt(i + 3);
    if (!name || name->type != TT_Word || !name->isCall || name->isQuoted() || !isPlain(p.tokenAt(i + 1), TT_LeftPar) ||
        !isPlain(p.tokenAt(i + 2), TT_RightPar) || !op || !(op->flags & TF_Binary) || (op->flags & TF_Child) ||
        op->isQuoted() || !isCompilableOperator(op->type))
        return;
    const KyTokenClass *rest = p.tokenAt(i + 4);
    if (!rest || !mayStartCompiled(rest->type)) return;
    if (rest->compileState == KyTokenClass::CompileUnknown) compileAt(p, *rest, i + 4);
    if (rest->compileState != KyTokenClass::CompileDone || rest->compiled->form != KyCompiledExpr::Expression ||
        !isPlain(p.tokenAt(rest->compiled->end), TT_Semicolon))
        return;
    e.leadingCall = name;
    e.op = op->type;
    e.restAt = i + 4;
    e.restEnd = rest->compiled->end;
}

// Compiles what starts at token `at` (an expression, or a statement of a
// compiled form) into its token; the token records either outcome.
void compileAt(const KyProgramStore &p, const KyTokenClass &t, int64_t at)
{
    t.compileState = KyTokenClass::CompileNone;
    auto e = std::make_unique<KyCompiledExpr>();
    Compiler compiler(p, *e);
    const KyTokenClass *next = p.tokenAt(at + 1);
    int64_t end = at;
    int depth = 0;
    if (mayStartCompiled(t.type)) {
        e->root = compiler.expression(end, depth);
        if (e->root < 0 && t.type == TT_VarMarker) {
            compileChange(p, *e, at);
            finish(t, std::move(e));
            return;
        }
    } else if (t.type == TT_VarAssign) {
        // "$" name "=" expression: one level for the statement, the expression's below it.
        if (!next || !isPlain(p.tokenAt(at + 2), TT_Assign)) return;
        end = at + 3;
        e->form = KyCompiledExpr::Assignment;
        e->target = next;
        e->root = compiler.expression(end, depth);
        if (e->root < 0) {
            const KyTokenClass *value = p.tokenAt(at + 3);
            const KyTokenClass *after = p.tokenAt(at + 4);
            if (startsCall(value)) {
                e->nodes.clear();
                e->form = KyCompiledExpr::AssignCall;
                e->end = at + 3;
                e->call = directCall(p, e->end);
                e->depth = 1;
                e->root = 0;
                if (!e->call) leadingCall(p, *e);
            } else if (value->type == TT_String && isPlain(after, TT_Semicolon) && !(after->flags & TF_Binary)) {
                e->nodes.clear();
                e->form = KyCompiledExpr::AssignText;
                e->text = value;
                e->end = at + 4;
                e->depth = 2; // the statement's level and the literal's
                e->root = 0;
            } else {
                compileJoin(p, *e, at);
            }
            finish(t, std::move(e));
            return;
        }
        ++depth;
    } else if (t.type == TT_return) {
        if (isPlain(next, TT_Semicolon)) {
            e->form = KyCompiledExpr::ReturnNothing;
            e->end = at + 1;
            e->depth = 1;
            t.compiled = std::move(e);
            t.compileState = KyTokenClass::CompileDone;
            return;
        }
        end = at + 1;
        e->form = KyCompiledExpr::Return;
        e->root = compiler.expression(end, depth);
        ++depth;
    }
    if (e->root < 0) return;
    e->end = end;
    e->depth = depth;
    finish(t, std::move(e));
}

// The statement list of the block whose first statement is at start (just
// after brace) into brace; the token records either outcome.
void compileBlock(const KyProgramStore &p, const KyTokenClass &brace, int64_t start)
{
    brace.blockState = KyTokenClass::CompileNone;
    if (!(brace.flags & TF_Partner)) return;
    auto b = std::make_unique<KyCompiledBlock>();
    const int64_t end = brace.value;
    for (int64_t i = start; i < end;) {
        const KyTokenClass *t = p.tokenAt(i);
        if (!t) break;
        KyCompiledBlock::Statement s;
        s.start = i;
        s.token = t;
        if (t->type == TT_VarAssign || t->type == TT_return || t->type == TT_VarMarker) {
            if (t->compileState == KyTokenClass::CompileUnknown) compileAt(p, *t, i);
            if (t->compileState != KyTokenClass::CompileDone) break;
            const KyCompiledExpr &e = *t->compiled;
            int64_t next = e.end;
            if (e.form == KyCompiledExpr::Expression) break;
            if (e.form == KyCompiledExpr::MemberAssign || e.form == KyCompiledExpr::AssignCall ||
                e.form == KyCompiledExpr::CompoundCall) {
                // A value walked ends where the walk ends it; a call alone at its "()".
                if (e.call)
                    next = e.end + 3;
                else if (e.value)
                    next = e.value->end;
                else if (e.leadingCall)
                    next = e.restEnd;
                else
                    break;
            }
            if (isPlain(p.tokenAt(next), TT_Semicolon)) s.semicolon = next++;
            s.kind = e.form == KyCompiledExpr::Step                     ? KyCompiledBlock::Step
                     : e.form == KyCompiledExpr::Compound               ? KyCompiledBlock::Compound
                     : e.form == KyCompiledExpr::Return                 ? KyCompiledBlock::Return
                     : e.form == KyCompiledExpr::AssignCall             ? KyCompiledBlock::AssignCall
                     : e.form == KyCompiledExpr::MemberAssign && e.call ? KyCompiledBlock::MemberCall
                                                                        : KyCompiledBlock::Form;
            s.form = &e;
            s.next = next;
            b->depth = std::max(b->depth, e.depth);
        } else if (t->type == TT_if && !t->isQuoted()) {
            // "if (condition) { ... }" with nothing after the block that process_if() reads.
            const KyTokenClass *open = p.tokenAt(i + 1);
            if (!isPlain(open, TT_LeftPar)) break;
            if (open->compileState == KyTokenClass::CompileUnknown) compileAt(p, *open, i + 1);
            if (open->compileState != KyTokenClass::CompileDone || open->compiled->form != KyCompiledExpr::Expression)
                break;
            const KyCompiledExpr &c = *open->compiled;
            const KyTokenClass *body = p.tokenAt(c.end);
            if (!isPlain(body, TT_LeftBrace) || !(body->flags & TF_Partner) || body->value >= end) break;
            const KyTokenClass *after = p.tokenAt(body->value + 1);
            if (isPlain(after, TT_Semicolon) || isPlain(after, TT_else) || isPlain(after, TT_elseif)) break;
            s.kind = KyCompiledBlock::If;
            s.token = body;
            s.form = &c;
            s.next = body->value + 1;
            b->depth = std::max(b->depth, 1 + c.depth);
            // A block that only returns: the statement's level, the block's and the return's below them.
            if (body->blockState == KyTokenClass::CompileUnknown) compileBlock(p, *body, c.end + 1);
            if (body->blockState == KyTokenClass::CompileDone && body->block->statements.size() == 1) {
                const KyCompiledBlock::Statement &only = body->block->statements[0];
                if (only.kind == KyCompiledBlock::Return && only.start == c.end + 1 && only.next == body->value) {
                    s.returned = only.form;
                    b->depth = std::max(b->depth, 2 + only.form->depth);
                }
            }
        } else if (directCall(p, i)) {
            s.kind = KyCompiledBlock::Call;
            s.semicolon = i + 3;
            s.next = i + 4;
        } else {
            break;
        }
        b->statements.push_back(s);
        i = s.next;
    }
    if (b->statements.empty()) return;
    brace.block = std::move(b);
    brace.blockState = KyTokenClass::CompileDone;
}

} // namespace

[[gnu::always_inline]] inline bool InterpreterW::evalCompiled(const KyCompiledExpr &e, int32_t &value)
{
    // The integer member $a[$i] of the first two nodes; null when it is not one.
    auto integerMember = [this, &e]() -> const VariableStore * {
        const VariableStoreWithName *i = lookupVariable(*e.nodes[0].name, false);
        if (!i || !i->isInt()) return nullptr;
        const int32_t position = i->payload.i;
        const VariableStoreWithName *array = lookupVariable(*e.nodes[1].name, false);
        if (position < 0 || !array || !array->isArray()) return nullptr;
        const VariableStore::ArrayData *data = array->array();
        if (uint64_t(position) >= data->memberCount) return nullptr;
        const VariableStore *member = data->members->at(uint64_t(position));
        return member && member->isInt() ? member : nullptr;
    };
    switch (e.shape) {
    case KyCompiledExpr::General: break;
    case KyCompiledExpr::ConstantOnly: value = e.nodes[0].constant; return true;
    case KyCompiledExpr::VariableOnly: {
        const VariableStoreWithName *v = lookupVariable(*e.nodes[0].name, false);
        if (!v || !v->isInt()) return false;
        value = v->payload.i;
        return true;
    }
    case KyCompiledExpr::VariableOpConstant: {
        const VariableStoreWithName *v = lookupVariable(*e.nodes[0].name, false);
        return v && v->isInt() && applyOperator(e.nodes[2].op, v->payload.i, e.nodes[1].constant, value);
    }
    case KyCompiledExpr::VariableOpVariable: {
        const VariableStoreWithName *v = lookupVariable(*e.nodes[0].name, false);
        if (!v || !v->isInt()) return false;
        const VariableStoreWithName *r = lookupVariable(*e.nodes[1].name, false);
        return r && r->isInt() && applyOperator(e.nodes[2].op, v->payload.i, r->payload.i, value);
    }
    case KyCompiledExpr::MemberOnly:
    case KyCompiledExpr::MemberOpConstant: {
        const VariableStore *member = integerMember();
        if (!member) return false;
        if (e.shape == KyCompiledExpr::MemberOnly) {
            value = member->payload.i;
            return true;
        }
        return applyOperator(e.nodes[3].op, member->payload.i, e.nodes[2].constant, value);
    }
    case KyCompiledExpr::MemberOpVariable: {
        // $a[$i] op $b, in the order of the nodes
        const VariableStore *member = integerMember();
        if (!member) return false;
        const VariableStoreWithName *r = lookupVariable(*e.nodes[2].name, false);
        return r && r->isInt() && applyOperator(e.nodes[3].op, member->payload.i, r->payload.i, value);
    }
    }
    return evalNodes(e, value);
}

const KyCompiledBlock *InterpreterW::compiledBlockSlow(const KyProgramStore &p, const KyTokenClass &brace) const
{
    if (brace.blockState == KyTokenClass::CompileUnknown) compileBlock(p, brace, p.currentTokenIndex);
    return brace.blockState == KyTokenClass::CompileDone ? brace.block.get() : nullptr;
}

void InterpreterW::runCompiledBlock(VariableStore &result, KyProgramStore &p, const KyTokenClass &brace)
{
    const KyCompiledBlock *b = compiledBlock(p, brace);
    if (!b) return;
    // Only where every form of the list has room for its levels, as compiledAt() asks of each.
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (m_depth + b->depth > m_depthLimit || frame < m_stackLimit + uintptr_t(b->depth) * CompiledStackPerLevel) return;
    const KyCompiledBlock::Statement *const last = b->statements.data() + b->statements.size();
    for (const KyCompiledBlock::Statement *next = b->statements.data(); next != last;) {
        const KyCompiledBlock::Statement &s = *next++;
        if (p.currentTokenIndex != s.start || p.isError() || p.stopState) return;
        bool done = false;
        int32_t value;
        // Steps, compound assignments and returns of integers as runForm()
        // runs them; they leave the cursor at the next statement, no error
        // and (but for a return) no stop, so that statement needs no checks.
        switch (s.kind) {
        case KyCompiledBlock::Step: {
            VariableStoreWithName *v = lookupVariable(*s.form->target, false);
            if (!v || !v->isInt()) break;
            value = wrapAdd(v->payload.i, s.form->step);
            v->payload.i = value;
            setInteger(result, value);
            p.currentTokenIndex = s.next;
            continue;
        }
        case KyCompiledBlock::Compound: {
            VariableStoreWithName *v = lookupVariable(*s.form->target, false);
            int32_t right;
            if (!v || !v->isInt() || !evalCompiled(*s.form, right)) break;
            applyOperator(s.form->op, v->payload.i, right, value);
            v->payload.i = value;
            p.currentTokenIndex = s.next;
            continue;
        }
        case KyCompiledBlock::Return:
            if (!evalCompiled(*s.form, value)) break;
            setInteger(result, value);
            p.stopState = true;
            p.currentTokenIndex = s.next;
            return;
        case KyCompiledBlock::AssignCall: {
            // As walkedValueStatement() and formValue() run "$x = f();": the
            // statement's level, the target made, the call's level and the
            // call, the target found again and the value moved in.  "$x = f()
            // op expression;" as getVar() runs the value: the call, then the
            // operator chain on its result.
            const KyCompiledExpr &e = *s.form;
            NestingGuard guard(*this);
            if (!guard.ok) break;
            lookupVariable(*e.target, true);
            p.currentTokenIndex = e.end;
            done = true;
            {
                NestingGuard call(*this);
                if (!call.ok) {
                    nestingError(p);
                    break;
                }
                ++p.currentTokenIndex;
                callAtSite(result, p, e.call ? *e.call : *e.leadingCall);
                if (e.leadingCall && !p.isError()) operandAfterCall(e, result, p);
            }
            if (p.isError()) break;
            VariableStore &to = *lookupVariable(*e.target, true);
            // An integer into a variable without a heap payload, as move() leaves it.
            if (&to != &result && to.dataType <= VariableStore::DATATYPE_100 && result.isInt()) {
                to.payload.i = result.payload.i;
                to.dataType = VariableStore::DATATYPE_INT;
            } else {
                storeMoving(to, result);
            }
            break;
        }
        case KyCompiledBlock::MemberCall: {
            // As memberAssign() and formValue() run "$a[...] = f();".
            const KyCompiledExpr &e = *s.form;
            VariableStoreWithName *array = lookupVariable(*e.target, false);
            int32_t position;
            if (!array || !array->isArray() || !evalCompiled(e, position) || position < 0 ||
                uint64_t(position) > array->arrayLength())
                break;
            NestingGuard guard(*this);
            if (!guard.ok) break;
            p.currentTokenIndex = e.end;
            done = true;
            if (!existingMember(*array, position)) {
                if (!chargeNewMembers(p, array->arrayLength(), uint64_t(position) + 1)) break;
                array->getVarAtIndex_WithCreate(int64_t(position));
            }
            {
                NestingGuard call(*this);
                if (!call.ok) {
                    nestingError(p);
                    break;
                }
                ++p.currentTokenIndex;
                callAtSite(result, p, *e.call);
            }
            if (p.isError()) break;
            VariableStoreWithName *v = lookupVariable(*e.target, true);
            VariableStore *member = v && v->isArray() ? existingMember(*v, position) : nullptr;
            if (!member) member = v ? v->getVarAtIndex_WithCreate(int64_t(position)) : nullptr;
            if (!member) break;
            if (member != &result && member->dataType <= VariableStore::DATATYPE_100 && result.isInt()) {
                member->payload.i = result.payload.i;
                member->dataType = VariableStore::DATATYPE_INT;
            } else {
                storeMoving(*member, result);
            }
            break;
        }
        case KyCompiledBlock::Form: done = runForm(*s.form, result, p, false); break;
        case KyCompiledBlock::If:
            if (s.returned) {
                // As compiledIf() runs it, the levels checked for the list as a whole.
                int32_t truth;
                if (!evalCompiled(*s.form, truth)) break;
                if (truth == 0) {
                    p.currentTokenIndex = s.next;
                    continue;
                }
                if (evalCompiled(*s.returned, value)) {
                    setInteger(result, value);
                    p.stopState = true;
                    p.currentTokenIndex = s.next;
                    return;
                }
            }
            done = compiledIf(s, result, p);
            break;
        case KyCompiledBlock::Call:
            done = compiledCall(s, result, p);
            // As quickStatement() leaves a call that failed or returned: at its end.
            if (done && (p.isError() || p.stopState)) return;
            break;
        }
        if (!done) {
            // Nothing was done: the statement as the block's walk runs it.
            if (!quickStatement(result, p)) processProgramStatement(result, p, false);
            continue;
        }
        if (p.currentTokenIndex == s.semicolon ||
            (p.currentTokenIndex < p.tokenCount &&
             isPlain(p.tokens->at_Fast(uint64_t(p.currentTokenIndex)), TT_Semicolon)))
            ++p.currentTokenIndex;
    }
}

bool InterpreterW::compiledIf(const KyCompiledBlock::Statement &s, VariableStore &result, KyProgramStore &p)
try {
    // As quickStatement() and process_if() run it: the statement's level, the
    // condition, then the block as processProgramStatement() runs one.
    NestingGuard guard(*this);
    int32_t truth;
    if (!guard.ok || !evalCompiled(*s.form, truth)) return false;
    if (truth == 0) {
        p.currentTokenIndex = s.next;
        return true;
    }
    p.currentTokenIndex = s.form->end;
    NestingGuard block(*this);
    if (!block.ok) {
        nestingError(p);
        return true;
    }
    ++p.currentTokenIndex;
    // A block that only returns an integer, as processBlock() runs it.
    const KyCompiledBlock *inner = compiledBlock(p, *s.token);
    if (inner && inner->statements.size() == 1 && inner->statements[0].kind == KyCompiledBlock::Return &&
        m_depth + inner->depth <= m_depthLimit &&
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >=
            m_stackLimit + uintptr_t(inner->depth) * CompiledStackPerLevel &&
        p.currentTokenIndex == inner->statements[0].start) {
        int32_t value;
        if (evalCompiled(*inner->statements[0].form, value)) {
            setInteger(result, value);
            p.stopState = true;
            p.setCurrentTokenIndex(s.token->value + 1);
            return true;
        }
    }
    processBlock(result, p, *s.token, false);
    return true;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::IfRethrow, e);
}

bool InterpreterW::compiledCall(const KyCompiledBlock::Statement &s, VariableStore &result, KyProgramStore &p)
{
    // As quickStatement() runs it: the statement's level and the call; only
    // the ";" follows it.
    NestingGuard guard(*this);
    if (!guard.ok) return false;
    p.currentTokenIndex = s.start + 1;
    processUserFunction(result, p, *s.token);
    return true;
}

void InterpreterW::callAtSite(VariableStore &result, KyProgramStore &p, const KyTokenClass &nameToken)
{
    // processUserFunction() for "name()" whose one definition's block body
    // is known: the same step, the body, then past the "()" found at compile.
    if (nameToken.cachedFunctionBody < 0 || !m_compiledForms || &p != program.get() || m_runDepth <= 0 ||
        nameToken.cachedFunctionIndex != program->functionIndex.get())
        return processUserFunction(result, p, nameToken);
    if (!countStep(p)) return;
    callBlockBody(result, p, nameToken);
    if (p.isError()) return;
    p.currentTokenIndex += 2;
}

void InterpreterW::operandAfterCall(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p)
{
    // The cursor is at the operator; its right operand runs no code, so it
    // is worked out directly where both sides are integers and the operator
    // records no error, and walked as operatorChain() walks it otherwise.
    p.currentTokenIndex = e.restAt;
    if (result.isInt() && !p.stopState) {
        const KyCompiledExpr *rest = compiledAt(p);
        int32_t right, value;
        if (rest && rest->form == KyCompiledExpr::Expression && evalCompiled(*rest, right) &&
            applyOperator(e.op, result.payload.i, right, value)) {
            result.payload.i = value;
            p.currentTokenIndex = rest->end;
            return;
        }
    }
    p.currentTokenIndex = e.restAt - 1;
    if (p.stopState) return; // as getVar() leaves a call that stopped
    operatorChain(result, p);
}

void InterpreterW::formValue(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p)
{
    if (!e.call) return getVar(result, p, true);
    // As getVar() runs a call that ends the statement: its level and the call.
    if (p.stopState || p.isError()) return;
    NestingGuard guard(*this);
    if (!guard.ok) return nestingError(p);
    ++p.currentTokenIndex;
    processUserFunction(result, p, *e.call);
}

const KyCompiledExpr *InterpreterW::compiledAtSlow(const KyProgramStore &p, const KyTokenClass &t) const
{
    if (t.compileState == KyTokenClass::CompileUnknown) compileAt(p, t, p.currentTokenIndex);
    if (t.compileState != KyTokenClass::CompileDone) return nullptr;
    const KyCompiledExpr &e = *t.compiled;
    // Only where the token walk would have room for all its levels.
    if (m_depth + e.depth > m_depthLimit) return nullptr;
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (frame < m_stackLimit + uintptr_t(e.depth) * CompiledStackPerLevel) return nullptr;
    return &e;
}


bool InterpreterW::compiledInteger(KyProgramStore &p, int32_t &value)
{
    const KyCompiledExpr *e = compiledAt(p);
    if (!e || e->form != KyCompiledExpr::Expression || !evalCompiled(*e, value)) return false;
    p.currentTokenIndex = e->end;
    return true;
}

[[gnu::always_inline]] inline bool InterpreterW::runForm(const KyCompiledExpr &form, VariableStore &result,
                                                         KyProgramStore &p, bool wantValue)
{
    const KyCompiledExpr *e = &form;
    int32_t value = 0;
    switch (e->form) {
    case KyCompiledExpr::Expression: return false;
    case KyCompiledExpr::Assignment: {
        if (!evalCompiled(*e, value)) return false;
        VariableStoreWithName *v = lookupVariable(*e->target, true);
        if (!v) return false;
        if (v->isInt() && result.isInt()) {
            // What the store below leaves, without its general steps.
            v->payload.i = value;
            result.payload.i = value;
            break;
        }
        result = int(value);
        // As the token walk stores it: a copy when the value is used, else moved.
        if (wantValue)
            *v = result;
        else
            storeMoving(*v, result);
        break;
    }
    case KyCompiledExpr::Return:
        if (!evalCompiled(*e, value)) return false;
        setInteger(result, value);
        p.stopState = true;
        break;
    case KyCompiledExpr::ReturnNothing:
        result.reset();
        p.stopState = true;
        break;
    case KyCompiledExpr::Step: {
        VariableStoreWithName *v = lookupVariable(*e->target, false);
        if (!v || !v->isInt()) return false;
        value = wrapAdd(v->payload.i, e->step);
        v->payload.i = value;
        setInteger(result, value);
        break;
    }
    case KyCompiledExpr::MemberAssign:
        if (e->value && memberAssignInteger(*e, result, p, wantValue)) return true;
        // a plain variable read declined here has a short form of its own
        if (e->value && !e->call && p.tokens->at_Fast(uint64_t(e->end))->type == TT_VarRead) return false;
        return memberAssign(*e, result, p, wantValue);
    case KyCompiledExpr::AssignText: return assignText(*e, result, p, wantValue);
    case KyCompiledExpr::Join: return joinStatement(*e, result, p, wantValue);
    case KyCompiledExpr::AssignCall:
    case KyCompiledExpr::CompoundCall: return walkedValueStatement(*e, result, p, wantValue);
    case KyCompiledExpr::AppendText: return appendText(*e, result, p, wantValue);
    case KyCompiledExpr::Compound: {
        VariableStoreWithName *v = lookupVariable(*e->target, false);
        int32_t right;
        if (!v || !v->isInt() || !evalCompiled(*e, right)) return false;
        applyOperator(e->op, v->payload.i, right, value);
        v->payload.i = value;
        // The variable's value is the statement's only where it is wanted.
        if (wantValue) setInteger(result, value);
        break;
    }
    }
    p.currentTokenIndex = e->end;
    return true;
}

bool InterpreterW::compiledStatement(VariableStore &result, KyProgramStore &p, bool wantValue)
{
    if (p.stopState) return false;
    const KyCompiledExpr *e = compiledAt(p);
    return e && runForm(*e, result, p, wantValue);
}

bool InterpreterW::evalNodes(const KyCompiledExpr &e, int32_t &value)
{
    // The nodes are in postfix order: each operand is on the stack before its operator.
    int32_t stack[KyCompiledExpr::MaxNodes];
    int top = 0;
    for (const KyCompiledExpr::Node &n : e.nodes) {
        switch (n.kind) {
        case KyCompiledExpr::Constant: stack[top++] = n.constant; break;
        case KyCompiledExpr::Variable: {
            const VariableStoreWithName *v = lookupVariable(*n.name, false);
            if (!v || !v->isInt()) return false;
            stack[top++] = v->payload.i;
            break;
        }
        case KyCompiledExpr::Member: {
            const int32_t position = stack[top - 1];
            const VariableStoreWithName *array = lookupVariable(*n.name, false);
            if (position < 0 || !array || !array->isArray()) return false;
            const VariableStore::ArrayData *data = array->array();
            if (uint64_t(position) >= data->memberCount) return false;
            const VariableStore *member = data->members->at(uint64_t(position));
            if (!member || !member->isInt()) return false;
            stack[top - 1] = member->payload.i;
            break;
        }
        case KyCompiledExpr::Negate: stack[top - 1] = wrapSub(0, stack[top - 1]); break;
        case KyCompiledExpr::Not: stack[top - 1] = stack[top - 1] == 0 ? 1 : 0; break;
        case KyCompiledExpr::Binary: {
            const int32_t right = stack[--top];
            if (!applyOperator(n.op, stack[top - 1], right, stack[top - 1])) return false;
            break;
        }
        }
    }
    value = stack[0];
    return true;
}

bool InterpreterW::appendText(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue)
{
    VariableStoreWithName *v = lookupVariable(*e.target, false);
    if (!v || !v->isString()) return false;
    // As the compound assignment runs it: the literal read into a scratch
    // value (which keeps its copy, as the walk's does), charged, appended.
    p.currentTokenIndex = e.end;
    KyStackClassT<VariableStore>::Lease right(valuePool);
    right->reset();
    right->setValue(&e.text->text);
    if (!compoundAssign(*v, *right, TT_AddAssign, *p.tokens->at_Fast(uint64_t(e.end - 2)), p)) return true;
    if (wantValue && chargeCopy(p, *v)) result = *v;
    return true;
}

bool InterpreterW::memberAssignInteger(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p,
                                       bool wantValue)
{
    // As memberAssign() runs it when the value is an integer that runs no
    // code: the member made (charged first), the value stored; nothing the
    // value reads is changed by making the member, or it would have declined.
    const KyCompiledExpr &v = *e.value;
    VariableStoreWithName *array = lookupVariable(*e.target, false);
    int32_t position, value;
    if (!array || !array->isArray() || !evalCompiled(e, position) || position < 0 ||
        uint64_t(position) > array->arrayLength() || m_depth + 1 + v.depth > m_depthLimit ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) <
            m_stackLimit + uintptr_t(1 + v.depth) * CompiledStackPerLevel ||
        !evalCompiled(v, value))
        return false;
    p.currentTokenIndex = e.end;
    VariableStore *member = existingMember(*array, position);
    if (!member) {
        if (!chargeNewMembers(p, array->arrayLength(), uint64_t(position) + 1)) return true;
        member = array->getVarAtIndex_WithCreate(int64_t(position));
        if (!member) return true;
    }
    setInteger(result, value);
    if (member->dataType <= VariableStore::DATATYPE_100) {
        member->payload.i = value;
        member->dataType = VariableStore::DATATYPE_INT;
    } else {
        storeMoving(*member, result);
    }
    p.currentTokenIndex = v.end;
    return true;
}

bool InterpreterW::assignText(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue)
{
    // As fastAssign() runs it: the target made, the literal's copy stored
    // (moved in, or a copy kept as the value when it is wanted).
    if (p.stopState) return false;
    VariableStoreWithName *v = lookupVariable(*e.target, true);
    if (!v) return false;
    p.currentTokenIndex = e.end;
    if (wantValue) {
        result.setValue(&e.text->text);
        if (chargeCopy(p, result)) *v = result;
        return true;
    }
    if (v->isString() && v->text) {
        // What storeMoving() leaves: the text in the variable, the result undefined.
        *v->text = e.text->text;
        if (result.dataType <= VariableStore::DATATYPE_100)
            result.dataType = VariableStore::DATATYPE_UNDEFINED;
        else
            result.reset();
        return true;
    }
    result.setValue(&e.text->text);
    storeMoving(*v, result);
    return true;
}

bool InterpreterW::memberAssign(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue)
{
    // As the variable expression runs it: the member is made before the value
    // is evaluated, and found again from the name after it (the value may
    // have reshaped the array).
    VariableStoreWithName *array = lookupVariable(*e.target, false);
    int32_t position;
    if (!array || !array->isArray() || !evalCompiled(e, position) || position < 0 ||
        uint64_t(position) > array->arrayLength())
        return false;
    NestingGuard guard(*this); // the statement's own level
    if (!guard.ok) return false;
    p.currentTokenIndex = e.end;
    const uint64_t count = array->arrayLength();
    if (!chargeNewMembers(p, count, uint64_t(position) + 1)) return true;
    array->getVarAtIndex_WithCreate(int64_t(position));
    formValue(e, result, p);
    if (p.isError()) return true;
    VariableStoreWithName *v = lookupVariable(*e.target, true);
    VariableStore *member = v ? v->getVarAtIndex_WithCreate(int64_t(position)) : nullptr;
    if (!member) return true;
    if (wantValue) {
        if (chargeCopy(p, result)) *member = result;
    } else {
        storeMoving(*member, result);
    }
    return true;
}

bool InterpreterW::joinStatement(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue)
{
    // Strings only: other kinds add as numbers or turn into text, the walk's business.
    size_t length = 0;
    for (const KyCompiledExpr::JoinOperand &o : e.joins) {
        const StrStore *text = &o.token->text;
        if (!o.literal) {
            const VariableStoreWithName *v = lookupVariable(*o.token, false);
            if (!v || !v->isString() || v == &result) return false;
            text = v->text.get();
        }
        if (text) length += text->length();
    }
    // As the assignment runs it: the target made first, the value stored
    // after (the operands run no code, so nothing changes between).
    lookupVariable(*e.target, true);
    // Each variable's copy is charged as the operator chain charges it, with
    // the cursor where the chain has it; the joined text is built in one
    // buffer, charged when that buffer has to grow.
    for (const KyCompiledExpr::JoinOperand &o : e.joins) {
        if (o.literal) continue;
        p.currentTokenIndex = o.after;
        if (!chargeCopy(p, *lookupVariable(*o.token, false))) return true;
    }
    p.currentTokenIndex = e.end;
    const StrStore *held = result.isString() ? result.text.get() : nullptr;
    if ((!held || length >= held->capacity()) && !chargeMemory(p, int64_t(length * sizeof(char16_t)))) return true;
    StrStore &joined = result.makeAndGetString();
    joined.reset_WithReserve(length + 1);
    for (const KyCompiledExpr::JoinOperand &o : e.joins) {
        if (o.literal) {
            joined << o.token->text;
        } else if (const StrStore *text = lookupVariable(*o.token, false)->text.get()) {
            joined << *text;
        }
    }
    VariableStoreWithName *v = lookupVariable(*e.target, true);
    if (!v) return true;
    if (wantValue) {
        if (chargeCopy(p, result)) *v = result;
    } else {
        storeMoving(*v, result);
    }
    return true;
}

bool InterpreterW::walkedValueStatement(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p,
                                        bool wantValue)
{
    VariableStoreWithName *v = lookupVariable(*e.target, false);
    // An undefined target of a compound assignment is the walk's error to report.
    if (e.form == KyCompiledExpr::CompoundCall && (!v || v->isUndefined())) return false;
    NestingGuard guard(*this); // the statement's own level
    if (!guard.ok) return false;
    if (e.form == KyCompiledExpr::AssignCall) {
        // As the assignment runs it: the target made first, found again after
        // the value (which may have removed it).
        lookupVariable(*e.target, true);
        p.currentTokenIndex = e.end;
        formValue(e, result, p);
        if (p.isError()) return true;
        v = lookupVariable(*e.target, true);
        if (wantValue) {
            if (chargeCopy(p, result)) *v = result;
        } else {
            storeMoving(*v, result);
        }
        return true;
    }
    p.currentTokenIndex = e.end;
    KyStackClassT<VariableStore>::Lease right(valuePool);
    right->reset();
    formValue(e, *right, p);
    if (p.isError()) return true;
    v = lookupVariable(*e.target, true); // the call may have changed the table
    if (!v || !compoundAssign(*v, *right, e.op, *p.tokenAt(e.end - 1), p)) return true;
    if (wantValue && chargeCopy(p, *v)) result = *v;
    return true;
}

bool InterpreterW::quickStatement(VariableStore &result, KyProgramStore &p)
{
    const int64_t start = p.currentTokenIndex;
    const KyTokenClass &t = *p.tokens->at_Fast(uint64_t(start));
    switch (t.type) {
    case TT_VarAssign:
    case TT_return:
        if (t.compileState == KyTokenClass::CompileNone || !compiledStatement(result, p, false)) return false;
        break;
    case TT_VarMarker: {
        if (t.compileState != KyTokenClass::CompileNone && compiledStatement(result, p, false)) break;
        int32_t value;
        const int kind = shortStatement(p, value);
        if (kind == SHORT_NONE) return false;
        // A compound assignment leaves its value only where it is wanted.
        if (kind == SHORT_VALUE) result = int(value);
        break;
    }
    case TT_if: {
        if (t.isQuoted()) return false;
        // As getVar() runs it, one nesting level for the statement.
        NestingGuard guard(*this);
        if (!guard.ok) {
            nestingError(p);
            return true;
        }
        ++p.currentTokenIndex;
        process_if(result, p);
        break;
    }
    case TT_Word: {
        if (!t.isCall || t.isQuoted()) return false;
        // A user-function call, as getVar() runs it.
        NestingGuard guard(*this);
        if (!guard.ok) {
            nestingError(p);
            return true;
        }
        ++p.currentTokenIndex;
        processUserFunction(result, p, t);
        if (p.isError() || p.stopState) return true;
        operatorChain(result, p);
        break;
    }
    default: return false;
    }
    if (p.currentTokenIndex < p.tokenCount && isPlain(p.tokens->at_Fast(uint64_t(p.currentTokenIndex)), TT_Semicolon))
        ++p.currentTokenIndex;
    return true;
}
