// The URL parser against the URL Standard's test data (urltestdata.json from
// the system's librust-url-dev package, read in place).  Each row is parsed
// against its base and serialised.  Our parser differs from the current
// standard on purpose in seven classes; each class is a predicate judged on
// the row's input and base only.  Outside the classes a row must give the
// file's href exactly, or fail where the file fails; inside them a table
// gives our answer for chosen rows, and the rest are counted.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdio>
#include <optional>

#include "base/url/KyURL.h"

namespace {

// The values are also indexes into Predicates and the per-class counters, and their order is a
// priority, because classOf returns the first class that matches. A new class goes before
// ClassCount, with its predicate at the same position in the array.
enum DiffClass {
    NoClass = 0,
    DataUrl = 1,         // "data:" keeps only its scheme
    OuterSpaceOrTab = 2, // outer spaces and controls kept; TAB, LF, CR handled state by state
    OtherScheme = 3,     // schemes other than the seven are scheme data; gopher is relative
    HostRules = 4,       // strict decoding, no IPv4 numbers, IDNA 2003, our invalid host characters, localhost
    PortUnbounded = 5,   // ports without an upper bound
    EncodeSets = 6,      // our encode sets for paths, fragments, queries and user information
    DriveLetters = 7,    // drive letters beyond our two rules
    ClassCount = 8,
};

struct Row {
    QString input;
    QString base; // empty: none
    bool failure = false;
    QString href;
};

// Tries the matching directories in descending name order, compared as text, and returns the first
// that holds the file. The pattern also matches other crates whose names start with "url-", hence
// the check that the file exists. A null string means not found, and both tests stop on it.
QString findTestData()
{
    const QDir registry(QStringLiteral("/usr/share/cargo/registry"));
    const QStringList crates = registry.entryList({QStringLiteral("url-*")}, QDir::Dirs, QDir::Name | QDir::Reversed);
    for (const QString &crate : crates) {
        const QString path = registry.filePath(crate + QStringLiteral("/tests/urltestdata.json"));
        if (QFile::exists(path)) return path;
    }
    return {};
}

// A file that cannot be opened or is not a JSON array gives an empty vector instead of an error,
// so callers must check that rows arrived.
std::vector<Row> loadRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<Row> rows;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array()) {
        if (!v.isObject()) continue; // comments
        const QJsonObject o = v.toObject();
        Row r;
        // Missing or null keys read as an empty string or false. A row without "failure" is
        // therefore expected to succeed, and a null base becomes "no base".
        r.input = o.value(QStringLiteral("input")).toString();
        r.base = o.value(QStringLiteral("base")).toString();
        r.failure = o.value(QStringLiteral("failure")).toBool();
        r.href = o.value(QStringLiteral("href")).toString();
        rows.push_back(r);
    }
    return rows;
}

// The pointer belongs to the QString and is good only while that string lives unchanged; do not
// pass a temporary whose pointer is kept.
const char16_t *wide(const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); }

// Our answer: the serialization, or nothing for a failed parse.
std::optional<QString> ourAnswer(const Row &row)
{
    KyURL base;
    // A base that does not parse is treated like a missing one, so an absolute input can still
    // succeed while a relative one fails.
    const bool haveBase = !row.base.isEmpty() && base.parse(wide(row.base));
    KyURL url;
    // Failure must stay distinct from an empty string: a data: URL parses and then serializes to
    // nothing.
    if (!url.parse(wide(row.input), haveBase ? &base : nullptr)) return std::nullopt;
    StrStore out;
    url.serialize(out);
    return QString::fromUtf16(out.c_str(), qsizetype(out.length()));
}

// ---- the row's parts, read from its text the way a person would ----------

const QStringList SpecialSchemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                    QStringLiteral("file"), QStringLiteral("ws"),    QStringLiteral("wss")};

