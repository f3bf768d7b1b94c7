#pragma once
// The program object, its run-time state with the command queue, and the
// bookkeeping of the document tab bars.
#include <QObject>

#include <functional>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AccessControlW.h"
#include "app/GlobalConfigClass.h"
#include "app/editor_neighbours.h"
#include "base/strings/KyStuffString.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/StrStoreEx.h"

class QPrinter;
class QTabBar;
class QWidget;
class interfaceclass;
class prgconfigclass;
class prgclass;
class tabinfoclass;

// Run-time state: everything that lives for one run and is never saved as such.
class volatileclass {
public:
    // Flag word bits.
    static constexpr uint32_t FLAG_FIRST_RUN = 0x01;
    static constexpr uint32_t FLAG_QUICK_UPDATE_CHECK = 0x02;
    static constexpr uint32_t FLAG_QUIT_REQUESTED = 0x08;
    static constexpr uint32_t FLAG_MAIN_FORM_BUILDING = 0x10;
    static constexpr uint32_t FLAG_SCRATCH_PADS_LOADED = 0x20;
    static constexpr uint32_t FLAG_QUIET_START = 0x40;
    static constexpr uint32_t FLAG_QUIT_PROGRAM = 0x100;
    static constexpr uint32_t FLAG_START_MINIMIZED = 0x200;
    static constexpr uint32_t FLAG_BATCH_WIZARD_OPENED = 0x400;
    static constexpr uint32_t FLAG_EXIT_TO_UPDATE = 0x1000;

    // addCommand flags.
    static constexpr unsigned COMMAND_FIRST = 0x1;
    static constexpr unsigned COMMAND_REPLACE_EQUAL = 0x2;

    static constexpr const char16_t *kDefaultMessageWindowName = u"QVL Editor Message Window";

    // loadDLL results and flags.
    static constexpr int LOAD_OK = 0;
    static constexpr int LOAD_CANNOT_LOAD = -1;
    static constexpr int LOAD_MISSING_EXPORT = -2;
    static constexpr int LOAD_TOO_OLD = -3;
    static constexpr int LOAD_EXCEPTION = -6;
    static constexpr unsigned LOAD_KEEP_LOADED = 0x2; // a loaded library is not loaded again
    // The process exit code after the engine could not be loaded.
    static constexpr int EXIT_ENGINE_NOT_LOADED = 12;

    volatileclass();
    ~volatileclass();
    volatileclass(const volatileclass &) = delete;
    volatileclass &operator=(const volatileclass &) = delete;

    void init();
    void uninit();

    // Loads the engine from the program's own library folder and binds it; a
    // failure is shown, queues "-Quit" and sets exitCode.
    int loadDLL(QWidget *owner, unsigned flags);
    // The same from a given absolute folder (the program passes only its own).
    int loadDLLFrom(const std::u16string &folder, QWidget *owner, unsigned flags);
    // Makes (or remakes) the engine configuration handle; -1 on failure.
    int64_t loadDLLConfig();
    // Frees everything the engine holds and unloads it.
    void unloadDLL();

    // Queues a command to be run later on the main thread; any thread may call it.
    void addCommand(const char16_t *command, unsigned flags);
    // Queues a file to open in the editor, as data: the drain never parses
    // it as a command.  Any thread.
    void addOpenFileRequest(const StrStore &path);
    bool takeOpenFileRequest(StrStore &out);
    bool hasOpenFileRequests();
    void quitProgram();
    bool isStartMinimized() const { return (flags.load() & FLAG_START_MINIMIZED) != 0; }
    void setMessageWindowName(const StrStore &name);
    const char16_t *getMessageWindowName() const;
    static const char16_t *getString2(int n);
    static constexpr int STRING2_MESSAGES = 1, STRING2_LINKS = 2, STRING2_STRUCTURE = 3;
    void onBeforeShutdown();

    // The editor's printer, made on first use with the stored printer
    // settings, and the print task bound to it.
    struct PrintTask {
        QPrinter *printer = nullptr;
        StrStore headerTemplate;
    };
    QPrinter *getPrinter();
    PrintTask *getPrintTask();
    void savePrinterConfig(bool reset);
    static constexpr const char16_t *kPrinterOptionsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Options";

    void cleanUp() {}
    void reset();

    // The queue's lock; whoever drains the queue or the batch checker's
    // pending list holds it while it takes commands.
    std::recursive_mutex &commandLock() { return m_commandLock; }
    // Takes the first queued command; false when the queue is empty.
    bool takeCommand(StrStore &out);

