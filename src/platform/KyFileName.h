#pragma once
// File names as the file system gives them.  Linux names are bytes; the
// program keeps paths as UTF-16.  A name that is not valid UTF-8 must still
// reach the file it names, so decoding is lossless: every byte that is not
// part of a valid UTF-8 sequence becomes the lone low surrogate U+DC80 +
// (byte - 0x80), and encoding turns such a lone surrogate back into its byte.
// Valid UTF-8 never decodes to a lone surrogate, so the round trip is exact,
// and for every ordinary path encode gives the same bytes as UTF-8.
#include <QByteArray>
#include <QString>

namespace KyFileName {

QString decode(const char *bytes, qsizetype size);
inline QString decode(const QByteArray &bytes) { return decode(bytes.constData(), bytes.size()); }
QByteArray encode(QStringView path);
inline QByteArray encode(const char16_t *path, qsizetype size) { return encode(QStringView(path, size)); }

} // namespace KyFileName
