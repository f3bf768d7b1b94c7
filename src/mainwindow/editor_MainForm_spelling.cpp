// The spelling host: the spell checks, the spelling options and live spelling
// are the spelling controller's (mainwindow/controllers/KySpellController),
// which the window serves as its host.
#include <QTabBar>

#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

class KyWindowHosts::WindowSpellHost : public HostBase<KySpellHost> {
public:
    using HostBase::HostBase;
    KyEditView *focusedEditView() override { return qobject_cast<KyEditView *>(w.focusWidget()); }
    KyEditView *activeEditView() override { return w.m_activeEditView; }
    KyEditView *lastEditView() override { return w.lastEditView(); }
    KyEditView *documentView(int index) override { return index == 1 ? w.LMDEdit2 : w.LMDEdit1; }
    // A check of all documents walks the tab control current when it counted them.
    int tabCount() override
    {
        m_tabs = w.getCurrentTabControl();
        if (!m_tabs) return NO_TAB_CONTROL;
        return w.tabRecord(m_tabs) ? m_tabs->count() : NO_TAB_RECORD;
    }
    void selectTab(int index) override
    {
        w.selectTabWithIndexEx(m_tabs ? m_tabs.data() : w.getCurrentTabControl(), index, SEL_IF_SELECTED_RETURN,
                               nullptr);
    }
    QMenu *editorPopupMenu() override { return w.EditorPopupMenu; }
    void updateLiveSpellingView() override { w.updateView2Int(V2_LIVE_SPELLING); }

private:
    QPointer<QTabBar> m_tabs;
};

void TQVLMWForm::batchJobRunning(bool running)
{
    if (isShuttingDown() || !prg || !prg->iface) return;
    // Back to the setting after the job, whatever it was before.
    controllers().spell().setLiveSpelling(!running && (prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING));
}

KySpellController &KyWindowControllers::spell() { return m_spell.make<KyWindowHosts::WindowSpellHost>(m_window); }

KySpellComponent *TQVLMWForm::spellChecker() const
{
    const KySpellController *spell = m_controllers->spellIfMade();
    return spell ? spell->checker() : nullptr;
}

void TQVLMWForm::holdLiveSpelling()
{
    controllers().spell().setLiveSpelling(false);
    mwFlags |= MW_LIVE_SPELL_RECHECK;
}
