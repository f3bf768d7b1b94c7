// Loading, saving and outside changes of a document record, on real files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "app/dialogs/FileEncodingDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "base/text/FileStore.h"
#include "base/text/FileStoreCheck.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocumentFiles.h"
#include "documents/KyDocuments.h"
#include "documents_test_support.h"
#include "qv_locale.h"

namespace {

// Tests that write work on a copy of these files, so the fixtures stay as they are.
QString fixture(const char *name) { return QStringLiteral(QV_FIXTURES_DIR "/textfiles/") + QLatin1String(name); }

// Gives each test its own temporary folder and an open() that loads by name. The record comes back
// even when the load failed, so that the test can read its exceptionText and flags.
class Files : public ::testing::Test {
protected:
    void SetUp() override { documentsTestSetUp(); }
    QString path(const char *name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }
    // A record loaded from a file; its result code in rc.
    std::unique_ptr<fileinfoclass> open(const QString &file, int *rc = nullptr)
    {
        auto d = std::make_unique<fileinfoclass>();
        KyDocuments::setFileName(*d, StrStore(file));
        fileinfoclass::LoadArgsClass args;
        // Kept in a variable because args.path is a bare pointer into it and load reads it later.
        const std::u16string p = fromQString(file);
        args.path = p.c_str();
        const int r = KyDocuments::load(*d, args);
        if (rc) *rc = r;
        return d;
    }
    QTemporaryDir dir;
};

} // namespace

// Every fixture: what the load found, and an unedited save writes the same bytes.
TEST_F(Files, LoadThenSaveRoundTrip)
{
    // One row for each fixture. A code page of -2 means it is not compared, since for a file
    // without a mark the answer can depend on the locale. The bomFlags seen here are 1 for a UTF-8
    // mark, 2 and 4 for UTF-16 big and little endian, and 8 for no mark.
    struct Case {
        const char *file;
        int codePage;
        bool bom;
        uint32_t bomFlags;
        const char16_t *firstLine;
    };
    const Case cases[] = {
        {"utf8_bom.txt", 65001, true, 1, nullptr},
        {"utf8_nobom.txt", -2, false, 8, nullptr},
        {"utf16le_bom.txt", 1200, true, 4, u"h\u00e9llo"},
        {"utf16be_bom.txt", 1201, true, 2, nullptr},
        {"ansi1252.txt", -2, false, 8, nullptr},
        {"lf.txt", -2, false, 8, nullptr},
        {"cr.txt", -2, false, 8, nullptr},
        {"cr_cr_lf.txt", -2, false, 8, nullptr},
        {"crlf_blank.txt", -2, false, 8, nullptr},
        {"empty.txt", -2, false, 8, nullptr},
        {"meta_first.html", -2, false, 8, nullptr},
        {"xml_decl_double.xml", -2, false, 8, nullptr},
        {"charset.css", -2, false, 8, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString copy = path(c.file);
        ASSERT_TRUE(QFile::copy(fixture(c.file), copy));
        // QFile::copy takes the permissions along, so a copy of a read-only fixture could not be
        // saved without this.
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        int rc = 0;
        auto d = open(copy, &rc);
        ASSERT_EQ(rc, 0) << toQString(d->exceptionText).toStdString();
        if (c.codePage != -2) {
            EXPECT_EQ(d->sourceCodePage, c.codePage);
        }
        EXPECT_EQ(d->sourceHadBom, c.bom);
        EXPECT_EQ(d->bomFlags, c.bomFlags);
        EXPECT_EQ(d->docFlags & fileinfoclass::DOC_ENCODING_CHECK_FAILED, 0u);
        EXPECT_NE(d->docFlags & fileinfoclass::DOC_CODEPAGE_SETTLED, 0u);
        // Loading must not count as an edit, whatever decoding was done.
        EXPECT_TRUE(d->isFileSaved());
        if (c.firstLine) {
            EXPECT_EQ(d->editDocument->lineText(0), QString::fromUtf16(c.firstLine));
        }
        const QByteArray before = readBytes(copy);
        ASSERT_EQ(KyDocuments::saveToFileNormal(*d), 0) << toQString(d->exceptionText).toStdString();
        // Compares bytes and not text, so a lost mark, a changed line end or a different encoding
        // would show.
        EXPECT_EQ(readBytes(copy), before);
    }
}

// Undeclared text opens in the locale's code page where it is valid there,
// else in windows-1252; a declaration decides (one naming UTF-16 on 8-bit
// bytes means UTF-8); an unedited save writes the same bytes in each case.
TEST_F(Files, UndeclaredTextOpensInTheLocaleCodePageAndSavesBack)
{
    // The expected code page is given for each locale. Only enc_utf8.html differs: 65001 under
    // C.UTF-8, but 0 under C, where its bytes are not valid in the locale. Files with a
    // declaration give the same answer in both.
    struct Case {
        const char *file;
        int utf8Locale, cLocale;
        const char16_t *line; // a line of the text as read in a UTF-8 locale
    } cases[] = {
        {"enc_ascii.html", 0, 0, u"plain ASCII text"},
        {"enc_utf8.html", 65001, 0, u"<p>caf\u00e9 \u20ac5 \U0001F600</p>"},
        {"enc_cp1252.html", 0, 0, u"<p>caf\u00e9 \u20ac5</p>"},
        {"enc_utf8_declared_1252.html", 1252, 1252, nullptr},
        {"enc_utf8_declared_utf16.html", 65001, 65001, nullptr},
        {"enc_ascii_declared_utf16le.html", 65001, 65001, nullptr},
    };
    for (const char *locale : {"C.UTF-8", "C"}) {
        const QvLocaleScope scope(locale);
        // A system may lack the locale, and then the expectations below would mean nothing.
        ASSERT_TRUE(scope.ok());
        const bool utf8 = std::string(locale) == "C.UTF-8";
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.file) + " in " + locale);
            const QString copy = path(c.file);
            // QFile::copy does not overwrite, and the second locale uses the same names again.
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(fixture(c.file), copy));
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QByteArray before = readBytes(copy);
            int rc = 0;
            auto d = open(copy, &rc);
            ASSERT_EQ(rc, 0) << toQString(d->exceptionText).toStdString();
            EXPECT_EQ(d->sourceCodePage, utf8 ? c.utf8Locale : c.cLocale);
            EXPECT_FALSE(d->sourceHadBom);
            // Under C the same bytes can be read as other characters, so the text is compared only
            // in the UTF-8 locale. The bytes written back are compared in both.
            if (utf8 && c.line) {
                EXPECT_EQ(d->editDocument->lineText(0), QString::fromUtf16(c.line));
            }
            // Marks the document as changed though its text is the same, so this save is that of a
            // modified document.
            d->editDocument->setModified(true);
            ASSERT_EQ(KyDocuments::saveToFileNormal(*d), 0) << toQString(d->exceptionText).toStdString();
            EXPECT_EQ(readBytes(copy), before);
        }
    }
}

