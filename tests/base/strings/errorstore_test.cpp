// The error record and the source location.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/helpers/KyHelpers.h"
#include "base/strings/ErrorStore2.h"
#include "base/strings/SpecificLocation.h"

namespace {

// Reads the record back as text through getError. Passing the length copies the whole result,
// including any embedded null character.
std::u16string formatted(const ErrorStore2 &e)
{
    StrStore out(0, size_t(0));
    e.getError(out);
    return std::u16string(out.c_str(), out.length());
}

TEST(ErrorStore2, SettingAndFormatting)
{
    ErrorStore2 e;
    EXPECT_EQ(formatted(e), u"");
    // Number 0 with real text stores 2019052500 as the number, and formatting leaves that number
    // out, so only the text appears.
    e.setError(0, u"plain text");
    EXPECT_EQ(e.number, 2019052500);
    EXPECT_EQ(formatted(e), u"plain text");
    // The reverse case: a number with empty text keeps a null text pointer, and formatting
    // supplies the placeholder. Number 0 with empty text, further down, clears the record.
    e.setError(2013070200, u"");
    EXPECT_EQ(e.text, nullptr);
    EXPECT_EQ(formatted(e), u"2013070200: (no error text)");
    e.setError(0, u"");
    EXPECT_EQ(e.number, 0);
    EXPECT_EQ(formatted(e), u"");

    ErrorStore2 n;
    n.setErrorNumber(7);
    EXPECT_EQ(formatted(n), u"7: (no error text)");
    // setErrorNumber changes only the number, so "with text" survives the step from 5 to 9.
    n.setError(5, StrStore(u"with text"));
    n.setErrorNumber(9);
    EXPECT_EQ(formatted(n), u"9: with text");
    n.setErrorNumber(0);
    EXPECT_EQ(n.number, 0);

    ErrorStore2 only;
    only.setErrorNumber(ErrorStore2::TextOnlyNumber);
    EXPECT_EQ(formatted(only), u"(no error)");

    ErrorStore2 f;
    f.setError(98081701, u"cannot open %s (%d)", u"a.txt", nullptr, 2, 0);
    EXPECT_EQ(formatted(f), u"98081701: cannot open a.txt (2)");
    // Strings fill each %s and integers each %d, as two separate sequences: x and y go to the
    // names, 1 and 2 to the values.
    f.setError(1, u"%s=%d, %s=%d", u"x", u"y", 1, 2);
    EXPECT_EQ(formatted(f), u"1: x=1, y=2");
    // A percent sign that starts neither %s nor %d is ordinary text.
    f.setError(2, u"100% literal", nullptr, nullptr, 0, 0);
    EXPECT_EQ(formatted(f), u"2: 100% literal");

    StrStore unchanged(u"1: x");
    ErrorStore2 g;
    g.setError(1, u"x");
    // The output already equals the formatted record, so getError must leave its buffer where it
    // is.
    const char16_t *before = unchanged.c_str();
    g.getError(unchanged);
    EXPECT_EQ(unchanged.c_str(), before);
}

TEST(ErrorStore2, AddingJoinsTexts)
{
    ErrorStore2 e;
    e.add(0, u"A");
    e.add(0, u"B");
    EXPECT_EQ(e.number, 2019052500);
    EXPECT_EQ(formatted(e), u"A; B");

    ErrorStore2 f;
    f.setError(3, u"A");
    // The number being replaced is folded into the old text first: 3 and "A" become "3: A", then
    // "; B" is joined and 5 becomes the record's number.
    f.add(5, u"B");
    EXPECT_EQ(f.number, 5);
    EXPECT_EQ(formatted(f), u"5: 3: A; B");
    f.add(6, nullptr);
    EXPECT_EQ(formatted(f), u"6: 5: 3: A; B; (no error text)");

    ErrorStore2 g, h;
    h.setError(4, u"from h");
    g << h;
    EXPECT_EQ(formatted(g), u"4: from h");
    ErrorStore2 clear;
    // Streaming in a clear record adds neither a separator nor a placeholder.
    g << clear;
    EXPECT_EQ(formatted(g), u"4: from h");

    ErrorStore2 copy(g), assigned;
    assigned = g;
    // Clearing the source shows that the copy and the assigned record hold text of their own.
    g.setError(0, u"");
    EXPECT_EQ(formatted(copy), u"4: from h");
    EXPECT_EQ(formatted(assigned), u"4: from h");
    assigned = assigned;
    EXPECT_EQ(formatted(assigned), u"4: from h");
}

TEST(ErrorStore2, CreatedOnFirstError)
{
    EXPECT_FALSE(ErrorStore2::add_Prepare(nullptr));
    ErrorStore2 *record = nullptr;
    // Empty text is no error, so no record is created. The first real text allocates one through
    // the pointer, and the caller deletes it.
    ErrorStore2::add(&record, u"");
    EXPECT_EQ(record, nullptr);
    ErrorStore2::add(&record, u"first");
    ASSERT_NE(record, nullptr);
    ErrorStore2::add(&record, StrStore(u"second"));
    // A number alone joins the placeholder as its text. The earlier text-only number is not folded
    // in, unlike the 3 in the joining test.
    ErrorStore2::add(&record, 42);
    EXPECT_EQ(formatted(*record), u"42: first; second; (no error text)");
    ErrorStore2::add(static_cast<ErrorStore2 **>(nullptr), u"ignored");

    StrStore out;
    out << static_cast<const ErrorStore2 *>(nullptr) << u" | " << *record;
    EXPECT_EQ(std::u16string(out.c_str()), u"(no error) | 42: first; second; (no error text)");
    delete record;

    ErrorStore2 none;
    none.showError(u"Quorvale: Test"); // nothing to show
}

// Base shows nothing itself: a message goes to the presenter the program
// installed, or to standard error when there is none.
TEST(ErrorStore2, ShowsThroughThePresenterElseOnStandardError)
{
    struct Shown {
        std::u16string text, caption;
        unsigned style;
    };
    std::vector<Shown> shown;
    // The previous handler is kept for restoring, because this lambda refers to the local vector
    // and must not outlive it.
    auto old = KyStuff::setSystemMessageBoxHandler(
        [&](QWidget *, const char16_t *text, const char16_t *caption, unsigned style) {
            shown.push_back({text, caption, style});
        });
    ErrorStore2 e;
    e.setError(2013070200, u"The file could not be opened.");
    e.showError(u"Quorvale: Open");
    ErrorStore2().showError(u"Quorvale: Clear"); // a clear record shows nothing
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"2013070200: The file could not be opened.");
    EXPECT_EQ(shown[0].caption, u"Quorvale: Open");
    EXPECT_EQ(shown[0].style, KyStuff::KyMB_TOPMOST | KyStuff::KyMB_SETFOREGROUND | KyStuff::KyMB_ICONERROR);

