#pragma once
// KyMemo: the memo of the small text panes, a QPlainTextEdit addressed by
// rows and lines: a row is one layout line as the memo wraps it, a line is
// one block.  Updates nest; the memo repaints once when the last one ends.
#include <QPlainTextEdit>

#include <cstdint>

class KyMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit KyMemo(QWidget *parent = nullptr);

    void beginUpdate();
    void endUpdate();
    int updateNesting() const { return m_updateNesting; }

    // Rows: layout lines over the whole text.
    int64_t rowCount() const;
    QString rowText(int64_t row) const;
    // The text position of a row and a column in it (the column lowered to
    // the row's length); -1 for a row that does not exist.
    int64_t rowPosition(int64_t row, int64_t column) const;
    // The caret's row and its column in that row.
    int64_t caretRow() const;
    int64_t caretRowColumn() const;

private:
    int m_updateNesting = 0;
};
