/*
 * Holds the rows behind two small lists, the tag counts of a document and the open documents. Rows
 * are built as finished display texts, which the data methods hand out and the sort methods turn
 * back into keys. Both models sort through one helper that orders row indexes first and moves the
 * rows afterwards. The open-documents model keeps plain document pointers, so it has to be told
 * when a document is added, removed or replaced. File icons are looked up when they are drawn, not
 * when a row is made.
 */
#include "results/KyResultsSmallModels.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIconEngine>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/engine/KyEngineBinding.h"
#include "app/schemes/parserclass.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoclass_internal.h"
#include "results/KyResultsSort.h"

namespace {

// Sorts indexes instead of rows, so less receives positions in the unsorted vector and can use
// keys prepared for them. Rows c, a, b give the order 1, 2, 0 and are then moved out as a, b, c.
// The sort is finished before the first row moves, as less may depend on the old positions.
template <typename RowT, typename Less>
void reorder(QAbstractItemModel *model, std::vector<RowT> &rows, Less less)
{
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), less);
    emit model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<RowT> sorted;
    sorted.reserve(rows.size());
    for (size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows.swap(sorted);
    emit model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A file's icon that is looked up in the icon theme only when it is drawn:
// a list lays out its rows, asking each icon's size, even while hidden, and
// the theme lookup costs more than the rest of the row.  The copies Qt makes
// share one lookup.
class FileIconEngine : public QIconEngine {
public:
    explicit FileIconEngine(const QString &file) : m_state(std::make_shared<State>()) { m_state->file = file; }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // Theme and style file icons come in every list size.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // The ratio of 1.0 keeps the pixmap at the size asked for, without scaling it up for the
        // screen.
        return icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Never null: a type without a theme icon is drawn with the style's plain
    // file icon, so the answer needs no lookup before the row is drawn.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("KyFileIcon"); }
    // The copy shares m_state, so whichever copy is drawn first does the lookup for all of them.
    QIconEngine *clone() const override { return new FileIconEngine(*this); }

private:
    struct State {
        QString file; // empty: the plain document's icon
        QIcon icon;
        bool looked = false;
    };
    const QIcon &icon()
    {
        State &s = *m_state;
        if (s.looked) return s.icon;
        // Set before the attempt, so a lookup that throws is not repeated at every repaint.
        s.looked = true;
        // The lookups are guarded: a failure leaves the row without an image.
        try {
            // One provider serves all icons and is created at the first lookup.
            static QFileIconProvider provider;
            if (!s.file.isEmpty()) s.icon = provider.icon(QFileInfo(s.file));
            // Reached with a null icon when no file was given or when the provider had none for
            // it.
            if (s.icon.isNull()) s.icon = provider.icon(QFileInfo(QStringLiteral("document.txt")));
        } catch (...) {
            s.icon = QIcon();
        }
        return s.icon;
    }
    std::shared_ptr<State> m_state;
};

} // namespace

// ---------------------------------------------------------------------------
// tag counts

KyTagCountModel::Row KyTagCountModel::makeRow(const QString &element, uint64_t used, uint64_t start, uint64_t end)
{
    Row r;
    r.element = element;
    r.used = used, r.start = start, r.end = end;
    r.texts[ColElement] = element;
    r.texts[ColUsed] = QString::number(used);
    r.texts[ColStart] = QString::number(start);
    r.texts[ColEnd] = QString::number(end);
    // No start tags means no ratio, and the test also keeps the division from having a zero
    // divisor. Otherwise 3 start tags and 2 end tags give 66.67.
    if (start == 0) {
        r.texts[ColPercent] = QStringLiteral("-");
    } else {
        // Two decimals after a point whatever the user's locale.
        const float percent = float(end) / float(start) * 100.0f;
        r.texts[ColPercent] = QString::number(double(percent), 'f', 2);
    }
    return r;
}

void KyTagCountModel::clear() { setRows(nullptr, {}); }

void KyTagCountModel::setRows(fileinfoclass *doc, std::vector<Row> rows)
{
    // The document and its rows change inside one reset, so views never see the rows of one with
    // the pointer of the other.
    beginResetModel();
    m_doc = doc;
    m_rows = std::move(rows);
    endResetModel();
}

