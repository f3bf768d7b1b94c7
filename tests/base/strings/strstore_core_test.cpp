// The wide string's representation: construction, capacity rules, setting,
// appending, failures and the binary record.
#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "base/strings/IntStoreW.h"
#include "base/strings/KyException.h"
#include "base/strings/StrStore.h"

namespace {

// Takes the length from length() rather than from the terminator, so a NUL inside the text or a
// wrong stored length shows up in the comparison.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

// Makes every string allocation of at least `failFrom` bytes fail while alive.
struct FailingHeap {
    // The gate lambda captures nothing, so the limit has to be static. A second object alive at
    // the same time would overwrite it, and the first destructor to run would remove the gate for
    // both.
    static inline size_t failFrom = 0;
    explicit FailingHeap(size_t bytes)
    {
        failFrom = bytes;
        // The gate returns true to let a request through. With failFrom 0 no size_t is smaller, so
        // even a request for zero bytes fails; with 1 only zero-byte requests pass.
        KyStuff::setAllocationGate([](size_t n) { return n < failFrom; });
    }
    // Removing the gate in the destructor ties it to the enclosing block, so it also goes when a
    // failed ASSERT leaves the test early and later tests get a working heap.
    ~FailingHeap() { KyStuff::setAllocationGate(nullptr); }
};

// Turns a throw into a comparable value. A call that doesn't throw yields a text that matches none
// of the expected messages, and exceptions of other types pass through and fail the test.
std::u16string messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EOutOfMemoryError &e) {
        return e.message();
    }
    return u"(no exception)";
}

TEST(StrStoreConstruct, CapacitiesOfEachForm)
{
    StrStore a;
    // A default string allocates its 32 units at once, so data() is non-null although the text is
    // empty.
    EXPECT_EQ(a.capacity(), 32u);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_NE(a.data(), nullptr);

    // The size_t cast picks the overload that reserves. With 0 nothing is allocated, yet c_str()
    // must still return a terminated empty text while data() is null.
    StrStore none(0, size_t(0));
    EXPECT_EQ(none.capacity(), 0u);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.c_str()[0], 0);
    none << u"abc";
    EXPECT_EQ(none.capacity(), 4u); // no slack from capacity 0

    StrStore reserved(0, size_t(50));
    EXPECT_EQ(reserved.capacity(), 50u);
    // This three-argument form gives a string without a buffer, unlike the default constructor.
    StrStore unused(1, 2, 3);
    EXPECT_EQ(unused.data(), nullptr);

    // Text constructors take 32 units or length + 1, whichever is larger: 5 units give 32, 40 give
    // 41. EXACT_SIZE drops the minimum, so 5 units give 6. A null pointer counts as an empty text.
    EXPECT_EQ(StrStore(u"hello").capacity(), 32u);
    std::u16string forty(40, u'x');
    EXPECT_EQ(StrStore(forty.c_str()).capacity(), 41u);
    EXPECT_EQ(StrStore(u"hello", StrStore::EXACT_SIZE).capacity(), 6u);
    EXPECT_EQ(StrStore(static_cast<const char16_t *>(nullptr)).capacity(), 32u);

    // The leading size is a minimum capacity, not a limit on the text: 3 is raised to 6 + 1 = 7
    // for "abcdef", 0 to 1 for the terminator alone, while 100 stays 100 for a short text.
    StrStore sized(size_t(3), u"abcdef");
    EXPECT_EQ(str(sized), u"abcdef");
    EXPECT_EQ(sized.capacity(), 7u);
    EXPECT_EQ(StrStore(size_t(0), u"").capacity(), 1u);
    EXPECT_EQ(StrStore(size_t(100), u"ab").capacity(), 100u);
}

