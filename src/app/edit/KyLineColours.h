#pragma once
// KyLineColours: the colours a character of an edit view is drawn in when
// its line carries several states at once (the caret line, an error,
// warning or message line, the selection, a search mark), worked out as
// Scintilla paints them with the views set up here.  The views take their
// line colours from here, and the contrast of every such pair of text and
// background is what keeps a line readable whatever it carries.
//
// The order Scintilla paints in: a line background (the caret line or a line
// style's marker) replaces the style's background; the views hide the caret
// line on a styled line, so that the style's own readable pair shows; an
// opaque selection replaces both, with its own text colour; a search mark is
// a translucent box drawn over the background, under the text.
#include <QColor>

#include "app/schemes/KySchemeTable.h"

namespace KyLineColours {

// The least contrast of text against any background it can stand on.
constexpr double kMinimumContrast = 4.5;

// The line styles of validation messages (the marker numbers of the views).
enum class Mark { None = 0, Error = 1, Warning = 2, Message = 3 };

// A styled line's background, and the text colour forced over it.
QColor markBackground(Mark mark);
QColor markText(Mark mark);
// The search mark: its colour carries the alpha it is drawn with.
QColor searchMark();
// The selected text's colour on a selection background: black or white,
// whichever reads better there, also where a search mark lies under it.
QColor selectionText(const QColor &selection);

// The WCAG 2.0 contrast ratio (1 to 21) of two opaque colours.
double contrast(const QColor &a, const QColor &b);
// A translucent colour drawn over an opaque one.
QColor over(const QColor &top, const QColor &base);

// The view's own colours: its paper and plain text, the caret line, the
// selection's background.
struct Setting {
    QColor paper, text, caretLine, selection;
};
// What a line carries at once.
struct Line {
    bool caretLine = false;
    Mark mark = Mark::None;
    bool selected = false;
    bool searchMark = false;
};
struct Pair {
    QColor text, background;
};
// The colours a character of the token class is drawn in.
Pair painted(const KyColorScheme &scheme, KyTokenClass token, const Setting &setting, const Line &line);

} // namespace KyLineColours
