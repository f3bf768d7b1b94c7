// Link records: the decoded absolute URL and its local path, the joined
// comment, the agent a check sends, the scheme test and the master order.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "base/strings/KyException.h"
#include "base/values/VariableStore.h"
#include "documents/links/EditorLinkStore.h"

namespace {

// A null pointer turns into the text "(null)", so an absent agent fails a comparison with a
// readable value instead of being read through.
QString q(const char16_t *t) { return t ? QString::fromUtf16(t) : QStringLiteral("(null)"); }
QString q(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }

// When the decoded text equals link, the record refers to link itself instead of keeping a second
// text. The test goes from equal to different and back, because both transitions have to update
// that state.
TEST(LinkRecord, SetAbsDecodedRefersToLinkOnlyWhileTheTextsAreEqual)
{
    EditorLinkStore_Main m;
    m.link = u"http://example.com/a%20b+c";
    m.setAbsDecoded(StrStore(u"http://example.com/a%20b+c"));
    EXPECT_TRUE(m.decodedLinkIsLink());
    // While the decoded form refers to link, changing link would change both at once, so setLink
    // throws. The later check on m.link shows that the refused call left the old text in place.
    EXPECT_THROW(m.setLink(StrStore(u"http://other/")), Exception);

    m.setAbsDecoded(StrStore(u"http://example.com/a b c"));
    ASSERT_FALSE(m.decodedLinkIsLink());
    EXPECT_EQ(q(*m.decodedLink), QStringLiteral("http://example.com/a b c"));
    EXPECT_EQ(q(m.link), QStringLiteral("http://example.com/a%20b+c"));
    // Same length, different case: a copy of its own.
    m.setAbsDecoded(StrStore(u"HTTP://example.com/a%20b+c"));
    // "HTTP" against "http" has the same length but is not equal: the comparison respects case, so
    // a check of the lengths alone would not do.
    EXPECT_FALSE(m.decodedLinkIsLink());
    EXPECT_EQ(m.localPath, nullptr);
    m.setAbsDecoded(StrStore(u"http://example.com/a%20b+c"));
    EXPECT_TRUE(m.decodedLinkIsLink());
    EXPECT_THROW(m.setLink(StrStore(u"x")), Exception);
}

// The space in "page one.html" makes the encoded and decoded forms differ ("%20" against a blank),
// so the expected path can only match if it comes from the decoded text.
TEST(LinkRecord, FileUrlsGiveLocalPathsWithTheLeadingSlash)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/page one.html");
    // The temporary QFile creates an empty file and closes it at the end of the statement; the
    // file itself stays until dir is destroyed.
    QFile(file).open(QIODevice::WriteOnly);
    const QString encoded = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    // The second row changes just the first five characters, "file:" to "FILE:", to show that the
    // scheme matches in either case while the path keeps its own. "files:" must not pass as
    // "file:", and a relative file URL gives no path.
    struct Row {
        QString link, decoded;
        QString localPath; // empty: none
    } rows[] = {
        {encoded, QStringLiteral("file://") + file, file},
        {encoded.toUpper().left(5) + encoded.mid(5), QStringLiteral("FILE://") + file, file},
        {QStringLiteral("file:relative/nowhere"), QStringLiteral("file:relative/nowhere"), QString()},
        {QStringLiteral("files://host/x"), QStringLiteral("files://host/x"), QString()},
        {QStringLiteral("http://example.com/"), QStringLiteral("http://example.com/"), QString()},
    };
    for (const Row &r : rows) {
        EditorLinkStore_Main m;
        m.link = StrStore(r.link);
        m.setAbsDecoded(StrStore(r.decoded));
        // A null localPath is compared as an empty QString, which is how the rows write "none".
        EXPECT_EQ(m.localPath ? q(*m.localPath) : QString(), r.localPath) << r.decoded.toStdString();
    }
}

TEST(LinkRecord, IsSchemeFile)
{
    struct Row {
        const char16_t *link;
        bool file;
    } rows[] = {{u"FILE:///x", true}, {u"file:", true}, {u"files://x", false}, {u"fil", false}, {u"", false}};
    for (const Row &r : rows) {
        EditorLinkStore_Main m;
        m.link = r.link;
        EXPECT_EQ(m.isScheme_file(), r.file) << q(r.link).toStdString();
    }
}

