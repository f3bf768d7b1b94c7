// The CSS checker: style sheets, style elements and attributes, the lookups
// the editor asks for.
#include <gtest/gtest.h>

#include <tuple>

#include "engine_support.h"

namespace {

// Feeds small style sheets and pages to the engine as lines of UTF-16 and compares the messages
// that come back by id, type, place and text. Most tests go through one helper that runs a CSS
// job, takes its messages and frees the result handle; tests of embedded styles run HTML jobs, and
// the last one asks the lookup calls directly without a job. Lines, columns and message numbers
// count from 1. A session is reused for several runs within a test, so a flag set on its
// configuration holds for the runs that follow.
std::vector<EngineMessage> checkCss(EngineSession &s, const std::vector<u16> &lines)
{
    const int64_t res = s.run(QVE_JOB_CSS, lines);
    EXPECT_GT(res, 0);
    auto msgs = s.messages(res);
    s.a.PMQFreeHandle(res, 0);
    return msgs;
}

TEST(EngineCss, ValidModernSheetGivesOnlyVendorWarnings)
{
    EngineSession s;
    const auto lines = fixtureLines(QStringLiteral("modern.css"));
    // An empty sheet would pass the loop below with nothing checked.
    ASSERT_FALSE(lines.empty());
    for (const auto &m : checkCss(s, lines))
        EXPECT_EQ(m.type, QVE_MSG_WARNING) << m.line << ":" << m.column << " " << narrow(m.text);
}

// Each fault reported once, at its cause, with its id; the sheet's other
// declarations say nothing.
TEST(EngineCss, FaultsArePlacedAtTheirCause)
{
    // In these rows type 1 is an error and 2 a warning, and columns count from 1. The text need
    // only occur somewhere in the message, so a row may give just the part that matters.
    struct Case {
        std::vector<u16> css;
        int64_t id, type, line, column, length;
        const char16_t *text;
    };
    const Case cases[] = {
        {{u"a { color: red;", u"  b { x: y }"}, 19401, 1, 1, 3, 1, u"Unclosed block"},
        {{u"a { content: \"abc;", u"}"}, 19402, 1, 1, 14, 1, u"Unclosed string"},
        {{u"a { color: red } /* open"}, 19403, 1, 1, 18, 2, u"Unclosed comment"},
        {{u"a { color red; }"}, 19404, 1, 1, 11, 1, u"Missing \":\""},
        {{u"a {", u"  color: red", u"  margin: 0;", u"}"}, 19405, 1, 2, 13, 1, u"Missing \";\""},
        {{u"a { colr: red; }"}, 19406, 1, 1, 5, 4, u"Unknown property \"colr\""},
        {{u"@medai screen { a { color: red } }"}, 19407, 1, 1, 1, 6, u"Unknown at-rule \"@medai\""},
        {{u"a:hovr, b::befor { color: red }"}, 19408, 1, 1, 2, 5, u"Unknown pseudo-class \":hovr\""},
        {{u"a { color: bluish; }"}, 19409, 1, 1, 12, 6, u"Invalid value for \"color\": \"bluish\""},
        {{u"a { margin: 1px 2px 3px 4px 5px }"}, 19409, 1, 1, 13, 19, u"Invalid value for \"margin\""},
        {{u"a { width: 10 }"}, 19409, 1, 1, 12, 2, u"Invalid value for \"width\""},
        {{u"a { display: flexx }"}, 19409, 1, 1, 14, 5, u"Invalid value for \"display\""},
        {{u"@font-face { font-display: sometimes }"}, 19409, 1, 1, 28, 9, u"\"font-display\""},
        {{u"a { b { margin: 0 } }", u"@media print { .x { colour: red } }"}, 19406, 1, 2, 21, 6, u"\"colour\""},
        {{u"a { color: red; }}"}, 19412, 1, 1, 18, 1, u"Unexpected \"}\""},
        {{u"a { -webkit-box-flex: 1 }"}, 19410, 2, 1, 5, 16, u"Vendor-specific property"},
        {{u"a { *zoom: 1; _height: 1px }"}, 19411, 2, 1, 5, 5, u"The \"*\" hack"},
        {{u"a { _height: 1px }"}, 19411, 2, 1, 5, 7, u"The \"_\" hack"},
        {{u"a, , b { color: red }"}, 19413, 1, 1, 4, 1, u"Empty selector in the list"},
        {{u"a, b, { color: red }"}, 19413, 1, 1, 6, 1, u"Empty selector in the list"},
        {{u"a > > b { color: red }"}, 19413, 1, 1, 5, 1, u"Two combinators in a row"},
        {{u"a > { color: red }"}, 19413, 1, 1, 3, 1, u"A selector cannot end with a combinator"},
        {{u"p. b { color: red }"}, 19413, 1, 1, 2, 1, u"\".\" must be followed by a class name"},
        {{u"#1a { color: red }"}, 19413, 1, 1, 1, 3, u"\"#1a\" is not a valid ID selector"},
        {{u"@media (min-widht: 10px) { a { color: red } }"}, 19414, 1, 1, 9, 9, u"Unknown media feature"},
    };
    EngineSession s;
    for (const Case &c : cases) {
        const auto msgs = checkCss(s, c.css);
        SCOPED_TRACE(narrow(c.css[0]));
        ASSERT_FALSE(msgs.empty());
        // Just the first message is compared, as a sheet may give more: "*zoom: 1; _height: 1px"
        // holds two hacks, and its row expects the one at column 5.
        const EngineMessage &m = msgs.front();
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.line, c.line);
        EXPECT_EQ(m.column, c.column);
        EXPECT_EQ(m.length, c.length);
        EXPECT_NE(m.text.find(c.text), u16::npos) << narrow(m.text);
        // Masked, so other flag bits may be set beside the CSS one.
        EXPECT_EQ(m.flags & QVE_MSGF_CSS, QVE_MSGF_CSS);
    }
}

