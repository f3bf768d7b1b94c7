// The integrated browser: a view from the browser module (browser/KyWebView.cpp,
// loaded the first time the panel is switched on), previewing the current
// document from its preview copy or browsing with an address box whose pages'
// source lands in the WB Source document.
//
// The view runs in a profile of its own under the user-data folder; a local
// preview loads only the files below its preview root (the document's folder
// and the one above it).  Every wait is bounded and every asynchronous answer
// finds its document again, doing nothing when it closed meanwhile.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "app/commands/CommandArgumentStuff.h"
#include "app/commands/KySmallCommands.h"
#include "app/controls/KyBrowserWait.h"
#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/startup/KyBrowserGraphics.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "browser/KyBrowserView.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyWebEngineWaitable.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyLibrary.h"
#include "platform/KyMemoryStream.h"
#include "platform/KyRegistry.h"

namespace {

using Browser = KyBrowserController;

using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;

constexpr int64_t kWidthTextDelayMs = 3000; // after the first idle, resizes show the width

constexpr const char16_t *kHistoryKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenInWebBrowser";
constexpr const char16_t *kDefaultHomePage = u"https://www.w3.org/";
// How long the page-source capture waits for the page's answer.
constexpr int kSourceWaitMs = 5000;
// WBSaveHtmlToStream: the page's document is not (or no longer) the one at the
// view's address, as while a navigation is on its way; that load's end takes it.
constexpr int kSourceStale = -3;
// The preview root reaches this many folders above the document's folder.
constexpr int kPreviewRootLevels = 1;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

bool isWebScheme(const QUrl &u)
{
    const QString s = u.scheme();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

} // namespace

// Stop waits this long into a load before it is enabled.
constexpr int kWBStopButtonDelayMs = 250;

class KyBrowserState : public QObject {
public:
    explicit KyBrowserState(QObject *parent) : QObject(parent) {}
    ~KyBrowserState() override { gCommandHooks.maximizeWebBrowserPanel = nullptr; }
    // The browser module, loaded with the first view and kept for the run.
    void *module = nullptr;
    KyWebEngineWaitable *waitable = nullptr;
    fileinfoclass *previewed = nullptr;
    bool tipQueued = false;
    // What ends the print in progress (the refresh suspension).
    std::function<void(bool)> printed;
    // The address the program asked for last (a file: navigation it may make).
    QUrl requested;
    // Files the page was refused since it started loading.
    QStringList refused;
    // Enables Stop once a load has run a moment (see loadStarted).
    QTimer stopDelay;
    // A refresh asked for the page again: the load it starts takes the source
    // again even though the address did not change.
    bool recaptureOnLoad = false;
    // Counts source captures begun: one that sees a newer one begin while it
    // waits for the page's bytes leaves the document to that one.
    uint64_t captureSerial = 0;
    // Between a load's start and its end (see titleChanged); the last title the page reported.
    bool loading = false;
    QString title;
};

// ---------------------------------------------------------------------------
// panel set-up (from the constructor)

void TQVLMWForm::initBrowserPanel()
{
    controllers().browser();
    m_wb = new KyBrowserState(this);
    m_wb->stopDelay.setSingleShot(true);
    m_wb->stopDelay.setInterval(kWBStopButtonDelayMs);
    connect(&m_wb->stopDelay, &QTimer::timeout, this, [this] {
        if (webBrowser && m_wb->waitable && m_wb->waitable->isBusy()) WBStopBtn->setEnabled(true);
    });
    // The preview is not reloaded under the engine's options dialog.
    setValidatorOptionsHold([](bool hold) {
        if (!QVLMWForm) return;
        if (hold)
            QVLMWForm->controllers().browser().disableWBRefresh();
        else
            QVLMWForm->controllers().browser().enableWBRefresh();
    });
    // Stop, Refresh and WB Source go between Forward and the address box, Go after it.
    QAction *box = WBToolbar->actions().value(2);
    auto button = [this, box](const char *name, const QString &text) {
        auto *a = new QAction(text, WBToolbar);
        a->setObjectName(QLatin1String(name));
        WBToolbar->insertAction(box, a);
        return a;
    };
    WBStopBtn = button("WBStopBtn", QStringLiteral("Stop"));
    WBStopBtn->setEnabled(false);
    WBRefreshBtn = button("WBRefreshBtn", QStringLiteral("Refresh"));
    TBItem9 = button("TBItem9", QStringLiteral("WB Source"));
    TBItem9->setToolTip(QStringLiteral("Goto Web Browser Source Tab in Editor"));
    WBOpenCombo->setMinimumWidth(scaled(50));
    WBOpenCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    WBOpenCombo->setInsertPolicy(QComboBox::NoInsert);
    connect(WBBackBtn, &QAction::triggered, this, [this] { WBBackBtnClick(); });
    connect(WBForwardBtn, &QAction::triggered, this, [this] { WBForwardBtnClick(); });
    connect(WBStopBtn, &QAction::triggered, this, [this] { WBStopButtonClick(); });
    connect(WBRefreshBtn, &QAction::triggered, this, [this] { WBRefreshBtnClick(); });
    connect(TBItem9, &QAction::triggered, this, [this] { ViewWBSourceBtnClick(); });
    // Enter in the address box goes (WBOpenComboKeyPress).
    connect(WBOpenCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] { WBGoButtonClick(); });
    if (!WBMainPanel->layout()) {
        auto *l = new QVBoxLayout(WBMainPanel);
        l->setContentsMargins(0, 0, 0, 0);
    }
    buildWBOptions();
    initShellWindows();
    WBGoButton = new QAction(QStringLiteral("Go"), WBToolbar);
    WBGoButton->setObjectName(QStringLiteral("WBGoButton"));
    WBToolbar->insertAction(WBToolbar->actions().value(TBItem9 ? WBToolbar->actions().indexOf(TBItem9) + 2 : 0),
                            WBGoButton);
    connect(WBGoButton, &QAction::triggered, this, [this] { WBGoButtonClick(); });
    // Find on This Page: a small bar under the toolbar.
    WBFindBar = new QLineEdit(WBToolbar->parentWidget());
    WBFindBar->setObjectName(QStringLiteral("WBFindBar"));
    WBFindBar->setPlaceholderText(QStringLiteral("Find on this page"));
    // The clear button comes when the bar is first shown: its icon is looked
    // up in the desktop's icon theme, which costs the start a theme read.
    WBFindBar->hide();
    if (auto *l = qobject_cast<QVBoxLayout *>(WBToolbar->parentWidget()->layout())) l->insertWidget(1, WBFindBar);
    connect(WBFindBar, &QLineEdit::returnPressed, this, [this] {
        if (webBrowser) webBrowser->findText(WBFindBar->text());
    });
    connect(MainPageControl, &QTabWidget::currentChanged, this,
            [this] { controllers().browser().MainPageControlChange(); });
    gCommandHooks.maximizeWebBrowserPanel = [this] { WBMaximize(nullptr); };
    // A floating panel may hide while another application is active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (isShuttingDown() || !ifc() || !Browser::WBIsBrowserOn() || !WebBrowserPanelSPX->isFloating()) return;
        if (!has(ifc()->Flags3, interfaceclass::Flags3Bits::WB_HIDE_WHEN_INACTIVE)) return;
        controllers().browser().beginMove();
        WebBrowserPanelSPX->setVisible(state == Qt::ApplicationActive);
        controllers().browser().endMove();
    });
    // The panel's content moves between the dock and the tab pages; it resizes with either.
    class ResizeWatch : public QObject {
    public:
        explicit ResizeWatch(TQVLMWForm *form) : QObject(form), m_form(form) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize) m_form->WebBrowserPanelSPXResize();
            return false;
        }

    private:
        TQVLMWForm *m_form;
    };
    WBMainPanel->installEventFilter(new ResizeWatch(this));
    // The user closing the panel switches the browser off.
    connect(WebBrowserPanelSPX, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible || controllers().browser().moving() || isShuttingDown() || !prg || !ifc()) return;
        if (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING) return;
        if (WebBrowserPanelSPX->isVisible()) return; // only hidden behind another dock tab
        if (has(ifc()->Flags40, B40::WEB_BROWSER)) {
            ifc()->Flags40 &= ~B40::WEB_BROWSER;
            updateView_WB(0);
        }
    });
}

