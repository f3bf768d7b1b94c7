#pragma once
// The main window's side of the batch checker: opening its window and
// handing it the current document or every checkable open document.  The
// checker's window lives in a layer above this one and is reached through
// showBatchWizard and KyBatchWizardServices; the list handed over does not
// own its records, which stay the open documents'.  UI thread only.
#include "mainwindow/controllers/KyWindowHost.h"

class QAction;
class QObject;
class fileinfoclass;

// What the batch hand-off needs of the main window beyond every host's part.
class KyBatchHost : public KyWindowHost {
public:
    // A menu item by its form name (the checker knows where it was asked from); null when none.
    virtual QAction *action(const char *name) const = 0;
    // The selected document of the current tab control; null when none.
    virtual fileinfoclass *currentDocument() = 0;
    // Refreshes the current document's results after a hand-off; their result.
    virtual int updateCurrentResults() = 0;
};

class KyBatchController {
public:
    // processWithBatchWizard flags and result.
    static constexpr unsigned BATCH_CURRENT_DOCUMENT = 0x1;
    static constexpr unsigned BATCH_ALL_DOCUMENTS = 0x2;
    static constexpr int BATCH_NO_DOCUMENTS_HELP = 100;

    explicit KyBatchController(KyBatchHost &host);
    KyBatchController(const KyBatchController &) = delete;
    KyBatchController &operator=(const KyBatchController &) = delete;

    // Hands the current (BATCH_CURRENT_DOCUMENT) or every checkable
    // (BATCH_ALL_DOCUMENTS) document with text to the batch checker:
    // updateCurrentResults' result, or the message box's answer when none.
    int processWithBatchWizard(QObject *sender, unsigned flags);
    void ToolsValidateWithBatchWizardClick();
    void ToolsValidateAllWithBatchWizardClick();
    void ToolsBatchWizardMenuClick();
    void ToolsBatchWizardClick();

private:
    KyBatchHost &m_host;
};
