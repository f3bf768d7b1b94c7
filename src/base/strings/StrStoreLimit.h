#pragma once
// A ceiling on any one string buffer the calling thread allocates, for work
// that runs on a memory budget (a script run): a bigger request fails as an
// ordinary allocation failure of the string class.
#include <cstddef>

namespace KyStuff {
// bytes 0: no ceiling.  Setting it clears the reached flag.
void setThreadStringLimit(size_t bytes);
size_t threadStringLimit();
// Whether a request passed the ceiling since it was last set.
bool threadStringLimitReached();
} // namespace KyStuff