void TQVLMWForm::WebBrowserPanelSPXResize()
{
    if (isShuttingDown() || !prg || !prg->vol.firstIdle.load() || !Browser::WBIsBrowserOn() ||
        controllers().browser().WBHiddenBehindTab())
        return;
    // The layout of start-up is no news to the user.
    if (now() - firstIdleTick <= kWidthTextDelayMs) return;
    const int width = webBrowser ? webBrowser->widget()->width() : WebBrowserPanelSPX->width();
    const QString text = QStringLiteral("%1 pixels wide").arg(width);
    if (WebBrowserPanelSPX->isFloating() && WBStatusBar) WBStatusBar->showMessage(text);
    setStatusBarText(text.toStdU16String().c_str(), STATUS_INFO);
}

// ---------------------------------------------------------------------------
// state questions

bool TQVLMWForm::WBIsBrowserVisible() const
{
    return webBrowser && Browser::WBIsBrowserOn() && webBrowser->widget()->isVisible();
}

fileinfoclass *TQVLMWForm::wbPreviewedDocument() const
{
    if (!m_wb || !m_wb->previewed || !prg) return nullptr;
    const auto &docs = prg->vol.openDocuments;
    for (uint64_t i = 0; i < docs.size(); ++i) {
        if (docs.at(i) == m_wb->previewed) return m_wb->previewed;
    }
    return nullptr;
}

fileinfoclass *TQVLMWForm::getFileInfoClassPtr(int64_t *index, unsigned flags)
{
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
    AddNewFileTabArgsClass args;
    args.flags = AddNewFileTabArgsClass::FLAG_WB_SOURCE |
                 (Browser::WBIsBrowserInPreviewMode() ? AddNewFileTabArgsClass::FLAG_NO_SELECT : 0);
    addNewFileTab(args);
    return args.addedfic();
}

// ---------------------------------------------------------------------------
// creation

