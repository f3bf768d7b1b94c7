// What the main window shows of a document's saved state is what it keeps:
// the title, the tab, the status bar and the close question follow the
// editor's one changed state through whole-document tools, undo and
// pastes; a save in another encoding writes what the encoding dialog showed
// and, when canceled, leaves the text as it was.  Everything goes through
// the window: its menu items, keys sent to the focused widget of the active
// window, and the encoding dialog's own controls.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "../app/scoped_answers.h"
#include "app/dialogs/FileEncodingDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "mainwindow/KyWindowControllers.h"
#include "qv_main_window_test.h"
#include "qv_test_env.h"

namespace {

// The buttons of the boxes answered here, in the order they are added.
constexpr int kUpdateDeclaration = IDCUSTOMBUTTON;
constexpr int kDontSave = IDCUSTOMBUTTON + 1;

class SavedState : public QvMainWindowTest {
protected:
    void beforeWindow() override
    {
        program->iface->TipFlags = 0;
        program->iface->TipFlags2 = 0;
    }
    void SetUp() override
    {
        QvMainWindowTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file;
    }
    fileinfoclass *open(const QString &file)
    {
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(file.toStdU16String().c_str()));
        args.flags = AddNewFileTabArgsClass::FLAG_NO_VALIDATE;
        EXPECT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
        window->LMDEdit1->setFocus();
        QApplication::processEvents();
        return window->activeDocument();
    }
    static QByteArray readFile(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A key as the user presses it: to the focused widget of the active
    // window, so that the window's shortcuts take it first, after the idle
    // passes that follow every burst of events in the program (they enable
    // the Edit commands; a pass that ran waiting commands asks for another).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int pass = 0; pass < 2; ++pass) {
            QApplication::processEvents();
            window->ApplicationEvents1Idle();
        }
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
        QApplication::processEvents();
    }
    QString text() { return window->activeDocument()->editDocument->text(); }
    // What the window shows of the current document's state: the title's and
    // the tab's "**" and the status bar's panel.
    struct Shown {
        bool title, tab;
        QString panel;
    };
    Shown shown()
    {
        QTabBar *tabs = window->LMDTabControl1;
        return {window->windowTitle().contains(QStringLiteral("**")),
                tabs->tabText(tabs->currentIndex()).contains(QStringLiteral("**")), window->StatusBar_CHANGED->text()};
    }
    void expectShown(bool changed)
    {
        const Shown s = shown();
        EXPECT_EQ(s.title, changed) << window->windowTitle().toStdString();
        EXPECT_EQ(s.tab, changed);
        EXPECT_EQ(s.panel, changed ? QStringLiteral("CHANGED") : QStringLiteral("UNCHANGED"));
    }
    // Runs work on the encoding dialog once it is shown (modal, inside the command).
    void onEncodingDialog(std::function<void(TFileEncodingDlg *)> work)
    {
        QTimer::singleShot(0, window.get(), [this, work] {
            TFileEncodingDlg *d = nullptr;
            qvSpinUntil([&] {
                d = qobject_cast<TFileEncodingDlg *>(QApplication::activeModalWidget());
                return d && d->isVisible();
            });
            if (!d) {
                ADD_FAILURE() << "the encoding dialog did not come";
                return;
            }
            dialogSeen = true;
            work(d);
        });
    }
    // The window manager gives the keys back to the main window once a dialog has gone.
    void backToTheWindow()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->LMDEdit1->setFocus();
    }
    // Picks an encoding in the dialog's list with the keys.
    static void pickEncoding(TFileEncodingDlg *d, const QString &description)
    {
        QComboBox *list = d->cbEncodings;
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int guard = 0; guard < list->count() && list->currentText() != description; ++guard)
            QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentText(), description);
    }

    ScopedAnswers answers;
    bool dialogSeen = false;
};

QString decodeUtf16Le(const QByteArray &bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

} // namespace

// A windows-1252 page saved as UTF-16: picking the entry checks "Use encoding
// signature", so the file starts with its mark unless the user clears the box.
TEST_F(SavedState, ChoosingUtf16InTheEncodingDialogWritesTheMark)
{
    const QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>t</title></head>\n"
                            "<body>caf\xE9</body></html>\n";
    struct Case {
        const char *name;
        bool clearTheBox;
        QByteArray start; // of the saved file
    } cases[] = {{"kept", false, QByteArray("\xFF\xFE<\0", 4)}, {"cleared", true, QByteArray("<\0!\0", 4)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QLatin1String(c.name) + QStringLiteral(".html"), page);
        fileinfoclass *doc = open(file);
        ASSERT_EQ(doc->sourceCodePage, 1252);
        answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{kUpdateDeclaration}));
        bool checkedBefore = true, checkedOnPick = false;
        onEncodingDialog([&](TFileEncodingDlg *d) {
            checkedBefore = d->cbPreamble->isChecked();
            pickEncoding(d, QStringLiteral("Unicode (UTF-16 Little-Endian)"));
            checkedOnPick = d->cbPreamble->isChecked();
            // A click on the box's square clears it.
            if (c.clearTheBox)
                QTest::mouseClick(d->cbPreamble, Qt::LeftButton, {}, QPoint(6, d->cbPreamble->height() / 2));
            EXPECT_EQ(d->cbPreamble->isChecked(), !c.clearTheBox);
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        });
        window->action("FileSaveWithEncoding")->trigger();
        ASSERT_TRUE(dialogSeen);
        dialogSeen = false;
        EXPECT_FALSE(checkedBefore);
        EXPECT_TRUE(checkedOnPick);
        const QByteArray saved = readFile(file);
        EXPECT_TRUE(saved.startsWith(c.start)) << saved.left(8).toHex().toStdString();
        const QString decoded = decodeUtf16Le(saved.mid(c.clearTheBox ? 0 : 2));
        EXPECT_TRUE(decoded.contains(QStringLiteral("<meta charset=\"utf-16\">"))) << decoded.toStdString();
        EXPECT_TRUE(decoded.contains(QStringLiteral("caf\u00e9")));
        expectShown(false);
    }
}

