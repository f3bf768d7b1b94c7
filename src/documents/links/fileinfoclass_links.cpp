// Link arrays from engine results: building a document's occurrence array
// once per result, pulling check results from the engine's link cache,
// testing received media types and counting the statuses.  The same
// operations serve a batch job's arrays of link records.
#include <QtGlobal>

#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "base/helpers/PathProcessorW.h"
#include "base/strings/IntStoreW.h"
#include "base/strings/KyException.h"
#include "base/url/KyURL.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/EditorLinkStore.h"
#include "documents/links/KyLinksModel.h"
#include "documents/links/LinkCheckJobInterface.h"

using Main = EditorLinkStore_Main;

namespace {

constexpr flags_t ABS_URL_FILE_BASE = PathProcessorW::URL_MODE | PathProcessorW::ABS_BASE_IS_FILE;

// updateLinkArray flags.
constexpr unsigned UPDATE_FORCE = 0x2;
// Skips the pull from the link cache and counts the statuses as the records hold them now.
constexpr unsigned UPDATE_COUNT_ONLY = 0x8;

// A new counter store: six entries, all 0 except `built`.
IntStoreW *newCounters(int built)
{
    // The caller owns the store. An entry `built` of 0 marks an array still being filled, 1 a
    // finished one; the counted entry starts at 0, so the first updateLinkArray on a finished
    // array does its work.
    auto *c = new IntStoreW(LINKCOUNTER_COUNT, 0);
    (*c)[LINKCOUNTER_BUILT] = built;
    return c;
}

template <class Array>
void clearArray(Array &array)
{
    // The model is handed the array while its records are still in it; after clear() there would
    // be nothing left to release.
    KyLinksModel::releaseRecordsOf(&array);
    array.clear();
}

// Kind bits from the engine's link flags: the first in this order decides.
uint32_t kindFromEngine(uint32_t engine)
{
    // At most one kind bit comes out. A link flagged as both image and PNG gets FLAG_EXPECT_IMAGE,
    // because the image row stands first, so the stricter PNG test is not applied to it.
    static constexpr std::pair<uint32_t, uint32_t> table[] = {
        {QVE_LINK_JAVASCRIPT, Main::FLAG_EXPECT_JAVASCRIPT},
        {QVE_LINK_CSS, Main::FLAG_EXPECT_CSS},
        {QVE_LINK_IMAGE, Main::FLAG_EXPECT_IMAGE},
        {QVE_LINK_AUDIO, Main::FLAG_EXPECT_AUDIO},
        {QVE_LINK_VIDEO, Main::FLAG_EXPECT_VIDEO},
        {QVE_LINK_XML, Main::FLAG_EXPECT_XML},
        {QVE_LINK_PNG, Main::FLAG_EXPECT_PNG},
        {QVE_LINK_FONT, Main::FLAG_EXPECT_FONT},
        {QVE_LINK_JSON, Main::FLAG_EXPECT_JSON},
    };
    for (const auto &[bit, kind] : table)
        if (engine & bit) return kind;
    return 0;
}

// The named arrays a result holds its links in.
struct NamedArrays {
    // Indexes into the result's arrays, looked up once per build. A negative index means the
    // result has no such array; arrayText and arrayNumber then answer null and 0, so most callers
    // need no test of their own.
    int64_t links, types, chars, lines, comments, flags, status, statusText, mediaType;

