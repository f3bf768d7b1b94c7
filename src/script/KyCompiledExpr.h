#pragma once
// KyCompiledExpr: an integer expression that runs no script code (constants,
// variable reads, array members by position, parentheses and the arithmetic,
// bit, comparison and logical operators), compiled once from the tokens where
// it starts into a short postfix list, alone or as part of a statement form.
// The interpreter evaluates the list instead of walking the tokens again;
// whenever a value is not what the list assumes (a variable missing or not an
// integer, a position outside its array, a division by zero) the evaluation
// declines and the tokens are walked as usual.  Nothing the list reads
// changes anything, so declining midway is always safe.
#include <cstdint>
#include <memory>
#include <vector>

namespace KyToken {
class KyTokenClass;
}

struct KyCompiledExpr {
    // What the tokens at the start make: an expression, or a statement built
    // around one ("$name = expression", "return expression", "return",
    // "$name++" or "$name--", "$name += expression" and the like).
    // MemberAssign is "$name[position] = value": the position compiled, the
    // value (which may run code) walked.  Join is "$name = a + b + ... + "text";"
    // of string literals and variables, joined as strings (the operands in
    // `joins`, the nodes unused).
    // AssignCall and CompoundCall are "$name = value" and "$name op= value"
    // whose value starts with a call: the value walked, the statement around
    // it run directly (`end` is the value's first token, `op` the operator).
    // AppendText is "$name += "text";" on a string variable (`text` the literal).
    // AssignText is "$name = "text";" (`text` the literal).
    enum Form : uint8_t {
        Expression,
        Assignment,
        Return,
        ReturnNothing,
        Step,
        Compound,
        MemberAssign,
        Join,
        AssignCall,
        CompoundCall,
        AppendText,
        AssignText
    };
    enum Kind : uint8_t { Constant, Variable, Member, Negate, Not, Binary };
    struct Node {
        Kind kind = Constant;
        int32_t op = 0;                              // the operator's token type (Binary)
        int32_t constant = 0;                        // Constant
        const KyToken::KyTokenClass *name = nullptr; // Variable, Member: the name token
    };
    // One operand of a Join: a string literal, or a variable read as a value
    // (the token after its name at `after`).
    struct JoinOperand {
        const KyToken::KyTokenClass *token = nullptr; // the literal or the variable's name
        bool literal = false;
        int64_t after = 0;
    };
    // How evalCompiled reads the nodes: the common short lists directly.
    enum Shape : uint8_t {
        General,
        ConstantOnly,
        VariableOnly,
        VariableOpConstant,
        VariableOpVariable,
        MemberOpVariable, // "$a[$i] op $b"
        MemberOnly,       // "$a[$i]"
        MemberOpConstant  // "$a[$i] op 1"
    };
    Form form = Expression;
    Shape shape = General;
    std::vector<JoinOperand> joins;
    const KyToken::KyTokenClass *target = nullptr; // every statement form but a return: the name token
    int32_t step = 0;                              // Step: +1 or -1
    int32_t op = 0;                                // Compound: the operator's token type
    // In postfix order: the operands of a node come before it (a Member's
    // position, both sides of a Binary), so the last node gives the value.
    std::vector<Node> nodes;
    int16_t root = -1; // the last node (0 for a Step, which has none); -1 while nothing was compiled
    // AssignCall, CompoundCall and MemberAssign whose value is only "name()"
    // of a user function, the statement's ";" right after: the name token.
    const KyToken::KyTokenClass *call = nullptr;
    const KyToken::KyTokenClass *text = nullptr; // AppendText, AssignText: the literal
    // MemberAssign whose value is an integer expression that runs no code,
    // up to the statement's ";": the value's compiled form.
    std::unique_ptr<KyCompiledExpr> value;
    // AssignCall whose value is "name() op expression;", the expression one
    // that runs no code: the name, and where the expression starts and ends
    // (its compiled form is kept on its first token; `op` is the operator).
    const KyToken::KyTokenClass *leadingCall = nullptr;
    int64_t restAt = 0, restEnd = 0;
    // The token after the expression (or statement; for MemberAssign, the value's first).
    int64_t end = 0;
    // Nesting levels the token walk would use for it (never fewer).
    int depth = 0;

    // Longest expression compiled; longer ones are walked.
    static constexpr int MaxNodes = 64;
};

// A block's statements as the block runs them without dispatching on their
// tokens: compiled forms, "if (condition) { ... }" with a compiled condition
// and calls "name();", each from its first token to the next statement's.
// The list stops at the first statement of another kind or of an extent
// known only when it runs; the token walk does the rest of the block.
struct KyCompiledBlock {
    // Step, Compound, Return, AssignCall ("$x = f();") and MemberCall
    // ("$a[...] = f();") are forms of those kinds, run in the list itself.
    enum Kind : uint8_t { Form, If, Call, Step, Compound, Return, AssignCall, MemberCall };
    struct Statement {
        Kind kind = Form;
        int64_t start = 0;
        int64_t next = 0;
        int64_t semicolon = -1; // the ";" that ends it, if one does
        // Form: the first token; If: the "{" of its block; Call: the name.
        const KyToken::KyTokenClass *token = nullptr;
        const KyCompiledExpr *form = nullptr; // Form: the statement's; If: the condition's
        // If whose block is only "return expression;": that return's form.
        const KyCompiledExpr *returned = nullptr;
    };
    std::vector<Statement> statements;
    // Nesting levels the compiled forms and conditions need below the block's.
    int depth = 0;
};
