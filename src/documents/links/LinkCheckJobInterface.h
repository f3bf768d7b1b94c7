#pragma once
// LinkCheckJobInterface: what the link records and the link check need of a
// batch job.  The batch checker (src/batchwizard) implements it; the link
// code below it sees only this interface, so the documents layer never
// reaches up.  A job is called from the job's worker thread while it builds
// and checks the link arrays of its targets, so implementations must not
// touch widgets from these calls.
#include <cstdint>

#include "base/strings/StrStore.h"

class EditorLinkStore_Main;

// One stored credential entry of a job: sent for every link under `path`
// (an empty path matches every link).  The password is wiped when freed.
struct BatchWizardAuthInfo {
    StrStore path;
    StrStore userName;
    StrStore password;

    BatchWizardAuthInfo() = default;
    BatchWizardAuthInfo(const BatchWizardAuthInfo &) = delete;
    BatchWizardAuthInfo &operator=(const BatchWizardAuthInfo &) = delete;
    ~BatchWizardAuthInfo();
};

class LinkCheckJobInterface {
public:
    // batch2 option word: the current list options of the batch checker.
    static constexpr uint32_t BATCH2_NO_LINK_MEDIA_TYPE_CHECK = 0x10000;
    // Verbosity level of the link check's progress lines.
    static constexpr int PROGRESS_VERBOSE = 3;
    // progress_AddLine flag: the line is an informational line.
    static constexpr unsigned PROGRESS_LINE_INFO = 1;

    virtual ~LinkCheckJobInterface() = default;

    // True when the job's link filters (include/exclude lists and the script's
    // "onLinkCanLinkCheck") allow checking the link.  When allowed the
    // implementation sets the record's flag EditorLinkStore_Main::FLAG_CAN_CHECK
    // and may move script variables into its linkVars
    // (EditorLinkStore_Main::setVars_LinkCheck_Move).
    virtual bool canLinkCheck(EditorLinkStore_Main *link) = 0;

    // The first stored credential entry that covers the record's link; null
    // for none.  The batch job matches origin and path, not bare text, so a
    // host whose name merely begins with a stored one gets no credentials.
    // The entry stays owned by the job and valid while the job lives.
    virtual const BatchWizardAuthInfo *getAuthInfoForLink(const EditorLinkStore_Main *link) = 0;

    virtual bool displayProgressLineVerbosity(int level) = 0;
    virtual void progress_AddLine(int level, const char16_t *text, unsigned flags) = 0;

    // The batch checker's current list options (batch2).
    virtual uint32_t batch2() const = 0;
    bool isLinkMediaTypeCheckDisabled() const { return (batch2() & BATCH2_NO_LINK_MEDIA_TYPE_CHECK) != 0; }
};
