// Occurrence arrays from a result of the link stub engine: the records'
// fields, the status a record starts with, the check results pulled from
// the link cache (a fixture), the media-type tests and the counters.
#include "links_test_support.h"

#include "base/strings/KyException.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"

namespace {

using Main = EditorLinkStore_Main;
// Links carrying this engine bit take their status from the result's own arrays,
// links_statusint_loc and links_statusstring_loc, and not from the link cache.
constexpr int64_t STATUS_IN_RESULT = QVE_LINK_STATUS_IN_RESULT;

// The tests share one order of calls: attach() gives the document a result, buildLinkArray() turns
// its links into records, and updateLinkArray() pulls check results and counts them. Cache
// contents have to be in the stub before the pull that should see them.
class LinkArrays : public LinksFixture {};

// A result without links still gets an allocated array and a built counter of 1, so "built and
// empty" can be told apart from "not built yet".
TEST_F(LinkArrays, AResultWithoutLinksBuildsAnEmptyBuiltArray)
{
    doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
    EXPECT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    ASSERT_NE(doc->linkOccurrences, nullptr);
    EXPECT_EQ(doc->linkOccurrences->size(), 0u);
    EXPECT_EQ(counter(LINKCOUNTER_BUILT), 1);
    EXPECT_EQ(doc->linkCount, 0u);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 128), 0);
}

