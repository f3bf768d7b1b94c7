// The selection menu's line and text tools: the transformations as tables,
// then the tools on a shown view (one undo step, notes, line ends).
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>

#include <ostream>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "base/text/TextBridge.h"
#include "editor/KyEditorWindow.h"
#include "editor/edittools/KyEditTools.h"
#include "editor/edittools/KyLineTools.h"
#include "editor/edittools/KyTextTools.h"

// Runs the line and text tools in two layers and checks results, counts and notes. The table tests
// feed plain strings to the functions, so they need no application or view. The ViewTools tests
// put a document in a shown view, call KyEditTools through FakeWindow, then read the document back
// along with the status text and sender the window caught. The application must exist before any
// document or view does. PrintTo stands in the global namespace because gtest finds it through
// QString's own namespace, and it makes failures print the text in quotes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace KyLineTools;

// Makes the one application at the first call and hands out the same one afterwards. It is never
// deleted. QApplication keeps references to argc and argv, so both are static here; plain locals
// would dangle after the return.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "edit_tools_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}


// The count is what the tool reports: breaks joined in one test, blank lines removed in the other.
struct BreakCase {
    const char16_t *in;
    const char16_t *out;
    uint64_t count;
};

TEST(LineTools, JoinLinesKeepsAFinalBreak)
{
    // Only inner breaks are joined and counted. "a\nb\n" holds two breaks but gives a count of 1,
    // and in "a\n\n" the first break turns into a blank while the last stays. A CRLF pair is one
    // break, so it gives one blank, not two.
    const BreakCase cases[] = {
        {u"a\r\nb\r\nc", u"a b c", 2}, {u"a\nb\n", u"a b\n", 1}, {u"a\rb\r\nc\n", u"a b c\n", 2},
        {u"abc", u"abc", 0},           {u"a\n\n", u"a \n", 1},
    };
    for (const auto &c : cases) {
        const Result r = joinLines(toQString(c.in));
        EXPECT_EQ(r.text, toQString(c.out)) << QString::fromUtf16(c.in).toStdString();
        EXPECT_EQ(r.count, c.count);
    }
}

TEST(LineTools, BlankLineRunsShrink)
{
    // Five breaks in a row leave two; breaks keep their own kind.
    const BreakCase extra[] = {
        {u"a\n\n\n\n\nb", u"a\n\nb", 3},
        {u"a\r\n\r\n\r\nb\r\n\r\nc", u"a\r\n\r\nb\r\n\r\nc", 1},
        {u"a\n\nb", u"a\n\nb", 0},
    };
    for (const auto &c : extra) {
        const Result r = removeExtraBlankLines(toQString(c.in));
        EXPECT_EQ(r.text, toQString(c.out));
        EXPECT_EQ(r.count, c.count);
    }
    // Each run shrinks to a single break: the run of three loses two and the run of two loses one,
    // which makes 3. The survivor of "\r\n\n" is the CRLF, so the first break of a run is the one
    // that stays.
    const BreakCase all[] = {
        {u"a\n\n\nb\n\nc\n", u"a\nb\nc\n", 3},
        {u"a\r\n\nb", u"a\r\nb", 1},
        {u"a\nb", u"a\nb", 0},
    };
    for (const auto &c : all) {
        const Result r = removeAllBlankLines(toQString(c.in));
        EXPECT_EQ(r.text, toQString(c.out));
        EXPECT_EQ(r.count, c.count);
    }
}

TEST(LineTools, DoubleBreaksPreferTheCrCrLfPattern)
{
    // Both kinds present: only "\r\r\n" changes.
    Result r = removeDoubleLineBreaks(toQString(u"a\r\r\nb\r\n\r\nc"), toQString(u"\r\n"));
    EXPECT_EQ(r.text, toQString(u"a\r\nb\r\n\r\nc"));
    // The double CRLF between b and c is neither changed nor counted.
    EXPECT_EQ(r.count, 1u);
    // Pairs in one pass: three breaks leave two.
    r = removeDoubleLineBreaks(toQString(u"a\n\n\nb\n\nc"), toQString(u"\n"));
    // After a, the first two breaks become one and the third has no partner, so two are left. The
    // pair after b becomes one. That is two replacements.
    EXPECT_EQ(r.text, toQString(u"a\n\nb\nc"));
    EXPECT_EQ(r.count, 2u);
}

