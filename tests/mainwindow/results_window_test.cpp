// The results window in the real main window with the built engine: the
// validation commands fill it, a double click goes to the message's line,
// the popup and the page commands act on it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "../app/scoped_answers.h"
#include "app/commands/CommandArgumentStuff.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditRuler.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "app/tips/KyTipForm.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/msginfoclass.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_test_env.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsPopup.h"
#include "results/KyResultsSmallModels.h"
#include "results/KyResultsTreeModel.h"
#include "results/KyResultsWindow.h"

namespace {

using A = AddNewFileTabArgsClass;


QApplication &app()
{
    static int argc = 1;
    static char name[] = "results_window_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An engine entry point replaced for one scope.
template <typename Entry>
class EntryGuard {
public:
    EntryGuard(Entry &slot, std::type_identity_t<Entry> replacement) : m_slot(slot), m_saved(slot)
    {
        slot = replacement;
    }
    ~EntryGuard() { m_slot = m_saved; }
    EntryGuard(const EntryGuard &) = delete;
    EntryGuard &operator=(const EntryGuard &) = delete;

private:
    Entry &m_slot;
    Entry m_saved;
};

// Every validation goes to the background at once, and its worker waits at
// its start until released.
class HeldRuns {
public:
    HeldRuns()
    {
        KyBackgroundValidation::setHandOffMs(0);
        KyBackgroundValidation::setGate([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [this] { return m_open; });
        });
    }
    ~HeldRuns()
    {
        release();
        KyBackgroundValidation::finishNow();
        KyBackgroundValidation::setGate({});
        KyBackgroundValidation::setHandOffMs(KyBackgroundValidation::kHandOffMs);
    }
    HeldRuns(const HeldRuns &) = delete;
    HeldRuns &operator=(const HeldRuns &) = delete;
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
};


class ResultsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        QFile::copy(qvFixture(QStringLiteral("engine/messages.html")), path("messages.html"));
        QFile::copy(qvFixture(QStringLiteral("mainwindow/style.css")), path("style.css"));
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        window = std::make_unique<TQVLMWForm>();
        window->tickSource = [this] { return tick; };
        window->resize(1000, 700);
        window->show();
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        program.reset();
    }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    int open(const char *name)
    {
        A args;
        args.set_filename(StrStore(path(name).toStdU16String().c_str()));
        return window->addNewFileTab(args);
    }
    fileinfoclass *current() const { return window->getActiveFileInfoClassPtr(); }
    // Two pages (one with errors) and a style sheet, opened in that order.
    struct ThreeDocuments {
        fileinfoclass *first = nullptr, *sheet = nullptr, *second = nullptr;
    };
    ThreeDocuments openThree()
    {
        writeFile(path("second.html"), "<!DOCTYPE html><html lang=en><head><title>t</title></head><body>\n"
                                       "<p><bar>x</bar></p>\n</body></html>\n");
        ThreeDocuments d;
        if (open("messages.html") == KyDocumentsController::OPEN_OK) d.first = current();
        if (open("style.css") == KyDocumentsController::OPEN_OK) d.sheet = current();
        if (open("second.html") == KyDocumentsController::OPEN_OK) d.second = current();
        return d;
    }
    QString pageCaption(QWidget *page) const
    {
        return window->ResultsPageControl->tabText(window->ResultsPageControl->indexOf(page));
    }
    // F6, and the results shown (a run that outlasts the hand-off ends in the background).
    void validate()
    {
        waitForRun();
        window->action("ToolsValidate")->trigger();
        waitForRun();
    }
    static void waitForRun()
    {
        ASSERT_TRUE(qvSpinUntil([] { return !KyBackgroundValidation::running(); }, 120000));
        QApplication::processEvents();
    }
    // Every message of the document's result, one line each.
    static QStringList messagesOf(fileinfoclass *doc)
    {
        KyDocuments::update_msginfoarray(*doc);
        QStringList out;
        for (uint64_t k = 0; doc->messages && k < doc->messages->size(); ++k) {
            const msginfoclass *m = doc->messages->at(k);
            out << QStringLiteral("%1 %2:%3 %4").arg(m->type).arg(m->line).arg(m->character).arg(toQString(m->text));
        }
        return out;
    }

    QTemporaryDir dir;
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    int64_t tick = 1000000;
};

TEST_F(ResultsWindow, ValidatingFillsTheWindowAndADoubleClickGoesToTheLine)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    EXPECT_TRUE(window->MessagesPanel->isVisible()); // the prompt before any validation
    validate();
    fileinfoclass *doc = current();
    ASSERT_GE(doc->resultHandle, 0);
    EXPECT_FALSE(window->ResultsPanel->isHidden());
    EXPECT_GE(KyDocuments::getInteger(*doc, 1), 1); // <foo> is not an element
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("1 error")));
    // The engine files its messages under categories: the Grouped page is
    // chosen and its first error gone to.
    ASSERT_EQ(window->ResultsPageControl->currentWidget(), window->GroupedSheet);
    EXPECT_EQ(pageCaption(window->MessagesSheet), QStringLiteral("Main (%1)").arg(KyDocuments::getInteger(*doc, 9)));
    EXPECT_EQ(pageCaption(window->GroupedSheet), QStringLiteral("Grouped (%1)").arg(KyDocuments::getInteger(*doc, 10)));
    KyResultsTreeModel *tree = window->resultsWindow()->treeModel(window->ResultsTreeViewNew);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->document(), doc);
    const msginfoclass *foo = nullptr;
    for (uint64_t k = 0; k < doc->messages->size(); ++k)
        if (doc->messages->at(k)->line == 6) foo = doc->messages->at(k);
    ASSERT_TRUE(foo);
    const QModelIndex node = tree->indexOf(foo);
    ASSERT_TRUE(node.isValid());
    EXPECT_EQ(window->ResultsTreeViewNew->currentIndex(), node);
    KyEditView *edit = window->LMDEdit1;
    EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()), 5);
    EXPECT_TRUE(window->ResultsMessageEdit->toPlainText().startsWith(toQString(foo->text)));

    // Elsewhere, then a double click on the message: back to its line, the editor focused.
    KyEdit::setCursor(edit, 0, 0, KyEdit::CURSOR_NO_FOCUS);
    tick += 1000;
    emit window->ResultsTreeViewNew->doubleClicked(node);
    EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()), 5);
    // Again at once: the repeat guard keeps the caret where it is now.
    KyEdit::setCursor(edit, 0, 0, KyEdit::CURSOR_NO_FOCUS);
    emit window->ResultsTreeViewNew->doubleClicked(node);
    EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()), 0);

    // The error line is coloured, and the tab shows the error colour.
    EXPECT_EQ(doc->editDocument->lineMarkStyle(5), 1);
    EXPECT_EQ(TQVLMWForm::tabColor(doc), QColor(0xFF, 0xA6, 0xA6));
}

// The results' menu refreshes the view; a reset leaves the Message Window
// with "---"; the hidden engine switch stays out of the menu.
TEST_F(ResultsWindow, RefreshViewFillsThePagesAgainAndClearingResetsTheMessageWindow)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();
    fileinfoclass *doc = current();
    ASSERT_GE(doc->resultHandle, 0);
    window->ResultsPageControl->setCurrentWidget(window->ErrorsSheet);
    KyMessageListModel *main = window->resultsWindow()->listModel(window->ResultsErrorsListView);
    ASSERT_GT(main->rowCount(), 0);
    main->clear();
    QAction *refresh = window->action("ResultsListRefresh");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->text(), QStringLiteral("&Refresh View"));
    EXPECT_TRUE(window->ResultsPopupMenu->actions().contains(refresh));
    refresh->trigger();
    EXPECT_GT(main->rowCount(), 0);
    EXPECT_EQ(main->document(), doc);

    ASSERT_NE(window->ResultsMessageEdit->toPlainText(), QStringLiteral("---"));
    window->resultsPopup()->item("ResultsListClear")->trigger();
    EXPECT_EQ(doc->resultHandle, -1);
    EXPECT_EQ(window->ResultsMessageEdit->toPlainText(), QStringLiteral("---"));

    EXPECT_FALSE(window->action("OptionsEnableJavaScript")->isVisible());
}

TEST_F(ResultsWindow, EditingAboveAMessageMovesItsLineAtTheNextRefresh)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();
    fileinfoclass *doc = current();
    msginfoclass *m = nullptr;
    for (uint64_t k = 0; k < doc->messages->size(); ++k)
        if (doc->messages->at(k)->line == 6) m = doc->messages->at(k);
    ASSERT_TRUE(m);
    KyEditView *edit = window->LMDEdit1;
    KyEdit::setCursor(edit, 0, 0, KyEdit::CURSOR_NO_FOCUS);
    edit->insert(QStringLiteral("\n\n"));
    window->controllers().results().ResultsListRefreshClick();
    EXPECT_EQ(m->line, 8);
    EXPECT_EQ(toQString(m->lineText), QStringLiteral("8"));
    EXPECT_EQ(doc->editDocument->lineMarkStyle(7), 1);
}

