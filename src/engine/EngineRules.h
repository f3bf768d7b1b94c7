// Rule sets read from the same walk of a page as its tree: SEO, mobile and
// security.  Each rule is a numbered flag (on by default) that the caller can
// switch off by its number; its messages carry that number, so that the
// results can offer to switch it off.  A rule that needs the whole page (a
// title missing, too few words) looks only at pages that are whole documents,
// not at fragments meant to be included in one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/EngineInternal.h"
#include "engine/EngineNesting.h"
#include "engine/EnginePositions.h"

namespace qve {

// The numbered flags of the rules.
enum RuleFlag : int64_t {
    kFlagSeoTitle = 601,
    kFlagSeoDescription = 602,
    kFlagSeoH1 = 603,
    kFlagSeoHeadingLevels = 604,
    kFlagSeoLinkText = 605,
    kFlagSeoWordCount = 606,
    kFlagMobileViewport = 701,
    kFlagMobileZoom = 702,
    kFlagMobileFixedWidth = 703,
    kFlagMobilePlugins = 704,
    kFlagSecurityBlankTarget = 801,
    kFlagSecurityMixedContent = 802,
    kFlagSecurityPasswordForm = 803,
    kFlagSecurityScriptLinks = 804,
};

// Message ids of the rules.
enum RuleMessageId : int64_t {
    kMsgSeoTitleMissing = 19601,
    kMsgSeoTitleEmpty = 19602,
    kMsgSeoTitleLong = 19603,
    kMsgSeoDescriptionMissing = 19604,
    kMsgSeoDescriptionLong = 19605,
    kMsgSeoNoH1 = 19606,
    kMsgSeoSeveralH1 = 19607,
    kMsgSeoHeadingSkipped = 19608,
    kMsgSeoClickHere = 19609,
    kMsgSeoFewWords = 19610,
    kMsgMobileNoViewport = 19701,
    kMsgMobileZoomDisabled = 19702,
    kMsgMobileFixedWidth = 19703,
    kMsgMobilePlugin = 19704,
    kMsgSecurityBlankTarget = 19801,
    kMsgSecurityActiveMixed = 19802,
    kMsgSecurityPassiveMixed = 19803,
    kMsgSecurityPasswordForm = 19804,
    kMsgSecurityScriptLink = 19805,
};

// The numbers of every rule flag, which a new configuration has on.
const std::vector<int64_t> &defaultNumberedFlags();
// What a numbered flag does; empty for a number no rule has.
u16 numberedFlagDescription(int64_t flag);

// Watches the walk of a page; `finish` adds what the page as a whole lacks.
// Messages go to `out` in the order found.
class RuleChecker : public TreeObserver {
public:
    // `address` is the page's own address (its scheme decides mixed content).
    RuleChecker(const OptionSet &opt, const std::string &utf8, const PageText &page, const u16 &address,
                std::vector<Message> &out);
    ~RuleChecker() override;
    // Whether any rule is on: with none the walk need not be watched.
    bool active() const;

    void element(const HtmlStartTag &tag, int64_t depth, uint32_t place) override;
    void merged(const HtmlStartTag &tag) override;
    void closed(const std::string &name, int32_t id, bool made) override;
    void implied(const std::string &name, int32_t id) override;
    void text(size_t from, size_t to, const std::string &rawBodyOf, uint32_t place) override;
    // `res` is the result the tree was filed into (title, word count).
    void finish(const ResultObject &res);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace qve
