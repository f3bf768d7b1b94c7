/*
 * Keeps a tree of keys with typed values in an SQLite file, one database for the current user and
 * one with defaults. The free functions at the end turn a root and a path into one of these
 * databases and a path inside it; Database then walks the path by parent id and hands back a Key,
 * whose methods work on that id. Reads pass through beginReadIfBatch(), and writes sit between
 * beginWrite() and endWrite(), so that a batch can gather many of them into one transaction. The
 * prepared statements and transaction flags are shared per connection and guarded by its recursive
 * lock.
 */
#include "platform/KyRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace KyReg {

namespace {

// Keys form a tree by parent id; the top of the tree is id 0 and has no row.
// Names keep their spelling; the folded form is what lookups compare.
const char *const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB,"
    " PRIMARY KEY(key, fold)) WITHOUT ROWID;";

// Indexes both kStmtText and the connection's m_stmts, so a new entry goes before S_COUNT and its
// SQL at the same place in the table below.
enum Stmt {
    S_CHILD,
    S_ADD_KEY,
    S_GET_VALUE,
    S_SET_VALUE,
    S_DEL_VALUE,
    S_HAS_VALUE,
    S_VALUE_NAMES,
    S_SUBKEYS,
    S_DEL_VALUES_OF,
    S_DEL_KEY,
    S_KEY_ALIVE,
    S_COUNT
};

const char *const kStmtText[S_COUNT] = {
    "SELECT id FROM keys WHERE parent=?1 AND fold=?2",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT type, data FROM vals WHERE key=?1 AND fold=?2",
    "INSERT OR REPLACE INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)",
    "DELETE FROM vals WHERE key=?1 AND fold=?2",
    "SELECT 1 FROM vals WHERE key=?1 AND fold=?2",
    "SELECT name FROM vals WHERE key=?1 ORDER BY fold",
    "SELECT id, name FROM keys WHERE parent=?1 ORDER BY fold",
    "DELETE FROM vals WHERE key=?1",
    "DELETE FROM keys WHERE id=?1",
    "SELECT 1 FROM keys WHERE id=?1",
};

// Guards the four variables below. It is held while a database is being opened, so nothing on that
// path may call currentUser() or defaultUser().
std::mutex gProcessLock;
std::shared_ptr<Database> gCurrentUser;
bool gCurrentUserFailed = false;
std::shared_ptr<Database> gDefaultUser;
bool gDefaultUserTried = false;

// The length is given in bytes. SQLITE_TRANSIENT makes SQLite copy the text, which lets callers
// pass a temporary such as foldName(name). An empty string binds as empty text, not NULL, so the
// value with the empty name works despite the NOT NULL columns.
void bindText(sqlite3_stmt *st, int i, const std::u16string &s)
{
    sqlite3_bind_text16(st, i, s.data(), int(s.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

std::u16string columnText(sqlite3_stmt *st, int i)
{
    // The text is fetched before its byte count, because fetching may convert the column to UTF-16
    // and the count must be that of the converted text.
    const void *p = sqlite3_column_text16(st, i);
    const int n = sqlite3_column_bytes16(st, i);
    if (!p) return {};
    return std::u16string(static_cast<const char16_t *>(p), size_t(n) / sizeof(char16_t));
}

// Resets a shared statement when the scope ends, on early returns too. A statement left standing
// on a row would keep its read transaction open, and the next user would continue it instead of
// starting anew.
struct Reset {
    sqlite3_stmt *st;
    ~Reset()
    {
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }
};

std::string envFolder(const char *var, const char *fallbackUnderHome)
{
    // An empty or relative value is ignored and the folder under the home directory is taken, so
    // the result does not depend on the working directory.
    QByteArray v = qgetenv(var);
    if (!v.isEmpty() && v.startsWith('/')) return v.toStdString();
    return (QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome)).toStdString();
}

// Creates a folder chain; new folders get mode 0700.
bool makeFolders(const std::string &dir)
{
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Each round extends the prefix to the next slash: "/a/b" makes "/a", then "/a/b", where
        // find() returns npos and the loop ends.
        pos = dir.find('/', pos + 1);
        cur = dir.substr(0, pos);
        if (cur.empty()) continue;
        // EEXIST is accepted because the folder may be there already or another process may have
        // just made it. A plain file gives the same error, which is why the stat() at the end
        // decides.
        if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat sb;
    return ::stat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

using Clock = std::chrono::steady_clock;

// One statement waits this long for another connection's lock.
constexpr int kBusyTimeoutMs = 15000;
// Opening a database, every retry included, waits at most this long in all.
std::atomic<int> gOpenWaitLimitMs{15000};

// Separate from gProcessLock because currentUser() adds a notice while holding that one, and a
// std::mutex cannot be locked twice by one thread.
std::mutex gNoticeLock;
std::vector<std::string> gNotices;

void addNotice(const std::string &text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::lock_guard<std::mutex> g(gNoticeLock);
    gNotices.push_back(text);
}

// Never negative, and rounded down, so less than a millisecond left counts as none. As a busy
// timeout, 0 tells SQLite not to wait at all.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Not an SQLite result: a read-only database without the settings tables.
constexpr int kNoTables = -1;

// The low byte of an extended result is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xFF is 5, SQLITE_BUSY.
bool isBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// The file is no sound database (as opposed to locked, read-only or full).
bool isDamage(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB; }

// Runs statements, starting over while another connection holds a lock that
// SQLite reports without calling the busy handler, until the deadline.
// Returns SQLite's result.
int execUntil(sqlite3 *db, const char *sql, Clock::time_point deadline)
{
    for (;;) {
        sqlite3_busy_timeout(db, remainingMs(deadline));
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK || !isBusy(rc)) return rc;
        // A script stopped after its BEGIN leaves the transaction open (autocommit is 0 then), and
        // the BEGIN of the next round would fail inside it.
        if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (remainingMs(deadline) == 0) return rc;
        // Sleeps 10 ms between tries, or just what is left before the deadline. The deadline is
        // tested after a try, so the script runs at least once even when no time is left.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, remainingMs(deadline))));
    }
}

// SQLite's quick structural check: SQLITE_OK when the file is sound,
// SQLITE_CORRUPT when the check found damage, else the error that stopped it.
int quickCheck(sqlite3 *db, Clock::time_point deadline)
{
    for (;;) {
        sqlite3_busy_timeout(db, remainingMs(deadline));
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                const auto *first = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                const bool sound = first && std::strcmp(first, "ok") == 0;
                // A sound file answers with exactly one row, "ok". Other text in the first row, or
                // anything but the end after it, is taken as damage.
                rc = sound && sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_CORRUPT;
            }
        }
        // Finalized before the wait so that no statement stays open between tries; a null
        // statement, left by a failed prepare, is harmless here.
        sqlite3_finalize(st);
        if (!isBusy(rc) || remainingMs(deadline) == 0) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, remainingMs(deadline))));
    }
}

