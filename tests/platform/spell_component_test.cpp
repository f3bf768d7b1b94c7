// The hunspell spell component and its word parser.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/KySpellComponent.h"

namespace {

// Runs a fresh parser over the text and collects what nextWord hands out, in order, until it
// returns false. No position or handler carries over from one call to the next.
std::vector<std::u16string> words(const std::u16string &text)
{
    KySpellWordParser p;
    p.setText(text);
    std::vector<std::u16string> out;
    std::u16string w;
    while (p.nextWord(w))
        out.push_back(w);
    return out;
}

} // namespace

TEST(SpellWordParser, SplitsWordsAndSkipsMarkupReferencesAndAddresses)
{
    using W = std::vector<std::u16string>;
    // The rows pair characters that join with the same ones that split: the hyphen and apostrophe
    // stay inside "re-use" and "don't" but are cut from the edges in "end- -start 'quoted'". A
    // reference such as "&amp;" separates words and yields none itself, and a bare "&" in "a&b"
    // splits too. Digits alone count as a word, as "2024" shows.
    struct Case {
        std::u16string text;
        W expected;
    } cases[] = {
        {u"Hello world", {u"Hello", u"world"}},
        {u"don't re-use snake_case", {u"don't", u"re-use", u"snake_case"}},
        {u"end- -start 'quoted'", {u"end", u"start", u"quoted"}},
        {u"<p class=\"x\">Text</p>", {u"Text"}},
        {u"fish&amp;chips &#169; a&b", {u"fish", u"chips", u"a", u"b"}},
        {u"see http://example.com/path and www.example.org or me@example.com now", {u"see", u"and", u"or", u"now"}},
        {u"caf\u00e9 na\u00efve 2024 x1", {u"caf\u00e9", u"na\u00efve", u"2024", u"x1"}},
        {u"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(words(c.text), c.expected) << QString::fromStdU16String(c.text).toStdString();
}

TEST(SpellWordParser, InlineHandlerSeesEveryCharacterAndPreCheckDropsWords)
{
    KySpellWordParser p;
    std::u16string seen;
    // The handler answers through its ignore parameter; with false for every character the words
    // still come out as usual.
    p.inlineHandler = [&](char16_t ch, bool &ignore) {
        ignore = false;
        seen += ch;
    };
    // Returning true drops the word: nextWord goes on to "b-c" instead of handing out "skip" or
    // ending.
    p.preCheck = [](const std::u16string &w) { return w == u"skip"; };
    const std::u16string text = u"<b>a</b> skip\tb-c";
    p.setText(text);
    std::u16string w;
    std::vector<std::u16string> got;
    while (p.nextWord(w))
        got.push_back(w);
    EXPECT_EQ(got, (std::vector<std::u16string>{u"a", u"b-c"}));
    // Exact equality rules out a skipped, repeated or reordered character, also inside the tags
    // and the dropped word.
    EXPECT_EQ(seen, text);
}

TEST(SpellComponent, DictionariesByNameAndWords)
{
    KySpellComponent c;
    // The result is the name's position in the list, counted from 0.
    EXPECT_EQ(c.addMainDictionary(u"en_US"), 0);
    // The word checks below need this dictionary, so the test stops here without it.
    ASSERT_TRUE(c.isDictionaryLoaded(u"en_US")) << "hunspell-en-us is installed by install-deps";
    EXPECT_EQ(c.addMainDictionary(u"../en_US"), 1); // listed, never looked up as a path
    EXPECT_FALSE(c.isDictionaryLoaded(u"../en_US"));
    // A name already listed gives its old position, 0, and adds no entry, so the count stays 2.
    EXPECT_EQ(c.addMainDictionary(u"en_US"), 0);
    EXPECT_EQ(c.mainDictionaryCount(), 2);
    EXPECT_TRUE(c.wordAcceptable(u"house"));
    EXPECT_TRUE(c.wordAcceptable(u"don't"));
    EXPECT_FALSE(c.wordAcceptable(u"hosue"));
    EXPECT_FALSE(c.runPostCheckIgnore(u"hosue"));
    // Ignoring a word changes both answers: it becomes acceptable and the post-check now skips it.
    c.ignoreAlways(u"hosue");
    EXPECT_TRUE(c.wordAcceptable(u"hosue"));
    EXPECT_TRUE(c.runPostCheckIgnore(u"hosue"));
    // The digit is the only difference between the two words, and it alone makes the pre-check
    // skip the first.
    EXPECT_TRUE(c.runPreCheckIgnore(u"abc1"));
    EXPECT_FALSE(c.runPreCheckIgnore(u"abc"));
    // -1 means the name is not listed. Removing "en_US" at 0 then moves "../en_US" from 1 to 0,
    // which leaves position 1 empty.
    EXPECT_EQ(c.removeMainDictionary(u"nothing"), -1);
    EXPECT_EQ(c.removeMainDictionary(u"en_US"), 0);
    EXPECT_EQ(c.mainDictionaryName(0).value(), u"../en_US");
    EXPECT_FALSE(c.mainDictionaryName(1).has_value());
    c.clearMainDictionaries();
    EXPECT_EQ(c.mainDictionaryCount(), 0);
    // With no dictionary left a word is refused, not waved through.
    EXPECT_FALSE(c.wordAcceptable(u"house"));
}

// Answers are remembered, so each change of the main dictionaries must be
// seen by a word asked before it.
TEST(SpellComponent, AnswersFollowEveryChangeOfTheMainDictionaries)
{
    QTemporaryDir dir;
    // ASSERT_TRUE returns from the lambda only, not from the test. Both files close as the lambda
    // ends, so their contents are written out before the component reads them.
    auto writeDictionary = [&](const char *words) {
        QFile aff(dir.filePath("xx_YY.aff")), dic(dir.filePath("xx_YY.dic"));
        ASSERT_TRUE(aff.open(QIODevice::WriteOnly) && dic.open(QIODevice::WriteOnly));
        aff.write("SET UTF-8\n");
        dic.write(words);
    };
    // A .dic file starts with its word count, here 1, followed by one word per line.
    writeDictionary("1\nquorvalish\n");
    KySpellComponent c;
    c.setUserDictionaryFolders({dir.path()});
    c.addMainDictionary(u"en_US");
    EXPECT_TRUE(c.wordAcceptable(u"house"));
    // Asking now matters: a remembered "no" must turn into "yes" once xx_YY is added.
    EXPECT_FALSE(c.wordAcceptable(u"quorvalish"));
    c.addMainDictionary(u"xx_YY");
    EXPECT_TRUE(c.wordAcceptable(u"quorvalish"));
    c.removeMainDictionary(u"xx_YY");
    EXPECT_FALSE(c.wordAcceptable(u"quorvalish"));
    KySpellOptions options;
    options.mainDictionary = u"xx_YY";
    // The options replace the list instead of adding to it, so "house" from en_US is refused
    // afterwards.
    c.setOptions(options);
    EXPECT_TRUE(c.wordAcceptable(u"quorvalish"));
    EXPECT_FALSE(c.wordAcceptable(u"house"));
    // Stores a "no" for "zibbet" so that setupAgain has to discard it, along with the stored "yes"
    // for "quorvalish".
    EXPECT_FALSE(c.wordAcceptable(u"zibbet"));
    writeDictionary("1\nzibbet\n");
    c.setupAgain(); // the files are read again
    EXPECT_TRUE(c.wordAcceptable(u"zibbet"));
    EXPECT_FALSE(c.wordAcceptable(u"quorvalish"));
    c.clearMainDictionaries();
    EXPECT_FALSE(c.wordAcceptable(u"zibbet"));
}

TEST(SpellComponent, UserFoldersComeFirstAndSetupAgainSavesAndAnnounces)
{
    QTemporaryDir dir;
    // A user dictionary named like the system's, knowing one word only.
    QFile aff(dir.filePath("en_US.aff")), dic(dir.filePath("en_US.dic"));
    ASSERT_TRUE(aff.open(QIODevice::WriteOnly) && dic.open(QIODevice::WriteOnly));
    aff.write("SET UTF-8\n");
    dic.write("1\nquorvalish\n");
    // These files stay in scope to the end of the test, so without an explicit close buffered text
    // might not be on disk when the dictionary is loaded.
    aff.close();
    dic.close();
    KySpellComponent c;
    c.setUserDictionaryFolders({dir.path()});
    c.addMainDictionary(u"en_US");
    EXPECT_TRUE(c.wordAcceptable(u"quorvalish"));
    // Refusing "house" shows that the user's en_US takes the place of the system's and is not
    // merged with it.
    EXPECT_FALSE(c.wordAcceptable(u"house"));

    int announced = 0;
    c.onConfigurationChanged = [&] { ++announced; };
    c.setConfigurationFile(dir.filePath("spelling.txt"));
    c.setupAgain();
    // The counter covers setConfigurationFile and setupAgain together: one announcement in all.
    EXPECT_EQ(announced, 1);
    QFile saved(dir.filePath("spelling.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved form is one bare name per line, without the folder it was found in.
    EXPECT_EQ(saved.readAll(), QByteArray("en_US\n"));
}
