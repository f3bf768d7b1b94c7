// The link checker: runs over the link queue on one engine thread that drives
// libcurl's multi interface, and the link cache the program reads results from.
//
// One run at a time. A run takes every queued entry that is ready (its hold
// bit 2048 cleared, its key not cached), also those queued while it runs, and
// ends when none is left, when it is stopped (26000 bit 0x1; in-flight
// requests are cancelled and unchecked entries stay queued) or abandoned.
// Results are cached under the queued text. Every function here takes the
// engine state's mutex itself; the progress callback is called without it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/EngineInternal.h"

namespace qve {

// Starts a run for a type-7 job; the job's lines are the notify window and
// message number. Progress and the completion (101) go to the command
// callback only with both; a job without lines runs without telling anyone.
// 0 started or already running; -1 with the reason in error for other lines.
int64_t startLinkCheckRun(const OptionSet &opt, const std::vector<u16> &lines, u16 &error);
// 16002, 16001 and 16012.
int64_t linkCheckValue(int id);
// 16031 = 0: forgets the last run's counts.
void clearLinkCheckCounts();
// 16001 = 0: empties the cache and the queue, also during a run.
void resetLinkCache();
// Whether a run is going on (the caller holds the engine state's mutex).
bool linkCheckRunningLocked();
// Ends a run at once and waits for its thread (freeing everything).
void abandonLinkCheck();

// The proxy password (7007) lives in the secret store under the
// configuration's name, never in an options file.
bool storeProxyPassword(const OptionSet &opt, const char16_t *password);
u16 readProxyPassword(const OptionSet &opt);

// Cache reads: false when the key has no result.
bool linkCacheNumber(int id, const u16 &key, int64_t &out);
bool linkCacheText(int id, const u16 &key, u16 &out);

// Gives the links the validation decides itself (anchors in the page, mailto,
// tel, data, unknown schemes) their status in the result ("links_flags" bit
// 0x1, "links_statusint_loc", "links_statusstring_loc").
void decideLinksAtValidation(ResultObject &res, const std::set<std::string> &anchors);

// Anchors of an HTML page (ids, names of a elements), from the tree code.
std::set<std::string> documentAnchors(const std::string &utf8);

} // namespace qve
