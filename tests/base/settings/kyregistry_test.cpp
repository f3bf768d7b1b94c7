// The settings store over the registry database.
#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

#include <vector>

#include "base/settings/KyRegistryExW.h"
#include "base/strings/StrStore.h"
#include "platform/KySecretStore.h"
#include "qv_test_env.h"

using namespace KyReg;

namespace {

const std::u16string kRoot = u"Software\\Trinavel\\Pelmorin v4";

// Gives a path with no database behind it. The -wal and -shm companions go too, because a log left
// by an earlier run could bring old values back. Files that don't exist are simply passed over.
std::string freshPath(const std::string &name)
{
    const std::string p = qvTestHome().toStdString() + "/kyreg/" + name;
    for (const char *suffix : {"", "-wal", "-shm"})
        ::unlink((p + suffix).c_str());
    return p;
}

// Gives each test an empty user database and an empty preset database. Both are registered through
// static setters that KyRegistryExW objects rely on, so the tests never pass a database to them.
class KyRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives every test of the process its own file names, so no test meets values
        // written by another.
        static int n = 0;
        const std::string tag = std::to_string(++n);
        user = Database::open(freshPath("user" + tag + ".db"), false);
        ASSERT_TRUE(user);
        Database::setCurrentUser(user);
        const std::string dp = freshPath("default" + tag + ".db");
        // The preset file is opened twice: this handle is the one preset() writes through, and the
        // second, opened with true, is the one registered as default user.
        presets = Database::open(dp, false);
        ASSERT_TRUE(presets);
        Database::setDefaultUser(Database::open(dp, true));
        // The keyring is off while a test runs, so the secret tests don't depend on the desktop
        // they run on. TearDown turns it on again.
        KySecretStore::instance().setKeyringEnabled(false);
    }
    void TearDown() override
    {
        // These settings outlive the fixture object, so they are cleared before the next test sets
        // its own.
        Database::setCurrentUser(nullptr);
        Database::setDefaultUser(nullptr);
        KySecretStore::instance().setKeyringEnabled(true);
    }
    // Writes to the preset database directly, creating the key when it is missing. A fatal
    // assertion in here ends only this helper, not the test that called it.
    void preset(const std::u16string &path, const std::u16string &name, const Value &v)
    {
        Key k;
        ASSERT_EQ(presets->openKey(presets->root(true), path, true, true, k), OK);
        ASSERT_EQ(k.set(name, v), OK);
    }
    // Asks the user database directly, past the fallback to the presets, so it shows what was
    // really written for the user. A missing key and a missing value both give false, and out is
    // set only when the result is true.
    bool userHas(const std::u16string &path, const std::u16string &name, Value *out = nullptr)
    {
        Key k;
        if (user->openKey(user->root(false), path, false, false, k) != OK) return false;
        Value v;
        if (k.query(name, v) != OK) return false;
        if (out) *out = v;
        return true;
    }
    std::shared_ptr<Database> user, presets;
};

Value dword(uint32_t n)
{
    Value v;
    v.type = REG_DWORD;
    v.dword = n;
    return v;
}
Value sz(const std::u16string &s)
{
    Value v;
    v.type = REG_SZ;
    v.text = s;
    return v;
}

} // namespace

