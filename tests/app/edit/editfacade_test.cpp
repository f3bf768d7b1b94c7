// The KyEdit operations: the edge cases as one table, the codes of
// unsupported kinds, clipboard, memos, highlights and screen positions.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontDatabase>
#include <QPlainTextEdit>

#include <functional>

#include "app/edit/KyEdit.h"
#include "app/edit/KyMemo.h"
#include "app/editor_neighbours.h"
#include "base/strings/KyException.h"
#include "base/text/FileStore.h"
#include "edit_test_support.h"

namespace {

using Sci = QsciScintillaBase;

// Engine calls recorded as "id=value" texts.
std::vector<QString> gJobLog;
// Drops the job handle, so the tests can pass any number as the job, here 7. Id 5014 with value 3
// becomes "5014=3". recordString writes to the same log, which only grows until a test clears it,
// so the order between both kinds of call is kept.
int32_t recordInteger(int64_t, int32_t id, int64_t value)
{
    gJobLog.push_back(QStringLiteral("%1=%2").arg(id).arg(value));
    return 0;
}
int32_t recordString(int64_t, int32_t id, const char16_t *text)
{
    gJobLog.push_back(QStringLiteral("%1=%2").arg(id).arg(QString::fromUtf16(text)));
    return 0;
}
const KyEdit::JobCalls kRecorder{recordInteger, recordString};

QString visible(QString s)
{
    return s.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

// Runs one insertion in a fresh view and returns the text and the caret together. The caret counts
// UTF-16 units: behind an emoji (two units) the added blank and "x" bring it to 4. The caret is
// placed before the insertion because option 0x80 depends on what stands in front of it.
QString inserted(const QString &start, int64_t caret, const char16_t *text, unsigned options, bool crlf = false)
{
    ShownView s;
    // The new-line command follows the view's line-end mode, whose default depends on the
    // platform. The lone-LF row sets it too and shows that such an LF stays as it is.
    if (crlf) s.view->setEolMode(QsciScintilla::EolWindows);
    s.view->setText(start);
    KyEdit::setCursorOffset(s.view.get(), caret, 0);
    KyEdit::insertText_Basic(s.view.get(), text, options);
    return visible(s.doc->text()) + QStringLiteral(" caret %1").arg(s.view->caretOffset());
}

QString storeText(const FileStore &store)
{
    QStringList lines;
    for (uint64_t i = 0; i < store.size(); ++i)
        lines << QString::fromUtf16(store.at(i) ? store.at(i)->c_str() : u"");
    return lines.join(QLatin1Char('|'));
}

// Lines l0..l2, "abcdefgh", "tail" with "efgh\nta" selected.
void selectFromLine3Column4(ShownView &s)
{
    s.view->setText(QStringLiteral("l0\nl1\nl2\nabcdefgh\ntail"));
    s.view->SendScintilla(Sci::SCI_SETSELECTION, 20UL, 13L); // caret after "ta", anchor at 'e'
}

// Turns a raised code into a text that can be compared. Returning "no exception" makes a call that
// wrongly succeeds show up as a plain mismatch. Only Exception is caught; anything else thrown
// leaves this function and fails the test.
QString raised(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return QString::fromUtf16(e.message());
    }
    return QStringLiteral("no exception");
}

struct EdgeCase {
    const char *name;
    std::function<QString()> run;
    QString expected;
};

TEST(EditFacade, EdgeCases)
{
    editTestApp();
    const EdgeCase cases[] = {
        {"CR LF runs one new-line command", [] { return inserted({}, 0, u"a\r\nb", 0, true); }, "a\\r\\nb caret 4"},
        {"a lone LF goes in as text", [] { return inserted({}, 0, u"a\nb", 0, true); }, "a\\nb caret 3"},
        {"a tab runs the tab command", [] { return inserted({}, 0, u"\t", 0); }, "\\t caret 1"},
        {"backspace unindents a whole level", [] { return inserted(QStringLiteral("        x"), 8, u"\b", 0); },
         "x caret 0"},
        {"0x80 behind a letter adds a blank", [] { return inserted(QStringLiteral("ab"), 2, u"x", 0x80); },
         "ab x caret 4"},
        {"0x80 at column 0", [] { return inserted(QStringLiteral("ab"), 0, u"x", 0x80); }, "xab caret 1"},
        {"0x80 behind a blank", [] { return inserted(QStringLiteral("a "), 2, u"x", 0x80); }, "a x caret 3"},
        {"0x80 behind an emoji", [] { return inserted(QString::fromUtf16(u"\U0001F600"), 2, u"x", 0x80); },
         QString::fromUtf16(u"\U0001F600 x caret 4")},
        {"setCursor line -1 column 500",
         [] {
             ShownView s;
             s.view->setText(QStringLiteral("0123456789\nsecond"));
             KyEdit::setCursorOffset(s.view.get(), 3, 0);
             KyEdit::setCursor(s.view.get(), -1, 500, 0);
             const QPoint p = KyEdit::getCursorTPoint(s.view.get());
             return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
         },
         "10,0"},
        {"selection from line 3 column 4",
         [] {
             ShownView s;
             selectFromLine3Column4(s);
             FileStore store;
             KyEdit::setFileStoreFromEditArgsClass a{s.doc.get(), s.view.get(), &store, KyEdit::STORE_SELECTION, -1};
             KyEdit::setFileStoreFromEdit(a);
             return storeText(store) + QStringLiteral(" first %1").arg(a.firstLine);
         },
         "|||    efgh|ta first 3"},
        {"saveDocToJob hands the selection with 5014",
         [] {
             ShownView s;
             selectFromLine3Column4(s);
             gJobLog.clear();
             fileinfoclass record;
             KyEdit::saveDocToJob(s.doc.get(), s.view.get(), 7, &record, KyEdit::JOB_SELECTION_ONLY, kRecorder);
             return QStringList(gJobLog.begin(), gJobLog.end()).join(QLatin1Char(';'));
         },
         "5003=0;5011=3;8002=;8002=;8002=;8002=    efgh;8002=ta;5014=3"},
        {"saveDocToJob without selection flag hands every line",
         [] {
             ShownView s;
             selectFromLine3Column4(s);
             gJobLog.clear();
             // The same selection is in place, but without the flag it has no effect: the lines go
             // over whole, and neither 5011 nor 5014 is sent.
             KyEdit::saveDocToJob(s.doc.get(), s.view.get(), 7, nullptr, 0x3, kRecorder);
             return QStringList(gJobLog.begin(), gJobLog.end()).join(QLatin1Char(';'));
         },
         "5003=0;8002=l0;8002=l1;8002=l2;8002=abcdefgh;8002=tail"},
        {"flag 0x1 keeps 25 of 100 lines",
         [] {
             editTestApp();
             KyEditDocument doc;
             // Expecting "24" as the 25th entry also shows that the first addLine fills the empty
             // document's only line; a leading blank line would shift that entry to "23".
             for (int i = 0; i < 100; ++i)
                 KyEdit::addLine(&doc, QString::number(i));
             FileStore store;
             KyEdit::setFileStoreFromEditArgsClass a{&doc, nullptr, &store, KyEdit::STORE_FIRST_25_LINES, -1};
             KyEdit::setFileStoreFromEdit(a);
             return QStringLiteral("%1 lines, last %2")
                 .arg(store.size())
                 .arg(QString::fromUtf16(store.at(24)->c_str()));
         },
         "25 lines, last 24"},
        {"a view of blanks and tabs is empty",
         [] {
             ShownView s;
             s.view->setText(QStringLiteral(" \t \n\t"));
             return QString::number(KyEdit::isEmpty(s.view.get()));
         },
         "1"},
        {"isEmpty of a plain memo raises",
         [] {
             return raised([] {
                 QPlainTextEdit m;
                 KyEdit::isEmpty(&m);
             });
         },
         "2017010908"},
        {"clipboard and selectAll on null do nothing",
         [] {
             // These four return quietly on null, unlike undo and canUndo in the rows below.
             // Reaching the return is the whole check.
             KyEdit::selectAll(nullptr);
             KyEdit::copyToClipboard(nullptr);
             KyEdit::cutToClipboard(nullptr);
             KyEdit::pasteFromClipboard(nullptr);
             return QStringLiteral("ok");
         },
         "ok"},
        {"undo on null raises", [] { return raised([] { KyEdit::undo(nullptr); }); }, "2017010913"},
        {"canUndo on null raises", [] { return raised([] { KyEdit::canUndo(nullptr); }); }, "2017010903"},
        {"getLineSegmentStart at the line count",
         [] {
             ShownView s;
             s.view->setText(QStringLiteral("a\nb"));
             return QString::number(KyEdit::getLineSegmentStart(s.doc.get(), 2));
         },
         "-1"},
    };
    for (const EdgeCase &c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(EditFacade, UnsupportedKindsRaiseTheirCodes)
{
    editTestApp();
    QPlainTextEdit plain;
    KyEditDocument doc;
    // op takes a QObject pointer, so the kind has to be found at run time. documentToo is false
    // where only the plain memo is tried; addLine, for one, works on a KyEditDocument and would
    // raise nothing.
    struct Row {
        const char *name;
        std::function<void(QObject *)> op;
        const char16_t *code;
        bool documentToo;
    };
    const Row rows[] = {
        {"getCursorTPoint", [](QObject *o) { KyEdit::getCursorTPoint(o); }, KyEdit::Code::GetCursorTPoint, true},
        {"addLine", [](QObject *o) { KyEdit::addLine(o, u"x"); }, KyEdit::Code::AddLine, false},
        {"beginUpdate", [](QObject *o) { KyEdit::beginUpdate(o); }, KyEdit::Code::BeginUpdate, false},
        {"canRedo", [](QObject *o) { KyEdit::canRedo(o); }, KyEdit::Code::CanRedo, true},
        {"canUndo", [](QObject *o) { KyEdit::canUndo(o); }, KyEdit::Code::CanUndo, true},
        {"endUpdate", [](QObject *o) { KyEdit::endUpdate(o); }, KyEdit::Code::EndUpdate, false},
        {"getLine", [](QObject *o) { KyEdit::getLine(o, 0); }, KyEdit::Code::GetLine, true},
        {"getSelection", [](QObject *o) { KyEdit::getSelection(o); }, KyEdit::Code::GetSelection, true},
        {"getSource", [](QObject *o) { KyEdit::getSource(o); }, KyEdit::Code::GetSource, true},
        {"isEmpty", [](QObject *o) { KyEdit::isEmpty(o); }, KyEdit::Code::IsEmpty, true},
        {"isReadOnly", [](QObject *o) { KyEdit::isReadOnly(o); }, KyEdit::Code::IsReadOnly, false},
        {"isTextSelected", [](QObject *o) { KyEdit::isTextSelected(o); }, KyEdit::Code::IsTextSelected, true},
        {"redo", [](QObject *o) { KyEdit::redo(o); }, KyEdit::Code::Redo, true},
        {"undo", [](QObject *o) { KyEdit::undo(o); }, KyEdit::Code::Undo, true},
        {"reset", [](QObject *o) { KyEdit::reset(o); }, KyEdit::Code::Reset, false},
        {"setCursor", [](QObject *o) { KyEdit::setCursor(o, 0, 0, 0); }, KyEdit::Code::SetCursor, true},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(raised([&] { r.op(&plain); }), QString::fromUtf16(r.code)) << r.name;
        if (r.documentToo) {
            EXPECT_EQ(raised([&] { r.op(&doc); }), QString::fromUtf16(r.code)) << r.name << " document";
        }
    }
    EXPECT_FALSE(KyEdit::isLMDEdit(&doc));
    EXPECT_FALSE(KyEdit::isLMDEdit(nullptr));
    EXPECT_TRUE(KyEdit::isEmpty(static_cast<QObject *>(nullptr)));
}

TEST(EditFacade, ClipboardCopiesCutsAndPastesWithinTheProgram)
{
    ShownView from, to;
    from.view->setText(QString::fromUtf16(u"x caf\u00e9 \u6f22\U0001F600 y"));
    // The caret goes just behind the emoji, the anchor to 2. Offsets and byte positions differ
    // here: the accented letter takes 2 bytes, the Han character 3 and the emoji 4, so offset 10
    // is position 15. The anchor needs no conversion, as only "x " stands before it.
    from.view->SendScintilla(Sci::SCI_SETSELECTION, (unsigned long)from.view->positionFromOffset(10), 2L);
    EXPECT_TRUE(KyEdit::isTextSelected(from.view.get()));
    EXPECT_EQ(KyEdit::getSelection(from.view.get()), QString::fromUtf16(u"caf\u00e9 \u6f22\U0001F600"));
    KyEdit::copyToClipboard(from.view.get());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf16(u"caf\u00e9 \u6f22\U0001F600"));
    KyEdit::pasteFromClipboard(to.view.get());
    EXPECT_EQ(to.doc->text(), QString::fromUtf16(u"caf\u00e9 \u6f22\U0001F600"));
    KyEdit::cutToClipboard(from.view.get());
    EXPECT_EQ(from.doc->text(), QStringLiteral("x  y"));

    KyMemo memo;
    KyEdit::pasteFromClipboard(&memo);
    EXPECT_EQ(memo.toPlainText(), QString::fromUtf16(u"caf\u00e9 \u6f22\U0001F600"));
    KyEdit::selectAll(&memo);
    EXPECT_TRUE(KyEdit::isTextSelected(&memo));
    KyEdit::pasteFromClipboard(from.doc.get()); // a document has no clipboard
    EXPECT_EQ(from.doc->text(), QStringLiteral("x  y"));
}

// Reading and placing the cursor go by layout row, while getCursorTPoint answers with the block
// and the column in it. The memo is sized and shown, and events are run, before rowCount is read,
// since the wrapping depends on the width.
TEST(EditFacade, MemoRowsAreLayoutLinesAndLinesAreBlocks)
{
    editTestApp();
    KyMemo memo;
    KyEdit::initialize(&memo);
    memo.resize(120, 200);
    memo.show();
    KyEdit::beginUpdate(&memo);
    KyEdit::addLine(&memo, u"one two three four five six seven eight nine ten");
    KyEdit::addLine(&memo, nullptr);
    KyEdit::addLine(&memo, u"last");
    KyEdit::endUpdate(&memo);
    QApplication::processEvents();
    const int64_t rows = memo.rowCount();
    ASSERT_GT(rows, 3); // the first line wraps
    QString firstLine;
    // The last two rows are the empty line and "last", so rows 0 to rows - 3 belong to the first
    // block. Joined without a separator they give its text back, so the blank at a wrap has to
    // stay in its row.
    for (int64_t r = 0; r < rows - 2; ++r)
        firstLine += KyEdit::getLine(&memo, r);
    EXPECT_EQ(firstLine, QStringLiteral("one two three four five six seven eight nine ten"));
    EXPECT_EQ(KyEdit::getLine(&memo, rows - 1), QStringLiteral("last"));
    EXPECT_TRUE(KyEdit::getLine(&memo, rows - 2).isEmpty());

    // Row 1, column 2 lies in line 0, past the first row's text.
    const int64_t rowOneStart = KyEdit::getLine(&memo, 0).size();
    KyEdit::setCursor(&memo, 1, 2, KyEdit::CURSOR_NO_FOCUS);
    EXPECT_EQ(KyEdit::getCursorTPoint(&memo), QPoint(int(rowOneStart + 2), 0));
    EXPECT_EQ(KyEdit::getCursorTPoint(static_cast<QObject *>(&memo)), QPoint(int(rowOneStart + 2), 0));
    // The memo overload takes a row and a column. Column 99 is cut to 4, the length of "last", and
    // the point's y is 2, the block, however many rows the first block fills. One row further is
    // refused with false.
    EXPECT_TRUE(KyEdit::setCursorOffset(&memo, rows - 1, 99, KyEdit::OFFSET_CLEAR_SELECTION));
    EXPECT_EQ(KyEdit::getCursorTPoint(&memo), QPoint(4, 2));
    EXPECT_FALSE(KyEdit::setCursorOffset(&memo, rows, 0, 0));
    EXPECT_FALSE(KyEdit::isEmpty(&memo));
    KyEdit::reset(&memo);
    EXPECT_TRUE(KyEdit::isEmpty(&memo));
    // One of the four names when installed, else the system's fixed-width font.
    const QStringList memoFonts{"Consolas", "Noto Sans Mono", "Ubuntu Mono", "Noto Mono",
                                QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
    EXPECT_TRUE(memoFonts.contains(KyEdit::getDefaultFontName_Memo()));
    EXPECT_EQ(memo.font().family(), KyEdit::getDefaultFontName_Memo());
}

TEST(EditFacade, ScrollPositionsOnANarrowWrappedView)
{
    ShownView s(140, 200);
    s.view->setWrapMode(QsciScintilla::WrapCharacter);
    const QString longLine = QString::fromUtf16(u"\u00e9\u6f22 ").repeated(4) +
                             QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789") +
                             QString::fromUtf16(u"\U0001F600").repeated(6);
    s.view->setText(QStringLiteral("top\r\n") + longLine + QStringLiteral("\nend"));
    QApplication::processEvents();
    // "top" and CR LF take offsets 0 to 4, so the long line starts at 5. It has 4 * 3 + 36 + 6 * 2
    // = 60 UTF-16 units.
    const int64_t start = 5;
    const long wraps = s.view->SendScintilla(Sci::SCI_WRAPCOUNT, 1UL);
    ASSERT_GT(wraps, 2);
    EXPECT_EQ(KyEdit::getOffsetToScrollPos(s.view.get(), 2), QPoint(2, 0));
    int64_t subStart = start;
    int screenLine = 1;
    QString rebuilt, row;
    // Finds the screen lines from the answers alone: whenever y grows, the text since subStart is
    // one finished row. The joined pieces must give the whole line, and the last y must match
    // Scintilla's wrap count. The end offset is included, since the caret can stand there.
    for (int64_t o = start; o <= start + longLine.size(); ++o) {
        // The second half of a surrogate pair is no caret place of its own. The length test comes
        // first, because at the end offset there is no character to look at.
        if (o < start + longLine.size() && longLine[o - start].isLowSurrogate()) continue;
        const QPoint p = KyEdit::getOffsetToScrollPos(s.view.get(), o);
        SCOPED_TRACE(o);
        ASSERT_GE(p.y(), screenLine);
        if (p.y() > screenLine) { // a new screen line starts at this offset
            EXPECT_EQ(p.y(), screenLine + 1);
            EXPECT_EQ(p.x(), 0);
            rebuilt += longLine.mid(subStart - start, o - subStart);
            subStart = o;
            screenLine = p.y();
        }
        // x counts UTF-16 units from the start of the row, so it grows by 2 over an emoji.
        EXPECT_EQ(p.x(), o - subStart);
    }
    rebuilt += longLine.mid(subStart - start);
    EXPECT_EQ(rebuilt, longLine);
    EXPECT_EQ(screenLine, wraps); // screen lines 1 .. wraps
    EXPECT_EQ(KyEdit::getOffsetToScrollPos(s.view.get(), s.doc->characterCount() - 1).y(), wraps + 1);
    // Past the end: the offset before it; far outside: (0, 0).
    EXPECT_EQ(KyEdit::getOffsetToScrollPos(s.view.get(), s.doc->characterCount() + 1), QPoint(3, int(wraps + 1)));
    EXPECT_EQ(KyEdit::getOffsetToScrollPos(s.view.get(), -5), QPoint(0, 0));
}

TEST(EditFacade, HighlightsTopLinesAndLinesAddedAtTheEnd)
{
    ShownView s(400, 120);
    s.view->setText(QString::fromUtf16(u"ab\u6f22\U0001F600cd\r\nsecond"));
    // Three units from offset 2 cover the Han character (2) and the emoji (3 and 4); 'c' at 5 is
    // the first one outside.
    ASSERT_TRUE(KyEdit::addHighlight(s.view.get(), 2, 3));
    // The indicator is asked for by byte position, so offsets have to be converted: 5 is position
    // 9 here.
    const auto highlighted = [&](int64_t offset) {
        return s.view->SendScintilla(Sci::SCI_INDICATORVALUEAT, KyEditView::kHighlightIndicator,
                                     long(s.view->positionFromOffset(offset))) != 0;
    };
    EXPECT_FALSE(highlighted(1));
    EXPECT_TRUE(highlighted(2));
    EXPECT_TRUE(highlighted(3)); // the emoji
    EXPECT_FALSE(highlighted(5));
    EXPECT_EQ(s.view->caretOffset(), 2);
    EXPECT_FALSE(s.view->hasSelectedText());
    EXPECT_FALSE(KyEdit::addHighlight(s.view.get(), 99, 1));
    EXPECT_FALSE(KyEdit::addHighlight(s.view.get(), -1, 1));
    EXPECT_FALSE(KyEdit::addHighlight(nullptr, 0, 1));

    for (int i = 0; i < 40; ++i)
        KyEdit::addLine(s.view.get(), QStringLiteral("line %1").arg(i));
    KyEdit::addLine(s.view.get(), u"the end", KyEdit::ADDLINE_CARET_TO_LAST_LINE);
    EXPECT_EQ(KyEdit::getCursorTPoint(s.view.get()), QPoint(0, 42));
    EXPECT_GT(s.view->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE), 30);
    EXPECT_TRUE(KyEdit::setTopLinePhysical(s.view.get(), 5));
    EXPECT_EQ(s.view->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE), 5);
    EXPECT_TRUE(KyEdit::setTopLineScroll(s.view.get(), 7));
    EXPECT_EQ(s.view->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE), 7);
    EXPECT_FALSE(KyEdit::setTopLineScroll(s.view.get(), -1));
    // Takes the caret away from the last line, else the check after scrollToEnd would hold even if
    // that call left the caret alone.
    KyEdit::setCursorOffset(s.view.get(), 0, 0);
    KyEdit::scrollToEnd(s.view.get());
    EXPECT_EQ(KyEdit::getCursorTPoint(s.view.get()), QPoint(0, 42));
    EXPECT_EQ(KyEdit::getLine(s.view.get(), 42), QStringLiteral("the end"));
    KyEdit::reset(s.view.get());
    EXPECT_TRUE(KyEdit::isEmpty(s.view.get()));
}

} // namespace
