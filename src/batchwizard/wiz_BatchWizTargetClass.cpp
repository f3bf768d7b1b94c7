// The target record: construction, copying, accessors and ordering.
#include "batchwizard/wiz_BatchWizTargetClass.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "app/BatchWizClass.h"
#include "app/engine/KyEngineCalls.h"
#include "base/helpers/PathProcessorW.h"
#include "base/strings/KyException.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "base/url/KyURL.h"
#include "base/xml/KyNodeClass.h"
#include "batchwizard/wiz_BatchReport.h"
#include "documents/fileinfoextraclass.h"
#include "platform/KyCrt.h"

// Builds target records from plain text, a web request, a followed link or another target, and
// gives each its own identifier. The factories set the kind bit and the request, and those two
// then steer the text forms, the limit texts and the place in a sorted list. Limit strings are
// shared pointers into interned tables, so records pass them on without copying text. Single and
// batch insertion both follow sortFunctionAux. The batch sort works from compact keys that must
// rank targets exactly as that function does, so the two have to change together.
const StrStore BatchWizTargetClass::empty_str;
std::atomic<uint64_t> BatchWizTargetClass::s_nextId{1};

namespace {

// An empty path answers false before the disk is asked.
bool folderExists(const StrStore &path) { return path.isNotEmpty() && QFileInfo(toQString(path)).isDir(); }

// The empty test comes first because the index length minus one would wrap around on an empty
// text.
bool endsWithSeparator(const StrStore &s) { return s.isNotEmpty() && s.c_str()[s.length() - 1] == u'/'; }
} // namespace

// ---- row record -----------------------------------------------------------------------

batchwiztargetextraclass::batchwiztargetextraclass() = default;
batchwiztargetextraclass::~batchwiztargetextraclass() = default;

batchwiztargetextraclass &batchwiztargetextraclass::operator=(const batchwiztargetextraclass &other)
{
    imageIndex = other.imageIndex;
    imageIndexKnown = other.imageIndexKnown;
    return *this;
}

// ---- construction ----------------------------------------------------------------------

BatchWizTargetClass::BatchWizTargetClass(LinkCheckJobInterface *job) : Job(job)
{
    // A per-run counter, not an address: identifiers never repeat within a run
    // and say nothing about memory.
    // Made in one block: lists of millions of targets feel each allocation.
    char16_t digits[24];
    size_t at = std::size(digits);
    // The digits are written from the end of the buffer backwards, so 12 is stored as 2, then 1,
    // then the p, and reads p12. The test on the position forces one digit even for zero. A 64-bit
    // number has at most 20 digits, so with the prefix it fits in the 24 units.
    for (uint64_t id = s_nextId.fetch_add(1, std::memory_order_relaxed); at == std::size(digits) || id; id /= 10)
        digits[--at] = char16_t(u'0' + id % 10);
    digits[--at] = u'p';
    IdText.setStringAndStringLength_NoTerminatingNull(digits + at, std::size(digits) - at);
}

BatchWizTargetClass::~BatchWizTargetClass()
{
    if (Request) {
        TargetState |= STATE_RELEASED;
        // The received file on disk lasts no longer than its target: whoever still needs its
        // content must read it before the target is deleted.
        if (Request->receiveFile.isNotEmpty()) QFile::remove(toQString(Request->receiveFile));
    }
    // Handles start at -1 and 0 counts as a real one, hence the test for zero or more rather than
    // for nonzero.
    if (ResultHandle >= 0) KyEngineCalls::freeAndResetHandle(ResultHandle, 0);
    if (JobHandle >= 0) KyEngineCalls::freeAndResetHandle(JobHandle, 0);
}

int32_t BatchWizTargetClass::listOptionFlags()
{
    return BatchWizClass::batch2 ? BatchWizClass::batch2->optionflags : batchwizclass2::OPT_IGNORE_QUERY;
}

// Null stands for the global default and passes through as null. With defaultGivesNull the text
// "(default)" means the same. Any other text comes back as the table's own entry, which the target
// points to and must not free.
const StrStore *BatchWizTargetClass::intern(StringArrayStoreEx &table, const StrStore *text, bool defaultGivesNull)
{
    if (!text) return nullptr;
    if (defaultGivesNull && text->matchCase(u"(default)")) return nullptr;
    return table.getOrAdd(*text);
}

// Takes over a ready request and makes a URL target of it. A null request gives no target, and the
// caller owns the raw pointer returned.
BatchWizTargetClass *BatchWizTargetClass::getNewTarget(LinkCheckJobInterface *job,
                                                       std::unique_ptr<fileinfoextraclass> request, unsigned flags)
{
    if (!request) return nullptr;
    auto t = std::make_unique<BatchWizTargetClass>(job);
    // The address has to be read before the request is moved into the target, since the move
    // leaves the local pointer null.
    t->Target = request->url;
    t->TargetFlags |= FLAG_URL;
    t->Request = std::move(request);
    if (!(flags & NEW_NO_ROW)) t->ListViewData = std::make_unique<batchwiztargetextraclass>();
    return t.release();
}

