// The context menu of the scratch pads, the structure views and the results
// text, opened as a right click opens it, with its enabling and every item
// run on the control it opened on; the Edit menu's refresh when it opens; the
// second Go To Line item and the hidden Cut.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextDocumentFragment>

#include <type_traits>

#include "../app/scoped_answers.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "editor/edittools/editor_gotoline.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_print.h"
#include "qv_main_window_test.h"

namespace {

// An engine entry point replaced for one scope.
template <typename Entry>
class EntryGuard {
public:
    // type_identity_t keeps the second argument out of template deduction: Entry comes from the
    // slot alone, and a lambda without captures can then convert to that function pointer type.
    // The old entry is saved in the initialiser list, before the body overwrites the slot.
    EntryGuard(Entry &slot, std::type_identity_t<Entry> replacement) : m_slot(slot), m_saved(slot)
    {
        slot = replacement;
    }
    // Puts the saved entry back however the scope is left, including the early return of a failed
    // ASSERT.
    ~EntryGuard() { m_slot = m_saved; }
    // A copy would restore the slot a second time, perhaps after someone else had replaced it, so
    // copying is ruled out.
    EntryGuard(const EntryGuard &) = delete;
    EntryGuard &operator=(const EntryGuard &) = delete;

private:
    Entry &m_slot;
    Entry m_saved;
};

// Global because the replaced engine entry is a plain function pointer: its lambda cannot capture
// a local variable to write to.
QString gOpened; // what the last Open Link asked the engine to open

// The fixture gives the tests one way to handle two kinds of control, plain text memos and edit
// views, and finds the menu items by name.
class ContextMenus : public QvMainWindowTest {
protected:
    void beforeWindow() override
    {
        program->iface->TipFlags = 0;
        program->iface->TipFlags2 = 0;
    }
    void SetUp() override
    {
        QvMainWindowTest::SetUp();
        // Room for the Message Window beside the results' tabs, so that its
        // first line does not wrap.
        window->resize(1400, window->height());
        // The scratch pads are set up when their page first shows.
        window->ResultsPageControl->setCurrentWidget(window->ScratchSheet);
        // Keyboard focus takes effect only in the active window, and the tests move it between
        // controls, so the window is activated and the events processed before a test starts.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The answerer is static and would otherwise answer print dialogs in later tests, writing
        // to this test's file.
        KyPrintDialog::answerer = nullptr;
        QvMainWindowTest::TearDown();
    }
    static void setText(QWidget *control, const QString &text)
    {
        // A plain text memo takes setPlainText even when it is read-only, so only the edit view
        // needs the detour below.
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
            memo->setPlainText(text);
            return;
        }
        auto *view = qobject_cast<KyEditView *>(control);
        // The read-only state is lifted for the write and put back as it was found. The menu
        // derives Cut and Paste from it, so leaving it off would change what the tests check.
        const bool readOnly = view->isReadOnly();
        view->setReadOnly(false);
        view->setText(text);
        view->setReadOnly(readOnly);
    }
    static QString textOf(QWidget *control)
    {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) return memo->toPlainText();
        return qobject_cast<KyEditView *>(control)->text();
    }
    static QString selectionOf(QWidget *control)
    {
        // A text cursor returns line breaks in a selection as paragraph separators. The texts
        // compared through this helper have one line, so they match unchanged.
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) return memo->textCursor().selectedText();
        return qobject_cast<KyEditView *>(control)->selectedText();
    }
    // Opens the control's context menu as a right click does.
    QMenu *rightClick(QWidget *control)
    {
        // Emits the signal Qt sends for a right click. The point is fixed; a test chooses what
        // lies under the menu by placing the caret beforehand.
        control->customContextMenuRequested(QPoint(3, 3));
        QMenu *menu = window->GenericEditPopup;
        EXPECT_TRUE(menu->isVisible());
        return menu;
    }
    // Runs an item once the menu has closed, as a click does.
    void run(const char *name)
    {
        // The menu is closed before the action runs, so the item has to remember its control by
        // itself and cannot rely on the menu being open.
        window->GenericEditPopup->hide();
        QAction *a = window->action(name);
        ASSERT_TRUE(a) << name;
        a->trigger();
    }
    bool shown(const char *name) const
    {
        QAction *a = window->action(name);
        return a && a->isVisible();
    }
    // A hidden item counts as not enabled, and so does an unknown name. A false result therefore
    // does not tell greyed out from hidden; shown() is there for that.
    bool enabled(const char *name) const
    {
        QAction *a = window->action(name);
        return a && a->isVisible() && a->isEnabled();
    }
    ScopedAnswers boxes;
};

