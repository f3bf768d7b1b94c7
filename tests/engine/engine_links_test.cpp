// Links as a browser and a link checker need them: every attribute that makes a
// browser fetch something, each link kept as written at its own position, and
// its absolute address the one a browser would request.
#include <gtest/gtest.h>

#include <QDir>

#include "engine_support.h"

namespace {

struct LinkArrays {
    EngineSession &s;
    int64_t res;
    int64_t index(const char16_t *name) const { return s.a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, name); }
    int64_t length(const char16_t *name) const { return s.a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, index(name)); }
    u16 text(const char16_t *name, int64_t i) const
    {
        return engineText(s.a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, index(name), i));
    }
    int64_t number(const char16_t *name, int64_t i) const
    {
        return s.a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, index(name), i);
    }
    u16 absolute(const u16 &link) const
    {
        return engineText(s.a.PMQGetString8W(res, QVE_RES_ABSOLUTE_URL, link.c_str()));
    }

    // Every link has a row in each of the parallel arrays.
    void expectParallel() const
    {
        const int64_t n = length(u"links");
        for (const char16_t *name :
             {u"linkstypes", u"links_char", u"links_line", u"linkscomments", u"links_flags", u"links_expmediatype"})
            EXPECT_EQ(length(name), n) << narrow(name);
    }
};

struct KindRow {
    u16 link;
    int64_t line, column;
    u16 type;
    int64_t flags;
    u16 absolute;
};

TEST(EngineLinks, EveryKindAsWrittenWithPositionAndAddress)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML, fixtureLines(QStringLiteral("link-kinds.html")));
    ASSERT_GT(res, 0);
    const LinkArrays a{s, res};
    constexpr int64_t srcset = QVE_LINK_IMAGE | QVE_LINK_SRCSET;
    const u16 dir = u"https://example.com/dir/";
    const KindRow rows[] = {
        {u"next.html", 4, 45, u"meta", QVE_LINK_REFRESH, dir + u"next.html"},
        {u"a.png", 6, 11, u"img", QVE_LINK_IMAGE, dir + u"a.png"},
        {u"a-1x.png", 6, 26, u"img", srcset, dir + u"a-1x.png"},
        {u"a&amp;2x.png", 6, 39, u"img", srcset, dir + u"a&2x.png"},
        {u"b.png", 6, 55, u"img", srcset, dir + u"b.png"},
        {u"wide.webp", 7, 26, u"source", srcset, dir + u"wide.webp"},
        {u"narrow.webp", 8, 2, u"source", srcset, dir + u"narrow.webp"}, // after a tab on the next line
        {u"send.cgi", 9, 15, u"form", QVE_LINK_FORM_SUBMIT, dir + u"send.cgi"},
        {u"other.cgi", 9, 45, u"button", QVE_LINK_FORM_SUBMIT, dir + u"other.cgi"},
        {u"alt.cgi", 9, 99, u"input", QVE_LINK_FORM_SUBMIT, dir + u"alt.cgi"},
        {u"pic.svg", 10, 19, u"image", QVE_LINK_IMAGE, dir + u"pic.svg"},
        {u"old.svg", 10, 48, u"image", QVE_LINK_IMAGE, dir + u"old.svg"},
        {u"tpl.html", 11, 20, u"a", QVE_LINK_IN_TEMPLATE, dir + u"tpl.html"},
        // references decoded, outer spaces stripped, the tab inside removed
        {u" q.cgi?a=1&amp;b=2&#9;x ", 12, 10, u"a", 0, dir + u"q.cgi?a=1&b=2x"},
        {u"", 12, 53, u"a", 0, dir}, // an empty address is the document (here its base) itself
        {u"", 12, 67, u"a", 0, dir}, // valueless: at the attribute's name
        {u"", 12, 84, u"a", 0, dir},
        {u"unq.png", 12, 106, u"img", QVE_LINK_IMAGE, dir + u"unq.png"},
    };
    const int64_t n = int64_t(std::size(rows));
    ASSERT_EQ(a.length(u"links"), n);
    a.expectParallel();
    for (int64_t i = 0; i < n; ++i) {
        const KindRow &r = rows[i];
        SCOPED_TRACE("link " + std::to_string(i) + " " + narrow(r.link));
        EXPECT_EQ(a.text(u"links", i), r.link);
        EXPECT_EQ(a.number(u"links_line", i), r.line);
        EXPECT_EQ(a.number(u"links_char", i), r.column);
        EXPECT_EQ(a.text(u"linkstypes", i), r.type);
        EXPECT_EQ(a.number(u"links_flags", i), r.flags);
        EXPECT_EQ(a.absolute(r.link), r.absolute);
    }
    // The program hands over the text decoded and trimmed: the same address.
    EXPECT_EQ(a.absolute(u"q.cgi?a=1&b=2\tx"), dir + u"q.cgi?a=1&b=2x");
    s.a.PMQFreeHandle(res, 0);
}