// Collects all rows before the model is touched. A missing document, a negative result handle or
// an unbound engine leaves an empty list, which replaces the old rows too.
void KyTagCountModel::fill(fileinfoclass *doc)
{
    std::vector<Row> rows;
    if (doc && doc->resultHandle >= 0 && KyEngine::isBound()) {
        const int64_t h = doc->resultHandle;
        // Asks the engine to build its tag rows; this comes before the count and the entries are
        // read.
        KyEngine::PMQSetInteger(h, QVE_RES_BUILD_TAG_ROWS, 1);
        const int64_t count = KyEngine::PMQGetIntegerEZ(h, QVE_RES_TAG_ROWS);
        for (int64_t i = 0; i < count; ++i) {
            const char16_t *name = KyEngine::PMQGetString2W(h, QVE_RES_TAG_NAME, i);
            // An entry without a name is left out, so the model can hold fewer rows than the
            // engine counted.
            if (!name) continue;
            rows.push_back(makeRow(toQString(name), uint64_t(KyEngine::PMQGetInteger2EZ(h, QVE_RES_TAG_USED, i)),
                                   uint64_t(KyEngine::PMQGetInteger2EZ(h, QVE_RES_TAG_START, i)),
                                   uint64_t(KyEngine::PMQGetInteger2EZ(h, QVE_RES_TAG_END, i))));
        }
    }
    setRows(doc, std::move(rows));
    if (doc) sortBy(doc->tagCountSortOrder);
}

// Makes one key per row from the displayed text. The bits of word are tested in the order element,
// used, start, end, and percent is the fallback when none is set. The old position goes into the
// key as the tie value.
void KyTagCountModel::sortBy(int32_t word)
{
    using namespace KyResultsSort;
    std::vector<TagCountKey> keys(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        TagCountKey &k = keys[i];
        k.tie = int64_t(i);
        if (word & TAG_BY_ELEMENT) {
            k.element = fromQString(r.texts[ColElement]);
        } else {
            const int col = (word & TAG_BY_USED)    ? ColUsed
                            : (word & TAG_BY_START) ? ColStart
                            : (word & TAG_BY_END)   ? ColEnd
                                                    : ColPercent;
            const std::u16string t = fromQString(r.texts[col]);
            k.value = col == ColPercent ? percentHundredths(t.data(), t.size()) : readInteger(t.data(), t.size());
        }
    }
    reorder(this, m_rows, [&](size_t a, size_t b) { return compareTagCounts(keys[a], keys[b], word) < 0; });
}

int KyTagCountModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int KyTagCountModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant KyTagCountModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size() || role != Qt::DisplayRole) return {};
    return m_rows[size_t(index.row())].texts[index.column()];
}

QVariant KyTagCountModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The captions have to stay in the order of the column constants that index a row's texts.
    static const char *const names[ColumnCount] = {"Element", "Used", "Start", "End", "Percent"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return QString::fromLatin1(names[section]);
}

// ---------------------------------------------------------------------------
// Open Documents

QString KyOpenedDocsModel::resultsText(fileinfoclass *doc)
{
    if (!doc) return QString();
    StrStore text;
    return toQString(KyDocuments::getOpenDocs_Results(*doc, text));
}

// The document must not be null. A forced type counts only while the file type is unknown. JSON is
// named here for the case that no scheme is found for it; other types without a scheme show as
// Unknown.
QString KyOpenedDocsModel::parserName(const fileinfoclass *doc)
{
    int type = doc->fileType;
    if (type == fileinfoclass::FILETYPE_UNKNOWN && doc->forcedFileType > 0) type = doc->forcedFileType;
    if (const parserclass *p = parserclass::getParserClassPointer(&parserclass::schemes(), parserclass::BY_FILE_TYPE,
                                                                  type, nullptr))
        return toQString(p->description);
    return type == fileinfoclass::FILETYPE_JSON ? QStringLiteral("JSON") : QStringLiteral("Unknown");
}

