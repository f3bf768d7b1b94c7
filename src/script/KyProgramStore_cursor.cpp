// The token cursor, the expectation checks, statement skipping and the error
// texts with their places and source excerpts.
#include <algorithm>

#include "platform/KyCrt.h"
#include "script/KyProgramStore.h"
#include "script/ScriptErrors.h"
#include "script/ScriptText.h"

using namespace KyToken;

using scripttext::appendCleaned;
using scripttext::fillPercentS;
using scripttext::isHighSurrogate;
using scripttext::isLowSurrogate;

// ---- cursor ---------------------------------------------------------------------

KyTokenClass *KyProgramStore::getToken_WithThrow()
{
    if (currentTokenIndex < tokenCount) return tokens->at_Fast(uint64_t(currentTokenIndex++));
    getTokenError_WithThrow();
}

KyTokenClass *KyProgramStore::getTokenError()
{
    setErrorAtToken(ScriptError::NoMoreTokens, StrStore(u"no more program tokens"),
                    tokenCount > 0 ? tokens->at_Fast(uint64_t(tokenCount - 1)) : nullptr, false);
    return nullptr;
}

void KyProgramStore::getTokenError_WithThrow()
{
    getTokenError();
    if (!errorStore) throw KyPrgStore_NoMoreTokens_Exception(u"2013101802");
    StrStore text;
    errorStore->getError(text);
    throw KyPrgStore_NoMoreTokens_Exception(text.c_str());
}

KyTokenClass *KyProgramStore::getToken_IfHasFlag(uint32_t mask)
{
    KyTokenClass *t = peekToken();
    if (!t || !(t->flags & mask)) return nullptr;
    ++currentTokenIndex;
    return t;
}

KyTokenClass *KyProgramStore::getToken_NextDotFunction_OrLeftPar()
{
    KyTokenClass *t = peekToken();
    if (!t) return nullptr;
    if (t->type == TT_LeftPar) {
        ++currentTokenIndex;
        return t;
    }
    if (t->type == TT_DotCall) {
        KyTokenClass *name = tokenAt(currentTokenIndex + 1);
        if (name && name->isCall && currentTokenIndex + 1 < tokenCount) {
            currentTokenIndex += 2;
            return name;
        }
    }
    return nullptr;
}

bool KyProgramStore::checkForVar()
{
    const KyTokenClass *t = peekToken();
    if (t && (t->type == TT_VarMarker || t->type == TT_VarRead)) {
        ++currentTokenIndex;
        return true;
    }
    return false;
}

bool KyProgramStore::checkForComma2()
{
    const KyTokenClass *t = peekToken();
    if (t && t->type == TT_Comma) {
        ++currentTokenIndex;
        return true;
    }
    return false;
}

bool KyProgramStore::checkForRightPar2()
{
    const KyTokenClass *t = peekToken();
    if (t && t->type == TT_RightPar) {
        ++currentTokenIndex;
        return true;
    }
    return false;
}

// ---- expectations ---------------------------------------------------------------

namespace {

bool expect(KyProgramStore &p, int32_t type, int32_t number, const char16_t *functionName, const char16_t *what)
{
    if (p.isError()) return false;
    const KyTokenClass *t = p.peekToken();
    if (t && t->type == type) {
        ++p.currentTokenIndex;
        return true;
    }
    return p.printErrorMessage(number, functionName, what, KyProgramStore::MSG_ARGUMENT_SYNTAX);
}

} // namespace

bool KyProgramStore::checkForLeftPar(const char16_t *functionName)
{
    return expect(*this, TT_LeftPar, ScriptError::LeftParExpected, functionName, u"left parenthesis");
}

bool KyProgramStore::checkForRightPar(const char16_t *functionName)
{
    return expect(*this, TT_RightPar, ScriptError::RightParExpected, functionName, u"right parenthesis");
}

bool KyProgramStore::checkForComma(const char16_t *functionName)
{
    return expect(*this, TT_Comma, ScriptError::CommaExpected, functionName, u"comma");
}

// ---- skipping ------------------------------------------------------------------

bool KyProgramStore::skipBlockAux(const KyTokenClass *token)
{
    if (token && token->isQuoted()) {
        setErrorAtToken(ScriptError::QuotedTokenForBlock,
                        fillPercentS(u"found token '%s' where { expected to start a statement block", token->text),
                        token, true);
        return false;
    }
    int64_t depth = 0;
    const KyTokenClass *t = token;
    for (;;) {
        if (t && !t->isQuoted()) {
            if (t->type == TT_LeftPar)
                ++depth;
            else if (t->type == TT_RightPar && depth > 0)
                --depth;
            else if (t->type == TT_Semicolon && depth == 0)
                return true;
        }
        if (currentTokenIndex >= tokenCount) {
            StrStore msg(u"can't find end of skipped single statement; looking for ';'; inpar is ");
            msg << kycrt::formatInt64(depth).c_str();
            setErrorAtToken(ScriptError::SkipStatementNoEnd, msg, token, true);
            return false;
        }
        t = tokens->at_Fast(uint64_t(currentTokenIndex++));
    }
}

bool KyProgramStore::skipBlockUntilFast(char16_t closer, char16_t opener)
{
    int64_t depth = 0;
    for (;;) {
        const KyTokenClass *t = getToken();
        if (!t) {
            StrStore msg(u"ran out of tokens trying to skip a block looking for '");
            msg << closer << u"'";
            setErrorAtToken(ScriptError::SkipBlockNoEnd, msg, tokenCount ? tokens->at_Fast(tokenCount - 1) : nullptr,
                            false);
            return false;
        }
        if (t->isQuoted() || t->text.length() != 1) continue;
        const char16_t c = t->text.c_str()[0];
        if (c == opener) {
            ++depth;
        } else if (c == closer) {
            if (depth == 0) return true;
            --depth;
        }
    }
}