bool TQVLMWForm::UpdateView3()
{
    if (!webBrowser && m_wb) {
        try {
            // Chromium refuses its sandbox to root; everyone else keeps it.
            if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
                qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
            QString store;
            if (prg && prg->isUserDataFolderAvailable()) {
                store = toQString(prg->userDataFolder()) + QStringLiteral("/browser");
                QDir().mkpath(store);
                QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            }
            if (!m_wb->module) {
                // Before Qt WebEngine loads: it looks for the shared context then.
                KyPrepareBrowserGraphics();
                const std::u16string folder = wbModuleFolder.empty() ? KyLibrary::programLibraryFolder()
                                                                     : wbModuleFolder;
                m_wb->module = KyLibrary::load(folder, kBrowserModuleName);
                if (!m_wb->module)
                    std::fprintf(stderr, "%s\n", QString::fromStdU16String(KyLibrary::error()).toUtf8().constData());
            }
            auto create = reinterpret_cast<KyBrowserCreateFn>(KyLibrary::symbol(m_wb->module, kBrowserCreateSymbol));
            KyBrowserSetup setup;
            setup.parent = WBMainPanel;
            setup.profileOwner = m_wb;
            setup.store = store;
            WBAttachEvents(setup.hooks);
            webBrowser = create ? create(setup) : nullptr;
            if (!webBrowser) throw Exception(u"no browser view");
            m_wb->waitable = new KyWebEngineWaitable(webBrowser);
            WBMainPanel->layout()->addWidget(webBrowser->widget());
            controllers().browser().setNavigated(false);
            webBrowser->widget()->setEnabled(true);
            webBrowser->widget()->setVisible(true);
            WBBackBtn->setEnabled(false);
            WBForwardBtn->setEnabled(false);
            WBStopBtn->setEnabled(false);
            WBLoadHistoryIntoBox();
            delete webBrowserAux;
            webBrowserAux = new QTimer(this);
            webBrowserAux->setInterval(kWBReloadMs);
            connect(webBrowserAux, &QTimer::timeout, this, [this] { controllers().browser().WBTimerTimer(); });
            webBrowserAux->start();
        } catch (...) {
            delete webBrowser;
            webBrowser = nullptr;
        }
        if (!webBrowser)
            displayMessage(u"Could not create browser object. This feature requires Qt WebEngine, which could not be "
                           u"started.",
                           u"Quorvale: Can't Create Web Browser Object", DM_ERROR, u"Can't create browser object.");
    }
    WBUpdateForPreviewMode();
    return webBrowser != nullptr;
}

void TQVLMWForm::WBLoadHistoryIntoBox()
{
    interfaceclass *i = ifc();
    if (!i) return;
    KyRegistryExW *store = prg->registry();
    if (store && i->webBrowserAddresses.size() == 0) {
        i->webBrowserAddresses.readFromRegistry(store, KyReg::Root::CurrentUser, kHistoryKey, kWBHistoryMax,
                                                StringArrayStore::REG_PATH_VALUES);
        store->CloseKey();
    }
    if (i->webBrowserAddresses.size() == 0)
        i->webBrowserAddresses.addStringEx2(kDefaultHomePage, StringArrayStore::ADD_AT_END);
    QStringList items;
    i->webBrowserAddresses.saveTo(items);
    WBOpenCombo->clear();
    WBOpenCombo->addItems(items);
    WBOpenCombo->setEditText(items.value(0));
}

namespace {

// The panel's caption from the page's title.
void showWBTitle(TQVLMWForm *w, const QString &title)
{
    if (w->isShuttingDown() || !Browser::WBIsBrowserOn()) return;
    QString caption = title.isEmpty() ? QStringLiteral("Web Browser Window") : title + QStringLiteral(" - Quorvale");
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    w->WebBrowserPanelSPX->setWindowTitle(caption);
}

} // namespace