TEST(LineTools, DuplicateLinesKeepTheFirstAndTheFinalBreak)
{
    // The lines are a, b, empty, a, B, empty, b. The second a and the last b go; B stays because
    // the comparison minds case, and the repeated empty line stays and is not counted.
    Result r = removeDuplicateLines(toQString(u"a\nb\n\na\nB\n\nb\n"), toQString(u"\n"));
    EXPECT_EQ(r.text, toQString(u"a\nb\n\nB\n\n"));
    EXPECT_EQ(r.count, 2u);
    // Without a final break in the input, the break before the removed line goes too, so the
    // result does not end in a stray CRLF.
    r = removeDuplicateLines(toQString(u"x\r\nx"), toQString(u"\r\n"));
    EXPECT_EQ(r.text, toQString(u"x"));
    EXPECT_EQ(r.count, 1u);
}

TEST(LineTools, LinesCommandTable)
{
    // The count is the number of lines changed and lines is the number looked at. A final break
    // does not open another line: "x\n" has one line.
    struct Case {
        const char16_t *in;
        const char16_t *tag;
        unsigned flags;
        bool xhtml;
        const char16_t *out;
        uint64_t count, lines;
    };
    // With LINES_PREFIX the tag text goes in front of the line as it is, so an empty tag leaves
    // only the trimming to do. A line then counts only if trimming changed it: "a  \n b \nc" gives
    // 2 of 3, because c had nothing to trim.
    const Case cases[] = {
        // Enclose: the empty middle line stays empty and is not counted.
        {u"one\n\nthree", u"li", 0, false, u"<li>one</li>\n\n<li>three</li>", 2, 3},
        // Attributes go only into the start tag.
        {u"x\n", u"span class=\"c\"", 0, false, u"<span class=\"c\">x</span>\n", 1, 1},
        {u"a\nb", u"br", LINES_LINE_END, true, u"a<br />\nb<br />", 2, 2},
        {u"a\nb\n", u"br", LINES_LINE_END, false, u"a<br>\nb<br>\n", 2, 2},
        // Unindent: one tab or up to the tab width of spaces, never both.
        {u"\t  a\n      b\nc", u"", LINES_UNINDENT, false, u"  a\n  b\nc", 2, 3},
        {u"a  \n b \nc", u"", LINES_PREFIX | LINES_TRIM_END, false, u"a\n b\nc", 2, 3},
        {u"  a  \nb", u"", LINES_PREFIX | LINES_TRIM_BOTH, false, u"a\nb", 1, 2},
        {u"  a\nb", u"", LINES_PREFIX | LINES_TRIM_START, false, u"a\nb", 1, 2},
        {u"a\nb", u"\t", LINES_PREFIX, false, u"\ta\n\tb", 2, 2},
    };
    for (const auto &c : cases) {
        LinesArgs args;
        args.tag = toQString(c.tag);
        args.flags = c.flags;
        args.xhtml = c.xhtml;
        // The unindent row depends on this width: six spaces lose four and keep two, while the
        // line with a tab loses just the tab and keeps its two spaces.
        args.tabWidth = 4;
        const LinesResult r = linesCommand(toQString(c.in), args);
        EXPECT_EQ(r.text, toQString(c.out)) << toQString(c.in).toStdString();
        EXPECT_EQ(r.count, c.count) << toQString(c.in).toStdString();
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST(TextTools, NotesAndResults)
{
    using KyTextTools::Tool;
    // The replace field says whether the text has to be written back. The note is expected in both
    // cases, so a tool that changes nothing still tells the user.
    struct Case {
        Tool tool;
        const char16_t *in;
        bool replace;
        const char16_t *out;
        const char16_t *note;
    };
    // Counts go by character, not by UTF-16 unit: the emoji is a surrogate pair, yet it counts
    // once and becomes the single reference &#128512;. In the entities row only <, > and & count,
    // since both kinds of quotes stay. A start tag and its end tag count as two.
    const Case cases[] = {
        {Tool::Lowercase, u"AbC", true, u"abc", u"2 characters changed to lowercase."},
        {Tool::Lowercase, u"abc1", false, u"abc1", u"No characters were changed to lowercase."},
        {Tool::Uppercase, u"\u00e9a", true, u"\u00c9A", u"2 characters changed to uppercase."},
        {Tool::InvertCase, u"aB", true, u"Ab", u"2 characters inverted."},
        {Tool::Capitalize, u"Hello World", false, u"Hello World", u"No characters were changed."},
        {Tool::ToEntities, u"<a href=\"x\">&'", true, u"&lt;a href=\"x\"&gt;&amp;'",
         u"3 characters changed to entities."},
        {Tool::NonAsciiToReferences, u"a\u00e9\U0001F600", true, u"a&#233;&#128512;",
         u"2 characters were changed to character references."},
        {Tool::ToReferences, u"a", true, u"&#97;", u"1 character was changed to a character reference."},
        {Tool::ReferencesToChars, u"&amp; &#233;", true, u"& \u00e9",
         u"2 character references were changed to characters."},
        {Tool::RemoveTags, u"<b>x</b>", true, u"x", u"2 tags removed."},
        {Tool::UrlEncode, u"a b/\u00e9", true, u"a%20b%2F%C3%A9", u"URL encode complete."},
        {Tool::UrlDecode, u"a+b%C3%A9", true, u"a b\u00e9", u"URL decode complete."},
        {Tool::UrlDecode, u"", false, u"", u"Nothing to URL decode."},
        {Tool::NormalizeC, u"e\u0301", true, u"\u00e9", u"Normalization successful."},
        {Tool::NormalizeC, u"\u00e9", false, u"\u00e9", u"Already normalized; no change."},
    };
    for (const auto &c : cases) {
        const KyTextTools::Outcome o = KyTextTools::apply(c.tool, toQString(c.in));
        EXPECT_EQ(o.replace, c.replace) << toQString(c.in).toStdString();
        // The output column of a row without replacement is not compared, so only its note
        // matters.
        if (o.replace) {
            EXPECT_EQ(o.text, toQString(c.out)) << toQString(c.in).toStdString();
        }
        EXPECT_EQ(o.note, toQString(c.note));
    }
}

TEST(TextTools, NormaliserFailureSaysUnknownError)
{
    // The seam is shared by the whole program. It is put back before the checks, so later tests
    // normalise with the real function again.
    auto saved = KyTextTools::normalizeSeam;
    KyTextTools::normalizeSeam = [](const QString &, QString &) { return false; };
    const KyTextTools::Outcome o = KyTextTools::apply(KyTextTools::Tool::NormalizeC, toQString(u"x"));
    KyTextTools::normalizeSeam = saved;
    EXPECT_FALSE(o.replace);
    EXPECT_EQ(o.note, toQString(u"Failed to normalize string (unknown error)."));
    EXPECT_EQ(o.kind, KyTextTools::ERROR_KIND);
}

// A window with one view.
class FakeWindow : public KyEditorWindow {
public:
    KyEditView *view = nullptr;
    QString status;
    unsigned kinds = 0;
    QObject *recorded = nullptr;
    KyEditView *lastEditView() const override { return view; }
    // Keeps only the last text and its kind, so a test must check them before it runs the next
    // tool.
    void setStatusBarText(const QString &text, unsigned k) override
    {
        status = text;
        kinds = k;
    }
    bool isDocumentView(const QObject *control) const override { return control == view; }
    // A null here means that nothing was recorded, which is why the tests pass a real object when
    // they expect a record.
    void recordRepeatLast(QObject *sender) override { recorded = sender; }
};

// Members are built in the order they are declared, so the application comes before the document.
// SetUp then makes the view, attaches the document and only then gives the view to the window.
class ViewTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        view = new KyEditView;
        view->setEditDocument(&doc);
        view->show();
        window.view = view;
    }
    // Runs before the members are destroyed, so the view goes while its document still exists.
    void TearDown() override { delete view; }
    void load(const char *utf8) { doc.setUtf8Text(utf8, strlen(utf8), false); }
    QApplication *application = app(); // before any widget or document
    KyEditDocument doc;
    KyEditView *view = nullptr;
    FakeWindow window;
};