TEST(StrStoreConstruct, RangeNumbersAndCharacters)
{
    const char16_t *t = u"abcdef";
    // The end pointer addresses the last unit and is included: t + 1 to t + 3 is "bcd", three
    // units, hence an exact capacity of 4.
    EXPECT_EQ(str(StrStore(t + 1, t + 3, 0)), u"bcd");
    EXPECT_EQ(StrStore(t + 1, t + 3, StrStore::EXACT_SIZE).capacity(), 4u);
    // A reversed range gives an empty string, and a null start gives one without a buffer.
    EXPECT_TRUE(StrStore(t + 3, t + 1, 0).isEmpty());
    EXPECT_EQ(StrStore(static_cast<const char16_t *>(nullptr), t, 0).data(), nullptr);
    // A range is also cut at the first NUL inside it: the three units a, b, NUL become a text of
    // length 2.
    const char16_t withNul[] = {u'a', u'b', 0, u'c', 0};
    StrStore cut(withNul, withNul + 3, 0);
    EXPECT_EQ(str(cut), u"ab");

    // The lowest value is written as a subtraction because its positive counterpart doesn't fit
    // the signed type. For the same reason a conversion that simply negates the number would
    // overflow here.
    EXPECT_EQ(str(StrStore(int32_t(-2147483647 - 1))), u"-2147483648");
    EXPECT_EQ(str(StrStore(uint32_t(4294967295u))), u"4294967295");
    EXPECT_EQ(str(StrStore(int64_t(-9223372036854775807LL - 1))), u"-9223372036854775808");
    EXPECT_EQ(str(StrStore(uint64_t(18446744073709551615ull))), u"18446744073709551615");
    // Doubles are written with six rounded decimals. A tiny negative value rounds to zero but
    // keeps its sign.
    EXPECT_EQ(str(StrStore(1.5)), u"1.500000");
    EXPECT_EQ(str(StrStore(-0.0000004)), u"-0.000000");
    EXPECT_EQ(str(StrStore(2.0 / 3.0)), u"0.666667");
    StrStore big(1e40);
    // The 48 units don't fit the usual 32, so a number's text must be able to take a larger
    // buffer.
    EXPECT_EQ(big.length(), 48u); // 41 digits, point, six decimals
    EXPECT_EQ(str(StrStore(u'Z')), u"Z");
    EXPECT_EQ(StrStore(int32_t(7)).capacity(), 32u);

    // windows-1252 narrow text, including the 0x80-0x9F block
    EXPECT_EQ(str(StrStore("caf\xe9 \x80\x96\x9f")), u"café €–Ÿ");
    EXPECT_EQ(str(StrStore(QString::fromUtf8("Grüße"))), u"Grüße");
    // A QString source is sized exactly, 3 + 1 = 4, without the minimum of 32 that char16_t text
    // gets.
    EXPECT_EQ(StrStore(QString::fromUtf8("abc")).capacity(), 4u);
}

TEST(StrStoreConstruct, CopyAndMove)
{
    // The two sources pin down when a copy drops spare room. With 10 units of text a capacity of
    // 20 is copied as it is, but 21, more than twice the length, is cut to 10 + 1 = 11.
    StrStore s(0, size_t(20));
    s << u"0123456789";
    StrStore c1(s);
    EXPECT_EQ(c1.capacity(), 20u);
    StrStore s2(0, size_t(21));
    s2 << u"0123456789";
    StrStore c2(s2);
    EXPECT_EQ(c2.capacity(), 11u);
    EXPECT_EQ(str(c2), u"0123456789");

    // Copying an empty string allocates nothing, even though the source owns 32 units. c_str() on
    // the copy must still give a terminator.
    StrStore empty;
    StrStore c3(empty);
    EXPECT_EQ(c3.data(), nullptr);
    EXPECT_EQ(c3.capacity(), 0u);
    EXPECT_EQ(c3.c_str()[0], 0);

    StrStore p1(&s2, StrStore::EXACT_SIZE);
    EXPECT_EQ(p1.capacity(), 11u);
    // Without EXACT_SIZE the pointer form keeps the source's full 21 units, where the copy
    // constructor above cut the same string to 11.
    StrStore p0(&s2, 0);
    EXPECT_EQ(p0.capacity(), 21u);
    StrStore pn(static_cast<const StrStore *>(nullptr), 0);
    EXPECT_EQ(pn.capacity(), 32u);
    StrStore pe(&empty, StrStore::EXACT_SIZE);
    EXPECT_EQ(pe.data(), nullptr);

    // The move takes the buffer over and leaves the source with null and capacity 0, so the append
    // below has to allocate afresh.
    StrStore moved(std::move(s2));
    EXPECT_EQ(str(moved), u"0123456789");
    EXPECT_EQ(s2.data(), nullptr);
    EXPECT_EQ(s2.capacity(), 0u);
    s2 << u"usable"; // a moved-from string stays usable
    EXPECT_EQ(str(s2), u"usable");
}

