// Statements: sequencing, blocks, if/elseif/else, for, while, do-while and
// return, over the token array.  Every loop iteration counts as one step of
// the run; a recorded error or the stop state that "return" sets ends them.
#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"
#include "script/ScriptText.h"

using namespace KyToken;

namespace {

// Takes a null token, so callers can pass peekToken() at the end of the tokens unchecked. A quoted
// token never counts, even when its type is the one asked for.
bool isPlain(const KyTokenClass *t, int32_t type) { return t && t->type == type && !t->isQuoted(); }

} // namespace

// Tries the cheaper ways first and falls back to getVar(): a paired block, a compiled statement, a
// short statement, then the general walk. Each way that succeeds also reads one optional
// semicolon, so the cursor ends on the next statement.
void InterpreterW::processProgramStatement(VariableStore &result, KyProgramStore &p, bool wantValue)
{
    if (p.isError()) return;
    const KyTokenClass *first = p.peekToken();
    // Needs TF_Partner because processBlock() takes the end of the block from the brace's value.
    // With wantValue set the block goes through the paths below instead.
    if (m_compiledForms && !wantValue && isPlain(first, TT_LeftBrace) && (first->flags & TF_Partner) && !p.stopState) {
        // A block, as getVar() runs it.
        NestingGuard guard(*this);
        if (!guard.ok) return nestingError(p);
        ++p.currentTokenIndex;
        processBlock(result, p, *first, false);
        if (isPlain(p.peekToken(), TT_Semicolon)) ++p.currentTokenIndex;
        return;
    }
    if (mayBeCompiledAt(p) && compiledStatement(result, p, wantValue)) {
        if (isPlain(p.peekToken(), TT_Semicolon)) ++p.currentTokenIndex;
        return;
    }
    int32_t value;
    if (const int kind = shortStatement(p, value)) {
        // A SHORT_VALUE result is stored even when the caller wants none; the other kinds touch
        // result only on request.
        if (kind == SHORT_VALUE || wantValue) result = int(value);
        if (isPlain(p.peekToken(), TT_Semicolon)) ++p.currentTokenIndex;
        return;
    }
    // Kept to notice a walk that read nothing.
    const int64_t start = p.currentTokenIndex;
    getVar(result, p, wantValue);
    if (p.currentTokenIndex == start && !p.isError() && !p.stopState) {
        // Only a "]" ends an expression without reading it; as a statement it
        // would leave every statement loop where it stands.
        if (const KyTokenClass *t = p.getToken()) {
            StrStore msg(u"bad token '");
            msg << t->text << u"' where expression or function expected";
            p.setErrorWithSource(ScriptError::BadToken, msg);
        }
        return;
    }
    if (isPlain(p.peekToken(), TT_Semicolon)) ++p.currentTokenIndex;
}

// For statements whose value nobody reads, such as the start and step of a for loop. The short
// form is tried before a scratch value is taken from the pool.
void InterpreterW::processProgramStatement(KyProgramStore &p)
{
    int32_t value;
    if (!p.isError() && shortStatement(p, value)) {
        if (isPlain(p.peekToken(), TT_Semicolon)) ++p.currentTokenIndex;
        return;
    }
    KyStackClassT<VariableStore>::Lease scratch(valuePool);
    scratch->reset();
    processProgramStatement(*scratch, p, false);
}

// Runs either one statement or all that remain up to tokenCount, as the mode bits say. It looks
// for no closing brace; that is the work of processBlock().
void InterpreterW::processBlockLoop(VariableStore &result, KyProgramStore &p, unsigned mode)
{
    const bool wantValue = mode & BLOCK_WANT_VALUE;
    if (mode & BLOCK_ONE_STATEMENT) {
        processProgramStatement(result, p, wantValue);
        return;
    }
    while (!p.stopState && p.currentTokenIndex < p.tokenCount && !p.isError())
        processProgramStatement(result, p, wantValue);
}

