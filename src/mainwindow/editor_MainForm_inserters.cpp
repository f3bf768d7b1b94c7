// The main window's side of markup insertion and the inserter toolbars: the
// five inserter toolbars it owns, the services the editor layer reaches the
// window through (KyInserterHost), and the host of the Tags and inserter
// commands (mainwindow/controllers/KyInsertersController).  The work itself
// is in src/editor.
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QMenu>
#include <QToolBar>

#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "editor/inserters/InserterToolbars.h"
#include "editor/inserters/KyInserterHost.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

namespace {

// Idle passes between two inserter updates.
constexpr uint64_t kInserterIdlePasses = 50;

std::function<bool(QColor &)> gColorAnswerer;

} // namespace

// What the editor layer needs of the window.
class KyMainFormInserterHost : public QObject, public KyInserterHost {
public:
    explicit KyMainFormInserterHost(TQVLMWForm *form) : QObject(form), m_form(form) { gInserterHost = this; }
    ~KyMainFormInserterHost() override
    {
        if (gInserterHost == this) gInserterHost = nullptr;
    }
    QMainWindow *window() override { return m_form; }
    KyEditView *activeEditView() override { return m_form->lastEditView(); }
    fileinfoclass *currentDocument(bool *hasTabControl) override
    {
        QTabBar *tabs = m_form->getCurrentTabControl();
        if (hasTabControl) *hasTabControl = tabs != nullptr;
        return tabs ? m_form->getActiveFileInfoClassPtr() : nullptr;
    }
    int displayMessage(const char16_t *text, const char16_t *caption, unsigned kinds,
                       const char16_t *instruction) override
    {
        return m_form->displayMessage(text, caption, kinds, instruction);
    }
    void setStatusBarText(const char16_t *text, unsigned kinds) override { m_form->setStatusBarText(text, kinds); }
    void focusWindow() override
    {
        if (KyEditView *v = m_form->lastEditView()) v->setFocus();
    }
    int openFileInTab(const StrStore &path) override
    {
        AddNewFileTabArgsClass args;
        args.set_filename(path);
        return m_form->addNewFileTab(args);
    }
    void updateCheckedMenuItems() override { m_form->updateCheckedMenuItems(); }
    void loadToolbarPositions(unsigned flags) override { m_form->loadToolbarPositions(flags); }
    void saveToolbarPositions(unsigned flags) override { m_form->saveToolbarPositions(flags); }
    QIcon menuIcon(const char *name) override
    {
        if (QAction *a = m_form->action(name)) return a->icon();
        if (QMenu *m = m_form->findChild<QMenu *>(QLatin1String(name))) return m->icon();
        return QIcon();
    }
    bool isMainEditView(const QObject *object) const override
    {
        return object && (object == m_form->LMDEdit1 || object == m_form->LMDEdit2);
    }
    bool isShuttingDown() const override { return m_form->isShuttingDown(); }
    bool firstIdleDone() const override { return m_form->idleCount() > 0; }
    bool pickColor(QColor &color) override
    {
        if (gColorAnswerer) return gColorAnswerer(color);
        if (!m_colorDialog) {
            m_colorDialog = new QColorDialog(m_form);
            m_colorDialog->setObjectName(QStringLiteral("ColorDialog1"));
        }
        if (m_colorDialog->exec() != QDialog::Accepted) return false;
        color = m_colorDialog->selectedColor();
        return color.isValid();
    }

private:
    TQVLMWForm *m_form;
    QColorDialog *m_colorDialog = nullptr; // made on first use, kept for the last and custom colours
};

void TQVLMWForm::setColorAnswerer(std::function<bool(QColor &)> answerer) { gColorAnswerer = std::move(answerer); }

void TQVLMWForm::buildInserterToolbars()
{
    m_inserterHost = new KyMainFormInserterHost(this);
    if (QMenu *m = findChild<QMenu *>(QStringLiteral("TagsDateTime")))
        connect(m, &QMenu::aboutToShow, this, [this] { controllers().inserters().TagsDateTimePopup(); });
    if (QMenu *m = findChild<QMenu *>(QStringLiteral("ViewInserters")))
        connect(m, &QMenu::aboutToShow, this, [this] { controllers().inserters().ViewInsertersPopup(); });
    InserterClass::List *list = KyInserters::inserters();
    if (!list) return;
    // Made empty and hidden now, so that the one restoreState of the
    // window's layout places them.
    for (uint64_t i = 0; i < list->size(); ++i) {
        InserterClass *ins = list->at(i);
        if (!ins) continue;
        auto *bar = new QToolBar(QString::fromUtf16(ins->caption.c_str(), qsizetype(ins->caption.length())), this);
        bar->setObjectName(QString::fromUtf16(ins->toolbarName.c_str(), qsizetype(ins->toolbarName.length())));
        bar->setMovable(true);
        bar->setFloatable(true);
        bar->setAllowedAreas(Qt::AllToolBarAreas);
        addToolBar(Qt::TopToolBarArea, bar);
        bar->hide();
        ins->toolbar = bar;
        const int kind = ins->kind;
        // The toolbar menu's toggle is the user's: it sets or clears the bit.
        // The window hiding a toolbar by itself changes nothing.
        connect(bar->toggleViewAction(), &QAction::triggered, this,
                [kind](bool on) { KyInserters::setVisibility(uint32_t(kind), on); });
    }
    // Floating toolbars hide while the application is inactive.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (isShuttingDown()) return;
        const bool active = state == Qt::ApplicationActive;
        if (active) KyInserters::update(KyInserters::inserters(), InserterClass::UPDATE_SHOW);
        InserterClass::List *all = KyInserters::inserters();
        for (uint64_t i = 0; all && i < all->size(); ++i) {
            InserterClass *ins = all->at(i);
            if (!ins || !ins->toolbar || !ins->built || !ins->toolbar->isFloating()) continue;
            const bool wanted = prg && prg->iface && (prg->iface->TextInserterFlags & uint32_t(ins->kind));
            ins->toolbar->setVisible(active && wanted);
        }
    });
}

QMenu *TQVLMWForm::createPopupMenu()
{
    QMenu *popup = QMainWindow::createPopupMenu();
    QMenu *inserters = findChild<QMenu *>(QStringLiteral("ViewInserters"));
    if (!inserters || isShuttingDown()) return popup;
    if (!popup) popup = new QMenu(this);
    if (!popup->isEmpty()) popup->addSeparator();
    // The submenu itself, not a copy: it opens with its own check marks.
    popup->addMenu(inserters);
    return popup;
}

void TQVLMWForm::updateInserters(uint64_t idlePass)
{
    if (isShuttingDown()) return;
    if (idlePass != 0 && idlePass % kInserterIdlePasses != 0) return;
    KyInserters::update(KyInserters::inserters(), InserterClass::UPDATE_SHOW);
}

class KyWindowHosts::WindowInsertersHost : public HostBase<KyInsertersHost> {
public:
    using HostBase::HostBase;
    QObject *commandSender() override { return w.sender(); }
    QAction *action(const char *name) const override { return w.action(name); }
    bool firstIdleDone() const override { return w.idleCount() > 0; }
};

KyInsertersController &KyWindowControllers::inserters()
{
    return m_inserters.make<KyWindowHosts::WindowInsertersHost>(m_window);
}