// "registry.db" -> "registry.db.damaged-20261214-093000" (with "-2", "-3", ...
// when a file of that name is already there).
std::string damagedName(const std::string &path)
{
    const time_t now = ::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    std::string name = base;
    struct stat sb;
    // lstat() also finds a dangling link, so such a name counts as taken. The first free name
    // wins: the plain stamp, then "-2", "-3" and so on.
    for (int n = 2; ::lstat(name.c_str(), &sb) == 0; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

} // namespace

// Returns the limit that was in force, so a caller can put it back. An open already under way
// keeps the deadline it worked out at its start.
int Database::setOpenWaitLimit(int milliseconds) { return gOpenWaitLimitMs.exchange(milliseconds); }

std::vector<std::string> Database::notices()
{
    std::lock_guard<std::mutex> g(gNoticeLock);
    return gNotices;
}

// Empty parts are dropped, so leading, doubled and trailing backslashes do not matter: "\A\\B\"
// gives "A" and "B". An empty path gives no parts, which openKey() takes as the parent itself and
// deleteKey() refuses.
std::vector<std::u16string> splitPath(const std::u16string &path)
{
    std::vector<std::u16string> parts;
    std::u16string cur;
    for (char16_t c : path) {
        if (c == u'\\') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            // Needed after the move above, which leaves the string in an unspecified state.
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

// Its results are stored in the fold columns and compared there byte for byte, so a change of the
// folding would leave rows already on disk out of reach.
std::u16string foldName(const std::u16string &name)
{
    if (name.empty()) return name;
    // Full case folding can lengthen text, one unit becoming up to three: "Straße" has 6 units,
    // gets room for 22 and folds to the 7 of "strasse".
    std::u16string out(name.size() * 3 + 4, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                              reinterpret_cast<const UChar *>(name.data()), int32_t(name.size()), U_FOLD_CASE_DEFAULT,
                              &err);
    if (U_FAILURE(err)) return name;
    out.resize(size_t(n));
    return out;
}

// Reads optional blanks, a sign, and decimal digits or hexadecimal ones after "$" or "0x".
// Anything after the digits, a blank included, makes it fail, and out is left untouched on
// failure.
bool textToInt(const std::u16string &text, int32_t &out)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool neg = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) neg = text[i++] == u'-';
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Refuses text without a digit, such as "", "-" or "0x".
    if (i >= n) return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        v = v * base + uint64_t(d);
        // Checked after each digit, so v is below 2^32 before the next multiplication and the
        // 64-bit product cannot overflow, however long the text.
        if (v > 0xFFFFFFFFull) return false;
    }
    if (base == 10) {
        // The negative side reaches one further: "-2147483648" is accepted and "2147483648" is
        // not. The sign is applied in 64 bits because that magnitude does not fit an int32_t.
        if (neg ? v > uint64_t(INT32_MAX) + 1 : v > uint64_t(INT32_MAX)) return false;
        out = neg ? int32_t(-int64_t(v)) : int32_t(v);
    } else {
        // Hexadecimal spells the 32-bit pattern.
        out = int32_t(uint32_t(v));
        // Negated as unsigned, which wraps instead of overflowing: "$FFFFFFFF" is -1 and
        // "-$FFFFFFFF" is 1.
        if (neg) out = int32_t(0u - uint32_t(out));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Database

std::shared_ptr<Database> Database::open(const std::string &path, bool readOnly, Status *status, std::string *error)
{
    // Held by a shared_ptr from the start, since makeKey() uses shared_from_this(). When init()
    // fails, dropping this pointer runs the destructor, which closes whatever was opened.
    std::shared_ptr<Database> db(new Database());
    std::string why;
    if (!db->init(path, readOnly, status, why)) {
        if (error) *error = "The settings database \"" + path + "\" could not be opened: " + why;
        return nullptr;
    }
    if (status) *status = OK;
    return db;
}

// Makes the folder, opens the file and, if a writable one turns out damaged, moves it aside and
// opens once more. The outcome of that second attempt is final. A damaged read-only file is left
// where it is and reported.
bool Database::init(const std::string &path, bool readOnly, Status *status, std::string &why)
{
    m_path = path;
    m_readOnly = readOnly;
    // One deadline covers both attempts, so recovering from damage does not double the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(gOpenWaitLimitMs.load());
    auto fail = [&](Status s, std::string reason) {
        if (status) *status = s;
        why = std::move(reason);
        return false;
    };
    if (!readOnly) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
            return fail(DB_ERROR, std::string("its folder cannot be made: ") + std::strerror(errno) + ".");
    }
    int rc = openConnection(deadline);
    if (!readOnly && isDamage(rc)) {
        // Damage is moved aside, never deleted, and the program goes on with
        // fresh settings.
        const std::string aside = damagedName(path);
        // Closed before the rename so that this connection no longer works on the files being
        // moved.
        closeConnection();
        if (!moveAside(aside))
            return fail(DB_ERROR,
                        std::string("it is damaged and cannot be moved aside: ") + std::strerror(errno) + ".");
        addNotice("The settings database \"" + path + "\" was damaged; it was moved to \"" + aside +
                  "\" and fresh settings were started.");
        rc = openConnection(deadline);
    }
    if (rc == SQLITE_OK) return true;
    // Set only when creating or opening the file by hand failed; its errno says more than the
    // SQLITE_CANTOPEN that goes with it.
    if (m_openErrno != 0) {
        const Status s = m_openErrno == EACCES || m_openErrno == EROFS ? ACCESS_DENIED : DB_ERROR;
        return fail(s, std::string(std::strerror(m_openErrno)) + ".");
    }
    if (isBusy(rc)) {
        // Rounded up to whole seconds: 15000 ms gives 15 and 1500 ms gives 2.
        const int limitSeconds = (gOpenWaitLimitMs.load() + 999) / 1000;
        return fail(DB_ERROR, "another connection held its lock for more than " + std::to_string(limitSeconds) + " s.");
    }
    if (rc == kNoTables) return fail(NOT_FOUND, "it holds no settings tables.");
    return fail(DB_ERROR, std::string(sqlite3_errstr(rc)) + ".");
}

// Returns an SQLite result or kNoTables. On failure m_db may still hold a handle, since SQLite can
// give one even when opening fails; closeConnection() or the destructor releases it.
int Database::openConnection(Clock::time_point deadline)
{
    if (!m_readOnly) {
        // Create the file ourselves so that it never exists with a wider mode;
        // SQLite gives its -wal and -shm files the same mode.
        int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_openErrno = errno;
            return SQLITE_CANTOPEN;
        }
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // SQLITE_OPEN_CREATE is left out because a writable file exists by now and a read-only one
    // must not be made. With NOFOLLOW, SQLite refuses a symbolic link as the open() above does.
    const int flags = (m_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX |
                      SQLITE_OPEN_NOFOLLOW;
    int rc = sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) return rc;
    if (!m_readOnly) {
        // Two processes may open a new database at the same moment.  Switching
        // to WAL can answer "busy" without waiting, so that step is retried;
        // the schema is written under an immediate lock, which does wait.
        rc = execUntil(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", deadline);
        // The file is small: checking it whole at every start is cheap, and
        // damage found now is not found later by losing values.
        if (rc == SQLITE_OK) rc = quickCheck(m_db, deadline);
        // The tables are made with IF NOT EXISTS, so running this on a filled database changes
        // nothing.
        const std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
        if (rc == SQLITE_OK) rc = execUntil(m_db, schema.c_str(), deadline);
        // execUntil() rolls back only when the lock was busy; any other error after BEGIN would
        // leave the transaction open.
        if (rc != SQLITE_OK && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        // A shipped file may lack the tables; treat it as empty rather than broken.
        sqlite3_stmt *probe = nullptr;
        // Preparing is the whole test: it fails when either table is missing, and the statement is
        // never stepped.
        if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM keys, vals LIMIT 0", -1, &probe, nullptr) != SQLITE_OK)
            rc = kNoTables;
        sqlite3_finalize(probe);
    }
    // Replaces the shrinking timeout that the steps above left on the connection with the one for
    // ordinary statements.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // prepare() indexes this list without a check, so it must have its full length before the
    // first statement is used.
    m_stmts.assign(S_COUNT, nullptr);
    return rc;
}

// Statements go first, because a connection closed with open statements lingers until they are
// finalized. The members end up empty, so openConnection() can run again, and a second call does
// nothing.
void Database::closeConnection()
{
    for (sqlite3_stmt *st : m_stmts)
        sqlite3_finalize(st);
    m_stmts.clear();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// Only the rename of the main file decides the result, and its errno goes into init()'s message.
// The log and the index may not exist, so failures there are ignored.
bool Database::moveAside(const std::string &aside)
{
    // The log goes with the file it belongs to: replayed into a fresh file it
    // would bring the damaged pages back.  The shared-memory index is rebuilt.
    if (::rename(m_path.c_str(), aside.c_str()) != 0) return false;
    ::rename((m_path + "-wal").c_str(), (aside + "-wal").c_str());
    ::unlink((m_path + "-shm").c_str());
    return true;
}

Database::~Database()
{
    if (m_readOpen) sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    closeConnection();
}

// Prepares a statement on first use and keeps it for the life of the connection. Callers hold
// m_lock, because the statement is shared, and put a Reset on it. After a failure the slot stays
// null, so the next call tries again.
sqlite3_stmt *Database::prepare(int which)
{
    if (!m_stmts[which] && sqlite3_prepare_v3(m_db, kStmtText[which], -1, SQLITE_PREPARE_PERSISTENT, &m_stmts[which],
                                              nullptr) != SQLITE_OK) {
        m_stmts[which] = nullptr;
    }
    return m_stmts[which];
}

// Runs SQL directly, outside the transaction bookkeeping: a BEGIN or COMMIT given here would not
// be reflected in m_readOpen or the batch depths.
Status Database::exec(const char *sql)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? OK : DB_ERROR;
}

void Database::beginReadBatch()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Only counts. The transaction is opened by the first read that follows, so a batch without
    // reads costs no transaction.
    ++m_batchDepth;
}

void Database::endReadBatch()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // An end without a begin is ignored, and only the outermost end closes the transaction, if a
    // read ever opened one.
    if (m_batchDepth > 0 && --m_batchDepth == 0 && m_readOpen) {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_readOpen = false;
    }
}

void Database::beginReadIfBatch()
{
    if (m_writeBatchDepth > 0 && !m_writeBatchFailed) return; // reads inside the batch's write transaction
    if (m_batchDepth > 0 && !m_readOpen) {
        // A plain BEGIN fixes its snapshot at the first read, so the reads of the batch see one
        // state of the file. If it fails, this read runs on its own and the next one tries again.
        if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
            m_readOpen = true;
            ++m_transactions;
        }
    } else if (m_batchDepth == 0) {
        ++m_transactions; // the statement runs in its own implicit transaction
    }
}

