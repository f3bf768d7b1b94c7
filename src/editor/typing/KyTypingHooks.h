#pragma once
// KyTypingHooks: what the window does around every editor command of its
// document views.  Before a command it turns Tab and Shift+Tab on a selection
// into block indentation (a tab character per line, smart or plain indent);
// after it, it keeps the typed-character buffer, completes end tags while
// "</" or a start tag's ">" is typed, and marks the document changed.  The
// characters of a completed end tag typed by hand right after it go over
// the completion, so a tag typed whole comes out once.
// UI thread only; the window is reached through KyEditorWindow.
#include <QPointer>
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
    // True when the typed text is the next part of the last end-tag
    // completion, typed with the caret still behind it: it goes over the
    // completion instead of in again.
    bool goesOverCompletion(KyEditView *view, const QString &text);

    KyEditorWindow &m_window;
    QString m_typed;
    // What of the last completion is still to be typed over, in which view,
    // and the caret position behind it.
    QString m_completion;
    QPointer<KyEditView> m_completionView;
    long m_completionEnd = -1;
};
