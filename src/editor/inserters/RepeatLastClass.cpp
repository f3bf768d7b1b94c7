// The Repeat Last record and the installed window host.
#include "editor/inserters/RepeatLastClass.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTips.h"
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

void RepeatLastClass::record(QObject *sender, int32_t newKind)
{
    if (!canSetWith(sender)) return;
    if (item && sender == item.data()) showTip();
    kind = newKind;
    item = sender;
}
