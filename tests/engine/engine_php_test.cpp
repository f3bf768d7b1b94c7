// PHP pages: the php program's syntax messages at their lines, no HTML message
// from PHP code, and a note (with the result's PHP tip bit) when php is missing
// or hangs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

#include "engine_support.h"

namespace {

constexpr int64_t kPhpSyntax = 19201;
constexpr int64_t kPhpNote = 19202;

// The check is on by default; set here so that the tests do not depend on it.
struct PhpSession : EngineSession {
    PhpSession() { a.PMQSetFlag(cfg, QVE_CFG_FLAGS_PHP, QVE_PHP_CHECKING, 1); }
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
            EXPECT_EQ(s.a.PMQGetFlag(res, QVE_RES_FLAGS, QVE_RES_OFFER_PHP_TIP), 0);
            s.a.PMQFreeHandle(res, 0);
        }
}

// What only php's compiler finds, as its lint mode reports it: the first fatal
// error and any deprecation before it, at their lines; each page is compiled
// on its own (what one declares never meets the next) and never run.
TEST(EnginePhp, CompileErrorsAsLintModeReportsThem)
{
    PhpSession s;
    struct Expected {
        int64_t type, line;
        const char16_t *text;
    };
    struct Row {
        std::vector<u16> lines;
        std::vector<Expected> expected;
    };
    const u16 head = u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>";
    const Row rows[] = {
        {{head, u"<?php", u"function helper() {}", u"function helper() {}", u"?></body></html>"},
         {{QVE_MSG_ERROR, 4, u"PHP fatal error: Cannot redeclare helper() (previously declared in the page:3)"}}},
        {{head, u"<?php class A {", u"  function m() { $this = 1; }", u"} ?></body></html>"},
         {{QVE_MSG_ERROR, 3, u"PHP fatal error: Cannot re-assign $this"}}},
        {{head, u"<?php", u"echo 1;", u"break;", u"?></body></html>"},
         {{QVE_MSG_ERROR, 4, u"PHP fatal error: 'break' not in the 'loop' or 'switch' context"}}},
        {{head, u"<?php function g($a, $a) {} ?>", u"</body></html>"},
         {{QVE_MSG_ERROR, 2, u"PHP fatal error: Redefinition of parameter $a"}}},
        {{head, u"<?php", u"function g($a = 1, $b) {}", u"function strlen() {}", u"?></body></html>"},
         {{QVE_MSG_WARNING, 3,
           u"PHP deprecated: Optional parameter $a declared before required parameter $b is implicitly treated as a "
           u"required parameter"},
          {QVE_MSG_ERROR, 4, u"PHP fatal error: Cannot redeclare strlen()"}}},
        // the first page declared helper(): the next page's is no redeclaration
        {{head, u"<?php function helper() {} class A {} ?>", u"</body></html>"}, {}},
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const Row &r : rows) {
            SCOPED_TRACE(narrow(r.lines[1]));
            const int64_t res = s.run(QVE_JOB_HTML, r.lines);
            ASSERT_GT(res, 0);
            const auto php = phpMessages(s.messages(res));
            ASSERT_EQ(php.size(), r.expected.size());
            for (size_t i = 0; i < php.size(); ++i) {
                EXPECT_EQ(php[i].type, r.expected[i].type);
                EXPECT_EQ(php[i].line, r.expected[i].line);
                EXPECT_EQ(php[i].column, 1);
                EXPECT_EQ(php[i].text, r.expected[i].text);
            }
            s.a.PMQFreeHandle(res, 0);
        }

    // compiled, never run
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const int64_t res = s.run(QVE_JOB_HTML,
                              {head, u"<?php file_put_contents('" + toU16(marker) + u"', 'x'); ?></body></html>"});
    ASSERT_GT(res, 0);
    EXPECT_TRUE(phpMessages(s.messages(res)).empty());
    EXPECT_FALSE(QFile::exists(marker));
    s.a.PMQFreeHandle(res, 0);
}

