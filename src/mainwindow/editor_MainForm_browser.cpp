// The integrated browser's panel and view: a view from the browser module
// (browser/KyWebView.cpp, loaded the first time the panel is switched on), its
// toolbar and address box, what the view tells the window, and showing and
// hiding the panel.  What the view shows, its navigation and the page-source
// capture are the preview controller's (controllers/KyPreviewController),
// which the window serves as its host.
//
// The view runs in a profile of its own under the user-data folder.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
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
#include "mainwindow/editor_MainForm_hosts.h"
#include "platform/KyLibrary.h"

namespace {

using Browser = KyBrowserController;

// A panel docked at a side or the bottom comes with a usable share of the
// window, never less than a third: its own size is little more than its
// toolbar.  Measured once the window has laid the panel out.
void giveUsableSize(TQVLMWForm &w)
{
    QTimer::singleShot(0, &w, [&w] {
        QDockWidget *panel = w.WebBrowserPanelSPX;
        if (w.isShuttingDown() || !panel->isVisible() || panel->isFloating() || w.WBInTabDock()) return;
        const Qt::DockWidgetArea area = w.EditorsAndWBPanel->dockWidgetArea(panel);
        const bool side = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
        const int whole = side ? w.width() : w.height();
        if ((side ? panel->width() : panel->height()) >= whole / 3) return;
        constexpr double kSideShare = 0.45, kBottomShare = 0.5;
        const int results = w.ResultsPanel->isVisible() ? w.ResultsPanel->height() : 0;
        const int share = side ? int(w.width() * kSideShare) : int((w.height() - results) * kBottomShare);
        w.EditorsAndWBPanel->resizeDocks({panel}, {std::max(share, whole / 3 + 1)},
                                         side ? Qt::Horizontal : Qt::Vertical);
    });
}

using B40 = interfaceclass::Flags40Bits;

constexpr int64_t kWidthTextDelayMs = 3000; // after the first idle, resizes show the width

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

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
    bool tipQueued = false;
    // What ends the print in progress (the refresh suspension).
    std::function<void(bool)> printed;
    // Files the page was refused since it started loading.
    QStringList refused;
    // Enables Stop once a load has run a moment (see loadStarted).
    QTimer stopDelay;
    // Between a load's start and its end (see titleChanged); the last title the page reported.
    bool loading = false;
    QString title;
};

// The preview's host: the view and its waits, the toolbar's buttons and
// address box, and the tab selections the preview asks for.
class KyWindowHosts::WindowPreviewHost : public HostBase<KyPreviewHost> {
public:
    using HostBase::HostBase;
    KyBrowserView *view() override { return w.webBrowser; }
    KyBrowserWaitable *waitable() override { return w.m_wb ? w.m_wb->waitable : nullptr; }
    void switchOn() override
    {
        ifc()->Flags40 |= B40::WEB_BROWSER;
        w.updateView_WB(WBV_NO_NAVIGATE);
    }
    bool hasNavigated() const override { return w.controllers().browser().hasNavigated(); }
    void setNavigated() override { w.controllers().browser().setNavigated(true); }
    bool hiddenBehindTab() const override { return w.controllers().browser().WBHiddenBehindTab(); }
    bool inModePage(bool preview) const override
    {
        QWidget *content = w.WBContent();
        return content && content->parentWidget() == (preview ? w.PreviewDock : w.BrowserDock);
    }
    void showModePage(bool preview) override
    {
        w.MainPageControl->setCurrentWidget(preview ? w.PreviewSheet : w.BrowserSheet);
    }
    QString addressText() const override { return w.WBOpenCombo->currentText(); }
    void setAddressText(const QString &text) override { w.WBOpenCombo->setEditText(text); }
    void setAddressItems(const QStringList &items) override
    {
        w.WBOpenCombo->clear();
        w.WBOpenCombo->addItems(items);
    }
    void setBackForward(bool back, bool forward) override
    {
        w.WBBackBtn->setEnabled(back);
        w.WBForwardBtn->setEnabled(forward);
    }
    void setBackForwardTips(const QString &back, const QString &forward) override
    {
        w.WBBackBtn->setToolTip(back);
        w.WBForwardBtn->setToolTip(forward);
    }
    void restartReloadTimer() override
    {
        if (!w.webBrowserAux) return;
        w.webBrowserAux->stop();
        w.webBrowserAux->start();
    }
    QTabBar *currentTabControl() override { return w.getCurrentTabControl(); }
    fileinfoclass *currentTabDocument() override
    {
        return selectCurrentTabOfWindow() ? fileinfoclass::getFileInfoClassPtr(w.getCurrentTabControl(), -1) : nullptr;
    }
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    void selectTabWithIndex(QTabBar *tabs, int index, unsigned flags) override
    {
        w.selectTabWithIndexEx(tabs, index, flags, nullptr);
    }
    void selectDocument(fileinfoclass *doc, unsigned flags) override { w.selectTabEx(nullptr, doc, flags, nullptr); }
    fileinfoclass *addSourceDocument(bool select) override
    {
        AddNewFileTabArgsClass args;
        args.flags = AddNewFileTabArgsClass::FLAG_WB_SOURCE | (select ? 0 : AddNewFileTabArgsClass::FLAG_NO_SELECT);
        w.addNewFileTab(args);
        return args.addedfic();
    }
    void sourceLoaded(fileinfoclass *doc) override
    {
        w.controllers().documents().setFileSaved(doc);
        KyDocuments::updateTab(*doc, 0);
        w.updateCaption(nullptr, nullptr);
    }
    void validateCurrent() override
    {
        w.controllers().validation().ValidateIt(nullptr, nullptr, -1,
                                                KyValidationController::VAL_CURRENT | KyValidationController::VAL_JUMP);
    }
};

