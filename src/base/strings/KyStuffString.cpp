/*
 * Implements a UTF-16 string that keeps short text inside the object and moves longer text to a
 * heap buffer. While the text is on the heap, m_inline.spare counts the unused units, so the
 * buffer holds m_length + spare + 1 units including the terminator. Setters and appenders ask
 * fits() first and then either write in place and finish with setLengthInPlace(), or allocate a
 * new buffer and copy before the old one is freed. That order lets set_Fast() and append() take
 * text that lies in the string's own buffer.
 */
#include "base/strings/KyStuffString.h"

#include "base/strings/KyBinaryFile.h"
#include "base/strings/KyStuffText.h"

#include <bit>
#include <cstring>
#include <sys/stat.h>

using namespace kycrt;

namespace KyStuff {

using KyBinary::enoughLeft;
using KyBinary::readU32;

void String::becomeEmptyInline() noexcept
{
    m_text = m_inline.chars;
    m_inline.chars[0] = 0;
    m_length = 0;
}

// Drops the text as well as the buffer, so the string is empty afterwards.
void String::freeHeap() noexcept
{
    if (!isInline()) delete[] m_text;
    becomeEmptyInline();
}

String::String() { becomeEmptyInline(); }

String::String(const char16_t *text) : String()
{
    if (text) set_Fast(text, wcslen(text));
}

String::String(const char16_t *text, size_t n) : String()
{
    if (text) set_Fast(text, n);
}

String::String(int32_t v) : String()
{
    std::u16string t = formatInt32(v);
    set_Fast(t.c_str(), t.size());
}

String::String(uint32_t v) : String()
{
    std::u16string t = formatUInt32(v);
    set_Fast(t.c_str(), t.size());
}

String::String(const String &other) : StringBase() { copyFrom(other); }

String::String(String &&other) noexcept : StringBase()
{
    // move() frees the current buffer first, so m_text must already point to the inline storage.
    becomeEmptyInline();
    move(other);
}

String::~String()
{
    if (!isInline()) delete[] m_text;
}

// Overwrites the members without freeing anything, so the string must not own a heap buffer when
// this is called. A heap copy is sized exactly, with no spare.
void String::copyFrom(const String &other)
{
    if (other.isInline()) {
        std::memcpy(m_inline.chars, other.m_text, (other.m_length + 1) * sizeof(char16_t));
        m_text = m_inline.chars;
        m_length = other.m_length;
        return;
    }
    auto *p = new char16_t[other.m_length + 1];
    std::memcpy(p, other.m_text, (other.m_length + 1) * sizeof(char16_t));
    m_text = p;
    m_length = other.m_length;
    m_inline.spare = 0;
}

String &String::operator=(const String &other)
{
    if (&other == this) return *this;
    freeHeap();
    copyFrom(other);
    return *this;
}

// Heap text changes owner and leaves other empty. Inline text has to be copied, and other then
// keeps its own.
void String::move(String &other) noexcept
{
    if (&other == this) return;
    freeHeap();
    if (other.isInline()) {
        std::memcpy(m_inline.chars, other.m_text, (other.m_length + 1) * sizeof(char16_t));
        m_text = m_inline.chars;
        m_length = other.m_length;
        return;
    }
    m_text = other.m_text;
    m_length = other.m_length;
    m_inline.spare = other.m_inline.spare;
    other.becomeEmptyInline();
}

String &String::operator=(String &&other) noexcept
{
    move(other);
    return *this;
}

bool String::fits(size_t newLength) const
{
    return isInline() ? newLength <= InlineCapacity : newLength <= m_length + m_inline.spare;
}

// Sets the length in the current storage, moving the difference into the spare.
void String::setLengthInPlace(size_t newLength)
{
    if (!isInline()) m_inline.spare = m_inline.spare + m_length - newLength;
    m_length = newLength;
    m_text[newLength] = 0;
}

String &String::operator<<(char16_t c)
{
    if (isInline()) {
        if (m_length < InlineCapacity) {
            m_text[m_length] = c;
            setLengthInPlace(m_length + 1);
            return *this;
        }
        // The first move to the heap doubles the inline capacity, so that further single
        // characters do not allocate again at once.
        auto *p = new char16_t[2 * InlineCapacity + 1];
        std::memcpy(p, m_text, m_length * sizeof(char16_t));
        p[m_length] = c;
        p[m_length + 1] = 0;
        m_text = p;
        ++m_length;
        m_inline.spare = 2 * InlineCapacity - m_length;
        return *this;
    }
    if (m_inline.spare) {
        m_text[m_length] = c;
        setLengthInPlace(m_length + 1);
        return *this;
    }
    // Doubling keeps repeated single appends cheap. A full text of 40 units gets a buffer of 82,
    // which leaves length 41 and spare 40.
    size_t size = 2 * (m_length + 1);
    auto *p = new char16_t[size];
    std::memcpy(p, m_text, m_length * sizeof(char16_t));
    p[m_length] = c;
    size_t oldLength = m_length;
    delete[] m_text;
    m_text = p;
    m_length = oldLength + 1;
    m_text[m_length] = 0;
    m_inline.spare = size - 1 - m_length;
    return *this;
}

String &String::append(const char16_t *text, size_t n)
{
    if (n == 0 || !text) return *this;
    size_t newLength = m_length + n;
    if (fits(newLength)) {
        std::memmove(m_text + m_length, text, n * sizeof(char16_t));
        setLengthInPlace(newLength);
        return *this;
    }
    auto *p = new char16_t[newLength + 1];
    std::memcpy(p, m_text, m_length * sizeof(char16_t));
    std::memcpy(p + m_length, text, n * sizeof(char16_t)); // text may be our own: copied before the free
    p[newLength] = 0;
    if (!isInline()) delete[] m_text;
    m_text = p;
    m_length = newLength;
    // Unlike the single-character operator, this allocates exactly what is needed.
    m_inline.spare = 0;
    return *this;
}

String &String::appendChars(char16_t c, int64_t n)
{
    if (n <= 0) return *this;
    std::u16string run(size_t(n), c);
    return append(run.data(), run.size());
}

// Puts the separator and a space between existing text and the new one: "a" with ';' and "b" gives
// "a; b". Separator 0 leaves just the space, and an empty string gets neither.
String &String::append_WithChar(char16_t separator, const char16_t *text)
{
    if (!text || !*text) return *this;
    if (m_length) {
        if (separator) *this << separator;
        *this << u' ';
    }
    return append(text, wcslen(text));
}

String &String::append_WithComma(const char16_t *text)
{
    if (!text || !*text) return *this;
    // Text that already ends in a comma and a space gets no second separator.
    if (m_length && !(m_length >= 2 && m_text[m_length - 2] == u',' && m_text[m_length - 1] == u' ')) append(u", ", 2);
    return append(text, wcslen(text));
}

String &String::append_WithSpace(const char16_t *text)
{
    if (!text || !*text) return *this;
    if (m_length && m_text[m_length - 1] != u' ') *this << u' ';
    return append(text, wcslen(text));
}

String &String::append_WithSpace(const StringBase &text)
{
    if (text.isEmpty()) return *this;
    if (m_length && m_text[m_length - 1] != u' ') *this << u' ';
    return append(text.c_str(), text.length());
}

// Expects a non-null text, which the callers check. The terminator is added here, so text needs
// none.
void String::set_Fast(const char16_t *text, size_t n)
{
    if (fits(n)) {
        std::memmove(m_text, text, n * sizeof(char16_t));
        setLengthInPlace(n);
        return;
    }
    auto *p = new char16_t[n + 1];
    std::memcpy(p, text, n * sizeof(char16_t));
    p[n] = 0;
    if (!isInline()) delete[] m_text;
    m_text = p;
    m_length = n;
    m_inline.spare = 0;
}

void String::setString(const char16_t *text)
{
    if (!text || !*text) {
        // Only the length is reset, so a heap buffer stays available for the next text.
        setLengthInPlace(0);
        return;
    }
    set_Fast(text, wcslen(text));
}

// A negative n means the text is null-terminated and gets measured.
void String::setStringAndStringLength(const char16_t *text, int64_t n)
{
    if (!text) {
        setLengthInPlace(0);
        return;
    }
    set_Fast(text, n < 0 ? wcslen(text) : size_t(n));
}

// The end pointer is inclusive: equal pointers give one character, and an end before start gives
// an empty string.
void String::setString(const char16_t *start, const char16_t *end)
{
    if (!start || !end || reinterpret_cast<uintptr_t>(end) < reinterpret_cast<uintptr_t>(start)) {
        setLengthInPlace(0);
        return;
    }
    set_Fast(start, size_t(end - start) + 1);
}

// Empties the string and makes sure n units fit without another allocation. A small n goes back to
// inline storage, and a heap buffer that is large enough is reused.
void String::reset_WithReserve(size_t n)
{
    if (n <= InlineCapacity) {
        freeHeap();
        return;
    }
    if (!isInline() && n <= m_length + m_inline.spare) {
        setLengthInPlace(0);
        return;
    }
    auto *p = new char16_t[n + 1];
    p[0] = 0;
    if (!isInline()) delete[] m_text;
    m_text = p;
    m_length = 0;
    m_inline.spare = n;
}

void String::shrink_to_fit2()
{
    if (isInline()) return;
    if (m_length <= InlineCapacity) {
        // The heap pointer is saved because m_text is redirected to the inline storage before the
        // buffer is freed.
        char16_t *old = m_text;
        size_t n = m_length;
        std::memcpy(m_inline.chars, old, n * sizeof(char16_t));
        m_inline.chars[n] = 0;
        m_text = m_inline.chars;
        m_length = n;
        delete[] old;
        return;
    }
    if (m_inline.spare) {
        auto *p = new char16_t[m_length + 1];
        std::memcpy(p, m_text, (m_length + 1) * sizeof(char16_t));
        delete[] m_text;
        m_text = p;
        m_inline.spare = 0;
    }
}

// Removes leading characters that match, and trailing ones just for ChopBoth; returns whether
// anything was cut. For "  ab " with ChopBoth, b is 2 and e is 4, which leaves "ab". Text made up
// entirely of spaces ends with b equal to e and becomes empty.
template <typename Pred>
static bool chopString(String &s, StringBase::ChopType type, Pred space)
{
    const char16_t *t = s.c_str();
    size_t n = s.length(), b = 0, e = n;
    while (b < e && space(t[b]))
        ++b;
    if (type == StringBase::ChopBoth)
        while (e > b && space(t[e - 1]))
            --e;
    if (b == 0 && e == n) return false;
    if (b == 0) {
        s.setStringAndStringLength(t, int64_t(e)); // cut in place
        return true;
    }
    // The rest is copied out before the assignment releases the buffer that t points into.
    String temp(t + b, e - b);
    s = std::move(temp);
    return true;
}

void String::chopSpaces(ChopType type)
{
    chopString(*this, type, [](char16_t c) { return iswspace(c); });
}

bool String::chopSpaces_HTML5(ChopType type) { return chopString(*this, type, isSpace_HTML5); }

void String::rtrim()
{
    size_t n = m_length;
    while (n && iswspace(m_text[n - 1]))
        --n;
    setLengthInPlace(n);
}

// Cuts at the first c, which is removed too, and returns its index: "a=b" with '=' becomes "a" and
// gives 1. Without a match the text is unchanged and the result is -1.
int64_t String::chopAfterChar(char16_t c)
{
    for (size_t i = 0; i < m_length; ++i)
        if (m_text[i] == c) {
            setLengthInPlace(i);
            return int64_t(i);
        }
    return -1;
}

// Removes at most one trailing c and returns how many were removed.
int String::chopIfExists(char16_t c)
{
    if (!m_length || m_text[m_length - 1] != c) return 0;
    setLengthInPlace(m_length - 1);
    return 1;
}

// Reads an optional version, which must be 2, then a count of UTF-16 units and the units
// themselves. Failures up to the count limit leave the old text in place; later ones leave the
// string empty.
bool String::load(FILE *file, bool limit, bool versioned)
{
    if (!file) return false;
    uint32_t version = 2, count = 0;
    if (versioned && (!readU32(file, version) || version != 2)) return false;
    if (!readU32(file, count)) return false;
    if (limit && count > 500000) return false;
    if (count == 0) {
        setLengthInPlace(0);
        return true;
    }
    // Checked before reserving, so that a damaged count does not cause a huge allocation. The
    // 64-bit product cannot wrap.
    if (!enoughLeft(file, uint64_t(count) * 2)) {
        setLengthInPlace(0);
        return false;
    }
    reset_WithReserve(count);
    if (std::fread(m_text, sizeof(char16_t), count, file) != count) {
        setLengthInPlace(0);
        return false;
    }
    if constexpr (std::endian::native != std::endian::little)
        for (size_t i = 0; i < count; ++i)
            m_text[i] = char16_t((m_text[i] >> 8) | (m_text[i] << 8));
    // The units were read straight into the reserved buffer, so this sets the length, adds the
    // terminator and takes the units out of the spare.
    setLengthInPlace(count);
    return true;
}

} // namespace KyStuff