TEST_F(ResultsWindow, EmptyDocumentsAreNotValidated)
{
    // One empty document open: the offer to open one (answered No).
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDNO}));
    EXPECT_EQ(window->controllers().validation().ValidateIt(nullptr, nullptr, -1, KyValidationController::VAL_CURRENT),
              KyValidationController::VAL_EMPTY);
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].instruction, QStringLiteral("Open a document now?"));
    // With another document open only the information.
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    window->controllers().documents().FileNewClick();
    EXPECT_EQ(window->controllers().validation().ValidateIt(nullptr, nullptr, -1, KyValidationController::VAL_CURRENT),
              KyValidationController::VAL_EMPTY);
    ASSERT_EQ(boxes.answers->seen.size(), 2u);
    EXPECT_EQ(boxes.answers->seen[1].instruction,
              QStringLiteral("The current document is empty and cannot be validated."));
    EXPECT_LT(current()->resultHandle, 0);
}

TEST_F(ResultsWindow, ValidateAllCountsEveryDocument)
{
    writeFile(path("notes.txt"), "just text\n");
    writeFile(path("data.json"), "{\"a\": 1}\n");
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    ASSERT_EQ(open("data.json"), KyDocumentsController::OPEN_OK);
    ASSERT_EQ(open("notes.txt"), KyDocumentsController::OPEN_OK);
    fileinfoclass *html = nullptr;
    int64_t refusable = 0;
    for (uint64_t k = 0; k < program->vol.openDocuments.size(); ++k) {
        fileinfoclass *d = program->vol.openDocuments.at(k);
        if (!KyDocuments::canValidate(*d)) ++refusable;
        if (d->getFileType() == fileinfoclass::FILETYPE_HTML && d->isFile) html = d;
    }
    ASSERT_TRUE(html);
    fileinfoclass *notes = current();
    boxes.answers->verifyAnswer = false;
    window->controllers().validation().ToolsValidateAllClickWork(nullptr, 0);
    // The documents go one after another on the worker thread; the summary ends it.
    ASSERT_TRUE(qvSpinUntil([this] { return !boxes.answers->seen.empty(); }, 120000));
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    const KyMessageDescription &box = boxes.answers->seen[0];
    EXPECT_EQ(box.caption, QStringLiteral("Quorvale: Validate All Results"));
    const int64_t e = KyDocuments::getInteger(*html, 1), w = KyDocuments::getInteger(*html, 2);
    // The text file (and an untitled placeholder, if one is open) cannot be validated.
    EXPECT_EQ(box.text,
              QStringLiteral("2 documents validated\n%1 can't be validated\n1 document with errors\n"
                             "%2 with warnings\n---\nTotals: %3 errors, %4 warnings")
                  .arg(refusable == 1 ? QStringLiteral("1 document") : QStringLiteral("%1 documents").arg(refusable))
                  .arg(w > 0 ? QStringLiteral("1 document") : QStringLiteral("0 documents"))
                  .arg(e)
                  .arg(w));
    EXPECT_GE(html->resultHandle, 0);
    // The current tab stays, and unticking the box turns the summary off.
    EXPECT_EQ(current(), notes);
    EXPECT_EQ(program->iface->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY, 0u);

    // Every job fails: the documents keep their old results and still count
    // as validated; only the text file can't be.
    program->iface->Flags4 |= interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
    const int64_t kept = html->resultHandle;
    const QString before = box.text;
    boxes.answers->seen.clear();
    {
        EntryGuard run(KyEngine::PMQRunJob, [](void *, int64_t, int64_t, uint32_t) { return int64_t(-1); });
        window->controllers().validation().ToolsValidateAllClickWork(nullptr, 0);
        ASSERT_TRUE(qvSpinUntil(
            [this] {
                return !boxes.answers->seen.empty() &&
                       boxes.answers->seen.back().caption == QStringLiteral("Quorvale: Validate All Results");
            },
            120000));
    }
    EXPECT_EQ(html->resultHandle, kept);
    ASSERT_FALSE(boxes.answers->seen.empty());
    const KyMessageDescription &failed = boxes.answers->seen.back();
    EXPECT_EQ(failed.caption, QStringLiteral("Quorvale: Validate All Results"));
    EXPECT_EQ(failed.text, before);
}

TEST_F(ResultsWindow, StyleSheetsShowTheirCountsOrTheEnginesFailure)
{
    // A sheet with a fault: a valid one has nothing to count.
    QFile sheet(path("faulty.css"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("body { colr: red; }\n");
    sheet.close();
    ASSERT_EQ(open("faulty.css"), KyDocumentsController::OPEN_OK);
    validate();
    fileinfoclass *doc = current();
    if (doc->resultHandle < 0) {
        // An engine without its style-sheet checker: the failure is told, no result is kept.
        EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("Validation failed.")));
        ASSERT_FALSE(boxes.answers->seen.empty());
        return;
    }
    EXPECT_GT(KyDocuments::getInteger(*doc, 12), 0);
    EXPECT_EQ(pageCaption(window->StylesSheet), QStringLiteral("CSS (%1)").arg(KyDocuments::getInteger(*doc, 12)));
}

TEST_F(ResultsWindow, StructureClickGoesToTheSource)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();
    window->ResultsPageControl->setCurrentWidget(window->StructureSheet);
    QApplication::processEvents();
    fileinfoclass *doc = current();
    ASSERT_TRUE(doc->outputDocument);
    EXPECT_EQ(window->LMDStructureEdit->editDocument(), doc->outputDocument);
    EXPECT_GT(window->resultsWindow()->tagCountModel()->rowCount(), 0);
    // The row of <foo>.
    int64_t row = -1;
    for (int64_t i = 0; i < doc->outputDocument->lineCount(); ++i)
        if (doc->outputDocument->lineText(i).contains(QStringLiteral("<foo>"))) row = i;
    ASSERT_GE(row, 0);
    KyEdit::setCursor(window->LMDStructureEdit, row, 0, KyEdit::CURSOR_NO_FOCUS);
    window->controllers().results().StructureEdit2MouseUp(window->LMDStructureEdit, {});
    KyEditView *edit = window->LMDEdit1;
    EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()), 5);
    // A reset gives the views their hint back.
    window->resultsPopup()->item("ResultsListClear")->trigger();
    EXPECT_LT(doc->resultHandle, 0);
    EXPECT_NE(window->LMDStructureEdit->editDocument(), doc->outputDocument);
}

TEST_F(ResultsWindow, PagesPopupAndScratchPads)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();
    // The popup is the form's results menu, with the form's own items.
    ASSERT_TRUE(window->resultsPopup());
    EXPECT_EQ(window->ResultsPopupMenu, window->resultsPopup()->menu());
    EXPECT_TRUE(window->ResultsPopupMenu->actions().contains(window->action("HideResultsWindow")));

    // Scratch pads load from their files the first time their page shows.
    writeFile(path("pad1.txt"), "first pad\n");
    program->config->Flags40 |= prgconfigclass::Flags40Bits::SCRATCH_PADS;
    program->config->ScratchPad1FileV210 = StrStore(path("pad1.txt").toStdU16String().c_str());
    window->ResultsPageControl->setCurrentWidget(window->ScratchSheet);
    EXPECT_EQ(window->LMDScratchPad1EditDoc->lineText(0), QStringLiteral("first pad"));

    // The Links tip on the third visit of the Links page.
    auto tipShown = [this] { return window->findChild<QDialog *>(QStringLiteral("TKyTipForm")) != nullptr; };
    for (int k = 1; k <= 3; ++k) {
        EXPECT_FALSE(tipShown()) << k;
        window->ResultsPageControl->setCurrentWidget(window->LinksSheet);
        window->ResultsPageControl->setCurrentWidget(window->MessagesSheet);
    }
    EXPECT_EQ(window->controllers().results().linksPageVisits(), 3);
    EXPECT_TRUE(tipShown());

    // A page's close button hides the whole window.
    emit window->ResultsPageControl->tabCloseRequested(window->ResultsPageControl->indexOf(window->ErrorsSheet));
    EXPECT_TRUE(window->ResultsPanel->isHidden());
    EXPECT_EQ(program->iface->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW, 0u);
}

