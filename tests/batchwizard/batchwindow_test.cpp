// The batch checker's window offscreen, by object name, with boxes and file
// dialogs answered through their seams: its controls and shared actions,
// progress lines and the progress cap, the caption and status formulas,
// lists and recent lists, drops, deletes, the confirmation before a job,
// and whole runs with the real engine (pause, resume, stop, the end).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <memory>

#include "../app/scoped_answers.h"
#include "app/BatchWizClass.h"
#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchOptionsForm.h"
#include "batchwizard/wiz_BatchReport.h"
#include "batchwizard/wiz_BatchWizardForm.h"
#include "batchwizard/wiz_BatchWizardForm_model.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "batchwizard/wiz_WizardPropertiesForm.h"
#include "documents/fileinfoextraclass.h"
#include "http/qv_test_http_server.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_accelerators.h"
#include "qv_test_env.h"

namespace {

using W = TBatchWizardForm;
using T = BatchWizTargetClass;
using M = TBatchTargetModel;

QApplication &app()
{
    static int argc = 1;
    static char name[] = "batchwindow_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}


void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class BatchWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        main = std::make_unique<TQVLMWForm>();
        W::registerHooks();
        prg->iface->Flags5 &= ~interfaceclass::Flags5Bits::CONFIRM_BATCH_JOB;
        W::shiftHeld = [this] { return shift; };
        // No modal dialog in these tests: the options and properties answer Cancel.
        W::dialogs().options = [](W *, unsigned) { return 0; };
        W::dialogs().properties = [](W *, T *, int, bool &) { return int(W::POPUP_CANCEL); };
        window = std::make_unique<W>(main.get());
        gBatchWizardForm = window.get();
        window->flags |= W::RUN_NO_FIRST_QUESTION;
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        TQVLMWForm::setFileDialogAnswerer(nullptr);
        W::dialogs() = W::defaultDialogs();
        W::shiftHeld = [] { return false; };
        window.reset();
        gBatchWizardForm = nullptr;
        main.reset();
        program.reset();
    }
    template <class C>
    C *find(const char *name) const
    {
        return window->findChild<C *>(QString::fromLatin1(name));
    }
    QString status() const { return window->BatchWizardStatusBar->currentMessage(); }
    QStringList progressLines() const
    {
        QStringList out;
        KyEditDocument *d = window->BatchProgressEditDocument;
        for (int64_t i = 0; i < d->lineCount(); ++i)
            out << d->lineText(i);
        return out;
    }
    // A list file with these files (made in the temporary folder).
    QString makeList(const char *name, const QStringList &files)
    {
        QByteArray text;
        for (const QString &f : files) {
            writeFile(dir.filePath(f), "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p>x</p>"
                                       "</body></html>\n");
            text += "File: " + dir.filePath(f).toUtf8() + "\n";
        }
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeFile(path, text);
        return path;
    }
    void answer(std::vector<int> ids) { boxes.replace(std::make_shared<KyScriptedAnswers>(std::move(ids))); }
    std::vector<KyMessageDescription> &seen() { return boxes.answers->seen; }
    void selectRows(std::initializer_list<int> rows)
    {
        window->TargetListView->clearSelection();
        for (int r : rows)
            window->TargetListView->selectionModel()->select(window->model()->index(r, 0),
                                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // A job that is never run: the window's flush and caption read it.
    std::unique_ptr<BatchWizardJob> attachIdleJob()
    {
        auto job = std::make_unique<BatchWizardJob>(window.get(), *prg->batchWiz, nullptr, &window->targetList());
        window->job = job.get();
        window->flags |= KyBatchWizardServices::FLAG_PROCESSING;
        return job;
    }
    void detachJob()
    {
        window->job = nullptr;
        window->flags &= ~KyBatchWizardServices::FLAG_PROCESSING;
    }

    QTemporaryDir dir;
    ScopedAnswers boxes;
    bool shift = false;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> main;
    std::unique_ptr<W> window;
};

// ---------------------------------------------------------------------------
// controls and actions

TEST_F(BatchWindow, EveryControlByNameAndOneActionPerCommand)
{
    for (const char *n : {"BatchWizardPageControl",
                          "TargetListView",
                          "LMDBatchProgressEdit",
                          "BatchProgressBar",
                          "ToolHTMLabel",
                          "BatchWizardStatusBar",
                          "WiardToolBar",
                          "WizardMainMenu",
                          "WizardPopup",
                          "BatchProgressPopupMenu",
                          "RecentListsPopupMenu",
                          "HTMLReportFilenameEdit",
                          "HTMLReportScriptsEdit",
                          "HTMLReportCSSFilenameEdit",
                          "FunctionsFilenameEdit",
                          "VEOFilenameEdit",
                          "HTMLReportFooterFilenameEdit",
                          "CITargetStringsEdit",
                          "ProcessOnlyTargetsEdit",
                          "CheckOnlyLinkStringsEdit",
                          "ExcludeStringsEdit",
                          "ExcludeLinkStringsEdit",
                          "DisableLinkMediaTypeChecking",
                          "IgnoreQueryStringsWhenFollowingLinks",
                          "DontCrawlNoFollow",
                          "TargetSheet",
                          "TargetOptionsSheet",
                          "ExclusionsSheet",
                          "AdvancedSheet",
                          "BatchProgressSheet"})
        EXPECT_NE(window->findChild<QObject *>(QString::fromLatin1(n)), nullptr) << n;
    QTabWidget *pages = window->BatchWizardPageControl;
    ASSERT_EQ(pages->count(), 5);
    const char *captions[] = {"Target List", "Target List Options", "Exclusions", "Advanced", "Batch Progress"};
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(pages->tabText(i), QLatin1String(captions[i]));
    EXPECT_EQ(window->TargetListView->model()->columnCount(), 5);
    // The two "Dele&te" items and the toolbar's Delete are one action.
    QAction *del = window->action("TargetDelete");
    ASSERT_NE(del, nullptr);
    EXPECT_TRUE(window->SelectionMenu->actions().contains(del));
    EXPECT_TRUE(window->WiardToolBar->actions().contains(del));
    EXPECT_TRUE(window->PopupSelectionMenu->actions().contains(window->action("SetProcesstoYes1")));
    // Shortcuts: no key is given to two actions.
    QHash<QString, QString> keys;
    for (QAction *a : window->findChildren<QAction *>()) {
        if (a->shortcut().isEmpty()) continue;
        const QString k = a->shortcut().toString();
        EXPECT_FALSE(keys.contains(k)) << k.toStdString() << " on " << a->objectName().toStdString() << " and "
                                       << keys.value(k).toStdString();
        keys.insert(k, a->objectName());
    }
    EXPECT_EQ(window->action("HelpWizard")->shortcut().toString(), QStringLiteral("F1"));
    EXPECT_TRUE(window->action("HelpWizardTips")->shortcut().isEmpty());
}

TEST_F(BatchWindow, TheLabelEscapesItsTextsAndTheStatusCountsTargets)
{
    prg->batchWiz->JobSubtype = u"<b>bold</b> & co";
    window->updateStatusBar2(nullptr, W::LABEL_REBUILD);
    EXPECT_FALSE(window->ToolHTMLabel->text().contains(QLatin1String("<b>bold</b>")));
    EXPECT_TRUE(window->ToolHTMLabel->text().contains(QLatin1String("&lt;b&gt;bold&lt;/b&gt; &amp; co")));
    const QString list = makeList("one.lst", {QStringLiteral("a.html")});
    ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    EXPECT_EQ(status(), QStringLiteral("1 target."));
    EXPECT_EQ(window->BatchWizardPageControl->tabText(0), QStringLiteral("Target List (1)"));
    EXPECT_EQ(window->windowTitle(), list + QStringLiteral(" - Vidar Ozidov - Quorvale"));
    const QString two = makeList("two.lst", {QStringLiteral("a.html"), QStringLiteral("b.html")});
    ASSERT_EQ(window->openFileAux(nullptr, two.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    EXPECT_EQ(status(), QStringLiteral("2 targets."));
}

// ---------------------------------------------------------------------------
// progress lines

TEST_F(BatchWindow, ProgressLinesStylesAndPercentReplacement)
{
    KyEditDocument *d = window->BatchProgressEditDocument;
    struct Case {
        const char *name;
        std::vector<std::pair<const char16_t *, unsigned>> lines;
        QStringList expected;
        int styledLine, style;
    };
    const Case cases[] = {
        {"percent line replaced",
         {{u"Checking links: 40% complete", 1}, {u"Checking links: 80% complete", 0x8}},
         {QStringLiteral("Checking links: 80% complete")},
         -1,
         0},
        {"empty last line skipped",
         {{u"link check at 40% Complete", 1}, {u"", 1}, {u"done", 0x8}},
         {QStringLiteral("done"), QString()},
         -1,
         0},
        {"no percent line: a new line", {{u"plain", 1}, {u"next", 0x8}}, {"plain", "next"}, -1, 0},
        {"error line", {{u"bad", 0x2}}, {"bad"}, 0, W::STYLE_ERROR},
        {"highlighted line", {{u"look", 0x1000}}, {"look"}, 0, W::STYLE_HIGHLIGHT},
        {"hidden line", {{u"shown", 1}, {u"hidden", 0x20}}, {"shown"}, -1, 0},
        {"user line and null text", {{u"hi", 0x800}, {nullptr, 1}}, {"User: hi", "No message."}, -1, 0},
    };
    for (const Case &c : cases) {
        {
            KyEditWriteScope scope(d->editor());
            d->clear();
            d->clearLineMarks();
        }
        for (const auto &[text, flags] : c.lines)
            window->addProgressLine2(text, flags);
        EXPECT_EQ(progressLines(), c.expected) << c.name;
        if (c.styledLine >= 0) {
            EXPECT_EQ(d->lineMarkStyle(c.styledLine), c.style) << c.name;
        }
    }
}

TEST_F(BatchWindow, AFlushKeepsTheProgressViewUnderItsCap)
{
    auto job = attachIdleJob();
    for (int i = 1; i <= 11001; ++i)
        job->progress().addLine(BatchJobProgress::TYPE_ALWAYS,
                                StrStore(QStringLiteral("line %1").arg(i).toStdU16String().c_str()), 1);
    {
        KyEditWriteScope scope(window->BatchProgressEditDocument->editor());
        window->BatchProgressEditDocument->clear();
    }
    // One turn writes a bounded share (a smaller one when lines wrap); the
    // window asks for the rest on later turns.  The cache holds no more than
    // the view: the first line was left out, and a line of its own says so.
    const bool wrapped = window->LMDBatchProgressEdit->wrapMode() != QsciScintilla::WrapNone;
    window->progress_DumpCache_SyncMe();
    EXPECT_EQ(window->BatchProgressEditDocument->lineCount(),
              1 + int64_t(wrapped ? W::kWrappedProgressLinesPerTurn : W::kProgressLinesPerTurn));
    EXPECT_EQ(progressLines().first(), QStringLiteral("Left out 1 line of progress history."));
    // A turn at a time: a sanitizer build on a busy machine needs far longer.
    ASSERT_TRUE(qvSpinUntil([&] { return job->progress().cachedCount() == 0; }, 120000));
    const QStringList lines = progressLines();
    ASSERT_EQ(lines.size(), 10002);
    EXPECT_EQ(lines.first(), QStringLiteral("line 1001"));
    EXPECT_EQ(lines.at(10000), QStringLiteral("line 11001"));
    EXPECT_EQ(lines.last(), QStringLiteral("Deleted first 1000 lines of progress history."));
    detachJob();
}

// The end of a job that wrote far more lines than the view holds: the lines
// it left are shown a turn's worth at a time (the loop runs between), the
// view stays under its cap and the window is ready again at the end.
TEST_F(BatchWindow, AJobsEndShowsItsLastLinesOverSeveralTurns)
{
    auto job = attachIdleJob();
    {
        KyEditWriteScope scope(window->BatchProgressEditDocument->editor());
        window->BatchProgressEditDocument->clear();
    }
    constexpr int kLines = 30000;
    for (int i = 1; i <= kLines; ++i)
        job->progress().addLine(BatchJobProgress::TYPE_ALWAYS,
                                StrStore(QStringLiteral("line %1").arg(i).toStdU16String().c_str()), 1);
    EXPECT_EQ(job->progress().cachedCount(), int(BatchJobProgress::kMaxCachedLines));
    window->jobEnded();
    EXPECT_TRUE(window->isFinishingJob());
    EXPECT_TRUE(window->isRunning());
    EXPECT_LT(window->BatchProgressEditDocument->lineCount(), 1000) << "one turn writes a bounded share";
    EXPECT_EQ(progressLines().first(),
              QStringLiteral("Left out %1 lines of progress history.").arg(kLines - BatchJobProgress::kMaxCachedLines));
    ASSERT_TRUE(qvSpinUntil([&] { return !window->isRunning(); }, 120000));
    EXPECT_FALSE(window->isFinishingJob());
    EXPECT_EQ(window->job, nullptr);
    const QStringList lines = progressLines();
    EXPECT_LE(lines.size(), W::kMaxProgressLines + 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("line %1").arg(kLines)));
    EXPECT_EQ(lines.last(), QStringLiteral("Deleted first 1000 lines of progress history."));
}

TEST_F(BatchWindow, CaptionFormulas)
{
    auto job = attachIdleJob();
    job->jobType = BatchWizClass::TOOL_VALIDATE;
    job->optionFlags |= BatchWizClass::F40_LINK_CHECK;
    job->script().setJobVar({u"linkcheck"}, int32_t(1));
    window->linksTotal = 200;
    window->linksChecked = 50;
    window->lastLinkPoll = W::tick(); // no engine reading within 5 s
    // 80 x 3/10 + 15 = 39
    window->updateProgressBar2(int(80.0f * (3.0f / 10.0f) + 15.0f), 3, 10, W::BAR_SET | W::BAR_COUNTS);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Overall: 39% [3<>10]; Links: 25% [50<>200]"));
    EXPECT_EQ(window->BatchProgressBar->value(), 39);
    window->jobControl |= W::CONTROL_PAUSE;
    window->updateProgressBar2(40, 4, 10, W::BAR_SET | W::BAR_COUNTS);
    EXPECT_TRUE(window->windowTitle().endsWith(QLatin1String(" (Paused)")));
    window->jobControl |= W::CONTROL_LINK_CHECK;
    window->updateProgressBar2(40, 4, 10, W::BAR_SET | W::BAR_COUNTS);
    EXPECT_FALSE(window->windowTitle().contains(QLatin1String("Paused")));
    window->jobControl = 0;
    window->updateProgressBar2(3, 12, 0, W::BAR_REPORT | W::BAR_SET);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Report Pages: 25% [3<>12]"));
    window->updateProgressBar(100, W::BAR_FULL);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vidar Ozidov - Quorvale"));
    window->updateProgressBar(42, W::BAR_SET);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Overall: 42% Complete"));
    detachJob();
}

// ---------------------------------------------------------------------------
// sorting

// Awkward rows: each kind, equal captions in different folders, no results,
// results that differ only in case-free ways.
std::vector<std::unique_ptr<T>> awkwardRows()
{
    std::vector<std::unique_ptr<T>> rows;
    auto add = [&](const char16_t *text, uint32_t kind, int64_t errors) {
        auto t = std::make_unique<T>(nullptr);
        t->Target = text;
        t->TargetFlags = (t->TargetFlags & ~T::KIND_MASK) | kind;
        t->ErrorCount = errors;
        t->WarningCount = errors < 0 ? -1 : 0;
        t->MessageCount = errors < 0 ? -1 : 0;
        rows.push_back(std::move(t));
    };
    add(u"/a/index.html", T::FLAG_FILE, -1);
    add(u"/b/index.html", T::FLAG_FILE, 2);
    add(u"/b/Index.html", T::FLAG_FILE, 2);
    add(u"/c", T::FLAG_FOLDER, -1);
    add(u"https://example.org/index.html", T::FLAG_URL, 0);
    add(u"https://example.org/", T::FLAG_URL, -1);
    add(u"", 0, -1);
    rows.back()->TargetFlags &= ~T::FLAG_PROCESS;
    return rows;
}

TEST_F(BatchWindow, EveryColumnSortsByAStrictWeakOrderBothWays)
{
    const auto rows = awkwardRows();
    for (int column = 0; column < M::kColumns; ++column) {
        for (bool ascending : {true, false}) {
            auto less = [&](T *a, T *b) { return M::compareRows(a, b, column, ascending) < 0; };
            auto equiv = [&](T *a, T *b) { return !less(a, b) && !less(b, a); };
            for (const auto &a : rows) {
                EXPECT_FALSE(less(a.get(), a.get())) << column;
                for (const auto &b : rows) {
                    if (less(a.get(), b.get())) {
                        EXPECT_FALSE(less(b.get(), a.get())) << column;
                    }
                    for (const auto &c : rows) {
                        if (less(a.get(), b.get()) && less(b.get(), c.get())) {
                            EXPECT_TRUE(less(a.get(), c.get())) << column << ascending;
                        }
                        if (equiv(a.get(), b.get()) && equiv(b.get(), c.get())) {
                            EXPECT_TRUE(equiv(a.get(), c.get())) << column << ascending;
                        }
                    }
                }
            }
        }
    }
    // Rows without results come last in both directions.
    T *none = rows[0].get(), *some = rows[1].get();
    EXPECT_GT(M::compareRows(none, some, M::COL_RESULTS, true), 0);
    EXPECT_GT(M::compareRows(none, some, M::COL_RESULTS, false), 0);
    // Clicks: the sorted column flips, another starts in its first direction.
    const std::pair<uint32_t, int> clicks[] = {{0x21, 4}, {0x20, 4}, {0x21, 0}, {0x21, 1}, {0x21, 2}, {0x21, 3}};
    const uint32_t after[] = {0x20, 0x21, 0x3, 0x4, 0x9, 0x10};
    for (size_t i = 0; i < std::size(clicks); ++i)
        EXPECT_EQ(M::stateAfterClick(clicks[i].first, clicks[i].second), after[i]) << i;
}

// Rows for the sort's keys: case and non-ASCII variants (a surrogate pair
// that folds), folders that prefix one another, addresses equal but for their
// request, a long address name, counts over the cap and every flag word.
void addSortRows(BatchWizTargetArray &list)
{
    int n = 0;
    auto add = [&](std::u16string text, uint32_t kind, int64_t errors = -1) {
        auto *t = new T(nullptr);
        t->Target.setStringAndStringLength(text.c_str(), int64_t(text.size()));
        t->TargetFlags = (t->TargetFlags & ~T::KIND_MASK) | kind;
        if (kind == T::FLAG_URL) t->Request = std::make_unique<fileinfoextraclass>();
        t->ErrorCount = errors;
        t->WarningCount = errors < 0 ? -1 : n % 3;
        t->BadLinkCount = n % 2;
        t->MessageCount = errors < 0 ? -1 : 120 - n;
        if (n % 4 == 1) t->TargetFlags |= T::FLAG_FOLLOW_LINKS;
        if (n % 5 == 2) t->TargetFlags |= T::FLAG_NEVER_VALIDATE;
        if (n % 3 == 0) t->TargetFlags &= ~T::FLAG_PROCESS;
        ++n;
        list.addPointer(t);
        return t;
    };
    for (const char16_t *f : {u"/a/index.html", u"/b/index.html", u"/b/Index.html", u"/a/b/c.html", u"/a/bc.html",
                              u"/a/B/x.html", u"/x/\u00C4b.html", u"/x/\u00E4b.html", u"/x/\U00010400.html",
                              u"/x/\U00010428.html", u"/y/\u0130.html", u"/y/i.html", u"/a/index.html"})
        add(f, T::FLAG_FILE, n % 3 ? n : 150);
    add(u"/c", T::FLAG_FOLDER);
    add(u"/c/", T::FLAG_FOLDER, 0)->TargetFlags |= T::FLAG_SUBFOLDERS;
    add(u"/C/d/", T::FLAG_FOLDER, 3);
    for (const char16_t *u :
         {u"https://example.org/index.html", u"https://example.org/", u"https://example.org/a?x=/y",
          u"https://Example.org/page.html", u"https://example.org/same", u"https://example.org/same"})
        add(u, T::FLAG_URL, n % 2 ? 1 : -1);
    add(u"https://example.org/" + std::u16string(100, u'n') + u".html", T::FLAG_URL, 1);
    add(u"https://example.org/post", T::FLAG_URL)->Request->postData = std::make_unique<StrStore>(u"a=1");
    add(u"https://example.org/login", T::FLAG_URL)->Request->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    add(u"", 0)->TargetFlags &= ~T::FLAG_PROCESS;
    // The two equal addresses differ in their agents.
    list.at(list.size() - 6)->Request->setAgent(StrStore(u"b"));
    list.at(list.size() - 5)->Request->setAgent(StrStore(u"a"));
}

std::vector<T *> shownRows(const M &model)
{
    std::vector<T *> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.push_back(model.target(r));
    return rows;
}

// A sort gives the order the row comparison gives, ties in their current order.
void expectSortedLikeTheComparison(M &model, int column, bool ascending)
{
    std::vector<T *> expected = shownRows(model);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](T *a, T *b) { return M::compareRows(a, b, column, ascending) < 0; });
    model.sortRows(M::sortBit(column) | (ascending ? M::SORT_ASCENDING : 0));
    const std::vector<T *> shown = shownRows(model);
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], expected[i]) << "column " << column << (ascending ? " up" : " down") << ", row " << i
                                         << ": " << toQString(shown[i]->Target).toStdString();
}

