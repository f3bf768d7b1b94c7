// Markup insertion: enclosing, replacing, line breaks and blanks at the
// selection's edges, per-line texts, the upper-case option, the read-only
// refusal, and one undo step for every insertion, on LF and CRLF documents.
#include <gtest/gtest.h>

#include "app/InserterClass.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "editor/inserters/KyInsertHTMLText.h"
#include "inserter_test_support.h"

namespace {

using Sci = QsciScintillaBase;

// Loads marked text into a host's view, inserts markup and compares the text and selection that
// result. In the marks, "{" is the selection's anchor, "}" its caret, and "|" a caret without a
// selection. Each table row runs on LF and on CRLF text, and a single undo must then restore the
// loaded text and empty the undo history. The separate tests cover upper case, refusals,
// rectangular selections, marks and listeners, and the record of the last sender.
struct InsertCase {
    const char *name;
    const char16_t *before; // marked text (see inserter_test_support.h)
    const char16_t *start, *end;
    unsigned flags;
    const char16_t *prepend, *append; // per-line texts; null for none
    const char16_t *after;
};

// In the inserted texts "\r" asks for a line break in the document's own kind, and "\b" takes back
// one step, such as the tab of the new line. Where the end text starts with a break, the
// selection's final break stays outside: "{a\nb\n}c" puts "\n</div>" after b and keeps the old
// break before c. With "</i>", which has no break, the final break is enclosed. Expected texts are
// written with "\n" and converted for the CRLF run.
const InsertCase kCases[] = {
    {"encloses, caret at end", u"{abc}", u"<b>", u"</b>", 0, nullptr, nullptr, u"<b>{abc}</b>"},
    {"encloses, caret at start", u"}abc{", u"<b>", u"</b>", 0, nullptr, nullptr, u"<b>}abc{</b>"},
    {"no selection", u"x|y", u"<b>", u"</b>", 0, nullptr, nullptr, u"x<b>|</b>y"},
    {"single text replaces", u"x{abc}y", u"<br>", u"", 0, nullptr, nullptr, u"x<br>|y"},
    {"final line break stays out", u"{a\nb\n}c", u"<div>\r", u"\r</div>", 0, nullptr, nullptr,
     u"<div>\n{a\nb}\n</div>\nc"},
    {"final line break without a break in the end text", u"{a\n}c", u"<i>", u"</i>", 0, nullptr, nullptr,
     u"<i>{a\n}</i>c"},
    {"leading blanks stay out", u"{  a}", u"<p>\r", u"</p>", 0, nullptr, nullptr, u"  <p>\n  {a}</p>"},
    {"new line after, auto-indented", u"  x|", u"<br>", u"", KyInsert::NEWLINE_AFTER, nullptr, nullptr,
     u"  x<br>\n  |"},
    {"blank before when needed", u"x|", u"&nbsp;", u"", KyInsert::BLANK_BEFORE, nullptr, nullptr, u"x &nbsp;|"},
    {"no blank after a blank", u"x |", u"&nbsp;", u"", KyInsert::BLANK_BEFORE, nullptr, nullptr, u"x &nbsp;|"},
    {"tab, new line and backspace in the texts", u"|", u"<ul>\r\t", u"\r\b</ul>", 0, nullptr, nullptr,
     u"<ul>\n\t|\n</ul>"},
    {"per-line texts", u"{a\n b\n}z", u"<ul>\r", u"\r</ul>", 0, u"<li>", u"</li>",
     u"<ul>\n<li>a</li>\n<li>b</li>|\n</ul>\nz"},
    {"per-line texts keep the final break", u"{a\nb\n}z", u"<p>", u"</p>", 0, u"[", u"]", u"<p>[a]\n[b]\n|</p>z"},
    {"per-line texts keep inner empty lines", u"}a\n\nb{", u"", u"", 0, u"-", u"", u"|-a\n\n-b"},
    // Commands inside the per-line texts part the runs that go in at once.
    {"per-line texts with commands", u"{a\nb}", u"<ol>\r", u"\r</ol>", 0, u"\t<li>", u"\r\b",
     u"<ol>\n\t<li>a\n\n\t\t<li>b\n\t|\n\t</ol>"},
    {"start text with a backspace over an enclosed selection", u"x{abc}", u"\b<b>", u"</b>", 0, nullptr, nullptr,
     u"<b>{abc}</b>"},
};

// The parameter is true for the CRLF run.
class InsertTable : public ::testing::TestWithParam<bool> {};

TEST_P(InsertTable, EdgeCasesAndOneUndoStep)
{
    const bool crlf = GetParam();
    TestInserterHost host;
    // The expected texts indent with "\t", so the view must not indent with spaces.
    host.view->setIndentationsUseTabs(true);
    for (const InsertCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // One host serves all rows, so each load must also drop the undo history of the row
        // before; the last check of the loop relies on it.
        host.load(QString::fromUtf16(c.before), crlf);
        ticlass item;
        if (c.prepend) {
            // A new item per row keeps the per-line texts of one row out of the next. Rows without
            // them pass no item at all.
            item.extrasMade().prependeachline = c.prepend;
            item.extrasMade().appendeachline = c.append;
        }
        // Taken from the document, not from the table, because loading strips the marks and sets
        // the line ends.
        const QString original = host.doc->text();
        KyInsertHTMLTextEx(c.start, c.end, c.prepend ? &item : nullptr, c.flags);
        QString expected = QString::fromUtf16(c.after);
        if (crlf) expected.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        // Checked before the undo, which would take the result away.
        EXPECT_EQ(host.marked(), expected);
        host.view->SendScintilla(Sci::SCI_UNDO);
        EXPECT_EQ(host.doc->text(), original);
        // Nothing may be left to undo. An insertion split into two steps would fail here even if
        // the text happened to match.
        EXPECT_FALSE(host.view->SendScintilla(Sci::SCI_CANUNDO));
    }
}

// The names replace the bare index, so a failure shows which line end it belongs to.
INSTANTIATE_TEST_SUITE_P(LineEnds, InsertTable, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "CRLF" : "LF"; });

