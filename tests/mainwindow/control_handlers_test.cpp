// The main window's handlers as the control set-up attaches them (each once
// per control), what the attached ones do, and the edit documents of closed
// documents, deleted at idle time once no view shows them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTemporaryDir>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/controls/KyControlSetup.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/settings/KySettingsIO.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/editor_MainForm.h"

namespace {

QApplication &app()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static. The
    // object itself is made on the first call and shared by all tests in the program.
    static int argc = 1;
    static char name[] = "control_handlers_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

class ControlHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets can be created only once the application object exists, so this comes first.
        app();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        window = std::make_unique<TQVLMWForm>();
        // The window takes its time from the member "tick", so a test can move the clock without
        // waiting.
        window->tickSource = [this] { return tick; };
        window->resize(900, 600);
        window->show();
        // Idle work is run by hand. This first pass happens at tick 1000000, before a test starts
        // to change the time.
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window works on the program record, so it has to go first.
        window.reset();
        program.reset();
    }
    // Writes the file, opens it in a tab and returns its document, which is then the active one. A
    // null result means that writing or opening failed.
    fileinfoclass *open(const char *name, const QByteArray &text)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return nullptr;
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(path.toStdU16String().c_str()));
        if (window->addNewFileTab(args) < 0) return nullptr;
        return window->getActiveFileInfoClassPtr();
    }

    QTemporaryDir dir;
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    int64_t tick = 1000000;
};

TEST_F(ControlHandlers, TheSetUpAttachesTheWindowsHandlersOnce)
{
    struct Case {
        const char *control;
        // The lists are compared with their order, so a handler attached earlier or later than
        // before fails the test as well as a missing or doubled one.
        QStringList handlers;
    } cases[] = {
        {"LMDEdit1",
         {"EditGetLineAttributes", "EditorPopupMenu", "EditEnter", "LMDEditStatusChanged", "LMDEdit1AfterCommand",
          "LMDEdit1BeforeCommand", "LMDDocChanged"}},
        {"LMDStructureEdit", {"GenericEditPopup", "StructureEditGetLineAttributes"}},
        {"LMDTabControl1", {"RzTabControl1MouseDown", "TabControlChange"}},
        {"OpenDockablePanelSPX", {"SPXToolbarMove"}},
        {"MainToolbarSPX", {"SPXToolbarMove"}},
        {"FileToolbarSPX", {"SPXToolbarMove"}},
        {"EditorToolbarSPX", {"SPXToolbarMove"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        QObject *control = window->formComponent(QString::fromLatin1(c.control).toStdU16String().c_str());
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(TQVLMWForm::attachedHandlers(control), c.handlers);
    }
    // Asking again attaches nothing more.
    auto *view = qobject_cast<KyEditView *>(window->formComponent(u"LMDEdit1"));
    // The edit was already set up with the window. A second run must leave the seven handlers
    // listed above, since a handler attached twice would run twice for one event.
    KyInitializeEdit(view, 0);
    EXPECT_EQ(TQVLMWForm::attachedHandlers(view).size(), 7);
}

TEST_F(ControlHandlers, MovesCountOnceTheSavedLayoutIsRestored)
{
    QDockWidget panel(window.get());
    // Set up twice on purpose: one entry must remain.
    KyInitializeDockablePanel(&panel);
    KyInitializeDockablePanel(&panel);
    EXPECT_EQ(TQVLMWForm::attachedHandlers(&panel), QStringList{"SPXToolbarMove"});
    // A floating panel is a window of its own, so move() really changes its position instead of
    // being overruled by the dock layout.
    panel.setFloating(true);
    panel.show();
    struct Step {
        int64_t afterFirstIdleMs;
        // The limit is exclusive: at 3000 ms after the first idle pass a move is still ignored, at
        // 3001 ms it counts. Earlier moves come from restoring the layout and not from the user.
        bool moved;
    } steps[] = {{1000, false}, {3000, false}, {3001, true}};
    int x = 10;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.afterFirstIdleMs);
        // The bit stays set once a move has counted, so it is cleared before each step.
        window->mwFlags &= ~TQVLMWForm::MW_LAYOUT_MOVED;
        tick = window->firstIdleTick + s.afterFirstIdleMs;
        // x becomes 30, 50 and 70. A move to the same place would send no event, and the step
        // would test nothing.
        panel.move(x += 20, 40);
        QApplication::processEvents();
        EXPECT_EQ((window->mwFlags & TQVLMWForm::MW_LAYOUT_MOVED) != 0, s.moved);
    }
}

TEST_F(ControlHandlers, AMiddleClickClosesTheTabUnderIt)
{
    ASSERT_NE(open("a.html", "<p>a</p>\n"), nullptr);
    ASSERT_NE(open("b.html", "<p>b</p>\n"), nullptr);
    QTabBar *tabs = window->LMDTabControl1;
    ASSERT_EQ(tabs->count(), 2);
    const QPoint at = tabs->tabRect(0).center();
    // The press alone closes the tab; no release is sent. The tab clicked is the first, while
    // b.html, opened last, is the active one, so the position decides and not the active tab.
    QMouseEvent press(QEvent::MouseButtonPress, at, tabs->mapToGlobal(at), Qt::MiddleButton, Qt::MiddleButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tabs, &press);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_TRUE(tabs->tabText(0).contains("b.html"));
}

TEST_F(ControlHandlers, ClosedDocumentsAreDeletedAtIdleOnceNoViewShowsThem)
{
    fileinfoclass *doc = open("a.html", "<p>a</p>\n");
    ASSERT_NE(doc, nullptr);
    // A QPointer turns null when its object is deleted, which makes the moment of deletion visible
    // without touching freed memory.
    QPointer<KyEditDocument> closed = doc->editDocument;
    ASSERT_EQ(window->closeFileTab(window->LMDTabControl1, doc, 0), KyDocumentsController::CLOSED);
    EXPECT_FALSE(closed.isNull()); // the closing handler may still be using it
    window->ApplicationEvents1Idle();
    EXPECT_TRUE(closed.isNull());

    // One still shown waits for a later pass.
    auto *shown = new KyEditDocument;
    KyEditView view;
    view.setEditDocument(shown);
    QPointer<KyEditDocument> watched = shown;
    window->retireEditDocument(shown);
    // Handing the same document over twice must lead to one deletion, not two.
    window->retireEditDocument(shown);
    // The view still shows the document, so this pass has to keep it, and keep it on the list for
    // the next one.
    window->ApplicationEvents1Idle();
    EXPECT_FALSE(watched.isNull());
    // Once the view lets go, nothing shows the document, and the next idle pass deletes it.
    view.setEditDocument(nullptr);
    window->ApplicationEvents1Idle();
    EXPECT_TRUE(watched.isNull());
}

} // namespace
