// The document record: names, file types, snapshots, copying and capabilities.
#include <gtest/gtest.h>

#include <Qsci/qscilexer.h>

#include <functional>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/schemes/KySchemeTable.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "documents_test_support.h"

namespace {
// Shared set-up for the record tests: documentsTestSetUp() runs before each test body, so a test
// may create documents and views from its first line.
class Record : public ::testing::Test {
protected:
    void SetUp() override { documentsTestSetUp(); }
};

// Returns the text as a u16string copied with its stored length, because the StrStore is local and
// gone on return. Tests pass the raw flag bits to getFileName, so a value such as 0x110 means
// 0x100 and 0x10 together.
std::u16string name(const fileinfoclass &d, unsigned flags)
{
    StrStore out;
    d.getFileName(out, flags);
    return std::u16string(out.c_str(), out.length());
}
} // namespace

TEST_F(Record, NamesOfFilesWebDocumentsAndUntitled)
{
    fileinfoclass d;
    // 0x402 is 2 plus 0x400, and the added bit turns the "[Untitled]" placeholder into an empty
    // name.
    EXPECT_EQ(name(d, 2), u"[Untitled]");
    EXPECT_EQ(name(d, 16), u"[Untitled]");
    EXPECT_EQ(name(d, 0x402), u"");
    d.editDocument->setModified(true);
    // Flag 16 appends "**" to a modified document's name. Adding 0x100 (0x110 in all) leaves the
    // marker off.
    EXPECT_EQ(name(d, 16), u"[Untitled]**");
    EXPECT_EQ(name(d, 0x110), u"[Untitled]");
    // Has to be cleared before the file checks below, since name(d, 16) expects a plain
    // "index.html" without the "**".
    d.editDocument->setModified(false);

    KyDocuments::setFileName(d, StrStore(u"/w/site/index.html"));
    EXPECT_EQ(name(d, 1), u"index.html");
    EXPECT_EQ(name(d, 0x800), u"/w/site");
    EXPECT_EQ(name(d, 0x80), u"html");
    EXPECT_EQ(name(d, 16), u"index.html");

    fileinfoclass web;
    // The address ends in a slash, so flags 8 and 1 together (9) find nothing after the last slash
    // and give an empty name. With 0x110 the 52 characters are cut to 28: three dots and the last
    // 25 characters. With 10 (8 and 2) the address stays whole.
    KyDocuments::setUrl(web, StrStore(u"https://example.org/a/very/long/path/to/some/folder/"));
    EXPECT_EQ(name(web, 9), u"");
    EXPECT_EQ(name(web, 0x110), u"...long/path/to/some/folder/");
    EXPECT_EQ(name(web, 10), u"https://example.org/a/very/long/path/to/some/folder/");
    StrStore quoted;
    // The quoted form joins both variants checked above: the shortened name in quotes, then the
    // full address in square brackets.
    KyDocuments::getFileName2(web, quoted, fileinfoclass::NAME2_QUOTED);
    EXPECT_EQ(toQString(quoted).toStdU16String(),
              u"\"...long/path/to/some/folder/\" [https://example.org/a/very/long/path/to/some/folder/]");

    // Marking the record as browser source overrides the address as its display name, and the
    // undetermined type is then answered as HTML.
    KyDocuments::setWBSource(web, true);
    EXPECT_EQ(name(web, 16), u"WB Source");
    EXPECT_EQ(web.getFileType(fileinfoclass::TYPE_UPDATE_UNDETERMINED), fileinfoclass::FILETYPE_HTML);
}

TEST_F(Record, FileTypes)
{
    struct Case {
        const char16_t *file;
        int type;
    };
    // The upper-case ".CSS" shows that extensions match without regard to case. A name with no
    // extension (README gives 10) and one with an unrecognised extension (7) are different
    // fallbacks and must not be merged.
    for (const Case &c : {Case{u"/a/data.json", 38}, Case{u"/a/notes.txt", 8}, Case{u"/a/README", 10},
                          Case{u"/a/s.CSS", 11}, Case{u"/a/x.unknownext", 7}, Case{u"/a/p.php", 1}}) {
        fileinfoclass d;
        KyDocuments::setFileName(d, StrStore(c.file));
        d.update();
        EXPECT_EQ(d.getFileType(), c.type) << QString::fromUtf16(c.file).toStdString();
    }
    fileinfoclass css;
    auto *r = new fileinfoextraclass();
    // The address ends in .html while the media type set below is text/css. The expected CSS type
    // therefore proves that the media type outranks the extension.
    r->url = u"https://example.org/page.html";
    // setMediaType takes a pointer to a StrStore, so the value needs a named variable.
    const StrStore css_type(u"text/css");
    r->setMediaType(&css_type);
    // The descriptor is handed over here; the test does not delete it afterwards.
    KyDocuments::setExtraInfoPointer_Takes(css, r, 0);
    css.update();
    EXPECT_EQ(css.getFileType(), fileinfoclass::FILETYPE_CSS);
    EXPECT_EQ(QString(css.editDocument->syntaxScheme), QStringLiteral("CSS"));

    EXPECT_NE(parserclass::getParserClassPointer(&parserclass::schemes(), parserclass::BY_SHORT_NAME, 0, u"html"),
              nullptr);
}