TEST_F(BatchWindow, SortsGiveTheComparisonsOrderAndFollowChanges)
{
    BatchWizTargetArray list;
    addSortRows(list);
    M model;
    model.setList(&list);
    // Twice over: the second round starts from other orders and reuses kept keys.
    for (int round = 0; round < 2; ++round)
        for (int column = 0; column < M::kColumns; ++column)
            for (bool ascending : {true, false})
                expectSortedLikeTheComparison(model, column, ascending);
    // A persistent index moves with its row.
    T *held = model.target(3);
    const QPersistentModelIndex at(model.index(3, M::COL_FLAGS));
    model.sortRows(M::sortBit(M::COL_FULL) | M::SORT_ASCENDING);
    EXPECT_EQ(model.target(at.row()), held);
    EXPECT_EQ(at.column(), M::COL_FLAGS);
    // Changes the window reports are sorted by their new texts.
    T *renamed = model.target(model.rowCount() - 1); // a file
    ASSERT_TRUE(renamed->TargetFlags & T::FLAG_FILE);
    renamed->setString(u"/zz/ZZ.html", T::SET_TARGET);
    model.refreshRow(renamed, M::ROW_ALL);
    T *counted = model.target(1);
    counted->ErrorCount = 99;
    model.refreshRow(counted, M::ROW_RESULTS);
    for (int column = 0; column < M::kColumns; ++column)
        for (bool ascending : {true, false})
            expectSortedLikeTheComparison(model, column, ascending);
    // A NUL inside a target: the general comparison, the same orders.
    const std::u16string nul(u"/n/a\0b.html", 11);
    auto *odd = new T(nullptr);
    odd->Target.setStringAndStringLength(nul.c_str(), int64_t(nul.size()));
    odd->TargetFlags = (odd->TargetFlags & ~T::KIND_MASK) | T::FLAG_FILE;
    list.addPointer(odd);
    model.rebuild(0);
    ASSERT_EQ(model.rowOf(odd) >= 0, true);
    for (int column = 0; column < M::kColumns; ++column)
        for (bool ascending : {true, false})
            expectSortedLikeTheComparison(model, column, ascending);
}