// The tabs' own menu (right-click), View > Windows > Results Window Tabs > All, and the
// messages' tool tips.
TEST_F(ResultsWindow, TabsMenuAllPagesAndToolTips)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();

    // All shows every page with a switch but Warnings.
    using B3 = interfaceclass::Flags3Bits;
    const uint32_t pagesBits = B3::TAB_SCRATCH | B3::TAB_STRUCTURE | B3::TAB_LINKS | B3::TAB_CSS | B3::TAB_ACCESS |
                               B3::TAB_GROUPED;
    ASSERT_EQ(pagesBits, 0x3F0000u);
    program->iface->Flags3 &= ~pagesBits;
    program->iface->Flags4 &= ~interfaceclass::Flags4Bits::TAB_LINE;
    program->iface->Flags5 &= ~interfaceclass::Flags5Bits::TAB_WARNINGS;
    window->updateView2(0x10000);
    QTabWidget *pages = window->ResultsPageControl;
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(window->LineSheet)));
    // From the keyboard: View, Windows, Results Window Tabs, All.
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_V, Qt::AltModifier);
    for (const Qt::Key key : {Qt::Key_D, Qt::Key_T, Qt::Key_L}) {
        ASSERT_TRUE(qvSpinUntil([] { return QApplication::activePopupWidget() != nullptr; })) << key;
        QTest::keyClick(QApplication::activePopupWidget(), key);
    }
    ASSERT_TRUE(qvSpinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(program->iface->Flags3 & pagesBits, pagesBits);
    EXPECT_TRUE(program->iface->Flags4 & interfaceclass::Flags4Bits::TAB_LINE);
    EXPECT_FALSE(program->iface->Flags5 & interfaceclass::Flags5Bits::TAB_WARNINGS);
    for (QWidget *page : {window->LineSheet, window->ScratchSheet, window->LinksSheet})
        EXPECT_TRUE(pages->isTabVisible(pages->indexOf(page))) << page->objectName().toStdString();
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(window->WarningsSheet)));
    EXPECT_TRUE(window->action("ViewResultsPagesLine")->isChecked());

    // The tool tips: the message's text over its row, only while the option is on.
    pages->setCurrentWidget(window->ErrorsSheet);
    QApplication::processEvents();
    QTreeView *list = window->ResultsErrorsListView;
    ASSERT_GT(list->model()->rowCount(), 0);
    const QModelIndex row = list->model()->index(0, 0);
    program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::RESULTS_TOOLTIPS;
    window->updateView2(0x400);
    EXPECT_FALSE(row.data(Qt::ToolTipRole).isValid());
    QAction *tips = window->resultsPopup()->item("ResultsPopupOptionsShowToolTips");
    ASSERT_TRUE(tips);
    tips->trigger();
    EXPECT_TRUE(program->iface->Flags2V45 & interfaceclass::Flags2V45Bits::RESULTS_TOOLTIPS);
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), list->model()->index(0, 2).data().toString());
    EXPECT_FALSE(row.data(Qt::ToolTipRole).toString().isEmpty());
    tips->trigger();
    EXPECT_FALSE(row.data(Qt::ToolTipRole).isValid());

    // A right-click on the tabs opens their menu: hide the window, or the pages.
    QTabBar *bar = pages->tabBar();
    emit bar->customContextMenuRequested(bar->tabRect(0).center());
    QMenu *menu = window->ResultsTabsPopup;
    EXPECT_TRUE(menu->isVisible());
    QStringList captions;
    for (QAction *a : menu->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{"&Hide Results Window", "&Tabs"}));
    auto *tabs = menu->findChild<QMenu *>(QStringLiteral("ResultsTabPopupTabs"));
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(tabs->actions().contains(window->action("ViewResultsPagesScratch")));
    EXPECT_TRUE(tabs->actions().contains(window->action("ViewResultsTabsAll")));
    menu->hide();
    menu->findChild<QAction *>(QStringLiteral("ResultsTabPopupHideResultsWindow"))->trigger();
    EXPECT_TRUE(window->ResultsPanel->isHidden());
    EXPECT_EQ(program->iface->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW, 0u);
}

// The rulers' View items and the keep-blanks option reach both edit views.
TEST_F(ResultsWindow, RulerItemsAndKeepBlanksReachTheEditViews)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    program->iface->Flags3 &= ~(interfaceclass::Flags3Bits::HORZ_RULER | interfaceclass::Flags3Bits::VERT_RULER);
    program->iface->Flags3 |= interfaceclass::Flags3Bits::KEEP_TRAILING_BLANKS;
    window->updateView(0);
    for (KyEditView *v : {window->LMDEdit1, window->LMDEdit2}) {
        EXPECT_EQ(v->horizontalRuler(), nullptr);
        EXPECT_EQ(v->verticalRuler(), nullptr);
        EXPECT_TRUE(v->keepTrailingBlanks());
    }
    window->action("ViewHorzRuler")->trigger();
    window->action("ViewVertRuler")->trigger();
    program->iface->Flags3 &= ~interfaceclass::Flags3Bits::KEEP_TRAILING_BLANKS;
    window->updateView(0);
    for (KyEditView *v : {window->LMDEdit1, window->LMDEdit2}) {
        EXPECT_NE(v->horizontalRuler(), nullptr);
        EXPECT_NE(v->verticalRuler(), nullptr);
        EXPECT_FALSE(v->keepTrailingBlanks());
    }
    EXPECT_TRUE(window->action("ViewHorzRuler")->isChecked());
    window->action("ViewHorzRuler")->trigger();
    EXPECT_EQ(window->LMDEdit1->horizontalRuler(), nullptr);
    EXPECT_NE(window->LMDEdit1->verticalRuler(), nullptr);
}

// Locking a hidden Message Window shows it and says why; a right-click in it
// moves its caret to the clicked character unless it falls in the selection.
TEST_F(ResultsWindow, MessageWindowLockAndRightClick)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    program->iface->Flags3 &= ~(interfaceclass::Flags3Bits::MESSAGE_WINDOW |
                                interfaceclass::Flags3Bits::MESSAGE_WINDOW_ALWAYS);
    window->updateView(0);
    window->resultsPopup()->item("ResultsPopupOptionsAlwaysShowMsgWindow")->trigger();
    EXPECT_TRUE(program->iface->Flags3 & interfaceclass::Flags3Bits::MESSAGE_WINDOW);
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(
        QStringLiteral("Showing the Message Window because the option to always show it is being turned on.")));

    KyMemo *memo = window->ResultsMessageEdit;
    memo->setPlainText(QStringLiteral("see https://example.com/a for more"));
    window->MessagePanelSPX->show();
    QApplication::processEvents();
    auto rightClickAt = [&](int offset) {
        QTextCursor c(memo->document());
        c.setPosition(offset);
        const QPoint at = memo->cursorRect(c).center() + QPoint(1, 0);
        QMouseEvent press(QEvent::MouseButtonPress, at, memo->viewport()->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(memo->viewport(), &press);
    };
    memo->moveCursor(QTextCursor::Start);
    rightClickAt(10);
    EXPECT_EQ(memo->textCursor().position(), 10);
    QTextCursor selection(memo->document());
    selection.setPosition(0);
    selection.setPosition(3, QTextCursor::KeepAnchor);
    memo->setTextCursor(selection);
    rightClickAt(1);
    EXPECT_EQ(memo->textCursor().selectedText(), QStringLiteral("see"));
}

// A message's highlight and the colours of its line go with the results they
// came from: at Clear Results and at a validation that jumps nowhere.
TEST_F(ResultsWindow, TheOldHighlightGoesWithItsResults)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::JUMP_TO_FIRST_ERROR;
    validate();
    KyEditView *v = window->LMDEdit1;
    auto highlight = [v] {
        v->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, KyEditView::kHighlightIndicator);
        v->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, 2UL, 5L);
    };
    auto highlighted = [v] {
        return v->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, KyEditView::kHighlightIndicator, 3L) != 0;
    };
    // An error line's text is drawn white on its dark background.
    auto textColoured = [v] {
        const long length = v->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        for (int indicator : {KyEditView::kWhiteTextIndicator, KyEditView::kBlackTextIndicator})
            for (long at = 0; at < length; ++at)
                if (v->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, (unsigned long)indicator, at))
                    return true;
        return false;
    };
    ASSERT_TRUE(textColoured());
    highlight();
    ASSERT_TRUE(highlighted());
    window->resultsPopup()->item("ResultsListClear")->trigger();
    EXPECT_FALSE(highlighted());
    EXPECT_FALSE(textColoured()) << "a plain line keeps white text";
    highlight();
    validate();
    EXPECT_FALSE(highlighted());
}

