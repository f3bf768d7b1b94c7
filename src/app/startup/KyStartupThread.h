#pragma once
// Work started early in start-up on a thread of its own and waited for once.
// Every holder is a namespace-scope object; each one is listed, so that an
// end which skips the normal clean-up (the start-up benchmark's _exit) can
// still join every thread the program started.
#include <thread>
#include <utility>

class KyStartupThread {
public:
    KyStartupThread() noexcept : m_next(s_first) { s_first = this; }
    KyStartupThread(const KyStartupThread &) = delete;
    KyStartupThread &operator=(const KyStartupThread &) = delete;

    // Starts fn unless earlier work is still to be joined.
    template <typename F>
    void start(F &&fn)
    {
        if (!m_thread) m_thread = new std::thread(std::forward<F>(fn));
    }
    // Waits for the work; at once when none is running.
    void join()
    {
        if (!m_thread) return;
        m_thread->join();
        delete m_thread;
        m_thread = nullptr;
    }
    bool running() const { return m_thread != nullptr; }

    // Joins the work of every holder; on the main thread, at the end.
    static void joinAll()
    {
        for (KyStartupThread *t = s_first; t; t = t->m_next)
            t->join();
    }

private:
    // Never destroyed here: a process that ends with exit() before join()
    // must not meet a joinable thread's destructor.
    std::thread *m_thread = nullptr;
    KyStartupThread *m_next;
    static inline constinit KyStartupThread *s_first = nullptr;
};
