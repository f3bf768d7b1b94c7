// Counts from a document's start through marks: QScintilla's own change
// handler reaches this program's SendScintilla, and every answer equals the
// library's walk, on awkward texts, with marks at every spacing, and across
// edits.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QByteArray>

#include <random>
#include <string>
#include <vector>

#include "app/edit/KySciCounts.h"
#include "edit_test_support.h"

namespace {

using Sci = QsciScintillaBase;

// Compares character counts answered from marks along the text with the walk Scintilla does
// itself. setBytes gives an editor exact bytes; each check then asks KySciCounts or SendScintilla
// for an answer and KySciCounts::sendToLibrary for the expected value. The mark spacing and the
// markAnswers counter belong to the whole program, not to one editor, so a test that changes the
// spacing has to leave the usual value behind.
void setBytes(QsciScintilla &e, const QByteArray &bytes)
{
    e.SendScintilla(Sci::SCI_CLEARALL);
    e.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
}

long length(const QsciScintilla &e) { return e.SendScintilla(Sci::SCI_GETLENGTH); }

// Both counts at every position and count around the text, against the library.
void expectLibraryAnswers(const QsciScintilla &e)
{
    const long len = length(e);
    // p serves as a byte position in the first check and as a number of characters in the second.
    // A character takes at least one byte, so len + 2 is past the end in both senses, and -2 and
    // -1 try values before the start.
    for (long p = -2; p <= len + 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(KySciCounts::charactersBefore(e, p), KySciCounts::sendToLibrary(e, Sci::SCI_COUNTCHARACTERS, 0, p));
        EXPECT_EQ(KySciCounts::positionAfter(e, p), KySciCounts::sendToLibrary(e, Sci::SCI_POSITIONRELATIVE, 0, p));
    }
}

QByteArray bigText()
{
    QByteArray t;
    // One round is 23 bytes, so the loop stops after 870 rounds at 20010 bytes, with a whole line
    // at the end. Characters of several bytes in each line keep byte positions and character
    // counts apart.
    while (t.size() < 20000)
        t += "<p>caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80</p>\r\n";
    return t;
}

TEST(SciCounts, TheLibrarysChangeHandlerIsAnsweredHere)
{
    editTestApp();
    QsciScintilla e;
    e.setUtf8(true);
    setBytes(e, bigText());
    uint64_t before = KySciCounts::markAnswers();
    e.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(length(e) - 100), "x");
    // How many counts the handler asks for is left open, so the counter only has to rise. It is
    // read again before the deletion, so each kind of change must raise it by itself.
    EXPECT_GT(KySciCounts::markAnswers(), before);
    before = KySciCounts::markAnswers();
    e.SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(length(e) - 100), 1L);
    EXPECT_GT(KySciCounts::markAnswers(), before);
    // Near the start, and in a small document, the library's short walk answers.
    before = KySciCounts::markAnswers();
    e.SendScintilla(Sci::SCI_INSERTTEXT, 10UL, "x");
    QsciScintilla small;
    small.setUtf8(true);
    setBytes(small, "<p>a</p>\n");
    EXPECT_EQ(small.SendScintilla(Sci::SCI_COUNTCHARACTERS, 0UL, 100000L), 9);
    EXPECT_EQ(KySciCounts::markAnswers(), before);
}

