/*
 * Checks Unicode handling from single bytes up to whole documents: finding the first UTF-8 fault,
 * the code point and named reference tables, encoding checks with optional repair, domain names in
 * ASCII form, and conversions into a growable buffer. Tables of inputs with exact results are
 * used, so changing a message, a table count or a boundary shows up here. In the encoding tests,
 * an arguments object takes the input fields, runs the check and then holds the errors, result
 * flags and stream. Error objects and buffers filled through pointers are reused between calls and
 * released by the test itself.
 */
#include "base/strings/ErrorStore2.h"
#include "base/strings/StrStore.h"
#include "base/text/KyUnicode.h"
#include "platform/KyMemoryStream.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The offset is where the bad sequence begins, not the byte that broke it; examined counts from
// there up to and including the byte that decided. For 'a', E0, 80, 80 the sequence begins at 1
// and the second byte is the wrong one, so the pair is 1 and 2.
struct Utf8Fault {
    std::string bytes;
    uint64_t offset;
    int examined;
    const char16_t *message;
};

} // namespace

TEST(Utf8Check, ReportsFirstFaultWithOffsetAndBytesExamined)
{
    // A sequence cut off by the end of the input reports one examined byte, even when some
    // following bytes are there, as with F0 9F 98. The "\xE9" "abc" literal is split because a hex
    // escape takes in all hex digits that follow, and a, b and c are hex digits.
    const Utf8Fault cases[] = {
        {"\xC3\x28", 0, 2, u"After a first byte between C2 and DF, expecting a 2nd byte between 80 and BF"},
        {"abc\xC2", 3, 1, u"After a first byte between C2 and DF, expecting a 2nd byte."},
        {"a\xE0\x80\x80", 1, 2, u"After a first byte of E0, expecting a 2nd byte between A0 and BF."}, // overlong
        {"\xE0\xA0", 0, 1, u"After a first byte of E0, expecting two following bytes."},
        {"\xE0\xA0\x41", 0, 3, u"After a first byte of E0, expecting a 3nd byte between 80 and BF."},
        {"\xE9"
         "abc",
         0, 2, u"After a first byte between E1 and EC, expecting the 2nd byte between 80 and BF."},
        {"\xE1\x80\xC0", 0, 3, u"After a first byte between E1 and EC, expecting the 3rd byte between 80 and BF."},
        {"\xED\xA0\x80", 0, 2, u"After a first byte of ED, expecting 2nd byte between 80 and 9F."}, // surrogate
        {"\xED\x80\x20", 0, 3, u"After a first byte of ED, expecting 3rd byte between 80 and BF."},
        {"\xEF\xBF", 0, 1, u"After a first byte between EE and EF, two following bytes."},
        {"\xEE\x7F\x80", 0, 2, u"After a first byte between EE and EF, expecting 2nd byte between 80 and BF."},
        {"\xF0\x80\x80\x80", 0, 2, u"After a first byte of F0, expecting 2nd byte between 90 and BF."},
        {"\xF0\x9F\x98", 0, 1, u"After a first byte of F0, expecting three following bytes."}, // truncated
        {"\xF0\x9F\x98\x41", 0, 4, u"After a first byte of F0, expecting 4th byte between 80 and BF."},
        {"\xF2\x80\x41\x80", 0, 3, u"After a first byte of F1, F2, or F3, expecting a 3rd byte between 80 and BF."},
        {"\xF4\x90\x80\x80", 0, 2, u"After a first byte of F4, expecting 2nd byte between 80 and 8F."}, // > U+10FFFF
        {"\xF5\x80\x80\x80", 0, 1, u"Expecting bytes in the following ranges: 00..7F C2..F4."},
        {"ok \xC3\xA9 then \x80", 11, 1, u"Expecting bytes in the following ranges: 00..7F C2..F4."}, // stray
        {"\xC0\xAF", 0, 1, u"Expecting bytes in the following ranges: 00..7F C2..F4."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        // The message pointer, not the returned offset, tells whether there was a fault: 0 is
        // returned both for well-formed input and for a fault in the first byte.
        const char16_t *msg = nullptr;
        int examined = 0;
        uint64_t at = KyUnicode::is_utf8(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(), &msg,
                                         &examined);
        // Stops the test here, because building a string view from a null pointer below would be
        // undefined.
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(std::u16string_view(msg), c.message);
        EXPECT_EQ(at, c.offset);
        EXPECT_EQ(examined, c.examined);
    }
}

TEST(Utf8Check, WellFormedInputIncludingLongAsciiRuns)
{
    // Mixes sequences of two, three and four bytes between long ASCII runs and ends with U+10FFFF,
    // the highest code point there is.
    std::string text = std::string(200, 'a') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + std::string(70, 'b') +
                       "\xF4\x8F\xBF\xBF";
    // The variables start with values that are not a success result, so the check below proves
    // that the call itself sets the message to null.
    const char16_t *msg = u"x";
    int examined = 7;
    EXPECT_EQ(KyUnicode::is_utf8(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &msg, &examined), 0u);
    EXPECT_EQ(msg, nullptr);
    // a fault deep inside a long ASCII run is found at its exact offset
    text[150] = char(0xFF);
    EXPECT_EQ(KyUnicode::is_utf8(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &msg, &examined), 150u);
    EXPECT_NE(msg, nullptr);
}

TEST(UnicodeTables, GeneratedTablesHaveTheirCountsAndEntries)
{
    EXPECT_EQ(UniCodeRangeClass::rangeCount, 678u);
    EXPECT_EQ(UniCodeRangeClass::ranges[0].first, 0x9u);
    EXPECT_EQ(UniCodeRangeClass::ranges[UniCodeRangeClass::rangeCount - 1].last, 0xE01EFu);
    // A range must start more than one past the end of the one before it. That demands ascending
    // order without overlap, and also that touching ranges are merged: 10..20 followed by 21..30
    // would fail.
    for (size_t i = 1; i < UniCodeRangeClass::rangeCount; ++i)
        ASSERT_GT(UniCodeRangeClass::ranges[i].first, UniCodeRangeClass::ranges[i - 1].last + 1);

    struct Cp {
        uint32_t cp;
        bool valid;
    };
    // Valid here is not the same as assigned to a character: a surrogate such as D800 and private
    // use code points up to F8FF pass, while noncharacters, most controls tried here and private
    // use code points in the higher planes do not.
    const Cp cps[] = {
        {0x0377, true},   {0x0378, false},   {0xD800, true},    {0xE000, true},  {0xF8FF, true},
        {0xFFFE, false},  {0xFDD0, false},   {0x0009, true},    {0x000B, false}, {0x007F, false},
        {0x0085, false},  {0x00A0, true},    {0x1F600, true},   {0x1FAD6, true}, // assigned in 13.0
        {0x1FAE0, false},                                                        // assigned in 14.0
        {0xF0000, false}, {0x10FFFF, false}, {0x110000, false},
    };
    for (const auto &c : cps) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(UniCodeRangeClass::isValidCodePointAux(c.cp), c.valid);
        // The direct map is consulted only below 0x800, and there it must give the same answer as
        // the search in the ranges.
        if (c.cp < 0x800) {
            EXPECT_EQ(UniCodeRangeClass::map[c.cp], c.valid ? 1 : 0);
        }
    }
    // The meaning is turned round in this table: 1 marks a disallowed code point. Tab has 0 here,
    // although it has 1 in the map above.
    EXPECT_EQ(UniCodeRangeClass::map_disallowed[0x09], 0);
    EXPECT_EQ(UniCodeRangeClass::map_disallowed[0x0C], 0);
    EXPECT_EQ(UniCodeRangeClass::map_disallowed[0x0D], 1);
    EXPECT_EQ(UniCodeRangeClass::map_disallowed[0x9F], 1);

    // Noncharacters are FDD0 to FDEF and the last two code points of every plane. The three values
    // probe the end of that block, the last plane, and FFFD, which lies just before such a pair.
    EXPECT_TRUE(KyUnicode::isNoncharacter(0xFDEF));
    EXPECT_TRUE(KyUnicode::isNoncharacter(0x10FFFE));
    EXPECT_FALSE(KyUnicode::isNoncharacter(0xFFFD));
}