void Database::beginWriteBatch()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // SQLite has no nested BEGIN, so inner levels only raise the depth and share the outermost
    // transaction.
    if (m_writeBatchDepth++ > 0) return;
    m_writeBatchFailed = false;
    if (m_readOnly) {
        // There is no return value, so the failure is remembered: writes in the batch are refused
        // and endWriteBatch() returns false.
        m_writeBatchFailed = true;
        return;
    }
    // A connection holds one transaction at a time, so the read batch's must end first. Its next
    // read after the write batch opens a new one and may see newer data.
    if (m_readOpen) {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_readOpen = false;
    }
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        m_writeBatchFailed = true;
    else
        ++m_transactions;
}

// Commits or rolls back at the outermost level. A false at any level marks the whole batch failed,
// and inner levels return whether it is still good so far.
bool Database::endWriteBatch(bool commit)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_writeBatchDepth == 0) return false;
    if (!commit) m_writeBatchFailed = true;
    if (--m_writeBatchDepth > 0) return !m_writeBatchFailed;
    // A transaction SQLite ended by itself (a full disk) counts as failed.
    const bool open = sqlite3_get_autocommit(m_db) == 0;
    // A failed COMMIT falls through to the rollback below, so the connection does not stay inside
    // a transaction.
    if (!m_writeBatchFailed && open && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (open) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_writeBatchFailed = false;
    return false;
}

