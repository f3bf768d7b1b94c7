// The Links page's commands over the window's host: checks, progress, the
// list's handlers and opening links.
#include "mainwindow/controllers/KyLinksController.h"
#include "documents/KyDocuments.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTreeView>
#include <QUrl>

#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "base/url/KyURL.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/EditorLinkStore.h"

namespace {

constexpr unsigned STATUS_KIND_0 = 0, STATUS_KIND_4 = 4, STATUS_INFO = 8;

// Null until both the program record and its interface exist, so callers test it before they touch
// a flag.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

QString linkText(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }

// The address of an http, https or file link; anything else is not opened.
QString schemeOf(const QString &link)
{
    const QUrl url(link);
    return url.isValid() ? url.scheme().toLower() : QString();
}

// A path from the root, such as "/home/a.htm", has no scheme, so the leading slash is tested as
// well.
bool isLocal(const QString &link, const QString &scheme)
{
    return link.startsWith(QLatin1Char('/')) || scheme == QLatin1String("file");
}

bool isWeb(const QString &scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); }

QString notOpenedText(const QString &scheme)
{
    return QStringLiteral("Links of the kind \"%1:\" are not opened.").arg(scheme);
}

} // namespace

KyLinksController::KyLinksController(KyLinksHost &host) : m_host(host) {}
KyLinksController::~KyLinksController() = default;

// Keeps the page for the other handlers, which test it for null because they may run before this.
// The button hook is set here over whatever the caller supplied, and it captures this controller,
// so the controller must live as long as the page may call it.
KyLinksPage *KyLinksController::attach(QTreeView *list, QLabel *linkLabel, QLabel *absoluteLabel,
                                       KyLinksPage::Hooks hooks)
{
    hooks.updateLinkCheckButtons = [this] { updateLinkCheckButtons(); };
    m_page = KyLinksPage::attach(list, linkLabel, absoluteLabel, std::move(hooks));
    return m_page;
}

void KyLinksController::LinksPlayBtnClick()
{
    // After the link cache was cleared, the open documents are reset once, before the check
    // starts. Lowering the flag keeps the next click from resetting them again; linkCheckProgress
    // reads the same flag to decide how much to pull.
    if (m_host.engineReady() && m_host.linkCacheCleared()) {
        if (prg) KyDocuments::reset_ForLinkCacheReset(&prg->vol.openDocuments);
        m_host.setLinkCacheCleared(false);
    }
    LinksPlayBtnClickAux(CHECK_USER);
}

// The shared way into a check, for the user and for the automatic pass. CHECK_DONE doesn't mean
// that a check started: it also comes back when no tab can be selected, there is no document, the
// engine isn't ready, a check is already running or the job didn't start.
int KyLinksController::LinksPlayBtnClickAux(unsigned flags)
{
    if (m_host.isShuttingDown() || (prg && prg->vol.shutdown.load())) return CHECK_SHUTTING_DOWN;
    if (!m_host.selectCurrentTab()) return CHECK_DONE;
    fileinfoclass *doc = m_host.activeDocument();
    if (!doc || !m_host.engineReady()) return CHECK_DONE;
    const bool automatic = flags & CHECK_AUTOMATIC;
    // The mark limits the automatic check to one try per document; CHECK_FORCE goes past it. This
    // test stands before the tab comes forward, so a marked document doesn't pull the user to the
    // Links page.
    if (automatic && !(flags & CHECK_FORCE) && doc->linkCheckMark) return CHECK_ALREADY_MARKED;
    if (flags & CHECK_TAB_FIRST) m_host.bringLinksTabForward();
    // Set before the counts are looked at, so a document with nothing to check counts as tried
    // too.
    if (automatic) doc->linkCheckMark = true;
    if (!(flags & CHECK_NO_TAB)) m_host.bringLinksTabForward();
    KyDocuments::update2(*doc, 6);
    // Only an automatic check may stop for want of work. With 0 links unchecked and 3 bad it goes
    // on if bad links are included and returns otherwise; with 0 and 0 it always returns. A check
    // by the user goes on whatever the counts are.
    if (automatic && KyDocuments::getInteger(*doc, KyLinksPage::COUNT_NOT_CHECKED) < 1) {
        const bool badToo = m_host.autoCheckIncludesBad();
        if (!(badToo && KyDocuments::getInteger(*doc, KyLinksPage::COUNT_BAD) >= 1)) return CHECK_NOTHING_TO_DO;
    }
    // One check at a time: a second request only brings the buttons up to date.
    if (m_host.linkChecksRunning() >= 1) {
        updateLinkCheckButtons();
        return CHECK_DONE;
    }
    if (m_host.startLinkCheckJob()) {
        m_host.setStatusText(u"Checking links...", STATUS_KIND_0);
        updateLinkCheckButtons();
    }
    return CHECK_DONE;
}