TEST(UnicodeTables, NamedReferencesAreFoundByExactName)
{
    EXPECT_EQ(KyUnicode::htmlentitycount, 2125u);
    // One more entry follows the counted ones, with a null name, so a loop can end on that as well
    // as on the count.
    EXPECT_EQ(KyUnicode::htmlentityarray[KyUnicode::htmlentitycount].name, nullptr);
    // Names must rise strictly by code unit, which also rules out duplicates. Capitals sort before
    // small letters, so "AMP" stands before "amp".
    for (size_t i = 1; i < KyUnicode::htmlentitycount; ++i)
        ASSERT_LT(std::u16string_view(KyUnicode::htmlentityarray[i - 1].name),
                  std::u16string_view(KyUnicode::htmlentityarray[i].name));

    ASSERT_NE(HTMLEntityClass::getHTMLEntityChars(u"amp"), nullptr);
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"amp")), u"&");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"AMP")), u"&");
    // A name is passed without '&' and ';', and case matters: "amp" and "AMP" both exist, "Amp"
    // does not. Unknown names and a null pointer give null, so the result must be tested before
    // use.
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityChars(u"amp;"), nullptr);
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityChars(u"Amp"), nullptr);
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityChars(nullptr), nullptr);
    // One name can stand for more than one UTF-16 unit: "acE" gives a character plus a combining
    // mark, and "fopf" a surrogate pair.
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"acE")), u"\u223E\u0333");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"fopf")), u"\U0001D557");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityChars(u"zwnj")), u"\u200C");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::getHTMLEntityName(u"&")), u"AMP");
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityName(u"xyz"), nullptr);

    EXPECT_EQ(HTMLEntityClass::newhtml5count, 1873u);
    // The first two names differ only in the case of their first letter. Do not count on this
    // array having the code unit order that was checked for the larger one.
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::newhtml5array[0].name), u"Abreve");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::newhtml5array[1].name), u"abreve");
    EXPECT_EQ(std::u16string_view(HTMLEntityClass::newhtml5array[HTMLEntityClass::newhtml5count - 1].name), u"zscr");
}

