// The View menu's toggles over KyViewHost.  A toggle with no settings loaded
// does nothing; the panel toggles also wait for the first idle pass, when the
// panels they show exist.
#include "mainwindow/controllers/KyViewController.h"

#include <QAction>

#include "app/edit/KyEditView.h"
#include "app/edit/KyWordWrap.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B3 = interfaceclass::Flags3Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;
using O40 = prgconfigclass::Flags40Bits;
using H = KyViewHost;

// Null both before prg exists and while it has no iface, so one test of the result covers either
// case. It is read again on each call; nothing here keeps the pointer between commands.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
// Says nothing about iface, which is why the handlers that need both test ready() and ifc()
// separately.
bool ready() { return prg && prg->vol.firstIdle.load(); }
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

// The results pages' items and the setting bits that show them.
struct PageToggle {
    const char *item;
    // A pointer to member rather than an address: the table can be constant and exist before any
    // settings do, and is applied to the current interfaceclass at each use.
    uint32_t interfaceclass::*word;
    uint32_t bit;
};
// The row order matters: togglePage takes a row number and the click handlers below pass fixed
// ones, so a row inserted or moved means renumbering them. For example togglePage(3) flips
// TAB_ACCESS in Flags3. The item names must match what the host's action() looks up, or the tick
// is not updated.
const PageToggle kPageToggles[] = {
    {"ViewResultsPagesWarnings", &interfaceclass::Flags5, B5::TAB_WARNINGS},
    {"ViewResultsPagesLine", &interfaceclass::Flags4, B4::TAB_LINE},
    {"ViewResultsPagesGrouped", &interfaceclass::Flags3, B3::TAB_GROUPED},
    {"ViewResultsPagesAccess", &interfaceclass::Flags3, B3::TAB_ACCESS},
    {"ViewResultsPagesCSS", &interfaceclass::Flags3, B3::TAB_CSS},
    {"ViewResultsPagesStructure", &interfaceclass::Flags3, B3::TAB_STRUCTURE},
    {"ViewResultsPagesScratch", &interfaceclass::Flags3, B3::TAB_SCRATCH},
    {"ViewResultsPagesLinks", &interfaceclass::Flags3, B3::TAB_LINKS},
};

} // namespace

KyViewController::KyViewController(KyViewHost &host) : m_host(host) {}

// Defines one handler that flips a single bit and then runs its refresh, in that order, so the
// host reads the new value. The word argument is pasted in as a member name. A refresh of two
// calls has to be wrapped in parentheses, as for ViewMultiLineTabsClick, or its comma would split
// it into a fifth macro argument.
#define QV_TOGGLE(handler, word, bit, refresh) \
    void KyViewController::handler()           \
    {                                          \
        if (!ifc()) return;                    \
        ifc()->word ^= (bit);                  \
        refresh;                               \
    }

QV_TOGGLE(ViewGutterClick, Flags40, B40::GUTTER, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewLineNumbersClick, Flags40, B40::LINE_NUMBERS, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewRightMarginClick, Flags40, B40::RIGHT_MARGIN, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewFoldBarClick, Flags4, B4::FOLD_BAR, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewBookmarkGutterClick, Flags4, B4::BOOKMARK_GUTTER, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewHorzRulerClick, Flags3, B3::HORZ_RULER, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewVertRulerClick, Flags3, B3::VERT_RULER, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewWrapBookmarkClick, Flags3, B3::WRAP_MARKS, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewSymbolsButtonClick, Flags2V45, B2::SPECIAL_SYMBOLS, m_host.updateView(H::VIEW_EDITOR_ONLY))
QV_TOGGLE(ViewSplitViewClick, Flags40, B40::SPLIT_VIEW, m_host.updateView(0))
QV_TOGGLE(ViewStatusBarClick, Flags40, B40::STATUS_BAR, m_host.updateView(0))
QV_TOGGLE(ViewToolbarsMainClick, Flags40, B40::MAIN_TOOLBAR, m_host.updateView(0))
QV_TOGGLE(ViewToolbarsFileClick, Flags3, B3::FILE_TOOLBAR, m_host.updateView(0))
QV_TOGGLE(ViewToolbarsEditorClick, Flags2V45, B2::EDITOR_TOOLBAR, m_host.updateView(0))
QV_TOGGLE(ViewToolbarsLockToolbarsClick, Flags4, B4::LOCK_TOOLBARS, m_host.updateParts(H::PART_TOOLBAR_DRAG))
QV_TOGGLE(ViewMenusDragAndDropClick, Flags4, B4::DRAG_DROP_MENU, m_host.updateParts(H::PART_MENUS))
QV_TOGGLE(ViewMenusTagClick, Flags4, B4::TAGS_MENU, m_host.updateParts(H::PART_MENUS))
QV_TOGGLE(ViewMultiLineTabsClick, Flags5, B5::MULTI_LINE_TABS,
          (m_host.updateParts(H::PART_TAB_CONTROLS), m_host.updateCheckedMenuItems()))
