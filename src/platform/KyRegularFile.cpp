#include "platform/KyRegularFile.h"

#include <cerrno>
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

} // namespace KyRegularFile
