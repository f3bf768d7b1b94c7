// The edit controller over a fake host, with no main window: the clipboard's
// retries and their end, Go To Line's answers, the custom element's name, the
// bookmark menus it builds.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextCursor>
#include <QThread>

#include <memory>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "controller_fixture.h"
#include "editor/edittools/KyEditCommands.h"
#include "editor/edittools/editor_gotoline.h"
#include "mainwindow/controllers/KyEditController.h"

// Gives the controller one real editor view, with window and menus that are never shown, and
// checks the text, the caret, the boxes and the status after each command. What would need a user
// or the system is replaced by a function the test supplies: the clipboard attempt, the Go To Line
// form and the question for an element name. Menus and actions are looked up by object name in the
// fake's window, so a test has to create and name them before the command runs. Printing and
// opening an address only leave a record.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The interface's getters are const but hand out widgets that the commands change, hence the
// const_casts.
class FakeEditHost : public FakeWindowHost<KyEditHost> {
public:
    KyEditDocument document;
    KyEditView view;
    QWidget window; // holds the window's actions and menus
    QMenu *toggleMenu = new QMenu(&window), *goMenu = new QMenu(&window);
    std::vector<QAction *> windowActions;

    // The view must have its document before text is loaded, and the menus need their names before
    // initMenus looks them up.
    FakeEditHost()
    {
        view.setEditDocument(&document);
        toggleMenu->setObjectName(QStringLiteral("EditToggleBookmark"));
        goMenu->setObjectName(QStringLiteral("EditGotoBookmark"));
    }
    KyEditView *lastEditView() const override { return const_cast<KyEditView *>(&view); }
    QWidget *focusedWidget() const override { return const_cast<KyEditView *>(&view); }
    bool isActiveWindow() const override { return true; }
    KyEditView *documentView(int index) const override
    {
        // Only index 0 has a view, so code that goes through the views meets a null for any other.
        return index == 0 ? const_cast<KyEditView *>(&view) : nullptr;
    }
    // Searches the window's children, at any depth, and gives null when no action has that name.
    QAction *action(const char *name) const override { return window.findChild<QAction *>(QLatin1String(name)); }
    QMenu *menu(const char *name) const override { return window.findChild<QMenu *>(QLatin1String(name)); }
    void addWindowAction(QAction *item) override { windowActions.push_back(item); }
    QTabBar *currentTabControl() const override { return nullptr; }
    fileinfoclass *activeDocument() const override { return nullptr; }
    fileinfoclass *documentOf(KyEditView *) const override { return nullptr; }
    void showReplacedDocument(fileinfoclass *, fileinfoclass *) override {}
    void openFile(const StrStore &) override {}
    QWidget *genericPopupControl() const override { return popupControl; }
    QWidget *resultsText() const override { return results; }
    void markChangedSinceResults(QWidget *) override {}
    void printControl(QWidget *control) override { printed.push_back(control); }
    void openAddress(const QString &address) override { opened.push_back(address); }
    bool itemHasHandler(const char *) const override { return true; }
    QWidget *popupControl = nullptr, *results = nullptr;
    std::vector<QWidget *> printed;
    std::vector<QString> opened;

    void load(const QString &text)
    {
        // Held in a variable so that the pointer passed on stays valid for the whole call. The
        // size is in bytes, not characters.
        const QByteArray utf8 = text.toUtf8();
        document.setUtf8Text(utf8.constData(), size_t(utf8.size()), false);
    }
};

class EditController : public ControllerTest<FakeEditHost, KyEditController> {
protected:
    void configure() override
    {
        prg->iface->TipFlags2 = 0; // no tips
        // Commands for the clipboard do nothing until this is set. One test turns it off again to
        // see them refused.
        prg->vol.firstIdle = true;
    }
};

