#include "batchwizard/wiz_BatchWizardForm_model.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

#include "base/text/TextBridge.h"
#include "documents/fileinfoextraclass.h"
#include "platform/KyCrt.h"

namespace {

using T = BatchWizTargetClass;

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
        k.text = toQString(t->Target);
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

QStringView qsView(const StrStore &s) { return QStringView(s.c_str(), qsizetype(s.length())); }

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

// --- the sort's fast keys ---------------------------------------------------
// A sort gives every row its dense rank in the column's ascending order (rows
// that compare equal share a rank) and orders the rows by rank with a stable
// radix pass, so ties keep their current order in both directions.  The ranks
// come from cheap integer keys or, for the two name columns, from the folded
// texts laid out in one buffer; no row allocates.  Each order is the one
// compareKeys defines (tests compare the two).

// Stable order of the rows by 32-bit keys (least significant byte first;
// a byte all rows share costs no pass).
std::vector<uint32_t> orderByKeys(const std::vector<uint32_t> &keys)
{
    const size_t n = keys.size();
    std::vector<uint32_t> order(n), next(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        size_t count[257] = {};
        for (const uint32_t k : keys)
            ++count[((k >> shift) & 0xFF) + 1];
        if (std::find(std::begin(count), std::end(count), n) != std::end(count)) continue;
        for (size_t b = 1; b < 257; ++b)
            count[b] += count[b - 1];
        for (const uint32_t i : order)
            next[count[(keys[i] >> shift) & 0xFF]++] = i;
        order.swap(next);
    }
    return order;
}

// The row records lie scattered on the heap, so a pass over them waits on
// memory at every row unless it asks for the records some rows ahead.
constexpr size_t kAhead = 16;

void prefetchRecord(const std::vector<T *> &rows, size_t i)
{
    if (i + kAhead >= rows.size()) return;
    const T *t = rows[i + kAhead];
    __builtin_prefetch(&t->Target);
    __builtin_prefetch(&t->Document);
    __builtin_prefetch(&t->TargetFlags);
    __builtin_prefetch(&t->ErrorCount);
}

// The text of a record asked for a pass ago (its record is there by now).
void prefetchText(const std::vector<T *> &rows, size_t i)
{
    if (i + kAhead / 2 < rows.size()) __builtin_prefetch(rows[i + kAhead / 2]->Target.c_str());
}

// Everything the process and flags texts are made of.
uint64_t textState(const T *t)
{
    return uint64_t(t->TargetFlags) | uint64_t(t->Document != nullptr) << 32 |
           uint64_t(t->Request && t->Request->postData) << 33 | uint64_t(t->sendsCredentials()) << 34;
}

// Ranks of the process or flags column: each distinct state's text is made
// once.  False when the rows hold too many states for this to pay.
bool stateRanks(const std::vector<T *> &rows, int column, std::vector<uint32_t> &ranks)
{
    constexpr size_t kMaxStates = 256;
    std::vector<uint64_t> states;
    std::vector<T *> firsts;
    ranks.resize(rows.size());
    uint32_t last = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        prefetchRecord(rows, i);
        const uint64_t s = textState(rows[i]);
        if (states.empty() || states[last] != s) {
            last = uint32_t(std::find(states.begin(), states.end(), s) - states.begin());
            if (last == states.size()) {
                if (states.size() == kMaxStates) return false;
                states.push_back(s);
                firsts.push_back(rows[i]);
            }
        }
        ranks[i] = last;
    }
    std::vector<QString> texts(states.size());
    std::vector<uint32_t> byText(states.size());
    for (uint32_t i = 0; i < states.size(); ++i) {
        texts[i] = TBatchTargetModel::columnText(firsts[i], column);
        byText[i] = i;
    }
    std::sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return binary(texts[a], texts[b]) < 0; });
    std::vector<uint32_t> rankOf(states.size());
    uint32_t rank = 0;
    for (size_t i = 0; i < byText.size(); ++i) {
        if (i && binary(texts[byText[i - 1]], texts[byText[i]])) ++rank;
        rankOf[byText[i]] = rank;
    }
    for (uint32_t &r : ranks)
        r = rankOf[r];
    return true;
}

