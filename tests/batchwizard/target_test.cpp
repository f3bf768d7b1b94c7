// The target record: making targets (followed links among them), the
// accessors' texts, counts, and the order every target list keeps.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include <QString>

#include "app/BatchWizClass.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "documents/fileinfoextraclass.h"

namespace {

std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }
using Target = std::unique_ptr<BatchWizTargetClass>;

// Makes a target without a parent and hands its ownership to the caller. NEW_NO_ROW is added to
// whatever flags are passed; tests that need a parent call getNewTarget themselves.
Target make(const char16_t *text, unsigned flags)
{
    return Target(BatchWizTargetClass::getNewTarget(nullptr, text, nullptr, flags | BatchWizTargetClass::NEW_NO_ROW));
}

class Targets : public ::testing::Test {
protected:
    // The followed link test points the static batch2 at a list on its own stack. Without this
    // reset the pointer would outlive that list and reach into the next test.
    void TearDown() override { BatchWizClass::batch2 = nullptr; }
};

TEST_F(Targets, NewTargetIsNotRunAndHasItsOwnId)
{
    Target a = make(u"/srv/a.html", BatchWizTargetClass::NEW_FILE);
    Target b = make(u"/srv/a.html", BatchWizTargetClass::NEW_FILE);
    StrStore out;
    EXPECT_TRUE(a->getStringAux(out, BatchWizTargetClass::STR_RESULTS).isEmpty());
    EXPECT_EQ(a->getInteger(BatchWizTargetClass::INT_CLEAN), 1);
    EXPECT_EQ(a->IdText.c_str()[0], u'p');
    // Both targets have the same path and flags, so the id cannot come from the text alone.
    EXPECT_NE(str(a->IdText), str(b->IdText));
    EXPECT_EQ(BatchWizTargetClass::getNewTarget(nullptr, static_cast<const char16_t *>(nullptr), nullptr, 0), nullptr);
    // A link needs the target it was found in: NEW_LINK with a null parent gives no target, just
    // as a null text does.
    EXPECT_EQ(BatchWizTargetClass::getNewTarget(nullptr, u"http://h/x", nullptr, BatchWizTargetClass::NEW_LINK),
              nullptr);
}

TEST_F(Targets, TextsOfTheAccessors)
{
    Target t = make(u"/srv/site/page.html", BatchWizTargetClass::NEW_FILE);
    t->ErrorCount = 120;
    t->WarningCount = 3;
    t->BadLinkCount = 0;
    t->MessageCount = -1;
    StrStore out;
    // Counts are shown in two digits and held to what fits: 120 becomes 99, and -1, the value of a
    // count not yet set, becomes 00.
    EXPECT_EQ(str(t->getStringAux(out, BatchWizTargetClass::STR_RESULTS)), u"99e,03w,00b,00m");
    EXPECT_EQ(str(t->getStringAux(out, BatchWizTargetClass::STR_SHORT_NAME)), u"page.html");
    EXPECT_EQ(str(t->getStringAux(out, BatchWizTargetClass::STR_FOLDER)), u"/srv/site");
    EXPECT_EQ(str(t->getStringAux(out, BatchWizTargetClass::STR_PROCESS)), u"Yes");
    t->setInteger(nullptr, -7, BatchWizTargetClass::SETINT_DEPTH);
    // A negative depth is stored as -1 whatever its size, so -7 does not survive as it was given.
    EXPECT_EQ(t->DepthLimit, -1);

    Target u = make(u"http://127.0.0.1/a/", BatchWizTargetClass::NEW_URL);
    u->Request->postData = std::make_unique<StrStore>(u"q=1");
    u->Request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    u->setTargetFlag(BatchWizTargetClass::FLAG_FOLLOW_LINKS, true, BatchWizTargetClass::TF_DEFAULT_LIMIT);
    EXPECT_EQ(str(u->getFlagsString(out, BatchWizTargetClass::FLAGS_WORDS)), u"URL, POST, Password, Follow Links");
    // The short form has one letter for each word above, in the same order: U for URL, O for POST,
    // P for Password, L for Follow Links.
    EXPECT_EQ(str(u->getFlagsString(out, 0)), u"UOPL");
    ASSERT_TRUE(u->FLLimitTo);
    EXPECT_EQ(str(*u->FLLimitTo), u"*://127.0.0.1/a/");

    Target child(BatchWizTargetClass::getNewTarget(nullptr, u"http://127.0.0.1/b.html", u.get(),
                                                   BatchWizTargetClass::NEW_LINK | BatchWizTargetClass::NEW_NO_ROW));
    // appendParentInfo adds to its argument, and out has served for the texts above. Emptied
    // first, it holds just the new sentence.
    out.reset();
    child->appendParentInfo(out);
    EXPECT_EQ(str(out), u"The original (root) target is \"http://127.0.0.1/a/\".");
}

