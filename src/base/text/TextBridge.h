#pragma once
// The one crossing between our UTF-16 texts and Qt's. Both sides hold UTF-16
// code units, so each conversion is a plain copy: nothing is decoded, lone
// surrogates and embedded NULs pass through unchanged. A null pointer becomes
// a null QString. QString to StrStore needs no helper: StrStore takes a
// QString in its constructor and assignment.
#include <QString>
#include <string>
#include <string_view>

#include "base/strings/StrStore.h"

inline QString toQString(std::u16string_view s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), qsizetype(s.size()));
}
inline QString toQString(const std::u16string &s) { return toQString(std::u16string_view(s)); }
inline QString toQString(const KyStuff::StringBase &s) { return toQString(std::u16string_view(s.c_str(), s.length())); }
inline QString toQString(const KyStuff::StringBase *s) { return s ? toQString(*s) : QString(); }
inline QString toQString(const char16_t *s) { return s ? QString::fromUtf16(s) : QString(); }

inline std::u16string fromQString(const QString &s) { return s.toStdU16String(); }
