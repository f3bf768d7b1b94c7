// Date, file and system built-ins: the clock, file tests, reading, writing
// and deleting files (only with the destructive-functions switch on), random
// numbers, process priority, waiting and setting an integer by name.
//
// Paths are data: they go to the system calls as they are (a relative path
// from the process's current folder), never through a shell or expansion.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <random>

#include "base/text/FileStore.h"
#include "base/values/TimeDateClassW.h"
#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

using Lease = KyStackClassT<StrStore>::Lease;
using ValueLease = KyStackClassT<VariableStore>::Lease;

// writeFile flags and results.
constexpr int32_t WriteAppend = 0x1;
constexpr int32_t WriteNoLineEnds = 0x2;
constexpr int32_t WriteByteOrderMark = 0x4;
constexpr int32_t WriteDone = 0;
constexpr int32_t WriteFailed = -1;
constexpr int32_t WriteNoValue = 2;
constexpr int32_t WriteSwitchOff = 3;

// getFileInfo flag: give the last-write time.
constexpr int32_t FileInfoLastWrite = 0x1;
// Longest text date and time give.
constexpr size_t MaxDateLength = 255;

// setPriority levels and the nice values they stand for.
constexpr int32_t PriorityIdle = 1;
constexpr int32_t PriorityNormal = 2;
constexpr int32_t PriorityHigh = 3;
constexpr int NiceIdle = 19;
constexpr int NiceNormal = 0;
constexpr int NiceHigh = -10;

QByteArray localPath(const StrStore &path)
{
    return QString::fromUtf16(path.c_str(), qsizetype(path.length())).toLocal8Bit();
}

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return mode_t(mask);
            }
        }
    }
    return 022;
}

bool statPath(const StrStore &path, struct stat &st)
{
    if (path.isEmpty()) return false;
    return ::stat(localPath(path).constData(), &st) == 0;
}

// The fewest UTF-16 units the text of a file of `size` bytes can come to,
// however its bytes decode.  Whatever its encoding, eight bytes give at least
// one unit (a UTF-32 CR LF).  A file without a UTF-16 or UTF-32 mark is read
// as UTF-8: every byte that is no continuation byte starts a character (a
// third of its bytes at least), a CR before a LF makes one line end with it,
// and a byte-order mark and the last line end go.  Counting stops once the
// count is over `enough`; a file that cannot be read counts nothing (its load
// fails as well).
int64_t leastTextUnits(const QByteArray &path, int64_t size, int64_t enough)
{
    if (size / 8 > enough) return size / 8 - 1;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    static constexpr size_t kChunk = size_t(1) << 20;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunk]);
    int64_t units = 0;
    bool first = true, afterCr = false;
    while (buffer && units <= enough) {
        const ssize_t got = ::read(fd, buffer.get(), kChunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const unsigned char *b = buffer.get();
        if (first && got >= 2 &&
            ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF) ||
             (got >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF))) {
            units = size / 8;
            break;
        }
        if (first && size / 3 > enough) {
            units = size / 3;
            break;
        }
        first = false;
        for (ssize_t i = 0; i < got; ++i) {
            if ((b[i] & 0xC0) != 0x80 && !(b[i] == '\n' && afterCr)) ++units;
            afterCr = b[i] == '\r';
        }
    }
    ::close(fd);
    return std::max<int64_t>(0, units - 2);
}

// The UTF-8 text writeFile writes for one value.
void appendValueText(QByteArray &out, VariableStore &v, bool lineEnds)
{
    if (!v.isArray()) {
        const StrStore &text = (v.isString() || v.isInt() || v.isFloat()) ? v.getValueString() : StrStore();
        out += QString::fromUtf16(text.c_str(), qsizetype(text.length())).toUtf8();
    }
    if (lineEnds) out += '\n';
}

// The whole text, then one write: a short write or an error is undone by
// cutting the file back to its old size, so it stays byte-identical.
bool appendWhole(const QByteArray &path, const QByteArray &bytes, bool withMark)
{
    struct stat before {};
    const bool existed = ::stat(path.constData(), &before) == 0;
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat st {};
    const off_t oldSize = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    QByteArray data;
    if (withMark && !existed) data = QByteArray("\xEF\xBB\xBF", 3);
    data += bytes;
    ssize_t written = 0;
    if (!data.isEmpty()) {
        do {
            written = ::write(fd, data.constData(), size_t(data.size()));
        } while (written < 0 && errno == EINTR);
    }
    const bool ok = written == ssize_t(data.size()) && ::fsync(fd) == 0;
    if (!ok) {
        if (existed) {
            if (::ftruncate(fd, oldSize) != 0) {
                // nothing more can be done: the write already failed
            }
        }
    }
    ::close(fd);
    if (!ok && !existed) ::unlink(path.constData());
    return ok;
}

