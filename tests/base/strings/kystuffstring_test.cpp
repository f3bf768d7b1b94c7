// The small-buffer string: inline storage, heap growth and spare count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/strings/KyStuffString.h"
#include "base/strings/StrStore.h"

namespace {

using KyStuff::String;

// Built from pointer and length, not from the terminator, so a comparison also catches a wrong
// length and keeps zero characters inside the text.
std::u16string str(const KyStuff::StringBase &s) { return std::u16string(s.c_str(), s.length()); }

TEST(SmallString, InlineThenHeapByAppendingCharacters)
{
    // Twelve characters plus three make 15, which still fits inline; the sixteenth forces the move
    // to the heap. The new array then holds 16 characters, 14 spare ones and the terminator, 31 in
    // all.
    String s(u"123456789012");
    EXPECT_TRUE(s.isInline());
    s.append(u"abc", 3);
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(s.length(), 15u);
    s << u'X';
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.spare(), 14u); // 31 characters of room
    EXPECT_EQ(str(s), u"123456789012abcX");

    String h;
    std::u16string twenty(20, u'h');
    h.set_Fast(twenty.c_str(), 20); // exact heap array, spare 0
    EXPECT_EQ(h.spare(), 0u);
    // With no spare left, the append has to grow the array: 21 characters, 20 spare and the
    // terminator give the 42. The next append uses one of the spare places and allocates nothing.
    h << u'!';
    EXPECT_EQ(h.spare(), 20u); // 42 characters: the old length is now spare
    EXPECT_EQ(h.length(), 21u);
    h << u'?';
    EXPECT_EQ(h.spare(), 19u);

    String z;
    z << char16_t(0); // not filtered
    EXPECT_EQ(z.length(), 1u);
}

TEST(SmallString, AppendSetAndReserve)
{
    String s;
    s.reset_WithReserve(20);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.spare(), 20u);
    // The count decides, not the terminator: 17 of the 19 characters are taken, which leaves 20 -
    // 17 = 3 spare.
    s.append(u"0123456789012345678", 17);
    EXPECT_EQ(s.spare(), 3u);
    s.append(u"abcde", 5); // more than the spare: exact new array
    EXPECT_EQ(s.spare(), 0u);
    EXPECT_EQ(s.length(), 22u);
    s.append(u"x", 0);
    EXPECT_EQ(s.length(), 22u);

    // Setting a shorter text reuses the 22-character array, so the spare count becomes 22 - 5 =
    // 17. Null empties the string but keeps the array too.
    s.setString(u"short");
    EXPECT_FALSE(s.isInline()); // stays on the heap
    EXPECT_EQ(s.spare(), 17u);
    s.setString(nullptr);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.spare(), 22u);
    // A reserve of 10 fits inline, so this call gives up the heap array that setString kept.
    s.reset_WithReserve(10);
    EXPECT_TRUE(s.isInline());

    String r(u"0123456789abcdefghij");
    // Source and destination are the same buffer here, and the second pointer is inclusive:
    // positions 5 to 9 give five characters. An end before the start gives an empty string.
    r.setString(r.c_str() + 5, r.c_str() + 9);
    EXPECT_EQ(str(r), u"56789");
    r.setString(r.c_str() + 3, r.c_str());
    EXPECT_TRUE(r.isEmpty());
    r.setStringAndStringLength(u"abcdef", 3);
    EXPECT_EQ(str(r), u"abc");

    String w(u"a");
    w.append_WithChar(u';', u"b");
    w.append_WithComma(u"c");
    w.append_WithSpace(u" d"); // does not look at the text's first character
    EXPECT_EQ(str(w), u"a; b, c  d");
    w.appendChars(u'-', 2);
    EXPECT_EQ(str(w), u"a; b, c  d--");
}

