// The default-tool chooser: the stored tool selects its item, OK copies the
// choice back, Cancel keeps the record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/dragdrop/DragDropToolForm.h"
#include "app/editor_classdefs.h"

namespace {
// Shared by both tests and never deleted; the static arguments stay valid for as long as
// QApplication refers to them.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "tool_chooser_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}
} // namespace

TEST(ToolChooser, StoredToolSelectsItsItem)
{
    app();
    prgclass program(prg);
    struct Case {
        int stored;
        // 99 and -1 belong to no item, so nothing is selected and the result is -1.
        int selected; // GetSelectedTool once shown
    } cases[] = {{11, 11}, {1, 1}, {13, 13}, {99, -1}, {-1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        program.dragDropTool->tool = c.stored;
        TDragDropToolForm form;
        form.show();
        EXPECT_EQ(form.GetSelectedTool(), c.selected);
        if (c.stored == 11) {
            // Button ids are not tool numbers: tool 11 sits on button 2.
            EXPECT_TRUE(form.toolButtons->button(2)->isChecked());
            EXPECT_EQ(form.toolButtons->button(2)->text(), QStringLiteral("Quick &Quote"));
        }
    }
}

TEST(ToolChooser, OkCopiesBackAndCancelKeeps)
{
    app();
    prgclass program(prg);
    program.dragDropTool->tool = 1;
    program.dragDropTool->flags = 0x3FFF0001;
    // Cancel goes first, so that OK starts from the same unchanged record.
    for (bool ok : {false, true}) {
        TDragDropToolForm form;
        // Runs inside exec(), which blocks until one of the buttons is clicked.
        QTimer::singleShot(0, &form, [&form, ok] {
            EXPECT_TRUE(form.ShowDragDropToolDialogCheckBox->isChecked());
            form.toolButtons->button(7)->setChecked(true);
            form.ShowDragDropToolDialogCheckBox->click();
            (ok ? form.OKBtn : form.CancelBtn)->click();
        });
        const int result = form.exec();
        // The form returns 1 for OK and 2 for Cancel.
        EXPECT_EQ(result, ok ? 1 : 2);
        EXPECT_EQ(program.dragDropTool->tool, ok ? 13 : 1);
        // OK clears only the lowest bit, the check box's; the high bits must survive.
        EXPECT_EQ(program.dragDropTool->flags, ok ? 0x3FFF0000u : 0x3FFF0001u);
    }
}
