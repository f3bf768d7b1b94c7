// Building, showing, hiding and emptying the inserter toolbars, and the edit,
// reload and close commands of an inserter.
#include "editor/inserters/InserterToolbars.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "app/GlobalConfigClass.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "base/strings/ErrorStore2.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "editor/inserters/KyInserterHost.h"

namespace {

// A toolbar button that opens its menu at once.  The style draws the
// drop-down arrow in the button's lower right corner but sizes the button
// for the caption alone (only a split button gets room for its arrow), so the
// arrow would cover the caption's last letter: the button is widened by the
// arrow's room, and the caption, centred as before, stays clear of it.  It is
// never narrower than that either: a crowded toolbar row moves it to the
// toolbar's extension menu instead of squeezing it over its caption.
class KyMenuToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override { return QToolButton::sizeHint() + QSize(arrowRoom(), 0); }
    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        return {std::max(hint.width(), KyInserters::kMenuButtonMinWidth), hint.height()};
    }

private:
    int arrowRoom() const { return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this); }
};

// Hovering an entry shows its hint as the toolbar's caption; leaving it, for
// another entry or out of the menu, shows the inserter's caption again.
class HoverWatcher : public QObject {
public:
    explicit HoverWatcher(QMenu *menu) : QObject(menu)
    {
        QObject::connect(menu, &QMenu::hovered, this, [this](QAction *a) { enter(a); });
        QObject::connect(menu, &QMenu::aboutToHide, this, [this] { leave(); });
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Leave) leave();
        return false;
    }

private:
    void enter(QAction *a)
    {
        if (a == m_current) return;
        leave();
        m_current = a;
        InserterSelectItem(a, true);
    }
    void leave()
    {
        if (QAction *a = m_current) {
            m_current = nullptr;
            InserterSelectItem(a, false);
        }
    }

    QPointer<QAction> m_current;
};

// The main-window item whose icon an image number borrows; null for none.
const char *iconItemName(int32_t image)
{
    switch (image) {
    case ticlass::IMAGE_EXIT: return "FileExit";
    case ticlass::IMAGE_NEW_FROM_TEMPLATE: return "FileNewFromTemplate";
    case ticlass::IMAGE_RELOAD: return "FileReload";
    case ticlass::IMAGE_EDITOR: return "ViewEditorSubmenu";
    case ticlass::IMAGE_COMMENT: return "TagsComment";
    default: return nullptr;
    }
}

QIcon itemIcon(const ticlass *item)
{
    const char *name = iconItemName(item->image);
    return name && gInserterHost ? gInserterHost->menuIcon(name) : QIcon();
}

uint32_t *visibilityWord() { return prg && prg->iface ? &prg->iface->TextInserterFlags : nullptr; }

