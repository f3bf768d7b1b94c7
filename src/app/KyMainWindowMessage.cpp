/*
 * Sends a message to the status bar first and then to a task dialog, taking the severity of each
 * from a different bit of kind.
 */
#include "app/KyMainWindowMessage.h"

#include <QWidget>

#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"

void KyShowMessage(const char16_t *text, const char16_t *caption, unsigned kind, const char16_t *instruction,
                   KyTDInfo *info)
{
    using namespace KyMainWindowMessage;
    if (!caption || !*caption) caption = u"Quorvale";
    if (gMainForm)
        gMainForm->setStatusBarText(text && *text ? text : instruction,
                                    (kind & SHOW_ERROR) ? KyMainWindowServices::STATUS_ERROR : 0);
    // With kind 0 the box gets the error icon although the status bar was passed 0.
    const unsigned icon = (kind & SHOW_INFO) ? MB_ICONINFORMATION : MB_ICONERROR;
    KyTaskDialogMBW(dynamic_cast<QWidget *>(gMainForm), text, caption, MB_SETFOREGROUND | icon, instruction, info);
}
