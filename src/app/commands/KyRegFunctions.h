#pragma once
// Single registry values kept as text, outside the settings store: for code
// that reads or writes one value at a time (shell integration, the guard
// against reopening documents that crashed the last start).  Nothing here
// throws; failures read as false or null.
#include <memory>

#include "base/strings/StrStore.h"
#include "platform/KyRegistry.h"

// The value as text; null when it cannot be read.  When it cannot be read
// and create is set and noCreate is not, the default is written and read back.
std::unique_ptr<StrStore> KyGetRegistryEntry(const char16_t *name, const char16_t *defaultText, KyReg::Root root,
                                             const char16_t *subkey, bool create, bool noCreate);
// Creates or opens the key and, when both are given, writes the text.
bool KySaveRegistryEntry(const char16_t *name, const char16_t *text, KyReg::Root root, const char16_t *subkey);
bool getRegistryEntryString(const char16_t *name, StrStore &text, bool create, KyReg::Root root,
                            const char16_t *subkey);
// False, buffer unchanged, when the value does not fit (with its NUL) in size characters.
bool KyGetRegistryEntryString(const char16_t *name, char16_t *buffer, int size, bool create, bool noCreate,
                              KyReg::Root root, const char16_t *subkey);
bool KyGetRegistryEntryInt(const char16_t *name, int &value, bool create, bool noCreate, KyReg::Root root,
                           const char16_t *subkey);
bool KySaveRegistryEntryInt(const char16_t *name, int value, KyReg::Root root, const char16_t *subkey);
// These three read under the program's root key, never creating.
bool KyGetRegistryEntryTRUEFALSE(const char16_t *name, bool &value);
bool KyGetRegistryEntryFloat(const char16_t *name, float &value);
int KyCopyRegistryEntry(const char16_t *name);
// Deletes a key that has no subkeys; true also when there is nothing to delete.
bool deleteRegistryKey(KyReg::Root root, const char16_t *subkey);