    explicit NamedArrays(int64_t h)
    {
        auto index = [h](const char16_t *name) { return KyEngine::PMQGetInteger4EZW(h, QVE_RES_ARRAY_INDEX, name); };
        links = index(u"links");
        types = index(u"linkstypes");
        chars = index(u"links_char");
        lines = index(u"links_line");
        comments = index(u"linkscomments");
        flags = index(u"links_flags");
        // A result without "links_flags" is read through "links_islocal" instead, and its numbers
        // are taken as the same link flags.
        if (flags < 0) flags = index(u"links_islocal");
        status = index(u"links_statusint_loc");
        statusText = index(u"links_statusstring_loc");
        mediaType = index(u"links_expmediatype");
    }
};

// An absent array, a null and an empty text all come back as null, so callers have one case to
// test.
const char16_t *arrayText(int64_t h, int64_t array, int64_t i)
{
    if (array < 0) return nullptr;
    const char16_t *t = KyEngine::PMQGetString4W(h, QVE_RES_ARRAY_TEXT, array, i);
    return t && *t ? t : nullptr;
}

// Negative answers become 0, which suits flags and positions. Do not read a status through this:
// below, a status is fetched directly so that its sign survives.
int64_t arrayNumber(int64_t h, int64_t array, int64_t i)
{
    if (array < 0) return 0;
    return std::max<int64_t>(0, KyEngine::PMQGetInteger7EZ(h, QVE_RES_ARRAY_NUMBER, array, i));
}

// A media type without its parameters: cut at the first ';' and trimmed.
StrStore bareMediaType(const char16_t *text)
{
    // The text must not be null. "text/html; charset=utf-8" stops at the semicolon and gives
    // "text/html"; a type without parameters is only trimmed.
    const char16_t *end = text;
    while (*end && *end != u';')
        ++end;
    StrStore bare;
    bare.setStringAndStringLength(text, end - text);
    bare.chopSpaces();
    return bare;
}

// The credential base of a document URL; empty when there is none.
StrStore credentialBase(const char16_t *documentUrl)
{
    StrStore base;
    if (!documentUrl || !*documentUrl) return base;
    // The flag chooses how far credentials reach. For a document at /a/b.html, "/" gives the root
    // of the site, so the whole site matches, while "./" gives /a/, so only links in that
    // directory or below it match.
    const bool siteWide = (KyDocDetail::flags2V45() & interfaceclass::Flags2V45Bits::SEND_UP_DOMAIN_MATCH_ONLY) != 0;
    PathProcessorW::getAbsolutePathFromRelative(base, documentUrl, siteWide ? u"/" : u"./", ABS_URL_FILE_BASE);
    return base;
}

bool underBase(const StrStore &base, const StrStore &link)
{
    // A prefix test that ignores case. The test for an empty base must stay: a prefix of length 0
    // would match every link, and all of them would then be given the user name and password.
    return base.isNotEmpty() && link.length() >= base.length() && link.beginsWithNoCase(base.c_str(), base.length());
}

// What stays the same for all links of one build. It holds references to locals of createLinkArray
// and must not outlive that call. `descriptor` may be null, but credentialBase is filled only when
// there is a descriptor.
struct BuildContext {
    int64_t handle;
    const NamedArrays &arrays;
    EditorLinkStoreSupport &support;
    const fileinfoextraclass *descriptor;
    const StrStore &credentialBase;
    bool baseGiven;
};

// Status of a link whose absolute URL the engine could not compute.
void setNoAbsoluteStatus(Main &m, const BuildContext &c, const StrStore &lookup)
{
    // A failure is an error only if an address could have been expected: a base was given or the
    // link is absolute by itself. A relative link such as "page.html" without a base is reported
    // as not checked, with any explanation marked "Info".
    const bool bad = c.baseGiven || KyURL::isAbsolute(lookup.c_str());
    m.statusType = bad ? LINKSTATUS_BAD : LINKSTATUS_NOT_CHECKED;
    m.setStatusString(Main::STATUS_NO_ABS_PATH);
    const char16_t *why = KyEngine::PMQGetStringW(c.handle, QVE_RES_ABSOLUTE_EXPLANATION);
    if (why && *why) {
        m.checkComment = std::make_unique<StrStore>(bad ? u"Error(s): " : u"Info: ");
        *m.checkComment << why;
    } else if (c.baseGiven) {
        m.checkComment = std::make_unique<StrStore>(
            u"Check the relative path and make sure that an absolute path can be properly computed from it.");
    }
    // Keeps updateLinkArrayFromDLL_Aux away from the record. Its link holds a placeholder rather
    // than an address, and a cache lookup with that as key would replace the status and comment
    // set here.
    m.flags |= Main::FLAG_FINAL;
}

// One element of "links": null when it has no text.
EditorLinkStore_Loc *buildOccurrence(const BuildContext &c, int64_t i)
{
    const char16_t *text = arrayText(c.handle, c.arrays.links, i);
    if (!text) return nullptr;
    const uint32_t engine = uint32_t(arrayNumber(c.handle, c.arrays.flags, i));

    // Two forms of the link are kept apart. `written` is what the user sees as the link in the
    // document; `lookup` is what the engine resolves, with character references replaced and
    // spaces trimmed. A link "a?x=1&amp;y=2" is thus shown as written but looked up as
    // "a?x=1&y=2". Literal links skip the replacement.
    StrStore written(text);
    StrStore address;
    if (StrStore::processLink(text, address, StrStore::LINK_OPENWINDOW)) written = address;
    StrStore lookup(written);
    if (!(engine & QVE_LINK_LITERAL)) lookup.replaceCharacterReferences();
    lookup.chopSpaces();
    StrStore absolute;
    // Without this call `absolute` stays empty, so the cases further down must test
    // QVE_LINK_NO_ABSOLUTE before they test for an empty address.
    if (!(engine & QVE_LINK_NO_ABSOLUTE)) {
        absolute = KyEngine::PMQGetString8W(c.handle, QVE_RES_ABSOLUTE_URL, lookup.c_str());
    }

    auto record = std::make_unique<Main>();
    Main &m = *record;
    m.link = absolute;
    m.support = &c.support;
    // The record passes to the occurrence here. The reference `m` stays valid, since only the
    // pointer changes hands and the object does not move.
    auto occurrence = std::make_unique<EditorLinkStore_Loc>(record.release());
    m.flags |= kindFromEngine(engine);
    if (engine & QVE_LINK_NOFOLLOW) m.flags |= Main::FLAG_NO_FOLLOW;
    // The line array decides for both values: without it line and character keep their defaults,
    // even if the result has character positions.
    if (c.arrays.lines >= 0) {
        occurrence->line = uint64_t(arrayNumber(c.handle, c.arrays.lines, i));
        occurrence->character = uint64_t(arrayNumber(c.handle, c.arrays.chars, i));
    }
    m.actualLink = std::make_unique<StrStore>(written);
    if (c.descriptor) {
        if (c.descriptor->agent && c.descriptor->agent->isNotEmpty())
            m.agent = c.support.agents.getOrAdd(*c.descriptor->agent);
        m.acceptLanguage = std::make_unique<StrStore>(c.descriptor->acceptLanguage);
    }
    const char16_t *type = arrayText(c.handle, c.arrays.types, i);
    // Type strings come from the support store shared by the array's records. The fallback text
    // means that linkType is set for each link built here, which the comparison on the next line
    // relies on.
    m.linkType = c.support.linkTypes.getOrAdd(type ? type : Main::TYPE_NOT_AVAILABLE);
    if (m.linkType->matchCase(u"dns-prefetch"))
        m.flags |= Main::FLAG_DNS_PREFETCH;
    else
        m.flags &= ~Main::FLAG_DNS_PREFETCH;
    if (const char16_t *comment = arrayText(c.handle, c.arrays.comments, i))
        m.linkComment = std::make_unique<StrStore>(comment);

    if (engine & QVE_LINK_NO_ABSOLUTE) {
        // Nothing to look up: the link never goes to the checker.
        m.setLink(StrStore(Main::NOT_AVAILABLE_LINK));
        // Marking the link as queued already keeps it from being queued later. The second flag
        // makes this last: reset_ForLinkCacheReset clears FLAG_QUEUED only on records without
        // FLAG_NO_ABSOLUTE_URL.
        m.flags |= Main::FLAG_QUEUED | Main::FLAG_NO_ABSOLUTE_URL;
    } else if (absolute.isEmpty()) {
        StrStore placeholder(Main::ERROR_COMPUTING_PATH);
        placeholder << u" (" << written << u")";
        m.setLink(placeholder);
        m.flags |= Main::FLAG_QUEUED | Main::FLAG_NO_ABSOLUTE_URL;
    } else {
        // A match implies a non-empty base, and createLinkArray computes one only from a
        // descriptor, so the descriptor needs no null test here. If the base ever gets another
        // source, add that test.
        if (underBase(c.credentialBase, m.link)) {
            m.flags |= Main::FLAG_CREDENTIALS;
            m.userName = std::make_unique<StrStore>(c.descriptor->getUsername());
            m.password = std::make_unique<StrStore>(c.descriptor->getPassword());
        }
        // Only a copy is decoded. m.link has to keep its encoded form, because it is the key for
        // the engine's link cache when the record has no checkKey.
        StrStore decoded(m.link);
        decoded.percentDecode_utf8(0);
        m.setAbsDecoded(decoded);
    }
    if (c.arrays.mediaType >= 0) {
        if (const char16_t *declared = arrayText(c.handle, c.arrays.mediaType, i)) {
            // Stored without parameters, so a declared "text/css; charset=utf-8" is later compared
            // as "text/css".
            const StrStore bare = bareMediaType(declared);
            m.expectedMediaType = c.support.mediaTypes.getOrAdd(bare);
        }
    }
    // Either the status is still to be pulled from the link cache, or the result brings it along.
    // In the first case the start value depends on whether there is an address to check.
    if (!(engine & QVE_LINK_STATUS_IN_RESULT)) {
        if (!(m.flags & Main::FLAG_NO_ABSOLUTE_URL)) {
            m.statusType = LINKSTATUS_NOT_CHECKED;
            m.setStatusString(Main::STATUS_NOT_CHECKED);
        } else if (!(engine & QVE_LINK_NO_ABSOLUTE)) {
            setNoAbsoluteStatus(m, c, lookup);
        } else {
            // No address at all (a script link): nothing to check, so it is
            // counted nowhere rather than left "not checked" for ever.
            m.statusType = LINKSTATUS_NONE;
            m.setStatusString(Main::STATUS_NOT_CHECKED);
            m.flags |= Main::FLAG_FINAL;
        }
    } else {
        // From here on the record is left alone by both the cache pull and the cache reset; its
        // status comes from the result only.
        m.statusInResult = true;
        // A result that claims to hold statuses but has no status array makes the link bad.
        m.statusType = c.arrays.status >= 0
                           ? int8_t(KyEngine::PMQGetInteger7EZ(c.handle, QVE_RES_ARRAY_NUMBER, c.arrays.status, i))
                           : int8_t(LINKSTATUS_BAD);
        const char16_t *statusText = c.arrays.statusText >= 0 ? KyEngine::PMQGetString4W(c.handle, QVE_RES_ARRAY_TEXT,
                                                                                         c.arrays.statusText, i)
                                                              : nullptr;
        m.setStatusString(statusText ? statusText : Main::STATUS_NOT_CHECKED);
    }
    return occurrence.release();
}

// Replaces any existing array by an empty one whose built counter is 0, and creates the support
// store only if there is none. The returned pointer leads into the counter store and dies with it;
// createLinkArray replaces that store when it finishes, so do not keep the pointer across that
// call.
template <class Array>
int32_t *freshArray(Array *&array, EditorLinkStoreSupport *&support)
{
    if (!support) support = new EditorLinkStoreSupport;
    if (array) {
        KyLinksModel::releaseRecordsOf(array);
        delete array;
        array = nullptr;
    }
    array = new Array;
    array->saved = true;
    array->options = newCounters(0);
    return &(*array->options)[LINKCOUNTER_BUILT];
}

// Counts the statuses of the records and stores the counters.
template <class Array, class RecordOf>
void countStatuses(Array &array, RecordOf recordOf, const char16_t *nullElement, const char16_t *nullRecord)
{
    int good = 0, bad = 0, notChecked = 0, warning = 0;
    // A sparse array is walked over its allocated positions. Each of them must be filled, since a
    // null element throws. The throw comes before any counter is written, so the old counts then
    // stay as they were.
    const uint64_t n = array.sparse ? array.allocated : array.size();
    for (uint64_t i = 0; i < n; ++i) {
        auto *element = array.at(i);
        if (!element) throw Exception(nullElement);
        const Main *m = recordOf(element);
        if (!m) throw Exception(nullRecord);
        switch (m->statusType) {
        case LINKSTATUS_GOOD: ++good; break;
        case LINKSTATUS_BAD: ++bad; break;
        // A link no request checks (mailto, tel, data, a script without an
        // address) shows as not checked: the summary counts it so, and its
        // four counts add up to the total it names.
        case LINKSTATUS_NONE:
        case LINKSTATUS_NOT_CHECKED:
        case LINKSTATUS_UNKNOWN: ++notChecked; break;
        case LINKSTATUS_WARNING: ++warning; break;
        default: break;
        }
    }
    if (!array.options) array.options = new IntStoreW;
    IntStoreW &c = *array.options;
    // A store that is new or too short is padded with zeros; existing entries, such as the built
    // mark, are kept.
    while (c.size() < LINKCOUNTER_COUNT)
        c.push_back(0);
    // Five records with the statuses good, good, bad, none and not checked give good 2, bad 1, not
    // checked 2, warning 0.
    c[LINKCOUNTER_GOOD] = good;
    c[LINKCOUNTER_BAD] = bad;
    c[LINKCOUNTER_NOT_CHECKED] = notChecked;
    c[LINKCOUNTER_WARNING] = warning;
    // Makes needsCount answer false, so further updates do nothing until the array is rebuilt or
    // the caller passes UPDATE_FORCE.
    c[LINKCOUNTER_COUNTED] = 1;
}

// Whether updateLinkArray has anything to do without UPDATE_FORCE.
bool needsCount(const IntStoreW *c)
{
    // True only for an array that is built and not yet counted. An array without a counter store
    // has nothing to count, while a store that is too short throws.
    if (!c) return false;
    if (c->size() < 5) throw Exception(u"int &IntStoreW::operator[]: bad index");
    return (*c)[LINKCOUNTER_BUILT] == 1 && (*c)[LINKCOUNTER_COUNTED] == 0;
}

bool mediaTest(int32_t id, const StrStore &type) { return KyEngine::PMQGetInteger5EZW(id, type.c_str()) != 0; }

} // namespace