struct ValuelessRow {
    const char16_t *html;
    u16 link;
    int64_t column;
    int64_t flags;
};

// Valueless, empty and unquoted attributes in any case: one link each, at the
// value when there is one, else at the attribute's name; never a stale position.
TEST(EngineLinks, ValuelessEmptyAndUnquotedAttributes)
{
    const ValuelessRow rows[] = {
        {u"<p><a href>x</a>", u"", 7, 0},
        {u"<p><A HREF>x</A>", u"", 7, 0},
        {u"<p><a hReF=>x</a>", u"", 7, 0},
        {u"<p><a href = >x</a>", u"", 7, 0},
        {u"<p><a href=\"\">x</a>", u"", 13, 0},
        {u"<p><a href=''>x</a>", u"", 13, 0},
        {u"<p><img src=>", u"", 9, QVE_LINK_IMAGE},
        {u"<p><IMG SRC>", u"", 9, QVE_LINK_IMAGE},
        {u"<p><iMg SrC alt=x>", u"", 9, QVE_LINK_IMAGE},
        {u"<p><img src=x.png>", u"x.png", 13, QVE_LINK_IMAGE},
        {u"<p><IMG SRC = x.png>", u"x.png", 15, QVE_LINK_IMAGE},
        {u"<p><img srcset=>", u"", 0, 0}, // nothing to fetch: no link
        {u"<p><a href=a&amp;b>x</a>", u"a&amp;b", 12, 0},
    };
    EngineSession s;
    for (const ValuelessRow &r : rows) {
        SCOPED_TRACE(narrow(r.html));
        const int64_t res = s.run(QVE_JOB_HTML, {r.html});
        ASSERT_GT(res, 0);
        const LinkArrays a{s, res};
        a.expectParallel();
        ASSERT_EQ(a.length(u"links"), r.column ? 1 : 0);
        if (r.column) {
            EXPECT_EQ(a.text(u"links", 0), r.link);
            EXPECT_EQ(a.number(u"links_line", 0), 1);
            EXPECT_EQ(a.number(u"links_char", 0), r.column);
            EXPECT_EQ(a.number(u"links_flags", 0), r.flags);
            EXPECT_EQ(a.text(u"linkscomments", 0), u"");
        }
        for (const auto &m : s.messages(res)) {
            EXPECT_GE(m.line, 0);
            EXPECT_GE(m.column, 0);
            EXPECT_GE(m.length, 1);
            EXPECT_FALSE(m.text.empty());
        }
        s.a.PMQFreeHandle(res, 0);
    }
}

// A relative job name is read against the current folder when the job runs;
// an empty link is the document itself.
TEST(EngineLinks, RelativeJobNameIsMadeAbsolute)
{
    EngineSession s;
    const int64_t job = s.a.PMQGetNewHandle(QVE_KIND_JOB);
    s.a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
    s.a.PMQSetStringW(job, QVE_JOB_NAME, u"site/page.html");
    s.a.PMQSetStringW(job, QVE_JOB_LINE, u"<p><a href=\"img/x.png\">x</a> <a href=\"\">me</a>");
    const int64_t res = s.a.PMQRunJob(nullptr, s.cfg, job, 0);
    s.a.PMQFreeHandle(job, 0);
    ASSERT_GT(res, 0);
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    const LinkArrays a{s, res};
    EXPECT_EQ(a.absolute(u"img/x.png"), toU16(cwd + QStringLiteral("/site/img/x.png")));
    EXPECT_EQ(a.absolute(u""), toU16(cwd + QStringLiteral("/site/page.html")));
    QDir::setCurrent(cwd);
    s.a.PMQFreeHandle(res, 0);
}

// With no path mapped to a server, a local path is its own address (the
// program navigates to it) and has no site root.
TEST(EngineLinks, UnmappedPathIsItsOwnAddress)
{
    EngineApi &a = engineApi();
    EXPECT_EQ(engineText(a.PMQGetString5W(QVE_LOOKUP_MAPPED_ADDRESS, u"/home/u/site/page.html")),
              u"/home/u/site/page.html");
    EXPECT_EQ(a.PMQGetString5W(QVE_LOOKUP_SITE_ROOT, u"/home/u/site/page.html"), nullptr);
    EXPECT_EQ(a.PMQGetString5W(QVE_LOOKUP_MAPPED_ADDRESS, nullptr), nullptr);
}

} // namespace
