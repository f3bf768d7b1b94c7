/*
 * Turns the present time, caller-supplied SYSTEMTIME records and file times into formatted text,
 * and converts between those records and FILETIME counts of 100 ns. The text forms meet in
 * formatAux: it takes the given time or reads the clock, checks the fields, has translatePicture
 * rewrite a Windows picture as an ICU pattern and lets ICU write the result. The StrStore and
 * buffer forms differ in how they hand that text over and in what they do when it fails.
 * Conversions go through a count of days from 1970. No state is kept between calls.
 */
#include "base/values/TimeDateClassW.h"
#include "base/text/TextBridge.h"
#include "platform/KyCrt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include <QFile>
#include <QString>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace {

const char16_t kDateError[] = u"error getting date or in date format";
const char16_t kTimeError[] = u"error getting time or in time format";
const char kInvariantLocale[] = "en_US_POSIX";
constexpr int kMaxFormatted = 255;
// FILETIME counts steps of 100 ns, so ten million of them make a second.
constexpr int64_t kTicksPerSecond = 10000000;
// The two epochs lie 134774 days of 86400 seconds apart; fileTimeToSystemTime divides this back
// into days.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// The Gregorian rule: 2000 is a leap year because 400 divides it, 1900 is not, 2024 is.
bool isLeap(int y) { return y == 0 || (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March here, which puts a leap day at the very end of its year and
    // lets one formula give the days before each month. January and February therefore belong to
    // the year before.
    y -= m <= 2;
    // An era is a block of 400 years, which has a fixed 146097 days. The correction for negative
    // years makes the division round down instead of towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // For 1970-01-01 the shifted year is 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 then gives day 0.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of daysFromCivil, with the same eras and March-based years. Day 0 gives era 4, doe
// 135080, yoe 369, doy 306 and mp 10, which is 1 January; the last line then moves 1969 on to
// 1970.
void civilFromDays(int64_t z, int &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}

// Must hold before the fields are used for day arithmetic or formatting. The month is checked
// ahead of the day because getDaysInMonth gives 31 for a month number that does not exist.
// wDayOfWeek is not looked at, so a caller may leave it at zero.
bool validSystemTime(const SYSTEMTIME &st)
{
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= TimeDateClassW::getDaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 &&
           st.wSecond < 60 && st.wMilliseconds < 1000;
}

// Milliseconds since 1970 of the wall-clock fields, read as UTC so that the
// formatter (set to GMT) shows them as given.
UDate toUDate(const SYSTEMTIME &st)
{
    const int64_t days = daysFromCivil(st.wYear, st.wMonth, st.wDay);
    const int64_t ms = ((days * 24 + st.wHour) * 60 + st.wMinute) * 60000LL + st.wSecond * 1000LL + st.wMilliseconds;
    return UDate(ms);
}

icu::Locale localeFor(const char *name) { return name ? icu::Locale(name) : icu::Locale::getDefault(); }

// Writes literal text as one quoted ICU section, with inner quotes doubled: o'clock becomes
// 'o''clock'. Without the quotes ICU would read the letters as fields. Empty text adds nothing,
// because a bare pair of quotes would print a quote.
void appendQuoted(std::u16string &out, const std::u16string &literal)
{
    if (literal.empty()) return;
    out += u'\'';
    for (char16_t c : literal) {
        if (c == u'\'')
            out += u"''";
        else
            out += c;
    }
    out += u'\'';
}

// The common path of the text forms. A null given time means now, a null format the locale's own
// style, and a null locale name the default locale. On failure it returns false and leaves out as
// it was, so the callers choose the error text.
bool formatAux(const char16_t *format, bool timePicture, const SYSTEMTIME *given, const char *localeName,
               std::u16string &out)
{
    SYSTEMTIME st;
    if (given)
        st = *given;
    else
        TimeDateClassW::getLocalTime(st);
    if (!validSystemTime(st)) return false;
    const icu::Locale loc = localeFor(localeName);
    UErrorCode ec = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> df;
    if (!format) {
        df.reset(timePicture ? icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, loc)
                             : icu::DateFormat::createDateInstance(icu::DateFormat::kFull, loc));
    } else {
        std::u16string pattern;
        if (!TimeDateClassW::translatePicture(format, timePicture, st, localeName, pattern)) return false;
        df = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern.data(), int32_t(pattern.size())), loc,
                                                     ec);
    }
    if (!df || U_FAILURE(ec)) return false;
    // The fields are already wall-clock time and toUDate reads them as UTC, so the formatter must
    // work in GMT; another zone would shift the hour a second time. The formatter takes ownership
    // of the zone, hence the clone.
    df->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    icu::UnicodeString res;
    df->format(toUDate(st), res);
    if (res.length() > kMaxFormatted) return false;
    out.assign(res.getBuffer(), size_t(res.length()));
    return true;
}

