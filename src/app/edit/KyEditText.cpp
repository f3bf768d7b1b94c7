/*
 * Converts text between UTF-16 and the UTF-8 that Scintilla holds, sizing each output for the
 * worst case, converting straight into it and then cutting it to what was written. Null or empty
 * input yields nothing, and a length that could overflow an int throws std::length_error before
 * the output is touched.
 */
#include "app/edit/KyEditText.h"

#include <climits>
#include <stdexcept>

#include "platform/KyCodePage.h"

namespace {
constexpr codepage_t kUtf8 = 65001;
constexpr size_t kMaxUtf8BytesPerUnit = 3; // a surrogate pair is 2 units for 4 bytes
} // namespace

void KyEditText::appendUtf8(std::string &out, const char16_t *text, size_t length)
{
    if (!text || length == 0) return;
    // The limit is 715827882 units, since three bytes for each gives 2147483646, just within
    // INT_MAX.
    if (length > size_t(INT_MAX) / kMaxUtf8BytesPerUnit) throw std::length_error("text too long for the editor");
    const size_t at = out.size();
    // Growing from the old size keeps what out already holds; the second resize drops the unused
    // tail.
    out.resize(at + KyCodePage::utf8Bound(length));
    size_t invalid = 0; // lone surrogates become U+FFFD
    out.resize(at + KyCodePage::encodeUtf8(text, length, out.data() + at, invalid));
}

std::string KyEditText::toUtf8(const char16_t *text, size_t length)
{
    std::string out;
    appendUtf8(out, text, length);
    return out;
}

void KyEditText::toUtf16(std::u16string &out, const char *bytes, size_t length)
{
    if (!bytes || length == 0) {
        out.clear();
        return;
    }
    if (length > size_t(INT_MAX)) throw std::length_error("text too long for the editor");
    out.resize(length); // never more units than bytes
    const int n = MultiByteToWideChar(kUtf8, 0, bytes, int(length), out.data(), int(length));
    // A failed conversion returns 0 and so leaves out empty.
    out.resize(size_t(n > 0 ? n : 0));
}

// Writes no terminator: saveTextToJob keeps one unit spare and sets the zero itself.
size_t KyEditText::toUtf16(char16_t *out, const char *bytes, size_t length)
{
    if (!bytes || length == 0) return 0;
    if (length > size_t(INT_MAX)) throw std::length_error("text too long for the editor");
    const int n = MultiByteToWideChar(kUtf8, 0, bytes, int(length), out, int(length));
    return size_t(n > 0 ? n : 0);
}

QString KyEditText::toQString(const char *bytes, size_t length)
{
    if (!bytes || length == 0) return QString();
    if (length > size_t(INT_MAX)) throw std::length_error("text too long for the editor");
    // The units start unset because the decoder fills them and the resize below cuts the rest.
    QString out(qsizetype(length), Qt::Uninitialized);
    const int n = MultiByteToWideChar(kUtf8, 0, bytes, int(length), reinterpret_cast<char16_t *>(out.data()),
                                      int(length));
    out.resize(n > 0 ? n : 0);
    return out;
}