// ---------------------------------------------------------------------------
// arrays

int32_t *KyDocuments::createNewLinkArray(fileinfoclass::LinkLocArray *&array, EditorLinkStoreSupport *&support)
{
    return freshArray(array, support);
}

int32_t *KyDocuments::createNewLinkArray(fileinfoclass::LinkMainArray *&array, EditorLinkStoreSupport *&support)
{
    return freshArray(array, support);
}

// Returns 0 when the array was built now, 1 when there is no result and an existing array was
// emptied, and 2 when the array is built already and was left untouched. With a valid handle one
// of the two slots must be given, because the last step stores the counters through it.
int32_t KyDocuments::createLinkArray(int32_t handle, fileinfoclass::LinkLocArray **occurrences,
                                     fileinfoclass::LinkMainArray **records, EditorLinkStoreSupport *&support,
                                     const fileinfoextraclass *descriptor, uint64_t *count, const char16_t *baseAddress)
{
    if (occurrences && records) throw Exception(u"2012112900: only one array allowed");
    if (handle < 0) {
        // The emptied array is marked as built, so the next updateLinkArray counts it and arrives
        // at zeros. A slot without an array stays without one.
        auto empty = [](auto *slot) {
            if (slot && *slot) {
                clearArray(**slot);
                delete (*slot)->options;
                (*slot)->options = newCounters(1);
            }
        };
        empty(occurrences);
        empty(records);
        return 1;
    }
    // Answers whether building may go on. A finished array stops it, which makes repeated calls
    // cheap. An array whose built mark is still 0 was left half filled and is cleared first, so
    // that no link appears twice.
    auto prepare = [&support](auto *slot) -> bool {
        if (!slot) return true;
        if (!*slot) {
            createNewLinkArray(*slot, support);
            return true;
        }
        IntStoreW *c = (*slot)->options;
        if (c && c->size() > 0 && (*c)[LINKCOUNTER_BUILT] == 1) return false;
        if (!c || c->size() == 0) throw Exception(u"int &IntStoreW::operator[]: bad index");
        clearArray(**slot);
        delete (*slot)->options;
        (*slot)->options = nullptr;
        return true;
    };
    if (!prepare(occurrences) || !prepare(records)) return 2;
    if (!support) support = new EditorLinkStoreSupport;

    const bool baseGiven = baseAddress && *baseAddress;
    // Must come before the loop: buildOccurrence asks the engine for absolute URLs, and relative
    // links are resolved against this address. A null base is sent as an empty text, which also
    // replaces a base set earlier.
    KyEngine::PMQSetStringW(handle, QVE_RES_BASE_ADDRESS, baseAddress ? baseAddress : u"");
    const NamedArrays arrays(handle);
    const int64_t n = arrays.links < 0 ? 0
                                       : std::max<int64_t>(
                                             0, KyEngine::PMQGetInteger2EZ(handle, QVE_RES_ARRAY_LENGTH, arrays.links));
    // This is the number of elements in the result. Elements without text add no occurrence, so
    // the array can be shorter, and an array position need not equal the result's index.
    if (count) *count = uint64_t(n);
    StrStore base;
    // Without the flag or the URL the base stays empty, underBase then matches nothing, and no
    // record receives credentials.
    if (descriptor && (descriptor->flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS) && descriptor->url.isNotEmpty())
        base = credentialBase(descriptor->url.c_str());

    if (occurrences) {
        fileinfoclass::LinkLocArray &array = **occurrences;
        array.reserve(uint64_t(n));
        const BuildContext context{handle, arrays, *support, descriptor, base, baseGiven};
        for (int64_t i = 0; i < n; ++i)
            if (EditorLinkStore_Loc *loc = buildOccurrence(context, i)) array.addPointer(loc);
    }
    // The built mark is set last. If an exception ends the loop early, the half-filled array is
    // not taken for a finished one.
    IntStoreW *&counters = occurrences ? (*occurrences)->options : (*records)->options;
    delete counters;
    counters = newCounters(1);
    return 0;
}