// Every encoding Save with Encoding offers, with and without its signature:
// the file the program writes opens again through its own open path with the
// same text, code page and mark.  A page names an 8-bit code page in its
// declaration (nothing else tells those apart); Unicode is told by its bytes.
TEST_F(Files, EveryOfferedEncodingOpensAgainAsSaved)
{
    // One sample from each of several scripts, ending with a character outside the basic plane,
    // which takes two UTF-16 units. The string is therefore 12 units long for 11 characters.
    const std::u16string candidates = u"\u00e9\u20ac\u0416\u03b1\u00df\u0105\u05d0\u0627\u0e01\u3042\U0001F600";
    for (const KyEncodingName &e : KyEncodingNames()) {
        const codepage_t cp = e.codePage;
        // The letters of the list this code page can write.
        QString letters;
        for (size_t i = 0; i < candidates.size(); ++i) {
            // A high surrogate is tested together with its partner, since half a pair cannot be
            // converted. At index 10 n is 2, the step at the end of the loop moves i to 11 and ++i
            // to 12, past the low half.
            const size_t n = candidates[i] >= 0xD800 && candidates[i] <= 0xDBFF ? 2 : 1;
            if (KyFindUnconvertible(candidates.data() + i, n, cp).count == 0)
                letters += QString::fromUtf16(candidates.data() + i, qsizetype(n));
            i += n - 1;
        }
        const char16_t *name = StrStore::getCodePageName(cp);
        const QString text = QStringLiteral(
                                 "<!DOCTYPE html>\r\n<html><head><meta charset=\"%1\"><title>t</title></head>\r\n"
                                 "<body>\t<p>caf %2</p></body></html>\r\n")
                                 .arg(name ? QString::fromUtf16(name) : QString(), letters);
        // Only these Unicode code pages have a mark. For the others a signature may be asked for,
        // but the file must open as one without a mark.
        const bool hasMark = cp == 65001 || cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001;
        for (const bool signature : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 (%2)%3")
                             .arg(cp)
                             .arg(QString::fromUtf16(e.description), signature ? " with signature" : "")
                             .toStdString());
            const QString file = path("saved.html");
            // Every round uses the same name, so the last round's file is taken away first.
            QFile::remove(file);
            // A record that was never loaded, so nothing about encoding or line ends can come from
            // an earlier file.
            fileinfoclass saved;
            const QByteArray utf8 = text.toUtf8();
            saved.editDocument->setUtf8Text(utf8.constData(), size_t(utf8.size()), false);
            ASSERT_EQ(KyDocuments::saveToFileEx(saved, fromQString(file).c_str(), cp, signature, 0), 0)
                << toQString(saved.exceptionText).toStdString();
            int rc = 0;
            auto d = open(file, &rc);
            ASSERT_EQ(rc, 0) << toQString(d->exceptionText).toStdString();
            EXPECT_EQ(d->sourceCodePage, cp);
            EXPECT_EQ(d->sourceHadBom, signature && hasMark);
            // Compares the whole text, including its tab and CRLF line ends.
            EXPECT_EQ(d->editDocument->text(), text);
        }
    }
}

