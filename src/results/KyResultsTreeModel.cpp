/*
 * Presents a document's messages as a two-level tree, categories above their messages, and draws
 * each node from a small HTML subset. fill picks the categories of one kind and stores message
 * indexes under them; the other model methods only read that state. A root's index carries the
 * internal id 0 and a message's carries its root's row plus 1, which is how parent and record find
 * their way back. The delegate fetches the markup through HtmlRole, and parse splits it into
 * styled runs that paint draws and sizeHint measures. The model keeps plain pointers into the
 * document, so it must be cleared or refilled before that data goes away.
 */
#include "results/KyResultsTreeModel.h"

#include <QApplication>
#include <QPainter>

#include <unordered_map>

#include "app/fileinfoclass.h"
#include "base/strings/KyStuffText.h"
#include "base/text/StrStoreEx.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/msginfoclass.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsSort.h"

namespace {
constexpr int kNoSeverityImage = 4;
// Indexed by int(Kind), so the order here must match the enum.
constexpr int kCategoryKindBits[] = {msginfoclass::CAT_GROUPED, msginfoclass::CAT_ACCESSIBILITY, msginfoclass::CAT_CSS};
constexpr int kCategoryKindsOption = 3;
constexpr quintptr kRootId = 0;

// The grouped tree takes messages with neither flag. A message carrying both flags appears in the
// accessibility tree and in the CSS tree.
bool messageInTree(KyResultsTreeModel::Kind kind, const msginfoclass &m)
{
    switch (kind) {
    case KyResultsTreeModel::Kind::Grouped:
        return !(m.flags & (msginfoclass::FLAG_CSS | msginfoclass::FLAG_ACCESSIBILITY));
    case KyResultsTreeModel::Kind::Accessibility: return (m.flags & msginfoclass::FLAG_ACCESSIBILITY) != 0;
    case KyResultsTreeModel::Kind::Css: return (m.flags & msginfoclass::FLAG_CSS) != 0;
    }
    return false;
}

// Message text goes into markup that parse reads, so a "<" in it must be escaped or it would be
// taken for the start of a tag.
QString escaped(const StrStore &text)
{
    StrStore out;
    KyStuff::replaceHTMLSpecialCharsEx(out, text.c_str(), nullptr, KyStuff::ESCAPE_KEEP_QUOT);
    return toQString(out);
}
} // namespace

KyResultsTreeModel::KyResultsTreeModel(Kind kind, QObject *parent) : QAbstractItemModel(parent), m_kind(kind) {}

// The markup ends in a space that separates the square from the text. In the coloured form an
// index outside 0 to 4 gives an empty string, so the text stands alone.
QString KyResultsTreeModel::square(int imageIndex, bool colored)
{
    if (!colored) return QStringLiteral("<img src=\"idx:%1\"> ").arg(imageIndex);
    static const char *const colors[] = {"#e60000", "#ffff00", "#0000ff", "#00e600", "#c0c0c0"};
    if (imageIndex < 0 || imageIndex > kNoSeverityImage) return QString();
    return QStringLiteral("<font color=\"%1\">\u25A0</font> ").arg(QLatin1String(colors[imageIndex]));
}

void KyResultsTreeModel::clear()
{
    beginResetModel();
    // Swapping with an empty vector gives the memory back, whereas the clear() in fill may keep it
    // for the next rows.
    std::vector<Root>().swap(m_roots);
    m_doc = nullptr;
    endResetModel();
}

