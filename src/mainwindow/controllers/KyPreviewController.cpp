// The preview and the pages of the integrated browser over the window's host.
//
// Every wait is bounded and runs the event loop: the view is asked for again
// after it, and an asynchronous answer finds its document again.  A local
// preview loads only the files below its preview root (the copy's folder and
// the one above it).
#include "mainwindow/controllers/KyPreviewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <utility>

#include "app/controls/KyBrowserWait.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "browser/KyBrowserView.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyTabSelection.h"
#include "platform/KyMemoryStream.h"
#include "platform/KyRegistry.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;

constexpr const char16_t *kHistoryKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenInWebBrowser";
constexpr const char16_t *kDefaultHomePage = u"https://www.w3.org/";
// The preview root reaches this many folders above the document's folder.
constexpr int kPreviewRootLevels = 1;

// Null until both prg and its iface exist. browserOn() and previewMode() read their flags through
// it, so before that the browser counts as off and the mode as browse mode.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }
bool browserOn() { return ifc() && has(ifc()->Flags40, B40::WEB_BROWSER); }
bool previewMode() { return ifc() && has(ifc()->Flags2V45, B2::BROWSER_PREVIEW_MODE); }
// Reads prg without a check, so a caller tests ifc() first, as WBNavigate does.
bool constructed() { return !(prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING); }

bool isWebScheme(const QUrl &u)
{
    const QString s = u.scheme();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

} // namespace

KyPreviewController::KyPreviewController(KyPreviewHost &host) : m_host(host) {}

bool KyPreviewController::WBIsBusy()
{
    // False also when there is no waitable, so an idle answer does not prove that a view exists;
    // callers ask for the view separately.
    KyBrowserWaitable *w = m_host.waitable();
    return w && w->isBusy();
}

bool KyPreviewController::WBIsBrowserVisible()
{
    KyBrowserView *view = m_host.view();
    return view && browserOn() && view->widget()->isVisible();
}

// ---------------------------------------------------------------------------
// what can be shown

bool KyPreviewController::WBCanPreview(fileinfoclass *doc, unsigned flags) const
{
    // A document that is no file passes on WBP_DOCUMENT alone. For a file the name decides, and
    // folders are turned away here because the address overload accepts them.
    if (!doc || !(flags & WBP_DOCUMENT)) return false;
    bool ok = !doc->isFile;
    if (!ok) {
        StrStore address(doc->rawFileName);
        ok = WBCanPreview(&address, WBP_ADDRESS) && !QFileInfo(toQString(doc->rawFileName)).isDir();
    }
    if (ok && (flags & WBP_CONTENT)) ok = KyDocuments::canWBPreview(*doc);
    return ok;
}

bool KyPreviewController::WBCanPreview(const StrStore *address, unsigned flags) const
{
    if (!address || !(flags & WBP_ADDRESS) || !prg || !prg->config) return false;
    const QString a = toQString(*address);
    QString path = a;
    const QUrl url(a);
    if (url.isLocalFile()) path = url.toLocalFile();
    const bool local = path.startsWith(QLatin1Char('/'));
    // A one-letter scheme is taken for a drive letter: C:\page.htm parses with scheme "c" and goes
    // on to the extension test, while https or about is accepted here whatever its ending.
    if (!local && url.scheme().size() > 1) return true; // a web or other address
    const QString name = QFileInfo(path).fileName();
    // Only the text after the last dot counts, and case and blanks around a list entry do not.
    // With the list "htm, html", index.HTML yields "HTML", which equals the trimmed second entry;
    // a name without a dot can pass only as a folder.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString ext = name.mid(dot + 1);
        const QStringList list = toQString(prg->config->BrowserPreviewExtensions).split(QLatin1Char(','));
        for (const QString &e : list) {
            if (e.trimmed().compare(ext, Qt::CaseInsensitive) == 0) return true;
        }
    }
    return local && QFileInfo(path).isDir();
}

// ---------------------------------------------------------------------------
// navigating