TEST(LinkRecord, CommentTotalJoinsCheckAndLinkComments)
{
    // The end of the check comment picks the separator: after a full stop a blank is enough,
    // otherwise "; " is put between. An empty comment counts like an absent one, so no separator
    // is left dangling.
    struct Row {
        const char16_t *check, *link, *want;
    } rows[] = {
        {nullptr, nullptr, u""},
        {u"Not found.", nullptr, u"Not found."},
        {nullptr, u"Empty title", u"Empty title"},
        {u"Not found.", u"Empty title", u"Not found. Empty title"},
        {u"Not found", u"Empty title", u"Not found; Empty title"},
        {u"", u"Empty title", u"Empty title"},
        {u"Moved", u"", u"Moved"},
    };
    for (const Row &r : rows) {
        EditorLinkStore_Main m;
        if (r.check) m.checkComment = std::make_unique<StrStore>(r.check);
        if (r.link) m.linkComment = std::make_unique<StrStore>(r.link);
        // The text already in out must be replaced, not appended to. The first row, with both
        // comments absent, proves it, since "stale" has to become empty.
        StrStore out(u"stale");
        m.getComment_Total(out);
        EXPECT_EQ(q(out), q(r.want));
    }
}

TEST(LinkRecord, AgentForCheckPrefersAStringUseragentVariable)
{
    EditorLinkStoreSupport support;
    EditorLinkStore_Main m;
    m.support = &support;
    EXPECT_EQ(m.getAgent_ForLinkCheck(), nullptr);
    m.agent = support.agents.getOrAdd(u"DocAgent/1");
    EXPECT_EQ(q(m.getAgent_ForLinkCheck()), QStringLiteral("DocAgent/1"));

    VariableStore vars;
    // The 9 is the length of "useragent", passed along with the key.
    StrStore *ua = vars.setValue_WithKey(u"ScriptAgent/2", u"useragent", 9);
    ASSERT_NE(ua, nullptr);
    m.setVars_LinkCheck_Move(&vars);
    // The variables are moved, not copied, so the source ends up undefined.
    EXPECT_TRUE(vars.isUndefined());
    EXPECT_EQ(q(m.getAgent_ForLinkCheck()), QStringLiteral("ScriptAgent/2"));

    VariableStore numeric;
    // A number under the same key is not taken as an agent, so the answer falls back to the
    // record's own agent.
    numeric.setValue_WithKey(7, u"useragent", 9);
    m.setVars_LinkCheck_Move(&numeric);
    EXPECT_EQ(q(m.getAgent_ForLinkCheck()), QStringLiteral("DocAgent/1"));
    m.setVars_LinkCheck_Move(nullptr);
    EXPECT_EQ(m.linkVars, nullptr);
}

TEST(LinkRecord, SortFunctionOrdersByTheFieldsInTurn)
{
    EditorLinkStoreSupport support;
    auto make = [&](const char16_t *link, const char16_t *written, const char16_t *type) {
        auto m = std::make_unique<EditorLinkStore_Main>();
        m->support = &support;
        m->link = link;
        m->actualLink = std::make_unique<StrStore>(written);
        m->linkType = support.linkTypes.getOrAdd(type);
        return m;
    };
    auto a = make(u"http://a/", u"a", u"a"), b = make(u"http://a/", u"a", u"a");
    EXPECT_EQ(EditorLinkStore_Main::sortFunction(a.get(), b.get()), 0);
    b->link = u"http://b/";
    EXPECT_LT(EditorLinkStore_Main::sortFunction(a.get(), b.get()), 0);
    EXPECT_GT(EditorLinkStore_Main::sortFunction(b.get(), a.get()), 0);
    // Equal links again, so that the next field, the type, decides: "a" comes before "img".
    b->link = u"http://a/";
    b->linkType = support.linkTypes.getOrAdd(u"img");
    EXPECT_LT(EditorLinkStore_Main::sortFunction(a.get(), b.get()), 0);
    b->linkType = a->linkType;

    // Passwords matter only when a record carries credentials.
    a->password = std::make_unique<StrStore>(u"one");
    b->password = std::make_unique<StrStore>(u"two");
    EXPECT_EQ(EditorLinkStore_Main::sortFunction(a.get(), b.get()), 0);
    // The flag on one of the two records is enough to bring the passwords in, and "one" sorts
    // before "two".
    b->flags |= EditorLinkStore_Main::FLAG_CREDENTIALS;
    EXPECT_LT(EditorLinkStore_Main::sortFunction(a.get(), b.get()), 0);
    // With the flag cleared the passwords tie again, which leaves statusInResult to decide; the
    // record without it comes first.
    b->flags = 0;
    b->statusInResult = true;
    EXPECT_LT(EditorLinkStore_Main::sortFunction(a.get(), b.get()), 0);
}

TEST(LinkRecord, OccurrenceDeletesItsRecordOnlyWhenItOwnsIt)
{
    auto *shared = new EditorLinkStore_Main;
    {
        EditorLinkStore_Loc borrowed(shared);
        // Without ownership the occurrence leaves the record alone when the block ends, so the
        // write to shared below is still valid.
        borrowed.ownsMain = false;
    }
    shared->link = u"still alive";
    EditorLinkStore_Loc owner(shared); // frees it
    EXPECT_EQ(q(owner.main->link), QStringLiteral("still alive"));
}

} // namespace