// Zero bytes that are not Unicode text keep a file from opening.
TEST_F(Files, BinaryBytesAreStillRefused)
{
    // The lengths are given because a plain C string would end at the first zero byte. Two
    // literals are split because a hex escape takes in every hex digit that follows: the E of
    // "ELF" and the "c" would otherwise become part of the escape.
    const QByteArray cases[] = {
        QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), // a zero unit
        QByteArray("\x7f"
                   "ELF\x02\x01\x01\0",
                   8), // a control character
        QByteArray("a\0b\0\x00\xd8"
                   "c\0",
                   8),                              // an unpaired surrogate
        QByteArray("a\0\0\0b\0\0\0\0\0\x11\0", 12), // beyond U+10FFFF as UTF-32
        QByteArray("h\0e\0l", 5),                   // an odd length
    };
    // A page whose zero bytes begin deep inside (read as UTF-16 every pair of
    // its bytes would be a character), in ASCII and in UTF-8.
    QByteArray page = QByteArray("<!DOCTYPE html>\n<p>ab</p>\n").repeated(200);
    // The page is 200 times 26 bytes, so the zero bytes begin only after 5200 bytes. A check that
    // looked just at the start of the file would miss them.
    page += QByteArray("x\0", 2).repeated(300);
    // The line put in front is 14 bytes long, the exclamation mark making it even, so the length
    // of the whole page stays even.
    QByteArray utf8Page = "<p>caf\xc3\xa9!</p>\n" + page;
    QByteArray deep[] = {page, utf8Page};
    for (const QByteArray &bytes : deep) {
        SCOPED_TRACE("zero bytes deep inside");
        // An odd length would be refused for that reason alone, and the test would no longer prove
        // that the deep zero bytes were found.
        ASSERT_EQ(bytes.size() % 2, 0);
        const QString file = path("deep.html");
        writeBytes(file, bytes);
        int rc = 0;
        auto d = open(file, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(toQString(d->exceptionText).contains(QLatin1String("NULL bytes")))
            << toQString(d->exceptionText).toStdString();
    }
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString file = path("binary.dat");
        writeBytes(file, bytes);
        int rc = 0;
        auto d = open(file, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_NE(d->docFlags & fileinfoclass::DOC_ENCODING_CHECK_FAILED, 0u);
        EXPECT_TRUE(toQString(d->exceptionText).contains(QLatin1String("NULL bytes")))
            << toQString(d->exceptionText).toStdString();
    }
}

// Loading keeps each line's own ending, and a line typed later ends like the first one.
TEST_F(Files, MixedLineEndsStayAndNewLinesTakeTheFirst)
{
    const QString file = path("mixed.txt");
    writeBytes(file, QByteArray("one\r\ntwo\nthree\rfour"));
    auto d = open(file);
    // CRLF, LF and a lone CR each end a line, which with "four" makes four lines.
    EXPECT_EQ(d->editDocument->lineCount(), 4);
    KyEditView &e = d->editDocument->editor();
    e.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    e.SendScintilla(QsciScintillaBase::SCI_NEWLINE);
    ASSERT_EQ(KyDocuments::saveToFileNormal(*d), 0);
    EXPECT_EQ(readBytes(file), QByteArray("one\r\ntwo\nthree\rfour\r\n"));

    // A new document's lines end in LF.
    fileinfoclass fresh;
    KyEditView &f = fresh.editDocument->editor();
    f.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "a");
    // Inserting at position 0 leaves the caret there, so without this step the new line would come
    // before the "a".
    f.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    f.SendScintilla(QsciScintillaBase::SCI_NEWLINE);
    EXPECT_EQ(fresh.editDocument->text(), QStringLiteral("a\n"));
}