TEST(SciCounts, AnswersEqualTheLibrarysOnAwkwardTexts)
{
    editTestApp();
    struct Case {
        const char *name;
        QByteArray bytes;
        bool utf8;
    };
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"ascii", "ab\ncd", true},
        {"line ends", "a\r\nb\r\n\r\nc\rd\n\n\r", true},
        {"two, three and four bytes", "\xc3\xa9x\xe2\x82\xac\n\xf0\x9f\x98\x80y\xf0\x9f\x98\x80", true},
        {"stray trail bytes", "a\x80\x80z\n\xbf", true},
        {"cut sequences", "\xc3z\xe2\x82\n\xf0\x9f\x98\r\n\xe2", true},
        {"overlong, surrogate, too high", "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf8\x88\x80\x80\x80\xff.", true},
        {"ends inside a character", "line\n\xf0\x9f\x98", true},
        {"ends in CR", "\xc3\xa9\r", true},
        {"lines of line ends", "\n\n\r\r\n\r\n", true},
        {"non-characters", "\xef\xbf\xbe\xef\xbf\xbfz\xef\xb7\x90\xf0\x9f\xbf\xbe\xf4\x8f\xbf\xbf.", true},
        {"not UTF-8", "a\r\nb\xc3\xa9\xff\n", false},
    };
    QsciScintilla e;
    const long usual = KySciCounts::setMarkSpacing(1);
    // The usual spacing comes last, so the loop itself puts it back and no reset follows. In
    // another order, later tests would run with a different spacing.
    for (long spacing : {1L, 2L, 3L, usual}) {
        KySciCounts::setMarkSpacing(spacing);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", marks every " << spacing);
            e.setUtf8(c.utf8);
            // Repeating the bytes makes the end of a case meet its own start, and the last copy
            // puts the same ending at the end of the text. In "cut sequences" the final \xe2 is
            // thus followed by \xc3, then by the tag, then by nothing. The empty case becomes a
            // text of three bytes.
            setBytes(e, c.bytes + c.bytes + "<p>" + c.bytes);
            expectLibraryAnswers(e);
        }
    }
}

// Edits that split and join line ends and characters, each followed by a
// check, also from inside Scintilla's change notification (where the
// library's handler asks), and through SendScintilla on a text past the
// walking limit; dense marks, then sparse ones read eight bytes at a time.
TEST(SciCounts, AnswersStayEqualAcrossEdits)
{
    editTestApp();
    // Some pieces are halves: \xc3 and \xa9 make one character when they land side by side, as do
    // \xf0\x9f and \x98\x80. The 300 letters are longer than either spacing used below, so one
    // insertion covers the distance of several marks.
    const std::vector<std::string> pieces = {"\r",
                                             "\n",
                                             "\r\n",
                                             "x",
                                             "\xc3",
                                             "\xa9",
                                             "\xf0\x9f",
                                             "\x98\x80",
                                             "\xe6\xbc\xa2",
                                             "\n\xc3\xa9\r",
                                             std::string(300, 'q')};
    const long usual = KySciCounts::setMarkSpacing(1);
    for (long spacing : {5L, 64L}) {
        SCOPED_TRACE(spacing);
        KySciCounts::setMarkSpacing(spacing);
        QsciScintilla e;
        e.setUtf8(true);
        QByteArray start;
        for (int i = 0; i < 400; ++i)
            start += "ab\xc3\xa9\r\n\xf0\x9f\x98\x80\n"; // 12 bytes a line, to 4800
        setBytes(e, start);
        int inNotification = 0;
        QObject::connect(&e, &Sci::SCN_MODIFIED, &e,
                         [&](int position, int type, const char *, int, int, int, int, int, int, int) {
                             if (!(type & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT))) return;
                             ++inNotification;
                             EXPECT_EQ(KySciCounts::charactersBefore(e, position),
                                       KySciCounts::sendToLibrary(e, Sci::SCI_COUNTCHARACTERS, 0, position));
                         });
        // The fixed seed repeats the same draws on each run and for each spacing. HasFailure looks
        // at the whole test, so after a failure at spacing 5 the loop for 64 makes no edits and
        // inNotification stays 0.
        std::mt19937 random(20260415);
        for (int edit = 0; edit < 300 && !HasFailure(); ++edit) {
            SCOPED_TRACE(edit);
            const long len = length(e);
            // The + 1 lets an edit fall at the very end and keeps the divisor above zero when the
            // text is empty.
            const long at = long(random() % unsigned(len + 1));
            if (random() % 3 == 0 && at < len) {
                // The length is cut to what is left: with len 10, at 8 and a draw of 5 bytes, n is
                // 2. Characters are not respected, so half of one can remain.
                const long n = qMin(long(1 + random() % 5), len - at);
                e.SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(at), n);
            } else if (random() % 8 == 0) {
                e.undo();
            } else {
                const std::string &p = pieces[random() % pieces.size()];
                e.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(at), p.c_str());
            }
            const long now = length(e);
            for (long p : {long(random() % unsigned(now + 1)), now - 1, now, now + 1}) {
                SCOPED_TRACE(p);
                const long count = KySciCounts::sendToLibrary(e, Sci::SCI_COUNTCHARACTERS, 0, p);
                EXPECT_EQ(e.SendScintilla(Sci::SCI_COUNTCHARACTERS, 0UL, p), count);
                EXPECT_EQ(e.SendScintilla(Sci::SCI_POSITIONRELATIVE, 0UL, p),
                          KySciCounts::sendToLibrary(e, Sci::SCI_POSITIONRELATIVE, 0, p));
                EXPECT_EQ(e.SendScintilla(Sci::SCI_POSITIONRELATIVE, 0UL, count),
                          KySciCounts::sendToLibrary(e, Sci::SCI_POSITIONRELATIVE, 0, count));
            }
        }
        // Without this, the checks inside the lambda could pass by never running.
        EXPECT_GT(inNotification, 0);
        expectLibraryAnswers(e);
    }
    KySciCounts::setMarkSpacing(usual);
}

