// The command dispatch of document views: an event filter on the view that
// names each key or text event's command, asks the hooks, and then lets the
// view handle the event itself (sent again past this filter) or runs the
// replacement command.
#include "editor/typing/KyCommandDispatch.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include "app/edit/KyEditView.h"
#include "editor/edittools/KyQuietChanges.h"
#include "editor/typing/KyIndentCommands.h"

namespace {
// The modifiers QScintilla's key bindings are written with.
constexpr Qt::KeyboardModifiers kBindingModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                    Qt::MetaModifier;
} // namespace

KyCommandDispatch::KyCommandDispatch(KyEditView *view, KyEditCommandHooks *hooks)
    : QObject(view), m_view(view), m_hooks(hooks)
{
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

void KyCommandDispatch::attach(KyEditView *view, KyEditCommandHooks *hooks)
{
    if (!view || !hooks) return;
    if (auto *existing = view->findChild<KyCommandDispatch *>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->m_hooks = hooks;
        return;
    }
    new KyCommandDispatch(view, hooks);
}

KyEditCommandHooks *KyCommandDispatch::hooksOf(const KyEditView *view)
{
    auto *d = view ? view->findChild<KyCommandDispatch *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return d ? d->m_hooks.data() : nullptr;
}

int KyCommandDispatch::boundCommand(KyEditView *view, const QKeyEvent *key)
{
    // Scintilla binds Shift+Tab; Qt reports it as Backtab.
    const int code = key->key() == Qt::Key_Backtab ? int(Qt::Key_Tab) : key->key();
    const int mods = int((key->modifiers() & kBindingModifiers).toInt());
    const QsciCommand *command = view->standardCommands()->boundTo(code | mods);
    return command ? int(command->command()) : 0;
}

void KyCommandDispatch::execute(KyEditView *view, int command, const QString &argument)
{
    if (command == KyCommand::CHAR_TYPED) {
        if (!view->isReadOnly())
            view->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, argument.toUtf8().constData());
    } else if (KyCommand::isOwnCommand(command)) {
        KyIndentCommands::run(view, command);
    } else if (command == QsciScintillaBase::SCI_UNDO || command == QsciScintillaBase::SCI_REDO) {
        // One step may hold a whole replace-all.
        const KyQuietChanges quiet(view);
        view->SendScintilla(unsigned(command));
    } else if (command > KyCommand::UNINDENT_TO_PREVIOUS) {
        view->SendScintilla(unsigned(command));
    }
}

bool KyCommandDispatch::run(KyEditView *view, int command, const QString &argument)
{
    if (!view) return false;
    KyEditCommandHooks *hooks = hooksOf(view);
    bool allow = true;
    if (hooks) hooks->beforeCommand(view, command, argument, allow);
    if (!allow) return false;
    execute(view, command, argument);
    if (hooks) hooks->afterCommand(view, command, argument);
    return true;
}

KyCommandDispatch::Asked KyCommandDispatch::ask(KyEditView *view, int command)
{
    KyEditCommandHooks *hooks = view ? hooksOf(view) : nullptr;
    if (!hooks) return Asked::Own;
    const int asked = command;
    bool allow = true;
    hooks->beforeCommand(view, command, QString(), allow);
    if (!allow) return Asked::Cancelled;
    if (command == asked) return Asked::Own;
    execute(view, command, QString());
    if (KyEditCommandHooks *after = hooksOf(view)) after->afterCommand(view, command, QString());
    return Asked::Replaced;
}

void KyCommandDispatch::ran(KyEditView *view, int command)
{
    if (KyEditCommandHooks *hooks = hooksOf(view)) hooks->afterCommand(view, command, QString());
}

bool KyCommandDispatch::dispatchKey(QKeyEvent *key)
{
    const int bound = boundCommand(m_view, key);
    if (bound) {
        int command = bound;
        bool allow = true;
        m_hooks->beforeCommand(m_view, command, QString(), allow);
        if (!allow) return true;
        if (command != bound) {
            execute(m_view, command, QString());
        } else {
            m_forwarding = true;
            QCoreApplication::sendEvent(m_view, key);
            m_forwarding = false;
        }
        if (m_hooks) m_hooks->afterCommand(m_view, command, QString());
        return true;
    }
    // Unbound keys with a control modifier type nothing (AltGr reaches us as text).
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    // Nor does Alt with a key no command owns: it goes on to the window (a
    // menu's key) instead of into the text.
    if (key->modifiers() & Qt::AltModifier) {
        key->ignore();
        return true;
    }
    return dispatchText(key, text);
}

bool KyCommandDispatch::dispatchText(QEvent *e, const QString &text)
{
    // Text a read-only view refuses is no command.
    if (m_view->isReadOnly()) return false;
    int command = KyCommand::CHAR_TYPED;
    bool allow = true;
    m_hooks->beforeCommand(m_view, command, text, allow);
    if (!allow) return true;
    if (command != KyCommand::CHAR_TYPED) {
        execute(m_view, command, text);
    } else {
        m_forwarding = true;
        QCoreApplication::sendEvent(m_view, e);
        m_forwarding = false;
    }
    if (m_hooks) m_hooks->afterCommand(m_view, command, text);
    return true;
}

bool KyCommandDispatch::eventFilter(QObject *watched, QEvent *e)
{
    if (m_forwarding || !m_hooks) return false;
    if (watched == m_view) {
        if (e->type() == QEvent::KeyPress) return dispatchKey(static_cast<QKeyEvent *>(e));
        if (e->type() == QEvent::InputMethod) {
            const QString commit = static_cast<QInputMethodEvent *>(e)->commitString();
            if (!commit.isEmpty()) return dispatchText(e, commit);
        }
    } else if (e->type() == QEvent::MouseButtonPress && watched == m_view->viewport()) {
        // (the event type first: while the view is being destroyed its
        // children still send events, and it is no scroll area any more)
        // What the click does to the caret no hook needs to see: caret
        // movement only resets the typing state.
        m_hooks->afterCommand(m_view, KyCommand::CARET_CLICK, QString());
    }
    return false;
}
