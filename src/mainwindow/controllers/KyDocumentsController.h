#pragma once
// The documents' commands of the main window: opening documents (screening a
// request, making and loading the record, adding its tab), saving and closing
// with their questions, documents changed on disk by other programs and their
// reload, the commands on a document's location, the marks that keep a document's saved state in step, the
// recent files and folders lists with the items built from them, and the
// record of the documents open at exit that the next start opens again.  The
// controller owns what these commands remember between calls (the encoding
// of a re-encoding Save All, the record last written); the documents and the
// lists live in the program's state, the tabs, menus and dialogs in the
// window.  UI thread only.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/editor_classdefs.h"
#include "base/strings/StrStore.h"
#include "mainwindow/controllers/KyDocumentRequests.h"
#include "mainwindow/controllers/KyWindowHost.h"

class KyEditDocument;
class KyEditView;
class KyTDInfo;
class QMenu;
class QTabBar;
class QTimer;
class QWidget;
class StringArrayStore;
class fileinfoclass;
class fileinfoextraclass;
class tabinfoclass;

// What the documents' commands need of the main window: its document tabs
// and views, the status bar and caption, its dialogs, the browser's preview,
// its menus of recent files, and opening documents.
class KyDocumentsHost : public KyWindowHost {
public:
    virtual fileinfoclass *activeDocument() = 0;
    virtual KyEditView *activeEditView() = 0;
    // The document a document view shows; null for any other view.
    virtual fileinfoclass *documentOfView(QWidget *view) = 0;
    // The tab bar of the active view; null when there is none.
    virtual QTabBar *currentTabControl() = 0;
    virtual tabinfoclass *tabRecord(QTabBar *tabs) = 0;
    // Selecting a document's tab (the window's selection flags; status may be null):
    // the window's selection result.
    virtual int selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *status) = 0;
    virtual int selectTabWithIndex(QTabBar *tabs, int index, unsigned flags, unsigned *status) = 0;
    // A document's tab caption and colour again; 0 when done.
    virtual int updateTab(QTabBar *tabs, fileinfoclass *doc) = 0;
    virtual void updateTabControls() = 0;
    virtual void updateOpenCaption() = 0;
    virtual void updateCaption() = 0;
    // The status bar's saved and read-only marks of the active document.
    virtual void showSavedState(bool saved, bool readOnly) = 0;
    // displayMessage with a task dialog's extras (buttons, footer); kind: BOX_ bits.
    virtual int showMessage(const char16_t *text, const char16_t *caption, unsigned kind, const char16_t *instruction,
                            KyTDInfo *info) = 0;
    // The preview's reload timer (rests while a document is written); may be null.
    virtual QTimer *browserReloadTimer() = 0;
    // Dynamic help's look-up timer (rests while Close All runs); may be null.
    virtual QTimer *dynamicHelpTimer() = 0;
    // After a save: the previewed document shows its new text.
    virtual void browserAfterSave(fileinfoclass *doc) = 0;
    // The folder selected in the first shell window; empty without one.
    virtual QString shellFolder() = 0;
    virtual KyFileDialogAnswer runFileDialog(const KyFileDialogRequest &request) = 0;
    virtual KyEncodingAnswer runEncodingDialog(const KyEncodingRequest &request) = 0;
    // Shift asked for an encoding: the tip about it has done its work.
    virtual void clearShiftEncodingTip() = 0;
    // A document is about to close: searches forget it, views stop showing it.
    virtual void documentClosing(fileinfoclass *doc) = 0;
    // The results window shows its messages page (before everything closes).
    virtual void showMessagesPage() = 0;
    // Opening: whether a new tab takes the focus (the lower layer's flag),
    // the active view focused when the window is shown, the window brought
    // forward with it, and the window activated for dropped files.
    virtual void setTabChangeEnabled(bool on) = 0;
    virtual bool tabChangeEnabled() = 0;
    virtual void focusEditor() = 0;
    virtual void bringToFront() = 0;
    virtual void activate() = 0;
    virtual void repaint() = 0;
    virtual void setWindowTitle(const QString &title) = 0;
    // The editor page of the main page control comes forward.
    virtual void bringEditorPageForward() = 0;
    // A new record's results go to the window's results views.
    virtual void attachResultsViews(fileinfoclass *doc) = 0;
    // The web step of an open request: starts the fetch (the tab comes with its completion).
    virtual int openWebStep(AddNewFileTabArgsClass &args) = 0;
    // The Open Documents window is shown (many documents are open).
    virtual void showOpenDocumentsWindow() = 0;
    // File > Open with an encoding: the encoding dialog, which runs its own
    // file dialog for files (title and folder from it).
    virtual KyEncodingAnswer runOpenEncodingDialog(const KyEncodingRequest &request,
                                                   const KyFileDialogRequest &files) = 0;
    // The integrated browser loads its page again (a browser source document's reload).
    virtual void refreshBrowser() = 0;
    // After a reload: the previewed document shows the text read again.
    virtual void browserAfterReload(fileinfoclass *doc) = 0;
    // Validates the document again (otherDocument: not the selected one).
    virtual void validate(fileinfoclass *doc, bool otherDocument) = 0;

    // File > Recent Files, and the Open button's drop-down (its first two
    // items, the folder submenu and a separator, stay).
    virtual QMenu *recentFilesMenu() = 0;
    virtual QMenu *openButtonMenu() = 0;
    // The first and second document tab bars (the first lists every document).
    virtual QTabBar *tabControl(int which) = 0;
    virtual bool shiftKeyDown() = 0;
    virtual void updateView2(unsigned bits) = 0;
};

