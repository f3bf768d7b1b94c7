// Engine results on a document: scripted message rows of the stub engine
// read into message records, counters and categories; attaching and
// dropping results; the record's number queries.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "base/text/StrStoreEx.h"
#include "documents/KyDocuments.h"
#include "documents/msginfoclass.h"
#include "documents_test_support.h"
#include "scoped_answers.h"

namespace {

// One scripted message, passed to the stub library as a raw array. Field order and types must
// match the stub's own declaration, because the function is found by name at run time and the
// compiler cannot compare the two.
struct Row {
    int32_t type;
    int64_t line;
    int32_t column;
    uint32_t flags;
    const char16_t *text;
    const char16_t *category;
};
using SetMessages = void (*)(const Row *, int, uint32_t);

class Results : public ::testing::Test {
protected:
    // The order matters: the engine must be loaded before its module can be searched for the
    // scripting function, and the document is created last, when both are ready. A failed
    // assertion here keeps the test body from running.
    void SetUp() override
    {
        documentsTestSetUp();
        program = std::make_unique<prgclass>(prg);
        const std::u16string dir = QStringLiteral(QV_STUB_ENGINES_DIR "/current").toStdU16String();
        ASSERT_EQ(program->vol.loadDLLFrom(dir, nullptr, 0), 0);
        setMessages = reinterpret_cast<SetMessages>(dlsym(program->vol.engineModule, "QVStubSetMessages"));
        ASSERT_NE(setMessages, nullptr);
        doc = std::make_unique<fileinfoclass>();
    }
    // The document goes first, since it may still hold a result handle of the engine that the
    // program object keeps loaded.
    void TearDown() override
    {
        doc.reset();
        program.reset();
    }
    // Call this before asking for a new handle, so that the result has these rows. The array lives
    // only until this function returns, so the stub has to keep its own copy; the texts are
    // literals and stay valid.
    void script(std::initializer_list<Row> rows, uint32_t resultFlags = 0)
    {
        std::vector<Row> v(rows);
        setMessages(v.data(), int(v.size()), resultFlags);
    }
    // The counters sit in the options list of the message array. They are meaningful only after
    // update_msginfoarray has read the rows.
    int counter(int i) { return (*doc->messages->options)[uint64_t(i)]; }

    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    SetMessages setMessages = nullptr;
    std::unique_ptr<fileinfoclass> doc;
};

} // namespace

TEST_F(Results, NewRecordAnswers)
{
    // Without a result most counts answer -1, meaning unknown, which differs from a count of zero.
    EXPECT_EQ(KyDocuments::getInteger(*doc, 1), -1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 4), 0);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 512), 1);
    EXPECT_FALSE(KyDocuments::canReload(*doc));
    EXPECT_TRUE(doc->isFileSaved());
    // 3 is not a query code: it answers -1 and shows an error box. Exactly one box in total also
    // proves that the valid queries above showed none.
    EXPECT_EQ(KyDocuments::getInteger(*doc, 3), -1);
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].text,
              QStringLiteral("Error in call to fileinfoclass::getInteger(); bad getwhat value 3."));
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: Error"));
}