TEST_F(Files, BadInputLeavesTextAndFile)
{
    struct Case {
        const char *file;
        // load2 tells the reasons apart: -4 for bytes that cannot be taken as text and -3 for a
        // file that is not there. load, called at the end of each round, turns both into -1.
        int load2;
        const char16_t *text; // part of exceptionText
    };
    const Case cases[] = {
        {"binary.bin", -4, u"NULL bytes"},
        {"bad_utf8.txt", -4, u"position"},
        {"no_such_file.txt", -3, u"does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        auto d = std::make_unique<fileinfoclass>();
        // Text already in the document, which a failed load must leave alone.
        KyEdit::addLine(d->editDocument, u"kept");
        const QString file = fixture(c.file);
        const std::u16string p = fromQString(file);
        fileinfoclass::LoadArgsClass args;
        // load2 is called directly, so the test itself says which document, record and error text
        // it works on.
        args.editDocument = d->editDocument;
        args.record = d.get();
        args.errorText = &d->exceptionText;
        args.path = p.c_str();
        // The UTF-8 fixture is forced to 65001. Left to detection with -1, its bad bytes could be
        // read in a single-byte code page and the load would not fail.
        args.codePage = QString(c.file).contains("utf8") ? 65001 : -1;
        EXPECT_EQ(KyDocuments::load2(args), c.load2);
        EXPECT_TRUE(toQString(d->exceptionText).contains(QString::fromUtf16(c.text)))
            << toQString(d->exceptionText).toStdString();
        EXPECT_EQ(d->editDocument->text(), QStringLiteral("kept"));
        // With the missing file there were no bytes to check, so the flag is asked for only with
        // -4.
        if (c.load2 == -4) {
            EXPECT_NE(d->docFlags & fileinfoclass::DOC_ENCODING_CHECK_FAILED, 0u);
        }
        fileinfoclass::LoadArgsClass again;
        again.path = p.c_str();
        EXPECT_EQ(KyDocuments::load(*d, again), -1);
    }
}

// Loading drops the line flashes pending on the document's old text, and
// only those.
TEST_F(Files, LoadingDropsTheDocumentsPendingLineFlashes)
{
    prgclass program(prg);
    program.vol.flashLines = std::make_unique<PointerArrayManagerT<FlashLineClass>>(true);
    auto d = std::make_unique<fileinfoclass>();
    KyEditDocument other;
    // Two flashes that differ only in their document, so the one that is left shows that the load
    // chose by document and did not empty the list.
    program.vol.flashLines->addPointer(new FlashLineClass(nullptr, nullptr, d->editDocument, 0, 0, 3, false, true));
    program.vol.flashLines->addPointer(new FlashLineClass(nullptr, nullptr, &other, 0, 0, 3, false, true));
    const std::u16string p = fromQString(fixture("utf8_bom.txt"));
    fileinfoclass::LoadArgsClass args;
    args.editDocument = d->editDocument;
    args.record = d.get();
    args.path = p.c_str();
    args.codePage = -1;
    EXPECT_EQ(KyDocuments::load2(args), 0);
    ASSERT_EQ(program.vol.flashLines->size(), 1u);
    // Compares the address, as the flash holds a pointer to the document.
    EXPECT_EQ(program.vol.flashLines->at(0)->document, &other);
}

TEST_F(Files, TooLargeIsRefusedBeforeReading)
{
    const QString file = path("huge.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused.
        ASSERT_TRUE(f.resize(qint64(KyDocumentFiles::kMaxDocumentBytes) + 1)); // sparse: nothing is read
    }
    int rc = 0;
    auto d = open(file, &rc);
    EXPECT_EQ(rc, -1);
    // The message has to name the file's real size, here the limit plus one.
    EXPECT_TRUE(toQString(d->exceptionText).contains(QString::number(KyDocumentFiles::kMaxDocumentBytes + 1)));
}

// A FIFO (no writer: opening it blocking would wait for ever) or a device
// fails the load at once with its kind named; nor does the change check open it.
TEST_F(Files, SpecialFilesAreRefusedWithoutBlocking)
{
    const QString fifo = path("pipe.html");
    // Nothing ever opens the other end of this FIFO. If the load opened it in blocking mode, the
    // test would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString file;
        const char *words;
    };
    const Case cases[] = {
        {fifo, "is a FIFO (named pipe), not a regular file"},
        {QStringLiteral("/dev/zero"), "is a character device"},
    };
    for (const Case &c : cases) {
        int rc = 0;
        auto d = open(c.file, &rc);
        EXPECT_EQ(rc, -1) << c.words;
        EXPECT_TRUE(toQString(d->exceptionText).contains(QLatin1String(c.words)))
            << toQString(d->exceptionText).toStdString();
        EXPECT_TRUE(toQString(d->exceptionText).contains(c.file));
        uint64_t hash = 0;
        // The hash is what the change check relies on when time and size are equal. It has to give
        // up on these files too, as reading /dev/zero would never come to an end.
        EXPECT_FALSE(KyDocumentFiles::hashFile(StrStore(c.file), hash));
    }
}