TEST(StrStoreGrowth, SlackChosenByOldLength)
{
    StrStore s;
    s.append(u"0123456789", 10);
    EXPECT_EQ(s.capacity(), 32u);
    StrStore t;
    std::u16string forty(40, u'x');
    t.append(forty.c_str(), 40);
    // Growth takes old length, added length, terminator and a slack: 0 + 40 + 1 + 64 = 105.
    EXPECT_EQ(t.capacity(), 105u);

    struct Case {
        size_t oldLength;
        // Counts the one appended unit as well as the spare room, so 65 stands for 64 spare. The
        // rows sit on both sides of each step: the length before the append decides, so 100 gets
        // 65 and 101 already 201.
        size_t slack;
    } cases[] = {{100, 65},     {101, 201},     {150, 201},      {1000, 201},     {1001, 1001},
                 {10000, 1001}, {10001, 10001}, {100000, 10001}, {100001, 100001}};
    for (const auto &c : cases) {
        std::u16string text(c.oldLength, u'a');
        // The buffer has to be full, otherwise the single append below would fit and no growth
        // would be measured.
        StrStore x(text.c_str(), StrStore::EXACT_SIZE); // capacity exactly length + 1
        ASSERT_EQ(x.capacity(), c.oldLength + 1);
        x << u'b';
        EXPECT_EQ(x.capacity(), c.oldLength + 1 + c.slack) << c.oldLength;
        EXPECT_EQ(x.length(), c.oldLength + 1);
    }
}

TEST(StrStoreGrowth, SetShrinksAndGrowsExactly)
{
    // Setting a short text in a large buffer gives memory back: 5000 units drop to 1024.
    StrStore s(0, size_t(5000));
    s = u"abc";
    EXPECT_EQ(s.capacity(), 1024u);
    EXPECT_EQ(str(s), u"abc");

    StrStore t(0, size_t(5000));
    // With 127 units the same 5000 stay in place. The -1 makes the setter measure the text up to
    // its terminator.
    std::u16string t127(127, u'q');
    t.setStringAndStringLength(t127.c_str(), -1);
    EXPECT_EQ(t.capacity(), 5000u);

    // A capacity of 2048 is not cut, while the 3000 further down is, so the step for shrinking
    // lies between them.
    StrStore u(0, size_t(2048));
    u = u"abc";
    EXPECT_EQ(u.capacity(), 2048u);

    StrStore v;
    std::u16string long50(50, u'z');
    v.setString(long50.c_str());
    EXPECT_EQ(v.capacity(), 51u); // exact, no slack

    StrStore w(0, size_t(3000));
    const char16_t *r = u"abc";
    w.setString(r, r + 2);
    EXPECT_EQ(w.capacity(), 1024u);
    EXPECT_EQ(str(w), u"abc");
    // A reversed range clears the string instead of leaving the old text.
    w.setString(r + 2, r);
    EXPECT_TRUE(w.isEmpty());
}

TEST(StrStoreGrowth, OwnTextAsSource)
{
    // Here 6 + 6 + 1 units fit into 32, so the text is copied within one buffer. The first copied
    // unit overwrites the terminator that ends the source, so the length must be fixed before
    // copying.
    StrStore s(u"abcdef");
    s.append(s.c_str(), -1);
    EXPECT_EQ(str(s), u"abcdefabcdef");
    s << s;
    EXPECT_EQ(str(s), u"abcdefabcdefabcdefabcdef");
    StrStore c(u"ab");
    c << c.c_str();
    // The source starts inside the own buffer: "abab" from index 3 is "b", which gives "ababb".
    c << c.c_str() + 3;
    EXPECT_EQ(str(c), u"ababb");
    StrStore t(u"abcdef");
    // Source and target overlap here, as the tail moves to the front of the same buffer. Clearing
    // or freeing the old text first would destroy the source.
    t.setString(t.c_str() + 2);
    EXPECT_EQ(str(t), u"cdef");
    t.setStringAndStringLength(t.c_str() + 1, -1);
    EXPECT_EQ(str(t), u"def");
    t.setString(t.c_str()); // itself: nothing
    EXPECT_EQ(str(t), u"def");
    t = t;
    EXPECT_EQ(str(t), u"def");
}