// The one-time tips the program queues as commands reach the tips window,
// each only while its bit says it is still to be shown.
TEST_F(ResultsWindow, TipCommandsShowTheirTips)
{
    auto tip = [this] { return window->findChild<TKyTipForm *>(QStringLiteral("TKyTipForm")); };
    struct Case {
        const char16_t *command;
        uint32_t bit;
        const char *words;
    };
    const Case cases[] = {
        {u"-IFACETIPFLAGFULLSCREEN", CommandArgumentStuff::TIP_FULL_SCREEN, "full screen mode"},
        {u"-IFACETIPFLAGPHPSYNTAXCHECK", CommandArgumentStuff::TIP_PHP_SYNTAX_CHECK, "PHP syntax checking"},
        {u"-IFACETIPFLAGRESULTSMESSAGETAB", CommandArgumentStuff::TIP_RESULTS_MESSAGE_TAB, ""},
    };
    for (const Case &c : cases) {
        for (const bool due : {true, false}) {
            SCOPED_TRACE(QString::fromUtf16(c.command).toStdString() + (due ? " due" : " done"));
            delete tip();
            if (due)
                program->iface->TipFlags |= c.bit;
            else
                program->iface->TipFlags &= ~c.bit;
            program->vol.addCommand(c.command, 0);
            CommandArgumentStuff::process();
            ASSERT_EQ(tip() != nullptr, due);
            if (due) {
                EXPECT_TRUE(tip()->TipTextBox->toPlainText().contains(QLatin1String(c.words)));
            }
        }
    }
    delete tip();
}

// With "Hide the browser source tab" on, the source tab shows while chosen
// and hides again when another tab is chosen.
TEST_F(ResultsWindow, AHiddenSourceTabHidesAgainWhenAnotherTabIsChosen)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    program->iface->Flags4 |= interfaceclass::Flags4Bits::HIDE_WB_SOURCE_TAB;
    window->controllers().preview().ViewWBSourceBtnClick();
    QTabBar *tabs = window->LMDTabControl1;
    int source = -1;
    for (int k = 0; k < tabs->count(); ++k)
        if (fileinfoclass *d = fileinfoclass::getFileInfoClassPtr(tabs, k); d && d->isWBSource()) source = k;
    ASSERT_GE(source, 0);
    EXPECT_TRUE(tabs->isTabVisible(source));
    EXPECT_EQ(tabs->currentIndex(), source);
    tabs->setCurrentIndex(source == 0 ? 1 : 0);
    QApplication::processEvents();
    EXPECT_FALSE(tabs->isTabVisible(source));
}

// A full view update brings the browser panel to its switch.
TEST_F(ResultsWindow, AViewUpdateHidesTheBrowserPanelWhenItsSwitchIsOff)
{
    program->iface->Flags40 &= ~interfaceclass::Flags40Bits::WEB_BROWSER;
    window->WebBrowserPanelSPX->show();
    ASSERT_TRUE(window->WebBrowserPanelSPX->isVisible());
    window->updateView(0);
    EXPECT_FALSE(window->WebBrowserPanelSPX->isVisible());
}

// The message options of the popup reach the engine: a changed type and a
// disabled message show at the next validation.
TEST_F(ResultsWindow, MessageOptionsTakeEffectAtTheNextValidation)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    fileinfoclass *doc = current();
    doc->set_jobsubtype(0); // every message, whatever the default mode
    validate();
    KyResultsPopup *popup = window->resultsPopup();
    ASSERT_TRUE(popup);
    auto find = [doc](const char *text) -> msginfoclass * {
        KyDocuments::update_msginfoarray(*doc);
        for (uint64_t k = 0; k < doc->messages->size(); ++k)
            if (toQString(doc->messages->at(k)->text).contains(QLatin1String(text))) return doc->messages->at(k);
        return nullptr;
    };
    // Acts on a message through the popup, as its node's selection makes it the active one.
    auto act = [&](msginfoclass *m, const char *item) {
        KyResultsTreeModel *tree = window->resultsWindow()->treeModel(window->ResultsTreeViewNew);
        window->ResultsPageControl->setCurrentWidget(window->GroupedSheet);
        window->ResultsTreeViewNew->setCurrentIndex(tree->indexOf(m));
        ASSERT_EQ(window->resultsWindow()->activeMessage(), m);
        popup->aboutToShow();
        popup->messageOptionsAboutToShow();
        ASSERT_TRUE(popup->item(item)->isEnabled()) << item;
        popup->item(item)->trigger();
        tick += 1000;
        validate();
    };
    msginfoclass *foo = find("<foo> is not recognized");
    ASSERT_TRUE(foo);
    ASSERT_EQ(foo->type, msginfoclass::TYPE_ERROR);
    const int32_t fooId = foo->messageId;
    act(foo, "ResultsPopupChangeToWarning");
    foo = find("<foo> is not recognized");
    ASSERT_TRUE(foo);
    EXPECT_EQ(foo->type, msginfoclass::TYPE_WARNING);
    act(foo, "ResultsPopupDisableMessageUsingID");
    EXPECT_FALSE(find("<foo> is not recognized"));
    msginfoclass *alt = find("lacks \"alt\"");
    ASSERT_TRUE(alt);
    const std::u16string altText(alt->text.c_str(), alt->text.length());
    act(alt, "ResultsPopupDisableMessageUsingExactMatch");
    EXPECT_FALSE(find("lacks \"alt\""));

    // The engine's options are left as they were.
    const int64_t cfg = program->cfghandle();
    KyEngine::PMQSetInteger2(cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, fooId, 5);
    KyEngine::PMQSetInteger2(cfg, QVE_CFG_MESSAGE_ENABLED, fooId, 1);
    KyEngine::PMQSetInteger4W(cfg, QVE_CFG_MESSAGE_TEXT_ENABLED, altText.c_str(), 1);
    validate();
    EXPECT_TRUE(find("<foo> is not recognized"));
    EXPECT_TRUE(find("lacks \"alt\""));
}

// Validating while a page shows none of the document's messages brings the Main page.
TEST_F(ResultsWindow, APageWithoutMessagesGivesWayToMain)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::JUMP_TO_FIRST_ERROR; // no jump to the first error
    for (QWidget *page : {window->StylesSheet, window->GroupedSheet}) {
        window->ResultsPageControl->setCurrentWidget(page);
        validate();
        QWidget *expected = KyDocuments::getInteger(*current(), page == window->GroupedSheet ? 10 : 12) > 0
                                ? page
                                : window->MessagesSheet;
        EXPECT_EQ(window->ResultsPageControl->currentWidget(), expected) << page->objectName().toStdString();
    }
    EXPECT_EQ(KyDocuments::getInteger(*current(), 12), 0);
}

TEST_F(ResultsWindow, ValidateButtonMenuHoldsModesThenTheFixedItems)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    QMenu *menu = window->validateButtonMenu();
    ASSERT_TRUE(menu);
    // The mode items show their menu-only keys after a tab; the caption is before it.
    auto captions = [menu] {
        QStringList out;
        bool modes = true;
        for (QAction *a : menu->actions()) {
            modes = modes && !a->isSeparator();
            out << (a->isSeparator() ? QStringLiteral("-") : modes ? a->text().section(u'\t', 0, 0) : a->text());
        }
        return out;
    };
    // The start-up's refresh of the modes fills the drop-down before it is first opened.
    window->updateView2Int(TQVLMWForm::V2_VALIDATION_MODES);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text().section(u'\t', 0, 0), QStringLiteral("Use &Default Validation Mode"));
    // Opened twice: the mode items are rebuilt, never doubled.
    emit menu->aboutToShow();
    emit menu->aboutToShow();
    const QStringList shown = captions();
    const qsizetype fixed = shown.indexOf(QStringLiteral("-"));
    ASSERT_GE(fixed, 2);
    // The engine's modes after the two fixed ones, then "link check only".
    EXPECT_EQ(shown.mid(0, 6), (QStringList{"Use &Default Validation Mode", "Full", "Errors Only",
                                            "Errors and Warnings", "No Accessibility Messages", "Accessibility Only"}));
    EXPECT_EQ(shown.at(fixed - 1), QStringLiteral("&Link check only"));
    EXPECT_EQ(shown.mid(fixed),
              (QStringList{"-", "Validate &Current Document\tF6", "Validate &All Open Documents\tAlt+F6",
                           "Validate with Batch &Wizard\tShift+F2", "Validate All with Batch Wi&zard\tAlt+F2", "-",
                           "Set Default &Validation Mode"}));
    EXPECT_EQ(shown.count(QStringLiteral("Full")), 1);
    // The current document's mode is ticked; the fixed items are built once.
    EXPECT_TRUE(menu->actions().at(0)->isChecked());
    EXPECT_THROW(window->updateView2_32_Aux(), Exception);

    // "Link check only" keeps its mode in the document and goes on to the link
    // check once its job has ended, the window answering meanwhile.
    window->ResultsPageControl->setCurrentWidget(window->MessagesSheet);
    {
        HeldRuns held;
        menu->actions().at(fixed - 1)->trigger();
        ASSERT_TRUE(KyBackgroundValidation::running());
        EXPECT_EQ(current()->get_jobsubtype(), -2);
        EXPECT_EQ(window->ResultsPageControl->currentWidget(), window->MessagesSheet);
        held.release();
        waitForRun();
    }
    EXPECT_GE(current()->resultHandle, 0);
    EXPECT_EQ(window->ResultsPageControl->currentWidget(), window->LinksSheet);
}