TEST(Insert, UpperCaseOptionAndKeepCase)
{
    TestInserterHost host;
    prgclass program(prg);
    program.config->Flags40 |= prgconfigclass::Flags40Bits::INSERT_UPPERCASE;
    host.load(QStringLiteral("|"));
    KyInsertHTMLTextEx(u"<a href=\"", u"\"></a>", nullptr, 0);
    EXPECT_EQ(host.marked(), QStringLiteral("<A HREF=\"|\"></A>"));
    host.load(QStringLiteral("|"));
    // KEEP_CASE wins over the option, which is still on here.
    KyInsertHTMLTextEx(u"<a href=\"", u"\"></a>", nullptr, KyInsert::KEEP_CASE);
    EXPECT_EQ(host.marked(), QStringLiteral("<a href=\"|\"></a>"));
    program.config->Flags40 &= ~prgconfigclass::Flags40Bits::INSERT_UPPERCASE;
    host.load(QStringLiteral("|"));
    // The option is off again. A null end text acts as none, so the caret ends up behind the
    // inserted colour.
    KyInsertHTMLTextEx(u"#ff8000", nullptr, nullptr, 0);
    EXPECT_EQ(host.marked(), QStringLiteral("#ff8000|"));
}

TEST(Insert, ReadOnlyShowsOnceAndChangesNothing)
{
    TestInserterHost host;
    host.load(QStringLiteral("{abc}"));
    host.doc->setReadOnly(true);
    KyInsertHTMLTextEx(u"<b>", u"</b>", nullptr, 0);
    EXPECT_EQ(host.marked(), QStringLiteral("{abc}"));
    EXPECT_FALSE(host.view->SendScintilla(Sci::SCI_CANUNDO));
    // An enclosure has a start and an end to insert, yet the user gets one message. The test stops
    // if the count is wrong, since the next check reads the first entry.
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0],
              QStringLiteral("Quorvale: Read Only | Can't insert text. | Document is read only. Cannot insert text."));
}

