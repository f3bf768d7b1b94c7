// The engine's spell-check callbacks over the main window's spell component.
#include <gtest/gtest.h>

#include <thread>

#include "app/editor_neighbours.h"
#include "app/network/KySpellCheck.h"
#include "platform/KySpellComponent.h"

namespace {

namespace R = KySpellRequest;

// Drives the spell-check callbacks through their request codes, with a fake main window supplying
// the spell component. START_WORDS gives the calling thread a parser over a text, NEXT_WORD steps
// through it and DELETE_PARSER drops it. Dictionary and word checks need the component reached
// through the global gMainForm, so each test installs a WithMainWindow first.
class FakeMainWindow : public KyMainWindowServices {
public:
    void setStatusBarText(const char16_t *, unsigned) override {}
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    KySpellComponent *spellChecker() const override { return checker; }
    KySpellComponent *checker = nullptr;
};

// Installs a main window with a spell checker for one test.
struct WithMainWindow {
    explicit WithMainWindow(bool withChecker)
    {
        // Without a checker the main window is still installed, so the callbacks meet a window
        // whose spellChecker() is null.
        window.checker = withChecker ? &component : nullptr;
        gMainForm = &window;
    }
    // Clearing the global before the members are destroyed keeps it from pointing at a dead
    // window. It is set to null, not restored, so two of these must not overlap.
    ~WithMainWindow() { gMainForm = nullptr; }
    KySpellComponent component;
    FakeMainWindow window;
};

int64_t call(const char16_t *text, uint32_t request) { return KySpellCheckW(text, request, 0, 0); }

// The callback returns a pointer as an integer. Zero means there is no parser and becomes
// "<null>", which keeps it apart from the empty word that marks the end of the text.
std::u16string nextWord()
{
    const int64_t p = call(nullptr, R::NEXT_WORD);
    return p ? std::u16string(reinterpret_cast<const char16_t *>(p)) : std::u16string(u"<null>");
}

} // namespace

TEST(SpellCallbacks, WordsWithCountsThenTheParserGoes)
{
    WithMainWindow w(true);
    // The parser outlives a single call, so one left on this thread by an earlier test is dropped
    // first.
    call(nullptr, R::DELETE_PARSER);
    EXPECT_EQ(call(nullptr, R::NEXT_WORD), 0); // no parser yet
    ASSERT_EQ(call(u"ab_c-d next, x1 word", R::START_WORDS | R::COUNT_JOINERS), 1);
    EXPECT_EQ(nextWord(), u"ab_c-d");
    // The underscore and the hyphen in "ab_c-d" make 2; no word came before it, so the previous
    // count is 0.
    EXPECT_EQ(call(nullptr, R::NON_LETTER_COUNT), 2);
    EXPECT_EQ(call(nullptr, R::PREVIOUS_JOINER_COUNT), 0);
    EXPECT_EQ(nextWord(), u"next");
    EXPECT_EQ(call(nullptr, R::PREVIOUS_JOINER_COUNT), 2); // the joiners of the word before
    EXPECT_EQ(nextWord(), u"word");                        // x1 holds a digit: dropped before checking
    EXPECT_EQ(nextWord(), u"");
    EXPECT_EQ(call(nullptr, R::DELETE_PARSER), 0);
    EXPECT_EQ(call(nullptr, R::NEXT_WORD), 0);

    // Without counting, the counts stay at rest.
    call(u"a_b c", R::START_WORDS);
    EXPECT_EQ(nextWord(), u"a_b");
    EXPECT_EQ(call(nullptr, R::NON_LETTER_COUNT), 0);
}

