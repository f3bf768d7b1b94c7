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
            long mode = v->SendScintilla(QsciScintillaBase::SCI_GETWRAPMODE);
            // Held unwrapped by a large text: wrapped again once it shows a smaller one.
            if (mode == QsciScintillaBase::SC_WRAP_NONE && wrapWanted(v)) mode = QsciScintillaBase::SC_WRAP_WORD;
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

    // Wrapping a large text lays out every line of it (a minute for 50 MB):
    // above this size a document is shown unwrapped unless its user asked for
    // wrapping (allowLargeWrap).  The view remembers the wrapping it was given.
    static constexpr long kLargeTextBytes = 4L << 20;
    static bool heldBySize(QsciScintilla *view);
    static bool isLarge(QsciScintilla *view);
    static void allowLargeWrap(KyEditDocument *doc);
    static bool wrapWanted(const QsciScintilla *view);
    static void setWrapWanted(QsciScintilla *view, bool wanted);

private:
    std::vector<std::pair<KyEditView *, long>> m_paused;
};
