// The main window offscreen with the real engine: its controls and menus,
// opening the fixtures, the status bar and caption, tabs, saving and closing,
// and the view state kept over an exit and a new start.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtTest/qtestspontaneevent.h>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexerhtml.h>

#include <memory>
#include <set>

#include "../app/scoped_answers.h"
#include "app/dragdrop/DragDropForm.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "app/tips/KyTipForm.h"
#include "app/tips/KyTips.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_menus.h"
#include "qv_main_window_test.h"
#include "qv_test_env.h"
#include "results/KyResultsPopup.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using B3 = interfaceclass::Flags3Bits;
using A = AddNewFileTabArgsClass;


// Reads in binary mode with no text conversion, so tests can compare the exact bytes on disk, code
// page included. A file that can't be opened gives an empty array, the same as an empty file.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shared main-window fixture with the fixtures copied into its folder
// and an answerer for boxes; stop and start make a new program object and
// window on the same settings.
class MainWindow : public QvMainWindowTest {
protected:
    // The fixtures are copied before the base class makes the window, so they are already in the
    // folder when a test opens them. A failed ASSERT returns from this function at once, and
    // GoogleTest then skips the test's body but still runs TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *f : {"page.html", "style.css", "data.json"})
            QFile::copy(qvFixture(QStringLiteral("mainwindow/") + QLatin1String(f)), path(QLatin1String(f)));
        QvMainWindowTest::SetUp();
    }
    void TearDown() override
    {
        // The answerer is static and so outlives the window. A test's lambda can hold references
        // to that test's locals, so it is cleared here before another test could reach it.
        TQVLMWForm::setFileDialogAnswerer(nullptr);
        QvMainWindowTest::TearDown();
    }
    // Calls the base class's set-up directly, so the fixtures are not copied again and files
    // changed in the first run stay as they were. Pointers and references taken from the old
    // window or program are dead after stop() and must be fetched again.
    void start() { QvMainWindowTest::SetUp(); }
    void stop() { QvMainWindowTest::TearDown(); }
    // Opens a file of the test's folder by the same call the program uses and hands back its
    // result code. The name is relative to that folder and may hold a subfolder, as in
    // "~qvl_tmp/x.json". The file need not exist; the missing-file case relies on that.
    int open(const char *name, unsigned flags = 0)
    {
        A args;
        args.set_filename(StrStore(path(QLatin1String(name)).toStdU16String().c_str()));
        args.flags = flags;
        return window->addNewFileTab(args);
    }
    // This is the panel's markup, not plain text: a typed "<" reads back as "&lt;" and colours
    // stand in it as "#FF0000". That is why tests look for a part of it with contains() instead of
    // comparing the whole.
    QString status() const { return window->StatusBar_MainText->text(); }
    fileinfoclass *current() const { return window->getActiveFileInfoClassPtr(); }
    // Lets the hold rule pass.
    void later() { tick += 5000; }

    // As a member it is built before SetUp and destroyed after TearDown, so it spans the window's
    // whole life. Its answers->seen lists the boxes shown so far, and replace() puts in a new
    // script whose list starts empty, so counts after a replace begin again at 0.
    ScopedAnswers boxes;
};

// Lookup goes by object name through the window's whole tree, so renaming an object or giving it a
// parent outside the window fails here even when the program still builds.
TEST_F(MainWindow, EveryControlAndMenuItemIsThereByName)
{
    // The list mixes widgets, editor documents, timers and popup menus, so the search below asks
    // for plain QObject and not QWidget.
    const char *const controls[] = {"EditorMenuBarDock",
                                    "EditorMainMenuSPX",
                                    "MainToolbarSPX",
                                    "FileToolbarSPX",
                                    "EditorToolbarSPX",
                                    "EditorToolbarDock",
                                    "EditorAndResultsPanel",
                                    "EditorResultsSplitter",
                                    "MainPanel",
                                    "EditorsAndWBPanel",
                                    "EditorLeftDock",
                                    "EditorRightDock",
                                    "EditorTopDock",
                                    "EditorBottomDock",
                                    "MainPageControl",
                                    "LMDEditorsSheet",
                                    "PreviewSheet",
                                    "BrowserSheet",
                                    "VertPreviewSheet",
                                    "HorzPreviewSheet",
                                    "PreviewDock",
                                    "BrowserDock",
                                    "LMDEditsSplitter",
                                    "TabControl1Panel",
                                    "TabControl2Panel",
                                    "LMDTabControl1",
                                    "LMDTabControl2",
                                    "LMDEdit1",
                                    "LMDEdit2",
                                    "SearchPanelMain",
                                    "ResultsPanel",
                                    "ResultWindowLeftDock",
                                    "ResultWindowRightDock",
                                    "ResultsPageControl",
                                    "MessagesSheet",
                                    "ResultsListView",
                                    "MessagesPanel",
                                    "ErrorsSheet",
                                    "ResultsErrorsListView",
                                    "WarningsSheet",
                                    "ResultsWarningsListView",
                                    "LineSheet",
                                    "ResultsLineListView",
                                    "GroupedSheet",
                                    "ResultsTreeViewNew",
                                    "AccessibilitySheet",
                                    "AccessibilityTreeView",
                                    "StylesSheet",
                                    "StyleMessagesTreeView",
                                    "LinksSheet",
                                    "LinksListView",
                                    "ResultsLinksToolbar",
                                    "LinksPanel",
                                    "StructureSheet",
                                    "StructureSplitter",
                                    "TagCountListView",
                                    "LMDStructureEdit",
                                    "ScratchSheet",
                                    "ScratchSplitter",
                                    "LMDScratchPad1Edit",
                                    "LMDScratchPad2Edit",
                                    "ResponseSheet",
                                    "ResultsProgressEdit",
                                    "MessagePanelSPX",
                                    "ResultsMessageEdit",
                                    "Shell1DockablePanelSPX",
                                    "Shell2DockablePanelSPX",
                                    "Shell1Splitter",
                                    "Shell2Splitter",
                                    "OpenDockablePanelSPX",
                                    "OpenedListView",
                                    "StructureDockablePanelSPX",
                                    "LMDStructureEdit2",
                                    "WebBrowserPanelSPX",
                                    "WBToolbar",
                                    "WBBackBtn",
                                    "WBForwardBtn",
                                    "WBOpenCombo",
                                    "WBStatusBar",
                                    "WBMainPanel",
                                    "HTMLStatusBar",
                                    "StatusBar_Location",
                                    "StatusBar_INS",
                                    "StatusBar_CHANGED",
                                    "StatusBar_MainText",
                                    "MasterEditDocument",
                                    "LMDScratchPad1EditDoc",
                                    "LMDScratchPad2EditDoc",
                                    "ProgressDoc",
                                    "LMDResultsMessageEditDoc",
                                    "Timer1",
                                    "FiveMinuteTimer",
                                    "DockPopup",
                                    "ResultsTabsPopup",
                                    "EditorPopupMenu",
                                    "GenericEditPopup",
                                    "OpenDocsPopup",
                                    "ShellListPopupMenu",
                                    "LinkInfoPanelPopupMenu",
                                    "ResultsPopupMenu",
                                    "StatusBarPopupMenu",
                                    "TrevikSubmenu"};
    // EXPECT and not ASSERT, with the name in the message, so one run reports all the missing
    // names at once.
    for (const char *name : controls)
        EXPECT_NE(window->findChild<QObject *>(QLatin1String(name)), nullptr) << name;
    // menuTable hands back the table and writes its length through the pointer. A row added to the
    // table is therefore checked here without touching this test.
    size_t n = 0;
    const KyMenuItemDef *table = TQVLMWForm::menuTable(&n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_NE(window->findChild<QObject *>(QLatin1String(table[i].name)), nullptr) << table[i].name;
    // Lists and trees are views the results models attach to.
    EXPECT_NE(qobject_cast<QTreeView *>(window->findChild<QObject *>(QStringLiteral("ResultsListView"))), nullptr);
    // Stops the test on null, because the next line reads through the model.
    ASSERT_NE(window->LinksListView->model(), nullptr);
    EXPECT_EQ(window->LinksListView->model()->columnCount(), 8);
    // A command that comes later is shown, disabled.
    QAction *later = window->action("SpTBXItem3");
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->isEnabled());
    // An action lists here the widgets and menus it was added to. A list that isn't empty proves
    // that the disabled command really has a place in the window and doesn't merely exist as an
    // object.
    EXPECT_FALSE(later->associatedObjects().isEmpty());
    EXPECT_TRUE(window->action("FileSave")->isEnabled());
}

