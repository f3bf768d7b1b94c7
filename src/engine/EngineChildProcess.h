#pragma once
// A checker process the engine keeps between pages (node, php): started with
// its standard input and output on one end of a socket pair and its errors
// thrown away, spoken to in lines.  One thread may send while another reads,
// and any may interrupt; otherwise one thread uses it at a time.  A process
// that is stopped is killed and waited for, so none is left behind as a zombie.
#include <QByteArray>

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace qve {

class EngineChildProcess {
public:
    EngineChildProcess() = default;
    ~EngineChildProcess() { stop(); }
    EngineChildProcess(const EngineChildProcess &) = delete;
    EngineChildProcess &operator=(const EngineChildProcess &) = delete;

    bool alive() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Starts args[0] with the other arguments, in this process's environment
    // less the variables named in `dropped`, and with `shared` (when 0 or
    // more) as its descriptor 3; false when it could not start.
    bool spawn(std::vector<QByteArray> args, const std::vector<QByteArray> &dropped = {}, int shared = -1);
    // Kills and waits for the process, and forgets what it had sent.
    void stop();
    // Kills the process and ends a read or send under way on another thread,
    // which then sees Ended; stop() still waits for it.  The socket is shut,
    // not closed: a thread in a call on it never meets a descriptor reused.
    void interrupt();

    enum class Io { Ok, Ended, TimedOut };
    // Ended: the process closed its end (it died or quit).
    Io sendAll(const char *data, size_t size);
    Io sendAll(const QByteArray &data) { return sendAll(data.constData(), size_t(data.size())); }
    // The next line, without its line end, by the deadline.
    Io readLine(std::chrono::steady_clock::time_point deadline, QByteArray &line);

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    QByteArray pending_;
    qsizetype scanned_ = 0; // bytes of pending_ known to hold no line end
};

} // namespace qve
