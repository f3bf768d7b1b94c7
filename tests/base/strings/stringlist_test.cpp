// String lists, their registry form and the interned tables.
#include <gtest/gtest.h>

#include <QString>

#include <thread>
#include <unistd.h>

#include "base/settings/KyRegistryExW.h"
#include "base/strings/StringArrayStore.h"
#include "platform/KySecretStore.h"
#include "qv_test_env.h"

namespace {

// Copies the items out in list order, so that a test compares order and count along with the
// texts.
std::vector<std::u16string> texts(const StringArrayStore &l)
{
    std::vector<std::u16string> v;
    for (uint64_t i = 0; i < l.size(); ++i)
        v.emplace_back(l.at(i)->c_str(), l.at(i)->length());
    return v;
}

// ADD_AT_END keeps the order as written, because the default puts a new item at the front.
// ADD_EMPTY_TOO lets a test ask for empty items, which would otherwise be left out.
StringArrayStore make(std::initializer_list<const char16_t *> items)
{
    StringArrayStore l;
    for (auto *t : items)
        l.addStringEx2(t, StringArrayStore::ADD_AT_END | StringArrayStore::ADD_EMPTY_TOO);
    return l;
}

using V = std::vector<std::u16string>;

// Gives each test a database file of its own as the current user's store, with no default user's
// store behind it. Both settings and the keyring switch are shared by the whole process, so
// TearDown resets them for the tests that follow.
class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int n = 0;
        const std::string p = qvTestHome().toStdString() + "/lists/user" + std::to_string(++n) + ".db";
        // Leftovers of an earlier run go, including the database's write-ahead log and
        // shared-memory files, whose contents could otherwise turn up in the new database.
        for (const char *s : {"", "-wal", "-shm"})
            ::unlink((p + s).c_str());
        KyReg::Database::setCurrentUser(KyReg::Database::open(p, false));
        KyReg::Database::setDefaultUser(nullptr, true);
        // With the keyring off, the test for secret lists does not touch the one of the person
        // running the tests.
        KySecretStore::instance().setKeyringEnabled(false);
    }
    void TearDown() override
    {
        KyReg::Database::setCurrentUser(nullptr);
        KyReg::Database::setDefaultUser(nullptr);
        KySecretStore::instance().setKeyringEnabled(true);
    }
    KyRegistryExW store{0};
};

const std::u16string kKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Reopen";

} // namespace

// The old untyped form (a pointer and a type number) is gone.
template <class L>
constexpr bool acceptsUntypedValue = requires(L &l)
{
    // Checked only for whether it would compile, never executed. It has to depend on the template
    // parameter, so that an invalid call gives false instead of a compile error.
    l.addStringEx2(u"x", 3, nullptr, 0);
};