TEST_F(MainWindow, NoTwoEnabledActionsShareAKeyAndBoldItalicMove)
{
    // Gathers the shortcuts of enabled actions and returns the repeated ones. Disabled actions and
    // actions without a key are passed over, so two commands may hold one key as long as at most
    // one of them is enabled. Three enabled holders of a key would list it twice.
    auto clashes = [this] {
        std::set<QString> seen;
        QStringList twice;
        for (QAction *a : window->findChildren<QAction *>()) {
            if (!a->isEnabled() || a->shortcut().isEmpty()) continue;
            const QString k = a->shortcut().toString();
            // insert() reports false in its second part when the key was already in the set, which
            // marks this action as a later holder of it.
            if (!seen.insert(k).second) twice << k;
        }
        return twice;
    };
    EXPECT_TRUE(clashes().isEmpty()) << clashes().join(u',').toStdString();
    auto keyOf = [this](const char *name) { return window->action(name)->shortcut().toString(); };
    // Changing the bit alone moves no key. The shortcuts are worked out again by updateView2 with
    // V2_SHORTCUTS, so that call has to follow each change of the setting.
    program->iface->Flags3 &= ~B3::STRONG_EM_KEYS;
    window->updateView2(TQVLMWForm::V2_SHORTCUTS);
    EXPECT_EQ(keyOf("TagsBold"), QStringLiteral("Ctrl+B"));
    EXPECT_EQ(keyOf("TagsTextSTRONG"), QString());
    program->iface->Flags3 |= B3::STRONG_EM_KEYS;
    window->updateView2(TQVLMWForm::V2_SHORTCUTS);
    // The old holder has to lose the key and not just share it: Qt treats a shortcut held by two
    // enabled actions as ambiguous and triggers neither.
    EXPECT_EQ(keyOf("TagsBold"), QString());
    EXPECT_EQ(keyOf("TagsTextSTRONG"), QStringLiteral("Ctrl+B"));
    EXPECT_EQ(keyOf("TagsTextEM"), QStringLiteral("Ctrl+I"));
    // The editor's own bindings give way to the window's keys.
    for (QsciCommand *cmd : window->LMDEdit1->standardCommands()->commands()) {
        // QScintilla stores a command's key as one integer of modifiers and key, which is what
        // toCombined() yields. A command still bound to Ctrl+S would let the focused editor take
        // the key before the window's Save action sees it.
        EXPECT_NE(cmd->key(), (Qt::CTRL | Qt::Key_W).toCombined());
        EXPECT_NE(cmd->key(), (Qt::CTRL | Qt::Key_S).toCombined());
    }
}

TEST_F(MainWindow, OpeningTheFixturesTabsCaptionsAndStatus)
{
    // A fresh window shows one untitled placeholder, replaced by the first open.
    ASSERT_EQ(window->LMDTabControl1->count(), 1);
    // The count stays at 1 after this open because the placeholder's tab is used up. An open that
    // merely added a tab would give 2.
    ASSERT_EQ(open("page.html"), KyDocumentsController::OPEN_OK);
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
    // The second tab bar belongs to the split view, and its tabs are kept in step with the first
    // one's.
    EXPECT_EQ(window->LMDTabControl2->count(), 1);
    EXPECT_EQ(window->LMDTabControl1->tabText(0), QStringLiteral("page.html"));
    EXPECT_TRUE(status().contains(QStringLiteral("Opened")));
    EXPECT_EQ(window->windowTitle(), path("page.html") + QStringLiteral(" - Quorvale 2021"));
    fileinfoclass *page = current();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isReadOnly()); // documents are editable
    // The view shows the very document object that the file's record owns, not a copy, so an edit
    // in the view and a flag set on the record's document concern the same text.
    EXPECT_EQ(window->LMDEdit1->editDocument(), page->editDocument);

    // Moves the clock on so that a hold left by the previous status text can't refuse the next
    // one.
    later();
    // Opening a file that is already open counts as success and selects its tab. No second record
    // is made, so the page pointer taken above stays good for the rest of the test.
    ASSERT_EQ(open("page.html"), KyDocumentsController::OPEN_OK);
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
    EXPECT_TRUE(status().contains(QStringLiteral("Already opened: "))) << status().toStdString();

    later();
    ASSERT_EQ(open("style.css"), KyDocumentsController::OPEN_OK);
    // From here the tab order is page.html 0, style.css 1, data.json 2. The index 2 used at the
    // end of the test rests on this order.
    ASSERT_EQ(open("data.json"), KyDocumentsController::OPEN_OK);
    EXPECT_EQ(window->LMDTabControl1->count(), 3);

    // Caret panel: line and UTF-16 column from 1 ("\t<p>Un café 😀" is 14 units).
    window->selectTabEx(window->LMDTabControl1, page, 0, nullptr);
    KyEdit::setCursor(window->LMDEdit1, 4, 14, 0);
    later();
    window->controllers().status().updateCaretLocation();
    EXPECT_EQ(window->StatusBar_Location->text(), QStringLiteral("5: 15"));
    KyEdit::setCursor(window->LMDEdit1, 2, 6, 0);
    later();
    window->controllers().status().updateCaretLocation();
    EXPECT_EQ(window->StatusBar_Location->text(), QStringLiteral("3: 7"));

    // A tag of the HTML page is styled as a tag; the JSON document is plain.
    auto *html = qobject_cast<QsciLexerHTML *>(window->LMDEdit1->lexer());
    ASSERT_NE(html, nullptr);
    // Scintilla styles text lazily, as it comes into view. Colouring from 0 to the end (-1) makes
    // sure that the style read below is set, whatever part of the page is visible offscreen.
    window->LMDEdit1->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    const long lt = long(window->LMDEdit1->positionFromOffset(window->LMDEdit1->lineStartOffset(3)));
    EXPECT_EQ(window->LMDEdit1->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, lt), long(QsciLexerHTML::Tag));
    window->selectTabWithIndexEx(window->LMDTabControl1, 2, 0, nullptr);
    EXPECT_EQ(window->LMDEdit1->lexer(), nullptr);
}

