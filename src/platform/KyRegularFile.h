#pragma once
// Opening a file for reading without ever blocking on it.  A FIFO, socket or
// device named where a document is expected would block open() or read()
// forever (a FIFO with no writer) or never end (a device): only regular
// files are opened.  The path is checked with stat() before opening, opened
// with O_NONBLOCK (so even a FIFO swapped in after the check cannot block
// the open), and checked again with fstat() on the descriptor; only then is
// the descriptor made blocking again for ordinary reads.
#include <cstddef>
#include <cstdio>
#include <string>

namespace KyRegularFile {

enum class Kind { Missing, Regular, Folder, Fifo, Socket, CharacterDevice, BlockDevice, Other };

// What the path names, following symbolic links; Missing when stat() fails.
Kind kindOf(const char *nativePath);
// The kind as words for messages ("a FIFO (named pipe)", "a socket", ...).
const char16_t *describe(Kind kind);

// A read-only descriptor (close-on-exec) of the regular file at the path, or
// -1: errno is set, and kind (when given) says what the path named.  A path
// that names no regular file fails with errno EINVAL, a folder with EISDIR.
int openForReading(const char *nativePath, Kind *kind = nullptr);
// The same as a stdio stream ("rb").
std::FILE *fopenForReading(const char *nativePath, Kind *kind = nullptr);

// "\"name\" is a FIFO (named pipe), not a regular file: only regular files
// can be opened." as UTF-16, for a path that failed with a non-regular kind;
// empty for Missing and Regular.
std::u16string refusalText(const std::u16string &displayName, Kind kind);

enum class ReadResult { Ok, Failed, NotRegular, TooLarge };
// The whole content of the regular file at the path, when it holds at most
// maxBytes: a larger one is refused by its size before anything is read, and
// one that grows while it is read (or claims no size, as /proc files do) is
// read no further than maxBytes + 1.  Failed leaves errno set; NotRegular
// sets kind as openForReading does.
ReadResult readWhole(const char *nativePath, std::size_t maxBytes, std::string &out, Kind *kind = nullptr);
// "\"name\" is larger than N bytes: only files up to that size can be read."
std::u16string tooLargeText(const std::u16string &displayName, std::size_t maxBytes);

} // namespace KyRegularFile