// Ten links go in and nine records come out. The second link has no text and is skipped, so from
// there on a record's index is one below its row: the javascript popup link is row 2 but record 1.
TEST_F(LinkArrays, RecordsFromTheNamedArrays)
{
    attach({
        {u"good.html", u"a", 0, u"Empty title", nullptr, 3, 14},
        {nullptr, u"a"}, // no text: no record
        {u"javascript:openwindow('popup.html')", u"a"},
        {u"https://cdn.example.net/x.js", u"dns-prefetch"},
        {u"https://cdn.example.net/y.js", u"DNS-PREFETCH"},
        {u"a&amp;b.html", u"a"},
        {u"a&amp;b.html", u"a", QVE_LINK_LITERAL},
        {u"  spaced.html  ", nullptr},
        {u"style.css", u"stylesheet", QVE_LINK_CSS | QVE_LINK_NOFOLLOW, nullptr, u"text/css; charset=utf-8"},
        {u"javascript:void(0)", u"a", QVE_LINK_NO_ABSOLUTE},
    });
    doc->basehref = u"http://example.com/index.html";
    doc->docFlags |= fileinfoclass::DOC_BASEHREF_SET;
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    // linkCount is the number of links in the result, the skipped one included, so it must not be
    // used as the upper bound for indexing linkOccurrences.
    EXPECT_EQ(doc->linkCount, 10u);
    ASSERT_EQ(doc->linkOccurrences->size(), 9u);
    EXPECT_EQ(doc->linkOccurrences->isSaved(), false);

    // An occurrence holds the position in the document, while the address and status sit in its
    // main record. Here the occurrence owns that record.
    const EditorLinkStore_Loc &first = *doc->linkOccurrences->at(0u);
    EXPECT_EQ(first.line, 3u);
    EXPECT_EQ(first.character, 14u);
    EXPECT_TRUE(first.ownsMain);
    EXPECT_EQ(q(record(0).link), QStringLiteral("http://example.com/good.html"));
    EXPECT_EQ(q(record(0).linkComment), QStringLiteral("Empty title"));
    EXPECT_EQ(q(record(0).getStatusString()), QStringLiteral("[not checked]"));
    EXPECT_EQ(record(0).statusType, LINKSTATUS_NOT_CHECKED);
    EXPECT_EQ(record(0).responseTime, -1);
    EXPECT_TRUE(record(0).decodedLinkIsLink());

    // The address is taken out of the script call's quotes first and only then resolved against
    // the base.
    EXPECT_EQ(q(record(1).getActualLink()), QStringLiteral("popup.html"));
    EXPECT_EQ(q(record(1).link), QStringLiteral("http://example.com/popup.html"));
    // The link type is compared case-sensitively: "dns-prefetch" sets the flag, "DNS-PREFETCH"
    // does not.
    EXPECT_TRUE(record(2).flags & Main::FLAG_DNS_PREFETCH);
    EXPECT_FALSE(record(3).flags & Main::FLAG_DNS_PREFETCH);
    // Character references are decoded before the address is computed, unless the engine marks the
    // link as literal. The same text a&amp;b.html therefore gives a&b.html in record 4 and stays
    // unchanged in record 5.
    EXPECT_EQ(q(record(4).link), QStringLiteral("http://example.com/a&b.html"));
    EXPECT_EQ(q(record(5).link), QStringLiteral("http://example.com/a&amp;b.html"));
    // Surrounding blanks are dropped for the absolute address only; the text as written keeps
    // them. A link without a type gets a placeholder text.
    EXPECT_EQ(q(record(6).link), QStringLiteral("http://example.com/spaced.html"));
    EXPECT_EQ(q(record(6).getActualLink()), QStringLiteral("  spaced.html  "));
    EXPECT_EQ(q(record(6).linkType), QStringLiteral("[not available]"));
    // The whole flag word is compared, so no other bit may be set on a new record of this kind.
    // The declared media type loses its parameters: "text/css; charset=utf-8" is kept as
    // "text/css".
    EXPECT_EQ(record(7).flags, Main::FLAG_EXPECT_CSS | Main::FLAG_NO_FOLLOW);
    EXPECT_EQ(q(record(7).expectedMediaType), QStringLiteral("text/css"));
    // Interned texts are shared.
    EXPECT_EQ(record(0).linkType, record(1).linkType);
    EXPECT_EQ(record(0).statusString, record(4).statusString);

    // A script link without an address is never a check candidate nor bad.
    const Main &na = record(8);
    EXPECT_EQ(q(na.link), QStringLiteral("(NA)"));
    EXPECT_EQ(na.flags & (Main::FLAG_QUEUED | Main::FLAG_NO_ABSOLUTE_URL | Main::FLAG_FINAL),
              Main::FLAG_QUEUED | Main::FLAG_NO_ABSOLUTE_URL | Main::FLAG_FINAL);
    // An ordinary new record starts as LINKSTATUS_NOT_CHECKED, this one as LINKSTATUS_NONE. The
    // counters put both under "not checked".
    EXPECT_EQ(na.statusType, LINKSTATUS_NONE);
    EXPECT_EQ(na.decodedLink, nullptr);

    // Built once per result.
    record(0).numBytes = 77;
    // A return of 2 means the array was already there. The 77 written by hand shows that the
    // records were kept and not filled in again.
    EXPECT_EQ(KyDocuments::buildLinkArray(*doc), 2);
    EXPECT_EQ(record(0).numBytes, 77);
    // The second array argument is not null here and points at the same variable as the first,
    // which must throw. The last test passes null in that place and gets a normal return.
    EXPECT_THROW(KyDocuments::createLinkArray(int32_t(doc->resultHandle), &doc->linkOccurrences,
                                              reinterpret_cast<fileinfoclass::LinkMainArray **>(&doc->linkOccurrences),
                                              doc->linkSupport, nullptr, nullptr, u""),
                 Exception);
}

// A record gets at most one kind bit even when the engine sets several: JavaScript goes before
// CSS, and CSS before image. The nofollow bit is independent of the kind and is added to it, and
// an engine flag without a counterpart, such as refresh, leaves the flags at 0.
TEST_F(LinkArrays, KindBitsFromEngineFlagsFirstOneDecides)
{
    struct Row {
        int64_t engine;
        uint32_t want;
    } rows[] = {
        {QVE_LINK_JAVASCRIPT | QVE_LINK_CSS, Main::FLAG_EXPECT_JAVASCRIPT},
        {QVE_LINK_CSS | QVE_LINK_IMAGE, Main::FLAG_EXPECT_CSS},
        {QVE_LINK_IMAGE, Main::FLAG_EXPECT_IMAGE},
        {QVE_LINK_AUDIO, Main::FLAG_EXPECT_AUDIO},
        {QVE_LINK_VIDEO, Main::FLAG_EXPECT_VIDEO},
        {QVE_LINK_XML, Main::FLAG_EXPECT_XML},
        {QVE_LINK_PNG, Main::FLAG_EXPECT_PNG},
        {QVE_LINK_FONT, Main::FLAG_EXPECT_FONT},
        {QVE_LINK_JSON | QVE_LINK_NOFOLLOW, Main::FLAG_EXPECT_JSON | Main::FLAG_NO_FOLLOW},
        {QVE_LINK_REFRESH, 0},
    };
    std::vector<StubLink> links;
    for (const Row &r : rows)
        links.push_back({u"http://example.com/x", u"a", r.engine});
    attach(links);
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    // Exact equality also catches a second kind bit; a test with a mask would let it through.
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(record(i).flags, rows[i].want) << i;
}

