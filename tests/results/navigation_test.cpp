// Message marks, line styles and going to messages on a text with tabs, é,
// an emoji and CR LF line ends: caret and selection in UTF-16 units, marks
// that move with edits, lines told back to the engine, the repeat guard and
// Next/Previous.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLayout>

#include <functional>

#include "app/engine/KyJobRunner.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "results/KyMessageListModel.h"
#include "results_test_support.h"

namespace {

// Line 1: "<p>" TAB "café " EMOJI " x</p>"; é is unit 8 and the emoji units 10-11.
const QByteArray kText = "<p>\tcaf\xc3\xa9 \xf0\x9f\x98\x80 x</p>\r\n"
                         "second\tline \xc3\xa9\r\n"
                         "twenty characters...\r\n"
                         "four\r\n";

class Navigation : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        program->config->Flags40 |= prgconfigclass::Flags40Bits::LINE_HIGHLIGHTING |
                                    prgconfigclass::Flags40Bits::HIGHLIGHT_ERROR_LINES |
                                    prgconfigclass::Flags40Bits::HIGHLIGHT_WARNING_LINES |
                                    prgconfigclass::Flags40Bits::HIGHLIGHT_MESSAGE_LINES;
        program->iface->Flags2V45 &= ~(
            interfaceclass::Flags2V45Bits::SELECT_TEXT | interfaceclass::Flags2V45Bits::GROUPED_ON_MAIN |
            interfaceclass::Flags2V45Bits::CSS_ON_MAIN | interfaceclass::Flags2V45Bits::ACCESSIBILITY_ON_MAIN);
        program->iface->Flags5 &= ~interfaceclass::Flags5Bits::MSG_WINDOW_SHOWS_ALL;
    }
    msginfoclass *message(uint64_t i) { return doc->messages->at(i); }
    // The caret as a 0-based UTF-16 line and column.
    std::pair<int64_t, int64_t> caret()
    {
        const int64_t offset = editView->caretOffset();
        const int64_t line = editView->lineFromOffset(offset);
        return {line, offset - editView->lineStartOffset(line)};
    }
};

} // namespace

TEST_F(Navigation, GoingToMessagesPlacesCaretAndSelection)
{
    buildPanel();
    load(kText, {{1, 1, 8, 4, 0, u"e acute", u""},
                 {2, 1, 13, 1, 0, u"after emoji", u""},
                 {4, 3, 80, 5, 0, u"past the line end", u""},
                 {1, 500, 3, 2, 0, u"past the text", u""},
                 {3, 2, 0, 0, 0, u"no column", u""}});
    struct Case {
        int index;
        bool select;
        int64_t line, column;
        QString selected;
    } cases[] = {
        {0, true, 0, 11, QString::fromUtf8("\xc3\xa9 \xf0\x9f\x98\x80")}, // the caret ends the selection
        {1, true, 0, 13, "x"},
        {2, true, 2, 20, ""}, // clipped to the line's end: nothing to select
        {3, true, 4, 0, ""},  // the start of the last line, without a column
        {4, false, 1, 0, ""},
        {0, false, 0, 7, ""}, // highlighted, not selected
    };
    for (const Case &c : cases) {
        if (c.select)
            program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::SELECT_TEXT;
        else
            program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::SELECT_TEXT;
        window->goToMessage(doc.get(), message(uint64_t(c.index)), 0);
        EXPECT_EQ(caret(), std::make_pair(c.line, c.column)) << c.index;
        EXPECT_EQ(editView->selectionText(), c.selected) << c.index;
        EXPECT_EQ(doc->currentMessage, message(uint64_t(c.index)));
    }
    EXPECT_EQ(message(3)->character, -1);
    EXPECT_EQ(memoText(), "e acute\n---");
    program->iface->Flags5 |=
        interfaceclass::Flags5Bits::MSG_WINDOW_SHOWS_ALL; // the Message Window shows all messages of the line
    window->goToMessage(doc.get(), message(0), 0);
    EXPECT_EQ(memoText(), "e acute\n---\nafter emoji\n---\n2 messages for line 1");
}

TEST_F(Navigation, RepeatGuardReadsTheTickSource)
{
    buildPanel();
    load(kText, {{1, 1, 1, 0, 0, u"first", u""}, {1, 2, 1, 0, 0, u"second", u""}});
    msginfoclass *a = message(0), *b = message(1);
    const struct {
        msginfoclass *m;
        uint64_t advance;
        bool goes;
    } steps[] = {{a, 0, true}, {a, 749, false}, {b, 0, true}, {b, 750, true}, {nullptr, 750, false}};
    for (const auto &s : steps) {
        tick += s.advance;
        EXPECT_EQ(window->goToMessageGuarded(doc.get(), s.m, 0), s.goes) << tick;
    }
}

