// The SEO, mobile and security rules: what each reports and where, the
// numbered flags that switch a rule off, and the extended-messages switch.
#include <gtest/gtest.h>

#include "engine_support.h"

namespace {


struct Found {
    int64_t id, line, column, type, flag;
};

std::vector<u16> linesOf(const char *text)
{
    std::vector<u16> lines;
    for (const QString &l : QString::fromUtf8(text).split(QLatin1Char('\n')))
        lines.push_back(toU16(l));
    return lines;
}

// The rule messages (ids 19600-19899) of an HTML job, in result order.
std::vector<Found> ruleMessages(EngineSession &s, const std::vector<u16> &lines, const char16_t *address = nullptr)
{
    const int64_t job = s.a.PMQGetNewHandle(QVE_KIND_JOB);
    s.a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
    s.a.PMQSetInteger(job, QVE_JOB_INPUT_RESET, 0);
    if (address) s.a.PMQSetStringW(job, QVE_JOB_ADDRESS, address);
    for (const u16 &l : lines)
        s.a.PMQSetStringW(job, QVE_JOB_LINE, l.c_str());
    const int64_t res = s.a.PMQRunJob(nullptr, s.cfg, job, 0);
    s.a.PMQFreeHandle(job, 0);
    std::vector<Found> out;
    const int64_t n = s.a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES);
    for (int64_t i = 1; i <= n; ++i) {
        const int64_t id = s.a.PMQGetInteger2EZ(res, QVE_MSG_ID, i);
        if (id < 19600 || id >= 19900) continue;
        out.push_back({id, s.a.PMQGetInteger2EZ(res, QVE_MSG_LINE, i), s.a.PMQGetInteger2EZ(res, QVE_MSG_COLUMN, i),
                       s.a.PMQGetInteger2EZ(res, QVE_MSG_TYPE, i), s.a.PMQGetInteger2EZ(res, QVE_MSG_FLAG_NUMBER1, i)});
    }
    s.a.PMQFreeHandle(res, 0);
    return out;
}

std::string ids(const std::vector<Found> &found)
{
    std::string s;
    for (const Found &f : found)
        s += std::to_string(f.id) + "@" + std::to_string(f.line) + ":" + std::to_string(f.column) + " ";
    return s;
}

// Words enough for a page to pass the word count.
std::string words(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "word ";
    return s;
}

TEST(EngineRules, SeoRulesReportAtTheirCause)
{
    EngineSession s;
    ASSERT_EQ(s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_SEO, QVE_SEO_RULES, 1), 0);
    const std::string body = words(160);
    const std::string longTitle(61, 't'), longDescription(161, 'd');
    struct Case {
        std::string page;
        const char *expected; // id@line:column of each rule message, in order
    } cases[] = {
        // a page that passes every rule
        {"<!DOCTYPE html>\n<html><head><title>A fine title</title>\n<meta name=description content=\"About it\">"
         "</head>\n<body><h1>One</h1><h2>Two</h2><h3>Three</h3><h2>Two</h2>\n<a href=x>Prices</a> " +
             body + "</body></html>",
         ""},
        // title, description and h1 missing, a skipped level, "click here", too few words (a note)
        {"<html><head>\n</head><body><h2>x</h2>\n  <h4>y</h4> <a href=x>Click\n here!</a></body></html>",
         "19601@1:7 19604@1:7 19606@1:7 19610@1:7 19608@3:3 19609@3:14 "},
        // too long, an empty title, and a second h1
        {"<!doctype html><title>" + longTitle + "</title><meta name=\"description\" content=\"" + longDescription +
             "\">\n<h1>a</h1><h1>b</h1>" + body,
         "19603@1:16 19605@1:92 19607@2:11 "},
        {"<!doctype html><title> </title><meta name=description content=x><h1>a</h1>" + body, "19602@1:16 "},
        {"<!doctype html><title>t</title><meta name=description content=\" \"><h1>a</h1>" + body, "19604@1:32 "},
        // a fragment to be included in a page is no whole page
        {"<h3>Part</h3><p>Some text with <a href=x>click here</a>.</p>", "19609@1:32 "},
    };
    for (const Case &c : cases) {
        const std::vector<Found> found = ruleMessages(s, linesOf(c.page.c_str()));
        EXPECT_EQ(ids(found), c.expected) << c.page.substr(0, 80);
    }
    // The word-count note is a note; every SEO rule message names its flag.
    const std::vector<Found> found = ruleMessages(s, linesOf("<html><body><h1>Hi</h1></body></html>"));
    ASSERT_FALSE(found.empty());
    for (const Found &f : found) {
        EXPECT_EQ(f.type, f.id == 19610 ? QVE_MSG_MESSAGE : QVE_MSG_WARNING);
        EXPECT_GE(f.flag, 601);
        EXPECT_LE(f.flag, 606);
    }
}

