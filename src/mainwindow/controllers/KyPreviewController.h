#pragma once
// What the integrated browser shows and what comes of it: which document the
// preview shows and from which copy, where the view navigates (the address
// box and its history, Back, Forward, Stop, Go and Refresh), whether a
// document may be previewed, the preview after a tab is selected or the
// previewed document is saved or read again, and, in browse mode, the page's
// source captured into the WB Source document when a load completes.
//
// The controller keeps the previewed document (forgotten when it closes),
// the address last previewed and last captured, and the capture bookkeeping
// that lets a newer load's capture win.  The window keeps the panel, its
// toolbar and address box, the view (made on first use) and its waits, and
// serves them through the host; where the panel stands and the automatic
// reload are KyBrowserController's.  UI thread only.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "base/strings/StrStore.h"
#include "mainwindow/KyBrowserFlags.h"
#include "mainwindow/controllers/KyWindowHost.h"

class KyBrowserView;
class KyBrowserWaitable;
class QTabBar;
class fileinfoclass;

// What the preview needs of the main window.
class KyPreviewHost : public KyWindowHost {
public:
    // The browser's view and its waits; null until the view is made.  Asked
    // again after every wait: the view may go while the events run.
    virtual KyBrowserView *view() = 0;
    virtual KyBrowserWaitable *waitable() = 0;
    // Switches the browser on and makes its view, without navigating.
    virtual void switchOn() = 0;
    // The view has navigated since it was made (the reload waits for it).
    virtual bool hasNavigated() const = 0;
    virtual void setNavigated() = 0;
    // The panel lies in a page that is not the current one.
    virtual bool hiddenBehindTab() const = 0;
    // The panel's content lies in the Preview page (preview) or the Browser page.
    virtual bool inModePage(bool preview) const = 0;
    // Brings the Preview or the Browser page forward; its page change sets the mode.
    virtual void showModePage(bool preview) = 0;
    // The address box: its text and its list (the list replaced whole).
    virtual QString addressText() const = 0;
    virtual void setAddressText(const QString &text) = 0;
    virtual void setAddressItems(const QStringList &items) = 0;
    // The Back and Forward buttons.
    virtual void setBackForward(bool back, bool forward) = 0;
    virtual void setBackForwardTips(const QString &back, const QString &forward) = 0;
    // The automatic reload's timer starts its period again (when there is one).
    virtual void restartReloadTimer() = 0;
    virtual QTabBar *currentTabControl() = 0;
    // The document of the current tab control's selected tab, its first tab
    // selected when none is; null without one.
    virtual fileinfoclass *currentTabDocument() = 0;
    virtual fileinfoclass *activeDocument() = 0;
    // The window's selections (KyTabSelection flags).
    virtual void selectTabWithIndex(QTabBar *tabs, int index, unsigned flags) = 0;
    virtual void selectDocument(fileinfoclass *doc, unsigned flags) = 0;
    // A new WB Source document, selected unless select is false; null when none was made.
    virtual fileinfoclass *addSourceDocument(bool select) = 0;
    // The page's source was loaded into doc: it counts as saved; its tab and the caption follow.
    virtual void sourceLoaded(fileinfoclass *doc) = 0;
    // Validates the current document, jumping to its first message.
    virtual void validateCurrent() = 0;
};

class KyPreviewController : public KyBrowserFlags {
public:
    // WBSaveHtmlToStream: the page's document is not (or no longer) the one at
    // the view's address, as while a navigation is on its way; that load's end takes it.
    static constexpr int SOURCE_STALE = -3;
    // How long the page-source capture waits for the page's answer.
    static constexpr int kSourceWaitMs = 5000;

    explicit KyPreviewController(KyPreviewHost &host);
    KyPreviewController(const KyPreviewController &) = delete;
    KyPreviewController &operator=(const KyPreviewController &) = delete;

