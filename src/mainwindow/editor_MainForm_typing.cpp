// The window's side of typing: the command hooks of its document views and
// Insert Auto End Tag.
#include <QAction>

#include "app/edit/KyEditView.h"
#include "editor/typing/KyAutoEndTag.h"
#include "editor/typing/KyTypingHooks.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

KyEditCommandHooks &TQVLMWForm::typingHooks()
{
    if (!m_typingHooks) m_typingHooks = new KyTypingHooks(controllers().edit().editorWindow(), this);
    return *m_typingHooks;
}

void TQVLMWForm::LMDEdit1BeforeCommand(KyEditView *view, int &command, const QString &argument, bool &allow)
{
    typingHooks().beforeCommand(view, command, argument, allow);
}

void TQVLMWForm::LMDEdit1AfterCommand(KyEditView *view, int command, const QString &argument)
{
    if (isShuttingDown()) return;
    typingHooks().afterCommand(view, command, argument);
}

void TQVLMWForm::TagsInsertAutoEndTagClick()
{
    if (isShuttingDown()) return;
    TagsInsertAutoEndTagClickWork(sender(), 0);
}

void TQVLMWForm::TagsInsertAutoEndTagClickWork(QObject *sender, unsigned flags)
{
    KyAutoEndTag::insertEndTag(sender, flags);
}
