// The operators of the script language on dynamic values.  The left operand
// is this value and receives the result; the rules differ per operator and
// are not symmetric.
#include "base/values/VariableStore.h"

#include <cstdio>
#include <limits>

#include "base/strings/KyException.h"
#include "base/values/VariableStoreInternal.h"

namespace {

// Going through uint32_t makes overflow wrap modulo 2^32, where signed arithmetic would be
// undefined: 2147483647 + 1 gives -2147483648. wrapSub() and wrapMul() follow the same rule.
int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

using vsinternal::truncate32;
using vsinternal::wcstol32;

// The text a comparison sees on the right: a string's text, the text form of
// an int or float, the empty text otherwise.
std::u16string rightText(const VariableStore &r)
{
    switch (r.dataType) {
    case VariableStore::DATATYPE_STRING: return r.text ? std::u16string(r.text->c_str(), r.text->length()) : u"";
    case VariableStore::DATATYPE_INT: return kycrt::formatInt32(r.payload.i);
    case VariableStore::DATATYPE_FLOAT: return kycrt::formatDouble(r.payload.d);
    default: return u"";
    }
}

// The pointer is borrowed from the value's own text, so a comparison has to be finished, or the
// text copied, before its result is assigned to that value.
const char16_t *leftText(const VariableStore &l) { return l.text ? l.text->c_str() : u""; }

} // namespace

// When both operands are the same object, the first write would change the right operand while it
// is still being read. The operator is run again with a copy; the copy has another address, so the
// guard does not fire twice.
#define QV_SELF_GUARD(call)          \
    if (&r == this) {                \
        const VariableStore copy(r); \
        return call;                 \
    }

void VariableStore::op_Add(const VariableStore &r)
{
    // A string added to itself would otherwise append from the buffer it is growing. With the
    // copy, "ab" added to itself gives "abab".
    QV_SELF_GUARD(op_Add(copy));
    switch (dataType) {
    case DATATYPE_FLOAT:
        if (r.isString()) {
            // The number's text is taken first, because makeAndGetString2() is about to turn this
            // value into a string. The int case below keeps the same order.
            const std::u16string left = kycrt::formatDouble(payload.d);
            StrStore &s = makeAndGetString2();
            s = left.c_str();
            if (r.text) s << *r.text;
        } else if (r.isInt() || r.isFloat()) {
            payload.d += r.floatReading();
        }
        // Right operands that are neither string, int nor float leave the left value as it was.
        break;
    case DATATYPE_INT:
        if (r.isString()) {
            const std::u16string left = kycrt::formatInt32(payload.i);
            StrStore &s = makeAndGetString2();
            s = left.c_str();
            if (r.text) s << *r.text;
        } else if (r.isInt()) {
            payload.i = wrapAdd(payload.i, r.payload.i);
        } else if (r.isFloat()) {
            // An int stays an int: the right side loses its fraction before the sum, so 5 + 2.9
            // gives 7 and 5 + -2.9 gives 3.
            payload.i = wrapAdd(payload.i, truncate32(r.payload.d));
        }
        break;
    case DATATYPE_STRING:
        // A string value may have no text object yet, and the branches below write through the
        // pointer.
        if (!text) text = std::make_unique<StrStore>();
        if (r.isString()) {
            if (r.text) *text << *r.text;
        } else if (r.isInt()) {
            // Twelve characters hold the longest case, "-2147483648" with 11 characters, and the
            // terminator.
            char16_t digits[12];
            *text << vsinternal::int32Text(r.payload.i, digits);
        } else if (r.isFloat()) {
            *text << kycrt::formatDouble(r.payload.d).c_str();
        } else {
            *text << r;
        }
        break;
    default: break;
    }
}

void VariableStore::op_Subtract(const VariableStore &r)
{
    // The left type alone decides the type of the result: a float stays a float, and anything else
    // becomes an int, even when the right side is a float.
    if (dataType == DATATYPE_FLOAT)
        payload.d -= r.floatReading();
    else
        *this = int(wrapSub(intReading(), r.intReading()));
}

void VariableStore::op_Multiply(const VariableStore &r)
{
    if (dataType == DATATYPE_FLOAT)
        payload.d *= r.floatReading();
    else
        *this = int(wrapMul(intReading(), r.intReading()));
}

