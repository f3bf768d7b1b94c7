// Validation jobs: HTML messages, the document tree and its link arrays, JSON,
// text link lists, and validating from two threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "engine_support.h"

namespace {

// Runs one fixture four times in one session and uses the first result as the yardstick for the
// other three. Switches set on the session's configuration carry over from run to run, so each
// later expectation depends on the steps before it.
TEST(EngineHtml, MessagesLinesColumnsAndCounts)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML, fixtureLines(QStringLiteral("messages.html")));
    ASSERT_GT(res, 0);
    const auto msgs = s.messages(res);

    // The pointers b, foo and img serve to the end of the test: their ids and texts are the keys
    // for the switches below, so msgs must outlive the later runs.
    const EngineMessage *b = findMessage(msgs, u"missing </b> before </p>");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, QVE_MSG_WARNING);
    EXPECT_EQ(b->line, 5);
    EXPECT_EQ(b->column, 10);
    EXPECT_EQ(b->length, 3); // "<b>", the element left open

    const EngineMessage *foo = findMessage(msgs, u"<foo> is not recognized!");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->type, QVE_MSG_ERROR);
    EXPECT_EQ(foo->line, 6);
    EXPECT_EQ(foo->column, 1);

    const EngineMessage *img = findMessage(msgs, u"<img> lacks \"alt\" attribute");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->type, QVE_MSG_WARNING);
    EXPECT_EQ(img->line, 7);
    EXPECT_EQ(img->column, 1);
    EXPECT_EQ(img->length, 17); // <img src="a.png">
    EXPECT_GT(img->id, 0);
    // The last argument is a message number, not an array index: 1 is the first message.
    EXPECT_EQ(engineText(s.a.PMQGetString2W(res, QVE_MSG_CATEGORY, 1)), u"HTML");
    EXPECT_FALSE(engineText(s.a.PMQGetString2W(res, QVE_MSG_KEY, 1)).empty());

    // Indexed by the raw message type. Slots 1 to 4 are compared below with the errors, warnings,
    // comments and information counts; slot 0 has no counter of its own.
    int64_t byType[5] = {};
    for (size_t i = 0; i < msgs.size(); ++i) {
        byType[msgs[i].type]++;
        if (i) {
            // Messages are sorted by line, then by column. Two at the same position pass, since
            // the order between them is left open.
            const bool ordered = msgs[i - 1].line < msgs[i].line ||
                                 (msgs[i - 1].line == msgs[i].line && msgs[i - 1].column <= msgs[i].column);
            EXPECT_TRUE(ordered) << "message " << i + 1 << " out of order";
        }
    }
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_ERRORS), byType[1]);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_WARNINGS), byType[2]);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_COMMENTS), byType[3]);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_INFO_MESSAGES), byType[4]);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES), int64_t(msgs.size()));
    // These two literals pin the fixture itself: one error (the unknown foo element) and five
    // warnings. A change to messages.html that adds or removes a fault has to change them too.
    EXPECT_EQ(byType[1], 1);
    EXPECT_EQ(byType[2], 5);
    EXPECT_EQ(s.a.PMQGetString2W(res, QVE_MSG_TEXT, 0), nullptr); // messages count from 1
    EXPECT_EQ(s.a.PMQGetString2W(res, QVE_MSG_TEXT, int64_t(msgs.size()) + 1), nullptr);

    // The exports hold one line per message between their head and foot.
    int64_t csv = 0;
    // Export lines count from 0 and a null ends them. The total is one more than the messages
    // because of the heading line.
    while (s.a.PMQGetString2W(res, QVE_RES_CSV_LINE, csv))
        ++csv;
    EXPECT_EQ(csv, int64_t(msgs.size()) + 1);
    // The message text holds markup of its own, so the XML export has to escape it: </b> is looked
    // for as &lt;/b&gt;.
    EXPECT_NE(engineText(s.a.PMQGetString2W(res, QVE_RES_XML_LINE, 3)).find(u"missing &lt;/b&gt;"), u16::npos);

    // Switching the message off by its id removes it from the next run only.
    ASSERT_EQ(s.a.PMQSetInteger2(s.cfg, QVE_CFG_MESSAGE_ENABLED, img->id, 0), 0);
    EXPECT_EQ(s.a.PMQGetInteger2EZ(s.cfg, QVE_CFG_MESSAGE_ENABLED, img->id), 0);
    // The finished result keeps its count although the configuration has changed: a switch acts
    // when a job runs, not when its result is read.
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES), int64_t(msgs.size()));
    const int64_t res2 = s.run(QVE_JOB_HTML, fixtureLines(QStringLiteral("messages.html")));
    const auto msgs2 = s.messages(res2);
    EXPECT_EQ(findMessage(msgs2, u"lacks \"alt\""), nullptr);
    EXPECT_EQ(msgs2.size(), msgs.size() - 1);
    // The img message was a warning, so the warnings drop by exactly one, from 5 to 4.
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res2, QVE_RES_WARNINGS), byType[2] - 1);

    // A type override and a text switched off.
    ASSERT_EQ(s.a.PMQSetInteger2(s.cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, foo->id, QVE_MSG_COMMENT), 0);
    // This switch is keyed by the message's full text instead of its id, so the string passed here
    // must be the one the engine reported.
    ASSERT_EQ(s.a.PMQSetInteger4W(s.cfg, QVE_CFG_MESSAGE_TEXT_ENABLED, b->text.c_str(), 0), 0);
    EXPECT_EQ(s.a.PMQGetInteger4EZW(s.cfg, QVE_CFG_MESSAGE_TEXT_ENABLED, b->text.c_str()), 0);
    const int64_t res3 = s.run(QVE_JOB_HTML, fixtureLines(QStringLiteral("messages.html")));
    const auto msgs3 = s.messages(res3);
    EXPECT_EQ(findMessage(msgs3, u"missing </b>"), nullptr);
    ASSERT_NE(findMessage(msgs3, u"<foo> is not"), nullptr);
    EXPECT_EQ(findMessage(msgs3, u"<foo> is not")->type, QVE_MSG_COMMENT);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res3, QVE_RES_ERRORS), 0);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res3, QVE_RES_COMMENTS), 1);

    // Back to defaults: everything returns.
    s.a.PMQSetInteger2(s.cfg, QVE_CFG_MESSAGE_ENABLED, img->id, 1);
    // QVE_MSG_DEFAULT takes the override away. With all three switches undone, the fourth run must
    // reach the first run's total again.
    s.a.PMQSetInteger2(s.cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, foo->id, QVE_MSG_DEFAULT);
    s.a.PMQSetInteger4W(s.cfg, QVE_CFG_MESSAGE_TEXT_ENABLED, b->text.c_str(), 1);
    const int64_t res4 = s.run(QVE_JOB_HTML, fixtureLines(QStringLiteral("messages.html")));
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res4, QVE_RES_MESSAGES), int64_t(msgs.size()));
    for (int64_t r : {res, res2, res3, res4})
        EXPECT_EQ(s.a.PMQFreeHandle(r, 0), 0);
}