KyOpenedDocsModel::Row KyOpenedDocsModel::makeRow(fileinfoclass *doc) const
{
    Row r;
    r.doc = doc;
    StrStore name;
    // The same buffer serves all three names, so each is converted to a QString before the next
    // call fills it again.
    r.texts[ColName] = toQString(doc->getFileName(name, fileinfoclass::NAME_SHORT));
    r.texts[ColResults] = resultsText(doc);
    r.texts[ColParser] = parserName(doc);
    r.texts[ColFullName] = toQString(doc->getFileName(name, fileinfoclass::NAME_STATUS));
    const QString path = toQString(doc->getFileName(name, fileinfoclass::NAME_FULL_PATH));
    // Without an existing file on disk iconFile stays empty, which FileIconEngine draws as a plain
    // document.
    if (doc->isFile && !path.isEmpty() && QFileInfo::exists(path)) r.iconFile = path;
    return r;
}

// The flags are handled in the order add, remove, refresh, and one call can carry several. ADD
// appends without looking for an existing row, while REFRESH adds a row only if the document has
// none.
void KyOpenedDocsModel::update(fileinfoclass *doc, unsigned flags)
{
    if (!doc) return;
    if (flags & ADD) {
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
        m_rows.push_back(makeRow(doc));
        endInsertRows();
        if (flags & RESORT) sortBy(m_word);
    }
    if (flags & REMOVE) {
        // Runs from the end so that an erased row does not shift those still to be checked. The
        // document is only compared here, not read.
        for (size_t i = m_rows.size(); i-- > 0;)
            if (m_rows[i].doc == doc) {
                beginRemoveRows({}, int(i), int(i));
                m_rows.erase(m_rows.begin() + ptrdiff_t(i));
                endRemoveRows();
            }
    }
    if (flags & REFRESH) {
        bool found = false;
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].doc == doc) {
                // The new row starts without an icon, so the icon is looked up again when next
                // drawn.
                m_rows[i] = makeRow(doc);
                found = true;
                emit dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
            }
        // The nested call carries no REFRESH, so it cannot come back here.
        if (!found) update(doc, ADD | RESORT);
        if (flags & RESORT) sortBy(m_word);
    }
}

// Swaps the pointer and keeps the row's place and texts. With ADD the row is then rebuilt from the
// new document, or a row is added if none holds it.
void KyOpenedDocsModel::repoint(fileinfoclass *oldDoc, fileinfoclass *newDoc, unsigned flags)
{
    for (Row &r : m_rows)
        if (r.doc == oldDoc) r.doc = newDoc;
    if ((flags & ADD) && newDoc) update(newDoc, REFRESH);
}

void KyOpenedDocsModel::rebuild(const fileinfoclass::List *list)
{
    beginResetModel();
    m_rows.clear();
    // A null list gives an empty model, and null entries are passed over.
    for (uint64_t i = 0; list && i < list->size(); ++i)
        if (fileinfoclass *d = list->at(i)) m_rows.push_back(makeRow(d));
    endResetModel();
    sortBy(m_word);
}

void KyOpenedDocsModel::sortBy(int32_t word)
{
    using namespace KyResultsSort;
    std::vector<OpenedKey> keys(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        keys[i] = openedKey(word, fromQString(r.texts[ColName]), fromQString(r.texts[ColResults]),
                            fromQString(r.texts[ColParser]), fromQString(r.texts[ColFullName]), int64_t(i));
    }
    reorder(this, m_rows, [&](size_t a, size_t b) { return compareOpened(keys[a], keys[b], word) < 0; });
}

fileinfoclass *KyOpenedDocsModel::document(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].doc : nullptr;
}

int KyOpenedDocsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int KyOpenedDocsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

const QIcon &KyOpenedDocsModel::rowIcon(const Row &r)
{
    // Once set, the icon is not null, because the engine answers false to isNull, so each row gets
    // one engine. No lookup happens here.
    if (r.icon.isNull()) r.icon = QIcon(new FileIconEngine(r.iconFile));
    return r.icon;
}

QVariant KyOpenedDocsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size()) return {};
    const Row &r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) return r.texts[index.column()];
    if (role == Qt::DecorationRole && index.column() == ColName) {
        return rowIcon(r);
    }
    // Answered for every column, so a caller can get the document from whichever cell it has.
    if (role == DocumentRole) return QVariant::fromValue(static_cast<void *>(r.doc));
    return {};
}

QVariant KyOpenedDocsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const names[ColumnCount] = {"Name", "Results", "Parser", "Full Name"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return QString::fromLatin1(names[section]);
}
