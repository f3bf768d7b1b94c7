// The Links page model: rows as occurrence indexes, cells on demand, and
// the sort over keys computed once per sort.
#include "documents/links/KyLinksModel.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"

namespace {

// Live models, for releaseRecordsOf.
std::mutex gModelsLock;
// Holds plain pointers that the constructor adds and the destructor removes, both under
// gModelsLock.
std::vector<KyLinksModel *> gModels;


// Compares instead of subtracting, so large values cannot overflow; the 64-bit parameters also
// take uint32_t values unchanged.
int three(int64_t x, int64_t y) { return x < y ? -1 : x > y ? 1 : 0; }

// The user's collator at tertiary strength; null when ICU has none.
class Collator {
public:
    Collator()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_collator = ucol_open(uloc_getDefault(), &status);
        // ICU warnings, such as falling back to the root rules, do not count as failure. After a
        // real failure the null collator makes appendKey use code unit order.
        if (U_FAILURE(status)) {
            if (m_collator) ucol_close(m_collator);
            m_collator = nullptr;
            return;
        }
        // At tertiary strength, differences of accent and of case still separate two texts.
        ucol_setStrength(m_collator, UCOL_TERTIARY);
    }
    ~Collator()
    {
        if (m_collator) ucol_close(m_collator);
    }
    // A copy would share the ICU handle and close it a second time.
    Collator(const Collator &) = delete;
    Collator &operator=(const Collator &) = delete;

    // Appends the sort key of the text to out.
    void appendKey(std::vector<uint8_t> &out, const char16_t *text, size_t n) const
    {
        if (!m_collator) {
            // Code unit order, big-endian so bytes compare like units.
            for (size_t i = 0; i < n; ++i) {
                out.push_back(uint8_t(text[i] >> 8));
                out.push_back(uint8_t(text[i]));
            }
            return;
        }
        const size_t at = out.size();
        // The first guess is 4 bytes per unit plus 16, so 10 units get 56 bytes, which avoids a
        // separate measuring call for ordinary texts.
        out.resize(at + n * 4 + 16);
        int32_t len = ucol_getSortKey(m_collator, reinterpret_cast<const UChar *>(text), int32_t(n), out.data() + at,
                                      int32_t(out.size() - at));
        // ucol_getSortKey returns the full length needed even when the buffer is too small, so one
        // repeat with that size is enough. The data pointer is taken anew because resize may move
        // the buffer.
        if (size_t(len) > out.size() - at) {
            out.resize(at + size_t(len));
            len = ucol_getSortKey(m_collator, reinterpret_cast<const UChar *>(text), int32_t(n), out.data() + at,
                                  int32_t(out.size() - at));
        }
        out.resize(at + size_t(len));
    }

private:
    UCollator *m_collator = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------
// sorting

struct KyLinksModel::Sorter::Key {
    // The occurrence's index in the link array. It breaks ties in compareKeys and is what sort
    // writes back as the row.
    uint32_t order = 0;
    int32_t image = 0;
    int64_t number = 0; // bytes or a rank
    // A span in m_folds, kept as an offset because the buffer may move while later texts are
    // added.
    uint32_t offset = 0, length = 0;
    bool empty = false;
};

namespace {

// Ranks distinct interned texts once, by collation; equal keys share a rank.
std::unordered_map<const StrStore *, int64_t> rankTexts(const std::vector<const StrStore *> &texts,
                                                        const Collator &collator)
{
    std::vector<const StrStore *> distinct(texts);
    // Sorting by address brings repeated pointers together, so a text shared by thousands of rows
    // is collated once.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<std::vector<uint8_t>> keys(distinct.size());
    // A null pointer keeps an empty key and therefore ranks before the collated texts.
    for (size_t i = 0; i < distinct.size(); ++i)
        if (distinct[i]) collator.appendKey(keys[i], distinct[i]->c_str(), distinct[i]->length());
    std::vector<size_t> order(distinct.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::unordered_map<const StrStore *, int64_t> rank;
    int64_t r = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The rank rises only where the key changes: sorted keys A, B, B, C get 0, 1, 1, 2.
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++r;
        rank[distinct[order[i]]] = r;
    }
    return rank;
}

} // namespace

uint32_t KyLinksModel::sortKeyOf(uint32_t sortWord)
{
    // The first key bit found in this order wins if several are set. A word without a key bit,
    // even one with the ascending flag, means document order.
    for (uint32_t key : {SORT_ORDER, SORT_LINK, SORT_ABSOLUTE_URL, SORT_STATUS, SORT_TYPE, SORT_BYTES,
                         SORT_CONTENT_TYPE, SORT_COMMENT})
        if (sortWord & key) return key;
    return SORT_ORDER;
}

// Returns ranks indexed by occurrence index, not by row position, so they stay usable after the
// rows are reordered. The byte keys live in one shared buffer and are dropped on return; later
// comparisons need just the integers.
std::vector<uint32_t> KyLinksModel::collationRanks(const EditorLinkLocArray &array, const std::vector<uint32_t> &rows,
                                                   uint32_t key)
{
    const Collator collator;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> spans(rows.size()); // offset, length in bytes
    uint32_t maxIndex = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const EditorLinkStore_Main &m = *array.at(uint64_t(rows[i]))->main;
        // The Link column sorts by the link as written, the Absolute URL column by the computed
        // one. A missing text gets an empty span.
        const StrStore *text = key == SORT_LINK ? m.actualLink.get() : &m.link;
        const size_t at = bytes.size();
        if (text) collator.appendKey(bytes, text->c_str(), text->length());
        spans[i] = {uint32_t(at), uint32_t(bytes.size() - at)};
        maxIndex = std::max(maxIndex, rows[i]);
    }
    auto less = [&](uint32_t a, uint32_t b) {
        const auto &x = spans[a], &y = spans[b];
        // Bytes are compared over the common length; if those are equal, the shorter key goes
        // first.
        const int r = std::memcmp(bytes.data() + x.first, bytes.data() + y.first, std::min(x.second, y.second));
        return r != 0 ? r < 0 : x.second < y.second;
    };
    std::vector<uint32_t> order(rows.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), less);
    // Sized by the largest index: rows {7, 2, 5} need 8 entries. Entries for indexes that are not
    // in rows stay 0 and carry no meaning.
    std::vector<uint32_t> ranks(rows.empty() ? 0 : size_t(maxIndex) + 1, 0);
    uint32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The neighbours are already sorted, so if the earlier one is not less, the two keys are
        // equal and share a rank.
        if (i > 0 && less(order[i - 1], order[i])) ++rank;
        ranks[rows[order[i]]] = rank;
    }
    return ranks;
}

