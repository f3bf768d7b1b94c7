// Pages that must not crash, stall or exhaust the engine: nesting past the
// limit (on a thread with a small stack), long lines, deep outlines.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <map>
#include <string>

#include "engine_support.h"

namespace {

constexpr int64_t kLimit = 25000; // the engine's nesting limit
constexpr int64_t kNestingTooDeepId = 19101;
const u16 kHead = u"<!DOCTYPE html>";
const u16 kOpen = u"<html><head><title>Deep</title></head><body>"; // html and body: two levels

// Runs f on a thread with a 512 KB stack, as a small worker thread would.
void onSmallStack(const std::function<void()> &f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t t;
    auto run = [](void *p) -> void * {
        (*static_cast<const std::function<void()> *>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()> *>(&f)), 0);
    pthread_attr_destroy(&attr);
    pthread_join(t, nullptr);
}

u16 repeat(const u16 &s, int64_t n)
{
    u16 out;
    out.reserve(s.size() * size_t(n));
    for (int64_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// The page on line 2; its divs nest `divs` deep inside html and body.
std::vector<u16> nestedPage(int64_t divs)
{
    return {kHead,
            kOpen + repeat(u"<div>", divs) + u"<img src=\"a.png\">" + repeat(u"</div>", divs) + u"</body></html>"};
}

int64_t structureRows(EngineSession &s, int64_t res) { return s.a.PMQGetIntegerEZ(res, QVE_RES_STRUCTURE_LINES); }

TEST(EngineLimits, NestingAtAndPastTheLimitOnASmallStack)
{
    struct Case {
        int64_t divs;
        bool tooDeep;
    };
    const Case cases[] = {{kLimit - 2, false}, {kLimit - 1, true}, {1'000'000, true}};
    for (const Case &c : cases) {
        onSmallStack([&] {
            EngineSession s;
            const int64_t res = s.run(QVE_JOB_HTML, nestedPage(c.divs));
            ASSERT_GT(res, 0) << c.divs;
            const auto msgs = s.messages(res);
            int deep = 0;
            for (const auto &m : msgs) {
                if (m.id != kNestingTooDeepId) continue;
                ++deep;
                EXPECT_EQ(m.type, QVE_MSG_ERROR);
                EXPECT_EQ(m.text, u"nesting deeper than 25000 levels: not checked further");
                // the first div past the limit
                EXPECT_EQ(m.line, 2);
                EXPECT_EQ(m.column, int64_t(kOpen.size()) + 5 * (kLimit - 2) + 1);
            }
            EXPECT_EQ(deep, c.tooDeep ? 1 : 0) << c.divs;
            if (c.tooDeep)
                EXPECT_EQ(msgs.size(), 1u) << c.divs; // tidy never saw the page
            else
                EXPECT_NE(findMessage(msgs, u"lacks \"alt\""), nullptr); // tidy checked it all
            // html, head, title, body, the divs within the limit and the image: the outline stops before the
            // tag too deep
            EXPECT_EQ(structureRows(s, res), c.tooDeep ? kLimit + 2 : kLimit + 3) << c.divs;
            s.a.PMQFreeHandle(res, 0);
        });
    }
}

TEST(EngineLimits, TidyToolRefusesNestingPastTheLimit)
{
    onSmallStack([] {
        EngineSession s;
        for (const int64_t divs : {int64_t(100), kLimit - 1}) {
            const int64_t res = s.run(QVE_TOOL_TIDY, nestedPage(divs));
            ASSERT_GT(res, 0);
            const bool refused = s.a.PMQGetFlag(res, QVE_RES_TOOL_ERROR, QVE_TOOL_FAILED) == 1;
            EXPECT_EQ(refused, divs >= kLimit - 1) << divs;
            if (refused) {
                EXPECT_NE(engineText(s.a.PMQGetStringW(res, QVE_RES_NOTE)).find(u"deeper than 25000 levels"),
                          u16::npos);
            }
            s.a.PMQFreeHandle(res, 0);
        }
    });
}

// End tags a parser infers, and end tags that close nothing, leave the page
// well within the limit; elements left open nest.
TEST(EngineLimits, NestingCountsWhatAParserKeepsOpen)
{
    struct Case {
        const char16_t *unit;
        bool tooDeep;
    };
    const Case cases[] = {
        {u"<p>text", false},             // each p closes the one before
        {u"<ul><li>a<li>b</ul>", false}, // items close each other, the list closes them
        {u"<table><tr><td>a<td>b<tr><td>c</table>", false},
        {u"<p><b>x</p>", false},               // the paragraph's end closes the bold
        {u"<span></b>", true},                 // an end tag with nothing open closes nothing
        {u"<div><table><tr><td></div>", true}, // an end tag does not reach outside a table cell
    };
    for (const Case &c : cases) {
        EngineSession s;
        const int64_t res = s.run(QVE_JOB_LINKS_ONLY, {kOpen + repeat(c.unit, kLimit + 10)});
        ASSERT_GT(res, 0);
        bool deep = false;
        for (const auto &m : s.messages(res))
            deep = deep || m.id == kNestingTooDeepId;
        EXPECT_EQ(deep, c.tooDeep) << narrow(c.unit);
        s.a.PMQFreeHandle(res, 0);
    }
}

// Pages whose HTML5 tree grows far deeper, or far larger, than their markup:
// an unclosed <b> that every section reopens one level deeper, and hundreds of
// unclosed <font>s that every later paragraph reopens.  The tree is built in
// parts; every link and outline row is still there, at its own place.
TEST(EngineLimits, ReopenedFormattingKeepsEveryLinkAndRow)
{
    struct Case {
        const char *name;
        std::vector<u16> before; // lines ahead of the linked ones
        int links;
    };
    std::vector<u16> fonts;
    for (int i = 0; i < 600; ++i)
        fonts.push_back(u"<p><font color=\"#" + toU16(QString::number(i)) + u"\">x</p>");
    const Case cases[] = {{"unclosed <b> in each section", {}, 1500}, {"600 unclosed <font>s", fonts, 3000}};
    for (const Case &c : cases) {
        std::vector<u16> lines{u"<!DOCTYPE html>", u"<html><head><title>t</title></head><body>"};
        lines.insert(lines.end(), c.before.begin(), c.before.end());
        const size_t firstLinked = lines.size();
        const u16 head = u"<h2>S</h2><p>A <b>bold ";
        for (int i = 0; i < c.links; ++i)
            lines.push_back(head + u"<a href=\"s" + toU16(QString::number(i)) + u"\">x</a></p><ul><li>i</li></ul>");
        lines.push_back(u"</body></html>");
        EngineSession s;
        const int64_t res = s.run(QVE_JOB_LINKS_ONLY, lines);
        ASSERT_GT(res, 0) << c.name;
        const int64_t links = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
        const int64_t lineNos = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_line");
        const int64_t chars = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_char");
        ASSERT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, links), c.links) << c.name;
        for (int i = 0; i < c.links; ++i) {
            const u16 text = engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, i));
            ASSERT_EQ(text, u"s" + toU16(QString::number(i))) << c.name;
            ASSERT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, lineNos, i), int64_t(firstLinked + size_t(i)) + 1)
                << c.name << " " << i;
            ASSERT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, chars, i), int64_t(head.size()) + 10)
                << c.name << " " << i;
        }
        // one row for each written h2, a, ul and li, the last item at its place
        std::map<u16, int> written;
        int64_t lastItem = -1;
        for (int64_t i = 0; i < structureRows(s, res); ++i) {
            const u16 row = engineText(s.a.PMQGetString2W(res, QVE_RES_STRUCTURE_LINE, i));
            const u16 tag = row.substr(row.rfind(u'<'));
            written[tag]++;
            if (tag == u"<li>") lastItem = i;
        }
        for (const char16_t *tag : {u"<h2>", u"<a>", u"<ul>", u"<li>"})
            EXPECT_EQ(written[tag], c.links) << c.name << " " << narrow(tag);
        EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_STRUCTURE_SOURCE_LINE, lastItem), int64_t(lines.size()) - 1);
        EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_STRUCTURE_SOURCE_COLUMN, lastItem),
                  int64_t(lines[lines.size() - 2].find(u"<li>")) + 1);
        s.a.PMQFreeHandle(res, 0);
    }
}

