/*
 * Holds the process-wide engine object and turns integer handles into shared objects. newHandle
 * files an object under the next number, findAny looks it up, and the typed finders check its kind
 * before they cast. A lookup returns a shared_ptr, so the object found stays alive after the lock
 * on the table is released. The remaining helpers serve configurations, results and the engine's
 * threads.
 */
#include "engine/EngineState.h"

#include <QString>

namespace qve {

Engine &engine()
{
    static Engine e;
    return e;
}

namespace {
thread_local u16 tlBuffers[sCount];
} // namespace

const char16_t *keep(Slot s, u16 &&text)
{
    tlBuffers[s] = std::move(text);
    return tlBuffers[s].c_str();
}

const char16_t *keep(Slot s, const u16 &text)
{
    // Copied into the room the buffer has: a caller reading a million lines
    // one by one would otherwise allocate and free once a line.
    tlBuffers[s].assign(text);
    return tlBuffers[s].c_str();
}

int64_t newHandle(std::shared_ptr<Object> o)
{
    Engine &e = engine();
    std::lock_guard<std::shared_mutex> lock(e.handlesMutex);
    const int64_t h = e.next++;
    e.handles.emplace(h, std::move(o));
    return h;
}

std::shared_ptr<Object> findAny(int64_t h)
{
    if (h <= 0) return nullptr;
    Engine &e = engine();
    std::shared_lock<std::shared_mutex> lock(e.handlesMutex);
    const auto it = e.handles.find(h);
    return it == e.handles.end() ? nullptr : it->second;
}

std::shared_ptr<ConfigObject> findConfig(int64_t h)
{
    auto o = findAny(h);
    // Both configuration kinds are ConfigObject, so either may be cast; another kind answers null
    // like an unknown handle.
    if (!o || (o->kind != Kind::Configuration && o->kind != Kind::BatchConfiguration)) return nullptr;
    return std::static_pointer_cast<ConfigObject>(o);
}
std::shared_ptr<JobObject> findJob(int64_t h)
{
    auto o = findAny(h);
    if (!o || o->kind != Kind::Job) return nullptr;
    return std::static_pointer_cast<JobObject>(o);
}
std::shared_ptr<ResultObject> findResult(int64_t h)
{
    auto o = findAny(h);
    if (!o || o->kind != Kind::Result) return nullptr;
    return std::static_pointer_cast<ResultObject>(o);
}

std::shared_ptr<ConfigObject> programConfig()
{
    Engine &e = engine();
    std::shared_lock<std::shared_mutex> lock(e.handlesMutex);
    std::shared_ptr<ConfigObject> oldest;
    // The table is unordered, so finding the lowest handle takes a full pass; 0 can mark "none
    // yet" because numbering starts at 1.
    int64_t first = 0;
    for (const auto &[h, o] : e.handles)
        if (o->kind == Kind::Configuration && (!first || h < first)) {
            first = h;
            oldest = std::static_pointer_cast<ConfigObject>(o);
        }
    return oldest;
}

void ConfigObject::replace(OptionSet o)
{
    std::lock_guard<std::mutex> lock(m);
    // The current name wins over the one in the incoming set. The set is swapped for a new const
    // object, not edited, so a holder of the earlier pointer keeps a consistent set.
    const auto name = opt_->texts.find(QVE_CFG_NAME);
    o.texts[QVE_CFG_NAME] = name == opt_->texts.end() ? u16() : name->second;
    opt_ = std::make_shared<const OptionSet>(std::move(o));
}

QString optionsFileOf(const OptionSet &o)
{
    const auto it = o.texts.find(QVE_CFG_NAME);
    QString name = it == o.texts.end() ? QString() : toQ(it->second);
    QString safe;
    // Path separators and dots also become '_', so "a/b.c" gives "a_b_c.json" inside the options
    // folder.
    for (QChar c : name)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : QChar(u'_');
    if (safe.isEmpty()) safe = QStringLiteral("Default");
    return optionsFolder() + QLatin1Char('/') + safe + QStringLiteral(".json");
}

std::optional<MessageView> messageAt(const ResultObject &r, int64_t i)
{
    if (i < 1 || size_t(i) > r.messages.size()) return std::nullopt;
    return r.messages.at(size_t(i - 1));
}

void buildTagRows(ResultObject &r)
{
    if (r.tagRowsBuilt) return;
    r.tagRowsBuilt = true;
    r.tagRows = r.tagRowsPending;
}

void joinEngineThreads()
{
    Engine &e = engine();
    std::vector<std::thread> threads;
    {
        // Taken out under the lock but joined after it, so a running thread that needs
        // threadsMutex can still finish.
        std::lock_guard<std::mutex> lock(e.threadsMutex);
        threads.swap(e.threads);
    }
    for (auto &t : threads)
        if (t.joinable()) t.join();
}

} // namespace qve
