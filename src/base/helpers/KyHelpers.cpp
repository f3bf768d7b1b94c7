/*
 * Connects the program to the desktop and the file system: it shows messages, opens documents,
 * starts programs, and copies, deletes and reads files. Two replaceable hooks, one for messages
 * and one for opening addresses, share a mutex; callers copy a hook under the lock and run it
 * after the lock is released. OpenURL turns text into a URL, gives it to the opener hook and turns
 * to the message hook when that fails. File copies and their backups go through one helper that
 * replaces the target by a rename.
 */
#include "base/helpers/KyHelpers.h"
#include "base/text/TextBridge.h"

#include <memory>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

namespace {

// Guards gMessageBox and gUrlOpener, which one thread may replace while another uses them. It is
// not recursive, so hold it just long enough to copy or swap a hook.
std::mutex gHookMutex;
KyStuff::SystemMessageBoxHandler gMessageBox;
KyStuff::UrlOpener gUrlOpener;
bool gRandomized = false;

// With no presenter installed (tests, batch use, the engine library on its
// own) a message goes to standard error.
void defaultMessageBox(QWidget *, const char16_t *text, const char16_t *caption, unsigned)
{
    std::cerr << toQString(caption).toStdString() << ": " << toQString(text).toStdString() << std::endl;
}

// Copies a file over a target without ever leaving a half-written target:
// the bytes go to a temporary file beside it that is renamed at the end.
bool copyOver(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) return false;
    char buf[1 << 16];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        // A read error has to discard the temporary file; treating it like the end of the file
        // would commit a truncated copy.
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0) break;
        // A short write, for example on a full disk, counts as a failure too.
        if (out.write(buf, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    // Asked before commit(), because afterwards the target exists either way.
    const bool existed = QFileInfo::exists(to);
    if (!out.commit()) return false;
    // Just a newly created target takes the source's permissions. The result of setting them is
    // ignored, so the copy still counts as done.
    if (!existed) QFile::setPermissions(to, in.permissions());
    return true;
}

} // namespace

namespace KyStuff {

void showSystemMessageBox(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned style)
{
    // The handler is copied so that it runs without the lock: a message box can stay open for
    // long, and a handler that installs another hook would deadlock on the mutex.
    SystemMessageBoxHandler h;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        h = gMessageBox;
    }
    if (h)
        h(owner, text, caption, style);
    else
        defaultMessageBox(owner, text, caption, style);
}

// Swaps the handler in and gives back the previous one, so that a caller can restore it later. An
// empty handler brings back the output to standard error.
SystemMessageBoxHandler setSystemMessageBoxHandler(SystemMessageBoxHandler handler)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    std::swap(gMessageBox, handler);
    return handler;
}

// Returns the opener it replaces, as the message handler's setter does. An empty opener makes
// openWithDesktop answer false.
UrlOpener setUrlOpener(UrlOpener opener)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    std::swap(gUrlOpener, opener);
    return opener;
}

bool openWithDesktop(const QUrl &url)
{
    KyStuff::UrlOpener opener;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        opener = gUrlOpener;
    }
    // The test comes first because calling an empty std::function throws.
    return opener && opener(url);
}

void Kymd5(StrStore &out, const void *data, size_t length, unsigned flags)
{
    // Clearing comes before the null test, so null data without MD5_APPEND leaves out empty
    // instead of holding an earlier digest. Non-null data of length 0 still yields 32 digits.
    if (!(flags & MD5_APPEND)) out.reset();
    if (!data) return;
    char16_t hex[33];
    Kymd5_Hex(data, length, hex);
    out << hex;
}

// Looks at the buffer's whole contents, whatever its read position. A null stream or another kind
// of device gives false, which then means "not examined" and not "no zero byte".
bool containsNull(const QIODevice *stream)
{
    const auto *buffer = qobject_cast<const QBuffer *>(stream);
    if (!buffer) return false;
    const QByteArray &bytes = buffer->data();
    return containsNull(bytes.constData(), size_t(bytes.size()));
}