// Reads the records once and stores one key per row, so comparing touches no record. Ranks that
// are passed in must come from collationRanks for the same key and must cover these rows.
KyLinksModel::Sorter::Sorter(const EditorLinkLocArray &array, const std::vector<uint32_t> &rows, uint32_t sortWord,
                             const std::vector<uint32_t> *ranks)
    : m_key(sortKeyOf(sortWord)), m_ascending((sortWord & SORT_ASCENDING) != 0)
{
    m_keys.resize(rows.size());
    uint32_t maxIndex = 0;
    for (uint32_t r : rows)
        maxIndex = std::max(maxIndex, r);
    // Maps an occurrence index to its position in m_keys: for rows {7, 2, 5}, slot 7 holds 0, slot
    // 2 holds 1 and slot 5 holds 2.
    m_slot.assign(rows.empty() ? 0 : size_t(maxIndex) + 1, 0);
    std::vector<uint32_t> ownRanks;
    const bool collated = m_key == SORT_LINK || m_key == SORT_ABSOLUTE_URL;
    if (collated && !ranks) {
        ownRanks = collationRanks(array, rows, m_key);
        ranks = &ownRanks;
    }
    std::unordered_map<const StrStore *, int64_t> interned;
    // Types and statuses are interned, with few distinct texts over many rows, so ranking the
    // distinct pointers costs far less than a collation key per row.
    if (m_key == SORT_TYPE || m_key == SORT_STATUS) {
        std::vector<const StrStore *> texts;
        texts.reserve(rows.size());
        for (uint32_t r : rows) {
            const EditorLinkStore_Main *m = array.at(uint64_t(r))->main;
            texts.push_back(m_key == SORT_TYPE ? m->linkType : m->statusString);
        }
        interned = rankTexts(texts, Collator());
    }
    StrStore comment;
    for (size_t i = 0; i < rows.size(); ++i) {
        Key &k = m_keys[i];
        k.order = rows[i];
        m_slot[rows[i]] = uint32_t(i);
        // Ranks and the order need no record.
        if (collated) {
            k.number = (*ranks)[rows[i]];
            continue;
        }
        if (m_key == SORT_ORDER) continue;
        const EditorLinkStore_Main &m = *array.at(uint64_t(rows[i]))->main;
        auto fold = [&](const char16_t *text, size_t n) {
            k.empty = n == 0;
            k.offset = uint32_t(m_folds.size());
            if (n) {
                // Full case folding can turn one UTF-16 unit into as many as three, so 3n units
                // are enough without a measuring call. The buffer is cut back to the real length
                // below.
                m_folds.resize(k.offset + n * 3);
                UErrorCode status = U_ZERO_ERROR;
                const int32_t len = u_strFoldCase(reinterpret_cast<UChar *>(m_folds.data() + k.offset), int32_t(n * 3),
                                                  reinterpret_cast<const UChar *>(text), int32_t(n),
                                                  U_FOLD_CASE_DEFAULT, &status);
                // After a failed fold the text has length 0 but is not marked empty, so it sorts
                // among the non-empty texts, as the shortest.
                m_folds.resize(k.offset + (U_SUCCESS(status) ? size_t(len) : 0));
            }
            k.length = uint32_t(m_folds.size() - k.offset);
        };
        switch (m_key) {
        // The lookup finds an existing entry, because rankTexts was given the pointers of these
        // same rows, null included.
        case SORT_TYPE: k.number = interned[m.linkType]; break;
        case SORT_STATUS:
            k.image = rowImage(m.statusType);
            k.number = interned[m.statusString];
            break;
        // A size of 0, shown as "-", becomes -1 and so sorts below a size of 1 byte.
        case SORT_BYTES: k.number = m.numBytes == 0 ? -1 : m.numBytes; break;
        case SORT_CONTENT_TYPE:
            if (m.contentTypeString)
                fold(m.contentTypeString->c_str(), m.contentTypeString->length());
            else
                fold(u"", 0);
            break;
        case SORT_COMMENT:
            // Sorts by the same joined text that cellText shows. The buffer is declared outside
            // the loop and reused from row to row.
            m.getComment_Total(comment);
            fold(comment.c_str(), comment.length());
            break;
        default: break;
        }
    }
}