TEST_F(Targets, FollowedLinkLosesQueryByListOption)
{
    Target parent = make(u"http://127.0.0.1/", BatchWizTargetClass::NEW_URL);
    // The parent was redirected. The link's referrer must be the address it ended at, /home/, and
    // not the one it was made with.
    parent->Request->redirectLocation = u"http://127.0.0.1/home/";
    parent->DepthLimit = 2;
    parent->TargetFlags |= BatchWizTargetClass::FLAG_FOLLOW_LINKS;
    batchwizclass2 list;
    // The fragment #top goes in all three cases. The query ?x=1 goes too when there is no list or
    // when the option bits are set, and stays when a list has optionflags 0.
    struct Case {
        bool haveList;
        int32_t optionflags;
        const char16_t *expected;
    } cases[] = {
        {false, 0, u"http://127.0.0.1/p.html"},
        {true, 0xFFFF, u"http://127.0.0.1/p.html"},
        {true, 0, u"http://127.0.0.1/p.html?x=1"},
    };
    for (const Case &c : cases) {
        list.optionflags = c.optionflags;
        BatchWizClass::batch2 = c.haveList ? &list : nullptr;
        // The flags say link but not URL, so the kind has to be worked out from the text.
        Target t(BatchWizTargetClass::getNewTarget(nullptr, u"http://127.0.0.1/p.html?x=1#top", parent.get(),
                                                   BatchWizTargetClass::NEW_LINK));
        ASSERT_TRUE(t);
        EXPECT_EQ(str(t->Target), c.expected);
        EXPECT_TRUE(t->isURL());
        // The limit is handed down as it is, 2 for parent and link alike, not lowered by one per
        // level.
        EXPECT_EQ(t->DepthLimit, 2);
        EXPECT_TRUE(t->TargetFlags & BatchWizTargetClass::FLAG_FOLLOW_LINKS);
        EXPECT_EQ(str(t->Request->referrerURL), u"http://127.0.0.1/home/");
        // The request carries its own URL, which has to agree with the target text after the query
        // and fragment are cut.
        EXPECT_EQ(str(t->Request->url), c.expected);
    }
}

TEST_F(Targets, FileLinksBecomePaths)
{
    Target parent = make(u"/srv/site/index.html", BatchWizTargetClass::NEW_FILE);
    // The file scheme is taken off to leave a plain path, and a closing slash makes the link a
    // folder. An address that is neither file nor web page keeps its text and gets kind 0; it
    // still yields a target, not null.
    struct Case {
        const char16_t *link;
        const char16_t *target;
        uint32_t kind;
    } cases[] = {
        {u"file:///srv/site/a.html", u"/srv/site/a.html", BatchWizTargetClass::FLAG_FILE},
        {u"/srv/site/sub/", u"/srv/site/sub/", BatchWizTargetClass::FLAG_FOLDER},
        {u"mailto:x@example.org", u"mailto:x@example.org", 0},
    };
    for (const Case &c : cases) {
        Target t(BatchWizTargetClass::getNewTarget(nullptr, c.link, parent.get(), BatchWizTargetClass::NEW_LINK));
        EXPECT_EQ(str(t->Target), c.target);
        EXPECT_EQ(t->kind(), c.kind) << QString::fromStdU16String(c.link).toStdString();
    }
}

