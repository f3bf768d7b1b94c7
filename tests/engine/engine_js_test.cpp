// JavaScript: the syntax of scripts (job 14) and of the scripts and event
// handlers of pages, each error at its place; notes, not failures, when node
// is missing or hangs.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "engine_support.h"

namespace {

constexpr int64_t kJsSyntax = 19301;
constexpr int64_t kJsNote = 19302;
constexpr uint32_t kEmbeddedJsOn = 0x10000;

struct Row {
    std::vector<u16> lines;
    int64_t line, column; // 0: no message
};

TEST(EngineJs, ScriptsValidAndInvalid)
{
    EngineSession s;
    const Row rows[] = {
        {{u"class A { #x = 1; static { A.n = 0; } m() { return this.#x ?? 2n; } }",
          u"const o = { ...p, b: p?.b }; async function f() { for await (const x of g()) await x; }",
          u"label: for (const [k, v] of Object.entries(o)) { if (k) continue label; }"},
         0,
         0},
        {{u"import x from './x.js';", u"export const y = x ** 2;"}, 0, 0}, // a module by its statements
        {{u"let a = 1;", u"let b = ;"}, 2, 9},
        // U+2028 ends a line for the parser, not for the editor
        {{u"var s = '\u2028'; var t = \"\u00e9\U0001F600\"; f(;"}, 1, 31},
        {{u"function f() {", u"  return 1", u"}}"}, 3, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(narrow(r.lines.back()));
        const int64_t res = s.run(QVE_JOB_JAVASCRIPT, r.lines);
        ASSERT_GT(res, 0);
        const auto msgs = s.messages(res);
        if (r.line == 0) {
            EXPECT_TRUE(msgs.empty()) << narrow(msgs.empty() ? u16() : msgs[0].text);
        } else {
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0].type, QVE_MSG_ERROR);
            EXPECT_EQ(msgs[0].id, kJsSyntax);
            EXPECT_EQ(msgs[0].line, r.line);
            EXPECT_EQ(msgs[0].column, r.column);
        }
        s.a.PMQFreeHandle(res, 0);
    }
}

TEST(EngineJs, ScriptsHandlersAndJsonInPages)
{
    EngineSession s;
    const std::vector<u16> page = {
        u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title>",
        u"<script>let ok = 1;</script><script type=\"module\">import a from './a.js'; export default a;</script>",
        u"<script>",
        u"  let x = ;",
        u"</script>",
        u"<script type=\"application/json\">{\"a\": 1,}</script>",
        u"<script type=\"text/template\"><p>{{ not js ( }}</p></script>",
        u"</head><body><button onclick=\"go(1;\">b</button> <a href=\"#\" onmouseover=\"return true\">a</a>",
        u"<p onclick=\"f(&quot;x&quot;)\">fine after decoding</p></body></html>"};
    const int64_t res = s.run(QVE_JOB_HTML, page);
    ASSERT_GT(res, 0);
    std::vector<std::pair<int64_t, int64_t>> at;
    for (const EngineMessage &m : s.messages(res))
        if (m.id == kJsSyntax || m.text.find(u"comma") != u16::npos) at.emplace_back(m.line, m.column);
    // the script's error, the JSON data's trailing comma (at its closing brace), the handler's
    const std::vector<std::pair<int64_t, int64_t>> want = {{4, 11}, {6, 41}, {8, 35}};
    EXPECT_EQ(at, want);
    s.a.PMQFreeHandle(res, 0);

    // the mode "JavaScript Lint messages only" keeps the JavaScript messages alone
    constexpr int64_t kJsOnlyMode = 5;
    const int64_t jsOnly = s.run(QVE_JOB_HTML, page, kJsOnlyMode);
    const auto kept = s.messages(jsOnly);
    EXPECT_EQ(kept.size(), 2u);
    for (const EngineMessage &m : kept)
        EXPECT_EQ(m.id, kJsSyntax) << narrow(m.text);
    s.a.PMQFreeHandle(jsOnly, 0);

    s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1032, kEmbeddedJsOn, 0);
    const int64_t off = s.run(QVE_JOB_HTML, page);
    for (const EngineMessage &m : s.messages(off))
        EXPECT_NE(m.id, kJsSyntax);
    s.a.PMQFreeHandle(off, 0);
}

struct PathOverride {
    std::string saved;
    explicit PathOverride(const QString &dir) : saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        setenv("PATH", dir.toLocal8Bit().constData(), 1);
    }
    ~PathOverride() { setenv("PATH", saved.c_str(), 1); }
};

// The checker process is kept between runs: freeing everything ends it, so the
// next run looks for node again.
TEST(EngineJs, MissingOrHangingNodeGivesOneNote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<u16> code = {u"let a = ;", u"let b = ;"};
    {
        engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
        PathOverride path(dir.path());
        EngineSession s;
        const int64_t res = s.run(QVE_JOB_JAVASCRIPT, code);
        ASSERT_GT(res, 0);
        const auto msgs = s.messages(res);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].type, QVE_MSG_MESSAGE);
        EXPECT_EQ(msgs[0].id, kJsNote);
        EXPECT_NE(msgs[0].text.find(u"node"), u16::npos);
        s.a.PMQFreeHandle(res, 0);
    }
    {
        QFile fake(dir.filePath(QStringLiteral("node")));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nexec sleep 60\n");
        fake.close();
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
        PathOverride path(dir.path() + QStringLiteral(":/bin:/usr/bin"));
        EngineSession s;
        const int64_t res = s.run(QVE_JOB_JAVASCRIPT, code);
        ASSERT_GT(res, 0);
        const auto msgs = s.messages(res);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_NE(msgs[0].text.find(u"did not answer"), u16::npos);
        s.a.PMQFreeHandle(res, 0);
    }
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
    EngineSession s; // node is found again
    const int64_t res = s.run(QVE_JOB_JAVASCRIPT, code);
    const auto msgs = s.messages(res);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].id, kJsSyntax);
    s.a.PMQFreeHandle(res, 0);
}

} // namespace
