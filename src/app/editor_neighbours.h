#pragma once
// What the program object, the run-time state and the tab bookkeeping use of
// the documents, the main window, the editor commands and the batch checker.
// Those live in higher layers: the records below carry only the fields used
// here (their owners extend them), and the two windows reach this layer
// through the service interfaces they implement.
#include <QColor>

#include <cstdint>

#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"

class KySpellComponent;
class QObject;
class QTabBar;
class QWidget;

// One open document.
class fileinfoclass {
public:
    // File-name forms of getFileName.
    static constexpr unsigned NAME_STATUS = 10;
    static constexpr unsigned NAME_TAB_CAPTION = 16;
    static constexpr unsigned NAME_FOR_JOB = 298;
    static constexpr unsigned NAME_FOR_TABINFO = 512;
    static constexpr unsigned NAME_FULL_PATH = 1026;

    static constexpr uint32_t FLAG_TIDIED = 0x10;

    // getFileType results the engine jobs tell apart.
    static constexpr int FILETYPE_CSS = 11, FILETYPE_JAVASCRIPT = 13, FILETYPE_JSON = 38, FILETYPE_TEXT = 39;

    fileinfoclass() = default;
    explicit fileinfoclass(PointerArrayManagerT<fileinfoclass> *) {}
    virtual ~fileinfoclass(); // frees the validation result

    void *editDocument = nullptr; // the document's edit document; null when none
    uint8_t hasFileName = 0;
    StrStore rawFileName;
    uint32_t flags = 0;
    bool selectionHanded = false;
    bool bomFlag1 = false, bomFlag2 = false;
    bool modified = false; // the edit document has unsaved changes
    bool saved = true;
    QColor tabColor;

    // Engine work: the least the job runner needs; the document core extends it.
    QWidget *editView = nullptr; // the view that shows the document; null when none
    int32_t codePage = -1;
    int32_t fileType = 0;
    int32_t jobSubtype = -1;
    int64_t valResults = -1; // the last validation's result handle, owned
    int getFileType(unsigned) const { return fileType; }
    int get_jobsubtype() const { return jobSubtype; }
    void set_jobsubtype(int subtype) { jobSubtype = subtype; }
    // The document's own job settings (its source code page).
    virtual void setPMQJobStuff(int64_t job);
    // Hands the text (or only the selected text) to a job; selectionHanded
    // tells afterwards whether only the selection went.
    virtual void saveEditToJob(int64_t job, bool selectionOnly);
    // Takes the result handle over, freeing the one held before.
    void setHandle_ValResults(int64_t result, unsigned flags);
    virtual void update() {}

    void getFileName(StrStore &out, unsigned form) const;
    QColor getTabColor() const { return tabColor; }
    static bool areAllFilesSaved(const PointerArrayManagerT<fileinfoclass> &list);

    // The first tab of the bar that shows the document; for a null document
    // the current tab; -1 when none.
    static int64_t getFileInfoClassIndex(const QTabBar *tabs, const fileinfoclass *doc);
    // The document of a tab (-1: the current one); null when none.
    static fileinfoclass *getFileInfoClassPtr(const QTabBar *tabs, int64_t index);
    static void setTabDocument(QTabBar *tabs, int index, fileinfoclass *doc);
    // The image of a tab as an index into the main window's tab images; -1 none.
    static void setTabImage(QTabBar *tabs, int index, int image);
    static int getTabImage(const QTabBar *tabs, int index);
};

// One inserter toolbar (configuration file and registry name).
class InserterClass {
public:
    InserterClass(int kind, const char16_t *caption, const char16_t *toolbarName, const char16_t *shortName)
        : kind(kind), caption(caption), toolbarName(toolbarName), registryName(shortName)
    {}
    virtual ~InserterClass() = default;
    int kind;
    StrStore caption;
    StrStore toolbarName;
    StrStore configFile;
    StrStore registryName;
};

// One row of the syntax-scheme table.
class parserclass {
public:
    virtual ~parserclass() = default;
    int fileTypeId = 0;
    uint32_t flags = 0;
    StrStore description, shortName, extensions, delimiters;
};

// One target of the batch checker, and the shared interned tables of targets.
class BatchWizTargetClass {
public:
    virtual ~BatchWizTargetClass() = default;
    static StringArrayStoreEx mfllimitto, mflextensions, mflmimetypes, mflextensions_nofollow;
};

// The HTTP request descriptor's shared interned tables.
class fileinfoextraclass {
public:
    static StringArrayStoreEx magentarray, mmimetypearray;
};

// One pooled web client of the batch checker.
class KyHttpArrayClass {
public:
    virtual ~KyHttpArrayClass() = default;
};

// The batch checker's global options (the fields these settings use).
class BatchWizClass {
public:
    virtual ~BatchWizClass() = default;
    int tool = 1;
    uint32_t flags1 = 0x3FFD801F;
    uint32_t flags2 = 0xFFFE;
    int reportsPerPage = 10;
    int parallelRequests = 10;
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
    // Forgets what it cached about the current edit view.
    virtual void resetEditViewState() {}
    // Brings its secondary views up to the settings.
    virtual void updateView2(unsigned flags) {}
    // Its spell checker; null when it has none.
    virtual KySpellComponent *spellChecker() const { return nullptr; }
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
    uint32_t flags = 0;
    StringArrayStore pendingCommands; // commands that came while it worked
};
extern KyBatchWizardServices *gBatchWizardForm;

// The current target list with its saved flag.
using BatchWizTargetList = PointerArrayManagerExT<BatchWizTargetClass>;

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
};