int KyPreviewController::WBNavigate(const char16_t *address, unsigned flags)
{
    interfaceclass *i = ifc();
    if (!i || m_host.isShuttingDown()) return WBN_DONE;
    // The mode's own flag set replaces the caller's flags entirely, so other bits passed along
    // with WBN_BY_MODE have no effect.
    if (flags & WBN_BY_MODE) return WBNavigate(address, previewMode() ? WBN_PREVIEW_ALL : WBN_BROWSE_ALL);
    // While the main form is still being built the browser is not switched on; the navigation goes
    // on and loads only if a view is already there.
    if (!(flags & WBN_NO_SWITCH_ON) && !browserOn() && constructed()) m_host.switchOn();
    QString target = address ? QString::fromUtf16(address) : QString();
    bool skip = false;
    int result = WBN_DONE;
    if (flags & WBN_PREVIEW) {
        fileinfoclass *doc = m_host.currentTabDocument();
        if (!doc || !KyDocuments::canWBPreview(*doc)) return WBN_CANNOT_PREVIEW;
        // The preview shows a copy written from the document's current text, not the user's file.
        // A nonzero result is a failure: the target is emptied and the previewed document
        // forgotten, so the call ends in WBN_NO_ADDRESS unless WBN_ADDRESS_BOX supplies another
        // address.
        if (KyDocuments::saveToFileEx(*doc, nullptr, doc->sourceCodePage, doc->sourceHadBom,
                                      fileinfoclass::SAVE_COPY_PREVIEW) != 0) {
            target.clear();
            doc = nullptr;
        } else {
            target = toQString(doc->previewCopyPath);
            // With both mapping flags set and the engine bound, the view is sent to the address
            // the engine maps the copy to. A null or empty answer keeps the copy's own path.
            if (has(i->Flags5, B5::PATH_MAPPING) && has(i->Flags5, B5::MAP_NAVIGATED_ONLY) && KyEngine::isBound()) {
                const char16_t *mapped = KyEngine::PMQGetString5W(QVE_LOOKUP_MAPPED_ADDRESS,
                                                                  doc->previewCopyPath.c_str());
                if (mapped && *mapped) target = QString::fromUtf16(mapped);
            }
            // The copy's folder and the one above are the page's own site.
            QDir root = QFileInfo(toQString(doc->previewCopyPath)).absoluteDir();
            // A copy in /home/u/site/pages starts at that folder and goes up once, so the root
            // becomes /home/u/site and ../style.css still loads. A copy directly in / stays there.
            // The root is set before the load further down, which needs it in place.
            for (int up = 0; up < kPreviewRootLevels && !root.isRoot(); ++up)
                root.cdUp();
            KyBrowserView *view = m_host.view();
            if (view) view->setPreviewRoot(root.canonicalPath());
            if ((flags & WBN_SKIP_IF_SHOWN) && view) {
                // Only the addresses are compared. The copy has just been written again, so the
                // page shown may hold older text; WBN_ALREADY_SHOWN tells the caller that a reload
                // is still up to it, as in showAgain() and WBRefreshBtnClick().
                const QUrl shown = view->url();
                const bool same = shown.isLocalFile() ? shown.toLocalFile() == target : shown.toString() == target;
                if (same) {
                    skip = true;
                    result = WBN_ALREADY_SHOWN;
                }
            }
        }
        // Set before anything loads, and set to null after a failed save, so wbPreviewedDocument()
        // does not go on naming the earlier document.
        m_previewed = doc;
    }
    if (flags & WBN_ADDRESS_BOX) target = m_host.addressText();
    if (target.isEmpty()) return WBN_NO_ADDRESS;
    const StrStore t = StrStore(target);
    // A target the browser cannot show leaves the page, the address box and the reload timer
    // alone, and the result stays as it was.
    const bool canShow = WBCanPreview(&t, WBP_ADDRESS);
    if (canShow && m_host.view()) {
        // A page shown already is not loaded again here: an idle browser has
        // nothing to stop, and the caller's reload follows without a wait.
        if (!(flags & WBN_NO_STOP) && (!skip || WBIsBusy())) {
            KyWBWait(m_host.waitable(), KY_WB_STOP);
            if (!m_host.view()) return WBN_GONE;
        }
        // With WBN_NO_STOP the view may still be loading here; it is then left to finish and no
        // new load starts.
        if (!WBIsBusy()) {
            KyBrowserWaitable *w = m_host.waitable();
            bool complete = w->isComplete();
            if (!complete) KyWBWaitReadyState(w, complete);
            KyBrowserView *view = m_host.view();
            if (!view) return WBN_GONE;
            if (complete && !skip) {
                // Recorded only when a load is really issued; a skipped or refused navigation
                // keeps the earlier address.
                m_previewPath = t;
                // An absolute path is turned into a file URL directly, so characters such as # or
                // ? in a file name are not read as a fragment or a query.
                view->load(target.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(target)
                                                               : QUrl::fromUserInput(target));
            }
        }
        m_host.setNavigated();
    }
    if (canShow) {
        if ((flags & WBN_SET_ADDRESS) && m_host.addressText() != target) m_host.setAddressText(target);
        if (flags & WBN_RESTART_TIMER) m_host.restartReloadTimer();
    }
    return result;
}