TEST(StrStoreAppend, TextsCharactersAndNumbers)
{
    StrStore s;
    s.append(u"");
    // A null text is ignored even with a count, so the 3 is never used to read from it.
    s.append(nullptr, 3);
    EXPECT_TRUE(s.isEmpty());
    // With a count every unit is appended, a leading NUL too (and kept
    // unless the trailing NULs are dropped).
    const char16_t leadingNul[] = {0, u'a', 0};
    StrStore nul(u"x");
    nul.append(leadingNul, 3);
    EXPECT_EQ(std::u16string(nul.c_str(), nul.length()), std::u16string(u"x\0a\0", 4));
    // The flag drops the NULs at the end of the added units only: 4 old units plus NUL and 'a'
    // make 6. The next call adds a lone NUL, which is dropped entirely, so the length stays 6.
    nul.append(leadingNul, 3, true);
    EXPECT_EQ(std::u16string(nul.c_str(), nul.length()), std::u16string(u"x\0a\0\0a", 6));
    nul.append(leadingNul, 1, true);
    EXPECT_EQ(nul.length(), 6u);
    const char16_t trailing[] = {u'a', u'b', 0, 0};
    s.append(trailing, 4, true);
    EXPECT_EQ(s.length(), 2u);
    // A NUL appended as a single character is ignored, unlike one inside a counted text.
    s << char16_t(0);
    EXPECT_EQ(str(s), u"ab");
    // The cast selects the pointer overload, which writes a fixed word for null instead of a
    // number.
    s << static_cast<const void *>(nullptr);
    EXPECT_EQ(str(s), u"abptr:nullptr");

    StrStore n;
    n << uint64_t(42) << u' ' << "\xe9" << u' ';
    // Hex output is padded to four digits but not cut to four: 0xAB becomes 00AB, while 0x12345
    // keeps all five.
    n.appendHex(0xAB);
    n << u' ';
    n.appendHex(0x12345);
    n.appendChars(u'-', 3);
    // A negative count adds nothing; it must not turn into a huge unsigned one.
    n.appendChars(u'-', -1);
    EXPECT_EQ(str(n), u"42 é 00AB 12345---");

    StrStore p;
    int x = 0;
    p << static_cast<const void *>(&x);
    // Only the prefix can be compared, since the address differs from run to run.
    EXPECT_EQ(str(p).substr(0, 4), u"ptr:");
    EXPECT_GT(p.length(), 4u);

    IntStoreW ints;
    ints.push_back(1);
    ints.push_back(-2);
    StrStore li;
    li << ints;
    // Every number is followed by a comma, the last one too.
    EXPECT_EQ(str(li), u"1,-2,");

    StrStore ex;
    ex << EOutOfMemoryError(u"boom");
    EXPECT_EQ(str(ex), u"EOutOfMemoryError: boom");
}

