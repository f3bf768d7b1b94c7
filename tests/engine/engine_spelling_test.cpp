// Spelling (job 9): the words a reader sees, each misspelling at its place
// with suggestions once per word, repeated words when asked, the program's
// checker consulted for rejected words.
#include <gtest/gtest.h>

#include <string>

#include "engine_support.h"

namespace {

// Runs spelling jobs on small inputs and compares the reports with exact words, lines and columns.
// Each test opens its own EngineSession, hands lines to run, filters the messages of the result by
// id and frees the result handle itself. Markup is covered first, then plain text with the
// repeated-word flag off and on, and last a callback that can accept a word.
constexpr int64_t kMisspelling = 19501;
constexpr int64_t kRepeatedWord = 19502;

struct Spot {
    u16 word;
    int64_t line, column;
};

// Cuts the word out of the message text by dropping the fixed prefix and the closing quote, so the
// text ending in "tset" with its quotes yields tset, whose reported length must be 4. Messages
// with other ids are skipped, and the caller still owns res.
std::vector<Spot> misspellings(EngineSession &s, int64_t res)
{
    std::vector<Spot> out;
    for (const EngineMessage &m : s.messages(res)) {
        if (m.id != kMisspelling) continue;
        const u16 prefix = u"Possible misspelling: \"";
        EXPECT_EQ(m.text.rfind(prefix, 0), 0u) << narrow(m.text);
        EXPECT_EQ(m.type, QVE_MSG_WARNING);
        const u16 word = m.text.substr(prefix.size(), m.text.size() - prefix.size() - 1);
        EXPECT_EQ(m.length, int64_t(word.size())) << narrow(word);
        out.push_back({word, m.line, m.column});
    }
    return out;
}

TEST(EngineSpelling, PagesAreCheckedByTheTextAReaderSees)
{
    EngineSession s;
    // Much of this page is bait that must stay unreported: colr in the style, mispeled in the
    // script, the class name, the src, the pre and code contents, the addresses and the words with
    // digits. Title and alt texts do count.
    const std::vector<u16> page = {
        u"<!DOCTYPE html><html lang=\"en-US\"><head><title>Speling</title>",
        u"<style>p { colr: red }</style><script>var mispeled = 1;</script></head>",
        u"<body><p title=\"a hlp text\" class=\"wrongclas\">This is a tset.</p>",
        u"<img src=\"pictur.png\" alt=\"a pictur\"><pre>zzqx code</pre><code>fooo</code>",
        u"<p>See https://exampel.com/wrod or someone@exampel.com, R2D2 and item42.</p>",
        u"<p>A&nbsp;wrnog &amp; \U0001F600 wrnog</p></body></html>",
    };
    const int64_t res = s.run(QVE_JOB_SPELLING, page);
    ASSERT_GT(res, 0);
    const std::vector<Spot> want = {
        {u"Speling", 1, 48}, {u"hlp", 3, 19},   {u"tset", 3, 57},
        {u"pictur", 4, 30},  {u"wrnog", 6, 11}, {u"wrnog", 6, 26},
    };
    const std::vector<Spot> got = misspellings(s, res);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(narrow(got[i].word), narrow(want[i].word)) << i;
        EXPECT_EQ(got[i].line, want[i].line) << narrow(want[i].word);
        EXPECT_EQ(got[i].column, want[i].column) << narrow(want[i].word);
    }
    // Five distinct words; suggestions come with the first occurrence only.
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MESSAGE_COUNT), 5);
    // This stays -1 while the repeated-word check is off, although six misspellings were reported.
    // With the flag on, the next test reads the number of repeats here.
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MISSPELLINGS), -1);
    // Message indexes start at 1, so 3 is tset, and 5 and 6 are the two wrnog messages.
    const u16 tsetHints = engineText(s.a.PMQGetString2W(res, QVE_MSG_EXTRA_TEXT, 3));
    EXPECT_NE(tsetHints.find(u"test"), u16::npos) << narrow(tsetHints);
    // Four commas at most means no more than five suggestions.
    EXPECT_LE(std::count(tsetHints.begin(), tsetHints.end(), u','), 4);
    EXPECT_FALSE(engineText(s.a.PMQGetString2W(res, QVE_MSG_EXTRA_TEXT, 5)).empty());
    EXPECT_TRUE(engineText(s.a.PMQGetString2W(res, QVE_MSG_EXTRA_TEXT, 6)).empty());
    EXPECT_EQ(engineText(s.a.PMQGetString2W(res, QVE_MSG_CATEGORY, 1)), u"Spelling");
    s.a.PMQFreeHandle(res, 0);
}

TEST(EngineSpelling, PlainTextWholeAndRepeatedWordsWhenAsked)
{
    EngineSession s;
    const std::vector<u16> text = {u"Helo world, the the end.", u"And and the. The rest"};
    int64_t res = s.run(QVE_JOB_SPELLING, text);
    ASSERT_GT(res, 0);
    auto got = misspellings(s, res);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line, 1);
    EXPECT_EQ(got[0].column, 1);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MISSPELLINGS), -1);
    s.a.PMQFreeHandle(res, 0);

    ASSERT_EQ(s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1035, QVE_SPELL_REPEATED_WORDS, 1), 0);
    res = s.run(QVE_JOB_SPELLING, text);
    ASSERT_GT(res, 0);
    std::vector<std::pair<int64_t, int64_t>> repeats;
    for (const EngineMessage &m : s.messages(res))
        if (m.id == kRepeatedWord) repeats.push_back({m.line, m.column});
    // "the the" and "And and"; words parted by a full stop are no repeat.
    const std::vector<std::pair<int64_t, int64_t>> want = {{1, 17}, {2, 5}};
    EXPECT_EQ(repeats, want);
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MISSPELLINGS), 2);
    // Only Helo counts here; the two repeats are left out.
    EXPECT_EQ(s.a.PMQGetIntegerEZ(res, QVE_RES_MESSAGE_COUNT), 1);
    s.a.PMQFreeHandle(res, 0);
}

// Kept at namespace scope because the callback is a plain function pointer and cannot capture a
// test's local variable.
std::u16string acceptedByProgram;

int64_t programSpell(const char16_t *text, uint32_t request, int64_t, int64_t)
{
    return request == 1 && text && acceptedByProgram == text ? 1 : 0;
}

TEST(EngineSpelling, TheProgramsCheckerHasTheLastWord)
{
    EngineSession s;
    acceptedByProgram = u"Quorvale";
    ASSERT_EQ(s.a.PMQSetPointer(QVE_CALLBACK_SPELL, reinterpret_cast<void *>(&programSpell)), 0);
    const int64_t res = s.run(QVE_JOB_SPELLING, {u"<p>Quorvale checks wrnog words.</p>"});
    // The callback is set without a configuration handle, so it is not tied to this session.
    // Removing it before the first assertion on the result keeps a failed ASSERT from leaving it
    // installed for later tests.
    s.a.PMQSetPointer(QVE_CALLBACK_SPELL, nullptr);
    ASSERT_GT(res, 0);
    const auto got = misspellings(s, res);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(narrow(got[0].word), "wrnog");
    s.a.PMQFreeHandle(res, 0);
}

} // namespace
