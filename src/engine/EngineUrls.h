// Addresses: links resolved against a result's base, and addresses handed to
// the desktop to open.  URL resolution lives here and nowhere else in the engine.
#pragma once

#include "engine/EngineInternal.h"

namespace qve {

// The address a browser would request for a link of the result: character
// references decoded (for a link as written in the document), outer C0 controls
// and spaces stripped, tabs and line breaks removed, then resolved against the
// result's base: the address given with 9004, else the base element read against
// the document's own address, else that address.  An empty link is the base
// itself.  Empty, with the reason in the result's explanation, when it cannot be
// resolved.
u16 absoluteUrl(ResultObject &r, const u16 &link);
// The document's own address for resolving its links: the job's address, else
// its name, a relative file name made absolute against the current folder.
u16 documentAddressOf(const u16 &address, const u16 &name);
// Opens a web or mail address, or an existing local file, with the desktop's
// handler; false when the text is neither or no GUI application runs.
bool openThroughDesktop(const char16_t *text);

} // namespace qve
