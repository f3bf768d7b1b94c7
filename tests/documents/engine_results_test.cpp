// Documents validated by the real engine, read into message records.  The
// expectations come from outside our code: tidy -e -q for the HTML fixture
// (1 error, 5 warnings, the first at line 5 column 10), hand counts for JSON.
#include <gtest/gtest.h>

#include <QDir>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/msginfoclass.h"
#include "documents_test_support.h"
#include "scoped_answers.h"

namespace {

// The job types handed to the engine, seen on their way there.
std::vector<int64_t> gJobTypes;
// The engine's own function, kept while recordJobType stands in its place so that calls can still
// be passed on.
PFN_PMQSetInteger gEngineSetInteger = nullptr;
// Stands in for the engine's PMQSetInteger. It notes the value when the id is the job type and
// passes each call on unchanged with the engine's answer, so a validation runs as it would without
// it. Its signature must match PFN_PMQSetInteger.
int32_t recordJobType(int64_t handle, int32_t id, int64_t value)
{
    if (id == QVE_JOB_TYPE) gJobTypes.push_back(value);
    return gEngineSetInteger(handle, id, value);
}

// Each test gets a freshly loaded engine, a recorder for job types and a temporary folder. Records
// made by open() belong to docs, so tests hold plain pointers that stay valid until TearDown.
class EngineResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        documentsTestSetUp();
        program = std::make_unique<prgclass>(prg);
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        cfg = program->cfghandle();
        gJobTypes.clear();
        // The swap has to follow the load, so that the function saved is the one of the engine
        // just loaded. The list of job types is emptied first because it is a global that outlives
        // the test before.
        gEngineSetInteger = KyEngine::PMQSetInteger;
        KyEngine::PMQSetInteger = recordJobType;
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the recorder comes out first, then the documents go, and the
        // program they were made under goes last.
        KyEngine::PMQSetInteger = gEngineSetInteger;
        docs.clear();
        program.reset();
    }
    // Writes the content first if there is any, else opens the file as it is. A failed load is
    // reported but the record is still returned.
    fileinfoclass *open(const QString &file, const QByteArray *content = nullptr)
    {
        if (content) writeBytes(file, *content);
        auto *d = new fileinfoclass();
        // Handed to docs at once, so the record is freed whatever happens later.
        docs.emplace_back(d);
        KyDocuments::setFileName(*d, StrStore(file));
        fileinfoclass::LoadArgsClass args;
        // args.path only points into this string, so it must live until load returns.
        const std::u16string p = file.toStdU16String();
        args.path = p.c_str();
        EXPECT_EQ(KyDocuments::load(*d, args), 0);
        d->update();
        return d;
    }
    // Reads one counter kept beside the message records. The tests here use 0 for all messages, 19
    // for CSS, 21 for errors and 22 for warnings.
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
    // These two numbers are asked of the engine's result, 1 for errors and 2 for warnings. The
    // counters further down come from the records, so the test compares two separate paths to the
    // same counts.
    EXPECT_EQ(KyDocuments::getInteger(*d, 1), 1);
    EXPECT_EQ(KyDocuments::getInteger(*d, 2), 5);
    // The records are built from the result by this call, so it has to come before anything reads
    // d->messages.
    KyDocuments::update_msginfoarray(*d);
    // One error and five warnings make six; notes from the engine may add more, so this is a lower
    // bound.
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
    EXPECT_TRUE(toQString(first->text).contains(QStringLiteral("missing </b> before </p>")))
        << toQString(first->text).toStdString();
}

TEST_F(EngineResults, AccessibilityMessageWithItsCategory)
{
    // Set before the validation, since the checks have to be on when the job runs.
    KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_ACCESSIBILITY, QVE_ACCESSIBILITY_CHECKS, 1);
    fileinfoclass *d = open(QStringLiteral(QV_FIXTURES_DIR "/engine/messages.html"));
    ASSERT_EQ(runValidation(d, 0, KyJobRunner::QUIET), KyJobRunner::OK);
    KyDocuments::update_msginfoarray(*d);
    const msginfoclass *alt = nullptr;
    // Does not stop at a hit, so the last message that fits is the one tested.
    for (uint64_t i = 0; i < d->messages->size(); ++i) {
        const msginfoclass *m = d->messages->at(i);
        if ((m->flags & msginfoclass::FLAG_ACCESSIBILITY) && toQString(m->text).contains(QStringLiteral("alt")))
            alt = m;
    }
    // Switched off again before the checks below, so that a failing one does not leave it on.
    KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_ACCESSIBILITY, QVE_ACCESSIBILITY_CHECKS, 0);
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->line, 7);
    EXPECT_TRUE(alt->category.isNotEmpty());
    EXPECT_GE(KyDocuments::getInteger(*d, 11), 1);
}