// Puts the same faulty image behind different prefixes and checks that the reported column is the
// 1-based UTF-16 offset, with no tab expansion.
TEST(EngineHtml, ColumnsCountUtf16UnitsAndTabsAsOne)
{
    EngineSession s;
    struct Case {
        u16 line;
        int64_t column;
    } cases[] = {
        {u"<img src=\"a.png\">", 1},
        {u"\t\t<img src=\"a.png\">", 3},
        {u"\U0001F600<img src=\"a.png\">", 3}, // one code point, two UTF-16 units
        {u"\u00e9\u00e9 <img src=\"a.png\">", 4},
    };
    for (const auto &c : cases) {
        const int64_t res = s.run(QVE_JOB_HTML, {u"<!DOCTYPE html>", u"<title>t</title>", c.line});
        const auto msgs = s.messages(res);
        const auto *m = findMessage(msgs, u"lacks \"alt\"");
        ASSERT_NE(m, nullptr) << narrow(c.line);
        EXPECT_EQ(m->line, 3);
        EXPECT_EQ(m->column, c.column) << narrow(c.line);
        s.a.PMQFreeHandle(res, 0);
    }
}

// Checks what narrows or merges the message list: modes, combining, and the accessibility and tidy
// switches. The mode and the combining bit are arguments of a single run, while the switches stay
// in the configuration for the runs after them.
TEST(EngineHtml, ModesCombiningAndSwitchedOffGroups)
{
    EngineSession s;
    const auto lines = fixtureLines(QStringLiteral("messages.html"));
    EXPECT_EQ(s.a.PMQGetIntegerEZ(s.cfg, QVE_CFG_MODE_COUNT), 6);
    // Mode indexes run from 0 to 5, so this name finds the last one, and index 6 below has no
    // name.
    EXPECT_EQ(s.a.PMQGetInteger4EZW(s.cfg, QVE_CFG_MODE_BY_NAME, u"JavaScript Lint messages only"), 5);
    // The lookup ignores case: the lower-case name finds the mode that is stored as "Errors Only".
    const int64_t errorsOnly = s.a.PMQGetInteger4EZW(s.cfg, QVE_CFG_MODE_BY_NAME, u"errors only");
    EXPECT_EQ(engineText(s.a.PMQGetString2W(s.cfg, QVE_CFG_MODE_NAME, errorsOnly)), u"Errors Only");
    EXPECT_EQ(s.a.PMQGetString2W(s.cfg, QVE_CFG_MODE_NAME, 6), nullptr);
    const int64_t res = s.run(QVE_JOB_HTML, lines, errorsOnly);
    for (const auto &m : s.messages(res))
        EXPECT_EQ(m.type, QVE_MSG_ERROR);
    // One message is left, the fixture's single error, so the loop above did not pass on an empty
    // list.
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES), 1);
    s.a.PMQFreeHandle(res, 0);

    // Identical messages become one with a repeat count.
    const std::vector<u16> twice = {u"<!DOCTYPE html>", u"<title>t</title>", u"<img src=a><img src=b>"};
    const int64_t plain = s.run(QVE_JOB_HTML, twice);
    // The mode stays at -1 as in the plain run; the extra argument is the one difference between
    // the two, and it turns combining on.
    const int64_t combined = s.run(QVE_JOB_HTML, twice, -1, 0x80);
    const auto pm = s.messages(plain), cm = s.messages(combined);
    EXPECT_EQ(cm.size() + 2, pm.size()); // "lacks alt" and "missing quote marks" twice each
    ASSERT_NE(findMessage(cm, u"lacks \"alt\""), nullptr);
    // The repeat count is the number of other occurrences: each combined
    // message stands for repeats + 1 of the plain run's, a single one has 0.
    size_t represented = 0;
    for (const auto &m : cm) {
        // Messages are grouped by text alone, so two at different columns count as the same one.
        const auto same = std::count_if(pm.begin(), pm.end(), [&](const auto &p) { return p.text == m.text; });
        EXPECT_EQ(m.repeats + 1, same) << QString::fromStdU16String(m.text).toStdString();
        represented += size_t(m.repeats + 1);
    }
    // Summing repeats + 1 over the combined list must give the plain total, so combining neither
    // drops an occurrence nor counts one twice.
    EXPECT_EQ(represented, pm.size());
    EXPECT_EQ(findMessage(cm, u"lacks \"alt\"")->repeats, 1);
    s.a.PMQFreeHandle(plain, 0);
    s.a.PMQFreeHandle(combined, 0);

    // Accessibility checks only when switched on; HTML messages off gives none.
    const int64_t noAccess = s.run(QVE_JOB_HTML, lines);
    for (const auto &m : s.messages(noAccess))
        EXPECT_EQ(m.flags & QVE_MSGF_ACCESSIBILITY, 0);
    ASSERT_EQ(s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_ACCESSIBILITY, QVE_ACCESSIBILITY_CHECKS, 1), 0);
    const int64_t access = s.run(QVE_JOB_HTML, lines);
    bool any = false;
    for (const auto &m : s.messages(access))
        any = any || (m.flags & QVE_MSGF_ACCESSIBILITY);
    EXPECT_TRUE(any);
    // Accessibility checks are still on here, yet the list must be empty: without the tidy
    // messages an HTML job reports none of either kind.
    ASSERT_EQ(s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES, 0), 0);
    const int64_t off = s.run(QVE_JOB_HTML, lines);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(off, QVE_RES_MESSAGES), 0);
    EXPECT_GE(s.a.PMQGetInteger4EZW(off, QVE_RES_ARRAY_INDEX, u"links"), 0); // the tree is still there
    for (int64_t r : {noAccess, access, off})
        s.a.PMQFreeHandle(r, 0);
}

