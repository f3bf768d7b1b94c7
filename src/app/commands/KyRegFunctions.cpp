/*
 * Reads and writes single registry values as text, in the database of the current user or of the
 * default user. The typed readers go through KyGetRegistryEntry() and the writers through
 * KySaveRegistryEntry(); they only convert at the edges, so the number 10 is stored as the text
 * "10". The typed readers take the caller's present value as the default and leave it unchanged
 * when they return false.
 */
#include "app/commands/KyRegFunctions.h"

#include <QString>

#include <cstdio>

#include "platform/KyCrt.h"

namespace {

constexpr const char16_t *kProgramKey = u"Software\\Trinavel\\Pelmorin v4";

std::shared_ptr<KyReg::Database> databaseFor(KyReg::Root root)
{
    // Any root other than CurrentUser selects the default user's database.
    return root == KyReg::Root::CurrentUser ? KyReg::Database::currentUser() : KyReg::Database::defaultUser();
}

bool openKey(KyReg::Root root, const char16_t *subkey, bool create, bool writable, KyReg::Key &out)
{
    std::shared_ptr<KyReg::Database> db = databaseFor(root);
    if (!db) return false;
    return db->openKey(db->root(false), subkey ? subkey : u"", create, writable, out) == KyReg::OK;
}

std::unique_ptr<StrStore> readOnce(const char16_t *name, KyReg::Root root, const char16_t *subkey)
{
    KyReg::Key key;
    if (!openKey(root, subkey, false, false, key)) return nullptr;
    KyReg::Value v;
    if (key.query(name ? name : u"", v) != KyReg::OK) return nullptr;
    // Every value these helpers write is text; any other kind reads as its text form.
    switch (v.type) {
    case KyReg::REG_SZ: return std::make_unique<StrStore>(v.text.c_str());
    case KyReg::REG_DWORD: return std::make_unique<StrStore>(QString::number(v.dword));
    // Empty text, not null: the value counts as present, so KyGetRegistryEntry() does not write
    // its default over a value of another kind.
    default: return std::make_unique<StrStore>(u"");
    }
}

} // namespace

std::unique_ptr<StrStore> KyGetRegistryEntry(const char16_t *name, const char16_t *defaultText, KyReg::Root root,
                                             const char16_t *subkey, bool create, bool noCreate)
{
    if (std::unique_ptr<StrStore> v = readOnce(name, root, subkey)) return v;
    // Read back so that the caller gets what the store now holds. With a null default the save
    // only creates the key, and this second read can still return null.
    if (create && !noCreate && KySaveRegistryEntry(name, defaultText, root, subkey))
        return readOnce(name, root, subkey);
    return nullptr;
}

bool KySaveRegistryEntry(const char16_t *name, const char16_t *text, KyReg::Root root, const char16_t *subkey)
{
    KyReg::Key key;
    if (!openKey(root, subkey, true, true, key)) return false;
    // The key exists by now, so a call without name or text succeeds as a plain "create this key".
    if (!name || !text) return true;
    KyReg::Value v;
    v.type = KyReg::REG_SZ;
    v.text = text;
    return key.set(name, v) == KyReg::OK;
}

bool getRegistryEntryString(const char16_t *name, StrStore &text, bool create, KyReg::Root root, const char16_t *subkey)
{
    std::unique_ptr<StrStore> v = KyGetRegistryEntry(name, text.c_str(), root, subkey, create, false);
    if (!v) return false;
    text = *v;
    return true;
}

bool KyGetRegistryEntryString(const char16_t *name, char16_t *buffer, int size, bool create, bool noCreate,
                              KyReg::Root root, const char16_t *subkey)
{
    if (!buffer || size <= 0) return false;
    // The buffer doubles as the default, so it must hold NUL-terminated text on entry whenever a
    // missing value is to be created.
    std::unique_ptr<StrStore> v = KyGetRegistryEntry(name, buffer, root, subkey, create, noCreate);
    // The NUL needs a place too: with size 4, "abc" fits and "abcd" is refused.
    if (!v || v->length() >= uint64_t(size)) return false;
    std::copy(v->c_str(), v->c_str() + v->length() + 1, buffer);
    return true;
}

bool KyGetRegistryEntryInt(const char16_t *name, int &value, bool create, bool noCreate, KyReg::Root root,
                           const char16_t *subkey)
{
    const std::u16string current = QString::number(value).toStdU16String();
    std::unique_ptr<StrStore> v = KyGetRegistryEntry(name, current.c_str(), root, subkey, create, noCreate);
    if (!v) return false;
    // Text that does not start with a number gives 0, and the function still returns true.
    value = kycrt::_wtoi(v->c_str());
    return true;
}

bool KySaveRegistryEntryInt(const char16_t *name, int value, KyReg::Root root, const char16_t *subkey)
{
    return KySaveRegistryEntry(name, QString::number(value).toStdU16String().c_str(), root, subkey);
}

bool KyGetRegistryEntryTRUEFALSE(const char16_t *name, bool &value)
{
    int n = value ? 1 : 0;
    if (!KyGetRegistryEntryInt(name, n, false, true, KyReg::Root::CurrentUser, kProgramKey)) return false;
    value = n != 0;
    return true;
}

bool KyGetRegistryEntryFloat(const char16_t *name, float &value)
{
    // Written with a decimal point so that _wtof reads it back in any locale.
    const std::u16string def = kycrt::formatDouble(double(value));
    std::unique_ptr<StrStore> v = KyGetRegistryEntry(name, def.c_str(), KyReg::Root::CurrentUser, kProgramKey, false,
                                                     true);
    if (!v) return false;
    value = float(kycrt::_wtof(v->c_str()));
    return true;
}

int KyCopyRegistryEntry(const char16_t *name)
{
    KyGetRegistryEntry(name, u"", KyReg::Root::CurrentUser, kProgramKey, false, true);
    return 0;
}

bool deleteRegistryKey(KyReg::Root root, const char16_t *subkey)
{
    KyReg::Key key;
    // A key that cannot be opened even for reading counts as absent, which is success. The second
    // open asks for write access, so its failure means a key that is there but cannot be changed.
    if (!openKey(root, subkey, false, false, key)) return true;
    KyReg::Key writable;
    if (!openKey(root, subkey, false, true, writable)) return false;
    // The store deletes a whole tree; a key with subkeys is left as it is.
    if (!writable.subKeyNames().empty()) return false;
    std::shared_ptr<KyReg::Database> db = writable.database();
    const KyReg::Status s = db->deleteKey(db->root(true), subkey ? subkey : u"");
    // NOT_FOUND covers a key that vanished between the open and the delete.
    return s == KyReg::OK || s == KyReg::NOT_FOUND;
}