// ---------------------------------------------------------------------------
// lists

TEST_F(BatchWindow, RecentListsKeepOneEntryPerListAndAtMostFifteen)
{
    StringArrayStore &recent = prg->batchWiz->RecentListFiles;
    recent.clear();
    QStringList lists;
    for (int i = 0; i < 16; ++i)
        lists << makeList(QStringLiteral("l%1.lst").arg(i).toLatin1().constData(), {QStringLiteral("a.html")});
    window->openFileAux(nullptr, lists[0].toStdU16String().c_str(), W::OPEN_PATH);
    window->openFileAux(nullptr, lists[0].toStdU16String().c_str(), W::OPEN_PATH);
    ASSERT_EQ(recent.size(), 1u);
    for (int i = 1; i < 16; ++i)
        window->openFileAux(nullptr, lists[i].toStdU16String().c_str(), W::OPEN_PATH);
    ASSERT_EQ(recent.size(), 15u);
    EXPECT_EQ(toQString(*recent.at(0)), lists[15]);
    EXPECT_EQ(toQString(*recent.at(14)), lists[1]);
    // Both menus: 15 entries, a separator, "Open Existing List..." and "Clear Recent List".
    EXPECT_EQ(window->FileRecentLists->actions().size(), 18);
    EXPECT_EQ(window->RecentListsPopupMenu->actions().size(), 18);
    EXPECT_EQ(window->FileRecentLists->actions().at(0)->statusTip(), QStringLiteral("Open \"%1\".").arg(lists[15]));
    // A list that cannot be read: -1 and no list name.
    answer({IDOK});
    EXPECT_EQ(window->openFileAux(nullptr, u"/nonexistent/x.lst", W::OPEN_PATH), W::OPEN_FAILED);
    EXPECT_TRUE(prg->batchWiz->CurrentListFile.isEmpty());
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen().back().caption, QStringLiteral("Quorvale: Cannot Open Target List"));
    EXPECT_EQ(seen().back().instruction, QStringLiteral("Can't open the target list."));
    EXPECT_TRUE(seen().back().text.startsWith(QStringLiteral(
        "An error occurred trying to open the target list \"/nonexistent/x.lst\".\n\nThe file may no "
        "longer exist, may not be a target list, or may be in a format for a newer version. Error(s): ")))
        << seen().back().text.toStdString();
    EXPECT_EQ(window->openFileAux(nullptr, u"", W::OPEN_PATH), W::OPEN_NOTHING);
}