// Each OK from here must be matched by one endWrite(). Outside a batch it opens a transaction of
// its own; inside one it only checks that the batch's is usable.
Status Database::beginWrite()
{
    if (m_readOnly) return ACCESS_DENIED;
    if (m_writeBatchDepth > 0) {
        // Inside a batch every write joins its transaction, which must still be open.
        if (m_writeBatchFailed || sqlite3_get_autocommit(m_db) != 0) {
            // Recorded so that the remaining writes are refused too and the batch cannot commit
            // only part of its work.
            m_writeBatchFailed = true;
            return DB_ERROR;
        }
        return OK;
    }
    if (m_readOpen) {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_readOpen = false;
    }
    // IMMEDIATE takes the write lock now, so the busy timeout covers waiting
    // for another writer instead of failing at the first write.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return DB_ERROR;
    ++m_transactions;
    return OK;
}

// endWrite(false) always returns DB_ERROR, so callers can write "return endWrite(false)" on
// failure. Inside a batch nothing is committed here: OK means the write was accepted, and
// endWriteBatch() settles its fate.
Status Database::endWrite(bool commit)
{
    if (m_writeBatchDepth > 0) {
        if (!commit) m_writeBatchFailed = true;
        return commit ? OK : DB_ERROR;
    }
    if (commit && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return OK;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return DB_ERROR;
}

// The top of the tree has no row, so callers must leave id 0 out. A statement that cannot be
// prepared also gives false.
bool Database::keyAlive(int64_t id)
{
    sqlite3_stmt *st = prepare(S_KEY_ALIVE);
    if (!st) return false;
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    return sqlite3_step(st) == SQLITE_ROW;
}

Key Database::makeKey(int64_t id, bool writable)
{
    Key k;
    // The handle shares ownership, so the connection stays open while a Key on it exists, even
    // after setCurrentUser() has put another in its place.
    k.m_db = shared_from_this();
    k.m_id = id;
    k.m_writable = writable && !m_readOnly;
    return k;
}

Key Database::root(bool writable) { return makeKey(0, writable); }

// id is written only on OK, and parent is passed by value, so callers can walk down a path with
// one variable as both.
Status Database::lookupChild(int64_t parent, const std::u16string &name, int64_t &id)
{
    sqlite3_stmt *st = prepare(S_CHILD);
    if (!st) return DB_ERROR;
    Reset r{st};
    sqlite3_bind_int64(st, 1, parent);
    bindText(st, 2, foldName(name));
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        id = sqlite3_column_int64(st, 0);
        return OK;
    }
    return rc == SQLITE_DONE ? NOT_FOUND : DB_ERROR;
}

