// Reading and writing the text files a job names, through the base library's
// text file and its code-page detection.
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text/FileStore.h"

#include "engine/EngineInternal.h"

namespace qve {

namespace {

bool validUtf8(const QByteArray &b, qsizetype from, qsizetype n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    for (qsizetype i = from; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

} // namespace

u16 joinLines(const std::vector<u16> &lines)
{
    size_t total = 0;
    for (auto &l : lines)
        total += l.size() + 1;
    u16 s;
    s.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) s += u'\n';
        s += lines[i];
    }
    return s;
}

std::vector<u16> splitLines(const u16 &text)
{
    std::vector<u16> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            out.emplace_back(text, start, i - start);
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    out.emplace_back(text, start, text.size() - start);
    return out;
}

int64_t utf16Column(const u16 &line, int64_t codePointColumn)
{
    if (codePointColumn <= 1) return codePointColumn;
    int64_t cps = 1;
    size_t i = 0;
    while (i < line.size() && cps < codePointColumn) {
        const bool pair = line[i] >= 0xD800 && line[i] <= 0xDBFF && i + 1 < line.size() && line[i + 1] >= 0xDC00 &&
                          line[i + 1] <= 0xDFFF;
        i += pair ? 2 : 1;
        ++cps;
    }
    return int64_t(i) + 1 + (codePointColumn - cps);
}

bool readTextFile(const QString &path, TextFile &out, u16 &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = lit("Cannot open the file \"") + fromQ(path) + lit("\": ") + fromQ(f.errorString());
        return false;
    }
    QByteArray b = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error = lit("Cannot read the file \"") + fromQ(path) + lit("\": ") + fromQ(f.errorString());
        return false;
    }
    const qsizetype size = b.size();
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    out.bom = (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ||
              (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)));
    // The text-file loader expects two zero bytes after the content.
    b.append('\0');
    b.append('\0');
    FileStore fs;
    // Marks and declarations decide first; an undeclared text that is valid UTF-8 is UTF-8.
    int r = fs.loadWholeFile(b.constData(), uint64_t(b.size()), -1, FileStore::LoadDetectDeclarations);
    if (r > 0 && fs.codePage == 0 && !out.bom && validUtf8(b, 0, size))
        r = fs.loadWholeFile(b.constData(), uint64_t(b.size()), 65001, 0);
    if (r < 0) {
        StrStore why;
        if (fs.error) fs.error->getError(why);
        error = lit("Cannot decode the file \"") + fromQ(path) + lit("\": ") + u16(why.c_str(), why.length());
        return false;
    }
    fs.parseWholeFile();
    out.codePage = fs.codePage;
    out.eol = fs.eolType == 1 ? "\r" : fs.eolType == 3 ? "\r\n" : "\n";
    const char16_t *whole = fs.wholeText.c_str();
    const size_t wholeLength = fs.wholeText.length();
    out.finalNewline = wholeLength > 0 && (whole[wholeLength - 1] == u'\n' || whole[wholeLength - 1] == u'\r');
    out.lines.clear();
    out.lines.reserve(fs.size());
    for (uint64_t i = 0; i < fs.size(); ++i) {
        const StrStore *line = fs.at(i);
        out.lines.emplace_back(line ? u16(line->c_str(), line->length()) : u16());
    }
    return true;
}

bool writeTextFileAtomically(const QString &path, const TextFile &file, u16 &error)
{
    FileStore fs;
    for (const u16 &line : file.lines)
        fs.addLine_Raw(StrStore(line.c_str()));
    // The file is written beside its target and renamed over it, so a failure never leaves half a file.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    QByteArray tmp = QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/.qv-engine-XXXXXX"));
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = lit("Cannot write beside \"") + fromQ(path) + lit("\": ") + fromUtf8(std::strerror(errno));
        return false;
    }
    auto fail = [&](const u16 &why) {
        ::unlink(tmp.constData());
        error = lit("Cannot write the file \"") + fromQ(path) + lit("\": ") + why;
        return false;
    };
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    FILE *out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        return fail(fromUtf8(std::strerror(errno)));
    }
    const u16 eol = lit(file.eol.c_str());
    int r = fs.writeFileEx(out, file.codePage, file.bom ? 1 : 0, eol.c_str(), 0);
    if (r == 0 && !file.finalNewline && !file.lines.empty()) {
        // the writer ends every line; the original had no line end after its last
        const long unitBytes = (file.codePage == 1200 || file.codePage == 1201) ? 2 : 1;
        const long end = std::ftell(out);
        if (end < 0 || ::ftruncate(fd, end - unitBytes * long(eol.size())) != 0) r = -1;
    }
    if (r == 0 && ::fsync(fd) != 0) r = -1;
    if (std::fclose(out) != 0) r = -1;
    if (r != 0) {
        StrStore why;
        if (fs.error) fs.error->getError(why);
        return fail(why.length() ? u16(why.c_str(), why.length()) : fromUtf8(std::strerror(errno)));
    }
    if (::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0)
        return fail(fromUtf8(std::strerror(errno)));
    return true;
}

} // namespace qve