TEST_F(KyRegistryTest, DefaultUserPresetsFeedEveryTypedRead)
{
    const std::u16string key = kRoot + u"\\Editor\\Interface";
    preset(key, u"Flags3", dword(0x1234));
    preset(key, u"Name", sz(u"preset text"));
    preset(key, u"Flag", dword(1));
    // Stored as text on purpose: the 64-bit read below has to turn "77" into 77.
    preset(key, u"Big", sz(u"77"));

    // 1 selects the default-user mode, in which values the user lacks are looked up in the
    // presets. 0 leaves that lookup out.
    KyRegistryExW r(1);
    ASSERT_TRUE(r.OpenKey(key, true));
    EXPECT_TRUE(r.flags() & KyRegistryExW::FLAG_FALLBACK_OPEN);
    // Each variable starts with a value that differs from its preset, so a read that did nothing
    // can't pass.
    uint32_t flags3 = 0;
    std::u16string name = u"default";
    bool flag = false;
    int64_t big = 0;
    EXPECT_TRUE(r.ReadInteger(u"Flags3", flags3));
    EXPECT_TRUE(r.ReadString(u"Name", name));
    EXPECT_TRUE(r.ReadBool(u"Flag", flag));
    EXPECT_TRUE(r.ReadInteger(u"Big", big));
    EXPECT_EQ(flags3, 0x1234u);
    EXPECT_EQ(name, u"preset text");
    EXPECT_TRUE(flag);
    EXPECT_EQ(big, 77);
    // Only the boolean read writes back on its own; the others were read without flag 1.
    Value v;
    ASSERT_TRUE(userHas(key, u"Flag", &v));
    EXPECT_EQ(v.dword, 1u);
    EXPECT_FALSE(userHas(key, u"Flags3"));
    EXPECT_FALSE(userHas(key, u"Name"));

    // The user's own value wins over the preset.
    ASSERT_TRUE(r.WriteInteger(u"Flags3", 5));
    // The user's key now holds 5 while the preset was written as 0x1234, and the read has to give
    // 5.
    EXPECT_TRUE(r.ReadInteger(u"Flags3", flags3));
    EXPECT_EQ(flags3, 5u);

    // Without the default-user mode the presets are not seen.
    KyRegistryExW plain(0);
    ASSERT_TRUE(plain.OpenKey(key, false));
    // The variable passed in doubles as the default: a value that isn't found leaves it alone.
    std::u16string other = u"kept";
    plain.ReadString(u"Name", other);
    EXPECT_EQ(other, u"kept");
}

TEST_F(KyRegistryTest, MissingPresetDoesNotFailTheOpen)
{
    KyRegistryExW r(1);
    EXPECT_TRUE(r.OpenKey(kRoot + u"\\Editor", true));
    EXPECT_FALSE(r.flags() & KyRegistryExW::FLAG_FALLBACK_OPEN);
    EXPECT_FALSE(r.OpenKey(u"\\Software\\Nowhere", false));
    // A key that only the presets have opens for reading.
    preset(kRoot + u"\\PresetOnly", u"v", dword(9));
    // A path without a leading backslash is taken relative to an open key, so the key is closed
    // before a path from the root is opened.
    r.CloseKey();
    ASSERT_TRUE(r.OpenKey(kRoot + u"\\PresetOnly", false));
    int32_t v = 0;
    r.ReadInteger(u"v", v);
    EXPECT_EQ(v, 9);
    // Finding the key among the presets allows reading only, so the write must report failure.
    EXPECT_FALSE(r.WriteInteger(u"v", 1));
}

TEST_F(KyRegistryTest, OpenKeyReadOnlyFindsAKeyOnlyUnderDefault)
{
    preset(kRoot + u"\\OnlyPreset", u"x", dword(3));
    KyRegistryExW r(1);
    // The read-only open also accepts a key that only the presets have. The same call in mode 0,
    // at the end of this test, has to fail.
    EXPECT_TRUE(r.OpenKeyReadOnly(kRoot + u"\\OnlyPreset"));
    int32_t x = 0;
    r.ReadInteger(u"x", x);
    EXPECT_EQ(x, 3);
    EXPECT_FALSE(r.WriteInteger(u"x", 1));
    r.CloseKey();
    KyRegistryExW plain(0);
    EXPECT_FALSE(plain.OpenKeyReadOnly(kRoot + u"\\OnlyPreset"));
}

