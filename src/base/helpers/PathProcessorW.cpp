/*
 * Resolves, tests and takes apart file paths and URLs as text; two methods also consult the
 * current folder. Resolution settles the mode, cuts the query from the base, reduces the base to a
 * folder, applies the reference's leading dot steps to it, and sends the joined text through a
 * last dot-segment pass. Text results go into a StrStore given by the caller. Resolution reports
 * failures as negative numbers but throws when no usable mode is given. Some methods empty the
 * output before reading their input, so that input must not point into it.
 */
#include "base/helpers/PathProcessorW.h"

#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <string>

using namespace kycrt;

namespace {

constexpr char16_t kSep = u'/';

bool startsWith(const StrStore &s, const char16_t *prefix) { return wcsncmp(s.c_str(), prefix, wcslen(prefix)) == 0; }

bool startsWithNoCase(const char16_t *s, const char16_t *prefix)
{
    return s && _wcsnicmp(s, prefix, wcslen(prefix)) == 0;
}

// A scheme (or a drive) before the first separator.
bool hasScheme(const char16_t *text)
{
    const char16_t *p = text;
    while (*p == u' ')
        ++p;
    for (; *p; ++p) {
        // A separator found first means an ordinary path: a/b:c has no scheme, b:c has one.
        if (*p == u'/' || *p == u'\\') return false;
        if (*p == u':') return true;
    }
    return false;
}

void setFrom(StrStore &out, const std::u16string &s) { out.setStringAndStringLength(s.c_str(), int64_t(s.size())); }

// Keeps the first n characters.
void keepFront(StrStore &s, size_t n)
{
    // Asking for the full length or more leaves the text alone. Otherwise the part is copied into
    // head first, because its characters belong to s itself.
    if (n >= s.length()) return;
    StrStore head;
    head.setStringAndStringLength_NoTerminatingNull(s.c_str(), n);
    s = std::move(head);
}

// Drops the first n characters.
void dropFront(StrStore &s, size_t n)
{
    // Dropping the full length or more leaves empty text; the test also keeps the pointer from
    // running past the end.
    StrStore rest(n >= s.length() ? u"" : s.c_str() + n);
    s = std::move(rest);
}

} // namespace

// ------------------------------------------------------------ dot segments

void PathProcessorW::removeRelativeDirs(StrStore &output, const char16_t *text, int mode, int *status)
{
    // Compared for equality, so the two modes combined throw just as a missing mode does.
    if (mode != int(PATH_MODE) && mode != int(URL_MODE)) throw Exception(kycrt::formatInt64(ErrorBadMode));
    // Works on a copy because callers pass output's own text, and output is reset or replaced
    // below.
    std::u16string in = text ? text : u"";
    StrStore copied(0, in.size() + 1);
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == kSep) {
            if (in.compare(i, 4, u"/../") == 0) {
                // Going up takes the last component off what has been copied so far. When there is
                // nothing left to take, the whole result is given up.
                if (copied.chopLastFileOrDir(flags_t(mode)) != 1) {
                    output.reset();
                    if (status) *status = -2;
                    return;
                }
                // Skipping all four characters would swallow a separator that may open the next
                // pattern, as in /a/b/../../c.
                i += 3; // resume at the pattern's last separator
                continue;
            }
            if (in.compare(i, 3, u"/./") == 0) {
                // In /a/./b this jumps from index 2 to index 4, whose separator is then copied,
                // giving /a/b.
                i += 2;
                continue;
            }
        }
        // A final /.. or /. with no separator after it matches neither pattern and is copied as it
        // stands.
        copied.append(&in[i], 1);
        ++i;
    }
    output = std::move(copied);
    if (status) *status = 0;
}

// -------------------------------------------------------------- resolution

void PathProcessorW::getAbsolutePathFromRelativeAux(StrStore &output, const StrStore &base, const StrStore &relative,
                                                    int *status)
{
    // Emptied before base and relative are read, so neither may be the same object as output.
    output.reset();
    if (status) *status = -1;
    std::u16string b(base.c_str(), base.length());
    std::u16string r(relative.c_str(), relative.length());
    if (!b.empty() && b[0] == kSep && (b.size() < 2 || b[1] != kSep)) {
        // a local base: the reference names a file on a host
        setFrom(output, u"file:" + r);
    } else {
        // Accepts a base where // directly follows the first colon. From an ftp base and the
        // reference //h/x it takes just ftp: and puts the reference behind it. Other bases leave
        // output empty and the status at -1.
        size_t pair = b.find(u"//", 1);
        size_t colon = b.find(u':');
        if (pair != std::u16string::npos && colon != std::u16string::npos && colon + 1 == pair)
            setFrom(output, b.substr(0, colon + 1) + r);
    }
    if (output.isEmpty()) return;
    // The search starts behind the reference's leading //, so a slash found there ends the host. A
    // bare //h has none and gets one.
    if (r.find(u'/', 2) == std::u16string::npos) output << u'/';
    int st = 0;
    removeRelativeDirs(output, output.c_str(), 2, &st);
    if (status) *status = output.isEmpty() ? -1 : 0;
}

