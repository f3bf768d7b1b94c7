#pragma once
// KyTypingHooks: what the window does around every editor command of its
// document views.  Before a command it turns Tab and Shift+Tab on a selection
// into block indentation (a tab character per line, smart or plain indent);
// after it, it keeps the typed-character buffer, completes end tags while
// "</" or a start tag's ">" is typed, and marks the document changed.
// UI thread only; the window is reached through KyEditorWindow.
#include <QString>

#include "app/interfaceclass.h"
#include "editor/typing/KyCommandDispatch.h"

class KyEditorWindow;

class KyTypingHooks : public KyEditCommandHooks {
public:
    explicit KyTypingHooks(KyEditorWindow &window, QObject *parent = nullptr);

    void beforeCommand(KyEditView *view, int &command, const QString &argument, bool &allow) override;
    void afterCommand(KyEditView *view, int command, const QString &argument) override;

    // The characters typed since the last caret movement (only the last is read).
    const QString &typedCharacters() const { return m_typed; }
    void clearTypedCharacters() { m_typed.clear(); }

    // How a command touches the typed-character buffer.
    enum class Effect { Clears, Typed, Backspace, Edit };
    static Effect effectOf(int command);

private:
    void afterTyped(KyEditView *view, const QString &text);

    KyEditorWindow &m_window;
    QString m_typed;
};
