// Path mapping: which address a web server publishes a local file at, by the
// table of local folders and their addresses in the options.
#pragma once

#include <memory>

#include "engine/EngineInternal.h"

namespace qve {

// The address of a local path by the longest mapped folder that holds it;
// the path itself when no folder does.
u16 mappedAddress(const std::vector<std::pair<u16, u16>> &mappings, const u16 &path);
// The mapped folder that holds the path; false when none does.
bool mappedSiteRoot(const std::vector<std::pair<u16, u16>> &mappings, const u16 &path, u16 &root);
// The mappings of the program's configuration (`programConfig`).
std::vector<std::pair<u16, u16>> programPathMappings();

} // namespace qve
