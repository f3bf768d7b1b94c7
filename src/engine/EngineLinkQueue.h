// The links the program hands over for the next link check, each with the
// request data (user, password, headers) it gives for it.  Passwords are
// overwritten before their storage is let go.  Not thread-safe: the engine
// state's mutex guards it.
#pragma once

#include <map>
#include <vector>

#include "engine/EngineInternal.h"

namespace qve {

struct QueuedLink {
    u16 link;
    bool hostOnly = false;
    std::vector<std::pair<int, u16>> texts; // 28000-28004, only those given: the queue can hold 100,000 entries
    // The text given for an id, or null.
    const u16 *text(int id) const
    {
        for (const auto &t : texts)
            if (t.first == id) return &t.second;
        return nullptr;
    }
    uint32_t flags = 0; // 39000
    uint8_t state = 0;  // QueuedLinkState
};

// Bit 2048 of an entry's flag word (39000): not to be checked yet.
constexpr uint32_t kQueueHoldBit = 2048;

// Where an entry stands with the link checker.
enum QueuedLinkState : uint8_t { kLinkWaiting = 0, kLinkTaken = 1, kLinkDone = 2 };

class LinkQueue {
public:
    // Appends a link; returns its entry number.
    int32_t add(const char16_t *link, bool hostOnly);
    // The entry, or null when there is none with that number.
    QueuedLink *entry(int64_t i);
    // Sets one request text of an entry, wiping the text it replaces.
    bool setText(int64_t i, int id, const char16_t *text);
    // Empties the queue, wiping the passwords first.
    void clear();
    size_t size() const { return links_.size(); }
    // Changes with every clear(), so that entry numbers taken before it are not reused.
    uint64_t generation() const { return generation_; }

private:
    std::vector<QueuedLink> links_;
    uint64_t generation_ = 0;
};

} // namespace qve