void KyDocuments::updateLinkArray(fileinfoclass::LinkLocArray *array, unsigned flags)
{
    if (!array) return;
    if (!(flags & UPDATE_FORCE) && !needsCount(array->options)) return;
    if (flags & UPDATE_COUNT_ONLY) {
    } else if (flags & LINKUPDATE_WHILE_CHECKING) {
        // A progress pull reads only what may still change: each pull takes the
        // engine's lock per value while its check thread wants it too.
        for (uint64_t i = 0, n = array->size(); i < n; ++i) {
            EditorLinkStore_Loc *loc = array->at(i);
            if (!loc) throw Exception(u"fileinfoclass::updateLinkArrayFromDLL(): linklocptr is nullptr");
            Main *m = loc->main;
            if (!m) throw Exception(u"fileinfoclass::updateLinkArrayFromDLL(): linkptr is nullptr");
            // A progress pull passes over records that already have a result. The flag is cleared
            // by updateLinkArrayFromDLL_Aux and by reset_ForLinkCacheReset, after which the record
            // is read again.
            if (m->settled) continue;
            updateLinkArrayFromDLL_Aux(m, nullptr);
            // Only "not checked" (no result yet, or offline) is asked again by the engine.
            m->settled = m->statusType != LINKSTATUS_NOT_CHECKED && m->statusType != LINKSTATUS_UNKNOWN;
        }
    } else {
        // A full pull reads each record whatever its settled flag says, and leaves the flag
        // cleared on those it reads, so the next progress pull reads them once more.
        updateLinkArrayFromDLL(array);
    }
    countStatuses(
        *array, [](EditorLinkStore_Loc *loc) { return loc->main; },
        u"fileinfoclass::updateLinkArray(): linklocptr is nullptr",
        u"fileinfoclass::updateLinkArray(): linkptr is nullptr");
}