// One expected link. Its fields are compared with the entries at the same index of the links,
// links_line, links_char and links_flags arrays.
struct LinkRow {
    u16 link;
    int64_t line;
    u16 needle; // what the link position points at on its line
    // Compared with the whole flags value, not bit by bit, so an unexpected extra flag fails the
    // row too. An ordinary link has 0.
    int64_t kind;
    u16 absolute;
};

// The result keeps links as parallel arrays that are found by name and read by a shared index. The
// test looks up the array numbers once, walks six rows across the arrays, then changes the base
// address and resolves links again.
TEST(EngineTree, LinkArraysBaseTitleAndDescription)
{
    EngineSession s;
    const auto lines = fixtureLines(QStringLiteral("links.html"));
    const int64_t res = s.run(QVE_JOB_HTML, lines);
    ASSERT_GT(res, 0);
    // Turns an array name into the number that the other calls take; an unknown name gives -1, as
    // checked below.
    auto index = [&](const char16_t *name) { return s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, name); };
    const int64_t links = index(u"links"), types = index(u"linkstypes"), chars = index(u"links_char"),
                  lineNos = index(u"links_line"), flags = index(u"links_flags");
    for (int64_t i : {links, types, chars, lineNos, flags, index(u"linkscomments"), index(u"links_expmediatype")})
        EXPECT_GE(i, 0);
    EXPECT_EQ(index(u"no such array"), -1);

    const LinkRow rows[] = {
        {u"style.css", 8, u"style.css\"", QVE_LINK_CSS, u"https://example.com/dir/style.css"},
        {u"app.js", 9, u"app.js\"", QVE_LINK_JAVASCRIPT, u"https://example.com/dir/app.js"},
        {u"page.html", 12, u"page.html\"", 0, u"https://example.com/dir/page.html"},
        {u"https://other.example/x", 12, u"https://other", QVE_LINK_NOFOLLOW, u"https://other.example/x"},
        {u"pic.png", 13, u"pic.png\"", QVE_LINK_IMAGE, u"https://example.com/dir/pic.png"},
        // decided by the validation: never queued
        {u"mailto:me@example.com", 14, u"mailto:", QVE_LINK_STATUS_IN_RESULT, u"mailto:me@example.com"},
    };
    // The row loop reads six entries from each array, so a wrong length stops the test here
    // instead of causing a string of follow-up failures.
    ASSERT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, links), 6);
    EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, lineNos), 6);
    for (int64_t i = 0; i < 6; ++i) {
        const LinkRow &r = rows[i];
        EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, i)), r.link);
        EXPECT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, lineNos, i), r.line) << narrow(r.link);
        // Reported lines count from 1 and the vector from 0.
        const u16 &line = lines[size_t(r.line - 1)];
        // The needle ends with the closing quote where the bare name might also occur elsewhere on
        // the line, so that find lands on the attribute value. Adding 1 turns the offset into a
        // column; a needle that is not found gives 0, which matches no valid column.
        EXPECT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, chars, i), int64_t(line.find(r.needle)) + 1)
            << narrow(r.link);
        EXPECT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, flags, i), r.kind) << narrow(r.link);
        EXPECT_EQ(engineText(s.a.PMQGetString8W(res, QVE_RES_ABSOLUTE_URL, r.link.c_str())), r.absolute);
    }
    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, types, 0)), u"stylesheet");
    // Entry 2 belongs to page.html: the types array shares its index with the links array.
    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, types, 2)), u"a");
    EXPECT_EQ(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, 6), nullptr);
    // Asking a text array for a number gives -1 instead of a converted value.
    EXPECT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, links, 0), -1); // a text array

    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, index(u"basehref"), 0)),
              u"https://example.com/dir/");
    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, index(u"documenttitletext"), 0)), u"Six links");
    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, index(u"metadesctext"), 0)),
              u"A page with six links.");

    // An address given by the program wins over the base element.
    ASSERT_EQ(s.a.PMQSetStringW(res, QVE_RES_BASE_ADDRESS, u"https://mirror.example/a/b.html"), 0);
    EXPECT_EQ(engineText(s.a.PMQGetString8W(res, QVE_RES_ABSOLUTE_URL, u"../style.css")),
              u"https://mirror.example/style.css");
    // A plain file path works as a base too and replaces the address set before it: index.html is
    // dropped and the link is appended to /srv/site/.
    ASSERT_EQ(s.a.PMQSetStringW(res, QVE_RES_BASE_ADDRESS, u"/srv/site/index.html"), 0);
    EXPECT_EQ(engineText(s.a.PMQGetString8W(res, QVE_RES_ABSOLUTE_URL, u"img/a.png")), u"/srv/site/img/a.png");
    s.a.PMQFreeHandle(res, 0);

    // Without any address a relative link has no absolute form, and the engine says why.
    const int64_t bare = s.run(QVE_JOB_LINKS_ONLY, {u"<a href=\"x.html\">x</a>"});
    EXPECT_EQ(s.a.PMQGetIntegerEZ(bare, QVE_RES_MESSAGES), 0);
    EXPECT_EQ(engineText(s.a.PMQGetString8W(bare, QVE_RES_ABSOLUTE_URL, u"x.html")), u"");
    // The explanation belongs to the failed lookup just above, so it is read directly after it.
    EXPECT_FALSE(engineText(s.a.PMQGetStringW(bare, QVE_RES_ABSOLUTE_EXPLANATION)).empty());
    // A page without a base element has no basehref array at all, rather than an empty one.
    EXPECT_EQ(s.a.PMQGetInteger4EZW(bare, QVE_RES_ARRAY_INDEX, u"basehref"), -1);
    s.a.PMQFreeHandle(bare, 0);
}

