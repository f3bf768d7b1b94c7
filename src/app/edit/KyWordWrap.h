#pragma once
// Word wrap on or off for an editor view.  QScintilla's setWrapMode also has
// Scintilla keep a layout for every line while wrapping: over a large text
// the idle wrap then runs for minutes and grows by hundreds of MB.  Drawing
// needs only the layouts of the lines on screen.
#include <Qsci/qsciscintilla.h>

#include "app/edit/KyWrapPause.h"

// A large document stays unwrapped unless it was allowed (KyWrapPause).
inline void KySetWordWrap(QsciScintilla *view, bool wrap)
{
    KyWrapPause::dropPending(view);
    KyWrapPause::setWrapWanted(view, wrap);
    const bool on = wrap && !KyWrapPause::heldBySize(view);
    view->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    if (on) view->SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE, QsciScintillaBase::SC_CACHE_PAGE);
}
