#pragma once
// Operations on file paths and on URLs read as paths: resolving a relative
// reference, removing "." and ".." segments, cutting queries and fragments,
// taking out file names, and the few tests on a path's text.  Paths are
// native POSIX paths: the separator is '/' in both the path mode (1) and the
// URL mode (2); the modes differ in what counts as absolute (a leading '/' in
// the path mode, a scheme before the first '/' in both).
#include "base/strings/StrStore.h"

class PathProcessorW {
public:
    // Flags: 0x1 path mode, 0x2 URL mode, 0x4 the base names a file, 0x8 a
    // relative reference is a path, 0x10 a relative reference gives the base,
    // 0x20 with 0x4 "#..." keeps the file name and adds no separator, 0x80 the
    // mode from the base.  Result 0, -1 ("..", above the root) or -3 (dot
    // segments above the root); the output is then empty.
    static int getAbsolutePathFromRelative(StrStore &output, const char16_t *base, const char16_t *relative,
                                           flags_t flags);
    // The network-path step: "//host/..." against the base.
    static void getAbsolutePathFromRelativeAux(StrStore &output, const StrStore &base, const StrStore &relative,
                                               int *status);
    // Status 0, or -2 when a ".." climbs above the root (output empty).
    static void removeRelativeDirs(StrStore &output, const char16_t *text, int mode, int *status = nullptr);

    static bool isAbsolutePath(const char16_t *text);
    static void getPathMinusQuery(StrStore &output, const char16_t *text);
    static void getPathMinusAnchor(StrStore &output, const char16_t *text);
    static bool getFileNameFromPath(StrStore &output, const char16_t *text, bool url);
    // Flag 0x2: a fragment is cut from the segment.
    static void getFileNameFromURL(StrStore &output, const char16_t *text, flags_t flags = 0);
    // Is the text an absolute local path (flags 1 or 2)?
    static bool isFileOrDir(const char16_t *text, flags_t flags);
    static bool isDirectory(const char16_t *text);
    static bool isFileName(const char16_t *text);
    static int normalizeFile(StrStore &text);
    static void getAbsoluteFilePath(StrStore &text);
    static void getAbsoluteSearchFilePath(StrStore &text);

    static void getFTPToken(StrStore &output, const char16_t *url, flags_t flags);
    static void getGopherToken(StrStore &output, const char16_t *url, flags_t flags);
    static void getMMSToken(StrStore &output, const char16_t *url, flags_t flags);
    static void getRTSPToken(StrStore &output, const char16_t *url, flags_t flags);
    static void getTelnetToken(StrStore &output, const char16_t *url, flags_t flags);
};
