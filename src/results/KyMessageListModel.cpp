/*
 * Fills a table model with 32-bit positions in a document's message array and answers a view's
 * questions by looking the records up through them. A fill picks the positions for one kind of
 * page, a sort permutes them, and data() checks a position before text() or an icon lookup uses
 * it. The rows depend on the document pointer kept by the last fill, so clear() must run before
 * that document or its array goes away. The severity icons are painted on first use and then
 * shared.
 */
#include "results/KyMessageListModel.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>

#include "app/fileinfoclass.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/msginfoclass.h"
#include "results/KyResultsSort.h"

namespace KyResultsIcons {

namespace {
std::array<QIcon, kCount> paint()
{
    // Painted rather than taken from the style: every style and the offscreen
    // platform give the same five, in the colours the trees' squares use.
    static const QColor colors[kCount] = {QColor(0xe6, 0, 0), QColor(0xff, 0xd0, 0), QColor(0, 0, 0xff),
                                          QColor(0, 0xe6, 0), QColor(0xc0, 0xc0, 0xc0)};
    std::array<QIcon, kCount> made;
    for (int i = 0; i < kCount; ++i) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QColor(0x40, 0x40, 0x40));
        g.setBrush(colors[i]);
        g.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        // Painting has to end before the pixmap is shared with the icon.
        g.end();
        made[size_t(i)] = QIcon(p);
    }
    return made;
}
} // namespace

// The first call paints, so it needs a running GUI application. An index outside 0 to 4 gives a
// reference to a static empty icon, so the result can be held either way.
const QIcon &severity(int index)
{
    static const std::array<QIcon, kCount> icons = paint();
    static const QIcon none;
    return index >= 0 && index < kCount ? icons[size_t(index)] : none;
}

} // namespace KyResultsIcons

// ---------------------------------------------------------------------------

namespace {
constexpr const char16_t *kNoMessagesForLine = u"No messages for this line.";
constexpr int kPlaceholderImage = 2;

// Line gives false here because fill compares line numbers itself. Main goes by a flag of the
// record and not by its type, so one error can be on both the Main and the Errors page.
bool belongs(KyMessageListModel::Kind kind, const msginfoclass &m)
{
    switch (kind) {
    case KyMessageListModel::Kind::Main: return m.onMainPage != 0;
    case KyMessageListModel::Kind::Errors: return m.type == msginfoclass::TYPE_ERROR;
    case KyMessageListModel::Kind::Warnings: return m.type == msginfoclass::TYPE_WARNING;
    case KyMessageListModel::Kind::Line: return false;
    }
    return false;
}
} // namespace

KyMessageListModel::KyMessageListModel(Kind kind, QObject *parent) : QAbstractTableModel(parent), m_kind(kind) {}

void KyMessageListModel::clear()
{
    beginResetModel();
    // The swap gives the memory back, which m_rows.clear() would keep.
    std::vector<uint32_t>().swap(m_rows);
    m_doc = nullptr;
    m_line = -1;
    endResetModel();
}

int64_t KyMessageListModel::fill(fileinfoclass *doc, int64_t line)
{
    beginResetModel();
    m_rows.clear();
    m_doc = doc;
    m_line = line;
    int64_t records = 0;
    if (doc && doc->messages) {
        const uint64_t n = doc->messages->size();
        m_rows.reserve(m_kind == Kind::Main ? n : 0);
        // The second bound keeps a real position from equalling kNoRecord and makes the cast to 32
        // bits lossless.
        for (uint64_t i = 0; i < n && i < kNoRecord; ++i) {
            const msginfoclass *m = doc->messages->at(i);
            if (!m) continue;
            if (m_kind == Kind::Line ? m->line == line : belongs(m_kind, *m)) m_rows.push_back(uint32_t(i));
        }
        m_rows.shrink_to_fit();
        records = int64_t(m_rows.size());
    }
    // The placeholder is not counted: a Line page without a match has one row and returns 0.
    // Without a document it stays empty.
    if (m_kind == Kind::Line && records == 0 && doc) m_rows.push_back(kNoRecord);
    endResetModel();
    return records;
}

msginfoclass *KyMessageListModel::record(int row) const
{
    if (!m_doc || !m_doc->messages || row < 0 || size_t(row) >= m_rows.size()) return nullptr;
    const uint32_t i = m_rows[size_t(row)];
    return i == kNoRecord || i >= m_doc->messages->size() ? nullptr : m_doc->messages->at(i);
}

int KyMessageListModel::rowOf(const msginfoclass *message) const
{
    // Without this test a null message would match the placeholder row, whose record is null too.
    if (!message) return -1;
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (record(int(r)) == message) return int(r);
    return -1;
}