class KyDocumentsController {
public:
    // saveFileTab flags and results.
    static constexpr unsigned SAVE_AS = 0x1;
    static constexpr unsigned SAVE_IF_NEEDED = 0x2;
    static constexpr unsigned SAVE_NO_DISK_CHECK = 0x4;
    static constexpr unsigned SAVE_SKIP_READ_ONLY = 0x8;
    static constexpr unsigned SAVE_COPY = 0x10;
    static constexpr unsigned SAVE_WRITE_COPY = 0x20;
    static constexpr unsigned SAVE_WITH_ENCODING = 0x40;
    static constexpr unsigned SAVE_NO_BROWSER = 0x80;
    static constexpr unsigned SAVE_ALL_ENCODING = 0x100;
    static constexpr int SAVED = 0, SAVE_CANCELED = 1, SAVE_NO_DOCUMENT = -1, SAVE_TAB_FAILED = -2,
                         SAVE_NO_TAB_CONTROL = -3, SAVE_NO_TAB_RECORD = -4, SAVE_SHUTTING_DOWN = -5,
                         SAVE_WRITE_FAILED = -6, SAVE_NOT_IN_TABS = -7;
    // closeFileTab flags and results.
    static constexpr unsigned CLOSE_OFFER_CANCEL = 0x1;
    static constexpr unsigned CLOSE_DISCARD = 0x2;
    static constexpr unsigned CLOSE_NO_RESELECT = 0x10;
    static constexpr unsigned CLOSE_NO_PREVIEW = 0x20;
    static constexpr unsigned CLOSE_NO_TAB_REFRESH = 0x40;
    static constexpr unsigned CLOSE_QUIET = 0x1000;
    static constexpr unsigned CLOSE_NO_FOCUS = 0x2000;
    static constexpr unsigned CLOSE_SAVE_UNASKED = 0x4000;
    static constexpr unsigned CLOSE_OFFER_SAVE_ALL = 0x8000;
    static constexpr unsigned CLOSE_ASK_ONLY = 0x10000;
    static constexpr int CLOSED = 0, CLOSE_CANCELED = 1, CLOSE_SHUTTING_DOWN = 2, CLOSED_SAVE_ALL = 3,
                         CLOSE_NO_TAB_CONTROL = -1, CLOSE_NO_DOCUMENT = -2, CLOSE_SAVE_FAILED = -3,
                         CLOSE_NOT_IN_TABS = -7;
    // closeALLFiles flags.
    static constexpr unsigned CLOSEALL_DISCARD = 0x2;
    static constexpr unsigned CLOSEALL_NO_TAB_REFRESH = 0x8;
    static constexpr unsigned CLOSEALL_ASK_ONLY = 0x10;
    // The window's selection flags and results the commands use.
    static constexpr unsigned SEL_TEST_ONLY = 0x1;
    static constexpr unsigned SEL_IF_SELECTED_RETURN = 0x2;
    static constexpr unsigned SEL_NO_PREVIEW = 0x4;
    static constexpr unsigned SEL_NO_FOCUS = 0x40;
    static constexpr unsigned SEL_NESTED_OK = 0x8000;
    static constexpr unsigned SEL_CHANGED = 0x10000;
    static constexpr int SEL_CHANGE_FOUND = 1, SEL_ALREADY = 2;
    // Message-box kinds beyond KyWindowHost's.
    static constexpr unsigned BOX_WARNING = 0x8, BOX_RETURN_BUTTON = 0x400;
    // checkForFileTimeChange flags and status bits.
    static constexpr unsigned CHK_TEST_ONLY = 0x1;
    static constexpr unsigned CHK_OFFER_RELOAD_ALL = 0x2;
    static constexpr unsigned CHK_RELOAD_ALL_HERE = 0x4;
    static constexpr unsigned CHK_OFFER_CANCEL = 0x10;
    static constexpr unsigned CHK_OFFER_NO_PROMPTS = 0x20;
    static constexpr unsigned CHK_ALL_DOCUMENTS = 0x40;
    // The check queued when the window or the application is activated.
    static constexpr unsigned kActivationCheck = CHK_ALL_DOCUMENTS | CHK_OFFER_NO_PROMPTS | CHK_RELOAD_ALL_HERE;
    static constexpr unsigned CHKS_RELOAD = 0x1;      // in: reload unasked; out: a Reload All was chosen
    static constexpr unsigned CHKS_ACKNOWLEDGE = 0x2; // in
    static constexpr unsigned CHKS_CANCELED = 0x4;
    static constexpr unsigned CHKS_RELOADED = 0x8;
    static constexpr unsigned CHKS_NO_PROMPTS = 0x10;
    static constexpr int CHK_NOTHING = 0, CHK_CHANGED = 1, CHK_RELOADED = 2, CHK_SHUTTING_DOWN = 3;
    // reloadFile flags and results.
    static constexpr unsigned RELOAD_OFFER_CANCEL = 0x1;
    static constexpr unsigned RELOAD_NO_SELECT = 0x8;
    static constexpr int RELOADED = 0, RELOAD_NO_DOCUMENT = 1, RELOAD_REFUSED = 2, RELOAD_DECLINED = 3,
                         RELOAD_CANCELED = 4, RELOAD_BROWSER_SOURCE = 5, RELOAD_FAILED = 6;
    // FileReloadAllWork flags.
    static constexpr unsigned RA_CHANGED_ONLY = 0x1;
    static constexpr unsigned RA_ONE_MORE = 0x2;
    static constexpr unsigned RA_ASK_EACH = 0x4;
    static constexpr unsigned RA_NO_RESELECT = 0x8;
    // updateView2 bits after the last documents opened again, and of the tab rows.
    static constexpr unsigned VIEW2_AFTER_REOPEN = 0x4000 | 0x8;
    static constexpr unsigned VIEW2_TAB_CONTROLS = 0x100000;
    // The encoding a re-encoding Save All writes every document in.
    struct EncodingLock {
        EncodingLock(codepage_t cp, bool bom) : codePage(cp), writeBom(bom) {}
        codepage_t codePage;
        bool writeBom;
    };