// ---------------------------------------------------------------------------
// refresh

void KyPreviewController::WBRefreshBtnClick()
{
    if (!m_host.hasNavigated() || !m_host.view() || m_host.isShuttingDown()) return;
    // The waits below run the event loop, in which the focused widget may be destroyed; the
    // QPointer then turns null and no focus is set.
    QPointer<QWidget> focus = QApplication::focusWidget();
    const bool preview = previewMode();
    if (preview) {
        fileinfoclass *doc = m_host.activeDocument();
        if (doc && !doc->isWBSource() && WBCanPreview(doc, WBP_DOCUMENT | WBP_CONTENT)) {
            // This writes the preview copy again first. If the view was showing another address,
            // the navigation has dealt with it and nothing is left to do; only an unchanged
            // address needs the reload below.
            if (WBNavigate(nullptr, WBN_PREVIEW_ALL | WBN_SKIP_IF_SHOWN) != WBN_ALREADY_SHOWN) return;
        }
    }
    // An idle preview reloads at once: the pending repaints (the edit's own)
    // run while the page loads.
    if (!preview || WBIsBusy()) KyWBWait(m_host.waitable(), KY_WB_STOP);
    if (!reloadShownPage(focus)) return;
    // The mode is read afresh because the waits ran events that may have changed it.
    if (previewMode() && has(ifc()->Flags2V45, B2::WB_AUTO_REFRESH)) m_host.restartReloadTimer();
}

void KyPreviewController::WBRefresh(unsigned flags)
{
    if (!m_host.view() || m_host.isShuttingDown()) return;
    QPointer<QWidget> focus = (flags & WBR_KEEP_FOCUS) ? QApplication::focusWidget() : nullptr;
    // Unlike the Refresh button, this stops the view in either mode, idle or not, and does not
    // write the preview copy again.
    KyWBWait(m_host.waitable(), KY_WB_STOP);
    reloadShownPage(focus);
}

bool KyPreviewController::reloadShownPage(const QPointer<QWidget> &focus)
{
    KyBrowserView *view = m_host.view();
    if (!view) return false;
    if (!WBIsBusy()) {
        // Set before reload() so that the end of that load finds it. Without it
        // KyWBDocumentComplete(WBC_FROM_LOAD) would see an unchanged address and captureSource()
        // would keep the old source.
        m_recaptureOnLoad = true;
        view->reload();
    }
    // Runs even when the view was busy and no reload was started. It throws without a view, which
    // is why the view is checked at the top.
    KyWBDocumentComplete(WBC_AFTER_REFRESH);
    if (focus) focus->setFocus();
    return true;
}

// ---------------------------------------------------------------------------
// page source

