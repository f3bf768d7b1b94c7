/*
 * Checks what StrStore allocates when it is built or extended, how it turns numbers and bytes into
 * text, and which comparisons heed letter case.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KyException.h"
#include "StrStore.h"

namespace {

std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

TEST(StrStoreCore, ConstructionCapacities)
{
    StrStore a;
    EXPECT_EQ(a.capacity(), 32u);
    EXPECT_TRUE(a.isEmpty());
    // No buffer is reserved, so data() is null while c_str() still gives an empty string. The
    // first append then takes 3 characters plus the terminator.
    StrStore r(0, size_t(0));
    EXPECT_EQ(r.capacity(), 0u);
    EXPECT_EQ(r.data(), nullptr);
    EXPECT_EQ(std::u16string(r.c_str()), u"");
    r << u"abc";
    EXPECT_EQ(r.capacity(), 4u);
    StrStore t(u"hello");
    EXPECT_EQ(t.capacity(), 32u);
    StrStore exact(u"hello", flags_t(1));
    EXPECT_EQ(exact.capacity(), 6u);
    EXPECT_EQ(str(StrStore(int32_t(-5))), u"-5");
    EXPECT_EQ(str(StrStore(uint64_t(18446744073709551615ull))), u"18446744073709551615");
    EXPECT_EQ(str(StrStore(1.5)), u"1.500000");
    // The bytes are read as Windows-1252, where 0x80 is the euro sign.
    EXPECT_EQ(str(StrStore("caf\xe9 \x80")), u"café €");
}

TEST(StrStoreCore, AppendGrowth)
{
    StrStore s;
    s.append(u"0123456789", 10);
    EXPECT_EQ(s.capacity(), 32u);
    StrStore t;
    std::u16string forty(40, u'x');
    t.append(forty.c_str(), 40);
    EXPECT_EQ(t.capacity(), 105u);
    EXPECT_EQ(t.length(), 40u);
    // The source is the store's own buffer, so its length must be settled before the copy
    // overwrites the terminator.
    t.append(t.c_str(), -1);
    EXPECT_EQ(str(t), std::u16string(80, u'x'));
}

TEST(StrStoreCore, CompareBasics)
{
    StrStore s(u"Index.HTML");
    EXPECT_TRUE(s == u"index.html");
    EXPECT_FALSE(s != u"index.html");
    EXPECT_FALSE(s.matchCase(u"index.html"));
    EXPECT_TRUE(s.matchCase(u"Index.HTML"));
}

} // namespace
