#pragma once
// UTF-16 <-> UTF-8 for the edit facade, over the program's own code-page
// converters (Scintilla holds UTF-8; the program counts UTF-16 units).
#include <QString>

#include <cstddef>
#include <string>

namespace KyEditText {

// Appends the UTF-8 form of text to out (a lone surrogate becomes U+FFFD).
void appendUtf8(std::string &out, const char16_t *text, size_t length);
std::string toUtf8(const char16_t *text, size_t length);
inline std::string toUtf8(const QString &text)
{
    return toUtf8(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}
// Decodes UTF-8 into out (resized to the units written).
void toUtf16(std::u16string &out, const char *bytes, size_t length);
// Into out, which has room for length units; returns the units written.
size_t toUtf16(char16_t *out, const char *bytes, size_t length);
QString toQString(const char *bytes, size_t length);

} // namespace KyEditText
