// The validation log: with logging on (1006 bit 0x8), one line per job run
// goes to the log file (7008; by default engine.log in the user's state
// folder).  The file is the user's alone (0600) and is never reached through a
// symbolic link.  Each line is one append-mode write under a lock, so lines of
// runs on parallel threads never mix.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "engine/EngineInternal.h"
#include "engine/EngineLog.h"

namespace qve {

namespace {


// A name as the log shows it: an address loses its user name and password.
QString shownName(const u16 &name)
{
    const QString n = toQ(name);
    if (!n.contains(QLatin1String("://"))) return n;
    return QUrl(n).toString(QUrl::RemoveUserInfo);
}

const char *jobName(int type)
{
    switch (type) {
    case QVE_JOB_HTML: return "validate";
    case QVE_JOB_LINKS_ONLY: return "links";
    case QVE_JOB_JSON: return "JSON";
    case QVE_JOB_TEXT: return "text";
    case QVE_JOB_JAVASCRIPT: return "JavaScript";
    case QVE_JOB_SPELLING: return "spelling";
    case QVE_JOB_CSS: return "CSS";
    default: return "tool";
    }
}

bool appendLine(const QString &path, const QByteArray &line)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0) return false;
    ssize_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return ::close(fd) == 0 && done == line.size();
}

} // namespace

QString defaultLogPath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Trinavel/Quorvale/21/engine.log");
}

QString logPath(const OptionSet &opt)
{
    const auto it = opt.texts.find(QVE_CFG_LOG_FILE);
    return it == opt.texts.end() || it->second.empty() ? defaultLogPath() : toQ(it->second);
}

void logRun(const OptionSet &opt, const JobInput &in, const ResultObject *res)
{
    const auto flags = opt.flags.find(QVE_CFG_FLAGS_1006);
    if (flags == opt.flags.end() || !(flags->second & QVE_CFG1006_LOGGING)) return;
    QString line = QLatin1Char('\t') + QLatin1String(jobName(in.type)) + QLatin1Char('\t') +
                   shownName(in.name.empty() ? in.address : in.name).replace(QLatin1Char('\n'), QLatin1Char(' ')) +
                   QLatin1Char('\t');
    if (!res) {
        line += QStringLiteral("failed");
    } else {
        auto count = [&](int id) {
            const auto it = res->counts.find(id);
            return QString::number(it == res->counts.end() ? 0 : it->second);
        };
        line += QStringLiteral("errors ") + count(QVE_RES_ERRORS) + QStringLiteral(", warnings ") +
                count(QVE_RES_WARNINGS) + QStringLiteral(", messages ") + count(QVE_RES_MESSAGES);
    }
    static std::mutex oneLineAtATime;
    std::lock_guard<std::mutex> g(oneLineAtATime);
    // The clock is read under the lock: local time sets up the C library's
    // time zone under a lock of its own that the race checker cannot see.
    line.prepend(QDateTime::currentDateTime().toString(Qt::ISODate));
    appendLine(logPath(opt), (line + QLatin1Char('\n')).toUtf8());
}

} // namespace qve
