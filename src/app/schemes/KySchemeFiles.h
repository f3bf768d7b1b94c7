#pragma once
// The scheme files the built-in rows of the scheme table name, for reading
// them ahead of the table (KySchemes::prefetch).
#include <utility>
#include <vector>

#include "base/strings/StrStore.h"

namespace KySchemes {

// In the built-in order: the path, and whether it is a syntax scheme (else
// the colour scheme).  Any thread.
std::vector<std::pair<StrStore, bool>> builtInFiles();

} // namespace KySchemes
