// The search engine on UTF-8 text: one table of literal and regular
// expression cases, replacement syntax, limits, and the view operations
// (positions checked in bytes and UTF-16 units, replace-all one undo step).
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <QCryptographicHash>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

#include <string>
#include <vector>

#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "base/text/TextBridge.h"
#include "editor/search/KySearchEngine.h"
#include "editor/search/KySearchOps.h"
#include "editor/typing/KyCommandDispatch.h"

// Exercises the search engine at three levels. Pattern tests compile a KySearchPattern and run it
// over plain byte strings, with helpers turning the spans into text to compare. View tests load a
// document, call the find and replace operations and check selection, text, marks and undo. Worker
// tests rerun replace-all with its pass held at a gate while the UI thread acts. The message
// presenter, hand-off threshold and pass gate are set through global calls and outlive a fixture,
// so whoever changes one has to put the old value back.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace KySearch;

QApplication *app()
{
    // QApplication keeps referring to argc and argv for its whole life, so they are static like
    // the object itself. Later calls return the same instance, since a process may hold only one.
    static int argc = 1;
    static char name[] = "search_engine_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}


// Every match as "start-end" byte pairs, or the replace-all result.
std::string allMatches(const char *text, const QString &search, unsigned options)
{
    KySearchPattern p;
    if (!p.compile(search, options)) return "error: " + p.errorText().toStdString();
    std::string out;
    const size_t n = strlen(text);
    const Status s = p.forEach(text, n, 0, n, [&](const Span &m) {
        out += (out.empty() ? "" : " ") + std::to_string(m.start) + "-" + std::to_string(m.end);
        return true;
    });
    // Spans gathered before the limit was hit are dropped, so a table row sees either a full list
    // or the single word.
    if (s == Status::LimitReached) return "limit";
    return out;
}

// Rebuilds the text as gap, replacement, gap. For "ab cd" with (\w)(\w) and $2\1, match 0-2 adds
// "ba" and sets done to 2; match 3-5 adds the gap " " and then "dc", giving "ba dc".
std::string replaced(const char *text, const QString &search, const QString &with, unsigned options)
{
    KySearchPattern p;
    if (!p.compile(search, options)) return "error";
    p.prepareReplacement(with);
    std::string out;
    size_t done = 0;
    const size_t n = strlen(text);
    p.forEach(text, n, 0, n, [&](const Span &m) {
        out.append(text + done, m.start - done);
        // Only the output and the subject are passed, not the span: the groups come from the
        // pattern's current match, so this has to run inside the callback.
        p.appendReplacement(out, text);
        done = m.end;
        return true;
    });
    // Copies what follows the last match up to the terminating null; with no match, done is still
    // 0 and the whole text comes back unchanged.
    out.append(text + done);
    return out;
}

// SUB carries the regular expression bit as well, so it stands alone in a table row. RE by itself
// leaves $1 and \n in the replacement as typed.
constexpr unsigned RE = SO_REGEXP, SUB = SO_REGEXP | SO_REGEXP_SUBSTITUTE, CASE = SO_CASE_SENSITIVE,
                   WORDS = SO_WHOLE_WORDS;

TEST(SearchEngine, MatchTable)
{
    struct Case {
        const char *text;
        const char16_t *search;
        unsigned options;
        // Offsets are bytes: "été" takes 2+1+2, so it spans 0-5 and the capital form after the
        // space 6-11. An empty string means no match. Where a hex escape is followed by "cat", the
        // literal is split, because c and a would otherwise be read as more hex digits.
        const char *matches;
    };
    // "é" is 2 bytes, "漢" 3, the emoji 4.
    const Case cases[] = {
        {"a.b a.b", u"a.b", 0, "0-3 4-7"},
        {"axb", u"a.b", 0, ""}, // literal: '.' is a dot
        {"axb", u"a.b", RE, "0-3"},
        {"\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89", u"\u00e9t\u00e9", 0, "0-5 6-11"}, // É/é fold
        {"\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89", u"\u00e9t\u00e9", CASE, "0-5"},
        {"cat catalog \xe6\xbc\xa2"
         "cat",
         u"cat", WORDS, "0-3"}, // CJK is a word character
        {"cat-cat", u"cat", WORDS | RE, "0-3 4-7"},
        {"one\r\ntwo\nthree\rfour", u"^\\w+$", RE, "0-3 5-8 9-14 15-19"}, // every line end kind
        {"ab\r\ncd", u"b\\r?\\nc", RE, "1-5"},                            // spans lines
        {"\xf0\x9f\x98\x80x", u"x*", RE, "0-0 4-5 5-5"},                  // empty matches advance a character
        {"(a", u"(a", 0, "0-2"},                                          // literal brackets
        {"(a", u"(a", RE, "error: missing closing parenthesis"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"(a+)+$", RE, "limit"},
        {"x\xff\xfex", u"x", 0, "0-1 3-4"}, // invalid UTF-8 is passed over
    };
    for (const Case &c : cases)
        EXPECT_EQ(allMatches(c.text, toQString(c.search), c.options), c.matches)
            << c.text << " / " << toQString(c.search).toStdString();
}

TEST(SearchEngine, ReplacementSyntax)
{
    struct Case {
        const char *text;
        const char16_t *search, *with;
        unsigned options;
        const char *result;
    };
    // Group numbers take two digits where they can: $11 gives k and $10 gives j, while the braces
    // in ${1}0 end the number early and give "a0".
    const Case cases[] = {
        {"ab cd", u"(\\w)(\\w)", u"$2\\1", SUB, "ba dc"},
        {"ab", u"(?<x>a)(?<y>b)", u"${y}${x}", SUB, "ba"},
        {"ab", u"a", u"[$&]$$\\\\", SUB, "[a]$\\b"},
        {"a b", u" ", u"\\n\\t\\r", SUB, "a\n\t\rb"},
        {"ab", u"(a)", u"$1\\n", RE, "$1\\nb"}, // without substitution: literal
        {"ab", u"a", u"$1", 0, "$1b"},
        {"abcdefghijk", u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", u"$11-$10-${1}0", SUB, "k-j-a0"},
        {"\xc3\xa9"
         "a",
         u"(\u00e9)", u"<$1>", SUB, "<\xc3\xa9>a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replaced(c.text, toQString(c.search), toQString(c.with), c.options), c.result)
            << toQString(c.with).toStdString();
}

TEST(SearchEngine, MalformedPatternGivesMessageAndOffset)
{
    KySearchPattern p;
    EXPECT_FALSE(p.compile(toQString(u"\u00e9(?<n"), RE));
    EXPECT_FALSE(p.errorText().isEmpty());
    // The bound holds whichever unit the offset counts in: the bracket after é is at 1 in UTF-16
    // units and at 2 in bytes.
    EXPECT_GE(p.errorOffset(), 1);
    EXPECT_TRUE(patternErrorMessage(p).startsWith(toQString(u"The regular expression is not valid: ")));
    // An empty search is refused even as a literal, so it can't turn into a match at every
    // position.
    EXPECT_FALSE(p.compile(QString(), 0));
}

TEST(SearchEngine, LimitNamesTheLine)
{
    const char *text = "x\ny\r\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaab";
    KySearchPattern p;
    ASSERT_TRUE(p.compile(toQString(u"(a+)+$"), RE));
    size_t at = 0;
    const Status s = p.forEach(
        text, strlen(text), 0, strlen(text), [](const Span &) { return true; }, nullptr, &at);
    ASSERT_EQ(s, Status::LimitReached);
    EXPECT_EQ(lineOfPosition(text, strlen(text), at), 3);
    EXPECT_TRUE(limitMessage(3).contains(toQString(u"line 3")));
}

// The matches start at 10000, 10003 and 10006. Each found start serves as the next caret, and a
// match beginning at the caret is not returned, so the steps go 10003, 10000, then nothing,
// without wrapping to the end.
TEST(SearchEngine, BackwardFindsTheLastMatchBeforeTheCaret)
{
    const std::string text = std::string(10000, 'z') + "ab ab ab";
    KySearchPattern p;
    ASSERT_TRUE(p.compile(toQString(u"ab"), 0));
    Span m;
    ASSERT_EQ(p.findBackward(text.data(), text.size(), 10006, &m), Status::Found);
    EXPECT_EQ(m.start, 10003u);
    ASSERT_EQ(p.findBackward(text.data(), text.size(), 10003, &m), Status::Found);
    EXPECT_EQ(m.start, 10000u);
    EXPECT_EQ(p.findBackward(text.data(), text.size(), 10000, &m), Status::NotFound);
}

class SearchView : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        view = new KyEditView;
        view->setEditDocument(&doc);
        view->show();
    }
    // Members are destroyed only after TearDown, so the view goes while the document it shows
    // still exists.
    void TearDown() override { delete view; }
    void load(const QString &t)
    {
        const QByteArray utf8 = t.toUtf8();
        doc.setUtf8Text(utf8.constData(), size_t(utf8.size()), false);
    }
    // Covers the text alone. Whether an undo step is left over has to be checked separately with
    // isUndoAvailable.
    QByteArray hash() { return QCryptographicHash::hash(doc.utf8Text(), QCryptographicHash::Sha256); }
    QApplication *application = app(); // before any widget or document
    KyEditDocument doc;
    KyEditView *view = nullptr;
};

TEST_F(SearchView, FindSelectsInBytesAndUtf16)
{
    // CRLF, LF and mixed, with é, CJK and an emoji before the matches.
    for (const char16_t *fixture : {u"\u00e9\u6f22\U0001F600 key\r\nkey", u"\u00e9\u6f22\U0001F600 key\nkey",
                                    u"\u00e9\r\n\u6f22\n\U0001F600 key\r\nkey"}) {
        load(toQString(fixture));
        const QString text = toQString(fixture);
        Args args{toQString(u"KEY"), {}, 0, DIR_FORWARD, START_TEXT};
        Report r = findNext(view, args);
        ASSERT_EQ(r.outcome, Outcome::Found);
        const int64_t selStart = view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
        // Scintilla positions are bytes, document offsets UTF-16 units. In the first fixture "é漢😀
        // " is 2+3+4+1 = 10 bytes but 1+1+2+1 = 5 units, so mixing the two up would fail here.
        EXPECT_EQ(selStart, text.left(text.indexOf(toQString(u"key"))).toUtf8().size());
        EXPECT_EQ(view->offsetFromPosition(selStart), text.indexOf(toQString(u"key")));
        args.start = START_CARET;
        r = findNext(view, args);
        ASSERT_EQ(r.outcome, Outcome::Found);
        EXPECT_EQ(view->offsetFromPosition(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART)),
                  text.lastIndexOf(toQString(u"key")));
        // The search does not wrap, and a failed one leaves the last match selected: the backward
        // search below starts from it and must reach the first "key", not the same one again.
        EXPECT_EQ(findNext(view, args).outcome, Outcome::NotFound);
        args.direction = DIR_BACKWARD;
        r = findNext(view, args);
        ASSERT_EQ(r.outcome, Outcome::Found);
        EXPECT_EQ(view->offsetFromPosition(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART)),
                  text.indexOf(toQString(u"key")));
    }
}