    // The entries each recent list keeps.
    static constexpr int kRecentMax = 15;
    // saveLastOpenFiles flag: the write leaves the registry key open (a batch).
    static constexpr unsigned SLOF_KEEP_OPEN = 0x2;
    // addNewFileTab results.
    static constexpr int OPEN_OK = 0, OPEN_REFUSED = 1, OPEN_TARGET_LIST = 3, OPEN_TEMP_DECLINED = 4,
                         OPEN_CANCEL_ALL = 5, OPEN_NO_RECORD = -1, OPEN_NOT_ADDED = -2, OPEN_SELECT_FAILED = -3,
                         OPEN_EMPTY_NAME = -5, OPEN_LOAD_FAILED = -6, OPEN_NO_TAB_RECORD = -7, OPEN_NO_TAB_CONTROL = -8,
                         OPEN_WEB_FAILED = -9, OPEN_SHUTTING_DOWN = -10, OPEN_TAB_FAILED = -11;
    // openWithDialog flags: ask for the encoding, the code page preselected.
    static constexpr unsigned OPEN_DIALOG_WITH_ENCODING = 0x7;

    explicit KyDocumentsController(KyDocumentsHost &host);
    ~KyDocumentsController();
    KyDocumentsController(const KyDocumentsController &) = delete;
    KyDocumentsController &operator=(const KyDocumentsController &) = delete;

