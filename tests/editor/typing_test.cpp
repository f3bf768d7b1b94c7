// Typing through the command dispatch: automatic end tags (typed ">" and
// "</", and the Insert Auto End Tag command over a stand-in engine answer and
// over the built engine's element table),
// block indentation of a selection with Tab and Shift+Tab, the typed-character
// buffer and the document's change mark.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <cstring>

#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "documents/KyDocuments.h"
#include "editor/KyEditorWindow.h"
#include "editor/typing/KyAutoEndTag.h"
#include "editor/typing/KyCommandDispatch.h"
#include "editor/typing/KyTypingHooks.h"
#include "inserter_test_support.h"

namespace {

// The engine's end-tag answer for a few elements without one.
int64_t endTagAnswer(int64_t, int32_t id, const char16_t *name)
{
    if (id != KyAutoEndTag::ENGINE_HAS_END_TAG || !name) return 0;
    const QString n = QString::fromUtf16(name).toLower();
    return n == QLatin1String("br") || n == QLatin1String("img") || n == QLatin1String("hr") ? 0 : 1;
}

class TestWindow : public KyEditorWindow {
public:
    explicit TestWindow(KyEditView *view) : view(view) {}
    KyEditView *lastEditView() const override { return view; }
    void setStatusBarText(const QString &, unsigned) override {}
    bool isDocumentView(const QObject *control) const override { return control == view; }
    void markDocumentChanged() override { ++changes; }
    KyEditView *view;
    int changes = 0;
};

class Typing : public ::testing::Test {
protected:
    void SetUp() override
    {
        KyDocuments::install();
        host.record->editDocument = host.doc.get();
        program.vol.configHandle = 1;
        program.iface->Flags3 |= interfaceclass::Flags3Bits::AUTO_TYPE_END_TAGS;
        program.iface->Flags4 |= interfaceclass::Flags4Bits::AUTO_COMPLETE_END_TAGS;
        program.iface->Flags4 &= ~interfaceclass::Flags4Bits::SMART_INDENT;
        program.iface->Flags40 &= ~interfaceclass::Flags40Bits::USE_TABS;
        program.config->Flags40 &= ~prgconfigclass::Flags40Bits::INSERT_UPPERCASE; // markup as written
        m_engine = KyEngine::PMQGetInteger4EZW;
        KyEngine::PMQGetInteger4EZW = endTagAnswer;
        host.view->setIndentationWidth(4);
        host.view->setTabWidth(4);
        host.view->setIndentationsUseTabs(false);
        KyCommandDispatch::attach(host.view, &hooks);
    }
    void TearDown() override
    {
        KyEngine::PMQGetInteger4EZW = m_engine;
        host.record->editDocument = nullptr;
    }
    QString type(const QString &before, const char *keys)
    {
        host.load(before);
        QTest::keyClicks(host.view, QLatin1String(keys));
        return host.marked();
    }

