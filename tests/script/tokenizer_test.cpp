// The tokenizer: lexing, classification, the load-time passes, the function
// index, load errors with their places and excerpts.
#include <gtest/gtest.h>

#include <string>

#include "script/KyProgramStore.h"
#include "script/ScriptErrors.h"
#include "script_test_support.h"

using namespace KyToken;

namespace {

// Renders the token stream as one line so a test can compare it with a plain string. Integers
// print as "32=value" and floats as "24=value"; words stand bare while strings get single quotes,
// so the word a and the string "a" stay distinct. A token of another type prints only its type
// number, so its text and flags are not checked here.
std::string dump(const KyProgramStore &p)
{
    std::string out;
    for (int64_t i = 0; i < p.tokenCount; ++i) {
        const KyTokenClass &t = *p.tokenAt(i);
        if (!out.empty()) out += ' ';
        switch (t.type) {
        case TT_Integer: out += "32=" + std::to_string(t.value); break;
        case TT_Float: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "24=%g", t.floatValue());
            out += buf;
            break;
        }
        case TT_String: out += "'" + utf8(u16(t.text)) + "'"; break;
        case TT_Word: out += utf8(u16(t.text)); break;
        default: out += std::to_string(t.type);
        }
    }
    return out;
}

struct TokenCase {
    const char16_t *source;
    const char *tokens;
};

// Runs one body per table row: the source must load without error, and its dump must match
// exactly.
class TokenTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTable, ClassifiesAndFolds)
{
    KyProgramStore p;
    ASSERT_TRUE(p.tokenize(StrStore(GetParam().source), 0)) << utf8(u16(*p.errorStore->text));
    EXPECT_EQ(dump(p), GetParam().tokens) << utf8(GetParam().source);
}

// A leading zero stays decimal (010 is 10) and oversized integers clamp to 2147483647. A minus
// folds into an integer after "(", "," or "==", but not after "=", at the start of the source, or
// before a float. Adjacent string literals joined by + fold into one. $TRUE and $t become the
// integer 1, even left of an assignment, while capital T and F stay words. getValueInt with three
// literal numbers shrinks to the single token 92, yet getValueString with a variable argument
// keeps its whole call.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, TokenTable,
    ::testing::Values(
        TokenCase{u"0x1F 010 1.5 1e3 .5 0.25", "32=31 32=10 24=1.5 24=1000 24=0.5 24=0.25"},
        TokenCase{u"99999999999 0x1FFFFFFFF", "32=2147483647 32=2147483647"},
        TokenCase{u"g(-5, -6)", "g 34 32=-5 19 32=-6 47"}, TokenCase{u"; $a = -5;", "49 52 a 2 40 32=5 49"},
        TokenCase{u"($a == -5) (-2.5)", "34 50 a 21 32=-5 47 34 40 24=2.5 47"}, TokenCase{u"- 5", "40 32=5"},
        TokenCase{u"\"a\" + \"b\" + 'c'", "'abc'"}, TokenCase{u"$x + \"b\"", "50 x 44 'b'"},
        TokenCase{u"T F t true TRUE #true $TRUE false f MSG_ERROR", "T F 32=1 32=1 32=1 32=1 32=1 32=0 32=0 32=16"},
        TokenCase{u"; $t = #f; $x = t;", "49 32=1 2 32=0 49 52 x 2 32=1 49"}, TokenCase{u"@a @ b", "a b"},
        TokenCase{u"getStringStartIndex stripos", "145 145"},
        TokenCase{u"a <> b <<= c >>= d !== e === h => g", "a 31 b 4 c 6 d 29 e 28 h 22 g"},
        TokenCase{u"'it\\'s' \"\\t\\q\\\"\"", "'it's' '\t\\q\"'"}, TokenCase{u"x // comment\ny /* block */ z", "x y z"},
        TokenCase{u"$a.b.trim()", "50 a 42 b 43 157 34 47"}, TokenCase{u"getValueInt(1, 2, 3)", "92"},
        TokenCase{u"getValueString(4, $x)", "93 34 51 x 47"},
        TokenCase{u"toUpper($a) setToVar($b)", "156 51 a 47 140 34 b 47"}, TokenCase{u"a: b", "a : b"}));