KyLinksModel::Sorter::~Sorter() = default;

int KyLinksModel::Sorter::compareKeys(const Key &x, const Key &y) const
{
    // The direction is applied to the key comparison but not to the final tie-break, so rows with
    // equal keys keep document order in both directions.
    const int dir = m_ascending ? 1 : -1;
    int r = 0;
    switch (m_key) {
    case SORT_ORDER: return dir * three(x.order, y.order);
    case SORT_STATUS:
        // The icon group decides first, and the status text orders rows within a group. Ascending
        // puts bad before warning, not checked and good.
        r = x.image != y.image ? dir * three(statusRank(x.image), statusRank(y.image))
                               : dir * three(x.number, y.number);
        break;
    case SORT_LINK:
    case SORT_ABSOLUTE_URL:
    case SORT_TYPE:
    case SORT_BYTES: r = dir * three(x.number, y.number); break;
    case SORT_CONTENT_TYPE:
    case SORT_COMMENT:
        // Empty texts go after all others in both directions; two are equal.
        if (x.empty != y.empty) return x.empty ? 1 : -1;
        if (!x.empty) {
            const char16_t *a = m_folds.data() + x.offset, *b = m_folds.data() + y.offset;
            const uint32_t n = std::min(x.length, y.length);
            for (uint32_t i = 0; i < n && !r; ++i)
                r = a[i] < b[i] ? -1 : a[i] > b[i] ? 1 : 0;
            // If one folded text is the beginning of the other, the shorter goes first when
            // ascending.
            if (!r) r = three(x.length, y.length);
            r *= dir;
        }
        break;
    default: break;
    }
    // Occurrence indexes differ between rows, so two rows do not compare as equal and std::sort,
    // which is not stable, still gives one definite order.
    return r ? r : three(x.order, y.order);
}

