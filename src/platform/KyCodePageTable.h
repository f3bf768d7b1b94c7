#pragma once
// The code-page table of KyCodePage as a list, for the windows that offer a
// choice of encodings.
#include <vector>

#include "platform/KyCodePage.h"

namespace KyCodePage {

// Every code page of the table, in table order (code page 0 included).
std::vector<codepage_t> tableCodePages();

} // namespace KyCodePage
