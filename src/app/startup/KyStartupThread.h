#pragma once
// Work started early in start-up on a thread of its own and waited for once.
#include <thread>
#include <utility>

class KyStartupThread {
public:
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

private:
    // Never destroyed here: a process that ends with exit() before join()
    // must not meet a joinable thread's destructor.
    std::thread *m_thread = nullptr;
};
