#pragma once
// The two small lists beside the messages: the Structure page's tag counts
// (one row per element the engine counted) and the Open Documents list (one
// row per open document).  Both hold their few shown texts and sort by their
// sort words (KyResultsSort) with one layout change.
#include <QAbstractTableModel>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <vector>

#include "app/fileinfoclass.h"

class KyTagCountModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColElement, ColUsed, ColStart, ColEnd, ColPercent, ColumnCount };
    struct Row {
        QString element;
        uint64_t used = 0, start = 0, end = 0;
        QString texts[ColumnCount]; // as shown
    };
    using QAbstractTableModel::QAbstractTableModel;

    fileinfoclass *document() const { return m_doc; }
    void clear();
    // Rows from the document's result (engine rows 6005/6006, 12003, 15006-15009).
    void fill(fileinfoclass *doc);
    void sortBy(int32_t word);
    // A row's shown texts: counts "%llu", the percentage "%.2f" of end / start
    // x 100 in single precision, "-" when start is 0.
    static Row makeRow(const QString &element, uint64_t used, uint64_t start, uint64_t end);
    void setRows(fileinfoclass *doc, std::vector<Row> rows);
    const std::vector<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    fileinfoclass *m_doc = nullptr;
    std::vector<Row> m_rows;
};

class KyOpenedDocsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName, ColResults, ColParser, ColFullName, ColumnCount };
    static constexpr int DocumentRole = Qt::UserRole + 1;
    // updateOpenDocuments flags.
    static constexpr unsigned ADD = 0x1, REMOVE = 0x2, REFRESH = 0x4, RESORT = 0x8;
    using QAbstractTableModel::QAbstractTableModel;

    // The Results text of a document: finds or replacements while counting,
    // else errors and warnings ("%02de,%02dw"), empty without a result.
    static QString resultsText(fileinfoclass *doc);
    static QString parserName(const fileinfoclass *doc);

    void setSortWord(int32_t word) { m_word = word; }
    int32_t sortWord() const { return m_word; }
    // Adds, removes or refreshes the rows of one document (flags above).
    void update(fileinfoclass *doc, unsigned flags);
    // Points every row of the old record at the new one; refreshes it with 0x1.
    void repoint(fileinfoclass *oldDoc, fileinfoclass *newDoc, unsigned flags);
    // Rebuilds from a document list, in its order, then sorts.
    void rebuild(const fileinfoclass::List *list);
    void sortBy(int32_t word);
    fileinfoclass *document(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        fileinfoclass *doc = nullptr;
        QString texts[ColumnCount];
        // The file whose type gives the icon (empty: the plain document's),
        // looked up when the icon is first drawn.
        QString iconFile;
        mutable QIcon icon;
    };
    Row makeRow(fileinfoclass *doc) const;
    static const QIcon &rowIcon(const Row &r);
    std::vector<Row> m_rows;
    int32_t m_word = 0;
};
