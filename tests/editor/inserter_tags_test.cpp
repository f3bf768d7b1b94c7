// The Tags commands: the table in HTML and XHTML documents, declarations of
// several lines as one Repeat Last use, colours and dates.
#include <gtest/gtest.h>

#include <QAction>

#include <cstring>

#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "base/values/TimeDateClassW.h"
#include "documents/KyDocuments.h"
#include "editor/inserters/KyInsertHTMLText.h"
#include "editor/inserters/KyTagsCommands.h"
#include "inserter_test_support.h"

namespace {

// Runs the tag commands against a live edit view and compares both the text and the selection they
// leave. A command is chosen by the object name of one shared QAction, and the documents are told
// apart by whether the doctype line below stands at their top. The usual path is load, run the
// command, read the marked text back; colours and dates have entry points of their own and are
// called directly. The host also keeps the Repeat Last record, which some tests read after the
// command.
constexpr const char16_t *kXhtmlLine = u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">\n";

class Tags : public ::testing::Test {
protected:
    // The host's constructor leaves its document record without an edit document, so each test
    // attaches the host's own one here.
    void SetUp() override
    {
        KyDocuments::install();
        host.record->editDocument = host.doc.get();
    }
    // The document belongs to host.doc, so the record lets go of its borrowed pointer before the
    // host destroys either of them.
    void TearDown() override { host.record->editDocument = nullptr; }
    // Runs the named command on the marked text; the result without the doctype line.
    QString run(const char *name, const QString &before, bool xhtml)
    {
        // The doctype line holds none of the mark characters, so the marks in the given text still
        // decide the selection; their offsets are counted with the line in front.
        host.load(xhtml ? QString::fromUtf16(kXhtmlLine) + before : before);
        action.setObjectName(QLatin1String(name));
        // This has to be EXPECT: the ASSERT macros return without a value and cannot be used in a
        // function that returns a QString.
        EXPECT_TRUE(KyTags::run(&action));
        const QString got = host.marked();
        // Cuts through the first newline, the one that ends the doctype. With no newline the index
        // is -1, and -1 + 1 = 0 keeps the whole text.
        return xhtml ? got.mid(got.indexOf(QLatin1Char('\n')) + 1) : got;
    }
    TestInserterHost host;
    QAction action;
};

TEST_F(Tags, TableInHtmlAndXhtml)
{
    // One marked input and its two expected results. "x{sel}y" with TagsBreak gives "x<br>|y": the
    // selection is replaced and the caret follows the tag. TagsBreakAndNewline also repeats the
    // two-space indentation on the new line.
    struct Case {
        const char *name;
        const char16_t *before, *html, *xhtml;
    } cases[] = {
        {"TagsBold", u"{abc}", u"<b>{abc}</b>", u"<b>{abc}</b>"},
        {"TagsStartTag", u"|", u"<|>", u"<|>"},
        {"TagsA", u"|", u"<a href=\"|\"></a>", u"<a href=\"|\"></a>"},
        {"TagsBreak", u"x{sel}y", u"x<br>|y", u"x<br />|y"},
        {"TagsBreakAndNewline", u"  x|", u"  x<br>\n  |", u"  x<br />\n  |"},
        {"TagsMediaIMG", u"|", u"<img src=\"|\" alt=\"\">", u"<img src=\"|\" alt=\"\" />"},
        {"TagsMetaRSACiRating", u"|", u"<meta http-equiv=\"PICS-Label\" content='|'>",
         u"<meta http-equiv=\"PICS-Label\" content='|' />"},
        {"TagsTextSTRIKE", u"{s}", u"<strike>{s}</strike>", u"<strike>{s}</strike>"},
        {"TagsEntitiesTrademark", u"|", u"&#8482;|", u"&#8482;|"},
        {"TagsHTML5", u"|", u"<!DOCTYPE html>\n|", u"<!DOCTYPE html>\n|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.name, QString::fromUtf16(c.before), false), QString::fromUtf16(c.html));
        // Loads the input afresh, so nothing of the HTML result carries over into the XHTML run.
        EXPECT_EQ(run(c.name, QString::fromUtf16(c.before), true), QString::fromUtf16(c.xhtml));
    }
    EXPECT_FALSE(KyTags::find("NoSuchCommand"));
}

TEST_F(Tags, UpperCaseOptionSparesXhtmlDeclarationsAndEntities)
{
    prgclass program(prg);
    // The option stays set for all four runs below; only the first, a tag in an HTML document,
    // comes out in capitals.
    program.config->Flags40 |= prgconfigclass::Flags40Bits::INSERT_UPPERCASE;
    EXPECT_EQ(run("TagsA", QStringLiteral("|"), false), QStringLiteral("<A HREF=\"|\"></A>"));
    EXPECT_EQ(run("TagsA", QStringLiteral("|"), true), QStringLiteral("<a href=\"|\"></a>"));
    // This and the entity run use an HTML document, so it is the kind of command and not the
    // doctype that keeps the lower case.
    EXPECT_EQ(run("TagsXMLDeclaration", QStringLiteral("|"), false), QStringLiteral("<?xml version=\"1.0\"?>\n|"));
    EXPECT_EQ(run("TagsEntitiesSpace", QStringLiteral("|"), false), QStringLiteral("&nbsp;|"));
}

TEST_F(Tags, DeclarationOfSeveralLinesIsOneUse)
{
    const QString got = run("XHTML111", QStringLiteral("|"), false);
    EXPECT_EQ(got, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                                  "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
                                  "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">\n|"));
    // Three inserted lines leave a single record that points at the action itself, so a repeat
    // would insert the whole block again.
    EXPECT_EQ(host.repeatLast.item.data(), &action);
    EXPECT_EQ(host.repeatLast.kind, RepeatLastClass::KIND_MENU_ITEM);
}

TEST_F(Tags, NoTabControlInsertsTheHtmlForm)
{
    // The host now reports no tab control and returns no document, yet the command still has to
    // insert.
    host.tabControl = false;
    auto answers = std::make_shared<KyScriptedAnswers>();
    auto previous = KyMessageService::setPresenter(answers);
    EXPECT_EQ(run("TagsBreak", QStringLiteral("|"), false), QStringLiteral("<br>|"));
    // Exactly one message box was asked for; the scripted presenter takes it, so the test does not
    // wait for a user.
    EXPECT_EQ(answers->seen.size(), 1u);
    KyMessageService::setPresenter(previous);
}

TEST_F(Tags, ColourAsLowerCaseHexOrNothing)
{
    action.setObjectName(QStringLiteral("TagsColor"));
    host.load(QStringLiteral("|"));
    // In hex 255, 128 and 0 are ff, 80 and 00, hence "#ff8000".
    host.colorAnswer = QColor(255, 128, 0);
    KyTags::runColor(&action);
    EXPECT_EQ(host.marked(), QStringLiteral("#ff8000|"));
    // Cleared so that the last check can tell whether the second call recorded anything.
    host.repeatLast.reset();
    // An invalid colour makes the host's pickColor return false, as a cancelled dialog would.
    host.colorAnswer = QColor();
    KyTags::runColor(&action);
    EXPECT_EQ(host.marked(), QStringLiteral("#ff8000|"));
    EXPECT_FALSE(host.repeatLast.isSet());
}

TEST_F(Tags, DatesMatchTheClockAndCaptionsShowThem)
{
    // In date and time a null pointer asks for the locale's form, an empty string leaves that part
    // out, and other text is the picture to format with.
    struct Case {
        const char *name;
        const char16_t *date;
        const char16_t *time;
        bool timeFirst;
    } cases[] = {
        {"TagsDateTimeDate", nullptr, u"", false},
        {"TagsDateTimeTime", u"", nullptr, true},
        {"TagsDateTimeDateTime", nullptr, nullptr, false},
        {"TagsDateTimeTimeDate", nullptr, nullptr, true},
        {"TagsDateTimeDate2", u"M'/'d'/'yyyy", u"", false},
        {"TagsDateTimeDateTime3", u"dddd',' MMMM d',' yyyy", u"h':'mm':'ss tt", false},
    };
    // The engine's pictures are empty here: the locale's forms.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the expected text with the same formatting class as the engine, so the check
        // holds in whatever locale the test runs. A space joins the parts only when both are
        // present.
        const auto expected = [&c] {
            StrStore d, t;
            QString date, time;
            if (!c.date || *c.date) date = QString::fromUtf16(TimeDateClassW::getDate(d, c.date, nullptr).c_str());
            if (!c.time || *c.time) time = QString::fromUtf16(TimeDateClassW::getTime(t, c.time, nullptr).c_str());
            if (date.isEmpty()) return time;
            if (time.isEmpty()) return date;
            return c.timeFirst ? time + QLatin1Char(' ') + date : date + QLatin1Char(' ') + time;
        };
        // Taken before and after the command, because the clock may move on to the next second in
        // between; either text is accepted.
        const QString before = expected();
        host.load(QStringLiteral("|"));
        action.setObjectName(QLatin1String(c.name));
        ASSERT_TRUE(KyTags::runDateTime(&action));
        const QString after = expected();
        const QString got = host.doc->text();
        EXPECT_TRUE(got == before || got == after) << got.toStdString();
        const QString caption = KyTags::dateTimeCaption(c.name);
        EXPECT_TRUE(caption.startsWith(QLatin1Char('"')));
        // strcmp gives 0 only for TagsDateTimeDateTime3, so that caption must have no tab and the
        // other five must have one.
        EXPECT_EQ(caption.contains(QLatin1Char('\t')), std::strcmp(c.name, "TagsDateTimeDateTime3") != 0);
    }
}

} // namespace
