// The list editor: modes and separators, captions, the one-line escapes of
// POST data both ways, help texts, Clear, and Cancel changing nothing.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "../../app/scoped_answers.h"
#include "../documents_test_support.h"
#include "base/text/TextBridge.h"
#include "documents/web/TKyListEditorForm.h"

namespace {

using E = TKyListEditorForm;

// Runs fn on the editor once its modal loop runs.
void whenShown(const std::function<void(E &)> &fn)
{
    QTimer::singleShot(0, [fn] {
        auto *e = qobject_cast<E *>(QApplication::activeModalWidget());
        ASSERT_TRUE(e);
        fn(*e);
    });
}

class ListEditor : public ::testing::Test {
protected:
    void SetUp() override { documentsTestSetUp(); }
    ScopedAnswers boxes;
};

TEST_F(ListEditor, ResetAndSetModeKeepModesFromTwoUp)
{
    E e(nullptr);
    EXPECT_EQ(e.separator, u';');
    e.setMode(E::MODE_POST_DATA);
    EXPECT_EQ(e.separator, u'&');
    e.title = u"Scripts";
    e.reset();
    EXPECT_EQ(e.mode, E::MODE_STRINGS);
    EXPECT_EQ(e.separator, u';');
    EXPECT_TRUE(e.title.isEmpty());
    e.setMode(2);
    e.separator = u'|';
    e.reset();
    e.setMode(E::MODE_STRINGS);
    EXPECT_EQ(e.mode, 2); // kept by both
    EXPECT_EQ(e.separator, u'|');
}

TEST_F(ListEditor, CaptionsAndEscapesBothWays)
{
    struct Row {
        int mode;
        const char16_t *title;
        const char16_t *list;
        QString caption, shown, typed, out;
    } rows[] = {
        {E::MODE_STRINGS, u"", u";a.js;;b.js;", "Enter one string per line", "a.js\nb.js", "  a.js \n\n c.js",
         "a.js;c.js"},
        {E::MODE_POST_DATA, u"", u"q=a+b&bell=%07&path=C%5Cx", "Enter one name=value per line; do not URL encode",
         "q=a b\nbell=\\a\npath=C\\\\x", "q=a b\nnl=1\\n2\nplain", "q=a%20b&nl=1%0A2&plain"},
        {E::MODE_POST_DATA, u"POST data", u"k=%C3%A9", "POST data", "k=\u00e9", "k=\u00e9=x", "k=%C3%A9%3Dx"},
    };
    for (const Row &r : rows) {
        E e(nullptr);
        e.setMode(r.mode);
        e.title = r.title;
        e.listText = r.list;
        QString caption, shown;
        whenShown([&](E &shownEditor) {
            caption = shownEditor.windowTitle();
            shown = shownEditor.Memo->toPlainText();
            shownEditor.Memo->setPlainText(r.typed);
            shownEditor.OKButton->click();
        });
        ASSERT_EQ(e.exec(), QDialog::Accepted);
        StrStore out;
        e.getList(out);
        EXPECT_EQ(caption, r.caption);
        EXPECT_EQ(shown, r.shown) << caption.toStdString();
        EXPECT_EQ(toQString(out), r.out) << caption.toStdString();
    }
    // A mode of 2 or more keeps the caption and gives no items.
    E other(nullptr);
    other.setMode(3);
    other.setWindowTitle(QStringLiteral("Kept"));
    whenShown([](E &e) {
        e.Memo->setPlainText(QStringLiteral("x"));
        e.OKButton->click();
    });
    other.exec();
    StrStore out(u"stale");
    other.getList(out);
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Kept"));
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(ListEditor, EditListOnAFieldAndCancel)
{
    QLineEdit field(QStringLiteral("text/html,,text/css"));
    E *editor = nullptr;
    whenShown([](E &e) {
        EXPECT_EQ(e.Memo->toPlainText(), QStringLiteral("text/html\ntext/css"));
        e.Memo->appendPlainText(QStringLiteral("image/svg+xml"));
        e.CancelButton->click();
    });
    E::editList(nullptr, editor, &field, u',');
    ASSERT_TRUE(editor);
    EXPECT_EQ(field.text(), QStringLiteral("text/html,,text/css"));
    whenShown([](E &e) {
        e.Memo->appendPlainText(QStringLiteral("image/svg+xml"));
        e.OKButton->click();
    });
    E::editList(nullptr, editor, &field, u',');
    EXPECT_EQ(field.text(), QStringLiteral("text/html,text/css,image/svg+xml"));
    E::editList(nullptr, editor, nullptr, u','); // no field: nothing
    delete editor;

    E *post = nullptr;
    StrStore text(u"a=1");
    whenShown([](E &e) {
        e.Memo->clear();
        e.CancelButton->click();
    });
    EXPECT_FALSE(E::editList_PostData(nullptr, post, text));
    EXPECT_EQ(toQString(text), QStringLiteral("a=1"));
    delete post;
}

TEST_F(ListEditor, HelpAndClear)
{
    struct Row {
        int mode;
        QString instruction;
        QString textStart;
    } rows[] = {
        {E::MODE_STRINGS, "Enter one value per line.",
         "The lines will be combined and separated with a ',' character when you press the OK button"},
        {E::MODE_POST_DATA, "Enter one name=value per line.",
         "Do not use URL encoding here; it will be encoded automatically when you press the OK button to exit the "
         "editor.\n\nYou can use these escape sequences:\n\n\\\\ - backslash character\n\\b - backspace\n"
         "\\f - form feed\n\\n - newline\n\\r - carriage return\n\\t - tab"},
        {2, "Sorry, no help available.", ""},
    };
    for (const Row &r : rows) {
        E e(nullptr);
        e.setMode(r.mode);
        e.separator = u',';
        boxes.replace(std::make_shared<KyScriptedAnswers>());
        e.HelpBtn->click();
        ASSERT_EQ(boxes.answers->seen.size(), 1u);
        EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Editor Help"));
        EXPECT_EQ(boxes.answers->seen[0].instruction, r.instruction);
        EXPECT_TRUE(boxes.answers->seen[0].text.startsWith(r.textStart)) << boxes.answers->seen[0].text.toStdString();
    }
    E e(nullptr);
    for (int answer : {IDNO, IDYES}) {
        e.Memo->setPlainText(QStringLiteral("a\nb"));
        boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{answer}));
        e.ClearButton->click();
        ASSERT_EQ(boxes.answers->seen.size(), 1u);
        EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: Clear?"));
        EXPECT_EQ(boxes.answers->seen[0].instruction, QStringLiteral("Are you sure you want to delete all the lines?"));
        EXPECT_EQ(e.Memo->toPlainText().isEmpty(), answer == IDYES);
    }
}

} // namespace
