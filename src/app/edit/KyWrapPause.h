#pragma once
// A view that wraps lines wraps all of a text put in at once (a document
// shown, a lexer given, a whole text replaced); with its wrapping paused for
// the scope and put back, it wraps what it draws and the rest in idle time.
// A view shown in a window not yet on screen gets its wrapping back when it
// is first drawn: until then idle time would wrap text nobody sees, ahead
// of the window's first paint.
#include <utility>
#include <vector>

#include "app/edit/KyEditView.h"

class KyWrapPause {
public:
    explicit KyWrapPause(const std::vector<KyEditView *> &views)
    {
        for (KyEditView *v : views) {
            const long mode = v->SendScintilla(QsciScintillaBase::SCI_GETWRAPMODE);
            if (mode == QsciScintillaBase::SC_WRAP_NONE) continue;
            m_paused.emplace_back(v, mode);
            v->SendScintilla(QsciScintillaBase::SCI_SETWRAPMODE, (unsigned long)QsciScintillaBase::SC_WRAP_NONE);
        }
    }
    ~KyWrapPause();
    KyWrapPause(const KyWrapPause &) = delete;
    KyWrapPause &operator=(const KyWrapPause &) = delete;

    // Forgets a wrap mode kept for the view's first paint: the caller sets one.
    static void dropPending(QsciScintilla *view);

private:
    std::vector<std::pair<KyEditView *, long>> m_paused;
};
