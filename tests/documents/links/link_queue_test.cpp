// Handing links to the engine's queue (the stub logs what it is given):
// item data, host-only items, refused and address-less links, credentials;
// the batch job's forms on a worker thread; the batch check's start results.
#include "links_test_support.h"

#include <thread>

#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/LinkCheckJobInterface.h"

namespace {

using Main = EditorLinkStore_Main;

// Checks what is handed to the engine's queue by searching the text log of a stub that stands in
// for the engine. Documents go through update2, which queues their links along with request data;
// the batch forms work on a result handle and ask a job object for permission and credentials. The
// last test feeds the stub failures at successive stages of starting a check. has() compares up to
// the line break but does not tie the match to the start of a line. The log grows until clearLog,
// so a search for something absent is preceded by clearing wherever earlier calls could have
// written it.
bool has(const std::string &log, const std::string &line) { return log.find(line + "\n") != std::string::npos; }

class LinkQueue : public LinksFixture {};

TEST_F(LinkQueue, ItemsCarryTheRequestDataOfTheirDocument)
{
    auto *request = new fileinfoextraclass;
    request->url = u"http://example.com/docs/page.html";
    request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    request->setUsername(StrStore(u"ann"));
    request->setPassword(StrStore(u"s3cret"));
    request->setAgent(StrStore(u"Agent/1"));
    request->acceptLanguage = u"fr";
    KyDocuments::setExtraInfoPointer_Takes(*doc, request, 0);
    // Items are numbered from 1 in queue order and records from 0 in link order, so the cdn link
    // is record 2 and item 3. The script link and the one decided in the result get no item.
    attach({{u"http://example.com/docs/a.html", u"a"},
            {u"http://example.org/b.html", u"a"},
            {u"https://cdn.example.net/lib.js", u"dns-prefetch"},
            {u"http://example.com/app.appcache", u"HTML Manifest"},
            {u"javascript:void(0)", u"a", QVE_LINK_NO_ABSOLUTE},
            {u"http://example.com/refused.html", u"a"},
            {u"http://example.com/#top", u"a", QVE_LINK_STATUS_IN_RESULT}});
    // Must be set before update2, which is where the queue call is answered.
    stub.refuse(u"http://example.com/refused.html");
    ASSERT_EQ(KyDocuments::update2(*doc, 2), 0);
    const std::string log = stub.log();
    EXPECT_TRUE(has(log, "int " + std::to_string(program->cfghandle()) + " 4016=0")) << log;
    EXPECT_TRUE(has(log, "queue 17009 http://example.com/docs/a.html")) << log;
    EXPECT_TRUE(has(log, "item 1 28002=Agent/1")) << log;
    EXPECT_TRUE(has(log, "item 1 28003=fr")) << log;
    EXPECT_TRUE(has(log, "item 1 28000=ann")) << log;
    EXPECT_TRUE(has(log, "item 1 28001=s3cret")) << log;
    EXPECT_TRUE(has(log, "itemflag 1 2048=0")) << log;
    // Another site: an empty user name and no password.
    EXPECT_NE(log.find(" 28000=\n"), std::string::npos) << log;
    // Item 2 is on example.org, while the request data belongs to a page on example.com.
    EXPECT_FALSE(has(log, "item 2 28001=s3cret")) << log;
    // The host alone, marked host-only, read back under the host.
    EXPECT_TRUE(has(log, "queue 17018 cdn.example.net")) << log;
    EXPECT_TRUE(has(log, "itemflag 3 33554432=1")) << log;
    EXPECT_FALSE(has(log, "item 3 28002=Agent/1")) << log;
    // The result of a host-only item is found under the bare host, so the record keeps that as its
    // key instead of the full address.
    EXPECT_EQ(q(record(2).checkKey), QStringLiteral("cdn.example.net"));
    EXPECT_TRUE(has(log, "item 4 28004=HTML Manifest")) << log;
    EXPECT_EQ(log.find("(NA)"), std::string::npos) << log;
    EXPECT_EQ(log.find("#top"), std::string::npos) << log;
    EXPECT_TRUE(has(log, "queue 17009 http://example.com/refused.html refused")) << log;
    // A refused link is marked as queued as well; that keeps the second pass below from offering
    // it again.
    EXPECT_TRUE(record(5).flags & Main::FLAG_QUEUED);

    // Everything queued once: a second pass queues nothing.
    stub.clearLog();
    KyDocuments::update2(*doc, 2);
    EXPECT_EQ(stub.log().find("queue"), std::string::npos) << stub.log();

    // A cache reset queues every link with an address again, never the others.
    stub.loadCache(fixture("cache.tsv"));
    fileinfoclass::List list(false);
    list.add(doc.get());
    // Clears the queued state, so the refused link is offered once more and refused once more.
    KyDocuments::reset_ForLinkCacheReset(&list);
    stub.clearLog();
    KyDocuments::update2(*doc, 2);
    const std::string again = stub.log();
    EXPECT_TRUE(has(again, "queue 17009 http://example.com/refused.html refused")) << again;
    EXPECT_TRUE(has(again, "queue 17018 cdn.example.net")) << again;
    EXPECT_EQ(again.find("(NA)"), std::string::npos) << again;
    EXPECT_EQ(again.find("error computing"), std::string::npos) << again;
}

// A batch job as the link code sees it: filters by a refused word, one
// credential entry, and the media-type switch.
class FakeJob : public LinkCheckJobInterface {
public:
    explicit FakeJob(uint32_t options) : m_batch2(options)
    {
        entry.path = u"http://example.com/private/";
        entry.userName = u"job-user";
        entry.password = u"job-pass";
    }
    // Counts each call before deciding, so rejected links are included in filtered. Acceptance
    // takes both the true result and the flag set on the record; a link containing "skip" gets
    // neither.
    bool canLinkCheck(EditorLinkStore_Main *link) override
    {
        ++filtered;
        if (link->link.getStringStartIndex(u"skip") >= 0) return false;
        link->flags |= EditorLinkStore_Main::FLAG_CAN_CHECK;
        return true;
    }
    // Matches the entry's path as a prefix without regard to case. The pointer returned refers to
    // a member of the job, so it is valid only while the job lives; null means no credentials for
    // this link.
    const BatchWizardAuthInfo *getAuthInfoForLink(const EditorLinkStore_Main *link) override
    {
        return link->link.beginsWithNoCase(entry.path.c_str(), entry.path.length()) ? &entry : nullptr;
    }
    bool displayProgressLineVerbosity(int) override { return false; }
    void progress_AddLine(int, const char16_t *, unsigned) override {}
    uint32_t batch2() const override { return m_batch2; }

