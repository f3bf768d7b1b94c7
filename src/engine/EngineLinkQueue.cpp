#include "engine/EngineLinkQueue.h"

#include <algorithm>

namespace qve {

int32_t LinkQueue::add(const char16_t *link, bool hostOnly)
{
    QueuedLink q;
    q.link = link;
    q.hostOnly = hostOnly;
    q.flags = kQueueHoldBit; // held until the program has given the entry's request data
    links_.push_back(std::move(q));
    return int32_t(links_.size() - 1);
}

QueuedLink *LinkQueue::entry(int64_t i)
{
    if (i < 0 || size_t(i) >= links_.size()) return nullptr;
    return &links_[size_t(i)];
}

bool LinkQueue::setText(int64_t i, int id, const char16_t *text)
{
    QueuedLink *q = entry(i);
    if (!q) return false;
    auto it = std::find_if(q->texts.begin(), q->texts.end(), [id](const auto &t) { return t.first == id; });
    if (it == q->texts.end()) it = q->texts.insert(q->texts.end(), {id, u16()});
    std::fill(it->second.begin(), it->second.end(), u'\0'); // an earlier password does not linger
    it->second = text ? u16(text) : u16();
    return true;
}

void LinkQueue::clear()
{
    for (auto &q : links_) {
        for (auto &t : q.texts)
            if (t.first == QVE_QUEUE_PASSWORD) std::fill(t.second.begin(), t.second.end(), u'\0');
    }
    links_.clear();
    ++generation_;
}

} // namespace qve
