#include "batchwizard/wiz_BatchWizardForm_model.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

#include "platform/KyCrt.h"

namespace {

using T = BatchWizTargetClass;

QString qs(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }

int kindRank(uint32_t flags)
{
    if (flags & T::FLAG_URL) return 1;
    if (flags & T::FLAG_FOLDER) return 2;
    if (flags & T::FLAG_FILE) return 3;
    return 0;
}

// What a row sorts by in one column, made once per sort so that a comparison
// folds or lowers no text: texts are folded (or lowered) once into the key.
struct SortKey {
    int rank = 0;
    QString text;         // exact text, the last key
    QString folded;       // compared first (target and full-target columns)
    qsizetype folder = 0; // full target of a file or folder: length of its folder part
};

// Each code point case-folded, as a case-insensitive QString comparison does.
QString caseFolded(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), s[++i].unicode());
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}

// The folder part of a full target: up to the last separator, a trailing one aside.
qsizetype folderLength(const QString &s)
{
    qsizetype n = s.size();
    if (n > 1 && s[n - 1] == u'/') --n;
    while (n > 0 && s[n - 1] != u'/')
        --n;
    return n;
}

SortKey sortKey(T *t, int column, bool ascending)
{
    SortKey k;
    switch (column) {
    case TBatchTargetModel::COL_TARGET:
        k.rank = kindRank(t->TargetFlags);
        k.text = TBatchTargetModel::columnText(t, column);
        k.folded = caseFolded(k.text);
        break;
    case TBatchTargetModel::COL_PROC:
    case TBatchTargetModel::COL_FLAGS: k.text = TBatchTargetModel::columnText(t, column); break;
    case TBatchTargetModel::COL_RESULTS:
        // Rows without results come last in either direction.
        k.text = TBatchTargetModel::columnText(t, column).toLower();
        if (k.text.isEmpty()) k.text = ascending ? QStringLiteral("zzzzzz") : QStringLiteral("000000");
        break;
    case TBatchTargetModel::COL_FULL:
        // The list's own order (BatchWizTargetClass::sortFunctionAux) with its
        // lowered texts made once.
        k.rank = kindRank(t->TargetFlags);
        k.text = qs(t->Target);
        k.folded = k.text;
        for (QChar &c : k.folded)
            c = QChar(kycrt::towlower(c.unicode()));
        k.folder = folderLength(k.text);
        break;
    default: break;
    }
    return k;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int binary(QStringView a, QStringView b) { return sign(a.compare(b, Qt::CaseSensitive)); }

// Ascending order of two keys of one column.
int compareKeys(T *a, const SortKey &ka, T *b, const SortKey &kb, int column)
{
    switch (column) {
    case TBatchTargetModel::COL_TARGET: {
        if (ka.rank != kb.rank) return ka.rank < kb.rank ? -1 : 1;
        const int c = binary(ka.folded, kb.folded);
        return c ? c : binary(ka.text, kb.text);
    }
    case TBatchTargetModel::COL_PROC:
    case TBatchTargetModel::COL_FLAGS:
    case TBatchTargetModel::COL_RESULTS: return binary(ka.text, kb.text);
    case TBatchTargetModel::COL_FULL: {
        if (ka.rank != kb.rank) return ka.rank < kb.rank ? -1 : 1;
        if (ka.rank == 2 || ka.rank == 3) {
            if (const int c = binary(QStringView(ka.folded).left(ka.folder), QStringView(kb.folded).left(kb.folder)))
                return c;
        }
        if (ka.rank != 1)
            if (const int c = binary(ka.folded, kb.folded)) return c;
        if (const int c = binary(ka.text, kb.text)) return c;
        // Equal addresses: the request's own keys decide.
        return ka.rank == 1 ? sign(T::sortFunctionAux(a, b, 0)) : 0;
    }
    default: return 0;
    }
}

int columnOfState(uint32_t state)
{
    for (int c = 0; c < TBatchTargetModel::kColumns; ++c)
        if (state & TBatchTargetModel::sortBit(c)) return c;
    return -1;
}

} // namespace

TBatchTargetModel::TBatchTargetModel(QObject *parent) : QAbstractTableModel(parent) {}

void TBatchTargetModel::setList(BatchWizTargetArray *list)
{
    m_list = list;
    rebuild(0);
}

void TBatchTargetModel::rebuild(uint32_t sortState)
{
    beginResetModel();
    m_rows.clear();
    if (m_list) {
        m_rows.reserve(size_t(m_list->size()));
        for (uint64_t i = 0; i < m_list->size(); ++i)
            if (T *t = m_list->at(i)) m_rows.push_back(t);
    }
    m_rowIndexStale = true;
    endResetModel();
    // The list is kept in the full-target order already.
    if (sortState && sortState != (sortBit(COL_FULL) | SORT_ASCENDING)) sortRows(sortState);
}