int KyPreviewController::WBSaveHtmlToStream(QByteArray &bytes, QString &contentType)
{
    // Returns 0 with the bytes, -2 for a page that came by another method than GET, SOURCE_STALE
    // when the page moved on, and -1 for other failures, the timeout among them.
    KyBrowserView *view = m_host.view();
    if (!view) return -1;
    const QUrl url = view->url();
    // A local page is read straight from disk. The empty content type makes captureSource() detect
    // the encoding from the text.
    if (url.isLocalFile()) {
        QFile f(url.toLocalFile());
        if (!f.open(QIODevice::ReadOnly)) return -1;
        bytes = f.readAll();
        contentType.clear();
        return 0;
    }
    if (!isWebScheme(url)) return -1;
    // A page that answered another method cannot be had again without resending it.
    const QString method = view->lastMainFrameMethod(url);
    if (!method.isEmpty() && method != QLatin1String("GET")) return -2;
    // The bytes the server sent, from the browser's own cache, read in a world
    // the page's scripts cannot see; only the bytes, the type and the address
    // of the document that fetched them come back.  A view can already show
    // the address of a navigation its page has not yet committed: the document
    // still there is the old one, and its bytes are not the new address's.
    static const QString start = QStringLiteral(
        "(function(){window.__qvSource=null;var h=location.href;"
        "fetch(h,{cache:'force-cache',credentials:'include'})"
        ".then(function(r){return r.arrayBuffer().then(function(b){var u=new Uint8Array(b),s='';"
        "for(var i=0;i<u.length;i+=32768)s+=String.fromCharCode.apply(null,u.subarray(i,i+32768));"
        "window.__qvSource={ok:r.ok||r.status>0,type:r.headers.get('content-type')||'',data:btoa(s),href:h};});})"
        ".catch(function(e){window.__qvSource={ok:false,type:'',data:'',href:h};});return 1;})()");
    // Undefined in a document the start script never ran in: the page moved on.
    static const QString poll = QStringLiteral("window.__qvSource===undefined?'gone':window.__qvSource");
    QPointer<QWidget> widget = view->widget();
    view->runIsolatedScript(start, nullptr);
    QElapsedTimer clock;
    clock.start();
    bool done = false, ok = false, gone = false;
    QString href;
    // Each round asks once and waits at most about 20 ms for the answer, so the loop wakes often
    // enough to keep the limit of kSourceWaitMs. The host is asked for the view every round
    // because events ran in between.
    while (!done && !gone && clock.elapsed() < kSourceWaitMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        view = m_host.view();
        if (!widget || !view) return -1;
        // An answer after the wait ended finds its loop gone and writes nothing.
        view->runIsolatedScript(poll, [&, alive = QPointer<QObject>(&loop)](const QVariant &v) {
            if (!alive) return;
            // Three answers are possible: the string 'gone' ends the wait as stale, a map is the
            // finished result, and null means the fetch is still running, which gives an empty map
            // and another round.
            if (v.typeId() == QMetaType::QString) gone = true;
            const QVariantMap m = v.toMap();
            if (!m.isEmpty()) {
                done = true;
                ok = m.value(QStringLiteral("ok")).toBool();
                bytes = QByteArray::fromBase64(m.value(QStringLiteral("data")).toString().toLatin1());
                contentType = m.value(QStringLiteral("type")).toString();
                href = m.value(QStringLiteral("href")).toString();
            }
            loop.quit();
        });
        loop.exec();
    }
    // Moving to another anchor does not change the document: page.html#a and page.html#b count as
    // the same.
    const auto sameDocument = [](const QUrl &a, const QUrl &b) {
        return a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
    };
    view = widget ? m_host.view() : nullptr;
    // Both the address the script ran at and the one the view shows now must still be the address
    // asked for. Bytes may already have been stored by then, so they are cleared before the stale
    // result goes back.
    if (gone || !view || (done && (!sameDocument(QUrl(href), url) || !sameDocument(view->url(), url)))) {
        bytes.clear();
        contentType.clear();
        return SOURCE_STALE;
    }
    return done && ok ? 0 : -1;
}

int KyPreviewController::KyWBDocumentComplete(unsigned flags)
{
    if (m_host.isShuttingDown()) return WBC_SHUTTING_DOWN;
    if (!m_host.view()) throw Exception(u"KyPreviewController::KyWBDocumentComplete(): WB is nullptr");
    if (!browserOn()) return WBC_OFF;
    // The reload a refresh started may end after the refresh's own capture:
    // its end takes the page again.
    bool reloaded = false;
    // When both flags are given, WBC_FROM_LOAD wins. A view still busy or not complete returns
    // early without touching m_recaptureOnLoad, so the mark stays for the load end that does
    // count.
    if (flags & WBC_FROM_LOAD) {
        KyBrowserWaitable *w = m_host.waitable();
        if (w->isBusy()) return WBC_BUSY;
        if (!w->isComplete()) return WBC_NOT_COMPLETE;
        // Takes the mark and clears it in one step, so one refresh forces one capture and later
        // loads of the same address are compared again.
        reloaded = std::exchange(m_recaptureOnLoad, false);
    } else if (flags & WBC_AFTER_REFRESH) {
        KyWBWait(m_host.waitable(), KY_WB_WAIT_IDLE);
        if (!m_host.view()) return WBC_DONE;
    } else {
        return WBC_NOT_COMPLETE;
    }
    const QUrl location = m_host.view()->url();
    if (location.isEmpty()) return WBC_NO_LOCATION;
    const QString locationText = location.isLocalFile() ? location.toLocalFile() : location.toString();
    // An unchanged address is not set again (the box would be drawn again).
    if (m_host.addressText() != locationText) m_host.setAddressText(locationText);
    // The preview copy is the document itself: no source capture in preview mode.
    if (previewMode()) return WBC_DONE;
    return captureSource(locationText, flags, reloaded);
}

