/*
 * Maps between text positions and wrapped rows by walking the blocks from the first and adding up
 * their layout lines. Nothing is cached, so a row number, counted from 0, holds only until the
 * text or its wrapping changes. rowText builds on rowPosition, while caretRow and caretRowColumn
 * go the other way, from the caret to a row and column.
 */
#include "app/edit/KyMemo.h"

#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace {
// A block's layout lines; an unlaid block (hidden memo) counts as one row.
int blockRows(const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    return layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
}
} // namespace

KyMemo::KyMemo(QWidget *parent) : QPlainTextEdit(parent) {}

void KyMemo::beginUpdate()
{
    if (m_updateNesting++ == 0) setUpdatesEnabled(false);
}

void KyMemo::endUpdate()
{
    // An end without a begin is ignored, so the count stays at zero or above and the next
    // beginUpdate still turns painting off.
    if (m_updateNesting == 0) return;
    if (--m_updateNesting == 0) setUpdatesEnabled(true);
}

int64_t KyMemo::rowCount() const
{
    int64_t rows = 0;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        rows += blockRows(b);
    return rows;
}

int64_t KyMemo::rowPosition(int64_t row, int64_t column) const
{
    if (row < 0) return -1;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        const int rows = blockRows(b);
        // With blocks of 3 and 2 rows, row 4 passes the first block as 1 and lands on the second
        // row of the next.
        if (row >= rows) {
            row -= rows;
            continue;
        }
        // The block's length counts its separator, which is no place in the row.
        int64_t start = 0, length = b.length() - 1;
        const QTextLayout *layout = b.layout();
        if (layout && layout->lineCount() > 0) {
            const QTextLine line = layout->lineAt(int(row));
            start = line.textStart();
            length = line.textLength();
            // A wrapped row ends with the blank it broke at; the caret goes before it.
            if (row + 1 < rows && length > 0) --length;
        }
        return b.position() + start + std::clamp<int64_t>(column, 0, length);
    }
    return -1;
}

QString KyMemo::rowText(int64_t row) const
{
    const int64_t start = rowPosition(row, 0);
    if (start < 0) return QString();
    QTextCursor c(document());
    c.setPosition(int(start));
    const QTextBlock b = c.block();
    const QTextLayout *layout = b.layout();
    const int inBlock = int(start - b.position());
    // An unlaid block is one row, so its whole text is the answer.
    if (!layout || layout->lineCount() == 0) return b.text();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    return b.text().mid(line.textStart(), line.textLength());
}

int64_t KyMemo::caretRow() const
{
    const QTextCursor c = textCursor();
    int64_t row = 0;
    for (QTextBlock b = document()->firstBlock(); b.isValid() && b != c.block(); b = b.next())
        row += blockRows(b);
    const QTextLayout *layout = c.block().layout();
    // An unlaid caret block adds nothing: its only row is the sum so far.
    if (layout && layout->lineCount() > 0) row += layout->lineForTextPosition(c.positionInBlock()).lineNumber();
    return row;
}

int64_t KyMemo::caretRowColumn() const
{
    const QTextCursor c = textCursor();
    const QTextLayout *layout = c.block().layout();
    if (!layout || layout->lineCount() == 0) return c.positionInBlock();
    return c.positionInBlock() - layout->lineForTextPosition(c.positionInBlock()).textStart();
}