TEST_F(BatchWindow, DropsOpenAListOrAddTargets)
{
    const QString list = makeList("drop.LST", {QStringLiteral("a.html"), QStringLiteral("b.html")});
    window->addDroppedFiles({list});
    EXPECT_EQ(window->targetList().size(), 2u);
    EXPECT_EQ(toQString(prg->batchWiz->CurrentListFile), list);
    // With another file the list file is a target like the other.
    window->FileNewClick();
    const QString longName = dir.filePath(QString(300, QLatin1Char('n')).left(200) + QStringLiteral(".html"));
    writeFile(longName, "x");
    window->addDroppedFiles({list, longName});
    ASSERT_EQ(window->targetList().size(), 2u);
    bool sawLong = false;
    for (uint64_t i = 0; i < 2; ++i)
        sawLong = sawLong || toQString(window->targetList().at(i)->Target) == longName;
    EXPECT_TRUE(sawLong); // the name is not cut
    EXPECT_EQ(window->model()->rowCount(), 2);
    // The first targets of an empty list fit the columns: the long name is seen whole.
    int widest = 0;
    for (int r = 0; r < window->model()->rowCount(); ++r)
        widest = std::max(widest, window->TargetListView->fontMetrics().horizontalAdvance(
                                      window->model()->index(r, M::COL_TARGET).data().toString()));
    EXPECT_GE(window->TargetListView->header()->sectionSize(M::COL_TARGET), widest);
}

// Keys on the target list: Enter does what a double-click does (the
// properties, or opening file and URL targets in the editor, where a folder
// target does nothing); Ctrl+Backspace deletes.
TEST_F(BatchWindow, EnterAndCtrlBackspaceOnTheTargetList)
{
    const QString folder = dir.filePath(QStringLiteral("site"));
    QDir().mkpath(folder);
    window->addDroppedFiles({folder});
    ASSERT_EQ(window->model()->rowCount(), 1);
    int shown = 0;
    W::dialogs().properties = [&](W *, T *, int, bool &) { return ++shown, int(W::POPUP_CANCEL); };
    constexpr int kDontDelete = 101;
    const struct {
        const char *name;
        bool doubleClickOpens;
        int key;
        Qt::KeyboardModifiers modifiers;
        int properties;
        const char *box;
    } cases[] = {
        {"Enter, double-click opens: a folder does nothing", true, Qt::Key_Return, Qt::NoModifier, 0, nullptr},
        {"Enter, double-click shows the properties", false, Qt::Key_Return, Qt::NoModifier, 1, nullptr},
        {"keypad Enter", false, Qt::Key_Enter, Qt::KeypadModifier, 1, nullptr},
        {"Ctrl+Backspace", false, Qt::Key_Backspace, Qt::ControlModifier, 0, "Quorvale: Delete Target?"},
    };
    for (const auto &c : cases) {
        if (c.doubleClickOpens)
            prg->batchWiz->Flags40 |= BatchWizClass::F40_DOUBLE_CLICK_OPENS;
        else
            prg->batchWiz->Flags40 &= ~BatchWizClass::F40_DOUBLE_CLICK_OPENS;
        selectRows({0});
        shown = 0;
        answer({kDontDelete});
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(window->TargetListView, &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(window->TargetListView, &release);
        EXPECT_EQ(shown, c.properties) << c.name;
        ASSERT_EQ(seen().size(), c.box ? 1u : 0u) << c.name;
        if (c.box) EXPECT_EQ(seen().front().caption, QLatin1String(c.box)) << c.name;
        EXPECT_EQ(window->targetList().size(), 1u) << c.name;
    }
}

// Open in Editor opens the selected file targets in the main window, which
// comes back from the task bar to show them.
TEST_F(BatchWindow, OpenInEditorBringsAMinimisedMainWindowBack)
{
    const QString page = dir.filePath(QStringLiteral("open.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body></body></html>\n");
    window->addDroppedFiles({page});
    selectRows({0});
    main->show();
    main->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(main->isMinimized());
    window->action("OpeninEditorFileandURLTargets1")->trigger();
    EXPECT_FALSE(main->isMinimized());
}

TEST_F(BatchWindow, DeletingSelectsTheRowAtTheFirstIndexOrTheNewLast)
{
    struct Case {
        std::initializer_list<int> selected;
        int left, selectedAfter;
    };
    const Case cases[] = {{{1, 2, 3}, 2, 1}, {{3, 4}, 3, 2}};
    for (const Case &c : cases) {
        window->FileNewClick();
        QStringList files;
        for (int i = 0; i < 5; ++i)
            files << dir.filePath(QStringLiteral("d%1.html").arg(i));
        for (const QString &f : files)
            writeFile(f, "x");
        window->addDroppedFiles(files);
        ASSERT_EQ(window->model()->rowCount(), 5);
        window->BatchWizardPageControl->setCurrentIndex(0);
        selectRows(c.selected);
        answer({IDCUSTOMBUTTON});
        window->TargetDeleteClick();
        EXPECT_EQ(window->model()->rowCount(), c.left);
        EXPECT_EQ(window->targetList().size(), uint64_t(c.left));
        const QModelIndexList sel = window->TargetListView->selectionModel()->selectedRows();
        ASSERT_EQ(sel.size(), 1);
        EXPECT_EQ(sel.first().row(), c.selectedAfter);
        ASSERT_FALSE(seen().empty());
        EXPECT_EQ(seen().back().caption,
                  c.selected.size() == 1
                      ? QStringLiteral("Quorvale: Delete Target?")
                      : QStringLiteral("Quorvale: Delete %1 Selected Targets?").arg(c.selected.size()));
    }
}

TEST_F(BatchWindow, FlagCommandsAndTheAllButton)
{
    const QString folder = dir.filePath(QStringLiteral("site"));
    QDir().mkpath(folder);
    const QString file = dir.filePath(QStringLiteral("f.html"));
    writeFile(file, "x");
    window->addDroppedFiles({folder, file});
    window->targetList().saved = true;
    ASSERT_EQ(window->model()->rowCount(), 2);
    // Clear I flag on a file target changes nothing.
    for (int r = 0; r < 2; ++r)
        if (window->model()->target(r)->TargetFlags & T::FLAG_FILE) selectRows({r});
    window->setSelectionFlag(T::FLAG_SUBFOLDERS, true);
    EXPECT_TRUE(window->targetList().isSaved());
    window->setSelectionFlag(T::FLAG_PROCESS, false);
    EXPECT_FALSE(window->targetList().isSaved());
    // "All" on a field that already holds "*" marks nothing.
    window->CITargetStringsEdit->setText(QStringLiteral("*"));
    window->targetList().saved = true;
    answer({IDYES});
    window->CIAllButtonClick();
    EXPECT_TRUE(window->targetList().isSaved());
    window->CITargetStringsEdit->setText(QStringLiteral("x"));
    answer({IDYES});
    window->CIAllButtonClick();
    EXPECT_FALSE(window->targetList().isSaved());
    EXPECT_EQ(window->CITargetStringsEdit->text(), QStringLiteral("*"));
}

// What the user changes in a target's properties (F5, OK) is the list's to
// save: closing the list asks, and the answer Save writes the change to the
// list file.  Cancel, or OK with nothing changed, leaves the list saved.
TEST_F(BatchWindow, ChangesMadeInATargetsPropertiesAreSavedWithTheList)
{
    W::dialogs().properties = W::defaultDialogs().properties;
    const QString list = makeList("p.lst", {QStringLiteral("a.html"), QStringLiteral("b.html")});
    const QString renamed = dir.filePath(QStringLiteral("z.html"));
    struct Case {
        const char *name;
        std::function<void(TWizardPropertiesForm &)> edit; // then OK
        bool cancel;
        // The first listed target of the list as read again, when the change was saved.
        std::function<bool(const T &)> stored;
    };
    const Case cases[] = {
        {"Cancel", [](TWizardPropertiesForm &f) { f.FollowLinksCheckBox->click(); }, true, nullptr},
        {"OK with nothing changed", [](TWizardPropertiesForm &) {}, false, nullptr},
        {"follow links", [](TWizardPropertiesForm &f) { f.FollowLinksCheckBox->click(); }, false,
         [](const T &t) { return (t.TargetFlags & T::FLAG_FOLLOW_LINKS) != 0; }},
        {"never validate", [](TWizardPropertiesForm &f) { f.NeverValidateCheckBox->click(); }, false,
         [](const T &t) { return (t.TargetFlags & T::FLAG_NEVER_VALIDATE) != 0; }},
        {"depth limit", [](TWizardPropertiesForm &f) { f.DepthEdit->setText(QStringLiteral("3")); }, false,
         [](const T &t) { return t.DepthLimit == 3; }},
        {"renamed", [&](TWizardPropertiesForm &f) { f.TargetEdit->setText(renamed); }, false,
         [&](const T &) {
             // Renamed, the target moved to its sorted place: the last row.
             const T *last = window->model()->target(1);
             return last && toQString(last->Target) == renamed;
         }},
    };
    constexpr int kSave = 100;
    for (const Case &c : cases) {
        ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK) << c.name;
        ASSERT_TRUE(window->targetList().isSaved()) << c.name;
        window->BatchWizardPageControl->setCurrentWidget(window->TargetSheet);
        selectRows({0});
        // The idle refresh turns the command on for the selected row.
        window->lastSelectionRefresh = 0;
        window->OnIdle();
        ASSERT_TRUE(window->action("TargetProperties")->isEnabled()) << c.name;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto *f = qobject_cast<TWizardPropertiesForm *>(QApplication::activeModalWidget());
            ASSERT_TRUE(f) << c.name;
            shown = true;
            c.edit(*f);
            (c.cancel ? f->CancelBtn : f->OKBtn)->click();
        });
        window->action("TargetProperties")->trigger();
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(window->targetList().isSaved(), !c.stored) << c.name;
        // Closing the list asks only when something changed; Save writes it.
        answer({kSave});
        window->FileCloseClick();
        EXPECT_EQ(seen().size(), c.stored ? 1u : 0u) << c.name;
        if (!c.stored) continue;
        EXPECT_EQ(seen().front().caption, QStringLiteral("Quorvale: Save Vidar Ozidov Target List?")) << c.name;
        ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK) << c.name;
        ASSERT_GE(window->model()->rowCount(), 1) << c.name;
        EXPECT_TRUE(c.stored(*window->model()->target(0))) << c.name;
        // The next case starts from the two files again.
        makeList("p.lst", {QStringLiteral("a.html"), QStringLiteral("b.html")});
    }
}