    BatchWizardAuthInfo entry;
    // Written on the worker thread and read after the join, so a plain int is enough.
    int filtered = 0;

private:
    uint32_t m_batch2;
};

TEST_F(LinkQueue, TheBatchJobFormsRunOnAWorkerThread)
{
    stub.setAbsolute(u"rel.html", u"");
    // Set on the stub directly because the batch forms start from a result handle and have no
    // document.
    stub.setLinks({{u"http://example.com/private/a.css", u"stylesheet", QVE_LINK_CSS},
                   {u"http://example.com/skip.html", u"a"},
                   {u"rel.html", u"a"},
                   {u"http://example.com/style.css", u"stylesheet", QVE_LINK_CSS}});
    stub.loadCache(fixture("cache.tsv"));
    const int64_t result = KyEngine::PMQGetNewHandle(2);
    // Both rounds use the same links and cached results, so the job's option is the one difference
    // that can change the stylesheet's status.
    for (uint32_t options : {0u, uint32_t(LinkCheckJobInterface::BATCH2_NO_LINK_MEDIA_TYPE_CHECK)}) {
        stub.clearLog();
        FakeJob job(options);
        EditorLinkStoreSupport *support = nullptr;
        fileinfoclass::LinkLocArray *occurrences = nullptr;
        fileinfoclass::LinkMainArray *master = nullptr;
        int8_t styleStatus = 0;
        // The worker captures local variables by reference; the join comes before they are read or
        // go out of scope. The assertions stay on the test's own thread.
        std::thread worker([&] {
            KyDocuments::createLinkArray(int32_t(result), &occurrences, nullptr, support, nullptr, nullptr,
                                         u"http://example.com/");
            KyDocuments::loadLinkArrayIntoValidator(occurrences, &job);
            KyDocuments::createNewLinkArray(master, support);
            // The master array borrows the records, kept in sortFunction order.
            for (uint64_t i = 0; i < occurrences->size(); ++i)
                master->addPointer(occurrences->at(i)->main, &EditorLinkStore_Main::sortFunctionQsort);
            // The records are reached through occurrences as well; if master owned them, deleting
            // both arrays would free them twice.
            master->owns = false;
            KyDocuments::updateLinkArray(master, &job, 0x2);
            // Index 3 is style.css in the order given to setLinks; the sorted master array may
            // hold it at another place.
            styleStatus = occurrences->at(uint64_t(3))->main->statusType;
        });
        worker.join();
        const std::string log = stub.log();
        // The update2 path writes this setting on the program's handle, as the first test shows;
        // the batch path must not.
        EXPECT_EQ(log.find("4016"), std::string::npos) << log;
        EXPECT_NE(log.find(" 28000=job-user\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" 28001=job-pass\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("skip.html"), std::string::npos) << log;
        // The address-less record is counted by the filter, never queued.
        EXPECT_EQ(job.filtered, 4);
        // The stylesheet outside /private/ matches no entry, so it is queued with an empty user
        // name.
        EXPECT_NE(log.find(" 28000=\n"), std::string::npos) << log;
        // The same cached answer is bad with the media type check and good once the option turns
        // that check off.
        EXPECT_EQ(styleStatus, options ? LINKSTATUS_GOOD : LINKSTATUS_BAD);
        ASSERT_EQ(master->size(), 4u);
        // Compares neighbours, which is enough to prove the whole array sorted; equal records are
        // allowed.
        for (uint64_t i = 1; i < master->size(); ++i)
            EXPECT_LE(EditorLinkStore_Main::sortFunction(master->at(i - 1), master->at(i)), 0);
        // The borrowing array goes before the one whose records it points to.
        delete master;
        delete occurrences;
        delete support;
    }
}

TEST_F(LinkQueue, BatchCheckStartResults)
{
    // The first four columns are the stub's answers, one per stage: already running gives 2, and a
    // failure to get a handle, set the type or run gives -1, -2 or -3. The code names the stage,
    // not the engine's value: a run result of -5 still comes back as -3.
    struct Row {
        int64_t running, newHandle, setType, run;
        unsigned flags;
        int32_t want;
        const char *logged; // null: nothing to look for
    } rows[] = {
        {1, 0, 0, 0, 0x31, 2, nullptr},           {0, -1, 0, 0, 0x31, -1, nullptr},
        {0, 0, -1, 0, 0x31, -2, nullptr},         {0, 0, 0, -5, 0x31, -3, nullptr},
        {0, 0, 0, 0, 0x31, 0, " 2000 65536=1\n"}, {0, 0, 0, 0, 0x08 | 0x4, 0, " 2000 524288=1\n"},
    };
    for (const Row &r : rows) {
        stub.setJob(r.running, r.newHandle, r.setType, r.run, 0);
        stub.clearLog();
        EXPECT_EQ(KyDocuments::go_LinkCheck(r.flags), r.want) << r.flags;
        // The successful rows also show that different start flags set different options: 0x31
        // logs 65536, while 0x08 with 0x4 logs 524288.
        if (r.logged) {
            EXPECT_NE(stub.log().find(r.logged), std::string::npos) << stub.log();
        }
    }
    // Every stage succeeds from here on, so the run call is reached and its flags can be read at
    // the end of a log line.
    stub.setJob(0, 0, 0, 0, 0);
    stub.clearLog();
    KyDocuments::go_LinkCheck(0x31);
    EXPECT_NE(stub.log().find(" 0\n"), std::string::npos) << stub.log(); // run flags 0
    stub.clearLog();
    // 0x4 is passed on and 0x1 added to it, giving 5, whereas 0x31 above led to 0.
    KyDocuments::go_LinkCheck(0x4);
    EXPECT_NE(stub.log().find(" 5\n"), std::string::npos) << stub.log(); // 0x1 | 0x4
}

} // namespace
