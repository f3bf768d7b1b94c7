// Line tools: each walks the text once as (line, break) pieces.
#include "editor/edittools/KyLineTools.h"

#include <QSet>
#include <QStringView>

#include <vector>

namespace KyLineTools {
namespace {

// Both views point into the text that was split and copy nothing, so that text must outlive the
// pieces and stay unchanged while they are used.
struct Piece {
    QStringView line;
    QStringView brk; // empty for the last piece
};

// Splits at CRLF, LF and CR.  The last piece has no break (its line may be empty).
std::vector<Piece> splitPieces(QStringView text)
{
    // The result is never empty, and only its last piece has an empty break; the loops below rely
    // on that to stop. For example, "a\r\nb\n" gives (a, CRLF), (b, LF) and a last piece with
    // nothing in it.
    std::vector<Piece> out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        const qsizetype len = (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
        out.push_back({text.mid(start, i - start), text.mid(i, len)});
        // Steps over the LF of a CRLF, which would otherwise count as a second break and make an
        // empty line.
        i += len - 1;
        start = i + 1;
    }
    out.push_back({text.mid(start), QStringView()});
    return out;
}

// Runs of at least `from` consecutive breaks keep their first `keep` breaks.
Result shrinkBreakRuns(const QString &text, size_t from, size_t keep)
{
    Result r;
    const auto pieces = splitPieces(text);
    r.text.reserve(text.size());
    size_t i = 0;
    while (i < pieces.size()) {
        const Piece &p = pieces[i];
        r.text += p.line;
        if (p.brk.isEmpty()) break;
        // A run: this break and the breaks of the empty lines after it.
        size_t j = i + 1;
        while (j < pieces.size() && pieces[j].line.isEmpty() && !pieces[j].brk.isEmpty())
            ++j;
        const size_t run = j - i;
        const size_t kept = run >= from ? keep : run;
        for (size_t k = 0; k < kept; ++k)
            r.text += pieces[i + k].brk;
        r.count += run - kept;
        i = j;
    }
    return r;
}

bool isHtmlSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

} // namespace

// Every break becomes one space, except a break that ends the text, which stays so that the
// following line is not pulled up. "a\nb\n" gives "a b\n" with a count of 1.
Result joinLines(const QString &text)
{
    Result r;
    const auto pieces = splitPieces(text);
    r.text.reserve(text.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        r.text += pieces[i].line;
        if (pieces[i].brk.isEmpty()) break;
        // True when only the empty last piece follows, so this break is the final one.
        const bool last = i + 2 == pieces.size() && pieces[i + 1].line.isEmpty();
        if (last) {
            r.text += pieces[i].brk;
        } else {
            r.text += u' ';
            ++r.count;
        }
    }
    return r;
}

Result removeExtraBlankLines(const QString &text) { return shrinkBreakRuns(text, 3, 2); }

Result removeAllBlankLines(const QString &text) { return shrinkBreakRuns(text, 2, 1); }

Result removeDoubleLineBreaks(const QString &text, const QString &eol)
{
    Result r;
    static const QString crcrlf = QStringLiteral("\r\r\n");
    // When CR CR LF occurs anywhere, only those sequences are repaired, each becoming one line
    // end, and the pairing below is not reached. splitPieces would see such a sequence as two
    // breaks, a CR and a CRLF.
    if (text.contains(crcrlf)) {
        r.text = text;
        r.count = uint64_t(r.text.count(crcrlf));
        r.text.replace(crcrlf, eol);
        return r;
    }
    const auto pieces = splitPieces(text);
    r.text.reserve(text.size());
    size_t i = 0;
    while (i < pieces.size()) {
        r.text += pieces[i].line;
        if (pieces[i].brk.isEmpty()) break;
        r.text += pieces[i].brk;
        // A pair: this break directly followed by another.
        if (i + 1 < pieces.size() && pieces[i + 1].line.isEmpty() && !pieces[i + 1].brk.isEmpty()) {
            ++r.count;
            // Skips the second break of the pair, so pairs are taken from the left and an odd
            // break survives: a run of 4 becomes 2, and a run of 3 also becomes 2.
            i += 2;
            continue;
        }
        ++i;
    }
    return r;
}

// Keeps the first copy of each line in its original order; lines match only when they are exactly
// equal, including case and spaces. Empty lines are always kept. All kept lines are joined with
// eol, so mixed line ends become uniform.
Result removeDuplicateLines(const QString &text, const QString &eol)
{
    Result r;
    auto pieces = splitPieces(text);
    const bool endsWithBreak = pieces.size() > 1 && pieces.back().line.isEmpty();
    // The empty piece after a final break is not a line. It is dropped here and the break is put
    // back at the end: "a\nb\na\n" gives "a\nb\n".
    if (endsWithBreak) pieces.pop_back();
    QSet<QStringView> seen;
    bool first = true;
    for (const Piece &p : pieces) {
        if (!p.line.isEmpty()) {
            if (seen.contains(p.line)) {
                ++r.count;
                continue;
            }
            seen.insert(p.line);
        }
        // The line end goes before every kept line but the first, so a dropped line at the end
        // leaves no break behind.
        if (!first) r.text += eol;
        r.text += p.line;
        first = false;
    }
    if (endsWithBreak) r.text += eol;
    return r;
}

// Takes the element name up to the first space, so attributes do not reach the end tag: "a href=x"
// gives "</a>".
QString endTagFor(const QString &elementText)
{
    QString name = elementText.trimmed();
    const qsizetype space = name.indexOf(u' ');
    if (space >= 0) name.truncate(space);
    return QStringLiteral("</") + name + u'>';
}

// Rewrites line by line. The flags are tested in the order unindent, prefix, line end, and the
// first match wins; with none of them set, the line is enclosed in start and end tag. Empty lines
// are passed through and not counted, though r.lines includes them.
LinesResult linesCommand(const QString &selection, const LinesArgs &args)
{
    LinesResult r;
    if (selection.isEmpty()) return r;
    auto pieces = splitPieces(selection);
    const bool endsWithBreak = pieces.size() > 1 && pieces.back().line.isEmpty();
    if (endsWithBreak) pieces.pop_back();
    r.lines = pieces.size();
    const QString endTag = args.flags < LINES_PREFIX ? endTagFor(args.tag) : QString();
    for (const Piece &p : pieces) {
        QStringView line = p.line;
        if (line.isEmpty()) {
            r.text += args.eol;
            continue;
        }
        if (args.flags & LINES_UNINDENT) {
            // Removes one level of indent: a single tab, or up to tabWidth spaces. With a width of
            // 4, six leading spaces become two, and two become none.
            qsizetype cut = 0;
            if (line.front() == u'\t')
                cut = 1;
            else
                while (cut < line.size() && cut < args.tabWidth && line[cut] == u' ')
                    ++cut;
            if (cut > 0) ++r.count;
            r.text += line.mid(cut);
        } else if (args.flags & LINES_PREFIX) {
            const qsizetype before = line.size();
            const bool trimStart = args.flags & (LINES_TRIM_START | LINES_TRIM_BOTH);
            const bool trimEnd = args.flags & (LINES_TRIM_END | LINES_TRIM_BOTH);
            while (trimStart && !line.isEmpty() && isHtmlSpace(line.front()))
                line = line.mid(1);
            while (trimEnd && !line.isEmpty() && isHtmlSpace(line.back()))
                line.chop(1);
            // A line counts as changed when text was put in front or trimming shortened it; an
            // empty prefix on a line with nothing to trim does not count.
            if (!args.tag.isEmpty() || line.size() != before) ++r.count;
            r.text += args.tag;
            r.text += line;
        } else if (args.flags & LINES_LINE_END) {
            r.text += line;
            r.text += u'<';
            r.text += args.tag;
            r.text += args.xhtml ? QStringLiteral(" />") : QStringLiteral(">");
            ++r.count;
        } else {
            r.text += u'<';
            r.text += args.tag;
            r.text += u'>';
            r.text += line;
            r.text += endTag;
            ++r.count;
        }
        r.text += args.eol;
    }
    // The loop ended every line with eol, including the last. If the selection did not end with a
    // break, that one is too many and is taken off again.
    if (!endsWithBreak) r.text.chop(args.eol.size());
    return r;
}

} // namespace KyLineTools
