// Where a PHP block ends: a table of pages and the blocks PHP's own lexer
// makes of them, checked for UTF-8 and UTF-16 text and, where php is
// installed, against its tokenizer.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <string>
#include <vector>

#include "engine/EnginePhpLexer.h"

namespace {

// A splitter runs over small pages and calls qve::phpBlockClose at each "<?" it meets, so the
// lexer is judged by whole blocks of text rather than by bare offsets. One table feeds both tests.
// The first compares the blocks cut from each page with those listed, once as bytes and once as
// UTF-16 units. The second works out the close tag offsets from the listed blocks and compares
// them with what a php process prints for the same page, which also tests the table itself.
constexpr size_t npos = size_t(-1);

// The blocks opened by "<?" in a text, each through its "?>" or to the
// text's end.
template <typename S>
std::vector<S> blocks(const S &t)
{
    std::vector<S> out;
    // Written as i + 1, the bound does not wrap on an empty text, as size() - 1 would.
    for (size_t i = 0; i + 1 < t.size();) {
        const size_t at = t.find(typename S::value_type('<'), i);
        if (at == npos || at + 1 >= t.size()) break;
        if (t[at + 1] != '?') {
            // Moves on by one character only, so that in "<<?" the second "<" still gets its turn.
            i = at + 1;
            continue;
        }
        const size_t close = qve::phpBlockClose(t, at);
        // The lexer gives the index of the "?" in "?>", hence the 2. In the first row the block
        // opens at 1, the "?>" at 10 lies in a comment, the close is 24 and end is 26.
        const size_t end = close == npos ? t.size() : close + 2;
        out.push_back(t.substr(at, end - at));
        // Resuming past the block keeps a "<?" inside it from counting as another block.
        i = end;
    }
    return out;
}

// Blocks stand in page order, without the markup between them; one that is not closed runs to the
// page's end.
struct Row {
    const char *page;
    std::vector<std::string> blocks;
};

const Row kRows[] = {
    // comments
    {"a<?php /* ?> */ echo 1; ?>b", {"<?php /* ?> */ echo 1; ?>"}},
    {"<?php /** @return string \"?>\" */ function f() {} ?><p>",
     {"<?php /** @return string \"?>\" */ function f() {} ?>"}},
    {"<?php /* it's */ echo 1; ?>x", {"<?php /* it's */ echo 1; ?>"}},
    {"<?php /* never closed ?> <p>", {"<?php /* never closed ?> <p>"}},
    {"<?php /*/ ?> */ ?>", {"<?php /*/ ?> */ ?>"}},
    // a line comment ends at the line's end, or at "?>", which ends the block too
    {"<?php // note ?> <p>html</p>", {"<?php // note ?>"}},
    {"<?php # note ?> <p>html</p>", {"<?php # note ?>"}},
    {"<?php // it's\n'?>'; ?>x", {"<?php // it's\n'?>'; ?>"}},
    {"<?php #[Attribute] ?>x", {"<?php #[Attribute] ?>"}},
    {"<?php #[Pure('?>')] function f() {} ?>x", {"<?php #[Pure('?>')] function f() {} ?>"}},
    // strings
    {"<?php $a = '?>'; ?>x", {"<?php $a = '?>'; ?>"}},
    {"<?php $a = 'it\\'s ?>'; ?>x", {"<?php $a = 'it\\'s ?>'; ?>"}},
    {"<?php $a = '\\\\'; ?>x", {"<?php $a = '\\\\'; ?>"}},
    {"<?php $a = \"?>\"; ?>x", {"<?php $a = \"?>\"; ?>"}},
    {"<?php $a = \"say \\\"?>\\\"\"; ?>x", {"<?php $a = \"say \\\"?>\\\"\"; ?>"}},
    {"<?php $a = `ls ?>`; ?>x", {"<?php $a = `ls ?>`; ?>"}},
    {"<?php $a = \"{$b['?>']}\"; ?>x", {"<?php $a = \"{$b['?>']}\"; ?>"}},
    {"<?php $a = \"{$b[\"k\"]} ?> {$c->d(\"}\")}\"; ?>x", {"<?php $a = \"{$b[\"k\"]} ?> {$c->d(\"}\")}\"; ?>"}},
    {"<?php $a = \"${b} ?>\"; ?>x", {"<?php $a = \"${b} ?>\"; ?>"}},
    {"<?php $a = \"{ $b ?>\"; ?>x", {"<?php $a = \"{ $b ?>\"; ?>"}},
    {"<?php $a = 'never closed ?> <p>", {"<?php $a = 'never closed ?> <p>"}},
    {"<?php $a = \"a\" . '?' . '>'; ?>x", {"<?php $a = \"a\" . '?' . '>'; ?>"}},
    // heredoc and nowdoc
    {"<?php $a = <<<EOT\n?> \"{$b}\" '\nEOT;\n?>x", {"<?php $a = <<<EOT\n?> \"{$b}\" '\nEOT;\n?>"}},
    {"<?php $a = <<<\"EOT\"\n?>\nEOT;\n?>x", {"<?php $a = <<<\"EOT\"\n?>\nEOT;\n?>"}},
    {"<?php $a = <<<EOT\n  EOTX ?>\n  EOT;\n?>x", {"<?php $a = <<<EOT\n  EOTX ?>\n  EOT;\n?>"}},
    {"<?php $a = [<<<EOT\n?>\nEOT, 1]; ?>x", {"<?php $a = [<<<EOT\n?>\nEOT, 1]; ?>"}},
    {"<?php $a = <<<'EOT'\n{$b ?>\nEOT;\n?>x", {"<?php $a = <<<'EOT'\n{$b ?>\nEOT;\n?>"}},
    {"<?php $a = <<<EOT\r\n?>\r\nEOT;\r\n?>x", {"<?php $a = <<<EOT\r\n?>\r\nEOT;\r\n?>"}},
    {"<?php $a = <<<EOT\n{$b[\"\nEOT\"]} ?>\nEOT;\n?>x", {"<?php $a = <<<EOT\n{$b[\"\nEOT\"]} ?>\nEOT;\n?>"}},
    {"<?php $a = <<<EOT\nnever closed ?>", {"<?php $a = <<<EOT\nnever closed ?>"}},
    // the rest after __halt_compiler is data
    {"<?php __halt_compiler(); ?> <p>", {"<?php __halt_compiler(); ?> <p>"}},
    {"<?php $a->__halt_compiler ?>x", {"<?php $a->__halt_compiler ?>"}},
    // plain code, several blocks, short echo tags, bytes past ASCII
    {"<?php $a?->b ?>x", {"<?php $a?->b ?>"}},
    {"<p><?= \"?>\" ?></p><?php echo '/*'; ?><b>*/</b>", {"<?= \"?>\" ?>", "<?php echo '/*'; ?>"}},
    {"<?php $caf\xC3\xA9 = \"\xC3\xA9?>\"; ?>x", {"<?php $caf\xC3\xA9 = \"\xC3\xA9?>\"; ?>"}},
    {"<?php if ($a) { ?><p>{</p><?php } ?>", {"<?php if ($a) { ?>", "<?php } ?>"}},
    {"<?PHP echo '?>'; ?>x", {"<?PHP echo '?>'; ?>"}},
    // short open tags are off: any other "<?" is no PHP, and ends at its first "?>"
    {"<?xml version='1.0'?><?target it's ?>x<? echo '?>' ?>",
     {"<?xml version='1.0'?>", "<?target it's ?>", "<? echo '?>"}},
};

// The two bytes C3 A9 become one unit here, so offsets differ between the two forms and only block
// texts can be compared.
std::u16string wide(const std::string &s) { return QString::fromUtf8(s).toStdU16String(); }

TEST(EnginePhpLexer, BlocksEndWherePhpEndsThem)
{
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.page);
        EXPECT_EQ(blocks(std::string(r.page)), r.blocks);
        std::vector<std::u16string> expected;
        for (const std::string &b : r.blocks)
            expected.push_back(wide(b));
        EXPECT_EQ(blocks(wide(r.page)), expected);
    }
}