// The creation flags are tested in a fixed order (link, path, file, folder, URL) and the first
// match decides, so at most one kind bit is set even when several flags are passed. With none of
// them the target has no kind. The unique_ptr holds the record until release, so an exception on
// the way does not leak it.
BatchWizTargetClass *BatchWizTargetClass::getNewTarget(LinkCheckJobInterface *job, const char16_t *text,
                                                       BatchWizTargetClass *parent, unsigned flags)
{
    if (!text) return nullptr;
    // A link takes its limits, follow bits and referrer from its parent, which is dereferenced
    // without further tests below.
    if ((flags & NEW_LINK) && !parent) return nullptr;
    auto t = std::make_unique<BatchWizTargetClass>(job);
    if (!(flags & NEW_NO_ROW)) t->ListViewData = std::make_unique<batchwiztargetextraclass>();
    if (flags & NEW_LINK) {
        StrStore cut;
        // The query is cut from the text that has already lost its fragment: page?a=1#top becomes
        // page?a=1 and then page. Without the option just the fragment goes, and page?a=1 and
        // page?a=2 stay two different targets.
        if (listOptionFlags() & batchwizclass2::OPT_IGNORE_QUERY) {
            StrStore noFragment;
            PathProcessorW::getPathMinusAnchor(noFragment, text);
            PathProcessorW::getPathMinusQuery(cut, noFragment.c_str());
        } else {
            PathProcessorW::getPathMinusAnchor(cut, text);
        }
        t->Target = cut;
        // A plain pointer that the destructor leaves alone: the parent must outlive its links, as
        // appendParentInfo reads it later.
        t->Parent = parent;
        t->copyFrom2(*parent, COPY_LIMITS | COPY_FOLLOW_BITS);
        // The kind of a link follows from its scheme, not from the creation flags. The limits were
        // copied before this, so they apply to local links as well.
        if (t->Target.beginsWithNoCase(u"http:", 5) || t->Target.beginsWithNoCase(u"https:", 6)) {
            t->TargetFlags |= FLAG_URL;
            t->Request = std::make_unique<fileinfoextraclass>();
            // A parent read from disk has no request; its links then start with a fresh one.
            if (parent->Request) {
                t->Request->copyFrom(parent->Request.get(), fileinfoextraclass::COPY_AGENT_OPTIONS);
                // The mask lets just these two bits through, so this line does not hand on other
                // parent flags such as FLAG_SEND_CREDENTIALS.
                t->Request->flags |= parent->Request->flags &
                                     (fileinfoextraclass::FLAG_HTTP10 | fileinfoextraclass::FLAG_NO_ENGINE_COOKIES);
            }
            // After a redirect the link was found on the page at the new address, so that address
            // is sent as the referrer, not the one first asked for.
            StrStore referrer;
            parent->getFullTarget_WithRedirect(referrer);
            t->Request->referrerURL = referrer;
            t->Request->url = t->Target;
            t->Request->flags |= fileinfoextraclass::FLAG_QUIET;
        } else {
            // A "file:" link names a local path.
            if (t->Target.beginsWithNoCase(u"file:", 5)) KyURL::createPathFromUrl(t->Target);
            // The test follows the file: conversion because it works on a path, not on a URL.
            // Where it fails, the target is still returned but has no kind bit, and kindRank
            // places it before all other kinds.
            if (PathProcessorW::isFileOrDir(t->Target.c_str(), PathProcessorW::PATH_MODE))
                t->TargetFlags |= endsWithSeparator(t->Target) || folderExists(t->Target) ? FLAG_FOLDER : FLAG_FILE;
        }
        return t.release();
    }
    t->Target = text;
    if (flags & NEW_PATH) {
        // Whatever is not an existing folder counts as a file, including a path that does not
        // exist at all.
        t->TargetFlags |= folderExists(t->Target) ? FLAG_FOLDER : FLAG_FILE;
    } else if (flags & NEW_FILE) {
        t->TargetFlags |= FLAG_FILE;
    } else if (flags & NEW_FOLDER) {
        t->TargetFlags |= FLAG_FOLDER;
        if (flags & NEW_SUBFOLDERS) t->TargetFlags |= FLAG_SUBFOLDERS;
    } else if (flags & NEW_URL) {
        t->TargetFlags |= FLAG_URL;
        t->Request = std::make_unique<fileinfoextraclass>();
        t->Request->url = t->Target;
        t->Request->flags |= fileinfoextraclass::FLAG_QUIET;
    }
    return t.release();
}