TEST_F(MainWindow, NextAndPreviousDocumentWrapAndCtrlTabReachesTheWindow)
{
    ASSERT_EQ(open("page.html"), 0);
    ASSERT_EQ(open("style.css"), 0);
    ASSERT_EQ(open("data.json"), 0);
    QTabBar *tabs = window->LMDTabControl1;
    // An opened document becomes the selected one, so after three opens the last tab is current
    // and the next step forward has to wrap.
    ASSERT_EQ(tabs->currentIndex(), 2);
    window->controllers().tabs().ViewNextDocumentClick();
    EXPECT_EQ(tabs->currentIndex(), 0);
    window->controllers().tabs().ViewPreviousDocumentClick();
    EXPECT_EQ(tabs->currentIndex(), 2);
    // Ctrl+Tab typed into the editor changes the document.
    window->activateWindow();
    // Keyboard focus takes effect only in an active window, and activation arrives through the
    // event loop. Without the wait the key press below could come before the editor has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->LMDEdit1->setFocus();
    QApplication::processEvents();
    QTest::keyClick(window->LMDEdit1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Checks the view as well as the tab bar: the editor must show the first document's text, not
    // just have its tab marked.
    EXPECT_EQ(window->LMDEdit1->editDocument()->lineText(0), QStringLiteral("<!DOCTYPE html>"));
    // First and last visible tabs.
    EXPECT_EQ(KyTabsController::getFirstVisibleTabIndex(tabs), 0);
    // Hidden tabs keep their index. With 0 and 1 hidden, tab 2 is both the first and the last
    // visible one, and its number doesn't drop to 0.
    tabs->setTabVisible(0, false);
    tabs->setTabVisible(1, false);
    EXPECT_EQ(KyTabsController::getFirstVisibleTabIndex(tabs), 2);
    EXPECT_EQ(KyTabsController::getLastVisibleTabIndex(tabs), 2);
}

TEST_F(MainWindow, SelectionResultsAndNesting)
{
    ASSERT_EQ(open("page.html"), 0);
    ASSERT_EQ(open("style.css"), 0);
    fileinfoclass *css = current();
    using F = TQVLMWForm;
    // style.css was opened last and is already current, so SEL_IF_SELECTED_RETURN makes the call
    // return without selecting anything. The null tab control stands in for naming one.
    EXPECT_EQ(window->selectTabEx(nullptr, css, F::SEL_IF_SELECTED_RETURN, nullptr), F::SEL_ALREADY);
    EXPECT_EQ(window->selectTabEx(nullptr, css, F::SEL_IF_SELECTED_RETURN | F::SEL_NO_FOCUS, nullptr), F::SEL_ALREADY);
    // The depth is a static counter shared by all windows. It is set by hand to play a selection
    // in progress, and it has to go back to 0 below or later selections would be answered with
    // SEL_BUSY.
    F::selectTabDepth = 1; // as inside another selection
    EXPECT_EQ(window->selectTabWithIndexEx(nullptr, 0, 0, nullptr), F::SEL_BUSY);
    EXPECT_EQ(window->LMDTabControl1->currentIndex(), 1);
    // SEL_NESTED_OK lets a selection through in spite of the depth. The same request was refused
    // two lines earlier, and the tab had stayed at 1.
    EXPECT_EQ(window->selectTabWithIndexEx(nullptr, 0, F::SEL_NESTED_OK, nullptr), F::SEL_DONE);
    F::selectTabDepth = 0;
    EXPECT_EQ(window->LMDTabControl1->currentIndex(), 0);
}

TEST_F(MainWindow, StatusTextHoldRuleAndEscaping)
{
    using F = TQVLMWForm;
    // One call on the status bar. advanceMs is added to the clock before the text is set, so it is
    // the time since the row above and not since the start.
    struct Step {
        const char16_t *text;
        unsigned flags;
        int64_t advanceMs;
        int result;
        const char *shows; // a part of panel 3's markup, or null
    };
    // The rows build on each other and can't be reordered. The error is set at 0 ms; texts at 1000
    // and 1500 ms are refused and leave "broken" in the panel; the plain text at 2100 ms gets in.
    // A refused text doesn't start the hold again, or that last one would be refused too.
    const Step steps[] = {
        {u"broken", F::ST_ERROR, 0, F::ST_HANDLED, "#FF0000"},
        {u"plain", 0, 1000, F::ST_REFUSED, "broken"},
        {u"notice", F::ST_NOTICE, 500, F::ST_REFUSED, "broken"}, // a notice never replaces a held error
        {u"plain", 0, 600, F::ST_HANDLED, "plain"},              // 2.1 s after the error
        {u"green", F::ST_NOTICE, 0, F::ST_HANDLED, "#008000"},
        {u"navy", F::ST_NOTICE_NAVY, 100, F::ST_HANDLED, "#000080"}, // a notice replaces a held notice
        {u"", 0, 5000, F::ST_HANDLED, "navy"},                       // empty: nothing changes
        {u"<img src=x>", 0, 0, F::ST_HANDLED, "&lt;img src=x&gt;"},
        {u"a < b", F::ST_ERROR, 0, F::ST_HANDLED, "a &lt; b"},
        {u"one\n\n\ntwo", 0, 5000, F::ST_HANDLED, "one two"},
    };
    for (const Step &s : steps) {
        // The clock moves only here, by hand, so the hold times don't depend on how fast the test
        // runs.
        tick += s.advanceMs;
        EXPECT_EQ(window->setStatusBarTextEx(s.text, s.flags), s.result) << QString::fromUtf16(s.text).toStdString();
        if (s.shows) {
            EXPECT_TRUE(status().contains(QLatin1String(s.shows))) << status().toStdString();
        }
    }
    EXPECT_FALSE(status().contains(QStringLiteral("<img")));
}

TEST_F(MainWindow, UpdateNoticeIsShownOnceIn21Days)
{
    using F = TQVLMWForm;
    int64_t day = 740000;
    // The day number comes from a lambda that reads the local variable, so adding to it below
    // makes the program see a later date at once, without waiting or touching the system clock.
    window->controllers().status().daySource = [&day] { return day; };
    const unsigned box = F::ST_UPDATE_NOTICE | F::ST_UPDATE_NOTICE_BOX;
    window->setStatusBarTextEx(u"Version 22 is out.", box);
    later();
    window->setStatusBarTextEx(u"Version 22 is out.", box);
    // Both calls fell on day 740000, so the second one showed no box. Moving the status bar's
    // clock between them made no difference, because the box goes by days.
    EXPECT_EQ(boxes.answers->seen.size(), 1u);
    // Exactly 21 days on, at day 740021, the box is due again, so the limit itself counts as
    // passed.
    day += 21;
    later();
    window->setStatusBarTextEx(u"Version 22 is out.", box);
    EXPECT_EQ(boxes.answers->seen.size(), 2u);
}

TEST_F(MainWindow, CaptionOfAModifiedReadOnlyDocument)
{
    ASSERT_EQ(open("page.html"), 0);
    fileinfoclass *doc = current();
    // The flag is set straight on the document without changing the text, because only the
    // caption's two marks matter here. The star marks come before the read-only one.
    doc->editDocument->setModified(true);
    doc->setReadOnly(true);
    EXPECT_EQ(QString::fromUtf16(window->controllers().status().getCaptionEx(nullptr, nullptr)),
              path("page.html") + QStringLiteral("** [READ-ONLY] - Quorvale 2021"));
    // A pointer that belongs to no open document gives null and no caption. The address passed is
    // that of the temporary folder object, so the function has to look the pointer up before it
    // reads anything through it.
    EXPECT_EQ(window->controllers().status().getCaptionEx(nullptr, reinterpret_cast<fileinfoclass *>(&dir)), nullptr);
}

TEST_F(MainWindow, EditAndSaveKeepTheCodePageThenSaveAs)
{
    ASSERT_EQ(open("style.css"), 0);
    fileinfoclass *doc = current();
    KyEdit::setCursor(window->LMDEdit1, 0, 0, 0);
    // The second argument is the length in UTF-16 units: the comment's seven characters and the
    // line break make 8.
    window->LMDEdit1->insertAtCaret(u"/* é */\n", 8);
    EXPECT_TRUE(doc->editDocument->isModified());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("style.css**")));
    // Saves by the real key and not by a direct call, so the path from the editor through the
    // window's shortcut to the save is covered as well.
    QTest::keyClick(window->LMDEdit1, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(doc->editDocument->isModified());
    const QByteArray bytes = readBytes(path("style.css"));
    // In windows-1252 the é is the single byte E9; in UTF-8 it would be C3 A9. Finding E9 shows
    // that the file was written back in the code page it was read with, and "\n" that its line
    // ends stayed as they were.
    EXPECT_TRUE(bytes.startsWith("/* \xe9 */\nbody {")) << bytes.left(20).toHex().toStdString();
    // This text was in the file before the edit, so the save must keep the old characters as well
    // as the one just typed.
    EXPECT_TRUE(bytes.contains("\xab r\xe9sum\xe9 \xbb"));
    EXPECT_TRUE(status().contains(QStringLiteral("Saved")));

    const QString target = path("copy.css");
    // Stands in for the file dialog, which would otherwise wait for a user. It accepts at once
    // with one chosen path, and it also checks that the program asked for a save and not an open
    // dialog.
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &r) {
        EXPECT_TRUE(r.save);
        return KyFileDialogAnswer{true, {target}, 1};
    });
    window->controllers().documents().FileSaveAsClick();
    // Save As writes the same bytes under the new name, so the code page goes along with it. The
    // tab and the caption then name the new file, which is now the document's own.
    EXPECT_EQ(readBytes(target), bytes);
    EXPECT_EQ(window->LMDTabControl1->tabText(0), QStringLiteral("copy.css"));
    EXPECT_EQ(window->windowTitle(), target + QStringLiteral(" - Quorvale 2021"));
}