// Job arrays have no progress mode: LINKUPDATE_WHILE_CHECKING has no effect here. The job is
// passed down only because it can switch off the media type check.
void KyDocuments::updateLinkArray(fileinfoclass::LinkMainArray *array, LinkCheckJobInterface *job, unsigned flags)
{
    if (!array) return;
    if (!(flags & UPDATE_FORCE) && !needsCount(array->options)) return;
    if (!(flags & UPDATE_COUNT_ONLY)) updateLinkArrayFromDLL(array, job);
    countStatuses(
        *array, [](EditorLinkStore_Main *m) { return m; }, u"fileinfoclass::updateLinkArray(): linkptr is nullptr",
        u"fileinfoclass::updateLinkArray(): linkptr is nullptr");
}

void KyDocuments::updateLinkArrayFromDLL(fileinfoclass::LinkLocArray *array)
{
    if (!array) return;
    for (uint64_t i = 0, n = array->size(); i < n; ++i) {
        EditorLinkStore_Loc *loc = array->at(i);
        if (!loc) throw Exception(u"fileinfoclass::updateLinkArrayFromDLL(): linklocptr is nullptr");
        if (!loc->main) throw Exception(u"fileinfoclass::updateLinkArrayFromDLL(): linkptr is nullptr");
        updateLinkArrayFromDLL_Aux(loc->main, nullptr);
    }
}

