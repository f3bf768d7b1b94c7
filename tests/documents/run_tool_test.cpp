// Engine tools over the active document with the real engine and the real
// document records: the new version that takes over the tab, the status texts,
// the tidy refusals, and a tool over a file as the drop window runs it.
#include <gtest/gtest.h>

#include <QTabBar>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyJobRunner.h"
#include "base/text/TextBridge.h"
#include "documents_test_support.h"
#include "qv_engine_dialogs.h"
#include "scoped_answers.h"

namespace {

// The main window as the tool runner sees it: one tab bar, one editor view.
struct ToolWindow : KyMainWindowServices {
    ToolWindow() { gMainForm = this; }
    ~ToolWindow() override { gMainForm = nullptr; }
    void setStatusBarText(const char16_t *text, unsigned) override { status.emplace_back(text); }
    void selectTab(QTabBar *, fileinfoclass *doc, unsigned, unsigned *) override
    {
        active = doc;
        view->setEditDocument(doc->editDocument);
    }
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    QObject *formComponent(const char16_t *name) const override
    {
        return std::u16string_view(name) == u"LMDEdit1" ? view : nullptr;
    }
    fileinfoclass *activeDocument() const override { return active; }
    std::vector<std::u16string> status;
    fileinfoclass *active = nullptr;
    KyEditView *view = nullptr;
};

class RunTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = std::make_unique<prgclass>(prg);
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        auto *rec = new tabinfoclass(&tabs, nullptr);
        rec->documents = &program->vol.openDocuments;
        program->vol.tabInfos.add(rec);
        view.resize(500, 200);
        view.show();
        window.view = &view;
    }
    void TearDown() override
    {
        view.setEditDocument(nullptr);
        program.reset();
    }
    // An open document in the tab bar, shown in the view.
    fileinfoclass *open(int fileType, std::initializer_list<const char16_t *> lines)
    {
        auto *d = new fileinfoclass(&program->vol.openDocuments);
        program->vol.openDocuments.add(d);
        d->fileType = fileType;
        for (const char16_t *line : lines)
            KyEdit::addLine(d->editDocument, line);
        d->editDocument->setModified(false);
        EXPECT_EQ(tabinfoclass::addNewTabNew(&program->vol.tabInfos, &program->vol.openDocuments, d), 0);
        window.selectTab(&tabs, d, 0, nullptr);
        return d;
    }
    static QString text(const fileinfoclass *d) { return d->editDocument->text(); }

    struct ApplicationFirst {
        ApplicationFirst() { documentsTestSetUp(); }
    } application; // before the widgets
    ScopedAnswers boxes;
    QTabBar tabs;
    KyEditView view;
    ToolWindow window;
    std::unique_ptr<prgclass> program;
};

} // namespace

TEST_F(RunTool, NewVersionTakesTheTabWithAnUndoStepAndTheCaret)
{
    fileinfoclass *old = open(fileinfoclass::FILETYPE_HTML, {u"<P CLASS=x>Hello</P>", u"<DIV>é ab</DIV>"});
    KyEdit::setCursor(&view, 1, 6, KyEdit::CURSOR_NO_FOCUS);
    window.status.clear();
    EXPECT_EQ(runTool(nullptr, QVE_TOOL_LOWERCASE, KyJobRunner::TOOL_INTO_DOCUMENT), KyJobRunner::OK);

    fileinfoclass *next = program->vol.openDocuments.at(0);
    ASSERT_NE(next, old);
    EXPECT_EQ(fileinfoclass::getFileInfoClassPtr(&tabs, 0), next);
    EXPECT_EQ(view.editDocument(), next->editDocument);
    EXPECT_EQ(text(next), QStringLiteral("<p class=x>Hello</p>\n<div>é ab</div>"));
    EXPECT_EQ(text(old), QStringLiteral("<P CLASS=x>Hello</P>\n<DIV>é ab</DIV>")); // the undo step keeps it
    EXPECT_EQ(next->undoSnapshot, old);
    EXPECT_EQ(toQString(old->majorChangeText), QStringLiteral("Lowercase Tags and Attributes"));
    EXPECT_FALSE(next->isFileSaved());
    EXPECT_EQ(KyEdit::getCursorTPoint(&view), QPoint(6, 1));
    // The tool's change is one step of the new version's own undo.
    const QByteArray before = old->editDocument->utf8Text(), after = next->editDocument->utf8Text();
    ASSERT_TRUE(view.isUndoAvailable());
    view.undo();
    EXPECT_EQ(next->editDocument->utf8Text(), before);
    EXPECT_FALSE(view.isUndoAvailable());
    view.redo();
    EXPECT_EQ(next->editDocument->utf8Text(), after);
    EXPECT_EQ(window.status.front(), u"Processing...");
    EXPECT_EQ(window.status.back(), u"Lowercase Tags and Attributes processing completed successfully.");
    EXPECT_TRUE(boxes.answers->seen.empty());
}