// Reads three views of one result: the structure lines, the rows per tag, and the variables looked
// up by name.
TEST(EngineTree, StructureTagRowsAndEngineVariables)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML, fixtureLines(QStringLiteral("links.html")));
    // Structure lines count from 0, unlike messages, so index n is the first one past the end.
    const int64_t n = s.a.PMQGetIntegerEZ(res, QVE_RES_STRUCTURE_LINES);
    ASSERT_GT(n, 5);
    bool sawImg = false;
    for (int64_t i = 0; i < n; ++i) {
        const u16 text = engineText(s.a.PMQGetString2W(res, QVE_RES_STRUCTURE_LINE, i));
        if (text.find(u"<img>") != u16::npos) {
            sawImg = true;
            EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_STRUCTURE_SOURCE_LINE, i), 13);
            EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_STRUCTURE_SOURCE_COLUMN, i), 2); // after one tab
        }
    }
    EXPECT_TRUE(sawImg);
    EXPECT_EQ(s.a.PMQGetString2W(res, QVE_RES_STRUCTURE_LINE, n), nullptr);

    // The tag rows are built on request; this call has to come before their count and cells are
    // read.
    ASSERT_EQ(s.a.PMQSetInteger(res, QVE_RES_BUILD_TAG_ROWS, 1), 0);
    const int64_t rows = s.a.PMQGetIntegerEZ(res, QVE_RES_TAG_ROWS);
    bool sawA = false;
    for (int64_t i = 0; i < rows; ++i) {
        if (engineText(s.a.PMQGetString2W(res, QVE_RES_TAG_NAME, i)) != u"a") continue;
        sawA = true;
        EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_TAG_USED, i), 3);
        EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_TAG_START, i), 3);
        EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_TAG_END, i), 3);
    }
    EXPECT_TRUE(sawA);

    // One variable is reused for every lookup, and kind tells which member to read: 3 means
    // intValue, 2 means text, and 0 means that the name is unknown.
    QVEngineVar v{};
    s.a.QVLGetEngineVar_BatchWizard(res, u"report_dup_page_title", &v);
    EXPECT_EQ(v.kind, 3);
    EXPECT_EQ(v.intValue, 1);
    s.a.QVLGetEngineVar_BatchWizard(res, u"document_title", &v);
    ASSERT_EQ(v.kind, 2);
    EXPECT_EQ(engineText(v.text), u"Six links");
    s.a.QVLGetEngineVar_BatchWizard(res, u"document_language", &v);
    ASSERT_EQ(v.kind, 2);
    EXPECT_EQ(engineText(v.text), u"en");
    s.a.QVLGetEngineVar_BatchWizard(res, u"document_word_count", &v);
    EXPECT_EQ(v.kind, 3);
    EXPECT_EQ(v.intValue, 7); // "Page and other", "Write to me today."
    s.a.QVLGetEngineVar_BatchWizard(res, u"no_such_variable", &v);
    EXPECT_EQ(v.kind, 0);
    s.a.PMQFreeHandle(res, 0);

    // A page that asks not to be indexed is left out of the duplicate title and description
    // reports, so both variables turn 0. The ordinary page above gave 1 for the title.
    const int64_t noindex = s.run(QVE_JOB_HTML,
                                  {u"<meta name=\"robots\" content=\"noindex, follow\"><title>x</title>"});
    for (const char16_t *name : {u"report_dup_page_title", u"report_dup_meta_desc"}) {
        s.a.QVLGetEngineVar_BatchWizard(noindex, name, &v);
        EXPECT_EQ(v.kind, 3);
        EXPECT_EQ(v.intValue, 0);
    }
    s.a.PMQFreeHandle(noindex, 0);
}

