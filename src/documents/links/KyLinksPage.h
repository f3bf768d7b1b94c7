#pragma once
// KyLinksPage: the Links tab's list over a KyLinksModel, its information
// labels, the status-bar summary, the tab image and the sort clicks.  It is
// a child of the list view it fills; the list view's tag (the document it
// shows) is kept here.  What it needs of the main and results windows comes
// through Hooks, so this layer never reaches up.  GUI thread only.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTreeView>

#include <cstdint>
#include <functional>

#include "documents/links/KyLinksModel.h"

class fileinfoclass;

class KyLinksPage : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Enables the check and stop commands.
        std::function<void()> updateLinkCheckButtons;
        // The results message panel for the list: true when it took the
        // list's place (the document has no result).
        std::function<bool(QTreeView *, fileinfoclass *)> updateMessagePanel;
        // The Links tab's image (KyLinksModel::Image).
        std::function<void(int)> setSheetImage;
        // The Message Window's text for a selected link's comment.
        std::function<void(const QString &)> setMessageWindowText;
    };

    // updateLinksResults flags and results.
    static constexpr unsigned FILL_FORCE = 0x2;
    static constexpr int FILLED = 0, NO_RESULT = 1, ALREADY_SHOWN = 2;
    // updateResults_LinksSheetImageIndex flags: set the tab's image; count the links again first;
    // with the recount, a pull while a check runs (settled records are not read again).
    static constexpr unsigned IMAGE_SET = 0x1, IMAGE_RECOUNT = 0x2, IMAGE_WHILE_CHECKING = 0x4;
    // SortLinks flags: a click on the column (its next sort order).
    static constexpr unsigned SORT_CLICK = 0x1;
    // The link counts fileinfoclass::getInteger gives.
    static constexpr int COUNT_LINKS = 4, COUNT_GOOD = 32, COUNT_BAD = 64, COUNT_NOT_CHECKED = 128,
                         COUNT_WARNINGS = 1024;
    // Row counts above which the page says it is busy.
    static constexpr int kBusyClearRows = 1001;
    static constexpr uint64_t kBusyFillLinks = 200;
    static constexpr uint64_t kManyLinks = 500;
    static constexpr int kCommentWidth = 600;

    static KyLinksPage *attach(QTreeView *list, QLabel *linkLabel, QLabel *absoluteLabel, Hooks hooks);
    // The page of a list view; null when none is attached.
    static KyLinksPage *of(const QObject *list);

    QTreeView *list() const { return m_list; }
    KyLinksModel *model() const { return m_model; }
    fileinfoclass *shownDocument() const { return m_shown; }
    Hooks &hooks() { return m_hooks; }

    int updateLinksResults(fileinfoclass *doc, unsigned flags);
    // Forgets a document (its records are going): the list empties.
    void clearDocument(fileinfoclass *doc);
    void updateStatusBar_Links(fileinfoclass *doc) const;
    void updateResults_LinksSheetImageIndex(fileinfoclass *doc, unsigned flags);
    int SortLinks(fileinfoclass *doc, int column, unsigned flags);
    // The selected row's labels, Message Window text and summary.
    void selectItem(fileinfoclass *doc);
    // The occurrence of the current row when it is selected; null otherwise
    // (the list takes a current row on focus without the user choosing it).
    EditorLinkStore_Loc *currentOccurrence() const;
    // The selected rows' absolute URLs, decoded, one per line.
    QString selectedAbsoluteUrls() const;

    // The decoded absolute URL the labels and the clipboard show.
    static QString decodedAbsolute(const EditorLinkStore_Main &m);
    // The status-bar summary text; empty when the counters are not built.
    static QString summaryText(const fileinfoclass *doc, bool stillChecking);
    // Run-wide: a tip about many links has been shown.
    static bool tipShown;

private:
    KyLinksPage(QTreeView *list, QLabel *linkLabel, QLabel *absoluteLabel, Hooks hooks);
    void clearRows();

    QPointer<QTreeView> m_list;
    QPointer<QLabel> m_linkLabel, m_absoluteLabel;
    KyLinksModel *m_model = nullptr;
    fileinfoclass *m_shown = nullptr;
    // Sizes the text columns to what they show, once per burst of changes;
    // a fresh fill may narrow them, a status change only widens.
    void scheduleFit(bool mayNarrow);
    void fitColumns();
    bool m_fitPending = false, m_fitMayNarrow = false;
    Hooks m_hooks;
};
