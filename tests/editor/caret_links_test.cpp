// The link under the caret, the colour page address and Open File's name.
#include <gtest/gtest.h>

#include <QString>

#include <ostream>

#include "base/text/TextBridge.h"
#include "editor/edittools/KyCaretLinks.h"

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace KyCaretLinks;


TEST(CaretLinks, LinkTable)
{
    struct Case {
        const char16_t *line;
        int column;
        unsigned flags;
        bool css;
        const char16_t *link;
    };
    const Case cases[] = {
        // A full stop ending a sentence is not part of the link; a quoted link keeps it.
        {u"See https://example.org/a.", 8, 0, false, u"https://example.org/a"},
        {u"<a href=\"https://example.org/a.\">", 12, 0, false, u"https://example.org/a."},
        {u"x https://example.org/x) y", 3, 0, false, u"https://example.org/x"},
        {u"(https://example.org/x)", 3, 0, false, u"(https://example.org/x)"}, // not starting with http: as it stands
        {u"src='//cdn.example/x.js'", 8, 0, false, u"https://cdn.example/x.js"},
        {u"x https://e.example/?a=1&amp;b=2 y", 5, 0, false, u"https://e.example/?a=1&b=2"},
        {u"x https://e.example/?a=1&amp;b=2 y", 5, 0, true, u"https://e.example/?a=1&amp;b=2"},
        {u"x https://e.example/?a=1&amp;b=2 y", 5, LINK_KEEP_REFERENCES, false, u"https://e.example/?a=1&amp;b=2"},
        {u"img/logo.png.", 2, 0, false, u"img/logo.png."}, // not http(s): as it stands
        {u"a  b", 2, 0, false, u""},
        {u"", 0, 0, false, u""},
        {u"abc", 3, 0, false, u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(linkAt(toQString(c.line), c.column, c.flags, c.css), toQString(c.link))
            << toQString(c.line).toStdString();
}

TEST(CaretLinks, ColorAddressAndFileName)
{
    EXPECT_EQ(colorAddress(QString(), toQString(u"ff0000")),
              toQString(u"https://www.trinavel.example/color.php?c=ff0000"));
    EXPECT_EQ(colorAddress(toQString(u"https://c.example/%color_hex%/x"), toQString(u"00ff00")),
              toQString(u"https://c.example/00ff00/x"));
    EXPECT_EQ(fileNameFromSelection(toQString(u"a/b.html\r\nmore")), toQString(u"a/b.html"));
    EXPECT_EQ(fileNameFromSelection(toQString(u"a\nb")), toQString(u"a"));
    EXPECT_EQ(fileNameFromSelection(toQString(u"plain")), toQString(u"plain"));
}

} // namespace
