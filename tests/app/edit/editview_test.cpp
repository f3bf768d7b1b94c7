// Views and documents over QScintilla: UTF-16 offsets against a QString model
// of the same text, documents no view shows, nested updates, replacing every
// line, line marks and read-only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditRuler.h"
#include "app/edit/KyWordWrap.h"
#include "base/text/FileStore.h"
#include "edit_test_support.h"
#include <Qsci/qscilexerhtml.h>

namespace {

using Sci = QsciScintillaBase;

TEST(EditView, OffsetsMatchTheUtf16ModelOnEveryOffset)
{
    ShownView s;
    const TextModel m(mixedModelText());
    s.view->setText(m.text);
    KyEditView &v = *s.view;
    ASSERT_EQ(v.characterCount(), m.text.size());
    // Second round: an edit left Scintilla's buffer gap inside line 1.
    for (int round = 0; round < 2; ++round)
        for (qsizetype o = 0; o <= m.text.size(); ++o) {
            if (o == 0 && round == 1) {
                const long at = long(v.positionFromOffset(m.starts[1] + 3));
                v.SendScintilla(Sci::SCI_INSERTTEXT, (unsigned long)at, "x");
                v.SendScintilla(Sci::SCI_DELETERANGE, (unsigned long)at, 1L);
                ASSERT_EQ(v.SendScintilla(Sci::SCI_GETGAPPOSITION), at);
            }
            if (m.insideSurrogatePair(o)) continue;
            SCOPED_TRACE(o);
            const int64_t pos = v.positionFromOffset(o);
            EXPECT_EQ(pos, m.text.left(o).toUtf8().size());
            EXPECT_EQ(v.offsetFromPosition(pos), o);
            const int line = m.lineOf(o);
            EXPECT_EQ(v.lineFromOffset(o), line);
            EXPECT_EQ(v.lineStartOffset(line), m.starts[size_t(line)]);
            EXPECT_EQ(v.lineEndOffset(line), m.lineEnd(line));
        }
    for (int line = 0; line < int(m.starts.size()); ++line)
        EXPECT_EQ(s.doc->lineText(line), m.text.mid(m.starts[size_t(line)], m.lineEnd(line) - m.starts[size_t(line)]));
}

// Many conversions make the document keep a copy of its line starts; every
// kind of change, made through any view, must leave the answers right.
TEST(EditView, OffsetsStayRightAcrossEditsAfterManyConversions)
{
    ShownView s;
    KyEditView second;
    second.setEditDocument(s.doc.get());
    QString text;
    for (int i = 0; i < 30; ++i)
        text += mixedModelText() + QLatin1Char('\n');
    s.view->setText(text);
    KyEditView &v = *s.view;
    const auto checkEveryOffset = [&](const char *after) {
        const TextModel m(s.doc->text());
        // The first pass makes the copy on the way, the second reads it.
        for (int pass = 0; pass < 2; ++pass)
            for (qsizetype o = 0; o <= m.text.size(); ++o) {
                if (m.insideSurrogatePair(o)) continue;
                ASSERT_EQ(v.positionFromOffset(o), m.text.left(o).toUtf8().size()) << after << ", offset " << o;
            }
    };
    const auto at = [&](KyEditView &e, int64_t offset) { return (unsigned long)e.positionFromOffset(offset); };
    const struct {
        const char *name;
        std::function<void()> edit;
    } edits[] = {
        {"an insertion", [&] { v.SendScintilla(Sci::SCI_INSERTTEXT, at(v, 40), "\xC3\xA9\n\xF0\x9F\x98\x80"); }},
        {"a deletion through the other view", [&] { second.SendScintilla(Sci::SCI_DELETERANGE, at(second, 20), 30L); }},
        {"undo", [&] { v.SendScintilla(Sci::SCI_UNDO); }},
        {"redo", [&] { second.SendScintilla(Sci::SCI_REDO); }},
        {"a change reported only before it is made",
         [&] {
             // As a quiet run of changes sets the views' event masks.
             const long mask = Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE;
             const long old = v.SendScintilla(Sci::SCI_GETMODEVENTMASK);
             for (KyEditView *e : {&v, &second})
                 e->SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)mask);
             v.SendScintilla(Sci::SCI_INSERTTEXT, at(v, 7), "x\n\xE6\xBC\xA2");
             for (KyEditView *e : {&v, &second})
                 e->SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)old);
         }},
        {"replacing every line",
         [&] {
             FileStore lines;
             for (int i = 0; i < 100; ++i)
                 lines.addLine(StrStore(i % 3 ? u"plain line" : u"\u00e9t\u00e9 \U0001F600"));
             KyEdit::set(s.doc.get(), lines);
         }},
    };
    checkEveryOffset("setting the text");
    for (const auto &e : edits) {
        e.edit();
        checkEveryOffset(e.name);
    }
    second.setEditDocument(nullptr);
}

