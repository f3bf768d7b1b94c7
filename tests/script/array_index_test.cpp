// The key index of keyed arrays: the script language looks keys up on every
// member access, so an array finds a key without scanning its key list, with
// the same answers and the same creation order as the scan.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "base/values/VariableStore.h"
#include "script_test_support.h"

namespace {

std::u16string key(int i)
{
    return u"k" + std::u16string(1, char16_t(u'0' + i % 10)) + char16_t(u'a' + i / 10 % 26) + char16_t(u'A' + i / 260);
}

TEST(ArrayKeyIndex, FindsEveryKeyAndKeepsCreationOrder)
{
    VariableStore a;
    const int n = 2000;
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(a.setValue_WithKey(i, key(i).c_str(), 0));
    VariableStore::ArrayData &data = *a.getArrayData();
    ASSERT_EQ(data.keys->size(), uint64_t(n));
    for (int i = 0; i < n; ++i) {
        uint64_t at = 0;
        ASSERT_TRUE(data.getArrayIndex(at, key(i).c_str(), 0)) << i;
        EXPECT_EQ(at, uint64_t(i));
        EXPECT_EQ(std::u16string(data.keys->text(uint64_t(i))), key(i));
        EXPECT_EQ(std::u16string(data.keys->c_str(uint64_t(i))), key(i));
    }
    uint64_t at = 0;
    EXPECT_FALSE(data.getArrayIndex(at, u"missing", 0));
    // A key once created keeps its member; a new one appends.
    EXPECT_EQ(data.getArrayIndex_WithCreate(key(5).c_str(), 0), 5u);
    EXPECT_EQ(data.getArrayIndex_WithCreate(u"new", 0), uint64_t(n));
}

TEST(ArrayKeyIndex, AgreesWithTheScanOnDuplicatesCopiesAndSmallArrays)
{
    for (int n : {3, 50}) {
        VariableStore a;
        for (int i = 0; i < n; ++i)
            a.setValue_WithKey(i, key(i).c_str(), 0);
        VariableStore::ArrayData &data = *a.getArrayData();
        // A second key of the same text, added directly: the first still wins.
        data.createNewKey(key(1).c_str(), key(1).size());
        uint64_t at = 0;
        ASSERT_TRUE(data.getArrayIndex(at, key(1).c_str(), 0));
        EXPECT_EQ(at, 1u);

        VariableStore copy(a);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(copy.getArrayData()->getArrayIndex(at, key(i).c_str(), 0));
            EXPECT_EQ(at, uint64_t(i));
        }
        copy.setValue_WithKey(7, u"only in the copy", 0);
        EXPECT_FALSE(data.getArrayIndex(at, u"only in the copy", 0));
        EXPECT_TRUE(copy.getArrayData()->getArrayIndex(at, u"only in the copy", 0));
    }
}

} // namespace

// ---- the key list --------------------------------------------------------------------
//
// Keys are kept once in one buffer with a table of key numbers: the cases
// below cross the point where the table starts and where it grows, with keys
// that are prefixes of each other, differ only in case, or end at every
// offset of the hash's four-character steps.

namespace {

std::u16string shapedKey(int i)
{
    static const char16_t *const stems[] = {u"", u"a", u"aa", u"aaa", u"aaaa", u"A", u"aA", u"key", u"Key"};
    return stems[i % 9] + std::u16string(size_t(i / 9 % 6), u'x') + (i < 9 * 6 ? u"" : u"#" + key(i));
}

} // namespace

TEST(ArrayKeyList, GrowsThroughTheTableAndKeepsEveryKey)
{
    for (int n : {7, 8, 9, 17, 33, 54, 5000}) {
        VariableStore a;
        // A member without a key first, so that key numbers and member indexes differ.
        a.appendValueToArray(StrStore(u"plain"));
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(a.setValue_WithKey(i, shapedKey(i).c_str(), shapedKey(i).size())) << n << " " << i;
        const VariableStore::ArrayData &data = *a.getArrayData();
        ASSERT_EQ(data.keys->size(), uint64_t(n)) << n;
        ASSERT_EQ(a.arrayLength(), uint64_t(n) + 1) << n;
        const VariableStore copy(a);
        for (int i = 0; i < n; ++i) {
            const std::u16string k = shapedKey(i);
            EXPECT_EQ(std::u16string(data.keys->text(uint64_t(i))), k) << n << " " << i;
            EXPECT_EQ(data.keys->memberIndex(uint64_t(i)), uint64_t(i) + 1);
            for (const VariableStore *v : {static_cast<const VariableStore *>(&a), &copy}) {
                uint64_t at = 0;
                ASSERT_TRUE(v->getArrayData()->getArrayIndex(at, k.c_str(), k.size())) << n << " " << i;
                EXPECT_EQ(at, uint64_t(i) + 1);
                EXPECT_EQ(v->getVarAtIndex(at)->getInt(), i);
            }
        }
        uint64_t at = 0;
        EXPECT_FALSE(data.getArrayIndex(at, u"aaaaa#", 6));
        EXPECT_FALSE(data.getArrayIndex(at, u"KEY", 3));
    }
}