// Only asks for the stop; the check may still be running on return. The buttons are therefore not
// changed here but when linkCheckProgress reports the end.
void KyLinksController::LinksStopBtnClick()
{
    m_host.bringLinksTabForward();
    if (m_host.engineReady()) m_host.requestStop();
    m_host.setStatusText(u"Stopping link check... please wait...", STATUS_KIND_4);
    // Marks the document the page shows, so that an unforced automatic check doesn't start again
    // what the user has just stopped.
    if (m_page && m_page->shownDocument()) m_page->shownDocument()->linkCheckMark = true;
}

void KyLinksController::updateLinkCheckButtons()
{
    if (!m_host.engineReady()) return;
    const int64_t running = m_host.linkChecksRunning();
    fileinfoclass *doc = m_host.activeDocument();
    // Start and stop are never both enabled. No check running and 12 links gives start only, a
    // running check gives stop only, and an idle engine with no document or no links gives
    // neither. While the engine isn't ready, the buttons keep their state.
    const bool canStart = running < 1 && doc && KyDocuments::getInteger(*doc, KyLinksPage::COUNT_LINKS) > 0;
    m_host.setCheckButtons(canStart, running > 0);
}

void KyLinksController::ResultsPopupResetLinkCacheClick()
{
    if (m_host.engineReady()) m_host.resetLinkCache();
}

void KyLinksController::LinksNetworkOptionsBtnClick()
{
    if (m_host.engineReady()) m_host.showLinkCheckOptions();
}

void KyLinksController::LinksHelpBtnClick() { m_host.showHelp(kHelpTopic); }

// Called during a check and at its end. Each call pulls results into the active document; the last
// one also makes the other open documents recount, refills the list and frees the buttons.
void KyLinksController::linkCheckProgress(bool completed)
{
    if (completed && prg) {
        // Every open document recounts with the final results, not only the
        // one shown: a document left behind must not stay "not checked".
        for (uint64_t i = 0, n = prg->vol.openDocuments.size(); i < n; ++i) {
            fileinfoclass *d = prg->vol.openDocuments.at(i);
            // Documents without link occurrences, or whose options are absent or hold fewer than
            // five entries, are passed over, since there is no counter to clear.
            if (d && d->linkOccurrences && d->linkOccurrences->options && d->linkOccurrences->options->size() > 4)
                (*d->linkOccurrences->options)[LINKCOUNTER_COUNTED] = 0;
        }
    }
    fileinfoclass *doc = m_host.activeDocument();
    // Comes after the loop on purpose: the open documents have to be set to recount even when none
    // is active.
    if (!doc) return;
    // The pull skips results an earlier pull of the check found settled: the
    // engine keeps them until its cache is cleared, and after a clear every
    // record is read.
    const bool cacheCleared = m_host.engineReady() && m_host.linkCacheCleared();
    KyDocuments::updateResults_LinksSheetImageIndex(*doc, KyLinksPage::IMAGE_SET | KyLinksPage::IMAGE_RECOUNT |
                                                              (cacheCleared ? 0 : KyLinksPage::IMAGE_WHILE_CHECKING));
    // Calls during the check stop here, so the forced refill of the list happens once, at the end.
    if (!completed) return;
    KyDocuments::updateLinksResults(*doc, KyLinksPage::FILL_FORCE);
    updateLinkCheckButtons();
}

void KyLinksController::LinksListViewColumnClick(int column)
{
    if (fileinfoclass *doc = m_host.activeDocument()) KyDocuments::SortLinks(*doc, column, KyLinksPage::SORT_CLICK);
}