void KyDocuments::updateLinkArrayFromDLL(fileinfoclass::LinkMainArray *array, LinkCheckJobInterface *job)
{
    if (!array) return;
    for (uint64_t i = 0, n = array->size(); i < n; ++i) {
        EditorLinkStore_Main *m = array->at(i);
        if (!m) throw Exception(u"fileinfoclass::updateLinkArrayFromDLL(): linkptr is nullptr");
        updateLinkArrayFromDLL_Aux(m, job);
    }
}

void KyDocuments::updateLinkArrayFromDLL_Aux(EditorLinkStore_Main *m, LinkCheckJobInterface *job)
{
    // These records have a status that does not come from the cache, and some have no real address
    // to use as a key.
    if (!m || m->statusInResult || (m->flags & Main::FLAG_FINAL)) return;
    m->settled = false;
    // checkKey takes precedence over the link, so the cache can be asked under another text than
    // the one shown.
    const char16_t *key = m->checkKey ? m->checkKey->c_str() : m->link.c_str();
    int64_t status = 0;
    KyEngine::PMQGetInteger5W(QVE_CACHE_STATUS, key, &status);
    if (status < 0) {
        // No result (not asked, or still being checked): the engine has no
        // size, texts or time either, so what they would give is set directly.
        m->statusType = int8_t(LINKSTATUS_NOT_CHECKED);
        m->setStatusString(Main::STATUS_NOT_CHECKED);
        m->checkComment.reset();
        m->contentTypeString.reset();
        m->responseTime = -1;
        return;
    }
    int64_t size = 0;
    KyEngine::PMQGetInteger5W(QVE_CACHE_SIZE, key, &size);
    // A size of 0 or an unanswered call leaves the number of bytes from before in place.
    if (size > 0) m->numBytes = size;
    m->statusType = int8_t(status);
    const char16_t *text = KyEngine::PMQGetString5W(QVE_CACHE_STATUS_TEXT, key);
    m->setStatusString(text && *text ? text : Main::STATUS_NOT_CHECKED);
    // An empty value clears the field. An equal text keeps the existing string, so repeated pulls
    // of an unchanged result allocate nothing.
    auto setOptional = [](std::unique_ptr<StrStore> &field, const char16_t *value) {
        if (!value || !*value)
            field.reset();
        else if (!field || !field->matchCase(value))
            field = std::make_unique<StrStore>(value);
    };
    setOptional(m->checkComment, KyEngine::PMQGetString5W(QVE_CACHE_COMMENT, key));
    setOptional(m->contentTypeString, KyEngine::PMQGetString5W(QVE_CACHE_CONTENT_TYPE, key));
    m->responseTime = int32_t(KyEngine::PMQGetInteger5EZW(QVE_CACHE_RESPONSE_MS, key));
    // This has to follow the assignments above: each pull first restores what the cache says, then
    // the check may turn it into an error, so repeated pulls end the same way. A link that is bad
    // already keeps its own comment. Without a job the check is on.
    const bool expects = m->expectedMediaType || (m->flags & Main::FLAGS_EXPECTED_KIND);
    if (m->statusType != LINKSTATUS_BAD && expects && m->contentTypeString &&
        !(job && job->isLinkMediaTypeCheckDisabled())) {
        const StrStore received(*m->contentTypeString);
        updateLinkArrayFromDLL_CheckMediaType(m, received.c_str());
    }
}