TEST_F(ViewTools, EncloseIsOneUndoStepAndKeepsLfBreaks)
{
    load("one\n\nthree\nrest");
    // Positions are byte offsets: "one\n" ends at 4, the empty line at 5 and "three\n" at 11. The
    // selection therefore holds three whole lines and leaves "rest" out.
    view->SendScintilla(QsciScintilla::SCI_SETSEL, 0, 11); // "one\n\nthree\n"
    QObject menuItem;
    KyEditTools::invokeEditorLinesCommand(window, nullptr, toQString(u"li"), 0);
    EXPECT_EQ(doc.text(), toQString(u"<li>one</li>\n\n<li>three</li>\nrest"));
    EXPECT_EQ(window.status, toQString(u"2 out of 3 lines enclosed."));
    // The new text is selected again, final break included, so another tool can run on the same
    // lines.
    EXPECT_EQ(view->selectionText(), toQString(u"<li>one</li>\n\n<li>three</li>\n"));
    // A single undo has to bring everything back; an edit per line would leave part of the tags in
    // place.
    view->undo();
    EXPECT_EQ(doc.text(), toQString(u"one\n\nthree\nrest"));
}

TEST_F(ViewTools, TextToolRecordsItsMenuItemOnlyWithASelection)
{
    // The bytes are UTF-8 with characters of two, three and four bytes, so a mix-up of byte and
    // character offsets would damage the text. Four letters change: the C of the first word and
    // the final ABC.
    load("Caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80 ABC");
    QObject item;
    // Nothing is selected yet, so the tool has to leave the status and the repeat record alone.
    KyEditTools::runTextTool(window, KyTextTools::Tool::Lowercase, &item);
    EXPECT_EQ(window.recorded, nullptr);
    EXPECT_TRUE(window.status.isEmpty());
    view->selectAll();
    KyEditTools::runTextTool(window, KyTextTools::Tool::Lowercase, &item);
    EXPECT_EQ(window.recorded, &item);
    EXPECT_EQ(doc.text(), toQString(u"caf\u00e9 \u6f22 \U0001F600 abc"));
    EXPECT_EQ(window.status, toQString(u"4 characters changed to lowercase."));
}