QString schemeOf(const QString &text)
{
    if (text.isEmpty() || !(text[0].isLetter() && text[0].unicode() < 0x80)) return {};
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':') return text.left(i).toLower();
        // The ASCII test is needed because isLetterOrNumber also accepts letters and digits of
        // other scripts.
        if (!((c < 0x80 && text[i].isLetterOrNumber()) || c == u'+' || c == u'-' || c == u'.')) return {};
    }
    return {};
}

// Raw text, neither decoded nor lowered except for the scheme. Without an authority, userinfo,
// host and port stay empty and everything before '?' and '#' is in path.
struct Parts {
    QString scheme; // the scheme the row is parsed under (the input's, else the base's)
    bool hasAuthority = false;
    QString userinfo, host, port, path, query, fragment;
};

Parts partsOf(const Row &row)
{
    Parts p;
    const QString own = schemeOf(row.input);
    const QString baseScheme = schemeOf(row.base);
    p.scheme = own.isEmpty() ? baseScheme : own;
    QString rest = own.isEmpty() ? row.input : row.input.mid(own.size() + 1);
    // The fragment goes first because a '?' after '#' belongs to it. Both go before the authority
    // is read, so that a '/' or '@' inside a query is not mistaken for a delimiter.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        p.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        p.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    qsizetype slashes = 0;
    while (slashes < rest.size() && (rest[slashes] == u'/' || rest[slashes] == u'\\'))
        ++slashes;
    // Special schemes read an authority after any slashes, unless the input
    // is relative to a base of the same scheme and has fewer than two.
    const bool special = SpecialSchemes.contains(p.scheme);
    // "http:x" against an http base is the relative path "x", but against about:blank it names the
    // host "x". An input without a scheme always counts as the same.
    const bool sameAsBase = own.isEmpty() || own == baseScheme;
    p.hasAuthority = special && (slashes >= 2 || (!sameAsBase && p.scheme != QStringLiteral("file")));
    if (!p.hasAuthority) {
        p.path = rest;
        return p;
    }
    rest = rest.mid(slashes);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'\\')
        ++end;
    QString authority = rest.left(end);
    p.path = rest.mid(end);
    // The last '@' divides, so "a@b@host" has the user information "a@b". hasEncodeSetDifference
    // relies on finding that inner '@'.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        p.userinfo = authority.left(at);
        authority = authority.mid(at + 1);
    }
    // An address in brackets holds colons of its own, so the port is looked for only after ']':
    // "[::1]:80" gives host "[::1]" and port "80". Without a ']' the whole rest is the host.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        p.host = close < 0 ? authority : authority.left(close + 1);
        if (close >= 0 && authority.mid(close + 1).startsWith(u':')) p.port = authority.mid(close + 2);
    } else {
        const qsizetype colon = authority.indexOf(u':');
        p.host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) p.port = authority.mid(colon + 1);
    }
    return p;
}

bool anyOf(const QString &text, const char16_t *chars)
{
    for (const char16_t *c = chars; *c; ++c)
        if (text.contains(QChar(*c))) return true;
    return false;
}

// ---- the seven classes -----------------------------------------------------

bool isDataUrl(const Row &row)
{
    // A relative input takes its scheme from the base, so "#x" against a data: base belongs here
    // too.
    return row.input.startsWith(QStringLiteral("data:"), Qt::CaseInsensitive) ||
           (schemeOf(row.input).isEmpty() && schemeOf(row.base) == QStringLiteral("data"));
}

bool hasOuterSpaceOrTab(const Row &row)
{
    const QString &s = row.input;
    // The empty test must come first, since front and back need at least one character. Values up
    // to 0x20 are the control characters and the space. TAB, LF and CR count anywhere in the
    // input, and the base is not looked at.
    return (!s.isEmpty() && (s.front().unicode() <= 0x20 || s.back().unicode() <= 0x20)) || anyOf(s, u"\t\n\r");
}

bool hasOtherScheme(const Row &row)
{
    const QString own = schemeOf(row.input);
    const QString scheme = own.isEmpty() ? schemeOf(row.base) : own;
    // True as well when neither input nor base has a scheme, because the empty string is not in
    // the list.
    return !SpecialSchemes.contains(scheme);
}