TEST_F(Targets, MoveToAddsCountsAndResetsThem)
{
    Target a = make(u"/a", BatchWizTargetClass::NEW_FILE), b = make(u"/a", BatchWizTargetClass::NEW_FILE);
    // a brings 2 errors and 4 bad links to a new target b. b's ErrorCount is still -1, meaning not
    // set, so adding would give 1; the move has to put 2 in its place.
    a->ErrorCount = 2;
    a->WarningCount = 0;
    a->BadLinkCount = 4;
    b->WarningCount = 5;
    EXPECT_TRUE(a->moveTo(*b));
    EXPECT_EQ(b->ErrorCount, 2);   // -1 is replaced
    EXPECT_EQ(b->WarningCount, 5); // 0 added
    EXPECT_EQ(b->BadLinkCount, 4);
    EXPECT_EQ(a->ErrorCount, -1);
    EXPECT_EQ(a->BadLinkCount, 0);
    // The first move reset a's counts, so there is nothing left to move and the result is false.
    EXPECT_FALSE(a->moveTo(*b));
    b->reset(BatchWizTargetClass::RESET_RUN);
    EXPECT_EQ(b->ErrorCount, -1);
    EXPECT_EQ(b->BadLinkCount, 0);
}

// Awkward targets: paths equal but for case, the same URL with and without a
// request, agents and credentials, a target without kind.
std::vector<Target> awkward()
{
    // The order test picks targets by index, so new ones belong at the end. 0 to 3 are files, 4
    // and 5 folders, 6 and 7 have no kind, 8 to 13 come from the loop, and 14 differs from 8 in
    // the case of its host.
    std::vector<Target> v;
    v.push_back(make(u"/srv/A.html", BatchWizTargetClass::NEW_FILE));
    v.push_back(make(u"/srv/a.html", BatchWizTargetClass::NEW_FILE));
    v.push_back(make(u"/SRV/a.html", BatchWizTargetClass::NEW_FILE));
    v.push_back(make(u"/srv/b/a.html", BatchWizTargetClass::NEW_FILE));
    v.push_back(make(u"/srv/", BatchWizTargetClass::NEW_FOLDER));
    v.push_back(make(u"/Srv/", BatchWizTargetClass::NEW_FOLDER));
    v.push_back(make(u"open document", 0));
    v.push_back(make(u"Open document", 0));
    // Index 8 is the plain URL, 9 has no request, 10 has another agent. 11 holds user and password
    // but does not send them, 12 sends the same pair, and 13 sends another password.
    for (int i = 0; i < 6; ++i) {
        Target u = make(u"http://h/x", BatchWizTargetClass::NEW_URL);
        if (i == 1) u->Request.reset(); // a URL without request
        if (i == 2) u->Request->setAgent(StrStore(u"agent-b"));
        if (i >= 3) {
            u->Request->setUsername(StrStore(u"user"));
            u->Request->setPassword(StrStore(i == 5 ? u"two" : u"one"));
        }
        if (i >= 4) u->Request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
        v.push_back(std::move(u));
    }
    v.push_back(make(u"http://H/x", BatchWizTargetClass::NEW_URL));
    return v;
}

TEST_F(Targets, OrderIsAStrictWeakOrderOverAwkwardTargets)
{
    const std::vector<Target> v = awkward();
    const size_t n = v.size();
    // Works on indexes so that a failure can print which targets clash; the numbers lead back to
    // awkward().
    auto cmp = [&](size_t a, size_t b) { return BatchWizTargetClass::sortFunctionAux(v[a].get(), v[b].get(), 0); };
    for (size_t a = 0; a < n; ++a) {
        EXPECT_EQ(cmp(a, a), 0);
        for (size_t b = 0; b < n; ++b) {
            // Swapping the arguments must swap the sign. As the loops visit each pair both ways
            // round, this also makes ties agree: if one way gives 0, so does the other.
            EXPECT_EQ(cmp(a, b) > 0, cmp(b, a) < 0) << a << ' ' << b;
            for (size_t c = 0; c < n; ++c) {
                if (cmp(a, b) < 0 && cmp(b, c) < 0) {
                    EXPECT_LT(cmp(a, c), 0) << a << ' ' << b << ' ' << c;
                }
                // Being equal must carry over as well. An order can pass the check above and fail
                // here, and then sorted insertion could place the same target differently
                // depending on its neighbours.
                if (cmp(a, b) == 0 && cmp(b, c) == 0) {
                    EXPECT_EQ(cmp(a, c), 0) << a << ' ' << b << ' ' << c;
                }
            }
        }
    }
    // Paths differing only in case are distinct; so are URLs with other agents.
    EXPECT_NE(cmp(0, 1), 0);
    EXPECT_NE(cmp(8, 10), 0);
    // A URL without request compares as empty values, which rank first.
    EXPECT_LE(cmp(9, 8), 0);
    // Credentials count only when sent.
    EXPECT_EQ(cmp(8, 11), 0);
    // Targets 12 and 13 send the same user and differ in the password alone, so the password takes
    // part in the order.
    EXPECT_NE(cmp(12, 13), 0);
    // URL before folder before file, a target without kind first.
    EXPECT_LT(cmp(6, 8), 0);
    EXPECT_LT(cmp(8, 4), 0);
    EXPECT_LT(cmp(4, 0), 0);
}

