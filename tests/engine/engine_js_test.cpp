// JavaScript: the syntax of scripts (job 14) and of the scripts and event
// handlers of pages, each error at its place; notes, not failures, when node
// is missing or hangs.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine_support.h"

namespace {

constexpr int64_t kJsSyntax = 19301;
constexpr int64_t kJsNote = 19302;
constexpr int64_t kNotChecked = 19314;
constexpr int64_t kCssUnknownProperty = 19406;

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
        // what the request to the checker must escape: quotes, backslashes,
        // control characters, a lone surrogate
        {{u"var s = \"\\\"\\\\\u0001\t\b\f\"; f(;"}, 1, 23},
        {{u"var t = '\xD800'; f(;"}, 1, 16},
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
        u"<script type=\"text/template\"><p>{{ not js ( }}</p></script><script language=\"VBScript\">x = (</script>"
        u"<script language=\"JavaScript1.2\">let y = ;</script>",
        u"</head><body><button onclick=\"go(1;\">b</button> <a href=\"#\" onmouseover=\"return true\">a</a>",
        u"<p onclick=\"f(&quot;x&quot;)\">fine after decoding</p></body></html>"};
    const int64_t res = s.run(QVE_JOB_HTML, page);
    ASSERT_GT(res, 0);
    std::vector<std::pair<int64_t, int64_t>> at;
    for (const EngineMessage &m : s.messages(res))
        if (m.id == kJsSyntax || m.text.find(u"comma") != u16::npos) at.emplace_back(m.line, m.column);
    // the script's error, the JSON data's trailing comma (at its closing brace), the
    // language="JavaScript1.2" script's (VBScript and templates are no JavaScript), the handler's
    const std::vector<std::pair<int64_t, int64_t>> want = {{4, 11}, {6, 41}, {7, 143}, {8, 35}};
    EXPECT_EQ(at, want);
    s.a.PMQFreeHandle(res, 0);

    // the mode "JavaScript Lint messages only" keeps the JavaScript messages alone
    constexpr int64_t kJsOnlyMode = 5;
    const int64_t jsOnly = s.run(QVE_JOB_HTML, page, kJsOnlyMode);
    const auto kept = s.messages(jsOnly);
    EXPECT_EQ(kept.size(), 3u);
    for (const EngineMessage &m : kept)
        EXPECT_EQ(m.id, kJsSyntax) << narrow(m.text);
    s.a.PMQFreeHandle(jsOnly, 0);

    s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1032, QVE_CFG1032_EMBEDDED_JS, 0);
    const int64_t off = s.run(QVE_JOB_HTML, page);
    for (const EngineMessage &m : s.messages(off))
        EXPECT_NE(m.id, kJsSyntax);
    s.a.PMQFreeHandle(off, 0);
}

// A page's scripts, handlers and style sheets in one page: each message at its
// place and in page order, with the CSS messages between the JavaScript ones.
const std::vector<u16> kMixedPage = {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title>",
                                     u"<script>let a = ;</script>",
                                     u"<style>p { color: red; colr: blue; }</style>",
                                     u"<script>",
                                     u"  let fine = 1;",
                                     u"</script>",
                                     u"<script type=\"module\">",
                                     u"import x from './x.js';",
                                     u"  export let = 2;",
                                     u"</script></head><body><p style=\"colr: 1\" onclick=\"go(1;\">t</p>",
                                     u"<script>  \t </script><p onclick=\"  \">u</p><script>f(</script></body></html>"};

std::vector<std::tuple<int64_t, int64_t, int64_t>> embeddedPlaces(const std::vector<EngineMessage> &msgs)
{
    std::vector<std::tuple<int64_t, int64_t, int64_t>> at;
    for (const EngineMessage &m : msgs)
        if (m.text.find(u"JavaScript") != u16::npos || m.text.find(u"colr") != u16::npos)
            at.emplace_back(m.id, m.line, m.column);
    return at;
}

// A page with a script of its own before its end, so that it is not answered
// from earlier pages' checks alone; its messages stay where they were.
std::vector<u16> withOwnScript(std::vector<u16> page, size_t n)
{
    u16 &last = page.back();
    const std::string number = std::to_string(n);
    last.insert(last.rfind(u"</body>"), u"<script>let page = " + u16(number.begin(), number.end()) + u";</script>");
    return page;
}

