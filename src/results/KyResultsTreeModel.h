#pragma once
// KyResultsTreeModel: one of the three message trees (Grouped, Accessibility,
// CSS): a root node per category entry of the document and, below it, the
// category's messages of the tree's kind as indexes into the message array.
// Each node answers its text as a small HTML subset in HtmlRole (bold, font
// colour, images by index) that KyHtmlItemDelegate draws; message texts are
// escaped when asked for, never stored.
//
// A root's severity square shows its most severe message; "<b>No messages
// here</b>" stands alone in an empty tree.  Only message nodes carry a record.
#include <QAbstractItemModel>
#include <QStyledItemDelegate>

#include <cstdint>
#include <vector>

class fileinfoclass;
class msginfoclass;
class StrStoreEx_WithIntOptions_Unlimited;

class KyResultsTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { Grouped = 0, Accessibility = 1, Css = 2 };
    static constexpr int RecordRole = Qt::UserRole + 1;
    static constexpr int HtmlRole = Qt::UserRole + 2;

    explicit KyResultsTreeModel(Kind kind, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    fileinfoclass *document() const { return m_doc; }
    void clear();
    // Fills from the document's message array and categories (read already).
    // coloredSquares: the severity squares as coloured text (a non-standard
    // screen density) instead of images by index.
    void fill(fileinfoclass *doc, bool coloredSquares);

    msginfoclass *record(const QModelIndex &index) const;
    QModelIndex indexOf(const msginfoclass *message) const;
    // The severity prefix of one image index (empty for an unknown index).
    static QString square(int imageIndex, bool colored);
    // A root's text: the square of its severity and the category's display text.
    QString html(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A message's text as its node's tool tip.
    bool showToolTips = false;

private:
    struct Root {
        const StrStoreEx_WithIntOptions_Unlimited *entry = nullptr; // null: the "No messages here" node
        int severity = -1;                                          // -1 nothing yet, else 0 (error) .. 3
        std::vector<uint32_t> children;
    };
    Kind m_kind;
    fileinfoclass *m_doc = nullptr;
    bool m_colored = false;
    std::vector<Root> m_roots;
};

// Draws a node's HtmlRole text: <b>, <font color="...">, <img src="idx:N">
// (a severity image) and the entities the escaping writes.
class KyHtmlItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // One drawn run of the subset: text in a weight and colour, or an image.
    struct Run {
        QString text;
        bool bold = false;
        QString color; // empty: the view's text colour
        int image = -1;
    };
    static std::vector<Run> parse(const QString &html);
};
