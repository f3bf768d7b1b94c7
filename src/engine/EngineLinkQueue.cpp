/*
 * Keeps queued links by entry number together with their request texts. Texts other than the
 * password are stored as pool numbers, one above the pool index, which leaves 0 free to mean none
 * given. The password takes a separate path, a map keyed by entry number, so that it can be
 * overwritten alone when it is replaced, forgotten or cleared.
 */
#include "engine/EngineLinkQueue.h"

#include <algorithm>

namespace qve {

void wipe(u16 &s)
{
    volatile char16_t *p = s.data(); // volatile: the stores are not dropped as dead
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

int32_t LinkQueue::add(const char16_t *link, bool hostOnly)
{
    QueuedLink &q = links_.emplace_back();
    q.link = link;
    q.hostOnly = hostOnly;
    q.flags = QVE_QUEUE_HOLD; // held until the program has given the entry's request data
    return int32_t(links_.size() - 1);
}

QueuedLink *LinkQueue::entry(int64_t i)
{
    if (i < 0 || size_t(i) >= links_.size()) return nullptr;
    return &links_[size_t(i)];
}

uint32_t LinkQueue::pooled(const char16_t *text)
{
    if (!text || !*text) return 0;
    const std::u16string_view view(text);
    if (const auto it = poolIndex_.find(view); it != poolIndex_.end()) return it->second;
    const u16 &kept = pool_.emplace_back(view);
    const uint32_t number = uint32_t(pool_.size());
    // The key views the pooled copy, not the caller's text, which may be gone by the next lookup.
    poolIndex_.emplace(std::u16string_view(kept), number);
    return number;
}

bool LinkQueue::setText(int64_t i, int id, const char16_t *text)
{
    QueuedLink *q = entry(i);
    if (!q || id < QVE_QUEUE_USER || id > QVE_QUEUE_TYPE) return false;
    if (id == QVE_QUEUE_PASSWORD) {
        forgetPassword(i); // an earlier password does not linger
        // emplace() leaves an existing key alone, so the new password would be lost if the old
        // entry had not been erased first. A null or empty text only erases.
        if (text && *text) passwords_.emplace(i, text);
        return true;
    }
    q->texts[size_t(id - QVE_QUEUE_USER)] = pooled(text);
    return true;
}

const u16 *LinkQueue::text(int64_t i, int id) const
{
    if (i < 0 || size_t(i) >= links_.size() || id < QVE_QUEUE_USER || id > QVE_QUEUE_TYPE) return nullptr;
    if (id == QVE_QUEUE_PASSWORD) {
        const auto it = passwords_.find(i);
        return it == passwords_.end() ? nullptr : &it->second;
    }
    const uint32_t number = links_[size_t(i)].texts[size_t(id - QVE_QUEUE_USER)];
    return number ? &pool_[number - 1] : nullptr;
}

void LinkQueue::forgetPassword(int64_t i)
{
    const auto it = passwords_.find(i);
    if (it == passwords_.end()) return;
    wipe(it->second);
    passwords_.erase(it);
}

void LinkQueue::clear()
{
    for (auto &[i, password] : passwords_)
        wipe(password);
    passwords_.clear();
    links_.clear();
    // The index's keys are views into the pool's strings, so it is emptied before they go.
    poolIndex_.clear();
    pool_.clear();
    ++generation_;
}

} // namespace qve
