/*
 * Runs a child process over one socket that serves as both its input and its output. spawn() sets
 * up the descriptors and keeps the process id and the parent's end; sendAll() writes to that end,
 * and readLine() collects bytes in pending_ and cuts lines from it. interrupt() changes no field,
 * so alive() stays true until stop() has reaped the process and reset the state.
 */
#include "engine/EngineChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qve {

bool EngineChildProcess::spawn(std::vector<QByteArray> args, const std::vector<QByteArray> &dropped, int shared)
{
    stop();
    // stop() has already run, so a failed start leaves no process at all, not the earlier one.
    if (args.empty()) return false;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry = QByteArray::fromRawData(*e, qsizetype(std::strlen(*e)));
        // The "=" must follow the name directly: dropping PATH removes "PATH=/bin" but keeps
        // "PATHEXT=x".
        const bool drop = std::any_of(dropped.begin(), dropped.end(), [&](const QByteArray &name) {
            return entry.startsWith(name) && entry.size() > name.size() && entry[name.size()] == '=';
        });
        if (!drop) env.push_back(*e);
    }
    env.push_back(nullptr);
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0 and 1 are set before 3, because sv[1] may itself be number 3 and would be
    // overwritten. dup2 also clears close-on-exec on the copies.
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // dup2 onto itself would leave its close-on-exec flag: a copy goes in place
    const int spare = shared == 3 ? ::fcntl(shared, F_DUPFD_CLOEXEC, 4) : -1;
    if (shared == 3 && spare < 0) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(sv[0]);
        ::close(sv[1]);
        return false;
    }
    if (shared >= 0) posix_spawn_file_actions_adddup2(&actions, spare >= 0 ? spare : shared, 3);
    pid_t pid = -1;
    // No PATH search is made: args[0] must be a path to the program.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    // The parent's copy of the child's end is closed too; left open, it would keep recv from
    // reporting the end when the child dies.
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (spare >= 0) ::close(spare);
    if (rc != 0) {
        ::close(sv[0]);
        return false;
    }
    pid_ = pid;
    fd_ = sv[0];
    return true;
}

void EngineChildProcess::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
    pid_ = -1;
    fd_ = -1;
    pending_.clear();
    scanned_ = 0;
}

void EngineChildProcess::interrupt()
{
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    // a child of its own may still hold the other end: the socket ends here
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

EngineChildProcess::Io EngineChildProcess::sendAll(const char *data, size_t size)
{
    for (size_t done = 0; done < size;) {
        // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
        // error instead of a SIGPIPE that would kill this process.
        const ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Io::Ended;
        done += size_t(n);
    }
    return Io::Ok;
}

EngineChildProcess::Io EngineChildProcess::readLine(std::chrono::steady_clock::time_point deadline, QByteArray &line)
{
    for (;;) {
        const qsizetype nl = pending_.indexOf('\n', scanned_);
        if (nl >= 0) {
            line = pending_.left(nl);
            pending_.remove(0, nl + 1);
            scanned_ = 0;
            return Io::Ok;
        }
        // The next search starts here: after "abc" and then "d\n", only the new bytes are looked
        // at.
        scanned_ = pending_.size();
        char buf[65536];
        // An answer is most often there already (the checker worked while the
        // caller did): it is taken without waiting first, a call saved.
        ssize_t got = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (got > 0) {
            pending_.append(buf, got);
            continue;
        }
        if (got == 0) return Io::Ended;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Io::Ended;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        // Under one whole millisecond left rounds down to 0 and counts as timed out. The partial
        // line stays in pending_ for the next call.
        if (left.count() <= 0) return Io::TimedOut;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        // Going round again works out the time left anew, so signals do not stretch the deadline.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return Io::TimedOut;
        got = ::recv(fd_, buf, sizeof buf, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Io::Ended;
        pending_.append(buf, got);
    }
}

} // namespace qve