void KyDocuments::updateLinkArrayFromDLL_CheckMediaType(EditorLinkStore_Main *m, const char16_t *contentType)
{
    if (!m || !contentType) return;
    const StrStore bare = bareMediaType(contentType);
    // The declared type is tested before the kind flags. For a declared "text/css" and a received
    // "text/css; charset=utf-8" the full texts differ, but the bare type matches below, so no
    // error is set.
    if (m->expectedMediaType && !m->expectedMediaType->matchNoCase(contentType)) {
        const StrStore &declared = *m->expectedMediaType;
        // Works in one direction only: a received application/ogg satisfies a declared audio/ogg
        // or video/ogg, but not the reverse.
        const bool ogg = bare.matchNoCase(u"application/ogg") &&
                         (declared.matchNoCase(u"audio/ogg") || declared.matchNoCase(u"video/ogg"));
        // The equivalence test is asked for both types, and both must pass; one alone is not
        // enough.
        const bool match = declared.matchNoCase(&bare) || ogg ||
                           (mediaTest(QVE_MEDIA_EQUIVALENT, bare) && mediaTest(QVE_MEDIA_EQUIVALENT, declared));
        if (!match) {
            m->checkComment = std::make_unique<StrStore>(u"Expected media type \"");
            *m->checkComment << declared << u"\" but got \"" << contentType << u"\" instead";
            m->setStatusString(Main::STATUS_CHECK_MEDIA_TYPE);
            m->statusType = LINKSTATUS_BAD;
            // Returning here keeps the message about the declared type from being replaced by the
            // more general one of a kind test.
            return;
        }
    }
    // One row per kind: the record's flag, the engine test for it, and the comment's text before
    // and after the received type.
    struct Kind {
        uint32_t flag;
        int32_t test;
        const char16_t *before, *after;
    };
    static constexpr Kind kinds[] = {
        {Main::FLAG_EXPECT_CSS, QVE_MEDIA_CSS, u"Expected a CSS media type like \"text/css\" but got \"",
         u"\" instead (link was specified as CSS)"},
        {Main::FLAG_EXPECT_IMAGE, QVE_MEDIA_IMAGE, u"Expected an image media type but got \"", u"\" instead"},
        {Main::FLAG_EXPECT_JAVASCRIPT, QVE_MEDIA_JAVASCRIPT, u"Expected a JavaScript media type but got \"",
         u"\" instead (link was used as a JavaScript source)"},
        {Main::FLAG_EXPECT_AUDIO, QVE_MEDIA_AUDIO, u"Expected an audio media type but got \"", u"\" instead"},
        {Main::FLAG_EXPECT_VIDEO, QVE_MEDIA_VIDEO, u"Expected a video media type but got \"", u"\" instead"},
        {Main::FLAG_EXPECT_XML, QVE_MEDIA_XML,
         u"Expected an XML media type like \"application/xml\" or \"text/xml\" but got \"", u"\" instead"},
        {Main::FLAG_EXPECT_PNG, QVE_MEDIA_PNG, u"Expected a PNG image media type like \"image/png\" but got \"",
         u"\" instead"},
        {Main::FLAG_EXPECT_FONT, QVE_MEDIA_FONT, u"Expected a font media type but got \"", u"\" instead"},
        {Main::FLAG_EXPECT_JSON, QVE_MEDIA_JSON, u"Expected a JSON media type (application/json) but got \"",
         u"\" instead"},
    };
    // The first flag found decides, and the loop ends there whether or not the test passes. An
    // image link that receives "text/html; charset=utf-8" is tested with "text/html", but its
    // comment quotes the full received text.
    for (const Kind &k : kinds) {
        if (!(m->flags & k.flag)) continue;
        if (!mediaTest(k.test, bare)) {
            StrStore comment(k.before);
            comment << contentType << k.after;
            updateLinkArrayFromDLL_CheckMediaType_Bad(m, comment);
        }
        return;
    }
}

