// The result's messages as export lines: an XML document and CSV rows, built
// once on first request and kept with the result.
#pragma once

#include "engine/EngineInternal.h"

namespace qve {

// "Error", "Warning", "Comment" or "Message"; null for another type.
const char *typeName(int type);
// A number in decimal digits.
u16 num(int64_t v);
// Fills the result's XML and CSV lines unless they are built already.
void buildExports(ResultObject &r);

} // namespace qve
