// The media-type table: which Content-Type values count as script, style
// sheet, image, audio, video, JSON, XML, PNG or font.
#pragma once

#include "engine/EngineInternal.h"

namespace qve {

// 1 when the media type (parameters ignored, any case) belongs to the group
// QVE_MEDIA_*, 0 when not, -1 for an unknown group.
int64_t mediaTest(int id, const u16 &text);

} // namespace qve
