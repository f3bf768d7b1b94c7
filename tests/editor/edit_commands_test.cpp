// Bookmarks, folding, duplicate line and Go To Line on a shown view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>

#include <ostream>

#include <Qsci/qscilexerhtml.h>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "base/text/TextBridge.h"
#include "editor/KyEditorWindow.h"
#include "editor/edittools/KyEditCommands.h"

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QApplication *app()
{
    static int argc = 1;
    static char name[] = "edit_commands_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}


class StatusWindow : public KyEditorWindow {
public:
    KyEditView *view = nullptr;
    QString status;
    KyEditView *lastEditView() const override { return view; }
    void setStatusBarText(const QString &text, unsigned) override { status = text; }
    bool isDocumentView(const QObject *control) const override { return control == view; }
};

class EditCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        view = new KyEditView;
        view->setEditDocument(&doc);
        view->show();
        window.view = view;
    }
    void TearDown() override { delete view; }
    void load(const QString &t)
    {
        const QByteArray utf8 = t.toUtf8();
        doc.setUtf8Text(utf8.constData(), size_t(utf8.size()), false);
    }
    void caretAt(int64_t offset) { view->SendScintilla(QsciScintilla::SCI_GOTOPOS, view->positionFromOffset(offset)); }
    QApplication *application = app(); // before any widget or document
    KyEditDocument doc;
    KyEditView *view = nullptr;
    StatusWindow window;
};

TEST_F(EditCommands, ToggleTwiceMovesTheBookmarkAndEditsCarryIt)
{
    load(toQString(u"\u00e9a\nbb\n\U0001F600cc\n"));
    caretAt(1);
    KyEditCommands::toggleBookmark(window, view, 3);
    EXPECT_TRUE(window.status.isEmpty());
    caretAt(8); // line 3, after the emoji
    KyEditCommands::toggleBookmark(window, view, 3);
    EXPECT_EQ(window.status, toQString(u"Deleted old bookmark."));
    EXPECT_EQ(KyEditCommands::bookmarkOffset(&doc, 3), 8);
    EXPECT_EQ(view->SendScintilla(QsciScintilla::SCI_MARKERGET, 0), 0); // the first place is free again
    // A line inserted above moves it with its line.
    view->SendScintilla(QsciScintilla::SCI_INSERTTEXT, 0UL, "new\n");
    EXPECT_EQ(KyEditCommands::bookmarkOffset(&doc, 3), 12);
    caretAt(0);
    EXPECT_TRUE(KyEditCommands::gotoBookmark(view, 3));
    EXPECT_EQ(view->caretOffset(), 12);
    EXPECT_FALSE(KyEditCommands::hasBookmark(&doc, 4));
    EXPECT_FALSE(KyEditCommands::gotoBookmark(view, 4));
}

TEST_F(EditCommands, GoToLineTable)
{
    load(toQString(u"one\n\u6f22\u5b57\ntwo lines\n"));
    caretAt(5); // line 2
    struct Case {
        const char16_t *line, *character;
        int64_t target;
        bool lineInvalid, charInvalid;
    };
    const Case cases[] = {
        {u"", u"", -1, false, false}, // both empty: nothing
        {u"3", u"", 7, false, false},    {u"3", u"4", 10, false, false},
        {u"3", u"99", 16, false, false}, // beyond the end: just after the last character
        {u"9", u"2", 5, true, false},    // invalid line, valid character: moves within the caret's line
        {u"0", u"", -1, true, false},    {u"2", u"0", 4, false, true},
        {u"", u"2", 5, false, false},
    };
    for (const Case &c : cases) {
        const KyEditCommands::GoToLineResult r = KyEditCommands::resolveGoToLine(view, toQString(c.line),
                                                                                 toQString(c.character));
        EXPECT_EQ(r.target, c.target) << toQString(c.line).toStdString() << "/" << toQString(c.character).toStdString();
        EXPECT_EQ(r.lineInvalid, c.lineInvalid);
        EXPECT_EQ(r.charInvalid, c.charInvalid);
    }
}

TEST_F(EditCommands, DuplicateLineGoesAboveAsOneUndoStep)
{
    load(toQString(u"a\r\nb\r\n"));
    caretAt(3);
    KyEditCommands::duplicateLine(view);
    EXPECT_EQ(doc.text(), toQString(u"a\r\nb\r\nb\r\n"));
    view->undo();
    EXPECT_EQ(doc.text(), toQString(u"a\r\nb\r\n"));
}

TEST_F(EditCommands, FoldingFollowsTheLexersLevels)
{
    QsciLexerHTML lexer;
    view->setLexer(&lexer);
    view->setFolding(QsciScintilla::BoxedTreeFoldStyle);
    load(toQString(u"<div>\n<p>\nx\n</p>\n</div>\n<ul>\n<li>\n</li>\n</ul>\n"));
    auto visible = [&](int line) { return view->SendScintilla(QsciScintilla::SCI_GETLINEVISIBLE, line) != 0; };
    KyEditCommands::foldIn(view, -1, KyEditCommands::FoldScope::TopFolds, true);
    EXPECT_FALSE(visible(1));
    EXPECT_FALSE(visible(6));
    EXPECT_TRUE(view->SendScintilla(QsciScintilla::SCI_GETFOLDEXPANDED, 1)); // inner fold left as it was
    KyEditCommands::foldIn(view, -1, KyEditCommands::FoldScope::AllFolds, false);
    EXPECT_TRUE(visible(2));
    caretAt(view->lineStartOffset(2));
    EXPECT_EQ(KyEditCommands::caretFoldParent(view), 1);
    KyEditCommands::foldIn(view, 0, KyEditCommands::FoldScope::AllFolds, true);
    EXPECT_FALSE(view->SendScintilla(QsciScintilla::SCI_GETFOLDEXPANDED, 1));
    EXPECT_TRUE(view->SendScintilla(QsciScintilla::SCI_GETFOLDEXPANDED, 0));
    view->setLexer(nullptr);
}

} // namespace