// A document's view takes the lexer of its file type's scheme; JSON takes
// the Text File row and stays plain, as do rows without a lexer.
TEST_F(Record, ViewsShowTheSchemeOfTheFileType)
{
    // Fills the shared scheme table that the file types are resolved against. The assertion ends
    // the test if this fails, as the lexer checks below depend on the loaded rows.
    ASSERT_EQ(KySchemes::loadInto(&parserclass::schemes()), parserclass::RESULT_OK);
    struct Case {
        const char16_t *file;
        const char *language; // null: plain
    };
    for (const Case &c : {Case{u"/a/data.json", nullptr}, Case{u"/a/page.html", "HTML"}, Case{u"/a/p.php", "HTML"},
                          Case{u"/a/s.css", "CSS"}, Case{u"/a/notes.txt", nullptr}, Case{u"/a/x.vbs", nullptr},
                          Case{u"/a/u.pas", "Pascal"}, Case{u"/a/f.dfm", "Pascal"}}) {
        SCOPED_TRACE(QString::fromUtf16(c.file).toStdString());
        fileinfoclass d;
        KyEditView view;
        // The view is attached before the document has a name, so d.update() has to deliver the
        // new lexer to a view that is already showing the document. The second view below covers
        // the opposite order.
        view.setEditDocument(d.editDocument);
        KyDocuments::setFileName(d, StrStore(c.file));
        d.update();
        if (c.language) {
            ASSERT_NE(view.lexer(), nullptr);
            EXPECT_STREQ(view.lexer()->language(), c.language);
        } else {
            EXPECT_EQ(view.lexer(), nullptr);
        }
        // A second view takes the scheme when the document is attached.
        KyEditView second;
        second.setEditDocument(d.editDocument);
        EXPECT_EQ(second.lexer() != nullptr, c.language != nullptr);
        // Both views let go of the edit document while the record that supplied it still exists.
        second.setEditDocument(nullptr);
        view.setEditDocument(nullptr);
    }
    KySchemes::loadInto(nullptr);
}

TEST_F(Record, CodePageDescription)
{
    fileinfoclass d;
    d.sourceCodePage = 65001;
    // The output starts with "x" because getSourceCodePageString appends: the expected result is
    // "x [", the code page name and "].". The name comes from the same lookup the program offers,
    // so the test does not depend on its wording.
    StrStore out(u"x");
    KyDocuments::getSourceCodePageString(d, out, fileinfoclass::CPSTRING_STATUS);
    StrStore expected(u"x [");
    expected << StrStore::getCodePageName(65001) << u"].";
    EXPECT_EQ(out, expected.c_str());
}

TEST_F(Record, FourthSnapshotFreesTheOldest)
{
    fileinfoclass::List list(true);
    auto *d = new fileinfoclass(&list);
    list.add(d);
    std::vector<fileinfoclass *> snaps;
    // Each round puts a new snapshot at the head of the chain. After four rounds the chain runs
    // snaps[3], snaps[2], snaps[1], and snaps[0] has been dropped, which gives the depth of 3
    // checked below.
    for (int i = 0; i < 4; ++i) {
        auto *s = new fileinfoclass(&list);
        // The existing chain moves to the new snapshot and is cleared on d before setMajorUndo, so
        // that two records never hold the same chain when it is called.
        s->undoSnapshot = d->undoSnapshot;
        d->undoSnapshot = nullptr;
        KyDocuments::setMajorUndo(*d, s, nullptr);
        snaps.push_back(s);
    }
    int depth = 0;
    for (fileinfoclass *s = d->undoSnapshot; s; s = s->undoSnapshot)
        ++depth;
    EXPECT_EQ(depth, 3);
    // The live document stays tied to its list, while the newest snapshot has lost the list it was
    // constructed with. The vector holds plain pointers, so only a snapshot still in the chain may
    // be read through it.
    EXPECT_EQ(d->documentList, &list);
    EXPECT_EQ(snaps[3]->documentList, nullptr);
}