// The places of each page's messages, the pages checked side by side on
// `threads` threads of one session.
std::vector<std::vector<std::tuple<int64_t, int64_t, int64_t>>>
placesOnThreads(EngineSession &s, const std::vector<std::vector<u16>> &pages, size_t threads)
{
    std::vector<std::vector<std::tuple<int64_t, int64_t, int64_t>>> got(pages.size());
    std::vector<std::thread> running;
    for (size_t t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (size_t i = t; i < pages.size(); i += threads) {
                const int64_t r = s.run(QVE_JOB_HTML, pages[i]);
                got[i] = embeddedPlaces(s.messages(r));
                s.a.PMQFreeHandle(r, 0);
            }
        });
    for (std::thread &t : running)
        t.join();
    return got;
}

TEST(EngineJs, ManyScriptsOfOnePageKeepTheirPlacesAndOrder)
{
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML, kMixedPage);
    ASSERT_GT(res, 0);
    // the 1st and 3rd scripts, the style sheet and style attribute between, the
    // handler, and the last script after a blank script and a blank handler
    const std::vector<std::tuple<int64_t, int64_t, int64_t>> want = {{kJsSyntax, 2, 17},  {kCssUnknownProperty, 3, 24},
                                                                     {kJsSyntax, 9, 10},  {kCssUnknownProperty, 10, 33},
                                                                     {kJsSyntax, 10, 55}, {kJsSyntax, 11, 53}};
    EXPECT_EQ(embeddedPlaces(s.messages(res)), want);
    s.a.PMQFreeHandle(res, 0);

    // pages side by side on several threads each get their own answers
    std::vector<std::vector<u16>> pages;
    for (int i = 0; i < 16; ++i) {
        std::vector<u16> page = withOwnScript(kMixedPage, size_t(i));
        page.insert(page.begin() + 1, size_t(i), u"<script>let ok = 1;</script>");
        pages.push_back(std::move(page));
    }
    const auto got = placesOnThreads(s, pages, 4);
    for (size_t i = 0; i < pages.size(); ++i) {
        auto shifted = want;
        for (auto &[id, line, column] : shifted)
            line += int64_t(i);
        EXPECT_EQ(got[i], shifted) << "page " << i;
    }
}

// Arrays nested deeper than the parser's recursion fits node's own stack
// are parsed on a deeper one: the error after them is found, in a script
// file and in a page, in the default "Errors only" mode.  A script deeper
// than even that is not checked, and its note is shown in that mode too.
TEST(EngineJs, DeeplyNestedScriptsAreCheckedOrSaidNotToBe)
{
    constexpr int64_t kErrorsOnly = 1;
    const auto nested = [](size_t depth) { return u"var a = " + u16(depth, u'[') + u16(depth, u']') + u";"; };
    EngineSession s;
    struct Case {
        size_t depth;
        bool checked;
    };
    for (const Case c : {Case{700, true}, Case{800, true}, Case{40'000, true}, Case{300'000, false}}) {
        SCOPED_TRACE(c.depth);
        const std::vector<u16> file = {nested(c.depth), u"var b = ;"};
        const std::vector<u16> page = {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title><script>" +
                                           nested(c.depth),
                                       u"var b = ;</script></head><body></body></html>"};
        for (const auto &[type, lines] : {std::pair{QVE_JOB_JAVASCRIPT, file}, std::pair{QVE_JOB_HTML, page}}) {
            const int64_t res = s.run(type, lines, kErrorsOnly);
            ASSERT_GT(res, 0);
            const auto msgs = s.messages(res);
            ASSERT_EQ(msgs.size(), 1u) << narrow(msgs.empty() ? u16() : msgs[0].text);
            if (c.checked) {
                EXPECT_EQ(msgs[0].id, kJsSyntax);
                EXPECT_EQ(msgs[0].type, QVE_MSG_ERROR);
                EXPECT_EQ(msgs[0].line, 2);
                EXPECT_EQ(msgs[0].column, 9);
            } else {
                EXPECT_EQ(msgs[0].id, kNotChecked);
                EXPECT_EQ(msgs[0].type, QVE_MSG_MESSAGE);
                EXPECT_EQ(msgs[0].text, u"The JavaScript checker failed; the script was not checked.");
            }
            s.a.PMQFreeHandle(res, 0);
        }
    }
    // the checker serves on
    const int64_t res = s.run(QVE_JOB_JAVASCRIPT, {u"let a = ;"}, kErrorsOnly);
    const auto msgs = s.messages(res);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].id, kJsSyntax);
    s.a.PMQFreeHandle(res, 0);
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
        EXPECT_EQ(msgs[0].id, kNotChecked);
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