TEST_F(SearchView, ReplaceAllIsOneUndoStepAndKeepsMarks)
{
    load(toQString(u"\u00e9 one two one\nthree one\n"));
    const QByteArray before = hash();
    const int64_t mark = doc.addMessageMark(
        toQString(u"\u00e9 one two one\nthree").size()); // just before " one" on line 2
    // The view's listeners hear every change once the edits are done, with
    // how it was made: (type, length) in the order made.
    std::vector<std::pair<int, int>> heard;
    QObject::connect(view, &QsciScintillaBase::SCN_MODIFIED, view,
                     [&](int, int type, const char *, int length, int, int, int, int, int, int) {
                         // Scintilla adds other flags to the type, so only these bits are kept;
                         // otherwise the exact comparison with the expected list would fail.
                         constexpr int kind = QsciScintillaBase::SC_MOD_INSERTTEXT |
                                              QsciScintillaBase::SC_MOD_DELETETEXT |
                                              QsciScintillaBase::SC_PERFORMED_USER |
                                              QsciScintillaBase::SC_PERFORMED_UNDO;
                         if (type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
                             heard.emplace_back(type & kind, length);
                     });
    Args args{toQString(u"one"), toQString(u"1"), 0, DIR_FORWARD, START_TEXT};
    const Report r = replaceAll(view, args, BOUNDS_ALL_TEXT);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(doc.text(), toQString(u"\u00e9 1 two 1\nthree 1\n"));
    // The mark moves from 19 to 15: two replacements before it each shorten the text by 2, and the
    // third, after it, has no effect.
    EXPECT_EQ(doc.messageMarkOffset(mark), toQString(u"\u00e9 1 two 1\nthree").size());
    constexpr int del = QsciScintillaBase::SC_MOD_DELETETEXT, ins = QsciScintillaBase::SC_MOD_INSERTTEXT;
    constexpr int user = QsciScintillaBase::SC_PERFORMED_USER, undone = QsciScintillaBase::SC_PERFORMED_UNDO;
    // Each replacement is heard as a deletion of 3 and then an insertion of 1. All three look
    // alike, so the list fixes that order but not which match was replaced first.
    std::vector<std::pair<int, int>> want;
    for (int i = 0; i < 3; ++i)
        want.insert(want.end(), {{del | user, 3}, {ins | user, 1}});
    EXPECT_EQ(heard, want);
    // Undone through the window's command path: one step, heard as undone.
    heard.clear();
    KyCommandDispatch::run(view, QsciScintillaBase::SCI_UNDO);
    EXPECT_EQ(hash(), before);
    // A single undo has emptied the history, which shows both that the three replacements were
    // grouped and that loading left no step of its own.
    EXPECT_FALSE(view->isUndoAvailable());
    ASSERT_EQ(heard.size(), 6u);
    for (const auto &[type, length] : heard)
        EXPECT_TRUE(type & undone) << type << " " << length;
}

TEST_F(SearchView, ReplaceAllHittingALimitReplacesNothing)
{
    load(toQString(u"aa\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n"));
    const QByteArray before = hash();
    Args args{toQString(u"(a+)+$"), toQString(u"x"), RE, DIR_FORWARD, START_TEXT};
    const Report r = replaceAll(view, args, BOUNDS_ALL_TEXT);
    EXPECT_EQ(r.outcome, Outcome::LimitReached);
    EXPECT_TRUE(r.message.contains(toQString(u"line 2")));
    EXPECT_EQ(hash(), before);
}

TEST_F(SearchView, ReplaceNextReplacesTheSelectedMatchThenFinds)
{
    load(toQString(u"a1 a2 a3"));
    Args args{toQString(u"a(\\d)"), toQString(u"<$1>"), SUB, DIR_FORWARD, START_TEXT};
    ASSERT_EQ(findNext(view, args).outcome, Outcome::Found);
    // The search has to start from the selection now, as that is how replaceNext recognises "a1"
    // as the match to replace before it moves on to "a2".
    args.start = START_CARET;
    const Report r = replaceNext(view, args);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(doc.text(), toQString(u"<1> a2 a3"));
    EXPECT_EQ(view->selectionText(), toQString(u"a2"));
}

TEST_F(SearchView, ConfirmReplaceAsksAtEachMatch)
{
    // The text has three matches. "All" replaces the current match and the rest without asking
    // again, so the second row asks twice. "Cancel" stops but keeps what was already replaced, so
    // the third row still ends with one XX.
    struct Case {
        std::vector<int> answers;
        const char16_t *after;
        size_t asked;
    } cases[] = {
        {{CONFIRM_YES, CONFIRM_NO, CONFIRM_YES}, u"\u00e9 XX b a\nc XX", 3},
        {{CONFIRM_NO, CONFIRM_ALL}, u"\u00e9 a b XX\nc XX", 2},
        {{CONFIRM_YES, CONFIRM_CANCEL}, u"\u00e9 XX b a\nc a", 2},
        {{CONFIRM_CANCEL}, u"\u00e9 a b a\nc a", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        load(toQString(u"\u00e9 a b a\nc a"));
        const QByteArray before = hash();
        auto answers = std::make_shared<KyScriptedAnswers>(c.answers);
        auto previous = KyMessageService::setPresenter(answers);
        Args args{toQString(u"a"), toQString(u"XX"), SO_CONFIRM_REPLACE | SO_WHOLE_WORDS, DIR_FORWARD, START_TEXT};
        const Report r = replaceAll(view, args, BOUNDS_ALL_TEXT);
        // Restored before the assertions, since a failing ASSERT leaves the test at once and would
        // keep the scripted presenter in place for later tests.
        KyMessageService::setPresenter(previous);
        EXPECT_EQ(doc.text(), toQString(c.after));
        ASSERT_EQ(answers->seen.size(), c.asked);
        // Each question names the match it shows.
        EXPECT_TRUE(answers->seen.back().text.contains(toQString(u"\"a\" with \"XX\"")));
        EXPECT_EQ(r.count, int64_t(toQString(c.after).count(toQString(u"XX"))));
        // The replacements are one undo step.
        if (r.count) view->undo();
        // When nothing was replaced, no undo is made and the text must already equal the original.
        EXPECT_EQ(hash(), before);
    }
}

// The worker hand-off: with the threshold at 0 every pass goes on behind the
// progress dialog, and a gate holds the worker until the UI thread has done
// what the case wants (cancel, change the document, or nothing).
class SearchWorker : public SearchView {
protected:
    void SetUp() override
    {
        SearchView::SetUp();
        setHandOffMs(0);
        // The gate is called on the worker and blocks there. Waiting on the flag, not just the
        // notification, covers spurious wake-ups and a gate opened before the worker arrives.
        previousGate = setPassGate([this] {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [this] { return open; });
        });
    }
    void TearDown() override
    {
        // The gate's lambda captures this fixture, so it has to be taken out before the fixture is
        // destroyed.
        setPassGate(previousGate);
        setHandOffMs(kHandOffMs);
        SearchView::TearDown();
    }
    void openGate()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
    // Runs the replace-all while a timer ticks; after a few ticks it does
    // what the case wants to the modal progress dialog, then opens the gate.
    Report run(const std::function<void(QWidget *progress)> &act)
    {
        int seen = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            QWidget *modal = QApplication::activeModalWidget();
            // Ticks count towards seen only while a modal dialog is up, and the test for exactly 3
            // makes the action run once per call.
            if (modal && ++seen == 3) {
                // Acts before opening the gate, so the cancel or edit is in place while the worker
                // is still held and the outcome does not depend on timing.
                act(modal);
                openGate();
            }
        });
        ticker.start(1);
        Args args{toQString(u"\\w+ing"), toQString(u"X"), RE, DIR_FORWARD, START_TEXT};
        const Report r = replaceAll(view, args, BOUNDS_ALL_TEXT);
        ticker.stop();
        openGate(); // never leave the worker waiting
        return r;
    }
    std::mutex mutex;
    std::condition_variable opened;
    // Stays true once a run is over; a second run in the same test has to reset it.
    bool open = false;
    int ticks = 0;
    PassGate previousGate;
};

