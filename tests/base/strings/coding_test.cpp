/*
 * Checks how StrStore and its helper functions encode, decode and take apart text: JSON strings,
 * base64, percent-coding, links, file names and the scrambled form. Most tests compare with
 * literal results, and several also send a text there and back. Many StrStore methods change the
 * string in place, so one variable is often reassigned, or deliberately carried into the next call
 * to show what the last one left.
 */
#include "base/strings/ErrorStore2.h"
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// Uses the stored length, because some results below contain zero characters.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }
std::u16string errorText(const ErrorStore2 &e)
{
    StrStore out;
    e.getError(out);
    return str(out);
}
} // namespace

TEST(Coding, JsonStrings)
{
    StrStore s(u"say \"hi\" \\ a/b\t\u0001\u0007\u00E9");
    // The in-place form escapes quotes, backslashes, slashes and the tab, but leaves U+0001,
    // U+0007 and the accented letter as they are.
    s.JSON_encode_chars();
    EXPECT_EQ(str(s), u"say \\\"hi\\\" \\\\ a\\/b\\t\u0001\u0007\u00E9");
    s = u"say \"hi\" \\ a/b\u0007";
    // The script form leaves quotes and slashes alone and writes U+0007 as \a, which is no JSON
    // escape.
    s.JSON_encode_chars(StrStore::JSON_SCRIPT_FORM);
    EXPECT_EQ(str(s), u"say \"hi\" \\\\ a/b\\a");
    s = u"\b\f\n\r";
    s.JSON_encode_chars();
    EXPECT_EQ(str(s), u"\\b\\f\\n\\r");
    // The literal writer escapes every control character, unlike the in-place escapes above.
    StrStore literal(u"x");
    // Appends after the "x" already there and adds the surrounding quotes itself.
    literal.JSON_append(StrStore(u"a\"/\u0001\u007F\u0085\u00E9\n"));
    EXPECT_EQ(str(literal), u"x\"a\\\"\\/\\u0001\\u007F\\u0085\u00E9\\n\"");

    // What the literal writer gives reads back as the same text in any JSON reader.
    const std::u16string texts[] = {
        std::u16string(1, u'\0'), std::u16string(u"a\0b\0", 4), u"\u0001\u001F\u007F\u0080\u009F\u00A0",
        u"\"\\/\b\f\n\r\t",       u"\U0001F600 \u00E9",
    };
    for (const std::u16string &t : texts) {
        StrStore json;
        json << u'[';
        // Passed with its length, since two of the texts contain zeros that would end a plain
        // pointer argument early.
        json.JSON_append(t.data(), t.size());
        json << u']';
        if (t[0] == 0) {
            EXPECT_EQ(str(json).substr(0, 8), u"[\"\\u0000");
        }
        // Qt's parser serves as an independent reader. The brackets make the text an array, a form
        // it accepts as a whole document.
        const QJsonDocument doc = QJsonDocument::fromJson(QString::fromStdU16String(str(json)).toUtf8());
        ASSERT_TRUE(doc.isArray()) << QString::fromStdU16String(str(json)).toStdString();
        EXPECT_EQ(doc.array().at(0).toString().toStdU16String(), t);
        StrStore back;
        // The + 1 steps over the '[' so that reading starts at the quote. The ']' after the
        // literal is no obstacle.
        EXPECT_TRUE(StrStore::JSON_get_string(&back, json.c_str() + 1));
        EXPECT_EQ(str(back), t);
    }

    StrStore out;
    const char16_t *end = nullptr;
    unsigned error = 0;
    // Spaces before the quote are skipped, and end is left just behind the closing quote, here at
    // the x.
    const char16_t *lit = u"  \"a\\u0041\\n\"x";
    EXPECT_TRUE(StrStore::JSON_get_string(&out, lit, &end, &error));
    EXPECT_EQ(str(out), u"aA\n");
    EXPECT_EQ(*end, u'x');

    // A missing closing quote is error 1, with end at the terminating zero. A raw control
    // character inside the quotes gives the same code.
    EXPECT_FALSE(StrStore::JSON_get_string(&out, u"\"abc", &end, &error));
    EXPECT_EQ(error, 1u);
    EXPECT_EQ(*end, 0);
    // Cleared before the next call, so an old code can't satisfy the check.
    error = 0;
    EXPECT_FALSE(StrStore::JSON_get_string(&out, u"\"a\u0085\"", &end, &error));
    EXPECT_EQ(error, 1u);
    error = 0;
    // An unknown escape is error 2 under the strict flag, and also when there is no output string.
    // With an output and no flag it is accepted, and both characters are kept.
    EXPECT_FALSE(StrStore::JSON_get_string(&out, u"\"\\q\"", &end, &error, StrStore::JSON_STRICT_ESCAPES));
    EXPECT_EQ(error, 2u);
    error = 0;
    EXPECT_FALSE(StrStore::JSON_get_string(nullptr, u"\"\\q\"", &end, &error));
    EXPECT_EQ(error, 2u);
    out.reset();
    EXPECT_TRUE(StrStore::JSON_get_string(&out, u"\"\\q\"", &end, &error));
    EXPECT_EQ(str(out), u"\\q");
    error = 0;
    EXPECT_FALSE(StrStore::JSON_get_string(&out, u"\"\\u12\"", &end, &error));
    EXPECT_EQ(error, 2u);
    out.reset();
    // The escaped surrogate pair becomes one character of two units, so together with the zero the
    // result has length 3.
    EXPECT_TRUE(StrStore::JSON_get_string(&out, u"\"\\u0000\\ud83d\\ude00\"", &end, &error));
    EXPECT_EQ(str(out), std::u16string(u"\0\U0001F600", 3));
    EXPECT_FALSE(StrStore::JSON_get_string(&out, u"x\"\"", &end, &error));

    EXPECT_TRUE(StrStore::JSON_is_char(u'a'));
    EXPECT_FALSE(StrStore::JSON_is_char(u'"'));
    EXPECT_FALSE(StrStore::JSON_is_char(0x9F));

    out.reset();
    KyStuff::outputString(out, u"a\t\"b\\");
    EXPECT_EQ(str(out), u"\"a\\t\\\"b\\\\\"");
}