TEST(Tokenizer, LoadTimePassesSetFlagsAndPartners)
{
    KyProgramStore p;
    // Positions below count tokens after folding: "x" has left the stream, so ")" sits at 5, "$b"
    // starts at 9, "y" is 12, elseif is 16, else is 22 and the final "}" is 24. Editing this
    // source shifts all of these numbers.
    ASSERT_TRUE(p.tokenize(StrStore(u"if ($a == \"x\") { f($b, \"y\"); } elseif (1) { } else { }"), 0));
    // if ( $ a == ) { f ( $ b , "y" ) ; } elseif ( 1 ) { } else { }
    const KyTokenClass &eq = *p.tokenAt(4);
    EXPECT_EQ(eq.type, TT_Equal);
    // The literal right of "==" hangs on the operator as its child instead of following it as a
    // token.
    EXPECT_TRUE(eq.flags & TF_Child);
    EXPECT_EQ(u16(eq.child->text), u"x");
    EXPECT_EQ(p.tokenAt(1)->value, 5);           // "(" partners ")"
    EXPECT_EQ(p.tokenAt(2)->type, TT_VarMarker); // "$a" before "==" stays a marker
    EXPECT_EQ(p.tokenAt(9)->type, TT_VarRead);   // "$b" before ","
    // "y" stands directly before the closing ")" of the call, which is what earns it this flag.
    EXPECT_TRUE(p.tokenAt(12)->flags & TF_LiteralEndsArg);
    const int64_t elseifAt = 16;
    ASSERT_EQ(p.tokenAt(elseifAt)->type, TT_elseif);
    const int64_t last = p.tokenCount - 1;
    // The elseif points at the end of the whole chain, token 24, and not at the end of its own
    // block, token 21.
    EXPECT_EQ(p.tokenAt(elseifAt)->value, last);
    EXPECT_EQ(p.tokenAt(elseifAt + 6)->value, last); // the else of the chain
    EXPECT_TRUE(p.tokenAt(elseifAt + 6)->flags & TF_Partner);
}

TEST(Tokenizer, FunctionIndexListsDefinitionsInOrder)
{
    KyProgramStore p;
    // The index holds a, a, c: the definition spelled inside the string literal is not listed, and
    // the repeated name keeps both entries.
    ASSERT_TRUE(p.tokenize(StrStore(u"function a() {} $s = \"function b() {}\"; function a() {} function c() {}"),
                           KyProgramStore::TOKENIZE_WITH_FUNCTION_INDEX));
    EXPECT_EQ(p.getFunctionStartIndex(StrStore(u"a"), 0), 0);
    EXPECT_EQ(p.getFunctionStartIndex(StrStore(u"a"), 1), 1);
    EXPECT_EQ(p.getFunctionStartIndex(StrStore(u"a"), 2), -1);
    EXPECT_EQ(p.getFunctionStartIndex(StrStore(u"b"), 0), -1);
    // Names are matched case-sensitively.
    EXPECT_EQ(p.getFunctionStartIndex(StrStore(u"A"), 0), -1);
    EXPECT_EQ(p.getFunctionStartIndex(StrStore(u"c"), 0), 2);
    // The index leads to a "(", not to the function keyword or the name.
    EXPECT_EQ(p.tokenAt(p.getFunctionTokenIndexFast(0))->type, TT_LeftPar);
}

struct LoadErrorCase {
    const char16_t *source;
    int32_t number;
};

class LoadErrors : public ::testing::TestWithParam<LoadErrorCase> {};

// Loading must return false and leave the matching number in the program's error store; the
// recorded text is printed when the number differs.
TEST_P(LoadErrors, RecordTheirNumber)
{
    KyProgramStore p;
    EXPECT_FALSE(p.tokenize(StrStore(GetParam().source), 0));
    EXPECT_EQ(p.errorStore->number, GetParam().number) << utf8(u16(*p.errorStore->text));
}