void KyLinksController::LinksListViewSelectItem()
{
    if (!m_page || !m_host.selectCurrentTab()) return;
    m_page->selectItem(m_host.activeDocument());
}

void KyLinksController::ResultsPopupCopyLinkToClipboardClick()
{
    // A missing page and an empty selection both give an empty string; the clipboard then keeps
    // what it held.
    const QString lines = m_page ? m_page->selectedAbsoluteUrls() : QString();
    if (lines.isEmpty()) {
        m_host.setStatusText(u"Couldn't copy any links.", STATUS_INFO);
        return;
    }
    if (QClipboard *c = QGuiApplication::clipboard()) c->setText(lines);
}

void KyLinksController::exportLinksToNewDocument(unsigned exportFlags)
{
    // Taken before the new document is made, so the source stays the same even if the new tab
    // becomes the active one.
    fileinfoclass *doc = m_host.activeDocument();
    if (!doc) return;
    fileinfoclass *added = m_host.newDocument();
    if (!added) return;
    KyDocuments::exportLinks(*doc, added, exportFlags);
    m_host.caretToStart();
}

void KyLinksController::ResultsPopupShowOnlyBadLinksClick()
{
    if (!ifc()) return;
    // The setting flips even while the engine isn't ready; only the refresh of the results depends
    // on the engine.
    ifc()->Flags4 ^= interfaceclass::Flags4Bits::SHOW_ONLY_BAD_LINKS;
    m_host.bringLinksTabForward();
    if (m_host.engineReady()) {
        m_host.refreshLinkResults();
        m_host.focusEditor();
    }
}

void KyLinksController::ViewLinkInfoPanelClick()
{
    if (!ifc()) return;
    ifc()->Flags2V45 ^= interfaceclass::Flags2V45Bits::LINK_INFO_PANEL;
    m_host.updateView(VIEW_ALL);
    // The check mark is read back from the flipped bit, so the menu and the setting can't
    // disagree.
    m_host.setMenuChecked("ViewLinkInfoPanel", ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::LINK_INFO_PANEL);
}

// Carries the list's real column state back into the flags, the opposite direction to toggleColumn
// and setAllColumns, which change the flags and have the view follow. Without a list or a model
// there are no columns to read, and the flags stay as they are.
void KyLinksController::UpdateLinkColumnFlags()
{
    interfaceclass *i = ifc();
    QTreeView *list = m_page ? m_page->list() : nullptr;
    if (!i || !list || !list->model()) return;
    using B3 = interfaceclass::Flags3Bits;
    using B4 = interfaceclass::Flags4Bits;
    // Pairs a column's index in the list with its bit. Column 3 has no bit and is left alone, and
    // column 6 is handled after the loop because its bit is in Flags3.
    const std::pair<int, uint32_t> flags4[] = {{0, B4::LINKS_ORDER_COLUMN},    {1, B4::LINKS_LINK_COLUMN},
                                               {2, B4::LINKS_ABSOLUTE_COLUMN}, {4, B4::LINKS_TYPE_COLUMN},
                                               {5, B4::LINKS_BYTES_COLUMN},    {7, B4::LINKS_COMMENT_COLUMN}};
    // A column dragged to zero width counts as hidden, though the view itself doesn't call it so.
    auto shown = [list](int column) { return !list->isColumnHidden(column) && list->columnWidth(column) > 0; };
    for (auto [column, bit] : flags4) {
        if (shown(column))
            i->Flags4 |= bit;
        else
            i->Flags4 &= ~bit;
    }
    if (shown(6))
        i->Flags3 |= B3::LINKS_CONTENT_TYPE_COLUMN;
    else
        i->Flags3 &= ~B3::LINKS_CONTENT_TYPE_COLUMN;
}

// The pointer to member lets one function flip a bit in either flag word. Only the setting changes
// here; the list follows through updateView2.
void KyLinksController::toggleColumn(uint32_t interfaceclass::*word, uint32_t bit)
{
    if (!ifc()) return;
    ifc()->*word ^= bit;
    m_host.updateView2(V2_LINK_COLUMNS);
}