// Formats the present time into a caller's buffer of size characters, the terminating null
// included. A null buffer gives null, and a size of zero or less leaves the buffer untouched. Text
// that does not fit is replaced by the error text rather than cut short.
char16_t *bufferForm(const char16_t *format, char16_t *buffer, int size, bool timePicture, const char *localeName)
{
    if (!buffer) return nullptr;
    if (size <= 0) return buffer;
    buffer[0] = 0;
    std::u16string text;
    if (!formatAux(format, timePicture, nullptr, localeName, text) || int(text.size()) >= size) {
        // The failure texts are copied plainly, bounded by the caller's buffer.
        const char16_t *err = timePicture ? kTimeError : kDateError;
        // The error text itself may be cut: a buffer of 6 receives "error" and the null.
        int i = 0;
        for (; err[i] && i < size - 1; ++i)
            buffer[i] = err[i];
        buffer[i] = 0;
        return buffer;
    }
    std::char_traits<char16_t>::copy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return buffer;
}

// Seconds and nanoseconds since 1970 as a FILETIME. Second 0 gives 116444736000000000, split into
// two 32-bit halves; nanoseconds below a full 100 are dropped.
FILETIME fromUnix(int64_t sec, int64_t nsec)
{
    const uint64_t t = uint64_t((sec + kSecondsFrom1601To1970) * kTicksPerSecond + nsec / 100);
    FILETIME ft;
    ft.dwLowDateTime = uint32_t(t);
    ft.dwHighDateTime = uint32_t(t >> 32);
    return ft;
}

} // namespace

void TimeDateClassW::getLocalTime(SYSTEMTIME &st)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    st.wYear = uint16_t(local.tm_year + 1900);
    st.wMonth = uint16_t(local.tm_mon + 1);
    st.wDayOfWeek = uint16_t(local.tm_wday);
    st.wDay = uint16_t(local.tm_mday);
    st.wHour = uint16_t(local.tm_hour);
    st.wMinute = uint16_t(local.tm_min);
    // A leap second may be reported as 60, which validSystemTime would refuse.
    st.wSecond = uint16_t(local.tm_sec < 60 ? local.tm_sec : 59);
    st.wMilliseconds = uint16_t(ts.tv_nsec / 1000000);
}

// The fields are converted as they stand, without a time zone shift, so a local time gives a local
// count. With fields out of range ft keeps its old value.
bool TimeDateClassW::systemTimeToFileTime(const SYSTEMTIME &st, FILETIME &ft)
{
    if (!validSystemTime(st)) return false;
    const int64_t days = daysFromCivil(st.wYear, st.wMonth, st.wDay);
    const int64_t sec = ((days * 24 + st.wHour) * 60 + st.wMinute) * 60 + st.wSecond;
    ft = fromUnix(sec, int64_t(st.wMilliseconds) * 1000000);
    return true;
}