bool writeFully(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= n;
    }
    return true;
}

// A temporary file beside the target, renamed over it once it is complete:
// the target is either the old file or the whole new one.
bool overwriteWhole(const QByteArray &path, const QByteArray &bytes, bool withMark)
{
    struct stat old {};
    const bool existed = ::stat(path.constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) return false;
    QByteArray pattern = path + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    QByteArray data;
    if (withMark) data = QByteArray("\xEF\xBB\xBF", 3);
    data += bytes;
    const mode_t mode = existed ? (old.st_mode & 07777) : mode_t(0666 & ~currentUmask());
    bool ok = ::fchmod(fd, mode) == 0 && writeFully(fd, data) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(pattern.constData(), path.constData()) == 0;
    if (!ok) ::unlink(pattern.constData());
    return ok;
}

std::mutex &randomMutex()
{
    static std::mutex m;
    return m;
}

// Never seeded from the clock: every run draws the same sequence.
std::minstd_rand &randomGenerator()
{
    static std::minstd_rand g;
    return g;
}

} // namespace

// ---- date and time -------------------------------------------------------------------------

int64_t InterpreterW::builtIn_dateTime(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const bool isDate = t.type == TT_date;
    Lease format(stringPool);
    const KyTokenClass *next = p.peekToken();
    if (next && next->type == TT_RightPar && !next->isQuoted()) {
        *format = isDate ? u"ddd',' MMM dd yyyy" : u"hh':'mm':'ss tt";
    } else {
        getString(*format, p);
        if (p.isError()) return 0;
    }
    StrStore &out = result.makeAndGetString2();
    if (isDate)
        TimeDateClassW::getDate(out, format->c_str(), nullptr);
    else
        TimeDateClassW::getTime(out, format->c_str(), nullptr);
    if (out.length() > MaxDateLength)
        out = isDate ? u"error getting date or in date format" : u"error getting time or in time format";
    expectRightPar(p, t);
    return 0;
}

// ---- files ------------------------------------------------------------------------------------

int64_t InterpreterW::builtIn_exists(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    result.reset();
    if (!openArguments(p, t)) return 0;
    Lease path(stringPool);
    getString(*path, p);
    if (!expectRightPar(p, t)) return 0;
    struct stat st {};
    const bool found = statPath(*path, st);
    const bool folder = found && S_ISDIR(st.st_mode);
    result = int(t.type == TT_existsFolder ? folder : (found && !folder));
    return 0;
}