// Returns 0 on success, -1 when leading ../ steps climb further than the base allows, and -3 when
// dot segments in the base or in the joined text do. Output is empty after either failure.
int PathProcessorW::getAbsolutePathFromRelative(StrStore &output, const char16_t *baseText,
                                                const char16_t *relativeText, flags_t flags)
{
    output.reset();
    StrStore rel(relativeText ? relativeText : u"");
    rel.trim();
    StrStore base(baseText ? baseText : u"");
    if (flags & ABS_MODE_FROM_BASE) flags |= hasScheme(base.c_str()) ? URL_MODE : PATH_MODE;

    // A reference that begins with # points into the same document, so the base keeps its query;
    // for others the query is cut before any component is chopped, since it may contain slashes.
    if (base.containsChar(u'?') && !startsWith(rel, u"#")) {
        keepFront(base, size_t(KyStuff::getCharIndex(base.c_str(), u'?')));
    }
    base.trim();

    // A reference starting with // brings its own host. When the base gives no result for it, it
    // goes on below like an ordinary reference.
    if (startsWith(rel, u"//")) {
        int status = 0;
        getAbsolutePathFromRelativeAux(output, base, rel, &status);
        if (output.isNotEmpty()) return 0;
    }

    if (!(flags & (PATH_MODE | URL_MODE))) throw Exception(u"2012121100: flag 1 or 2 is required");
    const bool pathMode = flags & PATH_MODE;
    const char16_t *untrimmed = relativeText ? relativeText : u"";
    // A leading slash makes the reference absolute in path mode alone; in URL mode /x still needs
    // the start of the base and is handled further down.
    bool absolute = hasScheme(untrimmed) || (pathMode && startsWith(rel, u"/"));
    if (absolute) {
        base.reset();
    } else {
        if (flags & ABS_RELATIVE_GIVES_BASE) {
            output = base;
            return 0;
        }
        // A relative reference read as a path: '/' is the separator already.
    }
    // With both mode flags set, path mode wins.
    const flags_t mode = pathMode ? PATH_MODE : URL_MODE; // also chopLastFileOrDir's form flags

    bool omitSeparator = false;
    // The base names a document here, so its last component goes unless it already ends in a
    // separator. When a fragment keeps the file, /d/a.htm and #top must give /d/a.htm#top, so the
    // join leaves out the separator.
    if (flags & ABS_BASE_IS_FILE) {
        const bool keepFile = (flags & ABS_FRAGMENT_KEEPS_FILE) && startsWith(rel, u"#");
        const bool endsWithSep = base.isNotEmpty() && base.c_str()[base.length() - 1] == kSep;
        if (!endsWithSep && !keepFile) base.chopLastFileOrDir(mode);
        if (keepFile && base.isNotEmpty() && !endsWithSep) omitSeparator = true;
    }

    // The join adds a separator itself: /d/ and x become /d/x, not /d//x.
    if (base.isNotEmpty() && base.c_str()[base.length() - 1] == kSep) {
        keepFront(base, base.length() - 1);
    }
    base.trim();
    if (base.isNotEmpty()) {
        int st = 0;
        removeRelativeDirs(base, base.c_str(), int(mode), &st);
        if (st != 0) {
            output.reset();
            return -3;
        }
    }

    if (!absolute) {
        if (startsWith(rel, u"/")) {
            // Chops until no further component can be given up, so that /x attaches to the start
            // of the base. Its own slash is dropped because the join adds one.
            while (base.chopLastFileOrDir(mode) == 1) {}
            dropFront(rel, 1);
        }
        // Takes leading steps off in whatever order they come, so ./../x works as well. Doing it
        // before the join lets a reference that climbs too far be told apart by its own result,
        // -1.
        for (;;) {
            if (startsWith(rel, u"../")) {
                if (base.chopLastFileOrDir(mode) != 1) {
                    output.reset();
                    return -1;
                }
                dropFront(rel, 3);
            } else if (startsWith(rel, u"./")) {
                dropFront(rel, 2);
            } else {
                break;
            }
        }
    }

    StrStore joined(base);
    if (!absolute && !omitSeparator) joined << kSep;
    joined << rel;
    int st = 0;
    // Dot segments further inside the reference, as in a/../b, are resolved in this pass.
    removeRelativeDirs(output, joined.c_str(), int(mode), &st);
    if (st != 0) {
        output.reset();
        return -3;
    }
    return 0;
}