TEST(StringList, AddWithFlags)
{
    {
        auto l = make({u"a", u"B", u"c"});
        // Starts at a value that cannot be the answer, so the 0 below must have been written by
        // the call.
        int64_t idx = 7;
        EXPECT_TRUE(l.addStringEx2(u"b", StringArrayStore::ADD_CALLER_BIT | StringArrayStore::ADD_REMOVE_EQUAL, &idx));
        // The item that is equal apart from case goes and the new text takes the front. With
        // ADD_CASE in the next block B does not count as equal and stays, which makes four items.
        EXPECT_EQ(texts(l), (V{u"b", u"a", u"c"}));
        EXPECT_EQ(idx, 0);
    }
    {
        auto l = make({u"a", u"B", u"c"});
        EXPECT_TRUE(l.addStringEx2(u"b", StringArrayStore::ADD_CALLER_BIT | StringArrayStore::ADD_REMOVE_EQUAL |
                                             StringArrayStore::ADD_CASE));
        EXPECT_EQ(texts(l), (V{u"b", u"a", u"B", u"c"}));
    }
    {
        auto l = make({u"x", u"y", u"z"});
        // A full list makes room at the end: the new item goes to the front and z falls off.
        // ADD_NO_CUT lets the list exceed its maximum.
        l.maxCount = 3;
        EXPECT_TRUE(l.addStringEx2(u"new", 0));
        EXPECT_EQ(texts(l), (V{u"new", u"x", u"y"}));
        EXPECT_TRUE(l.addStringEx2(u"more", StringArrayStore::ADD_NO_CUT));
        EXPECT_EQ(l.size(), 4u);
    }
    {
        StringArrayStore l;
        int64_t idx = 5;
        EXPECT_FALSE(l.addStringEx2(u"", 0, &idx));
        // A refused text sets the index to -1 instead of leaving the old value there.
        EXPECT_EQ(idx, -1);
        // This flag changes nothing but the result: the call reports success although no item was
        // added.
        EXPECT_TRUE(l.addStringEx2(u"", StringArrayStore::ADD_EMPTY_RESULT));
        EXPECT_EQ(l.size(), 0u);
        EXPECT_TRUE(l.addStringEx2(u"", StringArrayStore::ADD_EMPTY_TOO));
        EXPECT_EQ(texts(l), (V{u""}));
        EXPECT_FALSE(l.addStringEx2(nullptr, 0));
        // A value of no known type cannot be passed at all.
        static_assert(!acceptsUntypedValue<StringArrayStore>);
    }
    {
        // Only the rvalue form takes the string's buffer.
        StringArrayStore l;
        StrStore kept(u"kept"), taken(u"taken");
        EXPECT_TRUE(l.addStringEx2(kept, StringArrayStore::ADD_AT_END));
        EXPECT_TRUE(l.addStringEx2(std::move(taken), StringArrayStore::ADD_AT_END));
        EXPECT_EQ(texts(l), (V{u"kept", u"taken"}));
        EXPECT_EQ(std::u16string(kept.c_str()), u"kept");
        EXPECT_TRUE(taken.isEmpty());
    }
    {
        // Sets: no second equal text, with or without case.
        StringArrayStore l;
        EXPECT_TRUE(l.addStringEx2(u"Word", StringArrayStore::ADD_UNIQUE));
        EXPECT_FALSE(l.addStringEx2(u"word", StringArrayStore::ADD_UNIQUE));
        // With case the two words differ, so the second is accepted and put in front.
        EXPECT_TRUE(l.addStringEx2(u"word", StringArrayStore::ADD_UNIQUE | StringArrayStore::ADD_CASE));
        EXPECT_EQ(texts(l), (V{u"word", u"Word"}));
    }
    {
        // Trimming, collapsing white space and moving the buffer.
        StringArrayStore l;
        // Collapsing leaves one space at each end and one in the middle, and trimming then takes
        // the outer two. The source ends up empty although its text was changed on the way.
        StrStore s(u"  a   b  ");
        EXPECT_TRUE(l.addStringEx2(std::move(s), StringArrayStore::ADD_COLLAPSE_SPACES | StringArrayStore::ADD_TRIM |
                                                     StringArrayStore::ADD_AT_END));
        EXPECT_EQ(texts(l), (V{u"a b"}));
        EXPECT_TRUE(s.isEmpty());
    }
}

TEST(StringList, FileFilterMergeKeepsTheOlderText)
{
    auto l = make({u"Other (*.x)", u"TEXT FILES (*.txt;*.text)"});
    // Only the part before the parenthesis is compared, without case, so the two filter names
    // match. The entry moves to the front, but with its older text and the longer list of
    // patterns.
    EXPECT_TRUE(l.addStringEx2(u"Text Files (*.txt)",
                               StringArrayStore::ADD_CALLER_BIT | StringArrayStore::ADD_REMOVE_EQUAL |
                                   StringArrayStore::ADD_COMPARE_BEFORE_PAREN | StringArrayStore::ADD_TAKE_OLD_TEXT));
    EXPECT_EQ(texts(l), (V{u"TEXT FILES (*.txt;*.text)", u"Other (*.x)"}));
}