void VariableStore::op_Divide(const VariableStore &r, ErrorStore2 *error)
{
    // Stays 0 on success. The branches that set it do not write to this value, so a failed
    // division leaves the left operand unchanged.
    int failure = 0;
    if (dataType == DATATYPE_FLOAT) {
        // A float can be divided by an int or a float; a right operand of another type is reported
        // in the same way as a zero divisor.
        if (!r.isInt() && !r.isFloat())
            failure = ErrorFloatDivideByZero;
        else if (r.floatReading() == 0.0)
            failure = ErrorFloatDivideByZero;
        else
            payload.d /= r.floatReading();
    } else if (r.isFloat()) {
        if (r.payload.d == 0.0) {
            failure = ErrorFloatDivideByZero;
        } else {
            // A float divisor makes the result a float: int 7 divided by 2.0 gives 3.5. A left
            // value that is not a number type, a string included, counts as 0.0 here.
            const double left = dataType == DATATYPE_INT ? double(payload.i) : 0.0;
            *this = left / r.payload.d;
        }
    } else if (r.isString() || r.isInt()) {
        const int32_t divisor = r.intReading();
        if (divisor == 0) {
            failure = ErrorIntDivideByZero;
        } else {
            // Dividing -2147483648 by -1 would overflow, so -1 is handled by a wrapping negation,
            // which gives -2147483648 again. Other quotients are cut toward zero: -7 / 2 gives -3.
            const int32_t left = intReading();
            // The one quotient that does not fit wraps to itself.
            *this = int(divisor == -1 ? wrapSub(0, left) : left / divisor);
        }
    } else {
        failure = ErrorIntDivideByZero;
    }
    if (failure && error) error->setError(failure, u"division by 0 (zero)");
}

void VariableStore::op_Modulo(const VariableStore &r, ErrorStore2 *error)
{
    const int32_t divisor = r.intReading();
    // The left value is kept when the divisor reads as 0, and the error record may be null.
    if (divisor == 0) {
        if (error) error->setError(ErrorModuloByZero, u"modulo by 0 (zero) is undefined");
        return;
    }
    // Any int modulo -1 is 0; answering that directly avoids the overflowing -2147483648 % -1.
    // Otherwise the sign follows the left side: -7 % 3 gives -1.
    const int32_t left = intReading();
    *this = int(divisor == -1 ? 0 : left % divisor);
}

void VariableStore::op_BitwiseAnd(const VariableStore &r) { *this = int(intReading() & r.intReading()); }
void VariableStore::op_BitwiseOr(const VariableStore &r) { *this = int(intReading() | r.intReading()); }
void VariableStore::op_BitwiseXor(const VariableStore &r) { *this = int(intReading() ^ r.intReading()); }

// The shift is done unsigned so that bits may move into the sign position. The count is masked to
// 0..31, so 33 shifts by 1 and -1 shifts by 31.
void VariableStore::op_BitwiseLeftShift(const VariableStore &r)
{
    *this = int(int32_t(uint32_t(intReading()) << (uint32_t(r.intReading()) & 31)));
}

// The shift works on the signed reading and so keeps the sign: -8 shifted by 1 gives -4. The count
// is masked as for the left shift.
void VariableStore::op_BitwiseRightShift(const VariableStore &r)
{
    *this = int(intReading() >> (uint32_t(r.intReading()) & 31));
}

// The answer is both returned and stored in this value as an int, so the left operand is gone
// afterwards. The other comparison operators do the same.
int VariableStore::op_Equality(const VariableStore &r)
{
    int result;
    switch (dataType) {
    case DATATYPE_STRING: {
        // With a string on the left the comparison is textual and ignores case: "5" equals the int
        // 5, while "5.0" does not, because the int's text is "5".
        const std::u16string right = rightText(r);
        const StrStore left(leftText(*this));
        result = left.length() == right.size() && left.matchNoCase(right.c_str());
        break;
    }
    case DATATYPE_FLOAT: result = payload.d == r.floatReading(); break;
    case DATATYPE_INT: result = payload.i == r.intReading(); break;
    // A left value without a string or number reading counts as 0.
    default: result = 0 == r.intReading(); break;
    }
    *this = result;
    return result;
}