int64_t InterpreterW::builtIn_getFileInfo(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    result.reset();
    if (!openArguments(p, t)) return 0;
    Lease path(stringPool);
    getString(*path, p);
    if (p.isError()) return 0;
    int32_t flags = 0;
    if (!optionalInteger(p, flags)) return 0;
    if (!expectRightPar(p, t)) return 0;
    if (!flags || path->isEmpty()) return 0;
    // Non-blocking, so that a FIFO cannot hold the thread.
    const int fd = ::open(localPath(*path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    // A folder is not a file to read: it gives no time.
    if (!known || S_ISDIR(st.st_mode) || !(flags & FileInfoLastWrite)) return 0;
    std::tm utc{};
    const time_t when = st.st_mtime;
    if (!gmtime_r(&when, &utc)) return 0;
    result.setDataTypeAux(VariableStore::DATATYPE_ARRAY);
    const struct {
        const char16_t *key;
        int value;
    } members[] = {{u"lastwrite_year", utc.tm_year + 1900}, {u"lastwrite_month", utc.tm_mon + 1},
                   {u"lastwrite_day", utc.tm_mday},         {u"lastwrite_hour", utc.tm_hour},
                   {u"lastwrite_min", utc.tm_min},          {u"lastwrite_sec", utc.tm_sec}};
    for (const auto &m : members) {
        VariableStore key;
        key.setValue(m.key);
        if (VariableStore *member = result.getVarAtIndex_WithCreate(key)) *member = m.value;
    }
    return 0;
}

int64_t InterpreterW::builtIn_deleteFile(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    result = int(0);
    if (!openArguments(p, t)) return 0;
    Lease path(stringPool);
    getString(*path, p);
    if (!expectRightPar(p, t)) return 0;
    if (!isDestructiveFunctionsEnabled() || path->isEmpty()) return 0;
    // One file or symbolic link, never a folder.
    const QByteArray local = localPath(*path);
    struct stat st {};
    if (::lstat(local.constData(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    result = int(::unlink(local.constData()) == 0 ? 1 : 0);
    return 0;
}

int64_t InterpreterW::builtIn_readFile(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    result.reset();
    if (!openArguments(p, t)) return 0;
    Lease path(stringPool);
    getString(*path, p);
    if (p.isError()) return 0;
    int32_t ignoredFlags = 0;
    if (!optionalInteger(p, ignoredFlags)) return 0;
    if (!expectRightPar(p, t)) return 0;
    if (path->isEmpty() || !isDestructiveFunctionsEnabled()) return 0;
    // Regular files only: a FIFO or a device would block the thread.
    struct stat st {};
    if (!statPath(*path, st) || !S_ISREG(st.st_mode)) return 0;
    // Loading takes several times the file's size: a file whose text the
    // memory limit cannot hold is refused before it is read.
    const int64_t size = std::min<int64_t>(st.st_size, INT64_MAX / 2);
    if (!memoryMayGrowBy(2 * size)) {
        const int64_t units = leastTextUnits(localPath(*path), size, memoryLimit() / 2);
        if (!chargeMemory(p, 2 * units)) return 0;
    }
    FileStore file;
    if (file.loadFileEx(path->c_str(), "rb", 65001, 0) < 0) return 0;
    file.getWholeFile(result.makeAndGetString2(), 0);
    return 0;
}

int64_t InterpreterW::builtIn_writeFile(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease path(stringPool);
    getString(*path, p);
    if (!expectComma(p, t)) return 0;
    ValueLease temporary(valuePool);
    temporary->reset();
    VariableStore *value = nullptr;
    if (p.checkForVar()) {
        Lease name(stringPool);
        name->reset();
        value = processVariable_GetRef(*name, p, false);
    } else {
        getVar(*temporary, p, true);
        value = &*temporary;
    }
    if (p.isError()) return 0;
    int32_t flags = 0;
    if (!optionalInteger(p, flags)) return 0;
    if (!expectRightPar(p, t)) return 0;
    if (!value || value->isUndefined()) return WriteNoValue;
    if (!isDestructiveFunctionsEnabled()) return WriteSwitchOff;
    if (path->isEmpty()) return WriteFailed;

    const bool lineEnds = !(flags & WriteNoLineEnds);
    QByteArray bytes;
    if (value->isArray()) {
        for (uint64_t i = 0; i < value->arrayLength(); ++i) {
            if (VariableStore *m = value->getVarAtIndex(i))
                appendValueText(bytes, *m, lineEnds);
            else if (lineEnds)
                bytes += '\n';
        }
    } else {
        appendValueText(bytes, *value, lineEnds);
    }
    const QByteArray local = localPath(*path);
    const bool mark = flags & WriteByteOrderMark;
    const bool ok = (flags & WriteAppend) ? appendWhole(local, bytes, mark) : overwriteWhole(local, bytes, mark);
    return ok ? WriteDone : WriteFailed;
}

// ---- system -------------------------------------------------------------------------------------

int64_t InterpreterW::builtIn_random(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t n = getInteger(p);
    if (!expectRightPar(p, t)) return 0;
    if (n < 0) {
        p.setErrorWithSource(ScriptError::RandomNegative, StrStore(u"argument must be non-negative for random()"));
        return 0;
    }
    if (n == 0) return 0;
    std::lock_guard<std::mutex> lock(randomMutex());
    return int64_t(randomGenerator()() % uint32_t(n));
}

int64_t InterpreterW::builtIn_setPriority(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t level = getInteger(p);
    if (p.isError()) return 0;
    int nice = 0;
    switch (level) {
    case PriorityIdle: nice = NiceIdle; break;
    case PriorityNormal: nice = NiceNormal; break;
    case PriorityHigh: nice = NiceHigh; break;
    default: p.setErrorWithSource(ScriptError::BadPriority, StrStore(u"invalid priority for setPriority()")); return 0;
    }
    // Priorities belong to threads on Linux: every thread of the process gets
    // the level.  Raising it again needs a privilege the user may not have.
    if (DIR *tasks = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(tasks)) {
            const int tid = std::atoi(entry->d_name);
            if (tid > 0) ::setpriority(PRIO_PROCESS, id_t(tid), nice);
        }
        ::closedir(tasks);
    }
    expectRightPar(p, t);
    return 0;
}

int64_t InterpreterW::builtIn_sleep(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t requested = getInteger(p);
    if (p.isError()) return 0;
    const int64_t wait = std::min<int64_t>(std::max<int32_t>(requested, 0), m_sleepLimit);
    if (!waitInterruptible(p, wait)) return 0;
    expectRightPar(p, t);
    return 0;
}

int64_t InterpreterW::builtIn_setInt(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease name(stringPool);
    getString(*name, p);
    if (!expectComma(p, t)) return 0;
    const int32_t number = getInteger(p);
    if (p.isError()) return 0;
    if (name->isNotEmpty()) {
        if (VariableStore *v = variables.getVar_WithCreate(name->c_str(), name->length())) *v = int(number);
    }
    expectRightPar(p, t);
    return number;
}
