// What a page's one parse gives besides the HTML messages: link arrays with
// their positions and addresses, base, title and description, the structure
// outline, tag rows and the engine variables, compared with recorded outputs
// of a fixture set.  A mismatch writes the output beside the test as
// engine-tree-actual/NAME.txt.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "engine_support.h"

namespace {

std::string line(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string &p : parts) {
        if (!out.empty()) out += " | ";
        out += p;
    }
    return out + "\n";
}

std::string num(int64_t n) { return std::to_string(n); }

std::string dump(EngineSession &s, int64_t res)
{
    std::string out;
    auto index = [&](const char16_t *name) { return s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, name); };
    auto text = [&](const char16_t *name, int64_t i) {
        return narrow(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, index(name), i)));
    };
    auto number = [&](const char16_t *name, int64_t i) {
        return num(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, index(name), i));
    };
    const int64_t links = s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, index(u"links"));
    for (int64_t i = 0; i < links; ++i) {
        const u16 link = engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, index(u"links"), i));
        out += line({"link", narrow(link), number(u"links_line", i), number(u"links_char", i), text(u"linkstypes", i),
                     number(u"links_flags", i), text(u"links_expmediatype", i), text(u"linkscomments", i),
                     narrow(engineText(s.a.PMQGetString8W(res, QVE_RES_ABSOLUTE_URL, link.c_str())))});
    }
    for (const char16_t *name : {u"basehref", u"documenttitletext", u"metadesctext"})
        if (index(name) >= 0) out += line({"array", narrow(name), text(name, 0)});
    const int64_t rows = s.a.PMQGetIntegerEZ(res, QVE_RES_STRUCTURE_LINES);
    for (int64_t i = 0; i < rows; ++i)
        out += line({"outline", narrow(engineText(s.a.PMQGetString2W(res, QVE_RES_STRUCTURE_LINE, i))),
                     num(s.a.PMQGetInteger2EZ(res, QVE_RES_STRUCTURE_SOURCE_LINE, i)),
                     num(s.a.PMQGetInteger2EZ(res, QVE_RES_STRUCTURE_SOURCE_COLUMN, i))});
    s.a.PMQSetInteger(res, QVE_RES_BUILD_TAG_ROWS, 1);
    const int64_t tags = s.a.PMQGetIntegerEZ(res, QVE_RES_TAG_ROWS);
    for (int64_t i = 0; i < tags; ++i)
        out += line({"tag", narrow(engineText(s.a.PMQGetString2W(res, QVE_RES_TAG_NAME, i))),
                     num(s.a.PMQGetInteger2EZ(res, QVE_RES_TAG_USED, i)),
                     num(s.a.PMQGetInteger2EZ(res, QVE_RES_TAG_START, i)),
                     num(s.a.PMQGetInteger2EZ(res, QVE_RES_TAG_END, i))});
    for (const char16_t *name : {u"document_title", u"document_language", u"document_word_count",
                                 u"report_dup_page_title", u"report_dup_meta_desc"}) {
        QVEngineVar v{};
        s.a.QVLGetEngineVar_BatchWizard(res, name, &v);
        const std::string value = v.kind == 2 ? narrow(engineText(v.text)) : v.kind == 3 ? num(v.intValue) : "";
        out += line({"var", narrow(name), num(v.kind), value});
    }
    for (const EngineMessage &m : s.messages(res))
        out += line({"message", num(m.type), num(m.line), num(m.column), num(m.length), num(m.id), narrow(m.text)});
    return out;
}

// Words of the body text, runs long and short: a word starts at a non-space
// after HTML white space (space, tab, line feed, form feed, carriage return)
// or at the start of a run of text; other characters, however wide, are not space.
TEST(EngineTree, WordsOfTheBody)
{
    const struct {
        const char16_t *body;
        int64_t words;
    } cases[] = {
        {u"", 0},
        {u"one", 1},
        {u"  two words  ", 2},
        {u"a\tb\fc\rd e", 5},
        {u"abcdefghijklmno pqrstuvwxyzabcde fghij", 3}, // words across sixteen-byte blocks
        {u"               x                x               ", 2},
        {u"x\u00a0y \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 z", 3},
    };
    EngineSession s;
    for (const auto &c : cases) {
        SCOPED_TRACE(narrow(c.body));
        const int64_t res = s.run(QVE_JOB_HTML, {u"<title>t</title>", u"<p>" + u16(c.body) + u"</p>"});
        ASSERT_GT(res, 0);
        QVEngineVar v{};
        s.a.QVLGetEngineVar_BatchWizard(res, u"document_word_count", &v);
        EXPECT_EQ(v.intValue, c.words);
        s.a.PMQFreeHandle(res, 0);
    }
}