// Valid sheets of today give no error: attribute-only selectors, SVG
// presentation properties, current values; a browser's own value and
// WebKit's scrollbar states are at most a vendor warning.
TEST(EngineCss, CurrentAndBrowserSpecificCssIsNoError)
{
    struct Case {
        const char16_t *css;
        bool vendorWarning;
    };
    // The flag in each row says whether a vendor warning, id 19410, is expected. Prefixed values
    // stand on both sides: -webkit-fill-available must not raise it, while -moz-new-keyword and
    // -acme-tint() must.
    const Case cases[] = {
        {u"[hidden] { display: none }", false},
        {u"a[href] > [title], [data-x] + [data-y] ~ [z] { color: red }", false},
        {u"[a], [b] { color: red }", false},
        {u"svg path { fill: none; stroke: #333; stroke-width: 2; stroke-dasharray: 4 2; text-anchor: middle }", false},
        {u"p { white-space: wrap; text-wrap: balance }", false},
        {u"@property --a { syntax: \"<angle>\"; inherits: false; initial-value: 0deg }", false},
        {u"div { animation-timeline: scroll(); animation-range: entry 0% cover 50% }", false},
        {u".s::-webkit-scrollbar-thumb:vertical:window-inactive, .s::-webkit-scrollbar-button:horizontal:decrement "
         u"{ color: red }",
         true},
        {u"a { position: -webkit-sticky }", false},
        {u"a { width: -webkit-fill-available; background: -moz-linear-gradient(top, red, blue) }", false},
        {u"a { width: -moz-new-keyword }", true},
        {u"a { color: -acme-tint(red, 10%) }", true},
    };
    EngineSession s;
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.css));
        bool vendor = false;
        for (const auto &m : checkCss(s, {c.css})) {
            EXPECT_EQ(m.type, QVE_MSG_WARNING) << m.column << " " << narrow(m.text);
            vendor = vendor || m.id == 19410;
        }
        // Compared both ways: a row with false fails when a vendor warning appears, and a row with
        // true fails when none does.
        EXPECT_EQ(vendor, c.vendorWarning);
    }
}

// The expected syntax rides with an invalid value; values only the browser
// can judge are left alone.
TEST(EngineCss, ValueChecksSayWhatIsExpectedAndSkipSubstitutions)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_CSS, {u"a { color: bluish }"});
    ASSERT_GT(res, 0);
    // rfind with position 0 can match at the start alone, which makes this a prefix test; whatever
    // follows <color> is left open. The last argument is the message number, counted from 1.
    EXPECT_EQ(engineText(s.a.PMQGetString2W(res, QVE_MSG_EXTRA_TEXT, 1)).rfind(u"Expected: <color>", 0), 0u);
    EXPECT_EQ(engineText(s.a.PMQGetString2W(res, QVE_MSG_CATEGORY, 1)), u"CSS");
    EXPECT_EQ(engineText(s.a.PMQGetString2W(res, QVE_MSG_KEY, 1)), u"css_invalid_value");
    s.a.PMQFreeHandle(res, 0);
    // "bluish" is an invalid color by itself, as the run above shows, yet inside var() it must
    // pass, since the browser decides what is substituted. A custom property may hold nearly any
    // text, so the stray bracket after --anything is no error either.
    const std::vector<u16> quiet = {u"a { color: var(--x, bluish); width: env(safe-area-inset-left) attr(x);",
                                    u"  margin: inherit; padding: revert-layer; --anything: { not css ] ;",
                                    u"  color: oklch(70% 0.1 20 / 50%); width: fit-content(10px) }"};
    EXPECT_TRUE(checkCss(s, quiet).empty());
}