TEST_F(EditController, ClipboardIsTriedAgainUntilItWorksOrGivesUp)
{
    struct Case {
        int failures; // before the clipboard answers
        int tries;
        bool box;
    };
    // The first try is not a retry, so the most that can happen is kClipboardRetries + 1 tries.
    // The third row succeeds on the very last of them and shows no box, while the fourth uses up
    // the same number and ends with one.
    const Case cases[] = {
        {0, 1, false},
        {3, 4, false},
        {KyEditController::kClipboardRetries, KyEditController::kClipboardRetries + 1, false},
        {1000, KyEditController::kClipboardRetries + 1, true},
    };
    host->load(QStringLiteral("text"));
    // One millisecond between tries keeps the rows that use every retry short.
    controller->clipboardRetryMs = 1;
    for (const Case &c : cases) {
        host->boxes.clear();
        int tries = 0;
        controller->clipboardSeam = [&](KyEditController::ClipboardOp op, QObject *target) {
            EXPECT_EQ(op, KyEditController::ClipboardOp::Copy);
            EXPECT_EQ(target, &host->view);
            // Counts first and then compares: with 3 failures, tries 1 to 3 return false and the
            // fourth returns true.
            return ++tries > c.failures;
        };
        controller->EditClipboardWork(KyEditController::ClipboardOp::Copy, &host->view, 0);
        // Retries arrive through the event loop, so events have to be processed by hand. The limit
        // of 500 passes ends the wait, after a second or more, if the expected tries never come.
        for (int i = 0; i < 500 && tries < c.tries; ++i) {
            QThread::msleep(2);
            QApplication::processEvents();
        }
        for (int i = 0; i < 20; ++i) { // no try more than expected
            QThread::msleep(2);
            QApplication::processEvents();
        }
        EXPECT_EQ(tries, c.tries) << c.failures;
        ASSERT_EQ(host->boxes.size(), c.box ? 1u : 0u) << c.failures;
        if (c.box) {
            EXPECT_EQ(host->boxes[0].instruction, QStringLiteral("There's a problem with the clipboard."));
        }
    }
}

TEST_F(EditController, ClipboardWaitsForTheFirstIdlePassAndIgnoresOtherControls)
{
    int tries = 0;
    controller->clipboardSeam = [&](KyEditController::ClipboardOp, QObject *) { return ++tries > 0; };
    QLabel label;
    // A label is no text control, so this call is refused for its target while the idle flag is
    // still set. The next call has the right target but the flag is off, so each call tests one
    // reason.
    controller->EditClipboardWork(KyEditController::ClipboardOp::Paste, &label, 0);
    prg->vol.firstIdle = false;
    controller->EditClipboardWork(KyEditController::ClipboardOp::Paste, &host->view, 0);
    EXPECT_EQ(tries, 0);
}

TEST_F(EditController, GoToLineAnswers)
{
    struct Case {
        const char16_t *text, *line;
        int64_t caretLine; // afterwards; -1: unmoved from line 0
        const char16_t *box;
    };
    const Case cases[] = {
        {u"", u"1", -1, u"This document is empty. Can't go to a line."},
        {u"a\nbb\nccc", u"7", -1, u"Valid line numbers are 1 to 3."},
        {u"a\nbb\nccc", u"3", 2, nullptr},
    };
    for (const Case &c : cases) {
        host->boxes.clear();
        host->load(toQString(c.text));
        host->view.SendScintilla(QsciScintilla::SCI_GOTOPOS, 0UL);
        QString label;
        // Stands in for the user: reads the label the controller prepared, types the number and
        // returns true to accept the form.
        controller->goToLineAnswerer = [&](TGoToLineForm &form) {
            label = form.GoToLineLabel->text();
            form.GoToLineEdit->setText(toQString(c.line));
            return true;
        };
        controller->EditGoToLineClick();
        if (c.box) {
            ASSERT_EQ(host->boxes.size(), 1u) << toQString(c.text).toStdString();
            EXPECT_EQ(host->boxes[0].text, toQString(c.box));
        } else {
            EXPECT_TRUE(host->boxes.empty());
            EXPECT_EQ(label, QStringLiteral("Go to &line (1-3):"));
        }
        EXPECT_EQ(host->view.lineFromOffset(host->view.caretOffset()), c.caretLine < 0 ? 0 : c.caretLine);
    }
}

TEST_F(EditController, CustomElementNameIsAskedAndKept)
{
    host->load(QStringLiteral("one\ntwo\n"));
    host->view.selectAll();
    // Returning false cancels the question. The text must stay as it was, and no name may be
    // remembered for the next time.
    controller->customElementAnswerer = [](QString &) { return false; };
    controller->EditorPopupEncloseInCustomElementClick();
    EXPECT_EQ(host->status.back(), QStringLiteral("Canceled."));
    EXPECT_EQ(host->view.text(), QStringLiteral("one\ntwo\n"));
    EXPECT_TRUE(controller->lastCustomElement.isEmpty());

    controller->customElementAnswerer = [](QString &name) {
        EXPECT_TRUE(name.isEmpty()); // nothing entered before
        name = QStringLiteral("dd");
        return true;
    };
    // The cancelled call left the selection alone, so it still covers both lines. Each is wrapped
    // by itself, and the empty line after the last line end gets no tags.
    controller->EditorPopupEncloseInCustomElementClick();
    EXPECT_EQ(host->view.text(), QStringLiteral("<dd>one</dd>\n<dd>two</dd>\n"));
    EXPECT_EQ(toQString(controller->lastCustomElement.c_str()), QStringLiteral("dd"));
}