void TQVLMWForm::WBAttachEvents(KyBrowserHooks &hooks)
{
    hooks.silent = [this] { return ifc() && has(ifc()->Flags5, interfaceclass::Flags5Bits::WB_SILENT); };
    hooks.refused = [this](const QString &path) {
        if (isShuttingDown()) return;
        if (!m_wb->refused.contains(path)) m_wb->refused << path;
        const StrStore text = StrStore(QStringLiteral("The integrated web browser refused to read: ") +
                                       m_wb->refused.join(QStringLiteral(", ")));
        setStatusBarTextEx(text.c_str(), ST_ERROR);
    };
    hooks.downloadRefused = [this](const QString &url) {
        if (isShuttingDown()) return;
        const StrStore text = StrStore(QStringLiteral("Downloads are not supported by the integrated web browser: ") +
                                       url);
        setStatusBarTextEx(text.c_str(), ST_NOTICE);
    };
    // A tool button's state change lays the toolbar out again, and with it the
    // window around the page; a preview's reload is over in a fraction of a
    // second, so Stop is enabled only for a load still running after a moment.
    hooks.loadStarted = [this] {
        m_wb->refused.clear();
        m_wb->loading = true;
        m_wb->stopDelay.start();
    };
    hooks.loadFinished = [this](bool) {
        m_wb->stopDelay.stop();
        m_wb->loading = false;
        WBStopBtn->setEnabled(false);
        // The title a load ended with (the ones it showed on its way were held back).
        showWBTitle(this, m_wb->title);
        if (!Browser::WBIsBrowserInPreviewMode() && webBrowser) {
            WBBackBtn->setEnabled(webBrowser->canGoBack());
            WBForwardBtn->setEnabled(webBrowser->canGoForward());
        }
        if (isShuttingDown()) return;
        // WBDocumentComplete: the focus stays where it was.
        QPointer<QWidget> focus = QApplication::focusWidget();
        KyWBDocumentComplete(WBC_FROM_LOAD);
        if (focus) focus->setFocus();
    };
    hooks.titleChanged = [this](const QString &title) {
        // A loading page passes through its address as a title first.  The
        // page's own state too: a navigation within the page may report no end.
        m_wb->title = title;
        if (!m_wb->loading || !m_wb->waitable || !m_wb->waitable->isBusy()) showWBTitle(this, title);
    };
    hooks.linkHovered = [this](const QString &text) {
        if (isShuttingDown() || !Browser::WBIsBrowserOn()) return;
        if (WebBrowserPanelSPX->isFloating()) {
            WBStatusBar->showMessage(text);
        } else {
            const StrStore t = StrStore(text);
            setStatusBarText(t.c_str(), 0);
        }
    };
    hooks.closeRequested = [this] {
        if (isShuttingDown()) return;
        displayMessage(u"The integrated web browser is attempting to close but this is not allowed.",
                       u"Quorvale: Trying To Close Browser", DM_INFO, u"Browser is not allowed to close.");
    };
    hooks.printFinished = [this](bool ok) {
        if (auto done = std::exchange(m_wb->printed, nullptr)) done(ok);
    };
}

// ---------------------------------------------------------------------------
// showing and hiding

void TQVLMWForm::updateView_WB(unsigned flags)
{
    interfaceclass *i = ifc();
    if (!i || isShuttingDown()) return;
    const bool building = prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING;
    if (building && WBInTabDock()) i->Flags40 &= ~B40::WEB_BROWSER;
    if (!has(i->Flags40, B40::WEB_BROWSER)) {
        if (WebBrowserPanelSPX->isVisible()) {
            KyWBWait(m_wb->waitable, KY_WB_STOP);
            WebBrowserPanelSPX->hide();
        }
        QWidget *page = MainPageControl->currentWidget();
        if (page == PreviewSheet || page == BrowserSheet || page == VertPreviewSheet || page == HorzPreviewSheet)
            MainPageControl->setCurrentWidget(LMDEditorsSheet);
        return;
    }
    if (!UpdateView3()) {
        i->Flags40 &= ~B40::WEB_BROWSER;
        updateCheckedMenuItems();
        return;
    }
    if (!m_wb->tipQueued) {
        m_wb->tipQueued = true;
        prg->vol.addCommand(u"-PAUSE", 0);
        prg->vol.addCommand(u"-PAUSE", 0);
        prg->vol.addCommand(u"-IFACETIPFLAGINTEGRATEDBROWSER", volatileclass::COMMAND_REPLACE_EQUAL);
    }
    bool justShownInPreview = false;
    if (!WebBrowserPanelSPX->isVisible()) {
        WebBrowserPanelSPX->show();
        updateView2Int(V2_BROWSER_PANEL);
        justShownInPreview = Browser::WBIsBrowserInPreviewMode();
    }
    if (!(flags & WBV_NO_NAVIGATE) && (justShownInPreview || !controllers().browser().hasNavigated())) {
        controllers().browser().setNavigated(true);
        WBNavigate(nullptr, WBN_BY_MODE);
    }
    if (has(i->Flags4, interfaceclass::Flags4Bits::HIDE_WB_SOURCE_TAB))
        ViewWBSourceAux(WBS_UNLESS_CURRENT | WBS_LOOK_UP_ONLY | WBS_NO_FOCUS);
}

// ---------------------------------------------------------------------------
// navigating

bool TQVLMWForm::WBCanPreview(fileinfoclass *doc, unsigned flags) const
{
    if (!doc || !(flags & WBP_DOCUMENT)) return false;
    bool ok = !doc->isFile;
    if (!ok) {
        StrStore address(doc->rawFileName);
        ok = WBCanPreview(&address, WBP_ADDRESS) && !QFileInfo(toQString(doc->rawFileName)).isDir();
    }
    if (ok && (flags & WBP_CONTENT)) ok = KyDocuments::canWBPreview(*doc);
    return ok;
}

