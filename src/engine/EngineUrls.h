// Addresses: links resolved against a result's base, and addresses handed to
// the desktop to open.
#pragma once

#include "engine/EngineInternal.h"

namespace qve {

// Resolves a link against the result's base: the address given with 9004, else
// the base element read against the document's own address, else that address.
// Empty, with the reason in the result's explanation, when it cannot be resolved.
u16 absoluteUrl(ResultObject &r, const u16 &link);
// Opens a web or mail address, or an existing local file, with the desktop's
// handler; false when the text is neither or no GUI application runs.
bool openThroughDesktop(const char16_t *text);

} // namespace qve