TEST_F(ViewTools, BreakToolsWriteTheDocumentsLineEnd)
{
    load("b\na\nb\n");
    view->selectAll();
    KyEditTools::runBreakTool(window, KyEditTools::BreakTool::DuplicateLines, nullptr);
    EXPECT_EQ(doc.text(), toQString(u"b\na\n"));
    EXPECT_EQ(window.status, toQString(u"1 duplicate line removed."));
    // The new text must use the document's LF; a fixed CRLF would show up here.
    EXPECT_FALSE(doc.text().contains(u'\r'));
}

TEST_F(ViewTools, ReadOnlyTargetIsRefused)
{
    load("x");
    QObject *control = view;
    // The same call is made before and after the document turns read-only, so the refusal can only
    // come from that state.
    EXPECT_TRUE(KyEditTools::checkEditNotReadOnly2(window, control, KyEditTools::CHECK_NO_FOCUS));
    doc.setReadOnly(true);
    EXPECT_FALSE(KyEditTools::checkEditNotReadOnly2(window, control, KyEditTools::CHECK_NO_FOCUS));
    EXPECT_EQ(window.status, toQString(u"Cannot do this with a read-only document or view."));
    EXPECT_EQ(window.kinds, KyEditTools::KIND_ERROR_BEEP);
    QObject *none = nullptr;
    // A null control is refused as well; the document is still read-only at this point.
    EXPECT_FALSE(KyEditTools::checkEditNotReadOnly2(window, none, 0));
}

} // namespace
