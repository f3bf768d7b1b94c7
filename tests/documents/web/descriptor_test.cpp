// The web request record: its storage forms (the "<FIEC>" block and the node
// form, neither of which ever holds a password), copies and credentials.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "../documents_test_support.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "base/xml/KyNodeClass.h"
#include "documents/fileinfoextraclass.h"
#include "platform/KySecretStore.h"

namespace {


QStringList lines(const FileStore &f)
{
    QStringList out;
    for (uint64_t i = 0; i < f.size(); ++i)
        out << (f.at(i) ? toQString(*f.at(i)) : QString());
    return out;
}

FileStore storeOf(const QStringList &text)
{
    FileStore f;
    for (const QString &l : text)
        f.addLine(StrStore(l));
    return f;
}

StrStore scrambled(const char16_t *plain)
{
    StrStore out;
    StrStore(plain).scramble(out);
    return out;
}

class Descriptor : public ::testing::Test {
protected:
    void SetUp() override
    {
        documentsTestSetUp();
        KySecretStore::instance().setKeyringEnabled(false);
    }
};

TEST_F(Descriptor, WriterLeavesOutDefaultsAndEveryPassword)
{
    fileinfoextraclass plain;
    plain.url = u"http://example.com/a";
    plain.flags = 0x10;
    FileStore out;
    plain.saveToFileStore(out);
    EXPECT_EQ(lines(out), (QStringList{"<FIEC>", "VERSION=2", "FLAGS=16", "URL=http://example.com/a", "</FIEC>"}));

    // A user name is written (scrambled) even without flag 0x1; no password,
    // plain or scrambled, in the block or in the URL.
    fileinfoextraclass full;
    full.url = u"https://bob:s3cret@example.com/x";
    full.setAgent(StrStore(u"Agent/1"));
    full.acceptLanguage = u"de";
    full.setSendStream(QString("a=1"));
    full.setUsername(QString("bob"));
    full.setPassword(QString("pw1"));
    FileStore out2;
    full.saveToFileStore(out2);
    EXPECT_EQ(lines(out2),
              (QStringList{"<FIEC>", "VERSION=2", "AGENT=Agent/1", "SENDSTREAM=a=1", "ACCEPTLANGUAGE=de", "FLAGS=0",
                           "URL=https://bob@example.com/x", "USERNAME=" + toQString(scrambled(u"bob")), "</FIEC>"}));
    EXPECT_FALSE(lines(out2).join('\n').contains("s3cret"));
}

TEST_F(Descriptor, PasswordTravelsThroughTheSecretStore)
{
    fileinfoextraclass r;
    r.url = u"https://carol:urlpw@example.org/p";
    r.flags = fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    r.setUsername(QString("carol"));
    r.setPassword(QString("pw-carol"));
    FileStore block;
    r.saveToFileStore(block);
    EXPECT_FALSE(lines(block).join('\n').contains("pw-carol"));

    uint64_t next = 0;
    std::unique_ptr<fileinfoextraclass> back(fileinfoextraclass::loadFromFileStore(block, 1, &next));
    ASSERT_TRUE(back);
    EXPECT_EQ(next, block.size());
    EXPECT_EQ(toQString(back->getPassword()), "pw-carol");
    EXPECT_EQ(toQString(back->url), "https://carol:urlpw@example.org/p");
    EXPECT_EQ(back->flags, fileinfoextraclass::FLAG_SEND_CREDENTIALS);

    KyNodeClass root;
    KyNodeClass *node = root.addChildNode(u"fiec");
    r.saveToNode(node);
    EXPECT_EQ(node->getAttributeCase(u"password", 1), nullptr);
    std::unique_ptr<fileinfoextraclass> fromNode(fileinfoextraclass::loadFromNode(node));
    ASSERT_TRUE(fromNode);
    EXPECT_EQ(toQString(fromNode->getPassword()), "pw-carol");
    EXPECT_EQ(toQString(fromNode->getUsername()), "carol");

    // A list moved to another machine arrives without the password.
    KySecretStore::instance().remove(
        fileinfoextraclass::secretKey(StrStore(u"https://carol@example.org/p"), StrStore(u"carol")));
    std::unique_ptr<fileinfoextraclass> moved(fileinfoextraclass::loadFromFileStore(block, 1, nullptr));
    EXPECT_TRUE(moved->getPassword().isEmpty());
}

TEST_F(Descriptor, ReaderCases)
{
    struct Case {
        const char *name;
        QStringList block; // lines after "<FIEC>"
        const char *user, *password, *post;
        bool isPost, isNull;
    };
    const QString su = "USERNAME=" + toQString(scrambled(u"ann")), sp = "PASSWORD=" + toQString(scrambled(u"pw"));
    const Case cases[] = {
        {"version 2 unscrambles", {"VERSION=2", su, sp, "</FIEC>"}, "ann", "pw", "", false, false},
        {"no version: plain", {"USERNAME=ann", "PASSWORD=pw", "</FIEC>"}, "ann", "pw", "", false, false},
        {"version 1: plain", {"VERSION=1", "USERNAME=ann", "</FIEC>"}, "ann", "", "", false, false},
        {"version counts from its own line", {"USERNAME=ann", "VERSION=2", "</FIEC>"}, "ann", "", "", false, false},
        {"(none) means GET", {"SENDSTREAM=(none)", "</FIEC>"}, "", "", "", false, false},
        {"empty body is a POST", {"SENDSTREAM=", "</FIEC>"}, "", "", "", true, false},
        {"unknown lines skipped", {"<FIEC>", "COLOR=red", "SENDSTREAM=x=1", "</FIEC>"}, "", "", "x=1", true, false},
        {"no end gives null", {"VERSION=2", "URL=http://a/"}, "", "", "", false, true},
    };
    for (const Case &c : cases) {
        FileStore f = storeOf(QStringList{"<FIEC>"} + c.block + QStringList{"TAIL"});
        if (c.isNull) f = storeOf(QStringList{"<FIEC>"} + c.block);
        uint64_t next = 99;
        std::unique_ptr<fileinfoextraclass> r(fileinfoextraclass::loadFromFileStore(f, 1, &next));
        if (c.isNull) {
            EXPECT_EQ(r, nullptr) << c.name;
            EXPECT_EQ(next, 99u) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(next, f.size() - 1) << c.name;
        EXPECT_EQ(toQString(r->getUsername()), c.user) << c.name;
        EXPECT_EQ(toQString(r->getPassword()), c.password) << c.name;
        EXPECT_EQ(r->postData != nullptr, c.isPost) << c.name;
        if (r->postData) {
            EXPECT_EQ(toQString(*r->postData), c.post) << c.name;
        }
    }
}

TEST_F(Descriptor, NodeFormSetsAndRemovesAttributes)
{
    KyNodeClass root;
    KyNodeClass *node = root.addChildNode(u"fiec");
    node->addAttribute_NotRaw(u"password", u"stale");
    node->addAttribute_NotRaw(u"agent", u"Old/1");
    fileinfoextraclass r;
    r.url = u"http://example.com/";
    r.flags = 5;
    r.setSendStream(QString("(none)"));
    r.saveToNode(node);
    EXPECT_EQ(toQString(*node->getAttributeValueString2(u"flags")), "5");
    EXPECT_EQ(toQString(*node->getAttributeValueString2(u"url")), "http://example.com/");
    for (const char16_t *gone : {u"password", u"agent", u"sendstream", u"username", u"acceptlanguage"})
        EXPECT_EQ(node->getAttributeCase(gone, 1), nullptr) << QString::fromUtf16(gone).toStdString();

    // An older list's scrambled password attribute is still read.
    node->addAttribute_NotRaw(u"password", scrambled(u"old-pw").c_str());
    node->addAttribute_NotRaw(u"sendstream", u"(none)");
    std::unique_ptr<fileinfoextraclass> back(fileinfoextraclass::loadFromNode(node));
    EXPECT_EQ(toQString(back->getPassword()), "old-pw");
    EXPECT_EQ(back->postData, nullptr);
    EXPECT_EQ(back->flags, 5u);
    EXPECT_EQ(fileinfoextraclass::loadFromNode(nullptr), nullptr);
}

TEST_F(Descriptor, CopiesAndCredentials)
{
    fileinfoextraclass other;
    other.url = u"http://a.example/start";
    other.redirectLocation = u"http://a.example/final";
    other.flags = fileinfoextraclass::FLAG_REDIRECTED | fileinfoextraclass::FLAG_HTTP10 | 0x8;
    other.setAgent(StrStore(u"Other/2"));
    other.acceptLanguage = u"fr";
    other.setUsername(QString("u"));
    other.setPassword(QString("p"));

    fileinfoextraclass r;
    r.flags = 0x10;
    const StrStore html(u"text/html");
    r.setMediaType(&html);
    r.copyFrom(&other, 7);
    EXPECT_EQ(r.mediaType, nullptr);
    EXPECT_EQ(toQString(*r.agent), "Other/2");
    EXPECT_EQ(toQString(r.acceptLanguage), "fr");
    EXPECT_EQ(r.flags, 0x10u | 0x8 | fileinfoextraclass::FLAG_HTTP10 | fileinfoextraclass::FLAG_SEND_CREDENTIALS);
    EXPECT_EQ(toQString(r.getPassword()), "p");
    EXPECT_EQ(toQString(r.referrerURL), "http://a.example/final");

    r.copyFrom(nullptr, 7);
    fileinfoextraclass fresh;
    EXPECT_EQ(r.agent, fresh.agent);
    EXPECT_TRUE(r.acceptLanguage.isEmpty());
    EXPECT_EQ(r.credentials, nullptr);
    EXPECT_FALSE(r.flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS);
    EXPECT_TRUE(r.referrerURL.isEmpty());

    // Empty values never make a credentials record; case counts in the comparison.
    fileinfoextraclass e;
    e.setUsername(QString());
    e.setPassword(StrStore());
    EXPECT_EQ(e.credentials, nullptr);
    e.setPassword(QString("Ab"));
    e.setPassword(QString("ab"));
    EXPECT_EQ(toQString(e.getPassword()), "ab");

    fileinfoextraclass copy;
    copy = other;
    EXPECT_EQ(toQString(copy.url), "http://a.example/start");
    EXPECT_EQ(toQString(copy.getUsername()), "u");
    EXPECT_NE(copy.credentials.get(), other.credentials.get());
    EXPECT_EQ(copy.flags, other.flags);
    copy = copy; // self-assignment keeps everything
    EXPECT_EQ(toQString(copy.getPassword()), "p");
}

TEST_F(Descriptor, TypeAndCodePageFromTheResponse)
{
    fileinfoextraclass r;
    r.url = u"http://example.com/style.css";
    EXPECT_EQ(r.getFileType(), fileinfoclass::FILETYPE_CSS);
    const StrStore html(u"text/html"), cs(u"windows-1252"), unknown(u"x-nothing");
    r.setMediaType(&html);
    EXPECT_EQ(r.getFileType(), fileinfoclass::FILETYPE_HTML);
    EXPECT_EQ(r.getCodePage(7), 7);
    r.setCharset(&cs);
    EXPECT_EQ(r.getCodePage(7), 1252);
    r.setCharset(&unknown);
    EXPECT_EQ(r.getCodePage(7), 7);
    r.state = fileinfoextraclass::STATE_CANCELLED;
    EXPECT_FALSE(r.isTextEditable());
}

} // namespace

namespace {

// A batch-checker target that records what the header-end handler did to it.
class RecordingTarget : public KyMediaTypeTarget {
public:
    bool needsMediaTypeCheck() const override { return check; }
    StrStore mediaTypeList() const override { return StrStore(list); }
    StrStore targetText() const override { return StrStore(u"https://example.com/a.png"); }
    bool showsVerboseLines() const override { return verbose; }
    void addJobProgressLine(const StrStore &line) override { lines << toQString(line); }
    void setAcceptedByMediaType() override { marks << "accepted"; }
    void setAbortedByMediaType() override { marks << "aborted"; }
    bool check = true, verbose = true;
    QString list;
    QStringList lines, marks;
};

} // namespace

TEST(HeaderEnd, ChecksTheMediaTypeOfTargetsThatAskForIt)
{
    struct Case {
        const char *contentType;
        bool check, verbose;
        const char *list;
        QStringList marks;
        QStringList lines;
    } cases[] = {
        {"TEXT/HTML ; charset=UTF-8", true, true, "text/css,text/html", {"accepted"}, {}},
        {"image/png",
         true,
         true,
         "text/html,text/css",
         {"aborted"},
         {"Cannot follow Internet media type (MIME type) \"image/png\" so aborting request for "
          "\"https://example.com/a.png\"."}},
        {"image/png", true, false, "text/html", {"aborted"}, {}},
        {"image/png", false, true, "text/html", {}, {}},
        {nullptr, true, false, "text/html", {"aborted"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contentType ? c.contentType : "(none)");
        fileinfoextraclass r;
        if (c.contentType) r.headerLines.addLine(StrStore(QStringLiteral("Content-Type: ") + c.contentType));
        RecordingTarget t;
        t.check = c.check;
        t.verbose = c.verbose;
        t.list = QString::fromLatin1(c.list);
        fileinfoextraclass::HttpCliOnHeaderEnd(nullptr, r, &t);
        EXPECT_EQ(t.marks, c.marks);
        EXPECT_EQ(t.lines, c.lines);
        if (c.contentType && QByteArray(c.contentType).startsWith("TEXT")) {
            EXPECT_EQ(toQString(r.getMediaType()), "TEXT/HTML");
            EXPECT_EQ(toQString(r.getCharset()), "UTF-8");
        }
    }
    fileinfoextraclass r;
    EXPECT_THROW(fileinfoextraclass::HttpCliOnHeaderEnd(nullptr, r, nullptr), Exception);
}
