#pragma once
// The Open Documents list's commands: a click switches to the row's
// document, the context menu closes, saves or copies the path of its row and
// sizes or rebuilds the list, and the File menu's Open File Location is
// enabled for a document with a location.  The window keeps the list and its
// model; closing, saving and selecting are the window's.  UI thread only.
class QTabBar;
class QTreeView;
class fileinfoclass;

// What the Open Documents commands need of the main window.
class KyOpenDocumentsHost {
public:
    virtual ~KyOpenDocumentsHost() = default;
    // The list; its model is a KyOpenedDocsModel.
    virtual QTreeView *openedList() = 0;
    virtual fileinfoclass *currentDocument() = 0;
    // The document tab control that holds doc; null when none does.
    virtual QTabBar *tabControlOf(fileinfoclass *doc) = 0;
    // The window's selection with the list's flag; the keyboard back to the
    // active view after it (the tab change moves no focus of its own).
    virtual void selectFromList(QTabBar *tabs, fileinfoclass *doc) = 0;
    virtual void closeDocument(QTabBar *tabs, fileinfoclass *doc) = 0;
    virtual void saveDocument(QTabBar *tabs, fileinfoclass *doc) = 0;
    // The path or address on the clipboard (the documents' command).
    virtual void copyPath(fileinfoclass *doc) = 0;
    virtual void focusEditor() = 0;
    virtual void setItemEnabled(const char *name, bool on) = 0;
    virtual bool isShuttingDown() const = 0;
};

class KyOpenDocumentsController {
public:
    explicit KyOpenDocumentsController(KyOpenDocumentsHost &host);
    KyOpenDocumentsController(const KyOpenDocumentsController &) = delete;
    KyOpenDocumentsController &operator=(const KyOpenDocumentsController &) = delete;

    // The document of the list's selected row; null without one.
    fileinfoclass *openedSelection() const;
    void OpenedListViewClick();
    // The row commands enabled for a selected row (Save when it can be saved).
    void OpenDocsPopupPopup();
    void OpenedCloseClick();
    void OpenedSaveClick();
    void OpenedCopyPathClick();
    // Each column as wide as its rows and caption.
    void OpenedAutoSizeClick();
    void OpenedRefreshClick();
    void MainFileSubmenuPopup();

private:
    KyOpenDocumentsHost &m_host;
};
