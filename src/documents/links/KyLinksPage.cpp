// The Links tab: filling its list from a document's occurrence array, the
// summary, the tab image, sorting and the selected link's labels.
#include "documents/links/KyLinksPage.h"
#include "documents/KyDocuments.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include "app/controls/WindowControl.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/tips/KyTips.h"

// Shows a document's link occurrences in a tree view and keeps the status bar, the tab image and
// the selected link's labels in step with them. updateLinksResults drives a fill: it empties the
// list, has KyDocuments build and count the occurrence array, hands that array to the model and
// only then records the document in m_shown. SortLinks and clearDocument compare against m_shown,
// so a document that is not on show cannot disturb the rows. Model signals do not resize columns
// directly; they queue one fit for the next turn of the event loop.
bool KyLinksPage::tipShown = false;

namespace {

// The widest a fitted column may be in a narrow list.
constexpr int kFitMinimumCap = 160;
constexpr unsigned STATUS_KIND_4 = 4, STATUS_KIND_8 = 8, STATUS_KIND_0 = 0, STATUS_KIND_28 = 0x28;
// updateLinkArray flags: read the engine's results again and count, counted or not.
constexpr unsigned UPDATE_LINKS_RECOUNT = 0x3;

// Both tips spell out 500 as text, so they must be edited together with kManyLinks.
const char16_t *const kOnlyBadTip =
    u"Because there are more than 500 links, only the known bad links will be shown. This is to improve "
    u"performance when populating the link list.\n\nTo change this so that all links are shown: 1) go to the Links "
    u"tab in the Results Window, 2) right-click to show the context menu, and 3) uncheck the 'Links->Show Only Bad "
    u"Links When >500' option. Note that showing too many links could cause performance issues.";
const char16_t *const kManyLinksTip =
    u"There are more than 500 links that will be shown. This could create a slow-down while the list is populated "
    u"with all the links.\n\nTo improve performance and show only the known bad links: 1) go to the Links tab in the "
    u"Results Window, 2) right-click to show the context menu, and 3) check the 'Links->Show Only Bad Links When "
    u">500' option.";

void status(const QString &text, unsigned kind)
{
    // The converted string is a temporary that lives until this statement ends, so the pointer
    // passed is valid only during the call.
    if (gMainForm) gMainForm->setStatusBarText(text.toStdU16String().c_str(), kind);
}

interfaceclass *settings() { return prg ? prg->iface : nullptr; }

int counterOf(const fileinfoclass *doc, EditorLinkCounter c)
{
    // The counters live in the options store of the occurrence array. A missing array, a missing
    // store or one too short for the index reads as 0, so callers cannot tell "not counted" from
    // "none" without checking LINKCOUNTER_BUILT.
    const IntStoreW *o = doc->linkOccurrences ? doc->linkOccurrences->options : nullptr;
    return o && o->size() > uint64_t(c) ? (*o)[c] : 0;
}

QString plural(const char *word, int64_t n)
{
    // Only exactly 1 stays singular: 0 gives "links", 1 gives "link".
    return QString::fromLatin1(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

KyLinksPage::KyLinksPage(QTreeView *list, QLabel *linkLabel, QLabel *absoluteLabel, Hooks hooks)
    : QObject(list), m_list(list), m_linkLabel(linkLabel), m_absoluteLabel(absoluteLabel), m_hooks(std::move(hooks))
{
    // of() finds the page by this name among the list's direct children, so the name here and the
    // one there must match.
    setObjectName(QStringLiteral("KyLinksPage"));
    m_model = new KyLinksModel(this);
    // Read before setModel replaces it. Qt does not delete a view's former model, so it is freed
    // here, but only when the list is its parent; a model owned elsewhere is left alone.
    QAbstractItemModel *old = list->model();
    list->setModel(m_model);
    if (old && old->parent() == list) old->deleteLater();
    // Lets the view measure one row instead of every row, which counts with up to MAX_ROWS of
    // them.
    list->setUniformRowHeights(true);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { scheduleFit(true); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { scheduleFit(true); });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { scheduleFit(false); });
    for (QLabel *l : {linkLabel, absoluteLabel}) {
        // Document and server text is never markup.
        if (l) l->setTextFormat(Qt::PlainText);
    }
}

void KyLinksPage::scheduleFit(bool mayNarrow)
{
    // The permission to narrow accumulates over a burst: a reset followed by ten status changes
    // still ends in one fit that may narrow.
    m_fitMayNarrow = m_fitMayNarrow || mayNarrow;
    if (m_fitPending) return;
    m_fitPending = true;
    // With this page as context object, the timer call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { fitColumns(); });
}

void KyLinksPage::fitColumns()
{
    // Both flags are reset before the empty-list return below; otherwise a fit on an empty list
    // would leave m_fitPending set and block every later one.
    m_fitPending = false;
    const bool mayNarrow = m_fitMayNarrow;
    m_fitMayNarrow = false;
    if (m_model->rowCount() == 0) return;
    // Within reason: no column takes more than this share of the list.
    const int widest = std::max(m_list->viewport()->width() * 2 / 5, kFitMinimumCap);
    for (int c : {KyLinksModel::COL_LINK, KyLinksModel::COL_ABSOLUTE_URL, KyLinksModel::COL_STATUS}) {
        if (m_list->isColumnHidden(c)) continue;
        const QAbstractItemView *items = m_list; // the tree view keeps its override protected
        const int content = std::max(items->sizeHintForColumn(c), m_list->header()->sectionSizeHint(c));
        // A viewport 1000 pixels wide caps a column at 400, so content of 550 gets 400. At 300
        // pixels the share is only 120, and kFitMinimumCap raises the cap to 160.
        const int width = std::min(content, widest);
        // Without mayNarrow a column only grows, so rows whose status changes during a check do
        // not make the columns jump back and forth.
        if (width > m_list->columnWidth(c) || (mayNarrow && width != m_list->columnWidth(c)))
            m_list->setColumnWidth(c, width);
    }
}

KyLinksPage *KyLinksPage::attach(QTreeView *list, QLabel *linkLabel, QLabel *absoluteLabel, Hooks hooks)
{
    if (!list) return nullptr;
    // A second attach for the same list returns the existing page; the labels and hooks passed
    // that time are not used.
    if (KyLinksPage *p = of(list)) return p;
    return new KyLinksPage(list, linkLabel, absoluteLabel, std::move(hooks));
}

KyLinksPage *KyLinksPage::of(const QObject *list)
{
    return list ? list->findChild<KyLinksPage *>(QStringLiteral("KyLinksPage"), Qt::FindDirectChildrenOnly) : nullptr;
}

void KyLinksPage::clearRows()
{
    // Counts rows shown, not links in the document, so it never exceeds MAX_ROWS.
    const int rows = m_model->rowCount();
    if (rows >= kBusyClearRows) {
        WindowControl busy(WindowControl::SAVE_CURSOR);
        busy.setBusyCursor();
        status(QStringLiteral("Clearing %1 links in the 'Links' tab... this could take awhile...").arg(rows),
               STATUS_KIND_8);
        m_model->clear();
    } else {
        m_model->clear();
    }
}

void KyLinksPage::clearDocument(fileinfoclass *doc)
{
    // Null clears whatever is shown; a document other than the shown one leaves the list
    // untouched.
    if (doc && m_shown != doc) return;
    m_model->clear();
    m_shown = nullptr;
    if (m_linkLabel) m_linkLabel->setText(QStringLiteral("NA"));
    if (m_absoluteLabel) m_absoluteLabel->setText(QStringLiteral("NA"));
}

int KyLinksPage::updateLinksResults(fileinfoclass *doc, unsigned flags)
{
    // Dropping the tag makes the test below fail, so the same document is filled again.
    if (flags & FILL_FORCE) m_shown = nullptr;
    // Returns before any hook, label or row is touched. A null document never matches, so passing
    // null goes on to empty the list.
    if (doc && m_shown == doc) return ALREADY_SHOWN;
    if (m_hooks.updateLinkCheckButtons) m_hooks.updateLinkCheckButtons();
    m_list->setUpdatesEnabled(false);
    // A destructor turns painting back on for every way out, including the early return and the
    // exception fill throws on a null occurrence.
    struct EndUpdate {
        QTreeView *list;
        ~EndUpdate()
        {
            if (list) list->setUpdatesEnabled(true);
        }
    } endUpdate{m_list};
    clearRows();
    if (m_linkLabel) m_linkLabel->setText(QStringLiteral("NA"));
    if (m_absoluteLabel) m_absoluteLabel->setText(QStringLiteral("NA"));
    // Stays null until the fill has finished, so after an early return or an exception the next
    // call does not answer ALREADY_SHOWN for a list that was never filled.
    m_shown = nullptr;
    // Runs before the result check because the panel also has to learn about a null document or
    // one without a result.
    if (m_hooks.updateMessagePanel) m_hooks.updateMessagePanel(m_list, doc);
    if (!doc || doc->resultHandle < 0) return NO_RESULT;

    WindowControl busy(doc->linkCount > kBusyFillLinks ? WindowControl::SAVE_CURSOR : 0);
    busy.setBusyCursor();
    // The order matters: the array has to be built before it is counted, and counted before the
    // fill and the summary read it.
    KyDocuments::buildLinkArray(*doc);
    KyDocuments::updateLinkArray(doc->linkOccurrences, 1);

    interfaceclass *i = settings();
    // The option takes effect only above the threshold: 500 links are all listed, 501 with the
    // option on list only the bad ones and the warnings that pass the model's filter.
    const bool onlyBad = i && (i->Flags4 & interfaceclass::Flags4Bits::SHOW_ONLY_BAD_LINKS) &&
                         doc->linkCount > kManyLinks;
    if (!tipShown && i && (i->TipFlags & interfaceclass::TipFlagsBits::MANY_LINKS)) {
        if (onlyBad || doc->linkCount > kManyLinks) {
            // Once the list is filled: shown now, the tip would sit unpainted and
            // unanswerable until the fill and the rest of the validation are done.
            const char16_t *text = onlyBad ? kOnlyBadTip : kManyLinksTip;
            // The settings are fetched again when the timer fires, since they may be gone by then.
            // The captured text points to a string literal, so it outlives this call.
            QTimer::singleShot(0, m_list, [text] {
                if (interfaceclass *s = settings())
                    showTipOnForm(nullptr, text, &s->TipFlags, interfaceclass::TipFlagsBits::MANY_LINKS, 0);
            });
            // Set when the tip is queued, not when it appears; being static, it covers every page
            // for the rest of the run.
            tipShown = true;
        }
    }
    if (doc->linkCount > kManyLinks && !onlyBad) {
        status(QStringLiteral("Populating %1 links... this could take awhile...").arg(qulonglong(doc->linkCount)),
               STATUS_KIND_28);
        if (tipShown && busy.savedCursor()) QGuiApplication::changeOverrideCursor(*busy.savedCursor());
    }
    // The document's own sort word is passed, so an order chosen earlier survives switching
    // between documents.
    const KyLinksModel::FillResult filled = m_model->fill(doc->linkOccurrences, doc->linkCount, onlyBad,
                                                          uint32_t(doc->linkSortOrder));
    // Showable rows are counted after the filter but before the cut: 2500 give no message, 2501
    // do.
    if (filled.showable > uint64_t(KyLinksModel::MAX_ROWS))
        status(QStringLiteral("Only showing first 2500 showable links."), STATUS_KIND_8);
    // Skipped only when the column is hidden and there is no comment to show. Each fill with
    // comments sets the width anew, replacing one the user dragged.
    if (!m_list->isColumnHidden(KyLinksModel::COL_COMMENT) || filled.anyComment) {
        m_list->setColumnHidden(KyLinksModel::COL_COMMENT, !filled.anyComment);
        if (filled.anyComment) m_list->setColumnWidth(KyLinksModel::COL_COMMENT, KyDPI::scale(m_list, kCommentWidth));
    }
    m_shown = doc;
    updateStatusBar_Links(doc);
    return FILLED;
}

QString KyLinksPage::summaryText(const fileinfoclass *doc, bool stillChecking)
{
    // Empty text means "no counts yet", which keeps zeros from being reported for links that were
    // not counted.
    if (!doc || !doc->linkOccurrences || counterOf(doc, LINKCOUNTER_BUILT) != 1) return QString();
    const int bad = counterOf(doc, LINKCOUNTER_BAD), warning = counterOf(doc, LINKCOUNTER_WARNING),
              good = counterOf(doc, LINKCOUNTER_GOOD), notChecked = counterOf(doc, LINKCOUNTER_NOT_CHECKED);
    // The total is the array's size, not the sum of the four counters, and it includes occurrences
    // the list leaves out.
    const uint64_t total = doc->linkOccurrences->size();
    QString s;
    if (stillChecking) s += QStringLiteral("[Still checking links...] ");
    s += QStringLiteral("%1 bad %2, ").arg(bad).arg(plural("link", bad));
    s += QStringLiteral("%1 warning %2, ").arg(warning).arg(plural("link", warning));
    s += QStringLiteral("%1 good %2, ").arg(good).arg(plural("link", good));
    s += QStringLiteral("%1 %2 not checked, ").arg(notChecked).arg(plural("link", notChecked));
    s += QStringLiteral("%1 total %2.").arg(qulonglong(total)).arg(plural("link", int64_t(total)));
    return s;
}

void KyLinksPage::updateStatusBar_Links(fileinfoclass *doc) const
{
    // The bound test comes first so that the engine is not called without a binding.
    const bool running = KyEngine::isBound() && KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) > 0;
    const QString text = summaryText(doc, running);
    // An empty summary leaves the status bar as it was.
    if (!text.isEmpty()) status(text, STATUS_KIND_4);
}

void KyLinksPage::updateResults_LinksSheetImageIndex(fileinfoclass *doc, unsigned flags)
{
    // Without IMAGE_SET or the hook nothing happens at all, not even a requested recount.
    if (!(flags & IMAGE_SET) || !m_hooks.setSheetImage) return;
    if (!doc || doc->resultHandle < 0) {
        m_hooks.setSheetImage(KyLinksModel::IMAGE_NONE);
        return;
    }
    // Must come before the counts are read below, or the image would reflect the previous count.
    if (flags & IMAGE_RECOUNT)
        KyDocuments::updateLinkArray(doc->linkOccurrences,
                                     UPDATE_LINKS_RECOUNT |
                                         ((flags & IMAGE_WHILE_CHECKING) ? LINKUPDATE_WHILE_CHECKING : 0));
    // The worst state wins: one bad link among 300 good ones gives IMAGE_BAD, and IMAGE_GOOD needs
    // all three other counts at zero. With no counts the image stays IMAGE_NONE.
    int image = KyLinksModel::IMAGE_NONE;
    if (KyDocuments::getInteger(*doc, COUNT_BAD) >= 1)
        image = KyLinksModel::IMAGE_BAD;
    else if (KyDocuments::getInteger(*doc, COUNT_WARNINGS) >= 1)
        image = KyLinksModel::IMAGE_WARNING;
    else if (KyDocuments::getInteger(*doc, COUNT_NOT_CHECKED) >= 1)
        image = KyLinksModel::IMAGE_NOT_CHECKED;
    else if (KyDocuments::getInteger(*doc, COUNT_GOOD) >= 1)
        image = KyLinksModel::IMAGE_GOOD;
    m_hooks.setSheetImage(image);
}

int KyLinksPage::SortLinks(fileinfoclass *doc, int column, unsigned flags)
{
    if (!doc || !m_list) return -1;
    if (flags & SORT_CLICK) {
        if (column < 0) return -1;
        // Stored in the document even when it is not on show; its next fill then uses the new
        // order.
        doc->linkSortOrder = int32_t(KyLinksModel::nextSortWord(uint32_t(doc->linkSortOrder), column));
    }
    if (m_shown == doc) m_model->sortRows(uint32_t(doc->linkSortOrder));
    return 0;
}

EditorLinkStore_Loc *KyLinksPage::currentOccurrence() const
{
    if (!m_list) return nullptr;
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid() || !m_list->selectionModel() || !m_list->selectionModel()->isSelected(current))
        return nullptr;
    return m_model->occurrenceAt(current.row());
}