// F5 on an address target opens its properties: Ctrl+Tab walks only the pages
// the target shows, never the hidden file and folder pages, and OK stores
// nothing of them, even when the folder target shown before left them set.
TEST_F(BatchWindow, CtrlTabInAnAddressTargetsPropertiesWalksOnlyItsPages)
{
    W::dialogs().properties = W::defaultDialogs().properties;
    const QString folder = dir.filePath(QStringLiteral("site"));
    QDir().mkpath(folder);
    const QString list = dir.filePath(QStringLiteral("kinds.lst"));
    writeFile(list, "Dir : " + folder.toUtf8() + "\nURL : http://127.0.0.1:9/page.html\n");
    ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    ASSERT_TRUE(window->targetList().isSaved());
    window->activateWindow();
    ASSERT_TRUE(qvSpinUntil([&] { return QApplication::activeWindow() == window.get(); }));
    window->BatchWizardPageControl->setCurrentWidget(window->TargetSheet);
    window->TargetListView->setFocus();
    int folderRow = -1, urlRow = -1;
    for (int r = 0; r < window->model()->rowCount(); ++r)
        (window->model()->target(r)->isURL() ? urlRow : folderRow) = r;
    ASSERT_GE(folderRow, 0);
    ASSERT_GE(urlRow, 0);
    T *url = window->model()->target(urlRow);
    const uint32_t urlFlags = url->TargetFlags;
    // Opens the properties of a row with F5 and runs what the user does there.
    auto properties = [&](int row, const std::function<void(TWizardPropertiesForm &)> &user) {
        // The window has the keys again once a dialog before has gone.
        ASSERT_TRUE(qvSpinUntil([&] { return QApplication::activeWindow() == window.get(); }));
        selectRows({row});
        window->lastSelectionRefresh = 0;
        window->OnIdle();
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto *f = qobject_cast<TWizardPropertiesForm *>(QApplication::activeModalWidget());
            ASSERT_TRUE(f);
            shown = true;
            EXPECT_TRUE(qvSpinUntil([&] { return QApplication::activeWindow() == f; }));
            user(*f);
            if (f->isVisible()) f->CancelBtn->click();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        EXPECT_TRUE(shown);
    };
    // The folder target's own pages, set and left by Cancel.
    properties(folderRow, [](TWizardPropertiesForm &f) {
        f.IncludeSubdirectoriesCheckBox->setChecked(true);
        f.ExcludeUnderscoreDirsCheckBox->setChecked(true);
        f.DaysLimitEdit->setText(QStringLiteral("3"));
        QTest::mouseClick(f.CancelBtn, Qt::LeftButton);
    });
    QStringList walked;
    properties(urlRow, [&](TWizardPropertiesForm &f) {
        walked << f.PageControl->currentWidget()->objectName();
        QTest::mouseClick(f.TargetEdit, Qt::LeftButton); // the keys go on from the page
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            walked << f.PageControl->currentWidget()->objectName();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        walked << f.PageControl->currentWidget()->objectName();
        QTest::mouseClick(f.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(walked.join(u' ').toStdString(),
              "GeneralSheet URLSpecificSheet FollowLinksSheet GeneralSheet URLSpecificSheet GeneralSheet");
    EXPECT_EQ(url->TargetFlags, urlFlags);
    EXPECT_EQ(url->DaysLimit, 0.0);
    EXPECT_TRUE(window->targetList().isSaved());
}

TEST_F(BatchWindow, SavingWritesTheListAndClosingAsksFirst)
{
    const QString list = makeList("s.lst", {QStringLiteral("a.html")});
    ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    window->ExcludeStringsEdit->setText(QStringLiteral("*.tmp"));
    window->targetList().saved = false;
    // Close with unsaved changes: Cancel keeps the window and the list.
    answer({IDCANCEL});
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->targetList().size(), 1u);
    constexpr int kSave = 100, kDontSave = 101;
    answer({kSave});
    EXPECT_EQ(window->checkSaved(), 0);
    EXPECT_TRUE(window->targetList().isSaved());
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("*.tmp"));
    window->targetList().saved = false;
    answer({kDontSave});
    EXPECT_EQ(window->checkSaved(), 0);
}

// Save for a list without a name asks for one (as Save As does); Cancel there
// cancels what asked, and the status bar says the list was not saved.
TEST_F(BatchWindow, SavingAnUnnamedListAsksForItsName)
{
    window->FileNewClick();
    const QString page = dir.filePath(QStringLiteral("a.html"));
    QFile(page).open(QIODevice::WriteOnly);
    window->addDroppedFiles({page});
    ASSERT_FALSE(window->targetList().isSaved());
    int asked = 0;
    QString chosen;
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &r) {
        ++asked;
        EXPECT_TRUE(r.save);
        KyFileDialogAnswer a;
        a.accepted = !chosen.isEmpty();
        if (a.accepted) a.files = QStringList{chosen};
        return a;
    });
    constexpr int kSave = 100;
    answer({kSave});
    EXPECT_EQ(window->checkSaved(), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window->targetList().isSaved());
    EXPECT_EQ(status(), QStringLiteral("The target list was not saved."));

    chosen = dir.filePath(QStringLiteral("named"));
    answer({kSave});
    EXPECT_EQ(window->checkSaved(), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(window->targetList().isSaved());
    EXPECT_TRUE(QFileInfo::exists(chosen + QStringLiteral(".lst")));
}