namespace {

// Accepts a null pointer, since a check without errors leaves the error object unset; a wrong
// result then shows as readable text instead of a crash.
std::u16string errorText(const ErrorStore2 *e)
{
    if (!e || !e->isError()) return u"<none>";
    StrStore out;
    e->getError(out);
    return std::u16string(out.c_str(), out.length());
}

// The arguments object gets a pointer into bytes, not a copy. When a caller passes a literal, the
// string is a temporary that is gone after that statement, so later lines may read the results but
// not args.data.
bool check(KyUnicode::CheckEncodingArgsClass &args, const std::string &bytes, codepage_t cp, uint32_t flags = 0)
{
    args.data = reinterpret_cast<const uint8_t *>(bytes.data());
    args.dataSize = bytes.size();
    args.codePage = cp;
    args.flags = flags;
    return args.checkEncoding();
}

} // namespace

TEST(EncodingCheck, Utf8MessagesNulBytesAndGzip)
{
    {
        KyUnicode::CheckEncodingArgsClass args;
        EXPECT_FALSE(check(args,
                           "\xE9"
                           "abc",
                           65001));
        EXPECT_EQ(errorText(args.errors),
                  u"UTF-8 encoding problem found. Found bad byte(s) at position 0. After a first byte between E1 and "
                  u"EC, expecting the 2nd byte between 80 and BF.");
        EXPECT_EQ(args.errors->number, ErrorStore2::TextOnlyNumber);
    }
    {
        KyUnicode::CheckEncodingArgsClass args;
        // Flag 0x1 leaves out the opening sentence that the previous message had. The lone first
        // byte comes after two letters, hence position 2.
        EXPECT_FALSE(check(args, "ab\xC3", 65001, 0x1));
        EXPECT_EQ(errorText(args.errors),
                  u"Found bad byte(s) at position 2. After a first byte between C2 and DF, expecting a 2nd byte.");
    }
    {
        KyUnicode::CheckEncodingArgsClass args;
        // The length 3 is needed because a string built from the literal alone would end at the
        // NUL byte.
        EXPECT_TRUE(check(args, std::string("a\0b", 3), 65001)); // no NUL check for UTF-8
        EXPECT_TRUE(check(args, "caf\xC3\xA9", 65001));
        EXPECT_EQ(args.errors, nullptr);
    }
    // Whether NUL bytes are an error depends on the code page: 1252 and 1251 refuse them, but 1250
    // does not. In 1200, which is UTF-16, zero bytes are an ordinary part of the text.
    struct Nul {
        codepage_t cp;
        bool fails;
    };
    for (Nul c : {Nul{0, true}, Nul{1252, true}, Nul{1251, true}, Nul{20127, true}, Nul{28591, true}, Nul{28605, true},
                  Nul{1250, false}, Nul{28602, false}, Nul{932, false}, Nul{1200, false}}) {
        SCOPED_TRACE(c.cp);
        KyUnicode::CheckEncodingArgsClass args;
        EXPECT_EQ(check(args, std::string("a\0b", 3), c.cp), !c.fails);
        // The result flag separates a NUL byte from other outcomes without comparing message text.
        EXPECT_EQ(args.resultFlags, c.fails ? 1u : 0u);
        if (c.fails) {
            EXPECT_EQ(errorText(args.errors), u"The document contains one or more NULL bytes.");
        }
    }
    {
        // checkEncodingWork alone keeps the NUL message itself
        KyUnicode::CheckEncodingArgsClass args;
        std::string bytes("a\0b", 3);
        args.data = reinterpret_cast<const uint8_t *>(bytes.data());
        args.dataSize = bytes.size();
        // Calls the inner step directly, with code page and flags left as the object sets them, so
        // the message does not pass through checkEncoding.
        EXPECT_FALSE(args.checkEncodingWork());
        EXPECT_EQ(errorText(args.errors), u"The document contains one or more NULL bytes.");
    }
    {
        KyUnicode::CheckEncodingArgsClass args;
        // 1F 8B is the signature that begins gzip data. The string is built from a plain literal
        // and so ends before the final zero: only three bytes are checked. The signature must win
        // over the UTF-8 fault that 8B would otherwise give.
        EXPECT_FALSE(check(args, "\x1F\x8B\x08\x00", 65001));
        EXPECT_EQ(errorText(args.errors), u"There appears to be a problem with this document's encoding. It looks "
                                          u"like this document is gzipped (is it gzipped twice?).");
    }
}