// Blank scripts need no parse, but without node they are still reported as
// not checked, like any other.
TEST(EngineJs, BlankScriptsWithoutNodeGiveTheNote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
    {
        PathOverride path(dir.path());
        EngineSession s;
        const int64_t res = s.run(QVE_JOB_HTML, {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title>",
                                                 u"<script>\n  \n</script></head><body onload=\" \"></body></html>"});
        ASSERT_GT(res, 0);
        int notes = 0;
        for (const EngineMessage &m : s.messages(res))
            notes += m.id == kJsNote;
        EXPECT_EQ(notes, 1);
        s.a.PMQFreeHandle(res, 0);
    }
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
}

// A node on the path that runs the real one with a preload: a script naming
// die_here ends the checker, one naming hang_here keeps it busy for good, one
// naming fail_here fails its check; with QV_TEST_PARSES set, each parse adds a
// byte to the file it names.
// Empty when there is no node.
QString faultyNode(const QTemporaryDir &dir)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) return QString();
    QFile preload(dir.filePath(QStringLiteral("faults.js")));
    if (!preload.open(QIODevice::WriteOnly)) return QString();
    preload.write(
        "const Module = require('module');\n"
        "const load = Module._load;\n"
        "Module._load = function (request, ...rest) {\n"
        "  const m = load.call(this, request, ...rest);\n"
        "  if (/acorn\\.js$/.test(request) && !m.wrapped) {\n"
        "    const parse = m.parse;\n"
        "    m.parse = (code, o) => {\n"
        "      if (process.env.QV_TEST_PARSES) require('fs').appendFileSync(process.env.QV_TEST_PARSES, 'p');\n"
        "      if (code.includes('die_here')) process.exit(3);\n"
        "      if (code.includes('fail_here')) throw new Error('no');\n"
        "      if (code.includes('hang_here')) for (;;) {}\n"
        "      return parse(code, o);\n"
        "    };\n"
        "    m.wrapped = true;\n"
        "  }\n"
        "  return m;\n"
        "};\n");
    preload.close();
    QFile fake(dir.filePath(QStringLiteral("node")));
    if (!fake.open(QIODevice::WriteOnly)) return QString();
    fake.write("#!/bin/sh\nexec '" + node.toLocal8Bit() + "' -r '" + preload.fileName().toLocal8Bit() + "' \"$@\"\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir.path();
}

// A checker that dies on one script of a page fails that script alone, with
// the usual note: the scripts before it keep their messages and those after
// it are checked by a new checker.
TEST(EngineJs, CheckerDyingOnOneScriptOfAPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fakes = faultyNode(dir);
    if (fakes.isEmpty()) GTEST_SKIP() << "no node";
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
    {
        PathOverride path(fakes + QStringLiteral(":/bin:/usr/bin"));
        EngineSession s;
        const std::vector<u16> page = {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title>",
                                       u"<script>let a = ;</script>", u"<script>die_here();</script>",
                                       u"<script>let c = ;</script></head><body><p onclick=\"go(1;\">t</p>",
                                       u"<script>die_here(</script></body></html>"};
        const int64_t res = s.run(QVE_JOB_HTML, page);
        ASSERT_GT(res, 0);
        const auto msgs = s.messages(res);
        std::vector<std::tuple<int64_t, int64_t, int64_t>> at;
        for (const EngineMessage &m : msgs)
            if (m.id == kJsSyntax || m.id == kNotChecked) at.emplace_back(m.id, m.line, m.column);
        // the note first (it has no place), then the 1st and 3rd scripts and the
        // handler; the last script kills the new checker too, under the same note
        const std::vector<std::tuple<int64_t, int64_t, int64_t>> want = {
            {kNotChecked, 0, 0}, {kJsSyntax, 2, 17}, {kJsSyntax, 4, 17}, {kJsSyntax, 4, 56}};
        EXPECT_EQ(at, want);
        const EngineMessage *note = findMessage(msgs, u"did not answer");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->type, QVE_MSG_MESSAGE);
        s.a.PMQFreeHandle(res, 0);

        // the next page is checked as usual
        const int64_t next = s.run(QVE_JOB_HTML, kMixedPage);
        EXPECT_EQ(embeddedPlaces(s.messages(next)).size(), 6u);
        s.a.PMQFreeHandle(next, 0);
    }
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
}