TEST_F(Targets, BatchInsertionGivesTheOneByOneOrder)
{
    // A fixed seed gives the same targets on every run, so a failing index can be found again.
    std::mt19937 rng(7);
    // Folders that differ in case, depth, length and in a unit before their '/'.
    const char16_t *dirs[] = {u"/srv/",   u"/SRV/", u"/srv/sub/", u"/srv/Sub/", u"/srv/sub/deeper/",
                              u"/srv-x/", u"/a/",   u"/"};
    // Draws one of 8 folders, then f, one of 3 small letters and one of 26 capitals, as in
    // /srv/fbQ, and one of 2 kinds. That is 8 * 3 * 26 * 2 = 1248 different targets, so 3000 draws
    // are bound to hold duplicates.
    auto randomTarget = [&]() {
        std::u16string path = dirs[rng() % std::size(dirs)];
        path += u"f" + std::u16string(1, char16_t(u'a' + rng() % 3)) + std::u16string(1, char16_t(u'A' + rng() % 26));
        return make(path.c_str(), rng() % 2 ? BatchWizTargetClass::NEW_FILE : BatchWizTargetClass::NEW_FOLDER);
    };
    BatchWizTargetArray oneByOne, batched;
    PointerArrayManagerT<BatchWizTargetClass> pending(true);
    for (int i = 0; i < 3000; ++i) {
        Target t = randomTarget();
        // This list gets a copy, and t itself goes to the other side below. Both lists thus
        // receive equal targets without sharing an object.
        BatchWizTargetClass::insertSorted(oneByOne, t->newTargetFrom(BatchWizTargetClass::FROM_NO_ROW));
        // Half of the targets go in one at a time and half wait in pending, so the batch call has
        // to merge 1500 targets into a list that already holds 1500.
        if (i % 2)
            BatchWizTargetClass::insertSorted(batched, t.release());
        else
            pending.add(t.release());
    }
    BatchWizTargetClass::insertSortedBatch(batched, pending);
    // The batch call takes the pointers over and must leave pending empty, or two arrays would
    // hold the same targets.
    EXPECT_EQ(pending.size(), 0u);
    ASSERT_EQ(batched.size(), oneByOne.size());
    // Text and kind are compared, not pointers, because the lists hold separate objects. The text
    // is matched with its case, as /srv/ and /SRV/ both occur.
    for (uint64_t i = 0; i < batched.size(); ++i) {
        ASSERT_TRUE(batched.at(i)->Target.matchCase(oneByOne.at(i)->Target)) << i;
        ASSERT_EQ(batched.at(i)->kind(), oneByOne.at(i)->kind()) << i;
    }
    // A large batch goes in at once (merge, not repeated shifting).
    PointerArrayManagerT<BatchWizTargetClass> many(true);
    for (int i = 0; i < 100000; ++i)
        many.add(randomTarget().release());
    BatchWizTargetClass::insertSortedBatch(batched, many);
    // 3000 from the loop above plus 100000 new ones: duplicates are kept, not dropped.
    ASSERT_EQ(batched.size(), 103000u);
    // Comparing neighbours is enough for the whole list since the order is transitive. Equal
    // neighbours are allowed because of the duplicates.
    for (uint64_t i = 1; i < batched.size(); ++i)
        ASSERT_LE(BatchWizTargetClass::sortFunction(batched.at(i - 1), batched.at(i)), 0) << i;
}

} // namespace
