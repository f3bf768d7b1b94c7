// The drop window: what a drop of files runs, in which order, with which
// texts and pauses; failures and the user's answers; refused drops; its
// popup menu; and one round with the built engine validating a dropped file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <memory>

#include "../scoped_answers.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/dragdrop/DragDropForm.h"
#include "app/dragdrop/DragDropToolForm.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"

namespace {

using O40 = prgconfigclass::Flags40Bits;

// One application for all tests of the program, created on first use and never deleted. Its argc
// and argv are static because QApplication refers to them for its whole life.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "drop_window_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// A main window that records the services the drop window calls.
class StandInMainWindow : public KyMainWindowServices {
public:
    void setStatusBarText(const char16_t *text, unsigned flags) override
    {
        // Texts and flags go to separate lists in the same order, so entry n of one belongs to
        // entry n of the other.
        status << QString::fromUtf16(text);
        statusFlags.push_back(flags);
    }
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    void HideDragDropWindowClick() override { calls << "hide"; }
    void DragDropUseToolClick() override { calls << "tool"; }
    void DragDropUseValidatorClick() override { calls << "validator"; }
    void ToolsBatchWizardClick() override { calls << "batch"; }
    int checkForFileTimeChange(unsigned flags, unsigned *out) override
    {
        // Both arguments become part of the recorded text: flags 0 with no out pointer gives
        // "filetime 0 null", which the tests expect after a drop.
        calls << QStringLiteral("filetime %1 %2").arg(flags).arg(out ? "out" : "null");
        return 0;
    }
    QStringList status, calls;
    std::vector<unsigned> statusFlags;
};

// Jobs that record the files they get and fail where told.
class RecordingJobs : public KyDropJobs {
public:
    // The tool number is part of the record, so a run reads "tool 11 a.html" and shows that the
    // stored tool was used.
    int runTool(QWidget *, int tool) override { return record(QStringLiteral("tool %1 ").arg(tool), failTool); }
    int runValidation() override { return record(QStringLiteral("validate "), failValidation); }
    bool pauseBetweenValidations() override { return enginePauses; }
    // Takes the file from prg's validation path, not from an argument, so the drop window must
    // have set that path before it starts a job. Only the part after the last slash is recorded
    // and looked up in the failing list. A listed name returns -3, any other 0.
    int record(const QString &what, const QStringList &failing)
    {
        const QString path = QString::fromUtf16(prg->vol.validationPath.c_str());
        runs << what + path.section('/', -1);
        return failing.contains(path.section('/', -1)) ? -3 : 0;
    }
    QStringList runs, failTool, failValidation;
    bool enginePauses = false;
};

class DropWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        program = std::make_unique<prgclass>(prg);
        // With the chooser off, a drop goes straight to tool 11. CancelledChooserAbandonsTheDrop
        // turns it on again.
        program->dragDropTool->flags = 0; // no chooser
        program->dragDropTool->tool = 11;
        gMainForm = &main;
        form = std::make_unique<TDragDropForm>();
        jobs = std::make_shared<RecordingJobs>();
        form->setJobs(jobs);
        // Replaces the timed wait: the length is noted and the rest of the drop is kept in held,
        // where it stays until release() runs it. This lets a test look at the window in the
        // middle of a drop.
        form->setPauser([this](int ms, std::function<void()> next) {
            pauses.push_back(ms);
            held = std::move(next);
        });
    }
    void TearDown() override
    {
        // The reverse of SetUp: the window goes first, while the main window pointer and the
        // program it works with are still there.
        form.reset();
        gMainForm = nullptr;
        program.reset();
    }
    // Runs the held steps until the drop is done.
    void release()
    {
        while (held) {
            // The step is taken out and held is emptied before the call, because the step may
            // reach another pause and store its successor there. Clearing afterwards would lose
            // that one. Three files with two pauses take two rounds.
            auto next = std::move(held);
            held = nullptr;
            next();
        }
    }
    // Hands an event to the window's own handler, as the platform's drop does.
    void deliver(QEvent *event) { static_cast<QObject *>(form.get())->event(event); }
    QStringList files(std::initializer_list<const char *> names)
    {
        QStringList out;
        for (const char *n : names)
            out << QStringLiteral("/data/dropped/") + QLatin1String(n);
        return out;
    }

    std::unique_ptr<prgclass> program;
    StandInMainWindow main;
    std::unique_ptr<TDragDropForm> form;
    std::shared_ptr<RecordingJobs> jobs;
    std::vector<int> pauses;
    // The rest of a drop that waits in a pause; empty when no pause is pending.
    std::function<void()> held;
    ScopedAnswers boxes;
};

