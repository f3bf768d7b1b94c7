// The links the program hands over for the next link check, each with the
// request data (user, password, headers) it gives for it.  Passwords are
// overwritten before their storage is let go.  Not thread-safe: the engine
// state's mutex guards it.
//
// The queue can hold 100,000 entries, nearly all with the same agent and
// language: those texts are kept once, in a pool, and entries name them by
// number; entries sit in a deque, which grows without copying them.
#pragma once

#include <array>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "engine/EngineInternal.h"

namespace qve {

// Where an entry stands with the link checker.
enum QueuedLinkState : uint8_t { kLinkWaiting = 0, kLinkTaken = 1, kLinkDone = 2 };

struct QueuedLink {
    u16 link;
    // 28000-28004 but the password, as numbers in the queue's pool; 0: none given
    std::array<uint32_t, QVE_QUEUE_TYPE - QVE_QUEUE_USER + 1> texts{};
    uint32_t flags = 0; // 39000
    uint8_t state = 0;  // QueuedLinkState
    bool hostOnly = false;
};

// Overwrites a secret's characters, then empties it.
void wipe(u16 &s);

class LinkQueue {
public:
    // Appends a link; returns its entry number.
    int32_t add(const char16_t *link, bool hostOnly);
    // The entry, or null when there is none with that number.
    QueuedLink *entry(int64_t i);
    // Sets one request text of an entry, wiping the password it replaces.
    bool setText(int64_t i, int id, const char16_t *text);
    // The text given for an entry, or null when none (or an empty one) was given.
    const u16 *text(int64_t i, int id) const;
    // Wipes and forgets an entry's password.
    void forgetPassword(int64_t i);
    // Empties the queue, wiping the passwords first.
    void clear();
    size_t size() const { return links_.size(); }
    // Changes with every clear(), so that entry numbers taken before it are not reused.
    uint64_t generation() const { return generation_; }

private:
    uint32_t pooled(const char16_t *text);

    std::deque<QueuedLink> links_;
    std::deque<u16> pool_; // texts by number less one; a deque keeps their addresses
    std::unordered_map<std::u16string_view, uint32_t> poolIndex_;
    std::unordered_map<int64_t, u16> passwords_; // by entry
    uint64_t generation_ = 0;
};

} // namespace qve
