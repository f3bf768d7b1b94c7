// The key index of keyed arrays: the script language looks keys up on every
// member access, so an array finds a key without scanning its key list, with
// the same answers and the same creation order as the scan.
#include <gtest/gtest.h>

#include <string>

#include "base/values/VariableStore.h"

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
        EXPECT_EQ(std::u16string(data.keys->at(uint64_t(i))->c_str()), key(i));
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
        auto *twin = new StrStore_WithCounter();
        *twin = key(1).c_str();
        data.createNewKey(twin);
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