int KyLinksModel::Sorter::compare(uint32_t a, uint32_t b) const
{
    // Both arguments are occurrence indexes and must be among the rows given to the constructor;
    // there is no range check.
    return compareKeys(m_keys[m_slot[a]], m_keys[m_slot[b]]);
}

void KyLinksModel::Sorter::sort(std::vector<uint32_t> &rows) const
{
    // The keys themselves are sorted: no lookup per comparison.
    std::vector<Key> keys(m_keys);
    // A copy is sorted because m_slot refers to positions in m_keys; reordering m_keys itself
    // would break compare.
    std::sort(keys.begin(), keys.end(), [this](const Key &x, const Key &y) { return compareKeys(x, y) < 0; });
    // The previous content of rows is ignored: the result comes from the keys taken in the
    // constructor.
    rows.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        rows[i] = keys[i].order;
}

// ---------------------------------------------------------------------------
// the model

KyLinksModel::KyLinksModel(QObject *parent) : QAbstractTableModel(parent)
{
    std::lock_guard<std::mutex> lock(gModelsLock);
    gModels.push_back(this);
}

KyLinksModel::~KyLinksModel()
{
    std::lock_guard<std::mutex> lock(gModelsLock);
    gModels.erase(std::remove(gModels.begin(), gModels.end(), this), gModels.end());
}

uint32_t KyLinksModel::columnSortKey(int column)
{
    // Indexed by column number, so the entries must stay in the order of the COL_ values. A column
    // out of range gives 0, which nextSortWord takes as "no change".
    static constexpr uint32_t keys[COLUMN_COUNT] = {SORT_ORDER, SORT_LINK,  SORT_ABSOLUTE_URL, SORT_STATUS,
                                                    SORT_TYPE,  SORT_BYTES, SORT_CONTENT_TYPE, SORT_COMMENT};
    return column >= 0 && column < COLUMN_COUNT ? keys[column] : 0;
}

int KyLinksModel::rowImage(int8_t statusType)
{
    switch (statusType) {
    case LINKSTATUS_BAD: return IMAGE_BAD;
    case LINKSTATUS_WARNING: return IMAGE_WARNING;
    case LINKSTATUS_GOOD: return IMAGE_GOOD;
    // Not checked, unknown and none share one icon, and through it one rank in the status sort.
    default: return IMAGE_NOT_CHECKED;
    }
}

int KyLinksModel::statusRank(int image)
{
    switch (image) {
    case IMAGE_BAD: return 1;
    case IMAGE_WARNING: return 2;
    case IMAGE_NOT_CHECKED: return 3;
    case IMAGE_GOOD: return 4;
    default: return 0;
    }
}

uint32_t KyLinksModel::nextSortWord(uint32_t current, int column)
{
    const uint32_t key = columnSortKey(column);
    if (!key) return current;
    // Choosing the current column again flips the direction. A new column starts ascending, except
    // Bytes, which starts with the largest: from Link ascending, Link gives Link descending and
    // Bytes gives Bytes descending.
    if (current & key) return current ^ SORT_ASCENDING;
    return key == SORT_BYTES ? key : key | SORT_ASCENDING;
}

