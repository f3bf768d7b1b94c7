/*
 * Turns a path into a descriptor, a stdio stream or a whole string, and words the messages for
 * paths that are turned down. Both fopenForReading and readWhole go through openForReading, so the
 * file type checks exist once. Failures travel in two channels, errno and an optional Kind, and
 * cleanup code saves errno around close() because close() may overwrite it.
 */
#include "platform/KyRegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KyRegularFile {

namespace {

Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode)) return Kind::Regular;
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISFIFO(mode)) return Kind::Fifo;
    if (S_ISSOCK(mode)) return Kind::Socket;
    if (S_ISCHR(mode)) return Kind::CharacterDevice;
    if (S_ISBLK(mode)) return Kind::BlockDevice;
    return Kind::Other;
}

// Sets errno last and returns -1, so openForReading can return the result directly; a caller
// holding a descriptor closes it first.
int refuse(Kind k, Kind *kind)
{
    if (kind) *kind = k;
    errno = k == Kind::Folder ? EISDIR : EINVAL;
    return -1;
}

} // namespace

Kind kindOf(const char *nativePath)
{
    struct stat sb;
    if (!nativePath || ::stat(nativePath, &sb) != 0) return Kind::Missing;
    return kindOfMode(sb.st_mode);
}

const char16_t *describe(Kind kind)
{
    switch (kind) {
    case Kind::Missing: return u"missing";
    case Kind::Regular: return u"a regular file";
    case Kind::Folder: return u"a folder";
    case Kind::Fifo: return u"a FIFO (named pipe)";
    case Kind::Socket: return u"a socket";
    case Kind::CharacterDevice: return u"a character device";
    case Kind::BlockDevice: return u"a block device";
    case Kind::Other: break;
    }
    return u"a special file";
}

int openForReading(const char *nativePath, Kind *kind)
{
    // Stays Missing on every failure except a refusal by type, so a regular file that open()
    // denies also reports Missing and only errno tells the reason.
    if (kind) *kind = Kind::Missing;
    struct stat before;
    if (!nativePath || ::stat(nativePath, &before) != 0) return -1;
    if (!S_ISREG(before.st_mode)) return refuse(kindOfMode(before.st_mode), kind);
    const int fd = ::open(nativePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat after;
    if (::fstat(fd, &after) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(after.st_mode)) {
        ::close(fd);
        return refuse(kindOfMode(after.st_mode), kind);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (kind) *kind = Kind::Regular;
    return fd;
}

std::FILE *fopenForReading(const char *nativePath, Kind *kind)
{
    const int fd = openForReading(nativePath, kind);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose() closes it; on failure it is still
    // ours to close.
    std::FILE *f = ::fdopen(fd, "rb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

std::u16string refusalText(const std::u16string &displayName, Kind kind)
{
    if (kind == Kind::Missing || kind == Kind::Regular) return {};
    return u"\"" + displayName + u"\" is " + describe(kind) +
           u", not a regular file: only regular files can be opened.";
}

ReadResult readWhole(const char *nativePath, std::size_t maxBytes, std::string &out, Kind *kind)
{
    out.clear();
    // A local copy is needed because kind may be null, yet the result below depends on it.
    Kind k = Kind::Missing;
    const int fd = openForReading(nativePath, &k);
    if (kind) *kind = k;
    if (fd < 0) return k == Kind::Missing ? ReadResult::Failed : ReadResult::NotRegular;
    struct stat sb;
    if (::fstat(fd, &sb) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return ReadResult::Failed;
    }
    if (sb.st_size < 0 || uint64_t(sb.st_size) > maxBytes) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    // The size is a hint: the file may change while it is read.
    out.resize(std::size_t(sb.st_size) + 1 <= maxBytes ? std::size_t(sb.st_size) + 1 : maxBytes + 1);
    std::size_t got = 0;
    for (;;) {
        // The buffer starts one byte above the reported size, so an unchanged file reaches end of
        // file without growing it. With maxBytes 100 and a reported size of 0, it starts at 1
        // byte, then grows to min(101, 65536) = 101; a 101st byte read proves the file too large
        // and ends the loop.
        if (got == out.size()) {
            if (got > maxBytes) break;
            out.resize(std::min(maxBytes + 1, std::max<std::size_t>(got * 2, 65536)));
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            out.clear();
            errno = e;
            return ReadResult::Failed;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got > maxBytes) {
        out.clear();
        return ReadResult::TooLarge;
    }
    // Cuts off the unused tail of the buffer, so out holds exactly the bytes read.
    out.resize(got);
    return ReadResult::Ok;
}

std::u16string tooLargeText(const std::u16string &displayName, std::size_t maxBytes)
{
    // Decimal digits are ASCII, so widening each char to char16_t gives valid UTF-16.
    const std::string n = std::to_string(maxBytes);
    return u"\"" + displayName + u"\" is larger than " + std::u16string(n.begin(), n.end()) +
           u" bytes: only files up to that size can be read.";
}

} // namespace KyRegularFile