TEST(EditView, CaretPointsAndOffsetsInsideLineBreaks)
{
    ShownView s;
    const TextModel m(mixedModelText());
    s.view->setText(m.text);
    for (qsizetype o = 0; o <= m.text.size(); ++o) {
        if (m.insideSurrogatePair(o)) continue;
        SCOPED_TRACE(o);
        // Between CR and LF the offset moves on to the next line's start.
        const bool insideBreak = o > 0 && m.text[o - 1] == QLatin1Char('\r') && o < m.text.size() &&
                                 m.text[o] == QLatin1Char('\n');
        const qsizetype want = insideBreak ? o + 1 : o;
        int64_t good = -1;
        EXPECT_EQ(KyEdit::isCursorOffsetGood(s.doc.get(), o, &good), !insideBreak);
        EXPECT_EQ(good, want);
        ASSERT_TRUE(KyEdit::setCursorOffset(s.view.get(), o, 0));
        const int line = m.lineOf(want);
        EXPECT_EQ(KyEdit::getCursorTPoint(s.view.get()), QPoint(int(want - m.starts[size_t(line)]), line));
        EXPECT_EQ(KyEdit::getPLine(s.view.get()), line);
        EXPECT_EQ(KyEdit::getCursorLineNumber(s.view.get()), line);
    }
    EXPECT_FALSE(KyEdit::setCursorOffset(s.view.get(), m.text.size() + 1, 0));
    EXPECT_FALSE(KyEdit::setCursorOffset(s.view.get(), -1, 0));
}

// Scintilla's own UTF-16 line index goes wrong when a change parts or joins
// the two halves of a CR LF pair; the document notices such changes and has
// the index made again before the next conversion.
TEST(EditView, LineStartsStayRightWhenAChangePartsOrJoinsCrLf)
{
    ShownView s;
    KyEditView &v = *s.view;
    const long beforeOnly = Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE;
    const struct {
        const char *text;
        bool insert;
        long at;
        const char *inserted; // or the deleted length as digits
        long mask;            // 0: the views' own
    } cases[] = {
        {"ab\r\ncd\r\nef", false, 3, "2", 0},                // the LF and one more go
        {"ab\r\ncd\r\nef", false, 3, "1", 0},                // the LF alone goes
        {"ab\r\ncd\r\nef", false, 2, "1", 0},                // the CR alone goes
        {"ab\r\n\xC3\xA9\r\nef", false, 3, "3", 0},          // with a two-byte character
        {"ab\r\ncd\r\nef", true, 3, "x", 0},                 // text between CR and LF
        {"ab\r\ncd\r\nef", true, 3, "x", beforeOnly},        // the same, told only before
        {"ab\rcd\r\nef", true, 3, "\n", 0},                  // an LF after a lone CR
        {"ab\ncd\r\nef", true, 2, "\r", 0},                  // a CR before a lone LF
        {"ab\rcd\r\nef", true, 3, "\nx", beforeOnly},        // an LF after a lone CR, told only before
        {"ab\ncd\r\nef", true, 2, "x\r", beforeOnly},        // a CR before a lone LF, told only before
        {"ab\rx\ncd", false, 3, "1", 0},                     // the text between goes
        {"ab\rx\ncd", false, 3, "1", beforeOnly},            // the same, told only before
        {"\xF0\x9F\x98\x80\r\n\r\n\r\nz", false, 5, "3", 0}, // LF CR LF go
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << (c.insert ? " + " : " - ") << c.at << " " << c.inserted);
        v.SendScintilla(Sci::SCI_SETTEXT, 0UL, c.text);
        v.SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
        // Conversions first, so that any copy of the starts exists too.
        for (int64_t o = 0; o < 200; ++o)
            v.positionFromOffset(o % (QString::fromUtf8(c.text).size() + 1));
        const long old = v.SendScintilla(Sci::SCI_GETMODEVENTMASK);
        if (c.mask) v.SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)c.mask);
        if (c.insert)
            v.SendScintilla(Sci::SCI_INSERTTEXT, (unsigned long)c.at, c.inserted);
        else
            v.SendScintilla(Sci::SCI_DELETERANGE, (unsigned long)c.at, std::atol(c.inserted));
        if (c.mask) v.SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)old);
        for (int round = 0; round < 3; ++round) {
            // Then undone and done again.
            if (round == 1) v.SendScintilla(Sci::SCI_UNDO);
            if (round == 2) v.SendScintilla(Sci::SCI_REDO);
            QByteArray bytes(int(v.SendScintilla(Sci::SCI_GETLENGTH)) + 1, '\0');
            v.SendScintilla(Sci::SCI_GETTEXT, (unsigned long)bytes.size(), bytes.data());
            bytes.chop(1);
            const long lines = v.SendScintilla(Sci::SCI_GETLINECOUNT);
            for (long line = 0; line <= lines; ++line) {
                const long start = line < lines ? v.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line)
                                                : long(bytes.size());
                const int64_t start16 = QString::fromUtf8(bytes.left(int(start))).size();
                EXPECT_EQ(v.lineStartOffset(line), start16) << "round " << round << ", line " << line;
                if (line < lines) {
                    EXPECT_EQ(v.lineFromOffset(start16), line) << "round " << round;
                    EXPECT_EQ(v.positionFromOffset(start16), start) << "round " << round;
                    EXPECT_EQ(v.offsetFromPosition(start), start16) << "round " << round;
                }
            }
        }
    }
}

