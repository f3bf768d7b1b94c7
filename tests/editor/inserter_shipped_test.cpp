// The shipped inserter files: each loads, every item's text goes in as one
// undo step, into an empty document and around a selection, and every CSS
// hint completes through the built engine; the generator writes them again
// where its sources are installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/InserterClass.h"
#include "app/editor_classdefs.h"
#include "base/strings/ErrorStore2.h"
#include "editor/inserters/KyInsertHTMLText.h"
#include "inserter_test_support.h"

namespace {

using Sci = QsciScintillaBase;

// Loads the shipped inserter files and tries their contents for real. The first test inserts each
// plain text into an empty document and around a selection, then undoes it. The second loads the
// engine and asks it to complete the CSS hints. The last runs the generator into a temporary
// folder and compares its files with the shipped ones, and it is skipped where a tool or the data
// is missing. The first and last tests go through this list, so a new file belongs here to be
// covered.
const char *const kFiles[] = {"taginsertercfg.txt", "cssinsertercfg.txt", "javascriptinsertercfg.txt",
                              "phpinsertercfg.txt", "userinsertercfg.txt"};

// The path is built from the fixtures folder set at compile time, so the tests read the source
// tree whatever the working folder is.
QString shipped(const char *name)
{
    return QStringLiteral(QV_FIXTURES_DIR "/../../data/inserters/") + QLatin1String(name);
}

TEST(ShippedInserters, LoadAndInsertEveryItemAsOneUndoStep)
{
    TestInserterHost host;
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        // Null for every file, so each load makes its own array, which is deleted at the end of
        // the round.
        ticlass::Array *items = nullptr;
        ErrorStore2 error;
        const QString path = shipped(name);
        ASSERT_EQ(ticlass::loadArray(&items, reinterpret_cast<const char16_t *>(path.utf16()), &error),
                  ticlass::LOAD_OK);
        // A file that loads but yields next to nothing would otherwise pass, as the loop would
        // have little to check.
        ASSERT_GT(items->size(), 5u);
        uint64_t inserted = 0;
        for (uint64_t i = 0; i < items->size(); ++i) {
            const ticlass *item = items->at(i);
            // Separators and other items without a text have nothing to insert, and texts with
            // macros are not meant to go in as they stand.
            if (!item->inserttext || (item->state & ticlass::STATE_MACROS)) continue;
            const QString text = QString::fromUtf16(item->inserttext->c_str(), qsizetype(item->inserttext->length()));
            const qsizetype bar = text.indexOf(QLatin1Char('|'));
            // The first "|" marks the caret: "<b>|</b>" gives "<b>" and "</b>". Without one, the
            // whole text is the start and the end is empty. A second bar would stay in the end
            // text.
            const QString start = bar < 0 ? text : text.left(bar), end = bar < 0 ? QString() : text.mid(bar + 1);
            // The first text is an empty document; the second has b selected between two other
            // letters, so the insertion has neighbours on both sides.
            for (const QString &before : {QStringLiteral("|"), QStringLiteral("a{b}c")}) {
                SCOPED_TRACE(text.toStdString());
                host.load(before);
                const QString original = host.doc->text();
                // Only KEEP_CASE is passed on from the item's flags. Per-line texts still take
                // part, because they come with the item.
                KyInsertHTMLTextEx_View(host.view, start, end, item, item->flags & KyInsert::KEEP_CASE);
                // The text must change first; otherwise the undo checks below would prove nothing.
                EXPECT_NE(host.doc->text(), original);
                host.view->SendScintilla(Sci::SCI_UNDO);
                EXPECT_EQ(host.doc->text(), original);
                EXPECT_FALSE(host.view->SendScintilla(Sci::SCI_CANUNDO));
            }
            ++inserted;
        }
        // Guards against a file whose items were all skipped.
        EXPECT_GT(inserted, 0u);
        delete items;
    }
}