TEST_F(ResultsWindow, ValidateWithWizardWithoutCheckableDocuments)
{
    // The untitled empty document is all there is: the box, its help button
    // and the ticked check box that queues the File Types page.
    static std::vector<std::u16string> topics;
    topics.clear();
    EntryGuard help(KyEngine::PMQDisplayHelpW, [](void *, int32_t command, const char16_t *topic, uint32_t) {
        if (command == 35002) topics.push_back(topic);
        return int32_t(0);
    });
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{100}));
    boxes.answers->verifyAnswer = true;
    StrStore pending;
    while (program->vol.takeCommand(pending)) {}
    QAction *item = window->validateButtonMenu()->findChild<QAction *>(QStringLiteral("validateWithBatchWizardItem"));
    ASSERT_TRUE(item);
    item->trigger();
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].instruction, QStringLiteral("No checkable documents"));
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: No Checkable Document Types"));
    EXPECT_EQ(topics, (std::vector<std::u16string>{u"wizard_main.htm"}));
    ASSERT_TRUE(program->vol.takeCommand(pending));
    EXPECT_EQ(toQString(pending), QStringLiteral("-EditorOptionsOpenFileTypesPage"));
}

TEST_F(ResultsWindow, ValidateWithWizardHandsOverCheckableDocuments)
{
    // The batch checker as the main window sees it, recording what it is given.
    struct Recorder : KyBatchWizardServices {
        bool hasJobThread() const override { return false; }
        void GoProcess(QObject *, const std::vector<fileinfoclass *> *documents, unsigned flags) override
        {
            given.push_back(*documents);
            goFlags = flags;
        }
        std::vector<std::vector<fileinfoclass *>> given;
        unsigned goFlags = 0;
    } recorder;
    EntryGuard<KyBatchWizardServices *> wizard(gBatchWizardForm, &recorder);
    writeFile(path("notes.txt"), "just text\n");
    ASSERT_EQ(open("notes.txt"), KyDocumentsController::OPEN_OK);
    fileinfoclass *notes = current();
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    fileinfoclass *html = current();
    auto item = [this](const char *name) {
        return window->validateButtonMenu()->findChild<QAction *>(QLatin1String(name));
    };
    item("validateWithBatchWizardItem")->trigger();
    item("validateAllWithBatchWizardItem")->trigger();
    ASSERT_EQ(recorder.given.size(), 2u);
    EXPECT_EQ(recorder.given[0], std::vector<fileinfoclass *>{html});
    // All: only the documents that can be checked (not the text file).
    EXPECT_EQ(recorder.given[1], std::vector<fileinfoclass *>{html});
    EXPECT_EQ(recorder.goFlags, 1u);
    EXPECT_FALSE(KyDocuments::canValidate(*notes));
    EXPECT_TRUE(boxes.answers->seen.empty());
}

TEST_F(ResultsWindow, TopStyleIsNotFoundAndSaysSo)
{
    EXPECT_TRUE(window->controllers().validation().getTopStylePath().isEmpty());
    EXPECT_FALSE(window->validateButtonMenu()->findChild<QAction *>(QStringLiteral("validateTopStyleItem")));
    window->ValidateStyleSheetwithTopStyle1Click();
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: TopStyle Not Found"));
    EXPECT_EQ(boxes.answers->seen[0].instruction, QStringLiteral("Can't find a compatible version of TopStyle."));
}

TEST_F(ResultsWindow, QuickToolsChangeTheDocumentAndConvertTakesAChosenFile)
{
    writeFile(path("upper.html"), "<P>Some <B>text</B></P>\n");
    ASSERT_EQ(open("upper.html"), KyDocumentsController::OPEN_OK);
    // Each tool's output is the document's new version.
    auto text = [this] { return current()->editDocument->lineText(0); };
    window->Tools1Popup();
    ASSERT_TRUE(window->action("ToolsLowercase")->isEnabled());
    window->action("ToolsLowercase")->trigger();
    EXPECT_EQ(text(), QStringLiteral("<p>Some <b>text</b></p>"));
    window->action("ToolsUppercase")->trigger();
    EXPECT_EQ(text(), QStringLiteral("<P>Some <B>text</B></P>"));
    window->action("ToolsStrip")->trigger();
    EXPECT_EQ(text().trimmed(), QStringLiteral("Some text"));

    // Convert: the chosen file is rewritten as UTF-8.
    writeFile(path("latin1.txt"), "caf\xe9\n");
    KyFileDialogRequest asked;
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &r) {
        asked = r;
        KyFileDialogAnswer a;
        a.accepted = true;
        a.files << path("latin1.txt");
        a.filterIndex = 4;
        return a;
    });
    window->action("ToolsConvert")->trigger();
    EXPECT_EQ(asked.title, QStringLiteral("Select File to Convert"));
    EXPECT_EQ(asked.filter, prg->iface->qtFilterText());
    EXPECT_EQ(asked.filterIndex, 1);
    EXPECT_EQ(asked.defaultSuffix, QStringLiteral("html"));
    QFile f(path("latin1.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("caf\xc3\xa9\n"));
    // The filter chosen is offered again and kept as a setting.
    window->action("ToolsConvert")->trigger();
    TQVLMWForm::setFileDialogAnswerer({});
    EXPECT_EQ(asked.filterIndex, 4);
    EXPECT_EQ(prg->iface->ConvertFilterIndex, 4);
}

TEST_F(ResultsWindow, OptionItemsOpenTheEnginesOptionPages)
{
    static std::vector<uint32_t> pages;
    pages.clear();
    EntryGuard options(KyEngine::PMQOpenValidatorOptions, [](void *, int64_t, uint32_t page) {
        pages.push_back(page);
        return int32_t(0);
    });
    window->resultsPopup()->item("ResultsPopupMessageIDOptions")->trigger();
    window->resultsPopup()->item("ResultsPopupFlagOptions")->trigger();
    window->ResultsPageControl->setCurrentWidget(window->StylesSheet);
    window->resultsPopup()->item("ResultsPopupFlagOptions")->trigger();
    EXPECT_EQ(pages, (std::vector<uint32_t>{64, 256, 512}));
}

} // namespace

namespace {

// WCAG 2 contrast ratio of two colours.
double luminance(const QColor &c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text and background a line is drawn in: the band of the line in the
// rendered view, its commonest colour the background and the colour that
// stands out most from it the text (anti-aliased edges stand out less).
// With a count of characters, only those from the line's start are looked at.
std::pair<QColor, QColor> drawnColours(KyEditView *v, int line, int characters = -1)
{
    v->viewport()->repaint();
    const QImage image = v->viewport()->grab().toImage();
    const long pos = v->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line);
    const int top = int(v->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos));
    const int height = int(v->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, (unsigned long)line));
    const int left = int(v->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos));
    const int right = characters < 0
                          ? image.width()
                          : int(v->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos + characters));
    std::map<QRgb, int> counts;
    for (int y = std::max(top, 0); y < std::min(top + height, image.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb back = 0;
    int most = -1;
    for (const auto &[rgb, n] : counts)
        if (n > most) {
            most = n;
            back = rgb;
        }
    QColor text = QColor::fromRgb(back);
    double best = 1.0;
    for (const auto &[rgb, n] : counts) {
        const double r = contrast(QColor::fromRgb(rgb), QColor::fromRgb(back));
        if (n >= 3 && r > best) {
            best = r;
            text = QColor::fromRgb(rgb);
        }
    }
    return {text, QColor::fromRgb(back)};
}

} // namespace