INSTANTIATE_TEST_SUITE_P(Tokenizer, LoadErrors,
                         ::testing::Values(LoadErrorCase{u"\"abc", ScriptError::UnclosedString},
                                           LoadErrorCase{u"a ? b", ScriptError::UnknownCharacter},
                                           LoadErrorCase{u"a /* b", ScriptError::UnclosedComment},
                                           LoadErrorCase{u"{ ) }", ScriptError::UnmatchedRightPar},
                                           LoadErrorCase{u"f((1)", ScriptError::UnmatchedLeftPar},
                                           LoadErrorCase{u"{ } }", ScriptError::UnmatchedRightBrace},
                                           LoadErrorCase{u"{ { }", ScriptError::UnmatchedLeftBrace},
                                           LoadErrorCase{u"if (1) { } elseif (2) $a = 1;",
                                                         ScriptError::ElseWithoutBlock}));

// The percent sequences must come through unchanged, which would fail if the source were ever used
// as a format string. The offending character is set between [[[ and ]]].
TEST(Tokenizer, ErrorTextsQuoteTheSourceAsData)
{
    KyProgramStore p;
    EXPECT_FALSE(p.tokenize(StrStore(u"$a = \"%s%n%x\"; ?"), 0));
    EXPECT_EQ(u16(*p.errorStore->text), u"cannot determine token type in source \"$a = \"%s%n%x\";  [[[ ? ]]] \"");
}

// The emoji takes two UTF-16 units, so with 38 x and a space the "?" lands at index 41. Forty
// units back is index 1, the low half of the pair.
TEST(Tokenizer, ExcerptsKeepSurrogatePairsWhole)
{
    // The 40-character window before "?" starts inside the pair that straddles the 40-character window start.
    std::u16string source = u"\U0001F600" + std::u16string(38, u'x') + u" ?";
    KyProgramStore p;
    EXPECT_FALSE(p.tokenize(StrStore(source.c_str()), 0));
    const std::u16string text = u16(*p.errorStore->text);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Each high half needs a low half after it and each low half a high half before it. The
        // loop accepts the pair kept whole or left out whole.
        if (c >= 0xD800 && c <= 0xDBFF) {
            ASSERT_LT(i + 1, text.size());
            EXPECT_TRUE(text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // Ends the test before i - 1 can wrap around, as i is unsigned.
            ASSERT_GT(i, 0u);
            EXPECT_TRUE(text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
        }
    }
}

// Calls the lexer directly, without the load-time passes. The same token, lexical and position
// variables go into each call, so one call continues where the previous one stopped.
TEST(Tokenizer, LexerLeavesTheKindInTheTokenWord)
{
    KyProgramStore p;
    p.useErrorStore(nullptr);
    StrStoreEx source(u"name 12 'q' += ");
    StrStore token;
    uint32_t lexical = 0;
    int64_t position = 0;
    const int32_t kinds[] = {KyProgramStore::LexWord, KyProgramStore::LexNumber, KyProgramStore::LexString,
                             KyProgramStore::LexOperator};
    for (int32_t kind : kinds) {
        ASSERT_TRUE(p.getToken(token, lexical, position, source, 1));
        EXPECT_EQ(source.tokenWord, kind);
    }
    EXPECT_EQ(u16(token), u"+=");
    // Index 12 is where "+=" begins, not where it ends. The blank after it does not stop the token
    // from being marked as the last one.
    EXPECT_EQ(position, 12);
    EXPECT_TRUE(lexical & LF_Last);
}

TEST(Tokenizer, FunctionValuesGetAnEmptyProgram)
{
    registerScriptLibrary();
    VariableStore v;
    v.resetFunction_WithCreate();
    ASSERT_NE(v.function()->program, nullptr);
    EXPECT_EQ(v.function()->program->tokenCount, 0);
    VariableStore copy(v);
    // A copied value yields the same program pointer, so the program is not duplicated.
    EXPECT_EQ(copy.function()->program, v.function()->program);
}

} // namespace