int openProgram(QWidget *owner, uint16_t showCommand, const StrStore &arguments, const StrStore &program,
                unsigned flags)
{
    // No shell is involved: the program and its arguments go to the process
    // as a list.  The show command has no meaning here.
    (void)showCommand;
    const QString prog = toQString(program.c_str());
    const QString args = toQString(arguments.c_str());
    // The branches below just fill exe and list; the start itself happens in one place. An exe
    // that stays empty counts as a failed start.
    QString exe;
    QStringList list;
    // This flag wins over the splitting flags: a program name with spaces or quotes stays whole,
    // and empty arguments add nothing to the list.
    if (flags & PROGRAM_BY_NAME) {
        exe = prog;
        if (!args.isEmpty()) list << args;
    } else {
        const QString lead = prog.trimmed();
        // A leading quote forces splitting even without PROGRAM_COMMAND_LINE. From "/opt/my
        // app/run" -v the first piece, /opt/my app/run, becomes exe, and -v stays in the list
        // ahead of the separate arguments.
        if ((flags & PROGRAM_COMMAND_LINE) || lead.startsWith(QLatin1Char('"')) || lead.startsWith(QLatin1Char('\''))) {
            list = QProcess::splitCommand(prog);
            if (!list.isEmpty()) exe = list.takeFirst();
        } else {
            exe = prog;
        }
        // With the flag, -a "b c" arrives as the two arguments -a and b c; without it, as a single
        // one.
        if (flags & PROGRAM_SPLIT_ARGUMENTS)
            list << QProcess::splitCommand(args);
        else
            list << args;
    }
    bool started = false;
    if (!exe.isEmpty()) {
        if (flags & PROGRAM_WAIT) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(exe, list);
            // A timeout of -1 means no limit, so the caller blocks until the program ends. Its
            // exit code is not looked at: the result 1 says that it started, not that it
            // succeeded.
            started = p.waitForStarted(-1);
            if (started) p.waitForFinished(-1);
        } else {
            started = QProcess::startDetached(exe, list);
        }
    }
    if (started) return 1;
    const std::u16string text = u"There was an error starting the application \"" + fromQString(prog) + u"\".";
    showSystemMessageBox(owner, text.c_str(), u"Error Starting Application", KyMB_SETFOREGROUND | KyMB_ICONERROR);
    return -1;
}

// Tries to unlink up to five times and sleeps 250 ms after each failure, so a file that cannot be
// removed holds the caller for about 1.25 seconds. A file that is already gone counts as deleted.
// The outcome is not returned.
void DeleteFileW(const char16_t *path)
{
    if (!path || !*path) return;
    const QByteArray native = QFile::encodeName(toQString(path));
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (::unlink(native.constData()) == 0 || errno == ENOENT) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// The common black triangle: the fonts a desktop has carry it.
const char16_t *getString(int id) { return id == 1 ? u"Options \u25BC" : nullptr; }

void randomize() { gRandomized = true; }

} // namespace KyStuff

// Milliseconds since boot, time spent suspended included, so setting the wall clock does not move
// it. With 2 s and 500000000 ns the result is 2000 + 500 = 2500.
uint64_t KyGetTickCount64Aux()
{
    timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Null or empty text returns false silently; later failures also show a message.
bool OpenURL(QWidget *owner, const char16_t *text, unsigned flags)
{
    if (!text || !*text) return false;
    QString target = toQString(text).trimmed();
    static const QString kFile = QStringLiteral("file://");
    if ((flags & KyStuff::OPENURL_ADD_FILE_SCHEME) && !target.startsWith(kFile, Qt::CaseInsensitive))
        target.prepend(kFile);

    // Addresses open by scheme: http, https and mailto always; local files
    // because opening the document is this command's job; nothing else.
    QUrl url;
    // A text without a scheme gives an empty string here and is judged by its first character.
    // Something like a.txt matches no branch, leaves url empty and ends in the message.
    const QString scheme = QUrl(target).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        url = QUrl(target);
    } else if (scheme == QLatin1String("file")) {
        url = QUrl(target);
        // Without a host the URL is rebuilt from its local path, which drops a query or fragment;
        // without a path as well it is cleared and fails below. A URL that names a host is passed
        // on as parsed.
        if (url.host().isEmpty() && url.toLocalFile().isEmpty())
            url = QUrl();
        else if (url.host().isEmpty())
            url = QUrl::fromLocalFile(url.toLocalFile());
    } else if (target.startsWith(QLatin1Char('/'))) {
        // fromLocalFile keeps a # or ? as part of the file name, where parsing the text as a URL
        // would start a fragment or query there.
        url = QUrl::fromLocalFile(target);
    }
    bool ok = false;
    // Base itself has no desktop to open with: without an opener the failure
    // is reported below.
    if (url.isValid() && !url.isEmpty()) ok = KyStuff::openWithDesktop(url);
    if (ok) return true;
    const std::u16string msg =
        u"The operating system was unable to open the document \"" + std::u16string(text) +
        u"\". If this document is a URL or HTML document, then you may need an installed web browser and/or an "
        u"active Internet connection to view it. Otherwise, you may need to tell Windows to associate a program "
        u"with the file extension of the document.";
    KyStuff::showSystemMessageBox(nullptr, msg.c_str(), u"Error: Could Not Open Document",
                                  KyStuff::KyMB_SETFOREGROUND | KyStuff::KyMB_ICONERROR);
    return false;
}

bool OpenURL(const StrStore &text, unsigned flags)
{
    // No owner: the program's presenter puts a message over its active window.
    return OpenURL(nullptr, text.c_str(), flags);
}

