#pragma once
// What the program object, the run-time state and the tab bookkeeping use of
// the documents, the main window, the editor commands and the batch checker.
// Those live in higher layers: the records below carry only the fields used
// here (their owners extend them), and the two windows reach this layer
// through the service interfaces they implement.
#include <QColor>

#include <cstdint>
#include <vector>

#include "app/BatchWizClass.h"
#include "app/InserterClass.h"
#include "app/fileinfoclass.h"
#include "app/schemes/parserclass.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"

class KySpellComponent;
class KyEditDocument;
class KyEditView;
class QObject;
class QTabBar;
class QWidget;

// What this layer knows of a batch-checker target (BatchWizTargetClass,
// src/batchwizard, derives from it): the shared interned tables of the
// follow-links rules, which the exit empties, and a virtual destructor so
// that a list of targets can be deleted here.
class BatchWizTargetTables {
public:
    virtual ~BatchWizTargetTables() = default;
    static StringArrayStoreEx mfllimitto, mflextensions, mflmimetypes, mflextensions_nofollow;
};

// One pooled web client of the batch checker.
class KyHttpArrayClass {
public:
    virtual ~KyHttpArrayClass() = default;
};

// The drag-and-drop tool record of the program object.
class KyDragDropToolClass {
public:
    int tool = 1;
    uint32_t flags = 0x3FFF0001; // tool option word
    StrStore toolName;
    StrStore lastValidatedFile;
};

// The main window as this layer sees it; the main window implements it and
// registers itself in gMainForm while it exists.
class KyMainWindowServices {
public:
    virtual ~KyMainWindowServices() = default;
    // Status-bar flag values.
    static constexpr unsigned STATUS_ERROR = 2, STATUS_NORMAL = 4, STATUS_INFO = 8;
    virtual void setStatusBarText(const char16_t *text, unsigned flags) = 0;
    virtual void selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *out) = 0;
    virtual void selectTabWithIndex(QTabBar *tabs, int64_t index, unsigned flags, unsigned *out) = 0;
    virtual void updateOpenDocuments(fileinfoclass *oldDoc, fileinfoclass *newDoc, unsigned flags) {}
    // The edit document an edit view shows; null when none.
    virtual void *shownDocument(QWidget *editView) const { return nullptr; }
    // A component of the main window by its form name (LMDEdit1,
    // LMDScratchPad1EditDoc, GenericEditPopup, ...); null when it has none.
    virtual QObject *formComponent(const char16_t *name) const { return nullptr; }
    // Attaches the main window's handler of that name (EditEnter, ...) to a control.
    virtual void attachHandler(QObject *control, const char16_t *handler) {}
    // Takes an edit document that is no longer needed; it is deleted at idle
    // time, once no view shows it.  Without a main window it is deleted at once.
    virtual void retireEditDocument(KyEditDocument *document);
    // The active edit view and the document it shows; null when none.
    virtual KyEditView *activeEditView() const { return nullptr; }
    virtual fileinfoclass *activeDocument() const { return nullptr; }
    // Results views, line colours and message marks of a document (they do
    // nothing until those views exist).
    // updateResults flags this layer passes.
    static constexpr unsigned RESULTS_AFTER_RESET = 0x04; // the document's results were just reset
    virtual void updateResults(fileinfoclass *doc, unsigned flags) {}
    virtual void clearResultsViews(fileinfoclass *doc) {}
    virtual void updateLineHighlighting(fileinfoclass *doc) {}
    virtual void updateMessageBookmarks(fileinfoclass *doc) {}
    // Refreshes the tabs that show a document.
    virtual void updateDocumentTabs(fileinfoclass *doc, unsigned flags) {}
    // Shows a message box (flags as the message service takes them).
    virtual void displayMessage(const char16_t *text, unsigned flags) {}
    // Shows one of the stock notices (KyStatusController's NOTICE_ bits).
    virtual void displayMessageAux(unsigned flags) {}
    // Brings the status bar's panels up to the active document.
    virtual void updateStatusBarText() {}
    // Forgets what it cached about the current edit view.
    virtual void resetEditViewState() {}
    // Brings its secondary views up to the settings.
    virtual void updateView2(unsigned flags) {}
    // Its spell checker; null when it has none.
    virtual KySpellComponent *spellChecker() const { return nullptr; }
    // The drop window's commands: hide it, toggle the default tool and the
    // validator for dropped files, open the batch checker.
    virtual void HideDragDropWindowClick() {}
    virtual void DragDropUseToolClick() {}
    virtual void DragDropUseValidatorClick() {}
    virtual void ToolsBatchWizardClick() {}
    // Offers to reload open documents whose files changed on disk.
    virtual int checkForFileTimeChange(unsigned flags, unsigned *out) { return 0; }
    // Sets the menu items' check marks from the settings.
    virtual void updateCheckedMenuItems() {}
    // A batch job starts or ends: live spelling rests while it runs.
    virtual void batchJobRunning(bool running) {}
    // Two flags that hold back tab updates while tabs are removed.
    bool tabUpdateFlag1 = true;
    bool tabUpdateFlag2 = true;
};
extern KyMainWindowServices *gMainForm;

// The batch checker window as this layer sees it (null when not created).
class KyBatchWizardServices {
public:
    virtual ~KyBatchWizardServices() = default;
    static constexpr uint32_t FLAG_PROCESSING = 0x1;
    virtual bool hasJobThread() const = 0;
    bool isProcessing() const { return hasJobThread() || (flags & FLAG_PROCESSING); }
    // What the exit sequence asks of it.
    virtual void showForExit() {}
    // 1 when the user kept the target list unsaved and cancelled.
    virtual int checkSaved() { return 0; }
    virtual void FileExitClick() {}
    // Stores its state and that of its properties dialog; the window is gone after.
    virtual void exiting() {}
    // The current target list file; null when there is none.
    virtual const StrStore *currentTargetListFile() const { return nullptr; }
    // The main window's idle pass, passed on.
    virtual void OnIdle() {}
    // Stops a running job because the program is to end: 0 when none runs, else 1.
    virtual int ShutDown() { return 0; }
    // Starts a job over open documents (flag 1) or the list (0).
    virtual void GoProcess(QObject *sender, const std::vector<fileinfoclass *> *documents, unsigned flags) {}
    uint32_t flags = 0;
    StringArrayStore pendingCommands; // commands that came while it worked
};
extern KyBatchWizardServices *gBatchWizardForm;

// The current target list with its saved flag.
using BatchWizTargetList = PointerArrayManagerExT<BatchWizTargetTables>;

// One flashing line of an edit view.  The caller makes an entry with no
// timer, done false and active true; colours are 0x00BBGGRR.
class FlashLineClass {
public:
    FlashLineClass(QObject *timer, QWidget *view, void *document, uint32_t color1, uint32_t color2, int64_t offset,
                   bool done, bool active)
        : timer(timer), view(view), document(document), color1(color1), color2(color2), offset(offset), done(done),
          active(active)
    {}
    virtual ~FlashLineClass() = default;
    QObject *timer;
    QWidget *view;
    void *document;
    uint32_t color1, color2;
    int64_t offset;
    bool done, active;
    // Deletes the list's entries for the same view and offset, then appends
    // the entry (the list owns it); a null entry is ignored.
    static void add(PointerArrayManagerT<FlashLineClass> &list, FlashLineClass *entry);
    // The first live entry for the view and offset; finished entries passed are deleted.
    static FlashLineClass *getEditWithOffset(PointerArrayManagerT<FlashLineClass> &list, const QObject *view,
                                             int64_t offset);
};
