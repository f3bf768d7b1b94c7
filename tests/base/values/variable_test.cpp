/*
 * Exercises VariableStore, a value that can hold a number, text, array, set, location, node
 * pointer or function and changes type in place. The tests move values between these types and
 * check what each conversion, assignment or move leaves behind in both source and target. Small
 * helpers render a value through its two text forms, so most expectations are plain strings.
 * Arrays get the closest look: gaps, keys, popping, splitting, trimming and listing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/strings/KyException.h"
#include "base/values/VariableStore.h"
#include "base/xml/KyNodeClass.h"

// The token list of function values belongs to the script language; values
// only share it.
class KyProgramStore {
public:
    // Defining the class here makes it complete, which make_shared needs in the factory used
    // further down.
    int tokens = 0;
};

namespace {

std::u16string str(const StrStore &s) { return std::u16string(s.c_str()); }

// The form written by <<: strings come without quotes, and locations appear as line and column.
std::u16string dump(const VariableStore &v)
{
    StrStore out;
    out << v;
    return str(out);
}

// The display form: strings stand in single quotes, and some types give only a label such as
// "(location)".
std::u16string display(const VariableStore &v)
{
    StrStore out;
    v.getValue_Append(out);
    return str(out);
}

VariableStore stringValue(const char16_t *s)
{
    VariableStore v;
    v.setValue(s);
    return v;
}

} // namespace

TEST(Variable, TypesAndTextForms)
{
    // One value goes through all the types in turn, so each step also checks that nothing of the
    // previous type shows through.
    VariableStore v;
    EXPECT_TRUE(v.isUndefined());
    EXPECT_EQ(display(v), u"(undefined)");
    v = 42;
    EXPECT_TRUE(v.isInt());
    EXPECT_EQ(str(v.getValueString()), u"42");
    EXPECT_EQ(display(v), u"42");
    v = 2.5;
    // The string conversion writes six decimals, while both text forms round to two.
    EXPECT_EQ(str(v.getValueString()), u"2.500000");
    EXPECT_EQ(display(v), u"2.50");
    EXPECT_EQ(dump(v), u"2.50");
    v.setValue(u"x");
    EXPECT_EQ(display(v), u"'x'");
    EXPECT_EQ(dump(v), u"x");
    v = true;
    EXPECT_EQ(v.getInt(), 1);
    v.setNodePointer(nullptr);
    EXPECT_EQ(display(v), u"(nodeptr)");
    // A null node pointer still has the node type, but there is no string to point to.
    EXPECT_EQ(v.getValueString2_Ptr(), nullptr);
    v.makeAndGetLocation2() = SpecificLocation(3, 7, 2);
    EXPECT_EQ(display(v), u"(location)");
    // Only line and column are written; the third number of the location does not appear.
    EXPECT_EQ(dump(v), u"3:7");
    v.setDataTypeAux(VariableStore::DATATYPE_SET_CASE);
    EXPECT_EQ(display(v), u"(undefined)");
    v.resetFunction_WithCreate();
    EXPECT_EQ(v.dataType, VariableStore::DATATYPE_FUNCTION);
    v.reset();
    EXPECT_TRUE(v.isUndefined());

    VariableStore s;
    // Appending to an undefined value turns it into a string.
    s << u"ab";
    s << u"cd";
    EXPECT_EQ(str(s.makeAndGetString()), u"abcd");
}

TEST(Variable, Conversions)
{
    // One input with the int, float and text it should convert to.
    struct Case {
        VariableStore v;
        int32_t i;
        double d;
        const char16_t *s;
    };
    VariableStore arr;
    arr.getVarAtIndex_WithCreate(int64_t(0))->setValue(u"x");
    VariableStore i7;
    i7 = 7;
    VariableStore fneg;
    fneg = -2.7;
    // Text is read up to the first character that does not fit, so "  12abc" gives 12 and "x"
    // gives 0. "2147483648" is one above the int range and is held at 2147483647, though as a
    // float it stays exact. -2.7 is cut toward zero to -2.
    const Case cases[] = {
        {stringValue(u"  12abc"), 12, 12.0, u"  12abc"},
        {stringValue(u"x"), 0, 0.0, u"x"},
        {stringValue(u"2147483648"), 2147483647, 2147483648.0, u"2147483648"},
        {i7, 7, 7.0, u"7"},
        {fneg, -2, -2.7, u"-2.700000"},
        {arr, 0, 0.0, u""},
        {VariableStore(), 0, 0.0, u""},
    };
    for (const Case &c : cases) {
        // Each conversion changes the value's type in place, so every one needs its own copy.
        VariableStore a(c.v), b(c.v), s(c.v), hinted(c.v);
        EXPECT_EQ(a.convertToInt(), c.i);
        EXPECT_TRUE(a.isInt());
        EXPECT_DOUBLE_EQ(b.convertToFloat(), c.d);
        EXPECT_TRUE(b.isFloat());
        EXPECT_EQ(str(s.convertToString()), c.s);
        EXPECT_TRUE(s.isString());
        // with a capacity hint: the same text, and a string keeps its own
        EXPECT_EQ(str(hinted.convertToStringAux(64)), c.s);
        EXPECT_TRUE(hinted.isString());
    }
    VariableStore loc;
    loc = 5;
    // A number has no location: the line becomes -1, and the value changes its type all the same.
    EXPECT_EQ(loc.convertToLocationAux().line, -1);
    EXPECT_EQ(loc.dataType, VariableStore::DATATYPE_LOCATION);
    VariableStore big;
    big = 1e300;
    // A float beyond the int range gives the smallest int, not the nearest limit as text does.
    EXPECT_EQ(big.convertToInt(), INT32_MIN);
}

TEST(Variable, AssignmentMoveAndSets)
{
    VariableStore a;
    // Creating index 2 makes three slots, and the keyed value below takes index 3, hence the
    // length of 4 checked after the move.
    a.getVarAtIndex_WithCreate(int64_t(2))->setValue(u"two");
    a.setValue_WithKey(u"v", u"k", 0);
    VariableStore b;
    b = a;
    // Assignment copies array members, so this change must not reach a.
    b.getVarAtIndex(2)->setValue(u"changed");
    EXPECT_EQ(str(*a.getVarAtIndex(2)->text), u"two");
    EXPECT_EQ(str(*b.getValue_StringPtr_WithKey(u"k", 0)), u"v");

    // Sets: assignment copies nothing.
    VariableStore set1, set2;
    set1.setDataTypeAux(VariableStore::DATATYPE_SET_CASE);
    set2.setDataTypeAux(VariableStore::DATATYPE_SET_CASE);
    set1.insert(StrStore(u"a"));
    set2.insert(StrStore(u"b"));
    set2 = set1;
    // Between two sets the target keeps its own members; a string target further down becomes an
    // empty set.
    EXPECT_TRUE(set2.hasValueAux(u"b"));
    EXPECT_FALSE(set2.hasValueAux(u"a"));
    VariableStore s = stringValue(u"x");
    s = set1;
    EXPECT_EQ(s.dataType, VariableStore::DATATYPE_SET_CASE);
    EXPECT_EQ(s.setSize(), 0u);

    // Moving takes over strings and heap payloads.
    VariableStore src = stringValue(u"moved");
    VariableStore dst;
    dst.move(src);
    EXPECT_EQ(str(*dst.text), u"moved");
    // The source of a move ends up undefined and without text, so the two values do not share it.
    EXPECT_TRUE(src.isUndefined());
    EXPECT_EQ(src.text, nullptr);
    VariableStore arrDst;
    arrDst.move(a);
    EXPECT_TRUE(a.isUndefined());
    EXPECT_EQ(arrDst.arrayLength(), 4u);

    // Function values share their token list.
    VariableStore::setProgramStoreFactory([] { return std::make_shared<KyProgramStore>(); });
    VariableStore f;
    f.resetFunction_WithCreate();
    VariableStore g;
    g = f;
    ASSERT_TRUE(f.function()->program);
    EXPECT_EQ(f.function()->program.get(), g.function()->program.get());
    // Two owners, f and g: copying the function value adds a reference instead of a second token
    // list.
    EXPECT_EQ(f.function()->program.use_count(), 2);
    VariableStore::setProgramStoreFactory(nullptr);

    VariableStore bad;
    // An unknown type number makes both assignment and move throw.
    bad.dataType = 99;
    VariableStore target;
    EXPECT_THROW(target = bad, Exception);
    EXPECT_THROW(target.move(bad), Exception);
    // Put back before bad goes out of scope, so that its destructor does not meet the 99.
    bad.dataType = 0;
}

TEST(Variable, ArraysWithKeys)
{
    VariableStore v;
    // Creating index 5 in an empty value makes six slots. The five before it hold null pointers,
    // not undefined values, so callers must check what they get.
    VariableStore *m = v.getVarAtIndex_WithCreate(int64_t(5));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isUndefined());
    EXPECT_EQ(v.arrayLength(), 6u);
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ(v.getVarAtIndex(i), nullptr);
    EXPECT_EQ(v.getVarAtIndex_WithCreate(int64_t(-1)), nullptr);
    EXPECT_EQ(v.getVarAtIndex(1000), nullptr);

    // Keyed members are ordinary members with an index too.
    VariableStore w;
    EXPECT_EQ(str(*w.setValue_WithKey(u"one", u"first", 0)), u"one");
    // The last argument limits the key to its first 6 characters, giving "second"; 0 takes the
    // whole key.
    EXPECT_TRUE(w.setValue_WithKey(2, u"secondXX", 6));
    EXPECT_EQ(w.arrayLength(), 2u);
    EXPECT_EQ(str(*w.getVarAtIndex(0)->text), u"one");
    EXPECT_EQ(w.getVarAtIndex(1)->getInt(), 2);
    // The stored 2 is an int, and reading it through a string pointer gives its text.
    EXPECT_EQ(str(*w.getValue_StringPtr_WithKey(u"second", 0)), u"2");
    EXPECT_EQ(w.getValue_StringPtr_WithKey(u"Second", 0), nullptr); // keys compare exactly
    // Returns the index of the new member, not the new length.
    EXPECT_EQ(w.appendValueToArray(StrStore(u"tail")), 2u);
    EXPECT_EQ(str(*w.getVarAtIndex(2)->text), u"tail");
    EXPECT_EQ(w.getArrayData()->getArrayKey(1)->length(), 6u);
    EXPECT_THROW(w.getArrayData()->getArrayIndex_WithCreate(nullptr, 0), Exception);

    VariableStore key = stringValue(u"");
    // An empty key is refused with null unless the flag allows it.
    EXPECT_EQ(w.getVarAtIndex_WithCreate_WithKey(key, 0), nullptr);
    EXPECT_NE(w.getVarAtIndex_WithCreate_WithKey(key, VariableStore::KEY_EMPTY_ALLOWED), nullptr);
    VariableStore intKey;
    intKey = 1;
    // An int value used as a key selects by position, so this is the same member as index 1.
    EXPECT_EQ(w.getVarAtIndex_WithCreate(intKey), w.getVarAtIndex(1));

    // Popping hands the member over; an empty last slot gives null.
    VariableStore p;
    p.getVarAtIndex_WithCreate(int64_t(0))->setValue(u"a");
    p.getVarAtIndex_WithCreate(int64_t(2));
    // The caller owns the popped member, so a unique_ptr takes it.
    std::unique_ptr<VariableStore> popped(p.popLastVarOffArray_NoDelete());
    ASSERT_TRUE(popped);
    EXPECT_EQ(p.arrayLength(), 2u);
    // Slot 1 was never filled. Popping it gives null and leaves the length at 2, so a loop that
    // pops until the length is 0 would not end here.
    EXPECT_EQ(p.popLastVarOffArray_NoDelete(), nullptr);
    EXPECT_EQ(p.arrayLength(), 2u);

    // A non-array value loses its payload when used as an array.
    VariableStore s = stringValue(u"x");
    s.getVarAtIndex_WithCreate(int64_t(0));
    EXPECT_TRUE(s.isArray());
}

TEST(Variable, SplitTrimAndDumps)
{
    VariableStore d;
    // Each split replaces the earlier contents of d. Empty pieces are kept, so "a,b," gives three
    // members.
    VariableStore::split(d, u"a,b,", u",");
    ASSERT_EQ(d.arrayLength(), 3u);
    EXPECT_EQ(dump(d), u"array(\"a\", \"b\", \"\")");
    // A separator of several characters is matched as a whole.
    VariableStore::split(d, u"a::b", u"::");
    EXPECT_EQ(dump(d), u"array(\"a\", \"b\")");
    VariableStore::split(d, u"a,,b", u",");
    EXPECT_EQ(d.arrayLength(), 3u);
    // Empty text still gives one member, whereas an empty separator below gives none.
    VariableStore::split(d, u"", u",");
    EXPECT_EQ(d.arrayLength(), 1u);
    VariableStore::split(d, u"a,b", u"");
    EXPECT_EQ(d.arrayLength(), 0u);

    VariableStore a;
    a.getVarAtIndex_WithCreate(int64_t(0))->setValue(u"  x \t");
    *a.getVarAtIndex_WithCreate(int64_t(1)) = 3;
    // Index 2 is skipped, so the dump has nothing between its commas. Trimming also reaches into
    // the nested array, and the quote inside the text is escaped in the dump.
    a.getVarAtIndex_WithCreate(int64_t(3))->getVarAtIndex_WithCreate(int64_t(0))->setValue(u" in\"q ");
    a.trim();
    EXPECT_EQ(dump(a), u"array(\"x\", 3, , array(\"in\\\"q\"))");

    VariableStore html;
    html.getVarAtIndex_WithCreate(int64_t(0))->setValue(u"\u00A0 y \n");
    html.arrayOp(2);
    // The no-break space is not trimmed here, so it also keeps the space after it; only the
    // trailing space and newline go.
    EXPECT_EQ(str(*html.getVarAtIndex(0)->text), u"\u00A0 y");
}

TEST(Variable, ListsAndSearches)
{
    VariableStore a;
    for (const char16_t *s : {u"Alpha", u"beta", u"gamma"})
        a.appendValueToArray(StrStore(s));
    StrStore out;
    EXPECT_EQ(str(a.getAsList(out, 0)), u"\"Alpha\", \"beta\", \"gamma\"");
    EXPECT_EQ(str(a.getAsList(out, VariableStore::LIST_NO_QUOTES | VariableStore::LIST_AND)),
              u"Alpha, beta, and gamma");
    // The skipped first member still counts, so the separators stay as for three.
    EXPECT_EQ(
        str(a.getAsList(out, VariableStore::LIST_NO_QUOTES | VariableStore::LIST_OR | VariableStore::LIST_SKIP_FIRST)),
        u"beta, or gamma");
    VariableStore two;
    two.appendValueToArray(StrStore(u"a"));
    two.appendValueToArray(StrStore(u"b"));
    // With two members there is no comma before the joining word, unlike the list of three.
    EXPECT_EQ(str(two.getAsList(out, 0x20 | 0x10)), u"\"a\" or \"b\"");
    // Without the append flag the earlier list in out is replaced; with it the new list follows
    // this prefix.
    out = u"x: ";
    EXPECT_EQ(str(a.getAsList(out, VariableStore::LIST_NO_QUOTES | VariableStore::LIST_APPEND)),
              u"x: Alpha, beta, gamma");

    EXPECT_EQ(a.getIndexOf_WithStartIndex(u"BETA", 0, false), 1);
    EXPECT_EQ(a.getIndexOf_WithStartIndex(u"BETA", 0, true), -1);
    // The search starts at index 2, past "beta" at index 1.
    EXPECT_EQ(a.getIndexOf_WithStartIndex(u"beta", 2, true), -1);
    EXPECT_EQ(a.countStringsNoCase(StrStore(u"ALPHA")), 1u);
    const StrStore gamma(u"gamma");
    EXPECT_TRUE(a.hasValue(&gamma, true));
    const char16_t *list[] = {u"zeta", u"GAMMA", u""};
    // One matching entry is enough: "GAMMA" finds "gamma" once case is ignored.
    EXPECT_TRUE(a.hasValue(list, false));
    EXPECT_FALSE(a.hasValue(list, true));

    VariableStore set;
    set.setDataTypeAux(VariableStore::DATATYPE_SET_NOCASE);
    set << a;
    set.insert(StrStore(u"ALPHA"));
    set.insert(StrStore(u""));
    // "ALPHA" repeats "Alpha" when case is ignored, and the empty string is not stored, so three
    // members remain. The first spelling is the one kept.
    EXPECT_EQ(set.setSize(), 3u);
    EXPECT_EQ(dump(set), u"set_nocase(\"Alpha\", \"beta\", \"gamma\")");
    EXPECT_TRUE(set.hasValue(list, true)); // a set answers by its own ordering
    EXPECT_EQ(set.countStringsNoCase(StrStore(u"BETA")), 1u);

    VariableStore held = stringValue(u"beta");
    // A duplicate is not taken over, so the caller still holds its text. A new member is, and its
    // source becomes undefined.
    set.insert_Move(held);
    EXPECT_TRUE(held.isString());
    EXPECT_EQ(str(*held.text), u"beta");
    VariableStore fresh = stringValue(u"delta");
    set.insert_Move(fresh);
    EXPECT_TRUE(fresh.isUndefined());
    EXPECT_EQ(fresh.text, nullptr);
    EXPECT_EQ(set.setSize(), 4u);

    VariableStore u;
    VariableStore n;
    n = 5;
    u << n;
    // The undefined target becomes text, so the number is stored as "5" and the next append gives
    // "5x".
    EXPECT_EQ(str(*u.text), u"5");
    u << stringValue(u"x");
    EXPECT_EQ(str(*u.text), u"5x");
}

TEST(Variable, NodePointerLocation)
{
    KyNodeClass doc;
    StrStoreEx name(u"item");
    name.startLocation = SpecificLocation(4, 2);
    // The location is set together with the flag that marks it as present.
    name.locationFlags |= StrStoreEx::HasStartLocation;
    KyNodeClass *item = doc.addChildNode(name);
    VariableStore v;
    v.setNodePointer(item);
    SpecificLocation loc;
    v.getValueLocationAux(loc);
    EXPECT_EQ(loc.line, 4);
    EXPECT_EQ(v.convertToLocationAux().column, 2);
    // Converting replaces the node pointer with the location it led to.
    EXPECT_EQ(v.dataType, VariableStore::DATATYPE_LOCATION);
    VariableStore none;
    none.setNodePointer(nullptr);
    // A null node has no location, so the line is -1.
    EXPECT_EQ(none.convertToLocationAux().line, -1);
}