    // --- opening ---
    // Screens the request (program temporary files, documents already open,
    // file types), makes the record, loads it, adds its tab and selects it.
    int addNewFileTab(AddNewFileTabArgsClass &args);
    int addNewFileTab(const StrStore &name);
    // The open local document of that file name (without case); tabs gets the
    // current tab control when one is found.
    fileinfoclass *getFileInfoClassForFileName(const StrStore &name, QTabBar **tabs) const;
    // After documents opened: the tab rows, and once each the Open Documents
    // window and the tip about many documents.
    void checkNumDocumentsOpen();
    void FileNewClick();
    // File > Open (encodingItem: its "with encoding" item) in the folder or
    // at the file, with the code page; flags: OPEN_DIALOG_ bits.
    void openWithDialog(bool encodingItem, const char16_t *folder, const char16_t *fileName, codepage_t codePage,
                        unsigned flags);
    void FileOpenClick() { openWithDialog(false, nullptr, nullptr, -1, 0); }
    void FileOpenWithEncodingClick() { openWithDialog(true, nullptr, nullptr, -1, 0); }
    // Dropped local files, one request each (folders skipped).
    void openDropped(const QStringList &paths);

    // --- saved marks ---
    // The document (null: the active one) marked saved or changed, and the
    // status bar with it; throws for no document at all.
    void setFileSaved(fileinfoclass *doc);
    void setFileChanged(fileinfoclass *doc);
    // The status bar from the active document's state: 1 saved, 0 changed, -1 none.
    int setActiveFileChanged();
    // The edit document's modified state flipped (undo back to the saved text, too).
    void modifiedChanged(KyEditDocument *document);
    // A document view's text changed: its results are from an older text.
    void markChangedSinceResults(QWidget *view);