    TestInserterHost host;
    prgclass program{prg};
    TestWindow window{host.view};
    KyTypingHooks hooks{window};
    QAction action;

private:
    PFN_PMQGetInteger4EZW m_engine = nullptr;
};

TEST_F(Typing, GreaterThanTypesTheEndTag)
{
    struct Case {
        const char *before, *keys, *after;
    } cases[] = {
        {"|", "<p>", "<p>|</p>"},         {"<P|", ">", "<P>|</P>"}, {"<p class=\"x\"|", ">", "<p class=\"x\">|</p>"},
        {"<br /|", ">", "<br />|"},       // a closed empty element
        {"<!--|", ">", "<!-->|"},         // a comment's opening
        {"x -|", ">", "x ->|"},           // a script operator
        {"<xyz|", ">", "<xyz>|"},         // not on the list
        {"<p>a</p|", ">", "<p>a</p>|"},   // an end tag
        {"<b>é|", "<i>", "<b>é<i>|</i>"}, // a character beyond ASCII before it
        {"<b>x =|", ">", "<b>x =>|</b>"}, // the last '<' names an element ended by its '>'
        {"<b/x|", ">", "<b/x>|"},         // a name that runs into another character
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(type(QString::fromUtf8(c.before), c.keys), QString::fromUtf8(c.after));
    }
    // The end tag is its own undo step after the ">".
    type(QStringLiteral("|"), "<p>");
    host.view->undo();
    EXPECT_EQ(host.doc->text(), QStringLiteral("<p>"));

    program.iface->Flags3 &= ~interfaceclass::Flags3Bits::AUTO_TYPE_END_TAGS;
    EXPECT_EQ(type(QStringLiteral("|"), "<p>"), QStringLiteral("<p>|"));
}

TEST_F(Typing, EndTagOpeningCompletesTheInnermostElement)
{
    EXPECT_EQ(type(QStringLiteral("<div><p>text|"), "</"), QStringLiteral("<div><p>text</p>|"));
    // A caret movement between "<" and "/" empties the typed buffer.
    host.load(QStringLiteral("<div>x|"));
    QTest::keyClick(host.view, '<');
    QTest::keyClick(host.view, Qt::Key_Left);
    QTest::keyClick(host.view, Qt::Key_Right);
    QTest::keyClick(host.view, '/');
    EXPECT_EQ(host.marked(), QStringLiteral("<div>x</|"));
    EXPECT_TRUE(hooks.typedCharacters() == QLatin1String("/"));

    program.iface->Flags4 &= ~interfaceclass::Flags4Bits::AUTO_COMPLETE_END_TAGS;
    EXPECT_EQ(type(QStringLiteral("<div>x|"), "</"), QStringLiteral("<div>x</|"));
}

TEST_F(Typing, InsertAutoEndTagCommand)
{
    struct Case {
        const char *before, *after, *status;
    } cases[] = {
        {"<div><p>text|", "<div><p>text</p>|", nullptr},
        {"<div><p>text</p>|", "<div><p>text</p></div>|", nullptr},
        {"<p>a<br>b|", "<p>a<br>b</p>|", nullptr},
        {"<div><img src=\"x\" />|", "<div><img src=\"x\" /></div>|", nullptr},
        {"<div><b>x</b> y|", "<div><b>x</b> y</div>|", nullptr},
        {"<div><script>if (a<b && c>d) f();</script>|", "<div><script>if (a<b && c>d) f();</script></div>|", nullptr},
        {"<ul>\n<li>one\n</li>\n|", "<ul>\n<li>one\n</li>\n</ul>|", nullptr},
        {"<Div>x|", "<Div>x</Div>|", nullptr},
        {"<div>x</|", "<div>x</div>|", nullptr},
        {"<a href|=\"x\">", "<a href|=\"x\">", "The caret cannot be in a tag when auto-inserting end tags."},
        {"plain text|", "plain text|", "Unable to auto-insert end tag. Can a valid end tag be here?"},
        {"<br>|", "<br>|", "Unable to auto-insert end tag. Can a valid end tag be here?"},
    };
    action.setObjectName(QStringLiteral("TagsInsertAutoEndTag"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        host.statuses.clear();
        host.load(QString::fromUtf8(c.before));
        KyAutoEndTag::insertEndTag(&action, 0);
        EXPECT_EQ(host.marked(), QString::fromUtf8(c.after));
        EXPECT_EQ(host.statuses.join(u'|'), c.status ? QString::fromUtf8(c.status) : QString());
    }
    // A completion is recorded for Repeat Last as a menu command.
    EXPECT_EQ(host.repeatLast.item.data(), &action);
    EXPECT_EQ(host.repeatLast.kind, RepeatLastClass::KIND_MENU_ITEM);
}

TEST_F(Typing, TabAndShiftTabOnASelection)
{
    struct Case {
        const char *before;
        Qt::Key key;
        uint32_t flags4, flags40;
        const char *after;
    } cases[] = {
        {"{a\nb}", Qt::Key_Tab, 0, 0, "    {a\n    b}"},
        {"{    a\n      b}", Qt::Key_Backtab, 0, 0, "{a\n  b}"},
        {"  x{a\nb}", Qt::Key_Tab, 0, 0, "      x{a\n    b}"},
        {"{a\nb}", Qt::Key_Tab, 0, interfaceclass::Flags40Bits::USE_TABS, "{\ta\n\tb}"},
        // Smart indent: to the next word start of the line above.
        {"if (x) y\n{a\nb}", Qt::Key_Tab, interfaceclass::Flags4Bits::SMART_INDENT, 0, "if (x) y\n   {a\n   b}"},
        {"if (x) y\n       {a\n       b}", Qt::Key_Backtab, interfaceclass::Flags4Bits::SMART_INDENT, 0,
         "if (x) y\n   {a\n   b}"},
        // Past the last word start of the line above: one step.
        {"ab\n        {a}", Qt::Key_Tab, interfaceclass::Flags4Bits::SMART_INDENT, 0, "ab\n            {a}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        program.iface->Flags4 = (program.iface->Flags4 & ~interfaceclass::Flags4Bits::SMART_INDENT) | c.flags4;
        program.iface->Flags40 = (program.iface->Flags40 & ~interfaceclass::Flags40Bits::USE_TABS) | c.flags40;
        host.load(QString::fromUtf8(c.before));
        QTest::keyClick(host.view, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(host.marked(), QString::fromUtf8(c.after));
        // One undo step.
        host.view->undo();
        QString original;
        int64_t anchor = 0, caret = 0;
        TestInserterHost::parse(QString::fromUtf8(c.before), false, original, anchor, caret);
        EXPECT_EQ(host.doc->text(), original);
    }
    // Without a selection Tab is the editor's own.
    program.iface->Flags4 &= ~interfaceclass::Flags4Bits::SMART_INDENT;
    program.iface->Flags40 &= ~interfaceclass::Flags40Bits::USE_TABS;
    host.load(QStringLiteral("a|b"));
    QTest::keyClick(host.view, Qt::Key_Tab);
    EXPECT_EQ(host.marked(), QStringLiteral("a   |b"));
    // Shift held turns a menu's indent into an unindent.
    host.shift = true;
    host.load(QStringLiteral("{    a}"));
    EXPECT_TRUE(KyCommandDispatch::run(host.view, KyCommand::INDENT));
    EXPECT_EQ(host.marked(), QStringLiteral("{a}"));
}

TEST_F(Typing, EditsMarkTheDocumentChangedAndMovesDoNot)
{
    host.load(QStringLiteral("ab|"));
    QTest::keyClick(host.view, Qt::Key_Left);
    QTest::keyClick(host.view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(window.changes, 0);
    QTest::keyClick(host.view, 'x');
    EXPECT_EQ(window.changes, 1);
    QTest::keyClick(host.view, Qt::Key_Backspace);
    QTest::keyClick(host.view, Qt::Key_Return);
    EXPECT_EQ(window.changes, 3);
    // A read-only document takes no typing and is not marked.
    host.view->setReadOnly(true);
    QTest::keyClick(host.view, 'y');
    EXPECT_EQ(window.changes, 3);
    host.view->setReadOnly(false);
    // A click moves the caret: the typed buffer is emptied.
    QTest::keyClick(host.view, '<');
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(hooks.typedCharacters().isEmpty());
}

// The built engine answers which elements take an end tag.
class TypingWithEngine : public Typing {
protected:
    void SetUp() override
    {
        Typing::SetUp();
        ASSERT_EQ(program.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        program.vol.configHandle = KyEngine::PMQGetNewHandle(QVE_KIND_CONFIGURATION);
        ASSERT_GE(program.vol.configHandle, 0);
    }
    void TearDown() override
    {
        program.vol.unloadDLL();
        Typing::TearDown();
    }
};

TEST_F(TypingWithEngine, EndTagsFollowTheEnginesElementTable)
{
    struct Case {
        const char *before, *after;
    } cases[] = {
        {"<div><p>a<br>b<img src=x><input><wbr>|", "<div><p>a<br>b<img src=x><input><wbr></p>|"},
        {"<ul><li>x<hr>|", "<ul><li>x<hr></li>|"},
        {"<div><keygen>|", "<div><keygen></div>|"},            // obsolete, never closed
        {"<x-card>x<source>|", "<x-card>x<source></x-card>|"}, // a custom element is closed
        {"<BODY><Meta charset=utf-8>|", "<BODY><Meta charset=utf-8></BODY>|"},
    };
    action.setObjectName(QStringLiteral("TagsInsertAutoEndTag"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        host.load(QString::fromUtf8(c.before));
        KyAutoEndTag::insertEndTag(&action, 0);
        EXPECT_EQ(host.marked(), QString::fromUtf8(c.after));
    }
    // Typed "</" takes the same path.
    EXPECT_EQ(type(QStringLiteral("<section><link rel=x>|"), "</"), QStringLiteral("<section><link rel=x></section>|"));
}

} // namespace