TEST(EditView, DocumentWithoutViewWorksThroughTheHiddenEditor)
{
    editTestApp();
    KyEditDocument doc;
    EXPECT_EQ(doc.lineCount(), 0);
    KyEdit::addLine(&doc, u"");
    EXPECT_EQ(doc.lineCount(), 1);
    KyEdit::addLine(&doc, u"\u00e9t\u00e9");
    KyEdit::addLine(&doc, QStringLiteral("third"));
    KyEdit::addLine(&doc, static_cast<const KyStuff::StringBase *>(nullptr));
    KyEdit::addLine(&doc, static_cast<const char16_t *>(nullptr)); // nothing at all
    EXPECT_EQ(doc.text(), QString::fromUtf16(u"\n\u00e9t\u00e9\nthird\n"));
    EXPECT_EQ(KyEdit::getLineSegmentStart(&doc, 2), 5);
    EXPECT_EQ(KyEdit::getLineSegmentStart(&doc, doc.lineCount()), -1);
    EXPECT_EQ(KyEdit::getLineSegmentStart(&doc, -1), -1);
    EXPECT_EQ(KyEdit::getLineSegmentStart(nullptr, 0), -1);

    // Two documents share the hidden editor; each keeps its own text.
    KyEditDocument other;
    KyEdit::addLine(&other, u"other");
    EXPECT_EQ(doc.lineText(1), QString::fromUtf16(u"\u00e9t\u00e9"));
    EXPECT_EQ(other.text(), QStringLiteral("other"));

    // A view shows what was added without one.
    KyEditView view;
    view.setEditDocument(&doc);
    EXPECT_EQ(view.text(), doc.text());
    EXPECT_EQ(KyEdit::getSource(&view), &doc);
    view.setEditDocument(nullptr);
    EXPECT_EQ(KyEdit::getSource(&view), nullptr);
    EXPECT_TRUE(view.text().isEmpty());
}