// Makes a new record with its own identifier and with this one as its parent. Counts, flags,
// limits and the document pointer come along; the engine handles, found links, stored errors and
// cached folder do not, so the two records do not free the same handle.
BatchWizTargetClass *BatchWizTargetClass::newTargetFrom(unsigned flags) const
{
    auto t = std::make_unique<BatchWizTargetClass>(Job);
    t->Target = Target;
    t->ErrorCount = ErrorCount;
    t->WarningCount = WarningCount;
    t->HiddenWarningCount = HiddenWarningCount;
    t->BadLinkCount = BadLinkCount;
    t->Type4LinkCount = Type4LinkCount;
    t->MessageCount = MessageCount;
    t->Count6020 = Count6020;
    t->TargetFlags = TargetFlags;
    // An atomic cannot be copied as a whole, so its value is loaded and stored. Bits that a worker
    // adds to the source after this point are missing from the new target.
    t->TargetState = TargetState.load();
    t->copyFrom2(*this, COPY_LIMITS);
    // The cast is needed because Parent is not const. As with links, the source must outlive the
    // target made from it.
    t->Parent = const_cast<BatchWizTargetClass *>(this);
    t->Document = Document;
    if (Request) {
        t->Request = std::make_unique<fileinfoextraclass>();
        *t->Request = *Request;
        t->Request->flags |= fileinfoextraclass::FLAG_QUIET;
    }
    // The row's assignment leaves out the saved element, so the new row has an icon but no node.
    if (!(flags & FROM_NO_ROW) && ListViewData) {
        t->ListViewData = std::make_unique<batchwiztargetextraclass>();
        *t->ListViewData = *ListViewData;
    }
    if ((flags & FROM_NORMALIZE) && isURL()) {
        StrStore normal;
        // When the address cannot be serialised, the target keeps its text as it was. On success
        // the request's address changes with it, so the two stay equal.
        if (KyURL::serialize(normal, t->Target.c_str())) {
            t->Target = normal;
            if (t->Request) t->Request->url = normal;
        }
    }
    return t.release();
}

// The limit strings are copied as pointers, which works because they live in the shared tables and
// not in the source target.
void BatchWizTargetClass::copyFrom2(const BatchWizTargetClass &source, unsigned flags)
{
    if (flags & COPY_LIMITS) {
        DaysLimit = source.DaysLimit;
        DepthLimit = source.DepthLimit;
        FLLimitTo = source.FLLimitTo;
        FLExtensions = source.FLExtensions;
        FLExtNoFollow = source.FLExtNoFollow;
        FLMimeTypes = source.FLMimeTypes;
    }
    // The bits are added with an or, so a follow or subfolders bit that this target already has is
    // kept even when the source lacks it.
    if (flags & COPY_FOLLOW_BITS) TargetFlags |= source.TargetFlags & (FLAG_FOLLOW_LINKS | FLAG_SUBFOLDERS);
}

// ---- text accessors ----------------------------------------------------------------------

StrStore &BatchWizTargetClass::getFullTarget(StrStore &out) const
{
    out.reset();
    if (Document) {
        // The name read when the job took the document: this runs off the GUI thread.
        if (DocumentTaken) out = DocumentTaken->name;
        // This covers both a document with an empty name and one whose details have not been
        // taken.
        if (out.isEmpty()) out = u"[Untitled]";
        return out;
    }
    out = Target;
    return out;
}

StrStore &BatchWizTargetClass::getFullTarget_WithRedirect(StrStore &out) const
{
    out.reset();
    out = Request && Request->redirectLocation.isNotEmpty() ? Request->redirectLocation : Target;
    return out;
}

// The folder is worked out on the first call and kept. setString drops the kept text when the
// target changes; other code that writes Target after a call must reset FolderCache too, or the
// old folder is returned. As the first call writes the cache, two threads must not make it at
// once.
StrStore &BatchWizTargetClass::getFileFolder(StrStore &out)
{
    out.reset();
    if (Document) return out;
    if (!FolderCache) {
        FolderCache = std::make_unique<StrStore>(Target);
        FolderCache->chopLastFileOrDir(1);
    }
    out = *FolderCache;
    return out;
}

void BatchWizTargetClass::appendParentInfo(StrStore &out) const
{
    if (!Parent) return;
    // The space separates the sentence from text already there; an empty out gets no leading
    // space.
    if (out.isNotEmpty()) out << u' ';
    StrStore full, hidden;
    Parent->getFullTarget(full);
    out << u"The original (root) target is \"" << BatchReport::shownAddress(full, hidden) << u"\".";
}

bool BatchWizTargetClass::sendsCredentials() const
{
    return Request && (Request->flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS);
}

// Gives letters for narrow use or words for reading, in the same order. A folder with subfolders
// that follows links gives DIL, and a URL with post data and credentials gives UOP. An open
// document gives an empty text.
StrStore &BatchWizTargetClass::getFlagsString(StrStore &out, unsigned mode) const
{
    out.reset();
    if (Document) return out;
    const bool words = mode & FLAGS_WORDS;
    auto put = [&](const char16_t *word, const char16_t *letter) {
        if (words)
            out.append_WithComma(word);
        else
            out << letter;
    };
    if (TargetFlags & FLAG_FILE) put(u"File", u"F");
    if (TargetFlags & FLAG_FOLDER) {
        if (words)
            out.append_WithComma(TargetFlags & FLAG_SUBFOLDERS ? u"Folder + Subfolders" : u"Folder");
        else
            out << (TargetFlags & FLAG_SUBFOLDERS ? u"DI" : u"D");
    }
    if (TargetFlags & FLAG_URL) {
        put(u"URL", u"U");
        if (Request && Request->postData) put(u"POST", u"O");
        if (sendsCredentials()) put(u"Password", u"P");
    }
    if (TargetFlags & FLAG_FOLLOW_LINKS) put(u"Follow Links", u"L");
    if (TargetFlags & FLAG_NEVER_VALIDATE) put(u"Never Validate", u"N");
    return out;
}

