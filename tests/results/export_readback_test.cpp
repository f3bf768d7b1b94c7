// The engine's CSV and XML message exports read back: a document whose
// messages quote a key holding a comma, a double quote, "<" and "&" is
// validated by the built engine; the CSV parses by RFC 4180 and the XML with
// our own reader, and both give back the messages' texts.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "base/xml/KyNodeClass.h"
#include "documents/KyDocuments.h"
#include "documents/msginfoclass.h"
#include "documents_test_support.h"
#include "results/KyMessageExport.h"
#include "scoped_answers.h"

namespace {


// RFC 4180: fields split by commas, records by line ends; a quoted field may
// hold commas, line ends and doubled quotes.  Returns false on a malformed text.
bool parseCsv(const QString &text, std::vector<std::vector<QString>> &records)
{
    records.assign(1, {});
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == u'"') {
            if (!field.isEmpty() || wasQuoted) return false; // a quote inside an unquoted field
            quoted = wasQuoted = true;
        } else if (c == u',') {
            records.back().push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            records.back().push_back(field);
            field.clear();
            wasQuoted = false;
            records.emplace_back();
        } else {
            if (wasQuoted) return false; // text after a closing quote
            field += c;
        }
    }
    if (quoted) return false;
    if (!field.isEmpty() || wasQuoted || !records.back().empty()) records.back().push_back(field);
    if (records.back().empty()) records.pop_back();
    return true;
}

QString joined(FileStore &store)
{
    QStringList lines;
    for (uint64_t i = 0; i < store.size(); ++i)
        lines << (store.at(i) ? toQString(*store.at(i)) : QString());
    return lines.join(QStringLiteral("\r\n"));
}

void collectTexts(const KyNodeClass *node, QStringList &out)
{
    if (!node) return;
    StrStoreEx text;
    node->getTextContent(text);
    out << QString::fromUtf16(text.c_str(), qsizetype(text.length()));
    for (uint64_t i = 0; i < node->getChildCount(); ++i)
        collectTexts(node->getChild(i), out);
}

class ExportReadBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        documentsTestSetUp();
        program = std::make_unique<prgclass>(prg);
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("data.json"));
        // The same awkward key twice: the engine's message quotes it.
        writeBytes(file, QByteArray("{\"a,\\\"<&\": 1, \"a,\\\"<&\": 2}\n"));
        doc = std::make_unique<fileinfoclass>();
        KyDocuments::setFileName(*doc, StrStore(file));
        fileinfoclass::LoadArgsClass args;
        const std::u16string p = file.toStdU16String();
        args.path = p.c_str();
        ASSERT_EQ(KyDocuments::load(*doc, args), 0);
        doc->update();
        ASSERT_EQ(runValidation(doc.get(), 0, KyJobRunner::QUIET), KyJobRunner::OK);
        KyDocuments::update_msginfoarray(*doc);
        ASSERT_GE(doc->messages->size(), 1u);
    }
    void TearDown() override
    {
        doc.reset();
        program.reset();
    }
    // The message whose text holds all four characters.
    QString awkwardText() const
    {
        for (uint64_t i = 0; i < doc->messages->size(); ++i) {
            const QString t = toQString(doc->messages->at(i)->text);
            if (t.contains(u',') && t.contains(u'"') && t.contains(u'<') && t.contains(u'&')) return t;
        }
        return QString();
    }

    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    QTemporaryDir dir;
    std::unique_ptr<fileinfoclass> doc;
};

} // namespace

TEST_F(ExportReadBack, CsvParsesByTheRfcAndGivesBackTheTexts)
{
    const QString wanted = awkwardText();
    ASSERT_FALSE(wanted.isEmpty()) << "the engine's duplicate-key message no longer quotes the key";
    FileStore store;
    ASSERT_TRUE(KyMessageExport::exportMessagesWork(doc.get(), store, KyMessageExport::CSV));
    std::vector<std::vector<QString>> records;
    ASSERT_TRUE(parseCsv(joined(store), records)) << qPrintable(joined(store));
    ASSERT_GE(records.size(), 2u); // a header and the messages
    const size_t columns = records[0].size();
    bool found = false;
    for (size_t r = 1; r < records.size(); ++r) {
        EXPECT_EQ(records[r].size(), columns) << r;
        for (const QString &f : records[r])
            found = found || f == wanted;
    }
    EXPECT_TRUE(found) << qPrintable(joined(store));
}

TEST_F(ExportReadBack, XmlReadsWithOurReaderAndGivesBackTheTexts)
{
    const QString wanted = awkwardText();
    ASSERT_FALSE(wanted.isEmpty());
    FileStore store;
    ASSERT_TRUE(KyMessageExport::exportMessagesWork(doc.get(), store, KyMessageExport::XML));
    KyNodeClass root;
    ASSERT_EQ(root.loadNodeTree(store, KyNodeClass::PARSE_SKIP_DECLARATION), 0) << qPrintable(joined(store));
    QStringList texts;
    collectTexts(&root, texts);
    EXPECT_TRUE(texts.contains(wanted)) << qPrintable(joined(store));
}