// ------------------------------------------------------------- text tests

bool PathProcessorW::isAbsolutePath(const char16_t *text)
{
    if (!text) return false;
    const char16_t *p = text;
    while (*p == u' ')
        ++p;
    return *p == kSep || hasScheme(p);
}

void PathProcessorW::getPathMinusQuery(StrStore &output, const char16_t *text)
{
    if (!text) {
        output.reset();
        return;
    }
    int64_t q = KyStuff::getCharIndex(text, u'?');
    // When text is output's own buffer, it is cut through a temporary copy instead of being
    // assigned from itself.
    if (text == output.c_str()) {
        if (q >= 0) keepFront(output, size_t(q));
        return;
    }
    if (q < 0)
        output.setString(text);
    else
        output.setStringAndStringLength_NoTerminatingNull(text, size_t(q));
}

void PathProcessorW::getPathMinusAnchor(StrStore &output, const char16_t *text)
{
    if (!text) {
        output.reset();
        return;
    }
    // The copy lets text point into output.
    StrStore copy(text);
    copy.chopAnchor();
    output = std::move(copy);
}

// Returns whether a separator was found; without one, the whole text is the name and the result is
// false. A text ending in a separator gives true with an empty name.
bool PathProcessorW::getFileNameFromPath(StrStore &output, const char16_t *text, bool url)
{
    if (!text) {
        output.reset();
        return false;
    }
    std::u16string t(text);
    size_t at = url ? t.find_last_of(u"/:") : t.find_last_of(u'/');
    if (at == std::u16string::npos) {
        setFrom(output, t);
        return false;
    }
    setFrom(output, t.substr(at + 1));
    return true;
}

void PathProcessorW::getFileNameFromURL(StrStore &output, const char16_t *text, flags_t flags)
{
    output.reset();
    if (!text || !*text) return;
    std::u16string t(text);
    // The query begins at the first '?'; a '/' inside it is no separator.
    size_t q = t.find(u'?');
    if (q != std::u16string::npos) {
        // With a query, the name is whatever follows the last slash before the ?, which is empty
        // when a slash comes right before it.
        t.resize(q);
        size_t slash = t.find_last_of(u'/');
        t = slash == std::u16string::npos ? t : t.substr(slash + 1);
    } else if (t.size() > 1) {
        // The search starts before the last character, so a closing slash stays with its name:
        // a/dir/ gives dir/. The size test keeps size() - 2 from wrapping round.
        size_t slash = t.find_last_of(u'/', t.size() - 2);
        if (slash != std::u16string::npos) t = t.substr(slash + 1);
    }
    if (flags & NAME_CUT_FRAGMENT) {
        size_t hash = t.find(u'#');
        if (hash != std::u16string::npos) t.resize(hash);
    }
    setFrom(output, t);
}

// Judges by the first character alone and does not touch the disk; without a mode flag the answer
// is false.
bool PathProcessorW::isFileOrDir(const char16_t *text, flags_t flags)
{
    if (!text || !*text || !(flags & (PATH_MODE | URL_MODE))) return false;
    return text[0] == kSep;
}

// A text test without disk access: the part before a query must end in a separator and carry no
// scheme, so /d/?x is a directory and /d is not.
bool PathProcessorW::isDirectory(const char16_t *text)
{
    if (!text || !*text) return false;
    std::u16string t(text);
    size_t q = t.find(u'?');
    if (q != std::u16string::npos) t.resize(q);
    return !t.empty() && t.back() == kSep && !hasScheme(t.c_str());
}

bool PathProcessorW::isFileName(const char16_t *text) { return text && *text && !isDirectory(text) && text[0] == kSep; }

int PathProcessorW::normalizeFile(StrStore &text)
{
    if (!startsWithNoCase(text.c_str(), u"file:/")) return 0;
    const char16_t *p = text.c_str() + 5;
    while (*p == u'/')
        ++p;
    StrStore local(u"/");
    local << p;
    text = std::move(local);
    return 1;
}