TEST_F(MainWindow, AFailedSaveLeavesTheFileAndAsksToBeRetried)
{
    ASSERT_EQ(open("style.css"), 0);
    const QByteArray before = readBytes(path("style.css"));
    KyEdit::setCursor(window->LMDEdit1, 0, 0, 0);
    // The emoji is a surrogate pair, hence the length of 2.
    window->LMDEdit1->insertAtCaret(u"😀", 2); // windows-1252 cannot hold it: Cancel at the question
    EXPECT_EQ(window->saveFileTab(nullptr, nullptr, nullptr, 0), KyDocumentsController::SAVE_CANCELED);
    // The refusal must come before the file is touched. Had it been opened for writing first, its
    // old content would be gone even though the save was cancelled.
    EXPECT_EQ(readBytes(path("style.css")), before);
    ASSERT_FALSE(boxes.answers->seen.empty());
    EXPECT_TRUE(boxes.answers->seen.back().instruction.startsWith(QStringLiteral("Some characters can't be saved")));
    // The text isn't on disk, so the document has to stay marked as changed. Otherwise a later
    // close would drop it without asking.
    EXPECT_TRUE(current()->editDocument->isModified());
}

TEST_F(MainWindow, ClosingAModifiedDocumentAsks)
{
    ASSERT_EQ(open("page.html"), 0);
    KyEdit::setCursor(window->LMDEdit1, 0, 0, 0);
    window->LMDEdit1->insertAtCaret(u"x", 1);
    const QByteArray before = readBytes(path("page.html"));
    // A fresh script with one answer also starts a fresh list of seen boxes, so the size checked
    // below counts the boxes of this close alone.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCANCEL}));
    window->controllers().documents().FileCloseClick();
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
    // The count alone can't tell a kept document from a new placeholder, as both give 1. The file
    // name shows that the document itself is still there.
    EXPECT_EQ(current()->rawFileName.length() > 0, true);
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].instruction, QStringLiteral("Save changes to \"page.html\"?"));
    // Don't Save closes it; the bar gets a fresh placeholder.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCUSTOMBUTTON + 1}));
    window->controllers().documents().FileCloseClick();
    ASSERT_EQ(window->LMDTabControl1->count(), 1);
    EXPECT_TRUE(current()->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER);
    EXPECT_EQ(readBytes(path("page.html")), before);
    // Close All with two changed documents: "Save All" saves both unasked.
    ASSERT_EQ(open("page.html"), 0);
    // No caret is set this time: a newly opened document has it at the start, which is why the
    // saved files are expected to begin with the typed characters.
    window->LMDEdit1->insertAtCaret(u"a", 1);
    ASSERT_EQ(open("data.json"), 0);
    window->LMDEdit1->insertAtCaret(u" ", 1);
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDCUSTOMBUTTON + 2}));
    window->controllers().documents().FileCloseAllClick();
    // Two changed documents but one box: Save All answers for the second document too.
    EXPECT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_TRUE(readBytes(path("page.html")).startsWith("a<!DOCTYPE"));
    EXPECT_TRUE(readBytes(path("data.json")).startsWith(" {"));
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
}