void KyResultsTreeModel::fill(fileinfoclass *doc, bool coloredSquares)
{
    beginResetModel();
    m_roots.clear();
    m_doc = doc;
    m_colored = coloredSquares;
    const int kindBit = kCategoryKindBits[int(m_kind)];
    std::unordered_map<std::u16string, int> rootOf;
    // The keys are views into the messages' own category texts, so the messages must not change
    // while the map is in use.
    std::unordered_map<std::u16string_view, int> rootOfExact;
    if (doc && doc->messageCategories) {
        for (uint64_t c = 0; c < doc->messageCategories->size(); ++c) {
            const StrStoreEx_WithIntOptions_Unlimited *entry = doc->messageCategories->at(c);
            if (!entry || entry->options.size() <= uint64_t(kCategoryKindsOption) ||
                !(entry->options[kCategoryKindsOption] & kindBit))
                continue;
            // The root's row is read from the size before the push below, so these two lines must
            // stay in this order. If two categories fold to the same text, the first keeps the
            // messages and the second stays without children.
            rootOf.emplace(KyResultsSort::fold(entry->c_str(), entry->length()), int(m_roots.size()));
            m_roots.push_back(Root{entry, -1, {}});
        }
    }
    if (doc && doc->messages && !m_roots.empty()) {
        // Positions are stored as 32-bit numbers, and the loop stops short of the reserved value
        // kNoRecord.
        for (uint64_t i = 0; i < doc->messages->size() && i < KyMessageListModel::kNoRecord; ++i) {
            const msginfoclass *m = doc->messages->at(i);
            if (!m || m->category.isEmpty() || !messageInTree(m_kind, *m)) continue;
            // Most messages share a few categories: their exact texts find the root without folding.
            const std::u16string_view exact(m->category.c_str(), m->category.length());
            auto known = rootOfExact.find(exact);
            if (known == rootOfExact.end()) {
                const auto it = rootOf.find(KyResultsSort::fold(m->category.c_str(), m->category.length()));
                // A miss is remembered as -1 too, so an unknown category is folded and looked up
                // once per exact spelling.
                known = rootOfExact.emplace(exact, it == rootOf.end() ? -1 : it->second).first;
            }
            if (known->second < 0) continue; // its category has no root in this tree
            Root &root = m_roots[size_t(known->second)];
            root.children.push_back(uint32_t(i));
            // The lowest image index among the children becomes the category's severity: children
            // with 2, 0 and 1 give 0. Negative indexes are ignored, and a root without any other
            // stays at -1 and shows no square.
            if (m->imageIndex >= 0 && (root.severity < 0 || m->imageIndex < root.severity))
                root.severity = m->imageIndex;
        }
    }
    // With a document but no matching category, one root without an entry stands in as the "No
    // messages here" line. Without a document the tree stays empty.
    if (m_roots.empty() && doc) m_roots.push_back(Root{nullptr, kNoSeverityImage, {}});
    endResetModel();
}

// Returns null for category rows, and the bounds checks do the same for an index that no longer
// fits the rows or the message list.
msginfoclass *KyResultsTreeModel::record(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == kRootId || !m_doc || !m_doc->messages) return nullptr;
    const size_t r = size_t(index.internalId() - 1);
    if (r >= m_roots.size() || size_t(index.row()) >= m_roots[r].children.size()) return nullptr;
    const uint32_t i = m_roots[r].children[size_t(index.row())];
    return i < m_doc->messages->size() ? m_doc->messages->at(i) : nullptr;
}

// Searches the children one by one, so the cost grows with the number of messages. A message whose
// category has no root in this tree gives an invalid index.
QModelIndex KyResultsTreeModel::indexOf(const msginfoclass *message) const
{
    if (!message || !m_doc || !m_doc->messages) return {};
    for (size_t r = 0; r < m_roots.size(); ++r)
        for (size_t k = 0; k < m_roots[r].children.size(); ++k)
            if (m_doc->messages->at(m_roots[r].children[k]) == message) return createIndex(int(k), 0, quintptr(r + 1));
    return {};
}

