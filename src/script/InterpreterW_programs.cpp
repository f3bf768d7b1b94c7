// Starting programs and documents, and playing sounds.
//
// Nothing goes through a shell: a program starts from an argument list, a
// document or address goes to the desktop's opener, and a sound file is one
// argument of a player.  Texts the script gives are data all the way.
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "base/helpers/KyHelpers.h"
#include "base/text/TextBridge.h"
#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

using Lease = KyStackClassT<StrStore>::Lease;

// ShellExecute results, and the failure numbers left in `returncode` (the
// system's range of 32 and below, so scripts can test them).
constexpr int32_t ShellStarted = 1;
constexpr int32_t ShellFailed = 0;
constexpr int32_t ShellArgumentError = -1;
constexpr int32_t ShellNoFile = -3;
constexpr int32_t ShellSwitchOff = 3;
constexpr int32_t ShellFileNotFound = 2;
constexpr int32_t ShellFolderNotFound = 3;
constexpr int32_t ShellAccessDenied = 5;
constexpr int32_t ShellNoAssociation = 31;

// playSound flags.  Asynchronous returns once the player started; "no play"
// plays nothing.  The refused bits would read the name as memory, an alias
// or a resource, or loop without end.
constexpr int32_t SoundAsync = 0x1;
constexpr int32_t SoundNoPlay = 0x2;
constexpr int32_t SoundMemory = 0x4;
constexpr int32_t SoundLoop = 0x8;
constexpr int32_t SoundAlias = 0x10000;
constexpr int32_t SoundResource = 0x40000;
constexpr int32_t SoundAliasId = 0x100000;
constexpr int32_t SoundRefused = SoundMemory | SoundLoop | SoundAlias | SoundResource | SoundAliasId;

// How often a synchronous player is looked at for its end or a stop request.
constexpr int PlayerPollMilliseconds = 50;

// The string form of an array member, or false when there is none.
bool memberText(const VariableStore &array, const char16_t *key, StrStore &out)
{
    const VariableStore::ArrayData *data = array.getArrayData();
    uint64_t index = 0;
    if (!data || !data->getArrayIndex(index, key, std::char_traits<char16_t>::length(key))) return false;
    const VariableStore *member = array.getVarAtIndex(index);
    if (!member) return false;
    out.reset();
    out << *member;
    return true;
}

bool isAddress(const QString &file)
{
    const QString scheme = QUrl(file).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// The program a File text names: a path (absolute or from the current
// folder) to an executable file, or a bare name found on PATH.  Empty when
// it names no executable.
QString executableFor(const QString &file)
{
    if (!file.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(file);
        if (!found.isEmpty()) return found;
    }
    const QFileInfo info(file);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

// Starts or opens what the members name; ShellStarted or a failure number.
int32_t shellRun(const QString &file, const QString &parameters, const QString &directory)
{
    if (!directory.isEmpty() && !QFileInfo(directory).isDir()) return ShellFolderNotFound;
    if (isAddress(file)) return KyStuff::openWithDesktop(QUrl(file)) ? ShellStarted : ShellNoAssociation;
    const QString program = executableFor(file);
    if (!program.isEmpty()) {
        const bool started = QProcess::startDetached(program, QProcess::splitCommand(parameters), directory);
        return started ? ShellStarted : ShellAccessDenied;
    }
    const QFileInfo info(file);
    if (!info.exists()) return ShellFileNotFound;
    if (!info.isReadable()) return ShellAccessDenied;
    return KyStuff::openWithDesktop(QUrl::fromLocalFile(info.absoluteFilePath())) ? ShellStarted : ShellNoAssociation;
}

QString soundPlayer()
{
    for (const char *name : {"pw-play", "paplay", "aplay"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return QString();
}

} // namespace

int64_t InterpreterW::builtIn_ShellExecute(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return ShellArgumentError;
    if (!p.checkForVar()) {
        p.setErrorWithSource(ScriptError::ShellExecuteNeedsVariable,
                             StrStore(u"variable array reference required for ShellExecute()"));
        return ShellArgumentError;
    }
    Lease name(stringPool);
    name->reset();
    VariableStore *v = processVariable_GetRef(*name, p, false);
    if (p.isError()) return ShellArgumentError;
    if (!v || !v->isArray()) {
        p.setErrorWithSource(ScriptError::ShellExecuteNeedsArray,
                             StrStore(u"valid variable array reference required for ShellExecute()"));
        return ShellArgumentError;
    }
    Lease file(stringPool), parameters(stringPool), directory(stringPool);
    int32_t status = ShellNoFile;
    if (memberText(*v, u"File", *file)) {
        status = ShellSwitchOff;
        if (isDestructiveFunctionsEnabled()) {
            if (!memberText(*v, u"Parameters", *parameters)) parameters->reset();
            if (!memberText(*v, u"Directory", *directory)) directory->reset();
            const int32_t code = shellRun(toQString(*file), toQString(*parameters), toQString(*directory));
            status = code == ShellStarted ? ShellStarted : ShellFailed;
            if (status == ShellFailed) {
                static constexpr char16_t key[] = u"returncode";
                v->setValue_WithKey(code, key, std::size(key) - 1);
            }
        }
    }
    expectRightPar(p, t);
    return status;
}

int64_t InterpreterW::builtIn_playSound(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease file(stringPool);
    getString(*file, p);
    if (p.isError()) return 0;
    int32_t flags = 0;
    if (!optionalInteger(p, flags)) return 0;
    if (!expectRightPar(p, t)) return 0;
    if (file->isEmpty() || (flags & (SoundNoPlay | SoundRefused))) return 0;

    QString path = toQString(*file);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const QString player = soundPlayer();
    if (player.isEmpty()) return 0;
    // A name the player would read as an option stays a file name.
    if (path.startsWith(QLatin1Char('-'))) path.prepend(QLatin1String("./"));
    if (flags & SoundAsync) return QProcess::startDetached(player, {path}) ? 1 : 0;

    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(player, {path});
    if (!process.waitForStarted()) return 0;
    while (!process.waitForFinished(PlayerPollMilliseconds)) {
        if (process.state() == QProcess::NotRunning) break;
        if (host && host->isStopRequested()) {
            process.kill();
            process.waitForFinished();
            waitInterruptible(p, 0); // records the stop as sleep does
            return 0;
        }
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? 1 : 0;
}
