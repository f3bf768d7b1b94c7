#pragma once
// Link records of a validated document (and of a batch job's targets).
//
// EditorLinkStore_Main describes one link: the absolute URL the engine
// computed, the link as written, the request data a check must send and the
// check's result.  EditorLinkStore_Loc is one occurrence of a link in the
// document and points to its record.  Texts many records share (agents,
// link types, status texts, media types) are interned in the four tables of
// one EditorLinkStoreSupport, which must outlive every record pointing into
// it.  Passwords are wiped when a record frees them and never appear in any
// text the records produce.  Record fields are not locked: one thread owns an
// array at a time; the interning tables lock themselves.
#include <cstdint>
#include <memory>

#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"

class VariableStore;
class EditorLinkStoreSupport;

// Link status (statusType).
enum EditorLinkStatus : int8_t {
    LINKSTATUS_UNKNOWN = -1, // counted with "not checked"
    LINKSTATUS_NONE = 0,     // counted nowhere
    LINKSTATUS_NOT_CHECKED = 1,
    LINKSTATUS_GOOD = 2,
    LINKSTATUS_BAD = 3,
    LINKSTATUS_WARNING = 4,
};

class EditorLinkStore_Main {
public:
    // --- flags -----------------------------------------------------------------
    static constexpr uint32_t FLAG_QUEUED = 0x1;
    static constexpr uint32_t FLAG_CREDENTIALS = 0x2;
    static constexpr uint32_t FLAG_EXPECT_CSS = 0x4;
    static constexpr uint32_t FLAG_EXPECT_JAVASCRIPT = 0x8;
    static constexpr uint32_t FLAG_CAN_CHECK = 0x10; // set by a batch job's filters
    static constexpr uint32_t FLAG_NO_ABSOLUTE_URL = 0x20;
    static constexpr uint32_t FLAG_FINAL = 0x40;
    static constexpr uint32_t FLAG_EXPECT_IMAGE = 0x80;
    static constexpr uint32_t FLAG_EXPECT_AUDIO = 0x100;
    static constexpr uint32_t FLAG_EXPECT_VIDEO = 0x200;
    static constexpr uint32_t FLAG_EXPECT_XML = 0x2000;
    static constexpr uint32_t FLAG_EXPECT_PNG = 0x4000;
    static constexpr uint32_t FLAG_DNS_PREFETCH = 0x8000;
    static constexpr uint32_t FLAG_EXPECT_FONT = 0x10000;
    static constexpr uint32_t FLAG_EXPECT_JSON = 0x20000;
    static constexpr uint32_t FLAG_NO_FOLLOW = 0x40000;
    static constexpr uint32_t FLAGS_EXPECTED_KIND = FLAG_EXPECT_CSS | FLAG_EXPECT_JAVASCRIPT | FLAG_EXPECT_IMAGE |
                                                    FLAG_EXPECT_AUDIO | FLAG_EXPECT_VIDEO | FLAG_EXPECT_XML |
                                                    FLAG_EXPECT_PNG | FLAG_EXPECT_FONT | FLAG_EXPECT_JSON;

    // Shown texts and placeholders.
    static constexpr const char16_t *NOT_AVAILABLE_LINK = u"(NA)";
    static constexpr const char16_t *ERROR_COMPUTING_PATH = u"[error computing path]";
    static constexpr const char16_t *STATUS_NOT_CHECKED = u"[not checked]";
    static constexpr const char16_t *STATUS_NO_ABS_PATH = u"Can't compute abs path";
    static constexpr const char16_t *STATUS_CHECK_MEDIA_TYPE = u"Check Media Type";
    static constexpr const char16_t *TYPE_NOT_AVAILABLE = u"[not available]";

