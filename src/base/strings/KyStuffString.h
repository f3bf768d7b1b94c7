#pragma once
// KyStuff::String: a string for short, short-lived texts.  Up to 15
// characters live inside the object; longer texts go to a new[] array whose
// unused room (the spare count) is kept in the first 8 bytes of the inline
// area.
#include <cstdio>

#include "base/strings/StrStore.h"

namespace KyStuff {

class String : public StringBase {
public:
    static constexpr size_t InlineCapacity = 15;

    String();
    String(const char16_t *text);
    String(const char16_t *text, size_t n);
    explicit String(int32_t v);
    explicit String(uint32_t v);
    String(const String &other);
    String(String &&other) noexcept;
    ~String();

    String &operator=(const String &other);
    String &operator=(String &&other) noexcept;
    // For storage that has not been constructed yet (no old array to free).
    void copyFrom(const String &other);
    void move(String &other) noexcept;

    String &operator<<(char16_t c);
    String &append(const char16_t *text, size_t n);
    String &appendChars(char16_t c, int64_t n);
    String &append_WithChar(char16_t separator, const char16_t *text);
    String &append_WithComma(const char16_t *text);
    String &append_WithSpace(const char16_t *text);
    String &append_WithSpace(const StringBase &text);

    void set_Fast(const char16_t *text, size_t n);
    void setString(const char16_t *text);
    void setString(const char16_t *start, const char16_t *end);
    void setStringAndStringLength(const char16_t *text, int64_t n = -1);
    void reset_WithReserve(size_t n);
    void shrink_to_fit2();

    void chopSpaces(ChopType type = ChopBoth);
    bool chopSpaces_HTML5(ChopType type = ChopBoth);
    void rtrim();
    int64_t chopAfterChar(char16_t c);
    int chopIfExists(char16_t c);

    bool load(FILE *file, bool limit, bool versioned);

    bool isInline() const { return m_text == m_inline.chars; }
    size_t spare() const { return isInline() ? InlineCapacity - m_length : m_inline.spare; }

private:
    union Inline {
        char16_t chars[InlineCapacity + 1];
        uint64_t spare;
    };
    Inline m_inline;

    void becomeEmptyInline() noexcept;
    void freeHeap() noexcept;
    bool fits(size_t newLength) const;
    void setLengthInPlace(size_t newLength);
};

} // namespace KyStuff
