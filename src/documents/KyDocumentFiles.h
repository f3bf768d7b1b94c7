#pragma once
// A document's bytes on disk: reading a whole file (refused before reading
// when it is larger than an edit document may be), decoding it to the UTF-8
// the editor holds, and writing a text in a code page through FileStore's
// atomic write.  The document record's load and save use these; nothing else
// reads or writes a document's file.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <string>

#include "base/strings/StrStore.h"
#include "platform/KyCodePage.h"

class KyEditDocument;

namespace KyDocumentFiles {

// The largest file an edit document takes.
constexpr uint64_t kMaxDocumentBytes = uint64_t(1) << 30;

constexpr int READ_OK = 0, READ_FAILED = -1, READ_MISSING = -3;
// A FIFO, socket, device or folder is refused unopened, its kind named in error.
int readFile(const char16_t *path, QByteArray &bytes, StrStore &error);
// Opens path read-only into f when it is a regular file, never blocking on
// a FIFO or device; false with the reason (naming the kind) in error.
bool openRegular(QFile &f, const char16_t *path, StrStore &error);

// Turns the bytes (after any mark of the code page) into UTF-8 in place:
// UTF-8 keeps its buffer and other code pages release the bytes once
// decoded, so a big file is never held twice over as bytes.  False, the
// bytes untouched, when the code page cannot decode them.
bool decodeToUtf8(QByteArray &bytes, codepage_t cp);

constexpr int WRITE_OK = 0, WRITE_FAILED = -1, WRITE_UNWRITABLE = -4;
// Writes the document's text with its own line ends, read and encoded a
// slice at a time; error gets FileStore's text.  A durable write replaces the
// file only once the new text is on disk; a throw-away copy is written in
// place, without waiting for the disk.
int writeText(const char16_t *path, KyEditDocument *text, codepage_t cp, bool mark, bool substitute, StrStore &error,
              bool durable = true);

// The hash the change check compares (of the whole file, or of bytes held):
// lookup3 over 1 MB blocks, each block's result the next one's seeds, so
// that a file is hashed a block at a time.  hashFile is false when the file
// is unreadable.
uint64_t hashBytes(const char *bytes, size_t length);
bool hashFile(const StrStore &path, uint64_t &hash);

} // namespace KyDocumentFiles
