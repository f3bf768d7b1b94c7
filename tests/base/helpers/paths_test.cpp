// Paths are native POSIX paths: a path is absolute when it starts with '/',
// the root '/' is the top of every path, and '/' is the separator of both
// the path mode (flag 1) and the URL mode (flag 2).
#include "base/helpers/PathProcessorW.h"
#include "base/strings/KyException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {
// Passes the stored length on, so a text with an embedded zero is compared whole and not cut at
// that zero.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }
} // namespace

TEST(Paths, ResolutionTable)
{
    using P = PathProcessorW;
    // ABS_BASE_IS_FILE makes the last segment of the base a file name that is dropped before the
    // join: /docs/page.htm with ./ gives /docs/. Without the flag the last segment is a folder, so
    // /docs with sub/a.htm gives /docs/sub/a.htm.
    constexpr flags_t URL_FILE = P::URL_MODE | P::ABS_BASE_IS_FILE;
    constexpr flags_t PATH_FILE = P::PATH_MODE | P::ABS_BASE_IS_FILE;
    // result is 0 on success, -1 when the reference climbs above the root and -3 when the base's
    // own dot segments do. Both failures expect an empty out.
    struct Case {
        const char16_t *base;
        const char16_t *relative;
        flags_t flags;
        const char16_t *out;
        int result;
    };
    const Case cases[] = {
        // folder URL of a document or target
        {u"http://host/dir/page.htm", u"./", URL_FILE, u"http://host/dir/", 0},
        {u"http://host/dir/", u"./", URL_FILE, u"http://host/dir/", 0},
        {u"http://host/dir/page.htm?q=/x", u"./", URL_FILE, u"http://host/dir/", 0},
        {u"http://host/dir/page.htm", u"a/../b.htm", URL_FILE, u"http://host/dir/b.htm", 0},
        {u"http://host/dir/page.htm", u"/x.htm", URL_FILE, u"http://host/x.htm", 0},
        {u"http://host/dir/page.htm", u"../../x", URL_FILE, u"", -1},
        // was C:\docs\page.htm with ..\img\a.png, \x.htm and ..\..\a.png
        {u"/docs/page.htm", u"../img/a.png", PATH_FILE, u"/img/a.png", 0},
        {u"/docs/page.htm", u"/x.htm", PATH_FILE, u"/x.htm", 0},
        {u"/docs/page.htm", u"../../a.png", PATH_FILE, u"", -1},
        {u"/docs/page.htm", u"./", PATH_FILE, u"/docs/", 0},
        {u"/docs", u"sub/a.htm", P::PATH_MODE, u"/docs/sub/a.htm", 0},
        {u"/docs/", u"sub/a.htm", P::PATH_MODE, u"/docs/sub/a.htm", 0},
        // network-path references
        {u"http://a/b", u"//host/x", URL_FILE, u"http://host/x", 0},
        {u"/docs/page.htm", u"//host/x", PATH_FILE, u"file://host/x", 0}, // was a drive-rooted base
        {u"https://a/b", u"//host", URL_FILE, u"https://host/", 0},
        // an absolute reference ignores the base apart from dot segments (was C:\a\.\b\..\c)
        {u"http://any/base", u"/a/./b/../c", P::PATH_MODE, u"/a/c", 0},
        {u"/any/base", u"ftp://h/a/./b/../c", P::URL_MODE, u"ftp://h/a/c", 0},
        // a final ".." stays
        {u"http://h/d/", u"..", P::URL_MODE, u"http://h/d/..", 0},
        {u"http://h/d/", u"x/..", P::URL_MODE, u"http://h/d/x/..", 0},
        // "#top" keeps the file name and adds no separator
        {u"dir/page.htm", u"#top", URL_FILE | P::ABS_FRAGMENT_KEEPS_FILE, u"dir/page.htm#top", 0},
        {u"dir/page.htm", u"#top", URL_FILE, u"dir/#top", 0},
        // a relative reference gives the base unchanged
        {u"http://h/d/p", u"x", P::URL_MODE | P::ABS_RELATIVE_GIVES_BASE, u"http://h/d/p", 0},
        // the mode guessed from the base
        {u"http://h/d/p.htm", u"x.htm", P::ABS_MODE_FROM_BASE | P::ABS_BASE_IS_FILE, u"http://h/d/x.htm", 0},
        {u"/d/p.htm", u"x.htm", P::ABS_MODE_FROM_BASE | P::ABS_BASE_IS_FILE, u"/d/x.htm", 0},
        // dot segments of the base above its root
        {u"http://h/../d", u"x", P::URL_MODE, u"", -3},
    };
    for (const auto &c : cases) {
        // All rows fail at the same two lines, so the trace names the base and the reference of
        // the row at fault.
        SCOPED_TRACE(QString::fromStdU16String(std::u16string(c.base) + u" + " + c.relative).toStdString());
        // Starts with text in it, so the rows that expect an empty result show that a failed call
        // clears the output.
        StrStore out(u"old");
        EXPECT_EQ(PathProcessorW::getAbsolutePathFromRelative(out, c.base, c.relative, c.flags), c.result);
        EXPECT_EQ(str(out), c.out);
    }
    StrStore out;
    try {
        // The flags name neither mode nor ask for a guess from the base, so the call has to throw
        // and not pick a mode by itself.
        PathProcessorW::getAbsolutePathFromRelative(out, u"a", u"b", PathProcessorW::ABS_BASE_IS_FILE);
        FAIL() << "no mode";
    } catch (const Exception &e) {
        EXPECT_EQ(std::u16string(e.message()), u"2012121100: flag 1 or 2 is required");
    }
}