KyPreviewController &KyWindowControllers::preview()
{
    return m_preview.make<KyWindowHosts::WindowPreviewHost>(m_window);
}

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
    KyPreviewController &preview = controllers().preview();
    connect(WBBackBtn, &QAction::triggered, this, [&preview] { preview.WBBackBtnClick(); });
    connect(WBForwardBtn, &QAction::triggered, this, [&preview] { preview.WBForwardBtnClick(); });
    connect(WBStopBtn, &QAction::triggered, this, [&preview] { preview.WBStopButtonClick(); });
    connect(WBRefreshBtn, &QAction::triggered, this, [&preview] { preview.WBRefreshBtnClick(); });
    connect(TBItem9, &QAction::triggered, this, [&preview] { preview.ViewWBSourceBtnClick(); });
    // Enter in the address box goes (WBOpenComboKeyPress).
    connect(WBOpenCombo->lineEdit(), &QLineEdit::returnPressed, this, [&preview] { preview.WBGoButtonClick(); });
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
    connect(WBGoButton, &QAction::triggered, this, [&preview] { preview.WBGoButtonClick(); });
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
        // Behind another dock's tab, or the whole window hidden (as the exit
        // does): the panel itself is still shown.
        if (!WebBrowserPanelSPX->isHidden()) return;
        if (has(ifc()->Flags40, B40::WEB_BROWSER)) {
            ifc()->Flags40 &= ~B40::WEB_BROWSER;
            updateView_WB(0);
        }
    });
    // The user floated or docked the panel: its own status bar follows. The
    // program's own moves refresh the view once they are done.
    const auto dockChanged = [this] {
        if (isShuttingDown() || !prg || controllers().browser().moving()) return;
        updateView2Int(V2_BROWSER_PANEL);
    };
    connect(WebBrowserPanelSPX, &QDockWidget::topLevelChanged, this, dockChanged);
    connect(WebBrowserPanelSPX, &QDockWidget::dockLocationChanged, this, dockChanged);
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
            controllers().preview().WBLoadHistoryIntoBox();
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
    controllers().preview().WBUpdateForPreviewMode();
    return webBrowser != nullptr;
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
        controllers().preview().WBDocumentComplete();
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
        giveUsableSize(*this);
        updateView2Int(V2_BROWSER_PANEL);
        justShownInPreview = Browser::WBIsBrowserInPreviewMode();
    }
    if (!(flags & WBV_NO_NAVIGATE) && (justShownInPreview || !controllers().browser().hasNavigated())) {
        controllers().browser().setNavigated(true);
        controllers().preview().WBNavigate(nullptr, WBN_BY_MODE);
    }
    if (has(i->Flags4, interfaceclass::Flags4Bits::HIDE_WB_SOURCE_TAB))
        controllers().preview().ViewWBSourceAux(WBS_UNLESS_CURRENT | WBS_LOOK_UP_ONLY | WBS_NO_FOCUS);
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
