// The results window's commands over the window's pages and results logic.
#include "mainwindow/controllers/KyResultsController.h"

#include <QTabWidget>

#include "app/edit/KyEditSetup.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/tips/KyTips.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "documents/KyDocuments.h"
#include "results/KyResultsWindow.h"

namespace {

// Scratch pads: the edit roles of their documents and views.
constexpr unsigned kScratchRoles[] = {EDIT_ROLE_SCRATCH_PAD_1, EDIT_ROLE_SCRATCH_PAD_2};

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

bool ready() { return prg && prg->vol.firstIdle.load(); }

} // namespace

KyResultsController::KyResultsController(KyResultsHost &host) : m_host(host) {}

void KyResultsController::ViewNextMessageClick()
{
    if (KyResultsWindow *results = m_host.resultsWindow(); ready() && results) results->nextMessage(NEXT_FROM_COMMAND);
}

void KyResultsController::ViewPreviousMessageClick()
{
    if (KyResultsWindow *results = m_host.resultsWindow(); ready() && results) results->previousMessage();
}

void KyResultsController::stepPage(int step)
{
    if (!ready()) return;
    if (m_host.resultsHidden()) return m_host.showResultsWindow();
    QTabWidget *pages = m_host.resultsPages();
    const int n = pages->count();
    for (int k = 1; k <= n; ++k) {
        const int i = ((pages->currentIndex() + step * k) % n + n) % n;
        if (pages->isTabVisible(i)) return pages->setCurrentIndex(i);
    }
}

void KyResultsController::ViewNextResultsPageClick() { stepPage(1); }

void KyResultsController::ViewPreviousResultsPageClick() { stepPage(-1); }

void KyResultsController::ViewFocusResultsWindowClick()
{
    if (m_host.resultsHidden()) m_host.showResultsWindow();
    // The page's list takes the keys (arrows walk it), not the tab strip.
    KyResultsWindow *results = m_host.resultsWindow();
    QWidget *target = results ? results->focusTarget() : nullptr;
    if (!target || !KySetActiveControl(m_host.dialogParent(), target))
        KySetActiveControl(m_host.dialogParent(), m_host.resultsPages());
}

void KyResultsController::ResultsListRefreshClick()
{
    if (!ready()) return;
    m_host.updateResults(nullptr, REFRESH_ALL, 0);
    m_host.focusEditor();
}

void KyResultsController::ResultsListClearClick()
{
    if (fileinfoclass *doc = m_host.currentDocument()) KyDocuments::reset_Handles(*doc, RESET_AND_REFRESH);
    m_host.focusEditor();
}

void KyResultsController::ResultsPageControlChange()
{
    if (!prg || (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING) || m_host.isShuttingDown()) return;
    QWidget *page = m_host.resultsPages()->currentWidget();
    if (page == m_host.scratchPage() && !(prg->vol.flags.load() & volatileclass::FLAG_SCRATCH_PADS_LOADED)) {
        prg->vol.flags |= volatileclass::FLAG_SCRATCH_PADS_LOADED;
        // The pads are set up (their context menu included) whether or not they are kept.
        for (int k = 0; k < 2; ++k)
            KyInitializeEdit(m_host.scratchPadView(k), kScratchRoles[k]);
        if (prg->config && (prg->config->Flags40 & prgconfigclass::Flags40Bits::SCRATCH_PADS)) {
            const StrStore *files[] = {&prg->config->ScratchPad1FileV210, &prg->config->ScratchPad2FileV210};
            for (int k = 0; k < 2; ++k) {
                if (files[k]->isEmpty()) continue;
                fileinfoclass::LoadArgsClass args;
                args.editDocument = m_host.scratchPadDocument(k);
                args.path = files[k]->c_str();
                // A pad whose file is missing or unreadable starts empty.
                KyDocuments::load2(args);
            }
        }
        for (int k = 0; k < 2; ++k)
            KyDocuments::updateEditDocument(m_host.scratchPadDocument(k), 1);
    }
    // The results window refreshes the page itself (lines to marks, then the selected message's text).
    // The keyboard stays with the page, unless the user wants a click in the results to hand it to the editor.
    interfaceclass *i = ifc();
    if (i && (i->Flags2V45 & interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS)) m_host.focusEditor();
    if (page == m_host.linksPage() && ++m_linksPageVisits == kLinksTipVisit && i)
        showTipOnForm(nullptr, kLinksTip, &i->TipFlags, interfaceclass::TipFlagsBits::LINKS_DOUBLE_CLICK, 0);
}

void KyResultsController::StructureEdit2MouseUp(KyEditView *structureView, Qt::KeyboardModifiers modifiers)
{
    KyResultsWindow *results = m_host.resultsWindow();
    if (m_host.isShuttingDown() || !results || !structureView) return;
    interfaceclass *i = ifc();
    bool focus = i && (i->Flags5 & interfaceclass::Flags5Bits::STRUCTURE_CLICK_FOCUS);
    if (modifiers & Qt::ControlModifier) focus = !focus;
    results->structureClick(structureView, focus);
}