// The engine's own counts and the record's answers, before and after a result.
TEST_F(Results, NumberQueriesWithAndWithoutAResult)
{
    // Code 0x8000 reports this sort setting and not the result: 7 with the bit set, both before
    // and after attaching, and 0 once it is cleared below.
    program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::SORT_BY_TYPE;
    struct Case {
        int code;
        int64_t none, held;
    };
    // The held values follow from the five rows scripted below: one of type 1, one of type 2, one
    // of type 3 and two of type 4. Code 4096 adds errors and warnings, 1 + 1 = 2. None of the rows
    // has a flag or category, so code 9, the main page total, is also 5.
    const Case cases[] = {
        {1, -1, 1},     {2, -1, 1},   {8, -1, 5}, {256, -1, 1},    {2048, -1, 2},    {4096, -1, 2}, {24, -1, 5},
        {0x8000, 7, 7}, {8192, 0, 2}, {9, -1, 5}, {0x4000, -1, 0}, {0x10000, -1, 0}, {512, 1, 0},
    };
    // The main window's stock notices, as code 24 asks for them.
    struct Window : KyMainWindowServices {
        void setStatusBarText(const char16_t *, unsigned) override {}
        void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
        void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
        void displayMessageAux(unsigned flags) override { shown.push_back(flags); }
        std::vector<unsigned> shown;
    } window;
    // The global now points at a local object. It is set back to null at the end, after the
    // document is gone and before the window is destroyed.
    gMainForm = &window;
    for (const Case &c : cases)
        EXPECT_EQ(KyDocuments::getInteger(*doc, c.code), c.none) << "no result, code " << c.code;
    EXPECT_EQ(window.shown, std::vector<unsigned>{0x1}); // the stock "There are no messages available." notice

    script({{1, 1, 1, 0, u"e", u""},
            {2, 2, 1, 0, u"w", u""},
            {3, 3, 1, 0, u"c", u""},
            {4, 4, 1, 0, u"m", u""},
            {4, 5, 1, 0, u"m2", u""}});
    // The second pass runs the same codes with a result held. The notice count must stay at 1,
    // because code 24 complains only when there is no result.
    doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
    for (const Case &c : cases)
        EXPECT_EQ(KyDocuments::getInteger(*doc, c.code), c.held) << "result, code " << c.code;
    EXPECT_EQ(window.shown.size(), 1u);
    program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::SORT_BY_TYPE;
    EXPECT_EQ(KyDocuments::getInteger(*doc, 0x8000), 0);
    doc.reset();
    gMainForm = nullptr;
}

TEST_F(Results, MessagesCountersAndCategories)
{
    // With these options off, grouped, style sheet and accessibility rows stay off the main page
    // and are counted in their own sections.
    program->iface->Flags2V45 &= ~(interfaceclass::Flags2V45Bits::GROUPED_ON_MAIN |
                                   interfaceclass::Flags2V45Bits::CSS_ON_MAIN |
                                   interfaceclass::Flags2V45Bits::ACCESSIBILITY_ON_MAIN);
    script({
        {1, 3, 5, 0, u"plain error", u""},
        {2, 4, 1, 0, u"grouped warning", u"Links"},
        {1, 7, 2, 0x1, u"css error", u""},
        {2, 8, 2, 0x3, u"css and accessibility", u"Colors"},
        {2, 9, 1, 0x2, u"alt missing", u"Images"},
        {5, 0, 0, 0, u"odd type", u""},
        {4, 2, 1, 0, u"a message", u"links"},
    });
    doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
    ASSERT_GE(doc->resultHandle, 0);
    // These totals are answered while the message array is still empty, so they do not depend on
    // the rows having been read: 2 errors, 3 warnings, and 2 + 3 = 5 for code 4096.
    EXPECT_EQ(KyDocuments::getInteger(*doc, 1), 2);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 2), 3);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 8), 7);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 4096), 5);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 512), 0);
    EXPECT_NE(doc->docFlags & fileinfoclass::DOC_NEW_RESULTS, 0u);
    EXPECT_EQ(doc->messages->size(), 0u); // read on demand
    KyDocuments::update_msginfoarray(*doc);
    ASSERT_EQ(doc->messages->size(), 7u);
    // entry: total, main E W M C, grouped E W M C, css E W M C, access E W M C, sums, all E, all W
    const int expected[23] = {7, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2, 2, 1, 2, 3};
    // Each row lands in one section. The row flagged 0x3 counts as style sheet, not accessibility,
    // so the sections add up to 1 + 2 + 2 + 1 = 6. The total is 7 because the row of type 5 is
    // counted there and in no section.
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(counter(i), expected[i]) << "entry " << i;
    EXPECT_EQ(KyDocuments::getInteger(*doc, 9), 1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 10), 2);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 11), 1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 12), 2);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 0x4000), 1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 0x10000), 2);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 0x20000), 1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 8192), 1);

    // A style sheet row without a category is given the name "No Category" and is kept off the
    // main page.
    const msginfoclass *css = doc->messages->at(2);
    EXPECT_EQ(css->category, u"No Category");
    EXPECT_EQ(css->onMainPage, 0);
    const msginfoclass *odd = doc->messages->at(5);
    EXPECT_EQ(odd->imageIndex, -1);
    EXPECT_EQ(odd->onMainPage, 1);
    EXPECT_TRUE(odd->lineText.isEmpty());
    EXPECT_EQ(doc->messages->at(0)->lineText, u"3");
    // The exported text starts with the section and category in brackets, and a plain row has no
    // prefix. The same buffer serves all the calls, so each must replace the previous text.
    StrStore text;
    EXPECT_EQ(doc->messages->at(4)->getMessageExportText(text, false), u"(Accessibility->Images) alt missing");
    EXPECT_EQ(doc->messages->at(1)->getMessageExportText(text, false), u"(Grouped->Links) grouped warning");
    EXPECT_EQ(css->getMessageExportText(text, false), u"(Styles->No Category) css error");
    EXPECT_EQ(doc->messages->at(0)->getMessageExportText(text, false), u"plain error");

    // Categories: sorted without case, "links" joins "Links" with both kinds.
    ASSERT_EQ(doc->messageCategories->size(), 4u);
    const char16_t *names[] = {u"Colors", u"Images", u"Links", u"No Category"};
    for (uint64_t i = 0; i < 4; ++i)
        EXPECT_EQ(*doc->messageCategories->at(i), names[i]);
    EXPECT_EQ(doc->messageCategories->at(1)->options[3], msginfoclass::CAT_ACCESSIBILITY);

    // Read once: a second reading asks nothing; 0x48 answers 3.
    EXPECT_EQ(KyDocuments::update2(*doc, fileinfoclass::UPDATE2_MESSAGES | fileinfoclass::UPDATE2_XHTML_TEST), 3);
}