TEST_F(KyRegistryTest, IntegerFromTextAndWriteBackOfUnreadable)
{
    KyRegistryExW r(0);
    ASSERT_TRUE(r.OpenKey(kRoot, true));
    // A number kept as text is still readable as an integer, while "abc" is the case that can't be
    // converted.
    ASSERT_TRUE(r.WriteString(u"Num", u"12"));
    ASSERT_TRUE(r.WriteString(u"Letters", u"abc"));
    int32_t n = 0;
    r.ReadInteger(u"Num", n);
    EXPECT_EQ(n, 12);

    int32_t kept = 99;
    r.ReadInteger(u"Letters", kept); // no flag: left alone
    Value v;
    ASSERT_TRUE(userHas(kRoot, u"Letters", &v));
    EXPECT_EQ(v.type, uint32_t(REG_SZ));
    // With the flag the unreadable text is replaced: the value changes from REG_SZ "abc" to
    // REG_DWORD 99, the number passed in as default.
    r.ReadInteger(u"Letters", kept, KyRegistryExW::READ_WRITE_BACK);
    EXPECT_EQ(kept, 99);
    ASSERT_TRUE(userHas(kRoot, u"Letters", &v));
    EXPECT_EQ(v.type, uint32_t(REG_DWORD));
    EXPECT_EQ(v.dword, 99u);

    // 64-bit targets: the low 32 bits are the default, the result is sign-extended.
    int64_t wide = 0x100000005LL;
    // 0x100000005 loses its upper half, so the default that counts is 5 and the variable itself
    // changes to 5.
    r.ReadInteger(u"Wide", wide, KyRegistryExW::READ_WRITE_BACK);
    EXPECT_EQ(wide, 5);
    r.WriteInteger(u"Neg", -1);
    uint64_t u = 0;
    // -1 is held in 32 bits as 0xFFFFFFFF. Sign extension fills the upper half as well, even
    // though the target is unsigned.
    r.ReadInteger(u"Neg", u);
    EXPECT_EQ(u, ~uint64_t(0));

    // A missing boolean is written back; an unreadable one is replaced by the default.
    bool b = true;
    // Unlike the integer and string reads, ReadBool needs no flag to store its default.
    r.ReadBool(u"NewBool", b);
    ASSERT_TRUE(userHas(kRoot, u"NewBool", &v));
    EXPECT_EQ(v.dword, 1u);
    b = false;
    r.ReadBool(u"Letters2", b);
    r.WriteString(u"Bad", u"x1");
    b = true;
    r.ReadBool(u"Bad", b);
    ASSERT_TRUE(userHas(kRoot, u"Bad", &v));
    EXPECT_EQ(v.type, uint32_t(REG_DWORD));

    double d = 2.5;
    r.ReadFloat(u"F", d);
    // Zeroed between the reads, so 2.5 can only come back from the store. The first read must
    // therefore have written its default.
    d = 0;
    r.ReadFloat(u"F", d);
    EXPECT_EQ(d, 2.5);
}

TEST_F(KyRegistryTest, StringReadWriteBackRules)
{
    KyRegistryExW r(0);
    ASSERT_TRUE(r.OpenKey(kRoot, true));
    std::u16string s;
    // READ_NO_EMPTY_BACK holds back only an empty default. Without it the next read stores an
    // empty string as a real value.
    EXPECT_TRUE(r.ReadString(u"A", s, KyRegistryExW::READ_WRITE_BACK | KyRegistryExW::READ_NO_EMPTY_BACK));
    EXPECT_FALSE(userHas(kRoot, u"A"));
    EXPECT_TRUE(r.ReadString(u"A", s, KyRegistryExW::READ_WRITE_BACK));
    Value v;
    ASSERT_TRUE(userHas(kRoot, u"A", &v));
    EXPECT_EQ(v.text, u"");
    s = u"dflt";
    // A default with text in it is written in spite of READ_NO_EMPTY_BACK, and RW_PASSED_NO_EFFECT
    // changes nothing about that.
    EXPECT_TRUE(r.ReadString(u"B", s,
                             KyRegistryExW::READ_WRITE_BACK | KyRegistryExW::READ_NO_EMPTY_BACK |
                                 KyRegistryExW::RW_PASSED_NO_EFFECT));
    ASSERT_TRUE(userHas(kRoot, u"B", &v));
    EXPECT_EQ(v.text, u"dflt");

    // The buffer form copies at most size - 1 characters.
    r.WriteString(u"Long", u"0123456789");
    char16_t buf[8] = u"xx";
    // Room for 8 means 7 characters and the closing zero, so "0123456789" is cut to "0123456".
    r.ReadString(u"Long", buf, 8);
    EXPECT_EQ(std::u16string(buf), u"0123456");
    char16_t dflt[8] = u"abc";
    r.ReadString(u"Missing", dflt, 8);
    EXPECT_EQ(std::u16string(dflt), u"abc");

    std::u16string out = u"pre:";
    // INI_PATH_APPEND adds to what out holds. Without it the old content is replaced, so "pre:" is
    // gone after the second call.
    EXPECT_EQ(r.getIniWritePath(out, u"/some/path", KyRegistryExW::INI_PATH_APPEND), u"pre:/some/path");
    EXPECT_EQ(r.getIniWritePath(out, u"/some/path", 0), u"/some/path");
    EXPECT_TRUE(r.WriteIntegerAsString(u"AsText", -42));
    ASSERT_TRUE(userHas(kRoot, u"AsText", &v));
    EXPECT_EQ(v.text, u"-42");
}