// The mouse's side buttons over the editor: with Ctrl they step through the
// documents (wrapping at both ends); without Ctrl they walk the messages, and
// with the browser off and the focus outside the editors they are left alone.
TEST_F(MainWindow, TheMouseSideButtonsStepThroughTheDocuments)
{
    ASSERT_EQ(open("page.html"), 0);
    ASSERT_EQ(open("style.css"), 0);
    ASSERT_EQ(open("data.json"), 0);
    QTabBar *tabs = window->LMDTabControl1;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->LMDEdit1->setFocus();
    QApplication::processEvents();
    // Builds the press by hand and delivers it synchronously, so its effects can be checked right
    // after the call. It goes to the viewport, because that child of a scroll area is what
    // receives mouse events, and the global position is mapped from the same point.
    auto press = [this](QWidget *on, Qt::MouseButton button, Qt::KeyboardModifiers keys) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), on->mapToGlobal(QPointF(5, 5)), button, button, keys);
        QApplication::sendEvent(on, &e);
        return e.isAccepted();
    };
    // With three tabs, Back goes from 2 to 1 to 0 and then from 0 round to 2; Forward goes from 2
    // round to 0 and on to 1. The steps don't depend on each other, as the loop selects the
    // starting tab each time.
    const struct {
        Qt::MouseButton button;
        int from, to;
    } steps[] = {
        {Qt::BackButton, 2, 1},    {Qt::BackButton, 1, 0},    {Qt::BackButton, 0, 2},
        {Qt::ForwardButton, 2, 0}, {Qt::ForwardButton, 0, 1},
    };
    for (const auto &st : steps) {
        window->selectTabWithIndex(tabs, st.from, 0, nullptr);
        // The focus is put back after the selection because what a side button does depends on
        // whether an editor has it.
        window->LMDEdit1->setFocus();
        press(window->LMDEdit1->viewport(), st.button, Qt::ControlModifier);
        EXPECT_EQ(tabs->currentIndex(), st.to) << st.from;
    }
    // Without Ctrl: no document change (the messages are walked instead).
    window->selectTabWithIndex(tabs, 1, 0, nullptr);
    window->LMDEdit1->setFocus();
    press(window->LMDEdit1->viewport(), Qt::BackButton, Qt::NoModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // Outside the editors and results, the browser's options alone step no
    // document while there is no browser: the button is left to the control.
    ASSERT_EQ(window->webBrowser, nullptr);
    // Sets just the option bits. They ask for a browser, but no browser object exists, and the
    // check above has made sure of that, so the button's handling has to look at the object and
    // not at the options.
    program->iface->Flags40 |= B40::WEB_BROWSER;
    program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::BROWSER_PREVIEW_MODE;
    window->OpenedListView->setFocus();
    press(window->OpenedListView->viewport(), Qt::BackButton, Qt::NoModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
}

// Selecting another document: the view drops the line flashes of the one it
// showed, and the editors come forward on the split page that holds them.
TEST_F(MainWindow, ADocumentExchangeDropsFlashesAndReturnsToTheEditorsPage)
{
    ASSERT_EQ(open("page.html"), 0);
    ASSERT_EQ(open("style.css"), 0);
    QTabBar *tabs = window->LMDTabControl1;
    ASSERT_TRUE(KyEditFlashLineWithOffset(window->LMDEdit1, 0, 0x008000));
    // flashLines is a pointer and may be null before the first flash, so it is tested before its
    // size is read. After the exchange it is expected to be empty but still there.
    ASSERT_TRUE(program->vol.flashLines && program->vol.flashLines->size() == 1u);
    window->controllers().browser().moveEditorsTo(KyBrowserController::Page::VertPreview);
    // Puts a page in front that doesn't hold the editors. If the editors' page were already
    // current, the check after the selection would pass without any switch.
    window->MainPageControl->setCurrentWidget(window->PreviewSheet); // another page in front
    window->selectTabWithIndex(tabs, 0, 0, nullptr);
    EXPECT_EQ(program->vol.flashLines->size(), 0u);
    EXPECT_EQ(window->MainPageControl->currentWidget(), window->VertPreviewSheet);
    // Back on the editors' own page, the same holds for it.
    window->controllers().browser().moveEditorsTo(KyBrowserController::Page::Editors);
    window->MainPageControl->setCurrentWidget(window->PreviewSheet);
    window->selectTabWithIndex(tabs, 1, 0, nullptr);
    EXPECT_EQ(window->MainPageControl->currentWidget(), window->LMDEditorsSheet);
}

// Restored from the task bar, the window keeps the results page and list the
// user had; shown by the program, it starts on the Messages page's prompt.
TEST_F(MainWindow, ARestoredWindowKeepsItsResultsPage)
{
    // Sends a show event without really showing the window. The spontaneous mark, which Qt sets on
    // events from the window system, is what separates a restore from a show made by the program.
    // It can't be set through the public class, hence the helper from Qt's test library.
    auto showWith = [this](bool spontaneous) {
        QShowEvent show;
        if (spontaneous) QSpontaneKeyEvent::setSpontaneous(&show);
        qApp->notify(window.get(), &show); // sendEvent would take the mark off
    };
    // Builds a state unlike the start-up one in three places: another page, the prompt panel
    // hidden and the list shown. The first event must leave all three alone and the second must
    // reset all three.
    window->ResultsPageControl->setCurrentWidget(window->ErrorsSheet);
    window->MessagesPanel->hide();
    window->ResultsListView->show();
    showWith(true);
    EXPECT_EQ(window->ResultsPageControl->currentWidget(), window->ErrorsSheet);
    EXPECT_FALSE(window->ResultsListView->isHidden());
    EXPECT_TRUE(window->MessagesPanel->isHidden());
    showWith(false);
    EXPECT_EQ(window->ResultsPageControl->currentWidget(), window->MessagesSheet);
    EXPECT_TRUE(window->ResultsListView->isHidden());
    EXPECT_FALSE(window->MessagesPanel->isHidden());
}

// Turning the Message Window's lock on or off brings the view's check marks
// up to the settings, whether or not the window had to be shown.
TEST_F(MainWindow, TheMessageWindowLockRefreshesTheCheckMarks)
{
    using B3 = interfaceclass::Flags3Bits;
    QAction *lock = window->resultsPopup()->item("ResultsPopupOptionsAlwaysShowMsgWindow");
    ASSERT_NE(lock, nullptr);
    // Runs once with the Message Window already shown and once with it hidden. In the second case
    // the lock has to show the window too, which is a separate path to the refreshed marks.
    for (const bool shown : {true, false}) {
        program->iface->Flags3 &= ~(B3::MESSAGE_WINDOW | B3::MESSAGE_WINDOW_ALWAYS);
        if (shown) program->iface->Flags3 |= B3::MESSAGE_WINDOW;
        // Brings the marks in line with the settings first, so that the change of the bit below is
        // the one difference between them.
        window->updateView(0);
        // A bit changed behind the marks' back.
        program->iface->Flags40 ^= interfaceclass::Flags40Bits::LINE_NUMBERS;
        const bool numbers = program->iface->Flags40 & interfaceclass::Flags40Bits::LINE_NUMBERS;
        lock->trigger(); // on
        EXPECT_EQ(window->action("ViewLineNumbersBtn")->isChecked(), numbers) << shown;
        // Locking the window also turns it on, even when it started hidden. The bit is checked in
        // both rounds.
        EXPECT_TRUE(program->iface->Flags3 & B3::MESSAGE_WINDOW) << shown;
        // Flips the bit back, again without a refresh, so the mark is stale once more. If numbers
        // was true, the mark was just checked as set and now has to end up clear.
        program->iface->Flags40 ^= interfaceclass::Flags40Bits::LINE_NUMBERS;
        lock->trigger(); // off
        EXPECT_EQ(window->action("ViewLineNumbersBtn")->isChecked(), !numbers) << shown;
        EXPECT_FALSE(program->iface->Flags3 & B3::MESSAGE_WINDOW_ALWAYS) << shown;
    }
}

// The count of messages with its notice: a document never validated has none.
TEST_F(MainWindow, AskingForMessagesOfAnUnvalidatedDocumentShowsTheStockNotice)
{
    ASSERT_EQ(open("page.html"), 0);
    // A handle below 0 marks a document without validation results. It is checked first so that
    // the notice below is known to come from that state.
    ASSERT_LT(current()->resultHandle, 0);
    EXPECT_LT(KyDocuments::getInteger(*current(), 24), 1);
    // One question gives one box. The ASSERT also guards the element access on the next line.
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    const KyMessageDescription &box = boxes.answers->seen[0];
    EXPECT_EQ(box.caption, QStringLiteral("Quorvale: No Messages"));
    EXPECT_EQ(box.instruction, QStringLiteral("No messages available."));
    EXPECT_EQ(box.text, QStringLiteral("There are no messages available."));
    EXPECT_EQ(box.icon, KyMessageDescription::Icon::Information);
}

TEST_F(MainWindow, CancelAtTheQuestionStopsTheExit)
{
    ASSERT_EQ(open("page.html"), 0);
    window->LMDEdit1->insertAtCaret(u"x", 1);
    // The dynamic help's timer rests during the exit and runs again after the refusal.
    program->iface->Flags5 |= interfaceclass::Flags5Bits::DYNAMIC_HELP;
    // The timer is made after the option is set, and made here by hand so that the test can hold
    // on to it.
    window->controllers().dynamicHelp().CreateDynamicHelpTimer();
    QTimer *help = window->controllers().dynamicHelp().timer();
    ASSERT_NE(help, nullptr);
    // A minute is far longer than the test takes, so the timer can't fire by itself and blur what
    // isActive() shows.
    help->setInterval(60000);
    help->start();
    // The question comes while the exit runs: it sees the timer stopped.
    struct Watching : KyScriptedAnswers {
        QTimer *timer = nullptr;
        bool stopped = false;
        Watching() : KyScriptedAnswers({IDCANCEL}) {}
        KyMessageAnswer present(const KyMessageDescription &box, QWidget *owner) override
        {
            stopped = !timer->isActive();
            return KyScriptedAnswers::present(box, owner);
        }
    };
    // The test keeps its own shared pointer next to the one given to boxes, so it can still read
    // the stopped flag once the box has been answered.
    auto answers = std::make_shared<Watching>();
    answers->timer = help;
    boxes.replace(answers);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(answers->stopped);
    // A refused exit has to undo what it had begun: the shutdown flag is clear, the window enabled
    // and the timer running. If the flag stayed set, the program would go on as if it were still
    // ending.
    EXPECT_FALSE(program->vol.shutdown.load());
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
    EXPECT_TRUE(help->isActive());
    EXPECT_TRUE(window->isEnabled());
    // Close All from the menu rests it the same way while it asks.
    auto again = std::make_shared<Watching>();
    again->timer = help;
    boxes.replace(again);
    window->controllers().documents().FileCloseAllClick();
    EXPECT_TRUE(again->stopped);
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
    EXPECT_TRUE(help->isActive());
    EXPECT_FALSE(help->signalsBlocked());
}

TEST_F(MainWindow, OpeningScreensTemporaryAndBinaryFiles)
{
    struct Case {
        const char *file;
        std::vector<int> answers;
        int result;
    };
    QDir().mkpath(path("~qvl_tmp"));
    QFile::copy(path("data.json"), path("~qvl_tmp/x.json"));
    // The content is plain JSON text under an image's name, so the refusal expected for it comes
    // from the name and not from the bytes. The extension is in capitals to cover that as well.
    QFile::copy(path("data.json"), path("PIC.PNG"));
    // The first two rows open the same file and differ only in the answer, No and then Yes.
    // PIC.PNG has an empty script, since its refusal needs no answer, and missing.html was never
    // created, so loading it has to fail after its question.
    const Case cases[] = {
        {"~qvl_tmp/x.json", {IDNO}, KyDocumentsController::OPEN_TEMP_DECLINED},
        {"~qvl_tmp/x.json", {IDYES}, KyDocumentsController::OPEN_OK},
        {"PIC.PNG", {}, KyDocumentsController::OPEN_REFUSED},
        {"missing.html", {IDCUSTOMBUTTON + 1}, KyDocumentsController::OPEN_LOAD_FAILED},
    };
    for (const Case &c : cases) {
        boxes.replace(std::make_shared<KyScriptedAnswers>(c.answers));
        EXPECT_EQ(open(c.file), c.result) << c.file;
    }
    // One of the four cases opened a document, and it took the placeholder's place, so there is
    // still one tab. The three failed opens left no tab behind.
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
}

// Names that differ only in case are two files: dropping both opens both,
// and only the very same name again is the document already open.
TEST_F(MainWindow, FilesWhoseNamesDifferOnlyInCaseOpenAsTwoDocuments)
{
    // This needs a file system that tells the two names apart. Elsewhere the target would already
    // exist, and since QFile::copy doesn't overwrite, the ASSERT would stop the test here.
    ASSERT_TRUE(QFile::copy(path("page.html"), path("Page.html")));
    window->OnDragDrop({path("page.html"), path("Page.html")});
    QTabBar *tabs = window->LMDTabControl1;
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("page.html"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Page.html"));
    later();
    // Goes back to the first tab, so that finding tab 1 current afterwards is the work of the drop
    // and not left over from before.
    window->selectTabWithIndex(tabs, 0, 0, nullptr);
    window->OnDragDrop({path("Page.html")});
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(status().contains(QStringLiteral("Already opened: \"Page.html\""))) << status().toStdString();
}

// Dropped files of no known type are screened: a target list is offered to
// the batch checker, a browser cache copy opens as HTML, binary data is
// refused, and anything else is asked about (its box can open the File Types
// page).
TEST_F(MainWindow, DroppedFilesOfNoKnownTypeAreScreened)
{
    ASSERT_EQ(open("page.html"), 0); // the placeholder goes
    QDir().mkpath(path("Temporary Internet Files"));
    // One dropped file with the script for its boxes and what must follow. The tick member is the
    // box's check mark and has nothing to do with the fixture's clock of the same name.
    struct Case {
        const char *file;
        QByteArray bytes;
        std::vector<int> answers;
        bool tick; // the box's "Open 'File Types' options page"
        bool opens;
        QStringList instructions; // of the boxes shown, in order
        QString text;             // of the last box
        bool footer;              // the last box has one
        QString queued;
    };
    // The two list files differ in the case of their extension and both count as target lists;
    // answering No to the first question leads on to the second. In notes.zzz the tick queues the
    // options page even though the answer is No. The binary row gives its length of 9 because the
    // constructor would otherwise stop at the first zero byte.
    const Case cases[] = {
        {"list.LST",
         "a b\n",
         {IDYES},
         false,
         false,
         {QStringLiteral("Open this file in the Vidar Ozidov?")},
         QStringLiteral("The file extension indicates that this may be a Vidar Ozidov target list.\n\nWould you "
                        "like to open this file in the Vidar Ozidov?"),
         false,
         QStringLiteral("-b0x \"%1\"").arg(path("list.LST"))},
        {"other.lst",
         "a b\n",
         {IDNO, IDYES},
         false,
         true,
         {QStringLiteral("Open this file in the Vidar Ozidov?"), QStringLiteral("Open in editor?")},
         QStringLiteral("Would you like to open this file in the editor anyway?"),
         false,
         QString()},
        {"Temporary Internet Files/cache[1]", "<p>x</p>\n", {}, false, true, {}, QString(), false, QString()},
        {"notes.zzz",
         "plain words\n",
         {IDNO},
         true,
         false,
         {QStringLiteral("Open in editor?")},
         QStringLiteral("The file \"notes.zzz\" does not have a recognizable file type.\n\nWould you like to open "
                        "this file in the editor anyway?"),
         true,
         QStringLiteral("-EditorOptionsOpenFileTypesPage")},
        {"blob.qqq",
         QByteArray("ab\0\0\0\0cd\n", 9),
         {},
         false,
         false,
         {QStringLiteral("Cannot open binary files in the editor.")},
         QString(),
         true,
         QString()},
        {"marked.qqq", "<!DOCTYPE html>\n<p>x</p>\n", {}, false, true, {}, QString(), false, QString()},
    };
    QTabBar *tabs = window->LMDTabControl1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QFile f(path(QLatin1String(c.file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closed before the drop, so the bytes are on disk and not in the buffer when the program
        // reads the file to screen it.
        f.close();
        auto answers = std::make_shared<KyScriptedAnswers>(c.answers);
        answers->verifyAnswer = c.tick;
        boxes.replace(answers);
        // Emptied for each case, so a command found afterwards was queued by this drop.
        program->vol.commandQueue.clear();
        // Tabs gather over the cases, so the check compares with the count just before the drop
        // and not with a fixed number.
        const int before = tabs->count();
        window->OnDragDrop({path(QLatin1String(c.file))});
        EXPECT_EQ(tabs->count(), before + (c.opens ? 1 : 0));
        QStringList instructions;
        for (const KyMessageDescription &b : answers->seen)
            instructions << b.instruction;
        // Compares the whole list, so an extra box, a missing one or a different order fails.
        EXPECT_EQ(instructions, c.instructions);
        if (!answers->seen.empty()) {
            EXPECT_EQ(answers->seen.back().text, c.text);
            EXPECT_EQ(!answers->seen.back().footer.isEmpty(), c.footer);
        }
        QStringList queued;
        for (uint64_t k = 0; k < program->vol.commandQueue.size(); ++k)
            queued << QString::fromUtf16(program->vol.commandQueue.at(k)->c_str());
        EXPECT_EQ(queued.contains(c.queued), !c.queued.isEmpty()) << queued.join(u'|').toStdString();
    }
    // The browser cache copy is an HTML document.
    window->selectTabWithIndex(tabs, 2, 0, nullptr);
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->forcedFileType, fileinfoclass::FILETYPE_HTML);
}

// The view state written at exit comes back in a new program object and window.
TEST_F(MainWindow, ViewStateSurvivesAnExit)
{
    // Refers into the current program object, so it may be read up to stop() and not after. The
    // new object is bound to j further down.
    interfaceclass &i = *program->iface;
    const bool lineNumbers = i.Flags40 & B40::LINE_NUMBERS;
    window->controllers().view().ViewLineNumbersClick();
    window->controllers().view().ViewStatusBarClick();
    window->controllers().view().ViewSplitViewClick();
    window->controllers().view().ViewToolbarsMainClick();
    window->controllers().view().ViewResultsPageToggle(&i.Flags3, B3::TAB_LINKS);
    const bool linksTab = i.Flags3 & B3::TAB_LINKS;
    // The results window has to be showing, or its height below would not be a real one. The click
    // works as a toggle, so it is made only when the bit is clear.
    if (!(i.Flags40 & B40::RESULTS_WINDOW)) window->controllers().view().ViewWindowsResultsClick();
    QList<int> sizes = window->EditorAndResultsPanel->sizes();
    // Gives the results part 230 pixels and the editors the rest, keeping the sum. With 500 and
    // 100, for example, the new sizes are 370 and 230.
    window->EditorAndResultsPanel->setSizes({sizes[0] + sizes[1] - 230, 230});
    // QSplitter sends splitterMoved for a move by the user but not for setSizes, so the handler
    // that records the new height is called by hand.
    window->EditorResultsSplitterMoved();
    const int height = window->ResultsPanel->height();
    const bool statusBar = window->HTMLStatusBar->isVisible();
    const bool mainToolbar = window->MainToolbarSPX->isVisible();
    const bool split = window->TabControl2Panel->isVisible();
    // The structure and scratch pad splitters and the file list's columns.
    i.Flags3 |= B3::TAB_STRUCTURE | B3::TAB_SCRATCH;
    window->updateView2(0x10000);
    int percents[2] = {};
    // Pages of a tab widget get their real layout when they are shown. Bringing each one to the
    // front and letting events run gives the splitters sizes above 0, which the next loop needs.
    for (QWidget *sheet : {window->StructureSheet, window->ScratchSheet}) {
        window->ResultsPageControl->setCurrentWidget(sheet);
        QApplication::processEvents();
    }
    int k = 0;
    for (QSplitter *s : {window->StructureSplitter, window->ScratchSplitter}) {
        const int total = s->sizes().value(0) + s->sizes().value(1);
        ASSERT_GT(total, 0);
        // Splits the first 3 to 7 and the second 7 to 3, so a mix-up of the two settings would
        // show. For a total of 400 that is 120 and 280, then 280 and 120.
        s->setSizes({total * (k == 0 ? 3 : 7) / 10, total - total * (k == 0 ? 3 : 7) / 10});
        // Worked out from the sizes the splitter really took, since it may adjust a request to its
        // children's minimum sizes. It is a whole number, rounded down.
        percents[k++] = s->sizes().value(0) * 100 / (s->sizes().value(0) + s->sizes().value(1));
    }
    if (!(i.Flags4 & interfaceclass::Flags4Bits::SHELL1_WINDOW)) window->controllers().shell().ViewShell1Click();
    QTreeView *files = window->controllers().shell().window(1).list;
    ASSERT_NE(files, nullptr);
    // Section 1 is the second column, so in the stored list its width follows a comma; that is why
    // the check further down looks for ",157".
    files->header()->resizeSection(1, 157);
    // The settings are filled in while the window closes, so the values are checked after this
    // line and before stop() ends the program object.
    ASSERT_TRUE(window->close());
    EXPECT_EQ(i.StructureSplitPositionV16, percents[0]);
    EXPECT_EQ(i.ScratchPadSplitPositionV16, percents[1]);
    EXPECT_TRUE(QString::fromUtf16(i.ShellList1ColumnWidths.c_str()).contains(QStringLiteral(",157")))
        << QString::fromUtf16(i.ShellList1ColumnWidths.c_str()).toStdString();
    stop();

    start();
    interfaceclass &j = *program->iface;
    EXPECT_EQ(bool(j.Flags40 & B40::LINE_NUMBERS), !lineNumbers);
    // Margin 0 holds the line numbers. Checking its width shows that the setting was applied to
    // the new editor and not just read back.
    EXPECT_EQ(window->LMDEdit1->marginWidth(0) > 0, !lineNumbers);
    EXPECT_EQ(window->HTMLStatusBar->isVisible(), statusBar);
    EXPECT_EQ(window->MainToolbarSPX->isVisible(), mainToolbar);
    EXPECT_EQ(window->TabControl2Panel->isVisible(), split);
    EXPECT_EQ(bool(j.Flags3 & B3::TAB_LINKS), linksTab);
    EXPECT_EQ(window->ResultsPageControl->isTabVisible(window->ResultsPageControl->indexOf(window->LinksSheet)),
              linksTab);
    EXPECT_EQ(window->ResultsPanel->height(), height);
    // The position is stored in units of 96 dpi and not in pixels. On a 96 dpi screen 230 pixels
    // are stored as 230, on a 192 dpi screen as 115, so the panel keeps its apparent size when the
    // resolution changes.
    EXPECT_EQ(j.HorzSplit1Position, 230 * 96 / window->logicalDpiX());
    EXPECT_EQ(j.StructureSplitPositionV16, percents[0]);
    EXPECT_EQ(j.ScratchPadSplitPositionV16, percents[1]);
}

// The tips window and the drop window (left shown) come back where the user
// put them: both places go through the exit into the settings and back.
TEST_F(MainWindow, TheTipsAndDropWindowsComeBackWhereTheyWere)
{
    ShowStartupTips(KY_STARTUP_TIPS_FORCE | KY_STARTUP_TIPS_FOCUS);
    ASSERT_NE(gTipForm, nullptr);
    QApplication::processEvents();
    gTipForm->move(137, 211);
    // The place is read back and not assumed to be the one asked for, so the test holds even if
    // the window system puts the window somewhere else.
    const QPoint tipPlace = gTipForm->pos();
    // The click below toggles, so the bit is cleared first to make sure that it shows the window
    // and doesn't hide it.
    program->iface->Flags40 &= ~B40::DRAG_DROP_WINDOW_SHOWN;
    window->controllers().dragDrop().DragDropViewDragDropWindowClick();
    TDragDropForm *drop = window->controllers().dragDrop().dropWindow();
    ASSERT_NE(drop, nullptr);
    ASSERT_TRUE(drop->isVisible());
    drop->move(321, 123);
    const QPoint dropPlace = drop->pos();
    ASSERT_TRUE(window->close()); // the tips still shown
    stop();

    start();
    // Checks the stored numbers before the window is made, which tells a place that was not saved
    // from one that was saved but not applied.
    EXPECT_EQ(program->iface->DragDropWindowLeft, dropPlace.x());
    EXPECT_EQ(program->iface->DragDropWindowTop, dropPlace.y());
    window->controllers().dragDrop().UpdateDragView();
    ASSERT_NE(window->controllers().dragDrop().dropWindow(), nullptr);
    EXPECT_EQ(window->controllers().dragDrop().dropWindow()->pos(), dropPlace);
    ShowStartupTips(KY_STARTUP_TIPS_FORCE | KY_STARTUP_TIPS_FOCUS);
    ASSERT_NE(gTipForm, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(gTipForm->pos(), tipPlace);
}

// An exit while maximised keeps the last normal placement, not the screen's,
// and remembers the maximised state.
TEST_F(MainWindow, APlacementSavedWhileMaximisedIsTheLastNormalOne)
{
    window->showNormal();
    window->setGeometry(60, 80, 640, 480);
    QApplication::processEvents();
    // Records the present placement as the last normal one. The next lines need that record to
    // exist before the window is maximised.
    window->updateTRect();
    ASSERT_TRUE(program->vol.lastNormalPlacementSet);
    // Copied into a string of its own before maximising, so the comparison at the end still has
    // the old value if the program's record changes.
    const QString normal = QString::fromUtf16(program->vol.lastNormalPlacement.c_str());
    window->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(window->isMaximized());
    ASSERT_TRUE(window->close());
    EXPECT_EQ(QString::fromUtf16(program->iface->MainFormPosition.c_str()), normal);
    EXPECT_TRUE(program->iface->Flags40 & B40::MAIN_FORM_MAXIMIZED);
}

TEST_F(MainWindow, ResultsHeightLimits)
{
    interfaceclass &i = *program->iface;
    if (!(i.Flags40 & B40::RESULTS_WINDOW)) window->controllers().view().ViewWindowsResultsClick();
    window->updateResultsView(0, 0);
    // Set below the least height on purpose; the call with 1 must raise it from 100 to 150. The
    // call with 0 before it puts the view in the other state, so that this one is a change.
    i.HorzSplit1Position = 100;
    window->updateResultsView(1, 0);
    EXPECT_EQ(i.HorzSplit1Position, 150);
    window->updateResultsView(0, 0);
    // Far too large, so the upper limit of 85 percent of the panel's height applies. The limit is
    // turned into 96 dpi units like the stored value: a panel of 600 pixels allows 510 at 96 dpi
    // and 255 at 192 dpi.
    i.HorzSplit1Position = 100000;
    window->updateResultsView(1, 0);
    EXPECT_LE(i.HorzSplit1Position, int(0.85 * window->EditorAndResultsPanel->height() * 96 / window->logicalDpiX()));
    // Hiding the Links tab while it is active goes back to the Main tab.
    i.Flags3 |= B3::TAB_LINKS;
    // The tab has to be visible before it can be made current, so the tabs are refreshed right
    // after the bit is set. The toggle that follows then has an active page to hide.
    window->updateView2(TQVLMWForm::V2_RESULTS_TABS);
    window->ResultsPageControl->setCurrentWidget(window->LinksSheet);
    window->controllers().view().ViewResultsPageToggle(&i.Flags3, B3::TAB_LINKS);
    EXPECT_EQ(window->ResultsPageControl->currentWidget(), window->MessagesSheet);
}

} // namespace

// The browser panel's own status bar follows the panel floated or docked
// again the way the user does it (its title bar, a drag), with "View Status
// Bar" on; off, a floating panel shows none.
TEST_F(MainWindow, TheBrowserPanelsStatusBarFollowsThePanelTheUserFloatsAndDocks)
{
    using B3 = interfaceclass::Flags3Bits;
    QDockWidget *panel = window->WebBrowserPanelSPX;
    window->show();
    panel->show();
    struct Step {
        bool option, floating, bar;
    };
    // Option on and floating shows the bar; option on but docked, or floating with the option off,
    // doesn't. So both conditions are needed.
    for (const Step s : {Step{true, true, true}, Step{true, false, false}, Step{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "option " << s.option << ", floating " << s.floating);
        if (s.option)
            program->iface->Flags3 |= B3::WB_FLOATING_STATUS_BAR;
        else
            program->iface->Flags3 &= ~B3::WB_FLOATING_STATUS_BAR;
        panel->setFloating(s.floating);
        // isHidden() tells whether the bar itself was hidden, whatever its parents are doing.
        // isVisible() would also be false because of a hidden parent.
        EXPECT_EQ(!window->WBStatusBar->isHidden(), s.bar);
        // Docks the panel again after the step, so the next setFloating(true) is a real change. Qt
        // sends no signal when the state stays the same.
        panel->setFloating(false);
    }
}

// Resizing the browser panel tells its width, once start-up is 3 s behind;
// a floating panel shows it on its own status bar too.
TEST_F(MainWindow, TheBrowserPanelTellsItsWidthWhileResizedAfterStartUp)
{
    program->iface->Flags40 |= interfaceclass::Flags40Bits::WEB_BROWSER; // the bit alone: no view is made
    // Fixes the start of the 3 s wait at the present clock, so the steps can place themselves on
    // either side of it: 2000 ms is too early, 3500 and 9000 ms are late enough.
    window->firstIdleTick = tick;
    const QString wide = QStringLiteral("%1 pixels wide");
    struct Step {
        int64_t after; // ms since the first idle pass
        bool floating;
        bool told;
    };
    for (const Step s : {Step{2000, false, false}, Step{3500, false, true}, Step{9000, true, true}}) {
        SCOPED_TRACE(s.after);
        tick = window->firstIdleTick + s.after;
        window->WebBrowserPanelSPX->setFloating(s.floating);
        // Cleared first, so a text left by an earlier step can't pass for this one's.
        window->WBStatusBar->clearMessage();
        window->WebBrowserPanelSPXResize();
        const QString text = wide.arg(window->WebBrowserPanelSPX->width());
        EXPECT_EQ(status().contains(text), s.told) << status().toStdString();
        // Holds both ways: the panel's own bar must show the text when it is told and floating,
        // and must not show it in the other two steps.
        EXPECT_EQ(window->WBStatusBar->currentMessage() == text, s.told && s.floating);
        later();
    }
}

// End tags completed on "</" (the default) and typed whole by hand: the
// characters that match the completion go over it while the caret stays
// behind it, so the tag comes out once; anything else is typed as usual.
TEST_F(MainWindow, AnEndTagTypedWholeAfterItsCompletionComesOutOnce)
{
    {
        // Creates an empty file to type into. The inner block closes it again before the program
        // opens it.
        QFile f(path(QStringLiteral("typed.html")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(open("typed.html"), 0);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QApplication::processEvents();
    // After "<p>x</" the editor holds "<p>x</p>" with the caret at its end. A typed "p" and ">"
    // match the completion one after the other and add nothing. In "</pp>" the first p matches,
    // but the second meets ">" and is inserted, and so is what follows: "</p>p>".
    struct Case {
        const char *keys, *text;
    } cases[] = {
        {"<p>hello</p>", "<p>hello</p>"}, {"<div><p>x</p></div>", "<div><p>x</p></div>"},
        {"<p>x</P>", "<p>x</p>"},   // the completion keeps its own case
        {"<p>x</b>", "<p>x</p>b>"}, // another name: typed behind the completion
        {"<p>x</p>>", "<p>x</p>>"}, // past the completion typing is typing again
        {"<p>x</pp>", "<p>x</p>p>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        // Empties the document between the cases, so no text and no half-matched completion
        // carries over. The same file stays open throughout.
        edit->selectAll(true);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QLatin1String(c.keys));
        EXPECT_EQ(edit->text(), QLatin1String(c.text));
    }
    // The caret moved away and back: what is typed goes in.
    edit->selectAll(true);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QStringLiteral("<p>x</"));
    // The caret ends where it was, but the moves give up the pending completion, so "p>" is now
    // added after it and not matched against it.
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClicks(edit, QStringLiteral("p>"));
    EXPECT_EQ(edit->text(), QStringLiteral("<p>x</p>p>"));
}

// Search > Replace in All Options holds the replace options the Options
// submenu holds: reached from the keyboard, each shows and changes the one
// setting.
TEST_F(MainWindow, ReplaceInAllOptionsHoldsTheReplaceOptionsBesideTheReplaceCommands)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Cleared so that the first item starts unchecked, as the captions below expect, and the
    // Return key then has something to turn on.
    prg->iface->Flags3 &= ~B3::CONTINUE_MESSAGES;
    // Opens Search by Alt+S, walks down to the submenu's item and enters it with Right. It returns
    // null when the popup that appears isn't the expected one, so the caller's ASSERT fails there
    // and the keys don't go on into a wrong menu.
    auto openSubmenu = [&](const char *name) -> QMenu * {
        QTest::keyClick(window.get(), Qt::Key_S, Qt::AltModifier);
        auto *search = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!search || search->objectName() != QLatin1String("SearchMenu")) return nullptr;
        const QAction *item = window->findChild<QMenu *>(QLatin1String(name))->menuAction();
        // Presses Down at most as many times as the menu has actions, so an item that can't be
        // reached ends the loop and doesn't hang the test.
        for (qsizetype i = 0; i < search->actions().size() && search->activeAction() != item; ++i)
            QTest::keyClick(search, Qt::Key_Down);
        QTest::keyClick(search, Qt::Key_Right);
        auto *sub = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return sub && sub->objectName() == QLatin1String(name) ? sub : nullptr;
    };
    QMenu *replaceOptions = openSubmenu("SearchReplaceIInAllOptions");
    ASSERT_TRUE(replaceOptions);
    EXPECT_EQ(replaceOptions->menuAction()->text(), QStringLiteral("Replace in All Options"));
    QStringList captions;
    // Adds " [x]" to a checked item, so one list compares captions, order and check marks
    // together. The "&" is part of an action's text and marks its access key.
    for (QAction *a : replaceOptions->actions())
        captions << a->text() + (a->isChecked() ? QStringLiteral(" [x]") : QString());
    EXPECT_EQ(captions,
              (QStringList{"Replace displays &continue message", "Replace &excludes WB Source document [x]"}));
    // Its first item by the keyboard: the setting and the Options submenu follow.
    QAction *continueMessage = window->action("SearchDisplayContinueMessage");
    for (qsizetype i = 0; i < 3 && replaceOptions->activeAction() != continueMessage; ++i)
        QTest::keyClick(replaceOptions, Qt::Key_Down);
    ASSERT_EQ(replaceOptions->activeAction(), continueMessage);
    // Return triggers the item and closes the open menus, which is why the Options submenu is
    // opened afresh from the keyboard below.
    QTest::keyClick(replaceOptions, Qt::Key_Return);
    EXPECT_TRUE(prg->iface->Flags3 & B3::CONTINUE_MESSAGES);
    QMenu *options = openSubmenu("SearchOptionsSubmenuItem");
    ASSERT_TRUE(options);
    EXPECT_TRUE(continueMessage->isChecked());
    options->close();
    // Closing the submenu can leave the Search menu open. It is closed too, so that no popup still
    // holds the keyboard when the window is taken down.
    if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
}