void PathProcessorW::getAbsoluteFilePath(StrStore &text)
{
    if (text.isEmpty() || startsWithNoCase(text.c_str(), u"http:") || startsWithNoCase(text.c_str(), u"https:")) return;
    QString in = toQString(text);
    QString full = QDir::cleanPath(QDir::current().absoluteFilePath(in));
    // cleanPath removes a closing slash, yet that slash is what marks a directory for isDirectory,
    // so it is put back.
    if (in.endsWith(QLatin1Char('/')) && !full.endsWith(QLatin1Char('/'))) full += QLatin1Char('/');
    std::u16string out = fromQString(full);
    if (out != std::u16string(text.c_str(), text.length())) setFrom(text, out);
}

void PathProcessorW::getAbsoluteSearchFilePath(StrStore &text)
{
    if (text.isEmpty()) return;
    QString name = toQString(text);
    QString found;
    // A name with a slash is resolved against the current folder and not searched for elsewhere.
    if (name.contains(QLatin1Char('/'))) {
        if (QFileInfo::exists(name)) found = QDir::cleanPath(QDir::current().absoluteFilePath(name));
    } else {
        // the program's folder, the current folder, then the PATH folders
        QStringList folders;
        QFileInfo exe(QStringLiteral("/proc/self/exe"));
        // The link leads to the running program; dropping the last part of its resolved path
        // leaves the folder.
        folders << exe.canonicalFilePath().section(QLatin1Char('/'), 0, -2) << QDir::currentPath();
        folders << QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &folder : folders) {
            QFileInfo candidate(QDir(folder), name);
            // The first folder holding a regular file of that name wins, so a directory with the
            // same name is passed over. When nothing is found, text keeps its value.
            if (!folder.isEmpty() && candidate.exists() && candidate.isFile()) {
                found = QDir::cleanPath(candidate.absoluteFilePath());
                break;
            }
        }
    }
    if (!found.isEmpty() && fromQString(found) != std::u16string(text.c_str(), text.length()))
        setFrom(text, fromQString(found));
}

// ----------------------------------------------------------------- tokens

namespace {

// Gives the host between the optional prefix and the next slash or colon, so mms:h:80/a with the
// prefix mms: gives h. Without TOKEN_HOST the output stays empty.
void hostToken(StrStore &output, const char16_t *url, flags_t flags, const char16_t *prefix)
{
    output.reset();
    if (!url || !(flags & PathProcessorW::TOKEN_HOST)) return;
    const char16_t *p = url;
    if (startsWithNoCase(p, prefix)) p += wcslen(prefix);
    while (*p == u'/')
        ++p;
    const char16_t *start = p;
    while (*p && *p != u'/' && *p != u':')
        ++p;
    output.setStringAndStringLength_NoTerminatingNull(start, size_t(p - start));
}

} // namespace

void PathProcessorW::getGopherToken(StrStore &o, const char16_t *u, flags_t f) { hostToken(o, u, f, u"gopher:"); }
void PathProcessorW::getMMSToken(StrStore &o, const char16_t *u, flags_t f) { hostToken(o, u, f, u"mms:"); }
void PathProcessorW::getRTSPToken(StrStore &o, const char16_t *u, flags_t f) { hostToken(o, u, f, u"rtsp:"); }
void PathProcessorW::getTelnetToken(StrStore &o, const char16_t *u, flags_t f) { hostToken(o, u, f, u"telnet:"); }

// The flags are tried in the order file, path, host, and the first one set decides. The file is
// what follows the last slash, the path is the stretch between // and the last slash, host
// included, and the host starts after the first @ and ends at a slash or colon.
void PathProcessorW::getFTPToken(StrStore &output, const char16_t *url, flags_t flags)
{
    output.reset();
    if (!url) return;
    std::u16string t(url);
    if (flags & TOKEN_FTP_FILE) {
        size_t slash = t.find_last_of(u'/');
        if (slash != std::u16string::npos) setFrom(output, t.substr(slash + 1));
        return;
    }
    if (flags & TOKEN_FTP_PATH) {
        size_t pair = t.find(u"//");
        size_t last = t.find_last_of(u'/');
        // The last slash must lie beyond the pair itself; a text with a host and nothing after it
        // therefore gives empty output.
        if (pair != std::u16string::npos && last != std::u16string::npos && last > pair + 1)
            setFrom(output, t.substr(pair + 2, last - pair - 2));
        return;
    }
    if (!(flags & TOKEN_HOST)) return;
    size_t i = startsWithNoCase(url, u"ftp://") ? 6 : 0;
    size_t at = t.find(u'@', i);
    if (at != std::u16string::npos) i = at + 1;
    size_t end = t.find_first_of(u"/:", i);
    setFrom(output, t.substr(i, end == std::u16string::npos ? std::u16string::npos : end - i));
}
