/*
 * Checks date and time handling from three sides: picture strings turned into text, file
 * timestamps read through stat data, and calendar arithmetic. The formatting tests share a fixture
 * that fixes the locale, and pass fixed moments where the exact text matters. The file test sets a
 * known modification time on a temporary file and follows it through FILETIME, a 64-bit count and
 * SYSTEMTIME. Failures are expected as fixed texts or values in the result, so they are compared
 * like ordinary output.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <unicode/locid.h>

#include "base/values/TimeDateClassW.h"

namespace {

// Stores the parts without checking them, so tests can also build impossible dates such as month
// 13 or February 30.
SYSTEMTIME at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    SYSTEMTIME st;
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(mo);
    st.wDay = uint16_t(d);
    st.wHour = uint16_t(h);
    st.wMinute = uint16_t(mi);
    st.wSecond = uint16_t(s);
    return st;
}

std::u16string str(const StrStore &s) { return std::u16string(s.c_str()); }

// Month names, day names and AM/PM come from ICU's default locale, so it is pinned to en_US to
// keep expected texts independent of the host. The default is process-wide and is not restored
// afterwards.
class DateTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode ec = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), ec);
    }
};

} // namespace

TEST_F(DateTime, WindowsPicturesThroughIcu)
{
    const SYSTEMTIME st = at(2009, 3, 7, 14, 5, 9);
    struct Case {
        const char16_t *picture;
        bool time;
        const char16_t *expected;
    };
    // Quoted runs are copied as text, and two quotes in a row give one quote both inside and
    // outside a run: 'o''clock' ''x'' becomes o'clock 'x'. The year shrinks with its letters: 2009
    // is 09 for yy and 9 for y.
    const Case cases[] = {
        {u"ddd',' MMM dd yyyy", false, u"Sat, Mar 07 2009"},
        {u"dddd, MMMM d, yyyy", false, u"Saturday, March 7, 2009"},
        {u"M/d/yy", false, u"3/7/09"},
        {u"yyyy-MM-dd", false, u"2009-03-07"},
        {u"d.M.y", false, u"7.3.9"},
        {u"'Today is' dddd", false, u"Today is Saturday"},
        {u"dd 'o''clock' ''x''", false, u"07 o'clock 'x'"},
        {u"dd hh", false, u"07 hh"}, // time letters stay literal in a date
        {u"hh:mm:ss tt", true, u"02:05:09 PM"},
        {u"H:mm t", true, u"14:05 P"},
        {u"HH'h'mm", true, u"14h05"},
        {u"h 'at' d", true, u"2 at d"}, // date letters stay literal in a time
    };
    for (const Case &c : cases) {
        StrStore out;
        if (c.time)
            TimeDateClassW::getTime(out, c.picture, &st);
        else
            TimeDateClassW::getDate(out, c.picture, &st);
        EXPECT_EQ(str(out), c.expected) << std::string(c.picture,
                                                       c.picture + std::char_traits<char16_t>::length(c.picture));
    }
    StrStore out;
    // A null picture selects the long date form.
    EXPECT_EQ(str(TimeDateClassW::getDate(out, nullptr, &st)), u"Saturday, March 7, 2009");
    const SYSTEMTIME morning = at(2009, 3, 7, 9, 30, 0);
    EXPECT_EQ(str(TimeDateClassW::getTime(out, u"h:mm tt", &morning)), u"9:30 AM");
}

TEST_F(DateTime, FailuresGiveFixedTexts)
{
    const SYSTEMTIME st = at(2009, 3, 7);
    StrStore out;
    EXPECT_EQ(str(TimeDateClassW::getDate(out, u"dd 'unterminated", &st)), u"error getting date or in date format");
    EXPECT_EQ(str(TimeDateClassW::getTime(out, u"hh 'x", &st)), u"error getting time or in time format");
    // The quotes are balanced here; it is the 300-character length that makes the call fail.
    const std::u16string longQuoted = u"'" + std::u16string(300, u'x') + u"'";
    EXPECT_EQ(str(TimeDateClassW::getDate(out, longQuoted.c_str(), &st)), u"error getting date or in date format");
    const SYSTEMTIME bad = at(2009, 13, 7);
    EXPECT_EQ(str(TimeDateClassW::getDate(out, u"dd", &bad)), u"error getting date or in date format");

    char16_t buf[64];
    TimeDateClassW::getDate(u"'open", buf, 64);
    EXPECT_EQ(std::u16string(buf), u"error getting date or in date format");
    EXPECT_EQ(TimeDateClassW::getTime(u"hh", nullptr, 64), nullptr);
    // No moment is passed, so the year is not known in advance and only its four digits are
    // checked.
    TimeDateClassW::getDate_Invariant(u"yyyy", buf, 64);
    EXPECT_EQ(std::u16string(buf).size(), 4u);
}

TEST_F(DateTime, DateTimeJoinsWithOneSpace)
{
    StrStore out;
    TimeDateClassW::getDateTime(out, u"yyyy", u"HH");
    const std::u16string s = str(out);
    // Four year digits, a space and two hour digits make 7; the assertion also guards the index
    // below.
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[4], u' ');
    TimeDateClassW::getTimeDate(out, u"HH", u"yyyy");
    EXPECT_EQ(str(out)[2], u' ');
}

TEST(DateTimeFiles, LastWriteTimeFromStat)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    // Closing flushes the buffered byte, which would itself update the modification time, so it
    // must come before utimensat.
    f.close();
    const QByteArray native = QFile::encodeName(path);
    // 2020-01-02 03:04:05.5 UTC
    timespec times[2] = {{1577934245, 500000000}, {1577934245, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, native.constData(), times, 0), 0);

    bool ok = false;
    // Starts at 99 so that the 0 expected later must have been written by the call.
    uint32_t high = 99;
    const std::u16string wpath = path.toStdU16String();
    FILETIME ft = TimeDateClassW::getFileLastWriteTimeEx(wpath.c_str(), &high, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(high, 0u);
    LARGE_INTEGER li;
    TimeDateClassW::copyFILETIMEtoLARGE_INTEGER(ft, li);
    // FILETIME counts 100 ns units from 1601, which is 11644473600 seconds before the Unix epoch;
    // the half second adds 5000000 units.
    EXPECT_EQ(li.QuadPart, (1577934245LL + 11644473600LL) * 10000000LL + 5000000LL);

    SYSTEMTIME st;
    ASSERT_TRUE(TimeDateClassW::fileTimeToSystemTime(ft, st));
    EXPECT_EQ(st.wYear, 2020);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 2);
    EXPECT_EQ(st.wHour, 3);
    EXPECT_EQ(st.wSecond, 5);
    EXPECT_EQ(st.wMilliseconds, 500);
    EXPECT_EQ(st.wDayOfWeek, 4); // a Thursday

    ft = TimeDateClassW::getFileLastWriteTime(u"/nonexistent/qv/file", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ft.dwHighDateTime, 0u);
    EXPECT_EQ(ft.dwLowDateTime, 0u);

    const int fd = ::open(native.constData(), O_RDONLY);
    StrStore date, time;
    EXPECT_TRUE(TimeDateClassW::getFileDateAndTime(fd, date, time));
    ::close(fd);
    EXPECT_NE(str(date), u"[error getting file date]");
    EXPECT_FALSE(TimeDateClassW::getFileDateAndTime(-1, date, time));
    EXPECT_EQ(str(date), u"[error getting file date]");
    EXPECT_EQ(str(time), u"[error getting file time]");
}

TEST(DateTimeCalendar, DaysBetween)
{
    // Results move in steps of about 0.005 day, a little over seven minutes, so whole-day gaps are
    // compared within one step. A five-minute gap gives either zero or one step, depending on
    // where the two times fall.
    constexpr double step = 1 / 201.1656951904297;
    const double oneDay = TimeDateClassW::getDaysBetween(at(2024, 3, 2, 12), at(2024, 3, 1, 12));
    EXPECT_NEAR(oneDay, 1.0, step);
    EXPECT_NEAR(TimeDateClassW::getDaysBetween(at(2024, 3, 1, 12), at(2024, 3, 2, 12)), -1.0, step);
    const double same = TimeDateClassW::getDaysBetween(at(2024, 3, 1), at(2024, 3, 1));
    EXPECT_EQ(same, 0.0);
    // Equal times give negative zero, which the comparison with 0.0 above accepts, so the sign
    // needs its own check.
    EXPECT_TRUE(std::signbit(same));
    const double five = TimeDateClassW::getDaysBetween(at(2024, 3, 1, 10, 5), at(2024, 3, 1, 10, 0));
    EXPECT_TRUE(five == 0.0 || std::abs(five - step) < 1e-9) << five;
    EXPECT_EQ(TimeDateClassW::getDaysBetween(at(2024, 2, 30), at(2024, 3, 1)), -1.0);
    EXPECT_NEAR(TimeDateClassW::getDaysBetween(at(2025, 1, 1), at(2024, 1, 1)), 366.0, step);

    EXPECT_EQ(TimeDateClassW::getDaysInMonth(1900, 2), 28);
    EXPECT_EQ(TimeDateClassW::getDaysInMonth(2000, 2), 29);
    EXPECT_EQ(TimeDateClassW::getDaysInMonth(2024, 2), 29);
    // A month outside 1 to 12 still gets an answer, here 31.
    EXPECT_EQ(TimeDateClassW::getDaysInMonth(2023, 13), 31);
    EXPECT_EQ(TimeDateClassW::getDaysInMonth(2023, 11), 30);
    EXPECT_EQ(TimeDateClassW::getDaysInMonth(0, 2), 29);

    SYSTEMTIME st = at(1, 1, 1, 5, 6, 7);
    TimeDateClassW::setYearMonthDay(st, 2021, 6, 15);
    EXPECT_EQ(st.wYear, 2021);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wSecond, 0);
}

TEST(DateTimeCalendar, DurationWords)
{
    struct Case {
        int32_t ms;
        const char16_t *text;
    };
    // Units above the first non-zero one are left out, and those below it are shown even when
    // zero. 93784500 ms is 86400000 + 2 * 3600000 + 3 * 60000 + 4500, hence 1 day, 2 hours, 3
    // minutes, 4.50 seconds.
    const Case cases[] = {
        {93784500, u"1 day, 2 hours, 3 minutes, 4.50 seconds"},
        {3600000, u"1 hour, 0 minutes, 0.00 seconds"},
        {1000, u"1.00 second"},
        {0, u"0.00 seconds"},
        {61000, u"1 minute, 1.00 second"},
        {60000, u"1 minute, 0.00 seconds"},
        {86400000, u"1 day, 0 hours, 0 minutes, 0.00 seconds"},
        {2 * 86400000 + 10, u"2 days, 0 hours, 0 minutes, 0.01 seconds"},
    };
    for (const Case &c : cases) {
        // The old content must be replaced, not extended.
        StrStore out(u"old");
        EXPECT_EQ(str(TimeDateClassW::getTimeString(out, c.ms)), c.text) << c.ms;
    }
}