// Save As adds ".lst" after the dialog, so the question about a file that
// exists is the window's own: not for the list's own file, No keeps the file.
// Every list opened or saved names the folder the dialogs start in.
TEST_F(BatchWindow, SavingUnderAnotherListsNameAsksAndTheDialogsStartInTheLastFolder)
{
    const QString mine = makeList("mine.lst", {QStringLiteral("a.html")});
    const QString other = makeList("sub/other.lst", {QStringLiteral("b.html")});
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    const QByteArray otherBefore = otherFile.readAll();
    otherFile.close();
    ASSERT_EQ(window->openFileAux(nullptr, mine.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    EXPECT_EQ(toQString(prg->batchWiz->LastOpenDirectory), dir.path());
    std::vector<KyFileDialogRequest> asked;
    QString chosen;
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &r) {
        asked.push_back(r);
        KyFileDialogAnswer a;
        a.accepted = true;
        a.files = QStringList{chosen};
        return a;
    });
    // The other list's name without its extension: asked, and No leaves it as it was.
    chosen = dir.filePath(QStringLiteral("sub/other"));
    answer({IDNO});
    window->FileSaveAsClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked.back().confirmOverwrite);
    EXPECT_EQ(asked.back().fileName, mine);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen().back().caption, QStringLiteral("Quorvale: File Already Exists"));
    EXPECT_EQ(seen().back().instruction, QStringLiteral("File already exists."));
    EXPECT_EQ(seen().back().text, QStringLiteral("File \"%1\" already exists. Overwrite?").arg(other));
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(otherFile.readAll(), otherBefore);
    otherFile.close();
    EXPECT_EQ(toQString(prg->batchWiz->CurrentListFile), mine);
    // Yes writes it, and the list now has that name and folder.
    answer({IDYES});
    window->FileSaveAsClick();
    EXPECT_EQ(seen().size(), 1u);
    EXPECT_EQ(toQString(prg->batchWiz->CurrentListFile), other);
    EXPECT_EQ(toQString(prg->batchWiz->LastOpenDirectory), dir.filePath(QStringLiteral("sub")));
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(otherFile.readAll().contains("a.html"));
    otherFile.close();
    // Its own name: no question.
    answer({});
    window->FileSaveAsClick();
    EXPECT_TRUE(seen().empty());
    // A new list has no name: its dialogs start in the last folder.
    window->FileNewClick();
    chosen = dir.filePath(QStringLiteral("fresh"));
    window->FileSaveAsClick();
    EXPECT_EQ(asked.back().fileName, QString());
    EXPECT_EQ(asked.back().folder, dir.filePath(QStringLiteral("sub")));
    EXPECT_TRUE(QFileInfo::exists(chosen + QStringLiteral(".lst")));
    EXPECT_EQ(toQString(prg->batchWiz->LastOpenDirectory), dir.path());
    // Opening through the dialog: a name without extension gets ".lst".
    window->FileNewClick();
    chosen = dir.filePath(QStringLiteral("sub/other"));
    EXPECT_EQ(window->openFileAux(nullptr, nullptr, W::OPEN_DIALOG), W::OPEN_OK);
    EXPECT_EQ(asked.back().folder, dir.path());
    EXPECT_EQ(toQString(prg->batchWiz->CurrentListFile), other);
    EXPECT_EQ(toQString(prg->batchWiz->LastOpenDirectory), dir.filePath(QStringLiteral("sub")));
    // A drop and a recent list set the folder too.
    window->addDroppedFiles({mine});
    EXPECT_EQ(toQString(prg->batchWiz->LastOpenDirectory), dir.path());
    window->FileReopenClickKy(0); // "mine" is the latest
    EXPECT_EQ(toQString(prg->batchWiz->CurrentListFile), mine);
    window->FileReopenClickKy(1);
    EXPECT_EQ(toQString(prg->batchWiz->LastOpenDirectory), dir.filePath(QStringLiteral("sub")));
}

// A URL target already in the list is refused with a box that names it.
TEST_F(BatchWindow, AddingAURLTargetTwiceShowsThatItExists)
{
    window->FileNewClick();
    const QString url = QStringLiteral("http://127.0.0.1:9/page.html");
    W::dialogs().urlTarget = [&](W *) {
        auto *r = new fileinfoextraclass();
        r->url = StrStore(url);
        return r;
    };
    W::dialogs().properties = [](W *, T *, int, bool &) { return int(W::POPUP_OK); };
    answer({IDNO}); // not crawled
    window->TargetAddURLClick();
    EXPECT_EQ(window->targetList().size(), 1u);
    for (const KyMessageDescription &box : seen())
        EXPECT_NE(box.caption, QStringLiteral("Quorvale: Target Already Exists"));
    answer({IDOK});
    window->TargetAddURLClick();
    EXPECT_EQ(window->targetList().size(), 1u);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen().back().caption, QStringLiteral("Quorvale: Target Already Exists"));
    EXPECT_EQ(seen().back().instruction, QStringLiteral("Target already exists."));
    EXPECT_EQ(seen().back().text, QStringLiteral("Can't add the target \"%1\" because it already exists.").arg(url));
}

// ---------------------------------------------------------------------------
// runs

TEST_F(BatchWindow, TheConfirmationComesOnlyWhenAskedForAndFromStartCommands)
{
    const QString list = makeList("c.lst", {QStringLiteral("a.html")});
    ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    int optionsShown = 0;
    W::dialogs().options = [&](W *, unsigned) {
        ++optionsShown;
        prg->batchWiz->Tool = BatchWizClass::TOOL_LINK_CHECK;
        return 1;
    };
    QAction *start = window->action("FileStartProcessing");
    struct Case {
        const char *name;
        bool flag, shift;
        QObject *sender;
        std::vector<int> answers;
        size_t boxes;
        bool started;
    };
    const Case cases[] = {
        {"option off, no Shift", false, false, start, {}, 0, true},
        {"Shift held: Cancel", false, true, start, {IDCANCEL}, 1, false},
        {"option on, from the command line", true, false, nullptr, {}, 0, true},
        {"101, then start", true, false, start, {W::CONFIRM_JOB_OPTIONS, W::CONFIRM_START}, 2, true},
    };
    for (const Case &c : cases) {
        prg->batchWiz->Tool = BatchWizClass::TOOL_VALIDATE;
        if (c.flag)
            prg->iface->Flags5 |= interfaceclass::Flags5Bits::CONFIRM_BATCH_JOB;
        else
            prg->iface->Flags5 &= ~interfaceclass::Flags5Bits::CONFIRM_BATCH_JOB;
        shift = c.shift;
        answer(c.answers);
        window->FileStartProcessingClick(c.sender);
        EXPECT_EQ(seen().size(), c.boxes) << c.name;
        EXPECT_EQ(window->hasJobThread(), c.started) << c.name;
        ASSERT_TRUE(qvSpinUntil([&] { return !window->isRunning(); }, 60000)) << c.name;
    }
    EXPECT_EQ(optionsShown, 1);
    // The second box of the 101 case shows the tool chosen in between.
    EXPECT_TRUE(seen().back().text.contains(QLatin1String("Link checking"))) << seen().back().text.toStdString();
}

TEST_F(BatchWindow, AWholeRunWithTheEngineAndCommandsDeferredToItsEnd)
{
    QStringList files;
    for (int i = 0; i < 6; ++i)
        files << QStringLiteral("p%1.html").arg(i);
    const QString list = makeList("run.lst", files);
    // And a page fetched from a server of the test's own.
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("/web.html", qvtest::HttpRoute::ok("<!DOCTYPE html>\n<html lang=\"en\"><head><title>w</title></head>"
                                                    "<body><p>web</p></body></html>\n"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("URL : " + server.url(QStringLiteral("/web.html")).toUtf8() + "\n");
    }
    // One page with an error (the default mode shows errors only): its results
    // come back to the list and it keeps process "Yes".
    writeFile(dir.filePath("p0.html"), "<!DOCTYPE html>\n<html><head><title>t</title></head>"
                                       "<body><p><b>unclosed</p><zzunknown>x</zzunknown></body></html>\n");
    prg->batchWiz->Flags40 |= BatchWizClass::F40_CLEAN_GETS_NO;
    ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    QStringList titles;
    QObject::connect(window.get(), &QWidget::windowTitleChanged, [&](const QString &t) { titles << t; });
    window->FileStartProcessingClick(nullptr);
    ASSERT_TRUE(window->isRunning());
    EXPECT_FALSE(main->isEnabled());
    EXPECT_EQ(window->BatchWizardPageControl->currentWidget(), window->BatchProgressSheet);
    // Page changes are refused while the job runs.
    window->pendingCommands.addStringEx2(u"-SearchNext", StringArrayStore::ADD_AT_END);
    ASSERT_TRUE(qvSpinUntil([&] { return !window->isRunning(); }, 120000));
    window->OnIdle();
    EXPECT_TRUE(main->isEnabled());
    const QStringList lines = progressLines();
    EXPECT_TRUE(lines.filter(QStringLiteral("Validating: ")).size() == 7) << lines.join('\n').toStdString();
    EXPECT_EQ(server.requestsFor("/web.html").size(), 1);
    const QString report = toQString(reports_GetLastReportFilename());
    EXPECT_TRUE(QFileInfo(report).isFile()) << report.toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Processing complete.")).size() >= 1);
    EXPECT_EQ(status(), QStringLiteral("Processing complete."));
    // The bar is full, and the report the log points at (Ctrl+R) can be opened at once.
    EXPECT_EQ(window->BatchProgressBar->value(), window->BatchProgressBar->maximum());
    EXPECT_TRUE(window->action("FileReopenLastReport")->isEnabled());
    EXPECT_EQ(toQString(prg->batchWiz->LastReportFile), report);
    EXPECT_EQ(window->windowTitle(), list + QStringLiteral(" - Vidar Ozidov - Quorvale"));
    EXPECT_FALSE(titles.filter(QStringLiteral("Overall: ")).isEmpty());
    // Results and process flags are back in the list view.
    QAbstractItemModel *m = window->model();
    ASSERT_EQ(m->rowCount(), 7);
    const QRegularExpression results(QStringLiteral("^\\d\\de,\\d\\dw,00b,\\d\\dm$"));
    int no = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString target = m->index(r, M::COL_TARGET).data().toString();
        const QString result = m->index(r, M::COL_RESULTS).data().toString();
        const QString process = m->index(r, M::COL_PROC).data().toString();
        SCOPED_TRACE(target.toStdString() + " " + result.toStdString());
        EXPECT_TRUE(results.match(result).hasMatch());
        // The column shows the whole text.
        EXPECT_GE(window->TargetListView->columnWidth(M::COL_RESULTS),
                  window->TargetListView->fontMetrics().horizontalAdvance(result));
        if (target == QStringLiteral("p0.html")) {
            EXPECT_FALSE(result.startsWith(QStringLiteral("00e,00w")));
            EXPECT_EQ(process, QStringLiteral("Yes"));
        } else {
            EXPECT_TRUE(result.startsWith(QStringLiteral("00e,00w,00b,")));
            no += process == QStringLiteral("No");
        }
    }
    EXPECT_EQ(no, 6);
    // The command that waited is queued now.
    EXPECT_EQ(window->pendingCommands.size(), 0u);
    StrStore next;
    bool found = false;
    while (prg->vol.takeCommand(next))
        found = found || next.matchCase(u"-SearchNext");
    EXPECT_TRUE(found);
}