TEST_F(ResultsWindow, TheKeyboardWalksTheResultsAndEnterJumps)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    program->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::JUMP_TO_FIRST_ERROR; // no jump to the first error
    validate();
    fileinfoclass *doc = current();
    KyEditView *edit = window->LMDEdit1;
    const QString before = edit->text();
    QApplication::setActiveWindow(window.get());
    edit->setFocus();
    KyEdit::setCursor(edit, 0, 0, 0);

    // A click on the Errors tab: the keyboard goes to its list, not the editor.
    QTabBar *tabs = window->ResultsPageControl->tabBar();
    const int errorsTab = window->ResultsPageControl->indexOf(window->ErrorsSheet);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(errorsTab).center());
    QApplication::processEvents();
    QTreeView *list = window->ResultsErrorsListView;
    ASSERT_EQ(window->ResultsPageControl->currentWidget(), window->ErrorsSheet);
    ASSERT_EQ(QApplication::focusWidget(), list);
    const int rows = list->model()->rowCount();
    ASSERT_GE(rows, 1);

    // Arrows move the selection and show each message; the document stays as it was.
    auto *model = window->resultsWindow()->listModel(list);
    for (int k = 0; k < rows; ++k) {
        tick += 1000;
        QTest::keyClick(list, Qt::Key_Down);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(list->currentIndex().row(), k);
        const msginfoclass *m = model->record(k);
        ASSERT_TRUE(m);
        EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()) + 1, m->line);
    }
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(edit->text(), before);

    // Enter jumps: the editor gets the keyboard at the message's line.
    const msginfoclass *m = model->record(list->currentIndex().row());
    KyEdit::setCursor(edit, 0, 0, KyEdit::CURSOR_NO_FOCUS);
    tick += 1000;
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()) + 1, m->line);
    EXPECT_EQ(edit->text(), before);
    EXPECT_FALSE(doc->editDocument->isModified());
}

TEST_F(ResultsWindow, MarkedLinesStayReadableUnderTheCaretAndTheSelection)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();
    fileinfoclass *doc = current();
    KyEditView *edit = window->LMDEdit1;
    QApplication::setActiveWindow(window.get());
    edit->setFocus();
    int errorLine = -1, plainLine = -1;
    for (int line = 0; line < edit->lines(); ++line) {
        const int style = doc->editDocument->lineMarkStyle(line);
        if (style == 1 && errorLine < 0) errorLine = line;
        if (style == 0 && plainLine < 0) plainLine = line;
    }
    ASSERT_GE(errorLine, 0);
    ASSERT_GE(plainLine, 0);
    constexpr double kReadable = 4.5;
    struct Case {
        const char *what;
        int line;
        bool select;    // the line's first characters selected
        bool bookmark;  // a bookmark on the line
        bool highlight; // the line's first characters highlighted as a message's range
    };
    for (const Case &c : {Case{"error line, caret on it", errorLine, false, false, false},
                          Case{"error line with a bookmark, caret on it", errorLine, false, true, false},
                          Case{"error line, text selected", errorLine, true, false, false},
                          Case{"error line, a message's range highlighted", errorLine, false, false, true},
                          Case{"plain line, a message's range highlighted", plainLine, false, false, true},
                          Case{"plain line, caret on it", plainLine, false, false, false}}) {
        SCOPED_TRACE(c.what);
        KyEdit::setCursor(edit, c.line, 0, 0);
        if (c.bookmark) edit->SendScintilla(QsciScintillaBase::SCI_MARKERADD, (unsigned long)c.line, 20L);
        if (c.select) edit->setSelection(c.line, 0, c.line, 3);
        if (c.highlight) KyEdit::addHighlight(edit, edit->lineStartOffset(c.line), 3);
        QApplication::processEvents();
        const auto [text, back] = drawnColours(edit, c.line, c.select || c.highlight ? 3 : -1);
        EXPECT_GE(contrast(text, back), kReadable) << text.name().toStdString() << " on " << back.name().toStdString();
        if (c.bookmark) edit->SendScintilla(QsciScintillaBase::SCI_MARKERDELETE, (unsigned long)c.line, 20L);
        edit->setSelection(c.line, 0, c.line, 0);
        edit->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, (unsigned long)KyEditView::kHighlightIndicator);
        edit->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL,
                            edit->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    }
}

TEST_F(ResultsWindow, MarksFollowTheTextThroughSaveAs)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();
    fileinfoclass *doc = current();
    KyEditView *edit = window->LMDEdit1;
    std::vector<int> marked;
    for (int line = 0; line < edit->lines(); ++line)
        if (doc->editDocument->lineMarkStyle(line)) marked.push_back(line);
    ASSERT_FALSE(marked.empty());
    // Two lines in at the top: every mark moves down two lines with its text.
    KyEdit::setCursor(edit, 0, 0, KyEdit::CURSOR_NO_FOCUS);
    edit->insert(QStringLiteral("<!-- a -->\n<!-- b -->\n"));
    TQVLMWForm::setFileDialogAnswerer([this](const KyFileDialogRequest &) {
        return KyFileDialogAnswer{true, {path("saved-as.html")}, 1};
    });
    ASSERT_EQ(window->saveFileTab(nullptr, doc, nullptr, KyDocumentsController::SAVE_AS), KyDocumentsController::SAVED);
    TQVLMWForm::setFileDialogAnswerer({});
    QApplication::processEvents();
    std::vector<int> after;
    for (int line = 0; line < edit->lines(); ++line)
        if (doc->editDocument->lineMarkStyle(line)) after.push_back(line);
    std::vector<int> expected;
    for (int line : marked)
        expected.push_back(line + 2);
    EXPECT_EQ(after, expected);
}

TEST_F(ResultsWindow, AModeThatHidesMessagesSaysHowManyAndWhereToSeeThem)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    QMenu *menu = window->validateButtonMenu();
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    auto mode = [menu](const QString &caption) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text().section(u'\t', 0, 0) == caption) return a;
        return nullptr;
    };
    ASSERT_TRUE(mode(QStringLiteral("Full")));
    ASSERT_TRUE(mode(QStringLiteral("Errors Only")));
    mode(QStringLiteral("Full"))->trigger();
    validate();
    const int64_t all = KyDocuments::getInteger(*current(), 2) + KyDocuments::getInteger(*current(), 1);
    EXPECT_EQ(KyEngine::PMQGetIntegerEZ(current()->resultHandle, QVE_RES_HIDDEN_BY_MODE), 0);
    EXPECT_FALSE(window->StatusBar_MainText->text().contains(QStringLiteral("hidden")));
    ASSERT_GE(KyDocuments::getInteger(*current(), 2), 1); // the page has warnings to hide

    tick += 5000; // past the hold of the last status text
    mode(QStringLiteral("Errors Only"))->trigger();
    validate();
    const int64_t hidden = KyEngine::PMQGetIntegerEZ(current()->resultHandle, QVE_RES_HIDDEN_BY_MODE);
    EXPECT_GE(hidden, all - KyDocuments::getInteger(*current(), 1));
    EXPECT_EQ(KyDocuments::getInteger(*current(), 2), 0);
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("%1 more message").arg(hidden)))
        << window->StatusBar_MainText->text().toStdString();
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("choose Full")));
    // The results window says it too, where the warnings would be.
    const int warnings = window->ResultsPageControl->indexOf(window->WarningsSheet);
    EXPECT_EQ(window->ResultsPageControl->tabText(warnings), QStringLiteral("Warnings (0, %1 hidden)").arg(hidden));
    EXPECT_TRUE(window->ResultsPageControl->tabToolTip(warnings).contains(QStringLiteral("choose Full")));
}

// ---------------------------------------------------------------------------
// validation in the background


TEST_F(ResultsWindow, ABackgroundRunKeepsTheWindowTurningAndShowsWhatAWaitingRunFinds)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    fileinfoclass *doc = current();
    QStringList background;
    {
        HeldRuns held;
        window->action("ToolsValidate")->trigger();
        ASSERT_TRUE(KyBackgroundValidation::running());
        EXPECT_EQ(KyBackgroundValidation::document(), doc);
        EXPECT_TRUE(
            window->StatusBar_MainText->text().contains(QStringLiteral("Validating %1...").arg(path("messages.html"))))
            << window->StatusBar_MainText->text().toStdString();
        // The window's own timers still fire while the engine works.
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        EXPECT_TRUE(qvSpinUntil([&] { return fired; }));
        EXPECT_LT(doc->resultHandle, 0);
        held.release();
        waitForRun();
        ASSERT_GE(doc->resultHandle, 0);
        // Shown as a waiting run shows it: the page, the line mark, the status.
        EXPECT_EQ(window->ResultsPageControl->currentWidget(), window->GroupedSheet);
        EXPECT_EQ(doc->editDocument->lineMarkStyle(5), 1);
        EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("1 error")));
        EXPECT_FALSE(doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS);
        background = messagesOf(doc);
    }
    ASSERT_EQ(runValidation(doc, -1, KyJobRunner::QUIET | KyJobRunner::SET_RUN_20), KyJobRunner::OK);
    EXPECT_EQ(messagesOf(doc), background);
    EXPECT_FALSE(background.isEmpty());
    EXPECT_EQ(boxes.answers->seen.size(), 0u);
}

