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
    // The modes, as flags of getAbsolutePathFromRelative and isFileOrDir (one
    // is required) and as the mode of removeRelativeDirs.
    static constexpr flags_t PATH_MODE = 0x1;
    static constexpr flags_t URL_MODE = 0x2;
    static constexpr int ErrorBadMode = 2012121102; // removeRelativeDirs: thrown as the number's text
    // getAbsolutePathFromRelative flags besides the mode.  Result 0, -1 ("..",
    // above the root) or -3 (dot segments above the root); the output is then
    // empty.
    static constexpr flags_t ABS_BASE_IS_FILE = 0x04;        // the base names a file, not a folder
    static constexpr flags_t ABS_RELATIVE_IS_PATH = 0x08;    // a relative reference is a path ('/' already)
    static constexpr flags_t ABS_RELATIVE_GIVES_BASE = 0x10; // a relative reference gives the base unchanged
    static constexpr flags_t ABS_FRAGMENT_KEEPS_FILE = 0x20; // with ABS_BASE_IS_FILE: "#..." keeps the file name
    static constexpr flags_t ABS_MODE_FROM_BASE = 0x80;      // the mode is taken from the base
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
    // getFileNameFromURL flag: a fragment is cut from the segment.
    static constexpr flags_t NAME_CUT_FRAGMENT = 0x2;
    static void getFileNameFromURL(StrStore &output, const char16_t *text, flags_t flags = 0);
    // Is the text an absolute local path (PATH_MODE or URL_MODE required)?
    static bool isFileOrDir(const char16_t *text, flags_t flags);
    static bool isDirectory(const char16_t *text);
    static bool isFileName(const char16_t *text);
    static int normalizeFile(StrStore &text);
    static void getAbsoluteFilePath(StrStore &text);
    static void getAbsoluteSearchFilePath(StrStore &text);

    // Token flags: TOKEN_HOST (required by all but the FTP forms below) gives
    // the host; getFTPToken also takes the other two, tried first.
    static constexpr flags_t TOKEN_HOST = 0x01;
    static constexpr flags_t TOKEN_FTP_PATH = 0x10; // the text between "//" and the last '/'
    static constexpr flags_t TOKEN_FTP_FILE = 0x20; // the text after the last '/'
    static void getFTPToken(StrStore &output, const char16_t *url, flags_t flags);
    static void getGopherToken(StrStore &output, const char16_t *url, flags_t flags);
    static void getMMSToken(StrStore &output, const char16_t *url, flags_t flags);
    static void getRTSPToken(StrStore &output, const char16_t *url, flags_t flags);
    static void getTelnetToken(StrStore &output, const char16_t *url, flags_t flags);
};
