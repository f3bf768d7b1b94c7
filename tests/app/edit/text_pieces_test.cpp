// A document's text written a slice at a time (KyEdit::textPieces into
// FileStore::writePieces) gives the bytes of the whole text written at once,
// in every encoding, with and without a byte-order mark, wherever the slices
// fall: inside a character of two, three or four UTF-8 bytes (a surrogate
// pair in UTF-16), between CR and LF, inside a line.  Line ends are kept, or
// made the one line end given; errors name the line and column of the whole
// text; a write that fails leaves the old file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "app/edit/KyEdit.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "edit_test_support.h"

namespace {

class TextPieces : public ::testing::Test {
protected:
    void SetUp() override
    {
        editTestApp();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;

    void setText(KyEditDocument &doc, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        doc.setUtf8Text(utf8.constData(), size_t(utf8.size()), false);
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // The whole text written at once, as one piece of one line.
    QByteArray reference(const QString &text, codepage_t cp, bool mark, flags_t flags)
    {
        const QString path = dir.filePath(QStringLiteral("reference"));
        FileStore lines;
        auto line = std::make_unique<StrStore>();
        line->setStringAndStringLength(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
        lines.add(line.release());
        EXPECT_EQ(
            lines.writeFileEx(fromQString(path).c_str(), cp, mark ? 1 : 0, u"", flags | FileStore::WriteNoFinalLineEnd),
            0);
        return bytesOf(path);
    }
    QByteArray pieces(KyEditDocument &doc, bool keepEnds, size_t slice, codepage_t cp, bool mark,
                      const char16_t *lineEnd, flags_t flags)
    {
        const QString path = dir.filePath(QStringLiteral("pieces"));
        FileStore writer;
        const int r = writer.writePieces(fromQString(path).c_str(), cp, mark, lineEnd,
                                         flags | FileStore::WriteNoFinalLineEnd,
                                         KyEdit::textPieces(&doc, keepEnds, slice));
        EXPECT_EQ(r, 0) << (writer.error && writer.error->text ? toQString(*writer.error->text).toStdString() : "");
        return bytesOf(path);
    }
};

// é (2 bytes), € and 漢 (3), 😀 (4 bytes, a surrogate pair), CR LF, lone CRs
// and LFs, an empty line, a line longer than the small slices, a CR at the end.
const QString kText = QString::fromUtf16(u"caf\u00e9 \u20ac\r\n\u6f22\U0001F600x\r\rb\n\n"
                                         u"a line longer than a slice \U0001F600\u00e9\u6f22 end\r\nlast\r");

TEST_F(TextPieces, EveryEncodingAndSliceGivesTheWholeTextsBytes)
{
    KyEditDocument doc;
    setText(doc, kText);
    // The ends made one: what the writer joins the lines with.
    QString joined = kText;
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString crlf = QString(joined).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const codepage_t pages[] = {65001, 1200, 1201, 12000, 12001, 1252, 932, 28591};
    for (codepage_t cp : pages) {
        // Pages without some of the characters write their default character.
        const flags_t flags = FileStore::isUnicodeCodePage(cp) || cp == 12000 || cp == 12001
                                  ? 0
                                  : FileStore::WriteSubstitute;
        for (bool mark : {false, true}) {
            const QByteArray asIs = reference(kText, cp, mark, flags), made = reference(crlf, cp, mark, flags);
            ASSERT_FALSE(asIs.isEmpty());
            for (size_t slice : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(7), size_t(11),
                                 size_t(64), KyEdit::kTextSliceBytes}) {
                SCOPED_TRACE(testing::Message() << "code page " << cp << ", mark " << mark << ", slice " << slice);
                EXPECT_EQ(pieces(doc, true, slice, cp, mark, u"", flags), asIs);
                EXPECT_EQ(pieces(doc, false, slice, cp, mark, u"\r\n", flags), made);
            }
        }
    }
}

TEST_F(TextPieces, EmptyTextsAndTextsEndingWithABreak)
{
    struct Case {
        const char16_t *text;
        const char *keptEnds, *madeLf;
    };
    const Case cases[] = {
        {u"", "", ""}, {u"\r\n", "\r\n", "\n"}, {u"x\r", "x\r", "x\n"}, {u"x\n\n", "x\n\n", "x\n\n"}, {u"x", "x", "x"},
    };
    for (const Case &c : cases) {
        KyEditDocument doc;
        setText(doc, QString::fromUtf16(c.text));
        for (size_t slice : {size_t(1), size_t(2), KyEdit::kTextSliceBytes}) {
            SCOPED_TRACE(testing::Message()
                         << QString::fromUtf16(c.text).toUtf8().toHex().constData() << ", slice " << slice);
            EXPECT_EQ(pieces(doc, true, slice, 65001, false, u"", 0), QByteArray(c.keptEnds));
            EXPECT_EQ(pieces(doc, false, slice, 65001, false, u"\n", 0), QByteArray(c.madeLf));
            // A mark alone for an empty text.
            if (!*c.text) {
                EXPECT_EQ(pieces(doc, true, slice, 65001, true, u"", 0), QByteArray("\xEF\xBB\xBF"));
            }
        }
    }
}

TEST_F(TextPieces, AnUnwritableCharacterIsPlacedInTheWholeTextAndTheOldFileStays)
{
    KyEditDocument doc;
    // Line 3, column 5, behind slices that part the line.
    setText(doc, QString::fromUtf16(u"ab\r\nc\nxyzw\u6f22 tail\n"));
    const QString path = dir.filePath(QStringLiteral("kept.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    for (bool keepEnds : {true, false}) {
        for (size_t slice : {size_t(1), size_t(3), KyEdit::kTextSliceBytes}) {
            SCOPED_TRACE(testing::Message() << "keep ends " << keepEnds << ", slice " << slice);
            FileStore writer;
            EXPECT_EQ(writer.writePieces(fromQString(path).c_str(), 1252, false, keepEnds ? u"" : u"\r\n", 0,
                                         KyEdit::textPieces(&doc, keepEnds, slice)),
                      -1);
            ASSERT_TRUE(writer.error && writer.error->text);
            EXPECT_EQ(writer.error->number, FileStore::ErrorCannotConvert);
            EXPECT_EQ(toQString(*writer.error->text),
                      QStringLiteral("line 3, column 5: the character U+6F22 cannot be written in code page 1252"));
            EXPECT_EQ(bytesOf(path), QByteArray("old"));
        }
    }
    // A text that cannot be read halfway: nothing replaces the file, and no
    // temporary file is left beside it.
    int calls = 0;
    const FileStore::PieceSource whole = KyEdit::textPieces(&doc, true, 2);
    FileStore writer;
    EXPECT_EQ(writer.writePieces(
                  fromQString(path).c_str(), 65001, false, u"", 0,
                  [&](FileStore &lines, FileStore::Piece &shape) { return ++calls < 3 && whole(lines, shape); }),
              -1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(bytesOf(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.txt")});
}

} // namespace
