// The text hand-over into the built engine: the job holds the document's
// lines in order, or the selection padded to its place with 5014 set.
#include <gtest/gtest.h>

#include "app/edit/KyEdit.h"
#include "app/editor_neighbours.h"
#include "edit_test_support.h"
#include "engine_loader.h"

namespace {

using Sci = QsciScintillaBase;

struct EngineJob {
    EngineApi &a = engineApi();
    int64_t job = -1;
    EngineJob() { job = a.PMQGetNewHandle(QVE_KIND_JOB); }
    ~EngineJob() { a.PMQFreeHandle(job, 0); }
    KyEdit::JobCalls calls() const { return {a.PMQSetInteger, a.PMQSetStringW}; }
    QStringList lines() const
    {
        QStringList out;
        for (int64_t i = 0;; ++i) {
            const char16_t *line = a.PMQGetString2W(job, QVE_JOB_INPUT_LINE, i);
            if (!line) return out;
            out << QString::fromUtf16(line);
        }
    }
};

TEST(EditJob, TheJobHoldsTheDocumentLineByLine)
{
    ASSERT_TRUE(engineApi().module) << dlerror();
    ShownView s;
    const TextModel m(mixedModelText());
    s.view->setText(m.text);
    EngineJob j;
    ASSERT_GT(j.job, 0);
    fileinfoclass record;
    KyEdit::saveDocToJob(s.doc.get(), s.view.get(), j.job, &record, 0, j.calls());
    QStringList want;
    for (int line = 0; line < int(m.starts.size()); ++line)
        want << m.text.mid(m.starts[size_t(line)], m.lineEnd(line) - m.starts[size_t(line)]);
    EXPECT_EQ(j.lines(), want);
    EXPECT_EQ(j.a.PMQGetIntegerEZ(j.job, QVE_JOB_EOL_TYPE), KyEdit::kJobEolType);
    EXPECT_EQ(j.a.PMQGetIntegerEZ(j.job, QVE_JOB_FIRST_LINE), 0);

    // A second hand-over replaces the first.
    KyEdit::saveDocToJob(s.doc.get(), nullptr, j.job, nullptr, 0, j.calls());
    EXPECT_EQ(j.lines().size(), want.size());
}

// Lines go over in batches of a few thousand: a short last batch after long
// ones ends its last line where the text ends.
TEST(EditJob, ManyLinesKeepTheirEndsAcrossBatches)
{
    ASSERT_TRUE(engineApi().module) << dlerror();
    ShownView s;
    QStringList want;
    for (int i = 0; i < 5000; ++i)
        want << (i < 4096 ? QStringLiteral("a long line of the first batch %1 \u00e9\u00e9\u00e9").arg(i)
                          : QString::number(i));
    want << QString();
    want << QStringLiteral("x");
    s.view->setText(want.join(u'\n'));
    EngineJob j;
    ASSERT_GT(j.job, 0);
    KyEdit::saveDocToJob(s.doc.get(), nullptr, j.job, nullptr, 0, j.calls());
    EXPECT_EQ(j.lines(), want);
}

TEST(EditJob, ASelectionKeepsItsLinesAndColumns)
{
    ShownView s;
    s.view->setText(QString::fromUtf16(u"l0\r\nl1\nl2\n\u00e9bc\U0001F600fgh\ntail"));
    // From the 'f' of line 3 (column 5, after the surrogate pair) to "ta".
    constexpr int64_t line3 = 4 + 3 + 3;
    const int64_t from = s.view->positionFromOffset(line3 + 5);
    const int64_t to = s.view->positionFromOffset(line3 + 9 + 2);
    s.view->SendScintilla(Sci::SCI_SETSELECTION, (unsigned long)to, long(from));
    EngineJob j;
    fileinfoclass record;
    KyEdit::saveDocToJob(s.doc.get(), s.view.get(), j.job, &record, KyEdit::JOB_SELECTION_ONLY, j.calls());
    EXPECT_EQ(j.lines(),
              (QStringList{QString(), QString(), QString(), QStringLiteral("     fgh"), QStringLiteral("ta")}));
    EXPECT_EQ(j.a.PMQGetIntegerEZ(j.job, QVE_JOB_FIRST_LINE), 3);
}

} // namespace