// The JavaScript messages of a result: id, type, place and text.
std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t, u16>> jsMessagesOf(EngineSession &s,
                                                                              const std::vector<u16> &page)
{
    const int64_t res = s.run(QVE_JOB_HTML, page);
    EXPECT_GT(res, 0);
    std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t, u16>> out;
    for (const EngineMessage &m : s.messages(res))
        if (m.id == kJsSyntax || m.id == kNotChecked) out.emplace_back(m.id, m.type, m.line, m.column, m.text);
    s.a.PMQFreeHandle(res, 0);
    return out;
}

// A script checked before the same way is answered from that check, without
// the checker: its messages are a fresh check's, moved to where the script
// now stands.  The same text as a script, a module and a handler is checked
// as each.
TEST(EngineJs, ScriptsCheckedBeforeGiveAFreshChecksMessages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fakes = faultyNode(dir);
    if (fakes.isEmpty()) GTEST_SKIP() << "no node";
    QFile parses(dir.filePath(QStringLiteral("parses")));
    setenv("QV_TEST_PARSES", parses.fileName().toLocal8Bit().constData(), 1);
    const u16 both = u"import a from './a.js'; export default a;";
    const auto pageAt = [&](size_t down, size_t right) {
        const u16 pad(right, u' ');
        std::vector<u16> p = {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title>"};
        p.insert(p.end(), down, u"<meta name=\"a\" content=\"b\">");
        p.push_back(pad + u"<script>" + both + u"</script><script type=\"module\">" + both + u"</script>");
        p.push_back(pad + u"<script>let x = 1;");
        p.push_back(u"let y = ;</script></head><body>" + pad + u"<p onclick=\"" + both + u"\">t</p></body></html>");
        return p;
    };
    std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t, u16>> fresh, freshMoved, again, moved;
    qint64 parsed = 0;
    {
        PathOverride path(fakes + QStringLiteral(":/bin:/usr/bin"));
        engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
        {
            EngineSession s;
            freshMoved = jsMessagesOf(s, pageAt(2, 3));
        }
        engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
        EngineSession s;
        fresh = jsMessagesOf(s, pageAt(0, 0));
        parsed = parses.size();
        again = jsMessagesOf(s, pageAt(0, 0));
        moved = jsMessagesOf(s, pageAt(2, 3));
    }
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
    unsetenv("QV_TEST_PARSES");
    // the classic script's import, the second line's error, the handler's import
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(std::get<2>(fresh[1]), 4);
    EXPECT_EQ(again, fresh);
    EXPECT_EQ(moved, freshMoved);
    EXPECT_NE(moved, fresh);
    EXPECT_GT(parsed, 0);
    EXPECT_EQ(parses.size(), parsed) << "parsed again";
}

// A check that failed or did not finish is not remembered: the script is
// checked again the next time.
TEST(EngineJs, FailedChecksAreCheckedAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fakes = faultyNode(dir);
    if (fakes.isEmpty()) GTEST_SKIP() << "no node";
    for (const char16_t *fault : {u"fail_here();", u"die_here();"}) {
        SCOPED_TRACE(narrow(fault));
        engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
        PathOverride path(fakes + QStringLiteral(":/bin:/usr/bin"));
        EngineSession s;
        const std::vector<u16> page = {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title>",
                                       u"<script>let a = ;</script><script>" + u16(fault) +
                                           u"</script></head><body></body></html>"};
        const auto first = jsMessagesOf(s, page);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(std::get<0>(first[0]), kNotChecked);
        EXPECT_EQ(std::get<0>(first[1]), kJsSyntax);
        EXPECT_EQ(jsMessagesOf(s, page), first);
    }
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
}

// Threads share their checker: one that dies or hangs on one page's script
// fails that page's script alone; the other pages' requests waiting behind it
// go to another checker and every one of them is checked in full.
TEST(EngineJs, SharedCheckerEndingOnOnePageFailsThatPageAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fakes = faultyNode(dir);
    if (fakes.isEmpty()) GTEST_SKIP() << "no node";
    const std::vector<std::tuple<int64_t, int64_t, int64_t>> want = {{kJsSyntax, 2, 17},  {kCssUnknownProperty, 3, 24},
                                                                     {kJsSyntax, 9, 10},  {kCssUnknownProperty, 10, 33},
                                                                     {kJsSyntax, 10, 55}, {kJsSyntax, 11, 53}};
    constexpr size_t kFaulty = 5, kPages = 24, kThreads = 8;
    for (const char16_t *fault : {u"<script>die_here();</script>", u"<script>hang_here();</script>"}) {
        SCOPED_TRACE(narrow(fault));
        engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
        PathOverride path(fakes + QStringLiteral(":/bin:/usr/bin"));
        EngineSession s;
        std::vector<std::vector<u16>> pages;
        for (size_t i = 0; i < kPages; ++i) {
            std::vector<u16> page = withOwnScript(kMixedPage, i);
            page.insert(page.begin() + 1, i % 3, u"<script>let ok = 1;</script>");
            if (i == kFaulty) page.insert(page.begin() + 1, fault);
            pages.push_back(std::move(page));
        }
        const auto got = placesOnThreads(s, pages, kThreads);
        for (size_t i = 0; i < pages.size(); ++i) {
            std::vector<std::tuple<int64_t, int64_t, int64_t>> shifted;
            if (i == kFaulty) shifted.emplace_back(kNotChecked, 0, 0);
            for (auto [id, line, column] : want)
                shifted.emplace_back(id, line + int64_t(i % 3 + (i == kFaulty)), column);
            EXPECT_EQ(got[i], shifted) << "page " << i;
        }
    }
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
}

// Everything freed while other threads' pages wait on the checker: the
// checkers they hold serve them to the end, nothing waits for good, and the
// next page is checked by a new checker.
TEST(EngineJs, FreeingEverythingWhilePagesWaitOnTheChecker)
{
    std::atomic<bool> done{false};
    std::atomic<size_t> pages{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!done) {
                EngineSession s;
                const int64_t r = s.run(QVE_JOB_HTML, withOwnScript(kMixedPage, pages++));
                if (r > 0) s.a.PMQFreeHandle(r, 0);
            }
        });
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
    }
    done = true;
    for (std::thread &t : threads)
        t.join();
    EngineSession s;
    const int64_t res = s.run(QVE_JOB_HTML, kMixedPage);
    EXPECT_EQ(embeddedPlaces(s.messages(res)).size(), 6u);
    s.a.PMQFreeHandle(res, 0);
}