Status Database::childFor(int64_t parent, const std::u16string &name, bool create, int64_t &id)
{
    Status s = lookupChild(parent, name, id);
    if (s != NOT_FOUND || !create) return s;
    sqlite3_stmt *st = prepare(S_ADD_KEY);
    if (!st) return DB_ERROR;
    Reset r{st};
    sqlite3_bind_int64(st, 1, parent);
    bindText(st, 2, name);
    // The given spelling is kept for listing while the fold is what must be unique under the
    // parent, so "Font" and "FONT" are the same key.
    bindText(st, 3, foldName(name));
    if (sqlite3_step(st) != SQLITE_DONE) return DB_ERROR;
    // The id is the rowid. The value belongs to the connection, so it is this insert's as long as
    // the lock is held. SQLite numbers an empty table from 1, which keeps 0 free for the top.
    id = sqlite3_last_insert_rowid(m_db);
    return OK;
}

Status Database::openKey(const Key &parent, const std::u16string &path, bool create, bool writable, Key &out)
{
    out = Key();
    // Ids mean something only inside their own database, so a key from another one is refused.
    if (!parent.valid() || parent.m_db.get() != this) return INVALID;
    if (create && m_readOnly) return ACCESS_DENIED;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const auto parts = splitPath(path);
    int64_t id = parent.m_id;
    // Look first without a write transaction: opening an existing key is a read.
    bool missing = false;
    beginReadIfBatch();
    for (const auto &p : parts) {
        Status s = lookupChild(id, p, id);
        if (s == NOT_FOUND) {
            missing = true;
            break;
        }
        if (s != OK) return s;
    }
    if (missing) {
        if (!create) return NOT_FOUND;
        Status s = beginWrite();
        if (s != OK) return s;
        // Starts again from the parent under the write lock, since another process may have added
        // or deleted keys after the first look. With "A\B\C" and only A present, B and C are added
        // in one transaction, so a failure does not leave B behind alone.
        id = parent.m_id;
        for (const auto &p : parts) {
            s = childFor(id, p, true, id);
            if (s != OK) return endWrite(false);
        }
        if ((s = endWrite(true)) != OK) return s;
    }
    out = makeKey(id, writable);
    return OK;
}

