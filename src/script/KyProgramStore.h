#pragma once
// KyProgramStore: a tokenized script program.  tokenize() turns the whole
// source into one token array in three passes (lex and classify, compact,
// finalise) and builds the index of function definitions; the interpreter then
// walks the array with the cursor operations below and never reads the source
// again except to quote it in error messages.
//
// Invariants once tokenize() has returned: the token array, the function index
// and the source copy never change; only the cursor and the stop state move.
// Child stores (copy_AsChild) and function values share those parts by
// reference count, so a child can never outlive what it reads.
//
// Every error recorded through this store carries, after the text, the place
// " in {file}, line {L}, column {C}" (when the program came from named files)
// and then, where the message has one, the framed source excerpt.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/strings/ErrorStore2.h"
#include "base/strings/KyException.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "base/text/StrStoreEx.h"
#include "script/KyToken.h"

// Thrown where running out of tokens inside an expression must unwind at once.
class KyPrgStore_NoMoreTokens_Exception : public Exception {
public:
    using Exception::Exception;
};

class KyProgramStore {
public:
    using TokenArray = PointerArrayManagerT<KyToken::KyTokenClass>;
    using FunctionIndex = PointerArrayManagerT<StrStore_WithCounter>;

    // One file of a joined program: its name as listed and where its text
    // starts in the joined text.
    struct SourceFile {
        StrStore name;
        int64_t start = 0;
    };
    using SourceMap = std::vector<SourceFile>;

    // tokenize() flags.
    static constexpr unsigned TOKENIZE_WITH_FUNCTION_INDEX = 0x1;
    // deleteStuff() flags.
    static constexpr unsigned KEEP_ERROR_STORE = 0x2;
    // The lexer's kinds, left in the source's token word (0 on an error).
    enum LexKind : int32_t { LexError = 0, LexWord = 1, LexNumber = 2, LexString = 3, LexOperator = 4, LexEnd = 5 };
    // printErrorMessage modes.
    static constexpr unsigned MSG_ARGUMENT_SYNTAX = 0x1;
    static constexpr unsigned MSG_FORMATTED = 0x2;
    // compileSourceString: wrap as " (source: ...excerpt...)".
    static constexpr unsigned EXCERPT_FRAMED = 0x1;
    static constexpr int64_t ExcerptContext = 40;

    ErrorStore2 *errorStore = nullptr;
    int64_t currentTokenIndex = 0;
    int64_t tokenCount = 0;
    std::shared_ptr<TokenArray> tokens;
    std::shared_ptr<FunctionIndex> functionIndex;
    // For each function-index entry, the next entry of the same name (-1:
    // none), so that running every definition of a name scans nothing.
    std::shared_ptr<const std::vector<int64_t>> functionNext;
    std::shared_ptr<StrStoreEx> source;
    std::shared_ptr<const SourceMap> sourceMap;
    // Set by "return": every evaluation on this store returns at once.
    bool stopState = false;

    KyProgramStore();
    ~KyProgramStore();
    KyProgramStore(const KyProgramStore &) = delete;
    KyProgramStore &operator=(const KyProgramStore &) = delete;

    void deleteStuff(unsigned flags);
    void copy_AsChild(const KyProgramStore &other);
    // Points the store at an error store it does not own (null: its own one).
    void useErrorStore(ErrorStore2 *store);
    ErrorStore2 *ownErrorStore();

    // --- loading ---------------------------------------------------------
    bool tokenize(const KyStuff::StringBase &text, unsigned flags);
    void tokenize_Main(const KyStuff::StringBase &text);
    void tokenize_Compact();
    void tokenize_Finalize();
    void rebuildFunctionIndex();
    // The lexer: the next token from source at its parse position.
    bool getToken(StrStore &token, uint32_t &lexicalFlags, int64_t &position, StrStoreEx &source, int mode);

    // Whether the loader removes the "(" after a call of this built-in.
    static bool dropsLeftParenthesis(int32_t type);