int KyPreviewController::captureSource(const QString &locationText, unsigned flags, bool reloaded)
{
    QByteArray bytes;
    QString contentType;
    // The wait for the bytes runs events, so another load can end and start its own capture
    // meanwhile. If this one is number 5 and the counter reads 6 afterwards, this one gives up
    // below and leaves the document to number 6.
    const uint64_t capture = ++m_captureSerial;
    const int saved = WBSaveHtmlToStream(bytes, contentType);
    if (m_host.isShuttingDown()) return WBC_SHUTTING_DOWN;
    // The page moved on while its bytes were on their way, or a newer load's
    // end took the source meanwhile: that load's capture is the one that counts.
    if (saved == SOURCE_STALE || capture != m_captureSerial) {
        // The mark was already taken in KyWBDocumentComplete(). It is put back so that the next
        // load end captures even if its address equals the last one.
        if (reloaded) m_recaptureOnLoad = true;
        return WBC_BUSY;
    }
    if (saved != 0) {
        m_host.setStatusText(u"Error loading browser source. More: WBSaveHtmlToStream() failed.",
                             KyWindowHost::STATUS_ERROR);
        return WBC_NO_SOURCE;
    }
    const StrStore loc = StrStore(locationText);
    // A plain load end at the address captured last keeps the existing source. A refresh, or the
    // load it started, goes on because the content may differ at the same address.
    if (loc.matchCase(m_capturedAddress) && !(flags & WBC_AFTER_REFRESH) && !reloaded) return WBC_DONE;
    m_capturedAddress = loc;
    fileinfoclass *doc = getFileInfoClassPtr(nullptr, WBSRC_CREATE);
    if (doc && doc->editDocument && doc->editDocument->isModified()) {
        // The user's edits stay as an ordinary document; a fresh one takes the page.
        KyDocuments::setUrl(*doc, loc);
        doc->basehref.reset();
        doc->isFile = false;
        doc->rawFileName.reset();
        doc->docFlags |= fileinfoclass::DOC_DETACHED_PAGE;
        // Must come before the next lookup: getFileInfoClassPtr() returns the first open document
        // still marked as WB Source, which would otherwise be this edited one again.
        KyDocuments::setWBSource(*doc, false);
        doc = getFileInfoClassPtr(nullptr, WBSRC_CREATE);
    }
    if (!doc) {
        m_host.displayMessage(u"KyWBDocumentComplete(): fileinfo is nullptr", u"Quorvale: Error",
                              KyWindowHost::BOX_ERROR, u"fileinfo is nullptr");
        return WBC_NO_DOCUMENT;
    }
    KyMemoryStream stream;
    stream.write(bytes.constData(), uint64_t(bytes.size()));
    // Writing leaves the position at the end; the load is to read from the first byte.
    stream.setPosition(0);
    fileinfoclass::LoadArgsClass args;
    StrStore error;
    args.stream = &stream;
    args.errorText = &error;
    // The server's charset decides; without one the text's own marks and declarations do.
    QString charset = contentType.section(QStringLiteral("charset="), 1).section(QLatin1Char(';'), 0, 0).trimmed();
    charset.remove(QLatin1Char('"'));
    const int32_t cp = charset.isEmpty() ? -1 : StrStore::getCodePageFromString(StrStore(charset).c_str());
    // A negative code page, whether because no charset was sent or because the lookup gave one,
    // falls back to detection during the load.
    if (cp >= 0)
        doc->sourceCodePage = cp;
    else
        doc->docFlags |= fileinfoclass::DOC_DETECT_ON_LOAD;
    const bool loaded = KyDocuments::load(*doc, args) >= 0;
    if (!loaded) {
        StrStore text(u"Error loading browser source.");
        if (error.isNotEmpty()) text << u" More: " << error << u".";
        m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_ERROR);
    } else {
        doc->basehref = loc;
        m_host.sourceLoaded(doc);
    }
    // Events run here, so the window may begin to shut down or the mode may change; that is why
    // both are tested again before the validation.
    QCoreApplication::processEvents();
    // A captured page is checked at once when the user asked for it.
    if (loaded && !m_host.isShuttingDown() && ifc() && has(ifc()->Flags2V45, B2::WB_AUTO_VALIDATE) && !previewMode()) {
        // validateCurrent() works on the current document, so the WB Source document has to be
        // selected first.
        ViewWBSourceAux(WBS_UNLESS_CURRENT | WBS_NO_FOCUS);
        QCoreApplication::processEvents();
        if (!m_host.isShuttingDown()) m_host.validateCurrent();
    }
    return WBC_DONE;
}

