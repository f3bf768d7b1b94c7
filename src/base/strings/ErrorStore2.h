#pragma once
// ErrorStore2: the error number and text that operations hand back when they
// fail for an ordinary reason.  Numbers are date-like (YYYYMMDDNN); a text
// without a number of its own carries 2019052500.
#include <cstdint>

#include "base/strings/StrStore.h"

class QWidget;

class ErrorStore2 {
public:
    static constexpr int32_t TextOnlyNumber = 2019052500;

    StrStore *text = nullptr; // owned; read only while number != 0
    int32_t number = 0;

    ErrorStore2() = default;
    ErrorStore2(const ErrorStore2 &other);
    ~ErrorStore2();
    ErrorStore2 &operator=(const ErrorStore2 &other);

    bool isError() const { return number != 0; }

    void setError(int number, const char16_t *text);
    void setError(int number, const KyStuff::StringBase &text);
    void setError(int number, const char16_t *format, const char16_t *text1, const char16_t *text2, int int1, int int2);
    void setErrorNumber(int number);
    void add(int number, const char16_t *text);
    ErrorStore2 &operator<<(const ErrorStore2 &other);

    static bool add_Prepare(ErrorStore2 **record);
    static void add(ErrorStore2 **record, int number);
    static void add(ErrorStore2 **record, const char16_t *text);
    static void add(ErrorStore2 **record, const KyStuff::StringBase &text);

    StrStore &getError_Append(StrStore &out) const;
    StrStore &getError(StrStore &out) const;
    void showError(const char16_t *caption, QWidget *owner = nullptr) const;

private:
    void clear();
};

StrStore &operator<<(StrStore &out, const ErrorStore2 *record);
StrStore &operator<<(StrStore &out, const ErrorStore2 &record);
