#pragma once
// KyLinksModel: the Links page's rows over a document's occurrence array.
//
// A row is the index of an occurrence in the array; cells are read from the
// records when the view asks, so the model's own memory is four bytes per
// showable occurrence, and four more for each of the two collated columns
// (Link, Absolute URL) once sorted by: their ranks are made at the first
// sort by the column after a fill and kept until the next fill, so sorting
// the same column again, either way, compares integers.  A fill is one model
// reset; a sort is one layout change.  Filtering (only bad links) and sorting run over the whole array
// and only then is the shown part cut to MAX_ROWS, so the rows shown are
// the first of the chosen order.
//
// Records must not die while a model shows them: every place that deletes
// link records first calls releaseRecordsOf with their array, which empties
// every model showing it.  Texts from documents and servers are given as
// plain display text only: the model gives no tooltips (Qt reads those as
// rich text).  GUI thread, except releaseRecordsOf, which any thread may call
// for an array no model shows.
#include <QAbstractTableModel>
#include <QIcon>

#include <cstdint>
#include <vector>

#include "documents/links/EditorLinkStore.h"

class KyLinksModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        COL_ORDER,
        COL_LINK,
        COL_ABSOLUTE_URL,
        COL_STATUS,
        COL_TYPE,
        COL_BYTES,
        COL_CONTENT_TYPE,
        COL_COMMENT,
        COLUMN_COUNT
    };
    static constexpr int MAX_ROWS = 2500;

    // The sort word: one key bit and SORT_ASCENDING.
    static constexpr uint32_t SORT_ASCENDING = 0x1;
    static constexpr uint32_t SORT_ORDER = 0x2;
    static constexpr uint32_t SORT_TYPE = 0x4;
    static constexpr uint32_t SORT_LINK = 0x8;
    static constexpr uint32_t SORT_ABSOLUTE_URL = 0x10;
    static constexpr uint32_t SORT_STATUS = 0x20;
    static constexpr uint32_t SORT_COMMENT = 0x40;
    static constexpr uint32_t SORT_BYTES = 0x80;
    static constexpr uint32_t SORT_CONTENT_TYPE = 0x100;
    static constexpr uint32_t SORT_INITIAL = SORT_STATUS | SORT_ASCENDING;

    // The row images by status.
    enum Image { IMAGE_BAD = 0, IMAGE_WARNING = 1, IMAGE_NOT_CHECKED = 2, IMAGE_GOOD = 3, IMAGE_NONE = 4 };

    // Roles beside the display texts.
    static constexpr int ImageRole = Qt::UserRole + 1; // the row image (Image)
    static constexpr int OrderRole = Qt::UserRole + 2; // the occurrence's index in the array

    explicit KyLinksModel(QObject *parent = nullptr);
    ~KyLinksModel() override;

    static uint32_t columnSortKey(int column);
    // The key bit a sort word sorts by (SORT_ORDER when it names none).
    static uint32_t sortKeyOf(uint32_t sortWord);
    // The rows' texts of a collated key (SORT_LINK or SORT_ABSOLUTE_URL)
    // ranked in the collator's order, indexed by occurrence index: equal
    // collation keys share a rank.
    static std::vector<uint32_t> collationRanks(const EditorLinkLocArray &array, const std::vector<uint32_t> &rows,
                                                uint32_t key);
    static int rowImage(int8_t statusType);
    static int statusRank(int image);
    // The sort word after a click on a column's header.
    static uint32_t nextSortWord(uint32_t current, int column);

    struct FillResult {
        uint64_t showable = 0; // rows that pass the filter
        int shown = 0;         // rows shown (at most MAX_ROWS)
        bool anyComment = false;
    };
    // Fills from positions [0, min(linkCount, size)) of the array: one model
    // reset.  Occurrences without a written link are left out; with onlyBad,
    // records not checked (1) or good (2) too.  A null occurrence throws.
    FillResult fill(const EditorLinkLocArray *array, uint64_t linkCount, bool onlyBad, uint32_t sortWord);
    void clear();
    // Sorts every showable row with the word and shows the first MAX_ROWS:
    // one layout change.
    void sortRows(uint32_t sortWord);

    const EditorLinkLocArray *array() const { return m_array; }
    uint64_t showableCount() const { return m_rows.size(); }
    EditorLinkStore_Loc *occurrenceAt(int row) const;
    uint64_t orderAt(int row) const { return m_rows[size_t(row)]; }
    // The bytes the model holds for its rows (not the records').
    size_t bytesAtRest() const
    {
        return (m_rows.capacity() + m_linkRanks.capacity() + m_urlRanks.capacity()) * sizeof(uint32_t);
    }

    void setStatusIcons(const QList<QIcon> &icons) { m_icons = icons; }

    // Empties every model that shows the array (before its records die).
    static void releaseRecordsOf(const void *array);

    // The texts of a cell, as shown.
    static QString cellText(const EditorLinkStore_Loc &loc, uint64_t order, int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row comparison for a sort word over precomputed keys: exposed for
    // the ordering tests.  Negative, 0 or positive.
    class Sorter;

private:
    // The kept ranks for a sort word's key; null when it is not collated.
    const std::vector<uint32_t> *ranksFor(uint32_t sortWord);
    void dropRanks();

    const EditorLinkLocArray *m_array = nullptr;
    std::vector<uint32_t> m_rows;                  // occurrence indexes in display order
    std::vector<uint32_t> m_linkRanks, m_urlRanks; // by occurrence index; empty until sorted by
    QList<QIcon> m_icons;
};

// Keys computed once per sort (collation ranks may be given, made earlier
// for the same rows); compare() is a strict weak ordering that falls back to
// the occurrence order, ascending, in every column and direction.
class KyLinksModel::Sorter {
public:
    Sorter(const EditorLinkLocArray &array, const std::vector<uint32_t> &rows, uint32_t sortWord,
           const std::vector<uint32_t> *ranks = nullptr);
    ~Sorter();
    // Compares two occurrence indexes among the rows given.
    int compare(uint32_t a, uint32_t b) const;
    void sort(std::vector<uint32_t> &rows) const;

private:
    struct Key;
    uint32_t m_key = 0;
    bool m_ascending = true;
    std::vector<Key> m_keys;       // by position in rows
    std::vector<uint32_t> m_slot;  // occurrence index -> position in rows
    std::vector<char16_t> m_folds; // case-folded texts
    int compareKeys(const Key &x, const Key &y) const;
};
