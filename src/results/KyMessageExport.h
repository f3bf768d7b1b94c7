#pragma once
// Message exports: the program's own text form (a header and one numbered
// line per message), the single-message form of the message last gone to,
// and the engine's XML and CSV lines passed on unchanged.  Lines are built
// into a FileStore; the clipboard gets them joined by CR LF.
#include <cstdint>

class FileStore;
class StrStore;
class fileinfoclass;
class msginfoclass;

namespace KyMessageExport {

// exportMessagesWork flags.
constexpr unsigned XML = 0x2;
constexpr unsigned SELECTED = 0x8;
constexpr unsigned CSV = 0x20;
constexpr unsigned TO_DOCUMENT = 0x40; // ignored here: the caller's target
// loadFileStoreFromResult kinds.
constexpr int KIND_XML = 1, KIND_CSV = 2;
// The maker's home page in the generated-by line.
constexpr const char16_t *kMakerAddress = u"https://www.trinavel.example/";

// One message line: index -1 the single-message form, i >= 0 the numbered
// form (number i + 1).  A null message empties the output.
void exportMessagesAux(const msginfoclass *message, StrStore &out, int64_t index);
// -2 for a negative handle, -1 for a null store, else 0 (the store then
// holds the engine's lines of that kind; other kinds leave it alone).
int loadFileStoreFromResult(FileStore *store, int64_t handle, int kind);
bool exportMessagesWork(fileinfoclass *doc, FileStore &store, unsigned flags);
// Into the target document's text, or without one onto the clipboard.
// Nothing changes when the export fails.
bool exportMessages(fileinfoclass *doc, fileinfoclass *target, unsigned flags);

} // namespace KyMessageExport
