// Reading inserter configuration files: attributes, escapes, numbers,
// separators, captions and hints, and every failure with its result.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/InserterClass.h"
#include "base/strings/ErrorStore2.h"

namespace {

// Writes small configuration files, loads them with ticlass::loadArray and checks the items or the
// error that come out. The fixture's load puts the content in a temporary folder and returns the
// result code; loadTags adds the XML frame around bare tags. The array and the error store are
// shared by all loads of one test: the first load makes the array, later ones reuse it, and
// TearDown deletes it. The q helpers turn stored text into a QString and give "<null>" for a
// missing one, so that absent and empty text differ in a comparison.
QString q(const StrStore *s)
{
    return s ? QString::fromUtf16(s->c_str(), qsizetype(s->length())) : QStringLiteral("<null>");
}
QString q(const StrStore &s) { return q(&s); }

class InserterFile : public ::testing::Test {
protected:
    // Writes a file and loads it; the result code.
    int load(const QByteArray &content)
    {
        // One path serves every load of a test. Truncate matters for that reason, since a shorter
        // file would otherwise keep the tail of the one before.
        const QString path = dir.filePath(QStringLiteral("cfg.txt"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        // Closing flushes the content, so the loader that opens the path next sees all of it.
        f.close();
        // The pointer borrows from the local path, which lives until the call has returned.
        return ticlass::loadArray(&items, reinterpret_cast<const char16_t *>(path.utf16()), &error);
    }
    int loadTags(const QByteArray &tags)
    {
        return load("<?xml version=\"1.0\"?>\n<pmqtaginserterconfiguration>\n" + tags +
                    "\n</pmqtaginserterconfiguration>\n");
    }
    ticlass *at(uint64_t i) { return items->at(i); }
    // Deleting null is harmless, so a test that never loaded anything ends well too.
    void TearDown() override { delete items; }

    QTemporaryDir dir;
    ticlass::Array *items = nullptr;
    ErrorStore2 error;
};

TEST_F(InserterFile, AttributesEscapesAndNumbers)
{
    // A double backslash in these literals is a single one in the file, so the loader itself has
    // to turn \t or \b into a character. XML entities such as &lt; are resolved as well.
    ASSERT_EQ(
        loadTags("<tag inserttext=\"&lt;b&gt;|&lt;/b&gt;\"/>\n"
                 "<tag flags=\"4\" caption=\"ignored\" inserttext=\"x\"/>\n"
                 "<tag flags=\"16\" command=\" +2\" image=\"7x\" menu=\"M\" submenu=\"A->B\"/>\n"
                 "<tag inserttext=\"a\\t\\rb\\n\\\\c\\bd\\\" prependeachline=\"\\t\" appendeachline=\"\"/>\n"
                 "<tag/>\n"
                 "<other inserttext=\"no\"/>\n"
                 "<tag inserttext2=\"%1\" inserttext=\"plain\" shiftprependtext=\"\" hint=\"h\" hint=\"later\"/>\n"
                 "<tag command=\"2\"/>\n"
                 "<tag shellexecute=\"%1\" shellflags=\"1\"/>"),
        ticlass::LOAD_OK);
    // There are nine elements, but the one named other is skipped. The items after it therefore
    // move up: index 5 is the tag with inserttext2.
    ASSERT_EQ(items->size(), 8u);
    // The insert text is the caption; the hint drops the "|".
    EXPECT_EQ(q(at(0)->caption.get()), QStringLiteral("<b>|</b>"));
    EXPECT_EQ(q(at(0)->getFullHint()), QStringLiteral("<b></b>"));
    // A separator whatever else it says.
    EXPECT_EQ(q(at(1)->caption.get()), QStringLiteral("-"));
    // 16 reads as 0x12; numbers stop at the first non-digit.
    EXPECT_EQ(at(2)->flags, 0x12u);
    // A leading blank and a plus sign are accepted: " +2" gives 2.
    EXPECT_EQ(at(2)->command, 2);
    EXPECT_EQ(at(2)->image, 7);
    EXPECT_EQ(QString::fromUtf16(at(2)->submenu->c_str(), qsizetype(at(2)->submenu->length())), QStringLiteral("A->B"));
    // Escapes: \t, \r, \\ and \b; others and a final backslash stay.
    EXPECT_EQ(q(at(3)->inserttext.get()), QString::fromUtf16(u"a\t\rb\\n\\c\u0008d\\"));
    EXPECT_EQ(q(&at(3)->extras->prependeachline), QStringLiteral("\t"));
    // The caption is the insert text without its control characters: the tab, carriage return and
    // backspace are gone, while the literal backslashes stay.
    EXPECT_EQ(q(at(3)->caption.get()), QString::fromUtf16(u"ab\\n\\cd\\"));
    // No attributes: an empty caption (a submenu decoration).
    EXPECT_EQ(q(at(4)->caption.get()), QString());
    // inserttext2 replaces inserttext and marks macros; the later hint wins.
    EXPECT_EQ(q(at(5)->inserttext.get()), QStringLiteral("%1"));
    EXPECT_TRUE(at(5)->state & ticlass::STATE_MACROS);
    // The second text has moved into inserttext, so it must not remain in the extras. Likewise an
    // empty shiftprependtext counts as none.
    EXPECT_FALSE(at(5)->extras->inserttext2);
    EXPECT_FALSE(at(5)->shifttext);
    EXPECT_EQ(q(at(5)->hint.get()), QStringLiteral("later"));
    // A reload command without an image shows the reload icon.
    EXPECT_EQ(at(6)->image, ticlass::IMAGE_RELOAD);
    // Without an insert text the shell file is the caption.
    EXPECT_EQ(q(at(7)->caption.get()), QStringLiteral("%1"));
    EXPECT_EQ(at(7)->extras->shellflags, 1);
}

TEST_F(InserterFile, CaptionAndHintWithShiftText)
{
    ASSERT_EQ(loadTags("<tag inserttext=\"&amp;nbsp;\" shiftprependtext=\"x\" hint=\"Space\"/>"
                       "<tag inserttext=\"a\" hint=\"100%% sure\"/>"),
              ticlass::LOAD_OK);
    // An item with a shift text gets a bullet before its caption, and its hint ends with the text
    // that SHIFT adds.
    EXPECT_EQ(q(at(0)->getFullCaption()), QString::fromUtf16(u"\u2022 &nbsp;"));
    EXPECT_EQ(q(at(0)->getFullHint()), QStringLiteral("Space (SHIFT prepends \"x\")"));
}

TEST_F(InserterFile, AttributeNamesMatchExactly)
{
    // Names in another case are ignored, not reported. The caption falls back to the insert text
    // "a", and flags stays 0 in spite of Flags="4".
    ASSERT_EQ(loadTags("<tag Caption=\"x\" INSERTTEXT=\"y\" inserttext=\"a\" Flags=\"4\"/>"), ticlass::LOAD_OK);
    EXPECT_EQ(q(at(0)->caption.get()), QStringLiteral("a"));
    EXPECT_EQ(q(at(0)->inserttext.get()), QStringLiteral("a"));
    EXPECT_EQ(at(0)->flags, 0u);
}

TEST_F(InserterFile, LoadingTwiceKeepsOneCopy)
{
    ASSERT_EQ(loadTags("<tag inserttext=\"a\"/><tag inserttext=\"b\"/>"), ticlass::LOAD_OK);
    ticlass::Array *first = items;
    ASSERT_EQ(loadTags("<tag inserttext=\"a\"/><tag inserttext=\"b\"/>"), ticlass::LOAD_OK);
    // The second load fills the same array afresh, so the pointer stays good and the count is 2,
    // not 4.
    EXPECT_EQ(items, first);
    EXPECT_EQ(items->size(), 2u);
}

TEST_F(InserterFile, Failures)
{
    struct Case {
        const char *name;
        QByteArray content;
        int result;
        int32_t error; // 0: any reader error
        // Null skips the check of the message.
        const char *text;
    } cases[] = {
        {"no root", "<?xml version=\"1.0\"?>\n<other><tag/></other>", ticlass::LOAD_NO_ROOT, ticlass::ERROR_NO_ROOT,
         "can't find \"pmqtaginserterconfiguration\" tag"},
        {"not well-formed", "<pmqtaginserterconfiguration><!-- open", ticlass::LOAD_READ_FAILED, 0, nullptr},
        {"command without value",
         "<pmqtaginserterconfiguration>\n<tag inserttext=\"a\"/>\n<tag command />\n"
         "</pmqtaginserterconfiguration>",
         ticlass::LOAD_READ_FAILED, 0, "\"command\" for tag \"tag\" near/on line 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.content), c.result);
        // Stops here if no error is set, because the next checks read its number and text.
        ASSERT_TRUE(error.isError());
        if (c.error) {
            EXPECT_EQ(error.number, c.error) << q(error.text).toStdString();
        }
        if (c.text) {
            EXPECT_TRUE(q(error.text).contains(QLatin1String(c.text))) << q(error.text).toStdString();
        }
        // A failed load leaves an empty array, not a partial one. In the last case a good tag
        // comes before the faulty one, and its item must be gone too.
        EXPECT_EQ(items->size(), 0u);
    }
    const char16_t *missing = u"/nonexistent/folder/cfg.txt";
    EXPECT_EQ(ticlass::loadArray(&items, missing, &error), ticlass::LOAD_READ_FAILED);
    EXPECT_TRUE(error.isError());
    // The missing array is reported ahead of the missing file, so this result differs from the one
    // above.
    EXPECT_EQ(ticlass::loadArray(nullptr, missing, &error), ticlass::LOAD_NO_ARRAY);
}

TEST_F(InserterFile, EmptyRootGivesNoItems)
{
    // A root without tags is a valid file: no items, and no error left in the store.
    EXPECT_EQ(load("<pmqtaginserterconfiguration/>"), ticlass::LOAD_OK);
    EXPECT_EQ(items->size(), 0u);
    EXPECT_FALSE(error.isError());
}

} // namespace