// The order of the tests below decides when several bits are passed, and it is not the numeric
// order: STR_PROCESS has a low value but is tested near the end. A selector without a match gives
// an empty text.
StrStore &BatchWizTargetClass::getStringAux(StrStore &out, unsigned s)
{
    out.reset();
    if (s & STR_SHORT_NAME) {
        if (Document) return out;
        if (isURL()) {
            PathProcessorW::getFileNameFromURL(out, Target.c_str());
            // An address without a file name part is shown whole, which is why the length is
            // limited afterwards.
            if (out.isEmpty()) out = Target;
            out.limitText(80);
        } else {
            PathProcessorW::getFileNameFromPath(out, Target.c_str(), false);
        }
        return out;
    }
    if (s & STR_FLAGS) return getFlagsString(out, FLAGS_WORDS);
    if (s & STR_RESULTS) {
        // A negative error count means the target has not run, so the column stays empty instead
        // of showing zeros.
        if (Document || ErrorCount < 0) return out;
        // Each number is held between 0 and 99 to keep the column two digits wide. With 120
        // errors, 3 warnings, no bad links and a message count of -1 the text is 99e,03w,00b,00m.
        auto cap = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, 99)); };
        out = kycrt::format(u"%02de,%02dw,%02db,%02dm",
                            {cap(ErrorCount), cap(WarningCount), cap(BadLinkCount), cap(MessageCount)})
                  .c_str();
        return out;
    }
    if (s & (STR_FULL | STR_FULL2)) return getFullTarget(out);
    if (s & STR_FOLDER) return getFileFolder(out);
    if (s & STR_AGENT) {
        if (Request && Request->agent) out = *Request->agent;
        return out;
    }
    if (s & STR_USERNAME) {
        if (Request) out = Request->getUsername();
        return out;
    }
    if (s & STR_PASSWORD) {
        if (Request) out = Request->getPassword();
        return out;
    }
    if (s & STR_LIMIT_TO) {
        if (FLLimitTo && FLLimitTo->isNotEmpty()) out = *FLLimitTo;
        return out;
    }
    if (s & STR_DEBUG) {
        out << u"target: \"" << Target << u"\", flags: " << uint64_t(TargetFlags) << u", flags2: "
            << uint64_t(TargetState);
        return out;
    }
    if (s & STR_LANGUAGE) {
        if (Request) out = Request->acceptLanguage;
        return out;
    }
    if (s & STR_PROCESS) {
        if (!Document) out = TargetFlags & FLAG_PROCESS ? u"Yes" : u"No";
        return out;
    }
    return out;
}

// Several selectors may be combined in one call. Null text has a meaning for the limit alone,
// where it restores the global default; for the others it changes nothing.
void BatchWizTargetClass::setString(const char16_t *text, unsigned s)
{
    if (s & SET_LIMIT_TO) FLLimitTo = text ? mfllimitto.getOrAdd(text) : nullptr;
    if (!text) return;
    if (s & SET_TARGET) {
        // An equal text keeps the cached folder and the known icon. A new one drops both, since
        // they were derived from the old target.
        if (!Target.matchCase(text)) {
            Target = text;
            FolderCache.reset();
            if (ListViewData) ListViewData->imageIndexKnown = false;
        }
        // Written even when the target text did not change, so a request whose address had drifted
        // is brought back in line.
        if (Request) Request->url = Target;
    }
    if ((s & SET_AGENT) && Request) Request->setAgent(StrStore(text));
    if ((s & SET_USERNAME) && Request && !Request->getUsername().matchCase(text)) Request->setUsername(StrStore(text));
    if ((s & SET_PASSWORD) && Request && !Request->getPassword().matchCase(text)) Request->setPassword(StrStore(text));
    // An empty error text is ignored, so it does not create a store for nothing.
    if ((s & SET_ERROR) && text[0]) {
        if (!TargetErrors) TargetErrors = std::make_unique<ErrorStore2>();
        TargetErrors->add(ErrorTargetText, text);
    }
    if ((s & SET_LANGUAGE) && Request) Request->acceptLanguage = text;
}

// Gives the folder in which link following stays by default, by resolving "./" against the target
// or the given text. A target without a kind gives an empty text, which callers have to test for.
StrStore &BatchWizTargetClass::getDefaultLimitToText(StrStore &out, const char16_t *text) const
{
    out.reset();
    const char16_t *base = text ? text : Target.c_str();
    using P = PathProcessorW;
    if (TargetFlags & FLAG_URL) {
        P::getAbsolutePathFromRelative(out, base, u"./", P::URL_MODE | P::ABS_BASE_IS_FILE);
        // Dropping the scheme and putting "*:" in front makes one limit fit both schemes: http:
        // followed by //h/d/ and https: followed by //h/d/ both become *://h/d/. The numbers 5 and
        // 6 are the lengths of the schemes with their colon.
        if (out.beginsWithNoCase(u"http:", 5)) {
            StrStore rest(out.c_str() + 5);
            out = u"*:";
            out << rest;
        } else if (out.beginsWithNoCase(u"https:", 6)) {
            StrStore rest(out.c_str() + 6);
            out = u"*:";
            out << rest;
        }
    } else if (TargetFlags & FLAG_FILE) {
        P::getAbsolutePathFromRelative(out, base, u"./", P::PATH_MODE | P::ABS_BASE_IS_FILE);
    } else if (TargetFlags & FLAG_FOLDER) {
        // A folder is itself the base, so ABS_BASE_IS_FILE is left out here; with it the last
        // folder name would be taken for a file name and dropped.
        P::getAbsolutePathFromRelative(out, base, u"./", P::PATH_MODE);
    }
    return out;
}

