#pragma once
// The line tools of the selection menu as text transformations: they take the
// selected text and give the new text and the count the status note reports.
// A line break is CRLF, LF or CR; breaks a tool keeps stay as they were, and
// breaks a tool writes are the document's line end (eol), so a document never
// gains a kind of break it did not have.  "\r\r\n" is a pattern of its own
// (the double-break tool), not two breaks.
#include <QString>

#include <cstdint>

namespace KyLineTools {

struct Result {
    QString text;
    uint64_t count = 0;
};

// Every break becomes one space, except one at the very end of the text.
Result joinLines(const QString &text);
// Runs of three or more breaks shrink to two; count = breaks removed.
Result removeExtraBlankLines(const QString &text);
// Runs of two or more breaks shrink to one; count = breaks removed.
Result removeAllBlankLines(const QString &text);
// Every "\r\r\n" becomes one break; only when there is none, every pair of
// breaks (one pass, left to right) becomes one.
Result removeDoubleLineBreaks(const QString &text, const QString &eol);
// Later copies of a non-empty line go (case-sensitive); lines are joined with
// eol and a final break is kept when the text had one.
Result removeDuplicateLines(const QString &text, const QString &eol);

// Flags of the lines command.
constexpr unsigned LINES_LINE_END = 0x1;   // append <tag> (or <tag /> in XHTML) to each line
constexpr unsigned LINES_PREFIX = 0x2;     // put the tag text before each line
constexpr unsigned LINES_TRIM_END = 0x4;   // with LINES_PREFIX: trim white space at the end
constexpr unsigned LINES_TRIM_START = 0x8; // with LINES_PREFIX: trim white space at the start
constexpr unsigned LINES_UNINDENT = 0x10;  // remove one tab or up to tabWidth spaces
constexpr unsigned LINES_TRIM_BOTH = 0x20; // with LINES_PREFIX: trim both ends

struct LinesArgs {
    QString tag; // element text (may carry attributes), prefix, or empty
    unsigned flags = 0;
    bool xhtml = false;
    int tabWidth = 4;
    QString eol = QStringLiteral("\n");
};
struct LinesResult {
    QString text;
    uint64_t count = 0; // lines changed
    uint64_t lines = 0; // lines in the selection
};
// Rewrites each line of the selection; empty lines stay empty and are not
// counted.  A selection without a final break gains none.
LinesResult linesCommand(const QString &selection, const LinesArgs &args);

// The end tag for an element text: "</" + its name (up to the first space) + ">".
QString endTagFor(const QString &elementText);

} // namespace KyLineTools