// The results text is "%02de,%02dw,%02db,%02dm" of counts held to 0-99, so
// its order is that of the four counts as one number; rows without results
// (no text) take the largest key, to come last both ways.
constexpr uint32_t kNoResults = 0xFFFFFFFFu;

uint32_t resultsKey(const T *t)
{
    if (t->Document || t->ErrorCount < 0) return kNoResults;
    auto cap = [](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, 99)); };
    return ((cap(t->ErrorCount) * 100 + cap(t->WarningCount)) * 100 + cap(t->BadLinkCount)) * 100 +
           cap(t->MessageCount);
}

// The name columns' keys: each row's folded text in one buffer.
class KeyPool {
public:
    // Room for n more units at the end.
    char16_t *room(size_t n)
    {
        if (m_used + n > m_units.size()) m_units.resize(std::max(m_units.size() * 2, m_used + n));
        return m_units.data() + m_used;
    }
    void commit(size_t n) { m_used += n; }
    size_t size() const { return m_used; }
    const char16_t *data() const { return m_units.data(); }
    void append(const char16_t *s, size_t n)
    {
        std::copy(s, s + n, room(n));
        commit(n);
    }

private:
    std::vector<char16_t> m_units;
    size_t m_used = 0;
};

// ASCII letters lowered into d (written to vectorize); any unit outside
// ASCII is reported in wide.  Returns whether a unit changed.
bool lowerAscii(char16_t *d, const char16_t *s, size_t n, bool &wide)
{
    char16_t any = 0, changed = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        const char16_t l = char16_t(c - u'A') < 26 ? char16_t(c + 32) : c;
        d[i] = l;
        any |= c;
        changed |= char16_t(c ^ l);
    }
    wide = any >= 0x80;
    return changed != 0;
}

// Each code point case-folded, as caseFolded; whether that changed the text.
bool appendCaseFolded(KeyPool &pool, const char16_t *s, size_t n)
{
    bool wide = false;
    const bool changed = lowerAscii(pool.room(n), s, n, wide);
    if (!wide) {
        pool.commit(n);
        return changed;
    }
    char16_t *d = pool.room(2 * n);
    size_t out = 0;
    bool folded = false;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), s[++i]);
        const char32_t f = QChar::toCaseFolded(c);
        folded = folded || f != c;
        if (QChar::requiresSurrogates(f)) {
            d[out++] = QChar::highSurrogate(f);
            d[out++] = QChar::lowSurrogate(f);
        } else {
            d[out++] = char16_t(f);
        }
    }
    pool.commit(out);
    return folded;
}

// Lowered one unit at a time, as the list's own order compares.
bool appendLowered(KeyPool &pool, const char16_t *s, size_t n)
{
    char16_t *d = pool.room(n);
    bool wide = false;
    bool changed = lowerAscii(d, s, n, wide);
    if (wide) {
        changed = false;
        for (size_t i = 0; i < n; ++i) {
            d[i] = kycrt::towlower(s[i]);
            changed = changed || d[i] != s[i];
        }
    }
    pool.commit(n);
    return changed;
}

// Where a row's key and exact text are in the pool.
struct TextSpan {
    uint32_t off = 0, len = 0;
    uint32_t exactOff = 0, exactLen = 0;
    bool folded = false; // folding changed the text
};

// What the sort moves: the kind, and the key's units from the kind's common
// prefix on packed into two words; the spans decide only between equal heads.
struct TextHead {
    uint64_t head[2];
    uint32_t kind;
    uint32_t row;
};

