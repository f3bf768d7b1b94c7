// The Tags and inserter commands over the editor layer's inserters.
#include "mainwindow/controllers/KyInsertersController.h"

#include <QAction>

#include <utility>

#include "app/commands/KySmallCommands.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTips.h"
#include "editor/inserters/InserterToolbars.h"
#include "editor/inserters/KyInserterHost.h"
#include "editor/inserters/KyTagsCommands.h"
#include "editor/inserters/RepeatLastClass.h"

namespace {

// Does nothing while no inserter host is set; the focus then stays where it is.
void focusWindow()
{
    if (gInserterHost) gInserterHost->focusWindow();
}

// Turns one toolbar's present state into an explicit request: with its bit set in
// TextInserterFlags the toolbar is asked to hide, with the bit clear to show. Without the
// interface record the request is to hide. The word is only read here, and the focus returns to
// the window last.
void toggleInserter(uint32_t bit)
{
    const bool on = prg && prg->iface && !(prg->iface->TextInserterFlags & bit);
    KyInserters::setVisibility(bit, on);
    focusWindow();
}

} // namespace

KyInsertersController::KyInsertersController(KyInsertersHost &host) : m_host(host) {}

// The handler doesn't know which insertion it runs: the sender tells KyTags, so a menu item needs
// no handler of its own.
void KyInsertersController::TagsInsertClick()
{
    if (m_host.isShuttingDown()) return;
    KyTags::run(m_host.commandSender());
}

void KyInsertersController::TagsRepeatLastClick()
{
    if (m_host.isShuttingDown()) return;
    RepeatLastClass *record = KyRepeatLast();
    // No record at all and a record that can't repeat end the same way, with the notice and a
    // beep.
    if (!record || !record->repeat())
        m_host.setStatusText(kNothingToRepeat, KyWindowHost::STATUS_NOTICE_NAVY | KyWindowHost::STATUS_BEEP);
}

void KyInsertersController::TagsColorClick()
{
    if (m_host.isShuttingDown()) return;
    KyTags::runColor(m_host.commandSender());
}

void KyInsertersController::TagsDateTimeClick()
{
    if (m_host.isShuttingDown()) return;
    KyTags::runDateTime(m_host.commandSender());
}

// Writes the captions again on each call, so a date set on an earlier day doesn't stay in the
// menu.
void KyInsertersController::TagsDateTimePopup()
{
    size_t n = 0;
    const char *const *names = KyTags::dateTimeNames(&n);
    for (size_t i = 0; i < n; ++i) {
        // A name without a menu item is skipped and the rest still get their captions.
        if (QAction *a = m_host.action(names[i])) a->setText(KyTags::dateTimeCaption(names[i]));
    }
}

void KyInsertersController::TagsDateTimeSetFormatClick()
{
    // The interface record must exist before the tip, because the address of its TipFlags is
    // passed on.
    if (m_host.isShuttingDown() || !m_host.firstIdleDone() || !prg || !prg->iface) return;
    showTipOnForm(m_host.dialogParent(), KyTags::kSetFormatTip, &prg->iface->TipFlags, KyTags::TIP_DATE_FORMATS,
                  KY_TIP_MODAL);
    ShowValidatorOptions(m_host.dialogParent(), KyTags::kDateOptionsPage);
}

void KyInsertersController::ViewTagInserterClick() { toggleInserter(InserterClass::KIND_TAG); }
void KyInsertersController::ViewCSSInserterClick() { toggleInserter(InserterClass::KIND_CSS); }
void KyInsertersController::ViewJavaScriptInserterClick() { toggleInserter(InserterClass::KIND_JAVASCRIPT); }
void KyInsertersController::ViewPHPInserterClick() { toggleInserter(InserterClass::KIND_PHP); }
void KyInsertersController::ViewUserInserterClick() { toggleInserter(InserterClass::KIND_USER); }

// Unlike the single toggles, this and the None command pass a fixed state, so running either one
// twice changes nothing more.
void KyInsertersController::ViewInsertersAllClick()
{
    KyInserters::setVisibility(InserterClass::KIND_ALL, true);
    focusWindow();
}

void KyInsertersController::ViewInsertersNoneClick()
{
    KyInserters::setVisibility(InserterClass::KIND_ALL, false);
    focusWindow();
}

void KyInsertersController::ViewInsertersPopup()
{
    // Without the interface record the word counts as 0, which clears all five check marks.
    const uint32_t word = prg && prg->iface ? prg->iface->TextInserterFlags : 0;
    const std::pair<const char *, uint32_t> items[] = {{"ViewTagInserter", InserterClass::KIND_TAG},
                                                       {"ViewCSSInserter", InserterClass::KIND_CSS},
                                                       {"ViewJavaScriptInserter", InserterClass::KIND_JAVASCRIPT},
                                                       {"ViewPHPInserter", InserterClass::KIND_PHP},
                                                       {"ViewUserInserter", InserterClass::KIND_USER}};
    for (const auto &[name, bit] : items)
        m_host.setMenuChecked(name, (word & bit) != 0);
}

// Defines one whole handler per line below. The macro adds the InserterClass and KyInserters
// qualifiers itself, so the lines give bare names; KIND_TAG with EDIT becomes
// TagInserterFunction(InserterClass::KIND_TAG, KyInserters::EDIT). A new line also needs its
// declaration in the class.
#define KY_INSERTER_FILE_COMMAND(handler, kind, what) \
    void KyInsertersController::handler() { KyInserters::TagInserterFunction(InserterClass::kind, KyInserters::what); }
KY_INSERTER_FILE_COMMAND(OptionsTagInserterEditClick, KIND_TAG, EDIT)
KY_INSERTER_FILE_COMMAND(OptionsCSSInserterEditClick, KIND_CSS, EDIT)
KY_INSERTER_FILE_COMMAND(OptionsJavaScriptInserterEditClick, KIND_JAVASCRIPT, EDIT)
KY_INSERTER_FILE_COMMAND(OptionsPHPInserterEditClick, KIND_PHP, EDIT)
KY_INSERTER_FILE_COMMAND(OptionsUserInserterEditClick, KIND_USER, EDIT)
KY_INSERTER_FILE_COMMAND(OptionsTagInserterReloadClick, KIND_TAG, RELOAD)
KY_INSERTER_FILE_COMMAND(OptionsCSSInserterReloadClick, KIND_CSS, RELOAD)
KY_INSERTER_FILE_COMMAND(OptionsJavaScriptInserterReloadClick, KIND_JAVASCRIPT, RELOAD)
KY_INSERTER_FILE_COMMAND(OptionsPHPInserterReloadClick, KIND_PHP, RELOAD)
KY_INSERTER_FILE_COMMAND(OptionsUserInserterReloadClick, KIND_USER, RELOAD)
#undef KY_INSERTER_FILE_COMMAND
