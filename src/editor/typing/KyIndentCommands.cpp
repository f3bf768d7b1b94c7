/*
 * Works out one column change from the first selected line and applies it to the line range
 * through Scintilla messages. run() finds the range and asks firstLineChange() for the change,
 * taken from the word starts of a line above or from the indent step. This comes before the loop,
 * which alters the first line itself. The selection is then set again by hand, as the text under
 * it has moved.
 */
#include "editor/typing/KyIndentCommands.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

#include "app/edit/KyEditView.h"
#include "editor/typing/KyCommandDispatch.h"

namespace KyIndentCommands {
namespace {

using Sci = QsciScintillaBase;

long send(KyEditView *view, unsigned message, unsigned long w = 0, long l = 0)
{
    return view->SendScintilla(message, w, l);
}

// An indent of 0 tells Scintilla to use the tab width, so that width stands in; the floor of 1
// keeps a step from being nothing.
int indentStep(KyEditView *view)
{
    const int indent = int(send(view, Sci::SCI_GETINDENT));
    return indent > 0 ? indent : std::max(1, int(send(view, Sci::SCI_GETTABWIDTH)));
}

// Lines of blanks alone count too: their indentation reaches the line end.
bool isBlankLine(KyEditView *view, long line)
{
    return send(view, Sci::SCI_GETLINEINDENTPOSITION, line) >= send(view, Sci::SCI_GETLINEENDPOSITION, line);
}

// The columns at which words of the line start (a non-blank after a blank
// or the line start), in display columns.
std::vector<int> wordStartColumns(KyEditView *view, long line)
{
    std::vector<int> columns;
    const long start = send(view, Sci::SCI_POSITIONFROMLINE, line);
    const long end = send(view, Sci::SCI_GETLINEENDPOSITION, line);
    bool blankBefore = true;
    // Steps by whole characters, so a multi-byte one is tested once, by its first byte.
    for (long pos = start; pos < end; pos = send(view, Sci::SCI_POSITIONAFTER, pos)) {
        const char c = char(send(view, Sci::SCI_GETCHARAT, pos));
        const bool blank = c == ' ' || c == '\t';
        if (!blank && blankBefore) columns.push_back(int(send(view, Sci::SCI_GETCOLUMN, pos)));
        blankBefore = blank;
    }
    return columns;
}

// The change of the first line's indentation.
int firstLineChange(KyEditView *view, int command, long firstLine)
{
    const int step = indentStep(view);
    const int current = int(send(view, Sci::SCI_GETLINEINDENTATION, firstLine));
    const bool in = command == KyCommand::INDENT || command == KyCommand::INDENT_TO_PREVIOUS;
    if (command == KyCommand::INDENT_TO_PREVIOUS || command == KyCommand::UNINDENT_TO_PREVIOUS) {
        long above = firstLine - 1;
        while (above >= 0 && isBlankLine(view, above))
            --above;
        if (above >= 0) {
            const std::vector<int> columns = wordStartColumns(view, above);
            if (in) {
                // The first column beyond the current one: with words at 0, 4 and 9, an
                // indentation of 4 gives a change of 5, while 9 or more falls through to one step.
                auto next = std::upper_bound(columns.begin(), columns.end(), current);
                if (next != columns.end()) return *next - current;
            } else {
                // The last column short of the current one: with the same words, 6 goes back to 4
                // (-2) and 4 to 0 (-4).
                auto next = std::lower_bound(columns.begin(), columns.end(), current);
                if (next != columns.begin()) return *std::prev(next) - current;
            }
        }
    }
    // An unindent takes no more than the line has: step 4 at indentation 2 gives -2, and at the
    // margin 0, where run() stops.
    return in ? step : -std::min(step, current);
}

} // namespace

void run(KyEditView *view, int command)
{
    if (!view || view->isReadOnly()) return;
    const long anchor = send(view, Sci::SCI_GETANCHOR);
    const long caret = send(view, Sci::SCI_GETCURRENTPOS);
    const long selStart = std::min(anchor, caret), selEnd = std::max(anchor, caret);
    const long firstLine = send(view, Sci::SCI_LINEFROMPOSITION, selStart);
    long lastLine = send(view, Sci::SCI_LINEFROMPOSITION, selEnd);
    // A selection that ends at a line's start does not take that line.
    if (lastLine > firstLine && send(view, Sci::SCI_POSITIONFROMLINE, lastLine) == selEnd) --lastLine;

    const int change = firstLineChange(view, command, firstLine);
    if (change == 0) return;
    // The selection's end keeps its place in its line's text.
    const long endLine = send(view, Sci::SCI_LINEFROMPOSITION, selEnd);
    // Measured from the line end because indenting changes only what lies before the line's text.
    const long endFromLineEnd = send(view, Sci::SCI_GETLINEENDPOSITION, endLine) - selEnd;

    send(view, Sci::SCI_BEGINUNDOACTION);
    for (long line = firstLine; line <= lastLine; ++line) {
        // Empty lines gain no blanks.
        if (change > 0 && send(view, Sci::SCI_POSITIONFROMLINE, line) == send(view, Sci::SCI_GETLINEENDPOSITION, line))
            continue;
        const int indent = int(send(view, Sci::SCI_GETLINEINDENTATION, line));
        // A line indented less than the first one stops at the margin: 2 with a change of -4
        // becomes 0.
        send(view, Sci::SCI_SETLINEINDENTATION, line, std::max(0, indent + change));
    }
    send(view, Sci::SCI_ENDUNDOACTION);

    const long newStart = std::max(send(view, Sci::SCI_POSITIONFROMLINE, firstLine), selStart + change);
    const long newEnd = std::max(newStart, send(view, Sci::SCI_GETLINEENDPOSITION, endLine) - endFromLineEnd);
    // SCI_SETSEL takes the anchor first, then the caret, so a selection made backwards stays
    // backwards.
    if (anchor <= caret)
        send(view, Sci::SCI_SETSEL, newStart, newEnd);
    else
        send(view, Sci::SCI_SETSEL, newEnd, newStart);
}

} // namespace KyIndentCommands
