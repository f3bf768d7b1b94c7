#pragma once
// The registry of the program: a tree of keys with typed values kept in one
// SQLite database per user.  Key and value names compare without case; a key
// delete takes its subkeys with it; every write is its own transaction, so a
// crash never leaves half a value.  A second, read-only database (shipped with
// the program) stands for HKEY_USERS\.DEFAULT, the values an administrator
// presets for every user.
//
// The database has two tables: keys(id, parent, name, fold) with parent 0 for
// the top of the tree, and vals(key, name, fold, type, data) with type 4
// (integer data), 1 (text) or 3 (blob); "fold" is the name in case-folded
// form (for plain ASCII names: lower case) and is what lookups compare.  The
// shipped default-user file, data/registry-default.db, is such a database,
// empty until an administrator adds presets with any SQLite tool.
//
// The API is handle based: open a key below a root or below another open key,
// read and write its values, close it by dropping the handle.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace KyReg {

enum ValueType : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

enum Status : int32_t {
    OK = 0,
    NOT_FOUND = 2,     // key or value missing
    ACCESS_DENIED = 5, // write through a read-only handle or database
    INVALID = 87,      // bad handle or argument
    DB_ERROR = 1000,   // the database failed (disk full, locked past the timeout, ...)
};

enum class Root { CurrentUser, Users };

struct Value {
    uint32_t type = REG_NONE;
    std::u16string text;        // REG_SZ
    uint32_t dword = 0;         // REG_DWORD
    std::vector<uint8_t> bytes; // REG_BINARY
};

class Database;

// An open key.  Cheap to copy; an invalid handle answers INVALID.
class Key {
public:
    Key() = default;
    bool valid() const { return m_db != nullptr; }
    bool writable() const { return m_writable; }
    const std::shared_ptr<Database> &database() const { return m_db; }

    Status query(const std::u16string &name, Value &out) const;
    Status set(const std::u16string &name, const Value &value) const;
    Status remove(const std::u16string &name) const;
    // Renames a value; NOT_FOUND when the old one is missing, and an existing
    // value of the new name is replaced.
    Status rename(const std::u16string &oldName, const std::u16string &newName) const;
    bool exists(const std::u16string &name) const;
    std::vector<std::u16string> valueNames() const;
    std::vector<std::u16string> subKeyNames() const;

private:
    friend class Database;
    std::shared_ptr<Database> m_db;
    int64_t m_id = 0;
    bool m_writable = false;
};

// One registry database.  All operations of one connection are serialised by
// its own lock; separate connections (other threads or processes) meet in
// SQLite's locking with a busy timeout, so concurrent writers wait instead of
// failing.
class Database : public std::enable_shared_from_this<Database> {
public:
    // Opens (creating when writable and missing) the database at a path.
    // A writable database is created with mode 0600 in a folder of mode 0700
    // and runs in WAL mode.  Null with *status set on failure, and *error a
    // sentence that names the database and the reason.
    //
    // Waiting for other connections' locks takes at most the open wait limit
    // (15 s) in all.  A writable database is checked whole (SQLite's
    // quick_check); a damaged one is renamed "<name>.damaged-<time>" beside
    // it, a fresh one takes its place and the event joins notices().  A
    // locked or unwritable database is not damaged: its open fails.
    static std::shared_ptr<Database> open(const std::string &path, bool readOnly, Status *status = nullptr,
                                          std::string *error = nullptr);
    // Sets the open wait limit (for tests); returns the old one.
    static int setOpenWaitLimit(int milliseconds);
    // What happened to the settings databases in this run that the user is to
    // be told once at start-up (damage moved aside, an open that failed).
    // Each event also went to standard error when it happened.
    static std::vector<std::string> notices();