// The overwrite test runs first, so 2 wins over 1 when both apply. The backup has to be taken
// before the copy, since afterwards the old bytes are gone. A failed backup does not stop the
// copy; it just changes the result.
int KyCopyFileW(const char16_t *existing, const char16_t *target, unsigned flags)
{
    if (!existing || !target) return -1;
    const QString from = toQString(existing), to = toQString(target);
    if ((flags & KyStuff::COPY_NO_OVERWRITE) && QFileInfo::exists(to)) return 2;
    bool backupFailed = false;
    if (flags & KyStuff::COPY_BACKUP) {
        // The backup of a.txt is a.txt.bak. Without COPY_KEEP_BACKUP an older backup is
        // overwritten.
        const QString backup = to + QStringLiteral(".bak");
        if ((flags & KyStuff::COPY_KEEP_BACKUP) && QFileInfo::exists(backup)) return 1;
        // A target that does not exist yet has nothing to back up.
        if (QFileInfo::exists(to) && !copyOver(to, backup)) backupFailed = true;
    }
    if (!copyOver(from, to)) return -1;
    return backupFailed ? -2 : 0;
}

void KyCopyFile200909W(const char16_t *fileName, const char16_t *targetFolder, const char16_t *sourceFolder1,
                       const char16_t *sourceFolder2, unsigned flags)
{
    if (!fileName || !targetFolder) return;
    const std::u16string target = std::u16string(targetFolder) + u"/" + fileName;
    if (sourceFolder1 && *sourceFolder1) {
        const std::u16string src = std::u16string(sourceFolder1) + u"/" + fileName;
        const int r = KyCopyFileW(src.c_str(), target.c_str(), flags);
        // An existing target or backup ends the work. After any other result, success included,
        // the second folder is tried too, so its file can replace the one just copied.
        if (r == 1 || r == 2) return;
    }
    if (sourceFolder2 && *sourceFolder2) {
        const std::u16string src = std::u16string(sourceFolder2) + u"/" + fileName;
        KyCopyFileW(src.c_str(), target.c_str(), flags);
    }
}

// Finds the size by seeking to the end, so the stream must be seekable. A null result comes in two
// forms: size -1 with errorFlag 0 when the file could not be measured or is too large, and the
// measured size with errorFlag 1 when fewer bytes arrived. An empty file succeeds with size 0 and
// a buffer holding one zero byte.
char *readFile(FILE *file, int32_t &size, int *errorFlag)
{
    if (errorFlag) *errorFlag = 0;
    size = -1;
    if (!file || fseeko(file, 0, SEEK_END) != 0) return nullptr;
    const off_t end = ftello(file);
    // A size beyond the signed 32-bit result cannot be reported.
    if (end < 0 || end > INT32_MAX - 1 || fseeko(file, 0, SEEK_SET) != 0) return nullptr;
    size = int32_t(end);
    std::unique_ptr<char[]> buf(new char[size_t(end) + 1]);
    if (end > 0 && fread(buf.get(), 1, size_t(end), file) != size_t(end)) {
        if (errorFlag) *errorFlag = 1;
        return nullptr;
    }
    buf[end] = 0;
    return buf.release();
}

// A null file counts as closed. After a failed fclose the stream is gone as well, so the caller
// must not use or close it again.
bool CloseFile(QWidget *owner, FILE *file)
{
    if (!file) return true;
    if (fclose(file) == 0) return true;
    KyStuff::showSystemMessageBox(owner, u"There was an error closing the file.", u"Error", KyStuff::KyMB_ICONERROR);
    return false;
}

namespace {
// Returns true when the whole text fitted. A null src is read as empty text, so dest becomes empty
// and the result is true.
template <typename C>
bool boundedCopy(C *dest, const C *src, size_t size)
{
    if (!dest || size == 0) return false;
    static const C empty[1] = {};
    if (!src) src = empty;
    const size_t len = std::char_traits<C>::length(src);
    if (len < size) {
        std::char_traits<C>::copy(dest, src, len + 1);
        return true;
    }
    // Cut text keeps size - 2 characters: with size 8 and a source of 10, six are copied and
    // dest[6] and dest[7] become zero. With size 1, n is 0 and dest holds just the terminator.
    const size_t n = size >= 2 ? size - 2 : 0;
    std::char_traits<C>::copy(dest, src, n);
    dest[n] = 0;
    dest[size - 1] = 0;
    return false;
}
} // namespace

// destSize counts characters, not bytes: an array of 10 char16_t has size 10, not 20.
bool kystrcpy(char16_t *dest, const char16_t *src, size_t destSize) { return boundedCopy(dest, src, destSize); }
bool kystrcpy(char *dest, const char *src, size_t destSize) { return boundedCopy(dest, src, destSize); }

const char16_t *TRUEFALSEToYesNoW(bool value) { return value ? u"YES" : u"NO"; }

// The tag lands at the current end of the text, so it leads a log line just when this runs before
// the message is added.
void DebugLogPrepend(StrStore &text) { text << u"Editor: "; }

void DebugInt(QWidget *owner, int value)
{
    const std::u16string text = u"DebugInt() reports " + fromQString(QString::number(value)) + u".";
    KyStuff::showSystemMessageBox(owner, text.c_str(), u"DebugInt()", 0);
}

void DebugString(QWidget *owner, const char16_t *text)
{
    const std::u16string msg = u"DebugString() reports \"" + std::u16string(text ? text : u"") + u"\".";
    KyStuff::showSystemMessageBox(owner, msg.c_str(), u"DebugString()", 0);
}

int GetHttpsEnabled() { return 0; }