TEST_F(Navigation, MarksFollowEditsAndLinesGoBackToTheEngine)
{
    QByteArray text;
    for (int i = 1; i <= 15; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    buildPanel();
    load(text, {{1, 14, 3, 2, 0, u"on fourteen", u""}, {4, 14, 1, 0, 0, u"message", u""}, {3, 2, 1, 0, 0, u"c", u""}});
    // An error and a message on one line: an error line; a comment alone colours nothing.
    EXPECT_EQ(doc->editDocument->lineMarkStyle(13), 1);
    EXPECT_EQ(doc->editDocument->lineMarkStyle(1), 0);
    // Its text is drawn white through the text-colour indicator.
    const long fourteen = editView->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 13UL);
    EXPECT_EQ(editView->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT,
                                      (unsigned long)KyEditView::kWhiteTextIndicator, fourteen + 1),
              1);

    // The user deletes lines 1-10.
    const long end = editView->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 10UL);
    editView->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, 0UL, end);
    EXPECT_EQ(KyResultsWindow::getMarkLineNumber(doc.get(), message(0)->markNumber), 4);
    window->updateMessagesFromBookmarks(doc.get());
    EXPECT_EQ(message(0)->line, 4);
    EXPECT_EQ(message(0)->lineText, u"4");
    EXPECT_TRUE(stubLog().contains("set2 15001 1=4;")) << stubLog().toStdString();
    EXPECT_EQ(doc->editDocument->lineMarkStyle(3), 1);
    window->goToMessage(doc.get(), message(0), 0);
    EXPECT_EQ(caret(), std::make_pair(int64_t(3), int64_t(2)));

    // Typing before a mark moves it; deleting a range around it moves it to the range's start.
    const int64_t before = doc->editDocument->messageMarkOffset(message(0)->markNumber);
    editView->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "\xc3\xa9");
    EXPECT_EQ(doc->editDocument->messageMarkOffset(message(0)->markNumber), before + 1);
    const long lineStart = editView->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 3UL);
    editView->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, lineStart, 4L);
    EXPECT_EQ(doc->editDocument->messageMarkOffset(message(0)->markNumber), editView->lineStartOffset(3));
}

TEST_F(Navigation, TenThousandAndOneMarksAndOneBox)
{
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "some text on a line\n";
    std::vector<StubRow> rows;
    for (int i = 0; i < 10002; ++i)
        rows.push_back({2, 1 + i % 200, 1 + i % 7, 0, 0, u"w", u""});
    buildPanel();
    load(text, rows);
    EXPECT_EQ(message(10000)->markNumber, 10000);
    EXPECT_EQ(message(10001)->markNumber, -1);
    EXPECT_EQ(doc->editDocument->messageMarkCount(), 10001);
    window->updateMessageBookmarks(doc.get()); // once per run: no second box
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].caption, "Quorvale: Maximum Number of Bookmarks Exceeded");
    EXPECT_EQ(boxes.answers->seen[0].instruction, "Too many bookmarks.");
}

TEST_F(Navigation, NextAndPreviousMessage)
{
    buildPanel();
    load(kText, {{4, 1, 1, 0, 0, u"m", u""},
                 {1, 2, 1, 0, 0, u"e", u""},
                 {3, 3, 1, 0, 0, u"c", u""},
                 {2, 4, 1, 0, 0, u"w", u""},
                 {3, 4, 2, 0, 0, u"c2", u""}});
    QTreeView *main = view("ResultsListView");
    window->pages()->setCurrentIndex(0);
    window->updateMessageResults(main, doc.get(), KyResultsWindow::UPDATE_FORCE);
    auto selected = [&] { return main->selectionModel()->currentIndex().row(); };
    window->nextMessage(0x2);
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(doc->currentMessage, message(1)); // selecting a row goes to its message
    tick += 1000;
    window->nextMessage(0x2);
    EXPECT_EQ(selected(), 3);
    window->nextMessage(0x2); // only comments remain: nothing changes
    EXPECT_EQ(selected(), 3);
    window->nextMessage(0);
    EXPECT_EQ(selected(), 4);
    window->nextMessage(0); // from the last row back to the first
    EXPECT_EQ(selected(), 0);
    window->previousMessage(); // the first row: the last one
    EXPECT_EQ(selected(), 4);
    window->previousMessage();
    EXPECT_EQ(selected(), 3);

    window->clearViews(doc.get());
    window->nextMessage(0);
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].text, "There are no messages available.");
}

