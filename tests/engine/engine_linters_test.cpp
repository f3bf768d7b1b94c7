// JSHint (option 1042) and JSLint (1037) through the JavaScript checker's
// node processes: their findings at their lines and columns, in script files
// and in a page's scripts.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "engine_support.h"

namespace {

// Runs small scripts and one HTML page through engine sessions with either linter switched on or
// off, and checks which findings come back and where. A LintSession sets the switches when it is
// built, its lint() runs one job and keeps just the messages with these two ids, and at() searches
// that list. Each test skips itself when the package it needs is absent, before any job runs.
constexpr int64_t kJsHint = 19311;
constexpr int64_t kJsLint = 19312;

struct LintSession : EngineSession {
    // Both switches are written even when off, so a test never rests on the configuration's
    // defaults.
    LintSession(bool jshint, bool jslint)
    {
        a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1042, QVE_OUTSIDE_CHECKER, jshint ? 1 : 0);
        a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1037, QVE_OUTSIDE_CHECKER, jslint ? 1 : 0);
        a.PMQSetFlag(cfg, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES, 0);
    }
    std::vector<EngineMessage> lint(int64_t job, const std::vector<u16> &lines)
    {
        // A failed run is recorded with EXPECT because gtest's fatal ASSERT macros need a void
        // function; execution carries on past it.
        const int64_t res = run(job, lines);
        EXPECT_GT(res, 0);
        std::vector<EngineMessage> out;
        for (const EngineMessage &m : messages(res))
            if (m.id == kJsHint || m.id == kJsLint) out.push_back(m);
        // The handle is freed here, so callers get the collected messages and have nothing to
        // release.
        a.PMQFreeHandle(res, 0);
        return out;
    }
};

// The packages the engine looks for beside itself.
bool installed(int group)
{
    // Any group other than QVE_CFG_FLAGS_1042 is looked up as JSLint.
    const QString folder = QFileInfo(QStringLiteral(QV_ENGINE_LIBRARY)).absolutePath();
    return QFileInfo::exists(folder + (group == QVE_CFG_FLAGS_1042
                                           ? QStringLiteral("/JSHint/node_modules/jshint/src/jshint.js")
                                           : QStringLiteral("/JSLint/node_modules/@jslint-org/jslint/jslint.mjs")));
}

// Returns the first message at exactly this position whose text contains the given part, or null.
// The pointer refers into msgs, so it must not be used after that vector is reassigned or
// destroyed.
const EngineMessage *at(const std::vector<EngineMessage> &msgs, int64_t line, int64_t column, const char16_t *text)
{
    for (const EngineMessage &m : msgs)
        if (m.line == line && m.column == column && m.text.find(text) != u16::npos) return &m;
    return nullptr;
}

TEST(EngineLinters, JsHintFindingsInFilesAndPages)
{
    LintSession s(true, false);
    if (!installed(QVE_CFG_FLAGS_1042)) GTEST_SKIP() << "JSHint is not beside the engine (scripts/install-deps)";
    auto msgs = s.lint(QVE_JOB_JAVASCRIPT, {u"var a = 1", u"if (a == null) { a = 2 }"});
    // Columns count from 1 and the finding sits just past the statement: "var a = 1" has nine
    // characters, hence 10.
    const EngineMessage *m = at(msgs, 1, 10, u"JSHint: Missing semicolon. (W033)");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, QVE_MSG_WARNING);
    EXPECT_NE(at(msgs, 2, 23, u"Missing semicolon."), nullptr);
    EXPECT_EQ(msgs.size(), 2u);
    // A page's script is placed where it starts; a handler is not linted.
    msgs = s.lint(QVE_JOB_HTML,
                  {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>",
                   u"<p onclick=\"x = 1\">p</p>  <script>var b = 1", u"  var c = b</script></body></html>"});
    // Columns count from the start of the page's line, not of the script: "var" begins at 35 and
    // its last character is at 43, hence 44.
    EXPECT_NE(at(msgs, 2, 44, u"Missing semicolon."), nullptr);
    EXPECT_NE(at(msgs, 3, 12, u"Missing semicolon."), nullptr);
    // The handler "x = 1" lacks a semicolon too, so linting it would add a third finding.
    EXPECT_EQ(msgs.size(), 2u);
}

TEST(EngineLinters, JsLintFindingsAndBothTogether)
{
    LintSession s(false, true);
    if (!installed(QVE_CFG_FLAGS_1037)) GTEST_SKIP() << "JSLint is not beside the engine (scripts/install-deps)";
    auto msgs = s.lint(QVE_JOB_JAVASCRIPT, {u"var a = 1;", u"a = a == 2;"});
    // Without this check an empty list would pass the loop below unnoticed.
    ASSERT_FALSE(msgs.empty());
    for (const EngineMessage &m : msgs) {
        EXPECT_EQ(m.id, kJsLint);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(m.text.rfind(u"JSLint: ", 0), 0u);
    }
    EXPECT_NE(at(msgs, 2, 7, u"Expected '===' and instead saw '=='."), nullptr);

    LintSession both(true, true);
    msgs = both.lint(QVE_JOB_JAVASCRIPT, {u"var a = 1"});
    bool hint = false, lint = false;
    for (const EngineMessage &m : msgs)
        (m.id == kJsHint ? hint : lint) = true;
    EXPECT_TRUE(hint && lint);
    // Off, nothing from either.
    LintSession none(false, false);
    EXPECT_TRUE(none.lint(QVE_JOB_JAVASCRIPT, {u"var a = 1"}).empty());
    // the same script again with one of them: its findings alone
    LintSession jsLintOnly(false, true);
    // The session with both linters has already run this exact text and still exists, so findings
    // carried over from it would show here as kJsHint.
    msgs = jsLintOnly.lint(QVE_JOB_JAVASCRIPT, {u"var a = 1"});
    ASSERT_FALSE(msgs.empty());
    for (const EngineMessage &m : msgs)
        EXPECT_EQ(m.id, kJsLint);
}

} // namespace