// Turns on the six columns kept in Flags4 whatever they were. The content type column is set to
// the argument, so false also hides it if it was shown.
void KyLinksController::setAllColumns(bool withContentType)
{
    if (!ifc()) return;
    using B3 = interfaceclass::Flags3Bits;
    using B4 = interfaceclass::Flags4Bits;
    ifc()->Flags4 |= B4::LINKS_ORDER_COLUMN | B4::LINKS_LINK_COLUMN | B4::LINKS_ABSOLUTE_COLUMN |
                     B4::LINKS_TYPE_COLUMN | B4::LINKS_BYTES_COLUMN | B4::LINKS_COMMENT_COLUMN;
    if (withContentType)
        ifc()->Flags3 |= B3::LINKS_CONTENT_TYPE_COLUMN;
    else
        ifc()->Flags3 &= ~B3::LINKS_CONTENT_TYPE_COLUMN;
    m_host.updateView2(V2_LINK_COLUMNS);
}

void KyLinksController::LinksColumnsClick()
{
    // The flags are first read from the list, so a column the user has just dragged shut is shown
    // unchecked.
    UpdateLinkColumnFlags();
    interfaceclass *i = ifc();
    if (!i) return;
    using B3 = interfaceclass::Flags3Bits;
    using B4 = interfaceclass::Flags4Bits;
    const std::pair<const char *, bool> marks[] = {
        {"LinksColumnsOrder", i->Flags4 & B4::LINKS_ORDER_COLUMN},
        {"LinksColumnsLink", i->Flags4 & B4::LINKS_LINK_COLUMN},
        {"LinksColumnsAbsoluteURL", i->Flags4 & B4::LINKS_ABSOLUTE_COLUMN},
        {"LinksColumnsType", i->Flags4 & B4::LINKS_TYPE_COLUMN},
        {"LinksColumnsBytes", i->Flags4 & B4::LINKS_BYTES_COLUMN},
        {"LinksColumnsContentType", i->Flags3 & B3::LINKS_CONTENT_TYPE_COLUMN},
        {"LinksColumnsComment", i->Flags4 & B4::LINKS_COMMENT_COLUMN},
    };
    for (auto [name, on] : marks)
        if (QAction *a = m_host.item(name)) a->setChecked(on);
}

const EditorLinkStore_Loc *KyLinksController::popupLink() const
{
    const EditorLinkStore_Loc *loc = m_page ? m_page->currentOccurrence() : nullptr;
    if (!loc || !loc->main) return nullptr;
    const QString absolute = linkText(loc->main->link);
    // Text wholly in square brackets is taken as no address: "[x]" gives null, while "[x]/a"
    // passes.
    if (absolute.isEmpty() || (absolute.startsWith(QLatin1Char('[')) && absolute.endsWith(QLatin1Char(']'))))
        return nullptr;
    return loc;
}

// Finds the row's link in the document's text. A first double click searches from the top;
// repeating it on the same link goes on to the next match.
void KyLinksController::LinksListViewDblClick()
{
    if (!m_page) return;
    KyEditView *view = m_host.documentEditView();
    if (!view) return;
    const EditorLinkStore_Loc *loc = m_host.activeDocument() ? m_page->currentOccurrence() : nullptr;
    if (!loc || !loc->main || !loc->main->getActualLink()) return;
    QString text = QString::fromUtf16(loc->main->getActualLink());
    // A data link is searched for only up to its first white space: "data:text/plain,one two"
    // becomes "data:text/plain,one". The blank can't be at 0, where the prefix stands, and -1
    // means there is none.
    if (text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype blank = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (blank > 0) text.truncate(blank);
    }
    if (text.isEmpty()) return;
    // The previous double click's match still selected: go on from it.
    const bool next = text == m_doubleClickText && view->hasSelection() && view->selectionText() == text;
    if (next)
        view->findFirst(text, false, true, false, false, true, -1, -1);
    else
        view->findFirst(text, false, true, false, false, true, 0, 0);
    m_doubleClickText = text;
    view->setFocus();
    // A notice: the row's summary, shown as the first click selected it, is
    // held, and a plain text would wait behind it until it was stale.
    m_host.setStatusText(u"Press F3 to find the next matching link (if any).", STATUS_INFO);
}

