#pragma once
// The engine values the insertion commands and the inserter items read.
#include <cstdint>

namespace KyInserterEngine {
// Configuration strings (PMQGetStringW on the configuration handle): the date
// and time pictures of the insertion commands; empty means the locale's.
constexpr int32_t TIME_PICTURE = 7013;
constexpr int32_t DATE_PICTURE = 7014;
// Texts by name (PMQGetString5W).
constexpr int32_t MAPPED_TARGET = 24006;       // a document path or URL mapped by the site settings
constexpr int32_t CSS_PROPERTY_TEXT_2 = 24008; // a CSS property's description (fallback)
constexpr int32_t LOCAL_SITE_ROOT = 24010;     // the local site root of a file
constexpr int32_t CSS_FUNCTION_TEXT_2 = 24011; // a CSS function's description (fallback)
constexpr int32_t CSS_FUNCTION_TEXT = 24013;
constexpr int32_t CSS_PROPERTY_TEXT = 24014;
} // namespace KyInserterEngine