TEST(Coding, Base64)
{
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // Three bytes need no padding, two need one '=' and one needs two. The last row has a zero
    // byte, hence the explicit length, and its result uses both '/' and '+'.
    for (const Case &c : {Case{"abc", "YWJj"}, Case{"ab", "YWI="}, Case{"a", "YQ=="}, Case{"", ""},
                          Case{std::string("\0\xFF\xFE", 3), "AP/+"}}) {
        // Not zero, so the empty row shows that the size is really written.
        size_t size = 99;
        char *enc = base64_encode(reinterpret_cast<const unsigned char *>(c.plain.data()), c.plain.size(), &size);
        // Even an empty input gives a buffer, which the caller releases with free. Null is kept
        // for failure, as for the three characters below.
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(std::string(enc, size), c.encoded);
        std::free(enc);
        unsigned char *dec = base64_decode(c.encoded.data(), c.encoded.size(), &size);
        ASSERT_NE(dec, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(dec), size), c.plain);
        std::free(dec);
    }
    size_t size = 0;
    EXPECT_EQ(base64_decode("YWJ", 3, &size), nullptr);

    struct Valid {
        const char16_t *text;
        flags_t flags;
        const char16_t *error;
    };
    const Valid valids[] = {
        {u"YWJj", 0, nullptr},
        {u"YWI", 0, u"base64 string length is 3 but it must be a multiple of 4"},
        {u"YW=I", 0, u"invalid base64 string"},
        {u"YW Jj", StrStore::BASE64_IGNORE_HTML_SPACE, nullptr},
        {u"YW Jj", 0, u"base64 string length is 5 but it must be a multiple of 4"},
        {u"Y WI", StrStore::BASE64_IGNORE_HTML_SPACE,
         u"base64 string length (excluding whitespace) is 3 but it must be a multiple of 4"},
        {u"Y===", 0, u"invalid base64 string"},
        {u"YQ==", 0, nullptr},
    };
    for (const auto &v : valids) {
        ErrorStore2 errors;
        EXPECT_EQ(StrStore(v.text).isValidBase64(errors, v.flags), v.error == nullptr);
        if (v.error) {
            EXPECT_EQ(errorText(errors), v.error);
            EXPECT_EQ(errors.number, ErrorStore2::TextOnlyNumber);
        }
    }
    StrStore::exiting(); // the shut-down hook leaves decoding working
    unsigned char *dec = base64_decode("YWJj", 4, &size);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(dec), size), "abc");
    std::free(dec);
}