TEST_F(KyRegistryTest, SecretsNeverReachTheDatabase)
{
    KyRegistryExW r(0);
    ASSERT_TRUE(r.OpenKey(kRoot + u"\\Editor", true));
    // An older stored copy under the same name is dropped on write.
    ASSERT_TRUE(r.WriteString(u"Password", u"old-plain"));
    ASSERT_TRUE(r.WriteString(u"Password", u"correct horse", KyRegistryExW::RW_SECRET));
    EXPECT_FALSE(r.ValueExists(u"Password"));
    std::u16string s;
    ASSERT_TRUE(r.ReadString(u"Password", s, KyRegistryExW::RW_SECRET));
    EXPECT_EQ(s, u"correct horse");
    char16_t buf[6] = u"dflt";
    // Room for 6 gives 5 characters of the secret and the closing zero.
    r.ReadString(u"Password", buf, 6, KyRegistryExW::RW_SECRET);
    EXPECT_EQ(std::u16string(buf), u"corre");
    // A missing secret empties the buffer, whereas a missing ordinary value leaves the default in
    // it.
    r.ReadString(u"NoSuchSecret", buf, 6, KyRegistryExW::RW_SECRET);
    EXPECT_EQ(std::u16string(buf), u"");

    // Every form of the string writer honours the secret flag.
    using Writer = bool (*)(KyRegistryExW &, const std::u16string &, const std::u16string &);
    // Each lambda picks another overload of WriteString. None of them captures anything, which is
    // what lets them convert to the plain function pointer Writer.
    const struct {
        const char16_t *name;
        const char16_t *secret;
        Writer write;
    } writers[] = {
        {u"ByPointer", u"secret-by-pointer",
         [](KyRegistryExW &r, const std::u16string &n, const std::u16string &t) {
             return r.WriteString(n, t.c_str(), KyRegistryExW::RW_SECRET);
         }},
        {u"ByStdString", u"secret-by-std-string",
         [](KyRegistryExW &r, const std::u16string &n, const std::u16string &t) {
             return r.WriteString(n, t, KyRegistryExW::RW_SECRET);
         }},
        {u"ByStrStore", u"secret-by-strstore",
         [](KyRegistryExW &r, const std::u16string &n, const std::u16string &t) {
             return r.WriteString(n, StrStore(t.c_str()), KyRegistryExW::RW_SECRET);
         }},
        {u"ByQString", u"secret-by-qstring",
         [](KyRegistryExW &r, const std::u16string &n, const std::u16string &t) {
             return r.WriteString(n, QString::fromStdU16String(t), KyRegistryExW::RW_SECRET);
         }},
    };
    std::vector<std::u16string> secrets{u"correct horse"};
    for (const auto &w : writers) {
        SCOPED_TRACE(QString::fromUtf16(w.name).toStdString());
        ASSERT_TRUE(w.write(r, w.name, w.secret));
        EXPECT_FALSE(r.ValueExists(w.name));
        std::u16string back;
        ASSERT_TRUE(r.ReadString(w.name, back, KyRegistryExW::RW_SECRET));
        EXPECT_EQ(back, w.secret);
        // Collected for the search through the files at the end of the test.
        secrets.push_back(w.secret);
    }

    // Neither the database nor its log holds any of the texts in any form.
    const std::string path = user->path();
    // The key, the registered handle and the fixture's own pointer are released in turn, so that
    // the database can close before its files are read. The path was copied first because user is
    // null afterwards.
    r.CloseKey();
    Database::setCurrentUser(nullptr);
    user.reset();
    for (const char *suffix : {"", "-wal"}) {
        QFile f(QString::fromStdString(path + suffix));
        // The log may be gone once the database has closed, so a file that won't open is skipped.
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray all = f.readAll();
        for (const auto &secret : secrets) {
            const QByteArray utf8 = QString::fromStdU16String(secret).toUtf8();
            // Two bytes for each UTF-16 unit, in the machine's own byte order. UTF-8 and UTF-16
            // are both searched, since the text could be stored either way.
            const QByteArray utf16(reinterpret_cast<const char *>(secret.data()), qsizetype(secret.size() * 2));
            EXPECT_FALSE(all.contains(utf8) || all.contains(utf16)) << suffix << " holds " << utf8.constData();
        }
    }
}

