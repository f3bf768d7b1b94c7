// Link exports from the stub's canned results, byte for byte against the
// fixtures (the document's name and the credit line stand as placeholders),
// and the CSV read back by a strict RFC 4180 reader.
#include "links_test_support.h"

#include "app/GlobalConfigClass.h"
#include "app/edit/KyEditDocument.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"

namespace {

// Checks the text that exportLinks writes into a second document. The fixture gives the source
// document five awkward links and canned results, and exported() returns the target's text with
// the variable parts replaced, ready to compare with fixture files. The CSV form is also parsed by
// a separate reader, so that quoting is tested by reading back and not just by comparison. Two
// tests discard the prepared document and set up their own. A fixture file that cannot be opened
// is reported as a failure and read as empty text.
QString readFixture(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

// RFC 4180: fields separated by commas, records by line breaks; a quoted
// field holds doubled quotes, commas and line breaks.  Fails on anything else.
bool readCsv(const QString &text, std::vector<QStringList> &records)
{
    QStringList record;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // The bound includes n so that a field ending the text is still recorded: "a," gives two
    // fields, the second empty. By the same rule a final line break adds a record with one empty
    // field.
    while (i <= n) {
        if (i < n && text[i] == QLatin1Char('"')) {
            ++i;
            for (;;) {
                if (i >= n) return false;
                // Two quotes in a row stand for one and the field goes on; a single one closes it.
                // So "a""b" in quotes yields a"b. Running out of text before the closing quote
                // fails.
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            // An unquoted field runs up to a comma, a line break or the end, and a quote inside it
            // is an error. A carriage return here is taken as ordinary text.
            while (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\n')) {
                if (text[i] == QLatin1Char('"')) return false;
                field += text[i++];
            }
        }
        record << field;
        field.clear();
        if (i >= n) {
            records.push_back(record);
            return true;
        }
        // After a closing quote, only a comma, a line break or the end may follow; text such as
        // "a"b is rejected here.
        if (text[i] == QLatin1Char('\n')) {
            records.push_back(record);
            record.clear();
        } else if (text[i] != QLatin1Char(',')) {
            return false;
        }
        ++i;
    }
    return true;
}

class LinkExport : public LinksFixture {
protected:
    // The stub's address answers and the base address have to be in place before buildLinkArray,
    // and the cache before updateLinkArray, which brings the canned statuses into the records.
    void SetUp() override
    {
        LinksFixture::SetUp();
        target = std::make_unique<fileinfoclass>();
        ASSERT_NE(target->editDocument, nullptr);
        stub.setAbsolute(u"say \"hi\".html", u"http://example.com/say%20%22hi%22.html");
        stub.setAbsolute(u"http://[bad/", u"");
        stub.setAbsolute(u"/good.html", u"http://example.com/good.html");
        // The first comment contains quotes, a comma and a line break, the three characters that
        // force a CSV field to be quoted.
        attach({{u"good.html", u"a", 0, u"Title \"\u00dcn\u00efcode\", with comma\nand a second line"},
                {u"missing.html", u"img"},
                {u"say \"hi\".html", u"a"},
                {u"http://[bad/", u"a"},
                {u"/good.html", nullptr}});
        KyDocuments::set_basehref(*doc, u"http://example.com/index.html", true);
        stub.loadCache(fixture("export_cache.tsv"));
        ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
        KyDocuments::updateLinkArray(doc->linkOccurrences, 3);
    }
    void TearDown() override
    {
        target.reset();
        LinksFixture::TearDown();
    }
    // Exports into the shared target and returns its normalised text. Repeated calls can use the
    // same target because an export with the links flag replaces the earlier content.
    QString exported(unsigned flags)
    {
        KyDocuments::exportLinks(*doc, target.get(), flags);
        QString text = QString::fromUtf8(target->editDocument->utf8Text());
        StrStore name;
        doc->getFileName(name, fileinfoclass::NAME_STATUS);
        // The name is replaced only where it stands in quotes followed by a colon, so a name
        // turning up elsewhere would still show as a difference.
        text.replace(QStringLiteral("\"") + q(name) + QStringLiteral("\":"), QStringLiteral("\"{NAME}\":"));
        text.replace(q(GlobalConfigClass::getGeneratedBy()), QStringLiteral("{CREDIT}"));
        return text;
    }
    std::unique_ptr<fileinfoclass> target;
};

// The flag 0x1 asks for links, 0x2 narrows them to bad ones and 0x20 selects CSV.
TEST_F(LinkExport, TextAndCsvMatchTheFixtures)
{
    EXPECT_EQ(exported(0x1), readFixture(fixture("export_all.txt")));
    EXPECT_EQ(exported(0x1 | 0x2), readFixture(fixture("export_bad.txt")));
    EXPECT_EQ(exported(0x1 | 0x20), readFixture(fixture("export_all.csv")));
    // Nothing without the links flag; the target keeps what it had.
    const QString before = QString::fromUtf8(target->editDocument->utf8Text());
    KyDocuments::exportLinks(*doc, target.get(), 0x20);
    EXPECT_EQ(QString::fromUtf8(target->editDocument->utf8Text()), before);
}

TEST_F(LinkExport, AStrictCsvReaderGetsEveryFieldBack)
{
    std::vector<QStringList> records;
    ASSERT_TRUE(readCsv(exported(0x21), records));
    // One heading record plus the five links. A line break at the end of the export would make the
    // reader return a seventh record.
    ASSERT_EQ(records.size(), 6u);
    for (const QStringList &r : records)
        EXPECT_EQ(r.size(), 8) << r.join(QLatin1Char('|')).toStdString();
    // Record 0 is the heading, so link number k of the setup is records[k].
    EXPECT_EQ(records[1][7], QStringLiteral("Title \"\u00dcn\u00efcode\", with comma\nand a second line"));
    EXPECT_EQ(records[3][1], QStringLiteral("say \"hi\".html"));
    EXPECT_EQ(records[3][7], QStringLiteral("Moved to \"hi\", see"));
    // A link whose absolute address could not be computed keeps its own text in parentheses.
    EXPECT_EQ(records[4][2], QStringLiteral("[error computing path] (http://[bad/)"));
}

TEST_F(LinkExport, BadOnlyWithoutBadLinksGivesTheHeads)
{
    // Drops the links prepared by SetUp; the new document gets an empty list, while the target
    // stays the same.
    stub.reset();
    doc = std::make_unique<fileinfoclass>();
    attach({});
    EXPECT_EQ(exported(0x3), QStringLiteral("\nError link export for \"{NAME}\":\n{CREDIT}\n\nAbsolute URLs:\n-----\n\n"
                                            "Links as used in the document:\n-----\n"));
}

TEST_F(LinkExport, APasswordAppearsInNoExport)
{
    stub.reset();
    doc = std::make_unique<fileinfoclass>();
    auto *request = new fileinfoextraclass;
    request->url = u"http://example.com/docs/page.html";
    request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    request->setUsername(StrStore(u"ann"));
    request->setPassword(StrStore(u"s3cret"));
    KyDocuments::setExtraInfoPointer_Takes(*doc, request, 0);
    attach({{u"http://example.com/docs/a.html", u"a", 0, u"a comment"}});
    // The base, the link and the request address share one site, so the credentials apply to the
    // link.
    KyDocuments::set_basehref(*doc, u"http://example.com/docs/page.html", true);
    ASSERT_EQ(KyDocuments::buildLinkArray(*doc), 0);
    // Makes sure the password has reached the record; otherwise its absence from the exports would
    // prove nothing.
    ASSERT_EQ(q(record(0).password), QStringLiteral("s3cret"));
    // Covers the text export, the bad-only text export and the CSV export.
    for (unsigned flags : {0x1u, 0x3u, 0x21u})
        EXPECT_FALSE(exported(flags).contains(QStringLiteral("s3cret"))) << flags;
}

} // namespace
