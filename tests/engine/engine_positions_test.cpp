// Every message of every check lies on the page: a line of it (1-based) and a
// column inside that line, at most just past its last unit (or at line and
// column 0 together: a message about the whole document).  The inputs are
// the engine fuzz corpus, read as the fuzz target reads them, under each
// check job type.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "engine_support.h"

namespace {

// The fuzz target's input: a mode byte (bit 0x80: raw UTF-16 units), a
// repeat byte (240 and more: 2^(n-240) copies, at most 16 K units), then the
// document, split at line feeds.
std::vector<u16> corpusLines(const QByteArray &data)
{
    if (data.size() < 2) return {};
    const QByteArray doc = data.mid(2);
    u16 once;
    if (uchar(data[0]) & 0x80) {
        for (qsizetype i = 0; i + 1 < doc.size(); i += 2)
            once += char16_t(uchar(doc[i]) | (uchar(doc[i + 1]) << 8));
    } else {
        once = toU16(QString::fromUtf8(doc));
    }
    const size_t repeats = uchar(data[1]) >= 240 ? size_t(1) << (uchar(data[1]) - 240) : 1;
    u16 text;
    for (size_t i = 0; i < repeats && text.size() < (size_t(1) << 14); ++i)
        text += once;
    std::vector<u16> lines(1);
    for (char16_t c : text) {
        if (c == u'\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

// The line and column of every link of a result, in order.
std::vector<std::pair<int64_t, int64_t>> linkPlaces(EngineSession &s, int64_t res)
{
    const int64_t links = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
    const int64_t chars = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_char");
    const int64_t lineNos = s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links_line");
    std::vector<std::pair<int64_t, int64_t>> places;
    for (int64_t i = 0; i < s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, links); ++i)
        places.emplace_back(s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, lineNos, i),
                            s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, chars, i));
    return places;
}

} // namespace

TEST(EnginePositions, EveryMessageLiesOnThePage)
{
    const QDir corpus(qvFixture(QStringLiteral("../fuzz/corpus/engine")));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    EngineSession s;
    const int types[] = {QVE_JOB_HTML, QVE_JOB_LINKS_ONLY, QVE_JOB_JSON,      QVE_JOB_CSS,
                         QVE_JOB_TEXT, QVE_JOB_SPELLING,   QVE_JOB_JAVASCRIPT};
    int checked = 0;
    for (const QString &name : files) {
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::vector<u16> lines = corpusLines(f.readAll());
        for (int type : types) {
            SCOPED_TRACE(name.toStdString() + " as job type " + std::to_string(type));
            const int64_t res = s.run(type, lines);
            ASSERT_GT(res, 0);
            for (const EngineMessage &m : s.messages(res)) {
                if (m.line == 0 && m.column == 0) continue; // about the whole document
                ++checked;
                ASSERT_GE(m.line, 1) << narrow(m.text);
                ASSERT_LE(m.line, int64_t(lines.size())) << narrow(m.text);
                EXPECT_GE(m.column, 1) << narrow(m.text) << " at line " << m.line;
                EXPECT_LE(m.column, int64_t(lines[size_t(m.line - 1)].size()) + 1)
                    << narrow(m.text) << " at line " << m.line;
                EXPECT_GE(m.length, 1) << narrow(m.text);
            }
            s.a.PMQFreeHandle(res, 0);
        }
    }
    EXPECT_GT(checked, 0);
}

// Links are placed by the page's lines as the editor counts them: a carriage
// return alone ends a line, one before a line feed does not, and columns count
// UTF-16 units, whatever runs of plain text lie between the links.
TEST(EnginePositions, LinksAcrossCarriageReturnsAndWideCharacters)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML,
                              {u"<p>caf\u00e9 \U0001F600 <a href=a1>x</a></p>", u"x\r<a href=a2>y</a>",
                               u"\r<a href=a3>z</a>\r", u"<a href=a4>w</a> \u00e9\r\u00e9 <a href=a5>v</a>",
                               u"\r\r<p>\u00e9\U0001F600\r\r\r<a href=a6>u</a>", u"<a href=a7>t</a>\r"});
    ASSERT_GT(res, 0);
    const std::vector<std::pair<int64_t, int64_t>> places = linkPlaces(s, res);
    const std::vector<std::pair<int64_t, int64_t>> expected = {{1, 20}, {3, 9},  {5, 10}, {6, 9},
                                                               {7, 11}, {13, 9}, {14, 9}};
    EXPECT_EQ(places, expected);
    s.a.PMQFreeHandle(res, 0);
}

// Long runs of multi-byte characters before a link: columns are counted many
// bytes at a time, and thousands of such bytes in one stretch must all count.
TEST(EnginePositions, LinksAfterLongRunsOfWideCharacters)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML, {u"<p>" + u16(1000, u'\u00e9') + u" <a href=b1>x</a>",
                                             u"<p>" + u16(600, u'\u20ac') + u"<a href=b2>y</a>\r\n",
                                             u"\r\n" + u16(300, u'\u00e9') + u"\r<a href=b3>z</a>"});
    ASSERT_GT(res, 0);
    const std::vector<std::pair<int64_t, int64_t>> places = linkPlaces(s, res);
    const std::vector<std::pair<int64_t, int64_t>> expected = {{1, 1013}, {2, 612}, {6, 9}};
    EXPECT_EQ(places, expected);
    s.a.PMQFreeHandle(res, 0);
}