QString KyResultsTreeModel::html(const QModelIndex &index) const
{
    if (!index.isValid()) return QString();
    if (index.internalId() == kRootId) {
        if (size_t(index.row()) >= m_roots.size()) return QString();
        const Root &root = m_roots[size_t(index.row())];
        if (!root.entry) return square(kNoSeverityImage, m_colored) + QStringLiteral("<b>No messages here</b>");
        // Option 0 of the category is inserted without escaping, so tags of the subset inside it
        // take effect; DisplayRole returns the entry's own text instead.
        const QString display = toQString(root.entry->getStringOption_NoNull(0));
        return root.severity >= 0 ? square(root.severity, m_colored) + display : display;
    }
    const msginfoclass *m = record(index);
    return m ? square(m->imageIndex, m_colored) + escaped(m->text) : QString();
}

QModelIndex KyResultsTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return size_t(row) < m_roots.size() ? createIndex(row, 0, kRootId) : QModelIndex();
    if (parent.internalId() != kRootId || size_t(parent.row()) >= m_roots.size()) return {};
    if (size_t(row) >= m_roots[size_t(parent.row())].children.size()) return {};
    // The second message under the third root gets row 1 and id 3; parent() turns that id back
    // into row 2.
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex KyResultsTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kRootId) return {};
    return createIndex(int(child.internalId() - 1), 0, kRootId);
}

int KyResultsTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) return int(m_roots.size());
    // Only roots have children; a message node reports 0 rows.
    if (parent.internalId() != kRootId || size_t(parent.row()) >= m_roots.size()) return 0;
    return int(m_roots[size_t(parent.row())].children.size());
}

int KyResultsTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant KyResultsTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid()) return {};
    switch (role) {
    case HtmlRole: return html(index);
    case Qt::DisplayRole: {
        if (const msginfoclass *m = record(index)) return toQString(m->text);
        if (index.internalId() != kRootId || size_t(index.row()) >= m_roots.size()) return {};
        const Root &root = m_roots[size_t(index.row())];
        return root.entry ? toQString(*root.entry) : QStringLiteral("No messages here");
    }
    // A category row yields a null pointer inside a valid variant, so readers must test the
    // pointer, not the variant.
    case RecordRole: return QVariant::fromValue(static_cast<void *>(record(index)));
    case Qt::ToolTipRole: {
        const msginfoclass *m = showToolTips ? record(index) : nullptr;
        return m ? QVariant(toQString(m->text)) : QVariant();
    }
    default: return {};
    }
}

Qt::ItemFlags KyResultsTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // Message nodes are leaves: the view need not ask them for children.
    const Qt::ItemFlags leaf = index.internalId() == kRootId ? Qt::NoItemFlags : Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | leaf;
}

// ---------------------------------------------------------------------------
// the HTML subset