// A 100 MB file loads whole.
TEST_F(Files, HundredMegabyteFileLoads)
{
    const QString big = path("big.html");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray line("<p>caf\xC3\xA9 and a line of ordinary text to fill the file with</p>\n");
        ASSERT_GT(f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n"), 0);
        QByteArray block;
        // Fills the block with whole lines until it is at least 1 MiB, so no line is cut where two
        // blocks meet.
        while (block.size() < (1 << 20))
            block += line;
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(f.write(block), block.size());
    }
    int rc = 0;
    auto d = open(big, &rc);
    ASSERT_EQ(rc, 0) << toQString(d->exceptionText).toStdString();
    // A line has 63 bytes, so a block holds 16645 of them and 100 blocks give 1664500 lines, well
    // over this bound.
    EXPECT_GT(d->editDocument->lineCount(), 1500000);
    EXPECT_EQ(d->editDocument->lineText(1),
              QString::fromUtf8("<p>caf\xC3\xA9 and a line of ordinary text to fill the file with</p>"));
    // Lets go of the text and then the file at once, as both are large.
    d.reset();
    QFile::remove(big);
}

// A read-only file opens and edits; only its save is refused.
TEST_F(Files, ReadOnlyFileOpensAndEdits)
{
    // Permission bits do not stop root from writing, so the refusal could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    int rc = 0;
    const QString file = path("locked.txt");
    writeBytes(file, QByteArray("locked\n"));
    QFile::setPermissions(file, QFileDevice::ReadOwner);
    auto r = open(file, &rc);
    ASSERT_EQ(rc, 0);
    KyEdit::addLine(r->editDocument, u"edited");
    EXPECT_FALSE(r->isFileSaved());
    EXPECT_EQ(KyDocuments::saveToFileNormal(*r), -1);
    EXPECT_TRUE(r->hasExceptionText());
    // A refused save must not clear the modified state, or the edit could be lost on closing
    // without a question.
    EXPECT_FALSE(r->isFileSaved());
    EXPECT_EQ(readBytes(file), QByteArray("locked\n"));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Code page 28591 is ISO 8859-1, which has neither the euro sign nor the Chinese character. The
// plain save must refuse and leave file and modified state alone; only SAVE_SUBSTITUTE lets it go
// through.
TEST_F(Files, UnwritableCharacterFailsUnlessSubstituted)
{
    const QString file = path("latin.txt");
    writeBytes(file, QByteArray("abc\n"));
    auto d = open(file);
    KyEdit::addLine(d->editDocument, u"\u20ac\u4e2d");
    const std::u16string p = fromQString(file);
    EXPECT_EQ(KyDocuments::saveToFileEx(*d, p.c_str(), 28591, false, 0), fileinfoclass::SAVE_UNWRITABLE);
    EXPECT_TRUE(toQString(d->exceptionText).contains(QStringLiteral("cannot be written in code page 28591")));
    EXPECT_EQ(readBytes(file), QByteArray("abc\n"));
    EXPECT_FALSE(d->isFileSaved());
    EXPECT_EQ(KyDocuments::saveToFileEx(*d, p.c_str(), 28591, false, fileinfoclass::SAVE_SUBSTITUTE), 0);
    EXPECT_TRUE(d->isFileSaved());
}

TEST_F(Files, FailedWritesKeepTheOldFileAndTheModifiedState)
{
    const QString file = path("keep.txt");
    writeBytes(file, QByteArray("old\n"));
    auto d = open(file);
    KyEdit::addLine(d->editDocument, u"new");
    const std::u16string p = fromQString(file);

    // Over the file-size limit.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so a process without privileges may
    // raise the soft one again. Two bytes are fewer than any version of this text needs.
    small.rlim_cur = 2;
    // The signal's default action ends the process. Ignored, it leaves the write to fail with an
    // error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_EQ(KyDocuments::saveToFileEx(*d, p.c_str(), 65001, false, fileinfoclass::SAVE_OVERWRITE), -1);
    // Put back before anything else is checked, since the limit holds for every file this process
    // writes, a log included.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(d->hasExceptionText());
    EXPECT_EQ(readBytes(file), QByteArray("old\n"));
    EXPECT_FALSE(d->isFileSaved());

    if (geteuid() != 0) {
        // A read-only file, then a read-only folder.
        QFile::setPermissions(file, QFileDevice::ReadOwner);
        EXPECT_EQ(KyDocuments::saveToFileEx(*d, p.c_str(), 65001, false, fileinfoclass::SAVE_OVERWRITE), -1);
        EXPECT_EQ(readBytes(file), QByteArray("old\n"));
        // The file is writable again, so the next failure can come only from the folder.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Without write permission on the folder no file can be created, renamed or removed in it,
        // while the file inside can still be read.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(KyDocuments::saveToFileEx(*d, p.c_str(), 65001, false, fileinfoclass::SAVE_OVERWRITE), -1);
        // Put back as the temporary folder could not be emptied and removed otherwise.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(readBytes(file), QByteArray("old\n"));
        EXPECT_FALSE(d->isFileSaved());
    }
}

TEST_F(Files, SymbolicLinkIsWrittenThroughAndPermissionsStay)
{
    const QString target = path("target.txt");
    const QString link = path("link.txt");
    writeBytes(target, QByteArray("a\n"));
    // Group read but nothing for others differs from what the usual umask gives a new file, so a
    // save that lost the permissions would be noticed.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QFileDevice::Permissions before = QFile::permissions(target);
    ASSERT_TRUE(QFile::link(target, link));
    auto d = open(link);
    KyEdit::addLine(d->editDocument, u"b");
    ASSERT_EQ(KyDocuments::saveToFileNormal(*d), 0) << toQString(d->exceptionText).toStdString();
    // A save that put a new file in the link's place would leave a regular file here and the old
    // text in the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The text ends in a line break and addLine puts another before "b", hence the empty line
    // between.
    EXPECT_EQ(readBytes(target), QByteArray("a\n\nb"));
    EXPECT_EQ(QFile::permissions(target), before);
}

// Outside changes, checked as a save checks (no rate limit, hash on equal time and size).
TEST_F(Files, OutsideChanges)
{
    struct Case {
        const char *what;
        std::function<void(const QString &)> change;
        // The answers are 0 for unchanged, 1 for changed and 2 for a file that is gone.
        int changed;   // hasFileTimeChangedEx(0x2)
        int saveMode0; // the save that follows
    };
    const Case cases[] = {
        {"edit by another program", [](const QString &f) { writeBytes(f, QByteArray("other text\n")); }, 1,
         fileinfoclass::SAVE_CHANGED_ON_DISK},
        {"same size, time put back",
         [](const QString &f) {
             // Takes the times before the write and sets them back after it. "XYZ\n" has four
             // bytes like "abc\n", so neither time nor size gives the change away and the content
             // has to be compared.
             struct stat st {};
             ::stat(f.toLocal8Bit().constData(), &st);
             writeBytes(f, QByteArray("XYZ\n"));
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, f.toLocal8Bit().constData(), times, 0);
         },
         1, fileinfoclass::SAVE_CHANGED_ON_DISK},
        {"deleted, then saved", [](const QString &f) { QFile::remove(f); }, 2, 0},
        {"replaced by rename",
         [](const QString &f) {
             // The name now leads to another file with its own identity, as with programs that
             // save by writing a new file and renaming it.
             writeBytes(f + ".new", QByteArray("renamed in\n"));
             ::rename((f + ".new").toLocal8Bit().constData(), f.toLocal8Bit().constData());
         },
         1, fileinfoclass::SAVE_CHANGED_ON_DISK},
        {"untouched", [](const QString &) {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("watched.txt");
        writeBytes(file, QByteArray("abc\n"));
        auto d = open(file);
        c.change(file);
        // Read after the change, so that a refused save can be shown to have left the other
        // program's text alone.
        const QByteArray onDisk = readBytes(file);
        EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, fileinfoclass::CHANGE_CHECK_NOW), c.changed);
        EXPECT_EQ(KyDocuments::saveToFileNormal(*d), c.saveMode0);
        if (c.saveMode0 != 0) {
            EXPECT_EQ(readBytes(file), onDisk);
            EXPECT_TRUE(d->hasExceptionText());
            // With SAVE_OVERWRITE the same save goes through in spite of the change.
            EXPECT_EQ(KyDocuments::saveToFileNormal(*d, fileinfoclass::SAVE_OVERWRITE), 0);
        }
        // In the end every case has the document's own text on disk. A deleted file is written
        // again by the plain save, without the overwrite mode.
        EXPECT_EQ(readBytes(file), QByteArray("abc\n"));
        QFile::remove(file);
    }
}