KyLinksModel::FillResult KyLinksModel::fill(const EditorLinkLocArray *array, uint64_t linkCount, bool onlyBad,
                                            uint32_t sortWord)
{
    FillResult result;
    beginResetModel();
    m_array = array;
    m_rows.clear();
    // Kept ranks belong to the previous array and rows; ranksFor would otherwise reuse them for
    // the new ones.
    dropRanks();
    try {
        // The caller's count is limited to the array's size, and a null array gives an empty
        // model.
        const uint64_t n = array ? std::min<uint64_t>(linkCount, array->size()) : 0;
        for (uint64_t i = 0; i < n; ++i) {
            const EditorLinkStore_Loc *loc = array->at(i);
            if (!loc || !loc->main) throw Exception(u"fileinfoclass::updateLinksResults(): linkptr is nullptr");
            const EditorLinkStore_Main &m = *loc->main;
            // A record without the link as written gets no row, so row numbers and occurrence
            // indexes can differ.
            if (!m.actualLink) continue;
            // Besides bad links and warnings, the filter also lets the unknown and none states
            // through.
            if (onlyBad && (m.statusType == LINKSTATUS_NOT_CHECKED || m.statusType == LINKSTATUS_GOOD)) continue;
            m_rows.push_back(uint32_t(i));
        }
        // m_array and m_rows must be set by now, since ranksFor reads them. Sorting inside the
        // reset means views see the finished order.
        if (array && !m_rows.empty()) Sorter(*array, m_rows, sortWord, ranksFor(sortWord)).sort(m_rows);
    } catch (...) {
        // A failure leaves the model empty, and the reset is still ended before the exception goes
        // on; otherwise attached views would stay in the middle of a reset.
        m_rows.clear();
        dropRanks();
        m_array = nullptr;
        endResetModel();
        throw;
    }
    m_rows.shrink_to_fit();
    endResetModel();
    // showable counts the rows that passed the filter, while shown is limited by MAX_ROWS, so a
    // caller can tell that rows were cut off.
    result.showable = m_rows.size();
    result.shown = rowCount();
    // Looks at displayed rows and stops at the first comment found.
    for (int r = 0; r < result.shown && !result.anyComment; ++r) {
        const EditorLinkStore_Main &m = *occurrenceAt(r)->main;
        result.anyComment = (m.checkComment && m.checkComment->isNotEmpty()) ||
                            (m.linkComment && m.linkComment->isNotEmpty());
    }
    return result;
}

void KyLinksModel::clear()
{
    // Skips the reset when nothing is shown, so views are not refreshed for no reason.
    if (!m_array && m_rows.empty()) return;
    beginResetModel();
    m_array = nullptr;
    m_rows.clear();
    m_rows.shrink_to_fit();
    dropRanks();
    endResetModel();
}

const std::vector<uint32_t> *KyLinksModel::ranksFor(uint32_t sortWord)
{
    const uint32_t key = sortKeyOf(sortWord);
    std::vector<uint32_t> *kept = key == SORT_LINK ? &m_linkRanks : key == SORT_ABSOLUTE_URL ? &m_urlRanks : nullptr;
    if (!kept || !m_array) return nullptr;
    // An empty vector beside existing rows means the ranks are not computed yet. Sorting does not
    // change which occurrences are shown, so the ranks serve repeated sorts until dropRanks; the
    // returned pointer refers to a member and must not be kept beyond that.
    if (kept->empty() && !m_rows.empty()) *kept = collationRanks(*m_array, m_rows, key);
    return kept;
}

void KyLinksModel::dropRanks()
{
    m_linkRanks = {};
    m_urlRanks = {};
}