// Clicks, Enter and arrow keys in a list: each goes to its message; only a
// double click, Enter or the single-click option moves the focus to the editor.
TEST_F(Navigation, ClicksKeysAndTheFocus)
{
    buildPanel();
    load(kText, {{1, 1, 8, 4, 0, u"e acute", u""}, {2, 2, 3, 0, 0, u"second", u""}, {4, 3, 5, 0, 0, u"third", u""}});
    editView->setParent(panel.get());
    panel->layout()->addWidget(editView.get());
    panel->show();
    panel->activateWindow();
    QApplication::processEvents();
    program->iface->Flags2V45 &=
        ~interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS; // a single click leaves the focus where it is
    QTreeView *main = view("ResultsListView");
    window->pages()->setCurrentIndex(0);
    window->updateMessageResults(main, doc.get(), KyResultsWindow::UPDATE_FORCE);
    auto key = [main](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(main, &press);
    };
    const struct {
        const char *what;
        std::function<void()> act;
        int64_t line, column;
        bool editorFocused;
    } steps[] = {
        {"select the first row", [&] { main->setCurrentIndex(main->model()->index(0, 0)); }, 0, 7, false},
        {"single click", [&] { window->messageClick(main, KyResultsWindow::CLICK_SINGLE); }, 0, 7, false},
        {"arrow down", [&] { key(Qt::Key_Down); }, 1, 2, false},
        {"arrow down again", [&] { key(Qt::Key_Down); }, 2, 4, false},
        {"arrow up", [&] { key(Qt::Key_Up); }, 1, 2, false},
        {"Enter", [&] { key(Qt::Key_Return); }, 1, 2, true},
        {"single click with the option",
         [&] {
             program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS;
             main->setCurrentIndex(main->model()->index(2, 0));
             window->messageClick(main, KyResultsWindow::CLICK_SINGLE);
         },
         2, 4, true},
        {"double click",
         [&] {
             program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS;
             main->setCurrentIndex(main->model()->index(0, 0));
             window->messageClick(main, KyResultsWindow::CLICK_DOUBLE_OR_ENTER);
         },
         0, 7, true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        main->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(main->hasFocus());
        tick += 1000;
        s.act();
        QApplication::processEvents();
        EXPECT_EQ(caret(), std::make_pair(s.line, s.column));
        EXPECT_EQ(editView->hasFocus(), s.editorFocused);
    }
    editView->setParent(nullptr);
}

TEST_F(Navigation, MessageWindowLock)
{
    buildPanel();
    auto *lockPanel = new QWidget(panel.get());
    lockPanel->setObjectName("MessagePanelSPX");
    panel->show();
    program->iface->Flags3 |= interfaceclass::Flags3Bits::MESSAGE_WINDOW_ALWAYS;
    boxes.answers->verifyAnswer = false;
    EXPECT_FALSE(window->canCloseMessageWindow());
    EXPECT_NE(program->iface->Flags3 & interfaceclass::Flags3Bits::MESSAGE_WINDOW_ALWAYS, 0u);
    boxes.answers->verifyAnswer = true;
    EXPECT_TRUE(window->canCloseMessageWindow());
    EXPECT_EQ(program->iface->Flags3 & interfaceclass::Flags3Bits::MESSAGE_WINDOW_ALWAYS, 0u);
    EXPECT_EQ(boxes.answers->seen.back().verifyText, "Disable the lock and close the Message Window");
}

namespace {

class EngineNavigation : public Navigation {
protected:
    void SetUp() override
    {
        realEngine = true;
        Navigation::SetUp();
    }
};

} // namespace

// The same kind of text validated by the built engine: its messages land on
// the UTF-16 characters tidy names.  tidy -e -q puts <foo> at line 3 column 16
// and </foo> at column 22, counting a tab to the next multiple of eight and
// the emoji as one column; as UTF-16 units with a tab counting one they are
// characters 13 and 19.
TEST_F(EngineNavigation, EngineMessagesLandOnTheirCharacters)
{
    buildPanel();
    const QByteArray html = "<!DOCTYPE html>\r\n<html lang=\"en\"><head><title>T</title></head><body>\r\n"
                            "<p>\tcaf\xc3\xa9 \xf0\x9f\x98\x80 <foo>x</foo></p>\r\n</body></html>\r\n";
    doc->editDocument->setUtf8Text(html.constData(), size_t(html.size()), false);
    doc->fileType = fileinfoclass::FILETYPE_HTML;
    ASSERT_EQ(runValidation(doc.get(), 0, KyJobRunner::QUIET), KyJobRunner::OK);
    KyDocuments::update_msginfoarray(*doc);
    msginfoclass *open = nullptr, *close = nullptr;
    for (uint64_t i = 0; i < doc->messages->size(); ++i) {
        msginfoclass *m = doc->messages->at(i);
        if (toQString(m->text).contains(QStringLiteral("<foo> is not recognized"))) open = m;
        if (toQString(m->text).contains(QStringLiteral("</foo>"))) close = m;
    }
    ASSERT_TRUE(open && close);
    EXPECT_EQ(open->line, 3);
    EXPECT_EQ(open->character, 13);
    EXPECT_EQ(close->character, 19);
    EXPECT_EQ(doc->editDocument->lineMarkStyle(2), 1); // an error line

    program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::SELECT_TEXT;
    for (msginfoclass *m : {open, close}) {
        window->goToMessage(doc.get(), m, 0);
        const auto [line, column] = caret();
        EXPECT_EQ(line, 2);
        const QString selected = editView->selectionText();
        EXPECT_EQ(column - selected.size(), m->character - 1);
        EXPECT_TRUE(selected.isEmpty() || selected.startsWith(u'<')) << selected.toStdString();
    }
}