TEST(EditView, NestedUpdatesInsertOnceAndRepaintAtTheOutermostEnd)
{
    ShownView s;
    KyEdit::addLine(s.doc.get(), u"first");
    int inserts = 0;
    QObject::connect(s.view.get(), &QsciScintillaBase::SCN_MODIFIED,
                     [&](int, int type, const char *, int, int, int, int, int, int, int) {
                         if (type & Sci::SC_MOD_INSERTTEXT) ++inserts;
                     });
    KyEdit::beginUpdate(static_cast<QObject *>(s.view.get()));
    KyEdit::beginUpdate(s.doc.get());
    EXPECT_FALSE(s.view->updatesEnabled());
    for (int i = 0; i < 3; ++i)
        KyEdit::addLine(s.doc.get(), QStringLiteral("line %1").arg(i));
    KyEdit::endUpdate(s.doc.get());
    EXPECT_FALSE(s.view->updatesEnabled());
    EXPECT_EQ(inserts, 0);
    KyEdit::endUpdate(static_cast<QObject *>(s.view.get()));
    EXPECT_TRUE(s.view->updatesEnabled());
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(s.doc->text(), QStringLiteral("first\nline 0\nline 1\nline 2"));
    KyEdit::endUpdate(s.doc.get()); // unpaired: nothing
    EXPECT_TRUE(s.view->updatesEnabled());

    // Reading inside an update sees the lines added so far.
    KyEdit::beginUpdate(s.doc.get());
    KyEdit::addLine(s.doc.get(), u"more");
    EXPECT_EQ(s.doc->lineCount(), 5);
    KyEdit::endUpdate(s.doc.get());
}

TEST(EditView, SetReplacesEveryLineAsOneUndoStep)
{
    ShownView s;
    s.view->setText(QStringLiteral("old text"));
    FileStore store;
    for (const char16_t *line : {u"caf\u00e9", u"", u"\U0001F600 end"})
        store.addLine(line);
    KyEdit::set(s.doc.get(), store);
    EXPECT_EQ(s.doc->text(), QString::fromUtf16(u"caf\u00e9\n\n\U0001F600 end"));
    EXPECT_EQ(s.doc->lineCount(), 3);
    // The UTF-16 line index is still kept, and counts the new text.
    EXPECT_NE(s.view->SendScintilla(QsciScintillaBase::SCI_GETLINECHARACTERINDEX) &
                  QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16,
              0);
    EXPECT_EQ(s.view->SendScintilla(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, 2UL,
                                    QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16),
              6);
    EXPECT_EQ(s.view->lineFromOffset(7), 2);
    ASSERT_TRUE(KyEdit::canUndo(s.view.get()));
    KyEdit::undo(s.view.get());
    EXPECT_EQ(s.doc->text(), QStringLiteral("old text"));
    EXPECT_TRUE(KyEdit::canRedo(s.view.get()));
    KyEdit::redo(s.view.get());
    EXPECT_EQ(s.doc->lineCount(), 3);

    KyEdit::set(s.doc.get(), FileStore());
    EXPECT_EQ(s.doc->lineCount(), 0);
}

// Undo and redo of a whole-text replacement (a text tool, a reload) leave the
// caret where it stood before the replacement, not at the end of the text.
TEST(EditView, UndoOfAWholeTextReplacementPutsTheCaretBack)
{
    ShownView s;
    s.view->setText(QStringLiteral("first line\nsecond line\nthird line\n"));
    KyEdit::setCursor(s.view.get(), 1, 4, 0);
    const long before = s.view->SendScintilla(Sci::SCI_GETCURRENTPOS);
    FileStore store;
    for (const char16_t *line : {u"FIRST LINE", u"SECOND LINE", u"THIRD LINE", u""})
        store.addLine(line);
    KyEdit::set(s.doc.get(), store);
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        if (undo)
            KyEdit::undo(s.view.get());
        else
            KyEdit::redo(s.view.get());
        QCoreApplication::processEvents();
        EXPECT_EQ(s.view->SendScintilla(Sci::SCI_GETCURRENTPOS), before);
    }
    EXPECT_EQ(s.doc->lineText(1), QStringLiteral("SECOND LINE"));
}