TEST(ArrayKeyList, CopiesGrowApart)
{
    VariableStore a;
    for (int i = 0; i < 20; ++i)
        a.setValue_WithKey(i, key(i).c_str(), 0);
    VariableStore b(a);
    for (int i = 20; i < 3000; ++i)
        b.setValue_WithKey(i, key(i).c_str(), 0);
    a.setValue_WithKey(-1, u"only in a", 0);
    uint64_t at = 0;
    EXPECT_EQ(a.getArrayData()->keys->size(), 21u);
    EXPECT_FALSE(a.getArrayData()->getArrayIndex(at, key(20).c_str(), 0));
    EXPECT_FALSE(b.getArrayData()->getArrayIndex(at, u"only in a", 0));
    ASSERT_TRUE(a.getArrayData()->getArrayIndex(at, u"only in a", 0));
    EXPECT_EQ(at, 20u);
    ASSERT_TRUE(b.getArrayData()->getArrayIndex(at, key(2999).c_str(), 0));
    EXPECT_EQ(at, 2999u);
    // Assigning over an array with keys replaces them.
    a = b;
    EXPECT_FALSE(a.getArrayData()->getArrayIndex(at, u"only in a", 0));
    EXPECT_EQ(a.getArrayData()->keys->size(), 3000u);
}

TEST(ArrayKeyList, AKeyAfterAPopNamesTheSameMember)
{
    // A popped member's key stays; the next key names the freed index too,
    // and of the two the first is the member's key.
    for (int before : {2, 12}) {
        VariableStore a;
        for (int i = 0; i < before; ++i)
            a.setValue_WithKey(i, key(i).c_str(), 0);
        delete a.popLastVarOffArray_NoDelete();
        const uint64_t freed = uint64_t(before) - 1;
        EXPECT_EQ(a.getArrayData()->getArrayIndex_WithCreate(u"new", 0), freed);
        uint64_t at = 0;
        ASSERT_TRUE(a.getArrayData()->getArrayIndex(at, key(before - 1).c_str(), 0));
        EXPECT_EQ(at, freed);
        const std::optional<std::u16string_view> first = a.getArrayData()->getArrayKey(freed);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(std::u16string(*first), key(before - 1));
        EXPECT_FALSE(a.getArrayData()->getArrayKey(freed + 1).has_value());
    }
}

// ---- keyed arrays in scripts ---------------------------------------------------------

TEST(ScriptKeyedArrays, KeepOrderCopiesAndKindsOfKey)
{
    struct Case {
        const char *what;
        const char16_t *body;
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        {"unset then set again keeps the key's place",
         u"$m[\"b\"] = 1; $m[\"a\"] = 2; $m[\"c\"] = 3; unset($m[\"a\"]); $m[\"a\"] = 4; $m[\"d\"] = 5; "
         u"$j = json_encode($m);",
         "j", "s:{\"b\":1,\"a\":4,\"c\":3,\"d\":5}"},
        {"an array dropped and filled again starts a new order",
         u"$m[\"b\"] = 1; $m[\"a\"] = 2; $m = 0; $m[\"a\"] = 3; $m[\"b\"] = 4; $j = json_encode($m);", "j",
         "s:{\"a\":3,\"b\":4}"},
        {"a copy takes keys of its own",
         u"for ($i = 0; $i < 40; $i++) { $m[\"k\" + $i] = $i; } $n = $m; $n[\"new\"] = 1; $n[\"k3\"] = 99; "
         u"$r = $m.arrayLength() + \",\" + $n.arrayLength() + \",\" + $m[\"k3\"] + \",\" + $n[\"k3\"] + \",\" + "
         u"isSet($m[\"new\"]);",
         "r", "s:40,41,3,99,0"},
        {"a string key of digits is not a position",
         u"$k = 0; $k[\"1\"] = \"key\"; $k[1] = \"position\"; $k[\"0\"] = \"zero\"; "
         u"$r = $k.arrayLength() + \":\" + $k[0] + \",\" + $k[1] + \",\" + $k[2];",
         "r", "s:3:key,position,zero"},
        {"keyed members are reached by position in creation order",
         u"for ($i = 0; $i < 300; $i++) { $m[\"k\" + (299 - $i)] = $i; } $r = $m[0] + \",\" + $m[299] + \",\" + "
         u"$m[\"k0\"] + \",\" + $m[\"k299\"];",
         "r", "s:0,299,299,0"},
    };
    for (const Case &c : cases) {
        InterpreterW *in = nullptr;
        const RunOutcome run = runBody(c.body, &in);
        EXPECT_EQ(run.error, 0) << c.what << ": " << utf8(run.errorText);
        EXPECT_EQ(var(*in, std::u16string(c.name, c.name + std::strlen(c.name)).c_str()), c.expected) << c.what;
    }
}

TEST(ScriptKeyedArrays, ManyKeysFitALimitTheyOnceExceeded)
{
    // 200,000 appended and 200,000 keyed members in a 40 MiB budget: at over
    // 200 bytes a keyed member they took more than that; now they fit, and
    // every key is found again.
    auto in = interpreterFor(u"function main() {\n"
                             u"  $a = 0; for ($i = 0; $i < 200000; $i++) { $a[] = $i; }\n"
                             u"  $m = 0; for ($i = 0; $i < 200000; $i++) { $m[\"key\" + $i] = $i; }\n"
                             u"  $sum = 0; for ($i = 0; $i < 200000; $i++) { $sum += $m[\"key\" + $i]; }\n"
                             u"}\n");
    ASSERT_FALSE(in->program->isError());
    in->setMemoryLimit(int64_t(40) << 20);
    const RunOutcome run = runFunction(*in, u"main");
    EXPECT_EQ(run.error, 0) << utf8(run.errorText);
    EXPECT_EQ(var(*in, u"sum"), "i:" + std::to_string(int32_t(uint32_t(199999ULL * 200000 / 2))));
    const VariableStore *m = in->variables.getVar(u"m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->arrayLength(), 200000u);
    // As the budget counts it (a member's record with the allocator's share, the key's buffers).
    EXPECT_LT(InterpreterW::valueBytes(*m), int64_t(200000) * 128);
}