// Checks the JSON checker's verdicts and exact positions, first with two faults in one line and
// then with a table of small documents.
TEST(EngineJson, DuplicateKeyAndTrailingComma)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_JSON, {u"{\"a\":1,\"a\":2,}"});
    const auto msgs = s.messages(res);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].type, QVE_MSG_WARNING);
    EXPECT_NE(msgs[0].text.find(u"Duplicate"), u16::npos);
    EXPECT_EQ(msgs[0].line, 1);
    // The second "a" starts at column 8, and its length of 3 includes the quotes.
    EXPECT_EQ(msgs[0].column, 8);
    EXPECT_EQ(msgs[0].length, 3);
    EXPECT_EQ(msgs[1].type, QVE_MSG_ERROR);
    // The trailing comma is at column 13, but the error is placed on the closing brace after it,
    // where a key was expected.
    EXPECT_EQ(msgs[1].column, 14);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_ERRORS), 1);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_WARNINGS), 1);
    s.a.PMQFreeHandle(res, 0);

    struct Case {
        std::vector<u16> lines;
        // The position of the last message, compared when errors is not 0. Rows with 0 errors are
        // valid documents and their zeros are not read.
        int64_t errors, line, column;
    } cases[] = {
        {{u"{\"a\": [1, 2.5e3, -0, true, false, null, \"\\u00e9\\n\"]}"}, 0, 0, 0},
        {{u"  \"just a string\"  "}, 0, 0, 0},
        {{u""}, 1, 1, 1},
        {{u"[1,", u"  01]"}, 1, 2, 3},
        {{u"{\"a\" 1}"}, 1, 1, 6},
        {{u"[\"tab\there\"]"}, 1, 1, 6},
        {{u"[\"\\x\"]"}, 1, 1, 3},
        {{u"[1] 2"}, 1, 1, 5},
        {{u"[1, ]"}, 1, 1, 5},
        {{u"{\"\U0001F600\":1, \"b\": nul}"}, 1, 1, 15},
        {{u"[" + u16(600, u'[')}, 1, 1, 514},
    };
    for (const auto &c : cases) {
        const int64_t r = s.run(QVE_JOB_JSON, c.lines);
        const auto m = s.messages(r);
        EXPECT_EQ(s.a.PMQGetIntegerEZ(r, QVE_RES_ERRORS), c.errors) << narrow(c.lines[0]);
        // The emptiness test guards back(): if an expected error is missing, the count check has
        // already recorded that and the loop can go on.
        if (c.errors && !m.empty()) {
            EXPECT_EQ(m.back().line, c.line) << narrow(c.lines[0]);
            EXPECT_EQ(m.back().column, c.column) << narrow(c.lines[0]);
        }
        s.a.PMQFreeHandle(r, 0);
    }
}