// Replacing the whole text is told to every view of the document as one
// deletion and one insertion, in the kinds each view's event mask asks for,
// and leaves the masks as they were.
TEST(EditView, SetTellsEachViewOneDeletionAndOneInsertion)
{
    ShownView s;
    s.view->setText(QStringLiteral("old\ntext"));
    KyEditView second;
    second.setEditDocument(s.doc.get());
    constexpr long kBeforeOnly = Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE;
    second.SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)kBeforeOnly);
    const long firstMask = s.view->SendScintilla(Sci::SCI_GETMODEVENTMASK);
    struct Heard {
        int type, length, lines;
    };
    std::vector<Heard> first, other;
    int textChanges = 0;
    const auto listen = [](KyEditView &v, std::vector<Heard> &into) {
        QObject::connect(&v, &QsciScintillaBase::SCN_MODIFIED,
                         [&into](int, int type, const char *, int length, int lines, int, int, int, int, int) {
                             constexpr int kText = Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT |
                                                   Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE;
                             if (type & kText) into.push_back({type & kText, length, lines});
                         });
    };
    listen(*s.view, first);
    listen(second, other);
    QObject::connect(s.view.get(), &QsciScintilla::textChanged, [&] { ++textChanges; });
    FileStore store;
    constexpr int kLines = 400000; // over 8 MB: the text goes in by several slices
    for (int i = 0; i < kLines; ++i)
        store.addLine(reinterpret_cast<const char16_t *>(QStringLiteral("line %1 caf\u00e9 \u6f22").arg(i).utf16()));
    KyEdit::set(s.doc.get(), store);

    const int newLength = int(s.view->SendScintilla(Sci::SCI_GETLENGTH));
    const std::vector<std::tuple<int, int, int>> expectFirst{{Sci::SC_MOD_BEFOREDELETE, 8, 0},
                                                             {Sci::SC_MOD_DELETETEXT, 8, -1},
                                                             {Sci::SC_MOD_BEFOREINSERT, newLength, 0},
                                                             {Sci::SC_MOD_INSERTTEXT, newLength, kLines - 1}};
    std::vector<std::tuple<int, int, int>> heard;
    for (const Heard &h : first)
        heard.emplace_back(h.type, h.length, h.lines);
    EXPECT_EQ(heard, expectFirst);
    heard.clear();
    for (const Heard &h : other)
        heard.emplace_back(h.type, h.length, h.lines);
    EXPECT_EQ(heard, (std::vector<std::tuple<int, int, int>>{expectFirst[0], expectFirst[2]}));
    EXPECT_EQ(textChanges, 2);
    EXPECT_EQ(s.view->SendScintilla(Sci::SCI_GETMODEVENTMASK), firstMask);
    EXPECT_EQ(second.SendScintilla(Sci::SCI_GETMODEVENTMASK), kBeforeOnly);
    EXPECT_EQ(s.view->lineFromOffset(s.view->characterCount()), kLines - 1);

    // Later edits are told as they happen.
    first.clear();
    s.view->SendScintilla(Sci::SCI_INSERTTEXT, 0UL, "x");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].type, Sci::SC_MOD_INSERTTEXT);
    second.setEditDocument(nullptr);
}

TEST(EditView, LineMarksMoveWithEditsAndReplaceTheirName)
{
    ShownView s;
    s.view->setText(QStringLiteral("a\nb\nc\nd"));
    s.doc->setLineMark(2, 3);
    EXPECT_EQ(KyEdit::getLineStyle(s.doc.get(), 2), 3);
    EXPECT_EQ(KyEdit::getLineStyle(s.doc.get(), 1), 0);
    s.view->SendScintilla(Sci::SCI_INSERTTEXT, 0UL, "new\n");
    EXPECT_EQ(KyEdit::getLineStyle(s.doc.get(), 3), 3);
    // "line2" is the mark set at line 2: setting it again replaces it.
    s.doc->setLineMark(2, 1);
    EXPECT_EQ(KyEdit::getLineStyle(s.doc.get(), 3), 0);
    EXPECT_EQ(KyEdit::getLineStyle(s.doc.get(), 2), 1);
    EXPECT_EQ(KyEdit::getLineStyle(nullptr, 2), 0);
}

TEST(EditView, ReadOnlyBelongsToTheDocumentAndLetsProgramWritesPass)
{
    ShownView s;
    s.doc->setReadOnly(true);
    EXPECT_TRUE(KyEdit::isReadOnly(s.view.get()));
    EXPECT_TRUE(KyEdit::isReadOnly(s.doc.get()));
    KyEdit::addLine(s.doc.get(), u"added");
    EXPECT_EQ(s.doc->text(), QStringLiteral("added"));
    s.view->SendScintilla(Sci::SCI_INSERTTEXT, 0UL, "typed"); // the user's way: refused
    EXPECT_EQ(s.doc->text(), QStringLiteral("added"));
    EXPECT_TRUE(KyEdit::isReadOnly(s.view.get()));

    KyEditView second;
    second.setEditDocument(s.doc.get());
    EXPECT_TRUE(second.isReadOnly());
    second.setReadOnly(false);
    EXPECT_FALSE(KyEdit::isReadOnly(s.doc.get()));
}