TEST(Paths, DotSegments)
{
    StrStore out;
    // No row expects 1, so a first call that forgot to set the status would show up.
    int status = 1;
    struct Case {
        const char16_t *in;
        const char16_t *out;
        int status;
    };
    for (Case c : {Case{u"/a/./b/../c", u"/a/c", 0}, Case{u"http://h/a/../../b", u"", -2},
                   Case{u"../a/./b", u"../a/b", 0}, Case{u"a/b/..", u"a/b/..", 0}, Case{u"/../x", u"", -2}}) {
        PathProcessorW::removeRelativeDirs(out, c.in, PathProcessorW::URL_MODE, &status);
        EXPECT_EQ(str(out), c.out);
        EXPECT_EQ(status, c.status);
    }
    StrStore self(u"/a/b/../c");
    // The input points into the output's own buffer, so the function must not destroy its source
    // before it has read it.
    PathProcessorW::removeRelativeDirs(self, self.c_str(), PathProcessorW::PATH_MODE, &status);
    EXPECT_EQ(str(self), u"/a/c");
    try {
        // 3 sets both mode bits. The modes exclude each other, and this message is the bare
        // number, without the text of the missing-mode case above.
        PathProcessorW::removeRelativeDirs(out, u"x", 3, &status);
        FAIL() << "no mode";
    } catch (const Exception &e) {
        EXPECT_EQ(std::u16string(e.message()), u"2012121102");
    }
}

TEST(Paths, NamesQueriesAndTextTests)
{
    StrStore out;
    struct Url {
        const char16_t *in;
        flags_t flags;
        const char16_t *out;
    };
    for (Url c : {Url{u"http://host/dir/page.htm?x=1", 0, u"page.htm"},
                  Url{u"http://host/dir/page.htm#a", PathProcessorW::NAME_CUT_FRAGMENT, u"page.htm"},
                  Url{u"http://host/dir/page.htm#a", 0, u"page.htm#a"}, Url{u"http://host/dir/", 0, u"dir/"},
                  Url{u"page.htm", 0, u"page.htm"}, Url{u"http://h/p.php?a=b/c", 0, u"p.php"}}) {
        PathProcessorW::getFileNameFromURL(out, c.in, c.flags);
        EXPECT_EQ(str(out), c.out);
    }
    // The return value tells whether a separator was found, not whether out was filled: "plain"
    // gives false and still lands in out. With true as the last argument a ':' separates as well,
    // so mailto:x gives x.
    EXPECT_TRUE(PathProcessorW::getFileNameFromPath(out, u"/dir/a.htm", false));
    EXPECT_EQ(str(out), u"a.htm");
    EXPECT_TRUE(PathProcessorW::getFileNameFromPath(out, u"mailto:x", true));
    EXPECT_EQ(str(out), u"x");
    EXPECT_FALSE(PathProcessorW::getFileNameFromPath(out, u"plain", false));
    EXPECT_EQ(str(out), u"plain");

    PathProcessorW::getPathMinusQuery(out, u"a/b?c?d");
    EXPECT_EQ(str(out), u"a/b");
    out = u"x?y";
    // Input and output share one buffer here too.
    PathProcessorW::getPathMinusQuery(out, out.c_str());
    EXPECT_EQ(str(out), u"x");
    // Null counts as an empty path and clears the "x" left by the call before.
    PathProcessorW::getPathMinusQuery(out, nullptr);
    EXPECT_TRUE(out.isEmpty());
    PathProcessorW::getPathMinusAnchor(out, u"a.htm#b");
    EXPECT_EQ(str(out), u"a.htm");

    // was "a ':' before the first '\' or '/'": a scheme, or here the root
    EXPECT_TRUE(PathProcessorW::isAbsolutePath(u" http://h"));
    EXPECT_TRUE(PathProcessorW::isAbsolutePath(u"/home/x"));
    // The ':' comes after the first '/', so it ends no scheme and the path is relative.
    EXPECT_FALSE(PathProcessorW::isAbsolutePath(u"dir/a:b"));
    // was C:\dir\, C:\dir\?x, C:\dir and http://host/dir/
    EXPECT_TRUE(PathProcessorW::isDirectory(u"/dir/"));
    // A query after the final '/' doesn't change the answer. A URL is no directory here even when
    // it ends in '/'.
    EXPECT_TRUE(PathProcessorW::isDirectory(u"/dir/?x"));
    EXPECT_FALSE(PathProcessorW::isDirectory(u"/dir"));
    EXPECT_FALSE(PathProcessorW::isDirectory(u"http://host/dir/"));
    // was drive-rooted: an absolute local path
    EXPECT_TRUE(PathProcessorW::isFileOrDir(u"/x", PathProcessorW::PATH_MODE));
    EXPECT_FALSE(PathProcessorW::isFileOrDir(u"x/y", PathProcessorW::URL_MODE));
    // Without a mode flag the answer is false and nothing is thrown, unlike in
    // getAbsolutePathFromRelative.
    EXPECT_FALSE(PathProcessorW::isFileOrDir(u"/x", 0));
    // A file name needs both a separator before it and text after that separator, so neither /dir/
    // nor the bare a.htm passes.
    EXPECT_TRUE(PathProcessorW::isFileName(u"/dir/a.htm"));
    EXPECT_FALSE(PathProcessorW::isFileName(u"/dir/"));
    EXPECT_FALSE(PathProcessorW::isFileName(u"a.htm"));

    // was file:///C:/dir/a.htm -> C:\dir\a.htm and file://server/share/a.htm -> server\share\a.htm
    StrStore f(u"FILE:///home/dir/a%20b.htm");
    // The scheme is matched in any letter case, and %20 stays as written: decoding is a separate
    // step.
    EXPECT_EQ(PathProcessorW::normalizeFile(f), 1);
    EXPECT_EQ(str(f), u"/home/dir/a%20b.htm");
    // A host becomes the first folder of the path, so server ends up as /server.
    f = u"file://server/share/a.htm";
    EXPECT_EQ(PathProcessorW::normalizeFile(f), 1);
    EXPECT_EQ(str(f), u"/server/share/a.htm");
    f = u"http://x/";
    EXPECT_EQ(PathProcessorW::normalizeFile(f), 0);
}