TEST_F(Results, MainPageOptions)
{
    // The opposite of the settings in the previous test: with all three bits on, a grouped, a
    // style sheet and an accessibility row each go to the main page.
    program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::GROUPED_ON_MAIN |
                                 interfaceclass::Flags2V45Bits::CSS_ON_MAIN |
                                 interfaceclass::Flags2V45Bits::ACCESSIBILITY_ON_MAIN;
    script({{2, 4, 1, 0, u"grouped", u"Links"}, {1, 7, 2, 0x1, u"css", u""}, {2, 9, 1, 0x2, u"access", u""}});
    doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
    KyDocuments::update_msginfoarray(*doc);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(doc->messages->at(i)->onMainPage, 1) << i;
}

TEST_F(Results, AttachingAndDropping)
{
    script({{1, 1, 1, 0, u"e", u""}});
    const int64_t first = KyEngine::PMQGetNewHandle(2);
    doc->setHandle_ValResults(first, 0);
    doc->setHandle_ValResults(first, 0); // the same handle: nothing happens
    EXPECT_EQ(doc->resultHandle, first);
    const int64_t second = KyEngine::PMQGetNewHandle(2);
    doc->setHandle_ValResults(second, fileinfoclass::RESULT_KEEP_OLD);
    EXPECT_EQ(doc->resultHandle, first);         // the old result stays, the new one is freed
    EXPECT_TRUE(KyDocuments::canValidate(*doc)); // a result held: even a text document validates
    // Dropping the result sets the handle to -1 and brings back the answers of a new record,
    // including 1 for code 512.
    KyDocuments::reset_Handles(*doc, fileinfoclass::RESET_RESULTS);
    EXPECT_EQ(doc->resultHandle, -1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 512), 1);
    EXPECT_EQ(KyDocuments::getInteger(*doc, 9), -1); // read again: no result, so no counters
}

TEST_F(Results, PhpTipIsQueuedOnce)
{
    program->iface->TipFlags |= interfaceclass::TipFlagsBits::PHP_SYNTAX_CHECK;
    script({{4, 1, 1, 0, u"note", u""}}, 0x20);
    // Two separate results carry the same flag and both are read, so a tip queued per result would
    // be found twice.
    for (int i = 0; i < 2; ++i) {
        doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
        KyDocuments::update_msginfoarray(*doc);
    }
    StrStore cmd;
    int found = 0;
    // Empties the command queue, adding 1 for each matching command. Other queued commands add 0
    // and do not disturb the count.
    while (program->vol.takeCommand(cmd))
        found += cmd == u"-IFACETIPFLAGPHPSYNTAXCHECK";
    EXPECT_EQ(found, 1);
}