TEST_F(Record, CopyAndDescriptor)
{
    fileinfoclass a, b;
    KyDocuments::setUrl(a, StrStore(u"https://example.org/"));
    KyDocuments::setUrl(b, StrStore(u"https://example.org/b"));
    KyDocuments::setFileName(a, StrStore(u"/w/a.css"));
    // The address given to b would normally come with a request descriptor. After the copy neither
    // record has one, so the two cannot end up sharing it.
    KyDocuments::copyFrom(a, &b, fileinfoclass::COPY_KEEP_OWN_RESULT);
    EXPECT_EQ(a.requestDescriptor, nullptr);
    EXPECT_EQ(b.requestDescriptor, nullptr);
    KyDocuments::setUrl(a, StrStore(u"https://example.org/"));
    // Passing null drops the descriptor that setUrl has just made for the address.
    KyDocuments::setExtraInfoPointer_Takes(a, nullptr, 0);
    EXPECT_EQ(a.requestDescriptor, nullptr);
    fileinfoclass text;
    text.fileType = fileinfoclass::FILETYPE_TEXTFILE;
    // An empty text document can be neither validated nor previewed. Adding one line is enough to
    // allow the preview, so that answer depends on content as well as on type.
    EXPECT_FALSE(KyDocuments::canValidate(text));
    EXPECT_FALSE(KyDocuments::canWBPreview(text));
    KyEdit::addLine(text.editDocument, u"x");
    EXPECT_TRUE(KyDocuments::canWBPreview(text));
}