// A job run from the window as the user has it, above the main window that
// the run disables: F6 starts, the toolbar's Pause button pauses, F6 resumes
// and F7 asks and stops; keys reach the window the user sees.
TEST_F(BatchWindow, PauseResumeAndStopMidRun)
{
    QStringList files;
    for (int i = 0; i < 40; ++i)
        files << QStringLiteral("q%1.html").arg(i);
    const QString list = makeList("pause.lst", files);
    ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    main->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(qvSpinUntil([&] { return QApplication::activeWindow() == window.get(); }));
    auto key = [](Qt::Key k) {
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_TRUE(to);
        QTest::keyClick(to, k);
    };
    window->OnIdle();
    key(Qt::Key_F6);
    ASSERT_TRUE(window->isRunning());
    EXPECT_FALSE(main->isEnabled());
    QTest::mouseClick(window->StartButton, Qt::LeftButton); // "Pause" while the job runs
    EXPECT_TRUE(window->jobControl & W::CONTROL_PAUSE);
    EXPECT_EQ(status(), QStringLiteral("Pausing..."));
    window->action("FilePauseProcessing")->trigger();
    EXPECT_EQ(status(), QStringLiteral("Already paused. Start processing to resume."));
    window->OnIdle();
    EXPECT_EQ(window->action("StartButton")->text(), QStringLiteral("Resume"));
    ASSERT_TRUE(qvSpinUntil([&] { return window->windowTitle().endsWith(QStringLiteral(" (Paused)")); }))
        << window->windowTitle().toStdString();
    // Closing is refused while the job runs.
    window->close();
    EXPECT_TRUE(window->isVisible());
    // The options dialog does not open while the job runs, not even from "Change...".
    int optionsShown = 0;
    W::dialogs().options = [&](W *, unsigned) { return ++optionsShown, 0; };
    EXPECT_FALSE(window->ChangeToolButton->isEnabled());
    key(Qt::Key_F4);
    window->OptionsWizardClick(window->ChangeToolButton);
    EXPECT_EQ(optionsShown, 0);
    key(Qt::Key_F6); // resume
    EXPECT_FALSE(window->jobControl & W::CONTROL_PAUSE);
    EXPECT_TRUE(progressLines().contains(QStringLiteral("Resuming...")));
    answer({IDYES});
    key(Qt::Key_F7);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen().front().caption, QStringLiteral("Quorvale Vidar Ozidov: Stop Processing?"));
    EXPECT_TRUE(window->jobControl & W::CONTROL_STOP);
    EXPECT_EQ(window->ShutDown(), 1);
    ASSERT_TRUE(qvSpinUntil([&] { return !window->isRunning(); }, 120000));
    EXPECT_TRUE(
        progressLines().contains(QStringLiteral("*** Processing aborted due to problem or by user request. ***")));
    EXPECT_EQ(window->ShutDown(), 0);
    window->OnIdle();
    EXPECT_TRUE(main->isEnabled());
    ASSERT_TRUE(window->ChangeToolButton->isEnabled());
    window->ChangeToolButton->click();
    EXPECT_EQ(optionsShown, 1);
}

// While the job's main phase runs, the bar's total counts the followed
// targets waiting to join the list; for the report tools no more than the
// target limit, unless the list itself holds more.
TEST_F(BatchWindow, TheBarCountsWaitingFollowedTargetsUpToTheTargetLimit)
{
    auto job = attachIdleJob();
    job->runFlags |= BatchWizardJob::RUN_MAIN_PHASE;
    job->optionFlags &= ~BatchWizClass::F40_LINK_CHECK;
    struct Case {
        int32_t tool;
        uint64_t listed, waiting, limit;
        const char *caption;
    };
    const Case cases[] = {
        {BatchWizClass::TOOL_VALIDATE, 10, 0, 100, "Overall: 39% [3<>10]"},  // 80 x 3/10 + 15
        {BatchWizClass::TOOL_VALIDATE, 10, 30, 100, "Overall: 21% [3<>40]"}, // 80 x 3/40 + 15
        {BatchWizClass::TOOL_VALIDATE, 10, 30, 25, "Overall: 24% [3<>25]"},  // capped: 80 x 3/25 + 15
        {BatchWizClass::TOOL_VALIDATE, 30, 5, 25, "Overall: 23% [3<>30]"},   // the list is already longer
        {BatchWizClass::TOOL_SPELL_CHECK, 10, 30, 25, "Overall: 24% [3<>25]"},
        {BatchWizClass::TOOL_UPPERCASE, 10, 30, 25, "Overall: 21% [3<>40]"}, // no report, no cap: 85 x 3/40 + 15
    };
    for (const Case &c : cases) {
        job->jobType = c.tool;
        job->listedCount = c.listed;
        job->followedWaiting = c.waiting;
        job->targetLimit = c.limit;
        job->processedCount = 3;
        window->progress_DumpCache_SyncMe();
        EXPECT_EQ(window->windowTitle(), QLatin1String(c.caption)) << c.tool << " " << c.listed << "+" << c.waiting;
    }
    detachJob();
}

// Reopen Last Report after the report was deleted names the file it looked
// for, and the next idle pass disables the command.
TEST_F(BatchWindow, ReopeningADeletedReportSaysSoAndTheCommandGoesOff)
{
    const QString report = dir.filePath(QStringLiteral("gone.html"));
    writeFile(report, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>r</title></head><body></body></html>\n");
    prg->batchWiz->DefaultReportFileV210 = StrStore(report);
    prg->batchWiz->setLastReportFilename(StrStore(report));
    window->OnIdle();
    ASSERT_TRUE(window->action("FileReopenLastReport")->isEnabled());
    ASSERT_TRUE(QFile::remove(report));
    answer({IDOK});
    window->FileReopenLastReportClick();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen().back().caption, QStringLiteral("Quorvale: Report File Does Not Exist"));
    EXPECT_EQ(seen().back().instruction, QStringLiteral("Can't open report file."));
    EXPECT_EQ(seen().back().text, QStringLiteral("Can't open the report file \"%1\".").arg(report));
    window->OnIdle();
    EXPECT_FALSE(window->action("FileReopenLastReport")->isEnabled());
}

} // namespace

namespace {

// The batch window's keys, as the main window's are checked: no two items of
// one menu and no two controls of one dialog page share a letter, and no key
// is bound to two commands.
TEST_F(BatchWindow, EachMenuDialogPageAndKeyGivesItsLetterOnce)
{
    QList<QMenu *> menus;
    for (QMenuBar *bar : window->findChildren<QMenuBar *>())
        for (QAction *a : bar->actions())
            qvtest::gatherMenus(a->menu(), menus);
    for (QMenu *menu : window->findChildren<QMenu *>())
        qvtest::gatherMenus(menu, menus);
    ASSERT_GT(menus.size(), 4);
    QStringList found;
    for (QMenu *menu : menus)
        found << qvtest::menuClashes(menu);
    found << qvtest::keysBoundTwice(window.get());

    TWizOptForm options(window.get());
    options.show();
    QTreeWidget *tree = options.WizardOptionsTreeView;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        tree->setCurrentItem(*it);
        QApplication::processEvents();
        found << qvtest::clashes(QStringLiteral("Options > ") + (*it)->text(0), qvtest::shownCaptions(&options));
    }
    options.hide();