QString KyLinksPage::decodedAbsolute(const EditorLinkStore_Main &m)
{
    // Works on a copy, so the record keeps its link as stored. Percent decoding runs on the text
    // that the reference replacement has produced, so swapping the two steps can change the
    // result.
    StrStore text(m.link);
    text.replaceCharacterReferences();
    text.percentDecode_utf8(StrStore::PERCENT_PLUS_STAYS);
    return QString::fromUtf16(text.c_str(), qsizetype(text.length()));
}

void KyLinksPage::selectItem(fileinfoclass *doc)
{
    // With no selected row the labels and the Message Window keep their text, while the summary is
    // still refreshed.
    const EditorLinkStore_Loc *loc = currentOccurrence();
    if (loc && loc->main) {
        const EditorLinkStore_Main &m = *loc->main;
        if (m_linkLabel) m_linkLabel->setText(KyLinksModel::cellText(*loc, 0, KyLinksModel::COL_LINK));
        if (m_absoluteLabel) m_absoluteLabel->setText(decodedAbsolute(m));
        if (m_hooks.setMessageWindowText)
            m_hooks.setMessageWindowText(KyLinksModel::cellText(*loc, 0, KyLinksModel::COL_COMMENT));
    }
    if (doc) updateStatusBar_Links(doc);
}

QString KyLinksPage::selectedAbsoluteUrls() const
{
    if (!m_list || !m_list->selectionModel()) return QString();
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // The selection model does not promise display order, so sorting by row makes the lines follow
    // the list from top to bottom.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex &r : rows)
        if (const EditorLinkStore_Loc *loc = m_model->occurrenceAt(r.row())) lines << decodedAbsolute(*loc->main);
    return lines.join(QLatin1Char('\n'));
}