void TBatchTargetModel::sortRows(uint32_t state)
{
    const int column = columnOfState(state);
    if (column < 0 || m_rows.size() < 2) return;
    const bool ascending = state & SORT_ASCENDING;
    // The keys are made once; the sort moves only row numbers.
    std::vector<SortKey> keys;
    keys.reserve(m_rows.size());
    for (T *t : m_rows)
        keys.push_back(sortKey(t, column, ascending));
    std::vector<uint32_t> order(m_rows.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::vector<T *> &was = m_rows;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = compareKeys(was[a], keys[a], was[b], keys[b], column);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<T *> rows(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        rows[i] = m_rows[order[i]];
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<T *> persistentTargets;
    persistentTargets.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        persistentTargets.push_back(target(i.row()));
    m_rows = std::move(rows);
    m_rowIndexStale = true;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int r = rowOf(persistentTargets[size_t(i)]);
        after.push_back(r < 0 ? QModelIndex() : index(r, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TBatchTargetModel::compareRows(BatchWizTargetClass *a, BatchWizTargetClass *b, int column, bool ascending)
{
    const int c = compareKeys(a, sortKey(a, column, ascending), b, sortKey(b, column, ascending), column);
    return ascending ? c : -c;
}

uint32_t TBatchTargetModel::stateAfterClick(uint32_t state, int column)
{
    if (column < 0 || column >= kColumns) return state;
    if (state & sortBit(column)) return state ^ SORT_ASCENDING;
    // Names and flags start ascending; the process and results columns descending.
    const bool ascendingFirst = column == COL_TARGET || column == COL_FLAGS || column == COL_FULL;
    return sortBit(column) | (ascendingFirst ? SORT_ASCENDING : 0);
}

QString TBatchTargetModel::columnText(BatchWizTargetClass *t, int column)
{
    static constexpr unsigned kSelectors[kColumns] = {T::STR_SHORT_NAME, T::STR_PROCESS, T::STR_FLAGS, T::STR_RESULTS,
                                                      T::STR_FULL};
    if (!t || column < 0 || column >= kColumns) return {};
    StrStore out;
    return qs(t->getStringAux(out, kSelectors[column]));
}

BatchWizTargetClass *TBatchTargetModel::target(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)] : nullptr;
}

void TBatchTargetModel::indexRows() const
{
    if (!m_rowIndexStale) return;
    m_rowIndex.clear();
    m_rowIndex.reserve(qsizetype(m_rows.size()));
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rowIndex.insert(m_rows[i], int(i));
    m_rowIndexStale = false;
}

int TBatchTargetModel::rowOf(const BatchWizTargetClass *t) const
{
    indexRows();
    return m_rowIndex.value(t, -1);
}

void TBatchTargetModel::refreshRow(const BatchWizTargetClass *t, unsigned flags)
{
    const int r = rowOf(t);
    if (r < 0) return;
    int first = 0, last = kColumns - 1;
    if (!(flags & ROW_ALL)) {
        first = kColumns;
        last = -1;
        const std::pair<unsigned, int> parts[] = {
            {ROW_PROCESS, COL_PROC}, {ROW_FLAGS, COL_FLAGS}, {ROW_RESULTS, COL_RESULTS}};
        for (const auto &[bit, column] : parts) {
            if (!(flags & bit)) continue;
            first = std::min(first, column);
            last = std::max(last, column);
        }
        if (last < 0) return;
    }
    emit dataChanged(index(r, first), index(r, last));
}

void TBatchTargetModel::removeTargets(const std::vector<BatchWizTargetClass *> &targets)
{
    if (targets.empty()) return;
    QHash<const T *, bool> gone;
    for (T *t : targets)
        gone.insert(t, true);
    // Removed from the end so the earlier rows keep their numbers.
    for (int r = int(m_rows.size()) - 1; r >= 0; --r) {
        if (!gone.contains(m_rows[size_t(r)])) continue;
        beginRemoveRows({}, r, r);
        m_rows.erase(m_rows.begin() + r);
        endRemoveRows();
    }
    m_rowIndexStale = true;
}

int TBatchTargetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int TBatchTargetModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TBatchTargetModel::data(const QModelIndex &index, int role) const
{
    T *t = target(index.row());
    if (!t) return {};
    if (role == Qt::DisplayRole) return columnText(t, index.column());
    if (role == Qt::DecorationRole && index.column() == COL_TARGET) {
        const int i = iconIndexFor(t);
        return i >= 0 ? QVariant(m_icons[size_t(i)]) : QVariant();
    }
    return {};
}

QVariant TBatchTargetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const kCaptions[kColumns] = {"Target", "Proc", "Flags", "Results", "Full Target"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
    return QString::fromLatin1(kCaptions[section]);
}

// Files and folders take the desktop's icon for their kind; a URL the
// theme's icon for the media type of its file name ("*.html" without one).
// Icons are shared by every row with the same key.
int TBatchTargetModel::iconIndexFor(BatchWizTargetClass *t) const
{
    if (!t->ListViewData) t->ListViewData = std::make_unique<batchwiztargetextraclass>();
    batchwiztargetextraclass &row = *t->ListViewData;
    if (row.imageIndexKnown) return row.imageIndex;
    row.imageIndexKnown = true;
    const QString target = qs(t->Target);
    QString key;
    if (t->TargetFlags & T::FLAG_FOLDER) {
        key = QStringLiteral("folder");
    } else if (t->TargetFlags & T::FLAG_FILE) {
        key = QStringLiteral("file:") + QFileInfo(target).suffix().toLower();
    } else if (t->TargetFlags & T::FLAG_URL) {
        QString path = target.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = slash >= 0 ? path.mid(slash + 1) : path;
        const QString suffix = QFileInfo(name).suffix().toLower();
        key = QStringLiteral("url:") + (suffix.isEmpty() ? QStringLiteral("html") : suffix);
    } else {
        row.imageIndex = -1;
        return -1;
    }
    const auto found = m_iconKeys.constFind(key);
    if (found != m_iconKeys.constEnd()) return row.imageIndex = found.value();
    QIcon icon;
    static QFileIconProvider provider;
    if (key == QLatin1String("folder")) {
        icon = provider.icon(QFileIconProvider::Folder);
    } else if (key.startsWith(QLatin1String("file:"))) {
        icon = provider.icon(QFileInfo(target));
    } else {
        static QMimeDatabase mimes;
        const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x.") + key.mid(4), QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull()) icon = provider.icon(QFileIconProvider::Network);
    }
    m_icons.push_back(icon);
    row.imageIndex = int(m_icons.size() - 1);
    m_iconKeys.insert(key, row.imageIndex);
    return row.imageIndex;
}