// A line counts as a link when it starts with http or https after optional spaces. The scheme's
// case does not matter, spaces around the address are cut off and its spelling is kept. An address
// later in a line or with the ftp scheme is not taken.
TEST(EngineText, LinkListsFromLinesThatStartWithAnAddress)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_TEXT, {u"Links:", u"  https://example.com/a", u"HTTP://EXAMPLE.com/b  ",
                                             u"see http://not.this/", u"ftp://nor.this/"});
    const int64_t links = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
    const int64_t chars = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_char");
    const int64_t lineNos = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_line");
    ASSERT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, links), 2);
    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, 0)), u"https://example.com/a");
    EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, 1)), u"HTTP://EXAMPLE.com/b");
    EXPECT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, lineNos, 0), 2);
    // Two leading spaces are cut from the text but still count for the position, so the column is
    // 3.
    EXPECT_EQ(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, chars, 0), 3);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES), 0);
    s.a.PMQFreeHandle(res, 0);
}

// A job's lines are lent to its run and come back as they were given: a
// large page's (let go during the run and made again when read) as a small
// one's, a byte-order mark included; the same job then runs again alike.
TEST(EngineJobs, GivenLinesReadTheSameAfterARun)
{
    struct Case {
        const char *name;
        int type;
        // The number of filler lines. 0 selects the two-line JSON text, and an odd number adds the
        // line break inside a style sheet line.
        size_t paragraphs;
    };
    // The large style sheets and JSON are joined for their checker: their
    // lines, let go meanwhile, come back from the joined text, unless a line
    // holds a break of its own.
    for (const Case &c :
         {Case{"small page", QVE_JOB_HTML, 10}, Case{"large page", QVE_JOB_HTML, 100000}, Case{"json", QVE_JOB_JSON, 0},
          Case{"large json", QVE_JOB_JSON, 100000}, Case{"large style sheet", QVE_JOB_CSS, 100000},
          Case{"large style sheet, a break inside a line", QVE_JOB_CSS, 100001}}) {
        SCOPED_TRACE(c.name);
        EngineSession s;
        std::vector<u16> lines;
        if (c.type == QVE_JOB_JSON) {
            lines = {u"\uFEFF{\"a\":", u"  [1, 2,]}"};
            if (c.paragraphs) {
                lines = {u"\uFEFF{\"a\": ["};
                for (size_t i = 0; i < c.paragraphs; ++i)
                    lines.push_back(u"  \"caf\u00e9 \U0001F600 item\",");
                lines.push_back(u"  1,]}");
                // An empty last line has to come back as well, so it must not get lost when the
                // lines are joined and split again.
                lines.push_back(u"");
            }
        } else if (c.type == QVE_JOB_CSS) {
            lines.push_back(u"\uFEFFp { color: red; }");
            // One line in a thousand is faulty (7, 1007 and so on), which gives about a hundred
            // messages spread over the text. The accented letters put non-ASCII text into the
            // lines that are let go.
            for (size_t i = 0; i < c.paragraphs; ++i)
                lines.push_back(i % 1000 == 7 ? u"p { colr: red; } /* caf\u00e9 */" : u"p { color: blue; }");
            // A carriage return inside one given line would look like a line end in the joined
            // text, and splitting there would return one line too many.
            if (c.paragraphs % 2) lines[5] += u"\r/* inside */";
        } else {
            lines.push_back(u"\uFEFF<!DOCTYPE html><html lang=en><head><title>t</title></head><body>");
            // The small page has ten paragraphs, so index 7 is reached and it too has a faulty
            // line; the check for more than 0 messages below depends on that.
            for (size_t i = 0; i < c.paragraphs; ++i)
                lines.push_back(i % 1000 == 7 ? u"<p>caf\u00e9 <foo>x</foo> \U0001F600</p>" : u"<p>line</p>");
            lines.push_back(u"</body></html>");
        }
        int64_t job = -1;
        const int64_t first = s.run(c.type, lines, -1, 0, &job);
        ASSERT_GT(first, 0);
        const int64_t messages = s.a.PMQGetIntegerEZ(first, QVE_RES_MESSAGES);
        EXPECT_GT(messages, 0);
        std::vector<u16> back;
        // Reading the lines back happens between the two runs, so the second run also shows that
        // it did not disturb the job.
        for (int64_t i = 0; const char16_t *l = s.a.PMQGetString2W(job, QVE_JOB_INPUT_LINE, i); ++i)
            back.emplace_back(l);
        // Compared as a bool so that a failure prints the two sizes instead of a hundred thousand
        // lines.
        EXPECT_TRUE(back == lines) << back.size() << " lines back of " << lines.size();
        // Runs the same job handle again without giving the lines a second time; an equal message
        // count shows that its input is still complete.
        const int64_t again = s.a.PMQRunJob(nullptr, s.cfg, job, 0);
        ASSERT_GT(again, 0);
        EXPECT_EQ(s.a.PMQGetIntegerEZ(again, QVE_RES_MESSAGES), messages);
        s.a.PMQFreeHandle(again, 0);
        s.a.PMQFreeHandle(first, 0);
        s.a.PMQFreeHandle(job, 0);
    }
}

