#pragma once
// Where passwords and other secret settings live: the user's keyring (the
// Secret Service, through QtKeychain) when one answers, otherwise an
// in-memory table that lasts for this session only.  Secrets never go to the
// registry database or any other file, scrambled or not.
#include <map>
#include <mutex>
#include <string>

class KySecretStore {
public:
    // The process's store.
    static KySecretStore &instance();

    // Stores, reads and removes one secret under a key (the registry path and
    // value name it stands for).  read() gives false when nothing is stored.
    bool write(const std::u16string &key, const std::u16string &secret);
    bool read(const std::u16string &key, std::u16string &secret);
    bool remove(const std::u16string &key);

    // Whether the keyring answered (asked once, on first use on the
    // application's thread).  Without a Qt application, session bus or
    // keyring, and on other threads, secrets are kept for the session; with
    // no session bus the keyring is not asked at all.
    bool keyringAvailable();
    // Off: use only the session table (tests, and a user who has no keyring).
    void setKeyringEnabled(bool on);

    // The keyring service name under which the program's secrets are filed.
    static const char16_t *serviceName() { return u"Quorvale"; }

private:
    KySecretStore() = default;
    ~KySecretStore();
    bool useKeyring();
    static void wipe(std::u16string &s);

    std::recursive_mutex m_lock;
    std::map<std::u16string, std::u16string> m_session;
    int m_keyring = -1; // -1 not yet asked, 0 none, 1 answers
    bool m_enabled = true;
};
