#pragma once
// Line flashing: the run-time list's flashes (FlashLineClass entries in
// volatileclass) drawn on the views they name.  A flash is a line-background
// marker above every other line mark plus a text-colour indicator; it is
// first drawn at the first paint that has its line on screen (wrapped parts
// counted), and from then lasts EditorFocusTime milliseconds (a QTimer).
// Flashes of a closed document or a gone view leave the list with them; a
// view that shows another document drops its flashes for the old one.
// UI thread only.
#include <cstdint>

#include "base/strings/PointerArrayManagerT.h"

class FlashLineClass;
class KyEditView;
class QObject;

namespace KyLineFlash {
// The marker and indicator a flash draws with (free of every other mark; the
// highest background marker wins).
constexpr int kFlashMarker = 24;
constexpr int kFlashTextIndicator = 12;

using List = PointerArrayManagerT<FlashLineClass>;

// Draws the run-time list's flashes on the view from now on (made when missing).
void attach(KyEditView *view);

// The first live entry of the view on the document line; finished entries passed are deleted.
FlashLineClass *getEditWithScrollLine(List &list, KyEditView *view, int64_t line);
// Deletes every entry of the document, or of the view.
void deleteDocAll(List &list, const void *document);
void deleteEditAll(List &list, const QObject *view);
} // namespace KyLineFlash