TEST_F(LinkArrays, LinksWithoutAnAbsoluteUrl)
{
    struct Row {
        const char16_t *base;
        const char16_t *explanation;
        const char16_t *written;
        int8_t status;
        const char16_t *comment;
    } rows[] = {
        {u"", nullptr, u"relative.html", LINKSTATUS_NOT_CHECKED, nullptr},
        {u"", u"No base.", u"relative.html", LINKSTATUS_NOT_CHECKED, u"Info: No base."},
        {u"", u"Bad host.", u"http://exa mple.com/", LINKSTATUS_BAD, u"Error(s): Bad host."},
        {u"http://example.com/", nullptr, u"http://[bad/", LINKSTATUS_BAD,
         u"Check the relative path and make sure that an absolute path can be properly computed from it."},
    };
    // Each row needs a new document, because an array is built only once per result.
    for (const Row &r : rows) {
        stub.reset();
        doc = std::make_unique<fileinfoclass>();
        // The stub's answer for this link has to be in place before the build, which is when the
        // address is computed.
        stub.setAbsolute(r.written, u"");
        stub.setExplanation(r.explanation);
        attach({{r.written, u"a"}});
        KyDocuments::set_basehref(*doc, r.base, true);
        ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
        const Main &m = record(0);
        const QString tag = q(r.written);
        // The link field holds a placeholder with the written text in brackets, so it must not be
        // used as an address. The null decodedLink says the same to code that tests for one.
        EXPECT_EQ(q(m.link), QStringLiteral("[error computing path] (") + tag + QLatin1Char(')'));
        // Only the low eight flag bits are compared; bits above them are left out of this test.
        EXPECT_EQ(m.flags & 0xFF, Main::FLAG_QUEUED | Main::FLAG_NO_ABSOLUTE_URL | Main::FLAG_FINAL);
        EXPECT_EQ(m.decodedLink, nullptr);
        EXPECT_EQ(m.statusType, r.status) << tag.toStdString();
        EXPECT_EQ(q(m.getStatusString()), QStringLiteral("Can't compute abs path"));
        EXPECT_EQ(q(m.checkComment), q(r.comment)) << tag.toStdString();
    }
}

TEST_F(LinkArrays, StatusesFromTheResultAreNeverLookedUp)
{
    // The numbers are matched to the links by position, and only the low 8 bits count as the
    // status: 2 is good, and 0x103 is cut to 3, which is bad.
    stub.setNumbers(u"links_statusint_loc", std::vector<int64_t>{2, 0x103}.data(), 2);
    const char16_t *texts[] = {u"Anchor found", nullptr};
    stub.setTexts(u"links_statusstring_loc", texts, 2);
    attach({{u"http://example.com/missing.html", u"a", STATUS_IN_RESULT},
            {u"http://example.com/missing.html", u"a", STATUS_IN_RESULT}});
    // The cache does have an entry for missing.html, so a wrong lookup would show up as a changed
    // status, text or size.
    stub.loadCache(fixture("cache.tsv"));
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    KyDocuments::updateLinkArray(doc->linkOccurrences, 3);
    EXPECT_TRUE(record(0).statusInResult);
    EXPECT_EQ(record(0).statusType, LINKSTATUS_GOOD);
    EXPECT_EQ(q(record(0).getStatusString()), QStringLiteral("Anchor found"));
    EXPECT_EQ(record(1).statusType, LINKSTATUS_BAD); // the low 8 bits
    // A missing status text falls back to the default one even though the status itself is bad.
    EXPECT_EQ(q(record(1).getStatusString()), QStringLiteral("[not checked]"));
    EXPECT_EQ(record(0).numBytes, 0);
}