    StrStore tempFolder;
    StrStore validationPath;
    uint8_t hasCommandArguments = 0;
    int64_t configHandle = -1; // engine configuration handle
    StringArrayStore commandQueue;
    StringArrayStore openFileRequests;
    std::atomic<bool> firstIdle{false};
    void *engineModule = nullptr;
    int32_t engineVersion = 0;
    PointerArrayManagerT<fileinfoclass> openDocuments{true};
    PointerArrayManagerT<tabinfoclass> tabInfos{true};
    std::atomic<bool> shutdown{false};
    // A signal asked the program to end: the exit asks nothing that could hold it.
    std::atomic<bool> endRequested{false};
    // Nobody can see this run's windows and it ends with its start's batch
    // job (no display, "-b" with a list): the windows are made but never
    // shown, the progress view takes no lines, the last session's documents
    // are not reopened and the process ends without taking the windows down.
    bool windowsUnseen = false;
    PointerArrayManagerT<InserterClass> inserters{true};
    std::atomic<uint32_t> flags{FLAG_MAIN_FORM_BUILDING};
    PointerArrayManagerT<parserclass> parsers{true};
    StrStore libraryFileName1{u"zuzirerovoraV210-x64.dll"};
    StrStore libraryFileName2{u"zuzirerovora-x64.dll"};
    PointerArrayManagerT<fileinfoclass> closedDocuments{true};
    BatchWizTargetList *batchTargets = nullptr;
    int64_t programRuns = 0;
    StrStore *messageWindowName = nullptr;
    StrStore commandLine;
    StrStore optionsFileName{u"qvloptions.ini"};
    std::vector<std::unique_ptr<QObject>> ownedObjects;
    PointerArrayManagerT<KyHttpArrayClass> webClients{true};
    // The lines edit views flash; made by the editor when it starts flashing.
    std::unique_ptr<PointerArrayManagerT<FlashLineClass>> flashLines;
    int exitCode = 0; // the process exit code when a failure ends the run
    // The main window's last placement while it was in the normal state, as
    // an integer-list text (kept for the exit when it closes maximised).
    StrStoreEx lastNormalPlacement;
    bool lastNormalPlacementSet = false;

private:
    int loadAndBind(const std::u16string &folder, QWidget *owner, unsigned flags);
    void checkTempFolder();
    std::recursive_mutex m_commandLock;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<PrintTask> m_printTask;
};

// The one program object.
class prgclass : public GlobalConfigClass {
public:
    explicit prgclass(prgclass *&global);
    ~prgclass() override;

    void beforeDeleteMainForm();
    int64_t cfghandle();
    bool isBatchWizardProcessing() const;
    bool isOKToExit() const;
    bool isBatchWizardSaved() const;

    interfaceclass *iface = nullptr;
    volatileclass vol;
    prgconfigclass *config = nullptr;
    KyDragDropToolClass *dragDropTool = nullptr;
    BatchWizClass *batchWiz = nullptr;
    AccessControlW *accessControl = nullptr;
    std::mutex mutex1; // the batch checker's web-client pool while it is aborted
    std::mutex mutex2; // the command-queue drain (try-lock only)

private:
    prgclass **m_global;
};

// The program object, set at the start of its construction.
extern prgclass *prg;

// Bookkeeping of one document tab bar.
class tabinfoclass {
public:
    // deleteTab flags.
    static constexpr unsigned DELETE_DESTROY_DOCUMENT = 0x1;
    static constexpr unsigned DELETE_NO_SELECT = 0x2;
    // Tab-selection bits a deletion passes on (quiet, no preview), and the one it adds (no focus).
    static constexpr unsigned DELETE_SELECT_BITS = 0x1004, SELECT_NO_FOCUS = 0x40;
    // updateForFileInfoChange flags.
    static constexpr unsigned CHANGE_REPLACE_IN_LIST = 0x1;
    static constexpr unsigned CHANGE_OPEN_DOCUMENTS_VIEW = 0x2;
    static constexpr unsigned CHANGE_REFRESH_TABS = 0x4;
    static constexpr unsigned CHANGE_NO_SELECT = 0x8;
    // updateTab flags.
    static constexpr unsigned UPDATE_NULL_IS_OK = 0x1;
    static constexpr int kModifiedImage = 5;

    using Records = PointerArrayManagerT<tabinfoclass>;
    using Documents = PointerArrayManagerT<fileinfoclass>;

    tabinfoclass(QTabBar *tabControl, QWidget *panel);
    ~tabinfoclass();

    Documents *documents = nullptr;
    QTabBar *tabControl = nullptr;
    QWidget *editView = nullptr;
    QWidget *panel = nullptr;

    QTabBar *getTabControl() const { return tabControl; }
    bool isShowing(const fileinfoclass *doc) const;
    int64_t getFileInfoClassIndex(const fileinfoclass *doc) const;
    // getFileName flag: the document's shown name, also for one that is not a file.
    static constexpr unsigned NAME_SHOWN = 0x1;
    void getFileName(StrStore &out, int64_t tabIndex, unsigned flags) const;

    static int addNewTabNew(Records *records, Documents *list, fileinfoclass *doc);
    static void deleteTab(Records *records, fileinfoclass *doc, Documents *list, unsigned flags);
    static int updateForFileInfoChange(Records *records, fileinfoclass *newDoc, fileinfoclass *oldDoc, Documents *list,
                                       unsigned flags);
    static int updateTab(Records *records, fileinfoclass *doc, Documents *list, unsigned flags);
};

// Element names after which the editor inserts the matching end tag.
class etcclass {
public:
    explicit etcclass(const char16_t *name) : name(name ? name : u"") {}
    KyStuff::String name;
    static void reset(PointerArrayManagerT<etcclass> &list);
    static void add(PointerArrayManagerT<etcclass> &list, const char16_t *name);
    static etcclass *isInArray(const PointerArrayManagerT<etcclass> &list, const char16_t *name);
};