TEST(EngineRules, MobileRules)
{
    EngineSession s;
    ASSERT_EQ(s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1040, QVE_CFG1040_MOBILE_RULES, 1), 0);
    struct Case {
        const char *page, *expected;
    } cases[] = {
        {"<!doctype html><meta name=viewport content=\"width=device-width, initial-scale=1\"><p>x", ""},
        {"<!doctype html>\n<p>x</p>", "19701@1:1 "},
        {"<!doctype html><meta name=\"Viewport\" content=\"width=980; user-scalable=no\">", "19702@1:16 19703@1:16 "},
        {"<!doctype html><meta name=viewport content=\"width=device-width, maximum-scale=1.0\">", "19702@1:16 "},
        {"<!doctype html><meta name=viewport content=\"width=device-width, maximum-scale=3\">\n"
         "<object data=a.swf></object><embed src=b.swf>",
         "19704@2:1 19704@2:29 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(ruleMessages(s, linesOf(c.page))), c.expected) << c.page;
}

TEST(EngineRules, SecurityRulesByThePagesAddress)
{
    EngineSession s;
    ASSERT_EQ(s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1045, QVE_CFG1045_SECURITY_RULES, 1), 0);
    struct Case {
        const char16_t *address;
        const char *page, *expected;
    } cases[] = {
        // new windows onto other sites need noopener (or noreferrer)
        {u"https://example.com/a.html",
         "<a target=_blank href=\"https://other.org/\">1</a>\n"
         "<a target=\"_BLANK\" rel=\"nofollow noopener\" href=\"https://other.org/\">2</a>\n"
         "<a target=_blank rel=noreferrer href=//other.org/>3</a>\n"
         "<a target=_blank href=\"/local\">4</a><a target=_blank href=\"https://example.com:443/x\">5</a>\n"
         "<a target=_blank href=\"HTTPS://EXAMPLE.COM:8443/\">6</a>",
         "19801@1:1 19801@5:1 "},
        // active content over http: on an https page is an error, images and media a warning
        {u"https://example.com/",
         "<script src=\"http://cdn.example.com/a.js\"></script><link rel=stylesheet href=\" http://x/a.css\">\n"
         "<img src=\"http://x/a.png\"><img src=\"https://x/b.png\"><img src=\"//x/c.png\"><iframe "
         "src=http://x/></iframe>",
         "19802@1:1 19802@1:52 19803@2:1 19802@2:75 "},
        // the same page over http: has nothing mixed
        {u"http://example.com/", "<script src=\"http://cdn.example.com/a.js\"></script>", ""},
        // a password form sent over http:, by its action or by the page's own scheme
        {u"https://example.com/",
         "<form action=\"http://example.com/login\">\n<input type=password></form>\n"
         "<form action=\"/login\"><input type=password></form><form action=http://x/><input></form>",
         "19804@1:1 "},
        {u"http://example.com/", "<form action=\"login\"><input type=\"PASSWORD\"></form>", "19804@1:1 "},
        // javascript: links, however written
        {nullptr, "<a href=\" JavaScript:void(0)\">x</a><a href=\"java&#10;script:go()\">y</a>",
         "19805@1:1 19805@1:36 "},
    };
    for (const Case &c : cases) {
        const std::vector<Found> found = ruleMessages(s, linesOf(c.page), c.address);
        EXPECT_EQ(ids(found), c.expected) << c.page;
        for (const Found &f : found)
            EXPECT_EQ(f.type, f.id == 19802 ? QVE_MSG_ERROR : QVE_MSG_WARNING) << f.id;
    }
}