StrStore &BatchWizTargetClass::getRunLimitToText(StrStore &out) const
{
    if (!(TargetFlags & FLAG_URL)) return getDefaultLimitToText(out);
    out.reset();
    PathProcessorW::getAbsolutePathFromRelative(out, Target.c_str(), u"./",
                                                PathProcessorW::URL_MODE | PathProcessorW::ABS_BASE_IS_FILE);
    return out;
}

// ---- numbers -----------------------------------------------------------------------------

batchwiztargetextraclass &BatchWizTargetClass::row()
{
    // A target made without a row record gets one on first use, which is why getInteger cannot be
    // const.
    if (!ListViewData) ListViewData = std::make_unique<batchwiztargetextraclass>();
    return *ListViewData;
}

// The first matching selector answers. An unknown one gives -1, and so does INT_DEPTH while the
// depth limit has its starting value.
int64_t BatchWizTargetClass::getInteger(unsigned s)
{
    if (s & INT_IMAGE) return row().imageIndex;
    if (s & INT_HAS_ERRORS) return ErrorCount > 0;
    if (s & INT_HAS_WARNINGS) return WarningCount > 0;
    // A count of -1, meaning not run, passes this test just as 0 does, so the answer alone does
    // not show that the target was checked.
    if (s & INT_CLEAN) return ErrorCount <= 0 && WarningCount <= 0;
    if (s & INT_HAS_BAD_LINKS) return BadLinkCount > 0;
    if (s & INT_ALL_CLEAN) return ErrorCount <= 0 && WarningCount <= 0 && BadLinkCount <= 0;
    if (s & INT_SENDS_CREDENTIALS) return sendsCredentials();
    if (s & INT_DEPTH) return DepthLimit;
    return -1;
}

// Selectors may be combined. The list may be null; where it is given, a flag word or depth that
// really changes marks it as unsaved.
void BatchWizTargetClass::setInteger(BatchWizTargetArray *list, int64_t value, unsigned s)
{
    if (s & SETINT_FLAGS) {
        // The value replaces the whole flag word, kind bits included, so the caller must pass
        // every bit that is to stay.
        const auto v = uint32_t(value);
        if (v != TargetFlags && list) list->saved = false;
        TargetFlags = v;
    }
    if ((s & SETINT_CREDENTIALS) && Request) {
        if (value)
            Request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
        else
            Request->flags &= ~fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    }
    if (s & SETINT_DEPTH) {
        // Any negative depth is stored as -1, so -5 and -1 compare as the same setting and do not
        // mark the list as changed.
        const int64_t v = value < -1 ? -1 : value;
        if (v != DepthLimit && list) list->saved = false;
        DepthLimit = v;
    }
}

bool BatchWizTargetClass::setTargetFlag(uint32_t bits, bool on, unsigned flags)
{
    // With several bits given, the answer is true when at least one of them was set before.
    const bool was = (TargetFlags & bits) != 0;
    if (on)
        TargetFlags |= bits;
    else
        TargetFlags &= ~bits;
    // The default limit is filled in when follow-links is switched on by itself, not as part of a
    // larger mask, and a limit the target already has is kept. A target without a kind yields no
    // text and stays on the global default.
    if (on && bits == FLAG_FOLLOW_LINKS && (flags & TF_DEFAULT_LIMIT) && (!FLLimitTo || FLLimitTo->isEmpty())) {
        StrStore limit;
        getDefaultLimitToText(limit);
        if (limit.isNotEmpty()) FLLimitTo = mfllimitto.getOrAdd(limit);
    }
    return was;
}

void BatchWizTargetClass::reset(unsigned flags)
{
    if (flags & (RESET_COUNTS | RESET_RUN)) {
        // The two link counts restart at 0 and the others at -1. moveTo relies on this difference,
        // so a new count has to be given the matching start value here and the matching helper
        // there.
        ErrorCount = WarningCount = HiddenWarningCount = MessageCount = Count6020 = -1;
        BadLinkCount = Type4LinkCount = 0;
    }
    if (flags & RESET_RUN) {
        TargetFlags &= ~(FLAG_PROCESSED | FLAG_DOWNLOAD_STARTED);
        TargetState &= ~STATE_ENGINE_FAILED;
    }
    if (flags & RESET_PROCESS) TargetFlags |= FLAG_PROCESS;
    if (flags & RESET_PROCESSED) TargetFlags &= ~FLAG_PROCESSED;
}

// Adds this target's counts to the other's and clears them here, so a second call finds nothing
// and returns false.
bool BatchWizTargetClass::moveTo(BatchWizTargetClass &other)
{
    bool moved = false;
    auto count = [&](int64_t &from, int64_t &to) {
        if (from < 0) return;
        // A count of -1 is a mark and must not enter the sum: moving 3 onto -1 gives 3, not 2,
        // while moving 3 onto 4 gives 7. Moving 0 onto -1 gives 0, which records a run that found
        // nothing.
        to = to < 0 ? from : to + from;
        from = -1;
        moved = true;
    };
    auto links = [&](int64_t &from, int64_t &to) {
        // Link counts have no mark for "not run", so 0 simply means that there is nothing to move.
        if (from <= 0) return;
        to += from;
        from = 0;
        moved = true;
    };
    count(ErrorCount, other.ErrorCount);
    count(WarningCount, other.WarningCount);
    count(HiddenWarningCount, other.HiddenWarningCount);
    count(Count6020, other.Count6020);
    count(MessageCount, other.MessageCount);
    links(BadLinkCount, other.BadLinkCount);
    links(Type4LinkCount, other.Type4LinkCount);
    return moved;
}