    // The process's database for the current user, opened on first use at
    // $XDG_CONFIG_HOME/Trinavel/Pelmorin v4/registry.db.
    // A failed open is reported once (notices()) and not retried until
    // setCurrentUser.
    static std::shared_ptr<Database> currentUser();
    // The read-only default-user database, or null when none is shipped.
    static std::shared_ptr<Database> defaultUser();
    // Replace (or with null, forget so the next use reopens) the process's
    // databases; for tests and tools.
    static void setCurrentUser(std::shared_ptr<Database> db);
    static void setDefaultUser(std::shared_ptr<Database> db, bool none = false);
    static std::string currentUserPath();
    static std::string defaultUserPath();

    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool readOnly() const { return m_readOnly; }
    const std::string &path() const { return m_path; }

    // The top of the tree.  Paths use '\' between key names; empty parts are
    // skipped, so a leading '\' is harmless.
    Key root(bool writable);
    Status openKey(const Key &parent, const std::u16string &path, bool create, bool writable, Key &out);
    bool keyExists(const Key &parent, const std::u16string &path);
    // Deletes the key with all its subkeys and values.
    Status deleteKey(const Key &parent, const std::u16string &path);

    // Reads between beginReadBatch and endReadBatch share one transaction (one
    // consistent snapshot, no per-value locking); a write inside the batch
    // ends the read transaction first and runs in its own.  Batches nest.
    void beginReadBatch();
    void endReadBatch();
    // Writes between beginWriteBatch and endWriteBatch share one transaction
    // (BEGIN IMMEDIATE).  A failed write marks the batch; the outermost end
    // commits only an unmarked batch and otherwise rolls every write back.
    // Batches nest; endWriteBatch is false when the batch was rolled back.
    void beginWriteBatch();
    bool endWriteBatch(bool commit = true);
    // Number of transactions this connection has begun (reads and writes).
    uint64_t transactionCount() const { return m_transactions; }

    // Runs a statement that changes the schema or data outside the key API
    // (creating the shipped default database).  For tools and tests.
    Status exec(const char *sql);

private:
    friend class Key;
    Database() = default;
    bool init(const std::string &path, bool readOnly, Status *status, std::string &why);
    int openConnection(std::chrono::steady_clock::time_point deadline);
    void closeConnection();
    bool moveAside(const std::string &aside);
    sqlite3_stmt *prepare(int which);
    Status beginWrite();
    Status endWrite(bool commit);
    void beginReadIfBatch();
    Status lookupChild(int64_t parent, const std::u16string &name, int64_t &id);
    Status childFor(int64_t parent, const std::u16string &name, bool create, int64_t &id);
    Status deleteTree(int64_t id);
    Key makeKey(int64_t id, bool writable);
    bool keyAlive(int64_t id);

    mutable std::recursive_mutex m_lock;
    sqlite3 *m_db = nullptr;
    std::string m_path;
    int m_openErrno = 0; // why the file itself could not be opened or made
    bool m_readOnly = true;
    int m_batchDepth = 0;
    bool m_readOpen = false;
    int m_writeBatchDepth = 0;
    bool m_writeBatchFailed = false;
    uint64_t m_transactions = 0;
    std::vector<sqlite3_stmt *> m_stmts;
};

// A key path's names, split at '\\' (empty names dropped).
std::vector<std::u16string> splitPath(const std::u16string &path);

// Value names and key names compare by this form (full Unicode case folding).
std::u16string foldName(const std::u16string &name);

// Opens a key below a root.  Under Root::Users only ".DEFAULT" exists: it is
// the read-only default-user database (NOT_FOUND when none is shipped).
Status openKey(Root root, const std::u16string &path, bool create, bool writable, Key &out);
bool keyExists(Root root, const std::u16string &path);
Status deleteKey(Root root, const std::u16string &path);

// How a number stored as text reads as an integer:
// optional blanks, a sign, then decimal digits or a "$"/"0x" hexadecimal
// number, nothing after; false when the text is no 32-bit number.
bool textToInt(const std::u16string &text, int32_t &out);

} // namespace KyReg