    // With no handler, the caption, a colon, the message and a newline go to standard error.
    KyStuff::setSystemMessageBoxHandler(nullptr);
    testing::internal::CaptureStderr();
    e.showError(u"Quorvale: Open");
    const std::string err = testing::internal::GetCapturedStderr();
    KyStuff::setSystemMessageBoxHandler(old);
    EXPECT_EQ(err, "Quorvale: Open: 2013070200: The file could not be opened.\n");
    EXPECT_EQ(shown.size(), 1u);
}

TEST(SpecificLocation, TextsAndAdjustment)
{
    // A negative line suppresses the whole text, and the column appears only in the row that sets
    // AT_LINE.
    struct Case {
        int64_t line, column;
        unsigned flags;
        const char16_t *text;
    } cases[] = {
        {12, 0, 0, u" on line 12"},
        {12, 4, SpecificLocation::AT_LINE, u" at line 12, column 4"},
        {-1, 4, SpecificLocation::AT_LINE, u""},
        {3, -1, 0, u" on line 3"},
    };
    for (const auto &c : cases) {
        StrStore out;
        SpecificLocation(c.line, c.column).appendTo(out, c.flags);
        EXPECT_EQ(std::u16string(out.c_str()), c.text);
    }
    StrStore out;
    out << SpecificLocation(-1, -1);
    EXPECT_EQ(std::u16string(out.c_str()), u"-1:-1");

    // Moving back 3 from column 3 would reach column 0, so nothing changes. From column 5 it gives
    // column 2, and the length grows from 2 to 5 so that the end stays put. A length of -1 is kept
    // as it is.
    SpecificLocation a(1, 3, 7);
    a.includePreviousCharacter(3);
    EXPECT_EQ(a.column, 3);
    EXPECT_EQ(a.length, 7);
    SpecificLocation b(1, 5, 2);
    b.includePreviousCharacter(3);
    EXPECT_EQ(b.column, 2);
    EXPECT_EQ(b.length, 5);
    SpecificLocation c(1, 5, -1);
    c.includePreviousCharacter(1);
    EXPECT_EQ(c.column, 4);
    EXPECT_EQ(c.length, -1);

    SpecificLocation def;
    EXPECT_EQ(def.line, -1);
    EXPECT_EQ(SpecificLocation::copySpecificLocationW(nullptr), nullptr);
    // The copy is a heap object that the caller deletes; a null source gives null.
    SpecificLocation *copy = SpecificLocation::copySpecificLocationW(&b);
    EXPECT_EQ(copy->column, 2);
    delete copy;
}

} // namespace