// The same address may occur several times, and each occurrence is a record with its own status
// that counts separately.
TEST_F(LinkArrays, CheckResultsFromTheCacheAndCountersCountOccurrences)
{
    attach({{u"http://example.com/good.html", u"a"},
            {u"http://example.com/missing.html", u"a"},
            {u"http://example.com/missing.html", u"img"},
            {u"http://example.com/moved.html", u"a"},
            {u"http://example.com/pending.html", u"a"},
            {u"http://example.com/unknown.html", u"a"},
            {u"http://example.com/big.iso", u"a"}});
    stub.loadCache(fixture("cache.tsv"));
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    EXPECT_EQ(counter(LINKCOUNTER_COUNTED), 0);
    // The build alone has counted nothing. The four calls return 2, 2, 1 and 2, which adds up to
    // the seven occurrences, with missing.html counted twice. The last one is the "not checked"
    // number: pending.html and unknown.html.
    EXPECT_EQ(KyDocuments::getInteger(*doc, 64), 2); // builds, pulls and counts
    EXPECT_EQ(KyDocuments::getInteger(*doc, 32), 2);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 1024), 1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 128), 2);
    EXPECT_EQ(counter(LINKCOUNTER_COUNTED), 1);

    EXPECT_EQ(q(record(0).getStatusString()), QStringLiteral("200 OK"));
    EXPECT_EQ(q(record(0).contentTypeString), QStringLiteral("text/html; charset=utf-8"));
    EXPECT_EQ(record(0).numBytes, 1234);
    EXPECT_EQ(record(0).responseTime, 15);
    EXPECT_EQ(q(record(1).checkComment), QStringLiteral("The server has no such page."));
    EXPECT_EQ(record(4).statusType, LINKSTATUS_NOT_CHECKED); // negative cached status
    EXPECT_EQ(q(record(4).getStatusString()), QStringLiteral("[not checked]"));
    EXPECT_EQ(record(5).statusType, LINKSTATUS_NOT_CHECKED);
    // The size does not fit in 32 bits, so it must stay a 64-bit value all the way from the cache
    // to the record.
    EXPECT_EQ(record(6).numBytes, 5000000000);

    // Counted once: a later cache change shows only when forced.
    stub.setCache(u"http://example.com/pending.html", 2, u"200 OK", u"", u"text/html", 5, 5);
    // Bit 1 alone does not renew counts that exist, so the number stays at 2 although the cache
    // now has a good result for pending.html. Adding bit 2, as in the call with 3, counts again
    // and gives 1.
    KyDocuments::updateLinkArray(doc->linkOccurrences, 1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 128), 2);
    KyDocuments::updateLinkArray(doc->linkOccurrences, 3);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 128), 1);
    // Count only: no pull.
    stub.setCache(u"http://example.com/unknown.html", 2, u"200 OK", u"", u"text/html", 5, 5);
    // 0xA contains bit 2 but not bit 1, so the counting runs over the records as they stand:
    // unknown.html is still unchecked there, and the number stays at 1.
    KyDocuments::updateLinkArray(doc->linkOccurrences, 0xA);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 128), 1);
}

// Links no request checks (a mailto link decided at validation, a script link
// without an address) show as not checked and are counted so: the four counts
// add up to the total.
TEST_F(LinkArrays, UncheckableLinksCountAsNotChecked)
{
    // By position, the mailto link gets 0 and #top gets 2. The other two links do not carry the
    // bit that reads these arrays, so two entries are enough.
    stub.setNumbers(u"links_statusint_loc", std::vector<int64_t>{0, 2}.data(), 2);
    const char16_t *texts[] = {u"not checked", u"Anchor found"};
    stub.setTexts(u"links_statusstring_loc", texts, 2);
    attach({{u"mailto:someone@example.com", u"a", STATUS_IN_RESULT},
            {u"#top", u"a", STATUS_IN_RESULT},
            {u"javascript:void(0)", u"a", QVE_LINK_NO_ABSOLUTE},
            {u"http://example.com/good.html", u"a"}});
    stub.loadCache(fixture("cache.tsv"));
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    KyDocuments::updateLinkArray(doc->linkOccurrences, 3);
    // The record keeps LINKSTATUS_NONE, and only the counting treats it as not checked. The mailto
    // and script links give 2, #top and good.html give the 2 good ones, and together they are the
    // four records.
    EXPECT_EQ(record(0).statusType, LINKSTATUS_NONE);
    EXPECT_EQ(counter(LINKCOUNTER_GOOD), 2);
    EXPECT_EQ(counter(LINKCOUNTER_NOT_CHECKED), 2);
    EXPECT_EQ(counter(LINKCOUNTER_GOOD) + counter(LINKCOUNTER_BAD) + counter(LINKCOUNTER_WARNING) +
                  counter(LINKCOUNTER_NOT_CHECKED),
              int(doc->linkOccurrences->size()));
}

