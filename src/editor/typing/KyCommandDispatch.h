#pragma once
// KyCommandDispatch: the one path every editor command of a document view
// takes.  Keys are looked up in the view's QScintilla command set before the
// view handles them; typed text (input-method commits included) is the
// "character typed" command; a mouse click in the text counts as caret
// movement.  The hooks' before call may replace a command or cancel it, and
// their after call sees what ran.  The window's edit menu commands go through
// run().  UI thread only.
#include <QObject>
#include <QPointer>
#include <QString>

class KyEditView;
class QEvent;
class QKeyEvent;

namespace KyCommand {
// Commands are Scintilla's key-command messages (SCI_*), plus these, which
// Scintilla does not have.  They lie below every SCI_ message number.
constexpr int CHAR_TYPED = 1;  // the argument is the text
constexpr int CARET_CLICK = 2; // a mouse press in the text
constexpr int INDENT = 3;      // the selected lines, one indent step (KyIndentCommands)
constexpr int UNINDENT = 4;
constexpr int INDENT_TO_PREVIOUS = 5; // to the next word start of the line above
constexpr int UNINDENT_TO_PREVIOUS = 6;
// True for the indent commands above.
constexpr bool isOwnCommand(int command) { return command >= INDENT && command <= UNINDENT_TO_PREVIOUS; }
} // namespace KyCommand

class KyEditCommandHooks : public QObject {
public:
    using QObject::QObject;
    // May replace command (the replacement runs instead) or clear allow.
    virtual void beforeCommand(KyEditView *view, int &command, const QString &argument, bool &allow) = 0;
    virtual void afterCommand(KyEditView *view, int command, const QString &argument) = 0;
};

class KyCommandDispatch : public QObject {
    Q_OBJECT
public:
    // Sends the view's commands through the hooks from now on (again: no change).
    static void attach(KyEditView *view, KyEditCommandHooks *hooks);
    // The hooks attached to the view; null when none.
    static KyEditCommandHooks *hooksOf(const KyEditView *view);
    // Runs a command on the view through its hooks (straight, without hooks);
    // false when the before call cancelled it.
    static bool run(KyEditView *view, int command, const QString &argument = QString());
    // For a command the window carries out its own way (the clipboard and
    // undo facade): the hooks' before call.  Own: the caller runs it and then
    // calls ran().  Replaced: the replacement has run, with the after call.
    // Cancelled: nothing runs.  A null view gives Own.
    enum class Asked { Own, Replaced, Cancelled };
    static Asked ask(KyEditView *view, int command);
    // Tells the view's hooks (after call only) of a command the window ran
    // through another way (the clipboard and undo facade).
    static void ran(KyEditView *view, int command);
    // The command bound to the key event in the view's command set; 0 when none.
    static int boundCommand(KyEditView *view, const QKeyEvent *key);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    KyCommandDispatch(KyEditView *view, KyEditCommandHooks *hooks);
    bool dispatchKey(QKeyEvent *key);
    bool dispatchText(QEvent *e, const QString &text);
    static void execute(KyEditView *view, int command, const QString &argument);

    KyEditView *m_view;
    QPointer<KyEditCommandHooks> m_hooks;
    bool m_forwarding = false; // the event is on its way to the view itself
};