TEST(SmallString, ShrinkCopyMove)
{
    String s(u"0123456789abcdefghij");
    // The character found is cut off together with what follows it: 'a' stands at index 10, so ten
    // characters stay. The heap array stays as well until shrink_to_fit2 moves the short text
    // inline.
    s.chopAfterChar(u'a');
    EXPECT_EQ(s.length(), 10u);
    EXPECT_FALSE(s.isInline());
    s.shrink_to_fit2();
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(str(s), u"0123456789");

    String heap(u"0123456789abcdefghij");
    heap << u'k';
    heap.shrink_to_fit2();
    EXPECT_EQ(heap.spare(), 0u);

    String target(u"this text is long enough for the heap");
    String small(u"tiny");
    // Assignment from an inline string brings the target back inline, unlike setString, which
    // keeps the heap array.
    target = small;
    EXPECT_TRUE(target.isInline());
    EXPECT_EQ(str(target), u"tiny");
    target = target;
    EXPECT_EQ(str(target), u"tiny");

    String big(u"this text is long enough for the heap");
    String copy(big);
    EXPECT_EQ(copy.spare(), 0u);
    EXPECT_NE(copy.c_str(), big.c_str());
    // Noted before the move, because afterwards big no longer refers to this array.
    const char16_t *array = big.c_str();
    String moved(std::move(big));
    EXPECT_EQ(moved.c_str(), array); // the array is taken over
    EXPECT_TRUE(big.isInline());
    EXPECT_TRUE(big.isEmpty());
    String movedInline(std::move(small));
    EXPECT_TRUE(movedInline.isInline());
    EXPECT_EQ(str(movedInline), u"tiny");

    EXPECT_EQ(str(String(int32_t(-42))), u"-42");
    EXPECT_EQ(str(String(uint32_t(42))), u"42");
}

TEST(SmallString, TrimAndCut)
{
    String a(u"  padded text that is long  ");
    a.chopSpaces(0);
    EXPECT_EQ(str(a), u"padded text that is long");
    String b(u"  x  ");
    b.chopSpaces(1);
    EXPECT_EQ(str(b), u"x  ");
    // U+00A0 is not white space in HTML5, so only the tab goes. The result tells whether anything
    // was cut.
    String c(u"\u00A0x\t");
    EXPECT_TRUE(c.chopSpaces_HTML5(0));
    EXPECT_EQ(str(c), u"\u00A0x");
    EXPECT_FALSE(c.chopSpaces_HTML5(0));
    String d(u"x \n");
    d.rtrim();
    EXPECT_EQ(str(d), u"x");
    EXPECT_EQ(d.chopIfExists(u'x'), 1);
    EXPECT_EQ(d.chopIfExists(u'x'), 0);
    EXPECT_EQ(d.chopAfterChar(u'x'), -1);

    // The comparisons of the base work unchanged.
    String e(u"Index.HTML");
    EXPECT_TRUE(e == u"index.html");
    EXPECT_FALSE(e.matchCase(u"index.html"));
}

TEST(SmallString, LoadAcceptsOnlyVersionTwo)
{
    // Writes a stored string byte by byte, low byte first, so the record does not depend on the
    // byte order of the machine. The count is passed apart from the text, which lets a test
    // announce more characters than follow. The caller closes the file.
    auto record = [](uint32_t version, uint32_t count, const std::u16string &units) {
        FILE *f = std::tmpfile();
        auto put = [f](uint32_t v) {
            unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                  (unsigned char)(v >> 24)};
            std::fwrite(b, 1, 4, f);
        };
        put(version);
        put(count);
        for (char16_t u : units) {
            unsigned char b[2] = {(unsigned char)u, (unsigned char)(u >> 8)};
            std::fwrite(b, 1, 2, f);
        }
        std::rewind(f);
        return f;
    };
    String s(u"old");
    FILE *v1 = record(1, 1, u"");
    EXPECT_FALSE(s.load(v1, true, true));
    std::fclose(v1);
    FILE *empty = record(2, 0, u"");
    EXPECT_TRUE(s.load(empty, true, true));
    EXPECT_TRUE(s.isEmpty());
    std::fclose(empty);
    FILE *text = record(2, 20, u"a text of twenty uni");
    EXPECT_TRUE(s.load(text, true, true));
    EXPECT_EQ(str(s), u"a text of twenty uni");
    std::fclose(text);
    FILE *over = record(2, 500001, u"");
    EXPECT_FALSE(s.load(over, true, true));
    std::fclose(over);
    // Five characters are announced and two follow. The failed load leaves the string empty
    // instead of half filled.
    FILE *shortRead = record(2, 5, u"ab");
    EXPECT_FALSE(s.load(shortRead, false, true));
    EXPECT_TRUE(s.isEmpty());
    std::fclose(shortRead);

    // The same record written by the wide string's writer.
    FILE *f = std::tmpfile();
    ASSERT_TRUE(KyStuff::saveW(f, u"round trip", 10, true));
    std::rewind(f);
    EXPECT_TRUE(s.load(f, true, true));
    EXPECT_EQ(str(s), u"round trip");
    std::fclose(f);
}

} // namespace