TEST(StringList, SplittingTexts)
{
    struct Case {
        unsigned flags;
        V want;
    } cases[] = {{0, {u"a", u"", u"b", u""}},
                 {StringArrayStore::SPLIT_SKIP_RUNS, {u"a", u"b", u""}},
                 {StringArrayStore::SPLIT_SKIP_RUNS | StringArrayStore::SPLIT_SKIP_EMPTY, {u"a", u"b"}}};
    // "a;;b;" has three separators and so four pieces, the second and the last of them empty.
    // Skipping runs joins the two neighbouring separators but still leaves the empty piece at the
    // end, which only SPLIT_SKIP_EMPTY drops.
    for (const auto &c : cases) {
        StringArrayStore l;
        l.setArrayFromString_Append(u"a;;b;", u';', c.flags);
        EXPECT_EQ(texts(l), c.want) << c.flags;
    }
    StringArrayStore w;
    w.setArrayFromString_Append(u" x\ty  z ", 0,
                                StringArrayStore::SPLIT_AT_WHITE | StringArrayStore::SPLIT_SKIP_RUNS |
                                    StringArrayStore::SPLIT_SKIP_EMPTY | StringArrayStore::SPLIT_TRIM);
    EXPECT_EQ(texts(w), (V{u"x", u"y", u"z"}));

    // Quoted splitting: a separator inside quotes belongs to the piece, the
    // enclosing quotes go, and empty pieces never become items.
    struct QuoteCase {
        const char16_t *text;
        unsigned flags;
        V want;
    } quoteCases[] = {
        {u"x, \"a, b\" ,'c'", 0, {u"x", u"a, b", u"c"}},
        {u"a,,b,", 0, {u"a", u"b"}},
        {u" , \"\" ,", 0, {}},
        {u"", 0, {}},
        {u"'a,b','c'", StringArrayStore::SPLIT_DOUBLE_QUOTES, {u"'a", u"b'", u"c"}},
        {u"it's,z", StringArrayStore::SPLIT_DOUBLE_QUOTES, {u"it's", u"z"}},
        {u"it's,z", 0, {u"it's,z"}},
    };
    // With SPLIT_DOUBLE_QUOTES a single quote no longer protects a separator, so 'a,b' falls
    // apart; a piece that is enclosed as a whole, like 'c', still loses its quotes. Without the
    // flag the apostrophe in "it's,z" opens a quotation that never closes, and the comma stays in
    // the text.
    for (const auto &c : quoteCases) {
        StringArrayStore q;
        q.setArrayFromStringWithQuotes(c.text, u',', c.flags);
        EXPECT_EQ(texts(q), c.want) << QString::fromUtf16(c.text).toStdString();
    }

    StringArrayStore h;
    h.setArrayFromString_HTML5(u"\t one  two\r\nthree ");
    EXPECT_EQ(texts(h), (V{u"one", u"two", u"three"}));

    // The call creates the list when the pointer is null and there is something to split. An empty
    // text turns the pointer back to null, so null stands for an empty list and callers must test
    // for it.
    StringArrayStore *p = nullptr;
    StringArrayStore::setArrayFromStringStatic(p, StrStore(u"body,head"), u',', 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(texts(*p), (V{u"body", u"head"}));
    StringArrayStore::setArrayFromStringStatic(p, StrStore(), u',', 0);
    EXPECT_EQ(p, nullptr);
}

TEST(StringList, JoiningAndQueries)
{
    auto ab = make({u"a", u"b"});
    StrStore out;
    // Two items are joined by the word alone; from three on there is a comma before it as well.
    // Quotes are the default and have to be switched off.
    ab.getArrayAsList(out, StringArrayStore::LIST_NO_QUOTES | StringArrayStore::LIST_AND);
    EXPECT_EQ(std::u16string(out.c_str()), u"a and b");
    auto abc = make({u"a", u"b", u"c"});
    abc.getArrayAsList(out, StringArrayStore::LIST_NO_QUOTES | StringArrayStore::LIST_AND);
    EXPECT_EQ(std::u16string(out.c_str()), u"a, b, and c");
    abc.getArrayAsList(out, StringArrayStore::LIST_OR);
    EXPECT_EQ(std::u16string(out.c_str()), u"\"a\", \"b\", or \"c\"");
    auto sp = make({u"x y", u"z"});
    // Skipping the first item leaves a single one, so neither a comma nor a joining word appears.
    sp.getArrayAsList(out, StringArrayStore::LIST_SPACED_UNQUOTED | StringArrayStore::LIST_SKIP_FIRST);
    EXPECT_EQ(std::u16string(out.c_str()), u"\"z\"");
    abc.getArrayAsList_WithCharSep(out, u'|');
    EXPECT_EQ(std::u16string(out.c_str()), u"a|b|c");

    auto l = make({u"Alpha", u"*.html", u"beta"});
    // Without FIND_INDEX the result is 1 or 0, with it a position or -1. The two must not be mixed
    // up: with FIND_INDEX a 0 means that the first item matched.
    EXPECT_EQ(l.isStringInArray(u"ALPHA"), 1);
    EXPECT_EQ(l.isStringInArray(u"ALPHA", StringArrayStore::FIND_CASE), 0);
    EXPECT_EQ(l.isStringInArray(u"xxBETAyy", StringArrayStore::FIND_ITEM_IN_TEXT | StringArrayStore::FIND_INDEX), 2);
    EXPECT_EQ(l.isStringInArray(u"nothing", StringArrayStore::FIND_INDEX), -1);
    EXPECT_EQ(l.isStringInArray(static_cast<const char16_t *>(nullptr)), 0);
    EXPECT_EQ(l.getStringStrStorePtrCase(u"beta"), l.at(2));
    EXPECT_EQ(l.getStringStrStorePtrCase(u"Beta"), nullptr);
    int64_t idx = -1;
    // The items are the patterns here and the argument is the plain text, so "*.html" at index 1
    // matches.
    EXPECT_TRUE(l.isMatchWW(StrStore(u"index.html"), &idx));
    EXPECT_EQ(idx, 1);

    auto d = make({u"a", u"A", u"b", u"a", u"c"});
    StringArrayStore dups;
    // Three items are equal without case, yet the text is reported once, as its first occurrence
    // is written.
    d.getDuplicates(dups, false);
    EXPECT_EQ(texts(dups), (V{u"a"}));
    EXPECT_EQ(d.getCount(u"A"), 3u);
    // Comparing with case removes just the second "a"; the pass without case then takes "A" as
    // well. The first of several equal items stays, and the order of the rest does not change.
    EXPECT_EQ(d.removeDuplicates(true), 1u);
    EXPECT_EQ(texts(d), (V{u"a", u"A", u"b", u"c"}));
    EXPECT_EQ(d.removeDuplicates(false), 1u);
    EXPECT_EQ(texts(d), (V{u"a", u"b", u"c"}));
}

TEST(StringList, OptionsAndStoredForms)
{
    StringArrayStore l = make({u"/home/u/a.html"});
    EXPECT_EQ(l.getIntOption(0, 0), -1);
    // Setting option 2 first fills options 0 and 1 with -1, the value that also stands for "not
    // set". An index without an item reads as -1 too.
    l.setIntOption(0, 2, 65001);
    EXPECT_EQ(l.getIntOption(0, 0), -1);
    EXPECT_EQ(l.getIntOption(0, 2), 65001);
    EXPECT_EQ(l.getIntOption(5, 0), -1);
    l.setIntOption(5, 0, 1); // no such item: nothing

    StringArrayStoreObject o;
    // The stored form is the number of options, their values and then the text, set off by double
    // colons. "::2,1,-2::t" therefore means two options, 1 and -2, for the text t.
    EXPECT_TRUE(o.setString(nullptr, StrStore(u"::1,65001::/p/a.txt"), 0));
    EXPECT_EQ(std::u16string(o.c_str()), u"/p/a.txt");
    ASSERT_TRUE(o.options);
    EXPECT_EQ((*o.options)[0], 65001);
    EXPECT_TRUE(o.setString(nullptr, StrStore(u"::2,1,-2::t"), 0));
    EXPECT_EQ(o.options->size(), 2u);
    EXPECT_EQ((*o.options)[1], -2);
    // A broken header gives false, but the text behind the last double colon is still taken, so an
    // item with damaged options keeps its text.
    EXPECT_FALSE(o.setString(nullptr, StrStore(u"::text"), 0));
    EXPECT_EQ(std::u16string(o.c_str()), u"text");
    EXPECT_FALSE(o.setString(nullptr, StrStore(u"::0,::x::y"), 0));
    EXPECT_EQ(std::u16string(o.c_str()), u"y");
    // A text without a header is valid and also clears the options left from the call before.
    EXPECT_TRUE(o.setString(nullptr, StrStore(u"plain"), 0));
    EXPECT_EQ(o.options, nullptr);

    StrStore saved;
    ASSERT_TRUE(l.getSaveValue(nullptr, saved, 0, 0));
    EXPECT_EQ(std::u16string(saved.c_str()), u"::3,-1,-1,65001::/home/u/a.html");
    // Now all three options are -1, which is the same as having none. The saved form drops its
    // header, and the item ends up without an option store.
    l.setIntOption(0, 2, -1);
    ASSERT_TRUE(l.getSaveValue(nullptr, saved, 0, 0));
    EXPECT_EQ(std::u16string(saved.c_str()), u"/home/u/a.html");
    EXPECT_EQ(l.at(0)->options, nullptr);
    EXPECT_FALSE(l.getSaveValue(nullptr, saved, 1, 0));

    // Equality compares texts with case and options.
    auto a = make({u"x"}), b = make({u"x"});
    EXPECT_TRUE(a == b);
    // The texts are still equal, so the difference comes from the option alone.
    b.setIntOption(0, 0, 1);
    EXPECT_FALSE(a == b);
    a.setIntOption(0, 0, 1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(make({u"x"}) == make({u"X"}));
}

TEST_F(RegistryFixture, ListRoundTripAndShorterSaveDeletesTheRest)
{
    StringArrayStore l(15);
    for (int i = 0; i < 15; ++i)
        l.addStringEx2(StrStore((u"/f/" + QString::number(i).toStdU16String()).c_str()), StringArrayStore::ADD_AT_END);
    // One item with an option makes the round trip cover the header form as well as plain texts.
    l.setIntOption(3, 0, 1252);
    l.version = 4;
    ASSERT_TRUE(l.writeToRegistry(&store, KyReg::Root::CurrentUser, kKey, 15, StringArrayStore::REG_PATH_VALUES));

    StringArrayStore back(15);
    ASSERT_TRUE(back.readFromRegistry(&store, KyReg::Root::CurrentUser, kKey, -1, StringArrayStore::REG_PATH_VALUES));
    // The comparison covers texts and options; the version is checked apart from it.
    EXPECT_TRUE(back == l);
    EXPECT_EQ(back.version, 4);

    // Saved over the fifteen items from above. The values from String3 to String14 must be
    // deleted, or a later read could bring old entries back.
    StringArrayStore three = make({u"a", u"b", u"c"});
    three.maxCount = 15;
    ASSERT_TRUE(three.writeToRegistry(&store, KyReg::Root::CurrentUser, kKey, 15, 0));
    store.OpenKey(kKey, false);
    EXPECT_TRUE(store.ValueExists(u"String2"));
    for (int i = 3; i < 15; ++i)
        EXPECT_FALSE(store.ValueExists(u"String" + QString::number(i).toStdU16String()));
    store.CloseKey();

    // Count -2 stores the whole list with its count.
    StringArrayStore big = make({u"1", u"2", u"3", u"4"});
    big.maxCount = 2;
    // The list is longer than its maximum of 2, and -2 writes it whole. Reading with -2 ignores
    // the maximum in the same way.
    ASSERT_TRUE(big.writeToRegistry(&store, KyReg::Root::CurrentUser, kKey + u"2", -2, 0));
    StringArrayStore big2(2);
    ASSERT_TRUE(big2.readFromRegistry(&store, KyReg::Root::CurrentUser, kKey + u"2", -2, 0));
    EXPECT_EQ(texts(big2), (V{u"1", u"2", u"3", u"4"}));
    // With count -1 it is cut to its own maximum.
    ASSERT_TRUE(big2.readFromRegistry(&store, KyReg::Root::CurrentUser, kKey + u"2", 3, 0));
    // Three items were asked for, but the list's own maximum of 2 still applies to this read.
    EXPECT_EQ(texts(big2), (V{u"1", u"2"}));
}

// A list is one transaction each way, and a database that refuses the write
// keeps the list it had.
TEST_F(RegistryFixture, AListIsReadAndWrittenInOneTransaction)
{
    const auto db = KyReg::Database::currentUser();
    ASSERT_TRUE(db);
    StringArrayStore l = make({u"a", u"b", u"c"});
    l.maxCount = 3;
    // Taken again before each call, so the difference counts the transactions of that call alone.
    uint64_t before = db->transactionCount();
    ASSERT_TRUE(l.writeToRegistry(&store, KyReg::Root::CurrentUser, kKey, 3, 0));
    EXPECT_EQ(db->transactionCount() - before, 1u);
    StringArrayStore back(3);
    before = db->transactionCount();
    ASSERT_TRUE(back.readFromRegistry(&store, KyReg::Root::CurrentUser, kKey, -1, 0));
    EXPECT_EQ(db->transactionCount() - before, 1u);
    EXPECT_EQ(texts(back), (V{u"a", u"b", u"c"}));

    // The same file, opened this time so that writes are refused. The first connection is put back
    // afterwards to see what the database really holds.
    KyReg::Database::setCurrentUser(KyReg::Database::open(db->path(), true));
    StringArrayStore other = make({u"x"});
    other.maxCount = 3;
    EXPECT_FALSE(other.writeToRegistry(&store, KyReg::Root::CurrentUser, kKey, 3, 0));
    KyReg::Database::setCurrentUser(db);
    ASSERT_TRUE(back.readFromRegistry(&store, KyReg::Root::CurrentUser, kKey, -1, 0));
    EXPECT_EQ(texts(back), (V{u"a", u"b", u"c"}));
}

TEST_F(RegistryFixture, NoLimitWithCountMinusOneWritesOnlyTheHeader)
{
    StringArrayStore l = make({u"a"});
    // Count -1 stands for the list's maximum, and this list has none. No item is written, not even
    // the number of strings, while the call still succeeds.
    ASSERT_TRUE(l.writeToRegistry(&store, KyReg::Root::CurrentUser, kKey, -1, 0));
    store.OpenKey(kKey, false);
    EXPECT_TRUE(store.ValueExists(u"Version"));
    EXPECT_TRUE(store.ValueExists(u"FormatVersion"));
    EXPECT_FALSE(store.ValueExists(u"String0"));
    EXPECT_FALSE(store.ValueExists(u"NumberOfStrings"));
}

TEST_F(RegistryFixture, SecretListsStayOutOfTheDatabase)
{
    const std::u16string key = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenFromWebPasswords";
    StringArrayStore pw = make({u"pw-one", u"pw-two"});
    // Needed because the count -1 below takes its limit from here; without a maximum no item would
    // be written.
    pw.maxCount = 20;
    ASSERT_TRUE(pw.writeToRegistry(&store, KyReg::Root::CurrentUser, key, -1, StringArrayStore::REG_SECRET));
    store.OpenKey(key, false);
    // The texts do not reach the database, only the header values do. Reading with the same flag
    // finds them in the secret store.
    EXPECT_FALSE(store.ValueExists(u"String0"));
    EXPECT_TRUE(store.ValueExists(u"Version"));
    store.CloseKey();
    StringArrayStore back(20);
    ASSERT_TRUE(back.readFromRegistry(&store, KyReg::Root::CurrentUser, key, -1, StringArrayStore::REG_SECRET));
    EXPECT_EQ(texts(back), (V{u"pw-one", u"pw-two"}));
    // Saving fewer removes the rest from the keyring too.
    StringArrayStore one = make({u"pw-one"});
    one.maxCount = 20;
    ASSERT_TRUE(one.writeToRegistry(&store, KyReg::Root::CurrentUser, key, -1, StringArrayStore::REG_SECRET));
    ASSERT_TRUE(back.readFromRegistry(&store, KyReg::Root::CurrentUser, key, -1, StringArrayStore::REG_SECRET));
    // Reading replaces the old contents of the list: two items were in it before and one is left.
    EXPECT_EQ(texts(back), (V{u"pw-one"}));
}

TEST_F(RegistryFixture, BrokenCountDoesNotRunAway)
{
    store.OpenKey(kKey, true);
    // The stored count is far above the single string that exists. The read must end at the first
    // missing value; following the count would mean some two billion lookups.
    store.WriteInteger(u"NumberOfStrings", 0x7FFFFFFF);
    store.WriteString(u"String0", u"only");
    store.CloseKey();
    StringArrayStore l;
    l.readFromRegistry(&store, KyReg::Root::CurrentUser, kKey, -2, 0);
    EXPECT_EQ(texts(l), (V{u"only"}));
}

TEST(InternedTable, OneStoredStringPerTextAcrossThreads)
{
    StringArrayStoreEx table;
    // One stored string per text means that callers can compare pointers instead of texts. The
    // table distinguishes case. An empty text is stored like any other, whereas null gives null
    // back.
    const StrStore *a = table.getOrAdd(u"http");
    EXPECT_EQ(table.getOrAdd(u"http"), a);
    EXPECT_NE(table.getOrAdd(u"HTTP"), a);
    EXPECT_EQ(table.getOrAdd(static_cast<const char16_t *>(nullptr)), nullptr);
    EXPECT_NE(table.getOrAdd(u""), nullptr);
    EXPECT_EQ(table.getStringStrStorePtrCase(u"http"), a);
    // This call adds a second entry even though the text is already there, so its pointer differs
    // from the interned one.
    EXPECT_NE(table.addStringToEndStrStorePtr(u"http"), a);
    table.reset_Full();
    EXPECT_EQ(table.size(), 0u);

    constexpr int kThreads = 8, kTexts = 200;
    // Sized in advance, with a row for each thread. The threads write to different elements, so
    // the test needs no lock of its own and the table has to do all the locking.
    std::vector<std::vector<const StrStore *>> seen(kThreads, std::vector<const StrStore *>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads are running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i) {
                // 7 and 200 have no common factor, so each thread visits every text exactly once,
                // from its own starting point: thread 1 goes 1, 8, 15 and so on. That way several
                // threads compete to add the same text first.
                const int k = (i * 7 + t) % kTexts;
                seen[t][k] = table.getOrAdd((u"text" + QString::number(k).toStdU16String()).c_str());
            }
        });
    }
    // The results may be read only after all threads have finished.
    for (auto &th : threads)
        th.join();
    // Two threads adding the same text at once would leave more than 200 entries or different
    // pointers in the rows.
    EXPECT_EQ(table.size(), uint64_t(kTexts));
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
}