TEST(EncodingCheck, RepairReplacesEachBadSequenceAndKeepsTheMessage)
{
    KyUnicode::CheckEncodingArgsClass args;
    // With flag 0x2 the call returns true for faulty input, because a repaired stream now stands
    // ready.
    EXPECT_TRUE(check(args,
                      "\xE9"
                      "abc\xED\xA0\x80z",
                      65001, 0x2));
    ASSERT_NE(args.getStreamToLoad(), nullptr);
    KyMemoryStream *s = args.getStreamToLoad();
    // EF BF BD is U+FFFD, the replacement character. E9 turns into one of them and "abc" survives.
    // ED A0 80 turns into three, as A0 may not follow ED, and neither A0 nor 80 can begin a
    // sequence.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->memory()), s->size()),
              "\xEF\xBF\xBD"
              "abc\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
    // The stream has to be back at its start, or whoever loads from it would find nothing left to
    // read.
    EXPECT_EQ(s->position(), 0u);
    // The message about the first fault remains even after a successful repair, so errors being
    // set does not mean that the check failed.
    EXPECT_NE(errorText(args.errors).find(u"position 0"), std::u16string::npos);
}

TEST(EncodingCheck, LoadsTheFileWhenOnlyAPathIsGiven)
{
    // The directory is deleted along with the file when this object goes out of scope.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("b\u00FCcher.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ok \xC3\xA9");
    // Closing writes out buffered data, without which the check could read an empty file.
    f.close();
    // The arguments object is given a pointer into this string, so the string must stay alive and
    // unchanged while the check runs.
    std::u16string wide = path.toStdU16String();
    KyUnicode::CheckEncodingArgsClass args;
    args.filePath = wide.c_str();
    args.codePage = 65001;
    EXPECT_TRUE(args.checkEncoding());
    ASSERT_NE(args.getStreamToLoad(), nullptr);
    // Three ASCII characters and the two bytes of U+00E9 make 5.
    EXPECT_EQ(args.getStreamToLoad()->size(), 5u);
    EXPECT_EQ(args.getDataToCheck_Size(), 5u);
}