    for (const auto &[text, kind] : {std::pair{u"http://127.0.0.1/docs/", T::NEW_URL},
                                     std::pair{u"/site/a.html", T::NEW_FILE}, std::pair{u"/site", T::NEW_FOLDER}}) {
        std::unique_ptr<T> target(T::getNewTarget(nullptr, text, nullptr, kind));
        TWizardPropertiesForm properties(window.get());
        properties.target = target.get();
        properties.show();
        for (int i = 0; i < properties.PageControl->count(); ++i) {
            if (!properties.PageControl->isTabVisible(i)) continue;
            properties.PageControl->setCurrentIndex(i);
            QApplication::processEvents();
            found << qvtest::clashes(QStringLiteral("Target Properties > ") + properties.PageControl->tabText(i),
                                     qvtest::shownCaptions(&properties));
        }
        properties.hide();
    }
    found.removeDuplicates();
    EXPECT_EQ(found, QStringList{}) << found.join(u'\n').toStdString();
}

// Stopping a job for the program's end: with someone to answer, the stop
// question decides (No keeps the job); with no one (a signal ends the
// program), the end itself is the answer and no box comes.
TEST_F(BatchWindow, ShutDownAsksWhenSomeoneCanAnswerAndStopsWhenNoOneCan)
{
    struct Case {
        const char *name;
        bool unattended;
        int answer;
        bool stops;
        size_t boxes;
    };
    const Case cases[] = {{"answered No", false, IDNO, false, 1},
                          {"answered Yes", false, IDYES, true, 1},
                          {"no one to answer", true, IDNO, true, 0}};
    QStringList files;
    for (int i = 0; i < 40; ++i)
        files << QStringLiteral("s%1.html").arg(i);
    const QString list = makeList("shutdown.lst", files);
    ASSERT_EQ(window->openFileAux(nullptr, list.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->FileStartProcessingClick(nullptr);
        ASSERT_TRUE(window->isRunning());
        window->FilePauseProcessingClick(); // held in its job while the case runs
        auto answers = std::make_shared<KyScriptedAnswers>(std::vector<int>{c.answer});
        boxes.replace(answers);
        KyMessageService::setUnattended(c.unattended);
        EXPECT_EQ(window->ShutDown(), 1);
        KyMessageService::setUnattended(false);
        EXPECT_EQ(answers->seen.size(), c.boxes);
        if (!answers->seen.empty())
            EXPECT_EQ(answers->seen.front().instruction, QStringLiteral("Are you sure you want to stop processing?"));
        EXPECT_EQ((window->jobControl & W::CONTROL_STOP) != 0, c.stops);
        if (!c.stops) {
            EXPECT_TRUE(window->isRunning());
            answer({IDYES});
            window->FileStopProcessingClick();
        }
        ASSERT_TRUE(qvSpinUntil([&] { return !window->isRunning(); }, 120000));
        EXPECT_EQ(window->ShutDown(), 0);
        window->OnIdle();
    }
}

// The caption's link counts follow the job's own word on link checking
// (`_JOB.linkcheck`, which a user function may set), not the options alone.
TEST_F(BatchWindow, TheCaptionShowsLinkCountsWhenTheJobChecksLinks)
{
    struct Case {
        const char *name;
        bool optionOn;
        int kind; // 0 left undefined, 1 int, 2 text
        int32_t number;
        const char16_t *text;
        bool links;
    };
    const Case cases[] = {
        {"options on, a function turned it off", true, 1, 0, nullptr, false},
        {"options off, a function turned it on", false, 1, 1, nullptr, true},
        {"options off, a text that reads as a number", false, 2, 0, u"3", true},
        {"options on, a text that reads as no number", true, 2, 0, u"yes", false},
        {"options on, not decided yet", true, 0, 0, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto job = attachIdleJob();
        job->jobType = BatchWizClass::TOOL_VALIDATE;
        if (c.optionOn)
            job->optionFlags |= BatchWizClass::F40_LINK_CHECK;
        else
            job->optionFlags &= ~BatchWizClass::F40_LINK_CHECK;
        if (c.kind == 1) job->script().setJobVar({u"linkcheck"}, c.number);
        if (c.kind == 2) job->script().setJobVar({u"linkcheck"}, StrStore(c.text));
        window->linksTotal = 200;
        window->linksChecked = 50;
        window->lastLinkPoll = W::tick(); // no engine reading within 5 s
        window->updateProgressBar2(39, 3, 10, W::BAR_SET | W::BAR_COUNTS);
        EXPECT_EQ(window->windowTitle(), c.links ? QStringLiteral("Overall: 39% [3<>10]; Links: 25% [50<>200]")
                                                 : QStringLiteral("Overall: 39% [3<>10]"));
        detachJob();
    }
}

// The link checker cannot be paused: a pause asked for in the job's link-check
// phase is refused with a line (also in the status bar) and the job goes on.
TEST_F(BatchWindow, APauseDuringTheLinkCheckIsRefusedWithALine)
{
    auto job = attachIdleJob();
    window->jobControl = W::CONTROL_LINK_CHECK;
    window->FilePauseProcessingClick();
    EXPECT_FALSE(window->jobControl & W::CONTROL_PAUSE);
    ASSERT_FALSE(progressLines().isEmpty());
    EXPECT_EQ(progressLines().last(), QStringLiteral("Sorry, can't pause a link check."));
    EXPECT_EQ(status(), QStringLiteral("Sorry, can't pause a link check."));
    window->OnIdle();
    EXPECT_EQ(window->action("StartButton")->text(), QStringLiteral("Pause"));
    window->jobControl = 0;
    detachJob();
}

// A list that cannot be read leaves an empty, unnamed list with nothing to
// save: closing it asks nothing, whether the read stopped before or after it
// took some targets and whatever the list before it held.
TEST_F(BatchWindow, AListThatCannotBeReadLeavesNothingToSave)
{
    const QString page = dir.filePath("kept.html");
    writeFile(page, "x");
    const struct {
        const char *name;
        QByteArray text;
        bool unsavedBefore;
    } cases[] = {
        {"tagged text ending after a whole target",
         "<PMQBATCHWIZARDTARGETLIST>\nVERSION=8\n<TARGET>\nFLAGS=17\nTARGET=" + page.toUtf8() + "\n</TARGET>\n", false},
        {"not a list", "hello\n", false},
        {"not a list, after an unsaved list", "hello\n", true},
    };
    const QString bad = dir.filePath("bad.lst");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(bad, c.text);
        answer({});
        window->FileNewClick();
        if (c.unsavedBefore) {
            window->addDroppedFiles({page});
            ASSERT_FALSE(window->targetList().isSaved());
            answer({IDCUSTOMBUTTON + 1, IDOK}); // don't save it, then the read failure
        } else {
            answer({IDOK});
        }
        EXPECT_EQ(window->openFileAux(nullptr, bad.toStdU16String().c_str(), W::OPEN_PATH), W::OPEN_FAILED);
        ASSERT_FALSE(seen().empty());
        EXPECT_EQ(seen().back().caption, QStringLiteral("Quorvale: Cannot Open Target List"));
        EXPECT_EQ(window->targetList().size(), 0u);
        EXPECT_TRUE(prg->batchWiz->CurrentListFile.isEmpty());
        EXPECT_TRUE(window->targetList().isSaved());
        answer({});
        window->FileCloseClick();
        EXPECT_TRUE(seen().empty()) << "closing asked: " << seen().front().caption.toStdString();
    }
}

// Targets the user adds are shown: the target list's page comes forward from
// the progress page or an options page; a drop that adds nothing leaves the
// page as it is.
TEST_F(BatchWindow, AddedTargetsBringTheTargetListForward)
{
    const QString a = dir.filePath("forward_a.html"), b = dir.filePath("forward_b.html");
    writeFile(a, "x");
    writeFile(b, "x");
    window->FileNewClick();
    const struct {
        const char *name;
        QWidget *from;
        QStringList dropped;
        bool forward;
    } cases[] = {
        {"a new file on the progress page", window->BatchProgressSheet, {a}, true},
        {"the same file again", window->BatchProgressSheet, {a}, false},
        {"a new file on an options page", window->TargetOptionsSheet, {a, b}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer({IDOK}); // a target already listed may be told
        window->BatchWizardPageControl->setCurrentWidget(c.from);
        window->addDroppedFiles(c.dropped);
        EXPECT_EQ(window->BatchWizardPageControl->currentWidget(), c.forward ? window->TargetSheet : c.from);
    }
    EXPECT_EQ(window->targetList().size(), 2u);
    // A flag command from the Selection menu shows the rows it changed; one that changes nothing does not.
    selectRows({0, 1});
    const struct {
        uint32_t bit;
        bool on, forward;
    } flags[] = {{T::FLAG_NEVER_VALIDATE, true, true}, {T::FLAG_NEVER_VALIDATE, true, false}};
    for (const auto &f : flags) {
        window->BatchWizardPageControl->setCurrentWidget(window->BatchProgressSheet);
        window->setSelectionFlag(f.bit, f.on);
        EXPECT_EQ(window->BatchWizardPageControl->currentWidget(),
                  f.forward ? window->TargetSheet : window->BatchProgressSheet);
    }
}

} // namespace