void KyDocuments::updateLinkArrayFromDLL_CheckMediaType_Bad(EditorLinkStore_Main *m, const StrStore &comment)
{
    if (!m) return;
    if (comment.isNotEmpty())
        m->checkComment = std::make_unique<StrStore>(comment);
    else
        m->checkComment.reset();
    // A record without a support store keeps its old status text; comment and status type change
    // either way.
    if (m->support) m->setStatusString(Main::STATUS_CHECK_MEDIA_TYPE);
    m->statusType = LINKSTATUS_BAD;
}

// ---------------------------------------------------------------------------
// base address, credentials, cache reset

const StrStore *KyDocuments::get_basehref(fileinfoclass &doc)
{
    // The sources are tried in order: a fixed base, the result's own "basehref", the stored base
    // of a DOC_WB_SOURCE document, the redirect target, the requested URL and the local file name.
    // Null means that there is none.
    if (doc.docFlags & fileinfoclass::DOC_BASEHREF_SET) return &doc.basehref;
    if (doc.resultHandle >= 0 && KyEngine::isBound()) {
        const int64_t index = KyEngine::PMQGetInteger4EZW(doc.resultHandle, QVE_RES_ARRAY_INDEX, u"basehref");
        if (index >= 0) {
            // The answer lives in the document's string buffer and is valid only until that buffer
            // is used again; callers that keep it must copy it.
            doc.stringBuffer = KyEngine::PMQGetString4W(doc.resultHandle, QVE_RES_ARRAY_TEXT, index, 0);
            doc.stringBuffer.replaceCharacterReferences();
            return &doc.stringBuffer;
        }
    }
    if (doc.docFlags & fileinfoclass::DOC_WB_SOURCE) return &doc.basehref;
    if (doc.requestDescriptor) {
        const fileinfoextraclass &r = *doc.requestDescriptor;
        if ((r.flags & fileinfoextraclass::FLAG_REDIRECTED) && r.redirectLocation.isNotEmpty())
            return &r.redirectLocation;
        if (r.url.isNotEmpty()) return &r.url;
    }
    return doc.isFile ? &doc.rawFileName : nullptr;
}

void KyDocuments::set_basehref(fileinfoclass &doc, const char16_t *text, bool fix)
{
    if (doc.docFlags & fileinfoclass::DOC_BASEHREF_SET) return;
    // The bit is set whatever the text is, so fixing a null or empty text fixes an empty base, and
    // later calls return at once.
    if (fix) doc.docFlags |= fileinfoclass::DOC_BASEHREF_SET;
    StrStore value(text ? text : u"");
    if (value.length() >= 4 && value.beginsWithNoCase(u"res:", 4)) {
        doc.basehref.reset();
    } else if (value.length() >= 5 && value.beginsWithNoCase(u"file:", 5) && KyURL::createPathFromUrl(value)) {
        // A local document's base is its local path.
        doc.basehref = value;
    } else {
        doc.basehref = value;
    }
}

bool KyDocuments::useUsernamePassword(const char16_t *documentUrl, const StrStore &link)
{
    // The same rule that buildOccurrence applies, for callers that have no built array. The base
    // is computed anew on each call.
    return underBase(credentialBase(documentUrl), link);
}

void KyDocuments::reset_ForLinkCacheReset(fileinfoclass &doc)
{
    if (!doc.linkOccurrences) return;
    // Makes the links eligible for checking again. Status and texts are not touched, so the old
    // ones stay visible until the next pull. Records with their status from the result are left
    // out, as no check would renew it.
    for (uint64_t i = 0, n = doc.linkOccurrences->size(); i < n; ++i) {
        EditorLinkStore_Loc *loc = doc.linkOccurrences->at(i);
        if (!loc || !loc->main || loc->main->statusInResult) continue;
        // A link without an address stays out of the queue.
        loc->main->settled = false;
        if (loc->main->flags & Main::FLAG_NO_ABSOLUTE_URL) continue;
        loc->main->flags &= ~Main::FLAG_QUEUED;
    }
}

void KyDocuments::reset_ForLinkCacheReset(fileinfoclass::List *list)
{
    if (!list) return;
    for (uint64_t i = 0, n = list->size(); i < n; ++i)
        if (fileinfoclass *d = list->at(i)) KyDocuments::reset_ForLinkCacheReset(*d);
}

int32_t KyDocuments::buildLinkArray(fileinfoclass &doc)
{
    const StrStore *base = get_basehref(doc);
    if (base != &doc.basehref) {
        // The base may lie in the document's string buffer or its descriptor, so the text is
        // copied before basehref is overwritten. With no base at all basehref becomes empty, and
        // createLinkArray then treats the base as not given.
        const StrStore copy = base ? *base : StrStore();
        doc.basehref = copy;
    }
    return createLinkArray(int32_t(doc.resultHandle), &doc.linkOccurrences, nullptr, doc.linkSupport,
                           doc.requestDescriptor, &doc.linkCount, doc.basehref.c_str());
}