QMenu *newTopLevelMenu(QToolBar *toolbar, const QString &caption, bool first)
{
    auto *menu = new QMenu(toolbar);
    menu->setTitle(caption);
    auto *button = new KyMenuToolButton(toolbar);
    button->setText(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    if (first) {
        QFont f = button->font();
        f.setBold(true);
        button->setFont(f);
        if (gInserterHost) button->setIcon(gInserterHost->menuIcon("ViewInserters"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    toolbar->addWidget(button);
    new HoverWatcher(menu);
    return menu;
}

// A caption-less item shows its hint on its container.
void decorate(QMenu *container, ticlass *item)
{
    item->finalize_Hint();
    if (item->hint && item->hint->isNotEmpty()) {
        container->setProperty(KyInserters::kItemProperty, QVariant::fromValue<void *>(item));
        container->menuAction()->setProperty(KyInserters::kItemProperty, QVariant::fromValue<void *>(item));
    }
    const QIcon icon = itemIcon(item);
    if (!icon.isNull()) container->setIcon(icon);
}

void addCloseButton(QToolBar *toolbar, InserterClass *inserter)
{
    auto *close = new QAction(toolbar->style()->standardIcon(QStyle::SP_TitleBarCloseButton), QStringLiteral("Close"),
                              toolbar);
    close->setObjectName(QLatin1String(KyInserters::kCloseButtonName));
    const int kind = inserter->kind;
    QObject::connect(close, &QAction::triggered, toolbar,
                     [kind] { KyInserters::TagInserterFunction(kind, KyInserters::CLOSE); });
    toolbar->addAction(close);
}

// The toolbar's actions first (a button's action takes its button), then
// the menus with their entries; the toolbar's own extension button stays.
void emptyToolbar(QToolBar *toolbar)
{
    const QList<QAction *> actions = toolbar->actions();
    toolbar->clear();
    qDeleteAll(actions);
    qDeleteAll(toolbar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
    for (QToolButton *b : toolbar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (b->objectName() != QLatin1String("qt_toolbar_ext_button")) delete b;
    }
}

void showLoadFailure(const InserterClass &inserter, const ErrorStore2 &error)
{
    StrStore text(u"Failed to load inserter configuration file \"");
    text << inserter.configFile << u"\".\n\nMake sure that the file exists and that it is in the correct format.";
    if (error.isError()) {
        StrStore why;
        error.getError(why);
        text << u"\n\nError(s): " << why;
    }
    KyTaskDialogMBW(gInserterHost ? gInserterHost->window() : nullptr, text, KyInserters::kLoadFailedCaption,
                    MB_ICONERROR, KyInserters::kLoadFailedInstruction, nullptr);
}

} // namespace

namespace KyInserters {

InserterClass::List *inserters() { return prg ? &prg->vol.inserters : nullptr; }

QString shownCaption(const StrStore &caption)
{
    QString c = toQString(caption);
    c.replace(QLatin1Char('&'), QLatin1String("&&"));
    return c;
}

ticlass *itemOf(const QObject *object)
{
    if (!object) return nullptr;
    // An entry keeps its item as its data; a caption-less item's container as a property.
    if (const auto *a = qobject_cast<const QAction *>(object)) {
        if (void *item = a->data().value<void *>()) return static_cast<ticlass *>(item);
    }
    return static_cast<ticlass *>(object->property(kItemProperty).value<void *>());
}

InserterClass *inserterOf(const QObject *object)
{
    InserterClass::List *list = inserters();
    if (!list || !object) return nullptr;
    // An entry's parents lead to its toolbar: its menus, then the toolbar.
    const QObject *o = object;
    while (o && !qobject_cast<const QToolBar *>(o))
        o = o->parent();
    if (!o) return nullptr;
    for (uint64_t i = 0; i < list->size(); ++i) {
        InserterClass *ins = list->at(i);
        if (ins && ins->toolbar == o && ins->built && ins->toolbar->isVisible()) return ins;
    }
    return nullptr;
}

QMenu *ConstructMenu3(QMenu *menu, const QString &pathIn)
{
    QString path = pathIn;
    while (path.startsWith(QLatin1String("->")))
        path.remove(0, 2);
    if (path.isEmpty() || !menu) return menu;
    const qsizetype cut = path.indexOf(QLatin1String("->"));
    const QString first = cut < 0 ? path : path.left(cut);
    const QString rest = cut < 0 ? QString() : path.mid(cut + 2);
    // A submenu's title is its caption as shown, which tells captions apart as well.
    const QString title = shownCaption(StrStore(first));
    QMenu *sub = nullptr;
    for (QAction *a : menu->actions()) {
        QMenu *m = a->menu();
        if (m && m->title() == title) {
            sub = m;
            break;
        }
    }
    if (!sub) {
        sub = new QMenu(menu);
        sub->setTitle(title);
        new HoverWatcher(sub);
        menu->addMenu(sub);
    }
    return rest.isEmpty() ? sub : ConstructMenu3(sub, rest);
}

void ConstructMenu2(QToolBar *toolbar, ticlass::Array *items)
{
    if (!items) throw Exception(u"ticlass::ConstructMenu2(): array is nullptr");
    if (!toolbar) throw Exception(u"ticlass::ConstructMenu2(): toolbar is nullptr");
    emptyToolbar(toolbar);
    QMenu *previous = nullptr;
    QString prevMenu, prevSubmenu;
    // The toolbar's top-level menus by their exact captions: all made here.
    QHash<QString, QMenu *> topLevel;
    bool first = true;
    for (uint64_t i = 0; i < items->size(); ++i) {
        ticlass *item = items->at(i);
        if (!item) continue;
        QMenu *container = nullptr;
        const QString menuName = toQString(item->menu.get()), submenu = toQString(item->submenu.get());
        const bool sameAsBefore = previous && !submenu.isEmpty() &&
                                  menuName.compare(prevMenu, Qt::CaseInsensitive) == 0 &&
                                  submenu.compare(prevSubmenu, Qt::CaseInsensitive) == 0;
        if (sameAsBefore) {
            container = previous;
        } else {
            QMenu *&top = topLevel[menuName];
            if (!top) {
                top = newTopLevelMenu(toolbar, menuName, first);
                first = false;
            }
            container = top;
            if (!submenu.isEmpty()) container = ConstructMenu3(container, submenu);
            if (!container) break;
        }
        previous = container;
        prevMenu = menuName;
        prevSubmenu = submenu;
        if (item->flags & ticlass::FLAG_SEPARATOR) {
            container->addSeparator();
        } else if (item->caption && item->caption->isNotEmpty()) {
            auto *a = new QAction(shownCaption(item->getFullCaption()), container);
            a->setData(QVariant::fromValue<void *>(item)); // a property would send an event per entry
            const QIcon icon = itemIcon(item);
            if (!icon.isNull()) a->setIcon(icon);
            QObject::connect(a, &QAction::triggered, a, [a] { InserterMenuItemClick(a); });
            container->addAction(a);
        } else {
            decorate(container, item);
        }
    }
}

void setVisibility(uint32_t bits, bool on)
{
    uint32_t *word = visibilityWord();
    if (!word) return;
    if (on)
        *word |= bits;
    else
        *word &= ~bits;
    KyInserters::update(inserters(), InserterClass::UPDATE_SHOW);
    if (gInserterHost) gInserterHost->updateCheckedMenuItems();
}

int TagInserterFunction(int kind, unsigned action)
{
    if (!gInserterHost || gInserterHost->isShuttingDown()) return 0;
    InserterClass *ins = InserterClass::at(inserters(), kind, InserterClass::AT_BY_KIND);
    if (!ins) return 0;
    if (action & EDIT) {
        gInserterHost->openFileInTab(ins->configFile);
    } else if (action & RELOAD) {
        KyInserters::update2(*ins, InserterClass::DESTROY);
        KyInserters::update2(*ins, InserterClass::BUILD);
    } else if (action & CLOSE) {
        if (uint32_t *word = visibilityWord()) *word &= ~uint32_t(ins->kind);
        KyInserters::update2(*ins, InserterClass::HIDE);
        gInserterHost->updateCheckedMenuItems();
        gInserterHost->focusWindow();
    }
    return 0;
}

} // namespace KyInserters

// ---------------------------------------------------------------------------
// the toolbars of the inserters

void KyInserters::update(InserterClass::List *list, unsigned options)
{
    if (!list) return;
    if (options & InserterClass::UPDATE_PATHS) {
        if (prg) InserterClass::fillDefaultPaths(*list, prg->userDataFolder());
    }
    if (options & InserterClass::UPDATE_PATHS_ONLY) return;
    const unsigned keep = options & InserterClass::UPDATE_KEEP_PLACE ? InserterClass::NO_RESTORE : 0;
    for (uint64_t i = 0; i < list->size(); ++i) {
        InserterClass *ins = list->at(i);
        if (!ins) continue;
        if (options & InserterClass::UPDATE_SHOW) update2(*ins, InserterClass::BUILD | keep);
        if (options & InserterClass::UPDATE_HIDE) update2(*ins, InserterClass::HIDE | keep);
    }
}

void KyInserters::update2(InserterClass &ins, unsigned options)
{
    if (options & InserterClass::DESTROY) {
        if (ins.toolbar && ins.built) {
            if (gInserterHost) gInserterHost->saveToolbarPositions(0);
            emptyToolbar(ins.toolbar);
            ins.built = false;
        }
    }
    if (options & InserterClass::HIDE) {
        if (ins.toolbar) ins.toolbar->hide();
    }
    if (!(options & InserterClass::BUILD) || ins.kind <= 0 || !prg || !prg->iface || !ins.toolbar) return;
    if (!(prg->iface->TextInserterFlags & uint32_t(ins.kind))) {
        ins.toolbar->hide();
        return;
    }
    if (ins.built) {
        ins.toolbar->show();
        return;
    }
    ErrorStore2 error;
    if (ticlass::loadArray(&ins.items, ins.configFile.c_str(), &error) < 0) {
        // Before the engine configuration is loaded the program is still
        // starting: stay silent and try again on the next update.
        if (prg->vol.configHandle >= 0 && (prg->iface->TextInserterFlags & uint32_t(ins.kind))) {
            prg->iface->TextInserterFlags &= ~uint32_t(ins.kind);
            showLoadFailure(ins, error);
            if (gInserterHost) gInserterHost->updateCheckedMenuItems();
        }
        return;
    }
    ins.toolbar->setUpdatesEnabled(false);
    ConstructMenu2(ins.toolbar, ins.items);
    addCloseButton(ins.toolbar, &ins);
    ins.toolbar->setUpdatesEnabled(true);
    ins.built = true;
    ins.toolbar->show();
}