// A tag with a great many attributes is read in linear time; of a repeated
// name the first value counts.
TEST(EngineLimits, TagWithManyAttributes)
{
    u16 tag = u"<p><a href=\"first.html\"";
    for (int i = 0; i < 100'000; ++i)
        tag += u" data-" + toU16(QString::number(i)) + u"=x href=later.html";
    tag += u">x</a>";
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_LINKS_ONLY, {tag});
    ASSERT_GT(res, 0);
    const int64_t links = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
    ASSERT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, links), 1);
    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, 0)), u"first.html");
    s.a.PMQFreeHandle(res, 0);
}

// Tidy compares each attribute of an element with every other: past 1,000
// the rest are left out of the HTML check, with a note at the first of them,
// and the page after the tag is checked as before.
TEST(EngineLimits, AttributesPastTheBoundAreNotedNotChecked)
{
    constexpr int64_t kNotChecked = 19314;
    for (const int count : {1'000, 1'001, 50'000}) {
        u16 tag = u"<p";
        int64_t firstLeftOut = 0;
        for (int i = 0; i < count; ++i) {
            if (i == 1'000) firstLeftOut = int64_t(tag.size()) + 2;
            tag += u" a" + toU16(QString::number(i)) + u"=\"" + toU16(QString::number(i)) + u"\"";
        }
        EngineSession s;
        const int64_t res = s.run(QVE_JOB_HTML,
                                  {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>",
                                   tag + u">x</p>", u"<p><foo></p></body></html>"});
        ASSERT_GT(res, 0);
        int64_t proprietary = 0;
        std::vector<std::pair<int64_t, int64_t>> notes;
        const auto msgs = s.messages(res);
        for (const EngineMessage &m : msgs) {
            proprietary += m.text.find(u"proprietary attribute") != u16::npos;
            if (m.id == kNotChecked) notes.emplace_back(m.line, m.column);
        }
        s.a.PMQFreeHandle(res, 0);
        EXPECT_EQ(proprietary, std::min(count, 1'000)) << count;
        if (count > 1'000)
            EXPECT_EQ(notes, (std::vector<std::pair<int64_t, int64_t>>{{2, firstLeftOut}})) << count;
        else
            EXPECT_TRUE(notes.empty());
        const EngineMessage *foo = findMessage(msgs, u"<foo> is not recognized!");
        ASSERT_NE(foo, nullptr) << count;
        EXPECT_EQ(foo->line, 3);
        EXPECT_EQ(foo->column, 4);
    }
}

TEST(EngineLimits, ColumnsOnALongLineAfterSurrogatePairs)
{
    // Every link and message on one line, each after more pairs than the last.
    u16 line = u"<!DOCTYPE html><html><head><title>t</title></head><body><p>";
    std::vector<int64_t> expected;
    constexpr int kLinks = 2000;
    for (int i = 0; i < kLinks; ++i) {
        line += u"\U0001F600<a href=\"";
        expected.push_back(int64_t(line.size()) + 1);
        line += u"x\">y</a>";
    }
    line += u"<foo></p></body></html>";
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML, {line});
    ASSERT_GT(res, 0);
    const int64_t links = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
    const int64_t chars = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_char");
    ASSERT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, links), kLinks);
    for (int i = 0; i < kLinks; i += 499)
        EXPECT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, chars, i), expected[size_t(i)]) << i;
    const auto msgs = s.messages(res);
    const EngineMessage *foo = findMessage(msgs, u"<foo> is not recognized!");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->column, int64_t(line.find(u"<foo>")) + 1);
    EXPECT_EQ(foo->length, 5);
    s.a.PMQFreeHandle(res, 0);
}

