// The registry database and the secret store.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/KyRegistry.h"
#include "platform/KySecretStore.h"
#include "qv_test_env.h"

using namespace KyReg;

// The keyring client library and GLib run their own threads outside the
// race checker's view; what they do among themselves is not ours to check.
extern "C" const char *__tsan_default_suppressions()
{
    // ThreadSanitizer looks this hook up by its C name and reads one suppression per line. A race
    // entry mutes reports whose stack passes through the named library, the thread entry mutes
    // leaked threads. Inside the anonymous namespace the function would have internal linkage and
    // not be found.
    return "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libsecret-1.so\nthread:libglib-2.0.so\n";
}

namespace {

std::string freshPath(const char *name)
{
    const std::string p = qvTestHome().toStdString() + "/reg/" + name;
    // SQLite keeps recent commits in the -wal file and an index to them in -shm. A log left from
    // an earlier run could be read as part of the new database, so it goes too. Files that do not
    // exist are passed over.
    for (const char *suffix : {"", "-wal", "-shm"})
        ::unlink((p + suffix).c_str());
    return p;
}

Value sz(const std::u16string &s)
{
    Value v;
    v.type = REG_SZ;
    v.text = s;
    return v;
}

Value dword(uint32_t n)
{
    Value v;
    v.type = REG_DWORD;
    v.dword = n;
    return v;
}

QCoreApplication *ensureApp()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static. The object is not deleted here; a second call finds it through instance().
    static int argc = 1;
    static char name[] = "registry_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

} // namespace