// Expects the opening brace to be read already, with the cursor on the first token inside. For a
// paired brace, value is the index of the closing one.
void InterpreterW::processBlock(VariableStore &result, KyProgramStore &p, const KyTokenClass &brace, bool wantValue)
{
    const int64_t end = (brace.flags & TF_Partner) ? brace.value : p.tokenCount;
    // The compiled run works on the same cursor, so the loop below walks whatever it leaves before
    // end.
    if (m_compiledForms && brace.blockState != KyTokenClass::CompileNone) runCompiledBlock(result, p, brace);
    while (p.currentTokenIndex < end && !p.isError() && !p.stopState) {
        if (!m_compiledForms || !quickStatement(result, p)) processProgramStatement(result, p, false);
    }
    // After an error the cursor stays where it is; after a return it still moves past the closing
    // brace.
    if (p.isError()) return;
    p.setCurrentTokenIndex(end + 1);
    // A block used as a value yields an empty one, except when a return inside it has just put its
    // value into result.
    if (wantValue && !p.stopState) result.reset();
}

void InterpreterW::processLoopBody(VariableStore &result, KyProgramStore &p)
{
    const KyTokenClass *brace = p.peekToken();
    if (!isPlain(brace, TT_LeftBrace) || !(brace->flags & TF_Partner)) {
        processProgramStatement(result, p, false);
        return;
    }
    // As processProgramStatement would through getVar, less one nesting level
    // that cannot recur by itself.
    ++p.currentTokenIndex;
    processBlock(result, p, *brace, false);
    if (isPlain(p.peekToken(), TT_Semicolon)) ++p.currentTokenIndex;
}

// Passes over one statement without running it. A paired block is one jump, so its length costs
// nothing; false means there was no token left or skipBlockAux() failed.
bool InterpreterW::skipStatement(KyProgramStore &p)
{
    const KyTokenClass *t = p.getToken();
    if (!t) return false;
    if (isPlain(t, TT_LeftBrace) && (t->flags & TF_Partner)) {
        p.setCurrentTokenIndex(t->value + 1);
        return true;
    }
    return p.skipBlockAux(t);
}

void InterpreterW::process_if(VariableStore &result, KyProgramStore &p)
try {
    KyStackClassT<VariableStore>::Lease condition(valuePool);
    // Each turn reads one condition and runs or skips one statement. Only an elseif after a false
    // condition leads to another turn.
    for (;;) {
        int32_t quick;
        bool truth;
        if (shortCondition(p, quick)) {
            truth = quick != 0;
        } else {
            condition->reset();
            getVar(*condition, p, true);
            if (p.isError() || p.stopState) return;
            truth = truthOf(*condition);
        }
        if (truth)
            processProgramStatement(result, p, false);
        else
            skipStatement(p);
        if (p.isError() || p.stopState) return;
        const KyTokenClass *next = p.peekToken();
        if (isPlain(next, TT_else)) {
            ++p.currentTokenIndex;
            if (truth)
                skipStatement(p);
            else
                processProgramStatement(result, p, false);
            return;
        }
        if (!isPlain(next, TT_elseif)) return;
        ++p.currentTokenIndex;
        // A branch has already run, so no later condition may be evaluated. The value of a marked
        // elseif is the last token to pass over.
        if (truth) {
            if (next->flags & TF_Partner) p.setCurrentTokenIndex(next->value + 1);
            return;
        }
    }
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::IfRethrow, e);
}