TEST(Coding, PercentCoding)
{
    StrStore s(u"a%C3%A9+b");
    // %C3%A9 are the two UTF-8 bytes of one letter, and '+' becomes a space unless
    // PERCENT_PLUS_STAYS is given.
    EXPECT_EQ(s.percentDecode_utf8(0), 0);
    EXPECT_EQ(str(s), u"a\u00E9 b");
    s = u"a+b";
    EXPECT_EQ(s.percentDecode_utf8(StrStore::PERCENT_PLUS_STAYS), 1);
    EXPECT_EQ(str(s), u"a+b");
    s = u"%zz";
    EXPECT_EQ(s.percentDecode_utf8(StrStore::PERCENT_STRICT), 0);
    EXPECT_EQ(str(s), u"%zz");
    s = u"%zz%41";
    // The count covers only sequences that were decoded: %zz passes through unchanged and %41
    // becomes A, which makes 1.
    EXPECT_EQ(s.percentDecode_utf8(StrStore::PERCENT_COUNT), 1);
    EXPECT_EQ(str(s), u"%zzA");
    s = u"a\u0416%41";
    // Strict mode refuses the text and must leave it whole, because the next call works on the
    // same string.
    EXPECT_EQ(s.percentDecode_utf8(StrStore::PERCENT_STRICT), 0);
    EXPECT_EQ(s.percentDecode_utf8(StrStore::PERCENT_COUNT), 1);
    EXPECT_EQ(str(s), u"aA");
    s = u"YW%3D%3D";
    // Both %3D decode to '=', which base64 uses, so the count is 2. The '&' behind %26 is not a
    // base64 character, so strict mode turns that text down.
    EXPECT_EQ(s.percentDecode_utf8(StrStore::PERCENT_BASE64_ONLY | StrStore::PERCENT_COUNT), 2);
    EXPECT_EQ(str(s), u"YW==");
    s = u"%26";
    EXPECT_EQ(s.percentDecode_utf8(StrStore::PERCENT_BASE64_ONLY | StrStore::PERCENT_STRICT), 0);
    EXPECT_EQ(str(s), u"%26");
    s = u"%20";
    EXPECT_EQ(
        s.percentDecode_utf8(StrStore::PERCENT_BASE64_ONLY | StrStore::PERCENT_BASE64_SPACE | StrStore::PERCENT_STRICT),
        1);
    // A decoded U+FEFF is text wherever it stands: percent-encoding keeps it.
    const struct {
        const char16_t *encoded;
        std::u16string decoded;
    } marks[] = {
        {u"%EF%BB%BFabc", u"\uFEFFabc"},
        {u"%EF%BB%BF", u"\uFEFF"},
        {u"a%EF%BB%BF", u"a\uFEFF"},
        {u"%EF%BB%BF%EF%BB%BFx", u"\uFEFF\uFEFFx"},
    };
    for (const auto &m : marks) {
        s = m.encoded;
        EXPECT_EQ(s.percentDecode_utf8(0), 0) << str(s).size();
        EXPECT_EQ(str(s), m.decoded);
        StrStore back;
        // Encoding the expected text again must give the same escapes, so the mark is lost in
        // neither direction.
        back.encodeURL(m.decoded.c_str(), StrStore::URL_SPACE_AS_PERCENT);
        EXPECT_EQ(str(back), m.encoded);
    }
    // The '%' followed by only one hex digit and the '%' at the end are the two bad ones; %41 is
    // fine.
    EXPECT_EQ(StrStore(u"%4 %41 %").percentDecodeCheck(), 2);
    int len = 0;
    // len is the number of characters used beyond the first: 2 for %2f and 0 for '+'. A bad
    // sequence gives 0 as the character.
    EXPECT_EQ(StrStore::percentDecode_utf8Aux(u"%2f", &len), u'/');
    EXPECT_EQ(len, 2);
    EXPECT_EQ(StrStore::percentDecode_utf8Aux(u"+", &len), u' ');
    EXPECT_EQ(len, 0);
    EXPECT_EQ(StrStore::percentDecode_utf8Aux(u"%g1", &len), 0);

    // A space becomes '+' by default, and '/' is escaped too, so this suits a single part of a URL
    // and not a whole address.
    s.encodeURL(u"a b/\u00E9");
    EXPECT_EQ(str(s), u"a+b%2F%C3%A9");
    s.encodeURL(u"a b/\u00E9", StrStore::URL_SPACE_AS_PERCENT);
    EXPECT_EQ(str(s), u"a%20b%2F%C3%A9");
    s.encodeURL(u"-._~Az9");
    EXPECT_EQ(str(s), u"-._~Az9");
    s.encodeURL(nullptr);
    EXPECT_TRUE(s.isEmpty());
}

