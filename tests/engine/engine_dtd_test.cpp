// DTD validation (option 1030) by onsgmls: findings at their lines and
// columns for the document types the catalog knows, one note otherwise.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

#include "engine_support.h"

namespace {

// Turns on the option's outside checker for a session, runs whole pages through the engine and
// compares the messages that come back. The two ids split the outcomes: this one marks a finding
// inside a page, the other the single note given when a page could not be validated. Messages with
// other ids are dropped before anything is compared.
constexpr int64_t kDtd = 19901;
constexpr int64_t kDtdNote = 19902;

// The base is constructed first, so its configuration handle exists when the flags are set, and
// they hold for each later run of the session.
struct DtdSession : EngineSession {
    DtdSession()
    {
        a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1030, QVE_OUTSIDE_CHECKER, 1);
        a.PMQSetFlag(cfg, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES, 0);
    }
    // Runs one page and keeps only the two ids above, in the engine's order. The messages are
    // gathered before the result handle is freed, as they are read through it.
    std::vector<EngineMessage> dtdMessages(const std::vector<u16> &page)
    {
        const int64_t res = run(QVE_JOB_HTML, page);
        EXPECT_GT(res, 0);
        std::vector<EngineMessage> out;
        for (const EngineMessage &m : messages(res))
            if (m.id == kDtd || m.id == kDtdNote) out.push_back(m);
        a.PMQFreeHandle(res, 0);
        return out;
    }
};

// Lines and columns count from 1, and the text need only be a part of the message.
struct Finding {
    int64_t type, line, column;
    const char16_t *text;
};

void expectFindings(const std::vector<EngineMessage> &got, const std::vector<Finding> &want)
{
    // The lengths must agree before the loop indexes both lists; a mismatch leaves this helper
    // only, and the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(narrow(got[i].text));
        EXPECT_EQ(got[i].id, kDtd);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].line, want[i].line);
        EXPECT_EQ(got[i].column, want[i].column);
        EXPECT_NE(got[i].text.find(want[i].text), u16::npos);
    }
}

TEST(EngineDtd, HtmlAndXhtmlPagesAgainstTheirDtds)
{
    DtdSession s;
    // The system identifier is an address: it is never read (no "host not
    // found"), and a declaration over two lines keeps the lines after it.
    expectFindings(s.dtdMessages({u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"",
                                  u"  \"http://www.w3.org/TR/html4/strict.dtd\">",
                                  u"<html><head><title>t</title></head><body>", u"<p>x <center>y</center>",
                                  u"<p align=\"left\">z &eacute;</p>", u"<blink>b</blink></body></html>"}),
                   {{QVE_MSG_ERROR, 4, 13, u"element \"CENTER\" undefined"},
                    {QVE_MSG_ERROR, 5, 10, u"there is no attribute \"ALIGN\""},
                    {QVE_MSG_ERROR, 6, 7, u"element \"BLINK\" undefined"}});
    // This document type knows CENTER and ALIGN, so FOO alone is reported. Its column is the
    // value's opening quote: 8 characters of the center tag, then 21 more, make 29.
    expectFindings(s.dtdMessages({u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
                                  u"<html><head><title>t</title></head><body>",
                                  u"<center><p align=\"left\" foo=\"1\">z</p></center></body></html>"}),
                   {{QVE_MSG_ERROR, 3, 29, u"there is no attribute \"FOO\""}});
    expectFindings(s.dtdMessages({u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                  u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                                  u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\" [ <!ENTITY x SYSTEM "
                                  u"\"/etc/passwd\"> ]>",
                                  u"<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>",
                                  u"<body><p>caf\u00e9 &nbsp; <center>y</center></p></body></html>"}),
                   {{QVE_MSG_ERROR, 4, 29, u"element \"center\" undefined"}});
    // A valid page says nothing.
    EXPECT_TRUE(s.dtdMessages({u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">",
                               u"<html><head><title>t</title></head><body><p>fine</p></body></html>"})
                    .empty());
}

TEST(EngineDtd, PagesWithoutAKnownDtdOrWithoutOnsgmlsGetOneNote)
{
    DtdSession s;
    for (const std::vector<u16> &page :
         {std::vector<u16>{u"<!DOCTYPE html>", u"<html><head><title>t</title></head><body></body></html>"},
          std::vector<u16>{u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", u"<p>x"},
          std::vector<u16>{u"<p>no document type"}}) {
        const auto got = s.dtdMessages(page);
        ASSERT_EQ(got.size(), 1u) << narrow(page[0]);
        EXPECT_EQ(got[0].id, kDtdNote);
        EXPECT_EQ(got[0].type, QVE_MSG_MESSAGE);
    }
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", empty.path().toLocal8Bit().constData(), 1);
    const auto got = s.dtdMessages({u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", u"<blink>x</blink>"});
    // Restored before the assertions, since a failing ASSERT returns at once and would leave later
    // tests with the empty folder as PATH.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].text.find(u"onsgmls"), u16::npos);

    // Off (the default), nothing is said.
    EngineSession off;
    // The same doctype earns a note in the loop above, so silence here comes from the option being
    // off.
    const int64_t res = off.run(QVE_JOB_HTML, {u"<!DOCTYPE html>", u"<p>x"});
    for (const EngineMessage &m : off.messages(res))
        EXPECT_TRUE(m.id != kDtd && m.id != kDtdNote) << narrow(m.text);
    off.a.PMQFreeHandle(res, 0);
}

} // namespace
