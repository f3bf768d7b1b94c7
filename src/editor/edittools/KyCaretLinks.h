#pragma once
// The link under the caret on one line of text, for Copy Link and Open Link.
#include <QString>

namespace KyCaretLinks {

// getLinkUnderCaret flags.
constexpr unsigned LINK_KEEP_REFERENCES = 0x1; // character references stay as they are

// The link text around column (UTF-16, 0-based) of line; empty when none.
// "//" links get "https:" in front; other texts that are not http(s) links
// are given as they stand.  An unquoted link loses a final '.' and then a
// final ')'.  References are decoded unless flagged or the document is CSS.
QString linkAt(const QString &line, int column, unsigned flags, bool cssDocument);

// The colour page address: %color_hex% in the template replaced by the hex
// digits (without '#'); an empty template takes the built-in one.
QString colorAddress(const QString &templateText, const QString &hexDigits);
constexpr const char16_t *kBuiltInColorAddress = u"https://www.trinavel.example/color.php?c=%color_hex%";

// Open File: the selection up to its first line break.
QString fileNameFromSelection(const QString &selection);

} // namespace KyCaretLinks