TEST_F(Files, DeletionAnswersWithAndWithoutForgetting)
{
    const QString file = path("gone.txt");
    writeBytes(file, QByteArray("x\n"));
    auto d = open(file);
    QFile::remove(file);
    // A last check at tick 0 lies far enough back for the next check to be made at once.
    d->lastFileCheckTick = 0;
    EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, 0), 2);
    EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, 0), 2); // nothing forgotten without flag 1
    // With this flag the answer is still 2, but the record gives up what it knew of the file and
    // counts as unsaved. The next call with the flag then finds nothing to report and answers 0,
    // and a plain call answers -1 as there is no known time.
    EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, fileinfoclass::CHANGE_FORGET_MISSING), 2);
    EXPECT_FALSE(d->isFileSaved());
    EXPECT_FALSE(d->fileTimeKnown);
    EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, fileinfoclass::CHANGE_FORGET_MISSING), 0);
    EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, 0), -1);
    // A check just made is not repeated within the interval.
    writeBytes(file, QByteArray("y\n"));
    // Records the new file's time as the known one, so the record can be checked again.
    KyDocuments::setFileTime(*d, fromQString(file).c_str());
    d->lastFileCheckTick = 0;
    EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, 0), 0);
    writeBytes(file, QByteArray("changed\n"));
    EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, 0), 0); // rate-limited: not looked at
}