// ---- ordering ------------------------------------------------------------------------------

namespace {
// URL before folder before file; a target without kind first.
int kindRank(uint32_t flags)
{
    if (flags & BatchWizTargetClass::FLAG_URL) return 1;
    if (flags & BatchWizTargetClass::FLAG_FOLDER) return 2;
    if (flags & BatchWizTargetClass::FLAG_FILE) return 3;
    return 0;
}

// Reduces a 64-bit difference to its sign; a plain narrowing to int could lose the upper bits and
// turn a large difference into 0.
int sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Compares unit by unit after lower-casing, and a text that is the beginning of the other ranks
// first.
int compareNoCase(const char16_t *a, size_t na, const char16_t *b, size_t nb)
{
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = kycrt::towlower(a[i]), y = kycrt::towlower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return sign(int64_t(na) - int64_t(nb));
}

int compareCase(const char16_t *a, size_t na, const char16_t *b, size_t nb)
{
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return sign(int64_t(na) - int64_t(nb));
}

int compareCase(const StrStore &a, const StrStore &b)
{
    return compareCase(a.c_str(), a.length(), b.c_str(), b.length());
}

// Length of the folder part: up to the last separator, a trailing one aside.
size_t folderLength(const StrStore &s)
{
    // /a/b.txt gives 3, the length of /a/. The folder /a/b/ also gives 3, because its own trailing
    // separator is set aside first. A single / gives 1, and a name without a separator gives 0.
    size_t n = s.length();
    if (n > 1 && s.c_str()[n - 1] == u'/') --n;
    while (n > 0 && s.c_str()[n - 1] != u'/')
        --n;
    return n;
}

// This and the next three helpers return references, so a missing value refers to the static
// empty_str, which outlives the comparison.
const StrStore &agentOf(const BatchWizTargetClass *t)
{
    return t->Request && t->Request->agent ? *t->Request->agent : BatchWizTargetClass::empty_str;
}
const StrStore &userOf(const BatchWizTargetClass *t)
{
    // sendsCredentials is false without a request, so the pointer is valid when it is used. A user
    // name that is stored but not sent does not make two targets differ.
    return t->sendsCredentials() ? t->Request->getUsername() : BatchWizTargetClass::empty_str;
}
const StrStore &passwordOf(const BatchWizTargetClass *t)
{
    return t->sendsCredentials() ? t->Request->getPassword() : BatchWizTargetClass::empty_str;
}
const StrStore &postOf(const BatchWizTargetClass *t)
{
    return t->Request && t->Request->postData ? *t->Request->postData : BatchWizTargetClass::empty_str;
}
} // namespace

// A strict weak order.  Every key is compared for every pair: a target
// without a request (or not sending credentials) compares as empty values,
// which rank first, so equality is transitive.  Paths compare without case
// first and exactly last, so two paths that differ only in case are two
// targets with a stable place.
int BatchWizTargetClass::sortFunctionAux(const BatchWizTargetClass *a, const BatchWizTargetClass *b, unsigned flags)
{
    // Workers mark targets processed while followed links are sorted in.
    const auto flagWord = [](const BatchWizTargetClass *t) {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(t->TargetFlags)).load(std::memory_order_relaxed);
    };
    // Only the kind bits enter the rank, so a worker setting a processed bit meanwhile does not
    // change the order. The kind itself must stay fixed while the target is in a sorted list.
    const int ka = kindRank(flagWord(a)), kb = kindRank(flagWord(b));
    if (ka != kb) return ka < kb ? -1 : 1;
    const StrStore &ta = a->Target, &tb = b->Target;
    const bool exactLast = !(flags & SORT_NO_CASE);
    if (ka == 2 || ka == 3) {
        int c = compareNoCase(ta.c_str(), folderLength(ta), tb.c_str(), folderLength(tb));
        if (c) return c;
        c = compareNoCase(ta.c_str(), ta.length(), tb.c_str(), tb.length());
        if (c || !exactLast) return c;
        return compareCase(ta, tb);
    }
    // URLs are compared exactly from the start unless case is to be ignored, so two addresses that
    // differ in case are ordered by their units. Targets without a kind take the other branch and
    // use case just to break a tie.
    if (ka == 1 && !(flags & SORT_NO_CASE)) {
        if (const int c = compareCase(ta, tb)) return c;
    } else {
        int c = compareNoCase(ta.c_str(), ta.length(), tb.c_str(), tb.length());
        if (!c && exactLast) c = compareCase(ta, tb);
        if (c) return c;
    }
    if (ka != 1) return 0;
    // Two requests for the same address are different targets when agent, credentials or post data
    // differ, so these decide last.
    if (int c = compareCase(agentOf(a), agentOf(b))) return c;
    if (int c = compareCase(userOf(a), userOf(b))) return c;
    if (int c = compareCase(passwordOf(a), passwordOf(b))) return c;
    return compareCase(postOf(a), postOf(b));
}

