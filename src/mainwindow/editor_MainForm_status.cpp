// The status bar, captions and message boxes of the window: the services the
// lower layers call, forwarded to the status controller
// (mainwindow/controllers/KyStatusController), and its host over the
// window's panels.
#include <QLabel>
#include <QStatusBar>

#include "app/editor_classdefs.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/KyWindowHosts.h"
#include "mainwindow/editor_MainForm.h"

// Supplies the window's clock and passes its status bar, caption and message box calls to the
// status controller. The calls go down through controllers().status(), and the controller reaches
// back through WindowStatusHost for the panels, the current document and the time. A set
// tickSource overrides the program's tick count for both sides, and without it or prg the time is
// 0.
int64_t TQVLMWForm::now() const
{
    if (tickSource) return tickSource();
    return prg ? prg->getTickCount() : 0;
}

// Derives straight from KyStatusHost, not through HostBase as the print and search hosts do, so it
// keeps its own window reference.
class KyWindowHosts::WindowStatusHost : public KyStatusHost {
public:
    explicit WindowStatusHost(TQVLMWForm &window) : w(window) {}
    QWidget *dialogParent() override { return &w; }
    int64_t now() override { return w.now(); }
    QLabel *locationPanel() override { return w.StatusBar_Location; }
    QLabel *insertModePanel() override { return w.StatusBar_INS; }
    QLabel *savedStatePanel() override { return w.StatusBar_CHANGED; }
    QLabel *textPanel() override { return w.StatusBar_MainText; }
    // isVisible() is also false while the window itself is hidden, even if the bar was not hidden
    // on its own.
    bool statusBarVisible() override { return w.HTMLStatusBar->isVisible(); }
    void setCaption(const QString &caption) override { w.setWindowTitle(caption); }
    KyEditView *activeEditView() override { return w.m_activeEditView; }
    QTabBar *currentTabControl() override { return w.getCurrentTabControl(); }
    fileinfoclass *currentDocument() override { return w.getActiveFileInfoClassPtr(); }
    bool isShuttingDown() const override { return w.isShuttingDown(); }
    void goToLine() override { w.controllers().edit().EditGoToLineClick(); }
    // Tells only which page is current; the results panel may be hidden at the time.
    bool linksPageActive() override { return w.ResultsPageControl->currentWidget() == w.LinksSheet; }
    // Besides switching live spelling off, the window's method sets MW_LIVE_SPELL_RECHECK in
    // mwFlags.
    void holdLiveSpelling() override { w.holdLiveSpelling(); }

private:
    // A plain reference, so the window must outlive this host.
    TQVLMWForm &w;
};

KyStatusController &KyWindowControllers::status() { return m_status.make<KyWindowHosts::WindowStatusHost>(m_window); }

// Same call as setStatusBarTextEx, with the result dropped.
void TQVLMWForm::setStatusBarText(const char16_t *text, unsigned flags)
{
    controllers().status().setStatusBarTextEx(text, flags);
}

int TQVLMWForm::setStatusBarTextEx(const char16_t *text, unsigned flags)
{
    return controllers().status().setStatusBarTextEx(text, flags);
}

// Short form for callers with no caption, instruction or info: these go on as null and the result
// is dropped.
void TQVLMWForm::displayMessage(const char16_t *text, unsigned flags)
{
    controllers().status().displayMessage(text, nullptr, flags, nullptr, nullptr);
}

void TQVLMWForm::displayMessageAux(unsigned flags) { controllers().status().displayMessageAux(flags); }

int TQVLMWForm::displayMessage(const char16_t *text, const char16_t *caption, unsigned flags,
                               const char16_t *instruction, KyTDInfo *info)
{
    return controllers().status().displayMessage(text, caption, flags, instruction, info);
}

void TQVLMWForm::updateStatusBar(unsigned flags, int a, int b) { controllers().status().updateStatusBar(flags, a, b); }

void TQVLMWForm::updateStatusBarText() { controllers().status().updateStatusBarText(); }

// Null arguments are passed on untested; the results popup's newTab hook calls it with both null.
void TQVLMWForm::updateCaption(QTabBar *tabs, fileinfoclass *doc) { controllers().status().updateCaption(tabs, doc); }