// Ranks of the target or full-target column; false when a target holds a
// NUL (those rows take the general comparison).
bool textRanks(const std::vector<T *> &rows, int column, std::vector<uint32_t> &ranks)
{
    const size_t n = rows.size();
    std::vector<TextSpan> spans(n);
    std::vector<TextHead> heads(n);
    KeyPool pool;
    pool.room(n * 16);
    StrStore out;
    for (size_t i = 0; i < n; ++i) {
        prefetchRecord(rows, i);
        prefetchText(rows, i);
        T *t = rows[i];
        TextSpan &k = spans[i];
        heads[i].row = uint32_t(i);
        heads[i].kind = uint32_t(kindRank(t->TargetFlags));
        k.off = uint32_t(pool.size());
        const char16_t *text = t->Target.c_str();
        const size_t length = t->Target.length();
        if (column == TBatchTargetModel::COL_TARGET) {
            if (kycrt::wcslen(text) != length) return false;
            // The short name: the part after the last separator, as
            // getStringAux gives it; an address's name comes from there.
            const char16_t *name = text;
            size_t nameLength = 0;
            if (t->Document) {
            } else if (t->isURL()) {
                t->getStringAux(out, T::STR_SHORT_NAME);
                name = out.c_str();
                nameLength = out.length();
            } else {
                size_t at = length;
                while (at > 0 && text[at - 1] != u'/')
                    --at;
                name = text + at;
                nameLength = length - at;
            }
            k.folded = appendCaseFolded(pool, name, nameLength);
            k.len = uint32_t(pool.size() - k.off);
            k.exactOff = k.off;
            k.exactLen = k.len;
            if (k.folded) {
                k.exactOff = uint32_t(pool.size());
                k.exactLen = uint32_t(nameLength);
                pool.append(name, nameLength);
            }
        } else if (heads[i].kind == 1) {
            // Addresses compare exactly.
            if (std::find(text, text + length, u'\0') != text + length) return false;
            pool.append(text, length);
            k.len = uint32_t(length);
        } else {
            // Files and folders: the lowered folder part, a NUL, the lowered
            // rest; the others the lowered text.  (A NUL in a target could
            // not be told from the separator.)
            if (std::find(text, text + length, u'\0') != text + length) return false;
            size_t folder = 0;
            if (heads[i].kind == 2 || heads[i].kind == 3) {
                folder = length;
                if (folder > 1 && text[folder - 1] == u'/') --folder;
                while (folder > 0 && text[folder - 1] != u'/')
                    --folder;
                k.folded = appendLowered(pool, text, folder);
                *pool.room(1) = 0;
                pool.commit(1);
            }
            k.folded = appendLowered(pool, text + folder, length - folder) || k.folded;
            k.len = uint32_t(pool.size() - k.off);
        }
    }
    // The common prefix of each kind's keys, then the heads after it.
    const char16_t *base = pool.data();
    size_t common[4] = {};
    const TextSpan *first[4] = {};
    for (size_t i = 0; i < n; ++i) {
        const TextSpan &k = spans[i];
        const uint32_t kind = heads[i].kind;
        if (!first[kind]) {
            first[kind] = &k;
            common[kind] = k.len;
            continue;
        }
        const char16_t *a = base + first[kind]->off, *b = base + k.off;
        common[kind] = size_t(std::mismatch(a, a + std::min<size_t>(common[kind], k.len), b).first - a);
    }
    for (size_t i = 0; i < n; ++i) {
        const TextSpan &k = spans[i];
        TextHead &h = heads[i];
        const char16_t *p = base + k.off;
        const size_t from = common[h.kind];
        h.head[0] = h.head[1] = 0;
        for (size_t j = 0; j < 8; ++j) {
            const size_t at = from + j;
            h.head[j / 4] = h.head[j / 4] << 16 | (at < k.len ? p[at] : 0);
        }
    }
    // Equal heads: the rest of the keys, then the exact texts.
    auto compare = [&](const TextHead &x, const TextHead &y) {
        if (x.kind != y.kind) return x.kind < y.kind ? -1 : 1;
        if (x.head[0] != y.head[0]) return x.head[0] < y.head[0] ? -1 : 1;
        if (x.head[1] != y.head[1]) return x.head[1] < y.head[1] ? -1 : 1;
        const TextSpan &a = spans[x.row], &b = spans[y.row];
        const size_t skip = common[x.kind];
        if (const int c = binary(QStringView(base + a.off + skip, a.len - skip),
                                 QStringView(base + b.off + skip, b.len - skip)))
            return c;
        if (!a.folded && !b.folded && column == TBatchTargetModel::COL_TARGET) return 0;
        if (column == TBatchTargetModel::COL_TARGET)
            return binary(QStringView(base + a.exactOff, a.exactLen), QStringView(base + b.exactOff, b.exactLen));
        T *ta = rows[x.row], *tb = rows[y.row];
        if (a.folded || b.folded)
            if (const int c = binary(qsView(ta->Target), qsView(tb->Target))) return c;
        return x.kind == 1 ? sign(T::sortFunctionAux(ta, tb, 0)) : 0;
    };
    std::sort(heads.begin(), heads.end(), [&](const TextHead &x, const TextHead &y) { return compare(x, y) < 0; });
    ranks.resize(n);
    uint32_t rank = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i && compare(heads[i - 1], heads[i])) ++rank;
        ranks[heads[i].row] = rank;
    }
    return true;
}