TEST_F(EngineResults, JsonDuplicateKeyAndTrailingComma)
{
    const QByteArray json("{\"a\":1,\"a\":2,}");
    fileinfoclass *d = open(dir.path() + QStringLiteral("/data.json"), &json);
    EXPECT_EQ(d->getFileType(), fileinfoclass::FILETYPE_JSON);
    ASSERT_EQ(runValidation(d, 0, KyJobRunner::QUIET), KyJobRunner::OK);
    KyDocuments::update_msginfoarray(*d);
    ASSERT_GE(d->messages->size(), 2u);
    std::vector<int> columns;
    for (uint64_t i = 0; i < d->messages->size(); ++i) {
        EXPECT_EQ(d->messages->at(i)->line, 1);
        columns.push_back(d->messages->at(i)->character);
    }
    // The second "a" starts at character 8; the comma before "}" is character 13.
    EXPECT_NE(std::find(columns.begin(), columns.end(), 8), columns.end());
    // Character 14 is the closing brace. A parser may notice the surplus comma only when it meets
    // the brace, so either place is accepted.
    EXPECT_TRUE(std::find(columns.begin(), columns.end(), 13) != columns.end() ||
                std::find(columns.begin(), columns.end(), 14) != columns.end());
}

TEST_F(EngineResults, TextIsNotValidated)
{
    const QByteArray text("just notes\n");
    fileinfoclass *d = open(dir.path() + QStringLiteral("/notes.txt"), &text);
    EXPECT_FALSE(KyDocuments::canValidate(*d));
    // No job has run, so there is no result and the handle is still -1.
    EXPECT_EQ(d->resultHandle, -1);
}

// One row per kind of document: the job it is given, the engine's counts, the
// records' counters and the first message.  HTML counts are tidy's
// (tidy -e -q: 1 error, 5 warnings); the others are counted by hand.
TEST_F(EngineResults, EachKindOfDocumentThroughTheEngine)
{
    struct Case {
        const char *file;
        QByteArray content; // empty: the fixture of that name
        int64_t jobType;
        int64_t errors, warnings; // 6000, 6001
        int cssMessages;          // counter 19
        // Compared with the record's type: 1 is an error and 2 a warning. So the JSON row expects
        // the repeated key as the warning and the comma as the error.
        int firstType;
        int64_t firstLine;
        int firstColumn;
        const char *firstText;
    };
    const Case cases[] = {
        {"messages.html", {}, QVE_JOB_HTML, 1, 5, 0, 2, 5, 10, "missing </b> before </p>"},
        {"data.json", "{\"a\":1,\"a\":2,}", QVE_JOB_JSON, 1, 1, 0, 2, 1, 8, "\"a\""},
        {"style.css", "body { colr: red; }\np { color: red margin: 0; }\n", QVE_JOB_CSS, 2, 0, 2, 1, 1, 8, "colr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each row, so that the comparison below also proves that one validation
        // starts exactly one job.
        gJobTypes.clear();
        const QString file = c.content.isEmpty() ? QStringLiteral(QV_FIXTURES_DIR "/engine/") + QLatin1String(c.file)
                                                 : dir.filePath(QLatin1String(c.file));
        fileinfoclass *d = open(file, c.content.isEmpty() ? nullptr : &c.content);
        ASSERT_EQ(runValidation(d, 0, KyJobRunner::QUIET), KyJobRunner::OK);
        EXPECT_EQ(gJobTypes, std::vector<int64_t>{c.jobType});
        EXPECT_EQ(KyDocuments::getInteger(*d, 1), c.errors);
        EXPECT_EQ(KyDocuments::getInteger(*d, 2), c.warnings);
        // Taken from the result before the records are built; afterwards there must be one record
        // for each message, none dropped or doubled.
        const int64_t total = KyDocuments::getInteger(*d, 8);
        KyDocuments::update_msginfoarray(*d);
        ASSERT_EQ(int64_t(d->messages->size()), total);
        EXPECT_EQ(counter(d, 0), total);
        EXPECT_EQ(counter(d, 21), c.errors);
        EXPECT_EQ(counter(d, 22), c.warnings);
        EXPECT_EQ(counter(d, 19), c.cssMessages);
        // Categories are sorted without case and hold what their messages are.
        for (uint64_t k = 1; k < d->messageCategories->size(); ++k)
            EXPECT_LT(QString::compare(toQString(*d->messageCategories->at(k - 1)),
                                       toQString(*d->messageCategories->at(k)), Qt::CaseInsensitive),
                      0);
        // Finds the first error or warning and passes over notes, which have neither type.
        const msginfoclass *first = nullptr;
        for (uint64_t i = 0; i < d->messages->size() && !first; ++i)
            if (d->messages->at(i)->type == msginfoclass::TYPE_ERROR ||
                d->messages->at(i)->type == msginfoclass::TYPE_WARNING)
                first = d->messages->at(i);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->type, c.firstType);
        EXPECT_EQ(first->line, c.firstLine);
        EXPECT_EQ(first->character, c.firstColumn);
        EXPECT_TRUE(toQString(first->text).contains(QLatin1String(c.firstText)))
            << toQString(first->text).toStdString();
        // Only the CSS row expects CSS messages, and there every record has to carry the flag.
        if (c.cssMessages) {
            for (uint64_t i = 0; i < d->messages->size(); ++i)
                EXPECT_NE(d->messages->at(i)->flags & msginfoclass::FLAG_CSS, 0u) << i;
        }
    }
}

