// The main window's side of markup insertion and the inserter toolbars: the
// Tags menu commands, the View and Options inserter commands, the five
// inserter toolbars it owns, and the services the editor layer reaches the
// window through (KyInserterHost).  The work itself is in src/editor.
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QMenu>
#include <QToolBar>

#include "app/commands/KySmallCommands.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTips.h"
#include "editor/inserters/InserterToolbars.h"
#include "editor/inserters/KyInserterHost.h"
#include "editor/inserters/KyTagsCommands.h"
#include "editor/inserters/RepeatLastClass.h"
#include "mainwindow/editor_MainForm.h"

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
        connect(m, &QMenu::aboutToShow, this, &TQVLMWForm::TagsDateTimePopup);
    if (QMenu *m = findChild<QMenu *>(QStringLiteral("ViewInserters")))
        connect(m, &QMenu::aboutToShow, this, &TQVLMWForm::ViewInsertersPopup);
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

void TQVLMWForm::updateInserters(uint64_t idlePass)
{
    if (isShuttingDown()) return;
    if (idlePass != 0 && idlePass % kInserterIdlePasses != 0) return;
    KyInserters::update(KyInserters::inserters(), InserterClass::UPDATE_SHOW);
}

bool TQVLMWForm::isActiveDocXHTML() { return KyTags::isActiveDocXHTML(); }

// --- Tags -----------------------------------------------------------------------

void TQVLMWForm::TagsInsertClick()
{
    if (isShuttingDown()) return;
    KyTags::run(sender());
}

void TQVLMWForm::TagsRepeatLastClick()
{
    if (isShuttingDown()) return;
    RepeatLastClass *record = KyRepeatLast();
    if (!record || !record->repeat())
        setStatusBarTextEx(u"The repeat last text insertion command is not currently available.",
                           ST_NOTICE_NAVY | ST_BEEP);
}

void TQVLMWForm::TagsColorClick()
{
    if (isShuttingDown()) return;
    KyTags::runColor(sender());
}

void TQVLMWForm::TagsDateTimeClick()
{
    if (isShuttingDown()) return;
    KyTags::runDateTime(sender());
}

void TQVLMWForm::TagsDateTimePopup()
{
    size_t n = 0;
    const char *const *names = KyTags::dateTimeNames(&n);
    for (size_t i = 0; i < n; ++i) {
        if (QAction *a = action(names[i])) a->setText(KyTags::dateTimeCaption(names[i]));
    }
}

void TQVLMWForm::TagsDateTimeSetFormatClick()
{
    if (isShuttingDown() || idleCount() == 0 || !prg || !prg->iface) return;
    showTipOnForm(this, KyTags::kSetFormatTip, &prg->iface->TipFlags, KyTags::TIP_DATE_FORMATS, KY_TIP_MODAL);
    ShowValidatorOptions(this, KyTags::kDateOptionsPage);
}

// --- View and Options ------------------------------------------------------------

namespace {
void toggleInserter(uint32_t bit)
{
    const bool on = prg && prg->iface && !(prg->iface->TextInserterFlags & bit);
    KyInserters::setVisibility(bit, on);
    if (gInserterHost) gInserterHost->focusWindow();
}
} // namespace

void TQVLMWForm::ViewTagInserterClick() { toggleInserter(InserterClass::KIND_TAG); }
void TQVLMWForm::ViewCSSInserterClick() { toggleInserter(InserterClass::KIND_CSS); }
void TQVLMWForm::ViewJavaScriptInserterClick() { toggleInserter(InserterClass::KIND_JAVASCRIPT); }
void TQVLMWForm::ViewPHPInserterClick() { toggleInserter(InserterClass::KIND_PHP); }
void TQVLMWForm::ViewUserInserterClick() { toggleInserter(InserterClass::KIND_USER); }
void TQVLMWForm::ViewInsertersAllClick()
{
    KyInserters::setVisibility(InserterClass::KIND_ALL, true);
    if (gInserterHost) gInserterHost->focusWindow();
}
void TQVLMWForm::ViewInsertersNoneClick()
{
    KyInserters::setVisibility(InserterClass::KIND_ALL, false);
    if (gInserterHost) gInserterHost->focusWindow();
}

void TQVLMWForm::ViewInsertersPopup()
{
    const uint32_t word = prg && prg->iface ? prg->iface->TextInserterFlags : 0;
    const std::pair<const char *, uint32_t> items[] = {{"ViewTagInserter", InserterClass::KIND_TAG},
                                                       {"ViewCSSInserter", InserterClass::KIND_CSS},
                                                       {"ViewJavaScriptInserter", InserterClass::KIND_JAVASCRIPT},
                                                       {"ViewPHPInserter", InserterClass::KIND_PHP},
                                                       {"ViewUserInserter", InserterClass::KIND_USER}};
    for (const auto &[name, bit] : items)
        setMenuChecked(name, (word & bit) != 0);
}

void TQVLMWForm::OptionsTagInserterEditClick()
{
    KyInserters::TagInserterFunction(InserterClass::KIND_TAG, KyInserters::EDIT);
}
void TQVLMWForm::OptionsCSSInserterEditClick()
{
    KyInserters::TagInserterFunction(InserterClass::KIND_CSS, KyInserters::EDIT);
}
void TQVLMWForm::OptionsJavaScriptInserterEditClick()
{
    KyInserters::TagInserterFunction(InserterClass::KIND_JAVASCRIPT, KyInserters::EDIT);
}
void TQVLMWForm::OptionsPHPInserterEditClick()
{
    KyInserters::TagInserterFunction(InserterClass::KIND_PHP, KyInserters::EDIT);
}
void TQVLMWForm::OptionsUserInserterEditClick()
{
    KyInserters::TagInserterFunction(InserterClass::KIND_USER, KyInserters::EDIT);
}
void TQVLMWForm::OptionsTagInserterReloadClick() { TagInserterFunction(InserterClass::KIND_TAG, KyInserters::RELOAD); }
void TQVLMWForm::OptionsCSSInserterReloadClick() { TagInserterFunction(InserterClass::KIND_CSS, KyInserters::RELOAD); }
void TQVLMWForm::OptionsJavaScriptInserterReloadClick()
{
    TagInserterFunction(InserterClass::KIND_JAVASCRIPT, KyInserters::RELOAD);
}
void TQVLMWForm::OptionsPHPInserterReloadClick() { TagInserterFunction(InserterClass::KIND_PHP, KyInserters::RELOAD); }
void TQVLMWForm::OptionsUserInserterReloadClick()
{
    TagInserterFunction(InserterClass::KIND_USER, KyInserters::RELOAD);
}

int TQVLMWForm::TagInserterFunction(int kind, unsigned actionBits)
{
    return KyInserters::TagInserterFunction(kind, actionBits);
}

void TQVLMWForm::TrevikGeneratePHPInserterConfigClick() {}
