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