// ---- errors ------------------------------------------------------------------------

const KyTokenClass *KyProgramStore::tokenBeforeCursor() const
{
    if (!tokens || tokenCount == 0) return nullptr;
    const int64_t i = currentTokenIndex > 0 ? std::min(currentTokenIndex, tokenCount) - 1 : 0;
    return tokens->at_Fast(uint64_t(i));
}

void KyProgramStore::appendLocation(StrStore &out, int64_t position) const
{
    if (!sourceMap || sourceMap->empty() || !source || position < 0) return;
    const int64_t n = int64_t(source->length());
    if (position > n) position = n;
    auto it = std::upper_bound(sourceMap->begin(), sourceMap->end(), position,
                               [](int64_t pos, const SourceFile &f) { return pos < f.start; });
    if (it == sourceMap->begin()) return;
    const SourceFile &file = *(it - 1);
    const char16_t *s = source->c_str();
    int64_t line = 1;
    int64_t lineStart = file.start;
    for (int64_t k = file.start; k < position; ++k) {
        if (s[k] == u'\n') {
            ++line;
            lineStart = k + 1;
        }
    }
    out << u" in " << file.name << u", line " << kycrt::formatInt64(line).c_str() << u", column "
        << kycrt::formatInt64(position - lineStart + 1).c_str();
}

void KyProgramStore::excerptAt(StrStore &out, int64_t position, int64_t length) const
{
    if (!source) return;
    const char16_t *s = source->c_str();
    const int64_t n = int64_t(source->length());
    position = std::clamp<int64_t>(position, 0, n);
    int64_t end = std::clamp<int64_t>(position + length, position, n);
    // A token boundary inside a surrogate pair moves to take the whole pair.
    if (end < n && end > position && isHighSurrogate(s[end - 1]) && isLowSurrogate(s[end])) ++end;
    int64_t from = std::max<int64_t>(0, position - ExcerptContext);
    if (from > 0 && isLowSurrogate(s[from]) && isHighSurrogate(s[from - 1])) ++from;
    int64_t to = std::min<int64_t>(n, end + ExcerptContext);
    if (to < n && to > 0 && isHighSurrogate(s[to - 1]) && isLowSurrogate(s[to])) --to;
    appendCleaned(out, s, from, position);
    out << u" [[[ ";
    appendCleaned(out, s, position, end);
    out << u" ]]] ";
    appendCleaned(out, s, end, std::max(end, to));
}

void KyProgramStore::compileSourceString(StrStore &out, const KyTokenClass *token, unsigned withFrame) const
{
    if (!token) token = tokenBeforeCursor();
    if (withFrame & EXCERPT_FRAMED) out << u" (source: ...";
    if (token) excerptAt(out, token->position, token->writtenLength());
    if (withFrame & EXCERPT_FRAMED) out << u"...)";
}

void KyProgramStore::setErrorAtToken(int32_t number, const KyStuff::StringBase &text, const KyTokenClass *token,
                                     bool framed)
{
    if (!errorStore) errorStore = ownErrorStore();
    StrStore msg(text);
    if (token) appendLocation(msg, token->position);
    if (framed) compileSourceString(msg, token, EXCERPT_FRAMED);
    errorStore->setError(number, msg);
}

void KyProgramStore::setErrorAtPosition(int32_t number, const KyStuff::StringBase &text, int64_t position)
{
    if (!errorStore) errorStore = ownErrorStore();
    StrStore msg(text);
    appendLocation(msg, position);
    errorStore->setError(number, msg);
}

void KyProgramStore::setErrorWithSource(int32_t number, const KyStuff::StringBase &text)
{
    setErrorAtToken(number, text, tokenBeforeCursor(), true);
}

bool KyProgramStore::printErrorMessage(int32_t number, const char16_t *text, const char16_t *what, unsigned mode)
{
    const KyTokenClass *t = peekToken();
    const KyTokenClass *at = t ? t : tokenBeforeCursor();
    if (mode & MSG_ARGUMENT_SYNTAX) {
        StrStore msg(u"misplaced or missing ");
        msg << what << u" where token '" << (t ? t->text.c_str() : u"(na)") << u"' found" << (text ? text : u"");
        setErrorAtToken(number, msg, at, true);
    } else if (mode & MSG_FORMATTED) {
        setErrorAtToken(number, fillPercentS(text ? text : u"", StrStore(what ? what : u"")), at, true);
    }
    return false;
}

void KyProgramStore::getCurrentVariableName(StrStore &out) const
{
    out.reset();
    if (!tokens || tokenCount == 0 || currentTokenIndex == 0) return;
    const int64_t last = std::min(currentTokenIndex, tokenCount) - 1;
    int64_t k = last;
    while (k >= 1 && tokens->at_Fast(uint64_t(k))->type != TT_VarMarker)
        --k;
    const int64_t first = k >= 1 ? k + 1 : last;
    if (first > last) return;
    const KyTokenClass *a = tokens->at_Fast(uint64_t(first));
    const KyTokenClass *b = tokens->at_Fast(uint64_t(last));
    const int64_t n = int64_t(source->length());
    const int64_t from = std::clamp<int64_t>(a->position, 0, n);
    const int64_t to = std::clamp<int64_t>(b->position + b->writtenLength(), from, n);
    appendCleaned(out, source->c_str(), from, to);
}