// The checker starts without the extra certificates node would read for
// connections it never makes; every other variable reaches it.
TEST(EngineJs, CheckerStartsWithoutExtraCertificates)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) GTEST_SKIP() << "no node";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString seen = dir.filePath(QStringLiteral("env.txt"));
    QFile fake(dir.filePath(QStringLiteral("node")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nenv > '" + seen.toLocal8Bit() + "'\nexec '" + node.toLocal8Bit() + "' \"$@\"\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const char *saved = std::getenv("NODE_EXTRA_CA_CERTS");
    const std::string savedValue = saved ? saved : "";
    setenv("NODE_EXTRA_CA_CERTS", dir.filePath(QStringLiteral("none.pem")).toLocal8Bit().constData(), 1);
    setenv("NODE_EXTRA_CA_CERTS_KEPT", "1", 1);
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
    {
        PathOverride path(dir.path() + QStringLiteral(":/bin:/usr/bin"));
        EngineSession s;
        const int64_t res = s.run(QVE_JOB_JAVASCRIPT, {u"let a = ;"});
        ASSERT_GT(res, 0);
        const auto msgs = s.messages(res);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].id, kJsSyntax);
        s.a.PMQFreeHandle(res, 0);
    }
    engineApi().PMQFreeHandle(0, QVE_FREE_ALL);
    if (saved)
        setenv("NODE_EXTRA_CA_CERTS", savedValue.c_str(), 1);
    else
        unsetenv("NODE_EXTRA_CA_CERTS");
    unsetenv("NODE_EXTRA_CA_CERTS_KEPT");
    QFile env(seen);
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = env.readAll().split('\n');
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const QByteArray &l) { return l.startsWith("NODE_EXTRA_CA_CERTS="); }));
    EXPECT_TRUE(lines.contains("NODE_EXTRA_CA_CERTS_KEPT=1"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QByteArray &l) { return l.startsWith("PATH="); }));
}

} // namespace