void KyMessageListModel::sortBy(int32_t word)
{
    using namespace KyResultsSort;
    if (!m_doc || m_rows.size() < 2 || !(word & MSG_SORTED)) return;
    // The Line page shows a built text; those are made once into one buffer.
    const bool byText = !(word & (MSG_BY_TYPE | MSG_BY_LINE)) && (word & MSG_BY_TEXT);
    std::u16string shownTexts;
    std::vector<size_t> shownEnds;
    if (byText && m_kind == Kind::Line) {
        // Holds the end of each row's text in the shared buffer. Texts of 2, 0 and 3 characters
        // give ends 2, 2, 5, so row 2 is the 3 characters from offset 2. A row without a record
        // repeats the previous end and reads as empty. Views into the buffer are taken after it is
        // complete, since an append may move it.
        shownEnds.reserve(m_rows.size());
        for (size_t r = 0; r < m_rows.size(); ++r) {
            if (const msginfoclass *m = record(int(r))) {
                StrStore shown;
                m->getMessageExportText(shown, false);
                shownTexts.append(shown.c_str(), shown.length());
            }
            shownEnds.push_back(shownTexts.size());
        }
    }
    const std::vector<uint32_t> order = messageOrder(m_rows.size(), word, [&](size_t r) {
        MessageSortSource s;
        const msginfoclass *m = record(int(r));
        if (!m) return s;
        s.type = std::u16string_view(m->typeName.c_str(), m->typeName.length());
        s.line = std::u16string_view(m->lineText.c_str(), m->lineText.length());
        s.number = m->number;
        if (!shownEnds.empty()) {
            const size_t from = r ? shownEnds[r - 1] : 0;
            s.text = std::u16string_view(shownTexts).substr(from, shownEnds[r] - from);
        } else if (byText) {
            s.text = std::u16string_view(m->text.c_str(), m->text.length());
        }
        return s;
    });
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken before the rows move, so that the current row and the selection follow their messages.
    const QModelIndexList before = persistentIndexList();
    std::vector<uint32_t> sorted(m_rows.size());
    std::vector<int> newRow(m_rows.size());
    // order maps new rows to old ones, newRow the reverse. Order 2, 0, 1 puts old row 2 first and
    // gives newRow 1, 2, 0.
    for (size_t r = 0; r < order.size(); ++r) {
        sorted[r] = m_rows[order[r]];
        newRow[order[r]] = int(r);
    }
    m_rows.swap(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after.push_back(index(newRow[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int KyMessageListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int KyMessageListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

// The caller has checked that i is kNoRecord or inside the array; m_doc is not tested here.
QString KyMessageListModel::text(uint32_t i, int column) const
{
    if (i == kNoRecord) {
        switch (column) {
        case ColType: return QStringLiteral("Message");
        case ColLine: return QString::number(m_line);
        default: return toQString(kNoMessagesForLine);
        }
    }
    const msginfoclass *m = m_doc->messages->at(i);
    if (!m) return QString();
    switch (column) {
    case ColType: return toQString(m->typeName);
    case ColLine: return toQString(m->lineText);
    default:
        if (m_kind == Kind::Line) {
            StrStore shown;
            return toQString(m->getMessageExportText(shown, false));
        }
        return toQString(m->text);
    }
}

QVariant KyMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_doc || size_t(index.row()) >= m_rows.size()) return {};
    const uint32_t i = m_rows[size_t(index.row())];
    // An array that has shrunk since the fill gives empty data here instead of a read past its
    // end.
    if (i != kNoRecord && (!m_doc->messages || i >= m_doc->messages->size())) return {};
    switch (role) {
    case Qt::DisplayRole: return text(i, index.column());
    case Qt::DecorationRole: {
        if (index.column() != ColType) return {};
        // The record is used without a null test because fill leaves null records out of the rows.
        const int image = i == kNoRecord ? kPlaceholderImage : m_doc->messages->at(i)->imageIndex;
        return image >= 0 ? QVariant(KyResultsIcons::severity(image)) : QVariant();
    }
    case RecordRole: return QVariant::fromValue(static_cast<void *>(record(index.row())));
    // Each column's tip is the message text, so a cut-off message can be read from the Type or
    // Line cell too.
    case Qt::ToolTipRole: return showToolTips ? QVariant(text(i, ColMessage)) : QVariant();
    default: return {};
    }
}

QVariant KyMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case ColType: return QStringLiteral("Type");
    case ColLine: return QStringLiteral("Line");
    case ColMessage: return QStringLiteral("Message");
    default: return {};
    }
}

Qt::ItemFlags KyMessageListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}
