/*
 * Reads and writes typed settings under one open key of the registry database, with secret strings
 * going to the keyring instead. A key has to be opened before values are used; the open keeps both
 * a handle and the full path, and later relative paths and secret names are built from that path.
 * With the default-user mode on, a second object of the same class holds the matching preset key,
 * and a read falls from the user's key to the preset and then to the caller's own default. The
 * value argument of a read is therefore both default and result.
 */
#include "base/settings/KyRegistryExW.h"

#include <cstring>

#include "base/strings/StrStore.h"
#include "platform/KySecretStore.h"

using KyReg::Key;
using KyReg::splitPath;
using KyReg::Value;

namespace {

std::u16string joinPath(const std::vector<std::u16string> &parts)
{
    std::u16string out;
    for (const auto &p : parts) {
        if (!out.empty()) out += u'\\';
        out += p;
    }
    return out;
}

// The digits and the minus sign are ASCII, so widening each char to char16_t gives the right text.
std::u16string decimal(int32_t v)
{
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

} // namespace

KyRegistryExW::KyRegistryExW(uint32_t flags) { setCheckUserDefault((flags & FLAG_CHECK_USER_DEFAULT) != 0); }

KyRegistryExW::~KyRegistryExW() { closeChain(); }

void KyRegistryExW::setRootKey(KyReg::Root root)
{
    // The open path belongs to the old root, so the key is closed before the root changes; setting
    // the same root again leaves it open.
    if (root != m_root) CloseKey();
    m_root = root;
}

void KyRegistryExW::setCheckUserDefault(bool on)
{
    const bool isOn = (m_flags & FLAG_CHECK_USER_DEFAULT) != 0;
    if (on == isOn) return;
    m_fallback.reset();
    if (on) {
        // The fallback is built with flags 0 and so has no fallback of its own: the chain is one
        // step deep. It holds no key until the next OpenKey or OpenKeyReadOnly.
        m_fallback = std::make_unique<KyRegistryExW>(0);
        m_fallback->setRootKey(KyReg::Root::Users);
        m_flags |= FLAG_CHECK_USER_DEFAULT;
    } else {
        m_flags &= ~(FLAG_CHECK_USER_DEFAULT | FLAG_FALLBACK_OPEN);
    }
}

void KyRegistryExW::reset(bool checkUserDefault, bool)
{
    closeChain();
    setCheckUserDefault(checkUserDefault);
}

bool KyRegistryExW::done()
{
    closeChain();
    return true;
}

void KyRegistryExW::CloseKey() { closeChain(); }

// Drops the handles and the path here and in the fallback, but keeps the root and the default-user
// mode, so the object can open another key at once.
void KyRegistryExW::closeChain()
{
    m_key = Key();
    m_path.clear();
    m_flags &= ~FLAG_FALLBACK_OPEN;
    if (m_fallback) m_fallback->closeChain();
}

// With "Software\App" open, "View" gives "Software\App\View", while "\View" gives "View". The
// result carries no leading backslash, so callers that pass it on to openUser put one in front;
// otherwise the open key's path would be joined on a second time.
std::u16string KyRegistryExW::resolvePath(const std::u16string &path) const
{
    // A relative path continues from a key left open.
    std::vector<std::u16string> parts;
    const bool absolute = !path.empty() && path[0] == u'\\';
    if (!absolute && m_key.valid()) parts = splitPath(m_path);
    for (auto &p : splitPath(path))
        parts.push_back(std::move(p));
    return joinPath(parts);
}

// m_key and m_path change only after a successful open, so a failure leaves the previous key in
// place. Read-only overrides canCreate: such an open neither creates the key nor asks for write
// access.
bool KyRegistryExW::openUser(const std::u16string &path, bool canCreate, bool readOnly)
{
    const std::u16string full = resolvePath(path);
    Key k;
    if (KyReg::openKey(m_root, full, canCreate && !readOnly, !readOnly, k) != KyReg::OK) return false;
    m_key = k;
    m_path = full;
    return true;
}

// Opens the user's key for writing and, in the default-user mode, the preset key beside it. The
// flag is cleared first so that presets of the previous key are not consulted if this open finds
// none.
bool KyRegistryExW::OpenKey(const std::u16string &path, bool canCreate)
{
    m_flags &= ~FLAG_FALLBACK_OPEN;
    const std::u16string full = resolvePath(path);
    const bool opened = openUser(u"\\" + full, canCreate, false);
    bool presets = false;
    // Presets stand in for the current user's tree alone; under another root the mode has no
    // effect.
    if ((m_flags & FLAG_CHECK_USER_DEFAULT) && m_fallback && m_root == KyReg::Root::CurrentUser) {
        // A failed open would keep the fallback's old key, so that key is closed before the new
        // path is tried.
        m_fallback->closeChain();
        if (m_fallback->OpenKeyReadOnly(u"\\.DEFAULT\\" + full)) {
            m_flags |= FLAG_FALLBACK_OPEN;
            presets = true;
            if (!opened) {
                // Reads come from the presets alone; writes have no key.
                m_key = Key();
                // The path is kept without a handle because readStringCore finds secrets by m_path
                // alone. resolvePath does test the handle, so a relative path opened next starts
                // from the root.
                m_path = full;
            }
        }
    }
    // Either key will do: a missing preset must not make the settings
    // unreadable, nor a missing user key hide the presets.
    return opened || presets;
}

// Here the presets are tried first, and once they open the result is true whether or not the
// user's key exists. Without them the result is that of the user's key.
bool KyRegistryExW::OpenKeyReadOnly(const std::u16string &path)
{
    m_flags &= ~FLAG_FALLBACK_OPEN;
    const std::u16string full = resolvePath(path);
    if ((m_flags & FLAG_CHECK_USER_DEFAULT) && m_fallback && m_root == KyReg::Root::CurrentUser) {
        m_fallback->closeChain();
        if (m_fallback->OpenKeyReadOnly(u"\\.DEFAULT\\" + full)) {
            m_flags |= FLAG_FALLBACK_OPEN;
            if (!openUser(u"\\" + full, false, true)) {
                // Reads then come from the defaults alone.
                m_key = Key();
                m_path = full;
            }
            return true;
        }
    }
    return openUser(u"\\" + full, false, true);
}

bool KyRegistryExW::KeyExists(const std::u16string &path) { return KyReg::keyExists(m_root, resolvePath(path)); }

bool KyRegistryExW::ValueExists(const std::u16string &name) { return m_key.valid() && m_key.exists(name); }

bool KyRegistryExW::RenameValue(const std::u16string &oldName, const std::u16string &newName)
{
    return m_key.valid() && m_key.rename(oldName, newName) == KyReg::OK;
}

bool KyRegistryExW::DeleteKey(const std::u16string &path)
{
    return KyReg::deleteKey(m_root, resolvePath(path)) == KyReg::OK;
}

bool KyRegistryExW::DeleteValue(const std::u16string &name) { return m_key.valid() && m_key.remove(name) == KyReg::OK; }

bool KyRegistryExW::DeleteSecret(const std::u16string &name)
{
    // A path can be set while no user key is open, so the handle and its write access are checked
    // before the keyring is touched.
    if (!m_key.valid() || !m_key.writable()) return false;
    KySecretStore::instance().remove(secretKeyFor(name));
    if (m_key.exists(name)) m_key.remove(name);
    return true;
}

void KyRegistryExW::DeleteKeyIfEmpty(const std::u16string &path)
{
    // Closing first makes even a relative path count from the root, not from the key that was
    // open.
    closeChain();
    if (!openUser(path, false, false)) return;
    const bool empty = m_key.valueNames().empty();
    // closeChain clears m_path, so the full path is copied before the key is closed and deleted.
    const std::u16string full = m_path;
    closeChain();
    if (empty) KyReg::deleteKey(m_root, full);
}

// --- typed reads -----------------------------------------------------------

KyRegistryExW::Found KyRegistryExW::readIntAt(const Key &key, const std::u16string &name, int32_t &value) const
{
    if (!key.valid()) return Found::Missing;
    Value v;
    const KyReg::Status s = key.query(name, v);
    if (s == KyReg::NOT_FOUND) return Found::Missing;
    if (s != KyReg::OK) return Found::Unreadable;
    if (v.type == KyReg::REG_DWORD) {
        value = int32_t(v.dword);
        return Found::Read;
    }
    if (v.type == KyReg::REG_SZ) {
        int32_t n;
        if (!KyReg::textToInt(v.text, n)) return Found::Unreadable;
        value = n;
        return Found::Read;
    }
    return Found::Unreadable;
}

// Tells only that a preset key is open, not that it holds the name; the read that follows has to
// report that.
bool KyRegistryExW::fallbackHas(const std::u16string &name) const
{
    return (m_flags & FLAG_FALLBACK_OPEN) && m_fallback && m_fallback->m_key.valid();
}

// With default 5, no user value and a preset of 7, the caller gets 7, and READ_WRITE_BACK copies
// that 7 into the user's key. The result is true in every case, so it does not tell whether a
// value was found, nor whether the write back worked.
bool KyRegistryExW::readIntCommon(const std::u16string &name, int32_t &value, bool alwaysBack, uint32_t flags)
{
    const bool back = alwaysBack || (flags & READ_WRITE_BACK);
    int32_t v = value;
    switch (readIntAt(m_key, name, v)) {
    case Found::Read: value = v; return true;
    // A value of the wrong kind skips the presets: the caller's default stands and, with write
    // back, replaces it.
    case Found::Unreadable:
        if (back) WriteInteger(name, value);
        return true;
    case Found::Missing: break;
    }
    if (fallbackHas(name) && readIntAt(m_fallback->m_key, name, v) == Found::Read) value = v;
    if (back) WriteInteger(name, value);
    return true;
}

// Any nonzero number reads as true, and a stored 2 stays 2. A missing or unreadable value is
// written back without any flag asking for it, unlike in ReadInteger.
bool KyRegistryExW::ReadBool(const std::u16string &name, bool &value)
{
    int32_t v = value ? 1 : 0;
    // A boolean is written back as a boolean, not as the integer read.
    switch (readIntAt(m_key, name, v)) {
    case Found::Read: value = v != 0; return true;
    case Found::Unreadable: WriteBool(name, value); return true;
    case Found::Missing: break;
    }
    if (fallbackHas(name) && readIntAt(m_fallback->m_key, name, v) == Found::Read) value = v != 0;
    WriteBool(name, value);
    return true;
}

bool KyRegistryExW::ReadBool(const std::u16string &name, int &value)
{
    // The default is reduced to a bool first, so the caller gets 0 or 1 back even if it passed 7.
    bool b = value != 0;
    ReadBool(name, b);
    value = b ? 1 : 0;
    return true;
}

bool KyRegistryExW::ReadInteger(const std::u16string &name, int32_t &value, uint32_t flags)
{
    return readIntCommon(name, value, false, flags);
}

bool KyRegistryExW::ReadInteger(const std::u16string &name, uint32_t &value, uint32_t flags)
{
    // The bits pass through int32_t unchanged: a stored 0xFFFFFFFF becomes -1 on the way and
    // 0xFFFFFFFF again for the caller.
    int32_t v = int32_t(value);
    const bool r = readIntCommon(name, v, false, flags);
    value = uint32_t(v);
    return r;
}

bool KyRegistryExW::ReadInteger(const std::u16string &name, int64_t &value, uint32_t flags)
{
    int32_t v = int32_t(uint32_t(uint64_t(value)));
    const bool r = readIntCommon(name, v, false, flags);
    // The store holds 32 bits, and the sign is extended: a stored 0xFFFFFFFF comes back as -1.
    value = int64_t(v);
    return r;
}

bool KyRegistryExW::ReadInteger(const std::u16string &name, uint64_t &value, uint32_t flags)
{
    int32_t v = int32_t(uint32_t(value));
    const bool r = readIntCommon(name, v, false, flags);
    // Going through int64_t extends the sign, so an all-ones default of 64 bits, cut to -1 as
    // int32_t, comes back as all ones.
    value = uint64_t(int64_t(v));
    return r;
}

bool KyRegistryExW::ReadFloat(const std::u16string &name, double &value)
{
    auto readAt = [&](const Key &key, double &out) -> Found {
        if (!key.valid()) return Found::Missing;
        Value v;
        const KyReg::Status s = key.query(name, v);
        if (s == KyReg::NOT_FOUND) return Found::Missing;
        // Only a binary value of exactly the size of a double is accepted, which also keeps the
        // memcpy below within the bytes.
        if (s != KyReg::OK || v.type != KyReg::REG_BINARY || v.bytes.size() != sizeof(double)) return Found::Unreadable;
        std::memcpy(&out, v.bytes.data(), sizeof(double));
        return Found::Read;
    };
    double d = value;
    switch (readAt(m_key, d)) {
    case Found::Read: value = d; return true;
    // An unreadable value is left in the store and the default is used; only a missing one is
    // written back.
    case Found::Unreadable: return true;
    case Found::Missing: break;
    }
    if (fallbackHas(name) && readAt(m_fallback->m_key, d) == Found::Read) value = d;
    WriteFloat(name, value);
    return true;
}

// Common path of the ReadString forms. Unlike the integer reads it can return false, namely when a
// requested write back fails.
bool KyRegistryExW::readStringCore(const std::u16string &name, std::u16string &value, uint32_t flags)
{
    if (flags & RW_SECRET) {
        // Without a path there is no name to look a secret up by, so the caller's text stands.
        if (!m_path.empty()) {
            std::u16string secret;
            if (KySecretStore::instance().read(secretKeyFor(name), secret)) {
                value = std::move(secret);
                return true;
            }
        }
        // No presets for secrets under the default user.
        if ((flags & READ_WRITE_BACK) && !((flags & READ_NO_EMPTY_BACK) && value.empty()))
            return WriteString(name, value, RW_SECRET);
        return true;
    }
    auto readAt = [&](const Key &key, std::u16string &out) -> Found {
        if (!key.valid()) return Found::Missing;
        Value v;
        const KyReg::Status s = key.query(name, v);
        if (s == KyReg::NOT_FOUND) return Found::Missing;
        if (s != KyReg::OK || v.type != KyReg::REG_SZ) return Found::Unreadable;
        out = std::move(v.text);
        return Found::Read;
    };
    switch (readAt(m_key, value)) {
    case Found::Read:
    case Found::Unreadable: return true;
    case Found::Missing: break;
    }
    if (fallbackHas(name)) readAt(m_fallback->m_key, value);
    // The test for empty text comes after the preset was read, so a preset that is not empty is
    // written back even if the caller's default was empty.
    if ((flags & READ_WRITE_BACK) && !((flags & READ_NO_EMPTY_BACK) && value.empty()))
        return WriteString(name, value, 0);
    return true;
}

bool KyRegistryExW::ReadString(const std::u16string &name, std::u16string &value, uint32_t flags)
{
    return readStringCore(name, value, flags);
}

// Unless a secret is asked for, the buffer must hold terminated text on entry, since it is read as
// the default.
bool KyRegistryExW::ReadString(const std::u16string &name, char16_t *buffer, size_t size, uint32_t flags)
{
    if (!buffer || size == 0) return false;
    // A secret that is missing reads as the empty text, not as the buffer's default.
    std::u16string v = (flags & RW_SECRET) ? std::u16string() : std::u16string(buffer);
    const bool r = readStringCore(name, v, flags);
    // One place is kept for the terminator: with size 4, "abcdef" is cut to "abc".
    const size_t n = std::min(v.size(), size - 1);
    std::memcpy(buffer, v.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    if (flags & RW_SECRET) {
        // Writing through a volatile pointer keeps the compiler from dropping the clearing of a
        // string that is about to be destroyed.
        volatile char16_t *p = v.data();
        for (size_t i = 0; i < v.size(); ++i)
            p[i] = 0;
    }
    return r;
}

// --- writes ----------------------------------------------------------------

bool KyRegistryExW::writeValue(const std::u16string &name, const Value &v)
{
    return m_key.valid() && m_key.set(name, v) == KyReg::OK;
}

// For "Token" in "Software\App" of the current user this gives
// "HKEY_CURRENT_USER\Software\App\Token". The root prefix keeps equal paths of two roots apart.
// Reading, writing and deleting all build the name here, so a change of its form would lose touch
// with secrets already filed.
std::u16string KyRegistryExW::secretKeyFor(const std::u16string &name) const
{
    std::u16string k = m_root == KyReg::Root::CurrentUser ? u"HKEY_CURRENT_USER\\" : u"HKEY_USERS\\";
    return k + m_path + u"\\" + name;
}

bool KyRegistryExW::WriteString(const std::u16string &name, const std::u16string &text, uint32_t flags)
{
    if (flags & RW_SECRET) {
        if (!m_key.valid() || !m_key.writable()) return false;
        // The keyring is written first: if that fails, a copy in the database is still there and
        // false is returned.
        if (!KySecretStore::instance().write(secretKeyFor(name), text)) return false;
        // No copy of a secret stays in the database, whatever an older
        // version stored there.
        if (m_key.exists(name)) m_key.remove(name);
        return true;
    }
    Value v;
    v.type = KyReg::REG_SZ;
    v.text = text;
    return writeValue(name, v);
}

bool KyRegistryExW::WriteString(const std::u16string &name, const char16_t *text, uint32_t flags)
{
    // A null pointer is stored as the empty text.
    return WriteString(name, std::u16string(text ? text : u""), flags);
}

bool KyRegistryExW::WriteString(const std::u16string &name, const QString &text, uint32_t flags)
{
    return WriteString(name, text.toStdU16String(), flags);
}

bool KyRegistryExW::WriteInteger(const std::u16string &name, int32_t value)
{
    Value v;
    v.type = KyReg::REG_DWORD;
    v.dword = uint32_t(value);
    return writeValue(name, v);
}

bool KyRegistryExW::WriteBool(const std::u16string &name, bool value) { return WriteInteger(name, value ? 1 : 0); }

// Stores the raw bytes of the double, so no digits are lost through text; ReadFloat expects this
// same layout.
bool KyRegistryExW::WriteFloat(const std::u16string &name, double value)
{
    Value v;
    v.type = KyReg::REG_BINARY;
    v.bytes.resize(sizeof(double));
    std::memcpy(v.bytes.data(), &value, sizeof(double));
    return writeValue(name, v);
}

bool KyRegistryExW::WriteIntegerAsString(const std::u16string &name, int32_t value)
{
    return WriteString(name, decimal(value), 0);
}

std::u16string &KyRegistryExW::getIniWritePath(std::u16string &out, const std::u16string &path, uint32_t flags)
{
    if (flags & INI_PATH_APPEND)
        out += path;
    else
        out = path;
    return out;
}

// --- one-shot helpers ------------------------------------------------------

bool KyRegistryExW::QuickValueExistsReg(const std::u16string &name, const std::u16string &keyPath)
{
    KyRegistryExW r(0);
    return r.OpenKey(keyPath, true) && r.ValueExists(name);
}

bool KyRegistryExW::QuickCreateValueReg(const std::u16string &name, const std::u16string &keyPath)
{
    KyRegistryExW r(0);
    // The value gets the word "empty" as its text, not a text of length zero.
    return r.OpenKey(keyPath, true) && r.WriteString(name, u"empty", 0);
}

bool KyRegistryExW::QuickDeleteValueReg(const std::u16string &name, const std::u16string &keyPath)
{
    KyRegistryExW r(0);
    return r.OpenKey(keyPath, true) && r.DeleteValue(name);
}

// --- read batches ----------------------------------------------------------

KyRegistryExW::ReadBatch::ReadBatch()
    : m_user(KyReg::Database::currentUser()), m_default(KyReg::Database::defaultUser())
{
    if (m_user) m_user->beginReadBatch();
    if (m_default) m_default->beginReadBatch();
}

KyRegistryExW::ReadBatch::~ReadBatch()
{
    if (m_user) m_user->endReadBatch();
    if (m_default) m_default->endReadBatch();
}

KyRegistryExW::WriteBatch::WriteBatch() : m_user(KyReg::Database::currentUser())
{
    if (m_user) m_user->beginWriteBatch();
}

KyRegistryExW::WriteBatch::~WriteBatch() { finish(true); }

// Only the first call ends the batch. The destructor's finish(true) thus does nothing after an
// explicit finish(false), and a rollback is not followed by a commit. A repeated call returns
// false, as does a batch without a database.
bool KyRegistryExW::WriteBatch::finish(bool commit)
{
    if (m_finished) return false;
    m_finished = true;
    return m_user && m_user->endWriteBatch(commit);
}

// --- StrStore forms --------------------------------------------------------

bool KyRegistryExW::ReadString(const std::u16string &name, StrStore &value, uint32_t flags)
{
    // The text passed in stays the default even for a secret, unlike in the buffer form.
    std::u16string v(value.c_str(), value.length());
    const bool r = readStringCore(name, v, flags);
    value.setStringAndStringLength(v.c_str(), int64_t(v.size()));
    if (flags & RW_SECRET) {
        // Leave no copy of a secret behind in freed memory.
        volatile char16_t *p = v.data();
        for (size_t i = 0; i < v.size(); ++i)
            p[i] = 0;
    }
    return r;
}

bool KyRegistryExW::WriteString(const std::u16string &name, const StrStore &text, uint32_t flags)
{
    return WriteString(name, std::u16string(text.c_str(), text.length()), flags);
}

StrStore &KyRegistryExW::getIniWritePath(StrStore &out, const char16_t *path, uint32_t flags)
{
    if (flags & INI_PATH_APPEND)
        out << path;
    else
        out = path;
    return out;
}