TEST_F(ContextMenus, EachControlOpensTheGenericMenuAndItsItemsActOnIt)
{
    const QString text = QStringLiteral("see https://example.com/a?b=1&amp;c=2. now");
    // The link ends before the full stop that closes the sentence, and its "&amp;" stays as
    // written. Copy and Open must both deliver exactly this text.
    const QString link = QStringLiteral("https://example.com/a?b=1&amp;c=2");
    struct Case {
        const char *name;
        QWidget *control;
        bool writable;
    } cases[] = {{"LMDScratchPad1Edit", window->LMDScratchPad1Edit, true},
                 {"LMDScratchPad2Edit", window->LMDScratchPad2Edit, true},
                 {"LMDStructureEdit", window->LMDStructureEdit, false},
                 {"ResultsMessageEdit", window->ResultsMessageEdit, false}};
    // Stands in for the engine's entry during the whole test, so no browser is started. Commands
    // other than the open request are ignored, and zero is returned for all of them.
    EntryGuard help(KyEngine::PMQDisplayHelpW, [](void *, int32_t command, const char16_t *address, uint32_t) {
        if (command == QVE_REQUEST_OPEN_ADDRESS) gOpened = QString::fromUtf16(address);
        return int32_t(0);
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.control);
        // A control different from the one under test: the results text for the first pad, the
        // first pad for the others. It takes the focus later, to show that focus does not choose
        // the target.
        QWidget *other = c.control == window->LMDScratchPad1Edit ? static_cast<QWidget *>(window->ResultsMessageEdit)
                                                                 : window->LMDScratchPad1Edit;
        setText(c.control, text);
        // "see " fills columns 0 to 3, so the link starts at column 4 and column 8 is the "s" of
        // "https".
        KyEdit::setCursor(c.control, 0, 8, 0); // inside the link
        // With text on the clipboard, whether Paste is enabled depends only on whether the control
        // can be written to.
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));

        rightClick(c.control);
        EXPECT_TRUE(shown("GenericEditPopupCopyLink"));
        EXPECT_TRUE(shown("GenericEditPopupOpenLink"));
        // Nothing is selected yet, so Cut and Copy are off even in a writable control.
        EXPECT_FALSE(enabled("GenericMemoPopupCut"));
        EXPECT_FALSE(enabled("GenericMemoPopupCopy"));
        EXPECT_EQ(enabled("GenericMemoPopupPaste"), c.writable);
        EXPECT_TRUE(enabled("GenericMemoPopupSelectAll"));
        EXPECT_TRUE(enabled("GenericMemoPopupPrint"));
        // The items act on the control the menu opened on, not on the focus.
        other->setFocus();
        run("GenericEditPopupCopyLink");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
        // The label holds HTML, so it is turned back into plain text before comparing. For "&amp;"
        // to survive that step, the label has to carry it escaped once more, as "&amp;amp;".
        EXPECT_EQ(QTextDocumentFragment::fromHtml(window->StatusBar_MainText->text()).toPlainText(),
                  QStringLiteral("Copied: ") + link);
        // Cleared so that an address left by the previous control cannot satisfy the check.
        gOpened.clear();
        rightClick(c.control);
        run("GenericEditPopupOpenLink");
        EXPECT_EQ(gOpened, link);

        rightClick(c.control);
        run("GenericMemoPopupSelectAll");
        EXPECT_EQ(selectionOf(c.control), text);
        rightClick(c.control);
        // With everything selected Copy is on everywhere, but Cut still needs a writable control.
        EXPECT_EQ(enabled("GenericMemoPopupCut"), c.writable);
        EXPECT_TRUE(enabled("GenericMemoPopupCopy"));
        run("GenericMemoPopupCopy");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
        if (c.writable) {
            rightClick(c.control);
            // Copy leaves the selection in place, so Cut removes the whole text and the control
            // ends up empty.
            run("GenericMemoPopupCut");
            EXPECT_EQ(textOf(c.control), QString());
            // Cut has just put the old text on the clipboard. Replacing it makes sure the pasted
            // text can be told from the removed one.
            QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
            rightClick(c.control);
            run("GenericMemoPopupPaste");
            EXPECT_EQ(textOf(c.control), QStringLiteral("pasted"));
        } else {
            EXPECT_EQ(textOf(c.control), text);
        }

        // Away from a link the link items go; an empty control has nothing to select or print.
        setText(c.control, QStringLiteral("a --- b"));
        // Column 3 lies in the middle of the dashes, away from anything that could be read as a
        // link.
        KyEdit::setCursor(c.control, 0, 3, 0);
        rightClick(c.control);
        EXPECT_FALSE(shown("GenericEditPopupCopyLink"));
        EXPECT_TRUE(enabled("GenericMemoPopupSelectAll"));
        window->GenericEditPopup->hide();
        setText(c.control, QString());
        rightClick(c.control);
        EXPECT_FALSE(shown("GenericEditPopupCopyLink"));
        EXPECT_FALSE(shown("GenericEditPopupOpenLink"));
        // The separator has to go with the link items, or the menu would show a stray line.
        EXPECT_FALSE(shown("GenericEditPopupLinkSep"));
        EXPECT_FALSE(enabled("GenericMemoPopupSelectAll"));
        EXPECT_FALSE(enabled("GenericMemoPopupPrint"));
        window->GenericEditPopup->hide();
    }
}

