// Editing: trimming, cutting, extracting, replacing and removing.
#include "StrStore.h"

#include <cstring>

#include "KyException.h"

using namespace kycrt;

namespace {
bool isHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }
bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }
bool isCrtSpace(char16_t c) { return iswspace(c); }

// Trimmed range [b, e) of text by the given class.
template <typename Pred> void trimmedRange(const char16_t *t, size_t n, int type, Pred space, size_t &b, size_t &e)
{
    b = 0;
    e = n;
    while (b < e && space(t[b]))
        ++b;
    if (type == 0)
        while (e > b && space(t[e - 1]))
            --e;
}
} // namespace

// Common trimming: leading removal rebuilds the text in a buffer of the same
// capacity; trailing-only removal cuts in place.
template <typename Pred> static bool chopBy(StrStore &s, int type, Pred space)
{
    if (s.isEmpty())
        return false;
    size_t b, e;
    trimmedRange(s.c_str(), s.length(), type, space, b, e);
    if (b == 0 && e == s.length())
        return false;
    if (b == 0) {
        s.setStringAndStringLength_NoTerminatingNull(s.c_str(), e); // in place
        return true;
    }
    StrStore temp(0, s.capacity());
    temp.append(s.c_str() + b, int64_t(e - b));
    s = std::move(temp);
    return true;
}

void StrStore::chopSpaces(ChopType type) { chopBy(*this, type, isCrtSpace); }
void StrStore::trim() { chopSpaces(ChopBoth); }
bool StrStore::chopSpaces_HTML5(ChopType type) { return chopBy(*this, type, isHtmlSpace); }
void StrStore::trim_SpacesAndTabs(ChopType type) { chopBy(*this, type, isSpaceOrTab); }

void StrStore::rtrim()
{
    while (m_length && iswspace(m_text[m_length - 1]))
        --m_length;
    if (m_text)
        m_text[m_length] = 0;
}

bool StrStore::rtrim_HTML5()
{
    size_t old = m_length;
    while (m_length && isHtmlSpace(m_text[m_length - 1]))
        --m_length;
    if (m_text)
        m_text[m_length] = 0;
    return old != m_length;
}

void StrStore::rtrim_SpacesAndTabs()
{
    while (m_length && isSpaceOrTab(m_text[m_length - 1]))
        --m_length;
    if (m_text)
        m_text[m_length] = 0;
}