TEST(Coding, EscapesAndLinks)
{
    StrStore s(u"a\\tb\\\\c\\qd\\");
    // Two escapes are converted, \t and the doubled backslash. The unknown \q and the lone
    // backslash at the end stay and aren't counted.
    EXPECT_EQ(s.convertEscaped(0), 2);
    EXPECT_EQ(str(s), u"a\tb\\c\\qd\\");
    s = u"a\\tb\\'c";
    // With 1 the \t stays as two characters and only the escaped quote is converted.
    EXPECT_EQ(s.convertEscaped(1), 1);
    EXPECT_EQ(str(s), u"a\\tb'c");
    EXPECT_EQ(StrStore::translateEscapeChar(u'a'), 0x07);
    EXPECT_EQ(StrStore::translateEscapeChar(u'z'), 0);
    EXPECT_EQ(StrStore::translateEscapeChar2(u'n'), 0);

    StrStore out;
    // Success returns the address of the output and no match returns null. The space in front and
    // the letter case of the prefix don't matter.
    EXPECT_EQ(StrStore::processLink(u" JavaScript:openWindow('page.htm')", out, StrStore::LINK_OPENWINDOW), &out);
    EXPECT_EQ(str(out), u"page.htm");
    // The call is recognised, so the result isn't null, yet a one-letter target is thrown away.
    EXPECT_NE(StrStore::processLink(u"linkpage(\"x\")", out, StrStore::LINK_LINKPAGE), nullptr);
    EXPECT_TRUE(out.isEmpty()); // fewer than two characters
    EXPECT_EQ(StrStore::processLink(u"javascript:openWindow('page.htm)", out, StrStore::LINK_OPENWINDOW), nullptr);
    EXPECT_EQ(StrStore::processLink(u"http://x", out, StrStore::LINK_OPENWINDOW), nullptr);

    EXPECT_TRUE(StrStore::isURL_Old(u"HTTP://x"));
    EXPECT_FALSE(StrStore::isURL_Old(u"mailto:x"));
    EXPECT_TRUE(StrStore::isURL_Old(u"mailto:x", StrStore::URL_ANY_LINK_START));

    StrStore fragment;
    s = u"page.htm#a#b";
    // Cuts at the last '#', so each call takes one fragment off: first #b, then #a, and then 0
    // because none is left. The fragment keeps its '#'.
    EXPECT_EQ(s.chopAnchor(&fragment), 2);
    EXPECT_EQ(str(s), u"page.htm#a");
    EXPECT_EQ(str(fragment), u"#b");
    EXPECT_EQ(s.chopAnchor(), 2);
    EXPECT_EQ(s.chopAnchor(), 0);
    s = u"http://h/a?x=1/2";
    EXPECT_EQ(s.chopGetMethodStuff(), 0); // a '/' comes first from the end
    s = u"http://h/a?x=1?y";
    // Only the part from the last '?' goes, and ?x=1 stays.
    EXPECT_EQ(s.chopGetMethodStuff(), 2);
    EXPECT_EQ(str(s), u"http://h/a?x=1");

    // HTML links: a plain text is the target; an existing file becomes a file URL
    StrStore link(u"http://h/?a=1&b=\"2\"");
    link.getHTMLLink(out, true);
    EXPECT_EQ(str(out), u"<a href=\"http://h/?a=1&amp;b=&quot;2&quot;\">http://h/?a=1&amp;b=&quot;2&quot;</a>");
    link.getHTMLLink(out, false, true);
    // Only the end is compared: with these arguments the quotes in the visible text stay
    // unescaped.
    EXPECT_EQ(str(out).substr(str(out).size() - 3), u"\"2\"");
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("my page.htm"));
    QFile f(path);
    // The file has to exist before the link is built, or the path would not be turned into a file
    // URL.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    StrStore file(path.toStdU16String().c_str());
    file.getHTMLLink(out, true);
    std::u16string want = u"<a href=\"file://" +
                          QString(path).replace(QStringLiteral(" "), QStringLiteral("%20")).toStdU16String() + u"\">" +
                          path.toStdU16String() + u"</a>";
    // The space is escaped in the address but not in the visible text.
    EXPECT_EQ(str(out), want);
    s = u"/home/a.htm";
    s.convertToFileProtocol();
    EXPECT_EQ(str(s), u"file:///home/a.htm");
}