// The same blocks as php's tokenizer makes: its close tags stand where the
// blocks above end.
TEST(EnginePhpLexer, TheSameCloseTagsAsPhpsTokenizer)
{
    const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
    if (php.isEmpty()) GTEST_SKIP() << "php is not installed";
    // Prints the byte offset where each close tag starts, not where it ends, because PHP's token
    // can take in a line break after "?>". Single-character tokens come as plain strings, hence
    // is_array.
    const QString script = QStringLiteral(
        "$at = 0; foreach (token_get_all(stream_get_contents(STDIN)) as $t) {"
        " $text = is_array($t) ? $t[1] : $t; if (is_array($t) && $t[0] === T_CLOSE_TAG) echo $at, ' ';"
        " $at += strlen($text); }");
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.page);
        QProcess p;
        // -n leaves php.ini out, so the short tag setting and the tokenizer extension are given by
        // hand.
        p.start(php, {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("short_open_tag=0"),
                      QStringLiteral("-d"), QStringLiteral("extension=tokenizer"), QStringLiteral("-r"), script});
        ASSERT_TRUE(p.waitForStarted());
        p.write(r.page);
        // The script reads its input to the end, so without this php would wait for more.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished());
        const QByteArray out = p.readAllStandardOutput();
        // The skip returns from the whole test, not just from this row.
        if (p.exitCode() != 0 || out.contains("Fatal")) GTEST_SKIP() << "php has no tokenizer";
        std::string closes;
        const std::string page = r.page;
        size_t from = 0;
        for (const std::string &b : r.blocks) {
            // Starting after the previous block keeps a repeated text from matching the earlier
            // one.
            const size_t at = page.find(b, from);
            ASSERT_NE(at, npos);
            from = at + b.size();
            // Other "<?" blocks are inline HTML to php, which reports no close tag for them.
            const bool php = b.compare(0, 3, "<?=") == 0 ||
                             QByteArray::fromStdString(b.substr(0, 5)).toLower() == "<?php";
            // An unclosed block adds nothing. The page with two echo blocks gives "12 35 ", the
            // "?>" at 8 being in a string.
            if (php && qve::phpBlockClose(page, at) != npos) closes += std::to_string(from - 2) + " ";
        }
        EXPECT_EQ(out.toStdString(), closes);
    }
}

} // namespace