bool isNumericLabel(const QString &label)
{
    if (label.isEmpty()) return false;
    // The prefix alone decides, so "0xyz" is numeric here too.
    if (label.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) return true;
    for (QChar c : label)
        if (!c.isDigit()) return false;
    return true;
}

// Addresses in brackets are left to the exact comparison. The remaining tests work on the raw
// host, so an encoded letter such as "%41" already counts as a difference through its '%'.
bool hasHostRuleDifference(const Row &row)
{
    const Parts p = partsOf(row);
    if (!p.hasAuthority || p.host.startsWith(u'[')) return false;
    const QString &h = p.host;
    if (p.scheme == QStringLiteral("file") && h.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    for (QChar c : h) {
        const char16_t u = c.unicode();
        const bool plain = (u < 0x80 && c.isLetterOrNumber()) || u == u'-' || u == u'.' || u == u'_';
        if (!plain) return true; // '%', non-ASCII, and characters the two rule sets judge differently
    }
    const QStringList labels = h.split(u'.');
    for (const QString &label : labels)
        if (label.startsWith(QStringLiteral("xn--"), Qt::CaseInsensitive) || label.size() > 63) return true;
    // Empty labels and IPv4 number forms (the last non-empty label numeric).
    if (h.contains(QStringLiteral("..")) || h.startsWith(u'.') || h.endsWith(u'.')) return true;
    // A final dot has returned above, so the last label is not an empty one after a dot.
    // "192.0x00A80001" is numeric by its last label; "1.example" is not.
    return !labels.isEmpty() && isNumericLabel(labels.back());
}

// Compares digits as text, so a port of any length cannot overflow. Leading zeros are removed
// first: "00065536" becomes "65536", which has five digits and sorts above "65535", while "080"
// becomes "80". With equal lengths, text order is number order.
bool hasLargePort(const Row &row)
{
    const Parts p = partsOf(row);
    if (!p.hasAuthority || p.port.isEmpty()) return false;
    qsizetype digits = 0;
    while (digits < p.port.size() && p.port[digits].isDigit())
        ++digits;
    QString number = p.port.left(digits);
    // Keeps one digit, so "000" becomes "0" and not an empty string.
    while (number.size() > 1 && number.startsWith(u'0'))
        number.remove(0, 1);
    return number.size() > 5 || (number.size() == 5 && number > QStringLiteral("65535"));
}

// Looks for the raw characters only; an input that already says "%7E" does not match. Which
// characters count depends on the part, so a '~' in the query is no difference while one in the
// path or fragment is.
bool hasEncodeSetDifference(const Row &row)
{
    const Parts p = partsOf(row);
    if (p.path.contains(u'~') || p.fragment.contains(u'~')) return true;
    if (anyOf(p.fragment, u" \"<>`")) return true;
    if (anyOf(p.path, u"{}")) return true;
    if (anyOf(p.query, u"'`")) return true;
    // User information: our default set leaves these raw, and a second ':' stays a ':'.
    return anyOf(p.userinfo, u";=[]^|{}~@") || p.userinfo.count(u':') > 1;
}

bool hasDriveLetter(const Row &row)
{
    const QString own = schemeOf(row.input);
    const QString scheme = own.isEmpty() ? schemeOf(row.base) : own;
    if (scheme != QStringLiteral("file")) return false;
    // Finds a letter followed by ':' or '|' at the start of a segment: "C:/a" and "/C|/a" match,
    // "/ab:c" does not. The bound i + 1 keeps the look at the next character inside the string.
    auto driveAt = [](const QString &s) {
        for (qsizetype i = 0; i + 1 < s.size(); ++i) {
            const bool segmentStart = i == 0 || s[i - 1] == u'/' || s[i - 1] == u'\\';
            if (segmentStart && s[i].unicode() < 0x80 && s[i].isLetter() && (s[i + 1] == u':' || s[i + 1] == u'|'))
                return true;
        }
        return false;
    };
    const QString rest = own.isEmpty() ? row.input : row.input.mid(own.size() + 1);
    const QString basePath = schemeOf(row.base) == QStringLiteral("file") ? row.base.mid(5) : QString();
    return driveAt(rest) || driveAt(basePath);
}

using Predicate = bool (*)(const Row &);
// Indexed by DiffClass. The first slot is null, so loops start at DataUrl. A missing initializer
// would leave a null pointer at the end, which classOf would then call.
const std::array<Predicate, ClassCount> Predicates = {
    nullptr,
    isDataUrl,
    hasOuterSpaceOrTab,
    hasOtherScheme,
    hasHostRuleDifference,
    hasLargePort,
    hasEncodeSetDifference,
    hasDriveLetter,
};

// The first match wins. The chosen row with TABs inside "http" has no readable scheme and would
// also match hasOtherScheme through about:blank, but counts as OuterSpaceOrTab, the lower number.
int classOf(const Row &row)
{
    for (int c = DataUrl; c < ClassCount; ++c)
        if (Predicates[size_t(c)](row)) return c;
    return NoClass;
}

// ---- our answers for chosen rows of each class ----------------------------

struct Chosen {
    // Compared with classOf, so no predicate of a lower number may match the row.
    int diffClass;
    // Input and base must equal those of a row in the data file, since the test finds the row by
    // both.
    const char16_t *input;
    const char16_t *base;
    const char16_t *answer; // null: the parse fails
};

// An empty answer is a parse that serializes to nothing; a null one is a failure. In the second
// gopher row the port 70 is left out because it is that scheme's default.
const Chosen ChosenRows[] = {
    {DataUrl, u"data:/../", u"about:blank", u""},
    {DataUrl, u"data:text/html,test#test", u"http://example.org/foo/bar", u""},
    {OuterSpaceOrTab, u"\t   :foo.com   \n", u"http://example.org/foo/bar",
     u"http://example.org/foo/%20%20%20:foo.com%20%20%20"},
    {OuterSpaceOrTab, u" foo.com  ", u"http://example.org/foo/bar", u"http://example.org/foo/%20foo.com%20%20"},
    {OuterSpaceOrTab, u"h\tt\nt\rp://h\to\ns\rt:9\t0\n0\r0/p\ta\nt\rh?q\tu\ne\rry#f\tr\na\rg", u"about:blank", nullptr},
    {OtherScheme, u"gopher:/example.com/", u"http://example.org/foo/bar", u"gopher://example.com/"},
    {OtherScheme, u"gopher://foo:70/", u"about:blank", u"gopher://foo/"},
    {OtherScheme, u"javascript:/../", u"about:blank", u"javascript:/../"},
    {OtherScheme, u"i", u"sc:sd", nullptr},
    {OtherScheme, u"#x", u"mailto:x@x.com", nullptr},
    {HostRules, u"http://192.0x00A80001", u"about:blank", u"http://192.0x00a80001/"},
    {HostRules, u"http://192.168.0.257", u"http://other.com/", u"http://192.168.0.257/"},
    {HostRules, u"https://fa\u00DF.ExAmPlE/", u"about:blank", u"https://fass.example/"},
    {HostRules, u"http://./", u"about:blank", nullptr},
    {HostRules, u"file://localhost/test", u"file:///tmp/mock/path", u"file://localhost/test"},
    {PortUnbounded, u"http://f:999999/c", u"http://example.org/foo/bar", u"http://f:999999/c"},
    {EncodeSets, u"http://host/?'", u"about:blank", u"http://host/?'"},
    {EncodeSets, u"http://foo.bar/baz?qux#foo\"bar", u"about:blank", u"http://foo.bar/baz?qux#foo\"bar"},
    {EncodeSets, u"http://`{}:`{}@h/`{}?`{}", u"http://doesnotmatter/", u"http://%60{}:%60{}@h/%60{}?%60{}"},
    {DriveLetters, u"/", u"file:///C:/a/b", u"file:///"},
    {DriveLetters, u"..", u"file:///C:/", u"file:///"},
};

// Turns both outcomes into text, so that a mismatch prints what was expected and what came.
QString show(const std::optional<QString> &answer) { return answer ? *answer : QStringLiteral("(failure)"); }

TEST(UrlConformance, MatchesTheStandardOutsideTheDeliberateClasses)
{
    const QString path = findTestData();
    ASSERT_FALSE(path.isEmpty()) << "urltestdata.json not found: install librust-url-dev (scripts/install-deps)";
    const std::vector<Row> rows = loadRows(path);
    // Without this, an unreadable or emptied file would pass with nothing compared.
    ASSERT_GT(rows.size(), 500u) << path.toStdString();

    std::array<int, ClassCount> total{}, same{};
    int outside = 0, withNul = 0;
    for (const Row &row : rows) {
        // Our input is a NUL-terminated wide text: a row holding U+0000 cannot be given.
        if (row.input.contains(QChar(0))) {
            ++withNul;
            continue;
        }
        const int c = classOf(row);
        const std::optional<QString> answer = ourAnswer(row);
        // A row that should fail agrees only with a failed parse; an empty result is not a
        // failure.
        const bool agrees = row.failure ? !answer : (answer && *answer == row.href);
        ++total[size_t(c)];
        if (agrees) ++same[size_t(c)];
        // Only rows outside the classes can fail the test. Rows inside them only feed the counts
        // printed below.
        if (c == NoClass) {
            ++outside;
            EXPECT_TRUE(agrees) << "input <" << row.input.toStdString() << "> base <" << row.base.toStdString()
                                << ">: expected " << (row.failure ? "(failure)" : row.href.toStdString()) << ", got "
                                << show(answer).toStdString();
        }
    }
    std::printf("urltestdata.json: %zu rows, %d outside the classes (all must agree), %d holding U+0000 left out\n",
                rows.size(), outside, withNul);
    for (int c = DataUrl; c < ClassCount; ++c)
        std::printf("  class %d: %d rows, %d agree with the file, %d differ\n", c, total[size_t(c)], same[size_t(c)],
                    total[size_t(c)] - same[size_t(c)]);
}

TEST(UrlConformance, ChosenRowsOfEachClassGiveOurAnswer)
{
    const QString path = findTestData();
    ASSERT_FALSE(path.isEmpty()) << "urltestdata.json not found: install librust-url-dev (scripts/install-deps)";
    const std::vector<Row> rows = loadRows(path);
    std::array<int, ClassCount> chosenPerClass{};
    for (const Chosen &chosen : ChosenRows) {
        const QString input = QString::fromUtf16(chosen.input);
        const QString base = QString::fromUtf16(chosen.base);
        // Takes the first row with this input and base; later duplicates are not looked at.
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&](const Row &r) { return r.input == input && r.base == base; });
        SCOPED_TRACE(input.toStdString());
        // Must stop the test, because the iterator is dereferenced next. It also fires on the
        // first chosen row if no rows were loaded.
        ASSERT_NE(found, rows.end()) << "not a row of the file";
        EXPECT_EQ(classOf(*found), chosen.diffClass);
        const std::optional<QString> answer = ourAnswer(*found);
        const std::optional<QString> expected = chosen.answer
                                                    ? std::optional<QString>(QString::fromUtf16(chosen.answer))
                                                    : std::nullopt;
        EXPECT_EQ(show(answer).toStdString(), show(expected).toStdString());
        ++chosenPerClass[size_t(chosen.diffClass)];
    }
    // Keeps each class covered: adding a class without a chosen row fails here.
    for (int c = DataUrl; c < ClassCount; ++c)
        EXPECT_GT(chosenPerClass[size_t(c)], 0) << "class " << c << " has no chosen row";
}

} // namespace