// A value's verdict is its property's: the same text met again, for the same
// or another property, in a sheet or a descriptor, is judged again by that
// property's grammar and reported at each place.
TEST(EngineCss, RepeatedValuesAreJudgedByTheirProperty)
{
    EngineSession s;
    const auto msgs = checkCss(s, {u"p { width: red; color: red; }", u"a { color: red; width: red; width: 2px }",
                                   u"@font-face { font-weight: bold; font-weight: red }", u"b { font-weight: bold }"});
    std::vector<std::pair<int64_t, int64_t>> invalid;
    for (const auto &m : msgs)
        if (m.id == 19409) invalid.emplace_back(m.line, m.column);
    const std::vector<std::pair<int64_t, int64_t>> expected = {{1, 12}, {2, 24}, {3, 46}};
    EXPECT_EQ(invalid, expected);
}

// Style elements and attributes are checked inside pages (template content
// too: it is styled once cloned), placed in the page through character
// references, and only while CSS checking is on.
TEST(EngineCss, StyleInPagesIsPlacedInThePage)
{
    EngineSession s;
    // Tidy's messages are switched off, since these pages are checked for their CSS.
    s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES, 0);
    // The misspelt property stands in five places and four are expected: the style element of type
    // text/x-other is not read as CSS. The style attribute inside the template does count.
    const std::vector<u16> page = {
        u"<!DOCTYPE html><html><head><title>t</title>",
        u"<style>",
        u"p { colr: red }",
        u"</style><style type=\"text/x-other\">p { colr: red }</style>",
        u"</head><body><p style=\"margin: 0; colr: blue\">a</p>",
        u"<p style=\"content: &quot;&#x41;&quot;; colr: 1\">b</p><template><p style=\"colr:1\"></p></template>",
        u"</body></html>"};
    int64_t res = s.run(QVE_JOB_HTML, page);
    ASSERT_GT(res, 0);
    std::vector<std::pair<int64_t, int64_t>> at;
    for (const auto &m : s.messages(res))
        if (m.id == 19406) {
            at.emplace_back(m.line, m.column);
            EXPECT_EQ(m.length, 4);
        }
    // The handle is freed before the second run because res is used again for that run's result.
    s.a.PMQFreeHandle(res, 0);
    // "&quot;&#x41;&quot;" reads as three characters but stands for eighteen.
    EXPECT_EQ(at, (std::vector<std::pair<int64_t, int64_t>>{{3, 5}, {5, 35}, {6, 40}, {6, 74}}));
    // The flag is set on the session's configuration, so the next run of the same page picks it up
    // without a new session.
    s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING, 0);
    res = s.run(QVE_JOB_HTML, page);
    EXPECT_EQ(findMessage(s.messages(res), u"colr"), nullptr);
    s.a.PMQFreeHandle(res, 0);
}

// The same text as a style sheet and as a style attribute reads differently,
// page after page: a second run of the page, and a sheet of that text alone,
// say what the first did, each at its place.
TEST(EngineCss, RepeatedStyleTextIsReadByWhereItStands)
{
    EngineSession s;
    s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES, 0);
    const std::vector<u16> page = {u"<!DOCTYPE html><html><head><title>t</title>", u"<style>colr: 1</style>",
                                   u"</head><body><p style=\"colr: 1\">a</p>",
                                   u"<p style=\"colr: 1\">b</p><style>colr: 1</style>", u"</body></html>"};
    using Found = std::vector<std::tuple<int64_t, int64_t, int64_t>>;
    const Found expected = {{19412, 2, 8}, {19406, 3, 24}, {19406, 4, 11}, {19412, 4, 32}};
    // The second run uses the same session, so anything kept from the first must give the same ids
    // and places again.
    for (int run = 0; run < 2; ++run) {
        const int64_t res = s.run(QVE_JOB_HTML, page);
        ASSERT_GT(res, 0);
        Found found;
        for (const auto &m : s.messages(res))
            if (m.id == 19406 || m.id == 19412) found.emplace_back(m.id, m.line, m.column);
        s.a.PMQFreeHandle(res, 0);
        EXPECT_EQ(found, expected) << "run " << run;
    }
    // A CSS job for the same text, after the page runs, must read it as a sheet and not as the
    // attribute met before.
    const auto alone = checkCss(s, {u"colr: 1"});
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone.front().id, 19412);
}

