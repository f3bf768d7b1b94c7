// The URL record: parse, messages and serialization, IPv6 addresses, the
// encode sets, links in text, the origin test, the shared scheme table, and
// the proxy picker.
#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/text/KyUnicode.h"
#include "base/url/KyProxyStoreClass.h"
#include "base/url/KyURL.h"

namespace {

std::string utf8(const char16_t *s) { return QString::fromUtf16(s).toStdString(); }
std::string utf8(const KyStuff::StringBase &s)
{
    // Passes the length, so the text is not cut at the first NUL as in the overload above.
    return QString::fromUtf16(s.c_str(), qsizetype(s.length())).toStdString();
}
// Lets a test print an absent part of the record; a null where text was expected fails the
// comparison instead of being dereferenced.
std::string utf8(const StrStore *s) { return s ? utf8(*s) : std::string("(null)"); }

// The error store may be null when a parse had nothing to report, which gives the same empty
// string as a store without errors. Several messages come back joined by "; " in the order they
// were added.
std::string messages(const KyURL &url)
{
    if (!url.errors || !url.errors->isError()) return "";
    StrStore text;
    url.errors->getError(text);
    return utf8(text);
}

std::string serialized(const KyURL &url, flags_t flags = 0)
{
    StrStore out;
    url.serialize(out, flags);
    return utf8(out);
}

struct ParseCase {
    const char16_t *input;
    const char16_t *base; // null: none
    // Success does not mean silence: "http:x" against an http base parses and still reports
    // "missing //".
    bool ok;
    const char *serialized; // for a failed parse: what the filled parts serialize to is not checked
    const char *messages;
};

// The edge cases of the parser, with every message each one adds.
const ParseCase ParseCases[] = {
    {u"", nullptr, false, "", "base URL not available so can't compute URL"},
    {u"x", u"about:blank", false, "", "base URL is not a relative scheme so can't compute URL"},
    {u"http://", nullptr, false, "", "host is missing"},
    {u"http:", nullptr, false, "", "missing first '/' in authority; host is missing"},
    {u"HTTP://HOST:080/a/./b/../c", nullptr, true, "http://host/a/c", ""},
    {u"http://host:8080", nullptr, true, "http://host:8080/", ""},
    {u"http://host/%2E%2e/x", nullptr, true, "http://host/x", ""},
    {u"http://host/a b", nullptr, true, "http://host/a%20b",
     "invalid space character(s) in path (use %20 for a space character)"},
    {u"http://host/a b c", nullptr, true, "http://host/a%20b%20c",
     "invalid space character(s) in path (use %20 for a space character)"},
    {u"http://host/<a>", nullptr, true, "http://host/%3Ca%3E",
     "invalid '<' character in path; invalid '>' character in path"},
    {u"http://h/?q=a b", nullptr, true, "http://h/?q=a%20b",
     "invalid space character(s) in query (encode space characters as %20 or '+')"},
    {u"mailto:x?q=a b c", nullptr, true, "mailto:x?q=a%20b%20c",
     "invalid space character(s) in query (encode space characters as %20)"},
    {u"http://h/?\u00E9#\u00E9~", nullptr, true, "http://h/?%C3%A9#%C3%A9%7E", ""},
    {u"http://[0:0:0:0:0:0:0:1]/", nullptr, true, "http://[::1]/", ""},
    {u"http://[::1]/", nullptr, true, "http://[::1]/", ""},
    {u"http://[1:0:0:2:0:0:3:4]/", nullptr, true, "http://[1::2:0:0:3:4]/", ""},
    {u"http://[1:2:3:4:5:6:7:8:9]/", nullptr, false, "", "IPv6 address has too many pieces"},
    {u"http://[::1.2.3.04]/", nullptr, false, "",
     "an IPv4 part of IPv6 address has a leading zero or is greater than 255"},
    {u"http://[::1/", nullptr, false, "", "host starts with '[' but has missing ']'"},
    {u"http://h:8a/", nullptr, false, "", "invalid character in port; fatal error"},
    {u"http://a@b@host/", nullptr, true, "http://a%40b@host/", "extra '@' in authority"},
    {u"http://u:p:q@host/", nullptr, true, "http://u:p:q@host/", ""},
    {u"h323:x", nullptr, true, "h323:x", ""},
    {u"data:text/plain,hi", nullptr, true, "", ""},
    {u"/home/u/a b#1.html", nullptr, true, "file:///home/u/a%20b%231.html", ""},
    {u"/x?y", u"http://h/a/b", true, "http://h/x?y", ""},
    {u"../c", u"http://h/a/b", true, "http://h/c", ""},
    {u"?q", u"http://h/a/b?old#f", true, "http://h/a/b?q", ""},
    {u"#g", u"http://h/a/b?old#f", true, "http://h/a/b?old#g", ""},
    {u"//other/x", u"http://h/a/b", true, "http://other/x", ""},
    {u"http:x", u"http://h/a/b", true, "http://h/a/x", "missing //"},
    {u"http://h\\a\\b", nullptr, true, "http://h/a/b",
     "invalid '\\' character at start of relative path (should be '/'); invalid backslash ('\\') character in path "
     "(should be '/')"},
    {u"http:///h/", nullptr, true, "http://h/", "encountered bad '/' or '\\' character in authority"},
    {u"http://h/a\tb", nullptr, true, "http://h/ab", "invalid TAB, LF, or CR character in path"},
    {u"http://h/%zz", nullptr, true, "http://h/%zz", "bad '%' encoding sequence in path"},
    {u"http://ex%41mple.com/", nullptr, true, "http://example.com/", ""},
    {u"http://ex%zzample.com/", nullptr, false, "", "host contains bad % encoding(s)"},
    {u"http://a^b/", nullptr, true, "http://a^b/", ""},
    {u"http://a%20b/", nullptr, false, "", "host contains invalid character"},
    {u"http://0x7f.1/", nullptr, true, "http://0x7f.1/", ""},
    {u"http://h:99999999/", nullptr, true, "http://h:99999999/", ""},
    {u"gopher://h:70/x", nullptr, true, "gopher://h/x", ""},
    // A character outside the BMP is encoded as one character; a lone surrogate as U+FFFD.
    {u"http://h/\U0001F600#\U0001F600", nullptr, true, "http://h/%F0%9F%98%80#%F0%9F%98%80",
     "invalid URL character in path; invalid URL character in path; invalid URL character(s) in fragment"},
    {u"http://h/?\xD800", nullptr, true, "http://h/?%EF%BF%BD", "invalid URL character(s) in query"},
    // "file:" without a base takes nothing; a drive letter takes nothing of the base's path.
    {u"file:", nullptr, true, "file:///", ""},
    {u"file:x", nullptr, true, "file:///x", ""},
    {u"file:c|/x", u"file:///a/b", true, "file:///c:/x", "invalid URL character in path"},
    {u"file:y", u"file:///a/b", true, "file:///a/y", ""},
    {u"file://localhost/x", nullptr, true, "file://localhost/x", ""},
    // A base whose parse failed counts as none; one with parse errors is still a base.
    {u"a", u"http://h:x/", false, "", "base URL not available so can't compute URL"},
    {u"a", u"http://h/b c", true, "http://h/a", ""},
    // Relative references keep the base's user information; empty user information is left out.
    {u"/x", u"http://u:p@h/b", true, "http://u:p@h/x", ""},
    {u"http://:@h/", nullptr, true, "http://h/", ""},
    {u"/x", u"file://server/share/a", true, "file://server/x", ""},
    // A host name is lowered and keeps its final dot.
    {u"http://WWW.Ex-1.ORG./", nullptr, true, "http://www.ex-1.org./", ""},
    {u"http://A.B:81?q", nullptr, true, "http://a.b:81/?q", ""},
    {u"http://H?q", nullptr, true, "http://h/?q", ""},
    // Plain segments and query runs go straight in; what follows a unit that needs encoding still is encoded.
    {u"http://h/a/b/c d/e/", nullptr, true, "http://h/a/b/c%20d/e/",
     "invalid space character(s) in path (use %20 for a space character)"},
    {u"http://h/a/.%2E/b/./", nullptr, true, "http://h/b/", ""},
    {u"http://h/a?x=1&y=2 3&z=\u00E9#f", nullptr, true, "http://h/a?x=1&y=2%203&z=%C3%A9#f",
     "invalid space character(s) in query (encode space characters as %20 or '+')"},
};

TEST(KyURL, ParseTable)
{
    for (const ParseCase &c : ParseCases) {
        SCOPED_TRACE(utf8(c.input));
        KyURL base;
        if (c.base) base.parse(c.base);
        KyURL url;
        EXPECT_EQ(url.parse(c.input, c.base ? &base : nullptr), c.ok);
        // A failed parse may leave some parts filled, so the serialized column means nothing for
        // it. The messages are compared either way.
        if (c.ok) {
            EXPECT_EQ(serialized(url), c.serialized);
        }
        EXPECT_EQ(messages(url), c.messages);
    }
}

// The length rules at their edges: labels of 63 and names of 253 units
// pass (a final dot not counted), one more fails.
TEST(KyURL, HostNameLengthLimits)
{
    const std::u16string label63(63, u'a');
    // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 units, the longest name allowed, with each label within
    // its own limit.
    const std::u16string name253 = label63 + u"." + label63 + u"." + label63 + u"." + std::u16string(61, u'c');
    // Each failing row breaks one rule only. Adding "a" to a 63-unit label makes a short name with
    // a label of 64; adding "c" to the long name makes 254 units while its last label has just 62.
    const struct {
        std::u16string host;
        bool ok;
        const char *messages;
    } cases[] = {
        {label63 + u".com", true, ""},
        {u"x." + label63 + u"a", false, "domain contains a label greater than 63 characters"},
        {name253, true, ""},
        {name253 + u".", true, ""},
        {name253 + u"c", false, "domain length (excluding root label and its dot) exceeds 253 characters"},
    };
    for (const auto &c : cases) {
        const std::u16string input = u"http://" + c.host + u"/";
        SCOPED_TRACE(utf8(StrStore(input.c_str())));
        KyURL url;
        EXPECT_EQ(url.parse(input.c_str()), c.ok);
        if (c.ok) {
            // The hosts are lower case and the input ends in "/", so a correct result is the input
            // itself.
            EXPECT_EQ(serialized(url), utf8(StrStore(input.c_str())));
        }
        EXPECT_EQ(messages(url), c.messages);
    }
}

// Reads the record's fields directly, and parses into the same object several times, so each parse
// must also clear what the one before left behind.
TEST(KyURL, RecordFields)
{
    KyURL url;
    ASSERT_TRUE(url.parse(u"HTTP://User:Pw@HOST:080/a/./b/../c?q#f"));
    EXPECT_EQ(utf8(url.scheme), "http");
    EXPECT_EQ(utf8(url.username), "User");
    EXPECT_EQ(utf8(url.password), "Pw");
    EXPECT_EQ(utf8(url.host), "host");
    // Compares the pointers, not the text: after this parse both fields refer to one string.
    // setHost with capitals makes them differ.
    EXPECT_EQ(url.lowerhost, url.host);
    ASSERT_NE(url.port, nullptr);
    // 080 is the default port of http, so the string is present but empty. A null pointer and an
    // empty string are different states here.
    EXPECT_TRUE(url.port->isEmpty());
    ASSERT_NE(url.path, nullptr);
    // Checked before the two reads below: "." adds no segment and ".." takes "b" away, which
    // leaves "a" and "c".
    ASSERT_EQ(url.path->inarray, 2u);
    EXPECT_EQ(utf8(url.path->at_Fast(0)), "a");
    EXPECT_EQ(utf8(url.path->at_Fast(1)), "c");
    EXPECT_EQ(utf8(url.query), "q");
    EXPECT_EQ(utf8(url.fragment), "f");
    EXPECT_TRUE(url.flags & KyURL::FLAG_RELATIVE);
    // The two flags remove the query and the fragment and nothing else; the user information stays
    // in the text.
    EXPECT_EQ(serialized(url, KyURL::SERIALIZE_NO_FRAGMENT | KyURL::SERIALIZE_NO_QUERY), "http://User:Pw@host/a/c");

    // No '@': no user name; an empty query and fragment are present, not absent.
    ASSERT_TRUE(url.parse(u"http://h:8080?#"));
    // Null although the earlier parse of this object had set "User".
    EXPECT_EQ(url.username, nullptr);
    EXPECT_EQ(utf8(*url.port), "8080");
    // An empty query and fragment keep their '?' and '#', and the path that was left out becomes
    // "/".
    EXPECT_EQ(serialized(url), "http://h:8080/?#");

    ASSERT_TRUE(url.parse(u"h323:x?y"));
    EXPECT_EQ(utf8(url.scheme), "h323");
    EXPECT_EQ(utf8(url.schemedata), "x");
    EXPECT_FALSE(url.flags & KyURL::FLAG_RELATIVE);
    // A scheme that is not relative, such as this one, has no default port to report.
    EXPECT_EQ(url.getDefaultPort(), nullptr);

    // Parts filled before a failure stay.
    EXPECT_FALSE(url.parse(u"http://h:1x/"));
    EXPECT_EQ(utf8(url.host), "h");
    EXPECT_FALSE(url.parse(nullptr));
    // A null input fails but still resets the record: the scheme of the parse before it is gone.
    EXPECT_EQ(url.scheme, nullptr);
}

// Follows one record through its setters. The order matters, since each expectation includes the
// changes made before it.
TEST(KyURL, SettersAndHostCase)
{
    KyURL url;
    ASSERT_TRUE(url.parse(u"http://h/a"));
    // Keeps the capitals in host and puts a lowered copy in lowerhost. Serialization uses the
    // lowered one unless SERIALIZE_HOST_AS_PARSED asks for the other.
    url.setHost(u"MiXed.Example");
    EXPECT_EQ(utf8(url.host), "MiXed.Example");
    EXPECT_EQ(utf8(url.lowerhost), "mixed.example");
    EXPECT_EQ(serialized(url), "http://mixed.example/a");
    EXPECT_EQ(serialized(url, KyURL::SERIALIZE_HOST_AS_PARSED), "http://MiXed.Example/a");
    url.setPort(u"81");
    url.setQuery(u"x=1");
    // Adds a segment after the existing ones, so "/a" becomes "/a/b".
    url.appendPath(u"b");
    EXPECT_EQ(serialized(url), "http://mixed.example:81/a/b?x=1");
    // Null takes the part away altogether, where an empty string would leave a bare '?'.
    url.setQuery(nullptr);
    url.setHost(nullptr);
    // Clearing the host must clear its lowered form too, or serialization would go on showing the
    // old name.
    EXPECT_EQ(url.lowerhost, nullptr);

    KyURL copy;
    ASSERT_TRUE(copy.parse(u"http://o/"));
    // Hands over the path of another record. Clearing it in url on the next line must leave copy's
    // path intact, so ownership cannot rest with url alone.
    copy.setPath(url.path);
    url.setPath(nullptr);
    EXPECT_EQ(serialized(copy), "http://o/a/b");
    // Only the port set earlier is left: a null host gives nothing before ":81", and a null path
    // still gives "/".
    EXPECT_EQ(serialized(url), "http://:81/");

    copy.shrink_to_fit();
    // The extra unit is the room for the terminator.
    EXPECT_EQ(copy.host->capacity(), copy.host->length() + 1);
    EXPECT_EQ(serialized(copy), "http://o/a/b");

    // An empty message adds nothing, otherwise the joined text would begin with "; ".
    url.addParseError(u"");
    url.addParseError(u"first");
    url.addParseError(u"second");
    EXPECT_EQ(messages(url), "first; second");
    // Replaces the whole list, where addParseError extends it.
    url.setParseError(u"only");
    EXPECT_EQ(messages(url), "only");
    EXPECT_EQ(url.errors->number, ErrorStore2::TextOnlyNumber);
}

// Several checks reuse one output string, so they also show which calls replace its text and which
// add to it.
TEST(KyURL, StaticHelpers)
{
    StrStore out;
    // Parses and serializes in one call. The scheme and host are lowered, but "%7e" keeps its
    // small hex letter and is not decoded.
    EXPECT_TRUE(KyURL::serialize(out, u"HTTP://H/%7e"));
    EXPECT_EQ(utf8(out), "http://h/%7e");
    // False although the URL parses, since a data: URL serializes to nothing. The next line is
    // false because a relative text has no base here.
    EXPECT_FALSE(KyURL::serialize(out, u"data:,x"));
    EXPECT_FALSE(KyURL::serialize(out, u"nothing"));

    KyURL data;
    ASSERT_TRUE(data.parse(u"DATA:x"));
    // Starts at a value the call must overwrite, so the equality below proves that all of it was
    // written and not just the two bits set.
    unsigned status = 99;
    data.serialize(out, 0, &status);
    EXPECT_EQ(status, KyURL::STATUS_DATA_URL | KyURL::STATUS_EMPTY);
    // The string held text from the calls above, so this also shows that serialize clears it
    // first.
    EXPECT_TRUE(out.isEmpty());

    EXPECT_TRUE(KyURL::isAbsolute(u"HTTPS:x"));
    EXPECT_TRUE(KyURL::isAbsolute(u"gopher:"));
    // Having a scheme is not enough: mailto is not one of the relative schemes. The colon is
    // needed too, which is why plain "http" is refused.
    EXPECT_FALSE(KyURL::isAbsolute(u"mailto:x"));
    EXPECT_FALSE(KyURL::isAbsolute(u"http"));
    EXPECT_FALSE(KyURL::isAbsolute(nullptr));

    // A host with colons is put in brackets. Without HOST_APPEND the old text is replaced; with it
    // "h" goes after "[::1]".
    KyURL::serialize_host(out, u"::1");
    EXPECT_EQ(utf8(out), "[::1]");
    KyURL::serialize_host(out, u"h", KyURL::HOST_APPEND);
    EXPECT_EQ(utf8(out), "[::1]h");

    // The '%' of the file name must become "%25", or the way back would read "%.t" as an escape.
    // The round trip below gives the same path again.
    EXPECT_TRUE(KyURL::createUrlFromPath(out, u"/tmp/a b%.txt"));
    EXPECT_EQ(utf8(out), "file:///tmp/a%20b%25.txt");
    EXPECT_TRUE(KyURL::createPathFromUrl(out));
    EXPECT_EQ(utf8(out), "/tmp/a b%.txt");
    StrStore web(u"http://h/x");
    // Converts in place, so a URL that is not a file must be refused without touching the text.
    EXPECT_FALSE(KyURL::createPathFromUrl(web));
    EXPECT_EQ(utf8(web), "http://h/x");
    EXPECT_FALSE(KyURL::createUrlFromPath(out, u"relative"));
    // A relative path has no file URL, and the output is emptied so that no old text passes for a
    // result.
    EXPECT_TRUE(out.isEmpty());
}

// Names are converted label by label where that cannot change the answer:
// every name gives what the whole-name conversion gives, success or failure,
// also the second time (from the per-thread label cache).
TEST(KyURL, DomainToAsciiMatchesWholeNameConversion)
{
    // Chosen for where splitting at '.' could go wrong. U+FF0E is itself mapped to a dot, so one
    // label becomes two. U+00AD is mapped to nothing and leaves an empty label. The Arabic names
    // bring in the rules for right-to-left text, the doubled and leading dots give empty labels,
    // and "café" twice in one name meets the cache within a single call.
    const char16_t *const names[] = {u"www.M\u00fcnchen.DE",
                                     u"stra\u00dfe.example",
                                     u"a.\u4f8b\u3048.b.",
                                     u"\u4f8b\u3048",
                                     u"x.caf\u00e9.y.caf\u00e9",
                                     u"a\uff0eb.c",
                                     u"a\uff0e.b",
                                     u"\uff0ea.b",
                                     u"a.\u00ad.b",
                                     u"ex.\u0639\u0631\u0628\u064a",
                                     u"\u0639\u0631\u0628\u064a.\u0639\u0631\u0628\u064a",
                                     u"a..\u00e9",
                                     u"\u00e9..",
                                     u".\u00e9",
                                     u"\u00e9.\U0001f600",
                                     u"\u00e9.\u2028",
                                     u"\u00e9.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    for (int pass = 0; pass < 2; ++pass) {
        for (const char16_t *name : names) {
            SCOPED_TRACE(utf8(name));
            StrStore ours, whole;
            // Fresh for each name, so messages do not pile up. The calls create the objects only
            // when needed and the test owns them: both are deleted below, where null is harmless.
            ErrorStore2 *ourErrors = nullptr, *wholeErrors = nullptr;
            const bool ok = KyURL::domainToASCII(ours, name, &ourErrors);
            const bool wholeOk = KyUnicode::toASCII(whole, name, false, true, 0, &wholeErrors);
            EXPECT_EQ(ok, wholeOk);
            // After a failure the output text is not compared; the messages below must match in
            // both cases.
            if (wholeOk) {
                EXPECT_EQ(utf8(ours), utf8(whole));
            }
            StrStore a, b;
            if (ourErrors) ourErrors->getError(a);
            if (wholeErrors) wholeErrors->getError(b);
            EXPECT_EQ(utf8(a), utf8(b));
            delete ourErrors;
            delete wholeErrors;
        }
    }
}

TEST(KyURL, EncodeSetsAndCodePoints)
{
    struct {
        // A single UTF-16 unit, so a surrogate here is always alone and becomes U+FFFD, the bytes
        // EF BF BD.
        char16_t c;
        // 0 is the default set. The simple set encodes less: it leaves the space raw, though it
        // still encodes '~'.
        unsigned mode;
        const char *out;
    } const cases[] = {
        {u'a', 0, "a"},
        {u' ', 0, "%20"},
        {u' ', KyURL::ENCODE_SIMPLE_SET, " "},
        {u'#', 0, "%23"},
        {u'?', 0, "%3F"},
        {u'`', 0, "%60"},
        {u'~', KyURL::ENCODE_SIMPLE_SET, "%7E"},
        {u'{', 0, "{"},
        {0x1F, 0, "%1F"},
        {0xE9, 0, "%C3%A9"},
        {0xD800, 0, "%EF%BF%BD"},
        {0, 0, ""},
    };
    for (const auto &c : cases) {
        StrStore out;
        KyURL::appendPercentEncoded(c.c, out, c.mode);
        EXPECT_EQ(utf8(out), c.out) << int(c.c);
    }
    // The simple set leaves a space alone but must still encode the control characters around the
    // printable range.
    for (char16_t c : {char16_t(0x0A), char16_t(0x7F)}) {
        StrStore out;
        KyURL::appendPercentEncoded(c, out, KyURL::ENCODE_SIMPLE_SET);
        EXPECT_EQ(utf8(out), c == 0x0A ? "%0A" : "%7F");
    }

    // Values on the accepted side of each edge: 00A0 follows the control characters, FDCF and FDF0
    // enclose the noncharacter block, and 10FFFD comes just before the last noncharacters.
    for (char32_t c : {U'!', U'~', U'_', U'/', U'\u00A0', U'\uFDCF', U'\uFDF0', U'\uFFFD', U'\U00010000', U'\U000E1000',
                       U'\U0010FFFD'})
        EXPECT_TRUE(KyURL::isURLcodepointAux(c)) << std::hex << unsigned(c);
    // ASCII letters and digits are refused here although they may stand in a URL, so a caller must
    // test for those first.
    for (char32_t c : {U'a', U'0', U'"', U'%', U'#', U' ', U'\u009F', char32_t(0xD800), U'\uFDD0', U'\uFFFE',
                       U'\U0001FFFE', U'\U000E0000', U'\U000E0FFF', char32_t(0x110000)})
        EXPECT_FALSE(KyURL::isURLcodepointAux(c)) << std::hex << unsigned(c);
}

TEST(KyIPv6Address, ParseFailuresAndSerialization)
{
    struct {
        const char16_t *text;
        const char *result; // canonical form, or the failure's message
    } const cases[] = {
        {u"::", "::"},
        {u"1::", "1::"},
        {u"::1", "::1"},
        {u"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
        {u"1:0:2:0:3:0:4:0", "1:0:2:0:3:0:4:0"},
        {u"ABCD:EF01::", "abcd:ef01::"},
        {u"::ffff:192.168.0.1", "::ffff:c0a8:1"},
        {u"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        {u"", "IPv6 address does not have 8 pieces"},
        {u":1::", "IPv6 address starts with \":\" instead of \"::\""},
        {u"1:2:3:4:5:6:7:8:9", "IPv6 address has too many pieces"},
        {u"1:2:3:4:5:6:7:1.2.3.4", "IPv6 address has too many pieces"},
        {u"1::2::3", "IPv6 address has invalid ':' character"},
        {u"::.1.2.3", "IPv6 address has invalid '.' character"},
        {u"1:2:", "IPv6 address has invalid ':' at end"},
        {u"12345::", "IPv6 address has invalid character"},
        {u"::g", "IPv6 address has invalid character"},
        {u"::1.x.3.4", "IPv6 address has invalid character where ASCII digit expected"},
        {u"::1.256.3.4", "an IPv4 part of IPv6 address has a leading zero or is greater than 255"},
        {u"::1.2.3", "IPv4 part of IPv6 address does not have enough dots"},
        {u"::1.2.3.", "IPv4 part of IPv6 address does not have enough dots"},
        {u"::1.2.3.4x", "parse error in IPv4 part of IPv6 address"},
        {u"1:2:3", "IPv6 address does not have 8 pieces"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(utf8(c.text));
        KyIPv6Address a;
        ErrorStore2 *errors = nullptr;
        StrStore out;
        // Either branch writes to the same string, so one column serves both outcomes. A failure
        // without a message would leave it empty and fail the row.
        if (KyIPv6Address::parse(a, c.text, &errors))
            KyIPv6Address::serialize(out, a);
        else if (errors)
            errors->getError(out);
        EXPECT_EQ(utf8(out), c.result);
        // The parser hands the error object over to the caller, so each round must free its own.
        delete errors;
    }
    // Starts with text to prove that serialize replaces it; the last call shows that an invalid
    // address empties the string.
    StrStore out(u"old");
    KyIPv6Address::serialize(out, u"::1", KyIPv6Address::SERIALIZE_BRACKETS);
    EXPECT_EQ(utf8(out), "[::1]");
    KyIPv6Address::serialize(out, u"nope");
    EXPECT_TRUE(out.isEmpty());
}

// linkLinksEx rewrites the string in place, and the text around each link must come through
// unchanged.
TEST(KyURL, LinksInText)
{
    struct {
        const char16_t *text;
        // LINK_ESCAPE_HREF changes '&' in the attribute only; the visible text keeps it raw.
        flags_t flags;
        const char *result;
    } const cases[] = {
        {u"See http://x.org/a. Done", 0, "See <a href=\"http://x.org/a\">http://x.org/a</a>. Done"},
        {u"(HTTPS://x.org/a?b=1&c#f#g)", 0, "(<a href=\"HTTPS://x.org/a?b=1&c#f\">HTTPS://x.org/a?b=1&c#f</a>#g)"},
        {u"http://x/%41%zz", 0, "<a href=\"http://x/%41\">http://x/%41</a>%zz"},
        {u"a http:// b", 0, "a http:// b"},
        {u"http://a, https://b;", 0, "<a href=\"http://a\">http://a</a>, <a href=\"https://b\">https://b</a>;"},
        {u"http://a?x&y", KyURL::LINK_ESCAPE_HREF, "<a href=\"http://a?x&amp;y\">http://a?x&y</a>"},
        {u"http://a", KyURL::LINK_NEW_WINDOW,
         "<a href=\"http://a\" title=\"Opens in new window\" target=\"_blank\">http://a</a>"},
        {u"no links", 0, "no links"},
    };
    for (const auto &c : cases) {
        StrStore text(c.text);
        KyURL::linkLinksEx(text, c.flags);
        EXPECT_EQ(utf8(text), c.result);
    }
    const char16_t *text = u"x http://a.b/c). y";
    const char16_t *last = nullptr;
    EXPECT_EQ(KyURL::getLinkStartIndex(text, 0, &last), 2);
    EXPECT_EQ(*last, u')'); // only one closing unit is left out
    EXPECT_EQ(KyURL::getLinkStartIndex(text, 3, &last), -1);
    // The text has 18 units, so a start beyond its end must give -1 without reading there.
    EXPECT_EQ(KyURL::getLinkStartIndex(text, 100, &last), -1);
}

TEST(KyURL, OriginAndPathPrefix)
{
    // The prefix must end at a segment boundary: "/private" covers "/private/a" but not
    // "/privateer". Port 443 equals no port for https, hosts are compared whole and without regard
    // to case, and an empty, null or unparsable prefix matches nothing. The file and mailto rows
    // fail even against themselves.
    struct {
        const char16_t *url;
        const char16_t *prefix;
        bool matches;
    } const cases[] = {
        {u"https://h/private/a", u"https://h/private/", true},
        {u"https://h/private", u"https://h/private", true},
        {u"https://h/private/a", u"https://h/private", true},
        {u"https://h/privateer", u"https://h/private", false},
        {u"https://H:443/x", u"https://h/", true},
        {u"https://h:444/x", u"https://h/", false},
        {u"http://h/x", u"https://h/", false},
        {u"https://h.example/x", u"https://h/", false},
        {u"https://h/x", u"", false},
        {u"https://h/x", nullptr, false},
        {u"https://h/x", u"not a url", false},
        {u"file:///x", u"file:///", false},
        {u"mailto:a@h", u"mailto:a@h", false},
    };
    for (const auto &c : cases) {
        KyURL url;
        ASSERT_TRUE(url.parse(c.url));
        EXPECT_EQ(url.matchesOriginAndPathPrefix(c.prefix), c.matches)
            << utf8(c.url) << " / " << (c.prefix ? utf8(c.prefix) : "(null)");
    }
}

// Threads parse at the same time while new schemes are being added to the shared table. The test
// looks for wrong results and for two copies of one scheme string.
TEST(KyURL, SchemeTableIsSharedAcrossThreads)
{
    constexpr int Threads = 8;
    constexpr int Rounds = 200;
    // Each text is already in serialized form, so it doubles as its own expected result. The two
    // "x-own" schemes are first met by several threads at about the same moment.
    const char16_t *inputs[] = {u"http://a/", u"https://b/", u"x-own-1:z", u"x-own-2:z", u"ftp://c/", u"mailto:q"};
    std::vector<std::thread> workers;
    // Written by all the workers, so it has to be atomic.
    std::atomic<int> failures{0};
    // Sized before the threads start, with one slot for each, so the writes need no lock and cause
    // no reallocation.
    std::vector<const StrStore *> seen(Threads);
    for (int t = 0; t < Threads; ++t) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the workers, which are joined below.
        workers.emplace_back([&, t] {
            for (int r = 0; r < Rounds; ++r) {
                for (const char16_t *in : inputs) {
                    KyURL url;
                    StrStore out;
                    if (!url.parse(in) || utf8(url.serialize(out)) != utf8(in)) ++failures;
                }
                // A scheme no other thread uses, interned while the others read the table.
                StrStore own(u"t-");
                own << uint64_t(t) << u":x";
                KyURL url;
                if (!url.parse(own.c_str())) ++failures;
            }
            KyURL url;
            url.parse(u"x-own-1:z");
            // The local URL ends with the thread, but the scheme string belongs to the table. The
            // test only compares the pointers.
            seen[size_t(t)] = url.scheme;
        });
    }
    // Must come before the reads of seen below; joining makes the threads' writes visible here.
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    for (const StrStore *s : seen)
        EXPECT_EQ(s, seen[0]); // one interned string for every thread
}

TEST(KyURL, SchemesAfterTheTableIsEmptied)
{
    // A parse right after the table is emptied must not reuse a scheme text it no longer holds.
    for (int round = 0; round < 2; ++round) {
        KyURL web;
        ASSERT_TRUE(web.parse(u"http://h/a"));
        EXPECT_EQ(utf8(web.scheme), "http");
        EXPECT_TRUE(web.flags & KyURL::FLAG_RELATIVE);
        KyURL mail;
        ASSERT_TRUE(mail.parse(u"mailto:q"));
        EXPECT_EQ(utf8(mail.scheme), "mailto");
        EXPECT_FALSE(mail.flags & KyURL::FLAG_RELATIVE);
        // Empties the table while web and mail are still in scope, so their destructors run
        // afterwards and must not need it.
        KyURL::exiting();
    }
    KyURL again;
    ASSERT_TRUE(again.parse(u"HTTP://h/"));
    EXPECT_EQ(serialized(again), "http://h/");
}

TEST(KyProxyStoreClass, PicksTheEntryForTheUrl)
{
    // A setting without '=' serves all schemes, file included. Otherwise entries are split at ';'
    // and picked by scheme, and an entry without a scheme, such as " c:3 ", is the fallback for
    // the rest, with its spaces trimmed. An empty URL takes the http entry. An entry with no name
    // before '=' matches nothing.
    struct {
        const char16_t *setting;
        const char16_t *url;
        bool found;
        const char *host;
        // -1 means that no port was given, while a port that is not a number, as in "a:x", gives
        // 0.
        int port;
    } const cases[] = {
        {u"proxy:3128", u"http://x/", true, "proxy", 3128},
        {u"proxy:3128", u"file:///x", true, "proxy", 3128},
        {u"proxy", u"https://x/", true, "proxy", -1},
        {u"http=a:1;https=b:2", u"http://x/", true, "a", 1},
        {u"http=a:1;https=b:2", u"HTTPS://x/", true, "b", 2},
        {u"http=a:1;https=b:2", u"ftp://x/", false, "", -1},
        {u"http=a:1;https=b:2; c:3 ", u"ftp://x/", true, "c", 3},
        {u"http=a:1;https=b:2", u"file:///x", false, "", -1},
        {u"http=a:1", u"", true, "a", 1},
        {u"http=a", u"http://x/", true, "a", -1},
        {u"http=a:x", u"http://x/", true, "a", 0},
        {u"", u"http://x/", false, "", -1},
        {nullptr, u"http://x/", false, "", -1},
        {u"=a:1", u"http://x/", false, "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting ? utf8(c.setting) : "(null)");
        KyProxyStoreClass store;
        // Set by hand so that rows without a match or without a port have a known value to
        // compare.
        store.port = KyProxyStoreClass::NoPort;
        EXPECT_EQ(store.getProxy(c.setting, c.url), c.found);
        // A row without a match must leave host null, which is shown as an empty string.
        EXPECT_EQ(store.host ? utf8(*store.host) : "", c.host);
        EXPECT_EQ(store.port, c.port);
    }
}

} // namespace
