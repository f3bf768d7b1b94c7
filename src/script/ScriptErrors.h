#pragma once
// Error numbers of the script language, named once.  Every load and run error
// is recorded in an ErrorStore2 with one of these numbers.
#include <cstdint>
#include <string>

#include "base/strings/KyException.h"

namespace ScriptError {

// Tokenizer and token cursor.
constexpr int32_t LeftParExpected = 98012902;
constexpr int32_t RightParExpected = 98012903;
constexpr int32_t CommaExpected = 98081402;
constexpr int32_t UnclosedString = 98012904;
constexpr int32_t UnknownCharacter = 98012905;
constexpr int32_t UnclosedComment = 98081601;
constexpr int32_t UnmatchedRightPar = 2011070300;
constexpr int32_t UnmatchedLeftPar = 2011070301;
constexpr int32_t UnmatchedRightBrace = 2011062900;
constexpr int32_t UnmatchedLeftBrace = 2011062901;
constexpr int32_t ElseWithoutBlock = 2016092101;
constexpr int32_t NoMoreTokens = 2011062800;
constexpr int32_t NoMoreTokensWithoutStore = 2013101802;
constexpr int32_t QuotedTokenForBlock = 98081706;
constexpr int32_t SkipStatementNoEnd = 2005032900;
constexpr int32_t SkipBlockNoEnd = 98081707;

// Calls and statements.
constexpr int32_t UndefinedFunction = 99121301;
constexpr int32_t SemicolonExpected = 98081401;
constexpr int32_t WhileExpected = 98081701;
constexpr int32_t IfRethrow = 2011041248;

// Expressions.
constexpr int32_t BadToken = 2012051801;
constexpr int32_t UndefinedVariableFast = 2013101801;
constexpr int32_t CallOfNonFunction = 2014052801;
constexpr int32_t EvalLoadError = 2014052101;
constexpr int32_t EvalRunError = 2014052102;
constexpr int32_t IncrementBadKind = 2012051701;
constexpr int32_t AttachedLiteralBadOperator = 2013012901;
constexpr int32_t UnknownBinaryOperator = 2012051804;

// Variables.
constexpr int32_t EmptyVariableName = 2012051702;
constexpr int32_t UndefinedVariable = 2012051705;
constexpr int32_t UndefinedVariableCompound = 2012070400;
constexpr int32_t BadIndexKind = 2012052800;
constexpr int32_t BadIndexValue = 2012052900;
constexpr int32_t BadDotIndex = 2012053000;
constexpr int32_t EndBracketExpected = 99072001;
constexpr int32_t UnknownDotFunction = 2012101000;
constexpr int32_t DotFunctionRethrow = 2013090906;

// Guards of a run.
constexpr int32_t NestingTooDeep = 2026121410;
constexpr int32_t StepLimitReached = 2026121411;
constexpr int32_t StopRequested = 2026121412;
constexpr int32_t OutOfMemory = 2026121413;
constexpr int32_t InternalFault = 2026121414;
// A built-in whose reader this build does not have.
constexpr int32_t BuiltInUnavailable = 2026121415;
// The run's strings and arrays would pass its memory limit.
constexpr int32_t MemoryLimitReached = 2026121618;

// Built-ins.
constexpr int32_t IsSetNeedsVariable = 2012053002;
constexpr int32_t IsSetAnyNeedsVariable = 2016090906;
constexpr int32_t JsonEncodeNeedsVariable = 2014040400;
constexpr int32_t RegExFailed = 2011071700;
constexpr int32_t ShellExecuteNeedsVariable = 2012061501;
constexpr int32_t ShellExecuteNeedsArray = 2012061502;
constexpr int32_t CheckArrayNotArray = 2006051203;
constexpr int32_t CheckStringRethrow = 2011041224;
constexpr int32_t CheckStringExRethrow = 2011041225;
constexpr int32_t SetToVarRethrow = 2013012802;
constexpr int32_t JsonEncodeRethrow = 2014040401;
constexpr int32_t ToStringFRethrow = 2011041274;
constexpr int32_t DissectRethrow = 2013020100;
constexpr int32_t GetEngineVarRethrow = 2020121800;
constexpr int32_t CheckVersionRethrow = 2011041306;
constexpr int32_t RandomNegative = 2005081901;
constexpr int32_t BadPriority = 98122401;
constexpr int32_t AddTargetNeedsVariable = 2012053100;
constexpr int32_t AddTargetNeedsArray = 2012053101;
// A number format that is not literal text with one floating conversion.
constexpr int32_t BadNumberFormat = 2026121416;
// An array nested deeper than the JSON reader's limit given to json_encode or trim.
constexpr int32_t ValueNestedTooDeep = 2026121417;

// In the handler of a built-in's function-try-block: the caught framework
// exception raised again with "<number>: " before its text.  Running out of
// memory passes unchanged: the run records that as such.
[[noreturn]] inline void raiseNumbered(int32_t number, const Exception &caught)
{
    if (dynamic_cast<const EOutOfMemoryError *>(&caught)) throw;
    const std::string digits = std::to_string(number);
    throw Exception(std::u16string(digits.begin(), digits.end()) + u": " + caught.message());
}

// Runs f; a framework exception escaping it is raised again with "<number>: "
// before its text, so the run's error names the built-in it came through.
// Running out of memory passes unchanged: the run records that as such.
template <class F>
auto rethrowNumbered(int32_t number, F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const Exception &e) {
        raiseNumbered(number, e);
    }
}

} // namespace ScriptError