// Deep nesting, a long line and broken UTF-16 are read in one pass without
// recursion: the messages stay few and placed.
TEST(EngineCss, HostileSheetsAreReadWhole)
{
    EngineSession s;
    u16 deep;
    for (int i = 0; i < 100000; ++i)
        deep += u"a{";
    auto msgs = checkCss(s, {deep});
    // There are 100000 blocks left open, but ten messages are expected. The first is at column 2,
    // the outermost brace.
    ASSERT_EQ(msgs.size(), 10u);
    EXPECT_EQ(msgs.front().column, 2);
    u16 longLine;
    // One round adds 33 characters, so the loop stops at 30304 rounds, or 1000032 characters.
    while (longLine.size() < 1000000)
        longLine += u"a { color: red; margin: 0 auto } ";
    longLine += u"b { colr: red }";
    msgs = checkCss(s, {longLine});
    ASSERT_EQ(msgs.size(), 1u);
    // The last rule has 15 characters and "colr" is its fifth, so the error stands 10 before the
    // full length: 1000047 - 10 = 1000037.
    EXPECT_EQ(msgs.front().column, int64_t(longLine.size()) - 10);
    // Built unit by unit to hold two lone surrogates: a high one inside the string and a low one
    // in a property name. The string must still end at its quote, or the declaration after it
    // would be lost; the name with the low surrogate starts at column 19 and is the one error.
    const u16 broken = {u'a', u' ', u'{', u' ', u'c',
                        u'o', u'n', u't', u'e', u'n',
                        u't', u':', u' ', u'"', char16_t(0xD800),
                        u'"', u';', u' ', u'x', char16_t(0xDC00),
                        u':', u'1', u' ', u'}'};
    msgs = checkCss(s, {broken});
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs.front().id, 19406);
    EXPECT_EQ(msgs.front().column, 19);
}

// What the editor asks: names, end tags, descriptions and colours.
TEST(EngineCss, LookupsAnswerFromTheTables)
{
    EngineSession s;
    struct Ask {
        int id;
        const char16_t *name;
        int64_t answer;
    };
    // Names are matched without regard to case, as "BR" and "Grid-Template-Areas" show. For 21003
    // the answer is 0 for br and keygen, which take no end tag, and for an empty name, but 1 for a
    // custom element such as my-card.
    for (const Ask &q :
         {Ask{21003, u"p", 1}, Ask{21003, u"BR", 0}, Ask{21003, u"blink", 1}, Ask{21003, u"my-card", 1},
          Ask{21003, u"keygen", 0}, Ask{21003, u"", 0}, Ask{21006, u"Grid-Template-Areas", 1}, Ask{21006, u"colour", 0},
          Ask{21007, u"section", 1}, Ask{21007, u"margin", 0}, Ask{21008, u"min-width", 1},
          Ask{21008, u"prefers-color-scheme", 1}, Ask{21008, u"color-stop", 0}, Ask{21010, u"linear-gradient", 1},
          Ask{21010, u"calc", 1}, Ask{21010, u"grid", 0}})
        EXPECT_EQ(s.a.PMQGetInteger4EZW(s.cfg, q.id, q.name), q.answer) << q.id << " " << narrow(q.name);
    struct Text {
        int id;
        const char16_t *name, *text;
    };
    // A null text means that no answer is expected, except for 24011. "transparent" is a CSS color
    // but has no #rrggbb form, so 24012 must give null for it just as for the unknown "bluish".
    for (const Text &q :
         {Text{24008, u"color", u"<color>; initial value: canvastext"}, Text{24009, u"ul", u"unordered list"},
          Text{24011, u"rgb", nullptr}, Text{24012, u"RebeccaPurple", u"#663399"},
          Text{24012, u"cornflowerblue", u"#6495ed"}, Text{24012, u"transparent", nullptr},
          Text{24012, u"bluish", nullptr}, Text{24013, u"has", u"Syntax: :has( <forgiving-relative-selector-list> )"},
          Text{24014, u"opacity", u"Syntax: <opacity-value>. Initial value: 1."}, Text{24014, u"colour", nullptr}}) {
        const char16_t *got = s.a.PMQGetString5W(q.id, q.name);
        // Tested before the null check, because the rgb row has no text of its own; its answer
        // need only begin with "rgb(".
        if (q.id == 24011) {
            EXPECT_EQ(engineText(got).rfind(u"rgb(", 0), 0u);
        } else if (!q.text) {
            EXPECT_EQ(got, nullptr) << q.id << " " << narrow(q.name);
        } else {
            EXPECT_EQ(engineText(got), q.text) << q.id;
        }
    }
}

} // namespace