// The flag steps of getFileName on a file, a redirected web document and
// browser source.
TEST_F(Record, NameFlagSteps)
{
    fileinfoclass file;
    KyDocuments::setFileName(file, StrStore(u"/w/site/index.html"));
    fileinfoclass web;
    auto *r = new fileinfoextraclass();
    // Path, query and fragment are all present so that the cases can tell which part each flag
    // keeps: 8 returns the whole address, 9 only "start.php". The redirect target appears only
    // when 0x20 is added (0x28).
    r->url = u"https://example.org/a/start.php?x=1#top";
    r->redirectLocation = u"https://example.org/b/final.html";
    r->flags |= fileinfoextraclass::FLAG_REDIRECTED;
    KyDocuments::setExtraInfoPointer_Takes(web, r, 0);
    fileinfoclass query;
    // The query itself contains slashes. Cutting at the last slash of the whole address would give
    // an empty name, so the query must be removed first to arrive at "find".
    KyDocuments::setUrl(query, StrStore(u"https://example.org/find?next=/a/"));
    fileinfoclass source;
    source.basehref = u"https://example.org/c/shown.html";
    KyDocuments::setWBSource(source, true);
    struct Case {
        const fileinfoclass *doc;
        unsigned flags;
        const char16_t *name;
    };
    // The rows point at the documents above. Flag 2 without 8 ignores a web address and gives
    // "[Untitled]". In 0x801 the file name bit wins over the folder bit, which alone gives
    // "/w/site".
    const Case cases[] = {
        {&file, 0x40, u"/w/site/index.html"},
        {&file, 0x200, u"/w/site/index.html"},
        {&file, 0x208, u"/w/site/index.html"},
        {&file, 0x801, u"index.html"},
        {&web, 8, u"https://example.org/a/start.php?x=1#top"},
        {&web, 0x28, u"https://example.org/b/final.html"},
        {&web, 0x200, u"https://example.org/a/start.php?x=1#top"},
        {&web, 9, u"start.php"},
        {&web, 2, u"[Untitled]"},
        {&web, 0x402, u""},
        {&web, 0x10, u"start.php"},
        {&query, 9, u"find"},
        {&source, 8, u"https://example.org/c/shown.html"},
        {&source, 0x10, u"WB Source"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(name(*c.doc, c.flags), c.name) << std::hex << c.flags;
    // A document without a file previews from a numbered file in the temporary folder.
    const QString preview = QString::fromStdU16String(name(web, 0x40));
    // The preview file ends in .html although the address names a .php page. The browser source
    // must get a different name, or one preview would overwrite the other.
    EXPECT_TRUE(preview.endsWith(QStringLiteral(".html")));
    EXPECT_NE(preview, QString::fromStdU16String(name(source, 0x40)));
}

TEST_F(Record, Capabilities)
{
    struct Case {
        const char *what;
        std::function<void(fileinfoclass &)> make;
        bool reload, save, tidy, validate;
    };
    // The address has no extension, so the type can come only from the media type. setUrl must run
    // first because it creates the descriptor written to here, and update() must follow to apply
    // the type.
    const auto webCss = [](fileinfoclass &d) {
        KyDocuments::setUrl(d, StrStore(u"https://e.org/style"));
        const StrStore css(u"text/css");
        d.requestDescriptor->setMediaType(&css);
        d.update();
    };
    // Rows differ by as little as possible: read-only takes away saving, and flag 0x8 on a web
    // page takes away reloading. Browser source carries the same 0x8 and can still be reloaded.
    // The PHP row assigns its type directly after the name and does not call update(), so that
    // value stands.
    const Case cases[] = {
        {"new", [](fileinfoclass &) {}, false, true, false, false},
        {"html file", [](fileinfoclass &d) { KyDocuments::setFileName(d, StrStore(u"/a/p.html")), d.update(); }, true,
         true, true, true},
        {"read-only css",
         [](fileinfoclass &d) { KyDocuments::setFileName(d, StrStore(u"/a/s.css")), d.update(), d.setReadOnly(true); },
         true, false, false, true},
        {"web style sheet", webCss, true, true, false, true},
        {"unknown web page", [](fileinfoclass &d) { KyDocuments::setUrl(d, StrStore(u"https://e.org/")), d.update(); },
         true, true, true, false},
        {"detached page",
         [](fileinfoclass &d) { KyDocuments::setUrl(d, StrStore(u"https://e.org/")), d.docFlags |= 0x8; }, false, true,
         false, false},
        {"browser source", [](fileinfoclass &d) { d.docFlags |= 0x8, KyDocuments::setWBSource(d, true), d.update(); },
         true, true, true, true},
        {"php", [](fileinfoclass &d) { KyDocuments::setFileName(d, StrStore(u"/a/p.php")), d.fileType = 33; }, true,
         true, true, true},
        {"text", [](fileinfoclass &d) { KyDocuments::setFileName(d, StrStore(u"/a/n.txt")), d.update(); }, true, true,
         false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fileinfoclass d;
        c.make(d);
        EXPECT_EQ(KyDocuments::canReload(d), c.reload);
        EXPECT_EQ(KyDocuments::canSave(d), c.save);
        EXPECT_EQ(d.canTidy(), c.tidy);
        EXPECT_EQ(KyDocuments::canValidate(d), c.validate);
    }
}

// copyFrom continues the other record: its fields, and its result unless told to keep it.
TEST_F(Record, CopyContinuesTheOtherRecord)
{
    fileinfoclass::List list(false);
    // Constructed with the list but not added to it, which is enough to check that documentList is
    // carried over by the copy.
    fileinfoclass from(&list);
    KyDocuments::setFileName(from, StrStore(u"/w/a.css"));
    from.update();
    from.sourceCodePage = 1252;
    from.copyCodePage = 65001;
    from.copyUsesBom = true;
    from.bomFlags = 8;
    from.fileTime = 42;
    from.fileTimeKnown = true;
    from.fileSize = 7;
    from.docFlags = 0x80 | 0x20;
    from.messageSortOrder = 0x15;
    from.resultHandle = 12345; // no engine: nothing is freed
    from.linkCheckMark = false;
    fileinfoclass to;
    // With no flags the copy takes everything, including the result. The handle changes hands
    // rather than being duplicated: from is left with -1, so one record alone remains responsible
    // for it.
    KyDocuments::copyFrom(to, &from, 0);
    EXPECT_EQ(toQString(to.rawFileName), QStringLiteral("/w/a.css"));
    EXPECT_TRUE(to.isFile);
    EXPECT_EQ(to.fileType, fileinfoclass::FILETYPE_CSS);
    EXPECT_EQ(QString(to.editDocument->syntaxScheme), QString(from.editDocument->syntaxScheme));
    EXPECT_EQ(to.sourceCodePage, 1252);
    EXPECT_EQ(to.copyCodePage, 65001);
    EXPECT_TRUE(to.copyUsesBom);
    EXPECT_EQ(to.bomFlags, 8u);
    EXPECT_EQ(to.fileTime, 42);
    EXPECT_EQ(to.fileSize, 7u);
    EXPECT_EQ(to.docFlags, 0x80u | 0x20u);
    EXPECT_EQ(to.messageSortOrder, 0x15);
    EXPECT_EQ(to.documentList, &list);
    // The result moved: this record has it, the other forgot it.
    EXPECT_EQ(to.resultHandle, 12345);
    EXPECT_FALSE(to.linkCheckMark);
    EXPECT_EQ(from.resultHandle, -1);

    fileinfoclass kept;
    kept.resultHandle = 999;
    // Keeping its own result means the source's handle is not taken: to still has 12345.
    // COPY_NO_LIST leaves documentList null even though the source has a list.
    KyDocuments::copyFrom(kept, &to, fileinfoclass::COPY_KEEP_OWN_RESULT | fileinfoclass::COPY_NO_LIST);
    EXPECT_EQ(kept.resultHandle, -1); // its own result dropped
    EXPECT_EQ(to.resultHandle, 12345);
    EXPECT_EQ(kept.documentList, nullptr);
    // The handle is an invented number, so it is cleared before the record goes out of scope.
    to.resultHandle = -1;
}