// A page of ASCII without carriage returns, whose places are counted by its
// line feeds alone: a tag over three lines whose addresses are read out of
// order (src, then srcset on the line before), one element name written
// again and again with and without an id, and two names too long to be told
// apart by the walk (their rows keep them apart; the end tags count under the
// shared start).
TEST(EngineTree, PlainPageOutlineRowsAndLinks)
{
    const u16 a = u16(70, u'x') + u"a", b = u16(70, u'x') + u"b";
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML,
                              {u"<!DOCTYPE html>", u"<html><head><title>t</title></head><body>",
                               u"<div><p>one</p><p id=\"two\">two</p><p>three</p></div>", u"<img alt=\"i\"",
                               u"  srcset=\"s1.png 1x, s2.png 2x\"", u"  src=\"main.png\"><a href=\"#two\">x</a>",
                               u"<" + a + u">a</" + a + u"><" + b + u">b</" + b + u">", u"<p>after</p></body></html>"});
    ASSERT_GT(res, 0);
    const std::string out = dump(s, res);
    s.a.PMQFreeHandle(res, 0);
    const std::string cut(64, 'x'), x70(70, 'x');
    for (const std::string &expected :
         {std::string("link | main.png | 6 | 8 | img | 512 | "),
          std::string("link | s1.png | 5 | 11 | img | 1049088 | "),
          std::string("link | s2.png | 5 | 22 | img | 1049088 | "),
          line({"outline", "    <div>", "3", "1"}) + line({"outline", "      <p>", "3", "6"}) +
              line({"outline", "      <p id=\"two\">", "3", "16"}) + line({"outline", "      <p>", "3", "35"}) +
              line({"outline", "    <img>", "4", "1"}) + line({"outline", "    <a>", "6", "18"}) +
              line({"outline", "    <" + x70 + "a>", "7", "1"}) + line({"outline", "    <" + x70 + "b>", "7", "149"}) +
              line({"outline", "    <p>", "8", "1"}),
          line({"tag", "p", "4", "4", "4"}) + line({"tag", "title", "1", "1", "1"}) +
              line({"tag", cut, "0", "0", "2"}) + line({"tag", x70 + "a", "1", "1", "0"}) +
              line({"tag", x70 + "b", "1", "1", "0"})})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\nin\n" << out;
}

// A server block is found wherever it opens in the text (the search runs
// many bytes at a time): an address it writes is no link, one after it is.
TEST(EngineTree, ServerBlocksFoundAtEveryOffset)
{
    EngineSession s;
    for (const u16 &block : {u16(u"<?= $u ?>"), u16(u"<%= u %>")})
        for (size_t k = 0; k < 40; ++k) {
            SCOPED_TRACE(narrow(block) + " after " + std::to_string(k) + " bytes");
            const int64_t res = s.run(QVE_JOB_HTML,
                                      {u16(k, u'x') + u"<a href=\"" + block + u"\">a</a><a href=b.html>b</a>"});
            ASSERT_GT(res, 0);
            const int64_t links = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
            ASSERT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, links), 1);
            EXPECT_EQ(engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, links, 0)), u"b.html");
            s.a.PMQFreeHandle(res, 0);
        }
}

class EngineTreeOutputs : public testing::TestWithParam<const char *> {};

TEST_P(EngineTreeOutputs, EqualTheRecordedOutputs)
{
    const QString name = QString::fromLatin1(GetParam());
    EngineSession s;
    const std::vector<u16> lines = fixtureLines(QStringLiteral("tree/") + name + QStringLiteral(".html"));
    ASSERT_FALSE(lines.empty());
    const int64_t res = s.run(QVE_JOB_HTML, lines);
    ASSERT_GT(res, 0);
    const std::string actual = dump(s, res);
    s.a.PMQFreeHandle(res, 0);
    QFile f(qvFixture(QStringLiteral("engine/tree/") + name + QStringLiteral(".expected")));
    const std::string expected = f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    if (actual != expected) {
        QDir().mkpath(QStringLiteral("engine-tree-actual"));
        QFile a(QStringLiteral("engine-tree-actual/") + name + QStringLiteral(".txt"));
        if (a.open(QIODevice::WriteOnly)) a.write(actual.data(), qint64(actual.size()));
    }
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngineTreeOutputs,
                         testing::Values("page", "link-kinds", "tables-lists", "slips", "raw-text", "base-meta",
                                         "server-blocks"),
                         [](const testing::TestParamInfo<const char *> &p) {
                             std::string n = p.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

} // namespace