QV_TOGGLE(ViewEditorMainTabsClick, Flags4, B4::TOP_TABS, m_host.updateView(0))

#undef QV_TOGGLE

void KyViewController::ViewMessageWindowClick()
{
    // The host is asked before the bit changes, so a refusal leaves both the setting and the
    // window as they were, whichever way the toggle would have gone.
    if (!ready() || !ifc() || !m_host.canCloseMessageWindow()) return;
    ifc()->Flags3 ^= B3::MESSAGE_WINDOW;
    m_host.updateView(0);
}

void KyViewController::ViewAllGutterBarsClick()
{
    if (!ifc()) return;
    // Bits are set, not flipped: bars already showing stay, and a second click changes nothing.
    ifc()->Flags4 |= B4::FOLD_BAR | B4::BOOKMARK_GUTTER;
    ifc()->Flags40 |= B40::LINE_NUMBERS;
    m_host.updateView(H::VIEW_EDITOR_ONLY);
}

void KyViewController::OptionsWordWrapClick()
{
    if (!ready() || !ifc()) return;
    // A large document held unwrapped: the command wraps this one document.
    KyEditView *active = m_host.activeEditView();
    // With the setting on but this document held back by its size, flipping the bit would turn
    // wrapping off in the settings instead of wrapping the document. This branch therefore leaves
    // Flags40 alone and returns early.
    if (has(ifc()->Flags40, B40::WORD_WRAP) && active && KyWrapPause::heldBySize(active)) {
        // The permission goes to the edit document, not to one view, and is given before any view
        // of it is wrapped.
        KyWrapPause::allowLargeWrap(active->editDocument());
        // Both view slots are tried, since two views can show the same document. An empty slot, or
        // a view on another document, is passed over.
        for (int i = 0; i < 2; ++i) {
            KyEditView *v = m_host.documentView(i);
            if (v && v->editDocument() == active->editDocument()) KySetWordWrap(v, true);
        }
        m_host.setStatusText(u"Word wrap is on for this document.", KyWindowHost::STATUS_NOTICE);
        m_host.updateCheckedMenuItems();
        return;
    }
    ifc()->Flags40 ^= B40::WORD_WRAP;
    m_host.updateCheckedMenuItems();
    m_host.updateView(0);
}

void KyViewController::OptionsWrapAtMarginClick()
{
    if (!ready() || !ifc()) return;
    interfaceclass &i = *ifc();
    // Wrapping at the margin needs word wrap, so with both off the two go on together. Otherwise
    // only the margin bit flips: wrap on and margin off gives both on, and the next click leaves
    // plain word wrap. With wrap off but the margin bit set, the click just clears that bit.
    if (!has(i.Flags40, B40::WORD_WRAP) && !has(i.Flags40, B40::WRAP_AT_MARGIN)) {
        i.Flags40 |= B40::WORD_WRAP | B40::WRAP_AT_MARGIN;
        m_host.setStatusText(u"Turning on word wrap too.", KyWindowHost::STATUS_PLAIN);
    } else {
        i.Flags40 ^= B40::WRAP_AT_MARGIN;
    }
    m_host.updateCheckedMenuItems();
    m_host.updateView(0);
}

void KyViewController::ViewHorzSplitBtnClick()
{
    if (!ifc()) return;
    ifc()->Flags40 ^= B40::HORIZONTAL_SPLIT;
    // Reads the bit after the flip, so the tick shows the new state.
    m_host.setMenuChecked("ViewHorzSplitBtn", has(ifc()->Flags40, B40::HORIZONTAL_SPLIT));
    m_host.updateSplitView();
    m_host.updateCheckedMenuItems();
}

void KyViewController::LineHighlightButtonClick()
{
    // This bit lives in prg->config, not in the interface settings, so that pointer is the one
    // tested.
    if (!prg || !prg->config) return;
    prg->config->Flags40 ^= O40::LINE_HIGHLIGHTING;
    m_host.updateParts(H::PART_LINE_HIGHLIGHTING);
}

void KyViewController::HideStatusBarClick()
{
    if (!ifc()) return;
    // Cleared rather than flipped, so the command can't bring back a bar that is already hidden.
    ifc()->Flags40 &= ~B40::STATUS_BAR;
    m_host.updateView(0);
}

void KyViewController::ViewToolbarsAllClick()
{
    if (!ifc()) return;
    // The three toolbar bits sit in three different words; all are set before the single refresh,
    // so the window is updated once with the final state.
    ifc()->Flags2V45 |= B2::EDITOR_TOOLBAR;
    ifc()->Flags3 |= B3::FILE_TOOLBAR;
    ifc()->Flags40 |= B40::MAIN_TOOLBAR;
    m_host.updateView(0);
}

