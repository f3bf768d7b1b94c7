// Tool jobs: the tag-level tools, tidy, convert, and file mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "engine_support.h"

namespace {

// Exercises the jobs that return changed text, first on lines in memory and then on real files.
// The tests compare the output lines and, in file mode, the exact bytes on disk, together with the
// flags for an unchanged or failed run. Several steps feed one run's result into the next to show
// that a second pass changes nothing, so their order matters.
bool unchanged(EngineSession &s, int64_t res)
{
    return s.a.PMQGetFlag(res, QVE_RES_TOOL_FLAGS, QVE_TOOL_UNCHANGED) == 1;
}
bool failed(EngineSession &s, int64_t res) { return s.a.PMQGetFlag(res, QVE_RES_TOOL_ERROR, QVE_TOOL_FAILED) == 1; }

TEST(EngineTools, TagToolsTouchOnlyNamesAndValues)
{
    EngineSession s;
    // In the quote cases an unquoted value runs up to the closing bracket, so width=10/ becomes
    // "10/" with its slash. A value that holds a double quote is wrapped in single quotes, and the
    // bracket that ends a PHP block does not end the tag around it. In the other cases PHP blocks,
    // comments, script text and the doctype keep their case, and stripping removes comments but
    // leaves PHP.
    struct Case {
        int tool;
        std::vector<u16> in, out;
        // How many values received quotes: 2 for the first case, and 1 for the second, where src
        // and alt had theirs already.
        int64_t quoted;
    } cases[] = {
        {QVE_TOOL_QUOTE, {u"<a href=x class=y>"}, {u"<a href=\"x\" class=\"y\">"}, 2},
        {QVE_TOOL_QUOTE, {u"<img src='a.png' alt=\"b\" width=10/>"}, {u"<img src='a.png' alt=\"b\" width=\"10/\">"}, 1},
        {QVE_TOOL_QUOTE, {u"<p title=it\"s>"}, {u"<p title='it\"s'>"}, 1},
        {QVE_TOOL_QUOTE, {u"<a href=<?php echo $u ?>>x</a>"}, {u"<a href=\"<?php echo $u ?>\">x</a>"}, 1},
        {QVE_TOOL_LOWERCASE,
         {u"<DIV CLASS=\"X\">Hello WORLD <?php echo \"<B>\"; ?></DIV>",
          u"<!-- <KEEP> --><SCRIPT>IF (A<B) X();</SCRIPT>"},
         {u"<div class=\"X\">Hello WORLD <?php echo \"<B>\"; ?></div>",
          u"<!-- <KEEP> --><script>IF (A<B) X();</script>"},
         0},
        {QVE_TOOL_LOWERCASE,
         {u"<?PHP IF ($A < $B) { ?>", u"<TD>A < B</TD>", u"<?PHP } ?>"},
         {u"<?PHP IF ($A < $B) { ?>", u"<td>A < B</td>", u"<?PHP } ?>"},
         0},
        {QVE_TOOL_UPPERCASE,
         {u"<a href=\"x.html\" onclick=go()>Link</a>", u"<!DOCTYPE html>"},
         {u"<A HREF=\"x.html\" ONCLICK=go()>Link</A>", u"<!DOCTYPE html>"},
         0},
        {QVE_TOOL_STRIP,
         {u"<p>Hello <b>world</b><!-- c --></p>", u"<?php echo 1 ?>"},
         {u"Hello world", u"<?php echo 1 ?>"},
         0},
    };
    for (const auto &c : cases) {
        const int64_t res = s.run(c.tool, c.in);
        ASSERT_GT(res, 0);
        EXPECT_EQ(s.output(res), c.out) << narrow(c.in[0]);
        EXPECT_EQ(s.a.PMQGetInteger2EZ(res, QVE_RES_QUOTED, 0), c.quoted) << narrow(c.in[0]);
        EXPECT_FALSE(unchanged(s, res));
        EXPECT_FALSE(failed(s, res));
        s.a.PMQFreeHandle(res, 0);
    }
    // Nothing to change: reported as unchanged, output equal to the input.
    const int64_t res = s.run(QVE_TOOL_LOWERCASE, {u"<p class=\"A\">TEXT</p>"});
    EXPECT_TRUE(unchanged(s, res));
    EXPECT_EQ(s.output(res), std::vector<u16>{u"<p class=\"A\">TEXT</p>"});
    s.a.PMQFreeHandle(res, 0);
}

TEST(EngineTools, TidyTwiceIsUnchangedAndServerBlocksAreRefused)
{
    EngineSession s;
    const auto lines = fixtureLines(QStringLiteral("links.html"));
    // The output of this run is the input of the second, which must find nothing left to do.
    const int64_t first = s.run(QVE_TOOL_TIDY, lines);
    ASSERT_GT(first, 0);
    EXPECT_FALSE(failed(s, first));
    EXPECT_FALSE(unchanged(s, first));
    const auto tidied = s.output(first);
    ASSERT_FALSE(tidied.empty());
    for (const auto &l : tidied)
        EXPECT_EQ(l.find(u"generator"), u16::npos);
    const int64_t second = s.run(QVE_TOOL_TIDY, tidied);
    EXPECT_TRUE(unchanged(s, second));
    EXPECT_EQ(s.output(second), tidied);

    // Every profile gives stable output.
    for (int64_t p = 0; s.a.PMQGetString2W(s.cfg, QVE_CFG_TIDY_PROFILE_NAME, p); ++p) {
        // returned texts last until the next call of the same export: copy
        const u16 name = engineText(s.a.PMQGetString2W(s.cfg, QVE_CFG_TIDY_PROFILE_NAME, p));
        EXPECT_FALSE(engineText(s.a.PMQGetString2W(s.cfg, QVE_CFG_TIDY_PROFILE_HINT, p)).empty());
        // The profile is stored in the session's configuration, so it holds for the later jobs
        // too, until the next name replaces it. The loop ends at the first index without a name.
        ASSERT_EQ(s.a.PMQSetStringW(s.cfg, QVE_CFG_TIDY_PROFILE, name.c_str()), 0);
        // The unchanged flag is asked of the second pass only, since the first is free to alter
        // the fixture.
        const int64_t a = s.run(QVE_TOOL_TIDY2, lines);
        const int64_t b = s.run(QVE_TOOL_TIDY2, s.output(a));
        EXPECT_TRUE(unchanged(s, b)) << narrow(name);
        s.a.PMQFreeHandle(a, 0);
        s.a.PMQFreeHandle(b, 0);
    }

    // A document with PHP is refused and comes back as it was.
    const std::vector<u16> php = {u"<p><?php echo $x; ?></p>"};
    const int64_t refused = s.run(QVE_TOOL_TIDY, php);
    EXPECT_TRUE(failed(s, refused));
    // The flag for no output is set even though the output lines can be read: they are the input
    // handed back.
    EXPECT_EQ(s.a.PMQGetFlag(refused, QVE_RES_TOOL_FLAGS, QVE_TOOL_NO_OUTPUT), 1);
    EXPECT_EQ(s.output(refused), php);
    EXPECT_FALSE(engineText(s.a.PMQGetStringW(refused, QVE_RES_NOTE)).empty());
    // A document tidy cannot repair is refused too.
    const int64_t broken = s.run(QVE_TOOL_TIDY, fixtureLines(QStringLiteral("messages.html")));
    EXPECT_TRUE(failed(s, broken));
    for (int64_t r : {first, second, refused, broken})
        s.a.PMQFreeHandle(r, 0);
}

// An unreadable file gives an empty array, which fails against the non-empty bytes the tests
// expect.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT needs a function returning void, and it leaves only this helper: the calling test goes on
// after a failure.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Tells whether a path still names the same file. A save that puts a new file in place of the old
// one changes the number; a failed stat gives 0.
ino_t inode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

TEST(EngineTools, FileModeRewritesOnlyWhenChangedAndKeepsTheEncoding)
{
    EngineSession s;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    // windows-1252 with CRLF line ends and no final line end
    writeAll(path, QByteArray("<P CLASS=x>caf\xe9 \x80</P>\r\n<BR>"));
    const int64_t res = s.runFile(QVE_TOOL_LOWERCASE, path);
    ASSERT_GT(res, 0);
    EXPECT_FALSE(failed(s, res));
    // Only the names of tags and attributes differ. The bytes E9 and 80, the CRLF and the missing
    // final line end must all come through the rewrite.
    EXPECT_EQ(readAll(path), QByteArray("<p class=x>caf\xe9 \x80</p>\r\n<br>"));
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_OUTPUT_CODEPAGE), 0); // the ANSI code page, windows-1252
    // The same bytes decoded: in windows-1252, E9 is U+00E9 and 80 is the euro sign, U+20AC.
    EXPECT_EQ(s.output(res)[0], u"<p class=x>caf\u00e9 \u20ac</p>");
    s.a.PMQFreeHandle(res, 0);

    // Unchanged: the file is not written again.
    const ino_t before = inode(path);
    // The first run left the file in lower case, so this one has nothing to change.
    const int64_t again = s.runFile(QVE_TOOL_LOWERCASE, path);
    EXPECT_TRUE(unchanged(s, again));
    EXPECT_EQ(inode(path), before);
    s.a.PMQFreeHandle(again, 0);

    // UTF-8 with a byte-order mark keeps its mark.
    const QString bomPath = dir.filePath(QStringLiteral("bom.html"));
    writeAll(bomPath, QByteArray("\xEF\xBB\xBF<B>\xC3\xA9</B>\n"));
    const int64_t bom = s.runFile(QVE_TOOL_LOWERCASE, bomPath);
    EXPECT_EQ(readAll(bomPath), QByteArray("\xEF\xBB\xBF<b>\xC3\xA9</b>\n"));
    // 65001 is the Windows code page number of UTF-8.
    EXPECT_EQ(s.a.PMQGetIntegerEZ(bom, QVE_RES_OUTPUT_CODEPAGE), 65001);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(bom, QVE_RES_OUTPUT_BOM), 1);
    s.a.PMQFreeHandle(bom, 0);

    // A declared charset decides, and the file is written back in it.
    const QString declared = dir.filePath(QStringLiteral("declared.html"));
    // Byte B1 shows which charset was used: it is U+0105 in iso-8859-2 but a plus-minus sign in
    // windows-1252. 28592 is the code page number of iso-8859-2.
    writeAll(declared, QByteArray("<!DOCTYPE html><META CHARSET=\"iso-8859-2\"><P>\xB1</P>\n"));
    const int64_t dec = s.runFile(QVE_TOOL_LOWERCASE, declared);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(dec, QVE_RES_OUTPUT_CODEPAGE), 28592);
    EXPECT_EQ(s.output(dec)[0], u"<!DOCTYPE html><meta charset=\"iso-8859-2\"><p>\u0105</p>");
    EXPECT_EQ(readAll(declared), QByteArray("<!DOCTYPE html><meta charset=\"iso-8859-2\"><p>\xB1</p>\n"));
    s.a.PMQFreeHandle(dec, 0);

    // Convert writes UTF-8; a UTF-8 file is left alone.
    const int64_t conv = s.runFile(QVE_TOOL_CONVERT, path);
    // This relies on path still being in windows-1252 from the first step. E9 grows to C3 A9 and
    // 80 to E2 82 AC, while the line ends stay as they were.
    EXPECT_FALSE(unchanged(s, conv));
    EXPECT_EQ(readAll(path), QByteArray("<p class=x>caf\xC3\xA9 \xE2\x82\xAC</p>\r\n<br>"));
    s.a.PMQFreeHandle(conv, 0);
    const int64_t conv2 = s.runFile(QVE_TOOL_CONVERT, path);
    EXPECT_TRUE(unchanged(s, conv2));
    s.a.PMQFreeHandle(conv2, 0);

    // Validating a file reads it the same way.
    const int64_t val = s.runFile(QVE_JOB_HTML, path);
    ASSERT_GT(val, 0);
    s.a.PMQFreeHandle(val, 0);

    // Template and save processing report "unchanged".
    for (int tool : {QVE_TOOL_TEMPLATE, QVE_TOOL_SAVE}) {
        // The upper-case tag would show any rewriting: it has to come back as P, not p.
        const int64_t r = s.run(tool, {u"<P>x</P>"});
        EXPECT_TRUE(unchanged(s, r));
        EXPECT_EQ(s.output(r), std::vector<u16>{u"<P>x</P>"});
        s.a.PMQFreeHandle(r, 0);
    }
}

} // namespace