int VariableStore::op_Equality(const StrStore &r)
{
    int result;
    // The pointer may be null: wcstol32() reads that as 0, and the float case tests for it itself.
    const char16_t *p = r.data();
    switch (dataType) {
    case DATATYPE_FLOAT: result = payload.d == (p ? kycrt::_wtof(p) : 0.0); break;
    case DATATYPE_INT: result = payload.i == wcstol32(p); break;
    case DATATYPE_STRING: {
        const StrStore left(leftText(*this));
        result = left.length() == r.length() && left.matchNoCase(&r);
        break;
    }
    default: result = wcstol32(p) == 0; break;
    }
    *this = result;
    return result;
}

int VariableStore::op_Inequality(const VariableStore &r)
{
    int result;
    switch (dataType) {
    case DATATYPE_STRING:
        // Text is compared when both sides are strings; with another type on the right, both sides
        // are read as ints.
        if (r.isString()) {
            const StrStore left(leftText(*this));
            const std::u16string right = rightText(r);
            result = !(left.length() == right.size() && left.matchNoCase(right.c_str()));
        } else {
            result = intReading() != r.intReading();
        }
        break;
    case DATATYPE_FLOAT: result = truncate32(payload.d) != r.intReading(); break;
    case DATATYPE_INT: result = payload.i != r.intReading(); break;
    default: result = 0 != r.intReading(); break;
    }
    *this = result;
    return result;
}

// Ordering is case-sensitive, unlike equality, and goes character by character: the string "10"
// sorts before the int 9, because '1' comes before '9'.
int VariableStore::compareText(const VariableStore &r) const
{
    const std::u16string right = rightText(r);
    return kycrt::wcscmp(leftText(*this), right.c_str());
}

// Builds one ordering operator whose rule depends on the left type. Left values that are neither
// string, float nor int give 0 for all four operators, >= and <= included.
#define QV_ORDER(name, op)                                                  \
    int VariableStore::name(const VariableStore &r)                         \
    {                                                                       \
        int result;                                                         \
        switch (dataType) {                                                 \
        case DATATYPE_STRING: result = compareText(r) op 0; break;          \
        case DATATYPE_FLOAT: result = payload.d op r.floatReading(); break; \
        case DATATYPE_INT: result = payload.i op r.intReading(); break;     \
        default: result = 0; break;                                         \
        }                                                                   \
        *this = result;                                                     \
        return result;                                                      \
    }

QV_ORDER(op_GreaterThan, >)
QV_ORDER(op_GreaterThanOrEqual, >=)
QV_ORDER(op_LessThan, <)
QV_ORDER(op_LessThanOrEqual, <=)

bool VariableStore::op_IdenticalAux(const VariableStore &r) const
{
    // The cases read r through this value's type, so both values must have the same dataType
    // before the call.
    switch (dataType) {
    case DATATYPE_UNDEFINED: return true;
    case DATATYPE_STRING: {
        const size_t la = text ? text->length() : 0, lb = r.text ? r.text->length() : 0;
        return la == lb && kycrt::wcscmp(leftText(*this), leftText(r)) == 0;
    }
    case DATATYPE_INT: return payload.i == r.payload.i;
    case DATATYPE_FLOAT: return payload.d == r.payload.d;
    // Nodes are identical by address, not by content.
    case DATATYPE_NODEPTR: return payload.node == r.payload.node;
    case DATATYPE_LOCATION:
        return location()->length == r.location()->length && location()->line == r.location()->line &&
               location()->column == r.location()->column;
    default: return false;
    }
}

// Leaves an int in this value and returns it. Undefined values and arrays count from 0, so an
// array's members are replaced by the number; types not listed in the switch, float among them,
// throw before anything is changed.
int32_t VariableStore::incrementValue(int n)
{
    int32_t base;
    switch (dataType) {
    case DATATYPE_UNDEFINED:
    case DATATYPE_ARRAY: base = 0; break;
    case DATATYPE_STRING:
    case DATATYPE_INT: base = intReading(); break;
    default: throw Exception(kycrt::formatInt64(ErrorIncrementType));
    }
    const int32_t v = wrapAdd(base, int32_t(n));
    *this = int(v);
    return v;
}

int32_t VariableStore::decrementValue(int n) { return incrementValue(n); }