// Both pointers lead straight to the targets, not to array slots holding pointers as a qsort
// comparison would get.
int BatchWizTargetClass::sortFunction(const void *key, const void *element)
{
    return sortFunctionAux(static_cast<const BatchWizTargetClass *>(key),
                           static_cast<const BatchWizTargetClass *>(element), 0);
}

int BatchWizTargetClass::sortFunctionCI(const void *key, const void *element)
{
    return sortFunctionAux(static_cast<const BatchWizTargetClass *>(key),
                           static_cast<const BatchWizTargetClass *>(element), SORT_NO_CASE);
}

void BatchWizTargetClass::insertSorted(BatchWizTargetArray &list, BatchWizTargetClass *target)
{
    list.addPointer(target, &sortFunction);
}


namespace {
// The first nine units of a text, lower-cased when asked, packed seven bits
// each so that where two packs differ they order as their texts do: a
// missing unit packs as 0 (below every unit), and a unit from 0x7F up packs
// as 0x7F and ends the pack (the units after it are left to the texts).
uint64_t packHead(const char16_t *p, size_t n, bool fold)
{
    // Nine units of seven bits fill 63 bits of the word. Missing units are shifted in as well, so
    // the first unit sits at the same height in every pack: "a" packs below "ab".
    uint64_t head = 0;
    bool ended = false;
    for (size_t j = 0; j < 9; ++j) {
        uint64_t c = 0;
        if (!ended && j < n) {
            c = fold ? kycrt::towlower(p[j]) : p[j];
            if (c >= 0x7F) {
                c = 0x7F;
                // Two different units above the limit pack alike. If the pack went on, a later
                // unit could decide the order before the real difference was seen; ending it
                // leaves the heads equal and sends the pair to the full comparison.
                ended = true;
            }
        }
        head = (head << 7) | c;
    }
    return head;
}

// A folder of a path, told apart from others without regard to case.
struct FolderText {
    // Borrowed from the target's own text, so no target may change its text while the sort runs.
    const char16_t *text;
    size_t length;
    bool operator==(const FolderText &o) const
    {
        return length == o.length && compareNoCase(text, length, o.text, o.length) == 0;
    }
};
struct FolderHash {
    size_t operator()(const FolderText &f) const
    {
        // The hash lower-cases each unit just as the equality does; otherwise two spellings of one
        // folder could get different hashes and count as two folders.
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < f.length; ++i)
            h = (h ^ kycrt::towlower(f.text[i])) * 1099511628211ull;
        return size_t(h);
    }
};

