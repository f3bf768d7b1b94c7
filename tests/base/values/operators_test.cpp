/*
 * Runs the VariableStore operators on small operands and compares what is left in the left operand
 * with an expected text. Operands and results share one notation: make turns a description into a
 * value, opFor turns an operator's spelling into a call, and show renders the value back. The
 * operators work in place, so the left side is both input and result, and a division or modulo
 * failure is reported through an ErrorStore2 record. Separate tests cover what a table row cannot
 * express, such as error texts, NaN, a value used as its own right operand, and thrown exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/strings/KyException.h"
#include "base/values/VariableStore.h"

namespace {

// Operand notation: "s:text" string, "i:n" int, "f:x" float, "u" undefined,
// "a" an array holding the string x, "l" a location.
VariableStore make(const std::string &desc)
{
    VariableStore v;
    // Skips the type letter and the colon, so "i:12" gives "12". One-letter descriptions such as
    // "u" or "a" give an empty body instead of making substr throw.
    const std::string body = desc.size() > 2 ? desc.substr(2) : std::string();
    switch (desc[0]) {
    // Each char is widened to one UTF-16 unit, which keeps the text intact only for ASCII.
    case 's': v.setValue(std::u16string(body.begin(), body.end()).c_str()); break;
    case 'i': v = int(std::stol(body)); break;
    case 'f': v = std::stod(body); break;
    case 'a': v.appendValueToArray(StrStore(u"x")); break;
    case 'l': v.makeAndGetLocation2() = SpecificLocation(2, 3); break;
    // "u" ends up here and leaves v as it was constructed, which is the undefined value.
    default: break;
    }
    return v;
}

// The result in the same notation ("f:" with six decimals).
std::string show(const VariableStore &v)
{
    // Reads the payload by its current type and converts nothing, so a result of the right value
    // but the wrong type still fails: "i:3" and "f:3.000000" are different texts.
    switch (v.dataType) {
    case VariableStore::DATATYPE_STRING: {
        // A string value may hold no text object; it is shown as the empty string.
        const std::u16string s = v.text ? v.text->c_str() : u"";
        return "s:" + std::string(s.begin(), s.end());
    }
    case VariableStore::DATATYPE_INT: return "i:" + std::to_string(v.getInt());
    case VariableStore::DATATYPE_FLOAT: return "f:" + std::to_string(v.getFloat());
    // Arrays and locations show only their type, so comparing these texts does not check their
    // contents.
    case VariableStore::DATATYPE_ARRAY: return "a";
    case VariableStore::DATATYPE_LOCATION: return "l";
    default: return "u";
    }
}

// One row of the table. Rows that leave out the last member expect no error, because it defaults
// to 0.
struct Case {
    const char *op, *left, *right, *expected;
    int error = 0; // expected error number, 0 for none
};

using Op = std::function<void(VariableStore &, const VariableStore &, ErrorStore2 *)>;

// Wraps each operator in one common signature so that a row can select it by name. Only division
// and modulo use the error record. An unknown name gives an empty function, and calling that
// throws std::bad_function_call, so a new operator in the table needs a line here too.
Op opFor(const std::string &name)
{
    if (name == "+") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_Add(r); };
    if (name == "-") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_Subtract(r); };
    if (name == "*") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_Multiply(r); };
    if (name == "/") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *e) { l.op_Divide(r, e); };
    if (name == "%") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *e) { l.op_Modulo(r, e); };
    if (name == "&") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_BitwiseAnd(r); };
    if (name == "|") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_BitwiseOr(r); };
    if (name == "^") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_BitwiseXor(r); };
    if (name == "<<") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_BitwiseLeftShift(r); };
    if (name == ">>") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_BitwiseRightShift(r); };
    if (name == "==") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_Equality(r); };
    if (name == "!=") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_Inequality(r); };
    if (name == ">") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_GreaterThan(r); };
    if (name == ">=")
        return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_GreaterThanOrEqual(r); };
    if (name == "<") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_LessThan(r); };
    if (name == "<=") return [](VariableStore &l, const VariableStore &r, ErrorStore2 *) { l.op_LessThanOrEqual(r); };
    return {};
}

} // namespace

TEST(Operators, TableOfCases)
{
    // The left type usually picks the arithmetic. An int left cuts a float right to an int: 1 +
    // 2.9 is 1 + 2 = 3, and 3 * 2.5 is 3 * 2 = 6. Division differs, since 7 / 2.0 gives the float
    // 3.5. Next to a float left, a string on the right counts as 0, so 2.5 - "1" stays 2.5. Shift
    // counts wrap at 32: 33 shifts by 1, and -1 shifts by 31. With a string left, comparison is
    // textual, so "10" < 9 holds because '1' sorts before '9'.
    const Case cases[] = {
        // addition: strings win on either side, the left type decides
        {"+", "s:1", "i:2", "s:12"},
        {"+", "i:1", "s:2", "s:12"},
        {"+", "f:1.5", "s:x", "s:1.500000x"},
        {"+", "u", "i:5", "u"},
        {"+", "i:1", "i:2", "i:3"},
        {"+", "i:1", "f:2.9", "i:3"},
        {"+", "f:1.5", "i:2", "f:3.500000"},
        {"+", "i:2147483647", "i:1", "i:-2147483648"},
        {"+", "s:a", "f:2.5", "s:a2.500000"},
        {"+", "s:a", "a", "s:aarray(\"x\")"},
        {"+", "s:a", "l", "s:a2:3"},
        {"+", "s:a", "u", "s:a"},
        {"+", "i:1", "u", "i:1"},
        // subtraction and multiplication: int readings unless the left is a float
        {"-", "s:10", "i:3", "i:7"},
        {"-", "f:2.5", "s:1", "f:2.500000"},
        {"-", "u", "i:3", "i:-3"},
        {"-", "a", "i:1", "i:-1"},
        {"*", "i:3", "f:2.5", "i:6"},
        {"*", "f:2.5", "i:3", "f:7.500000"},
        {"*", "s:4", "s:5", "i:20"},
        {"*", "i:65536", "i:65536", "i:0"},
        // division
        {"/", "s:10", "f:2.5", "f:0.000000"},
        {"/", "i:10", "s:4", "i:2"},
        {"/", "f:2.5", "s:2", "f:2.500000", VariableStore::ErrorFloatDivideByZero},
        {"/", "f:2.5", "i:0", "f:2.500000", VariableStore::ErrorFloatDivideByZero},
        {"/", "i:7", "f:2", "f:3.500000"},
        {"/", "i:7", "i:0", "i:7", VariableStore::ErrorIntDivideByZero},
        {"/", "i:7", "s:x", "i:7", VariableStore::ErrorIntDivideByZero},
        {"/", "i:7", "a", "i:7", VariableStore::ErrorIntDivideByZero},
        {"/", "i:-7", "i:2", "i:-3"},
        {"/", "i:-2147483648", "i:-1", "i:-2147483648"},
        // modulo: the sign of the dividend
        {"%", "i:7", "i:-2", "i:1"},
        {"%", "i:-7", "i:2", "i:-1"},
        {"%", "f:7.9", "f:2.9", "i:1"},
        {"%", "i:7", "i:0", "i:7", VariableStore::ErrorModuloByZero},
        {"%", "i:-2147483648", "i:-1", "i:0"},
        // bitwise
        {"&", "i:12", "s:10", "i:8"},
        {"|", "f:12.7", "i:3", "i:15"},
        {"^", "i:5", "i:1", "i:4"},
        {"<<", "i:1", "i:33", "i:2"},
        {"<<", "i:1", "i:-1", "i:-2147483648"},
        {">>", "i:-8", "i:1", "i:-4"},
        // comparisons
        {"==", "f:2.5", "i:2", "i:0"},
        {"!=", "f:2.5", "i:2", "i:0"},
        {"==", "s:Abc", "s:aBC", "i:1"},
        {">", "s:a", "s:B", "i:1"},
        {"<", "s:a", "s:B", "i:0"},
        {"==", "f:2.5", "s:2.5", "i:0"},
        {"==", "f:0", "s:anything", "i:1"},
        {"==", "s:5", "i:5", "i:1"},
        {"==", "s:2.5", "f:2.5", "i:0"},
        {"==", "s:2.500000", "f:2.5", "i:1"},
        {"==", "u", "s:0", "i:1"},
        {"==", "a", "i:0", "i:1"},
        {"!=", "s:abc", "s:ABC", "i:0"},
        {"!=", "s:12", "i:12", "i:0"},
        {">=", "i:3", "s:3", "i:1"},
        {"<=", "f:1.5", "f:1.5", "i:1"},
        {">", "u", "i:-1", "i:0"},
        {"<", "s:10", "i:9", "i:1"},
    };
    for (const Case &c : cases) {
        // Both operands are built anew for each row, because the operator overwrites the left one.
        VariableStore l = make(c.left);
        const VariableStore r = make(c.right);
        // A fresh record per row keeps an earlier failure from showing up as this row's error
        // number.
        ErrorStore2 err;
        opFor(c.op)(l, r, &err);
        EXPECT_EQ(show(l), c.expected) << c.left << " " << c.op << " " << c.right;
        EXPECT_EQ(err.number, c.error) << c.left << " " << c.op << " " << c.right;
        // Rebuilds the right operand from its description to see that the operator left its type
        // and shown value alone.
        EXPECT_EQ(show(r), show(make(c.right))) << "right operand changed";
    }
}

TEST(Operators, FailureTextsAndSilentFailures)
{
    VariableStore l = make("i:1");
    ErrorStore2 err;
    l.op_Divide(make("i:0"), &err);
    StrStore text;
    EXPECT_EQ(std::u16string(err.getError(text).c_str()), u"2012051803: division by 0 (zero)");
    // The same record is used again, and the text read next is that of the modulo alone: a later
    // failure replaces the earlier one.
    l.op_Modulo(make("i:0"), &err);
    EXPECT_EQ(std::u16string(err.getError(text).c_str()), u"2018062101: modulo by 0 (zero) is undefined");
    l.op_Divide(make("i:0"), nullptr); // no record: silent
    // A failed division or modulo leaves the left operand at its old value, here 1 after three
    // failures.
    EXPECT_EQ(show(l), "i:1");
}

TEST(Operators, NanAndSelf)
{
    VariableStore nan;
    // Every ordered comparison with NaN is false, including >= and <=. Building >= as the negation
    // of < would return 1 here.
    nan = std::nan("");
    for (auto op : {&VariableStore::op_GreaterThan, &VariableStore::op_LessThan, &VariableStore::op_GreaterThanOrEqual,
                    &VariableStore::op_LessThanOrEqual}) {
        // A copy per operator, since the comparison result replaces the left value.
        VariableStore l = nan;
        EXPECT_EQ((l.*op)(make("f:1")), 0);
    }
    VariableStore s = make("s:ab");
    // Left and right are the same object, so the append has to cope with a source text that
    // changes while it grows.
    s.op_Add(s);
    EXPECT_EQ(show(s), "s:abab");
    VariableStore i = make("i:21");
    i.op_Add(i);
    EXPECT_EQ(show(i), "i:42");
}

TEST(Operators, IdentityAndEqualityWithText)
{
    EXPECT_TRUE(make("u").op_IdenticalAux(make("u")));
    EXPECT_TRUE(make("s:a").op_IdenticalAux(make("s:a")));
    // Identity respects letter case, unlike ==, which takes "Abc" and "aBC" as equal.
    EXPECT_FALSE(make("s:a").op_IdenticalAux(make("s:A")));
    EXPECT_TRUE(make("f:1.5").op_IdenticalAux(make("f:1.5")));
    EXPECT_TRUE(make("l").op_IdenticalAux(make("l")));
    // Two arrays with the same contents are still not identical.
    EXPECT_FALSE(make("a").op_IdenticalAux(make("a")));

    struct Case {
        const char *left;
        const char16_t *text;
        int expected;
    };
    // Against plain text the left type decides how the text is read: for an int, " 12abc" reads as
    // 12. An undefined left equals "x" because both count as 0. A float left does read the number
    // here, so 2.5 equals "2.5", whereas the table expects 0 when the same text comes in a
    // VariableStore.
    const Case cases[] = {
        {"f:2.5", u"2.5", 1}, {"i:12", u" 12abc", 1}, {"s:ABC", u"abc", 1}, {"u", u"0", 1},
        {"u", u"x", 1},       {"a", u"3", 0},         {"i:1", u"2", 0},
    };
    for (const Case &c : cases) {
        VariableStore l = make(c.left);
        EXPECT_EQ(l.op_Equality(StrStore(c.text)), c.expected) << c.left;
        // The result is returned and also stored in the left operand as an int.
        EXPECT_EQ(show(l), "i:" + std::to_string(c.expected));
    }
}

TEST(Operators, Increment)
{
    VariableStore s = make("s:41");
    // The text "41" is read as a number and the value becomes an int; undefined values and arrays
    // below start from 0.
    EXPECT_EQ(s.incrementValue(1), 42);
    EXPECT_EQ(show(s), "i:42");
    VariableStore u;
    EXPECT_EQ(u.incrementValue(-1), -1);
    VariableStore a = make("a");
    EXPECT_EQ(a.incrementValue(2), 2);
    VariableStore d = make("i:5");
    EXPECT_EQ(d.decrementValue(1), 6); // adds what it is given
    VariableStore m = make("i:2147483647");
    // Overflow wraps around to the smallest int instead of failing.
    EXPECT_EQ(m.incrementValue(1), INT32_MIN);
    // Floats and locations cannot be incremented; the call throws, and the message is only a
    // number.
    for (const char *desc : {"f:1.5", "l"}) {
        VariableStore f = make(desc);
        try {
            f.incrementValue(1);
            ADD_FAILURE() << desc;
        } catch (const Exception &e) {
            EXPECT_EQ(std::u16string(e.message()), u"2012051701");
        }
    }
}
