// Engine tools on the main window's document can be taken back: with the
// editor's own undo (the tool's change is one step of it) and with Undo Last
// Major Change, which swaps the document record for the one before the tool.
// Both give the text back byte for byte, and redo gives the tool's result.
// Saving a page in another encoding than its <meta> declares asks first.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_locale.h"

namespace {

QApplication &app()
{
    static int argc = 1;
    static char name[] = "tool_undo_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

class ToolUndo : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The page has no declaration: it opens as UTF-8 only in a UTF-8 locale.
        locale = std::make_unique<QvLocaleScope>("C.UTF-8");
        ASSERT_TRUE(locale->ok());
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        program->iface->TipFlags = 0;
        program->iface->TipFlags2 = 0;
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        window = std::make_unique<TQVLMWForm>();
        window->resize(1000, 700);
        window->show();
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        program.reset();
        locale.reset();
    }
    QString open(const QString &name, const QByteArray &bytes)
    {
        const QString file = dir.filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(file.toStdU16String().c_str()));
        args.flags = AddNewFileTabArgsClass::FLAG_NO_VALIDATE;
        EXPECT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
        return file;
    }
    static QByteArray readFile(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    KyEditView *view() { return window->LMDEdit1; }
    QByteArray text() { return window->activeDocument()->editDocument->utf8Text(); }
    void focusEditor()
    {
        window->activateWindow();
        view()->setFocus();
        QApplication::processEvents();
    }

    std::unique_ptr<QvLocaleScope> locale;
    QTemporaryDir dir;
    ScopedAnswers answers{std::make_shared<KyScriptedAnswers>(std::vector<int>(64, IDYES))};
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
};

// Tags in both cases, unquoted values, CR LF line ends and characters beyond ASCII.
const QByteArray kPage = "<!DOCTYPE html>\r\n<html><HEAD><Title>caf\xC3\xA9</Title></HEAD>\r\n"
                         "<body><P class=intro ID=a>Caf\xC3\xA9 <B>\xE2\x82\xAC 5</B>   <i>x</i></P></body></html>\r\n";

} // namespace

TEST_F(ToolUndo, EveryToolIsUndoneBothWaysAndRedone)
{
    const char *tools[] = {"ToolsLowercase", "ToolsUppercase", "ToolsQuote", "ToolsStrip", "ToolsTidyNoDialog"};
    for (const char *tool : tools) {
        SCOPED_TRACE(tool);
        open(QLatin1String(tool) + QLatin1String(".html"), kPage);
        const QByteArray before = text();
        ASSERT_EQ(before, kPage);
        fileinfoclass *original = window->activeDocument();
        window->action(tool)->trigger();
        const QByteArray after = text();
        ASSERT_NE(after, before);
        fileinfoclass *changed = window->activeDocument();
        ASSERT_EQ(changed->undoSnapshot, original);

        // The editor's own undo and redo.
        focusEditor();
        window->controllers().edit().EditUndoClick();
        EXPECT_EQ(text(), before);
        window->controllers().edit().EditRedoClick();
        EXPECT_EQ(text(), after);

        // The Edit menu names the change; undoing it swaps the records.
        window->controllers().edit().Edit1Popup();
        EXPECT_TRUE(window->action("EditUndoLastMajorChange")->isEnabled());
        EXPECT_FALSE(window->action("EditRedoLastMajorChange")->isEnabled());
        EXPECT_EQ(window->action("EditUndoLastMajorChange")->text(),
                  QStringLiteral("Undo ") + QString::fromUtf16(original->majorChangeText.c_str()));
        window->controllers().edit().EditUndoLastMajorChangeClick();
        EXPECT_EQ(window->activeDocument(), original);
        EXPECT_EQ(text(), before);
        window->controllers().edit().Edit1Popup();
        EXPECT_FALSE(window->action("EditUndoLastMajorChange")->isEnabled());
        EXPECT_TRUE(window->action("EditRedoLastMajorChange")->isEnabled());
        window->controllers().edit().EditRedoLastMajorChangeClick();
        EXPECT_EQ(window->activeDocument(), changed);
        EXPECT_EQ(text(), after);
        answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>(8, IDNO)));
        window->controllers().documents().FileCloseCompleteClick();
        answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>(64, IDYES)));
    }
}

TEST_F(ToolUndo, UndoWithNothingLeftOffersTheMajorChange)
{
    open(QStringLiteral("page.html"), kPage);
    window->action("ToolsLowercase")->trigger();
    focusEditor();
    window->controllers().edit().EditUndoClick(); // the editor's step
    EXPECT_EQ(text(), kPage);
    answers.answers->seen.clear();
    window->controllers().edit().EditUndoClick(); // nothing left in the editor: the question, then the swap
    ASSERT_FALSE(answers.answers->seen.empty());
    EXPECT_EQ(answers.answers->seen.front().caption, QStringLiteral("Quorvale: Undo?"));
    EXPECT_EQ(window->activeDocument()->redoSnapshot != nullptr, true);
    EXPECT_EQ(text(), kPage);
}

// The declared encoding against the one the page is saved in: updated, kept
// or the save canceled; no question when they agree.
TEST_F(ToolUndo, SavingInAnotherEncodingThanDeclaredAsks)
{
    const QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head>\n"
                            "<body>caf\xC3\xA9</body></html>\n";
    struct Case {
        const char *name;
        int answer; // IDCUSTOMBUTTON: update, + 1: keep; 0: no question expected
        codepage_t saveAs;
        const char *declared; // in the saved file; null: the save was canceled
    } cases[] = {
        {"update to utf-16", IDCUSTOMBUTTON, 1200, "utf-16"},
        {"keep utf-8 in UTF-16", IDCUSTOMBUTTON + 1, 1200, "utf-8"},
        {"cancel", IDCANCEL, 1252, nullptr},
        {"agreeing", 0, 65001, "utf-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = open(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) + ".html",
                                  page);
        fileinfoclass *doc = window->activeDocument();
        ASSERT_EQ(doc->sourceCodePage, 65001);
        KyDocuments::setCodePageEx(*doc, c.saveAs, c.saveAs == 1200, 0);
        doc->editDocument->setModified(true);
        answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{c.answer ? c.answer : IDCANCEL}));
        window->controllers().documents().FileSaveClick();
        const auto &seen = answers.answers->seen;
        if (!c.answer) {
            EXPECT_TRUE(seen.empty());
        } else {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front().caption, QStringLiteral("Quorvale: Encoding Declaration"));
            EXPECT_TRUE(seen.front().text.contains(QStringLiteral("\"utf-8\"")));
        }
        const QByteArray saved = readFile(file);
        if (!c.declared) {
            EXPECT_EQ(saved, page);
        } else {
            const QString decoded = c.saveAs == 1200
                                        ? QString::fromUtf16(reinterpret_cast<const char16_t *>(saved.constData() + 2),
                                                             (saved.size() - 2) / 2)
                                        : QString::fromUtf8(saved);
            EXPECT_TRUE(decoded.contains(QStringLiteral("<meta charset=\"%1\">").arg(QLatin1String(c.declared))))
                << decoded.toStdString();
            EXPECT_TRUE(decoded.contains(QStringLiteral("caf\u00e9")));
        }
        answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>(8, IDNO)));
        window->controllers().documents().FileCloseCompleteClick();
    }
}