// A UTF-16 page saved as windows-1252, the declaration updated, then the
// save canceled at the characters windows-1252 lacks: the text keeps its
// declaration and is shown unchanged, as the file on disk is.
TEST_F(SavedState, ACanceledSaveTakesTheUpdatedDeclarationBack)
{
    const QString original = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-16\"><title>t</title>"
                                            "</head>\n<body>\u03b1\u03b2\u03b3</body></html>\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char *>(original.utf16()), original.size() * 2);
    const QString file = write(QStringLiteral("greek.html"), bytes);
    fileinfoclass *doc = open(file);
    ASSERT_EQ(doc->sourceCodePage, 1200);
    ASSERT_EQ(text(), original);
    answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{kUpdateDeclaration, IDCANCEL}));
    onEncodingDialog([](TFileEncodingDlg *d) {
        pickEncoding(d, QStringLiteral("Western European (Windows-1252)"));
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    window->action("FileSaveWithEncoding")->trigger();
    ASSERT_TRUE(dialogSeen);
    const auto &seen = answers.answers->seen;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, QStringLiteral("Quorvale: Encoding Declaration"));
    EXPECT_EQ(seen[1].caption, QStringLiteral("Quorvale: Characters Can't Be Saved"));
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("Save canceled.")));
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_EQ(text(), original);
    expectShown(false);
    // Closing asks nothing: there is nothing to lose.
    answers.replace(std::make_shared<KyScriptedAnswers>());
    backToTheWindow();
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(answers.answers->seen.empty());
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("greek"))) << window->windowTitle().toStdString();
}

// Quick Uppercase Tags, then Ctrl+Z: the title, the tab, the status bar and
// the close question agree at each step, and the undo that gives the saved
// text back shows it unchanged (a text changed before the tool stays changed).
TEST_F(SavedState, AToolAndItsUndoShowOneChangedState)
{
    const QByteArray page = "<!DOCTYPE html>\n<html><head><title>t</title></head>\n<body><p>one</p></body></html>\n";
    struct Case {
        const char *name;
        bool editFirst;
    } cases[] = {{"saved", false}, {"edited", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(write(QLatin1String(c.name) + QStringLiteral(".html"), page));
        if (c.editFirst) {
            press(Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        }
        const QString before = text();
        expectShown(c.editFirst);
        window->action("ToolsUppercase")->trigger();
        QApplication::processEvents();
        ASSERT_TRUE(text().contains(QStringLiteral("<P>")));
        expectShown(true);
        window->LMDEdit1->setFocus();
        press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(text(), before);
        expectShown(c.editFirst);

        // The close question follows the same state.
        answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCANCEL}));
        const int tabs = window->LMDTabControl1->count();
        press(Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(answers.answers->seen.size(), c.editFirst ? 1u : 0u);
        if (c.editFirst) {
            EXPECT_EQ(window->LMDTabControl1->count(), tabs);
            answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{kDontSave}));
            press(Qt::Key_W, Qt::ControlModifier);
        }
    }
}

// Pasting an empty clipboard changes nothing, so nothing is shown changed.
TEST_F(SavedState, PastingAnEmptyClipboardLeavesTheDocumentUnchanged)
{
    open(write(QStringLiteral("page.html"), "<p>one</p>\n"));
    QGuiApplication::clipboard()->clear();
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("<p>one</p>\n"));
    expectShown(false);
    // A paste that inserts text is shown changed, and its undo unchanged again.
    QGuiApplication::clipboard()->setText(QStringLiteral("two"));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(text().startsWith(QStringLiteral("two")));
    expectShown(true);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("<p>one</p>\n"));
    expectShown(false);
}

// With nothing of its own left to undo, Ctrl+Z offers the tool's whole
// change back: the record before the tool returns marked changed, and the
// title, the tab, the status bar and the close question all say so.
TEST_F(SavedState, UndoingTheWholeChangeShowsTheOldRecordChangedEverywhere)
{
    open(write(QStringLiteral("page.html"), "<!DOCTYPE html>\n<html><body><p>one</p></body></html>\n"));
    const QString before = text();
    window->action("ToolsUppercase")->trigger();
    window->LMDEdit1->setFocus();
    press(Qt::Key_Z, Qt::ControlModifier); // the editor's step
    expectShown(false);
    answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
    press(Qt::Key_Z, Qt::ControlModifier); // the whole change, after its question
    ASSERT_EQ(answers.answers->seen.size(), 1u);
    EXPECT_EQ(answers.answers->seen[0].caption, QStringLiteral("Quorvale: Undo?"));
    EXPECT_EQ(text(), before);
    expectShown(true);
    answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCANCEL}));
    press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(answers.answers->seen.size(), 1u);
    EXPECT_EQ(answers.answers->seen[0].caption, QStringLiteral("Quorvale: Save Changes?"));
}