// A document shown in a wrapping view whose window is not on screen yet is
// wrapped from the view's first paint on (idle time before it would wrap
// text nobody sees); a wrap mode set meanwhile stands.
TEST(EditView, WrappingOfADocumentShownBeforeTheWindowIsOnScreenStartsAtTheFirstPaint)
{
    editTestApp();
    const QString longLine = QStringLiteral("word ").repeated(200);
    for (const bool turnedOff : {false, true}) {
        KyEditDocument doc;
        KyEdit::addLine(&doc, longLine);
        KyEditView view;
        view.resize(300, 200);
        KySetWordWrap(&view, true);
        view.show();
        const bool onScreen = view.windowHandle() && view.windowHandle()->isExposed();
        view.setEditDocument(&doc);
        if (!onScreen) {
            EXPECT_EQ(view.SendScintilla(Sci::SCI_GETWRAPMODE), Sci::SC_WRAP_NONE);
        }
        if (turnedOff) KySetWordWrap(&view, false);
        for (int i = 0; i < 400 && !view.windowHandle()->isExposed(); ++i) {
            QApplication::processEvents();
            QThread::msleep(5);
        }
        ASSERT_TRUE(view.windowHandle()->isExposed());
        QApplication::processEvents();
        const long mode = view.SendScintilla(Sci::SCI_GETWRAPMODE);
        EXPECT_EQ(mode, turnedOff ? Sci::SC_WRAP_NONE : Sci::SC_WRAP_WORD) << turnedOff;
        if (!turnedOff) {
            EXPECT_GT(view.SendScintilla(Sci::SCI_WRAPCOUNT, 0UL), 1) << "the long line is wrapped";
        }
    }
    // A view that is not shown gets its mode back at once.
    KyEditDocument doc;
    KyEdit::addLine(&doc, longLine);
    KyEditView hidden;
    KySetWordWrap(&hidden, true);
    hidden.setEditDocument(&doc);
    EXPECT_EQ(hidden.SendScintilla(Sci::SCI_GETWRAPMODE), Sci::SC_WRAP_WORD);
}

} // namespace

namespace {

void type(KyEditView &v, Qt::Key key, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&v, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&v, &release);
    QApplication::processEvents();
}

void typeText(KyEditView &v, const QString &text)
{
    for (QChar c : text)
        type(v, c == u' ' ? Qt::Key_Space : Qt::Key_X, QString(c));
}

} // namespace

// Blanks typed at a line's end go when the caret leaves the line (by an
// arrow key or Enter) unless they are kept; a line only passed over keeps
// its blanks, and so does a text set by the program.
TEST(EditView, BlanksTypedAtALineEndGoWhenTheCaretLeavesUnlessKept)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        ShownView s;
        KyEditView &v = *s.view;
        v.setKeepTrailingBlanks(keep);
        v.setText(QStringLiteral("abc  \nplain  \nlast"));
        v.setCursorPosition(0, 5);
        QApplication::processEvents();
        typeText(v, QStringLiteral("x  "));
        type(v, Qt::Key_Down);
        type(v, Qt::Key_Down);
        EXPECT_EQ(s.doc->lineText(0), keep ? QStringLiteral("abc  x  ") : QStringLiteral("abc  x"));
        EXPECT_EQ(s.doc->lineText(1), QStringLiteral("plain  "));

        v.setCursorPosition(2, 4);
        QApplication::processEvents();
        typeText(v, QStringLiteral("x  "));
        type(v, Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_EQ(s.doc->lineText(2), keep ? QStringLiteral("lastx  ") : QStringLiteral("lastx"));
        EXPECT_EQ(v.SendScintilla(Sci::SCI_GETLINECOUNT), 4);
    }
}