TEST_F(Files, ReloadIsOneUndoStep)
{
    const QString file = path("reload.txt");
    writeBytes(file, QByteArray("first\n"));
    auto d = open(file);
    KyEditView &e = d->editDocument->editor();
    EXPECT_EQ(e.SendScintilla(QsciScintillaBase::SCI_CANUNDO), 0); // a first load has no history
    writeBytes(file, QByteArray("second\n"));
    // A reload answers 1 when it has taken the new text, unlike load, which answers 0.
    EXPECT_EQ(KyDocuments::reload(*d), 1);
    EXPECT_EQ(d->editDocument->text(), QStringLiteral("second\n"));
    e.SendScintilla(QsciScintillaBase::SCI_UNDO);
    // A single undo brings back the whole old text, so deleting the old and inserting the new form
    // one step.
    EXPECT_EQ(d->editDocument->text(), QStringLiteral("first\n"));
    QFile::remove(file);
    EXPECT_EQ(KyDocuments::reload(*d), -1);
}

// A reload hands the editor its text a slice at a time, letting the file's
// bytes go as it goes: the text, its encoding and mark, the saved state and
// the one undo step are those of the whole file, whatever falls on a slice's
// edge.
TEST_F(Files, LargeReloadsKeepTextEncodingAndUndo)
{
    QByteArray line = QStringLiteral("caf\u00e9 \u6f22 \U0001F600 abc\r\n").toUtf8();
    QByteArray first;
    // Over two slices, and the line's length odd, so that edges fall inside characters and pairs.
    while (first.size() < (9 << 20))
        first += line;
    // The last line has no line break, so a slice that drops the tail would be noticed.
    first += "end";
    QByteArray second = first;
    // Changes a byte in every line but keeps the length and the number of lines. In UTF-8 the byte
    // of "a" never occurs inside a longer character, so the text stays valid.
    second.replace('a', 'e');
    second += " more";
    struct Case {
        const char *what;
        QByteArray mark;
        codepage_t cp;
        bool bom;
    };
    // The row without a mark expects 65001, which holds only where the test runs in a UTF-8
    // locale.
    const Case cases[] = {{"utf-8 with a mark", "\xEF\xBB\xBF", 65001, true}, {"utf-8", "", 65001, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("large.html");
        writeBytes(file, c.mark + first);
        auto d = open(file);
        KyEditDocument &doc = *d->editDocument;
        ASSERT_EQ(doc.utf8Text(), first);
        KyEditView &e = doc.editor();
        // An unsaved edit, made so that the undo below must bring back the edited text and not
        // just what the file once held.
        e.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "edited ");
        ASSERT_TRUE(doc.isModified());
        writeBytes(file, c.mark + second);
        ASSERT_EQ(KyDocuments::reload(*d), 1);
        EXPECT_EQ(doc.utf8Text(), second);
        EXPECT_EQ(d->sourceCodePage, c.cp);
        EXPECT_EQ(d->sourceHadBom, c.bom);
        EXPECT_FALSE(doc.isModified());
        // Counted from the first text, which has as many line breaks as the second, plus one for
        // the last line without one.
        EXPECT_EQ(doc.lineCount(), int64_t(first.count('\n')) + 1);
        // The file is unchanged since the reload.
        EXPECT_EQ(KyDocuments::hasFileTimeChangedEx(*d, fileinfoclass::CHANGE_CHECK_NOW), 0);
        e.SendScintilla(QsciScintillaBase::SCI_UNDO);
        EXPECT_EQ(doc.utf8Text(), "edited " + first);
        // Going forward again must give the complete new text, not just the last slice.
        e.SendScintilla(QsciScintillaBase::SCI_REDO);
        EXPECT_EQ(doc.utf8Text(), second);
    }
    // A file in the system code page: decoded into a buffer of its own, spent the same way.
    const QString file = path("latin.txt");
    // The single bytes for the accented letters are not valid UTF-8, so the file falls back to the
    // single-byte code page.
    QByteArray latin;
    while (latin.size() < (5 << 20))
        latin += "caf\xE9 na\xEFve\n";
    writeBytes(file, latin);
    auto d = open(file);
    const codepage_t latinPage = d->sourceCodePage; // the system code page, windows-1252
    ASSERT_NE(latinPage, 65001);
    latin.replace('a', 'o');
    writeBytes(file, latin);
    ASSERT_EQ(KyDocuments::reload(*d), 1);
    EXPECT_EQ(d->sourceCodePage, latinPage);
    // For the two accented letters used here Latin-1 and windows-1252 agree, so fromLatin1 gives
    // the expected text.
    EXPECT_EQ(d->editDocument->text(), QString::fromLatin1(latin));
}