TEST_F(ContextMenus, PrintFromTheMenuPrintsTheControlItOpenedOn)
{
    // The printed PDF is read back with this tool; without it the result cannot be checked, so the
    // test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    struct Case {
        const char *name;
        QWidget *control;
        // Only the start of the results title is given, because the check looks for the text
        // anywhere in the printed page.
        const char *title;
    } cases[] = {{"pad", window->LMDScratchPad2Edit, "Scratch Pad 2 - Quorvale"},
                 {"results", window->ResultsMessageEdit, "Message(s) from "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The words contain the row's name, so a page printed from the wrong control would not
        // match.
        const QString words = QStringLiteral("printed words of %1").arg(QLatin1String(c.name));
        setText(c.control, words);
        const QString pdf = dir.filePath(QLatin1String(c.name) + QStringLiteral(".pdf"));
        // Answers in place of the print dialog: it directs the printer to a file and returns true,
        // as if the user had accepted. The path is captured by value because the call comes later.
        KyPrintDialog::answerer = [pdf](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        };
        rightClick(c.control);
        run("GenericMemoPopupPrint");
        QProcess p;
        // The last argument, "-", sends the extracted text to standard output, where it is read
        // below.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(60000);
        const QString printed = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(printed.contains(words)) << printed.toStdString();
        EXPECT_TRUE(printed.contains(QLatin1String(c.title))) << printed.toStdString();
    }
}

TEST_F(ContextMenus, TheEditMenuFollowsTheSelectionAndTheText)
{
    KyEditView *view = window->LMDEdit1;
    view->setText(QStringLiteral("<p>one</p>\n<p>two</p>\n"));
    view->setFocus();
    QApplication::processEvents();
    auto *edit = window->findChild<QMenu *>(QStringLiteral("EditMenu"));
    auto *selection = window->findChild<QMenu *>(QStringLiteral("EditSelection"));
    auto *fold = window->findChild<QMenu *>(QStringLiteral("FoldSubmenu"));
    ASSERT_TRUE(edit && selection && fold);
    struct Case {
        const char *name;
        // The row that empties the text has to stay last: the text is not put back within the
        // loop, and the rows before it need some.
        bool select, empty;
    } cases[] = {{"selected", true, false}, {"caret only", false, false}, {"empty", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.empty) view->setText(QString());
        if (c.select)
            view->selectAll();
        else
            view->setCursorPosition(0, 0);
        // Emitting the signal is enough to run the menu's refresh; the menu itself is never
        // opened.
        edit->aboutToShow();
        EXPECT_EQ(selection->menuAction()->isEnabled(), c.select);
        // The Selection submenu is filled on refresh: its tools are in it only while something is
        // selected. Folding, checked next, depends on the text alone.
        EXPECT_EQ(selection->actions().contains(window->action("EditorPopupUppercase")), c.select);
        EXPECT_EQ(fold->menuAction()->isEnabled(), !c.empty);
    }
    // The Selection tools work from the Edit menu.
    view->setText(QStringLiteral("<p>one</p>\n"));
    view->selectAll();
    // The refresh is needed again because the last row left the submenu without a selection to
    // work on.
    edit->aboutToShow();
    window->action("EditorPopupUppercase")->trigger();
    EXPECT_EQ(view->text(), QStringLiteral("<P>ONE</P>\n"));
}

TEST_F(ContextMenus, TheSecondGoToLineItemAndTheHiddenCutRunTheirCommands)
{
    KyEditView *view = window->LMDEdit1;
    view->setText(QStringLiteral("one\ntwo\nthree\n"));
    view->setFocus();
    QApplication::processEvents();
    QAction *go = window->action("TBXItem5");
    ASSERT_TRUE(go);
    EXPECT_EQ(go->text(), QStringLiteral("Go to Line/Char..."));
    EXPECT_TRUE(window->EditorPopupMenu->actions().contains(go));
    // Fills in the form and returns true in place of a user confirming it, so the modal dialog
    // does not block the test.
    window->controllers().edit().goToLineAnswerer = [](TGoToLineForm &form) {
        form.GoToLineEdit->setText(QStringLiteral("3"));
        return true;
    };
    go->trigger();
    EXPECT_EQ(KyEdit::getCursorTPoint(view).y(), 2);

    QAction *cut = window->action("EditHiddenCut");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->shortcut(), QKeySequence(QStringLiteral("Shift+Del")));
    // Columns 0 to 3 cover "one" but not its line break, so the text left over begins with an
    // empty line.
    view->setSelection(0, 0, 0, 3);
    cut->trigger();
    EXPECT_EQ(view->text(), QStringLiteral("\ntwo\nthree\n"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one"));
}

} // namespace