// Errors count as "no": a locked or failing database gives the same answer as a missing key.
bool Database::keyExists(const Key &parent, const std::u16string &path)
{
    Key k;
    return openKey(parent, path, false, false, k) == OK;
}

// Deletes bottom-up: subkeys first, then the key's own values and its row. Callers run it inside a
// write, so a failure part way is undone by the rollback.
Status Database::deleteTree(int64_t id)
{
    std::vector<int64_t> children;
    {
        sqlite3_stmt *st = prepare(S_SUBKEYS);
        if (!st) return DB_ERROR;
        // The inner scope resets this statement before the recursion, which uses the same prepared
        // statement. That is why the ids are gathered first instead of deleting while stepping.
        Reset r{st};
        sqlite3_bind_int64(st, 1, id);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            children.push_back(sqlite3_column_int64(st, 0));
        if (rc != SQLITE_DONE) return DB_ERROR;
    }
    for (int64_t c : children) {
        if (Status s = deleteTree(c); s != OK) return s;
    }
    for (int which : {int(S_DEL_VALUES_OF), int(S_DEL_KEY)}) {
        sqlite3_stmt *st = prepare(which);
        if (!st) return DB_ERROR;
        Reset r{st};
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) != SQLITE_DONE) return DB_ERROR;
    }
    return OK;
}

Status Database::deleteKey(const Key &parent, const std::u16string &path)
{
    if (!parent.valid() || parent.m_db.get() != this) return INVALID;
    if (m_readOnly || !parent.m_writable) return ACCESS_DENIED;
    const auto parts = splitPath(path);
    if (parts.empty()) return INVALID; // never the key itself through an empty path
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Status s = beginWrite();
    if (s != OK) return s;
    int64_t id = parent.m_id;
    for (const auto &p : parts) {
        s = lookupChild(id, p, id);
        if (s != OK) {
            endWrite(false);
            // Returns the status of the lookup, so a missing key is reported as NOT_FOUND and not
            // as the DB_ERROR that endWrite(false) gives.
            return s;
        }
    }
    s = deleteTree(id);
    if (s != OK) return endWrite(false);
    return endWrite(true);
}

// ---------------------------------------------------------------------------
// Key

Status Key::query(const std::u16string &name, Value &out) const
{
    if (!m_db) return INVALID;
    std::lock_guard<std::recursive_mutex> g(m_db->m_lock);
    m_db->beginReadIfBatch();
    sqlite3_stmt *st = m_db->prepare(S_GET_VALUE);
    if (!st) return DB_ERROR;
    Reset r{st};
    sqlite3_bind_int64(st, 1, m_id);
    bindText(st, 2, foldName(name));
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return NOT_FOUND;
    if (rc != SQLITE_ROW) return DB_ERROR;
    // Reached only with a row in hand, so out keeps its old contents on NOT_FOUND or an error.
    out = Value();
    out.type = uint32_t(sqlite3_column_int64(st, 0));
    switch (out.type) {
    case REG_SZ: out.text = columnText(st, 1); break;
    case REG_DWORD: out.dword = uint32_t(sqlite3_column_int64(st, 1)); break;
    default: {
        const auto *p = static_cast<const uint8_t *>(sqlite3_column_blob(st, 1));
        // An empty blob comes back as a null pointer with length 0, which makes an empty range
        // here. The length is asked for after the blob, as SQLite advises.
        out.bytes.assign(p, p + sqlite3_column_bytes(st, 1));
        break;
    }
    }
    return OK;
}

Status Key::set(const std::u16string &name, const Value &value) const
{
    if (!m_db) return INVALID;
    if (!m_writable) return ACCESS_DENIED;
    std::lock_guard<std::recursive_mutex> g(m_db->m_lock);
    Status s = m_db->beginWrite();
    if (s != OK) return s;
    // Id 0 is exempt because the top of the tree has no row to find. The test runs inside the
    // write transaction, so the key cannot vanish between it and the insert.
    if (m_id != 0 && !m_db->keyAlive(m_id)) {
        // The key was deleted under this handle: nothing may hang off it.
        m_db->endWrite(false);
        return NOT_FOUND;
    }
    sqlite3_stmt *st = m_db->prepare(S_SET_VALUE);
    if (!st) return m_db->endWrite(false);
    {
        Reset r{st};
        sqlite3_bind_int64(st, 1, m_id);
        bindText(st, 2, name);
        // Rows are unique by key and fold, so setting "SIZE" over "Size" replaces the old row and
        // its spelling.
        bindText(st, 3, foldName(name));
        sqlite3_bind_int64(st, 4, value.type);
        switch (value.type) {
        case REG_SZ: bindText(st, 5, value.text); break;
        // Bound as a 64-bit integer, so 0xFFFFFFFF is stored as 4294967295 rather than -1.
        case REG_DWORD: sqlite3_bind_int64(st, 5, value.dword); break;
        default: sqlite3_bind_blob(st, 5, value.bytes.data(), int(value.bytes.size()), SQLITE_TRANSIENT); break;
        }
        if (sqlite3_step(st) != SQLITE_DONE) return m_db->endWrite(false);
    }
    return m_db->endWrite(true);
}