    // --- saving and closing ---
    // File identity on Linux: the same file when the canonical paths (or,
    // for a file not there yet, the cleaned absolute paths) are equal, with case.
    static bool isSameFile(const QString &a, const QString &b);
    int saveFileTab(QTabBar *tabs, fileinfoclass *doc, const char16_t *folder, unsigned flags);
    int saveFileTabWithIndex(QTabBar *tabs, int index, const char16_t *folder, unsigned flags);
    int closeFileTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags);
    int closeFileTabWithIndex(QTabBar *tabs, int index, unsigned flags);
    int closeAllTabFiles(QTabBar *tabs, unsigned flags);
    int closeALLFiles(unsigned flags);
    int saveAllTabFiles(QTabBar *tabs, unsigned flags);
    // The commands over the active document.
    void FileSaveClick();
    void FileSaveWithEncodingClick();
    void FileSaveAsClick();
    void FileSaveCopyClick();
    void FileSaveToFolderClickKy(const StrStore &folder);
    void FileCloseClick();
    void FileCloseAllClick();
    // Closes the validated documents without errors or warnings.
    void FileCloseCompleteClick();
    // Saves every changed document once (Shift: all in one chosen encoding).
    void FileSaveAllClick();
    // A document must be saved before it is viewed (reason completes the question).
    void saveBeforeViewing(fileinfoclass *doc, const char16_t *reason);
    // Exists from the first Save As of a re-encoding Save All to its end.
    std::unique_ptr<EncodingLock> &saveAllLock() { return m_saveAllState; }

    // --- documents changed on disk by other programs ---
    // Looks at the active document (or, with CHK_ALL_DOCUMENTS and the
    // option, every one) and asks, reloads or takes the change as seen by
    // DocChangeAction; status carries CHKS_ bits in and out.
    int checkForFileTimeChange(unsigned flags, unsigned *status);
    // Reads the document again (asking before changes are lost).
    int reloadFile(fileinfoclass *doc, unsigned flags);
    void FileReloadClick();
    void FileReloadAllWork(unsigned flags);
    void FileReloadAllClick() { FileReloadAllWork(0); }
    // True while a Reload All runs.
    bool reloadAllActive() const { return m_reloadAllActive; }

    // --- a document's location ---
    // Copies the document's full path or address to the clipboard.
    void copyPath(fileinfoclass *doc);
    // Opens the folder of a local document's file in the file manager.
    void openFileLocation(fileinfoclass *doc);
    // The File menu's items over the active document.
    void FileCopyPathToClipboardClick() { copyPath(m_host.activeDocument()); }
    void FileOpenFileLocationClick() { openFileLocation(m_host.activeDocument()); }
    // The document has a local folder to open (not untitled, not an address).
    static bool hasFileLocation(fileinfoclass *doc);

    // --- recent files and folders ---
    // Reads both lists from the settings and builds the recent items.
    void readRecentLists();
    // Rebuilds File > Recent Files and the Open button's items from the list.
    bool updateReopenMenu(const StringArrayStore &list);
    // Records an opened or newly named local file (and its folder) on top.
    void updateAllReopenLists(const char16_t *path, codepage_t codePage);
    // Drops every entry naming exactly this path and rebuilds the items.
    void removeFromRecentFiles(const StrStore &path);
    // Opens the index'th recent file with its code page (Shift: the encoding dialog).
    void FileReopenClickKy(uint64_t index);
    void FileReopenClearRecentFilesList();
    void FileRecentFolderClearList();
    // A folder menu: the recent folders sorted without case, then the clear item;
    // save: the items save the current document into the folder.
    void fillFolderMenu(QMenu *menu, bool save);
    void FileReopenFromFolderClickKy(const QString &folder);
    // Writes the record of the open files when it changed since the last write.
    void saveLastOpenFiles(unsigned flags);
    // Opens the documents of the last exit again, unless the last attempt
    // never finished (its guard value is still set).
    void reopenLastDocuments();
    // Writes both recent lists (StringArrayStore registry flags).
    void writeRecentLists(unsigned regFlags);

private:
    int saveAsLoop(QTabBar *tabs, fileinfoclass *doc, const char16_t *folder, unsigned flags);
    int afterSave(QTabBar *tabs, fileinfoclass *doc, unsigned flags, int result);
    int writeDocument(fileinfoclass *doc, bool copy, unsigned mode);
    int writeDocumentAsked(fileinfoclass *doc, bool copy, unsigned mode, int &updated, uint64_t &changesAfterUpdate);
    bool askOverwriteChangesOnDisk(fileinfoclass *doc);
    int askUnwritableCharacters(fileinfoclass *doc, bool copy);
    // updated counts the declarations the user had updated.
    bool askDeclaredEncoding(fileinfoclass *doc, codepage_t cp, int &updated);
    int screenFileType(AddNewFileTabArgsClass &args);
    int localStep(AddNewFileTabArgsClass &args, tabinfoclass *rec);
    bool loadFailureStep(AddNewFileTabArgsClass &args, fileinfoclass *doc);
    void placeholderStep(AddNewFileTabArgsClass &args);
    void warnDocumentGone(fileinfoclass *doc);
    void acknowledgeFileChange(fileinfoclass *doc);
    int askReload(fileinfoclass *doc, unsigned flags);

    KyDocumentsHost &m_host;
    std::unique_ptr<EncodingLock> m_saveAllState;
    bool m_reloadAllActive = false;
    // Shown once a run: the Open Documents window and the tip about many documents.
    bool m_openDocumentsShown = false;
    bool m_multiLineTipShown = false;
    std::unique_ptr<StringArrayStore> m_lastOpenFilesCopy; // what saveLastOpenFiles last wrote
};