    // --- fields, in order ------------------------------------------------------
    StrStore link;
    std::unique_ptr<StrStore> userName;
    std::unique_ptr<StrStore> password; // wiped when freed
    std::unique_ptr<StrStore> actualLink;
    std::unique_ptr<StrStore> checkComment;
    std::unique_ptr<StrStore> contentTypeString;
    std::unique_ptr<StrStore> acceptLanguage;
    std::unique_ptr<StrStore> linkComment;
    std::unique_ptr<StrStore> checkKey;
    const StrStore *expectedMediaType = nullptr; // interned in support->mediaTypes
    const StrStore *agent = nullptr;             // interned in support->agents
    const StrStore *statusString = nullptr;      // interned in support->statusStrings
    const StrStore *linkType = nullptr;          // interned in support->linkTypes
    EditorLinkStoreSupport *support = nullptr;
    StrStore *decodedLink = nullptr; // owned unless it is &link
    std::unique_ptr<StrStore> localPath;
    std::unique_ptr<VariableStore> linkVars;
    int64_t numBytes = 0;
    int32_t responseTime = -1;
    uint32_t flags = 0;
    int8_t statusType = LINKSTATUS_NOT_CHECKED;
    bool statusInResult = false;
    // Set by a pull while a check runs when the engine's result can no longer
    // change before a cache reset; every other pull clears it.
    bool settled = false;

    EditorLinkStore_Main();
    ~EditorLinkStore_Main();
    EditorLinkStore_Main(const EditorLinkStore_Main &) = delete;
    EditorLinkStore_Main &operator=(const EditorLinkStore_Main &) = delete;

    const StrStore &getLink() const { return link; }
    const char16_t *getActualLink() const { return actualLink ? actualLink->c_str() : nullptr; }
    const char16_t *getStatusString() const { return statusString ? statusString->c_str() : nullptr; }
    const StrStore *getLinkType() const { return linkType; }
    int64_t getNumBytes() const { return numBytes; }
    const StrStore *getContentTypeString() const { return contentTypeString.get(); }
    bool isBad() const { return statusType == LINKSTATUS_BAD; }
    bool isScheme_file() const;
    bool isNoFollow() const { return (flags & FLAG_NO_FOLLOW) != 0; }
    bool decodedLinkIsLink() const { return decodedLink == &link; }

    // The agent a check sends: a string "useragent" of linkVars, else agent.
    const char16_t *getAgent_ForLinkCheck() const;
    // The check comment and the link comment joined.
    void getComment_Total(StrStore &out) const;
    // Stores the decoded absolute URL and derives localPath from a "file:" one.
    void setAbsDecoded(const KyStuff::StringBase &decoded);
    // Sets link; an internal error while decodedLink refers to it.
    void setLink(const KyStuff::StringBase &text);
    // Moves the value into linkVars (created when missing); null frees linkVars.
    void setVars_LinkCheck_Move(VariableStore *value);
    void shrink_to_fit();
    // Sets the status text, interned in the support's statusStrings.
    void setStatusString(const char16_t *text);

    static int sortFunction(const EditorLinkStore_Main *a, const EditorLinkStore_Main *b);
    // The PointerArrayManagerT comparison form.
    static int sortFunctionQsort(const void *a, const void *b);
};

class EditorLinkStore_Loc {
public:
    EditorLinkStore_Main *main = nullptr;
    uint64_t line = 0;
    uint64_t character = 0;
    bool ownsMain = true;

    EditorLinkStore_Loc() = default;
    explicit EditorLinkStore_Loc(EditorLinkStore_Main *record) : main(record) {}
    ~EditorLinkStore_Loc();
    EditorLinkStore_Loc(const EditorLinkStore_Loc &) = delete;
    EditorLinkStore_Loc &operator=(const EditorLinkStore_Loc &) = delete;
};

class EditorLinkStoreSupport {
public:
    StringArrayStoreEx agents;
    StringArrayStoreEx linkTypes;
    StringArrayStoreEx statusStrings;
    StringArrayStoreEx mediaTypes;
    // Members are destroyed in reverse order: mediaTypes first, agents last.
};

using EditorLinkLocArray = PointerArrayManagerExT<EditorLinkStore_Loc>;
using EditorLinkMainArray = PointerArrayManagerExT<EditorLinkStore_Main>;

// The six link counters of a link array (its options store).
enum EditorLinkCounter : uint64_t {
    LINKCOUNTER_BUILT = 0,
    LINKCOUNTER_GOOD = 1,
    LINKCOUNTER_BAD = 2,
    LINKCOUNTER_NOT_CHECKED = 3,
    LINKCOUNTER_COUNTED = 4,
    LINKCOUNTER_WARNING = 5,
    LINKCOUNTER_COUNT = 6,
};

// updateLinkArray flag of the pulls while a check runs: a settled record is
// not read again (the engine keeps such a result until its cache is cleared).
constexpr unsigned LINKUPDATE_WHILE_CHECKING = 0x100;