// A document shown by two editors: what one changes, the other's answers
// follow, also while an editor hears only the "before" forms of changes
// (a run of quiet edits) or none at all.
TEST(SciCounts, ChangesThroughAnotherEditorAreHeard)
{
    editTestApp();
    const long usual = KySciCounts::setMarkSpacing(16);
    QsciScintilla a, b;
    a.setUtf8(true);
    setBytes(a, bigText());
    b.SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, a.SendScintilla(Sci::SCI_GETDOCPOINTER));
    const auto expectSame = [&](const char *after) {
        SCOPED_TRACE(after);
        // These places lie behind the edits at 100 and 10, so a mark that missed a change gives a
        // wrong answer here. The length is asked anew on each call because the edits move the end.
        for (long p : {5000L, 12000L, length(a) - 3}) {
            EXPECT_EQ(a.SendScintilla(Sci::SCI_COUNTCHARACTERS, 0UL, p),
                      KySciCounts::sendToLibrary(a, Sci::SCI_COUNTCHARACTERS, 0, p));
            EXPECT_EQ(a.SendScintilla(Sci::SCI_POSITIONRELATIVE, 0UL, p),
                      KySciCounts::sendToLibrary(a, Sci::SCI_POSITIONRELATIVE, 0, p));
        }
    };
    expectSame("the first answers");
    // Four characters in 16 bytes: no stretch of the text holds as few.
    const char *emoji = "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80";
    b.SendScintilla(Sci::SCI_INSERTTEXT, 100UL, emoji);
    expectSame("an insertion through the other editor");
    const long everything = a.SendScintilla(Sci::SCI_GETMODEVENTMASK);
    for (QsciScintilla *e : {&a, &b})
        e->SendScintilla(Sci::SCI_SETMODEVENTMASK,
                         static_cast<unsigned long>(Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE));
    // Takes out exactly the 16 bytes put in at 100, with both editors told only before the
    // deletion.
    b.SendScintilla(Sci::SCI_DELETERANGE, 100UL, 16L);
    expectSame("a quiet deletion");
    for (QsciScintilla *e : {&a, &b})
        e->SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    b.SendScintilla(Sci::SCI_INSERTTEXT, 10UL, emoji);
    expectSame("an unheard insertion");
    for (QsciScintilla *e : {&a, &b})
        e->SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(everything));
    // No edit happens in between: the answers have to hold once notifications return after a
    // change neither editor was told of.
    expectSame("hearing again");
    KySciCounts::setMarkSpacing(usual);
}

} // namespace