TEST(Insert, NoViewDoesNothingButStillRecords)
{
    TestInserterHost host;
    host.load(QStringLiteral("x|"));
    // The insertion now finds no view, so the text stays "x". The sender is recorded all the same
    // and can be repeated once a view is active.
    host.viewActive = false;
    QObject sender;
    KyInsertHTMLText(&sender, u"<b>", u"</b>", 0);
    EXPECT_EQ(host.doc->text(), QStringLiteral("x"));
    EXPECT_EQ(host.repeatLast.kind, RepeatLastClass::KIND_MENU_ITEM);
    EXPECT_EQ(host.repeatLast.item.data(), &sender);
}

TEST(Insert, RectangularSelectionBecomesItsMainRange)
{
    TestInserterHost host;
    host.load(QStringLiteral("abcd\nefgh\n"));
    // "abcd\n" takes five bytes, so 1 lies after a, and 8 is column 3 of the second line. The
    // rectangle spans "bc" and "fg", and only "fg" is enclosed.
    host.view->SendScintilla(Sci::SCI_SETRECTANGULARSELECTIONANCHOR, 1UL);
    host.view->SendScintilla(Sci::SCI_SETRECTANGULARSELECTIONCARET, 8UL);
    KyInsertHTMLTextEx(u"<b>", u"</b>", nullptr, 0);
    // The main range of a rectangle is its caret's line.
    EXPECT_EQ(host.doc->text(), QStringLiteral("abcd\ne<b>fg</b>h\n"));
}

TEST(Insert, MarksAndListenersFollowTheEdits)
{
    // An enclosure is many small edits; marks behind them and a listener of
    // the view's changes hear every one, in order, as the insertion ends.
    TestInserterHost host;
    host.load(QStringLiteral("ab{cd\nef}gh"));
    // Offset 7 is the end of the selection, right before g, and 1 lies before it. The tags add 4
    // for the list, twice 4 for the items and 5 for the end, 17 in all. The mark behind moves to
    // 24 and the other stays at 1.
    const int64_t behind = host.doc->addMessageMark(7), before = host.doc->addMessageMark(1);
    int inserted = 0, deleted = 0;
    QObject::connect(host.view, &QsciScintillaBase::SCN_MODIFIED, host.view,
                     [&](int, int type, const char *, int length, int, int, int, int, int, int) {
                         if (type & QsciScintillaBase::SC_MOD_INSERTTEXT) inserted += length;
                         if (type & QsciScintillaBase::SC_MOD_DELETETEXT) deleted += length;
                     });
    ticlass item;
    item.extrasMade().prependeachline = StrStore(u"<li>");
    KyInsertHTMLTextEx_View(host.view, QStringLiteral("<ul>"), QStringLiteral("</ul>"), &item, 0);
    EXPECT_EQ(host.doc->text(), QStringLiteral("ab<ul><li>cd\n<li>ef</ul>gh"));
    EXPECT_EQ(host.doc->messageMarkOffset(behind), 24);
    EXPECT_EQ(host.doc->messageMarkOffset(before), 1);
    EXPECT_EQ(inserted - deleted, 24 - 7);
}

TEST(RepeatLast, RecordsMenuAndItemSendersButNotTheEditorViews)
{
    TestInserterHost host;
    RepeatLastClass &r = host.repeatLast;
    EXPECT_FALSE(r.isSet());
    // Neither the editor view nor null may become the last sender; the record stays unset after
    // both.
    r.record(host.view, RepeatLastClass::KIND_MENU_ITEM);
    EXPECT_FALSE(r.isSet());
    r.record(nullptr, RepeatLastClass::KIND_MENU_ITEM);
    EXPECT_FALSE(r.isSet());
    {
        // The inner block ends the object's life while the record still points to it, so the check
        // after the block sees whether the record clears itself.
        QObject item;
        r.record(&item, RepeatLastClass::KIND_INSERTER_ITEM);
        EXPECT_TRUE(r.isSet());
        EXPECT_EQ(r.kind, RepeatLastClass::KIND_INSERTER_ITEM);
    }
    // A freed item clears the record.
    EXPECT_FALSE(r.isSet());
}

} // namespace