// During a check, pulls are repeated often over the same records, so one that already has a result
// is skipped. The test changes the cache behind the records to see which of them are read again.
TEST_F(LinkArrays, PullsWhileACheckRunsReadAgainOnlyWhatCanStillChange)
{
    const std::u16string good = u"http://example.com/good.html", pending = u"http://example.com/pending.html",
                         offline = u"http://example.com/offline.html", css = u"http://example.com/style.css",
                         unknown = u"http://example.com/unknown.html";
    attach({{good.c_str(), u"a"},
            {pending.c_str(), u"a"},
            {offline.c_str(), u"a"},
            {css.c_str(), u"stylesheet", QVE_LINK_CSS},
            {unknown.c_str(), u"a"}});
    stub.loadCache(fixture("cache.tsv"));
    // This entry has a status text but no result yet. Having a text must not make the record count
    // as settled.
    stub.setCache(offline.c_str(), LINKSTATUS_NOT_CHECKED, u"Not checked (offline mode)", u"", u"", 0, -1);
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    constexpr unsigned kPull = 3, kWhileChecking = kPull | LINKUPDATE_WHILE_CHECKING;
    KyDocuments::updateLinkArray(doc->linkOccurrences, kWhileChecking);
    EXPECT_EQ(record(0).statusType, LINKSTATUS_GOOD);
    // The cached content type does not suit a stylesheet, so the pull itself turns the record bad.
    // That verdict counts as settled too.
    EXPECT_EQ(record(3).statusType, LINKSTATUS_BAD); // the media-type test
    EXPECT_EQ(counter(LINKCOUNTER_NOT_CHECKED), 3);

    // Results change behind the records (only a cache reset does that to a
    // settled one): the next pull while checking reads what had no result.
    stub.setCache(good.c_str(), LINKSTATUS_BAD, u"404 Not Found", u"", u"text/html", 0, 1);
    stub.setCache(css.c_str(), LINKSTATUS_GOOD, u"200 OK", u"", u"text/css", 300, 5);
    stub.setCache(pending.c_str(), LINKSTATUS_GOOD, u"200 OK", u"Fine.", u"text/html", 77, 9);
    stub.setCache(offline.c_str(), LINKSTATUS_WARNING, u"301 Moved", u"", u"text/html", 0, 3);
    // good.html and style.css keep their old statuses despite the new cache entries. pending.html
    // and offline.html had no result and are read again, which leaves unknown.html as the only
    // unchecked one.
    KyDocuments::updateLinkArray(doc->linkOccurrences, kWhileChecking);
    EXPECT_EQ(record(0).statusType, LINKSTATUS_GOOD);
    EXPECT_EQ(record(3).statusType, LINKSTATUS_BAD);
    EXPECT_TRUE(record(3).checkComment);
    EXPECT_EQ(record(1).statusType, LINKSTATUS_GOOD);
    EXPECT_EQ(q(record(1).checkComment), QStringLiteral("Fine."));
    EXPECT_EQ(record(2).statusType, LINKSTATUS_WARNING);
    EXPECT_EQ(record(4).statusType, LINKSTATUS_NOT_CHECKED);
    EXPECT_EQ(counter(LINKCOUNTER_GOOD), 2);
    EXPECT_EQ(counter(LINKCOUNTER_NOT_CHECKED), 1);

    // Every other pull reads every record; so does one after a cache reset.
    KyDocuments::updateLinkArray(doc->linkOccurrences, kPull);
    EXPECT_EQ(record(0).statusType, LINKSTATUS_BAD);
    EXPECT_EQ(record(3).statusType, LINKSTATUS_GOOD);
    EXPECT_FALSE(record(3).checkComment);
    KyDocuments::updateLinkArray(doc->linkOccurrences, kWhileChecking);
    stub.setCache(good.c_str(), LINKSTATUS_GOOD, u"200 OK", u"", u"text/html", 0, 1);
    // The record of good.html is settled as bad at this point. Without this call the next pull
    // while checking would skip it and never see the new good result.
    KyDocuments::reset_ForLinkCacheReset(*doc);
    KyDocuments::updateLinkArray(doc->linkOccurrences, kWhileChecking);
    EXPECT_EQ(record(0).statusType, LINKSTATUS_GOOD);

    // A result gone back to "being checked" leaves no texts or time, and the
    // last known size.
    stub.setCache(pending.c_str(), -1, u"", u"", u"", 0, -1);
    // The cache entry now gives a size of 0, but the record keeps the 77 from the previous pull;
    // status, texts and response time all go back to their starting values.
    KyDocuments::updateLinkArray(doc->linkOccurrences, kPull);
    EXPECT_EQ(record(1).statusType, LINKSTATUS_NOT_CHECKED);
    EXPECT_EQ(q(record(1).getStatusString()), QStringLiteral("[not checked]"));
    EXPECT_FALSE(record(1).checkComment);
    EXPECT_FALSE(record(1).contentTypeString);
    EXPECT_EQ(record(1).responseTime, -1);
    EXPECT_EQ(record(1).numBytes, 77);
}

