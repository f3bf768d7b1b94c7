// The dialog check's word iteration over an edit view, without a window:
// where the options make it stop, the sentence a stop is shown in, and Add
// when the user's list cannot be written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "editor/spelling/KySpellRun.h"
#include "platform/KySpellComponent.h"

namespace {

QApplication &app()
{
    static int argc = 1;
    static char name[] = "spell_run_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

// The application exists before the view is made.
struct AppFirst {
    AppFirst() { app(); }
};

struct Fixture : AppFirst {
    Fixture(const char *text, uint32_t flags)
    {
        KySpellOptions o;
        o.flags = flags;
        checker.setOptions(o);
        doc.setUtf8Text(text, strlen(text), false);
        view.setEditDocument(&doc);
    }
    ~Fixture() { view.setEditDocument(nullptr); }
    std::vector<std::u16string> stops()
    {
        KySpellRun run(checker, view, false);
        std::vector<std::u16string> out;
        KySpellHit hit;
        while (run.next(hit))
            out.push_back(hit.repeated ? u"repeated:" + hit.word : hit.word);
        return out;
    }
    KySpellComponent checker;
    KyEditDocument doc;
    KyEditView view;
};

} // namespace

TEST(SpellRun, OptionsDecideTheStops)
{
    using S = std::vector<std::u16string>;
    constexpr uint32_t none = 0, caps = KySpellOptions::IGNORE_ALL_CAPS, repeats = KySpellOptions::REPEATED_WORDS;
    struct Case {
        const char *text;
        uint32_t flags;
        S expected;
    } cases[] = {
        {"The ZRBX is is here", none, {u"ZRBX"}},
        {"The ZRBX is is here", caps, {}},
        {"The ZRBX is is here", caps | repeats, {u"repeated:is"}},
        {"Is is a start, and end end.", repeats, {u"repeated:is", u"repeated:end"}},
        {"one two\n\ntwo three", repeats, {u"repeated:two"}}, // blank lines are blanks too
        {"a2b c3 4th", none, {}},                             // words with digits are never checked
    };
    for (const Case &c : cases) {
        Fixture f(c.text, c.flags);
        EXPECT_EQ(f.stops(), c.expected) << c.text << " flags " << c.flags;
    }
}

TEST(SpellRun, TheSentenceEndsAtSentenceMarksAndLineBreaks)
{
    Fixture f("First one. Then a tset here! Next line\nmore", 0);
    KySpellRun run(f.checker, f.view, false);
    KySpellHit hit;
    ASSERT_TRUE(run.next(hit));
    int64_t from = 0, at = 0;
    EXPECT_EQ(run.sentence(hit, from, at), u"Then a tset here!");
    EXPECT_EQ(from, 11);
    EXPECT_EQ(at, 7);
}

TEST(SpellRun, AddFailsWithoutChangingTheListWhenTheFileCannotBeWritten)
{
    app();
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("notafolder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KySpellComponent checker;
    checker.setOptions(KySpellOptions());
    auto list = checker.addCustomDictionary(dir.filePath(QStringLiteral("notafolder/UserWords.txt")), true);
    EXPECT_FALSE(checker.addWord(u"zorbel"));
    EXPECT_TRUE(list->words.empty());
    EXPECT_FALSE(checker.wordAcceptable(u"zorbel"));
    // A word with a line break or '=' would corrupt the list file.
    auto good = checker.addCustomDictionary(dir.filePath(QStringLiteral("UserWords.txt")), true);
    checker.takeCustomDictionary(list->name); // the broken one (same name: the first goes)
    for (const char16_t *bad : {u"two\nlines", u"a=b", u""})
        EXPECT_FALSE(checker.addWord(bad));
    EXPECT_TRUE(checker.addWord(u"zorbel"));
    EXPECT_TRUE(good->words.count(u"zorbel"));
}