void KyPreviewController::WBDocumentComplete()
{
    KyBrowserView *view = m_host.view();
    // Only in browse mode do the buttons follow the view's history. In preview mode they step
    // through the tabs and stay as WBUpdateForPreviewMode() set them.
    if (!previewMode() && view) m_host.setBackForward(view->canGoBack(), view->canGoForward());
    if (m_host.isShuttingDown()) return;
    // Completing the load may select and validate the WB Source document, so the focus is noted
    // before and given back after, if its widget still exists.
    QPointer<QWidget> focus = QApplication::focusWidget();
    KyWBDocumentComplete(WBC_FROM_LOAD);
    if (focus) focus->setFocus();
}

// ---------------------------------------------------------------------------
// buttons and the address box

void KyPreviewController::WBUpdateForPreviewMode()
{
    if (previewMode()) {
        m_host.setBackForwardTips(QStringLiteral("Preview Previous Document"), QStringLiteral("Preview Next Document"));
        // Both stay enabled because step() wraps round the ends of the tab row.
        m_host.setBackForward(true, true);
    } else {
        KyBrowserView *view = m_host.view();
        m_host.setBackForwardTips(QStringLiteral("Back"), QStringLiteral("Forward"));
        m_host.setBackForward(view && view->canGoBack(), view && view->canGoForward());
    }
}

void KyPreviewController::WBOptionsBrowseClick()
{
    if (m_host.isShuttingDown() || !prg->vol.firstIdle.load()) return;
    // When the panel lies in the other mode's page, bringing this mode's page forward sets the
    // mode through the page change, so the flag is not touched here.
    if (m_host.inModePage(true)) {
        m_host.showModePage(false);
        return;
    }
    ifc()->Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
    WBUpdateForPreviewMode();
}

void KyPreviewController::WBOptionsPreviewClick()
{
    if (m_host.isShuttingDown() || !prg->vol.firstIdle.load()) return;
    if (m_host.inModePage(false)) {
        m_host.showModePage(true);
        return;
    }
    // The flag is set first because WBUpdateForPreviewMode() reads it. Unlike the switch to browse
    // mode, this one also navigates, so the current document replaces the web page at once.
    ifc()->Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
    WBUpdateForPreviewMode();
    WBNavigate(nullptr, WBN_PREVIEW_ALL);
}

void KyPreviewController::step(int direction)
{
    if (m_host.isShuttingDown()) return;
    if (!previewMode()) {
        if (KyBrowserView *view = m_host.view()) direction < 0 ? view->back() : view->forward();
        return;
    }
    if (!prg->vol.firstIdle.load()) return;
    QTabBar *tabs = m_host.currentTabControl();
    if (!tabs || tabs->count() == 0) return;
    // Round the ends.
    int i = tabs->currentIndex() + direction;
    if (i < 0) i = tabs->count() - 1;
    if (i >= tabs->count()) i = 0;
    m_host.selectTabWithIndex(tabs, i, KyTabSelection::SEL_NO_FOCUS);
}

void KyPreviewController::WBBackBtnClick() { step(-1); }
void KyPreviewController::WBForwardBtnClick() { step(1); }