TEST(StrStoreAppend, JoinersAndPrepend)
{
    struct Case {
        const char16_t *start;
        const char16_t *added;
        // The character and a space go between two non-empty texts, whatever the first ends with:
        // "a, " and "x" give "a, ; x". If either side is empty, no separator is written.
        const char16_t *withChar;
        // Differs from the column before in one case: a text already ending in a comma and a space
        // gets no second comma, so "a, " and "x" give "a, x".
        const char16_t *withComma;
        // A space is added only if none is there yet: "a " and " b" are simply joined and keep
        // their two spaces.
        const char16_t *withSpace;
    } cases[] = {
        {u"a", u"b", u"a; b", u"a, b", u"a b"},
        {u"", u"b", u"b", u"b", u"b"},
        {u"a, ", u"x", u"a, ; x", u"a, x", u"a, x"},
        {u"a ", u" b", u"a ;  b", u"a ,  b", u"a  b"},
        {u"a", u"", u"a", u"a", u"a"},
    };
    for (const auto &c : cases) {
        StrStore a(c.start), b(c.start), d(c.start);
        a.append_WithChar(u';', c.added);
        b.append_WithComma(c.added);
        d.append_WithSpace(c.added);
        EXPECT_EQ(str(a), c.withChar) << std::string(QString::fromUtf16(c.start).toUtf8());
        EXPECT_EQ(str(b), c.withComma);
        EXPECT_EQ(str(d), c.withSpace);
    }
    StrStore noSep(u"a");
    // A separator of 0 leaves just the space, so no NUL gets into the text.
    noSep.append_WithChar(0, u"b");
    EXPECT_EQ(str(noSep), u"a b");

    // A leading quote is dropped even when nothing closes it, but a closing quote without an
    // opening one stays. An empty pair adds nothing.
    StrStore uq;
    uq.append_Unquoted(StrStore(u"\"quoted\""));
    uq.append_Unquoted(StrStore(u"\"\""));
    uq.append_Unquoted(StrStore(u"\"open"));
    uq.append_Unquoted(StrStore(u"plain\""));
    EXPECT_EQ(str(uq), u"quotedopenplain\"");

    StrStore p(u"y");
    p.prepend_WithSpace(u"x");
    EXPECT_EQ(str(p), u"x y");
    // No space is added if the text already starts with one or, as with p3, is empty.
    StrStore p2(u" y");
    p2.prepend_WithSpace(u"x");
    EXPECT_EQ(str(p2), u"x y");
    StrStore p3;
    p3.prepend_WithSpace(u"x");
    EXPECT_EQ(str(p3), u"x");
    StrStore p4(u"bc");
    p4.prepend(u"a");
    // Prepending sizes the buffer as both lengths plus 32, a rule of its own beside the stepped
    // slack of append.
    EXPECT_EQ(p4.capacity(), 1u + 2u + 32u);
    EXPECT_EQ(str(p4), u"abc");

    StrStore ins(u"abef");
    ins.insertStringAtIndex(u"cd", 2);
    // An index past the end is ignored; the text is not added at the end instead.
    ins.insertStringAtIndex(u"zz", 99);
    EXPECT_EQ(str(ins), u"abcdef");
    StrStore after(u"<HEAD><body>");
    // The search ignores case, but the text keeps its own spelling <HEAD>. If the marker is
    // missing, nothing is inserted.
    after.insertStringAfterStringNoCase(u"<meta>", u"<head>");
    EXPECT_EQ(str(after), u"<HEAD><meta><body>");
    after.insertStringAfterStringNoCase(u"x", u"<missing>");
    EXPECT_EQ(str(after), u"<HEAD><meta><body>");
}

TEST(StrStoreSet, SettersAndCapacityOperations)
{
    StrStore s(u"abc");
    // Null clears the text and keeps the buffer.
    s.setStringAndStringLength(static_cast<const char16_t *>(nullptr), -1);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.capacity(), 32u);

    const char16_t nuls[] = {u'a', 0, u'b'};
    // This setter stores the counted units as they are, inner NUL included, and still puts a
    // terminator behind them. The copy below must therefore go by the length, not by the first
    // NUL.
    s.setStringAndStringLength_NoTerminatingNull(nuls, 3);
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s.c_str()[2], u'b');
    EXPECT_EQ(s.c_str()[3], 0);
    StrStore copy(s);
    EXPECT_EQ(copy.length(), 3u);
    EXPECT_EQ(copy.c_str()[2], u'b');

    // A count into a longer text still leaves a terminated string.
    s.setStringAndStringLength(u"abcdef", 3);
    EXPECT_EQ(std::u16string(s.c_str()), u"abc");

    s.setStringAndStringLength("x\xe9y", -1);
    EXPECT_EQ(str(s), u"xéy");
    // Narrow text is cut at its first NUL although the count is 5, in contrast to the wide setter
    // above.
    s.setStringAndStringLength("ab\0cd", 5);
    EXPECT_EQ(str(s), u"ab");
    // A null end means up to the terminator. A given end is included, so h + 1 to h + 2 is "el".
    s.setStringA("hello", nullptr);
    EXPECT_EQ(str(s), u"hello");
    const char *h = "hello";
    s.setStringA(h + 1, h + 2);
    EXPECT_EQ(str(s), u"el");

    // The block is handed to the string and not freed here. It already holds the terminator, so 3
    // units give capacity 4.
    auto *buf = static_cast<char16_t *>(std::malloc(4 * sizeof(char16_t)));
    std::memcpy(buf, u"xyz", 4 * sizeof(char16_t));
    s.setString3_WithMallocString(buf, 3);
    EXPECT_EQ(str(s), u"xyz");
    EXPECT_EQ(s.capacity(), 4u);

    StrStore f;
    // The size counts the terminator: 5 yields four fill characters. A size of 0 changes nothing,
    // so it can't be used to clear.
    f.setStringLength(5, u"-");
    EXPECT_EQ(str(f), u"----");
    f.setStringLength(0);
    EXPECT_EQ(str(f), u"----");

    StrStore r(u"abc");
    r.reserve(100);
    EXPECT_EQ(r.capacity(), 100u);
    EXPECT_EQ(str(r), u"abc");
    // reserve only ever raises the capacity, so asking for 10 keeps the 100.
    r.reserve(10);
    EXPECT_EQ(r.capacity(), 100u);
    r.reset_WithReserve(200);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.capacity(), 200u);
    // 200 units of two bytes each plus the object itself.
    EXPECT_EQ(r.getSizeOf(), 400u + sizeof(StrStore));

    StrStore big(0, size_t(4096));
    big << u"text";
    // The argument decides whether memory goes back: 200 leaves the 4096 units, 10 cuts them to
    // 1024. The text is lost in the process.
    big.unAllocate(200);
    EXPECT_EQ(big.capacity(), 4096u);
    big.unAllocate(10);
    EXPECT_EQ(big.capacity(), 1024u);
    EXPECT_TRUE(big.isEmpty());

    StrStore fit(u"abc");
    EXPECT_EQ(fit.shrink_to_fit2(), 4u);
    StrStore none;
    // Without text the buffer is given up completely and 0 comes back, not a capacity of 1 for the
    // terminator.
    EXPECT_EQ(none.shrink_to_fit2(), 0u);
    EXPECT_EQ(none.data(), nullptr);

    StrStore secret(u"password");
    secret.resetEx();
    EXPECT_EQ(secret.length(), 0u);
    EXPECT_EQ(secret.capacity(), 0u);
    EXPECT_EQ(secret.data(), nullptr);
}

