/*
 * Checks which signs of UTF-16 text IsTextUnicode reports for fixture files and short buffers. The
 * int passed by pointer works both ways: it names the tests to run and comes back with those that
 * matched, while the return value says whether any did.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include "base/IsTextUnicode.h"
#include "qv_test_env.h"

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; an unopened file
// is reported by name and reads as empty.
QByteArray fixtureBytes(const char *name)
{
    QFile f(qvFixture(QStringLiteral("textfiles/") + QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

constexpr int kLoaderMask =
    IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_NULL_BYTES;

} // namespace

TEST(IsTextUnicodeTest, FixturesGiveTheExpectedResults)
{
    struct Case {
        const char *file;
        int expected;
    } cases[] = {
        {"utf16le_nobom.txt", IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_NULL_BYTES},
        {"utf16le_bom.txt", IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_NULL_BYTES},
        // big-endian text: zero bytes, but neither the mark nor zero-extended units
        {"utf16be_bom.txt", IS_TEXT_UNICODE_NULL_BYTES},
        {"binary.bin", IS_TEXT_UNICODE_NULL_BYTES},
        {"lf.txt", 0},
        {"utf8_bom.txt", 0},
        {"utf8_nobom.txt", 0},
        {"meta_doctype.html", 0},
        {"empty.txt", 0},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = fixtureBytes(c.file);
        // Set anew for each file, since the call overwrites it.
        int result = kLoaderMask;
        const bool any = IsTextUnicode(bytes.constData(), bytes.size(), &result);
        EXPECT_EQ(result, c.expected) << c.file;
        EXPECT_EQ(any, c.expected != 0) << c.file;
    }
}

TEST(IsTextUnicodeTest, RunsOnlyTheRequestedTests)
{
    const QByteArray bytes = fixtureBytes("utf16le_bom.txt");
    // The signature and zero bytes are there too, but were not asked for.
    int result = IS_TEXT_UNICODE_ASCII16;
    EXPECT_FALSE(IsTextUnicode(bytes.constData(), bytes.size(), &result));
    EXPECT_EQ(result, 0);
    result = IS_TEXT_UNICODE_SIGNATURE;
    EXPECT_TRUE(IsTextUnicode(bytes.constData(), bytes.size(), &result));
    EXPECT_EQ(result, IS_TEXT_UNICODE_SIGNATURE);
    // one byte is never UTF-16
    result = kLoaderMask;
    EXPECT_FALSE(IsTextUnicode("\0", 1, &result));
    EXPECT_EQ(result, 0);
}
