#pragma once
// Date and time helpers: formatted dates and times (through ICU date
// pictures), file times, day counts, days of a month and duration words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/strings/StrStore.h"

// The Windows time records the callers exchange.  FILETIME counts 100 ns
// intervals since 1 January 1601 UTC.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

union LARGE_INTEGER {
    struct {
        uint32_t LowPart;
        int32_t HighPart;
    } u;
    int64_t QuadPart;
};

class TimeDateClassW {
public:
    // A null format gives the locale's long date (dates) or default time form;
    // a null time means now.  Failures give the fixed error texts.
    static StrStore &getDate(StrStore &out, const char16_t *format, const SYSTEMTIME *st);
    static StrStore &getTime(StrStore &out, const char16_t *format, const SYSTEMTIME *st);
    static char16_t *getDate(const char16_t *format, char16_t *buffer, int size);
    static char16_t *getTime(const char16_t *format, char16_t *buffer, int size);
    static char16_t *getDate_Invariant(const char16_t *format, char16_t *buffer, int size);
    static char16_t *getTime_Invariant(const char16_t *format, char16_t *buffer, int size);
    static StrStore &getDateTime(StrStore &out, const char16_t *dateFormat, const char16_t *timeFormat);
    static StrStore &getTimeDate(StrStore &out, const char16_t *timeFormat, const char16_t *dateFormat);
    // The file's last-write time in local time; fd is an open file descriptor.
    static bool getFileDateAndTime(int fd, StrStore &date, StrStore &time);

    static FILETIME getFileLastWriteTime(const char16_t *path, bool *ok);
    static FILETIME getFileLastWriteTimeEx(const char16_t *path, uint32_t *sizeHigh, bool *ok);
    static void copyFILETIMEtoLARGE_INTEGER(const FILETIME &ft, LARGE_INTEGER &out);

    static double getDaysBetween(const SYSTEMTIME &first, const SYSTEMTIME &second);
    static double getDaysBetween(const FILETIME &first, const FILETIME &second);
    static int getDaysInMonth(int year, int month);
    static void setYearMonthDay(SYSTEMTIME &st, int year, int month, int day);

    static StrStore &getTimeString(StrStore &out, int32_t milliseconds);

    // Platform stand-ins used above, public for callers that need them too.
    static void getLocalTime(SYSTEMTIME &st);
    static bool systemTimeToFileTime(const SYSTEMTIME &st, FILETIME &ft);
    static bool fileTimeToSystemTime(const FILETIME &ft, SYSTEMTIME &st);

    // A Windows date or time picture ("ddd',' MMM dd yyyy", "hh:mm tt") as an
    // ICU pattern.  Letters the picture kind does not know stay literal.
    // False for an unterminated quote.  'y' alone and 't' alone have no ICU
    // letter: they are resolved from the given time.
    static bool translatePicture(const char16_t *picture, bool timePicture, const SYSTEMTIME &st,
                                 const char *localeName, std::u16string &icuPattern);

private:
    static StrStore &nowDateAndTime(StrStore &out, const char16_t *dateFormat, const char16_t *timeFormat,
                                    bool timeFirst);
};