// Pages that declare nothing and compile cleanly are compiled one after
// another by the same copy of the loop: what comes before never changes a
// page's messages, and a copy that declared something or stopped at an error
// takes no further page.
TEST(EnginePhp, PagesCompiledInTurnKeepTheirOwnMessages)
{
    PhpSession s;
    const u16 head = u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>";
    const struct {
        u16 php;
        const char16_t *text; // nullptr: no message
    } rows[] = {
        {u"<?php echo $a; ?>", nullptr},
        {u"<?php if ($a) { ?><p>x</p><?php } ?>", nullptr},
        {u"<?php echo 1; break; ?>", u"PHP fatal error: 'break' not in the 'loop' or 'switch' context"},
        {u"<?php echo $b; ?>", nullptr},
        {u"<?php function helper() {} ?>", nullptr},
        {u"<?php echo $c; ?>", nullptr},
        {u"<?php function helper() {} ?>", nullptr},
        {u"<?php $f = fn($x) => $x; class A {} ?>", nullptr},
        {u"<?php echo 2; continue; ?>", u"PHP fatal error: 'continue' not in the 'loop' or 'switch' context"},
        {u"<?php echo $d; ?>", nullptr},
    };
    for (int pass = 0; pass < 3; ++pass)
        for (const auto &r : rows) {
            SCOPED_TRACE(narrow(r.php));
            const int64_t res = s.run(QVE_JOB_HTML, {head, r.php, u"</body></html>"});
            ASSERT_GT(res, 0);
            const auto php = phpMessages(s.messages(res));
            if (r.text) {
                ASSERT_EQ(php.size(), 1u);
                EXPECT_EQ(php[0].line, 2);
                EXPECT_EQ(php[0].text, r.text);
            } else {
                EXPECT_TRUE(php.empty()) << narrow(php[0].text);
            }
            s.a.PMQFreeHandle(res, 0);
        }
}

TEST(EnginePhp, OffOrWithoutPhpCode)
{
    EngineSession off;
    off.a.PMQSetFlag(off.cfg, QVE_CFG_FLAGS_PHP, QVE_PHP_CHECKING, 0);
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
        EXPECT_EQ(s.a.PMQGetFlag(res, QVE_RES_FLAGS, QVE_RES_OFFER_PHP_TIP), 1);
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
        EXPECT_EQ(s.a.PMQGetFlag(res, QVE_RES_FLAGS, QVE_RES_OFFER_PHP_TIP), 0);
        s.a.PMQFreeHandle(res, 0);
    }
}

// A php whose parser loop cannot run (no tokenizer) checks each page in lint
// mode, the page on its standard input, with the same messages.
TEST(EnginePhp, WithoutTheParserLoopLintModeChecks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile fake(dir.filePath(QStringLiteral("php")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(
        "#!/bin/sh\n"
        "case \" $* \" in *\" -r \"*) echo unavailable; exit 0;; esac\n"
        "cat >/dev/null\n"
        "echo \"PHP Parse error:  syntax error, unexpected identifier \\\"oops\\\" in Standard input code on line "
        "2\"\n");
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

// Lint mode of the real php, its loop refused: the same findings as the loop's.
TEST(EnginePhp, LintModeOfRealPhpReportsParseAndCompileErrors)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("php"));
    if (real.isEmpty()) GTEST_SKIP() << "php is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile fake(dir.filePath(QStringLiteral("php")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\ncase \" $* \" in *\" -r \"*) echo unavailable; exit 0;; esac\nexec '" + real.toLocal8Bit() +
               "' \"$@\"\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PathOverride path(dir.path() + QStringLiteral(":/bin:/usr/bin"));
    PhpSession s;
    const struct {
        std::vector<u16> lines;
        int64_t line;
        const char16_t *text;
    } rows[] = {
        {{u"<p>x</p>", u"<?php", u"$a = 1", u"echo $a; ?>"},
         4,
         u"PHP parse error: syntax error, unexpected token \"echo\""},
        {{u"<p>x</p>", u"<?php function f() {}", u"function f() {} ?>"},
         3,
         u"PHP fatal error: Cannot redeclare f() (previously declared in the page:2)"},
    };
    for (const auto &r : rows) {
        const int64_t res = s.run(QVE_JOB_HTML, r.lines);
        ASSERT_GT(res, 0);
        const auto php = phpMessages(s.messages(res));
        ASSERT_EQ(php.size(), 1u);
        EXPECT_EQ(php[0].line, r.line);
        EXPECT_EQ(php[0].text, r.text);
        s.a.PMQFreeHandle(res, 0);
    }
}

} // namespace

