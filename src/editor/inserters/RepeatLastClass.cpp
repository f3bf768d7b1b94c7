// The Repeat Last record and the installed window host.
#include "editor/inserters/RepeatLastClass.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMainWindow>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTips.h"
#include "editor/inserters/InserterToolbars.h"
#include "editor/inserters/KyInserterHost.h"

KyInserterHost *gInserterHost = nullptr;

QIcon KyInserterHost::menuIcon(const char *) { return QIcon(); }

bool KyInserterHost::shiftDown() const { return QApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

bool RepeatLastClass::tipOffered = false;

RepeatLastClass *KyRepeatLast() { return gInserterHost ? &gInserterHost->repeatLast : nullptr; }

bool RepeatLastClass::canSetWith(const QObject *sender)
{
    if (!sender) return false;
    return !(gInserterHost && gInserterHost->isMainEditView(sender));
}

void RepeatLastClass::showTip()
{
    if (tipOffered) return;
    tipOffered = true;
    if (!prg || !prg->iface) return;
    QWidget *owner = gInserterHost ? gInserterHost->window() : nullptr;
    showTipOnForm(owner, kTipText, &prg->iface->TipFlags, TIP_F4, 0);
}

bool RepeatLastClass::repeat()
{
    if (!isSet()) return false;
    if (prg && prg->iface) prg->iface->TipFlags &= ~TIP_F4;
    QObject *target = item.data();
    if (kind == KIND_MENU_ITEM) {
        if (auto *action = qobject_cast<QAction *>(target)) action->trigger();
    } else if (kind == KIND_INSERTER_ITEM) {
        InserterMenuItemClick(target);
    }
    return true;
}

void RepeatLastClass::record(QObject *sender, int32_t newKind)
{
    if (!canSetWith(sender)) return;
    if (item && sender == item.data()) showTip();
    kind = newKind;
    item = sender;
}