TEST(Coding, FileNamesAndFolders)
{
    StrStore ext;
    struct Case {
        const char16_t *path;
        flags_t flags;
        const char16_t *ext;
    };
    // Path form on native paths: the extension search stops at a folder separator.
    const Case cases[] = {
        {u"/dir.x/file", KyStuff::EXT_PATH, u""},
        {u"doc.pdf.de", KyStuff::EXT_SKIP_LANGUAGE | KyStuff::EXT_PATH, u"pdf"},
        {u"index.html.en", KyStuff::EXT_SKIP_LANGUAGE, u"html"},
        {u"index.html.en", 0, u"en"},
        {u"http://h/a.b/page.php?x=1.2#s.t", KyStuff::EXT_LAST_SEGMENT | KyStuff::EXT_URL, u"php"},
        {u"http://h/a.b/page", KyStuff::EXT_URL, u""},
        {u"a.tar.gz", 0, u"gz"},
        {u"noext", 0, u""},
    };
    for (const auto &c : cases) {
        KyStuff::getFileNameExtension2(ext, c.path, c.flags);
        EXPECT_EQ(str(ext), c.ext);
    }

    EXPECT_EQ(str(StrStore::appendDefaultFileExtension(u"/d/report", u"htm")), u"/d/report.htm");
    // A dot already at the end is used and not doubled.
    EXPECT_EQ(str(StrStore::appendDefaultFileExtension(u"/d/report.", u"htm")), u"/d/report.htm");
    EXPECT_EQ(str(StrStore::appendDefaultFileExtension(u"/d/report.txt", u"htm")), u"/d/report.txt");
    // The dot in the folder name is no extension, and an empty default adds no dot either.
    EXPECT_EQ(str(StrStore::appendDefaultFileExtension(u"/d.x/report", u"")), u"/d.x/report");
    QTemporaryDir dir;
    std::u16string existing = dir.filePath(QStringLiteral("plain")).toStdU16String();
    QFile f(QString::fromStdU16String(existing));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // With FILE_PATH_FORM a name that exists on disk is left alone. Without that flag the
    // extension is added although the file is there.
    EXPECT_EQ(str(StrStore::appendDefaultFileExtension(existing.c_str(), u"htm", StrStore::FILE_PATH_FORM)), existing);
    EXPECT_EQ(str(StrStore::appendDefaultFileExtension(existing.c_str(), u"htm", 0)), existing + u".htm");

    EXPECT_TRUE(StrStore(u"x.JPEG").endsWithExtension());
    EXPECT_FALSE(StrStore(u"x.txt").endsWithExtension());

    struct Chop {
        const char16_t *in;
        flags_t flags;
        const char16_t *out;
        int result;
    };
    const Chop chops[] = {
        {u"x://host/a/b/", StrStore::FILE_URL_FORM, u"x://host/a", 1},
        {u"x://host", StrStore::FILE_URL_FORM, u"x://host", 0},
        {u"x://host/", StrStore::FILE_URL_FORM, u"x://host", 0},
        {u" /docs/page.htm ", StrStore::FILE_PATH_FORM, u"/docs", 1},
        {u"/docs", StrStore::FILE_PATH_FORM, u"", 1}, // the root: what is left joins with '/' again
        {u"docs", StrStore::FILE_PATH_FORM, u"docs", 0},
        {u"a/b", 0, u"a/b", -1},
    };
    for (const auto &c : chops) {
        StrStore s(c.in);
        EXPECT_EQ(s.chopLastFileOrDir(c.flags), c.result) << str(StrStore(c.in)).size();
        EXPECT_EQ(str(s), c.out);
    }
}

TEST(Coding, ScrambledFormRoundTrips)
{
    for (const char16_t *text : {u"", u"secret", u"p\u00E4ss w\u00F6rd \U0001F600", u"a"}) {
        StrStore plain(text), scrambled, back;
        plain.scramble(scrambled);
        StrStore again;
        plain.scramble(again);
        // Equal input gives equal output, so scrambled texts can be compared with each other.
        EXPECT_EQ(str(scrambled), str(again)); // deterministic
        ErrorStore2 errors;
        EXPECT_TRUE(scrambled.isValidBase64(errors)); // printable base64
        // An empty text is found in every string, so this check makes sense only for the others.
        if (plain.isNotEmpty()) {
            EXPECT_EQ(str(scrambled).find(text), std::u16string::npos);
        }
        int status = -1;
        scrambled.unscramble(back, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(str(back), text);
    }
    StrStore back;
    int status = 0;
    // The first text isn't base64 at all. AAAA is valid but decodes to just three zero bytes, and
    // must be refused as well.
    StrStore(u"not base64!").unscramble(back, &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(back.isEmpty());
    StrStore(u"AAAA").unscramble(back, &status);
    EXPECT_NE(status, 0);
    StrStore s(u"secret"), sc;
    s.scramble(sc);
    std::u16string damaged = str(sc);
    // The replacement always differs from the old character and is a base64 letter itself. The
    // damaged text therefore still decodes, and the error has to be noticed in the decoded bytes.
    damaged[3] = damaged[3] == u'A' ? u'B' : u'A';
    StrStore(damaged.c_str()).unscramble(back, &status);
    EXPECT_NE(status, 0);
}
