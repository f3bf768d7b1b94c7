#pragma once
// KyMessageListModel: one message list of the Results window (Main, Errors,
// Warnings, Line) over a document's message array.  A row is one 32-bit
// index into that array, in display order; the texts are read from the
// records when a view asks, never copied.  A fill or a clear is one model
// reset, a sort one layout change.
//
// The model shows the document it was last filled from (its "tag"); the
// records stay valid until the document's next reset, which clears the model
// first.  The Line page's "No messages for this line." row is a row without a
// record.
#include <QAbstractTableModel>
#include <QIcon>

#include <cstdint>
#include <vector>

class fileinfoclass;
class msginfoclass;

// The severity images, by the records' image index (0 error, 1 warning,
// 2 message, 3 comment, 4 none): painted once, shared by every view.
namespace KyResultsIcons {
constexpr int kCount = 5;
const QIcon &severity(int index);
} // namespace KyResultsIcons

class KyMessageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Which messages a fill takes.
    enum class Kind { Main, Errors, Warnings, Line };
    enum Column { ColType = 0, ColLine = 1, ColMessage = 2, ColumnCount = 3 };
    // The record of a row (null for the Line page's placeholder row).
    static constexpr int RecordRole = Qt::UserRole + 1;
    static constexpr uint32_t kNoRecord = UINT32_MAX;

    explicit KyMessageListModel(Kind kind, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    fileinfoclass *document() const { return m_doc; }
    // For the Line page: the caret line (1-based) it was last filled for.
    int64_t line() const { return m_line; }

    // Empties the rows and forgets the document.
    void clear();
    // Fills from the document's message array (read already): the messages of
    // this kind in array order; for the Line page those of `line`, or the
    // placeholder row when none matched.  Returns the number of record rows.
    int64_t fill(fileinfoclass *doc, int64_t line = 0);
    // Re-orders the rows by a message sort word (see KyResultsSort).
    void sortBy(int32_t word);

    msginfoclass *record(int row) const;
    // The row that shows a record, -1 when none.
    int rowOf(const msginfoclass *message) const;
    const std::vector<uint32_t> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The message's text as a row's tool tip.
    bool showToolTips = false;

private:
    QString text(uint32_t index, int column) const;

    Kind m_kind;
    fileinfoclass *m_doc = nullptr;
    int64_t m_line = -1;
    std::vector<uint32_t> m_rows;
};