Status Key::remove(const std::u16string &name) const
{
    if (!m_db) return INVALID;
    if (!m_writable) return ACCESS_DENIED;
    std::lock_guard<std::recursive_mutex> g(m_db->m_lock);
    Status s = m_db->beginWrite();
    if (s != OK) return s;
    sqlite3_stmt *st = m_db->prepare(S_DEL_VALUE);
    if (!st) return m_db->endWrite(false);
    int changes = 0;
    {
        Reset r{st};
        sqlite3_bind_int64(st, 1, m_id);
        bindText(st, 2, foldName(name));
        if (sqlite3_step(st) != SQLITE_DONE) return m_db->endWrite(false);
        // Read right after the step, while the lock keeps other statements of this connection from
        // altering the count.
        changes = sqlite3_changes(m_db->m_db);
    }
    s = m_db->endWrite(true);
    // Deleting nothing is no error to SQLite, so a zero count is turned into NOT_FOUND, but only
    // if the commit itself went well.
    return s == OK && changes == 0 ? NOT_FOUND : s;
}

Status Key::rename(const std::u16string &oldName, const std::u16string &newName) const
{
    if (!m_db) return INVALID;
    if (!m_writable) return ACCESS_DENIED;
    std::lock_guard<std::recursive_mutex> g(m_db->m_lock);
    Value v;
    // Makes sure the old name exists, since an UPDATE that matches no row would still succeed.
    // query() takes the lock again, which works because it is recursive.
    if (Status s = query(oldName, v); s != OK) return s;
    Status s = m_db->beginWrite();
    if (s != OK) return s;
    sqlite3 *db = m_db->m_db;
    sqlite3_stmt *st = nullptr;
    const char *sql = "UPDATE vals SET name=?3, fold=?4 WHERE key=?1 AND fold=?2";
    bool ok = true;
    // A value already holding the new name is removed first, or the UPDATE would break the primary
    // key. When only the spelling changes, "Font" to "FONT", the folds are equal and this delete
    // would remove the very value being renamed.
    if (foldName(oldName) != foldName(newName)) {
        ok = sqlite3_prepare_v2(db, "DELETE FROM vals WHERE key=?1 AND fold=?2", -1, &st, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_int64(st, 1, m_id);
            bindText(st, 2, foldName(newName));
            ok = sqlite3_step(st) == SQLITE_DONE;
        }
        sqlite3_finalize(st);
        st = nullptr;
    }
    if (ok) ok = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(st, 1, m_id);
        bindText(st, 2, foldName(oldName));
        bindText(st, 3, newName);
        bindText(st, 4, foldName(newName));
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    // Finalized before the transaction ends; after a failed prepare st is null and this does
    // nothing.
    sqlite3_finalize(st);
    return m_db->endWrite(ok);
}

bool Key::exists(const std::u16string &name) const
{
    Value v;
    return query(name, v) == OK;
}

std::vector<std::u16string> Key::valueNames() const
{
    std::vector<std::u16string> names;
    if (!m_db) return names;
    std::lock_guard<std::recursive_mutex> g(m_db->m_lock);
    m_db->beginReadIfBatch();
    sqlite3_stmt *st = m_db->prepare(S_VALUE_NAMES);
    if (!st) return names;
    Reset r{st};
    sqlite3_bind_int64(st, 1, m_id);
    // Names come sorted by their fold. An error ends the loop like the last row does, so the list
    // then holds what was read so far.
    while (sqlite3_step(st) == SQLITE_ROW)
        names.push_back(columnText(st, 0));
    return names;
}

std::vector<std::u16string> Key::subKeyNames() const
{
    std::vector<std::u16string> names;
    if (!m_db) return names;
    std::lock_guard<std::recursive_mutex> g(m_db->m_lock);
    m_db->beginReadIfBatch();
    sqlite3_stmt *st = m_db->prepare(S_SUBKEYS);
    if (!st) return names;
    Reset r{st};
    sqlite3_bind_int64(st, 1, m_id);
    // Column 1 is the name; column 0 is the id, which deleteTree() takes from the same statement.
    while (sqlite3_step(st) == SQLITE_ROW)
        names.push_back(columnText(st, 1));
    return names;
}

// ---------------------------------------------------------------------------
// Process databases and roots

std::string Database::currentUserPath()
{
    // With XDG_CONFIG_HOME set to "/cfg" this is "/cfg/Trinavel/Pelmorin v4/registry.db".
    return envFolder("XDG_CONFIG_HOME", ".config") + "/Trinavel/Pelmorin v4/registry.db";
}