TEST_F(ResultsWindow, ASecondValidationDuringARunSaysSoAndTheNextOneRuns)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    fileinfoclass *doc = current();
    {
        HeldRuns held;
        window->action("ToolsValidate")->trigger();
        ASSERT_TRUE(KyBackgroundValidation::running());
        // Again, from the key and from another document: nothing new starts.
        window->action("ToolsValidate")->trigger();
        EXPECT_TRUE(window->StatusBar_MainText->text().contains(
            QStringLiteral("Still validating %1...").arg(path("messages.html"))))
            << window->StatusBar_MainText->text().toStdString();
        ASSERT_EQ(open("style.css"), KyDocumentsController::OPEN_OK);
        EXPECT_EQ(
            window->controllers().validation().ValidateIt(nullptr, nullptr, -1, KyValidationController::VAL_CURRENT),
            KyValidationController::VAL_REFUSED);
        EXPECT_EQ(KyBackgroundValidation::document(), doc);
        // The user went on typing in the document being validated.
        window->selectTabEx(nullptr, doc, 0, nullptr);
        ASSERT_EQ(current(), doc);
        window->LMDEdit1->insert(QStringLiteral("<!-- typed -->"));
        held.release();
        waitForRun();
    }
    // Its results came, marked as older than the text.
    ASSERT_GE(doc->resultHandle, 0);
    EXPECT_TRUE(doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS);
    const int64_t first = doc->resultHandle;
    validate();
    EXPECT_NE(doc->resultHandle, first);
    EXPECT_FALSE(doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS);
    EXPECT_EQ(boxes.answers->seen.size(), 0u);
}

// A page over a megabyte is copied only once the worker has room for it: what
// was typed before that is in the results, and a run given up while it waits
// for its text ends.
TEST_F(ResultsWindow, ABigPageIsCopiedWhenTheWorkerHasRoomForIt)
{
    QFile fixture(path("messages.html"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QByteArray page = fixture.readAll();
    page += "<!-- " + QByteArray(1200000, 'x') + " -->\n";
    writeFile(path("big.html"), page);
    writeFile(path("big2.html"), page);
    ASSERT_EQ(open("big.html"), KyDocumentsController::OPEN_OK);
    fileinfoclass *doc = current();
    QStringList background;
    {
        HeldRuns held;
        window->action("ToolsValidate")->trigger();
        ASSERT_TRUE(KyBackgroundValidation::running());
        window->LMDEdit1->setCursorPosition(4, 0);
        window->LMDEdit1->insert(QStringLiteral("<foo>typed</foo>\n"));
        held.release();
        waitForRun();
        ASSERT_GE(doc->resultHandle, 0);
        EXPECT_FALSE(doc->docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS);
        background = messagesOf(doc);
    }
    EXPECT_TRUE(background.join(QLatin1Char('\n')).contains(QStringLiteral("<foo>")));
    ASSERT_EQ(runValidation(doc, -1, KyJobRunner::QUIET | KyJobRunner::SET_RUN_20), KyJobRunner::OK);
    EXPECT_EQ(messagesOf(doc), background);

    enum class End { FinishNow, DocumentClosed };
    for (End end : {End::FinishNow, End::DocumentClosed}) {
        SCOPED_TRACE(end == End::FinishNow ? "finished now" : "document closed");
        if (end == End::DocumentClosed) {
            ASSERT_EQ(open("big2.html"), KyDocumentsController::OPEN_OK);
        }
        HeldRuns held;
        window->action("ToolsValidate")->trigger();
        ASSERT_TRUE(KyBackgroundValidation::running());
        // The worker makes its room and asks for the text; no event is
        // handled here, so the copy is never made.
        held.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (end == End::FinishNow) {
            KyBackgroundValidation::finishNow();
            EXPECT_FALSE(KyBackgroundValidation::running());
        } else {
            fileinfoclass *closing = current();
            ASSERT_EQ(window->closeFileTab(window->getCurrentTabControl(), closing, 0), KyDocumentsController::CLOSED);
            waitForRun();
        }
    }
    EXPECT_EQ(boxes.answers->seen.size(), 0u);
}

// What goes away while the engine works is never touched when it ends.
TEST_F(ResultsWindow, ClosingTheDocumentOrTheWindowDuringARunIsSafe)
{
    enum class Gone { Document, Window };
    for (Gone gone : {Gone::Document, Gone::Window}) {
        SCOPED_TRACE(gone == Gone::Document ? "document" : "window");
        ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
        fileinfoclass *doc = current();
        HeldRuns held;
        window->action("ToolsValidate")->trigger();
        ASSERT_TRUE(KyBackgroundValidation::running());
        if (gone == Gone::Document) {
            ASSERT_EQ(window->closeFileTab(window->getCurrentTabControl(), doc, 0), KyDocumentsController::CLOSED);
            EXPECT_EQ(KyBackgroundValidation::document(), nullptr);
            held.release();
            waitForRun();
            fileinfoclass *now = current();
            EXPECT_TRUE(now == nullptr || now->resultHandle < 0);
        } else {
            // The window waits for the worker as it goes: released from elsewhere.
            std::thread releaser([&held] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                held.release();
            });
            window.reset();
            releaser.join();
            EXPECT_FALSE(KyBackgroundValidation::running());
        }
        EXPECT_EQ(boxes.answers->seen.size(), 0u);
    }
}

TEST_F(ResultsWindow, ValidateAllGoesThroughTheDocumentsWhileTheWindowAnswers)
{
    const ThreeDocuments docs = openThree();
    ASSERT_TRUE(docs.first && docs.sheet && docs.second);
    fileinfoclass *first = docs.first, *sheet = docs.sheet, *second = docs.second;
    program->iface->Flags4 |= interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    {
        HeldRuns held;
        window->controllers().validation().ToolsValidateAllClickWork(nullptr, 0);
        ASSERT_TRUE(KyBackgroundValidation::running());
        EXPECT_EQ(KyBackgroundValidation::document(), first);
        EXPECT_TRUE(
            window->StatusBar_MainText->text().contains(QStringLiteral("Validating %1...").arg(path("messages.html"))))
            << window->StatusBar_MainText->text().toStdString();
        // The event loop turns while the engine works, and F6 is refused.
        const int before = ticks;
        EXPECT_TRUE(qvSpinUntil([&] { return ticks > before + 3; }));
        EXPECT_EQ(
            window->controllers().validation().ValidateIt(nullptr, nullptr, -1, KyValidationController::VAL_CURRENT),
            KyValidationController::VAL_REFUSED);
        EXPECT_TRUE(window->StatusBar_MainText->text().contains(
            QStringLiteral("Still validating %1...").arg(path("messages.html"))));
        EXPECT_LT(first->resultHandle, 0);
        held.release();
        // Each document's results come as its run ends, the loop turning between
        // them; the summary ends it.
        ASSERT_TRUE(qvSpinUntil([this] { return !boxes.answers->seen.empty(); }, 120000));
    }
    EXPECT_GT(ticks, 6);
    for (fileinfoclass *d : {first, sheet, second})
        EXPECT_GE(d->resultHandle, 0);
    // The current document's results are shown; the summary counts all three.
    EXPECT_EQ(current(), second);
    KyResultsTreeModel *tree = window->resultsWindow()->treeModel(window->ResultsTreeViewNew);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->document(), second);
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_TRUE(boxes.answers->seen[0].text.startsWith(QStringLiteral("3 documents validated\n")))
        << boxes.answers->seen[0].text.toStdString();
    // What each run found is what a run the window waits for finds (the
    // current document's job as F6 makes it).
    for (fileinfoclass *d : {first, sheet, second}) {
        const QStringList background = messagesOf(d);
        const unsigned job = KyJobRunner::QUIET | KyJobRunner::CLEAR_JOB_40000 |
                             (d == second ? KyJobRunner::SET_RUN_20 : KyJobRunner::NO_STATUS_REFRESH);
        ASSERT_EQ(runValidation(d, -1, job), KyJobRunner::OK);
        EXPECT_EQ(messagesOf(d), background);
    }
    EXPECT_FALSE(messagesOf(second).isEmpty());
}

