// The window's side of typing: the command hooks of its document views and
// Insert Auto End Tag, and a document view taking the focus.
#include <QAction>

#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "editor/typing/KyAutoEndTag.h"
#include "editor/typing/KyTypingHooks.h"
#include "mainwindow/KyBrowserFlags.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/controllers/KyPreviewController.h"
#include "mainwindow/editor_MainForm.h"

// Passes each view command to one KyTypingHooks object, made on first use and owned by the window,
// before and after the command runs. EditEnter makes the focused view the active one, which
// decides the current tab bar for the rest of the window, and then selects that bar's tab.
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

void TQVLMWForm::EditEnter(KyEditView *view)
{
    if (!prg || isShuttingDown() || !view) return;
    if (m_activeEditView != view) {
        // What was typed in the other view completes no end tag here.
        static_cast<KyTypingHooks &>(typingHooks()).clearTypedCharacters();
        // Set before the refreshes below, because getCurrentTabControl() reads it to find the bar
        // they describe.
        m_activeEditView = view;
        if (prg->iface && (prg->iface->Flags4 & interfaceclass::Flags4Bits::HIDE_WB_SOURCE_TAB))
            controllers().preview().ViewWBSourceAux(KyBrowserFlags::WBS_UNLESS_CURRENT |
                                                    KyBrowserFlags::WBS_LOOK_UP_ONLY | KyBrowserFlags::WBS_NO_FOCUS);
        updateStatusBarText();
        updateCaption(nullptr, nullptr);
    }
    // A null bar and index -1 mean the current tab of the current bar. The call is skipped while
    // bit 0x1 is set, as selectTabEx is then moving the focus itself.
    if (!(tabChangeFlags & 0x1)) selectTabWithIndex(nullptr, -1, 0, nullptr);
    updateStatusBar(SB_CURRENT_DOCUMENT | SB_CARET, -1, -1);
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