bool TQVLMWForm::WBCanPreview(const StrStore *address, unsigned flags) const
{
    if (!address || !(flags & WBP_ADDRESS) || !prg || !prg->config) return false;
    const QString a = toQString(*address);
    QString path = a;
    const QUrl url(a);
    if (url.isLocalFile()) path = url.toLocalFile();
    const bool local = path.startsWith(QLatin1Char('/'));
    if (!local && url.scheme().size() > 1) return true; // a web or other address
    const QString name = QFileInfo(path).fileName();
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

int TQVLMWForm::WBNavigate(const char16_t *address, unsigned flags)
{
    interfaceclass *i = ifc();
    if (!i || isShuttingDown()) return WBN_DONE;
    if (flags & WBN_BY_MODE)
        return WBNavigate(address, Browser::WBIsBrowserInPreviewMode() ? WBN_PREVIEW_ALL : WBN_BROWSE_ALL);
    const bool constructed = !(prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING);
    if (!(flags & WBN_NO_SWITCH_ON) && !Browser::WBIsBrowserOn() && constructed) {
        i->Flags40 |= B40::WEB_BROWSER;
        updateView_WB(WBV_NO_NAVIGATE);
    }
    QString target = address ? QString::fromUtf16(address) : QString();
    bool skip = false;
    int result = WBN_DONE;
    if (flags & WBN_PREVIEW) {
        QTabBar *tabs = getCurrentTabControl();
        if (tabs && tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
        fileinfoclass *doc = tabs ? fileinfoclass::getFileInfoClassPtr(tabs, -1) : nullptr;
        if (!doc || !KyDocuments::canWBPreview(*doc)) return WBN_CANNOT_PREVIEW;
        if (KyDocuments::saveToFileEx(*doc, nullptr, doc->sourceCodePage, doc->sourceHadBom,
                                      fileinfoclass::SAVE_COPY_PREVIEW) != 0) {
            target.clear();
            doc = nullptr;
        } else {
            target = toQString(doc->previewCopyPath);
            if (has(i->Flags5, interfaceclass::Flags5Bits::PATH_MAPPING) &&
                has(i->Flags5, interfaceclass::Flags5Bits::MAP_NAVIGATED_ONLY) && KyEngine::isBound()) {
                const char16_t *mapped = KyEngine::PMQGetString5W(QVE_LOOKUP_MAPPED_ADDRESS,
                                                                  doc->previewCopyPath.c_str());
                if (mapped && *mapped) target = QString::fromUtf16(mapped);
            }
            // The copy's folder and the one above are the page's own site.
            QDir root = QFileInfo(toQString(doc->previewCopyPath)).absoluteDir();
            for (int up = 0; up < kPreviewRootLevels && !root.isRoot(); ++up)
                root.cdUp();
            if (webBrowser) webBrowser->setPreviewRoot(root.canonicalPath());
            if ((flags & WBN_SKIP_IF_SHOWN) && webBrowser) {
                const QUrl shown = webBrowser->url();
                const bool same = shown.isLocalFile() ? shown.toLocalFile() == target : shown.toString() == target;
                if (same) {
                    skip = true;
                    result = WBN_ALREADY_SHOWN;
                }
            }
        }
        m_wb->previewed = doc;
    }
    if (flags & WBN_ADDRESS_BOX) target = WBOpenCombo->currentText();
    if (target.isEmpty()) return WBN_NO_ADDRESS;
    const StrStore t = StrStore(target);
    const bool canShow = WBCanPreview(&t, WBP_ADDRESS);
    if (canShow && webBrowser) {
        // A page shown already is not loaded again here: an idle browser has
        // nothing to stop, and the caller's reload follows without a wait.
        if (!(flags & WBN_NO_STOP) && (!skip || m_wb->waitable->isBusy())) {
            KyWBWait(m_wb->waitable, KY_WB_STOP);
            if (!webBrowser) return WBN_GONE;
        }
        if (!m_wb->waitable->isBusy()) {
            KyBrowserWaitable *w = m_wb->waitable;
            bool complete = w->isComplete();
            if (!complete) KyWBWaitReadyState(w, complete);
            if (!webBrowser) return WBN_GONE;
            if (complete && !skip) {
                wbPreviewPath = t;
                const QUrl url = target.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(target)
                                                                     : QUrl::fromUserInput(target);
                m_wb->requested = url;
                webBrowser->load(url);
            }
        }
        controllers().browser().setNavigated(true);
    }
    if (canShow) {
        if ((flags & WBN_SET_ADDRESS) && WBOpenCombo->currentText() != target) WBOpenCombo->setEditText(target);
        if ((flags & WBN_RESTART_TIMER) && webBrowserAux) {
            webBrowserAux->stop();
            webBrowserAux->start();
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// refresh and reload

void TQVLMWForm::WBRefreshBtnClick()
{
    if (!controllers().browser().hasNavigated() || !webBrowser || isShuttingDown()) return;
    QPointer<QWidget> focus = QApplication::focusWidget();
    const bool preview = Browser::WBIsBrowserInPreviewMode();
    if (preview) {
        fileinfoclass *doc = getActiveFileInfoClassPtr();
        if (doc && !doc->isWBSource() && WBCanPreview(doc, WBP_DOCUMENT | WBP_CONTENT)) {
            if (WBNavigate(nullptr, WBN_PREVIEW_ALL | WBN_SKIP_IF_SHOWN) != WBN_ALREADY_SHOWN) return;
        }
    }
    // An idle preview reloads at once: the pending repaints (the edit's own)
    // run while the page loads.
    if (!preview || m_wb->waitable->isBusy()) KyWBWait(m_wb->waitable, KY_WB_STOP);
    if (!webBrowser) return;
    if (!m_wb->waitable->isBusy()) {
        m_wb->recaptureOnLoad = true;
        webBrowser->reload();
    }
    KyWBDocumentComplete(WBC_AFTER_REFRESH);
    if (focus) focus->setFocus();
    if (Browser::WBIsBrowserInPreviewMode() && has(ifc()->Flags2V45, interfaceclass::Flags2V45Bits::WB_AUTO_REFRESH) &&
        webBrowserAux) {
        webBrowserAux->stop();
        webBrowserAux->start();
    }
}

void TQVLMWForm::WBRefresh(unsigned flags)
{
    if (!webBrowser || isShuttingDown()) return;
    QPointer<QWidget> focus = (flags & WBR_KEEP_FOCUS) ? QApplication::focusWidget() : nullptr;
    KyWBWait(m_wb->waitable, KY_WB_STOP);
    if (!webBrowser) return;
    if (!m_wb->waitable->isBusy()) {
        m_wb->recaptureOnLoad = true;
        webBrowser->reload();
    }
    KyWBDocumentComplete(WBC_AFTER_REFRESH);
    if (focus) focus->setFocus();
}

bool TQVLMWForm::WBIsBusy() const { return m_wb && m_wb->waitable && m_wb->waitable->isBusy(); }

// ---------------------------------------------------------------------------
// page source

int TQVLMWForm::WBSaveHtmlToStream(QByteArray &bytes, QString &contentType)
{
    if (!webBrowser) return -1;
    const QUrl url = webBrowser->url();
    if (url.isLocalFile()) {
        QFile f(url.toLocalFile());
        if (!f.open(QIODevice::ReadOnly)) return -1;
        bytes = f.readAll();
        contentType.clear();
        return 0;
    }
    if (!isWebScheme(url)) return -1;
    // A page that answered another method cannot be had again without resending it.
    const QString method = webBrowser->lastMainFrameMethod(url);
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
    QPointer<QWidget> view = webBrowser->widget();
    webBrowser->runIsolatedScript(start, nullptr);
    QElapsedTimer clock;
    clock.start();
    bool done = false, ok = false, gone = false;
    QString href;
    while (!done && !gone && clock.elapsed() < kSourceWaitMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        if (!view) return -1;
        // An answer after the wait ended finds its loop gone and writes nothing.
        webBrowser->runIsolatedScript(poll, [&, alive = QPointer<QObject>(&loop)](const QVariant &v) {
            if (!alive) return;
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
    const auto sameDocument = [](const QUrl &a, const QUrl &b) {
        return a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
    };
    if (gone || !webBrowser || (done && (!sameDocument(QUrl(href), url) || !sameDocument(webBrowser->url(), url)))) {
        bytes.clear();
        contentType.clear();
        return kSourceStale;
    }
    return done && ok ? 0 : -1;
}

int TQVLMWForm::KyWBDocumentComplete(unsigned flags)
{
    if (isShuttingDown()) return WBC_SHUTTING_DOWN;
    if (!webBrowser) throw Exception(u"TQVLMWForm::KyWBDocumentComplete(): WB is nullptr");
    if (!Browser::WBIsBrowserOn()) return WBC_OFF;
    // The reload a refresh started may end after the refresh's own capture:
    // its end takes the page again.
    bool reloaded = false;
    if (flags & WBC_FROM_LOAD) {
        if (m_wb->waitable->isBusy()) return WBC_BUSY;
        if (!m_wb->waitable->isComplete()) return WBC_NOT_COMPLETE;
        reloaded = std::exchange(m_wb->recaptureOnLoad, false);
    } else if (flags & WBC_AFTER_REFRESH) {
        KyWBWait(m_wb->waitable, KY_WB_WAIT_IDLE);
        if (!webBrowser) return WBC_DONE;
    } else {
        return WBC_NOT_COMPLETE;
    }
    const QUrl location = webBrowser->url();
    if (location.isEmpty()) return WBC_NO_LOCATION;
    const QString locationText = location.isLocalFile() ? location.toLocalFile() : location.toString();
    // An unchanged address is not set again (the box would be drawn again).
    if (WBOpenCombo->currentText() != locationText) WBOpenCombo->setEditText(locationText);
    // The preview copy is the document itself: no source capture in preview mode.
    if (Browser::WBIsBrowserInPreviewMode()) return WBC_DONE;
    QByteArray bytes;
    QString contentType;
    const uint64_t capture = ++m_wb->captureSerial;
    const int saved = WBSaveHtmlToStream(bytes, contentType);
    if (isShuttingDown()) return WBC_SHUTTING_DOWN;
    // The page moved on while its bytes were on their way, or a newer load's
    // end took the source meanwhile: that load's capture is the one that counts.
    if (saved == kSourceStale || capture != m_wb->captureSerial) {
        if (reloaded) m_wb->recaptureOnLoad = true;
        return WBC_BUSY;
    }
    if (saved != 0) {
        setStatusBarTextEx(u"Error loading browser source. More: WBSaveHtmlToStream() failed.", ST_ERROR);
        return WBC_NO_SOURCE;
    }
    const StrStore loc = StrStore(locationText);
    if (loc.matchCase(wbDocumentText) && !(flags & WBC_AFTER_REFRESH) && !reloaded) return WBC_DONE;
    wbDocumentText = loc;
    fileinfoclass *doc = getFileInfoClassPtr(nullptr, WBSRC_CREATE);
    if (doc && doc->editDocument && doc->editDocument->isModified()) {
        // The user's edits stay as an ordinary document; a fresh one takes the page.
        KyDocuments::setUrl(*doc, loc);
        doc->basehref.reset();
        doc->isFile = false;
        doc->rawFileName.reset();
        doc->docFlags |= fileinfoclass::DOC_DETACHED_PAGE;
        KyDocuments::setWBSource(*doc, false);
        doc = getFileInfoClassPtr(nullptr, WBSRC_CREATE);
    }
    if (!doc) {
        displayMessage(u"KyWBDocumentComplete(): fileinfo is nullptr", u"Quorvale: Error", DM_ERROR,
                       u"fileinfo is nullptr");
        return WBC_NO_DOCUMENT;
    }
    KyMemoryStream stream;
    stream.write(bytes.constData(), uint64_t(bytes.size()));
    stream.setPosition(0);
    fileinfoclass::LoadArgsClass args;
    StrStore error;
    args.stream = &stream;
    args.errorText = &error;
    // The server's charset decides; without one the text's own marks and declarations do.
    QString charset = contentType.section(QStringLiteral("charset="), 1).section(QLatin1Char(';'), 0, 0).trimmed();
    charset.remove(QLatin1Char('"'));
    const int32_t cp = charset.isEmpty() ? -1 : StrStore::getCodePageFromString(StrStore(charset).c_str());
    if (cp >= 0)
        doc->sourceCodePage = cp;
    else
        doc->docFlags |= fileinfoclass::DOC_DETECT_ON_LOAD;
    const bool loaded = KyDocuments::load(*doc, args) >= 0;
    if (!loaded) {
        StrStore text(u"Error loading browser source.");
        if (error.isNotEmpty()) text << u" More: " << error << u".";
        setStatusBarTextEx(text.c_str(), ST_ERROR);
    } else {
        doc->basehref = loc;
        controllers().documents().setFileSaved(doc);
        KyDocuments::updateTab(*doc, 0);
        updateCaption(nullptr, nullptr);
    }
    QCoreApplication::processEvents();
    // A captured page is checked at once when the user asked for it.
    if (loaded && !isShuttingDown() && ifc() &&
        has(ifc()->Flags2V45, interfaceclass::Flags2V45Bits::WB_AUTO_VALIDATE) &&
        !Browser::WBIsBrowserInPreviewMode()) {
        ViewWBSourceAux(WBS_UNLESS_CURRENT | WBS_NO_FOCUS);
        QCoreApplication::processEvents();
        if (!isShuttingDown())
            controllers().validation().ValidateIt(
                nullptr, nullptr, -1, KyValidationController::VAL_CURRENT | KyValidationController::VAL_JUMP);
    }
    return WBC_DONE;
}

// ---------------------------------------------------------------------------
// buttons

void TQVLMWForm::WBUpdateForPreviewMode()
{
    if (Browser::WBIsBrowserInPreviewMode()) {
        WBBackBtn->setToolTip(QStringLiteral("Preview Previous Document"));
        WBForwardBtn->setToolTip(QStringLiteral("Preview Next Document"));
        WBBackBtn->setEnabled(true);
        WBForwardBtn->setEnabled(true);
    } else {
        WBBackBtn->setToolTip(QStringLiteral("Back"));
        WBForwardBtn->setToolTip(QStringLiteral("Forward"));
        WBBackBtn->setEnabled(webBrowser && webBrowser->canGoBack());
        WBForwardBtn->setEnabled(webBrowser && webBrowser->canGoForward());
    }
}

void TQVLMWForm::WBBackBtnClick()
{
    if (isShuttingDown()) return;
    if (!Browser::WBIsBrowserInPreviewMode()) {
        if (webBrowser) webBrowser->back();
        return;
    }
    if (!prg->vol.firstIdle.load()) return;
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs || tabs->count() == 0) return;
    int i = tabs->currentIndex() - 1;
    if (i < 0) i = tabs->count() - 1;
    selectTabWithIndexEx(tabs, i, SEL_NO_FOCUS, nullptr);
}

void TQVLMWForm::WBForwardBtnClick()
{
    if (isShuttingDown()) return;
    if (!Browser::WBIsBrowserInPreviewMode()) {
        if (webBrowser) webBrowser->forward();
        return;
    }
    if (!prg->vol.firstIdle.load()) return;
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs || tabs->count() == 0) return;
    int i = tabs->currentIndex() + 1;
    if (i >= tabs->count()) i = 0;
    selectTabWithIndexEx(tabs, i, SEL_NO_FOCUS, nullptr);
}

void TQVLMWForm::WBStopButtonClick()
{
    if (webBrowser) webBrowser->stop();
}

void TQVLMWForm::WBGoButtonClick()
{
    interfaceclass *i = ifc();
    if (!i || isShuttingDown()) return;
    const QString text = WBOpenCombo->currentText();
    const StrStore address = StrStore(text);
    if (!i->webBrowserAddresses.addStringEx2(address, StringArrayStore::ADD_REMOVE_EQUAL | StringArrayStore::ADD_CASE |
                                                          StringArrayStore::ADD_CALLER_BIT)) {
        KyTaskDialogMBW(this, u"addString() Error", u"Quorvale: Error", MB_OK, u"Error", nullptr);
        return;
    }
    if (KyRegistryExW *store = prg->registry()) {
        i->webBrowserAddresses.writeToRegistry(store, KyReg::Root::CurrentUser, kHistoryKey, kWBHistoryMax,
                                               StringArrayStore::REG_PATH_VALUES);
        store->CloseKey();
    }
    QStringList items;
    i->webBrowserAddresses.saveTo(items);
    WBOpenCombo->clear();
    WBOpenCombo->addItems(items);
    WBOpenCombo->setEditText(text);
    StrStore status(u"Navigating to: ");
    status << address;
    setStatusBarTextEx(status.c_str(), ST_NOTICE_NAVY);
    WBNavigate(address.c_str(), 0);
}

void TQVLMWForm::ViewWBSourceAux(unsigned flags)
{
    if (isShuttingDown()) return;
    fileinfoclass *cur = getActiveFileInfoClassPtr();
    if ((flags & WBS_UNLESS_CURRENT) && cur && cur->isWBSource()) return;
    fileinfoclass *doc = getFileInfoClassPtr(nullptr, (flags & WBS_LOOK_UP_ONLY) ? WBSRC_LOOK_UP : WBSRC_CREATE);
    if (!doc) return;
    unsigned sel = flags & WBS_NO_FOCUS;
    if ((flags & WBS_LOOK_UP_ONLY) && ifc() && has(ifc()->Flags4, interfaceclass::Flags4Bits::HIDE_WB_SOURCE_TAB))
        sel |= SEL_HIDE | SEL_NESTED_OK;
    selectTabEx(nullptr, doc, sel, nullptr);
}

void TQVLMWForm::ViewWBSourceBtnClick()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    ViewWBSourceAux(0);
}

// ---------------------------------------------------------------------------
// hooks of tab selection and saving

void TQVLMWForm::WBPreviewSelected(fileinfoclass *doc)
{
    if (!doc || !webBrowser || !Browser::WBIsBrowserOn() || !Browser::WBIsBrowserInPreviewMode() ||
        doc == wbPreviewedDocument())
        return;
    QWidget *content = WebBrowserPanelSPX->widget();
    const bool inTab = content && (PreviewDock->isAncestorOf(content) || BrowserDock->isAncestorOf(content));
    if (inTab && MainPageControl->currentWidget() != BrowserSheet && MainPageControl->currentWidget() != PreviewSheet)
        return;
    if (WBCanPreview(doc, WBP_DOCUMENT | WBP_CONTENT)) WBNavigate(nullptr, WBN_PREVIEW_ALL | WBN_NO_STOP);
}

void TQVLMWForm::WBAfterSave(fileinfoclass *doc)
{
    interfaceclass *i = ifc();
    if (!i || !doc || doc != wbPreviewedDocument() || !Browser::WBIsBrowserInPreviewMode() ||
        !Browser::WBIsBrowserOn() || doc->isWBSource() ||
        !has(i->Flags2V45, interfaceclass::Flags2V45Bits::REFRESH_BROWSER_ON_SAVE))
        return;
    if (WBNavigate(nullptr, WBN_PREVIEW_ALL | WBN_SKIP_IF_SHOWN) == WBN_ALREADY_SHOWN && WBIsBrowserVisible())
        WBRefresh(WBR_KEEP_FOCUS);
}

void TQVLMWForm::WBAfterReload(fileinfoclass *doc)
{
    if (!doc || doc != wbPreviewedDocument() || doc != getActiveFileInfoClassPtr() ||
        !Browser::WBIsBrowserInPreviewMode() || !Browser::WBIsBrowserOn() || doc->isWBSource())
        return;
    if (WBNavigate(nullptr, WBN_PREVIEW_ALL | WBN_SKIP_IF_SHOWN) == WBN_ALREADY_SHOWN && WBIsBrowserVisible())
        WBRefresh(WBR_KEEP_FOCUS);
}

// ---------------------------------------------------------------------------
// find and print

void TQVLMWForm::WBOptionsFindClick()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load() || !webBrowser || m_wb->waitable->isBusy()) return;
    WBFindBar->setClearButtonEnabled(true);
    WBFindBar->show();
    WBFindBar->setFocus();
    WBFindBar->selectAll();
}

void TQVLMWForm::WBOptionsPrintClick()
{
    if (isShuttingDown()) return;
    QPrinter *printer = prg->vol.getPrinter();
    if (!webBrowser || !printer || m_wb->waitable->isBusy() || webBrowser->url().isEmpty()) {
        setStatusBarTextEx(u"Print failed. Is printing supported and enabled? Is the page fully loaded?",
                           ST_ERROR | ST_BEEP);
        return;
    }
    QPrintDialog dialog(printer, this);
    controllers().browser().disableWBRefresh();
    if (dialog.exec() != QDialog::Accepted) {
        controllers().browser().enableWBRefresh();
        return;
    }
    // The suspension ends with the print, whether it worked or not.
    m_wb->printed = [this](bool ok) {
        controllers().browser().enableWBRefresh();
        if (!ok)
            setStatusBarTextEx(u"Print failed. Is printing supported and enabled? Is the page fully loaded?",
                               ST_ERROR | ST_BEEP);
    };
    webBrowser->print(printer);
}