// Records where condition, step and body start in the token array, then loops by moving the cursor
// between them. For "$i = 0; $i < 2; $i++" the condition is tested three times and the body runs
// twice.
void InterpreterW::process_for(VariableStore &result, KyProgramStore &p)
{
    if (p.isError()) return;
    if (!isPlain(p.peekToken(), TT_LeftPar))
        return void(p.printErrorMessage(ScriptError::LeftParExpected, u" for for loop", u"left parenthesis",
                                        KyProgramStore::MSG_ARGUMENT_SYNTAX));
    ++p.currentTokenIndex;
    if (isPlain(p.peekToken(), TT_Semicolon))
        ++p.currentTokenIndex;
    else
        processProgramStatement(p);
    if (p.isError()) return;

    const int64_t conditionAt = p.currentTokenIndex;
    // An empty condition is 0: the loop runs nothing.
    auto condition = [this, &p] { return isPlain(p.peekToken(), TT_Semicolon) ? 0 : getInteger(p); };
    // The first test also carries the cursor over the condition to its semicolon, which is how the
    // step is found.
    int32_t running = condition();
    if (p.isError()) return;
    if (!isPlain(p.peekToken(), TT_Semicolon))
        return void(p.printErrorMessage(ScriptError::SemicolonExpected, u" for for loop", u"semicolon",
                                        KyProgramStore::MSG_ARGUMENT_SYNTAX));
    ++p.currentTokenIndex;

    // Stays -1 when there is no step. Otherwise the step is only passed over here, since it must
    // not run before the first body.
    int64_t stepAt = -1;
    if (isPlain(p.peekToken(), TT_RightPar)) {
        ++p.currentTokenIndex;
    } else {
        stepAt = p.currentTokenIndex;
        if (!p.skipBlockUntilFast(u')', u'(')) return;
    }
    const int64_t bodyAt = p.currentTokenIndex;
    // True means the whole loop was handled there, and nothing is left to walk.
    if (integerLoop(result, p, conditionAt, stepAt, bodyAt, running)) return;
    // A counting step and condition ("$i++", "$i < $n") run on their
    // variables directly while the body removes no variable and leaves them
    // integers; otherwise, and for any other form, they are walked.
    LoopOp control[2];
    bool counting = loopControl(p, conditionAt, stepAt, bodyAt, control);
    uint64_t generation = variables.generation;
    while (running && !p.stopState) {
        if (!countStep(p)) return;
        processLoopBody(result, p);
        if (p.isError() || p.stopState) return;
        // The body changed the set of variables, so what control refers to must be looked up again
        // before it is used.
        if (counting && generation != variables.generation) {
            counting = loopControl(p, conditionAt, stepAt, bodyAt, control);
            generation = variables.generation;
        }
        // When this returns false the step is walked below, so stepAndTest() must not have applied
        // the step by then, or it would count twice.
        if (counting && stepAndTest(control, running)) {
            p.setCurrentTokenIndex(bodyAt);
            continue;
        }
        if (stepAt >= 0) {
            p.setCurrentTokenIndex(stepAt);
            processProgramStatement(p);
            if (p.isError()) return;
        }
        p.setCurrentTokenIndex(conditionAt);
        running = condition();
        if (p.isError()) return;
        // The cursor must be back on the body even when the condition has become false, because
        // skipStatement() after the loop starts from here.
        p.setCurrentTokenIndex(bodyAt);
    }
    skipStatement(p);
}

// The condition is read from the tokens again each round, and reading it leaves the cursor on the
// body. A false one leads to skipStatement(), which moves past that body.
void InterpreterW::processWhile(VariableStore &result, KyProgramStore &p)
{
    const int64_t conditionAt = p.currentTokenIndex;
    for (;;) {
        const int32_t running = getInteger(p);
        if (p.isError() || p.stopState) return;
        if (!running) break;
        if (!countStep(p)) return;
        processLoopBody(result, p);
        if (p.isError() || p.stopState) return;
        p.setCurrentTokenIndex(conditionAt);
    }
    skipStatement(p);
}

// The body runs once before any test. A true condition jumps back to bodyAt; a false one returns
// with the cursor just behind the condition, leaving a following semicolon unread.
void InterpreterW::process_do(VariableStore &result, KyProgramStore &p)
{
    const int64_t bodyAt = p.currentTokenIndex;
    for (;;) {
        if (!countStep(p)) return;
        processLoopBody(result, p);
        if (p.isError() || p.stopState) return;
        const KyTokenClass *t = p.getToken();
        if (!t) return;
        if (!isPlain(t, TT_while)) {
            p.setErrorAtToken(
                ScriptError::WhileExpected,
                scripttext::fillPercentS(u"found token '%s' where while expected in do/while loop", t->text), t, true);
            return;
        }
        const int32_t running = getInteger(p);
        if (p.isError() || p.stopState) return;
        if (!running) return;
        p.setCurrentTokenIndex(bodyAt);
    }
}

void InterpreterW::process_return(VariableStore &result, KyProgramStore &p)
{
    // A bare "return;" therefore gives an empty value, not what an earlier statement left in
    // result.
    result.reset();
    if (!isPlain(p.peekToken(), TT_Semicolon)) getVar(result, p, true);
    if (p.isError()) return;
    // Set only after the value has been evaluated, because the walkers stop as soon as they see
    // it.
    p.stopState = true;
}