TEST_F(EditController, BookmarkMenusHoldTenItemsEachAndShowTheSetOnes)
{
    controller->initMenus();
    ASSERT_EQ(host->toggleMenu->actions().size(), KyEditCommands::kBookmarkCount);
    ASSERT_EQ(host->goMenu->actions().size(), KyEditCommands::kBookmarkCount);
    // Every item is also handed to the window, so that its shortcut works without the menu being
    // open.
    EXPECT_EQ(host->windowActions.size(), size_t(2 * KyEditCommands::kBookmarkCount));
    EXPECT_EQ(host->toggleMenu->actions()[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+3")));
    EXPECT_EQ(host->goMenu->actions()[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+3")));

    host->load(QStringLiteral("a\nb\nc\n"));
    // Position 2 is the start of the second line: the letter a is at 0 and the line end at 1.
    host->view.SendScintilla(QsciScintilla::SCI_GOTOPOS, 2UL);
    host->toggleMenu->actions()[3]->trigger();
    // The marks are brought up to date when a menu is about to open. These menus never open, so
    // the signal is sent by hand.
    emit host->toggleMenu->aboutToShow();
    emit host->goMenu->aboutToShow();
    for (int n = 0; n < KyEditCommands::kBookmarkCount; ++n) {
        EXPECT_EQ(host->toggleMenu->actions()[n]->isChecked(), n == 3) << n;
        EXPECT_EQ(host->goMenu->actions()[n]->isEnabled(), n == 3) << n;
    }
    // Moves the caret away first, since the jump back to 2 would otherwise prove nothing.
    host->view.SendScintilla(QsciScintilla::SCI_GOTOPOS, 0UL);
    host->goMenu->actions()[3]->trigger();
    EXPECT_EQ(host->view.caretOffset(), 2);
}

TEST_F(EditController, GenericMenuActsOnItsControlAndItsLink)
{
    // Makes the items that the controller looks up by name. The window owns them.
    for (const char *name : {"GenericEditPopupCopyLink", "GenericEditPopupOpenLink", "GenericMemoPopupPrint",
                             "GenericMemoPopupCut", "GenericMemoPopupSelectAll"})
        (new QAction(&host->window))->setObjectName(QLatin1String(name));
    auto item = [&](const char *name) { return host->action(name); };
    KyMemo memo;
    memo.setPlainText(QStringLiteral("first line\nsee http://example.com/page here"));
    host->popupControl = &memo;
    QTextCursor caret = memo.textCursor();
    // Measures the text up to the middle of the host name, so the caret is inside the link and the
    // whole address has to be found in both directions.
    caret.setPosition(QStringLiteral("first line\nsee http://exa").size());
    // Needed because textCursor returns a copy; moving that copy does not move the memo's caret.
    memo.setTextCursor(caret);

    controller->GenericEditPopupPopup();
    EXPECT_TRUE(item("GenericEditPopupCopyLink")->isVisible());
    EXPECT_TRUE(item("GenericEditPopupOpenLink")->isVisible());
    EXPECT_FALSE(item("GenericMemoPopupCut")->isEnabled()); // nothing selected
    EXPECT_TRUE(item("GenericMemoPopupSelectAll")->isEnabled());
    EXPECT_FALSE(item("GenericMemoPopupPrint")->isVisible()); // a memo that is not the results text
    // The same memo now counts as the results text, which is the one difference that makes the
    // print item appear.
    host->results = &memo;
    controller->GenericEditPopupPopup();
    EXPECT_TRUE(item("GenericMemoPopupPrint")->isVisible());

    controller->GenericEditPopupCopyLinkClick();
    // The link ends at the blank, so the word after it is not copied.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://example.com/page"));
    ASSERT_FALSE(host->status.empty());
    EXPECT_EQ(host->status.back(), QStringLiteral("Copied: http://example.com/page"));
    controller->GenericEditPopupOpenLinkClick();
    EXPECT_EQ(host->opened, (std::vector<QString>{QStringLiteral("http://example.com/page")}));
    controller->GenericMemoPopupPrintClick();
    EXPECT_EQ(host->printed, (std::vector<QWidget *>{&memo}));

    // The caret off the link: no link items.
    caret.setPosition(2);
    memo.setTextCursor(caret);
    controller->GenericEditPopupPopup();
    EXPECT_FALSE(item("GenericEditPopupCopyLink")->isVisible());
    // A control gone: the menu touches nothing.
    host->popupControl = nullptr;
    // Disabled by hand because the popup enabled this item before. If the popup still did its work
    // without a control, it would be enabled again.
    item("GenericMemoPopupSelectAll")->setEnabled(false);
    controller->GenericEditPopupPopup();
    EXPECT_FALSE(item("GenericMemoPopupSelectAll")->isEnabled());
}

} // namespace
