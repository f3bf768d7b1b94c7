#pragma once
// The window's side of the idle pass: the work of each start-up stage on its
// widgets, the facts and items of the enabling table, and each pass's own
// work (editor_MainForm_idle.cpp, editor_MainForm_idle_enable.cpp,
// editor_MainForm_idle_hints.cpp).  What each stage decides, the welcome
// timer and the table itself are KyIdleController's.
#include "mainwindow/editor_MainForm_hosts.h"

class KyWindowHosts::WindowIdleHost : public HostBase<KyIdleHost> {
public:
    using HostBase::HostBase;
    bool closingDown() const override;
    void closeWindow() override { w.FileExitClick(); }
    void startUp() override;
    void reloadSpellingOptions() override;
    void showValidationModes() override;
    void navigateBrowser() override;
    void minimize() override { w.showMinimized(); }
    void narrowMessagePanel() override;
    void lockToolbars(bool unlock) override;
    void updateCaption() override { w.updateCaption(nullptr, nullptr); }
    void quickUpdateCheck() override;
    bool shiftKeyDown() override { return TQVLMWForm::shiftKeyDown(); }
    bool editorFocused() override;
    Ticks ticks() override
    {
        return {w.now(), w.controllers().status().caretShownTick(), w.controllers().status().statusTextTick()};
    }
    void showHelpTopic(const char16_t *topic) override;
    void showBrowserPage() override;
    void openFromTheWeb() override { w.FileOpenFromTheWebClick(); }
    void openFile() override;
    void showBatchChecker() override;
    size_t queuedCommands() override;
    void processCommands() override;
    void requestPass() override;
    void releaseRetiredDocuments(bool all) override { w.deleteRetiredEditDocuments(all); }
    KyEditView *passView() override;
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    Facts facts(KyEditView *view, fileinfoclass *doc) override;
    QAction *enablingItem(const char *name) override;
    void afterEnabling(bool docHasText) override;
    void passWork(KyEditView *view, fileinfoclass *doc, uint64_t pass) override;
    void cleanUp() override { w.cleanUp(); }
    void batchCheckerIdle() override;
    void saveRecoveryState(bool searchHistories, bool layoutDue) override;
    void checkNumDocumentsOpen() override;
    bool openFromWebShown() override;

private:
    void startFiveMinuteTimer();
    // The results refresh when the document's line count moved; the
    // long-line tip; live spelling back on every 50th pass once the caret
    // left the last line.
    void refreshResultsLineCount(fileinfoclass *doc);
    void showLongLineTip(fileinfoclass *doc);
    void recheckLiveSpelling(uint64_t pass);
    // The Ask Question item at the end of the menu bar (once).
    void createAskQuestionItem();
    QAction *m_askQuestionItem = nullptr;
};
