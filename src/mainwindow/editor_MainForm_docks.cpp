// What the user closes stays closed: a panel's title-bar close button, or a
// toolbar hidden from its area's menu, writes the panel's or toolbar's setting
// bit back and refreshes the view, so that neither the next refresh nor the
// next start brings it back.  The Message Window asks its lock first.  A panel
// the user docks around the editors takes its share of their area.
#include <QCloseEvent>
#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "results/KyResultsWindow.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B3 = interfaceclass::Flags3Bits;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

// The Message Window's close query: a locked window stays open unless the
// user lifts the lock in the box.
class MessageWindowCloseQuery : public QObject {
public:
    MessageWindowCloseQuery(QObject *parent, KyResultsWindow *results) : QObject(parent), m_results(results) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !m_results || m_results->canCloseMessageWindow()) return false;
        event->ignore();
        return true;
    }

private:
    KyResultsWindow *m_results;
};

// Shares of the editors' area a panel takes when it docks: the browser half,
// any other panel a quarter; above or below them never less than 100 pixels
// while the area has room for twice that.
constexpr double kBrowserDockShare = 0.5, kPanelDockShare = 0.25;
constexpr int kDockMinimum = 100;

} // namespace

void TQVLMWForm::initDockShares()
{
    for (QDockWidget *panel : {Shell1DockablePanelSPX, Shell2DockablePanelSPX, OpenDockablePanelSPX,
                               StructureDockablePanelSPX, WebBrowserPanelSPX}) {
        connect(panel, &QDockWidget::dockLocationChanged, this, [this, panel](Qt::DockWidgetArea area) {
            // The layout restored at start-up and the program's own moves of
            // the browser keep their sizes: only the user's docking counts.
            if (isShuttingDown() || !prg || !prg->vol.firstIdle.load() || area == Qt::NoDockWidgetArea) return;
            if (panel == WebBrowserPanelSPX && controllers().browser().moving()) return;
            QPointer<QDockWidget> p(panel);
            QTimer::singleShot(0, this, [this, p] {
                if (p) giveDockedShare(p);
            });
        });
    }
}

void TQVLMWForm::giveDockedShare(QDockWidget *panel)
{
    if (isShuttingDown() || panel->isFloating() || panel->isHidden()) return;
    const Qt::DockWidgetArea area = EditorsAndWBPanel->dockWidgetArea(panel);
    const double share = panel == WebBrowserPanelSPX ? kBrowserDockShare : kPanelDockShare;
    if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
        const int whole = EditorsAndWBPanel->height();
        int size = int(whole * share);
        if (size < scaled(kDockMinimum) && whole >= scaled(2 * kDockMinimum)) size = scaled(kDockMinimum);
        EditorsAndWBPanel->resizeDocks({panel}, {std::max(size, 1)}, Qt::Vertical);
    } else if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
        EditorsAndWBPanel->resizeDocks({panel}, {std::max(int(EditorsAndWBPanel->width() * share), 1)}, Qt::Horizontal);
    }
}

void TQVLMWForm::initVisibilityWriteBack()
{
    const struct {
        QWidget *widget;
        uint32_t interfaceclass::*word;
        uint32_t bit;
    } binds[] = {
        {MainToolbarSPX, &interfaceclass::Flags40, B40::MAIN_TOOLBAR},
        {FileToolbarSPX, &interfaceclass::Flags3, B3::FILE_TOOLBAR},
        {EditorToolbarSPX, &interfaceclass::Flags2V45, B2::EDITOR_TOOLBAR},
        {MessagePanelSPX, &interfaceclass::Flags3, B3::MESSAGE_WINDOW},
        {StructureDockablePanelSPX, &interfaceclass::Flags3, B3::STRUCTURE_WINDOW},
        {OpenDockablePanelSPX, &interfaceclass::Flags3, B3::OPEN_DOCUMENTS_WINDOW},
    };
    for (const auto &b : binds) {
        auto written = [this, w = b.widget, word = b.word, bit = b.bit] { writeVisibilityBack(w, word, bit); };
        if (auto *dock = qobject_cast<QDockWidget *>(b.widget))
            connect(dock, &QDockWidget::visibilityChanged, this, written);
        else if (auto *bar = qobject_cast<QToolBar *>(b.widget))
            connect(bar, &QToolBar::visibilityChanged, this, written);
    }
    MessagePanelSPX->installEventFilter(new MessageWindowCloseQuery(MessagePanelSPX, m_resultsWindow));
    // Docked again by the user, the Message Window takes a quarter of the Results window's width.
    connect(MessagePanelSPX, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        // The layout restored at start-up is the user's: only a later docking counts.
        if (floating || isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return;
        ResultsPanel->resizeDocks({MessagePanelSPX}, {ResultsPanel->width() / 4}, Qt::Horizontal);
    });
}

void TQVLMWForm::writeVisibilityBack(QWidget *widget, uint32_t interfaceclass::*word, uint32_t bit)
{
    interfaceclass *i = ifc();
    // The view's own refresh, the construction and the shutdown show and hide
    // them by the settings: only the user's own close is news.
    if (!i || !prg || !viewsEnabled || isShuttingDown() ||
        (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING))
        return;
    // A dock behind another dock's tab, or a window minimised or hidden, is
    // not closed: only the widget's own hidden state counts.
    const bool shown = !widget->isHidden();
    if (((i->*word & bit) != 0) == shown) return;
    i->*word = shown ? (i->*word | bit) : (i->*word & ~bit);
    updateView(0);
}