TEST(SpellCallbacks, DictionaryRequestsAndTheirNeutralAnswers)
{
    {
        WithMainWindow w(true);
        EXPECT_EQ(call(nullptr, R::CLEAR_MAIN_DICTIONARIES), 0);
        EXPECT_EQ(call(u"en_US", R::ADD_MAIN_DICTIONARY), 0);
        // A result of 1 does not mean refusal: the dictionary is counted and listed below.
        EXPECT_EQ(call(u"de_XX", R::ADD_MAIN_DICTIONARY), 1);
        EXPECT_EQ(call(nullptr, R::MAIN_DICTIONARY_COUNT), 2);
        EXPECT_EQ(call(u"de_XX", R::IS_MAIN_DICTIONARY), 1);
        // Names are indexed from 0 in the order added, so 1 is the second dictionary and 2 is past
        // the end.
        const char16_t *name = KySpellCheck3W(SPELL3_DICTIONARY_NAME, 1);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::u16string(name), u"de_XX");
        EXPECT_EQ(KySpellCheck3W(SPELL3_DICTIONARY_NAME, 2), nullptr);
        EXPECT_EQ(KySpellCheck3W(2, 0), nullptr);
        EXPECT_EQ(call(u"house", R::WORD_ACCEPTABLE), 1);
        EXPECT_EQ(call(u"hosue", R::WORD_ACCEPTABLE), 0);
        EXPECT_EQ(call(u"hosue", R::POST_CHECK_IGNORE), 0);
        EXPECT_LT(call(u"fr_FR", R::REMOVE_MAIN_DICTIONARY), 0);
        EXPECT_EQ(call(nullptr, R::MAIN_DICTIONARY_COUNT), 2);
        EXPECT_EQ(call(u"en_US", R::REMOVE_MAIN_DICTIONARY), 0);
        EXPECT_EQ(call(nullptr, R::MAIN_DICTIONARY_COUNT), 1);
        EXPECT_EQ(call(nullptr, 3), 0); // unknown request
    }
    // With no checker, adding also answers 0, the same as a successful add above; the count of 0
    // shows that nothing was added.
    WithMainWindow none(false);
    EXPECT_EQ(call(u"house", R::WORD_ACCEPTABLE), 0);
    EXPECT_EQ(call(u"en_US", R::ADD_MAIN_DICTIONARY), 0);
    EXPECT_EQ(call(nullptr, R::MAIN_DICTIONARY_COUNT), 0);
    EXPECT_EQ(call(u"en_US", R::REMOVE_MAIN_DICTIONARY), -1);
    EXPECT_EQ(KySpellCheck3W(SPELL3_DICTIONARY_NAME, 0), nullptr);
    // Word iteration needs no spell checker.
    EXPECT_EQ(call(u"one two", R::START_WORDS), 1);
    EXPECT_EQ(nextWord(), u"one");
}

TEST(SpellCallbacks, EachThreadIteratesItsOwnWords)
{
    WithMainWindow w(true);
    // The dictionary is added before the threads start, so they share the component only for
    // checking words.
    w.component.addMainDictionary(u"en_US");
    // The text is taken by value, so each thread iterates over its own copy.
    auto iterate = [](std::u16string text, std::vector<std::u16string> *out) {
        for (int round = 0; round < 200; ++round) {
            out->clear();
            call(text.c_str(), R::START_WORDS | R::COUNT_JOINERS);
            for (std::u16string word = nextWord(); !word.empty(); word = nextWord()) {
                out->push_back(word);
                // Checking a word between two NEXT_WORD calls must not disturb the iteration.
                call(word.c_str(), R::WORD_ACCEPTABLE);
            }
        }
    };
    std::vector<std::u16string> a, b;
    std::thread t1(iterate, u"alpha beta gamma", &a);
    std::thread t2(iterate, u"one two three four", &b);
    // Both threads write through pointers to a and b, so these may be read only after the joins.
    t1.join();
    t2.join();
    EXPECT_EQ(a, (std::vector<std::u16string>{u"alpha", u"beta", u"gamma"}));
    EXPECT_EQ(b, (std::vector<std::u16string>{u"one", u"two", u"three", u"four"}));
}