void KyLinksModel::sortRows(uint32_t sortWord)
{
    if (!m_array || m_rows.empty()) return;
    // Qt requires this signal before the rows move and layoutChanged after. The persistent indexes
    // are read after it, because views may create some of their own while handling it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<uint32_t> orders;
    orders.reserve(size_t(before.size()));
    // Remembers the occurrence behind each persistent index, as the row numbers lose their meaning
    // once m_rows is sorted.
    for (const QModelIndex &i : before)
        orders.push_back(m_rows[size_t(i.row())]);
    Sorter(*m_array, m_rows, sortWord, ranksFor(sortWord)).sort(m_rows);
    QModelIndexList after;
    after.reserve(before.size());
    if (!before.isEmpty()) {
        std::unordered_map<uint32_t, int> rowOf;
        // Covers displayed rows alone. With more rows than MAX_ROWS, a selected occurrence can
        // sort past the limit; it is then not found and its index becomes invalid.
        for (int r = 0, n = rowCount(); r < n; ++r)
            rowOf[m_rows[size_t(r)]] = r;
        for (qsizetype i = 0; i < before.size(); ++i) {
            auto it = rowOf.find(orders[size_t(i)]);
            after.push_back(it == rowOf.end() ? QModelIndex() : index(it->second, before[i].column()));
        }
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

EditorLinkStore_Loc *KyLinksModel::occurrenceAt(int row) const
{
    // The check uses rowCount, so rows beyond MAX_ROWS give null although m_rows holds them.
    if (!m_array || row < 0 || row >= rowCount()) return nullptr;
    return m_array->at(uint64_t(m_rows[size_t(row)]));
}

void KyLinksModel::releaseRecordsOf(const void *array)
{
    if (!array) return;
    std::vector<KyLinksModel *> showing;
    {
        std::lock_guard<std::mutex> lock(gModelsLock);
        // The array serves here as an address to compare with and is not read.
        for (KyLinksModel *m : gModels)
            if (m->m_array == array) showing.push_back(m);
    }
    // The lock is released by now: clear emits reset signals, and a slot that creates or destroys
    // a model would otherwise block on gModelsLock.
    for (KyLinksModel *m : showing)
        m->clear();
}

QString KyLinksModel::cellText(const EditorLinkStore_Loc &loc, uint64_t order, int column)
{
    const EditorLinkStore_Main &m = *loc.main;
    switch (column) {
    // The index counts from 0 and the display from 1, so occurrence 0 shows as "1".
    case COL_ORDER: return QString::number(qulonglong(order + 1));
    case COL_LINK: return toQString(m.actualLink.get());
    case COL_ABSOLUTE_URL: return toQString(m.link);
    case COL_STATUS: return m.statusString ? toQString(m.statusString) : QStringLiteral("[error]");
    case COL_TYPE: return m.linkType ? toQString(m.linkType) : QStringLiteral("[error]");
    case COL_BYTES: return m.numBytes == 0 ? QStringLiteral("-") : QString::number(qulonglong(m.numBytes));
    case COL_CONTENT_TYPE: return toQString(m.contentTypeString.get());
    case COL_COMMENT: {
        StrStore total;
        m.getComment_Total(total);
        return toQString(total);
    }
    default: return QString();
    }
}

int KyLinksModel::rowCount(const QModelIndex &parent) const
{
    // Table cells have no children, so a valid parent has no rows. The limit applies here while
    // m_rows keeps the full list, so sorting can bring other rows into view.
    return parent.isValid() ? 0 : int(std::min<size_t>(m_rows.size(), MAX_ROWS));
}

int KyLinksModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant KyLinksModel::data(const QModelIndex &index, int role) const
{
    const EditorLinkStore_Loc *loc = index.isValid() ? occurrenceAt(index.row()) : nullptr;
    if (!loc || !loc->main) return {};
    switch (role) {
    case Qt::DisplayRole: return cellText(*loc, orderAt(index.row()), index.column());
    case Qt::ToolTipRole: {
        // The whole text of a cut-off cell, shown as text whatever it holds.
        const QString text = cellText(*loc, orderAt(index.row()), index.column());
        // An empty cell returns no value, so no blank tooltip box appears.
        if (text.isEmpty()) return {};
        // Escaping keeps markup characters in a link or comment literal, and pre-wrap preserves
        // its spaces and line breaks while still wrapping long URLs.
        return QString(QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
                       QStringLiteral("</p>"));
    }
    case Qt::DecorationRole: {
        if (index.column() != COL_ORDER) return {};
        const int image = rowImage(loc->main->statusType);
        // With fewer icons set than image numbers, the cell goes without an icon.
        return image < m_icons.size() ? QVariant(m_icons[image]) : QVariant();
    }
    case ImageRole: return rowImage(loc->main->statusType);
    // Gives the index counted from 0, unlike the text of the Order column, and works from any
    // column of the row.
    case OrderRole: return qulonglong(orderAt(index.row()));
    case Qt::TextAlignmentRole:
        return index.column() == COL_ORDER || index.column() == COL_BYTES
                   ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant();
    default: return {};
    }
}

QVariant KyLinksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const captions[COLUMN_COUNT] = {"Order", "Link",  "Absolute URL", "Status",
                                                       "Type",  "Bytes", "Content-Type", "Comment"};
    // Vertical headers, other roles and sections out of range go to Qt's default, which numbers
    // the rows.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMN_COUNT)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(captions[section]);
}