TEST(Idna, DomainsConvertLabelByLabel)
{
    StrStore out;
    // One pointer serves all calls below. It has to be null before a call that may fail, so after
    // each expected error the object is deleted and the pointer cleared for the next one.
    ErrorStore2 *errors = nullptr;
    struct Case {
        const char16_t *in;
        const char16_t *out;
    };
    // Labels are converted one at a time: a label that is already ASCII is only put in lower case,
    // the ideographic full stop U+3002 separates labels and comes out as '.', and a dot at the end
    // is kept.
    for (Case c :
         {Case{u"b\u00FCcher.example", u"xn--bcher-kva.example"}, Case{u"EXAMPLE.com", u"example.com"},
          Case{u"stra\u00DFe.de", u"strasse.de"}, // nameprep of the older IDNA
          Case{u"\u4F8B\u3002\u30C6\u30B9\u30C8", u"xn--fsq.xn--zckzah"}, Case{u"example.com.", u"example.com."}}) {
        EXPECT_TRUE(KyUnicode::toASCII(out, c.in, false, true, 0, &errors));
        EXPECT_EQ(std::u16string(out.c_str(), out.length()), c.out);
    }
    EXPECT_EQ(errors, nullptr);

    EXPECT_FALSE(KyUnicode::toASCII(out, u"a..b", false, true, 0, &errors));
    // out still held the previous domain; a failed conversion empties it, so an old result cannot
    // be mistaken for a new one.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(errorText(errors), u"domain contains a label of 0 length (perhaps an invalid '..' sequence)");
    delete errors;
    errors = nullptr;
    // The fourth argument switches the length checks. With false the empty label passes, and the
    // text comes back unchanged.
    EXPECT_TRUE(KyUnicode::toASCII(out, u"a..b", false, false, 0, &errors));
    EXPECT_EQ(std::u16string(out.c_str(), out.length()), u"a..b");

    std::u16string l63(63, u'a');
    // Each label has the permitted 63 characters, so only the total can fail: 4 * 63 + 3 dots =
    // 255, above 253.
    std::u16string four = l63 + u"." + l63 + u"." + l63 + u"." + l63;
    EXPECT_FALSE(KyUnicode::toASCII(out, four.c_str(), false, true, 0, &errors));
    EXPECT_EQ(errorText(errors), u"domain length (excluding root label and its dot) exceeds 253 characters");
    delete errors;
    errors = nullptr;
    // The reverse case: 68 characters in total is well under the limit, but the first label is one
    // too long.
    std::u16string l64 = std::u16string(64, u'a') + u".com";
    EXPECT_FALSE(KyUnicode::toASCII(out, l64.c_str(), false, true, 0, &errors));
    EXPECT_EQ(errorText(errors), u"domain contains a label greater than 63 characters");
    delete errors;
    errors = nullptr;
    // The third argument is true only in this call, which expects the underscore to be refused.
    EXPECT_FALSE(KyUnicode::toASCII(out, u"a_b.com", true, true, 0, &errors));
    delete errors;

    StrStore whole(u"b\u00FCcher.example");
    // This form has no separate output: the string is read and then replaced by its converted
    // text.
    EXPECT_TRUE(KyUnicode::convertToPunycode(whole, false));
    EXPECT_EQ(std::u16string(whole.c_str()), u"xn--bcher-kva.example");
}