TEST(EngineLimits, OutlineIndentStopsAtSixtyFourLevels)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML, {u"<html><body>" + repeat(u"<div>", 100)});
    ASSERT_GT(res, 0);
    ASSERT_EQ(structureRows(s, res), 102);
    auto row = [&](int64_t i) { return engineText(s.a.PMQGetString2W(res, QVE_RES_STRUCTURE_LINE, i)); };
    EXPECT_EQ(row(0), u"<html>");
    EXPECT_EQ(row(1), u"  <body>");
    EXPECT_EQ(row(64), u16(128, u' ') + u"<div>"); // level 64
    EXPECT_EQ(row(65), u16(128, u' ') + u"[65] <div>");
    EXPECT_EQ(row(101), u16(128, u' ') + u"[101] <div>");
    s.a.PMQFreeHandle(res, 0);
}

// A page's scripts and styles are checked up to bounds: past them, one note
// at the first thing left unchecked, and nothing from the rest.
TEST(EngineLimits, EmbeddedCodePastItsBoundsIsNotedNotChecked)
{
    constexpr int64_t kNotChecked = 19314;
    EngineSession s;
    s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES, 0);
    std::vector<u16> page = {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>"};
    for (int i = 0; i < 10'001; ++i)
        page.push_back(u"<p onclick=\"go(1;\" style=\"colr: red\">x</p>");
    u16 big = u"<script>var a = 1;";
    while (big.size() < (1u << 20) + 100)
        big += u" a = a + 1;";
    page.push_back(big + u" a = ;</script></body></html>");
    const int64_t res = s.run(QVE_JOB_HTML, page);
    ASSERT_GT(res, 0);
    int64_t js = 0, css = 0;
    std::vector<std::pair<int64_t, int64_t>> notes;
    for (const EngineMessage &m : s.messages(res)) {
        if (m.id == kNotChecked) notes.emplace_back(m.line, m.column);
        js += m.id == 19301;
        css += m.id == 19406;
    }
    s.a.PMQFreeHandle(res, 0);
    EXPECT_EQ(js, 10'000);
    EXPECT_EQ(css, 10'000);
    // the 10,001st handler and style attribute, then the long script
    EXPECT_EQ(notes, (std::vector<std::pair<int64_t, int64_t>>{{10'002, 13}, {10'002, 27}, {10'003, 9}}));
}

// <font>s left open block after block: tidy opens every one again at each
// block, which grows with the square of the page.  Past a budget the page is
// checked again with the <font>s past the bound (three alike, eight in all,
// still open) left out, and one warning at the first; a page within the
// bound, or whose <font>s close at its table cells, keeps every message.
TEST(EngineLimits, FontsLeftOpenAtEveryBlockAreBounded)
{
    constexpr int64_t kFontsLeftOut = 19102;
    constexpr int kBlocks = 1500;
    struct Case {
        const char *name;
        u16 before;      // a line ahead of the blocks, if any
        u16 block;       // '#' stands for the block's number
        int64_t line;    // of the warning, 0 for none
        int64_t column;  // of the warning
        int reopened;    // "inserting implicit <font>" at most a block
        int64_t reports; // of one kind that every block makes once, -1 when none is counted
        u16 counted;
        u16 says = u"a <font> that would be the fourth alike or the ninth"; // in the warning
    };
    const Case cases[] = {
        {"paragraphs", u"", u"<p><font>x", 6, 4, 3, -1, u""},
        {"list items", u"<ul>", u"<li><font>x", 7, 5, 3, -1, u""},
        {"divisions", u"", u"<div><font>x", 6, 6, 3, -1, u""},
        {"headings", u"", u"<h1><font>x", 6, 5, 3, -1, u""},
        {"each font its own colour", u"", u"<p><font color=\"#\">x", 11, 4, 8, -1, u""},
        // tidy keeps these <font>s open: past the bound counted with end tags, the first three are kept
        {"end tags in table rows that close nothing", u"", u"<p><font>x<table><tr></font></tr></table>", 6, 4, 3, -1,
         u"", u"every <font> tag past the first eight (three alike)"},
        // three <font>s open again at each short block: past the first budget, within the bound
        {"three fonts over short blocks", u"<p><font size=\"1\"><font size=\"2\"><font size=\"3\">x", u"<p>x", 0, 0, 3,
         3 * kBlocks, u"inserting implicit <font>"},
        {"fonts left open in table cells", u"<table>", u"<tr><td><font size=\"2\">x</td></tr>", 0, 0, 0, kBlocks,
         u"missing </font> before </td>"},
    };
    EngineSession s;
    for (const Case &c : cases) {
        std::vector<u16> lines{u"<!DOCTYPE html>", u"<html><head><title>t</title></head><body>"};
        if (!c.before.empty()) lines.push_back(c.before);
        for (int i = 0; i < kBlocks; ++i) {
            u16 block = c.block;
            if (const size_t at = block.find(u'#'); at != u16::npos) block.replace(at, 1, toU16(QString::number(i)));
            lines.push_back(block);
        }
        lines.push_back(u"</body></html>");
        const int64_t res = s.run(QVE_JOB_HTML, lines);
        ASSERT_GT(res, 0) << c.name;
        const std::vector<EngineMessage> msgs = s.messages(res);
        s.a.PMQFreeHandle(res, 0);
        std::vector<std::pair<int64_t, int64_t>> warnings;
        std::map<int64_t, int> reopenedOnLine;
        int64_t counted = 0;
        for (const EngineMessage &m : msgs) {
            if (m.id == kFontsLeftOut) {
                warnings.emplace_back(m.line, m.column);
                EXPECT_NE(m.text.find(c.says), u16::npos) << c.name;
            }
            if (m.text == u"inserting implicit <font>") ++reopenedOnLine[m.line];
            counted += !c.counted.empty() && m.text == c.counted;
        }
        const auto expected = c.line ? std::vector<std::pair<int64_t, int64_t>>{{c.line, c.column}}
                                     : std::vector<std::pair<int64_t, int64_t>>{};
        EXPECT_EQ(warnings, expected) << c.name;
        int most = 0;
        for (const auto &[line, n] : reopenedOnLine)
            most = std::max(most, n);
        EXPECT_EQ(most, c.reopened) << c.name;
        // every message a block makes, a few tens at most
        EXPECT_LT(msgs.size(), size_t(40 * kBlocks)) << c.name;
        if (c.reports >= 0) {
            EXPECT_EQ(counted, c.reports) << c.name;
        }
    }
}

TEST(EngineLimits, DeepJsonOnASmallStack)
{
    onSmallStack([] {
        EngineSession s;
        for (const int64_t depth : {int64_t(500), int64_t(100'000)}) {
            const int64_t res = s.run(QVE_JOB_JSON, {repeat(u"[", depth) + repeat(u"]", depth)});
            ASSERT_GT(res, 0);
            EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_ERRORS), depth > 512 ? 1 : 0) << depth;
            s.a.PMQFreeHandle(res, 0);
        }
    });
}

} // namespace