void KyPreviewController::WBStopButtonClick()
{
    if (KyBrowserView *view = m_host.view()) view->stop();
}

void KyPreviewController::WBGoButtonClick()
{
    interfaceclass *i = ifc();
    if (!i || m_host.isShuttingDown()) return;
    const QString text = m_host.addressText();
    const StrStore address = StrStore(text);
    // ADD_REMOVE_EQUAL keeps an address visited again from standing in the history twice. On
    // failure nothing is stored and nothing is loaded.
    if (!i->webBrowserAddresses.addStringEx2(address, StringArrayStore::ADD_REMOVE_EQUAL | StringArrayStore::ADD_CASE |
                                                          StringArrayStore::ADD_CALLER_BIT)) {
        KyTaskDialogMBW(m_host.dialogParent(), u"addString() Error", u"Quorvale: Error", MB_OK, u"Error", nullptr);
        return;
    }
    if (KyRegistryExW *store = prg->registry()) {
        i->webBrowserAddresses.writeToRegistry(store, KyReg::Root::CurrentUser, kHistoryKey, kWBHistoryMax,
                                               StringArrayStore::REG_PATH_VALUES);
        store->CloseKey();
    }
    QStringList items;
    i->webBrowserAddresses.saveTo(items);
    m_host.setAddressItems(items);
    // The text is set again after the list was replaced, so the box shows the address just entered
    // whatever the new list did to it.
    m_host.setAddressText(text);
    StrStore status(u"Navigating to: ");
    status << address;
    m_host.setStatusText(status.c_str(), KyWindowHost::STATUS_NOTICE_NAVY);
    // Without flags this loads the given address even in preview mode, switches the browser on if
    // it is off, and stops a load still running.
    WBNavigate(address.c_str(), 0);
}

void KyPreviewController::WBLoadHistoryIntoBox()
{
    interfaceclass *i = ifc();
    if (!i) return;
    KyRegistryExW *store = prg->registry();
    // The stored history is read only while the list in memory is empty, so addresses entered
    // during this run are not overwritten.
    if (store && i->webBrowserAddresses.size() == 0) {
        i->webBrowserAddresses.readFromRegistry(store, KyReg::Root::CurrentUser, kHistoryKey, kWBHistoryMax,
                                                StringArrayStore::REG_PATH_VALUES);
        store->CloseKey();
    }
    // The default page is added in memory only; it reaches the settings when the list is next
    // written, for example by WBGoButtonClick().
    if (i->webBrowserAddresses.size() == 0)
        i->webBrowserAddresses.addStringEx2(kDefaultHomePage, StringArrayStore::ADD_AT_END);
    QStringList items;
    i->webBrowserAddresses.saveTo(items);
    m_host.setAddressItems(items);
    m_host.setAddressText(items.value(0));
}

void KyPreviewController::WBOptionsClearHistoryClick()
{
    interfaceclass *i = ifc();
    if (!i) return;
    i->webBrowserAddresses.clear();
    if (KyRegistryExW *store = prg->registry()) {
        store->DeleteKey(kHistoryKey);
        // After the key is deleted the now empty list is written, so the next start finds no old
        // addresses.
        i->webBrowserAddresses.writeToRegistry(store, KyReg::Root::CurrentUser, kHistoryKey, kWBHistoryMax,
                                               StringArrayStore::REG_PATH_VALUES);
        store->CloseKey();
    }
    // What the user has typed is read before the list is emptied and put back after, so clearing
    // the history does not lose it.
    const QString text = m_host.addressText();
    m_host.setAddressItems({});
    m_host.setAddressText(text);
    m_host.setStatusText(u"Cleared integrated web browser history.", KyWindowHost::STATUS_NOTICE);
}

// ---------------------------------------------------------------------------
// the WB Source document

fileinfoclass *KyPreviewController::getFileInfoClassPtr(int64_t *index, unsigned flags)
{
    // One of the two flags is required, and WBSRC_LOOK_UP wins when both are given. index is
    // written only when an existing document is found, so for one newly made it keeps the caller's
    // value.
    if (!(flags & (WBSRC_CREATE | WBSRC_LOOK_UP)) || !prg) return nullptr;
    const auto &docs = prg->vol.openDocuments;
    for (uint64_t i = 0; i < docs.size(); ++i) {
        fileinfoclass *d = docs.at(i);
        if (d && d->isWBSource()) {
            if (index) *index = int64_t(i);
            return d;
        }
    }
    if (flags & WBSRC_LOOK_UP) return nullptr;
    // In preview mode the new document is added without being selected, which leaves the user's
    // current tab in front.
    return m_host.addSourceDocument(!previewMode());
}