// A failed run returns -1 but still hands out a job handle, which carries the error text and has
// to be freed like any other.
TEST(EngineJobs, LaterJobTypesFailWithATextAndInputLinesStayReadable)
{
    EngineSession s;
    // The cast gives both list entries the type int, which the braced list needs.
    for (int type : {int(QVE_JOB_LINKCHECK_RUN), 99}) {
        int64_t job = -1;
        EXPECT_EQ(s.run(type, {u"x"}, -1, 0, &job), -1) << type;
        EXPECT_FALSE(engineText(s.a.PMQGetStringW(job, QVE_JOB_ERROR_TEXT)).empty()) << type;
        s.a.PMQFreeHandle(job, 0);
    }
    int64_t job = -1;
    const int64_t res = s.run(QVE_JOB_HTML, {u"<p>one", u"two</p>"}, -1, 0, &job);
    ASSERT_GT(res, 0);
    EXPECT_EQ(engineText(s.a.PMQGetStringW(job, QVE_JOB_ERROR_TEXT)), u"");
    // Input lines count from 0, so 1 is the second line and 2 is past the end.
    EXPECT_EQ(engineText(s.a.PMQGetString2W(job, QVE_JOB_INPUT_LINE, 1)), u"two</p>");
    EXPECT_EQ(s.a.PMQGetString2W(job, QVE_JOB_INPUT_LINE, 2), nullptr);
    // The job is freed before its result here, while the test above does it the other way round;
    // both orders have to work.
    s.a.PMQFreeHandle(job, 0);
    s.a.PMQFreeHandle(res, 0);

    // A file that cannot be read fails the run with the reason.
    job = -1;
    EXPECT_EQ(s.runFile(QVE_JOB_HTML, QStringLiteral("/no/such/file.html"), &job), -1);
    EXPECT_NE(engineText(s.a.PMQGetStringW(job, QVE_JOB_ERROR_TEXT)).find(u"/no/such/file.html"), u16::npos);
    s.a.PMQFreeHandle(job, 0);
}

