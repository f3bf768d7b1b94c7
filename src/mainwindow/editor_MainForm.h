#pragma once
// TQVLMWForm: the program's one main window.  It loads the engine while it is
// built (a failure closes the run at the first idle pass), holds the document
// tabs over the editor view, the menu and the status bar, runs the idle
// handler that drains the command queue, and asks the exit sequence before it
// closes.  Documents are opened read-only for now: nothing typed can be lost
// while there is no way to save it.  UI thread only.
#include <QMainWindow>

#include <cstdint>

#include "app/editor_classdefs.h"
#include "app/startup/KyStartup.h"
#include "base/strings/StrStore.h"

class KyEditDocument;
class KyEditView;
class QAction;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTabBar;

// The argument record for opening a document in a tab.
class AddNewFileTabArgsClass {
public:
    // Flags of addNewFileTab.
    static constexpr unsigned FLAG_FROM_COMMAND = 0x10;
    void set_filename(const StrStore &name) { fileName = name; }
    StrStore fileName;
    unsigned flags = 0;
};

class TQVLMWForm : public QMainWindow, public KyMainWindowServices, public KyExitServices {
    Q_OBJECT
public:
    // The message the window cannot be built without.
    static constexpr const char16_t *kCannotLoadEngine =
        u"Cannot continue - cannot load required DLL - please try reinstalling";
    // Engine value that receives the application's window.
    static constexpr int32_t kEngineApplicationWindow = 16008;
    // The idle pass that queues the start-up tips.
    static constexpr uint64_t kTipsIdlePass = 2;

    explicit TQVLMWForm(QWidget *owner = nullptr);
    ~TQVLMWForm() override;

    // --- services ---------------------------------------------------------------
    void setStatusBarText(const char16_t *text, unsigned flags) override;
    void displayMessage(const char16_t *text, const char16_t *caption, unsigned type, const char16_t *instruction);
    void selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *out) override;
    void selectTabWithIndex(QTabBar *tabs, int64_t index, unsigned flags, unsigned *out) override;
    void *shownDocument(QWidget *editView) const override;
    QObject *formComponent(const char16_t *name) const override;
    int closeALLFiles(unsigned flags) override;
    void SaveLastOpenFiles(unsigned flags) override;
    void updateTRect();
    fileinfoclass *getActiveFileInfoClassPtr() const;
    // Opens the file read-only in a new tab; 0, or -1 with a status-bar error.
    int addNewFileTab(AddNewFileTabArgsClass &args);
    void FileExitClick();
    bool isShuttingDown() const;
    void ApplicationEvents1Idle();
    uint64_t idleCount() const { return m_idleCount; }

    QMenuBar *EditorMainMenuSPX = nullptr;
    QAction *FileExit = nullptr;
    QTabBar *LMDTabControl1 = nullptr;
    QWidget *TabControl1Panel = nullptr;
    KyEditView *LMDEdit1 = nullptr;
    QStatusBar *HTMLStatusBar = nullptr;
    KyEditDocument *MasterEditDocument = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void loadDLL();
    void TabControlChange(int index);
    void showDocument(fileinfoclass *doc);

    uint64_t m_idleCount = 0;
    int64_t m_firstIdleTick = 0;
};

// The main window while it exists.
extern TQVLMWForm *QVLMWForm;