TEST(StrStoreAssign, InPlaceAndFromOtherTypes)
{
    // Assigning another StrStore follows a different rule from assigning a pointer, which cuts
    // 5000 units to 1024 for the same text.
    StrStore big(0, size_t(5000));
    StrStore src(u"abc");
    big = src; // fits: copied in place, no shrink
    EXPECT_EQ(big.capacity(), 5000u);
    EXPECT_EQ(str(big), u"abc");

    StrStore small(0, size_t(3));
    small = src; // length 3 is not below capacity 3
    EXPECT_EQ(small.capacity(), 4u);

    StrStore q;
    q = QString::fromUtf8("Qt text");
    EXPECT_EQ(str(q), u"Qt text");
    q = int64_t(-12);
    EXPECT_EQ(str(q), u"-12");
    // The cast selects the overload for a string object; null there empties the target, which
    // still held "-12".
    q = static_cast<const KyStuff::StringBase *>(nullptr);
    EXPECT_TRUE(q.isEmpty());
    StrStore m(u"moved");
    q = std::move(m);
    EXPECT_EQ(str(q), u"moved");
    EXPECT_EQ(m.data(), nullptr);
}

TEST(StrStoreFailure, MessagesAndResetState)
{
    {
        FailingHeap heap(0);
        // Each constructor has to name itself in its message. The texts are compared literally and
        // say wchar_t and __int64 although the arguments are char16_t and int64_t.
        EXPECT_EQ(messageOf([] { StrStore s; }), u"StrStore::StrStore()");
        EXPECT_EQ(messageOf([] { StrStore s(0, size_t(10)); }), u"StrStore::StrStore(int, size_t)");
        EXPECT_EQ(messageOf([] { StrStore s(u"x"); }), u"StrStore::StrStore(const wchar_t *)");
        EXPECT_EQ(messageOf([] { StrStore s(u"x", StrStore::EXACT_SIZE); }),
                  u"StrStore::StrStore(const wchar_t *, flags_t)");
        EXPECT_EQ(messageOf([] { StrStore s(size_t(4), u"x"); }), u"StrStore::StrStore(size_t, const wchar_t *)");
        EXPECT_EQ(messageOf([] { StrStore s(1.0); }), u"StrStore::StrStore(double)");
        EXPECT_EQ(messageOf([] { StrStore s(int64_t(1)); }), u"StrStore::StrStore(__int64)");
        EXPECT_EQ(messageOf([] { StrStore s("x"); }), u"StrStore::StrStore(const char *)");
        EXPECT_EQ(messageOf([] { StrStore s(u'x'); }), u"StrStore::StrStore(wchar_t)");
        EXPECT_EQ(messageOf([] { StrStore s(int32_t(1)); }), u"StrStore::StrStore(__int32)");
        EXPECT_EQ(messageOf([] { StrStore s(uint32_t(1)); }), u"StrStore::StrStore(unsigned __int32)");
        EXPECT_EQ(messageOf([] { StrStore s(uint64_t(1)); }), u"StrStore::StrStore(unsigned __int64)");
        EXPECT_EQ(messageOf([] { StrStore s(QString::fromUtf8("q")); }), u"StrStore::StrStore(const UnicodeString &)");
        EXPECT_EQ(messageOf([] { StrStore s(static_cast<const StrStore *>(nullptr), 0); }),
                  u"StrStore::StrStore(const StrStore *, flags_t)");
        const char16_t *r = u"range";
        EXPECT_EQ(messageOf([r] { StrStore s(r, r + 2, 0); }),
                  u"StrStore::StrStore(const wchar_t *start, const wchar_t *end, flags_t)");
    }
    // Built before the gate closes. The copy wants only 3 + 1 units for its text, not the source's
    // 100, hence the 8 bytes in the message.
    StrStore src(0, size_t(100));
    src << u"abc";
    {
        FailingHeap heap(0);
        EXPECT_EQ(messageOf([&] { StrStore s(src); }), u"StrStore::StrStore(const StrStore &) for 8 bytes");
    }

    StrStore s(u"keep");
    std::u16string long100(100, u'x');
    {
        FailingHeap heap(1);
        EXPECT_EQ(messageOf([&] { s.append(long100.c_str(), 100); }), u"StrStore::append()");
        EXPECT_EQ(str(s), u"keep"); // growth failure leaves the string as it was
        // Setting must get its new buffer before it gives up the old text, which the check after
        // the next call confirms.
        EXPECT_EQ(messageOf([&] { s.setString(long100.c_str()); }), u"StrStore::setString()");
        EXPECT_EQ(messageOf([&] { s.setStringAndStringLength(long100.c_str(), -1); }),
                  u"StrStore::setStringAndStringLength()");
        EXPECT_EQ(str(s), u"keep");
        // Comes last in this block because its failure wipes the text that the checks before it
        // rely on.
        EXPECT_EQ(messageOf([&] { s.reserve(1000); }), u"StrStore::reserve()");
        EXPECT_EQ(s.length(), 0u); // reserve failure resets
        EXPECT_EQ(s.capacity(), 0u);
    }
    StrStore t(u"abc");
    {
        FailingHeap heap(1);
        EXPECT_EQ(messageOf([&] { t.setStringLength(500); }), u"StrStore::setStringLength()");
        EXPECT_EQ(t.capacity(), 0u);
    }
    StrStore big(0, size_t(4096));
    StrStore nt(u"x");
    {
        FailingHeap heap(1);
        // Shrinking asks for a new block too, so it can fail as well, and the string then ends up
        // without a buffer.
        EXPECT_EQ(messageOf([&] { big.unAllocate(0); }), u"StrStore::unAllocate()");
        EXPECT_EQ(big.capacity(), 0u);
        EXPECT_EQ(messageOf([&] { nt.setStringAndStringLength_NoTerminatingNull(long100.c_str(), 100); }),
                  u"StrStore::setStringAndStringLength_NoTerminatingNull(): string is nullptr");
        EXPECT_EQ(nt.capacity(), 0u);
        // The length must fall to 0 together with the capacity, or it would count units that no
        // longer exist.
        EXPECT_EQ(nt.length(), 0u);
    }
    {
        FILE *f = std::tmpfile();
        ASSERT_TRUE(KyStuff::saveW(f, long100.c_str(), 100, false));
        std::rewind(f);
        // File and string are prepared before the gate closes, so the first refused request is the
        // one load makes for its 100 units.
        StrStore l(u"x");
        FailingHeap heap(1);
        EXPECT_EQ(messageOf([&] { l.load(f, true, false); }), u"StrStore::load(): string is nullptr");
        EXPECT_EQ(l.capacity(), 0u);
        std::fclose(f);
    }
    // A size no heap can give fails the same way, without a gate.
    StrStore u;
    // 2^62 units of two bytes are 2^63 bytes: the product still fits size_t, but no allocation can
    // satisfy it.
    EXPECT_EQ(messageOf([&] { u.reserve(size_t(1) << 62); }), u"StrStore::reserve()");
    EXPECT_EQ(u.capacity(), 0u);
    StrStore v(u"v");
    EXPECT_EQ(messageOf([&] { v.appendChars(u'x', int64_t(1) << 62); }), u"StrStore::append()");
    EXPECT_EQ(str(v), u"v");
}