// Two threads share one session and its configuration, which neither changes. The expected
// messages come from a run made before the threads start.
TEST(EngineThreads, TwoThreadsValidatingGiveTheSameResultsAsOne)
{
    EngineSession s;
    const auto lines = fixtureLines(QStringLiteral("messages.html"));
    const int64_t base = s.run(QVE_JOB_HTML, lines);
    const auto expected = s.messages(base);
    s.a.PMQFreeHandle(base, 0);
    ASSERT_FALSE(expected.empty());

    // Half the runs read the file themselves, so file loading runs in parallel too.
    const QString file = qvFixture(QStringLiteral("engine/messages.html"));
    // Each thread counts into its own integer, so the counters need no lock, and the test checks
    // them after both joins.
    auto worker = [&](int *failures) {
        for (int i = 0; i < 500; ++i) {
            const int64_t res = i % 2 ? s.runFile(QVE_JOB_HTML, file) : s.run(QVE_JOB_HTML, lines);
            const auto got = s.messages(res);
            // The sizes are compared first; the loop then indexes both lists with k and stops at
            // the first difference.
            bool same = got.size() == expected.size();
            for (size_t k = 0; same && k < got.size(); ++k)
                same = got[k].text == expected[k].text && got[k].line == expected[k].line &&
                       got[k].column == expected[k].column && got[k].type == expected[k].type;
            if (!same) ++*failures;
            s.a.PMQFreeHandle(res, 0);
        }
    };
    int f1 = 0, f2 = 0;
    std::thread t1(worker, &f1), t2(worker, &f2);
    t1.join();
    t2.join();
    EXPECT_EQ(f1, 0);
    EXPECT_EQ(f2, 0);
}

// Every job type at once on eight threads: each run gives what it gives alone,
// whatever ran before it (the tidy tool after a check of a faulty page too).
TEST(EngineThreads, EightThreadsMixingEveryJobTypeGiveTheirOwnResults)
{
    EngineSession s;
    struct Kind {
        int type;
        std::vector<u16> lines;
    };
    const std::vector<Kind> kinds = {
        {QVE_JOB_HTML,
         {u"<!DOCTYPE html><html><head><title>t</title><style>p { colr: red }</style></head>",
          u"<body><p style=\"margin: x\" onclick=\"f(\">teh text</p><?php echo 1 ?>",
          u"<script>let a = ;</script></body></html>"}},
        {QVE_JOB_CSS, {u"a { color: bluish; -webkit-box-flex: 1 }", u"@medai x {}"}},
        {QVE_JOB_JSON, {u"{\"a\": 1, \"a\": [1,]}"}},
        {QVE_JOB_TEXT, {u"see https://example.com/a", u"and http://example.org"}},
        {QVE_JOB_SPELLING, {u"<p>Thiss is teh text</p>"}},
        {QVE_JOB_JAVASCRIPT, {u"function f( {"}},
        {QVE_JOB_LINKS_ONLY, {u"<a href=\"a.html\">a</a><img src=\"b.png\" alt=\"\">"}},
        {QVE_TOOL_LOWERCASE, {u"<P CLASS=X>A</P>"}},
        {QVE_TOOL_TIDY, {u"<p>one<p>two"}},
    };
    // Flattens a result into one string, messages with their positions first and output lines
    // after them, so that checkers and tools can be compared in the same way.
    auto fingerprint = [&](int64_t res) {
        u16 f;
        for (const auto &m : s.messages(res))
            f += m.text + u"@" + toU16(QString::number(m.line)) + u":" + toU16(QString::number(m.column)) + u"\n";
        for (const auto &l : s.output(res))
            f += l + u"\n";
        return f;
    };
    std::vector<u16> expected;
    // A faulty page is checked before the expected values are taken, so that anything it left
    // behind in the engine would already be present.
    s.a.PMQFreeHandle(s.run(QVE_JOB_HTML, fixtureLines(QStringLiteral("messages.html"))), 0);
    for (const Kind &k : kinds) {
        const int64_t res = s.run(k.type, k.lines);
        ASSERT_GT(res, 0) << k.type;
        expected.push_back(fingerprint(res));
        s.a.PMQFreeHandle(res, 0);
    }
    // One slot per thread, sized before the threads start and not resized afterwards, so each
    // thread writes to its own element.
    std::vector<int> failures(8, 0);
    auto worker = [&](size_t t) {
        for (size_t i = 0; i < 3 * kinds.size(); ++i) {
            // The offset t makes the threads start at different kinds. With nine kinds and eight
            // threads, equal steps are on different job types, and 27 steps take each thread
            // through every kind three times.
            const size_t k = (i + t) % kinds.size();
            const int64_t res = s.run(kinds[k].type, kinds[k].lines);
            // The handle is tested first, so a failed run counts as a failure without its messages
            // being read.
            if (res <= 0 || fingerprint(res) != expected[k]) ++failures[t];
            s.a.PMQFreeHandle(res, 0);
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back(worker, t);
    // The counters are read after the last join; before that, a thread could still be writing to
    // its slot.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

} // namespace