// Two tests run on the cached content type: it must suit the kind bit from the engine flags, and
// it must match the type the link declares, if there is one. Failing either makes the record bad
// and replaces both its status text and its comment.
TEST_F(LinkArrays, MediaTypeTests)
{
    struct Row {
        const char16_t *link;
        int64_t engine;
        // The type written on the link itself, null if it has none. It works apart from the kind
        // bits: the rows with engine 0 are judged by it alone.
        const char16_t *declared;
        int8_t status;
        const char16_t *comment; // null: none
    } rows[] = {
        {u"http://example.com/style.css", QVE_LINK_CSS, nullptr, LINKSTATUS_BAD,
         u"Expected a CSS media type like \"text/css\" but got \"text/html\" instead (link was specified as CSS)"},
        {u"http://example.com/bad-style.css", QVE_LINK_CSS, nullptr, LINKSTATUS_BAD, nullptr},
        {u"http://example.com/fine.css", QVE_LINK_CSS, nullptr, LINKSTATUS_GOOD, nullptr},
        {u"http://example.com/pic.png", QVE_LINK_IMAGE, nullptr, LINKSTATUS_BAD,
         u"Expected an image media type but got \"text/html\" instead"},
        {u"http://example.com/app.js", QVE_LINK_JAVASCRIPT, nullptr, LINKSTATUS_BAD,
         u"Expected a JavaScript media type but got \"text/plain\" instead (link was used as a JavaScript source)"},
        {u"http://example.com/song.ogg", QVE_LINK_AUDIO, nullptr, LINKSTATUS_BAD,
         u"Expected an audio media type but got \"text/html\" instead"},
        {u"http://example.com/clip.mp4", QVE_LINK_VIDEO, nullptr, LINKSTATUS_BAD,
         u"Expected a video media type but got \"text/html\" instead"},
        {u"http://example.com/feed.xml", QVE_LINK_XML, nullptr, LINKSTATUS_BAD,
         u"Expected an XML media type like \"application/xml\" or \"text/xml\" but got \"text/html\" instead"},
        {u"http://example.com/logo.png", QVE_LINK_PNG, nullptr, LINKSTATUS_BAD,
         u"Expected a PNG image media type like \"image/png\" but got \"image/jpeg\" instead"},
        {u"http://example.com/font.woff2", QVE_LINK_FONT, nullptr, LINKSTATUS_BAD,
         u"Expected a font media type but got \"text/html\" instead"},
        {u"http://example.com/data.json", QVE_LINK_JSON, nullptr, LINKSTATUS_BAD,
         u"Expected a JSON media type (application/json) but got \"text/html\" instead"},
        // Declared types.
        {u"http://example.com/decl.txt", 0, u"text/plain", LINKSTATUS_GOOD, nullptr},
        {u"http://example.com/video.ogv", 0, u"video/ogg", LINKSTATUS_GOOD, nullptr},
        {u"http://example.com/decl.js", 0, u"text/javascript", LINKSTATUS_GOOD, nullptr},
        {u"http://example.com/decl.css", 0, u"text/css", LINKSTATUS_BAD,
         u"Expected media type \"text/css\" but got \"text/plain\" instead"},
        // A declared type that matches still meets the kind test.
        {u"http://example.com/plain.css", QVE_LINK_CSS, u"text/plain", LINKSTATUS_BAD,
         u"Expected a CSS media type like \"text/css\" but got \"text/plain\" instead (link was specified as CSS)"},
    };
    std::vector<StubLink> links;
    for (const Row &r : rows)
        links.push_back({r.link, u"a", r.engine, nullptr, r.declared});
    attach(links);
    stub.loadCache(fixture("cache.tsv"));
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    // A first pull is enough here, as the test looks at the records and not at the counters.
    KyDocuments::updateLinkArray(doc->linkOccurrences, 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Main &m = record(i);
        const std::string tag = q(rows[i].link).toStdString();
        EXPECT_EQ(m.statusType, rows[i].status) << tag;
        // A row with a comment must also have the media-type status text. A good row must have no
        // comment at all. A bad row without one, bad-style.css, has only its status compared.
        if (rows[i].comment) {
            EXPECT_EQ(q(m.checkComment), q(rows[i].comment)) << tag;
            EXPECT_EQ(q(m.getStatusString()), QStringLiteral("Check Media Type")) << tag;
        } else if (rows[i].status != LINKSTATUS_BAD) {
            EXPECT_EQ(m.checkComment, nullptr) << tag;
        }
    }
}

