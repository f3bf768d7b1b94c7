/*
 * Checks an integer array class by its contents and also by its exact capacity, since the tests
 * fix when a buffer is kept, enlarged or trimmed. Small helpers build stores, copy them into
 * vectors for comparison, and prepare or read temporary files. Searching, inserting and deleting
 * are tried both with a comparison function, which relies on sorted contents, and without one,
 * which does not. The remaining tests cover the binary file form and the state a store is left in
 * when loading or allocating fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "base/strings/IntStoreW.h"
#include "base/strings/KyException.h"

// Under the sanitizers an impossible allocation must come back as null, as it
// does from the C library, instead of stopping the program.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
// ThreadSanitizer's runtime looks this function up by its plain C name, so it needs extern "C" and
// this exact spelling.
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// An empty store may have a null data pointer; null plus 0 is still a valid empty range.
std::vector<int> vec(const IntStoreW &s) { return std::vector<int>(s.data(), s.data() + s.size()); }

// Values go in one at a time, so capacity follows the growth rule: two values end with room for 4.
IntStoreW store(std::initializer_list<int> v)
{
    IntStoreW s;
    for (int x : v) {
        s.push_back(x);
    }
    return s;
}

// Comparing instead of subtracting avoids overflow for keys far apart.
int ascending(int key, int element) { return key < element ? -1 : key > element ? 1 : 0; }

// A temporary C file holding exactly these bytes, positioned at its start.
FILE *fileWith(const std::vector<unsigned char> &bytes)
{
    FILE *f = std::tmpfile();
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::rewind(f);
    return f;
}

std::vector<unsigned char> contents(FILE *f)
{
    // Saving leaves the position at the end, and a stream must be repositioned between writing and
    // reading. The file is left at its end again, so callers rewind before loading.
    std::rewind(f);
    std::vector<unsigned char> out;
    // An int keeps EOF distinct from the byte 0xFF, which occurs in saved negative values.
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

TEST(IntStoreW, GrowsExactly)
{
    IntStoreW s;
    EXPECT_EQ(s.data(), nullptr);
    s.push_back(1);
    // Growth allocates the needed count plus 3: the first value gives 4 slots, and the fifth gives
    // 8.
    EXPECT_EQ(s.capacity(), 4u);
    for (int i = 2; i <= 5; ++i) {
        s.push_back(i);
    }
    EXPECT_EQ(s.capacity(), 8u);
    EXPECT_EQ(vec(s), (std::vector<int>{1, 2, 3, 4, 5}));

    // A count of zero or less makes an empty store; a count of 2 gets 2 + 3 = 5 slots.
    IntStoreW none(0, 7), negative(-3, 7), two(2, 7);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(negative.size(), 0u);
    EXPECT_EQ(vec(two), (std::vector<int>{7, 7}));
    EXPECT_EQ(two.capacity(), 5u);

    // Removals never give memory back; shrink_to_fit does.
    EXPECT_TRUE(s.deleteIntIndex(0));
    EXPECT_EQ(s.capacity(), 8u);
    s.shrink_to_fit();
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_EQ(vec(s), (std::vector<int>{2, 3, 4, 5}));
}

TEST(IntStoreW, CopyAssignMoveAndAppend)
{
    IntStoreW a = store({1, 2, 3});
    IntStoreW copy(a);
    // Copy construction allocates exactly the count, without the 3 spare slots.
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_TRUE(copy == a);

    IntStoreW small;
    small = a;
    EXPECT_EQ(small.capacity(), a.capacity());
    EXPECT_EQ(vec(small), vec(a));
    IntStoreW big(10, 0);
    big = a;
    // Assigning to a store with enough room keeps its buffer of 10 + 3 slots.
    EXPECT_EQ(big.capacity(), 13u);
    EXPECT_TRUE(big == a);
    big = big;
    EXPECT_EQ(vec(big), (std::vector<int>{1, 2, 3}));
    big.push_back(4);
    EXPECT_FALSE(big == a);

    IntStoreW moved(std::move(copy));
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_EQ(vec(moved), (std::vector<int>{1, 2, 3}));
    IntStoreW taker = store({9});
    taker.move(moved);
    EXPECT_EQ(vec(taker), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(moved.size(), 0u);
    // Moving a store onto itself must not empty it, although a move normally clears its source.
    taker.move(taker);
    EXPECT_EQ(vec(taker), (std::vector<int>{1, 2, 3}));

    // Appending an array that does not fit sizes the buffer to the new count + 3.
    taker << store({4, 5});
    EXPECT_EQ(taker.capacity(), 8u);
    // The ten values exceed the 8 slots, so the buffer being read is also the one being replaced;
    // the old values must survive that.
    taker << taker;
    EXPECT_EQ(vec(taker), (std::vector<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
}

TEST(IntStoreW, IndexPastTheCountThrows)
{
    IntStoreW s = store({5});
    s[0] = 6;
    EXPECT_EQ(s[0], 6);
    // The bound is the count, not the capacity: index 1 is refused although spare slots lie behind
    // the single value.
    const IntStoreW &cs = s;
    try {
        (void)cs[1];
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(std::u16string(e.message()), u"int &IntStoreW::operator[]: bad index");
    }
    EXPECT_THROW(s[1] = 0, Exception);
    EXPECT_THROW(IntStoreW()[0], Exception);
}

TEST(IntStoreW, BinarySearchGivesEqualIndexOrInsertionIndex)
{
    for (int n = 0; n <= 40; ++n) {
        IntStoreW s;
        for (int i = 0; i < n; ++i) {
            s.push_back(2 * i);
        }
        for (int k = -1; k <= 2 * n + 1; ++k) {
            const bool present = k >= 0 && k % 2 == 0 && k < 2 * n;
            // The number of stored values below k is also its insertion index. With 0, 2, 4
            // stored, k = 3 gives (3 + 1) / 2 = 2, and keys past the end are limited to n.
            const uint64_t less = k < 0 ? 0 : std::min<uint64_t>(n, (k + 1) / 2);
            ASSERT_EQ(s.kybsearch(k, ascending), present ? uint64_t(k / 2) : less) << "n=" << n << " k=" << k;
            ASSERT_EQ(s.isIntInArray(k, ascending), present);
            ASSERT_EQ(s.isIntInArray(k), present);
        }
        // Without a comparison function the search returns the count, its "not found" position.
        EXPECT_EQ(s.kybsearch(0, nullptr), uint64_t(n));
    }

    IntStoreW sorted;
    // The fixed seed repeats the same sequence each run. With 200 draws from 40 possible values,
    // duplicates are certain.
    std::mt19937 rng(3);
    std::vector<int> expect;
    for (int i = 0; i < 200; ++i) {
        const int v = int(rng() % 40) - 20;
        sorted.addInt(v, ascending);
        expect.push_back(v);
    }
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(vec(sorted), expect);

    EXPECT_TRUE(sorted.deleteInt(expect[10], ascending));
    // Which of several equal values was deleted makes no difference, since the remaining sequence
    // is the same.
    expect.erase(expect.begin() + 10);
    EXPECT_EQ(vec(sorted), expect);
    EXPECT_FALSE(sorted.deleteInt(1000, ascending));

    IntStoreW plain = store({3, 1});
    plain.addInt(2);
    EXPECT_EQ(vec(plain), (std::vector<int>{3, 1, 2}));
    // The linear search needs no order and returns the count, 3, for a missing value.
    EXPECT_EQ(plain.kylsearch(1), 1u);
    EXPECT_EQ(plain.kylsearch(9), 3u);
}

TEST(IntStoreW, RemovingAndReplacing)
{
    IntStoreW s = store({1, 2, 1, 3, 1});
    EXPECT_EQ(s.removeInt_All(1), 3u);
    EXPECT_EQ(vec(s), (std::vector<int>{2, 3}));

    s = store({4, 5, 4, 6});
    EXPECT_TRUE(s.removeInt_First(4));
    EXPECT_EQ(vec(s), (std::vector<int>{5, 4, 6}));
    EXPECT_FALSE(s.removeInt_First(9));
    EXPECT_TRUE(s.deleteInt(6));
    EXPECT_EQ(s.replaceInt_First(9, 1), 0);
    EXPECT_EQ(vec(s), (std::vector<int>{5, 4}));
    EXPECT_NE(s.replaceInt_First(4, 1), 0);
    EXPECT_EQ(vec(s), (std::vector<int>{5, 1}));
    // Index 2 equals the count, so it is out of range and nothing is removed.
    EXPECT_FALSE(s.deleteIntIndex(2));
    EXPECT_TRUE(s.deleteIntIndex(1));
    EXPECT_EQ(vec(s), (std::vector<int>{5}));
}

TEST(IntStoreW, MergingAndEquality)
{
    IntStoreW s = store({1, 2});
    // The incoming 3 occurs twice but is added once, so each value is checked against the growing
    // store as well as its original contents.
    s.add_IfDoesntExist(store({2, 3, 3, 4}));
    EXPECT_EQ(vec(s), (std::vector<int>{1, 2, 3, 4}));
    s.add_IfDoesntExist(s);
    EXPECT_EQ(vec(s), (std::vector<int>{1, 2, 3, 4}));

    // An empty store counts as not equal, while a single value counts as equal.
    EXPECT_FALSE(IntStoreW().areAllValuesEqual());
    EXPECT_TRUE(store({8}).areAllValuesEqual());
    EXPECT_TRUE(store({8, 8, 8}).areAllValuesEqual());
    EXPECT_FALSE(store({8, 8, 9}).areAllValuesEqual());
}

TEST(IntStoreW, PlainArrayHelpers)
{
    // In this form -1 ends the list, so the 9 behind it is never reached.
    const int list[] = {4, 7, -1, 9};
    EXPECT_TRUE(IntStoreW::isIntInArray(7, list));
    EXPECT_FALSE(IntStoreW::isIntInArray(9, list)); // after the end marker
    EXPECT_FALSE(IntStoreW::isIntInArray(4, static_cast<const int *>(nullptr)));

    int a[] = {1, 2, -1, 3};
    // Without INIT_WHOLE filling stops at the first -1, so the 3 behind it stays. The result is 4
    // either way.
    EXPECT_EQ(IntStoreW::initializeIntArray(a, 4, 0), 4u);
    EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{-1, -1, -1, 3}));
    EXPECT_EQ(IntStoreW::initializeIntArray(a, 4, IntStoreW::INIT_WHOLE), 4u);
    EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{-1, -1, -1, -1}));

    const int b[] = {5, 6, 5, 5};
    EXPECT_EQ(IntStoreW::getIndexOfEntry(b, 4, 6), 1);
    EXPECT_EQ(IntStoreW::getIndexOfEntry(b, 4, 7), -1);
    EXPECT_EQ(IntStoreW::getIntCount(b, 4, 5), 3u);
}

TEST(IntStoreW, FileFormIsLittleEndian)
{
    // The file holds version 1, the count 3, then the values, each as four bytes with the lowest
    // first; -2 becomes FE FF FF FF.
    IntStoreW s = store({1, -2, 0x01020304});
    FILE *f = std::tmpfile();
    ASSERT_TRUE(s.saveArray(f));
    EXPECT_EQ(contents(f),
              (std::vector<unsigned char>{1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
    std::rewind(f);
    IntStoreW back = store({7});
    ASSERT_TRUE(back.loadArray(f));
    EXPECT_TRUE(back == s);
    EXPECT_EQ(back.capacity(), 4u); // big enough already: kept
    std::fclose(f);

    f = std::tmpfile();
    ASSERT_TRUE(IntStoreW().saveArray(f));
    EXPECT_EQ(contents(f), (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0}));
    std::fclose(f);
}

TEST(IntStoreW, LoadingRejectsBadFiles)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        bool ok;
        std::vector<int> after;
    };
    // A bad version or incomplete header leaves the old values alone. Once the count has been read
    // the old values are gone, so a later failure leaves the store empty. The 5 slots remain in
    // every case.
    const std::vector<Case> cases = {
        {"version 2", {2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0}, false, {9, 9}},
        {"no count", {1, 0, 0, 0, 1, 0}, false, {9, 9}},
        {"empty file", {}, false, {9, 9}},
        {"count 0", {1, 0, 0, 0, 0, 0, 0, 0}, true, {}},
        {"short values", {1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0}, false, {}},
        {"absurd count", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0}, false, {}},
    };
    for (const Case &c : cases) {
        IntStoreW s(2, 9);
        FILE *f = fileWith(c.bytes);
        EXPECT_EQ(s.loadArray(f), c.ok) << c.what;
        EXPECT_EQ(vec(s), c.after) << c.what;
        EXPECT_EQ(s.capacity(), 5u) << c.what;
        std::fclose(f);
    }
}

TEST(IntStoreW, FailedGrowthThrowsAndKeepsTheValues)
{
    IntStoreW s = store({1, 2});
    // More than any address space holds; the old buffer and values stay.
    try {
        s.kyrealloc_exact_aux(uint64_t(1) << 56);
        FAIL() << "no exception";
    } catch (const EOutOfMemoryError &) {
        // The more specific handler comes first, because a handler for the base class would catch
        // the derived exception too.
        FAIL() << "this failure is the base exception";
    } catch (const Exception &e) {
        EXPECT_EQ(std::u16string(e.message()), u"IntStoreW::kyrealloc_exact_aux(): can't allocate memory");
    }
    EXPECT_EQ(vec(s), (std::vector<int>{1, 2}));
    EXPECT_EQ(s.capacity(), 4u);
    // 2^62 four-byte integers need 2^64 bytes, which wraps to 0 in 64-bit arithmetic, so a size
    // computed that way would look tiny. The constructor has to throw instead.
    EXPECT_THROW(IntStoreW(int64_t(1) << 62, 0), Exception);
}

} // namespace
