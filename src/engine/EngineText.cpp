// Reading and writing the text files a job names.  This is the one place that
// knows about encodings: byte-order marks, UTF-8, and windows-1252 for the rest.
#include <QFile>
#include <QSaveFile>

#include "EngineInternal.h"

namespace qve {

namespace {

const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool validUtf8(const QByteArray &b, qsizetype from) {
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    const qsizetype n = b.size();
    for (qsizetype i = from; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) { ++i; continue; }
        int len = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

}  // namespace

u16 joinLines(const std::vector<u16> &lines) {
    size_t total = 0;
    for (auto &l : lines) total += l.size() + 1;
    u16 s;
    s.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) s += u'\n';
        s += lines[i];
    }
    return s;
}

std::vector<u16> splitLines(const u16 &text) {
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

int64_t utf16Column(const u16 &line, int64_t codePointColumn) {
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

bool readTextFile(const QString &path, TextFile &out, u16 &error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = lit("Cannot open the file \"") + fromQ(path) + lit("\": ") + fromQ(f.errorString());
        return false;
    }
    const QByteArray b = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error = lit("Cannot read the file \"") + fromQ(path) + lit("\": ") + fromQ(f.errorString());
        return false;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    u16 text;
    out.bom = false;
    if (b.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        out.codePage = 65001;
        out.bom = true;
        text = fromQ(QString::fromUtf8(b.constData() + 3, b.size() - 3));
    } else if (b.size() >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        const bool le = p[0] == 0xFF;
        out.codePage = le ? 1200 : 1201;
        out.bom = true;
        text.reserve(size_t(b.size() / 2));
        for (qsizetype i = 2; i + 1 < b.size(); i += 2)
            text += le ? char16_t(p[i] | (p[i + 1] << 8)) : char16_t((p[i] << 8) | p[i + 1]);
    } else if (validUtf8(b, 0)) {
        out.codePage = 65001;
        text = fromQ(QString::fromUtf8(b));
    } else {
        out.codePage = 1252;
        text.resize(size_t(b.size()));
        for (qsizetype i = 0; i < b.size(); ++i)
            text[size_t(i)] = (p[i] >= 0x80 && p[i] < 0xA0) ? kCp1252High[p[i] - 0x80] : char16_t(p[i]);
    }
    out.eol = "\n";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out.eol = (i + 1 < text.size() && text[i + 1] == u'\n') ? "\r\n" : "\r";
            break;
        }
        if (text[i] == u'\n') break;
    }
    out.finalNewline = !text.empty() && (text.back() == u'\n' || text.back() == u'\r');
    out.lines = splitLines(text);
    if (out.finalNewline) out.lines.pop_back();
    return true;
}

bool writeTextFileAtomically(const QString &path, const TextFile &file, u16 &error) {
    u16 text;
    const u16 eol = lit(file.eol.c_str());
    for (size_t i = 0; i < file.lines.size(); ++i) {
        text += file.lines[i];
        if (i + 1 < file.lines.size() || file.finalNewline) text += eol;
    }
    QByteArray bytes;
    switch (file.codePage) {
    case 1200:
    case 1201: {
        const bool le = file.codePage == 1200;
        if (file.bom) bytes.append(le ? "\xFF\xFE" : "\xFE\xFF", 2);
        for (char16_t c : text) {
            const char lo = char(c & 0xFF), hi = char(c >> 8);
            bytes.append(le ? lo : hi);
            bytes.append(le ? hi : lo);
        }
        break;
    }
    case 1252:
        bytes.reserve(qsizetype(text.size()));
        for (char16_t c : text) {
            int byte = -1;
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) byte = c;
            else
                for (int k = 0; k < 32; ++k)
                    if (kCp1252High[k] == c) byte = 0x80 + k;
            if (byte < 0) {
                // Writing would lose this character: keep the file as it is.
                error = lit("The result holds characters that windows-1252 cannot represent; \"") + fromQ(path) +
                        lit("\" was not changed.");
                return false;
            }
            bytes.append(char(byte));
        }
        break;
    default:
        if (file.bom) bytes.append("\xEF\xBB\xBF", 3);
        bytes.append(toQ(text).toUtf8());
        break;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error = lit("Cannot write the file \"") + fromQ(path) + lit("\": ") + fromQ(f.errorString());
        return false;
    }
    return true;
}

}  // namespace qve