TEST_F(LinkArrays, CredentialsGoToLinksUnderTheDocumentsFolderOrSite)
{
    for (bool siteWide : {false, true}) {
        stub.reset();
        doc = std::make_unique<fileinfoclass>();
        // The options object is shared by both passes, so the bit is set or cleared explicitly
        // each time and the rest of the word is kept.
        prg->iface->Flags2V45 = siteWide
                                    ? (prg->iface->Flags2V45 | interfaceclass::Flags2V45Bits::SEND_UP_DOMAIN_MATCH_ONLY)
                                    : (prg->iface->Flags2V45 &
                                       ~interfaceclass::Flags2V45Bits::SEND_UP_DOMAIN_MATCH_ONLY);
        // The request is handed over to the document below and is not deleted here. It must be
        // complete and attached before the build, which copies the credentials into the records.
        auto *request = new fileinfoextraclass;
        request->url = u"http://example.com/docs/page.html";
        request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
        request->setUsername(StrStore(u"ann"));
        request->setPassword(StrStore(u"s3cret"));
        KyDocuments::setExtraInfoPointer_Takes(*doc, request, 0);
        attach({{u"http://example.com/docs/sub/a.html", u"a"},
                {u"HTTP://EXAMPLE.COM/DOCS/b.html", u"a"},
                {u"http://example.com/other/c.html", u"a"},
                {u"http://example.org/docs/d.html", u"a"}});
        KyDocuments::set_basehref(*doc, u"http://example.com/docs/page.html", true);
        ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
        // In order: a subfolder of /docs/, the same folder in capitals (the comparison ignores
        // case), another folder on the same host, and another host. Only the third depends on the
        // option.
        const bool want[] = {true, true, siteWide, false};
        for (size_t i = 0; i < std::size(want); ++i) {
            EXPECT_EQ((record(i).flags & Main::FLAG_CREDENTIALS) != 0, want[i]) << i << " " << siteWide;
            if (want[i]) {
                EXPECT_EQ(q(record(i).userName), QStringLiteral("ann"));
                EXPECT_EQ(q(record(i).password), QStringLiteral("s3cret"));
            } else {
                EXPECT_EQ(record(i).password, nullptr);
            }
        }
    }
}