// The rulers take their room from the text area and follow the character
// width, the line height and scrolling.
TEST(EditView, RulersFollowTheFontAndScrolling)
{
    ShownView s;
    KyEditView &v = *s.view;
    QString text;
    for (int k = 0; k < 200; ++k)
        text += QStringLiteral("line %1 ").arg(k) + QString(300, u'x') + u'\n';
    v.setText(text);
    EXPECT_EQ(v.horizontalRuler(), nullptr);
    const QRect plain = v.viewport()->geometry();
    v.setRulers(true, true);
    QApplication::processEvents();
    KyEditRuler *h = v.horizontalRuler(), *vr = v.verticalRuler();
    ASSERT_TRUE(h && vr);
    EXPECT_TRUE(h->isVisible());
    EXPECT_EQ(v.viewport()->geometry().top(), plain.top() + h->breadth());
    EXPECT_EQ(v.viewport()->geometry().left(), plain.left() + vr->breadth());
    EXPECT_EQ(h->geometry().bottom() + 1, v.viewport()->geometry().top());

    // Ten columns are ten characters; the text starts after the margins.
    const long charWidth = v.SendScintilla(Sci::SCI_TEXTWIDTH, Sci::STYLE_DEFAULT, "0");
    EXPECT_EQ(h->tickPosition(10) - h->tickPosition(0), 10 * charWidth);
    const int start = h->tickPosition(0);
    v.SendScintilla(Sci::SCI_SETXOFFSET, 50UL);
    EXPECT_EQ(h->tickPosition(0), start - 50);
    QFont big = v.font();
    big.setPointSize(big.pointSize() * 2);
    v.setFont(big);
    EXPECT_GT(h->step(), charWidth);
    EXPECT_EQ(h->tickPosition(10) - h->tickPosition(0), 10 * h->step());

    // Lines: the first shown line sits at the top.
    EXPECT_EQ(vr->tickPosition(0), 0);
    v.SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, 20UL);
    EXPECT_EQ(vr->tickPosition(20), 0);
    EXPECT_EQ(vr->tickPosition(21), vr->step());
    EXPECT_EQ(vr->step(), v.SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));

    v.setRulers(false, false);
    EXPECT_EQ(v.horizontalRuler(), nullptr);
    EXPECT_EQ(v.viewport()->geometry(), plain);
}

// A line longer than the document's longest line to colour is coloured up to
// that length; the rest is drawn as plain text.  Shorter lines keep colours.
TEST(EditView, ColouringStopsAtTheLongestLineToColour)
{
    for (const int64_t limit : {int64_t(0), int64_t(40)}) {
        SCOPED_TRACE(limit);
        ShownView s;
        KyEditView &v = *s.view;
        auto *lexer = new QsciLexerHTML(&v);
        v.setLexer(lexer);
        s.doc->maxLineLengthToParse = limit;
        QString longLine;
        while (longLine.size() < 200)
            longLine += QStringLiteral("<b>x</b>");
        v.setText(QStringLiteral("<p>short</p>\n") + longLine + QStringLiteral("\n<i>after</i>\n"));
        v.viewport()->repaint();
        QApplication::processEvents();
        const long second = v.SendScintilla(Sci::SCI_POSITIONFROMLINE, 1UL);
        auto style = [&](long at) { return v.SendScintilla(Sci::SCI_GETSTYLEAT, (unsigned long)at); };
        EXPECT_NE(style(second + 1), 0) << "a tag before the limit";
        EXPECT_EQ(style(second + 161) == 0, limit > 0) << "a tag past it";
        EXPECT_NE(style(1), 0) << "the short line";
        v.setLexer(nullptr);
    }
}

// A jump to the end of a large text paints at once: the colouring of the
// lines before it goes on in idle time, and reaches the end.
TEST(EditView, ColouringALargeTextUpToAFarJumpGoesOnInIdleTime)
{
    ShownView s;
    KyEditView &v = *s.view;
    auto *lexer = new QsciLexerHTML(&v);
    v.setLexer(lexer);
    std::string text;
    while (text.size() < (16 << 20))
        text += "<p class=\"a\">some <b>text</b> here</p>\n";
    text += "<i>end</i>";
    s.doc->setUtf8Text(text.data(), text.size(), false);
    const long length = v.SendScintilla(Sci::SCI_GETLENGTH);
    v.SendScintilla(Sci::SCI_DOCUMENTEND);
    v.viewport()->repaint();
    EXPECT_LT(v.SendScintilla(Sci::SCI_GETENDSTYLED), length / 2) << "painted before the text was coloured";
    const long lastTag = length - 9; // the "i" of "<i>"
    QElapsedTimer waited;
    waited.start();
    while (v.SendScintilla(Sci::SCI_GETSTYLEAT, (unsigned long)lastTag) == 0 && waited.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_NE(v.SendScintilla(Sci::SCI_GETSTYLEAT, (unsigned long)lastTag), 0) << "the end is coloured in idle time";
    v.setLexer(nullptr);
}
