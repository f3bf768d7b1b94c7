/*
 * Checks a table of named values that sorts its entries into buckets by the first letter of the
 * name and has a cache in front of the lookup. The tests create entries by name, read them back by
 * name or by a packed index, and look at how deletes, resets, copies and merges affect what a
 * later lookup finds. A packed index holds the bucket above bit 24 and the position in the sorted
 * bucket below it.
 */
#include <gtest/gtest.h>

#include <QString>
#include <map>
#include <string>

#include "base/strings/KyException.h"
#include "base/values/SymbolValueStoreW.h"

namespace {

// Turns a null result into a visible text, so a failed lookup shows up as a mismatch instead of a
// crash.
std::u16string str(const StrStore *s) { return s ? std::u16string(s->c_str()) : u"<null>"; }

// Two different names whose hashes share the cache slot.
std::pair<std::u16string, std::u16string> collidingNames()
{
    // Remembers the first name seen in each slot and stops at the first slot hit twice. The names
    // v0, v1 and so on all differ, so the pair returned does too.
    std::map<uint32_t, std::u16string> seen;
    for (int i = 0;; ++i) {
        const std::u16string name = u"v" + QString::number(i).toStdU16String();
        const uint32_t slot = SymbolValueStoreW::cacheSlotOf(name.c_str(), name.size());
        auto it = seen.find(slot);
        if (it != seen.end()) return {it->second, name};
        seen[slot] = name;
    }
}

} // namespace

TEST(Symbols, BucketsByFirstLetter)
{
    EXPECT_EQ(SymbolValueStoreW::bucketOf(u"total"), SymbolValueStoreW::bucketOf(u"Total"));
    EXPECT_EQ(SymbolValueStoreW::bucketOf(u"apple"), 0);
    // Names that do not start with a to z share the last bucket with those starting with z.
    for (const char16_t *n : {u"_x", u"1a", u"zeta", u"", u"\u00e9t\u00e9"})
        EXPECT_EQ(SymbolValueStoreW::bucketOf(n), 25);

    SymbolValueStoreW t;
    *t.getVar_WithCreate(u"total") = 1;
    *t.getVar_WithCreate(u"Total") = 2;
    *t.getVar_WithCreate(u"tea") = 3;
    // Letter case does not affect the bucket, but it does separate the names inside it.
    EXPECT_EQ(t.getVar(u"total")->getInt(), 1);
    EXPECT_EQ(t.getVar(u"Total")->getInt(), 2);
    const auto &bucket = t.buckets[SymbolValueStoreW::bucketOf(u"t")];
    ASSERT_EQ(bucket.size(), 3u);
    // Sorted by code unit: "Total" < "tea" < "total".
    EXPECT_EQ(std::u16string(bucket.at(uint64_t(0))->name.c_str()), u"Total");
    EXPECT_EQ(std::u16string(bucket.at(uint64_t(1))->name.c_str()), u"tea");
    // 't' is letter 19 counting from 0, and "tea" is at position 1, so the index is 19 * 16777216
    // + 1 = 318767105.
    EXPECT_EQ(t.getSymbolNameIndex(u"tea"), int64_t(19) * (1 << 24) + 1);
    EXPECT_EQ(t.getSymbolNameIndex(u"missing"), -1);
    EXPECT_EQ(t.getSymbolNameIndex(nullptr), -1);
    EXPECT_EQ(t.getVar(u"total", 5)->getInt(), 1);
    EXPECT_EQ(t.getVar(u"totalX", 5), nullptr); // names compare up to their terminators
    EXPECT_THROW(t.getVar_WithCreate(nullptr), Exception);
    // The cast picks the overload that takes a string object. Looking up null gives null, while
    // creating with a null name throws.
    EXPECT_EQ(t.getVar(static_cast<const KyStuff::StringBase *>(nullptr)), nullptr);
}

TEST(Symbols, CacheFollowsDeletesAndResets)
{
    SymbolValueStoreW t;
    const auto [a, b] = collidingNames();
    ASSERT_NE(a, b);
    *t.getVar_WithCreate(a.c_str()) = 1;
    *t.getVar_WithCreate(b.c_str()) = 2;
    // Alternating between two names of one slot shows that a cache hit must compare the name and
    // not just the slot.
    EXPECT_EQ(t.getVar(a.c_str())->getInt(), 1);
    EXPECT_EQ(t.getVar(b.c_str())->getInt(), 2);
    EXPECT_EQ(t.getVar(a.c_str())->getInt(), 1);

    EXPECT_EQ(t.deleteSymbol(a.c_str()), 1);
    t.getVar(b.c_str());
    EXPECT_EQ(t.getVar(a.c_str()), nullptr);
    // Deleting a name that is already gone returns 1 as well.
    EXPECT_EQ(t.deleteSymbol(a.c_str()), 1);

    *t.getVar_WithCreate(u"kept") = 5;
    t.reset();
    EXPECT_EQ(t.getVar(u"kept"), nullptr);
    // The entry is made anew and does not bring back the 5 from before the reset.
    EXPECT_TRUE(t.getVar_WithCreate(u"kept")->isUndefined());
}