// A res: address leaves the document without a base, an http address is taken as it is, and a file
// address becomes a local path with its escapes decoded, so a%20b turns into "a b".
TEST_F(LinkArrays, BaseAddress)
{
    struct Row {
        const char16_t *given;
        QString want;
    } rows[] = {
        {u"res://x/y", QString()},
        {u"http://example.com/", QStringLiteral("http://example.com/")},
        {u"file:///tmp/a%20b/index.html", QStringLiteral("/tmp/a b/index.html")},
    };
    for (const Row &r : rows) {
        fileinfoclass d;
        KyDocuments::set_basehref(d, r.given, false);
        EXPECT_EQ(q(d.basehref), r.want);
        // The last argument decides whether a base that is already set may be replaced: the call
        // with true overwrites it, and the following one with false has no effect.
        KyDocuments::set_basehref(d, u"http://changed/", true);
        KyDocuments::set_basehref(d, u"http://not-taken/", false);
        EXPECT_EQ(q(d.basehref), QStringLiteral("http://changed/"));
    }
    // A base element of the result wins, with its references decoded.
    const char16_t *base[] = {u"http://example.com/a&amp;b/"};
    stub.setTexts(u"basehref", base, 1);
    attach({{u"x.html", u"a"}});
    EXPECT_EQ(q(KyDocuments::get_basehref(*doc)), QStringLiteral("http://example.com/a&b/"));
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    EXPECT_EQ(q(record(0).link), QStringLiteral("http://example.com/a&b/x.html"));
}

// After a cache reset only a link that can be checked again may lose its queued bit. The other
// three have no address, no computable address, or a status that came with the result.
TEST_F(LinkArrays, CacheResetRequeuesOnlyLinksWithAnAddress)
{
    attach({{u"http://example.com/good.html", u"a"},
            {u"javascript:void(0)", u"a", QVE_LINK_NO_ABSOLUTE},
            {u"rel.html", u"a"},
            {u"http://example.com/x", u"a", STATUS_IN_RESULT}});
    // This has to come before the build, which would otherwise compute an address for rel.html and
    // make it an ordinary link.
    stub.setAbsolute(u"rel.html", u"");
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    // All four are marked as queued by hand, so that a cleared bit can only come from the reset.
    for (uint64_t i = 0; i < 4; ++i)
        record(i).flags |= Main::FLAG_QUEUED;
    // The document stays owned by its unique_ptr, so the list must not delete what it holds.
    fileinfoclass::List list(false);
    list.add(doc.get());
    KyDocuments::reset_ForLinkCacheReset(&list);
    EXPECT_FALSE(record(0).flags & Main::FLAG_QUEUED);
    EXPECT_TRUE(record(1).flags & Main::FLAG_QUEUED);
    EXPECT_TRUE(record(2).flags & Main::FLAG_QUEUED);
    EXPECT_TRUE(record(3).flags & Main::FLAG_QUEUED);
}

TEST_F(LinkArrays, ANewResultRebuildsAndNoResultEmpties)
{
    attach({{u"http://example.com/good.html", u"a"}});
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    stub.reset();
    attach({{u"http://example.com/1", u"a"}, {u"http://example.com/2", u"a"}});
    // Attaching another result makes the old array stale, and the built counter drops to 0. The
    // next build therefore runs in full and gives two records, where a second build on the same
    // result would return 2 and change nothing.
    EXPECT_EQ(counter(LINKCOUNTER_BUILT), 0);
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    EXPECT_EQ(doc->linkOccurrences->size(), 2u);
    // A handle of -1 stands for no result: the call returns 1 and empties the existing array but
    // does not remove it, so the document still counts as built and callers can go on using the
    // pointer.
    EXPECT_EQ(KyDocuments::createLinkArray(-1, &doc->linkOccurrences, nullptr, doc->linkSupport, nullptr, nullptr, u""),
              1);
    EXPECT_EQ(doc->linkOccurrences->size(), 0u);
    EXPECT_EQ(counter(LINKCOUNTER_BUILT), 1);
}

} // namespace