TEST(UnicodeRepair, InvalidUnitsBecomeQuestionMarks)
{
    std::u16string in = u"a\u0001\u0085\uFDD0\uFFFE";
    in += char16_t(0xD800);
    in += u"b";
    in += char16_t(0xDC00);
    in += u"\U0001F600\t\n\f\r\uE000\u0378";
    StrStore s;
    s.setStringAndStringLength_NoTerminatingNull(in.data(), in.size());
    int64_t count = -1;
    KyUnicode::convertToValidUTF16(s, &count);
    // Seven units are replaced: 0001, 0085, FDD0, FFFE, the lone D800, the lone DC00 and the
    // unassigned 0378. The pair forming U+1F600 stays, as do tab, line feed, form feed, carriage
    // return and E000.
    EXPECT_EQ(std::u16string(s.c_str(), s.length()), u"a?????b?\U0001F600\t\n\f\r\uE000?");
    EXPECT_EQ(count, 7);
    StrStore none(0, size_t(0));
    count = -1;
    KyUnicode::convertToValidUTF16(none, &count);
    // For an empty string the counter is not written at all, so a caller must give it a starting
    // value.
    EXPECT_EQ(count, -1);

    // The units are '<' and a space. One unit is too little to decide on, and the answer is then
    // false, as it is for a null pointer.
    uint16_t le[] = {0x003C, 0x0020};
    EXPECT_TRUE(KyUnicode::looksLikeLittleEndian(le, 2));
    EXPECT_FALSE(KyUnicode::looksLikeLittleEndian(le, 1));
    EXPECT_FALSE(KyUnicode::looksLikeLittleEndian(nullptr, 2));
}

TEST(UnicodeRepair, GrowableBufferConversionsAndNames)
{
    char *buffer = nullptr;
    int64_t size = 0;
    // The result counts the terminator: 2 + 1 + 2 bytes of text and 1 for the zero. Starting from
    // a null buffer makes the function allocate one.
    EXPECT_EQ(KyUnicode::convertUnicodeToUtf8_NewAlloc(u"\u00E9t\u00E9", &buffer, &size, -1, 0), 6);
    EXPECT_STREQ(buffer, "\xC3\xA9t\xC3\xA9");
    // The allocation allows 4 bytes for each of the 3 units, 1 for the terminator and 1024 spare,
    // 1037 in all. The spare room is what lets the next short texts reuse the buffer.
    EXPECT_EQ(size, 3 * 4 + 1 + 1024);
    char *kept = buffer;
    EXPECT_EQ(KyUnicode::convertUnicodeToUtf8_NewAlloc(u"ab", &buffer, &size, -1, 0), 3);
    EXPECT_EQ(buffer, kept); // fits: no new buffer
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(KyUnicode::convertUnicodeToUtf8_NewAlloc(u"\U0001F600", &buffer, &size, -1, 0), 5);
    EXPECT_STREQ(buffer, "\xF0\x9F\x98\x80");
    // An empty text is a success with just the terminator, so 1; a null text gives -1. Callers
    // must not treat the two alike.
    EXPECT_EQ(KyUnicode::convertUnicodeToUtf8_NewAlloc(u"", &buffer, &size, -1, 0), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(KyUnicode::convertUnicodeToUtf8_NewAlloc(nullptr, &buffer, &size, -1, 0), -1);
    EXPECT_EQ(KyUnicode::convertWideCharToMultiByte_NewAlloc(u"\u20AC!", &buffer, 1252, &size, -1,
                                                             KyUnicode::BufferExactSize),
              2);
    // Here the result is 2, with no terminator counted, so the comparison passes the length
    // instead of relying on a closing zero. In code page 1252 the euro sign is the single byte 80.
    EXPECT_EQ(std::string(buffer, 2), "\x80!");
    // Failures are told apart by negative values: a code page of -1 gives -4, not the -1 of a null
    // text.
    EXPECT_EQ(KyUnicode::convertWideCharToMultiByte_NewAlloc(u"x", &buffer, -1, &size, -1, 0), -4);
    // The buffer belongs to the caller and was made with new[]. A call may have replaced it, so
    // the current pointer is released, not the copy remembered in kept.
    delete[] buffer;

    StrStore names;
    // The list shows the names in the form used in a document, with '&' and ';' and in quotation
    // marks, while the lookup functions take them bare.
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityNames(names, u"&"), 2);
    EXPECT_EQ(std::u16string(names.c_str()), u"\"&AMP;\", \"&amp;\"");
    EXPECT_EQ(HTMLEntityClass::getHTMLEntityNames(names, u"xyz"), 0);
    // Finding nothing also clears the names left from the call before.
    EXPECT_TRUE(names.isEmpty());
}
