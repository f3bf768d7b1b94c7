#pragma once
// TBatchTargetModel: the batch window's target list as a table model for
// TargetListView.  Rows are the targets themselves (no copies): the model
// keeps one vector of pointers in display order over the window's owning
// list, and texts are read from the target when a row is painted.  A row's
// icon is made the first time the row is painted and kept as an index in
// its row record, so filling or sorting 30,000 rows touches no file.
//
// Sorting follows the saved sort state (one bit per column, 0x1 ascending):
// each row gets its rank in the column's order from keys made once (no
// allocation per row), the display vector is ordered by rank with a stable
// radix pass, in one layout change.  Every column's order is a strict weak
// ordering in both directions; rows that compare equal keep their current
// order.  The two name columns keep their ranks (4 bytes a row each, made
// by their first sort) until a change touches the column or the rows.
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <vector>

#include "batchwizard/wiz_BatchWizTargetClass.h"

class TBatchTargetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    enum Column { COL_TARGET = 0, COL_PROC = 1, COL_FLAGS = 2, COL_RESULTS = 3, COL_FULL = 4 };
    // TargetSortState bits.
    static constexpr uint32_t SORT_ASCENDING = 0x1;
    static constexpr uint32_t SORT_COLUMN_MASK = 0x3E;
    static constexpr uint32_t sortBit(int column) { return 0x2u << column; }
    // refreshRow flags (the columns they repaint).
    static constexpr unsigned ROW_ALL = 0x4;
    static constexpr unsigned ROW_PROCESS = 0x10;
    static constexpr unsigned ROW_FLAGS = 0x20;
    static constexpr unsigned ROW_RESULTS = 0x100;

    explicit TBatchTargetModel(QObject *parent = nullptr);

    // The list shown (not owned); null shows nothing.  Rebuilds every row.
    void setList(BatchWizTargetArray *list);
    BatchWizTargetArray *list() const { return m_list; }
    // The rows again from the list, sorted by state.
    void rebuild(uint32_t sortState);
    // Sorts the rows by the state (one layout change).
    void sortRows(uint32_t sortState);

    BatchWizTargetClass *target(int row) const;
    int rowOf(const BatchWizTargetClass *target) const;
    // Repaints the columns a change touched.
    void refreshRow(const BatchWizTargetClass *target, unsigned flags);
    // Drops the rows of these targets before they are deleted.
    void removeTargets(const std::vector<BatchWizTargetClass *> &targets);

    // The order of two rows for a column (negative, 0, positive), ascending or not.
    static int compareRows(BatchWizTargetClass *a, BatchWizTargetClass *b, int column, bool ascending);
    // The state after a click on a column header (the direction flips on the
    // sorted column; another column starts in its own first direction).
    static uint32_t stateAfterClick(uint32_t state, int column);
    static QString columnText(BatchWizTargetClass *target, int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Icons made so far (the table the row records index).
    int iconCount() const { return int(m_icons.size()); }

private:
    static int nameSlot(int column);
    int iconIndexFor(BatchWizTargetClass *target) const;
    void indexRows() const;

    BatchWizTargetArray *m_list = nullptr;
    std::vector<BatchWizTargetClass *> m_rows;
    mutable QHash<const BatchWizTargetClass *, int> m_rowIndex; // made on demand
    mutable bool m_rowIndexStale = true;
    std::vector<uint32_t> m_nameRanks[2]; // target, full target; in row order
    mutable std::vector<QIcon> m_icons;
    mutable QHash<QString, int> m_iconKeys;
};