TEST_F(SearchWorker, TimersRunDuringThePassAndCancelChangesNothing)
{
    load(toQString(u"going walking\nsinging \u00e9 ring\n"));
    const QByteArray before = hash();
    const Report r = run([](QWidget *progress) {
        // A failing ASSERT leaves only this lambda. The ticker then still opens the gate, so the
        // test fails instead of hanging.
        ASSERT_TRUE(qobject_cast<QProgressDialog *>(progress));
        emit static_cast<QProgressDialog *>(progress)->canceled(); // its Cancel button or Esc
    });
    // The action needs three ticks with the dialog up, so reaching it proves that the UI thread's
    // timers fired while the pass was pending.
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(r.outcome, Outcome::Canceled);
    EXPECT_EQ(hash(), before);
    EXPECT_FALSE(view->isUndoAvailable());
}

TEST_F(SearchWorker, ResultsApplyOnlyToAnUnchangedDocument)
{
    load(toQString(u"going walking\nsinging \u00e9 ring\n"));
    Report r = run([](QWidget *) {});
    EXPECT_EQ(r.outcome, Outcome::Found);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(doc.text(), toQString(u"X X\nX \u00e9 X\n"));

    // Closes the gate again; left open, the pass could finish before the ticker has made its edit.
    open = false;
    load(toQString(u"going walking\n"));
    // Appends 4 bytes while the worker is held. The pass then belongs to an older text, so neither
    // "going" nor "walking" is replaced and the outcome is Canceled although nobody pressed
    // Cancel.
    r = run([this](QWidget *) { view->SendScintilla(QsciScintilla::SCI_APPENDTEXT, 4UL, "ring"); });
    EXPECT_EQ(r.outcome, Outcome::Canceled);
    EXPECT_EQ(doc.text(), toQString(u"going walking\nring"));
}

} // namespace