std::string Database::defaultUserPath()
{
    // Installed: <program folder>/../share/quorvale; in the build tree: the
    // checkout's data folder.
    const QString exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    // For a program in "/opt/x/bin" the cleaned path is
    // "/opt/x/share/quorvale/registry-default.db".
    const QString installed = exeDir + QStringLiteral("/../share/quorvale/registry-default.db");
    if (QFileInfo::exists(installed)) return QDir::cleanPath(installed).toStdString();
#ifdef QV_SOURCE_DATA_DIR
    return std::string(QV_SOURCE_DATA_DIR) + "/registry-default.db";
#else
    return QDir::cleanPath(installed).toStdString();
#endif
}

std::shared_ptr<Database> Database::currentUser()
{
    std::lock_guard<std::mutex> g(gProcessLock);
    if (!gCurrentUser && !gCurrentUserFailed) {
        // A failed open is not retried at every read: that would make each
        // of hundreds of reads wait out the lock again.
        std::string error;
        // Opened with the lock held, so threads arriving meanwhile wait and then share this one
        // connection.
        gCurrentUser = open(currentUserPath(), false, nullptr, &error);
        if (!gCurrentUser) {
            gCurrentUserFailed = true;
            addNotice(error);
        }
    }
    return gCurrentUser;
}

std::shared_ptr<Database> Database::defaultUser()
{
    std::lock_guard<std::mutex> g(gProcessLock);
    if (!gDefaultUser && !gDefaultUserTried) {
        // Set before the attempt, so a missing or unreadable file is tried once and later calls
        // return null at once.
        gDefaultUserTried = true;
        const std::string p = defaultUserPath();
        if (QFileInfo::exists(QString::fromStdString(p))) gDefaultUser = open(p, true);
    }
    return gDefaultUser;
}

void Database::setCurrentUser(std::shared_ptr<Database> db)
{
    std::lock_guard<std::mutex> g(gProcessLock);
    gCurrentUser = std::move(db);
    // Clears an earlier failure too: after a null is set, the next currentUser() opens the file at
    // the usual path again.
    gCurrentUserFailed = false;
}

void Database::setDefaultUser(std::shared_ptr<Database> db, bool none)
{
    std::lock_guard<std::mutex> g(gProcessLock);
    gDefaultUser = std::move(db);
    // A null with none set keeps defaultUser() returning null; a null without it makes the next
    // call look for the file again.
    gDefaultUserTried = gDefaultUser != nullptr || none;
}

namespace {
// Resolves a root and path to a database and the path inside it.
std::shared_ptr<Database> resolve(Root root, const std::u16string &path, std::u16string &rest)
{
    if (root == Root::CurrentUser) {
        rest = path;
        return Database::currentUser();
    }
    auto parts = splitPath(path);
    // This root accepts only paths whose first part is ".default" in any case. That part is
    // dropped: ".DEFAULT\Fonts\Size" leaves "Fonts\Size", and ".DEFAULT" alone leaves an empty
    // path, the top of the tree.
    if (parts.empty() || foldName(parts[0]) != u".default") return nullptr;
    rest.clear();
    for (size_t i = 1; i < parts.size(); ++i) {
        if (i > 1) rest += u'\\';
        rest += parts[i];
    }
    return Database::defaultUser();
}
} // namespace

Status openKey(Root root, const std::u16string &path, bool create, bool writable, Key &out)
{
    out = Key();
    std::u16string rest;
    auto db = resolve(root, path, rest);
    // The user's database should be there, so its absence is an error; missing defaults, or a path
    // outside ".default", just mean the key is not found.
    if (!db) return root == Root::CurrentUser ? DB_ERROR : NOT_FOUND;
    if (db->readOnly() && (create || writable)) {
        // Opening the shipped defaults for writing is refused; opening an
        // existing key read-only works.
        Key k;
        Status s = db->openKey(db->root(false), rest, false, false, k);
        // A key that exists gives ACCESS_DENIED, while a missing one still gives NOT_FOUND.
        return s == OK ? ACCESS_DENIED : s;
    }
    return db->openKey(db->root(writable), rest, create, writable, out);
}

bool keyExists(Root root, const std::u16string &path)
{
    std::u16string rest;
    auto db = resolve(root, path, rest);
    return db && db->keyExists(db->root(false), rest);
}

Status deleteKey(Root root, const std::u16string &path)
{
    std::u16string rest;
    auto db = resolve(root, path, rest);
    if (!db) return NOT_FOUND;
    // Asks for a writable root, but makeKey() withholds that on a read-only database, so deleting
    // from one ends in ACCESS_DENIED.
    return db->deleteKey(db->root(true), rest);
}

} // namespace KyReg