bool TimeDateClassW::fileTimeToSystemTime(const FILETIME &ft, SYSTEMTIME &st)
{
    const uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Counts with the top bit set are refused, which keeps the signed divisions below on
    // non-negative numbers.
    if (t >= 0x8000000000000000ULL) return false;
    const int64_t totalMs = int64_t(t / 10000);
    // The count starts in 1601 and civilFromDays expects days from 1970, so days is negative for
    // earlier dates.
    int64_t days = totalMs / 86400000 - (kSecondsFrom1601To1970 / 86400);
    int64_t msOfDay = totalMs % 86400000;
    int y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(m);
    st.wDay = uint16_t(d);
    // Sunday is 0. Day 0 gives 11 % 7 = 4, and day -1 gives 10 % 7 = 3, a Wednesday; adding 11
    // keeps the sum positive for negative remainders.
    st.wDayOfWeek = uint16_t(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    st.wHour = uint16_t(msOfDay / 3600000);
    st.wMinute = uint16_t(msOfDay / 60000 % 60);
    st.wSecond = uint16_t(msOfDay / 1000 % 60);
    st.wMilliseconds = uint16_t(msOfDay % 1000);
    return true;
}

// Walks the picture run by run and gathers literal text until a field follows, so "hh:mm tt"
// becomes hh':'mm' 'a. Text is collected, not written at once, because two quoted sections side by
// side would be read by ICU as holding a quote character. When false is returned, icu may already
// hold part of a pattern.
bool TimeDateClassW::translatePicture(const char16_t *picture, bool timePicture, const SYSTEMTIME &st,
                                      const char *localeName, std::u16string &icu)
{
    icu.clear();
    if (!picture) return false;
    std::u16string literal;
    auto flush = [&] {
        appendQuoted(icu, literal);
        literal.clear();
    };
    const char16_t *p = picture;
    while (*p) {
        const char16_t c = *p;
        if (c == u'\'') {
            if (p[1] == u'\'') { // two quotes stand for one
                literal += u'\'';
                p += 2;
                continue;
            }
            ++p;
            // Inside quotes everything is literal up to the closing quote, and a doubled quote
            // stands for one. Reaching the end of the picture first is the failure case.
            for (;;) {
                if (!*p) return false;
                if (*p == u'\'') {
                    if (p[1] == u'\'') {
                        literal += u'\'';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                literal += *p++;
            }
            continue;
        }
        // The length of a run of the same letter selects the form: d is the day number, ddd the
        // short weekday name, and four or more d the full name.
        int n = 1;
        while (p[n] == c)
            ++n;
        std::u16string piece;
        bool known = true;
        if (!timePicture) {
            switch (c) {
            case u'd': piece = n == 1 ? u"d" : n == 2 ? u"dd" : n == 3 ? u"EEE" : u"EEEE"; break;
            case u'M': piece = n == 1 ? u"M" : n == 2 ? u"MM" : n == 3 ? u"MMM" : u"MMMM"; break;
            case u'y':
                if (n == 1) { // the year without century and without a leading zero
                    // For 2007 this adds "7" as literal text, where ICU's yy would print 07.
                    const std::string digits = std::to_string(st.wYear % 100);
                    literal.append(digits.begin(), digits.end());
                    p += n;
                    continue;
                }
                piece = n == 2 ? u"yy" : u"yyyy";
                break;
            case u'g': piece = u"G"; break;
            default: known = false;
            }
        } else {
            switch (c) {
            case u'h': piece = n == 1 ? u"h" : u"hh"; break;
            case u'H': piece = n == 1 ? u"H" : u"HH"; break;
            case u'm': piece = n == 1 ? u"m" : u"mm"; break;
            case u's': piece = n == 1 ? u"s" : u"ss"; break;
            case u't':
                if (n == 1) { // one-character marker: the first letter of AM or PM
                    UErrorCode ec = U_ZERO_ERROR;
                    icu::DateFormatSymbols syms(localeFor(localeName), ec);
                    int32_t count = 0;
                    const icu::UnicodeString *ampm = syms.getAmPmStrings(count);
                    // Hours 0 to 11 take the first marker, 12 to 23 the second. If the locale's
                    // symbols cannot be had, nothing is added.
                    const int which = st.wHour < 12 ? 0 : 1;
                    if (U_SUCCESS(ec) && ampm && count > which && ampm[which].length() > 0)
                        literal += char16_t(ampm[which].charAt(0));
                    p += n;
                    continue;
                }
                piece = u"a";
                break;
            default: known = false;
            }
        }
        // Unknown letters and punctuation join the pending literal. A known field first writes
        // that literal out, which keeps the order of the picture.
        if (!known) {
            literal.append(p, size_t(n));
        } else {
            flush();
            icu += piece;
        }
        p += n;
    }
    flush();
    return true;
}

StrStore &TimeDateClassW::getDate(StrStore &out, const char16_t *format, const SYSTEMTIME *st)
{
    std::u16string text;
    if (formatAux(format, false, st, nullptr, text))
        out = text.c_str();
    else
        out = kDateError;
    return out;
}

StrStore &TimeDateClassW::getTime(StrStore &out, const char16_t *format, const SYSTEMTIME *st)
{
    std::u16string text;
    if (formatAux(format, true, st, nullptr, text))
        out = text.c_str();
    else
        out = kTimeError;
    return out;
}

char16_t *TimeDateClassW::getDate(const char16_t *format, char16_t *buffer, int size)
{
    return bufferForm(format, buffer, size, false, nullptr);
}

char16_t *TimeDateClassW::getTime(const char16_t *format, char16_t *buffer, int size)
{
    return bufferForm(format, buffer, size, true, nullptr);
}

// The invariant forms use a fixed locale, so month names and default styles do not follow the
// user's settings.
char16_t *TimeDateClassW::getDate_Invariant(const char16_t *format, char16_t *buffer, int size)
{
    return bufferForm(format, buffer, size, false, kInvariantLocale);
}

char16_t *TimeDateClassW::getTime_Invariant(const char16_t *format, char16_t *buffer, int size)
{
    return bufferForm(format, buffer, size, true, kInvariantLocale);
}

// The current date and time, both read from one clock reading.
StrStore &TimeDateClassW::nowDateAndTime(StrStore &out, const char16_t *dateFormat, const char16_t *timeFormat,
                                         bool timeFirst)
{
    // With two separate readings around midnight, the old date could be joined to the new time.
    SYSTEMTIME now;
    getLocalTime(now);
    StrStore date, time;
    getDate(date, dateFormat, &now);
    getTime(time, timeFormat, &now);
    out.reset();
    if (timeFirst)
        out << time << u" " << date;
    else
        out << date << u" " << time;
    return out;
}

StrStore &TimeDateClassW::getDateTime(StrStore &out, const char16_t *dateFormat, const char16_t *timeFormat)
{
    return nowDateAndTime(out, dateFormat, timeFormat, false);
}

// The time format comes first in this parameter list, in the order of the output; nowDateAndTime
// takes the date format first.
StrStore &TimeDateClassW::getTimeDate(StrStore &out, const char16_t *timeFormat, const char16_t *dateFormat)
{
    return nowDateAndTime(out, dateFormat, timeFormat, true);
}

// The error texts are set first and stand on each false return. fd stays open and belongs to the
// caller.
bool TimeDateClassW::getFileDateAndTime(int fd, StrStore &date, StrStore &time)
{
    date = u"[error getting file date]";
    time = u"[error getting file time]";
    struct stat sb;
    if (fd < 0 || fstat(fd, &sb) != 0) return false;
    tm local;
    const time_t t = sb.st_mtim.tv_sec;
    if (!localtime_r(&t, &local)) return false;
    SYSTEMTIME st;
    st.wYear = uint16_t(local.tm_year + 1900);
    st.wMonth = uint16_t(local.tm_mon + 1);
    st.wDayOfWeek = uint16_t(local.tm_wday);
    st.wDay = uint16_t(local.tm_mday);
    st.wHour = uint16_t(local.tm_hour);
    st.wMinute = uint16_t(local.tm_min);
    st.wSecond = uint16_t(local.tm_sec < 60 ? local.tm_sec : 59);
    std::u16string d, tm2;
    // Both texts are made before either is stored, so the caller gets a full pair or both error
    // texts.
    if (!formatAux(nullptr, false, &st, nullptr, d) || !formatAux(nullptr, true, &st, nullptr, tm2)) return false;
    date = d.c_str();
    time = tm2.c_str();
    return true;
}

FILETIME TimeDateClassW::getFileLastWriteTime(const char16_t *path, bool *ok)
{
    return getFileLastWriteTimeEx(path, nullptr, ok);
}

// On failure the result is a zero FILETIME, ok is false and sizeHigh is left unwritten. ok and
// sizeHigh may each be null.
FILETIME TimeDateClassW::getFileLastWriteTimeEx(const char16_t *path, uint32_t *sizeHigh, bool *ok)
{
    if (ok) *ok = true;
    FILETIME ft;
    const QByteArray native = QFile::encodeName(toQString(path));
    // Opened for reading as the callers expect: a file we may not read counts as missing.
    const int fd = path && *path ? ::open(native.constData(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat sb;
    if (fd < 0 || fstat(fd, &sb) != 0) {
        if (fd >= 0) ::close(fd);
        if (ok) *ok = false;
        return ft;
    }
    ::close(fd);
    ft = fromUnix(sb.st_mtim.tv_sec, sb.st_mtim.tv_nsec);
    // The upper 32 bits of the size: 0 below 4 GiB, 1 for a file of 5 GiB.
    if (sizeHigh) *sizeHigh = uint32_t(uint64_t(sb.st_size) >> 32);
    return ft;
}

void TimeDateClassW::copyFILETIMEtoLARGE_INTEGER(const FILETIME &ft, LARGE_INTEGER &out)
{
    out.QuadPart = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Positive when first is the later time. Invalid fields give -1.0, which no real difference gives:
// 201 steps come to about 0.999 days and 202 to about 1.004.
double TimeDateClassW::getDaysBetween(const SYSTEMTIME &first, const SYSTEMTIME &second)
{
    FILETIME a, b;
    if (!systemTimeToFileTime(first, a) || !systemTimeToFileTime(second, b)) return -1.0;
    return getDaysBetween(a, b);
}

double TimeDateClassW::getDaysBetween(const FILETIME &first, const FILETIME &second)
{
    // Only the high halves count: steps of 2^32 x 100 ns.
    const uint32_t h1 = first.dwHighDateTime, h2 = second.dwHighDateTime;
    // One step of the high half is about 429.5 seconds, so roughly 201.17 steps make a day. Times
    // that share a high half count as no days apart.
    constexpr double kDivisor = 201.1656951904297;
    if (h1 > h2) return double(h1 - h2) / kDivisor;
    return double(h2 - h1) / -kDivisor;
}

// The month is not checked: a number outside 1 to 12 gives 31.
int TimeDateClassW::getDaysInMonth(int year, int month)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return isLeap(year) ? 29 : 28;
    default: return 31;
    }
}

// Sets midnight of the given day. The weekday is set to zero, not worked out, and the numbers are
// cut to 16 bits without a check.
void TimeDateClassW::setYearMonthDay(SYSTEMTIME &st, int year, int month, int day)
{
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    st.wDayOfWeek = st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
}

// Once a larger unit is written the smaller ones follow even at zero, so 86400000 gives "1 day, 0
// hours, 0 minutes, 0.00 seconds". 90061500 gives "1 day, 1 hour, 1 minute, 1.50 seconds".
StrStore &TimeDateClassW::getTimeString(StrStore &out, int32_t n)
{
    out.reset();
    const int32_t days = n / 86400000;
    int32_t r = n % 86400000;
    const int32_t hours = r / 3600000;
    auto unit = [&out](int32_t count, const char16_t *word) {
        out << StrStore(count) << word;
        if (count != 1) out << u"s";
        out << u", ";
    };
    bool wroteHours = false;
    if (n >= 86400000) unit(days, u" day");
    if (n >= 86400000 || r >= 3600000) {
        unit(hours, u" hour");
        wroteHours = true;
    }
    r -= hours * 3600000;
    const int32_t minutes = r / 60000;
    if (n >= 86400000 || wroteHours || r >= 60000) unit(minutes, u" minute");
    const double seconds = (r - minutes * 60000) / 1000.0;
    out << kycrt::format(u"%.2f", {seconds}).c_str();
    out << (seconds == 1.0 ? u" second" : u" seconds");
    return out;
}