// Opening or reloading validates a document on the worker as F6 does; one
// given while a run goes waits for it, and a closed one is passed over.
TEST_F(ResultsWindow, DocumentsGivenToValidateRunOnTheWorkerOneAfterAnother)
{
    const ThreeDocuments docs = openThree();
    ASSERT_TRUE(docs.first && docs.sheet && docs.second);
    fileinfoclass *first = docs.first, *sheet = docs.sheet, *second = docs.second;
    {
        HeldRuns held;
        EXPECT_EQ(window->controllers().validation().ValidateIt(nullptr, first, -1, KyValidationController::VAL_GIVEN),
                  KyValidationController::VAL_DONE);
        ASSERT_TRUE(KyBackgroundValidation::running());
        EXPECT_EQ(KyBackgroundValidation::document(), first);
        // The window turns while the engine works.
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        EXPECT_TRUE(qvSpinUntil([&] { return fired; }));
        // Given meanwhile: each waits its turn, the closed one is passed over.
        EXPECT_EQ(window->controllers().validation().ValidateIt(nullptr, sheet, -1, KyValidationController::VAL_GIVEN),
                  KyValidationController::VAL_DONE);
        EXPECT_EQ(window->controllers().validation().ValidateIt(nullptr, second, -1, KyValidationController::VAL_GIVEN),
                  KyValidationController::VAL_DONE);
        EXPECT_EQ(KyBackgroundValidation::document(), first);
        ASSERT_EQ(window->closeFileTab(window->getCurrentTabControl(), sheet, 0), KyDocumentsController::CLOSED);
        ASSERT_EQ(current(), second);
        EXPECT_LT(first->resultHandle, 0);
        held.release();
        ASSERT_TRUE(qvSpinUntil([second] { return second->resultHandle >= 0; }, 120000));
        waitForRun();
    }
    ASSERT_GE(first->resultHandle, 0);
    // The current document's results are shown; the other's are kept for its tab.
    KyResultsTreeModel *tree = window->resultsWindow()->treeModel(window->ResultsTreeViewNew);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->document(), second);
    // What each found is what a run the window waits for finds.
    for (fileinfoclass *d : {first, second}) {
        const QStringList background = messagesOf(d);
        EXPECT_FALSE(background.isEmpty());
        const unsigned job = KyJobRunner::QUIET | KyJobRunner::SET_RUN_20 |
                             (d == second ? 0 : KyJobRunner::NO_STATUS_REFRESH);
        ASSERT_EQ(runValidation(d, -1, job), KyJobRunner::OK);
        EXPECT_EQ(messagesOf(d), background);
    }
    EXPECT_EQ(boxes.answers->seen.size(), 0u);
}

TEST_F(ResultsWindow, ADocumentClosedDuringValidateAllIsPassedOver)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    fileinfoclass *first = current();
    ASSERT_EQ(open("style.css"), KyDocumentsController::OPEN_OK);
    fileinfoclass *sheet = current();
    {
        HeldRuns held;
        window->controllers().validation().ToolsValidateAllClickWork(nullptr,
                                                                     KyValidationController::VALIDATE_ALL_NO_SUMMARY);
        ASSERT_EQ(KyBackgroundValidation::document(), first);
        ASSERT_EQ(window->closeFileTab(window->getCurrentTabControl(), first, 0), KyDocumentsController::CLOSED);
        held.release();
        ASSERT_TRUE(qvSpinUntil([sheet] { return sheet->resultHandle >= 0; }, 120000));
        waitForRun();
    }
    EXPECT_GE(sheet->resultHandle, 0);
    // Over: the next validation runs.
    validate();
    EXPECT_FALSE(window->StatusBar_MainText->text().contains(QStringLiteral("Still validating")));
    EXPECT_EQ(boxes.answers->seen.size(), 0u);
}

TEST_F(ResultsWindow, GoingToAFarMessageBringsItsLineIntoView)
{
    QByteArray page = "<!DOCTYPE html><html lang=en><head><title>far</title></head><body>\n";
    for (int i = 0; i < 600; ++i)
        page += "<p>line</p>\n";
    page += "<p><foo>far</foo></p>\n";
    for (int i = 0; i < 300; ++i)
        page += "<p>line</p>\n";
    page += "</body></html>\n";
    writeFile(path("far.html"), page);
    ASSERT_EQ(open("far.html"), KyDocumentsController::OPEN_OK);
    validate();
    fileinfoclass *doc = current();
    const msginfoclass *far = nullptr;
    for (uint64_t k = 0; doc->messages && k < doc->messages->size(); ++k)
        if (doc->messages->at(k)->line == 602) far = doc->messages->at(k);
    ASSERT_TRUE(far);
    KyResultsTreeModel *tree = window->resultsWindow()->treeModel(window->ResultsTreeViewNew);
    ASSERT_TRUE(tree);
    const QModelIndex node = tree->indexOf(far);
    ASSERT_TRUE(node.isValid());
    KyEditView *edit = window->LMDEdit1;
    auto shown = [edit](int64_t line) {
        const long top = edit->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        const long rows = edit->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
        return rows > 0 && line >= top && line < top + rows;
    };
    // From the top, and from past the end: the line comes into view.
    for (int64_t from : {int64_t(0), edit->editDocument()->lineCount() - 1}) {
        SCOPED_TRACE(from);
        KyEdit::setCursor(edit, from, 0, 0);
        QApplication::processEvents();
        ASSERT_FALSE(shown(601));
        tick += 1000;
        emit window->ResultsTreeViewNew->doubleClicked(node);
        QApplication::processEvents();
        EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()), 601);
        EXPECT_TRUE(shown(601)) << edit->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    }
}

// Ctrl+C in a results tree or list copies the current message, though the
// window's Edit > Copy has the same key: the key goes to the focused view of
// the active window as a user's does.
TEST_F(ResultsWindow, CtrlCInATreeOrAListCopiesTheCurrentMessage)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();
    fileinfoclass *doc = current();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A selection in the editor, which Edit > Copy would copy instead.
    window->LMDEdit1->setSelection(0, 0, 0, 9);
    struct Case {
        QWidget *page;
        QTreeView *view;
    } cases[] = {{window->GroupedSheet, window->ResultsTreeViewNew},
                 {window->ErrorsSheet, window->ResultsErrorsListView}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view->objectName().toStdString());
        window->ResultsPageControl->setCurrentWidget(c.page);
        QApplication::processEvents();
        // A click on the view's last row with a message chooses it.
        QModelIndex row = c.view->model()->index(0, 0);
        while (c.view->model()->rowCount(row) > 0)
            row = c.view->model()->index(0, 0, row);
        c.view->scrollTo(row);
        tick += 1000;
        QTest::mouseClick(c.view->viewport(), Qt::LeftButton, {}, c.view->visualRect(row).center());
        QApplication::processEvents();
        c.view->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.view);
        const msginfoclass *m = window->resultsWindow()->activeMessage();
        ASSERT_NE(m, nullptr);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The idle passes after the click enable Edit > Copy for the view's selection, as in the program.
        for (int pass = 0; pass < 2; ++pass) {
            QApplication::processEvents();
            window->ApplicationEvents1Idle();
        }
        ASSERT_TRUE(window->action("EditCopy")->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        QApplication::processEvents();
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(copied.contains(toQString(m->text))) << copied.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), c.view); // the copy leaves the keys where they were
    }
    EXPECT_FALSE(doc->editDocument->isModified());
}

// "Save Messages to File" opens its tab under the export's name: the tab and
// the title say it while the Save As dialog is open and after it is canceled.
TEST_F(ResultsWindow, TheMessageExportTabIsNamedBeforeItsSaveAs)
{
    ASSERT_EQ(open("messages.html"), KyDocumentsController::OPEN_OK);
    validate();
    QAction *saveItem = window->ResultsPopupMenu->findChild<QAction *>(QStringLiteral("ResultsPopupSaveToFile"));
    ASSERT_NE(saveItem, nullptr);
    QMenu *save = saveItem->menu();
    ASSERT_NE(save, nullptr);
    QAction *xml = nullptr;
    for (QAction *a : save->actions())
        if (a->text() == QStringLiteral("As &XML")) xml = a;
    ASSERT_NE(xml, nullptr);
    QTabBar *tabs = window->LMDTabControl1;
    QString tabDuring, titleDuring;
    bool dialogSeen = false;
    QTimer::singleShot(0, window.get(), [&] {
        QWidget *d = nullptr;
        qvSpinUntil([&] {
            d = QApplication::activeModalWidget();
            return d && d->isVisible();
        });
        if (!d) return;
        dialogSeen = true;
        tabDuring = tabs->tabText(tabs->currentIndex());
        titleDuring = window->windowTitle();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    xml->trigger();
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(tabDuring, QStringLiteral("messageexport.xml**"));
    EXPECT_TRUE(titleDuring.startsWith(QStringLiteral("messageexport.xml**"))) << titleDuring.toStdString();
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("messageexport.xml**"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("messageexport.xml**")))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(window->activeDocument()->editDocument->text().contains(QStringLiteral("<?xml")));
}