TEST_F(DropWindow, DropsRunTheChosenActionsInTurn)
{
    // One drop of a.html, b.css and c.js: the chosen actions and scripted failures go in, the
    // expected runs, pauses and boxes come out.
    struct Case {
        const char *name;
        uint32_t actions;
        bool enginePauses;
        QStringList failTool, failValidation;
        std::vector<int> answers; // to the boxes, in turn
        QStringList runs;
        std::vector<int> pauses;
        QStringList captions; // of the boxes shown
        QStringList instructions;
    };
    const QString toolCaption = "Quorvale: Error Using Tool On Dropped File";
    const QString validatorCaption = "Quorvale: Error Using Validator On Dropped File";
    // Pauses stand only between validations, so three files give two of 1500 ms, and tool runs
    // give none even when the engine asks for them. A failure with files still to come asks
    // whether to go on; on the last file it is only reported. With both actions chosen, each file
    // goes through the tool and then validation before the next file starts.
    const Case cases[] = {
        {"validation, engine asks for pauses",
         O40::DROP_USE_VALIDATOR,
         true,
         {},
         {},
         {},
         {"validate a.html", "validate b.css", "validate c.js"},
         {1500, 1500},
         {},
         {}},
        {"validation, no pauses",
         O40::DROP_USE_VALIDATOR,
         false,
         {},
         {},
         {},
         {"validate a.html", "validate b.css", "validate c.js"},
         {},
         {},
         {}},
        {"tool fails on the last file",
         O40::DROP_USE_DEFAULT_TOOL,
         true,
         {"c.js"},
         {},
         {},
         {"tool 11 a.html", "tool 11 b.css", "tool 11 c.js"},
         {},
         {toolCaption},
         {"Error using tool."}},
        {"No after a failure on the first file",
         O40::DROP_USE_VALIDATOR,
         true,
         {},
         {"a.html"},
         {IDNO},
         {"validate a.html"},
         {},
         {validatorCaption},
         {"Continue processing?"}},
        {"Yes after a failure goes on",
         O40::DROP_USE_DEFAULT_TOOL | O40::DROP_USE_VALIDATOR,
         false,
         {"a.html"},
         {},
         {IDYES},
         {"tool 11 a.html", "validate a.html", "tool 11 b.css", "validate b.css", "tool 11 c.js", "validate c.js"},
         {},
         {toolCaption},
         {"Continue processing?"}},
        {"no action chosen",
         0,
         true,
         {},
         {},
         {},
         {},
         {},
         {"Quorvale: Drag And Drop Action Not Specified"},
         {"Need to specify drag and drop action."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program->config->Flags40 = c.actions;
        jobs->runs.clear();
        jobs->enginePauses = c.enginePauses;
        jobs->failTool = c.failTool;
        jobs->failValidation = c.failValidation;
        pauses.clear();
        main.status.clear();
        main.calls.clear();
        // A fresh script for each case, so the list of boxes seen starts empty and no leftover
        // answer is carried over.
        boxes.replace(std::make_shared<KyScriptedAnswers>(c.answers));
        // The drop is accepted even when no action is chosen; that case shows its box and runs
        // nothing.
        ASSERT_TRUE(form->OnDragDrop(files({"a.html", "b.css", "c.js"})));
        // Does nothing if the drop never paused, since it has then already finished inside
        // OnDragDrop.
        release();
        EXPECT_FALSE(form->isProcessing());
        EXPECT_EQ(jobs->runs, c.runs);
        EXPECT_EQ(pauses, c.pauses);
        QStringList captions, instructions;
        for (const KyMessageDescription &box : boxes.answers->seen) {
            captions << box.caption;
            instructions << box.instruction;
        }
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(instructions, c.instructions);
        // The drop always ends with the check for changed files.
        EXPECT_EQ(main.calls, QStringList{"filetime 0 null"});
    }
}

TEST_F(DropWindow, ProgressTextsAndFailureMessagesNameTheFiles)
{
    program->config->Flags40 = O40::DROP_USE_VALIDATOR;
    jobs->failValidation = QStringList{"a.html", "b c.css"};
    // Yes answers the question after the first file, OK the plain report after the second, which
    // is the last.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES, IDOK}));
    const QString longName = QString(300, 'x') + ".html";
    const QStringList dropped{"/data/dropped/a.html", "/data/my files/b c.css"};
    ASSERT_TRUE(form->OnDragDrop(dropped));
    release();
    // The form is [position<>total] and then the bare file name, also when the folder or the name
    // has a space in it.
    EXPECT_EQ(main.status, (QStringList{"[1<>2] a.html", "[2<>2] b c.css"}));
    EXPECT_EQ(main.statusFlags, (std::vector<unsigned>{0, 0}));
    ASSERT_EQ(boxes.answers->seen.size(), 2u);
    // The box gives the full path, unlike the status bar, and ends with the question because
    // another file follows.
    EXPECT_EQ(boxes.answers->seen[0].text, "An error occurred attempting to validate the document "
                                           "\"/data/dropped/a.html\".\n\nDo you want to continue processing the rest "
                                           "of the dropped files?");
    EXPECT_EQ(boxes.answers->seen[1].text,
              "An error occurred attempting to validate the document \"/data/my files/b c.css\".");

    // A long path is kept whole.
    main.status.clear();
    jobs->runs.clear();
    // The path has 6 + 300 + 5 = 311 characters. Its name is not in the failing list and nothing
    // pauses, so the drop is over when the call returns and needs no release().
    ASSERT_TRUE(form->OnDragDrop({"/data/" + longName}));
    EXPECT_EQ(main.status, QStringList{"[1<>1] " + longName});
    EXPECT_EQ(QString::fromUtf16(prg->vol.validationPath.c_str()), "/data/" + longName);
}

TEST_F(DropWindow, ADropWhileFilesAreProcessedIsRefused)
{
    program->config->Flags40 = O40::DROP_USE_VALIDATOR;
    jobs->enginePauses = true;
    // Two files are needed here: the pause comes after a.html, and b.css keeps the drop
    // unfinished.
    ASSERT_TRUE(form->OnDragDrop(files({"a.html", "b.css"})));
    ASSERT_TRUE(form->isProcessing()); // held in the pause
    EXPECT_FALSE(form->OnDragDrop(files({"other.html"})));

    // A synthetic drop of local files is refused too, and a drop of anything
    // but local files always.
    QMimeData local;
    // The events below only point to this data, so it has to outlive them.
    local.setUrls({QUrl::fromLocalFile("/data/dropped/x.html")});
    QDropEvent busy(QPointF(5, 5), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    deliver(&busy);
    EXPECT_FALSE(busy.isAccepted());
    release();
    // Neither other.html nor x.html appears: a refused drop is not queued for later, and the
    // running one finishes undisturbed.
    EXPECT_EQ(jobs->runs, (QStringList{"validate a.html", "validate b.css"}));

    QDropEvent accepted(QPointF(5, 5), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    deliver(&accepted);
    EXPECT_TRUE(accepted.isAccepted());
    // A single file has no pause after it, so it has run by the time the event returns, although
    // the engine still asks for pauses.
    EXPECT_EQ(jobs->runs.last(), "validate x.html");

    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/page.html")});
    QDropEvent web(QPointF(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    deliver(&web);
    EXPECT_FALSE(web.isAccepted());
    // Two files from the first drop and one from the accepted event; the web address added none.
    EXPECT_EQ(jobs->runs.size(), 3);
}

TEST_F(DropWindow, CancelledChooserAbandonsTheDrop)
{
    program->config->Flags40 = O40::DROP_USE_DEFAULT_TOOL;
    program->dragDropTool->flags = TDragDropToolForm::FLAG_SHOW_CHOOSER;
    // Queued before the drop because the chooser blocks inside OnDragDrop. The timer fires in its
    // modal loop and rejects it, which lets the call return.
    QTimer::singleShot(0, [] {
        if (auto *chooser = qobject_cast<TDragDropToolForm *>(QApplication::activeModalWidget())) chooser->reject();
    });
    // Cancelling is not a refusal: the drop counts as accepted, runs no job and still ends with
    // the check for changed files.
    ASSERT_TRUE(form->OnDragDrop(files({"a.html"})));
    EXPECT_TRUE(jobs->runs.isEmpty());
    EXPECT_FALSE(form->isProcessing());
    EXPECT_EQ(main.calls, QStringList{"filetime 0 null"});
}

TEST_F(DropWindow, TheWindowAndItsMenu)
{
    EXPECT_EQ(form->windowTitle(), "Quorvale Drag and Drop Window");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    // Qt::Tool is made of several bits that other window types share, so the masked type is
    // compared as a whole instead of testing for one bit.
    EXPECT_EQ((form->windowFlags() & Qt::WindowType_Mask), Qt::Tool); // no task-bar entry
    EXPECT_EQ(form->size(), QSize(48, 48));
    EXPECT_FALSE(form->Image1->pixmap().isNull());

    struct Item {
        QString caption, shortcut, call;
    };
    // An empty call means that the item is not triggered below; only its caption and shortcut are
    // compared.
    const Item items[] = {{"&Revalidate Last Document", "F12", ""},
                          {"&Hide Window", "", "hide"},
                          {"Use Selected &Tool on Dropped Files", "", "tool"},
                          {"Use &Validator on Dropped Files", "Ctrl+F2", "validator"},
                          {"&Drag and Drop Options...", "", ""},
                          {"Validator &Engine Options...", "Ctrl+F4", ""},
                          {"C&onfiguration Editor...", "Ctrl+F5", ""},
                          {"&Vidar Ozidov", "F2", "batch"}};
    const QList<QAction *> actions = form->DragDropPopupMenu->actions();
    // Stops the test on a wrong count, so that the loop cannot index past the end of either list.
    ASSERT_EQ(actions.size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->text(), items[i].caption);
        EXPECT_EQ(actions[i]->shortcut().toString(), items[i].shortcut);
        if (!items[i].call.isEmpty()) {
            main.calls.clear();
            actions[i]->trigger();
            EXPECT_EQ(main.calls, QStringList{items[i].call});
        }
    }

    // Check marks follow the settings when the menu opens; revalidation needs a last file.
    for (uint32_t bits : {0u, 1u, 2u, 3u}) {
        program->config->Flags40 = bits;
        // The last file is tied to bit 1 as well. With bits 2, for example, only the tool item is
        // checked and revalidation is disabled; with 3, both are checked and it is enabled.
        program->dragDropTool->lastValidatedFile = StrStore(bits & 1 ? u"/data/last.html" : u"");
        form->DragPopupMenuPopup();
        EXPECT_EQ(form->UseValidator->isChecked(), (bits & 1) != 0);
        EXPECT_EQ(form->UseSelectedTool->isChecked(), (bits & 2) != 0);
        EXPECT_EQ(form->RevalidateLastDocument->isEnabled(), (bits & 1) != 0);
    }

    // Closing only hides it.
    form->show();
    // close() returns false because the window refuses the close event, yet it must be hidden
    // afterwards.
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->isVisible());
}

// The mouse on the window: a double click revalidates the last document, a
// press alone leaves the window where it is, and a drag with the left button
// held moves it by the mouse's way.
TEST_F(DropWindow, ADoubleClickRevalidatesAndOnlyADragMovesTheWindow)
{
    int revalidations = 0;
    QObject::connect(form->RevalidateLastDocument, &QAction::triggered, [&] { ++revalidations; });
    form->move(100, 100);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The start is read back after the window is exposed, not assumed to be 100, 100, since the
    // window manager may place it elsewhere. The centre is that of the 48 by 48 window.
    const QPoint start = form->pos(), centre(24, 24);
    QTest::mouseDClick(form.get(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(revalidations, 1);
    // A press and release in one place must not move the window, also right after the double
    // click.
    QTest::mouseClick(form.get(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(form->pos(), start);
    QTest::mousePress(form.get(), Qt::LeftButton, Qt::NoModifier, centre);
    // The positions are relative to the window. From a start of 100, 100 this drag has to end at
    // 130, 120.
    QTest::mouseMove(form.get(), centre + QPoint(30, 20));
    QTest::mouseRelease(form.get(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(30, 20));
    EXPECT_EQ(form->pos(), start + QPoint(30, 20));
    // Still the one from the double click: neither the click nor the drag counts as another.
    EXPECT_EQ(revalidations, 1);
}

// No jobs or pauser are set here, so the window uses its own, and the file really goes through the
// engine.
TEST(DropWindowEngine, ADroppedFileIsValidatedByTheEngine)
{
    app();
    prgclass program(prg);
    // Without a loaded engine the rest would prove nothing, so any result but 0 ends the test
    // here.
    ASSERT_EQ(program.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
    program.config->Flags40 = O40::DROP_USE_VALIDATOR;
    StandInMainWindow main;
    gMainForm = &main;
    ScopedAnswers boxes;
    QTemporaryDir dir;
    const QString page = dir.filePath("page.html");
    {
        // The inner block closes the file, so its content is on disk before the engine reads it.
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p>x</body></html>\n");
    }
    TDragDropForm form;
    ASSERT_TRUE(form.OnDragDrop({page}));
    EXPECT_FALSE(form.isProcessing());
    // A failed validation would have shown a box, so an empty list means that the engine ran
    // without an error.
    EXPECT_TRUE(boxes.answers->seen.empty());
    // The record that the menu's revalidation item depends on: a validated drop must leave its
    // full path there.
    EXPECT_EQ(QString::fromUtf16(program.dragDropTool->lastValidatedFile.c_str()), page);
    EXPECT_EQ(main.calls, QStringList{"filetime 0 null"});
    // main is local to this test, so the global pointer must not outlive it.
    gMainForm = nullptr;
}

} // namespace
