/*
 * Checks an array of pointers that either owns its elements or merely borrows them. A counting
 * element type makes each deletion visible, and the fixture demands after every test that no
 * instance is left, so a leak or a double deletion fails even where the test body does not look.
 * The array works in two modes: dense, where inarray counts the elements from slot 0 on, and
 * sparse, where size() covers every allocated slot and some may be null. The tests follow growth,
 * removal, searching, sorted insertion and copying through these modes, and then the failures of
 * allocation and of a broken count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/strings/PointerArrayManagerT.h"

// Under the sanitizers an impossible allocation must come back as null, as it
// does from the C library, instead of stopping the program.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
// The runtime looks this function up by its exact name, hence the C linkage. Without it the
// request for 2^55 slots in the failed growth test would end the program before the exception
// could be checked.
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Counts live instances so that every deletion (and every leak) shows.
struct Counted {
    static int alive;
    int value;
    int serial;
    explicit Counted(int v, int s = 0) : value(v), serial(s) { ++alive; }
    // Written out because the copy the compiler would supply does not raise the count, while the
    // destructor would still lower it. Owning arrays make such copies when they are copied
    // themselves.
    Counted(const Counted &o) : value(o.value), serial(o.serial) { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

// The key comes first and the stored element second. Both are followed without a null check, so
// the array must not pass an empty slot. Comparing instead of subtracting avoids overflow for
// values far apart.
int byValue(const void *key, const void *element)
{
    const int a = static_cast<const Counted *>(key)->value;
    const int b = static_cast<const Counted *>(element)->value;
    return a < b ? -1 : a > b ? 1 : 0;
}

using Array = PointerArrayManagerT<Counted>;

class PointerArrayTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::alive = 0; }
    // Runs after the test body has ended, when its local arrays and elements are already
    // destroyed.
    void TearDown() override { EXPECT_EQ(Counted::alive, 0); }
};

// Walks inarray, not size(), so elements of a sparse table beyond the dense part do not appear. An
// empty slot shows as -999.
std::vector<int> values(const Array &a)
{
    std::vector<int> out;
    for (uint64_t i = 0; i < a.inarray; ++i) {
        out.push_back(a.at(i) ? a.at(i)->value : -999);
    }
    return out;
}

TEST_F(PointerArrayTest, GrowsByHalfPlusElevenAndDeletesOnDestruction)
{
    {
        Array a(true);
        EXPECT_EQ(a.items, nullptr);
        EXPECT_FALSE(a.isNotEmpty());
        std::vector<uint64_t> sizes;
        // 131 is the first count that does not fit into 130 slots, so the loop ends just after the
        // fifth growth. Each expected size is the old one plus its half plus 16, as in 40 + 20 +
        // 16 = 76.
        for (int i = 0; i < 131; ++i) {
            const uint64_t before = a.allocated;
            a.add(new Counted(i));
            if (a.allocated != before) {
                sizes.push_back(a.allocated);
            }
        }
        EXPECT_EQ(sizes, (std::vector<uint64_t>{16, 40, 76, 130, 211}));
        EXPECT_EQ(a.size(), 131u);
        EXPECT_EQ(a.at(uint64_t(130))->value, 130);
        EXPECT_EQ(a.at(uint64_t(131)), nullptr); // within the slots, above the count
        EXPECT_EQ(a.at(uint64_t(211)), nullptr); // beyond the slots
        EXPECT_EQ(a.at(int64_t(-1)), nullptr);
        EXPECT_EQ(Counted::alive, 131);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(PointerArrayTest, OwningArrayDeletesOnClearResizeOverwriteAndRemove)
{
    Array a(true);
    for (int i = 0; i < 5; ++i) {
        a.add(new Counted(i));
    }
    // The result is the number of elements dropped: growing from 5 to 7 drops none, shrinking from
    // 5 to 2 deletes three.
    EXPECT_EQ(a.resize(7), 0);
    EXPECT_EQ(a.resize(2), 3);
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1}));
    EXPECT_EQ(a.at(uint64_t(2)), nullptr);

    // Overwriting a slot deletes what it held; storing the same pointer again
    // keeps it alive.
    Counted *same = a.at(uint64_t(0));
    EXPECT_TRUE(a.setPointerNew(same, 0, false, Array::SET_KEEP_DENSE));
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(a.at(uint64_t(0))->value, 0);
    EXPECT_TRUE(a.setPointerNew(new Counted(10), 0, false, Array::SET_KEEP_DENSE));
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(a.at(uint64_t(0))->value, 10);
    EXPECT_FALSE(a.sparse);

    Counted *kept = a.at(uint64_t(1));
    // Takes the pointer out of the array without deleting it, so the caller has to delete it
    // afterwards.
    EXPECT_TRUE(a.removePointer_NoDelete(kept));
    EXPECT_EQ(Counted::alive, 2);
    delete kept;
    EXPECT_TRUE(a.remove(a.at(uint64_t(0))));
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(a.inarray, 0u);

    for (int i = 0; i < 4; ++i) {
        a.add(new Counted(i));
    }
    // Elements from index 2 on are deleted and their slots nulled, but inarray still says 4. Code
    // that walks the array afterwards must expect null pointers.
    a.reset_After(2);
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(a.inarray, 4u); // counts stay as they were
    EXPECT_EQ(a.at(uint64_t(3)), nullptr);
    const uint64_t slots = a.allocated;
    a.clear();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(a.allocated, slots);
    EXPECT_EQ(a.size(), 0u);
}

TEST_F(PointerArrayTest, NonOwningArrayNeverDeletes)
{
    auto *x = new Counted(1);
    auto *y = new Counted(2);
    {
        Array a(false);
        a.add(x);
        a.add(y);
        // The array now holds x twice, and y is overwritten without being deleted. Removing x
        // takes out one of the two entries, which is why the resize that follows still drops one.
        EXPECT_TRUE(a.setPointerNew(x, 1, false, Array::SET_KEEP_DENSE));
        EXPECT_TRUE(a.remove(x));
        EXPECT_EQ(a.resize(0), 1);
        a.add(y);
        a.clear();
        a.add(x);
    }
    EXPECT_EQ(Counted::alive, 2);
    delete x;
    delete y;
}

TEST_F(PointerArrayTest, BinarySearchGivesEqualIndexOrInsertionIndex)
{
    Counted key(0);
    // The arrays hold the even numbers from 0 to 2n - 2, so the odd keys, -1 and the keys from 2n
    // on are absent. Sizes from 0 to 40 cover even and odd halves at each depth of the search.
    for (int n = 0; n <= 40; ++n) {
        Array a(true);
        for (int i = 0; i < n; ++i) {
            a.add(new Counted(2 * i));
        }
        for (int k = -1; k <= 2 * n + 1; ++k) {
            key.value = k;
            const int64_t r = a.searchBinary(&key, byValue);
            const bool present = k >= 0 && k % 2 == 0 && k < 2 * n;
            // The number of smaller elements, which is where an absent key belongs. Key 5 has 0, 2
            // and 4 below it, (5 + 1) / 2 = 3; the cap at n handles keys above the last element.
            const int64_t less = k < 0 ? 0 : std::min<int64_t>(n, (k + 1) / 2);
            // searchBinary does not reveal whether the key was found: key 4 and key 3 both give
            // index 2. searchBinary2 answers that question with NotFound.
            ASSERT_EQ(r, present ? k / 2 : less) << "n=" << n << " key=" << k;
            ASSERT_EQ(a.searchBinary2(&key, byValue), present ? k / 2 : Array::NotFound);
            ASSERT_EQ(a.searchLinear2(&key, byValue), present ? k / 2 : Array::NotFound);
        }
    }
    Array a(false);
    EXPECT_EQ(a.searchBinary(&key, byValue), 0);
    // A null key is reported differently by each search: -1, NotFound or BadArguments.
    EXPECT_EQ(a.searchBinary(nullptr, byValue), -1);
    EXPECT_EQ(a.searchBinary2(nullptr, byValue), Array::NotFound);
    EXPECT_EQ(a.searchLinear2(&key, nullptr), Array::BadArguments);
    EXPECT_EQ(a.searchLinear2(nullptr, byValue), Array::BadArguments);

    // The linear search passes over empty slots.
    a.add(nullptr);
    a.add(&key);
    EXPECT_EQ(a.searchLinear2(&key, byValue), 1);
}

TEST_F(PointerArrayTest, SortedInsertionKeepsOrderAndPutsEqualsBeforeTheOneMet)
{
    Array a(true);
    // A fixed seed repeats the same sequence in each run. With 300 insertions of only 50 different
    // values, equal elements are certain to meet.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        auto *c = new Counted(int(rng() % 50), i);
        const int64_t at = a.addPointer(c, byValue);
        ASSERT_GE(at, 0);
        // The index returned must be the place where the new pointer really sits, not just a place
        // with an equal value.
        ASSERT_EQ(a.at(at), c);
        if (uint64_t(at) + 1 < a.inarray && a.at(uint64_t(at + 1))->value == c->value) {
            ASSERT_LT(a.at(uint64_t(at + 1))->serial, i);
        }
    }
    std::vector<int> v = values(a);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(a.inarray, 300u);

    // With a comparator, null is refused, since it could not be compared. Nothing is added and the
    // count stays.
    EXPECT_EQ(a.addPointer(nullptr, byValue), -1);
    EXPECT_EQ(a.inarray, 300u);
    // Without a comparator a null pointer is appended like any other.
    EXPECT_EQ(a.addPointer(nullptr), 300);
    EXPECT_EQ(a.inarray, 301u);
}

TEST_F(PointerArrayTest, RemovalResults)
{
    Array a(true);
    for (int i = 0; i < 3; ++i) {
        a.add(new Counted(i * 10));
    }
    Counted stranger(5);
    EXPECT_TRUE(a.remove(&stranger)); // not there: "removed", nothing changes
    EXPECT_TRUE(a.remove(&stranger, byValue));
    EXPECT_EQ(values(a), (std::vector<int>{0, 10, 20}));
    EXPECT_FALSE(a.removePointerAtIndex(3));

    Counted ten(10);
    // The key on the stack serves only for comparing and stays alive; the stored element with
    // value 10 is the one deleted. The element behind it moves down and the freed slot becomes
    // null.
    EXPECT_TRUE(a.remove(&ten, byValue)); // by comparator: deletes the stored one
    EXPECT_EQ(values(a), (std::vector<int>{0, 20}));
    EXPECT_EQ(a.at(uint64_t(2)), nullptr);
    EXPECT_EQ(Counted::alive, 4); // two stored, two on the stack

    // An element found beyond the dense part cannot be removed, and resize
    // refuses on a sparse count.
    auto *far = new Counted(99);
    // Storing at index 10 makes the table sparse while inarray stays 2. Both remove and resize
    // work on the dense part, so they refuse here. The destructor still deletes the element, as
    // the fixture's final count confirms.
    EXPECT_TRUE(a.setPointerNew(far, 10, true, 0));
    EXPECT_FALSE(a.remove(far));
    EXPECT_EQ(a.resize(2), -1);
    EXPECT_EQ(a.at(uint64_t(10)), far);
}

TEST_F(PointerArrayTest, SparseTable)
{
    Array a(true);
    a.reserve(3);
    auto *five = new Counted(5);
    // The index lies beyond the three slots and growing is not allowed, so the pointer is not
    // taken and still belongs to the test. The table has become sparse all the same.
    EXPECT_FALSE(a.setPointerNew(five, 5, false, 0));
    EXPECT_TRUE(a.sparse);
    EXPECT_EQ(a.allocated, 3u);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a.at(uint64_t(5)), nullptr);

    // Growth for an index is exact, 5 + 1 = 6 slots, with no extra room as in add. From here
    // size() reports the slots, while inarray stays 0.
    EXPECT_TRUE(a.setPointerNew(five, 5, true, 0));
    EXPECT_EQ(a.allocated, 6u);
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a.inarray, 0u);
    EXPECT_TRUE(a.setPointerNew(new Counted(1), 1, false, 0));
    EXPECT_EQ(a.at(uint64_t(0)), nullptr);

    // Copies keep the empty slots.
    Array copy(a);
    EXPECT_TRUE(copy.sparse);
    EXPECT_EQ(copy.size(), 6u);
    EXPECT_EQ(copy.at(uint64_t(0)), nullptr);
    EXPECT_NE(copy.at(uint64_t(5)), five);
    EXPECT_EQ(copy.at(uint64_t(5))->value, 5);
    // Two elements in the table and two copies of them.
    EXPECT_EQ(Counted::alive, 4);

    // A limited copy takes only the first slots; a fresh array gets exactly that many.
    Array limited(false);
    // The copy function creates new elements, so the borrowing array becomes an owning one;
    // otherwise nobody would delete them. Slot 0 is empty and slot 1 is copied, which adds one
    // instance.
    limited.setTo(a, &Array::copyPointer, 2);
    EXPECT_TRUE(limited.owns);
    EXPECT_TRUE(limited.sparse);
    EXPECT_EQ(limited.allocated, 2u);
    EXPECT_EQ(limited.at(uint64_t(1))->value, 1);
    EXPECT_NE(limited.at(uint64_t(1)), a.at(uint64_t(1)));
    EXPECT_EQ(Counted::alive, 5);

    EXPECT_FALSE(a.shrinkArrayLength());
    a.clear(); // every slot counts: both elements go, and the array is dense again
    // The survivors are the two elements of the copy and the one in the limited array.
    EXPECT_EQ(Counted::alive, 3);
    EXPECT_FALSE(a.sparse);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.allocated, 6u);
}

TEST_F(PointerArrayTest, CopiesShareOrCopyByOwnership)
{
    Counted x(1);
    Array borrowed(false);
    borrowed.add(&x);
    borrowed.add(nullptr);
    Array borrowedCopy(borrowed);
    EXPECT_EQ(borrowedCopy.at(uint64_t(0)), &x);
    EXPECT_EQ(borrowedCopy.inarray, 2u);
    // The copy gets slots for its two entries, not the 16 that the first add gave the source.
    EXPECT_EQ(borrowedCopy.allocated, 2u);

    Array owned(true);
    owned.add(new Counted(1));
    owned.add(nullptr);
    owned.add(new Counted(3));
    Array ownedCopy(owned);
    EXPECT_EQ(values(ownedCopy), (std::vector<int>{1, -999, 3}));
    EXPECT_NE(ownedCopy.at(uint64_t(0)), owned.at(uint64_t(0)));
    // x, two originals and two copies. The null in the middle is carried over without making an
    // element.
    EXPECT_EQ(Counted::alive, 5);

    // setTo from a dense owning array with a copy function, then onto itself.
    Array target(false);
    target.add(&x);
    // The function follows its argument unchecked, which works because the empty slot is passed
    // over and not handed to it. The old entry &x is dropped without a deletion, since the target
    // was still borrowing at that point.
    target.setTo(owned, [](const Counted *c) { return new Counted(c->value + 100); });
    EXPECT_EQ(values(target), (std::vector<int>{101, -999, 103}));
    EXPECT_EQ(target.allocated, 16u); // its own slots are kept, the rest nulled
    EXPECT_EQ(target.at(uint64_t(3)), nullptr);
    // Copying onto itself must leave the elements alone; clearing the target first would destroy
    // the source.
    target.setTo(target);
    EXPECT_EQ(values(target), (std::vector<int>{101, -999, 103}));

    // A limit on a dense source never leaves the count above the copied slots.
    Array shared(false);
    shared.setTo(borrowed, nullptr, 1);
    EXPECT_EQ(shared.inarray, 1u);
    EXPECT_EQ(shared.at(uint64_t(0)), &x);
}

TEST_F(PointerArrayTest, ShrinkReleasesUnusedSlots)
{
    Array a(true);
    a.add(new Counted(1));
    a.add(new Counted(2));
    EXPECT_TRUE(a.shrinkArrayLength());
    EXPECT_EQ(a.allocated, 2u);
    EXPECT_FALSE(a.shrinkArrayLength());
    a.clear();
    EXPECT_TRUE(a.shrinkArrayLength());
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.allocated, 0u);

    a.inarray = 1; // a broken count is reported, not followed
    // The out-of-memory type is caught first because it derives from Exception; in the other order
    // its handler would never be reached.
    try {
        a.shrinkArrayLength();
        FAIL() << "no exception";
    } catch (const EOutOfMemoryError &) {
        FAIL() << "wrong exception";
    } catch (const Exception &e) {
        EXPECT_EQ(std::u16string(e.message()), u"PointerArrayManagerT<T>::shrinkArrayLength(): allocated<inarray");
    }
    // Put back before the destructor runs, which would otherwise find a count of one and no slots.
    a.inarray = 0;
}

TEST_F(PointerArrayTest, FailedGrowthThrowsAndLeavesTheArrayEmpty)
{
    Counted x(1);
    // The first size cannot even be expressed in bytes; the second asks the
    // allocator for more than any address space holds.
    const struct {
        uint64_t slots;
        const char16_t *expandto;
    } cases[] = {{uint64_t(1) << 62, u"4611686018427387904"}, {uint64_t(1) << 55, u"36028797018963968"}};
    for (const auto &c : cases) {
        Array a(false);
        a.add(&x);
        try {
            a.reserve(c.slots);
            FAIL() << "no exception for " << c.slots;
        } catch (const Exception &e) { // handlers of the base exception see it too
            // Caught by reference, the exception keeps its real type, so the cast can tell it from
            // the plain base.
            EXPECT_NE(dynamic_cast<const EOutOfMemoryError *>(&e), nullptr);
            EXPECT_EQ(std::u16string(e.message()),
                      std::u16string(u"PointerArrayManagerT<T>::reserve(): failed to allocate memory, expandto: ") +
                          c.expandto);
        }
        // The failed growth gives up the old slots too, so the entry for x is gone. x itself
        // survives because the array only borrowed it.
        EXPECT_EQ(a.items, nullptr);
        EXPECT_EQ(a.allocated, 0u);
        EXPECT_EQ(a.inarray, 0u);
        a.add(&x); // still usable
        EXPECT_EQ(a.allocated, 16u);
    }
    EXPECT_EQ(Counted::alive, 1);
}

TEST_F(PointerArrayTest, ExtendedArrayTracksSavedAndOptions)
{
    PointerArrayManagerExT<Counted> a;
    EXPECT_TRUE(a.owns);
    EXPECT_TRUE(a.isSaved());
    // A refused insertion changes nothing and therefore leaves the array marked as saved; the
    // successful one after it clears the mark.
    EXPECT_EQ(a.addPointer(nullptr, byValue), -1);
    EXPECT_TRUE(a.isSaved());
    EXPECT_EQ(a.addPointer(new Counted(4), byValue), 0);
    EXPECT_FALSE(a.isSaved());

    EXPECT_FALSE(a.hasOption(0));
    // Two options, both with the value 9, so index 1 exists and index 2 does not. Before this line
    // there is no option store at all, and hasOption must cope with that.
    a.options = new IntStoreW(2, 9);
    EXPECT_TRUE(a.hasOption(1));
    EXPECT_FALSE(a.hasOption(2));
    EXPECT_EQ(a.getOptionFast(1), 9);
}

} // namespace
