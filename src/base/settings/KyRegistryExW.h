#pragma once
// The settings store: typed reads with defaults (a missing value can be
// written back at once, so that a first start fills the tree), writes, key
// and value helpers over the registry database.  In the default-user mode a
// key opened under the current user also opens the same path under
// HKEY_USERS\.DEFAULT read-only, and reads that find nothing in the user's
// key take the value from there.
//
// Values flagged 0x8 are secrets: they live in the keyring (KySecretStore),
// never in the database.
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/KyRegistry.h"

class StrStore;

class KyRegistryExW {
public:
    // Store flag bits.
    static constexpr uint32_t FLAG_CHECK_USER_DEFAULT = 0x1; // the default-user mode is on
    static constexpr uint32_t FLAG_FALLBACK_OPEN = 0x2;      // the fallback key is open beside the current key

    // Flag bits of the typed operations.
    static constexpr uint32_t READ_WRITE_BACK = 0x1;     // write a missing value back with the default
    static constexpr uint32_t READ_NO_EMPTY_BACK = 0x2;  // with 0x1 (strings): not when the default is empty
    static constexpr uint32_t RW_PASSED_NO_EFFECT = 0x4; // accepted, no effect
    static constexpr uint32_t RW_SECRET = 0x8;           // the value is a secret

    explicit KyRegistryExW(uint32_t flags = 0);
    ~KyRegistryExW();
    KyRegistryExW(const KyRegistryExW &) = delete;
    KyRegistryExW &operator=(const KyRegistryExW &) = delete;

    KyReg::Root RootKey() const { return m_root; }
    void setRootKey(KyReg::Root root);
    uint32_t flags() const { return m_flags; }
    KyRegistryExW *fallback() const { return m_fallback.get(); }
    // The full path of the open key ("" when none).
    const std::u16string &CurrentPath() const { return m_path; }

    void setCheckUserDefault(bool on);
    void reset(bool checkUserDefault, bool unused = false);
    bool done();
    void CloseKey();
    bool OpenKey(const std::u16string &path, bool canCreate);
    bool OpenKeyReadOnly(const std::u16string &path);

    bool KeyExists(const std::u16string &path);
    bool ValueExists(const std::u16string &name);
    bool RenameValue(const std::u16string &oldName, const std::u16string &newName);
    bool DeleteKey(const std::u16string &path);
    bool DeleteValue(const std::u16string &name);
    // Removes a secret value of the open key (and any copy in the database);
    // a secret that is not there counts as removed.
    bool DeleteSecret(const std::u16string &name);
    void DeleteKeyIfEmpty(const std::u16string &path);

    bool ReadBool(const std::u16string &name, bool &value);
    bool ReadBool(const std::u16string &name, int &value);
    bool ReadInteger(const std::u16string &name, int32_t &value, uint32_t flags = 0);
    bool ReadInteger(const std::u16string &name, uint32_t &value, uint32_t flags = 0);
    bool ReadInteger(const std::u16string &name, int64_t &value, uint32_t flags = 0);
    bool ReadInteger(const std::u16string &name, uint64_t &value, uint32_t flags = 0);
    bool ReadFloat(const std::u16string &name, double &value);
    bool ReadString(const std::u16string &name, std::u16string &value, uint32_t flags = 0);
    bool ReadString(const std::u16string &name, StrStore &value, uint32_t flags = 0);
    // Into a fixed buffer: at most size - 1 characters, always terminated.
    bool ReadString(const std::u16string &name, char16_t *buffer, size_t size, uint32_t flags = 0);

    bool WriteString(const std::u16string &name, const char16_t *text, uint32_t flags = 0);
    bool WriteString(const std::u16string &name, const std::u16string &text, uint32_t flags = 0);
    bool WriteString(const std::u16string &name, const StrStore &text, uint32_t flags = 0);
    // Every form honours RW_SECRET: a secret never reaches the database.
    bool WriteString(const std::u16string &name, const QString &text, uint32_t flags = 0);
    bool WriteInteger(const std::u16string &name, int32_t value);
    bool WriteBool(const std::u16string &name, bool value);
    bool WriteFloat(const std::u16string &name, double value);
    bool WriteIntegerAsString(const std::u16string &name, int32_t value);

    // Settings have no file mode: the path comes back as it is (assigned, or
    // appended with INI_PATH_APPEND).
    static constexpr uint32_t INI_PATH_APPEND = 0x1;
    std::u16string &getIniWritePath(std::u16string &out, const std::u16string &path, uint32_t flags);
    StrStore &getIniWritePath(StrStore &out, const char16_t *path, uint32_t flags);

    static bool QuickValueExistsReg(const std::u16string &name, const std::u16string &keyPath);
    static bool QuickCreateValueReg(const std::u16string &name, const std::u16string &keyPath);
    static bool QuickDeleteValueReg(const std::u16string &name, const std::u16string &keyPath);

    // Reads inside one scope share one database transaction: the start-up read
    // of the whole tree is one snapshot instead of one transaction per value.
    class ReadBatch {
    public:
        ReadBatch();
        ~ReadBatch();
        ReadBatch(const ReadBatch &) = delete;
        ReadBatch &operator=(const ReadBatch &) = delete;

    private:
        std::shared_ptr<KyReg::Database> m_user;
        std::shared_ptr<KyReg::Database> m_default;
    };

    // Writes inside one scope share one write transaction: the exit write of
    // the whole tree is all or nothing.  finish (or the end of the scope)
    // commits; any failed write, or finish(false), rolls everything back.
    class WriteBatch {
    public:
        WriteBatch();
        ~WriteBatch();
        WriteBatch(const WriteBatch &) = delete;
        WriteBatch &operator=(const WriteBatch &) = delete;
        // True when the writes were committed (an outer batch commits later).
        bool finish(bool commit = true);

    private:
        std::shared_ptr<KyReg::Database> m_user;
        bool m_finished = false;
    };

    // The key under which a secret value of the open key is filed.
    std::u16string secretKeyFor(const std::u16string &name) const;

private:
    enum class Found { Missing, Read, Unreadable };
    bool openUser(const std::u16string &path, bool canCreate, bool readOnly);
    std::u16string resolvePath(const std::u16string &path) const;
    void closeChain();
    Found readIntAt(const KyReg::Key &key, const std::u16string &name, int32_t &value) const;
    bool readIntCommon(const std::u16string &name, int32_t &value, bool alwaysBack, uint32_t flags);
    bool readStringCore(const std::u16string &name, std::u16string &value, uint32_t flags);
    bool fallbackHas(const std::u16string &name) const;
    bool writeValue(const std::u16string &name, const KyReg::Value &v);

    std::unique_ptr<KyRegistryExW> m_fallback;
    uint32_t m_flags = 0;
    KyReg::Root m_root = KyReg::Root::CurrentUser;
    KyReg::Key m_key;
    std::u16string m_path;
};