int columnOfState(uint32_t state)
{
    for (int c = 0; c < TBatchTargetModel::kColumns; ++c)
        if (state & TBatchTargetModel::sortBit(c)) return c;
    return -1;
}

} // namespace

TBatchTargetModel::TBatchTargetModel(QObject *parent) : QAbstractTableModel(parent)
{
    // Kept name ranks go with any change to their column or to the rows
    // (also changes the window announces through the model's signals).
    connect(this, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        for (int c = from.column(); c <= to.column(); ++c)
            if (const int slot = nameSlot(c); slot >= 0) m_nameRanks[slot].clear();
    });
    auto dropRanks = [this] {
        for (std::vector<uint32_t> &r : m_nameRanks)
            r.clear();
    };
    connect(this, &QAbstractItemModel::modelReset, this, dropRanks);
    connect(this, &QAbstractItemModel::rowsInserted, this, dropRanks);
    connect(this, &QAbstractItemModel::rowsRemoved, this, dropRanks);
}

int TBatchTargetModel::nameSlot(int column) { return column == COL_TARGET ? 0 : (column == COL_FULL ? 1 : -1); }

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
    std::vector<uint32_t> order;
    std::vector<uint32_t> keys;
    bool ranked = false;
    switch (column) {
    case COL_PROC:
    case COL_FLAGS: ranked = stateRanks(m_rows, column, keys); break;
    case COL_RESULTS:
        keys.resize(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i) {
            prefetchRecord(m_rows, i);
            keys[i] = resultsKey(m_rows[i]);
        }
        if (!ascending)
            for (uint32_t &k : keys)
                if (k != kNoResults) k = kNoResults - 1 - k;
        order = orderByKeys(keys);
        break;
    default: {
        // The name columns keep their ranks (the texts are the costly part):
        // a sort the other way, or back to a column, reuses them.
        std::vector<uint32_t> &kept = m_nameRanks[nameSlot(column)];
        if (kept.size() == m_rows.size()) {
            keys = kept;
            ranked = true;
        } else if ((ranked = textRanks(m_rows, column, keys))) {
            kept = keys;
        }
        break;
    }
    }
    if (ranked) {
        if (!ascending) {
            const uint32_t top = *std::max_element(keys.begin(), keys.end());
            for (uint32_t &k : keys)
                k = top - k;
        }
        order = orderByKeys(keys);
    } else if (order.empty()) {
        // The general comparison, keys made once.
        std::vector<SortKey> full;
        full.reserve(m_rows.size());
        for (T *t : m_rows)
            full.push_back(sortKey(t, column, ascending));
        order.resize(m_rows.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const std::vector<T *> &was = m_rows;
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const int c = compareKeys(was[a], full[a], was[b], full[b], column);
            return ascending ? c < 0 : c > 0;
        });
    }
    std::vector<T *> rows(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        rows[i] = m_rows[order[i]];
    for (std::vector<uint32_t> &kept : m_nameRanks) {
        if (kept.size() != order.size()) continue;
        std::vector<uint32_t> moved(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            moved[i] = kept[order[i]];
        kept.swap(moved);
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (the view's current row, selection, hover) move
    // with their rows: the new place of each old row, one pass.
    const QModelIndexList before = persistentIndexList();
    if (!before.isEmpty()) {
        std::vector<uint32_t> placeOf(order.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            placeOf[order[i]] = i;
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &i : before)
            after.push_back(size_t(i.row()) < placeOf.size() ? index(int(placeOf[size_t(i.row())]), i.column())
                                                             : QModelIndex());
        changePersistentIndexList(before, after);
    }
    m_rows = std::move(rows);
    m_rowIndexStale = true;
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
    return toQString(t->getStringAux(out, kSelectors[column]));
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
    const QString target = toQString(t->Target);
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