TEST(EngineRules, NumberedFlagsSwitchRulesOffAndPersist)
{
    EngineSession s;
    EngineApi &a = s.a;
    ASSERT_EQ(a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_SEO, QVE_SEO_RULES, 1), 0);
    ASSERT_EQ(a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1040, QVE_CFG1040_MOBILE_RULES, 1), 0);
    // Every rule's flag is on in a new configuration and has a description.
    for (int64_t flag : {601, 602, 603, 604, 605, 606, 701, 702, 703, 704, 801, 802, 803, 804}) {
        EXPECT_EQ(a.PMQGetFlag(s.cfg, QVE_CFG_FLAG_SET, uint32_t(flag)), 1) << flag;
        EXPECT_FALSE(engineText(a.PMQGetString2W(s.cfg, QVE_CFG_FLAG_DESCRIPTION, flag)).empty()) << flag;
    }
    EXPECT_EQ(a.PMQGetString2W(s.cfg, QVE_CFG_FLAG_DESCRIPTION, 1234), nullptr);

    const std::vector<u16> page = linesOf("<html><body><p>x</p></body></html>");
    EXPECT_EQ(ids(ruleMessages(s, page)), "19601@1:1 19604@1:1 19606@1:1 19610@1:1 19701@1:1 ");
    // A flag switched off silences its rule only; without extended messages the notes go.
    ASSERT_EQ(a.PMQSetFlag(s.cfg, QVE_CFG_FLAG_SET, 601, 0), 0);
    ASSERT_EQ(a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1001, QVE_CFG1001_EXTENDED_MESSAGES, 0), 0);
    EXPECT_EQ(ids(ruleMessages(s, page)), "19604@1:1 19606@1:1 19701@1:1 ");

    // Switched off, a flag that is on by default stays off through the file.
    ASSERT_EQ(a.PMQSetStringW(s.cfg, QVE_CFG_NAME, u"RulesTest"), 0);
    ASSERT_EQ(a.PMQWriteToRegistry(nullptr, s.cfg, 0), 0);
    const int64_t other = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    a.PMQSetStringW(other, QVE_CFG_NAME, u"RulesTest");
    ASSERT_EQ(a.PMQReadFromRegistry(other, 0), 0);
    EXPECT_EQ(a.PMQGetFlag(other, QVE_CFG_FLAG_SET, 601), 0);
    EXPECT_EQ(a.PMQGetFlag(other, QVE_CFG_FLAG_SET, 602), 1);
    EXPECT_EQ(a.PMQGetFlag(other, QVE_CFG_FLAGS_1001, QVE_CFG1001_EXTENDED_MESSAGES), 0);
    a.PMQFreeHandle(other, 0);
}

TEST(EngineRules, ExtendedMessagesCarryTidysNotes)
{
    EngineSession s;
    EXPECT_EQ(s.a.PMQGetFlag(s.cfg, QVE_CFG_FLAGS_1001, QVE_CFG1001_EXTENDED_MESSAGES), 1);
    // tidy notes which HTML version the page looks like
    const std::vector<u16> page = linesOf("<title>t</title><p>x");
    auto notes = [&] {
        const int64_t res = s.run(QVE_JOB_HTML, page);
        const int64_t n = s.a.PMQGetIntegerEZ(res, QVE_RES_INFO_MESSAGES);
        s.a.PMQFreeHandle(res, 0);
        return n;
    };
    EXPECT_GT(notes(), 0);
    ASSERT_EQ(s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1001, QVE_CFG1001_EXTENDED_MESSAGES, 0), 0);
    EXPECT_EQ(notes(), 0);
}

} // namespace
