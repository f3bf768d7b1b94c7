#include "app/GlobalConfigClass.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QSysInfo>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "base/text/TextBridge.h"
#include "platform/KyCodePage.h"

namespace {

const char16_t *const kProductName = u"Quorvale";
const char16_t *const kMakerAddress = u"https://www.trinavel.example/";
// The one site that refuses the program's own agent and gets a browser's.
const char16_t *const kBrowserAgentHost = u"facebook.com";
const char16_t *const kBrowserAgent = u"Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";

QString xdgFolder(const char *var, const char *underHome)
{
    const QByteArray v = qgetenv(var);
    if (!v.isEmpty() && v.startsWith('/')) return QString::fromLocal8Bit(v);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(underHome);
}

// Creates the folders of a path that are missing with mode 0700.
bool makePrivateFolders(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    std::string cur;
    for (size_t i = 1; i <= size_t(p.size()); ++i) {
        if (i == size_t(p.size()) || p[qsizetype(i)] == '/') {
            cur.assign(p.constData(), i);
            if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat sb;
    return ::lstat(p.constData(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

} // namespace

GlobalConfigClass::GlobalConfigClass() = default;

GlobalConfigClass::~GlobalConfigClass()
{
    delete m_nodeDir;
    delete m_jshintDir;
    delete m_jslintDir;
    delete m_nodeProgram;
    delete m_debugLogName;
    delete m_registry;
}

void GlobalConfigClass::initialize()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    m_programFolder = StrStore(QFileInfo(exe).absolutePath());
    {
        KyRegistryExW early(0);
        early.setRootKey(KyReg::Root::CurrentUser);
        StrStore appData;
        if (early.OpenKey(u"Software\\Trinavel\\Pelmorin v4", true)) early.ReadString(u"AppDataFolder", appData, 0);
        early.done();
        if (appData.matchNoCase(u"none")) {
            m_userDataAvailable = 0;
            m_userDataFolder.reset();
        } else {
            // The user's data folder of the desktop takes the place of the
            // roaming application-data folder.
            const QString data = QDir::cleanPath(xdgFolder("XDG_DATA_HOME", ".local/share"));
            m_appDataFolder = StrStore(data);
            m_userDataFolder = StrStore(data + QStringLiteral("/Trinavel/Quorvale/21"));
            m_userDataAvailable = 1;
        }
    }
    m_registry = new KyRegistryExW(1);
}

int64_t GlobalConfigClass::getTickCount() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::u16string GlobalConfigClass::removeUrlCredentials(const std::u16string &text)
{
    // The authority runs to the first '/', '?', '#' or blank; its user
    // information, to the last '@' in it, goes (a password may hold '@').
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/?#\\s]*@"));
    QString t = QString::fromStdU16String(text);
    t.replace(userInfo, QStringLiteral("\\1"));
    return t.toStdU16String();
}

std::u16string GlobalConfigClass::maskCredentialHeaders(const std::u16string &text)
{
    // The header's name stays so the log still shows what was sent; the
    // value, to the end of its line, is masked.
    static const QRegularExpression header(
        QStringLiteral("\\b(Proxy-Authorization|Authorization|Set-Cookie|Cookie)([ \\t]*:)[^\\r\\n]*"),
        QRegularExpression::CaseInsensitiveOption);
    QString t = QString::fromStdU16String(text);
    t.replace(header, QStringLiteral("\\1\\2 ********"));
    return t.toStdU16String();
}

const StrStore &GlobalConfigClass::getDebugLogFilename()
{
    if (!m_debugLogName) {
        // Per-user state folder: the log is the user's own, not a file in a
        // shared temporary folder.
        const QString state = QDir::cleanPath(xdgFolder("XDG_STATE_HOME", ".local/state"));
        m_debugLogName = new StrStore(state + QStringLiteral("/Trinavel/Quorvale/21/PMQDebugLog.txt"));
    }
    return *m_debugLogName;
}

namespace {

// Opens the log for appending without ever blocking or writing through a
// planted file: no link is followed, a FIFO or device does not block the
// open and is refused, as is a file with a second name (a hard link made
// elsewhere).  The file is the user's alone, whatever mode it had.  -1 on
// refusal.
int openDebugLog(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat sb;
    const bool plainFile = ::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_nlink == 1;
    const int flags = plainFile ? ::fcntl(fd, F_GETFL) : -1;
    if (!plainFile || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int GlobalConfigClass::DebugLog(const char16_t *text)
{
    const QString path = toQString(getDebugLogFilename());
    if (path.isEmpty() || !makePrivateFolders(QFileInfo(path).absolutePath())) return 0;
    const int fd = openDebugLog(QFile::encodeName(path));
    if (fd < 0) return 0;
    const std::u16string clean = maskCredentialHeaders(
        removeUrlCredentials(text ? std::u16string(text) : std::u16string()));
    std::string line;
    if (!clean.empty()) {
        const int n = WideCharToMultiByte(CP_ACP, 0, clean.data(), int(clean.size()), nullptr, 0);
        line.resize(size_t(n > 0 ? n : 0));
        if (n > 0) WideCharToMultiByte(CP_ACP, 0, clean.data(), int(clean.size()), line.data(), n);
    }
    line += "\r\n";
    const char *p = line.data();
    size_t left = line.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            ok = false;
            break;
        }
        p += w;
        left -= size_t(w);
    }
    return ::close(fd) == 0 && ok ? 1 : 0;
}

bool GlobalConfigClass::getTempPath(StrStore &out, QString *why)
{
    // A private folder of this user: under the runtime folder when the
    // session has one, else a per-user folder in the system's temporary folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString base = !runtime.isEmpty() && runtime.startsWith('/')
                             ? QString::fromLocal8Bit(runtime) + QStringLiteral("/quorvale")
                             : QDir::tempPath() + QStringLiteral("/quorvale-") + QString::number(::getuid());
    const QString path = QDir::cleanPath(base);
    if (!makePrivateFolder(path, why)) {
        out.reset();
        return false;
    }
    out = path;
    return true;
}

bool GlobalConfigClass::makePrivateFolder(const QString &path, QString *why)
{
    auto refuse = [&](const QString &reason) {
        if (why) *why = QStringLiteral("the private folder \"%1\" %2").arg(path, reason);
        return false;
    };
    if (!makePrivateFolders(path))
        return refuse(QStringLiteral("cannot be made: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct stat sb;
    const QByteArray p = QFile::encodeName(path);
    // Someone else's folder, or one others may use: not ours to use.
    if (::lstat(p.constData(), &sb) != 0)
        return refuse(QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (sb.st_uid != ::getuid())
        return refuse(QStringLiteral("belongs to user id %1, not to this user (%2)").arg(sb.st_uid).arg(::getuid()));
    if (sb.st_mode & 077)
        return refuse(QStringLiteral("may be used by others (mode %1); it must have mode 0700")
                          .arg(QString::number(sb.st_mode & 0777, 8).prepend(u'0')));
    return true;
}

void GlobalConfigClass::KyInitializeForm(QWidget *form)
{
    if (!form) return;
    QFont f = form->font();
    f.setFamily(installedFontFamily(
        QString(reinterpret_cast<const QChar *>(getGUIFontName().c_str()), qsizetype(getGUIFontName().length()))));
    form->setFont(f);
}

QString GlobalConfigClass::installedFontFamily(const QString &name)
{
    if (name.isEmpty() || !QGuiApplication::instance()) return name;
    static QHash<QString, QString> found;
    auto it = found.constFind(name);
    if (it == found.constEnd()) {
        const bool installed = QFontDatabase::families().contains(name, Qt::CaseInsensitive);
        it = found.insert(name, installed ? name : QFontInfo(QFont(name)).family());
    }
    return *it;
}

const KyStuff::String &GlobalConfigClass::getGUIFontName()
{
    if (m_guiFontName.isEmpty()) {
        // The first of the program's preferred families that this desktop has.
        QString name = QStringLiteral("Segoe UI");
        if (QGuiApplication::instance()) {
            const QStringList families = QFontDatabase::families();
            if (!families.contains(name) && families.contains(QStringLiteral("Noto Sans")))
                name = QStringLiteral("Noto Sans");
        }
        const std::u16string u = name.toStdU16String();
        m_guiFontName = KyStuff::String(u.c_str());
    }
    return m_guiFontName;
}

bool GlobalConfigClass::isUnderWine()
{
    if (m_wineState < 0) m_wineState = 0; // a native program
    return m_wineState == 1;
}

StrStore &GlobalConfigClass::getOSVersion(StrStore &out)
{
    if (m_osVersion.isEmpty()) {
        // The kernel's release as four dotted numbers.
        const QString k = QSysInfo::kernelVersion();
        QStringList nums;
        static const QRegularExpression digits(QStringLiteral("\\d+"));
        for (auto it = digits.globalMatch(k); it.hasNext() && nums.size() < 4;)
            nums << it.next().captured();
        while (!nums.isEmpty() && nums.size() < 4)
            nums << QStringLiteral("0");
        m_osVersion = nums.isEmpty() ? StrStore(u"failed to get version info") : StrStore(nums.join(u'.'));
    }
    out = m_osVersion;
    return out;
}

void GlobalConfigClass::getDefaultAgent(StrStore &out, unsigned flags)
{
    out.reset();
    if (!(flags & AGENT_MAKE)) return;
    out << kProductName;
    if (flags & AGENT_SHORT)
        out << u" (" << kMakerAddress << u")";
    else
        out << u"/21.0400 (+" << kMakerAddress << u")";
}

StrStore GlobalConfigClass::getUserAgent(const StrStore *agent, const StrStore &url)
{
    if (url.getStringStartIndex(kBrowserAgentHost, KyStuff::SEARCH_NO_CASE) >= 0) return StrStore(kBrowserAgent);
    if (agent) return *agent;
    StrStore s;
    getDefaultAgent(s, AGENT_MAKE);
    return s;
}

StrStore GlobalConfigClass::getGeneratedBy()
{
    StrStore s(u"Generated by ");
    s << kProductName << u" 2021/v21.0400 (" << kMakerAddress << u")";
    return s;
}

const StrStore &GlobalConfigClass::getDir_NodeJS()
{
    if (!m_nodeDir) m_nodeDir = new StrStore(toQString(m_programFolder) + QStringLiteral("/Node.js"));
    return *m_nodeDir;
}

const StrStore &GlobalConfigClass::getDir_JSHint()
{
    if (!m_jshintDir) m_jshintDir = new StrStore(toQString(m_programFolder) + QStringLiteral("/JSHint"));
    return *m_jshintDir;
}

const StrStore &GlobalConfigClass::getDir_JSLint()
{
    if (!m_jslintDir) m_jslintDir = new StrStore(toQString(m_programFolder) + QStringLiteral("/JSLint"));
    return *m_jslintDir;
}

const StrStore &GlobalConfigClass::getPath_NodeJSAux()
{
    if (!m_nodeProgram) m_nodeProgram = new StrStore(toQString(getDir_NodeJS()) + QStringLiteral("/node"));
    return *m_nodeProgram;
}