// A big document's reload is no undo step: holding the old text and a copy
// of the new one would cost the document twice over.  The edits made before
// it go with it.  The text is ASCII in the locale's code page, decoded over
// the file's own bytes.
TEST_F(Files, ABigReloadLetsTheOldTextGo)
{
    QByteArray first;
    // The 9 MiB text of the test before still keeps its undo step and this one of 17 MiB must not,
    // so the size where that changes lies between them.
    while (first.size() < (17 << 20))
        first += "<p class=x>plain words, a link and some more</p>\n";
    QByteArray second = first;
    second.replace('a', 'e');
    const QString file = path("big.html");
    writeBytes(file, first);
    auto d = open(file);
    KyEditDocument &doc = *d->editDocument;
    // Makes sure the text took the path of the locale's code page, as UTF-8 would test another
    // one.
    ASSERT_NE(d->sourceCodePage, 65001);
    KyEditView &e = doc.editor();
    e.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "edited ");
    // There has to be something to undo first, or the 0 at the end would prove nothing.
    ASSERT_EQ(e.SendScintilla(QsciScintillaBase::SCI_CANUNDO), 1);
    writeBytes(file, second);
    ASSERT_EQ(KyDocuments::reload(*d), 1);
    // A plain comparison, because EXPECT_EQ would print both texts of 17 MiB on failure.
    EXPECT_TRUE(doc.utf8Text() == second);
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(e.SendScintilla(QsciScintillaBase::SCI_CANUNDO), 0);
}

TEST_F(Files, CopiesTakeFreeNames)
{
    auto d = std::make_unique<fileinfoclass>();
    KyEdit::addLine(d->editDocument, u"<p>\u00e9</p>");
    // No path is given, so the save picks a name itself and leaves it in previewCopyPath.
    ASSERT_EQ(KyDocuments::saveToFileEx(*d, nullptr, -1, false, fileinfoclass::SAVE_COPY_PREVIEW), 0);
    const QString first = toQString(d->previewCopyPath);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("~qvl_wb_")));
    EXPECT_EQ(readBytes(first), QByteArray("\xEF\xBB\xBF<p>\xC3\xA9</p>")); // UTF-8 with a mark
    QFile blocker(first);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // the name is taken again by someone else
    blocker.close();
    // The record forgets its first copy. The next save must then choose a name again, finds the
    // first one taken and adds a number, and the first file is left for the test to remove.
    d->previewCopyPath.reset();
    ASSERT_EQ(KyDocuments::saveToFileEx(*d, nullptr, -1, false, fileinfoclass::SAVE_COPY_PREVIEW), 0);
    EXPECT_TRUE(QFileInfo(toQString(d->previewCopyPath)).fileName().startsWith(QStringLiteral("~qvl_wb1_")));
    const QString second = toQString(d->previewCopyPath);
    // A copy to a given path needs a path; with null it is refused with -3.
    EXPECT_EQ(KyDocuments::saveToFileEx(*d, nullptr, -1, false, fileinfoclass::SAVE_COPY_TO_PATH), -3);
    d.reset();
    EXPECT_FALSE(QFile::exists(second)); // the record deletes its copies
    QFile::remove(first);
}