// Sorts stably in sortFunction order; with tellSame, says for each place
// whether its target equals the one before it.
std::vector<bool> sortTargets(std::vector<BatchWizTargetClass *> &targets, bool tellSame)
{
    // Each target's key is made once: its kind and folder (one word) and the
    // first units of the text it is ordered by, lower-cased where the order
    // ignores case.  Most pairs are told apart by their keys alone, without
    // reaching into the targets, and no copy of the paths is made: a list of
    // millions feels every pass over its memory.
    struct Key {
        uint64_t head;
        uint32_t major; // rank, then the folder's place among the distinct folders
        uint32_t index;
    };
    // The rank is at most 3 and takes the top two bits, which leaves 30 for the folder: a file in
    // the folder at place 5 has 0xC0000005. Comparing this one number therefore compares rank
    // first and folder second.
    constexpr uint32_t kRankShift = 30, kFolderMask = (1u << kRankShift) - 1;
    const size_t count = targets.size();
    std::vector<Key> keys(count);
    // Folders are few beside their files: each distinct folder is ordered
    // once, and keys hold their folders' places instead of their texts.
    std::unordered_map<FolderText, uint32_t, FolderHash> folderIds;
    std::vector<FolderText> folders;
    for (size_t i = 0; i < count; ++i) {
        const BatchWizTargetClass *t = targets[i];
        // Workers may mark targets processed while followed ones are sorted in.
        const uint32_t flags =
            std::atomic_ref<uint32_t>(const_cast<uint32_t &>(t->TargetFlags)).load(std::memory_order_relaxed);
        const uint32_t rank = uint32_t(kindRank(flags));
        const char16_t *p = t->Target.c_str();
        const size_t n = t->Target.length();
        Key &k = keys[i];
        k.index = uint32_t(i);
        k.major = rank << kRankShift;
        if (rank == 2 || rank == 3) {
            const size_t folder = folderLength(t->Target);
            // The number offered is the current size of folders, so a new folder's number is also
            // its index there. A folder already known keeps its first number.
            const auto [it, added] = folderIds.try_emplace(FolderText{p, folder}, uint32_t(folders.size()));
            if (added) folders.push_back(FolderText{p, folder});
            k.major |= it->second;
            // The folder is already covered by the number in major, so the head starts after it
            // and its nine units go to the part that tells files apart.
            k.head = packHead(p + folder, n - folder, true);
        } else {
            // URLs keep their case and targets without a kind are lower-cased, to match the first
            // comparison each gets in sortFunctionAux.
            k.head = packHead(p, n, rank != 1);
        }
    }
    std::vector<uint32_t> byOrder(folders.size());
    std::iota(byOrder.begin(), byOrder.end(), 0u);
    // An unstable sort is enough, since no two entries here are equal without regard to case.
    std::sort(byOrder.begin(), byOrder.end(), [&](uint32_t a, uint32_t b) {
        return compareNoCase(folders[a].text, folders[a].length, folders[b].text, folders[b].length) < 0;
    });
    // Turns the sorted list of folder numbers round: with byOrder 2, 0, 1 folder 2 gets place 0,
    // folder 0 place 1 and folder 1 place 2.
    std::vector<uint32_t> place(folders.size());
    for (uint32_t i = 0; i < byOrder.size(); ++i)
        place[byOrder[i]] = i;
    for (Key &k : keys) {
        const uint32_t rank = k.major >> kRankShift;
        // Until now major held the order in which folders were met, which says nothing about their
        // sorting. All keys have to be rewritten before the first comparison.
        if (rank == 2 || rank == 3) k.major = (rank << kRankShift) | place[k.major & kFolderMask];
    }
    // The order of sortFunctionAux, from the keys.
    const auto compare = [&](const Key &a, const Key &b) {
        if (a.major != b.major) return a.major < b.major ? -1 : 1;
        // Equal heads do not mean equal texts, as they cover nine units at most; the code below
        // then reads the texts themselves.
        if (a.head != b.head) return a.head < b.head ? -1 : 1;
        const uint32_t rank = a.major >> kRankShift;
        const BatchWizTargetClass *ta = targets[a.index], *tb = targets[b.index];
        const StrStore &x = ta->Target, &y = tb->Target;
        if (rank != 1) {
            // Files and folders: the folders are equal, the rest of the paths decides.
            const size_t fx = rank == 2 || rank == 3 ? folderLength(x) : 0;
            const size_t fy = rank == 2 || rank == 3 ? folderLength(y) : 0;
            if (const int c = compareNoCase(x.c_str() + fx, x.length() - fx, y.c_str() + fy, y.length() - fy)) return c;
        }
        // Takes the whole paths, folders included, because two spellings of one folder share a
        // place and their difference in case shows up only here.
        if (const int c = compareCase(x, y)) return c;
        // Equal paths of two URLs: their requests decide.
        return rank == 1 ? BatchWizTargetClass::sortFunctionAux(ta, tb, 0) : 0;
    };
    // Stability keeps equal targets in the order they came in, which insertSortedBatch needs for
    // its newcomers.
    std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) { return compare(a, b) < 0; });
    std::vector<bool> same(tellSame ? count : 0, false);
    std::vector<BatchWizTargetClass *> sorted(count);
    for (size_t i = 0; i < count; ++i) {
        sorted[i] = targets[keys[i].index];
        // The comparison looks targets up by their old index, so the sorted order is built in a
        // second vector and replaces the input after this loop. The first place has nothing before
        // it and stays false.
        if (tellSame && i > 0) same[i] = compare(keys[i - 1], keys[i]) == 0;
    }
    targets = std::move(sorted);
    return same;
}
} // namespace

std::vector<bool> BatchWizTargetClass::sortStable(std::vector<BatchWizTargetClass *> &targets)
{
    return sortTargets(targets, true);
}

// Takes over the targets of the incoming array and leaves that array empty. The list must already
// be in sortFunction order for the merge to hold.
void BatchWizTargetClass::insertSortedBatch(BatchWizTargetArray &list, PointerArrayManagerT<BatchWizTargetClass> &in)
{
    // Sort the newcomers stably, then merge: equal targets keep the order one
    // by one insertion would give them (each new one after the equal ones
    // already there).
    std::vector<BatchWizTargetClass *> add;
    add.reserve(in.size());
    // Empty slots are skipped, so later comparisons can use each pointer without a test.
    for (uint64_t i = 0; i < in.size(); ++i)
        if (BatchWizTargetClass *t = in.at(i)) add.push_back(t);
    // Ownership is switched off while clearing so that the targets, which now go to the list, are
    // not deleted with the array's entries. It is switched on again for later use of the array.
    in.owns = false;
    in.clear();
    in.owns = true;
    if (add.empty()) return;
    auto less = [](const BatchWizTargetClass *x, const BatchWizTargetClass *y) { return sortFunctionAux(x, y, 0) < 0; };
    sortTargets(add, false);
    list.saved = false;
    if (list.size() == 0) {
        // Nothing to merge with (a list being read): no copy of millions of pointers.
        list.reserve(add.size());
        // The pointers are written straight into the list's storage, so room must be reserved
        // first and the count set afterwards by hand.
        std::copy(add.begin(), add.end(), list.items);
        list.inarray = add.size();
        return;
    }
    std::vector<BatchWizTargetClass *> merged;
    merged.reserve(list.size() + add.size());
    std::vector<BatchWizTargetClass *> old(list.items, list.items + list.inarray);
    // On a tie std::merge takes from the first range, so passing the old entries first puts each
    // newcomer after its equals.
    std::merge(old.begin(), old.end(), add.begin(), add.end(), std::back_inserter(merged), less);
    list.reserve(merged.size());
    // Overwrites the list from its first slot; merged holds every old pointer as well as the new
    // ones, so none is lost.
    std::copy(merged.begin(), merged.end(), list.items);
    list.inarray = merged.size();
}