TEST_F(RunTool, OutcomesAndRefusals)
{
    struct Case {
        const char *name;
        int fileType;
        const char16_t *line;
        int tool;
        int result;
        const char16_t *status; // the last status text
    };
    const std::vector<Case> cases = {
        {"quoted values counted", fileinfoclass::FILETYPE_HTML, u"<a href=x class=y>", QVE_TOOL_QUOTE, KyJobRunner::OK,
         u"2 attribute values quoted or changed."},
        {"nothing to change", fileinfoclass::FILETYPE_HTML, u"<p>a</p>", QVE_TOOL_LOWERCASE, KyJobRunner::OK,
         u"Lowercase Tags and Attributes did not change anything."},
        {"tidy refuses server code", fileinfoclass::FILETYPE_PHP, u"<?php echo 1; ?><p>a", QVE_TOOL_TIDY,
         KyJobRunner::TOOL_ERROR, u"HTML Tidy processing encountered an error."},
        // A style sheet is no tidy input, and the engine's question is answered No.
        {"tidy not offered", fileinfoclass::FILETYPE_CSS, u"p { color: red }", QVE_TOOL_TIDY, KyJobRunner::NOT_DONE,
         u"Processing not done."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fileinfoclass *d = open(c.fileType, {c.line});
        const QString before = text(d);
        // The engine asks first: its profile offer is taken, its question on a style sheet refused.
        if (c.tool == QVE_TOOL_TIDY) qvAnswerNextEngineDialog(c.fileType != fileinfoclass::FILETYPE_CSS);
        EXPECT_EQ(runTool(nullptr, c.tool, KyJobRunner::TOOL_INTO_DOCUMENT), c.result);
        EXPECT_EQ(window.status.back(), c.status);
        if (c.result != KyJobRunner::OK) {
            EXPECT_EQ(window.active, d); // no new version
            EXPECT_EQ(text(d), before);
            EXPECT_TRUE(d->isFileSaved());
        }
    }
    EXPECT_TRUE(boxes.answers->seen.empty());
    window.active = nullptr;
    EXPECT_EQ(runTool(nullptr, QVE_TOOL_LOWERCASE, 0), KyJobRunner::NO_ACTIVE_DOCUMENT);
}

TEST_F(RunTool, ToolOverAFileNeedsNoDocument)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/page.html");
    writeBytes(path, "<P>x</P>\n");
    program->vol.validationPath = StrStore(path);
    EXPECT_EQ(runTool(nullptr, QVE_TOOL_LOWERCASE, KyJobRunner::FILE_MODE | KyJobRunner::QUIET), KyJobRunner::OK);
    EXPECT_EQ(readBytes(path), QByteArray("<p>x</p>\n"));
    EXPECT_TRUE(window.status.empty());
    // Convert remembers the file it wrote.
    EXPECT_EQ(runTool(nullptr, QVE_TOOL_CONVERT, KyJobRunner::FILE_MODE), KyJobRunner::OK);
    EXPECT_EQ(toQString(program->dragDropTool->toolName), path);
    // A file that is not there: the run fails and nothing is remembered as done.
    program->vol.validationPath = StrStore(dir.path() + QStringLiteral("/missing.html"));
    EXPECT_EQ(runTool(nullptr, QVE_TOOL_LOWERCASE, KyJobRunner::FILE_MODE), KyJobRunner::RUN_FAILED);
    EXPECT_EQ(window.status.back(), u"Processing not done.");
}