TEST(Paths, FullPathsFromTheSystem)
{
    QTemporaryDir dir;
    // The current folder belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QFile file(QStringLiteral("tool.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Canonical, because the temporary folder may be reached through a symbolic link. The search
    // result is brought to the same form before the comparison.
    std::u16string here = QDir::current().canonicalPath().toStdU16String();

    // The folder sub doesn't exist, so ".." has to be resolved in the text alone, without asking
    // the file system.
    StrStore p(u"sub/../a.htm");
    PathProcessorW::getAbsoluteFilePath(p);
    EXPECT_EQ(str(p), QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("a.htm"))).toStdU16String());
    p = u"http://h/x";
    PathProcessorW::getAbsoluteFilePath(p);
    EXPECT_EQ(str(p), u"http://h/x");
    // Empty stays empty and doesn't turn into the current folder.
    p = u"";
    PathProcessorW::getAbsoluteFilePath(p);
    EXPECT_TRUE(p.isEmpty());

    p = u"tool.txt";
    PathProcessorW::getAbsoluteSearchFilePath(p);
    EXPECT_EQ(QFileInfo(QString::fromStdU16String(str(p))).canonicalFilePath().toStdU16String(), here + u"/tool.txt");
    // A name that isn't found comes back as it was, so a caller can't take the result for a full
    // path without checking.
    p = u"no-such-file.qv";
    PathProcessorW::getAbsoluteSearchFilePath(p);
    EXPECT_EQ(str(p), u"no-such-file.qv");
    QDir::setCurrent(saved);
}

TEST(Paths, Tokens)
{
    StrStore out;
    // The scheme in capitals, the user part up to '@' and the port after ':' must all go, leaving
    // the bare host.
    PathProcessorW::getFTPToken(out, u"FTP://user:pw@ftp.example.org:21/pub/file.txt", PathProcessorW::TOKEN_HOST);
    EXPECT_EQ(str(out), u"ftp.example.org");
    PathProcessorW::getFTPToken(out, u"ftp://h/pub/dir/file.txt", PathProcessorW::TOKEN_FTP_FILE);
    EXPECT_EQ(str(out), u"file.txt");
    // The path token begins with the host and stops before the file name.
    PathProcessorW::getFTPToken(out, u"ftp://h/pub/dir/file.txt", PathProcessorW::TOKEN_FTP_PATH);
    EXPECT_EQ(str(out), u"h/pub/dir");
    PathProcessorW::getGopherToken(out, u"gopher://gopher.example:70/1", PathProcessorW::TOKEN_HOST);
    EXPECT_EQ(str(out), u"gopher.example");
    // No token is asked for, so the host left by the Gopher call must be cleared.
    PathProcessorW::getTelnetToken(out, u"telnet://host", 0);
    EXPECT_TRUE(out.isEmpty());
    PathProcessorW::getRTSPToken(out, u"RTSP://media.example/stream", PathProcessorW::TOKEN_HOST);
    EXPECT_EQ(str(out), u"media.example");
    // The two slashes after the scheme may be absent.
    PathProcessorW::getMMSToken(out, u"mms:host/x", PathProcessorW::TOKEN_HOST);
    EXPECT_EQ(str(out), u"host");
}