TEST(Registry, ValuesKeysAndNamesWithoutCase)
{
    Status st;
    auto db = Database::open(freshPath("a.db"), false, &st);
    ASSERT_TRUE(db) << st;
    struct stat sb;
    ASSERT_EQ(::stat(db->path().c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);

    Key k;
    // The two flags ask to create what is missing and to allow writing through the key. Throughout
    // these tests root(true) goes with a writable key and root(false) with a read-only one.
    ASSERT_EQ(db->openKey(db->root(true), u"Software\\Trinavel\\Pelmorin v4\\Editor", true, true, k), OK);
    EXPECT_EQ(k.set(u"Flags40", dword(0x0DC2058F)), OK);
    EXPECT_EQ(k.set(u"Name", sz(u"Gr\u00fc\u00dfe")), OK);
    EXPECT_EQ(k.set(u"", sz(u"default value")), OK);
    Value bin;
    bin.type = REG_BINARY;
    bin.bytes = {1, 2, 0, 255};
    EXPECT_EQ(k.set(u"Blob", bin), OK);

    // Another spelling of the path and of the names finds the same key and values.
    Key k2;
    // Besides the letter case, this path has a backslash in front, a doubled one in the middle and
    // one at the end. Empty parts are skipped, so it still resolves to the four-part path created
    // above.
    ASSERT_EQ(db->openKey(db->root(false), u"\\SOFTWARE\\trinavel\\\\PELMORIN V4\\editor\\", false, false, k2), OK);
    Value v;
    ASSERT_EQ(k2.query(u"FLAGS40", v), OK);
    EXPECT_EQ(v.type, REG_DWORD);
    EXPECT_EQ(v.dword, 0x0DC2058Fu);
    ASSERT_EQ(k2.query(u"name", v), OK);
    EXPECT_EQ(v.text, u"Gr\u00fc\u00dfe");
    ASSERT_EQ(k2.query(u"", v), OK);
    EXPECT_EQ(v.text, u"default value");
    ASSERT_EQ(k2.query(u"blob", v), OK);
    EXPECT_EQ(v.bytes, bin.bytes);
    EXPECT_EQ(k2.query(u"missing", v), NOT_FOUND);
    EXPECT_EQ(k2.set(u"x", dword(1)), ACCESS_DENIED);

    // Names keep their first spelling; a write in other case replaces the value.
    EXPECT_EQ(k.set(u"FLAGS40", dword(7)), OK);
    auto names = k.valueNames();
    // The count stays at four (flags, name, default value, blob), so the last write replaced a
    // value instead of adding one. The list shows the spelling used by that write.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_TRUE(std::find(names.begin(), names.end(), u"FLAGS40") != names.end());

    // The old name is found without regard to case, and the data goes with it to the new name.
    // Removing works in another case too, and repeating it gives NOT_FOUND, so a caller can tell
    // that nothing was there.
    EXPECT_EQ(k.rename(u"name", u"Title"), OK);
    EXPECT_FALSE(k.exists(u"Name"));
    ASSERT_EQ(k.query(u"title", v), OK);
    EXPECT_EQ(v.text, u"Gr\u00fc\u00dfe");
    EXPECT_EQ(k.remove(u"TITLE"), OK);
    EXPECT_EQ(k.remove(u"title"), NOT_FOUND);

    // A missing key is not created by a plain open.
    Key none;
    EXPECT_EQ(db->openKey(db->root(true), u"Software\\Nowhere", false, true, none), NOT_FOUND);
    EXPECT_FALSE(db->keyExists(db->root(false), u"Software\\Nowhere"));
}

TEST(Registry, KeyDeleteTakesSubkeys)
{
    auto db = Database::open(freshPath("b.db"), false);
    ASSERT_TRUE(db);
    Key a, b;
    // One call creates the whole chain Top, A, B and C. The next open relies on that, as it asks
    // for the inner key A without the create flag.
    ASSERT_EQ(db->openKey(db->root(true), u"Top\\A\\B\\C", true, true, a), OK);
    EXPECT_EQ(a.set(u"v", dword(1)), OK);
    ASSERT_EQ(db->openKey(db->root(true), u"Top\\A", false, true, b), OK);
    EXPECT_EQ(b.set(u"w", dword(2)), OK);
    ASSERT_EQ(db->openKey(db->root(true), u"Top\\Keep", true, true, b), OK);

    EXPECT_EQ(db->deleteKey(db->root(true), u"top\\a"), OK);
    EXPECT_EQ(a.set(u"late", dword(3)), NOT_FOUND); // a handle to a deleted key writes nothing
    EXPECT_FALSE(db->keyExists(db->root(false), u"Top\\A"));
    EXPECT_FALSE(db->keyExists(db->root(false), u"Top\\A\\B\\C"));
    EXPECT_TRUE(db->keyExists(db->root(false), u"Top\\Keep"));
    EXPECT_EQ(db->deleteKey(db->root(true), u"Top\\A"), NOT_FOUND);
    // An empty path names the root itself. It is refused as INVALID, so a path that ends up empty
    // cannot wipe the whole tree.
    EXPECT_EQ(db->deleteKey(db->root(true), u""), INVALID);
    // Nothing of the deleted tree is left behind.
    Key top;
    ASSERT_EQ(db->openKey(db->root(false), u"Top", false, false, top), OK);
    EXPECT_EQ(top.subKeyNames(), std::vector<std::u16string>{u"Keep"});
}

TEST(Registry, DefaultUserDatabaseIsReadOnly)
{
    const std::string path = freshPath("default.db");
    {
        auto w = Database::open(path, false);
        ASSERT_TRUE(w);
        Key k;
        ASSERT_EQ(w->openKey(w->root(true), u"Software\\Trinavel\\Pelmorin v4", true, true, k), OK);
        ASSERT_EQ(k.set(u"Preset", dword(42)), OK);
    }
    auto ro = Database::open(path, true);
    ASSERT_TRUE(ro);
    // The default user's database is process-wide state behind the free functions openKey and
    // deleteKey, so it is reset at the end for the tests that follow.
    Database::setDefaultUser(ro);
    Key k;
    // The first path part picks the user and the rest is looked up in that user's database; a
    // leading backslash makes no difference. S-1-5-18 has no database here and gives NOT_FOUND.
    ASSERT_EQ(openKey(Root::Users, u"\\.DEFAULT\\Software\\Trinavel\\Pelmorin v4", false, false, k), OK);
    Value v;
    ASSERT_EQ(k.query(u"preset", v), OK);
    EXPECT_EQ(v.dword, 42u);
    EXPECT_EQ(k.set(u"Preset", dword(1)), ACCESS_DENIED);
    Key w;
    EXPECT_EQ(openKey(Root::Users, u".DEFAULT\\Software\\Trinavel\\Pelmorin v4", true, true, w), ACCESS_DENIED);
    EXPECT_EQ(openKey(Root::Users, u"S-1-5-18\\Software", false, false, w), NOT_FOUND);
    EXPECT_EQ(openKey(Root::Users, u".DEFAULT\\Software\\Missing", false, false, w), NOT_FOUND);
    EXPECT_EQ(deleteKey(Root::Users, u".DEFAULT\\Software"), ACCESS_DENIED);
    Database::setDefaultUser(nullptr, true);
    EXPECT_EQ(openKey(Root::Users, u".DEFAULT\\Software", false, false, w), NOT_FOUND);
    Database::setDefaultUser(nullptr);
}

TEST(Registry, ShippedDefaultDatabaseOpens)
{
    // The file in data/ must carry the tables the reader expects.
    auto db = Database::open(QV_FIXTURES_DIR "/../../data/registry-default.db", true);
    ASSERT_TRUE(db);
    Key k;
    // The lookup has to run and find nothing, as the shipped database holds no Software key. The
    // read-only open keeps the test from writing to the file in the source tree.
    EXPECT_EQ(db->openKey(db->root(false), u"Software", false, false, k), NOT_FOUND);
}

TEST(Registry, CurrentUserDatabaseLivesInConfigFolder)
{
    const std::string p = Database::currentUserPath();
    EXPECT_EQ(p, qvTestHome().toStdString() + "/config/Trinavel/Pelmorin v4/registry.db");
    Key k;
    ASSERT_EQ(openKey(Root::CurrentUser, u"Software\\Trinavel\\Pelmorin v4", true, true, k), OK);
    EXPECT_EQ(k.set(u"ProgramRuns", dword(3)), OK);
    struct stat sb;
    ASSERT_EQ(::stat(p.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    sqlite3 *raw = nullptr;
    // A plain SQLite connection reads the file without the registry code in between. WAL mode is
    // recorded in the database file, so a new connection reports it too.
    ASSERT_EQ(sqlite3_open_v2(p.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(raw);
    EXPECT_TRUE(keyExists(Root::CurrentUser, u"software\\trinavel"));
}

TEST(Registry, TwoConnectionsWritingAtOnceLoseNothing)
{
    const std::string path = freshPath("shared.db");
    auto setup = Database::open(path, false);
    ASSERT_TRUE(setup);
    constexpr int kPerWriter = 150;
    std::atomic<int> failures{0};
    // A fatal assertion in a thread would end only this lambda, so the writers count failures in
    // an atomic and the main thread checks the sum after both joins.
    auto writer = [&](int w) {
        auto db = Database::open(path, false); // its own connection
        if (!db) {
            ++failures;
            return;
        }
        // Each writer spreads 150 values over Sub0 to Sub4 by i % 5, which is 30 in each. The
        // names carry the writer's number, so w1_7 and w2_7 share Sub2 without replacing each
        // other, and the five keys must hold 5 * 60 = 300 names at the end.
        for (int i = 0; i < kPerWriter; ++i) {
            Key k;
            // Both writers also create the same keys at the same time.
            if (db->openKey(db->root(true), u"Shared\\Sub" + std::u16string(1, char16_t(u'0' + i % 5)), true, true,
                            k) != OK ||
                k.set(u"w" + std::u16string(1, char16_t(u'0' + w)) + u"_" +
                          std::u16string(QString::number(i).toStdU16String()),
                      dword(uint32_t(i))) != OK)
                ++failures;
        }
    };
    std::thread t1(writer, 1), t2(writer, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    size_t total = 0;
    for (int s = 0; s < 5; ++s) {
        Key k;
        ASSERT_EQ(
            setup->openKey(setup->root(false), u"Shared\\Sub" + std::u16string(1, char16_t(u'0' + s)), false, false, k),
            OK);
        total += k.valueNames().size();
    }
    EXPECT_EQ(total, size_t(2 * kPerWriter));
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kPerWriter = 200;
    // The test starts its own program again for the writers, and this variable tells the child its
    // part. The branch must come before freshPath, which would delete the shared database, and
    // before the process start, which would otherwise repeat without end.
    if (qEnvironmentVariableIsSet("QV_REG_WRITER")) {
        // One of the two writer processes.
        auto db = Database::open(qgetenv("QV_REG_PATH").toStdString(), false);
        ASSERT_TRUE(db);
        const std::u16string w = QString::fromLocal8Bit(qgetenv("QV_REG_WRITER")).toStdU16String();
        for (int i = 0; i < kPerWriter; ++i) {
            Key k;
            ASSERT_EQ(db->openKey(db->root(true), u"Procs\\Shared", true, true, k), OK);
            ASSERT_EQ(k.set(w + u"_" + QString::number(i).toStdU16String(), dword(uint32_t(i))), OK);
        }
        return;
    }
    const std::string path = freshPath("procs.db");
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QProcess procs[2];
    for (int n = 0; n < 2; ++n) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_REG_WRITER"), QStringLiteral("p%1").arg(n));
        env.insert(QStringLiteral("QV_REG_PATH"), QString::fromStdString(path));
        procs[n].setProcessEnvironment(env);
        procs[n].start(self, {QStringLiteral("--gtest_filter=Registry.TwoProcessesWritingAtOnceLoseNothing")});
    }
    // Both processes are started before either is waited for, so their writes can overlap. A
    // failed assertion in a child shows up here as a nonzero exit code. The prefixes p0 and p1
    // keep the names apart, which makes 2 * 200 = 400 values in all.
    for (auto &p : procs) {
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
    auto db = Database::open(path, true);
    ASSERT_TRUE(db);
    Key k;
    ASSERT_EQ(db->openKey(db->root(false), u"Procs\\Shared", false, false, k), OK);
    EXPECT_EQ(k.valueNames().size(), size_t(2 * kPerWriter));
}

TEST(Registry, ReadBatchIsOneTransaction)
{
    auto db = Database::open(freshPath("batch.db"), false);
    ASSERT_TRUE(db);
    Key k;
    ASSERT_EQ(db->openKey(db->root(true), u"K", true, true, k), OK);
    for (int i = 0; i < 20; ++i)
        k.set(u"v" + QString::number(i).toStdU16String(), dword(uint32_t(i)));
    // Only the difference counts, as the setup has used transactions of its own. Twenty queries
    // inside the batch must add one, not twenty.
    const uint64_t before = db->transactionCount();
    db->beginReadBatch();
    Value v;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(k.query(u"v" + QString::number(i).toStdU16String(), v), OK);
    db->endReadBatch();
    EXPECT_EQ(db->transactionCount() - before, 1u);
    // A write inside a batch still commits at once and reading goes on.
    db->beginReadBatch();
    ASSERT_EQ(k.query(u"v1", v), OK);
    ASSERT_EQ(k.set(u"new", dword(9)), OK);
    // A second connection sees committed data only. Finding the new value through it while the
    // batch is still open shows that the write did not wait for endReadBatch.
    auto other = Database::open(db->path(), true);
    Key ko;
    ASSERT_EQ(other->openKey(other->root(false), u"K", false, false, ko), OK);
    ASSERT_EQ(ko.query(u"new", v), OK);
    ASSERT_EQ(k.query(u"v2", v), OK);
    db->endReadBatch();
}

namespace {

// Fills a database with enough values to span many pages, with every page
// written back into the main file.
void fillAndCheckpoint(const std::string &path)
{
    auto db = Database::open(path, false);
    ASSERT_TRUE(db);
    Key k;
    ASSERT_EQ(db->openKey(db->root(true), u"Software\\Fill", true, true, k), OK);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(k.set(u"v" + QString::number(i).toStdU16String(), sz(std::u16string(100, u'a' + i % 26))), OK);
    // The checkpoint copies the logged pages into the main file and cuts the log to zero bytes.
    // Otherwise newer pages in the log could hide what a test overwrites in the main file, and the
    // damage would go unnoticed.
    ASSERT_EQ(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"), OK);
}

void overwrite(const std::string &path, long offset, size_t length)
{
    FILE *f = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, offset, SEEK_SET);
    const std::string junk(length, '\xA5');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
}

std::vector<std::string> damagedBeside(const std::string &path)
{
    const QFileInfo info(QString::fromStdString(path));
    std::vector<std::string> found;
    // Names ending in -wal are left out, so a log that was moved aside along with its database
    // does not count as a second damaged file.
    for (const QString &n : info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files))
        if (!n.endsWith(QStringLiteral("-wal"))) found.push_back(info.dir().filePath(n).toStdString());
    return found;
}

} // namespace

TEST(Registry, OpenWaitsForALockWithinItsBound)
{
    const std::string path = freshPath("locked.db");
    auto holder = Database::open(path, false);
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->exec("BEGIN IMMEDIATE"), OK); // another connection holds the write lock
    // The limit is shared by the whole process. The setter returns the old value, which is put
    // back right after the open, before a failed check can leave the test.
    const int old = Database::setOpenWaitLimit(1500);
    Status status = OK;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    auto db = Database::open(path, false, &status, &error);
    const auto waited = std::chrono::steady_clock::now() - start;
    Database::setOpenWaitLimit(old);
    EXPECT_FALSE(db);
    EXPECT_EQ(status, DB_ERROR);
    // Generous: the point is that retries do not each wait a full timeout.
    EXPECT_LT(waited, std::chrono::seconds(40));
    EXPECT_NE(error.find('"' + path + '"'), std::string::npos) << error;
    EXPECT_NE(error.find("lock"), std::string::npos) << error;
    // Locked is not damaged: nothing was moved aside, and once the lock is
    // gone the database opens with its values.
    EXPECT_TRUE(damagedBeside(path).empty());
    ASSERT_EQ(holder->exec("COMMIT"), OK);
    EXPECT_TRUE(Database::open(path, false));
}

// A damaged database is moved aside (never deleted), a fresh one takes its
// place and the program is told once; a sound one is left alone.
TEST(Registry, DamageIsMovedAsideAndSurvived)
{
    // The header case wipes the first 100 bytes, the size of SQLite's file header. The middle case
    // leaves the header intact and overwrites 12288 bytes from offset 32768, so the damage shows
    // only when the pages behind it are examined. A length of 0 means the file is left as it is.
    struct Case {
        const char *what;
        long offset;
        size_t length;
        bool damaged;
    } cases[] = {
        {"sound", 0, 0, false},
        {"header", 0, 100, true},
        {"pages in the middle", 8 * 4096, 3 * 4096, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = freshPath((std::string("damage-") + c.what + ".db").c_str());
        // freshPath does not remove copies moved aside by an earlier run, and the check below
        // expects exactly one.
        for (const auto &old : damagedBeside(path))
            ::unlink(old.c_str());
        fillAndCheckpoint(path);
        if (c.length) overwrite(path, c.offset, c.length);
        QFile original(QString::fromStdString(path));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        // Read after the overwrite, so this holds the damaged content, and the file moved aside
        // must match it byte for byte.
        const QByteArray before = original.readAll();
        original.close();
        const size_t noticesBefore = Database::notices().size();

        // Starts as INVALID so that OK can only come from the open itself, which reports success
        // even when it had to replace the file.
        Status status = INVALID;
        auto db = Database::open(path, false, &status);
        ASSERT_TRUE(db);
        EXPECT_EQ(status, OK);
        const auto aside = damagedBeside(path);
        Key k;
        Value v;
        if (!c.damaged) {
            EXPECT_TRUE(aside.empty());
            ASSERT_EQ(db->openKey(db->root(false), u"Software\\Fill", false, false, k), OK);
            EXPECT_EQ(k.valueNames().size(), 300u);
            EXPECT_EQ(Database::notices().size(), noticesBefore);
            continue;
        }
        ASSERT_EQ(aside.size(), 1u);
        QFile kept(QString::fromStdString(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), before); // the damaged file as it was
        // The fresh database is empty and takes writes.
        EXPECT_EQ(db->openKey(db->root(false), u"Software\\Fill", false, false, k), NOT_FOUND);
        ASSERT_EQ(db->openKey(db->root(true), u"Software\\New", true, true, k), OK);
        ASSERT_EQ(k.set(u"x", dword(7)), OK);
        ASSERT_EQ(k.query(u"x", v), OK);
        EXPECT_EQ(v.dword, 7u);
        // Notices add up over the life of the process, hence the comparison with the count taken
        // before this open. The new one must name the place the old file was moved to.
        const auto notices = Database::notices();
        ASSERT_EQ(notices.size(), noticesBefore + 1);
        EXPECT_NE(notices.back().find('"' + aside[0] + '"'), std::string::npos) << notices.back();
    }
}

TEST(Registry, UnwritableDatabaseIsNotDamaged)
{
    if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop the superuser";
    const std::string path = freshPath("readonly.db");
    fillAndCheckpoint(path);
    // With mode 0400 the owner can read the file but not write it, so a read-write open must fail
    // with ACCESS_DENIED. The content is sound, so nothing may be moved aside.
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    Status status = OK;
    std::string error;
    EXPECT_FALSE(Database::open(path, false, &status, &error));
    EXPECT_EQ(status, ACCESS_DENIED);
    EXPECT_NE(error.find('"' + path + '"'), std::string::npos) << error;
    EXPECT_TRUE(damagedBeside(path).empty());
    ::chmod(path.c_str(), 0600);
}

TEST(Registry, TextToInt)
{
    // A leading blank, a minus sign and the hexadecimal prefixes $ and 0x are accepted, so $FF
    // gives 255. The whole text has to convert, which rules out 12a and a lone minus. 2147483648
    // is one above INT32_MAX and is refused, not wrapped to a negative number.
    struct Case {
        std::u16string text;
        bool ok;
        int32_t value;
    } cases[] = {
        {u"12", true, 12},
        {u"-7", true, -7},
        {u" 42", true, 42},
        {u"$FF", true, 255},
        {u"0x10", true, 16},
        {u"2147483647", true, INT32_MAX},
        {u"-2147483648", true, INT32_MIN},
        {u"2147483648", false, 0},
        {u"12a", false, 0},
        {u"", false, 0},
        {u"abc", false, 0},
        {u"-", false, 0},
    };
    for (const auto &c : cases) {
        int32_t v = -99;
        EXPECT_EQ(textToInt(c.text, v), c.ok) << QString::fromStdU16String(c.text).toStdString();
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// --- Secrets ---------------------------------------------------------------

TEST(SecretStore, SessionFallbackKeepsSecretsInMemoryOnly)
{
    // The store is one object for the whole process, so the test removes both entries and turns
    // the keyring back on at the end; later tests would otherwise inherit its state.
    auto &s = KySecretStore::instance();
    s.setKeyringEnabled(false);
    EXPECT_FALSE(s.keyringAvailable());
    std::u16string out;
    EXPECT_FALSE(s.read(u"Editor\\OpenFromWebPasswords\\String0", out));
    EXPECT_TRUE(s.write(u"Editor\\OpenFromWebPasswords\\String0", u"hunter2"));
    EXPECT_TRUE(s.write(u"Editor\\OpenFromWebPasswords\\String1", u"other"));
    ASSERT_TRUE(s.read(u"Editor\\OpenFromWebPasswords\\String0", out));
    EXPECT_EQ(out, u"hunter2");
    EXPECT_TRUE(s.write(u"Editor\\OpenFromWebPasswords\\String0", u"changed"));
    ASSERT_TRUE(s.read(u"Editor\\OpenFromWebPasswords\\String0", out));
    EXPECT_EQ(out, u"changed");
    EXPECT_TRUE(s.remove(u"Editor\\OpenFromWebPasswords\\String0"));
    EXPECT_FALSE(s.read(u"Editor\\OpenFromWebPasswords\\String0", out));
    EXPECT_TRUE(s.remove(u"Editor\\OpenFromWebPasswords\\String1"));
    s.setKeyringEnabled(true);
}

TEST(SecretStore, NoKeyringWithoutSessionBusFallsBack)
{
    // No session bus in this environment unless the keyring test set one up.
    if (qEnvironmentVariableIsSet("QV_KEYRING_CHILD")) GTEST_SKIP();
    // Cleared before the store is asked about the keyring, so that an address inherited from a
    // desktop session cannot lead it to the user's real one.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ensureApp();
    auto &s = KySecretStore::instance();
    EXPECT_FALSE(s.keyringAvailable());
    // The keyring was not even asked: Qt's D-Bus thread never started, so no
    // other thread shares the store's Qt objects.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        // Linux lists one folder per thread here, and comm holds the thread's name cut to 15
        // characters, so only its beginning is compared.
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
        EXPECT_FALSE(comm.readAll().startsWith("QDBus")) << "thread " << task.toStdString();
    }
    EXPECT_TRUE(s.write(u"k", u"v"));
    std::u16string out;
    ASSERT_TRUE(s.read(u"k", out));
    EXPECT_EQ(out, u"v");
    s.remove(u"k");
}

// Runs inside a private D-Bus session with an unlocked keyring (below).
TEST(SecretStoreKeyring, ChildRoundTrip)
{
    if (!qEnvironmentVariableIsSet("QV_KEYRING_CHILD")) GTEST_SKIP() << "runs only inside the keyring session";
    ensureApp();
    auto &s = KySecretStore::instance();
    // The test that starts this child searches its output for this wording and then skips as well,
    // so the two texts must change together.
    if (!s.keyringAvailable()) GTEST_SKIP() << "keyring did not answer";
    ASSERT_TRUE(s.write(u"Software\\Trinavel\\Pelmorin v4\\Editor\\Probe", u"s3cr\u00e9t"));
    std::u16string out;
    ASSERT_TRUE(s.read(u"Software\\Trinavel\\Pelmorin v4\\Editor\\Probe", out));
    EXPECT_EQ(out, u"s3cr\u00e9t");
    EXPECT_TRUE(s.remove(u"Software\\Trinavel\\Pelmorin v4\\Editor\\Probe"));
    EXPECT_FALSE(s.read(u"Software\\Trinavel\\Pelmorin v4\\Editor\\Probe", out));
}

TEST(SecretStoreKeyring, RealKeyringWhenOneCanBeStarted)
{
    if (qEnvironmentVariableIsSet("QV_KEYRING_CHILD")) GTEST_SKIP();
    const QString dbusRun = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (dbusRun.isEmpty() || daemon.isEmpty()) GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon";
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_KEYRING_CHILD"), QStringLiteral("1"));
    // The daemon looks for its keyrings under the home folder, so the child gets the test's own.
    env.insert(QStringLiteral("HOME"), qvTestHome());
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    // The daemon reads the new keyring's password from its input and
    // exports the variables libsecret needs.
    const QString script = QStringLiteral(
        "eval \"$(printf 'test' | \"$1\" --unlock --components=secrets)\"; export GNOME_KEYRING_CONTROL; "
        "exec \"$2\" --gtest_filter=SecretStoreKeyring.ChildRoundTrip");
    // After the script, sh takes the next argument as $0, so the second "sh" only fills that
    // place; the daemon becomes $1 and this program $2. Passing the paths as arguments spares the
    // script from quoting them itself. The final exec lets the test's exit code become that of the
    // shell.
    p.start(dbusRun, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                      daemon, self});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    // A skipped test also exits with 0, so the code alone proves little. The skip text is looked
    // for next, and then the summary must report one passed test, which also catches a filter that
    // matches nothing.
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString();
    if (out.contains(QStringLiteral("keyring did not answer"))) GTEST_SKIP() << "the keyring could not be started here";
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}