void KyPreviewController::ViewWBSourceAux(unsigned flags)
{
    if (m_host.isShuttingDown()) return;
    fileinfoclass *cur = m_host.activeDocument();
    if ((flags & WBS_UNLESS_CURRENT) && cur && cur->isWBSource()) return;
    fileinfoclass *doc = getFileInfoClassPtr(nullptr, (flags & WBS_LOOK_UP_ONLY) ? WBSRC_LOOK_UP : WBSRC_CREATE);
    if (!doc) return;
    // The WBS_NO_FOCUS bit is handed unchanged to selectDocument(), which takes KyTabSelection
    // flags, so the two sets must keep the same value for it.
    unsigned sel = flags & WBS_NO_FOCUS;
    if ((flags & WBS_LOOK_UP_ONLY) && ifc() && has(ifc()->Flags4, B4::HIDE_WB_SOURCE_TAB))
        sel |= KyTabSelection::SEL_HIDE | KyTabSelection::SEL_NESTED_OK;
    m_host.selectDocument(doc, sel);
}

void KyPreviewController::ViewWBSourceBtnClick()
{
    if (m_host.isShuttingDown() || !prg->vol.firstIdle.load()) return;
    ViewWBSourceAux(0);
}

// ---------------------------------------------------------------------------
// selection, saving, reading again and closing

void KyPreviewController::WBPreviewSelected(fileinfoclass *doc)
{
    // doc only decides whether to preview; WBNavigate() then takes the current tab's document, so
    // doc must already be selected. A document that is already the previewed one is not loaded
    // again.
    if (!doc || !m_host.view() || !browserOn() || !previewMode() || doc == wbPreviewedDocument()) return;
    if (m_host.hiddenBehindTab()) return;
    if (WBCanPreview(doc, WBP_DOCUMENT | WBP_CONTENT)) WBNavigate(nullptr, WBN_PREVIEW_ALL | WBN_NO_STOP);
}

void KyPreviewController::showAgain()
{
    // The navigation writes the copy again and loads it if the view showed something else. When
    // the address is unchanged the view still holds the old text, so a visible browser is
    // refreshed.
    if (WBNavigate(nullptr, WBN_PREVIEW_ALL | WBN_SKIP_IF_SHOWN) == WBN_ALREADY_SHOWN && WBIsBrowserVisible())
        WBRefresh(WBR_KEEP_FOCUS);
}

void KyPreviewController::WBAfterSave(fileinfoclass *doc)
{
    interfaceclass *i = ifc();
    if (!i || !doc || doc != wbPreviewedDocument() || !previewMode() || !browserOn() || doc->isWBSource() ||
        !has(i->Flags2V45, B2::REFRESH_BROWSER_ON_SAVE))
        return;
    showAgain();
}

void KyPreviewController::WBAfterReload(fileinfoclass *doc)
{
    // Unlike WBAfterSave(), this does not depend on REFRESH_BROWSER_ON_SAVE, but the document must
    // also be the active one.
    if (!doc || doc != wbPreviewedDocument() || doc != m_host.activeDocument() || !previewMode() || !browserOn() ||
        doc->isWBSource())
        return;
    showAgain();
}

fileinfoclass *KyPreviewController::wbPreviewedDocument() const
{
    if (!m_previewed || !prg) return nullptr;
    const auto &docs = prg->vol.openDocuments;
    for (uint64_t i = 0; i < docs.size(); ++i) {
        // Only the pointers are compared and m_previewed is not followed before it is found among
        // the open documents, so a record already gone is not read. A new record at the same
        // address would match, which is why documentClosing() has to be called.
        if (docs.at(i) == m_previewed) return m_previewed;
    }
    return nullptr;
}

void KyPreviewController::documentClosing(fileinfoclass *doc)
{
    if (doc && doc == m_previewed) m_previewed = nullptr;
}