namespace {

// "?>" in a comment or a string does not end the block: nothing in them is
// read as HTML, and PHP finds nothing wrong either.  A line comment does end
// at "?>".
TEST(EnginePhp, CommentsAndStringsKeepTheirCloseTags)
{
    PhpSession s;
    const std::vector<u16> page = {u"<!DOCTYPE html>",
                                   u"<html lang=\"en\"><head><title>t</title></head><body>",
                                   u"<?php",
                                   u"/**",
                                   u" * Gives \"<b>\" or ?> <blink>x</blink> and the <table> it stands in.",
                                   u" */",
                                   u"$a = '?><table>'; /* ?></div> */",
                                   u"$b = \"?><p {$a['?>']}\";",
                                   u"$c = <<<EOT",
                                   u"?></span>",
                                   u"EOT;",
                                   u"// the line comment ends the block ?><p>after</p>",
                                   u"</body></html>"};
    const int64_t res = s.run(QVE_JOB_HTML, page);
    ASSERT_GT(res, 0);
    for (const EngineMessage &m : s.messages(res))
        if (m.line > 0)
            ADD_FAILURE() << m.line << ":" << m.column << " " << narrow(m.text); // no note on the whole page
    s.a.PMQFreeHandle(res, 0);

    // the tag tools leave the whole block alone
    const int64_t tool = s.run(QVE_TOOL_LOWERCASE, {u"<?php /* ?> <B> */ echo '?><I>'; ?><P>x</P>"});
    ASSERT_GT(tool, 0);
    EXPECT_EQ(s.output(tool), std::vector<u16>{u"<?php /* ?> <B> */ echo '?><I>'; ?><p>x</p>"});
    s.a.PMQFreeHandle(tool, 0);
}

// No copy of a page is left in a folder, by the parser loop or by lint mode.
TEST(EnginePhp, NoCopyOfAPageGoesToAFolder)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("php"));
    if (real.isEmpty()) GTEST_SKIP() << "php is not installed";
    QTemporaryDir tmp, loopBin, lintBin;
    ASSERT_TRUE(tmp.isValid() && loopBin.isValid() && lintBin.isValid());
    // programs of their own: processes of their own, started while TMPDIR names the empty folder
    ASSERT_TRUE(QFile::link(real, loopBin.filePath(QStringLiteral("php"))));
    QFile fake(lintBin.filePath(QStringLiteral("php")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\ncase \" $* \" in *\" -r \"*) echo unavailable; exit 0;; esac\nexec '" + real.toLocal8Bit() +
               "' \"$@\"\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp.path().toLocal8Bit().constData(), 1);
    PhpSession s;
    for (const QTemporaryDir *bin : {&loopBin, &lintBin}) {
        PathOverride path(bin->path() + QStringLiteral(":/bin:/usr/bin"));
        const int64_t res = s.run(QVE_JOB_HTML, {u"<p>x</p>", u"<?php function f() {}", u"function f() {} ?>"});
        ASSERT_GT(res, 0);
        const auto php = phpMessages(s.messages(res));
        ASSERT_EQ(php.size(), 1u);
        EXPECT_EQ(php[0].text, u"PHP fatal error: Cannot redeclare f() (previously declared in the page:2)");
        s.a.PMQFreeHandle(res, 0);
    }
    if (savedTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", savedTmp.c_str(), 1);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

} // namespace