TEST(Symbols, CopiesAndMerges)
{
    SymbolValueStoreW t;
    t.getVar_WithCreate(u"s")->setValue(u"x");
    t.getVar_WithCreate(u"arr")->appendValueToArray(StrStore(u"m"));
    SymbolValueStoreW copy;
    *copy.getVar_WithCreate(u"old") = 1;
    copy = t;
    // Assignment replaces the whole table, so entries that only the target had disappear.
    EXPECT_EQ(copy.getVar(u"old"), nullptr);
    copy.getVar(u"s")->setValue(u"changed");
    // The copy owns its values; changing one leaves the source as it was.
    EXPECT_EQ(str(t.getVar(u"s")->text.get()), u"x");

    SymbolValueStoreW merged;
    merged.getVar_WithCreate(u"s")->setValue(u"replaced");
    *merged.getVar_WithCreate(u"own") = 9;
    // Merging overwrites entries of the same name and keeps the others, unlike assignment.
    merged << t;
    EXPECT_EQ(str(merged.getVar(u"s")->text.get()), u"x");
    EXPECT_EQ(merged.getVar(u"own")->getInt(), 9);
    EXPECT_EQ(merged.getVar(u"arr")->arrayLength(), 1u);

    VariableStoreWithName entry(u"added");
    entry = 4;
    merged.addVar(entry);
    EXPECT_EQ(merged.getVar(u"added")->getInt(), 4);
    merged.addValue(u"q", QStringLiteral("from Qt"));
    EXPECT_EQ(str(merged.getVar(u"q")->text.get()), u"from Qt");
    merged.shrink_to_fit();
    // "from Qt" has 7 characters, and the terminator makes 8.
    EXPECT_EQ(merged.getVar(u"q")->text->capacity(), 8u);
}

TEST(Symbols, NoValueAndIndexAccess)
{
    SymbolValueStoreW t;
    t.getVar_WithCreate(u"empty")->setValue(u"");
    *t.getVar_WithCreate(u"zero") = 0;
    *t.getVar_WithCreate(u"fzero") = 0.0;
    t.getVar_WithCreate(u"szero")->setValue(u"0");
    t.getVar_WithCreate(u"undef");
    t.getVar_WithCreate(u"noMembers")->setDataTypeAux(VariableStore::DATATYPE_ARRAY);
    t.getVar_WithCreate(u"set")->setDataTypeAux(VariableStore::DATATYPE_SET_CASE);
    // Absent, undefined, empty text, numeric zero and an array without members all count as no
    // value. The text "0" and a set without members do not.
    for (const char16_t *n : {u"absent", u"empty", u"zero", u"fzero", u"undef", u"noMembers"})
        EXPECT_TRUE(t.hasNoValue(n)) << std::string(n, n + std::char_traits<char16_t>::length(n));
    EXPECT_FALSE(t.hasNoValue(u"szero"));
    EXPECT_FALSE(t.hasNoValue(u"set"));

    t.getVar_WithCreate(u"s")->setValue(u"12");
    // Taken after the last name in this bucket was created, since a name sorting earlier would
    // shift the position.
    const uint32_t si = uint32_t(t.getSymbolNameIndex(u"s"));
    int32_t v = 0;
    EXPECT_TRUE(t.getValueInt_WithIndex(v, si, 0));
    EXPECT_EQ(v, 12);
    // A plain value answers only at member 0, and its size is 0 rather than 1.
    EXPECT_FALSE(t.getValueInt_WithIndex(v, si, 1));
    EXPECT_EQ(str(t.getValue_StringPtr_WithIndex(si, 0)), u"12");
    EXPECT_EQ(t.size(si), 0);
    // 0x1A is bucket 26, one past the last bucket.
    EXPECT_EQ(t.size(0x1A000000), -1);
    EXPECT_FALSE(t.getValueInt_WithIndex(v, uint32_t(t.getSymbolNameIndex(u"undef")), 0));

    EXPECT_EQ(t.setValue_WithIndex(si, 3, 7), 0);
    // Writing member 3 turns the string into an array of 4 slots, with slot 1 left empty.
    EXPECT_EQ(t.size(si), 4);
    EXPECT_TRUE(t.getValueInt_WithIndex(v, si, 3));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(str(t.getValue_StringPtr_WithIndex(si, 3)), u"7");
    EXPECT_FALSE(t.getValueInt_WithIndex(v, si, 1)); // an empty slot
    EXPECT_EQ(t.setValue_WithIndex(0x1A000000, 0, 1), -3);
    // The bucket is valid here, but it has no position 500, which gives a different code from a
    // bad bucket.
    EXPECT_EQ(t.setValue_WithIndex(uint32_t(2) << 24 | 500, 0, 1), -1);
    EXPECT_EQ(t.setValue_WithIndex(si, -1, 1), 0);
    EXPECT_EQ(t.size(si), 4);
}