// --- binary record ---------------------------------------------------------------------

struct TempFile {
    // tmpfile opens for binary update, so bytes are neither translated nor cut, and the file
    // disappears when it is closed.
    FILE *f = std::tmpfile();
    ~TempFile() { std::fclose(f); }
    // Leaves the position at the end of the data, so a caller has to rewind before loading.
    void write(const std::string &bytes) { std::fwrite(bytes.data(), 1, bytes.size(), f); }
    std::string all()
    {
        // A stream must be flushed or repositioned between writing and reading. The rewind at the
        // end lets load start at the first record.
        std::fflush(f);
        std::rewind(f);
        std::string out;
        // An int keeps the byte 0xFF apart from EOF; a char could confuse the two and end the loop
        // early.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out += char(c);
        std::rewind(f);
        return out;
    }
};

// Lowest byte first, whatever the host's byte order: 500001 is 0x7A121 and becomes 21 A1 07 00.
std::string u32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(StrStoreRecord, ExactBytesAndRoundTrip)
{
    TempFile file;
    // The last argument puts a version number, 2, before the count; the second record is written
    // without one and consists of its count 0 alone. Units are stored low byte first, so U+20AC
    // becomes AC 20.
    ASSERT_TRUE(KyStuff::saveW(file.f, u"A\u20AC", 2, true));
    ASSERT_TRUE(KyStuff::saveW(file.f, u"", 0, false));
    EXPECT_EQ(file.all(), u32(2) + u32(2) + std::string("A\0\xAC\x20", 4) + u32(0));
    StrStore a, b(u"junk");
    // The last argument has to match the one given to saveW, since nothing in the record itself
    // says whether a version comes first.
    ASSERT_TRUE(a.load(file.f, true, true));
    EXPECT_EQ(str(a), u"A\u20AC");
    ASSERT_TRUE(b.load(file.f, true, false));
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.c_str()[0], 0);
}

