// JavaScript syntax messages from a long-lived node process running our
// checker script (data/engine/jscheck.js) over the acorn parser.  One process
// serves every job in turn; one that does not answer in time is killed and the
// next request starts another.  It ends when everything is freed.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <chrono>
#include <mutex>

#include "engine/EngineInternal.h"

extern char **environ;

namespace qve {

namespace {

constexpr int kAnswerTimeoutMs = 10'000;

// Shipped data: beside the installed library, else the source tree's data/.
QString shippedFile(const QString &relative)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&shippedFile), &info) && info.dli_fname) {
        const QString installed = QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
                                                  QStringLiteral("/../../share/quorvale/") + relative);
        if (QFileInfo::exists(installed)) return installed;
    }
    return QStringLiteral(QV_SOURCE_DATA_DIR "/") + relative;
}

// The parser's package folder: node's own search path differs between
// installations, so the folder is found here and named to the script.
QString acornFolder()
{
    for (const char *dir : {"/usr/share/nodejs/acorn", "/usr/lib/nodejs/acorn", "/usr/local/lib/node_modules/acorn",
                            "/usr/lib/node_modules/acorn"})
        if (QFileInfo::exists(QString::fromLatin1(dir) + QStringLiteral("/dist/acorn.js")))
            return QString::fromLatin1(dir);
    return QString();
}

class NodeChecker {
public:
    ~NodeChecker() { stop(); }

    JsStatus check(const u16 &code, const char *as, std::vector<JsError> &errors)
    {
        std::lock_guard<std::mutex> lock(m_);
        if (pid_ < 0 && !start()) return JsStatus::NoNode;
        QJsonObject req;
        const int64_t id = nextId_++;
        req[QStringLiteral("id")] = qint64(id);
        req[QStringLiteral("code")] = toQ(code);
        req[QStringLiteral("as")] = QString::fromLatin1(as);
        const QByteArray line = QJsonDocument(req).toJson(QJsonDocument::Compact) + '\n';
        if (!sendAll(line)) {
            stop();
            return JsStatus::Failed;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        for (;;) {
            QByteArray answer;
            if (!readLine(deadline, answer)) {
                stop();
                return JsStatus::Hung;
            }
            const QJsonObject a = QJsonDocument::fromJson(answer).object();
            if (a.value(QStringLiteral("id")).toInteger(-1) != id) continue; // left from a request given up on
            if (a.contains(QStringLiteral("failed"))) return JsStatus::Failed;
            for (const auto e : a.value(QStringLiteral("errors")).toArray()) {
                const QJsonObject o = e.toObject();
                errors.push_back(
                    {o.value(QStringLiteral("pos")).toInteger(), fromQ(o.value(QStringLiteral("message")).toString())});
            }
            return JsStatus::Ok;
        }
    }

    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
        pid_ = -1;
        fd_ = -1;
        pending_.clear();
    }

    void stopLocked()
    {
        std::lock_guard<std::mutex> lock(m_);
        stop();
    }

private:
    bool start()
    {
        QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
        const QString script = shippedFile(QStringLiteral("engine/jscheck.js"));
        const QString acorn = acornFolder();
        if (node.isEmpty() || acorn.isEmpty() || !QFileInfo::exists(script)) return false;
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const QByteArray n = node.toLocal8Bit(), s = script.toLocal8Bit(), a = acorn.toLocal8Bit();
        char *argv[] = {const_cast<char *>(n.constData()), const_cast<char *>(s.constData()),
                        const_cast<char *>(a.constData()), nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(sv[1]);
        if (rc != 0) {
            ::close(sv[0]);
            return false;
        }
        pid_ = pid;
        fd_ = sv[0];
        return true;
    }

    bool sendAll(const QByteArray &data)
    {
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t n = ::send(fd_, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }

    bool readLine(std::chrono::steady_clock::time_point deadline, QByteArray &line)
    {
        for (;;) {
            const qsizetype nl = pending_.indexOf('\n');
            if (nl >= 0) {
                line = pending_.left(nl);
                pending_.remove(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, int(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            char buf[65536];
            const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            pending_.append(buf, got);
        }
    }

    std::mutex m_;
    pid_t pid_ = -1;
    int fd_ = -1;
    int64_t nextId_ = 1;
    QByteArray pending_;
};

NodeChecker &nodeChecker()
{
    static NodeChecker checker;
    return checker;
}

} // namespace

JsStatus jsCheck(const u16 &code, const char *as, std::vector<JsError> &errors)
{
    return nodeChecker().check(code, as, errors);
}

void stopJsChecker() { nodeChecker().stopLocked(); }

Message jsStatusNote(JsStatus status)
{
    Message m;
    m.type = QVE_MSG_MESSAGE;
    m.id = kMsgJsNote;
    m.category = u"JavaScript";
    m.key = u"js_note";
    switch (status) {
    case JsStatus::NoNode:
        m.text = u"JavaScript syntax messages need node (Node.js) and its acorn package (node-acorn), which were "
                 u"not found; the scripts were not checked.";
        break;
    case JsStatus::Hung:
        m.text = u"The JavaScript checker did not answer within 10 seconds and was restarted; the script was not "
                 u"checked.";
        break;
    default: m.text = u"The JavaScript checker failed; the script was not checked."; break;
    }
    return m;
}

void jsMessages(const u16 &code, const char *as, int64_t line, int64_t column, std::vector<Message> &out,
                JsStatus &status)
{
    std::vector<JsError> errors;
    const JsStatus s = jsCheck(code, as, errors);
    if (s != JsStatus::Ok) {
        if (status == JsStatus::Ok) out.push_back(jsStatusNote(s)); // one note per run
        status = s;
        return;
    }
    for (const JsError &e : errors) {
        // acorn counts UTF-16 units; lines here end at line feeds only
        int64_t l = 1, lineStart = 0;
        const int64_t pos = std::clamp<int64_t>(e.pos, 0, int64_t(code.size()));
        for (int64_t i = 0; i < pos; ++i)
            if (code[size_t(i)] == u'\n') ++l, lineStart = i + 1;
        Message m;
        m.type = QVE_MSG_ERROR;
        m.line = line + l - 1;
        m.column = (l == 1 ? column : 1) + (pos - lineStart);
        m.id = kMsgJsSyntax;
        m.text = u"JavaScript: " + e.message;
        m.category = u"JavaScript";
        m.key = u"js_syntax";
        out.push_back(std::move(m));
    }
}

} // namespace qve