// The table finds its texts by an index: texts added through the list's own
// calls are found too, every one of many distinct texts is the one stored,
// and a reset forgets them.
TEST(InternedTable, FindsEveryTextHoweverItWasAdded)
{
    StringArrayStoreEx table;
    const StrStore *a = table.getOrAdd(u"a");
    // Goes in through the list's call, not through getOrAdd. If the index missed it, getOrAdd
    // below would store a second copy and return another pointer.
    ASSERT_TRUE(table.addStringEx2(u"b", StringArrayStore::ADD_AT_END));
    const StrStore *b = table.getStringStrStorePtrCase(u"b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::u16string(b->c_str(), size_t(b->length())), u"b");
    EXPECT_EQ(table.getOrAdd(u"b"), b);
    EXPECT_EQ(table.getOrAdd(u"a"), a);

    constexpr int kTexts = 20000;
    // These pointers are kept while thousands of further texts are added, so the stored strings
    // must not move when the table grows.
    std::vector<const StrStore *> stored;
    auto text = [](int i) { return u"Anchor \"p" + QString::number(i).toStdU16String() + u"\" not found"; };
    for (int i = 0; i < kTexts; ++i)
        stored.push_back(table.getOrAdd(text(i).c_str()));
    int wrong = 0;
    // Looks every text up again and checks both the pointer and the characters behind it. Failures
    // are counted, so a broken index gives one message and not thousands.
    for (int i = 0; i < kTexts; ++i)
        wrong += table.getOrAdd(text(i).c_str()) != stored[size_t(i)] ||
                 std::u16string(stored[size_t(i)]->c_str(), size_t(stored[size_t(i)]->length())) != text(i);
    EXPECT_EQ(wrong, 0);
    // The 20000 texts and the two from the beginning; the second pass has added nothing.
    EXPECT_EQ(table.size(), uint64_t(kTexts + 2));

    table.reset_Full();
    // The index must be emptied together with the list, or it would still lead to a string that is
    // no longer there.
    EXPECT_EQ(table.getStringStrStorePtrCase(u"a"), nullptr);
    EXPECT_NE(table.getOrAdd(u"a"), nullptr);
}