TEST(ShippedInserters, EveryCssHintCompletesThroughTheEngine)
{
    inserterTestApp();
    prgclass program(prg);
    // The hints hold placeholders that the engine fills in, so without it there is nothing to
    // test, and the test stops here.
    ASSERT_EQ(program.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
    ticlass::Array *items = nullptr;
    ErrorStore2 error;
    const QString path = shipped("cssinsertercfg.txt");
    ASSERT_EQ(ticlass::loadArray(&items, reinterpret_cast<const char16_t *>(path.utf16()), &error), ticlass::LOAD_OK);
    int properties = 0, functions = 0;
    QStringList unanswered;
    for (uint64_t i = 0; i < items->size(); ++i) {
        ticlass *item = items->at(i);
        if (!item->hint || !item->caption) continue;
        const QString hint = QString::fromUtf16(item->hint->c_str(), qsizetype(item->hint->length()));
        // The placeholder in the raw hint tells a property from a function. Items with neither are
        // left out of both counts.
        const bool property = hint.contains(QLatin1String("%css_prop_intro_text%"));
        if (!property && !hint.contains(QLatin1String("%css_func_intro_text%"))) continue;
        (property ? properties : functions)++;
        // The full hint is the raw one after completion. It counts as unanswered if it comes out
        // blank or still holds a "%css_" placeholder.
        const StrStore full = item->getFullHint();
        const QString text = QString::fromUtf16(full.c_str(), qsizetype(full.length()));
        if (text.trimmed().isEmpty() || text.contains(QLatin1String("%css_")))
            unanswered << QString::fromUtf16(item->caption->c_str(), qsizetype(item->caption->length()));
    }
    // The lower bounds make sure that the loop found hints to check; an empty list of unanswered
    // ones alone would also fit a file without hints.
    EXPECT_GT(properties, 100);
    EXPECT_GT(functions, 10);
    // Captions are collected through the whole loop, so one run names every item that failed.
    EXPECT_TRUE(unanswered.isEmpty()) << unanswered.join(QLatin1String(", ")).toStdString();
    delete items;
}

TEST(ShippedInserters, GeneratorWritesTheShippedFiles)
{
    for (const char *tool : {"python3", "node", "php"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) GTEST_SKIP() << tool << " not installed";
    // The version the engine's CSS tables were made from, which scripts/install-deps fetches.
    QString npm = qEnvironmentVariable("QV_REFERENCE_NPM");
    // The environment variable comes first; the build tree is the fallback when it is unset or
    // empty.
    if (npm.isEmpty()) npm = QStringLiteral(QV_BUILD_DIR "/reference-npm");
    const QString mdn = npm + QStringLiteral("/node_modules/mdn-data");
    if (!QDir(mdn).exists()) GTEST_SKIP() << "mdn-data is not in the build tree (scripts/install-deps fetches it)";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess generator;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the current environment, so the generator still finds its tools through
    // PATH.
    env.insert(QStringLiteral("MDN_DATA"), mdn);
    generator.setProcessEnvironment(env);
    generator.start(QStringLiteral("python3"),
                    {QStringLiteral(QV_FIXTURES_DIR "/../../tools/gen_inserters.py"), out.path()});
    // Waits up to two minutes. A generator that could not be started fails here too, before its
    // exit code is read.
    ASSERT_TRUE(generator.waitForFinished(120000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        QFile made(out.filePath(QLatin1String(name))), shippedFile(shipped(name));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
        // Files are compared only if their second lines agree. A file without a second line gives
        // an empty value there, not an error.
        const QByteArray a = made.readAll(), b = shippedFile.readAll();
        // The second line names the versions read: other installed versions write other lists.
        if (a.split('\n').value(1) != b.split('\n').value(1)) continue;
        // Compares every byte, line ends included. A failure reports only the file's name from the
        // trace, not the two contents.
        EXPECT_TRUE(a == b);
    }
}

} // namespace