std::vector<KyHtmlItemDelegate::Run> KyHtmlItemDelegate::parse(const QString &html)
{
    std::vector<Run> runs;
    bool bold = false;
    QStringList colors;
    QString text;
    // Ends the current run with the style in force, so it must be called before bold or the colour
    // changes. Empty text adds no run.
    auto flush = [&] {
        if (text.isEmpty()) return;
        runs.push_back(Run{text, bold, colors.isEmpty() ? QString() : colors.back(), -1});
        text.clear();
    };
    static const std::pair<const char *, QChar> entities[] = {{"&amp;", u'&'},  {"&lt;", u'<'},   {"&gt;", u'>'},
                                                              {"&quot;", u'"'}, {"&#39;", u'\''}, {"&apos;", u'\''}};
    // For <font color="#e60000">X</font> Bad this gives a run "X" in #e60000 and a run " Bad" with
    // no colour.
    for (qsizetype i = 0; i < html.size();) {
        const QChar c = html[i];
        if (c == u'&') {
            bool matched = false;
            for (const auto &[name, ch] : entities) {
                const QLatin1String e(name);
                if (html.mid(i, e.size()) == e) {
                    text += ch;
                    // Stepping past the whole entity keeps its result from being read again:
                    // "&amp;lt;" becomes the text "&lt;", not "<".
                    i += e.size();
                    matched = true;
                    break;
                }
            }
            // An ampersand that starts none of the listed entities is kept as plain text.
            if (!matched) text += html[i++];
            continue;
        }
        if (c != u'<') {
            text += c;
            ++i;
            continue;
        }
        const qsizetype end = html.indexOf(u'>', i);
        // A "<" that is never closed is shown literally, together with everything after it.
        if (end < 0) {
            text += html.mid(i);
            break;
        }
        const QString tag = html.mid(i + 1, end - i - 1);
        i = end + 1;
        if (tag.compare(u"b", Qt::CaseInsensitive) == 0 || tag.compare(u"/b", Qt::CaseInsensitive) == 0) {
            flush();
            // Bold is a flag rather than a depth, so one closing tag ends it however many were
            // opened.
            bold = !tag.startsWith(u'/');
        } else if (tag.startsWith(u"font ", Qt::CaseInsensitive)) {
            flush();
            const qsizetype q = tag.indexOf(u'"');
            const qsizetype q2 = q < 0 ? -1 : tag.indexOf(u'"', q + 1);
            // The first quoted value in the tag is taken as the colour. A tag without one still
            // pushes an empty entry, so that its closing tag does not remove an outer colour.
            colors.push_back(q2 > q ? tag.mid(q + 1, q2 - q - 1) : QString());
        } else if (tag.compare(u"/font", Qt::CaseInsensitive) == 0) {
            flush();
            if (!colors.isEmpty()) colors.pop_back();
        } else if (tag.startsWith(u"img ", Qt::CaseInsensitive)) {
            flush();
            const qsizetype at = tag.indexOf(u"idx:");
            bool ok = false;
            // From src="idx:2" the text after "idx:" is cut at the quote, giving 2. If no number
            // can be read, the tag adds no run.
            const int image = at < 0 ? -1 : tag.mid(at + 4).section(u'"', 0, 0).toInt(&ok);
            if (ok) runs.push_back(Run{QString(), false, QString(), image});
        }
        // Any other tag is not part of the subset and draws nothing.
    }
    flush();
    return runs;
}

void KyHtmlItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The style then draws only the item's background and decoration; leaving the text in would
    // paint the plain text beneath the runs.
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor normal = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The clip, font and pen set below are undone by restore(), so they do not leak into the next
    // item.
    painter->save();
    painter->setClipRect(r);
    int x = r.left() + 2;
    const int iconSize = option.fontMetrics.height();
    for (const Run &run : parse(index.data(KyResultsTreeModel::HtmlRole).toString())) {
        if (run.image >= 0) {
            KyResultsIcons::severity(run.image).paint(
                painter, QRect(x, r.top() + (r.height() - iconSize) / 2, iconSize, iconSize));
            x += iconSize;
            continue;
        }
        QFont f = option.font;
        f.setBold(run.bold);
        painter->setFont(f);
        // A selected row ignores the run colours so that its text stays readable on the highlight.
        // A colour name Qt cannot read also falls back to the normal colour.
        const QColor color = run.color.isEmpty() || selected ? normal : QColor(run.color);
        painter->setPen(color.isValid() ? color : normal);
        const QFontMetrics fm(f);
        painter->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::TextSingleLine,
                          run.text);
        x += fm.horizontalAdvance(run.text);
        if (x > r.right()) break;
    }
    painter->restore();
}

QSize KyHtmlItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Must mirror paint: 2 pixels on the left, as there, and 2 spare on the right, icons as wide
    // as the font is high, and bold runs measured in bold. If the two drift apart, rows get
    // clipped or too wide.
    int width = 4;
    for (const Run &run : parse(index.data(KyResultsTreeModel::HtmlRole).toString())) {
        if (run.image >= 0) {
            width += option.fontMetrics.height();
            continue;
        }
        QFont f = option.font;
        f.setBold(run.bold);
        width += QFontMetrics(f).horizontalAdvance(run.text);
    }
    return QSize(width, option.fontMetrics.height() + 4);
}
