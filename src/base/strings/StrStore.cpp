// StrStore: representation, construction, growth and the binary record.
#include "base/strings/StrStore.h"
#include "base/strings/StrStoreLimit.h"

#include "base/strings/KyStuffText.h"

#include <QString>

#include <atomic>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <random>
#include <sys/stat.h>
#include <typeinfo>

#include "base/strings/KyBinaryFile.h"
#include "base/strings/KyException.h"

using namespace kycrt;

namespace {

// Asked with a byte count before each malloc or realloc in heapAlloc and heapRealloc; a false
// answer makes the request fail like exhausted memory. Null means no gate.
std::atomic<KyStuff::AllocationGate> g_gate{nullptr};

// Far beyond any real text; keeps size arithmetic from overflowing and turns
// absurd requests into an ordinary allocation failure.
constexpr size_t MaxChars = size_t(1) << 40;

// The largest buffer this thread may hold, in characters (0: MaxChars), and
// whether a request passed it since it was set.
thread_local size_t t_limitChars = 0;
// Stays set until setThreadStringLimit is called again, so a caller can run a whole job and ask
// afterwards whether a string request was refused.
thread_local bool t_limitReached = false;

// A request equal to the limit still passes. The callers test MaxChars first, so a request beyond
// that fails without setting the flag.
bool overThreadLimit(size_t chars)
{
    if (t_limitChars == 0 || chars <= t_limitChars) return false;
    t_limitReached = true;
    return true;
}

// Sizes are in characters including the terminator. Zero, too large, over the thread limit,
// refused by the gate and out of memory all come back as null, so callers need a single failure
// test.
char16_t *heapAlloc(size_t chars)
{
    if (chars == 0 || chars > MaxChars || overThreadLimit(chars)) return nullptr;
    if (auto gate = g_gate.load(std::memory_order_relaxed); gate && !gate(chars * sizeof(char16_t))) return nullptr;
    return static_cast<char16_t *>(std::malloc(chars * sizeof(char16_t)));
}

// Refuses like heapAlloc. On null the old block is untouched and still belongs to the caller,
// which is why callers store the result in a local before replacing m_text. With p null it acts as
// malloc and the contents are undefined.
char16_t *heapRealloc(char16_t *p, size_t chars)
{
    if (chars == 0 || chars > MaxChars || overThreadLimit(chars)) return nullptr;
    if (auto gate = g_gate.load(std::memory_order_relaxed); gate && !gate(chars * sizeof(char16_t))) return nullptr;
    return static_cast<char16_t *>(std::realloc(p, chars * sizeof(char16_t)));
}

// Room added on top of the new length, terminator included. It rises in steps with the old length,
// so that long texts built from many small appends are reallocated less often.
size_t growthSlack(size_t oldLength)
{
    if (oldLength < 101) return 65;
    if (oldLength <= 1000) return 201;
    if (oldLength <= 10000) return 1001;
    if (oldLength <= 100000) return 10001;
    return 100001;
}

const char16_t g_empty[1] = {0};

// Goes through integers because the two pointers may belong to different arrays, where the
// built-in < gives no specified order.
bool pointerBefore(const void *a, const void *b)
{
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// Both ends are inclusive, so callers pass the address of the last slot that counts, not one past
// it.
bool inRange(const char16_t *p, const char16_t *first, const char16_t *last)
{
    auto v = reinterpret_cast<uintptr_t>(p);
    return v >= reinterpret_cast<uintptr_t>(first) && v <= reinterpret_cast<uintptr_t>(last);
}

} // namespace

namespace KyStuff {
void setAllocationGate(AllocationGate gate) { g_gate.store(gate); }
// Bytes become whole characters, so 101 gives a limit of 50 and 0 or 1 switches the limit off.
// Only later requests are measured; a buffer that is already larger stays.
void setThreadStringLimit(size_t bytes)
{
    t_limitChars = bytes / sizeof(char16_t);
    t_limitReached = false;
}
size_t threadStringLimit() { return t_limitChars * sizeof(char16_t); }
bool threadStringLimitReached() { return t_limitReached; }
const char16_t *StringBase::emptyText() { return g_empty; }
} // namespace KyStuff

// --- private helpers -----------------------------------------------------------

void StrStore::freeBuffer() noexcept
{
    std::free(m_text);
    m_text = nullptr;
    m_length = 0;
    m_capacity = 0;
}

// Gives up the buffer before throwing, so the string is left empty and without storage. Paths that
// throw EOutOfMemoryError directly keep the old text instead.
void StrStore::failReset(const char16_t *message)
{
    freeBuffer();
    throw EOutOfMemoryError(message);
}

void StrStore::takeOver(StrStore &other) noexcept
{
    // Without this test a self-move would free the buffer and then keep pointing to it. The source
    // ends with no buffer and capacity 0, a state that later appends can grow from.
    if (&other == this) return;
    std::free(m_text);
    m_text = other.m_text;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    other.m_text = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
}

// Makes room for newLength characters plus the terminator by the append rules.
void StrStore::growForAppend(size_t newLength, const char16_t *message)
{
    // m_capacity counts every slot including the terminator's, hence the + 1. A first buffer is
    // made exact; later ones get slack: a full string of length 100 growing to 150 gets 150 + 65 =
    // 215 slots. A throw leaves the text as it was.
    if (newLength + 1 <= m_capacity) return;
    if (newLength > MaxChars) throw EOutOfMemoryError(message);
    size_t newCapacity = m_capacity == 0 ? newLength + 1 : newLength + growthSlack(m_length);
    char16_t *p = heapRealloc(m_text, newCapacity);
    if (!p) throw EOutOfMemoryError(message);
    // A first allocation holds undefined data, so it is terminated at once. The test has to come
    // before m_text is replaced.
    if (!m_text) p[0] = 0;
    m_text = p;
    m_capacity = newCapacity;
}

// For constructors only: m_text is overwritten without freeing an earlier buffer.
void StrStore::setNumberText(const std::u16string &text, const char16_t *message)
{
    size_t cap = std::max<size_t>(32, text.size() + 1);
    m_text = heapAlloc(cap);
    if (!m_text) failReset(message);
    m_capacity = cap;
    std::memcpy(m_text, text.data(), text.size() * sizeof(char16_t));
    m_text[text.size()] = 0;
    m_length = text.size();
}

// Copies n characters that fit (n < capacity) and terminates.
void StrStore::assignFits(const char16_t *text, size_t n)
{
    // memmove, because the source may overlap this buffer. The terminator goes in after the move,
    // since writing it first could destroy a character still to be copied.
    std::memmove(m_text, text, n * sizeof(char16_t));
    m_text[n] = 0;
    m_length = n;
}

// --- constructors -------------------------------------------------------------

StrStore::StrStore()
{
    m_text = heapAlloc(32);
    if (!m_text) failReset(u"StrStore::StrStore()");
    m_capacity = 32;
    m_text[0] = 0;
}

StrStore::StrStore(int, size_t capacity)
{
    // Capacity 0 leaves the string without a buffer; the first append or assignment then
    // allocates.
    if (capacity == 0) return;
    m_text = heapAlloc(capacity);
    if (!m_text) failReset(u"StrStore::StrStore(int, size_t)");
    m_capacity = capacity;
    m_text[0] = 0;
}

StrStore::StrStore(int, int, int) {}

StrStore::StrStore(size_t capacity, const char16_t *text)
{
    size_t n = text ? wcslen(text) : 0;
    // The capacity is a minimum that includes the terminator: 4 with the text "hello" becomes 6,
    // and 0 with no text becomes 1.
    size_t cap = std::max<size_t>(capacity, 1);
    if (n + 1 > cap) cap = n + 1;
    m_text = heapAlloc(cap);
    if (!m_text) failReset(u"StrStore::StrStore(size_t, const wchar_t *)");
    m_capacity = cap;
    assignFits(text ? text : g_empty, n);
}

StrStore::StrStore(size_t capacity, const QString &text)
{
    size_t n = size_t(text.size());
    size_t cap = std::max<size_t>(capacity, 1);
    if (n + 1 > cap) cap = n + 1;
    m_text = heapAlloc(cap);
    if (!m_text) failReset(u"StrStore::StrStore(size_t, const wchar_t *)");
    m_capacity = cap;
    assignFits(reinterpret_cast<const char16_t *>(text.utf16()), n);
}

// Shared by the text constructors. A null text gives an empty string that still has a buffer;
// unless exact is set, the buffer has at least 32 slots, room for 31 characters.
void StrStore::initText(const char16_t *text, bool exact, const char16_t *message)
{
    size_t n = text ? wcslen(text) : 0;
    size_t cap = exact ? n + 1 : std::max<size_t>(n + 1, 32);
    m_text = heapAlloc(cap);
    if (!m_text) failReset(message);
    m_capacity = cap;
    assignFits(text ? text : g_empty, n);
}

StrStore::StrStore(const char16_t *text) { initText(text, false, u"StrStore::StrStore(const wchar_t *)"); }

StrStore::StrStore(const char16_t *text, flags_t flags)
{
    initText(text, flags & EXACT_SIZE, u"StrStore::StrStore(const wchar_t *, flags_t)");
}

StrStore::StrStore(const char16_t *start, const char16_t *end, flags_t flags)
{
    if (!start) return;
    // end points to the last character, not past it, so end equal to start means one character. A
    // null end, or one before start, means an empty text.
    size_t n = (end && !pointerBefore(end, start)) ? size_t(end - start) + 1 : 0;
    size_t cap = (flags & EXACT_SIZE) ? n + 1 : std::max<size_t>(n + 1, 32);
    m_text = heapAlloc(cap);
    if (!m_text) failReset(u"StrStore::StrStore(const wchar_t *start, const wchar_t *end, flags_t)");
    m_capacity = cap;
    std::memcpy(m_text, start, n * sizeof(char16_t));
    m_text[n] = 0;
    // Measured again instead of taking n, so a NUL inside the range ends the text there. The
    // terminator at n bounds the scan.
    m_length = wcslen(m_text);
}

StrStore::StrStore(const char *ansiText)
{
    m_text = heapAlloc(32);
    if (!m_text) failReset(u"StrStore::StrStore(const char *)");
    m_capacity = 32;
    m_text[0] = 0;
    // The buffer is made valid and empty first, because the conversion works on an existing string
    // and may reset it.
    setStringAndStringLength(ansiText, -1);
}

StrStore::StrStore(char16_t c)
{
    m_text = heapAlloc(32);
    if (!m_text) failReset(u"StrStore::StrStore(wchar_t)");
    m_capacity = 32;
    m_text[0] = c;
    m_text[1] = 0;
    // A NUL character gives an empty string, not a string of length 1.
    m_length = c ? 1 : 0;
}

StrStore::StrStore(int32_t v) { setNumberText(formatInt32(v), u"StrStore::StrStore(__int32)"); }
StrStore::StrStore(uint32_t v) { setNumberText(formatUInt32(v), u"StrStore::StrStore(unsigned __int32)"); }
StrStore::StrStore(int64_t v) { setNumberText(formatInt64(v), u"StrStore::StrStore(__int64)"); }
StrStore::StrStore(uint64_t v) { setNumberText(formatUInt64(v), u"StrStore::StrStore(unsigned __int64)"); }
StrStore::StrStore(double v) { setNumberText(formatDouble(v), u"StrStore::StrStore(double)"); }

StrStore::StrStore(const StrStore &other) : KyStuff::StringBase()
{
    if (other.m_length == 0) return;
    // Copies the source's capacity unless more than half of it is unused: length 20 in 32 slots
    // gets 32 again, length 10 in 32 slots gets just 11. An empty source has returned above
    // without allocating.
    size_t cap = other.m_capacity > 2 * other.m_length ? other.m_length + 1 : other.m_capacity;
    m_text = heapAlloc(cap);
    if (!m_text) {
        freeBuffer();
        throw EOutOfMemoryError(
            format(u"StrStore::StrStore(const StrStore &) for %I64u bytes", {(unsigned long long)(cap * 2)}));
    }
    m_capacity = cap;
    std::memcpy(m_text, other.m_text, (other.m_length + 1) * sizeof(char16_t));
    m_length = other.m_length;
}

// A null source gives an empty string with 32 slots. Without EXACT_SIZE the capacity is copied
// too, so appendSlow's working copy has the same spare room as the original.
StrStore::StrStore(const StrStore *other, flags_t flags)
{
    const char16_t *message = u"StrStore::StrStore(const StrStore *, flags_t)";
    size_t cap;
    if (!other)
        cap = 32;
    else if (flags & EXACT_SIZE)
        cap = other->m_length ? other->m_length + 1 : 0;
    else
        cap = other->m_capacity;
    if (cap == 0) return;
    m_text = heapAlloc(cap);
    if (!m_text) failReset(message);
    m_capacity = cap;
    if (other && other->m_text)
        assignFits(other->m_text, other->m_length);
    else
        m_text[0] = 0;
}

StrStore::StrStore(const KyStuff::StringBase &other)
{
    setStringAndStringLength(other.c_str(), int64_t(other.length()));
}

StrStore::StrStore(const KyStuff::StringBase *other)
{
    if (other) setStringAndStringLength(other->c_str(), int64_t(other->length()));
}

StrStore::StrStore(StrStore &&other) noexcept : KyStuff::StringBase() { takeOver(other); }

StrStore::StrStore(const QString &text)
{
    size_t n = size_t(text.size());
    m_text = heapAlloc(n + 1);
    if (!m_text) failReset(u"StrStore::StrStore(const UnicodeString &)");
    m_capacity = n + 1;
    assignFits(reinterpret_cast<const char16_t *>(text.utf16()), n);
}

StrStore::~StrStore() { std::free(m_text); }

// --- assignment ----------------------------------------------------------------

StrStore &StrStore::operator=(const StrStore &other)
{
    // The cast picks the StringBase overload; without it this operator would call itself without
    // end.
    if (&other != this) *this = static_cast<const KyStuff::StringBase &>(other);
    return *this;
}

StrStore &StrStore::operator=(const KyStuff::StringBase &other)
{
    if (&other == this) return *this;
    // Strictly less, so the terminator fits as well. This branch keeps a large buffer at its size,
    // whereas setText gives most of it back when the new text is short.
    if (other.length() < m_capacity)
        assignFits(other.c_str(), other.length());
    else
        setStringAndStringLength(other.c_str(), int64_t(other.length()));
    return *this;
}

StrStore &StrStore::operator=(const KyStuff::StringBase *other)
{
    // Null and empty both clear the text but keep the buffer for reuse.
    if (!other || other->isEmpty())
        reset();
    else
        *this = *other;
    return *this;
}

StrStore &StrStore::operator=(const char16_t *text)
{
    setStringAndStringLength(text, -1);
    return *this;
}

StrStore &StrStore::operator=(const QString &text)
{
    const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
    if (size_t(text.size()) < m_capacity)
        assignFits(p, size_t(text.size()));
    else
        setStringAndStringLength(p, int64_t(text.size()));
    return *this;
}

StrStore &StrStore::operator=(int64_t v)
{
    std::u16string t = formatInt64(v);
    setStringAndStringLength(t.c_str(), int64_t(t.size()));
    return *this;
}

// The old buffer is freed and the source is left empty without one; nothing is allocated, which is
// what lets this be noexcept.
StrStore &StrStore::operator=(StrStore &&other) noexcept
{
    takeOver(other);
    return *this;
}

// --- setting ---------------------------------------------------------------------

void StrStore::setStringAndStringLength(const char16_t *text, int64_t n)
{
    setText(text, n, u"StrStore::setStringAndStringLength()");
}

// Tells apart a null text, our own whole text, a source within our text, a source in the unused
// part of our buffer, and a source elsewhere. The order matters: each test relies on the earlier
// ones having returned.
void StrStore::setText(const char16_t *text, int64_t n, const char16_t *growMessage)
{
    if (!text) {
        // A non-zero length implies a buffer, so m_text needs no null test here.
        if (m_length) {
            m_text[0] = 0;
            m_length = 0;
        }
        return;
    }
    if (text == m_text && (n < 0 || size_t(n) == m_length)) return;
    if (m_text && inRange(text, m_text, m_text + m_length)) {
        // The source lives in our own text: copy it out before the buffer changes.
        size_t k = wcslen(text);
        size_t cap = std::max<size_t>(k + 1, 32);
        // The new block is filled before the old one is freed, since text points into the old one.
        // If the allocation fails, the string is still intact.
        char16_t *p = heapAlloc(cap);
        if (!p) throw EOutOfMemoryError(u"StrStore::StrStore(const wchar_t *)");
        std::memcpy(p, text, k * sizeof(char16_t));
        p[k] = 0;
        std::free(m_text);
        m_text = p;
        m_capacity = cap;
        m_length = k;
        return;
    }
    size_t len = n < 0 ? wcslen(text) : size_t(n);
    // The source may also lie behind our terminator, in the unused part of the buffer. It does not
    // belong to the current text, but resizing the block could move it or cut it off.
    bool insideAllocation = m_text && inRange(text, m_text, m_text + m_capacity - 1);
    if (len + 1 > m_capacity) {
        // Growth is exact here, without slack. A source inside the allocation needs a separate
        // block, because realloc may free the old one before the text is read; otherwise realloc
        // is enough.
        char16_t *p = len + 1 > MaxChars ? nullptr
                      : insideAllocation ? heapAlloc(len + 1)
                                         : heapRealloc(m_text, len + 1);
        if (!p) throw EOutOfMemoryError(growMessage);
        if (insideAllocation) {
            std::memcpy(p, text, len * sizeof(char16_t));
            std::free(m_text);
            m_text = p;
            m_capacity = len + 1;
            m_text[len] = 0;
            m_length = len;
            return;
        }
        m_text = p;
        m_capacity = len + 1;
    } else if (len <= 126 && m_capacity > 2048 && !insideAllocation) {
        // A short text gives back most of a large buffer: 100 characters put into 5000 slots leave
        // 1024. Sources inside the allocation are excluded above, as the shrink could cut them
        // off.
        char16_t *p = heapRealloc(m_text, 1024);
        if (!p) failReset(u"StrStore::unAllocate()");
        m_text = p;
        m_capacity = 1024;
        m_text[0] = 0;
        m_length = 0;
    }
    // Copy the count and terminate ourselves, so a text without a NUL at
    // index n still leaves a terminated string.
    std::memmove(m_text, text, len * sizeof(char16_t));
    m_text[len] = 0;
    m_length = len;
}

void StrStore::setStringAndStringLength(const char *ansiText, int64_t n)
{
    if (!ansiText || !*ansiText || n == 0) {
        reset();
        return;
    }
    size_t bytes = n < 0 ? std::strlen(ansiText) : size_t(n);
    // The bytes are converted to a separate wide string first, so the final assignment reads from
    // storage outside this buffer.
    std::u16string wide = ansiToWide(ansiText, int64_t(bytes));
    // The text ends at the first NUL even when a count was given: the five bytes a, b, NUL, c, d
    // give "ab".
    size_t cut = wide.find(u'\0');
    if (cut != std::u16string::npos) wide.resize(cut);
    setStringAndStringLength(wide.c_str(), int64_t(wide.size()));
}

// Reads exactly n characters, so the source needs no terminator and a NUL among them is kept. Null
// counts as n = 0.
void StrStore::setStringAndStringLength_NoTerminatingNull(const char16_t *text, size_t n)
{
    if (!text) n = 0;
    if (n + 1 > m_capacity) {
        char16_t *p = n + 1 > MaxChars ? nullptr : heapAlloc(n + 1);
        // Unlike setText, a failure here also drops the old text.
        if (!p) failReset(u"StrStore::setStringAndStringLength_NoTerminatingNull(): string is nullptr");
        // Copied before the old buffer is freed, so the source may lie inside it. The branch that
        // reuses the buffer relies on memmove for the same reason.
        if (n) std::memcpy(p, text, n * sizeof(char16_t));
        std::free(m_text);
        m_text = p;
        m_capacity = n + 1;
    } else if (n) {
        std::memmove(m_text, text, n * sizeof(char16_t));
    }
    m_text[n] = 0;
    m_length = n;
}

void StrStore::setString(const char16_t *text)
{
    if (text && text == m_text) return;
    setText(text, -1, u"StrStore::setString()");
}

// end is the last character, inclusive. The range must lie outside this string, whose text is
// cleared, and whose buffer may be shrunk, before the copy.
void StrStore::setString(const char16_t *start, const char16_t *end)
{
    bool backwards = !start || !end || pointerBefore(end, start);
    size_t n = backwards ? 0 : size_t(end - start) + 1;
    if (m_capacity > 2048 && n <= 126) unAllocate(0);
    reset();
    // A range that begins with NUL counts as empty, whatever follows.
    if (backwards || !*start) return;
    append(start, int64_t(n), true);
}

void StrStore::setStringA(const char *start, const char *end)
{
    // A null end means up to the terminator. For an empty text that puts end one before start,
    // which the next test then treats as an empty range.
    if (start && !end) end = start + std::strlen(start) - 1;
    bool backwards = !start || pointerBefore(end, start);
    size_t n = backwards ? 0 : size_t(end - start) + 1;
    if (m_capacity > 2048 && n <= 126) unAllocate(0);
    reset();
    if (backwards || !*start) return;
    appendStringA(start, int64_t(n));
}

// Takes ownership of the block. It must come from malloc, because it is later passed to free or
// realloc, and must hold n + 1 slots with the terminator at n; neither is checked or written here.
void StrStore::setString3_WithMallocString(char16_t *mallocText, size_t n)
{
    if (!mallocText) {
        reset();
        return;
    }
    // Passing the string's own buffer back, for instance after writing into it, must not free it.
    if (mallocText != m_text) std::free(m_text);
    m_text = mallocText;
    m_length = n;
    m_capacity = n + 1;
}

// n includes the terminator: 11 gives a length of 10, and 0 does nothing. Only the first character
// of fill is used, repeated over the whole length.
void StrStore::setStringLength(size_t n, const char16_t *fill)
{
    if (n == 0) return;
    if (m_capacity < n) {
        char16_t *p = heapRealloc(m_text, n);
        if (!p) failReset(u"StrStore::setStringLength()");
        // Slots that were never written are zeroed rather than left undefined.
        size_t from = m_text ? m_length + 1 : 0;
        if (from < n) std::memset(p + from, 0, (n - from) * sizeof(char16_t));
        m_text = p;
        m_capacity = n;
    }
    m_length = n - 1;
    if (fill)
        for (size_t i = 0; i < m_length; ++i)
            m_text[i] = fill[0];
    m_text[m_length] = 0;
}

// --- appending ---------------------------------------------------------------------

StrStore &StrStore::appendSlow(const char16_t *text, int64_t n, bool dropTrailingNulls)
{
    // Without a count the text ends at its first NUL; with one, a NUL is a
    // unit like any other, the first one too.
    if (!text || (n < 0 && !*text)) return *this;
    if (m_text && inRange(text, m_text, m_text + m_length)) {
        // Our own text: append onto a copy so the source stays readable.
        StrStore copy(this, 0);
        // The copy has its own buffer, so the nested call takes the ordinary path and cannot
        // recurse again. If it throws, this string has not changed.
        copy.appendSlow(text, n, dropTrailingNulls);
        takeOver(copy);
        return *this;
    }
    size_t count = n < 0 ? wcslen(text) : size_t(n);
    // Only NULs at the end of a counted text are dropped: a, NUL, b, NUL with n = 4 appends three
    // characters.
    if (n >= 0 && dropTrailingNulls)
        while (count && text[count - 1] == 0)
            --count;
    if (!count) return *this;
    size_t newLength = m_length + count;
    growForAppend(newLength, u"StrStore::append()");
    assert(newLength < m_capacity); // room for the terminator
    // memcpy is enough, as a source in our own text was dealt with above.
    std::memcpy(m_text + m_length, text, count * sizeof(char16_t));
    m_length = newLength;
    m_text[newLength] = 0;
    return *this;
}

StrStore &StrStore::operator<<(const char16_t *text)
{
    if (!text) return *this;
    if (m_text) {
        // Copy while measuring: short texts that fit need one pass only.
        char16_t *dst = m_text + m_length;
        // The last slot is held back for the terminator, so a text that exactly fills the buffer
        // still ends in the fast path.
        char16_t *const limit = m_text + m_capacity - 1;
        const char16_t *src = text;
        while (dst < limit && *src)
            *dst++ = *src++;
        if (!*src) {
            *dst = 0;
            m_length = size_t(dst - m_text);
            return *this;
        }
        // The first character copied overwrote our terminator. With our own text as the source,
        // say "ab" in 32 slots, the loop therefore finds no NUL and runs to the limit; putting the
        // terminator back restores the original text for append.
        m_text[m_length] = 0; // did not fit (or read its own copy): undo and grow
    }
    return append(text, -1);
}

StrStore &StrStore::operator<<(char16_t c)
{
    // A NUL is ignored, so the length keeps matching the visible text.
    if (!c) return *this;
    if (m_length + 1 < m_capacity) {
        m_text[m_length++] = c;
        m_text[m_length] = 0;
        return *this;
    }
    return append(&c, 1);
}

StrStore &StrStore::operator<<(const StrStore &s) { return *this << static_cast<const KyStuff::StringBase &>(s); }

StrStore &StrStore::operator<<(const KyStuff::StringBase &s)
{
    size_t n = s.length();
    if (!n) return *this;
    if (m_length + n < m_capacity) {
        // n was read before m_length changes, so a string can be appended to itself: the source is
        // the first n slots, the target the n after them.
        std::memmove(m_text + m_length, s.c_str(), n * sizeof(char16_t));
        m_length += n;
        m_text[m_length] = 0;
        return *this;
    }
    return append(s.c_str(), int64_t(n));
}

StrStore &StrStore::operator<<(const KyStuff::StringBase *s) { return s ? *this << *s : *this; }

StrStore &StrStore::operator<<(const QString &s)
{
    size_t n = size_t(s.size());
    const auto *p = reinterpret_cast<const char16_t *>(s.utf16());
    if (!n) return *this;
    if (m_length + n < m_capacity) {
        std::memcpy(m_text + m_length, p, n * sizeof(char16_t));
        m_length += n;
        m_text[m_length] = 0;
        return *this;
    }
    return append(p, int64_t(n));
}

StrStore &StrStore::operator<<(const char *ansiText) { return appendStringA(ansiText, -1); }

StrStore &StrStore::operator<<(uint64_t v) { return *this << formatUInt64(v).c_str(); }

StrStore &StrStore::operator<<(const void *p)
{
    if (!p) return *this << u"ptr:nullptr";
    *this << u"ptr:";
    return *this << formatUInt64(uint64_t(reinterpret_cast<uintptr_t>(p))).c_str();
}

StrStore &StrStore::operator<<(const Exception &e)
{
    const char *mangled = typeid(e).name();
    int status = 0;
    // The demangled name comes from malloc and is freed below. If demangling fails, the mangled
    // name is written instead, and freeing null does nothing.
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    appendStringA(status == 0 && name ? name : mangled, -1);
    std::free(name);
    *this << u": ";
    return *this << e.message();
}

StrStore &StrStore::appendStringA(const char *text, int64_t n)
{
    if (!text) return *this;
    std::u16string wide = ansiToWide(text, n);
    // The count is that of the converted text, not of the bytes passed in; the last argument asks
    // for trailing NULs to be dropped.
    return append(wide.c_str(), int64_t(wide.size()), true);
}

StrStore &StrStore::appendChars(char16_t c, int64_t n)
{
    if (n <= 0 || !c) return *this;
    size_t newLength = m_length + size_t(n);
    // Tested separately so that an absurd count ends in the ordinary allocation error before the
    // buffer is touched.
    if (size_t(n) > MaxChars) throw EOutOfMemoryError(u"StrStore::append()");
    growForAppend(newLength, u"StrStore::append()");
    for (size_t i = m_length; i < newLength; ++i)
        m_text[i] = c;
    m_length = newLength;
    m_text[newLength] = 0;
    return *this;
}

StrStore &StrStore::appendHex(uint64_t v) { return *this << formatHex04X(v).c_str(); }

StrStore &StrStore::append_WithChar(char16_t separator, const char16_t *text)
{
    if (!text || !*text) return *this;
    // A separator is written only between texts, followed by a space: "a" with ',' and "b" gives
    // "a, b", and a separator of 0 gives "a b". An empty text adds nothing, not even the
    // separator.
    if (m_length) {
        if (separator) *this << separator;
        *this << u' ';
    }
    return *this << text;
}

StrStore &StrStore::append_WithComma(const char16_t *text)
{
    if (!text || !*text) return *this;
    // A text that already ends in ", " gets no second one. The length test keeps the look back
    // from reading before the buffer.
    if (m_length && !(m_length >= 2 && m_text[m_length - 2] == u',' && m_text[m_length - 1] == u' ')) *this << u", ";
    return *this << text;
}

StrStore &StrStore::append_WithSpace(const char16_t *text)
{
    if (!text || !*text) return *this;
    // One space at the seam, unless either side already has one there or this string is empty.
    if (m_length && m_text[m_length - 1] != u' ' && text[0] != u' ') *this << u' ';
    return *this << text;
}

StrStore &StrStore::append_WithSpace(const KyStuff::StringBase &text)
{
    if (text.isEmpty()) return *this;
    if (m_length && m_text[m_length - 1] != u' ' && text.c_str()[0] != u' ') *this << u' ';
    return *this << text;
}

StrStore &StrStore::append_Unquoted(const StrStore &text)
{
    size_t n = text.length();
    const char16_t *p = text.c_str();
    // Quotes are stripped only when the text opens with one, and the closing one is optional:
    // "\"abc\"" and "\"abc" both append abc, while a lone quote or an empty pair appends nothing.
    if (n && p[0] == u'"') {
        ++p;
        --n;
        if (n && p[n - 1] == u'"') --n;
        if (!n) return *this;
        if (&text == this) {
            // Appending part of ourselves goes through a copy. The constructor wants the last
            // character, hence the - 1.
            StrStore copy(p, p + n - 1, 0);
            return *this << copy;
        }
        return append(p, int64_t(n));
    }
    return *this << text;
}

namespace {} // namespace

void StrStore::prepend(const char16_t *text)
{
    if (!text) return;
    size_t n = wcslen(text);
    // The 32 extra slots include the terminator, leaving room for 31 more characters before the
    // next append has to grow the buffer.
    size_t cap = n + m_length + 32;
    char16_t *p = heapAlloc(cap);
    if (!p) throw EOutOfMemoryError(u"StrStore::StrStore(int, size_t)");
    std::memcpy(p, text, n * sizeof(char16_t));
    // c_str() instead of m_text, because a string without a buffer must still supply a terminator.
    // The old buffer is freed only after both copies, so text may point into it.
    std::memcpy(p + n, c_str(), (m_length + 1) * sizeof(char16_t));
    std::free(m_text);
    m_text = p;
    m_capacity = cap;
    m_length += n;
}

void StrStore::prepend_WithSpace(const char16_t *text)
{
    if (!text) return;
    size_t n = wcslen(text);
    // A space goes in only when both texts are non-empty and neither has HTML white space at the
    // seam.
    bool space = m_length && !isSpace_HTML5(m_text[0]) && n && !isSpace_HTML5(text[n - 1]);
    size_t cap = n + m_length + 32 + (space ? 1 : 0);
    char16_t *p = heapAlloc(cap);
    if (!p) throw EOutOfMemoryError(u"StrStore::StrStore(int, size_t)");
    std::memcpy(p, text, n * sizeof(char16_t));
    // n now counts the space too, so the offset below and the new length both include it.
    if (space) p[n++] = u' ';
    std::memcpy(p + n, c_str(), (m_length + 1) * sizeof(char16_t));
    std::free(m_text);
    m_text = p;
    m_capacity = cap;
    m_length += n;
}

void StrStore::insertStringAtIndex(const char16_t *text, size_t index)
{
    // An index equal to the length appends; a larger one is ignored.
    if (!text || index > m_length) return;
    size_t n = wcslen(text);
    size_t cap = m_length + n + 1;
    char16_t *p = heapAlloc(cap);
    if (!p) throw EOutOfMemoryError(u"StrStore::StrStore(int, size_t)");
    const char16_t *old = c_str();
    // Head, new text and tail go into a fresh block: "XY" at index 2 of "abcd" gives "abXYcd". The
    // old buffer lives until all three are copied, so text may point into it.
    std::memcpy(p, old, index * sizeof(char16_t));
    std::memcpy(p + index, text, n * sizeof(char16_t));
    std::memcpy(p + index + n, old + index, (m_length - index) * sizeof(char16_t));
    p[m_length + n] = 0;
    std::free(m_text);
    m_text = p;
    m_capacity = cap;
    m_length += n;
}

void StrStore::insertStringAfterStringNoCase(const char16_t *text, const char16_t *search)
{
    if (!text || !search || !*search || !m_text) return;
    size_t n = wcslen(search);
    char16_t first = CharUpperW(search[0]);
    // Stops at the first match; without one the string is unchanged. Comparing the upper-cased
    // first character spares most positions the full comparison.
    for (size_t i = 0; i + n <= m_length; ++i)
        if (CharUpperW(m_text[i]) == first && _wcsnicmp(m_text + i, search, n) == 0) {
            StrStore copy(text); // text may live in our own buffer
            insertStringAtIndex(copy.c_str(), i + n);
            return;
        }
}

// --- capacity and reset ------------------------------------------------------------

void StrStore::reset()
{
    // The buffer stays, so a string reused in a loop does not allocate again.
    m_length = 0;
    if (m_text) m_text[0] = 0;
}

void StrStore::reserve(size_t n)
{
    // n includes the terminator, so 32 makes room for 31 characters. The buffer is not shrunk
    // here, and a failure loses the text through failReset.
    if (n <= m_capacity) return;
    char16_t *p = heapRealloc(m_text, n);
    if (!p) failReset(u"StrStore::reserve()");
    if (!m_text) p[0] = 0;
    m_text = p;
    m_capacity = n;
}

void StrStore::reset_WithReserve(size_t n)
{
    reset();
    reserve(n);
}

void StrStore::unAllocate(size_t needed)
{
    // Only a buffer over 2048 slots with fewer than 128 needed is cut down. When that happens the
    // text is discarded, so callers use this just before setting a new one.
    if (needed >= 128 || m_capacity <= 2048) return;
    char16_t *p = heapRealloc(m_text, 1024);
    if (!p) failReset(u"StrStore::unAllocate()");
    m_text = p;
    m_capacity = 1024;
    m_text[0] = 0;
    m_length = 0;
}

size_t StrStore::shrink_to_fit2()
{
    // An empty string gives up its buffer entirely. The result is the remaining capacity in
    // characters, terminator included.
    if (m_length == 0) {
        freeBuffer();
        return 0;
    }
    if (m_capacity != m_length + 1) {
        char16_t *p = heapRealloc(m_text, m_length + 1);
        if (p) { // keeping the larger buffer is harmless when the shrink fails
            m_text = p;
            m_capacity = m_length + 1;
        }
    }
    return m_capacity;
}

void StrStore::resetEx()
{
    if (m_text) {
        std::mt19937 random{std::random_device{}()};
        // volatile keeps the compiler from dropping these writes as useless just before the free.
        // The whole capacity is overwritten, not only the current text, since longer earlier
        // contents may remain behind the terminator.
        volatile char16_t *p = m_text;
        for (size_t i = 0; i < m_capacity; ++i)
            p[i] = char16_t(random());
    }
    freeBuffer();
}

size_t StrStore::getSizeOf() const { return m_capacity * sizeof(char16_t) + sizeof(StrStore); }

// --- binary record ---------------------------------------------------------------

using KyBinary::enoughLeft;
using KyBinary::readU32;
using KyBinary::writeU32;

// Writes an optional version number 2, the character count, then the characters low byte first,
// without a terminator. The count must fit in 32 bits, and a null text is accepted only with count
// 0.
bool KyStuff::saveW(FILE *file, const char16_t *text, size_t count, bool versioned)
{
    if (!file || count > UINT32_MAX || (count && !text)) return false;
    if (versioned && !writeU32(file, 2)) return false;
    if (!writeU32(file, uint32_t(count))) return false;
    if (!count) return true;
    if constexpr (std::endian::native == std::endian::little)
        return std::fwrite(text, sizeof(char16_t), count, file) == count;
    // On other machines the bytes are put in order by hand, up to 2048 characters at a time.
    unsigned char buf[4096];
    size_t done = 0;
    while (done < count) {
        size_t chunk = std::min<size_t>(count - done, sizeof buf / 2);
        for (size_t i = 0; i < chunk; ++i) {
            buf[2 * i] = (unsigned char)(text[done + i]);
            buf[2 * i + 1] = (unsigned char)(text[done + i] >> 8);
        }
        if (std::fwrite(buf, 2, chunk, file) != chunk) return false;
        done += chunk;
    }
    return true;
}

// A failure while reading the version or count leaves the string as it was; one in the characters
// empties it.
bool StrStore::load(FILE *file, bool limit, bool versioned)
{
    if (!file) return false;
    // Without a stored version the wide form is assumed, which is what saveW writes.
    uint32_t version = 2, count = 0;
    if (versioned && !readU32(file, version)) return false;
    if (version != 1 && version != 2) return false;
    if (!readU32(file, count)) return false;
    if (limit && count > 500000) return false;
    if (count == 0) {
        reset();
        return true;
    }
    // Version 1 holds one byte per character, converted like any ANSI text and so ending at the
    // first NUL. Version 2 keeps NULs inside the text.
    if (version == 1) {
        if (!enoughLeft(file, count)) {
            reset();
            return false;
        }
        std::string bytes(count, '\0');
        if (std::fread(bytes.data(), 1, count, file) != count) {
            reset();
            return false;
        }
        setStringAndStringLength(bytes.c_str(), -1);
        return true;
    }
    // Asked before the buffer is enlarged, so a damaged count is turned down without allocating
    // for it. The count is widened first because doubling could overflow 32 bits.
    if (!enoughLeft(file, uint64_t(count) * 2)) {
        reset();
        return false;
    }
    if (size_t(count) + 1 > m_capacity) {
        char16_t *p = heapRealloc(m_text, size_t(count) + 1);
        if (!p) failReset(u"StrStore::load(): string is nullptr");
        m_text = p;
        m_capacity = size_t(count) + 1;
    }
    if (std::fread(m_text, sizeof(char16_t), count, file) != count) {
        // The partial read has overwritten the old text and perhaps its terminator; reset makes
        // the string valid again.
        reset();
        return false;
    }
    if constexpr (std::endian::native != std::endian::little)
        for (size_t i = 0; i < count; ++i)
            m_text[i] = char16_t((m_text[i] >> 8) | (m_text[i] << 8));
    // The record holds no terminator, so it is added here.
    m_text[count] = 0;
    m_length = count;
    return true;
}
