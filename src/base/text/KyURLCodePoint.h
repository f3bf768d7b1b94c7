#pragma once
// The URL code points of the URL Standard: ASCII alphanumerics, the listed
// ASCII punctuation, and every non-ASCII code point from U+00A0 that is
// neither a surrogate nor a noncharacter.
namespace KyURL {
bool isURLcodepointAux(char32_t c);
}