    // Previews the current document (WBN_PREVIEW), or loads the address given
    // or the address box's (WBN_ADDRESS_BOX); a WBN_ result.
    int WBNavigate(const char16_t *address, unsigned flags);
    // A document (WBP_DOCUMENT: not a folder, a previewable name; with
    // WBP_CONTENT, a text to show) or an address (WBP_ADDRESS) the browser can show.
    bool WBCanPreview(fileinfoclass *doc, unsigned flags) const;
    bool WBCanPreview(const StrStore *address, unsigned flags) const;
    void WBRefreshBtnClick();
    // Loads the page again (WBR_KEEP_FOCUS: the focus stays where it was).
    void WBRefresh(unsigned flags);
    // A load ended (WBC_FROM_LOAD) or a refresh ran (WBC_AFTER_REFRESH): the
    // address box follows, and in browse mode the page's source goes into the
    // WB Source document; a WBC_ result.
    int KyWBDocumentComplete(unsigned flags);
    // The view's load ended: Back and Forward follow it, and the load
    // completes with the focus left where it was.
    void WBDocumentComplete();
    // The loaded page's bytes as the server sent them and its Content-Type;
    // 0, or a negative failure (a POST result is never fetched again).
    int WBSaveHtmlToStream(QByteArray &bytes, QString &contentType);
    bool WBIsBrowserVisible();
    // The view is loading a page.
    bool WBIsBusy();
    // Back and Forward as the mode has them: documents in preview mode, the
    // view's history in browse mode.
    void WBUpdateForPreviewMode();
    // The Options menu's modes: in the other mode's page, its page comes forward instead.
    void WBOptionsBrowseClick();
    void WBOptionsPreviewClick();
    void WBBackBtnClick();
    void WBForwardBtnClick();
    void WBStopButtonClick();
    // The address box's address goes to the top of the history and is loaded.
    void WBGoButtonClick();
    // The history from the settings into the address box (a home page when empty).
    void WBLoadHistoryIntoBox();
    void WBOptionsClearHistoryClick();
    // Shows the WB Source document (WBS_ flags).
    void ViewWBSourceAux(unsigned flags);
    void ViewWBSourceBtnClick();
    // The WB Source document: made when missing (WBSRC_CREATE) or only looked
    // up (WBSRC_LOOK_UP); index receives its place among the open documents.
    fileinfoclass *getFileInfoClassPtr(int64_t *index, unsigned flags);

    // A newly selected document of the current tab control is previewed.
    void WBPreviewSelected(fileinfoclass *doc);
    // After a save: the previewed document shows its new text.
    void WBAfterSave(fileinfoclass *doc);
    // After a reload: the previewed document shows the text read again.
    void WBAfterReload(fileinfoclass *doc);
    // A document closes: the preview forgets it (its record's address may come back).
    void documentClosing(fileinfoclass *doc);
    // The document the browser last previewed while it is open, or null.
    fileinfoclass *wbPreviewedDocument() const;
    // The address the view was last sent to, and the address whose source was last captured.
    const StrStore &previewPath() const { return m_previewPath; }
    const StrStore &capturedAddress() const { return m_capturedAddress; }

private:
    // Back (-1) or Forward (1).
    void step(int direction);
    // After a save or a reload: the copy is written again; the same address reloads.
    void showAgain();
    int captureSource(const QString &location, unsigned flags, bool reloaded);
    // Reloads the shown page unless it is loading, then what follows a load;
    // false without a view.
    bool reloadShownPage(const QPointer<QWidget> &focus);

    KyPreviewHost &m_host;
    fileinfoclass *m_previewed = nullptr;
    StrStore m_previewPath;
    StrStore m_capturedAddress;
    // A refresh asked for the page again: the load it starts takes the source
    // again even though the address did not change.
    bool m_recaptureOnLoad = false;
    // Counts source captures begun: one that sees a newer one begin while it
    // waits for the page's bytes leaves the document to that one.
    uint64_t m_captureSerial = 0;
};
