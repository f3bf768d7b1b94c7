// The drop window's commands over a fake host, with no main window: the
// window is made only when the setting shows it, is shown again (not made
// again) after hiding, keeps its place in the settings while hidden, and the
// menu's toggles flip their settings and refresh the check marks.
#include <gtest/gtest.h>

#include <QWidget>

#include "app/dragdrop/DragDropForm.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "controller_fixture.h"
#include "fake_window_host.h"
#include "mainwindow/controllers/KyDragDropController.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using O40 = prgconfigclass::Flags40Bits;

class FakeDragDropHost : public FakeWindowHost<KyDragDropHost> {
public:
    QWidget *dialogParent() override { return &owner; }
    void updateCheckedMenuItems() override { ++refreshes; }

    QWidget owner;
    int refreshes = 0;
};

class DragDropController : public ControllerTest<FakeDragDropHost, KyDragDropController> {
protected:
    void configure() override
    {
        prg->vol.firstIdle = true;
        prg->iface->Flags40 &= ~B40::DRAG_DROP_WINDOW_SHOWN;
        prg->iface->DragDropWindowLeft = -30;
        prg->iface->DragDropWindowTop = 40;
    }
};

TEST_F(DragDropController, TheWindowIsMadeWhenShownAndKeepsItsPlaceWhileHidden)
{
    interfaceclass &i = *prg->iface;
    controller->UpdateDragView();
    EXPECT_FALSE(controller->dropWindow());

    controller->DragDropViewDragDropWindowClick();
    TDragDropForm *drop = controller->dropWindow();
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->parentWidget(), &host->owner);
    EXPECT_TRUE(drop->isVisible());
    EXPECT_TRUE(i.Flags40 & B40::DRAG_DROP_WINDOW_SHOWN);
    // A place off the desktop's positive side is not kept.
    EXPECT_EQ(i.DragDropWindowLeft, 0);
    EXPECT_EQ(i.DragDropWindowTop, 40);

    drop->move(70, 80);
    controller->HideDragDropWindowClick();
    EXPECT_FALSE(drop->isVisible());
    EXPECT_FALSE(i.Flags40 & B40::DRAG_DROP_WINDOW_SHOWN);
    EXPECT_EQ(i.DragDropWindowLeft, drop->x());
    EXPECT_EQ(i.DragDropWindowTop, drop->y());

    controller->DragDropViewDragDropWindowClick();
    EXPECT_EQ(controller->dropWindow(), drop);
    EXPECT_TRUE(drop->isVisible());
    // Gone with its owner: the controller does not hold on to it.
    delete drop;
    EXPECT_FALSE(controller->dropWindow());
}

TEST_F(DragDropController, TheMenuTogglesFlipTheirSettingsAndTheMarksFollow)
{
    const uint32_t before = prg->config->Flags40;
    controller->DragDropUseToolClick();
    EXPECT_EQ(prg->config->Flags40 ^ before, O40::DROP_USE_DEFAULT_TOOL);
    controller->DragDropUseValidatorClick();
    EXPECT_EQ(prg->config->Flags40 ^ before, O40::DROP_USE_DEFAULT_TOOL | O40::DROP_USE_VALIDATOR);
    EXPECT_EQ(host->refreshes, 2);

    for (const bool shown : {false, true}) {
        if (shown) prg->iface->Flags40 |= B40::DRAG_DROP_WINDOW_SHOWN;
        controller->DragAndDropMenuPopup();
        EXPECT_EQ(host->checked["DragDropViewDragDropWindow"], shown);
    }
    EXPECT_EQ(host->refreshes, 4);
}

} // namespace
