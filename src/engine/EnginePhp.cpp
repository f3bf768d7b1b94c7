// PHP syntax messages from the php program's lint mode.  The page goes to php
// as a private temporary copy (never the user's file: php reads what it is
// given, and the copy's name must not reach the messages).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "engine/EngineInternal.h"

namespace qve {

namespace {

constexpr int kPhpTimeoutMs = 10'000;

Message phpNote(const char *text)
{
    Message m;
    m.type = QVE_MSG_MESSAGE;
    m.id = kMsgPhpNote;
    m.text = lit(text);
    m.category = u"PHP";
    m.key = u"php_note";
    return m;
}

} // namespace

bool looksLikePhp(const std::string &utf8, const u16 &name)
{
    const QString n = toQ(name).toLower();
    for (const char *ext : {".php", ".phtml", ".php3", ".php4", ".php5", ".phps"})
        if (n.endsWith(QLatin1String(ext))) return true;
    for (size_t at = utf8.find("<?"); at != std::string::npos; at = utf8.find("<?", at + 2)) {
        std::string next = utf8.substr(at + 2, 3);
        for (char &c : next)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (next != "xml") return true;
    }
    return false;
}

bool phpCheck(const std::string &utf8, std::vector<Message> &out)
{
    const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
    if (php.isEmpty()) {
        out.push_back(phpNote("PHP syntax messages need the php program (the PHP command-line interpreter), which "
                              "was not found; install it to have PHP code checked."));
        return false;
    }
    QTemporaryDir dir; // made 0700
    if (!dir.isValid()) {
        out.push_back(phpNote("PHP code was not checked: no private temporary folder could be made."));
        return true;
    }
    const QString path = dir.filePath(QStringLiteral("page.php"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            f.write(utf8.data(), qint64(utf8.size())) != qint64(utf8.size()) || !f.flush()) {
            out.push_back(phpNote("PHP code was not checked: its temporary copy could not be written."));
            return true;
        }
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -n: no configuration files, so no extension or setting of the machine changes the check
    p.start(php, {QStringLiteral("-n"), QStringLiteral("-l"), path});
    if (!p.waitForStarted(kPhpTimeoutMs)) {
        out.push_back(phpNote("PHP code was not checked: the php program could not be started."));
        return true;
    }
    if (!p.waitForFinished(kPhpTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        out.push_back(phpNote("PHP code was not checked: the php program did not finish within 10 seconds."));
        return true;
    }
    // "Parse error: syntax error, unexpected ... in PATH on line N"
    static const QRegularExpression kError(
        QStringLiteral("^(?:PHP )?((?:Parse|Fatal) error|Warning|Deprecated):\\s*(.*) in (.*) on line (\\d+)\\s*$"));
    const QStringList lines = QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        const QRegularExpressionMatch m = kError.match(l.trimmed());
        if (!m.hasMatch()) continue;
        Message msg;
        const QString kind = m.captured(1);
        msg.type = kind.endsWith(QLatin1String("error")) ? QVE_MSG_ERROR : QVE_MSG_WARNING;
        msg.line = m.captured(4).toLongLong();
        msg.column = 1;
        msg.id = kMsgPhpSyntax;
        // the temporary copy's name is no part of what the user sees
        msg.text = fromQ(QStringLiteral("PHP ") + kind.toLower() + QStringLiteral(": ") +
                         QString(m.captured(2)).replace(path, QStringLiteral("the page")));
        msg.category = u"PHP";
        msg.key = u"php_syntax";
        out.push_back(std::move(msg));
    }
    return true;
}

} // namespace qve
