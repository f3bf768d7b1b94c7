// Message exports: the text and single-message forms byte for byte against
// fixture files, the engine's XML and CSV lines passed on unchanged, and the
// failures that leave the clipboard alone.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "base/text/FileStore.h"
#include "documents/KyDocuments.h"
#include "results/KyMessageExport.h"
#include "results_test_support.h"

namespace {

// Adds to the shared results fixture a fixed file name, one set of messages and readers for the
// two sides of each comparison, the clipboard and the expected file.
class Exports : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        // A constant name keeps text derived from it the same on every run, as a comparison with
        // stored files needs.
        KyDocuments::setFileName(*doc, StrStore(u"/tmp/page.html"));
    }
    void loadMessages()
    {
        load("one\ntwo\nthree\n", {{1, 3, 7, 0, 0x2, u"alt missing", u"Images"},
                                   {4, 0, 0, 0, 0, u"a message", u""},
                                   {2, 12, 0, 0, 0, u"say \"hi\" <now> & more", u""},
                                   {3, -1, 2, 0, 0, u"c", u"Links"}});
    }
    QString clipboard() { return QGuiApplication::clipboard()->text(); }
    static QString fixture(const char *name)
    {
        // Decoding leaves line ends as they are, so a fixture must hold the very ones the
        // clipboard returns.
        return QString::fromUtf8(readBytes(QStringLiteral(QV_FIXTURES_DIR "/results/") + QString::fromLatin1(name)));
    }
};

} // namespace

TEST_F(Exports, TextAndSingleFormsMatchTheFixtures)
{
    loadMessages();
    // Flags of 0 choose the text form, and a null target sends it to the clipboard.
    ASSERT_TRUE(KyMessageExport::exportMessages(doc.get(), nullptr, 0));
    EXPECT_EQ(clipboard(), fixture("export_text.txt"));

    // The single form needs a message gone to, still in this result.
    QGuiApplication::clipboard()->setText("untouched");
    // No current message is set yet, so the call must fail; the marker text shows that failing
    // neither clears nor overwrites the clipboard.
    EXPECT_FALSE(KyMessageExport::exportMessages(doc.get(), nullptr, KyMessageExport::SELECTED));
    EXPECT_EQ(clipboard(), "untouched");
    doc->currentMessage = doc->messages->at(0);
    ASSERT_TRUE(KyMessageExport::exportMessages(doc.get(), nullptr, KyMessageExport::SELECTED));
    EXPECT_EQ(clipboard(), fixture("export_single.txt"));
    // After a new validation the old message is gone: nothing is copied.
    doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
    QGuiApplication::clipboard()->setText("untouched");
    // The test does not reset currentMessage itself; the new result handle alone must make this
    // form fail.
    EXPECT_FALSE(KyMessageExport::exportMessages(doc.get(), nullptr, KyMessageExport::SELECTED));
    EXPECT_EQ(clipboard(), "untouched");

    StrStore line;
    // A null message is accepted and leaves the line empty.
    KyMessageExport::exportMessagesAux(nullptr, line, 0);
    EXPECT_TRUE(line.isEmpty());
}

TEST_F(Exports, WithoutResultOnlyTheHeader)
{
    FileStore store;
    // Nothing was loaded, yet the text form succeeds with its two header lines, while XML fails
    // for want of a result.
    ASSERT_TRUE(KyMessageExport::exportMessagesWork(doc.get(), store, 0));
    EXPECT_EQ(store.size(), 2u);
    EXPECT_FALSE(KyMessageExport::exportMessagesWork(doc.get(), store, KyMessageExport::XML));
    // The codes tell the causes apart: -2 for the handle -1, and -1 for a null store.
    EXPECT_EQ(KyMessageExport::loadFileStoreFromResult(&store, -1, KyMessageExport::KIND_XML), -2);
    EXPECT_EQ(KyMessageExport::loadFileStoreFromResult(nullptr, 5, KyMessageExport::KIND_XML), -1);
}

TEST_F(Exports, XmlAndCsvAreTheEnginesLinesUnchanged)
{
    loadMessages();
    // These lines differ from the loaded messages and are already escaped, so building them anew
    // or escaping twice, "&amp;" into "&amp;amp;", would show.
    const char16_t *xml[] = {u"<?xml version=\"1.0\"?>", u"<messages>", u"<m t=\"1\">a &amp; &lt;b&gt;</m>",
                             u"</messages>"};
    const char16_t *csv[] = {u"type,line,text", u"1,3,\"say \"\"hi\"\", <now>\""};
    setLines(1, xml, 4);
    setLines(2, csv, 2);
    ASSERT_TRUE(KyMessageExport::exportMessages(doc.get(), nullptr, KyMessageExport::XML));
    // CR LF stands between the lines, with none after the last.
    EXPECT_EQ(clipboard(), "<?xml version=\"1.0\"?>\r\n<messages>\r\n<m t=\"1\">a &amp; &lt;b&gt;</m>\r\n</messages>");
    ASSERT_TRUE(KyMessageExport::exportMessages(doc.get(), nullptr, KyMessageExport::CSV));
    EXPECT_EQ(clipboard(), "type,line,text\r\n1,3,\"say \"\"hi\"\", <now>\"");
    // No XML lines: an empty text.
    setLines(1, xml, 0);
    // Zero lines count as success, and the empty text replaces the CSV left on the clipboard.
    ASSERT_TRUE(KyMessageExport::exportMessages(doc.get(), nullptr, KyMessageExport::XML));
    EXPECT_EQ(clipboard(), "");

    // Into a document: the lines become its text.
    fileinfoclass target;
    ASSERT_TRUE(
        KyMessageExport::exportMessages(doc.get(), &target, KyMessageExport::CSV | KyMessageExport::TO_DOCUMENT));
    // Lines count from 0, so 1 is the record after the CSV header.
    EXPECT_EQ(target.editDocument->lineText(1), "1,3,\"say \"\"hi\"\", <now>\"");
}