TEST_F(KyRegistryTest, RelativeOpenDeleteAndQuickHelpers)
{
    KyRegistryExW r(0);
    ASSERT_TRUE(r.OpenKey(kRoot, true));
    ASSERT_TRUE(r.OpenKey(u"Editor\\Tools", true)); // relative to the open key
    EXPECT_EQ(r.CurrentPath(), kRoot + u"\\Editor\\Tools");
    // The empty name addresses the key's unnamed default value.
    ASSERT_TRUE(r.WriteString(u"", u"unnamed default"));
    r.CloseKey();

    // A key whose only value is the unnamed default value stays.
    r.DeleteKeyIfEmpty(kRoot + u"\\Editor\\Tools");
    EXPECT_TRUE(r.KeyExists(kRoot + u"\\Editor\\Tools"));
    // The key Empty holds no values, only a subkey that is empty as well, and that counts as
    // empty: both have to go.
    ASSERT_TRUE(r.OpenKey(kRoot + u"\\Editor\\Empty\\Child", true));
    r.CloseKey();
    r.DeleteKeyIfEmpty(kRoot + u"\\Editor\\Empty");
    EXPECT_FALSE(r.KeyExists(kRoot + u"\\Editor\\Empty\\Child"));

    EXPECT_TRUE(KyRegistryExW::QuickCreateValueReg(u"Marker", kRoot + u"\\Q"));
    // Value names are found in any letter case.
    EXPECT_TRUE(KyRegistryExW::QuickValueExistsReg(u"marker", kRoot + u"\\Q"));
    EXPECT_TRUE(KyRegistryExW::QuickDeleteValueReg(u"Marker", kRoot + u"\\Q"));
    EXPECT_FALSE(KyRegistryExW::QuickValueExistsReg(u"Marker", kRoot + u"\\Q"));
    // The second delete finds nothing and says so.
    EXPECT_FALSE(KyRegistryExW::QuickDeleteValueReg(u"Marker", kRoot + u"\\Q"));

    ASSERT_TRUE(r.OpenKey(kRoot, false));
    // Relative to the key opened just before.
    EXPECT_TRUE(r.DeleteKey(u"Q"));
    EXPECT_FALSE(r.KeyExists(u"Q"));
    EXPECT_FALSE(r.DeleteValue(u"nothing"));
}

TEST_F(KyRegistryTest, FirstStartWritesDefaultsAndSecondReadGivesThemBack)
{
    // The member values are the program defaults that a first start would store.
    struct Rec {
        int32_t i = 100;
        uint32_t u = 0x0DC2058F;
        std::u16string s = u"Errors only";
        std::u16string empty;
        bool b = true;
    };
    // Both runs use the same steps: reset, open with creation, read with write-back, then done().
    // Only the contents of the database differ between them.
    auto read = [](Rec &rec) {
        KyRegistryExW r(1);
        // Lives until the lambda returns, and so covers all the reads and done().
        KyRegistryExW::ReadBatch batch;
        r.reset(true);
        EXPECT_TRUE(r.OpenKey(kRoot + u"\\Editor\\Interface", true));
        r.ReadInteger(u"MaxDocsWithMultilineTabs", rec.i, 1);
        r.ReadInteger(u"Flags40", rec.u, 1);
        r.ReadString(u"DefaultValidationMode", rec.s, KyRegistryExW::READ_WRITE_BACK);
        r.ReadString(u"LastOpenFileFolder", rec.empty,
                     KyRegistryExW::READ_WRITE_BACK | KyRegistryExW::READ_NO_EMPTY_BACK);
        r.ReadBool(u"SomeSwitch", rec.b);
        r.done();
    };
    Rec first;
    read(first);
    Rec second;
    // All of these differ from the defaults, so they can match the first record only if the first
    // run stored its values and the second read them back.
    second.i = 1;
    second.u = 2;
    second.s = u"x";
    second.b = false;
    read(second);
    EXPECT_EQ(second.i, first.i);
    EXPECT_EQ(second.u, first.u);
    EXPECT_EQ(second.s, first.s);
    EXPECT_EQ(second.b, first.b);
    EXPECT_FALSE(userHas(kRoot + u"\\Editor\\Interface", u"LastOpenFileFolder"));
}