    // --- function index --------------------------------------------------
    int64_t getFunctionStartIndex(const KyStuff::StringBase &name, int64_t start) const;
    int64_t getFunctionTokenIndexFast(int64_t entry) const;

    // --- cursor ----------------------------------------------------------
    KyToken::KyTokenClass *tokenAt(int64_t index) const { return tokens ? tokens->at(index) : nullptr; }
    KyToken::KyTokenClass *peekToken() const
    {
        return currentTokenIndex < tokenCount ? tokens->at_Fast(uint64_t(currentTokenIndex)) : nullptr;
    }
    KyToken::KyTokenClass *getToken()
    {
        if (currentTokenIndex < tokenCount) return tokens->at_Fast(uint64_t(currentTokenIndex++));
        return getTokenError();
    }
    KyToken::KyTokenClass *getToken_WithThrow();
    void goBack()
    {
        if (currentTokenIndex > 0) --currentTokenIndex;
    }
    void setCurrentTokenIndex(int64_t index)
    {
        if (index >= 0 && index <= tokenCount) currentTokenIndex = index;
    }
    KyToken::KyTokenClass *getToken_IfHasFlag(uint32_t mask);
    KyToken::KyTokenClass *getToken_NextDotFunction_OrLeftPar();
    bool checkForVar();
    bool checkForComma2();
    bool checkForRightPar2();
    bool isError() const { return errorStore && errorStore->isError(); }

    // --- expectations ------------------------------------------------------
    bool checkForLeftPar(const char16_t *functionName);
    bool checkForRightPar(const char16_t *functionName);
    bool checkForComma(const char16_t *functionName);

    // --- skipping ------------------------------------------------------------
    bool skipBlockAux(const KyToken::KyTokenClass *token);
    bool skipBlockUntilFast(char16_t closer, char16_t opener);

    // --- errors ------------------------------------------------------------------
    bool printErrorMessage(int32_t number, const char16_t *text, const char16_t *what, unsigned mode);
    void setErrorWithSource(int32_t number, const KyStuff::StringBase &text);
    // Records text, the place of token (or of the token before the cursor) and, when framed, its excerpt.
    void setErrorAtToken(int32_t number, const KyStuff::StringBase &text, const KyToken::KyTokenClass *token,
                         bool framed);
    // Records text and the place of a source position, no excerpt.
    void setErrorAtPosition(int32_t number, const KyStuff::StringBase &text, int64_t position);
    void compileSourceString(StrStore &out, const KyToken::KyTokenClass *token, unsigned withFrame) const;
    void getCurrentVariableName(StrStore &out) const;
    KyToken::KyTokenClass *getTokenError();
    [[noreturn]] void getTokenError_WithThrow();
    // " in {file}, line {L}, column {C}" for a position of the joined text; nothing without a source map.
    void appendLocation(StrStore &out, int64_t position) const;
    // The token before the cursor, or token 0 when the cursor is 0.
    const KyToken::KyTokenClass *tokenBeforeCursor() const;

private:
    std::unique_ptr<ErrorStore2> m_ownErrorStore;

    void excerptAt(StrStore &out, int64_t position, int64_t length) const;
    void classifyToken(int64_t i, std::vector<int64_t> &parStack, std::vector<int64_t> &braceStack);
    void classifyNumber(KyToken::KyTokenClass &t);
    void foldNegativeLiterals();
    void typePass();
    void tokenize_GetSingleStringArg2(int64_t i);
    void tokenize_GetIntParamList(int64_t i);
    void tokenize_Finalize_elseif(int64_t i);
    void deleteSlot(int64_t i);
    int64_t prevLive(int64_t i) const;
    int64_t nextLive(int64_t i) const;
};

// Registers the function-value factory with the dynamic value.  Called by
// every interpreter and program store, so static linking cannot drop it.
void registerScriptLibrary();
