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

// Lines go over in batches of about a megabyte: a short last batch after long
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

// A text handed over from another thread is cut into lines as Scintilla cuts
// it, whatever falls on the edge of a batch (a megabyte).
TEST(EditJob, ATextKeepsItsLinesWhereverBatchesEnd)
{
    ASSERT_TRUE(engineApi().module) << dlerror();
    constexpr int kBatch = 1 << 20;
    const QByteArray upToEdge(kBatch - 1, 'x');
    const struct {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"one line", "a"},
        {"a break at the end", "a\n"},
        {"every kind of break", "a\r\nb\rc\n\r\n\n\r"},
        {"CR LF across the edge", upToEdge + "\r\ny"},
        {"CR CR at the edge", upToEdge + "\r\rz"},
        {"a two-byte character across the edge", upToEdge + "\xc3\xa9\nz"},
        {"a four-byte character across the edge", upToEdge.left(kBatch - 2) + "\xf0\x9f\x98\x80\n"},
        {"a line longer than two batches", QByteArray(2 * kBatch + 5, 'y') + "\nlast"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShownView s;
        s.view->setText(QString::fromUtf8(c.text));
        QStringList want;
        for (int64_t i = 0; i < s.doc->lineCount(); ++i)
            want << s.doc->lineText(i);
        EngineJob j;
        ASSERT_GT(j.job, 0);
        KyEdit::saveTextToJob(c.text.constData(), size_t(c.text.size()), j.job, j.calls());
        const QStringList got = j.lines();
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
}

// The text copied for another thread is the document's, wherever Scintilla's
// gap stands after the last edit (start, middle, end), and hands the same lines.
TEST(EditJob, TheTextKeptForLaterIsTheDocumentsWhereverItsGapIs)
{
    ASSERT_TRUE(engineApi().module) << dlerror();
    for (const long at : {0L, 7L, -1L}) {
        SCOPED_TRACE(at);
        ShownView s;
        s.view->setText(QString::fromUtf16(u"first line\r\nsecond \u00e9\nthird"));
        const long end = s.view->SendScintilla(Sci::SCI_GETLENGTH);
        s.view->SendScintilla(Sci::SCI_INSERTTEXT, (unsigned long)(at < 0 ? end : at), "ab\n");
        ASSERT_EQ(s.view->SendScintilla(Sci::SCI_GETGAPPOSITION), (at < 0 ? end : at) + 3);
        EngineJob direct, later;
        KyEdit::saveDocToJob(s.doc.get(), nullptr, direct.job, nullptr, 0, direct.calls());
        // The copy goes into the room made for it beforehand, not a new one.
        QByteArray text(4096, 'z');
        const char *room = text.constData();
        KyEdit::saveDocToJob(s.doc.get(), nullptr, later.job, nullptr, 0, later.calls(), &text);
        EXPECT_TRUE(later.lines().isEmpty()); // nothing handed yet
        KyEdit::copyDocText(s.doc.get(), text);
        EXPECT_EQ(QString::fromUtf8(text), s.view->text());
        EXPECT_EQ(text.constData(), room);
        KyEdit::saveTextToJob(text.constData(), size_t(text.size()), later.job, later.calls());
        EXPECT_EQ(later.lines(), direct.lines());
    }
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
