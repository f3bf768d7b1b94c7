#pragma once
// General helpers: digests as text, tick counts, opening documents and
// addresses, starting programs, copying and deleting files, bounded copies,
// whole-file reads and a few debugging aids.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "base/helpers/KyHelpersHash.h"
#include "base/strings/StrStore.h"

class QWidget;
class QIODevice;
class QUrl;

namespace KyStuff {

// Message box styles the helpers pass on (the Windows values).
enum : unsigned {
    KyMB_ICONERROR = 0x10,
    KyMB_SETFOREGROUND = 0x10000,
    KyMB_TOPMOST = 0x40000,
};

// The one way base shows a message: through the presenter the program
// installs at start (a message box over the owner, or over the active window
// when the owner is null).  With none installed the text goes to standard
// error.  Tests install their own.
using SystemMessageBoxHandler =
    std::function<void(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned style)>;
void showSystemMessageBox(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned style);
SystemMessageBoxHandler setSystemMessageBoxHandler(SystemMessageBoxHandler handler);

// Where addresses and documents are finally opened: the program installs
// the desktop's opener at start (installUrlOpener in app/MessagePresenter.h).
// With none installed nothing opens and OpenURL reports the failure.  Tests
// install their own.
using UrlOpener = std::function<bool(const QUrl &url)>;
UrlOpener setUrlOpener(UrlOpener opener);
// Hands the address to the installed opener and shows nothing: false when
// none is installed or it fails.  For callers that report failure themselves.
bool openWithDesktop(const QUrl &url);

// Appends the MD5 digest as 32 lower-case hex digits; without MD5_APPEND out is cleared first.
constexpr unsigned MD5_APPEND = 0x1;
void Kymd5(StrStore &out, const void *data, size_t length, unsigned flags);

// True when the stream is an in-memory buffer holding a zero byte.
bool containsNull(const QIODevice *stream);

// Program starting; the arguments are one argument unless split.  Flags:
constexpr unsigned PROGRAM_SPLIT_ARGUMENTS = 0x02; // split like a command line, without a shell
constexpr unsigned PROGRAM_WAIT = 0x08;            // wait for the end
constexpr unsigned PROGRAM_COMMAND_LINE = 0x20;    // the program text may carry its own arguments
constexpr unsigned PROGRAM_BY_NAME = 0x40;         // the program text as it is, the arguments as one
int openProgram(QWidget *owner, uint16_t showCommand, const StrStore &arguments, const StrStore &program,
                unsigned flags);

void DeleteFileW(const char16_t *path);

const char16_t *getString(int id);
void randomize();

} // namespace KyStuff

uint64_t KyGetTickCount64Aux();

// Opens an address (http, https, mailto) or a local document in its default
// program.  Flag KyStuff::OPENURL_ADD_FILE_SCHEME puts "file://" before a text
// that lacks it.
namespace KyStuff {
constexpr unsigned OPENURL_ADD_FILE_SCHEME = 0x1;
}
bool OpenURL(QWidget *owner, const char16_t *text, unsigned flags);
bool OpenURL(const StrStore &text, unsigned flags);

// 0 copied; 2 target exists (COPY_NO_OVERWRITE); 1 backup kept and nothing
// copied (COPY_BACKUP with COPY_KEEP_BACKUP); -2 copied but the backup
// failed; -1 the copy failed.
namespace KyStuff {
constexpr unsigned COPY_BACKUP = 0x1;       // the old target is kept as "<target>.bak"
constexpr unsigned COPY_KEEP_BACKUP = 0x2;  // with COPY_BACKUP: an existing backup stops the copy
constexpr unsigned COPY_NO_OVERWRITE = 0x4; // an existing target stops the copy
} // namespace KyStuff
int KyCopyFileW(const char16_t *existing, const char16_t *target, unsigned flags);
void KyCopyFile200909W(const char16_t *fileName, const char16_t *targetFolder, const char16_t *sourceFolder1,
                       const char16_t *sourceFolder2, unsigned flags);

// The whole open file in a new buffer with one terminating zero byte; the
// caller deletes it with delete[].
char *readFile(FILE *file, int32_t &size, int *errorFlag);
bool CloseFile(QWidget *owner, FILE *file);

bool kystrcpy(char16_t *dest, const char16_t *src, size_t destSize);
bool kystrcpy(char *dest, const char *src, size_t destSize);
const char16_t *TRUEFALSEToYesNoW(bool value);
void DebugLogPrepend(StrStore &text);
void DebugInt(QWidget *owner, int value);
void DebugString(QWidget *owner, const char16_t *text);
int GetHttpsEnabled();
