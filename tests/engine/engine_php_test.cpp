// PHP pages: the php program's syntax messages at their lines, no HTML message
// from PHP code, and a note (with the result's PHP tip bit) when php is missing
// or hangs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "engine_support.h"

namespace {

constexpr uint32_t kPhpCheckOn = 0x1;
constexpr uint32_t kOfferPhpTip = 0x20;
constexpr int64_t kPhpSyntax = 19201;
constexpr int64_t kPhpNote = 19202;

// The check is on by default; set here so that the tests do not depend on it.
struct PhpSession : EngineSession {
    PhpSession() { a.PMQSetFlag(cfg, QVE_CFG_FLAGS_PHP, kPhpCheckOn, 1); }
};

std::vector<EngineMessage> phpMessages(const std::vector<EngineMessage> &all)
{
    std::vector<EngineMessage> out;
    for (const EngineMessage &m : all)
        if (m.id == kPhpSyntax || m.id == kPhpNote) out.push_back(m);
    return out;
}

// Runs with PATH pointing at one folder only, for the time of a job.
struct PathOverride {
    std::string saved;
    explicit PathOverride(const QString &dir) : saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        setenv("PATH", dir.toLocal8Bit().constData(), 1);
    }
    ~PathOverride() { setenv("PATH", saved.c_str(), 1); }
};

// Each page goes to one php process kept for the next: the errors at their
// lines and, where php quotes what it stopped at, their columns.
TEST(EnginePhp, SyntaxErrorsAtTheirPlacesAndNoHtmlMessageFromPhpCode)
{
    PhpSession s;
    struct Row {
        std::vector<u16> lines;
        int64_t errorLine, errorColumn; // 0: none
    };
    const Row rows[] = {
        {{u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>",
          u"<?php if ($a < $b) { echo \"<div><b>\"; } ?>", u"<p>ok</p></body></html>"},
         0,
         0},
        {{u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>", u"<?php", u"$a = 1", u"  echo $a;",
          u"?></body></html>"},
         4,
         3},
        // a selection keeps its lines: the empty lines before it stand for the rest of the document
        {{u"", u"", u"<?php function f( {", u"?>"}, 3, 19},
        // short open tags are off: an XML declaration is no PHP
        {{u"<?xml version=\"1.0\" encoding=\"utf-8\"?>", u"<p><?php echo \"caf\u00e9\" \"x\"; ?></p>"}, 2, 22},
        {{u"<?xml version=\"1.0\"?>", u"<p><?php echo 1; ?></p>"}, 0, 0},
        {{u"<?php", u"if (1) {", u"  echo 1;"}, 3, 10},
    };
    for (int pass = 0; pass < 2; ++pass) // the second pass reuses the processes of the first
        for (const Row &r : rows) {
            SCOPED_TRACE(narrow(r.lines[1]));
            const int64_t res = s.run(QVE_JOB_HTML, r.lines);
            ASSERT_GT(res, 0);
            const auto all = s.messages(res);
            const auto php = phpMessages(all);
            if (r.errorLine) {
                ASSERT_EQ(php.size(), 1u);
                EXPECT_EQ(php[0].type, QVE_MSG_ERROR);
                EXPECT_EQ(php[0].line, r.errorLine);
                EXPECT_EQ(php[0].column, r.errorColumn) << narrow(php[0].text);
                EXPECT_EQ(php[0].text.rfind(u"PHP parse error: ", 0), 0u) << narrow(php[0].text);
                EXPECT_EQ(php[0].text.find(u"page.php"), u16::npos) << "the temporary copy's name is shown";
                EXPECT_EQ(php[0].text.find(u"/tmp"), u16::npos);
            } else {
                EXPECT_TRUE(php.empty());
            }
            for (const EngineMessage &m : all)
                EXPECT_EQ(m.text.find(u"<div>"), u16::npos) << "an HTML message about PHP output: " << narrow(m.text);
            EXPECT_EQ(s.a.PMQGetFlag(res, QVE_RES_FLAGS, kOfferPhpTip), 0);
            s.a.PMQFreeHandle(res, 0);
        }
}

TEST(EnginePhp, OffOrWithoutPhpCode)
{
    EngineSession off;
    off.a.PMQSetFlag(off.cfg, QVE_CFG_FLAGS_PHP, kPhpCheckOn, 0);
    const std::vector<u16> broken = {u"<?php echo ( ?>"};
    int64_t res = off.run(QVE_JOB_HTML, broken);
    EXPECT_TRUE(phpMessages(off.messages(res)).empty());
    off.a.PMQFreeHandle(res, 0);

    PhpSession on;
    res = on.run(QVE_JOB_HTML, {u"<?xml version=\"1.0\"?>", u"<p>no php here</p>"});
    EXPECT_TRUE(phpMessages(on.messages(res)).empty());
    on.a.PMQFreeHandle(res, 0);
}

TEST(EnginePhp, MissingOrHangingPhpGivesOneNote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PhpSession s;
    const std::vector<u16> page = {u"<p>x</p>", u"<?php echo 1; ?>"};
    {
        PathOverride path(dir.path()); // no php in it
        const int64_t res = s.run(QVE_JOB_HTML, page);
        const auto php = phpMessages(s.messages(res));
        ASSERT_EQ(php.size(), 1u);
        EXPECT_EQ(php[0].type, QVE_MSG_MESSAGE);
        EXPECT_NE(php[0].text.find(u"php program"), u16::npos);
        EXPECT_EQ(s.a.PMQGetFlag(res, QVE_RES_FLAGS, kOfferPhpTip), 1);
        s.a.PMQFreeHandle(res, 0);
    }
    {
        QFile fake(dir.filePath(QStringLiteral("php")));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nexec sleep 60\n");
        fake.close();
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PathOverride path(dir.path() + QStringLiteral(":/bin:/usr/bin"));
        const int64_t res = s.run(QVE_JOB_HTML, page);
        ASSERT_GT(res, 0);
        const auto php = phpMessages(s.messages(res));
        ASSERT_EQ(php.size(), 1u);
        EXPECT_NE(php[0].text.find(u"did not finish"), u16::npos);
        EXPECT_EQ(s.a.PMQGetFlag(res, QVE_RES_FLAGS, kOfferPhpTip), 0);
        s.a.PMQFreeHandle(res, 0);
    }
}

// A php whose parser loop cannot run (no tokenizer) checks each page in lint
// mode, with the same messages.
TEST(EnginePhp, WithoutTheParserLoopLintModeChecks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile fake(dir.filePath(QStringLiteral("php")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\n"
               "case \" $* \" in *\" -r \"*) echo unavailable; exit 0;; esac\n"
               "for a; do f=$a; done\n"
               "echo \"PHP Parse error:  syntax error, unexpected identifier \\\"oops\\\" in $f on line 2\"\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PathOverride path(dir.path() + QStringLiteral(":/bin:/usr/bin"));
    PhpSession s;
    for (int page = 0; page < 2; ++page) {
        const int64_t res = s.run(QVE_JOB_HTML, {u"<p>x</p>", u"<?php  oops ?>"});
        ASSERT_GT(res, 0);
        const auto php = phpMessages(s.messages(res));
        ASSERT_EQ(php.size(), 1u);
        EXPECT_EQ(php[0].line, 2);
        EXPECT_EQ(php[0].column, 8);
        EXPECT_EQ(php[0].text, u"PHP parse error: syntax error, unexpected identifier \"oops\"");
        s.a.PMQFreeHandle(res, 0);
    }
}

} // namespace
