#pragma once
// Small node edits shared by the batch checker's list files: an element that
// keeps what an earlier load held (attributes this version does not know
// survive a save), and attributes that are set from a field or removed when
// the field is empty.
#include "base/strings/StrStore.h"

class KyNodeClass;

namespace KyListNode {
// Copies the other element's attributes and children into the element, which
// stays where it is in its tree.
void copyContent(KyNodeClass &element, const KyNodeClass &other);
// Sets the attribute (exact name) to the value, or removes it when the value is empty.
void setOrRemove(KyNodeClass &element, const char16_t *name, const KyStuff::StringBase &value);
} // namespace KyListNode
