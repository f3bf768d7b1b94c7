// The lossless file-name codec (see the header).
#include "platform/KyFileName.h"

namespace KyFileName {

namespace {
constexpr char16_t kEscapeBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

// The length of the valid UTF-8 sequence at p (at most n bytes), or 0.
int sequenceLength(const unsigned char *p, qsizetype n)
{
    const unsigned char c = p[0];
    int len = 0;
    char32_t min = 0;
    // C0 and C1 are left out because they could only begin overlong forms; a stray continuation
    // byte (80..BF) also ends up at 0.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len) return 0;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for a length of 2, 3 or
    // 4.
    char32_t cp = c & (0x3F >> (len - 1));
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800) and encoded surrogates, which would
    // otherwise collide with the escapes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}
} // namespace

QString decode(const char *bytes, qsizetype size)
{
    QString out;
    out.reserve(size);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.append(QChar(char16_t(c)));
            ++i;
            continue;
        }
        const int len = sequenceLength(p + i, size - i);
        if (len == 0) {
            // Only one byte is consumed, so the next is tried afresh: C3 41 becomes U+DCC3, then
            // "A".
            out.append(QChar(char16_t(kEscapeBase + c)));
            ++i;
            continue;
        }
        out.append(QString::fromUtf8(bytes + i, len));
        i += len;
    }
    return out;
}

QByteArray encode(QStringView path)
{
    QByteArray out;
    out.reserve(path.size());
    // Units from runStart up to i are still waiting to be converted together.
    qsizetype runStart = 0;
    auto flush = [&](qsizetype to) {
        if (to > runStart) out.append(path.mid(runStart, to - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        // The low half of a real pair can lie in the escape range (U+1F480 is D83D DC80), so pairs
        // must be skipped before that test.
        if (QChar::isHighSurrogate(u) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            ++i; // a pair: UTF-8 as it is
            continue;
        }
        if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            flush(i);
            out.append(char(u - kEscapeBase));
            runStart = i + 1;
        }
    }
    flush(path.size());
    return out;
}

} // namespace KyFileName
