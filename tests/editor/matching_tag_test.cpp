// Find Matching Tag on real documents: tags, brackets, quotes and comments,
// with non-ASCII text before the matches (offsets in UTF-16 units).
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>

#include <ostream>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "base/text/TextBridge.h"
#include "editor/search/KyFindTagClass.h"
#include "editor/search/KyMatchingTag.h"

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QApplication *app()
{
    static int argc = 1;
    static char name[] = "matching_tag_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}


class MatchingTag : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    // Loads the text; "|" marks the caret and is removed.
    void load(const char16_t *marked)
    {
        QString t = toQString(marked);
        caret = t.indexOf(u'|');
        t.remove(caret, 1);
        text = t;
        const QByteArray utf8 = t.toUtf8();
        doc.setUtf8Text(utf8.constData(), size_t(utf8.size()), false);
    }
    KyMatchingTag::Result findAtCaret()
    {
        KyEditView &ed = doc.editor();
        const int64_t line = ed.lineFromOffset(caret);
        return KyMatchingTag::find(&doc, line, int(caret - ed.lineStartOffset(line)));
    }
    // The offset of the n-th occurrence of what in the text.
    int64_t nth(const char16_t *what, int n = 1)
    {
        qsizetype at = -1;
        for (int i = 0; i < n; ++i)
            at = text.indexOf(toQString(what), at + 1);
        return at;
    }
    QApplication *application = app(); // before any widget or document
    KyEditDocument doc;
    QString text;
    int64_t caret = 0;
};

TEST_F(MatchingTag, Table)
{
    struct Case {
        const char16_t *text;
        const char16_t *status;
        const char16_t *caretAt; // the caret lands on this text's first occurrence after the marker's line...
        int occurrence;          // ...this occurrence of it; null: no move
    };
    const Case cases[] = {
        // Nested divs two deep from the outer start tag: the last end tag, 1 skipped.
        {u"\u00e9<|div><div>\r\n</div></div>x",
         u"Found possible matching end tag - </div> - skipped 1 contained \"div\" element.", u"div>x", 1},
        // Two sibling inner divs also report 1.
        {u"<di|v>\n<div></div>\n<div></div>\n</div>",
         u"Found possible matching end tag - </div> - skipped 1 contained \"div\" element.", u"div>", 6},
        // Names compare without case; CJK and an emoji before the match.
        {u"<P>\u6f22\U0001F600</|p>", u"Found possible matching start tag - <p>", u"P", 1},
        // A quoted '>' inside the start tag does not stop the backward scan.
        {u"<a title=\"x>y\">\U0001F600\n</a|>", u"Found possible matching start tag - <a>", u"a", 1},
        // A comment between is skipped.
        {u"<b|>\r\n<!-- </b> -->\r\n</b>", u"Found possible matching end tag - </b>", u"b>", 3},
        // Backwards over nested same-named elements and a comment spanning lines, CRLF.
        {u"<ul>\r\n<ul><li></ul>\r\n<!-- <ul>\r\n --></u|l>",
         u"Found possible matching start tag - <ul> - skipped 1 contained \"ul\" element.", u"ul", 1},
        // A start tag at a line's start is found from the line below.
        {u"<UL>\r\n</u|l>", u"Found possible matching start tag - <ul>", u"UL", 1},
        // A quoted '>' spanning lines does not end the start tag.
        {u"<a| title=\"1>\n2\">\u00e9</A>", u"Found possible matching end tag - </a>", u"A>", 1},
        // Non-ASCII names compare with their case folded.
        {u"<\u00e9l>x</\u00c9|L>", u"Found possible matching start tag - <\u00c9L>", u"\u00e9l", 1},
        {u"<b|r/>", u"This tag has no end tag. It is in the form <br ... />", nullptr, 0},
        {u"<u|l><li>", u"Can't find matching </ul> end tag - reached end of document.", nullptr, 0},
        {u"x</u|l>", u"Can't find matching <ul> start tag - reached top of document.", nullptr, 0},
        {u"<di|v class=\"a\"", u"Can't find end of tag to search for - reached end of document.", nullptr, 0},
        {u"pla|in text", u"Can't find tag (or character) to search for. Check cursor location.", nullptr, 0},
        // Brackets: "//" after ':' is no comment; elsewhere it ends the line.
        {u"f|(\"http://x\" // )\n)", u"Found possible matching character.", u")", 2},
        {u"(\u00e9 [x] /* ) */ |)", u"Found possible matching character.", u"(", 1},
        // Backwards, a line above is read only up to its "//".
        {u"(\r\n// (\r\nx|)", u"Found possible matching character.", u"(", 1},
        {u"|{ no end", u"Can't find matching character for '{' - reached end of document.", nullptr, 0},
        {u"no start |]", u"Can't find matching character for ']'.", nullptr, 0},
        // A quote-like character finds the next one, across lines.
        {u"a=|\"x\nb\"", u"Found matching character.", u"\"", 2},
        {u"|' alone", u"Can't find another ''' character - reached end of document.", nullptr, 0},
    };
    for (const Case &c : cases) {
        load(c.text);
        const KyMatchingTag::Result r = findAtCaret();
        EXPECT_EQ(r.status, toQString(c.status)) << text.toStdString();
        if (c.caretAt)
            EXPECT_EQ(r.caretOffset, nth(c.caretAt, c.occurrence)) << text.toStdString();
        else
            EXPECT_EQ(r.caretOffset, -1) << text.toStdString();
    }
}

TEST_F(MatchingTag, HighlightsBothNamesTheEndTagWithItsSlash)
{
    load(u"\U0001F600<sp|an>x</span>");
    const KyMatchingTag::Result r = findAtCaret();
    ASSERT_EQ(r.highlights.size(), 2u);
    EXPECT_EQ(r.highlights[0], std::make_pair(int64_t(3), int64_t(4)));  // "span"
    EXPECT_EQ(r.highlights[1], std::make_pair(int64_t(10), int64_t(5))); // "/span"
}

TEST_F(MatchingTag, HighlightsCountUtf16UnitsAfterWideCharacters)
{
    load(u"\u6f22\U0001F600<b>\U0001F600\n<i>x</i></b|>");
    const KyMatchingTag::Result r = findAtCaret();
    ASSERT_EQ(r.highlights.size(), 2u);
    EXPECT_EQ(r.highlights[0], std::make_pair(int64_t(4), int64_t(1)));  // "b"
    EXPECT_EQ(r.highlights[1], std::make_pair(int64_t(18), int64_t(2))); // "/b"
    EXPECT_EQ(r.caretOffset, 4);
}

TEST_F(MatchingTag, QuoteAtALineStartScanningBackwardsContinuesAbove)
{
    load(u"<a b='x'>\n'\n</a|>");
    KyFindTagClass back(&doc, 1, 0);
    ASSERT_TRUE(back.findBackwards_Tag());
    EXPECT_EQ(back.name(), toQString(u"a"));
    EXPECT_EQ(back.tagStartPos, 0);
}

} // namespace