TEST(StrStoreRecord, VersionOneLimitAndDamage)
{
    {
        TempFile file;
        // Version 1 stores one windows-1252 byte per character, so a count of 3 is followed by 3
        // bytes, not 6.
        file.write(u32(1) + u32(3) + "\x80x\xe9");
        std::rewind(file.f);
        StrStore s;
        ASSERT_TRUE(s.load(file.f, true, true));
        EXPECT_EQ(str(s), u"€xé");
    }
    {
        TempFile file;
        // A version above 2 is refused although count and data look complete.
        file.write(u32(3) + u32(1) + "ab");
        std::rewind(file.f);
        StrStore s;
        EXPECT_FALSE(s.load(file.f, true, true));
    }
    {
        TempFile file;
        // One above the largest count loaded in the next block.
        file.write(u32(500001));
        std::rewind(file.f);
        StrStore s;
        EXPECT_FALSE(s.load(file.f, true, false));
    }
    {
        TempFile file;
        // One million bytes are exactly 500000 units, each made of two 'a' bytes and so 0x6161.
        // The buffer adds one for the terminator.
        std::string units(1000000, 'a');
        file.write(u32(500000) + units);
        std::rewind(file.f);
        StrStore s;
        ASSERT_TRUE(s.load(file.f, true, false));
        EXPECT_EQ(s.length(), 500000u);
        EXPECT_EQ(s.capacity(), 500001u);
        EXPECT_EQ(s.c_str()[0], u'\x6161');
    }
    {
        TempFile file; // count beyond the data: a short read
        // Ten units need 20 bytes and only two follow. The failed load also discards the old text.
        file.write(u32(10) + "ab");
        std::rewind(file.f);
        StrStore s(u"old");
        EXPECT_FALSE(s.load(file.f, false, false));
        EXPECT_TRUE(s.isEmpty());
    }
    {
        TempFile file; // an absurd count fails without trying to allocate for it
        file.write(u32(0xFFFFFFF0u) + "ab");
        std::rewind(file.f);
        StrStore s;
        EXPECT_FALSE(s.load(file.f, false, false));
    }
}

} // namespace