// A PHP page where no php program can be found: HTML messages only from
// outside the PHP blocks, one note saying why PHP was not checked, and the
// tip about PHP checking queued once however often the page is validated.
TEST_F(EngineResults, PhpPageWithoutThePhpProgram)
{
    const QByteArray page("<!DOCTYPE html>\n<html lang=\"en\"><head><title>P</title></head><body>\n"
                          "<p>Hi <?php if ($a < 3) { echo \"<b><foo>\"; } ?></p>\n"
                          "<bar>x</bar>\n</body></html>\n");
    fileinfoclass *d = open(dir.filePath(QStringLiteral("page.php")), &page);
    program->iface->TipFlags |= interfaceclass::TipFlagsBits::PHP_SYNTAX_CHECK;
    const QByteArray path = qgetenv("PATH");
    // The temporary folder holds just the page, so a search along PATH finds no php. PATH belongs
    // to the whole process and is put back after the loop for the tests that follow.
    qputenv("PATH", dir.path().toLocal8Bit());
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(runValidation(d, 0, KyJobRunner::QUIET), KyJobRunner::OK);
        KyDocuments::update_msginfoarray(*d);
    }
    qputenv("PATH", path);
    // Two validations give two HTML jobs and nothing else; the PHP part starts no engine job of
    // its own.
    EXPECT_EQ(gJobTypes, (std::vector<int64_t>{QVE_JOB_HTML, QVE_JOB_HTML}));
    int notes = 0;
    bool outside = false;
    for (uint64_t i = 0; i < d->messages->size(); ++i) {
        const msginfoclass *m = d->messages->at(i);
        EXPECT_NE(m->line, 3) << toQString(m->text).toStdString(); // nothing from inside the PHP block
        if (m->type == msginfoclass::TYPE_MESSAGE && toQString(m->text).contains(QStringLiteral("php"))) ++notes;
        if (m->line == 4 && toQString(m->text).contains(QStringLiteral("<bar>"))) outside = true;
    }
    // Still one note after two rounds, so the records are built anew each time and not added to
    // the old ones.
    EXPECT_EQ(notes, 1);
    EXPECT_TRUE(outside);
    EXPECT_NE(d->resultFlags & 0x20u, 0u);
    StrStore cmd;
    int queued = 0;
    // Takes commands until the queue is empty and counts those for the tip; other commands may be
    // in it too.
    while (program->vol.takeCommand(cmd))
        queued += cmd == u"-IFACETIPFLAGPHPSYNTAXCHECK";
    EXPECT_EQ(queued, 1);
}
