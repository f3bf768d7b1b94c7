// The drop window's way to the batch checker, with the real main window and
// batch window: its menu item opens the batch window (once), and the tool
// chooser asked for over the batch window sits over it while it exists.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <memory>
#include <utility>

#include "../app/scoped_answers.h"
#include "app/dragdrop/DragDropForm.h"
#include "app/dragdrop/DragDropToolForm.h"
#include "app/editor_classdefs.h"
#include "app/settings/KySettingsIO.h"
#include "batchwizard/wiz_BatchWizardForm.h"
#include "mainwindow/editor_MainForm.h"

namespace {

QApplication &app()
{
    static int argc = 1;
    static char name[] = "dropwindow_batch_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

// The parent of the chooser ShowDragDropToolForm shows (cancelled at once),
// and what it returned.
std::pair<QWidget *, int> chooserParent(QWidget *sender, unsigned flags)
{
    QWidget *parent = nullptr;
    QTimer::singleShot(0, [&parent] {
        if (auto *chooser = qobject_cast<TDragDropToolForm *>(QApplication::activeModalWidget())) {
            parent = chooser->parentWidget();
            chooser->reject();
        }
    });
    const int result = ShowDragDropToolForm(sender, flags);
    return {parent, result};
}

TEST(DropWindowBatch, TheMenuOpensTheBatchWindowAndTheChooserSitsOverIt)
{
    app();
    ScopedAnswers boxes;
    auto program = std::make_unique<prgclass>(prg);
    ASSERT_TRUE(ReadRegistryInfo());
    ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
    auto main = std::make_unique<TQVLMWForm>();
    TBatchWizardForm::registerHooks();
    auto drop = std::make_unique<TDragDropForm>();

    struct Case {
        unsigned flags;
        QWidget *parent;
    };
    // No batch window yet: the main window takes its place.
    for (const Case &c : {Case{KY_CHOOSER_OVER_BATCH_WINDOW, main.get()}, Case{KY_CHOOSER_OVER_DROP_WINDOW, drop.get()},
                          Case{0, main.get()}}) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(chooserParent(drop.get(), c.flags), std::make_pair(c.parent, int(TDragDropToolForm::kCancelled)));
    }

    ASSERT_EQ(gBatchWizardForm, nullptr);
    drop->BatchWizard->trigger();
    auto *batch = dynamic_cast<QWidget *>(gBatchWizardForm);
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(batch->isVisible());
    drop->BatchWizard->trigger(); // the same window again
    EXPECT_EQ(dynamic_cast<QWidget *>(gBatchWizardForm), batch);

    for (const Case &c : {Case{KY_CHOOSER_OVER_BATCH_WINDOW, batch}, Case{KY_CHOOSER_OVER_DROP_WINDOW, drop.get()},
                          Case{0, main.get()}}) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(chooserParent(drop.get(), c.flags), std::make_pair(c.parent, int(TDragDropToolForm::kCancelled)));
    }
    EXPECT_TRUE(boxes.answers->seen.empty());

    drop.reset();
    main.reset(); // takes the batch window with it
    EXPECT_EQ(gBatchWizardForm, nullptr);
    program.reset();
}

} // namespace