// True means that the link was dealt with, not that a file opened. The caller must then leave it
// alone.
bool KyLinksController::openLocal(const QString &link)
{
    const QString scheme = schemeOf(link);
    if (!isLocal(link, scheme)) return false;
    // A local file opens by its path, never down the web road.
    StrStore path(link.toStdU16String().c_str());
    // A file address that yields no path still returns true, so it isn't tried as a web address.
    if (scheme == QLatin1String("file") && !KyURL::createPathFromUrl(path)) return true;
    if (scheme != QLatin1String("file")) {
        StrStore spaced = path;
        // A plus sign may stand for a blank or for itself, so both readings are made.
        // "/a+b%20c.htm" opens as "/a b c.htm" if that file exists, and otherwise as "/a+b c.htm".
        spaced.percentDecode_utf8();
        path.percentDecode_utf8(StrStore::PERCENT_PLUS_STAYS);
        if (QFileInfo::exists(linkText(spaced))) path = spaced;
    }
    m_host.openDocument(path, OPEN_FROM_COMMAND, nullptr);
    return true;
}

// Tries the sources in order: the local path stored with the link, then a local address, then a
// fetch from the web. Links of other kinds only get a status text.
void KyLinksController::ResultsPopupMenuOpenLinkClick()
{
    const EditorLinkStore_Loc *loc = m_page ? m_page->currentOccurrence() : nullptr;
    if (!loc || !loc->main) return;
    const EditorLinkStore_Main &m = *loc->main;
    QString link = linkText(m.link);
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    // The fragment is no part of the file or page to open: "page.htm#top" becomes "page.htm".
    if (hash >= 0) link.truncate(hash);
    if (m.localPath && !m.localPath->isEmpty()) {
        m_host.openDocument(*m.localPath, OPEN_FROM_COMMAND, nullptr);
        return;
    }
    if (openLocal(link)) return;
    const QString scheme = schemeOf(link);
    if (!isWeb(scheme)) {
        m_host.setStatusText(notOpenedText(scheme).toStdU16String().c_str(), STATUS_INFO);
        return;
    }
    // Handed over with the open call below; nothing here deletes it. Its url is the stored link
    // with any fragment, while the call's first argument has the fragment cut off.
    auto *request = new fileinfoextraclass();
    request->url = m.link;
    // The name and password are copied only for a link flagged as having them, and each only where
    // it is present and differs from what the request holds.
    if (m.flags & EditorLinkStore_Main::FLAG_CREDENTIALS) {
        request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
        if (!request->credentials) request->credentials = std::make_unique<KyAuthStore>();
        if (m.userName && !request->credentials->username.matchCase(*m.userName))
            request->credentials->username = *m.userName;
        if (m.password && !request->credentials->password.matchCase(*m.password))
            KyAuthStore::setWiped(request->credentials->password, *m.password);
    }
    // The request takes the shared table's entry for this agent text, added on first use; without
    // a text its agent isn't touched.
    if (m.agent && !m.agent->isEmpty()) request->agent = KyRequestTables::magentarray.getOrAdd(*m.agent);
    // The tab opener fetches what it was handed as the request record.
    m_host.openDocument(StrStore(link.toStdU16String().c_str()), OPEN_FETCH_REQUEST, request);
}

void KyLinksController::ResultsPopupMenuOpenLinkInBrowserClick()
{
    const EditorLinkStore_Loc *loc = m_page ? m_page->currentOccurrence() : nullptr;
    if (!loc || !loc->main) return;
    // The fragment stays on here, unlike in the open command above, so the browser can go to that
    // place in the page.
    const QString link = linkText(loc->main->link);
    const QString scheme = schemeOf(link);
    const bool local = isLocal(link, scheme);
    const bool web = isWeb(scheme);
    // This setting picks the integrated browser over the user's own programs. Mail addresses are
    // accepted only on the second way, and only that way waits for the engine.
    if (ifc() && (ifc()->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS)) {
        if (!web && !local) {
            m_host.setStatusText(u"Only http, https and file links open in the integrated browser.", STATUS_INFO);
            return;
        }
        m_host.browseInPanel(link);
        return;
    }
    // The user's own programs get web addresses, mail addresses and local files only.
    if (!web && !local && scheme != QLatin1String("mailto")) {
        m_host.setStatusText(notOpenedText(scheme).toStdU16String().c_str(), STATUS_INFO);
        return;
    }
    if (m_host.engineReady()) m_host.openExternally(link);
}
