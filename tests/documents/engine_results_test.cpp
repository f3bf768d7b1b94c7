// Documents validated by the real engine, read into message records.  The
// expectations come from outside our code: tidy -e -q for the HTML fixture
// (1 error, 5 warnings, the first at line 5 column 10), hand counts for JSON.
#include <gtest/gtest.h>

#include <QDir>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "documents/msginfoclass.h"
#include "documents_test_support.h"
#include "scoped_answers.h"

namespace {

class EngineResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        documentsTestSetUp();
        program = std::make_unique<prgclass>(prg);
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        cfg = program->cfghandle();
    }
    void TearDown() override
    {
        docs.clear();
        program.reset();
    }
    fileinfoclass *open(const QString &file, const QByteArray *content = nullptr)
    {
        if (content) writeBytes(file, *content);
        auto *d = new fileinfoclass();
        docs.emplace_back(d);
        d->setFileName(StrStore(file));
        fileinfoclass::LoadArgsClass args;
        const std::u16string p = file.toStdU16String();
        args.path = p.c_str();
        EXPECT_EQ(d->load(args), 0);
        d->update();
        return d;
    }
    int counter(fileinfoclass *d, int i) { return (*d->messages->options)[uint64_t(i)]; }

    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    int64_t cfg = -1;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<fileinfoclass>> docs;
};

} // namespace

TEST_F(EngineResults, HtmlMessagesAsTidyCountsThem)
{
    fileinfoclass *d = open(QStringLiteral(QV_FIXTURES_DIR "/engine/messages.html"));
    ASSERT_EQ(runValidation(d, 0, KyJobRunner::QUIET), KyJobRunner::OK);
    EXPECT_EQ(d->getInteger(1), 1);
    EXPECT_EQ(d->getInteger(2), 5);
    d->update_msginfoarray();
    ASSERT_GE(d->messages->size(), 6u);
    EXPECT_EQ(counter(d, 21), 1);
    EXPECT_EQ(counter(d, 22), 5);
    // The first error or warning (the engine may put notes before it).
    const msginfoclass *first = nullptr;
    for (uint64_t i = 0; i < d->messages->size() && !first; ++i) {
        const msginfoclass *m = d->messages->at(i);
        if (m->type == msginfoclass::TYPE_ERROR || m->type == msginfoclass::TYPE_WARNING) first = m;
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, msginfoclass::TYPE_WARNING);
    EXPECT_EQ(first->line, 5);
    EXPECT_EQ(first->character, 10);
    EXPECT_TRUE(qstr(first->text).contains(QStringLiteral("missing </b> before </p>")))
        << qstr(first->text).toStdString();
}

TEST_F(EngineResults, AccessibilityMessageWithItsCategory)
{
    KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_ACCESSIBILITY, 0x100000, 1);
    fileinfoclass *d = open(QStringLiteral(QV_FIXTURES_DIR "/engine/messages.html"));
    ASSERT_EQ(runValidation(d, 0, KyJobRunner::QUIET), KyJobRunner::OK);
    d->update_msginfoarray();
    const msginfoclass *alt = nullptr;
    for (uint64_t i = 0; i < d->messages->size(); ++i) {
        const msginfoclass *m = d->messages->at(i);
        if ((m->flags & msginfoclass::FLAG_ACCESSIBILITY) && qstr(m->text).contains(QStringLiteral("alt"))) alt = m;
    }
    KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_ACCESSIBILITY, 0x100000, 0);
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->line, 7);
    EXPECT_TRUE(alt->category.isNotEmpty());
    EXPECT_GE(d->getInteger(11), 1);
}

TEST_F(EngineResults, JsonDuplicateKeyAndTrailingComma)
{
    const QByteArray json("{\"a\":1,\"a\":2,}");
    fileinfoclass *d = open(dir.path() + QStringLiteral("/data.json"), &json);
    EXPECT_EQ(d->getFileType(), fileinfoclass::FILETYPE_JSON);
    ASSERT_EQ(runValidation(d, 0, KyJobRunner::QUIET), KyJobRunner::OK);
    d->update_msginfoarray();
    ASSERT_GE(d->messages->size(), 2u);
    std::vector<int> columns;
    for (uint64_t i = 0; i < d->messages->size(); ++i) {
        EXPECT_EQ(d->messages->at(i)->line, 1);
        columns.push_back(d->messages->at(i)->character);
    }
    // The second "a" starts at character 8; the comma before "}" is character 13.
    EXPECT_NE(std::find(columns.begin(), columns.end(), 8), columns.end());
    EXPECT_TRUE(std::find(columns.begin(), columns.end(), 13) != columns.end() ||
                std::find(columns.begin(), columns.end(), 14) != columns.end());
}

TEST_F(EngineResults, TextIsNotValidated)
{
    const QByteArray text("just notes\n");
    fileinfoclass *d = open(dir.path() + QStringLiteral("/notes.txt"), &text);
    EXPECT_FALSE(d->canValidate());
    EXPECT_EQ(d->resultHandle, -1);
}