void KyViewController::ViewToolbarsNoneClick()
{
    if (!ifc()) return;
    ifc()->Flags2V45 &= ~B2::EDITOR_TOOLBAR;
    ifc()->Flags3 &= ~B3::FILE_TOOLBAR;
    ifc()->Flags40 &= ~B40::MAIN_TOOLBAR;
    m_host.updateView(0);
}

void KyViewController::ViewStructureClick()
{
    if (!ready() || !ifc()) return;
    ifc()->Flags3 ^= B3::STRUCTURE_WINDOW;
    m_host.updateStructureWindow();
    m_host.updateCheckedMenuItems();
}

void KyViewController::ViewOpenDocumentsClick()
{
    if (!ready() || !ifc()) return;
    ifc()->Flags3 ^= B3::OPEN_DOCUMENTS_WINDOW;
    m_host.updateOpenDocumentsWindow();
    m_host.updateCheckedMenuItems();
}

void KyViewController::ViewWindowsResultsClick()
{
    if (!ready() || !ifc()) return;
    ifc()->Flags40 ^= B40::RESULTS_WINDOW;
    m_host.updateView(0);
    m_host.showResults();
    m_host.updateLineHighlighting();
}

void KyViewController::ViewFullScreenClick()
{
    if (!ready() || !ifc()) return;
    ifc()->Flags40 ^= B40::FULL_SCREEN;
    m_host.updateView(0);
    // Focus goes back to the editor only after the window has been updated; with no active view it
    // is left where it is.
    if (KyEditView *active = m_host.activeEditView()) active->setFocus();
}

void KyViewController::HideResultsWindowClick()
{
    if (!ready() || !ifc()) return;
    ifc()->Flags40 &= ~B40::RESULTS_WINDOW;
    m_host.updateView(0);
    if (KyEditView *active = m_host.activeEditView()) active->setFocus();
}

void KyViewController::ViewRefreshMainWindowClick() { m_host.repaintWindow(); }

// word must point into the live settings, as togglePage passes it, because the flip is made in
// place. The bit changes before the tabs and menu are refreshed from it.
void KyViewController::ViewResultsPageToggle(uint32_t *word, uint32_t bit)
{
    if (!word) return;
    *word ^= bit;
    m_host.updateParts(H::PART_RESULTS_TABS);
    m_host.updateCheckedMenuItems();
}

void KyViewController::updateResultsPagesChecks()
{
    interfaceclass *i = ifc();
    if (!i) return;
    // The ->* operator binds tighter than &, so the word is fetched first and then masked. Items
    // for which the host has no action are skipped.
    for (const PageToggle &t : kPageToggles)
        if (QAction *a = m_host.action(t.item)) a->setChecked((i->*t.word & t.bit) != 0);
}

// index must be a row of kPageToggles, 0 to 7. The ticks are set again from the stored bits
// afterwards, so they follow the settings and not the click; without settings both steps do
// nothing.
void KyViewController::togglePage(int index)
{
    if (interfaceclass *i = ifc()) ViewResultsPageToggle(&(i->*kPageToggles[index].word), kPageToggles[index].bit);
    updateResultsPagesChecks();
}

void KyViewController::ViewResultsPagesWarningsClick() { togglePage(0); }
void KyViewController::ViewResultsPagesLineClick() { togglePage(1); }
void KyViewController::ViewResultsPagesGroupedClick() { togglePage(2); }
void KyViewController::ViewResultsPagesAccessibilityClick() { togglePage(3); }
void KyViewController::ViewResultsPagesStylesClick() { togglePage(4); }
void KyViewController::ViewResultsPagesStructureClick() { togglePage(5); }
void KyViewController::ViewResultsPagesScratchClick() { togglePage(6); }
void KyViewController::ViewResultsPagesLinksClick() { togglePage(7); }

void KyViewController::ViewResultsTabsAllClick()
{
    interfaceclass *i = ifc();
    if (!i) return;
    // Six of the page bits are in Flags3 and the line page's is in Flags4. Setting them directly,
    // instead of calling togglePage for each, keeps pages that are already on from being switched
    // off.
    i->Flags3 |= B3::TAB_SCRATCH | B3::TAB_STRUCTURE | B3::TAB_LINKS | B3::TAB_CSS | B3::TAB_ACCESS | B3::TAB_GROUPED;
    i->Flags4 |= B4::TAB_LINE;
    m_host.updateParts(H::PART_RESULTS_TABS);
    m_host.updateCheckedMenuItems();
    updateResultsPagesChecks();
}
